#include "amp/KSAmpModule.h"
#include "base/AmpVocabulary.h"
#include "tests/ui/EditorHarness.h"
#include "ui/pages/KSAmpCabPanel.h"
#include "ui/pages/KSAmpHeadPanel.h"

#include <map>

namespace
{
    // What the host hears of some parameters: writes and gesture brackets, in order.
    struct HostWatch : juce::AudioProcessorParameter::Listener
    {
        HostWatch (KFGParameterList& list, std::initializer_list<int> indices) : list (list)
        {
            for (int i : indices)
                if (auto* host = list.getParameter (i)->hostParameter)
                {
                    host->addListener (this);
                    watched[host->getParameterIndex()] = i;
                }
        }
        ~HostWatch() override
        {
            for (auto [hostIndex, index] : watched)
                list.getParameter (index)->hostParameter->removeListener (this);
        }
        void parameterValueChanged (int hostIndex, float) override { log += "w" + juce::String (watched[hostIndex]) + " "; }
        void parameterGestureChanged (int hostIndex, bool starting) override
        {
            log += (starting ? "[" : "]") + juce::String (watched[hostIndex]) + " ";
        }

        KFGParameterList& list;
        std::map<int, int> watched;
        juce::String log;
    };
}

TEST (AmpCabLayout, MicrophonePicturesCabinetWrapAndColumns)
{
    using namespace KSAmpCabLayout;
    struct Case
    {
        int box, value, picture;
    };
    // "Dyn609" (5) is row 2: left picture 4; "Con87" (2) is row 3: right picture 7;
    // a value in no row shows nothing on that side.
    for (const auto& c : { Case { 0, 5, 4 }, Case { 1, 2, 7 }, Case { 0, 0, 0 }, Case { 1, 7, 15 }, Case { 0, -1, -1 },
                           Case { 1, 8, -1 } })
        EXPECT_EQ (microphonePicture (c.box, c.value), c.picture) << c.box << " " << c.value;
    EXPECT_EQ (stepCabinet (0, false), 7);
    EXPECT_EQ (stepCabinet (7, true), 0);
    EXPECT_EQ (stepCabinet (3, true), 4);
    EXPECT_EQ (stepCabinet (3, false), 2);
    EXPECT_EQ (columnX (0), 956);
    EXPECT_EQ (columnX (4), 1216);
    EXPECT_EQ (cabinetCaption ("4x12-Ri"), "Ri");
    EXPECT_EQ (cabinetCaption ("a-b-c"), "b-c");
    EXPECT_EQ (cabinetCaption ("plain"), "plain");
}

// The cabinet view alone on the real processor, shown on the desktop.
class CabinetViewTest : public EditorHarness
{
protected:
    void SetUp() override
    {
        ASSERT_EQ (generatorError, "");
        startProcessor();
        list().animationOff = true;
        host = std::make_unique<juce::Component>();
        host->setSize (1280, 640);
        label = std::make_unique<ValueLabel>();
        host->addAndMakeVisible (*label);
        view = std::make_unique<KSAmpCabPanel> (processor.get(), &list(), label.get());
        host->addAndMakeVisible (*view);
        host->addToDesktop (0);
        host->setVisible (true);
        KSGuiHarness::pumpMessages();
    }

    void TearDown() override
    {
        view.reset();
        label.reset();
        host.reset();
    }

    template <typename T = juce::Component>
    T& child (const juce::String& id)
    {
        auto* c = find<T> (*view, id);
        EXPECT_NE (c, nullptr) << id;
        return *c;
    }

    // A change from the host or a preset: the controller's tick, then the broadcasts.
    void fromHost (int index, float value)
    {
        processor->setParameterFromControl (index, value, nullptr);
        processor->controller.refreshControls();
        KSGuiHarness::pumpMessages();
    }

    std::vector<int> visibleMicrophones (int side)
    {
        std::vector<int> shown;
        for (int i = side; i < 16; i += 2)
            if (child ("amp.microphone." + juce::String (i)).isVisible())
                shown.push_back (i);
        return shown;
    }

    void drag (juce::Component& c, int dy)
    {
        const auto from = c.getLocalBounds().getCentre().toFloat();
        KSGuiHarness::mouseMove (c, from);
        KSGuiHarness::mouseDown (c, from);
        for (int y = 1; y <= std::abs (dy); ++y)
            KSGuiHarness::mouseDown (c, from.translated (0.0f, (float) (dy < 0 ? -y : y)));
        KSGuiHarness::mouseUp (c, from.translated (0.0f, (float) dy));
        KSGuiHarness::pumpMessages();
    }

    std::unique_ptr<juce::Component> host;
    std::unique_ptr<ValueLabel> label;
    std::unique_ptr<KSAmpCabPanel> view;
};

TEST_F (CabinetViewTest, BoxesCaptionsAndPictures)
{
    auto& mic1 = child<KSComboBoxV1> ("amp.mic1Box");
    mic1.setSelectedItemIndex (2, juce::sendNotificationSync); // "Dyn609"
    EXPECT_EQ (list().getParameterValue (287), 5.0f);
    EXPECT_EQ (visibleMicrophones (0), std::vector<int> { 4 });
    EXPECT_EQ (child<juce::Label> ("amp.caption.mic1").getText(), "Dyn609");

    fromHost (288, 2.0f); // "Con87", as a preset sets it
    EXPECT_EQ (child<KSComboBoxV1> ("amp.mic2Box").getSelectedItemIndex(), 3);
    EXPECT_EQ (visibleMicrophones (1), std::vector<int> { 7 });
    EXPECT_EQ (child<juce::Label> ("amp.caption.mic2").getText(), "Con87");

    child<KSComboBoxV1> ("amp.cabinetBox").setSelectedItemIndex (7, juce::sendNotificationSync); // "4x12-Ri"
    EXPECT_EQ (list().getParameterValue (289), 7.0f);
    EXPECT_EQ (child<juce::Label> ("amp.caption.master").getText(), "Ri");
    processor->controller.refreshControls();
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (view->getCurrentCabinet(), 7);
    EXPECT_TRUE (child ("amp.cabinet.7").isVisible());
    EXPECT_FALSE (child ("amp.cabinet.0").isVisible());
    EXPECT_EQ (child ("amp.cabinet.7").getBounds(), juce::Rectangle<int> (192, 95, 572, 545));

    // The mixer columns stand at 956 + 65c.
    for (int c = 0; c < 5; ++c)
    {
        const char* names[] { "mic1", "mic2", "room", "di", "master" };
        EXPECT_EQ (child (juce::String ("amp.caption.") + names[c]).getX(), 956 + 65 * c);
        EXPECT_EQ (child (juce::String ("amp.gain.") + names[c]).getX(), 956 + 65 * c + 21);
    }
    keepForReview (*host, "amp_cabinet_view");
}

TEST_F (CabinetViewTest, ArrowsWrapWithAndWithoutSlides)
{
    for (const bool slides : { false, true })
    {
        SCOPED_TRACE (slides ? "slides" : "immediate");
        list().animationOff = ! slides;
        fromHost (289, 0.0f);
        fromHost (289, 1.0f);
        fromHost (289, 0.0f);
        ASSERT_EQ (view->getCurrentCabinet(), 0);
        struct Step
        {
            const char* arrow;
            int expected;
            const char* caption;
        };
        for (const auto& s : { Step { "amp.cabinetLeft", 7, "Ri" }, Step { "amp.cabinetRight", 0, "57D" },
                               Step { "amp.cabinetRight", 1, "65T" } })
        {
            KSGuiHarness::click (child (s.arrow));
            EXPECT_EQ (view->getCurrentCabinet(), s.expected);
            EXPECT_EQ (list().getParameterValue (289), (float) s.expected);
            auto& shown = child ("amp.cabinet." + juce::String (s.expected));
            EXPECT_TRUE (shown.isVisible());
            const juce::Rectangle<int> home (192, 95, 572, 545);
            if (slides)
            {
                EXPECT_NE (shown.getBounds(), home) << "the new cabinet slides in";
                EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return shown.getBounds() == home; }, 5000));
            }
            EXPECT_EQ (shown.getBounds(), home);
            processor->controller.refreshControls();
            KSGuiHarness::pumpMessages();
            EXPECT_EQ (child<KSComboBoxV1> ("amp.cabinetBox").getSelectedItemIndex(), s.expected);
            EXPECT_EQ (child<juce::Label> ("amp.caption.master").getText(), s.caption);
        }
    }
}

TEST_F (CabinetViewTest, MuteSoloInvertWriteOnOff)
{
    for (const auto& id : { "amp.mute.mic1", "amp.solo.master", "amp.invert.di" })
    {
        auto& b = child<KSStateButton> (id);
        const int index = b.getIndex();
        KSGuiHarness::click (b);
        EXPECT_EQ (list().getParameterValue (index), 1.0f) << id;
        KSGuiHarness::click (b);
        EXPECT_EQ (list().getParameterValue (index), -1.0f) << id;
    }
}

// Links x dragged control: followers move by the same amount, each write in
// its own gesture; the master and the pans never lead.
TEST_F (CabinetViewTest, GainLinks)
{
    struct Case
    {
        std::array<bool, 4> links;
        const char* dragged;
        std::array<bool, 4> followers; // which channel gains move besides the dragged one
    };
    const Case cases[] = {
        { { true, true, false, false }, "amp.gain.mic1", { false, true, false, false } },
        { { true, true, false, true }, "amp.gain.di", { true, true, false, false } },
        { { true, true, false, false }, "amp.gain.room", { false, false, false, false } },
        { { false, true, true, false }, "amp.gain.mic1", { false, false, false, false } },
        { { true, true, true, true }, "amp.gain.master", { false, false, false, false } },
        { { true, true, true, true }, "amp.pan.mic1", { false, false, false, false } },
    };
    const char* gains[] { "amp.gain.mic1", "amp.gain.mic2", "amp.gain.room", "amp.gain.di" };
    KSStateButton* links[] { &child<KSStateButton> ("amp.link.mic1"), &child<KSStateButton> ("amp.link.mic2"),
                             &child<KSStateButton> ("amp.link.room"), &child<KSStateButton> ("amp.link.di") };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dragged);
        // Links from the last case end first: a linked leader set from outside moves its followers.
        for (int i = 0; i < 4; ++i)
            links[i]->setToggleState (false, juce::dontSendNotification);
        for (int i = 0; i < 4; ++i)
            view->setupGainLinks (&child<KSKnob> (gains[i]));
        for (int i = 0; i < 4; ++i)
        {
            fromHost (295 + i, 1.0f);
            links[i]->setToggleState (c.links[(size_t) i], juce::dontSendNotification);
        }
        fromHost (299, 1.0f);
        HostWatch watch (list(), { 295, 296, 297, 298 });
        auto& dragged = child<KSKnob> (c.dragged);
        const double before = dragged.getValue();
        drag (dragged, -20);
        const double moved = dragged.getValue() - before;
        EXPECT_NE (moved, 0.0);
        for (int i = 0; i < 4; ++i)
        {
            auto& g = child<KSKnob> (gains[i]);
            if (&g == &dragged)
                continue;
            const float value = list().getParameterValue (295 + i);
            if (c.followers[(size_t) i])
            {
                EXPECT_NEAR (g.getValue(), 1.0 + moved, 1e-6) << gains[i];
                EXPECT_NEAR (value, 1.0 + moved, 1e-6) << gains[i];
                // Every write of a follower lies inside its gesture.
                const auto log = watch.log;
                const auto open = log.indexOf ("[" + juce::String (295 + i) + " ");
                const auto close = log.indexOf ("]" + juce::String (295 + i) + " ");
                const auto lastWrite = log.lastIndexOf ("w" + juce::String (295 + i) + " ");
                EXPECT_GE (lastWrite, 0);
                EXPECT_LT (open, log.indexOf ("w" + juce::String (295 + i) + " ")) << log;
                EXPECT_GT (close, lastWrite) << log;
            }
            else
            {
                EXPECT_EQ (value, 1.0f) << gains[i];
            }
        }
    }
}

TEST_F (CabinetViewTest, DIDelayWrittenOncePerDragAndOnChangesWithoutDrag)
{
    auto& delay = child<KSKnob> ("amp.pan.di");
    fromHost (293, 1.0f);
    {
        HostWatch watch (list(), { 293 });
        drag (delay, -15);
        EXPECT_EQ (watch.log, "[293 w293 ]293 ");
        EXPECT_FLOAT_EQ (list().getParameterValue (293), (float) delay.getValue());
        EXPECT_NE (delay.getValue(), 1.0);
    }
    {
        // Keys, accessibility and the Ctrl reset move the value without a drag bracket.
        HostWatch watch (list(), { 293 });
        delay.setValue (2.5, juce::sendNotificationSync);
        EXPECT_EQ (watch.log, "[293 w293 ]293 ");
        EXPECT_FLOAT_EQ (list().getParameterValue (293), 2.5f);
    }
    {
        // A typed value: snapped, written once inside one gesture, with the label showing it.
        label->attachToSlider (&delay);
        HostWatch watch (list(), { 293 });
        label->setText ("3.27", juce::sendNotificationSync);
        EXPECT_EQ (watch.log, "[293 w293 ]293 ");
        EXPECT_FLOAT_EQ (list().getParameterValue (293), 3.3f);
        EXPECT_NEAR (delay.getValue(), 3.3, 1e-9);
    }
}

TEST_F (CabinetViewTest, ChannelMeteringFollowsShowingAndAmpSwitch)
{
    auto* amp = list().ampModule;
    ASSERT_NE (amp, nullptr);
    struct Case
    {
        bool hostShown, viewVisible, ampOn, metering;
    };
    for (const auto& c : { Case { true, true, true, true }, Case { true, true, false, false },
                           Case { false, true, true, false }, Case { true, false, true, false } })
    {
        SCOPED_TRACE (testing::Message() << c.hostShown << c.viewVisible << c.ampOn);
        list().setParameterValue (202, c.ampOn ? 1.0f : -1.0f);
        host->setVisible (c.hostShown);
        view->setVisible (c.viewVisible);
        view->visibilityChanged();
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ (amp->getChannelMeters (ch).isEnabled(), c.metering) << ch;
        host->setVisible (true);
        view->setVisible (true);
    }
}

//==============================================================================
TEST (AmpHeadLayout, ChannelPlacementWrapAndCabinets)
{
    using namespace AmpHeadTables;
    const int xs[9] { 347, 403, 459, 556, 612, 668, 765, 821, 877 };
    for (int k = 0; k < channelKnobs; ++k)
    {
        EXPECT_EQ (channelKnobX (k), xs[k % 9]) << k;
        EXPECT_EQ (channelKnobY (k), k < 9 ? 293 : 352) << k;
    }
    // Radio and lamp j belong to channel j + 1 (the right group first); mode switch i to channel 3 - i.
    EXPECT_EQ (channelRadioX (0), 931);
    EXPECT_EQ (channelRadioX (2), 513);
    EXPECT_EQ (channelLampX (0), 935);
    EXPECT_EQ (channelLampX (2), 517);
    EXPECT_EQ (modeSwitchX (0), 513);
    EXPECT_EQ (modeSwitchX (2), 931);

    using KSAmpHeadLayout::stepHead;
    EXPECT_EQ (stepHead (6, true), 0);
    EXPECT_EQ (stepHead (0, false), 6);
    EXPECT_EQ (stepHead (2, true), 3);
    const int cabinets[7] { 0, 1, 2, 3, 4, 6, 7 };
    for (int h = 0; h < 7; ++h)
        EXPECT_EQ (KSAmpHeadLayout::cabinetFor (h), cabinets[h]) << h;
    EXPECT_EQ (KSAmpHeadLayout::dotX (6), 1239);
}
