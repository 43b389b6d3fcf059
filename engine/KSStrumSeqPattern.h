#pragma once

#include "base/KSAtomicIntArray.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// One step of a strum pattern; begin and end are step numbers counted from 0.
struct KSStrumSeqStep
{
    int32_t note = 0;
    int32_t velocity = 0;
    int32_t begin = 0;
    int32_t end = 0;
};

// One strum-pattern slot: the pattern and the file it came from. A value type:
// copies duplicate the step list.
struct KSStrumSeqPattern
{
    juce::String location;
    juce::String name;
    bool loaded = true;
    juce::String author;
    int32_t category = 0;
    int32_t timeSignature = 2;
    int32_t quantize = 2;
    // Set by the strummer page and the pattern files, read on the audio
    // thread for the sequencer's clock.
    KSAtomicInt bpm { 120 };
    std::vector<KSStrumSeqStep> steps;
};

// The record naming the current chord bank.
struct KSChordBankInfo
{
    juce::String folder;
    juce::String name;
    juce::String author;
    int32_t category = 0;
    int32_t key = 0;
    bool saved = true;
};
