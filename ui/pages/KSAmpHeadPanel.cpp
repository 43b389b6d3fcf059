/*
 * Shows one amp head at a time and lets two arrows or a row of dots pick another. currentHead is
 * the index shared by the heads array, the dots and the ampType parameter, and it decides which
 * head is visible. A click goes through buttonClicked() to showHead(), which moves the heads,
 * writes the parameter and selects the matching cabinet in the cabinet view. A change from
 * elsewhere reaches changeListenerCallback() through the dots; it swaps the head without a slide
 * and leaves the cabinet alone.
 */
#include "ui/pages/KSAmpHeadPanel.h"

#include "base/AmpVocabulary.h"
#include "base/KSPluginExtAPI.h"
#include "params/KFGParameterList.h"
#include "ui/pages/KSAmpArt.h"
#include "ui/pages/KSAmpCabPanel.h"

int KSAmpHeadLayout::cabinetFor (int head)
{
    // Clamped before the lookup, so -1 uses entry 0 and too large a value uses entry headCount -
    // 1.
    return AmpVocabulary::AmpHeadOrderToCabinet[(size_t) juce::jlimit (0, AmpHeadTables::headCount - 1, head)];
}

KSAmpHeadPanel::KSAmpHeadPanel (KSPluginExtAPI* p, KFGParameterList* list, ValueLabel* label, KSAmpCabPanel* cab)
    : head57 (p, list, label), headTwin (p, list, label), headDelux (p, list, label), headJC120 (p, list, label),
      headJCM800 (p, list, label), headTriple (p, list, label), headDouble (p, list, label),
      heads { &head57, &headTwin, &headDelux, &headJC120, &headJCM800, &headTriple, &headDouble },
      parameterList (list), processor (p), cabinetView (cab)
{
    setComponentID ("amp.headView");
    currentHead = juce::jlimit (0, AmpHeadTables::headCount - 1, parameterList->getIntValue (AmpHeadTables::ampType));

    // The dot: off (half-transparent) above, on below.
    juce::Image dot (juce::Image::ARGB, 12, 24, true);
    {
        // The inner block ends the Graphics, and with it the drawing, before the image is given to
        // the dots.
        juce::Graphics g (dot);
        g.setColour (juce::Colour (0x80ffffff));
        g.fillEllipse (0.0f, 0.0f, 12.0f, 12.0f);
        g.setColour (juce::Colour (0xffffffff));
        g.fillEllipse (0.0f, 12.0f, 12.0f, 12.0f);
    }
    for (int i = 0; i < AmpHeadTables::headCount; ++i)
    {
        addChildComponent (heads[(size_t) i]);
        heads[(size_t) i]->setVisible (i == currentHead);
        // Dot i stands for value i of ampType, the same index as heads[i], so the order of the
        // heads array fixes what a stored value shows.
        auto* d = dots.append (this, &dotGroup, i, nullptr, 0, parameterList, AmpHeadTables::ampType, juce::String(),
                               nullptr);
        d->setImage (dot);
        d->setComponentID ("amp.dot" + juce::String (i));
        d->setTooltip (heads[(size_t) i]->getName());
        d->addChangeListener (this);
        addAndMakeVisible (d);
    }
    dotGroup.setSelected (currentHead);

    const auto left = KSAmpArt::data ("amp_arrow_left_png"), right = KSAmpArt::data ("amp_arrow_right_png");
    leftArrow.emplace (this, left.data, left.size, juce::String());
    rightArrow.emplace (this, right.data, right.size, juce::String());
    leftArrow->setComponentID ("amp.headLeft");
    rightArrow->setComponentID ("amp.headRight");
    leftArrow->useHoverOverlay = rightArrow->useHoverOverlay = false;
    addAndMakeVisible (leftArrow.get());
    addAndMakeVisible (rightArrow.get());
    // Leads to resized(), so heads, dots and arrows must exist by now.
    setSize (1280, 640);
}

KSAmpHeadPanel::~KSAmpHeadPanel()
{
    animator.cancelAllAnimations (false);
    // Empties the group so that it holds no pointer to a dot while the members are destroyed.
    dotGroup.buttons.clear();
}

void KSAmpHeadPanel::resized()
{
    using namespace KSAmpHeadLayout;
    const int w = getWidth();
    for (int i = 0; i < AmpHeadTables::headCount; ++i)
    {
        auto* h = heads[(size_t) i];
        // Centres each head by its own width: a head 1000 wide in a view of 1280 gets x 140.
        h->setTopLeftPosition ((w - h->getWidth()) / 2, headY);
        h->setVisible (i == currentHead);
        dots.get (i)->setBounds (dotX (i), dotY, dotSize, dotSize);
    }
    leftArrow->setBounds (55, arrowY, arrowW, arrowH);
    // Tied to the right edge: x is 1203 at a width of 1280.
    rightArrow->setBounds (w - 77, arrowY, arrowW, arrowH);
}

void KSAmpHeadPanel::buttonClicked (juce::Button* b)
{
    // The framework's radio group also reports the dot it switched off.
    if (b == leftArrow.get() || b == rightArrow.get() || (dots.indexOf (b) >= 0 && b->getToggleState()))
        showHead (b);
}

void KSAmpHeadPanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    bool fromDot = false;
    for (int i = 0; i < AmpHeadTables::headCount; ++i)
        fromDot = fromDot || source == static_cast<juce::ChangeBroadcaster*> (static_cast<KSAutomationControl*> (dots.get (i)));
    if (! fromDot)
        return;
    const int v = parameterList->getIntValue (AmpHeadTables::ampType);
    // The dots share one parameter, so a change may be reported more than once: the first call
    // swaps the head and later ones stop here, as does a value out of range.
    if (v == currentHead || v < 0 || v >= AmpHeadTables::headCount)
        return;
    animator.cancelAllAnimations (true);
    heads[(size_t) currentHead]->setVisible (false);
    currentHead = v;
    auto* h = heads[(size_t) currentHead];
    // An earlier slide may have left this head beyond the edge, so it is placed again before it is
    // shown.
    h->setTopLeftPosition ((getWidth() - h->getWidth()) / 2, KSAmpHeadLayout::headY);
    h->setVisible (true);
}

void KSAmpHeadPanel::showHead (juce::Button* clicked)
{
    using namespace KSAmpHeadLayout;
    const int dot = dots.indexOf (clicked);
    const bool fromArrow = dot < 0;
    int next = currentHead;
    bool right = true;
    if (fromArrow)
    {
        right = clicked == rightArrow.get();
        next = stepHead (currentHead, right);
    }
    else
    {
        next = dot;
        // Going from head 2 to dot 5 slides like the right arrow, from 5 to 2 like the left.
        right = next > currentHead;
    }
    animator.cancelAllAnimations (true);
    const int w = getWidth();
    // A click on the dot of the current head slides nothing, but still writes the parameter and
    // sets the cabinet.
    const bool slide = ! parameterList->animationOff && next != currentHead;
    auto* old = heads[(size_t) currentHead];
    auto* now = heads[(size_t) next];
    if (next != currentHead)
    {
        if (slide)
        {
            animator.animateComponent (old, old->getBounds().withX (right ? -old->getWidth() : w), 1.0f, slideMs, false, 1.0, 1.0);
            now->setTopLeftPosition (right ? w : -w, headY);
        }
        else
        {
            old->setVisible (false);
        }
    }
    // Updated ahead of the write, so that a report from the dots finds nothing to swap and the
    // slide goes on.
    currentHead = next;
    // An arrow click has not touched the dots, while a clicked dot is already on.
    if (fromArrow)
        dotGroup.setSelected (currentHead);
    // A user switch is an edit the host records: one gesture around the write.
    parameterList->beginChangeGesture (AmpHeadTables::ampType);
    processor->setParameterFromControl (AmpHeadTables::ampType, (float) currentHead, nullptr);
    parameterList->endChangeGesture (AmpHeadTables::ampType);
    const juce::Point<int> home ((w - now->getWidth()) / 2, headY);
    now->setVisible (true);
    if (slide)
        animator.animateComponent (now, now->getBounds().withPosition (home), 1.0f, slideMs, false, 1.0, 1.0);
    else
        now->setTopLeftPosition (home);
    // The box reports later to KSAmpCabPanel::comboBoxChanged(), which writes the cabinet
    // parameter, after the gesture for the head has closed.
    if (cabinetView != nullptr)
        cabinetView->getBox (KSAmpCabPanel::cabinetBox).setSelectedItemIndex (cabinetFor (currentHead),
                                                                             juce::sendNotificationAsync);
}
