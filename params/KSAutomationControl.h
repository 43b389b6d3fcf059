#pragma once

#include "params/KSReadCopyList.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

class KSParameterList;
class KSParam;

// Binds a widget or editor to one parameter index. Whoever changes the
// parameter raises `changed`; the controller's timer calls `update` on the
// message thread. The control that made a change is never flagged for it.
//
// Construction, binding and destruction: message thread. markChanged: any thread.
class KSAutomationControl : public juce::ChangeBroadcaster
{
public:
    KSAutomationControl (KSParameterList* list, int index, juce::ChangeListener* listener = nullptr);
    ~KSAutomationControl() override;

    // Called on the message thread when the bound parameter changed.
    virtual void update() = 0;

    // Moves the binding; a negative index leaves every list and stays unbound.
    void bindToParameter (int newIndex);
    void pollUpdate();
    void markChanged() { changed = true; }
    // Drops a pending update (a widget the user is moving keeps its own value).
    void clearChanged() { changed = false; }

    bool isChanged() const { return changed.load (std::memory_order_relaxed); }
    int getIndex() const { return index; }
    KSParam* getParam() const { return param; }
    KSParameterList* getList() const { return list; }

private:
    std::atomic<bool> changed { false };
    int index = -1;
    KSParameterList* list = nullptr;
    KSParam* param = nullptr;

    JUCE_DECLARE_NON_COPYABLE (KSAutomationControl)
};

// Binds an editor to a fixed set of indices, with one changed flag per index.
// The flags are raised on any thread and consumed on the message thread with
// a compare-exchange, so a flag raised during a poll is not lost.
class MultiParametersAutomationControl : public KSAutomationControl
{
public:
    MultiParametersAutomationControl (KSParameterList* list, int first, int last,
                                      juce::ChangeListener* listener = nullptr);
    MultiParametersAutomationControl (KSParameterList* list, const std::set<int>& indices);
    ~MultiParametersAutomationControl() override;

    void update() override {}
    // Message thread: one changed index.
    virtual void parameterChanged (int) {}

    // Any thread.
    void markChanged (int index);
    // Message thread: calls parameterChanged once per flagged index, in increasing order.
    void pollChanges();

    const std::set<int>& getIndices() const { return indices; }

private:
    friend class KSAutomationRegistry;
    void registerWithList();

    KSParameterList* multiList = nullptr;
    std::set<int> indices;
    std::map<int, std::unique_ptr<std::atomic<bool>>> flags;
};

// The list's multi-parameter controls, in registration order, each with the
// index set it had when it registered. add / remove: message thread (once
// remove returns, no thread touches the control again); markChanged: any
// thread, lock-free; pollAll: message thread.
class KSAutomationRegistry
{
public:
    void add (MultiParametersAutomationControl* control);
    void remove (MultiParametersAutomationControl* control);
    void markChanged (const KSAutomationControl* sender, int index);
    void pollAll();

    int size() const { return entries.size(); }

private:
    struct Entry
    {
        MultiParametersAutomationControl* control = nullptr;
        std::shared_ptr<const std::set<int>> indices;
    };
    KSReadCopyList<Entry> entries;
};
