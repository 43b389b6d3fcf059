/*
 * Tests how chord type, extension and alteration combine into one row of the chord table, then
 * drives a real selector through its buttons, fretboard and keys. A button click recomposes the
 * chord from the group choices; a fret click goes the other way, identifying the chord from its
 * frets and setting the buttons to match. The fixture's open puts a block in the riff and builds
 * the selector on it, while two counters record which handler ran. The selector edits its own
 * chord, so the block keeps its root until a handler acts on it.
 */
#include "base/ChordTables.h"
#include "base/KSTranslations.h"
#include "base/LocalAppInfo.h"
#include "tests/ui/RiffViewHarness.h"
#include "ui/riff/views/ChordSelector.h"

#include <memory>

//==============================================================================
// The composition table and the enable rules

TEST (ChordComposition, EveryRowRoundTripsAndTheRulesEnableExactlyTheRows)
{
    // A row that survives the trip through kindOf and back shares its combination with no other
    // row, since typeOf can return just one row for it.
    for (int type = 0; type < KSChord::userType; ++type)
    {
        const auto k = ChordComposition::kindOf (type);
        EXPECT_EQ (ChordComposition::typeOf (k.chordType, k.extension, k.alteration), type) << type;
    }
    EXPECT_EQ (ChordComposition::kindOf (41).chordType, ChordComposition::userChordType);
    // A row number outside the table is treated as a user chord as well.
    EXPECT_EQ (ChordComposition::kindOf (99).chordType, ChordComposition::userChordType);

    int rows = 0;
    for (int t = 0; t < ChordComposition::userChordType; ++t)
        for (int e : { 0, 1, 2, 3, ChordBlock::noExtension })
            for (int a : { 0, 1, 2, 3, 4, 5, 6, 7, ChordBlock::noAlteration })
            {
                // Having no extension or no alteration is allowed without asking the rules, so
                // each chord type needs a plain row of its own. The rules and the table must agree
                // both ways: an enabled combination without a row fails here, and so does a row
                // the buttons cannot reach.
                const bool reachable = (e == ChordBlock::noExtension || ChordComposition::extensionEnabled (t, e))
                                       && (a == ChordBlock::noAlteration || ChordComposition::alterationEnabled (t, e, a));
                const int type = ChordComposition::typeOf (t, e, a);
                EXPECT_EQ (reachable, type != KSChord::userType) << t << " " << e << " " << a;
                rows += type != KSChord::userType ? 1 : 0;
            }
    EXPECT_EQ (rows, 41); // each row once
    EXPECT_EQ (ChordComposition::typeOf (ChordComposition::userChordType, ChordBlock::noExtension, ChordBlock::noAlteration), 41);
    // The examples.
    EXPECT_EQ (ChordComposition::typeOf (1, 0, 2), 19);
    EXPECT_STREQ (ChordTypeSuffixes[19], "m9");
    EXPECT_EQ (ChordComposition::typeOf (0, 0, 0), 27);
    EXPECT_STREQ (ChordTypeSuffixes[27], "7b5");
}

//==============================================================================
// The selector on its own, on a real riffer

class ChordSelectorTest : public RiffViewFixture
{
protected:
    // A negative bass means the root is also the bass. When a selector is already open, the caller
    // must reset selectorHost and then selector first: the assignment below would otherwise
    // destroy the old selector while its host still refers to it.
    void open (int root, int chordType, int bass = -1)
    {
        block = riffer->makeChordBlock (chordType, root, bass < 0 ? root : bass, { 0, 1920 });
        riffer->getRiff().addChordBlock (block);
        selector = std::make_unique<ChordSelector> (
            riffer.get(), block, [this] (std::shared_ptr<ChordBlock>) { ++changes; },
            [this] (std::shared_ptr<ChordBlock>) { ++transposes; });
        selectorHost = std::make_unique<KSGuiHarness::DesktopHost> (*selector);
        KSGuiHarness::pumpMessages();
    }

    ~ChordSelectorTest() override
    {
        // The host was built around a reference to the selector, so it has to go first.
        selectorHost.reset();
        selector.reset();
    }

    void clickButton (int group, int index) { KSGuiHarness::click (selector->getButton (group, index)); }
    bool sel (int group, int index) { return selector->getButton (group, index).isSelected(); }
    bool on (int group, int index) { return selector->getButton (group, index).isEnabled(); }

    // A fret of a string clicked on the fretboard.
    void clickFret (int string, int fret)
    {
        auto& map = selector->getChordMap();
        // The same offset from marker to cell centre as in the map's own tests.
        const auto p = KSChordMap::markerPosition (string, fret) + juce::Point<int> (8, 5);
        KSGuiHarness::mouseMove (map, p.toFloat());
        KSGuiHarness::mouseDown (map, p.toFloat());
        KSGuiHarness::mouseUp (map, p.toFloat());
        KSGuiHarness::pumpMessages(); // the map's change message
    }

    ChordBlockPtr block;
    std::unique_ptr<ChordSelector> selector;
    std::unique_ptr<KSGuiHarness::DesktopHost> selectorHost;
    int changes = 0, transposes = 0;
};

TEST_F (ChordSelectorTest, GroupClicksComposeTheChord)
{
    open (0, 0);
    using G = ChordSelector::Group;
    EXPECT_TRUE (sel (G::rootGroup, 0));
    EXPECT_TRUE (sel (G::chordTypeGroup, 0));
    EXPECT_TRUE (sel (G::positionGroup, 0));
    EXPECT_FALSE (on (G::chordTypeGroup, 8)); // "user"
    // The position group holds more buttons than this chord uses; the surplus one is hidden rather
    // than disabled.
    EXPECT_FALSE (selector->getButton (G::positionGroup, 3).isVisible());

    // min, 7, 9: m9.
    clickButton (G::chordTypeGroup, 1);
    // The order matters: the 9 can be chosen only once the 7 is set, because with no extension on
    // a minor chord its button is disabled and would ignore the click.
    clickButton (G::extensionGroup, 0);
    clickButton (G::alterationGroup, 2);
    EXPECT_EQ (selector->getChord().type, 19);
    EXPECT_EQ (selector->getChordName(), "Cm9");
    EXPECT_TRUE (sel (G::alterationGroup, 2));
    EXPECT_FALSE (sel (G::chordTypeGroup, 0));

    // A second click on the extension clears it, and the 9 it allowed.
    clickButton (G::extensionGroup, 0);
    EXPECT_EQ (selector->getExtension(), ChordBlock::noExtension);
    EXPECT_EQ (selector->getAlteration(), ChordBlock::noAlteration);
    EXPECT_FALSE (on (G::alterationGroup, 2));
    EXPECT_EQ (selector->getChord().type, 1);

    // Clicking the selected root, type or position keeps it.
    clickButton (G::rootGroup, 0);
    clickButton (G::chordTypeGroup, 1);
    clickButton (G::positionGroup, 0);
    EXPECT_TRUE (sel (G::rootGroup, 0));
    EXPECT_TRUE (sel (G::chordTypeGroup, 1));
    EXPECT_TRUE (sel (G::positionGroup, 0));
    EXPECT_EQ (selector->getChordType(), 1);

    // The root takes the bass along; a second click on the bass returns it to the root.
    clickButton (G::rootGroup, 2);
    // Root and bass are both D (2) now, so the name needs no slash until the bass moves to F# (6).
    EXPECT_EQ (selector->getBass(), 2);
    EXPECT_TRUE (sel (G::bassGroup, 2));
    clickButton (G::bassGroup, 6);
    EXPECT_EQ (selector->getChordName(), "Dm/F#");
    clickButton (G::bassGroup, 6);
    EXPECT_EQ (selector->getBass(), 2);
    EXPECT_TRUE (sel (G::bassGroup, 2));
    EXPECT_FALSE (sel (G::bassGroup, 6));

    // Positions change the voicing.
    const auto frets = [this] { return std::vector<int> (selector->getChord().frets, selector->getChord().frets + 6); };
    const auto first = frets();
    clickButton (G::positionGroup, 1);
    EXPECT_EQ (selector->getChord().variation, 1);
    EXPECT_TRUE (sel (G::positionGroup, 1));
    EXPECT_FALSE (sel (G::positionGroup, 0));
    EXPECT_NE (frets(), first);
}

TEST_F (ChordSelectorTest, SwitchingTheTypeResetsWhatItNoLongerAllows)
{
    open (0, 0);
    using G = ChordSelector::Group;
    clickButton (G::extensionGroup, 1); // Maj7
    clickButton (G::alterationGroup, 2); // 9: M9
    EXPECT_EQ (selector->getChord().type, 22);
    // Row 22 becomes row 37: the extension survives because minor allows it too, while the 9 is
    // dropped because this pair allows no alteration.
    clickButton (G::chordTypeGroup, 1); // min: mM7 keeps the extension, no alteration
    EXPECT_EQ (selector->getExtension(), 1);
    EXPECT_EQ (selector->getAlteration(), ChordBlock::noAlteration);
    for (int a = 0; a < 8; ++a)
        EXPECT_FALSE (on (G::alterationGroup, a)) << a;
    EXPECT_EQ (selector->getChord().type, 37);
    // Here the extension itself is not allowed, so it falls back to none and the plain sus4 row,
    // 6, remains.
    clickButton (G::chordTypeGroup, 3); // sus4: only "7"
    EXPECT_EQ (selector->getExtension(), ChordBlock::noExtension);
    EXPECT_FALSE (sel (G::extensionGroup, 1));
    EXPECT_TRUE (on (G::extensionGroup, 0));
    for (int e : { 1, 2, 3 })
        EXPECT_FALSE (on (G::extensionGroup, e));
    EXPECT_EQ (selector->getChord().type, 6);
    clickButton (G::chordTypeGroup, 6); // 5: nothing
    for (int e = 0; e < 4; ++e)
        EXPECT_FALSE (on (G::extensionGroup, e));
    // A disabled button ignores its click.
    clickButton (G::extensionGroup, 0);
    EXPECT_EQ (selector->getExtension(), ChordBlock::noExtension);
    EXPECT_FALSE (sel (G::extensionGroup, 0));
}

// The alteration rule's step: enable up to four buttons and tell whether the
// current alteration (none excepted) lies outside them.
TEST_F (ChordSelectorTest, EnableButtonsAndCheck)
{
    open (0, 0); // Maj, no extension: only "add11"
    using G = ChordSelector::Group;
    // An index of -1 is an unused slot. With 4 current and 0 to 3 enabled the answer is true,
    // telling the caller to drop the alteration; with none current it is false, as there is
    // nothing to drop.
    const struct
    {
        int current, i1, i2, i3, i4;
        bool outside;
    } cases[] {
        { ChordBlock::noAlteration, 0, 1, -1, -1, false },
        { 2, 0, 1, 2, 3, false },
        { 3, 0, 1, 2, 3, false },
        { 4, 0, 1, 2, 3, true },
        { 7, 6, 7, -1, -1, false },
        { 7, -1, -1, -1, -1, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (selector->enableButtonsAndCheck (c.current, c.i1, c.i2, c.i3, c.i4), c.outside) << c.current << " " << c.i1;
    // The calls switch buttons on but do not switch others off, so their effects add up: 0 to 3, 6
    // and 7 come from the cases and 5 (add11) was already on from open. Button 4 is in none of
    // these sets and stays off.
    for (int a = 0; a < 8; ++a)
        EXPECT_EQ (on (G::alterationGroup, a), a != 4) << a;

    // A button disabled while its parent is stays disabled when the parent comes back.
    juce::Component parent, child;
    parent.addChildComponent (child);
    // JUCE's isEnabled also reports false when a parent is disabled. A helper that compared the
    // wanted state with that result would see nothing to do here and lose the request, and the
    // child would come back enabled with its parent.
    parent.setEnabled (false);
    updateEnabledState (child, false);
    parent.setEnabled (true);
    EXPECT_FALSE (child.isEnabled());
    updateEnabledState (child, true);
    EXPECT_TRUE (child.isEnabled());
}

TEST_F (ChordSelectorTest, FretEditsIdentifyTheChordOrMakeItAUserChord)
{
    open (0, 0); // C: x 3 2 0 1 0
    using G = ChordSelector::Group;
    // The muted low string is left out. The others sound 48, 52, 55, 60 and 64, with 60 written as
    // C3.
    EXPECT_EQ (selector->getNotesLine(), "C2 E2 G2 C3 E3");

    // A fret that makes a known chord: the B string up to D gives C add9,
    // and the buttons follow the composition.
    clickFret (4, 3);
    // The frets are now x 3 2 0 3 0, where the B string sounds 59 + 3 = 62, a D. The added ninth
    // counts as an extension (index 2), not as an alteration.
    ASSERT_EQ (selector->getChord().type, 14) << selector->getChordName();
    EXPECT_EQ (selector->getChordType(), 0);
    EXPECT_EQ (selector->getExtension(), 2);
    EXPECT_TRUE (sel (G::extensionGroup, 2));

    // A shape that names nothing: the disabled "user" type lights, extensions
    // and alterations go off, and positions ignore clicks.
    clickFret (0, 1);
    clickFret (1, 1);
    clickFret (2, 1);
    clickFret (3, 1);
    clickFret (4, 1);
    clickFret (5, 2);
    // Each of the six clicks chose a fret its string was not on, so each set a note and none muted
    // one. The result, 1 1 1 1 1 2, sounds six different notes: F, A#, D#, G#, C and F#.
    ASSERT_EQ (selector->getChord().type, KSChord::userType) << selector->getChordName();
    EXPECT_EQ (selector->getChordType(), ChordComposition::userChordType);
    EXPECT_TRUE (sel (G::chordTypeGroup, ChordComposition::userChordType));
    EXPECT_FALSE (sel (G::chordTypeGroup, 0));
    for (int e = 0; e < 4; ++e)
        EXPECT_FALSE (on (G::extensionGroup, e));
    // A user chord has no table voicings to step through, so the position click must leave the
    // variation as it was.
    const int variation = selector->getChord().variation;
    clickButton (G::positionGroup, 1);
    EXPECT_EQ (selector->getChord().variation, variation);
    EXPECT_FALSE (sel (G::positionGroup, 1));
    EXPECT_TRUE (selector->hasChanged());

    // Another type brings the voicing table back at position 1.
    clickButton (G::chordTypeGroup, 0);
    EXPECT_EQ (selector->getChord().type, 0);
    EXPECT_EQ (selector->getChord().variation, 0);
    EXPECT_TRUE (sel (G::positionGroup, 0));
}

TEST_F (ChordSelectorTest, TwoSoundingStringsAreKept)
{
    open (0, 8); // a power chord
    auto chord = selector->getChord();
    // Counted here rather than read back in the loop condition, so the ASSERT after the loop also
    // proves that each click really muted a string.
    int sounding = chord.numPlayedStrings();
    // Mute strings by clicking their current frets until two remain.
    for (int s = 0; s < 6 && sounding > 2; ++s)
        if (selector->getChord().frets[s] >= 0)
        {
            clickFret (s, selector->getChord().frets[s]);
            --sounding;
        }
    ASSERT_EQ (selector->getChord().numPlayedStrings(), 2);
    // Both remaining strings are tried, so the refusal does not depend on which one is clicked.
    for (int s = 0; s < 6; ++s)
        if (selector->getChord().frets[s] >= 0)
            clickFret (s, selector->getChord().frets[s]);
    EXPECT_EQ (selector->getChord().numPlayedStrings(), 2);
}

TEST_F (ChordSelectorTest, NotesLineAndHoverLabel)
{
    open (4, 0); // E: 0 2 2 1 0 0
    // The frets on the open strings give 40, 47, 52, 56, 59 and 64.
    EXPECT_EQ (selector->getNotesLine(), "E1 B1 E2 G#2 B2 E3");
    auto& map = selector->getChordMap();
    KSGuiHarness::mouseMove (map, (KSChordMap::markerPosition (0, 3) + juce::Point<int> (8, 5)).toFloat());
    EXPECT_EQ (selector->getNoteLabel().getText(), "String 6, Fret 3, G1");
    KSGuiHarness::mouseMove (*selector, { 200.0f, 300.0f });
    EXPECT_EQ (selector->getNoteLabel().getText(), "String 6, Fret 3, G1"); // kept after leaving
}

TEST_F (ChordSelectorTest, CommandsAndKeysCallTheirHandlersAndHide)
{
    using G = ChordSelector::Group;
    struct Case
    {
        const char* what;
        bool change;
        int command; // 0 OK, 1 Cancel, 2 transpose, 3 Return, 4 Escape
        int changes, transposes;
    };
    const Case cases[] {
        { "OK unchanged", false, 0, 0, 0 },   { "OK changed", true, 0, 1, 0 },     { "Cancel changed", true, 1, 0, 0 },
        { "transpose unchanged", false, 2, 0, 1 }, { "Return changed", true, 3, 1, 0 }, { "Return unchanged", false, 3, 0, 0 },
        { "Escape changed", true, 4, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case needs a fresh selector, since the previous one is hidden and may hold a
        // changed chord. The host goes before the selector it refers to, and the counters restart
        // so that a case sees just its own calls.
        selectorHost.reset();
        selector.reset();
        changes = transposes = 0;
        open (9, 1);
        // Shown explicitly, so that the check for a hidden selector below proves the command
        // closed it.
        selector->setVisible (true);
        if (c.change)
            clickButton (G::rootGroup, 2);
        EXPECT_EQ (selector->hasChanged(), c.change);
        // OK and Return report a change only if there was one, Cancel and Escape discard it, and
        // transpose calls its handler even for an unchanged chord.
        switch (c.command)
        {
            case 0: KSGuiHarness::click (selector->getOkButton()); break;
            case 1: KSGuiHarness::click (selector->getCancelButton()); break;
            case 2: KSGuiHarness::click (selector->getTransposeButton()); break;
            case 3: EXPECT_TRUE (selector->keyPressed (juce::KeyPress (juce::KeyPress::returnKey))); break;
            default: EXPECT_TRUE (selector->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); break;
        }
        KSGuiHarness::pumpMessages(); // a key's click arrives as a message
        EXPECT_FALSE (selector->isVisible());
        EXPECT_EQ (changes, c.changes);
        EXPECT_EQ (transposes, c.transposes);
        // The block itself is untouched by the selector.
        EXPECT_EQ (block->chord.root, 9);
    }
    // A key the selector does not use must be reported as unhandled, which lets JUCE offer it
    // elsewhere.
    EXPECT_FALSE (selector->keyPressed (juce::KeyPress ('a')));
}

TEST_F (ChordSelectorTest, LayoutAndPicture)
{
    open (9, 1, 0); // Am/C
    EXPECT_EQ (selector->getWidth(), ChordSelector::width);
    EXPECT_EQ (selector->getHeight(), ChordSelector::height);
    using G = ChordSelector::Group;
    // From y 174 to y 438 is 264 pixels, or 11 steps of 24. The buttons are 25 high, so neighbours
    // in a column overlap by one pixel.
    EXPECT_EQ (selector->getButton (G::rootGroup, 11).getBounds(), juce::Rectangle<int> (32, 438, 60, 25));
    EXPECT_EQ (selector->getButton (G::bassGroup, 0).getBounds(), juce::Rectangle<int> (284, 174, 60, 25));
    EXPECT_EQ (selector->getButton (G::positionGroup, 2).getBounds(), juce::Rectangle<int> (295, 37, 20, 20));
    EXPECT_EQ (selector->getOkButton().getBounds(), juce::Rectangle<int> (143, 473, 90, 20));
    EXPECT_EQ (selector->getCancelButton().getBounds(), juce::Rectangle<int> (243, 473, 90, 20));
    EXPECT_EQ (selector->getPlayButton().getBounds(), juce::Rectangle<int> (320, 37, 20, 20));
    // Every group fits inside the panel; rows share their one-pixel outline.
    juce::Array<juce::Rectangle<int>> seen;
    for (int g = 0; g < 6; ++g)
        for (int i = 0; i < selector->getGroupSize (g); ++i)
        {
            const auto r = selector->getButton (g, i).getBounds();
            EXPECT_TRUE (juce::Rectangle<int> (21, 21, 334, 488).contains (r)) << g << " " << i;
            // Compares the button with those placed before it, across groups and including hidden
            // ones. Buttons that do not touch give an empty intersection of height 0. Side-by-side
            // buttons sharing a vertical line would fail, because that overlap is as tall as the
            // button.
            for (const auto& o : seen)
                EXPECT_LE (o.getIntersection (r).getHeight(), 1);
            seen.add (r);
        }
    EXPECT_EQ (selector->getChordName(), "Am/C");

    // In each language, with its translations: the headers and commands are the language's texts.
    const char* names[] { "en", "cn", "jp" };
    for (int language = 0; language < 3; ++language)
    {
        // JUCE takes ownership of the new mappings and deletes the ones they replace. They are
        // installed before open, so the selector is built with this language's texts.
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (KSTranslations::embeddedText (language), true));
        LocalAppInfo::getInstance().setLanguage (language);
        selectorHost.reset();
        selector.reset();
        open (9, 1, 0);
        EXPECT_EQ (selector->getTransposeButton().getButtonText(), TRANS ("__ChordTranspose"));
        // TRANS returns the key itself when it finds no translation, so a different result proves
        // that the text exists.
        EXPECT_NE (TRANS ("__Root"), "__Root");
        keepPicture (KSGuiHarness::render (*selector), juce::String ("chord_selector_") + names[language]);
    }
    // Language and mappings are global and would outlast this test, so both are put back for the
    // tests that run after it.
    LocalAppInfo::getInstance().setLanguage (0);
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}
