#pragma once

#include <cstdint>

// One MIDI event for the engine. Kept by value in the engine's event vector
// and in the controller's queue; packed to 28 bytes like every producer
// (host road, players, editor queue) expects.
#pragma pack(push, 4)
struct KSEngineEvent
{
    int32_t length = 0;       // MIDI bytes: 2 or 3
    uint8_t status = 0;       // status & 0xF0
    uint8_t channel = 0;      // status & 0x0F
    uint8_t data1 = 0;
    uint8_t data2 = 0;        // 0 for a two-byte message
    int32_t sampleOffset = 0; // from the start of what the engine renders next; -1 = now
    uint8_t valid = 0;
    uint8_t reserved = 0;
    int64_t stamp = 0;
    uint8_t source = 0;       // 0 host MIDI, 1 internal player

    enum Source : uint8_t { fromHost = 0, fromPlayer = 1 };

    // A three-byte message that generated playing (players, strums, control
    // clocks) hands to the engine to play at once.
    static KSEngineEvent now (uint8_t status, int data1, int data2, int channel = 0, uint8_t src = fromPlayer) noexcept
    {
        const auto clampByte = [] (int v) { return (uint8_t) (v < 0 ? 0 : (v > 127 ? 127 : v)); };
        KSEngineEvent e;
        e.length = 3;
        e.status = (uint8_t) (status & 0xF0);
        e.channel = (uint8_t) (channel & 0x0F);
        e.data1 = clampByte (data1);
        e.data2 = clampByte (data2);
        e.sampleOffset = -1;
        e.valid = 1;
        e.stamp = -1;
        e.source = src;
        return e;
    }

    static KSEngineEvent keyNow (bool on, int note, int velocity, int channel = 0, uint8_t src = fromPlayer) noexcept
    {
        return now (on ? 0x90 : 0x80, note, velocity, channel, src);
    }

    // Builds an event from raw MIDI bytes; answers an invalid event for
    // anything that is not a 2- or 3-byte channel message.
    static KSEngineEvent fromMidi (const uint8_t* bytes, int numBytes, int offset, uint8_t src) noexcept
    {
        KSEngineEvent e;
        if (bytes == nullptr || (numBytes != 2 && numBytes != 3))
            return e;
        e.length = numBytes;
        e.status = (uint8_t) (bytes[0] & 0xF0);
        e.channel = (uint8_t) (bytes[0] & 0x0F);
        e.data1 = bytes[1];
        e.data2 = numBytes == 3 ? bytes[2] : 0;
        e.sampleOffset = offset;
        e.valid = 1;
        e.reserved = 0;
        e.stamp = -1;
        e.source = src;
        return e;
    }
};
#pragma pack(pop)

static_assert (sizeof (KSEngineEvent) == 28, "KSEngineEvent is a 28-byte record");
