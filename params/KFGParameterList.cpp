/*
 * Builds the instrument's parameter rows from a fixed table, restores the editor settings, and
 * loads and saves chord banks, strum patterns and riffs. The constructor creates the row objects,
 * reads the settings, registers the rows and only then hooks them up; initialise later sends each
 * row's default through the same path as a live change. Values set here go through
 * setParameterValue, and host changes through onHostChange, and both end in
 * dispatchParameterChange. The chord bank and strum pattern loaders read into a copy, and the
 * preset-file savers put back a snapshot when writing fails, so a refused file leaves the previous
 * document in place.
 */
#include "params/KFGParameterList.h"

#include "base/KSPluginControllerAPI.h"
#include "params/KSHostParameters.h"

#include "base/AmpVocabulary.h"
#include "base/KSConfigStore.h"
#include "base/LocalAppInfo.h"
#include "base/KSPluginExtAPI.h"
#include "base/KSStaticConstants.h"
#include "base/RiffVocabulary.h"
#include "engine/KSInstrument.h"
#include "params/KFGLocalCtrlModule.h"
#include "engine/KSChordBankFile.h"
#include "engine/KSSequencer.h"
#include "engine/KSStrumPatternFile.h"
#include "amp/KSGuitarAmpModule.h"
#include "fx/KSFxModuleV1.h"
#include "riffer/KEGRiffer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <tuple>

namespace KFGParameterListDetail
{
    using Table = KFGParameterTable::Type;

    // Position in this list is what scalingIndex holds, so 100 percent is index 2, the default in
    // readSettings. Inserting or reordering entries changes what that index means.
    constexpr std::array<int, 7> scalingPercents { 50, 75, 100, 125, 150, 175, 200 };

    // Switches of the effects chain and the amp whose "off" reads as -1: their
    // readers treat the value as a signed switch. Every other off bool reads 0.
    constexpr bool offReadsMinusOne (int index)
    {
        // Both ends of a range are included: in (102, 117) covers 102 and 117 themselves.
        auto in = [index] (int first, int last) { return index >= first && index <= last; };
        return index == 47 || index == 48 || index == 60 || in (102, 117) || index == 126 || index == 129
               || in (132, 143) || in (168, 179) || in (192, 194) || index == 202 || index == 212 || index == 216
               || index == 221 || index == 225 || index == 226 || index == 242 || in (300, 303) || in (432, 441)
               || index == 448 || index == 450;
    }

    // The leading decimal integer of a settings text (0 when there is none),
    // wide enough that an absurd number cannot wrap into range.
    int64_t wholeNumber (const juce::String& text)
    {
        return text.getLargeIntValue();
    }

    // A substring test, so the settings store's "KeyNotFound" answer counts as a miss.
    bool isMiss (const juce::String& text) { return text.contains ("NotFound"); }

    // A layout size: taken when it lies in low..4999, else the fallback.
    int32_t layoutSize (const juce::String& text, int32_t low, int32_t fallback)
    {
        if (isMiss (text))
            return fallback;
        // The range is checked on the 64-bit number before it is narrowed. With low 160 and
        // fallback 160, "300" gives 300, while "5000" and "12" both give 160.
        const auto n = wholeNumber (text);
        return n >= low && n <= 4999 ? (int32_t) n : fallback;
    }

    // Exact, case-sensitive match against a table of names; -1 means the text is not in it, which
    // lets the caller keep its default.
    template <size_t N>
    int positionOf (const char* const (&table)[N], const juce::String& text)
    {
        for (size_t i = 0; i < N; ++i)
            if (text == table[i])
                return (int) i;
        return -1;
    }
}

//==============================================================================
KFGParameterList::KFGParameterList (KSPluginExtAPI& p, KSInstrument& e, KSPluginControllerAPI& c)
    : KSParameterList (&p, &e), controller (c)
{
    using namespace KFGParameterListDetail;

    // Objects are created in index order, because registerRow later fetches ownedParameters[index]
    // and must find the object whose type matches that row.
    for (int i = 0; i < numParameters; ++i)
    {
        switch (KFGParameterTable::row (i).type)
        {
            case Table::Float: ownedParameters.add (new KSParamFloat()); break;
            case Table::FloatLog: ownedParameters.add (new KSParamFloatLog()); break;
            case Table::Int: ownedParameters.add (new KSParamInt()); break;
            case Table::Bool: ownedParameters.add (new KSParamBool()); break;
        }
    }

    // All slots start as null and are filled as rows are registered. Until then getInt, getFloat
    // and getBool return null for a row.
    parameters.assign ((size_t) numParameters, nullptr);

    // The settings source is passed in as a function, so readSettings itself does not depend on
    // the configuration store.
    readSettings ([] (const juce::String& key) { return KSConfigStore::readConfigValue ("info", key); });

    const auto userId = KSConfigStore::readConfigValue ("user", "UserID");
    userText = KSConfigStore::isMiss (userId) ? juce::String() : userId;

    // Registration runs in four ranges: 0..303, 432..469, 304..431 and 470 to the end. Together
    // they cover each index once; a new range must neither overlap these nor leave a gap, since
    // the loop further down uses every entry without a null test.
    for (int i = 0; i <= 303; ++i)
        registerRow (i);
    for (int i = 432; i <= 469; ++i)
        registerRow (i);

    auto& appInfo = LocalAppInfo::getInstance();
    const auto productCode = appInfo.getProductCode();
    globalPresets = std::make_unique<KSPresetManager> (this, userText, "Presets",
                                                       "*." + productCode.toLowerCase() + "state", 0);
    // One manager per sub-instrument, in the order the application info lists them, each filtering
    // on that sub-instrument's code as file extension.
    for (int i = 0; i < appInfo.getSubInstrumentCount(); ++i)
        sampleSetPresets.add (new KSPresetManager (this, userText, "Samples", "*." + appInfo.getSubInstrumentCode (i), 6));
    // The last argument is a preset kind, not the position in effectPresets: the EQ manager is
    // second in the list but passes 3, and the echo manager is third but passes 2.
    effectPresets.add (new KSPresetManager (this, userText, "FX-Comp", "*.fxcompstate", 1));
    effectPresets.add (new KSPresetManager (this, userText, "FX-EQ", "*.fxeqstate", 3));
    effectPresets.add (new KSPresetManager (this, userText, "FX-Echo", "*.fxechostate", 2));
    effectPresets.add (new KSPresetManager (this, userText, "FX-Reverb", "*.fxreverbstate", 4));
    riffPresets = std::make_unique<KSPresetManager> (this, userText, "Riffer", "*.griff;*.briff", 9);
    chordBankPresets = std::make_unique<KSPresetManager> (this, userText, "Strummer - Chord", "*.chords", 7);
    strumPatternPresets = std::make_unique<KSPresetManager> (this, userText, "Strummer - Pattern", "*.strumseq", 8);
    ampPresets = std::make_unique<KSPresetManager> (this, userText, "Amp", "*.gamp", 10);

    for (int i = 304; i <= 431; ++i)
        registerRow (i);
    for (int i = 470; i < numParameters; ++i)
        registerRow (i);

    // An unset folder becomes empty text, which the other methods can test for, as
    // getChordBankPath does.
    auto folderText = [] (const juce::File& f) { return f == juce::File() ? juce::String() : f.getFullPathName(); };

    editorPage = "main";
    sampleEditorShared = true;
    chordBank.folder = folderText (appInfo.getChordBankFolder());
    chordBank.name = "Default";
    chordBank.author = "Kelvane Sound";
    for (size_t slot = 0; slot < strumPatterns.size(); ++slot)
    {
        auto& pattern = strumPatterns[slot];
        pattern.location = folderText (appInfo.getStrumPatternFolder());
        // Slot numbers are shown from one, so slot 0 is named "Default1".
        pattern.name = "Default" + juce::String ((int) slot + 1);
        pattern.author = "Kelvane Sound";
    }
    chordBankFolder = chordBank.folder;
    strumPatternFolder = folderText (appInfo.getStrumPatternFolder());
    const auto tabFolder = appInfo.getTabFolder();
    tabFilePath = tabFolder == juce::File() ? juce::String()
                                            : tabFolder.getChildFile ("Welcome to Guitar Tab Player.gp").getFullPathName();

    // Velocity-layer boundaries the zone selection reads, loudest first.
    for (int boundary : { 95, 63, 31 })
        e.velocityThresholds.push_back (boundary);

    // Controllers that play the instrument out of the box: 3 bender, 5 vibrato,
    // 11 expression to volume, 14 pan, 68 hold pedal.
    controllerMap[3] = pitchBend;
    controllerMap[5] = vibrato;
    controllerMap[11] = masterVolume;
    controllerMap[14] = pan;
    controllerMap[68] = holdPedalToggle;

    for (int i = 0; i < numParameters; ++i)
    {
        // Every row must be registered by now, as the entry is used without a null test. Names are
        // stored in lower case because findParameterIndex lowers its argument before looking it
        // up.
        auto* entry = parameters[(size_t) i];
        nameIndex.emplace (entry->name.toLowerCase().toStdString(), i);
        entry->owner = this;
        // A change made by the host enters at the dispatcher directly, without the AAX lock that
        // setParameterValue takes.
        entry->onHostChange = [this] (int index, float value) { dispatchParameterChange (index, value); };
    }

    // Has to follow registration: the links are raw pointers taken from getFloat and getBool,
    // which would be null for a row not yet in place.
    linkModWheelParameters();

    // These two lists name the exceptions, so the flags can only be cleared once the entries
    // exist.
    for (int i : KFGParameterTable::notSavedInState)
        parameters[(size_t) i]->savedInState = false;
    for (int i : KFGParameterTable::untrackedForModified)
        parameters[(size_t) i]->tracksModified = false;

    fixedCount = numParameters;
    controlModuleState = 0;
}

KFGParameterList::~KFGParameterList()
{
    // The riff editor's layout comes back with the next instance.
    writeRiffLayout ([] (const juce::String& key, const juce::String& value) {
        KSConfigStore::writeConfigValue ("info", key, value);
    });
}

// The keys and the "true"/"false" texts must match what readSettings reads back. The order of the
// entries matters as well, since writeRiffLayout compares this list with the stored one position
// by position.
std::vector<std::pair<const char*, juce::String>> KFGParameterList::riffLayoutSettings() const
{
    const auto flag = [] (bool on) { return juce::String (on ? "true" : "false"); };
    return { { "riffFullsize", flag (riffFullsize) },
             { "riffCCVisible", flag (riffCCVisible) },
             { "riffRightPanelVisible", flag (riffRightPanelVisible) },
             { "riffTopPanelVisible", flag (riffTopPanelVisible) },
             { "riffStringView", flag (riffStringView) },
             { "riffConnectNotesOfSameString", flag (riffConnectNotesOfSameString) },
             { "riffNoteInStringColour", flag (riffNoteInStringColour) },
             { "riffCCHeight", juce::String (riffCCHeight) },
             { "riffTabHeight", juce::String (riffTabHeight) },
             { "riffPianoHeight", juce::String (riffPianoHeight) },
             { "riffPanelHeight", juce::String (riffPanelHeight) },
             { "riffPanelWidth", juce::String (riffPanelWidth) },
             { "riffRightPanelIndex", juce::String (riffRightPanelIndex) } };
}

// Writes only the settings whose text differs from the last stored copy. If riffPanelWidth went
// from 1280 to 1400 and nothing else moved, a single key is written; with no stored copy at all,
// every key is.
void KFGParameterList::writeRiffLayout (const SettingsWriter& write)
{
    auto now = riffLayoutSettings();
    for (size_t i = 0; i < now.size(); ++i)
        if (i >= riffLayoutStored.size() || riffLayoutStored[i].second != now[i].second)
            write (now[i].first, now[i].second);
    // The list just compared becomes the new baseline, so a second call without changes writes
    // nothing.
    riffLayoutStored = std::move (now);
}

// Fills one row from the parameter table. The object must already exist in ownedParameters, and
// its type must agree with the table's, because the log variant is reached through an unchecked
// cast.
void KFGParameterList::registerRow (int index)
{
    const auto& row = KFGParameterTable::row (index);
    auto* entry = ownedParameters[index];
    float maxValue = row.maxValue;
    // The amp selector's upper limit follows the list of model names instead of the table: with 12
    // names the largest value is 11, the last valid index.
    if (index == ampTypeIndex)
        maxValue = (float) AmpVocabulary::AmpModelNames.size() - 1.0f;

    if (row.type == KFGParameterTable::Type::FloatLog)
        static_cast<KSParamFloatLog*> (entry)->initLog (row.name, index, row.minValue, maxValue, row.defaultValue,
                                                        juce::CharPointer_UTF8 (row.label), parameters,
                                                        row.resetOnCtrlClick);
    else
        entry->init (row.name, index, row.minValue, maxValue, row.defaultValue, juce::CharPointer_UTF8 (row.label),
                     parameters, row.resetOnCtrlClick);

    entry->automatable = row.automatable;

    if (index == autoLegato)
    {
        // Reads two rows through getInt, which returns null for an unregistered one. playMode must
        // therefore be registered before, and autoLegato has just been initialised above.
        savedPlayMode = getInt (playMode)->get();
        savedAutoLegato = getInt (autoLegato)->get();
    }
    else if (index == capoLogicSwitch)
    {
        capoLogic = 1;
    }
}

//==============================================================================
void KFGParameterList::readSettings (const SettingsReader& read)
{
    using namespace KFGParameterListDetail;

    // Two conventions for a missing or unknown text: the first helper reads it as true, the second
    // as false. Which one a setting uses is thus its default.
    auto trueUnlessFalse = [&read] (const char* key) { return read (key) != "false"; };
    auto trueOnlyWhenTrue = [&read] (const char* key) { return read (key) == "true"; };

    dialogsAlwaysOnTop = trueUnlessFalse ("DlgAlwaysOnTop");
    // The stored key says "enabled" while the member says "off", so only an explicit "false" turns
    // animations off. The tooltip setting works the same way.
    animationOff = read ("AnimationEnabled") == "false";
    tooltipsOff = read ("TooltipEnabled") == "false";

    // The default is set first and replaced only by a known skin name.
    keyboardSkin = 1;
    if (const int skin = positionOf (KeyboardSkinNames, read ("KBSkin")); skin >= 0)
        keyboardSkin = skin;

    scalingIndex = 2;
    {
        // Only the listed percentages are accepted, without rounding: "125" gives index 3, while
        // "110" matches nothing and leaves index 2.
        const auto percent = wholeNumber (read ("ScalingFactor"));
        for (size_t i = 0; i < scalingPercents.size(); ++i)
            if (percent == scalingPercents[i])
                scalingIndex = (int32_t) i;
    }

    riffDark = trueUnlessFalse ("riffInDark");
    riffNoteDisplay = 1;

    // The mode name has priority. Only when its key is absent does the yes/no key decide, giving 1
    // unless it reads "false".
    if (const auto mode = read ("riffExportMode"); mode == "KeyNotFound")
        riffExportMode = read ("riffDoesExportStrF") != "false" ? 1 : 0;
    else
        riffExportMode = RiffVocabulary::indexOf (RiffVocabulary::StringAssignModeNames, mode);

    riffNoAutoBackToStart = read ("riffAutoBackToStart") == "false" ? 1 : 0;
    riffInfoBarFeedback = trueOnlyWhenTrue ("riffInfoBarFeedbackEnabled");

    if (const int display = RiffVocabulary::indexOf (RiffVocabulary::RiffNoteDisplayKeys, read ("riffNoteDisp"));
        display >= 0)
        riffNoteDisplay = display;

    riffFullsize = trueOnlyWhenTrue ("riffFullsize");
    riffCCVisible = trueOnlyWhenTrue ("riffCCVisible");
    riffRightPanelVisible = trueOnlyWhenTrue ("riffRightPanelVisible");
    riffTopPanelVisible = trueUnlessFalse ("riffTopPanelVisible");
    riffStringView = trueOnlyWhenTrue ("riffStringView");
    riffConnectNotesOfSameString = trueUnlessFalse ("riffConnectNotesOfSameString");
    riffNoteInStringColour = trueOnlyWhenTrue ("riffNoteInStringColour");

    riffCCHeight = layoutSize (read ("riffCCHeight"), 160, 160);
    riffTabHeight = layoutSize (read ("riffTabHeight"), 222, 222);
    // The piano's fallback lies above its minimum: a stored 230 is kept, but 200 becomes 308 and
    // not 222. For the other sizes the two numbers are equal.
    riffPianoHeight = layoutSize (read ("riffPianoHeight"), 222, 308);
    riffPanelHeight = layoutSize (read ("riffPanelHeight"), 748, 748);
    riffPanelWidth = layoutSize (read ("riffPanelWidth"), 1280, 1280);

    riffRightPanelIndex = 0;
    // Unlike the sizes, an out-of-range index is clamped to the nearest end, so "7" becomes 2.
    // Clamping happens in 64 bits, before the cast.
    if (const auto text = read ("riffRightPanelIndex"); ! isMiss (text))
        riffRightPanelIndex = (int32_t) juce::jlimit<int64_t> (0, 2, wholeNumber (text));
    // Taken after all layout members are set, this is the baseline that lets the destructor write
    // only what the user changed in between.
    riffLayoutStored = riffLayoutSettings();

    // Keys count strings from 6 down to 1 while the array counts up, so key 6 lands in element 0
    // and key 1 in element 5. Without a usable setting, string n gets zero-based channel n - 1.
    for (int n = 6; n >= 1; --n)
    {
        int32_t channel = n - 1;
        const auto text = read ("midiGuitarChannel" + juce::String (n));
        if (text.isNotEmpty() && ! isMiss (text))
        {
            // The text holds a channel from 1 to 16 and the array one from 0 to 15: "11" is stored
            // as 10. "0" and "17" fall outside and leave the default channel.
            const auto zeroBased = wholeNumber (text) - 1;
            if (zeroBased >= 0 && zeroBased <= 15)
                channel = (int32_t) zeroBased;
        }
        midiGuitarChannels.set ((size_t) (6 - n), channel);
    }

    const auto exportMode = read ("midiExportMode");
    // Both members express the same choice and must agree: by channel is mode 0, anything else is
    // mode 1. setMidiExportMode keeps the pair together in the same way.
    midiExportByChannel = exportMode == "channel";
    midiExportMode = exportMode == "channel" ? 0 : 1;

    midiGuitarMode = midiGuitarModeCopy = trueOnlyWhenTrue ("midiGuitarMode");
    midiOut = trueOnlyWhenTrue ("midiOut");
}

//==============================================================================

void KFGParameterList::setParameterValue (int index, float value)
{
    // Only the AAX wrapper needs dispatches serialised; the others call in unlocked.
    if (processor != nullptr && processor->wrapperType == juce::AudioProcessor::wrapperType_AAX)
    {
        const juce::ScopedLock lock (ParameterSection);
        dispatchParameterChange (index, value);
        return;
    }
    dispatchParameterChange (index, value);
}

// Returns the value in the form readers expect: a switch that is on reads 1, and one that is off
// reads -1 or 0 depending on offReadsMinusOne. Row 47 switched off gives -1, for example. The row
// at numHostParams, whose changes the dispatcher ignores, reads 0, as does an index out of range.
float KFGParameterList::getParameterValue (int index) const
{
    if (index < 0 || index >= numParameters || index == numHostParams)
        return 0.0f;
    const auto* entry = parameters[(size_t) index];
    if (entry == nullptr)
        return 0.0f;

    if (entry->typeCode == KSParam::typeBool)
    {
        if (static_cast<const KSParamBool*> (entry)->get())
            return 1.0f;
        return KFGParameterListDetail::offReadsMinusOne (index) ? -1.0f : 0.0f;
    }
    return entry->getValueAsFloat();
}

// Sends every default through the dispatcher, so the subsystems behind the rows receive it as well
// as the rows themselves. The effects and the amp are prepared after that, and the host parameters
// are created last.
void KFGParameterList::initialise (KSPluginExtAPI* p)
{
    for (int i = 0; i < numParameters; ++i)
    {
        const auto* entry = parameters[(size_t) i];
        float value = entry->defaultValue;
        // Bools travel as +1 / -1.
        if (entry->typeCode == KSParam::typeBool)
            value = value > 0.5f ? 1.0f : -1.0f;
        setParameterValue (i, value);
    }

    pointPlayersAtChord();
    if (fxModule != nullptr)
        fxModule->prepare (true, sampleRate);
    // The amp starts at a fixed rate here; setSampleRate prepares it again with the actual one.
    if (ampModule != nullptr)
        ampModule->prepare (44100.0f);

    createHostParameters (p);
}

// Exposes the automatable rows among the host slots. Rows that already have a host parameter are
// skipped, and release hands ownership of each wrapper to p. With a null p nothing is created and
// hostParametersCreated keeps its value.
void KFGParameterList::createHostParameters (KSPluginExtAPI* p)
{
    if (p == nullptr)
        return;
    for (int i = 0; i < KFGParameterTable::hostSlots; ++i)
        if (auto* entry = parameters[(size_t) i]; entry != nullptr && entry->automatable && entry->hostParameter == nullptr)
            if (auto wrapper = KSHostParameters::create (*entry))
                p->addParameter (wrapper.release());
    hostParametersCreated = true;
}

void KFGParameterList::setSampleRate()
{
    // Both factors derive from sampleRate, which must be positive by now. At 44100 Hz and 2 beats
    // per second, beatsPerSample is about 0.0000454.
    secondsPerSample = 1.0 / sampleRate;
    beatsPerSample = secondsPerSample * beatsPerSecond;
    if (fxModule != nullptr)
        fxModule->prepare (false, sampleRate);
    // The amp rack prepares its convolution engines here, never on the audio thread.
    if (ampModule != nullptr)
        ampModule->prepare ((float) sampleRate);
}

void KFGParameterList::setSampleRate (int engineRate)
{
    // A zero or negative rate is replaced by 44100, which keeps the division in setSampleRate()
    // valid.
    sampleRate = engineRate > 0 ? engineRate : 44100;
    setSampleRate();
}

void KFGParameterList::beginChangeGesture (int index)
{
    // Rows beyond the host slots get no gesture, as createHostParameters makes host parameters for
    // the slots alone.
    if (index >= 0 && index < KFGParameterTable::hostSlots)
        parameters[(size_t) index]->beginGesture();
}

void KFGParameterList::endChangeGesture (int index)
{
    if (index >= 0 && index < KFGParameterTable::hostSlots)
        parameters[(size_t) index]->endGesture();
}

void KFGParameterList::setTempo (double bpm, int numerator, int denominator)
{
    KSParameterList::setTempo (bpm, numerator, denominator);

    // Each player has its own beats-per-sample value and takes the new tempo only while its sync
    // toggle is on; otherwise it stays at the tempo it had.
    if (isOn (riffSyncToggle))
    {
        riffBeatsPerSample = beatsPerSample.load();
        // Only the values change here; the riffer's generator thread lays its
        // strum blocks out again for the new tempo under the riff's own lock.
        if (riffer != nullptr)
        {
            riffer->setTempo ((float) bpm, false);
            riffer->setTimeSignature (numerator, denominator, false);
            riffer->requestGeneration (MidiGeneratorBase::fullRebuild);
        }
    }
    if (isOn (tabSyncToggle))
        tabBeatsPerSample = beatsPerSample.load();
    if (isOn (seqSyncToggle))
        seqBeatsPerSample = beatsPerSample.load();
}

bool KFGParameterList::isModified() const
{
    return parametersModified || controllerMapModified || riffModified;
}

//==============================================================================
KSParamFloat* KFGParameterList::getFloat (int index) const
{
    // Null covers three cases: index out of range, empty slot, and a row of another type.
    // Log-scaled rows count as floats too. Callers that use the result without a test rely on the
    // row's type in the table.
    if (index < 0 || index >= numParameters)
        return nullptr;
    auto* entry = parameters[(size_t) index];
    return entry != nullptr && (entry->typeCode == KSParam::typeFloat || entry->typeCode == KSParam::typeFloatLog)
               ? static_cast<KSParamFloat*> (entry)
               : nullptr;
}

KSParamInt* KFGParameterList::getInt (int index) const
{
    if (index < 0 || index >= numParameters)
        return nullptr;
    auto* entry = parameters[(size_t) index];
    return entry != nullptr && entry->typeCode == KSParam::typeInt ? static_cast<KSParamInt*> (entry) : nullptr;
}

KSParamBool* KFGParameterList::getBool (int index) const
{
    if (index < 0 || index >= numParameters)
        return nullptr;
    auto* entry = parameters[(size_t) index];
    return entry != nullptr && entry->typeCode == KSParam::typeBool ? static_cast<KSParamBool*> (entry) : nullptr;
}

int KFGParameterList::findParameterIndex (const juce::String& name) const
{
    const auto found = nameIndex.find (name.toLowerCase().toStdString());
    return found == nameIndex.end() ? -1 : found->second;
}

void KFGParameterList::setMidiExportMode (int mode)
{
    midiExportMode = mode;
    midiExportByChannel = mode == 0;
}

void KFGParameterList::linkModWheelParameters()
{
    // The array order fixes which position in links.floats belongs to which row, with vibrato
    // ninth at index 8. Code reading the links depends on it, so new rows must not be inserted in
    // between.
    auto& links = *modWheelLinks;
    const int slots[] = { modPitchRange, modVolumeRange, modTime, modStartTime, modAttackTime,
                          modHoldTime, modDecayTime, modSustain, vibrato };
    for (size_t i = 0; i < std::size (slots); ++i)
        links.floats[i] = getFloat (slots[i]);
    links.autoModToggle = getBool (autoModToggle);
}

//==============================================================================
bool KFGParameterList::loadChordBank (juce::String* refusal)
{
    KSChordBankHeader header;
    // The file is read into this copy, so a refused file leaves chordSlots as they were. slotsRead
    // records which slots the file actually supplied.
    auto chords = chordSlots;
    bool slotsRead[KSChordBankFile::numSlots] = {};
    juce::String error;
    const auto file = KSChordBankFile::fileFor (chordBank.folder, chordBank.name);
    if (file == juce::File())
        error = "Chord bank refused: \"" + chordBank.name + "\" names no file in \"" + chordBank.folder + "\"";
    if (file == juce::File() || ! KSChordBankFile::readFile (file, header, chords.data(), slotsRead, error))
    {
        if (refusal != nullptr)
            *refusal = error;
        return false;
    }

    // The slots' rows follow the chords as read; while the bank is applied
    // the dispatcher leaves the chords alone and keeps the bank saved.
    const bool wasApplying = applyingPreset;
    applyingPreset = true;
    chordBank.author = header.author;
    chordBank.category = header.category;
    chordBank.key = header.key;
    // Chords from the file count as untransposed, so the setting and the amount already applied
    // are reset together; clearing one alone would make them disagree.
    getInt (transpose)->setValue (0);
    transposeApplied = 0;

    // With a processor, the change is announced through it and marked as modified; without one,
    // the value goes straight to the dispatcher.
    auto setRow = [this] (int index, float value) {
        if (processor != nullptr)
            notifyProcessor (index, value, true);
        else
            setParameterValue (index, value);
    };
    for (int k = 0; k < KSChordBankFile::numSlots; ++k)
    {
        // A slot the file did not supply keeps its present chord and rows.
        if (! slotsRead[k])
            continue;
        const auto& chord = chords[(size_t) k];
        chordSlots[(size_t) k] = chord;
        setRow (chordPositionFirst + k, (float) chord.variation);
        setRow (chordTypeFirst + k, (float) chord.type);
        setRow (chordRootFirst + k, (float) chord.root);
    }
    chordBank.saved = true;
    applyingPreset = wasApplying;
    return true;
}

bool KFGParameterList::loadChordBank (const KSChordBankInfo& record, juce::String* refusal)
{
    // The record names the file; the bank takes it only when the file was read.
    const auto previous = chordBank;
    // The other overload takes its file name from chordBank, so the record has to be copied in
    // before the call. On success, author, category and key are then replaced by those in the
    // file's header.
    chordBank.folder = record.folder;
    chordBank.name = record.name;
    chordBank.author = record.author;
    chordBank.category = record.category;
    chordBank.key = record.key;
    if (loadChordBank (refusal))
        return true;
    chordBank = previous;
    return false;
}

bool KFGParameterList::saveChordBankFile (KSChordBankInfo& bank, const KSChord* chords, bool& saved)
{
    KSChordBankHeader header;
    header.author = bank.author;
    header.category = bank.category;
    header.key = bank.key;
    int positions[KSChordBankFile::numSlots];
    // Positions come from the current parameter rows, not from the chords passed in, so the rows
    // must be up to date when saving.
    for (int k = 0; k < KSChordBankFile::numSlots; ++k)
        positions[k] = getIntValue (chordPositionFirst + k);
    const auto file = KSChordBankFile::fileFor (bank.folder, bank.name);
    saved = file != juce::File() && KSChordBankFile::writeFile (file, header, chords, positions);
    return saved;
}

KSStrumSeqPattern& KFGParameterList::currentStrumPattern()
{
    // The index is clamped to the eight slots, so the reference stays valid for any parameter
    // value: 9 selects slot 7.
    return strumPatterns[(size_t) juce::jlimit (0, 7, getInt (strumPatternIndex)->get())];
}

bool KFGParameterList::loadStrumPatternSlot (int slot, juce::String* refusal)
{
    if (slot < 0 || slot > 7)
    {
        if (refusal != nullptr)
            *refusal = "Strum pattern refused: slot " + juce::String (slot) + " is not one of 0..7";
        return false;
    }
    const auto record = strumPatterns[(size_t) slot];
    return loadStrumPatternSlot (record, refusal);
}

bool KFGParameterList::loadStrumPatternSlot (const KSStrumSeqPattern& record, juce::String* refusal,
                                             bool keepSlotHeaderWhenInvalid)
{
    // Reading fills this copy, and the slot is replaced only after the whole file was accepted.
    auto copy = record;
    juce::String error;
    const auto file = KSStrumPatternFile::fileFor (record);
    if (file == juce::File())
        error = "Strum pattern refused: \"" + record.name + "\" names no file in \"" + record.location + "\"";
    if (file == juce::File() || ! KSStrumPatternFile::readFile (file, copy, error, keepSlotHeaderWhenInvalid))
    {
        if (refusal != nullptr)
            *refusal = error;
        return false;
    }
    copy.loaded = true;
    // The destination is the slot that strumPatternIndex currently selects.
    auto& slot = currentStrumPattern();
    slot = std::move (copy);

    // Writing the toggle back with its own value serves to run the sequencer's dispatch handler
    // again, now that the new pattern is in the slot.
    setParameterValue (seqSyncToggle, getParameterValue (seqSyncToggle));
    if (prepared == 1 && sequencer != nullptr)
        sequencer->publishPattern();
    if (sequencer != nullptr && sequencer->isActive())
    {
        // The sequencer restarts on the new pattern at the end of the next block.
        KSVoiceCommand command;
        command.type = KSVoiceCommand::sequencerOn;
        controller.postVoiceCommand (command);
    }
    controller.postEditorMessage (20);
    if (prepared == 1 && processor != nullptr)
    {
        // Rows 33 and 32 follow the time signature and quantize of the pattern just loaded, so the
        // parameters agree with the slot.
        processor->setParameterFromControl (33, (float) slot.timeSignature, nullptr);
        processor->setParameterFromControl (32, (float) slot.quantize, nullptr);
    }
    return true;
}

bool KFGParameterList::stepStrumPattern (int direction, juce::String* refusal)
{
    if (strumPatternPresets == nullptr)
        return false;
    auto& presets = *strumPatternPresets;
    // The list is read from disk on first use.
    const auto& patterns = presets.getPresetList();
    const int n = (int) patterns.size();
    int i = -1;
    if (n > 0)
    {
        // The step wraps at both ends. With five patterns, going forward from 4 gives 0 and going
        // back from 0 gives 4; with nothing selected (-1), forward gives 0 and back gives 4. An
        // empty list leaves -1.
        i = presets.getCurrentIndex() + direction;
        if (i >= n)
            i = 0;
        else if (i < 0)
            i = direction > 0 ? 0 : n - 1;
    }
    const auto path = i >= 0 ? patterns[(size_t) i].path : juce::String();
    // The tests run left to right, so no file object is made from an empty or relative path. In
    // those cases refusal is left untouched.
    const bool loaded = path.isNotEmpty() && juce::File::isAbsolutePath (path)
                        && loadStrumPatternSlot (KSStrumPatternFile::recordForFile (juce::File (path)), refusal);
    // The selection moves even when loading failed, so the next step continues past an unreadable
    // file instead of trying it again.
    presets.selectPreset (i);
    return loaded;
}

bool KFGParameterList::loadNextStrumPattern (juce::String* refusal) { return stepStrumPattern (1, refusal); }
bool KFGParameterList::loadPreviousStrumPattern (juce::String* refusal) { return stepStrumPattern (-1, refusal); }

bool KFGParameterList::saveStrumPatternFile (KSStrumSeqPattern& slot)
{
    const auto file = KSStrumPatternFile::fileFor (slot);
    // The flag tracks the last attempt: a failed write also clears a slot that was marked as
    // loaded before.
    slot.loaded = file != juce::File() && KSStrumPatternFile::writeFile (file, slot);
    return slot.loaded;
}

bool KFGParameterList::saveRiffPresetFile (const juce::String& folder, const juce::String& name,
                                           const juce::String& author, int categoryIndex, int typeIndex)
{
    if (riffer == nullptr)
        return false;
    auto& riff = riffer->getRiff();
    // make_tuple copies the values, so the snapshot survives the assignments below. They go into
    // the live riff because saveRiffFile takes its header from that object.
    const auto before = std::make_tuple (riff.folder, riff.name, riff.author, riff.category, riff.type, riffPath);
    riff.folder = folder;
    riff.name = name;
    riff.author = author;
    riff.category = categoryIndex;
    riff.type = typeIndex;
    riffPath = folder;
    if (riffer->saveRiffFile (riff))
    {
        // The document is now the file just written, whatever it was opened from.
        riff.extension = RiffVocabulary::RiffFileExtension;
        return true;
    }
    // The members must be listed in the same order as in the snapshot, or values would return to
    // the wrong fields.
    std::tie (riff.folder, riff.name, riff.author, riff.category, riff.type, riffPath) = before;
    return false;
}

bool KFGParameterList::saveChordBankPresetFile (const juce::String& folder, const juce::String& name,
                                                const juce::String& author)
{
    // Folder and bank are both changed before writing, since the file name is derived from the
    // bank; both return to their old values if writing fails.
    const auto before = chordBank;
    const auto folderBefore = chordBankFolder;
    chordBank.folder = folder;
    chordBank.name = name;
    chordBank.author = author;
    chordBankFolder = folder;
    bool saved = false;
    if (saveChordBankFile (chordBank, chordSlots.data(), saved) && saved)
        return true;
    chordBank = before;
    chordBankFolder = folderBefore;
    return false;
}

bool KFGParameterList::saveStrumPatternPresetFile (const juce::String& folder, const juce::String& name,
                                                   const juce::String& author, int categoryIndex,
                                                   int timeSignatureIndex, int quantizeIndex, int bpm)
{
    auto& slot = currentStrumPattern();
    // A copy of the whole slot, not only of the header: saveStrumPatternFile clears the loaded
    // flag on failure, and restoring the copy brings that back too.
    const auto before = slot;
    slot.name = name;
    slot.location = folder;
    slot.author = author;
    slot.category = categoryIndex;
    slot.timeSignature = timeSignatureIndex;
    slot.quantize = quantizeIndex;
    slot.bpm = bpm;
    if (saveStrumPatternFile (slot))
        return true;
    slot = before;
    return false;
}

juce::Component* KFGParameterList::getMessageBoxOwner() const
{
    // The cast yields null for a missing processor, and getActiveEditor returns null while no
    // editor is open, so callers must accept a null owner.
    if (auto* audioProcessor = dynamic_cast<juce::AudioProcessor*> (processor))
        return audioProcessor->getActiveEditor();
    return nullptr;
}

juce::String KFGParameterList::getChordBankPath() const
{
    if (chordBank.folder.isEmpty())
        return {};
    // Only composes the path, such as "Default.chords" inside the bank's folder; whether the file
    // exists is not checked.
    return juce::File (chordBank.folder).getChildFile (chordBank.name + ".chords").getFullPathName();
}

bool KFGParameterList::loadFxPresetFile (const juce::String& path, int kind) { return presetFiles.loadFxPresetFile (path, kind); }
bool KFGParameterList::loadAmpPresetFile (const juce::String& path) { return presetFiles.loadAmpPresetFile (path); }
