// Controls come and go on the message thread (pages open and close, widgets
// rebind) while the audio thread and the host's automation thread flag them.
// Built once more under the thread sanitizer, where any unsynchronised read
// of a list being resized, or a flag set on a control being freed, is a report.

#include "params/KSAutomationControl.h"
#include "params/KSParam.h"
#include "params/KSParameterList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
    constexpr int numEntries = 24;

    // Just the table part of a parameter list: plain float rows.
    class MarkingList : public KSParameterList
    {
    public:
        MarkingList() : KSParameterList (nullptr, nullptr)
        {
            parameters.assign ((size_t) numEntries, nullptr);
            for (int i = 0; i < numEntries; ++i)
            {
                auto* entry = owned.emplace_back (std::make_unique<KSParamFloat>()).get();
                entry->init ("Row " + juce::String (i), i, 0.0f, 1.0f, 0.0f, {}, parameters, false);
                entry->owner = this;
            }
            fixedCount = numEntries;
        }

        void setParameterValue (int, float) override {}
        float getParameterValue (int) const override { return 0.0f; }
        void initialise (KSPluginExtAPI*) override {}
        void setSampleRate() override {}
        void beginChangeGesture (int) override {}
        void endChangeGesture (int) override {}
        bool isModified() const override { return false; }

        std::vector<std::unique_ptr<KSParamFloat>> owned;
    };

    class Widget : public KSAutomationControl
    {
    public:
        Widget (KSParameterList& list, int index) : KSAutomationControl (&list, index) {}
        void update() override { ++updates; }
        int updates = 0;
    };

    class Page : public MultiParametersAutomationControl
    {
    public:
        Page (KSParameterList& list, int first, int last) : MultiParametersAutomationControl (&list, first, last) {}
        void parameterChanged (int) override { ++changes; }
        int changes = 0;
    };
}

TEST (ControlMarking, ControlsComeAndGoWhileOtherThreadsMarkThem)
{
    MarkingList list;
    std::atomic<bool> done { false };
    std::atomic<int64_t> marks[2] {};

    // The audio thread and a host automation thread flag entries without pause.
    auto marker = [&] (unsigned seed) {
        std::mt19937 random (seed);
        while (! done.load())
        {
            list.getParameter ((int) (random() % numEntries))->markControlsChanged (nullptr);
            marks[seed - 1].fetch_add (1);
        }
    };
    std::thread audio (marker, 1u), automation (marker, 2u);

    // The message thread opens and closes pages and rebinds widgets.
    std::mt19937 random (3u);
    std::vector<std::unique_ptr<Widget>> widgets;
    std::vector<std::unique_ptr<Page>> pages;
    // At least a few thousand changes, and on until both markers have been busy throughout many of them.
    const auto overlapped = [&] { return marks[0].load() > 20000 && marks[1].load() > 20000; };
    for (int step = 0; step < 4000 || ! overlapped(); ++step)
    {
        switch (random() % 5)
        {
            case 0:
                widgets.push_back (std::make_unique<Widget> (list, (int) (random() % numEntries)));
                break;
            case 1:
                if (! widgets.empty())
                    widgets.erase (widgets.begin() + (long) (random() % widgets.size()));
                break;
            case 2:
                if (! widgets.empty())
                    widgets[random() % widgets.size()]->bindToParameter ((int) (random() % (numEntries + 1)) - 1);
                break;
            case 3:
            {
                const int first = (int) (random() % numEntries);
                pages.push_back (std::make_unique<Page> (list, first, std::min (numEntries - 1, first + 5)));
                break;
            }
            default:
                if (! pages.empty())
                    pages.erase (pages.begin() + (long) (random() % pages.size()));
                break;
        }
        if (step % 64 == 0)
        {
            // What the controller's timer does meanwhile.
            for (int i = 0; i < numEntries; ++i)
                list.getParameter (i)->pollControls();
            list.registry->pollAll();
        }
    }

    done = true;
    audio.join();
    automation.join();

    // Nothing is lost: every control still listed hears the next change of its entry.
    for (auto& widget : widgets)
        widget->pollUpdate();
    for (int i = 0; i < numEntries; ++i)
        list.getParameter (i)->markControlsChanged (nullptr);
    for (auto& widget : widgets)
        if (widget->getParam() != nullptr)
        {
            EXPECT_TRUE (widget->isChanged());
        }
    for (auto& page : pages)
        page->changes = 0;
    list.registry->pollAll();
    for (auto& page : pages)
        EXPECT_EQ (page->changes, (int) page->getIndices().size());

    // And every control that left is gone from the lists.
    widgets.clear();
    pages.clear();
    for (int i = 0; i < numEntries; ++i)
        EXPECT_EQ (list.getParameter (i)->getNumControls(), 0);
    EXPECT_EQ (list.registry->size(), 0);
}

TEST (ControlMarking, TheSenderIsNotFlaggedAndAnUpdateMayUnbindItself)
{
    MarkingList list;
    Widget sender (list, 4), other (list, 4);
    list.getParameter (4)->markControlsChanged (&sender);
    EXPECT_FALSE (sender.isChanged());
    EXPECT_TRUE (other.isChanged());

    // A control that rebinds from inside its own update leaves the walk safely.
    struct Rebinding : public Widget
    {
        using Widget::Widget;
        void update() override { bindToParameter (5); }
    } rebinding (list, 4);
    list.getParameter (4)->markControlsChanged (nullptr);
    list.getParameter (4)->pollControls();
    EXPECT_EQ (rebinding.getIndex(), 5);
    EXPECT_EQ (list.getParameter (4)->getNumControls(), 2);
    EXPECT_EQ (list.getParameter (5)->getNumControls(), 1);
}
