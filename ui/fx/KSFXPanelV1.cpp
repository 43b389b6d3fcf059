/*
 * Builds the four effect editors over one page, swaps between them on a selector click and draws
 * the shown one through the page's OpenGL context. Backgrounds are composed from the page picture
 * and a panel picture, held for the shown editor and dropped for the others, at half or full size
 * as the last paint's pixel scale asks. The message thread composes and swaps; the render thread
 * asks the services which effect is shown, draws it and frees the textures of the rest. Atomics
 * carry the page width and the scale flags between the two. A wrapper component owns the page and
 * stops its rendering before destroying it.
 */
#include "ui/fx/KSFXPanelV1.h"
#include "base/KSTranslations.h"

#include "KSKitPictures.h"
#include "core/KSEditorServices.h"
#include "params/KFGParameterList.h"
#include "ui/fx/KSCompUIV1.h"
#include "ui/fx/KSDelayUIV1.h"
#include "ui/fx/KSEQUIV1.h"
#include "ui/fx/KSReverbUIV1.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSLookAndFeelV1.h"

#include <cmath>

namespace
{
    // Points at a picture's encoded bytes and gives their count; it does not own them.
    struct Picture
    {
        const void* data;
        int size;
    };

    // Panel pictures in editor-index order.
    const std::array<Picture, FXEditors::count> panelPictures {
        Picture { KSKitPictures::fx_panel_comp_png, KSKitPictures::fx_panel_comp_pngSize },
        Picture { KSKitPictures::fx_panel_eq_png, KSKitPictures::fx_panel_eq_pngSize },
        Picture { KSKitPictures::fx_panel_delay_png, KSKitPictures::fx_panel_delay_pngSize },
        Picture { KSKitPictures::fx_panel_reverb_png, KSKitPictures::fx_panel_reverb_pngSize },
    };
    const std::array<Picture, FXEditors::count> selectorPictures {
        Picture { KSKitPictures::fx_select_comp_png, KSKitPictures::fx_select_comp_pngSize },
        Picture { KSKitPictures::fx_select_eq_png, KSKitPictures::fx_select_eq_pngSize },
        Picture { KSKitPictures::fx_select_echo_png, KSKitPictures::fx_select_echo_pngSize },
        Picture { KSKitPictures::fx_select_reverb_png, KSKitPictures::fx_select_reverb_pngSize },
    };
    // These tables are read by editor index, so their order must stay compressor 0, EQ 1, delay 2,
    // reverb 3, as in the picture tables above.
    const char* const selectorTooltips[FXEditors::count] { "Compressor", "EQ", "Echo", "Reverb" };
    const char* const editorIds[FXEditors::count] { "fx.compressor", "fx.eq", "fx.delay", "fx.reverb" };
    const juce::Point<int> selectorPlaces[FXEditors::count] { { 13, 52 }, { 13, 107 }, { 13, 162 }, { 13, 218 } };
}

// Without services the editors are still built, with null pointers in place of the processor and
// the parameters. An index outside the four gives null.
std::unique_ptr<juce::Component> createFxModuleEditor (int index, KSEditorServices* services,
                                                       const juce::Image& background, OpenGLComponent& page,
                                                       juce::Rectangle<int> viewport)
{
    KSPluginExtAPI* processor = services != nullptr ? &services->extension() : nullptr;
    KFGParameterList* parameterList = services != nullptr ? &services->parameters() : nullptr;
    std::unique_ptr<juce::Component> editor;
    switch (index)
    {
        case FXEditors::compressor:
            editor = std::make_unique<KSCompUIV1> (processor, parameterList, background, &page, viewport);
            break;
        case FXEditors::delay:
            editor = std::make_unique<KSDelayUIV1> (processor, parameterList, background, &page, viewport);
            break;
        case FXEditors::reverb: editor = std::make_unique<KSReverbUIV1> (processor, parameterList, background); break;
        case FXEditors::eq:
            editor = std::make_unique<KSEQUIV1> (services, background, page.openGLContext, viewport);
            break;
        default: return nullptr;
    }
    // The default case has already returned, so index is within the table here.
    editor->setComponentID (editorIds[index]);
    return editor;
}

//==============================================================================
juce::Image KSFXPanelV1::composeBackground (const juce::Image& page, int index)
{
    if (index < 0 || index >= FXEditors::count)
        return {};
    const auto& picture = panelPictures[(size_t) index];
    const auto panel = KSImageCache::getFromMemory (picture.data, picture.size);
    // Without a valid page the panel picture stands alone, so the editor still has something
    // behind it.
    return page.isValid() ? drawnOver (page, panel) : panel;
}

namespace
{
    // A page's half-size copy: the cache's, shared, for a picture of its own.
    juce::Image halfOf (const juce::Image& page)
    {
        // The cached half is preferred; a picture for which the cache gives none is halved here
        // instead.
        if (auto half = KSImageCache::halfSize (page); half.isValid())
            return half;
        return KSImageCache::halvedByBlocks (page);
    }
}

juce::Image KSFXPanelV1::composeHalfBackground (const juce::Image& halfPage, int index)
{
    if (index < 0 || index >= FXEditors::count || ! halfPage.isValid())
        return {};
    const auto& picture = panelPictures[(size_t) index];
    const auto panel = KSImageCache::getFromMemory (picture.data, picture.size);
    const auto panelHalf = KSImageCache::halfSize (panel);
    // The two halves must match exactly: with a 1280 x 310 half page, a panel whose half is
    // missing or of another size gives a null image, and composeHeld then falls back to the
    // full-size composition.
    if (panel.isValid() && (! panelHalf.isValid() || panelHalf.getBounds() != halfPage.getBounds()))
        return {};
    return drawnOver (halfPage, panelHalf);
}

// Tries the half-size composition when the page is drawn at one pixel per unit, and takes the
// full-size one when that is off or yields nothing.
juce::Image KSFXPanelV1::composeHeld (int index, bool alternate) const
{
    const auto& page = alternate ? alternatePage : primaryImage;
    if (displaySizeBackgrounds.load())
        if (auto half = composeHalfBackground (alternate ? alternateHalf : pageHalf, index); half.isValid())
            return half;
    return composeBackground (page, index);
}

void KSFXPanelV1::holdBackgrounds (int index, bool hold)
{
    auto* editor = getEditor (index);
    // Asking for the state already held does nothing, so repeated calls do not compose again. Code
    // that needs a fresh picture while holding must call giveBackground itself.
    if (editor == nullptr || holding[(size_t) index] == hold)
        return;
    holding[(size_t) index] = hold;
    // Letting go hands the editor null images in both slots. The alternate slot also stays null
    // while no alternate page is set.
    giveBackground (index, false, hold ? composeHeld (index, false) : juce::Image());
    giveBackground (index, true, hold && alternatePage.isValid() ? composeHeld (index, true) : juce::Image());
    if (! hold)
        pictureTrim.schedule();
}

void KSFXPanelV1::paintOverChildren (juce::Graphics& g)
{
    // Here, not in paint: the shown editor covers the page, so paint is skipped.
    followPixelScale (isUnitPixelScale (g));
}

// Notes the scale the latest paint used and, if the held backgrounds were composed for the other
// one, queues a single message to compose them again.
void KSFXPanelV1::followPixelScale (bool unitScale)
{
    // Called by paints on the render thread too: only atomics and a message here.
    displaySizeWanted.store (unitScale);
    // The wanted scale is stored before this test, so a message already queued picks up the newest
    // value. The exchange lets just one message wait at a time, however many paints arrive before
    // it runs.
    if (unitScale == displaySizeBackgrounds.load() || recomposePending.exchange (true))
        return;
    // The page may be deleted before the message runs; the safe pointer is null by then and the
    // call is dropped.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<KSFXPanelV1> (this)] {
        if (safe != nullptr)
            safe->composeHeldAgain();
    });
}

void KSFXPanelV1::composeHeldAgain()
{
    // Cleared before the wanted scale is read: a paint that changes it after this point can queue
    // a new message, where clearing later could lose that change.
    recomposePending.store (false);
    const bool wanted = displaySizeWanted.load();
    // The scale may have flipped and flipped back while the message waited; then the held pictures
    // already fit.
    if (wanted == displaySizeBackgrounds.load())
        return;
    // Must be set before composeHeld is called below, which reads it to choose the size.
    displaySizeBackgrounds.store (wanted);
    for (int i = 0; i < FXEditors::count; ++i)
        if (holding[(size_t) i])
        {
            giveBackground (i, false, composeHeld (i, false));
            giveBackground (i, true, alternatePage.isValid() ? composeHeld (i, true) : juce::Image());
        }
    repaint();
    pictureTrim.schedule();
}

// Editors that are texture pools take the picture directly. The reverb editor is not one, so it
// gets the picture itself and the page's own pool gets the same one for drawing with GL. A missing
// editor is ignored.
void KSFXPanelV1::giveBackground (int index, bool alternate, const juce::Image& image)
{
    auto* editor = getEditor (index);
    if (auto* pool = dynamic_cast<GLTexturePool*> (editor))
        alternate ? pool->setSecondaryImage (image) : pool->setPrimaryImage (image);
    else if (auto* reverb = dynamic_cast<KSReverbUIV1*> (editor))
    {
        alternate ? reverb->setAlternateBackground (image) : reverb->setPrimaryBackground (image);
        alternate ? reverbBackground.setSecondaryImage (image) : reverbBackground.setPrimaryImage (image);
    }
}

//==============================================================================
KSFXPanelV1::KSFXPanelV1 (KSEditorServices* s, const juce::Image& background)
    : OpenGLComponent (background), services (s)
{
    setComponentID ("fx.panel");
    setLookAndFeel (&KSLookAndFeelV1::getInstance());
    // The editors cover the page: their enters and exits are the page's too,
    // or no tooltip window would be made for them.
    addMouseListener (this, true);
    // Page units are half the picture's pixels: a 2560 x 620 background gives a 1280 x 310 page,
    // which is also the size used without a picture.
    const juce::Rectangle<int> area (0, 0, background.isValid() ? background.getWidth() / 2 : 1280,
                                     background.isValid() ? background.getHeight() / 2 : 310);
    pageHalf = halfOf (background);
    // Until a paint says otherwise, the scale of the main display.
    const auto& desktop = juce::Desktop::getInstance();
    const auto* display = desktop.getDisplays().getPrimaryDisplay();
    const double scale = (display != nullptr ? display->scale : 1.0) * desktop.getGlobalScaleFactor();
    // The small tolerance absorbs rounding in the product. A scale of 1.0 selects display size,
    // while 1.25 differs by 0.25 and selects full size.
    displaySizeBackgrounds = displaySizeWanted = std::abs (scale - 1.0) < 1.0e-3;
    // Each editor is built over the page itself (the delay's display takes
    // its size from it) and holds it until the shown one gets its composed
    // background below and the others let theirs go: only one is composed.
    for (const int i : { FXEditors::compressor, FXEditors::delay, FXEditors::eq, FXEditors::reverb })
        editors[(size_t) i] = createFxModuleEditor (i, services, background, *this, area);
    // Marks every editor as holding, since each was built with the page picture. Without this the
    // holdBackgrounds calls below would see no change and the hidden editors would keep it.
    holding.fill (true);
    for (auto& editor : editors)
        addChildComponent (editor.get());
    if (auto* reverb = dynamic_cast<KSReverbUIV1*> (editors[FXEditors::reverb].get()))
        reverb->drawBackgroundIn (this);

    for (int i = 0; i < FXEditors::count; ++i)
    {
        auto* button = selectors.append (this, selectorPictures[(size_t) i].data, selectorPictures[(size_t) i].size);
        button->setComponentID ("fx.selector" + juce::String (i));
        button->setTooltip (KSTranslations::translate (selectorTooltips[i]));
        addAndMakeVisible (button);
    }

    // The reverb is left out because it paints in software; renderOpenGL draws just its
    // background.
    for (const int i : { FXEditors::compressor, FXEditors::eq, FXEditors::delay })
        if (auto* gl = dynamic_cast<GLSubComponent*> (editors[(size_t) i].get()))
            addGLSubComponent (gl);

    if (services != nullptr)
        services->equaliser().history().spectrumOn = true;
    const int shown = services != nullptr ? services->shownEffect() : FXEditors::eq;
    // Given directly, because the shown editor already counts as holding and showModule would
    // therefore compose nothing for it.
    if (getEditor (shown) != nullptr)
        giveBackground (shown, false, composeHeld (shown, false));
    shownEditor = showModule (shown);
    for (int i = 0; i < FXEditors::count; ++i)
        if (i != shown)
            holdBackgrounds (i, false);
    if (auto* b = selectors.get (shown))
        b->setToggleState (true, juce::dontSendNotification);
    // Comes last: setting the size calls resized, which uses every editor and selector without a
    // null check.
    setSize (area.getWidth(), area.getHeight());
}

KSFXPanelV1::~KSFXPanelV1()
{
    // Never destroy a GL child while the context may render it.
    stopGLRendering();
    tooltipWindow.reset();
    selectors.reset();
    for (auto it = editors.rbegin(); it != editors.rend(); ++it)
        it->reset();
    setLookAndFeel (nullptr);
}

juce::Component* KSFXPanelV1::getEditor (int index) const
{
    return index >= 0 && index < FXEditors::count ? editors[(size_t) index].get() : nullptr;
}

// Found by comparing pointers with shownEditor; -1 when no editor has been stored there.
int KSFXPanelV1::getShownIndex() const
{
    for (int i = 0; i < FXEditors::count; ++i)
        if (shownEditor != nullptr && editors[(size_t) i].get() == shownEditor)
            return i;
    return -1;
}

// Neither hides the previous editor nor updates shownEditor; the constructor and buttonClicked
// store the returned pointer themselves.
juce::Component* KSFXPanelV1::showModule (int index)
{
    auto* editor = getEditor (index);
    if (editor != nullptr)
    {
        // Composed before it is visible, so its first frame shows it.
        holdBackgrounds (index, true);
        editor->setVisible (true);
    }
    return editor;
}

void KSFXPanelV1::hideModules()
{
    for (int i = 0; i < FXEditors::count; ++i)
    {
        // Hidden before its background goes, so it is not painted with an empty one.
        editors[(size_t) i]->setVisible (false);
        holdBackgrounds (i, false);
    }
}

void KSFXPanelV1::resized()
{
    OpenGLComponent::resized();
    // Published through an atomic because renderOpenGL reads it on the render thread to work out
    // the scale.
    panelWidth.store (getWidth());
    for (auto& editor : editors)
        editor->setBounds (getLocalBounds());
    for (int i = 0; i < FXEditors::count; ++i)
        selectors.get (i)->setBounds (selectorPlaces[i].x, selectorPlaces[i].y, 35, 35);
}

// Going from EQ to reverb, shown is 1 and i is 3: selector 1 goes off, editor 1 is hidden, editor
// 3 gets its background and appears, and editor 1 then lets its pictures go.
void KSFXPanelV1::buttonClicked (juce::Button* button)
{
    int i = -1;
    for (int k = 0; k < FXEditors::count; ++k)
        if (selectors.get (k) == button)
            i = k;
    if (i < 0 || services == nullptr)
        return;
    // Done before the early return below, so clicking the selector of the effect already shown
    // leaves it on.
    button->setToggleState (true, juce::dontSendNotification);
    const int shown = services->shownEffect();
    if (i == shown)
        return;
    if (auto* b = selectors.get (shown))
        b->setToggleState (false, juce::dontSendNotification);
    // The old index was read before this request and is used to the end. The request is completed
    // by showRequestedEffect only once the new editor has its background and is visible.
    services->requestEffect (i);
    if (auto* old = getEditor (shown))
        old->setVisible (false);
    shownEditor = showModule (i);
    services->showRequestedEffect();
    // A frame that still draws the old editor draws its texture, which stays until a frame that does not.
    holdBackgrounds (shown, false);
}

void KSFXPanelV1::refreshTempoSlider()
{
    ++tempoRefreshes;
    if (auto* delay = dynamic_cast<KSDelayUIV1*> (getEditor (FXEditors::delay)))
        delay->refreshTempoSlider();
}

//==============================================================================
void KSFXPanelV1::setTimerActive (bool enabled)
{
    // The flag is kept even without a window, as mouseEnter checks it before making one. An
    // existing window stays and just has its polling switched.
    tooltipsEnabled = enabled;
    if (tooltipWindow == nullptr)
        return;
    tooltipWindow->setPolling (enabled);
}

void KSFXPanelV1::mouseEnter (const juce::MouseEvent&)
{
    if (tooltipWindow != nullptr || ! tooltipsEnabled)
        return;
    tooltipWindow = std::make_unique<KSTooltipWindow> (this, 700);
    tooltipWindow->setOpaque (false);
}

void KSFXPanelV1::mouseMove (const juce::MouseEvent& e)
{
    // Events also arrive from the child components, in their own coordinates, so the position is
    // converted to the page's before the test.
    if (! getLocalBounds().contains (e.getEventRelativeTo (this).getPosition()))
        tooltipWindow.reset();
}

void KSFXPanelV1::mouseExit (const juce::MouseEvent& e)
{
    // Leaving a child for another spot on the page keeps the window. Leaving the page itself drops
    // it even when the pointer has moved onto a child, whose enter event then makes a new one.
    if (e.eventComponent != this && getLocalBounds().contains (e.getEventRelativeTo (this).getPosition()))
        return;
    tooltipWindow.reset();
}

//==============================================================================
void KSFXPanelV1::startGLRendering()
{
    startRendering();
}

void KSFXPanelV1::stopGLRendering()
{
    stopRendering();
}

void KSFXPanelV1::newOpenGLContextCreated()
{
    OpenGLComponent::newOpenGLContextCreated();
}

void KSFXPanelV1::renderOpenGL()
{
    using namespace juce::gl;
    countFrame();
    GLint viewport[4] {};
    glGetIntegerv (GL_VIEWPORT, viewport);
    const int width = panelWidth.load();
    // Viewport pixels per page unit: 2560 pixels over a width of 1280 gives 2. Before the first
    // layout the width is 0, and 1 is used to avoid dividing by it.
    const float scale = width > 0 ? (float) viewport[2] / (float) width : 1.0f;
    glViewport (0, 0, viewport[2], viewport[3]);
    const int shown = services != nullptr ? services->shownEffect() : -1;
    // The hidden editors' background textures go; showing one again makes its texture anew.
    for (const int i : { FXEditors::compressor, FXEditors::eq, FXEditors::delay })
        if (i != shown)
            if (auto* hidden = dynamic_cast<GLTexturePool*> (getEditor (i)))
                hidden->releaseTextures();
    const int size[2] { viewport[2], viewport[3] };
    if (shown != FXEditors::reverb)
        reverbBackground.releaseTextures();
    else
    {
        reverbBackground.drawTexture (size, false);
        endContentDrawing();
        return;
    }
    // Without services shown is -1, and nothing is drawn.
    if (shown != FXEditors::compressor && shown != FXEditors::eq && shown != FXEditors::delay)
        return;
    auto* gl = dynamic_cast<GLSubComponent*> (getEditor (shown));
    if (gl == nullptr)
        return;
    // The background goes first, since the editor's own drawing lies over it.
    gl->drawTexture (size, false);
    gl->renderGL (scale);
    endContentDrawing();
}

void KSFXPanelV1::openGLContextClosing()
{
    // The pool's textures belong to this context, so they are released while it still exists,
    // before the base class closes down.
    reverbBackground.releaseTextures();
    OpenGLComponent::openGLContextClosing();
}

//==============================================================================
void KSFXPanelV1::setAlternateBackground (const juce::Image& image)
{
    // The page and its half are stored first because composeHeld reads both. An invalid image
    // clears the alternate slot of every editor, and an editor that holds nothing gets its picture
    // when it is next shown.
    alternatePage = image;
    alternateHalf = halfOf (image);
    for (int i = 0; i < FXEditors::count; ++i)
        giveBackground (i, true, holding[(size_t) i] && image.isValid() ? composeHeld (i, true) : juce::Image());
}

void KSFXPanelV1::useAlternateBackground (bool use)
{
    for (auto& editor : editors)
        if (auto* pool = dynamic_cast<GLTexturePool*> (editor.get()))
        {
            pool->setUseSecondary (use ? 1 : 0);
            editor->repaint();
        }
        else if (auto* reverb = dynamic_cast<KSReverbUIV1*> (editor.get()))
        {
            reverb->useAlternateBackground (use);
            // The reverb's picture lives in two places, so the pool must switch along with the
            // editor, and a new frame is requested to show it.
            reverbBackground.setUseSecondary (use ? 1 : 0);
            reverbBackground.requestFrame();
        }
}

//==============================================================================
FXPanelWrapped::FXPanelWrapped (KSEditorServices* services, const juce::Image& image)
    : background (image)
{
    setComponentID ("panel.fx");
    setOpaque (true);
    addAndMakeVisible (panel.emplace (services, background));
    // Follows the creation of the panel, because the resized call it triggers dereferences it.
    setBounds (getX(), getY(), background.isValid() ? background.getWidth() / 2 : 1280,
               background.isValid() ? background.getHeight() / 2 : 310);
}

FXPanelWrapped::~FXPanelWrapped()
{
    // The context is detached synchronously (its render job stopped) before
    // anything it draws is destroyed; the wait only bounds a context that
    // never reports its closing.
    if (panel.get()->isGLAttached())
        panel->stopAndWaitForClose (200);
    panel.reset();
}

void FXPanelWrapped::resized()
{
    panel->setBounds (getLocalBounds());
}

void FXPanelWrapped::paint (juce::Graphics& g)
{
    const auto& image = useAlternate && alternateBackground.isValid() ? alternateBackground : background;
    // The component is declared opaque, so without a picture it still has to fill its whole area.
    if (image.isValid())
        drawImageFitted (g, image, getLocalBounds());
    else
        g.fillAll (juce::Colour (0xff202428));
}
