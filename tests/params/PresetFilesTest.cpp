/*
 * Saves and loads amp and effect presets through the parameter list and checks which values reach
 * the parameters. A kind number picks the route: 10 goes to the amp calls, other numbers go to the
 * effect calls together with the kind. Tests either save a file, change the parameters and load it
 * back, or hand loadText a piece of XML with one peculiarity. For EQ and reverb they also look
 * into the processor's effect module, since a load has to reach the audio side as well as the
 * stored values.
 */
#include "tests/params/DispatchFixture.h"

#include "fx/KSFxModuleV1.h"
#include "tests/support/Zuno3ProcessorAccess.h"

namespace
{
    class PresetFilesTest : public DispatchTest
    {
    protected:
        juce::File file (const juce::String& name) const { return home.folder().getChildFile (name); }

        // Writes `xml` and loads it as `kind` (10 = amp).
        bool loadText (const juce::String& xml, int kind)
        {
            // The same file is overwritten on each call, so a test sees just the text it passed
            // last.
            const auto f = file ("in.preset");
            f.replaceWithText (xml);
            return kind == 10 ? list().loadAmpPresetFile (f.getFullPathName())
                              : list().loadFxPresetFile (f.getFullPathName(), kind);
        }

        // Builds one element by plain joining; nothing is escaped, so name and value must not hold
        // quotes, ampersands or angle brackets.
        static juce::String parameter (const juce::String& name, const juce::String& value)
        {
            return "<Parameter Name=\"" + name + "\" Value=\"" + value + "\"/>";
        }

        // Counts direct children only; a matching element nested deeper is not found.
        static int countTag (const juce::XmlElement& e, const char* tag)
        {
            int n = 0;
            for (auto* c : e.getChildIterator())
                n += c->hasTagName (tag) ? 1 : 0;
            return n;
        }
    };

    // Parameter indexes as set and get take them. 203, 289 and 299 lie within the first amp block,
    // 202 to 303; 201 sits just below it and 2 is far outside, which the amp test uses as a row
    // that must stay untouched.
    constexpr int compThreshold = 52, eqFreq5 = 74, eqFreqEx1 = 118, masterVol = 2, ampType = 203,
                  cabMaster = 299, cabinetType = 289, reverbSend = 201;
}

TEST_F (PresetFilesTest, SavedFilesHoldEachKindsParameters)
{
    struct Case
    {
        int kind;
        const char* tag;
        // Expected numbers of Parameter and third_IR children; the latter is there for reverb
        // alone.
        int parameters, extra;
    };
    // The amp count is the sum of its two blocks: 202 to 303 gives 102 rows and 432 to 469 gives
    // 38, together 140.
    const Case cases[] = { { 1, "Compressor", 12, 0 }, { 2, "Delay", 66, 0 }, { 3, "EQ", 66, 0 },
                           { 4, "Reverb", 10, 1 },     { 10, "amp", 140, 0 } };
    for (const auto& c : cases)
    {
        const auto f = file ("out." + juce::String (c.kind));
        const bool saved = c.kind == 10 ? list().saveAmpPresetFile (f.getFullPathName(), "me", "Clean")
                                        : list().saveFxPresetFile (f.getFullPathName(), c.kind, "me", "Clean");
        ASSERT_TRUE (saved) << c.tag;
        const auto text = f.loadFileAsString();
        EXPECT_TRUE (text.startsWith ("<?xml")) << c.tag;
        EXPECT_TRUE (text.contains ("\r\n")) << c.tag;
        const auto root = juce::parseXML (text);
        ASSERT_NE (root, nullptr);
        EXPECT_TRUE (root->hasTagName (c.tag));
        EXPECT_EQ (countTag (*root, "Parameter"), c.parameters) << c.tag;
        EXPECT_EQ (countTag (*root, "third_IR"), c.extra) << c.tag;
        EXPECT_EQ (root->getStringAttribute ("Author"), "me");
        EXPECT_EQ (root->getStringAttribute ("Category"), "Clean");
        EXPECT_EQ (root->getStringAttribute ("Rating"), "0");
        // The amp root starts with Ver, which moves Author from place 0 to place 1.
        EXPECT_EQ (root->getAttributeName (c.kind == 10 ? 1 : 0), "Author");
    }
    // The amp element is Ver, Author, Category, Rating; parameters 202..303 then 432..469.
    const auto amp = juce::parseXML (file ("out.10"));
    EXPECT_EQ (amp->getAttributeName (0), "Ver");
    EXPECT_EQ (amp->getChildElement (0)->getIntAttribute ("Index"), 202);
    // Child 102 follows the 102 rows of the first block (children 0 to 101), so it has to be the
    // first row of the second block.
    EXPECT_EQ (amp->getChildElement (102)->getIntAttribute ("Index"), 432);
    EXPECT_EQ (amp->getChildElement (0)->getAttributeName (2), "Index");

    // Kind 5 has no effect preset, so the save is refused even though the path is usable.
    EXPECT_FALSE (list().saveFxPresetFile (file ("x").getFullPathName(), 5, "", ""));
    EXPECT_FALSE (list().saveAmpPresetFile (home.folder().getFullPathName(), "", "")); // a folder
}

TEST_F (PresetFilesTest, EffectPresetsRoundTrip)
{
    // Values are moved away from what is set below, so a load that did nothing would show.
    set (compThreshold, -24.5f);
    set (eqFreq5, 1234.0f);
    set (eqFreqEx1, 8000.0f);
    const auto comp = file ("a.fxcompstate").getFullPathName();
    const auto eq = file ("a.fxeqstate").getFullPathName();
    ASSERT_TRUE (list().saveFxPresetFile (comp, 1, "", ""));
    ASSERT_TRUE (list().saveFxPresetFile (eq, 3, "", ""));
    EXPECT_TRUE (file ("a.fxcompstate").loadFileAsString().contains ("Value=\"-24.5\""));

    set (compThreshold, 0.0f);
    set (eqFreq5, 20.0f);
    set (eqFreqEx1, 20000.0f);
    // Loading an EQ preset rebuilds every band once, after all its values.
    const auto before = Zuno3ProcessorAccess::fxModule (processor).eq.getBandFilter (4);
    EXPECT_TRUE (list().loadFxPresetFile (comp, 1));
    EXPECT_TRUE (list().loadFxPresetFile (eq, 3));
    EXPECT_FLOAT_EQ (get (compThreshold), -24.5f);
    EXPECT_FLOAT_EQ (get (eqFreq5), 1234.0f);
    EXPECT_FLOAT_EQ (get (eqFreqEx1), 8000.0f); // upper band edges travel with the EQ
    // The filter is read again after the control side has been updated, and it must differ from
    // the one taken before the two loads.
    Zuno3ProcessorAccess::fxModule (processor).eq.updateControlSide();
    EXPECT_NE (Zuno3ProcessorAccess::fxModule (processor).eq.getBandFilter (4), before);
    EXPECT_TRUE (Zuno3ProcessorAccess::fxModule (processor).eq.initialized.load());

    // A file of another kind is refused by its root and changes nothing.
    EXPECT_FALSE (list().loadFxPresetFile (comp, 3));
    // The parameter name would fit an EQ preset, but the root says Delay. The 99 must not get
    // through, which the last check shows by still finding 1234.
    EXPECT_FALSE (loadText ("<Delay>" + parameter ("FX-EQ-Freq5", "99") + "</Delay>", 3));
    EXPECT_FALSE (list().loadFxPresetFile (file ("missing").getFullPathName(), 1));
    // Nested past what the parser's stack holds: refused before it is parsed.
    EXPECT_FALSE (loadText ("<EQ>" + juce::String::repeatedString ("<Parameter>", 100000), 3));
    EXPECT_FALSE (loadText (juce::String::repeatedString ("<Amp>", 100000), 10));
    EXPECT_FALSE (list().loadFxPresetFile (home.folder().getFullPathName(), 1));
    // Covers all the refusals above at once: none of them may have moved the value.
    EXPECT_FLOAT_EQ (get (eqFreq5), 1234.0f);
}

TEST_F (PresetFilesTest, EffectValuesAreCheckedOneByOne)
{
    struct Case
    {
        const char* what;
        juce::String xml;
        int kind, index;
        float expected;
    };
    // A bad value costs only its own parameter, and the file still loads. A number out of range is
    // clamped, so -500 becomes -59.9 and 1e9 becomes 20000, while text or nan leaves the -7 set
    // beforehand. A missing Value attribute is different: it reads as 0. Effect names must match
    // in case, a row of another kind is passed over, and an element not called Parameter is
    // ignored, so the send ends at 2 and not 3.
    const Case cases[] = {
        { "in range", "<Compressor>" + parameter ("FX-Comp-Thres", "-30") + "</Compressor>", 1, compThreshold, -30.0f },
        { "clamped low", "<Compressor>" + parameter ("FX-Comp-Thres", "-500") + "</Compressor>", 1, compThreshold, -59.9f },
        { "clamped high", "<EQ>" + parameter ("FX-EQ-Freq5", "1e9") + "</EQ>", 3, eqFreq5, 20000.0f },
        { "text is skipped", "<Compressor>" + parameter ("FX-Comp-Thres", "loud") + "</Compressor>", 1, compThreshold, -7.0f },
        { "nan is skipped", "<Compressor>" + parameter ("FX-Comp-Thres", "nan") + "</Compressor>", 1, compThreshold, -7.0f },
        { "missing value is 0", "<Compressor><Parameter Name=\"FX-Comp-Thres\"/></Compressor>", 1, compThreshold, 0.0f },
        { "case differs", "<Compressor>" + parameter ("fx-comp-thres", "-30") + "</Compressor>", 1, compThreshold, -7.0f },
        { "other kind's row", "<Compressor>" + parameter ("FX-EQ-Freq5", "500") + "</Compressor>", 1, eqFreq5, 100.0f },
        { "other tags", "<Reverb><Other Name=\"FX-Reverb-Send\" Value=\"3\"/>" + parameter ("FX-Reverb-Send", "2") + "</Reverb>",
          4, reverbSend, 2.0f },
    };
    for (const auto& c : cases)
    {
        // The cases share one list, so the starting values are put back each time; "skipped" can
        // then be told from "set" by finding -7 or 100.
        set (compThreshold, -7.0f);
        set (eqFreq5, 100.0f);
        EXPECT_TRUE (loadText (c.xml, c.kind)) << c.what;
        EXPECT_FLOAT_EQ (get (c.index), c.expected) << c.what;
    }
}

TEST_F (PresetFilesTest, ReverbPresetCarriesTheUserImpulseResponse)
{
    auto& files = list().presetFiles;
    juce::StringArray loaded;
    // Replaces the real loader with one that notes the path, so room.wav need not exist.
    files.loadUserIR = [&] (const juce::String& p) { loaded.add (p); };
    const auto ir = file ("room.wav").getFullPathName();
    files.reverbUserIRPath = ir;
    const auto path = file ("a.fxreverbstate").getFullPathName();
    ASSERT_TRUE (list().saveFxPresetFile (path, 4, "", ""));

    // Cleared so that the path found afterwards can only have come from the file.
    files.reverbUserIRPath = "";
    EXPECT_TRUE (list().loadFxPresetFile (path, 4));
    EXPECT_EQ (files.reverbUserIRPath, ir);
    // Exactly one call is expected, with the saved path.
    EXPECT_EQ (loaded, juce::StringArray (ir));
    EXPECT_TRUE (Zuno3ProcessorAccess::fxModule (processor).reverb.isReady());

    // These three loads build on each other: the first two need the path restored above to show
    // that it is kept, and the last one removes it.
    EXPECT_TRUE (loadText ("<Reverb/>", 4)); // no third_IR: kept
    EXPECT_EQ (files.reverbUserIRPath, ir);
    EXPECT_TRUE (loadText ("<Reverb><third_IR path=\"../../etc/x\"/></Reverb>", 4)); // not a full path: ignored
    EXPECT_EQ (files.reverbUserIRPath, ir);
    EXPECT_TRUE (loadText ("<Reverb><third_IR/></Reverb>", 4)); // no path: cleared
    EXPECT_EQ (files.reverbUserIRPath, "");
}

TEST_F (PresetFilesTest, AmpPresetsRoundTripByName)
{
    set (ampType, 4.0f);
    set (cabMaster, 1.5f);
    set (cabinetType, 3.0f);
    const auto path = file ("a.gamp").getFullPathName();
    ASSERT_TRUE (list().saveAmpPresetFile (path, "me", "Lead"));
    // The model is stored by its name instead of its index 4, so loading has to translate the name
    // back.
    EXPECT_TRUE (file ("a.gamp").loadFileAsString().contains ("Value=\"Lead 800\""));

    set (ampType, 0.0f);
    set (cabMaster, 1.0f);
    set (cabinetType, 0.0f);
    EXPECT_TRUE (list().loadAmpPresetFile (path));
    EXPECT_EQ (get (ampType), 4.0f);
    EXPECT_FLOAT_EQ (get (cabMaster), 1.5f);
    EXPECT_EQ (get (cabinetType), 3.0f);
    // The flag must be down again once the load has returned.
    EXPECT_FALSE (list().applyingPreset);
}

TEST_F (PresetFilesTest, AmpValuesAreCheckedOneByOne)
{
    struct Case
    {
        const char* what;
        juce::String parameters;
        int index;
        float expected;
    };
    // Unlike effect presets, amp presets match parameter names without regard to case. A model
    // value that is no known name falls back to 0, not to the 2 set beforehand, whereas text in
    // place of a number keeps the old 1.25. A value of 9 is clamped to 2, and a row outside the
    // amp blocks keeps its 0.7.
    const Case cases[] = {
        { "model by name", parameter ("AMP-Type-Index", "Lead 800"), ampType, 4.0f },
        { "a number is no model name", parameter ("AMP-Type-Index", "4"), ampType, 0.0f },
        { "name case ignored", parameter ("amp-cabinet master", "0.5"), cabMaster, 0.5f },
        { "clamped", parameter ("AMP-Cabinet Master", "9"), cabMaster, 2.0f },
        { "text where a number belongs", parameter ("AMP-Cabinet Master", "loud"), cabMaster, 1.25f },
        { "outside the amp rows", parameter ("M-Master Vol", "0.1"), masterVol, 0.7f },
    };
    for (const auto& c : cases)
    {
        // Starting values differ from each expected result unless the case is meant to leave the
        // parameter alone.
        set (ampType, 2.0f);
        set (cabMaster, 1.25f);
        set (masterVol, 0.7f);
        EXPECT_TRUE (loadText ("<amp Ver=\"4.0.1\">" + c.parameters + "</amp>", 10)) << c.what;
        EXPECT_FLOAT_EQ (get (c.index), c.expected) << c.what;
    }

    set (cabMaster, 1.25f);
    EXPECT_FALSE (loadText ("<EQ>" + parameter ("AMP-Cabinet Master", "0.5") + "</EQ>", 10)); // another kind
    EXPECT_FALSE (loadText ("not xml", 10));
    EXPECT_FALSE (list().loadAmpPresetFile (home.folder().getFullPathName()));
    EXPECT_FALSE (list().loadAmpPresetFile (""));
    // The EQ document above held a valid amp parameter with 0.5; finding 1.25 shows the root was
    // checked before any value was applied.
    EXPECT_FLOAT_EQ (get (cabMaster), 1.25f);
}
