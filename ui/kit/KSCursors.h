#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Gives a component a standard cursor that stays made until the framework
// shuts down. The framework frees a standard cursor with its last user, so
// each page built after the last one went would have the window system load
// the same cursors from its theme files again. Message thread.
void setKitCursor (juce::Component&, juce::MouseCursor::StandardCursorType);
// The standard cursor, kept the same way, for components that hold or answer one.
juce::MouseCursor kitCursor (juce::MouseCursor::StandardCursorType);
