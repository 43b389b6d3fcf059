/*
 * Lets the user attach a MIDI source to one bound control through a table in a modal window.
 * showForControl builds the window, the content fills its table from the control's parameter list,
 * and a button hands the selected row to apply, which changes the list and ends the modal run.
 * Content and window each track the control's widget: the content stops using the control and list
 * once the widget is gone, and the window deletes itself while the widget is being destroyed.
 */
#include "ui/kit/KSMidiLearnWindow.h"

#include "base/KSTranslations.h"
#include "params/KSAutomationControl.h"
#include "params/KSParameterList.h"
#include "ui/kit/KSFont.h"

namespace KSMidiLearnLook
{
    const juce::Colour text { 0xff3c3c3c };
    // The framework's table header reserves column id 0, so the ids start at 1.
    constexpr int columnSource = 1, columnParameter = 2;

    juce::Path plusIcon()
    {
        juce::Path p;
        p.addRectangle (0.4f, 0.1f, 0.2f, 0.8f);
        p.addRectangle (0.1f, 0.4f, 0.8f, 0.2f);
        return p;
    }

    // A five-pin connector: the learn source.
    juce::Path connectorIcon()
    {
        juce::Path p;
        p.addEllipse (0.0f, 0.0f, 1.0f, 1.0f);
        juce::Path holes;
        for (int i = 0; i < 5; ++i)
        {
            // Five holes 67.5 degrees apart run from 135 to 405 degrees. With y pointing down, the
            // arc passes over the top and leaves its gap at the bottom.
            const auto angle = juce::MathConstants<float>::pi * (0.75f + 0.375f * (float) i);
            holes.addEllipse (0.5f + 0.3f * std::cos (angle) - 0.07f, 0.5f + 0.3f * std::sin (angle) - 0.07f, 0.14f, 0.14f);
        }
        p.addPath (holes);
        // Even-odd filling cuts the small circles out of the disc; with non-zero winding they
        // would be filled in.
        p.setUsingNonZeroWinding (false);
        return p;
    }

    juce::Path crossIcon()
    {
        juce::Path p = plusIcon();
        p.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 4.0f, 0.5f, 0.5f));
        return p;
    }
}

// Dereferences the control's list at once, so the control must have one. controlIsComponent is
// computed from controlComponent, which therefore has to stay declared before it.
KSAutomationContentV1::KSAutomationContentV1 (KSAutomationControl& c, juce::Component* w)
    : WhiteComponent (w, true), control (c), list (*c.getList()),
      controlComponent (dynamic_cast<juce::Component*> (&c)), controlIsComponent (controlComponent != nullptr),
      window (w),
      assignButton ("assign", KSMidiLearnLook::text, KSMidiLearnLook::text.brighter(), KSMidiLearnLook::text.darker()),
      learnButton ("learn", KSMidiLearnLook::text, KSMidiLearnLook::text.brighter(), KSMidiLearnLook::text.darker()),
      clearButton ("clear", KSMidiLearnLook::text, KSMidiLearnLook::text.brighter(), KSMidiLearnLook::text.darker())
{
    using namespace KSMidiLearnLook;
    auto& header = table.getHeader();
    header.addColumn ("MIDI CC", columnSource, 219);
    header.addColumn ("Controller", columnParameter, 219);
    addAndMakeVisible (table);

    const std::pair<juce::ShapeButton*, std::pair<const char*, KSMidiLearn::Action>> buttons[] = {
        { &assignButton, { "__cpcAssign", KSMidiLearn::Action::assign } },
        { &learnButton, { "__cpcMidiLearn", KSMidiLearn::Action::learn } },
        { &clearButton, { "__cpcClearCC", KSMidiLearn::Action::clear } },
    };
    assignButton.setShape (plusIcon(), false, true, false);
    learnButton.setShape (connectorIcon(), false, true, false);
    clearButton.setShape (crossIcon(), false, true, false);
    for (const auto& [button, what] : buttons)
    {
        button->setTooltip (KSTranslations::translate (what.first));
        // Copied for the lambda, which outlives the local button array.
        const auto action = what.second;
        button->onClick = [this, action] { apply (action); };
        addAndMakeVisible (button);
    }

    // Opens with the control's present row selected and in view; a negative result leaves the
    // table without a selection.
    const int row = KSMidiLearn::rowOfParameter (list, control.getIndex());
    if (row >= 0)
    {
        table.selectRow (row);
        table.scrollToEnsureRowIsOnscreen (row);
    }
    setSize (380, 400);
}

KSAutomationContentV1::~KSAutomationContentV1()
{
    // The table is a member and is destroyed after this body, so it lets go of its model, this
    // object, while the object is still whole.
    table.setModel (nullptr);
}

bool KSAutomationContentV1::isControlAlive() const
{
    // The safe pointer turns null when the widget is deleted. A control that was no component to
    // begin with cannot be tracked and counts as alive.
    return ! controlIsComponent || controlComponent != nullptr;
}

void KSAutomationContentV1::apply (KSMidiLearn::Action action)
{
    // The control and list references dangle once the widget is gone, so this test comes before
    // either is used.
    if (! isControlAlive())
    {
        if (window != nullptr)
            window->exitModalState (0);
        return;
    }
    const int row = table.getSelectedRow();
    // On a reserved row the click changes nothing and the window stays open for another choice.
    if (KSMidiLearn::isReservedRow (row))
        return;
    KSMidiLearn::applyAction (list, action, row, control.getIndex());
    // In a window opened by showForControl this also leads to its deletion, which the framework
    // does in a later message, so the click handler can still return normally.
    if (window != nullptr)
        window->exitModalState (0);
}

void KSAutomationContentV1::paint (juce::Graphics& g)
{
    using namespace KSMidiLearnLook;
    WhiteComponent::paint (g);
    // Title icon: the learn connector.
    g.setColour (text);
    // The icon fills a unit square: it is scaled to 27 pixels first and moved second, as the other
    // order would scale the offset too.
    g.fillPath (connectorIcon(), juce::AffineTransform::scale (27.0f).translated (18.0f, 22.0f));
    // The title is translated: Chinese and Japanese need their own face's glyphs.
    const int language = KSInterfaceLanguage::current();
    const bool cjk = language == KSInterfaceLanguage::chinese || language == KSInterfaceLanguage::japanese;
    g.setFont (cjk ? getUIFont (language) : UIFontSmall.toFont());
    g.drawText (KSTranslations::translate ("CPC"), 55, 27, 200, 12, juce::Justification::topLeft, false);
}

void KSAutomationContentV1::resized()
{
    WhiteComponent::resized();
    const int w = getWidth(), h = getHeight();
    table.setBounds (11, 60, w - 22, h - 120);
    auto& header = table.getHeader();
    // The two columns fill the table: at width 380 each gets 359 / 2 = 179, together the table's
    // 358. This replaces the starting widths of 219.
    header.setColumnWidth (KSMidiLearnLook::columnSource, (w - 21) / 2);
    header.setColumnWidth (KSMidiLearnLook::columnParameter, (w - 21) / 2);
    assignButton.setBounds (w - 121, h - 48, 26, 26);
    learnButton.setBounds (w - 89, h - 48, 26, 26);
    clearButton.setBounds (w - 57, h - 48, 26, 26);
}

int KSAutomationContentV1::getNumRows()
{
    return KSParameterList::controllerSlots;
}

void KSAutomationContentV1::paintRowBackground (juce::Graphics&, int, int, int, bool)
{
    // The table's rows draw their own hover and selection fills.
}

void KSAutomationContentV1::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool)
{
    if (! isControlAlive())
        return;
    const auto text = column == KSMidiLearnLook::columnSource ? KSMidiLearn::rowName (row)
                                                                : KSMidiLearn::attachedText (list, row);
    g.setColour (KSMidiLearnLook::text);
    g.setFont (withFaceForText (UIFontSmall.toFont(), text));
    // The text starts 20 pixels in; the clamp keeps its width from going negative in a narrower
    // column.
    g.drawText (text, 20, 0, juce::jmax (0, width - 20), height, juce::Justification::centredLeft, true);
}

juce::String KSAutomationContentV1::getCellTooltip (int row, int)
{
    if (! isControlAlive())
        return {};
    return KSMidiLearn::rowTooltip (list, row);
}

//==============================================================================
KSAutomationWindowV1::KSAutomationWindowV1 (KSAutomationControl& control)
    : KSWindowWhite ("CPC"), watched (dynamic_cast<juce::Component*> (&control))
{
    // The window owns the content but, with false, does not follow its size, so it is sized
    // separately.
    setContentOwned (new KSAutomationContentV1 (control, this), false);
    setSize (380, 400);
    if (watched != nullptr)
        watched->addComponentListener (this);
}

KSAutomationWindowV1::~KSAutomationWindowV1()
{
    // Without this a widget that outlives the window would keep calling a deleted listener.
    if (watched != nullptr)
        watched->removeComponentListener (this);
}

void KSAutomationWindowV1::componentBeingDeleted (juce::Component& component)
{
    // The editor is closing: the window goes with its widget. Deleting a
    // modal window ends its modal state too.
    component.removeComponentListener (this);
    // The safe pointer still holds the widget during this callback; clearing it keeps the
    // destructor from removing the listener again. Nothing may touch the window after the delete.
    watched = nullptr;
    delete this;
}

KSAutomationWindowV1* KSAutomationWindowV1::showForControl (KSAutomationControl& control)
{
    // The content's constructor dereferences the list, so a control without one has to stop here.
    if (control.getList() == nullptr)
        return nullptr;
    auto* window = new KSAutomationWindowV1 (control);
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        window->setCentrePosition (display->userArea.getCentre());
    window->setVisible (true);
    // The last argument has the framework delete the window when its modal run ends, so the
    // returned pointer is not the caller's to delete and can go stale.
    window->enterModalState (true, nullptr, true);
    return window;
}
