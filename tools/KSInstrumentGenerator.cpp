/*
 * Synthesises a set of guitar-like recordings and the databases that tell the player where each
 * one lies. planGroups lists the groups, notes, layers and takes of every database; generate walks
 * that list, has each missing recording synthesised and appended to a compact file, and enters its
 * offset and markers in the XML. Recordings are looked up by key first, so strings and databases
 * that need the same one share it. All is built in memory, then the sample files are written, and
 * the databases after them. zones reads the same plan, so it agrees with what generate produces.
 */
#include "tools/KSInstrumentGenerator.h"

#include "base/KSAtomicFile.h"
#include "base/LocalAppInfo.h"

#include <cmath>
#include <map>
#include <tuple>

namespace
{
    constexpr double sampleRate = 44100.0;
    // MIDI notes of the open strings, lowest first. A fret adds one semitone, so fret 5 on the
    // first string is 45, the same note as the open second string.
    constexpr int openNotes[6] = { 40, 45, 50, 55, 59, 64 };
    constexpr double twoPi = 6.283185307179586;
    constexpr int slideOutEndCode = 6;
    constexpr int64_t loopSeamFrames = 441; // frames the engine's loop seam reads before a loop start

    // The numeric values are part of the recording keys. noise must stay last: single
    // articulations use noise plus their group code, which keeps them clear of the kinds before
    // it.
    enum class Kind
    {
        sustain, palmMute, naturalHarmonic, pop, artificialHarmonic, hammerOn, pullOff,
        slideUp, slideDown, slideIn, slideOut, fretRelease, slideGuitar, noise
    };

    // Groups that exist once per string: code = base - string.
    struct StringGroup
    {
        // String 0 gets the base itself and string 5 gets base - 5, so each entry takes up six
        // codes.
        int base;
        Kind kind;
        const char* prefix;
        bool common;
    };

    // The ranges fit round the codes in singleGroups: together the two tables use 0 to 93 once
    // each. Sustain, for example, takes 86 to 91, so a new group must not start inside a taken
    // range.
    constexpr StringGroup stringGroups[] = {
        { 5, Kind::slideGuitar, "SG", true },        { 12, Kind::hammerOn, "HO", false },
        { 18, Kind::naturalHarmonic, "NH", false },  { 24, Kind::pop, "POP", false },
        { 30, Kind::palmMute, "PM", false },         { 36, Kind::pullOff, "PO", false },
        { 42, Kind::artificialHarmonic, "AH", false }, { 50, Kind::fretRelease, "FR", false },
        { 59, Kind::slideDown, "SD", false },        { 67, Kind::slideIn, "SI", false },
        { 74, Kind::slideOut, "SO", false },         { 85, Kind::slideUp, "SU", false },
        { 91, Kind::sustain, "SUS", false },
    };

    // Single articulations, played at note 0.
    struct SingleGroup
    {
        int code;
        const char* name;
        double centre;   // Hz of the noise band
        double decay;    // seconds
        int bursts;      // raking / scratching repeat the hit
    };

    constexpr SingleGroup singleGroups[] = {
        { 6, "SOE", 900, 0.08, 1 },    { 43, "SPR", 2500, 0.03, 1 },  { 44, "RAK", 3000, 0.04, 5 },
        { 51, "SCR1", 1800, 0.05, 3 }, { 52, "PSC", 4000, 0.20, 1 },  { 53, "SCR2", 1400, 0.06, 2 },
        { 60, "FX1", 1200, 0.25, 1 },  { 61, "FX2", 700, 0.25, 1 },   { 68, "SLAP", 250, 0.06, 1 },
        { 75, "DN1", 2200, 0.05, 4 },  { 76, "UN1", 2600, 0.05, 4 },  { 77, "DN2", 1900, 0.06, 5 },
        { 78, "UN2", 2900, 0.06, 5 },  { 79, "SST", 1500, 0.04, 4 },  { 92, "NZ1", 3300, 0.10, 1 },
        { 93, "NZ2", 2100, 0.10, 1 },
    };

    // Timbres of the four sub-instruments (the common set uses the first).
    struct Timbre
    {
        // Despite its name, a higher brightness makes a darker tone: it is the power of the
        // partial number that levels are divided by. pluckPosition is a fraction of the string
        // length; at 0.20 the fifth partial vanishes, as it has a node there.
        double brightness, pluckPosition, decayScale, inharmonicity, body;
    };

    // For sustains the index is the number of the sub-instrument's database, so there must be an
    // entry for each sub-instrument.
    constexpr Timbre timbres[] = {
        { 1.7, 0.20, 1.0, 0.00004, 0.35 },
        { 1.1, 0.12, 1.3, 0.00020, 0.20 },
        { 1.3, 0.15, 1.1, 0.00010, 0.25 },
        { 1.2, 0.22, 1.5, 0.00015, 0.30 },
    };

    // Deterministic noise.
    struct Noise
    {
        // The whole sequence follows from the seed, so repeated runs give the same noise.
        uint32_t state;
        explicit Noise (uint32_t seed) : state (seed * 2654435761u + 12345u) {}
        float next()
        {
            state = state * 1664525u + 1013904223u;
            // Keeps the upper 24 bits, since the low bits of such a generator repeat quickly. The
            // result runs from -1 to just below 1 and fits a float exactly.
            return (float) ((double) (state >> 8) / 8388608.0 - 1.0);
        }
    };

    // Keeps its filter state between samples, so each signal needs an instance of its own. b1
    // stays 0 for the band-pass.
    struct Biquad
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;

        static Biquad bandPass (double f, double q)
        {
            Biquad b;
            // Scaled so that the gain is 1 at f, whatever q is; a higher q only narrows the band.
            const double w = twoPi * f / sampleRate, alpha = std::sin (w) / (2 * q), a0 = 1 + alpha;
            b.b0 = alpha / a0;
            b.b2 = -alpha / a0;
            b.a1 = -2 * std::cos (w) / a0;
            b.a2 = (1 - alpha) / a0;
            return b;
        }

        double process (double x)
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    const std::vector<float>& sineTable()
    {
        static const std::vector<float> table = []
        {
            // One entry more than the 4096 steps of a cycle, so that interpolating from the last
            // step can read its right neighbour.
            std::vector<float> t (4097);
            for (size_t i = 0; i < t.size(); ++i)
                t[i] = (float) std::sin (twoPi * (double) i / 4096.0);
            return t;
        }();
        return table;
    }

    inline float fastSin (double phase) // phase in cycles, [0, 1)
    {
        // The phase must stay below 1, or the read runs off the table. Phase 0.25 lands on entry
        // 1024, the top of the sine.
        const auto& t = sineTable();
        const double p = phase * 4096.0;
        const int i = (int) p;
        const float f = (float) (p - i);
        return t[(size_t) i] + (t[(size_t) i + 1] - t[(size_t) i]) * f;
    }

    // Settings for one take. The defaults are a plain pluck, and toneFor changes only what an
    // articulation needs. A negative glideOutStart or freezeAt switches that feature off, because
    // 0 is a valid time.
    struct Tone
    {
        double pitch = 60;          // MIDI pitch the tone settles on
        double seconds = 1;
        double glideFrom = 0;       // semitones from the pitch at the start
        double glideTime = 0;
        double glideOutStart = -1;  // seconds; then falls by glideOutDepth
        double glideOutDepth = 0;
        double glideOutTime = 0.2;
        double vibrato = 0;         // semitones
        double decay = 2.0;         // seconds of the fundamental
        double damping = 0.35;      // higher partials die faster
        double pickNoise = 0.3;
        double attackMs = 1.0;
        double freezeAt = -1;       // seconds; the partials hold their level from here (looped tails)
        int oddOnly = 0;            // harmonics: emphasise every second partial
        int layer = 0;
        int variant = 0;
        int timbre = 0;
    };

    // 20 ms, or 882 frames, but at most a quarter of the take. synthesize fades over this stretch
    // and loopMarkers keeps loops out of it, so both have to use the same length.
    int endFadeFrames (int frames) { return std::min (frames / 4, (int) (0.02 * sampleRate)); }

    // Adds up to 40 decaying sine partials that follow one pitch curve, mixes in pick noise and
    // two body resonances, shapes the start and end, and scales the result to the layer's peak.
    // The result is mono and holds at least one frame.
    std::vector<float> synthesize (const Tone& tone)
    {
        // The timbre isn't checked here and must be 0 to 3; pluckedTone clamps it before calling.
        const auto& tb = timbres[tone.timbre];
        const int frames = std::max (1, (int) std::lround (tone.seconds * sampleRate));
        // The pitch curve is worked out once as a frequency factor per frame, then reused by all
        // partials so they glide together.
        std::vector<double> ratio ((size_t) frames);
        for (int n = 0; n < frames; ++n)
        {
            const double t = n / sampleRate;
            double semis = 0;
            // Starts glideFrom semitones away and reaches the pitch at glideTime. With -2 and 0.06
            // s the tone is one semitone flat after 0.03 s.
            if (tone.glideTime > 0 && t < tone.glideTime)
                semis += tone.glideFrom * (1.0 - t / tone.glideTime);
            // Falls in a straight line, then holds the full depth. With a start of 0.12 s, a depth
            // of 7 and 0.2 s, the tone is 3.5 semitones down at 0.22 s.
            if (tone.glideOutStart >= 0 && t > tone.glideOutStart)
                semis -= tone.glideOutDepth * std::min (1.0, (t - tone.glideOutStart) / tone.glideOutTime);
            // A 5 Hz vibrato that grows to its full depth over the first 0.3 s, so the attack
            // stays in tune.
            semis += tone.vibrato * std::sin (twoPi * 5.0 * t) * std::min (1.0, t / 0.3);
            ratio[(size_t) n] = std::pow (2.0, semis / 12.0);
        }

        // Equal temperament with note 69 at 440 Hz; note 40 gives about 82.4 Hz.
        const double f0 = 440.0 * std::pow (2.0, (tone.pitch - 69.0) / 12.0);
        // The second layer gets a steeper fall-off of its partials, so it is duller as well as
        // quieter.
        const double brightness = tb.brightness + (tone.layer > 0 ? 0.5 : 0.0);
        const double b = tb.inharmonicity;
        // Variant, timbre and pitch set the seed, so two takes of a note differ slightly. The
        // layer is left out: both layers of a take share the same deviations.
        Noise jitter ((uint32_t) (tone.variant * 7919 + tone.timbre * 104729 + (int) (tone.pitch * 131)));
        std::vector<double> out ((size_t) frames, 0.0);

        for (int k = 1; k <= 40; ++k)
        {
            // Stiff strings stretch their upper partials. Dividing by the root of 1 + b keeps
            // partial 1 exactly at f0, so the inharmonicity doesn't detune the note.
            const double fk = f0 * k * std::sqrt (1 + b * k * k) / std::sqrt (1 + b);
            // Frequencies rise with k, so the first one too high ends the loop. The limit keeps
            // partials clear of half the sample rate: a glide that starts two semitones up still
            // stays near 19 kHz, below 22050 Hz, where it would fold back.
            if (fk * 1.06 > 18000.0)
                break;
            double amp = std::abs (std::sin (juce::MathConstants<double>::pi * k * tb.pluckPosition))
                         / std::pow ((double) k, brightness);
            // Leaves a tenth of the even partials, which gives a hollow sound.
            if (tone.oddOnly != 0 && k % 2 == 0)
                amp *= 0.1;
            amp *= 1.0 + 0.15 * jitter.next();
            // Time constant of this partial. With a decay of 2.0, a damping of 0.35 and a scale of
            // 1, partial 1 takes 2 s to fall to 37 percent, and partial 5 takes 0.83 s.
            const double tau = tone.decay * tb.decayScale / (1.0 + tone.damping * (k - 1));
            const double decayMul = std::exp (-1.0 / (tau * sampleRate));
            const double inc = fk / sampleRate;
            // A random start phase keeps the partials from all peaking together at the first
            // frame. This is the second jitter draw per partial, so changing the number of draws
            // alters all partials after it.
            double phase = 0.5 + 0.5 * jitter.next(), env = amp;
            // Without a freeze the limit is the full length, so the envelope decays to the end.
            const int freezeFrame = tone.freezeAt >= 0 ? (int) (tone.freezeAt * sampleRate) : frames;
            for (int n = 0; n < frames; ++n)
            {
                phase += inc * ratio[(size_t) n];
                // Wraps the phase into 0 to 1, the range fastSin can read.
                phase -= std::floor (phase);
                out[(size_t) n] += env * fastSin (phase);
                if (n < freezeFrame)
                    env *= decayMul;
            }
        }

        // Pick noise and the guitar body.
        Noise noise ((uint32_t) (tone.variant * 31 + tone.timbre * 17 + 3));
        // The resonances shift a little with the timbre so the sub-instruments don't share one
        // body.
        Biquad body1 = Biquad::bandPass (105.0 + 4 * tone.timbre, 6.0);
        Biquad body2 = Biquad::bandPass (220.0 + 9 * tone.timbre, 5.0);
        Biquad pick = Biquad::bandPass (3000.0, 0.7);
        // At least one frame, so the division in the ramp below is defined. The default 1 ms is 44
        // frames.
        const int attack = std::max (1, (int) (tone.attackMs * sampleRate / 1000.0));
        const int fadeOut = endFadeFrames (frames);
        for (int n = 0; n < frames; ++n)
        {
            double x = out[(size_t) n];
            const double t = n / sampleRate;
            // The pick noise dies away with a time constant of 4 ms, so it colours only the
            // attack.
            x += tone.pickNoise * pick.process (noise.next()) * std::exp (-t / 0.004);
            // Comes after the pick noise so that the noise excites the body too. Both filters see
            // the same input, because the sum is added to x only afterwards.
            x += tb.body * (body1.process (x) + body2.process (x));
            if (n < attack)
                x *= (double) n / attack;
            // Ends at 1 / fadeOut, not at zero. A take of fewer than 4 frames has a fade of 0 and
            // never gets here, so nothing is divided by zero.
            if (n >= frames - fadeOut)
                x *= (double) (frames - n) / fadeOut;
            out[(size_t) n] = x;
        }

        // A tiny floor instead of zero keeps the gain finite for a silent take.
        double peak = 1e-9;
        for (auto v : out)
            peak = std::max (peak, std::abs (v));
        std::vector<float> result ((size_t) frames);
        // Each take reaches exactly its layer's peak, whatever its partials, noise and body added
        // up to.
        const double gain = KSInstrumentGenerator::layerPeak (tone.layer) / peak;
        for (int n = 0; n < frames; ++n)
            result[(size_t) n] = (float) (out[(size_t) n] * gain);
        return result;
    }

    // A stereo image of a mono take: the right channel lags a quarter of a
    // millisecond, at the same level as the left.
    std::vector<float> widen (const std::vector<float>& mono)
    {
        // 11 frames at 44100 Hz are 0.25 ms.
        constexpr size_t lag = 11;
        std::vector<float> out (mono.size() * 2);
        for (size_t n = 0; n < mono.size(); ++n)
        {
            out[2 * n] = mono[n];
            // The right channel starts with 11 silent frames and drops the last 11 of the take, so
            // both sides keep the same frame count and markers stay valid.
            out[2 * n + 1] = n >= lag ? mono[n - lag] : 0.0f;
        }
        return out;
    }

    // Makes one unpitched take: band-filtered noise under an envelope that restarts for each
    // burst, scaled to half of full level. The seed uses the group code and the variant, and the
    // band centre moves up 5 percent per variant, so takes differ in sound as well as in noise.
    std::vector<float> noiseHit (const SingleGroup& g, double seconds, int variant)
    {
        const int frames = std::max (1, (int) std::lround (seconds * sampleRate));
        std::vector<double> out ((size_t) frames, 0.0);
        Noise noise ((uint32_t) (g.code * 977 + variant * 13));
        Biquad band = Biquad::bandPass (g.centre * (1.0 + 0.05 * variant), 1.5);
        // The bursts share the first 60 percent of the take and the last one rings out over the
        // rest. At 0.3 s with 5 bursts they come every 0.036 s.
        const double spacing = seconds * 0.6 / std::max (1, g.bursts);
        for (int n = 0; n < frames; ++n)
        {
            const double t = n / sampleRate;
            // The cap keeps the last burst running to the end instead of starting further ones.
            const int burst = std::min (g.bursts - 1, (int) (t / spacing));
            const double local = t - burst * spacing;
            // Repeated hits are a little weaker than the first. The envelope jumps back up at each
            // burst, which gives the scratching rhythm.
            double env = std::exp (-local / g.decay) * (burst == 0 ? 1.0 : 0.7);
            if (g.code == 68) // slap: a low thump under the noise
                out[(size_t) n] += 0.8 * std::sin (twoPi * 80 * t) * std::exp (-t / 0.05);
            out[(size_t) n] += env * band.process (noise.next());
        }
        double peak = 1e-9;
        for (auto v : out)
            peak = std::max (peak, std::abs (v));
        std::vector<float> result ((size_t) frames);
        // At most 10 ms, or a quarter of a very short take.
        const int fade = std::min (frames / 4, 441);
        for (int n = 0; n < frames; ++n)
        {
            double v = out[(size_t) n] / peak * 0.5;
            if (n >= frames - fade)
                v *= (double) (frames - n) / fade;
            result[(size_t) n] = (float) v;
        }
        return result;
    }

    // Recording description for a per-string kind at a note.
    Tone toneFor (Kind kind, int note, int layer, int variant, int timbre, bool tiny, bool mainInstrument)
    {
        Tone t;
        t.pitch = note;
        t.layer = layer;
        t.variant = variant;
        t.timbre = timbre;
        // The tiny set cuts most kinds to 0.1 s. Sustain has its own 0.3 s, which leaves room for
        // a steady half and a loop.
        const double shortLen = tiny ? 0.1 : 0.0;
        auto len = [&] (double full) { return tiny ? shortLen : full; };
        switch (kind)
        {
            case Kind::sustain:            t.seconds = tiny ? 0.3 : (mainInstrument ? 1.0 : 0.6); break;
            case Kind::palmMute:           t.seconds = len (0.8); t.decay = 0.09; t.damping = 1.5; break; // dies out before it ends
            // Both harmonics sound an octave above the fretted note, while their recording key
            // keeps the played note.
            case Kind::naturalHarmonic:    t.seconds = len (0.5); t.pitch += 12; t.damping = 1.2; t.pickNoise = 0.1; break;
            case Kind::artificialHarmonic: t.seconds = len (0.4); t.pitch += 12; t.oddOnly = 1; break;
            case Kind::pop:                t.seconds = len (0.4); t.pickNoise = 0.8; t.damping = 0.2; break;
            case Kind::hammerOn:
            // A slow 4 ms attack and almost no pick noise, since the string isn't struck by a
            // pick.
            case Kind::pullOff:            t.seconds = len (0.35); t.pickNoise = 0.05; t.attackMs = 4; break;
            // The glide starts below the note and arrives from there; slideDown has the opposite
            // sign and arrives from above.
            case Kind::slideUp:            t.seconds = len (0.35); t.glideFrom = -2; t.glideTime = 0.06; t.pickNoise = 0.05; break;
            case Kind::slideDown:          t.seconds = len (0.35); t.glideFrom = 2; t.glideTime = 0.06; t.pickNoise = 0.05; break;
            case Kind::slideIn:            t.seconds = len (0.35); t.glideFrom = -3; t.glideTime = 0.08; break;
            case Kind::slideOut:           t.seconds = len (0.35); t.glideOutStart = 0.12; t.glideOutDepth = 7; break;
            case Kind::fretRelease:        t.seconds = len (0.12); t.decay = 0.04; t.pickNoise = 1.5; break;
            case Kind::slideGuitar:        t.seconds = len (0.6); t.glideFrom = -1; t.glideTime = 0.1; t.vibrato = 0.1; break;
            case Kind::noise:              break;
        }
        return t;
    }

    //==============================================================================
    // One compact file being assembled in memory.
    struct CompactFile
    {
        juce::String name;
        juce::MemoryBlock data;
        // Maps a recording to the byte position of its header in data, so it is stored once
        // however many zones use it.
        std::map<std::tuple<int, int, int, int>, int64_t> offsets; // (kind, pitch, layer, variant)

        // `samples` holds `channels` interleaved channels; 2 or 3 bytes per sample.
        int64_t append (const std::vector<float>& samples, int channels = 1, int bytesPerSample = 2)
        {
            // Taken before writing, so it points to the header of this recording.
            const auto offset = (int64_t) data.getSize();
            // The true keeps the earlier recordings and writes behind them.
            juce::MemoryOutputStream out (data, true);
            out.write ("kswvPleaseDontHack", 18);
            out.writeByte ((char) channels);
            out.writeByte ((char) bytesPerSample);
            // Counts frames, not single values. The header takes 32 bytes: 18 + 1 + 1 + 8 + 4. A
            // mono 16-bit take of 44100 frames thus needs 88232 bytes, and that is where a
            // recording after it would begin.
            out.writeInt64 ((juce::int64) (samples.size() / (size_t) channels));
            out.write ("boom", 4);
            for (auto s : samples)
            {
                if (bytesPerSample == 2)
                {
                    // Scaling by 32768 would push +1.0 one step past the largest 16-bit value, so
                    // it is limited to 32767. A peak of 0.8 becomes 26214.
                    out.writeShort ((short) juce::jlimit (-32768, 32767, (int) std::lround (s * 32768.0f)));
                    continue;
                }
                const int v = juce::jlimit (-8388608, 8388607, (int) std::lround ((double) s * 8388608.0));
                // Three bytes, lowest first, matching the byte order of the 16-bit branch.
                out.writeByte ((char) (v & 0xff));
                out.writeByte ((char) ((v >> 8) & 0xff));
                out.writeByte ((char) ((v >> 16) & 0xff));
            }
            return offset;
        }
    };

    // Loop, cue and release positions of one recording, in frames.
    struct Markers
    {
        int64_t loopStart = 0, loopEnd = 0; // stored start: the seam crossfade begins here
        // Zero means not set: addSample turns UseCue and UseLoop on only for positions above zero.
        int64_t cue = 0, release = 0;
    };

    // Builds the XML of one database. The three pointers lead to elements owned by root, so a
    // writer must not be copied: the copy would go on adding to the first one's tree. generate
    // therefore keeps each behind a unique_ptr.
    struct DatabaseWriter
    {
        juce::String code;
        juce::XmlElement root { "DBConfigs" };
        juce::XmlElement* groups = nullptr;
        juce::XmlElement* cycles = nullptr;
        juce::XmlElement* samples = nullptr;
        // Counts up across all groups of this database; other databases start again at 1.
        int nextSampleId = 1;

        explicit DatabaseWriter (const juce::String& c, const juce::StringArray& fileNames) : code (c)
        {
            root.setAttribute ("DBName", code);
            auto* compact = root.createNewChildElement ("CompactConfigs");
            // Attribute names count from 1, so the first file in the list becomes
            // CompactFileName1.
            for (int i = 0; i < fileNames.size(); ++i)
                compact->setAttribute ("CompactFileName" + juce::String (i + 1), fileNames[i]);
            groups = root.createNewChildElement ("GroupConfigs");
            cycles = root.createNewChildElement ("CycleConfigs");
            samples = root.createNewChildElement ("SampleConfigs");
            root.createNewChildElement ("AdditionalConfigs");
        }

        void addGroup (int id, const juce::String& name)
        {
            auto* g = groups->createNewChildElement ("Group");
            g->setAttribute ("GroupID", id);
            g->setAttribute ("Name", name);
        }

        void addCycle (int cycleId, int owner, int note, int layer)
        {
            auto* c = cycles->createNewChildElement ("Cycle");
            c->setAttribute ("CycleGroupID", cycleId);
            c->setAttribute ("OwnerGroupID", owner);
            c->setAttribute ("RootNote", note);
            c->setAttribute ("VelLayer", layer);
        }

        void addSample (const juce::String& groupName, int note, int layer, int cycle, int cycleId,
                        const juce::String& file, int64_t offset, const Markers& m)
        {
            auto* s = samples->createNewChildElement ("Sample");
            s->setAttribute ("SampleID", nextSampleId++);
            s->setAttribute ("GroupName", groupName);
            s->setAttribute ("RootNote", note);
            s->setAttribute ("VelLayer", layer);
            s->setAttribute ("Cycle", cycle);
            s->setAttribute ("UseLoop", m.loopEnd > 0 ? 1 : 0);
            // The 64-bit positions are written as text, because the integer form of setAttribute
            // takes an int.
            s->setAttribute ("LoopStartPos", juce::String (m.loopStart));
            s->setAttribute ("LoopEndPos", juce::String (m.loopEnd));
            s->setAttribute ("CueStartPos", juce::String (m.cue));
            s->setAttribute ("relPos", juce::String (m.release));
            s->setAttribute ("UseCue", m.cue > 0 ? 1 : 0);
            s->setAttribute ("CycleGroupID", cycleId);
            s->setAttribute ("CompactFileName", file);
            s->setAttribute ("Offset", juce::String (offset));
        }
    };

    // Used for both writing and checking, so generate and isComplete look for the same names.
    juce::String databaseFileName (const juce::String& code) { return code + "_DBConfig.cf"; }
}

//==============================================================================
float KSInstrumentGenerator::layerPeak (int layer)
{
    // Layer 0 is the loud one at 0.8; the layers above it are half as high.
    return layer <= 0 ? 0.8f : 0.4f;
}

std::vector<float> KSInstrumentGenerator::pluckedTone (double midiPitch, double seconds, int layer, int variant,
                                                       int timbre)
{
    Tone t;
    t.pitch = midiPitch;
    t.seconds = seconds;
    t.layer = layer;
    t.variant = variant;
    // Callers may pass any number; without the clamp it would index past the timbre table.
    t.timbre = juce::jlimit (0, 3, timbre);
    return synthesize (t);
}

juce::File KSInstrumentGenerator::defaultFolder()
{
    // If no product folder is known, the empty File is passed on instead of being given a child
    // name.
    const auto product = LocalAppInfo::getInstance().getProductFolder();
    return product == juce::File() ? juce::File() : product.getChildFile ("Instruments");
}

juce::StringArray KSInstrumentGenerator::databaseCodes()
{
    // Sub-instruments come first and the common set last. planGroups and generate take size() - 1
    // as the index of the common database, so this order must stay.
    auto& info = LocalAppInfo::getInstance();
    juce::StringArray codes;
    for (int i = 0; i < info.getSubInstrumentCount(); ++i)
        codes.add (info.getSubInstrumentCode (i));
    codes.add (info.getCommonInstrumentCode());
    return codes;
}

bool KSInstrumentGenerator::isComplete (const juce::File& folder)
{
    // Looks only for the databases. That is enough to spot an interrupted first run, because
    // generate writes them after all sample files; it doesn't check the contents.
    for (auto& code : databaseCodes())
        if (! folder.getChildFile (databaseFileName (code)).existsAsFile())
            return false;
    return true;
}

namespace
{
    // One group of one database: which notes it answers and how each is recorded.
    struct GroupPlan
    {
        int database = 0; // index into databaseCodes()
        int group = 0;
        juce::String name;
        std::vector<int> notes;
        // Exactly one of the two pointers is set, and generate branches on it. They point into the
        // constant tables above, so copying a plan is cheap and leaves them valid.
        const StringGroup* stringGroup = nullptr; // else a single articulation
        const SingleGroup* single = nullptr;
        int string = 0;  // 0..5, low E first
        int layers = 1, variants = 1;
    };

    // Lists every group of every database in the order generate handles them. The common database
    // gets only the groups marked common, the others get the rest plus the single articulations.
    std::vector<GroupPlan> planGroups (const KSInstrumentGenerator::Options& options)
    {
        const auto codes = KSInstrumentGenerator::databaseCodes();
        const int subCount = codes.size() - 1;
        // The fret range includes the open string: 0 to 2 gives 3 notes per string, 0 to 22 gives
        // 23.
        const int lastFret = options.tiny ? 2 : 22;
        std::vector<GroupPlan> plans;

        for (int d = 0; d < codes.size(); ++d)
        {
            const bool common = d == subCount;
            const bool main = d == 0;
            for (const auto& sg : stringGroups)
            {
                if (sg.common != common)
                    continue;
                const bool isSustain = sg.kind == Kind::sustain;
                for (int s = 0; s < 6; ++s)
                {
                    GroupPlan g;
                    g.database = d;
                    // Codes run down while strings run up. For sustain, string 0 becomes group 91
                    // with the name SUS6, and string 5 becomes group 86 with the name SUS1.
                    g.group = sg.base - s;
                    g.name = juce::String (sg.prefix) + juce::String (6 - s);
                    g.stringGroup = &sg;
                    g.string = s;
                    g.layers = isSustain ? 2 : 1;
                    // The main sustains rotate through three recordings.
                    g.variants = isSustain ? (main ? 3 : 1) : (sg.kind == Kind::palmMute ? 2 : 1);
                    // Neighbouring strings overlap in notes; the groups remain separate even where
                    // they later share a recording.
                    for (int fret = 0; fret <= lastFret; ++fret)
                        g.notes.push_back (openNotes[s] + fret);
                    plans.push_back (std::move (g));
                }
            }

            if (common)
                continue;
            for (const auto& single : singleGroups)
            {
                // Single articulations play at note 0, except the slide-out
                // end, which keeps the key of the slide it ends: it answers
                // every note a string plays, with the same recordings.
                GroupPlan g;
                g.database = d;
                g.group = single.code;
                g.name = single.name;
                g.single = &single;
                g.variants = 2;
                // Note 0 is kept for the slide-out end as well. In the full set its range is 40 to
                // 86, which makes 48 notes in all.
                g.notes.push_back (0);
                if (single.code == slideOutEndCode)
                    for (int n = openNotes[0]; n <= openNotes[5] + lastFret; ++n)
                        g.notes.push_back (n);
                plans.push_back (std::move (g));
            }
        }
        return plans;
    }

    // Cue and release points the fingerstyle rules start legato notes,
    // fret releases and slides from.
    Markers cueMarkers (Kind kind)
    {
        // Positions are in frames: 0.02 s is 882 and 0.05 s is 2205. Kinds not listed keep zeros,
        // so they have no cue.
        Markers m;
        switch (kind)
        {
            case Kind::hammerOn:
            case Kind::pullOff:     m.cue = (int64_t) (0.02 * sampleRate); break;
            case Kind::fretRelease: m.cue = (int64_t) (0.01 * sampleRate); break;
            case Kind::slideUp:
            case Kind::slideDown:
            case Kind::slideOut:    m.cue = (int64_t) (0.02 * sampleRate); m.release = (int64_t) (0.05 * sampleRate); break;
            case Kind::slideIn:     m.cue = (int64_t) (0.015 * sampleRate); break;
            default: break;
        }
        return m;
    }

    // A steady tail from freezeAt on, looped over whole periods of the
    // fundamental so the seam crossfade joins like phases.
    Markers loopMarkers (const Tone& tone, int frames)
    {
        // Needs a tone with freezeAt set. For note 40 over 1 s with a freeze at 0.5 s, a period is
        // about 535.15 frames and the loop starts near frame 24255. The limit is 43216, so 35
        // whole periods fit, or 18730 frames.
        Markers m;
        const double period = sampleRate / (440.0 * std::pow (2.0, (tone.pitch - 69.0) / 12.0));
        // The extra 5 percent of the length leaves room for the seam, which reads 441 frames
        // before the start. At 0.6 s it is 1323 frames, so the seam lies wholly in the steady
        // part.
        const auto start = (int64_t) std::ceil ((tone.freezeAt + 0.05 * tone.seconds) * sampleRate);
        // Ends the loop before the closing fade; a loop reaching into it would dip in level on
        // every pass.
        const int64_t limit = frames - endFadeFrames (frames) - 2;
        const auto periods = (int64_t) std::floor ((double) (limit - start) / period);
        // Without one whole period, or without enough frames before the start for the seam, the
        // markers stay empty and the sample is stored as unlooped.
        if (periods < 1 || start < loopSeamFrames)
            return m;
        m.loopStart = start - loopSeamFrames;
        // Rounded once over the whole span, so the error is at most half a frame however many
        // periods the loop holds.
        m.loopEnd = start + (int64_t) std::lround ((double) periods * period);
        return m;
    }

    // An explicit choice wins; otherwise full sets are looped and tiny ones aren't.
    bool wantsLoops (const KSInstrumentGenerator::Options& options) { return options.loops.value_or (! options.tiny); }
}

std::vector<KSInstrumentGenerator::Zone> KSInstrumentGenerator::zones (const Options& options)
{
    const auto codes = databaseCodes();
    std::vector<Zone> result;
    // One zone per group and note. Layers and takes aren't listed separately.
    for (const auto& g : planGroups (options))
        for (const int note : g.notes)
            result.push_back ({ codes[g.database], g.group, note });
    return result;
}

// Returns an empty text on success, else what failed. Nothing but the folder is touched until all
// recordings are finished, so the whole set has to fit in memory.
juce::String KSInstrumentGenerator::generate (const juce::File& folder, const Options& options)
{
    if (! KSAtomicFile::ensureFolder (folder))
        return "Cannot create " + folder.getFullPathName();

    const auto codes = databaseCodes();
    const int subCount = codes.size() - 1;
    const bool loops = wantsLoops (options);

    // Articulations other than sustain are shared by the sub-instruments
    // (one file all of them name); each has its own sustain recordings.
    CompactFile shared { "ZUNO_Articulations.kcf", {}, {} };
    // One file and one writer per database, both indexed like databaseCodes(). The vector must not
    // grow during the loop over the plan, where target refers to one of its elements.
    std::vector<CompactFile> files;
    std::vector<std::unique_ptr<DatabaseWriter>> writers;
    for (int d = 0; d < codes.size(); ++d)
    {
        files.push_back ({ codes[d] + "_Main.kcf", {}, {} });
        juce::StringArray names { files.back().name };
        // The common database keeps its recordings in its own file and never refers to the shared
        // one.
        if (d != subCount)
            names.add (shared.name);
        writers.push_back (std::make_unique<DatabaseWriter> (codes[d], names));
    }
    // Markers are kept next to the offsets because a recording found again isn't synthesised a
    // second time, yet its entry still needs the same positions.
    std::map<std::tuple<juce::String, int, int, int, int>, Markers> markersOf; // (file, kind, pitch, layer, variant)

    for (const auto& g : planGroups (options))
    {
        const int d = g.database;
        auto& writer = *writers[(size_t) d];
        writer.addGroup (g.group, g.name);
        // Cycle numbers start again in each group, so one is unique only together with its owner.
        int cycleId = 0;

        if (g.single != nullptr)
        {
            for (const int note : g.notes)
            {
                // A cycle collects the takes of one note and layer; the samples below join it
                // through cycleId and count from 1 within it.
                writer.addCycle (++cycleId, g.group, note, 0);
                for (int v = 0; v < g.variants; ++v)
                {
                    // The note isn't part of the key, so all 48 notes of the slide-out end share
                    // two recordings, as do all sub-instruments.
                    const auto key = std::make_tuple ((int) Kind::noise + g.group, 0, 0, v);
                    auto found = shared.offsets.find (key);
                    if (found == shared.offsets.end())
                        found = shared.offsets.emplace (key, shared.append (noiseHit (*g.single, options.tiny ? 0.1 : 0.3, v))).first;
                    writer.addSample (g.name, note, 0, v + 1, cycleId, shared.name, found->second, {});
                }
            }
            continue;
        }

        const auto kind = g.stringGroup->kind;
        const bool common = d == subCount;
        const bool isSustain = kind == Kind::sustain;
        // Sustains and the common set go into the database's own file. The rest goes into the
        // shared file, where the first database to need a recording creates it and later ones find
        // it.
        auto& target = (isSustain || common) ? files[(size_t) d] : shared;
        // Shared recordings use the first timbre, so the result doesn't depend on which database
        // creates them.
        const int timbre = &target == &shared ? 0 : (common ? 0 : d);
        for (const int note : g.notes)
            for (int layer = 0; layer < g.layers; ++layer)
            {
                writer.addCycle (++cycleId, g.group, note, layer);
                for (int v = 0; v < g.variants; ++v)
                {
                    // The string isn't part of the key: note 45 on fret 5 of the lowest string and
                    // on the open second string is one recording, listed under two groups.
                    const auto key = std::make_tuple ((int) kind, note, layer, v);
                    auto found = target.offsets.find (key);
                    const auto markerKey = std::make_tuple (target.name, (int) kind, note, layer, v);
                    if (found == target.offsets.end())
                    {
                        auto tone = toneFor (kind, note, layer, v, timbre, options.tiny, d == 0);
                        Markers m = cueMarkers (kind);
                        // Must be set before synthesize, since loopMarkers relies on the partials
                        // holding their level from the halfway point.
                        if (isSustain && loops)
                            tone.freezeAt = 0.5 * tone.seconds;
                        auto mono = synthesize (tone);
                        if (isSustain && loops)
                        {
                            // Only the loop fields are copied, so any cue and release positions
                            // set before remain.
                            const auto loop = loopMarkers (tone, (int) mono.size());
                            m.loopStart = loop.loopStart;
                            m.loopEnd = loop.loopEnd;
                        }
                        // Positions count frames, so they also hold for the widened stereo take,
                        // which has as many frames as the mono one.
                        markersOf[markerKey] = m;

                        // The main sustain's third take is a stereo 24-bit
                        // recording: those read paths play generated content.
                        if (isSustain && v == 2)
                            found = target.offsets.emplace (key, target.append (widen (mono), 2, 3)).first;
                        else
                            found = target.offsets.emplace (key, target.append (mono)).first;
                    }
                    // Runs for reused recordings too: each zone gets its own entry, even where
                    // several share a file and an offset.
                    writer.addSample (g.name, note, layer, v + 1, cycleId, target.name, found->second, markersOf[markerKey]);
                }
            }
    }

    // Sample files first, the databases last: an interrupted run leaves no
    // database that names missing recordings, and --if-missing retries it.
    files.push_back (std::move (shared));
    // The shared file was moved to the end of the list, so this loop writes it too. The first
    // failure ends the run before any database is written.
    for (auto& f : files)
        if (! KSAtomicFile::replaceWithData (folder.getChildFile (f.name), f.data.getData(), f.data.getSize()))
            return "Cannot write " + folder.getChildFile (f.name).getFullPathName();
    for (auto& w : writers)
    {
        const auto target = folder.getChildFile (databaseFileName (w->code));
        if (! KSAtomicFile::replaceWithText (target, w->root.toString()))
            return "Cannot write " + target.getFullPathName();
    }
    return {};
}
