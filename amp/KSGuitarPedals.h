#pragma once

#include "amp/KSAmpFilter.h"
#include "amp/KSAmpGainWrap.h"
#include "amp/KSOverSamplingProcessor.h"
#include "amp/VolumeControl.h"

#include <array>

// One of the drive pedals ahead of the amp model. Its knobs are reached by
// index (the parameter dispatcher's order for that pedal); a knob that
// reaches no stage still keeps its value.
//
// Threads: building on the building thread; knobs and processing on the
// audio thread (the amp module applies queued knob changes between chunks).
class KSGuitarPedal : public AmpProcessor
{
public:
    static constexpr int numKnobs = 4;

    explicit KSGuitarPedal (const char* pedalId) : id (pedalId) {}

    void setKnob (int knob, float value);
    float getKnob (int knob) const noexcept;
    SingleValueControl* getKnobStage (int knob) const noexcept;
    const char* getName() const noexcept { return id; }

protected:
    std::array<SingleValueControl*, numKnobs> knobs {};

private:
    const char* id;
};

// A chain of fixed filters, as listed in a pedal's constants.
struct KSPedalFilterSpec
{
    int type; // KSAmpFilter::Type
    float frequency, q, gainDbOrOrder;
};

class KSPedalFilterChain : public AmpProcessor
{
public:
    template <size_t N>
    explicit KSPedalFilterChain (const std::array<KSPedalFilterSpec, N>& specs)
    {
        for (size_t i = 0; i < N; ++i)
            build (filters[i], specs[i]);
        count = (int) N;
        for (int i = 0; i < count; ++i)
            addChild (&filters[(size_t) i]);
    }

    KSAmpFilter& getFilter (int index) noexcept { return filters[(size_t) index]; }

private:
    static void build (KSAmpFilter& f, const KSPedalFilterSpec& spec);

    std::array<KSAmpFilter, 5> filters;
    int count = 0;
};

//==============================================================================
namespace GPedalDeluxe
{
    // The drive knob: a gain that follows it, then the plain saturator.
    class DriveControl : public SingleValueControl
    {
    public:
        DriveControl();
        // Recomputes only its own gain.
        void setValue (float v) override;
        KSAmpGainWrap& getGain() noexcept { return gain; }

    private:
        KSAmpGainWrap gain;
        ANModel saturator;
    };
}

class PedalDeluxe5E3 : public KSGuitarPedal
{
public:
    PedalDeluxe5E3();

    KSPedalFilterChain preEQ;
    GPedalDeluxe::DriveControl drive;
    KSOverSamplingProcessor oversampler { &drive };
    MasterControl level;
};

//==============================================================================
// The Champ's drive knob: two shelves and a gain that follow it, then the
// rational saturator at four times the rate with a drive the knob sets.
class PedalChampDriveControl : public SingleValueControl
{
public:
    PedalChampDriveControl();
    void setValue (float v) override;

    KSAmpFilter lowShelf, highShelf;
    KSAmpGainWrap gain;
    ZentorModel saturator { 0.0f };
    KSOverSamplingProcessor oversampler { &saturator };

private:
    ControlCurve driveCurve;
};

class PedalChamp : public KSGuitarPedal
{
public:
    PedalChamp();

    PedalChampDriveControl drive;
    MasterControl level;
    SingleValueControl tone { 0.0f };
};

//==============================================================================
namespace GPedalTS808
{
    // The tone knob; its own children are its two filters.
    class PreEQ : public SingleValueControl
    {
    public:
        PreEQ();
        KSAmpFilter lowShelf, lowPass;
    };

    class PedalGain : public VolumeControl
    {
    public:
        PedalGain();
    };
}

class PedalTS808 : public KSGuitarPedal
{
public:
    PedalTS808();

    GPedalTS808::PreEQ tone;
    GPedalTS808::PedalGain drive;
    KSOverSamplingProcessor oversampler { &drive };
    MasterControl level;
};

//==============================================================================
namespace GPedalBossHM2
{
    class DistControl : public VolumeControl
    {
    public:
        DistControl();
    };

    // Value-only knobs: no stage follows them.
    class BassControl : public SingleValueControl
    {
    public:
        BassControl() : SingleValueControl (0.0f) {}
    };

    class TrebleControl : public SingleValueControl
    {
    public:
        TrebleControl() : SingleValueControl (0.0f) {}
    };
}

class PedalBossHM2 : public KSGuitarPedal
{
public:
    PedalBossHM2();

    KSPedalFilterChain preEQ;
    GPedalBossHM2::DistControl dist;
    KSOverSamplingProcessor oversampler { &dist };
    MasterControl level;
    GPedalBossHM2::BassControl bass;
    GPedalBossHM2::TrebleControl treble;
};

// The pedal identifiers in module order: "delux", "champ", "ts808", "bossHm2".
namespace KSGuitarPedalIds
{
    // The index is clamped into the table.
    const char* idOf (int index) noexcept;
    // The first exact match; 0 for an id not in the table.
    int indexOf (const char* id) noexcept;
}
