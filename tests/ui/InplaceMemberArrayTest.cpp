#include "ui/kit/InplaceMemberArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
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
        InplaceMemberArray<Widget, N> group;
        for (int i = 0; i < N; ++i)
            if ((pattern >> i) & 1u)
                group.constructAt (i, i);

        SCOPED_TRACE ("N " + std::to_string (N) + " pattern " + std::to_string (pattern));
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
            EXPECT_EQ (group.indexOf ((const void*) (reinterpret_cast<const char*> (w) + 8)), -1) << "inside the slot";
        }
    }
}

TEST (InplaceMemberArray, IndexOfFindsBuiltSlotsOnly)
{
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
    const auto* unbuilt = reinterpret_cast<const Widget*> (slot0 + 2 * sizeof (Widget));
    EXPECT_EQ (group.indexOf (unbuilt), -1);
    EXPECT_EQ (group[2], nullptr);
    EXPECT_EQ (group[-1], nullptr);
    EXPECT_EQ (group[4], nullptr);

    for (int i = 1; i < 4; ++i)
        EXPECT_NE (group.constructNext (i), nullptr);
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
    destroyed = nullptr;
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2, 3, 4 }));

    InplaceMember<Widget> single;
    EXPECT_EQ (single.get(), nullptr);
    single.construct (3);
    EXPECT_EQ (single->index, 3);
}
