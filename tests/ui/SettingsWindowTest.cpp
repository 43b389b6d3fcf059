#include "base/KSConfigStore.h"
#include "base/KSUserSamplePath.h"
#include "base/KSTranslations.h"
#include "base/LocalAppInfo.h"
#include "tests/ui/AudioThreadStandIn.h"
#include "tests/ui/EditorHarness.h"
#include "ui/fx/KSADSRCurve.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/OpenGLSupport.h"
#include "ui/pages/KSSettingsPanelV1.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include <unistd.h>

namespace
{
    juce::String info (const juce::String& key)
    {
        return KSConfigStore::readConfigValue ("info", key);
    }
}

// The settings window opened by the editor's "Settings" button on the real
// processor with the generated instrument.
class SettingsWindowTest : public EditorHarness
{
protected:
    void SetUp() override
    {
        ASSERT_EQ (generatorError, "");
        startProcessor();
        list().animationOff = true;
        openEditor();
    }

    void TearDown() override
    {
        LinkLauncher::replacement = nullptr;
        LocalAppInfo::getInstance().setLanguage (0);
        for (auto* alert : alerts())
            alert->exitModalState (0);
        KSGuiHarness::pumpMessages();
    }

    KSSettingsPanelV1& open()
    {
        if (editor->getSettingsWindow() == nullptr)
            editor->getPageButton (6)->triggerClick();
        KSGuiHarness::pumpUntil ([&] { return editor->getSettingsWindow() != nullptr; });
        auto* w = editor->getSettingsWindow();
        EXPECT_NE (w, nullptr);
        return *w;
    }

    static std::vector<juce::AlertWindow*> alerts()
    {
        std::vector<juce::AlertWindow*> found;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* a = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                found.push_back (a);
        return found;
    }

    void click (juce::Button& b)
    {
        b.triggerClick();
        KSGuiHarness::pumpMessages();
    }
};

TEST_F (SettingsWindowTest, TabsShowTheirPagesAndEveryOpeningStartsOnSystem)
{
    auto& w = open();
    EXPECT_EQ (w.getBounds().getWidth(), 620);
    EXPECT_EQ (w.getBounds().getHeight(), 605);
    EXPECT_TRUE (w.isOnDesktop());
    EXPECT_EQ (w.getCloseButton().getBounds(), juce::Rectangle<int> (578, 22, 26, 26));
    const int tabX[] { 129, 176, 223, 270, 317 };
    for (int t = 0; t < 5; ++t)
    {
        EXPECT_EQ (w.getTab (t).getBounds(), juce::Rectangle<int> (tabX[t], 21, 27, 27)) << t;
        EXPECT_EQ (w.getPage (t)->getBounds(), juce::Rectangle<int> (11, 60, 598, t == 0 ? 523 : 493)) << t;
    }
    EXPECT_EQ (w.getCurrentPage(), w.getPage (0));
    EXPECT_TRUE (w.getTab (0).getToggleState());

    // Each tab shows its page alone; a tab that is already on stays on.
    for (int t : { 1, 2, 3, 4, 4, 0, 3 })
    {
        click (w.getTab (t));
        for (int k = 0; k < 5; ++k)
        {
            EXPECT_EQ (w.getPage (k)->isVisible(), k == t) << "tab " << t << " page " << k;
            EXPECT_EQ (w.getTab (k).getToggleState(), k == t);
        }
    }

    // The close button hides it at once; the editor destroys it and turns its button off.
    click (w.getCloseButton());
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return editor->getSettingsWindow() == nullptr; }));
    EXPECT_FALSE (editor->getPageButton (6)->getToggleState());

    // Built anew on System; Escape closes it like the button.
    auto& again = open();
    EXPECT_TRUE (again.getPage (0)->isVisible());
    EXPECT_FALSE (again.getPage (3)->isVisible());
    EXPECT_TRUE (again.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (again.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return editor->getSettingsWindow() == nullptr; }));
    EXPECT_FALSE (editor->getPageButton (6)->getToggleState());
}

TEST_F (SettingsWindowTest, OpeningFadesInAndTheEditorsButtonFadesItOut)
{
    list().animationOff = false;
    auto& w = open();
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return w.isVisible() && w.getAlpha() == 1.0f; }, 3000));
    editor->getPageButton (6)->triggerClick();
    // Message by message: a busy machine may run the whole fade within one pump of the queue.
    bool faded = false;
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] {
        faded = faded || juce::Desktop::getInstance().getAnimator().isAnimating();
        return editor->getSettingsWindow() == nullptr && faded;
    }));
    EXPECT_EQ (editor->getSettingsWindow(), nullptr);
    EXPECT_TRUE (faded) << "the proxy fades out";

    // Without animations it shows at once; the editor's button still fades it out.
    list().animationOff = true;
    auto& plain = open();
    EXPECT_TRUE (plain.isVisible());
    EXPECT_EQ (plain.getAlpha(), 1.0f);
}

TEST_F (SettingsWindowTest, DisplayPageStoresItsOptionsAndTellsTheEditor)
{
    // A fresh profile: the "info" settings file does not exist yet; the first write makes it.
    KSConfigStore::getSettingsFile ("info", LocalAppInfo::getInstance().getProductCode()).deleteFile();
    auto& w = open();
    click (w.getTab (KSSettingsPanelV1::displayTab));
    auto& page = w.getDisplayPage();

    struct Case
    {
        juce::Button* box;
        const char* key;
        const char* whenOn;
        const char* whenOff;
    };
    const Case cases[] { { &*page.onTop, "DlgAlwaysOnTop", "true", "false" },
                         { &*page.animationOff, "AnimationEnabled", "false", "true" },
                         { &*page.glOff, "GLEnabled", "false", "true" },
                         { &*page.tooltipsOff, "TooltipEnabled", "false", "true" } };
    for (const auto& c : cases)
    {
        const bool before = c.box->getToggleState();
        click (*c.box);
        EXPECT_EQ (info (c.key), before ? c.whenOff : c.whenOn) << c.key;
        click (*c.box);
        EXPECT_EQ (info (c.key), before ? c.whenOn : c.whenOff) << c.key;
    }

    // Always on top applies to the window at once, and to the sample editor through message 12.
    editor->getPageButton (7)->triggerClick();
    KSGuiHarness::pumpMessages();
    ASSERT_NE (editor->getSampleEditorWindow(), nullptr);
    ASSERT_TRUE (page.onTop->getToggleState());
    click (*page.onTop);
    EXPECT_FALSE (list().dialogsAlwaysOnTop);
    EXPECT_FALSE (w.isAlwaysOnTop()) << "before the editor handles message 12";
    Zuno3ProcessorAccess::controller (*processor).drainEditorQueues();
    EXPECT_FALSE (editor->getSampleEditorWindow()->isAlwaysOnTop());
    click (*page.onTop);
    EXPECT_TRUE (w.isAlwaysOnTop());

    // Tooltips off silences the editor's and this window's tooltips through message 13.
    click (*page.tooltipsOff);
    EXPECT_TRUE (list().tooltipsOff);
    Zuno3ProcessorAccess::controller (*processor).drainEditorQueues();
    EXPECT_FALSE (editor->getTooltipWindow().isPolling());
    EXPECT_FALSE (w.areTooltipsPolling());
    click (*page.tooltipsOff);
    Zuno3ProcessorAccess::controller (*processor).drainEditorQueues();
    EXPECT_TRUE (w.areTooltipsPolling());

    // The skin is stored by its untranslated name; scaling leaves the open editor's size.
    page.skin->setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (list().keyboardSkin, 2);
    EXPECT_EQ (info ("KBSkin"), "Dark Keys");
    const auto size = editor->getBounds();
    page.scaling->setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (list().scalingIndex, 4);
    EXPECT_EQ (info ("ScalingFactor"), "150");
    EXPECT_EQ (editor->getBounds(), size);
    page.language->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (LocalAppInfo::getInstance().getLanguage(), 1);
    EXPECT_EQ (info ("Language"), "Chinese");
}

// Beside the OpenGL box the Display page says how the effects page is
// drawn, in words that fit their place in every language.
TEST_F (SettingsWindowTest, TheOpenGLStateFollowsTheBoxAndFitsBesideItInEachLanguage)
{
    auto& w = open();
    click (w.getTab (KSSettingsPanelV1::displayTab));
    auto& page = w.getDisplayPage();
    const juce::String available = KSOpenGLSupport::drawingKey (KSOpenGLSupport::drawingFor (true));
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ (juce::String (page.glStateKey()), page.glOff->getToggleState() ? "GLStateOff" : available);
        click (*page.glOff);
    }
    for (const int language : { 0, 1, 2 })
    {
        LocalAppInfo::getInstance().setLanguage (language);
        for (const char* key : { "GLStateOn", "GLStateSoft", "GLStateOff", "GLStateNone" })
        {
            const auto text = KSTranslations::translate (key);
            EXPECT_NE (text, key) << "translated in language " << language;
            EXPECT_LE (getUIFont().getStringWidthFloat (text), (float) DisplayPage::glStateArea().getWidth())
                << key << " in language " << language;
        }
    }
}

TEST_F (SettingsWindowTest, SampleAndMidiPagesWriteParametersAndSettings)
{
    auto& w = open();
    auto& sample = w.getSamplePage();
    click (*sample.cycleModes[2]);
    EXPECT_EQ (list().getParameterValue (323), 2.0f);
    KSGuiHarness::pumpMessages();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (sample.cycleModes[(size_t) i]->getToggleState(), i == 2);
    // A change from elsewhere lights exactly the button of its value.
    processor->setParameterFromControl (323, 1.0f, nullptr);
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return sample.cycleModes[1]->getToggleState(); }));
    KSGuiHarness::pumpMessages();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (sample.cycleModes[(size_t) i]->getToggleState(), i == 1);
    click (*sample.cycleModes[2]);
    KSGuiHarness::pumpMessages();
    // A switch written as -1.0 reads as off.
    const bool plusBefore = sample.cyclePlus->getToggleState();
    click (*sample.cyclePlus);
    EXPECT_EQ (list().getParameterValue (324) >= 0.5f, ! plusBefore);
    click (*sample.cyclePlus);
    EXPECT_EQ (list().getParameterValue (324) >= 0.5f, plusBefore);
    EXPECT_EQ (sample.cyclePlus->getToggleState(), plusBefore);
    const bool modifiedBefore = list().isModified();
    click (*sample.cycleReset);
    EXPECT_EQ (list().isModified(), modifiedBefore) << "the reset touches no parameter";
    EXPECT_EQ (sample.envelope->getBounds(), juce::Rectangle<int> (27, 174, 515, 140));

    auto& midi = w.getMidiPage();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (midi.channels[(size_t) i]->getBounds(), juce::Rectangle<int> (57 + 70 * i, 114, 60, 26)) << i;
    // Invert on 6..1 gives 1..6, stored under the strings' keys.
    click (*midi.invert);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (midi.channels[(size_t) i]->getSelectedId(), i + 1);
        EXPECT_EQ (list().midiGuitarChannels[i], i);
        EXPECT_EQ (info ("midiGuitarChannel" + juce::String (6 - i)), juce::String (i + 1));
    }
    midi.channels[0]->setSelectedId (16, juce::sendNotificationSync);
    EXPECT_EQ (info ("midiGuitarChannel6"), "16");
    EXPECT_EQ (list().midiGuitarChannels[0], 15);

    // Every click on either export button flips the mode and stores it.
    const bool channelBefore = midi.exportModes[0]->getToggleState();
    for (int k = 0; k < 3; ++k)
    {
        click (*midi.exportModes[(size_t) (k % 2)]);
        const bool byChannel = midi.exportModes[0]->getToggleState();
        EXPECT_NE (byChannel, midi.exportModes[1]->getToggleState());
        EXPECT_EQ (info ("midiExportMode"), byChannel ? "channel" : "strman") << k;
        EXPECT_EQ (list().midiExportByChannel, byChannel);
        EXPECT_EQ (list().midiExportMode, byChannel ? 0 : 1);
        EXPECT_EQ (byChannel, k % 2 == 0 ? ! channelBefore : channelBefore) << k;
    }

    click (*midi.midiGuitar);
    EXPECT_EQ (info ("midiGuitarMode"), list().midiGuitarMode ? "true" : "false");
    EXPECT_EQ (list().midiGuitarMode, midi.midiGuitar->getToggleState());
    click (*midi.midiOut);
    EXPECT_EQ (list().midiOut, midi.midiOut->getToggleState());
    EXPECT_EQ (info ("midiOut"), list().midiOut ? "true" : "false");
    click (*midi.accents[1]);
    EXPECT_EQ (list().getParameterValue (4), 1.0f);
    if (midi.autoOffVelocity->getToggleState())
        click (*midi.autoOffVelocity);
    else
    {
        click (*midi.autoOffVelocity);
        click (*midi.autoOffVelocity);
    }
    EXPECT_LT (list().getParameterValue (423), 0.5f);
    EXPECT_FALSE (midi.autoOffVelocity->getToggleState());
}

// What the MIDI and Sample pages change is read by the audio thread while it
// renders: a velocity-layer bound dragged, string channels picked in
// MIDI-guitar mode, the round robin reset. The notes played afterwards follow
// the new values, and that thread allocates nothing.
TEST_F (SettingsWindowTest, PageChangesReachTheRenderingAudioThread)
{
    auto& w = open();
    click (w.getTab (KSSettingsPanelV1::midiTab));
    auto& midi = w.getMidiPage();
    ASSERT_TRUE (midi.isShowing());
    if (! list().midiOut)
        click (*midi.midiOut);
    if (! list().midiGuitarMode)
        click (*midi.midiGuitar);
    ASSERT_TRUE (list().midiOut);
    ASSERT_TRUE (list().midiGuitarMode);
    ASSERT_EQ (Zuno3ProcessorAccess::engine (*processor).velocityThresholds.toVector(),
               (std::vector<int32_t> { 95, 63, 31 }));

    AudioThreadStandIn audio (*processor);
    ASSERT_TRUE (audio.renderBlocks (2));
    audio.requested += 300; // rendering on while the pages change

    // The middle bound's thumb (63 at x 200 of 412) dragged right to 47.
    auto& strip = *midi.velocityLayers;
    ASSERT_EQ (strip.getWidth(), 412);
    KSGuiHarness::mouseMove (strip, { 205.0f, 7.0f });
    ASSERT_EQ (strip.selectedIndex, 1);
    KSGuiHarness::mouseDown (strip, { 205.0f, 7.0f });
    for (int x = 210; x <= 260; x += 10)
        KSGuiHarness::mouseDrag (strip, { (float) x, 7.0f });
    KSGuiHarness::mouseUp (strip, { 260.0f, 7.0f });
    EXPECT_EQ (Zuno3ProcessorAccess::engine (*processor).velocityThresholds.toVector(),
               (std::vector<int32_t> { 95, 47, 31 }));

    // String 6 listens on channel 10, the others keep theirs.
    midi.channels[0]->setSelectedId (10, juce::sendNotificationSync);
    EXPECT_EQ (list().midiGuitarChannels[0], 9);
    click (*w.getSamplePage().cycleReset);
    ASSERT_TRUE (audio.renderBlocks (0));

    // A on channel 10 is played on string 6 (fret 5) and echoed on its
    // channel; by pitch alone it would be string 5's open A, echoed on 5.
    audio.noteOnChannels = 0;
    audio.playNote (45, 10);
    ASSERT_TRUE (audio.renderBlocks (4));
    EXPECT_EQ (audio.noteOnChannels.load(), 1u << 9);
    // A fret the generated set holds sounds.
    audio.peak = 0.0f;
    audio.playNote (41, 10);
    ASSERT_TRUE (audio.renderBlocks (8));
    EXPECT_GT (audio.peak.load(), 0.0f);
    EXPECT_EQ (audio.heapCalls.load(), 0u);
}

TEST_F (SettingsWindowTest, SystemPageFolderBrowseAndReadOut)
{
    EXPECT_EQ (SystemPage::folderLabelText ("KeyNotFound"), "");
    EXPECT_EQ (SystemPage::folderLabelText ("FileNotFound"), "");
    EXPECT_EQ (SystemPage::folderLabelText ("/some/folder"), "/some/folder");

    auto& w = open();
    auto& page = w.getSystemPage();
    const auto stored = KSConfigStore::readConfigValue ("inst", "InstDir");
    EXPECT_EQ (page.folder->getText(), stored);
    EXPECT_EQ (page.modulation->getBounds(), juce::Rectangle<int> (27, 294, 515, 140));

    // The read-out follows at the first tick.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return page.memory->getText().endsWith ("MB"); }, 3000));
    EXPECT_EQ (page.voices->getText(), "0");
    EXPECT_TRUE (page.maxVoices->isEnabled());

    // Browse starts at the shown folder; cancelling changes nothing.
    click (*page.browse);
    ASSERT_EQ (chooser.requests.size(), 1u);
    EXPECT_EQ (chooser.requests.back().title, "Select New Path");
    EXPECT_EQ (chooser.requests.back().start, juce::File (stored));
    EXPECT_EQ (chooser.requests.back().flags, 0x49);
    chooser.answer ({});
    EXPECT_EQ (page.folder->getText(), stored);

    // The same folder is refused: label, setting and record stay.
    const auto record = KSUserSamplePath::recordFile();
    record.getParentDirectory().createDirectory();
    record.replaceWithText ("<PROPERTIES><VALUE name=\"SamplePath\" val=\"old\"/></PROPERTIES>");
    click (*page.browse);
    chooser.answer ({ juce::File (stored) });
    EXPECT_EQ (KSUserSamplePath::read(), "old");
    for (auto* alert : alerts())
        alert->exitModalState (0);

    // A folder G inside L: G becomes "InstDir", L the record.
    const auto library = home.folder().getChildFile ("Library");
    const auto moved = library.getChildFile ("Instrument");
    ASSERT_TRUE (juce::File (stored).copyDirectoryTo (moved));
    click (*page.browse);
    chooser.answer ({ moved });
    EXPECT_EQ (page.folder->getText(), moved.getFullPathName());
    EXPECT_EQ (KSConfigStore::readConfigValue ("inst", "InstDir"), moved.getFullPathName());
    EXPECT_EQ (KSUserSamplePath::read(), library.getFullPathName());
    processor->waitForLoadToFinish();

    // Without the record nothing is created.
    record.deleteFile();
    click (*page.browse);
    chooser.answer ({ juce::File (stored) });
    EXPECT_FALSE (record.exists());
    processor->waitForLoadToFinish();
}

TEST_F (SettingsWindowTest, AboutButtonsOpenTheirOwnLinks)
{
    juce::StringArray opened;
    LinkLauncher::replacement = [&] (const juce::String& link) { opened.add (link); };
    auto& w = open();
    click (w.getTab (KSSettingsPanelV1::aboutTab));
    auto& page = w.getAboutPage();
    for (size_t i = 0; i < page.buttons.size(); ++i)
    {
        opened.clear();
        click (*page.buttons[i]);
        EXPECT_EQ (opened, juce::StringArray (AboutPage::links[i].url)) << i;
    }
    EXPECT_EQ (page.buttons[5]->getBounds(), juce::Rectangle<int> (454, 305, 107, 31));
    EXPECT_EQ (page.buttons[0]->getBounds(), juce::Rectangle<int> (377, 263, 26, 26));
    juce::StringArray links;
    for (const auto& link : AboutPage::links)
        links.addIfNotAlreadyThere (link.url);
    EXPECT_EQ (links.size(), 6);
}

// A link opens the desktop's browser (here a stand-in on the search path that
// notes what it was given) and leaves no child of the program behind.
TEST_F (SettingsWindowTest, AboutLinksLeaveNoChildProcessBehind)
{
    const auto bin = home.folder().getChildFile ("bin");
    ASSERT_TRUE (bin.createDirectory().wasOk());
    const auto noted = home.folder().getChildFile ("opened.txt");
    const auto browser = bin.getChildFile ("xdg-open");
    ASSERT_TRUE (
        browser.replaceWithText ("#!/bin/sh\necho \"$1\" >> '" + noted.getFullPathName() + "'\n", false, false, "\n"));
    ASSERT_TRUE (browser.setExecutePermission (true));
    const juce::String path (std::getenv ("PATH"));
    setenv ("PATH", (bin.getFullPathName() + ":" + path).toRawUTF8(), 1);

    auto& w = open();
    click (w.getTab (KSSettingsPanelV1::aboutTab));
    auto& page = w.getAboutPage();
    for (size_t i = 0; i < page.buttons.size(); ++i)
        click (*page.buttons[i]);
    setenv ("PATH", path.toRawUTF8(), 1);

    const auto lines = [&] { return juce::StringArray::fromLines (noted.loadFileAsString().trim()); };
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] {
        return noted.existsAsFile() && lines().size() == (int) page.buttons.size();
    })) << noted.loadFileAsString();
    // Each browser runs on its own: the file takes their lines in any order.
    juce::StringArray expected;
    for (size_t i = 0; i < page.buttons.size(); ++i)
        expected.add (juce::URL (AboutPage::links[i].url).toString (true));
    auto got = lines();
    got.sort (false);
    expected.sort (false);
    EXPECT_EQ (got, expected);
    // No child of this process is left: every shell was waited for.
    const auto self = juce::String ((int) getpid());
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
        if (fields.size() > 2 && fields[2] == self)
            ADD_FAILURE() << "child " << entry.getFile().getFileName() << " state " << fields[1];
    }
}

TEST_F (SettingsWindowTest, PicturesOfEveryPageInEachLanguage)
{
    const char* names[] { "system", "midi", "sample", "display", "about" };
    const char* languages[] { "_en", "_cn", "_jp" };
    for (int language : { 0, 1, 2 })
    {
        LocalAppInfo::getInstance().setLanguage (language);
        auto& w = open();
        KSGuiHarness::pumpUntil ([&] { return w.getSystemPage().memory->getText().isNotEmpty(); }, 2000);
        for (int t = 0; t < 5; ++t)
        {
            click (w.getTab (t));
            // Every page paints its captions inside the window.
            const auto image = KSGuiHarness::render (w);
            EXPECT_EQ (image.getWidth(), 620);
            keepForReview (w, juce::String ("settings_") + names[t] + languages[language]);
        }
        click (w.getCloseButton());
        KSGuiHarness::pumpUntil ([&] { return editor->getSettingsWindow() == nullptr; });
    }
}
