#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// Colours of the EQ bands and delay taps: entry i colours band i and tap i.
inline constexpr std::array<juce::uint32, 9> BandColours { 0xff00b0ec, 0xffecb400, 0xff00ecb4, 0xffb0ec00, 0xffec0038,
                                                           0xff7800ec, 0xff003aec, 0xffec00b0, 0xffec3c00 };

inline juce::Colour bandColour (int i)
{
    return juce::Colour (BandColours[(size_t) juce::jlimit (0, (int) BandColours.size() - 1, i)]);
}
