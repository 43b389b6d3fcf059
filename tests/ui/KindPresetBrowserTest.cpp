/*
 * Tests the preset browsers for riffs (kind 9), strum patterns (kind 8) and chord banks (kind 7):
 * columns, filters, search, sorting, and what opening a row does to the loaded data. Tests write
 * preset files below the kind's root folder, build a page inside a PageWindow and call
 * refreshPresetList(); namesOf() then reads the rows in their current order. Opening goes through
 * rowActivated(), which on success replaces the riff, chord bank or pattern slot, makes the preset
 * current and has the page's parent send a change message. That message arrives asynchronously, so
 * tests pump messages before they count it. Files that cannot be read must leave all of this as it
 * was.
 */
#include "tests/ui/PresetUiFixture.h"

#include "base/KSTranslations.h"
#include "base/LocalAppInfo.h"
#include "engine/KSChordBankFile.h"
#include "engine/KSStrumPatternFile.h"
#include "params/LoadRiffFileIntoRiffer.h"
#include "riffer/KEGRiffer.h"
#include "ui/kit/ChordPresetContent.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSPresetLoadWindows.h"
#include "ui/kit/KSSimpleComboBox.h"
#include "ui/kit/PatternPresetContent.h"
#include "ui/kit/RiffPresetContent.h"

#include <cstdlib>
#include <mutex>

namespace
{
    // Joins the rows in their current order with commas, so one string comparison checks both
    // content and order. File names used with it must hold no comma.
    juce::String namesOf (const PresetContent& page)
    {
        juce::StringArray names;
        for (const auto& r : page.getPresets())
            names.add (r.name);
        return names.joinIntoString (",");
    }

    // Turns an ascending expectation into the descending one. This holds only while the sort keys
    // all differ, because rows with equal keys keep their order in both directions.
    juce::String reversed (const juce::String& joined)
    {
        auto parts = juce::StringArray::fromTokens (joined, ",", "");
        juce::StringArray out;
        for (int i = parts.size(); --i >= 0;)
            out.add (parts[i]);
        return out.joinIntoString (",");
    }

    // The page inside a window that counts its change messages.
    struct PageWindow : juce::Component, juce::ChangeBroadcaster, juce::ChangeListener
    {
        // The window listens to itself: the page reports an opened preset through its parent, and
        // the window counts its own broadcasts.
        PageWindow() { addChangeListener (this); }
        // Builds a page with this window as its parent and takes ownership. The returned reference
        // lasts until the next make() or the window's end, since a second call replaces the first
        // page.
        template <typename Page>
        Page& make (KFGParameterList* list)
        {
            auto owned = std::make_unique<Page> (this, list);
            auto& page = *owned;
            addAndMakeVisible (page);
            content = std::move (owned);
            return page;
        }
        ~PageWindow() override
        {
            // Unregistered before the page goes, so nothing sent during its teardown is counted.
            removeChangeListener (this);
            // Released here, while the window the page points to is still whole.
            content.reset();
        }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
        std::unique_ptr<PresetContent> content;
        int changes = 0;
    };

    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    // Sets the text silently and then filters directly, so one call means one filter run and no
    // dependence on the label's own callback.
    void search (PresetContent& page, const juce::String& text)
    {
        page.searchLabel->setText (text, juce::dontSendNotification);
        page.applyFilter();
    }

    // Gives the first row with this name, or -1. Rows move with each filter or sort, so a result
    // must not be kept across one.
    int rowOf (const PresetContent& page, const juce::String& name)
    {
        for (size_t i = 0; i < page.getPresets().size(); ++i)
            if (page.getPresets()[i].name == name)
                return (int) i;
        return -1;
    }

    juce::Time at (int year, int month, int day, int hour, int minute)
    {
        // JUCE counts months from 0, so January is passed on as 0. The last argument asks for
        // local time, which the date texts in the expectations rely on.
        return juce::Time (year, month - 1, day, hour, minute, 0, 0, true);
    }

    // The smallest useful content, one string holding one note, shared by the riffs the tests
    // write.
    const char* const riffBody = "<String ID=\"6\"><Note Velocity=\"90\" Begin=\"0\" End=\"480\" Fret=\"5\"/></String>";
}

class KindPresetBrowser : public PresetUiFixture
{
protected:
    // Writes a preset file below the kind's root and creates missing subfolders. A default
    // modified time leaves the file's own time alone; the tests on dates pass a fixed one.
    juce::File writeText (int kind, const juce::String& relative, const juce::String& text, juce::Time modified = {})
    {
        const auto file = root (kind).getChildFile (relative);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText (text));
        if (modified != juce::Time())
            file.setLastModificationTime (modified);
        return file;
    }

    // Filled by position in the tests, so the order of the members matters. The texts go into the
    // file as they are, including ones the browser's lists do not know.
    struct RiffFields
    {
        const char *author, *category, *key, *inst, *quantize, *signature, *type;
        int tempo, rating;
    };

    static juce::String riffText (const RiffFields& f, int measures = 2)
    {
        juce::XmlElement riff ("Riff");
        riff.setAttribute ("Ver", "2.1");
        // Differs from every file name used, so a test can tell a name taken from the file name
        // from one read out of the XML.
        riff.setAttribute ("Name", "Stored");
        riff.setAttribute ("Measures", measures);
        riff.setAttribute ("Author", f.author);
        riff.setAttribute ("Category", f.category);
        riff.setAttribute ("Key", f.key);
        riff.setAttribute ("Inst", f.inst);
        riff.setAttribute ("Quantize", f.quantize);
        riff.setAttribute ("Time-Signature", f.signature);
        riff.setAttribute ("Type", f.type);
        riff.setAttribute ("Tempo", f.tempo);
        riff.setAttribute ("Rating", f.rating);
        // addChildElement takes ownership, hence the release() from the unique_ptr that parseXML
        // returns.
        riff.addChildElement (juce::parseXML (riffBody).release());
        return riff.toString();
    }

    // Four riffs over three levels; every column's keys differ between them.
    void writeRiffLibrary()
    {
        writeText (9, "Intro.griff", riffText ({ "Ann", "Rock", "C", "Neck", "1/16", "4/4", "Riff", 120, 3 }),
                   at (2023, 1, 2, 10, 30));
        writeText (9, "Blues Walk.briff", riffText ({ "Bob", "Blues", "A", "Bridge", "1/8", "3/4", "Fill", 95, 5 }),
                   at (2024, 3, 4, 11, 45));
        writeText (9, "Live/Outro.griff", riffText ({ "Cid", "Jazz", "F#", "Body", "1/16", "6/8", "ARP", 140, 1 }),
                   at (2025, 5, 6, 8, 15));
        // The odd one out: a lower-case author, an empty instrument, rating 0, and a category and
        // type outside the browser's lists.
        writeText (9, "Live/Deep/odd.griff", riffText ({ "ann", "Polka", "E", "", "1/4", "7/8", "Solo", 60, 0 }),
                   at (2022, 7, 8, 9, 5));
        // Done once after the last file, so the manager sees the complete library.
        manager (9).rescanAll();
    }

    // Joins the XML as plain text without escaping, so the arguments must hold no quotes,
    // ampersands or angle brackets.
    static juce::String patternText (const char* author, const char* category, const char* signature,
                                     const char* quantize, int bpm)
    {
        return juce::String ("<Pattern Author=\"") + author + "\" Category=\"" + category + "\" Time-Signature=\""
               + signature + "\" Quantize=\"" + quantize + "\" BPM=\"" + juce::String (bpm)
               + "\"><Note Note=\"60\" Velocity=\"100\" Begin=\"1\" End=\"2\"/></Pattern>";
    }

    // Strum A and weird share 100 BPM so that a test can see how ties sort, and "9/8" is a
    // signature the filter box does not offer.
    void writePatternLibrary()
    {
        writeText (8, "Strum A.strumseq", patternText ("Ann", "Rock", "4/4", "1/16", 100), at (2023, 1, 2, 10, 30));
        writeText (8, "Sub/Strum B.strumseq", patternText ("Bob", "Pop", "3/4", "1/8", 120), at (2024, 3, 4, 11, 45));
        writeText (8, "Sub/Deep/weird.strumseq", patternText ("Cid", "Rock", "9/8", "1/4", 100),
                   at (2022, 7, 8, 9, 5));
        manager (8).rescanAll();
    }

    // Goes through the real bank writer with the current chord slots, so the file can be opened
    // again. Category and key are numbers here, while writeChordText() takes their texts.
    juce::File writeChordBank (const juce::String& relative, const juce::String& author, int category, int key)
    {
        const auto file = root (7).getChildFile (relative);
        file.getParentDirectory().createDirectory();
        KSChordBankHeader header;
        header.author = author;
        header.category = category;
        header.key = key;
        EXPECT_TRUE (KSChordBankFile::writeFile (file, header, list().chordSlots.data()));
        return file;
    }

    // Writes only a header without chords, which is enough for listing, filtering and sorting.
    juce::File writeChordText (const juce::String& relative, const juce::String& author, const juce::String& category,
                               const juce::String& key)
    {
        return writeText (7, relative,
                          "<Chords Author=\"" + author + "\" Category=\"" + category + "\" Key=\"" + key + "\"/>");
    }

    // Holds the page under test; a test that needs a second page makes its own PageWindow.
    PageWindow window;
};

TEST_F (KindPresetBrowser, EachKindHasItsColumnsTitlesSharesAndSize)
{
    const struct
    {
        int kind;
        const char* headers;
        const char* titles;
        const char* shares;
        // What the shares add up to: the chord columns reach only 0.94 of the table's width, the
        // other two kinds fill it.
        float sum;
        int width, folderButtonWidth, bottomRow;
        const char* title;
    } cases[] = {
        { 9, "Name,LMTime,Author,Rat,Key,Signature,BPM,Type,Cat,Inst",
          "Riff Name,Last Modified Time,Author,Rating,Key,Time Signature,BPM,Type,Category,Instrument",
          "0.2,0.17,0.12,0.1,0.05,0.05,0.08,0.05,0.09,0.09", 1.0f, 1220, 660, 48, "Riffer" },
        { 8, "Name,LMTime,Author,Rat,Quantize,Signature,BPM,Cat",
          "Pattern Name,Last Modified Time,Author,Rating,Quantize,Time Signature,BPM,Category",
          "0.18,0.15,0.1,0.1,0.1,0.1,0.1,0.17", 1.0f, 1220, 660, 47, "Strummer - Pattern" },
        { 7, "Name,LMTime,Author,Rat,Key,Cat", "Chord Map Name,Last Modified Time,Author,Rating,Key,Category",
          "0.23,0.18,0.18,0.15,0.06,0.14", 0.94f, 820, 400, 48, "Strummer - Chord" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        PageWindow w;
        // The three page types differ, so each branch is cast to their common base to give the
        // conditional one type. Only the chosen branch runs, so one page is made.
        auto& page = c.kind == 9   ? (KindPresetContent&) w.make<RiffPresetContent> (&list())
                     : c.kind == 8 ? (KindPresetContent&) w.make<PatternPresetContent> (&list())
                                   : (KindPresetContent&) w.make<ChordPresetContent> (&list());
        EXPECT_EQ (page.getKind(), c.kind);
        EXPECT_EQ (page.getBounds().getWidth(), c.width);
        EXPECT_EQ (page.getHeight(), 420);
        EXPECT_EQ (page.title, c.title);
        EXPECT_EQ (page.getRatingColumnId(), 4);

        EXPECT_EQ (page.folderButton->getWidth(), c.folderButtonWidth);
        // The bottom row is measured from the lower edge: for riffs it starts at 420 - 48 = 372.
        EXPECT_EQ (page.categoryBox->getY(), page.getHeight() - c.bottomRow);
        EXPECT_EQ (page.searchLabel->getY(), page.getHeight() - c.bottomRow);
        ASSERT_NE (page.kindImage, nullptr);
        EXPECT_EQ (page.kindImage->getBounds(), juce::Rectangle<int> (22, 21, 27, 27));

        // Wide enough that no column is held at its minimum width.
        page.setSize (3000, 420);
        auto& header = page.table->getHeader();
        juce::StringArray headers, titles, shares;
        float sum = 0.0f;
        for (int i = 0; i < header.getNumColumns (true); ++i)
        {
            const auto id = header.getColumnIdOfIndex (i, true);
            // Column ids run from 1 in display order; the sort and cell tests address columns by
            // these numbers.
            EXPECT_EQ (id, i + 1);
            headers.add (header.getColumnName (id));
            titles.add (page.getColumnTitle (id));
            const auto share = (float) header.getColumnWidth (id) / (float) page.table->getWidth();
            // Rounded to two decimals, because whole-pixel widths rarely divide back to the exact
            // share.
            shares.add (juce::String (std::round (share * 100.0f) / 100.0f));
            sum += share;
        }
        EXPECT_EQ (headers.joinIntoString (","), c.headers);
        EXPECT_EQ (titles.joinIntoString (","), c.titles);
        // Widths are whole pixels: shares agree to the pixel.
        EXPECT_EQ (shares.joinIntoString (","), c.shares);
        EXPECT_NEAR (sum, c.sum, 0.005f);
        // An id without a column gives an empty title.
        EXPECT_EQ (page.getColumnTitle (99), "");
    }
}

// Each browser's title and every column title show whole in each language:
// the title as drawn is the whole title, and a column title squeezed as far
// as the header allows fits its column at the browser's own size.
TEST_F (KindPresetBrowser, TitlesAndColumnTitlesShowWhole)
{
    for (const int language : { 0, 1, 2 })
        for (const int kind : { 9, 8, 7 })
        {
            SCOPED_TRACE (juce::String (kind) + " in " + juce::String (language));
            // Set before the page is built, so its texts are made in this language.
            LocalAppInfo::getInstance().setLanguage (language);
            PageWindow w;
            auto& page = kind == 9 ? (KindPresetContent&) w.make<RiffPresetContent> (&list())
                : kind == 8        ? (KindPresetContent&) w.make<PatternPresetContent> (&list())
                                   : (KindPresetContent&) w.make<ChordPresetContent> (&list());
            w.setSize (page.getWidth(), page.getHeight());
            const auto shown = KSGuiHarness::render (page);
            // Pictures are written only when this variable names a folder; otherwise the block has
            // no effect on the test.
            if (const char* dir = std::getenv ("ZUNO_EDITOR_PICTURE_DIR"))
            {
                juce::FileOutputStream out (juce::File (dir).getChildFile ("browser_" + juce::String (kind) + "_"
                                                                           + juce::String (language) + ".png"));
                // A FileOutputStream on an existing file starts at its end, so it is rewound and
                // cut to replace the old picture rather than append to it.
                out.setPosition (0);
                out.truncate();
                juce::PNGImageFormat().writeImageToStream (shown, out);
            }

            // The title band as the page draws it, against the whole title drawn on the bare band.
            const auto title = page.title;
            // Rendering with an empty title gives the bare band. The title is put back at once,
            // since later checks and messages use the page as it was.
            page.title = {};
            auto expected = KSGuiHarness::render (page);
            page.title = title;
            {
                juce::Graphics g (expected);
                const auto font = getUIFontMedium();
                g.setFont (font);
                g.setColour (juce::Colour (0xff3c3c3c));
                // Centres the text in a band 18 pixels high that starts at y = 25. With an ascent
                // of 12 and a descent of 4 the baseline would be 25 + (18 + 12 - 4) / 2 = 38.
                g.drawSingleLineText (title, 58,
                                      25 + (int) std::round ((18.0f + font.getAscent() - font.getDescent()) / 2.0f));
            }
            // Both images use the same font, colour and baseline, so the comparison can be exact;
            // a title cut short or squeezed shows as differing pixels.
            int differing = 0;
            for (int y = 20; y < 48; ++y)
                for (int x = 50; x < page.getWidth() / 2; ++x)
                    differing += shown.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0) << title;

            auto& header = page.table->getHeader();
            const auto font = KSLookAndFeelWhite::getTableHeaderFont();
            for (int i = 0; i < header.getNumColumns (true); ++i)
            {
                const auto id = header.getColumnIdOfIndex (i, true);
                // Column names are stored untranslated, so the text is translated here before it
                // is measured.
                const auto text = KSTranslations::translate (header.getColumnName (id));
                // The header keeps 8 pixels of margin (and the sorted column its mark).
                const float room = (float) (header.getColumnWidth (id) - 8);
                // The text may be narrowed down to headerMinimumSqueeze of its natural width. Were
                // that 0.8, a 60 pixel title would need 48 pixels of room.
                EXPECT_LE (font.getStringWidthFloat (text) * KSLookAndFeelWhite::headerMinimumSqueeze, room) << text;
            }
        }
    // The language belongs to a shared instance, so it is set back for the tests that follow.
    LocalAppInfo::getInstance().setLanguage (0);
}

TEST_F (KindPresetBrowser, SecondBoxesListTheirVocabularyAfterAll)
{
    auto& riffs = window.make<RiffPresetContent> (&list());
    ASSERT_NE (riffs.riffTypeBox, nullptr);
    // Item ids start at 1 because a JUCE combo box uses 0 for no selection; id 1 means no
    // filtering.
    const std::pair<int, const char*> riffItems[] { { 1, "All" }, { 2, "Riff" }, { 3, "Fill" }, { 4, "ARP" }, { 5, "Strum" } };
    EXPECT_EQ (riffs.riffTypeBox->getNumItems(), 5);
    for (const auto& [id, text] : riffItems)
        EXPECT_EQ (riffs.riffTypeBox->getItemText (riffs.riffTypeBox->indexOfItemId (id)), text);
    EXPECT_EQ (riffs.riffTypeBox->getSelectedId(), 1);

    PageWindow w;
    auto& patterns = w.make<PatternPresetContent> (&list());
    ASSERT_NE (patterns.timeSignatureBox, nullptr);
    // "All" and eleven time signatures, with ids 1 to 12.
    EXPECT_EQ (patterns.timeSignatureBox->getNumItems(), 12);
    EXPECT_EQ (patterns.timeSignatureBox->getItemText (patterns.timeSignatureBox->indexOfItemId (2)), "2/4");
    EXPECT_EQ (patterns.timeSignatureBox->getItemText (patterns.timeSignatureBox->indexOfItemId (12)), "8/4Tri");
    // The boxes sit between the category box and the search button.
    EXPECT_GT (patterns.timeSignatureBox->getX(), patterns.categoryBox->getRight());
    EXPECT_LT (patterns.timeSignatureBox->getRight(), patterns.searchButton->getX());
}

TEST_F (KindPresetBrowser, RiffFiltersAndSearchFields)
{
    writeRiffLibrary();
    auto& page = window.make<RiffPresetContent> (&list());
    page.refreshPresetList (false);
    // With no search text only the selected folder is listed, so the two riffs below "Live" are
    // missing.
    ASSERT_EQ (namesOf (page), "Blues Walk,Intro") << "the root folder in the manager's order";

    // An empty search stays in the selected folder, while any text, "*" included, covers the
    // subfolders too. The three conditions combine: category 2 with an empty search leaves only
    // Intro, the one Rock riff in the root.
    const struct
    {
        const char* search;
        int categoryId, typeId;
        const char* expected;
    } cases[] = {
        { "", 1, 1, "Blues Walk,Intro" },
        { "*", 1, 1, "Blues Walk,Intro,Outro,odd" },
        { "120", 1, 1, "Intro" },              // tempo
        { "01/02/2023", 1, 1, "Intro" },       // modified time as shown
        { "bridge", 1, 1, "Blues Walk" },      // Inst, ignoring case
        { "1/8", 1, 1, "Blues Walk" },         // Quantize, searched though never shown
        { "arp", 1, 1, "Outro" },              // Type
        { "6/8", 1, 1, "Outro" },              // Time-Signature
        { "ANN", 1, 1, "Intro,odd" },          // Author
        { "polka", 1, 1, "odd" },              // Category
        { "f#", 1, 1, "Outro" },               // Key
        { "*", 5, 1, "Outro" },                // Jazz
        { "*", 1, 3, "Blues Walk" },           // Fill
        { "*", 1, 2, "Intro" },                // Riff: a type outside the list never shows
        { "*", 14, 1, "" },                    // Other: "Polka" is not it
        { "", 2, 1, "Intro" },                 // Rock in the selected folder only
        { "zzz", 1, 1, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.search) + " / " + juce::String (c.categoryId) + " / " + juce::String (c.typeId));
        // Both boxes are set silently, so only the search() below filters, with all three values
        // in place.
        page.categoryBox->setSelectedId (c.categoryId, juce::dontSendNotification);
        page.riffTypeBox->setSelectedId (c.typeId, juce::dontSendNotification);
        search (page, c.search);
        EXPECT_EQ (namesOf (page), c.expected);
    }

    // The type box refilters by itself.
    search (page, "*");
    page.categoryBox->setSelectedId (1, juce::dontSendNotification);
    // The synchronous notification runs the box's own handler; no search() follows, so a changed
    // list proves that the handler filters.
    page.riffTypeBox->setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (namesOf (page), "Outro");
}

TEST_F (KindPresetBrowser, PatternAndChordFiltersAndSearchFields)
{
    writePatternLibrary();
    auto& patterns = window.make<PatternPresetContent> (&list());
    patterns.refreshPresetList (false);
    // "weird" matches the Rock category but no time signature item, so it shows only while that
    // box stands on "All". The search "1/4" finds it alone, as "1/16" and "4/4" do not contain
    // that text.
    const struct
    {
        const char* search;
        int categoryId, signatureId;
        const char* expected;
    } patternCases[] = {
        { "*", 1, 1, "Strum A,Strum B,weird" },
        { "*", 1, 4, "Strum A" },        // 4/4
        { "*", 1, 3, "Strum B" },        // 3/4
        { "*", 1, 2, "" },               // 2/4: "9/8" is no item and never shows
        { "*", 2, 1, "Strum A,weird" },  // Rock
        { "120", 1, 1, "Strum B" },      // BPM
        { "1/4", 1, 1, "weird" },        // Quantize
        { "9/8", 1, 1, "weird" },        // Time-Signature
        { "03/04/2024", 1, 1, "Strum B" },
        { "pop", 1, 1, "Strum B" },
    };
    for (const auto& c : patternCases)
    {
        SCOPED_TRACE (juce::String (c.search) + " / " + juce::String (c.categoryId) + " / " + juce::String (c.signatureId));
        patterns.categoryBox->setSelectedId (c.categoryId, juce::dontSendNotification);
        patterns.timeSignatureBox->setSelectedId (c.signatureId, juce::dontSendNotification);
        search (patterns, c.search);
        EXPECT_EQ (namesOf (patterns), c.expected);
    }

    // "Two" lies in a subfolder, so finding it also shows that a chord search goes below the root.
    writeChordText ("One.chords", "Ann", "Rock", "C#");
    writeChordText ("Sub/Two.chords", "Bob", "Jazz", "Am");
    manager (7).rescanAll();
    PageWindow w;
    auto& chords = w.make<ChordPresetContent> (&list());
    chords.refreshPresetList (false);
    // Searches match part of a field and ignore case, as "jaz" finds Jazz and "am" finds the key
    // Am. Category 3 has no file and gives an empty list.
    const struct
    {
        const char* search;
        int categoryId;
        const char* expected;
    } chordCases[] = {
        { "*", 1, "One,Two" }, { "am", 1, "Two" },  { "c#", 1, "One" }, { "bob", 1, "Two" },
        { "jaz", 1, "Two" },   { "*", 2, "One" },   { "*", 3, "" },
    };
    for (const auto& c : chordCases)
    {
        SCOPED_TRACE (juce::String (c.search) + " / " + juce::String (c.categoryId));
        chords.categoryBox->setSelectedId (c.categoryId, juce::dontSendNotification);
        search (chords, c.search);
        EXPECT_EQ (namesOf (chords), c.expected);
    }
}

TEST_F (KindPresetBrowser, FilteringLogsTheRowCount)
{
    writeRiffLibrary();
    auto& page = window.make<RiffPresetContent> (&list());
    page.refreshPresetList (false);
    // Installed after the refresh, so only the lines of the search below are captured. Exactly one
    // is expected, which also shows that the filter ran once.
    KSGuiHarness::CapturingLogger log;
    search (page, "*");
    EXPECT_EQ (log.lines, juce::StringArray ("finishing filtering preset files:4"));
}

TEST_F (KindPresetBrowser, RiffSortKeysBothWays)
{
    writeRiffLibrary();
    auto& page = window.make<RiffPresetContent> (&list());
    page.refreshPresetList (false);
    // "*" brings in the riffs of the subfolders; without it only the two in the root would be
    // sorted.
    search (page, "*");
    const struct
    {
        int column;
        const char* forwards;
    } cases[] = {
        { 1, "Blues Walk,Intro,Outro,odd" },  // code points: capitals first
        { 2, "odd,Intro,Blues Walk,Outro" },  // 2022, 2023, 2024, 2025
        { 3, "Intro,Blues Walk,Outro,odd" },  // Ann, Bob, Cid, ann
        { 4, "odd,Outro,Intro,Blues Walk" },  // ratings 0, 1, 3, 5
        { 5, "Blues Walk,Intro,odd,Outro" },  // A, C, E, F#
        { 6, "Blues Walk,Intro,Outro,odd" },  // 3/4, 4/4, 6/8, 7/8
        { 7, "odd,Blues Walk,Intro,Outro" },  // 60, 95, 120, 140 as numbers
        { 8, "odd,Outro,Blues Walk,Intro" },  // "" (Solo is no riff type), ARP, Fill, Riff
        { 9, "Blues Walk,Outro,odd,Intro" },  // Blues, Jazz, Polka, Rock
        { 10, "odd,Outro,Blues Walk,Intro" }, // "", Body, Bridge, Neck
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.column);
        // Called as the table would on a header click, with true for ascending. Each sort starts
        // from the order the last one left, which does not matter here because the four keys
        // differ.
        page.sortOrderChanged (c.column, true);
        EXPECT_EQ (namesOf (page), c.forwards);
        page.sortOrderChanged (c.column, false);
        EXPECT_EQ (namesOf (page), reversed (c.forwards));
    }
}

TEST_F (KindPresetBrowser, PatternAndChordSortKeys)
{
    writePatternLibrary();
    auto& patterns = window.make<PatternPresetContent> (&list());
    patterns.refreshPresetList (false);
    search (patterns, "*");
    ASSERT_EQ (namesOf (patterns), "Strum A,Strum B,weird");
    // Equal tempi keep their order both ways.
    patterns.sortOrderChanged (7, true);
    EXPECT_EQ (namesOf (patterns), "Strum A,weird,Strum B");
    patterns.sortOrderChanged (7, false);
    EXPECT_EQ (namesOf (patterns), "Strum B,Strum A,weird");
    // The order is by text, not by note length: after the shared "1/", the characters 1, 4 and 8
    // decide.
    patterns.sortOrderChanged (5, true); // 1/16, 1/4, 1/8 by code point
    EXPECT_EQ (namesOf (patterns), "Strum A,weird,Strum B");
    patterns.sortOrderChanged (6, false); // 9/8, 4/4, 3/4
    EXPECT_EQ (namesOf (patterns), "weird,Strum A,Strum B");

    // The keys mix upper and lower case so that a sort by code point would put "a#" last and fail.
    writeChordText ("Bank1.chords", "Ann", "Rock", "C#");
    writeChordText ("Bank2.chords", "Bob", "Jazz", "a#");
    writeChordText ("Sub/Bank3.chords", "Cid", "Pop", "B");
    writeChordText ("Sub/Bank4.chords", "Dan", "Rock", "C");
    manager (7).rescanAll();
    PageWindow w;
    auto& chords = w.make<ChordPresetContent> (&list());
    chords.refreshPresetList (false);
    search (chords, "*");
    // The Key ignores case: "a#" before "B", "C" before "C#".
    chords.sortOrderChanged (5, true);
    EXPECT_EQ (namesOf (chords), "Bank2,Bank3,Bank4,Bank1");
    chords.sortOrderChanged (5, false);
    EXPECT_EQ (namesOf (chords), "Bank1,Bank4,Bank3,Bank2");
    // Bank1 and Bank4 are both Rock, and Bank1 leads because it already stood ahead of Bank4 after
    // the sort before.
    chords.sortOrderChanged (6, true); // categories by code point
    EXPECT_EQ (namesOf (chords), "Bank2,Bank3,Bank1,Bank4");
}

TEST_F (KindPresetBrowser, CellTextsFollowTheColumns)
{
    writeRiffLibrary();
    auto& page = window.make<RiffPresetContent> (&list());
    page.refreshPresetList (false);
    const auto row = rowOf (page, "Intro");
    // Stops here when the riff is missing, before the row is used for the cells.
    ASSERT_GE (row, 0);
    // The fourth text is empty although the rating is 3: the rating column has no cell text.
    const char* const expected[] { "Intro", "01/02/2023 10:30", "Ann", "", "C", "4/4", "120", "Riff", "Rock", "Neck" };
    for (int column = 1; column <= 10; ++column)
        EXPECT_EQ (page.getCellText (row, column), expected[column - 1]) << column;
    // A column past the tenth and a row past the last one both give an empty text rather than a
    // read out of range.
    EXPECT_EQ (page.getCellText (row, 11), "");
    EXPECT_EQ (page.getCellText (5, 1), "");
}

//==============================================================================
class RiffFileOpening : public KindPresetBrowser
{
protected:
    // Dereferences the list's riffer, so that has to exist before a test uses this.
    KEGRiffer& riffer() { return *list().riffer; }

    // A known riff the user has edited: five bars, not saved.
    void loadBaseRiff()
    {
        // Five measures and tempo 111 differ from the files the tests open, so any value taken
        // over from a file is visible.
        const auto xml = juce::parseXML ("<Riff Ver=\"2.1\" Name=\"Base\" Measures=\"5\" Tempo=\"111\">"
                                         + juce::String (riffBody) + "</Riff>");
        ASSERT_TRUE (riffer().loadRiffFromXml (xml.get(), ".griff"));
        // The riff's fields are changed directly, so the document's mutex is held meanwhile. It is
        // recursive, so a call made here may lock it again on the same thread.
        const std::lock_guard<std::recursive_mutex> lock (riffer().documentMutex);
        // A folder no test file lies in; if it changes, an open has touched the riff.
        riffer().getRiff().folder = "/base";
        riffer().getRiff().setSaved (false, false);
    }
};

TEST_F (RiffFileOpening, FilesOpenByTheirPathOrChangeNothing)
{
    ASSERT_NE (list().riffer, nullptr);
    const auto dir = home.folder().getChildFile ("Riffs");
    ASSERT_TRUE (dir.createDirectory());
    // Stores the name "Stored", tempo 97 and three measures. A successful open must take the last
    // two and replace the name with the file's.
    const auto riff = riffText ({ "Ann", "Rock", "C", "Neck", "1/16", "4/4", "Riff", 97, 0 }, 3);

    // The extension starts at the last dot, so "My.Riff.v2.griff" gives the name "My.Riff.v2", and
    // a file without a dot has an empty one. Spaces and a colon in the name must survive.
    const struct
    {
        const char* fileName;
        const char* content; // null: the riff above
        bool opens;
        const char* name;
        const char* extension;
    } cases[] = {
        { "Intro.briff", nullptr, true, "Intro", ".briff" },
        { "Intro.griff", nullptr, true, "Intro", ".griff" },
        { "Intro", nullptr, true, "Intro", "" },
        { "My.Riff.v2.griff", nullptr, true, "My.Riff.v2", ".griff" },
        { "Two Words.griff", nullptr, true, "Two Words", ".griff" },
        { "Time 1:30.griff", nullptr, true, "Time 1:30", ".griff" },
        { "Broken.griff", "<Riff Ver=\"2.1\"><String", false, "", "" },
        { "Text.griff", "not xml at all", false, "", "" },
        { "Pattern.griff", "<Pattern BPM=\"90\"/>", false, "", "" }, // well formed, not a riff
        { "Missing.griff", "", false, "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        // Reloaded for each case, so the result of one open cannot pass for that of the next.
        loadBaseRiff();
        const auto file = dir.getChildFile (c.fileName);
        // This one is never written, so opening it meets a path without a file.
        if (juce::String (c.fileName) != "Missing.griff")
        {
            ASSERT_TRUE (file.replaceWithText (c.content != nullptr ? juce::String (c.content) : riff));
        }

        int completions = 0;
        // The completion count is read right after this returns, so on success the callback has to
        // run within the call. On failure it must not run at all.
        loadRiffFileIntoRiffer (&list(), file.getFullPathName(), [&completions] { ++completions; });

        // Held for the remaining checks, since r refers into the document that the mutex guards.
        const std::lock_guard<std::recursive_mutex> lock (riffer().documentMutex);
        const auto& r = riffer().getRiff();
        if (c.opens)
        {
            EXPECT_EQ (completions, 1);
            EXPECT_EQ (r.name, c.name) << "the stored name gives way to the file's";
            EXPECT_EQ (r.extension, c.extension);
            EXPECT_EQ (r.folder, dir.getFullPathName());
            EXPECT_TRUE (r.saved);
            EXPECT_EQ (r.measures, 3);
            // savedMeasures must match measures: a freshly opened riff has no unsaved change of
            // length.
            EXPECT_EQ (r.savedMeasures, 3);
            EXPECT_FLOAT_EQ (riffer().getTempo(), 97.0f) << "the riffer follows the riff's tempo";
        }
        else
        {
            EXPECT_EQ (completions, 0);
            EXPECT_EQ (r.name, "Base");
            EXPECT_EQ (r.folder, "/base");
            EXPECT_FALSE (r.saved) << "the user's edits keep their mark";
            EXPECT_EQ (r.measures, 5);
        }
    }
}

TEST_F (RiffFileOpening, ActivatingARowOpensTheRiffAndMakesItCurrent)
{
    writeRiffLibrary();
    auto& page = window.make<RiffPresetContent> (&list());
    page.refreshPresetList (false);
    // Loaded after the list is filled, so the name check below can only pass if the row's file
    // replaced this riff.
    loadBaseRiff();
    const auto row = rowOf (page, "Blues Walk");
    ASSERT_GE (row, 0);
    page.rowActivated (row);
    EXPECT_EQ (riffer().getRiff().name, "Blues Walk");
    EXPECT_EQ (riffer().getRiff().extension, ".briff");
    // An opened row becomes the manager's current preset, compared by path because names may
    // repeat across folders.
    EXPECT_EQ (manager (9).getCurrentPreset().path, page.getPresets()[(size_t) row].path);
    // Change messages are delivered through the message queue, so the count rises only while
    // messages are pumped.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return window.changes == 1; }));
}

// A riff file that cannot be read tells so when opened from the browser and
// changes nothing; a hostile file's values no riff can hold are not listed.
TEST_F (RiffFileOpening, BrokenAndHostileFilesInTheBrowser)
{
    // Cut off inside a tag, so it is not well-formed XML; the file is still listed and fails only
    // when it is opened.
    writeText (9, "Broken.griff", "<Riff Ver=\"2.1\"><String");
    writeText (
        9, "Hostile.griff",
        "<Riff Ver=\"2.1\" Key=\"Q\" Time-Signature=\"0/0\" Tempo=\"-5\" Quantize=\"1/3\" Type=\"Lead&lt;b&gt;\" "
        "Inst=\"x&#10;y\" Measures=\"99999\" Author=\"Eve\">"
            + juce::String (riffBody) + "</Riff>");
    // A valid neighbour, to show that the odd values next to it do not affect other rows.
    writeText (9, "Fine.griff", riffText ({ "Ann", "Rock", "G", "Neck", "1/8", "12/8", "Fill", 96, 4 }));
    manager (9).rescanAll();
    auto& page = window.make<RiffPresetContent> (&list());
    page.setSize (1220, 420);
    page.refreshPresetList (false);
    // Joins columns 5 to 10, key to instrument, with bars. Six empty cells therefore read as five
    // bars. The row is looked up on each call, so a changed order does no harm.
    const auto cells = [&page] (const juce::String& name) {
        juce::StringArray texts;
        const int row = rowOf (page, name);
        for (int column = 5; column <= 10; ++column)
            texts.add (KindPresetRules::getCellText (KindPresetRules::riffKind, page.getPresets(), row, column));
        return texts.joinIntoString ("|");
    };
    EXPECT_EQ (cells ("Hostile"), "|||||") << "key, signature, tempo, type, category, instrument";
    // 99999 measures are out of range for the listing, which then holds 0.
    EXPECT_EQ (page.getPresets()[(size_t) rowOf (page, "Hostile")].measures, 0);
    EXPECT_EQ (cells ("Fine"), "G|12/8|96|Fill|Rock|Neck");
    KSGuiHarness::pumpMessages();
    if (const char* dir = std::getenv ("ZUNO_EDITOR_PICTURE_DIR"))
    {
        const auto file = juce::File (dir).getChildFile ("riff_browser_hostile.png");
        // Removed first, because the stream would otherwise append to an older picture.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (KSGuiHarness::render (page), out);
    }

    // A double click on the broken file: a box says so, the riff stays.
    loadBaseRiff();
    // Emptied so that the count of one below belongs to this opening alone.
    boxes.clear();
    page.rowActivated (rowOf (page, "Broken"));
    ASSERT_EQ (boxes.size(), 1u);
    // Answers the box and returns its text. The box is gone afterwards, which the later check for
    // no boxes relies on.
    const auto message = answerBox (1);
    EXPECT_TRUE (message.startsWith (juce::translate ("RiffFileUnreadable"))) << message;
    EXPECT_TRUE (message.contains ("Broken.griff")) << message;
    EXPECT_EQ (riffer().getRiff().name, "Base");
    EXPECT_EQ (window.changes, 0);
    // The hostile one reads: its values as the riff can hold them.
    page.rowActivated (rowOf (page, "Hostile"));
    EXPECT_TRUE (boxes.empty());
    EXPECT_EQ (riffer().getRiff().name, "Hostile");
    // The file says "0/0", which no riff can hold, so the riffer is left with 4/4.
    EXPECT_EQ (riffer().getTimeSignatureText(), "4/4");
}

TEST_F (KindPresetBrowser, OpeningAChordBankTakesItOnlyWhenItReads)
{
    const auto good = writeChordBank ("Good.chords", "Zed", 3, 9);
    // "Broken" is not well formed, while "Other" below parses but has the wrong root element; both
    // have to be refused.
    writeText (7, "Broken.chords", "<Chords><Chord ID=");
    writeText (7, "Other.chords", "<Pattern/>");
    auto& page = window.make<ChordPresetContent> (&list());
    page.refreshPresetList (false);

    // A bank with values unlike those in Good.chords, marked unsaved. Each field can then show
    // whether a refused file changed it or an opened one replaced it.
    list().chordBank.folder = "/old";
    list().chordBank.name = "Old";
    list().chordBank.author = "Me";
    list().chordBank.category = 5;
    list().chordBank.key = 2;
    list().chordBank.saved = false;
    list().chordSlots[0].frets[0] = 7;
    // A copy, not a reference, so that the slots can be compared after each refused file.
    const auto slotsBefore = list().chordSlots;

    for (const auto* name : { "Broken", "Other" })
    {
        SCOPED_TRACE (name);
        page.rowActivated (rowOf (page, name));
        EXPECT_EQ (list().chordBank.name, "Old");
        EXPECT_EQ (list().chordBank.folder, "/old");
        EXPECT_EQ (list().chordBank.author, "Me");
        EXPECT_EQ (list().chordBank.category, 5);
        EXPECT_EQ (list().chordBank.key, 2);
        EXPECT_FALSE (list().chordBank.saved);
        EXPECT_TRUE (list().chordSlots == slotsBefore);
        // -1 means that no preset is current; a refused file must not become it.
        EXPECT_EQ (manager (7).getCurrentIndex(), -1);
    }
    // Delivers any change message still queued, so that the zero below means none was sent.
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (window.changes, 0);

    page.rowActivated (rowOf (page, "Good"));
    EXPECT_EQ (list().chordBank.name, "Good");
    EXPECT_EQ (list().chordBank.folder, root (7).getFullPathName());
    // The header comes from the file, not from zeros.
    EXPECT_EQ (list().chordBank.author, "Zed");
    EXPECT_EQ (list().chordBank.category, 3);
    EXPECT_EQ (list().chordBank.key, 9);
    EXPECT_TRUE (list().chordBank.saved);
    EXPECT_EQ (manager (7).getCurrentPreset().path, good.getFullPathName()) << "an opened bank becomes current";
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return window.changes == 1; }));
}

TEST_F (KindPresetBrowser, OpeningAPatternTakesItsHeaderWhenValid)
{
    // Each header field differs from what resetSlot() writes, so a field left behind by the open
    // is noticed.
    KSStrumSeqPattern full;
    full.author = "Pat";
    full.category = 2;
    full.timeSignature = 3;
    full.quantize = 1;
    full.bpm = 140;
    full.steps = { { 60, 100, 0, 1 }, { 62, 90, 2, 3 } };
    const auto fullFile = root (8).getChildFile ("Full.strumseq");
    ASSERT_TRUE (KSStrumPatternFile::writeFile (fullFile, full));
    // Category, time signature and quantize are outside the known lists and BPM is absent; only
    // the author and the note can be taken over.
    writeText (8, "Partial.strumseq",
               "<Pattern Author=\"Q\" Category=\"Polka\" Time-Signature=\"9/8\" Quantize=\"1/3\">"
               "<Note Note=\"64\" Velocity=\"80\" Begin=\"1\" End=\"4\"/></Pattern>");
    writeText (8, "Broken.strumseq", "<Pattern><Note");
    auto& page = window.make<PatternPresetContent> (&list());
    page.refreshPresetList (false);

    // The slot chosen by strumPatternIndex is the one an opening fills. The reference stays in use
    // across several openings, so the index must not change during the test.
    auto& slot = list().strumPatterns[(size_t) list().getIntValue (KFGParameterList::strumPatternIndex)];
    // Gives the slot known values and marks it as not loaded, so each opening below is judged on
    // its own.
    auto resetSlot = [&] {
        slot.name = "Old";
        slot.location = "/old";
        slot.author = "Me";
        slot.category = 5;
        slot.timeSignature = 1;
        slot.quantize = 4;
        slot.bpm = 77;
        slot.loaded = false;
        slot.steps = { { 50, 50, 0, 0 } };
    };

    resetSlot();
    page.rowActivated (rowOf (page, "Broken"));
    EXPECT_EQ (slot.name, "Old");
    EXPECT_EQ (slot.location, "/old");
    EXPECT_FALSE (slot.loaded);
    // The single old step is still there: the steps are not cleared before the file has proved
    // readable.
    EXPECT_EQ (slot.steps.size(), 1u);
    EXPECT_EQ (manager (8).getCurrentIndex(), -1);

    page.rowActivated (rowOf (page, "Full"));
    EXPECT_EQ (slot.name, "Full");
    EXPECT_EQ (slot.location, root (8).getFullPathName());
    EXPECT_TRUE (slot.loaded);
    EXPECT_EQ (slot.author, "Pat");
    EXPECT_EQ (slot.category, 2);
    EXPECT_EQ (slot.timeSignature, 3);
    EXPECT_EQ (slot.quantize, 1);
    EXPECT_EQ (slot.bpm, 140);
    EXPECT_EQ (slot.steps.size(), 2u);
    EXPECT_EQ (manager (8).getCurrentPreset().path, fullFile.getFullPathName()) << "an opened pattern becomes current";
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return window.changes == 1; }));

    // Needed again: without it the slot would hold Full's header, and the kept values below could
    // not be told from those.
    resetSlot();
    page.rowActivated (rowOf (page, "Partial"));
    EXPECT_EQ (slot.name, "Partial");
    EXPECT_EQ (slot.author, "Q");
    // Texts outside the lists and a missing BPM keep the slot's own values.
    EXPECT_EQ (slot.category, 5);
    EXPECT_EQ (slot.timeSignature, 1);
    EXPECT_EQ (slot.quantize, 4);
    EXPECT_EQ (slot.bpm, 77);
    // The steps are replaced, not appended: one note from the file and no trace of the old step.
    ASSERT_EQ (slot.steps.size(), 1u);
    EXPECT_EQ (slot.steps[0].note, 64);
    // The count runs on from the opening of Full, so the second success makes it 2.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return window.changes == 2; }));
}

//==============================================================================
TEST_F (KindPresetBrowser, LoadWindowsHoldTheirPageAndShowIt)
{
    writeRiffLibrary();
    // Declared ahead of the windows, so it is still alive when they are destroyed.
    ChangeCounter listener;
    // Only this window gets a listener; the other two are built with null and are checked for
    // their setup alone.
    KSRiffLoadWindowV1 riffWindow (&listener, &list());
    KSSEQPatternLoadWindowV1 patternWindow (nullptr, &list());
    KSChordFileLoadWindowV1 chordWindow (nullptr, &list());

    const std::pair<KSPresetLoadWindow*, int> windows[] { { &riffWindow, 9 }, { &patternWindow, 8 }, { &chordWindow, 7 } };
    for (const auto& [w, kind] : windows)
    {
        SCOPED_TRACE (kind);
        EXPECT_EQ (w->getName(), "presetWindow");
        ASSERT_NE (w->getContent(), nullptr);
        EXPECT_EQ (w->getContent()->getKind(), kind);
        EXPECT_EQ (w->getContentComponent(), w->getContent());
        // A page reports to its parent, so with another component in between the message would
        // miss the window.
        EXPECT_EQ (w->getContent()->getParentComponent(), w) << "the page reports its openings to the window";
        EXPECT_TRUE (w->isAlwaysOnTop());
        EXPECT_EQ (&w->getLookAndFeel(), &KSLookAndFeelWhite::getInstance());
        ASSERT_NE (w->getConstrainer(), nullptr);
        EXPECT_EQ (w->getConstrainer()->getMinimumWidth(), 800);
        EXPECT_EQ (w->getConstrainer()->getMinimumHeight(), 400);
        EXPECT_GE (w->getConstrainer()->getMaximumWidth(), 800);
    }

    // The windows start out on top; showWindow() has to read this setting anew and drop that.
    list().dialogsAlwaysOnTop = false;
    riffWindow.showWindow (&list());
    EXPECT_TRUE (riffWindow.isVisible());
    EXPECT_FALSE (riffWindow.isAlwaysOnTop());
    // The test never refreshes the page itself, so rows can appear only through showWindow().
    EXPECT_EQ (namesOf (riffWindow.getRiffContent()), "Blues Walk,Intro") << "showing rescans the library";
    // There may be no primary display; the centring check is then skipped.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        EXPECT_EQ (riffWindow.getBounds().getCentre(), display->userArea.getCentre());
    }

    auto& page = riffWindow.getRiffContent();
    page.rowActivated (rowOf (page, "Intro"));
    // Follows the whole chain: the page tells its window, and the window's broadcast reaches the
    // listener given to its constructor.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return listener.count == 1; }));
    EXPECT_EQ (list().riffer->getRiff().name, "Intro");
    riffWindow.setVisible (false);
}
