#pragma once

#include "params/KFGParameterList.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>
#include <map>

// What the host hears of some parameters: writes ("w<row> ") and gesture
// brackets ("[<row> " / "]<row> "), in order. Message thread.
struct HostWatch : juce::AudioProcessorParameter::Listener
{
    enum class Writes
    {
        each,      // every write logged
        collapsed, // consecutive writes of one row read as one (a drag writes on every step)
        none       // gestures only
    };

    HostWatch (KFGParameterList& l, std::initializer_list<int> indices, Writes w = Writes::each) : list (l), writes (w)
    {
        for (int i : indices)
            if (auto* host = list.getParameter (i)->hostParameter)
            {
                host->addListener (this);
                watched[host->getParameterIndex()] = i;
            }
    }
    ~HostWatch() override
    {
        for (auto [hostIndex, index] : watched)
            list.getParameter (index)->hostParameter->removeListener (this);
    }
    void parameterValueChanged (int hostIndex, float) override
    {
        if (writes == Writes::none)
            return;
        const auto entry = "w" + juce::String (watched[hostIndex]) + " ";
        if (writes == Writes::each || ! log.endsWith (entry))
            log += entry;
    }
    void parameterGestureChanged (int hostIndex, bool starting) override
    {
        log += (starting ? "[" : "]") + juce::String (watched[hostIndex]) + " ";
    }

    KFGParameterList& list;
    const Writes writes;
    std::map<int, int> watched;
    juce::String log;
};
