#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Drives a plug-in the way a busy host and a plug-in validator do at once: an
// audio thread plays notes without pause while the message thread, in an order
// drawn from a fixed seed, sets every host parameter at random, saves and
// restores states (its own and a second instance's), changes "Max Voices"
// through the state, prepares again at other rates and block sizes, releases
// and prepares, and opens and closes the editor.
//
// As a host does, it stops its audio callback around prepareToPlay and
// releaseResources, and nothing else: parameters and states change while
// blocks run. Every sample must be finite; at checkpoints the default state is
// restored and a held note must sound at its pitch.
class HostTorture
{
public:
    using Factory = std::function<std::unique_ptr<juce::AudioProcessor>()>;

    // The plug-in's own state chunk ("VC2!", length, XML) behind the host's
    // wrapping of it, so a test can edit what the plug-in reads.
    struct ChunkAccess
    {
        std::function<juce::MemoryBlock (juce::AudioProcessor&)> get;
        std::function<void (juce::AudioProcessor&, const juce::MemoryBlock&)> set;
    };

    struct Options
    {
        unsigned seed = 20240517u;
        int operations = 400;
        int checkpointEvery = 50;
        bool editor = true;
        // Hold the processor's callback lock around each block, as the
        // framework's format wrappers do (for a processor driven directly).
        bool lockCallback = false;
        // Release before preparing again, as VST2 hosts must (the format
        // changes rates only while the plug-in is suspended).
        bool releaseBeforePrepare = false;
        // What a failure report adds about the plug-in's inner state, when the test can see it.
        std::function<std::string (juce::AudioProcessor&)> describe;
    };

    HostTorture (Factory factory, ChunkAccess chunks);
    ~HostTorture();

    // Runs the whole sequence on the calling (message) thread; returns the
    // failures found, empty when none.
    std::vector<std::string> run (const Options& options);

    // What ran, for the test's trace.
    std::string summary() const;

    // Before the framework opens the display: gives a bare X server (Xvfb
    // without a window manager) the window manager's atoms, which the
    // framework looks up once and then sets on every window it opens.
    static void prepareDisplay();

    // Runs the framework's message queue for a while on the message thread.
    static void pumpMessages (int milliseconds);

    // The fundamental of a stretch of a held note, by autocorrelation; 0 when none is clear.
    static double measurePitch (const float* samples, int count, double sampleRate);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
