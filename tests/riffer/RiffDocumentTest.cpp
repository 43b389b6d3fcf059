/*
 * Checks the riff document by itself: the defaults and limits of its header, the saved flag, the
 * block queries, and what copying, moving, clearing and starting anew do to its contents. Elements
 * are held by shared pointers, so a copied riff has lists of its own that lead to the same notes,
 * points and blocks. Ticks follow 1920 to the whole note, and the ranges used by the queries
 * include their begin but not their end.
 */
#include "RifferFixture.h"

TEST (RiffDocument, NewDocumentDefaults)
{
    KSRiff riff;
    EXPECT_EQ (riff.getTimeSignatureText(), "4/4");
    EXPECT_EQ (riff.measures, 16);
    EXPECT_EQ (riff.tempo, 120.0f);
    EXPECT_EQ (riff.getKey(), 0);
    EXPECT_EQ (quantizeNameToTicks (riff.quantize).ticks, 120);
    // Lane ids run one ahead of MIDI controller numbers: id 2 is controller 1 and id 8 is
    // controller 7. Id 0 is the bend and -1 the velocity lane.
    EXPECT_EQ (riff.laneControllerId, (std::array<int, 5> { 0, 2, -1, 65, 8 }));
    EXPECT_EQ (riff.laneVisible, (std::array<bool, 5> { true, true, true, true, true }));
    // One bend lane and 128 controller lanes.
    EXPECT_EQ (riff.controllers.size(), 129);
    EXPECT_TRUE (riff.saved);
    EXPECT_EQ (riff.author, "Kelvane Sound");
    EXPECT_TRUE (riff.isVelocityLaneVisible());
    EXPECT_EQ (riff.getKeyChord().root, 0);
    EXPECT_EQ (dynamic_cast<BendController*> (riff.getController (0)) != nullptr, true);
    EXPECT_EQ (riff.getController (66)->controllerNumber, 65);
    EXPECT_EQ (riff.getController (-1), &riff.velocityLane);
    EXPECT_EQ (riff.getController (129), nullptr);
    EXPECT_EQ (riff.getController (-2), nullptr);
}

TEST (RiffDocument, MeasuresAndSavedState)
{
    KSRiff riff;
    int calls = 0;
    riff.onUnsaved = [&] { ++calls; };

    riff.setMeasures (0);
    EXPECT_EQ (riff.measures, 1);
    riff.setMeasures (300);
    EXPECT_EQ (riff.measures, 256);
    calls = 0;
    riff.saved = true;
    // Returning from 256 to 16, the length a new riff has, leaves the flag set and the callback
    // silent, whereas 8 clears the flag and calls once.
    riff.setMeasures (16);
    EXPECT_TRUE (riff.saved);
    EXPECT_EQ (calls, 0);
    riff.setMeasures (8);
    EXPECT_FALSE (riff.saved);
    EXPECT_EQ (calls, 1);

    // With false as second argument the flag stays down and the callback runs again. With true the
    // present length becomes savedMeasures, and the flag goes up.
    riff.setSaved (true, false);
    EXPECT_FALSE (riff.saved);
    EXPECT_EQ (calls, 2);
    riff.setSaved (true, true);
    EXPECT_TRUE (riff.saved);
    EXPECT_EQ (riff.savedMeasures, 8);
}

TEST (RiffDocument, ContentMeasures)
{
    TestRiffer r;
    EXPECT_EQ (r.riff.getContentMeasures(), 0);
    // The note ends one tick into the second bar, so the count rounds up to 2. In 7/8 a bar has 7
    // * 240 = 1680 ticks, and a note ending exactly there needs no further bar.
    addToneNote (r, 1, 0, 0, 1921);
    EXPECT_EQ (r.riff.getContentMeasures(), 2);

    TestRiffer r78;
    r78.riff.setTimeSignature (7, 8);
    addToneNote (r78, 1, 0, 0, 1680);
    EXPECT_EQ (r78.riff.getContentMeasures(), 1);
}

TEST (RiffDocument, HeaderInputsAreValidated)
{
    KSRiff riff;
    for (auto [n, d] : std::vector<std::pair<int, int>> { { 0, 4 }, { 4, 3 }, { 4, 1 }, { 4, 0 }, { -3, 8 } })
    {
        EXPECT_FALSE (riff.setTimeSignature (n, d));
        EXPECT_EQ (riff.getTimeSignatureText(), "4/4");
    }
    EXPECT_TRUE (riff.setTimeSignature (7, 8));
    EXPECT_EQ (riff.getTicksPerMeasure(), 1680);

    riff.setTempo (0.0f);
    EXPECT_EQ (riff.tempo, RiffLimits::minTempo);
    // NaN is neither below the minimum nor above the maximum, so a plain clamp would let it
    // through. It gets the default of 120 instead.
    riff.setTempo (std::nanf (""));
    EXPECT_EQ (riff.tempo, 120.0f);
    riff.setTempo (5000.0f);
    EXPECT_EQ (riff.tempo, RiffLimits::maxTempo);

    riff.setQuantize (14);
    EXPECT_EQ (riff.quantize, 4);
    riff.setQuantize (9);
    EXPECT_EQ (riff.quantize, 9);
}

TEST (RiffDocument, TimeAndQuantizeFunctions)
{
    // Names 0 to 7 halve the whole note each time: 4 gives 1920 / 16 = 120. Names 8 to 13 do the
    // same from the triplet value 640: 13 gives 640 / 32 = 20. An unknown name such as 99 falls
    // back to 120.
    const std::array<int, 3> quantize[] = { { 0, 1920, 0 }, { 2, 480, 0 }, { 4, 120, 0 }, { 7, 15, 0 },
                                            { 8, 640, 1 }, { 9, 320, 1 }, { 13, 20, 1 }, { 99, 120, 0 } };
    for (auto q : quantize)
    {
        const auto v = quantizeNameToTicks (q[0]);
        EXPECT_EQ (v.ticks, q[1]) << q[0];
        EXPECT_EQ (v.triplet, q[2] != 0) << q[0];
    }
    EXPECT_TRUE (isValidTimeSignature (7, 8));
    EXPECT_FALSE (isValidTimeSignature (7, 6));
    const auto ts = parseTimeSignature ("6/8");
    EXPECT_EQ (ts.numerator, 6);
    EXPECT_EQ (ts.denominator, 8);
    EXPECT_EQ (parseTimeSignature ("x").numerator, 0);

    RiffPosition p;
    EXPECT_EQ (p.toString(), "1.1.1.0");

    auto r = RiffTickRange::none();
    r.unite (RiffTickRange::none());
    EXPECT_TRUE (r.isNone());
    // A pair whose end lies before its begin counts as empty at its begin, so (100, 50) gives {
    // 100, 100 } and not { 50, 100 }.
    r.unite (100, 50);
    EXPECT_EQ (r, (RiffTickRange { 100, 100 }));
    r.unite (20, 300);
    EXPECT_EQ (r, (RiffTickRange { 20, 300 }));
    EXPECT_EQ (r.united ({ 400, 500 }), (RiffTickRange { 20, 500 }));
}

TEST (RiffDocument, ChordBlockQueries)
{
    TestRiffer r;
    auto a = r.makeChordBlock (0, 0, 0, { 0, 1920 });
    auto b = r.makeChordBlock (1, 2, 2, { 1920, 3840 });
    // Added in reverse, so the queries can't lean on the order of insertion. "Before" is strict:
    // block a begins at 0 and is found from tick 1 on.
    r.riff.addChordBlock (b);
    r.riff.addChordBlock (a);
    EXPECT_EQ (r.riff.findChordBlockBefore (0), nullptr);
    EXPECT_EQ (r.riff.findChordBlockBefore (1), a);
    EXPECT_EQ (r.riff.findChordBlockBefore (5000), b);
    EXPECT_EQ (r.riff.findFirstChordBlockFrom (1920), b);
    EXPECT_EQ (r.riff.findChordBlockAt (1919), a);
    EXPECT_EQ (r.riff.findChordBlockAt (3840), nullptr);
    a->selected = true;
    // The result names only newly selected blocks, which leaves out a, selected the line before.
    EXPECT_EQ (r.riff.selectChordBlocks ({ 0, 2000 }), (ChordBlockList { b }));
}

TEST (RiffDocument, StrumBlockQueries)
{
    TestRiffer r;
    auto mute = r.makeStrumBlock (r, KSRiffStrumBlock::mute2, 0, 100, 0, 0, 0, 960);
    auto down = r.makeStrumBlock (r, KSRiffStrumBlock::down, 30, 100, 0, 0, 0, 960);
    r.riff.addStrumBlock (mute);
    r.riff.addStrumBlock (down);
    EXPECT_EQ (r.riff.getStrumBlocks().front(), down); // same begin: the later goes first

    EXPECT_EQ (r.riff.findStrumBlockAt (1000, 4), mute);
    EXPECT_EQ (r.riff.findStrumBlockAt (1000, 3), nullptr);
    EXPECT_EQ (r.riff.findStrumBlockAt (1000, down->lowestPitchRow), down);
    EXPECT_TRUE (r.riff.hasStrumBlockInRange ({ 1000, 1001 }));
    EXPECT_FALSE (r.riff.hasStrumBlockInRange ({ 1000, 1000 }));
    // This query goes by where a block begins, so { 961, 5000 } finds nothing although both blocks
    // still cover tick 1000. hasStrumBlockInRange() goes by overlap instead.
    EXPECT_EQ (r.riff.getStrumBlocksInRange ({ 0, 961 }).size(), 2u);
    EXPECT_TRUE (r.riff.getStrumBlocksInRange ({ 961, 5000 }).empty());

    r.riff.removeStrumBlock (mute);
    EXPECT_EQ (r.riff.getStrumBlocks(), (StrumBlockList { down }));
}

TEST (RiffDocument, CopiesShareElementsAndMovesEmptyTheSource)
{
    TestRiffer r;
    auto n = addToneNote (r, 2, 3, 0, 480);
    r.riff.controllers[8]->insertPoint (r.makeControlPoint (8, 960, 100.0f, ControlPoint::stair));
    r.riff.addStrumBlock (r.makeStrumBlock (r, 0, 30, 100, 0, 0, 0, 1920));
    r.riff.name = "Copied";

    KSRiff copy (r.riff);
    EXPECT_EQ (copy.getTrack (53 + 2).notes.front(), n);
    EXPECT_EQ (copy.name, "Copied");
    copy.getTrack (55).notes.front()->velocity = 12;
    EXPECT_EQ (n->velocity, 12);
    EXPECT_EQ (copy.controllers[8]->points.front(), r.riff.controllers[8]->points.front());
    EXPECT_EQ (copy.getStrumBlocks(), r.riff.getStrumBlocks());

    KSRiff moved (std::move (copy));
    // Reading the source after the move is intended: the document promises that it is left empty.
    EXPECT_TRUE (copy.getTrack (55).isEmpty());
    EXPECT_TRUE (copy.getStrumBlocks().empty());
    EXPECT_TRUE (copy.controllers[8]->points.empty());
    EXPECT_EQ (moved.getTrack (55).notes.front(), n);

    r.riff.clear();
    EXPECT_TRUE (r.riff.getTrack (55).isEmpty());
    EXPECT_TRUE (r.riff.controllers[8]->points.empty());
    EXPECT_TRUE (r.riff.getStrumBlocks().empty());
    EXPECT_EQ (r.riff.name, "Copied");
}

TEST (RiffDocument, NewRiffResetsHeaderAndLanesInPlace)
{
    TestRiffer r;
    auto* lane = r.riff.getController (8);
    lane->insertPoint (r.makeControlPoint (8, 0, 5.0f, ControlPoint::stair));
    r.riff.tempo = 90.0f;
    r.riff.laneControllerId[0] = 12;
    r.riff.setKey (21);
    // 21 is 12 + 9: root 9 in the non-major half of the keys.
    EXPECT_EQ (r.riff.getKeyChord().root, 9);
    EXPECT_FALSE (r.riff.isMajorKey());

    r.riff.initNewRiff();
    // The lane object stays the same and is only emptied, so a pointer to it held elsewhere
    // remains valid.
    EXPECT_EQ (r.riff.getController (8), lane);
    EXPECT_TRUE (lane->points.empty());
    EXPECT_EQ (lane->controllerNumber, 7);
    EXPECT_EQ (r.riff.tempo, 120.0f);
    EXPECT_EQ (r.riff.laneControllerId[0], 0);
    EXPECT_EQ (r.riff.getKeyRoot(), 0);
}

TEST (RiffDocument, ControllerLaneTitles)
{
    const std::pair<int, const char*> cases[] = {
        { -1, "Velocity" }, { 0, "Bend" }, { 1, "0.BankSel MSB" }, { 2, "1.Mod" }, { 8, "7.Volume" },
        { 66, "65.Porta On/Off" }, { 128, "127.Poly Mode On" }, { 129, "" }, { -2, "" },
    };
    for (const auto& [id, title] : cases)
        EXPECT_EQ (KSRiff::getControllerLaneTitle (id), title) << id;
}
