// The amp models as a musician hears them: aliasing of loud sines, silence
// from the first block, switches that sound as plain crossfades of the two
// settings held, and knobs that never rise above the levels of the settings
// they pass through.

#include "tests/amp/AmpListening.h"

#include "amp/KSGuitarAmpDouble.h"
#include "amp/KSGuitarAmpJC120.h"
#include "amp/KSGuitarAmpJCM800.h"
#include "amp/KSGuitarAmpTriple.h"
#include "amp/KSGuitarPedals.h"
#include "amp/SwitchableNodes.h"
#include "tests/support/TestFolders.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace AmpListening;

namespace
{
    constexpr float hostRate = 48000.0f;
    constexpr int tabulationTimeoutMs = 15 * 60 * 1000;

    // A guitar-like steady tone: a fundamental and its third harmonic.
    std::vector<float> tone (int numSamples, float amplitude = 0.3f)
    {
        std::vector<float> x ((size_t) numSamples);
        for (int i = 0; i < numSamples; ++i)
        {
            const double t = (double) i / hostRate;
            x[(size_t) i] = amplitude * (float) (std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                                 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 660.0 * t));
        }
        return x;
    }
}

//==============================================================================
// Non-harmonic power against the harmonics' of a loud sine, by model, rate
// and frequency: the models' own nonlinear stages run at four times the rate,
// and their sharp curves take their mean over each step.
TEST (AmpAliasing, LoudSinesStayWithinTheirBounds)
{
    TemporaryHome home;
    const juce::ScopedNoDenormals noDenormals;
    constexpr int fftSize = 8192;
    const double hz[] = { 1000.0, 3000.0, 7000.0, 10000.0 };
    struct Bound
    {
        const char* model;
        float dB[4]; // at 1, 3, 7 and 10 kHz, both rates
    };
    const Bound bounds[] = {
        { "57 Tweed", { -38, -39, -34, -34 } },     { "65 Twang", { -54, -47, -50, -45 } },
        { "65 Delight", { -120, -120, -120, -120 } }, { "Jazz 120", { -65, -40, -50, -47 } },
        { "Lead 800", { -40, -38, -37, -34 } },     { "Metal Treble", { -37, -36, -37, -34 } },
        { "Mesa Double", { -39, -36, -50, -55 } },
    };
    for (double rate : { 44100.0, 48000.0 })
        for (size_t m = 0; m < models().size(); ++m)
        {
            const auto& spec = models()[m];
            ASSERT_STREQ (spec.name, bounds[m].model);
            auto amp = spec.makeLoud();
            amp->setSampleRate ((float) rate);
            for (int f = 0; f < 4; ++f)
            {
                // An odd bin: the aliases of its harmonics fall between them.
                const int bin = (int) std::round (hz[f] * fftSize / rate) | 1;
                const auto out = render (*amp, sine (bin, fftSize, (int) rate / 5 + fftSize, 0.5f));
                const std::vector<float> tail (out.end() - fftSize, out.end());
                EXPECT_LE (nonHarmonicDb (tail, bin, rate), bounds[m].dB[f])
                    << spec.name << " at " << rate << " Hz, " << hz[f] << " Hz";
            }
        }
}

// The drive pedals at their defaults and driven hard alias no more than the
// amp models do (-36 dB re the harmonics). The "hm2" clipped its bands hard
// and folded a 7 kHz sine's harmonics back 32 dB below them.
TEST (AmpAliasing, PedalsStayWithinTheModelsRange)
{
    const juce::ScopedNoDenormals noDenormals;
    constexpr int fftSize = 8192;
    auto make = [] (int pedal) -> std::unique_ptr<KSGuitarPedal> {
        switch (pedal)
        {
            case 0: return std::make_unique<PedalDeluxe5E3>();
            case 1: return std::make_unique<PedalChamp>();
            case 2: return std::make_unique<PedalTS808>();
            default: return std::make_unique<PedalBossHM2>();
        }
    };
    for (double rate : { 44100.0, 48000.0 })
        for (int pedal = 0; pedal < 4; ++pedal)
            for (bool hard : { false, true })
                for (double hz : { 1000.0, 3000.0, 7000.0, 10000.0 })
                {
                    auto p = make (pedal);
                    if (hard)
                        p->setKnob (pedal == 2 ? 1 : 0, 10.0f); // the drive
                    p->setSampleRate ((float) rate);
                    const int bin = (int) std::round (hz * fftSize / rate) | 1;
                    const auto out = render (*p, sine (bin, fftSize, (int) rate / 5 + fftSize, 0.5f));
                    const std::vector<float> tail (out.end() - fftSize, out.end());
                    EXPECT_LE (nonHarmonicDb (tail, bin, rate), -36.0)
                        << p->getName() << (hard ? " driven hard" : "") << " at " << rate << " Hz, " << hz << " Hz";
                }
}

// "Mesa Double" channel 1 has preamps of its own (the table above plays
// channel 3): it too stays within the other models' range.
TEST (AmpAliasing, MesaDoubleChannelOneStaysWithinTheOtherModelsRange)
{
    TemporaryHome home;
    const juce::ScopedNoDenormals noDenormals;
    constexpr int fftSize = 8192;
    for (int mode : { 0, 1 })
    {
        KSGuitarAmpDouble amp;
        ASSERT_TRUE (amp.getTables().waitUntilDone (tabulationTimeoutMs));
        amp.setParameter (0, 0.0f);
        amp.setParameter (17, (float) mode);
        amp.setParameter (15, 10.0f);
        amp.setSampleRate (hostRate);
        for (double hz : { 1000.0, 3000.0, 7000.0, 10000.0 })
        {
            const int bin = (int) std::round (hz * fftSize / hostRate) | 1;
            const auto out = render (amp, sine (bin, fftSize, (int) hostRate / 5 + fftSize, 0.5f));
            const std::vector<float> tail (out.end() - fftSize, out.end());
            EXPECT_LE (nonHarmonicDb (tail, bin, hostRate), -36.0) << (mode == 1 ? "clean " : "pushed ") << hz << " Hz";
        }
    }
}

//==============================================================================
// Silence in gives silence out from the first block: after building, after a
// rate change (the channels are rebuilt) and while the lookup tables arrive
// (they agree with the solver where the stages rest, and are taken between
// blocks).
TEST (AmpSilence, MesaDoubleIsSilentFromTheFirstBlockOnAndWhileItsTablesArrive)
{
    TemporaryHome home;
    const juce::ScopedNoDenormals noDenormals;
    constexpr double silent = 1.0e-6; // -120 dBFS
    const std::vector<float> block (512, 0.0f);
    auto loudestOf = [&] (AmpProcessor& amp, int blocks) {
        double loudest = 0.0;
        for (int b = 0; b < blocks; ++b)
            loudest = std::max (loudest, peak (render (amp, block).data(), 512));
        return loudest;
    };

    // Another instance first, as in a host with two: the planes are then
    // made, and each instance's tables arrive within its first blocks.
    {
        KSGuitarAmpDouble first;
        ASSERT_TRUE (first.getTables().waitUntilDone (tabulationTimeoutMs));
    }
    for (int channel = 0; channel < 3; ++channel)
    {
        SCOPED_TRACE (testing::Message() << "channel " << channel + 1);
        KSGuitarAmpDouble amp;
        amp.setParameter (0, (float) channel);
        // Every block until the tables are in, and some after.
        double loudest = 0.0;
        int blocks = 0;
        while (! amp.getTables().waitUntilDone (0) && blocks < 20000)
        {
            loudest = std::max (loudest, loudestOf (amp, 1));
            ++blocks;
        }
        ASSERT_TRUE (amp.getTables().waitUntilDone (tabulationTimeoutMs));
        EXPECT_LT (loudestOf (amp, 8), silent) << "with the tables";
        EXPECT_LT (loudest, silent) << "before and while the tables arrived";

        for (float rate : { 48000.0f, 96000.0f, 44100.0f })
        {
            amp.setSampleRate (rate);
            EXPECT_LT (loudestOf (amp, 1), silent) << "the first block at " << rate;
            EXPECT_LT (loudestOf (amp, 8), silent) << rate;
        }
    }
}

//==============================================================================
namespace
{
    // Plays `input` in blocks of 64 frames; `changes` run before the block
    // that starts at their sample. For each watched switch, in order, the
    // sample its crossfade began at (from the fade's place after a block).
    struct Played
    {
        std::vector<float> out;
        std::vector<int> fadeStarts;
        // Whether the node faded in still had a glide running as its fade began.
        std::vector<bool> glidingAtFade;
    };

    struct Change
    {
        int at;
        std::function<void()> apply;
        // The switch this change starts, and the node it fades in.
        const SwitchableNodes* switches;
        std::function<const AmpProcessor*()> incoming;
    };

    Played play (AmpProcessor& amp, const std::vector<float>& input, const std::vector<Change>& changes)
    {
        constexpr int blockSize = 64;
        Played played;
        played.fadeStarts.assign (changes.size(), -1);
        played.glidingAtFade.assign (changes.size(), false);
        std::vector<const AmpProcessor*> fadingIn (changes.size(), nullptr);
        std::vector<float> left (blockSize), right (blockSize);
        for (int start = 0; start < (int) input.size(); start += blockSize)
        {
            for (size_t c = 0; c < changes.size(); ++c)
                if (changes[c].at == start)
                {
                    changes[c].apply();
                    fadingIn[c] = changes[c].incoming();
                }
            const int n = std::min (blockSize, (int) input.size() - start);
            std::copy (input.begin() + start, input.begin() + start + n, left.begin());
            std::copy (left.begin(), left.begin() + n, right.begin());
            AudioBlockPair block { left.data(), right.data() };
            amp.processStereo (n, block);
            played.out.insert (played.out.end(), left.begin(), left.begin() + n);

            for (size_t c = 0; c < changes.size(); ++c)
            {
                const auto& switcher = changes[c].switches->getSwitcher();
                if (fadingIn[c] != nullptr && played.fadeStarts[c] < 0 && switcher.isCrossfading()
                    && switcher.getIncoming() == fadingIn[c])
                {
                    played.fadeStarts[c] = start + n - switcher.getFade().position;
                    played.glidingAtFade[c] = fadingIn[c]->isGliding();
                }
            }
        }
        return played;
    }

    // What a plain crossfade of the settings held gives: each switch fades
    // the mix so far into the next setting's output, linearly over `length`.
    std::vector<float> plainCrossfades (const std::vector<std::vector<float>>& held, const std::vector<int>& starts,
                                        int length)
    {
        std::vector<float> mix = held[0];
        for (size_t j = 1; j < held.size(); ++j)
            for (size_t i = 0; i < mix.size(); ++i)
            {
                const float w = juce::jlimit (0.0f, 1.0f, (float) ((int) i - starts[j - 1]) / (float) (length - 1));
                mix[i] = mix[i] * (1.0f - w) + held[j][i] * w;
            }
        return mix;
    }

    float largestStep (const std::vector<float>& x)
    {
        float step = 0.0f;
        for (size_t i = 1; i < x.size(); ++i)
            step = std::max (step, std::abs (x[i] - x[i - 1]));
        return step;
    }

    // A switch (or a chain of them) against the plain crossfade of the held
    // settings: no sample farther from it than a tenth of the level (what is
    // left is the incoming node's own settling after its warm-up), no peak
    // above the settings', no step steeper than theirs.
    void expectPlainCrossfade (const char* what, const Played& played, const std::vector<std::vector<float>>& held,
                               int fadeLength, int from = 0)
    {
        SCOPED_TRACE (what);
        for (int start : played.fadeStarts)
            ASSERT_GE (start, 0) << "every switch faded";
        const auto expected = plainCrossfades (held, played.fadeStarts, fadeLength);
        double error = 0.0, level = 0.0, heldPeak = 0.0;
        float heldStep = 0.0f;
        for (const auto& h : held)
        {
            const std::vector<float> part (h.begin() + from, h.end());
            heldPeak = std::max (heldPeak, peak (part.data(), (int) part.size()));
            heldStep = std::max (heldStep, largestStep (part));
        }
        for (size_t i = (size_t) from; i < expected.size(); ++i)
        {
            error = std::max (error, (double) std::abs (played.out[i] - expected[i]));
            level = std::max (level, (double) std::abs (expected[i]));
        }
        const std::vector<float> out (played.out.begin() + from, played.out.end());
        EXPECT_LT (toDb (error / level), -20.0) << "far from the plain crossfade";
        EXPECT_LT (toDb (peak (out.data(), (int) out.size()) / heldPeak), 0.5) << "above the settings";
        EXPECT_LT (largestStep (out), 1.25f * heldStep) << "a step steeper than the settings'";
    }

    // A "Mesa Double" at the host rate with its tables, at a channel and mode.
    std::unique_ptr<KSGuitarAmpDouble> mesa (int channel, int mode)
    {
        auto amp = std::make_unique<KSGuitarAmpDouble>();
        EXPECT_TRUE (amp->getTables().waitUntilDone (tabulationTimeoutMs));
        amp->setParameter (0, (float) channel);
        amp->setParameter (channel == 0 ? 17 : (channel == 1 ? 10 : 3), (float) mode);
        amp->setSampleRate (hostRate);
        return amp;
    }

    int fadeLengthAt (float rate) { return (int) (rate * 0.1f); }
}

// Every mode change crossfades between whole voicings, and every channel
// change between channels; a channel chosen during a running switch goes on
// from what is heard. (Channel 1's modes stepped 3.4 times the steady step;
// channel 2's rose 5.7 dB.)
TEST (AmpSwitching, MesaDoubleModesAndChannelsSoundAsPlainCrossfades)
{
    TemporaryHome home;
    const juce::ScopedNoDenormals noDenormals;
    const auto input = tone (24000);
    struct ModeCase
    {
        int channel, from, to;
    };
    for (const auto& c : { ModeCase { 0, 1, 0 }, ModeCase { 1, 0, 2 }, ModeCase { 2, 0, 1 } })
    {
        auto amp = mesa (c.channel, c.from);
        const SwitchableNodes& modes = c.channel == 0 ? amp->getChannel1().modeSwitch
                                                      : (c.channel == 1 ? amp->getChannel2().modeSwitch
                                                                        : amp->getChannel3().modeSwitch);
        const int code = c.channel == 0 ? 17 : (c.channel == 1 ? 10 : 3);
        const auto played = play (*amp, input,
                                  { { 6400, [&] { amp->setParameter (code, (float) c.to); }, &modes,
                                      [&] { return modes.getNode (modes.getCurrent()); } } });
        const std::vector<std::vector<float>> held { render (*mesa (c.channel, c.from), input),
                                                     render (*mesa (c.channel, c.to), input) };
        const auto what = "channel " + std::to_string (c.channel + 1) + " mode " + std::to_string (c.from) + " to "
                          + std::to_string (c.to);
        expectPlainCrossfade (what.c_str(), played, held, fadeLengthAt (hostRate));
    }

    // Channel 3 to 1, then channel 2 chosen half-way through that crossfade.
    auto amp = mesa (2, 0);
    const auto& channels = amp->getChannelSwitch();
    const int fade = fadeLengthAt (hostRate);
    const int midFade = 6400 + fade + fade / 2 + 32; // a block boundary
    const auto played = play (*amp, input,
                              { { 6400, [&] { amp->setParameter (0, 0.0f); }, &channels,
                                  [&] { return channels.getNode (channels.getCurrent()); } },
                                { midFade - midFade % 64, [&] { amp->setParameter (0, 1.0f); }, &channels,
                                  [&] { return channels.getNode (channels.getCurrent()); } } });
    const std::vector<std::vector<float>> held { render (*mesa (2, 0), input), render (*mesa (0, 0), input),
                                                 render (*mesa (1, 0), input) };
    expectPlainCrossfade ("channel 3 to 1, then 2 during the crossfade", played, held, fade);
}

namespace
{
    std::unique_ptr<KSGuitarAmpTriple> metalTreble (int channel, int mode, float rate = hostRate)
    {
        auto amp = std::make_unique<KSGuitarAmpTriple>();
        amp->setParameter (0, (float) channel);
        amp->setParameter (1 + 7 * channel, (float) mode);
        amp->setSampleRate (rate);
        return amp;
    }
}

// "Metal Treble" chosen after its knobs moved while it was not heard: the
// switch warms it up until its glides (its clip levels glide 0.2 s) have
// come to rest, so the crossfade meets the held setting (it was 2.2 dB off),
// and a channel played, left and chosen again after its knobs moved likewise.
TEST (AmpSwitching, MetalTrebleWarmsUpUntilItsGlidesRest)
{
    const juce::ScopedNoDenormals noDenormals;
    // At the rate it is built for, which leaves glides begun at building alone.
    constexpr float rate = 44100.0f;
    const auto input = tone (36000);
    auto moveKnobs = [] (KSGuitarAmpModel& a) {
        a.setParameter (18, 9.0f); // channel 3 Gain
        a.setParameter (21, 2.0f); // channel 3 Treble
        a.setParameter (4, 9.0f);  // channel 1 Gain
        a.setParameter (7, 2.0f);  // channel 1 Treble
    };
    auto jazz = std::make_unique<KSGuitarAmpJC120>();
    auto metal = metalTreble (2, 0, rate);
    jazz->setSampleRate (rate);
    SwitchableNodes selector ({ jazz.get(), metal.get() });
    selector.setSampleRate (rate);
    selector.selectNode (0);
    const auto& channels = metal->getChannelSelector();
    const auto played = play (selector, input,
                              { { 1600, [&] { moveKnobs (*metal); }, &selector, [] { return nullptr; } },
                                { 3200, [&] { selector.selectNode (1); }, &selector, [&] { return metal.get(); } },
                                { 16000, [&] { metal->setParameter (0, 0.0f); }, &channels,
                                  [&] { return channels.getNode (channels.getCurrent()); } },
                                { 24000, [&] { moveKnobs (*metal); }, &channels, [] { return nullptr; } },
                                { 27200, [&] { metal->setParameter (0, 2.0f); }, &channels,
                                  [&] { return channels.getNode (channels.getCurrent()); } } });
    for (int change : { 1, 4 })
    {
        EXPECT_FALSE (played.glidingAtFade[(size_t) change]) << "faded in before its glides rested: " << change;
        EXPECT_GE (played.fadeStarts[(size_t) change] - (change == 1 ? 3200 : 27200), fadeLengthAt (rate));
    }

    // The first choice, against Jazz 120 and the moved setting held.
    auto jazzHeld = std::make_unique<KSGuitarAmpJC120>();
    jazzHeld->setSampleRate (rate);
    auto moved = metalTreble (2, 0, rate);
    moveKnobs (*moved);
    const std::vector<std::vector<float>> held { render (*jazzHeld, input), render (*moved, input) };
    const std::vector<float> early (played.out.begin(), played.out.begin() + 16000);
    std::vector<std::vector<float>> heldEarly;
    for (const auto& h : held)
        heldEarly.emplace_back (h.begin(), h.begin() + 16000);
    expectPlainCrossfade ("Jazz 120 to Metal Treble after its knobs moved", { early, { played.fadeStarts[1] }, {} },
                          heldEarly, fadeLengthAt (rate));
}

// Models switched by the amp selector (a SwitchableNodes over them), with a
// third one chosen half-way through the crossfade.
TEST (AmpSwitching, ModelsChosenDuringARunningSwitchSoundAsPlainCrossfades)
{
    TemporaryHome home;
    const juce::ScopedNoDenormals noDenormals;
    const auto input = tone (24000);
    auto make = [] (int index) {
        auto m = models()[(size_t) index].makeLoud();
        m->setSampleRate (hostRate);
        return m;
    };
    const int order[] = { 3, 4, 6 }; // "Jazz 120", "Lead 800", "Mesa Double"
    std::vector<std::unique_ptr<KSGuitarAmpModel>> playing;
    for (int index : order)
        playing.push_back (make (index));
    SwitchableNodes selector ({ playing[0].get(), playing[1].get(), playing[2].get() });
    selector.setSampleRate (hostRate);
    selector.selectNode (0);
    const int fade = fadeLengthAt (hostRate);
    const int midFade = 6400 + fade + fade / 2;
    const auto played = play (selector, input,
                              { { 6400, [&] { selector.selectNode (1); }, &selector, [&] { return playing[1].get(); } },
                                { midFade - midFade % 64, [&] { selector.selectNode (2); }, &selector,
                                  [&] { return playing[2].get(); } } });
    std::vector<std::vector<float>> held;
    for (int index : order)
        held.push_back (render (*make (index), input));
    expectPlainCrossfade ("Jazz 120 to Lead 800, then Mesa Double during the crossfade", played, held, fade);
}

// Each model chosen from "65 Delight" at high gain, fresh, and after it
// played, had its knobs moved while not heard and was reset (as the
// selector resets a model it leaves), against the plain crossfade of warm
// instances: within the range switches reach (-54 dB). Faded in as soon as
// its glides ended, "Lead 800" was 47 dB from it, its bass band settling.
TEST (AmpSwitching, ModelsChosenAfterTheirKnobsMovedUnheardSoundAsPlainCrossfades)
{
    TemporaryHome home;
    const juce::ScopedNoDenormals noDenormals;
    const auto input = tone (48000);
    const int fade = fadeLengthAt (hostRate);
    auto loud = [] (int index) {
        auto m = models()[(size_t) index].makeLoud();
        m->setSampleRate (hostRate);
        return m;
    };
    const auto delight = render (*loud (2), input, 64);
    for (int index : { 0, 1, 3, 4, 5, 6 })
        for (bool movedUnheard : { false, true })
        {
            SCOPED_TRACE (testing::Message() << models()[(size_t) index].name << (movedUnheard ? ", knobs moved unheard" : ""));
            auto from = loud (2);
            auto chosen = movedUnheard ? models()[(size_t) index].make() : loud (index);
            chosen->setSampleRate (hostRate);
            if (movedUnheard)
            {
                // Played at its defaults, then set loud while not heard, then reset.
                render (*chosen, tone (512 * 40));
                models()[(size_t) index].loud (*chosen);
                chosen->reset();
            }
            SwitchableNodes selector ({ from.get(), chosen.get() });
            selector.setSampleRate (hostRate);
            selector.selectNode (0);
            const auto played = play (selector, input,
                                      { { 6656, [&] { selector.selectNode (1); }, &selector, [&] { return chosen.get(); } } });
            ASSERT_GE (played.fadeStarts[0], 0) << "the switch faded";
            const auto expected = plainCrossfades ({ delight, render (*loud (index), input, 64) }, played.fadeStarts, fade);
            double error = 0.0, level = 0.0;
            for (size_t i = 0; i < expected.size(); ++i)
            {
                error = std::max (error, (double) std::abs (played.out[i] - expected[i]));
                level = std::max (level, (double) std::abs (expected[i]));
            }
            EXPECT_LT (toDb (error / level), -54.0);
        }
}

//==============================================================================
// Random automation of every knob, each new setting held for 1 to 12 blocks:
// the peak stays within 1 dB of the loudest static setting passed. ("Mesa
// Double" rose 10.9 dB, its presence alone 3.2 dB; "Jazz 120"'s Distortion
// 3.5 dB; the bass knobs of several models up to 5 dB.)
TEST (AmpAutomation, MovingKnobsStayWithinADecibelOfTheSettingsPassed)
{
    TemporaryHome home;
    const juce::ScopedNoDenormals noDenormals;
    constexpr int block = 512, settleBlocks = 30, staticBlocks = 6, numSettings = 16;
    const auto input = tone (block * (settleBlocks + numSettings * 16 + staticBlocks));
    for (const auto& m : models())
    {
        SCOPED_TRACE (m.name);
        std::mt19937 rng (53);
        std::vector<std::vector<float>> settings;
        std::vector<int> holds;
        for (int s = 0; s < numSettings; ++s)
        {
            std::vector<float> v;
            for (const auto& knob : m.knobs)
                v.push_back (std::uniform_real_distribution<float> (knob.lowest, knob.highest) (rng));
            settings.push_back (v);
            holds.push_back (std::uniform_int_distribution<int> (1, 12) (rng));
        }
        auto apply = [&m] (KSGuitarAmpModel& amp, const std::vector<float>& v) {
            for (size_t k = 0; k < v.size(); ++k)
                m.knobs[k].set (amp, v[k]);
        };

        // The loudest static setting: each held until it has settled.
        double loudestStatic = 0.0;
        {
            auto amp = m.makeLoud();
            amp->setSampleRate (hostRate);
            for (const auto& v : settings)
            {
                apply (*amp, v);
                const std::vector<float> in (input.begin(), input.begin() + block * (settleBlocks + staticBlocks));
                const auto out = render (*amp, in);
                loudestStatic = std::max (loudestStatic, peak (out.data() + block * settleBlocks, block * staticBlocks));
            }
        }

        auto amp = m.makeLoud();
        amp->setSampleRate (hostRate);
        apply (*amp, settings[0]);
        std::vector<float> left (block), right (block);
        double loudestMoving = 0.0;
        int b = 0;
        auto playBlock = [&] (bool count) {
            std::copy (input.begin() + b * block, input.begin() + (b + 1) * block, left.begin());
            right = left;
            AudioBlockPair pair { left.data(), right.data() };
            amp->processStereo (block, pair);
            if (count)
                loudestMoving = std::max (loudestMoving, peak (left.data(), block));
            ++b;
        };
        for (int k = 0; k < settleBlocks; ++k)
            playBlock (false);
        for (int s = 0; s < numSettings; ++s)
        {
            apply (*amp, settings[(size_t) s]);
            for (int k = 0; k < holds[(size_t) s]; ++k)
                playBlock (true);
        }
        EXPECT_LE (toDb (loudestMoving / loudestStatic), 1.0);
    }
}
