#pragma once

#include "ui/kit/KSLanguageSwitch.h"

#include "ui/kit/InplaceMemberArray.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSIndexButton.h"
#include "ui/kit/KSSliderAndKnob.h"
#include "ui/kit/KSTextSlider.h"
#include "ui/kit/KSViewport.h"
#include "ui/instrument/KFGFretBoard.h"
#include "ui/instrument/KSPick.h"

class KFGParameterList;
class KSPluginExtAPI;
class KGLocalPluginController;

// The caption under the neck: the last sounding note, or a tune label.
class NoteLabel : public juce::Component
{
public:
    static constexpr int width = 150, height = 30;

    NoteLabel();
    void paint (juce::Graphics&) override;

    // The text shown for a note (string, fret, MIDI note) or "--".
    static juce::String noteText (int string, int fret, int note, bool chinese);

    void setText (const juce::String& text);
    void setNote (int string, int fret, int note);
    void setScaleFactor (float factor);

    juce::String getShownText() const;

private:
    void buildOutline();
    int string = -1, fret = -1, note = -1;
    juce::Path outline;
    float scale = 1.0f;
    juce::String text;
};

// A knob's value read-out on the body: a text slider in a rounded frame.
class GuitarKnob : public KSTextSlider
{
public:
    static constexpr int width = 35, height = 15;

    GuitarKnob (juce::Slider::Listener* listener, KSParameterList* list, int parameterIndex, const juce::String& name);
    void paint (juce::Graphics&) override;
    void setScaleFactor (float factor);

private:
    void buildOutline();
    juce::Path outline;
    float scale = 1.0f;
};

// The guitar the user plays and tunes: body art, the neck with its strings,
// six pegs bound to the string tunings (each step an undoable "Change
// Tuner"), the two attack knobs with read-outs, the caption, the string
// marker, the library picture and the pick. The editor holds one (the
// editor variant, opaque, 1280 wide) above its pages; the riff page holds
// its own (1372 wide, no body of its own). Message thread only.
class InstrumentBody : public juce::Component,
                       public juce::Slider::Listener,
                       public juce::ChangeListener,
                       public KSPictureDrawnBehind,
                       public KSLanguageListener
{
public:
    // The pegs' numbered tooltips follow a live change of the language.
    void interfaceLanguageChanged() override;
    // Tooltip of the peg of a string index: "tuner" and the string's number.
    static juce::String pegTooltip (int string);
    static constexpr int markerX = 1180;
    static constexpr int markerY[6] { 162, 177, 191, 205, 219, 233 }; // by 5 - string

    InstrumentBody (KFGParameterList* parameterList, KSPluginExtAPI* processor, KGLocalPluginController* controller,
                    bool editorVariant);
    ~InstrumentBody() override;

    // The caption of a string's tuning (0, -1 or -2 semitones); empty when out of range.
    static juce::String tuneLabelText (int string, int tuning, bool chinese);

    void paint (juce::Graphics&) override;
    void resized() override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void addFretboardListener (juce::ActionListener* listener);
    KSPick* getPick() { return pick.get(); }
    void setPickVisible (bool visible);
    NoteLabel* getNoteLabel() { return noteLabel.get(); }
    KFGFretBoard* getFretboard() { return fretboard.get(); }
    KSTuner* getTuner (int string) { return tuners.get (string); }
    juce::Component* getStringMarker() { return stringMarker.get(); }
    KSIndexButton* getLibraryButton() { return libraryButton.get(); }
    GuitarKnob* getReadout (int i) { return i == 0 ? ratioReadout.get() : humReadout.get(); }

    void setLibraryIndex (int index);
    void updateStringMarker();
    void setStringRinging (int string, bool on);
    void repaintFretboard();
    void setCapoFret (int fret);
    void setScaleFactor (float factor);
    void showTuneLabel (int string);

    bool isEditorVariant() const { return editorVariant; }

    // The instrument's picture (the riff variant's only one), which the riff
    // page's top pane draws with its own background.
    juce::Image getPictureDrawnBehind() const override { return editorVariant ? juce::Image() : overlayImage; }
    void setPictureDrawnBehind (bool drawnByParent) override;

private:
    void changeTuning (int string, KSTuner& peg);

    bool editorVariant;
    juce::Image bodyImage, overlayImage; // body: the editor variant only
    bool overlayDrawnBehind = false;
    KFGParameterList* parameterList;
    KSPluginExtAPI* processor;
    KGLocalPluginController* controller;
    InplaceMember<KFGFretBoard> fretboard;
    InplaceMemberArray<KSTuner, 6> tuners;
    InplaceMember<KSKnob> ratioKnob, humKnob;
    InplaceMember<GuitarKnob> ratioReadout, humReadout;
    InplaceMember<NoteLabel> noteLabel;
    InplaceMember<KSSimpleImageComponent> stringMarker;
    InplaceMember<KSSimpleImageComponent> headstockImage;
    InplaceMember<KSIndexButton> libraryButton;
    InplaceMember<KSPick> pick;
};
