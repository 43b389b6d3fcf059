#include "base/KSTranslations.h"
#include "base/LocalAppInfo.h"
#include "tests/ui/EditorHarness.h"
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
        { "PatternSwitchC1", true }, { "SeqIconC14", true },      { "REL", true },  { "Pattern slot 1", false },
        { "Release noise volume", false }, { "", false }, { "Track 3", false },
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

    // Rests the pointer on a control until the editor's tooltip window shows its tip.
    juce::String hover (juce::Component& control)
    {
        auto& tips = editor->getTooltipWindow();
        // Tips show only for the application in front, as the musician's is;
        // the window takes the focus once the server shows it.
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] {
            if (auto* peer = control.getPeer())
                peer->grabFocus();
            return juce::Process::isForegroundProcess();
        }));
        // The tooltip window follows the display's own pointer (this test has
        // a display to itself), so that is the one moved.
        const auto& mouse = juce::Desktop::getInstance().getMainMouseSource();
        juce::Desktop::setMousePosition (control.localPointToGlobal (control.getLocalBounds().getCentre()));
        EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return mouse.getComponentUnderMouse() == &control; }));
        const bool shown = KSGuiHarness::pumpUntil ([&] { return tips.isVisible(); }, 5000);
        const auto text = shown ? tips.getTipFor (control) : juce::String();
        if (shown)
            keepForReview (tips, "tooltip_" + control.getComponentID());
        juce::Desktop::setMousePosition (editor->localPointToGlobal (juce::Point<int> (2, 2)));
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
                EXPECT_FALSE (isRawKey (text)) << "language " << language << " page " << page << ": " << id << " shows " << text;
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
