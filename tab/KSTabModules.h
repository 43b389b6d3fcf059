#pragma once

#include "engine/KSClock.h"
#include "tab/KSTabSong.h"

class KSTabPlayer;

// What a module keeps of the note it serves. The song stays unchanged while
// the player holds it, so the bend curve and the source note are read in
// place; nothing is copied that could allocate.
struct KSTabModuleNote
{
    int string = 1; // 1 = highest
    int fret = 0;   // as written (the capo is added when sent)
    int velocity = 100;
    int slideType = 6;
    bool hasGrace = false;
    int graceTransition = 0;
    int trillFret = 0;
    bool vibrato = false;
    bool hasBend = false;
    const KSTabBendPoint* points = nullptr;
    int pointCount = 0;
    const KSTabNote* source = nullptr;

    static KSTabModuleNote from (const KSTabNote& n) noexcept;
};

// An effect that unfolds inside a beat, fired at a fixed period by the
// player's own tick (modules are not in the engine's clock list). Its
// trigger index counts the firings from 1. onTrigger answers true when the
// module is done. Modules come from the player's fixed pool; audio thread only.
class KSTabModule : public KSClock
{
public:
    enum Kind { noteKind, bendKind, trillKind, tremoloKind };

    explicit KSTabModule (Kind k) noexcept : kind (k) {}

    int triggerIndex() const noexcept { return (int) (triggerCount + offset); }
    int quietTicks (int limit) const override { return plainQuietTicks (limit); }

    const Kind kind;
    KSTabPlayer* player = nullptr;
    KSTabModuleNote note;
    const KSTabBeat* beat = nullptr; // the beat that was current when the module was added
    uint32_t firing = 0;             // the player's firing that added it (a looped beat recurs)
    bool inUse = false;
};

// Starts or releases one note after its delay (slides, grace notes, staccato).
class KSTabNoteModule final : public KSTabModule
{
public:
    KSTabNoteModule() noexcept : KSTabModule (noteKind) {}
    bool onTrigger() override;
    bool startsNote = true;
};

// Writes the pitch-bend parameter along a bend or tremolo-bar curve.
class KSTabBendModule final : public KSTabModule
{
public:
    KSTabBendModule() noexcept : KSTabModule (bendKind) {}
    bool onTrigger() override;
    float valueScale = 0.25f; // 1 / (2 x bend range in semitones)
};

// Alternates the note's fret and its trill fret until the next beat.
class KSTabTrillModule final : public KSTabModule
{
public:
    KSTabTrillModule() noexcept : KSTabModule (trillKind) {}
    bool onTrigger() override;
    bool onTrillFret = false;
    bool upward = false;
};

// Repicks the note with the accent table until the next beat.
class KSTabTremoloPickingModule final : public KSTabModule
{
public:
    KSTabTremoloPickingModule() noexcept : KSTabModule (tremoloKind) {}
    bool onTrigger() override;
};
