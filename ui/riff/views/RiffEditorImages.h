#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The riff views' shared table of 47 small images: articulation and legato
// glyphs (0..10), edit-tool strips (11..21), context-menu icons (22..41,
// the top half of their strips) and the controller-lane glyphs (42..46).
// Built once on first use; read-only afterwards, so any thread may read it.
class RiffEditorImages
{
public:
    static constexpr int numSlots = 47;

    static RiffEditorImages& getInstance();

    // Each accessor answers a null image for an index outside its range.
    juce::Image getArticulationGlyph (int articulation) const;  // 0..6
    juce::Image getLegatoGlyph (int legatoType) const;          // 0..3
    juce::Image getMarkGlyph (int tieKind) const;               // 1..2
    juce::Image getMenuIcon (int menuId) const;                 // 1..19
    juce::Image getLaneGlyph (int kind) const;                  // 0..3
    juce::Image getSlot (int slot) const;

private:
    RiffEditorImages();
    std::array<juce::Image, numSlots> slots;
};
