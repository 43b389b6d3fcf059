#include "params/KFGParameterList.h"

#include "presets/KSPresetManager.h"

KFGParameterList::KFGParameterList (KSPluginExtAPI& p, KSInstrument& e, KGLocalPluginController& c)
    : plugin (p), engine (e), controller (c)
{
    for (auto& v : values)
        v.store (0.0f, std::memory_order_relaxed);

    globalPresets = std::make_unique<KSPresetManager> (this, juce::String(), "Presets", "*.zunostate", 0);
    chordBankPresets = std::make_unique<KSPresetManager> (this, juce::String(), "Chords", "*.chords", 7);
    riffPresets = std::make_unique<KSPresetManager> (this, juce::String(), "Riffs", "*.griff;*.briff", 9);
}

KFGParameterList::~KFGParameterList() = default;

void KFGParameterList::setParameterValue (int index, float value)
{
    if (index < 0 || index >= numParameters)
        return;
    values[(size_t) index].store (value, std::memory_order_relaxed);
}

float KFGParameterList::getParameterValue (int index) const
{
    if (index < 0 || index >= numParameters)
        return 0.0f;
    return values[(size_t) index].load (std::memory_order_relaxed);
}

void KFGParameterList::initialise (KSPluginExtAPI*) {}

void KFGParameterList::setSampleRate (int rate)
{
    engineRate = rate > 0 ? rate : 44100;
    quartersPerSample = tempo / 60.0 / engineRate;
}

void KFGParameterList::setTempo (double bpm, int numerator, int denominator)
{
    tempo = bpm;
    timeSigNumerator = numerator;
    timeSigDenominator = denominator;
    quartersPerSample = tempo / 60.0 / engineRate;
}

bool KFGParameterList::loadChordBank() { return false; }
bool KFGParameterList::loadStrumPatternSlot (int) { return false; }
juce::String KFGParameterList::getChordBankPath() const { return {}; }
juce::String KFGParameterList::getRiffPath() const { return {}; }
