/*
 * Runs a block through the compressor and EQ in place, then lets the delay and the reverb read
 * that result into scratch buffers and adds those back at the end. Callers enter through process,
 * which checks whether anything has to sound, or through the chunking and block calls directly;
 * both routes end in pieces that fit the scratch. Switch rows are read again for each piece, so a
 * change takes hold at the next piece. Bypassing stores a row and starts fades, and those fades
 * keep the chain active until they end.
 */
#include "fx/KSFxModuleV1.h"

namespace KSFxModuleDetail
{
    // Storage of the configurator's lines for any rate a host may run the engine at.
    constexpr double storageRate = 192000.0;

    void addInto (float* const* block, const juce::AudioBuffer<float>& source, int numChannels, int n) noexcept
    {
        // The scratch holds chunkSize frames, so the smaller count keeps the read inside the
        // source.
        const int samples = std::min (n, source.getNumSamples());
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::add (block[ch], source.getReadPointer (ch), samples);
    }
}

KSFxModuleV1::KSFxModuleV1 (KSFxParameterLink& p, double engineRate) : parameters (p)
{
    using namespace KSFxModuleDetail;
    // 0.05 s at 192000 Hz is 9600 frames, plus one: 9601.
    haasDelay.reserve ((int) (longestHaasSeconds * storageRate) + 1);
    imageDelay.reserve ((int) (longestHaasSeconds * storageRate) + 1);
    allocateScratch();
    imageDelay.clear();
    imageDelay.setLengthSeconds (imageDelaySeconds);
    designImageFilters (engineRate > 0.0 ? engineRate : defaultRate);

    // The effects join the shared worker last, after the scratch and the image filters are set up.
    controlWorker->add (compressor);
    controlWorker->add (eq);
    controlWorker->add (reverb);
}

// The worker is shared and can outlive this module, so the three effects must leave it here,
// before the members are destroyed; otherwise it would keep references to dead objects.
KSFxModuleV1::~KSFxModuleV1()
{
    // remove() waits until the worker is not inside a client.
    controlWorker->remove (reverb);
    controlWorker->remove (eq);
    controlWorker->remove (compressor);
}

void KSFxModuleV1::bindParameters() { allocateScratch(); }

void KSFxModuleV1::allocateScratch()
{
    // Buffers that already have the right size are left alone, so calling this again after
    // construction costs no allocation.
    for (auto* b : { &delayOutBuffer, &reverbOutBuffer, &reverbInBuffer })
        if (b->getNumChannels() != 2 || b->getNumSamples() != chunkSize)
            b->setSize (2, chunkSize);
}

void KSFxModuleV1::designImageFilters (double rate)
{
    imageHighPass.reset();
    imageHighPass.design ((float) rate, imageHighPassHz, imageHighPassOrder, 1.0f);
    imageShelf.reset();
    imageShelf.design (BiquadFilter::highShelf, (float) rate, imageShelfHz, imageShelfQ, imageShelfDb);
}

void KSFxModuleV1::prepare (bool useDefaultRate, double engineRate)
{
    prepareHook();
    if (! (engineRate > 0.0))
        engineRate = defaultRate;
    // With an engine at 48000 Hz and useDefaultRate set, the effects and both delay lines get
    // 44100 while the image filters below still get 48000. The fallback above comes first so that
    // both uses see a positive rate.
    const double rate = useDefaultRate ? defaultRate : engineRate;

    compressor.setSampleRate (rate);
    delay.setSampleRate (rate);
    eq.setSampleRate ((float) rate);
    // processBlock never passes on more than chunkSize frames, so that is the largest block the
    // reverb has to expect.
    reverb.prepare (rate, chunkSize);
    haasDelay.setSampleRate ((float) rate);
    imageDelay.clear();
    imageDelay.setSampleRate ((float) rate);
    // The configurator runs these on the engine's own output.
    designImageFilters (engineRate);
    preparedRate = rate;
}

bool KSFxModuleV1::isActive() const
{
    // The two fades are checked besides the switch so that a chain just bypassed goes on until
    // they have played out.
    return eq.fadingOff.load() || reverb.isFadingOut() || parameters.isFxSwitchOn (KSFxParameterLink::fxBypassed);
}

void KSFxModuleV1::setFxBypass (bool effectsOn)
{
    parameters.storeFxSwitch (KSFxParameterLink::fxBypassed, effectsOn);

    if (eq.isOn.load())
    {
        if (effectsOn)
            eq.switchOn();
        else
            eq.switchOff();
    }

    if (reverb.isEnabled())
    {
        if (effectsOn)
        {
            // The fade is cancelled before the convolution is reset, so the reverb comes back at
            // once and without its old tail.
            reverb.cancelFadeOut();
            reverb.resetConvolution();
        }
        else
        {
            reverb.startFadeOut();
        }
    }
}

void KSFxModuleV1::setDelayTempo (double bpm, int beatUnit)
{
    // A tempo that arrives while sync is off is dropped, not remembered; the delay gets one with
    // the next call after sync is on.
    if (parameters.isFxSwitchOn (KSFxParameterLink::delayBpmSync))
        delay.setTempo (bpm, beatUnit);
}

// Band 3 of control 4 gives 70 + 3 = 73. The runs are not in control order, but together they fill
// 62 to 125 without overlap. A band outside 0..7 also gives -1.
int KSFxModuleV1::eqParameterIndex (bool none, int band, int control)
{
    // First parameter of each control's run of eight, by control.
    static constexpr int firstIndex[] = { 62, 78, 86, 94, 70, 102, 110, 118 };
    if (none || band < 0 || band > 7 || control < 0 || control > 7)
        return -1;
    return firstIndex[control] + band;
}

void KSFxModuleV1::process (float* const* channels, int numChannels, int numSamples)
{
    if (isActive())
        processInChunks (channels, numChannels, numSamples);
    else
        delay.skipBlock();
}

void KSFxModuleV1::processInChunks (float* const* channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels < 1 || numSamples <= 0)
        return;
    numChannels = std::min (numChannels, 2);
    // 1200 frames become pieces of 512, 512 and 176. Channels past the second are left untouched.
    for (int done = 0; done < numSamples; done += chunkSize)
    {
        float* piece[2] = { channels[0] + done, numChannels > 1 ? channels[1] + done : nullptr };
        processBlock (piece, numChannels, std::min (chunkSize, numSamples - done));
    }
}

void KSFxModuleV1::processBlock (float* const* channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels < 1 || numSamples <= 0)
        return;
    // Longer blocks would overrun the scratch buffers. The two methods call each other only once
    // here, because the pieces that come back are at most chunkSize long.
    if (numSamples > chunkSize)
    {
        processInChunks (channels, numChannels, numSamples);
        return;
    }
    numChannels = std::min (numChannels, 2);
    const int n = numSamples;

    if (parameters.isFxSwitchOn (KSFxParameterLink::compressorToggle))
    {
        compressor.takePendingTable();
        compressor.process (channels, numChannels, n);
    }

    if (eq.isOn.load() || eq.fadingOff.load())
    {
        const juce::dsp::AudioBlock<float> block (channels, (size_t) numChannels, (size_t) n);
        // Read once, so the captures before and after the EQ always come as a pair even if the
        // flag changes during the block.
        const bool history = eq.historyEnabled.load();
        if (history)
            eq.capture (block, true);
        if (numChannels == 1)
            eq.processMono (block);
        else
            eq.processStereo (block);
        if (history)
            eq.capture (block, false);
    }

    const bool delayRuns = parameters.isFxSwitchOn (KSFxParameterLink::delayToggle) && delay.hasActiveTap();
    if (! delayRuns)
        delay.skipBlock();
    // While bypassed the reverb only plays out its fade: once that ends it
    // stays silent even if the EQ's fade keeps the chain running.
    const bool reverbRuns = reverb.isFadingOut()
                            || (reverb.isEnabled() && parameters.isFxSwitchOn (KSFxParameterLink::fxBypassed));
    if (! delayRuns && ! reverbRuns)
        return;

    float* delayOut[2] = { delayOutBuffer.getWritePointer (0), delayOutBuffer.getWritePointer (1) };
    float* reverbOut[2] = { reverbOutBuffer.getWritePointer (0), reverbOutBuffer.getWritePointer (1) };
    float* reverbIn[2] = { reverbInBuffer.getWritePointer (0), reverbInBuffer.getWritePointer (1) };

    // The delay writes its echo to delayOut and its reverb send to reverbOut, so it must run
    // before the reverb. If the reverb does not run, the send is never added to the output.
    if (delayRuns)
        delay.process (channels, numChannels, n, delayOut, reverbOut);

    if (reverbRuns)
    {
        // The sum goes to a third buffer because the dry block is still needed for the output and
        // reverbOut is about to receive the reverb's result.
        if (delayRuns)
        {
            // The echo's reverb send joins the dry signal on its way in.
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::add (reverbIn[ch], channels[ch], reverbOut[ch], n);
            reverb.process (reverbIn, reverbOut, numChannels, n);
        }
        else
        {
            // Without the delay, reverbOut still holds an earlier block's data, so the reverb
            // reads the dry block alone.
            reverb.process (channels, reverbOut, numChannels, n);
        }
    }

    // Added only after both branches have read the dry block; adding the echo sooner would feed it
    // to the reverb a second time.
    if (delayRuns)
        KSFxModuleDetail::addInto (channels, delayOutBuffer, numChannels, n);
    if (reverbRuns)
        KSFxModuleDetail::addInto (channels, reverbOutBuffer, numChannels, n);
}
