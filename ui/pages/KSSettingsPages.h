#pragma once

#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSSimpleComboBox.h"
#include "ui/kit/KSSliderAndKnob.h"
#include "ui/kit/KSStateButton.h"
#include "ui/kit/KSTextSlider.h"
#include "ui/kit/KSWindowWhite.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class KFGParameterList;
class KSADSRCurve;
class KSAHDSCurve;
class KSEditorServices;
class KSPluginControllerAPI;
class KSPluginExtAPI;

// The five pages of the settings window. Each passes the window as its drag
// target, so dragging a page's background moves the window. Options that
// belong to the plug-in as a whole go to the settings store (section "info")
// and the parameter list's fields; the others are parameters.
// Message thread only.

// Draws a page's rounded frames (0xffd4d4d4) and left-aligned captions.
namespace KSSettingsPaint
{
    void frame (juce::Graphics&, float x, float y, float w, float h);
    void caption (juce::Graphics&, const juce::String& key, int x, int y, int w, int h,
                  juce::Justification justification = juce::Justification::centredLeft);
}

// Dialogs on top, animations, OpenGL, tooltips, language, keyboard skin and scaling.
class DisplayPage : public DraggableComponent, public juce::Button::Listener, public juce::ComboBox::Listener
{
public:
    static constexpr int scalingPercents[] { 50, 75, 100, 125, 150, 175, 200 };

    DisplayPage (juce::Component* dragTarget, KSPluginExtAPI* plugin, KFGParameterList* list,
                 KSPluginControllerAPI* controller);
    ~DisplayPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;

    std::optional<KSSimpleStateButton> onTop, animationOff, glOff, tooltipsOff;
    std::optional<KSSimpleComboBox> skin, scaling, language;

    // The effects page's drawing state shown beside the OpenGL box (a translation key).
    const char* glStateKey() const;
    static juce::Rectangle<int> glStateArea() { return { 260, 82, 290, 30 }; }
    static constexpr juce::uint32 glStateColour = 0xff6a6a6a;

private:
    KSPluginExtAPI* plugin;
    KFGParameterList* list;
    KSPluginControllerAPI* controller;
};

// Round-robin cycling and the global envelope.
class SamplePage : public DraggableComponent, public juce::Button::Listener, public juce::ChangeListener
{
public:
    SamplePage (juce::Component* dragTarget, KSEditorServices& services);
    ~SamplePage() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    std::optional<FXStateButton> cyclePlus;
    std::optional<FXClickTextButton> cycleReset;
    std::unique_ptr<KSADSRCurve> envelope;
    KSRadioGroup cycleGroup;
    std::array<std::unique_ptr<KSRadioButton>, 3> cycleModes;

private:
    KSPluginExtAPI* plugin;
    KFGParameterList* list;
    KSPluginControllerAPI* controller;
};

// MIDI out, export marks, MIDI guitar channels, velocity layers and
// sensitivity, automatic off velocity and accents.
class MidiPage : public DraggableComponent,
                 public juce::Button::Listener,
                 public juce::Slider::Listener,
                 public juce::ComboBox::Listener,
                 public juce::ChangeListener
{
public:
    MidiPage (juce::Component* dragTarget, KSEditorServices& services, int stringCount);
    ~MidiPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    std::optional<KSSimpleStateButton> midiOut;
    std::array<std::unique_ptr<KSRadioButton>, 2> exportModes;
    std::optional<KSSimpleStateButton> midiGuitar;
    std::optional<FXClickTextButton> invert;
    std::array<std::unique_ptr<KSSimpleComboBox>, 6> channels;
    std::optional<FXStateButton> autoOffVelocity;
    std::optional<KSSliderH> velocitySensitivity;
    std::optional<KSTextSlider> velocitySensitivityBox;
    KSRadioGroup accentGroup;
    std::array<std::unique_ptr<KSRadioButton>, 2> accents;
    std::optional<KSMultipleSlidersV1> velocityLayers;

private:
    KSPluginExtAPI* plugin;
    KFGParameterList* list;
    KSEditorServices& services;
    KSPluginControllerAPI* controller;
    int stringCount;
};

// Opens a web link; tests put a recorder in its place.
struct LinkLauncher
{
    static void open (const juce::String& link);
    static std::function<void (const juce::String&)> replacement;
};

// Sample folder, tuning, polyphony, bend and modulation, and the read-out
// of sounding voices and sample memory every 500 ms.
class SystemPage : public DraggableComponent,
                   public juce::Button::Listener,
                   public juce::Slider::Listener,
                   public juce::ChangeListener,
                   public juce::Timer
{
public:
    SystemPage (juce::Component* dragTarget, KSEditorServices& services);
    ~SystemPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void timerCallback() override;

    // The folder chooser's answer (empty when cancelled).
    void onSamplePathChosen (const juce::Array<juce::File>& chosen);
    // The label's text for an "InstDir" reading: empty on a miss.
    static juce::String folderLabelText (const juce::String& stored);

    std::unique_ptr<juce::FileChooser> chooser;
    std::optional<FXClickTextButton> browse;
    std::optional<KSSimpleLabel> folder;
    std::optional<KSSliderH> masterTune;
    std::optional<KSTextSlider> masterTuneBox;
    std::optional<KSSliderH> maxVoices;
    std::optional<KSTextSlider> maxVoicesBox;
    std::optional<KSSimpleLabel> voices, memory;
    std::optional<KSSliderH> bendRange;
    std::optional<KSTextSlider> bendRangeBox;
    std::optional<FXStateButton> polyBend;
    std::unique_ptr<KSAHDSCurve> modulation;
    std::optional<KSTextSlider> modTime, modPitch, modGain;
    std::optional<FXStateButton> autoMod;

private:
    KSPluginExtAPI* plugin;
    KSEditorServices& services;
    KFGParameterList* list;
};

// Version, credits and the maker's links.
class AboutPage : public DraggableComponent, public juce::Button::Listener
{
public:
    static constexpr const char* version = "4.0.1";
    // Tooltip key and link of the five link buttons, then the website.
    struct Link
    {
        const char* tooltipKey;
        const char* url;
    };
    static const std::array<Link, 6> links;

    AboutPage (juce::Component* dragTarget, KSPluginExtAPI* plugin);
    ~AboutPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    // Facebook, SoundCloud, YouTube, Twitter, forum, then the website.
    std::array<std::unique_ptr<FXClickButton>, 6> buttons;
};
