// Impulse-response WAVs: the bytes are read as the reverb reads a user's
// response file (its pad, its length limit). An accepted response must hold
// only finite samples, since a convolution would carry anything else on for
// ever, and must survive the size law the reverb applies.
#include "fuzz/FuzzSupport.h"

#include "fx/KSReverbV1.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = FuzzSupport::writeInput ("response.wav", data, size);
    auto response = KSImpulseResponse::fromWavFile (file, KSReverbV1::padSamples, KSReverbV1::maxUserSeconds);
    if (response == nullptr)
        return 0;
    FuzzSupport::require (response->getLength() > 0, "an accepted response holds no frames");
    const auto& plain = response->plain;
    for (int ch = 0; ch < plain.getNumChannels(); ++ch)
    {
        const auto* samples = plain.getReadPointer (ch);
        for (int i = 0; i < plain.getNumSamples(); ++i)
            FuzzSupport::require (std::isfinite (samples[i]), "an accepted response holds a sample that is not finite");
    }
    response->setSize (40);
    response->setSize (130);
    return 0;
}
