#include "base/KSTranslations.h"
#include "base/LocalAppInfo.h"
#include "tests/ui/EditorHarness.h"
#include "ui/kit/KSClickButton.h"
#include "ui/kit/KSTooltipWindow.h"

#include <set>

namespace
{
    // A text the interface shows that is a translation key rather than words:
    // a key the carried English file words otherwise, or a key with a number
    // glued on ("PatternSwitchC1" for the key "PatternSwitchC").
    bool isRawKey (const juce::String& text)
    {
        static const juce::LocalisedStrings english (KSTranslations::embeddedText (0), true);
        const auto keys = english.getMappings().getAllKeys();
        static const std::set<juce::String> keySet (keys.begin(), keys.end());
        if (text.isEmpty())
            return false;
        if (keySet.count (text) != 0)
            return english.translate (text) != text;
        const auto stem = text.trimCharactersAtEnd ("0123456789");
        return stem != text && keySet.count (stem) != 0;
    }

    // The popup menu on the desktop, once it shows.
    juce::Component* shownMenu()
    {
        juce::Component* menu = nullptr;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); c->getName() == "menu" && c->isShowing())
                menu = c;
        return menu;
    }

    void collectTooltips (juce::Component& c, std::vector<std::pair<juce::String, juce::String>>& out)
    {
        if (auto* tip = dynamic_cast<juce::TooltipClient*> (&c))
            if (const auto text = tip->getTooltip(); text.isNotEmpty())
                out.emplace_back (c.getComponentID().isNotEmpty() ? c.getComponentID() : c.getName(), text);
        for (auto* child : c.getChildren())
            collectTooltips (*child, out);
    }
}

TEST (EditorTextTables, RawKeysAreTold)
{
    const struct
    {
        const char* text;
        bool raw;
    } cases[] = {
        { "PatternSwitchC1", true },       { "SeqIconC14", true }, { "REL", true },      { "Pattern slot 1", false },
        { "Release noise volume", false }, { "", false },          { "Track 3", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isRawKey (c.text), c.raw) << c.text;
}

//==============================================================================
class EditorTexts : public EditorHarness
{
protected:
    ~EditorTexts() override { LocalAppInfo::getInstance().setLanguage (0); }

    void showPage (int button)
    {
        editor->getPageButton (button)->triggerClick();
        KSGuiHarness::pumpUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 3000);
        KSGuiHarness::pumpMessages();
    }

    // Brings the program to the front, as the musician's is (the window takes
    // the focus once the server shows it), and moves the display's own
    // pointer onto the control: tooltips and menus follow that one, and this
    // test has a display to itself.
    void pointAt (juce::Component& control)
    {
        // The window has the focus once the server shows it; only then does
        // a pointer moved over it reach it.
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] {
            auto* peer = control.getPeer();
            if (peer != nullptr)
                peer->grabFocus();
            return peer != nullptr && peer->isFocused() && juce::Process::isForegroundProcess();
        }));
        // The display's pointer and the window's last mouse event agree: the
        // pointer is put there (asking where it is sends the move to the
        // server), then the window hears the move.
        const auto& mouse = juce::Desktop::getInstance().getMainMouseSource();
        const auto local = control.getLocalBounds().getCentre();
        const auto centre = control.localPointToGlobal (local);
        juce::Desktop::setMousePosition (centre);
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return juce::Desktop::getMousePosition() == centre; }));
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] {
            KSGuiHarness::mouseMove (control, local.toFloat());
            return mouse.getComponentUnderMouse() == &control;
        })) << control.getComponentID();
    }

    // Rests the pointer on a control until the editor's tooltip window shows its tip.
    juce::String hover (juce::Component& control)
    {
        auto& tips = editor->getTooltipWindow();
        pointAt (control);
        const bool shown = KSGuiHarness::pumpUntil ([&] { return tips.isVisible(); }, 5000);
        const auto text = shown ? tips.getTipFor (control) : juce::String();
        if (shown)
            keepForReview (tips, "tooltip_" + control.getComponentID());
        juce::Desktop::setMousePosition (editor->localPointToGlobal (juce::Point<int> (2, 2)));
        KSGuiHarness::pumpUntil (
            [&] { return juce::Desktop::getMousePosition() == editor->localPointToGlobal (juce::Point<int> (2, 2)); });
        KSGuiHarness::mouseMove (*editor, { 2.0f, 2.0f });
        KSGuiHarness::pumpUntil ([&] { return ! tips.isVisible(); }, 3000);
        return text;
    }
};

// Every page of the editor in each language, as a musician tours it: no
// tooltip is a bare key, and the ones that were (the strummer's pattern and
// row buttons, the main page's noise faders) show their words when hovered.
TEST_F (EditorTexts, EveryTooltipReadsInEachLanguage)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    for (const int language : { 0, 1, 2 })
    {
        LocalAppInfo::getInstance().setLanguage (language);
        closeEditor();
        openEditor();
        KSGuiHarness::DesktopHost host (*editor);
        for (const int page : { Zuno3AudioProcessorEditor::mainButton, Zuno3AudioProcessorEditor::strummerButton,
                                Zuno3AudioProcessorEditor::tabButton, Zuno3AudioProcessorEditor::ampButton,
                                Zuno3AudioProcessorEditor::fxButton, Zuno3AudioProcessorEditor::rifferButton })
        {
            showPage (page);
            std::vector<std::pair<juce::String, juce::String>> tips;
            collectTooltips (*editor, tips);
            EXPECT_GT (tips.size(), 10u);
            for (const auto& [id, text] : tips)
                EXPECT_FALSE (isRawKey (text))
                    << "language " << language << " page " << page << ": " << id << " shows " << text;
        }

        showPage (Zuno3AudioProcessorEditor::strummerButton);
        auto& strum = *editor->getStrumPage();
        for (const char* id : { "strum.pattern.0", "strum.pattern.7", "strum.row.0", "strum.row.13" })
        {
            auto* control = find (strum, id);
            ASSERT_NE (control, nullptr) << id;
            const auto text = hover (*control);
            EXPECT_TRUE (text.isNotEmpty() && ! isRawKey (text)) << id << ": " << text;
        }
        showPage (Zuno3AudioProcessorEditor::mainButton);
        for (const char* id : { "main.fader.10", "main.fader.11", "main.fader.12" })
        {
            auto* control = find (*editor, id);
            ASSERT_NE (control, nullptr) << id;
            const auto text = hover (*control);
            EXPECT_TRUE (text.contains (" ") || language != 0) << id << ": " << text;
            EXPECT_TRUE (text.isNotEmpty() && ! isRawKey (text)) << id << ": " << text;
        }
    }
}

// The library menu as the musician opens it: every library's whole name
// shows on its row, in each language.
TEST_F (EditorTexts, TheLibraryMenuShowsWholeNames)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    for (const int language : { 0, 1 })
    {
        LocalAppInfo::getInstance().setLanguage (language);
        closeEditor();
        openEditor();
        KSGuiHarness::DesktopHost host (*editor);
        auto& selector = *editor->getLibrarySelector();
        // A menu stays open only while the program has the focus.
        pointAt (selector);
        KSGuiHarness::mouseDown (selector, selector.getLocalBounds().getCentre().toFloat());
        juce::Component* menu = nullptr;
        ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return (menu = shownMenu()) != nullptr; }));
        std::vector<KSPopupImageIndexButton::CustomTextComponent*> rows;
        std::function<void (juce::Component&)> collect = [&] (juce::Component& c) {
            if (auto* row = dynamic_cast<KSPopupImageIndexButton::CustomTextComponent*> (&c))
                rows.push_back (row);
            for (auto* child : c.getChildren())
                collect (*child);
        };
        collect (*menu);
        ASSERT_EQ (rows.size(), selector.texts.size());
        keepForReview (*menu, "library_menu_" + juce::String (language));
        for (auto* row : rows)
        {
            // The row as shown against the same row given room to spare: a cut name differs.
            KSPopupImageIndexButton::CustomTextComponent roomy (row->text, row->ticked, row->getWidth() + 300);
            roomy.setLookAndFeel (&row->getLookAndFeel());
            roomy.setSize (row->getWidth() + 300, row->getHeight());
            const auto shown = KSGuiHarness::render (*row);
            const auto whole = KSGuiHarness::render (roomy);
            roomy.setLookAndFeel (nullptr);
            int differing = 0;
            for (int y = 0; y < shown.getHeight(); ++y)
                for (int x = 0; x < shown.getWidth(); ++x)
                    differing += shown.getPixelAt (x, y) != whole.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0) << row->text;
        }
        juce::PopupMenu::dismissAllActiveMenus();
        KSGuiHarness::pumpMessages();
    }
}

namespace
{
    std::map<juce::String, juce::String> tooltipsById (juce::Component& root)
    {
        std::vector<std::pair<juce::String, juce::String>> tips;
        collectTooltips (root, tips);
        std::map<juce::String, juce::String> byId;
        for (const auto& [id, text] : tips)
            byId.emplace (id, text);
        return byId;
    }

    // Pixels that differ between two pictures of one size.
    int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    }
}

// The language switched live on the Display page, as the musician does:
// the main and strummer pages then show what an editor opened in that
// language shows (their caption pictures and words, every tooltip), and
// the tab page's track box speaks it too.
TEST_F (EditorTexts, ALiveLanguageChangeShowsWhatANewEditorShows)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    // The Display page offers English and Chinese.
    for (const int language : { 1, 0 })
    {
        SCOPED_TRACE (language);
        const int before = language == 0 ? 1 : 0;
        LocalAppInfo::getInstance().setLanguage (before);
        closeEditor();
        openEditor();
        const int pages[]{ Zuno3AudioProcessorEditor::mainButton, Zuno3AudioProcessorEditor::strummerButton,
                           Zuno3AudioProcessorEditor::tabButton };
        for (const int page : pages)
            showPage (page);

        const auto oldTips = tooltipsById (*editor);
        const auto oldStrings = KSTranslations::load (LocalAppInfo::getInstance().getLocalisationFolder(), before);
        editor->getPageButton (Zuno3AudioProcessorEditor::settingsButton)->triggerClick();
        ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return editor->getSettingsWindow() != nullptr; }));
        auto& settings = *editor->getSettingsWindow();
        settings.getTab (KSSettingsPanelV1::displayTab).triggerClick();
        KSGuiHarness::pumpMessages();
        settings.getDisplayPage().language->setSelectedId (language + 1, juce::sendNotificationSync);
        ASSERT_EQ (LocalAppInfo::getInstance().getLanguage(), language);
        editor->getPageButton (Zuno3AudioProcessorEditor::settingsButton)->triggerClick();
        KSGuiHarness::pumpUntil ([&] { return editor->getSettingsWindow() == nullptr; });

        std::map<int, juce::Image> live;
        for (const int page : pages)
        {
            showPage (page);
            live[page] = KSGuiHarness::render (*editor);
            keepForReview (*editor, "live_language_" + juce::String (language) + "_page_" + juce::String (page));
        }
        const auto liveTips = tooltipsById (*editor);
        const auto liveTrack = editor->getTabPage()->getTrackBox().getText();

        closeEditor();
        openEditor();
        for (const int page : pages)
        {
            showPage (page);
            // Below the page buttons, whose lit one tells how the page was reached.
            const auto area = juce::Rectangle<int> (0, 50, editor->getWidth(), editor->getHeight() - 50);
            EXPECT_EQ (differingPixels (live[page].getClippedImage (area),
                                        KSGuiHarness::render (*editor).getClippedImage (area)),
                       0)
                << "page " << page;
            keepForReview (*editor, "new_language_" + juce::String (language) + "_page_" + juce::String (page));
        }
        // A text that several keys shared in the old language comes back as
        // the words of one of them: each reads right, though it may not be
        // the wording a new editor picks.
        const auto keysOf = [&] (const juce::String& text) {
            juce::StringArray keys;
            const auto& mappings = oldStrings->getMappings();
            for (int i = 0; i < mappings.size(); ++i)
                if (mappings.getAllValues()[i] == text)
                    keys.add (mappings.getAllKeys()[i]);
            return keys;
        };
        for (const auto& [id, text] : tooltipsById (*editor))
            if (const auto found = liveTips.find (id); found != liveTips.end() && found->second != text)
            {
                const auto keys = keysOf (oldTips.count (id) != 0 ? oldTips.at (id) : juce::String());
                juce::StringArray words;
                for (const auto& key : keys)
                    words.add (KSTranslations::translate (key));
                EXPECT_TRUE (keys.size() > 1 && words.contains (found->second) && words.contains (text))
                    << id << ": " << found->second << " after the change, " << text << " in a new editor";
            }
        EXPECT_EQ (liveTrack, editor->getTabPage()->getTrackBox().getText());
    }
}

// A choice in a menu over the editor: once the menu has closed, what it
// covered is drawn again at once, on the effects page too (whose OpenGL
// drawing can leave the window system's own request unanswered).
TEST_F (EditorTexts, WhatAClosedMenuCoveredIsDrawnAgain)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    openEditor();
    KSGuiHarness::DesktopHost host (*editor);
    for (const int page : { Zuno3AudioProcessorEditor::mainButton, Zuno3AudioProcessorEditor::fxButton })
    {
        SCOPED_TRACE (page);
        showPage (page);
        auto& selector = *editor->getLibrarySelector();
        pointAt (selector);
        KSGuiHarness::mouseDown (selector, selector.getLocalBounds().getCentre().toFloat());
        KSGuiHarness::mouseUp (selector, selector.getLocalBounds().getCentre().toFloat());
        juce::Component* menu = nullptr;
        ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return (menu = shownMenu()) != nullptr; }));
        KSPopupImageIndexButton::CustomTextComponent* row = nullptr;
        std::function<void (juce::Component&)> findRow = [&] (juce::Component& c) {
            if (auto* r = dynamic_cast<KSPopupImageIndexButton::CustomTextComponent*> (&c); r != nullptr && r->ticked)
                row = r;
            for (auto* child : c.getChildren())
                findRow (*child);
        };
        findRow (*menu);
        ASSERT_NE (row, nullptr);

        // The title under the menu counts its paints.
        auto* title = find (*editor, "editor.title");
        ASSERT_NE (title, nullptr);
        KSGuiHarness::PaintCounter counter;
        title->setComponentEffect (&counter);
        KSGuiHarness::pumpMessages();
        const juce::Component::SafePointer<juce::Component> open (menu);
        // The musician points at the row and takes it (the menu polls the
        // pointer, so the row lights first; Return takes the lit row).
        pointAt (*row);
        ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return row->isItemHighlighted(); }));
        const int before = counter.paints;
        KSGuiHarness::pressKey (*row, juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return open == nullptr; }));
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return counter.paints > before; }, 1000))
            << "the title was not drawn again";
        title->setComponentEffect (nullptr);
    }
}
