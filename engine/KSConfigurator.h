#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

class KSFxModuleV1;
class KSGuitarAmpModule;
class KSSampleZone;
class KSVoice;
struct KSVoiceCommand;
struct KSVoiceEnvelope;
struct KSVoiceStartParams;

// The points at which the engine, the voice pool and the voices let the
// product decide what is particular to it (group gains, voice starts,
// microphone mix, amp and effects order, output gain). The base class is a
// plain pass-through: the engine uses it until the product sets its own.
// Every hook runs on the audio thread unless noted.
class KSConfigurator
{
public:
    virtual ~KSConfigurator() = default;

    // A rebuilt voice pool was swapped in (with the pool's access held).
    virtual void clearReleasedVoices() {}

    // Loading thread, after a database was read (attack points and the like).
    virtual bool onDatabaseLoaded (const juce::String&) { return true; }

    // Every rendered voice frame; scales (left, right) in place, returns the factor.
    virtual float applyVoiceGain (float& left, float& right, const KSSampleZone& zone, KSVoice& voice);

    // The engine renders voices in runs of frames. These two let it do so
    // while giving every frame the gain applyVoiceGain would; an override of
    // applyVoiceGain must scale both channels by the factor it returns.
    //
    // The factors applyVoiceGain would return for the voice's next `count`
    // frames, the first at engine sample clock `firstClock`, with whatever
    // the hook keeps for the voice advanced as by `count` calls. The default
    // asks applyVoiceGain frame by frame.
    virtual void voiceGains (float* gains, int count, int64_t firstClock, const KSSampleZone& zone, KSVoice& voice);
    // True when applyVoiceGain for this zone keeps state that every voice's
    // call steps (a shared smoother): the order of the calls then shapes the
    // sound, and the engine walks such samples voice by voice, frame by frame.
    virtual bool voiceGainSharesState (const KSSampleZone&, const KSVoice&) { return false; }

    // Every output frame; adjusts the pair in place.
    virtual float applyOutputGain (float& left, float& /*right*/) { return left; }

    // Per sub-block after the voices are copied to the outputs.
    virtual void processAmp (float* const* outputs, int numChannels, int numSamples, KSGuitarAmpModule* amp);
    virtual void processEffects (float* const* outputs, int numChannels, int numSamples, KSFxModuleV1* fx);

    // Turns the two sample channels of the mix buffer into the output pair.
    virtual void mixMicrophones (float* const* mix, int numSamples, KSFxModuleV1* fx);

    // Adjusts a new voice's start parameters and envelope copy.
    virtual void prepareVoiceStart (KSVoiceStartParams& params, const KSSampleZone& zone, KSVoiceEnvelope& envelope,
                                    const KSVoiceCommand& command, KSVoice& voice);

    // A changed setting for a playing voice (KSInstrument::updatePlayingVoices).
    virtual void updateVoice (KSVoice& voice, int setting, float value, int a, int b, int c);

    virtual void voiceReleased (KSVoice&) {}
    virtual void voiceFinished (KSVoice& voice);
};
