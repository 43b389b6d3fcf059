/*
 * Selects one impulse response from a flat table and plays it through a convolution processor. The
 * base class holds the table and the processor and knows only flat entry numbers; the derived
 * class turns a cabinet and a microphone into such a number and keeps both indices, so changing
 * one leaves the other in force. The table is moved into its member before the processor is built
 * from it, so those members must keep their declared order, and the table needs at least one
 * entry.
 */
#include "amp/AmpCabinet.h"

#include "amp/KSAmpImpulseResponses.h"
#include "base/AmpVocabulary.h"

namespace AmpCabinetDetail
{
    // Level compensation in dB, cabinet by row, microphone by column.
    constexpr float compensationDb[8][8] = {
        { 9, 9, 9, 9, 9, 9, 9, 9 },     // "1x12-57D"
        { 6, 6, 6, 6, 6, 6, 6, 6 },     // "2x12-65T"
        { 6, 6, 6, 6, 6, 6, 6, 6 },     // "1x12-65D"
        { 10, 9, 9, 9, 9, 10, 9, 10 },  // "2x12-120"
        { 9, 9, 9, 9, 9, 9, 9, 9 },     // "4x12-60A"
        { 9, 9, 9, 9, 9, 9, 9, 9 },     // "4x12-60B"
        { 6, 9, 9, 9, 9, 9, 9, 9 },     // "4x12-Ro"
        { 9, 9, 9, 9, 9, 9, 9, 9 },     // "4x12-Ri"
    };

    int clamp7 (int i) { return juce::jlimit (0, 7, i); }
}

//==============================================================================
CabinetBody::CabinetBody (std::vector<CabinetIrEntry> table, int firstEntry)
    : entries (std::move (table)),
      processor (entries[(size_t) juce::jlimit (0, (int) entries.size() - 1, firstEntry)].data,
                 entries[(size_t) juce::jlimit (0, (int) entries.size() - 1, firstEntry)].size),
      selected (juce::jlimit (0, (int) entries.size() - 1, firstEntry))
{
}

void CabinetBody::selectEntry (int index)
{
    // Clamping comes before the comparison, so with 64 entries and 63 selected, a request for 70
    // returns without a reload.
    index = juce::jlimit (0, (int) entries.size() - 1, index);
    if (index == selected)
        return;
    selected = index;
    const auto& e = entries[(size_t) index];
    processor.setImpulseResponse (e.data, e.size);
}

void CabinetBody::processStereo (int numSamples, AudioBlockPair& block) { processor.processStereo (numSamples, block); }

void CabinetBody::processMono (int numSamples, float* samples) { processor.processMono (numSamples, samples); }

void CabinetBody::setSampleRate (float rate)
{
    sampleRate = rate;
    processor.setSampleRate (rate);
}

void CabinetBody::reset() { processor.reset(); }

//==============================================================================
AmpCabinet::AmpCabinet (int cabinet, int microphone)
    : CabinetBody (makeTable(), AmpCabinetDetail::clamp7 (cabinet) * 8 + AmpCabinetDetail::clamp7 (microphone)),
      cabinetIndex (AmpCabinetDetail::clamp7 (cabinet)),
      microphoneIndex (AmpCabinetDetail::clamp7 (microphone))
{
}

std::vector<CabinetIrEntry> AmpCabinet::makeTable()
{
    std::vector<CabinetIrEntry> table;
    for (int e = 0; e < KSAmpImpulseResponses::numCabinetEntries; ++e)
    {
        const auto data = KSAmpImpulseResponses::cabinet (e);
        // The index splits into row and column: entry 29 is cabinet 3, microphone 5, which the
        // table gives 10 dB. The braces follow the field order of CabinetIrEntry.
        table.push_back ({ levelCompensationDb (e / 8, e % 8), data.size, data.data });
    }
    return table;
}

float AmpCabinet::levelCompensationDb (int cabinet, int microphone)
{
    using namespace AmpCabinetDetail;
    return compensationDb[clamp7 (cabinet)][clamp7 (microphone)];
}

void AmpCabinet::selectCurrent()
{
    // The inverse of the split in makeTable, so the two must change together: 3 and 5 give entry
    // 29.
    selectEntry (juce::jlimit (0, 63, cabinetIndex * 8 + microphoneIndex));
}

void AmpCabinet::setCabinet (int cabinet)
{
    cabinetIndex = AmpCabinetDetail::clamp7 (cabinet);
    selectCurrent();
}

void AmpCabinet::setMicrophone (int microphone)
{
    microphoneIndex = AmpCabinetDetail::clamp7 (microphone);
    selectCurrent();
}

void AmpCabinet::setCabinetAndMicrophone (int cabinet, int microphone)
{
    cabinetIndex = AmpCabinetDetail::clamp7 (cabinet);
    microphoneIndex = AmpCabinetDetail::clamp7 (microphone);
    // Both indices are set before the one selection; going from 3, 5 to 4, 2 through the single
    // setters could request entry 37 on the way to 34.
    selectCurrent();
}

juce::String AmpCabinet::getCabinetName (int index)
{
    return AmpVocabulary::nameOfValue (AmpVocabulary::CabinetNames, index);
}

juce::String AmpCabinet::getMicrophoneName (int index)
{
    return AmpVocabulary::nameOfValue (AmpVocabulary::MicrophoneNames, index);
}

int AmpCabinet::findCabinetIndex (const juce::String& name)
{
    // The floor turns a negative lookup result into the first cabinet, so a caller cannot tell an
    // unknown name from that one.
    return juce::jmax (0, AmpVocabulary::indexOf (AmpVocabulary::CabinetNames, name));
}

int AmpCabinet::findMicrophoneIndex (const juce::String& name)
{
    return juce::jmax (0, AmpVocabulary::indexOf (AmpVocabulary::MicrophoneNames, name));
}
