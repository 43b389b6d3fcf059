/*
 * Drives the riff page of a JUCE plugin editor through GoogleTest and compares its controls,
 * sizes, stored flags and files with expected values. The first two tests call static layout and
 * tooltip functions directly; the rest use the RiffPage fixture, whose processor outlives an
 * editor closed with closeEditor(), so a second page() shows what was kept. State wanted at
 * construction has to be set between startProcessor() and page(). Clicks, parameter changes and
 * modal results arrive through the message loop, so the tests pump messages before checking them.
 * References to a page or its viewer end with closeEditor() and have to be fetched again.
 */
#include "base/KSConfigStore.h"
#include "base/LocalAppInfo.h"
#include "params/LoadRiffFileIntoRiffer.h"
#include "riffer/KSRiffFileWriter.h"
#include "tests/ui/RiffPageFixture.h"
#include "ui/kit/KSImageControl.h"
#include "ui/riff/panels/KSRiffPanel.h"
#include "ui/riff/panels/RifferRightPane.h"

#include <cmath>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// Every control's place for a page size, the right-pane flag and a
// selection that leads with a strum block.
TEST (RiffPageLayout, BoundsByMember)
{
    // The bottom toolbar is centred as a block: x shifts by half of the width minus 1077, rounded
    // down. So fileBtn is at 101 for 1280 (203 / 2), 0 for 1077, -1 for 1076 and 296 for 1670. Its
    // y is the height minus 38, and the viewer's height is the page height minus 140: 608 for 748,
    // 832 for 972. autoScrollBtn hangs on the right edge at width minus 30, and 160 further left
    // with the right pane: 1280 - 30 - 160 = 1090.
    const struct
    {
        // Page size first, then the two switches that move controls: the right pane shifts
        // autoScrollBtn, and a leading strum shifts the later part of the property row.
        int w, h;
        bool rightPane, strum;
        // Key into the map that compute returns, and the same ID by which the fixture tests look
        // up the live control. Bounds exist whether or not a control is showing, so entries may
        // overlap: ccCurveBox and pitchBox share part of the row.
        const char* member;
        juce::Rectangle<int> bounds;
    } cases[] = {
        { 1280, 748, false, false, "fileBtn", { 101, 710, 26, 26 } },
        { 1280, 748, false, false, "prevRiffBtn", { 137, 710, 26, 26 } },
        { 1280, 748, false, false, "nextRiffBtn", { 173, 710, 26, 26 } },
        { 1280, 748, false, false, "toolButtons.0", { 220, 710, 26, 26 } },
        { 1280, 748, false, false, "toolButtons.3", { 307, 710, 26, 26 } },
        { 1280, 748, false, false, "toolButtons.6", { 394, 710, 26, 26 } },
        { 1280, 748, false, false, "feedbackBtn", { 441, 710, 26, 26 } },
        { 1280, 748, false, false, "insertVelocitySlider", { 504, 710, 60, 26 } },
        { 1280, 748, false, false, "playBtn", { 740, 710, 26, 26 } },
        { 1280, 748, false, false, "syncBtn", { 889, 710, 26, 26 } },
        { 1280, 748, false, false, "tempoSlider", { 916, 710, 60, 26 } },
        { 1280, 748, false, false, "timeSignatureLabel", { 1006, 710, 60, 26 } },
        { 1280, 748, false, false, "quantizeBox", { 1098, 710, 80, 26 } },
        { 1280, 748, false, false, "exportBtn", { 19, 710, 26, 26 } },
        { 1280, 748, false, false, "riffViewer", { 0, 90, 1280, 608 } },
        { 1280, 748, false, false, "riffNameLabel", { 0, 50, 1280, 40 } },
        { 1280, 748, false, false, "measuresSlider", { 19, 667, 60, 26 } },
        { 1280, 748, false, false, "autoScrollBtn", { 1250, 667, 26, 26 } },
        { 1280, 748, true, false, "autoScrollBtn", { 1090, 667, 26, 26 } },
        { 1440, 748, true, false, "autoScrollBtn", { 1250, 667, 26, 26 } },
        { 1440, 748, false, false, "autoScrollBtn", { 1410, 667, 26, 26 } },
        { 1280, 748, false, false, "fullsizeBtn", { 1244, 12, 26, 26 } },
        { 1280, 748, false, false, "riffViewMode", { 1064, 12, 26, 26 } },
        { 1280, 748, false, false, "keyBox", { 1210, 57, 60, 26 } },
        { 1077, 748, false, false, "fileBtn", { 0, 710, 26, 26 } },
        { 1076, 748, false, false, "fileBtn", { -1, 710, 26, 26 } },
        { 1670, 972, false, false, "fileBtn", { 296, 934, 26, 26 } },
        { 1670, 972, false, false, "riffViewer", { 0, 90, 1670, 832 } },
        // The property row: a leading note puts the velocity after the pitch box,
        // a strum after the strum type.
        { 1280, 748, false, false, "noteEndEditor", { 184, 57, 120, 26 } },
        { 1280, 748, false, false, "pitchBox", { 341, 57, 60, 26 } },
        { 1280, 748, false, false, "velocityIcon", { 411, 57, 26, 26 } },
        { 1280, 748, false, false, "articulationBox", { 605, 57, 120, 26 } },
        { 1280, 748, false, false, "stringBox", { 892, 57, 60, 26 } },
        { 1280, 748, false, true, "velocityIcon", { 471, 57, 26, 26 } },
        { 1280, 748, false, true, "strumTimeSlider", { 692, 57, 60, 26 } },
        { 1280, 748, false, true, "articulationBox", { 762, 57, 120, 26 } },
        { 1280, 748, false, true, "fxTypeBox", { 568, 57, 150, 26 } },
        { 1280, 748, false, false, "ccCurveBox", { 337, 57, 100, 26 } },
    };
    // Rows are independent, so a wrong rectangle is reported and the loop goes on to the next one.
    for (const auto& c : cases)
    {
        const auto b = KSRiffPanelLayout::compute (c.w, c.h, c.rightPane, c.strum);
        // Fatal on purpose: at() below throws for a key that is not in the map, so a missing
        // member has to stop the test here with its name.
        ASSERT_EQ (b.count (c.member), 1u) << c.member;
        EXPECT_EQ (b.at (c.member), c.bounds) << c.member << " at " << c.w << " x " << c.h;
    }
    // The lines stand halfway between neighbouring groups, rounded down. nextRiffBtn ends at 173 +
    // 26 = 199 and toolButtons.0 starts at 220, which gives 209; toolButtons.6 ends at 420 and
    // feedbackBtn starts at 441, which gives 430.
    EXPECT_EQ (KSRiffPanelLayout::separators (KSRiffPanelLayout::compute (1280, 748, false, false)),
               (std::array<int, 4> { 209, 430, 673, 878 }));
}

// A language whose file lacks a tool's key but has its "Win" key shows the
// latter.
TEST (RiffPageLayout, ToolTooltipFallsBackToTheWinKey)
{
    // JUCE owns the installed mappings and deletes them when others are set, so this pointer dies
    // with the next setCurrentMappings call. A copy is taken first; null means that no mappings
    // were installed.
    const auto* installed = juce::LocalisedStrings::getCurrentMappings();
    std::unique_ptr<juce::LocalisedStrings> kept (installed != nullptr ? new juce::LocalisedStrings (*installed) : nullptr);
    // Ownership of the new object passes to JUCE. The text holds a "Win" key for tool 0 and a
    // plain key for tool 3, so both ways of finding a text are used; false makes the key lookup
    // case-sensitive.
    juce::LocalisedStrings::setCurrentMappings (
        new juce::LocalisedStrings ("\"__RiffSelWin\" = \"Pick notes\"\n\"__RiffDraw\" = \"Pencil\"\n", false));
    EXPECT_EQ (KSRiffPanelBase::toolTooltip (0), "Pick notes");
    EXPECT_EQ (KSRiffPanelBase::toolTooltip (3), "Pencil");
    EXPECT_EQ (KSRiffPanelBase::toolTooltip (8), "__RiffGlueWin") << "neither: the key shows";
    // Gives the copy back to JUCE, or null if there was nothing before, so later tests see the
    // earlier language. The checks above are non-fatal, so a failing one still reaches this line.
    juce::LocalisedStrings::setCurrentMappings (kept.release());
}

// Every control by its ID: class, English tooltip, range, items, first state.
TEST_F (RiffPage, ControlsAreBuiltAsTheTableSays)
{
    // Fatal, and placed before the page is built: with an error reported here, the checks that
    // follow would only add noise. The other fixture tests start the same way.
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& p = page();
    EXPECT_TRUE (p.isVisible());
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (0, 0, 1280, 748));

    // Visibility here is the state of a newly opened page: the velocity, pitch, strum, note and
    // lane editors are hidden, while riffNameLabel, which covers the same strip, is shown.
    const struct
    {
        const char* member;
        // Null leaves the tooltip unchecked; it does not claim that the control has none.
        const char* tooltip;
        bool visible;
    } rows[] = {
        { "feedbackBtn", "Play notes while editing", true },
        { "playBtn", "Play / stop", true },
        { "snapBtn", "Snap to grid", true },
        { "firstBarBtn", "Go to the first bar", true },
        { "quantizeBox", "Quantisation", true },
        { "quantizeNoteOffBtn", "Quantise note ends (Alt+Q)", true },
        { "quantizeNoteOnBtn", "Quantise note starts (Q)", true },
        { "timeSignatureLabel", "Time signature", true },
        { "keyBox", "Key", true },
        { "fileBtn", "File", true },
        { "prevRiffBtn", "Previous riff", true },
        { "syncHostPlaybackBtn", "Follow the host's playback", true },
        { "insertVelocitySlider", "Velocity of new notes", true },
        { "exportBtn", "Export", true },
        { "toolButtons.0", "Select", true },
        { "fullsizeBtn", "Full size", true },
        { "showCCBtn", "Show the controller lane", true },
        { "autoScrollBtn", "Follow the play position", true },
        { "themeBtn", "Light or dark riff view", true },
        { "riffViewMode", "String view or piano roll", true },
        { "velocitySlider", nullptr, false },
        { "pitchBox", nullptr, false },
        { "strumTypeBox", nullptr, false },
        { "noteBeginEditor", nullptr, false },
        { "ccLaneBox", nullptr, false },
        { "riffNameLabel", nullptr, true },
        { "measuresSlider", "Measures", true },
    };
    for (const auto& r : rows)
    {
        auto* c = control (r.member);
        // Fatal because the pointer is used right below; the message names the ID that was not
        // found.
        ASSERT_NE (c, nullptr) << r.member;
        EXPECT_EQ (c->isVisible(), r.visible) << r.member;
        if (r.tooltip != nullptr)
        {
            EXPECT_EQ (tooltipOf (r.member), r.tooltip) << r.member;
        }
    }
    // JUCE buttons under one parent that share a non-zero radio group switch each other off, which
    // keeps a single tool chosen. A tooltip beginning with "__" would be a raw translation key,
    // the text shown when neither the plain nor the "Win" key is found.
    for (int i = 0; i < 7; ++i)
    {
        auto* b = control<FXStateButton> ("toolButtons." + juce::String (i));
        ASSERT_NE (b, nullptr);
        EXPECT_EQ (b->getRadioGroupId(), 30);
        EXPECT_FALSE (b->getTooltip().startsWith ("__")) << i << ": " << b->getTooltip();
    }
    // In these lines the typed lookup is the check itself: a control that is missing or of another
    // class gives null.
    EXPECT_NE (control<FXStateButton> ("feedbackBtn"), nullptr);
    EXPECT_NE (control<FXClickButton> ("quantizeVelocityBtn"), nullptr);
    EXPECT_NE (control<KSPopUpClickButtonV1> ("fileBtn"), nullptr);
    EXPECT_NE (control<KSExportClickButton> ("exportBtn"), nullptr);
    EXPECT_NE (control<TimeSignatureLabel> ("timeSignatureLabel"), nullptr);
    EXPECT_NE (control<RiffViewer> ("riffViewer"), nullptr);

    auto* quantize = control<juce::ComboBox> ("quantizeBox");
    ASSERT_EQ (quantize->getNumItems(), 14);
    EXPECT_EQ (quantize->getItemText (0), "1/1");
    EXPECT_EQ (quantize->getItemText (13), "1/64Tri");
    // The riffer keeps its grid as a zero-based index into this box, so the order of the items is
    // part of what a stored value means; reordering them would change existing riffs.
    EXPECT_EQ (quantize->getSelectedItemIndex(), riffer().getQuantize());
    auto* key = control<juce::ComboBox> ("keyBox");
    ASSERT_EQ (key->getNumItems(), 24);
    EXPECT_EQ (key->getItemText (12), "Cm");
    auto* lanes = control<juce::ComboBox> ("ccLaneBox");
    // Pitch bend comes first, followed by the 128 MIDI controllers, so a controller's item index
    // is its number plus one: controller 0 is item 1 and controller 127 is item 128.
    ASSERT_EQ (lanes->getNumItems(), 129);
    EXPECT_EQ (lanes->getItemText (0), "Bend");
    EXPECT_EQ (lanes->getItemText (1), "0.BankSel MSB");
    EXPECT_EQ (lanes->getItemText (128), "127.Poly Mode On");
    EXPECT_FALSE (lanes->isEnabled());
    EXPECT_EQ (control<juce::ComboBox> ("articulationBox")->getNumItems(), 7);
    EXPECT_EQ (control<juce::ComboBox> ("fxTypeBox")->getNumItems(), 12);
    // Strings are shown counted from one, so index 5 reads "6".
    EXPECT_EQ (control<juce::ComboBox> ("stringBox")->getItemText (5), "6");

    auto* bars = control<KSTextSlider> ("measuresSlider");
    EXPECT_EQ (bars->getMinimum(), 1.0);
    EXPECT_EQ (bars->getMaximum(), 256.0);
    // The slider takes its first value from the riffer, so the check compares the two instead of
    // fixing a number.
    EXPECT_EQ (bars->getValue(), riffer().getMeasureCount());
    // The bar count and a controller value draw their text a pixel higher.
    for (const auto& [member, dy] : { std::pair { "measuresSlider", -1 }, { "ccValueSlider", -1 }, { "tempoSlider", 0 } })
    {
        EXPECT_EQ (control<KSTextSlider> (member)->textOffsetX, 0) << member;
        EXPECT_EQ (control<KSTextSlider> (member)->textOffsetY, dy) << member;
    }
    auto* tempo = control<KSTextSlider> ("tempoSlider");
    EXPECT_EQ (tempo->getMinimum(), 1.0);
    EXPECT_EQ (tempo->getMaximum(), 300.0);
    auto* strumTime = control<KSTextSlider> ("strumTimeSlider");
    EXPECT_EQ (strumTime->getMaximum(), 1000.0);
    EXPECT_EQ (control<KSTextSlider> ("gradientSlider")->getMinimum(), -100.0);
    EXPECT_TRUE (control<juce::Button> ("strumReleaseTypeBtn")->getToggleState());

    // The file menu: seven commands with icons; both exports share one.
    auto& menu = p.getFileMenu();
    // The iterator also stops at separators, so the count of seven below leaves no room for one in
    // this menu.
    juce::PopupMenu::MenuItemIterator items (menu);
    std::vector<juce::PopupMenu::Item*> entries;
    // The stored pointers lead to items inside the menu itself, so the menu must stay alive and
    // unchanged while entries is in use.
    while (items.next())
        entries.push_back (&items.getItem());
    ASSERT_EQ (entries.size(), 7u);
    EXPECT_EQ (entries[0]->text, "New riff (Ctrl+Shift+N)");
    EXPECT_EQ (entries[1]->text, "Open riff... (Ctrl+O)");
    for (auto* e : entries)
    {
        EXPECT_TRUE (e->isEnabled);
        ASSERT_NE (e->image, nullptr) << e->text;
    }
    // getPixelData returns the shared pixel object, so comparing two of them asks whether both
    // items use the same image, not merely whether the pictures look alike.
    const auto iconOf = [] (juce::PopupMenu::Item* e) { return dynamic_cast<juce::DrawableImage*> (e->image.get())->getImage(); };
    EXPECT_EQ (iconOf (entries[5]).getPixelData(), iconOf (entries[6]).getPixelData()) << "both exports: one picture";
    EXPECT_EQ (iconOf (entries[0]).getWidth(), 52);
    EXPECT_EQ (iconOf (entries[0]).getHeight(), 52);

    pictures ("riff_page_1280x748");

    // The riff browser is built when first asked for, as its own window.
    EXPECT_EQ (p.getLoadWindow(), nullptr);
    p.showRiffLoadWindow();
    ASSERT_NE (p.getLoadWindow(), nullptr);
    EXPECT_TRUE (p.getLoadWindow()->isOnDesktop());
    EXPECT_TRUE (p.getLoadWindow()->isVisible());
    auto* browser = p.getLoadWindow();
    // Hidden first so that the second request has something to prove: it must show the same window
    // again, not build another one.
    browser->setVisible (false);
    p.showRiffLoadWindow();
    EXPECT_EQ (p.getLoadWindow(), browser) << "one browser per page";
    EXPECT_TRUE (browser->isVisible());
    // Left hidden because the browser is a desktop window of its own and would otherwise stay on
    // screen over what follows.
    browser->setVisible (false);
}

// A fresh instance: piano roll, dark view, top pane, no right pane or
// controller lane, not full size; the tempo shows rounded.
TEST_F (RiffPage, FreshInstanceShowsTheDefaultView)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    // The processor is started without a page so that the tempo is already in place when the
    // toolbar is built; 119.6 must then show as 120 although no refresh message was sent.
    startProcessor();
    riffer().setTempo (119.6f);
    auto& p = page();
    EXPECT_FALSE (p.getRiffViewer().isStringView());
    EXPECT_FALSE (control<juce::Button> ("themeBtn")->getToggleState()) << "dark";
    // The button's on state stands for the light view: switched off, it goes with theme 1, and the
    // toggle test below gets theme 0 after one click.
    EXPECT_EQ (p.getRiffViewer().theme, 1);
    EXPECT_TRUE (control<juce::Button> ("showTopPaneBtn")->getToggleState());
    EXPECT_FALSE (control<juce::Button> ("showRightPaneBtn")->getToggleState());
    EXPECT_FALSE (control<juce::Button> ("showCCBtn")->getToggleState());
    EXPECT_FALSE (control<juce::Button> ("fullsizeBtn")->getToggleState());
    EXPECT_TRUE (control<juce::Button> ("autoScrollBtn")->getToggleState());
    EXPECT_EQ (control<KSTextSlider> ("tempoSlider")->getValue(), 120.0);
    EXPECT_TRUE (control<KSTextSlider> ("tempoSlider")->isEnabled());
    // The editor's own limit has to agree with minimumHeightFor. Only the top pane and the
    // controller lane together raise the minimum to 912; with one of them it stays at 748.
    EXPECT_EQ (editor->getConstrainer().getMinimumHeight(), 748);
    EXPECT_EQ (KSRiffPanel::minimumHeightFor (true, true), 912);
    EXPECT_EQ (KSRiffPanel::minimumHeightFor (true, false), 748);
    EXPECT_EQ (KSRiffPanel::minimumHeightFor (false, true), 748);
    // These controls sit at y 57, inside the strip from 50 to 90 that riffNameLabel fills, so
    // either they or the label should be seen.
    for (auto* c : { "velocitySlider", "noteBeginEditor", "ccValueSlider", "pitchIcon" })
        EXPECT_FALSE (control (c)->isVisible()) << c;
    EXPECT_TRUE (control ("riffNameLabel")->isVisible());
}

// Host-playback sync on when the page is built: sync and tempo are greyed
// and the ruler follows the host every 20 ms; sync alone greys the tempo
// and the signature.
TEST_F (RiffPage, SyncStatesAtConstruction)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    // Set before page(), so the checks cover what the constructor reads from the parameter and not
    // what a later change would trigger.
    list().setParameterValue (KFGParameterList::rifferSyncHost, 1.0f);
    page();
    EXPECT_TRUE (control<juce::Button> ("syncHostPlaybackBtn")->getToggleState());
    EXPECT_FALSE (control ("syncBtn")->isEnabled());
    EXPECT_FALSE (control ("tempoSlider")->isEnabled());
    // A running timer 2 is the visible sign that the ruler follows the host; the second half
    // expects it stopped once this parameter is off.
    EXPECT_TRUE (editor->getRiffPage()->getRiffViewer().getRuler().isTimerRunning (2));
    // The next states must again be met during construction, so the editor goes while the
    // processor and its parameters stay.
    closeEditor();

    list().setParameterValue (KFGParameterList::rifferSyncHost, 0.0f);
    list().setParameterValue (KFGParameterList::riffSyncToggle, 1.0f);
    page();
    // This is where the two switches differ: following the host's playback greys the sync button
    // too, while plain sync leaves it usable so that it can be turned off again.
    EXPECT_TRUE (control ("syncBtn")->isEnabled());
    EXPECT_FALSE (control ("tempoSlider")->isEnabled());
    EXPECT_FALSE (control ("timeSignatureLabel")->isEnabled());
    EXPECT_FALSE (editor->getRiffPage()->getRiffViewer().getRuler().isTimerRunning (2));
}

// A bound button follows its parameter both ways.
TEST_F (RiffPage, BoundButtonsFollowTheirParameters)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    page();
    auto* feedback = control<FXStateButton> ("feedbackBtn");
    // The starting value is read, not assumed, and the parameter is set to its opposite, so the
    // test works from either state.
    const bool before = feedback->getToggleState();
    processor->setParameterNotifying (34, before ? 0.0f : 1.0f, false);
    // The parameter reaches the button by way of the message loop, so the test waits for the
    // change instead of reading the button at once.
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return feedback->getToggleState() != before; }));
    // The parameter now holds the opposite of before, so a single click must bring both it and the
    // button back to before.
    feedback->triggerClick();
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return list().isOn (34) == before; }));
    EXPECT_EQ (feedback->getToggleState(), before);

    // A second pair, checked in the direction from button to parameter alone, so that one binding
    // cannot pass for another.
    auto* metronome = control<FXStateButton> ("metronomeBtn");
    const bool clicks = list().isOn (35);
    metronome->triggerClick();
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return list().isOn (35) != clicks; }));
}

// The keys the page takes, and what it leaves to the viewer.
TEST_F (RiffPage, KeysTurnIntoToolbarCommands)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& p = page();
    // On Linux JUCE's commandModifier is the Ctrl key, which matches the shortcuts written in the
    // file menu's texts.
    const auto ctrlShift = juce::ModifierKeys (juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);
    auto* snap = control<juce::Button> ("snapBtn");
    auto* play = control<juce::Button> ("playBtn");

    const bool snapped = snap->getToggleState();
    // The key is acted on and still reported as unused. Returning true would end JUCE's search for
    // a handler and the viewer would not see it.
    EXPECT_FALSE (p.keyPressed (juce::KeyPress ('j'))) << "J is the viewer's too";
    KSGuiHarness::pumpMessages();
    EXPECT_NE (snap->getToggleState(), snapped);
    // The riffer's field must move with the button, since a button that changed on its own would
    // leave the grid as it was.
    EXPECT_EQ (riffer().snapToGrid, snap->getToggleState());

    const bool following = p.isAutoScrollOn();
    // This one is checked without pumping messages: following flips inside keyPressed, and the
    // button has to agree straight away.
    EXPECT_TRUE (p.keyPressed (juce::KeyPress ('F')));
    EXPECT_NE (p.isAutoScrollOn(), following);
    EXPECT_EQ (control<juce::Button> ("autoScrollBtn")->getToggleState(), p.isAutoScrollOn());

    const bool playing = list().isOn (KFGParameterList::rifferPlayToggle);
    EXPECT_TRUE (p.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return list().isOn (KFGParameterList::rifferPlayToggle) != playing; }));
    EXPECT_NE (play->getToggleState(), playing);
    // Pressed a second time so that playback is back in its first state before the remaining keys
    // are tried.
    p.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_TRUE (KSGuiHarness::pumpUntil ([&] { return list().isOn (KFGParameterList::rifferPlayToggle) == playing; }));

    // From here on the return values are what counts. The same letters appear with and without
    // modifiers because the modifiers decide whether the page or the viewer gets the key.
    EXPECT_TRUE (p.keyPressed (juce::KeyPress ('n', ctrlShift, 0)));
    EXPECT_TRUE (p.keyPressed (juce::KeyPress ('o', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (p.keyPressed (juce::KeyPress ('V', juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (p.keyPressed (juce::KeyPress ('v'))) << "plain V: the viewer's";
    EXPECT_FALSE (p.keyPressed (juce::KeyPress ('n'))) << "N without its modifiers: the viewer's";
    // Runs whatever the commands have queued while the page still exists.
    KSGuiHarness::pumpMessages();
}

// The view toggles: the parameter list's flags, the minimum height and the
// editor's size after each; the theme written to the settings at once.
TEST_F (RiffPage, ViewTogglesKeepTheirFlagsAndSizes)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    const auto settings = KSConfigStore::getSettingsFile ("info", LocalAppInfo::getInstance().getProductCode());
    auto& p = page();
    // Deleted after the page was built, so a file found later can only come from the click and not
    // from start-up.
    settings.deleteFile();
    ASSERT_FALSE (settings.existsAsFile());

    // triggerClick posts a message and returns, so without the pump below the checks would still
    // see the old state. The other triggerClick calls in this test are followed by a pump for the
    // same reason.
    control<juce::Button> ("themeBtn")->triggerClick();
    KSGuiHarness::pumpMessages();
    EXPECT_FALSE (list().riffDark);
    EXPECT_EQ (p.getRiffViewer().theme, 0);
    EXPECT_TRUE (settings.existsAsFile()) << "written at once, the file created";
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "riffInDark"), "false");
    control<juce::Button> ("themeBtn")->triggerClick();
    KSGuiHarness::pumpMessages();
    // Both directions are read back from the file, since a value written by the first click alone
    // would leave "false" behind.
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "riffInDark"), "true");

    // The right pane moves the follow button.
    editor->setSize (1440, 748);
    KSGuiHarness::pumpMessages();
    control<juce::Button> ("showRightPaneBtn")->triggerClick();
    KSGuiHarness::pumpMessages();
    EXPECT_TRUE (list().riffRightPanelVisible);
    // 1440 - 30 - 160 = 1250 with the pane; without it the button goes back to 1440 - 30 = 1410.
    EXPECT_EQ (control ("autoScrollBtn")->getX(), 1250);
    control<juce::Button> ("showRightPaneBtn")->triggerClick();
    KSGuiHarness::pumpMessages();
    EXPECT_FALSE (list().riffRightPanelVisible);
    EXPECT_EQ (control ("autoScrollBtn")->getX(), 1410);

    // The controller lane with the top pane needs 912; the editor grows to it.
    editor->setSize (1280, 800);
    KSGuiHarness::pumpMessages();
    control<juce::Button> ("showCCBtn")->triggerClick();
    KSGuiHarness::pumpMessages();
    EXPECT_TRUE (list().riffCCVisible);
    EXPECT_EQ (list().riffCCHeight, 160);
    // 800 was allowed until the lane appeared. Raising the minimum is not enough by itself: the
    // editor has to be resized too, which the height check below shows.
    EXPECT_EQ (editor->getConstrainer().getMinimumHeight(), 912);
    EXPECT_EQ (editor->getHeight(), 912);
    pictures ("riff_page_cc_and_top_pane");

    // Top pane off, then on again in an editor 1000 high: the lane takes what the
    // map leaves.
    for (const auto& c : { std::pair { 300, 170 }, std::pair { 400, 160 } })
    {
        // The lane stays switched on throughout, so turning the top pane off drops the minimum to
        // 748 and turning it on makes the lane's height be worked out again.
        control<juce::Button> ("showTopPaneBtn")->triggerClick();
        KSGuiHarness::pumpMessages();
        EXPECT_FALSE (list().riffTopPanelVisible);
        EXPECT_EQ (editor->getConstrainer().getMinimumHeight(), 748);
        editor->setSize (1280, 1000);
        KSGuiHarness::pumpMessages();
        // The viewer's own layout keeps these; the example sets them just before
        // the click.
        list().riffStringView = true;
        // A map height of 300 gives the lane 170. With 400, a lane that paid for the whole
        // difference would be left with 70, but 160 is expected, so the lane does not shrink below
        // the height it first opened with.
        list().riffTabHeight = c.first;
        control<juce::Button> ("showTopPaneBtn")->triggerClick();
        KSGuiHarness::pumpMessages();
        EXPECT_TRUE (list().riffTopPanelVisible);
        EXPECT_EQ (list().riffCCHeight, c.second) << "tab height " << c.first;
    }
    // Put back by hand because the flag was set behind the viewer's back; the view mode click
    // further down must start from the piano roll to end in string view.
    list().riffStringView = false;

    // Full size: 87 % and 90 % of the display; off again: 1280 x 748 with the
    // default panes.
    control<juce::Button> ("fullsizeBtn")->triggerClick();
    KSGuiHarness::pumpMessages();
    const auto full = editor->getRiffPageFullSize();
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // The products are cut to whole pixels, not rounded, and use float factors; working them out
    // in another way could differ by one pixel on some displays.
    EXPECT_EQ (full.x, (int) (area.getWidth() * 0.87f));
    EXPECT_EQ (full.y, (int) (area.getHeight() * 0.9f));
    EXPECT_EQ (editor->getWidth(), full.x);
    EXPECT_EQ (editor->getHeight(), full.y);
    EXPECT_TRUE (list().riffFullsize);
    EXPECT_EQ (list().riffPanelWidth, full.x);
    // The 140 units around the viewer are the same as at normal size, where a height of 748 leaves
    // 608.
    EXPECT_EQ (control ("riffViewer")->getHeight(), full.y - 140);
    pictures ("riff_page_full_size");
    control<juce::Button> ("fullsizeBtn")->triggerClick();
    KSGuiHarness::pumpMessages();
    // Leaving full size does not bring back the earlier panes: the controller lane was on before
    // and must now be off, in the flag as well as on its button.
    EXPECT_FALSE (list().riffFullsize);
    EXPECT_FALSE (list().riffCCVisible);
    EXPECT_FALSE (list().riffRightPanelVisible);
    EXPECT_TRUE (list().riffTopPanelVisible);
    EXPECT_FALSE (control<juce::Button> ("showCCBtn")->getToggleState());
    EXPECT_EQ (editor->getWidth(), 1280);
    EXPECT_EQ (editor->getHeight(), 748);

    // The view mode, and a reopened editor restores what was chosen.
    control<juce::Button> ("riffViewMode")->triggerClick();
    KSGuiHarness::pumpMessages();
    EXPECT_TRUE (list().riffStringView);
    EXPECT_TRUE (p.getRiffViewer().isStringView());
    // After this p refers to a page that is gone, so the later checks go through
    // editor->getRiffPage(). The processor stays, and its parameter list carries the choices over
    // to the new page.
    closeEditor();
    page();
    EXPECT_TRUE (control<juce::Button> ("riffViewMode")->getToggleState());
    EXPECT_TRUE (editor->getRiffPage()->getRiffViewer().isStringView());
    EXPECT_FALSE (control<juce::Button> ("fullsizeBtn")->getToggleState());
}

// Resizing to exactly the full size turns the switch on without a click;
// reopened in full-size mode the page comes back full size.
// The layout a musician set up comes back after quitting: string view, the
// controller lane and its height, the right pane on its tab, the top pane,
// the piano roll's note options and the note area's height.
TEST_F (RiffPage, TheLayoutComesBackAfterQuitAndRestart)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    auto& p = page();
    editor->setSize (1440, 1000);
    KSGuiHarness::pumpMessages();
    auto& viewer = p.getRiffViewer();
    // A fatal assertion inside a lambda leaves only the lambda, so a missing control is reported
    // and skipped while the test itself runs on.
    const auto click = [&] (juce::Component* c) {
        ASSERT_NE (c, nullptr);
        KSGuiHarness::click (*c);
        KSGuiHarness::pumpMessages();
    };
    // In the piano roll: colours by string on, notes of a string unconnected.
    ASSERT_FALSE (viewer.isStringView());
    // One click each: the colours go from off to on and the connections from on to off. Both
    // therefore differ from a fresh instance when they are looked at after the restart.
    click (find (viewer, "noteColourButton"));
    click (find (viewer, "connectNotesButton"));
    click (control ("showCCBtn"));
    // The lane dragged 60 px higher.
    // The pointer moves on the screen while the divider follows it.
    const auto grab = viewer.getLocalPoint (&viewer.getResizer(), juce::Point<float> (300.0f, 2.0f));
    KSGuiHarness::mouseMove (viewer, grab);
    KSGuiHarness::mouseDown (viewer, grab);
    // Drag distances count from the press and do not add up: -30 followed by -58 lifts the divider
    // by 58, so the lane grows from 160 to 218.
    KSGuiHarness::mouseDrag (viewer, grab.translated (0.0f, -30.0f));
    KSGuiHarness::mouseDrag (viewer, grab.translated (0.0f, -58.0f));
    KSGuiHarness::mouseUp (viewer, grab.translated (0.0f, -58.0f));
    KSGuiHarness::pumpMessages();
    const int laneHeight = viewer.getViewport (RiffViewer::controllerViewportIndex).getHeight();
    EXPECT_EQ (laneHeight, 160 + 58);
    click (control ("showRightPaneBtn"));
    click (find (viewer, "riff.rightPane.midiTabBtn"));
    click (control ("riffViewMode"));
    ASSERT_TRUE (viewer.isStringView());
    click (control ("showTopPaneBtn"));
    EXPECT_FALSE (list().riffTopPanelVisible);
    // Measured after the last change to the layout, since hiding the top pane can alter the map's
    // height. The restarted page is compared with this number at the same window size.
    const int tabHeight = viewer.getViewport (RiffViewer::mapViewportIndex).getHeight();
    const auto layout = list().riffLayoutSettings();
    pictures ("riff_page_layout_before_quit");

    // Quit: editor, then processor.
    closeEditor();
    // JUCE requires an editor to be gone before its processor, so the order of these two steps
    // matters. Destroying the processor is what turns a closed window into a real quit.
    processor.reset();

    startProcessor();
    // Compared before a page exists: the new processor has to restore the layout by itself,
    // without help from the editor.
    EXPECT_EQ (list().riffLayoutSettings(), layout);
    auto& again = page();
    // The stored heights are only comparable in an editor of the same size as before.
    editor->setSize (1440, 1000);
    KSGuiHarness::pumpMessages();
    auto& v = again.getRiffViewer();
    EXPECT_TRUE (v.isStringView());
    EXPECT_TRUE (control<juce::Button> ("riffViewMode")->getToggleState());
    EXPECT_FALSE (control<juce::Button> ("showTopPaneBtn")->getToggleState());
    EXPECT_FALSE (v.getTopPane()->isVisible());
    EXPECT_TRUE (control<juce::Button> ("showCCBtn")->getToggleState());
    EXPECT_TRUE (v.getViewport (RiffViewer::controllerViewportIndex).isVisible());
    EXPECT_EQ (v.getViewport (RiffViewer::controllerViewportIndex).getHeight(), laneHeight);
    EXPECT_EQ (v.getViewport (RiffViewer::mapViewportIndex).getHeight(), tabHeight);
    EXPECT_TRUE (control<juce::Button> ("showRightPaneBtn")->getToggleState());
    // The cast gives the concrete pane, which is needed to ask whether its MIDI tab was reopened
    // and not just whether some pane is showing.
    auto* pane = dynamic_cast<RifferRightPane*> (v.getRightPane());
    ASSERT_NE (pane, nullptr);
    EXPECT_TRUE (pane->isVisible());
    EXPECT_TRUE (pane->getMidiPanel().isVisible());
    pictures ("riff_page_layout_after_restart");
    // Back in the piano roll: its note options.
    click (control ("riffViewMode"));
    // Looked at after switching back, because both options belong to the piano roll and the page
    // was restored in string view. The map's own fields are checked as well as the buttons.
    EXPECT_TRUE (find<juce::Button> (v, "noteColourButton")->getToggleState());
    EXPECT_FALSE (find<juce::Button> (v, "connectNotesButton")->getToggleState());
    EXPECT_TRUE (v.getPianoRollMap().colourByString);
    EXPECT_FALSE (v.getPianoRollMap().pianoRollOption);

    // An instance that changes nothing writes nothing: another one's layout stays.
    closeEditor();
    // Stands in for another instance's write, made while this processor is still alive. This one
    // switched the view mode but left the lane at 218, so if quitting wrote its own height, the
    // 300 would be lost.
    ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "riffCCHeight", "300"));
    processor.reset();
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "riffCCHeight"), "300");
}

// The size alone is the input here: no switch is clicked, yet the button and the stored flag must
// both follow from it.
TEST_F (RiffPage, FullSizeFollowsTheSizeGiven)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    page();
    const auto full = editor->getRiffPageFullSize();
    editor->setSize (full.x, full.y);
    KSGuiHarness::pumpMessages();
    EXPECT_TRUE (control<juce::Button> ("fullsizeBtn")->getToggleState());
    EXPECT_TRUE (list().riffFullsize);
    closeEditor();
    // The new editor is given no size, so the full size it opens with has to come from what the
    // processor's list kept.
    page();
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (editor->getWidth(), full.x);
    EXPECT_EQ (editor->getHeight(), full.y);
    EXPECT_TRUE (control<juce::Button> ("fullsizeBtn")->getToggleState());
}

// Message 7 after a riff file was opened refreshes the toolbar; message 0
// with sync on greys the tempo and the signature but updates their texts.
TEST_F (RiffPage, RefreshesFollowTheRiffer)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    auto& r = riffer();
    // The riffer and the riff it holds keep separate meters and grids, so both are set before the
    // riff goes into the file.
    r.getRiff().setKey (14);
    r.setMeasureCount (12);
    r.setTempo (96.4f, true);
    r.setTimeSignature (6, 8, true);
    r.getRiff().timeSigNumerator = 6;
    r.getRiff().timeSigDenominator = 8;
    r.setQuantize (3);
    r.getRiff().quantize = 3;
    r.setLoopMode (true);
    const auto file = openRiffFile ("Opened Riff");
    // Everything is now changed to other values; otherwise the checks after loading would pass
    // even if nothing had been read from the file.
    r.getRiff().setKey (0);
    r.setMeasureCount (16);
    r.setTempo (120.0f, true);
    r.setTimeSignature (4, 4, true);
    r.setLoopMode (false);

    auto& p = page();
    bool done = false;
    loadRiffFileIntoRiffer (&list(), file.getFullPathName(), [&] { done = true; });
    // Checked without pumping messages: the callback has to run before loadRiffFileIntoRiffer
    // returns.
    ASSERT_TRUE (done);
    post (7);
    EXPECT_EQ (control<juce::Label> ("riffNameLabel")->getText(), "Opened Riff");
    EXPECT_EQ (control<juce::ComboBox> ("keyBox")->getSelectedItemIndex(), 14);
    EXPECT_EQ (control<KSTextSlider> ("measuresSlider")->getValue(), 12.0);
    // The tempo box shows whole numbers: 96.4 becomes 96, and further down 133.5 becomes 134.
    EXPECT_EQ (control<KSTextSlider> ("tempoSlider")->getValue(), 96.0);
    EXPECT_EQ (control<juce::Label> ("timeSignatureLabel")->getText(), "6/8");
    EXPECT_EQ (control<juce::ComboBox> ("quantizeBox")->getSelectedItemIndex(), 3);
    EXPECT_TRUE (control<juce::Button> ("loopBtn")->getToggleState());

    processor->setParameterNotifying (KFGParameterList::riffSyncToggle, 1.0f, false);
    // The refresh below depends on sync being on, so the test first waits until the change has
    // reached the toolbar.
    KSGuiHarness::pumpUntil ([&] { return control<juce::Button> ("syncBtn")->getToggleState(); });
    r.setTempo (133.5f);
    r.setTimeSignature (3, 4, false);
    post (0);
    EXPECT_EQ (control<KSTextSlider> ("tempoSlider")->getValue(), 134.0);
    EXPECT_FALSE (control ("tempoSlider")->isEnabled());
    EXPECT_EQ (control<juce::Label> ("timeSignatureLabel")->getText(), "3/4");
    EXPECT_FALSE (control ("timeSignatureLabel")->isEnabled());
    // Shows that the tempo display was really refreshed, in addition to the value it ended with.
    EXPECT_GT (p.tempoDisplayUpdates, 0);
}

// Saving writes the riff's own file; a file gone since opens the save
// window; a failed write keeps the "*" and says so.
TEST_F (RiffPage, SavingWritesOnlyWhatSucceeded)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    auto& r = riffer();
    auto& p = page();
    // The names carry characters that are awkward in file names. The label must show them
    // unchanged, while the file must lie directly in the riff folder, so a slash may not open a
    // subfolder.
    for (const juce::String name : { "Riff A", "v1.2 take", "odd: name", "slash/name" })
    {
        const auto file = openRiffFile (name);
        EXPECT_EQ (file.getParentDirectory(), LocalAppInfo::getInstance().getRiffFolder()) << name;
        // The file was made with another bar count, so finding 9 in it afterwards proves that this
        // save wrote it.
        r.setMeasureCount (9);
        r.getRiff().setSaved (false, false);
        p.updateRiffNameLabel();
        EXPECT_EQ (control<juce::Label> ("riffNameLabel")->getText(), name + "*");
        p.saveRiff();
        EXPECT_EQ (control<juce::Label> ("riffNameLabel")->getText(), name) << "the star goes";
        EXPECT_EQ (p.getSaveWindow(), nullptr);
        // Read from disk again; null would mean that the file cannot be parsed as XML.
        const auto back = juce::parseXML (file);
        ASSERT_NE (back, nullptr) << name;
        EXPECT_EQ (back->getIntAttribute ("Measures"), 9) << name;
        // Back to 16 so that the next file does not start with 9, which would let its check pass
        // without a save.
        r.setMeasureCount (16);
    }

    // Deleted behind the page's back: the save window instead of a write.
    const auto gone = openRiffFile ("Gone");
    gone.deleteFile();
    p.saveRiff();
    ASSERT_NE (p.getSaveWindow(), nullptr);
    EXPECT_TRUE (p.getSaveWindow()->isCurrentlyModal());
    EXPECT_FALSE (gone.existsAsFile());
    // 0 dismisses the window without saving. JUCE delivers modal results later, through the
    // message loop, hence the pump.
    p.getSaveWindow()->exitModalState (0);
    KSGuiHarness::pumpMessages();

    // A folder nothing can be written into (for root too): the file stays as
    // it was, the "*" stays, a box tells.
    const auto kept = openRiffFile ("Kept");
    // Kept to compare the full text, so a file that was cut short or partly rewritten is noticed
    // too.
    const auto before = kept.loadFileAsString();
    r.setMeasureCount (5);
    r.getRiff().setSaved (false, false);
    UnwritableFolder locked (kept.getParentDirectory());
    // Where the folder cannot be locked the save would succeed, so the rest of the test would say
    // nothing and is skipped.
    if (! locked.holds())
        GTEST_SKIP() << "this file system lets the folder be written";
    // Emptied just before the save, so the single box counted below belongs to it.
    boxes.clear();
    p.saveRiff();
    // Taken while the folder is still locked. The lock is then released before the file is read
    // back and compared.
    const bool failed = ! r.getRiff().saved;
    locked.release();
    EXPECT_EQ (kept.loadFileAsString(), before);
    EXPECT_TRUE (failed);
    EXPECT_EQ (control<juce::Label> ("riffNameLabel")->getText(), "Kept*");
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes.front().options.getMessage(), "The riff could not be saved. Its file was left as it was.");
}

// The save window's answers: 0 changes nothing; 1 takes the riff's meter
// and grid unless the riffer follows the host, and the "*" goes.
TEST_F (RiffPage, SaveAsResults)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    auto& r = riffer();
    auto& p = page();
    // The four combinations of sync and answer are run; only answer 1 without sync may change the
    // riffer's meter and grid.
    for (const bool sync : { false, true })
    {
        processor->setParameterNotifying (KFGParameterList::riffSyncToggle, sync ? 1.0f : 0.0f, false);
        ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return control<juce::Button> ("syncBtn")->getToggleState() == sync; }));
        for (const int result : { 0, 1 })
        {
            // The riffer and its riff are given different values, 4/4 with grid 4 against 3/8 with
            // grid 2, so the result shows whose values won. They are set again in each pass
            // because an accepted answer overwrites the riffer's.
            r.setTimeSignature (4, 4, false);
            r.setQuantize (4);
            r.getRiff().timeSigNumerator = 3;
            r.getRiff().timeSigDenominator = 8;
            r.getRiff().quantize = 2;
            r.getRiff().setSaved (false, false);
            p.showSaveRiffWindow();
            auto* window = p.getSaveWindow();
            ASSERT_NE (window, nullptr);
            EXPECT_TRUE (window->isOnDesktop());
            EXPECT_TRUE (window->isAlwaysOnTop());
            EXPECT_EQ (window->getPeer()->getStyleFlags() & juce::ComponentPeer::windowHasCloseButton,
                       juce::ComponentPeer::windowHasCloseButton);
            // The answer is given directly, without the window's save button, so what is tested is
            // how the page handles the result and not the writing of a file.
            window->exitModalState (result);
            KSGuiHarness::pumpMessages();
            // With sync off, answer 1 gives 3/8 and grid 2. With sync on the riffer keeps 4/4 and
            // 4, but the riff still counts as saved.
            const bool takes = result == 1 && ! sync;
            EXPECT_EQ (r.getTimeSignatureText(), takes ? "3/8" : "4/4") << sync << result;
            EXPECT_EQ (r.getQuantize(), takes ? 2 : 4) << sync << result;
            EXPECT_EQ (r.getRiff().saved, result == 1) << sync << result;
        }
    }
}

// The riff save window takes a name with points ("Riff v1.2"), refuses only
// what no file name may be, and says "riff" when it refuses.
TEST_F (RiffPage, TheSaveWindowTakesPointsAndTalksOfTheRiff)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    auto& p = page();
    addTone (2, 3, 0, 480);
    const auto folder = LocalAppInfo::getInstance().getRiffFolder();
    // The last case writes a real file, so the folder has to exist before the window is used.
    ASSERT_TRUE (folder.createDirectory());
    riffer().getRiff().folder = folder.getFullPathName();
    const struct
    {
        // Typed into the name field as it stands; refusal is the translation key of the expected
        // message, not the message itself.
        const char* name;
        const char* refusal; // empty: saved
    } cases[]{ { "", "RiffEmptyNameWarning" },
               { "Verse/Chorus", "RiffInvalidNameWarning" },
               { "CON", "RiffReservedNameWarning" },
               { "Riff v1.2", "" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        p.showSaveRiffWindow();
        auto* window = p.getSaveWindow();
        ASSERT_NE (window, nullptr);
        KSGuiHarness::pumpMessages();
        // Notified synchronously, so the window has dealt with the new text before the save button
        // is clicked.
        window->nameLabel->setText (c.name, juce::sendNotificationSync);
        boxes.clear();
        KSGuiHarness::click (*window->saveButton);
        KSGuiHarness::pumpMessages();
        if (juce::String (c.refusal).isNotEmpty())
        {
            ASSERT_EQ (boxes.size(), 1u);
            const auto message = answerBox (1);
            // If the translation were missing, both sides would be the bare key and this would
            // still pass. The next check catches that: contains is case-sensitive, and the keys
            // have "Riff" but no lower-case "riff".
            EXPECT_EQ (message, TRANS (c.refusal));
            EXPECT_TRUE (message.contains ("riff")) << message;
            EXPECT_FALSE (message.contains ("preset")) << message;
            // A refusal leaves the window open, so it is dismissed here and the next case starts
            // with a new one.
            window->exitModalState (0);
            KSGuiHarness::pumpMessages();
            continue;
        }
        EXPECT_TRUE (boxes.empty());
        // The extension has to be added to the whole name; treating ".2" as an extension to
        // replace would give "Riff v1.griff".
        EXPECT_TRUE (folder.getChildFile ("Riff v1.2.griff").existsAsFile());
        EXPECT_EQ (riffer().getRiff().name, "Riff v1.2");
        EXPECT_TRUE (riffer().getRiff().saved);
        EXPECT_EQ (control<juce::Label> ("riffNameLabel")->getText(), "Riff v1.2");
    }
    // Opened again, the name keeps its point.
    riffer().getRiff().name = "Other";
    loadRiffFileIntoRiffer (&list(), folder.getChildFile ("Riff v1.2.griff").getFullPathName(), {});
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (riffer().getRiff().name, "Riff v1.2");
}

// Closing the editor while the save window is open and while a box waits.
TEST_F (RiffPage, ClosingWithWindowsOpen)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    auto& p = page();
    p.showSaveRiffWindow();
    ASSERT_NE (p.getSaveWindow(), nullptr);
    closeEditor();
    // The save window was modal and has to go with the editor; one left behind would keep blocking
    // input to other windows.
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

    auto& again = page();
    // Marked unsaved so that loading another riff asks first. The question stays unanswered in
    // boxes while the editor is closed.
    riffer().getRiff().setSaved (false, false);
    again.loadRiffFile (juce::MidiFile(), "From Tab");
    ASSERT_EQ (boxes.size(), 1u);
    closeEditor();
    // Answered after the page is gone, so whatever the answer starts has to cope with a page that
    // no longer exists.
    answerBox (1);
    KSGuiHarness::pumpMessages();
    // Getting here without a crash is the result; there is no value left to compare.
    SUCCEED();
}

// The first show decodes the page's pictures; a second page decodes none.
// Each show is painted whole: the window's own paints depend on how soon the
// X server asks for them, and a picture decodes when first painted.
TEST_F (RiffPage, SecondPageDecodesNoPicture)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    page();
    // The snapshot paints the complete editor into an image at once, so the pictures it needs are
    // decoded before the editor is closed.
    editor->createComponentSnapshot (editor->getLocalBounds());
    closeEditor();
    // The count is compared with itself, so pictures decoded by earlier tests do not matter. It is
    // read last, after the second page has been painted and its picture taken.
    const int decoded = KSImageCache::decodeCount();
    page();
    editor->createComponentSnapshot (editor->getLocalBounds());
    pictures ("riff_page_second");
    EXPECT_EQ (KSImageCache::decodeCount(), decoded);
}

// The band under the top bar is the vertical gradient the page asks for: its
// rows, filled as solid colours at one pixel per unit, match the gradient
// drawn by the renderer, as does the page drawn at twice the size.
TEST_F (RiffPage, BandUnderTheTopBarIsItsGradient)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    auto& p = page();
    const int w = p.getWidth();
    // The colours run over 8 units from the given top. Both ends are multiplied by the scale: at 2
    // the band runs from pixel 100 to 116, with shades between those of the single-size rows.
    const auto gradient = [] (float top, float unit) {
        return juce::ColourGradient (juce::Colour (0xff101010), 0.0f, top * unit, juce::Colour (0xff191919), 0.0f,
                                     (top + 8.0f) * unit, false);
    };
    for (const int unit : { 1, 2 })
    {
        // 58 units are just enough for the bar's 50 and the band's 8. The software image type
        // keeps JUCE's own renderer in use for both pictures, so they can be compared pixel by
        // pixel.
        juce::Image page (juce::Image::ARGB, w * unit, 58 * unit, true, juce::SoftwareImageType());
        {
            // The Graphics object lives in its own block so that drawing has ended before the
            // pixels are read.
            juce::Graphics g (page);
            g.addTransform (juce::AffineTransform::scale ((float) unit));
            p.paintEntireComponent (g, true);
        }
        juce::Image expected (juce::Image::ARGB, w * unit, 58 * unit, true, juce::SoftwareImageType());
        {
            juce::Graphics g (expected);
            // Drawn in real pixels without a transform, so at double scale the expected band has
            // 16 rows of its own, not 8 rows shown twice.
            g.setGradientFill (gradient (50.0f, (float) unit));
            g.fillRect (0, 50 * unit, w * unit, 8 * unit);
        }
        // The key box's outline reaches into the band.
        juce::RectangleList<int> band (juce::Rectangle<int> (0, 50, w, 8));
        // keyBox starts at y 57 and one pixel is added for its outline, so at a width of 1280 the
        // band loses x 1209 to 1270 in rows 56 and 57. The rest of those rows is still compared.
        band.subtract (control ("keyBox")->getBounds().expanded (1));
        // Guards the count below: with an empty band no pixel would be compared and zero
        // differences would look like success.
        ASSERT_GT (band.getBounds().getWidth(), w / 2);
        int differing = 0;
        // The areas are in page units, so their edges are multiplied by the scale to visit the
        // pixels they cover.
        for (const auto& area : band)
            for (int y = area.getY() * unit; y < area.getBottom() * unit; ++y)
                for (int x = area.getX() * unit; x < area.getRight() * unit; ++x)
                    differing += page.getPixelAt (x, y) != expected.getPixelAt (x, y);
        // An exact match is wanted, with no tolerance; counting first gives one message for each
        // scale instead of one for each pixel.
        EXPECT_EQ (differing, 0) << "at " << unit << " pixels per unit";
    }
}
