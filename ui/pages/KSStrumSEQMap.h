#pragma once

#include "engine/KSStrumSeqPattern.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class KSStrumSequencerView;
class KFGParameterList;

// The strummer page's step grid: the current strum pattern as bars on 14
// rows (row r plays StrumLaneKeys[r]; rows 0..7 are strum kinds, 8..13 single
// strings), one 18-pixel column per step. Steps are added, stretched,
// shortened, re-velocitied and removed with the mouse; every edit goes into
// the current pattern slot, which is then republished for playback and
// announced by an asynchronous change message. Message thread only.
class KSStrumSEQMap : public juce::Component, public juce::ChangeBroadcaster
{
public:
    static constexpr int columnWidth = 18, rowHeight = 16, numRows = 14, gridHeight = numRows * rowHeight;
    static constexpr juce::uint32 beatLineColour = 0xff3c3c3c;

    // What the grid shows and edits: the sequencer and the slot it plays.
    // The page hands in the real one; tests may hand in their own.
    struct Sequence
    {
        virtual ~Sequence() = default;
        virtual KSStrumSeqPattern* pattern() = 0;
        virtual int stepCount() const = 0;
        virtual int timeSignature() const = 0;
        virtual bool isPlaying() const = 0;
        // Steps triggered since the sequencer started (its play position).
        virtual int playPosition() const = 0;
        virtual void publish() = 0;
    };

    // The real sequencer and the slot row 411 selects.
    struct SequencerSource : Sequence
    {
        SequencerSource (KSStrumSequencerView& s, KFGParameterList& l) : sequencer (s), list (l) {}
        KSStrumSeqPattern* pattern() override;
        int stepCount() const override;
        int timeSignature() const override;
        bool isPlaying() const override;
        int playPosition() const override;
        void publish() override;

        KSStrumSequencerView& sequencer;
        KFGParameterList& list;
    };

    // ---- The rules, on a bare step list (no component needed) ----
    static int columnAt (int x) noexcept { return x / columnWidth; }
    static int rowAt (int y) noexcept { return juce::jlimit (0, numRows - 1, y / rowHeight); }
    static bool isSingleStringNote (int note) noexcept;
    // Row of a note, -1 when it has none.
    static int rowOfNote (int note) noexcept;
    // The first step of `note` covering `column`, -1 when none.
    static int findCovering (const std::vector<KSStrumSeqStep>& steps, int note, int column) noexcept;
    // A press at (row, column): an existing step of the row's note covering
    // the column is answered; else the column is cleared for a new step
    // (note, velocity, column, column), which is appended. Answers the index
    // of the step to drag and whether the list changed.
    static int press (std::vector<KSStrumSeqStep>& steps, int row, int column, int velocity, bool& changed);
    // A drag of step `target` to `column` with the mouse `rise` pixels above
    // where it started. False when the drag is ignored (column outside 0..count-1).
    static bool drag (std::vector<KSStrumSeqStep>& steps, int target, int column, int stepCount, int startVelocity,
                      int rise, bool shift);
    // A double click: removes the first step of the row's note covering the column.
    static bool removeAt (std::vector<KSStrumSeqStep>& steps, int row, int column);
    // Beat-line x positions for a time-signature index.
    static juce::Array<int> beatLines (int timeSignature);
    // Fill of a step of velocity v: white 0xb2 while the playing step is in it.
    static juce::Colour stepColour (int velocity, bool playingStepInside);
    // The read-out for a hover cell: the row's stroke kind, " | Vel: v" when covered.
    static juce::String readOut (const std::vector<KSStrumSeqStep>& steps, int row, int column);

    // `sequence`, `defaultVelocity` and `readOutLabel` outlive the grid.
    KSStrumSEQMap (juce::ChangeListener* owner, Sequence& sequence, const int* defaultVelocity,
                   juce::Label* readOutLabel);
    ~KSStrumSEQMap() override;

    // Width = step count x 18, height 224, position kept.
    void updateSize();
    // Removes every step of the current pattern (nothing when it is empty).
    void clearPattern();

    int getHoverColumn() const noexcept { return hoverColumn; }
    int getHoverRow() const noexcept { return hoverRow; }
    bool isDragging() const noexcept { return dragTarget >= 0; }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    bool editable() const;
    void afterEdit();

    Sequence& sequence;
    const int* defaultVelocity;
    juce::Label* readOutLabel;
    int hoverColumn = -1, hoverRow = -1;
    int dragTarget = -1, dragStartY = 0, dragStartVelocity = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSStrumSEQMap)
};
