#pragma once

#include <atomic>

// Something that must act at a musical or timed moment while the engine
// renders. The engine ticks every listed clock once per output sample on the
// audio thread; `onTrigger` runs whenever the position reaches the next
// trigger time (see quietTicks for how the engine jumps over the ticks in
// between). Clocks are started and listed through KSInstrument::addClock,
// never by calling `start` on a listed clock from another thread.
class KSClock
{
public:
    KSClock() = default;
    virtual ~KSClock() = default;

    // Audio thread. Advances the position by *incrementSource and fires at
    // most one trigger. True means finished: the engine unlists the clock.
    virtual bool tick();

    // period = scale x step; the n-th trigger falls at
    // startPosition + (n + offset) x period, offset 0 when fireAtStart.
    virtual void start (double scale, double step, const double* incrementSource, double startPosition,
                        bool fireAtStart, bool ownedByList);

    // Any thread: clears the active flag; the next tick walk unlists the clock.
    virtual void stop();

    // The subclass's work at a trigger; it normally advances triggerCount.
    virtual bool onTrigger() = 0;

    // Audio thread: how many of the coming ticks, up to limit, are sure not
    // to trigger. The engine renders the samples they span in one run and
    // then moves the clock on with skipTicks instead of ticking each one.
    // The default 0 keeps the clock ticked sample by sample; a clock whose
    // tick is the plain one answers with plainQuietTicks.
    virtual int quietTicks (int /*limit*/) const { return 0; }

    // Audio thread: advances the position as `count` ticks that do not
    // trigger would (the same additions, so the same position).
    void skipTicks (int count) noexcept;

    bool isActive() const noexcept { return active.load (std::memory_order_relaxed); }

    double position = 0.0;
    double scale = 1.0;
    double step = 1.0;
    const double* incrementSource = nullptr; // kept by the owner; read at every tick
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

public:
    KSClock (const KSClock&) = delete;
    KSClock& operator= (const KSClock&) = delete;
};
