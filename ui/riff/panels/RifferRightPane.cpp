/*
 * Builds the riff page's right pane: three tab buttons over a history, a MIDI and an option panel,
 * of which at most one is visible. RifferRightPane creates them, keeps the tab number in the
 * caller's variable and shows the matching panel. The option panel writes its choices through
 * pointers to the caller's values and passes some on to the riffer and the config store. The MIDI
 * panel follows the chord block at the cursor and keeps a working chord, panelChord, from which
 * the dice fill a bar; its other buttons humanize the selection and stretch the riff, each in one
 * undo transaction.
 */
#include "ui/riff/panels/RifferRightPane.h"
#include "base/KSTranslations.h"

#include "KSKitPictures.h"
#include "base/KSConfigStore.h"
#include "base/LocalAppInfo.h"
#include "base/RiffVocabulary.h"
#include "engine/KSRandom.h"
#include "riffer/KSRiffer.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSPresetLaunchers.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "riffer/ChordBlock.h"
#include "ui/riff/panels/DiceGenerator.h"
#include "ui/riff/views/RiffViewer.h"

namespace Pic = KSKitPictures;

namespace
{
    const juce::Colour paneBackground (0xff282828);

    const char* const exportKeys[3] { "__RiffNone", "__RiffStrAss", "__RiffChannel" };
    const char* const displayKeys[6] { "__RiffFret", "__RiffPitch",  "__RiffPitchFret",
                                       "__RiffVel",  "__RiffOffVel", "__RiffDispNone" };
    const char* const soundKeys[1] { "__RiffFxSlap" };
    const char* const cursorKeys[2] { "riffMoveToStart", "riffStayAtCurrent" };
    const char* const feedbackKeys[2] { "Yes", "No" };
    // The FX type each metronome sound plays.
    constexpr int metronomeFxTypes[1] { 1 };

    void writeOption (const juce::String& key, const juce::String& value)
    {
        KSConfigStore::writeConfigValue ("info", LocalAppInfo::getInstance().getProductCode(), key, value);
    }
}

//==============================================================================
const char* const RifferOptionPanel::titleKeys[6] { "Export",       "NoteDisp",   "Metronome",
                                                    "MetronomeVel", "CursorMode", "FeedbackOfInfoBar" };

// Item indices equal the option numbers, while ids run one higher because JUCE keeps id 0 for no
// selection. The starting choice is set without notification, so building the panel writes nothing
// back.
void RifferOptionPanel::fill (juce::ComboBox& box, const char* const* keys, int count, int selected)
{
    // An item without a text still takes its place, showing its key, so the
    // indices stay those that are stored.
    for (int i = 0; i < count; ++i)
    {
        const auto text = KSTranslations::translate (keys[i]);
        box.addItem (text.isNotEmpty() ? text : juce::String (keys[i]), i + 1);
    }
    box.setSelectedItemIndex (selected, juce::dontSendNotification);
    addAndMakeVisible (box);
}

// The value pointers are read here and written on each change, so they must be non-null and
// outlive the panel. The riffer may be null; choices are then still kept in the caller's values.
RifferOptionPanel::RifferOptionPanel (KSRiffer* r, bool* feedback, int* exportModeValue, int* display, int* sound, int* velocity,
                                      int* stay)
    : riffer (r),
      exportMode (exportModeValue),
      stayAtCurrent (stay),
      noteDisplay (display),
      metronomeSound (sound),
      metronomeVelocity (velocity),
      infoBarFeedbackEnabled (feedback)
{
    setComponentID ("riff.optionPanel");
    const auto combo = [] (InplaceMember<KSSimpleCustomComboBox>& holder, const char* id) {
        auto* box = holder.emplace (nullptr, Pic::riff_page_combo_png, Pic::riff_page_combo_pngSize);
        box->setComponentID (juce::String ("riff.optionPanel.") + id);
        return box;
    };

    auto* exportBox = combo (exportModeBox, "exportModeBox");
    fill (*exportBox, exportKeys, 3, *exportMode);
    exportBox->onChange = [this] {
        *exportMode = exportModeBox->getSelectedItemIndex();
        if (riffer != nullptr)
            riffer->setExportMode (*exportMode);
        // The mode is stored by its vocabulary name, not its number, so exportKeys and those names
        // must keep the same order. An index outside the three modes is stored as an empty text.
        const bool known = *exportMode >= 0 && *exportMode < 3;
        writeOption ("riffExportMode",
                     known ? juce::String (RiffVocabulary::StringAssignModeNames[(size_t) *exportMode]) : juce::String());
    };

    auto* displayBox = combo (noteDisplayBox, "noteDisplayBox");
    fill (*displayBox, displayKeys, 6, *noteDisplay);
    displayBox->onChange = [this] {
        *noteDisplay = noteDisplayBox->getSelectedItemIndex();
        // The translation key itself is the stored value, so renaming a display key also changes
        // what is written to the config store.
        if (*noteDisplay >= 0 && *noteDisplay < 6)
            writeOption ("riffNoteDisp", displayKeys[*noteDisplay]);
        // The viewer is looked up on each change, since the panel has no parent yet while it is
        // being constructed. Without a RiffViewer among the ancestors nothing is repainted.
        for (auto* p = getParentComponent(); p != nullptr; p = p->getParentComponent())
            if (auto* viewer = dynamic_cast<RiffViewer*> (p))
            {
                viewer->getCurrentMap().repaint();
                break;
            }
    };

    auto* soundBox = combo (metronomeSoundBox, "metronomeSoundBox");
    fill (*soundBox, soundKeys, 1, *metronomeSound);
    soundBox->onChange = [this] {
        *metronomeSound = metronomeSoundBox->getSelectedItemIndex();
        // The player builds its click from one word, so it never hears half a change.
        if (riffer != nullptr)
            riffer->setMetronomeSound (*metronomeSound);
    };

    auto* slider =
        metronomeVelocitySlider.emplace (this, 1.0, nullptr, 0, nullptr, -1, juce::String ("metronome velocity"), false, false);
    slider->setComponentID ("riff.optionPanel.metronomeVelocitySlider");
    slider->setRange (0.0, 127.0, 1.0);
    slider->setValue (*metronomeVelocity, juce::dontSendNotification);
    addAndMakeVisible (*slider);

    auto* cursorBox = combo (cursorModeBox, "cursorModeBox");
    fill (*cursorBox, cursorKeys, 2, *stayAtCurrent);
    cursorBox->onChange = [this] {
        *stayAtCurrent = cursorModeBox->getSelectedItemIndex();
        if (riffer != nullptr)
            riffer->setStayAtCurrent (*stayAtCurrent);
        // The stored key has the opposite sense of the variable: choice 0, the move to the start,
        // writes "true", and staying writes "false".
        writeOption ("riffAutoBackToStart", *stayAtCurrent == 0 ? "true" : "false");
    };

    auto* feedbackBox = combo (infoBarFeedbackBox, "infoBarFeedbackBox");
    // Yes is item 0, so true selects index 0 and false index 1. The callback turns this back with
    // the comparison to 0.
    fill (*feedbackBox, feedbackKeys, 2, *infoBarFeedbackEnabled ? 0 : 1);
    feedbackBox->onChange = [this] {
        *infoBarFeedbackEnabled = infoBarFeedbackBox->getSelectedItemIndex() == 0;
        writeOption ("riffInfoBarFeedbackEnabled", *infoBarFeedbackEnabled ? "true" : "false");
    };
}

RifferOptionPanel::~RifferOptionPanel() = default;

juce::ComboBox& RifferOptionPanel::getBox (int row)
{
    // Rows count as in titleKeys. Row 3 is the velocity slider and has no box; the default serves
    // row 5 and whatever number is not listed.
    switch (row)
    {
        case 0: return *exportModeBox;
        case 1: return *noteDisplayBox;
        case 2: return *metronomeSoundBox;
        case 4: return *cursorModeBox;
        default: return *infoBarFeedbackBox;
    }
}

// The panel has a single slider, so the argument is not looked at. The riffer takes a byte, hence
// the clamp before the cast: an unclamped 256 would wrap to 0.
void RifferOptionPanel::sliderValueChanged (juce::Slider*)
{
    *metronomeVelocity = (int) metronomeVelocitySlider->getValue();
    if (riffer != nullptr)
        riffer->setMetronomeVelocity ((uint8_t) juce::jlimit (0, 127, *metronomeVelocity));
}

// Each row takes 58 pixels. Row 1 has its title from y = 58 and its control from 30 + 58 = 88 to
// 114. The order here must match titleKeys, because paint places the titles by index at the same
// pitch.
void RifferOptionPanel::resized()
{
    const int w = getWidth() - 4;
    juce::Component* rows[] { exportModeBox.get(),           noteDisplayBox.get(), metronomeSoundBox.get(),
                              metronomeVelocitySlider.get(), cursorModeBox.get(),  infoBarFeedbackBox.get() };
    for (int i = 0; i < 6; ++i)
        rows[i]->setBounds (2, 30 + 58 * i, w, 26);
}

void RifferOptionPanel::paint (juce::Graphics& g)
{
    g.fillAll (paneBackground);
    g.setColour (juce::Colours::black);
    // Each control gets a line above and below. For row 1 they fall at y = 87 and y = 116, the
    // second being the top of row 2's title. Another child added to the panel would be framed the
    // same way.
    for (auto* c : getChildren())
    {
        g.fillRect (0, c->getY() - 1, getWidth(), 1);
        g.fillRect (0, c->getBottom() + 2, getWidth(), 1);
    }
    const int language = LocalAppInfo::getInstance().getLanguage();
    g.setFont (language <= 0 ? KSFont ("DINPro", "Medium", 14.0f).toFont() : getUIFont (language).withHeight (14.0f));
    g.setColour (juce::Colours::white);
    for (int i = 0; i < 6; ++i)
        g.drawText (KSTranslations::translate (titleKeys[i]), 0, 58 * i, getWidth(), 28, juce::Justification::centredLeft, true);
}

//==============================================================================
const char* const MidiPanel::chordTypeItems[41] {
    "Maj",    "min",    "7",         "M7",      "m7",        "sus2",       "sus4",   "6",     "5",     "oct",   "aug",
    "dim",    "madd11", "sus2add11", "add9",    "add9add11", "madd9add11", "6add11", "madd9", "m9",    "add11", "m7add11",
    "M9",     "M7b5",   "M7add#11",  "M7add13", "7#9",       "7b5",        "7b9",    "7sus2", "7sus4", "9",     "m11",
    "7add13", "dim7",   "m6",        "m7b5",    "mM7",       "aug7",       "7add11", "6/9",
};
// The index is the pitch class counted from C, so key % 12 and chord.root select a name directly:
// 9 is A.
const char* const MidiPanel::rootNames[12] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

namespace
{
    // userChord is one past the last of the 41 listed types, so it has no item in the box and has
    // to be shown as custom text. Type 18 is the item "madd9".
    constexpr int userChord = 41, userFrets = 3, initialChordType = 18;
    // diceGenerate reads the number out of the item's text, so these must stay plain digits.
    const char* const variationItems[11] { "0", "5", "10", "15", "20", "25", "30", "35", "40", "45", "50" };
    const char* const styleItems[4] { "Arp1", "Arp2", "Strum1", "Strum2" };
    // The index also picks the row of stretchRatios in timeStretch, so both lists need the same
    // order.
    const char* const stretchItems[6] { "0.5", "0.75", "2/3", "4/3", "3/2", "2" };
}

MidiPanel::MidiPanel (KSRiffer* r, SortedSelectedElements* s, std::function<void (int)> measures, std::function<void()> edited,
                      std::function<void()> generated, ChordBlockGetter getter, int* tick)
    : riffer (r),
      selection (s),
      onRiffEdited (std::move (edited)),
      onRiffGenerated (std::move (generated)),
      onMeasuresChanged (std::move (measures)),
      getChordBlockAtCursor (std::move (getter)),
      cursorTick (tick)
{
    // The order below matters. updateFromSelection reads the root and type boxes, so those are
    // built before it is called, and the chord circle is built after it from the chord it leaves
    // in panelChord. Without a riffer the key counts as 0, which is C.
    setComponentID ("riff.midiPanel");
    panelChord.applyVoicingTable();
    panelChord.bass = panelChord.root;
    rootIcon = KSImageCache::getFromMemory (Pic::riff_midi_icon_root_png, Pic::riff_midi_icon_root_pngSize);
    noteCountIcon = KSImageCache::getFromMemory (Pic::riff_midi_icon_note_count_png, Pic::riff_midi_icon_note_count_pngSize);
    styleIcon = KSImageCache::getFromMemory (Pic::riff_midi_icon_style_png, Pic::riff_midi_icon_style_pngSize);
    chordTypeIcon = KSImageCache::getFromMemory (Pic::riff_midi_icon_chord_type_png, Pic::riff_midi_icon_chord_type_pngSize);

    const auto combo = [this] (InplaceMember<KSSimpleCustomComboBox>& holder, const char* id, const char* tooltip,
                               const char* const* items, int count, bool leftText) {
        auto* box = holder.emplace (this, Pic::riff_page_combo_png, Pic::riff_page_combo_pngSize);
        box->setComponentID (juce::String ("riff.midiPanel.") + id);
        box->setTooltip (KSTranslations::translate (tooltip));
        for (int i = 0; i < count; ++i)
            box->addItem (items[i], i + 1);
        if (leftText)
        {
            box->setJustificationType (juce::Justification::centredLeft);
            box->setTextInset (12);
        }
        addAndMakeVisible (*box);
        return box;
    };

    auto* types = combo (chordTypeBox, "chordTypeBox", "__RiffScale", chordTypeItems, 41, true);
    const int key = riffer != nullptr ? riffer->getRiff().getKey() % 12 : 0;
    KSChord initial (key, initialChordType);
    initial.bass = key;
    initial.applyVoicingTable();
    initial.updatePitchClasses();
    panelChord = initial;
    types->setSelectedItemIndex (panelChord.type, juce::dontSendNotification);
    auto* roots = combo (rootBox, "rootBox", "__RiffRootNote", rootNames, 12, false);
    // The combo helper hands each box this panel as its listener. The root box gives that up and
    // reports to onRootChanged, since comboBoxChanged has no branch for it.
    roots->removeListener (this);
    roots->onChange = [this] { onRootChanged(); };
    hadSelection = false;
    // Default settings stand in when there is no riffer. Otherwise the boxes start from
    // riffer->generation, where comboBoxChanged puts later choices, so a new panel on the same
    // riffer opens with them.
    const KSRiffer::GenerationSettings defaults;
    const auto& stored = riffer != nullptr ? riffer->generation : defaults;
    combo (noteCountBox, "noteCountBox", "__RiffNoteNumber", nullptr, 0, true);
    // Ids 1 to 16 equal the number of notes and 17 stands for random. The riffer's noteNumber
    // holds the index, which is one less: eight notes are id 8 and index 7. diceGenerate passes on
    // the id.
    for (int i = 1; i <= 16; ++i)
        noteCountBox->addItem (juce::String (i), i);
    noteCountBox->addItem (KSTranslations::translate ("__RiffNoteNumberRandom"), 17);
    noteCountBox->setSelectedItemIndex (stored.noteNumber, juce::dontSendNotification);
    combo (styleBox, "styleBox", "__RiffStyle", styleItems, 4, true)
        ->setSelectedItemIndex (stored.style, juce::dontSendNotification);
    combo (velocityVariationBox, "velocityVariationBox", "__RiffVelVar", variationItems, 11, true)
        ->setSelectedItemIndex (stored.velocityVariation, juce::dontSendNotification);
    // Passing false gets past the early return meant for the timer, so the boxes and panelChord
    // are set up even when no block is at the cursor. The circle does not exist yet, which is why
    // the method checks for it.
    updateFromSelection (false);

    auto* circle =
        chordCircle.emplace (KSImageCache::getFromMemory (Pic::scale_circle_png, Pic::scale_circle_pngSize),
                             KSImageCache::getFromMemory (Pic::scale_circle_segments_png, Pic::scale_circle_segments_pngSize), 12,
                             panelChord.pitchClasses, panelChord.root);
    circle->setComponentID ("riff.midiPanel.chordCircle");
    addAndMakeVisible (*circle);
    auto* dice = diceBtn.emplace (nullptr, Pic::riff_midi_dice_png, Pic::riff_midi_dice_pngSize);
    dice->setUseHoverOverlay (false);
    dice->setComponentID ("riff.midiPanel.diceBtn");
    dice->onClick = [this] { diceGenerate(); };
    addAndMakeVisible (*dice);
    timeIcon = KSImageCache::getFromMemory (Pic::riff_midi_icon_time_png, Pic::riff_midi_icon_time_pngSize);
    velocityIcon = KSImageCache::getFromMemory (Pic::riff_page_icon_velocity_png, Pic::riff_page_icon_velocity_pngSize);

    // The swing sliders start at 0, which humanize takes as leaving that property alone. Their
    // values are read when its button is pressed.
    const auto slider = [this] (InplaceMember<KSTextSlider>& holder, const char* name, const char* tooltip, double maximum) {
        auto* sl = holder.emplace (nullptr, 1.0, nullptr, 0, nullptr, -1, juce::String (name), false, false);
        sl->setComponentID (juce::String ("riff.midiPanel.") + name);
        sl->setRange (0.0, maximum, 1.0);
        sl->setValue (0.0, juce::dontSendNotification);
        sl->setTooltip (KSTranslations::translate (tooltip));
        addAndMakeVisible (*sl);
        return sl;
    };
    slider (timeSwingSlider, "timeSwing", "__riffTimeSwing", 100.0)->setTextValueSuffix ("ticks");
    slider (velSwingSlider, "velSwing", "__riffVelSwing", 50.0);
    const auto textButton = [this] (InplaceMember<FXClickTextButton>& holder, const char* id, const char* text,
                                    const char* tooltip, std::function<void()> onClick) {
        auto* b = holder.emplace (nullptr, Pic::dialog_text_button_png, Pic::dialog_text_button_pngSize);
        b->setComponentID (juce::String ("riff.midiPanel.") + id);
        b->setButtonText (KSTranslations::translate (text));
        if (tooltip != nullptr)
            b->setTooltip (KSTranslations::translate (tooltip));
        // The look-and-feel is a shared instance that the button merely points to; the destructor
        // takes it off again.
        b->setLookAndFeel (&KSLookAndFeelV1::getInstance());
        // Dark letters on the light face, readable in the dark pane.
        b->setTextColour (juce::Colour (0xff202020));
        b->onClick = std::move (onClick);
        addAndMakeVisible (*b);
    };
    textButton (humanizeBtn, "humanizeBtn", "__riffGen", "__riffGenC", [this] { humanize(); });
    combo (stretchFactorBox, "stretchFactorBox", "__RiffTimeStretchFactor", stretchItems, 6, false)
        ->setSelectedItemIndex (2, juce::dontSendNotification);
    textButton (timeStretchBtn, "timeStretchBtn", "__riffTimeStretch", nullptr, [this] { timeStretch(); });
    setOpaque (true);
    // Clicks on the bare panel pass through it, while its children still receive theirs.
    setInterceptsMouseClicks (false, true);
}

MidiPanel::~MidiPanel()
{
    // The timer stops first, so no callback reaches a panel that is being torn down. Then the two
    // text buttons let go of the shared look-and-feel.
    stopTimer();
    if (auto* b = humanizeBtn.get())
        b->setLookAndFeel (nullptr);
    if (auto* b = timeStretchBtn.get())
        b->setLookAndFeel (nullptr);
}

void MidiPanel::setTimerRunning (bool on)
{
    if (on)
        startTimer (100);
    else
        stopTimer();
}

// Brings the derived parts of panelChord up to date after its root or type has changed. The
// voicing table is applied to listed types; a user chord, or one whose variation is userFrets,
// keeps its voicing and has its pitch classes renewed. The circle is then redrawn.
void MidiPanel::applyChordChange()
{
    if (panelChord.type != userChord && panelChord.variation != userFrets)
        panelChord.applyVoicingTable();
    panelChord.updatePitchClasses();
    if (auto* circle = chordCircle.get())
        circle->repaint();
}

// Mirrors the chord block at the cursor. With a block, both boxes show its chord and are disabled,
// and panelChord takes that chord over. Once the block is gone the boxes are enabled again, the
// root returns to the riff's key, and the type comes from the item selected in its box.
// hadSelection lets the timer run this once more after a block disappears, so that the boxes are
// released.
void MidiPanel::updateFromSelection (bool fromTimer)
{
    auto block = getChordBlockAtCursor ? getChordBlockAtCursor() : nullptr;
    // No block under the cursor and none before: the boxes keep the user's choices.
    if (fromTimer && ! hadSelection && block == nullptr)
        return;
    hadSelection = block != nullptr;
    if (block != nullptr)
    {
        const auto& chord = block->chord;
        rootBox->setSelectedItemIndex (chord.root, juce::dontSendNotification);
        // The custom text names the block's root in the disabled box. Clamping the index keeps the
        // lookup inside rootNames for a root outside 0 to 11.
        rootBox->setCustomText (rootNames[juce::jlimit (0, 11, chord.root)]);
        rootBox->setEnabled (false);
        // A user chord has no item to select, so just the text changes. The item chosen before
        // stays selected beneath it and becomes the type again when the block is gone.
        if (chord.type == userChord)
            chordTypeBox->setCustomText ("User");
        else
        {
            chordTypeBox->setSelectedItemIndex (chord.type, juce::dontSendNotification);
            chordTypeBox->setCustomText (chordTypeItems[juce::jlimit (0, 40, chord.type)]);
        }
        chordTypeBox->setEnabled (false);
        chordTypeBox->repaint();
        panelChord = chord;
    }
    else
    {
        rootBox->setSelectedItemIndex (riffer != nullptr ? riffer->getRiff().getKey() % 12 : 0, juce::dontSendNotification);
        rootBox->setCustomText ({});
        chordTypeBox->setCustomText ({});
        rootBox->setEnabled (true);
        chordTypeBox->setEnabled (true);
        // With userFrets set, a later applyChordChange skips the voicing table and renews the
        // pitch classes alone. The bass is kept equal to the root.
        panelChord.variation = userFrets;
        panelChord.root = panelChord.bass = rootBox->getSelectedItemIndex();
        const int type = chordTypeBox->getSelectedItemIndex();
        // A box with nothing selected gives -1, which is taken as a user chord.
        panelChord.type = type >= 0 && type <= userChord ? type : userChord;
    }
    panelChord.updatePitchClasses();
    currentChordBlock = block;
    if (auto* circle = chordCircle.get())
    {
        const int k = rootBox->getSelectedItemIndex();
        // The root is marked even when the chord's own notes leave it out. This has to come after
        // updatePitchClasses, which works the flags out again; the range check keeps k inside the
        // twelve entries.
        if (k >= 0 && k < 12 && ! panelChord.pitchClasses[k])
            panelChord.pitchClasses[k] = true;
        circle->setCurrent (k);
        circle->repaint();
    }
}

// A new type is applied to panelChord at once. The other three boxes store their index in
// riffer->generation, from which a later panel starts; diceGenerate reads the boxes themselves.
void MidiPanel::comboBoxChanged (juce::ComboBox* box)
{
    if (box == chordTypeBox.get())
    {
        const int a = box->getSelectedItemIndex();
        panelChord.type = a >= 0 && a < 42 ? a : userChord;
        panelChord.bass = panelChord.root;
        applyChordChange();
    }
    else if (riffer != nullptr && box == styleBox.get())
        riffer->generation.style = box->getSelectedItemIndex();
    else if (riffer != nullptr && box == velocityVariationBox.get())
        riffer->generation.velocityVariation = box->getSelectedItemIndex();
    else if (riffer != nullptr && box == noteCountBox.get())
        riffer->generation.noteNumber = box->getSelectedItemIndex();
}

void MidiPanel::onRootChanged()
{
    const int p = rootBox->getSelectedItemIndex();
    if (p < 0)
        return;
    panelChord.root = panelChord.bass = p;
    // Types from 42 up stand for no chord known here and are treated as a user chord, in the same
    // way as in comboBoxChanged.
    if (panelChord.type >= 42)
        panelChord.type = userChord;
    applyChordChange();
    if (auto* circle = chordCircle.get())
    {
        // Set after applyChordChange, which recalculates the pitch classes and could clear the
        // flag again. The index is valid because a negative selection has already returned.
        if (! panelChord.pitchClasses[p])
            panelChord.pitchClasses[p] = true;
        circle->setCurrent (p);
        circle->repaint();
    }
}

void MidiPanel::humanize()
{
    if (riffer == nullptr || selection == nullptr)
        return;
    // Both checks come before beginTransaction, so a press with nothing selected or with both
    // sliders at 0 adds no undo step.
    const auto notes = selection->getNotes();
    const auto blocks = selection->getStrumBlocks();
    if (notes.empty() && blocks.empty())
        return;
    const int t = (int) timeSwingSlider->getValue(), v = (int) velSwingSlider->getValue();
    if (t == 0 && v == 0)
        return;
    auto* edit = riffer->getEditManager();
    edit->beginTransaction (t != 0 && v != 0 ? "Humanize Positions & Velocities"
                            : t != 0         ? "Humanize Positions"
                                             : "Humanize Velocities",
                            true);
    // The note positions alone feed this range. Velocities move nothing in time, so changing just
    // them leaves it at none and no string is rebuilt.
    RiffTickRange range = RiffTickRange::none();
    if (t != 0)
        range.unite (edit->humanizeNotePositions (notes, t));
    if (v != 0)
        edit->humanizeNoteVelocities (notes, v);
    if (t != 0)
        edit->humanizeStrumPositions (blocks, t);
    if (v != 0)
        edit->humanizeStrumVelocities (blocks, v);
    if (! range.isNone() && ! range.isEmpty())
        riffer->getRiff().rebuildAllStrings (range);
    // A slider that was used goes back to 0, so pressing the button again does nothing until a new
    // amount is set.
    if (t != 0)
        timeSwingSlider->setValue (0.0, juce::dontSendNotification);
    if (v != 0)
        velSwingSlider->setValue (0.0, juce::dontSendNotification);
    if (onRiffEdited)
        onRiffEdited();
}

void MidiPanel::timeStretch()
{
    if (riffer == nullptr)
        return;
    const int i = stretchFactorBox->getSelectedItemIndex();
    if (i < 0 || i >= 6)
        return;
    const int n = stretchRatios[i][0], d = stretchRatios[i][1];
    // A stretch that would carry the riff past 256 bars is refused whole.
    const int perBar = riffer->getTicksPerMeasure();
    int lastEnd = 0;
    for (const auto& note : riffer->getRiff().collectAllNotes())
        lastEnd = juce::jmax (lastEnd, note->end);
    for (const auto& b : riffer->getRiff().getStrumBlocks())
        lastEnd = juce::jmax (lastEnd, b->end);
    // At 1920 ticks per bar the limit is 256 * 1920 = 491520: a last end of 400000 stretched by
    // 3/2 gives 600000 and is refused. The product is formed in 64 bits because lastEnd * n may
    // not fit an int. The check precedes beginTransaction, so a refusal leaves no undo step.
    if ((juce::int64) lastEnd * n / d > (juce::int64) perBar * RiffLimits::maxMeasures)
    {
        KSPresetLaunchers::showBox (juce::MessageBoxOptions()
                                        .withIconType (juce::MessageBoxIconType::InfoIcon)
                                        .withTitle (KSTranslations::translate ("Info"))
                                        .withMessage (KSTranslations::translate ("RiffStretchTooLong"))
                                        .withButton (KSTranslations::translate ("OK"))
                                        .withAssociatedComponent (this),
                                    {});
        return;
    }
    auto* edit = riffer->getEditManager();
    edit->beginTransaction ("Time-Stretch", true);
    const auto range = edit->timeStretch (n, d);
    if (range.end > range.begin)
        for (int s = 0; s < 6; ++s)
            riffer->getRiff().rebuildStringNotes (s, range);
    if (riffer->getLengthInTicks() < range.end)
    {
        // Division counts the full bars and + 1 makes room for the part left over: an end at 5000
        // with 1920 ticks per bar needs 2 + 1 = 3 bars. The new length belongs to the transaction
        // opened above, together with the stretch.
        const int bars = juce::jmin (range.end / perBar + 1, RiffLimits::maxMeasures);
        if (bars != riffer->getMeasureCount())
            edit->changeMeasures (bars, onMeasuresChanged);
    }
    if (onRiffEdited)
        onRiffEdited();
}

void MidiPanel::diceGenerate()
{
    if (riffer == nullptr)
        return;
    // Collects the settings, has makeDiceFigure compose one bar, and builds notes and strum blocks
    // from the figure. The transaction that replaces the bar is opened once this material is
    // ready.
    DiceInputs in;
    in.numerator = riffer->getNumerator();
    in.denominator = riffer->getTimeSigDenominator();
    in.ticksPerBar = juce::jmax (1, riffer->getTicksPerMeasure());
    in.tripletGrid = riffer->isGridTriplet();
    in.noteCountId = noteCountBox->getSelectedId();
    in.style = styleBox->getSelectedItemIndex();
    // The number comes from the item's text, so "15" gives 15 and not its index 3. An empty text
    // gives 0.
    in.velocityVariation = juce::jlimit (0, 50, velocityVariationBox->getText().getIntValue());
    in.insertVelocity = riffer->generation.baseVelocity;
    in.chord = panelChord;
    // updateFromSelection disables the type box while a chord block is at the cursor, so the box's
    // state tells whether panelChord came from a block or from the user's choice.
    in.chordFromBlock = ! chordTypeBox->isEnabled();
    // The bar under the cursor, kept inside the riff so nothing lands past its end.
    const int tick = cursorTick != nullptr ? *cursorTick : 0;
    // Tick 9000 at 1920 ticks per bar is bar 4; in a riff of four bars, numbered 0 to 3, it
    // becomes 3. The division is why ticksPerBar was raised to at least 1.
    in.bar = juce::jlimit (0, juce::jmax (0, riffer->getMeasureCount() - 1), tick / in.ticksPerBar);
    const auto figure = makeDiceFigure (in, [] { return KSRandom::next(); });

    std::vector<RiffNotePtr> notes;
    for (const auto& n : figure.notes)
        if (auto note = riffer->makeToneNoteOnString (*riffer, n.begin, n.velocity, n.string, n.fret))
        {
            // The end is set before rebuildMidi, so the note's MIDI data is renewed with its final
            // length in place. A null result from makeToneNoteOnString skips that note of the
            // figure.
            note->end = n.end;
            note->rebuildMidi();
            notes.push_back (std::move (note));
        }
    std::vector<StrumBlockPtr> blocks;
    for (const auto& s : figure.strums)
    {
        auto block = riffer->makeStrumBlock (*riffer, s.type, 15, s.velocity, 0, 0, 0, s.begin);
        block->setChord (figure.chord);
        block->setStringBounds (s.low, s.high, true);
        if (s.turnedUp)
            block->setStrumType (KSRiffStrumBlock::up);
        blocks.push_back (std::move (block));
    }
    // The trimming below compares neighbours, so the blocks must first be in order of their
    // begins.
    std::stable_sort (blocks.begin(), blocks.end(), [] (const auto& a, const auto& b) { return a->begin < b->begin; });
    // Cuts a strum that runs into the next one: a block from 0 to 480 followed by one at 240 ends
    // at 240. Testing i + 1 < size() also covers an empty list, where size() - 1 would wrap around
    // as an unsigned number.
    for (size_t i = 0; i + 1 < blocks.size(); ++i)
        if (blocks[i]->end > blocks[i + 1]->begin)
            blocks[i]->setEnd (blocks[i + 1]->begin);

    auto* edit = riffer->getEditManager();
    edit->beginTransaction ("Dice Generation", true);
    riffer->clearMeasureInTransaction (in.bar);
    // The bar receives either notes or strum blocks, and notes win if the figure has any. The
    // clearing above shares the transaction, so one undo brings the old bar back.
    if (! notes.empty())
        edit->addNotes (std::move (notes));
    else
        edit->addStrumBlocks (blocks);
    riffer->requestGeneration (MidiGeneratorBase::fullRebuild);
    if (onRiffGenerated)
        onRiffGenerated();
}

// Positions are chained from control to control, so moving one shifts those below it. A normal row
// takes 29 pixels, 26 for the control and 3 for the space and its line; the steps of 87 leave room
// for a section title. The left 27 pixels hold the icons. The dice button shares the circle's
// centre: 55 + 23 = 78 and 4 + 74 = 78.
void MidiPanel::resized()
{
    chordCircle->setBounds (4, 4, 148, 148);
    diceBtn->setBounds (55, chordCircle->getY() + 51, 46, 46);
    rootBox->setBounds (27, 157, 60, 26);
    velocityVariationBox->setBounds (27, rootBox->getY() + 29, 60, 26);
    noteCountBox->setBounds (27, velocityVariationBox->getY() + 29, 90, 26);
    styleBox->setBounds (27, noteCountBox->getY() + 29, 90, 26);
    chordTypeBox->setBounds (27, styleBox->getY() + 29, 120, 26);
    timeSwingSlider->setBounds (27, chordTypeBox->getY() + 87, 60, 26);
    velSwingSlider->setBounds (27, timeSwingSlider->getY() + 29, 60, 26);
    humanizeBtn->setBounds (getWidth() - 92, velSwingSlider->getBottom() + 6, 90, 20);
    stretchFactorBox->setBounds (27, velSwingSlider->getY() + 87, 60, 26);
    timeStretchBtn->setBounds (getWidth() - 92, stretchFactorBox->getBottom() + 6, 90, 20);
}

void MidiPanel::paint (juce::Graphics& g)
{
    g.fillAll (paneBackground);
    const int w = getWidth();
    g.setColour (juce::Colours::black);
    const auto line = [&] (int y) { g.fillRect (0, y, w, 1); };
    line (rootBox->getY() - 1);
    for (auto* c : std::initializer_list<juce::Component*> { rootBox.get(), velocityVariationBox.get(), noteCountBox.get(),
                                                             styleBox.get(), chordTypeBox.get() })
        line (c->getBottom() + 2);
    line (timeSwingSlider->getY() - 30);
    line (timeSwingSlider->getY() - 1);
    // Draws the icon 26 pixels square beside its control. Of an image taller than it is wide, just
    // the top square is used.
    const auto icon = [&] (const juce::Image& image, const juce::Component& c) {
        g.drawImage (image, 0, c.getY(), 26, 26, 0, 0, image.getWidth(), juce::jmin (image.getHeight(), image.getWidth()));
    };
    icon (rootIcon, *rootBox);
    icon (velocityIcon, *velocityVariationBox);
    icon (noteCountIcon, *noteCountBox);
    icon (styleIcon, *styleBox);
    icon (chordTypeIcon, *chordTypeBox);
    g.setColour (juce::Colours::black);
    line (timeSwingSlider->getBottom() + 2);
    line (velSwingSlider->getBottom() + 2);
    line (stretchFactorBox->getY() - 30);
    line (stretchFactorBox->getY() - 1);
    line (stretchFactorBox->getBottom() + 2);
    line (stretchFactorBox->getBottom() + 31);
    const int language = LocalAppInfo::getInstance().getLanguage();
    g.setFont (language <= 0 ? KSFont ("DINPro", "Medium", 14.0f).toFont() : getUIFont (language).withHeight (14.0f));
    g.setColour (juce::Colours::white);
    g.drawText (KSTranslations::translate ("__RiffMidiHum"), 6, timeSwingSlider->getY() - 30, w - 6, 29, juce::Justification::centredLeft, true);
    g.drawText (KSTranslations::translate ("__RiffMidiTimeStretch"), 6, stretchFactorBox->getY() - 30, w - 6, 29, juce::Justification::centredLeft,
                true);
    icon (timeIcon, *timeSwingSlider);
    icon (velocityIcon, *velSwingSlider);
}

//==============================================================================
RifferRightPane::RifferRightPane (int* tab, KSRiffer* riffer, std::function<void()> historyCallback,
                                  SortedSelectedElements* selection, std::function<void()> edited,
                                  std::function<void (int)> measures, std::function<void()> generated,
                                  MidiPanel::ChordBlockGetter getter, int* tick, const Options& o)
    : currentTab (tab), cursorTick (tick)
{
    // Tabs are numbered 0 for history, 1 for MIDI and 2 for options. The panel arrays here and in
    // buttonClicked and the choice in getTabButton rely on that order. The panels are added
    // hidden, and the one for the stored tab is shown at the end.
    setComponentID ("riff.rightPane");
    const auto tabButton = [this] (InplaceMember<KSStateButton>& holder, const char* id, const char* tooltip, const void* data,
                                   int size) {
        auto* b = holder.emplace (this, data, size, nullptr, -1, nullptr, juce::String());
        b->setComponentID (juce::String ("riff.rightPane.") + id);
        b->setTooltip (KSTranslations::translate (tooltip));
        addAndMakeVisible (*b);
    };
    tabButton (historyTabBtn, "historyTabBtn", "__riffHistBtn", Pic::riff_tab_history_png, Pic::riff_tab_history_pngSize);
    addChildComponent (
        *historyPanel.emplace (riffer != nullptr ? riffer->getEditManager() : nullptr, std::move (historyCallback)));
    tabButton (midiTabBtn, "midiTabBtn", "__riffMidiBtn", Pic::riff_tab_midi_png, Pic::riff_tab_midi_pngSize);
    addChildComponent (*midiPanel.emplace (riffer, selection, std::move (measures), std::move (edited), std::move (generated),
                                           std::move (getter), cursorTick));
    tabButton (optionTabBtn, "optionTabBtn", "__riffOptBtn", Pic::riff_tab_options_png, Pic::riff_tab_options_pngSize);
    addChildComponent (*optionPanel.emplace (riffer, o.infoBarFeedbackEnabled, o.exportMode, o.noteDisplay, o.metronomeSound,
                                             o.metronomeVelocity, o.stayAtCurrent));
    // A null pointer opens the history tab. A stored number outside 0 to 2 leaves the panels
    // hidden and the tabs off until one is clicked.
    const int shown = currentTab != nullptr ? *currentTab : 0;
    juce::Component* panels[] { historyPanel.get(), midiPanel.get(), optionPanel.get() };
    if (shown >= 0 && shown <= 2)
    {
        panels[shown]->setVisible (true);
        getTabButton (shown).setToggleState (true, juce::dontSendNotification);
    }
    setOpaque (true);
    setInterceptsMouseClicks (false, true);
}

RifferRightPane::~RifferRightPane()
{
    // The children go from the last tab to the first while the pane's other members still exist,
    // instead of in the order in which the members are declared.
    optionTabBtn.reset();
    optionPanel.reset();
    midiTabBtn.reset();
    midiPanel.reset();
    historyPanel.reset();
    historyTabBtn.reset();
}

juce::Button& RifferRightPane::getTabButton (int tab)
{
    // The cast gives the three branches the common type juce::Button&. A number other than 0 and 1
    // yields the option button.
    return tab == 0 ? static_cast<juce::Button&> (*historyTabBtn) : tab == 1 ? *midiTabBtn : *optionTabBtn;
}

void RifferRightPane::buttonClicked (juce::Button* button)
{
    int tab = -1;
    for (int i = 0; i < 3; ++i)
        if (button == &getTabButton (i))
            tab = i;
    if (tab < 0)
        return;
    // The active tab stays on.
    if (! button->getToggleState())
    {
        // A button that is off after its click was the active tab, so it is switched on again and
        // its panel stays as it is.
        button->setToggleState (true, juce::dontSendNotification);
        return;
    }
    juce::Component* panels[] { historyPanel.get(), midiPanel.get(), optionPanel.get() };
    // The other panels are hidden before the chosen one is shown, since all three occupy the same
    // bounds. Their buttons are switched off without notification, so this handler is not entered
    // again.
    for (int i = 0; i < 3; ++i)
        if (i != tab)
        {
            getTabButton (i).setToggleState (false, juce::dontSendNotification);
            panels[i]->setVisible (false);
        }
    // The choice goes into the caller's variable, from which the constructor of a later pane takes
    // its first tab.
    if (currentTab != nullptr)
        *currentTab = tab;
    panels[tab]->setVisible (true);
}

// The tabs sit at x = 5, 36 and 67 in a strip 40 pixels high. Row 40 belongs to the dividing line,
// so the panels start at 41, which must agree with paint and paintOverChildren.
void RifferRightPane::resized()
{
    historyTabBtn->setBounds (5, 7, 26, 26);
    midiTabBtn->setBounds (historyTabBtn->getRight() + 5, 7, 26, 26);
    optionTabBtn->setBounds (midiTabBtn->getRight() + 5, 7, 26, 26);
    historyPanel->setBounds (0, 41, getWidth(), getHeight() - 41);
    midiPanel->setBounds (historyPanel->getBounds());
    optionPanel->setBounds (historyPanel->getBounds());
}

void RifferRightPane::paint (juce::Graphics& g)
{
    // The pane is opaque, so it has to cover its whole area itself. Row 40 is left out here
    // because paintOverChildren fills it with black.
    g.setColour (paneBackground);
    g.fillRect (0, 0, getWidth(), 40);
    g.fillRect (0, 41, getWidth(), getHeight() - 41);
}

void RifferRightPane::paintOverChildren (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);
    g.fillRect (0, 40, getWidth(), 1);
}

void RifferRightPane::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The pane takes no mouse events of its own, so wheel events get here from children that pass
    // them up. They are handed to the history panel while it is visible and dropped on the other
    // tabs.
    if (historyPanel->isVisible())
        historyPanel->mouseWheelMove (e, wheel);
}
