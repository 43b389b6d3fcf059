/*
 * Works out the small values the riff model is built on: merged tick spans, four-part positions,
 * the pitch classes of a scale, and time signatures and grid sizes read from text. The functions
 * share no state. A part or index out of range gets a neutral answer or changes nothing, instead
 * of raising an error.
 */
#include "riffer/RiffTypes.h"

#include "base/ChordTables.h"
#include "base/MusicalVocabulary.h"

#include <cstdlib>

void RiffTickRange::unite (int a, int b) noexcept
{
    // A none span adds nothing; without this test its -1 would become the new begin.
    if (a == b && a < 0)
        return;
    const int incomingEnd = std::max (a, b);
    if (isNone())
    {
        begin = a;
        end = incomingEnd;
        return;
    }
    begin = std::min (a, begin);
    // Uses the begin just lowered: (480, 960) united with (240, 0) takes the reversed span as
    // ending at 240 and gives (240, 960).
    end = std::max (begin, std::max (end, incomingEnd));
}

RiffTickRange RiffTickRange::united (const RiffTickRange& other) const noexcept
{
    auto r = *this;
    r.unite (other);
    return r;
}

int RiffPosition::getShown (int part) const noexcept
{
    if (part < 0 || part > 3)
        return 0;
    return part < 3 ? parts[part] + 1 : parts[part];
}

void RiffPosition::setShown (int part, int value) noexcept
{
    if (part >= 0 && part <= 3)
        parts[part] = part < 3 ? value - 1 : value;
}

int RiffPosition::getStored (int part) const noexcept
{
    return (part >= 0 && part <= 3) ? parts[part] : 0;
}

void RiffPosition::addToStored (int part, int delta) noexcept
{
    if (part >= 0 && part <= 3)
        parts[part] += delta;
}

juce::String RiffPosition::toString() const
{
    return juce::String (getShown (0)) + "." + juce::String (getShown (1)) + "." + juce::String (getShown (2)) + "."
           + juce::String (getShown (3));
}

RiffScale::RiffScale()
{
    apply();
}

void RiffScale::apply()
{
    // noScale (73) ends here too, which leaves the pitch classes as they were.
    if (scaleIndex < 0 || scaleIndex > 72)
        return;
    const auto& row = ScaleChordShapes[scaleIndex];
    // Semitones count from the root: root 9 and i 4 give 13, so slot 1. The second modulo keeps a
    // negative root within 0..11.
    for (int i = 0; i < 12; ++i)
        pitchClasses[(((root + i) % 12) + 12) % 12] = row.hasSemitone (i) ? 1 : 0;
}

bool isValidTimeSignature (int numerator, int denominator) noexcept
{
    // A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4.
    return numerator >= 1 && denominator >= 2 && (denominator & (denominator - 1)) == 0;
}

TimeSignature parseTimeSignature (const juce::String& text)
{
    const auto first = text.indexOfChar ('/');
    const auto last = text.lastIndexOfChar ('/');
    const auto before = first < 0 ? text : text.substring (0, first);
    const auto after = last < 0 ? text : text.substring (last + 1);
    return { std::atoi (before.toRawUTF8()), std::atoi (after.toRawUTF8()) };
}

QuantizeValue quantizeNameToTicks (int index)
{
    if (index < 0 || index >= RiffLimits::numQuantizeValues)
        index = RiffLimits::defaultQuantize;

    const juce::String name (QuantizeNames[index]);
    const auto valueText = name.fromFirstOccurrenceOf ("/", false, false);
    const int value = std::max (1, std::atoi (valueText.toRawUTF8()));
    if (! name.contains ("Tri"))
        return { RiffLimits::ticksPerWhole / value, false };
    // For "1/64Tri", 1920 / 64 is 30, and two thirds of that is 20 ticks.
    return { (2 * (RiffLimits::ticksPerWhole / value)) / 3, true };
}
