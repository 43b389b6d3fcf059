#pragma once

#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSViewport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class KSRiffEditManager;

// The history list's slim vertical bar: a rounded thumb, brighter under the
// mouse or while pressed; the wheel moves it by 50 pixels of the list.
class HistoryScrollBar : public juce::ScrollBar
{
public:
    static constexpr double wheelStep = 50.0;

    HistoryScrollBar();

    // The thumb's top and bottom for a height; none (empty) for an empty range.
    static juce::Range<float> thumbSpan (juce::Range<double> visible, juce::Range<double> limits, float height);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    bool pressed = false;
};

// The undo history as a list, one 26-pixel row per transaction: a click
// undoes or redoes to that row. Only the rows in view are drawn. Message thread.
class UndoRedoEditor : public KSViewPortContentComponent, public juce::ChangeListener, public juce::TooltipClient
{
public:
    static constexpr int rowHeight = 26, listWidth = 136;

    UndoRedoEditor (KSRiffEditManager* editManager, std::function<void()> onChange);
    ~UndoRedoEditor() override;

    void refresh();
    void updateSize();
    // The row a y of the list falls in.
    static int rowAt (int y) { return y / rowHeight; }
    // A stored step name as the list shows it, in the current language. The
    // history keeps names in English; a name with a variable part (a lane, a
    // preset, the kinds of elements) has its fixed part translated, and each
    // known word of that part too.
    static juce::String displayName (const juce::String& stored);

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    // The whole name of the row under the mouse when the row cuts it.
    juce::String getTooltip() override;
    // Whether a name fits a row, or shows cut with an ellipsis.
    static bool fitsRow (const juce::String& shown);
    static juce::Font rowFont();

    int getHoverRow() const noexcept { return hoverRow; }
    int paintedRows = 0;

private:
    KSRiffEditManager* editManager;
    std::function<void()> onChange;
    int hoverRow = -1;
    int rowCount = 0;
};

// The history tab of the riff page's right pane: the list, its bar, and an
// undo and a redo button under it.
class HistoryPanel : public juce::Component, public juce::Button::Listener, public juce::ScrollBar::Listener
{
public:
    HistoryPanel (KSRiffEditManager* editManager, std::function<void()> onChange);
    ~HistoryPanel() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    UndoRedoEditor& getList() { return list; }
    HistoryScrollBar& getScrollBar() { return scrollBar; }
    juce::Button& getUndoButton() { return undoButton; }
    juce::Button& getRedoButton() { return redoButton; }

private:
    KSRiffEditManager* editManager;
    std::function<void()> onChange;
    HistoryScrollBar scrollBar;
    UndoRedoEditor list;
    KSViewport viewport;
    FXClickButton undoButton, redoButton;
};
