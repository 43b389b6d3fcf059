// Tooltips on the effects page as a musician hovers: the real pointer moved
// over each control on an X server of this executable's own, the tooltip
// read back from the screen. While the page draws through OpenGL its window
// covers whatever the window system draws under it, the editor's tooltip
// window included; the page's own tooltip window then shows the tips.
#include "tests/ui/EditorHarness.h"
#include "tests/ui/ScreenGrab.h"
#include "ui/fx/KSFXPanelV1.h"

namespace
{
    // Mesa's software renderer under Xvfb, before anything opens a display.
    const bool softwareGL = [] { return setenv ("LIBGL_ALWAYS_SOFTWARE", "1", 1) == 0; }();

    // The tooltip's background (the kit's look) as it lands on the screen.
    bool tipColour (juce::Colour c)
    {
        const juce::Colour tip (0xffffee8a);
        return std::abs (c.getRed() - tip.getRed()) < 12 && std::abs (c.getGreen() - tip.getGreen()) < 12
               && std::abs (c.getBlue() - tip.getBlue()) < 24;
    }

    double tipShare (const juce::Image& image)
    {
        int hits = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                hits += tipColour (image.getPixelAt (x, y)) ? 1 : 0;
        return image.getWidth() * image.getHeight() > 0 ? (double) hits / (image.getWidth() * image.getHeight()) : 0.0;
    }
}

class FxPageTooltips : public EditorHarness
{
protected:
    // The tooltip window showing `tip`, if any.
    juce::TooltipWindow* windowShowing (const juce::String& tip)
    {
        auto* pageWindow = editor->getFXPage()->getPanel().getTooltipWindow();
        for (juce::TooltipWindow* w : { (juce::TooltipWindow*) &editor->getTooltipWindow(), (juce::TooltipWindow*) pageWindow })
            if (w != nullptr && w->isVisible() && w->getTipFor (*target) == tip)
                return w;
        return nullptr;
    }

    juce::Component* target = nullptr;
};

TEST_F (FxPageTooltips, EveryEditorsControlsShowTheirTipsWithAndWithoutOpenGL)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    const struct
    {
        int editorIndex;
        const char* id;
    } controls[] { { FXEditors::eq, "fx.selector0" },       { FXEditors::eq, "eq.bypass" },
                   { FXEditors::eq, "eq.frequency" },       { FXEditors::eq, "eq.makeupFader" },
                   { FXEditors::compressor, "comp.attackKnob" }, { FXEditors::compressor, "comp.makeupFader" },
                   { FXEditors::delay, "delay.time" },      { FXEditors::delay, "delay.sendFader" },
                   { FXEditors::reverb, "reverb.sizeKnob" }, { FXEditors::reverb, "reverb.bypass" } };

    for (const bool gl : { true, false })
    {
        SCOPED_TRACE (gl ? "with OpenGL" : "without OpenGL");
        KSConfigStore::writeConfigValue ("info", "GLEnabled", gl ? "true" : "false");
        auto& ed = openEditor();
        // The musician's window has the focus: tips show only for the application in front.
        ed.toFront (true);
        ASSERT_TRUE (KSGuiHarness::pumpUntil ([] { return juce::Process::isForegroundProcess(); }));
        ed.getPageButton (Zuno3AudioProcessorEditor::fxButton)->triggerClick();
        ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return ed.getFXPage() != nullptr; }));
        auto& panel = ed.getFXPage()->getPanel();
        if (gl && ! KSGuiHarness::pumpUntil ([&] { return panel.rendersInGL(); }, 10000))
            GTEST_SKIP() << "no OpenGL context appeared on this display";

        for (const auto& c : controls)
        {
            SCOPED_TRACE (c.id);
            panel.getSelector (c.editorIndex)->triggerClick();
            KSGuiHarness::pumpMessages();
            target = find (panel, c.id);
            ASSERT_NE (target, nullptr);
            auto* client = dynamic_cast<juce::TooltipClient*> (target);
            ASSERT_NE (client, nullptr) << "a control with a tooltip";
            const auto tip = client->getTooltip();
            ASSERT_TRUE (tip.isNotEmpty());

            // Away, then onto the control and a step on it, as a hand moves:
            // the pointer itself and the window's events of its moves.
            juce::Desktop::setMousePosition ({ 1900, 1060 });
            KSGuiHarness::mouseMove (ed, { 640.0f, 4.0f });
            KSGuiHarness::pumpUntil ([&] { return windowShowing (tip) == nullptr; }, 2000);
            const auto local = target->getLocalBounds().getCentre().toFloat();
            juce::Desktop::setMousePosition (target->localPointToGlobal (local).roundToInt());
            KSGuiHarness::mouseMove (*target, local.translated (-2.0f, 0.0f));
            KSGuiHarness::mouseMove (*target, local);
            auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
            ASSERT_TRUE (under == target || target->isParentOf (under)) << "the pointer is over the control";
            const bool appeared = KSGuiHarness::pumpUntil ([&] { return windowShowing (tip) != nullptr; }, 5000);
            ASSERT_TRUE (appeared) << "the page's window " << (panel.getTooltipWindow() != nullptr ? "made" : "none");
            auto* shown = windowShowing (tip);
            EXPECT_EQ (shown == panel.getTooltipWindow(), gl) << "the page's own window shows it while drawn through OpenGL";

            // On the screen, not under the page's OpenGL window.
            juce::Image grab;
            KSGuiHarness::pumpUntil ([&] {
                grab = grabScreen (shown->getScreenBounds().reduced (2));
                return tipShare (grab) > 0.5;
            }, 3000);
            EXPECT_GT (tipShare (grab), 0.5) << "the tip is seen";
            keepScreenForReview (grabScreen (ed.getFXPage()->getScreenBounds()),
                                 juce::String ("tooltip-") + (gl ? "gl-" : "sw-") + c.id);
        }
        juce::Desktop::setMousePosition ({ 1900, 1060 });
        closeEditor();
    }
}
