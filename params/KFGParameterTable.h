#pragma once

#include <array>
#include <cstdint>

// The fixed rows of the parameter table. Index, short name and range of every
// row are design: widgets, presets, the host state and MIDI learn name a
// parameter by index, saved files by name.
namespace KFGParameterTable
{
    constexpr int numRows = 475;
    // Rows below this index may be offered to the host.
    constexpr int hostSlots = 331;

    enum class Type : uint8_t
    {
        Float = 0,
        FloatLog = 1,
        Int = 2,
        Bool = 3
    };

    struct Row
    {
        int16_t index;
        const char* name;
        Type type;
        float minValue, maxValue, defaultValue;
        const char* label;
        bool automatable;
        bool resetOnCtrlClick;
    };

    const Row& row (int index);

    // Rows that are never written to the host state, and rows whose changes
    // never mark the current preset as modified.
    constexpr std::array<int, 2> notSavedInState { 16, 414 };
    constexpr std::array<int, 8> untrackedForModified { 34, 35, 36, 38, 39, 37, 17, 313 };
}
