#pragma once

#include <cstdint>

// What the control module, the editor queue and the tab player ask the
// engine to do. A plain record copied by value; the defaults are the values
// every producer starts from.
struct KSVoiceCommand
{
    enum Type : int32_t
    {
        start = 0,
        release = 1,
        releaseReported = 2,
        stopString = 3,
        releaseAll = 4,
        fadeOutAll = 5,
        sequencerOn = 6,
        sequencerOff = 7,
        tabFirst = 18,
        tabPosition = 20,
        tabLast = 26,
        none = 30
    };

    int32_t type = none;
    int32_t group = -1;
    int32_t playedNote = -1;        // the key as played, capo added (note-off matching)
    int32_t note = -1;
    int32_t inputChannel = -1;      // MIDI channel of the event that played the note
    int32_t velocity = -1;
    int32_t gainVelocity = -1;
    int32_t echoVelocity = -1;
    int32_t transpose = 0;
    int32_t string = -1;
    int32_t fret = -1;
    int32_t sourceString = -1;
    int32_t sourceFret = -1;
    uint8_t echo1 = 0;
    uint8_t echo2 = 0;
    uint8_t stopOnEnd = 0;          // end this note with a stop-string, not a release
    uint8_t pitchWheel = 0;
    uint8_t vibrato = 0;
    uint8_t generated = 0;          // held record started by a generated command
    uint8_t companionHarmonic = 0;
    uint8_t strumFlag1 = 0;
    uint8_t strumFlag2 = 0;
    uint8_t strumFlag3 = 0;
    uint8_t newNote = 0;            // started by a fresh played key
    float extraAttack = 0.0f;
    uint8_t fadeable = 1;
    int64_t startTime = -1;         // engine sample clock when the note started
    int64_t startSequence = 0;      // running number of the control module's starts
    float attackOverride = -1.0f;
    uint8_t fromSlide = 0;          // played by a slide smoother step
    float startMarker = 1.0f;
    float startGain = -1.0f;
    float slideStepMs = -1.0f;      // step time of the slide that played the note
    uint8_t furtherModulation = 0;
    uint8_t skipPostProcessing = 0;

    // Tab transport (type 20): position to move to.
    int32_t positionMeasure = 0;
    int32_t positionBeat = 0;
};
