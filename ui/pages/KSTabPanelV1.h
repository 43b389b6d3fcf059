#pragma once

#include "ui/kit/KSLanguageSwitch.h"

#include "ui/kit/FXClickButton.h"
#include "ui/kit/InplaceMemberArray.h"
#include "ui/kit/KSClickButton.h"
#include "ui/kit/KSSimpleComboBox.h"
#include "ui/kit/KSStateButton.h"
#include "ui/kit/KSTextSlider.h"
#include "ui/pages/KSTabViewer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

class KSPluginExtAPI;
class KFGParameterList;
class KSPluginControllerAPI;
class KSEditorPages;
class KSTabSongView;
struct KSTabSong;

// The "Tab" page (1280 x 310 under the instrument view): the tab viewer
// and the row of controls under it that open and reload Guitar Pro files,
// choose the track, run the transport, shape the playback and turn a
// measure into a strum pattern or the track into a riff. The player runs in
// the engine; the page reaches it through its operations, its parameters
// and commands in the controller's queue. Message thread only.
class KSTabPanelV1 : public juce::Component,
                     public juce::ChangeListener,
                     public juce::Button::Listener,
                     public juce::ComboBox::Listener,
                     public juce::Slider::Listener,
                     public KSPictureHolder,
                     public KSLanguageListener
{
public:
    // The track box's worded text follows a live change of the language.
    void interfaceLanguageChanged() override { refreshTrackList(); }
    // Hidden, the page lets the cache free its large pictures.
    void releasePictures() override;
    void retakePictures() override;

    static constexpr int controlsY = 274;
    enum Command
    {
        playCommand = 18,
        stopCommand = 19,
        firstBarCommand = 21,
        previousMarkerCommand = 22,
        nextMarkerCommand = 25,
        lastBarCommand = 26
    };

    // Which of `itemCount` track items are enabled for a song (item i + 1
    // stands for track i); none without a song.
    static std::vector<bool> supportedTrackItems (const KSTabSong* song, int itemCount);

    // Everything but the editor from the editor's services (a test may hand
    // in its own command sink as the controller).
    KSTabPanelV1 (const juce::Image& background, KSTabSongView* tabSong, KSPluginExtAPI* processor,
                  KFGParameterList* parameterList, KSPluginControllerAPI* controller, KSEditorPages* editor);
    ~KSTabPanelV1() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    // Editor messages 11 and 10.
    void onTabLoaded();
    void followTabCursor();
    void refreshTrackList();
    void convertMeasureToStrumSlot (int item);

    KSTabViewer& getViewer() { return *viewer.get(); }
    FXComboBox& getTrackBox() { return *trackBox.get(); }

private:
    void openTabFile();
    void onTabFileChosen (const juce::File& file);
    void reloadTab();
    void convertToRiff();
    void postCommand (int type);
    void writeSwitch (juce::Button& button, int parameter);
    void updatePlayingEnablement();
    void updateSyncEnablement();
    void updateStrumTimeEnablement();
    bool hasSong() const;
    bool isPlaying() const;
    template <typename Control>
    Control* place (Control* c, const char* tooltip, const juce::String& id);

    KSTabSongView* player;
    KSPluginExtAPI* processor;
    KFGParameterList* parameterList;
    KSPluginControllerAPI* controller;
    KSEditorPages* editor;

    KSLazyImage background;
    std::array<juce::Image, 4> icons;
    InplaceMember<KSTabViewer> viewer;
    InplaceMember<KSTextSlider> swing, velocityHumanise;
    InplaceMember<FXComboBox> trackBox;
    InplaceMember<KSExportClickButton> exportButton;
    InplaceMember<FXClickButton> loadButton, reloadButton, firstBarButton, previousMarkerButton;
    InplaceMember<FXStateButton> playButton;
    InplaceMember<FXClickButton> nextMarkerButton, lastBarButton;
    InplaceMember<FXStateButton> loopButton, followHostButton, syncButton;
    InplaceMember<FXClickButton> toRiffButton;
    InplaceMember<KSTextSlider> velocityProportion;
    InplaceMember<KSPopUpClickButtonV1> toStrumButton;
    InplaceMember<KSTextSlider> strumTimeProportion;
    InplaceMember<FXStateButton> strumFixedButton;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::MidiFile riffFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSTabPanelV1)
};
