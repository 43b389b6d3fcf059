/*
 * Runs a multi-band equaliser whose settings are edited on one side and heard on the other. The
 * setters keep values in atomics and queue a Request; updateControlSide drains that queue under
 * controlLock, edits ControlState, builds filters and crossfades, and publishes the result as a
 * new Program. At the start of a block process adopts the current Program, applies the re-designs
 * it has not applied yet, and then plays the working set, the solo filter or a running transition.
 * Serial numbers tie the two sides together: the audio side reports the last re-design applied and
 * the last transition ended, and the control side drops those. Each filter exists twice, so the
 * editor's queries read a twin instead of the filter being played.
 */
#include "fx/KSEQV1.h"

#include "fx/BiquadFilter.h"
#include "fx/MITFilter.h"

#include <algorithm>
#include <cmath>

//==============================================================================
// Log lines, spelled on the message thread from the codes the EQ posts.
namespace KSEQV1Detail
{
    // Indexed by control number, so the entries must stand in the order of the control constants.
    // setBandParameter lets through just the numbers from typeControl to frequencyExControl, which
    // keeps the index inside the table.
    const char* const bandNames[] = { "set filter type:",      "set filter Q:",        "set filter gain:",
                                      "set filter order:",     "set filter frequency:", "set filter activated:",
                                      "set filter enabled:",   "set filter frequencyEx:" };

    // Reads band from i0, control number from i1, value from d0 and the initialized flag from b0.
    // A filter type is cast to int so that it prints as a whole number; the other values print as
    // doubles.
    juce::String bandLine (const KSLogLine& l)
    {
        juce::String text (bandNames[l.i1]);
        text << (l.i1 == KSEQV1::typeControl ? juce::String ((int) l.d0) : juce::String (l.d0));
        text << " for instance:" << juce::String (l.i0);
        if (l.i1 == KSEQV1::frequencyExControl)
            text << (l.b0 ? "initialized" : " not initialized");
        else
            text << (l.b0 ? " initialized" : " not initialized");
        return text;
    }

    // These values index the prefixes in stateLine, so both lists must keep the same order.
    enum StateLine
    {
        initLine,
        updateFilterLine,
        updateSoloLine,
        fadeOutLine
    };

    juce::String stateLine (const KSLogLine& l)
    {
        static const char* const prefixes[] = { "init, fst:", "updateFilter, fst:", "updateSolo, fst:", "fadeout, fst:" };
        return juce::String (prefixes[l.i1]) + juce::String (l.i0);
    }

    // i0 is the band, i1 the transition state and i2 picks the ending. Soloing band 3 from the
    // working set posts 3, 2, 0 and gives "set solo index:3fst:2, switching from working filters
    // to solo filter".
    juce::String soloLine (const KSLogLine& l)
    {
        static const char* const suffixes[] = { ", switching from working filters to solo filter",
                                                ", switching from solo filter to solo filter",
                                                ", switching from solo filter to working filters" };
        return "set solo index:" + juce::String (l.i0) + "fst:" + juce::String (l.i1) + suffixes[l.i2];
    }

    // i0 is the state of the fade, 5 from the working set or 3 from the solo filter, and b0 tells
    // which of the two it was.
    juce::String switchOffLine (const KSLogLine& l)
    {
        return "fadeout, fst:" + juce::String (l.i0) + (l.b0 ? ", from solo filter to none" : ", from working filters to none");
    }

    juce::String finishedLine (const KSLogLine& l)
    {
        return "switching finished, fst:" + juce::String (l.i0) + (l.b0 ? " in Stereo mode" : " in Mono mode");
    }

    juce::String rateLine (const KSLogLine& l) { return "set EQ sample rate:" + juce::String (l.d0); }

    // Packs plain numbers and a formatter, leaving the text for later. endTransition logs from the
    // audio thread, where building a juce::String could allocate.
    KSLogLine lineOf (KSLogLine::Formatter f, int i0, int i1 = 0, int i2 = 0, double d0 = 0.0, bool b0 = false)
    {
        KSLogLine l;
        l.format = f;
        l.i0 = i0;
        l.i1 = i1;
        l.i2 = i2;
        l.d0 = d0;
        l.b0 = b0;
        return l;
    }

    constexpr float twoPiF = 6.2831855f;
    constexpr float lowestHz = 20.0f, highestHz = 20000.0f;
    // The spacing lies a little above the ratio it is tested against, so a corrected edge passes
    // the test despite float rounding: 1000 Hz gives an upper edge of 1200.1 Hz, and 1.2001 is not
    // below 1.2.
    constexpr float bandPassRatio = 1.2f, bandPassSpacing = 1.2001f;
    constexpr int soloOrder = 4, soloRedesignOrder = 6;

    // The edges a band-pass plays. The setters keep the upper edge 1.2001
    // times the lower one only while the band is a band-pass; edges stored
    // under another kind, or an upper edge held at 20 kHz, arrive closer or
    // crossed. Whatever the order, the upper edge is raised, and at 20 kHz
    // the lower one lowered, to that spacing.
    std::pair<float, float> bandPassEdges (float frequency, float frequencyEx) noexcept
    {
        float lo = frequency, hi = frequencyEx;
        // Written as a negated comparison so that a NaN ratio is corrected too. Edges 1000 and
        // 1100 have a ratio of 1.1, so the upper one becomes 1200.1.
        if (! (hi / lo >= bandPassRatio))
            hi = lo * bandPassSpacing;
        if (hi > highestHz)
        {
            // Edges 18000 and 18500 first become 18000 and 21601.8; the upper one is then held at
            // 20000 and the lower one drops to about 16665. A lower edge already below that, such
            // as 1000, stays where it is.
            hi = highestHz;
            lo = std::min (lo, highestHz / bandPassSpacing);
        }
        return { lo, hi };
    }

    // Runs the same setup on two separate objects of class F. They start with equal designs but
    // share no state, and because both have the same class, a class test on the twin also holds
    // for the live filter.
    template <typename F, typename Setup>
    std::pair<std::shared_ptr<RBJFilter>, std::shared_ptr<RBJFilter>> makePair (Setup&& setup)
    {
        auto live = std::make_shared<F>();
        auto twin = std::make_shared<F>();
        setup (*live);
        setup (*twin);
        return { std::move (live), std::move (twin) };
    }
}

//==============================================================================
// A re-design of a filter the audio thread may be running: applied there, at
// the start of a block, in the order the control side made them.
struct KSEQV1::DesignOp
{
    enum Kind
    {
        biquad,
        cutFrequency,
        cutQ,
        cutDesign,
        bandEdges,
        bandSetup,
        reset
    };

    // Given by queueOp from a rising counter that starts at 1. The audio side applies an op once
    // by comparing this number with the last one it applied.
    unsigned serial = 0;
    // Owns a share of the filter, so the target outlives any wait in the list or in a published
    // program. The control side also compares this pointer to see whether the filter is still in
    // use.
    std::shared_ptr<RBJFilter> target;
    Kind kind = reset;
    int type = 0, order = 0;
    // The meaning of a, b and c depends on kind: frequency, Q and gain for biquad; frequency and Q
    // for cutDesign; lower and upper edge for bandEdges and bandSetup; a alone for cutFrequency
    // and cutQ.
    float rate = 0.0f, a = 0.0f, b = 0.0f, c = 0.0f;

    // The casts are unchecked, so whoever queues an op must first test the class of the pair's
    // twin with dynamic_cast, as the functions that build these ops do. A reset works on any class
    // and needs no test.
    void applyTo (RBJFilter& f) const noexcept
    {
        switch (kind)
        {
            case biquad: static_cast<BiquadFilter&> (f).design (type, rate, a, b, c); break;
            case cutFrequency: static_cast<LHPassFilter&> (f).setFrequency (a); break;
            case cutQ: static_cast<LHPassFilter&> (f).setQ (a); break;
            case cutDesign: static_cast<LHPassFilter&> (f).design (rate, a, order, b); break;
            case bandEdges: static_cast<BandPassFilter&> (f).setEdges (a, b); break;
            case bandSetup: static_cast<BandPassFilter&> (f).setup (rate, order, a, b); break;
            case reset: f.reset(); break;
        }
    }
};

// A filter the audio thread runs, and its twin that only the control side
// touches: the twin takes every re-design at once and answers the editor's
// magnitude queries and the edge checks.
struct KSEQV1::FilterPair
{
    std::shared_ptr<RBJFilter> live, twin;
};

// Everything the audio thread runs, as the control side last left it.
struct KSEQV1::Program
{
    FilterList workingFilters;
    // Runs parallel to workingFilters: entry i is the band whose filter is entry i there. process
    // relies on this to skip the band being swapped in state 1.
    std::vector<int> workingBands;
    FilterList previousFilters;
    std::shared_ptr<RBJFilter> soloFilter;
    int soloBand = -1;

    // Changes with each startTransition. The audio side starts a transition when this differs from
    // the serial it last took, so publishing the same one again does not restart a fade halfway
    // through.
    unsigned transitionSerial = 0;
    // 0 plays the working set or the solo filter with no fade. 1 swaps one band's filter, 2 goes
    // from the working set to solo, 3 from solo to the working set or to none, 4 from solo to
    // solo, 5 from a working set to another or to none, 6 fades one band out and 7 fades filtering
    // in.
    int state = 0;
    std::shared_ptr<FilterTransition> transition;
    int transitionBand = -1;

    bool switchedOn = false;
    unsigned switchSerial = 0;

    // Waiting re-designs travel in each program until the audio side reports them applied, so a
    // program replaced before its adoption loses none of them. The serials keep an op seen twice
    // from being applied twice.
    std::vector<DesignOp> ops;
};

// One wish on its way from a setter to the control side. Which fields count depends on kind: band
// requests use bandIndex, controlIndex, value and initialized, solo uses bandIndex, and switching
// uses serial.
struct KSEQV1::Request
{
    enum Kind
    {
        band,
        init,
        firstInit,
        switching,
        solo
    };

    int kind = band;
    int bandIndex = 0;
    int controlIndex = 0;
    float value = 0.0f;
    // The state of the EQ's initialized flag when the request was made. With false the control
    // side keeps the value but touches no filter.
    bool initialized = true;
    unsigned serial = 0;
};

// The control side's own picture of the EQ, worked on under controlLock. It follows the requests
// handled so far, so it can lag behind the atomics in stored until the queue is drained.
struct KSEQV1::ControlState
{
    float sampleRate = 44100.0f;
    std::array<BandSettings, numBands> bands;
    std::array<FilterPair, numBands> bandFilters;
    FilterList workingFilters;
    std::vector<int> workingBands;
    FilterList previousFilters;
    int soloBand = -1;
    FilterPair soloFilter;

    unsigned transitionSerial = 0;
    int state = 0;
    std::shared_ptr<FilterTransition> transition;
    int transitionBand = -1;

    bool switchedOn = false;
    unsigned switchSerial = 0;

    std::vector<DesignOp> ops;
    unsigned nextOp = 1;
    // Set by whatever alters something the audio side must see; updateControlSide then publishes
    // one program for all the changes, and publish clears it.
    bool changed = false;
    // Notes that the filter set changed while filtering was fading in. handle acts on it once
    // after the request, however many steps of that request set it.
    bool refadeIn = false;
};

//==============================================================================
KSEQV1::KSEQV1()
    : requests (std::make_unique<KSBoundedQueue<Request, requestCapacity>>()), control (std::make_unique<ControlState>())
{
    // Seeds the atomics and the control side's copy with the same values, so both sides agree
    // before the first request. Band 0 alone is switched on here, at 1000 Hz.
    for (int b = 0; b < numBands; ++b)
    {
        BandSettings s;
        if (b == 0)
        {
            s.frequency = 1000.0f;
            s.activated = s.enabled = true;
        }
        auto& st = stored[(size_t) b];
        st.filterType = s.filterType;
        st.frequency = s.frequency;
        st.q = s.q;
        st.gainDb = s.gainDb;
        st.order = s.order;
        st.activated = s.activated;
        st.enabled = s.enabled;
        st.frequencyEx = s.frequencyEx;
        control->bands[(size_t) b] = s;
    }
    control->ops.reserve (64);

    // The first rate posts a firstInit request and drains it at once, which builds the filters.
    // initialized is raised after that, so edits from then on reach filters that exist.
    setSampleRate (44100.0f);
    initialized = true;
}

KSEQV1::~KSEQV1() = default;

//==============================================================================
void KSEQV1::setSampleRate (float rate)
{
    using namespace KSEQV1Detail;
    // The negated test also turns away NaN. A repeated rate returns here, so calling this again
    // with the same value rebuilds nothing and cuts no running fade short.
    if (! (rate > 0.0f) || rate == sampleRate.load())
        return;
    // Must be read before the new rate is stored, since a rate of zero is the mark that no filters
    // have been built.
    const bool firstBuild = sampleRate.load() == 0.0f;
    sampleRate = rate;
    log (lineOf (rateLine, 0, 0, 0, rate));

    KSEQHistory::setSampleRate (rate);
    crossFade.prepareSampleRate (rate);
    {
        // The new rate must be in place before the init request is handled, because
        // createBandFilter reads it from the control state.
        const juce::ScopedLock hold (controlLock);
        control->sampleRate = rate;
    }
    Request r;
    r.kind = firstBuild ? Request::firstInit : Request::init;
    post (r);
    updateControlSide();
    sendChangeMessage();
}

// Only posts the wish; the filters are rebuilt when updateControlSide next drains the queue.
void KSEQV1::initFilters()
{
    Request r;
    r.kind = Request::init;
    post (r);
}

void KSEQV1::post (const Request& request) noexcept
{
    // A full queue loses no setting: the control side then rebuilds from
    // everything stored.
    if (! requests->push (request))
        resyncNeeded = true;
}

// An index out of range gives default settings. The fields are loaded one by one, so a setter
// running alongside may show up in some of them and not yet in others.
KSEQV1::BandSettings KSEQV1::getBandSettings (int band) const noexcept
{
    BandSettings s;
    if (band < 0 || band >= numBands)
        return s;
    const auto& st = stored[(size_t) band];
    s.filterType = st.filterType;
    s.frequency = st.frequency;
    s.q = st.q;
    s.gainDb = st.gainDb;
    s.order = st.order;
    s.activated = st.activated;
    s.enabled = st.enabled;
    s.frequencyEx = st.frequencyEx;
    return s;
}

// Takes every control as a float, drops changes too small to matter, corrects the value, stores it
// and then posts the corrected value. Infinite or NaN input and indexes out of range leave
// everything as it was.
void KSEQV1::setBandParameter (int band, int controlNumber, float value)
{
    using namespace KSEQV1Detail;
    if (band < 0 || band >= numBands || controlNumber < typeControl || controlNumber > frequencyExControl || ! std::isfinite (value))
        return;

    auto& s = stored[(size_t) band];
    // Read once, so that the log line and the request carry the same answer.
    const bool init = initialized.load();
    float kept = value;   // what the request carries
    double logged = value; // what the line prints

    switch (controlNumber)
    {
        case typeControl:
        {
            // The cast cuts off the fraction, so 2.9 counts as kind 2. An unknown or unchanged
            // kind ends here, before anything is logged or posted.
            const int type = (int) value;
            if (type < lowCut || type > bandPass || type == s.filterType.load())
                return;
            s.filterType = type;
            kept = (float) type;
            logged = type;
            break;
        }
        case qControl:
            // A step of 0.01 or less is ignored. The comparison is with the stored value, so a
            // slow drag still gets through once it has moved far enough.
            if (! (std::abs (s.q.load() - value) > 0.01f))
                return;
            s.q = value;
            break;
        case gainControl:
            if (! (std::abs (s.gainDb.load() - value) > 0.01f))
                return;
            s.gainDb = value;
            break;
        case orderControl:
            if ((int) value == s.order.load())
                return;
            s.order = (int) value;
            kept = (float) (int) value;
            break;
        case frequencyControl:
        {
            if (! (std::abs (s.frequency.load() - value) > 0.1f))
                return;
            float f = value;
            // In a band-pass the moving lower edge gives way and the upper one stays: with the
            // upper edge at 1000 Hz, a request for 900 gives a ratio of 1.11 and is stored as
            // about 833.3.
            const float upper = s.frequencyEx.load();
            if (s.filterType.load() == bandPass && upper / f < bandPassRatio)
                f = upper / bandPassSpacing;
            // The clamp comes last and can leave the two edges closer than the spacing;
            // bandPassEdges restores it when the filter is designed.
            f = juce::jlimit (lowestHz, highestHz, f);
            s.frequency = f;
            kept = f;
            logged = f;
            break;
        }
        case activatedControl:
        case enabledControl:
        {
            auto& bit = controlNumber == activatedControl ? s.activated : s.enabled;
            // Flags arrive as floats, and anything above 0.5 counts as on.
            if (bit.load() == (value > 0.5f))
                return;
            bit = value > 0.5f;
            break;
        }
        case frequencyExControl:
        {
            if (! (std::abs (s.frequencyEx.load() - value) > 0.01f))
                return;
            float x = value;
            // Here the spacing is applied whatever the band's kind: with the lower edge at 1000
            // Hz, a request for 1100 is stored as 1200.1.
            const float lower = s.frequency.load();
            if (x / lower < bandPassRatio)
                x = lower * bandPassSpacing;
            // The ceiling wins over the spacing. With the lower edge at 19000 Hz the raised value
            // of about 22802 is stored as 20000, and bandPassEdges later lowers the other edge for
            // the design.
            x = std::min (x, highestHz);
            s.frequencyEx = x;
            kept = x;
            logged = x;
            break;
        }
        default: return;
    }

    log (lineOf (bandLine, band, controlNumber, 0, logged, init));

    Request r;
    r.kind = Request::band;
    r.bandIndex = band;
    r.controlIndex = controlNumber;
    // The value after rounding and clamping, so that the control side designs with what was stored
    // and not with what the caller asked for.
    r.value = kept;
    r.initialized = init;
    post (r);
}

// NaN is ignored. At -100 dB or less the factor is exactly 0, which process takes as the sign to
// clear the block; -6 dB gives about 0.501.
void KSEQV1::setOutputGainDb (float dB)
{
    if (std::isnan (dB))
        return;
    outputGainDb = dB;
    outputFactor = dB > -100.0f ? std::pow (10.0f, dB * 0.05f) : 0.0f;
}

void KSEQV1::setEnabled (bool on)
{
    // The exchange lets just a real change through, so repeating the same state posts nothing.
    if (isOn.exchange (on) == on)
        return;
    if (on)
        switchOn();
    else
        switchOff();
}

void KSEQV1::switchOn()
{
    if (switchRequested.exchange (true))
        return;
    Request r;
    r.kind = Request::switching;
    // Each switch takes a new serial. process compares the newest one with the one in its program
    // to learn whether a switch is still on its way.
    r.serial = ++requestedSwitchSerial;
    post (r);
}

void KSEQV1::switchOff()
{
    if (! switchRequested.exchange (false))
        return;
    Request r;
    r.kind = Request::switching;
    // The serial moves before the flag, so the audio side never sees the
    // flag without knowing a switch is on its way.
    r.serial = ++requestedSwitchSerial;
    fadingOff = true;
    post (r);
}

// Any negative band means no solo. A band past the end is ignored, so the current solo stays.
void KSEQV1::setSoloBand (int band)
{
    if (band >= numBands)
        return;
    Request r;
    r.kind = Request::solo;
    r.bandIndex = std::max (-1, band);
    post (r);
}

//==============================================================================
// Control side.
bool KSEQV1::updateControlSide()
{
    // One pass of the control side, returning whether it did anything. Finished work is cleared
    // first, then all requests are handled, and one program is published at the end, so a burst of
    // edits reaches the audio side together.
    const juce::ScopedLock hold (controlLock);
    auto& c = *control;
    bool did = programs.collect() > 0;

    // The audio side finished the transition: stop handing it over, so the
    // program that holds it comes back and frees it.
    if (c.transition != nullptr && endedTransition.load() == c.transitionSerial)
    {
        // The serial test above protects a newer fade: if transition 8 has ended while 9 is
        // already set up here, 9 stays.
        c.transition.reset();
        c.state = 0;
        c.changed = true;
    }

    // Re-designs the audio side has applied, or whose filter is gone, are done with.
    const unsigned applied = lastAppliedOp.load();
    // Tells whether a filter is still a band's live filter or the solo one. A replaced filter
    // needs no more re-designs, since its successor was built from the current settings.
    auto isCurrent = [&c] (const std::shared_ptr<RBJFilter>& f) {
        if (f == c.soloFilter.live)
            return true;
        for (const auto& p : c.bandFilters)
            if (f == p.live)
                return true;
        return false;
    };
    // With 12 reported as applied, waiting ops 11 and 12 go and 13 stays, provided its filter is
    // still in use.
    c.ops.erase (std::remove_if (c.ops.begin(), c.ops.end(),
                                 [&] (const DesignOp& op) { return op.serial <= applied || ! isCurrent (op.target); }),
                 c.ops.end());

    Request r;
    while (requests->pop (r))
    {
        handle (r);
        did = true;
    }
    // Comes after the queue is empty, so the stored values read here have the last word over the
    // requests just handled.
    if (resyncNeeded.exchange (false))
    {
        resync();
        did = true;
    }
    if (c.changed)
    {
        publish();
        did = true;
    }
    return did;
}

// Carries out one request. The fade-in is restarted after the switch statement, when the new
// filter set is complete.
void KSEQV1::handle (const Request& r)
{
    auto& c = *control;
    switch (r.kind)
    {
        case Request::band: handleBandRequest (r); break;
        case Request::init: runInitFilters (false); break;
        case Request::firstInit: runInitFilters (true); break;
        case Request::switching:
        {
            // Follows the latest wish, whatever order racing callers posted in.
            c.switchSerial = std::max (c.switchSerial, r.serial);
            // Reads the current flag instead of trusting the request, so an on and an off posted
            // in quick succession may both find nothing left to do.
            const bool wanted = switchRequested.load();
            if (wanted != c.switchedOn)
            {
                if (wanted)
                    runSwitchOn();
                else
                    runSwitchOff();
            }
            // Published even when the state already matched: the audio side must receive the new
            // switchSerial, or process would keep fadingOff raised.
            c.changed = true;
            break;
        }
        case Request::solo: runSetSoloBand (r.bandIndex); break;
        default: break;
    }
    if (c.refadeIn)
    {
        // Whether a fade-in is still set up is asked again here, because the request itself may
        // have put another transition in its place.
        c.refadeIn = false;
        if (fadingIn() && ! quiet())
            restartFadeIn();
    }
}

// Works in two steps: the value goes into the control copy, then the filters that depend on it are
// updated. An unchanged kind, order or flag returns early and starts no crossfade.
void KSEQV1::handleBandRequest (const Request& r)
{
    auto& c = *control;
    const int band = r.bandIndex;
    auto& s = c.bands[(size_t) band];
    switch (r.controlIndex)
    {
        case typeControl:
        case orderControl:
        {
            auto& n = r.controlIndex == typeControl ? s.filterType : s.order;
            if (n == (int) r.value)
                return;
            n = (int) r.value;
            break;
        }
        case qControl: s.q = r.value; break;
        case gainControl: s.gainDb = r.value; break;
        case frequencyControl: s.frequency = r.value; break;
        // The new value travels with the request, so two callers racing on
        // one switch or kind neither leave the two sides apart nor act twice.
        case activatedControl:
        case enabledControl:
        {
            auto& bit = r.controlIndex == activatedControl ? s.activated : s.enabled;
            if (bit == (r.value > 0.5f))
                return;
            bit = r.value > 0.5f;
            break;
        }
        case frequencyExControl: s.frequencyEx = r.value; break;
        default: return;
    }
    if (! r.initialized)
        return;

    const int type = s.filterType;
    switch (r.controlIndex)
    {
        case typeControl:
            // The order matters. updateFilter replaces the band's live filter, so the working set
            // must be rebuilt afterwards or it would still hold the old one.
            updateFilter (band);
            updateSolo (band);
            rebuildWorkingFilters();
            break;
        case qControl: updateBandQ (band); break;
        // Just the shelves and the peak use gain. For the other kinds the value stays in the
        // control copy and takes effect if the kind changes.
        case gainControl:
            if (type == lowShelf || type == peak || type == highShelf)
                redesignBiquad (band);
            break;
        case orderControl:
            if (type == lowCut || type == highCut || type == bandPass)
            {
                updateFilter (band);
                rebuildWorkingFilters();
            }
            break;
        case frequencyControl: updateBandFrequency (band); break;
        case activatedControl: onActivatedChanged (band); break;
        case enabledControl: onEnabledChanged (band); break;
        case frequencyExControl:
            if (type == bandPass)
                moveUpperEdge (band);
            break;
        default: break;
    }
    c.changed = true;
}

// Replaces the whole control copy with the stored settings, catches up with the on/off wish and
// rebuilds every band. The rebuild also ends any solo.
void KSEQV1::resync()
{
    auto& c = *control;
    for (int b = 0; b < numBands; ++b)
        c.bands[(size_t) b] = getBandSettings (b);
    // Read before the flag. Callers change the flag first and the serial after it, so the flag
    // read next is at least as new as this serial.
    c.switchSerial = requestedSwitchSerial.load();
    const bool wanted = switchRequested.load();
    if (wanted != c.switchedOn)
    {
        if (wanted)
            runSwitchOn();
        else
            runSwitchOff();
    }
    runInitFilters (false);
}

// While the EQ is switched off (or fading out) edits rebuild without
// transitions: a new transition would replace the switch-off fade, and the
// off EQ would keep sounding.
bool KSEQV1::quiet() const noexcept { return ! control->switchedOn; }

// While filtering fades in, a change of the filter set rebuilds without a
// transition of its own and the fade-in starts again over the new set; a
// transition replacing the fade-in would jump from dry to fully filtered.
// Loading a preset or a state that switches the EQ on does exactly this.
bool KSEQV1::fadingIn() const noexcept { return control->transition != nullptr && control->state == 7; }

// Asked by edits before they start a crossfade; true means change the filters without one. Asking
// has an effect: during a fade-in it also requests the restart, so call it just where the set
// really changes.
bool KSEQV1::holdTransitions() noexcept
{
    if (fadingIn())
        control->refadeIn = true;
    return quiet() || fadingIn();
}

// Picks its source as runSwitchOn does, solo filter first and otherwise the working set, but
// queues no resets, so the filters keep running from where they are.
void KSEQV1::restartFadeIn()
{
    auto& c = *control;
    if (c.soloBand >= 0 && c.soloFilter.live != nullptr)
        startTransition (7, std::make_shared<FilterFadeIn> (&crossFade, c.soloFilter.live));
    else
        startTransition (7, std::make_shared<FilterFadeIn> (&crossFade, c.workingFilters));
}

// Builds from the control copy and not from the stored atomics, so the filter matches the requests
// handled so far.
KSEQV1::FilterPair KSEQV1::createBandFilter (int band) const
{
    using namespace KSEQV1Detail;
    const auto& c = *control;
    const auto& s = c.bands[(size_t) band];
    const float rate = c.sampleRate;
    std::pair<std::shared_ptr<RBJFilter>, std::shared_ptr<RBJFilter>> p;
    switch (s.filterType)
    {
        case lowCut:
            p = makePair<HighPassFilter> ([&] (HighPassFilter& f) { f.design (rate, s.frequency, s.order, s.q); });
            break;
        case highCut:
            p = makePair<LowPassFilter> ([&] (LowPassFilter& f) { f.design (rate, s.frequency, s.order, s.q); });
            break;
        case bandPass:
        {
            const auto edges = bandPassEdges (s.frequency, s.frequencyEx);
            p = makePair<BandPassFilter> (
                [&] (BandPassFilter& f) { f.setup (rate, s.order, edges.first, edges.second); });
            break;
        }
        default:
            // In direct form II, so the working set runs as one cascade (StereoCascade).
            p = makePair<BiquadFilterII> (
                [&] (BiquadFilter& f) { f.design (s.filterType, rate, s.frequency, s.q, s.gainDb); });
            break;
    }
    return { std::move (p.first), std::move (p.second) };
}

// Builds a filter that lets through the range the band works on. A low cut at 100 Hz is soloed
// through a low-pass at 100 Hz, so one hears what the cut takes away; a peak is soloed through a
// band-pass over its display range.
KSEQV1::FilterPair KSEQV1::createSoloFilter (int band) const
{
    using namespace KSEQV1Detail;
    const auto& c = *control;
    const auto& s = c.bands[(size_t) band];
    const float rate = c.sampleRate;
    float range[2];
    displayRange (s, range);
    std::pair<std::shared_ptr<RBJFilter>, std::shared_ptr<RBJFilter>> p;
    switch (s.filterType)
    {
        case lowCut:
        case lowShelf:
            p = makePair<LowPassFilter> ([&] (LowPassFilter& f) { f.design (rate, range[1], soloOrder, 1.0f); });
            break;
        case peak:
            p = makePair<BandPassFilter> ([&] (BandPassFilter& f) { f.setup (rate, soloOrder, range[0], range[1]); });
            break;
        case highShelf:
        case highCut:
            p = makePair<HighPassFilter> ([&] (HighPassFilter& f) { f.design (rate, range[0], soloOrder, 1.0f); });
            break;
        default:
            // A band-pass is soloed with its own order, where the other kinds use the fixed solo
            // order.
            p = makePair<BandPassFilter> ([&] (BandPassFilter& f) { f.setup (rate, s.order, range[0], range[1]); });
            break;
    }
    return { std::move (p.first), std::move (p.second) };
}

// Collects the live filters of the bands that are both enabled and activated, in band order. The
// two lists are filled together so that their indexes stay in step.
void KSEQV1::rebuildWorkingFilters()
{
    auto& c = *control;
    // Kept for the comparison below: if the set comes out the same, the fade-in need not start
    // again.
    const auto before = c.workingFilters;
    c.workingFilters.clear();
    c.workingBands.clear();
    for (int b = 0; b < numBands; ++b)
    {
        const auto& s = c.bands[(size_t) b];
        if (s.enabled && s.activated)
        {
            c.workingFilters.push_back (c.bandFilters[(size_t) b].live);
            c.workingBands.push_back (b);
        }
    }
    // A fade-in of the working set starts again over the new set.
    if (fadingIn() && c.soloBand < 0 && c.workingFilters != before)
        c.refadeIn = true;
    c.changed = true;
}

// Puts a transition in place of whatever was there and raises the serial, which makes the audio
// side start it on adoption. A null transition with state 0 simply ends the current one.
void KSEQV1::startTransition (int state, std::shared_ptr<FilterTransition> transition, int band)
{
    auto& c = *control;
    // Its lists run as the working set does, through the audio side's kernel.
    if (transition != nullptr)
        transition->useCascade (&cascade);
    ++c.transitionSerial;
    c.state = state;
    c.transition = std::move (transition);
    c.transitionBand = band;
    c.changed = true;
    fst = state;
}

// Rebuilds every band's filter and crossfades from what was playing to the new set. If a solo was
// on, the solo filter is the outgoing side. Each path leaves the EQ without a solo.
void KSEQV1::runInitFilters (bool firstBuild)
{
    using namespace KSEQV1Detail;
    auto& c = *control;
    c.previousFilters.clear();
    for (int b = 0; b < numBands; ++b)
        c.bandFilters[(size_t) b] = createBandFilter (b);

    // The first build skips this test, and the request to hold back with it, and sets up its
    // transition even though the EQ is not switched on yet.
    if (! firstBuild && holdTransitions())
    {
        c.soloBand = -1;
        rebuildWorkingFilters();
    }
    else if (c.soloBand < 0)
    {
        // The outgoing filters are listed in the program as well, so they stay alive and reachable
        // through previousSlot while they fade.
        if (! c.workingFilters.empty())
            c.previousFilters = c.workingFilters;
        rebuildWorkingFilters();
        startTransition (5, std::make_shared<FilterSetSwitch> (&crossFade, makeSwitchableFilters (&previousSlot),
                                                               makeSwitchableFilters (&workingSlot)));
    }
    else
    {
        // The solo index is cleared before the rebuild, but soloFilter still holds the old filter,
        // which becomes the single outgoing entry.
        c.soloBand = -1;
        rebuildWorkingFilters();
        c.previousFilters.push_back (c.soloFilter.live);
        startTransition (3, std::make_shared<FilterSetSwitch> (&crossFade, makeSwitchableFilters (&previousSlot),
                                                               makeSwitchableFilters (&workingSlot)));
    }
    log (lineOf (stateLine, c.state, initLine));
}

// Rebuilds one band's filter, crossfading just when that band can be heard: no solo, band in the
// working set, nothing held back. Callers rebuild the working set afterwards, since it still lists
// the old filter here.
void KSEQV1::updateFilter (int band)
{
    using namespace KSEQV1Detail;
    auto& c = *control;
    auto fresh = createBandFilter (band);
    const bool working = std::find (c.workingBands.begin(), c.workingBands.end(), band) != c.workingBands.end();
    // holdTransitions stands last on purpose: if a solo hides the band or the band is not playing,
    // the test stops earlier and a running fade-in is not restarted.
    if (c.soloBand >= 0 || ! working || holdTransitions())
    {
        c.bandFilters[(size_t) band] = std::move (fresh);
        return;
    }
    // Taken before the pair is replaced, as the crossfade needs the old filter as its outgoing
    // side.
    auto old = c.bandFilters[(size_t) band].live;
    c.bandFilters[(size_t) band] = std::move (fresh);
    auto change = std::make_shared<FilterSetSwitch> (&crossFade, std::move (old), c.bandFilters[(size_t) band].live);
    change->band = band;
    startTransition (1, std::move (change), band);
    log (lineOf (stateLine, 1, updateFilterLine));
}

void KSEQV1::updateSolo (int band)
{
    using namespace KSEQV1Detail;
    auto& c = *control;
    if (band != c.soloBand)
        return;
    // Without an old filter there is nothing to fade from, and while transitions are held the new
    // filter simply takes its place.
    if (c.soloFilter.live == nullptr || holdTransitions())
    {
        c.soloFilter = createSoloFilter (band);
        c.changed = true;
        return;
    }
    auto old = c.soloFilter.live;
    c.soloFilter = createSoloFilter (band);
    startTransition (4, std::make_shared<FilterSetSwitch> (&crossFade, std::move (old), c.soloFilter.live));
    log (lineOf (stateLine, 4, updateSoloLine));
}

// Gives a change to both filters of a pair: to the twin at once, so the editor's curve follows
// immediately, and to the live one by way of the audio thread. An empty pair is ignored.
void KSEQV1::queueOp (const FilterPair& pair, DesignOp op)
{
    auto& c = *control;
    if (pair.live == nullptr)
        return;
    op.target = pair.live;
    op.serial = c.nextOp++;
    op.applyTo (*pair.twin);
    // A newer re-design of the same kind makes an unapplied older one moot.
    c.ops.erase (std::remove_if (c.ops.begin(), c.ops.end(),
                                 [&op] (const DesignOp& o) { return o.target == op.target && o.kind == op.kind; }),
                 c.ops.end());
    // Added at the end, so the list stays in rising serial order. With a frequency op 5 and a Q op
    // 6 waiting, a new frequency op 7 leaves 6 and 7; adoptProgram depends on that order.
    c.ops.push_back (std::move (op));
    c.changed = true;
}

void KSEQV1::queueReset (int band)
{
    DesignOp op;
    op.kind = DesignOp::reset;
    queueOp (control->bandFilters[(size_t) band], op);
}

void KSEQV1::redesignBiquad (int band)
{
    auto& c = *control;
    const auto& s = c.bands[(size_t) band];
    const auto& pair = c.bandFilters[(size_t) band];
    // A kind stored without a rebuild leaves another class in place; only a biquad takes this.
    if (dynamic_cast<BiquadFilter*> (pair.twin.get()) == nullptr)
        return;
    // Carries all the parameters and not just the one that moved, so dropping an older waiting op
    // of this kind loses nothing.
    DesignOp op;
    op.kind = DesignOp::biquad;
    op.type = s.filterType;
    op.rate = c.sampleRate;
    op.a = s.frequency;
    op.b = s.q;
    op.c = s.gainDb;
    queueOp (pair, op);
}

void KSEQV1::redesignSoloFilter (int band)
{
    auto& c = *control;
    // Does nothing unless this very band is soloed, so callers need not check.
    if (band != c.soloBand || c.soloFilter.twin == nullptr)
        return;
    const auto& s = c.bands[(size_t) band];
    float range[2];
    displayRange (s, range);
    // The twin's class is tested below before an op is queued, since the op is cast without a
    // check when it is applied to either filter.
    auto* twin = c.soloFilter.twin.get();

    DesignOp op;
    op.rate = c.sampleRate;
    op.order = KSEQV1Detail::soloRedesignOrder;
    switch (s.filterType)
    {
        case lowCut:
        case lowShelf:
            if (dynamic_cast<LowPassFilter*> (twin) == nullptr)
                return;
            op.kind = DesignOp::cutDesign;
            op.a = range[1];
            op.b = 1.0f;
            break;
        case highShelf:
        case highCut:
            if (dynamic_cast<HighPassFilter*> (twin) == nullptr)
                return;
            op.kind = DesignOp::cutDesign;
            op.a = range[0];
            op.b = 1.0f;
            break;
        default:
            if (dynamic_cast<BandPassFilter*> (twin) == nullptr)
                return;
            op.kind = DesignOp::bandSetup;
            op.a = range[0];
            op.b = range[1];
            break;
    }
    queueOp (c.soloFilter, op);
}

void KSEQV1::updateBandQ (int band)
{
    auto& c = *control;
    const auto& s = c.bands[(size_t) band];
    // Among the kinds here, a peak alone has a display range that depends on Q, so it alone needs
    // its solo filter adjusted.
    switch (s.filterType)
    {
        case lowShelf:
        case highShelf: redesignBiquad (band); break;
        case peak:
            redesignBiquad (band);
            redesignSoloFilter (band); // the -3 dB points follow Q
            break;
        case lowCut:
        case highCut:
            if (dynamic_cast<LHPassFilter*> (c.bandFilters[(size_t) band].twin.get()) != nullptr)
            {
                DesignOp op;
                op.kind = DesignOp::cutQ;
                op.a = s.q;
                queueOp (c.bandFilters[(size_t) band], op);
            }
            break;
        default: break; // a band-pass has no Q
    }
}

void KSEQV1::updateBandFrequency (int band)
{
    auto& c = *control;
    const auto& s = c.bands[(size_t) band];
    const auto& pair = c.bandFilters[(size_t) band];
    switch (s.filterType)
    {
        case lowShelf:
        case peak:
        case highShelf: redesignBiquad (band); break;
        case lowCut:
        case highCut:
            if (dynamic_cast<LHPassFilter*> (pair.twin.get()) != nullptr)
            {
                DesignOp op;
                op.kind = DesignOp::cutFrequency;
                op.a = s.frequency;
                queueOp (pair, op);
            }
            break;
        default:
            retuneBandPass (band);
            break;
    }
    // The display range of every kind depends on the frequency, so the solo filter follows in each
    // case.
    redesignSoloFilter (band);
}

// Either edge moved: the band-pass takes both from the stored settings, so
// the order in which the two edges arrived does not matter.
void KSEQV1::retuneBandPass (int band)
{
    auto& c = *control;
    const auto& s = c.bands[(size_t) band];
    const auto& pair = c.bandFilters[(size_t) band];
    auto* bp = dynamic_cast<BandPassFilter*> (pair.twin.get());
    if (bp == nullptr)
        return;
    const auto edges = KSEQV1Detail::bandPassEdges (s.frequency, s.frequencyEx);
    // Compares with the twin, which already has every queued change, so a live filter that has not
    // caught up yet does not cause a second op.
    if (std::abs (edges.first - bp->lowerEdge) > 0.001f || std::abs (bp->upperEdge - edges.second) > 1.1920929e-7f)
    {
        DesignOp op;
        op.kind = DesignOp::bandEdges;
        op.a = edges.first;
        op.b = edges.second;
        queueOp (pair, op);
    }
}

// Moves the edges of the band's own filter and, if the band is soloed, those of the solo filter.
// The solo part passes new edges alone and no full setup.
void KSEQV1::moveUpperEdge (int band)
{
    auto& c = *control;
    const auto& s = c.bands[(size_t) band];
    retuneBandPass (band);
    if (band == c.soloBand && dynamic_cast<BandPassFilter*> (c.soloFilter.twin.get()) != nullptr)
    {
        float range[2];
        displayRange (s, range);
        DesignOp op;
        op.kind = DesignOp::bandEdges;
        op.a = range[0];
        op.b = range[1];
        queueOp (c.soloFilter, op);
    }
}

// Acts just while the band is enabled, as otherwise it is not in the working set and its flag
// changes nothing audible. Joining happens at once; leaving goes through a fade, or through the
// end of the solo.
void KSEQV1::onActivatedChanged (int band)
{
    auto& c = *control;
    const auto& s = c.bands[(size_t) band];
    if (s.activated && s.enabled)
    {
        // A fresh filter starts from rest: the band joins at once.
        c.bandFilters[(size_t) band] = createBandFilter (band);
        updateSolo (band);
        rebuildWorkingFilters();
    }
    else if (! s.activated && s.enabled)
    {
        if (band == c.soloBand)
        {
            // The set must lose the band before the solo ends, so that the crossfade leads to a
            // working set without it.
            rebuildWorkingFilters();
            runSetSoloBand (-1);
        }
        else
        {
            fadeOutBand (band);
        }
    }
}

void KSEQV1::onEnabledChanged (int band)
{
    auto& c = *control;
    const auto& s = c.bands[(size_t) band];
    if (s.enabled)
    {
        // Enabling reuses the filter already in place, unlike activating, which builds a new one;
        // hence the reset ahead of the set that may bring the band back.
        queueReset (band);
        rebuildWorkingFilters();
        return;
    }
    if (band == c.soloBand)
    {
        rebuildWorkingFilters();
        runSetSoloBand (-1);
    }
    else if (std::find (c.workingBands.begin(), c.workingBands.end(), band) != c.workingBands.end())
    {
        fadeOutBand (band);
    }
}

// Takes a band out of the working set and lets it fade. While transitions are held, the rebuild
// alone removes it.
void KSEQV1::fadeOutBand (int band)
{
    using namespace KSEQV1Detail;
    auto& c = *control;
    if (c.workingFilters.empty())
    {
        if (! holdTransitions())
            startTransition (0, nullptr);
        return;
    }
    // Copy and index are taken before the rebuild, which drops the band from both lists. With
    // working bands 0, 2 and 5, band 2 gives index 1, its place in the copy and not its band
    // number.
    auto copy = c.workingFilters;
    const auto at = std::find (c.workingBands.begin(), c.workingBands.end(), band);
    const int index = at == c.workingBands.end() ? -1 : (int) (at - c.workingBands.begin());
    rebuildWorkingFilters();
    // A band that never ran has nothing to fade.
    if (index < 0 || holdTransitions())
        return;
    startTransition (6, std::make_shared<FilterBandFadeOut> (&crossFade, std::move (copy), index));
    log (lineOf (stateLine, 6, fadeOutLine));
}

// Moves between the working set and a solo filter, or between two solo filters, with the matching
// crossfade. Asking for the band already soloed does nothing.
void KSEQV1::runSetSoloBand (int band)
{
    using namespace KSEQV1Detail;
    auto& c = *control;
    if (band == c.soloBand)
        return;
    c.changed = true;

    if (holdTransitions())
    {
        // When a solo ends without a fade the old filter stays stored; a soloBand of -1 is enough
        // to keep process from playing it.
        if (band >= 0)
            c.soloFilter = createSoloFilter (band);
        c.soloBand = band;
        return;
    }

    if (band >= 0)
    {
        if (c.soloBand < 0)
        {
            // The transition receives the address of workingSlot and not a list. adoptProgram
            // points that slot at the adopted program's set.
            auto view = makeSwitchableFilters (&workingSlot);
            c.soloFilter = createSoloFilter (band);
            startTransition (2, std::make_shared<FilterSetSwitch> (&crossFade, std::move (view), c.soloFilter.live));
            log (lineOf (soloLine, band, 2, 0));
        }
        else
        {
            // Held here because the next line replaces the pair while the crossfade still needs
            // the old filter.
            auto old = c.soloFilter.live;
            c.soloFilter = createSoloFilter (band);
            startTransition (4, std::make_shared<FilterSetSwitch> (&crossFade, std::move (old), c.soloFilter.live));
            log (lineOf (soloLine, band, 4, 1));
        }
        c.soloBand = band;
        return;
    }

    c.soloBand = -1;
    if (c.soloFilter.live != nullptr)
    {
        auto view = makeSwitchableFilters (&workingSlot);
        startTransition (3, std::make_shared<FilterSetSwitch> (&crossFade, c.soloFilter.live, std::move (view)));
        log (lineOf (soloLine, band, 3, 2));
    }
}

void KSEQV1::runSwitchOn()
{
    auto& c = *control;
    // While the EQ is off, process stops running the filters once the fade is over, so their state
    // is left over from earlier sound. The resets are queued in the same program that starts the
    // fade-in.
    for (int band : c.workingBands)
        queueReset (band);
    if (c.soloBand >= 0 && c.soloFilter.live != nullptr)
    {
        DesignOp op;
        op.kind = DesignOp::reset;
        queueOp (c.soloFilter, op);
        startTransition (7, std::make_shared<FilterFadeIn> (&crossFade, c.soloFilter.live));
    }
    else
    {
        startTransition (7, std::make_shared<FilterFadeIn> (&crossFade, c.workingFilters));
    }
    c.switchedOn = true;
}

// Crossfades from what is playing, the solo filter or the working set, to noFilters. States 3 and
// 5 are shared with the other set changes, so the audio side needs no separate case.
void KSEQV1::runSwitchOff()
{
    using namespace KSEQV1Detail;
    auto& c = *control;
    const bool soloed = c.soloBand >= 0 && c.soloFilter.live != nullptr;
    if (! soloed)
    {
        startTransition (5, std::make_shared<FilterSetSwitch> (&crossFade, makeSwitchableFilters (&workingSlot),
                                                               makeSwitchableFilters (noFilters)));
        log (lineOf (switchOffLine, 5, 0, 0, 0.0, false));
    }
    else
    {
        startTransition (3, std::make_shared<FilterSetSwitch> (&crossFade, c.soloFilter.live, makeSwitchableFilters (noFilters)));
        log (lineOf (switchOffLine, 3, 0, 0, 0.0, true));
    }
    // From here on quiet() is true and edits start no transitions. process still runs until the
    // fade ends, because its state is not 0.
    c.switchedOn = false;
}

// Fills a new Program each time, since the audio side may still be reading an earlier one. The
// copied shared pointers keep each filter alive for as long as a program lists it.
void KSEQV1::publish()
{
    auto& c = *control;
    auto p = std::make_unique<Program>();
    p->workingFilters = c.workingFilters;
    p->workingBands = c.workingBands;
    p->previousFilters = c.previousFilters;
    p->soloFilter = c.soloFilter.live;
    p->soloBand = c.soloBand;
    p->transitionSerial = c.transitionSerial;
    p->state = c.state;
    p->transition = c.transition;
    p->transitionBand = c.transitionBand;
    p->switchedOn = c.switchedOn;
    p->switchSerial = c.switchSerial;
    p->ops = c.ops;
    programs.publish (std::move (p));
    c.changed = false;
}

//==============================================================================
// Audio side.
void KSEQV1::adoptProgram() noexcept
{
    // Runs at the start of each block. If there is no program, or the same one as before,
    // everything stays as it is.
    const Program* p = programs.adopt();
    if (p == nullptr || p == adopted)
        return;
    adopted = p;
    // The slots point into the adopted program, so they must be moved together with it;
    // transitions built on them then find the new lists.
    workingSlot = &p->workingFilters;
    previousSlot = &p->previousFilters;

    for (const auto& op : p->ops)
    {
        // With appliedOp at 12, a list of 11 and 13 applies just 13. This needs the rising order
        // that queueOp keeps.
        if (op.serial > appliedOp)
        {
            op.applyTo (*op.target);
            appliedOp = op.serial;
        }
    }
    lastAppliedOp = appliedOp;

    if (p->transitionSerial != runningSerial)
    {
        runningSerial = p->transitionSerial;
        // A plain pointer, kept valid by the adopted program. The control side drops a finished
        // transition after endedTransition names its serial, and by then running is already null.
        running = p->transition.get();
        runningState = running != nullptr ? p->state : 0;
        runningBand = p->transitionBand;
        if (running != nullptr)
            running->start();
        fst = runningState;
    }
    audioSwitchedOn = p->switchedOn;
    audioSwitchSerial = p->switchSerial;
}

void KSEQV1::processMono (const juce::dsp::AudioBlock<float>& block) noexcept { process (block, false); }

void KSEQV1::processStereo (const juce::dsp::AudioBlock<float>& block) noexcept { process (block, true); }

void KSEQV1::process (const juce::dsp::AudioBlock<float>& block, bool stereo) noexcept
{
    // Done even for an empty block, so a switch can be noticed and fadingOff lowered without any
    // samples.
    adoptProgram();
    const int n = (int) block.getNumSamples();
    const int numChannels = (int) block.getNumChannels();
    if (n > 0 && numChannels > 0)
    {
        // A stereo call with a single channel runs as mono, which keeps the missing second pointer
        // from being used.
        stereo = stereo && numChannels > 1;
        float* channels[2] = { block.getChannelPointer (0), stereo ? block.getChannelPointer (1) : nullptr };

        // A switched-off EQ with nothing left to fade passes the block.
        if (audioSwitchedOn || runningState != 0)
        {
            auto runFilter = [&] (RBJFilter& f) {
                if (stereo)
                    f.process (n, channels);
                else
                    f.processMono (n, channels[0]);
            };
            auto runTransition = [&] {
                if (running == nullptr)
                    return;
                if (stereo)
                    running->processStereo (n, KSChannelBlock { channels, 2, 0, n });
                else
                    running->processMono (n, channels[0]);
            };

            // The working set in one pass over both channels where its filters allow.
            auto runWorking = [&] (auto&& take) {
                const auto& filters = *workingSlot;
                if (stereo)
                    cascade.runInSeries (filters, n, channels, take);
                else
                    for (size_t i = 0; i < filters.size(); ++i)
                        if (take (i))
                            runFilter (*filters[i]);
            };

            // State 0 plays plainly, state 1 plays the working set around one fading band, and in
            // the others the transition produces the whole signal itself.
            switch (runningState)
            {
                case 0:
                    if (adopted != nullptr && adopted->soloBand >= 0 && adopted->soloFilter != nullptr)
                        runFilter (*adopted->soloFilter);
                    else
                        runWorking ([] (size_t) { return true; });
                    break;
                case 1:
                    // Leaves out the band being swapped, because the transition plays its old and
                    // new filter. Filtering it here as well would apply the band twice.
                    runWorking ([&] (size_t i) { return adopted->workingBands[i] != runningBand; });
                    runTransition();
                    break;
                case 2:
                case 3:
                case 4:
                case 5:
                case 6:
                case 7: runTransition(); break;
                default: break;
            }

            // Asked after the block has been played, so the transition finishes its last block and
            // the plain path takes over with the next one.
            if (running != nullptr && running->hasEnded())
                endTransition (stereo);

            // Read once per block so both channels get the same factor. A gain of exactly 0 clears
            // and a gain of 1 leaves the samples alone; an EQ that is off and not fading applies
            // no output gain.
            const float gain = outputFactor.load (std::memory_order_relaxed);
            for (int ch = 0; ch < (stereo ? 2 : 1); ++ch)
            {
                if (gain == 0.0f)
                    juce::FloatVectorOperations::clear (channels[ch], n);
                else if (gain != 1.0f)
                    juce::FloatVectorOperations::multiply (channels[ch], gain, n);
            }
        }
    }

    // Once no switch is on its way and nothing is fading, the effects module
    // may stop calling an EQ that is off.
    if (fadingOff.load() && requestedSwitchSerial.load() == audioSwitchSerial && (runningState == 0 || audioSwitchedOn))
        fadingOff = false;
}

void KSEQV1::endTransition (bool stereo) noexcept
{
    using namespace KSEQV1Detail;
    const int state = runningState;
    running = nullptr;
    runningState = 0;
    // Clears the shown state just if it is still that of the transition that ended; the control
    // side may already have written the state of a newer one.
    int expected = state;
    fst.compare_exchange_strong (expected, 0);
    // Written after running is cleared, because this is what allows the control side to let go of
    // the transition.
    endedTransition = runningSerial;
    // The fade-out of a band and the fade-in, states 6 and 7, end without a log line.
    if (state >= 1 && state <= 5)
        log (lineOf (finishedLine, 0, 0, 0, 0.0, stereo));
}

//==============================================================================
// Editor queries.
void KSEQV1::displayRange (const BandSettings& s, float out[2]) noexcept
{
    using namespace KSEQV1Detail;
    const float f = s.frequency;
    switch (s.filterType)
    {
        case lowCut:
        case lowShelf:
            out[0] = lowestHz;
            out[1] = f;
            break;
        case peak:
        {
            // Finds the two points that lie f / Q apart with f as their geometric mean. For 1000
            // Hz and Q 1, the root is about 2236, so the lower point is 618 and the upper 1000 *
            // 1000 / 618, about 1618. The upper one is held at 20 kHz.
            const float fq = f / s.q;
            const float lo = (std::sqrt (fq * fq + 4.0f * f * f) - fq) / 2.0f;
            out[0] = lo;
            out[1] = std::min (highestHz, f * f / lo);
            break;
        }
        case highShelf:
        case highCut:
            out[0] = f;
            out[1] = highestHz;
            break;
        default:
        {
            const auto edges = bandPassEdges (f, s.frequencyEx);
            out[0] = edges.first;
            out[1] = edges.second;
            break;
        }
    }
}

// Gives the grid as angles in radians per sample, evenly spaced in log frequency from 20 Hz up. At
// 44100 Hz the first entry is about 0.00285. A count of zero or less gives an empty list.
void KSEQV1::getDisplayFrequencies (int count, std::vector<float>& out) const
{
    using namespace KSEQV1Detail;
    out.resize ((size_t) std::max (0, count));
    const auto perSample = (float) (1.0 / (double) sampleRate.load());
    const float step = gridStep (count);
    float p = std::log10 (lowestHz);
    for (auto& w : out)
    {
        w = std::pow (10.0f, p) * perSample * twoPiF;
        p += step;
    }
}

void KSEQV1::getBandDisplayRange (float out[2], int band) const
{
    displayRange (getBandSettings (band), out);
}

float KSEQV1::angleOfFrequency (float frequency) const noexcept { return frequency / sampleRate.load() * KSEQV1Detail::twoPiF; }

// The step in log10 of frequency between neighbouring points: 501 points over three decades give
// 0.006. A single point has no neighbour and gets 0, which also avoids a division by zero.
float KSEQV1::gridStep (int count) noexcept
{
    using namespace KSEQV1Detail;
    return count > 1 ? (std::log10 (highestHz) - std::log10 (lowestHz)) / (float) (count - 1) : 0.0f;
}

// Counts activated bands whether or not they are enabled, from the stored settings, so an edit
// shows here before the control side has handled it.
int KSEQV1::activatedBandCount() const noexcept
{
    int n = 0;
    for (const auto& s : stored)
        n += s.activated.load() ? 1 : 0;
    return n;
}

// The lowest band free to be activated, or -1 when all are in use.
int KSEQV1::firstInactiveBand() const noexcept
{
    for (int b = 0; b < numBands; ++b)
        if (! stored[(size_t) b].activated.load())
            return b;
    return -1;
}

bool KSEQV1::isBandPass (int band) const noexcept { return getBandSettings (band).filterType == bandPass; }

bool KSEQV1::isCut (int band) const noexcept
{
    const int type = getBandSettings (band).filterType;
    return type == lowCut || type == highCut;
}

// p is the base-10 logarithm of the frequency, so 3 means 1000 Hz. The lock is needed because the
// control side re-designs the twin in place.
float KSEQV1::bandMagnitudeDb (int band, float p) const
{
    if (band < 0 || band >= numBands)
        return 0.0f;
    const juce::ScopedLock hold (controlLock);
    const auto& twin = control->bandFilters[(size_t) band].twin;
    return twin != nullptr ? twin->magnitudeDb (angleOfFrequency (std::pow (10.0f, p))) : 0.0f;
}

// Expects angles in radians per sample, as getDisplayFrequencies makes them. A band out of range
// leaves out untouched.
void KSEQV1::bandMagnitudes (int band, const std::vector<float>& angles, std::vector<float>& out) const
{
    if (band < 0 || band >= numBands)
        return;
    const juce::ScopedLock hold (controlLock);
    if (const auto& twin = control->bandFilters[(size_t) band].twin)
        twin->magnitudes (angles, out);
}

// Reports the solo as the control side has handled it, so a request still in the queue does not
// show yet.
int KSEQV1::getSoloBand() const
{
    const juce::ScopedLock hold (controlLock);
    return control->soloBand;
}

// Hands out the live filter and not the twin. The shared pointer keeps it alive after the lock is
// released, but the audio thread may be running it.
std::shared_ptr<RBJFilter> KSEQV1::getBandFilter (int band) const
{
    if (band < 0 || band >= numBands)
        return {};
    const juce::ScopedLock hold (controlLock);
    return control->bandFilters[(size_t) band].live;
}

std::shared_ptr<RBJFilter> KSEQV1::getSoloFilter() const
{
    const juce::ScopedLock hold (controlLock);
    return control->soloFilter.live;
}

// Returns a copy made under the lock, so the caller's list does not change when the set is
// rebuilt.
std::vector<int> KSEQV1::getWorkingBands() const
{
    const juce::ScopedLock hold (controlLock);
    return control->workingBands;
}
