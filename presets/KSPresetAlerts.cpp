/*
 * Builds warning questions and the steps that follow their answers, and shows the questions as
 * modal boxes that do not block. A caller passes options and a continuation to askThenRun, which
 * calls the continuation at once with 1, hands both to a supplied asker, or opens a box whose
 * result reaches the continuation later. Because the answer can come late, continuations hold the
 * manager weakly, and a watch object ties the box to its owner's lifetime.
 */
#include "presets/KSPresetAlerts.h"

namespace
{
    // Lives as long as a box: deletes the box when the component it belongs
    // to is deleted (an alert window keeps a plain pointer to that component).
    class BoxOwnerWatch : private juce::ComponentListener
    {
    public:
        BoxOwnerWatch (juce::Component& ownerToWatch, juce::Component& boxToClose)
            : owner (&ownerToWatch), box (&boxToClose)
        {
            ownerToWatch.addComponentListener (this);
            boxToClose.addComponentListener (this);
        }

    private:
        // Private, so the watch cannot sit on the stack or be deleted from outside; it has to be
        // created with new and ends itself in componentBeingDeleted.
        ~BoxOwnerWatch() override
        {
            if (owner != nullptr)
                owner->removeComponentListener (this);
            if (box != nullptr)
                box->removeComponentListener (this);
        }

        void componentBeingDeleted (juce::Component& component) override
        {
            // The box pointer and the comparison are taken before "delete this", since the members
            // are gone afterwards. The destructor also unregisters from both components, so
            // deleting the box next does not call back into a dead watch. When the box itself is
            // going, only the watch is deleted.
            auto doomed = box;
            const bool ownerGoes = &component == owner.getComponent();
            delete this;
            if (ownerGoes)
                doomed.deleteAndZero();
        }

        juce::Component::SafePointer<juce::Component> owner, box;
    };

    juce::MessageBoxOptions warning (const char* messageKey, juce::Component* owner)
    {
        // The order of the buttons matters: JUCE's stock alert window answers 1 for the first of
        // two buttons and 0 for the second, and the steps act on 1.
        return juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::WarningIcon)
            .withTitle (TRANS ("Warning"))
            .withMessage (juce::translate (messageKey))
            .withButton (TRANS ("OK"))
            .withButton (TRANS ("Cancel"))
            .withAssociatedComponent (owner);
    }
}

juce::MessageBoxOptions KSPresetAlerts::showUnsavedPresetAlert (juce::Component* associatedComponent)
{
    return warning ("PresetUnsavedWarning", associatedComponent);
}

juce::MessageBoxOptions KSPresetAlerts::unsavedEditAlert (juce::Component* associatedComponent)
{
    return warning ("EditUnsavedWarning", associatedComponent);
}

std::function<void (int)> KSPresetAlerts::stepPresetContinuation (KSPresetManager& manager, bool next,
                                                                  std::function<void (const juce::String&)> setText)
{
    // The answer may arrive after the manager is deleted, so the lambda keeps a weak reference and
    // tests it when it runs.
    return [manager = juce::WeakReference<KSPresetManager> (&manager), next,
            setText = std::move (setText)] (int answer) {
        if (answer != 1 || manager == nullptr)
            return;
        const auto loaded = next ? manager->loadNextPreset() : manager->loadPreviousPreset();
        if (loaded && setText)
            setText (manager->getCurrentName());
    };
}

std::function<void (int)> KSPresetAlerts::loadSampleSetContinuation (std::function<void()> openChooser)
{
    return [openChooser = std::move (openChooser)] (int answer) {
        if (answer == 1 && openChooser)
            openChooser();
    };
}

std::function<void (int)> KSPresetAlerts::stepSampleSetContinuation (std::function<void()> markSamplesSaved,
                                                                     std::function<void()> step)
{
    return [markSamplesSaved = std::move (markSamplesSaved), step = std::move (step)] (int answer) {
        if (answer != 1)
            return;
        // Saved is marked before stepping, so the step already sees that state. Either callback
        // may be empty; the other still runs.
        if (markSamplesSaved)
            markSamplesSaved();
        if (step)
            step();
    };
}

void KSPresetAlerts::askThenRun (bool needsQuestion, const juce::MessageBoxOptions& options,
                                 const KSPresetQuestion& ask, std::function<void (int)> continuation)
{
    // Without a question the continuation runs before this function returns, and it must not be
    // empty, as calling an empty std::function throws.
    if (! needsQuestion)
        continuation (1);
    else if (ask)
        ask (options, std::move (continuation));
    else
        showOwnedBox (options, std::move (continuation));
}

void KSPresetAlerts::loadPresetChecked (KSPresetManager& manager, bool modified, const juce::String& path,
                                        std::function<void()> onLoaded, juce::Component* associatedComponent,
                                        const KSPresetQuestion& ask)
{
    askThenRun (modified, showUnsavedPresetAlert (associatedComponent), ask,
                [manager = juce::WeakReference<KSPresetManager> (&manager), path,
                 onLoaded = std::move (onLoaded)] (int answer) {
                    // The tests run left to right: the file is loaded only after OK with a living
                    // manager, and onLoaded is checked last, so an empty callback does not stop
                    // the load.
                    if (answer == 1 && manager != nullptr && manager->loadPreset (path) && onLoaded)
                        onLoaded();
                });
}

juce::Component::SafePointer<juce::Component> KSPresetAlerts::showOwnedBox (const juce::MessageBoxOptions& options,
                                                                            std::function<void (int)> done)
{
    auto* owner = options.getAssociatedComponent();
    auto& look = owner != nullptr ? owner->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    auto* box = look.createAlertWindow (options.getTitle(), options.getMessage(), options.getButtonText (0),
                                        options.getButtonText (1), options.getButtonText (2), options.getIconType(),
                                        options.getNumButtons(), owner);
    // If the look supplies no window, done hears 0 before this returns, the same answer as a
    // cancel, so the caller's step is not left waiting.
    if (box == nullptr)
    {
        if (done)
            done (0);
        return {};
    }
    juce::Component::SafePointer<juce::Component> shown (box);
    // The last argument makes the box delete itself once dismissed, so nobody has to own it; the
    // returned SafePointer turns null by then.
    box->enterModalState (true, juce::ModalCallbackFunction::create ([done = std::move (done)] (int result) {
                              if (done)
                                  done (result);
                          }),
                          true);
    // No pointer is kept because the watch deletes itself when the owner or the box goes,
    // whichever is first. A box without an owner needs no watch.
    if (owner != nullptr)
        new BoxOwnerWatch (*owner, *box);
    return shown;
}

void KSPresetAlerts::dismissBox (juce::Component* box)
{
    // Deleting a modal box ends its modal state with 0, delivered later.
    delete box;
}

float KSPresetAlerts::progressFraction (int currentTick, int lengthInTicks)
{
    // A zero length must leave here, before the division. There is no upper limit: tick 480 of
    // 1920 gives 0.25, and tick 2400 gives 1.25.
    if (lengthInTicks <= 0 || currentTick <= 0)
        return 0.0f;
    return (float) currentTick / (float) lengthInTicks;
}
