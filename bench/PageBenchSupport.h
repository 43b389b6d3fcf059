#pragma once

// What the page benchmarks share: the processor's background work awaited,
// painting a component once, CPU and
// resident memory of the process, the idle floor's bare window, the editor's
// first-use set-up of look and fonts, and decoding again the pictures a cold
// creation decoded (the floor it is measured against).
#include "amp/KSGuitarAmpDouble.h"
#include "core/Zuno3AudioProcessor.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "ui/pages/Zuno3AudioProcessorEditor.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSLookAndFeelV1.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <functional>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

namespace PageBench
{
    // What the processor keeps doing after its load: the high-gain amp model
    // tabulates its tube stages when it finds no cached tables (a fresh home
    // has none), on threads that would share the cores with what is timed.
    inline bool waitForBackgroundWork (Zuno3AudioProcessor& processor, int timeoutMs = 15 * 60 * 1000)
    {
        auto& model = Zuno3ProcessorAccess::ampModule (processor).getModel (KSGuitarAmpModule::dual);
        if (auto* dual = dynamic_cast<KSGuitarAmpDouble*> (&model))
            return dual->getTables().waitUntilDone (timeoutMs);
        return true;
    }

    inline juce::Image paintOf (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
        return image;
    }

    inline double cpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
               + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) * 1.0e-6;
    }

    inline double residentMB()
    {
        long pages = 0, resident = 0;
        if (FILE* f = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose (f);
        }
        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }

    // CPU seconds of 10 s of message loop, as a share of one core.
    inline double idleShare (const std::function<void()>& during = {})
    {
        const double start = cpuSeconds();
        const auto until = juce::Time::getMillisecondCounter() + 10000;
        KSGuiHarness::pumpUntil ([&] {
            if (during)
                during();
            return juce::Time::getMillisecondCounter() >= until;
        }, 12000);
        return (cpuSeconds() - start) / 10.0;
    }

    // The idle floor's window: on the desktop, repainted every 20 ms.
    struct RepaintingWindow : juce::Component, juce::Timer
    {
        RepaintingWindow()
        {
            setSize (1280, 640);
            addToDesktop (0);
            setVisible (true);
            startTimer (20);
        }
        void timerCallback() override { repaint(); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
    };

    // A page opens inside an editor that has already set up the kit's look
    // and fonts; that first-use cost is not the page's.
    inline void warmLookAndFonts()
    {
        juce::Image scratch (juce::Image::ARGB, 64, 32, true, juce::SoftwareImageType());
        juce::Graphics g (scratch);
        for (const auto* style : { "Regular", "Medium" })
            for (const float height : { 11.0f, 13.0f, 14.0f, 16.0f, 19.0f })
            {
                g.setFont (KSFont ("DINPro", style, height).toFont());
                g.drawText ("1/16 | 120 dB", 0, 0, 64, 32, juce::Justification::centred, false);
            }
        juce::ignoreUnused (KSLookAndFeelV1::getInstance());
    }

    // The processor's editor on the desktop, showing the effects page.
    inline std::unique_ptr<juce::AudioProcessorEditor> editorOnEffectsPage (Zuno3AudioProcessor& processor)
    {
        std::unique_ptr<juce::AudioProcessorEditor> base (processor.createEditorIfNeeded());
        auto& editor = dynamic_cast<Zuno3AudioProcessorEditor&> (*base);
        editor.addToDesktop (0);
        editor.setVisible (true);
        editor.buttonClicked (editor.getPageButton (Zuno3AudioProcessorEditor::fxButton));
        return base;
    }

    // A processor for the effects page's benchmarks: editors it opens draw
    // by software OpenGL, its instrument loaded and background work settled.
    inline std::unique_ptr<Zuno3AudioProcessor> settledSoftwareGLProcessor()
    {
        KSGuiHarness::useUnitScale();
        setenv ("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        Zuno3AudioProcessor::editorFactory = &Zuno3AudioProcessorEditor::create;
        auto processor = std::make_unique<Zuno3AudioProcessor>();
        processor->waitForLoadToFinish();
        waitForBackgroundWork (*processor);
        warmLookAndFonts();
        return processor;
    }

    // Milliseconds to decode once more, past the cache, every picture the
    // cache decoded after its first `firstDecode` decodes.
    inline double decodeAgainMs (int firstDecode)
    {
        const auto start = juce::Time::getHighResolutionTicks();
        for (const auto& picture : KSImageCache::decodedSince (firstDecode))
            juce::ignoreUnused (juce::ImageFileFormat::loadFrom (picture.data, (size_t) picture.size).getWidth());
        return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 1000.0;
    }
}
