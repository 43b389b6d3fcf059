#pragma once

// One-pole followers: coefficient = 1 - exp(-2200 / (ms x sample rate)), so
// the time is the 10 %-to-90 % rise time. A step is y = (1 - c) y + c target.
// Each detector belongs to the thread that runs it.
class EnvelopeDetectorV1
{
public:
    explicit EnvelopeDetectorV1 (double rate = 44100.0) : sampleRate (rate) { recompute(); }
    virtual ~EnvelopeDetectorV1() = default;

    virtual void setTimeMs (double ms);
    virtual double getTimeMs() const { return timeMs; }
    virtual double getCoefficient() const { return coefficient; }
    virtual void setTimeSamples (int n);
    virtual void setSampleRate (double rate);
    virtual double getSampleRate() const { return sampleRate; }

    double step (double y, double target) const noexcept { return (1.0 - coefficient) * y + coefficient * target; }

protected:
    void recompute();

    double sampleRate = 44100.0;
    double timeMs = 1.0;
    double coefficient = 0.0;
};

class PeakRelEnvelope : public EnvelopeDetectorV1
{
};

// Carries the automatic make-up's offset and state, both in dB.
class AutoGainEnvelope : public EnvelopeDetectorV1
{
public:
    double offsetDb = 1.0;
    double stateDb = 1.0;
};

class AttRelEnvelopeV1
{
public:
    explicit AttRelEnvelopeV1 (double rate = 44100.0) : attack (rate), release (rate) {}
    virtual ~AttRelEnvelopeV1() = default;
    virtual void setAttackMs (double ms) { attack.setTimeMs (ms); }
    virtual void setReleaseMs (double ms) { release.setTimeMs (ms); }
    virtual void setSampleRate (double rate)
    {
        attack.setSampleRate (rate);
        release.setSampleRate (rate);
    }

    EnvelopeDetectorV1 attack, release;
};

class PeakAttRelEnvelope
{
public:
    virtual ~PeakAttRelEnvelope() = default;
    virtual void setAttackMs (double ms) { attack.setTimeMs (ms); }
    virtual void setReleaseMs (double ms) { release.setTimeMs (ms); }
    virtual void setSampleRate (double rate)
    {
        attack.setSampleRate (rate);
        release.setSampleRate (rate);
    }

    EnvelopeDetectorV1 attack;
    PeakRelEnvelope release;
};

// The crest-factor follower: attack runs at 4 x and release at 2.5 x the given times.
class CfAttRelEnvelope : public AttRelEnvelopeV1
{
public:
    void setAttackMs (double ms) override { attack.setTimeMs (4.0 * ms); }
    void setReleaseMs (double ms) override { release.setTimeMs (2.5 * ms); }
};
