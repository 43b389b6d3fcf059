#include "engine/KSInstrument.h"

#include "engine/KSControlModule.h"

#include <algorithm>

KSInstrument::KSInstrument (int channels, int bufferFrames, KSDiskManager* dm, KSPluginExtAPI* p,
                            const int32_t* channelTable)
    : plugin (p), diskManager (dm), midiChannelTable (channelTable),
      sampleChannelCount (channels), streamBufferFrames (bufferFrames)
{
    midiOut.ensureSize (4096);
}

KSInstrument::~KSInstrument() = default;

void KSInstrument::setSampleRate (float rate)
{
    sampleRate = rate;
}

void KSInstrument::render (float* const* channels, int numChannels, int numSamples)
{
    if (numChannels != 1 && numChannels != 2)
        return;

    juce::ScopedNoDenormals noDenormals;

    for (int start = 0; start < numSamples; start += maxSubBlock)
    {
        const int n = std::min (maxSubBlock, numSamples - start);
        float* sub[2] = { channels[0] + start, numChannels > 1 ? channels[1] + start : nullptr };
        renderBlock (sub, numChannels, n);

        for (auto& e : events)
            e.sampleOffset -= n;
    }
}

void KSInstrument::renderBlock (float* const* channels, int numChannels, int n)
{
    if (controlModule != nullptr)
    {
        controlModule->rebaseSampleClock (n);
        controlModule->setPlayPosition();
        controlModule->blockStart();
        controlModule->prepareBlock();
    }

    for (int c = 0; c < numChannels; ++c)
        std::fill (channels[c], channels[c] + n, 0.0f);

    const int eventCount = events.size();

    for (int s = 0; s < n; ++s)
    {
        currentSample = s;

        for (int i = 0; i < eventCount; ++i)
        {
            if (events[i].sampleOffset != s)
                continue;

            const auto event = events[i];
            const auto command = handleEvent (event);

            if (controlModule != nullptr)
            {
                const auto next = controlModule->nextGeneratedEvent (event, command);
                if (next.valid)
                    handleEvent (next);
            }
        }
    }

    renderedSamples += n;

    if (controlModule != nullptr)
        controlModule->runningSampleCount += n;
}

KSVoiceCommand KSInstrument::handleEvent (const KSEngineEvent& event)
{
    KSVoiceCommand command;
    if (controlModule != nullptr)
        controlModule->translateEvent (event, command);
    voicePool.handleCommand (command);
    return command;
}

void KSInstrument::dispatchCommand (KSVoiceCommand command)
{
    if (controlModule != nullptr && ! command.skipPostProcessing)
        controlModule->postProcessCommand (command);
    voicePool.handleCommand (command);
}
