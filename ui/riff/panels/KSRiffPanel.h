#pragma once

#include "ui/riff/panels/KSRiffPanelBase.h"

class KSRiffNote;

#include <utility>
#include <vector>

// What the riff page asks of the window that holds it: the least height it
// needs and the size it takes in full-size mode. The editor implements it.
class KSRiffPageHost
{
public:
    virtual ~KSRiffPageHost() = default;
    virtual void setRiffPageMinimumHeight (int height) = 0;
    virtual juce::Point<int> getRiffPageFullSize() const = 0;
};

// The riff page: the base's toolbar and property row, the seven view
// toggles in the top-right corner, layout, drawing and keys, the refreshes
// the editor's messages ask for, and saving the riff. Message thread only.
class KSRiffPanel : public KSRiffPanelBase
{
public:
    static constexpr int minimumHeight = 748, tallMinimumHeight = 912;
    static constexpr int defaultCCHeight = 160;

    KSRiffPanel (KSRiffer* riffer, KSPluginExtAPI* processor, KFGParameterList* parameters, KGLocalPluginController* controller,
                 Zuno3AudioProcessorEditor* editor);
    ~KSRiffPanel() override;

    // 912 with both the controller lane and the top pane shown, else 748.
    static int minimumHeightFor (bool ccVisible, bool topPaneVisible);

    void updateFromRiff();
    void updateTempoDisplay();
    void saveRiff();
    void showSaveRiffWindow();
    static KSRiffPanel* findRiffPanel (KSPluginExtAPI* processor);

    void updateSelectionToolbar (bool noteSide, bool noRecurse) override;
    void updateRiffNameLabel() override;
    int getToolId (int buttonIndex) override;
    void syncToolButtons() override;
    void onRiffReplaced();
    void hideNoteControls();
    void hideControllerControls();
    // Whether a natural harmonic at a pitch-box position sounds on a string index.
    static bool harmonicSoundsOn (int position, int stringIndex);

    void resized() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;

    juce::Button& getFullsizeButton() { return *fullsizeBtn; }

    // How often the editor's messages reached the page.
    int tempoDisplayUpdates = 0, riffUpdates = 0;

private:
    KSRiffPageHost* host() const;
    juce::Component* editorWindow() const;
    void applyMinimumHeight();
    void onThemeClicked();
    void onFullsizeClicked();
    void onShowCCClicked();
    void onShowRightPaneClicked();
    void onShowTopPaneClicked();
    void onViewModeClicked();
    void showSaveFailure();
    void onSyncStateChanged() override;
    void placePropertyRow (bool strumLeads);
    // The property row's steps for what leads the selection: a controller
    // point, a note (tone, FX or legato), a tone's string and pitch, a strum
    // block (M: a down or up strum, not a mute).
    void showControllerPoint (int lane, const ControlPoint& point);
    void showNoteProperties (const KSRiffNote& first, bool tone, bool fx, bool legato);
    void showTonePitch (const KSRiffToneNote& tone);
    void showStrumProperties (const KSRiffStrumBlock& strum, bool M);
    bool legatoLeadsInto (const KSRiffNote& note) const;

    InplaceMember<KSSimpleStateButton> themeBtn;
    InplaceMember<KSSimpleStateButton> fullsizeBtn;
    InplaceMember<KSSimpleStateButton> showCCBtn;
    InplaceMember<KSSimpleStateButton> showRightPaneBtn;
    InplaceMember<KSSimpleStateButton> showTopPaneBtn;
    InplaceMember<KSSimpleStateButton> riffViewMode;
    Zuno3AudioProcessorEditor* editor = nullptr;

    // Every laid-out child by its member name, found once.
    std::vector<std::pair<juce::String, juce::Component*>> laidOut;
    // The property row's bounds for one size, pane and leading kind, kept for
    // the next selection change at the same size (one per leading kind).
    struct PlacedRow
    {
        int width = -1, height = -1;
        bool rightPane = false;
        std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> bounds;
    };
    PlacedRow placedRows[2];
};
