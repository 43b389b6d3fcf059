/*
 * Checks the link between the rows and the parameters a host sees: which rows are offered, that a
 * host's change reaches the dispatcher, and that the plug-in's own changes do not come back as
 * host changes. Hosts work with values from 0 to 1, so each test converts between that range and
 * the row's own.
 */
#include "tests/params/DispatchFixture.h"

#include "params/KSHostParameters.h"
#include "tests/support/Zuno3ProcessorAccess.h"

TEST_F (DispatchTest, TheHostSeesTheAutomatableRowsUpTo330ByIndex)
{
    const auto& hostParameters = processor.getParameters();
    ASSERT_EQ (hostParameters.size(), 217);

    int previous = -1;
    for (auto* p : hostParameters)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (ranged, nullptr);
        const int index = ranged->getParameterID().getIntValue();
        EXPECT_EQ (ranged->getParameterID(), juce::String (index));
        // Strictly rising indices rule out duplicates and fix the order; starting from -1 lets row
        // 0 pass.
        EXPECT_GT (index, previous);
        EXPECT_LE (index, 330);
        previous = index;
        EXPECT_TRUE (list().getParameter (index)->automatable);
        EXPECT_EQ (ranged->getName (100), list().getParameter (index)->name);
    }

    for (int absent : { 13, 34, 40, 46, 203, 331 })
        EXPECT_EQ (list().getParameter (absent)->hostParameter, nullptr) << absent;
}

TEST_F (DispatchTest, HostChangesReachTheDispatcherWithoutEcho)
{
    auto* entry = list().getParameter (202);
    ASSERT_NE (entry->hostParameter, nullptr);

    std::vector<float> seen;
    // The original callback is kept and called from the recording one, so the change still has its
    // effect on the amp.
    const auto dispatcher = entry->onHostChange;
    entry->onHostChange = [&] (int index, float value) {
        seen.push_back (value);
        dispatcher (index, value);
    };

    entry->hostParameter->setValueNotifyingHost (0.0f);
    ASSERT_EQ (seen.size(), 1u);
    // The host's 0 arrives as -1, the value that switch rows use for off.
    EXPECT_EQ (seen[0], -1.0f);
    EXPECT_FALSE (Zuno3ProcessorAccess::ampModule (processor).isEnabledRequested());

    // The same value again, and the plug-in's own change, never come back.
    entry->hostParameter->setValueNotifyingHost (0.0f);
    set (202, 1.0f);
    EXPECT_EQ (seen.size(), 1u);
    EXPECT_EQ (entry->hostParameter->getValue(), 1.0f) << "the host follows the plug-in";

    // While a widget holds a gesture, host automation of the row is ignored.
    list().beginChangeGesture (202);
    // The row was turned on just before, so an ignored change leaves the amp enabled and the
    // record at one entry.
    entry->hostParameter->setValueNotifyingHost (0.0f);
    list().endChangeGesture (202);
    EXPECT_EQ (seen.size(), 1u);
    EXPECT_TRUE (Zuno3ProcessorAccess::ampModule (processor).isEnabledRequested());
}

TEST_F (DispatchTest, HostFloatAndIntChangesStoreTheirValues)
{
    auto* pan = list().getParameter (3)->hostParameter;
    // The row's own value is turned into the host's range first; passing -50 directly would not be
    // a valid host value.
    pan->setValueNotifyingHost (pan->convertTo0to1 (-50.0f));
    EXPECT_FLOAT_EQ (get (3), -50.0f);
    EXPECT_FLOAT_EQ (list().panRightGain.get(), 0.5f);

    auto* bendRange = list().getParameter (317)->hostParameter;
    bendRange->setValueNotifyingHost (bendRange->convertTo0to1 (7.0f));
    EXPECT_EQ (get (317), 7.0f);
}

TEST (HostParameterText, LogFloatTextIsCutToTheRequestedLength)
{
    // The text is written in full as 1234.57 and then cut to four characters; a length of 0 means
    // no cut.
    EXPECT_EQ (juceParameterFloatLog::textFor (1234.5678f, 4), "1234");
    EXPECT_EQ (juceParameterFloatLog::textFor (1234.5678f, 0), "1234.57");
}
