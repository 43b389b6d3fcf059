/*
 * Decodes the embedded pictures into one numbered table and hands them out by kind and index. The
 * constructor fills the table; the accessors check their own range, add their group's offset and
 * read through getSlot. Slots 13, 17, 21 and 22 are not filled and so yield null images, as slot 8
 * does.
 */
#include "ui/riff/views/RiffEditorImages.h"

#include "ui/kit/KSImageControl.h"

#include "KSKitPictures.h"

namespace
{
    struct Source
    {
        const char* data;
        int size;
    };

    juce::Image decode (Source s) { return KSImageCache::getFromMemory (s.data, s.size); }
    // The clipped image refers to the strip's pixels and does not copy them.
    juce::Image menuHalf (Source s) { return decode (s).getClippedImage ({ 0, 0, 52, 52 }); }
}

// Pastes the name into the two embedded symbols: riff_glyph_0 becomes riff_glyph_0_png and
// riff_glyph_0_pngSize.
#define ZUNO_PICTURE(name) Source { KSKitPictures::name##_png, KSKitPictures::name##_pngSize }

RiffEditorImages::RiffEditorImages()
{
    const Source glyphs[] { ZUNO_PICTURE (riff_glyph_0), ZUNO_PICTURE (riff_glyph_1), ZUNO_PICTURE (riff_glyph_2),
                            ZUNO_PICTURE (riff_glyph_3), ZUNO_PICTURE (riff_glyph_4), ZUNO_PICTURE (riff_glyph_5),
                            ZUNO_PICTURE (riff_glyph_6), ZUNO_PICTURE (riff_glyph_7) };
    for (int i = 0; i < 8; ++i)
        slots[(size_t) i] = decode (glyphs[i]);
    slots[8] = juce::Image(); // legato type 1 draws nothing
    slots[9] = decode (ZUNO_PICTURE (riff_glyph_9));
    slots[10] = decode (ZUNO_PICTURE (riff_glyph_10));

    // These two strips serve twice, whole as tool pictures (slots 16 and 15) and cut down as menu
    // icons (slots 27 and 29).
    const Source pageWithPlus = ZUNO_PICTURE (riff_tool_copymove), tagWithCross = ZUNO_PICTURE (riff_tool_erase);
    slots[11] = decode (ZUNO_PICTURE (riff_tool_pointer));
    slots[12] = decode (ZUNO_PICTURE (riff_tool_move));
    slots[14] = decode (ZUNO_PICTURE (riff_tool_draw));
    slots[15] = decode (tagWithCross);
    slots[16] = decode (pageWithPlus);
    slots[18] = decode (ZUNO_PICTURE (riff_tool_split));
    slots[19] = decode (ZUNO_PICTURE (riff_tool_glue));
    slots[20] = decode (ZUNO_PICTURE (riff_tool_strum));

    slots[23] = menuHalf (ZUNO_PICTURE (riff_menu_undo));
    slots[24] = menuHalf (ZUNO_PICTURE (riff_menu_redo));
    slots[25] = menuHalf (ZUNO_PICTURE (riff_menu_cut));
    slots[26] = menuHalf (ZUNO_PICTURE (riff_menu_copy));
    slots[27] = menuHalf (pageWithPlus);
    slots[28] = menuHalf (ZUNO_PICTURE (riff_menu_paste));
    slots[29] = menuHalf (tagWithCross);
    slots[30] = menuHalf (ZUNO_PICTURE (riff_menu_clearall));
    slots[31] = menuHalf (ZUNO_PICTURE (riff_menu_blank));
    slots[32] = menuHalf (ZUNO_PICTURE (riff_menu_selectall));
    slots[33] = menuHalf (ZUNO_PICTURE (riff_menu_deoverlap));
    slots[34] = menuHalf (ZUNO_PICTURE (riff_menu_velocity));
    // juce::Image is reference counted, so the four entries share one picture.
    slots[35] = slots[36] = slots[37] = slots[34];
    slots[38] = menuHalf (ZUNO_PICTURE (riff_menu_ungroup));
    slots[39] = menuHalf (ZUNO_PICTURE (riff_menu_strumrefresh));
    slots[40] = menuHalf (ZUNO_PICTURE (riff_menu_legato));
    slots[41] = menuHalf (ZUNO_PICTURE (riff_menu_restrict));

    slots[42] = slots[9];
    slots[43] = decode (ZUNO_PICTURE (riff_lane_velocity));
    slots[44] = decode (ZUNO_PICTURE (riff_lane_fx));
    slots[45] = decode (ZUNO_PICTURE (riff_lane_arrows));
    slots[46] = decode (ZUNO_PICTURE (riff_lane_bar));
}

#undef ZUNO_PICTURE

RiffEditorImages& RiffEditorImages::getInstance()
{
    // C++ runs the initialisation of a local static once, even when several threads arrive here
    // together.
    static RiffEditorImages instance;
    return instance;
}

juce::Image RiffEditorImages::getSlot (int slot) const
{
    return (slot >= 0 && slot < numSlots) ? slots[(size_t) slot] : juce::Image();
}

// The groups overlap on purpose of their offsets: legato 2 and 3 and marks 1 and 2 both reach
// slots 9 and 10, and legato 1 reaches the empty slot 8.
juce::Image RiffEditorImages::getArticulationGlyph (int i) const { return (i >= 0 && i <= 6) ? getSlot (i) : juce::Image(); }
juce::Image RiffEditorImages::getLegatoGlyph (int i) const { return (i >= 0 && i <= 3) ? getSlot (7 + i) : juce::Image(); }
juce::Image RiffEditorImages::getMarkGlyph (int i) const { return (i >= 1 && i <= 2) ? getSlot (8 + i) : juce::Image(); }
// Ids start at 1, so id 1 is slot 23 and id 19 is slot 41.
juce::Image RiffEditorImages::getMenuIcon (int id) const { return (id >= 1 && id <= 19) ? getSlot (22 + id) : juce::Image(); }

juce::Image RiffEditorImages::getLaneGlyph (int kind) const
{
    // The kinds do not follow the slot order, so they are mapped one by one and no offset is used.
    switch (kind)
    {
        case 0: return getSlot (46);
        case 1: return getSlot (44);
        case 2: return getSlot (43);
        case 3: return getSlot (45);
        default: return {};
    }
}
