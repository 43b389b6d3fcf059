#pragma once

#include "ui/kit/InplaceMemberArray.h"
#include "ui/kit/KSPresetLaunchers.h"
#include "ui/kit/KSPresetSaveWindows.h"
#include "ui/pages/InstrumentBody.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

class KEGRiffer;
class KSRiffer;
class NotePositionEditor;
class KSPluginExtAPI;
class KFGParameterList;
class KGLocalPluginController;

// The riff page's frame as the editor uses it: the page's own instrument
// view, the riff view, the full-size toggle, saving, and the reactions to
// editor messages. The riff-page work fills it in; until then the view is a
// plain panel and the reactions are counted. Message thread only.
class KSRiffPanelBase : public juce::Component, public juce::ActionListener
{
public:
    KSRiffPanelBase (KEGRiffer* riffer, KSPluginExtAPI* processor, KFGParameterList* parameterList,
                     KGLocalPluginController* controller);
    ~KSRiffPanelBase() override;

    // The riff view, which editor message 26 repaints.
    juce::Component& getRiffView() { return riffView; }
    InstrumentBody& getInstrumentView() { return *instrumentView.get(); }

    // A MIDI file as a new riff (the tab page's conversion): asks
    // "RiffUnsavedWarning" first when the riff has unsaved changes.
    void loadRiffFile (const juce::MidiFile& file, const juce::String& name);

    // A fretboard press ("string:fret"); the riff-page work moves the selected note there.
    void actionListenerCallback (const juce::String& message) override { lastFretboardAction = message; }
    juce::String lastFretboardAction;

    // The handlers the position editors call: a tick position in, the tick
    // position applied out. Until the page selects notes and points they only
    // keep the position inside the riff.
    int noteStartPositionChanged (int tick);
    int noteEndPositionChanged (int tick);
    int controllerPositionChanged (int tick);

    // A position editor of the page, owned by the caller, calling one of this
    // panel's handlers (note start for kind 0, note end for kind 1).
    std::unique_ptr<NotePositionEditor> createNotePositionEditorAt (KSRiffer* riffer, int (KSRiffPanelBase::*handler) (int),
                                                                    int kind);
    // A position editor, owned by the caller, whose changes go to the panel's
    // controller-point handler (kind 2).
    static std::unique_ptr<NotePositionEditor> createNotePositionEditor (KSRiffer* riffer, KSRiffPanelBase* panel,
                                                                         int kind);

    // The page's file choosers, launched through KSPresetLaunchers: import
    // opens one file, the exports save one.
    static KSPresetLaunchers::ChooserRequest createImportMidiChooser (const juce::File& start);
    static KSPresetLaunchers::ChooserRequest createExportAudioChooser (const juce::String& startPath);
    static KSPresetLaunchers::ChooserRequest createExportMidiChooser (const juce::String& startPath);

protected:
    KEGRiffer* riffer;
    KFGParameterList* parameterList;
    InplaceMember<InstrumentBody> instrumentView;
    juce::Component riffView;
};

class KSRiffPanel : public KSRiffPanelBase
{
public:
    KSRiffPanel (KEGRiffer* riffer, KSPluginExtAPI* processor, KFGParameterList* parameterList,
                 KGLocalPluginController* controller, juce::Component* editor);
    ~KSRiffPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Saves the riff to its file when it has one, else opens the save window (Ctrl+S).
    void saveRiff();
    // The save window over the page, modal (Ctrl+Shift+S).
    void showSaveRiffWindow();
    KSRiffSaveWindowV1* getSaveWindow() { return saveWindow.get(); }

    void updateTempoDisplay() { ++tempoDisplayUpdates; }
    void updateFromRiff() { ++riffUpdates; }

    juce::ToggleButton& getFullsizeButton() { return fullsizeButton; }

    int tempoDisplayUpdates = 0, riffUpdates = 0, fullsizeClicks = 0;

private:
    juce::ToggleButton fullsizeButton;
    InplaceMember<KSRiffSaveWindowV1> saveWindow;
};
