#pragma once

#include <array>
#include <atomic>
#include "fx/KSCompV1.h"
#include "fx/KSControlWorker.h"
#include "fx/KSEQV1.h"

#include <juce_core/juce_core.h>

class KSInstrument;
class KFGParameterList;
class KSParamBool;

// Delay: six taps on a tempo grid.
struct KSDelayV1
{
    static constexpr int numTaps = 6;
    double tempo = 120.0;
    int beatUnit = 4;
    std::array<int, numTaps> grid {};
    int lastTap = -1, lastControl = -1;
    int sendRefreshes = 0, reverbSendRefreshes = 0;
    juce::SpinLock lock;

    void setTempo (double bpm, int unit)
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        tempo = juce::jlimit (1.0, 300.0, bpm);
        beatUnit = unit;
    }
    void setGrid (int index)
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        grid.fill (index);
    }
    void setSendLevelDb() { ++sendRefreshes; }
    void setReverbSendLevelDb() { ++reverbSendRefreshes; }
    void setTapParameter (int tap, int control)
    {
        lastTap = tap;
        lastControl = control;
    }
};

// Reverb: while not initialised its parameter changes only store their values.
struct KSReverbV1
{
    bool initialised = true;
    bool on = false;
    float outputLevel = 1.0f;
    bool bassOn = false, trebleOn = false;
    float bassGain = 0.0f, trebleGain = 0.0f;
    int irType = 0;
    float size = 100.0f;
    int predelayMs = 0, predelaySamples = 0;
    float volume = 0.0f, send = 0.0f;
    bool sendHeld = false;
    bool loaded = false;
    int irCount = 0;
    double rate = 44100.0;
    int convolutionResets = 0, gainUpdates = 0, reloads = 0, shelfDesigns = 0;

    void resetConvolution() { ++convolutionResets; }
    void updateGain() { ++gainUpdates; }
    void reloadCurrentIR() { ++reloads; }
    bool hasSelectedIR() const { return loaded && irType >= 0 && irType < irCount; }
};

// The effects chain after the amp: compressor, EQ, delay, reverb. The
// compressor and the EQ run; the delay and reverb do not process audio yet,
// and the operations the parameter dispatcher calls on them keep what they
// were given.
class KSFxModuleV1
{
public:
    KSFxModuleV1 (KSInstrument& engine, KFGParameterList& parameters);
    ~KSFxModuleV1();

    // Audio thread: processes n frames of c channels in place, in pieces of
    // at most chunkSize, while the chain is active.
    void process (float* const* channels, int numChannels, int numSamples);
    // Audio thread: one piece of at most chunkSize frames.
    void processBlock (float* const* channels, int numChannels, int numSamples);

    // True while the effects run ("FX-Bypassed" at 1), or while the EQ
    // still fades out.
    bool isActive() const;

    static constexpr int chunkSize = 512;

    // Prepares every stage at 44100 Hz when asked to, else at the engine's rate.
    void prepare (bool useDefaultRate);

    // Recomputes tempo-synced delay taps (audio thread).
    void setDelayTempo (double bpm, int denominator);

    // Stores "FX-Bypassed"; fades the EQ and the reverb out or back in.
    void setFxBypass (bool on);

    // Parameter index of an EQ band control, -1 for anything else.
    static int eqParameterIndex (bool skip, int band, int control);

    // The doubling delay's time in seconds.
    void setDoublingDelayTime (float seconds) { doublingDelaySeconds = seconds; }

    KSCompV1 compressor;
    KSEQV1 eq;
    KSDelayV1 delay;
    KSReverbV1 reverb;
    float doublingDelaySeconds = 0.001f;
    double preparedRate = 0.0;

private:
    KSInstrument& engine;
    KFGParameterList& parameters;
    KSParamBool* bypassParameter = nullptr;
    KSParamBool* compressorSwitch = nullptr;
    juce::SharedResourcePointer<KSControlWorker> controlWorker;
};
