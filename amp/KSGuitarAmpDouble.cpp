/*
 * Runs a three-channel amp whose tube stages read solved tables shared between solvers. The knob
 * values, modes and channel index live in the amp object, while the whole set of channels is a
 * disposable Channels object built for one sample rate. A new rate builds a fresh set, applies the
 * stored settings, lets it settle, attaches the tables and only then swaps it in. Setters store a
 * value first and then apply it to the current set, so it survives the next rebuild.
 */
#include "amp/KSGuitarAmpDouble.h"

#include <algorithm>
#include <cmath>

using namespace MesaDouble3CH;

namespace
{
    constexpr float buildRate = 44100.0f;

    // What a setter code from 1 to 21 addresses: channel 3 first, seven codes each.
    enum class Target
    {
        knob,
        mode
    };
    struct CodeTarget
    {
        Target what;
        int row; // knob row, for knobs
    };
    // One entry per code within a channel's group of seven, in code order; a mode entry has no
    // knob row, so its 0 is unused.
    constexpr CodeTarget codeTargets[7] = {
        { Target::knob, KSGuitarAmpDouble::gainRow },   { Target::knob, KSGuitarAmpDouble::masterRow },
        { Target::mode, 0 },                            { Target::knob, KSGuitarAmpDouble::trebleRow },
        { Target::knob, KSGuitarAmpDouble::bassRow },   { Target::knob, KSGuitarAmpDouble::midRow },
        { Target::knob, KSGuitarAmpDouble::presenceRow },
    };

    int truncatedWithin (float v, int highest) noexcept
    {
        if (std::isnan (v))
            return 0;
        // Limited as a float first, because casting a huge float to int is undefined. With highest
        // 2, 1e10 becomes 3 and then 2, 1.9 becomes 1 and -5 becomes 0.
        return juce::jlimit (0, highest, (int) juce::jlimit (-1.0f, (float) highest + 1.0f, v));
    }
} // namespace

struct KSGuitarAmpDouble::Channels
{
    Channels (float rate, const int (&modes)[numChannels])
        : channel3 (rate, modes[2]), channel2 (rate, modes[1]), channel1 (rate, modes[0]),
          channelSwitch ({ &channel1, &channel2, &channel3 })
    {
        // The nodes were given as channels 1, 2, 3, so a zero-based channel index selects its own
        // channel.
        channelSwitch.setSampleRate (rate);
        auto& s = users.solvers;
        // The three chains of channel 3 and the three of channel 2 register in the same two lists,
        // so one pair of tables serves all six cores.
        for (auto* chain : { &channel3.modernChain.core.common, &channel3.vintageChain.core.common,
                             &channel3.rawChain.core.common })
            addCore (*chain);
        for (auto* chain : { &channel2.modernChain.core.common, &channel2.vintageChain.core.common,
                             &channel2.rawChain.core.common })
            addCore (*chain);
        // Channel 1's clean and pushed stages each get a list of their own, holding just the left
        // and right solver.
        s[ch1V1aClean] = { &channel1.clean.v1aLeft.solver, &channel1.clean.v1aRight.solver };
        s[ch1V1aPushed] = { &channel1.pushed.v1aLeft.solver, &channel1.pushed.v1aRight.solver };
        s[ch1V2aClean] = { &channel1.clean.v2aLeft.solver, &channel1.clean.v2aRight.solver };
        s[ch1V2aPushed] = { &channel1.pushed.v2aLeft.solver, &channel1.pushed.v2aRight.solver };
    }

    void addCore (DualRectifierCh2Ch3Common& core)
    {
        auto& s = users.solvers;
        s[ch3V1aNonRaw].push_back (&core.v1aLeft.solver);
        s[ch3V1aNonRaw].push_back (&core.v1aRight.solver);
        s[ch3V2a].push_back (&core.v2aLeft.solver);
        s[ch3V2a].push_back (&core.v2aRight.solver);
    }

    // Members are built in this order: the switch takes pointers to the channels, so they must
    // stay declared before it.
    DualRectifierCh3 channel3;
    DualRectifierCh2 channel2;
    DualRectifierCh1 channel1;
    SwitchableNodes channelSwitch;
    TableUsers users;
};

namespace
{
    // The stages whose port resistances the table files are solved for:
    // built at 44100 Hz, as the files have always been.
    struct TableWriters
    {
        Ch3V1aStage ch3V1a { buildRate, {} };
        Ch3V2aStage ch3V2a { buildRate, {} };
        Ch1V1aCleanStage ch1V1aClean { buildRate, {} };
        Ch1V1aPushedStage ch1V1aPushed { buildRate, {} };
        Ch1V2aCleanStage ch1V2aClean { buildRate, {} };
        Ch1V2aPushedStage ch1V2aPushed { buildRate, {} };
    };
}

//==============================================================================
KSGuitarAmpDouble::KSGuitarAmpDouble() : KSGuitarAmpDouble (AmpTableCache::folder()) {}

KSGuitarAmpDouble::KSGuitarAmpDouble (const juce::File& cacheFolder) : KSGuitarAmpModel ("Mesa Double")
{
    sampleRate = buildRate;
    // Without a usable folder the loader below is given an empty File instead.
    const bool haveFolder = AmpTableCache::reclaimFolder (cacheFolder);

    const auto writing = std::make_unique<TableWriters>();
    const std::array<const TriodeIpSolver*, numTableFiles> writers {
        &writing->ch3V1a.solver,      &writing->ch3V2a.solver,      &writing->ch1V1aClean.solver,
        &writing->ch1V1aPushed.solver, &writing->ch1V2aClean.solver, &writing->ch1V2aPushed.solver,
    };
    // The loader must exist before install, which attaches the channels to it, and it is started
    // only once they are attached.
    tables = std::make_unique<TableLoader> (haveFolder ? cacheFolder : juce::File(), true, writers);
    install (build (buildRate));
    tables->start();
}

KSGuitarAmpDouble::~KSGuitarAmpDouble()
{
    // The loading thread hands tables to the channels' solvers: stop it first.
    tables.reset();
}

std::unique_ptr<KSGuitarAmpDouble::Channels> KSGuitarAmpDouble::build (float rate) const
{
    // The channels are built in the stored modes and the switch is set to the stored channel, so a
    // rebuild comes up on the channel that was playing.
    auto fresh = std::make_unique<Channels> (rate, modes);
    fresh->channelSwitch.selectNode (channelIndex);
    return fresh;
}

void KSGuitarAmpDouble::install (std::unique_ptr<Channels> fresh)
{
    // Settings go in before the settling below, which would otherwise come to rest at the wrong
    // levels.
    applyStored (*fresh);
    // At the stored knobs' levels and at rest there: the first block after a
    // construction or a new rate is silent for silence.
    fresh->channel1.settleGains();
    fresh->channel2.settleGains();
    fresh->channel3.settleGains();
    fresh->channel1.settle();
    fresh->channel2.settle();
    fresh->channel3.settle();
    // After the settling, so the tables are anchored where the stages rest.
    tables->attach (fresh->users);

    // The old set stays alive in this local until the function ends, so the detach below still
    // finds its solvers. On the first call there is none.
    auto old = std::move (channels);
    channels = std::move (fresh);
    // The only child is the switch of the current set; the pointer to the old one must go before
    // that set is destroyed.
    children.clear();
    addChild (&channels->channelSwitch);

    if (old != nullptr)
        tables->detach (old->users);
}

bool KSGuitarAmpDouble::prime (size_t& cursor, size_t bytes) noexcept
{
    if (channels == nullptr)
        return false;
    // What the channel playing reads, laid end to end: channels 2 and 3 share
    // their two stage kinds' planes and the plate curve; channel 1 has four
    // planes of its own, its gain limiter and its mode's drive curve.
    static constexpr int ch2ch3Files[] = { ch3V1aNonRaw, ch3V2a };
    static constexpr int ch1Files[] = { ch1V1aClean, ch1V1aPushed, ch1V2aClean, ch1V2aPushed };
    const bool ch1 = channelIndex == 0;
    const SmoothedCurve* curves[2] = { &plateCurve(), nullptr };
    if (ch1)
    {
        curves[0] = &gainLimitCurve();
        curves[1] = modes[0] == 0 ? &cleanDriveCurve() : &pushedDriveCurve();
    }
    // The call covers the bytes from cursor to cursor + bytes of all the tables seen as one run.
    // With tables of 100 and 50 bytes, a cursor of 80 and 40 bytes, it touches 80 to 100 of the
    // first and 0 to 20 of the second, and returns true because 120 is below 150.
    const size_t from = cursor, to = cursor + bytes;
    size_t offset = 0;
    float sum = 0.0f;
    auto read = [&] (const auto& table) {
        const size_t size = table.bytes();
        if (to > offset && from < offset + size)
            sum += table.touch (std::max (from, offset) - offset, std::min (to, offset + size) - offset);
        offset += size;
    };
    const int* files = ch1 ? ch1Files : ch2ch3Files;
    for (int f = 0; f < (ch1 ? 4 : 2); ++f)
    {
        const auto& solvers = channels->users.solvers[(size_t) files[f]];
        // The first solver stands for its whole list, which shares one plane. A plane not yet
        // there is skipped and adds nothing to the total.
        if (const TriodePlane* plane = solvers.empty() ? nullptr : solvers.front()->getPlane())
            read (*plane);
    }
    for (const auto* curve : curves)
        if (curve != nullptr)
            read (*curve);
    // Storing the sum gives the reads a visible result, so they cannot be dropped as unused.
    primeSink += sum;
    // The cursor moves on even past the end; the caller must set it back to zero to start over.
    cursor = to;
    return to < offset;
}

void KSGuitarAmpDouble::setSampleRate (float rate)
{
    // A rebuild is costly, so an unchanged rate leaves the channels, and the sound in them, alone.
    if (std::abs (rate - sampleRate) <= 1.1920929e-7f)
        return;
    sampleRate = rate;
    install (build (rate));
}

//==============================================================================
DualRectifierCh1& KSGuitarAmpDouble::getChannel1() noexcept { return channels->channel1; }
DualRectifierCh2& KSGuitarAmpDouble::getChannel2() noexcept { return channels->channel2; }
DualRectifierCh3& KSGuitarAmpDouble::getChannel3() noexcept { return channels->channel3; }
SwitchableNodes& KSGuitarAmpDouble::getChannelSwitch() noexcept { return channels->channelSwitch; }

SingleValueControl& KSGuitarAmpDouble::getControl (int row, int channel) noexcept
{
    // The reference points into the current set and dies with it at the next change of sample
    // rate, so it must not be kept.
    return controlIn (*channels, row, channel);
}

SingleValueControl& KSGuitarAmpDouble::controlIn (Channels& target, int row, int channel) noexcept
{
    // A generic lambda because the three channels are different types with the same knob names. An
    // unknown row falls to presence, and a channel other than 0 or 1 to channel 3.
    auto pick = [row] (auto& ch) -> SingleValueControl&
    {
        switch (row)
        {
            case gainRow: return ch.gain;
            case masterRow: return ch.master;
            case bassRow: return ch.bass;
            case midRow: return ch.mid;
            case trebleRow: return ch.treble;
            default: return ch.presence;
        }
    };
    if (channel == 0)
        return pick (target.channel1);
    if (channel == 1)
        return pick (target.channel2);
    return pick (target.channel3);
}

void KSGuitarAmpDouble::applyKnob (Channels& target, int row, int channel, float value)
{
    controlIn (target, row, channel).setValue (value);
}

void KSGuitarAmpDouble::applyMode (Channels& target, int channel, int mode)
{
    if (channel == 0)
        target.channel1.setMode (mode);
    else if (channel == 1)
        target.channel2.setMode (mode);
    else
        target.channel3.setMode (mode);
}

void KSGuitarAmpDouble::applyStored (Channels& target)
{
    static constexpr int order[] = { gainRow, masterRow, bassRow, midRow, trebleRow, presenceRow };
    for (int channel = 0; channel < numChannels; ++channel)
    {
        // Every knob is set before the channel's mode, in one fixed order, so each rebuild follows
        // the same sequence.
        for (int row : order)
            applyKnob (target, row, channel, knobValues[row][channel]);
        applyMode (target, channel, modes[channel]);
    }
}

void KSGuitarAmpDouble::setParameter (int code, float value)
{
    if (code == 0)
    {
        channelIndex = truncatedWithin (value, numChannels - 1);
        channels->channelSwitch.selectNode (channelIndex);
        return;
    }
    if (code < 1 || code >= numSetterCodes)
        return;

    // Code 10 gives 2 - 9 / 7 = 1, the second channel, and 9 % 7 = 2, its mode. Code 21 gives
    // channel 0 and entry 6, presence.
    const int channel = 2 - (code - 1) / 7;
    const auto& t = codeTargets[(code - 1) % 7];
    if (t.what == Target::mode)
    {
        // Channel 1 has two modes, the others three.
        modes[channel] = truncatedWithin (value, channel == 0 ? 1 : 2);
        applyMode (*channels, channel, modes[channel]);
        return;
    }
    // A knob that is not a number would make every bound filter's design one.
    if (! std::isfinite (value))
        return;
    knobValues[t.row][channel] = value;
    applyKnob (*channels, t.row, channel, value);
}
