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
    int32_t control3 = -1;
    int32_t note = -1;
    int32_t control5 = -1;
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
    uint8_t control16 = 0;
    uint8_t pitchWheel = 0;
    uint8_t vibrato = 0;
    uint8_t control19 = 0;
    uint8_t companionHarmonic = 0;
    uint8_t strumFlag1 = 0;
    uint8_t strumFlag2 = 0;
    uint8_t strumFlag3 = 0;
    uint8_t control24 = 0;
    float extraAttack = 0.0f;
    uint8_t fadeable = 1;
    int64_t control27 = -1;
    int64_t control28 = 0;
    float attackOverride = -1.0f;
    uint8_t control30 = 0;
    float startMarker = 1.0f;
    float startGain = -1.0f;
    float control33 = -1.0f;
    uint8_t furtherModulation = 0;
    uint8_t skipPostProcessing = 0;

    // Tab transport (type 20): position to move to.
    int32_t positionMeasure = 0;
    int32_t positionBeat = 0;
};
