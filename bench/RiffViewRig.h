/*
 * Builds an engine and a riffer, optionally fills the riff with dense material, and lays a viewer
 * over it so that painting can be measured into an image. The viewer reads its settings through
 * pointers to plain fields of the fixture. A benchmark picks zoom and position with scrollTo,
 * calls paint, and can save the result through keepPicture.
 */
#pragma once

// The riff-view benchmarks' fixture: a viewer at 1280 x 608 on a riffer of
// 256 bars of 4/4; filled, 24,576 sixteenth notes on six strings (a third of
// them tied) and a strum block per bar.
#include "engine/KSInstrument.h"
#include "riffer/KEGRiffer.h"
#include "ui/riff/views/RiffViewer.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace RiffViewBench
{
    // With ZUNO_EDITOR_PICTURE_DIR set, a benchmark leaves the picture it painted
    // there, so a change to the painting can be looked at on the full riff.
    inline void keepPicture (const juce::Image& image, const juce::String& name)
    {
        if (const char* dir = std::getenv ("ZUNO_EDITOR_PICTURE_DIR"))
        {
            const auto file = juce::File (dir).getChildFile (name + ".png");
            // A FileOutputStream starts at the end of an existing file, so without the delete a
            // second run would append its PNG to the old one.
            file.deleteFile();
            juce::FileOutputStream out (file);
            if (out.openedOk())
                juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }

    struct Rig
    {
        explicit Rig (bool filled)
        {
            riffer = std::make_unique<KEGRiffer> (engine);
            riffer->setOpenStringNotes (openNotes.data());
            riffer->setMeasureCount (256);
            if (filled)
                fill();
            RiffViewer::PageState s;
            s.riffer = riffer.get();
            s.options = &options;
            s.exportMode = s.noteDisplayMode = s.metronomeSound = s.metronomeVelocity = s.returnToStartMode = &ints[0];
            // Replaces the pointer set by the chain above, so the label mode can change alone
            // while the other four share ints[0].
            s.noteDisplayMode = &labelMode;
            s.isPlaying = &flags[0];
            s.autoFollowSwitch = &follow;
            s.stringView = &stringView;
            s.ccLaneHeight = &ints[1];
            s.currentLaneIndex = &ints[2];
            s.showCC = &flags[1];
            s.showTopPane = &showTop;
            s.connectNotes = &flags[2];
            s.noteColour = &flags[3];
            s.showRightPane = &flags[4];
            s.rightPaneTab = &ints[3];
            s.pianoRollAreaHeight = &ints[4];
            s.stringAreaHeight = &ints[5];
            s.infoBarFeedback = &flags[5];
            viewer = std::make_unique<RiffViewer> (s);
            viewer->setSize (1280, 608);
            // setSize has already triggered one resized() before this flag was set, hence the
            // explicit second call below.
            viewer->layoutReady = true;
            viewer->resized();
        }

        ~Rig()
        {
            // The viewer goes first because its page state points at the riffer, whose riff is
            // emptied next.
            viewer.reset();
            riffer->getRiff().clear();
        }

        void fill()
        {
            auto& riff = riffer->getRiff();
            std::vector<RiffNotePtr> notes;
            // Six strings on every sixteenth of the 256 bars.
            for (int i = 0; i < 24576; ++i)
            {
                // Six consecutive i share a tick: i = 13 gives t = 240 on string 1, and the last,
                // 24575, gives 491400, one step before the end at 256 * 1920.
                const int t = (i / 6) * 120;
                auto n = riffer->makeToneNoteOnString (*riffer, t, 60 + i % 60, i % 6, (i * 7) % 12);
                // i % 3 == 0 always lands on strings 0 and 3. Their notes run 80 ticks past the
                // next begin; the others stop 10 short of it.
                n->end = t + ((i % 3) == 0 ? 200 : 110);
                n->legatoType = (i % 3) == 0 ? 1 : 0;
                n->rebuildMidi();
                notes.push_back (n);
            }
            riff.addNotesAfterSameBegin (notes);
            for (int bar = 0; bar < 256; ++bar)
            {
                auto block = riffer->makeStrumBlock (*riffer, bar % 2, 30, 100, 0, 0, 0, bar * 1920 + 960);
                block->setChord (riff.getKeyChord());
                block->rebuildNotes();
                block->setEnd (bar * 1920 + 1440);
                riff.addStrumBlock (block);
            }
            riff.rebuildAllStrings ({ 0, riffer->getLengthInTicks() });
        }

        void scrollTo (float zoom, int tick)
        {
            viewer->zoom = zoom;
            viewer->getStringMap().refresh();
            viewer->getStringMap().scrollToTick (tick);
        }

        void paint (juce::Image& image)
        {
            juce::Graphics g (image);
            auto& map = viewer->getStringMap();
            // paint is called directly, without the parent's usual offset, so the origin is moved
            // here.
            g.setOrigin (map.getX(), map.getY());
            map.paint (g);
        }

        // Declared first so that it is destroyed last, after every JUCE component.
        juce::ScopedJuceInitialiser_GUI gui;
        KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
        std::array<int32_t, 6> openNotes { 40, 45, 50, 55, 59, 64 };
        std::unique_ptr<KEGRiffer> riffer;
        RiffPageOptions options;
        std::array<int, 6> ints { 0, 160, 2, 1, 222, 222 };
        int labelMode = 0;
        std::array<bool, 6> flags {};
        bool stringView = true, showTop = true, followValue = false;
        AutoFollowSwitch follow { &followValue, {} };
        std::unique_ptr<RiffViewer> viewer;
    };
}
