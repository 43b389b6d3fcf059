#pragma once

#include "core/KGLocalPluginController.h"
#include "params/KSAutomationControl.h"
#include "ui/fx/KSFXPanelV1.h"
#include "ui/kit/InplaceMemberArray.h"
#include "ui/kit/KSClickButton.h"
#include "ui/kit/KSDialogLookAndFeel.h"
#include "ui/kit/KSSpinner.h"
#include "ui/kit/KSStateButton.h"
#include "ui/kit/KSViewport.h"
#include "ui/kit/KSWindowWhite.h"
#include "ui/kit/PresetComponent.h"
#include "ui/kit/PresetSaveDialog.h"
#include "ui/instrument/InstrumentBody.h"
#include "ui/pages/KFGMainPanel.h"
#include "ui/pages/KSEditorPages.h"
#include "ui/pages/KGStrumPanelV2.h"
#include "ui/pages/KSAmpPanel.h"
#include "ui/pages/KSSampleEditor.h"
#include "ui/pages/KSSettingsPanelV1.h"
#include "ui/pages/KSTabPanelV1.h"
#include "ui/riff/panels/KSRiffPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class Zuno3AudioProcessor;
class KFGParameterList;

// The editor's arithmetic, apart from any display.
namespace KSEditorLayout
{
    constexpr int width = 1280, height = 640;
    constexpr int scalePercent[7] { 50, 75, 100, 125, 150, 175, 200 };

    // The corner's limits from the displays' user areas; a limit the
    // displays do not raise keeps `previous`.
    struct Limits
    {
        int minWidth = 0, minHeight = 0, maxWidth = 0x3fffffff, maxHeight = 0x3fffffff;
    };
    Limits fitToDisplays (const std::vector<juce::Rectangle<int>>& userAreas, bool riffRightPane, Limits previous);

    // The global scale for a scale index (clamped to 0..6) and the host's scale.
    float globalScale (int scaleIndex, float hostScale);

    // What the window around the editor adds (title bar and borders of the
    // standalone's or the host's frame), in the editor's pixels.
    constexpr int frameAllowanceWidth = 8, frameAllowanceHeight = 40;

    // The scale at most `wanted` at which an editor of this size, with the
    // frame allowance, fits the largest of the user areas (given at scale 1);
    // never below the smallest scale of the table.
    float fittedScale (float wanted, juce::Point<int> editorSize, const std::vector<juce::Rectangle<int>>& userAreas);

    // Page names in button order 0..5, and the button of a remembered name (-1: none).
    extern const char* const pageNames[6];
    int pageIndexOf (const juce::String& name);
}

// The plug-in's editor: a 1280 x 640 frame (the riff page's remembered size
// while that page is shown) with the page buttons, the library selector, the
// global preset bar, the pages it creates on first display and the child
// windows. It is the controller's editor-message receiver. Message thread only.
class Zuno3AudioProcessorEditor : public juce::AudioProcessorEditor,
                                  public juce::ChangeListener,
                                  public juce::Button::Listener,
                                  public juce::Timer,
                                  public MultiParametersAutomationControl,
                                  public KSEditorMessageReceiver,
                                  public KSRiffNameRefresher,
                                  public KSRiffPageHost,
                                  public KSEditorPages,
                                  private juce::FocusChangeListener
{
public:
    enum PageButton
    {
        mainButton,
        rifferButton,
        strummerButton,
        tabButton,
        ampButton,
        fxButton,
        settingsButton,
        editorButton
    };
    static constexpr int glAttachDelayMs = 300;
    static constexpr int windowFadeMs = 250;
    static constexpr int cornerSize = 26;

    explicit Zuno3AudioProcessorEditor (Zuno3AudioProcessor& processor);
    // The processor's editor factory.
    static juce::AudioProcessorEditor* create (Zuno3AudioProcessor& processor);
    ~Zuno3AudioProcessorEditor() override;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    // Ctrl+S saves, Ctrl+Shift+S saves as; every S is taken.
    bool keyPressed (const juce::KeyPress& key) override;
    void setScaleFactor (float hostScale) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buttonClicked (juce::Button*) override;
    void timerCallback() override;
    void parameterChanged (int index) override;
    void editorMessage (int type) override;
    void refreshRiffName() override {}

    void fitWindowToDisplays();
    // A popup menu or window that closes hands the focus back: what it
    // covered is drawn again at once (while the effects page renders through
    // OpenGL the window system's own request to do so can go unanswered, and
    // the closed menu would stay on the screen).
    void globalFocusChanged (juce::Component* focused) override;
    // Sets the global scale: the wanted one, as far as the editor's pages
    // fit the displays.
    void applyScale();
    void setBusy (bool busy);
    void setDialogsAlwaysOnTop (bool onTop);
    void saveAll (bool saveAs);
    void setTooltipsEnabled (bool on);
    void setLibraryImageIndex (int index);
    void setStringState (int string, bool ringing);
    void repaintFretboard();
    void refreshInstrumentViews();
    // The pick of the instrument view that is shown.
    KSPick* getPickView();

    void createMainPage();
    void createRiffPage();
    void createStrumPage();
    void createTabPage();
    void createAmpPage();
    void createFXPage();

    // What the pages ask of the window.
    void showRiffPageWith (const juce::MidiFile& riff, const juce::String& name) override;
    void showRiffPageUpdated() override;
    void showStrumPage() override;

    // For the pages, the harness and the tests.
    GlobalPresetComponent& getPresetBar() { return *presetBar.get(); }
    CornerResizer& getCornerResizer() const { return *cornerResizer; }
    const juce::ComponentBoundsConstrainer& getConstrainer() const { return constrainer; }
    // The riff page's least height, and the size it takes in full-size mode.
    void setRiffPageMinimumHeight (int height) override;
    juce::Point<int> getRiffPageFullSize() const override;
    KSStateButton* getPageButton (int i) { return pageButtons.get (i); }
    KSPopupImageIndexButton* getLibrarySelector() { return librarySelector.get(); }
    KSSpinner* getSpinner() { return spinner.get(); }
    juce::Component* getCurrentPage() const { return currentPage; }
    KFGMainPanel* getMainPage() { return mainPage.get(); }
    KGStrumPanelV2* getStrumPage() { return strumPage.get(); }
    KSTabPanelV1* getTabPage() { return tabPage.get(); }
    KSAmpPanel* getAmpPage() { return ampPage.get(); }
    FXPanelWrapped* getFXPage() { return fxPage.get(); }
    // A page switch's freeing of the pictures left behind is still to come.
    bool isPictureTrimPending() const { return pictureTrim.isPending(); }
    KSRiffPanel* getRiffPage() { return riffPage.get(); }
    KSSettingsPanelV1* getSettingsWindow() { return settingsWindow.get(); }
    KSSampleEditorWindowV1* getSampleEditorWindow() { return sampleEditorWindow.get(); }
    KSTooltipWindow& getTooltipWindow() { return tooltipWindow; }
    InstrumentBody* getInstrumentView() { return instrumentView.get(); }
    bool isOpenGLEnabled() const { return openGLEnabled; }
    float getScale() const { return scale; }
    // The banner's text; empty while nothing failed.
    juce::String getBannerText() const;

private:
    void switchToPage (int button);
    juce::Component* pageFor (int button);
    void leavePage (juce::Component* page);
    void toggleSettingsWindow();
    void toggleSampleEditorWindow();
    void closeSettingsWindow();
    void closeSampleEditorWindow();
    void libraryChosen();
    void switchLibrary (int index);
    int libraryIndexOfCurrentCode() const;
    void openRememberedPage();
    bool riffPageShowing() const;

    Zuno3AudioProcessor& processor;
    // The framework's own dialogs draw Chinese and Japanese while the editor is open.
    KSDialogLookAndFeel::Scope dialogLook;

    // Frees what the page left behind let go of, once the shown one has painted.
    KSPictureTrim pictureTrim;
    juce::Image background;
    juce::Image fxOverlay;
    InplaceMemberArray<KSStateButton, 8> pageButtons;
    InplaceMember<KSPopupImageIndexButton> librarySelector;
    InplaceMember<KSSimpleImageComponent> titleImage;
    InplaceMember<KGStrumPanelV2> strumPage;
    InplaceMember<GlobalPresetComponent> presetBar;
    InplaceMember<KFGMainPanel> mainPage;
    InplaceMember<KSTabPanelV1> tabPage;
    InplaceMember<KSAmpPanel> ampPage;
    InplaceMember<FXPanelWrapped> fxPage;
    InplaceMember<KSRiffPanel> riffPage;
    InplaceMember<KSSettingsPanelV1> settingsWindow;
    juce::Component* currentPage = nullptr;
    juce::Component* previousPage = nullptr;
    InplaceMember<KSSampleEditorWindowV1> sampleEditorWindow;
    InplaceMember<InstrumentBody> instrumentView;
    InplaceMember<KSSpinner> spinner;
    juce::ComponentAnimator* animator = nullptr;
    KSTooltipWindow tooltipWindow;
    KFGParameterList* parameterList = nullptr;
    bool openGLEnabled = true;
    float scale = 1.0f;
    float wantedScale = 1.0f; // the scale index's, times the host's
    juce::ComponentBoundsConstrainer constrainer;
    int riffPageMinimumHeight = 748;
    std::unique_ptr<CornerResizer> cornerResizer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Zuno3AudioProcessorEditor)
};
