#pragma once

#include "ui/kit/PresetComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class KSSampleGroup;
class KSSampleZone;
class KSSampleZonesView;

// The sample-set bar at the top of the sample editor: the name of the
// current set of per-sample tune and gain settings ("*" in front while the
// edits are unsaved, "Default" for the built-in settings), previous and next
// through the sub-instrument's sets, a load chooser and a save chooser. It
// sends a change message each time a load replaced the settings in memory,
// so the editor rebuilds its table. The zones are asked for again after every
// load and before every write: a sub-instrument reload replaces them.
// A set is marked saved only after a load or write that succeeded.
// Message thread only.
class SamplesComponent : public PresetComponentBase, public juce::ChangeBroadcaster
{
public:
    // Where the zones of the named databases come from; without one, the
    // zones view (a list made elsewhere serves benchmarks).
    using ZoneSource = std::function<std::vector<KSSampleZone*> (const juce::StringArray& databaseNames)>;

    SamplesComponent (KFGParameterList* parameterList, KSSampleZonesView* zonesView, juce::ChangeListener* listener,
                      ZoneSource zoneSource = {});
    ~SamplesComponent() override;

    // Shows the set's name from the parameter list's path and saved flag.
    void refreshSetName();
    void buttonClicked (juce::Button* button) override;

    // Reads a set file and applies it; true when it was read and applied
    // and the edited databases have zones. A refused file changes nothing.
    bool loadSet (const juce::String& path);
    // The neighbour in the manager's list, wrapping; nothing when the list is
    // empty or the load fails.
    void stepSet (bool previous);

    // The sub-instrument's database and, when the "HasCmInst" setting is
    // exactly "1", the common instrument's.
    juce::StringArray getDatabaseNames() const;
    // The zones as of the last load or write.
    const std::vector<KSSampleZone*>& getZones() const noexcept { return zones; }

private:
    void askAboutEdits (std::function<void()> then);
    void openLoadChooser();
    void openSaveChooser();
    void takeChosenSet (const juce::File& file);
    // The chooser's answer: the set's extension added, then "file exists"
    // asked about that full name before anything is written.
    void chooseSaveTarget (const juce::File& chosen);
    juce::File withSetExtension (const juce::File& file) const;
    void saveTo (const juce::File& file);
    void refreshZones();
    juce::String instrumentCode() const;
    juce::File chooserFolder() const;

    KSSampleZonesView* zonesView;
    ZoneSource zoneSource;
    std::vector<KSSampleZone*> zones;
    // The groups of the listed zones: a load that unloads their database on
    // another thread must not free what the table still shows.
    std::vector<std::shared_ptr<KSSampleGroup>> zoneHolders;
    std::unique_ptr<juce::FileChooser> loadChooser, saveChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplesComponent)
};
