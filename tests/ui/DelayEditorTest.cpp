#include "base/MusicalVocabulary.h"
#include "fx/KSFxModuleV1.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tests/ui/AudioThreadStandIn.h"
#include "tests/ui/EditorHarness.h"
#include "tests/ui/HostWatch.h"
#include "ui/fx/KSDelayUIV1.h"
#include "ui/kit/KSColours.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSLookAndFeelV1.h"

#include <KSKitPictures.h>

#include <map>

namespace
{
    // Mesa's software renderer under Xvfb, before anything opens a display.
    const bool softwareGL = [] { return setenv ("LIBGL_ALWAYS_SOFTWARE", "1", 1) == 0; }();

    juce::Image delayBackground()
    {
        return KSImageCache::getFromMemory (KSKitPictures::delay_panel_png, KSKitPictures::delay_panel_pngSize);
    }
}

// The delay editor inside the kit's OpenGL component (as the effects page
// will hold it) on the real processor, on the desktop.
class DelayEditorTest : public EditorHarness
{
protected:
    void SetUp() override
    {
        ASSERT_EQ (generatorError, "");
        startProcessor();
        delay = &list().fxModule->delay;
        build();
        editorView->setVisible (true);
    }

    void build()
    {
        host = std::make_unique<OpenGLComponent> (delayBackground());
        // The effects page's look.
        host->setLookAndFeel (&KSLookAndFeelV1::getInstance());
        host->setSize (1280, 310);
        editorView = std::make_unique<KSDelayUIV1> (processor.get(), &list(), delayBackground(), host.get());
        host->addGLSubComponent (editorView.get());
        host->addChildComponent (*editorView);
        editorView->setBounds (0, 0, 1280, 310);
        desktop = std::make_unique<KSGuiHarness::DesktopHost> (*host);
        KSGuiHarness::pumpMessages();
    }

    void TearDown() override
    {
        if (host != nullptr)
            host->stopAndWaitForClose (2000);
        desktop.reset();
        editorView.reset();
        if (host != nullptr)
            host->setLookAndFeel (nullptr);
        host.reset();
    }

    template <typename T = juce::Component>
    T& child (const juce::String& id)
    {
        auto* c = find<T> (*editorView, id);
        EXPECT_NE (c, nullptr) << id;
        return *c;
    }

    // A change from the host or a preset: the controller's tick, then the broadcasts.
    void fromHost (int index, float value)
    {
        processor->setParameterFromControl (index, value, nullptr);
        Zuno3ProcessorAccess::controller (*processor).refreshControls();
        KSGuiHarness::pumpMessages();
    }

    PointsPanel& panel() { return editorView->getPointsPanel(); }

    // Renders both half-discs at known levels offscreen in the live context and reads the frame back.
    void readBackHalfDiscs (const juce::String& pictureName);

    juce::Point<float> pointCentre (int tap)
    {
        return panel().getTapPoint (tap).point->getBounds().getCentre().toFloat();
    }

    std::unique_ptr<OpenGLComponent> host;
    std::unique_ptr<KSDelayUIV1> editorView;
    std::unique_ptr<KSGuiHarness::DesktopHost> desktop;
    KSDelayV1* delay = nullptr;
};

TEST_F (DelayEditorTest, ConstructionMatchesBothTexts)
{
    struct Row
    {
        const char* id;
        const char* name;
        const char* tooltip;
        int parameter;
        double step, low, high; // 0 step: not a slider
    };
    // Selected at construction: tap 2 of the default (the last activated one, index 1).
    for (const auto& r : { Row { "delay.bypass", "", "Bypass", 47, 0, 0, 0 },
                           Row { "delay.onOff", "", "OnOff", 126, 0, 0, 0 },
                           Row { "delay.sendFader", "", "DelaySendAll", 130, 0.1, -60, 6 },
                           Row { "delay.sendValue", "sendAllVSlider", "DelaySendAll", 130, 0.1, -60, 6 },
                           Row { "delay.reverbSendFader", "", "DelaySendReverb", 131, 0.1, -60, 6 },
                           Row { "delay.reverbSendValue", "sendReverbVSlider", "DelaySendReverb", 131, 0.1, -60, 6 },
                           Row { "delay.grid", "", "DelayGrid", 127, 0, 0, 0 },
                           Row { "delay.tapOnOff", "", "DelayOnOff", 139, 0, 0, 0 },
                           Row { "delay.pan", "PAN Slider", "DelayPan", 157, 1, -100, 100 },
                           Row { "delay.feedback", "Feedback Slider", "DelayFB", 151, 1, 0, 95 },
                           Row { "delay.lowCutSwitch", "", "DelayLCFSwitch", 175, 0, 0, 0 },
                           Row { "delay.lowCut", "Lowcut Freq Slider", "DelayLCFFreq", 187, 5, 20, 800 },
                           Row { "delay.highCutSwitch", "", "DelayHCFSwitch", 169, 0, 0, 0 },
                           Row { "delay.highCut", "Highcut Freq Slider", "DelayHCFFreq", 181, 50, 1200, 20000 },
                           Row { "delay.time", "Delay Time Slider", "DelayTime", 145, 1, 1, 8 },
                           Row { "delay.tempo", "Delay BPM Slider", "BPM", 128, 1, 1, 300 },
                           Row { "delay.sync", "", "BPMSync", 129, 0, 0, 0 },
                           Row { "delay.sendLock", "", "DelaySendLock", -1, 0, 0, 0 },
                           Row { "delay.volume", "VolumeGainSlider", "DelayVolGain", 163, 0.1, -60, 6 } })
    {
        auto& c = child (r.id);
        if (juce::String (r.name).isNotEmpty())
        {
            EXPECT_EQ (c.getName(), r.name) << r.id;
        }
        auto* tip = dynamic_cast<juce::TooltipClient*> (&c);
        ASSERT_NE (tip, nullptr) << r.id;
        EXPECT_EQ (tip->getTooltip(), juce::translate (r.tooltip)) << r.id;
        auto* control = dynamic_cast<KSAutomationControl*> (&c);
        ASSERT_NE (control, nullptr) << r.id;
        EXPECT_EQ (control->getIndex(), r.parameter) << r.id;
        if (r.step > 0)
        {
            auto& s = dynamic_cast<juce::Slider&> (c);
            EXPECT_DOUBLE_EQ (s.getInterval(), r.step) << r.id;
            EXPECT_DOUBLE_EQ (s.getMinimum(), r.low) << r.id;
            EXPECT_DOUBLE_EQ (s.getMaximum(), r.high) << r.id;
        }
    }
    for (const auto& [id, name, tip] : { std::tuple { "delay.inputMeter", "", "InMeter" },
                                         { "delay.sendMeter", "", "SendMeter" },
                                         { "delay.reverbSendMeter", "", "SendReverbMeter" } })
        EXPECT_EQ (child<FXMeter> (id).getTooltip(), juce::translate (tip)) << id << name;
    for (const auto& [id, name] : { std::pair { "delay.pointName", "PointName" }, { "delay.panImage", "PanImage" },
                                    { "delay.feedbackImage", "FeedbackImage" }, { "delay.volumeImage", "VolumeLabel" } })
        EXPECT_EQ (child (id).getName(), name) << id;
    EXPECT_EQ (child<FXClickButton> ("delay.remove").getTooltip(), juce::translate ("DelayRemove"));
    EXPECT_EQ (child<PresetComponent> ("delay.presetBar").getLoadButton().getTooltip(), juce::translate ("EchoLoad"));

    // Bounds from the table (h = 310).
    EXPECT_EQ (child ("delay.sendValue").getBounds(), juce::Rectangle<int> (1150, 279, 35, 26));
    EXPECT_EQ (child ("delay.pointsPanel").getBounds(), juce::Rectangle<int> (416, 33, 420, 219));
    EXPECT_EQ (child ("delay.sendLock").getBounds(), juce::Rectangle<int> (1251, 283, 18, 18));

    // Grid: "1/" and the note names, id = value + 1.
    auto& grid = child<FXComboBox> ("delay.grid");
    ASSERT_EQ (grid.getNumItems(), 18);
    for (int i = 0; i < 18; ++i)
    {
        EXPECT_EQ (grid.getItemId (i), i + 1);
        EXPECT_EQ (grid.getItemText (i), juce::String ("1/") + DelayNoteNames[i]);
    }
    EXPECT_EQ (grid.getSelectedId(), list().getIntValue (127) + 1);
    fromHost (127, 3.0f);
    EXPECT_EQ (grid.getSelectedId(), 4);
    EXPECT_EQ (grid.getText(), "1/8");

    // The send lock starts off in every new editor and says so to the delay;
    // a never-shown editor leaves metering off.
    EXPECT_FALSE (child<juce::Button> ("delay.sendLock").getToggleState());
    delay->sendLock = true;
    TearDown();
    build();
    EXPECT_FALSE (delay->sendLock.load());
    EXPECT_FALSE (delay->meteringOn.load());
    EXPECT_FALSE (editorView->isTimerRunning());
}

TEST_F (DelayEditorTest, TapRowFollowsTheSelection)
{
    auto& name = child<juce::Label> ("delay.pointName");
    ASSERT_EQ (panel().getSelectedTap(), 1);
    EXPECT_EQ (name.getText(), "R2"); // pan +20
    EXPECT_EQ (name.findColour (juce::Label::textColourId), juce::Colour (BandColours[1]));

    // Tap 3 activated by a preset (pan 0, ring 0) keeps the selection; a hover selects it.
    fromHost (158, 0.0f);
    fromHost (146, 1.0f);
    fromHost (134, 1.0f);
    fromHost (140, 1.0f);
    EXPECT_EQ (panel().getSelectedTap(), 1);
    ASSERT_TRUE (panel().getTapPoint (2).point->isVisible());
    KSGuiHarness::mouseMove (panel(), pointCentre (2));
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (panel().getSelectedTap(), 2);
    EXPECT_EQ (name.getText(), "L3");
    EXPECT_EQ (name.findColour (juce::Label::textColourId), juce::Colour (0xff00ecb4));
    const auto controls = editorView->tapControls();
    const int bases[] { 138, 156, 150, 174, 186, 168, 180, 144, 162 };
    for (size_t i = 0; i < controls.size(); ++i)
        EXPECT_EQ (controls[i]->getIndex(), bases[i] + 2) << i;
    EXPECT_TRUE (child<juce::Button> ("delay.tapOnOff").getToggleState());
    EXPECT_EQ (child<juce::Slider> ("delay.time").getValue(), 1.0);

    // No tap left: the row is disabled and unbound, the name keeps its text.
    for (int t : { 0, 1, 2 })
        fromHost (132 + t, -1.0f);
    EXPECT_EQ (panel().getSelectedTap(), -1);
    for (auto* c : controls)
    {
        EXPECT_EQ (c->getIndex(), -1);
        EXPECT_FALSE (dynamic_cast<juce::Component*> (c)->isEnabled());
    }
    EXPECT_FALSE (name.isEnabled());
    EXPECT_EQ (name.getText(), "L3");
}

TEST_F (DelayEditorTest, HoverAndDragsWriteTimeAndPanInTheGesturesOfThePress)
{
    HostWatch watch (list(), { 144, 156, 145, 157 });
    auto& p = panel();
    // Hover over tap 1's point selects it; leaving keeps it.
    KSGuiHarness::mouseMove (p, pointCentre (0));
    EXPECT_EQ (p.getSelectedTap(), 0);
    KSGuiHarness::mouseMove (p, { 5.0f, 5.0f });
    EXPECT_EQ (p.getSelectedTap(), 0);
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (child<juce::Label> ("delay.pointName").getText(), "L1");

    // Press on tap 1 and drag to the far left of ring 0.
    const auto from = pointCentre (0);
    KSGuiHarness::mouseDown (p, from);
    EXPECT_TRUE (p.isDragging());
    const juce::Point<float> target { 177.0f + 9.0f, 200.0f + 9.0f };
    KSGuiHarness::mouseDown (p, target); // a move while pressed: a drag
    const auto afterDrag = watch.log;
    // An auto-repeat without movement changes nothing.
    KSGuiHarness::mouseDown (p, target);
    EXPECT_EQ (watch.log, afterDrag);
    EXPECT_EQ (list().getParameterValue (144), 1.0f);
    EXPECT_EQ (list().getParameterValue (156), -100.0f);
    EXPECT_EQ (p.getTapPoint (0).position, juce::Point<int> (177, 200));
    // Automation removes the dragged tap mid-drag, which moves the selection to tap 2.
    fromHost (132, -1.0f);
    EXPECT_EQ (p.getSelectedTap(), 1);
    KSGuiHarness::mouseUp (p, target);
    KSGuiHarness::pumpMessages();
    // The gesture opened at the press is the one closed (the time is no host
    // parameter: its gesture, wrapped around its write too, stays inside the list).
    EXPECT_EQ (watch.log, "[156 w156 ]156 ");

    // A press that misses every point starts no drag.
    watch.log.clear();
    KSGuiHarness::mouseDown (p, { 400.0f, 10.0f });
    KSGuiHarness::mouseDown (p, { 380.0f, 40.0f });
    KSGuiHarness::mouseUp (p, { 380.0f, 40.0f });
    EXPECT_EQ (watch.log, "");
}

TEST_F (DelayEditorTest, DoubleClicksAddTapsUpToSixAndReuseTheLowestFree)
{
    auto& p = panel();
    ASSERT_EQ (delay->getActivatedCount(), 2);
    // On the centre line right of the centre, at ring 3: tap 3 at pan +100, time 4.
    KSGuiHarness::doubleClick (p, { 301.0f + 9.0f, 200.0f + 9.0f });
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (delay->getActivatedCount(), 3);
    EXPECT_EQ (p.getSelectedTap(), 2);
    EXPECT_EQ (list().getParameterValue (134), 1.0f);
    EXPECT_EQ (list().getParameterValue (140), 1.0f);
    EXPECT_EQ (list().getParameterValue (146), 4.0f);
    EXPECT_EQ (list().getParameterValue (158), 100.0f);
    EXPECT_TRUE (p.getTapPoint (2).point->isVisible());
    EXPECT_EQ (child<juce::Label> ("delay.pointName").getText(), "R3");

    // Below the grid's last row nothing is added.
    KSGuiHarness::doubleClick (p, { 100.0f, 201.0f + 9.0f });
    EXPECT_EQ (delay->getActivatedCount(), 3);

    for (int i = 0; i < 3; ++i)
        KSGuiHarness::doubleClick (p, { 60.0f + 40.0f * (float) i, 150.0f });
    EXPECT_EQ (delay->getActivatedCount(), 6);
    // Six taps: a double click is refused.
    KSGuiHarness::doubleClick (p, { 350.0f, 150.0f });
    EXPECT_EQ (delay->getActivatedCount(), 6);

    // Remove tap 2 (selected first by hover), then a double click reuses it.
    KSGuiHarness::mouseMove (p, pointCentre (1));
    ASSERT_EQ (p.getSelectedTap(), 1);
    KSGuiHarness::click (child ("delay.remove"));
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (list().getParameterValue (133), -1.0f);
    EXPECT_FALSE (p.getTapPoint (1).point->isVisible());
    EXPECT_EQ (p.getSelectedTap(), 5);
    EXPECT_EQ (delay->getActivatedCount(), 5);
    KSGuiHarness::doubleClick (p, { 350.0f, 150.0f });
    EXPECT_EQ (delay->getActivatedCount(), 6);
    EXPECT_EQ (p.getSelectedTap(), 1);
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (child<juce::Label> ("delay.pointName").getText(), "R2");
    keepForReview (*editorView, "delay_editor_six_taps");
}

TEST_F (DelayEditorTest, TempoSyncByClickPresetAutomationAndMessageZero)
{
    auto& tempo = editorView->getTempoSlider();
    auto& sync = child<juce::Button> ("delay.sync");
    list().tempoBpm = 92.6;
    fromHost (128, 140.0f);
    ASSERT_TRUE (sync.getToggleState()); // the default
    editorView->refreshTempoSlider();    // editor message 0
    EXPECT_EQ (tempo.getValue(), 93.0);

    KSGuiHarness::click (sync);
    EXPECT_EQ (list().getParameterValue (129), -1.0f);
    EXPECT_EQ (tempo.getValue(), 140.0);
    EXPECT_TRUE (tempo.isEnabled());
    KSGuiHarness::click (sync);
    EXPECT_EQ (tempo.getValue(), 93.0);
    EXPECT_FALSE (tempo.isEnabled());

    // Sync switched off by a preset or automation frees the field as a click does.
    fromHost (129, -1.0f);
    EXPECT_FALSE (sync.getToggleState());
    EXPECT_EQ (tempo.getValue(), 140.0);
    EXPECT_TRUE (tempo.isEnabled());
    fromHost (129, 1.0f);
    EXPECT_EQ (tempo.getValue(), 93.0);
    EXPECT_FALSE (tempo.isEnabled());

    // A new host tempo reaches the field through message 0 only.
    list().tempoBpm = 120.4;
    editorView->refreshTempoSlider();
    EXPECT_EQ (tempo.getValue(), 120.0);
    EXPECT_FALSE (tempo.isEnabled());
}

TEST_F (DelayEditorTest, MeteringRunsExactlyWhileShownWithDelayAndEffectsOn)
{
    struct Case
    {
        bool visible, delayOn, effectsOn;
    };
    for (const auto& c : { Case { false, true, true }, Case { true, true, true }, Case { true, false, true },
                           Case { true, true, false }, Case { true, false, false }, Case { false, false, true } })
    {
        fromHost (126, c.delayOn ? 1.0f : -1.0f);
        fromHost (47, c.effectsOn ? 1.0f : -1.0f);
        editorView->setVisible (c.visible);
        KSGuiHarness::pumpMessages();
        const bool wanted = c.visible && c.delayOn && c.effectsOn;
        EXPECT_EQ (editorView->isTimerRunning(), wanted) << c.visible << c.delayOn << c.effectsOn;
        EXPECT_EQ (delay->meteringOn.load(), wanted) << c.visible << c.delayOn << c.effectsOn;
        if (! wanted)
        {
            EXPECT_EQ (editorView->getInputMeter().levelLeft, -60.0f);
            EXPECT_TRUE (editorView->hidden.load());
        }
    }
    // A click on the delay's switch decides too.
    fromHost (47, 1.0f);
    fromHost (126, 1.0f);
    editorView->setVisible (true);
    ASSERT_TRUE (editorView->isTimerRunning());
    KSGuiHarness::click (child ("delay.onOff"));
    EXPECT_EQ (list().getParameterValue (126), -1.0f);
    EXPECT_FALSE (editorView->isTimerRunning());
    EXPECT_FALSE (delay->meteringOn.load());

    // Destruction clears the flag.
    KSGuiHarness::click (child ("delay.onOff"));
    EXPECT_TRUE (delay->meteringOn.load());
    TearDown();
    EXPECT_FALSE (delay->meteringOn.load());
}

TEST_F (DelayEditorTest, TicksFeedMetersAndHalfDiscsAndResetsEmptyTheRingsFromTheReader)
{
    fromHost (126, 1.0f);
    editorView->setVisible (true);
    ASSERT_TRUE (delay->meteringOn.load());
    // The writer's side: one value in each ring.
    const auto push = [this] (float in, float echo, float gain) {
        delay->inputLeft.updatePeak (juce::Decibels::decibelsToGain (in));
        delay->inputLeft.pushLevelAndPeak();
        delay->inputRight.updatePeak (juce::Decibels::decibelsToGain (in));
        delay->inputRight.pushLevelAndPeak();
        delay->sendLeft.updatePeak (juce::Decibels::decibelsToGain (echo), gain);
        delay->sendLeft.pushLevelPair();
        delay->sendRight.updatePeak (juce::Decibels::decibelsToGain (echo - 6.0f), gain);
        delay->sendRight.pushLevelPair();
        delay->reverbSendLeft.updatePeak (juce::Decibels::decibelsToGain (echo));
        delay->reverbSendLeft.pushLevelAndPeak();
        delay->reverbSendRight.updatePeak (juce::Decibels::decibelsToGain (echo));
        delay->reverbSendRight.pushLevelAndPeak();
    };
    editorView->timerCallback(); // nothing waiting: nothing changes
    EXPECT_TRUE (editorView->hidden.load());

    push (-6.0f, -12.0f, 1.0f);
    editorView->timerCallback();
    EXPECT_FALSE (editorView->hidden.load());
    EXPECT_NEAR (editorView->getInputMeter().levelLeft, -6.0f, 0.01f);
    EXPECT_NEAR (editorView->getSendMeter().levelLeft, -12.0f, 0.01f);
    EXPECT_NEAR (editorView->getSendMeter().levelRight, -18.0f, 0.01f);
    EXPECT_GT (editorView->leftMesh.radiusAt (100), editorView->innerRadius);
    EXPECT_LT (editorView->rightMesh.radiusAt (100), editorView->leftMesh.radiusAt (100));

    // Values waiting when metering stops are dropped by the reader; the
    // writer's index is never touched, so its next value arrives alone.
    push (-3.0f, -9.0f, 1.0f);
    push (-3.0f, -9.0f, 1.0f);
    fromHost (126, -1.0f);
    EXPECT_EQ (delay->inputLeft.readyCount(), 0);
    EXPECT_EQ (delay->sendRight.readyCount(), 0);
    EXPECT_TRUE (editorView->hidden.load());
    EXPECT_EQ (editorView->leftMesh.radiusAt (100), editorView->innerRadius);
    push (-20.0f, -30.0f, 1.0f);
    EXPECT_EQ (delay->inputLeft.readyCount(), 1);
    EXPECT_NEAR (delay->inputLeft.popLevel(), -20.0f, 0.01f);
}

// The delay editor on the real processor while an audio thread plays notes
// through the echo: meters and half-discs move, taps and locks change under
// it, and the audio thread allocates nothing.
TEST_F (DelayEditorTest, AudioThreadFeedsTheDisplaysWithoutAllocating)
{
    fromHost (126, 1.0f);
    fromHost (47, 1.0f);
    fromHost (130, 0.0f);
    editorView->setVisible (true);
    AudioThreadStandIn audio (*processor);
    audio.playNote (52);
    ASSERT_TRUE (audio.renderBlocks (40));
    bool moved = KSGuiHarness::pumpUntil ([&] {
        audio.renderSounding (52);
        return editorView->getInputMeter().levelLeft > -60.0f && ! editorView->hidden.load();
    }, 20000);
    EXPECT_TRUE (moved);
    auto& p = panel();
    KSGuiHarness::doubleClick (p, { 60.0f, 150.0f });
    KSGuiHarness::click (child ("delay.sendLock"));
    EXPECT_TRUE (delay->sendLock.load());
    ASSERT_TRUE (audio.renderBlocks (20));
    KSGuiHarness::mouseMove (p, pointCentre (0));
    KSGuiHarness::mouseDown (p, pointCentre (0));
    KSGuiHarness::mouseDown (p, pointCentre (0).translated (30.0f, 10.0f));
    KSGuiHarness::mouseUp (p, pointCentre (0));
    ASSERT_TRUE (audio.renderBlocks (20));
    KSGuiHarness::click (child ("delay.remove"));
    ASSERT_TRUE (audio.renderBlocks (20));
    EXPECT_EQ (audio.heapCalls.load(), 0u);
    EXPECT_GT (audio.peak.load(), 0.0f);
}

// One frame of both half-discs at known levels, rendered into an offscreen
// buffer in the live context and read back.
void DelayEditorTest::readBackHalfDiscs (const juce::String& pictureName)
{
    host->startRendering();
    if (! KSGuiHarness::pumpUntil ([&] { return host->hasLiveContext(); }, 5000))
        GTEST_SKIP() << "no OpenGL context could be made here";
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return editorView->hasProgram(); }, 5000));
    for (int i = 0; i < 101; ++i)
    {
        editorView->pushLevel (editorView->leftMesh, 0.0f, 0.0f);     // 206.4 px
        editorView->pushLevel (editorView->rightMesh, -10.0f, 0.0f);  // 176 px
    }
    editorView->hidden = false;
    juce::Image frame (juce::Image::ARGB, 1280, 310, true);
    std::atomic<bool> drawn { false };
    host->openGLContext.executeOnGLThread (
        [&] (juce::OpenGLContext& context) {
            juce::OpenGLFrameBuffer buffer;
            if (! buffer.initialise (context, 1280, 310))
                return;
            buffer.makeCurrentRenderingTarget();
            juce::gl::glViewport (0, 0, 1280, 310);
            juce::OpenGLHelpers::clear (juce::Colours::black);
            editorView->drawLevelDisplay();
            std::vector<juce::PixelARGB> pixels (1280 * 310);
            buffer.readPixels (pixels.data(), { 0, 0, 1280, 310 });
            buffer.releaseAsRenderingTarget();
            const juce::Image::BitmapData data (frame, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < 310; ++y)
                for (int x = 0; x < 1280; ++x)
                    data.setPixelColour (x, y, juce::Colour (pixels[(size_t) (y * 1280 + x)]));
            drawn = true;
        },
        true);
    ASSERT_TRUE (drawn.load());
    // Rows may come back bottom-up: the discs hang from row 30 (or 279 when flipped).
    const auto lit = [&] (int x, int y) { return frame.getPixelAt (x, y).getGreen() > 20; };
    const auto extent = [&] (int x) {
        int lo = -1, hi = -1;
        for (int y = 0; y < 310; ++y)
            if (lit (x, y))
            {
                lo = lo < 0 ? y : lo;
                hi = y;
            }
        return std::pair { lo, hi };
    };
    const auto [leftLo, leftHi] = extent (344);
    const auto [rightLo, rightHi] = extent (909);
    ASSERT_GE (leftLo, 0);
    ASSERT_GE (rightLo, 0);
    const bool flipped = leftLo > 30 + 24 + 6; // upright, the lit part starts at the inner radius
    const auto reach = [flipped] (int lo, int hi) { return flipped ? 309 - lo : hi; };
    const auto start = [flipped] (int lo, int hi) { return flipped ? 309 - hi : lo; };
    // From the inner radius (24 px below the centre row) to 206.4 and 176 px.
    EXPECT_NEAR (start (leftLo, leftHi), 30 + 24, 3);
    EXPECT_NEAR (reach (leftLo, leftHi), 30 + 206, 3);
    EXPECT_NEAR (reach (rightLo, rightHi), 30 + 176, 3);
    // Translucent blue over black: no red, green about 0.18 x 0.69 of full.
    const auto c = frame.getPixelAt (344, flipped ? 209 : 100);
    EXPECT_EQ (c.getRed(), 0);
    EXPECT_NEAR (c.getGreen(), 0.18 * 0.6902 * 255, 4);

    if (const char* dir = std::getenv ("ZUNO_EDITOR_PICTURE_DIR"))
    {
        // Upright, as the page shows it.
        juce::Image upright (juce::Image::ARGB, 1280, 310, true);
        juce::Graphics g (upright);
        if (flipped)
            g.addTransform (juce::AffineTransform::verticalFlip (310.0f));
        g.drawImageAt (frame, 0, 0);
        const auto file = juce::File (dir).getChildFile (pictureName + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (upright, out);
    }
    EXPECT_FALSE (lit (600, 100)); // between the discs
}

TEST_F (DelayEditorTest, HalfDiscFrameReadBack)
{
    readBackHalfDiscs ("delay_half_discs_gl");
}

// The same frame in a 3.2 core context (the framework binds its own vertex array there).
TEST_F (DelayEditorTest, HalfDiscFrameReadBackInACoreContext)
{
    host->openGLContext.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    readBackHalfDiscs ("delay_half_discs_gl_core");
    if (host->hasLiveContext())
    {
        double glslVersion = 0.0;
        host->openGLContext.executeOnGLThread ([&] (juce::OpenGLContext&) { glslVersion = juce::OpenGLShaderProgram::getLanguageVersion(); }, true);
        EXPECT_GE (glslVersion, 1.5); // GLSL 1.50 comes with 3.2
    }
}
