#pragma once

#include "riffer/ChordBlock.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/InplaceMemberArray.h"
#include "ui/kit/KSStateButton.h"
#include "ui/kit/KSViewport.h"
#include "ui/kit/KSWindowWhite.h"
#include "ui/instrument/KSChordMap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class KSRiffer;

// The chord vocabulary of the chord lane: chord type 0..8 ("Maj" .. "user"),
// extension 0..3 (5 none), alteration 0..7 (9 none), and which of their
// combinations name a KSChord type. Pure functions, tested as tables.
namespace ChordComposition
{
    constexpr int userChordType = 8;
    constexpr int numChordTypes = 9, numExtensions = 4, numAlterations = 8;

    // The KSChord type 0..40 of a composition, 41 when no row names it.
    int typeOf (int chordType, int extension, int alteration) noexcept;
    // The composition of a KSChord type; the user type (41 and anything
    // outside 0..40) is (user, none, none).
    ChordKind kindOf (int type) noexcept;

    // The enable rules: exactly the combinations with a row are reachable.
    bool extensionEnabled (int chordType, int extension) noexcept;
    bool alterationEnabled (int chordType, int extension, int alteration) noexcept;

    // "C", "Cm", "C/E": root name, type suffix and, when the bass differs,
    // "/" and the bass name. A root or type outside the tables gives "".
    juce::String chordName (const KSChord& chord);
}

// Sets a component's enabled state; repaints it when what it shows (its own
// state and its parents') changed.
void updateEnabledState (juce::Component& component, bool enabled);

// One toggle button of a selector group.
class SelectorButton : public juce::Component
{
public:
    SelectorButton (int index, const juce::String& text);
    ~SelectorButton() override = default;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    void setSelected (bool flag);
    bool isSelected() const noexcept { return selected; }
    const juce::String& getText() const noexcept { return text; }

    const int index;
    std::function<void (SelectorButton*)> onClick;

private:
    juce::String text;
    bool selected = false;
};

namespace Chord
{
    // The string, fret and note under the mouse on the selector's fretboard.
    class NoteLabel : public juce::Component
    {
    public:
        NoteLabel();
        ~NoteLabel() override = default;
        void paint (juce::Graphics&) override;
        // True when anything changed (and the label repainted).
        bool show (int string, int fret, int note);
        juce::String getText() const;

        int stringIndex = -1, fret = -1, noteNumber = -1;
    };
}

// The floating chord editor of the riff editor: edits its own copy of one
// chord block's chord through six button groups and a fretboard; the block
// changes only through onChange (OK with a change) or onTranspose. Message
// thread only.
class ChordSelector : public DraggableComponent,
                      public juce::ScrollBar::Listener,
                      public juce::Button::Listener,
                      public juce::ChangeListener
{
public:
    using BlockCallback = std::function<void (std::shared_ptr<ChordBlock>)>;
    static constexpr int width = 376, height = 530;

    ChordSelector (KSRiffer* riffer, std::shared_ptr<ChordBlock> block, BlockCallback onChange, BlockCallback onTranspose);
    ~ChordSelector() override;

    void setChordBlock (std::shared_ptr<ChordBlock> block);
    void refresh();
    bool hasChanged() const;

    std::shared_ptr<ChordBlock> getChordBlock() const { return block; }
    const KSChord& getChord() const noexcept { return workingChord; }
    int getChordType() const noexcept { return chordType; }
    int getExtension() const noexcept { return extension; }
    int getAlteration() const noexcept { return alteration; }
    int getLoadedChordType() const noexcept { return loadedChordType; }
    int getLoadedExtension() const noexcept { return loadedExtension; }
    int getLoadedAlteration() const noexcept { return loadedAlteration; }
    int getRoot() const noexcept { return workingChord.root; }
    int getBass() const noexcept { return workingChord.bass; }
    int getBlockRoot() const noexcept { return block != nullptr ? block->chord.root : 0; }
    int getBlockBass() const noexcept { return block != nullptr ? block->chord.bass : 0; }
    // KSChord types of the current and of the loaded composition (41 when none).
    int getComposedType() const noexcept { return ChordComposition::typeOf (chordType, extension, alteration); }
    int getLoadedComposedType() const noexcept
    {
        return ChordComposition::typeOf (loadedChordType, loadedExtension, loadedAlteration);
    }
    // The notes line ("E1 B1 E2 ...") and the chord name as painted.
    juce::String getNotesLine() const;
    juce::String getChordName() const { return ChordComposition::chordName (workingChord); }

    // Groups: 0 root, 1 chord type, 2 extension, 3 alteration, 4 bass, 5 position.
    enum Group { rootGroup = 0, chordTypeGroup, extensionGroup, alterationGroup, bassGroup, positionGroup };
    SelectorButton& getButton (int group, int index);
    int getGroupSize (int group) const;
    // Enables the alteration buttons i1..i4 (-1: none) and tells whether the
    // current alteration, unless it is none, lies outside them.
    bool enableButtonsAndCheck (int current, int i1, int i2, int i3, int i4);
    KSChordMap& getChordMap() { return *chordMap; }
    Chord::NoteLabel& getNoteLabel() { return *noteLabel; }
    PlayButton& getPlayButton() { return *playButton; }
    FXClickTextButton& getTransposeButton() { return *transposeButton; }
    FXClickTextButton& getOkButton() { return *okButton; }
    FXClickTextButton& getCancelButton() { return *cancelButton; }

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    void buttonClicked (juce::Button*) override;
    void buttonStateChanged (juce::Button*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    void rootClicked (SelectorButton*);
    void chordTypeClicked (SelectorButton*);
    void extensionClicked (SelectorButton*);
    void alterationClicked (SelectorButton*);
    void bassClicked (SelectorButton*);
    void positionClicked (SelectorButton*);
    void composeChordType();
    void resetUserPosition();
    void updateExtensionButtons();
    void updateAlterationButtons();
    void updateButtons();
    void voicingChanged();
    juce::Array<SelectorButton*> groupButtons (int group) const;
    static void selectOnly (juce::OwnedArray<SelectorButton>& group, int index);

    KSRiffer* riffer;
    std::shared_ptr<ChordBlock> block;
    juce::DropShadow dropShadow { juce::Colour (0xff000000), 20, { 0, 0 } };
    int loadedChordType = 0, chordType = 0, loadedExtension = ChordBlock::noExtension, extension = ChordBlock::noExtension,
        loadedAlteration = ChordBlock::noAlteration, alteration = ChordBlock::noAlteration;
    BlockCallback onChange, onTranspose;
    KSChord workingChord;
    KSChord* workingChordPointer = &workingChord;
    InplaceMember<KSChordMap> chordMap;
    InplaceMember<ChordMapScrollBar> chordMapScrollBar;
    InplaceMember<KSViewport> chordMapViewport;
    std::unique_ptr<PlayButton> playButton;
    juce::OwnedArray<SelectorButton> positionButtons;
    std::unique_ptr<Chord::NoteLabel> noteLabel;
    juce::OwnedArray<SelectorButton> rootButtons, chordTypeButtons, extensionButtons, alterationButtons, bassButtons;
    InplaceMember<FXClickTextButton> transposeButton, okButton, cancelButton;
    int openNotes[6] { 40, 45, 50, 55, 59, 64 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordSelector)
};
