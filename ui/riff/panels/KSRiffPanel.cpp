#include "ui/riff/panels/KSRiffPanel.h"

#include "riffer/KEGRiffer.h"
#include "ui/kit/KSPresetLaunchers.h"
#include "ui/kit/KSPresetKinds.h"
#include "riffer/KSMidiImport.h"
#include "ui/riff/panels/NotePositionEditor.h"

KSRiffPanelBase::KSRiffPanelBase (KEGRiffer* r, KSPluginExtAPI* processor, KFGParameterList* list,
                                  KGLocalPluginController* controller)
    : riffer (r), parameterList (list)
{
    auto* view = instrumentView.emplace (list, processor, controller, false);
    view->addFretboardListener (this);
    addAndMakeVisible (*view);
    riffView.setComponentID ("riff.view");
    addAndMakeVisible (riffView);
}

KSRiffPanelBase::~KSRiffPanelBase()
{
    instrumentView.reset();
}

KSRiffPanel::KSRiffPanel (KEGRiffer* r, KSPluginExtAPI* processor, KFGParameterList* list,
                          KGLocalPluginController* controller, juce::Component*)
    : KSRiffPanelBase (r, processor, list, controller)
{
    setComponentID ("panel.riff");
    setOpaque (true);
    fullsizeButton.setComponentID ("fullsizeBtn");
    fullsizeButton.onClick = [this] { ++fullsizeClicks; };
    addAndMakeVisible (fullsizeButton);
    setSize (1280, 748);
}

KSRiffPanel::~KSRiffPanel()
{
    if (auto* window = saveWindow.get())
        window->exitModalState (0);
    saveWindow.reset();
}

void KSRiffPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e1f23));
}

void KSRiffPanel::resized()
{
    fullsizeButton.setBounds (getWidth() - 40, 12, 24, 24);
    instrumentView.get()->setTopLeftPosition (0, 0);
    riffView.setBounds (getLocalBounds().withTrimmedTop (455).reduced (8));
    if (auto* window = saveWindow.get())
        window->setCentrePosition (getLocalBounds().getCentre());
}

void KSRiffPanel::saveRiff()
{
    if (riffer == nullptr)
        return;
    auto& riff = riffer->getRiff();
    if (riff.folder.isEmpty() || riff.name.isEmpty())
        showSaveRiffWindow();
    else
        riffer->saveRiffFile (riff);
}

void KSRiffPanel::showSaveRiffWindow()
{
    if (riffer == nullptr)
        return;
    if (auto* open = saveWindow.get())
    {
        open->toFront (true);
        return;
    }
    auto* window = saveWindow.emplace (parameterList, riffer->getRiff());
    addAndMakeVisible (*window);
    window->setCentrePosition (getLocalBounds().getCentre());
    // The window goes once its modal run ends, later, from the message loop.
    window->enterModalState (true, juce::ModalCallbackFunction::create (
                                       [self = juce::Component::SafePointer<KSRiffPanel> (this)] (int) {
                                           if (self != nullptr)
                                               juce::MessageManager::callAsync ([self] {
                                                   if (self != nullptr && self->saveWindow.get() != nullptr
                                                       && ! self->saveWindow.get()->isCurrentlyModal())
                                                       self->saveWindow.reset();
                                               });
                                       }));
}

void KSRiffPanelBase::loadRiffFile (const juce::MidiFile& file, const juce::String& name)
{
    if (riffer == nullptr)
        return;
    // The box answers later: the data is kept until then.
    auto load = [safe = juce::Component::SafePointer<KSRiffPanelBase> (this), copy = file,
                 riffName = juce::File::createFileWithoutCheckingPath (name).getFileNameWithoutExtension()] {
        if (safe != nullptr && safe->riffer != nullptr)
            importMidiFileIntoRiffer (*safe->riffer, riffName.isNotEmpty() ? riffName : juce::String ("Tab"), &copy, {});
    };
    if (riffer->getRiff().saved)
    {
        load();
        return;
    }
    KSPresetLaunchers::showBox (makePresetUnsavedWarning (this).withMessage (TRANS ("RiffUnsavedWarning")),
                                [load] (int answer) {
                                    if (answer == 1)
                                        load();
                                });
}

int KSRiffPanelBase::noteStartPositionChanged (int tick)
{
    return riffer != nullptr ? riffer->clampToLength (tick) : tick;
}

int KSRiffPanelBase::noteEndPositionChanged (int tick)
{
    return riffer != nullptr ? riffer->clampToLength (tick) : tick;
}

int KSRiffPanelBase::controllerPositionChanged (int tick)
{
    return riffer != nullptr ? riffer->clampToLength (tick) : tick;
}

std::unique_ptr<NotePositionEditor> KSRiffPanelBase::createNotePositionEditorAt (KSRiffer* r,
                                                                                 int (KSRiffPanelBase::*handler) (int),
                                                                                 int kind)
{
    return std::make_unique<NotePositionEditor> (r, [this, handler] (int tick) { return (this->*handler) (tick); }, kind);
}

std::unique_ptr<NotePositionEditor> KSRiffPanelBase::createNotePositionEditor (KSRiffer* r, KSRiffPanelBase* panel,
                                                                               int kind)
{
    auto forward = [panel, r] (int tick) {
        if (panel != nullptr)
            return panel->controllerPositionChanged (tick);
        return r != nullptr ? r->clampToLength (tick) : tick;
    };
    return std::make_unique<NotePositionEditor> (r, std::move (forward), kind);
}

namespace
{
    // An export starts at the path given, or in the Documents folder when it is none.
    juce::File exportStart (const juce::String& path)
    {
        return juce::File::isAbsolutePath (path) ? juce::File (path)
                                                 : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    }

    constexpr int saveOneFile = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                | juce::FileBrowserComponent::warnAboutOverwriting;
}

KSPresetLaunchers::ChooserRequest KSRiffPanelBase::createImportMidiChooser (const juce::File& start)
{
    return { "Import Midi", start, "*.mid;*.midi",
             juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles };
}

KSPresetLaunchers::ChooserRequest KSRiffPanelBase::createExportAudioChooser (const juce::String& startPath)
{
    return { "Export Audio", exportStart (startPath), "*.wav", saveOneFile };
}

KSPresetLaunchers::ChooserRequest KSRiffPanelBase::createExportMidiChooser (const juce::String& startPath)
{
    return { "Export Midi", exportStart (startPath), "*.mid", saveOneFile };
}
