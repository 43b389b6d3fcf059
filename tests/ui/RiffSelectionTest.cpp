#include "tests/ui/RiffViewHarness.h"

// The selection on a real riffer's elements, without a window.
class RiffSelectionTest : public RiffViewFixture
{
protected:
    RiffNotePtr note (int begin, int row, int end, bool muted = false)
    {
        auto n = riffer->makeToneNote (100, 65, 0, begin, end);
        n->pitchRow = (int16_t) row;
        n->stringIndex = 0;
        n->muted = muted;
        return n;
    }

    std::shared_ptr<KSRiffStrumBlock> strum (int begin, int end)
    {
        auto b = riffer->makeStrumBlock (*riffer, 2, 30, 100, 0, 0, 0, begin);
        b->setEnd (end);
        return b;
    }

    int notesCleared = 0, chordsCleared = 0, strumsCleared = 0, pointsCleared = 0;
    SortedSelectedElements selection { [this] { ++notesCleared; }, [this] { ++chordsCleared; }, [this] { ++strumsCleared; },
                                       [this] { ++pointsCleared; } };
};

TEST_F (RiffSelectionTest, NotesStaySortedAndEqualKeysAreToldApartByIdentity)
{
    auto a = note (480, 5, 960), b = note (0, 9, 240), twin1 = note (240, 3, 480), twin2 = note (240, 3, 480), c = note (240, 2, 900);
    for (auto& n : { a, b, twin1, twin2, c, a })
        selection.addNote (n);
    // A note goes in at the lower bound of its key: before an equal one.
    EXPECT_EQ (selection.getNotes(), (std::vector<RiffNotePtr> { b, c, twin2, twin1, a }));
    EXPECT_TRUE (twin2->selected);
    selection.removeNote (twin2);
    EXPECT_EQ (selection.getNotes(), (std::vector<RiffNotePtr> { b, c, twin1, a }));
    EXPECT_FALSE (twin2->selected);
    EXPECT_TRUE (twin1->selected);

    // Many at once: appended and stable-sorted, flagged once.
    selection.clearNotes();
    selection.addNotes ({ a, twin2, b, twin1, b });
    EXPECT_EQ (selection.getNotes(), (std::vector<RiffNotePtr> { b, twin2, twin1, a }));
}

TEST_F (RiffSelectionTest, SpansIgnoreMutedEndsAndStartsCompareTheFirstSelectedStrum)
{
    EXPECT_TRUE (selection.getNoteSpan().isNone());
    auto first = note (100, 0, 200), longMuted = note (150, 0, 5000, true);
    selection.addNote (first);
    selection.addNote (longMuted);
    EXPECT_EQ (selection.getNoteSpan(), (RiffTickRange { 100, 200 }));
    selection.clearNotes();
    selection.addNote (longMuted);
    EXPECT_EQ (selection.getNoteSpan(), (RiffTickRange { 150, 150 }));

    EXPECT_FALSE (selection.startsAtOrAfterSelection());
    auto late = strum (960, 1440), early = strum (0, 480), sameBegin = strum (0, 240);
    selection.addStrumBlock (late);
    selection.addStrumBlock (early);
    selection.addStrumBlock (sameBegin);
    EXPECT_EQ (selection.getEarliestElement(), early);
    EXPECT_EQ (selection.getStrumSpan(), (RiffTickRange { 0, 1440 }));
    EXPECT_EQ (selection.getSpan(), (RiffTickRange { 0, 1440 }));
    // The first selected strum block (960) counts, not the earliest.
    EXPECT_FALSE (selection.startsAtOrAfterSelection());
    selection.clearNotes();
    EXPECT_TRUE (selection.startsAtOrAfterSelection());
}

TEST_F (RiffSelectionTest, ClearCallsTheCallbacksOfTheKindsItEmptied)
{
    selection.clear();
    EXPECT_EQ (notesCleared + chordsCleared + strumsCleared + pointsCleared, 0);
    selection.addNote (note (0, 0, 10));
    selection.clear();
    EXPECT_EQ (notesCleared, 1);
    EXPECT_EQ (pointsCleared, 1); // the velocity lane shows the notes
    EXPECT_EQ (strumsCleared, 0);
    selection.addStrumBlock (strum (0, 480));
    selection.clear();
    EXPECT_EQ (strumsCleared, 1);
    EXPECT_EQ (notesCleared, 1);
    EXPECT_TRUE (selection.isEmpty());
}

TEST_F (RiffSelectionTest, TransactionNamesForEveryMixOfKinds)
{
    EXPECT_EQ (selection.velocityTransactionName(), "Change Velocity");
    auto n = addTone (2, 3, 0, 480);
    auto s = strum (960, 1440);
    riffer->getRiff().addStrumBlock (s);
    selection.addNote (n);
    EXPECT_EQ (selection.velocityTransactionName(), "Change Note Velocity");
    selection.addStrumBlock (s);
    EXPECT_EQ (selection.velocityTransactionName(), "Change Note & Strum Velocity");
    selection.removeNote (n);
    EXPECT_EQ (selection.velocityTransactionName(), "Change Strum Velocity");

    auto* edit = riffer->getEditManager();
    struct Case
    {
        bool notes, strums, points;
        const char* name;
    };
    const Case cases[] { { true, false, false, "Delete Notes" },
                         { false, true, false, "Delete Strums" },
                         { true, true, false, "Delete Notes & Strums" },
                         { true, true, true, "Delete Notes & Strums & CC" },
                         { false, false, true, "Delete CC" } };
    for (const auto& c : cases)
    {
        selection.clear();
        if (c.notes)
            selection.addNote (n);
        if (c.strums)
            selection.addStrumBlock (s);
        if (c.points)
        {
            auto p = riffer->makeControlPoint (1, 120, 64.0f, 1);
            edit->addCCPoint (1, p);
            selection.addControllerPoints (1, { p });
        }
        selection.deleteSelection (*edit, riffer->getRiff());
        EXPECT_EQ (edit->getTransactionName (edit->getCurrentTransactionIndex() - 1), juce::String (c.name));
        EXPECT_TRUE (selection.isEmpty());
        edit->undo();
    }
}

TEST (RiffLasso, NothingUnderOnePixel)
{
    struct Lasso : DragToSelectFeature
    {
        void selectInLasso() override {}
        void muteInLasso() override {}
    } lasso;
    juce::Image image (juce::Image::ARGB, 20, 20, true, juce::SoftwareImageType());
    lasso.lassoActive = true;
    lasso.lassoBounds = { 5, 5, 0, 10 };
    {
        juce::Graphics g (image);
        lasso.paintLasso (g);
    }
    EXPECT_EQ (image.getPixelAt (5, 8).getAlpha(), 0);
    lasso.lassoBounds = { 5, 5, 6, 6 };
    {
        juce::Graphics g (image);
        lasso.paintLasso (g);
    }
    EXPECT_GE (image.getPixelAt (5, 8).getAlpha(), 0xcc); // the outline over the fill
    EXPECT_EQ (image.getPixelAt (8, 8).getAlpha(), 0x17);
}
