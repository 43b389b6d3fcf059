#include "base/KSMidiKeyboardState.h"

#include "base/ArticulationTables.h"

namespace KSKeyboardColours
{
    // Layout 2 marks the keys a natural harmonic can sound on; layout 3 has a
    // single entry whose lowest key is where the capo span starts.
    constexpr int harmonicLayout = 2;
    constexpr int capoLayout = 3;

    int firstKeyOf (int layout) noexcept
    {
        for (int k = KSMidiKeyboardState::firstKey; k <= KSMidiKeyboardState::lastKey; ++k)
            if (keyboardColourKind (k, layout) != NoKeyColour)
                return k;
        return -1;
    }
}

KSMidiKeyboardState::KSMidiKeyboardState()
{
    for (auto& t : keyTypes)
        t.store (noColour);
    updateKeyTypes();
}

void KSMidiKeyboardState::setColourMode (int mode)
{
    if (mode == colourMode.load())
        return;
    colourMode.store (mode);
    updateKeyTypes();
    needsRepaint.store (true);
}

void KSMidiKeyboardState::setFretSpan (int span)
{
    fretSpan.store (span);
    if (colourMode.load() == 3)
    {
        updateKeyTypes();
        needsRepaint.store (true);
    }
}

int KSMidiKeyboardState::keyType (int key) const noexcept
{
    if (key < firstKey || key > lastKey)
        return noColour;
    return keyTypes[(size_t) (key - firstKey)].load();
}

bool KSMidiKeyboardState::isInFretSpan (int key) const noexcept
{
    const int low = KSKeyboardColours::firstKeyOf (KSKeyboardColours::capoLayout);
    return low >= 0 && low <= key && key <= low + fretSpan.load();
}

int KSMidiKeyboardState::computeKeyType (int key) const noexcept
{
    using namespace KSKeyboardColours;
    switch (colourMode.load())
    {
        case 0: return keyboardColourKind (key, 0);
        case 1: return keyboardColourKind (key, 1);
        case 2:
        {
            // Layout 2 has one entry, so any match is its first entry.
            if (const int kind = keyboardColourKind (key, harmonicLayout); kind != NoKeyColour)
                return kind;
            const int kind = keyboardColourKind (key, 0);
            return kind == 1 ? NoKeyColour : kind;
        }
        case 3:
            if (isInFretSpan (key))
                return keyboardColourKind (firstKeyOf (capoLayout), capoLayout);
            return keyboardColourKind (key, 0);
        default: return NoKeyColour;
    }
}

void KSMidiKeyboardState::updateKeyTypes() noexcept
{
    for (int k = firstKey; k <= lastKey; ++k)
        keyTypes[(size_t) (k - firstKey)].store (computeKeyType (k));
}

juce::String KSMidiKeyboardState::keyName (int key) const
{
    if (key < firstKey || key > lastKey)
        return {};
    const juce::String name (keySwitchName (key, colourMode.load() == 1));
    return name.isEmpty() ? name : juce::translate (name);
}
