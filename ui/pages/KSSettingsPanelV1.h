#pragma once

#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSStateButton.h"
#include "ui/kit/KSTooltipWindow.h"
#include "ui/kit/KSWindowWhite.h"
#include "ui/pages/KSSettingsPages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

// The settings window: a borderless top-level window of 620 x 605 with five
// tabs (System, MIDI, Sample, Display, About), a close button and one page
// below them. Every opening builds it anew and shows System first. The
// close button and Escape hide it at once and send a change message; its
// owner then destroys it. Message thread only.
class KSSettingsPanelV1 : public WhiteComponent, public juce::Button::Listener, public juce::ChangeBroadcaster
{
public:
    static constexpr int windowWidth = 620, windowHeight = 605;
    enum Tab
    {
        systemTab,
        midiTab,
        sampleTab,
        displayTab,
        aboutTab
    };

    KSSettingsPanelV1 (KSEditorServices& services, int stringCount);
    ~KSSettingsPanelV1() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void buttonClicked (juce::Button*) override;

    void setTooltipsEnabled (bool on) { tooltips.setPolling (on); }
    bool areTooltipsPolling() const { return tooltips.isPolling(); }

    juce::Component* getCurrentPage() const { return currentPage; }
    juce::Component* getPage (int tab) const;
    KSStateButton& getTab (int tab) { return *tabs[(size_t) tab]; }
    FXClickButton& getCloseButton() { return *closeButton; }

    SystemPage& getSystemPage() { return *systemPage; }
    MidiPage& getMidiPage() { return *midiPage; }
    SamplePage& getSamplePage() { return *samplePage; }
    DisplayPage& getDisplayPage() { return *displayPage; }
    AboutPage& getAboutPage() { return *aboutPage; }

private:
    juce::Image icon;
    juce::Component* currentPage = nullptr;
    std::optional<SystemPage> systemPage;
    std::optional<MidiPage> midiPage;
    std::optional<SamplePage> samplePage;
    std::optional<DisplayPage> displayPage;
    std::optional<AboutPage> aboutPage;
    std::array<std::unique_ptr<KSStateButton>, 5> tabs;
    std::optional<FXClickButton> closeButton;
    KSTooltipWindow tooltips;
};
