#pragma once

#include "core/ZUNOConfiguratorRules.h"
#include "engine/KSConfigurator.h"

#include <juce_core/juce_core.h>

class KSInstrument;
class KFGParameterList;
class KSParamFloat;

// The guitar's rules for group gains, voice starts, envelopes, the hold
// pedal, the microphone mix, the output gain and the order of amp and
// effects (the decisions themselves live in ZUNORules). The processor builds
// it after the parameter list and hands it the engine.
//
// Every hook runs on the audio thread and neither allocates nor locks,
// except setup (processor construction) and onDatabaseLoaded (loading
// thread, while the processor is busy).
class ZUNOConfigurator : public KSConfigurator
{
public:
    // Binds the engine and the parameters and makes this the engine's configurator.
    void setup (KSInstrument& engine, KFGParameterList& parameters);

    void clearReleasedVoices() override;
    float applyVoiceGain (float& left, float& right, const KSSampleZone& zone, KSVoice& voice) override;
    void voiceGains (float* gains, int count, int64_t firstClock, const KSSampleZone& zone, KSVoice& voice) override;
    bool voiceGainSharesState (const KSSampleZone& zone, const KSVoice& voice) override;
    float applyOutputGain (float& left, float& right) override;
    void processEffects (float* const* outputs, int numChannels, int numSamples, KSFxModuleV1* fx) override;
    void mixMicrophones (float* const* mix, int numSamples, KSFxModuleV1* fx) override;
    void prepareVoiceStart (KSVoiceStartParams& params, const KSSampleZone& zone, KSVoiceEnvelope& envelope,
                            const KSVoiceCommand& command, KSVoice& voice) override;
    void updateVoice (KSVoice& voice, int setting, float value, int a, int b, int c) override;
    void voiceReleased (KSVoice& voice) override;
    void voiceFinished (KSVoice& voice) override;

    // Loading thread, after the samples of a database were read: gives each
    // zone listed in the instrument folder's attack-point file its attack
    // length. True when there is no file or every line applied.
    bool onDatabaseLoaded (const juce::String& databaseName) override;

    int releasedVoiceCount() const noexcept { return releasedVoices.size(); }

    KSInstrument* engine = nullptr;
    KFGParameterList* parameters = nullptr;

    // The effects chain runs in chunks of this many frames.
    static constexpr int effectsChunk = 512;

private:
    float smoothed (KSParamFloat* parameter, int index);
    ZUNORules::GainRule gainRule (const KSSampleZone& zone) const;
    float value (int index) const;

    KSParamFloat* fretNoise = nullptr;
    KSParamFloat* releaseNoise = nullptr;
    KSParamFloat* fxNoise = nullptr;
    KSParamFloat* strokeNoise = nullptr;
    KSParamFloat* master = nullptr;
    KSParamFloat* micOne = nullptr;
    KSParamFloat* micTwo = nullptr;
    KSParamFloat* panLeft = nullptr;
    KSParamFloat* panRight = nullptr;

    double glideRate = 0.0;
    float glideCoefficient = 0.0f;

    ZUNORules::ReleasedVoices<KSVoice> releasedVoices;
};
