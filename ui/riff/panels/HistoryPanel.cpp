/*
 * Shows the undo history as a scrolling list in which a click on a row undoes or redoes up to that
 * row, with two buttons for single steps. The edit manager holds the transactions and the current
 * index; the list caches only their number, to know when its height must change. Clicks and
 * buttons drive the manager, then refresh the list and call onChange once. Scrolling goes through
 * the scroll bar, whose listener callback moves the viewport. Sizes flow from
 * HistoryPanel::resized to UndoRedoEditor::updateSize, which sets the bar's limits and range.
 */
#include "ui/riff/panels/HistoryPanel.h"

#include "KSKitPictures.h"
#include "base/KSTranslations.h"
#include "riffer/KSRiffEditManager.h"
#include "ui/kit/KSFont.h"

#include <algorithm>
#include <vector>

namespace
{
    const juce::Colour historyBackground (0xFF282828), historyButtonStrip (0xFF1E1E1E), historyHoverFill (0xFF3C3C3C),
        historyNextFill (0xFF006088), historyAppliedText (0xFFFFFFFF), historyUndoneText (0xFF808080);
}

//==============================================================================
HistoryScrollBar::HistoryScrollBar() : juce::ScrollBar (true)
{
    // JUCE hides the bar while the visible range covers the whole limit.
    setAutoHide (true);
    setOpaque (true);
}

juce::Range<float> HistoryScrollBar::thumbSpan (juce::Range<double> visible, juce::Range<double> limits, float height)
{
    // An empty range has no thumb (and nothing to divide by).
    if (limits.getEnd() <= 0.0 || limits.getLength() <= 0.0)
        return {};
    // The top is scaled by the limit's end and the length by the limit's length, which agree
    // because updateSize starts the limits at 0. For limits 0 to 400, a visible 100 to 300 and a
    // height of 200, the thumb runs from 50 to 150.
    const auto top = (float) (visible.getStart() / limits.getEnd() * height);
    const auto bottom = juce::jmax ((float) (visible.getLength() / limits.getLength() * height) + top, top);
    return { top, bottom };
}

void HistoryScrollBar::paint (juce::Graphics& g)
{
    g.fillAll (historyBackground);
    const auto span = thumbSpan (getCurrentRange(), getRangeLimit(), (float) getHeight());
    if (span.isEmpty())
        return;
    // The pressed flag keeps the thumb bright while a drag leaves the bar.
    g.setColour (juce::Colours::white.withAlpha ((isMouseOver() || pressed) ? (juce::uint8) 0x33 : (juce::uint8) 0x1F));
    g.fillRoundedRectangle (0.0f, span.getStart(), (float) getWidth(), span.getLength(), 3.0f);
}

void HistoryScrollBar::mouseDown (const juce::MouseEvent& e)
{
    pressed = true;
    juce::ScrollBar::mouseDown (e);
}

void HistoryScrollBar::mouseUp (const juce::MouseEvent& e)
{
    // Cleared before the repaint, which would otherwise still draw the pressed look.
    pressed = false;
    juce::ScrollBar::mouseUp (e);
    repaint();
}

void HistoryScrollBar::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const auto range = getCurrentRange();
    // Only the sign of deltaY counts, so each event moves by one fixed step. JUCE keeps the range
    // within the limits, and the synchronous notification moves the list before this returns.
    const double start = range.getStart() + (wheel.deltaY > 0.0f ? -wheelStep : wheelStep);
    setCurrentRange (start, range.getLength(), juce::sendNotificationSync);
}

//==============================================================================
UndoRedoEditor::UndoRedoEditor (KSRiffEditManager* m, std::function<void()> cb) : editManager (m), onChange (std::move (cb))
{
    setOpaque (true);
    // The manager may be null, and the list then stays empty. Otherwise it must outlive this
    // component, whose destructor still calls it. No size is set here because the viewport is not
    // known yet.
    if (editManager != nullptr)
    {
        editManager->addChangeListener (this);
        rowCount = editManager->getNumTransactions();
    }
}

UndoRedoEditor::~UndoRedoEditor()
{
    if (editManager != nullptr)
        editManager->removeChangeListener (this);
}

void UndoRedoEditor::changeListenerCallback (juce::ChangeBroadcaster*) { refresh(); }

void UndoRedoEditor::refresh()
{
    if (editManager != nullptr && editManager->getNumTransactions() != rowCount)
    {
        rowCount = editManager->getNumTransactions();
        updateSize();
    }
    // Repainted even when the count is the same, since an undo or redo only moves the current
    // index.
    repaint();
}

void UndoRedoEditor::updateSize()
{
    auto* view = getViewport();
    const int viewHeight = view != nullptr ? view->getHeight() : 0;
    // One row more than there are transactions, which leaves room below the last name. The size is
    // set before the bar is updated because the limits below use the new height.
    setSize (listWidth, juce::jmax (viewHeight, (rowCount + 1) * rowHeight));
    auto* bar = view != nullptr ? view->getVerticalScrollBar() : nullptr;
    if (bar == nullptr)
        return;
    const double height = getHeight(), barHeight = bar->getHeight();
    // Never shorter than the bar, so a short list still fills the range.
    bar->setRangeLimits (0.0, juce::jmax (height, barHeight), juce::sendNotificationSync);
    const auto visible = bar->getCurrentRange();
    // Rows remain below the visible part, so the list jumps to its end: with a height of 600, a
    // bar of 200 and 100 to 300 visible, the start moves to 400.
    if (visible.getEnd() < height)
    {
        const double start = juce::jmax (height - barHeight, 0.0);
        if (start != visible.getStart())
            bar->setCurrentRange (start, visible.getLength(), juce::sendNotificationSync);
    }
    else
    {
        // The end is already in view; the start stays and the length follows the bar's height.
        bar->setCurrentRange (visible.getStart(), barHeight, juce::sendNotificationSync);
    }
}

void UndoRedoEditor::mouseDown (const juce::MouseEvent& e)
{
    if (editManager == nullptr)
        return;
    const int target = rowAt (e.y);
    // Read once before the loops, because each undo or redo moves the index. At most one of the
    // loops runs: from 5, a click on row 2 undoes three times and leaves transactions 0 and 1
    // applied, while a target equal to the count applies all of them.
    const int next = editManager->getCurrentTransactionIndex();
    if (target == next)
        return;
    for (int i = next; i < target; ++i)
        editManager->redo();
    for (int i = target; i < next; ++i)
        editManager->undo();
    // Refresh and callback come once after the whole jump, not per transaction.
    refresh();
    if (onChange)
        onChange();
}

void UndoRedoEditor::mouseMove (const juce::MouseEvent& e)
{
    // Moves within one row cause no repaint.
    if (const int row = rowAt (e.y); row != hoverRow)
    {
        hoverRow = row;
        repaint();
    }
}

juce::Font UndoRedoEditor::rowFont() { return getUIFont().withHeight (14.0f); }

bool UndoRedoEditor::fitsRow (const juce::String& shown)
{
    // The 9 is the left inset paint gives the text. Font and inset must match there, or cut names
    // would lack a tooltip.
    return rowFont().getStringWidthFloat (shown) <= (float) (listWidth - 9);
}

juce::String UndoRedoEditor::getTooltip()
{
    // Asked while the mouse is over the list: the row its last move marked.
    const int row = hoverRow;
    // The marked row can be the one below the last name, or lie past the end after the history has
    // shrunk.
    if (editManager == nullptr || row < 0 || row >= editManager->getNumTransactions())
        return {};
    const auto shown = displayName (editManager->getTransactionName (row));
    // Only a name that is cut off gets a tooltip; JUCE shows none for an empty string.
    return fitsRow (shown) ? juce::String() : shown;
}

void UndoRedoEditor::paint (juce::Graphics& g)
{
    g.fillAll (historyBackground);
    // Reset before the early return, so the count is 0 without a manager.
    paintedRows = 0;
    if (editManager == nullptr)
        return;
    g.setFont (rowFont());
    // The viewport scrolls by moving this component, so the offset is negative once scrolled. With
    // rows of 20, an offset of -50 and a view of 100, rows 2 to 8 are drawn if they exist: row 7
    // is partly visible and one is spare.
    const int offset = getY();
    const int viewHeight = getViewport() != nullptr ? getViewport()->getHeight() : getHeight();
    const int count = editManager->getNumTransactions();
    const int next = editManager->getCurrentTransactionIndex();
    const int first = juce::jmax (-offset / rowHeight, 0);
    const int end = juce::jmin ((viewHeight - offset) / rowHeight + 2, count);
    for (int r = first; r < end; ++r)
    {
        const int y = r * rowHeight;
        juce::Colour text = r < next ? historyAppliedText : historyUndoneText;
        // The hover fill wins over the mark of the next transaction to redo. When everything is
        // applied, next equals the count and no row has that mark.
        if (r == hoverRow)
        {
            g.setColour (historyHoverFill);
            g.fillRect (0, y, getWidth(), rowHeight);
        }
        else if (r == next)
        {
            g.setColour (historyNextFill);
            g.fillRect (0, y, getWidth(), rowHeight);
            text = historyUndoneText;
        }
        g.setColour (text);
        g.drawText (displayName (editManager->getTransactionName (r)), 9, y, getWidth() - 9, rowHeight, juce::Justification::centredLeft, true);
        ++paintedRows;
    }
}

juce::String UndoRedoEditor::displayName (const juce::String& stored)
{
    if (stored.isEmpty())
        return stored;
    // A name with a translation of its own is done here. An unchanged result means there is none,
    // or that it reads the same, and the patterns are tried.
    if (const auto whole = KSTranslations::translate (stored); whole != stored)
        return whole;

    struct Pattern
    {
        juce::String text, prefix, suffix;
    };
    // The names built from a fixed text and a variable part, tried with the
    // longest fixed text first ("Move %1 CC Points" before "Move %1").
    static const std::vector<Pattern> patterns = [] {
        const char* const texts[] = { "Apply CC Preset - %1", "Add %1 CC", "Add %1 CC Point", "Change %1 CC Curve",
                                      "Change %1 CC Curve Type", "Change %1 CC Point Value", "Change %1 CC Value",
                                      "Copy-Move %1 CC Points", "Draw %1 CC Curve", "Move %1 CC Point", "Move %1 CC Points",
                                      "Change Timesignature to %1", "Quantize %1 Note Off", "Change %1 Velocity",
                                      "Change %1 End", "Copy-Move %1", "Quantize %1", "Duplicate %1", "Delete %1",
                                      "Paste %1", "Move %1", "Cut %1", "Mute %1" };
        std::vector<Pattern> list;
        for (const auto* t : texts)
        {
            const juce::String text (t);
            const int at = text.indexOf ("%1");
            // "Change %1 CC Curve" splits into "Change " and " CC Curve"; the 2 skips the
            // placeholder.
            list.push_back ({ text, text.substring (0, at), text.substring (at + 2) });
        }
        std::stable_sort (list.begin(), list.end(), [] (const Pattern& a, const Pattern& b) {
            return a.prefix.length() + a.suffix.length() > b.prefix.length() + b.suffix.length();
        });
        return list;
    }();

    for (const auto& p : patterns)
    {
        // The length test demands a variable part and stops prefix and suffix from sharing
        // characters: "Add CC" starts with "Add " and ends with " CC", but its 6 characters are
        // fewer than their 7.
        if (stored.length() <= p.prefix.length() + p.suffix.length() || ! stored.startsWith (p.prefix)
            || ! stored.endsWith (p.suffix))
            continue;
        // The variable part: kinds joined by " & ", a lane title, a preset, a signature.
        const auto middle = stored.substring (p.prefix.length(), stored.length() - p.suffix.length());
        const auto joiner = KSTranslations::translate ("__HistJoin");
        juce::String shown;
        // "Notes & Chords" gives "Notes" up to 5, goes on at 8 with "Chords" and ends when from
        // reaches 17, past the length of 14. The 3 added below is the length of " & ".
        for (int from = 0; from <= middle.length();)
        {
            int to = middle.indexOf (from, " & ");
            if (to < 0)
                to = middle.length();
            const auto word = middle.substring (from, to);
            const auto key = "__Hist_" + word;
            const auto translated = KSTranslations::translate (key);
            // A word without a translation, such as a preset's own name, is shown as stored.
            shown << (from > 0 ? joiner : juce::String()) << (translated != key ? translated : word);
            from = to + 3;
        }
        return KSTranslations::translateWith (p.text, { shown });
    }
    return stored;
}

//==============================================================================
HistoryPanel::HistoryPanel (KSRiffEditManager* m, std::function<void()> cb)
    : editManager (m),
      onChange (cb),
      list (m, std::move (cb)),
      viewport (&list, nullptr, &scrollBar),
      undoButton (this, KSKitPictures::riff_history_undo_png, KSKitPictures::riff_history_undo_pngSize),
      redoButton (this, KSKitPictures::riff_history_redo_png, KSKitPictures::riff_history_redo_pngSize)
{
    // Members are initialised in the order they are declared, so onChange has to come before list
    // there: it copies cb, which list then moves from.
    setComponentID ("riff.historyPanel");
    list.setViewport (&viewport);
    addAndMakeVisible (viewport);
    addAndMakeVisible (scrollBar);
    undoButton.setComponentID ("riff.historyPanel.undoButton");
    undoButton.setTooltip (KSTranslations::translate ("__RiffUndo"));
    undoButton.drawOverlayOverImage();
    addAndMakeVisible (undoButton);
    redoButton.setComponentID ("riff.historyPanel.redoButton");
    redoButton.setTooltip (KSTranslations::translate ("__RiffRedo"));
    redoButton.drawOverlayOverImage();
    addAndMakeVisible (redoButton);
    setOpaque (true);
    // The panel's own area lets clicks through, while its children still receive them.
    setInterceptsMouseClicks (false, true);
    scrollBar.addListener (this);
}

// The destructor's body runs before the members are destroyed, so the bar still exists here.
HistoryPanel::~HistoryPanel() { scrollBar.removeListener (this); }

void HistoryPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // The bottom 32 pixels belong to the button strip, the same height paint uses. The bar sits 7
    // pixels from the list and from the right edge, and the buttons end 3 pixels from the right
    // and the bottom.
    viewport.setBounds (0, 0, w - 20, h - 32);
    scrollBar.setBounds (w - 13, 0, 6, h - 32);
    undoButton.setBounds (w - 65, h - 29, 26, 26);
    redoButton.setBounds (undoButton.getRight() + 10, undoButton.getY(), 26, 26);
    // Comes last, because it reads the heights just given to the viewport and the bar.
    list.updateSize();
}

void HistoryPanel::paint (juce::Graphics& g)
{
    // The two rectangles cover the whole panel, as an opaque component must.
    g.setColour (historyBackground);
    g.fillRect (0, 0, getWidth(), getHeight() - 32);
    g.setColour (historyButtonStrip);
    g.fillRect (0, getHeight() - 32, getWidth(), 32);
}

void HistoryPanel::buttonClicked (juce::Button* button)
{
    if (editManager == nullptr)
        return;
    // At either end of the history the matching button does nothing, and onChange is not called.
    const int next = editManager->getCurrentTransactionIndex();
    if (button == &undoButton && next > 0)
    {
        editManager->undo();
        list.refresh();
        if (onChange)
            onChange();
    }
    else if (button == &redoButton && next < editManager->getNumTransactions())
    {
        editManager->redo();
        list.refresh();
        if (onChange)
            onChange();
    }
}

// Completes the path from a wheel move or thumb drag to the list's position.
void HistoryPanel::scrollBarMoved (juce::ScrollBar* bar, double start) { viewport.scrollBarMoved (bar, start); }

void HistoryPanel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Wheel moves that reach the panel scroll by the bar's fixed step, as if made over the bar.
    scrollBar.mouseWheelMove (e, wheel);
}
