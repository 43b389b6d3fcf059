/*
 * Runs the plug-in's window: it builds the fixed parts, creates each page when it is first asked
 * for and switches between them. Clicks go through buttonClicked to switchToPage or to the
 * settings and sample editor windows. News from the engine arrives in editorMessage,
 * parameterChanged and changeListenerCallback and is handed to the pages that exist, so handlers
 * test a page for null first. currentPage and previousPage steer the switching, and editorPage in
 * the parameter list remembers the page for the next editor. applyScale settles one scale for all
 * pages, and fitWindowToDisplays sets the limits for resizing.
 */
#include "ui/pages/Zuno3AudioProcessorEditor.h"
#include "base/KSTranslations.h"

#include "base/KSConfigStore.h"
#include "base/LocalAppInfo.h"
#include "core/Zuno3AudioProcessor.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSPresetKinds.h"
#include "ui/kit/KSPresetLaunchers.h"

#include <KSKitPictures.h>

namespace
{
    juce::Image picture (const char* data, int size)
    {
        return KSImageCache::getFromMemory (data, size);
    }

    // The caption is also the key of the translated text and, for the page buttons, the end of the
    // component ID, so changing it affects both.
    struct ButtonPicture
    {
        const char* caption;
        const char* data;
        int size;
    };

    // The position is the button's number. Entries 0 to 5 also index KSEditorLayout::pageNames, so
    // the two orders must agree; the last two open windows and have no page name.
    const ButtonPicture pageButtonPictures[8] {
        { "Main", KSKitPictures::page_main_png, KSKitPictures::page_main_pngSize },
        { "Riffer", KSKitPictures::page_riffer_png, KSKitPictures::page_riffer_pngSize },
        { "Strummer", KSKitPictures::page_strummer_png, KSKitPictures::page_strummer_pngSize },
        { "Tab", KSKitPictures::page_tab_png, KSKitPictures::page_tab_pngSize },
        { "Amp", KSKitPictures::page_amp_png, KSKitPictures::page_amp_pngSize },
        { "FX", KSKitPictures::page_fx_png, KSKitPictures::page_fx_pngSize },
        { "Settings", KSKitPictures::page_settings_png, KSKitPictures::page_settings_pngSize },
        { "Editor", KSKitPictures::page_editor_png, KSKitPictures::page_editor_pngSize },
    };

    // The position chosen in the selector is passed to LocalAppInfo::getSubInstrumentCode, so
    // these entries must stand in the order of its sub-instruments.
    const ButtonPicture libraryPictures[4] {
        { "LibNeck", KSKitPictures::lib_neck_png, KSKitPictures::lib_neck_pngSize },
        { "LibBoth", KSKitPictures::lib_both_png, KSKitPictures::lib_both_pngSize },
        { "LibBridge", KSKitPictures::lib_bridge_png, KSKitPictures::lib_bridge_pngSize },
        { "LibFinger", KSKitPictures::lib_finger_png, KSKitPictures::lib_finger_pngSize },
    };

    // Display units. createFXPage cuts the same band out of the double-size artwork as 660 and
    // 620, so the numbers have to change together.
    constexpr int pageBandY = 330, pageBandHeight = 310;
}

//==============================================================================
const char* const KSEditorLayout::pageNames[6] { "main", "riff", "strum", "tab", "amp", "fx" };

int KSEditorLayout::pageIndexOf (const juce::String& name)
{
    // The order the remembered name is compared in; the index is the button's.
    for (const int button : { 0, 2, 1, 3, 4, 5 })
        if (name == pageNames[button])
            return button;
    // openRememberedPage turns this into the main page.
    return -1;
}

// Works from the widest and the tallest display, which need not be the same one. A 1920 x 1040
// display gives a maximum of 1670 x 936. With the right pane the minimum width is 1440, so on a
// 1500 wide display the share of 1305 is raised to 1440. When no display exceeds a minimum, the
// maximum passed in for that direction is returned unchanged.
KSEditorLayout::Limits KSEditorLayout::fitToDisplays (const std::vector<juce::Rectangle<int>>& userAreas,
                                                      bool riffRightPane, Limits limits)
{
    int widest = 1280, tallest = 748;
    for (const auto& area : userAreas)
    {
        widest = std::max (widest, area.getWidth());
        tallest = std::max (tallest, area.getHeight());
    }
    limits.minWidth = riffRightPane ? 1440 : 1280;
    limits.minHeight = 748;
    // On a display only a little wider than the minimum the share would fall
    // below it; the minimum holds then.
    if (widest > limits.minWidth)
        limits.maxWidth = std::max (limits.minWidth, (int) ((float) widest * 0.87f));
    if (tallest > limits.minHeight)
        limits.maxHeight = std::max (limits.minHeight, (int) ((float) tallest * 0.9f));
    return limits;
}

// The index is clamped to 0 to 6, so a stored value out of range picks the nearest entry. A table
// entry of 150 with a host scale of 2 would give 3.0.
float KSEditorLayout::globalScale (int scaleIndex, float hostScale)
{
    return (float) scalePercent[juce::jlimit (0, 6, scaleIndex)] * 0.01f * hostScale;
}

// Each display allows the smaller of its width and height ratios, and the most generous display
// counts. If the editor with its frame took 1300 x 800, a 1950 x 1000 display would give 1.5 and
// 1.25, so a wanted 1.5 becomes 1.25. The result does not go below the first percentage of the
// table, even where that does not fit; without a usable display the wanted scale stands.
float KSEditorLayout::fittedScale (float wanted, juce::Point<int> editorSize,
                                   const std::vector<juce::Rectangle<int>>& userAreas)
{
    float fit = 0.0f;
    const float w = (float) (editorSize.x + frameAllowanceWidth), h = (float) (editorSize.y + frameAllowanceHeight);
    for (const auto& area : userAreas)
        fit = std::max (fit, std::min ((float) area.getWidth() / w, (float) area.getHeight() / h));
    if (fit <= 0.0f)
        return wanted;
    return std::max ((float) scalePercent[0] * 0.01f, std::min (wanted, fit));
}

//==============================================================================
Zuno3AudioProcessorEditor::Zuno3AudioProcessorEditor (Zuno3AudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      MultiParametersAutomationControl (&p.parameterList, std::set<int> { 15, 18 }),
      processor (p),
      tooltipWindow (this, 1000)
{
    // 1.
    animator = &juce::Desktop::getInstance().getAnimator();
    parameterList = &processor.parameterList;
    processor.controller.setReceiver (this);
    processor.controller.editorOpen = true;

    // 2, 3.
    setLookAndFeel (&KSLookAndFeelV1::getInstance());
    processor.addChangeListener (this);
    background = picture (KSKitPictures::editor_background_png, KSKitPictures::editor_background_pngSize);
    fxOverlay = picture (KSKitPictures::instrument_overlay_png, KSKitPictures::instrument_overlay_pngSize);

    // 4.
    auto* view = instrumentView.emplace (parameterList, &processor, &processor.controller, true);
    addAndMakeVisible (*view);

    // 5.
    auto* title = titleImage.emplace (picture (KSKitPictures::editor_title_png, KSKitPictures::editor_title_pngSize));
    title->setComponentID ("editor.title");
    addAndMakeVisible (*title);

    // 6.
    for (int i = 0; i < 8; ++i)
    {
        const auto& art = pageButtonPictures[i];
        auto* button = pageButtons.append (this, art.data, art.size, nullptr, -1, nullptr, juce::String());
        button->setComponentID (juce::String ("page.") + art.caption);
        button->setTooltip (KSTranslations::translate (art.caption));
        // Only the six page buttons exclude one another. The settings and sample editor buttons
        // stand for windows that can be open beside any page, so they stay out of the group.
        if (i <= fxButton)
            button->setRadioGroupId (1);
        addAndMakeVisible (*button);
    }

    // 7.
    std::vector<std::pair<juce::String, juce::Image>> entries;
    for (const auto& art : libraryPictures)
        entries.emplace_back (KSTranslations::translate (art.caption), picture (art.data, art.size));
    auto* selector = librarySelector.emplace (this, entries);
    selector->setComponentID ("editor.library");
    addAndMakeVisible (*selector);
    selector->setLookAndFeel (&KSLookAndFeelWhite::getInstance());
    selector->setTooltip (KSTranslations::translate ("DB"));
    // A code that is not in the list gives -1, and the selector and the view then keep their
    // initial picture.
    if (const int i = libraryIndexOfCurrentCode(); i >= 0)
    {
        selector->setSelectedIndex (i);
        view->setLibraryIndex (i);
    }

    // 8.
    openGLEnabled = KSConfigStore::readConfigValue ("info", "GLEnabled") != "false";

    // 9.
    openRememberedPage();

    // 10.
    auto* bar = presetBar.emplace (parameterList, &processor.engine.name, &processor);
    bar->setComponentID ("editor.presetBar");
    addAndMakeVisible (*bar);

    // 11, 12.
    fitWindowToDisplays();
    cornerResizer = std::make_unique<CornerResizer> (this, &constrainer);
    cornerResizer->setComponentID ("editor.corner");
    // Added hidden, since only the riff page can be resized; it is shown together with that page.
    addChildComponent (*cornerResizer);

    // 13.
    auto* busy = spinner.emplace (true);
    busy->setComponentID ("editor.spinner");
    busy->setVisible (false);
    busy->setAlwaysOnTop (true);
    addChildComponent (*busy);

    // 14 .. 16.
    animator->addChangeListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    tooltipWindow.setMillisecondsBeforeTipAppears (1000);
    tooltipWindow.setLookAndFeel (&KSLookAndFeelWhite::getInstance());
    tooltipWindow.setOpaque (false);
    setTooltipsEnabled (! parameterList->tooltipsOff);

    // 17.
    setWantsKeyboardFocus (true);
    if (riffPageShowing())
    {
        // This runs resized(), which stretches the visible riff page over the window and writes
        // the resulting size back to the same two parameters.
        setSize (parameterList->riffPanelWidth, parameterList->riffPanelHeight);
        cornerResizer->setVisible (true);
    }
    else
    {
        setSize (KSEditorLayout::width, KSEditorLayout::height);
    }

    // 18.
    wantedScale = KSEditorLayout::globalScale (parameterList->scalingIndex, 1.0f);
    applyScale();
}

Zuno3AudioProcessorEditor::~Zuno3AudioProcessorEditor()
{
    // The timer, the listeners and the receiver are cut off before any page goes, so no callback
    // can arrive at a half-dismantled editor.
    stopTimer();
    animator->removeChangeListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    processor.removeChangeListener (this);
    processor.controller.setReceiver (nullptr);
    cornerResizer.reset();
    tooltipWindow.setLookAndFeel (nullptr);

    // These are plain pointers to pages that are destroyed below, so they are cleared first.
    currentPage = previousPage = nullptr;
    spinner.reset();
    instrumentView.reset();
    sampleEditorWindow.reset();
    settingsWindow.reset();
    riffPage.reset();
    fxPage.reset();
    ampPage.reset();
    tabPage.reset();
    mainPage.reset();
    presetBar.reset();
    strumPage.reset();
    titleImage.reset();
    if (auto* selector = librarySelector.get())
        selector->setLookAndFeel (nullptr);
    librarySelector.reset();
    pageButtons.reset();
    setLookAndFeel (nullptr);
    // Cleared last, when the pages and windows are gone.
    processor.controller.editorOpen = false;
}

juce::AudioProcessorEditor* Zuno3AudioProcessorEditor::create (Zuno3AudioProcessor& processor)
{
    return new Zuno3AudioProcessorEditor (processor);
}

//==============================================================================
void Zuno3AudioProcessorEditor::fitWindowToDisplays()
{
    std::vector<juce::Rectangle<int>> areas;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        areas.push_back (display.userArea);
    // The present maxima go in because fitToDisplays hands them back where no display is larger
    // than the minimum.
    KSEditorLayout::Limits previous { constrainer.getMinimumWidth(), constrainer.getMinimumHeight(),
                                      constrainer.getMaximumWidth(), constrainer.getMaximumHeight() };
    const auto limits = KSEditorLayout::fitToDisplays (areas, parameterList->riffRightPanelVisible, previous);
    constrainer.setMinimumWidth (limits.minWidth);
    // This method runs again after each change of the host's scale; taking the larger value keeps
    // the riff page's own request from being lost to the general 748.
    constrainer.setMinimumHeight (std::max (limits.minHeight, riffPageMinimumHeight));
    constrainer.setMaximumWidth (limits.maxWidth);
    constrainer.setMaximumHeight (limits.maxHeight);
}

// The height is stored as well as applied: fitWindowToDisplays sets the minimum anew from it, and
// applyScale uses it as the height that has to fit on the screen at its next run.
void Zuno3AudioProcessorEditor::setRiffPageMinimumHeight (int height)
{
    riffPageMinimumHeight = height;
    constrainer.setMinimumHeight (height);
}

// Full size is the largest the constrainer allows, so it follows the share of the screen worked
// out in fitWindowToDisplays.
juce::Point<int> Zuno3AudioProcessorEditor::getRiffPageFullSize() const
{
    return { constrainer.getMaximumWidth(), constrainer.getMaximumHeight() };
}

void Zuno3AudioProcessorEditor::setScaleFactor (float hostScale)
{
    wantedScale = KSEditorLayout::globalScale (parameterList->scalingIndex, hostScale);
    // The scale goes first, because fitWindowToDisplays reads display areas that are expressed in
    // the global scale.
    applyScale();
    fitWindowToDisplays();
}

void Zuno3AudioProcessorEditor::globalFocusChanged (juce::Component*)
{
    // The focus may go back to the editor, to the window around it or to
    // nothing: whichever, a menu over the editor may just have closed.
    if (isShowing())
        repaint();
}

void Zuno3AudioProcessorEditor::applyScale()
{
    // The displays' areas are given at the current global scale; at scale 1
    // they are that many times larger. A window wider or taller than the
    // screen cannot be used: the scale gives way first.
    auto& desktop = juce::Desktop::getInstance();
    // At a current scale of 1.5, a reported area of 1280 x 680 becomes 1920 x 1020. Without this
    // the result would depend on the scale already in force, and repeated calls would drift.
    const float current = desktop.getGlobalScaleFactor();
    std::vector<juce::Rectangle<int>> areas;
    for (const auto& display : desktop.getDisplays().displays)
        areas.push_back (
            display.userArea.toFloat().transformedBy (juce::AffineTransform::scale (current)).toNearestInt());
    // One scale for every page, so the windows do not change size with the
    // page: the smallest riff page must fit (the other pages are smaller, and
    // a larger riff page follows the screen's size).
    const juce::Point<int> smallestRiffPage{ parameterList->riffRightPanelVisible ? 1440 : KSEditorLayout::width,
                                             std::max (748, riffPageMinimumHeight) };
    const float fitted = KSEditorLayout::fittedScale (wantedScale, smallestRiffPage, areas);
    // The desktop's factor is shared by the whole process, so it may have been changed elsewhere;
    // it is compared as well as the editor's own record. Differences up to 0.001 are ignored,
    // which spares the windows a needless rescale.
    if (std::abs (fitted - scale) > 0.001f || std::abs (current - fitted) > 0.001f)
    {
        scale = fitted;
        desktop.setGlobalScaleFactor (scale);
    }
    if (auto* view = instrumentView.get())
        view->setScaleFactor (scale);
}

void Zuno3AudioProcessorEditor::setBusy (bool busy)
{
    if (auto* s = spinner.get())
        s->setVisible (busy);
    // A disabled parent disables its children too, so pages and buttons take no input while
    // samples load.
    setEnabled (! busy);
}

// Busy exactly while the loading thread runs, whichever way it changed
// while the editor was hidden.
void Zuno3AudioProcessorEditor::visibilityChanged()
{
    setBusy (processor.isThreadRunning());
}

// Reaches only windows that are open; one opened later reads dialogsAlwaysOnTop when it is made.
void Zuno3AudioProcessorEditor::setDialogsAlwaysOnTop (bool onTop)
{
    if (auto* w = settingsWindow.get())
        w->setAlwaysOnTop (onTop);
    if (auto* w = sampleEditorWindow.get())
        w->setAlwaysOnTop (onTop);
}

// The preset bar exists from construction on, but the riff is included only if its page has been
// created.
void Zuno3AudioProcessorEditor::saveAll (bool saveAs)
{
    if (saveAs)
    {
        presetBar->showSaveDialog();
        if (auto* riff = riffPage.get())
            riff->showSaveRiffWindow();
    }
    else
    {
        presetBar->saveCurrentPreset();
        if (auto* riff = riffPage.get())
            riff->saveRiff();
    }
}

bool Zuno3AudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    // Keys other than S are of interest only to the riff page, and only when the focus lies
    // outside it. Returning false leaves the key to whoever is next in line.
    if (code != 's' && code != 'S')
    {
        // A window of the riff page closed and left nothing with the focus:
        // its keys still reach it, and it takes the focus for the next ones.
        // Keys its own children passed up have been offered to it already.
        auto* riff = riffPage.get();
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (riff == nullptr || ! riffPageShowing()
            || (focused != nullptr && (focused == riff || riff->isParentOf (focused))))
            return false;
        riff->grabKeyboardFocus();
        return riff->keyPressed (key);
    }
    const auto mods = key.getModifiers();
    // Every S ends here: alone it does nothing, with Ctrl it saves, with Ctrl and Shift it opens
    // the dialogs for saving under a new name.
    if (mods.isCtrlDown())
        saveAll (mods.isShiftDown());
    return true;
}

// Windows or an FX page that do not exist yet are skipped; they read tooltipsOff themselves when
// they are created. The FX page follows the same switch through its timer.
void Zuno3AudioProcessorEditor::setTooltipsEnabled (bool on)
{
    tooltipWindow.setPolling (on);
    if (auto* w = sampleEditorWindow.get())
        w->setTooltipsEnabled (on);
    if (auto* w = settingsWindow.get())
        w->setTooltipsEnabled (on);
    if (auto* fx = fxPage.get())
        fx->setTimerActive (on);
}

//==============================================================================
bool Zuno3AudioProcessorEditor::riffPageShowing() const
{
    // Without the null test, an empty currentPage would count as equal to a riff page that was
    // never created.
    return riffPage.get() != nullptr && currentPage == riffPage.get();
}

juce::String Zuno3AudioProcessorEditor::getBannerText() const
{
    if (riffPage.get() != nullptr && riffPage.get()->isVisible())
        return {};
    // The status is judged only once the loading thread has stopped; during a load there is no
    // verdict to show yet.
    if (! processor.isThreadRunning() && processor.getStatusText() != "Success")
        return KSTranslations::translate ("LoadSamplesFailed");
    return {};
}

void Zuno3AudioProcessorEditor::paint (juce::Graphics& g)
{
    // The riff page covers the whole editor, so the background under it is not drawn.
    if (! riffPageShowing())
        drawImageHalfSize (g, 0, 0, background);
}

// The banner is drawn here and not in paint(), because the instrument view is a child and would
// cover it.
void Zuno3AudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    const auto message = getBannerText();
    if (message.isEmpty())
        return;
    g.setFont (getUIFont());
    // The alpha 0x99 is 153 of 255, so two fifths of what lies beneath still shows through.
    g.setColour (juce::Colour (0x99980000));
    g.fillRect (290, 85, 650, 60);
    g.setColour (juce::Colours::white);
    g.setFont (getUIFont().withHeight (16.0f));
    g.drawMultiLineText (message, 310, 105, 612, juce::Justification (33), 2.0f);
}

void Zuno3AudioProcessorEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    for (int i = 0; i < 8; ++i)
        if (auto* b = pageButtons.get (i))
            b->setBounds (10 + 47 * i, 11, 27, 27);
    if (auto* s = librarySelector.get())
        s->setBounds (386, 11, 44, 27);
    if (auto* page = mainPage.get())
        page->setBounds (0, pageBandY, KSEditorLayout::width, pageBandHeight);
    if (auto* page = strumPage.get())
        page->setTopLeftPosition (0, pageBandY);
    if (auto* page = tabPage.get())
        page->setTopLeftPosition (0, pageBandY);
    if (auto* page = fxPage.get())
        page->setTopLeftPosition (0, pageBandY);
    if (auto* page = ampPage.get())
        page->setTopLeftPosition (0, 0);
    // The size is remembered only while the riff page is visible. The fixed size used by the other
    // pages would otherwise replace the one the user gave the riff page.
    if (auto* page = riffPage.get(); page != nullptr && page->isVisible())
    {
        page->setBounds (0, 0, w, h);
        parameterList->riffPanelWidth = w;
        parameterList->riffPanelHeight = h;
    }
    // The view is placed here only while it is the editor's own child.
    if (auto* view = instrumentView.get(); view != nullptr && view->getParentComponent() == this)
        view->setBounds (0, 0, KSEditorLayout::width, 455);
    if (auto* s = spinner.get())
        s->setBounds ((w - 50) / 2, 167, 50, 50);
    if (auto* bar = presetBar.get())
        bar->setBounds ((w - 312) / 2, 11, 312, 26);
    if (cornerResizer != nullptr)
        cornerResizer->setBounds (w - cornerSize, h - cornerSize, cornerSize, cornerSize);
    if (auto* t = titleImage.get())
        t->setTopLeftPosition (500, 53);
}

//==============================================================================
int Zuno3AudioProcessorEditor::libraryIndexOfCurrentCode() const
{
    auto& info = LocalAppInfo::getInstance();
    for (int i = 0; i < info.getSubInstrumentCount(); ++i)
        if (info.getSubInstrumentCode (i) == processor.subInstrumentName)
            return i;
    // Callers take -1 as a reason to leave the selector and the pictures as they are.
    return -1;
}

void Zuno3AudioProcessorEditor::setLibraryImageIndex (int index)
{
    // The riff page carries an instrument view of its own. Both are told, so the one shown next is
    // already right.
    if (auto* riff = riffPage.get())
        riff->getInstrumentView().setLibraryIndex (index);
    instrumentView.get()->setLibraryIndex (index);
}

void Zuno3AudioProcessorEditor::setStringState (int string, bool ringing)
{
    // Strings count from 0 to 5; any other number is ignored.
    if (string < 0 || string > 5)
        return;
    if (auto* riff = riffPage.get())
        riff->getInstrumentView().setStringRinging (string, ringing);
    instrumentView.get()->setStringRinging (string, ringing);
}

void Zuno3AudioProcessorEditor::repaintFretboard()
{
    // Unlike the state setters above, this touches only the view in use: the riff page's while
    // that page is visible, otherwise the editor's.
    if (auto* riff = riffPage.get(); riff != nullptr && riff->isVisible())
        riff->getInstrumentView().repaintFretboard();
    else
        instrumentView.get()->repaintFretboard();
}

KSPick* Zuno3AudioProcessorEditor::getPickView()
{
    if (auto* riff = riffPage.get(); riff != nullptr && riff->isVisible())
        return riff->getInstrumentView().getPick();
    return instrumentView.get()->getPick();
}

void Zuno3AudioProcessorEditor::refreshInstrumentViews()
{
    if (auto* riff = riffPage.get())
        riff->getInstrumentView().updateStringMarker();
    instrumentView.get()->updateStringMarker();
}

//==============================================================================
void Zuno3AudioProcessorEditor::createMainPage()
{
    if (mainPage.get() == nullptr)
    {
        auto* page = mainPage.emplace (KSKitPictures::main_background_png, KSKitPictures::main_background_pngSize,
                                       processor.getEditorServices());
        addChildComponent (*page);
    }
    // Started for an existing page as well, since switchToPage stops this timer whenever it goes
    // to another page.
    mainPage.get()->startMeterTimer();
}

void Zuno3AudioProcessorEditor::showRiffPageWith (const juce::MidiFile& riff, const juce::String& name)
{
    if (auto* riffButton = getPageButton (rifferButton))
    {
        // Setting the toggle state without notification does not run the click handler, so
        // buttonClicked is called directly. That also makes the switch immediate, and the page
        // exists by the time the riff is loaded into it below.
        riffButton->setToggleState (true, juce::dontSendNotification);
        buttonClicked (riffButton);
    }
    if (auto* page = getRiffPage())
        page->loadRiffFile (riff, name);
}

void Zuno3AudioProcessorEditor::showRiffPageUpdated()
{
    createRiffPage();
    if (auto* riffButton = getPageButton (rifferButton))
    {
        riffButton->setToggleState (true, juce::dontSendNotification);
        buttonClicked (riffButton);
    }
    // Needed even if the riff page was already showing, because switchToPage returns early in that
    // case and refreshes nothing.
    if (auto* page = getRiffPage())
        page->updateFromRiff();
}

void Zuno3AudioProcessorEditor::showStrumPage()
{
    if (auto* strumButton = getPageButton (strummerButton))
        strumButton->triggerClick();
}

void Zuno3AudioProcessorEditor::createRiffPage()
{
    if (riffPage.get() != nullptr)
        return;
    auto* page = riffPage.emplace (&processor.controlModule.riffer, &processor, parameterList, &processor.controller, this);
    // Inserted just beneath the first page button: the page then covers the instrument view and
    // the title, while the buttons and what was added after them stay on top and usable.
    addChildComponent (*page, getIndexOfChildComponent (pageButtons.get (0)));
    if (const int i = libraryIndexOfCurrentCode(); i >= 0)
        page->getInstrumentView().setLibraryIndex (i);
}

void Zuno3AudioProcessorEditor::createStrumPage()
{
    if (strumPage.get() != nullptr)
        return;
    auto* page = strumPage.emplace (KSKitPictures::strum_background_png, KSKitPictures::strum_background_pngSize,
                                    processor.getEditorServices(), this);
    addChildComponent (*page);
}

void Zuno3AudioProcessorEditor::createTabPage()
{
    if (tabPage.get() != nullptr)
        return;
    auto& services = processor.getEditorServices();
    auto* page = tabPage.emplace (juce::Image(), &services.tabSong(), &services.extension(), &services.parameters(),
                                  &services.controller(), this);
    addChildComponent (*page);
}

void Zuno3AudioProcessorEditor::createAmpPage()
{
    if (ampPage.get() != nullptr)
        return;
    auto* page = ampPage.emplace (background, &processor, parameterList);
    // Inserted just beneath the title, so the title and the page buttons stay visible over a page
    // that covers the whole editor, and the instrument view lies under it.
    addChildComponent (*page, getIndexOfChildComponent (titleImage.get()));
}

void Zuno3AudioProcessorEditor::createFXPage()
{
    if (fxPage.get() == nullptr)
    {
        // The page band of the background with the overlay's lower rows on
        // it (2x art: display rectangles doubled), composed when first drawn:
        // at one device pixel per unit only its half-size copy is, from the
        // pictures' own, so neither picture is read at full size.
        juce::Image composed;
        if (background.isValid())
        {
            // The band at 0, 330, 1280 x 310 doubled. The overlay's cut is 180 high, so it covers
            // the top 90 display units of the band.
            const auto band = KSImageCache::crop (background, { 0, 660, 2560, 620 });
            const auto rows = fxOverlay.isValid() ? KSImageCache::crop (fxOverlay, { 0, 660, 2560, 180 }) : juce::Image();
            // Both functions hold their own copies of the two images, because the picture may be
            // composed after this method has returned.
            composed = KSImageCache::made (
                band.getWidth(), band.getHeight(), [band, rows] { return drawnOver (band, rows); },
                [band, rows] { return drawnOver (KSImageCache::halfSize (band), KSImageCache::halfSize (rows)); });
        }
        auto* page = fxPage.emplace (&processor.getEditorServices(), composed);
        page->setLookAndFeel (&KSLookAndFeelV1::getInstance());
        page->setTimerActive (! parameterList->tooltipsOff);
        addChildComponent (*page);
    }
    // Done for an existing page too: leavePage hides the modules when the FX page gives way to the
    // riff or the amp page, and this brings the stored one back.
    fxPage.get()->showModule (processor.fxModule.shownEditor.load (std::memory_order_relaxed));
}

// Not a plain lookup: it creates the page on the first request, and asking for the main page
// starts its meter timer while asking for the FX page shows its module. The settings and sample
// editor buttons have no page and give null.
juce::Component* Zuno3AudioProcessorEditor::pageFor (int button)
{
    switch (button)
    {
        case mainButton: createMainPage(); return mainPage.get();
        case rifferButton: createRiffPage(); return riffPage.get();
        case strummerButton: createStrumPage(); return strumPage.get();
        case tabButton: createTabPage(); return tabPage.get();
        case ampButton: createAmpPage(); return ampPage.get();
        case fxButton: createFXPage(); return fxPage.get();
        default: return nullptr;
    }
}

// A remembered name that names no page opens the main page (and becomes
// "main"): the editor always has a current page.
void Zuno3AudioProcessorEditor::openRememberedPage()
{
    int button = KSEditorLayout::pageIndexOf (parameterList->editorPage);
    if (button < 0)
    {
        button = mainButton;
        parameterList->editorPage = KSEditorLayout::pageNames[mainButton];
    }
    currentPage = pageFor (button);
    pageButtons.get (button)->setToggleState (true, juce::dontSendNotification);
    // OpenGL is attached from timerCallback after a delay, when the page has been placed and made
    // visible.
    if (button == fxButton && openGLEnabled)
        startTimer (glAttachDelayMs);
    if (button == ampButton || button == rifferButton)
    {
        // These pages cover the whole editor; its instrument view is not shown under them.
        instrumentView.get()->setVisible (false);
        // A provisional size: for the riff page the constructor's setSize stretches it afterwards
        // to the remembered panel size.
        currentPage->setBounds (0, 0, KSEditorLayout::width, KSEditorLayout::height);
    }
    else
        currentPage->setBounds (0, pageBandY, KSEditorLayout::width, pageBandHeight);
    currentPage->setVisible (true);
    previousPage = nullptr;
}

// Used when the next page covers the whole editor, that is for the riff and the amp page, so it
// hides the instrument view along with the page being left.
void Zuno3AudioProcessorEditor::leavePage (juce::Component* page)
{
    if (page != nullptr && page == fxPage.get())
    {
        fxPage.get()->hideModules();
        if (openGLEnabled)
            fxPage.get()->stopGLRendering();
    }
    instrumentView.get()->setVisible (false);
    if (page != nullptr)
        page->setVisible (false);
}

// Moves the editor from currentPage to the page of a button. The riff page sets the window's size
// and can be resized, the amp page covers the fixed-size window, and the others share the band
// under the instrument view; each of the three kinds has its own ending below. The button must be
// one of the six page buttons, since it indexes pageNames.
void Zuno3AudioProcessorEditor::switchToPage (int button)
{
    // 1, 2.
    auto* target = pageFor (button);
    parameterList->editorPage = KSEditorLayout::pageNames[button];
    // A click on the page already shown stops here, before its pictures are released.
    if (target == nullptr || target == currentPage)
        return;

    // 3 .. 7.
    auto* current = currentPage;
    previousPage = current;
    if (current != nullptr)
        KSPictures::release (*current);
    // The target takes its pictures back before it is shown, and the trim is scheduled only after
    // that.
    KSPictures::retake (*target);
    pictureTrim.schedule();
    const bool targetIsAmp = target == ampPage.get(), targetIsRiff = target == riffPage.get();
    if (current != nullptr && current == riffPage.get())
    {
        target->setTopLeftPosition (0, targetIsAmp ? 0 : pageBandY);
        // Must precede setSize: resized() stores the window's size as the riff panel's while that
        // page is visible, and would record the fixed editor size here.
        current->setVisible (false);
        cornerResizer->setVisible (false);
        repaint();
        setSize (KSEditorLayout::width, KSEditorLayout::height);
    }
    if (current != nullptr && current == fxPage.get() && openGLEnabled)
    {
        // An attach still pending would reach a hidden page.
        stopTimer();
        fxPage.get()->stopGLRendering();
    }
    if (current != nullptr && current == ampPage.get())
        target->setTopLeftPosition (0, targetIsRiff ? 0 : pageBandY);
    // The meters need no updates while another page is shown; createMainPage starts the timer
    // again on the way back.
    if (auto* main = mainPage.get(); main != nullptr && target != main)
        main->stopMeterTimer();

    // 8.
    if (targetIsRiff)
    {
        leavePage (current);
        // Set before the window changes, so paint() already knows the riff page is showing and
        // leaves the background out.
        currentPage = target;
        // The click on the full-size button is only posted. The page therefore first appears at
        // the window's present size, and the larger size follows when the click is handled.
        if (parameterList->riffFullsize)
            riffPage.get()->getFullsizeButton().triggerClick();
        else
            setSize (parameterList->riffPanelWidth, parameterList->riffPanelHeight);
        // The page is still hidden, so the resized() run by setSize passed it over; it gets its
        // bounds here, before it is shown.
        target->setBounds (0, 0, getWidth(), getHeight());
        target->setVisible (true);
        cornerResizer->setVisible (true);
        repaint();
        return;
    }

    // 9, 10.
    instrumentView.get()->setVisible (! targetIsAmp);
    if (targetIsAmp)
    {
        leavePage (current);
        target->setBounds (0, 0, getWidth(), getHeight());
        target->setVisible (true);
        currentPage = target;
        return;
    }

    // 11.
    if (auto* amp = ampPage.get())
        amp->setVisible (false);
    if (auto* riff = riffPage.get())
        riff->setVisible (false);
    target->setVisible (true);
    currentPage = target;
    target->setBounds (0, pageBandY, KSEditorLayout::width, pageBandHeight);
    // previousPage keeps its value after this; the animator's next change message clears it in
    // changeListenerCallback.
    if (previousPage != nullptr)
        previousPage->setVisible (false);
    // The delay starts once the page is visible and in place; leaving the page earlier stops the
    // timer.
    if (target == fxPage.get() && openGLEnabled)
        startTimer (glAttachDelayMs);
}

//==============================================================================
void Zuno3AudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button == librarySelector.get())
    {
        libraryChosen();
        return;
    }
    switch (const int i = pageButtons.indexOf (button, 0, 8))
    {
        case settingsButton: toggleSettingsWindow(); break;
        case editorButton: toggleSampleEditorWindow(); break;
        default:
            // Only the numbers 0 to 5 go on, which switchToPage needs for its index into
            // pageNames; other buttons do nothing here.
            if (i >= mainButton && i <= fxButton)
                switchToPage (i);
            break;
    }
}

void Zuno3AudioProcessorEditor::toggleSettingsWindow()
{
    if (settingsWindow.get() != nullptr)
    {
        closeSettingsWindow();
        return;
    }
    auto* w = settingsWindow.emplace (processor.getEditorServices(), 6);
    w->setCentreRelative (0.5f, 0.5f);
    w->addToDesktop (juce::ComponentPeer::windowHasCloseButton);
    w->toFront (true);
    w->setAlwaysOnTop (parameterList->dialogsAlwaysOnTop);
    // The window's change message is its request to be closed, answered in changeListenerCallback.
    w->addChangeListener (this);
    w->setTooltipsEnabled (! parameterList->tooltipsOff);
    // fadeIn makes the window visible itself, so only the case without animation has to do it
    // here.
    if (parameterList->animationOff)
        w->setVisible (true);
    else
        animator->fadeIn (w, windowFadeMs);
}

void Zuno3AudioProcessorEditor::closeSettingsWindow()
{
    auto* w = settingsWindow.get();
    if (w == nullptr)
        return;
    // Closed from here, it always fades out through a proxy of itself.
    if (w->isShowing())
        animator->fadeOut (w, windowFadeMs);
    // The fade runs on the proxy, so the window itself can be hidden, taken off the desktop and
    // destroyed at once.
    w->setVisible (false);
    w->removeFromDesktop();
    settingsWindow.reset();
}

void Zuno3AudioProcessorEditor::toggleSampleEditorWindow()
{
    if (auto* w = sampleEditorWindow.get())
    {
        w->requestClose();
        // With unsaved tuning the button is lit again after the request; changeListenerCallback
        // puts it out when the window is closed.
        if (! parameterList->tuningSaved)
            pageButtons.get (editorButton)->setToggleState (true, juce::dontSendNotification);
        return;
    }
    auto* w = sampleEditorWindow.emplace (parameterList, &processor.getEditorServices().sampleZones());
    w->setCentreRelative (0.5f, 0.5f);
    w->toFront (true);
    w->setAlwaysOnTop (parameterList->dialogsAlwaysOnTop);
    if (! w->isOnDesktop())
        w->addToDesktop();
    w->addChangeListener (this);
    w->setVisible (true);
    w->setTooltipsEnabled (! parameterList->tooltipsOff);
}

void Zuno3AudioProcessorEditor::closeSampleEditorWindow()
{
    sampleEditorWindow.reset();
}

void Zuno3AudioProcessorEditor::libraryChosen()
{
    // The selector already shows the new choice at this point, while the processor still holds the
    // old library.
    const int chosen = librarySelector.get()->selectedIndex;
    if (parameterList->tuningSaved)
    {
        switchLibrary (chosen);
        return;
    }
    // The zones reload with the library, so unsaved sample edits would go:
    // ask first; Cancel keeps the library and what the selector showed.
    KSPresetLaunchers::showBox (makePresetUnsavedWarning (this).withMessage (KSTranslations::translate ("EditUnsavedWarning")),
                                [self = juce::Component::SafePointer<Zuno3AudioProcessorEditor> (this), chosen] (int answer) {
                                    // The answer arrives later, when the editor may already have
                                    // been destroyed; the SafePointer is null then.
                                    if (self == nullptr)
                                        return;
                                    if (answer == 1)
                                    {
                                        // The user has given the edits up, so the flag is set
                                        // before the switch and they no longer count as unsaved.
                                        self->parameterList->tuningSaved = true;
                                        self->switchLibrary (chosen);
                                    }
                                    else if (const int i = self->libraryIndexOfCurrentCode(); i >= 0)
                                    {
                                        self->librarySelector.get()->setSelectedIndex (i);
                                    }
                                });
}

void Zuno3AudioProcessorEditor::switchLibrary (int index)
{
    // The window works on the zones of the library being replaced, so it goes before the new one
    // is selected.
    closeSampleEditorWindow();
    if (auto* b = pageButtons.get (editorButton))
        b->setToggleState (false, juce::dontSendNotification);
    processor.selectSubInstrument (LocalAppInfo::getInstance().getSubInstrumentCode (index), false);
    // The processor's change message ends this state. If the editor is hidden now,
    // visibilityChanged works the state out afresh when it is shown.
    if (processor.isThreadRunning() && isShowing())
        setBusy (true);
    setLibraryImageIndex (index);
}

//==============================================================================
void Zuno3AudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &processor)
    {
        // The end of a load always ends the busy state, seen or not.
        setBusy (false);
        // The repaint brings up or removes the banner that getBannerText derives from the outcome
        // of the load.
        if (isShowing())
            repaint();
        return;
    }
    if (source == animator)
    {
        // A page that is still fading is left alone until the animator reports again; only then is
        // it hidden and forgotten.
        if (previousPage != nullptr && ! animator->isAnimating (previousPage))
        {
            previousPage->setVisible (false);
            previousPage = nullptr;
        }
        return;
    }
    // A window asked to be closed; it goes after its own broadcast has ended.
    const bool fromSettings = source == settingsWindow.get();
    const bool fromSampleEditor = source == sampleEditorWindow.get();
    // The source is a live object, so a window that does not exist, and gives null, cannot match
    // it.
    if (! fromSettings && ! fromSampleEditor)
        return;
    // Past the test above, fromSettings being false means the sample editor, so one flag is
    // enough. The editor itself may be gone when the call runs.
    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<Zuno3AudioProcessorEditor> (this), fromSettings] {
        if (self == nullptr)
            return;
        if (fromSettings)
        {
            self->closeSettingsWindow();
            // The window closed without a click on its button, so the button is switched off by
            // hand.
            self->pageButtons.get (settingsButton)->setToggleState (false, juce::dontSendNotification);
        }
        else
        {
            self->closeSampleEditorWindow();
            self->pageButtons.get (editorButton)->setToggleState (false, juce::dontSendNotification);
        }
    });
}

void Zuno3AudioProcessorEditor::timerCallback()
{
    // One shot: a JUCE timer repeats until it is stopped, and the attach is wanted once per visit
    // to the page.
    stopTimer();
    if (auto* fx = fxPage.get())
        fx->startGLRendering();
}

void Zuno3AudioProcessorEditor::parameterChanged (int index)
{
    // 15 and 18 are the indices given to MultiParametersAutomationControl in the constructor;
    // handling a further one means adding it there too.
    if (index == 18)
    {
        if (auto* main = mainPage.get())
            main->updatePlayModeButtons();
        const bool strumOn = parameterList->isOn (18);
        instrumentView.get()->setPickVisible (strumOn);
        if (auto* riff = riffPage.get())
            riff->getInstrumentView().setPickVisible (strumOn);
    }
    else if (index == 15)
    {
        const int capo = parameterList->getIntValue (15);
        if (auto* riff = riffPage.get())
            riff->getInstrumentView().setCapoFret (capo);
        instrumentView.get()->setCapoFret (capo);
    }
}

// Translates the controller's numbered messages into calls on pages and windows. A message for a
// page that has not been created is dropped, while the instrument view exists throughout and is
// always told.
void Zuno3AudioProcessorEditor::editorMessage (int type)
{
    switch (type)
    {
        case 0:
            if (auto* p = strumPage.get())
                p->refreshHostTempo();
            if (auto* p = riffPage.get())
                p->updateTempoDisplay();
            if (auto* p = fxPage.get())
                p->refreshTempoSlider();
            break;
        case 1:
            if (auto* p = mainPage.get())
                p->recentreKeyboard();
            break;
        case 2:
        case 3:
        {
            const int time = KSPick::strumTime (parameterList->getParameterValue (20), parameterList->getParameterValue (19));
            // Message 2 strokes upward and 3 downward; both take the same time value and go to
            // whichever view getPickView finds in use.
            if (type == 2)
                getPickView()->strokeUpward (time);
            else
                getPickView()->strokeDownward (time);
            break;
        }
        case 4:
            // The pick moves to the string of the last entry. Calling back() on an empty list
            // would be undefined, so with no note sounding the pick stays where it is.
            if (const auto& notes = processor.controller.getSoundingNotes(); ! notes.empty())
                getPickView()->setPosition (notes.back().string);
            break;
        case 5:
            if (auto* p = strumPage.get())
                p->repaintSequenceGrid();
            break;
        case 7:
            if (auto* p = riffPage.get())
                p->updateFromRiff();
            break;
        case 9:
            if (auto* p = mainPage.get())
                p->updatePlayingControlsEnablement();
            break;
        case 10:
            if (auto* p = tabPage.get())
                p->followTabCursor();
            break;
        case 11:
            if (auto* p = tabPage.get())
                p->onTabLoaded();
            break;
        case 12: setDialogsAlwaysOnTop (parameterList->dialogsAlwaysOnTop); break;
        case 13: setTooltipsEnabled (! parameterList->tooltipsOff); break;
        case 14:
            if (auto* w = sampleEditorWindow.get())
                w->selectCurrentSample();
            break;
        case 15:
            // All six strings are cleared first, so a string missing from the list ends up silent.
            // If a string is listed twice, the later entry wins: echo1 of 0 and then 1 on string 2
            // leaves it ringing.
            for (int s = 0; s < 6; ++s)
                setStringState (s, false);
            for (const auto& entry : processor.controller.getSoundingNotes())
                if (entry.string >= 0 && entry.string <= 5)
                    setStringState (entry.string, entry.echo1 != 0);
            repaintFretboard();
            break;
        case 16:
            // The colour mode is brought up to date before the controls that follow are refreshed.
            processor.controller.updateKeyboardColourMode();
            if (auto* p = mainPage.get())
                p->updatePlayModeButtons();
            repaintFretboard();
            break;
        case 17: repaintFretboard(); break;
        case 18: refreshInstrumentViews(); break;
        case 19:
            processor.controller.updateKeyboardColourMode();
            if (auto* p = mainPage.get())
                p->repaintKeyboard();
            break;
        case 20:
            if (auto* p = strumPage.get())
                p->updateFromStrummer();
            break;
        case 21:
            if (auto* w = settingsWindow.get())
                w->repaint();
            // Brings the editor into line with the processor's present library. It closes the
            // sample window and resets its button as switchLibrary does, but selects nothing in
            // the processor.
            closeSampleEditorWindow();
            if (auto* b = pageButtons.get (editorButton))
                b->setToggleState (false, juce::dontSendNotification);
            // The selector is moved as well as the pictures, because this change did not come from
            // a choice made in it; an unknown code leaves both alone.
            if (const int i = libraryIndexOfCurrentCode(); i >= 0)
            {
                librarySelector.get()->setSelectedIndex (i);
                setLibraryImageIndex (i);
                repaint();
            }
            break;
        case 25:
            if (auto* p = riffPage.get())
                p->repaint();
            break;
        case 26:
            if (auto* p = riffPage.get())
                p->getRiffView().repaint();
            break;
        default: break;
    }
}
