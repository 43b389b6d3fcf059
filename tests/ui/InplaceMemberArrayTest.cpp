/*
 * Checks the holders that build child objects inside their own storage: InplaceMemberArray for a
 * group and InplaceMember for a single one. The tests build chosen slots, look pointers up again
 * with indexOf, and watch through a destructor log which objects die and in what order. Widget has
 * two polymorphic bases so that lookups through a shifted base pointer are covered too.
 */
#include "ui/kit/InplaceMemberArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    // Where Widget's destructor logs its index; null turns logging off. A test that points it at a
    // local vector must set it back to null before that vector dies, or later widgets would write
    // through a dangling pointer.
    std::vector<int>* destroyed = nullptr;

    struct Base
    {
        virtual ~Base() = default;
        int tag = 0;
    };

    // Two bases, so a pointer to the second one is not the slot's address.
    struct Other
    {
        virtual ~Other() = default;
        double weight = 1.0;
    };

    struct Widget : Base, Other
    {
        explicit Widget (int i) : index (i) {}
        ~Widget() override
        {
            if (destroyed != nullptr)
                destroyed->push_back (index);
        }
        int index;
        char body[24] {};
    };

    // Builds the slots whose bit is set in `pattern`; the others stay empty.
    template <int N>
    void checkPattern (unsigned pattern)
    {
        // Pattern 5 is binary 101, so with N = 3 slots 0 and 2 are built and slot 1 stays empty.
        InplaceMemberArray<Widget, N> group;
        for (int i = 0; i < N; ++i)
            if ((pattern >> i) & 1u)
                group.constructAt (i, i);

        SCOPED_TRACE ("N " + std::to_string (N) + " pattern " + std::to_string (pattern));
        // A complete Widget that lives outside the group: the right type is not enough, the
        // address must belong to a built slot.
        Widget outsider (99);
        EXPECT_EQ (group.indexOf ((const Widget*) nullptr), -1);
        EXPECT_EQ (group.indexOf (&outsider), -1);
        EXPECT_EQ (group.indexOf (static_cast<const Other*> (&outsider)), -1);
        for (int i = 0; i < N; ++i)
        {
            const Widget* w = group[i];
            ASSERT_EQ (w != nullptr, ((pattern >> i) & 1u) != 0) << i;
            if (w == nullptr)
                continue;
            EXPECT_EQ (w->index, i);
            EXPECT_EQ (group.indexOf (w), i);
            EXPECT_EQ (group.indexOf (static_cast<const Base*> (w)), i);
            EXPECT_EQ (group.indexOf (static_cast<const Other*> (w)), i) << "through the second base";
            // On a usual 64-bit layout the vtable pointer and tag come before Other, so eight
            // bytes in is neither the start of the object nor its second base, and must not be
            // rounded to the slot.
            EXPECT_EQ (group.indexOf ((const void*) (reinterpret_cast<const char*> (w) + 8)), -1) << "inside the slot";
        }
    }
}

TEST (InplaceMemberArray, IndexOfFindsBuiltSlotsOnly)
{
    // Sixteen patterns cover each combination of four slots. With three slots the fourth bit is
    // ignored, so 8 to 15 repeat 0 to 7.
    for (unsigned pattern = 0; pattern < 16; ++pattern)
    {
        checkPattern<3> (pattern);
        checkPattern<4> (pattern);
    }
    for (unsigned pattern = 0; pattern < 128; ++pattern)
        checkPattern<7> (pattern);
}

TEST (InplaceMemberArray, EmptySlotsAndTheGroupEnd)
{
    // The address of a slot not built gives -1, like null.
    InplaceMemberArray<Widget, 4> group;
    group.constructNext (0);
    const auto* slot0 = reinterpret_cast<const char*> (group[0]);
    // The address where slot 2 would start, as slots lie one after another. Only slot 0 is built,
    // so the address alone must not be accepted.
    const auto* unbuilt = reinterpret_cast<const Widget*> (slot0 + 2 * sizeof (Widget));
    EXPECT_EQ (group.indexOf (unbuilt), -1);
    EXPECT_EQ (group[2], nullptr);
    EXPECT_EQ (group[-1], nullptr);
    EXPECT_EQ (group[4], nullptr);

    for (int i = 1; i < 4; ++i)
        EXPECT_NE (group.constructNext (i), nullptr);
    // A full group returns null and keeps its four objects.
    EXPECT_EQ (group.constructNext (4), nullptr) << "all four built";
    EXPECT_EQ (group.size(), 4);
}

TEST (InplaceMemberArray, DestroysBuiltSlotsInIndexOrder)
{
    std::vector<int> order;
    destroyed = &order;
    {
        InplaceMemberArray<Widget, 7> group;
        for (int i = 0; i < 5; ++i)
            group.constructNext (i);
    }
    // The group died at the end of the inner scope, while logging was still on. Five of seven
    // slots were built, so the log also shows that no destructor ran on the two empty ones.
    destroyed = nullptr;
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2, 3, 4 }));

    InplaceMember<Widget> single;
    EXPECT_EQ (single.get(), nullptr);
    single.construct (3);
    EXPECT_EQ (single->index, 3);
}

TEST (InplaceMember, EmplaceReplacesInPlaceAndResetOfAnEmptyHolderDoesNothing)
{
    std::vector<int> order;
    destroyed = &order;
    InplaceMember<Widget> single;
    single.reset();
    EXPECT_TRUE (order.empty()) << "nothing lived there";
    EXPECT_FALSE (single);

    auto* first = single.emplace (1);
    auto* second = single.emplace (2);
    EXPECT_EQ (first, second) << "the same storage";
    EXPECT_EQ (order, (std::vector<int> { 1 })) << "the old child goes first";
    EXPECT_TRUE (single);
    EXPECT_EQ (single.get()->index, 2);

    // The second reset finds the holder empty, so 2 is logged once.
    single.reset();
    single.reset();
    destroyed = nullptr;
    EXPECT_EQ (order, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (single.get(), nullptr);
}

TEST (InplaceMemberArray, IndexOfWithinARangeRefusesForeignPointersAndSlotsOutsideIt)
{
    InplaceMemberArray<Widget, 8> group;
    for (int i = 0; i < 8; ++i)
        ASSERT_NE (group.append (i), nullptr);
    Widget outsider (99);

    // The range is half open: slot 3 is found in [3, 4) but not in [0, 3). Empty and reversed
    // ranges find nothing, and limits beyond the group, such as [-4, 100), do no harm.
    const struct
    {
        int slot, lo, hi, expected;
    } cases[] = {
        { 3, 0, 8, 3 }, { 3, 3, 4, 3 }, { 3, 4, 8, -1 }, { 3, 0, 3, -1 }, { 7, 2, 8, 7 },
        { 0, 0, 1, 0 }, { 5, 5, 5, -1 }, { 5, 6, 2, -1 }, { 6, -4, 100, 6 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (group.indexOf (group.get (c.slot), c.lo, c.hi), c.expected)
            << "slot " << c.slot << " in [" << c.lo << ", " << c.hi << ")";

    // Runs through all 36 non-empty ranges within the eight slots.
    for (int lo = 0; lo < 8; ++lo)
        for (int hi = lo + 1; hi <= 8; ++hi)
        {
            EXPECT_EQ (group.indexOf (&outsider, lo, hi), -1);
            EXPECT_EQ (group.indexOf ((const Widget*) nullptr, lo, hi), -1);
            // Four bytes into the first slot of the range: inside its bounds, but not the start of
            // an object.
            EXPECT_EQ (group.indexOf (reinterpret_cast<const Widget*> (reinterpret_cast<const char*> (group.get (lo)) + 4), lo, hi), -1);
        }
}
