/*
 * Builds the browser page for one preset kind and shows it in a window that owns it. The manager
 * lookup passes no instrument name, so the tuning kind gets no page.
 */
#include "ui/kit/KSPresetLoadingWindow.h"

#include "ui/kit/GlobalPresetContent.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSPresetKinds.h"
#include "ui/kit/PresetContent.h"

KSPresetLoadingWindow::KSPresetLoadingWindow (juce::ChangeListener* listener, KFGParameterList* list, int kind)
    : KSWindowWhite ("presetWindow")
{
    tooltipWindow.setOpaque (false);
    if (listener != nullptr)
        addChangeListener (listener);

    // A kind whose manager is missing gets no page rather than one over nothing.
    if (presetManagerForKind (list, kind, nullptr) != nullptr)
    {
        if (kind == 0)
            content = std::make_unique<GlobalPresetContent> (this, list);
        else if ((kind >= 1 && kind <= 4) || kind == 10)
            content = std::make_unique<FXPresetContent> (this, list, kind);
    }
    // Kinds 7 to 9 can have a manager and still arrive here without a page.
    if (content != nullptr)
        setContentNonOwned (content.get(), true);

    limitSizeToDisplay (minimumWidth, minimumHeight);
    setLookAndFeel (&KSLookAndFeelWhite::getInstance());
}

KSPresetLoadingWindow::~KSPresetLoadingWindow()
{
    // The window lets go of the page before the page is deleted.
    clearContentComponent();
    content.reset();
    setLookAndFeel (nullptr);
}
