/*
 * Save dialogs for riffs, strum patterns and chord banks, built on a shared window that handles
 * name, folder, layout and the modal result. Each constructor fills the fields from the current
 * document, adds its own boxes and sets the size last. Each savePreset reads those fields back,
 * hands them to the preset manager and reports through finishSave, which closes the dialog only
 * after a successful write. The boxes use a shared look, which the destructors detach before the
 * boxes go.
 */
#include "ui/kit/KSPresetSaveWindows.h"

#include "KSKitPictures.h"
#include "base/KSTranslations.h"
#include "base/MusicalVocabulary.h"
#include "base/RiffVocabulary.h"
#include "engine/KSStrumSeqPattern.h"
#include "params/KFGParameterList.h"
#include "presets/KSPresetManager.h"
#include "riffer/KSRiff.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSSimpleComboBox.h"

#include <climits>
#include <cstdlib>
#include <tuple>

namespace
{
    // Selects the entry at a list position, or nothing for a position outside the list.
    void selectIndex (juce::ComboBox& box, int index, int count)
    {
        // Ids are positions plus one because a combo box uses id 0 for no selection. In a list of
        // 5, index 2 selects id 3, while -1 or 5 clears the box.
        box.setSelectedId (index >= 0 && index < count ? index + 1 : 0, juce::dontSendNotification);
    }

    // A box of one of the shared name lists: ids are positions + 1 (an empty
    // name is left out and keeps its id), `selectedIndex` shown.
    std::unique_ptr<KSSimpleComboBox> makeListBox (const char* const* names, int count, int selectedIndex,
                                                   const char* tooltipKey, bool withPicture)
    {
        auto box = withPicture ? std::make_unique<KSSimpleComboBox> (nullptr, KSKitPictures::combo_white_png,
                                                                     KSKitPictures::combo_white_pngSize, false)
                               : std::make_unique<KSSimpleComboBox> (nullptr, nullptr, 0, true);
        for (int i = 0; i < count; ++i)
            if (juce::String (names[i]).isNotEmpty())
                box->addItem (names[i], i + 1);
        selectIndex (*box, selectedIndex, count);
        // The look is set on the box itself, so whoever owns the box has to pass it to releaseLook
        // before deleting it.
        box->setLookAndFeel (&KSLookAndFeelWhite::getInstance());
        box->setTooltip (KSTranslations::translate (tooltipKey));
        return box;
    }

    // Takes the count from the array type, so a name list can grow without a separate number to
    // keep in step. These boxes go without the picture.
    template <size_t N>
    std::unique_ptr<KSSimpleComboBox> makeListBox (const char* const (&names)[N], int selectedIndex,
                                                   const char* tooltipKey)
    {
        return makeListBox (names, (int) N, selectedIndex, tooltipKey, false);
    }

    std::unique_ptr<FXImageButton> makeIcon (const void* data, int size)
    {
        return std::make_unique<FXImageButton> (nullptr, data, size);
    }

    // Null entries are skipped, so a box that was never made may be passed.
    void releaseLook (std::initializer_list<juce::Component*> components)
    {
        for (auto* c : components)
            if (c != nullptr)
                c->setLookAndFeel (nullptr);
    }

    // The tempo as the C library reads a number: leading blanks, a sign,
    // digits up to the first other character, 0 without digits.
    int parseTempo (const juce::String& text)
    {
        // "120 bpm" gives 120 and "abc" gives 0. The value is clamped before the cast because long
        // can be wider than int, and a huge number would otherwise change its value when narrowed.
        const long value = std::strtol (text.toRawUTF8(), nullptr, 10);
        return (int) juce::jlimit ((long) INT_MIN, (long) INT_MAX, value);
    }

    constexpr const char* invalidTempoKey = "InvalidBPMWarning";
}

//==============================================================================
KSPresetSaveWindow::KSPresetSaveWindow (KFGParameterList* list, int k) : PresetSaveDialog (nullptr, list, k)
{
    setLookAndFeel (&KSLookAndFeelWhite::getInstance());
}

KSPresetSaveWindow::~KSPresetSaveWindow() { setLookAndFeel (nullptr); }

// The name is replaced only when it differs by more than case, and any asterisk is removed, so
// "Blues*" is shown as "Blues". The folder is taken only if it is an absolute path to an existing
// directory; otherwise the dialog keeps the folder it already has.
void KSPresetSaveWindow::showDocument (const juce::String& name, const juce::String& documentFolder)
{
    if (! nameLabel->getText().equalsIgnoreCase (name))
        nameLabel->setText (name.removeCharacters ("*"), juce::dontSendNotification);
    // A document opened from elsewhere than the browser names a file in its
    // own folder: saving it under its name belongs there, not beside
    // whatever the browser last made current.
    if (juce::File::isAbsolutePath (documentFolder) && juce::File (documentFolder).isDirectory())
        setFolder (juce::File (documentFolder).getFullPathName());
}

void KSPresetSaveWindow::buttonClicked (juce::Button* button)
{
    // The base class handles the click first; the close button then also ends the modal state with
    // 0, the result for nothing saved.
    PresetSaveDialog::buttonClicked (button);
    if (button == closeButton.get())
        exitModalState (0);
}

// The modal result 1 means that a file was written. After a failed write the dialog stays open
// with its fields intact, and the false goes back to the caller.
bool KSPresetSaveWindow::finishSave (bool written)
{
    if (written)
        exitModalState (1);
    return written;
}

// Rows hang on one another at steps of 36 pixels: name at 108, browse at 144, author at 180,
// category at 216. Moving the name row moves them all. The save button is measured from the bottom
// instead, so in a window 336 high it sits at 288.
void KSPresetSaveWindow::layoutWindow()
{
    WhiteComponent::resized();
    icon->setBounds (22, 21, 27, 27);
    closeButton->setBounds (getWidth() - 41, 22, 26, 26);
    nameLabel->setBounds (122, 108, 360, 26);
    browseButton->setBounds (392, nameLabel->getY() + 36, 90, 20);
    authorLabel->setBounds (122, browseButton->getY() + 36, 360, 26);
    categoryBox->setBounds (122, authorLabel->getY() + 36, 200, 26);
    saveButton->setBounds (392, getHeight() - 48, 90, 20);
    pathLabel->setBounds (80, 78, 410, 14);
}

//==============================================================================
KSRiffSaveWindowV1::KSRiffSaveWindowV1 (KFGParameterList* list, KSRiff& riff) : KSPresetSaveWindow (list, 9)
{
    showDocument (riff.name, riff.folder);

    icon = makeIcon (KSKitPictures::kind_riffer_png, KSKitPictures::kind_riffer_pngSize);
    addAndMakeVisible (*icon);
    selectIndex (*categoryBox, riff.category, (int) std::size (GenreNames));

    const auto& types = RiffVocabulary::RiffCategoryNames;
    riffTypeBox = makeListBox (types.data(), (int) types.size(), riff.type, "PSTypeBox", true);
    addAndMakeVisible (*riffTypeBox);

    // The size is set once the type box and icon exist, because it leads to resized(), which uses
    // the type box without a null test.
    setSize (520, 300);
}

KSRiffSaveWindowV1::~KSRiffSaveWindowV1()
{
    releaseLook ({ riffTypeBox.get() });
    riffTypeBox.reset();
}

void KSRiffSaveWindowV1::paint (juce::Graphics& g)
{
    paintCommon (g);
    // The caption fills the 60 pixels that resized() leaves between the category box and the type
    // box.
    g.drawText (KSTranslations::translate ("Type"), categoryBox->getRight(), riffTypeBox->getY() + 6, 60, 14,
                juce::Justification::centred, true);
}

void KSRiffSaveWindowV1::resized()
{
    layoutCommon();
    riffTypeBox->setBounds (categoryBox->getRight() + 60, categoryBox->getY(), 100, 26);
    // This follows layoutCommon so that the save button ends up 9 pixels below the type box,
    // whatever place it had before.
    saveButton->setBounds (392, riffTypeBox->getBottom() + 9, 90, 20);
}

bool KSRiffSaveWindowV1::savePreset (const juce::String& path)
{
    // Returning here skips finishSave, so the dialog stays open.
    if (manager == nullptr || path.isEmpty())
        return false;
    // The manager stores folder, name and the texts in the riff and takes the
    // file into its list; a failed write leaves the riff as it was.
    return finishSave (manager->saveRiffPreset (path, authorLabel->getText(), categoryBox->getSelectedItemIndex(),
                                                riffTypeBox->getSelectedItemIndex()));
}

//==============================================================================
KSSEQPatternSaveWindowV1::KSSEQPatternSaveWindowV1 (KFGParameterList* list, const KSStrumSeqPattern& slot,
                                                    int timeSignature, int quantize, int bpm)
    : KSPresetSaveWindow (list, 8)
{
    showDocument (slot.name, slot.location);
    nameLabel->setTooltip (KSTranslations::translate ("PresetNameLbl"));

    icon = makeIcon (KSKitPictures::kind_strummer_png, KSKitPictures::kind_strummer_pngSize);
    addAndMakeVisible (*icon);
    selectIndex (*categoryBox, slot.category, (int) std::size (GenreNames));

    // Signature, quantize and tempo start from the constructor's arguments, while name, folder and
    // category come from the slot.
    timeSignatureBox = makeListBox (TimeSignatureNames, timeSignature, "PSSigBox");
    quantizeBox = makeListBox (NoteValueNames, quantize, "PSQuanBox");

    bpmLabel = std::make_unique<FXLabelWhite> (nullptr, nullptr, 0, false);
    // One click starts editing, and leaving the field keeps the typed text rather than discarding
    // it.
    bpmLabel->setEditable (true, false, false);
    bpmLabel->setJustificationType (juce::Justification::centredLeft);
    bpmLabel->setText (juce::String (bpm), juce::dontSendNotification);
    bpmLabel->setTooltip (KSTranslations::translate ("PSBPMLbl"));

    addAndMakeVisible (*timeSignatureBox);
    addAndMakeVisible (*quantizeBox);
    addAndMakeVisible (*bpmLabel);
    // resized() uses all three fields made above, so they must exist before the size is set.
    setSize (520, 336);
}

KSSEQPatternSaveWindowV1::~KSSEQPatternSaveWindowV1()
{
    // The looks are detached while both boxes are still alive; the tempo label was given none
    // here.
    releaseLook ({ quantizeBox.get(), timeSignatureBox.get() });
    bpmLabel.reset();
    timeSignatureBox.reset();
    quantizeBox.reset();
}

// Parsed from the label on each call, so there is no stored tempo to keep in step. Text without
// leading digits gives 0, which both the save button and savePreset refuse.
int KSSEQPatternSaveWindowV1::getBpm() const { return parseTempo (bpmLabel->getText()); }

void KSSEQPatternSaveWindowV1::paint (juce::Graphics& g)
{
    paintCommon (g);
    auto caption = [&g] (const char* key, int x, int y) {
        g.drawText (KSTranslations::translate (key), x, y, 80, 14, juce::Justification::centredLeft, true);
    };
    // An offset of 6 centres a caption 14 high in a row 26 high. The y comes from the field beside
    // it, so the caption follows when the layout moves.
    caption ("BPM", 342, bpmLabel->getY() + 6);
    caption ("Signature", 41, timeSignatureBox->getY() + 6);
    caption ("Quantize", 301, quantizeBox->getY() + 6);
}

void KSSEQPatternSaveWindowV1::resized()
{
    layoutWindow();
    bpmLabel->setBounds (422, categoryBox->getY(), 60, 26);
    // The second row hangs on the category box, so layoutWindow has to run first. With the
    // category at 216, this row is at 252 and ends at 278, above the save button at 288.
    timeSignatureBox->setBounds (122, categoryBox->getY() + 36, 100, 26);
    quantizeBox->setBounds (382, timeSignatureBox->getY(), 100, 26);
}

void KSSEQPatternSaveWindowV1::buttonClicked (juce::Button* button)
{
    // A pattern without a tempo would stand still: refused before the name is even looked at.
    if (button == saveButton.get() && getBpm() < 1)
    {
        showInfo (invalidTempoKey);
        return;
    }
    // Other buttons come through here even with an unusable tempo, so the dialog can still be
    // closed.
    KSPresetSaveWindow::buttonClicked (button);
}

bool KSSEQPatternSaveWindowV1::savePreset (const juce::String& path)
{
    // Read once, so the tempo that is tested is also the one that is saved. The test is repeated
    // here because savePreset can be reached without going through the button.
    const auto bpm = getBpm();
    if (manager == nullptr || path.isEmpty() || bpm < 1)
        return false;
    return finishSave (manager->saveStrumPatternPreset (path, authorLabel->getText(),
                                                        categoryBox->getSelectedItemIndex(),
                                                        timeSignatureBox->getSelectedItemIndex(),
                                                        quantizeBox->getSelectedItemIndex(), bpm));
}

//==============================================================================
KSChordFileSaveWindowV1::KSChordFileSaveWindowV1 (KFGParameterList* list) : KSPresetSaveWindow (list, 7)
{
    // This is a copy used only to fill the fields; without a list, a default header stands in for
    // it.
    const auto header = list != nullptr ? list->chordBank : KSChordBankInfo();
    showDocument (header.name, header.folder);
    nameLabel->setTooltip (KSTranslations::translate ("PresetNameLbl"));

    icon = makeIcon (KSKitPictures::kind_strummer_png, KSKitPictures::kind_strummer_pngSize);
    addAndMakeVisible (*icon);
    selectIndex (*categoryBox, header.category, (int) std::size (GenreNames));

    keyBox = makeListBox (NoteNames, header.key, "PSKeyBox");
    addAndMakeVisible (*keyBox);
    // The key box must exist by now, since resized() places it.
    setSize (520, 306);
}

KSChordFileSaveWindowV1::~KSChordFileSaveWindowV1()
{
    releaseLook ({ keyBox.get() });
    keyBox.reset();
}

void KSChordFileSaveWindowV1::paint (juce::Graphics& g)
{
    paintCommon (g);
    g.drawText (KSTranslations::translate ("Key"), 342, keyBox->getY() + 6, 80, 14, juce::Justification::centredLeft, true);
}

void KSChordFileSaveWindowV1::resized()
{
    layoutWindow();
    // The key box shares the category row, so it needs the position that layoutWindow has just
    // set.
    keyBox->setBounds (382, categoryBox->getY(), 100, 26);
}

bool KSChordFileSaveWindowV1::savePreset (const juce::String& path)
{
    if (manager == nullptr || parameterList == nullptr || path.isEmpty())
        return false;
    // The file takes what the boxes show; the header gets its old values
    // back when the write fails, as it does its name and folder.
    auto& header = parameterList->chordBank;
    // The tuple holds copies, not references, so the old values survive the two assignments below.
    const auto before = std::make_tuple (header.category, header.key);
    // The header has to be filled before the call, because the manager is given only the path and
    // the author.
    header.category = categoryBox->getSelectedItemIndex();
    header.key = keyBox->getSelectedItemIndex();
    if (! manager->saveChordBankPreset (path, authorLabel->getText()))
    {
        std::tie (header.category, header.key) = before;
        return false;
    }
    // A failed write has already returned, so only success gets here and closes the dialog with 1.
    return finishSave (true);
}
