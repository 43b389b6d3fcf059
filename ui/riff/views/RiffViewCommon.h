#pragma once

#include "riffer/KSRiff.h"
#include "riffer/KSRiffActions.h"
#include "riffer/RifferNoteAllocators.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class KSRiffer;

// The shared time axis of the riff views: x = tick * pxPerTick + 10 in a
// view's own coordinates, pxPerTick = zoom * 7/60. Single precision, as the
// views store it: a 4-bar riff at zoom 1 is exactly 916 px wide.
namespace RiffTimeAxis
{
    constexpr float basePxPerTick = 7.0f / 60.0f;
    constexpr float initialMinZoom = 5.0f / 28.0f;
    constexpr float maxZoom = 20.0f;
    constexpr int margin = 10;

    inline float tickToX (float tick, float pxPerTick) noexcept { return tick * pxPerTick + 10.0f; }
    inline float xToTick (float x, float pxPerTick) noexcept { return pxPerTick > 0.0f ? (x - 10.0f) / pxPerTick : 0.0f; }
    // Content width of a map: ceil(length * pxPerTick) + 20. A riff of length 0 counts as 1 tick.
    int contentWidth (int lengthInTicks, float pxPerTick) noexcept;
    // The smallest zoom that still fills a view of width e: max(5/28, (e - 20) / L / (7/60)).
    float minZoomFor (int viewWidth, int lengthInTicks) noexcept;

    struct Scale
    {
        float zoom = 1.0f, pxPerTick = basePxPerTick;
    };
    // The fit rule: a riff narrower than the view at the current scale is
    // stretched to fill it; otherwise zoom 1.
    Scale fitToView (int viewWidth, int lengthInTicks, float currentPxPerTick) noexcept;
}

// What every horizontal view of the riff holds: the riffer and pointers to
// the viewer's three time-axis floats.
struct RiffHorizontalComponent
{
    KSRiffer* riffer = nullptr;
    float* pxPerTick = nullptr;
    float* zoom = nullptr;
    float* minZoom = nullptr;
};

// The page's auto-follow flag and the callback that shows it on the page.
struct AutoFollowSwitch
{
    bool* value = nullptr;
    std::function<void()> onChanged;

    // Writes the flag, then tells the page.
    void set (bool on)
    {
        if (value != nullptr)
            *value = on;
        if (onChanged)
            onChanged();
    }
    bool get() const noexcept { return value != nullptr && *value; }
};

// The riff page's options the maps read.
struct RiffPageOptions
{
    bool auditionOnEdit = true;
};

class KSRiffEditManager;

// One list of selected elements: add once (the element's selected flag set),
// remove by identity (flag cleared). Notes and controller points are kept
// sorted with a halving lower-bound insert; other kinds keep insertion order.
namespace RiffElementList
{
    // Note order: begin, then pitch row, then end.
    bool noteBefore (const KSRiffNote& a, const KSRiffNote& b) noexcept;
}

// The one selection of a riff viewer, shared by the note maps, the chord
// lane and the controller lane, and the holder of the editor's clipboard.
// An element is in a list exactly when its selected flag is set. Changes
// reach listeners through the asynchronous change message, which callers
// send; clear() calls the four callbacks of the kinds it emptied.
// Message thread only.
class SortedSelectedElements : public juce::ChangeBroadcaster
{
public:
    using Callback = std::function<void()>;
    using StrumBlockPtr = std::shared_ptr<KSRiffStrumBlock>;
    using ControlPointPtr = std::shared_ptr<ControlPoint>;

    SortedSelectedElements (Callback notesCleared = {}, Callback chordBlocksCleared = {}, Callback strumBlocksCleared = {},
                            Callback controllerPointsCleared = {});

    // Notes
    void addNote (const RiffNotePtr& note);
    void removeNote (const RiffNotePtr& note);
    void replaceNotes (const RiffNotePtr& note);
    void replaceWith (const RiffNotePtr& note) { replaceNotes (note); }
    bool clearNotes();
    // Appends the new ones and stable-sorts once.
    void addNotes (const std::vector<RiffNotePtr>& list);
    // Selected ones leave, others join; true when it joined.
    bool toggleNote (const RiffNotePtr& note);
    RiffTickRange getNoteSpan() const;
    RiffNotePtr firstNote() const { return notes.empty() ? nullptr : notes.front(); }
    bool containsNote (const KSRiffNote* note) const noexcept;
    void pruneMissingNotes (const KSRiff& riff);
    void cloneNotes (RifferNoteAllocators& pools, std::vector<RiffNotePtr>& out) const;

    // Strum and chord blocks
    void addStrumBlock (const StrumBlockPtr& block);
    void addStrum (const StrumBlockPtr& block) { addStrumBlock (block); }
    void removeStrumBlock (const StrumBlockPtr& block);
    bool toggleStrum (const StrumBlockPtr& block);
    void setStrumBlocks (std::vector<StrumBlockPtr> list);
    bool clearStrumBlocks();
    void addChordBlock (const ChordBlockPtr& block);
    void removeChordBlock (const ChordBlockPtr& block);
    void setChordBlocks (ChordBlockList list);
    bool clearChordBlocks();
    RiffTickRange getStrumSpan() const;
    RiffTickRange getChordSpan() const;
    StrumBlockPtr getEarliestElement() const;
    void setElementSelected (bool select, bool clearFirst, const RiffNotePtr& note);
    void setElementSelected (bool select, bool clearFirst, const StrumBlockPtr& block);
    void setChordBlockSelected (bool select, bool clearFirst, const ChordBlockPtr& block);

    // Controller points (lane ids 0..128)
    void addControllerPoints (int lane, const std::vector<ControlPointPtr>& list);
    bool clearControllerPoints();
    // One lane's list only (flags cleared); true when it held any.
    bool clearControllerPoints (int lane);
    void pruneMissingControllerPoints (const KSRiff& riff);
    RiffTickRange getControllerSpan() const;
    const std::vector<ControlPointPtr>& getControllerPoints (int lane) const;

    // Whole selection
    bool isEmpty() const noexcept;
    void clear();
    RiffTickRange getSpan() const;
    bool startsAtOrAfterSelection() const;
    void pruneMissing (const KSRiff& riff);
    void removeElementsNotIn (const KSRiff& riff) { pruneMissing (riff); }
    juce::String velocityTransactionName() const;
    // One transaction "Delete ..." over every selected kind; the selection is emptied.
    RiffTickRange deleteSelection (KSRiffEditManager& editManager, KSRiff& riff);
    void copyToClipboard (KSRifferBase& riffer);
    using LaneCopies = std::vector<std::pair<int, std::vector<ControlPointPtr>>>;
    // Detached copies of the selected elements (lanes 0..128, ascending), made from the riffer's pools.
    void copySelection (KSRifferBase& riffer, std::vector<RiffNotePtr>& notesOut, LaneCopies& lanesOut, ChordBlockList& chordsOut,
                        std::vector<StrumBlockPtr>& strumsOut) const;
    void selectClipboard();
    bool isClipboardEmpty() const noexcept;
    void broadcast() { sendChangeMessage(); }

    const std::vector<RiffNotePtr>& getNotes() const noexcept { return notes; }
    const std::vector<StrumBlockPtr>& getStrumBlocks() const noexcept { return strumBlocks; }
    const ChordBlockList& getChordBlocks() const noexcept { return chordBlocks; }
    bool hasNotes() const noexcept { return ! notes.empty(); }

    Callback onNotesCleared, onChordBlocksCleared, onStrumBlocksCleared, onControllerPointsCleared;
    std::vector<KSRiffElementBase*> velocityLanePoints; // the velocity lane's own, kept for the controller lane
    std::vector<RiffNotePtr> clipboardNotes;
    LaneCopies clipboardControllerLanes;
    ChordBlockList clipboardChordBlocks;
    std::vector<StrumBlockPtr> clipboardStrumBlocks;

private:
    std::vector<RiffNotePtr> notes;
    std::vector<std::vector<ControlPointPtr>> controllerPoints;
    ChordBlockList chordBlocks;
    std::vector<StrumBlockPtr> strumBlocks;
};

// The lasso of a note map: a rectangle in map coordinates while a drag
// selects; the map answers it by selecting or muting what lies inside.
class DragToSelectFeature
{
public:
    virtual ~DragToSelectFeature() = default;
    virtual void selectInLasso() = 0;
    virtual void muteInLasso() = 0;

    // The rectangle while it is at least 1 x 1: a faint fill and a 1 px outline.
    void paintLasso (juce::Graphics& g) const;

    juce::Rectangle<int> lassoBounds;
    bool lassoActive = false;
};

// String colours 0..5 (lowest string first) and the map backgrounds.
namespace RiffColours
{
    constexpr juce::uint32 strings[6] { 0xff4256b0, 0xff4c7eb0, 0xff6ab04c, 0xffb09c4c, 0xffa66a4c, 0xffec4c42 };
    constexpr juce::uint32 darkBackground = 0xff282828;
    constexpr juce::uint32 lightBackground = 0xffc8cdd0;
    inline juce::Colour stringColour (int s) { return (s >= 0 && s < 6) ? juce::Colour (strings[s]) : juce::Colour (0xff787878); }
}
