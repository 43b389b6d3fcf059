#include "base/LocalAppInfo.h"
#include "params/KSMidiLearn.h"
#include "tests/ui/EditorHarness.h"
#include "ui/fx/KSADSRCurve.h"
#include "ui/kit/KSMidiLearnWindow.h"
#include "ui/kit/KSStarsV4.h"

#include <map>

namespace
{
    using namespace KSEnvelopeGeometry;

    KSEnvelopeHandle handle (float value, float minimum, float maximum)
    {
        KSEnvelopeHandle h;
        h.value = value;
        h.minimum = minimum;
        h.maximum = maximum;
        return h;
    }

    // Host-side record of writes and gesture brackets, in order.
    struct EnvelopeHostWatch : juce::AudioProcessorParameter::Listener
    {
        EnvelopeHostWatch (KFGParameterList& l, int first, int last) : list (l)
        {
            for (int i = first; i <= last; ++i)
                if (auto* host = list.getParameter (i)->hostParameter)
                {
                    host->addListener (this);
                    watched[host->getParameterIndex()] = i;
                }
        }
        ~EnvelopeHostWatch() override
        {
            for (auto [hostIndex, index] : watched)
                list.getParameter (index)->hostParameter->removeListener (this);
        }
        void parameterValueChanged (int hostIndex, float) override { log += "w" + juce::String (watched[hostIndex]) + " "; }
        void parameterGestureChanged (int hostIndex, bool starting) override
        {
            log += (starting ? "[" : "]") + juce::String (watched[hostIndex]) + " ";
        }
        // The log with repeated writes of one index folded into one.
        juce::String brackets() const
        {
            juce::StringArray tokens;
            tokens.addTokens (log, " ", "");
            tokens.removeEmptyStrings();
            juce::StringArray folded;
            for (const auto& t : tokens)
                if (folded.isEmpty() || folded[folded.size() - 1] != t || ! t.startsWith ("w"))
                    folded.add (t);
            return folded.joinIntoString (" ");
        }

        // Only the gesture brackets.
        juce::String gestures() const
        {
            juce::StringArray tokens;
            tokens.addTokens (log, " ", "");
            tokens.removeEmptyStrings();
            juce::StringArray kept;
            for (const auto& t : tokens)
                if (! t.startsWith ("w"))
                    kept.add (t);
            return kept.joinIntoString (" ");
        }

        KFGParameterList& list;
        std::map<int, int> watched;
        juce::String log;
    };
}

TEST (EnvelopeGeometry, ValuesToWidthsAndBack)
{
    const auto& adsr = KSEnvelopeLayout::adsr();
    const auto& ahds = KSEnvelopeLayout::ahds();
    struct Case
    {
        const KSEnvelopeLayout* layout;
        int handle;
        float value, minimum, maximum, width;
    };
    // The start handle's width spans 6..120; one sixteenth of the attack
    // range gives half the width range (the fourth root); the ADSR editor
    // keeps whole pixels, the AHDS one does not.
    const Case cases[] {
        { &adsr, 0, 0.0f, 0.0f, 50.0f, 6.0f },          { &adsr, 0, 50.0f, 0.0f, 50.0f, 120.0f },
        { &adsr, 1, 1.0f + 8999.0f / 16.0f, 1.0f, 9000.0f, 67.0f },
        { &ahds, 1, 10.0f + 990.0f / 16.0f, 10.0f, 1000.0f, 67.5f },
        { &adsr, 4, 9000.0f, 1.0f, 9000.0f, 120.0f },   { &ahds, 3, 10.0f, 10.0f, 5000.0f, 15.0f },
        { &adsr, 1, -5.0f, 1.0f, 9000.0f, 15.0f },
    };
    for (const auto& c : cases)
    {
        const auto h = handle (c.value, c.minimum, c.maximum);
        EXPECT_FLOAT_EQ (widthFor (*c.layout, c.handle, h), c.width) << c.handle << " " << c.value;
    }
    // Width back to value: the fourth power, clamped to the range.
    const auto attack = handle (0.0f, 10.0f, 1000.0f);
    EXPECT_NEAR (valueForWidth (ahds, 1, attack, 67.5f), 10.0f + 990.0f / 16.0f, 1e-3f);
    EXPECT_FLOAT_EQ (valueForWidth (ahds, 1, attack, 15.0f), 10.0f);
    EXPECT_FLOAT_EQ (valueForWidth (ahds, 1, attack, 500.0f), 1000.0f);
}

TEST (EnvelopeGeometry, SustainHeightsAndPlacement)
{
    const auto& adsr = KSEnvelopeLayout::adsr();
    const auto& ahds = KSEnvelopeLayout::ahds();
    EXPECT_FLOAT_EQ (sustainHeight (adsr, 0.0f), 90.0f);
    EXPECT_FLOAT_EQ (sustainHeight (adsr, -99.0f), 0.0f);
    EXPECT_NEAR (sustainHeight (adsr, -6.0206f), 45.0f, 0.01f);
    EXPECT_FLOAT_EQ (sustainValue (adsr, 0.0f), -99.0f);
    EXPECT_NEAR (sustainValue (adsr, 90.0f), 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ (sustainHeight (ahds, 50.0f), 45.0f);
    EXPECT_FLOAT_EQ (sustainValue (ahds, 90.0f), 100.0f);

    // Defaults of the global envelope: the sustain handle sits 15 right of
    // the decay handle, at the decay handle's height; start and release on
    // the baseline, attack at full level.
    std::array<KSEnvelopeHandle, 5> h { handle (35.0f, 0.0f, 50.0f), handle (1.0f, 1.0f, 9000.0f),
                                        handle (500.0f, 1.0f, 9000.0f), handle (-6.0206f, -99.0f, 0.0f),
                                        handle (50.0f, 1.0f, 9000.0f) };
    place (adsr, h);
    EXPECT_FLOAT_EQ (h[3].x, h[2].x + 15.0f);
    EXPECT_NEAR (h[2].y, 45.0f, 0.01f);
    EXPECT_EQ (h[2].y, h[3].y);
    EXPECT_EQ (h[0].y, 0.0f);
    EXPECT_EQ (h[4].y, 0.0f);
    EXPECT_EQ (h[1].y, 90.0f);
    EXPECT_FLOAT_EQ (h[1].x, h[0].x + 15.0f) << "attack at its minimum";

    // The drawn curve starts on the baseline, reaches full level at the
    // attack handle and ends on the baseline again.
    const auto curve = levels (adsr, h);
    ASSERT_FALSE (curve.empty());
    EXPECT_NEAR (curve.front(), 0.0f, 1e-6f);
    const int attackColumn = (int) (h[1].x - h[0].x);
    EXPECT_NEAR (curve[(size_t) attackColumn], 1.0f, 0.08f);
    EXPECT_NEAR (curve.back(), 0.0f, 0.02f);
}

// An envelope editor on the real processor, shown on the desktop.
class EnvelopeCurveTest : public EditorHarness
{
protected:
    void SetUp() override
    {
        ASSERT_EQ (generatorError, "");
        startProcessor();
    }

    void TearDown() override
    {
        host.reset();
        curve.reset();
        KSGuiHarness::pumpMessages();
    }

    template <typename Curve>
    Curve& show (int first, int last)
    {
        auto made = std::make_unique<Curve> (processor.get(), &list(), first, last, true);
        auto& c = *made;
        c.setBounds (0, 0, 515, 140);
        curve = std::move (made);
        host = std::make_unique<KSGuiHarness::DesktopHost> (*curve);
        KSGuiHarness::pumpMessages();
        return c;
    }

    static KSAutomationWindowV1* learnWindow()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* w = dynamic_cast<KSAutomationWindowV1*> (desktop.getComponent (i)))
                return w;
        return nullptr;
    }

    std::unique_ptr<KSEnvelopeCurve> curve;
    std::unique_ptr<KSGuiHarness::DesktopHost> host;
};

TEST_F (EnvelopeCurveTest, HoverShowsTheHandlesNameSliderAndRangeBar)
{
    for (const bool ahds : { false, true })
    {
        auto& c = ahds ? (KSEnvelopeCurve&) show<KSAHDSCurve> (470, 474) : (KSEnvelopeCurve&) show<KSADSRCurve> (326, 330);
        const char* keys[2][5] { { "EnvStart", "EnvAtt", "EnvDec", "EnvSus", "EnvRel" },
                                 { "EnvStart", "EnvAtt", "EnvHold", "EnvDec", "EnvSus" } };
        EXPECT_EQ (c.getLabel().getText(), juce::translate ("EnvStart"));
        EXPECT_TRUE (c.getSlider (0).isVisible());
        for (int i = 0; i < 5; ++i)
        {
            KSGuiHarness::mouseMove (c, c.handleCentre (i).toFloat());
            EXPECT_EQ (c.getHoveredHandle(), i) << ahds;
            EXPECT_EQ (c.getLabel().getText(), juce::translate (keys[ahds][i]));
            for (int k = 0; k < 5; ++k)
            {
                EXPECT_EQ (c.getSlider (k).isVisible(), k == i) << i << " " << k;
                EXPECT_EQ (c.getPoint (k).highlighted, k == i);
            }
        }
        // Away from every handle: nothing hovered, the last name and slider stay.
        KSGuiHarness::mouseMove (c, { 500.0f, 10.0f });
        EXPECT_EQ (c.getHoveredHandle(), -1);
        EXPECT_EQ (c.getLabel().getText(), juce::translate (keys[ahds][4]));
        EXPECT_TRUE (c.getSlider (4).isVisible());
        TearDown();
    }
}

TEST_F (EnvelopeCurveTest, DragsWriteTheirParameterInsideOneGesture)
{
    auto& c = show<KSADSRCurve> (326, 330);
    EnvelopeHostWatch watch (list(), 326, 330);

    // The attack handle dragged right writes 327 in one gesture; the
    // following handles keep their values.
    const float decayBefore = list().getParameterValue (328);
    const auto attack = c.handleCentre (1).toFloat();
    KSGuiHarness::mouseMove (c, attack);
    KSGuiHarness::mouseDown (c, attack);
    KSGuiHarness::mouseDown (c, attack + juce::Point<float> (20.0f, 0.0f));
    KSGuiHarness::mouseDown (c, attack + juce::Point<float> (30.0f, 0.0f));
    KSGuiHarness::mouseUp (c, attack + juce::Point<float> (30.0f, 0.0f));
    EXPECT_EQ (watch.brackets(), "[327 w327 ]327");
    EXPECT_GT (list().getParameterValue (327), 1.0f);
    EXPECT_EQ (list().getParameterValue (328), decayBefore);
    EXPECT_NEAR (c.getSlider (1).getValue(), list().getParameterValue (327), 1.0);

    // Sustain to the baseline reads -99 dB, to the top 0 dB; sideways it stays.
    watch.log.clear();
    const auto sustain = c.handleCentre (3).toFloat();
    KSGuiHarness::mouseMove (c, sustain);
    KSGuiHarness::mouseDown (c, sustain);
    KSGuiHarness::mouseDown (c, { sustain.x + 40.0f, 130.0f });
    EXPECT_FLOAT_EQ (list().getParameterValue (329), -99.0f);
    KSGuiHarness::mouseDown (c, { sustain.x, 2.0f });
    EXPECT_NEAR (list().getParameterValue (329), 0.0f, 0.05f);
    KSGuiHarness::mouseUp (c, { sustain.x, 2.0f });
    EXPECT_EQ (watch.brackets(), "[329 w329 ]329");
    EXPECT_EQ (c.handleCentre (3).x, c.handleCentre (2).x + 15);

    // A press and drag that does not change the value writes nothing but
    // still brackets a gesture.
    watch.log.clear();
    const auto start = c.handleCentre (0).toFloat();
    KSGuiHarness::mouseMove (c, start);
    KSGuiHarness::mouseDown (c, start);
    KSGuiHarness::mouseDown (c, start + juce::Point<float> (0.0f, 3.0f));
    KSGuiHarness::mouseUp (c, start + juce::Point<float> (0.0f, 3.0f));
    EXPECT_EQ (watch.brackets(), "[326 ]326");
}

TEST_F (EnvelopeCurveTest, CtrlResetsAndAltOpensMidiLearn)
{
    auto& c = show<KSADSRCurve> (326, 330);
    for (int i = 326; i <= 330; ++i)
        processor->setParameterFromControl (i, list().getParameter (i)->maxValue, nullptr);
    // The controller's next tick hands the change to the editor.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return c.getHandle (3).value == list().getParameter (329)->maxValue; }))
        << "automation moves the handles";

    EnvelopeHostWatch watch (list(), 326, 330);
    // Ctrl on a handle resets only its parameter.
    const auto decay = c.handleCentre (2).toFloat();
    KSGuiHarness::mouseMove (c, decay);
    KSGuiHarness::mouseDown (c, decay, juce::ModifierKeys::ctrlModifier);
    KSGuiHarness::mouseUp (c, decay);
    EXPECT_EQ (watch.brackets(), "[328 w328 ]328");
    EXPECT_EQ (list().getParameterValue (328), list().getParameter (328)->defaultValue);
    EXPECT_EQ (list().getParameterValue (327), list().getParameter (327)->maxValue);

    // Ctrl away from every handle resets all five, each in its own gesture.
    watch.log.clear();
    KSGuiHarness::mouseMove (c, { 505.0f, 5.0f });
    KSGuiHarness::mouseDown (c, { 505.0f, 5.0f }, juce::ModifierKeys::ctrlModifier);
    KSGuiHarness::mouseUp (c, { 505.0f, 5.0f });
    EXPECT_EQ (watch.gestures(), "[326 ]326 [327 ]327 [328 ]328 [329 ]329 [330 ]330");
    for (int i = 326; i <= 330; ++i)
        EXPECT_EQ (list().getParameterValue (i), list().getParameter (i)->defaultValue) << i;

    // Alt on a handle opens MIDI learn for it; nothing is written.
    watch.log.clear();
    const auto attack = c.handleCentre (1).toFloat();
    KSGuiHarness::mouseMove (c, attack);
    KSGuiHarness::mouseDown (c, attack, juce::ModifierKeys::altModifier);
    KSGuiHarness::mouseUp (c, attack);
    juce::ModifierKeys::currentModifiers = {};
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([] { return learnWindow() != nullptr; }));
    learnWindow()->exitModalState (0);
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([] { return learnWindow() == nullptr; }));
    EXPECT_EQ (watch.log, "");
}

TEST_F (EnvelopeCurveTest, PicturesForReview)
{
    auto& adsr = show<KSADSRCurve> (326, 330);
    KSGuiHarness::mouseMove (adsr, adsr.handleCentre (2).toFloat());
    auto image = KSGuiHarness::render (adsr);
    // The curve is drawn in its blue above the baseline.
    int blue = 0;
    for (int y = 10; y < 105; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBlue() > 200 && image.getPixelAt (x, y).getRed() < 60)
                ++blue;
    EXPECT_GT (blue, 100);
    keepForReview (adsr, "envelope_adsr");
    auto& ahds = show<KSAHDSCurve> (470, 474);
    KSGuiHarness::mouseMove (ahds, ahds.handleCentre (4).toFloat());
    keepForReview (ahds, "envelope_ahds");
}

TEST_F (EnvelopeCurveTest, MidiLearnPicturesInEachLanguage)
{
    for (const auto& [language, suffix] : { std::pair { 0, "_en" }, std::pair { 1, "_cn" }, std::pair { 2, "_jp" } })
    {
        LocalAppInfo::getInstance().setLanguage (language);
        auto& c = show<KSADSRCurve> (326, 330);
        // Another handle each time, so no click reads as a double click.
        const auto handle = c.handleCentre (1 + language).toFloat();
        KSGuiHarness::mouseMove (c, handle);
        KSGuiHarness::mouseDown (c, handle, juce::ModifierKeys::altModifier);
        KSGuiHarness::mouseUp (c, handle);
        juce::ModifierKeys::currentModifiers = {};
        ASSERT_TRUE (KSGuiHarness::pumpUntil ([] { return learnWindow() != nullptr; }));
        // The reserved rows, with their worded texts, in view.
        auto* content = dynamic_cast<KSAutomationContentV1*> (learnWindow()->getContentComponent());
        ASSERT_NE (content, nullptr);
        content->getTable().scrollToEnsureRowIsOnscreen (KSMidiLearn::cycleResetRow + 4);
        keepForReview (*learnWindow(), juce::String ("midi_learn") + suffix);
        learnWindow()->exitModalState (0);
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([] { return learnWindow() == nullptr; }));
    }
    LocalAppInfo::getInstance().setLanguage (0);
}
