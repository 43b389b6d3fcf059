/*
 * Drives the save windows for riffs, strum patterns and chord banks without a user: a test puts
 * state into the parameter list, builds a window from it, sets boxes and labels, and calls
 * buttonClicked with the save button. The outcome is then read from the XML attributes of the
 * written file, from the riff, pattern slot or chord bank, which the save updates too, and from
 * the message boxes. Those boxes wait in `boxes` until answerBox takes one off, so they have to be
 * answered in the order they were raised. Riffs, patterns and chord banks use root and manager 9,
 * 8 and 7.
 */
#include "tests/ui/PresetUiFixture.h"

#include "riffer/KEGRiffer.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSPresetSaveWindows.h"
#include "ui/kit/KSSimpleComboBox.h"

#include <vector>

namespace
{
    // The first value of an attribute in the document, the root first.
    juce::String attributeOf (const juce::File& file, const juce::String& name)
    {
        // parseXML gives a null pointer for a file that is absent or no XML; the marker text then
        // shows up in the failed comparison instead of a crash.
        const auto root = juce::parseXML (file);
        if (root == nullptr)
            return "<unreadable>";
        if (root->hasAttribute (name))
            return root->getStringAttribute (name);
        // Only direct children of the root are searched, and the first one that has the attribute
        // wins.
        for (auto* e = root->getFirstChildElement(); e != nullptr; e = e->getNextElement())
            if (e->hasAttribute (name))
                return e->getStringAttribute (name);
        // An attribute written with empty text comes back as "", not as this marker, so a case
        // that expects "" also proves that the attribute is there.
        return "<missing>";
    }

    // Item ids are the index plus one because JUCE keeps id 0 for "nothing selected": index 0
    // becomes id 1, and -1 becomes 0 and clears the box. No listener is told.
    void select (juce::ComboBox& box, int index)
    {
        box.setSelectedId (index < 0 ? 0 : index + 1, juce::dontSendNotification);
    }

    // The window shown modal as the pages show it; its result lands in `result`.
    struct ModalRun
    {
        explicit ModalRun (juce::Component& window)
        {
            // The `false` leaves the keyboard focus alone. The callback is delivered by the
            // message loop, so `result` changes only after messages were pumped.
            window.enterModalState (false, juce::ModalCallbackFunction::create ([this] (int r) { result = r; }));
        }
        // -1 means the modal state has not ended; the windows themselves end it with 0 or 1.
        int result = -1;
    };

    // Whether the icon's square holds anything besides the header band,
    // whose colour changes only from row to row.
    bool iconDrawn (PresetSaveDialog& window)
    {
        const auto image = KSGuiHarness::render (window);
        // Each pixel of the 27 by 27 square is compared with the one at x 57 in the same row,
        // which lies outside the square. One differing pixel is enough.
        for (int y = 21; y < 48; ++y)
            for (int x = 22; x < 49; ++x)
                if (image.getPixelAt (x, y) != image.getPixelAt (57, y))
                    return true;
        return false;
    }
}

class PresetSaveWindows : public PresetUiFixture
{
protected:
    // Returned by reference, so what a test writes here is what the window opens on, and what a
    // save changes can be read back through the same call.
    KSRiff& riff()
    {
        EXPECT_NE (list().riffer, nullptr);
        return list().riffer->getRiff();
    }

    // The slot is looked up by the current value of the strum pattern parameter and returned by
    // reference, so edits land in the list itself.
    KSStrumSeqPattern& slot()
    {
        return list().strumPatterns[(size_t) list().getInt (KFGParameterList::strumPatternIndex)->get()];
    }

    // A snapshot of every parameter in index order, taken before and after an action to prove that
    // none of them moved.
    std::vector<float> parameterValues()
    {
        std::vector<float> values;
        for (int i = 0; i < KFGParameterList::numParameters; ++i)
            values.push_back (list().getParameterValue (i));
        return values;
    }
};

TEST_F (PresetSaveWindows, ARiffFromABriffIsSavedBesideItAsGriffWithTheChosenBoxes)
{
    const auto folder = root (9).getChildFile ("Live Set");
    ASSERT_TRUE (folder.createDirectory());
    const auto briff = folder.getChildFile ("Intro.briff");
    // Known content under the old extension; the last check of the test compares it to show that
    // saving beside the file never touched it.
    ASSERT_TRUE (briff.replaceWithText ("<kept/>"));

    const struct
    {
        int category, type;
        const char *categoryText, *typeText;
    } cases[] = {
        { 0, 0, "Rock", "Riff" },
        { 12, 3, "Other", "Strum" },
        { 3, 1, "Jazz", "Fill" },
        { -1, -1, "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.categoryText);
        // All five fields are set again for each case, because the save before rewrote the name,
        // extension, category and type. The trailing star of "Intro*" must not reach the name
        // label.
        riff().folder = folder.getFullPathName();
        riff().name = "Intro*";
        riff().extension = ".briff";
        riff().category = 4;
        riff().type = 2;
        KSRiffSaveWindowV1 window (&list(), riff());
        EXPECT_EQ (window.getWidth(), 520);
        EXPECT_EQ (window.getHeight(), 300);
        EXPECT_EQ (window.nameLabel->getText(), "Intro");
        EXPECT_EQ (window.getFolder(), p (folder));
        EXPECT_EQ (window.categoryBox->getText(), "Blues") << "category from the riff";
        EXPECT_EQ (window.riffTypeBox->getSelectedId(), 3) << "type ARP from the riff";
        EXPECT_EQ (window.riffTypeBox->getItemText (0), "Riff");
        EXPECT_EQ (window.riffTypeBox->getItemId (3), 4);
        EXPECT_EQ (window.riffTypeBox->getItemText (3), "Strum");

        // The choices replace what the riff brought along. With -1 both boxes are empty, and the
        // file must hold empty texts while the riff gets -1.
        select (*window.categoryBox, c.category);
        select (*window.riffTypeBox, c.type);
        window.authorLabel->setText ("Tess", juce::dontSendNotification);
        window.setVisible (true);
        window.buttonClicked (window.saveButton.get());
        // The first case writes a new Intro.griff, and the briff of the same name raises no
        // question. The later cases find that griff and have to confirm the overwrite with 1. `c`
        // is a reference, so comparing addresses identifies the first case.
        if (&c != &cases[0])
        {
            EXPECT_EQ (answerBox (1), juce::translate ("FileAlreadyExisted"));
        }
        EXPECT_TRUE (boxes.empty());
        EXPECT_FALSE (window.isVisible());

        const auto griff = folder.getChildFile ("Intro.griff");
        ASSERT_TRUE (griff.existsAsFile());
        EXPECT_EQ (attributeOf (griff, "Category"), c.categoryText);
        EXPECT_EQ (attributeOf (griff, "Type"), c.typeText);
        EXPECT_EQ (attributeOf (griff, "Author"), "Tess");
        EXPECT_EQ (riff().category, c.category);
        EXPECT_EQ (riff().type, c.type);
        EXPECT_EQ (riff().name, "Intro");
        EXPECT_EQ (riff().extension, ".griff") << "the riff is now the file just written";
        EXPECT_EQ (manager (9).getCurrentPresetInfo().path, p (griff));
    }
    EXPECT_EQ (briff.loadFileAsString(), "<kept/>");
}

TEST_F (PresetSaveWindows, APatternTakesTheTempoAsTheCLibraryReadsIt)
{
    const struct
    {
        // Leading blanks and a plus sign are skipped and reading stops at the first character that
        // is no digit, so "120abc" gives 120 and "  95" gives 95. The 1 is the lowest tempo
        // accepted.
        const char* text;
        int bpm;
    } cases[] = { { "120abc", 120 }, { "  95", 95 }, { "+7", 7 }, { "1", 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        slot().name = "Groove";
        // The 3, 4 and 88 come back as "6/8", "1/4" and "88" in the window.
        KSSEQPatternSaveWindowV1 window (&list(), slot(), 3, 4, 88);
        EXPECT_EQ (window.bpmLabel->getText(), "88");
        EXPECT_EQ (window.timeSignatureBox->getText(), "6/8");
        EXPECT_EQ (window.quantizeBox->getText(), "1/4");
        window.bpmLabel->setText (c.text, juce::dontSendNotification);
        // The tempo in the name gives each case its own file, for instance "Groove 120", so no
        // overwrite question comes up and `boxes` stays empty.
        window.nameLabel->setText (juce::String ("Groove ") + juce::String (c.bpm), juce::dontSendNotification);
        window.buttonClicked (window.saveButton.get());
        EXPECT_TRUE (boxes.empty());
        const auto file = root (8).getChildFile (window.nameLabel->getText() + ".strumseq");
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (attributeOf (file, "BPM"), juce::String (c.bpm));
        // The slot must hold the number that was read, not the text typed.
        EXPECT_EQ (slot().bpm, c.bpm);
    }
}

TEST_F (PresetSaveWindows, APatternWritesItsBoxesAndEmptyTextsForBoxesWithoutAnItem)
{
    const struct
    {
        int category, timeSignature, quantize;
        const char *categoryText, *timeSignatureText, *quantizeText;
    } cases[] = {
        { 1, 0, 0, "Pop", "2/4", "1/64" },
        { 12, 10, 6, "Other", "8/4Tri", "1/1" },
        { -1, -1, -1, "", "", "" },
    };
    // Counts up to give each case a new file name, which keeps the overwrite question out of this
    // test.
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.timeSignatureText);
        KSSEQPatternSaveWindowV1 window (&list(), slot(), 2, 2, 100);
        EXPECT_EQ (window.getHeight(), 336);
        // Index 10 with id 11 and index 6 with id 7 confirm the index plus one rule that select()
        // relies on, at the last entries the cases use.
        EXPECT_EQ (window.timeSignatureBox->getItemId (10), 11);
        EXPECT_EQ (window.quantizeBox->getItemId (6), 7);
        select (*window.categoryBox, c.category);
        select (*window.timeSignatureBox, c.timeSignature);
        select (*window.quantizeBox, c.quantize);
        window.nameLabel->setText ("Pattern " + juce::String (++n), juce::dontSendNotification);
        window.buttonClicked (window.saveButton.get());
        const auto file = root (8).getChildFile ("Pattern " + juce::String (n) + ".strumseq");
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (attributeOf (file, "Category"), c.categoryText);
        EXPECT_EQ (attributeOf (file, "Time-Signature"), c.timeSignatureText);
        EXPECT_EQ (attributeOf (file, "Quantize"), c.quantizeText);
        // The slot keeps indices while the file keeps texts: index 10 is stored as "8/4Tri" in the
        // file, and -1 as an empty text.
        EXPECT_EQ (slot().timeSignature, c.timeSignature);
        EXPECT_EQ (slot().quantize, c.quantize);
        EXPECT_EQ (slot().category, c.category);
    }
}

TEST_F (PresetSaveWindows, ATempoBelowOneIsRefusedWithTheInfoBox)
{
    // Two kinds of bad input: numbers below one, and texts without any digits, which read as 0.
    for (const char* text : { "0", "", "abc", "-4", " -120" })
    {
        SCOPED_TRACE (text);
        KSSEQPatternSaveWindowV1 window (&list(), slot(), 2, 2, 100);
        window.nameLabel->setText ("Still", juce::dontSendNotification);
        window.bpmLabel->setText (text, juce::dontSendNotification);
        window.setVisible (true);
        ModalRun run (window);
        window.buttonClicked (window.saveButton.get());
        // An ASSERT, because front() on an empty container is undefined.
        ASSERT_EQ (boxes.size(), 1u);
        EXPECT_EQ (boxes.front().options.getTitle(), juce::translate ("Info"));
        EXPECT_EQ (answerBox (1), juce::translate ("InvalidBPMWarning"));
        // A refused tempo must stop the save before anything is written and leave the window open
        // and modal, so that the text can be corrected.
        EXPECT_FALSE (root (8).getChildFile ("Still.strumseq").exists());
        EXPECT_TRUE (window.isVisible());
        EXPECT_TRUE (window.isCurrentlyModal());
        // The refusal keeps the window modal, so the test ends that state itself before the next
        // case.
        window.exitModalState (0);
    }
    // translate() returns its key when there is no translation. Without this check the comparison
    // above would also pass on the bare key.
    EXPECT_NE (juce::translate ("InvalidBPMWarning"), "InvalidBPMWarning");
}

TEST_F (PresetSaveWindows, AChordBankTakesTheShownCategoryAndKey)
{
    // The star must be gone from the name label, and category 2 must show as "Metal".
    list().chordBank.name = "Changes*";
    list().chordBank.category = 2;
    const struct
    {
        int headerKey;
        int shownId;
        int chosenKey, chosenCategory;
        const char *keyText, *categoryText;
    } cases[] = {
        { 11, 12, 2, 3, "D", "Jazz" },   // "B" shown, "D" chosen
        { 0, 1, 11, 12, "B", "Other" },
        { 12, 0, -1, -1, "", "" },       // outside the list: nothing shown, nothing written
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.keyText);
        // The key has to be set before the window is built, since the box is filled from it: 11
        // selects id 12, while 12 is past the last item and selects nothing.
        list().chordBank.key = c.headerKey;
        // Taken after the header key was set, so the comparison covers just the window and its
        // save.
        const auto before = parameterValues();
        KSChordFileSaveWindowV1 window (&list());
        EXPECT_EQ (window.getHeight(), 306);
        EXPECT_EQ (window.nameLabel->getText(), "Changes");
        EXPECT_EQ (window.categoryBox->getText(), "Metal");
        EXPECT_EQ (window.keyBox->getSelectedId(), c.shownId);
        EXPECT_EQ (window.keyBox->getItemText (0), "C");
        EXPECT_EQ (window.keyBox->getItemId (11), 12);

        select (*window.keyBox, c.chosenKey);
        select (*window.categoryBox, c.chosenCategory);
        window.nameLabel->setText ("Bank " + juce::String (++n), juce::dontSendNotification);
        window.buttonClicked (window.saveButton.get());
        const auto file = root (7).getChildFile ("Bank " + juce::String (n) + ".chords");
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (attributeOf (file, "Key"), c.keyText);
        EXPECT_EQ (attributeOf (file, "Category"), c.categoryText);
        EXPECT_EQ (list().chordBank.key, c.chosenKey);
        EXPECT_EQ (list().chordBank.category, c.chosenCategory);
        EXPECT_EQ (parameterValues(), before) << "no parameter moves with the header";
        // The save stored the new name and category in the bank; both are put back because the
        // next window is again expected to open on "Changes" and "Metal".
        list().chordBank.name = "Changes*";
        list().chordBank.category = 2;
    }
}

TEST_F (PresetSaveWindows, TheModalResultIsOneOnlyForAWrittenFile)
{
    // A folder standing where the file goes makes every writer fail, whoever runs the test.
    struct Kind
    {
        const char* what;
        // A factory rather than a window, since each kind is opened twice: once to fail and then
        // save, once to be closed.
        std::function<std::unique_ptr<PresetSaveDialog>()> make;
        int kind;
        const char* extension;
    };
    list().chordBank.name = "Bank";
    const Kind kinds[] = {
        { "riff", [this] { return std::make_unique<KSRiffSaveWindowV1> (&list(), riff()); }, 9, ".griff" },
        { "pattern", [this] { return std::make_unique<KSSEQPatternSaveWindowV1> (&list(), slot(), 2, 2, 90); }, 8,
          ".strumseq" },
        { "chord bank", [this] { return std::make_unique<KSChordFileSaveWindowV1> (&list()); }, 7, ".chords" },
    };
    for (const auto& k : kinds)
    {
        SCOPED_TRACE (k.what);
        ASSERT_TRUE (root (k.kind).getChildFile (juce::String ("Blocked") + k.extension).createDirectory());
        // Remembered to show that a failed save leaves the manager's current preset as it was.
        const auto before = manager (k.kind).getCurrentPresetInfo().path;

        auto window = k.make();
        EXPECT_TRUE (iconDrawn (*window));
        window->nameLabel->setText ("Blocked", juce::dontSendNotification);
        window->setVisible (true);
        {
            ModalRun run (*window);
            window->buttonClicked (window->saveButton.get());
            // The blocking folder counts as an existing file, so the overwrite question comes
            // first. Only after it is confirmed does the writer run and fail, which raises the
            // second box.
            EXPECT_EQ (answerBox (1), juce::translate ("FileAlreadyExisted"));
            // The riff window words it for the riff.
            EXPECT_EQ (answerBox (1), juce::translate (k.kind == 9 ? "Failed2SaveRiff" : "Failed2SavePreset"));
            // Gives a wrongly ended modal state the chance to deliver its callback; without
            // pumping, the -1 below would prove nothing.
            KSGuiHarness::pumpMessages();
            EXPECT_TRUE (window->isVisible());
            EXPECT_TRUE (window->isCurrentlyModal());
            EXPECT_EQ (run.result, -1);
            EXPECT_EQ (manager (k.kind).getCurrentPresetInfo().path, before);

            // The same window is used again under a free name: a failed save must leave it able to
            // save.
            window->nameLabel->setText ("Written", juce::dontSendNotification);
            window->buttonClicked (window->saveButton.get());
            EXPECT_TRUE (boxes.empty());
            // The callback arrives some time after the click, so the test pumps until the result
            // has left -1.
            EXPECT_TRUE (KSGuiHarness::pumpUntil ([&run] { return run.result != -1; }));
            EXPECT_EQ (run.result, 1);
            EXPECT_FALSE (window->isCurrentlyModal());
            EXPECT_FALSE (window->isVisible());
            EXPECT_TRUE (root (k.kind).getChildFile (juce::String ("Written") + k.extension).existsAsFile());
        }
        {
            // Closing (or Escape) ends the modal state with 0.
            auto again = k.make();
            again->setVisible (true);
            ModalRun run (*again);
            again->buttonClicked (again->closeButton.get());
            EXPECT_TRUE (KSGuiHarness::pumpUntil ([&run] { return run.result != -1; }));
            // 0 tells the caller that nothing was written, as distinct from the 1 of a save.
            EXPECT_EQ (run.result, 0);
            EXPECT_FALSE (again->isVisible());
        }
    }
}
