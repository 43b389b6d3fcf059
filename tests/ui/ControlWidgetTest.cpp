/*
 * Drives the kit's labels, knobs, combo boxes, buttons and legacy look through real JUCE
 * components and checks the values, texts and pixels that come out. Pictures are generated strips:
 * each gets an id, and reading one pixel of a render back tells which frame of which strip was
 * drawn, with -1 for none. Input goes through the GUI harness, so clicks, hovers and keys take the
 * usual JUCE event path. Work that JUCE posts as messages is only visible after pumping, which is
 * why some checks wait and others follow directly. Pointer position and translations are shared by
 * the whole process, so they are put back after use.
 */
#include "tests/ui/KitTestPictures.h"

#include "tests/support/GuiHarness.h"
#include "ui/kit/KSClickButton.h"
#include "ui/kit/KSIndexButton.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSLookAndFeel.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSSimpleComboBox.h"
#include "ui/kit/KSSimpleStateButton.h"
#include "ui/kit/KSSliderAndKnob.h"

#include <gtest/gtest.h>

namespace
{
    // The pointer itself moves there too: hover looks read the real pointer position.
    void hover (juce::Component& c, juce::Point<float> p)
    {
        juce::Desktop::setMousePosition (c.localPointToGlobal (p).roundToInt());
        KSGuiHarness::mouseMove (c, p);
    }

    // Hover state comes from the real pointer, so a control drawn later at the same screen place
    // would look hovered if the pointer stayed. This parks it at a fixed far point.
    void pointerAway()
    {
        juce::Desktop::setMousePosition ({ 1900, 1060 });
    }

    // A key to a label's editor; the editor tells its listeners through a message.
    void typeKey (juce::TextEditor& editor, int key)
    {
        KSGuiHarness::pressKey (editor, juce::KeyPress (key));
        KSGuiHarness::pumpMessages();
    }

    // The member gui is built before the constructor body and destroyed after the destructor body,
    // so JUCE is running both when the scale is set and when the pointer is parked.
    struct ControlFixture : ::testing::Test
    {
        ControlFixture() { KSGuiHarness::useUnitScale(); }
        ~ControlFixture() override { pointerAway(); }
        juce::ScopedJuceInitialiser_GUI gui;
    };

    struct LabelChanges : juce::Label::Listener
    {
        void labelTextChanged (juce::Label*) override { ++count; }
        int count = 0;
    };

    struct Clicks : juce::Button::Listener
    {
        void buttonClicked (juce::Button*) override { ++count; }
        int count = 0;
    };

    // A ChangeBroadcaster normally delivers by a posted message, so the count can lag behind the
    // action. Pump messages before reading it, also when the expected count is 0.
    struct Changes : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    // The popup menu that is open now, if any.
    juce::Component* openMenu()
    {
        // JUCE opens a popup menu as a desktop component of its own named "menu", so the search
        // goes over the desktop's top-level components and not over the button's children.
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu")
                return c;
        return nullptr;
    }
}

TEST_F (ControlFixture, SliderReadOutAcceptsOnlyWellFormedChangedNumbersInRange)
{
    KSKnob knob (nullptr, 1.0, nullptr, 0, nullptr, -1);
    // An interval of 1.0 gives a read-out without decimals, so 5.0 shows as "5". The same range
    // sets the limits that accepts() checks typed text against.
    knob.setRange (0.0, 10.0, 1.0);
    knob.setValue (5.0, juce::dontSendNotification);
    KSSliderAndKnobLabel label ("", "");
    label.attachToSlider (&knob);
    EXPECT_EQ (label.getText(), "5");
    EXPECT_EQ (knob.valueLabel, &label);

    struct Case
    {
        const char* typed;
        bool accepted;
    };
    // The knob stands at 5 in a range of 0 to 10. "5" is refused because it changes nothing and
    // "11" because it is too large, while "0" and "10" show that both ends belong to the range.
    // ".5" lies inside the range, so it is refused for its form alone: a digit must stand before
    // the point. "-0" counts as 0 and passes.
    const Case cases[] = { { "7", true },    { "-0", true },   { "5", false },  { "11", false }, { ".5", false },
                           { "5.", false },  { "1-2", false }, { "--3", false }, { "", false },  { "2.5.1", false },
                           { "10", true },   { "0", true } };
    for (const auto& c : cases)
        EXPECT_EQ (label.accepts (c.typed), c.accepted) << c.typed;

    // Through the editor: a refused text commits nothing and tells nobody.
    LabelChanges changes;
    label.addListener (&changes);
    label.setSize (60, 20);
    // Declared after the label, the host is destroyed before it, so the label is still alive when
    // its window goes.
    KSGuiHarness::DesktopHost host (label);
    for (const auto* typed : { "11", "", "--3" })
    {
        label.showEditor();
        ASSERT_NE (label.getCurrentTextEditor(), nullptr);
        // The false keeps setText from sending a change message, so the Return key that follows is
        // the only thing that can commit the text.
        label.getCurrentTextEditor()->setText (typed, false);
        typeKey (*label.getCurrentTextEditor(), juce::KeyPress::returnKey);
        EXPECT_EQ (changes.count, 0) << typed;
        EXPECT_EQ (label.getText(), "5");
    }
    label.showEditor();
    EXPECT_EQ (label.getCurrentTextEditor()->getText(), "5") << "only the value text is edited";
    label.getCurrentTextEditor()->setText ({}, false);
    // insertTextAtCaret passes through the editor's input filter, which setText skips. The
    // committed "7" requires that the letter is dropped on the way in, because "a7" as a whole is
    // no well-formed number.
    label.getCurrentTextEditor()->insertTextAtCaret ("a7");
    typeKey (*label.getCurrentTextEditor(), juce::KeyPress::returnKey);
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (label.getText(), "7");
}

TEST_F (ControlFixture, ReadOutShowsPrefixValueAndSuffixAndFollowsItsSlider)
{
    KSKnob knob (nullptr, 0.01, nullptr, 0, nullptr, -1);
    knob.setRange (0.0, 100.0, 0.01);
    knob.setTextValueSuffix ("ms");
    // Set without a notification and before the label exists, so the label has to fetch the value
    // itself when it is attached. The interval of 0.01 gives two decimals: 12.5 reads "12.50" and
    // then the suffix.
    knob.setValue (12.5, juce::dontSendNotification);
    KSSliderAndKnobLabel label ("", "");
    label.attachToSlider (&knob);
    EXPECT_EQ (label.getText(), "12.50ms");
    // The synchronous notification updates the read-out inside this call, so the new text can be
    // checked without pumping messages.
    knob.setValue (20.0, juce::sendNotificationSync);
    EXPECT_EQ (label.getText(), "20.00ms");

    // Attaching elsewhere detaches from the first slider.
    KSKnob other (nullptr, 1.0, nullptr, 0, nullptr, -1);
    // The link is held at both ends, slider in the label and valueLabel in the knob. Moving the
    // label must clear the first knob's end, or that knob would go on writing into a label that
    // now shows another one.
    label.attachToSlider (&other);
    EXPECT_EQ (knob.valueLabel, nullptr);
    EXPECT_EQ (other.valueLabel, &label);
}

TEST_F (ControlFixture, ReadOutAndSliderMayGoInEitherOrder)
{
    {
        auto knob = std::make_unique<KSKnob> (nullptr, 1.0, nullptr, 0, nullptr, -1);
        KSSliderAndKnobLabel label ("", "");
        label.attachToSlider (knob.get());
        // The knob dies first here. It has to clear the label's pointer, as the label lives on and
        // is still used below.
        knob.reset();
        EXPECT_EQ (label.slider, nullptr);
        label.setValueText ("3", juce::dontSendNotification);
        // "4" is well formed and differs from the shown "3", yet without a slider there is no
        // range to test it against and it is refused.
        EXPECT_FALSE (label.accepts ("4"));
    }
    {
        KSKnob knob (nullptr, 1.0, nullptr, 0, nullptr, -1);
        knob.setRange (0.0, 10.0, 1.0);
        auto label = std::make_unique<KSSliderAndKnobLabel> ("", "");
        label->attachToSlider (&knob);
        label.reset();
        EXPECT_EQ (knob.valueLabel, nullptr);
        knob.setValue (4.0, juce::sendNotificationSync); // would write through a dangling read-out
        EXPECT_EQ (knob.getValue(), 4.0);
    }
}

TEST_F (ControlFixture, AccessibleTextsOfLabels)
{
    KSSimpleLabel tempo ("tempo", "120");
    tempo.setTitle ("Tempo");
    // The handler is created directly, which works without a window on screen. The title read out
    // is the label's title, a space and its text.
    auto handler = tempo.createAccessibilityHandler();
    EXPECT_EQ (handler->getTitle(), "Tempo 120");
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::label);
    ASSERT_NE (handler->getValueInterface(), nullptr);
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "120");
    EXPECT_TRUE (handler->getValueInterface()->isReadOnly());
    // A handler keeps the role it was built with, so the change to an editable text is read from a
    // second, newly created handler.
    tempo.setEditable (true);
    EXPECT_EQ (tempo.createAccessibilityHandler()->getRole(), juce::AccessibilityRole::editableText);

    struct Case
    {
        const char* name;
        const char* text;
        const char* read;
    };
    // Name and text are joined by one colon whatever the name ends with, so "Path:" and "/x" give
    // two colons in a row. The joined text is the handler's value and its title stays empty, so it
    // is not read twice.
    for (const auto& c : { Case { "Articulation", "Palm Mute", "Articulation:Palm Mute" }, Case { "Path:", "/x", "Path::/x" } })
    {
        ReadonlyLabelAccessible field (juce::Font (14.0f), juce::Colours::black, juce::Justification::centredLeft);
        field.setText (c.name, c.text);
        auto h = field.createAccessibilityHandler();
        EXPECT_EQ (h->getValueInterface()->getCurrentValueAsString(), c.read);
        EXPECT_TRUE (h->getTitle().isEmpty());
    }

    ReadonlyLabelAccessible mixed (juce::Font (14.0f), juce::Colours::black, juce::Justification::centredLeft);
    // The text mixes an ASCII letter with a character outside ASCII. That switches the typeface
    // but keeps the height of 14, and the switch back for "A4" shows that the font is chosen anew
    // for each text.
    mixed.setText ("Pitch", juce::String (juce::CharPointer_UTF8 ("A\xe4\xb8\xad")));
    EXPECT_EQ (mixed.fontForText().getHeight(), 14.0f);
    EXPECT_NE (mixed.fontForText().getTypefaceName(), juce::Font (14.0f).getTypefaceName());
    mixed.setText ("Pitch", "A4");
    EXPECT_EQ (mixed.fontForText().getTypefaceName(), juce::Font (14.0f).getTypefaceName());
}

TEST_F (ControlFixture, ValueLabelDarkensAndLightensUnderThePointer)
{
    ValueLabel readOut;
    readOut.setSize (60, 26);
    // With no text set, this pixel near the left edge shows the background alone: black at alpha
    // 0x40, about a quarter opaque.
    const auto rest = KSGuiHarness::render (readOut).getPixelAt (3, 13);
    EXPECT_EQ (rest.getAlpha(), 0x40);
    EXPECT_EQ (rest.getRed(), 0);
    // The flag is set directly, so this needs no window or pointer. The hovered background must be
    // more opaque and no longer pure black.
    readOut.hovered = true;
    const auto lit = KSGuiHarness::render (readOut).getPixelAt (3, 13);
    EXPECT_GT (lit.getAlpha(), rest.getAlpha());
    EXPECT_GT (lit.getRed(), 0);
}

TEST_F (ControlFixture, ComboBoxIsAnnouncedByItsTitleAndItem)
{
    KSSimpleComboBox box (nullptr, nullptr, 0, true);
    box.setTitle ("Category");
    box.addItem ("Rock", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    // Title and item stay apart for a combo box: the title names it and the selected item is its
    // value, unlike the simple label, whose title holds both.
    auto handler = box.createAccessibilityHandler();
    EXPECT_EQ (handler->getTitle(), "Category");
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::comboBox);
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), "Rock");
}

TEST_F (ControlFixture, ComboBoxLabelFollowsTheLookAndColoursItShowsWith)
{
    // A look whose combo-box labels can be told apart from the kit's.
    struct MarkedLook : juce::LookAndFeel_V4
    {
        // A ComboBox asks its look to create the inner text label. The component ID left on it
        // tells afterwards which look made the label on show.
        juce::Label* createComboBoxTextBox (juce::ComboBox& box) override
        {
            auto* label = juce::LookAndFeel_V4::createComboBoxTextBox (box);
            label->setComponentID ("marked");
            return label;
        }
    } marked;
    // Finds the label among the box's children, as the box can replace it. Comparing the returned
    // pointers shows whether a label was kept or rebuilt.
    const auto labelOf = [] (juce::ComboBox& box) -> juce::Label* {
        for (auto* child : box.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    };
    juce::Component parent, other;
    parent.setLookAndFeel (&marked);
    other.setLookAndFeel (&marked);

    KSSimpleComboBox box (nullptr, nullptr, 0, true);
    box.addItem ("Rock", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    auto* const own = labelOf (box);
    parent.addAndMakeVisible (box);
    // Adding the box to a second parent takes it out of the first, so it passes through two marked
    // looks. Its own look must win both times, with the label object kept and not merely remade
    // alike.
    other.addAndMakeVisible (box);
    EXPECT_EQ (labelOf (box), own) << "the box's own look holds under any parent";
    EXPECT_EQ (labelOf (box)->getText(), "Rock");

    box.setColour (juce::ComboBox::backgroundColourId, juce::Colours::red);
    EXPECT_EQ (labelOf (box), own) << "a colour the label does not show leaves it";
    // This colour is shown by the label, so the box may now build a new one. From here on the
    // label is looked up each time, and the pointer in own is not used again.
    box.setColour (juce::ComboBox::textColourId, juce::Colours::green);
    EXPECT_EQ (labelOf (box)->findColour (juce::Label::textColourId), juce::Colours::green);
    box.setColour (juce::TextEditor::highlightColourId, juce::Colours::blue);
    EXPECT_EQ (labelOf (box)->findColour (juce::TextEditor::highlightColourId), juce::Colours::blue);
    EXPECT_EQ (labelOf (box)->getText(), "Rock");

    // Without its own look the box takes the one of its current parent, which is other and not
    // parent. The rebuilt label therefore carries the mark.
    box.setLookAndFeel (nullptr);
    ASSERT_NE (labelOf (box), nullptr);
    EXPECT_EQ (labelOf (box)->getComponentID(), "marked") << "without a look of its own it shows its parent's";
    other.removeChildComponent (&box);
    juce::Component plain;
    plain.addAndMakeVisible (box);
    EXPECT_NE (labelOf (box)->getComponentID(), "marked") << "and the new parent's once moved";
    // The selected text has to survive each rebuild, since a new label starts out empty.
    EXPECT_EQ (labelOf (box)->getText(), "Rock");
    plain.removeChildComponent (&box);
    parent.setLookAndFeel (nullptr);
    other.setLookAndFeel (nullptr);
}

TEST_F (ControlFixture, ReadonlyLabelPassesClicksToItsParent)
{
    struct Parent : juce::Component
    {
        void mouseDown (const juce::MouseEvent& e) override { downs.push_back (e.getPosition()); }
        std::vector<juce::Point<int>> downs;
    } parent;
    parent.setSize (100, 40);
    ReadonlyLabelAccessible field (juce::Font (14.0f), juce::Colours::black, juce::Justification::centredLeft);
    field.setBounds (20, 10, 60, 20);
    parent.addAndMakeVisible (field);
    KSGuiHarness::DesktopHost host (parent);
    KSGuiHarness::click (field);
    ASSERT_EQ (parent.downs.size(), 1u);
    // The middle of the 60 x 20 field is (30, 10), and its offset in the parent is (20, 10), which
    // gives (50, 20). A forwarded event that kept the field's own coordinates would arrive as (30,
    // 10).
    EXPECT_EQ (parent.downs[0], juce::Point<int> (50, 20)) << "in the parent's coordinates";
}

TEST_F (ControlFixture, FXLabelFramesByRatioAndState)
{
    constexpr int W = 40, H = 20;
    // Three frames of 80 x 40 make a picture 120 pixels tall. Half of that is 60, three times the
    // label height of 20, so the label takes it as three states: rest, under the pointer and being
    // edited.
    const auto three = KitTestPictures::make (60, 2 * W, 2 * H, 3);
    FXLabel label (three.data, three.size, "caption", false);
    label.setSize (W, H);
    label.setEditable (true, false, false);
    EXPECT_EQ (KitTestPictures::frameAt (KSGuiHarness::render (label), 2, 2, 60, 3), 0);
    KSGuiHarness::DesktopHost host (label);
    hover (label, { 20.0f, 10.0f });
    EXPECT_EQ (KitTestPictures::frameAt (KSGuiHarness::render (label), 2, 2, 60, 3), 1);
    label.showEditor();
    EXPECT_EQ (KitTestPictures::frameAt (KSGuiHarness::render (label), 1, 1, 60, 3), 2);
    label.hideEditor (true);

    // Half height twice the label height: no picture.
    const auto tall = KitTestPictures::make (61, 2 * W, 4 * H, 1);
    FXLabel none (tall.data, tall.size, "none", false);
    none.setSize (W, H);
    EXPECT_EQ (KitTestPictures::frameAt (KSGuiHarness::render (none), 2, 2, 61, 1), -1);

    // Boxed white field: white under the pointer, a blue outline while edited.
    FXLabelWhite field (nullptr, nullptr, 0, true);
    field.setSize (W, H);
    // The pointer still stands where the last hover put it. It has to leave before the field's
    // resting colour is read.
    pointerAway();
    EXPECT_EQ (KSGuiHarness::render (field).getPixelAt (5, 10), juce::Colour (0xfff6f6f6));
    KSGuiHarness::DesktopHost fieldHost (field);
    hover (field, { 20.0f, 10.0f });
    EXPECT_EQ (KSGuiHarness::render (field).getPixelAt (5, 10), juce::Colours::white);
    field.setEditable (true, false, false);
    field.showEditor();
    const auto edited = KSGuiHarness::render (field);
    // The pixel lies on the top edge in the middle, where the outline runs and no text reaches.
    EXPECT_EQ (edited.getPixelAt (20, 1), juce::Colour (0xff00b0ec));
    field.hideEditor (true);
}

TEST_F (ControlFixture, ComboFramesPerRatioAndState)
{
    // A 26-pixel box: 52 x 156 gives three states, 52 x 104 two (drawn only under the pointer).
    const auto three = KitTestPictures::make (70, 52, 52, 3);
    const auto two = KitTestPictures::make (71, 52, 52, 2);
    // The other two pictures are 6 and 4 times the box height of 26, which halved gives 3 and 2
    // states. This one is 78 pixels tall, only 3 times the height, and must not be taken for three
    // states.
    const auto odd = KitTestPictures::make (72, 52, 26, 3); // ratio 3: nothing of its own
    struct Case
    {
        KitTestPictures::Strip picture;
        int frames;
        bool filled, hovered, open;
        int expected;
    };
    // With three frames the index follows the state: rest 0, hovered 1, open 2, filled or not.
    // With two frames there is none at rest, so each index moves down by one: hovered 0, open 1.
    const Case cases[] = {
        { three, 3, true, false, false, 0 },  { three, 3, true, true, false, 1 },  { three, 3, true, true, true, 2 },
        { three, 3, false, false, false, 0 }, { three, 3, false, true, false, 1 }, { three, 3, false, true, true, 2 },
        { two, 2, true, false, false, -1 },   { two, 2, true, true, false, 0 },    { two, 2, true, true, true, 1 },
        { odd, 3, true, true, false, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "frames " << c.frames << " filled " << c.filled << " hovered "
                                         << c.hovered << " open " << c.open);
        KSSimpleComboBox box (nullptr, c.picture.data, c.picture.size, c.filled);
        box.addItem ("one", 1);
        box.setSize (100, 26);
        // Only hovered cases need a window. Each open case in the table is also hovered, so a
        // popup is never shown from a box that is not on the desktop.
        std::unique_ptr<KSGuiHarness::DesktopHost> host;
        if (c.hovered)
        {
            host = std::make_unique<KSGuiHarness::DesktopHost> (box);
            hover (box, { 90.0f, 13.0f });
        }
        if (c.open)
            box.showPopup();
        const auto image = KSGuiHarness::render (box);
        // The picture sits in a 26-pixel square at the right end of the 100-pixel box, from 74 to
        // 100, and x = 87 is its middle.
        EXPECT_EQ (KitTestPictures::frameAt (image, 87, 13, c.picture.strip, c.frames), c.expected);
        // The menu has to close before the box goes out of scope at the end of this round, and the
        // pointer must leave so that the next case starts at rest.
        if (c.open)
            box.hidePopup();
        pointerAway();
    }
}

TEST_F (ControlFixture, CustomComboShowsItsTextWhileDisabled)
{
    KSSimpleCustomComboBox custom (nullptr, nullptr, 0);
    custom.addItem ("Riff", 1);
    custom.setSelectedId (1, juce::dontSendNotification);
    custom.setCustomText ("Off");
    custom.setSize (100, 26);
    custom.setEnabled (false);
    // Counts the pixels that are not fully transparent. The render starts out transparent, so 0
    // means that nothing at all was drawn.
    auto ink = [] (const juce::Image& image) {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        return n;
    };
    EXPECT_GT (ink (KSGuiHarness::render (custom)), 0) << "the custom text while disabled";

    // The text inset moves left-justified text right by its pixels, the
    // disabled box's custom text too; boxes stay centred by default.
    for (const bool enabled : { true, false })
    {
        custom.setEnabled (enabled);
        custom.setTextInset (0);
        custom.setJustificationType (juce::Justification::centredLeft);
        const auto flush = KitTestPictures::inkBounds (KSGuiHarness::render (custom));
        ASSERT_FALSE (flush.isEmpty());
        EXPECT_LT (flush.getX(), 3) << "left-justified without an inset";
        custom.setTextInset (12);
        // The whole rectangle is compared, so the inset may only move the text by 12 pixels and
        // must not squeeze or cut it.
        EXPECT_EQ (KitTestPictures::inkBounds (KSGuiHarness::render (custom)), flush.translated (12, 0)) << enabled;
        custom.setTextInset (0);
        custom.setJustificationType (juce::Justification::centred);
        // Starting beyond 12 pixels tells centred text from text that is merely left-justified
        // with the former inset.
        EXPECT_GT (KitTestPictures::inkBounds (KSGuiHarness::render (custom)).getX(), 12) << "centred by default";
    }

    custom.setEnabled (false);
    // The custom text "Off" is still set, but clearing removes the selected item and with it the
    // label text. The custom text stands in for a label text and is not drawn without one.
    custom.clear (juce::dontSendNotification);
    EXPECT_EQ (ink (KSGuiHarness::render (custom)), 0) << "an empty label text draws nothing";
}

TEST_F (ControlFixture, PictureComboFacesAndTranslatedKeys)
{
    // JUCE takes ownership of the mappings object, and the mappings hold for the whole process.
    // Setting nullptr below deletes it and keeps these words out of later tests.
    juce::LocalisedStrings::setCurrentMappings (
        new juce::LocalisedStrings ("language: test\n\"__GtrModeWin\" = \"Mode\"\n\"__Amp\" = \"Amplifier\"\n", false));
    EXPECT_EQ (KSComboBoxV1::faceText ("__Amp"), "Amplifier");
    // The table has no "__GtrMode", only "__GtrModeWin". A key found neither way, such as
    // "__Nothing", comes back unchanged.
    EXPECT_EQ (KSComboBoxV1::faceText ("__GtrMode"), "Mode") << "retried with Win";
    EXPECT_EQ (KSComboBoxV1::faceText ("__Nothing"), "__Nothing");
    EXPECT_EQ (KSComboBoxV1::faceText ("Clean"), "Clean");
    juce::LocalisedStrings::setCurrentMappings (nullptr);

    // Item pictures: one per item; an id past them draws the text face, not past the list.
    const auto a = KitTestPictures::make (80, 40, 20, 1), b = KitTestPictures::make (81, 40, 20, 1);
    KSComboBoxV1 box (nullptr, nullptr, 0, nullptr, -1);
    box.addItemImage (a.data, a.size);
    box.addItemImage (b.data, b.size);
    // Item ids start at 1 and pictures at 0, so id 2 shows the second picture. Id 3 would need a
    // third, and the box has only two.
    for (int id = 1; id <= 3; ++id)
        box.addItem ("item " + juce::String (id), id);
    box.setSize (40, 20);
    box.setSelectedId (2, juce::dontSendNotification);
    EXPECT_EQ (KitTestPictures::frameAt (KSGuiHarness::render (box), 20, 10, 81, 1), 0);
    box.setSelectedId (3, juce::dontSendNotification);
    const auto past = KSGuiHarness::render (box);
    EXPECT_NE (KitTestPictures::frameAt (past, 2, 2, 81, 1), 0) << "not the last picture";
    EXPECT_NE (KitTestPictures::frameAt (past, 2, 2, 80, 1), 0) << "nor the first";
}

TEST_F (ControlFixture, IndexButtonsStepPickAndShowRows)
{
    // Unbound: the count is the picture's whole frames; 6 frames of a 312-pixel picture on a 26-pixel button.
    Clicks owner;
    // Six frames of 52 pixels make the 312. Each frame is twice the button's 26 pixels, so the
    // count is 312 / 52 = 6.
    const auto strip = KitTestPictures::make (90, 52, 52, 6);
    KSIndexButton button (&owner, strip.data, strip.size, nullptr, -1, {}, true);
    button.setSize (26, 26);
    EXPECT_EQ (button.valueCount(), 6);
    KSGuiHarness::DesktopHost host (button);
    std::vector<int> seen;
    for (int i = 0; i < 7; ++i)
    {
        KSGuiHarness::click (button);
        seen.push_back (button.currentIndex);
        EXPECT_EQ (KitTestPictures::frameAt (KSGuiHarness::render (button), 2, 2, 90, 6), button.currentIndex);
    }
    // The index starts at 0 and steps before it is read, so the first click gives 1. The sixth
    // steps from 5 back to 0, and the owner hears of all seven, the wrap included.
    EXPECT_EQ (seen, (std::vector<int> { 1, 2, 3, 4, 5, 0, 1 }));
    EXPECT_EQ (owner.count, 7);

    // No whole frame: clicks leave the index.
    KSIndexButton empty (&owner, nullptr, 0, nullptr, -1, {}, true);
    empty.setSize (26, 26);
    // Called directly, as no window is needed. With a count of 0 the step must leave the index
    // alone, since wrapping by a count of 0 would divide by zero.
    empty.clicked();
    EXPECT_EQ (empty.currentIndex, 0);

    // A display-only button is disabled.
    KSIndexButton display (nullptr, strip.data, strip.size, nullptr, -1, {}, false);
    EXPECT_FALSE (display.isEnabled());
}

TEST_F (ControlFixture, ImageIndexRowReportsAChoiceAndHides)
{
    const auto one = KitTestPictures::make (95, 40, 40, 2), two = KitTestPictures::make (96, 40, 40, 2);
    Changes owner;
    KSImageIndexButton row ({ { one.data, one.size }, { two.data, two.size } }, nullptr, -1, &owner);
    // Each picture is 40 pixels wide and shown at half size, so items are 20 wide with a gap of 1
    // between them: 2 * 21 - 1 = 41.
    EXPECT_EQ (row.getBounds(), juce::Rectangle<int> (0, 0, 2 * 21 - 1, 20));
    EXPECT_EQ (row.getItemImage (-1).isValid(), false);
    // The item image is one frame of 40 pixels, not the whole two-frame picture of 80. An index
    // outside the list gives an invalid image.
    EXPECT_EQ (row.getItemImage (1).getHeight(), 40);
    row.showWithSelection (0);
    EXPECT_TRUE (row.itemButtons[0]->getToggleState());
    KSGuiHarness::DesktopHost host (row);

    KSGuiHarness::click (*row.itemButtons[0]);
    EXPECT_FALSE (row.isVisible()) << "the selected item hides the row";
    // Pumping gives a wrongly posted change message the time to arrive. Without it the count would
    // be 0 in any case and the check would prove nothing.
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (owner.count, 0);

    row.showWithSelection (0);
    KSGuiHarness::click (*row.itemButtons[1]);
    EXPECT_EQ (row.selectedIndex, 1);
    EXPECT_FALSE (row.isVisible());
    // The owner is told through a message after the row has already hidden, so the test waits for
    // the count.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return owner.count == 1; }));
}

TEST_F (ControlFixture, PopupButtonsListTheirItems)
{
    // Starts at -1 because 0 is a real answer, the result of a menu closed without a choice. The
    // wait for 0 below thus proves that the callback ran.
    int result = -1;
    KSPopUpClickButtonV1 numbers (nullptr, nullptr, 0, nullptr, 8);
    numbers.setMenuCallback ([&] (int r) { result = r; });
    numbers.setSize (30, 20);
    KSGuiHarness::DesktopHost host (numbers);
    KSGuiHarness::click (numbers);
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([] { return openMenu() != nullptr; }));
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return result == 0; }));

    KSPopupImageIndexButton::CustomTextComponent row ("Library", true, 130);
    int w = 0, h = 0;
    row.getIdealSize (w, h);
    EXPECT_EQ (w, 130);
    EXPECT_EQ (h, 22) << "half the 44-pixel tick";

    // The image index button shows the chosen entry's picture, frame 1 under the pointer; nothing before a choice.
    const auto first = KitTestPictures::make (97, 40, 40, 2), second = KitTestPictures::make (98, 40, 40, 2);
    Clicks owner;
    KSPopupImageIndexButton libraries (&owner, { { "A", KSImageCache::getFromMemory (first.data, first.size) },
                                                 { "B", KSImageCache::getFromMemory (second.data, second.size) } });
    libraries.setSize (20, 20);
    EXPECT_EQ (KitTestPictures::frameAt (KSGuiHarness::render (libraries), 10, 10, 98, 2), -1);
    // Menu results count from 1, so 2 picks the entry at index 1, and 0 stands for a dismissed
    // menu. The handler is called directly, without opening a menu.
    libraries.menuResult (2);
    EXPECT_EQ (libraries.selectedIndex, 1);
    EXPECT_EQ (owner.count, 1);
    EXPECT_EQ (KitTestPictures::frameAt (KSGuiHarness::render (libraries), 10, 10, 98, 2), 0);
    KSGuiHarness::DesktopHost imageHost (libraries);
    hover (libraries, { 10.0f, 10.0f });
    EXPECT_EQ (KitTestPictures::frameAt (KSGuiHarness::render (libraries), 10, 10, 98, 2), 1);
    libraries.menuResult (0);
    EXPECT_EQ (owner.count, 1) << "dismissed: nothing";
}

TEST_F (ControlFixture, ExportButtonExportsOncePerPressAndNeverClicks)
{
    // Records the files instead of starting a system drag, which would need a real drop target and
    // could block the test.
    struct Offering : KSExportClickButton
    {
        using KSExportClickButton::KSExportClickButton;
        void offerFiles (const juce::StringArray& files) override { offered.add (files[0]); }
        juce::StringArray offered;
    };
    struct CountingExporter : KSFileExporter
    {
        juce::String exportToFile (int kind, juce::MidiFile*) override
        {
            ++exports;
            lastKind = kind;
            return path;
        }
        int exports = 0, lastKind = -1;
        juce::String path;
    } exporter;
    // These refer to the exporter's own fields, so setting path between two presses changes what
    // the next export returns.
    int& exports = exporter.exports;
    juce::String& path = exporter.path;
    Clicks clicks;
    Offering button (&exporter, nullptr, 0, "Drag");
    button.addListener (&clicks);
    button.setSize (40, 20);
    KSGuiHarness::DesktopHost host (button);
    // The calls from x = 11 to 29 move the pointer while the button is held, 19 steps within one
    // press. An export on every step would count 19, not 1. The release at x = 30 is still inside
    // the 40-pixel button, where an ordinary button would click.
    auto press = [&] {
        KSGuiHarness::mouseDown (button, { 10.0f, 10.0f });
        for (int x = 11; x < 30; ++x)
            KSGuiHarness::mouseDown (button, { (float) x, 10.0f });
        KSGuiHarness::mouseUp (button, { 30.0f, 10.0f });
    };
    press();
    EXPECT_EQ (exports, 1);
    EXPECT_TRUE (button.offered.isEmpty()) << "an empty path starts no drag";
    path = "/tmp/private/pattern.mid";
    press();
    EXPECT_EQ (exports, 2) << "one export per press";
    EXPECT_EQ (button.offered, juce::StringArray (path));
    EXPECT_EQ (exporter.lastKind, 0) << "the drag offers the MIDI file";
    EXPECT_EQ (clicks.count, 0);
}

TEST_F (ControlFixture, LegacyLookPlacesWindowButtonsAndPicksFonts)
{
    auto& look = KSLookAndFeel::getInstance();
    struct Buttons
    {
        juce::TextButton close, maximise, minimise;
    } b;
    juce::DocumentWindow window ("w", juce::Colours::black, juce::DocumentWindow::allButtons, false);
    look.positionDocumentWindowButtons (window, 0, 0, 300, 24, &b.minimise, &b.maximise, &b.close, true);
    // Buttons are laid out from the right end even though the last argument asks for the left.
    // Close starts at 300 - 26 = 274, maximise at 248, and minimise one button width of 21 further
    // left, at 227.
    EXPECT_EQ (b.close.getBounds(), juce::Rectangle<int> (300 - 26, 0, 21, 24));
    EXPECT_EQ (b.maximise.getX(), 300 - 52);
    EXPECT_EQ (b.minimise.getX(), 300 - 52 - 21);
    look.positionDocumentWindowButtons (window, 0, 0, 300, 24, &b.minimise, nullptr, &b.close, false);
    EXPECT_EQ (b.minimise.getX(), 300 - 52) << "steps only past buttons that exist";

    // The look hands over a new button that the caller owns, so the test keeps it in a unique_ptr.
    std::unique_ptr<juce::Button> close (look.createDocumentWindowButton (juce::DocumentWindow::closeButton));
    EXPECT_NE (dynamic_cast<KSClickButton*> (close.get()), nullptr);

    juce::TextButton text;
    // Heights 16 and 17 sit on both sides of the step between the small font of 12 and the large
    // one of 15.
    EXPECT_EQ (look.getTextButtonFont (text, 16).getHeight(), 12.0f);
    EXPECT_EQ (look.getTextButtonFont (text, 17).getHeight(), 15.0f);
    EXPECT_EQ (look.getTextButtonFont (text, 17).getTypefaceName(), KSLookAndFeel::buttonFontFamily);
    int w = 80, h = 0;
    // The width is preset to 80 and must come back untouched, as the look sets only the height: 15
    // for a standard height of 20.
    look.getIdealPopupMenuItemSize ("x", false, 20, w, h);
    EXPECT_EQ (h, 15);
    EXPECT_EQ (w, 80);
    EXPECT_EQ (look.getDefaultScrollbarWidth(), 12);
    EXPECT_TRUE (look.areScrollbarButtonsVisible());

    // The title starts at the bar's left edge and is cut at 300 pixels.
    juce::Image bar (juce::Image::ARGB, 600, 24, true, juce::SoftwareImageType());
    juce::DocumentWindow titled (juce::String::repeatedString ("W", 80), juce::Colours::black, 0, false);
    titled.setColour (juce::DocumentWindow::textColourId, juce::Colours::white);
    {
        // The inner block ends the Graphics object before any pixel is read, so the drawing is
        // complete by then.
        juce::Graphics g (bar);
        // The title space passed in runs from 100 to 500. The look uses its own limits, so text
        // must appear in the first 20 pixels and none from 300 on, though 80 wide letters would
        // reach further.
        look.drawDocumentWindowTitleBar (titled, g, 600, 24, 100, 400, nullptr, false);
    }
    auto whiteIn = [&] (int from, int to) {
        for (int x = from; x < to; ++x)
            for (int y = 0; y < 24; ++y)
                if (bar.getPixelAt (x, y).getBrightness() > 0.5f)
                    return true;
        return false;
    };
    EXPECT_TRUE (whiteIn (0, 20));
    EXPECT_FALSE (whiteIn (300, 600));
}

TEST_F (ControlFixture, LegacyLookOutlinesOnlyEnabledEditors)
{
    auto& look = KSLookAndFeel::getInstance();
    juce::TextEditor editor;
    editor.setSize (40, 20);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::red);
    auto outlined = [&] {
        // Each call draws into a new transparent image, so any alpha on the top edge comes from
        // this outline and not from an earlier call.
        juce::Image image (juce::Image::ARGB, 40, 20, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        look.drawTextEditorOutline (g, 40, 20, editor);
        return image.getPixelAt (20, 0).getAlpha() > 0;
    };
    EXPECT_TRUE (outlined());
    editor.setEnabled (false);
    EXPECT_FALSE (outlined());
}
