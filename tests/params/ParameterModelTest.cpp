/*
 * Tests single parameter entries without a full list: registration, modified state, range checks,
 * conversions and the exchange with a bound host parameter. An entry keeps a current value and a
 * reference, and counts as modified while the two differ. When bound, it passes changes and
 * gestures on to the host parameter, and a recorder counts what arrives there.
 */
#include "params/KSParam.h"
#include "params/KSParameterList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    struct HostRecorder : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
        int changes = 0, begins = 0, ends = 0;
    };

    // Entry and host parameter share the range 0 to 2 and the default 0.9, so a value means the
    // same on both sides.
    struct BoundFloat
    {
        BoundFloat()
        {
            entry.init ("M-Master Vol", 2, 0.0f, 2.0f, 0.9f, "Master Volume", table, true);
            entry.bindHost (&host);
            host.addListener (&recorder);
        }
        // The host parameter is destroyed after the recorder, so the listener has to be removed
        // while both still exist.
        ~BoundFloat() { host.removeListener (&recorder); }

        std::vector<KSParam*> table = std::vector<KSParam*> (4, nullptr);
        juce::AudioParameterFloat host { juce::ParameterID ("2", 1), "M-Master Vol", 0.0f, 2.0f, 0.9f };
        HostRecorder recorder;
        KSParamFloat entry;
    };
}

TEST (ParameterModel, InitRegistersTheEntryAtItsIndex)
{
    std::vector<KSParam*> table (8, nullptr);
    KSParamInt entry;
    entry.init ("M-Capo", 5, 0.0f, 11.0f, 0.0f, "Capo", table, false);
    EXPECT_EQ (table[5], &entry);
    EXPECT_EQ (entry.idText, "5");
    EXPECT_TRUE (entry.savedInState && entry.tracksModified && entry.automatable);
    EXPECT_FALSE (entry.resetOnCtrlClick);

    // Outside the table nothing is written.
    KSParamInt stray;
    // Index 9 does not fit a table of 8, so the entry must not show up in any place.
    stray.init ("x", 9, 0.0f, 1.0f, 0.0f, "", table, true);
    EXPECT_EQ (std::count (table.begin(), table.end(), &stray), 0);
}

TEST (ParameterModel, ModifiedFollowsTheValueAgainstTheReference)
{
    std::vector<KSParam*> table (1, nullptr);
    KSParamFloat entry;
    entry.init ("f", 0, 0.0f, 10.0f, 0.0f, "", table, true);

    entry.setValue (0.0f);
    EXPECT_FALSE (entry.isModified());
    entry.setValue (3.0f);
    EXPECT_TRUE (entry.isModified());
    entry.setValue (0.0f);
    EXPECT_FALSE (entry.isModified()) << "back at the reference";

    entry.setValue (4.0f);
    // Clearing the mark takes the current value, 4, as the new reference; the value itself does
    // not move.
    entry.setModified (false);
    EXPECT_FLOAT_EQ (entry.getReference(), 4.0f);
    entry.setValue (4.0f);
    EXPECT_FALSE (entry.isModified());
}

// Values enter here from hosts, widgets and files: what is not a number
// changes nothing (a NaN would reach the effects and stay in their lines);
// the rest is held inside the range.
TEST (ParameterModel, NonFiniteValuesAreRefusedAndTheRestHeldInTheRange)
{
    BoundFloat b;
    b.entry.setValue (1.5f);
    // Makes 1.5 the reference, so below an entry is modified exactly when something other than 1.5
    // was stored.
    b.entry.setModified (false);
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float in, stored;
    } cases[] = {
        { std::numeric_limits<float>::quiet_NaN(), 1.5f }, { inf, 1.5f }, { -inf, 1.5f },
        { 3.0f, 2.0f }, { -1.0f, 0.0f }, { 0.25f, 0.25f },
    };
    for (const auto& c : cases)
    {
        b.entry.setValue (1.5f);
        b.entry.setValue (c.in);
        EXPECT_EQ (b.entry.get(), c.stored) << c.in;
        EXPECT_EQ (b.entry.isModified(), c.stored != 1.5f) << c.in;
        EXPECT_TRUE (std::isfinite (b.host.get())) << c.in;
    }
}

TEST (ParameterModel, LogFloatStartsAtOneWithAZeroReference)
{
    std::vector<KSParam*> table (1, nullptr);
    KSParamFloatLog entry;
    EXPECT_FLOAT_EQ (entry.get(), 1.0f);
    entry.initLog ("FX-EQ-Freq1", 0, 20.0f, 20000.0f, 1000.0f, "", table, true);
    EXPECT_EQ (entry.typeCode, KSParam::typeFloatLog);
    // The reference is still 0 after initLog, not the default of 1000, so this value counts as
    // modified.
    entry.setValue (1.0f);
    EXPECT_TRUE (entry.isModified());
}

TEST (ParameterModel, SetterNotifiesTheHostOnlyOnARealChangeAndNeverWhileApplyingAHostChange)
{
    BoundFloat b;

    b.entry.setValue (1.5f);
    EXPECT_EQ (b.recorder.changes, 1);
    EXPECT_FLOAT_EQ (b.host.get(), 1.5f);

    b.entry.setValue (1.5f);
    EXPECT_EQ (b.recorder.changes, 1) << "same value: nothing sent";

    // While this is set the entry takes the value but sends nothing back, which keeps a host
    // change from echoing: the entry goes to 0.5 and the host stays at 1.5.
    b.entry.fromHost = true;
    b.entry.setValue (0.5f);
    b.entry.fromHost = false;
    EXPECT_EQ (b.recorder.changes, 1);
    EXPECT_FLOAT_EQ (b.entry.get(), 0.5f);
    EXPECT_FLOAT_EQ (b.host.get(), 1.5f) << "the host already holds its own value";
}

TEST (ParameterModel, OneGestureAtATime)
{
    BoundFloat b;
    // An end without a begin sends nothing, since hosts expect the two in pairs.
    b.entry.endGesture();
    EXPECT_EQ (b.recorder.ends, 0);

    b.entry.beginGesture();
    b.entry.beginGesture();
    EXPECT_EQ (b.recorder.begins, 1);
    b.entry.endGesture();
    b.entry.endGesture();
    EXPECT_EQ (b.recorder.ends, 1);

    KSParamBool unbound;
    unbound.beginGesture();
    EXPECT_FALSE (unbound.inGesture.load()) << "no host parameter, no gesture";
}

TEST (ParameterModel, FromNormalisedWithoutAHostParameter)
{
    std::vector<KSParam*> table (3, nullptr);
    KSParamFloat f;
    KSParamInt i;
    KSParamBool b;
    f.init ("f", 0, -100.0f, 100.0f, 0.0f, "", table, true);
    i.init ("i", 1, 0.0f, 11.0f, 0.0f, "", table, true);
    b.init ("b", 2, -1.0f, -1.0f, 0.0f, "", table, true);

    // -100 + 0.25 * 200 = -50.
    EXPECT_FLOAT_EQ (f.fromNormalised (0.25), -50.0f);
    // 0.5 * 11 = 5.5 is rounded to 6, whereas setFromFloat cuts the fraction off.
    EXPECT_FLOAT_EQ (i.fromNormalised (0.5), 6.0f);
    // A switch is on only above 0.5, so exactly 0.5 is off. Its range, -1 to -1, has no width and
    // plays no part.
    EXPECT_FLOAT_EQ (b.fromNormalised (0.5), 0.0f);
    EXPECT_FLOAT_EQ (b.fromNormalised (0.51), 1.0f);
}

TEST (ParameterModel, BoolAndIntConversionsFromFloat)
{
    std::vector<KSParam*> table (2, nullptr);
    KSParamBool b;
    KSParamInt i;
    b.init ("b", 0, -1.0f, -1.0f, 0.0f, "", table, true);
    i.init ("i", 1, 0.0f, 11.0f, 0.0f, "", table, true);

    const struct { float value; bool on; } bools[] = { { -1.0f, false }, { 0.0f, false }, { 0.5f, false },
                                                       { 0.51f, true }, { 1.0f, true } };
    for (const auto& c : bools)
    {
        b.setFromFloat (c.value);
        EXPECT_EQ (b.get(), c.on) << c.value;
    }

    // Fractions are cut towards zero, so -1.9 gives -1. Converting a float beyond the int range is
    // undefined in C++, so 1.0e12 is held at 2147483520, the largest float below 2^31, and NaN
    // becomes 0.
    const struct { float value; int stored; } ints[] = { { 2.9f, 2 }, { -1.9f, -1 }, { 1.0e12f, 2147483520 },
                                                         { std::numeric_limits<float>::quiet_NaN(), 0 } };
    for (const auto& c : ints)
    {
        i.setFromFloat (c.value);
        EXPECT_EQ (i.get(), c.stored) << c.value;
    }
}
