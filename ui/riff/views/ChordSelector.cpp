/*
 * Edits a private working copy of one chord block's chord and hands the block to a callback on
 * confirmation. A button click updates the composition (chord type, extension, alteration), root,
 * bass or position, then the working chord is revoiced and the fretboard laid out again. A change
 * notification runs the other way: the composition is derived from the working chord's type and
 * the buttons follow. The loaded composition is kept beside the current one, so OK can tell
 * whether there is anything to report. Extensions depend on the chord type and alterations on
 * both, so the button rules are applied in that order before selections are shown.
 */
#include "ui/riff/views/ChordSelector.h"
#include "base/KSTranslations.h"

#include "base/ChordTables.h"
#include "base/MusicalVocabulary.h"
#include "riffer/KSRiffer.h"
#include "tab/KSTabHelpers.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSLookAndFeelV1.h"

#include "KSKitPictures.h"

#include <array>

namespace ChordComposition
{
    // Anything that is not a chord type with a row goes straight to the user type, so type 8 gives
    // 41 whatever extension and alteration hold. Types 0..7 are looked up in the table.
    int typeOf (int type, int ext, int alt) noexcept
    {
        // The user composition has no row, whatever the table's last row repeats.
        if (type < 0 || type >= userChordType)
            return KSChord::userType;
        return chordTypeIndex (type, ext, alt);
    }

    // Goes back from a table row to its composition. The braces fill alteration, extension and
    // chord type in that order, the reverse of typeOf's arguments.
    ChordKind kindOf (int type) noexcept
    {
        if (type < 0 || type >= KSChord::userType)
            return { ChordBlock::noAlteration, ChordBlock::noExtension, userChordType };
        return chordKindOfRow (type);
    }

    // Answers for a button index, so "no extension" (5) gives false although it is a valid state;
    // callers test for it separately. For type 2, index 0 is allowed and 1 is not.
    bool extensionEnabled (int type, int ext) noexcept
    {
        if (ext < 0 || ext >= numExtensions)
            return false;
        switch (type)
        {
            case 0: case 1: return true;          // Maj, min
            case 2: case 3: case 4: case 5: return ext == 0; // sus2, sus4, aug, dim: "7"
            default: return false;                // 5, oct, user
        }
    }

    // The alteration is a button index, so "none" (9) gives false, while the extension may be
    // "none" (5) and has rules of its own. Type 0 with extension 5 allows just index 5; types 4 to
    // 8 match no rule and allow nothing. These rules have to stay in step with the table typeOf
    // reads, or a button leads to a composition without a row.
    bool alterationEnabled (int type, int ext, int alt) noexcept
    {
        if (alt < 0 || alt >= numAlterations)
            return false;
        constexpr int b5 = 0, b9 = 1, nine = 2, sharp9 = 3, eleven = 4, add11 = 5, addSharp11 = 6, add13 = 7;
        constexpr int seventh = 0, major7 = 1, add9 = 2, sixth = 3, none = ChordBlock::noExtension;
        // The parameter is a set of allowed indices; alt is captured by value.
        const auto any = [alt] (std::initializer_list<int> list) {
            for (int a : list)
                if (a == alt)
                    return true;
            return false;
        };
        if (type == 0 && ext == seventh)
            return any ({ b5, b9, nine, sharp9, add11, add13 });
        if (type == 1 && ext == seventh)
            return any ({ b5, nine, eleven, add11 });
        if (type == 0 && ext == major7)
            return any ({ b5, nine, addSharp11, add13 });
        // An added ninth and no extension at all share one rule for both triads.
        if ((type == 0 || type == 1) && (ext == add9 || ext == none))
            return alt == add11;
        if (type == 2 && ext == none)
            return alt == add11;
        if (type == 0 && ext == sixth)
            return any ({ nine, add11 });
        return false;
    }

    // A bad root or type empties the whole name, but a bad bass just loses its "/" part. The
    // global numChordTypes is qualified on purpose: inside this namespace the plain name means the
    // 9 button types, not the rows of the suffix table.
    juce::String chordName (const KSChord& chord)
    {
        // Roots and types come from files: out of range names nothing.
        if (chord.root < 0 || chord.root >= 12 || chord.type < 0 || chord.type >= ::numChordTypes)
            return {};
        juce::String name (NoteNames[chord.root]);
        name << ChordTypeSuffixes[chord.type];
        if (chord.bass != chord.root && chord.bass >= 0 && chord.bass < 12)
            name << "/" << NoteNames[chord.bass];
        return name;
    }
}

namespace
{
    juce::Font selectorFont (float h = 14.0f) { return KSFont ("DINPro", "Regular", h).toFont(); }

    juce::Font languageFont()
    {
        switch (KSInterfaceLanguage::current())
        {
            case KSInterfaceLanguage::chinese: return KSFont ("FZHei-B01S", "Regular", 14.0f).toFont();
            case KSInterfaceLanguage::japanese: return KSFont::resolve (UIFontJapanese);
            default: return selectorFont();
        }
    }

    // Column x and first row y of the button groups.
    constexpr int columnX[5] { 32, 95, 158, 221, 284 };
    // A button's top is 174 + 24 * index, so index 11 sits at 438. The height exceeds the pitch by
    // one pixel, which makes the borders of neighbouring buttons overlap.
    constexpr int firstRowY = 174, rowPitch = 24, buttonW = 60, buttonH = 25;
}

//==============================================================================
SelectorButton::SelectorButton (int i, const juce::String& t) : index (i), text (t)
{
    setSize (buttonW, buttonH);
}

// The state is flipped before the handler runs, so a handler reads isSelected() as the wanted new
// state. One that refuses the click has to set the old state back itself.
void SelectorButton::mouseDown (const juce::MouseEvent&)
{
    if (! isEnabled())
        return;
    selected = ! selected;
    // The handler may destroy nothing here, but keep the button alive across it.
    juce::Component::SafePointer<SelectorButton> safe (this);
    if (onClick)
        onClick (this);
    if (safe != nullptr)
        repaint();
}

// Does not call onClick, so handlers and refreshes can set buttons without setting off further
// clicks.
void SelectorButton::setSelected (bool flag)
{
    if (flag == selected)
        return;
    selected = flag;
    repaint();
}

void SelectorButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (selected ? 0xffa4e8ff : 0xff282828));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);
    g.setColour (juce::Colour (0xff787878));
    // The half pixel inset puts the one pixel stroke on whole pixels; the limits keep the size
    // from going negative on a button without an area.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 3.0f, 1.0f);
    g.setFont (selectorFont());
    // Disabled wins over selected for the text colour, and isEnabled() is also false when a parent
    // is disabled.
    g.setColour (juce::Colour (! isEnabled() ? 0xff787878 : (selected ? 0xff000000 : 0xffffffff)));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
Chord::NoteLabel::NoteLabel()
{
    setInterceptsMouseClicks (false, false);
}

// Returning early on an unchanged position saves a repaint for each mouse move within the same
// fret.
bool Chord::NoteLabel::show (int s, int f, int n)
{
    if (s == stringIndex && f == fret && n == noteNumber)
        return false;
    stringIndex = s;
    fret = f;
    noteNumber = n;
    repaint();
    return true;
}

juce::String Chord::NoteLabel::getText() const
{
    // One negative value is enough to blank the label, which is also its state before the first
    // hover.
    if (stringIndex < 0 || fret < 0 || noteNumber < 0)
        return {};
    return stringFretLabel (KSInterfaceLanguage::current() == KSInterfaceLanguage::chinese, noteNumber, stringIndex, fret);
}

void Chord::NoteLabel::paint (juce::Graphics& g)
{
    const auto text = getText();
    if (text.isEmpty())
        return;
    g.setColour (juce::Colours::white);
    g.setFont (KSInterfaceLanguage::current() == KSInterfaceLanguage::chinese ? KSFont ("FZHei-B01S", "Regular", 14.0f).toFont()
                                                                              : selectorFont());
    g.drawText (text, getLocalBounds(), juce::Justification::centredLeft, true);
}

//==============================================================================
ChordSelector::ChordSelector (KSRiffer* r, std::shared_ptr<ChordBlock> b, BlockCallback change, BlockCallback transpose)
    : DraggableComponent (nullptr), riffer (r), block (b), onChange (std::move (change)), onTranspose (std::move (transpose))
{
    setComponentID ("chordSelector");
    // Without a riffer the member defaults 40, 45, 50, 55, 59, 64 stay as the open strings.
    if (riffer != nullptr)
        for (int s = 0; s < 6; ++s)
            openNotes[s] = riffer->getOpenStringNote (s);

    // 2. The hover label.
    noteLabel = std::make_unique<Chord::NoteLabel>();
    noteLabel->setComponentID ("noteLabel");
    addAndMakeVisible (*noteLabel);

    // 3. The fretboard edits the working chord through its pointer.
    chordMap.construct (this, &workingChordPointer, openNotes, true);
    chordMap->setComponentID ("chordMap");
    chordMap->setHoverCallback ([this] (int s, int f, int n) { noteLabel->show (s, f, n); });
    chordMap->minimumStrings = 2;

    // 4.
    chordMapScrollBar.construct();
    chordMapScrollBar->setComponentID ("chordMapScrollBar");
    // Registered by raw pointer, so the destructor takes the listener off before the bar goes.
    chordMapScrollBar->addListener (this);
    addAndMakeVisible (*chordMapScrollBar);
    chordMapViewport.construct (chordMap.get(), chordMapScrollBar.get(), nullptr);
    chordMapViewport->setComponentID ("chordMapViewport");
    chordMapViewport->setOpaque (false);
    addAndMakeVisible (*chordMapViewport);

    // 5. The six groups.
    const auto makeGroup = [this] (juce::OwnedArray<SelectorButton>& group, const juce::String& id, int count,
                                   const std::function<juce::String (int)>& caption,
                                   void (ChordSelector::*handler) (SelectorButton*)) {
        // Each button's index equals its place in the array. The click handlers rely on this when
        // they look up the previous button by a chord value.
        for (int i = 0; i < count; ++i)
        {
            auto* b = group.add (new SelectorButton (i, caption (i)));
            b->setComponentID (id + juce::String (i));
            b->onClick = [this, handler] (SelectorButton* clicked) { (this->*handler) (clicked); };
            addAndMakeVisible (b);
        }
    };
    const auto noteName = [] (int i) { return juce::String (NoteNames[i]); };
    makeGroup (rootButtons, "rootButton", 12, noteName, &ChordSelector::rootClicked);
    makeGroup (chordTypeButtons, "chordTypeButton", ChordComposition::numChordTypes,
               [] (int i) { return juce::String (ChordTriadLabels[i]); }, &ChordSelector::chordTypeClicked);
    // A disabled button ignores the mouse, so the user type lights up through setSelected alone,
    // when a block or a change notification brings it.
    chordTypeButtons[ChordComposition::userChordType]->setEnabled (false);
    makeGroup (extensionButtons, "extensionButton", ChordComposition::numExtensions,
               [] (int i) { return juce::String (ChordExtensionNames[i]); }, &ChordSelector::extensionClicked);
    makeGroup (alterationButtons, "alterationButton", ChordComposition::numAlterations,
               [] (int i) { return juce::String (ChordAlterationNames[i]); }, &ChordSelector::alterationClicked);
    makeGroup (bassButtons, "bassButton", 12, noteName, &ChordSelector::bassClicked);
    makeGroup (positionButtons, "positionButton", 4, [] (int i) { return i < 3 ? juce::String (i + 1) : juce::String ("U"); },
               &ChordSelector::positionClicked);
    // The fourth position stays in the group although it cannot be seen or clicked, because
    // resetUserPosition() addresses it by index.
    positionButtons[3]->setEnabled (false);
    positionButtons[3]->setVisible (false);

    // 6.
    setChordBlock (block);

    // 7. The three commands.
    const auto makeCommand = [this] (InplaceMember<FXClickTextButton>& button, const char* id, const juce::String& caption) {
        button.construct (this, KSKitPictures::dialog_text_button_png, KSKitPictures::dialog_text_button_pngSize);
        button->setComponentID (id);
        button->setLookAndFeel (&KSLookAndFeelV1::getInstance());
        button->setButtonText (caption);
        button->setTextColour (juce::Colour (0xff1e1e1e)); // dark on the light button face
        addAndMakeVisible (*button);
    };
    makeCommand (transposeButton, "transposeButton", KSTranslations::translate ("__ChordTranspose"));
    makeCommand (okButton, "okButton", KSTranslations::translate ("OK"));
    makeCommand (cancelButton, "cancelButton", KSTranslations::translate ("Cancel"));

    // 8. The audition of the working chord.
    playButton = std::make_unique<PlayButton> (riffer, &workingChord);
    playButton->setComponentID ("playButton");
    addAndMakeVisible (*playButton);

    // 9.
    setWantsKeyboardFocus (true);
    // Must come last: setSize() calls resized() at once, and that uses the label, the viewport,
    // the fretboard and its scroll bar without checking them.
    setSize (width, height);
}

ChordSelector::~ChordSelector()
{
    // The look and feel is a shared instance set on each command button; it is detached here
    // before the buttons are destroyed. The pointers can be null, hence the test.
    for (auto* b : { transposeButton.get(), okButton.get(), cancelButton.get() })
        if (b != nullptr)
            b->setLookAndFeel (nullptr);
    playButton.reset();
    cancelButton.reset();
    okButton.reset();
    transposeButton.reset();
    bassButtons.clear();
    alterationButtons.clear();
    extensionButtons.clear();
    chordTypeButtons.clear();
    rootButtons.clear();
    positionButtons.clear();
    // The viewport was given raw pointers to the fretboard and the scroll bar, so it goes before
    // both.
    chordMapViewport.reset();
    if (chordMapScrollBar)
        chordMapScrollBar->removeListener (this);
    chordMapScrollBar.reset();
    chordMap.reset();
    noteLabel.reset();
    block.reset();
}

//==============================================================================
void ChordSelector::setChordBlock (std::shared_ptr<ChordBlock> b)
{
    block = std::move (b);
    refresh();
}

// Takes the block's chord as the new working copy and its composition as the new baseline for
// hasChanged(), which discards unconfirmed edits. With no block the working chord is kept and just
// shown again. It also runs inside the constructor, before the command and play buttons exist, so
// it must not touch them.
void ChordSelector::refresh()
{
    if (block != nullptr)
    {
        workingChord = block->chord;
        workingChord.type = block->chord.type;
        chordType = loadedChordType = block->chordType;
        extension = loadedExtension = block->extension;
        alteration = loadedAlteration = block->alteration;
    }
    updateButtons();
    if (chordMap)
        chordMap->updateLayout();
    repaint();
}

// Compares with the loaded state instead of keeping a flag, so a composition set back to its
// loaded values no longer counts as changed. Without a block there is nothing to report.
bool ChordSelector::hasChanged() const
{
    if (block == nullptr)
        return false;
    return chordType != loadedChordType || extension != loadedExtension || alteration != loadedAlteration
           || workingChord != block->chord;
}

// Strings with a negative fret are left out. A sounding note is the open string plus the fret:
// string 0 at 40 with fret 3 gives MIDI note 43.
juce::String ChordSelector::getNotesLine() const
{
    juce::StringArray names;
    for (int s = 0; s < 6; ++s)
        if (workingChord.frets[s] >= 0)
            names.add (noteNameFromMidiNote (openNotes[s] + workingChord.frets[s]));
    return names.joinIntoString (" ");
}

// The group must be 0..5 and the index below getGroupSize(group), since the looked-up pointer is
// dereferenced unchecked.
SelectorButton& ChordSelector::getButton (int group, int index)
{
    return *groupButtons (group)[index];
}

int ChordSelector::getGroupSize (int group) const
{
    return groupButtons (group).size();
}

// Returns borrowed pointers in a new array; the groups keep ownership. The order must match the
// Group enum, and the first five also match columnX. An unknown group gives an empty array.
juce::Array<SelectorButton*> ChordSelector::groupButtons (int group) const
{
    const juce::OwnedArray<SelectorButton>* groups[6] { &rootButtons, &chordTypeButtons, &extensionButtons,
                                                        &alterationButtons, &bassButtons, &positionButtons };
    juce::Array<SelectorButton*> out;
    if (group >= 0 && group < 6)
        for (auto* b : *groups[group])
            out.add (b);
    return out;
}

// An index no button has clears the whole group, which is how 5 (no extension) and 9 (no
// alteration) are shown.
void ChordSelector::selectOnly (juce::OwnedArray<SelectorButton>& group, int index)
{
    for (auto* b : group)
        b->setSelected (b->index == index);
}

//==============================================================================
void ChordSelector::voicingChanged()
{
    // The voicing comes first because the fretboard reads the working chord through its pointer
    // when it is laid out.
    workingChord.applyVoicingTable();
    if (chordMap)
        chordMap->updateLayout();
    repaint();
}

// A new root takes the bass with it, so a slash chord loses its bass: root 0 over bass 4, then
// root 7 clicked, ends with both at 7.
void ChordSelector::rootClicked (SelectorButton* b)
{
    if (! b->isSelected())
    {
        b->setSelected (true); // a root cannot be cleared
        return;
    }
    // OwnedArray returns null for an index out of range, so a root outside 0..11 loaded from a
    // block does no harm here.
    if (auto* previous = rootButtons[workingChord.root]; previous != nullptr && previous != b)
        previous->setSelected (false);
    workingChord.root = b->index;
    // The old bass is cleared before the new one is set, since the two can be the same button.
    if (auto* previousBass = bassButtons[workingChord.bass])
        previousBass->setSelected (false);
    workingChord.bass = workingChord.root;
    bassButtons[workingChord.bass]->setSelected (true);
    resetUserPosition();
    voicingChanged();
}

// Extension and alteration survive a type change where the new type allows them. From type 0 with
// extension 3 to type 2 the extension is dropped to 5, and this has to happen before the type is
// composed.
void ChordSelector::chordTypeClicked (SelectorButton* b)
{
    if (! b->isSelected())
    {
        b->setSelected (true);
        return;
    }
    if (auto* previous = chordTypeButtons[chordType]; previous != nullptr && previous != b)
        previous->setSelected (false);
    chordType = b->index;
    updateExtensionButtons();
    composeChordType();
}

void ChordSelector::extensionClicked (SelectorButton* b)
{
    // With no extension the index is 5, past the four buttons, so the lookup gives null and
    // nothing is cleared.
    if (auto* previous = extensionButtons[extension]; previous != nullptr && previous != b)
        previous->setSelected (false);
    // Clicking the lit button has already switched it off, which means "none".
    extension = b->isSelected() ? b->index : ChordBlock::noExtension;
    updateAlterationButtons();
    composeChordType();
}

void ChordSelector::alterationClicked (SelectorButton* b)
{
    if (auto* previous = alterationButtons[alteration]; previous != nullptr && previous != b)
        previous->setSelected (false);
    // The alteration toggles like the extension, but nothing depends on it, so no other group
    // needs new rules.
    alteration = b->isSelected() ? b->index : ChordBlock::noAlteration;
    composeChordType();
}

// There is always a bass: switching the lit one off falls back to the root. With root 0 and bass
// 4, a click on 4 gives bass 0.
void ChordSelector::bassClicked (SelectorButton* b)
{
    const int before = workingChord.bass;
    if (auto* previous = bassButtons[before]; previous != nullptr && previous != b)
        previous->setSelected (false);
    workingChord.bass = b->isSelected() ? b->index : workingChord.root;
    if (auto* now = bassButtons[workingChord.bass])
        now->setSelected (true);
    // Clicking the bass that equals the root ends here: the button was lit again above and the
    // voicing is left alone.
    if (workingChord.bass == before)
        return;
    voicingChanged();
}

// Clicking the lit position keeps it, since one of them has to stay chosen.
void ChordSelector::positionClicked (SelectorButton* b)
{
    if (! b->isSelected())
    {
        b->setSelected (true);
        return;
    }
    if (chordType == ChordComposition::userChordType)
    {
        b->setSelected (false); // hand-set frets have no positions
        return;
    }
    if (auto* previous = positionButtons[workingChord.variation]; previous != nullptr && previous != b)
        previous->setSelected (false);
    workingChord.variation = b->index;
    voicingChanged();
}

// The position is settled before the voicing, because the voicing is redone for the current
// variation.
void ChordSelector::composeChordType()
{
    workingChord.type = ChordComposition::typeOf (chordType, extension, alteration);
    resetUserPosition();
    voicingChanged();
}

// Leaves the hand-set position once the chord has a named type again, going back to the first one.
// An ordinary position is kept, so variation 1 survives a change of root or type.
void ChordSelector::resetUserPosition()
{
    if (chordType == ChordComposition::userChordType || workingChord.variation < ChordBlock::userFretsVariation)
        return;
    positionButtons[3]->setSelected (false);
    workingChord.variation = 0;
    positionButtons[0]->setSelected (true);
}

void updateEnabledState (juce::Component& component, bool enabled)
{
    // The component's own flag is always set (the framework skips an unchanged
    // one), so a button disabled under a disabled parent stays so when the
    // parent comes back.
    const bool shown = component.isEnabled();
    component.setEnabled (enabled);
    // Component::setEnabled() does not repaint by itself, and the buttons choose their text colour
    // by this state.
    if (component.isEnabled() != shown)
        component.repaint();
}

// Switches off what the chord type forbids, then drops the current extension if it was among it.
// The alterations come last because their rules read the extension settled here. It does not
// select anything; that is left to the callers.
void ChordSelector::updateExtensionButtons()
{
    for (auto* b : extensionButtons)
    {
        const bool on = ChordComposition::extensionEnabled (chordType, b->index);
        updateEnabledState (*b, on);
        if (! on)
            b->setSelected (false);
    }
    if (extension != ChordBlock::noExtension && ! ChordComposition::extensionEnabled (chordType, extension))
        extension = ChordBlock::noExtension;
    updateAlterationButtons();
}

bool ChordSelector::enableButtonsAndCheck (int current, int i1, int i2, int i3, int i4)
{
    // "None" starts as not outside, so it is accepted by any set. With current 5, the set 0, 1, 2,
    // 3 gives true and 5, 7, -1, -1 gives false.
    bool outside = current != ChordBlock::noAlteration;
    for (const int i : { i1, i2, i3, i4 })
    {
        if (i < 0 || i >= alterationButtons.size())
            continue;
        updateEnabledState (*alterationButtons[i], true);
        outside = outside && current != i;
    }
    return outside;
}

void ChordSelector::updateAlterationButtons()
{
    // The rules allow up to eight alterations: enabled four at a time, the
    // alteration is kept when either set holds it.
    std::array<int, ChordComposition::numAlterations> on;
    // Unused slots stay at -1, which enableButtonsAndCheck() skips.
    on.fill (-1);
    size_t n = 0;
    for (auto* b : alterationButtons)
        if (ChordComposition::alterationEnabled (chordType, extension, b->index))
            on[n++] = b->index;
        else
        {
            updateEnabledState (*b, false);
            b->setSelected (false);
        }
    const bool outsideFirst = enableButtonsAndCheck (alteration, on[0], on[1], on[2], on[3]);
    const bool outsideSecond = enableButtonsAndCheck (alteration, on[4], on[5], on[6], on[7]);
    // Type 0 with extension 0 allows 0, 1, 2, 3 and then 5, 7. Alteration 5 is outside the first
    // set but inside the second and is kept; alteration 4 is outside both and becomes "none".
    if (outsideFirst && outsideSecond)
        alteration = ChordBlock::noAlteration;
}

// The rules run first because they may drop the extension or alteration, and the selections below
// have to show what is left.
void ChordSelector::updateButtons()
{
    updateExtensionButtons();
    selectOnly (rootButtons, workingChord.root);
    selectOnly (bassButtons, workingChord.bass);
    selectOnly (chordTypeButtons, chordType);
    selectOnly (extensionButtons, extension);
    selectOnly (alterationButtons, alteration);
    selectOnly (positionButtons, workingChord.variation);
}

//==============================================================================
void ChordSelector::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The reverse of composeChordType(): the working chord's type is given and the composition
    // follows. The loaded values are not touched, so hasChanged() sees the difference.
    if (workingChord.type >= KSChord::userType || workingChord.type < 0)
    {
        // Extension and alteration need no reset here: the user type allows neither, so
        // updateButtons() below sets both to "none".
        chordType = ChordComposition::userChordType;
    }
    else
    {
        const auto kind = ChordComposition::kindOf (workingChord.type);
        chordType = kind.chordType;
        extension = kind.extension;
        alteration = kind.alteration;
    }
    updateButtons();
    repaint();
}

// Escape and Return go through the real buttons and so share buttonClicked(). triggerClick() acts
// asynchronously, so the selector is not hidden in the middle of the key event. Other keys return
// false and travel on to the parents.
bool ChordSelector::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        cancelButton->triggerClick();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        okButton->triggerClick();
        return true;
    }
    return false;
}

// Transpose reports the block even when nothing was edited, while OK does so just after a change;
// both then hide the selector, as Cancel does. The callbacks receive the block itself, and the
// working chord is not copied into it here.
void ChordSelector::buttonClicked (juce::Button* b)
{
    // The handlers may rebuild or destroy this selector's owner state; hide
    // through a safe pointer.
    juce::Component::SafePointer<ChordSelector> safe (this);
    // This local shared pointer keeps the block alive even if a callback gives the selector
    // another block or destroys it.
    auto target = block;
    if (b == transposeButton.get())
    {
        if (onTranspose)
            onTranspose (target);
    }
    else if (b == okButton.get())
    {
        if (hasChanged() && onChange)
            onChange (target);
    }
    else if (b != cancelButton.get())
    {
        // A button that is none of the three commands must not close the selector.
        return;
    }
    if (safe != nullptr)
        setVisible (false);
}

//==============================================================================
void ChordSelector::resized()
{
    // Covers the five column groups; the positions form a row of their own below.
    for (int group = 0; group < 5; ++group)
        for (auto* b : groupButtons (group))
            b->setBounds (columnX[group], firstRowY + rowPitch * b->index, buttonW, buttonH);
    // The positions stand at x 245, 270 and 295. The hidden fourth falls on 320, the place of the
    // play button, which is free as long as that position stays invisible.
    for (auto* b : positionButtons)
        b->setBounds (245 + 25 * b->index, 37, 20, 20);
    if (playButton)
        playButton->setBounds (320, 37, 20, 20);
    noteLabel->setBounds (37, 37, 120, 20);
    chordMapViewport->setBounds (37, 52, 303, chordMap->getHeight());
    const auto v = chordMapViewport->getBounds();
    chordMapScrollBar->setBounds (v.getX(), 136, v.getWidth(), 5);
    // The limits are set before the range, as the bar clips the range to them. Both are silent so
    // that scrollBarMoved() does not run during layout; the fretboard is put back to its left end
    // explicitly below.
    chordMapScrollBar->setRangeLimits (0.0, (double) chordMap->getWidth(), juce::dontSendNotification);
    chordMapScrollBar->setCurrentRange (0.0, 303.0, juce::dontSendNotification);
    chordMap->setTopLeftPosition (0, 0);
    if (transposeButton)
    {
        transposeButton->setBounds (43, 473, 90, 20);
        okButton->setBounds (transposeButton->getRight() + 10, 473, 90, 20);
        cancelButton->setBounds (okButton->getRight() + 10, 473, 90, 20);
    }
}

void ChordSelector::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    // Scrolling shifts the fretboard left inside the viewport, with fractions cut off: a start of
    // 50.7 gives x -50.
    chordMap->setBounds (-(int) newRangeStart, 0, chordMap->getWidth(), chordMap->getHeight());
}

void ChordSelector::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    // The 20 pixel margin leaves room for the shadow, whose radius is also 20.
    const juce::Rectangle<int> panel (20, 20, std::max (W - 40, 0), std::max (H - 40, 0));
    dropShadow.drawForRectangle (g, panel);
    g.setColour (juce::Colour (0xff1e1e1e));
    g.fillRoundedRectangle (panel.toFloat(), 6.0f);
    g.setColour (juce::Colour (0xff787878));
    // The two pixel stroke is centred on its path, so starting at 21 it covers 20 to 22 and stays
    // on the panel's edge.
    g.drawRoundedRectangle (21.0f, 21.0f, (float) std::max (W - 42, 0), (float) std::max (H - 42, 0), 6.0f, 2.0f);

    g.setColour (juce::Colours::white);
    g.setFont (languageFont());
    // The headings use 32 + 63 * i, the same positions as columnX, and end at y 174 where the
    // first button row begins. A change to the columns has to be made in both places.
    for (int i = 0; i < 5; ++i)
        g.drawText (KSTranslations::translate (ChordSelectorColumnKeys[i]), juce::Rectangle<int> (32 + 63 * i, 154, 60, 20),
                    juce::Justification::centred, true);

    g.setFont (selectorFont());
    // The notes line and the chord name share the rows of root buttons 11 and 10, in the gap
    // between the root and bass columns. The middle columns have at most 9 buttons and end at y
    // 391, so 414 and 438 are free.
    const int notesY = rootButtons.isEmpty() ? 438 : rootButtons.getLast()->getY();
    g.drawText (getNotesLine(), juce::Rectangle<int> (112, notesY, 152, 25), juce::Justification::centred, true);
    const int nameY = rootButtons.size() > 10 ? rootButtons[10]->getY() : 414;
    g.setFont (selectorFont (22.0f));
    g.drawText (getChordName(), juce::Rectangle<int> (112, nameY, 152, 25), juce::Justification::centred, true);
}
