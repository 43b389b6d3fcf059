#pragma once

#include "base/KSConfigStore.h"
#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tests/ui/PresetLaunchStandIns.h"
#include "ui/kit/OpenGLSupport.h"
#include "ui/pages/Zuno3AudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <tuple>

// The editor on the real processor with the tiny generated instrument in a
// temporary home, shown on the Xvfb desktop. Boxes and choosers of the
// preset interface are held for the test to answer; editor messages go
// through the controller's queue as the engine posts them.
class EditorHarness : public ::testing::Test
{
protected:
    EditorHarness() : generatorError (installTinyInstrument (home))
    {
        KSGuiHarness::useUnitScale();
#if defined(__SANITIZE_ADDRESS__)
        // The software OpenGL driver keeps allocations past the end of the
        // process, which the leak check would report: the effects page
        // paints in software here.
        KSConfigStore::writeConfigValue ("info", "GLEnabled", "false");
        KSOpenGLSupport::answerProbeWith ({});
#endif
        answerPresetLaunches (chooser, boxes);
        Zuno3AudioProcessor::editorFactory = &Zuno3AudioProcessorEditor::create;
    }

    ~EditorHarness() override
    {
        closeEditor();
        // A window's fade-out proxy lives on the desktop until its animation
        // ends; the desktop must not outlive the display connection with it.
        KSGuiHarness::pumpUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 3000);
        stopAnsweringPresetLaunches();
        processor.reset();
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        LocalAppInfo::getInstance().setDataRoots ({}, {});
    }

    Zuno3AudioProcessor& startProcessor()
    {
        processor = std::make_unique<Zuno3AudioProcessor>();
        processor->waitForLoadToFinish();
        processor->prepareToPlay (44100.0, 512);
        return *processor;
    }

    KFGParameterList& list() { return Zuno3ProcessorAccess::parameterList (*processor); }

    // As a host opens it: the processor's active editor, on the desktop.
    Zuno3AudioProcessorEditor& openEditor()
    {
        if (processor == nullptr)
            startProcessor();
        editor.reset (dynamic_cast<Zuno3AudioProcessorEditor*> (processor->createEditorIfNeeded()));
        EXPECT_NE (editor, nullptr);
        editor->setVisible (true);
        editor->addToDesktop (0);
        KSGuiHarness::pumpMessages();
        return *editor;
    }

    void closeEditor()
    {
        editor.reset();
        KSGuiHarness::pumpMessages();
    }

    // An editor message as the engine side posts it, delivered.
    void post (int type)
    {
        Zuno3ProcessorAccess::controller (*processor).postEditorMessage (type);
        Zuno3ProcessorAccess::controller (*processor).drainEditorQueues();
    }

    // A component of the editor (or any window) by its component ID.
    template <typename T = juce::Component>
    static T* find (juce::Component& root, const juce::String& id)
    {
        if (root.getComponentID() == id)
            return dynamic_cast<T*> (&root);
        for (auto* child : root.getChildren())
            if (auto* found = find<T> (*child, id))
                return found;
        return nullptr;
    }

    // Answers the oldest held box; its message text is returned.
    juce::String answerBox (int result)
    {
        return answerOldestPresetBox (boxes, result);
    }

    // How a text colour stands out from what is drawn behind a child of the
    // root: the contrast ratio (1 .. 21) against the commonest colour in the
    // child's bounds. 4.5 reads well; black on near-black is about 1.1.
    static double contrastBehind (juce::Component& root, juce::Component& child, juce::Colour text)
    {
        const auto area = root.getLocalArea (&child, child.getLocalBounds());
        const auto image = root.createComponentSnapshot (area, true, 1.0f);
        std::map<juce::uint32, int> counts;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ++counts[image.getPixelAt (x, y).withAlpha (1.0f).getARGB()];
        juce::uint32 commonest = 0;
        int most = -1;
        for (const auto& [argb, n] : counts)
            if (n > most)
                std::tie (commonest, most) = std::tie (argb, n);
        const auto luminance = [] (juce::Colour c) {
            const auto channel = [] (juce::uint8 v) {
                const double x = v / 255.0;
                return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
        };
        const double a = luminance (juce::Colour (commonest)), b = luminance (text);
        return (std::max (a, b) + 0.05) / (std::min (a, b) + 0.05);
    }

    // With ZUNO_EDITOR_PICTURE_DIR set, what the component shows is written there for review.
    static void keepForReview (juce::Component& c, const juce::String& name)
    {
        if (const char* dir = std::getenv ("ZUNO_EDITOR_PICTURE_DIR"))
        {
            const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
            const auto file = juce::File (dir).getChildFile (name + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            if (out.openedOk())
                juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }

    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryHome home;
    juce::String generatorError;
    PresetChooserStandIn chooser;
    std::deque<PendingPresetBox> boxes;
    std::unique_ptr<Zuno3AudioProcessor> processor;
    std::unique_ptr<Zuno3AudioProcessorEditor> editor;
};
