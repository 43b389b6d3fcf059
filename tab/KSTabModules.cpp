/*
 * Carries out the note effects that unfold within a beat, by sending starts, releases and
 * pitch-bend values to the player. Each trigger does one step and answers whether the module is
 * done. The note module finishes at once and the bend at the end of its curve, while trill and
 * tremolo never finish by themselves and run until they are removed.
 */
#include "tab/KSTabModules.h"

#include "tab/KSTabPlayer.h"

#include <cmath>

namespace ks_tab_modules
{
    constexpr int tremoloVelocities[16] = { 60, 50, 40, 50, 30, 20, 10, 20, 50, 40, 50, 60, 70, 80, 90, 80 };
    constexpr int slideOutKey = 27;
    constexpr int slideUpGroup = 79;
    constexpr int slideInFromAboveGroup = 53;
    constexpr int graceGroup = 6;
    constexpr int trillUpGroup = 6;
    constexpr int trillDownGroup = 30;
    constexpr int bendWriteEvery = 8;

    // A logarithm that keeps the sign and is defined at 0, so a curve may start from an unbent
    // string.
    double slog (double x) noexcept
    {
        return x == 0.0 ? 0.0 : (x > 0.0 ? 1.0 : -1.0) * std::log (std::abs (x) + 1.0);
    }

    // Songs count strings from 1 at the highest, the player from 0 at the lowest.
    int guitarString (const KSTabModuleNote& n) noexcept { return KSTabPlayer::numStrings - n.string; }
}

using namespace ks_tab_modules;

// The curve fields stay empty here; a bend module needs them set separately or it ends at its
// first trigger.
KSTabModuleNote KSTabModuleNote::from (const KSTabNote& n) noexcept
{
    KSTabModuleNote m;
    m.string = n.string;
    m.fret = n.fret;
    m.velocity = n.velocity;
    m.slideType = n.effect.slideType;
    m.hasGrace = n.effect.hasGrace;
    m.graceTransition = n.effect.graceTransition;
    m.trillFret = n.effect.trillFret;
    m.vibrato = n.effect.vibrato;
    m.hasBend = n.effect.hasBend;
    m.source = &n;
    return m;
}

bool KSTabNoteModule::onTrigger()
{
    auto& p = *player;
    if (! startsNote)
    {
        p.sendRelease (guitarString (note), note.fret + p.capo());
        return true;
    }
    if (note.slideType == 2)
    {
        p.sendKey (true, slideOutKey, p.humanizeVelocity (note.velocity));
        return true;
    }
    int group = -1;
    if (note.slideType == 3)
        group = note.string + slideUpGroup;
    else if (note.slideType == 5)
        group = note.string + slideInFromAboveGroup;
    // A grace note overrides the group chosen for the slide; -1 means neither applies.
    if (note.hasGrace)
        group = note.string + (note.graceTransition == 1 ? slideUpGroup : graceGroup);
    p.sendStart (guitarString (note), note.fret + p.capo(), p.humanizeVelocity (note.velocity), group);
    return true;
}

bool KSTabTrillModule::onTrigger()
{
    auto& p = *player;
    // Flipped before use, so the first trigger plays the trill fret when the flag starts out
    // false.
    onTrillFret = ! onTrillFret;
    const int fret = p.capo() + (onTrillFret ? note.trillFret : note.fret);
    // An upward trill rises on its way to the trill fret, a downward one on its way back to the
    // written fret.
    const bool towardsHigher = onTrillFret == upward;
    p.sendStart (guitarString (note), fret, p.humanizeVelocity (note.velocity),
                 note.string + (towardsHigher ? trillUpGroup : trillDownGroup));
    triggerCount += 1.0;
    return false;
}

bool KSTabTremoloPickingModule::onTrigger()
{
    // Relies on an index of at least 1: trigger 1 reads entry 0, and trigger 17 wraps round to it.
    if (note.source != nullptr)
        player->playNote (*note.source, tremoloVelocities[(triggerIndex() - 1) % 16]);
    triggerCount += 1.0;
    return false;
}

bool KSTabBendModule::onTrigger()
{
    const int count = note.pointCount;
    if (note.points == nullptr || count <= 0)
        return true;
    const int c = triggerIndex();
    if (c < note.points[0].position)
        return true;

    int i = 0;
    for (;; ++i)
    {
        // The last point has no successor to blend with: its value is written as it is, whatever
        // the write interval.
        if (i == count - 1)
        {
            if (c >= note.points[i].position)
                player->setParameter (KSTabPlayer::pitchBendParam, (float) note.points[i].value * valueScale);
            return true;
        }
        // Two points at the same position can't match here, which keeps the division below away
        // from zero.
        if (c >= note.points[i].position && c < note.points[i + 1].position)
            break;
    }

    if (c % bendWriteEvery == 0)
    {
        const auto& a = note.points[i];
        const auto& b = note.points[i + 1];
        const double g = slog (a.value), h = slog (b.value);
        const double t = (double) (c - a.position) / (double) (b.position - a.position);
        // Blends on the logarithmic scale: halfway from 0 to 3 gives exp (ln 4 / 2) - 1 = 1, not
        // 1.5, and a scale of 0.25 sends 0.25.
        player->setParameter (KSTabPlayer::pitchBendParam, (float) ((std::exp (g + t * (h - g)) - 1.0) * valueScale));
    }
    triggerCount += 1.0;
    return false;
}
