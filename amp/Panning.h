#pragma once

#include "amp/VolCtrl.h"

#include <atomic>

// The balance of a channel or of the module's output: the near side stays at
// unity, the far side falls linearly to 0 at full pan; both ramp over 0.05 s.
//
// Threads: the owner's audio thread (queued changes are applied at a chunk
// boundary); setPanSampleRate on the preparing thread.
class Panning
{
public:
    Panning();

    // p in -100..100 (limited).
    void setPan (float p);
    // Ramps of floor(0.05 x rate) steps; running ramps end at their targets.
    void setPanSampleRate (double rate);

    float getPan() const noexcept { return pan; }
    float getLeftTarget() const noexcept { return leftGain.getTargetValue(); }
    float getRightTarget() const noexcept { return rightGain.getTargetValue(); }
    bool isPanRamping() const noexcept { return leftGain.isSmoothing() || rightGain.isSmoothing(); }

protected:
    AmpSmoothedValue leftGain, rightGain;
    float pan = 0.0f;
    float rampSeconds = 0.05f;
};

// A channel's polarity: the sign ramps through zero over 0.1 s.
class MixableChannelInversion
{
public:
    MixableChannelInversion();

    // Owner's audio thread; the same state again does nothing.
    void setInverted (bool inv);
    void setSignSampleRate (double rate);

    // Any thread.
    bool isInverted() const noexcept { return inverted.load (std::memory_order_relaxed); }
    float getSignTarget() const noexcept { return sign.getTargetValue(); }
    bool isSignRamping() const noexcept { return sign.isSmoothing(); }

protected:
    std::atomic<bool> inverted { false };
    float rampSeconds = 0.1f;
    AmpSmoothedValue sign;
};
