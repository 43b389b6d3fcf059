/*
 * Writes the factory library with the fixture's generator, then shows the riff, strum-pattern and
 * chord-bank load windows on it, one after the other. The generator runs first, in a processor of
 * its own, so the processor made here starts with the files in place. The counts it returns are
 * the numbers of rows the browsers must show, and each cell of each row is then checked through
 * the page's own column rules. The three windows share one parameter list, and a window is hidden
 * again before the next one is shown.
 */
#include "tests/tools/FactoryFixture.h"

#include "tests/support/GuiHarness.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "ui/kit/ChordPresetContent.h"
#include "ui/kit/KSPresetLoadWindows.h"
#include "ui/kit/PatternPresetContent.h"
#include "ui/kit/RiffPresetContent.h"

#include <cstdlib>

namespace
{
    // With ZUNO_FACTORY_PICTURE_DIR set, what a test showed is written there for review.
    void keepForReview (juce::Component& c, const juce::String& name)
    {
        if (const char* dir = std::getenv ("ZUNO_FACTORY_PICTURE_DIR"))
        {
            const auto file = juce::File (dir).getChildFile (name + ".png");
            // FileOutputStream opens an existing file at its end, so a picture from an earlier run
            // has to go first or the new one would be appended to it.
            file.deleteFile();
            juce::FileOutputStream out (file);
            if (out.openedOk())
                juce::PNGImageFormat().writeImageToStream (KSGuiHarness::render (c), out);
        }
    }
}

// A new user opens the riff, strum-pattern and chord-bank browsers: each
// lists the generated files with every column filled, ratings included.
TEST_F (FactoryLibraryTest, EachBrowserListsItsLibraryWithItsColumnsFilled)
{
    ASSERT_EQ (generatorError, "");
    const auto written = runGenerator();
    KSGuiHarness::useUnitScale();
    Zuno3AudioProcessor processor;
    processor.waitForLoadToFinish();
    processor.prepareToPlay (44100.0, 512);
    auto& list = Zuno3ProcessorAccess::parameterList (processor);
    list.dialogsAlwaysOnTop = false;

    KSRiffLoadWindowV1 riffs (nullptr, &list);
    KSSEQPatternLoadWindowV1 patterns (nullptr, &list);
    KSChordFileLoadWindowV1 banks (nullptr, &list);
    struct Browser
    {
        // Window and page are references into the windows above, so the table must not outlive
        // them.
        KSPresetLoadWindow& window;
        KindPresetContent& page;
        int files;
        const char* name;
    };
    const Browser browsers[] = { { riffs, riffs.getRiffContent(), written.riffs, "riffs" },
                                 { patterns, patterns.getPatternContent(), written.strumPatterns, "strum-patterns" },
                                 { banks, banks.getChordContent(), written.chordBanks, "chord-banks" } };
    for (const auto& b : browsers)
    {
        SCOPED_TRACE (b.name);
        b.window.showWindow (&list);
        KSGuiHarness::pumpMessages();
        const auto& rows = b.page.getPresets();
        ASSERT_EQ ((int) rows.size(), b.files);
        const auto& rules = b.page.getRules();
        for (int r = 0; r < (int) rows.size(); ++r)
            for (int c = 0; c < rules.numColumns; ++c)
            {
                const auto& column = rules.columns[c];
                // The rating is checked as the row's number, where zero counts as unrated; the
                // other columns are checked by the text their cell shows.
                if (column.id == b.page.getRatingColumnId())
                    EXPECT_GT (rows[(size_t) r].rating, 0.0f) << rows[(size_t) r].name;
                else
                    EXPECT_TRUE (b.page.getCellText (r, column.id).isNotEmpty())
                        << rows[(size_t) r].name << ": " << column.title;
            }
        keepForReview (b.window, juce::String ("factory-") + b.name);
        b.window.setVisible (false);
    }
}
