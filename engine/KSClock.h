#pragma once

#include <atomic>
#include <cstdint>

// Something that must act at a musical or timed moment while the engine
// renders. The engine ticks every listed clock once per output sample on the
// audio thread; `onTrigger` runs whenever the position reaches the next
// trigger time (see quietTicks for how the engine jumps over the ticks in
// between). Clocks are started and listed through KSInstrument::addClock,
// never by calling `start` on a listed clock from another thread.
class KSClock
{
public:
    // [any]
    KSClock() = default;
    // [message]
    virtual ~KSClock() = default;

    // [audio] Audio thread, once per sample. Fires at most one trigger when the
    // position has reached the trigger time, then advances the position by
    // *incrementSource: the position is the clock's time at the sample being
    // ticked, so a trigger fires at the first sample whose time reaches it.
    // True means finished: the engine unlists the clock.
    virtual bool tick();

    // [audio] period = scale x step; the n-th trigger falls at
    // startPosition + (n + offset) x period, offset 0 when fireAtStart.
    virtual void start (double scale, double step, const std::atomic<double>* incrementSource, double startPosition,
                        bool fireAtStart, bool ownedByList);

    // [any] Any thread: clears the active flag; the next tick walk unlists the clock.
    virtual void stop();

    // [audio] The subclass's work at a trigger; it normally advances triggerCount.
    virtual bool onTrigger() = 0;

    // [audio] Audio thread: how many of the coming ticks, up to limit, are sure not
    // to trigger. The engine renders the samples they span in one run and
    // then moves the clock on with skipTicks instead of ticking each one.
    // The default 0 keeps the clock ticked sample by sample; a clock whose
    // tick is the plain one answers with plainQuietTicks.
    virtual int quietTicks (int /*limit*/) const { return 0; }

    // [audio] Audio thread: advances the position as `count` ticks that do not
    // trigger would (the same arithmetic, so the same position).
    void skipTicks (int count) noexcept;

    // [audio] The position at which the next trigger falls.
    double triggerPosition() const noexcept { return (triggerCount + offset) * (scale * step) + startPosition; }

    // [any]
    bool isActive() const noexcept { return active.load (std::memory_order_relaxed); }

    double position = 0.0;
    double scale = 1.0;
    double step = 1.0;
    const std::atomic<double>* incrementSource = nullptr; // kept by the owner; read at every tick
    double startPosition = 0.0;
    double triggerCount = 0.0;
    double offset = 0.0;
    std::atomic<bool> active { false };
    bool ownedByList = false;

    // Engine bookkeeping of an owned clock on its way back to be deleted
    // (a chain without capacity, so handing back can never fail).
    bool handedBack = false;
    KSClock* nextHandedBack = nullptr;

protected:
    // quietTicks of a clock that keeps KSClock::tick.
    int plainQuietTicks (int limit) const noexcept;
    // Whether the trigger is due at the current position.
    bool triggerDue() const noexcept;
    // Moves the position on by `count` samples' increments.
    void advance (int64_t count) noexcept;

private:
    // The position is the start of the current run of samples plus the run's
    // length times its increment, never a running sum: a sum of thousands of
    // rounded increments drifts off the sample a trigger falls on. A run
    // starts again when the increment changes or the position is set from
    // outside (it then differs from the one the run last gave).
    double runStart = 0.0, runIncrement = 0.0, runPosition = 0.0;
    int64_t runLength = 0;
    double positionAfter (int64_t count) const noexcept;

public:
    KSClock (const KSClock&) = delete;
    KSClock& operator= (const KSClock&) = delete;
};
