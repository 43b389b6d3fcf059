#include "tests/ui/PresetUiFixture.h"

#include "base/LocalAppInfo.h"
#include "presets/KSPresetRating.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSSimpleComboBox.h"
#include "ui/kit/PresetSaveDialog.h"

#include <sys/stat.h>

namespace
{
    // Counts delivered change messages, which arrive when the message queue is pumped and not at
    // the moment of sending.
    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    // Gives an empty block when the file cannot be read, so comparing two results shows whether
    // the contents stayed the same.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // Fills the name field without notifying its listeners, and the dialog reads the text when
    // saving.
    void typeName (PresetSaveDialog& dialog, const juce::String& name)
    {
        dialog.nameLabel->setText (name, juce::dontSendNotification);
    }
}

using PresetSaveDialogs = PresetUiFixture;

// Pairs names with the translation key of their refusal, an empty key meaning accepted. Blank
// names are recognised first, so a lone tab counts as empty while a tab inside a name is invalid.
// Reserved names are compared without regard to case or outer spaces, and up to the first point:
// "NUL.v2" is refused as NUL, while "LPT10" passes because a reserved port name has a single
// digit.
TEST_F (PresetSaveDialogs, NamesAreCheckedBeforeAnythingIsWritten)
{
    const struct
    {
        juce::String name;
        const char* refusal;
    } cases[] = {
        { "", "EmptyNameWarning" },
        { "   ", "EmptyNameWarning" },
        { "\t", "EmptyNameWarning" },
        { "a/b", "InvalidNameWarning" },
        { "a\\b", "InvalidNameWarning" },
        { "a:b", "InvalidNameWarning" },
        { "a*b", "InvalidNameWarning" },
        { "a.b", "" },
        { "a?b", "InvalidNameWarning" },
        { "a\"b", "InvalidNameWarning" },
        { "a<b", "InvalidNameWarning" },
        { "a>b", "InvalidNameWarning" },
        { "a|b", "InvalidNameWarning" },
        { "a\tb", "InvalidNameWarning" },
        { "My Lead", "" },
        { juce::CharPointer_UTF8 ("Gr\xc3\xbcn"), "" },
        // A point is a file name's own character; names the systems keep are not.
        { "Riff v1.2", "" },
        { "Take.", "" },
        { ".", "ReservedNameWarning" },
        { " .. ", "ReservedNameWarning" },
        { "con", "ReservedNameWarning" },
        { "NUL.v2", "ReservedNameWarning" },
        { "COM1", "ReservedNameWarning" },
        { "Console", "" },
        { "LPT10", "" },
    };
    FXPresetSaveDialog dialog (nullptr, &list(), 1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (PresetSaveDialog::checkName (c.name), c.refusal);
        // Accepted names are tested through checkName alone, because saving them would create
        // files and spoil the count at the end.
        if (juce::String (c.refusal).isEmpty())
            continue;
        typeName (dialog, c.name);
        dialog.buttonClicked (dialog.saveButton.get());
        // Exactly one box must be waiting. Answering it below empties the queue again for the next
        // name.
        ASSERT_EQ (boxes.size(), 1u);
        EXPECT_EQ (boxes.front().options.getTitle(), juce::translate ("Info"));
        EXPECT_EQ (answerBox (1), juce::translate (c.refusal));
    }
    // Proves that no refused name got as far as the disk, not even as a leftover in a subfolder.
    EXPECT_EQ (root (1).findChildFiles (juce::File::findFiles, true).size(), 0);
}

// A new dialog takes its folder and file extension from the manager of its kind, and its name and
// choices start at fixed defaults.
TEST_F (PresetSaveDialogs, DefaultsComeFromTheManager)
{
    FXPresetSaveDialog fx (nullptr, &list(), 10);
    EXPECT_EQ (fx.getWidth(), 520);
    EXPECT_EQ (fx.getHeight(), 316);
    EXPECT_EQ (fx.nameLabel->getText(), "Preset");
    EXPECT_EQ (fx.categoryBox->getSelectedId(), 1);
    EXPECT_EQ (fx.categoryBox->getText(), "Rock");
    EXPECT_EQ (fx.getFolder(), p (root (10)));
    EXPECT_EQ (fx.title, "Amp");
    // The target is the folder, the typed name, a point and the manager's extension.
    EXPECT_EQ (fx.composeTargetPath ("My Lead"), p (root (10).getChildFile ("My Lead." + manager (10).getFileExtension())));

    // The global dialog is also given the engine's name, and it is 26 pixels higher than the
    // effect one.
    GlobalPresetSaveDialog global (nullptr, &list(), &Zuno3ProcessorAccess::engine (processor).name);
    EXPECT_EQ (global.getHeight(), 342);
    EXPECT_EQ (global.distBox->getText(), "Clean");
    EXPECT_EQ (global.typeBox->getText(), "Lead");
    EXPECT_EQ (global.categoryBox->getText(), "Rock");
    EXPECT_EQ (global.getFolder(), p (root (0)));
}

TEST_F (PresetSaveDialogs, FirstSaveOnAFreshProfileCreatesTheLibrary)
{
    // The folder must be absent, or the test would not show that saving creates it.
    ASSERT_FALSE (root (2).exists());
    FXPresetSaveDialog dialog (nullptr, &list(), 2);
    // Id 0 means that nothing is selected in the box.
    dialog.categoryBox->setSelectedId (0, juce::dontSendNotification);
    typeName (dialog, "My Lead");
    dialog.setVisible (true);
    dialog.buttonClicked (dialog.saveButton.get());

    const auto file = root (2).getChildFile ("My Lead." + manager (2).getFileExtension());
    ASSERT_TRUE (file.existsAsFile());
    // With no file to replace and no failure, the save has nothing to ask or report.
    EXPECT_TRUE (boxes.empty());
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_EQ (juce::parseXML (file)->getStringAttribute ("Category"), "Rock") << "no category saves Rock";
    // A saved preset becomes the manager's current one without a separate load.
    EXPECT_EQ (manager (2).getCurrentPresetInfo().path, p (file));
}

// The same save is tried twice on an existing file, once refused and once confirmed. The new
// author is written, while the 4 stars of the old file are carried over into the new one.
TEST_F (PresetSaveDialogs, OverwriteAsksAndKeepsTheRating)
{
    const auto existing = writeEffect (1, "Mine", "Pop", "Ann", 4);
    manager (1).rescanAll();
    FXPresetSaveDialog dialog (nullptr, &list(), 1);
    ChangeCounter counter;
    dialog.addChangeListener (&counter);
    typeName (dialog, "Mine");
    dialog.authorLabel->setText ("Bea", juce::dontSendNotification);
    dialog.setVisible (true);
    const auto before = bytesOf (existing);

    dialog.buttonClicked (dialog.saveButton.get());
    // Result 0 is Cancel. The file is compared with the bytes read before the first press, and the
    // dialog stays open for another try.
    EXPECT_EQ (answerBox (0), juce::translate ("FileAlreadyExisted"));
    EXPECT_EQ (bytesOf (existing), before) << "Cancel writes nothing";
    EXPECT_TRUE (dialog.isVisible());

    // The answered question does not count for later saves, so pressing again asks again.
    dialog.buttonClicked (dialog.saveButton.get());
    EXPECT_EQ (answerBox (1), juce::translate ("FileAlreadyExisted"));
    EXPECT_EQ (juce::parseXML (existing)->getStringAttribute ("Author"), "Bea");
    EXPECT_EQ (KSPresetRating::readStored (existing), 4);
    EXPECT_FALSE (dialog.isVisible());
    // The dialog's change message is still queued at this point. The count of 1 then shows that
    // the cancelled attempt sent none.
    KSGuiHarness::pumpMessages();
    EXPECT_EQ (counter.count, 1);
    dialog.removeChangeListener (&counter);
}

// The cases run on one dialog, each starting from what the one before left. Two cancelled choices
// keep the defaults, and two real ones set both the folder and the name.
TEST_F (PresetSaveDialogs, BrowseTakesTheChosenFolderAndName)
{
    FXPresetSaveDialog dialog (nullptr, &list(), 10);
    const auto extension = "." + manager (10).getFileExtension();
    // A colon is refused in a preset's name but is allowed in a folder that already exists, so the
    // path must be taken as it is.
    const auto elsewhere = home.folder().getChildFile ("Rigs: 2024");
    ASSERT_TRUE (elsewhere.createDirectory());

    // Only the extension is taken off the chosen file. "My.Lead" therefore keeps its point, where
    // cutting at the first one would leave "My".
    const struct
    {
        juce::Array<juce::File> results;
        juce::String folder, name;
    } cases[] = {
        { {}, p (root (10)), "Preset" },                                    // cancelled
        { { juce::File() }, p (root (10)), "Preset" },                      // empty
        { { elsewhere.getChildFile ("My.Lead" + extension) }, p (elsewhere), "My.Lead" },
        { { elsewhere.getChildFile ("Big Room" + extension) }, p (elsewhere), "Big Room" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        dialog.buttonClicked (dialog.browseButton.get());
        // The reference stays good through the answer below, since answering removes from the
        // queue of callbacks and not from the requests.
        const auto& request = chooser.requests.back();
        EXPECT_EQ (request.title, "Save File As");
        EXPECT_EQ (request.flags, 390);
        EXPECT_EQ (request.pattern, "*" + extension);
        // The chooser opens on the name now in the field, so the last case starts from "My.Lead",
        // set by the case before it.
        EXPECT_EQ (request.start.getFileName(), dialog.nameLabel->getText() + extension);
        chooser.answer (c.results);
        EXPECT_EQ (dialog.getFolder(), c.folder);
        EXPECT_EQ (dialog.nameLabel->getText(), c.name);
        EXPECT_EQ (dialog.pathLabel->text, c.folder);
    }
    // The dialog now saves into the chosen folder.
    dialog.buttonClicked (dialog.saveButton.get());
    // The last choice was a new name in that folder, so there is no question about replacing a
    // file.
    EXPECT_TRUE (boxes.empty());
    EXPECT_TRUE (elsewhere.getChildFile ("Big Room" + extension).existsAsFile());
}

TEST_F (PresetSaveDialogs, AFailedWriteShowsTheBoxAndKeepsTheDialog)
{
    // A folder that refuses new files makes the writer fail; where folder
    // rights are not enforced (a superuser), a folder standing where the
    // file would go does.
    const auto existing = writeEffect (3, "Locked", "Pop", "Ann", 2);
    // A folder with the name of a preset file makes the target count as existing, and it cannot be
    // replaced by a file.
    const auto blocked = root (3).getChildFile ("Blocked." + manager (3).getFileExtension());
    ASSERT_TRUE (blocked.createDirectory());
    manager (3).rescanAll();
    const auto before = bytesOf (existing);

    const auto folderPath = root (3).getFullPathName();
    ::chmod (folderPath.toRawUTF8(), 0555);
    // Tries the rights out by creating a file, as the mode bits alone do not tell whether this
    // user is bound by them.
    const auto rightsEnforced = ! root (3).getChildFile ("probe").create().wasOk();
    if (! rightsEnforced)
    {
        // The probe succeeded, so it is removed and the rights are restored, and the test goes on
        // with the blocking folder.
        root (3).getChildFile ("probe").deleteFile();
        ::chmod (folderPath.toRawUTF8(), 0755);
    }

    FXPresetSaveDialog dialog (nullptr, &list(), 3);
    const auto name = rightsEnforced ? juce::String ("Locked") : juce::String ("Blocked");
    typeName (dialog, name);
    dialog.setVisible (true);
    dialog.buttonClicked (dialog.saveButton.get());
    // Either name exists on disk, so the question about replacing comes first. Confirming it
    // starts the write, which must happen while the folder is still closed to new files.
    EXPECT_EQ (answerBox (1), juce::translate ("FileAlreadyExisted"));
    ::chmod (folderPath.toRawUTF8(), 0755);

    // The failure is a second box, queued by the attempt that the first answer started.
    EXPECT_EQ (answerBox (1), juce::translate ("Failed2SavePreset"));
    // Whichever way the failure was brought about, the old preset keeps its bytes and the blocking
    // folder is still a folder.
    EXPECT_EQ (bytesOf (existing), before);
    EXPECT_TRUE (blocked.isDirectory());
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_EQ (dialog.nameLabel->getText(), name);
    EXPECT_NE (manager (3).getCurrentName(), name) << "nothing became current";
}

TEST_F (PresetSaveDialogs, EscapeHidesAndKeepsTheText)
{
    FXPresetSaveDialog dialog (nullptr, &list(), 4);
    typeName (dialog, "Half typed");
    dialog.setVisible (true);
    // The return value tells whether the key was used: Escape is, and an ordinary letter is left
    // for others.
    EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (dialog.keyPressed (juce::KeyPress ('a')));
    // Waits for the dialog to disappear, as hiding may take effect only once messages have been
    // handled.
    KSGuiHarness::pumpUntil ([&] { return ! dialog.isVisible(); });
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_EQ (dialog.nameLabel->getText(), "Half typed");
}

// A global save records the choices by their labels and also writes a library name that comes from
// the engine, here "Neck" for "ZUNONk". A missing category is saved as an empty text, where the
// effect dialog would write Rock.
TEST_F (PresetSaveDialogs, GlobalSaveWritesTheLabelsAndClearsTheModifiedState)
{
    Zuno3ProcessorAccess::engine (processor).name = "ZUNONk";
    GlobalPresetSaveDialog dialog (nullptr, &list(), &Zuno3ProcessorAccess::engine (processor).name);
    typeName (dialog, "Song A");
    dialog.distBox->setSelectedId (3, juce::dontSendNotification);
    dialog.categoryBox->setSelectedId (0, juce::dontSendNotification);
    // Gives the list a change to lose, so that the cleared state after the save is a result of the
    // save.
    list().setParameterValue (KFGParameterList::masterVolume, 0.2f);
    list().updateModifiedFlag (KFGParameterList::masterVolume);
    ASSERT_TRUE (list().isModified());

    dialog.buttonClicked (dialog.saveButton.get());
    const auto file = root (0).getChildFile ("Song A." + manager (0).getFileExtension());
    const auto xml = juce::parseXML (file);
    // Stops the test if the file is missing or cannot be parsed, as the lines below read from it.
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("Dist"), "Distortion");
    EXPECT_EQ (xml->getStringAttribute ("Type"), "Lead");
    EXPECT_EQ (xml->getStringAttribute ("Category"), "") << "no category saves an empty one";
    EXPECT_EQ (xml->getStringAttribute ("Lib"), "Neck");
    EXPECT_FALSE (list().isModified());
    EXPECT_EQ (manager (0).getCurrentName(), "Song A");
}

// Tests the shortening function by itself and then through the dialog. The text on screen loses
// its beginning, while the stored text stays whole.
TEST_F (PresetSaveDialogs, TheLongPathLosesItsFrontSoTheFolderShows)
{
    const auto font = getUIFont();
    const juce::String e (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    const juce::String longPath ("/home/musician/Documents/Kelvane Sound/ZUNO/Presets4/Rock");
    // Widths are measured with the font itself, so the cases hold for whatever font is in use.
    // Room for the ellipsis and "/Presets4/Rock" plus one pixel leaves no space for another folder
    // in front. When not even the last folder fits, the cut falls inside its name, as in the case
    // ending in "Name".
    const struct
    {
        juce::String path;
        float width;
        juce::String shown;
    } cases[] = {
        { "/a/b", 400.0f, "/a/b" },
        { longPath, font.getStringWidthFloat (e + "/Presets4/Rock") + 1.0f, e + "/Presets4/Rock" },
        { longPath, font.getStringWidthFloat (e + "/Rock") + 1.0f, e + "/Rock" },
        { "/x/AVeryLongFolderName", font.getStringWidthFloat (e + "Name") + 0.5f, e + "Name" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (pathEndingIn (c.path, font, c.width), c.shown) << c.path << " in " << c.width;

    // The dialog's Path line, pointed at a deep folder.
    const auto deep = root (0).getChildFile ("Rock Classics").getChildFile ("Live Sets").getChildFile ("Rock");
    ASSERT_TRUE (deep.createDirectory());
    GlobalPresetSaveDialog dialog (nullptr, &list(), &Zuno3ProcessorAccess::engine (processor).name);
    dialog.buttonClicked (dialog.browseButton.get());
    // The chooser's answer moves the dialog to the deep folder, which makes the path too long for
    // its line.
    chooser.answer ({ deep.getChildFile ("Mine.zunostate") });
    auto& line = *dialog.pathLabel;
    EXPECT_EQ (line.text, deep.getFullPathName()) << "a screen reader reads the whole path";
    // Uses the line's own font and width, so the result is computed for the space the line really
    // has.
    const auto shown = pathEndingIn (line.text, line.fontForText(), (float) line.getWidth());
    EXPECT_TRUE (shown.startsWith (e));
    EXPECT_TRUE (shown.endsWith ("/Live Sets/Rock")) << shown;
    EXPECT_LE (line.fontForText().getStringWidthFloat (shown), (float) line.getWidth());
    keepForReview (KSGuiHarness::render (dialog), "save-dialog-long-path");

    for (const auto& [language, suffix] : { std::pair { 1, "_cn" }, std::pair { 2, "_jp" } })
    {
        // The language is switched before the dialog is built, so its texts are created in that
        // language.
        LocalAppInfo::getInstance().setLanguage (language);
        GlobalPresetSaveDialog translated (nullptr, &list(), &Zuno3ProcessorAccess::engine (processor).name);
        keepForReview (KSGuiHarness::render (translated), juce::String ("save-dialog") + suffix);
    }
    // The setting is shared by the whole process and would otherwise carry over into later tests.
    LocalAppInfo::getInstance().setLanguage (0);
}
