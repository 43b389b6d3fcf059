#pragma once

// The impulse responses embedded in the program: 64 cabinet responses
// (entry = cabinet * 8 + microphone) and the room response, each a WAV file
// held in memory for the program's lifetime. Made by the build (the
// generator in tools/), never edited by hand.
namespace KSAmpImpulseResponses
{
    constexpr int numCabinetEntries = 64;

    struct Data
    {
        const void* data = nullptr;
        int size = 0;
    };

    // An entry outside 0..63 is clamped into the table.
    Data cabinet (int entry);
    Data room();
}
