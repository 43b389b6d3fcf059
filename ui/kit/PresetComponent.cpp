/*
 * Runs the preset bars: their buttons step through presets or open the save dialog and the
 * browser, and the name button repeats what the preset manager calls current. A click arrives in
 * buttonClicked, which hands previous and next to stepPreset, save to showSaveDialog and the name
 * to showBrowser. The browser window is made on first use and kept, while the save dialog is built
 * anew for each opening. Change messages from those windows, and from the parameter list for
 * global presets, come back through changeListenerCallback, which writes the name again.
 */
#include "ui/kit/PresetComponent.h"
#include "ui/kit/KSCursors.h"

#include "KSKitPictures.h"
#include "base/KSAtomicFile.h"
#include "base/KSPluginExtAPI.h"
#include "base/KSTranslations.h"
#include "params/KFGParameterList.h"
#include "presets/KSPresetManager.h"
#include "presets/PresetMenuButton.h"
#include "riffer/KEGRiffer.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSPresetKinds.h"
#include "ui/kit/KSPresetLaunchers.h"
#include "ui/kit/KSStateButton.h"
#include "ui/kit/PresetContent.h"

namespace
{
    struct Picture
    {
        const void* data;
        int size;
    };
    struct BarPictures
    {
        Picture prev, next, save;
    };

    // Read when a bar is built, never during static initialisation.
    BarPictures barPictures (bool white)
    {
        if (white)
            return { { KSKitPictures::bar_prev_white_png, KSKitPictures::bar_prev_white_pngSize },
                     { KSKitPictures::bar_next_white_png, KSKitPictures::bar_next_white_pngSize },
                     { KSKitPictures::bar_save_white_png, KSKitPictures::bar_save_white_pngSize } };
        return { { KSKitPictures::bar_prev_dark_png, KSKitPictures::bar_prev_dark_pngSize },
                 { KSKitPictures::bar_next_dark_png, KSKitPictures::bar_next_dark_pngSize },
                 { KSKitPictures::bar_save_dark_png, KSKitPictures::bar_save_dark_pngSize } };
    }

    // The name shown while a bar has no manager for its kind.
    constexpr const char* noManagerName = "Default";

    std::unique_ptr<FXClickButton> makeImageButton (juce::Button::Listener* listener, const Picture& picture,
                                                    bool darkHover)
    {
        auto button = std::make_unique<FXClickButton> (listener, picture.data, picture.size);
        button->setUseHoverOverlay (darkHover);
        if (darkHover)
            button->drawOverlayOverImage();
        return button;
    }

    // The riffer is looked up once, here, so a bar built without one reports 0 for its whole life.
    // The fallback also spares the menu button a test for an empty function.
    std::function<float()> progressOf (KFGParameterList* list)
    {
        if (list != nullptr && list->riffer != nullptr)
            return PresetMenuButton::riffProgress (*list->riffer);
        return [] { return 0.0f; };
    }

    bool dialogsOnTop (const KFGParameterList* list) { return list == nullptr || list->dialogsAlwaysOnTop; }

    // Centres in the area left free by task bars and docks. An area at y 25 and 1055 high gives a
    // centre of 25 + 527 = 552. Without a primary display the window keeps its position.
    void centreOnMainDisplay (juce::Component& c)
    {
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        {
            const auto area = display->userArea;
            c.setCentrePosition (area.getX() + area.getWidth() / 2, area.getY() + area.getHeight() / 2);
        }
    }
}

void KSPresetWindows::showDialog (juce::Component& dialog, juce::Component& bar, bool alwaysOnTop)
{
    // A child first, so the window starts near its bar; the desktop then
    // takes it out of the bar as a window of its own.
    bar.addAndMakeVisible (dialog);
    // Set while the dialog has no native window yet, so the one made by the next call starts with
    // this state.
    dialog.setAlwaysOnTop (alwaysOnTop);
    dialog.addToDesktop (juce::ComponentPeer::windowHasCloseButton);
    dialog.setOpaque (false);
    // Only now are the dialog's coordinates those of the screen, as the display's area is; before,
    // they counted from the bar.
    centreOnMainDisplay (dialog);
    dialog.toFront (true);
    dialog.setVisible (true);
}

// The window is reused between openings, so the library is scanned again each time to pick up
// files added or removed meanwhile. The false argument rebuilds the folder tree without keeping
// its selection.
void KSPresetWindows::showBrowser (KSPresetLoadingWindow& window, bool alwaysOnTop)
{
    if (auto* content = window.getContent())
        content->refreshPresetList (false);
    window.setAlwaysOnTop (alwaysOnTop);
    centreOnMainDisplay (window);
    window.addToDesktop();
    window.toFront (true);
    window.setVisible (true);
}

//==============================================================================
PresetComponentBase::PresetComponentBase (KFGParameterList* list, int k, const KSSharedText* name, bool white)
    : whiteStyle (white), kind (k), parameterList (list), manager (presetManagerForKind (list, k, name)),
      instrumentName (name)
{
    const auto pictures = barPictures (whiteStyle);
    prevButton = makeImageButton (this, pictures.prev, ! whiteStyle);
    nextButton = makeImageButton (this, pictures.next, ! whiteStyle);
    saveButton = makeImageButton (this, pictures.save, ! whiteStyle);

    if (whiteStyle)
    {
        // Both styles end in the same loadButton pointer, so the layout and the click handling
        // need no second button member.
        auto button = std::make_unique<FXClickTextButton> (this, nullptr, 0);
        button->useFlatStyle();
        button->setTextColour (juce::Colour (0xff000000));
        button->setKeepTrailingStar();
        button->setLookAndFeel (&KSLookAndFeelWhite::getInstance());
        loadButton = std::move (button);
    }
    else
    {
        auto button = std::make_unique<PresetLoadButton>();
        button->addListener (this);
        setKitCursor (*button, juce::MouseCursor::PointingHandCursor);
        button->setLookAndFeel (&KSLookAndFeelV1::getInstance());
        loadButton = std::move (button);
    }

    addAndMakeVisible (*prevButton);
    addAndMakeVisible (*nextButton);
    addAndMakeVisible (*saveButton);
    addAndMakeVisible (*loadButton);

    prevButton->setTooltip (KSTranslations::translate ("PresetPrev"));
    nextButton->setTooltip (KSTranslations::translate ("PresetNext"));
    saveButton->setTooltip (KSTranslations::translate ("PresetSave"));
    loadButton->setTooltip (KSTranslations::translate ("PresetLoad"));
}

PresetComponentBase::~PresetComponentBase()
{
    // The look and feel is a shared instance the button merely borrows, so it is detached while
    // the button still exists.
    loadButton->setLookAndFeel (nullptr);
    loadButton.reset();
    saveButton.reset();
    nextButton.reset();
    prevButton.reset();
}

void PresetComponentBase::setLoadButtonTooltip (const juce::String& key) { loadButton->setTooltip (KSTranslations::translate (key)); }

juce::String PresetComponentBase::currentName() const
{
    return manager != nullptr ? manager->getCurrentName() : juce::String (noManagerName);
}

void PresetComponentBase::paint (juce::Graphics& g)
{
    // Only kind 10 has a backing behind the name: black at 0x40 of 0xff, about a quarter opaque.
    // The radius of 13 is half the button's height of 26, which makes both ends semicircles.
    if (kind != 10)
        return;
    g.setColour (juce::Colour (0x40000000));
    g.fillRoundedRectangle (loadButton->getBounds().toFloat(), 13.0f);
}

void PresetComponentBase::resized()
{
    // White bars leave 3 px around the name and 6 before save, ending at 264 + 26 = 290. Dark bars
    // leave 2 px between neighbours and end at 284, so a parent must give each style its own
    // width.
    if (whiteStyle)
    {
        prevButton->setBounds (0, 0, 26, 26);
        loadButton->setBounds (29, 0, 200, 26);
        nextButton->setBounds (232, 0, 26, 26);
        saveButton->setBounds (264, 0, 26, 26);
    }
    else
    {
        prevButton->setBounds (0, 0, 26, 26);
        loadButton->setBounds (28, 0, 200, 26);
        nextButton->setBounds (230, 0, 26, 26);
        saveButton->setBounds (258, 0, 26, 26);
    }
}

//==============================================================================
PresetComponent::PresetComponent (KFGParameterList* list, int k, const KSSharedText* name, bool white)
    : PresetComponentBase (list, k, name, white)
{
    loadButton->setButtonText (currentName());
    // Only global presets follow the parameter list: its messages are what puts the star behind
    // the name. The destructor tests the same condition, so the two must change together.
    if (kind == 0 && parameterList != nullptr)
        parameterList->addChangeListener (this);
}

PresetComponent::~PresetComponent()
{
    if (kind == 0 && parameterList != nullptr)
        parameterList->removeChangeListener (this);
    // Both windows were given a pointer to this bar, so they go before the base class takes the
    // buttons down.
    loadingWindow.reset();
    saveDialog.reset();
}

namespace
{
    // Previous or next through the manager, then the name button shows the
    // current name; with `ask`, only after OK in the unsaved-changes box.
    void stepPreset (juce::Component& owner, KSPresetManager* manager, juce::Button& name, bool next, bool ask)
    {
        if (manager == nullptr)
            return;
        // The answer can come after the bar was closed, so the name button is held weakly and
        // tested before the manager is touched. The name changes only if the manager did step.
        const auto go = [manager, next, button = juce::Component::SafePointer<juce::Button> (&name)] {
            if (button != nullptr && (next ? manager->loadNextPreset() : manager->loadPreviousPreset()))
                button->setButtonText (manager->getCurrentName());
        };
        if (! ask)
            go();
        else
            KSPresetLaunchers::showBox (makePresetUnsavedWarning (&owner), [go] (int answer) {
                // 1 is the box's OK; any other answer leaves the preset and its unsaved changes as
                // they are.
                if (answer == 1)
                    go();
            });
    }
}

void PresetComponent::buttonClicked (juce::Button* button)
{
    if (button == prevButton.get() || button == nextButton.get())
    {
        // Only kind 0 asks about unsaved changes; the other kinds step at once, even with edited
        // parameters.
        stepPreset (*this, manager, *loadButton, button == nextButton.get(),
                    kind == 0 && parameterList != nullptr && parameterList->isModified());
    }
    else if (button == saveButton.get())
    {
        showSaveDialog();
    }
    else if (button == loadButton.get())
    {
        showBrowser();
    }
}

void PresetComponent::showSaveDialog()
{
    if (manager == nullptr)
        return;
    // The old dialog goes before its successor is built, so two never exist side by side and the
    // new one starts from the present state.
    saveDialog.reset();
    if (kind == 0)
        saveDialog = std::make_unique<GlobalPresetSaveDialog> (this, parameterList, instrumentName);
    else
        saveDialog = std::make_unique<FXPresetSaveDialog> (this, parameterList, kind);
    KSPresetWindows::showDialog (*saveDialog, *this, dialogsOnTop (parameterList));
}

void PresetComponent::showBrowser()
{
    if (manager == nullptr)
        return;
    if (loadingWindow == nullptr)
        loadingWindow = std::make_unique<KSPresetLoadingWindow> (this, parameterList, kind);
    KSPresetWindows::showBrowser (*loadingWindow, dialogsOnTop (parameterList));
    saveDialog.reset();
}

void PresetComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Messages from the windows show the plain name; those from the list, kind 0 only, decide
    // about the star. A window that does not exist compares as null and matches no sender.
    if (source == loadingWindow.get() || source == saveDialog.get())
        loadButton->setButtonText (currentName());
    else if (kind == 0 && parameterList != nullptr && source == parameterList)
        updatePresetName (parameterList->isModified());
}

void PresetComponent::updatePresetName (bool modified)
{
    loadButton->setButtonText (currentName() + (modified ? "*" : ""));
}

//==============================================================================
GlobalPresetComponent::GlobalPresetComponent (KFGParameterList* list, const KSSharedText* name, KSPluginExtAPI* proc)
    : parameterList (list), manager (presetManagerForKind (list, 0, nullptr)), instrumentName (name), processor (proc)
{
    const auto pictures = barPictures (false);
    prevButton = makeImageButton (this, pictures.prev, true);
    nextButton = makeImageButton (this, pictures.next, true);
    saveButton = makeImageButton (this, pictures.save, true);
    riffPlayButton = std::make_unique<FXStateButton> (this, KSKitPictures::riff_play_toggle_png,
                                                      KSKitPictures::riff_play_toggle_pngSize, parameterList,
                                                      KFGParameterList::rifferPlayToggle);

    presetMenuButton = std::make_unique<PresetMenuButton> (this, progressOf (parameterList));
    presetMenuButton->setLookAndFeel (&KSLookAndFeelV1::getInstance());

    addAndMakeVisible (*prevButton);
    addAndMakeVisible (*nextButton);
    addAndMakeVisible (*saveButton);
    addAndMakeVisible (*presetMenuButton);
    addAndMakeVisible (*riffPlayButton);

    prevButton->setTooltip (KSTranslations::translate ("PresetPrev"));
    nextButton->setTooltip (KSTranslations::translate ("PresetNext"));
    saveButton->setTooltip (KSTranslations::translate ("PresetSave"));
    presetMenuButton->setTooltip (KSTranslations::translate ("PresetLoad"));
    riffPlayButton->setTooltip (KSTranslations::translate ("RiffPlay"));

    // The parameters may already differ from the preset when the bar is built, so the star is
    // settled here, without waiting for a first message.
    updatePresetName (parameterList != nullptr && parameterList->isModified());
    if (parameterList != nullptr)
        parameterList->addChangeListener (this);
}

GlobalPresetComponent::~GlobalPresetComponent()
{
    if (parameterList != nullptr)
        parameterList->removeChangeListener (this);
    presetMenuButton->setLookAndFeel (nullptr);
    presetMenuButton.reset();
    riffPlayButton.reset();
    saveButton.reset();
    nextButton.reset();
    prevButton.reset();
    loadingWindow.reset();
    saveDialog.reset();
}

void GlobalPresetComponent::resized()
{
    prevButton->setBounds (0, 0, 26, 26);
    riffPlayButton->setBounds (28, 0, 26, 26);
    // Only the position is set, the button keeps its own size. From 56 to next at 258 there is
    // room for 200 px and the usual gap of 2.
    presetMenuButton->setTopLeftPosition (56, 0);
    nextButton->setBounds (258, 0, 26, 26);
    saveButton->setBounds (286, 0, 26, 26);
}

void GlobalPresetComponent::buttonClicked (juce::Button* button)
{
    if (button == prevButton.get() || button == nextButton.get())
    {
        stepPreset (*this, manager, *presetMenuButton, button == nextButton.get(),
                    parameterList != nullptr && parameterList->isModified());
    }
    else if (button == saveButton.get())
    {
        showSaveDialog();
    }
    else if (button == presetMenuButton.get())
    {
        showBrowser();
    }
    else if (button == riffPlayButton.get())
    {
        if (parameterList == nullptr || processor == nullptr)
            return;
        // The toggle's off value is -1, as the parameter keeps it elsewhere.
        const auto value = parameterList->getParameterValue (KFGParameterList::rifferPlayToggle) < 0.5f ? 1.0f : -1.0f;
        // Goes through the processor rather than into the list directly. A stored -1 or 0 counts
        // as off and becomes 1, a stored 1 becomes -1.
        processor->setParameterFromControl (KFGParameterList::rifferPlayToggle, value, nullptr);
    }
}

void GlobalPresetComponent::saveCurrentPreset()
{
    if (manager == nullptr)
        return;
    // The file of the preset the bar shows, found by the file itself: a
    // list rebuilt by a move, a drop or another folder never turns Ctrl+S
    // on another preset. One that left the library is saved as a new one.
    const auto path = manager->getCurrentFile();
    // The path is tested for being absolute before a juce::File is made from it, since that class
    // asserts on relative paths. Any failed test ends in the dialog instead of a write.
    if (! manager->hasListedCurrentFile() || ! juce::File::isAbsolutePath (path)
        || ! KSAtomicFile::isRegularFile (juce::File (path)))
    {
        showSaveDialog();
        return;
    }
    // The author and the other labels are carried over from the current record, so a quick save
    // does not ask for them again. Only the library name is worked out anew, from the instrument.
    const auto current = manager->getCurrentPreset();
    // A failed write skips markAllUnmodified, so the parameters still count as changed and the
    // user can try again.
    if (manager->saveGlobalPreset (path, current.author, GlobalPresetSaveDialog::libraryNameFor (instrumentName),
                                   current.dist, current.type, current.category)
        && parameterList != nullptr)
        parameterList->markAllUnmodified();
}

void GlobalPresetComponent::showSaveDialog()
{
    if (manager == nullptr)
        return;
    saveDialog.reset();
    saveDialog = std::make_unique<GlobalPresetSaveDialog> (this, parameterList, instrumentName);
    KSPresetWindows::showDialog (*saveDialog, *this, dialogsOnTop (parameterList));
}

void GlobalPresetComponent::showBrowser()
{
    if (manager == nullptr)
        return;
    if (loadingWindow == nullptr)
        loadingWindow = std::make_unique<KSPresetLoadingWindow> (this, parameterList, 0);
    KSPresetWindows::showBrowser (*loadingWindow, dialogsOnTop (parameterList));
    saveDialog.reset();
}

void GlobalPresetComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // All three senders lead to the same update, because the star is read anew from the list each
    // time rather than taken from the message.
    if (source == loadingWindow.get() || source == saveDialog.get()
        || (parameterList != nullptr && source == parameterList))
        updatePresetName (parameterList != nullptr && parameterList->isModified());
}

void GlobalPresetComponent::updatePresetName (bool modified)
{
    const auto name = manager != nullptr ? manager->getCurrentName() : juce::String (noManagerName);
    presetMenuButton->setButtonText (name + (modified ? "*" : ""));
}
