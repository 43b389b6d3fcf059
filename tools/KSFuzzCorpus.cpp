/*
 * Fills one folder per fuzz harness with seed files, mostly by driving the program's own writers.
 * The entry point first moves HOME and the data roots into a private home and generates a tiny
 * instrument there, since the processor and the sample database steps further down work from it.
 * Helpers in the unnamed namespace build the MIDI, compact, tab, amp table and impulse-response
 * seeds. Most steps report failure through a non-empty string or false, which ends the run at once
 * with a message. The last steps reset the data roots and delete the private home, leaving the
 * seeds.
 */
#include "tools/KSFuzzCorpus.h"

#include "tools/KSFactoryChordBanks.h"
#include "tools/KSFactoryRiffs.h"
#include "tools/KSFactoryStrumPatterns.h"
#include "tools/KSInstrumentGenerator.h"

#include "amp/DualRectifierTables.h"
#include "base/KSConfigStore.h"
#include "base/KSXmlReader.h"
#include "base/LocalAppInfo.h"
#include "core/Zuno3AudioProcessor.h"
#include "engine/KSChordBankFile.h"
#include "engine/KSDiskManager.h"
#include "engine/KSSampleZone.h"
#include "engine/KSStrumPatternFile.h"
#include "riffer/KSMidiImport.h"
#include "riffer/KSRiffFileWriter.h"
#include "riffer/RifferNoteAllocators.h"
#include "tab/KSGp7Archive.h"
#include "tab/KSGpxContainer.h"
#include "tests/host/ElfFixtures.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tests/tab/GPTestWriter.h"
#include "tests/tab/GpifTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

namespace
{
    // Gives the MIDI importer a guitar to place notes on, with fixed answers in place of a running
    // plug-in: six strings, 22 frets, 120 BPM. A grid of 120 ticks in a measure of 1920 makes 16
    // cells per measure.
    struct Riffer : public KSRifferBase
    {
        KSRiff riff;
        // MIDI note of the open string, string 0 being the lowest. An index outside 0 to 5 falls
        // back to 40 and so never reads past the table.
        int getOpenStringNote (int s) const override
        {
            static const int open[] = { 40, 45, 50, 55, 59, 64 };
            return (s >= 0 && s < 6) ? open[s] : 40;
        }
        // The unsigned casts fold both range checks into one comparison each: -1 turns into a huge
        // number and fails, so strings 0 to 5 and frets 0 to 22 pass, with fret 0 the open string.
        bool isPlayable (int s, int fret, bool) const override { return (unsigned) s <= 5u && (unsigned) fret <= 22u; }
        float getTempo() const override { return 120.0f; }
        int getTimeSigDenominator() const override { return 4; }
        int getTicksPerMeasure() const override { return 1920; }
        int getGridTicks() const override { return 120; }
        KSRiff& getRiff() override { return riff; }
        // Does nothing, because the riff made here is only turned into text and is not played.
        void requestToneRegeneration() override {}
        ~Riffer() override { riff.clear(); }
    };

    // A short guitar part: a tempo and meter track, then notes on a second track.
    juce::MidiFile exampleMidi()
    {
        // The tempo of 500000 microseconds per quarter note is 120 BPM. Tempo and meter stay in a
        // track of their own, so the importer also meets a track without notes and has to choose
        // the other one.
        juce::MidiMessageSequence meta, notes;
        meta.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
        meta.addEvent (juce::MidiMessage::timeSignatureMetaEvent (3, 4), 0);
        const int pitches[] = { 40, 47, 52, 55, 59, 64, 45, 57 };
        int t = 0;
        // At 480 ticks per quarter note each step of 240 is an eighth, and a note lasts 200,
        // leaving a gap of 40. Eight notes start at 0 to 1680, so in 3/4 (1440 ticks a measure)
        // the last two fall into the second measure.
        for (int p : pitches)
        {
            notes.addEvent (juce::MidiMessage::noteOn (1, p, (juce::uint8) 100), t);
            notes.addEvent (juce::MidiMessage::noteOff (1, p), t + 200);
            t += 240;
        }
        // A sustain pedal press without a release, and a pitch bend above the centre of 8192 that
        // falls inside the second note (240 to 440). Adding them after the notes is fine, as the
        // sequence keeps its events in time order.
        notes.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
        notes.addEvent (juce::MidiMessage::pitchWheel (1, 10000), 300);
        notes.updateMatchedPairs();
        juce::MidiFile file;
        file.setTicksPerQuarterNote (480);
        file.addTrack (meta);
        file.addTrack (notes);
        return file;
    }

    bool writeMidi (const juce::MidiFile& midi, int format, const juce::File& target)
    {
        // The whole file is built in memory first, so a conversion that fails leaves the target
        // untouched.
        juce::MemoryOutputStream out;
        if (! midi.writeTo (out, format))
            return false;
        return target.replaceWithData (out.getData(), out.getDataSize());
    }

    // A compact file of two recordings: 16-bit mono, then 24-bit stereo.
    juce::MemoryBlock compactFile()
    {
        juce::MemoryBlock data;
        // Appends one complete recording: signature, channel count, bytes per sample, frame count,
        // tag, then the sample bytes. Calling it twice puts two recordings back to back, so a
        // reader has to work out from the header where the first one ends.
        const auto recording = [&data] (int channels, int bytes, int frames) {
            data.append (KSCompactFormat::signature, KSCompactFormat::signatureLength);
            const uint8_t format[2] = { (uint8_t) channels, (uint8_t) bytes };
            data.append (format, 2);
            for (int i = 0; i < 8; ++i)
            {
                // Writes the frame count as eight bytes, lowest first, whatever the machine's own
                // byte order: 300 is 0x012C and becomes 2C 01 followed by six zeros.
                const auto b = (uint8_t) ((uint64_t) frames >> (8 * i));
                data.append (&b, 1);
            }
            data.append (KSCompactFormat::tag, 4);
            // The data length must agree with the header: 300 frames of one 2-byte channel give
            // 600 bytes, 200 frames of two 3-byte channels give 1200. The cast wraps the pattern
            // at 256, so byte 7 is 259 - 256 = 3.
            for (int i = 0; i < frames * channels * bytes; ++i)
            {
                const auto b = (uint8_t) (i * 37);
                data.append (&b, 1);
            }
        };
        recording (1, 2, 300);
        recording (2, 3, 200);
        return data;
    }

    // The real Guitar Pro files the tests keep: each into the seeds of its
    // format's harness, and the score documents of the containers bare.
    juce::String writeRealTabFiles (const juce::File& sourceFolder, const std::function<juce::File (const char*)>& dir)
    {
        const auto files = sourceFolder.getChildFile ("tests/tab/files");
        for (const char* format : { "gp3", "gp4", "gp5", "gpx", "gp" })
        {
            const auto harness = dir ((juce::String ("tab_") + format).toRawUTF8());
            // A format without a folder or files yields an empty list, which is no error; its
            // harness folder has been created all the same.
            for (const auto& f : files.getChildFile (format).findChildFiles (juce::File::findFiles, false))
            {
                juce::MemoryBlock bytes;
                if (! f.loadFileAsData (bytes) || ! f.copyFileTo (harness.getChildFile (f.getFileName())))
                    return "cannot copy " + f.getFullPathName();
                juce::MemoryBlock score;
                // The decompressor gets the data behind the first four bytes, hence the size check
                // before the subtraction. If it refuses the file, the score stays empty and just
                // the whole file serves as a seed.
                if (juce::String (format) == "gpx" && bytes.getSize() > 4)
                {
                    KSGpxContainer container (false);
                    std::vector<uint8_t> payload;
                    container.setInput (static_cast<const uint8_t*> (bytes.getData()) + 4, bytes.getSize() - 4);
                    if (container.decompressBcfz (payload))
                        KSGpxContainer::extractGpxScore (payload, score);
                }
                else if (juce::String (format) == "gp")
                {
                    // A missing score entry gives index -1 and a null stream, which leaves the
                    // score empty. The stream is declared after the archive it reads from, so it
                    // is destroyed first.
                    juce::ZipFile zip (f);
                    const int index = zip.getIndexOfFileName (KSGp7Archive::scoreEntryName);
                    const std::unique_ptr<juce::InputStream> entry (index >= 0 ? zip.createStreamForEntry (index) : nullptr);
                    if (entry != nullptr)
                        entry->readIntoMemoryBlock (score);
                }
                // An empty score is skipped, not reported. The format goes in front of the name
                // because both container kinds write into the same folder: song.gpx and song.gp
                // become gpx-song.gpif and gp-song.gpif.
                if (! score.isEmpty()
                    && ! dir ("gpif_score").getChildFile (juce::String (format) + "-" + f.getFileNameWithoutExtension() + ".gpif")
                             .replaceWithData (score.getData(), score.getSize()))
                    return "cannot write the score of " + f.getFullPathName();
            }
        }
        return {};
    }

    // Amp lookup-table caches: files the amp's cache writes (a small one, one
    // on a real table file's ranges at a coarser step, and a real table file
    // whole), then the same cut short or damaged where the reader checks.
    juce::String writeTableCaches (const juce::File& target)
    {
        using namespace MesaDouble3CH;
        const auto& real = tableFiles()[ch1V1aClean];
        const auto cache = target.getChildFile ("cache");
        cache.createDirectory();
        // Has the amp's own cache code write a table file, then copies its bytes to the given seed
        // name. The cache file always carries the real table's file name, so it is deleted before
        // the next call builds another. An empty block is the sign of failure.
        const auto written = [&] (const char* name, std::vector<AmpTableSpec> specs) {
            AmpTableJob job;
            job.fileName = real.fileName;
            job.specs = std::move (specs);
            job.gridR = 68000.0;
            job.cathodeR = 1500.0;
            job.plateR = 100000.0;
            job.solverName = "corpus_ipsolver";
            juce::MemoryBlock bytes;
            if (AmpTableBuilder::loadShared (cache, job, true) == nullptr
                || ! cache.getChildFile (real.fileName).loadFileAsData (bytes) || ! target.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()))
                return juce::MemoryBlock();
            cache.getChildFile (real.fileName).deleteFile();
            return bytes;
        };
        // Two tiny tables with two steps on each axis (1.6 to 2.2 by 0.3, 160 to 230 by 35, -1 to
        // 1 by 1); the second carries on from 1 to 3 where the first one ends. The bytes are kept
        // as the base of the damaged files below.
        const auto small = written ("small.dat", { { 1.6f, 2.2f, 0.3f, 160.0f, 230.0f, 35.0f, -1.0f, 1.0f, 1.0f },
                                                   { 1.6f, 2.2f, 0.3f, 160.0f, 230.0f, 35.0f, 1.0f, 3.0f, 1.0f } });
        // Works on a copy, so the real specs are still intact when they are written whole. The
        // ranges stay and only the steps change, to 6, 14 and 20 per axis: a range of 1.6 to 2.2
        // would get a step of 0.1.
        auto coarse = real.specs;
        for (auto& spec : coarse)
        {
            spec.dx = (spec.x1 - spec.x0) / 6.0f;
            spec.dy = (spec.y1 - spec.y0) / 14.0f;
            spec.dz = (spec.z1 - spec.z0) / 20.0f;
        }
        if (small.isEmpty() || written ("coarse.dat", coarse).isEmpty() || written ("real.dat", real.specs).isEmpty())
            return "cannot write the table caches";
        // Removes the working folder so that the harness folder holds nothing but the named seeds.
        cache.deleteRecursively();

        // Each damaged file starts from a fresh copy of the small one, so every file has one
        // defect and the defects do not add up.
        const auto damaged = [&] (const char* name, std::function<void (juce::MemoryBlock&)> damage) {
            auto bytes = small;
            damage (bytes);
            return target.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
        };
        // Overwrites four bytes in place, so the size and everything behind them stay as they
        // were. The offsets passed in below depend on the cache file's layout and have to move
        // with it.
        const auto put = [] (juce::MemoryBlock& b, size_t offset, const void* v) { b.copyFrom (v, (int) offset, 4); };
        const juce::uint32 huge = 0x7FFFFFFFu;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // Dropping 6 bytes cuts one and a half four-byte values, so the file ends in the middle of
        // a number. The chain stops at the first file that cannot be written.
        const bool ok = damaged ("header-cut.dat", [] (juce::MemoryBlock& b) { b.setSize (24); })
                        && damaged ("values-cut.dat", [] (juce::MemoryBlock& b) { b.setSize (b.getSize() - 6); })
                        && damaged ("zero-only.dat", [] (juce::MemoryBlock& b) { b.setSize (4); })
                        && damaged ("empty.dat", [] (juce::MemoryBlock& b) { b.setSize (0); })
                        && damaged ("huge-count.dat", [&] (juce::MemoryBlock& b) { put (b, 12, &huge); })
                        && damaged ("nan-value.dat", [&] (juce::MemoryBlock& b) { put (b, 60, &nan); })
                        && damaged ("nan-bound.dat", [&] (juce::MemoryBlock& b) { put (b, 28, &nan); })
                        && damaged ("trailing.dat", [] (juce::MemoryBlock& b) { b.append ("\x01\x02", 2); });
        return ok ? juce::String() : "cannot write the damaged table caches";
    }

    // Impulse-response WAVs as a user would bring them: 16-bit mono, 24-bit
    // stereo and 32-bit float, a decaying noise burst each.
    bool writeResponses (const juce::File& target)
    {
        struct Kind
        {
            const char* name;
            int channels, bits;
        };
        for (const auto& kind : { Kind { "mono16.wav", 1, 16 }, Kind { "stereo24.wav", 2, 24 }, Kind { "float32.wav", 2, 32 } })
        {
            juce::AudioBuffer<float> response (kind.channels, 400);
            // Seeding with the bit depth makes each file's noise the same on every run, yet
            // different between the three files.
            juce::Random random (kind.bits);
            // The noise lies between -1 and 1 and fades by exp (-0.01 i): to about 0.37 at sample
            // 100 and 0.02 at the last, 399.
            for (int ch = 0; ch < kind.channels; ++ch)
                for (int i = 0; i < response.getNumSamples(); ++i)
                    response.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * std::exp (-0.01f * (float) i));
            juce::MemoryBlock bytes;
            {
                // The inner scope matters: the writer owns the stream and completes the WAV header
                // and the memory block when it is destroyed, which must happen before the bytes
                // are saved.
                juce::WavAudioFormat wav;
                std::unique_ptr<juce::AudioFormatWriter> writer (
                    wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), 48000.0, (unsigned) kind.channels, kind.bits, {}, 0));
                if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (response, 0, response.getNumSamples()))
                    return false;
            }
            if (! target.getChildFile (kind.name).replaceWithData (bytes.getData(), bytes.getSize()))
                return false;
        }
        return true;
    }

    // Elements nested to the given depth and closed again, so the text is well formed and depth is
    // its one difficulty: 2 gives <a><a></a></a>, 0 an empty text.
    juce::String nested (int depth)
    {
        juce::String text;
        for (int i = 0; i < depth; ++i)
            text << "<a>";
        for (int i = 0; i < depth; ++i)
            text << "</a>";
        return text;
    }
}

juce::String KSFuzzCorpus::write (const juce::File& folder, const juce::File& sourceFolder)
{
    // Creates the harness folder on first use, so a seed can be written right where its folder is
    // named.
    const auto dir = [&folder] (const char* name) {
        auto d = folder.getChildFile (name);
        d.createDirectory();
        return d;
    };
    const auto home = folder.getChildFile ("home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    LocalAppInfo::getInstance().setDataRoots (home.getChildFile ("Documents"), home.getChildFile ("AppData"));
    const auto instrument = home.getChildFile ("Instrument");
    KSInstrumentGenerator::Options options;
    options.tiny = true;
    const auto generated = KSInstrumentGenerator::generate (instrument, options);
    if (generated.isNotEmpty())
        return generated;
    // The settings have to be in place before the processor below is constructed.
    KSConfigStore::writeConfigValue ("inst", "InstDir", instrument.getFullPathName());
    KSConfigStore::writeConfigValue ("info", "HasCmInst", "1");

    // States, presets and generic XML from the processor.
    {
        Zuno3AudioProcessor p;
        // Waits for the load, so that the state is not taken halfway through it.
        p.waitForLoadToFinish();
        juce::MemoryBlock state;
        p.getStateInformation (state);
        dir ("host_state").getChildFile ("default.state").replaceWithData (state.getData(), state.getSize());
        p.setParameterNotifying (18, 1.0f, true);
        p.setParameterNotifying (20, 500.0f, true);
        // Empties the block so that nothing of the first state is left in the second, which
        // differs by the two parameters just set.
        state.reset();
        p.getStateInformation (state);
        dir ("host_state").getChildFile ("strum.state").replaceWithData (state.getData(), state.getSize());
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
            dir ("xml").getChildFile ("state.xml").replaceWithText (xml->toString());

        const auto presets = dir ("presets");
        if (! Zuno3ProcessorAccess::parameterList (p).saveAmpPresetFile (
                presets.getChildFile ("amp.gamp").getFullPathName(), "Author", "Clean"))
            return "cannot write an amp preset";
        for (int kind = 1; kind <= 4; ++kind)
            if (! Zuno3ProcessorAccess::parameterList (p).saveFxPresetFile (
                    presets.getChildFile ("fx" + juce::String (kind)).getFullPathName(), kind, "Author", "Any"))
                return "cannot write an effect preset";
        // Presets are XML too, so the same files also feed the generic XML and the rating
        // harnesses.
        presets.getChildFile ("amp.gamp").copyFileTo (dir ("xml").getChildFile ("amp.gamp"));
        presets.getChildFile ("amp.gamp").copyFileTo (dir ("preset_rating").getChildFile ("amp.gamp"));
        presets.getChildFile ("fx1").copyFileTo (dir ("preset_rating").getChildFile ("fx1"));
    }
    // One level deeper than the reader allows, so its depth check is reached; taking the constant
    // keeps this true when the limit changes.
    dir ("xml").getChildFile ("deep.xml").replaceWithText (nested (KSXmlReader::maxNestingDepth + 1));
    dir ("preset_rating").getChildFile ("deep.gamp").replaceWithText (nested (KSXmlReader::maxNestingDepth + 1));
    // Ends inside the Amp tag, after the rating is already complete, so a reader meets a valid
    // rating in a document that never closes.
    dir ("preset_rating").getChildFile ("cut.gamp").replaceWithText ("<?xml version=\"1.0\"?>\n<Preset Rating=\"2\"><Amp");
    // Plug-in binaries: with the file information, 32-bit, without it.
    {
        ElfFixtures::Options o;
        ElfFixtures::write (dir ("file_info").getChildFile ("info64.so"), ElfFixtures::make (o).bytes);
        o.is64 = false;
        ElfFixtures::write (dir ("file_info").getChildFile ("info32.so"), ElfFixtures::make (o).bytes);
        // Back to 64-bit, so that the last file differs from the first only in lacking the file
        // information.
        o.is64 = true;
        o.withInfo = false;
        ElfFixtures::write (dir ("file_info").getChildFile ("bare.so"), ElfFixtures::make (o).bytes);
    }
    if (! writeResponses (dir ("impulse_response")))
        return "cannot write the impulse responses";

    // Riffs: one imported from MIDI and written as the program writes riffs,
    // then the tests' old-layout and lane fixtures, in every layout's corpus.
    const auto midi = exampleMidi();
    // Collects the riff documents as text; below, each one goes into all four layout folders,
    // whichever layout it was written in.
    juce::StringArray riffTexts;
    {
        Riffer riffer;
        KSMidiImport::FileChoice choice;
        if (! KSMidiImport::chooseTrack (midi, choice))
            return "the example MIDI has no track to import";
        KSMidiImport::buildRiff (riffer, midi, choice, {}, 2, riffer.riff);
        riffTexts.add (KSRiffFile::toFileText (*createRiffXml (riffer.riff)));
    }
    // The factory library: riffs, patterns and banks with every kind of
    // element their readers know.
    const auto factory = folder.getChildFile ("factory");
    // Each install returns how many files it wrote, so 0 here means there is nothing to copy and
    // ends the run.
    if (KSFactoryRiffs::install (factory.getChildFile ("riffs")) == 0
        || KSFactoryStrumPatterns::install (factory.getChildFile ("patterns")) == 0
        || KSFactoryChordBanks::install (factory.getChildFile ("banks")) == 0)
        return "cannot write the factory library";
    for (const auto& f : factory.getChildFile ("riffs").findChildFiles (juce::File::findFiles, false))
        riffTexts.add (f.loadFileAsString());
    for (const char* layout : { "griff", "briff", "uriff", "wqriff" })
    {
        const auto d = dir ((juce::String ("riff_") + layout).toRawUTF8());
        for (int i = 0; i < riffTexts.size(); ++i)
            d.getChildFile ("written" + juce::String (i)).replaceWithText (riffTexts[i]);
        for (const auto& f : sourceFolder.getChildFile ("tests/riffer/fixtures").findChildFiles (juce::File::findFiles, false))
            f.copyFileTo (d.getChildFile (f.getFileName()));
        // The outer element adds a level, which makes 4001 in all.
        d.getChildFile ("deep").replaceWithText ("<Riff Version=\"2.1\">" + nested (4000) + "</Riff>");
    }

    const auto midiDir = dir ("midi_import");
    if (! writeMidi (midi, 1, midiDir.getChildFile ("format1.mid")) || ! writeMidi (midi, 0, midiDir.getChildFile ("format0.mid")))
        return "cannot write the MIDI seeds";

    // Strum pattern and chord bank.
    {
        KSStrumSeqPattern pattern;
        pattern.author = "Author";
        pattern.bpm = 96;
        // Eight steps alternate between 72 and 74 while the second number climbs from 60 to 116.
        // Each span covers two of every four units, so none overlap: step 3 is { 74, 84, 12, 14 }.
        for (int i = 0; i < 8; ++i)
            pattern.steps.push_back ({ i % 2 == 0 ? 72 : 74, 60 + i * 8, i * 4, i * 4 + 2 });
        if (! KSStrumPatternFile::writeFile (dir ("strum_pattern").getChildFile ("pattern.strumseq"), pattern))
            return "cannot write a strum pattern";

        KSChordBankHeader header;
        header.author = "Author";
        KSChord chords[KSChordBankFile::numSlots];
        // Since 12 and 5 share no factor, a pair of values comes back only after 60 slots; slot 13
        // gets (1, 3).
        for (int i = 0; i < KSChordBankFile::numSlots; ++i)
            chords[i] = KSChord (i % 12, i % 5);
        if (! KSChordBankFile::writeFile (dir ("chord_bank").getChildFile ("bank.chords"), header, chords))
            return "cannot write a chord bank";
        for (const auto& [from, to] : { std::pair{ "patterns", "strum_pattern" }, std::pair{ "banks", "chord_bank" } })
            for (const auto& f : factory.getChildFile (from).findChildFiles (juce::File::findFiles, false))
                f.copyFileTo (dir (to).getChildFile (f.getFileName()));
        // Must go once it is copied: the pattern installer fills a folder only when it does not
        // exist, so a leftover would stop the next run into the same place.
        factory.deleteRecursively();
    }

    // The instrument's first database, its sample overrides and compact files.
    {
        const auto code = LocalAppInfo::getInstance().getSubInstrumentCode (0);
        const auto database = instrument.getChildFile (code + "_DBConfig.cf");
        database.copyFileTo (dir ("sample_database").getChildFile (database.getFileName()));
        KSDiskManager manager;
        if (manager.loadInstrument (database, code, 4096, false) != KSLoadResult::success)
            return "cannot load the generated database";
        auto zones = manager.getSampleZonesOfDatabases ({ code });
        // Changes every third zone and leaves the others as loaded, so the overrides mix edited
        // and plain zones. Tuning runs from negative to positive: zone 0 gets -20, zone 3 gets
        // -17, zone 21 gets 1.
        for (size_t i = 0; i < zones.size(); i += 3)
        {
            zones[i]->tune = (int) i - 20;
            zones[i]->gain = 0.5f;
        }
        if (! KSDiskManager::saveSampleInfos (zones, dir ("sample_info").getChildFile ("infos").getFullPathName(), "Author"))
            return "cannot write sample overrides";
        // Unloading waits until the zones are saved, as they come from the loaded instrument.
        manager.unloadInstrument (code);
    }
    const auto compact = compactFile();
    if (! dir ("compact_file").getChildFile ("two.kcf").replaceWithData (compact.getData(), compact.getSize()))
        return "cannot write a compact file";
    // Tab files: GPIF scores bare, in both GPX storages and in a GP7 archive, and a version 5 binary file.
    {
        gpiftest::Score score;
        score.masterBars = 2;
        score.beatExtra = "<Arpeggio>Up</Arpeggio><Tremolo>1/4</Tremolo>";
        score.noteProperties = gpiftest::property ("Bended", "Enable", "") + gpiftest::property ("BendDestinationValue", "Float", "100")
                               + gpiftest::property ("Slide", "Flags", "4");
        score.noteExtra = "<Trill>52</Trill><Tie origin=\"true\" destination=\"true\"/>";
        const auto write = [] (const juce::File& f, const std::vector<uint8_t>& b) { return f.replaceWithData (b.data(), b.size()); };
        // The flag decides which flavour bytes() produces, so the GPX score has to be taken before
        // it is switched to GP7.
        const auto gpx = score.bytes();
        score.gp7 = true;
        const auto gp7 = score.bytes();
        const auto bcfs = gpiftest::BcfsBuilder::withScore (gpx);
        const auto zip = gpiftest::gp7Of (gp7);
        gptest::Bytes gp5;
        // The version header is a length byte, 24 for this text, and a field padded to 30, so the
        // song itself starts at byte 31.
        gp5.u8 (24).fixed ("FICHIER GUITAR PRO v5.10", 30).append (gptest::write (gptest::simpleSong (gptest::Version::gp510)));
        if (! write (dir ("gpif_score").getChildFile ("gpx.gpif"), gpx) || ! write (dir ("gpif_score").getChildFile ("gp7.gpif"), gp7)
            || ! write (dir ("tab_gpx").getChildFile ("plain.gpx"), gpiftest::gpxPlain (bcfs))
            || ! write (dir ("tab_gpx").getChildFile ("packed.gpx"), gpiftest::gpxCompressed (bcfs))
            || ! dir ("tab_gp").getChildFile ("score.gp").replaceWithData (zip.getData(), zip.getSize())
            || ! write (dir ("tab_gp5").getChildFile ("song.gp5"), gp5.data))
            return "cannot write the tab seeds";
    }
    const auto realTabFiles = writeRealTabFiles (sourceFolder, dir);
    if (realTabFiles.isNotEmpty())
        return realTabFiles;

    const auto tables = writeTableCaches (dir ("amp_table_cache"));
    if (tables.isNotEmpty())
        return tables;

    // The roots are reset before the home is deleted, so they do not point into a folder that is
    // gone.
    LocalAppInfo::getInstance().setDataRoots ({}, {});
    home.deleteRecursively();
    return {};
}
