/*
 * Hosts a riff, pattern or chord browser page in a reusable window. Each concrete constructor lets
 * the base window be built first, then creates its page with that window as an argument and passes
 * it to holdContent. The base owns the page while the window framework only points at it, which
 * fixes the order of teardown. showWindow can be called repeatedly and refreshes the page each
 * time.
 */
#include "ui/kit/KSPresetLoadWindows.h"

#include "params/KFGParameterList.h"
#include "ui/kit/ChordPresetContent.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/PatternPresetContent.h"
#include "ui/kit/RiffPresetContent.h"

KSPresetLoadWindow::KSPresetLoadWindow (juce::ChangeListener* listener) : KSWindowWhite ("presetWindow")
{
    tooltipWindow.setOpaque (false);
    if (listener != nullptr)
        addChangeListener (listener);
}

void KSPresetLoadWindow::holdContent (std::unique_ptr<PresetContent> page)
{
    // The page is built with this window as its drag target and parent, so
    // the kinds hand it over once the window exists.
    content = std::move (page);
    setContentNonOwned (content.get(), true);
    setAlwaysOnTop (true);

    // The limits follow the content because setContentNonOwned has just resized the window to fit
    // the page.
    limitSizeToDisplay (minimumWidth, minimumHeight);
    setLookAndFeel (&KSLookAndFeelWhite::getInstance());
}

KSPresetLoadWindow::~KSPresetLoadWindow()
{
    // The window drops its plain pointer to the page before the page is deleted.
    clearContentComponent();
    content.reset();
    removeAllChangeListeners();
    setLookAndFeel (nullptr);
}

void KSPresetLoadWindow::showWindow (const KFGParameterList* list)
{
    if (content != nullptr)
        content->refreshPresetList (false);
    // Without a list the window stays on top, as holdContent left it.
    setAlwaysOnTop (list == nullptr || list->dialogsAlwaysOnTop);
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setCentrePosition (display->userArea.getCentre());
    if (! isOnDesktop())
        addToDesktop();
    toFront (true);
    setVisible (true);
}

//==============================================================================
KSRiffLoadWindowV1::KSRiffLoadWindowV1 (juce::ChangeListener* listener, KFGParameterList* list)
    : KSPresetLoadWindow (listener)
{
    holdContent (std::make_unique<RiffPresetContent> (this, list));
}

// The cast holds because the constructor installs a RiffPresetContent; the pattern and chord
// getters rely on the same pairing.
RiffPresetContent& KSRiffLoadWindowV1::getRiffContent() const { return static_cast<RiffPresetContent&> (*getContent()); }

KSSEQPatternLoadWindowV1::KSSEQPatternLoadWindowV1 (juce::ChangeListener* listener, KFGParameterList* list)
    : KSPresetLoadWindow (listener)
{
    holdContent (std::make_unique<PatternPresetContent> (this, list));
}

PatternPresetContent& KSSEQPatternLoadWindowV1::getPatternContent() const
{
    return static_cast<PatternPresetContent&> (*getContent());
}

KSChordFileLoadWindowV1::KSChordFileLoadWindowV1 (juce::ChangeListener* listener, KFGParameterList* list)
    : KSPresetLoadWindow (listener)
{
    holdContent (std::make_unique<ChordPresetContent> (this, list));
}

ChordPresetContent& KSChordFileLoadWindowV1::getChordContent() const
{
    return static_cast<ChordPresetContent&> (*getContent());
}
