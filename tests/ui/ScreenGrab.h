#pragma once

#include <juce_graphics/juce_graphics.h>

// What the X server shows in a rectangle of the screen (unit scale): the
// windows' pixels as the user sees them, an OpenGL window covering the
// window system's drawing under it included. A null image when the display
// cannot be read.
juce::Image grabScreen (juce::Rectangle<int> area);

// With ZUNO_EDITOR_PICTURE_DIR set, the image is written there for review.
void keepScreenForReview (const juce::Image& image, const juce::String& name);
