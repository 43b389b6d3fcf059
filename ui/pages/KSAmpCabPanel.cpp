/*
 * Shows the cabinet, its two microphones and a five-column mixer, and carries edits both ways
 * between the controls and the parameter list. Index tables ordered by column tie a control's
 * place in its array to its parameter, so a listener callback finds the sender with indexOf() and
 * writes through processor. Changes from elsewhere come back through update() and
 * changeListenerCallback(), which refresh pictures and captions without writing. currentCabinet is
 * shared by the arrows, resized() and parameterChanged(), and tells a new cabinet value from the
 * one already shown.
 */
#include "ui/pages/KSAmpCabPanel.h"
#include "base/KSTranslations.h"

#include "amp/KSAmpModule.h"
#include "base/AmpVocabulary.h"
#include "base/KSPluginExtAPI.h"
#include "params/KFGParameterList.h"
#include "ui/kit/KSFont.h"
#include "ui/pages/KSAmpArt.h"

namespace
{
    using KSAmpArt::image;
    auto picture (const juce::String& symbol) { return KSAmpArt::data (symbol); }

    // The mixer's parameters by row and channel; -1 where a row has no control.
    constexpr int panIndex[5] { 290, 291, 292, 293, 294 };
    // Entry c of each table belongs to mixer column c, which is also the place of its control in
    // panKnobs, gainFaders and the button arrays, so the order here must match the order of
    // creation.
    constexpr int gainIndex[5] { 295, 296, 297, 298, 299 };
    constexpr int muteIndex[5] { 437, 438, 439, 440, 441 };
    constexpr int soloIndex[5] { 432, 433, 434, 435, 436 };
    // The master column has no invert switch, so this table ends at column 3.
    constexpr int invertIndex[4] { 300, 301, 302, 303 };
    // The same index as panIndex[3]: the DI column has a delay in the pan row, and its writes are
    // handled apart from the other knobs.
    constexpr int diDelayIndex = 293;

    const char* const panTips[5] { "LMicPanC", "RMicPanC", "RoomMicPanC", "DIDelayC", "MasterPanC" };
    const char* const gainTips[5] { "LMicGainC", "RMicGainC", "RoomMicGainC", "DIC", "MasterGainC" };
    const char* const boxTips[3] { "LMicSelect", "RMicSelect", "CabSelect" };
    const char* const channelNames[5] { "mic1", "mic2", "room", "di", "master" };

    // Switch parameters are written as 1 for on and -1 for off, not 0.
    float onOff (const juce::Button& b) { return b.getToggleState() ? 1.0f : -1.0f; }
}

int KSAmpCabLayout::microphonePicture (int box, int value)
{
    // Pictures lie in left and right pairs, one pair to a row: row 3 gives picture 6 for the left
    // box and 7 for the right.
    const int row = AmpVocabulary::microphoneBoxRow (value);
    return row < 0 ? -1 : 2 * row + box;
}

juce::String KSAmpCabLayout::cabinetCaption (const juce::String& boxText)
{
    // Without a dash the whole text stays, because fromFirstOccurrenceOf() would give an empty
    // string. Only the first dash cuts: "A-B-C" becomes "B-C".
    return boxText.containsChar ('-') ? boxText.fromFirstOccurrenceOf ("-", false, false) : boxText;
}

//==============================================================================
KSAmpCabPanel::KSAmpCabPanel (KSPluginExtAPI* p, KFGParameterList* list, ValueLabel* label)
    : KSAutomationControl (list, cabinetIndex), processor (p), parameterList (list), valueLabel (label)
{
    using namespace KSAmpCabLayout;
    setComponentID ("amp.cabinetView");
    // Clamped because it is used as an index into cabinets just below; a stored 9 would show
    // cabinet 7.
    currentCabinet = juce::jlimit (0, cabinetCount - 1, parameterList->getIntValue (cabinetIndex));

    for (int i = 0; i < cabinetCount; ++i)
    {
        auto* c = cabinets.append ("amp_cabinet_" + juce::String (i) + "_png");
        c->setComponentID ("amp.cabinet." + juce::String (i));
        c->setSize (cabinetW, cabinetH);
        addChildComponent (c);
    }
    // addChildComponent() leaves a child hidden, so this is the one cabinet shown at first.
    cabinets.get (currentCabinet)->setVisible (true);

    const char* mixerArt[3] { "amp_mixer_png", "amp_room_icon_png", "amp_di_icon_png" };
    const char* mixerIds[3] { "amp.mixer", "amp.roomIcon", "amp.diIcon" };
    for (int i = 0; i < 3; ++i)
    {
        // Added ahead of the boxes, knobs and captions, so the mixer background stays behind them:
        // later siblings are drawn on top.
        auto* m = mixerPictures.append();
        m->setImage (image (mixerArt[i]), juce::RectanglePlacement::centred);
        m->setComponentID (mixerIds[i]);
        m->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (m);
    }

    // These must exist before the boxes below, since syncMicrophoneBox() shows and hides them
    // while the boxes are being set up.
    for (int i = 0; i < 2 * microphoneRows; ++i)
    {
        auto* m = microphones.append ("amp_microphone_" + juce::String (i) + "_png");
        m->setComponentID ("amp.microphone." + juce::String (i));
        m->setSize (micW, micH);
        m->setInterceptsMouseClicks (false, false);
        addChildComponent (m);
    }

    for (int i = 0; i < 2; ++i)
    {
        const auto art = picture (i == 0 ? "amp_arrow_left_png" : "amp_arrow_right_png");
        // Left is 0 and right is 1; switchCabinet() takes its direction from that order.
        auto* a = arrows.append (this, art.data, art.size, juce::String());
        a->useHoverOverlay = false;
        a->setComponentID (i == 0 ? "amp.cabinetLeft" : "amp.cabinetRight");
        addAndMakeVisible (a);
    }

    const int boxIndex[3] { mic1Index, mic2Index, cabinetIndex };
    const char* boxIds[3] { "amp.mic1Box", "amp.mic2Box", "amp.cabinetBox" };
    for (int b = 0; b < 3; ++b)
    {
        // Added in the order of the Box enum, which the callbacks rely on when they use indexOf()
        // as a box number.
        auto* box = boxes.append (this, nullptr, 0, parameterList, boxIndex[b]);
        box->setComponentID (boxIds[b]);
        box->addChangeListener (this);
        for (int r = 0; r < 8; ++r)
        {
            const bool cab = b == cabinetBox;
            // A cabinet row is the cabinet value itself, while microphone rows are listed in
            // MicrophoneBoxOrder and need that table to get from row to value. Item ids start at
            // 1, as a ComboBox keeps 0 for no selection.
            box->addItem (cab ? AmpVocabulary::CabinetNames[(size_t) r]
                              : AmpVocabulary::MicrophoneNames[(size_t) AmpVocabulary::MicrophoneBoxOrder[(size_t) r]],
                          r + 1);
            const auto art = picture ((cab ? "amp_cabinet_item_" : "amp_microphone_item_") + juce::String (r) + "_png");
            box->addItemImage (art.data, art.size);
        }
        // Both branches select without a notification, so building the view writes no parameter.
        if (b == cabinetBox)
            box->setSelectedItemIndex (currentCabinet, juce::dontSendNotification);
        else
            syncMicrophoneBox (b);
        box->setTooltip (KSTranslations::translate (boxTips[b]));
        addAndMakeVisible (box);
    }

    const KSFont captionFont ("DINPro", "Regular", 16.0f);
    for (int c = 0; c < channelCount; ++c)
    {
        auto* caption = captions.append();
        caption->setComponentID (juce::String ("amp.caption.") + channelNames[c]);
        caption->setJustificationType (juce::Justification::centred);
        caption->setFont (captionFont.toFont());
        caption->setColour (juce::Label::textColourId, juce::Colour (0xffdcdcdc));
        caption->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (caption);
    }
    // The microphone captions copy the box texts, so the boxes must already be filled and have
    // their selection.
    captions.get (0)->setText (boxes.get (0)->getText(), juce::dontSendNotification);
    captions.get (1)->setText (boxes.get (1)->getText(), juce::dontSendNotification);
    captions.get (2)->setText (KSTranslations::translate ("__capRoom"), juce::dontSendNotification);
    captions.get (3)->setText ("DI", juce::dontSendNotification);
    updateChannelCaption (cabinetBox);

    const auto panArt = picture ("amp_pan_knob_png");
    const auto faderArt = picture ("amp_gain_fader_png");
    const auto meterArt = image ("amp_channel_meter_png");
    for (int c = 0; c < channelCount; ++c)
    {
        // Column 3 is the DI delay, not a pan, so it gets 0.1 in place of 1.0 and shows its value
        // in ms.
        auto* pan = panKnobs.append (this, c == 3 ? 0.1 : 1.0, panArt.data, panArt.size, parameterList, panIndex[c]);
        if (c == 3)
            pan->setTextValueSuffix ("ms");
        pan->setComponentID (juce::String ("amp.pan.") + channelNames[c]);
        pan->setTooltip (KSTranslations::translate (panTips[c]));
        addAndMakeVisible (pan);
    }
    for (int c = 0; c < channelCount; ++c)
    {
        auto* meter = meters.append (meterArt, AmpHistory::idleDb, -60.0f, 0.0f);
        meter->setComponentID (juce::String ("amp.meter.") + channelNames[c]);
        addAndMakeVisible (meter);
    }
    for (int c = 0; c < channelCount; ++c)
    {
        // Added after the meters, because each fader lies across its meter and has to stay in
        // front.
        auto* fader = gainFaders.append (this, 0.01, faderArt.data, faderArt.size, parameterList, gainIndex[c]);
        fader->setComponentID (juce::String ("amp.gain.") + channelNames[c]);
        fader->setTooltip (KSTranslations::translate (gainTips[c]));
        addAndMakeVisible (fader);
    }

    const auto muteArt = picture ("amp_mute_png"), soloArt = picture ("amp_solo_png");
    const auto invertArt = picture ("amp_invert_png"), linkArt = picture ("amp_link_png");
    for (int c = 0; c < channelCount; ++c)
    {
        const juce::String name (channelNames[c]);
        auto* mute = muteButtons.append (this, muteArt.data, muteArt.size, parameterList, muteIndex[c], nullptr, juce::String());
        mute->setComponentID ("amp.mute." + name);
        mute->setTooltip (KSTranslations::translate ("MuteChannelC"));
        addAndMakeVisible (mute);
        auto* solo = soloButtons.append (this, soloArt.data, soloArt.size, parameterList, soloIndex[c], nullptr, juce::String());
        solo->setComponentID ("amp.solo." + name);
        solo->setTooltip (KSTranslations::translate ("SoloChannelC"));
        addAndMakeVisible (solo);
        // Invert and link exist for columns 0 to 3 only; their arrays hold four entries.
        if (c < 4)
        {
            auto* invert = invertButtons.append (this, invertArt.data, invertArt.size, parameterList, invertIndex[c],
                                                 nullptr, juce::String());
            invert->setComponentID ("amp.invert." + name);
            invert->setTooltip (KSTranslations::translate ("InvertC"));
            addAndMakeVisible (invert);
            // No parameter list and index -1: the link state is just the button's toggle, read by
            // setupGainLinks().
            auto* link = linkButtons.append (this, linkArt.data, linkArt.size, nullptr, -1, nullptr, juce::String());
            link->setComponentID ("amp.link." + name);
            link->setTooltip (KSTranslations::translate ("LinkGainC"));
            addAndMakeVisible (link);
        }
    }

    if (valueLabel != nullptr)
        valueLabel->addListener (this);
    // Comes last, because setSize() calls resized(), which places the children made above.
    setSize (1280, 640);
}

KSAmpCabPanel::~KSAmpCabPanel()
{
    animator.cancelAllAnimations (false);
    if (valueLabel != nullptr)
    {
        valueLabel->removeListener (this);
        // The label is shared and may hold a knob from elsewhere. It is detached only from a knob
        // of this panel, so that it keeps no pointer to one about to be destroyed.
        if (valueLabel->slider != nullptr && isParentOf (valueLabel->slider))
            valueLabel->attachToSlider (nullptr);
    }
}

bool KSAmpCabPanel::animationsOff() const { return parameterList->animationOff; }

void KSAmpCabPanel::resized()
{
    using namespace KSAmpCabLayout;
    for (int i = 0; i < cabinetCount; ++i)
    {
        cabinets.get (i)->setBounds (cabinetX, cabinetY, cabinetW, cabinetH);
        // A slide leaves the outgoing picture visible beyond the edge; this loop puts all eight
        // back in place and shows just the current one.
        cabinets.get (i)->setVisible (i == currentCabinet);
    }
    // Odd pictures are the right microphone, matching microphonePicture().
    for (int i = 0; i < 2 * microphoneRows; ++i)
        microphones.get (i)->setBounds ((i & 1) ? rightMicX : leftMicX, micY, micW, micH);
    arrows.get (0)->setBounds (55, 300, 22, 38);
    arrows.get (1)->setBounds (872, 300, 22, 38);
    mixerPictures.get (0)->setBounds (940, 210, 340, 380);
    mixerPictures.get (1)->setBounds (columnX (2), 229, 56, 56);
    mixerPictures.get (2)->setBounds (columnX (3), 229, 56, 56);
    boxes.get (0)->setBounds (columnX (0), 229, 56, 56);
    boxes.get (1)->setBounds (columnX (1), 229, 56, 56);
    boxes.get (2)->setBounds (columnX (4), 229, 56, 56);
    for (int c = 0; c < channelCount; ++c)
    {
        // Columns are 65 apart: column 0 starts at 956 and the master at 1216, which leaves a gap
        // of 9 between 56 wide controls.
        const int x = columnX (c);
        captions.get (c)->setBounds (x, 288, 56, 26);
        panKnobs.get (c)->setBounds (x + 2, 320, 52, 59);
        meters.get (c)->setBounds (x + 6, 388, 43, 129);
        gainFaders.get (c)->setBounds (x + 21, 382, 13, 142);
        muteButtons.get (c)->setBounds (x + 1, 530, 26, 26);
        soloButtons.get (c)->setBounds (x + 29, 530, 26, 26);
        if (c < 4)
        {
            invertButtons.get (c)->setBounds (x + 1, 557, 26, 26);
            linkButtons.get (c)->setBounds (x + 29, 557, 26, 26);
        }
    }
}

void KSAmpCabPanel::visibilityChanged()
{
    auto* amp = parameterList->ampModule;
    if (amp == nullptr)
        return;
    // isShowing, not the own flag: hiding the page must stop channel metering too.
    const bool on = isShowing() && parameterList->isOn (ampEnabledIndex);
    for (int c = 0; c < 4; ++c)
        amp->getChannelMeters (c).setEnabled (on);
}

void KSAmpCabPanel::parameterChanged()
{
    const int v = parameterList->getIntValue (cabinetIndex);
    // Values outside 0 to 7 are ignored and the last picture stays; an equal value has nothing to
    // swap.
    if (v == currentCabinet || v < 0 || v >= KSAmpCabLayout::cabinetCount)
        return;
    animator.cancelAllAnimations (false);
    cabinets.get (currentCabinet)->setVisible (false);
    currentCabinet = v;
    auto* c = cabinets.get (currentCabinet);
    // The picture may still stand outside the view, where an earlier slide left it, for example at
    // x -572.
    c->setBounds (KSAmpCabLayout::cabinetX, KSAmpCabLayout::cabinetY, KSAmpCabLayout::cabinetW, KSAmpCabLayout::cabinetH);
    c->setVisible (true);
}

void KSAmpCabPanel::buttonClicked (juce::Button* b)
{
    // indexOf() gives -1 for a button the array does not hold, so the tests run on until one array
    // owns the sender. For the switches the index found is also the column.
    if (arrows.indexOf (b) >= 0)
        return switchCabinet (b);
    if (const int i = muteButtons.indexOf (b); i >= 0)
        return processor->setParameterFromControl (muteIndex[i], onOff (*b), muteButtons.get (i));
    if (const int i = soloButtons.indexOf (b); i >= 0)
        return processor->setParameterFromControl (soloIndex[i], onOff (*b), soloButtons.get (i));
    if (const int i = invertButtons.indexOf (b); i >= 0)
        return processor->setParameterFromControl (invertIndex[i], onOff (*b), invertButtons.get (i));
    // Relinks at once for the knob the value label holds, without waiting for the next drag. A
    // null slider, or one that is no KSKnob, fails the cast and changes nothing.
    if (linkButtons.indexOf (b) >= 0 && valueLabel != nullptr)
        if (auto* knob = dynamic_cast<KSKnob*> (valueLabel->slider))
            setupGainLinks (knob);
}

void KSAmpCabPanel::comboBoxChanged (juce::ComboBox* c)
{
    const int b = boxes.indexOf (c);
    if (b < 0)
        return;
    auto* box = boxes.get (b);
    const int row = box->getSelectedItemIndex();
    if (b == cabinetBox)
    {
        if (row < 0)
            return;
        // The row is the value. currentCabinet is left alone here, so that parameterChanged() sees
        // the difference and swaps the picture.
        processor->setParameterFromControl (cabinetIndex, (float) row, box);
    }
    else
    {
        // Turns the row into a microphone value through the box order. With no row selected it
        // writes 0, unlike the cabinet box, which then writes nothing.
        const float v = row >= 0 && row < KSAmpCabLayout::microphoneRows
                            ? (float) AmpVocabulary::MicrophoneBoxOrder[(size_t) row]
                            : 0.0f;
        processor->setParameterFromControl (b == micBox1 ? mic1Index : mic2Index, v, box);
    }
    // Has to follow the write, since syncMicrophoneBox() reads the value back from the parameter
    // list.
    updateChannelCaption (b);
}

void KSAmpCabPanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Compares the address of the ChangeBroadcaster reached through each box's KSAutomationControl
    // base; a source that is none of the three is ignored.
    for (int b = 0; b < 3; ++b)
        if (source == static_cast<juce::ChangeBroadcaster*> (static_cast<KSAutomationControl*> (boxes.get (b))))
            return updateChannelCaption (b);
}

void KSAmpCabPanel::syncMicrophoneBox (int m)
{
    const int v = parameterList->getIntValue (m == micBox1 ? mic1Index : mic2Index);
    const int row = AmpVocabulary::microphoneBoxRow (v);
    auto* box = boxes.get (m);
    // Selecting without a notification keeps comboBoxChanged() from writing the value straight
    // back. Id 0 clears the selection for a value that has no row.
    if (row >= 0)
        box->setSelectedItemIndex (row, juce::dontSendNotification);
    else
        box->setSelectedId (0, juce::dontSendNotification);
    // A value in no row shows no picture on that side.
    const int shown = KSAmpCabLayout::microphonePicture (m, v);
    // Steps by two from m, so only this side is touched: box 1 visits 1, 3 and so on up to 15. Row
    // 2 there shows picture 5, while -1 matches none and hides them all.
    for (int i = m; i < 2 * KSAmpCabLayout::microphoneRows; i += 2)
        microphones.get (i)->setVisible (i == shown);
}

void KSAmpCabPanel::updateChannelCaption (int b)
{
    if (b == micBox1 || b == micBox2)
    {
        // The sync comes first, so that getText() below gives the new microphone.
        syncMicrophoneBox (b);
        captions.get (b)->setText (boxes.get (b)->getText(), juce::dontSendNotification);
    }
    else if (b == cabinetBox)
    {
        // The cabinet's name stands under column 4, the master.
        captions.get (4)->setText (KSAmpCabLayout::cabinetCaption (boxes.get (cabinetBox)->getText()),
                                   juce::dontSendNotification);
    }
}

void KSAmpCabPanel::setupGainLinks (KSKnob* knob)
{
    if (knob == nullptr)
        return;
    // Cleared before the early return below, so a knob that may not lead keeps no links from an
    // earlier drag.
    knob->linkedKnobs.clear();
    const int leader = gainFaders.indexOf (knob);
    // The master fader and the pan row never lead.
    if (leader < 0 || leader >= 4 || ! linkButtons.get (leader)->getToggleState())
        return;
    // With links on at columns 0, 2 and 3, fader 0 as leader gets faders 2 and 3.
    for (int i = 0; i < 4; ++i)
        if (i != leader && linkButtons.get (i)->getToggleState())
        {
            auto* follower = gainFaders.get (i);
            // A follower loses its own list, which may remain from a drag it led; otherwise links
            // could run in a circle.
            follower->linkedKnobs.clear();
            knob->linkedKnobs.push_back (follower);
        }
    // The leader's value at the moment of linking, which is why a drag calls this method before
    // anything else.
    knob->linkReferenceValue = knob->getValue();
}

void KSAmpCabPanel::switchCabinet (juce::Button* arrow)
{
    using namespace KSAmpCabLayout;
    const bool right = arrow == arrows.get (1);
    // Wraps around: right from 7 gives 0, left from 0 gives 7.
    const int next = stepCabinet (currentCabinet, right);
    const int w = getWidth();
    auto* old = cabinets.get (currentCabinet);
    auto* now = cabinets.get (next);
    const bool slide = ! animationsOff();
    // Passing true jumps running slides to their end, so a quick second click starts with the
    // current cabinet in its place and not halfway.
    animator.cancelAllAnimations (true);
    if (slide)
    {
        // The right arrow moves the old picture out on the left to x -572 and brings the new one
        // in from the right edge; the left arrow mirrors this. Equal speeds of 1.0 give a steady
        // motion.
        animator.animateComponent (old, old->getBounds().withX (right ? -old->getWidth() : w), 1.0f, slideMs, false, 1.0, 1.0);
        now->setBounds (right ? w : -w, cabinetY, cabinetW, cabinetH);
    }
    else
    {
        old->setVisible (false);
        now->setBounds (cabinetX, cabinetY, cabinetW, cabinetH);
    }
    // Set before the write: if update() comes back for it, parameterChanged() finds the value
    // already current and does not cut the slide short.
    currentCabinet = next;
    processor->setParameterFromControl (cabinetIndex, (float) next, this);
    now->setVisible (true);
    if (slide)
        animator.animateComponent (now, { cabinetX, cabinetY, cabinetW, cabinetH }, 1.0f, slideMs, false, 1.0, 1.0);
}

void KSAmpCabPanel::writeKnob (KSSliderAndKnob& knob)
{
    // Opens no gesture itself; the drag callbacks or the caller do that around it.
    processor->setParameterFromControl (knob.getIndex(), (float) knob.getValue(), &knob);
}

void KSAmpCabPanel::sliderValueChanged (juce::Slider* s)
{
    auto* knob = dynamic_cast<KSSliderAndKnob*> (s);
    if (knob == nullptr)
        return;
    // A linked follower reports here too and is written under its own index.
    if (knob->getIndex() != diDelayIndex)
        return writeKnob (*knob);
    // The delay rebuilds a line: written once per drag, at its end; a change
    // without a drag (keys, accessibility, Ctrl reset) is written at once.
    if (diDelayDragging)
        return;
    // No drag is open at this point, so the single write needs a gesture of its own.
    parameterList->beginChangeGesture (diDelayIndex);
    writeKnob (*knob);
    parameterList->endChangeGesture (diDelayIndex);
}

void KSAmpCabPanel::sliderDragStarted (juce::Slider* s)
{
    auto* knob = dynamic_cast<KSKnob*> (s);
    if (knob == nullptr)
        return;
    // Comes first, because it fills linkedKnobs, from which the followers' gestures are opened
    // below.
    setupGainLinks (knob);
    if (knob->getIndex() == diDelayIndex)
        diDelayDragging = true;
    parameterList->beginChangeGesture (knob->getIndex());
    for (auto* f : knob->linkedKnobs)
        parameterList->beginChangeGesture (f->getIndex());
    // From now on a number typed into the label applies to this knob, see labelTextChanged().
    if (valueLabel != nullptr)
        valueLabel->attachToSlider (knob);
}

void KSAmpCabPanel::sliderDragEnded (juce::Slider* s)
{
    auto* knob = dynamic_cast<KSKnob*> (s);
    if (knob == nullptr)
        return;
    if (knob->getIndex() == diDelayIndex)
    {
        diDelayDragging = false;
        // The one write of a dragged delay, placed before the gesture closes so that it falls
        // inside it.
        writeKnob (*knob);
    }
    parameterList->endChangeGesture (knob->getIndex());
    // Followers hear their last move asynchronously; their gestures close
    // after those writes are delivered.
    std::vector<int> followers;
    // Indices are copied rather than knobs, as linkedKnobs may be rebuilt by a new drag before the
    // callback runs.
    for (auto* f : knob->linkedKnobs)
        followers.push_back (f->getIndex());
    // The SafePointer turns null if the panel is deleted before the message arrives, and the
    // callback then does nothing.
    if (! followers.empty())
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<KSAmpCabPanel> (this), followers] {
            if (safe != nullptr)
                for (int index : followers)
                    safe->parameterList->endChangeGesture (index);
        });
}

void KSAmpCabPanel::labelTextChanged (juce::Label* l)
{
    // The page's value label has several listeners: the owner of the attached knob applies the edit.
    if (l != valueLabel || valueLabel == nullptr || valueLabel->slider == nullptr || ! isParentOf (valueLabel->slider))
        return;
    auto* knob = valueLabel->slider;
    // Text with no leading number reads as 0, and setValue() limits the result to the knob's
    // range. Label and parameter therefore both take getValue(), not the typed number: with a
    // maximum of 10, typing 50 shows and stores 10.
    knob->setValue (valueLabel->getText().getDoubleValue(), juce::dontSendNotification);
    valueLabel->setValueText (juce::String (knob->getValue()), juce::dontSendNotification);
    parameterList->beginChangeGesture (knob->getIndex());
    // The silent setValue() above does not reach sliderValueChanged(), so the write is made here,
    // for the DI delay as well.
    processor->setParameterFromControl (knob->getIndex(), (float) knob->getValue(), nullptr);
    parameterList->endChangeGesture (knob->getIndex());
}
