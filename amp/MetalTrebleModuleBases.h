#pragma once

#include "amp/SingleValueControl.h"

// The knob sets of the "Metal Treble" channels. Each voicing module builds
// its base first, then its stages, and binds the stages to these knobs. The
// knobs are never children: they process no audio and take no rate.
namespace GAMP_MESATRIPLE
{
    constexpr float initialKnobValue = 5.0f;

#define ZUNO_METAL_TREBLE_KNOB(ClassName)                                   \
    class ClassName : public SingleValueControl                             \
    {                                                                       \
    public:                                                                 \
        ClassName() : SingleValueControl (initialKnobValue) {}              \
    };

    ZUNO_METAL_TREBLE_KNOB (Ch1BassControl)
    ZUNO_METAL_TREBLE_KNOB (Ch1MidControl)
    ZUNO_METAL_TREBLE_KNOB (Ch1TrebleControl)
    ZUNO_METAL_TREBLE_KNOB (Ch1PrsncControl)
    ZUNO_METAL_TREBLE_KNOB (Ch2BassControl)
    ZUNO_METAL_TREBLE_KNOB (Ch2MiddleControl)
    ZUNO_METAL_TREBLE_KNOB (Ch2TrebleControl)
    ZUNO_METAL_TREBLE_KNOB (Ch2PrsncControl)
    ZUNO_METAL_TREBLE_KNOB (Ch3BassControl)
    ZUNO_METAL_TREBLE_KNOB (Ch3MiddleControl)
    ZUNO_METAL_TREBLE_KNOB (Ch3TrebleControl)
    ZUNO_METAL_TREBLE_KNOB (Ch3PrsncControl)

#undef ZUNO_METAL_TREBLE_KNOB

    // A plain base: the channel-1 modules are stages through their other base.
    class Ch1ModuleBase
    {
    public:
        Ch1BassControl bass;
        Ch1MidControl mid;
        Ch1TrebleControl treble;
        Ch1PrsncControl presence;
    };

    class Ch2ModuleBase : public AmpProcessor
    {
    public:
        Ch2BassControl bass;
        Ch2MiddleControl middle;
        Ch2TrebleControl treble;
        Ch2PrsncControl presence;
    };

    class Ch3ModuleBase : public AmpProcessor
    {
    public:
        Ch3BassControl bass;
        Ch3MiddleControl middle;
        Ch3TrebleControl treble;
        Ch3PrsncControl presence;
    };
}
