/*
 * Drives the sample-set bar: it finds a set by stepping or by a chooser, loads it into the zones,
 * and writes the zones back to a file. Clicks enter through buttonClicked, which puts a question
 * in front of a load while there are unsaved edits. Every load passes through loadSet, and only
 * after it succeeds are the path and saved flag in the parameter list changed, the name redrawn
 * and the listeners told. The parameter list holds that state, while the manager, which may be
 * null, supplies the list and the current position.
 */
#include "ui/kit/SamplesComponent.h"

#include "base/KSAtomicFile.h"
#include "base/KSConfigStore.h"
#include "base/KSSharedText.h"
#include "base/KSTranslations.h"
#include "base/LocalAppInfo.h"
#include "core/KSSampleZonesView.h"
#include "params/KFGParameterList.h"
#include "presets/KSPresetManager.h"
#include "ui/kit/KSPresetKinds.h"
#include "ui/kit/KSPresetLaunchers.h"

namespace
{
    // The author every written set carries.
    constexpr const char* setAuthor = "Kelvane Sound";
    constexpr const char* builtInName = "Default";

    // The absolute-path test comes before a File is made, because JUCE asserts when a File is
    // built from a relative path.
    bool namesExistingFile (const juce::String& path)
    {
        return path.isNotEmpty() && juce::File::isAbsolutePath (path) && KSAtomicFile::isRegularFile (juce::File (path));
    }
}

SamplesComponent::SamplesComponent (KFGParameterList* list, KSSampleZonesView* view, juce::ChangeListener* listener,
                                    ZoneSource source)
    : PresetComponentBase (list, KSPresetKinds::tuning, view != nullptr ? &view->libraryName() : nullptr, true),
      zonesView (view), zoneSource (std::move (source))
{
    if (listener != nullptr)
        addChangeListener (listener);
    refreshZones();
    // Without a manager (an instrument not loaded yet) the path stays as it is.
    if (manager != nullptr && parameterList != nullptr)
        manager->setCurrentPreset (parameterList->tunePath, true);
    // The name is taken from the parameter list, so it is shown even when there is no manager.
    refreshSetName();
    setLoadButtonTooltip ("TuneLoad");
}

SamplesComponent::~SamplesComponent()
{
    // The choosers go first, which closes a dialog still open before the rest of the bar is taken
    // down.
    saveChooser.reset();
    loadChooser.reset();
    zones.clear();
    removeAllChangeListeners();
}

juce::String SamplesComponent::instrumentCode() const
{
    return zonesView != nullptr ? zonesView->libraryName().get() : juce::String();
}

juce::StringArray SamplesComponent::getDatabaseNames() const
{
    // The sub-instrument's code is always the first entry, and is an empty string when there is no
    // zones view.
    juce::StringArray names { instrumentCode() };
    if (KSConfigStore::readConfigValue ("info", "HasCmInst") == "1")
        names.add (LocalAppInfo::getInstance().getCommonInstrumentCode());
    return names;
}

void SamplesComponent::refreshZones()
{
    if (zoneSource)
    {
        // The list is replaced before the holders are dropped, so it never points into a group
        // just released. Zones from a custom source get no holders here: the source must keep them
        // alive.
        zones = zoneSource (getDatabaseNames());
        zoneHolders.clear();
        return;
    }
    zones = zonesView != nullptr ? zonesView->zonesOfDatabases (getDatabaseNames(), &zoneHolders)
                                 : std::vector<KSSampleZone*>();
}

void SamplesComponent::refreshSetName()
{
    // Without a parameter list the bar counts as saved and shows no star. An unsaved
    // "/sets/Warm.abc" reads "*Warm"; if that file is gone or the path is empty, it reads
    // "*Default".
    const bool saved = parameterList == nullptr || parameterList->tuningSaved;
    const auto path = parameterList != nullptr ? parameterList->tunePath : juce::String();
    const juce::String prefix = saved ? "" : "*";
    loadButton->setButtonText (prefix
                               + (namesExistingFile (path) ? juce::File (path).getFileNameWithoutExtension()
                                                           : juce::String (builtInName)));
}

bool SamplesComponent::loadSet (const juce::String& path)
{
    if (! namesExistingFile (path) || zonesView == nullptr || ! zonesView->hasZones())
        return false;
    const bool applied = zonesView->loadSampleSet (path);
    // The zones are fetched again even after a refused load, and success also needs at least one
    // zone to be listed afterwards.
    refreshZones();
    return applied && ! zones.empty();
}

void SamplesComponent::stepSet (bool previous)
{
    if (manager == nullptr || parameterList == nullptr)
        return;
    const auto& sets = manager->getPresetList();
    const int n = (int) sets.size();
    if (n == 0)
        return;
    const int c = manager->getCurrentIndex();
    // With four sets, previous from 0 gives -1 and wraps to 3, and next from 3 gives 4 and wraps
    // to 0. From an index of -1, previous goes to the last set and next to the first.
    int i = previous ? c - 1 : c + 1;
    if (previous)
        i = i >= n ? 0 : (i < 0 ? n - 1 : i);
    else
        i = (i >= n || i < 0) ? 0 : i;

    const auto path = sets[(size_t) i].path;
    // Leaving here keeps the path, the saved flag and the manager's selection as they were.
    if (! loadSet (path))
        return;
    parameterList->tunePath = path;
    parameterList->tuningSaved = true;
    manager->selectPreset (i);
    refreshSetName();
    // JUCE delivers this message later from the message loop, so listeners find the path, flag and
    // zones already updated.
    sendChangeMessage();
}

void SamplesComponent::askAboutEdits (std::function<void()> then)
{
    // Only answer 1 goes on; any other answer, or a bar deleted while the box was open, drops the
    // step and keeps the edits.
    KSPresetLaunchers::showBox (makePresetUnsavedWarning (this).withMessage (KSTranslations::translate ("EditUnsavedWarning")),
                                [self = juce::Component::SafePointer<SamplesComponent> (this), then] (int answer) {
                                    if (self != nullptr && answer == 1)
                                        then();
                                });
}

void SamplesComponent::buttonClicked (juce::Button* button)
{
    const bool saved = parameterList == nullptr || parameterList->tuningSaved;
    // Each step runs later, from a box or a chooser: it may find the bar gone.
    const juce::Component::SafePointer<SamplesComponent> self (this);

    if (button == saveButton.get())
    {
        // Saving asks nothing about edits, since it does not replace the settings in memory.
        openSaveChooser();
    }
    else if (button == loadButton.get())
    {
        if (saved)
            openLoadChooser();
        else
            askAboutEdits ([self] {
                if (self != nullptr)
                    self->openLoadChooser();
            });
    }
    else if (button == prevButton.get() || button == nextButton.get())
    {
        // Without the sub-instrument's list there is nothing to step to: no question either.
        if (manager == nullptr)
            return;
        // The direction is copied into the callback as a bool, so the later step does not need the
        // button pointer.
        const bool previous = button == prevButton.get();
        if (saved)
            stepSet (previous);
        else
            askAboutEdits ([self, previous] {
                if (self != nullptr)
                    self->stepSet (previous);
            });
    }
}

juce::File SamplesComponent::chooserFolder() const
{
    // A root path that is not absolute is passed over in favour of the user's documents folder.
    if (manager != nullptr && juce::File::isAbsolutePath (manager->getRootPath()))
        return juce::File (manager->getRootPath());
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

void SamplesComponent::openLoadChooser()
{
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::filenameBoxIsReadOnly;
    // The chooser must be held in the member while its dialog is open, as destroying a FileChooser
    // ends the dialog. A cancelled dialog gives an empty result, which is ignored.
    loadChooser = KSPresetLaunchers::launchChooser (
        { KSTranslations::translate ("Load Preset"), chooserFolder(), "*." + instrumentCode(), flags },
        [self = juce::Component::SafePointer<SamplesComponent> (this)] (const juce::Array<juce::File>& results) {
            if (self != nullptr && ! results.isEmpty() && results.getFirst() != juce::File())
                self->takeChosenSet (results.getFirst());
        });
}

void SamplesComponent::takeChosenSet (const juce::File& file)
{
    // A set that cannot be read keeps the edits, their "*" and the current set.
    const auto path = file.getFullPathName();
    // loadSet runs before any state is written, so an early return leaves the bar just as it was.
    if (parameterList == nullptr || ! loadSet (path))
        return;
    parameterList->tunePath = path;
    parameterList->tuningSaved = true;
    // Previous and next then go on from the set just loaded.
    if (manager != nullptr)
        manager->setCurrentPreset (path, true);
    refreshSetName();
    sendChangeMessage();
}

void SamplesComponent::openSaveChooser()
{
    // The chooser's own overwrite check would see the name as typed, before
    // the set's extension is added: the bar asks about the full name itself.
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::doNotClearFileNameOnRootChange;
    saveChooser = KSPresetLaunchers::launchChooser (
        { KSTranslations::translate ("Save to"), chooserFolder(), "*." + instrumentCode(), flags },
        [self = juce::Component::SafePointer<SamplesComponent> (this)] (const juce::Array<juce::File>& results) {
            if (self != nullptr && ! results.isEmpty() && results.getFirst() != juce::File())
                self->chooseSaveTarget (results.getFirst());
        });
}

juce::File SamplesComponent::withSetExtension (const juce::File& file) const
{
    // The loader and the set lists know a set by its sub-instrument's
    // extension: a name typed without it gets it.
    const auto code = instrumentCode();
    // With the code "abc", "Soft" becomes "Soft.abc" and "Soft.v2" becomes "Soft.v2.abc", since
    // the extension is appended and not swapped. With an empty code the name stays as typed.
    if (code.isNotEmpty() && file.getFileExtension() != "." + code)
        return file.getSiblingFile (file.getFileName() + "." + code);
    return file;
}

void SamplesComponent::chooseSaveTarget (const juce::File& chosen)
{
    const auto file = withSetExtension (chosen);
    // The test is made on the completed name, the one that will be written, and a folder of that
    // name also brings up the question.
    if (! file.exists())
    {
        saveTo (file);
        return;
    }
    KSPresetLaunchers::showBox (makeFileExistsWarning (this).withMessage (KSTranslations::translate ("FileAlreadyExisted") + "\n"
                                                                          + file.getFullPathName()),
                                [self = juce::Component::SafePointer<SamplesComponent> (this), file] (int answer) {
                                    if (self != nullptr && answer == 1)
                                        self->saveTo (file);
                                });
}

void SamplesComponent::saveTo (const juce::File& file)
{
    refreshZones();
    // The write is the last condition, so it is tried only when there is something to write. Any
    // failure shows the same box and leaves the path and saved flag alone, so unsaved edits keep
    // their star.
    if (parameterList == nullptr || zonesView == nullptr || ! zonesView->hasZones()
        || ! KSSampleZonesView::saveSampleSet (zones, file.getFullPathName(), setAuthor))
    {
        KSPresetLaunchers::showBox (makeSaveFailedWarning (this), nullptr);
        return;
    }
    const auto path = file.getFullPathName();
    parameterList->tuningSaved = true;
    parameterList->tunePath = path;
    refreshSetName();
    // Unlike a load, a write sends no change message, because no settings in memory were replaced.
    if (manager != nullptr)
    {
        manager->presetFileChanged (file);
        manager->setCurrentPreset (path, true);
    }
}
