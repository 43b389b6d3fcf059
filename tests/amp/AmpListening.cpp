/*
 * Supplies what is needed to audition and measure the amp models: a catalogue of them, a test
 * tone, a renderer and level figures. Each catalogue entry pairs a factory with a loud setting, a
 * clean setting and the knobs worth sweeping, all as callables on the base model type. A caller
 * builds a model, applies a setting, feeds it a sine through the renderer and passes the result to
 * the spectral or peak measure. Nothing here resets a model, so its knobs and signal history carry
 * over from one render to the next.
 */
#include "tests/amp/AmpListening.h"

#include "amp/KSGuitarAmp57D.h"
#include "amp/KSGuitarAmp65Delux.h"
#include "amp/KSGuitarAmpDouble.h"
#include "amp/KSGuitarAmpJC120.h"
#include "amp/KSGuitarAmpJCM800.h"
#include "amp/KSGuitarAmpTriple.h"
#include "amp/KSGuitarAmpTwinReverb.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace AmpListening
{
    namespace
    {
        // Captures the code by value, so the returned callable stays valid after this function has
        // ended. Range ends left out become 0 and 10.
        KnobSpec code (const char* name, int setterCode, float lowest = 0.0f, float highest = 10.0f)
        {
            return { name, [setterCode] (KSGuitarAmpModel& m, float v) { m.setParameter (setterCode, v); }, lowest, highest };
        }

        // The same for knobs reached through setStageValue. Row numbers and setter codes are
        // separate numberings, so one must not be passed to the other's helper.
        KnobSpec row (const char* name, int parameterRow, float lowest = 0.0f, float highest = 10.0f)
        {
            return { name, [parameterRow] (KSGuitarAmpModel& m, float v) { m.setStageValue (parameterRow, v); }, lowest,
                     highest };
        }
    }

    // The list is built on the first call and lives until the program ends, so references into it
    // stay valid. It holds only callables; no amp exists until a factory is run.
    const std::vector<ModelSpec>& models()
    {
        static const std::vector<ModelSpec> list {
            { "57 Tweed", [] { return std::unique_ptr<KSGuitarAmpModel> (std::make_unique<KSGuitarAmp57D>()); },
              [] (KSGuitarAmpModel& m) { m.setParameter (KSGuitarAmp57D::gainCode, 12.0f); },
              [] (KSGuitarAmpModel& m) { m.setParameter (KSGuitarAmp57D::gainCode, 2.0f); },
              { code ("Tone", KSGuitarAmp57D::toneCode, 1, 12), code ("Gain", KSGuitarAmp57D::gainCode, 1, 12),
                code ("Master", KSGuitarAmp57D::masterCode, 1, 12) } },
            { "65 Twang", [] { return std::unique_ptr<KSGuitarAmpModel> (std::make_unique<KSGuitarAmpTwinReverb>()); },
              [] (KSGuitarAmpModel& m) { m.setParameter (KSGuitarAmpTwinReverb::volumeCode, 10.0f); },
              [] (KSGuitarAmpModel& m) { m.setParameter (KSGuitarAmpTwinReverb::volumeCode, 2.0f); },
              { code ("Volume", KSGuitarAmpTwinReverb::volumeCode, 1, 10), code ("Bass", KSGuitarAmpTwinReverb::bassCode, 1, 10),
                code ("Middle", KSGuitarAmpTwinReverb::middleCode, 1, 10),
                code ("Treble", KSGuitarAmpTwinReverb::trebleCode, 1, 10),
                code ("Master", KSGuitarAmpTwinReverb::masterCode, 1, 10) } },
            { "65 Delight", [] { return std::unique_ptr<KSGuitarAmpModel> (std::make_unique<KSGuitarAmp65Delux>()); },
              [] (KSGuitarAmpModel& m) {
                  m.setStageValue (KSGuitarAmp65Delux::volumeRow, 10.0f);
                  // The clean setting touches only the volume, so in the same instance the bright
                  // switch stays on after it.
                  m.setBright (true);
              },
              [] (KSGuitarAmpModel& m) { m.setStageValue (KSGuitarAmp65Delux::volumeRow, 2.0f); },
              { row ("Volume", KSGuitarAmp65Delux::volumeRow), row ("Treble", KSGuitarAmp65Delux::trebleRow),
                row ("Middle", KSGuitarAmp65Delux::midRow), row ("Bass", KSGuitarAmp65Delux::bassRow),
                row ("Master", KSGuitarAmp65Delux::intensityRow) } },
            { "Jazz 120", [] { return std::unique_ptr<KSGuitarAmpModel> (std::make_unique<KSGuitarAmpJC120>()); },
              [] (KSGuitarAmpModel& m) {
                  m.setParameter (KSGuitarAmpJC120::distortionCode, 10.0f);
                  m.setParameter (KSGuitarAmpJC120::volumeCode, 10.0f);
              },
              [] (KSGuitarAmpModel& m) {
                  // Zero lies below the 0.1 at which the distortion switch turns on, so the stage
                  // is switched off, not just turned down.
                  m.setParameter (KSGuitarAmpJC120::distortionCode, 0.0f);
                  m.setParameter (KSGuitarAmpJC120::volumeCode, 2.0f);
              },
              { code ("Treble", KSGuitarAmpJC120::trebleCode), code ("Volume", KSGuitarAmpJC120::volumeCode),
                code ("Middle", KSGuitarAmpJC120::middleCode), code ("Bass", KSGuitarAmpJC120::bassCode),
                code ("Distortion", KSGuitarAmpJC120::distortionCode), code ("Master", KSGuitarAmpJC120::masterCode) } },
            { "Lead 800", [] { return std::unique_ptr<KSGuitarAmpModel> (std::make_unique<KSGuitarAmpJCM800>()); },
              [] (KSGuitarAmpModel& m) { m.setParameter (KSGuitarAmpJCM800::preampKnob, 10.0f); },
              [] (KSGuitarAmpModel& m) { m.setParameter (KSGuitarAmpJCM800::preampKnob, 2.0f); },
              { code ("Presence", KSGuitarAmpJCM800::presenceKnob), code ("Bass", KSGuitarAmpJCM800::bassKnob),
                code ("Middle", KSGuitarAmpJCM800::middleKnob), code ("Treble", KSGuitarAmpJCM800::trebleKnob),
                code ("Master", KSGuitarAmpJCM800::masterKnob), code ("Preamp", KSGuitarAmpJCM800::preampKnob) } },
            // Channel 3 "Mod" loud; channel 1 clean.
            { "Metal Treble", [] { return std::unique_ptr<KSGuitarAmpModel> (std::make_unique<KSGuitarAmpTriple>()); },
              [] (KSGuitarAmpModel& m) {
                  // Code 0 picks the channel counting from zero, so 2 means channel 3. Code 18 is
                  // the Gain in the knob list below.
                  m.setParameter (0, 2.0f);
                  m.setParameter (15, 0.0f);
                  m.setParameter (18, 10.0f);
              },
              [] (KSGuitarAmpModel& m) {
                  // Codes 1 and 4 are not in the knob list, which runs from 16 to 21: sweeping
                  // those knobs does not undo what is set here.
                  m.setParameter (0, 0.0f);
                  m.setParameter (1, 1.0f);
                  m.setParameter (4, 2.0f);
              },
              { code ("Presence", 16), code ("Master", 17), code ("Gain", 18), code ("Bass", 19), code ("Middle", 20),
                code ("Treble", 21) } },
            // Channel 3 "Modern" loud; channel 1 clean.
            { "Mesa Double",
              [] {
                  auto m = std::make_unique<KSGuitarAmpDouble>();
                  // Waits up to 15 x 60 x 1000 ms, a quarter of an hour, for the tables before the
                  // model is handed out. It has to happen here, while the pointer still has the
                  // concrete type.
                  m->getTables().waitUntilDone (15 * 60 * 1000);
                  // A unique_ptr cannot be copied, so the move is needed to pass ownership on as
                  // the base type.
                  return std::unique_ptr<KSGuitarAmpModel> (std::move (m));
              },
              [] (KSGuitarAmpModel& m) {
                  m.setParameter (0, 2.0f);
                  m.setParameter (3, 0.0f);
                  m.setParameter (1, 10.0f);
              },
              [] (KSGuitarAmpModel& m) {
                  m.setParameter (0, 0.0f);
                  m.setParameter (17, 1.0f);
                  m.setParameter (15, 2.0f);
              },
              { code ("Gain", 1), code ("Master", 2), code ("Treble", 4), code ("Bass", 5), code ("Mid", 6),
                code ("Presence", 7) } },
        };
        return list;
    }

    // Gives bin whole cycles in each period samples, a frequency of bin x sampleRate / period.
    // With period equal to the transform length, the tone falls exactly on one bin. The period
    // must not be zero.
    std::vector<float> sine (int bin, int period, int numSamples, float amplitude)
    {
        std::vector<float> x ((size_t) numSamples);
        // The modulo makes each period repeat bit for bit and keeps the angle small, so long
        // signals lose no precision. The product starts from a double, so a large bin cannot
        // overflow an int.
        for (int i = 0; i < numSamples; ++i)
            x[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * bin * (i % period) / period);
        return x;
    }

    // Feeds the same signal to both sides and returns the left one. The input is copied, since the
    // model writes in place. A block size of zero would never advance the loop.
    std::vector<float> render (AmpProcessor& model, const std::vector<float>& input, int blockSize)
    {
        std::vector<float> left (input), right (input);
        for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
        {
            // The last block may be short: 1000 samples in blocks of 512 run as 512 and 488.
            const int n = (int) std::min ((size_t) blockSize, input.size() - start);
            AudioBlockPair block { left.data() + start, right.data() + start };
            model.processStereo (n, block);
        }
        return left;
    }

    // Returns the energy lying off the multiples of bin relative to the energy on them, in dB.
    // Choose bin to be at least 10, as the lobes of closer harmonics leave nothing between them.
    // It should also not divide the length: otherwise products folded back from above half the
    // sample rate land on harmonics and go uncounted. Any odd bin above 1 meets this.
    double nonHarmonicDb (const std::vector<float>& x, int bin, double sampleRate)
    {
        const int n = (int) x.size();
        const int order = juce::roundToInt (std::log2 ((double) n));
        // The transform takes only powers of two: 1000 samples would round to order 10, which
        // means 1024. The check runs in debug builds only.
        jassert ((1 << order) == n);
        // Blackman-Harris: sidelobes 92 dB down, main lobe four bins each side.
        std::vector<float> data ((size_t) (2 * n), 0.0f);
        for (int i = 0; i < n; ++i)
        {
            const double t = 2.0 * juce::MathConstants<double>::pi * i / n;
            const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
            data[(size_t) i] = (float) (x[(size_t) i] * w);
        }
        juce::dsp::FFT fft (order);
        // JUCE works in place and needs room for 2n floats, hence the doubled buffer. Only bins 0
        // to n / 2 are read below, so the negative frequencies can be skipped.
        fft.performFrequencyOnlyForwardTransform (data.data(), true);

        // Leaves out DC and anything below 20 Hz: 65536 samples at 44100 Hz start at bin 30.
        const int lowest = (int) std::ceil (20.0 * n / sampleRate);
        constexpr int lobe = 4;
        double harmonic = 0.0, other = 0.0;
        for (int k = lowest; k <= n / 2; ++k)
        {
            // With bin 100, k = 296 rounds to 300 and counts as harmonic, being 4 away; k = 295 is
            // 5 away and does not.
            const int nearest = juce::roundToInt ((double) k / bin) * bin;
            const double p = (double) data[(size_t) k] * data[(size_t) k];
            // Near DC the nearest multiple is 0, which is no harmonic, so that energy goes to the
            // other side.
            if (nearest >= bin && std::abs (k - nearest) <= lobe)
                harmonic += p;
            else
                other += p;
        }
        // The sums are already powers, hence 10 and not 20. The tiny terms avoid a division by
        // zero and the log of zero; a silent input therefore reads 0 dB, not a very low figure.
        return 10.0 * std::log10 ((other + 1e-30) / (harmonic + 1e-30));
    }

    // An empty range gives 0, which toDb turns into its floor.
    double peak (const float* x, int numSamples)
    {
        double p = 0.0;
        for (int i = 0; i < numSamples; ++i)
            p = std::max (p, (double) std::abs (x[i]));
        return p;
    }

    // For amplitudes, so 0.5 gives about -6.02. Zero or less gives -400, a finite floor that can
    // still be compared and averaged.
    double toDb (double gain) { return gain > 0.0 ? 20.0 * std::log10 (gain) : -400.0; }

    double peakDb (const float* x, int numSamples) { return toDb (peak (x, numSamples)); }
}
