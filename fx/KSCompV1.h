#pragma once

#include "fx/EnvelopeDetectorV1.h"
#include "fx/GainCurve.h"
#include "fx/KSControlWorker.h"
#include "fx/KSHandOver.h"
#include "fx/KSWaveSimple.h"
#include "fx/UniformTable1D.h"

#include <atomic>
#include <memory>
#include <vector>

// A rendered gain table with the settings it was rendered for.
struct KSCompGainTable
{
    std::unique_ptr<UniformTable1D> table;
    float threshold = 0.0f, ratio = 1.0f;
    bool softKnee = false;
};

// The detection and gain stage of the compressor, and its meters.
//
// Threads: the setters may run on any thread (host automation on the audio
// thread, widgets on the message thread); they only store numbers, which the
// audio thread takes over at the start of its next block. process() and
// everything it touches belong to the audio thread. readMeters() and
// resetMeters() belong to the one editor that reads the meters.
class KSDynamicsProcessor
{
public:
    static constexpr int maxBlock = 512;
    static constexpr float metersPerSecond = 75.0f;
    static constexpr float meterFloorDb = -70.0f;

    // [message]
    KSDynamicsProcessor();
    // [message]
    virtual ~KSDynamicsProcessor() = default;

    // [any] Any thread.
    void setAttack (float ms);
    // [any]
    void setRelease (float ms);
    // [any]
    void setLevelAttack (float ms);
    // [any]
    void setLevelRelease (float ms);
    // [any]
    void setMakeupDb (float db);
    // [any]
    void setRmsDetection (bool on) { rmsDetection = on; }
    // [any]
    void setAutoGain (bool on) { autoGainOn = on; }
    // [any]
    void setAutoRelease (bool on) { autoReleaseOn = on; }
    // [any]
    void setSampleRate (double rate);

    // [audio] Audio thread: in place on 1 or 2 channels, any length.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    // [message] Editor: one value from each ring when the gain ring holds one; false
    // (and nothing written) otherwise. A mono block feeds only the left rings.
    bool readMeters (float* inputs, float* outputs, float* gain) noexcept;
    // [message] Editor: drops the values waiting in the five rings.
    void resetMeters() noexcept;
    // [any] Editor: the channels of the last block (1 or 2); the right rings are fed only with 2.
    int getChannelCount() const noexcept { return lastChannelCount.load (std::memory_order_relaxed); }
    // A reader that fell further behind than this skips the oldest values.
    static constexpr int maxUnreadMeters = 8;

    std::atomic<bool> meteringOn { false };

    // [any]
    float getAttack() const noexcept { return attackMs.load(); }
    // [any]
    float getRelease() const noexcept { return releaseMs.load(); }
    // [any]
    float getLevelAttack() const noexcept { return levelAttackMs.load(); }
    // [any]
    float getLevelRelease() const noexcept { return levelReleaseMs.load(); }
    // [any]
    float getMakeupDb() const noexcept { return makeupDb.load(); }
    // [any]
    bool isRmsDetection() const noexcept { return rmsDetection.load(); }
    // [any]
    bool isAutoGain() const noexcept { return autoGainOn.load(); }
    // [any]
    bool isAutoRelease() const noexcept { return autoReleaseOn.load(); }
    // [any]
    double getAutoGainOffsetDb() const noexcept { return autoGainOffsetDb.load(); }
    // [any]
    double getThresholdMakeup() const noexcept { return thresholdMakeup.load(); }
    // [audio] Audio side: the smoothed gain before make-up.
    double getCurrentGain() const noexcept { return currentGain; }

protected:
    // Audio side: the table the gain lookup reads; null means unity gain.
    void setLookupTable (const UniformTable1D* table) noexcept;

    std::atomic<double> autoGainOffsetDb { 1.0 };
    std::atomic<double> thresholdMakeup { 1.0 };

private:
    void applySettings() noexcept;
    void processChunk (float* const* channels, int numChannels, int n) noexcept;
    template <bool rms>
    void processPlain (float* const* channels, int numChannels, int n, bool metering) noexcept;
    float computeGain (double v, double magnitude) noexcept;
    double lookup (double level) const noexcept;
    void feedMeters (int numChannels, int n) noexcept;

    // Meters.
    KSGRHistory gainHistory;
    KSWaveHistory inputLeft, inputRight, outputLeft, outputRight;
    std::vector<float> inputMagnitudes, outputSamples, gains;
    std::vector<int> meterBoundaries;
    std::atomic<int> lastChannelCount { 2 };

    // Gain table view.
    const UniformTable1D* lookupTable = nullptr;
    double lookupLowestDb = -60.0;

    // Audio-side state.
    double currentGain = 1.0;
    double makeupGain = 1.0;
    CfAttRelEnvelope gainSmoother;
    PeakAttRelEnvelope peakDetector;
    AttRelEnvelopeV1 rmsDetector;
    double peakLevel = 0.0, meanSquare = 0.0;
    double crestPeak = 1.0e-6, crestMean = 1.0e-6;
    EnvelopeDetectorV1 crestAverager;
    CfAttRelEnvelope autoReleaseSmoother;
    float autoReleaseScale = 2000.0f;
    AutoGainEnvelope autoGain;
    unsigned appliedSerial = 0;

    // Settings as the setters leave them. The detector times start as the
    // construction sets them; the parameters replace them when they arrive.
    std::atomic<float> attackMs { 1.0f }, releaseMs { 10.0f }, makeupDb { 0.0f };
    std::atomic<float> levelAttackMs { 0.1f }, levelReleaseMs { 1.0f };
    std::atomic<float> smootherAttackMs { 0.01f }, smootherReleaseMs { 0.1f };
    std::atomic<float> detectorAttackMs { 0.001f }, detectorReleaseMs { 0.001f };
    std::atomic<float> autoReleaseAttackMs { 0.25f };
    std::atomic<double> makeupFactor { 1.0 };
    std::atomic<bool> rmsDetection { false }, autoGainOn { false }, autoReleaseOn { false };
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<unsigned> settingsSerial { 1 };
};

// The effects chain's compressor: a CompressorGainCurve rendered into a table
// of linear gains off the audio thread and handed over without the audio
// thread waiting, allocating or freeing.
//
// Threads: the curve setters may run on any thread; they store the setting
// and ask for a new table. updateControlSide() renders it and frees replaced
// tables; it runs on a non-audio thread (the control worker, or a test).
// takePendingTable() and process() run on the audio thread.
class KSCompV1 : public KSDynamicsProcessor, public KSControlWorker::Client
{
public:
    // [message]
    KSCompV1();
    // [message]
    ~KSCompV1() override;

    // [any] Any thread. Threshold and ratio ignore changes of 0.01 dB or less; the
    // ratio is at least 1 and the threshold stays inside the curve's -60..0 dB.
    void setThreshold (float db);
    // [any]
    void setRatio (float ratio);
    // [any]
    void setSoftKnee (bool on);

    // [any]
    float getThreshold() const noexcept { return threshold.load(); }
    // [any]
    float getRatio() const noexcept { return ratio.load(); }
    // [any]
    bool isSoftKnee() const noexcept { return softKnee.load(); }

    // [message] Message thread (allocates): the curve of the current settings as drawing
    // commands in dB, the knee as a quadratic through its corner. Built here
    // rather than read from the rendered table, so a display follows a change
    // before the control side has rendered it.
    std::vector<GainCurveShape> getDisplayList() const;
    // [any] The lowest level of the curve's range, in dB.
    static float getLowestLevel() noexcept;

    // [message] or [loading] Control side, never the audio thread: renders the table the settings
    // ask for and frees tables the audio thread handed back. True when it rendered.
    bool updateControlSide();
    // [message] or [loading]
    bool serviceControlSide() override { return updateControlSide(); }

    // [audio] Audio thread, at the start of a block in which the compressor runs.
    void takePendingTable() noexcept;

    // [audio] Audio side: the table in use (for checks and displays).
    const KSCompGainTable* currentTable() const noexcept { return handOver.current(); }
    // [any] Control side: a rendered table not yet taken over.
    bool hasPendingTable() const noexcept { return handOver.hasPending(); }
    // [any] How many tables have been rendered so far (the first at construction).
    int renderedTableCount() const noexcept { return renderedTables.load(); }
    // [any] Replaced tables the audio thread handed back that wait to be freed.
    int tablesAwaitingFree() const noexcept { return handOver.returnedCount(); }

    juce::String presetName { "Preset" };

private:
    void render();

    CompressorGainCurve curve;
    KSHandOver<KSCompGainTable> handOver;
    juce::CriticalSection controlLock;
    std::atomic<float> threshold { -18.0f }, ratio { 4.0f };
    std::atomic<bool> softKnee { false };
    std::atomic<unsigned> requestedSerial { 0 };
    unsigned renderedSerial = 0;
    std::atomic<int> renderedTables { 0 };
};
