#include "ui/kit/KSCursors.h"

#include <array>

namespace
{
    // Made after the window system it asks (a cursor is made before it is
    // kept), so shutdown deletes it first and the cursors go while the
    // display is still open.
    struct KeptCursors : juce::DeletedAtShutdown
    {
        ~KeptCursors() override { instance = nullptr; }

        static KeptCursors& get()
        {
            if (instance == nullptr)
                instance = new KeptCursors();
            return *instance;
        }

        std::array<juce::MouseCursor, juce::MouseCursor::NumStandardCursorTypes> cursors;
        static inline KeptCursors* instance = nullptr;
    };
}

juce::MouseCursor kitCursor (juce::MouseCursor::StandardCursorType type)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::MouseCursor cursor (type);
    // The same shared cursor once kept: holding it again changes nothing.
    if (type != juce::MouseCursor::NormalCursor && juce::isPositiveAndBelow ((int) type, juce::MouseCursor::NumStandardCursorTypes))
        KeptCursors::get().cursors[(size_t) type] = cursor;
    return cursor;
}

void setKitCursor (juce::Component& component, juce::MouseCursor::StandardCursorType type)
{
    component.setMouseCursor (kitCursor (type));
}
