/*
 * Models three preamp channels as chains of triode stages, small wave-digital circuits, shaping
 * curves and filters. Channel 1 switches between a clean and a pushed oversampled path, followed
 * by tone filters and a master gain. Channels 2 and 3 share one template that switches between
 * three chains, each a core with equalisers built from the tables here, ahead of its own master.
 * The constructors set rates, bind knobs, then settle gains and circuits so that the first block
 * starts from rest. Stereo runs the two sides in pairs; mono runs the left side's stages alone.
 */
#include "amp/DualRectifierChannels.h"

#include "amp/DualRectifierTwinCore.h"

#include "amp/AmpTableLookup.h"
#include "amp/KSKneeCurves.h"

#include <cmath>

namespace MesaDouble3CH
{
    //==============================================================================
    // The tables of the equalisers.

    enum class Knob
    {
        // The default of a Law: bind() finds no control for it and leaves the filter at its built
        // values.
        none,
        gain,
        bass,
        mid,
        treble,
        presence
    };

    enum class Kind
    {
        lowShelf,
        peak,
        highShelf,
        lowPass
    };

    // A knob law as three points from the bottom: (x, y) at the bottom end,
    // the knee and the top end.
    struct Law
    {
        Knob knob = Knob::none;
        // Chooses what the law moves: bindFrequency() when true, bindGain() when false.
        bool frequency = false;
        float x[3] = {};
        float y[3] = {};
    };

    // One filter's built values and up to two knob laws. In the tables below each built value that
    // a law moves equals that law's knee value, so a filter starts where its knob law is flat or
    // centred. Keep the two equal when editing a row.
    struct FilterRow
    {
        Kind kind;
        float hz, q, dB; // dB: the order for low-passes
        Law first {}, second {};
    };

    namespace
    {
        // Bottom and knee share a value, so the gain knob does nothing below 1.5. With (-21, -15)
        // the line from 1.5 to 10 reads -18 dB at 5.75.
        Law gainLaw (float bottom, float top) { return { Knob::gain, false, { 0.0f, 1.5f, 10.0f }, { bottom, bottom, top } }; }
        // Same shape as gainLaw() but for a frequency in Hz, where gainAt() gives equal ratios:
        // from 500 to 600 the position 5.75 reads about 548 Hz.
        Law freqLaw (float bottom, float top) { return { Knob::gain, true, { 0.0f, 1.5f, 10.0f }, { bottom, bottom, top } }; }
        // The knee sits at 5 with 0 dB, so a centred tone knob leaves its filter flat. With (-9,
        // 6) the knob reads -4.5 dB at 2.5 and +3 dB at 7.5.
        Law tone (Knob k, float cut, float boost) { return { k, false, { 0.0f, 5.0f, 10.0f }, { cut, 0.0f, boost } }; }

        // These laws must stay above the tables that copy them: objects at namespace scope in one
        // source file are initialised in the order they are defined.
        const Law bassLaw = tone (Knob::bass, -6.0f, 6.0f);
        const Law midLaw = tone (Knob::mid, -9.0f, 6.0f);
        // Gives channel 2's raw table as much mid boost as cut; channel 3's raw table uses midLaw.
        const Law rawMidLaw = tone (Knob::mid, -9.0f, 9.0f);
        const Law trebleLaw = tone (Knob::treble, -6.0f, 6.0f);
        const Law presenceLaw = tone (Knob::presence, -6.0f, 6.0f);

        const FilterRow ch2PreMod[] = {
            { Kind::lowShelf, 80.0f, 1.25f, -21.0f, gainLaw (-21.0f, -15.0f) },
            { Kind::peak, 150.0f, 0.6f, 1.5f, gainLaw (1.5f, 5.5f) },
            { Kind::peak, 500.0f, 0.75f, -3.5f, gainLaw (-3.5f, -3.0f), freqLaw (500.0f, 600.0f) },
            { Kind::peak, 1500.0f, 0.55f, 6.5f, freqLaw (1500.0f, 1100.0f) },
            { Kind::lowPass, 1800.0f, 1.0f, 2.0f, freqLaw (1800.0f, 1300.0f) },
        };
        const FilterRow ch2PreVin[] = {
            { Kind::lowShelf, 80.0f, 1.1f, -20.0f, gainLaw (-20.0f, -13.0f) },
            { Kind::peak, 120.0f, 0.7f, 3.0f, gainLaw (3.0f, 5.5f), freqLaw (120.0f, 170.0f) },
            { Kind::peak, 500.0f, 0.75f, -3.5f, gainLaw (-3.5f, -3.0f), freqLaw (500.0f, 600.0f) },
            { Kind::peak, 1500.0f, 0.55f, 6.5f, gainLaw (6.5f, 4.8f), freqLaw (1500.0f, 1100.0f) },
            { Kind::lowPass, 1800.0f, 1.0f, 2.0f, freqLaw (1800.0f, 1300.0f) },
        };
        // Rows without a law are fixed parts of the voicing; the four with tone laws stay at 0 dB
        // until a knob leaves its centre.
        const FilterRow ch2PostMod[] = {
            { Kind::highShelf, 1800.0f, 1.0f, 7.5f },  { Kind::peak, 75.0f, 1.0f, 3.0f },
            { Kind::peak, 150.0f, 0.75f, 3.0f },       { Kind::peak, 600.0f, 1.0f, -3.0f },
            { Kind::peak, 150.0f, 0.6f, 0.0f, bassLaw }, { Kind::peak, 1100.0f, 0.75f, 0.0f, midLaw },
            { Kind::peak, 3300.0f, 0.55f, 0.0f, trebleLaw }, { Kind::highShelf, 1300.0f, 1.0f, 0.0f, presenceLaw },
        };
        const FilterRow ch2PostVin[] = {
            { Kind::highShelf, 2000.0f, 1.0f, 7.5f },       { Kind::peak, 120.0f, 1.0f, 3.0f },
            { Kind::peak, 750.0f, 1.0f, -3.0f },            { Kind::peak, 170.0f, 0.7f, 0.0f, bassLaw },
            { Kind::peak, 1100.0f, 0.75f, 0.0f, midLaw },   { Kind::peak, 3300.0f, 0.55f, 0.0f, trebleLaw },
            { Kind::highShelf, 1300.0f, 1.0f, 0.0f, presenceLaw },
        };
        const FilterRow ch2PostRaw[] = {
            { Kind::highShelf, 1500.0f, 1.0f, 6.0f },         { Kind::peak, 500.0f, 1.0f, -3.0f },
            { Kind::peak, 150.0f, 1.0f, 0.0f, bassLaw },      { Kind::peak, 800.0f, 0.75f, 0.0f, rawMidLaw },
            { Kind::peak, 2400.0f, 0.55f, 0.0f, trebleLaw },  { Kind::highShelf, 960.0f, 1.0f, 0.0f, presenceLaw },
        };

        const FilterRow ch3PreMod[] = {
            { Kind::lowShelf, 60.0f, 1.1f, -30.0f, gainLaw (-30.0f, -27.0f) },
            { Kind::peak, 150.0f, 0.5f, 0.0f, gainLaw (0.0f, 4.0f) },
            { Kind::peak, 500.0f, 0.75f, -3.0f, gainLaw (-3.0f, -2.5f), freqLaw (500.0f, 600.0f) },
            { Kind::peak, 1500.0f, 0.55f, 6.5f, freqLaw (1500.0f, 1100.0f) },
            { Kind::lowPass, 1900.0f, 1.0f, 2.0f, freqLaw (1900.0f, 1300.0f) },
        };
        const FilterRow ch3PreVin[] = {
            { Kind::lowShelf, 90.0f, 1.1f, -23.0f, gainLaw (-23.0f, -18.0f) },
            { Kind::peak, 150.0f, 0.5f, 0.0f, gainLaw (0.0f, 4.0f) },
            { Kind::peak, 500.0f, 0.75f, -4.5f, gainLaw (-4.5f, -4.0f), freqLaw (500.0f, 600.0f) },
            { Kind::peak, 1400.0f, 0.55f, 4.0f, gainLaw (4.0f, 5.0f), freqLaw (1400.0f, 1000.0f) },
            { Kind::lowPass, 1700.0f, 1.0f, 2.0f, freqLaw (1700.0f, 1250.0f) },
        };
        const FilterRow ch3PostMod[] = {
            { Kind::peak, 75.0f, 1.0f, 3.0f },
            { Kind::peak, 150.0f, 0.5f, 0.0f, bassLaw },
            { Kind::peak, 1100.0f, 0.75f, 0.0f, midLaw },
            { Kind::peak, 3300.0f, 0.55f, 0.0f, trebleLaw },
            { Kind::highShelf, 1300.0f, 1.0f, 0.0f, presenceLaw },
        };
        const FilterRow ch3PostVin[] = {
            { Kind::peak, 150.0f, 0.5f, 0.0f, bassLaw },
            { Kind::peak, 1000.0f, 0.75f, 0.0f, midLaw },
            { Kind::peak, 3000.0f, 0.55f, 0.0f, trebleLaw },
            { Kind::highShelf, 1250.0f, 1.0f, 0.0f, presenceLaw },
        };
        const FilterRow ch3PostRaw[] = {
            { Kind::peak, 150.0f, 1.0f, 0.0f, bassLaw },
            { Kind::peak, 850.0f, 0.75f, 0.0f, midLaw },
            { Kind::peak, 2600.0f, 0.55f, 0.0f, trebleLaw },
            { Kind::highShelf, 1100.0f, 1.0f, 0.0f, presenceLaw },
        };

        // Takes the row count from the array's type, so adding a row to a table updates its
        // voicing. It does not accept a plain pointer, whose length would be unknown.
        template <size_t N>
        constexpr int count (const FilterRow (&)[N])
        {
            return (int) N;
        }

        // Reads the stage's level back and jumps to it, so that a newly bound gain does not glide
        // into place during the first blocks.
        void jumpToTarget (KSAmpGainWrap& wrap)
        {
            auto& stage = wrap.getGainStage();
            stage.jumpToGainDecibels (stage.getGainDecibels());
        }

        ControlCurve curveOf (const Law& law)
        {
            // A Law lists its points from the bottom up while makeCurve() takes the top first,
            // hence the reversed indices.
            return ControlCurve::makeCurve ({ law.x[2], law.x[1], law.x[0] }, { law.y[2], law.y[1], law.y[0] });
        }

        // Master laws as values at 0, 5 and 10.
        ControlCurve masterCurve (const float (&dB)[3])
        {
            // The knee is at the middle of the knob: channel 1's master levels read -52.5 dB at
            // 2.5 and -32.25 dB at 7.5.
            return ControlCurve::makeCurve ({ 10.0f, 5.0f, 0.0f }, { dB[2], dB[1], dB[0] });
        }

        // Corner and order of the low-pass that ends channel 1's sub-channels and the cores of
        // channels 2 and 3. It comes after the curves, to reduce the high content they create.
        constexpr float foldGuardHz = 16000.0f;
        constexpr int foldGuardOrder = 4;

        constexpr float ch1MasterDb[3] = { -61.5f, -43.5f, -21.0f };
        constexpr float ch1GainDb[3] = { -60.0f, -30.0f, 0.0f };
        constexpr float ch1ToneDb[3] = { -6.0f, 0.0f, 6.0f };

        // Channel 1's pushed third tube: a cubic per segment from the knot, (c3, c2, c1, c0).
        constexpr float v1bKnot0 = -10.0f, v1bStep = 5.0f, v1bInvStep = 1.0f / 5.0f;
        // Seven segments of width 5 cover -10 to 25, and t restarts at 0 in each, so c0 is the
        // value at the segment's left knot. The first segment at t = 5 gives 394.91 - 18.91 - 9.02
        // = 366.98, the c0 of the second.
        constexpr float v1bSpline[7][4] = {
            { -0.15128f, 0.0f, -1.8036f, 394.91f },       { 0.063762f, -2.2692f, -13.15f, 366.98f },
            { 0.29501f, -1.3128f, -31.059f, 252.47f },    { -0.1798f, 3.1124f, -22.061f, 101.23f },
            { -0.018443f, 0.41543f, -4.4214f, 46.266f },  { -0.0057902f, 0.13878f, -1.6504f, 32.239f },
            { 0.0010328f, 0.051929f, -0.6968f, 26.733f },
        };

        // Grid voltage to plate voltage from -6.5 in steps of 0.25.
        constexpr float plateX0 = -6.5f, plateStep = 0.25f;
        // The last of the 43 entries stands at -6.5 + 42 * 0.25 = 4.0, the bound at which
        // plateVoltage() stops interpolating. Changing the start, step or length means changing
        // that bound and the cell limits too.
        constexpr float plateTable[43] = {
            359.6f,  359.4f,  359.09f, 358.64f, 357.98f, 357.08f, 355.87f, 354.24f, 352.19f, 349.71f, 346.71f,
            343.41f, 339.59f, 335.32f, 330.61f, 325.33f, 318.91f, 310.55f, 300.6f,  290.14f, 279.47f, 268.6f,
            257.59f, 246.42f, 235.03f, 223.57f, 211.87f, 200.01f, 188.05f, 175.82f, 163.6f,  151.4f,  139.24f,
            127.2f,  115.45f, 104.12f, 93.383f, 83.458f, 74.483f, 66.985f, 61.489f, 57.458f, 54.12f,
        };
    } // namespace

    // Each table goes with its own count, since FilterChain gets a bare pointer and trusts the
    // number. The value before the master levels is the raw chain's output gain in dB: channel 2
    // adds 1 dB, while channel 3's 0 creates no gain stage.
    const HighGainVoicing ch2Voicing { ch2PreMod, count (ch2PreMod), ch2PreVin, count (ch2PreVin),
                                       ch2PostMod, count (ch2PostMod), ch2PostVin, count (ch2PostVin),
                                       ch2PostRaw, count (ch2PostRaw), 1.0f, { -73.0f, -55.0f, -46.0f } };
    const HighGainVoicing ch3Voicing { ch3PreMod, count (ch3PreMod), ch3PreVin, count (ch3PreVin),
                                       ch3PostMod, count (ch3PostMod), ch3PostVin, count (ch3PostVin),
                                       ch3PostRaw, count (ch3PostRaw), 0.0f, { -68.0f, -50.0f, -41.0f } };

    ControlCurve coreGainCurve()
    {
        // Knee and bottom are the same point, so this is one straight line from -60 dB at 0 to 0
        // dB at 10, reading -30 dB at 5.
        return ControlCurve::makeCurve ({ 10.0f, 0.0f, 0.0f }, { 0.0f, -60.0f, -60.0f });
    }

    //==============================================================================
    FilterChain::FilterChain (float rate, const FilterRow* rows, int numRows)
    {
        sampleRate = rate;
        for (int n = 0; n < numRows; ++n)
        {
            const auto& row = rows[n];
            auto f = std::make_unique<KSAmpFilter>();
            switch (row.kind)
            {
                case Kind::lowShelf: f->initLowShelf (rate, row.hz, row.q, row.dB); break;
                case Kind::peak: f->initPeak (rate, row.hz, row.q, row.dB); break;
                case Kind::highShelf: f->initHighShelf (rate, row.hz, row.q, row.dB); break;
                // For this kind the dB column carries the filter order, so 2.0 becomes order 2.
                case Kind::lowPass: f->initLowPass (rate, row.hz, row.q, (int) row.dB); break;
            }
            // The child pointer is taken before the move, which leaves f null. The filter itself
            // stays at the same address, so the pointer holds for as long as the filters vector
            // owns it.
            addChild (f.get());
            filters.push_back (std::move (f));
        }
    }

    // Rows and filters are matched by index, so pass the same table that built the chain. Surplus
    // rows are ignored, and a law whose knob is none or null is skipped.
    void FilterChain::bind (const FilterRow* rows, int numRows, const Knobs& knobs)
    {
        auto knobFor = [&knobs] (Knob k) -> SingleValueControl*
        {
            switch (k)
            {
                case Knob::gain: return knobs.gain;
                case Knob::bass: return knobs.bass;
                case Knob::mid: return knobs.mid;
                case Knob::treble: return knobs.treble;
                case Knob::presence: return knobs.presence;
                case Knob::none: break;
            }
            return nullptr;
        };
        for (int n = 0; n < numRows && n < (int) filters.size(); ++n)
            for (const Law* law : { &rows[n].first, &rows[n].second })
                if (auto* control = knobFor (law->knob))
                {
                    // One row may use both kinds at once: the 500 Hz peak of channel 2's modern
                    // table changes gain and frequency with the same knob.
                    if (law->frequency)
                        filters[(size_t) n]->bindFrequency (control, curveOf (*law));
                    else
                        filters[(size_t) n]->bindGain (control, curveOf (*law));
                }
    }

    void FilterChain::addOutputGain (float dB)
    {
        // The gain is created at 0 dB and then given its target; settleGains() later makes it jump
        // there. Call this at most once per chain, because a second call would destroy a gain that
        // is still listed as a child.
        outputGain = std::make_unique<KSAmpGain> (0.0f);
        outputGain->setSampleRate (sampleRate);
        outputGain->setGainDecibels (dB);
        addChild (outputGain.get());
    }

    //==============================================================================
    Ch1GainStage::Ch1GainStage (float sampleRate, SingleValueControl& gain, const ControlCurve& curve)
        : T (1.0 / (double) sampleRate), c0 (1.2e-10, T, "c0"), Rg1 ((double) (250000.0f * 0.99f), "Rg1"),
          Rg0 (250000.0 - Rg1.R, "Rg0"), pg (c0, Rg0, "pg"), Cnext (2.0e-11, T, "Cnext"),
          SerialNext (Rnext, Cnext, "SerialNext"), p (SerialNext, Rg1, "p"), s (pg, p, "s"), wrap (&gain, curve)
    {
        wrap.getGainStage().setSampleRate (sampleRate);
        // The probed output is Cnext's voltage, the same one stepOne() returns, so block
        // processing and single steps agree. Rg0 is built as 250000 minus Rg1, which keeps the
        // pair's total fixed: about 247500 and 2500 ohms.
        WdfSourceDriven<decltype (s)> driven { s, root };
        map.probe (driven, [this] { return Cnext.voltage(); });
    }

    // Clips the two polarities differently: negative input levels off at -10, positive input at
    // 2.4. The tables are read by magnitude, so the negative side flips its sign on the way in and
    // out. The bounds come first because interpolate() would otherwise follow a table's last cell
    // in a straight line past its end.
    float Ch1GainStage::limit (float v) noexcept
    {
        if (std::signbit (v))
            return v < -15.0f ? -10.0f : (float) -AmpTableLookup::interpolate (*KSKneeCurves::kneeCurve15, -v);
        return v > 4.0f ? 2.4f : (float) AmpTableLookup::interpolate (*KSKneeCurves::kneeCurve4, v);
    }

    float Ch1GainStage::settle (float input) { return WdfSettle::settleLinearCircuit (*this, input); }

    float Ch1GainStage::stepOne (float x) noexcept
    {
        root.step (s, x);
        return (float) Cnext.voltage();
    }

    // Runs after the circuit: the knob's gain first, since it decides how far the signal drives
    // into the limiter. limitMemory carries the curve's state from one block to the next, so each
    // side must keep to its own.
    void Ch1GainStage::gainAndLimit (int numSamples, float* samples) noexcept
    {
        wrap.processMono (numSamples, samples);
        gainLimitCurve().process (samples, samples, numSamples, limitMemory);
    }

    void Ch1GainStage::process (int numSamples, float* samples) noexcept
    {
        runSourceAlone (*this, numSamples, samples);
        gainAndLimit (numSamples, samples);
    }

    void Ch1GainStage::processPair (Ch1GainStage& left, Ch1GainStage& right, int numSamples, float* l, float* r) noexcept
    {
        // Just the circuits run side by side; gain and limiter follow per side, each with its own
        // glide and memory.
        runSourcePair (left, right, numSamples, l, r);
        left.gainAndLimit (numSamples, l);
        right.gainAndLimit (numSamples, r);
    }

    //==============================================================================
    Ch1V1bNetwork::Ch1V1bNetwork (float sampleRate)
        : T (1.0 / (double) sampleRate), cp1 (4.7e-8, T, "cp1"), sp1 (cp1, rp1, "sp1"), cp0 (2.0e-9, T, "cp0"),
          sp0 (cp0, rp0, "sp0"), cpNext (2.5e-10, T, "cpNext"), ppNext (cpNext, rpNext, "ppNext"),
          pp0 (sp0, ppNext, "pp0"), sp2 (sp1, pp0, "sp2")
    {
    }

    // The flat ends meet the slope without a jump: -30 * 4.52 = -135.6 and -30 * -5 = 150. The
    // stage inverts, so a positive input gives a negative drive.
    float Ch1V1bCleanStage::drive (float x) noexcept
    {
        if (x > 4.52f)
            return -135.6f;
        if (x < -5.0f)
            return 150.0f;
        return -30.0f * x;
    }

    Ch1V1bCleanStage::Ch1V1bCleanStage (float sampleRate) : Ch1V1bNetwork (sampleRate)
    {
        WdfSourceDriven<decltype (sp2)> driven { sp2, root };
        map.probe (driven, [this] { return cpNext.voltage(); });
    }

    float Ch1V1bCleanStage::settle (float x) { return WdfSettle::settleCircuit (*this, x); }

    // Not a pure function: next() also updates driveMemory, so it has to be called exactly once
    // per sample and in order. An extra call would shift the curve's history and change the
    // following output.
    double Ch1V1bCleanStage::input (float x) noexcept { return cleanDriveCurve().next (x, driveMemory); }

    float Ch1V1bCleanStage::stepOne (float x) noexcept
    {
        root.step (sp2, input (x));
        return (float) cpNext.voltage();
    }

    void Ch1V1bCleanStage::process (int numSamples, float* samples) noexcept
    {
        runSourceAlone (*this, numSamples, samples);
    }

    void Ch1V1bCleanStage::processPair (Ch1V1bCleanStage& left, Ch1V1bCleanStage& right, int numSamples, float* l,
                                        float* r) noexcept
    {
        runSourcePair (left, right, numSamples, l, r);
    }

    Ch1V1bPushedStage::Ch1V1bPushedStage (float sampleRate)
        : Ch1V1bNetwork (sampleRate), cp2 (4.7e-11, T, "cp2"), sp2p (cp2, rp2, "sp2p"), pp2 (rp2p, sp2p, "pp2"),
          sp3 (pp2, sp2, "sp3")
    {
        // The source drives sp3, which puts the network shared with the clean stage in series with
        // the extra pp2 branch. The output is still taken at cpNext.
        WdfSourceDriven<decltype (sp3)> driven { sp3, root };
        map.probe (driven, [this] { return cpNext.voltage(); });
    }

    float Ch1V1bPushedStage::drive (float x) noexcept
    {
        if (x < -10.0f)
            return 394.0f;
        if (x < 25.0f)
        {
            // For x = 7 the position is 17 / 5 = 3.4, so segment 3 is used with t = 7 - 5 = 2,
            // giving about 68.1. The limit keeps the index inside the table when rounding lifts an
            // input just below 25 to segment 7.
            const int segment = juce::jlimit (0, 6, (int) ((x - v1bKnot0) * v1bInvStep));
            const float t = x - (v1bKnot0 + (float) segment * v1bStep);
            const auto& c = v1bSpline[segment];
            return ((c[0] * t + c[1]) * t + c[2]) * t + c[3];
        }
        // Continues the spline as a line: at 25 both give about 24.68.
        return 0.30736f * x + 16.992f;
    }

    float Ch1V1bPushedStage::settle (float x) { return WdfSettle::settleCircuit (*this, x); }

    double Ch1V1bPushedStage::input (float x) noexcept { return pushedDriveCurve().next (x, driveMemory); }

    float Ch1V1bPushedStage::stepOne (float x) noexcept
    {
        root.step (sp3, input (x));
        return (float) cpNext.voltage();
    }

    void Ch1V1bPushedStage::process (int numSamples, float* samples) noexcept
    {
        runSourceAlone (*this, numSamples, samples);
    }

    void Ch1V1bPushedStage::processPair (Ch1V1bPushedStage& left, Ch1V1bPushedStage& right, int numSamples, float* l,
                                         float* r) noexcept
    {
        runSourcePair (left, right, numSamples, l, r);
    }

    //==============================================================================
    Ch3MasterModernCircuit::Ch3MasterModernCircuit (float sampleRate)
        : T (1.0 / (double) sampleRate), Cp (3.0e-9, T, "Cp"), Sp (Rp, Cp, "Sp"), Rm ((double) (m * 990000.0f), "Rm"),
          Rmc ((double) ((1.0f - m) * 990000.0f), "Rmc"), Cm (1.0e-11, T, "Cm"), Pm (Cm, Rm, "Pm"),
          Sm (Pm, Rmc, "Sm"), P (Sp, Sm, "P")
    {
        WdfSourceDriven<decltype (P)> driven { P, root };
        // Pm's voltage is negated here just as in stepOne(); turning one sign without the other
        // would make single steps and block processing disagree in polarity.
        map.probe (driven, [this] { return -Pm.voltage(); });
    }

    float Ch3MasterModernCircuit::settle (float input) { return WdfSettle::settleCircuit (*this, input); }

    float Ch3MasterModernCircuit::stepOne (float x) noexcept
    {
        root.step (P, x);
        return (float) -Pm.voltage();
    }

    void Ch3MasterModernCircuit::process (int numSamples, float* samples) noexcept
    {
        runSourceAlone (*this, numSamples, samples);
    }

    void Ch3MasterModernCircuit::processPair (Ch3MasterModernCircuit& left, Ch3MasterModernCircuit& right,
                                              int numSamples, float* l, float* r) noexcept
    {
        runSourcePair (left, right, numSamples, l, r);
    }

    // Positive input follows a straight slope of -1.7 until the output passes -60, near x = 35.3,
    // and then a knee table read by magnitude. An input of 10 gives -17, while 40 gives -68 and so
    // reads the table at 68. Negative input goes straight to its own table and comes out with the
    // opposite sign.
    float invertingSoftClip (float x) noexcept
    {
        if (x >= 0.0f)
        {
            const float y = -1.7f * x;
            return y < -60.0f ? (float) -AmpTableLookup::interpolate (*KSKneeCurves::kneeCurve165, -y) : y;
        }
        return (float) AmpTableLookup::interpolate (*KSKneeCurves::kneeCurve65, -x);
    }

    float plateVoltage (float x) noexcept
    {
        // The negated test also sends NaN to the first entry, so it cannot reach the conversion to
        // an index below.
        if (! (x > plateX0))
            return plateTable[0];
        if (x >= 4.0f)
            return plateTable[42];
        // For x = 0.1 the position is 6.6 * 4 = 26.4, so cell 26 with t = 0.4 gives 211.87 - 0.4 *
        // 11.86, about 207.13. Limiting the cell to 41 keeps the read of cell + 1 within the
        // table.
        const float position = (x - plateX0) * (1.0f / plateStep);
        const int cell = juce::jlimit (0, 41, (int) position);
        const float t = position - (float) cell;
        return plateTable[cell] + t * (plateTable[cell + 1] - plateTable[cell]);
    }

    //==============================================================================
    namespace
    {
        // Joins the clipper and the plate table into one function, so that plateCurve() can
        // tabulate both as a single curve.
        float clippedPlate (float x) { return plateVoltage (invertingSoftClip (x)); }
    }

    // Each curve is flat or straight beyond its range; the cells are fine
    // enough that the tabulated curve follows the laws' own knots.
    const SmoothedCurve& plateCurve()
    {
        // A function-local static is built on the first call, and every stage shares the result.
        // The span of 512 over 32768 gives cells of 1/64.
        static const SmoothedCurve c (clippedPlate, -256.0, 256.0, 32768);
        return c;
    }

    const SmoothedCurve& gainLimitCurve()
    {
        // The range reaches past both limiter bounds, -15 and 4, so its ends lie on the flat
        // parts.
        static const SmoothedCurve c (Ch1GainStage::limit, -32.0, 32.0, 16384);
        return c;
    }

    const SmoothedCurve& cleanDriveCurve()
    {
        static const SmoothedCurve c (Ch1V1bCleanStage::drive, -8.0, 8.0, 8192);
        return c;
    }

    const SmoothedCurve& pushedDriveCurve()
    {
        // Covers the spline's knots from -10 to 25, with the constant part on the left and the
        // straight line on the right.
        static const SmoothedCurve c (Ch1V1bPushedStage::drive, -16.0, 32.0, 12288);
        return c;
    }

    //==============================================================================
    template <class V1a, class V2a, class V1b>
    Ch1SubChannel<V1a, V2a, V1b>::Ch1SubChannel (float rate, SingleValueControl& gain, const ControlCurve& curve,
                                                 TriodeStageKind v1aKind, TriodeStageKind v2aKind,
                                                 SnapshotSource snapshots)
        : v1aLeft (rate, snapshots (v1aKind, snapshotRateClass (rate))),
          v1aRight (rate, snapshots (v1aKind, snapshotRateClass (rate))), gainLeft (rate, gain, curve),
          gainRight (rate, gain, curve), v2aLeft (rate, snapshots (v2aKind, snapshotRateClass (rate))),
          v2aRight (rate, snapshots (v2aKind, snapshotRateClass (rate))), v1bLeft (rate), v1bRight (rate)
    {
        sampleRate = rate;
        // The rate passed in is already the raised one, so the corner stays at 16 kHz as long as
        // callers keep to that.
        foldGuard.initLowPass (rate, foldGuardHz, 1.0f, foldGuardOrder);
    }

    template <class V1a, class V2a, class V1b>
    void Ch1SubChannel<V1a, V2a, V1b>::processStereo (int numSamples, AudioBlockPair& block)
    {
        processPair (v1aLeft, v1aRight, numSamples, block.left, block.right);
        Ch1GainStage::processPair (gainLeft, gainRight, numSamples, block.left, block.right);
        processPair (v2aLeft, v2aRight, numSamples, block.left, block.right);
        V1b::processPair (v1bLeft, v1bRight, numSamples, block.left, block.right);
        foldGuard.processStereo (numSamples, block);
    }

    template <class V1a, class V2a, class V1b>
    void Ch1SubChannel<V1a, V2a, V1b>::processMono (int numSamples, float* samples)
    {
        // Mono runs the left stages and leaves the right ones untouched: they resume from their
        // older state when stereo returns.
        v1aLeft.process (numSamples, samples);
        gainLeft.process (numSamples, samples);
        v2aLeft.process (numSamples, samples);
        v1bLeft.process (numSamples, samples);
        foldGuard.processMono (numSamples, samples);
    }

    template <class V1a, class V2a, class V1b>
    void Ch1SubChannel<V1a, V2a, V1b>::settle()
    {
        // Starting from silence, each stage's resting output becomes the input at which the next
        // one settles, so the order must follow the signal path. The right side copies the left
        // side's state instead of settling again, as both are built alike.
        float level = settleTriodeStage (v1aLeft, 0.0f);
        copyTriodeState (v1aLeft, v1aRight);
        level = gainLeft.settle (level);
        WdfSettle::copyState (gainLeft, gainRight);
        level = settleTriodeStage (v2aLeft, level);
        copyTriodeState (v2aLeft, v2aRight);
        v1bLeft.settle (level);
        WdfSettle::copyState (v1bLeft, v1bRight);
        // The curves' memories are no wave state: left at zero, the right
        // side's first step took the curve's mean from zero to its input (its
        // integral there over a step of a few millivolts), up to +59 dBFS.
        gainRight.limitMemory = gainLeft.limitMemory;
        v1bRight.driveMemory = v1bLeft.driveMemory;
    }

    // The template's members are defined in this source file, so the two combinations in use are
    // instantiated here for other files to link against.
    template class Ch1SubChannel<Ch1V1aCleanStage, Ch1V2aCleanStage, Ch1V1bCleanStage>;
    template class Ch1SubChannel<Ch1V1aPushedStage, Ch1V2aPushedStage, Ch1V1bPushedStage>;

    Ch1Voicing::Ch1Voicing (float rate, AmpProcessor& subChannel, bool pushedMode)
        : oversampler (&subChannel), pushed (pushedMode)
    {
        sampleRate = rate;
        // The oversampler takes the block's rate, whereas its sub-channel was built at that rate
        // times the oversampling factor. The pushed voicing's shelf and 1 dB lift sit outside it
        // and also run at the block's rate.
        oversampler.setSampleRate (rate);
        addChild (&oversampler);
        if (pushed)
        {
            brightShelf.initHighShelf (rate, 2000.0f, 1.0f, 3.0f);
            lift.setSampleRate (rate);
            lift.jumpToGainDecibels (1.0f);
            addChild (&brightShelf);
            addChild (&lift);
        }
    }

    Ch1PostEQ::Ch1PostEQ (float rate)
    {
        sampleRate = rate;
        // The bands are built flat and get their knobs later, in the constructor of channel 1,
        // whose tone curve reads 0 dB at 5.
        bass.initPeak (rate, 150.0f, 0.5f, 0.0f);
        mid.initPeak (rate, 1000.0f, 0.5f, 0.0f);
        treble.initPeak (rate, 4200.0f, 0.75f, 0.0f);
        presence.initHighShelf (rate, 4500.0f, 1.0f, 0.0f);
        for (auto* child : std::initializer_list<AmpProcessor*> { &bass, &mid, &treble, &presence })
            addChild (child);
    }

    DualRectifierCh1::DualRectifierCh1 (float rate, int mode, SnapshotSource snapshots)
        : master (masterCurve (ch1MasterDb), 5.0f),
          clean (rate * (float) KSOverSamplingProcessor::factor, gain, masterCurve (ch1GainDb),
                 TriodeStageKind::ch1V1aClean, TriodeStageKind::ch1V2aClean, snapshots),
          pushed (rate * (float) KSOverSamplingProcessor::factor, gain, masterCurve (ch1GainDb),
                  TriodeStageKind::ch1V1aPushed, TriodeStageKind::ch1V2aPushed, snapshots),
          pushedVoicing (rate, pushed, true), cleanVoicing (rate, clean, false),
          modeSwitch ({ &pushedVoicing, &cleanVoicing }), postEq (rate), cleanSelected (mode == 1)
    {
        sampleRate = rate;
        master.getWrap().getGainStage().setSampleRate (rate);
        modeSwitch.setSampleRate (rate);
        // Mode 1 selects the clean path and any other value the pushed one; setMode() applies the
        // same rule.
        modeSwitch.selectNode (cleanSelected ? cleanNode : pushedNode);
        addChild (&modeSwitch);
        addChild (&postEq);
        addChild (&master);
        const auto toneCurve = masterCurve (ch1ToneDb);
        postEq.bass.bindGain (&bass, toneCurve);
        postEq.mid.bindGain (&mid, toneCurve);
        postEq.treble.bindGain (&treble, toneCurve);
        postEq.presence.bindGain (&presence, toneCurve);
        // Needs the rates and bindings above in place, because it jumps to the levels that the
        // gains hold by then. Both paths are settled, not just the selected one, so that a later
        // mode change starts from rest.
        settleGains();
        settle();
    }

    void DualRectifierCh1::settleGains()
    {
        for (auto* wrap : { &clean.gainLeft.wrap, &clean.gainRight.wrap, &pushed.gainLeft.wrap,
                            &pushed.gainRight.wrap, &master.getWrap() })
            jumpToTarget (*wrap);
    }

    void DualRectifierCh1::settle()
    {
        clean.settle();
        pushed.settle();
    }

    void DualRectifierCh1::setMode (int m)
    {
        cleanSelected = m == 1;
        modeSwitch.selectNode (cleanSelected ? cleanNode : pushedNode);
    }

    //==============================================================================
    DualRectifierCh2Ch3Common::DualRectifierCh2Ch3Common (float rate, SingleValueControl& gainControl,
                                                          const ControlCurve& gainCurve, SnapshotSource snapshots)
        : v1aLeft (rate, snapshots (TriodeStageKind::ch3V1a, snapshotRateClass (rate))),
          v1aRight (rate, snapshots (TriodeStageKind::ch3V1a, snapshotRateClass (rate))), gain (&gainControl, gainCurve),
          v2aLeft (rate, snapshots (TriodeStageKind::ch3V2a, snapshotRateClass (rate))),
          v2aRight (rate, snapshots (TriodeStageKind::ch3V2a, snapshotRateClass (rate)))
    {
        sampleRate = rate;
        gain.getGainStage().setSampleRate (rate);
        // Called for its side effect: it builds the shared curve now, so that the first audio
        // block does not have to fill the table.
        plateCurve();
        foldGuard.initLowPass (rate, foldGuardHz, 1.0f, foldGuardOrder);
    }

    void DualRectifierCh2Ch3Common::processStereo (int numSamples, AudioBlockPair& block)
    {
        // A false result must mean that the block is untouched, because the fallback then runs the
        // same three stages on the same samples. A partly processed block would pass through the
        // first stages twice.
        if (! runTwinCore (v1aLeft, v1aRight, gain.getGainStage(), v2aLeft, v2aRight, numSamples, block.left, block.right))
        {
            processPair (v1aLeft, v1aRight, numSamples, block.left, block.right);
            gain.processStereo (numSamples, block);
            processPair (v2aLeft, v2aRight, numSamples, block.left, block.right);
        }
        shapePlate (numSamples, block.left, shaperLeft);
        shapePlate (numSamples, block.right, shaperRight);
        foldGuard.processStereo (numSamples, block);
    }

    void DualRectifierCh2Ch3Common::processMono (int numSamples, float* samples)
    {
        v1aLeft.process (numSamples, samples);
        gain.processMono (numSamples, samples);
        v2aLeft.process (numSamples, samples);
        shapePlate (numSamples, samples, shaperLeft);
        foldGuard.processMono (numSamples, samples);
    }

    void DualRectifierCh2Ch3Common::shapePlate (int numSamples, float* samples, SmoothedCurve::Memory& memory) noexcept
    {
        plateCurve().process (samples, samples, numSamples, memory);
        // Takes the idle voltage off, so that silence leaves as about zero and not as a plate
        // voltage of up to hundreds of volts. settle() must have set restingPlate before the first
        // block.
        for (int i = 0; i < numSamples; ++i)
            samples[i] -= restingPlate;
    }

    // Brings both sides to their idle state and returns the plate voltage there, which
    // shapePlate() subtracts from then on.
    float DualRectifierCh2Ch3Common::settle()
    {
        float level = settleTriodeStage (v1aLeft, 0.0f);
        copyTriodeState (v1aLeft, v1aRight);
        // Sends the resting level through the real gain as a block of one sample. The gain must
        // already have jumped to its target, or the second triode would settle at a level from the
        // middle of a glide.
        gain.processMono (1, &level);
        level = settleTriodeStage (v2aLeft, level);
        copyTriodeState (v2aLeft, v2aRight);
        restingPlate = plateCurve().rest (level, shaperLeft);
        // Called just to set the right side's curve memory; its value is the same as the left
        // one's.
        plateCurve().rest (level, shaperRight);
        return restingPlate;
    }

    template <class Core>
    HighGainChain<Core>::HighGainChain (float rate, const FilterRow* preRows, int numPre, SingleValueControl& gainControl,
                                        SnapshotSource snapshots, const FilterRow* postRows, int numPost)
        : pre (preRows != nullptr ? std::make_unique<FilterChain> (rate, preRows, numPre) : nullptr),
          core (rate, gainControl, coreGainCurve(), snapshots), post (rate, postRows, numPost)
    {
        sampleRate = rate;
        // The raw chain is built with a null table and so has no pre-equaliser. The others are
        // added in signal order: pre, core, post.
        if (pre != nullptr)
            addChild (pre.get());
        addChild (&core);
        addChild (&post);
    }

    template <class Core>
    HighGainChannel<Core>::HighGainChannel (float rate, int initialMode, const HighGainVoicing& v,
                                            SnapshotSource snapshots)
        : modernChain (rate, v.preMod, v.numPreMod, gain, snapshots, v.postMod, v.numPostMod),
          vintageChain (rate, v.preVin, v.numPreVin, gain, snapshots, v.postVin, v.numPostVin),
          rawChain (rate, nullptr, 0, gain, snapshots, v.postRaw, v.numPostRaw), master (masterCurve (v.masterDb), 5.0f),
          modeSwitch ({ &modernChain, &vintageChain, &rawChain, &noChain }), mode (initialMode)
    {
        sampleRate = rate;
        noChain.setSampleRate (rate);
        // Has to happen before settleGains(), which makes this gain jump to its level if it
        // exists.
        if (v.rawOutputDb != 0.0f)
            rawChain.post.addOutputGain (v.rawOutputDb);
        master.getWrap().getGainStage().setSampleRate (rate);
        modeSwitch.setSampleRate (rate);
        modeSwitch.selectNode (nodeFor (mode));
        addChild (&modeSwitch);
        addChild (&master);

        const FilterChain::Knobs knobs { &gain, &bass, &mid, &treble, &presence };
        // The modern and vintage chains get a table and therefore have a pre chain to dereference;
        // the raw chain does not. Each bind() takes the same rows its chain was built from.
        modernChain.pre->bind (v.preMod, v.numPreMod, knobs);
        vintageChain.pre->bind (v.preVin, v.numPreVin, knobs);
        modernChain.post.bind (v.postMod, v.numPostMod, knobs);
        vintageChain.post.bind (v.postVin, v.numPostVin, knobs);
        rawChain.post.bind (v.postRaw, v.numPostRaw, knobs);
        // Gains before circuits: settling a core sends its resting level through the core's gain,
        // so that gain has to be at its final value first.
        settleGains();
        settle();
    }

    template <class Core>
    HighGainChain<Core>* HighGainChannel<Core>::chainFor (int m) noexcept
    {
        switch (m)
        {
            case modern: return &modernChain;
            case vintage: return &vintageChain;
            case raw: return &rawChain;
            // Any other mode has no chain, so callers must check for null.
            default: return nullptr;
        }
    }

    template <class Core>
    void HighGainChannel<Core>::setMode (int m)
    {
        mode = m;
        modeSwitch.selectNode (nodeFor (m));
    }

    template <class Core>
    void HighGainChannel<Core>::settleGains()
    {
        for (auto* chain : { &modernChain, &vintageChain, &rawChain })
            jumpToTarget (chain->core.common.gain);
        jumpToTarget (master.getWrap());
        // Null unless the voicing asked for a raw output gain, as channel 2 does and channel 3
        // does not.
        if (auto* output = rawChain.post.getOutputGain())
            output->jumpToGainDecibels (output->getGainDecibels());
    }

    template <class Core>
    void HighGainChannel<Core>::settle()
    {
        // The three cores are alike and rest alike: one settles, the others
        // take its state.
        modernChain.core.settle();
        for (auto* chain : { &vintageChain, &rawChain })
        {
            auto& from = modernChain.core;
            auto& to = chain->core;
            copyTriodeState (from.common.v1aLeft, to.common.v1aLeft);
            copyTriodeState (from.common.v1aLeft, to.common.v1aRight);
            copyTriodeState (from.common.v2aLeft, to.common.v2aLeft);
            copyTriodeState (from.common.v2aLeft, to.common.v2aRight);
            // The copies carry the triode states alone. Settling each core as well covers what
            // they leave out, such as its resting plate voltage and curve memories, and starts
            // from states that are already at rest.
            to.settle();
        }
    }

    // Both core types must be listed here, because the template's members are defined in this
    // source file.
    template class HighGainChannel<DualRectifierCh2Core>;
    template class HighGainChannel<DualRectifierCh3Core>;

    // Differs from channel 3 in its voicing tables and core type; all behaviour comes from the
    // template.
    DualRectifierCh2::DualRectifierCh2 (float rate, int initialMode, SnapshotSource snapshots)
        : HighGainChannel (rate, initialMode, ch2Voicing, snapshots)
    {
    }

    DualRectifierCh3::DualRectifierCh3 (float rate, int initialMode, SnapshotSource snapshots)
        : HighGainChannel (rate, initialMode, ch3Voicing, snapshots)
    {
    }
} // namespace MesaDouble3CH
