/*
 * Builds the page around the tab viewer: a row of controls along the bottom edge, joined to the
 * tab player, the parameter list and the other editor pages. Transport clicks leave as commands
 * through the controller, while switches, sliders and the track choice are written as parameters
 * through the processor. Loading a file goes from the chooser to the player, then refreshes the
 * viewer and the track box. Change messages come back from the controls and the viewer, and the
 * update methods then work out afresh from the song and the parameters what may be clicked. The
 * collaborators may be null, so handlers test them before use.
 */
#include "ui/pages/KSTabPanelV1.h"

#include "base/KSConfigStore.h"
#include "base/KSPluginControllerAPI.h"
#include "base/KSPluginExtAPI.h"
#include "base/KSTranslations.h"
#include "base/KSVoiceCommand.h"
#include "base/LocalAppInfo.h"
#include "params/KFGParameterList.h"
#include "params/KSParam.h"
#include "core/KSEditorServices.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/kit/KSPresetLaunchers.h"
#include "ui/pages/KSEditorPages.h"

#include <KSKitPictures.h>

namespace KSTabPanelParts
{
    // Parameter indexes as the parameter list and the processor know them. They must match that
    // numbering, since nothing here checks that an index belongs to the control it is given to.
    enum
    {
        syncParam = 40,
        loopParam = 41,
        velocityProportionParam = 42,
        velocityHumaniseParam = 43,
        swingParam = 44,
        strumTimeProportionParam = 45,
        strumFixedParam = 46,
        strumSlotParam = 411,
        playParam = 416,
        followHostParam = 417,
        trackParam = 418,
    };

    juce::Image tabPicture (const char* data, int size)
    {
        return KSImageCache::getFromMemory (data, size);
    }

    // The page's tab folder when the stored one is missing or gone.
    juce::File startFolder()
    {
        // The stored path counts only if it was found, is absolute and still names a directory.
        // The absolute test comes before a juce::File is built from the text, because JUCE asserts
        // when a File is constructed from a relative path.
        const auto stored = KSConfigStore::readConfigValue ("info", "TabPath");
        if (! KSConfigStore::isMiss (stored) && juce::File::isAbsolutePath (stored) && juce::File (stored).isDirectory())
            return juce::File (stored);
        return LocalAppInfo::getInstance().getTabFolder();
    }
}

// Tells which entries of the track box may be chosen. Entry i stands for track i, counted from 0.
// Entries past the song's last track stay false: with 3 tracks and 16 items, only entries 0 to 2
// can become true. A null song gives all false, and a negative count gives an empty vector.
std::vector<bool> KSTabPanelV1::supportedTrackItems (const KSTabSong* song, int itemCount)
{
    std::vector<bool> enabled ((size_t) juce::jmax (0, itemCount), false);
    if (song == nullptr)
        return enabled;
    for (size_t i = 0; i < enabled.size() && i < song->tracks.size(); ++i)
        enabled[i] = KSTabPlayer::isTrackSupported (song->tracks[i]);
    return enabled;
}

KSTabPanelV1::KSTabPanelV1 (const juce::Image& art, KSTabSongView* tabSong, KSPluginExtAPI* p, KFGParameterList* list,
                            KSPluginControllerAPI* c, KSEditorPages* e)
    : player (tabSong), processor (p), parameterList (list), controller (c), editor (e), background (art)
{
    using namespace KSTabPanelParts;
    using namespace KSKitPictures;
    setComponentID ("panel.tab");
    // Art handed in by the caller wins. The built-in picture is decoded at once otherwise, because
    // the panel takes its size from the picture's width and height further down.
    if (! background.isValid())
        background = KSLazyImage::decodedNow (tab_background_png, tab_background_pngSize);
    icons = { tabPicture (tab_icon_swing_png, tab_icon_swing_pngSize),
              tabPicture (tab_icon_humanise_png, tab_icon_humanise_pngSize),
              tabPicture (tab_icon_velocity_png, tab_icon_velocity_pngSize),
              tabPicture (tab_icon_strum_time_png, tab_icon_strum_time_pngSize) };

    auto* view = viewer.emplace (this, player, controller);
    view->setComponentID ("tab.viewer");
    // When the viewer reports a new path, it is kept in the parameter list, which is where
    // reloadTab looks for the file to read again.
    view->onTabPathChanged = [this] (const juce::String& path) {
        if (parameterList != nullptr)
            parameterList->tabFilePath = path;
    };
    addAndMakeVisible (*view);

    // Makes a slider bound to one parameter index. The slider handlers below ask the control for
    // its index, so they need no branch for each slider.
    const auto slider = [this] (InplaceMember<KSTextSlider>& holder, int parameter, const char* name) {
        return holder.emplace (this, 1.0, nullptr, 0, parameterList, parameter, name, false, false);
    };
    place (slider (swing, swingParam, "Tab Swing"), "TabSwing", "tab.swing")->setTextValueSuffix (KSTranslations::translate ("ticks"));
    place (slider (velocityHumanise, velocityHumaniseParam, "Tab Vel Hum"), "TabVelHum", "tab.velHum");
    auto* box = place (trackBox.emplace (this, combo_panel_png, combo_panel_pngSize, parameterList, (int) trackParam),
                       "TabSelectTrack", "tab.track");
    box->setJustificationType (juce::Justification::centredLeft);
    // The export button talks to the player's exporter directly and has no branch in
    // buttonClicked. Without a player it is given a null exporter.
    place (exportButton.emplace (player != nullptr ? &player->exporter() : nullptr, tab_export_png, tab_export_pngSize, juce::String()), "TabExport", "tab.export");
    place (loadButton.emplace (this, tab_load_png, tab_load_pngSize), "TabLoad", "tab.load");
    place (reloadButton.emplace (this, tab_reload_png, tab_reload_pngSize), "TabReload", "tab.reload");
    place (firstBarButton.emplace (this, tab_first_bar_png, tab_first_bar_pngSize), "Tab1stBar", "tab.firstBar");
    place (previousMarkerButton.emplace (this, tab_prev_marker_png, tab_prev_marker_pngSize), "TabPrevMarker", "tab.prevMarker");
    place (playButton.emplace (this, tab_play_png, tab_play_pngSize, parameterList, (int) playParam), "TabPlayToggle", "tab.play");
    place (nextMarkerButton.emplace (this, tab_next_marker_png, tab_next_marker_pngSize), "TabNextMarker", "tab.nextMarker");
    place (lastBarButton.emplace (this, tab_last_bar_png, tab_last_bar_pngSize), "TabLastBar", "tab.lastBar");
    place (loopButton.emplace (this, tab_loop_png, tab_loop_pngSize, parameterList, (int) loopParam), "TabLoop", "tab.loop");
    place (followHostButton.emplace (this, tab_follow_host_png, tab_follow_host_pngSize, parameterList, (int) followHostParam),
           "TabSyncHostPlayback", "tab.followHost");
    place (syncButton.emplace (this, tab_sync_png, tab_sync_pngSize, parameterList, (int) syncParam), "TabSync", "tab.sync");
    place (toRiffButton.emplace (this, tab_to_riff_png, tab_to_riff_pngSize), "TabConvert2Riff", "tab.toRiff");
    place (slider (velocityProportion, velocityProportionParam, "Tab Vel Proportion"), "TabVelProp", "tab.velProp")
        ->setTextValueSuffix ("%");
    auto* strum = place (toStrumButton.emplace (this, tab_to_strum_png, tab_to_strum_pngSize, nullptr, 8),
                         "TabConvert2Strum", "tab.toStrum");
    // The menu may answer after the panel has been deleted, so the callback holds a SafePointer,
    // which turns null in that case, instead of a bare this.
    strum->setMenuCallback ([safe = juce::Component::SafePointer<KSTabPanelV1> (this)] (int item) {
        if (safe != nullptr)
            safe->convertMeasureToStrumSlot (item);
    });
    place (slider (strumTimeProportion, strumTimeProportionParam, "Tab Strum Time Proportion"), "TabStrumTimeProp",
           "tab.strumTimeProp")
        ->setTextValueSuffix ("%");
    place (strumFixedButton.emplace (this, tab_strum_fixed_png, tab_strum_fixed_pngSize, parameterList, (int) strumFixedParam),
           "TabStrumTimeFixed", "tab.strumFixed");

    setLookAndFeel (&KSLookAndFeelV1::getInstance());
    // The art is drawn at half size, so a picture of 2400 by 1400 pixels gives a panel of 1200 by
    // 700. Setting the size calls resized, which is why this comes after the controls have been
    // made.
    setSize (background.getWidth() / 2, background.getHeight() / 2);

    if (hasSong())
    {
        loadButton->setEnabled (! isPlaying());
        reloadButton->setEnabled (! isPlaying());
        toStrumButton->setEnabled (! isPlaying());
    }
    else
    {
        // Load and reload are left enabled here, since opening a file is the way out of this
        // state. onTabLoaded, or a change message from the viewer, enables these three again.
        playButton->setEnabled (false);
        toRiffButton->setEnabled (false);
        toStrumButton->setEnabled (false);
    }
    refreshTrackList();
    updateSyncEnablement();
    updateStrumTimeEnablement();
}

KSTabPanelV1::~KSTabPanelV1()
{
    // The chooser goes first, while the panel is still whole. The look-and-feel is a shared
    // instance that the panel does not own, so it is only detached.
    chooser.reset();
    setLookAndFeel (nullptr);
}

template <typename Control>
Control* KSTabPanelV1::place (Control* c, const char* tooltip, const juce::String& id)
{
    // The tooltip argument is a translation key, not the text shown. The control is returned so
    // that callers can chain a setting, such as a suffix, onto the call.
    c->setTooltip (KSTranslations::translate (tooltip));
    c->setComponentID (id);
    addAndMakeVisible (*c);
    return c;
}

//==============================================================================
void KSTabPanelV1::paint (juce::Graphics& g)
{
    drawImageHalfSize (g, 0, 0, background);
    // Each icon sits 27 pixels left of the slider it labels: 168 goes with swing at 195, 265 with
    // velocityHumanise at 292, 964 with velocityProportion at 991 and 1061 with
    // strumTimeProportion at 1088. Moving a slider in resized means moving its icon here, and the
    // order must match the icons array.
    const int iconX[4] { 168, 265, 964, 1061 };
    for (int i = 0; i < 4; ++i)
        drawImageHalfSize (g, iconX[i], controlsY, icons[(size_t) i]);
}

void KSTabPanelV1::resized()
{
    // The controls are 26 pixels high and start 36 above the bottom edge, which leaves a margin of
    // 10. At a height of 700 they cover 664 to 690.
    const int y = getHeight() - 36;
    if (auto* v = viewer.get())
        v->setTopLeftPosition (42, 40);
    const auto put = [y] (juce::Component* c, int x, int w) {
        if (c != nullptr)
            c->setBounds (x, y, w, 26);
    };
    put (swing.get(), 195, 60);
    put (velocityHumanise.get(), 292, 60);
    put (trackBox.get(), 362, 120);
    put (exportButton.get(), 20, 26);
    // From here to the strum button at 908 the buttons stand 36 pixels apart, 26 of width and 10
    // of gap. A new button in this run shifts those to its right.
    put (loadButton.get(), 512, 26);
    put (reloadButton.get(), 548, 26);
    put (firstBarButton.get(), 584, 26);
    put (previousMarkerButton.get(), 620, 26);
    put (playButton.get(), 656, 26);
    put (nextMarkerButton.get(), 692, 26);
    put (lastBarButton.get(), 728, 26);
    put (loopButton.get(), 764, 26);
    put (followHostButton.get(), 800, 26);
    put (syncButton.get(), 836, 26);
    put (toRiffButton.get(), 872, 26);
    put (velocityProportion.get(), 991, 60);
    put (toStrumButton.get(), 908, 26);
    put (strumTimeProportion.get(), 1088, 60);
    put (strumFixedButton.get(), 1158, 26);
}

//==============================================================================
bool KSTabPanelV1::hasSong() const
{
    return player != nullptr && player->hasSong();
}

bool KSTabPanelV1::isPlaying() const
{
    // Reads the play parameter, not the player, so the answer follows the parameter even when it
    // was not changed by this page's button. Without a parameter list it is false.
    return parameterList != nullptr && parameterList->isOn (KSTabPanelParts::playParam);
}

void KSTabPanelV1::postCommand (int type)
{
    // Without a controller the command is dropped silently. Only the type is filled in; the other
    // fields keep their defaults.
    if (controller == nullptr)
        return;
    KSVoiceCommand command;
    command.type = type;
    controller->postVoiceCommand (command);
}

void KSTabPanelV1::writeSwitch (juce::Button& button, int parameter)
{
    // Writes the toggle state as 1 or 0. The button goes along as the originating control, or as
    // null if it is not a KSAutomationControl.
    if (processor != nullptr)
        processor->setParameterFromControl (parameter, button.getToggleState() ? 1.0f : 0.0f,
                                            dynamic_cast<KSAutomationControl*> (&button));
}

void KSTabPanelV1::buttonClicked (juce::Button* b)
{
    using namespace KSTabPanelParts;
    // The four jump buttons stay enabled without a song, so their branches test for one and the
    // click does nothing otherwise. The play button is disabled in that state instead. Its toggle
    // state is read as the wanted new state: on posts the play command, off the stop command.
    if (b == loadButton.get())
        openTabFile();
    else if (b == reloadButton.get())
        reloadTab();
    else if (b == firstBarButton.get() && hasSong())
        postCommand (firstBarCommand);
    else if (b == previousMarkerButton.get() && hasSong())
        postCommand (previousMarkerCommand);
    else if (b == nextMarkerButton.get() && hasSong())
        postCommand (nextMarkerCommand);
    else if (b == lastBarButton.get() && hasSong())
        postCommand (lastBarCommand);
    else if (b == playButton.get())
        postCommand (b->getToggleState() ? playCommand : stopCommand);
    else if (b == loopButton.get() || b == followHostButton.get() || b == syncButton.get())
    {
        // Three switches share this branch, so the parameter is picked by comparing the button
        // again; the last choice is the sync button.
        writeSwitch (*b, b == loopButton.get() ? loopParam : (b == followHostButton.get() ? followHostParam : syncParam));
        updateSyncEnablement();
    }
    else if (b == strumFixedButton.get())
    {
        writeSwitch (*b, strumFixedParam);
        updateStrumTimeEnablement();
    }
    else if (b == toRiffButton.get())
        convertToRiff();
}

void KSTabPanelV1::openTabFile()
{
    KSPresetLaunchers::ChooserRequest request;
    request.title = KSTranslations::translate ("Load Tab");
    request.start = KSTabPanelParts::startFolder();
    request.pattern = "*.gp3;*.gp4;*.gp5;*.gpx;*.gp";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                    | juce::FileBrowserComponent::filenameBoxIsReadOnly;
    // The result arrives later through the callback. JUCE hands over an empty array when the
    // dialog is cancelled, so an empty list leaves the current song alone. The chooser is kept in
    // a member because the dialog must outlive this method.
    chooser = KSPresetLaunchers::launchChooser (
        request, [safe = juce::Component::SafePointer<KSTabPanelV1> (this)] (const juce::Array<juce::File>& files) {
            if (safe != nullptr && ! files.isEmpty())
                safe->onTabFileChosen (files.getFirst());
        });
}

void KSTabPanelV1::onTabFileChosen (const juce::File& file)
{
    if (player == nullptr)
        return;
    // The path and the folder are stored only after a successful load, so a failed one leaves
    // reloadTab pointing at the previous file. The folder written here is the one startFolder
    // offers the next time.
    if (player->loadTab (file.getFullPathName()))
    {
        onTabLoaded();
        if (parameterList != nullptr)
            parameterList->tabFilePath = file.getFullPathName();
        KSConfigStore::writeConfigValue ("info", "TabPath", file.getParentDirectory().getFullPathName());
        return;
    }
    KSPresetLaunchers::showBox (juce::MessageBoxOptions()
                                    .withIconType (juce::MessageBoxIconType::WarningIcon)
                                    .withTitle (KSTranslations::translate ("Warning"))
                                    .withMessage (KSTranslations::translate ("Failed2OpenTab"))
                                    .withButton (KSTranslations::translate ("OK"))
                                    .withAssociatedComponent (this),
                                nullptr);
}

void KSTabPanelV1::reloadTab()
{
    // Reloading needs the path of an earlier load. With none stored the click is ignored and no
    // warning is shown.
    if (player == nullptr || parameterList == nullptr || parameterList->tabFilePath.isEmpty())
        return;
    if (player->reloadTab (parameterList->tabFilePath))
    {
        viewer->updateSongHeader();
        refreshTrackList();
        return;
    }
    KSPresetLaunchers::showBox (juce::MessageBoxOptions()
                                    .withIconType (juce::MessageBoxIconType::WarningIcon)
                                    .withTitle (KSTranslations::translate ("Open Tab Failed"))
                                    .withMessage (KSTranslations::translate ("Please convert tab to an alternative format and try again."))
                                    .withButton (KSTranslations::translate ("OK"))
                                    .withAssociatedComponent (this),
                                nullptr);
}

void KSTabPanelV1::convertToRiff()
{
    if (player == nullptr)
        return;
    // The export is written into a member, which is emptied first so that nothing of an earlier
    // conversion remains, and is then passed to the riff page with the returned name.
    riffFile.clear();
    const auto name = player->exportFile (&riffFile);
    if (editor != nullptr)
        editor->showRiffPageWith (riffFile, name);
}

void KSTabPanelV1::convertMeasureToStrumSlot (int item)
{
    // Menu items count from 1, while patterns and the slot parameter count from 0: item 3 uses
    // strumPatterns[2] and sets the parameter to 2. The range test also drops 0, which JUCE menus
    // return when dismissed without a choice.
    if (item < 1 || item > 8 || player == nullptr || parameterList == nullptr)
        return;
    player->convertMeasureToStrum (parameterList->strumPatterns[(size_t) (item - 1)]);
    if (processor != nullptr)
        processor->setParameterFromControl (KSTabPanelParts::strumSlotParam, (float) (item - 1), nullptr);
    if (editor != nullptr)
        editor->showStrumPage();
}

//==============================================================================
void KSTabPanelV1::refreshTrackList()
{
    using namespace KSTabPanelParts;
    auto* box = trackBox.get();
    if (parameterList != nullptr)
    {
        // Without a song the box still shows its track and its 16 items, all
        // disabled, so the control is there to be found before a file is open.
        const bool song = hasSong();
        const auto* param = parameterList->getParameter (trackParam);
        // The track parameter counts from 0, so its maximum is one less than the number of items:
        // a maximum of 15 gives 16 items.
        const int items = param != nullptr ? (int) param->maxValue + 1 : 16;
        const auto enabled = supportedTrackItems (song ? player->getSong() : nullptr, items);
        // Cleared without a notification, so that rebuilding the list is not taken for a choice
        // made by the user.
        box->clear (juce::dontSendNotification);
        for (int i = 1; i <= items; ++i)
        {
            // Item ids start at 1 because JUCE keeps 0 for "nothing selected". The item with id 3
            // therefore takes its enabled state from entry 2.
            box->addItem (juce::String (i), i);
            box->setItemEnabled (i, enabled[(size_t) (i - 1)]);
        }
        const int id = parameterList->getIntValue (trackParam) + 1;
        box->setSelectedId (id, song ? juce::sendNotificationAsync : juce::dontSendNotification);
        // The items are named by bare numbers, so "Track 3" matches none of them. JUCE then
        // reports a selected id of 0, which comboBoxChanged has to expect.
        box->setText (KSTranslations::translateWith ("Track %1", { juce::String (id) }), juce::dontSendNotification);
    }
    box->setEnabled (hasSong() && ! isPlaying());
}

void KSTabPanelV1::comboBoxChanged (juce::ComboBox* box)
{
    if (box != trackBox.get())
        return;
    const int id = box->getSelectedId();
    // An id of 0 is what the box reports once its text has been replaced by "Track n". Going on
    // would write -1 to the track parameter.
    if (id == 0 || ! hasSong())
        return;
    if (processor != nullptr)
        processor->setParameterFromControl (KSTabPanelParts::trackParam, (float) (id - 1), trackBox.get());
    viewer->updateTrackInfo();
    box->setText (KSTranslations::translateWith ("Track %1", { juce::String (id) }), juce::dontSendNotification);
}

void KSTabPanelV1::updatePlayingEnablement()
{
    // Locks the track choice, loading, reloading and the strum conversion during playback. Load
    // and reload depend on playback alone, while the other two also need a song.
    const bool playing = isPlaying();
    trackBox->setEnabled (hasSong() && ! playing);
    loadButton->setEnabled (! playing);
    reloadButton->setEnabled (! playing);
    toStrumButton->setEnabled (hasSong() && ! playing);
}

void KSTabPanelV1::updateSyncEnablement()
{
    // The sync switch is available only while following the host is off. Without a parameter list
    // it stays enabled.
    syncButton->setEnabled (parameterList == nullptr || ! parameterList->isOn (KSTabPanelParts::followHostParam));
}

void KSTabPanelV1::updateStrumTimeEnablement()
{
    // The proportion slider is disabled while the fixed strum time switch is on.
    strumTimeProportion->setEnabled (parameterList == nullptr || ! parameterList->isOn (KSTabPanelParts::strumFixedParam));
}

void KSTabPanelV1::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Matches the sender by address, so a control is handled here only if it has a branch. The
    // parameters are read again instead of trusting the click, which lets the same path serve
    // changes that did not start with a click on this page.
    if (source == playButton.get())
        updatePlayingEnablement();
    else if (source == followHostButton.get() || source == syncButton.get() || source == loopButton.get())
        updateSyncEnablement();
    else if (source == strumFixedButton.get())
        updateStrumTimeEnablement();
    else if (source == trackBox.get())
    {
        viewer->updateTrackInfo();
        refreshTrackList();
    }
    else if (source == viewer.get())
    {
        // Reached when the viewer itself announces a change. It enables the controls that the
        // constructor turned off for want of a song.
        viewer->updateSongHeader();
        playButton->setEnabled (true);
        toRiffButton->setEnabled (true);
        toStrumButton->setEnabled (true);
        refreshTrackList();
    }
}

void KSTabPanelV1::onTabLoaded()
{
    viewer->updateSongHeader();
    // The strip is laid out for the new song's track now: the track box's
    // own notification cannot be relied on, since its "Track n" text leaves
    // no item selected.
    viewer->updateTrackInfo();
    playButton->setEnabled (true);
    toRiffButton->setEnabled (true);
    toStrumButton->setEnabled (true);
    refreshTrackList();
}

void KSTabPanelV1::followTabCursor()
{
    // Call this on the message thread only: the strip reads the song without a lock and scrolls
    // its viewport.
    viewer->tab.updateCursor();
}

//==============================================================================
void KSTabPanelV1::sliderValueChanged (juce::Slider* s)
{
    // The value is passed in the slider's own units, not scaled to 0..1. A slider that is no
    // KSAutomationControl, or whose index is negative, is ignored.
    if (auto* c = dynamic_cast<KSAutomationControl*> (s); c != nullptr && processor != nullptr && c->getIndex() >= 0)
        processor->setParameterFromControl (c->getIndex(), (float) s->getValue(), c);
}

void KSTabPanelV1::sliderDragStarted (juce::Slider* s)
{
    // Opens the change gesture that sliderDragEnded closes with the same index. The two must stay
    // paired, since hosts use the bracket to treat one drag as a single automation move.
    if (auto* c = dynamic_cast<KSAutomationControl*> (s); c != nullptr && parameterList != nullptr)
        parameterList->beginChangeGesture (c->getIndex());
}

void KSTabPanelV1::sliderDragEnded (juce::Slider* s)
{
    if (auto* c = dynamic_cast<KSAutomationControl*> (s); c != nullptr && parameterList != nullptr)
        parameterList->endChangeGesture (c->getIndex());
}

void KSTabPanelV1::releasePictures()
{
    // Only the background is let go; the icons remain held by the panel. retakePictures is the
    // counterpart.
    background.release();
}

void KSTabPanelV1::retakePictures()
{
    background.retake();
}
