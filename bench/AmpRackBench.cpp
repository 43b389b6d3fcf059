// The amp rack per 512-frame stereo block at 44.1 and 48 kHz (the argument
// is the rate). Floor measured in the same run: a copy of the block plus a
// gain (FloatVectorOperations). Peer: the framework's convolution engine
// alone with the rack's taps (two mono cabinet responses on the stereo
// block, one stereo room response), the cost the cabinet and room path
// should stay within 10 % of. "rtf_pct" is processing time as a percentage
// of the audio's duration. The "Mesa Double" cases run each channel and mode
// of that model (second argument: 0, 1 channel 1 pushed and clean; 2..4
// channel 2 "Modern", "Vintage", "Raw"; 5..7 channel 3 likewise) with all
// four channels on, and a switch between it and "Metal Treble".
#include "amp/KSAmpImpulseResponses.h"
#include "amp/KSGuitarAmpDouble.h"
#include "amp/KSGuitarAmpModule.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    constexpr int blockSize = 512;

    // The sources are written once, in the constructor, and left alone after that. Processing
    // works in place on left and right, so every benchmark calls refill() first; otherwise each
    // block would be fed the output of the one before.
    struct Block
    {
        Block()
        {
            for (int i = 0; i < blockSize; ++i)
            {
                // The steps are in radians per sample, so the pitch follows the rate: 0.0573 is
                // about 438 Hz at 48 kHz and 402 Hz at 44.1 kHz. 512 samples hold about 4.67
                // periods, so the repeated block has a small jump at its edge.
                source[0][(size_t) i] = (float) (0.8 * std::sin (i * 0.0573));
                source[1][(size_t) i] = (float) (0.7 * std::sin (i * 0.0411 + 1.0));
            }
        }

        // The returned pointers refer to this object's own vectors, so the Block has to outlive
        // their use.
        AudioBlockPair refill()
        {
            juce::FloatVectorOperations::copy (left.data(), source[0].data(), blockSize);
            juce::FloatVectorOperations::copy (right.data(), source[1].data(), blockSize);
            return { left.data(), right.data() };
        }

        std::vector<float> source[2] { std::vector<float> (blockSize), std::vector<float> (blockSize) };
        std::vector<float> left = std::vector<float> (blockSize), right = std::vector<float> (blockSize);
    };

    double rateOf (const benchmark::State& state) { return (double) state.range (0); }

    // This is wall time from start to the call, so take start after the set-up and call this
    // straight after the loop. At 48 kHz a block lasts 10.67 ms; 1000 blocks processed in 0.533 s
    // give 5 %. With no iterations the counter is left out, which avoids a division by zero.
    void setRealTimeFactor (benchmark::State& state, std::chrono::steady_clock::time_point start)
    {
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        if (state.iterations() > 0)
            state.counters["rtf_pct"] = 100.0 * seconds / ((double) state.iterations() * blockSize / rateOf (state));
    }

    // Runs blocks until ready() holds: the convolution engines load their
    // responses on their own threads.
    void runUntil (const std::function<void()>& processBlock, const std::function<bool()>& ready)
    {
        // The limit keeps a response that never arrives from hanging the run. Each call gets its
        // own ten seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (! ready() && std::chrono::steady_clock::now() < deadline)
        {
            // Blocks have to keep running during the wait: a juce::dsp::Convolution takes over a
            // loaded response from its process call, so sleeping alone might never satisfy
            // ready(). The short sleep below leaves processor time to the loading threads.
            processBlock();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    // A prepared rack, switched on, with the given channels on, its
    // responses loaded and its crossfades over.
    std::unique_ptr<KSGuitarAmpModule> makeRack (double rate, bool allChannels, Block& b)
    {
        auto m = std::make_unique<KSGuitarAmpModule>();
        m->prepare ((float) rate);
        m->setEnabled (true);
        // Each channel is set explicitly, on or off, so the measured work does not depend on the
        // rack's own defaults.
        for (int c = 0; c < KSAmpModule::numChannels; ++c)
            m->setChannelOn (c, c == KSAmpModule::mic1Channel || allChannels);
        auto process = [&] {
            auto block = b.refill();
            m->processStereo (blockSize, block);
        };
        // Only responses of channels that are switched on are waited for; with mic 1 alone, the
        // second cabinet and the room are not asked about.
        runUntil (process, [&] {
            return m->getMic1().getCabinet().getProcessor().getCurrentIRSize() > 0
                   && (! allChannels
                       || (m->getMic2().getCabinet().getProcessor().getCurrentIRSize() > 0 && m->getRoom().getCurrentIRSize() > 0));
        });
        // A second wait, begun after the loading one, so that the timed loop does not start inside
        // a fade.
        runUntil (process, [&] { return ! m->isFading() && ! m->getAmpSelector().isSwitching(); });
        return m;
    }

    // The "Mesa Double" rack on a channel and mode, its tables loaded.
    std::unique_ptr<KSGuitarAmpModule> makeMesaRack (double rate, int combination, Block& b)
    {
        auto m = makeRack (rate, true, b);
        // The cast is unchecked: it holds only while the model at index dual is a
        // KSGuitarAmpDouble. The reference belongs to the rack and is used until the last wait
        // below.
        auto& mesa = static_cast<KSGuitarAmpDouble&> (m->getModel (KSGuitarAmpModule::dual));
        mesa.getTables().waitUntilDone (15 * 60 * 1000);
        // Unpacks the flat benchmark argument. The first two values are the modes of channel 0,
        // the next three those of channel 1, the last three those of channel 2. For example, 6
        // gives channel 2 and mode 6 - 5 = 1, which the labels call "ch3 Vintage".
        const int channel = combination < 2 ? 0 : (combination < 5 ? 1 : 2);
        const int mode = combination < 2 ? combination : combination - (channel == 1 ? 2 : 5);
        // Indexed by channel: the parameter number that takes the mode of that channel. Parameter
        // 0 takes the channel itself.
        constexpr int modeCodes[3] = { 17, 10, 3 };
        m->selectAmp (KSGuitarAmpModule::dual);
        m->setModelParameter (KSGuitarAmpModule::dual, 0, (float) channel);
        m->setModelParameter (KSGuitarAmpModule::dual, modeCodes[channel], (float) mode);
        // Two switches may be under way, the rack's change of amp and the model's own change of
        // channel. Both must end, or the first timed blocks would include their cost.
        runUntil ([&] {
            auto block = b.refill();
            m->processStereo (blockSize, block);
        }, [&] { return ! m->getAmpSelector().isSwitching() && ! mesa.getChannelSwitch().isSwitching(); });
        return m;
    }

    void BM_RackMesaDouble (benchmark::State& state)
    {
        Block b;
        auto m = makeMesaRack (rateOf (state), (int) state.range (1), b);
        // The clock starts after the rack is built, so loading the responses and tables stays out
        // of rtf_pct.
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
        {
            auto block = b.refill();
            m->processStereo (blockSize, block);
            benchmark::DoNotOptimize (block.left);
        }
        setRealTimeFactor (state, start);
        // In the order of the combinations makeMesaRack unpacks. A new combination needs changes
        // there, here and in the registered argument range together.
        static const char* const labels[] = { "Mesa Double ch1 pushed", "Mesa Double ch1 clean", "Mesa Double ch2 Modern",
                                              "Mesa Double ch2 Vintage", "Mesa Double ch2 Raw", "Mesa Double ch3 Modern",
                                              "Mesa Double ch3 Vintage", "Mesa Double ch3 Raw" };
        state.SetLabel (labels[state.range (1)]);
    }

    void BM_RackMesaDoubleDuringModelSwitch (benchmark::State& state)
    {
        Block b;
        auto m = makeMesaRack (rateOf (state), 5, b);
        // Mirrors the amp selected in the rack, which makeMesaRack left on dual. The first timed
        // block therefore starts a switch to triple, and the next switch goes back.
        int model = KSGuitarAmpModule::dual;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
        {
            // A new switch waits for the last one to end, so that each crossfade runs its full
            // length.
            if (! m->getAmpSelector().isSwitching())
                m->selectAmp (model = (model == KSGuitarAmpModule::dual ? KSGuitarAmpModule::triple : KSGuitarAmpModule::dual));
            auto block = b.refill();
            m->processStereo (blockSize, block);
            benchmark::DoNotOptimize (block.left);
        }
        setRealTimeFactor (state, start);
        state.SetLabel ("all four channels, switching Mesa Double <-> Metal Treble");
    }

    void BM_FloorCopyAndGain (benchmark::State& state)
    {
        Block b;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
        {
            auto block = b.refill();
            juce::FloatVectorOperations::multiply (block.left, 0.7f, blockSize);
            juce::FloatVectorOperations::multiply (block.right, 0.7f, blockSize);
            benchmark::DoNotOptimize (block.left);
            // Makes the compiler treat the written samples as observed, so it cannot drop the copy
            // and gain as unused work.
            benchmark::ClobberMemory();
        }
        setRealTimeFactor (state, start);
        state.SetLabel ("floor: copy + gain");
    }

    // The shared body of the rack cases below; each caller adds only its label. The switching flag
    // is tested in every block, but its cost is tiny beside the processing.
    void runRack (benchmark::State& state, bool allChannels, bool switching)
    {
        Block b;
        auto m = makeRack (rateOf (state), allChannels, b);
        // The next index is taken before selecting, so the first switch asks for model 1, and the
        // count wraps to 0 after the last model.
        int model = 0;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
        {
            // A new model whenever the last switch has ended, so every block
            // but the first of each switch runs two models and the crossfade.
            if (switching && ! m->getAmpSelector().isSwitching())
                m->selectAmp (model = (model + 1) % KSGuitarAmpModule::numModels);
            auto block = b.refill();
            m->processStereo (blockSize, block);
            benchmark::DoNotOptimize (block.left);
        }
        setRealTimeFactor (state, start);
    }

    // No amp is selected here, so this times whichever model a fresh rack starts on.
    void BM_RackStandInModel (benchmark::State& state)
    {
        runRack (state, false, false);
        state.SetLabel ("stand-in model, mic 1");
    }

    // Set against the mic 1 case, the difference is the cost of the further channels.
    void BM_RackAllChannels (benchmark::State& state)
    {
        runRack (state, true, false);
        state.SetLabel ("all four channels");
    }

    // The same rack as in BM_RackAllChannels, so the difference between the two is the cost of
    // switching.
    void BM_RackDuringModelSwitch (benchmark::State& state)
    {
        runRack (state, true, true);
        state.SetLabel ("all four channels, model switching");
    }

    // The peer: the rack's three convolutions alone.
    void BM_PeerRawConvolution (benchmark::State& state)
    {
        Block b;
        const auto rate = rateOf (state);
        const juce::dsp::ProcessSpec spec { rate, (juce::uint32) blockSize, 2 };
        juce::dsp::Convolution engines[3];
        const KSAmpImpulseResponses::Data responses[3] = { KSAmpImpulseResponses::cabinet (0), KSAmpImpulseResponses::cabinet (1),
                                                           KSAmpImpulseResponses::room() };
        for (int i = 0; i < 3; ++i)
        {
            // No trimming and a size of 0 keep the responses at full length, so the tap counts are
            // not cut down. JUCE resamples a response to the processing rate, so the two rates can
            // differ in taps.
            engines[i].loadImpulseResponse (responses[i].data, (size_t) responses[i].size, juce::dsp::Convolution::Stereo::yes,
                                            juce::dsp::Convolution::Trim::no, 0, juce::dsp::Convolution::Normalise::yes);
            engines[i].prepare (spec);
        }
        std::vector<float> mic[2] { std::vector<float> (blockSize), std::vector<float> (blockSize) };
        auto process = [&] {
            auto block = b.refill();
            float* channels[2] = { block.left, block.right };
            juce::dsp::AudioBlock<float> io (channels, 2, blockSize);
            // The engines run in series on one buffer, each taking the output of the one before.
            // That serves for timing, since the work of a convolution depends on its length and
            // hardly on the sample values; the result is not meant as the rack's sound.
            engines[0].process (juce::dsp::ProcessContextReplacing<float> (io));
            engines[1].process (juce::dsp::ProcessContextReplacing<float> (io));
            engines[2].process (juce::dsp::ProcessContextReplacing<float> (io));
            return block;
        };
        // All three sizes must be above zero before the clock starts, or the peer would be timed
        // with less than its full work.
        runUntil ([&] { process(); }, [&] {
            return engines[0].getCurrentIRSize() > 0 && engines[1].getCurrentIRSize() > 0 && engines[2].getCurrentIRSize() > 0;
        });
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
            benchmark::DoNotOptimize (process().left);
        setRealTimeFactor (state, start);
        state.SetLabel ("peer: 2 x mono cabinet + 1 x stereo room convolution");
    }
}

// The argument is the sample rate that rateOf reads as range (0), so it has to come first in every
// case here.
BENCHMARK (BM_FloorCopyAndGain)->Arg (44100)->Arg (48000);
BENCHMARK (BM_RackStandInModel)->Arg (44100)->Arg (48000);
BENCHMARK (BM_RackAllChannels)->Arg (44100)->Arg (48000);
BENCHMARK (BM_RackDuringModelSwitch)->Arg (44100)->Arg (48000);
BENCHMARK (BM_PeerRawConvolution)->Arg (44100)->Arg (48000);
// Every rate is paired with every combination: 2 x 8 = 16 cases.
BENCHMARK (BM_RackMesaDouble)->ArgsProduct ({ { 44100, 48000 }, { 0, 1, 2, 3, 4, 5, 6, 7 } });
BENCHMARK (BM_RackMesaDoubleDuringModelSwitch)->Arg (44100)->Arg (48000);
