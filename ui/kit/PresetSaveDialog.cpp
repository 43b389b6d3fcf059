/*
 * Lets the user choose a name, author, category and folder, and has the preset manager write the
 * file. A click on Save runs checkName, then composeTargetPath, whose result is kept in
 * targetPath; if that file exists the user is asked first, and runSave then calls the kind's
 * savePreset. Success hides the dialog and sends a change message, while failure shows a warning
 * and leaves the dialog open. The base builds, places and paints the shared fields; the two
 * derived dialogs here add their icon, size, further boxes and savePreset. A derived constructor
 * has to create its icon and boxes before it calls setSize, because layout uses them unchecked.
 */
#include "ui/kit/PresetSaveDialog.h"

#include "KSKitPictures.h"
#include "base/KSPluginExtAPI.h"
#include "base/KSTranslations.h"
#include "base/MusicalVocabulary.h"
#include "base/KSSharedText.h"
#include "params/KFGParameterList.h"
#include "presets/GlobalPresetRules.h"
#include "presets/KSPresetManager.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSPresetKinds.h"
#include "ui/kit/KSPresetLaunchers.h"
#include "ui/kit/KSSimpleComboBox.h"

#include <cmath>
#include <iterator>

namespace
{
    constexpr juce::uint32 dialogTextColour = 0xff3c3c3c;
    // Besides these, control characters are refused. A full stop is a file
    // name's own character ("Riff v1.2"): the kind's extension always follows.
    constexpr const char* forbiddenNameCharacters = "/\\:*?\"<>|";
    // Names the systems keep for devices, whatever follows a first point.
    constexpr const char* reservedNames[]{ "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                           "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                           "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };

    // The riff window says "riff" where the other kinds say "preset".
    juce::String wordingFor (int kind, const juce::String& key)
    {
        // Kind 9 gets its own translation keys, the others pass through. The failure key carries
        // the word in its middle, so it is swapped whole; other keys take a prefix, so
        // "EmptyNameWarning" becomes "RiffEmptyNameWarning".
        if (kind != 9)
            return key;
        if (key == "Failed2SavePreset")
            return "Failed2SaveRiff";
        return "Riff" + key;
    }
    // Goes to the path label together with the folder. The caption seen on screen is painted
    // separately by paintCommon, from the translated key "Path".
    constexpr const char* accessiblePath = "Path:";

    // Item ids are the table index plus one, because a JUCE combo box keeps id 0 for "nothing
    // selected". FXPresetSaveDialog::savePreset subtracts the one again to get the index.
    template <size_t N>
    void fillBox (KSSimpleComboBox& box, const char* const (&names)[N], const juce::String& selected)
    {
        int selectedId = 0;
        for (size_t i = 0; i < N; ++i)
        {
            // An empty entry is left out but still uses up its number. With an empty name at index
            // 1, the name at index 2 keeps id 3, so id minus one still points into the table.
            if (juce::String (names[i]).isEmpty())
                continue;
            box.addItem (names[i], (int) i + 1);
            // The first match wins if a name occurs twice. The comparison is exact, including
            // case.
            if (selectedId == 0 && selected.isNotEmpty() && selected == names[i])
                selectedId = (int) i + 1;
        }
        // A stored text that matches no entry selects nothing here, which the two savePreset
        // methods treat differently.
        if (selectedId != 0)
            box.setSelectedId (selectedId, juce::dontSendNotification);
    }

    // The look and feel is a shared instance, not owned by the box. The destructors of the dialogs
    // that hold such a box detach it again before the box goes.
    std::unique_ptr<KSSimpleComboBox> makeBox (const char* tooltipKey)
    {
        auto box = std::make_unique<KSSimpleComboBox> (nullptr, KSKitPictures::combo_white_png,
                                                       KSKitPictures::combo_white_pngSize, false);
        box->setLookAndFeel (&KSLookAndFeelWhite::getInstance());
        box->setTooltip (KSTranslations::translate (tooltipKey));
        return box;
    }

    std::unique_ptr<FXLabelWhite> makeField (const juce::String& text, const char* tooltipKey)
    {
        auto label = std::make_unique<FXLabelWhite> (nullptr, nullptr, 0, false);
        // One click starts editing. The last false means that losing the focus keeps the typed
        // text instead of discarding it.
        label->setEditable (true, false, false);
        label->setJustificationType (juce::Justification::centredLeft);
        label->setText (text, juce::dontSendNotification);
        label->setTooltip (KSTranslations::translate (tooltipKey));
        return label;
    }

    // OK is added before Cancel and the order matters: the overwrite question in buttonClicked
    // goes ahead only on answer 1.
    juce::MessageBoxOptions warningBox (const char* messageKey, juce::Component* associated, bool withCancel)
    {
        auto options = juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::WarningIcon)
                           .withTitle (KSTranslations::translate ("Warning"))
                           .withMessage (KSTranslations::translate (messageKey))
                           .withButton (KSTranslations::translate ("OK"))
                           .withAssociatedComponent (associated);
        return withCancel ? options.withButton (KSTranslations::translate ("Cancel")) : options;
    }
}

juce::MessageBoxOptions makeFileExistsWarning (juce::Component* associated)
{
    return warningBox ("FileAlreadyExisted", associated, true);
}

// Carries the preset wording. The dialog replaces the message through withMessage, so that kind 9
// can speak of a riff.
juce::MessageBoxOptions makeSaveFailedWarning (juce::Component* associated)
{
    return warningBox ("Failed2SavePreset", associated, false);
}

//==============================================================================
PresetSaveDialog::PresetSaveDialog (juce::ChangeListener* listener, KFGParameterList* list, int k)
    : WhiteComponent (this, false), manager (presetManagerForKind (list, k, nullptr)), parameterList (list), kind (k)
{
    fillColour = juce::Colour (0xfff6f6f6);
    tooltipWindow.setOpaque (false);
    // The listener may be null. Otherwise it hears the change message that runSave sends after a
    // successful save.
    if (listener != nullptr)
        addChangeListener (listener);

    pathLabel = std::make_unique<ReadonlyLabelAccessible> (getUIFont(), juce::Colour (0xff000000),
                                                           juce::Justification::centredLeft);
    // The target folder's own name is what matters: a long path loses its front.
    pathLabel->overflow = ReadonlyLabelAccessible::Overflow::pathFromFront;
    addAndMakeVisible (*pathLabel);

    browseButton = std::make_unique<FXClickTextButton> (this, KSKitPictures::dialog_text_button_png,
                                                        KSKitPictures::dialog_text_button_pngSize);
    browseButton->setButtonText (KSTranslations::translate ("__browse"));
    browseButton->setTextColour (juce::Colour (dialogTextColour));
    addAndMakeVisible (*browseButton);
    saveButton = std::make_unique<FXClickTextButton> (this, KSKitPictures::dialog_text_button_png,
                                                      KSKitPictures::dialog_text_button_pngSize);
    saveButton->setButtonText (KSTranslations::translate ("__save"));
    saveButton->setTextColour (juce::Colour (dialogTextColour));
    addAndMakeVisible (*saveButton);

    closeButton = std::make_unique<FXClickButton> (this, KSKitPictures::close_png, KSKitPictures::close_pngSize);
    closeButton->setButtonText (KSTranslations::translate ("__close"));
    addAndMakeVisible (*closeButton);

    // Without a manager an empty record stands in, so author and name start blank and no category
    // is selected.
    const auto current = manager != nullptr ? manager->getCurrentPreset() : KSPresetInfo();
    categoryBox = makeBox ("PLCatBox");
    fillBox (*categoryBox, GenreNames, current.category);
    addAndMakeVisible (*categoryBox);

    authorLabel = makeField (current.author, "AuthorLbl");
    addAndMakeVisible (*authorLabel);
    nameLabel = makeField (current.name, "presetNameLbl");
    addAndMakeVisible (*nameLabel);

    // Without a manager (a sample set whose instrument is not loaded yet) the
    // user's Documents folder is the start. A current preset that is no
    // listed file (one that left the library, a restored session's name)
    // is saved as a new one, in the library.
    if (manager == nullptr)
        folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getFullPathName();
    else if (manager->hasListedCurrentFile())
        folder = juce::File (manager->getCurrentFile()).getParentDirectory().getFullPathName();
    else if (juce::File::isAbsolutePath (manager->getRootPath()))
        folder = manager->getRootPath();
    else if (juce::File::isAbsolutePath (current.path))
        folder = juce::File (current.path).getParentDirectory().getFullPathName();
    else
        folder = current.path.isNotEmpty() ? current.path : manager->getRootPath();

    // Holds the pattern with its star, such as "*.abc" for the extension "abc"; getExtension cuts
    // the star off again.
    fileFilter = "*." + (manager != nullptr ? manager->getFileExtension() : juce::String());
    title = manager != nullptr ? manager->getFolderName() : juce::String();
    pathLabel->setText (accessiblePath, folder);
}

PresetSaveDialog::~PresetSaveDialog()
{
    // An open chooser goes first, while the fields that its callback writes to still exist.
    fileChooser.reset();
    for (auto* box : { categoryBox.get() })
        if (box != nullptr)
            box->setLookAndFeel (nullptr);
}

// Returns an empty string for a usable name, else the message key in its preset wording; the
// caller passes it through messageKey before showing it. The order of the tests decides which
// message a name with several faults gets.
juce::String PresetSaveDialog::checkName (const juce::String& name)
{
    if (name.trim().isEmpty())
        return "EmptyNameWarning";
    // Steps through whole Unicode characters, not bytes, so accented and non-Latin names pass.
    // Only codes below the space, the delete code and the listed characters are refused.
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < 0x20 || c == 0x7f || juce::CharPointer_ASCII (forbiddenNameCharacters).indexOf (c) >= 0)
            return "InvalidNameWarning";
    }
    // "." and ".." name folders; a device name is no file on Windows.
    if (name.trim().containsOnly ("."))
        return "ReservedNameWarning";
    // Only the part before the first point counts, without regard to case: "con.v2" gives the stem
    // "con" and is refused, while "Console" passes. A name without a point is compared whole.
    const auto stem = name.upToFirstOccurrenceOf (".", false, false).trim();
    for (const char* reserved : reservedNames)
        if (stem.equalsIgnoreCase (reserved))
            return "ReservedNameWarning";
    return {};
}

juce::String PresetSaveDialog::messageKey (const juce::String& key) const { return wordingFor (kind, key); }

juce::String PresetSaveDialog::getExtension() const
{
    // Kind 9 has a fixed extension, whatever the manager says. For the rest "*.abc" becomes
    // ".abc", with its point, ready to be appended to a name.
    if (kind == 9)
        return ".griff";
    return fileFilter.length() > 1 ? fileFilter.substring (1) : juce::String();
}

// An empty result means there is no usable target, and buttonClicked answers it with the failure
// warning. The extension is appended, never substituted, so for kind 9 "Riff v1.2" becomes "Riff
// v1.2.griff".
juce::String PresetSaveDialog::composeTargetPath (const juce::String& name) const
{
    // The folder can be relative when it was taken from the current preset's path or the manager's
    // root, and a JUCE File needs an absolute one.
    if (! juce::File::isAbsolutePath (folder))
        return {};
    const juce::File base (folder);
    const auto target = base.getChildFile (name + getExtension());
    // The checked name has no separator; this only guards what the rules might miss.
    return target.getParentDirectory() == base ? target.getFullPathName() : juce::String();
}

bool PresetSaveDialog::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        // Takes the same way as a click on the close button, so both ways of leaving stay alike.
        // Other keys return false and remain free for other handlers.
        closeButton->triggerClick();
        return true;
    }
    return false;
}

// Expects a key already worded for the kind, since it only translates.
void PresetSaveDialog::showInfo (const char* messageKey)
{
    KSPresetLaunchers::showBox (juce::MessageBoxOptions()
                                    .withIconType (juce::MessageBoxIconType::InfoIcon)
                                    .withTitle (KSTranslations::translate ("Info"))
                                    .withMessage (KSTranslations::translate (messageKey))
                                    .withButton (KSTranslations::translate ("OK"))
                                    .withAssociatedComponent (this),
                                nullptr);
}

void PresetSaveDialog::buttonClicked (juce::Button* button)
{
    if (button == saveButton.get())
    {
        const auto name = nameLabel->getText();
        const auto refusal = checkName (name);
        if (refusal.isNotEmpty())
        {
            // The raw pointer belongs to a temporary string that dies at the end of this
            // statement. That suffices because showInfo translates the key before it returns and
            // doesn't keep the pointer.
            showInfo (messageKey (refusal).toRawUTF8());
            return;
        }
        // Kept in a member because the answer to the overwrite question arrives after this
        // function has returned. runSave uses this path and doesn't read the name field again.
        targetPath = composeTargetPath (name);
        if (targetPath.isEmpty())
        {
            KSPresetLaunchers::showBox (
                makeSaveFailedWarning (this).withMessage (KSTranslations::translate (messageKey ("Failed2SavePreset"))),
                nullptr);
            return;
        }
        if (juce::File (targetPath).exists())
        {
            // The box is answered later, when the dialog may already be deleted, hence the safe
            // pointer. An answer other than 1 writes nothing and leaves the dialog open for
            // another name.
            KSPresetLaunchers::showBox (makeFileExistsWarning (this),
                                        [self = juce::Component::SafePointer<PresetSaveDialog> (this)] (int answer) {
                                            if (self != nullptr && answer == 1)
                                                self->runSave();
                                        });
            return;
        }
        runSave();
    }
    else if (button == browseButton.get())
    {
        browse();
    }
    else if (button == closeButton.get())
    {
        // Hides the dialog without deleting it and without the change message of a successful
        // save.
        setVisible (false);
    }
}

// Reached directly for a new file, or from the overwrite answer for an existing one; targetPath
// has to be set before.
void PresetSaveDialog::runSave()
{
    if (savePreset (targetPath))
    {
        // Hidden before the message goes out. JUCE delivers change messages asynchronously, so
        // listeners run after this function, with the dialog already out of sight.
        setVisible (false);
        sendChangeMessage();
        return;
    }
    KSPresetLaunchers::showBox (
        makeSaveFailedWarning (this).withMessage (KSTranslations::translate (messageKey ("Failed2SavePreset"))),
        nullptr);
}

// Changes the folder and its label together. composeTargetPath reads the folder, so setting one
// without the other would save somewhere other than shown.
void PresetSaveDialog::setFolder (const juce::String& newFolder)
{
    folder = newFolder;
    pathLabel->setText (accessiblePath, folder);
    pathLabel->repaint();
}

// Only picks a folder and a name; nothing is written until Save is clicked, which runs its own
// checks on the result.
void PresetSaveDialog::browse()
{
    // An emptied name field falls back to the current preset's name, so the chooser has something
    // to suggest.
    auto baseName = nameLabel->getText();
    if (baseName.isEmpty() && manager != nullptr)
        baseName = manager->getCurrentName();
    const auto extension = getExtension();
    // A relative folder can't be opened reliably, so an empty File leaves the starting place to
    // the chooser.
    const auto start = juce::File::isAbsolutePath (folder) ? juce::File (folder).getChildFile (baseName + extension)
                                                           : juce::File();
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::warnAboutOverwriting
                       | juce::FileBrowserComponent::doNotClearFileNameOnRootChange;
    // The member keeps the chooser alive while its window is open, as JUCE's asynchronous choosers
    // require.
    fileChooser = KSPresetLaunchers::launchChooser (
        { KSTranslations::translate ("Save File As"), start, "*" + extension, flags },
        [self = juce::Component::SafePointer<PresetSaveDialog> (this)] (const juce::Array<juce::File>& results) {
            // Cancelling yields no result, and folder and name then stay as they were.
            if (self == nullptr || results.isEmpty() || results.getFirst() == juce::File())
                return;
            const auto chosen = results.getFirst();
            self->setFolder (chosen.getParentDirectory().getFullPathName());
            // Removes just the last extension, so "Riff v1.2.griff" gives "Riff v1.2"; Save
            // appends the extension again.
            self->nameLabel->setText (chosen.getFileNameWithoutExtension(), juce::dontSendNotification);
        });
}

//==============================================================================
void PresetSaveDialog::layoutCommon()
{
    // Each row hangs on the one above: name at 108, browse at 108 + 38 = 146, author at 182,
    // category at 218. Moving the name field therefore moves all of these, while the save button
    // follows the dialog's height.
    WhiteComponent::resized();
    icon->setBounds (22, 21, 27, 27);
    nameLabel->setBounds (122, 108, 360, 26);
    browseButton->setBounds (392, nameLabel->getY() + 38, 90, 20);
    authorLabel->setBounds (122, browseButton->getY() + 36, 360, 26);
    categoryBox->setBounds (122, authorLabel->getY() + 36, 200, 26);
    saveButton->setBounds (392, getHeight() - 48, 90, 20);
    closeButton->setBounds (getWidth() - 42, 22, 26, 26);
    pathLabel->setBounds (80, 78, 410, 14);
}

void PresetSaveDialog::paintCommon (juce::Graphics& g)
{
    WhiteComponent::paint (g);
    const auto titleFont = getUIFontMedium();
    g.setFont (titleFont);
    g.setColour (juce::Colour (dialogTextColour));
    // The width is rounded up to a whole pixel, as a box narrower than the text would shorten the
    // title.
    g.drawText (title, 65, 25, (int) std::ceil (titleFont.getStringWidthFloat (title)), 18,
                juce::Justification::centred, true);

    // This font and colour stay set on return, and GlobalPresetSaveDialog::paint draws its own
    // captions with them.
    g.setFont (getUIFont());
    g.setColour (juce::Colour (0xff000000));
    auto caption = [&g] (const char* key, int x, int y, int w) {
        g.drawText (KSTranslations::translate (key), x, y, w, 14, juce::Justification::centredLeft, true);
    };
    caption ("Path", 42, 78, 32);
    // The 6 centres a 14 pixel caption beside a 26 pixel field: (26 - 14) / 2.
    caption ("Name", 41, nameLabel->getY() + 6, 54);
    caption ("Author", 41, authorLabel->getY() + 6, 44);
    caption ("Cat", 41, categoryBox->getY() + 6, 54);
}

//==============================================================================
FXPresetSaveDialog::FXPresetSaveDialog (juce::ChangeListener* listener, KFGParameterList* list, int k)
    : PresetSaveDialog (listener, list, k)
{
    icon = std::make_unique<FXImageButton> (nullptr, KSKitPictures::fx_dialog_icon_png,
                                            KSKitPictures::fx_dialog_icon_pngSize);
    addAndMakeVisible (*icon);
    setLookAndFeel (&KSLookAndFeelWhite::getInstance());
    // Comes last because setSize calls resized, and layoutCommon uses the icon without a null
    // check.
    setSize (520, 316);
}

FXPresetSaveDialog::~FXPresetSaveDialog() { setLookAndFeel (nullptr); }

void FXPresetSaveDialog::paint (juce::Graphics& g) { paintCommon (g); }

void FXPresetSaveDialog::resized() { layoutCommon(); }

bool FXPresetSaveDialog::savePreset (const juce::String& path)
{
    if (manager == nullptr || path.isEmpty())
        return false;
    // Turns the item id back into the table index: id 3 gives 2. With nothing selected the id is
    // 0, and the preset is filed under index 0.
    const auto selected = categoryBox->getSelectedId();
    const auto categoryIndex = selected >= 1 ? selected - 1 : 0;
    const auto author = authorLabel->getText();
    // The manager writes through the parameter list, takes the file into its
    // list and makes it current.
    return kind == 10 ? manager->saveAmpPreset (path, author, categoryIndex)
                      : manager->saveFxPreset (path, author, categoryIndex);
}

//==============================================================================
GlobalPresetSaveDialog::GlobalPresetSaveDialog (juce::ChangeListener* listener, KFGParameterList* list,
                                                const KSSharedText* name)
    : PresetSaveDialog (listener, list, 0), instrumentName (name)
{
    icon = std::make_unique<FXImageButton> (nullptr);
    // Cuts out the 54 by 54 square that begins 54 pixels down the picture.
    icon->setImage (
        KSImageCache::getFromMemory (KSKitPictures::global_dialog_icon_png, KSKitPictures::global_dialog_icon_pngSize)
            .getClippedImage ({ 0, 54, 54, 54 }));
    addAndMakeVisible (*icon);

    const auto current = manager != nullptr ? manager->getCurrentPreset() : KSPresetInfo();
    distBox = makeBox ("PSDistBox");
    fillBox (*distBox, GlobalPresetRules::DistortionTypeNames, current.dist);
    addAndMakeVisible (*distBox);
    typeBox = makeBox ("PSTypeBox");
    fillBox (*typeBox, GlobalPresetRules::PresetTypeNames, current.type);
    addAndMakeVisible (*typeBox);

    setLookAndFeel (&KSLookAndFeelWhite::getInstance());
    // The icon and both extra boxes have to exist by now, since this triggers resized. The height
    // leaves room for the extra row, which starts at 218 + 36 = 254, above the save button at 342
    // - 48 = 294.
    setSize (520, 342);
}

GlobalPresetSaveDialog::~GlobalPresetSaveDialog()
{
    // Only the boxes made by this class are detached here; the base destructor does the same for
    // the category box.
    for (auto* box : { distBox.get(), typeBox.get() })
        box->setLookAndFeel (nullptr);
    distBox.reset();
    typeBox.reset();
    setLookAndFeel (nullptr);
}

void GlobalPresetSaveDialog::paint (juce::Graphics& g)
{
    paintCommon (g);
    g.drawText (KSTranslations::translate ("Dist"), 41, distBox->getY() + 6, 54, 14, juce::Justification::centredLeft, true);
    // Placed from the distortion box: 122 + 176 = 298, and 54 wide it ends at 352, before the type
    // box at 382.
    g.drawText (KSTranslations::translate ("Type"), distBox->getX() + 176, typeBox->getY() + 6, 54, 14, juce::Justification::centredLeft,
                true);
}

void GlobalPresetSaveDialog::resized()
{
    layoutCommon();
    distBox->setBounds (122, categoryBox->getY() + 36, 100, 26);
    typeBox->setBounds (382, categoryBox->getY() + 36, 100, 26);
}

juce::String GlobalPresetSaveDialog::libraryNameFor (const KSSharedText* instrumentName)
{
    // A null name gives an empty library name instead of failing.
    return instrumentName != nullptr ? GlobalPresetRules::getLibraryDisplayName (instrumentName->get().toStdString())
                                 : juce::String();
}

bool GlobalPresetSaveDialog::savePreset (const juce::String& path)
{
    if (manager == nullptr || path.isEmpty())
        return false;
    // This kind stores texts, not indexes, so a box without a selection is saved as empty and not
    // as the first entry.
    const auto textOf = [] (const KSSimpleComboBox& box) {
        return box.getSelectedId() != 0 ? box.getText() : juce::String();
    };
    // A failed write returns before the marks are cleared, so the parameters still count as
    // modified.
    if (! manager->saveGlobalPreset (path, authorLabel->getText(), libraryNameFor (instrumentName), textOf (*distBox),
                                     textOf (*typeBox), textOf (*categoryBox)))
        return false;

    if (parameterList != nullptr)
    {
        // The file now holds the current values, so nothing differs from the saved preset any
        // more.
        parameterList->markAllUnmodified();
        // The host may have closed the editor meanwhile; then there is no riff page to tell.
        if (auto* processor = parameterList->processor)
            if (auto* editor = dynamic_cast<KSRiffNameRefresher*> (processor->getActiveEditor()))
                editor->refreshRiffName();
    }
    // Also reached without a parameter list or an editor: the file is written, and the updates
    // above are extras.
    return true;
}
