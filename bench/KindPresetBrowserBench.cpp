// The riff browser over a library of 5,000 riffs in 50 folders on three
// levels, 500 of them about 200 KB: the manager's scan and flatten against a
// walk that reads the first 8 KB of every file (goal: within 3x; the
// metadata reader reads only the outer element, so parsing whole riffs shows
// as a regression); opening the browser against the scan (goal: within 1.5x
// and under a second); a search over every riff field against copying the
// records (goal: under 20 ms); sorting by each column both ways against a
// stable sort of ints (goal: under 5 ms); and scrolling a 20-row table
// against a table without cells, where a warm scroll allocates nothing.
#include "base/KSConfigStore.h"
#include "core/Zuno3AudioProcessor.h"
#include "presets/KindPresetRules.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/RiffPresetContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace
{
    // Their quotient is the spacing of the large files: 5000 / 500 = 10, so files 0, 10, 20 and so
    // on are large. The division is in integers, so numLarge should divide numFiles evenly or the
    // number of large files will differ.
    constexpr int numFiles = 5000, numLarge = 500;

    // The text depends only on the arguments, so every run gets the same library. The remainders
    // vary the fields independently: riff 7 is by Player 7, category Metal (7 % 5 = 2), type Strum
    // (7 % 4 = 3), tempo 67 and rating 1.
    juce::String riffText (int i, bool large)
    {
        static const char* const types[] { "Riff", "Fill", "ARP", "Strum" };
        static const char* const genres[] { "Rock", "Pop", "Metal", "Jazz", "Blues" };
        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Riff Ver=\"2.1\" Name=\"Riff " << i
             << "\" Author=\"Player " << (i % 37) << "\" Category=\"" << genres[i % 5] << "\" Key=\"C\" Inst=\"Neck\" "
             << "Quantize=\"1/16\" Time-Signature=\"4/4\" Type=\"" << types[i % 4] << "\" Tempo=\"" << (60 + i % 120)
             << "\" Rating=\"" << (i % 6) << "\" Measures=\"16\">\r\n";
        // A large riff holds about 200 KB of notes.
        const auto notes = large ? 2800 : 4;
        // The notes go round strings 1 to 6. Each begins 120 after the one before and lasts 100,
        // so note 2 runs from 240 to 340 on string 3.
        for (int n = 0; n < notes; ++n)
            text << "  <String ID=\"" << (1 + n % 6) << "\"><Note Velocity=\"100\" Begin=\"" << n * 120 << "\" End=\""
                 << n * 120 + 100 << "\" Fret=\"3\"/></String>\r\n";
        text << "</Riff>\r\n";
        return text.toString();
    }

    // The pages log every filtering; the benchmark keeps its output to itself.
    struct SilentLogger : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    // Owns the files on disk, the processor and one browser page, which all the benchmarks using
    // the library share. Setup order matters: HOME and the riffs first, then the stored riff path,
    // then the processor, then the page that refers to the processor's parameter list.
    struct Library
    {
        Library()
        {
            // The random name keeps runs at the same time apart, which matters because the
            // destructor deletes the whole folder.
            home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("zuno-riff-browser-bench-"
                                      + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
            // Changed before the configuration is written and the processor is built, so code that
            // looks up HOME from here on gets the temporary folder.
            setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
            root = home.getChildFile ("Riffs");

            // 5 top folders, 3 below each, 2 below each of those: 50 folders.
            juce::Array<juce::File> folders;
            for (int a = 0; a < 5; ++a)
            {
                const auto top = root.getChildFile ("Style " + juce::String (a));
                folders.add (top);
                for (int b = 0; b < 3; ++b)
                {
                    const auto mid = top.getChildFile ("Set " + juce::String (b));
                    folders.add (mid);
                    for (int c = 0; c < 2; ++c)
                        folders.add (mid.getChildFile ("Take " + juce::String (c)));
                }
            }
            // The remainder deals 100 files to each of the 50 folders. The folder list has ten
            // entries for each top folder, the top folder first, so the large files, being
            // multiples of 10, all land directly in the five Style folders. The folder count is
            // even, so each folder also holds just one of the two extensions.
            for (int i = 0; i < numFiles; ++i)
            {
                const auto& folder = folders.getReference (i % folders.size());
                // Creates missing parents as well, and does nothing when the folder is already
                // there.
                folder.createDirectory();
                const auto isLarge = i % (numFiles / numLarge) == 0;
                folder.getChildFile ("Riff " + juce::String (i) + (i % 2 == 0 ? ".griff" : ".briff"))
                    .replaceWithText (riffText (i, isLarge));
            }
            juce::Logger::setCurrentLogger (&logger);
            // This setting is the only place where the library's root is handed over, so it has to
            // be written before the processor is built and anything scans.
            KSConfigStore::writeConfigValue ("info", "RiffPath", root.getFullPathName());
            processor = std::make_unique<Zuno3AudioProcessor>();
            // A timeout of -1 waits without limit. The processor's thread has to be finished
            // before the page is built and timing starts, or its work would overlap with the
            // measurements.
            processor->waitForThreadToExit (-1);
            window = std::make_unique<juce::Component>();
            page =
                std::make_unique<RiffPresetContent> (window.get(), &Zuno3ProcessorAccess::parameterList (*processor));
            window->addAndMakeVisible (*page);
            // The first fill happens here, outside any timed loop, so the benchmarks start with a
            // page that already has its list.
            page->refreshPresetList (false);
        }
        // Takes things down in the reverse of their dependencies: the page goes before the window
        // and the processor it was given pointers to. The logger is unset before the member it
        // points to is destroyed, and the files go last, when nothing here uses them any more.
        ~Library()
        {
            page.reset();
            window.reset();
            processor.reset();
            juce::Logger::setCurrentLogger (nullptr);
            home.deleteRecursively();
        }

        KSPresetManager& manager() { return Zuno3ProcessorAccess::parameterList (*processor).getRiffPresets(); }

        // Declared first, so it is constructed before the other members and destroyed after them;
        // the components and the processor live entirely within its lifetime.
        juce::ScopedJuceInitialiser_GUI gui;
        SilentLogger logger;
        juce::File home, root;
        std::unique_ptr<Zuno3AudioProcessor> processor;
        std::unique_ptr<juce::Component> window;
        std::unique_ptr<RiffPresetContent> page;
    };

    // The library is built on the first call, which each benchmark makes before its timed loop,
    // and lives until the process exits. Changes to the page therefore carry over from one
    // benchmark to the next.
    Library& library()
    {
        static Library instance;
        return instance;
    }

    // The iterator is not recursive, so the function descends into folders itself and passes one
    // 8192-byte buffer down. It returns the number of files that gave at least one byte; an empty
    // or unopenable file is left out, and the caller then reports missed files.
    int walkReading8K (const juce::File& folder, juce::HeapBlock<char>& buffer)
    {
        int count = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            const auto& file = entry.getFile();
            if (entry.isDirectory())
            {
                count += walkReading8K (file, buffer);
                continue;
            }
            juce::FileInputStream in (file);
            if (in.openedOk())
                count += in.read (buffer.get(), 8192) > 0 ? 1 : 0;
        }
        return count;
    }

    void walkFloor (benchmark::State& state)
    {
        auto& lib = library();
        juce::HeapBlock<char> buffer (8192);
        for (auto _ : state)
            if (walkReading8K (lib.root, buffer) != numFiles)
                state.SkipWithError ("the walk missed files");
        state.SetItemsProcessed (state.iterations() * numFiles);
    }

    void managerScanAndFlatten (benchmark::State& state)
    {
        auto& lib = library();
        for (auto _ : state)
        {
            // The list is checked as soon as this returns, so the benchmark relies on the scan
            // being complete by then.
            lib.manager().rescanAll();
            if (lib.manager().getPresetList().size() != (size_t) numFiles)
                state.SkipWithError ("the scan missed files");
        }
        state.SetItemsProcessed (state.iterations() * numFiles);
    }

    void browserOpening (benchmark::State& state)
    {
        auto& lib = library();
        // Times a refill of the existing page, the same call the library makes at setup; building
        // the page's components is not included.
        for (auto _ : state)
            lib.page->refreshPresetList (false);
        state.SetItemsProcessed (state.iterations() * numFiles);
    }

    void copyRecordsFloor (benchmark::State& state)
    {
        auto& lib = library();
        const auto& source = lib.manager().getPresetList();
        std::vector<KSPresetInfo> copy;
        for (auto _ : state)
        {
            // After the first pass the vector reuses its storage, so this is the cost of copying
            // the records and not of growing the vector.
            copy = source;
            benchmark::DoNotOptimize (copy.data());
        }
        state.SetItemsProcessed (state.iterations() * (int64_t) source.size());
    }

    void filterWithSearchOverAllFields (benchmark::State& state)
    {
        auto& lib = library();
        auto& page = *lib.page;
        // Found in no field, so every field of every record is looked at.
        page.searchLabel->setText ("no such riff", juce::dontSendNotification);
        for (auto _ : state)
            page.filterPresets (lib.manager().getPresetList());
        // The page is shared, so the search text is cleared for the benchmarks that follow.
        page.searchLabel->setText ({}, juce::dontSendNotification);
        state.SetItemsProcessed (state.iterations() * (int64_t) lib.manager().getPresetList().size());
    }

    void stableSortIntsFloor (benchmark::State& state)
    {
        std::vector<int> source ((size_t) numFiles);
        // 7919 and 1000 have no common factor, so the 5000 keys run through 0 to 999 in scattered
        // order (0, 919, 838 and so on), each value five times. The repeats give the stable sort
        // ties to keep in order.
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = (int) ((i * 7919) % 1000);
        std::vector<int> work;
        for (auto _ : state)
        {
            // Sorting is in place, so each pass needs a fresh unsorted copy; without it, later
            // passes would sort sorted data. The copy is kept out of the time.
            state.PauseTiming();
            work = source;
            state.ResumeTiming();
            std::stable_sort (work.begin(), work.end());
            benchmark::DoNotOptimize (work.data());
        }
    }

    void sortPresetListByColumn (benchmark::State& state)
    {
        auto& lib = library();
        // The first argument is the column id and the second the direction, as set where the
        // benchmark is registered.
        const auto column = (int) state.range (0);
        const auto forwards = state.range (1) != 0;
        const auto& source = lib.manager().getPresetList();
        std::vector<KSPresetInfo> work;
        for (auto _ : state)
        {
            state.PauseTiming();
            work = source;
            state.ResumeTiming();
            KindPresetRules::sortList (KindPresetRules::riffKind, work, column, forwards);
            benchmark::DoNotOptimize (work.data());
        }
    }

    // Rows and columns as the riff table has them, without cell components.
    struct BareModel : juce::TableListBoxModel
    {
        int getNumRows() override { return numFiles; }
        void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
        void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
    };

    // Moves the view down one row per step, through positions 0 to 199 and back to 0. The warm-up
    // makes exactly 200 steps, so timing starts from the top again. With 20 rows in view the table
    // needs at least 219 rows for every step to move by a whole row. The callback gets the heap
    // calls summed over all iterations.
    template <typename Scroll>
    void scrollRows (benchmark::State& state, juce::TableListBox& table, Scroll&& countHeap)
    {
        const auto rowHeight = table.getRowHeight();
        int position = 0;
        auto step = [&] {
            position = (position + 1) % 200;
            table.getViewport()->setViewPosition (0, position * rowHeight);
        };
        // Warm: every cell component the table needs exists after one pass.
        for (int i = 0; i < 200; ++i)
            step();
        size_t heapCalls = 0;
        for (auto _ : state)
        {
            // A new counter for each step, read before it goes out of scope, so only the scroll's
            // own heap calls are added up.
            AllocationCounter counter;
            step();
            heapCalls += counter.heapCalls();
        }
        countHeap (heapCalls);
    }

    int tableHeightFor20Rows (const juce::TableListBox& table)
    {
        return table.getHeaderHeight() + 20 * table.getRowHeight();
    }

    void scrollTableWithoutCellsFloor (benchmark::State& state)
    {
        // Declared before the table, which holds a pointer to it, so that it is destroyed after
        // the table.
        BareModel model;
        juce::TableListBox table ("Bare", &model);
        for (const auto& column : KindPresetRules::riffColumns)
            table.getHeader().addColumn (column.header, column.id, column.width);
        table.setSize (1000, tableHeightFor20Rows (table));
        // The table takes its row count from the model here; without it there would be nothing to
        // scroll.
        table.updateContent();
        scrollRows (state, table, [&state] (size_t heapCalls) {
            state.counters["heapCalls"] = (double) heapCalls;
        });
    }

    void scrollRiffTable (benchmark::State& state)
    {
        auto& lib = library();
        auto& page = *lib.page;
        page.searchLabel->setText ("*", juce::dontSendNotification);
        // The text was set without a notification, so no listener reacts to it and the filter has
        // to be run by hand.
        page.applyFilter();
        auto& table = *page.table;
        page.setSize (1220, 122 + tableHeightFor20Rows (table));
        // The limit is one heap call per 100 scrolls: over 1000 iterations 10 calls pass and 11
        // fail. Below 100 iterations a single call is enough to fail.
        scrollRows (state, table, [&state] (size_t heapCalls) {
            state.counters["heapCalls"] = (double) heapCalls;
            // A cell text made while scrolling would cost 20 or more per
            // scroll; what is left is a few calls in thousands of scrolls.
            if (heapCalls * 100 > (size_t) state.iterations())
                state.SkipWithError ("a warm scroll touched the heap");
        });
        page.searchLabel->setText ({}, juce::dontSendNotification);
    }
}

BENCHMARK (walkFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (managerScanAndFlatten)->Unit (benchmark::kMillisecond);
BENCHMARK (browserOpening)->Unit (benchmark::kMillisecond);
BENCHMARK (copyRecordsFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (filterWithSearchOverAllFields)->Unit (benchmark::kMillisecond);
BENCHMARK (stableSortIntsFloor)->Unit (benchmark::kMicrosecond);
// Ten columns in two directions make 20 separate runs, forwards for 1 and backwards for 0.
BENCHMARK (sortPresetListByColumn)
    ->ArgsProduct ({ benchmark::CreateDenseRange (1, 10, 1), { 1, 0 } })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (scrollTableWithoutCellsFloor)->Unit (benchmark::kMicrosecond);
BENCHMARK (scrollRiffTable)->Unit (benchmark::kMicrosecond);
