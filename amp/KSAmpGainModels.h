#pragma once

#include "amp/KSAmpCompressorWrap.h"
#include "amp/KSAmpFilter.h"
#include "amp/SmoothedCurve.h"
#include "fx/EnvelopeDetectorV1.h"
#include "fx/GainCurve.h"
#include "fx/KSHandOver.h"

#include <array>
#include <memory>
#include <vector>

// The nonlinear elements of the amp and pedal stages. Each processes its
// block in place on the audio thread; the owning stage runs the model's
// input and output gains around it (a band splitter does, or the model's
// own chain). Models are built with their stage, at 44100 Hz.

// An instantaneous soft limiter: the output level in dB follows a curve
// from -60 dB up to the threshold T, with a knee at T, and is held at T
// above it (a full-scale input gives 10^(T/20)). T at or above 0 dB passes
// the signal unchanged.
//
// Threads: setGainDb renders the curve's gain table on the calling thread
// (never the audio thread) and hands it over: the audio thread adopts it at
// the start of a block without locking, allocating or freeing, and the
// replaced table is freed by the next setGainDb.
class CMModel : public KSAmpCompressorBasic
{
public:
    static constexpr float floorDb = -60.0f;
    static constexpr float tableStep = 0.02f;

    CMModel (float thresholdDb, float kneeFactor);

    void setGainDb (float dB) override;

    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processMono (int numSamples, float* samples) override;

    // Audio side: the curve in use (after the last adoption).
    bool isActive() const noexcept { return current()->active; }
    float getMakeUp() const noexcept { return current()->makeUp; }

protected:
    // What one threshold gives: the gain table (absent when inactive) and the
    // full-scale level, handed over together so they always agree.
    struct Curve
    {
        std::unique_ptr<UniformTable1D> table;
        float makeUp = 1.0f;
        bool active = false;
    };

    std::unique_ptr<Curve> render (float thresholdDb);
    // Audio side, at the start of every block.
    const Curve* takePendingTable() noexcept;
    const Curve* current() const noexcept { return curves.current(); }

    // Blocks are taken in chunks whose levels' logarithms are found together.
    static constexpr int logChunk = 256;
    float limit (float x, float log10Level, const Curve& c) const noexcept;
    void limitChunk (int n, float* samples, const Curve& c) const noexcept;

    GainCurve curve;
    KSHandOver<Curve> curves;
};

// The same curve applied to a peak envelope (attack and release in ms), then
// a Butterworth low-pass of order 2.
class CMModelARSmooth : public CMModel
{
public:
    CMModelARSmooth (float thresholdDb, float kneeFactor, float attackMs, float releaseMs, float lowPassHz);

    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processStereoAhead (int numSamples, AudioBlockPair& block) override;
    // processStereoAhead for two models in one pass (two bands of a splitter).
    static void processStereoAheadPair (int numSamples, CMModelARSmooth& a, AudioBlockPair& blockA, CMModelARSmooth& b,
                                        AudioBlockPair& blockB);
    KSAmpFilter* getTrailingFilter() noexcept override { return &lowPass; }
    void processMono (int numSamples, float* samples) override;
    void setSampleRate (float rate) override;
    void reset() override;
    bool isGliding() const override;

    KSAmpFilter& getLowPass() noexcept { return lowPass; }

private:
    float shape (float x, double env, double log10Envelope, const Curve& c) const noexcept;
    void shapeSides (int n, float* left, float* right, const double* envLeft, const double* envRight,
                     const Curve& c) const noexcept;
    void shapeChunk (int n, float* samples, double& env, const Curve& c) const noexcept;

    PeakAttRelEnvelope envelope;
    std::array<double, 2> env {};
    KSAmpFilter lowPass;
    float lowPassHz;
};

// A hard clipper at a level that glides linearly to each new threshold
// over 0.2 s (8820 frames at 44100 Hz, 9600 at 48000 Hz).
//
// Or, with meanOverStep, each sample takes the clipper's mean over the step
// from the previous input (the difference of its integral over the
// difference of the inputs; at the clip level of the sample), as
// SmoothedCurve does for the drive laws: driven hard at four times the rate,
// the plain corners folded a 7 kHz sine's harmonics back 32 dB below them.
class CMHKModel : public KSAmpCompressorBasic
{
public:
    static constexpr float rampSeconds = 0.2f;

    explicit CMHKModel (float thresholdDb, bool meanOverStep = false);

    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processMono (int numSamples, float* samples) override;
    // The ramp length follows the rate; a running ramp jumps to its target.
    void setSampleRate (float rate) override;
    void reset() override;

    static int rampStepsFor (float rate) noexcept { return (int) std::floor ((double) rate * (double) rampSeconds); }
    float getClipLevel() const noexcept { return gain.getCurrentValue(); }

private:
    // The mean of the clipper at level c over [previous, x].
    static float meanOver (double x, double previous, double c) noexcept;

    bool smooth;
    std::array<double, 2> previousInput {};
};

// An envelope limiter: above the gliding threshold the signal is scaled by
// threshold / envelope; optionally low-passed after.
class CMHKModelARSmooth : public CMHKModel
{
public:
    CMHKModelARSmooth (float thresholdDb, float attackMs, float releaseMs, bool filterOn, float lowPassHz);

    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processStereoAhead (int numSamples, AudioBlockPair& block) override;
    static void processStereoAheadPair (int numSamples, CMHKModelARSmooth& a, AudioBlockPair& blockA,
                                        CMHKModelARSmooth& b, AudioBlockPair& blockB);
    KSAmpFilter* getTrailingFilter() noexcept override { return filterOn ? &lowPass : nullptr; }
    void processMono (int numSamples, float* samples) override;
    void setSampleRate (float rate) override;
    void reset() override;
    bool isGliding() const override;

    KSAmpFilter& getLowPass() noexcept { return lowPass; }

private:
    PeakAttRelEnvelope envelope;
    std::array<double, 2> env {};
    bool filterOn;
    KSAmpFilter lowPass;
    float lowPassHz;
};

// A rational saturator after a drive gain of 1.035395^(150 d) x 0.988592;
// the output never exceeds 0.9999 in magnitude. Its parameter is the drive.
// A new drive glides there over 0.1 s, evenly in decibels, as the levels
// that knobs move beside it do: a step of up to 36 dB at once clicked, and
// outran the level that follows the drive down. Driven hard the curve is a
// clipper, so each sample takes its mean over the step from the previous
// one (SmoothedCurve): at four times the rate its corners still folded a
// 10 kHz sine's harmonics back 17 dB below them.
class ZentorModel : public KSAmpCompressorBasic
{
public:
    static constexpr float rampSeconds = 0.1f;

    explicit ZentorModel (float drive);

    // Stores the drive and returns the drive gain it glides to.
    float setDrive (float drive);
    void setParameter (float value) override { setDrive (value); }
    float getBaseParameter() const override { return baseDrive; }

    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processMono (int numSamples, float* samples) override;
    // The glide's length follows the rate; a running glide ends at its target.
    void setSampleRate (float rate) override;
    bool isGliding() const override { return driveRamp.isSmoothing() || KSAmpCompressorBasic::isGliding(); }

    static float driveGainFor (float drive) noexcept;
    // The saturator's curve, after the drive gain.
    static float shape (float x) noexcept;
    float getDriveGain() const noexcept { return driveGain; }
    float getDrive() const noexcept { return drive; }
    // The drive gain of the next sample.
    float getCurrentDriveGain() const noexcept { return driveRamp.getCurrentValue(); }

private:
    void startDriveIfFirst() noexcept;
    // The curve over samples the drive gain has already scaled, then its ceiling.
    static void shapeDriven (int numSamples, float* samples, SmoothedCurve::Memory& memory) noexcept;

    float baseDrive, drive, driveGain;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> driveRamp;
    SmoothedCurve::Memory memoryLeft, memoryRight;
};

// y = x / (1 + |x|).
class ANModel : public AmpProcessor
{
public:
    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processMono (int numSamples, float* samples) override;
};

// Splits the signal into bands (order-6 Butterworth band-passes; a single
// band has none), runs one gain model per band between its input and
// output gains, and adds the bands back together. Blocks of any length are
// cut into 512-sample chunks here, whatever the caller does.
//
// Threads: addBand while building; everything else on the audio thread.
class MultiBandDist : public AmpProcessor
{
public:
    // The model is not owned. Bands are added in ascending order.
    void addBand (KSAmpCompressorBasic* model, float lowHz, float highHz);

    void processStereo (int numSamples, AudioBlockPair& block) override;
    void processMono (int numSamples, float* samples) override;

    int getNumBands() const noexcept { return (int) models.size(); }
    KSAmpFilter& getBandFilter (int band) noexcept { return *filters[(size_t) band]; }

private:
    void processStereoChunk (int numSamples, AudioBlockPair& block);
    void processMonoChunk (int numSamples, float* samples);

    std::vector<KSAmpCompressorBasic*> models;
    std::vector<std::unique_ptr<KSAmpFilter>> filters;
    // Bands after the first work in copies of the block.
    std::vector<std::vector<float>> scratchLeft, scratchRight;
};
