#pragma once

#include "fx/BiquadFilter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <memory>

// One impulse response of the reverb: the response as read (`plain`) and
// three processed copies (bass-shelved, treble-shelved, sized), each after
// padSamples of silence from which the pre-delay is taken. Small command
// lists redo only the steps a change needs. The copies are made on first use.
//
// Threads: built and changed by the reverb's control side only (its worker,
// or the preparing thread), never while another thread uses it.
class KSImpulseResponse
{
public:
    static constexpr int defaultPadSamples = 96000;
    static constexpr double maxFileRate = 768000.0;

    enum Command
    {
        applyBass = 0,
        applyTreble = 1,
        resize = 2,
        dropBass = 3,
        dropTreble = 4
    };

    // The codes of one run, in order.
    struct Commands
    {
        std::array<int, 4> codes {};
        int count = 0;

        void add (int code) noexcept { codes[(size_t) count++] = code; }
        bool operator== (std::initializer_list<int> list) const noexcept
        {
            return (int) list.size() == count && std::equal (list.begin(), list.end(), codes.begin());
        }
    };

    explicit KSImpulseResponse (int padSamples = defaultPadSamples);

    // A response read from a WAV file or from WAV bytes: null when no WAV
    // reader results, when it holds no frames, when its rate is not positive
    // or above maxFileRate, when its header claims more frames than the bytes
    // hold, when it lasts longer than maxSeconds (0: no limit) or when a
    // sample is not finite.
    static std::unique_ptr<KSImpulseResponse> fromWav (std::unique_ptr<juce::InputStream> stream, int padSamples,
                                                       double maxSeconds = 0.0);
    static std::unique_ptr<KSImpulseResponse> fromWavFile (const juce::File& file, int padSamples, double maxSeconds);

    // Reads the whole response after the pad. A mono response feeds both channels.
    void load (juce::AudioFormatReader& reader);

    // Frames of the response itself (after the pad).
    int getLength() const noexcept { return length; }
    int getPadSamples() const noexcept { return padSamples; }

    // Stores the size and runs [resize].
    void setSize (int percent);
    // Brings the applied shelves to the wanted ones (the command table).
    Commands applyFilters (BiquadFilter& bassFilter, bool bassWanted, BiquadFilter& trebleFilter, bool trebleWanted);
    // After a shelf's gain changed: redoes what depends on it.
    Commands queueFilterCommands (BiquadFilter& bassFilter, BiquadFilter& trebleFilter, bool bassChanged);
    void runCommands (const Commands& commands, BiquadFilter& bassFilter, BiquadFilter& trebleFilter);

    // The buffer that holds the response as the applied steps leave it.
    const juce::AudioBuffer<float>& currentBuffer() const noexcept;
    // Where the part handed to the convolution starts: the pre-delay is silence kept from the pad.
    int loadStart() const noexcept { return std::max (padSamples - preDelaySamples, 0); }

    // The size law on n frames in place (one channel); fewer than 3 frames are left alone.
    static void applySizeLaw (float* samples, int n, int percent) noexcept;

    juce::AudioBuffer<float> plain, bassShelved, trebleShelved, sized;
    juce::String path;
    float fileRate = 44100.0f;
    int preDelaySamples = 0;
    int sizePercent = 100;
    bool bassApplied = false, trebleApplied = false;
    // 2: the bass shelf went on last, on top of the treble one; 3: the treble shelf did.
    int lastShelf = 0;

private:
    void ensureCopies();
    void runShelf (BiquadFilter& filter, const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& target);
    const juce::AudioBuffer<float>& unshelved() const noexcept { return sizePercent == 100 ? plain : sized; }

    int padSamples;
    int length = 0;
};
