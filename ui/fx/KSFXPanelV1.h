#pragma once

#include "ui/kit/FXClickButton.h"
#include "ui/kit/InplaceMemberArray.h"
#include "ui/kit/KSTooltipWindow.h"
#include "ui/kit/OpenGLComponent.h"

#include <array>
#include <atomic>
#include <memory>

class KSEditorServices;

// Editor indices on the effects page.
namespace FXEditors
{
    constexpr int compressor = 0, eq = 1, delay = 2, reverb = 3, count = 4;
}

// Builds the module editor of one index over its composed background. The
// compressor, EQ and delay editors are GL children of the page (they draw
// in its context); the reverb editor paints in software.
std::unique_ptr<juce::Component> createFxModuleEditor (int index, KSEditorServices* services,
                                                       const juce::Image& background, OpenGLComponent& page,
                                                       juce::Rectangle<int> viewport);

// The effects page proper: the four module editors, one shown at a time,
// and the column of selectors. The shown index lives in the effects module
// (reached through the editor's services) so it outlives the editor window. Its one OpenGL context is attached only
// between startGLRendering and stopGLRendering; otherwise, and until the
// context appears, everything paints in software.
//
// Threads: message thread, except renderOpenGL, newOpenGLContextCreated
// and openGLContextClosing (the framework's render thread).
class KSFXPanelV1 : public OpenGLComponent, public juce::Button::Listener
{
public:
    KSFXPanelV1 (KSEditorServices* services, const juce::Image& background);
    ~KSFXPanelV1() override;

    // Shows editor `index` and returns it; null (and nothing changes) for another index.
    juce::Component* showModule (int index);
    void hideModules();
    void setTimerActive (bool enabled);
    bool isTimerActive() const { return tooltipsEnabled; }

    void startGLRendering();
    void stopGLRendering();
    bool isGLAttached() const { return openGLContext.isAttached(); }

    void setAlternateBackground (const juce::Image& image);
    void useAlternateBackground (bool use);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    int getShownIndex() const;
    juce::Component* getShownEditor() const { return shownEditor; }
    juce::Component* getEditor (int index) const;
    FXRadioButton* getSelector (int index) { return selectors.get (index); }
    KSTooltipWindow* getTooltipWindow() const { return tooltipWindow.get(); }
    // Editor message 0: the delay editor's tempo read-out follows the host.
    void refreshTempoSlider();
    int tempoRefreshes = 0;

    // Editor `index`'s panel picture drawn over a copy of `page`.
    static juce::Image composeBackground (const juce::Image& page, int index);
    // The same at half size: the panel's half-size copy over a copy of
    // `halfPage` (a page halved); null without a page or a panel half.
    static juce::Image composeHalfBackground (const juce::Image& halfPage, int index);

    // Whether the held backgrounds are composed at display size for one
    // device pixel per unit (else at full size).
    bool composesAtDisplaySize() const { return displaySizeBackgrounds.load(); }

    void paintOverChildren (juce::Graphics&) override;

private:
    // Only the shown editor holds its composed backgrounds (2560 x 620 each, or 1280 x 310):
    // an editor about to be shown gets them composed again, before it is.
    void holdBackgrounds (int index, bool hold);
    // Editor `index`'s primary or alternate background, in the editor and,
    // for the reverb, in the pool that draws it with GL.
    void giveBackground (int index, bool alternate, const juce::Image& image);
    // Editor `index`'s background over the primary or alternate page, at
    // display size or full size as the page is drawn now.
    juce::Image composeHeld (int index, bool alternate) const;
    // A paint at one device pixel per unit or another: the held backgrounds
    // are composed again for it, soon after, on the message thread.
    void followPixelScale (bool unitScale);
    void composeHeldAgain();

    std::array<bool, FXEditors::count> holding {};
    // The reverb editor paints in software; its background is drawn here, halved as the others' are.
    GLTexturePool reverbBackground { &openGLContext, {} };
    // What a hidden editor let go goes back to the system once the shown one has painted.
    KSPictureTrim pictureTrim;
    juce::Image alternatePage;
    // The pages halved, made once. At one device pixel per unit a held
    // background is a quarter of the full one and is composed from the
    // panels' half-size copies, so the panels need not stay at full size.
    juce::Image pageHalf, alternateHalf;
    std::atomic<bool> displaySizeBackgrounds { true }, displaySizeWanted { true }, recomposePending { false };
    juce::Component* shownEditor = nullptr;
    std::array<std::unique_ptr<juce::Component>, FXEditors::count> editors;
    InplaceMemberArray<FXRadioButton, FXEditors::count> selectors;
    KSEditorServices* services;
    std::unique_ptr<KSTooltipWindow> tooltipWindow;
    bool tooltipsEnabled = true;
    std::atomic<int> panelWidth { 0 };
};

// The effects page as the editor holds it: the page background and the
// panel over all of it. Destroying it stops the panel's rendering first.
class FXPanelWrapped : public juce::Component
{
public:
    FXPanelWrapped (KSEditorServices* services, const juce::Image& background);
    ~FXPanelWrapped() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void hideModules() { panel->hideModules(); }
    juce::Component* showModule (int index) { return panel->showModule (index); }
    void setTimerActive (bool on) { panel->setTimerActive (on); }
    bool isTimerActive() const { return panel.get()->isTimerActive(); }
    void startGLRendering() { panel->startGLRendering(); }
    void stopGLRendering() { panel->stopGLRendering(); }
    bool isGLAttached() const { return panel.get()->isGLAttached(); }
    int getShownModule() const { return panel.get()->getShownIndex(); }
    void refreshTempoSlider() { panel->refreshTempoSlider(); }
    KSFXPanelV1& getPanel() { return *panel; }
    const juce::Image& getBackground() const { return background; }

private:
    InplaceMember<KSFXPanelV1> panel;
    juce::Image background, alternateBackground;
    bool useAlternate = false;
};
