/*
 * Turns setter calls into numbered commands and applies them at the head of each chunk, before any
 * sound is processed. A chunk then goes through two steps: processChain feeds the DI from the dry
 * block and the microphones from a copy that has passed the pre-amp and the selected amp, and
 * mixOutputs replaces the block with the sum of the channels. While the rack is switching, both
 * steps run on only one side of the crossfade and the other side stays dry.
 */
#include "amp/KSAmpModule.h"

#include <cmath>

// The work buffers get their full size here, so a chunk of up to maxBlock frames needs no
// allocation for them.
KSAmpModule::KSAmpModule (float onOffFadeSeconds, const void* roomIr, int roomIrSize)
    : SwitchableAmpProcessor (onOffFadeSeconds),
      mic1 (1, 0),
      mic2 (1, 0),
      room (roomIr, roomIrSize),
      chainLeft ((size_t) maxBlock, 0.0f),
      chainRight ((size_t) maxBlock, 0.0f),
      monoRight ((size_t) maxBlock, 0.0f)
{
}

//==============================================================================
void KSAmpModule::setEnabled (bool on) { post (enabledTarget, on ? 1.0f : 0.0f); }

void KSAmpModule::selectAmp (int index)
{
    if (index == currentAmp.load())
        return;
    // The inner jmax keeps the upper bound at 0 when the selector has no nodes yet, since jlimit
    // needs a range that is not reversed.
    index = juce::jlimit (0, juce::jmax (0, ampSelector.getNumNodes() - 1), index);
    currentAmp.store (index);
    post (ampTarget, (float) index);
}

void KSAmpModule::setCabinet (int cabinet) { post (cabinetTarget, (float) cabinet); }

void KSAmpModule::setMicrophone (int channel, int microphone)
{
    if (channel == mic1Channel || channel == mic2Channel)
        post (microphoneTarget + channel, (float) microphone);
}

void KSAmpModule::setPan (int channel, float pan)
{
    // The DI has no pan, so the range ends at the room. The added 1 gives the output, which is -1,
    // the first slot: output posts to panTarget itself and the room to panTarget + 3.
    if (channel >= output && channel <= roomChannel)
        post (panTarget + channel + 1, pan);
}

void KSAmpModule::setGain (int channel, float gain)
{
    if (channel >= output && channel < numChannels)
        post (gainTarget + channel + 1, gain);
}

void KSAmpModule::setInverted (int channel, bool inverted)
{
    if (channel >= 0 && channel < numChannels)
        post (invertedTarget + channel, inverted ? 1.0f : 0.0f);
}

void KSAmpModule::setChannelOn (int channel, bool on)
{
    if (channel >= 0 && channel < numChannels)
        post (channelOnTarget + channel, on ? 1.0f : 0.0f);
}

void KSAmpModule::setDiDelayMs (float ms) { post (diDelayTarget, ms); }

AmpHistory& KSAmpModule::getChannelMeters (int channel) noexcept
{
    switch (channel)
    {
        case mic1Channel: return mic1;
        case mic2Channel: return mic2;
        case roomChannel: return room;
        case diChannel: return di;
        // The output, and any number that is not a channel, gives the module's own meters.
        default: return *this;
    }
}

MixableChannel& KSAmpModule::getChannel (int channel) noexcept
{
    switch (channel)
    {
        case mic2Channel: return mic2;
        case roomChannel: return room;
        case diChannel: return di;
        // Falls back to microphone 1 even for output (-1), so a caller that means the output level
        // must deal with it before coming here.
        default: return mic1;
    }
}

//==============================================================================
void KSAmpModule::applyPendingCommands() noexcept
{
    // applyCommand is virtual, so a subclass sees each command first and can take its own targets.
    commands.drain ([this] (int target, float value) { applyCommand (target, value); });
}

void KSAmpModule::applyCommand (int target, float value)
{
    // Switches travel through the queue as 1 or 0, so the midpoint tells them apart.
    const bool isSet = value > 0.5f;
    switch (target)
    {
        // The base class is named on purpose: the plain setEnabled would only post the command
        // again and the rack would never switch.
        case enabledTarget: SwitchableAmpProcessor::setEnabled (isSet); return;
        case ampTarget: ampSelector.selectNode ((int) value); return;
        case cabinetTarget:
            mic1.setCabinet ((int) value);
            mic2.setCabinet ((int) value);
            return;
        case diDelayTarget: di.setDelayMs (value); return;
        case resetTarget: clearTails(); return;
        default: break;
    }

    // The remaining targets lie in adjoining ranges, tested in ascending order; the offset into a
    // range gives the channel.
    if (target >= microphoneTarget && target < microphoneTarget + 2)
    {
        (target == microphoneTarget ? mic1 : mic2).setMicrophone ((int) value);
    }
    else if (target >= panTarget && target < gainTarget)
    {
        // Undoes the + 1 of setPan: panTarget + 2 gives 1, microphone 2.
        switch (target - panTarget - 1)
        {
            case output: Panning::setPan (value); break;
            case mic1Channel: mic1.setPan (value); break;
            case mic2Channel: mic2.setPan (value); break;
            case roomChannel: room.setPan (value); break;
            default: break;
        }
    }
    else if (target >= gainTarget && target < invertedTarget)
    {
        const int channel = target - gainTarget - 1;
        // The output level is this object's own MixableChannelGain, not one of the four channels.
        if (channel == output)
            MixableChannelGain::setValue (value);
        else
            getChannel (channel).MixableChannelGain::setValue (value);
    }
    else if (target >= invertedTarget && target < channelOnTarget)
    {
        switch (target - invertedTarget)
        {
            case mic1Channel: mic1.setInverted (isSet); break;
            case mic2Channel: mic2.setInverted (isSet); break;
            case roomChannel: room.setInverted (isSet); break;
            case diChannel: di.setInverted (isSet); break;
            default: break;
        }
    }
    else if (target >= channelOnTarget && target < firstModuleTarget)
    {
        // resetTarget also lies below firstModuleTarget, but it has already returned from the
        // switch above, so only the four channel targets arrive here.
        getChannel (target - channelOnTarget).setOn (isSet);
    }
}

// Called on the audio thread through resetTarget. It names the parts one by one instead of calling
// reset(), so that the fades are left running.
void KSAmpModule::clearTails()
{
    if (preAmp != nullptr)
        preAmp->reset();
    ampSelector.reset();
    mic1.getCabinet().reset();
    mic2.getCabinet().reset();
    room.clearTail();
    di.clearTail();
}

//==============================================================================
void KSAmpModule::prepare (float engineRate)
{
    // Needed although setSampleRate resets too: with an unchanged rate that call returns at once,
    // and this is then the only reset.
    reset();
    setSampleRate (engineRate);
}

void KSAmpModule::setSampleRate (float rate)
{
    if (rate == sampleRate)
        return;

    if (preAmp != nullptr)
        preAmp->setSampleRate (rate);
    di.setSampleRate (rate);
    ampSelector.setSampleRate (rate);
    mic1.setSampleRate (rate);
    mic2.setSampleRate (rate);
    room.setSampleRate (rate);

    setMeterSampleRate (rate);
    fade.setSampleRate (rate);
    setPanSampleRate (rate);
    // The output level keeps the ramp length it was built with.

    sampleRate = rate;
    // Comes last, when the parts and the fades already have the new rate.
    reset();
}

//==============================================================================
void KSAmpModule::processStereoChunk (int n, AudioBlockPair& block)
{
    // Done before the fade is looked at, so a switch posted before this chunk already takes effect
    // in it.
    applyPendingCommands();

    // Read once, so that input and output are metered alike even if another thread changes the
    // flag during the chunk.
    const bool metering = AmpHistory::isEnabled();
    if (metering)
        updatePeaksStereo (true, n, block);

    if (! fade.isRunning())
    {
        if (! SwitchableAmpProcessor::isEnabled())
        {
            // When off, the block is left as it is, which is the dry signal. The flag limits the
            // reset to the first such chunk instead of repeating it in each one.
            if (! resetDone)
            {
                resetDone = true;
                reset();
            }
            return;
        }
        processChain (n, block);
        mixOutputs (n, block);
    }
    else
    {
        // Both pairs start out dry. Switching on, the rack runs in the scratch pair and the block
        // stays dry; switching off, it runs in the block and the scratch pair stays dry. The mix
        // therefore always goes from block to scratch.
        auto scratch = copyToScratch (n, block);
        // The block holds the old state, the scratch pair the new one.
        auto& rack = SwitchableAmpProcessor::isEnabled() ? scratch : block;
        processChain (n, rack);
        mixOutputs (n, rack);
        mixFromScratch (n, block);
    }

    if (metering)
        updatePeaksStereo (false, n, block);
}

void KSAmpModule::processMonoChunk (int n, float* samples)
{
    // The rack is stereo: a mono output gets the mean of its two sides.
    juce::FloatVectorOperations::copy (monoRight.data(), samples, n);
    // The left side is the caller's own buffer, so the left result is already in place and only
    // the right has to be added. Sides of 0.6 and 0.2 give 0.4.
    AudioBlockPair pair { samples, monoRight.data() };
    processStereoChunk (n, pair);
    juce::FloatVectorOperations::add (samples, monoRight.data(), n);
    juce::FloatVectorOperations::multiply (samples, 0.5f, n);
}

void KSAmpModule::processChain (int n, AudioBlockPair& block)
{
    // The amp works on copies because the DI needs the block still dry.
    juce::FloatVectorOperations::copy (chainLeft.data(), block.left, n);
    juce::FloatVectorOperations::copy (chainRight.data(), block.right, n);
    AudioBlockPair chain { chainLeft.data(), chainRight.data() };

    // Must run before mixOutputs, which clears the block and with it the dry input.
    di.render (n, block);
    if (preAmp != nullptr)
        preAmp->processStereo (n, chain);
    ampSelector.processStereo (n, chain);
    mic1.render (n, chain);
    mic2.render (n, chain);
}

// The order matters: the room is rendered from the block once both microphones are in it, and the
// DI is added only afterwards, so it cannot reach the room.
void KSAmpModule::mixOutputs (int n, AudioBlockPair& block)
{
    // Removes the dry input, which would otherwise stay underneath the channels.
    juce::FloatVectorOperations::clear (block.left, n);
    juce::FloatVectorOperations::clear (block.right, n);

    mic1.processStereo (n, block);
    mic2.processStereo (n, block);
    // The room hears the two microphones only.
    room.render (n, block);
    room.processStereo (n, block);
    di.processStereo (n, block);

    // With all three ramps at rest, one constant per side serves the whole chunk, and a side whose
    // constant is exactly 1 is not touched.
    if (! gain.isSmoothing() && ! leftGain.isSmoothing() && ! rightGain.isSmoothing())
    {
        const float g = gain.getTargetValue() * factor;
        const float l = g * leftGain.getTargetValue(), r = g * rightGain.getTargetValue();
        if (l != 1.0f)
            juce::FloatVectorOperations::multiply (block.left, l, n);
        if (r != 1.0f)
            juce::FloatVectorOperations::multiply (block.right, r, n);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        // Each read moves its ramp on by one step, so the shared gain is read once per frame and
        // used for both sides; reading it per side would run its ramp at double speed.
        const float g = gain.getNextValue(), l = leftGain.getNextValue(), r = rightGain.getNextValue();
        block.left[i] *= l * g;
        block.right[i] *= r * g;
    }
}
