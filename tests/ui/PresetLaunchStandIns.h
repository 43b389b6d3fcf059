#pragma once

#include "tests/support/GuiHarness.h"
#include "ui/kit/KSPresetLaunchers.h"

#include <gtest/gtest.h>

#include <deque>

// Stand-ins for the preset interface's message boxes and file choosers: the
// test holds every request and answers it when it chooses.
struct PendingPresetBox
{
    juce::MessageBoxOptions options;
    KSPresetLaunchers::BoxDone done;
};

struct PresetChooserStandIn : KSPresetLaunchers::ChooserLauncher
{
    std::unique_ptr<juce::FileChooser> launch (const KSPresetLaunchers::ChooserRequest& request,
                                               KSPresetLaunchers::ChooserDone done) override
    {
        requests.push_back (request);
        pending.push_back (std::move (done));
        return nullptr;
    }
    // Delivers the oldest open chooser's result.
    void answer (const juce::Array<juce::File>& files)
    {
        ASSERT_FALSE (pending.empty());
        auto done = std::move (pending.front());
        pending.pop_front();
        done (files);
    }
    std::deque<KSPresetLaunchers::ChooserRequest> requests;
    std::deque<KSPresetLaunchers::ChooserDone> pending;
};

// Sends every chooser and box of the preset interface to the stand-ins, and back.
inline void answerPresetLaunches (PresetChooserStandIn& chooser, std::deque<PendingPresetBox>& boxes)
{
    KSPresetLaunchers::setChooserLauncher (&chooser);
    KSPresetLaunchers::setBoxAnswerer ([&boxes] (const juce::MessageBoxOptions& options, KSPresetLaunchers::BoxDone done) {
        boxes.push_back ({ options, std::move (done) });
    });
}

// Answers the oldest held box; its message text is returned.
inline juce::String answerOldestPresetBox (std::deque<PendingPresetBox>& boxes, int result)
{
    if (boxes.empty())
        return "<no box>";
    auto box = std::move (boxes.front());
    boxes.pop_front();
    if (box.done)
        box.done (result);
    return box.options.getMessage();
}

inline void stopAnsweringPresetLaunches()
{
    KSGuiHarness::pumpMessages();
    KSPresetLaunchers::setChooserLauncher (nullptr);
    KSPresetLaunchers::setBoxAnswerer (nullptr);
}
