/*
 * Builds the settings window and swaps its pages as tabs are clicked. The constructor makes the
 * five pages as hidden children, then the tabs, and finally switches on the first tab, so that the
 * first page is shown by the same buttonClicked() path that a user's click takes. currentPage is
 * the state behind this: a tab click hides that page, points it at another one and shows it. The
 * arrays of positions, ids, texts and pictures are indexed by the Tab enum, so their order must
 * follow it.
 */
#include "ui/pages/KSSettingsPanelV1.h"
#include "base/KSTranslations.h"

#include "core/KGLocalPluginController.h"
#include "core/KSEditorServices.h"
#include "params/KFGParameterList.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSImageControl.h"

#include "KSKitPictures.h"

namespace KSSettingsWindowLayout
{
    // Left edges of the tabs, 47 pixels apart: 129, 176, 223 and so on.
    constexpr int tabX[] { 129, 176, 223, 270, 317 };
    constexpr int tabY = 21, tabSize = 27;
    const juce::Rectangle<int> closeBounds { 578, 22, 26, 26 };
    // The system page is 30 pixels taller than the others: it ends at 60 + 523 = 583, they end at
    // 553.
    const juce::Rectangle<int> systemPageBounds { 11, 60, 598, 523 };
    const juce::Rectangle<int> pageBounds { 11, 60, 598, 493 };
    constexpr const char* tabKeys[] { "System", "MIDI", "Sample", "Display", "About" };
    constexpr const char* tabIds[] { "settings.tab.system", "settings.tab.midi", "settings.tab.sample",
                                     "settings.tab.display", "settings.tab.about" };
}

KSSettingsPanelV1::KSSettingsPanelV1 (KSEditorServices& services, int stringCount)
    : WhiteComponent (nullptr, false), tooltips (this, 700)
{
    using namespace KSKitPictures;
    using namespace KSSettingsWindowLayout;
    setName ("settings");
    setComponentID ("window.settings");
    tooltips.setOpaque (false);
    setLookAndFeel (&KSLookAndFeelWhite::getInstance());
    icon = KSImageCache::getFromMemory (settings_icon_png, settings_icon_pngSize);

    KSPluginExtAPI* processor = &services.extension();
    KFGParameterList* parameterList = &services.parameters();
    KSPluginControllerAPI* controller = &services.controller();
    // The pages are built here and not in the initialiser list, so the window already has its
    // look-and-feel when they become its children.
    systemPage.emplace (this, services);
    midiPage.emplace (this, services, stringCount);
    samplePage.emplace (this, services);
    displayPage.emplace (this, processor, parameterList, controller);
    aboutPage.emplace (this, processor);
    const char* pageIds[] { "settings.system", "settings.midi", "settings.sample", "settings.display", "settings.about" };
    for (int t = systemTab; t <= aboutTab; ++t)
    {
        getPage (t)->setComponentID (pageIds[t]);
        // addChildComponent() leaves a page invisible, so the five can lie on top of one another
        // until buttonClicked() shows one.
        addChildComponent (getPage (t));
    }
    currentPage = &*systemPage;

    const std::pair<const char*, int> tabPictures[] {
        { settings_tab_system_png, settings_tab_system_pngSize },
        { settings_tab_midi_png, settings_tab_midi_pngSize },
        { settings_tab_sample_png, settings_tab_sample_pngSize },
        { settings_tab_display_png, settings_tab_display_pngSize },
        { settings_tab_about_png, settings_tab_about_pngSize },
    };
    for (int t = systemTab; t <= aboutTab; ++t)
    {
        auto tab = std::make_unique<KSStateButton> (this, tabPictures[t].first, tabPictures[t].second, nullptr, -1,
                                                    nullptr, juce::String());
        tab->setComponentID (tabIds[t]);
        tab->setTooltip (KSTranslations::translate (tabKeys[t]));
        // JUCE applies a radio group among siblings: switching one tab on switches off the others
        // under this parent that carry the same id.
        tab->setRadioGroupId (10);
        addAndMakeVisible (*tab);
        tabs[(size_t) t] = std::move (tab);
    }
    closeButton.emplace (this, close_png, close_pngSize);
    closeButton->setComponentID ("settings.close");
    closeButton->setTooltip (KSTranslations::translate ("__close"));
    addAndMakeVisible (*closeButton);

    // The synchronous notification is what makes the first page visible; the constructor itself
    // shows none.
    tabs[systemTab]->setToggleState (true, juce::sendNotificationSync);

    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setAlwaysOnTop (parameterList != nullptr && parameterList->dialogsAlwaysOnTop);
    // This comes last because setSize() runs resized(), which can place just those pages and
    // buttons that already exist.
    setSize (windowWidth, windowHeight);
}

KSSettingsPanelV1::~KSSettingsPanelV1()
{
    // The pages go before the look-and-feel they inherit is taken away.
    aboutPage.reset();
    displayPage.reset();
    samplePage.reset();
    midiPage.reset();
    systemPage.reset();
    setLookAndFeel (nullptr);
}

// Answers null for an index outside the enum or a page that is not built, which resized() relies
// on. The const_cast is needed because a const method sees the optionals as const, while callers
// want a page they can change.
juce::Component* KSSettingsPanelV1::getPage (int tab) const
{
    switch (tab)
    {
        case systemTab: return systemPage ? const_cast<SystemPage*> (&*systemPage) : nullptr;
        case midiTab: return midiPage ? const_cast<MidiPage*> (&*midiPage) : nullptr;
        case sampleTab: return samplePage ? const_cast<SamplePage*> (&*samplePage) : nullptr;
        case displayTab: return displayPage ? const_cast<DisplayPage*> (&*displayPage) : nullptr;
        case aboutTab: return aboutPage ? const_cast<AboutPage*> (&*aboutPage) : nullptr;
        default: return nullptr;
    }
}

void KSSettingsPanelV1::paint (juce::Graphics& g)
{
    WhiteComponent::paint (g);
    if (icon.isValid())
        g.drawImage (icon, 22, 21, 27, 27, 0, 0, icon.getWidth(), icon.getHeight());
    g.setColour (juce::Colour (0xff3c3c3c));
    g.setFont (getUIFontMedium());
    g.drawText (KSTranslations::translate ("Settings"), 59, 26, 200, 16, juce::Justification::centredLeft, true);
}

void KSSettingsPanelV1::resized()
{
    using namespace KSSettingsWindowLayout;
    WhiteComponent::resized();
    for (int t = systemTab; t <= aboutTab; ++t)
    {
        if (tabs[(size_t) t] != nullptr)
            tabs[(size_t) t]->setBounds (tabX[t], tabY, tabSize, tabSize);
        // The system page gets the taller area; the other pages share one rectangle.
        if (auto* page = getPage (t))
            page->setBounds (t == systemTab ? systemPageBounds : pageBounds);
    }
    if (closeButton)
        closeButton->setBounds (closeBounds);
}

bool KSSettingsPanelV1::keyPressed (const juce::KeyPress& key)
{
    // Answering false leaves other keys for JUCE to offer to the parent.
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    // triggerClick() posts the click, so buttonClicked() runs later from the message loop and not
    // inside this key callback.
    closeButton->triggerClick();
    return true;
}

void KSSettingsPanelV1::buttonClicked (juce::Button* button)
{
    if (closeButton && button == &*closeButton)
    {
        setVisible (false);
        // The message is asynchronous, so a listener that deletes the window does so after this
        // handler has returned.
        sendChangeMessage();
        return;
    }
    // Hide, look up, show: a button that matches no tab leaves currentPage as it was, and the same
    // page comes back.
    if (currentPage != nullptr)
        currentPage->setVisible (false);
    for (int t = systemTab; t <= aboutTab; ++t)
        if (button == tabs[(size_t) t].get())
            currentPage = getPage (t);
    if (currentPage != nullptr)
        currentPage->setVisible (true);
}
