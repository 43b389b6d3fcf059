#pragma once

#include "fx/BiquadFilter.h"
#include "fx/CircularBuffer.h"
#include "fx/KSCompV1.h"
#include "fx/KSControlWorker.h"
#include "fx/KSDelayV1.h"
#include "fx/KSEQV1.h"
#include "fx/KSFxParameterLink.h"
#include "fx/KSReverbV1.h"
#include "fx/MITFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// The effects chain after the amp: compressor, then EQ, then the delay and
// the reverb as two branches on the EQ's output whose results are added back
// onto the dry block (the echo's reverb send feeds the reverb with the dry
// signal). It also builds, prepares and frees the short delay lines and
// filters the configurator uses for its doubling and stereo-image stages.
//
// Threads. process() / processBlock() run on the audio thread. Parameter
// changes reach the effects' own setters from any thread (the dispatcher
// calls them directly), and the effects hand their heavy work to the
// process-wide control worker. prepare() runs on the preparing thread while
// no block is processed. The module reads the switch rows through the
// parameter link, which never waits.
class KSFxModuleV1
{
public:
    // The configurator and the module cut blocks into pieces of this many frames.
    static constexpr int chunkSize = 512;
    static constexpr double defaultRate = 44100.0;

    // The configurator's stages, as built.
    static constexpr float haasSeconds = 0.001f;
    static constexpr float imageDelaySeconds = 0.002f;
    static constexpr float imageHighPassHz = 300.0f;
    static constexpr int imageHighPassOrder = 2;
    static constexpr float imageShelfHz = 4000.0f, imageShelfQ = 1.0f, imageShelfDb = 6.0f;
    // The doubling width reaches 50 ms; the lines keep room for it at any rate.
    static constexpr float longestHaasSeconds = 0.05f;

    // [message] Builds every stage at 44100 Hz and the image filters at the engine's rate.
    explicit KSFxModuleV1 (KSFxParameterLink& parameters, double engineRate = defaultRate);
    // [message]
    virtual ~KSFxModuleV1();
    KSFxModuleV1 (const KSFxModuleV1&) = delete;
    KSFxModuleV1& operator= (const KSFxModuleV1&) = delete;

    // [message] Sizes the scratch of the delay and reverb branches (again).
    virtual void bindParameters();
    // [message] Preparing thread, no block running: every effect at 44100 Hz when
    // asked to (the parameter list's re-apply pass), else at the engine's
    // rate (its sample-rate hook); the image filters always at the engine's rate.
    virtual void prepare (bool useDefaultRate, double engineRate);
    // [message] Called first by prepare.
    virtual void prepareHook() {}

    // [audio] Audio thread: n frames of 1 or 2 channels in place, in pieces of at
    // most chunkSize, while the chain is active. The configurator's entry.
    void process (float* const* channels, int numChannels, int numSamples);
    // [audio] Audio thread: any length in pieces of at most chunkSize, active or not.
    void processInChunks (float* const* channels, int numChannels, int numSamples);
    // [audio] Audio thread: one piece in place (longer ones are cut).
    void processBlock (float* const* channels, int numChannels, int numSamples);

    // [any] True while the EQ fades out or the reverb's fade-out runs; otherwise
    // "FX-Bypassed" (1: the effects run).
    bool isActive() const;

    // [any] Any thread: stores "FX-Bypassed" (true: the effects run); fades the EQ
    // in or out when it is on, and drops the reverb's tail or fades it out
    // when it is on. The dispatcher applies the same rule to parameter 47.
    void setFxBypass (bool effectsOn);

    // [any] Any thread (the processor's host-tempo hook): reaches the delay while
    // "FX-Delay-BPMSync" is on.
    void setDelayTempo (double bpm, int beatUnit);

    // [any] Parameter index of an EQ control of a band; -1 when `none` is set or
    // the control is outside 0..7.
    static int eqParameterIndex (bool none, int band, int control);

    // [any] Any thread: the doubling delay's time ("M-Doubling Wid" in seconds).
    void setDoublingDelayTime (float seconds) { haasDelay.setLengthSeconds (seconds); }

    // [audio] or [message] The rate the effects were last prepared at.
    double getPreparedRate() const noexcept { return preparedRate; }

    // The effects page's visible editor (0 compressor, 1 EQ, 2 delay,
    // 3 reverb) and the one it switches to; kept here so the choice outlives
    // the editor window. Written on the message thread, read by the page's
    // render thread.
    std::atomic<int> shownEditor { 1 }, requestedEditor { 1 };

    KSCompV1 compressor;
    KSDelayV1 delay;
    KSReverbV1 reverb;
    KSEQV1 eq;

    // The configurator's stages (audio thread; mono, one channel each).
    CircularBufferMono haasDelay { haasSeconds, (float) defaultRate };
    CircularBufferMono imageDelay { haasSeconds, (float) defaultRate };
    HighPassFilter imageHighPass;
    BiquadFilter imageShelf;

private:
    void allocateScratch();
    void designImageFilters (double rate);

    KSFxParameterLink& parameters;
    juce::AudioBuffer<float> delayOutBuffer, reverbOutBuffer, reverbInBuffer;
    double preparedRate = defaultRate;
    juce::SharedResourcePointer<KSControlWorker> controlWorker;
};
