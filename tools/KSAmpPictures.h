#pragma once

#include "tools/KSEditorPictures.h"

// Recipes of the amp page's pictures: cabinets, microphones, the mixer and
// its controls. Cabinets and microphones carry a large index mark so a
// picture check tells them apart. Frames are 2x art.
namespace KSAmpPictures
{
    std::optional<KSEditorPictures::Recipe> find (const juce::String& name);
}
