// The editor on a display without GLX, as a remote X session or some virtual
// machines have: this executable runs on an X server of its own started
// without the extension (tests/support/own-display --without-glx). The
// framework's OpenGL render thread used to die there 0.6 s after the effects
// page opened; now every page draws without OpenGL and the settings say so.
#include "tests/ui/EditorHarness.h"
#include "tests/ui/ScreenGrab.h"
#include "ui/fx/KSFXPanelV1.h"
#include "ui/kit/OpenGLSupport.h"
#include "ui/pages/KSSettingsPanelV1.h"

#include <set>

namespace
{
    using E = Zuno3AudioProcessorEditor;

    // How many colours a grab of the screen shows: a window that drew
    // nothing (or a dead one) shows one or two.
    int coloursIn (const juce::Image& image)
    {
        std::set<juce::uint32> seen;
        for (int y = 0; y < image.getHeight(); y += 3)
            for (int x = 0; x < image.getWidth(); x += 3)
                seen.insert (image.getPixelAt (x, y).getARGB());
        return (int) seen.size();
    }

    // Waits until the screen over `c` shows a drawn picture; the grab.
    juce::Image drawnScreenOf (juce::Component& c)
    {
        juce::Image grab;
        KSGuiHarness::pumpUntil ([&] {
            grab = grabScreen (c.getScreenBounds());
            return grab.isValid() && coloursIn (grab) > 20;
        }, 5000);
        return grab;
    }
}

class WithoutGLX : public EditorHarness
{
protected:
    void click (int button)
    {
        editor->getPageButton (button)->triggerClick();
        KSGuiHarness::pumpMessages();
    }
};

TEST_F (WithoutGLX, EveryPageAndEveryEffectsEditorDrawsAndTheSettingsSayThereIsNoOpenGL)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    ASSERT_FALSE (KSOpenGLSupport::probe().available) << "this test needs a display without GLX";
    KSConfigStore::writeConfigValue ("info", "GLEnabled", "true");
    auto& ed = openEditor();
    ASSERT_TRUE (ed.isOpenGLEnabled()) << "the setting asks for OpenGL";

    const struct
    {
        int button;
        const char* name;
    } pages[] { { E::mainButton, "main" }, { E::rifferButton, "riff" }, { E::strummerButton, "strum" },
                { E::tabButton, "tab" },   { E::ampButton, "amp" },      { E::fxButton, "fx" } };
    for (const auto& p : pages)
    {
        SCOPED_TRACE (p.name);
        click (p.button);
        ASSERT_NE (ed.getCurrentPage(), nullptr);
        // Past the effects page's attach delay and the moment the render thread died.
        KSGuiHarness::pumpUntil ([] { return false; }, p.button == E::fxButton ? 1500 : 200);
        const auto grab = drawnScreenOf (*ed.getCurrentPage());
        EXPECT_GT (coloursIn (grab), 20) << "the page shows on the screen";
        keepScreenForReview (grab, juce::String ("noglx-page-") + p.name);
    }

    auto& fx = *ed.getFXPage();
    auto& panel = fx.getPanel();
    for (int i = 0; i < FXEditors::count; ++i)
    {
        SCOPED_TRACE (i);
        panel.getSelector (i)->triggerClick();
        KSGuiHarness::pumpUntil ([] { return false; }, 300);
        EXPECT_FALSE (fx.isGLAttached());
        EXPECT_FALSE (panel.isLive()) << "no view goes live without a context to be had";
        const auto grab = drawnScreenOf (fx);
        ASSERT_TRUE (grab.isValid());
        // The editor's panel drawn over the page band, in software.
        EXPECT_NE (grab.getPixelAt (640, 150), grab.getPixelAt (640, 5));
        keepScreenForReview (grab, "noglx-fx-" + panel.getEditor (i)->getComponentID().fromFirstOccurrenceOf (".", false, false));
    }
    // Leaving and coming back asks again, and still draws.
    click (E::mainButton);
    click (E::fxButton);
    KSGuiHarness::pumpUntil ([] { return false; }, 700);
    EXPECT_FALSE (fx.isGLAttached());

    // The settings' Display page says how the page is drawn; every settings page shows.
    click (E::settingsButton);
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return ed.getSettingsWindow() != nullptr; }));
    auto& settings = *ed.getSettingsWindow();
    const auto showTab = [&] (int t) {
        settings.getTab (t).triggerClick();
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return settings.getPage (t)->isVisible(); }));
        KSGuiHarness::pumpUntil ([] { return false; }, 150);
    };
    for (int t = 0; t < 5; ++t)
    {
        showTab (t);
        keepScreenForReview (drawnScreenOf (settings), "noglx-settings-" + juce::String (t));
    }
    auto& display = settings.getDisplayPage();
    EXPECT_FALSE (display.glOff->getToggleState());
    EXPECT_STREQ (display.glStateKey(), "GLStateNone");
    showTab (KSSettingsPanelV1::displayTab);
    juce::Image grab;
    const bool worded = KSGuiHarness::pumpUntil ([&] {
        grab = grabScreen (display.getScreenBounds());
        return grab.isValid() && coloursIn (grab.getClippedImage (DisplayPage::glStateArea())) > 3;
    }, 5000);
    EXPECT_TRUE (worded) << "the state's words are drawn beside the box";
    keepScreenForReview (grab, "noglx-display-page");

    // Ticking the box says the page is drawn without OpenGL by choice.
    display.glOff->triggerClick();
    KSGuiHarness::pumpMessages();
    EXPECT_STREQ (display.glStateKey(), "GLStateOff");
    display.glOff->triggerClick();
    KSGuiHarness::pumpMessages();
}
