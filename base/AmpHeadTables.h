#pragma once

#include <array>

// The front panels of the seven amp heads, in amp order (the amp index of
// the model parameter): each control's kind, parameter, bounds in the head
// (display pixels) and the short name its stand-in art prints. Read by the
// amp page and by the picture generator, so the art matches the layout.
namespace AmpHeadTables
{
    enum class Kind
    {
        none,
        power,  // bound to the amp switch; lights the lamp
        toggle, // a switch of the head, written as 1.0 / -1.0
        lamp,   // the power lamp
        knob
    };

    struct Control
    {
        Kind kind;
        int parameter; // -1: none
        int x, y, w, h;
        const char* shortName;
        double step;
    };

    constexpr int maxControls = 12;
    constexpr int ampEnabled = 202, ampType = 203;

    struct Head
    {
        const char* caption;
        const char* art; // picture stem: "<art>_head", "<art>_knob", "<art>_switch", "<art>_lamp", "<art>_power"
        int controlCount;
        std::array<Control, maxControls> controls;
    };

    constexpr Control knob (int parameter, int x, int y, int w, int h, const char* name, double step = 0.1)
    {
        return { Kind::knob, parameter, x, y, w, h, name, step };
    }

    constexpr Head head57 { "57 Delight", "amp_57", 6,
                            { { { Kind::toggle, 207, 306, 330, 30, 30, "PRE OD", 0 },
                                { Kind::power, ampEnabled, 353, 330, 30, 30, "POWER", 0 },
                                { Kind::lamp, -1, 397, 323, 44, 44, "", 0 },
                                knob (204, 447, 307, 77, 77, "TONE"),
                                knob (205, 526, 307, 77, 77, "GAIN"),
                                knob (206, 605, 307, 77, 77, "MASTER") } } };

    // The two heads of the same layout: bright and pre-overdrive switches,
    // power, lamp, four knobs then three.
    constexpr Head twinLike (const char* caption, const char* art, int bright, int preOd, int first4, int next3,
                             const char* n4, const char* n5, const char* n6)
    {
        return { caption, art, 11,
                 { { { Kind::toggle, bright, 242, 105, 16, 38, "BRIGHT", 0 },
                     { Kind::toggle, preOd, 529, 105, 16, 38, "PRE OD", 0 },
                     { Kind::power, ampEnabled, 737, 105, 16, 38, "POWER", 0 },
                     { Kind::lamp, -1, 889, 94, 40, 40, "", 0 },
                     knob (first4, 269, 86, 57, 58, "VOLUME"),
                     knob (first4 + 1, 325, 86, 57, 58, "TREBLE"),
                     knob (first4 + 2, 381, 86, 57, 58, "MID"),
                     knob (first4 + 3, 437, 86, 57, 58, "BASS"),
                     knob (next3, 556, 86, 57, 58, n4),
                     knob (next3 + 1, 612, 86, 57, 58, n5),
                     knob (next3 + 2, 668, 86, 57, 58, n6) } } };
    }

    constexpr Head headTwin = twinLike ("65 Twang", "amp_twin", 212, 216, 208, 213, "DRIVE", "LEVEL", "MASTER");
    constexpr Head headDelux = twinLike ("65 Delight", "amp_twin", 221, 225, 217, 222, "REVERB", "SPEED", "INTENSITY");

    constexpr Head headJC120 { "Jazz 120", "amp_jc120", 11,
                               { { { Kind::toggle, 226, 210, 149, 27, 45, "BRIGHT", 0 },
                                   { Kind::lamp, -1, 873, 162, 23, 23, "", 0 },
                                   { Kind::power, ampEnabled, 926, 159, 26, 28, "POWER", 0 },
                                   knob (227, 240, 144, 53, 53, "VOLUME"),
                                   knob (228, 299, 144, 53, 53, "TREBLE"),
                                   knob (229, 358, 144, 53, 53, "MID"),
                                   knob (230, 417, 144, 53, 53, "BASS"),
                                   knob (231, 476, 144, 53, 53, "MASTER"),
                                   knob (232, 535, 144, 53, 53, "DIST"),
                                   knob (233, 607, 144, 53, 53, "SPEED"),
                                   knob (234, 666, 144, 53, 53, "DEPTH") } } };
    // The chorus switch is a one-step knob of its own name, drawn by the kit's named frames.
    constexpr Control jc120Chorus = knob (235, 725, 144, 53, 53, "CHORUS", 1.0);
    constexpr const char* jc120ChorusName = "JC120 Chorus Knob";

    constexpr Head headJCM800 { "Lead 800", "amp_jcm800", 8,
                                { { { Kind::power, ampEnabled, 119, 319, 36, 42, "POWER", 0 },
                                    { Kind::toggle, 242, 175, 319, 36, 42, "PRE OD", 0 },
                                    knob (236, 414, 321, 49, 49, "PRESENCE"),
                                    knob (237, 484, 321, 49, 49, "BASS"),
                                    knob (238, 554, 321, 49, 49, "MID"),
                                    knob (239, 624, 321, 49, 49, "TREBLE"),
                                    knob (240, 694, 321, 49, 49, "MASTER"),
                                    knob (241, 764, 321, 49, 49, "PREAMP") } } };

    // The three-channel heads: parameter blocks and the placement rule.
    struct ChannelHead
    {
        const char* caption;
        const char* art; // head picture stem; the controls share "amp_metal_*"
        int channelIndex, firstMode, firstKnob;
    };
    constexpr ChannelHead headTriple { "Metal Treble", "amp_triple", 243, 262, 244 };
    constexpr ChannelHead headDouble { "Mesa Double", "amp_double", 265, 284, 266 };
    constexpr int channelKnobs = 18, channelKnobW = 38, channelKnobH = 44;
    constexpr Control channelPower { Kind::power, ampEnabled, 73, 318, 40, 40, "POWER", 0 };
    constexpr Control channelLampRect { Kind::lamp, -1, 122, 316, 44, 44, "", 0 };
    constexpr std::array<const char*, 6> channelKnobNames { "PRESENCE", "MASTER", "GAIN", "BASS", "MID", "TREBLE" };

    // Knob k: rows at y 293 (k < 9) and 352; three groups of three, channel 3 on the left.
    constexpr int channelKnobX (int k)
    {
        int x = 347;
        for (int m = 1; m <= k % 9; ++m)
            x += (m % 3 == 0) ? 97 : 56;
        return x;
    }
    constexpr int channelKnobY (int k) { return k < 9 ? 293 : 352; }
    // Radio j and lamp j belong to channel j + 1 (j = 0 is the right group).
    constexpr int channelRadioX (int j) { return (3 - j) * 209 + 304; }
    constexpr int channelLampX (int i) { return (3 - i) * 209 + 308; }
    // Mode switch i belongs to channel 3 - i.
    constexpr int modeSwitchX (int i) { return 513 + 209 * i; }
    constexpr int radioY = 304, lampY = 326, modeY = 356;

    // Amp index to its table (indices 5 and 6 are the channel heads).
    constexpr const Head* plainHeads[5] { &head57, &headTwin, &headDelux, &headJC120, &headJCM800 };
    constexpr const ChannelHead* channelHeads[2] { &headTriple, &headDouble };
    constexpr int headCount = 7;
    constexpr int headWidth = 1068, headHeight = 529;
}
