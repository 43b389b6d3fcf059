// Loading a riff file into the riffer, against the floor of reading and
// parsing the same bytes:
// - 1k, 10k, 50k and 200k notes on one string, listed in time order and in
//   reverse (goal: 50k well under a second, in either order);
// - an older-layout file of ten bend notes, each spanning all 256 bars, whose
//   bends become a point per cent of travel (goal: well under a second).
// Saving the loaded notes back to file text, against the floor of writing the
// parsed document out as text (goal: as many notes as the floor's, in the
// same order of time: every element is linked once, not searched for its end).
#include "base/KSXmlReader.h"
#include "engine/KSInstrument.h"
#include "riffer/KEGRiffer.h"
#include "riffer/KSRiffFileWriter.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
    // Notes two ticks apart on the fourth string, frets cycling through an octave;
    // written last to first when descending.
    std::string manyNotesFile (int numNotes, bool descending = false)
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<Riff Ver=\"2.1\" Measures=\"256\" Time-Signature=\"4/4\" Quantize=\"1/16\" Tempo=\"120\" Name=\"Many\">\n"
                           "<String ID=\"3\">\n";
        for (int k = 0; k < numNotes; ++k)
        {
            const int i = descending ? numNotes - 1 - k : k;
            const int begin = i * 2;
            text += "<Note Velocity=\"100\" Begin=\"" + std::to_string (begin) + "\" End=\"" + std::to_string (begin + 1)
                    + "\" Fret=\"" + std::to_string (i % 12) + "\"/>\n";
        }
        text += "</String>\n</Riff>\n";
        return text;
    }

    // Format 2.0 keeps bends on the notes; a rising curve gives a point every 10 ticks.
    std::string oldBendFile()
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<Riff Ver=\"2.0\" Measures=\"256\" Time-Signature=\"4/4\" Quantize=\"1/16\" Tempo=\"120\">\n";
        for (int i = 0; i < 10; ++i)
        {
            text += "<String ID=\"" + std::to_string (1 + i % 6) + "\">"
                    "<Note Velocity=\"90\" Begin=\"0\" End=\"491520\" Fret=\"" + std::to_string (2 + i)
                    + "\" Legato=\"No Legato\" Bend-Type=\"Release\">"
                      "<Point Position=\"0\" Value=\"0\"/><Point Position=\"1\" Value=\"" + std::to_string (2 + i % 4)
                    + "\"/></Note></String>\n";
        }
        text += "</Riff>\n";
        return text;
    }

    struct LoadRig
    {
        ~LoadRig() { engine.dropAllClocks(); }

        KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
        KEGRiffer riffer { engine };
    };

    void parseFloor (benchmark::State& state, const std::string& bytes)
    {
        for (auto _ : state)
        {
            const auto text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
            auto xml = KSXmlReader::parse (text);
            benchmark::DoNotOptimize (xml.get());
        }
        state.SetLabel ("floor: read and parse the same bytes");
    }

    void load (benchmark::State& state, const std::string& bytes)
    {
        LoadRig rig;
        for (auto _ : state)
        {
            const auto text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
            auto xml = KSXmlReader::parse (text);
            rig.riffer.loadRiffFromXml (xml.get(), ".griff");
        }
        state.counters["notes"] = (double) rig.riffer.getRiff().collectAllNotes().size();
    }

    void BM_ManyNotesWriteFloor (benchmark::State& state)
    {
        const auto bytes = manyNotesFile ((int) state.range (0));
        const auto xml = KSXmlReader::parse (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()));
        for (auto _ : state)
            benchmark::DoNotOptimize (xml->toString().length());
        state.SetLabel ("floor: write the parsed document as text");
    }

    void BM_ManyNotesSave (benchmark::State& state)
    {
        const auto bytes = manyNotesFile ((int) state.range (0));
        LoadRig rig;
        auto xml = KSXmlReader::parse (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()));
        rig.riffer.loadRiffFromXml (xml.get(), ".griff");
        for (auto _ : state)
            benchmark::DoNotOptimize (KSRiffFile::toFileText (*createRiffXml (rig.riffer.getRiff())).length());
    }

    void BM_ManyNotesParseFloor (benchmark::State& state) { parseFloor (state, manyNotesFile ((int) state.range (0))); }
    void BM_ManyNotesLoad (benchmark::State& state) { load (state, manyNotesFile ((int) state.range (0))); }
    void BM_DescendingNotesLoad (benchmark::State& state) { load (state, manyNotesFile ((int) state.range (0), true)); }
    void BM_OldBendParseFloor (benchmark::State& state) { parseFloor (state, oldBendFile()); }
    void BM_OldBendLoad (benchmark::State& state)
    {
        load (state, oldBendFile());
        LoadRig check;
        const auto bytes = oldBendFile();
        auto xml = KSXmlReader::parse (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()));
        check.riffer.loadRiffFromXml (xml.get(), ".griff");
        state.counters["bend_points"] = (double) check.riffer.getRiff().getController (0)->getNumPoints();
    }
}

BENCHMARK (BM_ManyNotesParseFloor)->Arg (1000)->Arg (10000)->Arg (50000)->Arg (200000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ManyNotesLoad)->Arg (1000)->Arg (10000)->Arg (50000)->Arg (200000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DescendingNotesLoad)->Arg (1000)->Arg (10000)->Arg (50000)->Arg (200000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ManyNotesWriteFloor)->Arg (10000)->Arg (50000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ManyNotesSave)->Arg (10000)->Arg (50000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_OldBendParseFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_OldBendLoad)->Unit (benchmark::kMillisecond);
