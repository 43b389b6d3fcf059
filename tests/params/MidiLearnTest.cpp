/*
 * Follows a MIDI controller from being tied to a parameter to moving it, then checks the same
 * assignments through row texts, saved state and the window's table. The shared state is
 * controllerMap, indexed by slot and holding a parameter index or -1, plus
 * extraControllerAssignment, the parameter waiting for its controller. An action edits the map or
 * arms a learn, the next controller message completes the learn, and later messages drive the
 * parameter.
 */
#include "tests/params/DispatchFixture.h"

#include "base/KSTranslations.h"
#include "params/KSAutomationControl.h"
#include "params/KSMidiLearn.h"
#include "ui/kit/KSMidiLearnWindow.h"

namespace
{
    using KSMidiLearn::Action;

    class MidiLearnTest : public DispatchTest
    {
    protected:
        // Sends one channel 1 message at sample 10 of a silent 256-sample block, so learning and
        // control run through processBlock as they do in playback.
        void controller (int number, int value)
        {
            juce::AudioBuffer<float> buffer (2, 256);
            buffer.clear();
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::controllerEvent (1, number, value), 10);
            processor.processBlock (buffer, midi);
        }
    };

    constexpr int modSustain = 474;  // automatable, not host-visible
    constexpr int ampCabMaster = 299;
}

TEST_F (MidiLearnTest, LearntControllerDrivesTheParameter)
{
    auto& l = list();
    // Learning needs no row, hence -1: the parameter waits for whichever controller arrives next.
    KSMidiLearn::applyAction (l, Action::learn, -1, modSustain);
    EXPECT_EQ (l.extraControllerAssignment, modSustain);

    controller (74, 127); // only learns
    // Slots run four ahead of controller numbers: controller 74 lands in slot 78, just as
    // controller 7 has row 11.
    EXPECT_EQ (l.controllerMap[78], modSustain);
    EXPECT_EQ (l.extraControllerAssignment, -1);
    EXPECT_EQ (get (modSustain), 0.0f);

    controller (74, 127);
    EXPECT_FLOAT_EQ (get (modSustain), 100.0f);
    controller (74, 0);
    EXPECT_FLOAT_EQ (get (modSustain), 0.0f);
}

TEST_F (MidiLearnTest, WindowActions)
{
    auto& l = list();
    KSMidiLearn::applyAction (l, Action::assign, 11, ampCabMaster);
    EXPECT_TRUE (l.controllerMapModified);
    EXPECT_EQ (KSMidiLearn::rowTooltip (l, 11), "CC Name:7.Volume is attached to parameter AMP-Cabinet Master");

    // A parameter keeps one assignment: row 5 takes over from row 11.
    KSMidiLearn::applyAction (l, Action::assign, 5, ampCabMaster);
    EXPECT_EQ (l.controllerMap[5], ampCabMaster);
    EXPECT_EQ (l.controllerMap[11], -1);
    EXPECT_EQ (KSMidiLearn::rowTooltip (l, 11), "CC Name:7.Volume is not attached to any parameter");

    // Reserved rows change nothing, whatever the button.
    const auto before = l.controllerMap;
    // Row 5 is still assigned in the saved copy, so this also shows that clearing from a reserved
    // row does not detach the parameter elsewhere.
    for (auto action : { Action::assign, Action::learn, Action::clear })
        KSMidiLearn::applyAction (l, action, KSMidiLearn::cycleResetRow, ampCabMaster);
    EXPECT_EQ (l.controllerMap, before);
    EXPECT_EQ (l.extraControllerAssignment, -1);
    EXPECT_EQ (KSMidiLearn::attachedText (l, 122), "Riffer Strum");
    EXPECT_EQ (KSMidiLearn::attachedText (l, 123), "Cycle Reset (127)");

    // The parameter sits in row 5, yet clearing from row 40 detaches it: clear goes by parameter,
    // not by selected row.
    KSMidiLearn::applyAction (l, Action::clear, 40, ampCabMaster);
    EXPECT_EQ (KSMidiLearn::rowOfParameter (l, ampCabMaster), -1);
}

TEST_F (MidiLearnTest, RowTextsInJapaneseKeepTheControllerAndParameterNames)
{
    auto& l = list();
    KSMidiLearn::applyAction (l, Action::assign, 11, ampCabMaster);
    // JUCE takes ownership of the mappings and uses them process-wide, so the test must end by
    // setting nullptr or later tests would get Japanese texts.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (KSTranslations::embeddedText (2), true));
    // Japanese puts the parameter before the verb.
    const juce::String expected (juce::CharPointer_UTF8 ("CC \xe5\x90\x8d: 7.Volume \xe3\x81\xaf\xe3\x83\x91\xe3\x83\xa9\xe3\x83\xa1\xe3\x83"
                                                        "\xbc\xe3\x82\xbf\xe3\x83\xbc AMP-Cabinet Master \xe3\x81\xab\xe5\x89\xb2\xe3\x82"
                                                        "\x8a\xe5\xbd\x93\xe3\x81\xa6\xe3\x82\x89\xe3\x82\x8c\xe3\x81\xa6\xe3\x81\x84\xe3"
                                                        "\x81\xbe\xe3\x81\x99"));
    EXPECT_EQ (KSMidiLearn::rowTooltip (l, 11), expected);
    EXPECT_NE (KSMidiLearn::attachedText (l, 122), "Riffer Strum");
    EXPECT_FALSE (KSMidiLearn::rowTooltip (l, 12).contains ("is not attached"));
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}

TEST_F (MidiLearnTest, EveryAssignedSlotSurvivesTheState)
{
    auto& l = list();
    // Every slot but the reserved two, each with its own learnable row,
    // including amp, pedal and modulation rows beyond the host-visible ones.
    std::vector<int> learnable;
    for (int i = 0; i < KFGParameterList::numParameters; ++i)
        if (l.parameters[(size_t) i]->automatable)
            learnable.push_back (i);
    // The fill below counts down from the end of this vector; with fewer entries than slots the
    // unsigned index would wrap.
    ASSERT_GE (learnable.size(), (size_t) KSParameterList::controllerSlots);

    std::array<KSAtomicInt, KSParameterList::controllerSlots> expected;
    for (int s = 0; s < KSParameterList::controllerSlots; ++s)
    {
        const bool reserved = KSMidiLearn::isReservedRow (s);
        // Slot 0 gets the last learnable row, slot 1 the one before it, so no two slots share a
        // parameter.
        expected[(size_t) s] = reserved ? -1 : learnable[learnable.size() - 1 - (size_t) s];
        l.controllerMap[(size_t) s] = expected[(size_t) s];
    }
    ASSERT_GT (expected[0], 330);

    const auto state = l.createStateXml();
    // Wiped first, so that a match afterwards can only come from the XML.
    l.controllerMap.fill (-1);
    l.restoreStateXml (state.get());
    EXPECT_EQ (l.controllerMap, expected);
    EXPECT_EQ (l.controllerMapReference, expected);
    EXPECT_FALSE (l.isModified());
}

TEST_F (MidiLearnTest, StateControlElementsAreChecked)
{
    auto& l = list();
    // IDs in the state count from one, so ID 10 means slot 9. An expectedSlot of -1 matches no
    // slot, which makes the check loop demand that the whole map stays at -1.
    struct Case
    {
        const char* what;
        int id;
        const char* name;
        int expectedSlot, expectedIndex;
    };
    const Case cases[] = {
        { "amp row", 10, "AMP-Cabinet Master", 9, ampCabMaster },
        { "slot 132", 132, "S-Mod Sustain", 131, modSustain },
        { "id 0", 0, "M-Master Vol", -1, -1 },
        { "id 133", 133, "M-Master Vol", -1, -1 },
        { "not automatable", 20, "AMP-Type-Index", -1, -1 },
        { "name case differs", 21, "amp-cabinet master", -1, -1 },
        { "reserved slot", 124, "M-Master Vol", -1, -1 },
    };
    for (const auto& c : cases)
    {
        l.controllerMap.fill (-1);
        l.controllerMapReference.fill (-1);
        juce::XmlElement element ("Control");
        element.setAttribute ("ID", c.id);
        element.setAttribute ("Parameter", c.name);
        KSMidiLearn::restoreControlElement (l, element);
        for (int s = 0; s < KSParameterList::controllerSlots; ++s)
            EXPECT_EQ (l.controllerMap[(size_t) s], s == c.expectedSlot ? c.expectedIndex : -1) << c.what;
    }
}

namespace
{
    // The update hook can stay empty because the test looks only at the table and the map.
    struct BoundControl : public KSAutomationControl
    {
        using KSAutomationControl::KSAutomationControl;
        void update() override {}
    };
}

TEST_F (MidiLearnTest, TableOfABoundControl)
{
    auto& l = list();
    // The table takes its first selection from this assignment, so it must exist before the
    // content is built.
    l.controllerMap[40] = ampCabMaster;
    BoundControl control (&l, ampCabMaster);
    juce::Component window;
    KSAutomationContentV1 content (control, &window);

    auto& table = content.getTable();
    EXPECT_EQ (table.getModel()->getNumRows(), 132);
    EXPECT_EQ (table.getSelectedRow(), 40); // the control's current row
    EXPECT_EQ (table.getHeader().getColumnWidth (1), (380 - 21) / 2);

    table.selectRow (12);
    content.apply (Action::assign);
    EXPECT_EQ (l.controllerMap[12], ampCabMaster);
    EXPECT_EQ (l.controllerMap[40], -1);

    table.selectRow (KSMidiLearn::rifferStrumRow);
    content.apply (Action::clear);
    EXPECT_EQ (l.controllerMap[12], ampCabMaster);

    // Learn drops the assignment in row 12 at once and parks the parameter, which stays unattached
    // until a controller arrives.
    table.selectRow (3);
    content.apply (Action::learn);
    EXPECT_EQ (l.controllerMap[12], -1);
    EXPECT_EQ (l.extraControllerAssignment, ampCabMaster);
}
