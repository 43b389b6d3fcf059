#pragma once

#include <atomic>
#include <vector>

// A sample delay line whose length is set in seconds or samples and follows
// the sample rate. Length and rate setters may run on any thread: they only
// record the new length and ask for a resize, which the audio thread applies
// in update() at the start of its next block. The storage is reserved by the
// owner before processing starts (construction or reserve()), so update()
// never allocates: a length beyond the reserve is held at the reserve.
class CircularBuffer
{
public:
    CircularBuffer (float lengthSeconds, float sampleRate);
    virtual ~CircularBuffer() = default;

    // Any thread. Returns the new length in samples (at least 1).
    virtual int setLengthSeconds (float seconds);
    // Any thread. No lower bound: a length of 0 makes the buffer pass audio unchanged.
    virtual void setLengthSamples (int samples);
    // Any thread. Keeps the delay time, at least 1 sample.
    virtual int setSampleRate (float rate);
    // Audio thread, or while it is stopped.
    virtual void clear();
    virtual int getCapacity() const = 0;
    // Audio thread: restarts at position 0 with the requested length.
    virtual void applyResize() = 0;

    // Audio thread, at the start of a block: applies a pending resize and
    // clears the length-changed mark.
    void update();

    // Not while the audio thread processes: grows the storage to at least
    // this many samples, so later lengths up to it need no allocation.
    virtual void reserve (int samples) = 0;

    int getLength() const noexcept { return length.load(); }
    float getSampleRate() const noexcept { return sampleRate.load(); }
    float getLengthSeconds() const noexcept { return lengthSeconds.load(); }
    bool isResizePending() const noexcept { return resizePending.load(); }

protected:
    // Audio side: true when a block may run (a length is in force and no resize waits).
    bool canProcess() const noexcept { return activeLength > 0 && ! resizePending.load(); }
    void applyLength (int capacity) noexcept;

    int position = 0;
    int activeLength = 0;
    std::atomic<float> sampleRate;
    std::atomic<float> lengthSeconds;
    std::atomic<int> length;
    std::atomic<bool> resizePending { false };
    std::atomic<bool> lengthChanged { false };
};

class CircularBufferMono : public CircularBuffer
{
public:
    CircularBufferMono (float lengthSeconds, float sampleRate);

    void clear() override;
    int getCapacity() const override { return (int) storage.size(); }
    void applyResize() override;
    void reserve (int samples) override;

    // In place: every sample becomes the one written length samples earlier.
    // Passes audio unchanged while a new length waits for update().
    void process (int numSamples, float* samples) noexcept;
    void processSample (float& sample) noexcept;

private:
    std::vector<float> storage;
};

class CircularBufferStereo : public CircularBuffer
{
public:
    CircularBufferStereo (float lengthSeconds, float sampleRate);

    void clear() override;
    int getCapacity() const override { return (int) storage.size(); }
    void applyResize() override;
    void reserve (int samples) override;

    // Both channels at one shared position.
    void process (int numSamples, float* left, float* right) noexcept;

private:
    std::vector<float> storage, storageRight;
};
