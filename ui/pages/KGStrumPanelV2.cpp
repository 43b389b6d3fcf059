/*
 * Builds a page for strum settings, a bank of 24 chords and eight strum patterns, whose data lives
 * in the parameter list. The constructor runs build steps that lean on controls made by earlier
 * steps. User actions reach the listener methods, go out mostly through `write`, and then call
 * refresh methods that read the list again; outside changes arrive in changeListenerCallback and
 * use the same refresh methods. The chord mode decides whether the map shows a bank slot or the
 * detected chord, through the shared pointer currentChord. appendToRiff turns the current pattern
 * into riff elements.
 */
#include "ui/pages/KGStrumPanelV2.h"
#include "ui/kit/KSCursors.h"

#include "base/ArticulationTables.h"
#include "base/ChordTables.h"
#include "base/KSPluginControllerAPI.h"
#include "base/KSPluginExtAPI.h"
#include "base/KSTranslations.h"
#include "base/LocalAppInfo.h"
#include "base/MusicalVocabulary.h"
#include "engine/KSChord.h"
#include "core/KGLocalPluginController.h"
#include "core/KSEditorServices.h"
#include "riffer/KEGRiffer.h"
#include "riffer/KSRiffEditManager.h"
#include "riffer/KSRiffFileReader.h"
#include "riffer/StrumPatternRiffBuilder.h"
#include "params/KFGParameterList.h"
#include "params/KSParam.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/kit/KSPresetKinds.h"
#include "ui/kit/KSPresetLaunchers.h"
#include "ui/pages/KSEditorPages.h"

#include <KSKitPictures.h>

namespace KGStrumPanelParts
{
    using namespace KSKitPictures;

    // Encoded picture bytes with their length, not owned, so one table index yields both.
    struct Picture
    {
        const char* data;
        int size;
    };

    // Goes through the shared image cache instead of decoding the bytes directly.
    juce::Image strumPicture (const char* data, int size)
    {
        return KSImageCache::getFromMemory (data, size);
    }

    // Indexed by grid row. buildRowButtons reads it up to KSStrumSEQMap::numRows, so that count
    // must not exceed the 14 entries here.
    const Picture rowPictures[14] {
        { strum_row_0_png, strum_row_0_pngSize },   { strum_row_1_png, strum_row_1_pngSize },
        { strum_row_2_png, strum_row_2_pngSize },   { strum_row_3_png, strum_row_3_pngSize },
        { strum_row_4_png, strum_row_4_pngSize },   { strum_row_5_png, strum_row_5_pngSize },
        { strum_row_6_png, strum_row_6_pngSize },   { strum_row_7_png, strum_row_7_pngSize },
        { strum_row_8_png, strum_row_8_pngSize },   { strum_row_9_png, strum_row_9_pngSize },
        { strum_row_10_png, strum_row_10_pngSize }, { strum_row_11_png, strum_row_11_pngSize },
        { strum_row_12_png, strum_row_12_pngSize }, { strum_row_13_png, strum_row_13_pngSize },
    };
    // Indexed by pattern slot, the same number that is written to the pattern parameter.
    const Picture patternPictures[8] {
        { strum_pattern_1_png, strum_pattern_1_pngSize }, { strum_pattern_2_png, strum_pattern_2_pngSize },
        { strum_pattern_3_png, strum_pattern_3_pngSize }, { strum_pattern_4_png, strum_pattern_4_pngSize },
        { strum_pattern_5_png, strum_pattern_5_pngSize }, { strum_pattern_6_png, strum_pattern_6_pngSize },
        { strum_pattern_7_png, strum_pattern_7_pngSize }, { strum_pattern_8_png, strum_pattern_8_pngSize },
    };

    // Copies a C array of names into a StringArray. Nothing checks the length, so `count` must not
    // exceed the table's size.
    juce::StringArray texts (const char* const* table, int count)
    {
        juce::StringArray a;
        for (int i = 0; i < count; ++i)
            a.add (table[i]);
        return a;
    }

    // Labels of the copy menu. The menu answers with numbers from 1, and copyPatternFrom subtracts
    // one to reach the pattern.
    const juce::String copyItems[8] { "1", "2", "3", "4", "5", "6", "7", "8" };

    bool chinese()
    {
        return LocalAppInfo::getInstance().getLanguage() == KSInterfaceLanguage::chinese;
    }

    // A child with its tooltip (a translation key) and test id, shown.
    template <typename C>
    C* place (juce::Component& page, C* c, const char* tooltip, const juce::String& id, bool visible = true)
    {
        // Not every component can carry a tooltip, hence the cast. A null key leaves whatever
        // tooltip the control already has.
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (c); client != nullptr && tooltip != nullptr)
            client->setTooltip (KSTranslations::translate (tooltip));
        c->setComponentID (id);
        // Adds without showing, so a control meant to start hidden is not visible even briefly;
        // the next call then applies the wanted state. The page does not take ownership.
        page.addChildComponent (*c);
        c->setVisible (visible);
        return c;
    }
}

// Where each control of the page sits: pure tables, by control.
namespace KGStrumPanelLayout
{
    // Kept to plain integers so that the layout tables can be constexpr; rect() converts at the
    // point of use.
    struct Box
    {
        int x, y, w, h;
        juce::Rectangle<int> rect() const { return { x, y, w, h }; }
    };

    // Controls with one fixed place.
    enum Control
    {
        // Each value is an index into `controls`, so the two must keep the same order. A new entry
        // goes before numControls, which sizes the table. A forgotten table row at the end would
        // compile and give an empty box.
        strumModeButton,
        strumTimeModeButton,
        strumEnvelopeButton,
        bassPopup,
        treblePopup,
        chordViewport,
        chordMapScrollBar,
        detectBackdrop,
        chordModeButton,
        transposeBox,
        chordLoadButton,
        chordSaveButton,
        chordPageButton,
        copyButton,
        newButton,
        defaultVelocitySlider,
        loadButton,
        saveButton,
        seqSyncButton,
        toRiffButton,
        tempoIcon,
        tempoSlider,
        exportButton,
        previousButton,
        seqPlayButton,
        nextButton,
        swingKnob,
        quantizeKnob,
        timeSignatureKnob,
        velocityIcon,
        swingText,
        quantizeBox,
        timeSignatureBox,
        numControls
    };

    // Each row is x, y, width and height in page pixels. Some boxes overlap on purpose:
    // detectBackdrop, bassPopup and treblePopup cover the area of the bank slots, and
    // refreshChordArea shows one group or the other.
    constexpr Box controls[numControls] {
        { 57, 277, 26, 26 },    // strumModeButton
        { 117, 75, 26, 26 },    // strumTimeModeButton
        { 213, 75, 26, 26 },    // strumEnvelopeButton
        { 450, 157, 56, 65 },   // bassPopup
        { 509, 157, 56, 65 },   // treblePopup
        { 327, 18, 303, 78 },   // chordViewport
        { 327, 102, 303, 5 },   // chordMapScrollBar
        { 327, 117, 303, 127 }, // detectBackdrop
        { 327, 277, 26, 26 },   // chordModeButton
        { 428, 277, 60, 26 },   // transposeBox
        { 498, 277, 26, 26 },   // chordLoadButton
        { 534, 277, 26, 26 },   // chordSaveButton
        { 570, 277, 60, 26 },   // chordPageButton
        { 1106, 277, 26, 26 },  // copyButton
        { 1070, 277, 26, 26 },  // newButton
        { 1169, 277, 60, 26 },  // defaultVelocitySlider
        { 686, 277, 26, 26 },   // loadButton
        { 722, 277, 26, 26 },   // saveButton
        { 866, 277, 26, 26 },   // seqSyncButton
        { 902, 277, 26, 26 },   // toRiffButton
        { 973, 277, 26, 26 },   // tempoIcon
        { 1000, 277, 60, 26 },  // tempoSlider
        { 650, 277, 26, 26 },   // exportButton
        { 758, 277, 26, 26 },   // previousButton
        { 794, 277, 26, 26 },   // seqPlayButton
        { 830, 277, 26, 26 },   // nextButton
        { 979, 171, 54, 58 },   // swingKnob
        { 1075, 171, 54, 58 },  // quantizeKnob
        { 1171, 171, 54, 58 },  // timeSignatureKnob
        { 1142, 277, 26, 26 },  // velocityIcon
        { 981, 224, 50, 18 },   // swingText
        { 1077, 224, 50, 18 },  // quantizeBox
        { 1173, 224, 50, 18 },  // timeSignatureBox
    };

    // The strum knobs and their value fields, in the order the page builds them
    // (strum time, body resonance, mute depth, noise, the three humanise knobs).
    // Body resonance and mute depth share a place; one is shown at a time.
    constexpr int numKnobPairs = 7;
    // Three columns 96 pixels apart and two rows 109 apart. The index must match the `pairs` array
    // in resized.
    constexpr Box knobs[numKnobPairs] {
        { 55, 62, 54, 58 },  { 151, 62, 54, 58 },  { 151, 62, 54, 58 }, { 247, 62, 54, 58 },
        { 55, 171, 54, 58 }, { 151, 171, 54, 58 }, { 247, 171, 54, 58 },
    };
    // Each field sits 2 pixels right of its knob and 53 below: the knob at 55, 62 has its field at
    // 57, 115. Move both tables together.
    constexpr Box knobTexts[numKnobPairs] {
        { 57, 115, 50, 18 }, { 153, 115, 50, 18 }, { 153, 115, 50, 18 }, { 249, 115, 50, 18 },
        { 57, 224, 50, 18 }, { 153, 224, 50, 18 }, { 249, 224, 50, 18 },
    };

    // By index: 0 shows the pattern slot's number, 1 is handed to the grid, 2 shows the pattern's
    // name, and 3 its time signature, note value and tempo.
    constexpr Box infoLabels[4] {
        { 979, 32, 130, 26 }, { 979, 53, 130, 26 }, { 979, 86, 130, 26 }, { 979, 105, 130, 26 },
    };

    // The top equals that of the first row button, so rows and buttons line up. The buttons end at
    // x 665, which leaves 3 pixels before the grid.
    constexpr int gridX = 668, gridY = 29;

    // Row note buttons down the grid's left edge; pattern slots in two rows of four.
    constexpr Box rowButton (int i) { return { 650, 29 + 16 * i, 15, 15 }; }
    // Columns are 31 pixels apart starting at 31 * 36 = 1116, and rows 36 apart starting at 51.
    // Slot 5 is column 1 of row 1, so it lands at 1147, 87.
    constexpr Box patternButton (int j) { return { 31 * (36 + j % 4), 51 + 36 * (j / 4), 26, 26 }; }
}

//==============================================================================
juce::Rectangle<int> KGStrumPanelV2::slotButtonBounds (int i)
{
    // Two columns and six rows per page; the remainder by 12 puts both pages in the same places.
    // Slot 15 goes to x 481, y 140, exactly where slot 3 is, since 12 is even and keeps the column
    // unchanged.
    return { 327 + 154 * (i % 2), 117 + 23 * ((i % 12) / 2), 20, 20 };
}

juce::Rectangle<int> KGStrumPanelV2::slotPopupBounds (int i, int which)
{
    // The detected chord gets three large boxes in a single line instead of a place in the slot
    // table.
    if (i == detectedSlot)
    {
        // Root, type, position of the detected chord; bass and treble sit between.
        const int xs[3] { 332, 391, 568 };
        // Type ends at 447 and position starts at 568, which leaves room for bass at 450 and
        // treble at 509. Clamping `which` keeps the array index valid.
        return { xs[juce::jlimit (0, 2, which)], 157, 56, 65 };
    }
    // `which` is 0 for root, 1 for type and 2 for position, 43 pixels apart. In slot 0 the
    // position box spans 436 to 476, just short of the second column at 481.
    return { 350 + 43 * which + 154 * (i % 2), 117 + 23 * ((i % 12) / 2), 40, 20 };
}

juce::String KGStrumPanelV2::slotTooltip (int i)
{
    // Slots are shown from 1, with the note name repeating every twelve slots and a number that
    // goes up with each page: slot 15 becomes chord 16 with the fourth note name followed by 2.
    return KSTranslations::translateWith ("Switch to Chord %1(Strum Mode Note %2)",
                                          { juce::String (i + 1), NoteNames[i % 12] + juce::String (i / 12 + 1) });
}

//==============================================================================
KGStrumPanelV2::KGStrumPanelV2 (const void* backgroundData, int backgroundSize, KSEditorServices& services,
                                KSEditorPages* e)
    : processor (&services.extension()),
      parameterList (&services.parameters()),
      controller (&services.controller()),
      editor (e),
      sequencer (&services.sequencer()),
      tempoIcon (KSImageCache::getFromMemory (KSKitPictures::strum_icon_tempo_png, KSKitPictures::strum_icon_tempo_pngSize)),
      velocityIcon (KSImageCache::getFromMemory (KSKitPictures::strum_icon_velocity_png,
                                                 KSKitPictures::strum_icon_velocity_pngSize))
{
    // These two are used without null tests all through the page. The processor, controller and
    // editor are tested where they are needed.
    jassert (parameterList != nullptr && sequencer != nullptr);
    setComponentID ("panel.strum");

    // The order of the steps is the order of the children (front to back).
    setUpLookAndPictures (backgroundData, backgroundSize);
    // Uses sliderFont, which the step before has just set.
    buildStrumControls();
    buildChordMap();
    buildChordSlots();
    buildChordControls();
    // Needs smallFont from buildChordSlots, and must run before buildGrid, which is given label 1.
    buildInfoLabels();
    buildRowButtons();
    buildGrid();
    buildSequenceFileControls();
    buildTransportRow();
    buildPatternSlots();
    buildSwingQuantizeAndMeter();
    buildLoadWindows();
    // Last, because it runs resized, and resized uses nearly every control without a null test.
    setSize (width, height);
}

void KGStrumPanelV2::setUpLookAndPictures (const void* backgroundData, int backgroundSize)
{
    using namespace KGStrumPanelParts;
    if (&getLookAndFeel() != &KSLookAndFeelV1::getInstance())
        setLookAndFeel (&KSLookAndFeelV1::getInstance());
    // Null data selects the built-in background and ignores the size.
    background = backgroundData != nullptr ? KSLazyImage::decodedNow (backgroundData, backgroundSize)
                                           : KSLazyImage::decodedNow (strum_background_png, strum_background_pngSize);
    gridBackdrop = KSLazyImage::decodedNow (strum_grid_backdrop_png, strum_grid_backdrop_pngSize);
    chooseCaptionPictures();
    sliderFont = KSFont ("DINPro", "Regular", 14.0f).toFont();
    // Filled in before buildChordMap, which hands the map a pointer to this array.
    refreshOpenNotes();
    // The map receives the address of this pointer, so it must point at a chord before the map is
    // built.
    currentChord = isBankMode() ? &parameterList->chordSlots[(size_t) selectedChordSlot()] : &parameterList->detectedChord;
}

// `row` is the parameter the button shows and writes. The emplaced button is placed and shown at
// once; its clicks come to buttonClicked.
FXStateButton* KGStrumPanelV2::addToggle (InplaceMember<FXStateButton>& holder, const char* data, int size, int row,
                                          const char* tooltip, const char* id)
{
    return KGStrumPanelParts::place (*this, holder.emplace (this, data, size, parameterList, row), tooltip, id);
}

void KGStrumPanelV2::buildStrumControls()
{
    using namespace KGStrumPanelParts;
    addToggle (strumModeButton, strum_mode_png, strum_mode_pngSize, strumMode, "StrumModeToggleC", "strum.mode");
    addToggle (strumTimeModeButton, strum_time_mode_png, strum_time_mode_pngSize, strumTimeMode, "StrumTimeModeC",
               "strum.timeMode");
    addToggle (strumEnvelopeButton, strum_envelope_png, strum_envelope_pngSize, strumEnvelope, "StrumADSRModeC",
               "strum.envelope");
    addKnobPair (strumTimeKnob, strumTimeText, strumTime, 1.0, "Strum Time", "ms", "StrumTimeC", true);
    // Body resonance and mute depth share one place, so both start hidden.
    addKnobPair (bodyKnob, bodyText, bodyResonance, 0.1, "Body Resonance", "s", "BodyResC", false);
    addKnobPair (muteKnob, muteText, muteDepth, 1.0, "Mute Depth", "ms", "MuteDepthC", false);
    addKnobPair (noiseKnob, noiseText, strokeVolume, 0.1, "Strum Noise Volume", nullptr, "StrokeVolC", true);
    addKnobPair (humAllKnob, humAllText, humaniseAll, 1.0, "Strum Time Hum All", "ms", "HumStrumTimeAllC", true);
    addKnobPair (humEachKnob, humEachText, humaniseEach, 1.0, "Strum Time Hum Each", "%", "HumStrumTimeEachC", true);
    addKnobPair (humVelKnob, humVelText, humaniseVelocity, 1.0, "Strum Vel Hum", nullptr, "HumStrumVelC", true);
    // Shows whichever of the two overlapping knob pairs the envelope switch selects. It needs both
    // pairs to exist, so it ends this step.
    refreshStrumEnvelopeControls();
}

// The chord map, its scroll bar and viewport; the detect backdrop.
void KGStrumPanelV2::buildChordMap()
{
    // Takes the address of the currentChord pointer, not the chord, so aiming that pointer at
    // another chord redirects the map without rebuilding it.
    chordMap = std::make_unique<KSChordMap> (this, &currentChord, openNotes.data(), true);
    chordMapScrollBar = std::make_unique<ChordMapScrollBar>();
    // The page listens itself and moves the map in scrollBarMoved. The destructor takes the
    // listener off again.
    chordMapScrollBar->addListener (this);
    addAndMakeVisible (*chordMapScrollBar);
    // The viewport gets raw pointers to the map and the scroll bar, so the destructor lets go of
    // the viewport before those two.
    auto* viewport = chordViewport.emplace (chordMap.get(), chordMapScrollBar.get(), nullptr);
    viewport->setOpaque (false);
    viewport->setComponentID ("strum.chordViewport");
    addAndMakeVisible (*viewport);
    // Added before the popups of the detected chord so that they lie over it; it stays hidden
    // until refreshChordArea shows it.
    addChildComponent (detectBackdrop);
}

// The root, type and position popups of the 25 chords (the detected one
// last) and the 24 slot buttons.
void KGStrumPanelV2::buildChordSlots()
{
    using namespace KGStrumPanelParts;
    // buildInfoLabels also uses this small font, which ties it to running after this step.
    smallFont = KSFont ("DINPro", "Regular", 13.0f).toFont();
    largeFont = KSFont ("DINPro", "Regular", 19.0f).toFont();
    // Made once and passed by reference, so the 25 chords do not each build the same lists.
    const auto roots = texts (NoteNames, 12), types = texts (ChordTypeDisplayNames, numChordTypes),
               positions = texts (StrumPanelBankNames, 4);
    // Runs up to and including detectedSlot, the extra chord behind the bank.
    for (int i = 0; i <= detectedSlot; ++i)
        buildChordSlot (i, roots, types, positions);
}

// Makes the popups of one chord and, for a bank slot, its button. Each chord owns one row in each
// of three runs of parameters: slot 3 uses rootFirst + 3, typeFirst + 3 and positionFirst + 3, and
// the detected chord takes the row after the last slot.
void KGStrumPanelV2::buildChordSlot (int i, const juce::StringArray& roots, const juce::StringArray& types,
                                     const juce::StringArray& positions)
{
    using namespace KGStrumPanelParts;
    const bool detected = i == detectedSlot;
    const juce::String suffix = detected ? "detected" : juce::String (i);
    auto* r = rootPopups.constructAt (i, this, parameterList, rootFirst + i, roots);
    auto* t = typePopups.constructAt (i, this, parameterList, typeFirst + i, types);
    auto* q = positionPopups.constructAt (i, this, parameterList, positionFirst + i, positions);
    // Root and type share a handler because changing either may force the position back to its
    // first entry. A position choice has no such effect and takes the simpler handler. The index
    // is captured by value, since `i` is gone once the function returns.
    r->onChange = [this, i] (KSPopUpIndexButton* b) { chordRootOrTypeChosen (b, i); };
    t->onChange = [this, i] (KSPopUpIndexButton* b) { chordRootOrTypeChosen (b, i); };
    q->onChange = [this] (KSPopUpIndexButton* b) { chordPopupChosen (b); };
    for (auto* popup : { r, t, q })
    {
        popup->setFont (detected ? largeFont : smallFont);
        if (detected)
        {
            // The detected chord is display only, so its popups are disabled and lose the pointing
            // cursor.
            popup->setEnabled (false);
            setKitCursor (*popup, juce::MouseCursor::NormalCursor);
        }
    }
    // All three start hidden; refreshChordArea decides later which chords are seen.
    place (*this, r, detected ? "strumDetectChordRoot" : nullptr, "strum.root." + suffix, false);
    place (*this, t, detected ? "strumDetectChordType" : nullptr, "strum.type." + suffix, false);
    place (*this, q, detected ? "strumDetectChordPos" : nullptr, "strum.position." + suffix, false);
    // The detected chord has no slot button, which is why loops over slotButtons stop at numSlots.
    if (detected)
        return;
    // place() leaves the tooltip alone when the key is null, so the bank popups are emptied
    // explicitly.
    r->setTooltip ({});
    t->setTooltip ({});
    q->setTooltip ({});
    // The buttons share slotGroup, each with its slot number as value; buttonClicked reads the
    // choice from the group.
    auto* b = slotButtons.constructAt (i, this, &slotGroup, i, parameterList, (int) chordIndex);
    b->setFont (smallFont);
    b->setTooltip (slotTooltip (i));
    b->setComponentID ("strum.slot." + juce::String (i));
    addChildComponent (*b);
}

// Bass and treble, chord mode, transpose, bank load/save, chord page.
void KGStrumPanelV2::buildChordControls()
{
    using namespace KGStrumPanelParts;
    const auto bassItems = texts (NoteNamesOrNone, 13);
    // One pass for each popup; comparing the holder's address tells bass from treble.
    for (auto* holder : { &bassPopup, &treblePopup })
    {
        const bool bass = holder == &bassPopup;
        auto* b = holder->emplace (this, parameterList, bass ? (int) detectedBass : (int) detectedTreble, bassItems);
        // These lists have 13 entries where the root lists have 12. Both popups start on the extra
        // last one.
        b->setIndex (12);
        b->setFont (largeFont);
        setKitCursor (*b, juce::MouseCursor::NormalCursor);
        // Like the detected chord's other popups, these show a value but cannot be opened by the
        // user.
        b->setEnabled (false);
        b->onChange = [this] (KSPopUpIndexButton* x) { chordPopupChosen (x); };
        place (*this, b, bass ? "ChordBassNoteC" : "ChordTrebleNoteC", bass ? "strum.bass" : "strum.treble", false);
    }
    addToggle (chordModeButton, strum_chord_mode_png, strum_chord_mode_pngSize, chordMode, "ChordModeC", "strum.chordMode");
    auto* tb = transposeBox.emplace (this, nullptr, 0, parameterList, (int) transpose);
    // Ids run from 1 to 12 for parameter values 0 to 11, because id 0 means no selection in a
    // ComboBox.
    for (int k = 0; k < 12; ++k)
        tb->addItem (TransposeLabels[k], k + 1);
    // Silent, so that showing the stored value is not taken for an edit and written back.
    tb->setSelectedId (parameterList->getIntValue (transpose) + 1, juce::dontSendNotification);
    place (*this, tb, "TransposeC", "strum.transpose", false);
    place (*this, chordLoadButton.emplace (this, strum_load_png, strum_load_pngSize), "ChordLoadC", "strum.chordLoad", false);
    place (*this, chordSaveButton.emplace (this, strum_save_png, strum_save_pngSize), "ChordSaveC", "strum.chordSave", false);
    // The two labels give index 0 or 1, which is compared with slot / 12 to decide which slots are
    // visible.
    auto* pageButton = chordPageButton.emplace (this, nullptr, 0, parameterList, (int) chordPage,
                                                juce::StringArray { "1 - 12", "13 - 24" }, true);
    pageButton->setTextColour (juce::Colour (0xff00b0ec));
    pageButton->setFont (KSFont ("DINPro", "Regular", 16.0f).toFont());
    place (*this, pageButton, "ChordPageC", "strum.chordPage", false);
    // Needs every chord control built so far, so it closes this step. The chord load window does
    // not exist yet at this point, and refreshChordArea tests for that.
    refreshChordArea();
}

void KGStrumPanelV2::buildInfoLabels()
{
    for (int n = 0; n < 4; ++n)
    {
        // The labels start empty; updateFromStrummer fills 0, 2 and 3, while the grid has label 1.
        auto* l = infoLabels.constructAt (n, nullptr, 0, juce::String(), false);
        l->setJustificationType (juce::Justification::centredLeft);
        l->setFont (smallFont);
        KGStrumPanelParts::place (*this, l, nullptr, "strum.info." + juce::String (n + 1));
    }
}

void KGStrumPanelV2::buildRowButtons()
{
    using namespace KGStrumPanelParts;
    // The buttons get the controller and their lane key instead of the page as listener, so
    // buttonClicked has no branch for them.
    for (int i = 0; i < KSStrumSEQMap::numRows; ++i)
    {
        auto* b = rowButtons.constructAt (i, controller, StrumLaneKeys[i]);
        b->setImage (strumPicture (rowPictures[i].data, rowPictures[i].size));
        // The tooltip keys count from 1, the rows from 0.
        b->setTooltip (KSTranslations::translate ("SeqIconC" + juce::String (i + 1)));
        b->setComponentID ("strum.row." + juce::String (i));
        addAndMakeVisible (*b);
    }
    // The buttons follow the strum mode, so their first enabled state is set as soon as all of
    // them exist.
    refreshSequenceIcons();
}

void KGStrumPanelV2::buildGrid()
{
    // The grid keeps a reference to this adapter. The destructor resets the grid in its body, so
    // the adapter, a member freed later, outlives it.
    sequenceSource = std::make_unique<KSStrumSEQMap::SequencerSource> (*sequencer, *parameterList);
    // Passing the address of defaultStepVelocity lets the grid see a new default without being
    // told; sliderValueChanged merely stores the number.
    addAndMakeVisible (*grid.emplace (this, *sequenceSource, &parameterList->defaultStepVelocity, infoLabels.get (1)));
}

// Copy, new, the default step velocity, pattern load/save, sync and "SEQ to riff".
void KGStrumPanelV2::buildSequenceFileControls()
{
    using namespace KGStrumPanelParts;
    auto* copy = copyButton.emplace (this, strum_copy_png, strum_copy_pngSize, copyItems, 8);
    // The menu answers later, when the page may already be gone. The SafePointer turns null in
    // that case and the choice is dropped.
    copy->setMenuCallback ([safe = juce::Component::SafePointer<KGStrumPanelV2> (this)] (int item) {
        if (safe != nullptr)
            safe->copyPatternFrom (item);
    });
    place (*this, copy, "SeqCopyC", "strum.copy");
    place (*this, newButton.emplace (this, strum_new_png, strum_new_pngSize), "SeqNewC", "strum.new");
    // Null list and -1 leave this field unbound. sliderValueChanged and the drag handlers
    // therefore pick it out by address.
    auto* velocity = defaultVelocitySlider.emplace (this, 1.0, nullptr, 0, nullptr, -1, "SEQ Default Vel", false, false);
    velocity->setRange (0.0, 127.0, 1.0);
    velocity->setFont (sliderFont);
    // Asynchronous, so sliderValueChanged runs after the constructor and stores the same number
    // once more.
    velocity->setValue (parameterList->defaultStepVelocity, juce::sendNotificationAsync);
    place (*this, velocity, "SeqDefaultVelC", "strum.defaultVelocity");
    place (*this, loadButton.emplace (this, strum_load_png, strum_load_pngSize), "LoadPatternC", "strum.load");
    place (*this, saveButton.emplace (this, strum_save_png, strum_save_pngSize), "SavePatternC", "strum.save");
    addToggle (seqSyncButton, strum_seq_sync_png, strum_seq_sync_pngSize, seqSync, "SeqSyncC", "strum.sync");
    place (*this, toRiffButton.emplace (this, strum_to_riff_png, strum_to_riff_pngSize), "Seq2RiffC", "strum.toRiff");
}

// Tempo, export and the transport buttons.
void KGStrumPanelV2::buildTransportRow()
{
    using namespace KGStrumPanelParts;
    // A plain picture; disabled so that it does not act as a control.
    tempoIcon.setEnabled (false);
    place (*this, &tempoIcon, nullptr, "strum.tempoIcon");
    // Not tied to a parameter row: an edit goes to the current pattern's tempo, and
    // sliderValueChanged handles it by address.
    auto* tempo = tempoSlider.emplace (0.0, this);
    // An interval of 0 makes the slider continuous, so it does not snap to whole numbers by
    // itself.
    tempo->setRange (1.0, 300.0, 0.0);
    // Synced, the field is disabled but still reads the host's tempo.
    tempo->showValueWhenDisabled = true;
    place (*this, tempo, "HostBpmC", "strum.tempo");
    // Works directly on the sequencer's exporter, so the page takes no part in its clicks.
    place (*this, exportButton.emplace (&sequencer->exporter(), strum_export_png, strum_export_pngSize, juce::String()), "ExportC",
           "strum.export");
    place (*this, previousButton.emplace (this, strum_previous_png, strum_previous_pngSize), "SeqPrevC", "strum.previous");
    addToggle (seqPlayButton, strum_seq_play_png, strum_seq_play_pngSize, seqPlay, "SeqPlayC", "strum.play");
    place (*this, nextButton.emplace (this, strum_next_png, strum_next_pngSize), "SeqNextC", "strum.next");
}

void KGStrumPanelV2::buildPatternSlots()
{
    using namespace KGStrumPanelParts;
    for (int j = 0; j < 8; ++j)
    {
        // The shared patternGroup carries the slot number as value, just as slotGroup does for the
        // chords.
        auto* b = patternButtons.constructAt (j, this, &patternGroup, j, patternPictures[j].data, patternPictures[j].size,
                                              parameterList, (int) patternIndex, juce::String(), nullptr);
        place (*this, b, nullptr, "strum.pattern." + juce::String (j));
        b->setTooltip (KSTranslations::translate ("PatternSwitchC" + juce::String (j + 1)));
    }
    // Fills in the labels and the grid for the current slot. It relies on the labels, grid and
    // tempo field made in earlier steps.
    updateFromStrummer();
}

// Fills a box with `count` names and selects the stored value without a notification. Item ids are
// the parameter value plus one, the rule that comboBoxChanged reverses.
FXComboBox* KGStrumPanelV2::addChoiceBox (InplaceMember<FXComboBox>& holder, int row, const char* name,
                                          const char* const* items, int count, const char* tooltip, const char* id)
{
    auto* b = holder.emplace (this, nullptr, 0, parameterList, row);
    b->setName (name);
    for (int k = 0; k < count; ++k)
        b->addItem (items[k], k + 1);
    b->setSelectedId (parameterList->getIntValue (row) + 1, juce::dontSendNotification);
    return KGStrumPanelParts::place (*this, b, tooltip, id);
}

// Swing, quantize and time signature, each a knob over its value field.
void KGStrumPanelV2::buildSwingQuantizeAndMeter()
{
    using namespace KGStrumPanelParts;
    // The small lambda keeps picture and step the same for the three knobs; only row, tooltip and
    // id differ.
    auto knob = [this] (InplaceMember<KSKnob>& holder, int row, const char* tooltip, const char* id) {
        return place (*this, holder.emplace (this, 1.0, main_knob_png, main_knob_pngSize, parameterList, row), tooltip, id);
    };
    knob (swingKnob, swing, "SeqSwingC", "strum.swing");
    knob (quantizeKnob, quantize, "SeqQuanC", "strum.quantize");
    knob (timeSignatureKnob, timeSignature, "SeqTimeSignC", "strum.timeSignature");
    place (*this, &velocityIcon, nullptr, "strum.velocityIcon");
    // Swing is a number and gets a text field. Quantize and time signature are choices from a
    // list, so their knobs stand over combo boxes bound to the same rows.
    auto* swingValue = swingText.emplace (this, 1.0, nullptr, 0, parameterList, (int) swing, "SEQ Swing", false, false);
    swingValue->setFont (sliderFont);
    swingValue->setTextValueSuffix (KSTranslations::translate ("ticks"));
    place (*this, swingValue, "SeqSwingC", "strum.swingText");
    // Seven note values and six time signatures, the same limits appendToRiff uses when it clamps
    // the sequencer's settings.
    addChoiceBox (quantizeBox, quantize, "seqQuantizeBox", NoteValueNames, 7, "SeqQuanC", "strum.quantizeBox");
    addChoiceBox (timeSignatureBox, timeSignature, "seqTimeSignatureBox", TimeSignatureNames, 6, "SeqTimeSignC",
                  "strum.timeSignatureBox");
    // Sets tooltip, value and colour according to the sync switch, now that the field and labels
    // are there.
    refreshTempoDisplay();
    // Copy and New replace the pattern, so both are off during playback. changeListenerCallback
    // repeats this when the play state changes.
    copyButton.get()->setEnabled (! parameterList->isOn (seqPlay));
    newButton.get()->setEnabled (! parameterList->isOn (seqPlay));
}

// The load windows, hidden on the desktop until shown.
void KGStrumPanelV2::buildLoadWindows()
{
    // The casts give both windows one common base type, which the braced list needs because their
    // own classes differ.
    for (KSPresetLoadWindow* w : { static_cast<KSPresetLoadWindow*> (patternLoadWindow.emplace (this, parameterList)),
                                   static_cast<KSPresetLoadWindow*> (chordLoadWindow.emplace (this, parameterList)) })
    {
        addChildComponent (*w);
        // Gives the window its own native window with the style it asks for; hiding it afterwards
        // keeps it off the screen until showWindow is called.
        w->addToDesktop (w->getDesktopWindowStyleFlags());
        w->setVisible (false);
    }
}

KGStrumPanelV2::~KGStrumPanelV2()
{
    // The bar must not call back into a page that is being destroyed, so the listener goes first.
    if (chordMapScrollBar != nullptr)
        chordMapScrollBar->removeListener (this);
    // Resets run roughly backwards through the build steps, so a control goes before whatever it
    // was given: the grid before its label, the viewport before the scroll bar and the map. A new
    // control belongs at the matching place in this list.
    patternSaveWindow.reset();
    chordSaveWindow.reset();
    chordLoadWindow.reset();
    patternLoadWindow.reset();
    timeSignatureBox.reset();
    quantizeBox.reset();
    swingText.reset();
    timeSignatureKnob.reset();
    quantizeKnob.reset();
    swingKnob.reset();
    patternButtons.reset();
    nextButton.reset();
    seqPlayButton.reset();
    previousButton.reset();
    exportButton.reset();
    tempoSlider.reset();
    toRiffButton.reset();
    seqSyncButton.reset();
    saveButton.reset();
    loadButton.reset();
    defaultVelocitySlider.reset();
    newButton.reset();
    copyButton.reset();
    grid.reset();
    rowButtons.reset();
    infoLabels.reset();
    chordPageButton.reset();
    chordSaveButton.reset();
    chordLoadButton.reset();
    transposeBox.reset();
    chordModeButton.reset();
    treblePopup.reset();
    bassPopup.reset();
    slotButtons.reset();
    positionPopups.reset();
    typePopups.reset();
    rootPopups.reset();
    chordViewport.reset();
    chordMapScrollBar.reset();
    chordMap.reset();
    // Detached last, so the page keeps no link to the shared look and feel.
    setLookAndFeel (nullptr);
}

// Puts a knob and its value field on the same row with the same step, so both show and edit one
// parameter. `visible` applies to both; a null suffix leaves the field without a unit.
KSKnob* KGStrumPanelV2::addKnobPair (InplaceMember<KSKnob>& knobHolder, InplaceMember<KSTextSlider>& textHolder, int row, double step,
                                   const char* name, const char* suffix, const char* tooltip, bool visible)
{
    using namespace KGStrumPanelParts;
    auto* k = knobHolder.emplace (this, step, main_knob_png, main_knob_pngSize, parameterList, row);
    place (*this, k, tooltip, "strum.knob." + juce::String (row), visible);
    auto* t = textHolder.emplace (this, step, nullptr, 0, parameterList, row, name, false, false);
    t->setFont (sliderFont);
    if (suffix != nullptr)
        t->setTextValueSuffix (suffix);
    place (*this, t, tooltip, "strum.text." + juce::String (row), visible);
    return k;
}

//==============================================================================
void KGStrumPanelV2::paint (juce::Graphics& g)
{
    drawImageHalfSize (g, 0, 0, background);
    // Drawn at the grid's own position from the parent, so it lies beneath the grid and follows it
    // when it is moved.
    if (auto* gr = grid.get())
        drawImageHalfSize (g, gr->getX(), gr->getY(), gridBackdrop);
    drawImageHalfSize (g, 53, 38, strumCaption);
    drawImageHalfSize (g, 972, 147, seqCaption);
    // The first number of each entry is the centre of a knob: 55 + 27 = 82 and 979 + 27 = 1006.
    // Changing the knob table means changing these as well.
    if (captionsAreWorded())
        drawCaptionWords (g,
                          { { "__capStrumTime", 82, 52, 84 },
                            { "__capBodyMute", 178, 52, 84 },
                            { "__capNoise", 274, 52, 84 },
                            { "__capHumAll", 82, 156, 84 },
                            { "__capHumEach", 178, 156, 84 },
                            { "__capHumVel", 274, 156, 84 },
                            { "__capSwing", 1006, 154.5f, 90 },
                            { "__capQuantize", 1102, 154.5f, 90 },
                            { "__capTimeSig", 1198, 154.5f, 90 } },
                          juce::Colour (0xffc8c8c8));
}

void KGStrumPanelV2::resized()
{
    namespace layout = KGStrumPanelLayout;
    using C = layout::Control;
    // Does not test for null, so every control named below has to exist before the page gets its
    // size.
    const auto at = [] (juce::Component* c, C control) { c->setBounds (layout::controls[control].rect()); };

    at (strumModeButton.get(), C::strumModeButton);
    at (strumTimeModeButton.get(), C::strumTimeModeButton);
    at (strumEnvelopeButton.get(), C::strumEnvelopeButton);
    // Must list the pairs in the order of the `knobs` and `knobTexts` tables, because position
    // alone links them.
    const std::pair<KSKnob*, KSTextSlider*> pairs[layout::numKnobPairs] {
        { strumTimeKnob.get(), strumTimeText.get() }, { bodyKnob.get(), bodyText.get() },
        { muteKnob.get(), muteText.get() },           { noiseKnob.get(), noiseText.get() },
        { humAllKnob.get(), humAllText.get() },       { humEachKnob.get(), humEachText.get() },
        { humVelKnob.get(), humVelText.get() },
    };
    for (int p = 0; p < layout::numKnobPairs; ++p)
    {
        pairs[p].first->setBounds (layout::knobs[p].rect());
        pairs[p].second->setBounds (layout::knobTexts[p].rect());
    }

    for (int i = 0; i <= detectedSlot; ++i)
    {
        // The detected chord has popups but no button to place.
        if (i < detectedSlot)
            slotButtons.get (i)->setBounds (slotButtonBounds (i));
        rootPopups.get (i)->setBounds (slotPopupBounds (i, 0));
        typePopups.get (i)->setBounds (slotPopupBounds (i, 1));
        positionPopups.get (i)->setBounds (slotPopupBounds (i, 2));
    }
    at (bassPopup.get(), C::bassPopup);
    at (treblePopup.get(), C::treblePopup);
    at (chordViewport.get(), C::chordViewport);
    at (chordMapScrollBar.get(), C::chordMapScrollBar);
    at (&detectBackdrop, C::detectBackdrop);
    at (chordModeButton.get(), C::chordModeButton);
    at (transposeBox.get(), C::transposeBox);
    at (chordLoadButton.get(), C::chordLoadButton);
    at (chordSaveButton.get(), C::chordSaveButton);
    at (chordPageButton.get(), C::chordPageButton);

    for (int n = 0; n < 4; ++n)
        infoLabels.get (n)->setBounds (layout::infoLabels[n].rect());
    for (int i = 0; i < KSStrumSEQMap::numRows; ++i)
        rowButtons.get (i)->setBounds (layout::rowButton (i).rect());
    // Position only; the grid sets its own size through updateSize.
    grid.get()->setTopLeftPosition (layout::gridX, layout::gridY);
    at (copyButton.get(), C::copyButton);
    at (newButton.get(), C::newButton);
    at (defaultVelocitySlider.get(), C::defaultVelocitySlider);
    at (loadButton.get(), C::loadButton);
    at (saveButton.get(), C::saveButton);
    at (seqSyncButton.get(), C::seqSyncButton);
    at (toRiffButton.get(), C::toRiffButton);
    at (&tempoIcon, C::tempoIcon);
    at (tempoSlider.get(), C::tempoSlider);
    at (exportButton.get(), C::exportButton);
    at (previousButton.get(), C::previousButton);
    at (seqPlayButton.get(), C::seqPlayButton);
    at (nextButton.get(), C::nextButton);
    for (int j = 0; j < 8; ++j)
        patternButtons.get (j)->setBounds (layout::patternButton (j).rect());
    at (swingKnob.get(), C::swingKnob);
    at (quantizeKnob.get(), C::quantizeKnob);
    at (timeSignatureKnob.get(), C::timeSignatureKnob);
    at (&velocityIcon, C::velocityIcon);
    at (swingText.get(), C::swingText);
    at (quantizeBox.get(), C::quantizeBox);
    at (timeSignatureBox.get(), C::timeSignatureBox);

    // The visible part is 303 wide, the viewport's width. A map 900 wide scrolls 0 to 303 out of
    // 900, while one 200 wide fits whole. The asynchronous notice runs scrollBarMoved, which puts
    // the map back to its start.
    const double total = chordMap->getWidth();
    chordMapScrollBar->setRangeLimits (0.0, total, juce::dontSendNotification);
    chordMapScrollBar->setCurrentRange (0.0, juce::jmin (303.0, total), juce::sendNotificationAsync);
}

//==============================================================================
bool KGStrumPanelV2::isBankMode() const
{
    // The switch reads the other way round from the name: on means the detected chord, off means
    // the bank.
    return ! parameterList->isOn (chordMode);
}

int KGStrumPanelV2::selectedChordSlot() const
{
    // Clamped, so the result can index chordSlots whatever the parameter holds.
    return juce::jlimit (0, numSlots - 1, parameterList->getIntValue (chordIndex));
}

KSStrumSeqPattern* KGStrumPanelV2::currentPattern()
{
    // Points into the parameter list's own array, so edits through it change the stored pattern.
    // Fetch it again after the pattern index changes, as the old pointer stays on the previous
    // slot.
    return &parameterList->strumPatterns[(size_t) juce::jlimit (0, 7, parameterList->getIntValue (patternIndex))];
}

// The one way out for parameter edits made by the page. With a processor the change goes through
// it along with the sending control; otherwise it is set directly in the list. `sender` is null
// when no control stands behind the change.
void KGStrumPanelV2::write (int row, float value, KSAutomationControl* sender)
{
    if (processor != nullptr)
        processor->setParameterFromControl (row, value, sender);
    else
        parameterList->setParameterValue (row, value);
}

void KGStrumPanelV2::refreshOpenNotes()
{
    // Each string's base note plus its tuning offset, read from six rows in a run: an offset of -2
    // gives a note two below the base. The array is updated in place because the map holds a
    // pointer to it.
    for (int s = 0; s < 6; ++s)
        openNotes[(size_t) s] = KSChord::openStringNotes[s] + parameterList->getIntValue (tunerFirst + s);
}

// Call this after anything that may change the shown chord: slot, mode, transposition or the
// chord's own rows. The map looks through currentChord and openNotes, so both are renewed before
// it lays itself out again.
void KGStrumPanelV2::pointChordMapAtCurrentChord()
{
    refreshOpenNotes();
    currentChord = isBankMode() ? &parameterList->chordSlots[(size_t) selectedChordSlot()] : &parameterList->detectedChord;
    if (chordMap != nullptr)
        chordMap->updateLayout();
}

// Works for bank slots only, as the detected chord has no button to reach.
void KGStrumPanelV2::setSlotVisible (int i, bool visible)
{
    slotButtons.get (i)->setVisible (visible);
    rootPopups.get (i)->setVisible (visible);
    typePopups.get (i)->setVisible (visible);
    positionPopups.get (i)->setVisible (visible);
}

//==============================================================================
void KGStrumPanelV2::updateFromStrummer()
{
    // Counts the calls under the method's name; a name not counted yet reads as zero, so the first
    // call stores 1.
    messageCounts.set ("updateFromStrummer", (int) messageCounts["updateFromStrummer"] + 1);
    // Clamped to the eight patterns, matching currentPattern.
    const int slot = juce::jlimit (0, 7, parameterList->getIntValue (patternIndex));
    const auto& p = parameterList->strumPatterns[(size_t) slot];
    infoLabels.get (0)->setText (KSTranslations::translate ("SEQ#") + juce::String (slot + 1), juce::dontSendNotification);
    grid.get()->repaint();
    // The star marks a pattern that is not as its file holds it. changeListenerCallback adds the
    // same mark after a grid edit.
    infoLabels.get (2)->setText (p.loaded ? p.name : "*" + p.name, juce::dontSendNotification);
    infoLabels.get (3)->setText (juce::String (TimeSignatureNames[juce::jlimit (0, 10, (int) p.timeSignature)]) + " | "
                                     + NoteValueNames[juce::jlimit (0, 6, (int) p.quantize)] + " | " + juce::String (p.bpm),
                                 juce::dontSendNotification);
    // When synced, the field shows the host's tempo and is left alone. The silent set matters,
    // because a notified one would reach sliderValueChanged and write the tempo back into the
    // pattern.
    if (! parameterList->isOn (seqSync) && tempoSlider.get() != nullptr)
        tempoSlider.get()->setValue (juce::roundToInt ((double) p.bpm), juce::dontSendNotification);
    grid.get()->updateSize();
}

void KGStrumPanelV2::refreshHostTempo()
{
    // Without sync the field belongs to the pattern, so a host change is ignored. The value is
    // shown rounded, for example 119.6 as 120.
    messageCounts.set ("refreshHostTempo", (int) messageCounts["refreshHostTempo"] + 1);
    if (parameterList->isOn (seqSync))
        tempoSlider.get()->setValue (std::round (parameterList->tempoBpm), juce::dontSendNotification);
}

void KGStrumPanelV2::repaintSequenceGrid()
{
    messageCounts.set ("repaintSequenceGrid", (int) messageCounts["repaintSequenceGrid"] + 1);
    grid.get()->repaint();
}

// The one place where everything depending on the sync switch is set together: tooltip, value,
// enabled state and label colour. Call it after the switch has been written, since it reads the
// parameter.
void KGStrumPanelV2::refreshTempoDisplay()
{
    auto* tempo = tempoSlider.get();
    const bool synced = parameterList->isOn (seqSync);
    tempo->setTooltip (KSTranslations::translate (synced ? "HostBpmC" : "UserBpmC"));
    // Synced shows the host's tempo, unsynced the pattern's own. Silent, so neither is stored as a
    // user edit.
    tempo->setValue (synced ? std::round (parameterList->tempoBpm) : (double) juce::roundToInt ((double) currentPattern()->bpm),
                     juce::dontSendNotification);
    // The user may type a tempo only while the host is not in charge.
    tempo->setEnabled (! synced);
    infoLabels.get (3)->setColour (juce::Label::textColourId, juce::Colour (synced ? syncedTempoColour : userTempoColour));
}

// Switches the area between the bank and the detected chord. It reads mode and page from the
// parameter list, so both must be written before the call.
void KGStrumPanelV2::refreshChordArea()
{
    const bool bank = isBankMode();
    // The map can be edited only in bank mode; a detected chord is only displayed.
    chordMap->setEnabled (bank);
    const int page = parameterList->getIntValue (chordPage);
    // A slot shows only in bank mode and on its own page: slots 0 to 11 have i / 12 equal to 0,
    // slots 12 to 23 equal to 1.
    for (int i = 0; i < numSlots; ++i)
        setSlotVisible (i, bank && i / 12 == page);
    transposeBox.get()->setVisible (bank);
    chordLoadButton.get()->setVisible (bank);
    chordSaveButton.get()->setVisible (bank);
    chordPageButton.get()->setVisible (bank);
    detectBackdrop.setVisible (! bank);
    for (auto* c : std::initializer_list<juce::Component*> { rootPopups.get (detectedSlot), typePopups.get (detectedSlot),
                                                             positionPopups.get (detectedSlot), bassPopup.get(),
                                                             treblePopup.get() })
    {
        // Raised above the backdrop, which covers the same area; false keeps the keyboard focus
        // where it is.
        c->setVisible (! bank);
        if (! bank)
            c->toFront (false);
    }
    // The load window belongs to the bank, so it closes with it. The null test covers the first
    // call, made before that window is built.
    if (! bank)
        if (auto* w = chordLoadWindow.get())
            w->setVisible (false);
    // A change of mode also changes which chord is current.
    pointChordMapAtCurrentChord();
}

void KGStrumPanelV2::refreshChordPage()
{
    // In the other mode the slots must stay hidden, whatever page is chosen.
    if (! isBankMode())
        return;
    const int page = chordPageButton.get()->currentIndex;
    for (int i = 0; i < numSlots; ++i)
        setSlotVisible (i, i / 12 == page);
}

// The row buttons can be used only while the strum mode is on.
void KGStrumPanelV2::refreshSequenceIcons()
{
    const bool on = parameterList->isOn (strumMode);
    for (int i = 0; i < KSStrumSEQMap::numRows; ++i)
        rowButtons.get (i)->setEnabled (on);
}

void KGStrumPanelV2::refreshStrumEnvelopeControls()
{
    // Exactly one of the two pairs sharing a place is visible at a time: mute depth with the
    // envelope on, body resonance with it off.
    const bool mute = parameterList->isOn (strumEnvelope);
    muteKnob.get()->setVisible (mute);
    muteText.get()->setVisible (mute);
    bodyKnob.get()->setVisible (! mute);
    bodyText.get()->setVisible (! mute);
}

void KGStrumPanelV2::showPatternLoadWindow()
{
    if (auto* w = patternLoadWindow.get())
        w->showWindow (parameterList);
}

void KGStrumPanelV2::showChordLoadWindow()
{
    if (auto* w = chordLoadWindow.get())
        w->showWindow (parameterList);
}

//==============================================================================
void KGStrumPanelV2::buttonClicked (juce::Button* button)
{
    // 1. Chord slots.
    for (int i = 0; i < numSlots; ++i)
        if (button == slotButtons.get (i))
        {
            // Only the button that is now on writes, so one that has been switched off does not
            // overwrite the selection.
            if (! button->getToggleState())
                return;
            // The write comes first, because the map then looks up the selected slot from the
            // parameter. In detect mode the map stays on the detected chord.
            write (chordIndex, (float) slotGroup.selectedValue, slotButtons.get (i));
            if (isBankMode())
                pointChordMapAtCurrentChord();
            return;
        }
    // 2. Pattern slots.
    for (int j = 0; j < 8; ++j)
        if (button == patternButtons.get (j))
        {
            if (! button->getToggleState())
                return;
            write (patternIndex, (float) patternGroup.selectedValue, patternButtons.get (j));
            // Reads the new slot from the parameter, so it has to follow the write.
            updateFromStrummer();
            return;
        }
    // 3. State buttons.
    for (auto* holder : { &strumModeButton, &strumTimeModeButton, &strumEnvelopeButton, &seqSyncButton, &chordModeButton })
        if (button == holder->get())
        {
            // Five switches share the write; what follows touches only the controls that depend on
            // each. The strum time mode needs nothing more.
            auto* b = holder->get();
            write (b->getIndex(), b->getToggleState() ? 1.0f : 0.0f, b);
            if (holder == &strumModeButton)
                refreshSequenceIcons();
            else if (holder == &strumEnvelopeButton)
                refreshStrumEnvelopeControls();
            else if (holder == &seqSyncButton)
            {
                refreshTempoDisplay();
                grid.get()->updateSize();
            }
            else if (holder == &chordModeButton)
                refreshChordArea();
            return;
        }
    // 4. SEQ play: the audio thread switches row 413 when it takes the command.
    if (button == seqPlayButton.get())
    {
        // The play row is not written here. Once it has changed, the button reports to
        // changeListenerCallback, which locks or frees Copy and New.
        KSVoiceCommand command;
        command.type = button->getToggleState() ? KSVoiceCommand::sequencerOn : KSVoiceCommand::sequencerOff;
        if (controller != nullptr)
            controller->postVoiceCommand (command);
        return;
    }
    // 5. Chord page.
    if (button == chordPageButton.get())
    {
        // Stored before the slots are shown or hidden, so parameter and view agree.
        write (chordPage, (float) chordPageButton.get()->currentIndex, chordPageButton.get());
        refreshChordPage();
        return;
    }
    // 6. Chord-bank load, asking first over unsaved changes.
    if (button == chordLoadButton.get())
    {
        // A saved bank can be replaced at once; otherwise the user is asked first.
        if (parameterList->chordBank.saved)
            showChordLoadWindow();
        else
            KSPresetLaunchers::showBox (makePresetUnsavedWarning (this).withMessage (KSTranslations::translate ("ChordUnsavedWarning")),
                                        [safe = juce::Component::SafePointer<KGStrumPanelV2> (this)] (int answer) {
                                            // Only answer 1 goes on to the window. The box answers
                                            // later, so the SafePointer covers a page that has
                                            // closed meanwhile.
                                            if (answer == 1 && safe != nullptr)
                                                safe->showChordLoadWindow();
                                        });
        return;
    }
    // 7. New pattern.
    if (button == newButton.get())
    {
        grid.get()->clearPattern();
        return;
    }
    // 8. Pattern save.
    if (button == saveButton.get())
    {
        // The dialog is not deleted when it closes, so an earlier one is dropped before a new one
        // is built in the same holder.
        patternSaveWindow.reset();
        const auto* p = currentPattern();
        // While synced, the pattern is saved with the host's tempo rounded to a whole number, so
        // 119.6 becomes 120; otherwise with its own.
        const int bpm = parameterList->isOn (seqSync) ? juce::roundToInt (parameterList->tempoBpm.load()) : (int) p->bpm;
        auto* dialog = patternSaveWindow.emplace (parameterList, *p, sequencer->getTimeSignature(), sequencer->getQuantize(), bpm);
        openModally (*dialog, &KGStrumPanelV2::patternSaveDialogClosed);
        return;
    }
    // 9. Pattern load.
    if (button == loadButton.get())
    {
        // `loaded` is cleared by a grid edit, so a pattern changed by hand asks before it is
        // replaced.
        if (currentPattern()->loaded)
            showPatternLoadWindow();
        else
            KSPresetLaunchers::showBox (makePresetUnsavedWarning (this).withMessage (KSTranslations::translate ("PatternUnsavedWarning")),
                                        [safe = juce::Component::SafePointer<KGStrumPanelV2> (this)] (int answer) {
                                            if (answer == 1 && safe != nullptr)
                                                safe->showPatternLoadWindow();
                                        });
        return;
    }
    // 10. Previous / next file of the pattern folder (message 20 follows).
    if (button == previousButton.get())
    {
        // Only starts the load; the page is not refreshed here but through the message that comes
        // after.
        parameterList->loadPreviousStrumPattern();
        return;
    }
    if (button == nextButton.get())
    {
        parameterList->loadNextStrumPattern();
        return;
    }
    // 11. SEQ to riff.
    if (button == toRiffButton.get())
    {
        appendToRiff();
        return;
    }
    // 12. Chord-bank save.
    if (button == chordSaveButton.get())
    {
        // As with the pattern dialog, the previous one is dropped before it is built anew.
        chordSaveWindow.reset();
        openModally (*chordSaveWindow.emplace (parameterList), &KGStrumPanelV2::chordSaveDialogClosed);
        return;
    }
}

// Opens a dialog in a window of its own and returns at once; the result reaches `closed` when the
// dialog is dismissed. The dialog must remain in its holder until then.
void KGStrumPanelV2::openModally (juce::Component& dialog, void (KGStrumPanelV2::*closed) (int))
{
    addChildComponent (dialog);
    dialog.addToDesktop (juce::ComponentPeer::windowHasCloseButton | juce::ComponentPeer::windowHasTitleBar);
    dialog.setAlwaysOnTop (true);
    // Centred on the usable area of the main display. With no display reported, the fixed point
    // 640, 360 is used.
    dialog.setCentrePosition (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr
                                  ? juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getCentre()
                                  : juce::Point<int> (640, 360));
    dialog.setVisible (true);
    // The first argument gives the dialog the keyboard focus. The last one, false, stops JUCE from
    // deleting it on closing, since the page's holder owns it.
    dialog.enterModalState (true,
                            juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<KGStrumPanelV2> (this),
                                                                  closed] (int result) {
                                // Nothing is called if the page went away while the dialog was
                                // open.
                                if (safe != nullptr)
                                    (safe.getComponent()->*closed) (result);
                            }),
                            false);
}

void KGStrumPanelV2::patternSaveDialogClosed (int result)
{
    // Zero or less means the dialog closed without saving, so nothing changes.
    if (result <= 0)
        return;
    updateFromStrummer();
    const auto* p = currentPattern();
    // The sequencer takes over the time signature and note value of the saved pattern, then its
    // clock is rescaled, as it is after a tempo edit.
    sequencer->setTimeSignature (p->timeSignature);
    sequencer->setQuantize (p->quantize);
    sequencer->setTempoScale (parameterList->sequencerClockScale (parameterList->isOn (seqSync)));
    parameterList->seqBeatsPerSample = parameterList->beatsPerSample.load();
}

void KGStrumPanelV2::chordSaveDialogClosed (int result)
{
    if (result <= 0)
        return;
    // Clamped to the twelve transpositions the box offers, so the id below lies between 1 and 12.
    const int key = juce::jlimit (0, 11, (int) parameterList->chordBank.key);
    write (transpose, (float) key, nullptr);
    // The box answers later through comboBoxChanged, which writes the same value again and renews
    // the chord map.
    transposeBox.get()->setSelectedId (key + 1, juce::sendNotificationAsync);
}

void KGStrumPanelV2::copyPatternFrom (int item)
{
    // A menu closed without a choice gives 0, which this turns away along with any other number
    // outside the eight slots.
    if (item < 1 || item > 8)
        return;
    auto* p = currentPattern();
    const auto& source = parameterList->strumPatterns[(size_t) (item - 1)];
    // Copying a slot onto itself would change nothing, so the assignment is skipped.
    if (p != &source)
        *p = source;
    // The stored pattern has changed, so the sequencer is told to publish it before the page
    // redraws.
    sequencer->publishPattern();
    updateFromStrummer();
}

//==============================================================================
void KGStrumPanelV2::sliderValueChanged (juce::Slider* slider)
{
    // The two unbound fields are picked out by address before the general branch, which handles
    // controls that have a parameter row.
    if (slider == defaultVelocitySlider.get())
    {
        parameterList->defaultStepVelocity = (int) slider->getValue();
        return;
    }
    if (slider == tempoSlider.get())
    {
        // Stored in the pattern itself, then the sequencer's clock is worked out again so that the
        // new tempo takes effect.
        currentPattern()->bpm = (int) slider->getValue();
        sequencer->setTempoScale (parameterList->sequencerClockScale (parameterList->isOn (seqSync)));
        parameterList->seqBeatsPerSample = parameterList->beatsPerSample.load();
        return;
    }
    // Controls without a row are ignored: no automation side, or a negative index.
    if (auto* control = dynamic_cast<KSAutomationControl*> (slider); control != nullptr && control->getIndex() >= 0)
    {
        write (control->getIndex(), (float) slider->getValue(), control);
        // These two knobs change what the info labels and the grid show, so the page is refreshed
        // after the write.
        if (slider == quantizeKnob.get() || slider == timeSignatureKnob.get())
            updateFromStrummer();
    }
}

void KGStrumPanelV2::sliderDragStarted (juce::Slider* slider)
{
    // Neither of these has a parameter, so there is no gesture to open.
    if (slider == defaultVelocitySlider.get() || slider == tempoSlider.get())
        return;
    if (auto* control = dynamic_cast<KSAutomationControl*> (slider); control != nullptr && control->getIndex() >= 0)
        parameterList->beginChangeGesture (control->getIndex());
}

void KGStrumPanelV2::sliderDragEnded (juce::Slider* slider)
{
    // The same tests as in sliderDragStarted, so each gesture opened there is closed here.
    if (slider == defaultVelocitySlider.get() || slider == tempoSlider.get())
        return;
    if (auto* control = dynamic_cast<KSAutomationControl*> (slider); control != nullptr && control->getIndex() >= 0)
        parameterList->endChangeGesture (control->getIndex());
}

void KGStrumPanelV2::comboBoxChanged (juce::ComboBox* box)
{
    auto* control = dynamic_cast<FXComboBox*> (box);
    if (control == nullptr || control->getIndex() < 0)
        return;
    // Turns the item id back into the value: id 1 writes 0. The list was filled with ids one above
    // the value.
    write (control->getIndex(), (float) (box->getSelectedId() - 1), control);
    // Transposing may change the chords on display, and the other two boxes change the pattern's
    // info, so each refreshes its own part.
    if (box == transposeBox.get())
        pointChordMapAtCurrentChord();
    else if (box == quantizeBox.get() || box == timeSignatureBox.get())
        updateFromStrummer();
}

void KGStrumPanelV2::scrollBarMoved (juce::ScrollBar*, double start)
{
    // Scrolling moves the map left behind the viewport: a start of 100 puts it at x -100. Its size
    // does not change.
    chordMap->setBounds (-(int) start, 0, chordMap->getWidth(), chordMap->getHeight());
}

//==============================================================================
void KGStrumPanelV2::chordRootOrTypeChosen (KSPopUpIndexButton* button, int slot)
{
    // Position 3 does not survive a new root or type; it falls back to 0. The row and the popup
    // are both set, since writing one here does not rely on it updating the other. This precedes
    // the write below, which rebuilds the chord from its rows.
    auto* position = positionPopups.get (slot);
    if (position->currentIndex == 3)
    {
        write (position->getIndex(), 0.0f, position);
        position->setIndex (0);
    }
    write (button->getIndex(), (float) button->currentIndex, button);
    // An edit in a slot that is not selected leaves the map as it is.
    if (slot == detectedSlot || slot == selectedChordSlot())
        pointChordMapAtCurrentChord();
}

// Covers position, bass and treble: store the index, then let the map show the result.
void KGStrumPanelV2::chordPopupChosen (KSPopUpIndexButton* button)
{
    write (button->getIndex(), (float) button->currentIndex, button);
    pointChordMapAtCurrentChord();
}

void KGStrumPanelV2::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // 1. A chord edited on the map: the popups and rows of that chord follow.
    if (source == chordMap.get())
    {
        const int pos = isBankMode() ? selectedChordSlot() : detectedSlot;
        // A copy: each write below rebuilds the chord from its rows.
        const KSChord c = pos == detectedSlot ? parameterList->detectedChord : parameterList->chordSlots[(size_t) pos];
        // The popups are set from the copy first, then the rows are written without a sender. All
        // six steps use one snapshot, so position, root and type stay from the same edit.
        positionPopups.get (pos)->setIndex (c.variation);
        rootPopups.get (pos)->setIndex (c.root);
        typePopups.get (pos)->setIndex (c.type);
        write (positionFirst + pos, (float) c.variation, nullptr);
        write (rootFirst + pos, (float) c.root, nullptr);
        write (typeFirst + pos, (float) c.type, nullptr);
        return;
    }
    // 2. A grid edit: the pattern is no longer what its file holds.
    if (source == grid.get())
    {
        auto* p = currentPattern();
        // Makes a later load ask first, and puts the star before the name.
        p->loaded = false;
        infoLabels.get (2)->setText ("*" + p->name, juce::dontSendNotification);
        return;
    }
    // 3. A chord bank was loaded.
    if (source == chordLoadWindow.get())
    {
        // Id 1 is the first entry, parameter value 0. Silent, so resetting the box does not count
        // as an edit.
        transposeBox.get()->setSelectedId (1, juce::dontSendNotification);
        return;
    }
    // 4. A bound control followed an outside change.
    if (source == strumModeButton.get())
        refreshSequenceIcons();
    else if (source == strumEnvelopeButton.get())
        refreshStrumEnvelopeControls();
    else if (source == chordModeButton.get())
        refreshChordArea();
    else if (source == chordPageButton.get())
        refreshChordPage();
    else if (source == seqSyncButton.get())
    {
        // The same follow-up as a click on the sync button, but without a write, since the change
        // has already been made.
        refreshTempoDisplay();
        grid.get()->updateSize();
    }
    else if (source == seqPlayButton.get())
    {
        // Read from the parameter, not the button, so the locks follow the real play state.
        const bool playing = parameterList->isOn (seqPlay);
        copyButton.get()->setEnabled (! playing);
        newButton.get()->setEnabled (! playing);
    }
    else if (source == bassPopup.get() || source == treblePopup.get() || source == transposeBox.get())
        pointChordMapAtCurrentChord();
    else if (source == timeSignatureBox.get())
        grid.get()->updateSize();
    else
    {
        // Searches the chords last, as only the match matters. The test on numSlots keeps the
        // detected chord from looking for a slot button it does not have.
        for (int i = 0; i <= detectedSlot; ++i)
            if (source == rootPopups.get (i) || source == typePopups.get (i) || source == positionPopups.get (i)
                || (i < numSlots && source == slotButtons.get (i)))
            {
                pointChordMapAtCurrentChord();
                return;
            }
        for (int j = 0; j < 8; ++j)
            if (source == patternButtons.get (j))
            {
                // A change of pattern from outside redraws the labels and grid just as a click
                // does.
                updateFromStrummer();
                return;
            }
    }
}

//==============================================================================
int KGStrumPanelV2::riffContentEnd (const KSRiff& riff)
{
    // The latest end among the six string tracks and the strum blocks, in ticks; an empty riff
    // gives 0.
    int end = 0;
    for (int s = 0; s < 6; ++s)
        end = juce::jmax (end, riff.getTrack (RiffLimits::firstStringTrack + s).getMaxEnd());
    for (const auto& block : riff.getStrumBlocks())
        end = juce::jmax (end, block->end);
    return end;
}

// Adds one bar of the pattern to the riff at the given measure. It returns false before opening a
// transaction when the pattern is empty or the measure lies past the limit, so a refusal leaves no
// undo step behind. `builder` must already have its riffer, chord and step grid.
bool KGStrumPanelV2::appendPattern (KSRiffer& riffer, const KSStrumSeqPattern& pattern, int stepCount,
                                    const StrumPatternRiffBuilder& builder, int measure, bool envelope)
{
    if (pattern.steps.empty() || measure > maxAppendMeasure)
        return false;
    auto& edits = *riffer.getEditManager();
    // Opened before the first element, so that everything added below belongs to the same undo
    // step.
    edits.beginTransaction ("Add Pattern", true);
    // At least one tick, so that a grid of zero cannot place every step on the same tick.
    const int stepTicks = juce::jmax (1, builder.stepGrid.gridTicks);
    // The start of the target measure: measure 2 with 1920 ticks per measure begins at tick 3840.
    const int offset = measure * riffer.getTicksPerMeasure();
    for (const auto& step : pattern.steps)
    {
        // Steps outside the bar, before 0 or at stepCount and beyond, are left out instead of
        // spilling into the next measure.
        if (step.begin >= stepCount || step.begin < 0)
            continue;
        // With 120 ticks per step and an offset of 3840, step 3 starts at tick 4200.
        const int start = step.begin * stepTicks + offset;
        // `end` is the last step the element covers, so one is added: from step 3 to step 5 is
        // three steps long.
        const int length = juce::jmax (1, step.end + 1 - step.begin);
        StrumPatternRiffBuilder::Element element;
        switch (step.note)
        {
            // Notes 72, 74 and 76 become strum kinds 0, 1 and 2; 79, 81 and 83 give the same three
            // kinds with the flag set to true.
            case 72: case 74: case 76: element = builder.buildStrum ((step.note - 72) / 2, length, step.velocity, false, start); break;
            case 79: case 81: case 83: element = builder.buildStrum ((step.note - 79) / 2, length, step.velocity, true, start); break;
            case 77:
            case 78:
                // Mutes are built here and not by the builder, and may come back null, in which
                // case the step adds nothing.
                if (auto block = riffer.makeStrumBlock (riffer, step.note == 77 ? KSRiffStrumBlock::mute1 : KSRiffStrumBlock::mute2,
                                                        15, step.velocity, 0, 0, 0, start))
                {
                    block->setChord (builder.chord);
                    // The bounds lie one outside the lowest and the highest string number.
                    block->setStringBounds (-1, KSChord::numStrings, true);
                    // A mute lasts exactly one step, however long the pattern element is.
                    block->setEnd (start + stepTicks);
                    // Handed over through `element`, so mutes take the same path as strums below.
                    element.strum = block;
                }
                break;
            case 62: case 64: case 65: case 67: case 69: case 71:
            {
                static constexpr int stringOf[10] { 0, 0, 1, 0, 2, 3, 0, 4, 0, 5 }; // notes 62 .. 71
                element = builder.buildStringNote (stringOf[step.note - 62], start, length);
                break;
            }
            default: break;
        }
        // An element holds a strum, a note or nothing; a note number the switch does not know
        // leaves it empty and is passed over.
        if (element.strum != nullptr)
        {
            // With the strum envelope on, strums release the way the strummer's mute depth does.
            if (envelope)
                element.strum->setReleaseType (1);
            edits.addStrumBlock (element.strum);
        }
        else if (element.note != nullptr)
            edits.addNote (element.note);
    }
    // Means the append was carried out; it says nothing about how many steps were in range.
    return true;
}

void KGStrumPanelV2::appendToRiff()
{
    auto* riffer = parameterList->riffer;
    if (riffer == nullptr)
        return;

    // 1. The pattern's grid against the riff's.
    const int ts = juce::jlimit (0, 5, sequencer->getTimeSignature());
    // Both indices are clamped to the tables' entries used by the choice boxes, so the lookups
    // below stay in bounds.
    const int q = juce::jlimit (0, 6, sequencer->getQuantize());
    const auto grid = initStepGrid (TimeSignatureNames[ts], NoteValueNames[q], 1);
    // Shows a warning with a single button. No callback is needed, because each caller returns
    // straight after it.
    auto warn = [this] (const char* key) {
        KSPresetLaunchers::showBox (juce::MessageBoxOptions()
                                        .withIconType (juce::MessageBoxIconType::WarningIcon)
                                        .withTitle (KSTranslations::translate ("Warning"))
                                        .withMessage (KSTranslations::translate (key))
                                        .withButton (KSTranslations::translate ("OK"))
                                        .withAssociatedComponent (this),
                                    nullptr);
    };
    // Steps are placed by the pattern's grid, so denominator and note value must match the riff's.
    // The numerator is not compared.
    if (riffer->getTimeSigDenominator() != grid.denominator || riffer->getQuantize() != grid.quantize)
    {
        warn ("IncompatibleTsAndQuantize");
        return;
    }

    // 3. Where the riff's content ends, in whole measures (by the riff's own measure length).
    const int measureTicks = juce::jmax (1, riffer->getTicksPerMeasure());
    // Rounds up to the next whole measure. With 1920 ticks per measure, content ending at 2000
    // gives measure 2, content ending exactly at 1920 gives measure 1, and an empty riff gives 0.
    const int measure = (riffContentEnd (riffer->getRiff()) + measureTicks - 1) / measureTicks;

    // Refused before anything changes: playback, length and page stay as they are.
    const auto& pattern = *currentPattern();
    // The same test appendPattern makes, done early so that a refusal cannot come after playback
    // has already been stopped.
    if (pattern.steps.empty() || measure > maxAppendMeasure)
    {
        warn ("Seq2RiffRefused");
        return;
    }

    // 2. Playback stops first.
    if (parameterList->isOn (riffPlay))
        write (riffPlay, 0.0f, nullptr);

    // 4. The pattern's elements, one undoable step.
    StrumPatternRiffBuilder builder;
    // The builder gets everything it needs before the call, so appendPattern itself reads nothing
    // from the parameter list.
    builder.riffer = riffer;
    builder.strumTime = parameterList->getIntValue (strumTime);
    builder.strumTimePerString = parameterList->getIntValue (strumTimeMode) == 1;
    builder.stepGrid = grid;
    // The selected bank slot is used even while the page shows the detected chord. It is a copy,
    // so later edits to the slot do not affect it.
    builder.chord = parameterList->chordSlots[(size_t) selectedChordSlot()];
    // The result is not needed, since both grounds for refusal were ruled out above. The bar lands
    // in `measure`, counted from 0, so the riff then needs at least measure + 1 measures.
    appendPattern (*riffer, pattern, sequencer->getStepsPerBar(), builder, measure, parameterList->isOn (strumEnvelope));

    // 5. The riff page, the riff long enough to hold it.
    if (riffer->getMeasureCount() < measure + 1)
        riffer->setMeasureCount (measure + 1);
    // 6. Over to the riff page.
    if (editor != nullptr)
        editor->showRiffPageUpdated();
}

void KGStrumPanelV2::chooseCaptionPictures()
{
    using namespace KSKitPictures;
    // Japanese captions are words alone (paint); the Chinese pictures carry no words either.
    const int language = KSInterfaceLanguage::current();
    // Both captions switch together; any language other than Chinese or Japanese gets the English
    // pair.
    if (language == KSInterfaceLanguage::chinese)
    {
        strumCaption = KSLazyImage::decodedNow (strum_caption_cn_png, strum_caption_cn_pngSize);
        seqCaption = KSLazyImage::decodedNow (strum_seq_caption_cn_png, strum_seq_caption_cn_pngSize);
    }
    else if (language != KSInterfaceLanguage::japanese)
    {
        strumCaption = KSLazyImage::decodedNow (strum_caption_en_png, strum_caption_en_pngSize);
        seqCaption = KSLazyImage::decodedNow (strum_seq_caption_en_png, strum_seq_caption_en_pngSize);
    }
    else
    {
        // Left empty, so paint has only the words to draw.
        strumCaption = {};
        seqCaption = {};
    }
}

void KGStrumPanelV2::interfaceLanguageChanged()
{
    // New pictures are picked before the repaint at the end, which draws whatever these two hold.
    chooseCaptionPictures();
    for (int i = 0; i < 24; ++i)
        if (auto* b = slotButtons.get (i))
            b->setTooltip (slotTooltip (i));
    // Chord-slot tooltips and names are composed, not looked up by key.
    updateFromStrummer();
    repaint();
}

void KGStrumPanelV2::releasePictures()
{
    // The four pictures the page holds itself. retakePictures walks the same list, so a picture
    // added to one belongs in the other.
    for (auto* picture : { &background, &gridBackdrop, &strumCaption, &seqCaption })
        picture->release();
}

void KGStrumPanelV2::retakePictures()
{
    for (auto* picture : { &background, &gridBackdrop, &strumCaption, &seqCaption })
        picture->retake();
}
