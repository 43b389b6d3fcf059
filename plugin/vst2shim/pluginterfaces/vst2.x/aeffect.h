// VST 2.4 interface for JUCE's VST wrapper and VST host, taken from Debian's
// clean-room fst header. fst declares VstSpeakerArrangement with a flexible
// array, but JUCE sizes the struct as if it held eight speakers inline (the
// layout hosts actually pass). Rename fst's type and define the inline one,
// otherwise both the plug-in and any host that loads it write past the heap
// block they allocated.
#pragma once

#define FST2VST 1
#define VstSpeakerArrangement fst_VstSpeakerArrangement_flexible
#include <pluginterfaces/fst/fst.h>
#undef VstSpeakerArrangement

struct VstSpeakerArrangement
{
    int type;
    int numChannels;
    VstSpeakerProperties speakers[8];
};
