#pragma once

#include "ui/kit/InplaceMemberArray.h"
#include "ui/riff/views/RiffMapBase.h"
#include "ui/riff/views/RiffViewerShells.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

// The vertical keyboard of the piano roll, MIDI notes 38 (bottom) to 88
// (top). Its key layout defines the piano roll's 51 pitch rows: rows and keys
// are laid out together from the octave size trunc(144 * scale), so the rows
// line up with the keys at every scale. The keys take no clicks; the
// keyboard does and hands each press and release to the key under the mouse,
// which calls onNote (note, velocity, on) or, with Ctrl held, onCtrlClick
// (row key = note - 38).
class PianoKeyboard : public juce::Component
{
public:
    static constexpr int lowestNote = 38, endNote = 89, numKeys = endNote - lowestNote;
    static constexpr int whiteKeyWidth = 89, blackKeyWidth = 52;
    // The velocity a key's release reports.
    static constexpr int releaseVelocity = 65;

    using NoteCallback = std::function<void (int note, int velocity, bool on)>;
    using CtrlClickCallback = std::function<void (int rowKey)>;

    PianoKeyboard (KSRiffer* riffer, const float* scale, NoteCallback onNote, CtrlClickCallback onCtrlClick);
    ~PianoKeyboard() override;

    static bool isBlackKey (int note) noexcept;

    // Recomputes the row bands and key shapes from the scale.
    void updateKeyLayout();
    float getKeyHeight() const noexcept { return keyHeight; }
    // Index = note - 38.
    juce::Range<int> getRowBand (int index) const noexcept { return rowBands[(size_t) juce::jlimit (0, numKeys - 1, index)]; }
    juce::Range<int> getKeyShape (int index) const noexcept { return keyShapes[(size_t) juce::jlimit (0, numKeys - 1, index)]; }
    int getLayoutHeight() const noexcept { return keyShapes[0].getEnd(); }
    // The pixels each pitch class's row gets at the current scale.
    const std::array<int, 12>& getRowHeights() const noexcept { return rowHeights; }

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The note under a point of the keyboard (black keys lie on top), or -1.
    int noteAt (juce::Point<int> p) const;
    // The key under the mouse while a button is down, or -1.
    int getPressedNote() const noexcept { return current != nullptr ? current->note : -1; }

    class Key : public juce::Component
    {
    public:
        Key (int note, KSRiffer* riffer, const float* scale, NoteCallback onNote, CtrlClickCallback onCtrlClick);
        // The keyboard hands these on, relative to the key; the key takes no clicks itself.
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;
        bool isPressed() const noexcept { return pressed; }
        // Louder towards the right end; never 0, which would be a note-off.
        static int velocityAt (float x, int keyWidth) noexcept;
        // "C" and the octave, 60 being "C3".
        static juce::String cLabel (int note);
        const int note;

    private:
        KSRiffer* riffer;
        const float* scale;
        NoteCallback onNote;
        CtrlClickCallback onCtrlClick;
        juce::Path shape;
        bool pressed = false;
    };

    Key* getKey (int note) const;

private:
    Key* keyAt (juce::Point<int> p) const;

    std::array<juce::Range<int>, numKeys> rowBands, keyShapes;
    std::array<int, 12> rowHeights {};
    float keyHeight = 12.0f;
    const float* scale;
    KSRiffer* riffer;
    std::vector<std::unique_ptr<Key>> whiteKeys, blackKeys;
    Key* current = nullptr;
};

// The piano roll's left pane: the keyboard on top and the legato and FX rows
// at the bottom. Its scale (the viewer's keyboard zoom, 0.714 to 1.43) sizes
// the pitch rows; the map and the pane share their vertical coordinates.
class PianoRollViewLeftPane : public KSViewPortContentComponent
{
public:
    static constexpr float minScale = 0.714f, maxScale = 1.43f;

    PianoRollViewLeftPane (KSRiffer* riffer, float* scale, PianoKeyboard::NoteCallback onNote,
                           PianoKeyboard::CtrlClickCallback onCtrlClick);

    // Height max(viewport, rows + keyboard + 5), width 89; the vertical bar
    // follows.
    void updateSize();
    // Relayout after a scale change, keeping the row at the view's centre there.
    void relayoutKeepingCentre();
    void resetScale();
    // Scales so that the fractions lo..hi of the pane fill the viewport.
    void setVisibleFraction (float lo, float hi, bool alignTop);

    PianoKeyboard& getKeyboard() noexcept { return keyboard; }
    const PianoKeyboard& getKeyboard() const noexcept { return keyboard; }
    AuxComponent& getAux() noexcept { return aux; }
    const AuxComponent& getAux() const noexcept { return aux; }
    float getScale() const noexcept { return *scale; }

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    void relayout();
    juce::ScrollBar* getVerticalBar() const;

    KSRiffer* riffer;
    float* scale;
    AuxComponent aux;
    PianoKeyboard keyboard;
};

// The string paths' walk: a string's tone notes in begin order, skipping
// harmonics (articulation 2).
class NextToneNoteGetter
{
public:
    explicit NextToneNoteGetter (const std::vector<RiffNotePtr>& track);
    virtual ~NextToneNoteGetter() = default;
    virtual RiffNotePtr next();

protected:
    void skipToNextTone();
    const std::vector<RiffNotePtr>& track;
    size_t cursor = 0;
};

// The same walk merged with the notes strum blocks place on the string; at
// equal begins the track's note comes first.
class NextToneNoteGetterV2 : public NextToneNoteGetter
{
public:
    NextToneNoteGetterV2 (const std::vector<RiffNotePtr>& track, int stringIndex,
                          const std::vector<std::shared_ptr<KSRiffStrumBlock>>& strumBlocks);
    RiffNotePtr next() override;
    // Moves a walk not yet begun past every element that begins at or before `tick`
    // and returns the last of them (null if none), as walking there would,
    // without visiting the track's notes on the way. Only when the string's
    // strum notes begin in order (the walk's output is then in order of
    // begin): false, with nothing moved, otherwise.
    bool skipThrough (int tick, RiffNotePtr& last);

private:
    void advanceStrum();
    const int stringIndex;
    const std::vector<std::shared_ptr<KSRiffStrumBlock>>& strumBlocks;
    size_t strumCursor = 0;
    RiffNotePtr strumNote;
    bool walked = false;
};

// The piano roll: tone notes on 51 pitch rows, the legato and FX rows below,
// and optionally each string's path through the notes it plays.
class PianoRollMap : public RiffMapBase
{
public:
    PianoRollMap (const Shared& shared, std::function<void()> refreshCallback, PianoRollViewLeftPane& leftPane);

    int getNoteHeight() const override { return (int) leftPane.getKeyboard().getKeyHeight(); }
    juce::Range<int> getRowBounds (int rowKey) const override;
    void refresh() override;
    juce::Range<int> getLaneBounds (int key) const override;
    juce::String getNoteLabel (const KSRiffNote& note) const override;
    Cell getCellAt (juce::Point<int> p) const override;
    void addNoteAt (float x) override;
    void moveSelectedNotesToString (int) override {}
    bool dragFXArticulation (int y) override;


    void resized() override {}
    void paint (juce::Graphics&) override;

    // The rows a lasso of vertical extent top..bottom covers (rows 0..52).
    std::array<bool, 53> markRowsInRange (int top, int bottom) const;

    std::function<void()> refreshCallback;
    PianoRollViewLeftPane& leftPane;
    int lastDragY = 0;

private:
    int auxTop() const noexcept { return getHeight() - leftPane.getAux().getHeight(); }
    void drawStringPaths (juce::Graphics& g, int startTick, int endTick, int top, int bottom);
    LassoHits collectLasso() const override;
};
