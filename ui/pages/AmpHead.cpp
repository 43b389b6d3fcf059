/*
 * Builds the amp head panels and carries their controls' changes to the processor. A constructor
 * creates the controls and records each one's bounds in layout, then sets the size, which makes
 * resized() place them. Knob and button callbacks pass the new value on with the parameter index
 * the control holds. All heads can share one value label: starting a drag attaches it to that
 * knob, and a number typed into it comes back through labelTextChanged to the head that owns the
 * knob.
 */
#include "ui/pages/AmpHead.h"
#include "ui/kit/KSCursors.h"

#include "base/KSPluginExtAPI.h"
#include "params/KFGParameterList.h"
#include "ui/kit/KSImageControl.h"
#include "ui/pages/KSAmpArt.h"

namespace
{
    using namespace AmpHeadTables;

    // For example, idOf (2, "knob0") gives "amp.head2.knob0".
    juce::String idOf (int ampIndex, const juce::String& what) { return "amp.head" + juce::String (ampIndex) + "." + what; }
}

AmpHead::AmpHead (const juce::String& name, int ampIndex, KSPluginExtAPI* p, KFGParameterList* list, ValueLabel* label)
    : processor (p), parameterList (list), valueLabel (label)
{
    setName (name);
    // The ID must end in the amp index: addKnob and buildFromTable read the index back from its
    // trailing digits.
    setComponentID ("amp.head" + juce::String (ampIndex));
    picture = KSAmpArt::LazyImage ("amp_head_" + juce::String (ampIndex) + "_png");
    if (valueLabel != nullptr)
        valueLabel->addListener (this);
}

AmpHead::~AmpHead()
{
    resetMembers();
}

// Can run twice: AmpHeadChannels calls it from its own destructor, and the base destructor then
// finds a null label and empty lists.
void AmpHead::resetMembers()
{
    if (valueLabel != nullptr)
    {
        valueLabel->removeListener (this);
        // The label must let go of a knob of this head before the knobs are deleted, or it would
        // keep a dangling pointer. A knob of another head stays attached.
        if (valueLabel->slider != nullptr && isParentOf (valueLabel->slider))
            valueLabel->attachToSlider (nullptr);
        valueLabel = nullptr;
    }
    // layout holds bare pointers to the controls, so it is emptied before they are deleted. The
    // power button goes before the lamp it was given a pointer to.
    layout.clear();
    powerButton.reset();
    powerLamp.reset();
    modeSwitches.clear();
    lamps.clear();
    switches.clear();
    knobs.clear();
    picture.reset();
}

void AmpHead::finishSize()
{
    // The picture is drawn at half size, so one of 1200 x 300 pixels makes a head of 600 x 150.
    setSize (picture.getBounds().getWidth() / 2, picture.getBounds().getHeight() / 2);
}

KSKnob* AmpHead::addKnob (const Control& c, const juce::String& art)
{
    const auto d = KSAmpArt::data (art + "_knob_png");
    auto* k = knobs.add (new KSKnob (this, c.step, d.data, d.size, parameterList, c.parameter));
    // The number is the knob's place in the list, counted after adding, so the first is "knob0".
    // Changing the order of the calls changes the IDs.
    k->setComponentID (idOf (getComponentID().getTrailingIntValue(), "knob" + juce::String (knobs.size() - 1)));
    addAndMakeVisible (k);
    layout.push_back ({ k, { c.x, c.y, c.w, c.h } });
    return k;
}

void AmpHead::buildFromTable (const Head& table)
{
    const int amp = getComponentID().getTrailingIntValue();
    const juce::String art (table.art);
    const auto switchArt = KSAmpArt::data (art + "_switch_png");
    auto powerArt = KSAmpArt::data (art + "_power_png");
    // Art without a power picture of its own uses its switch picture for the power button.
    if (powerArt.data == nullptr)
        powerArt = switchArt;
    const auto lampArt = KSAmpArt::data (art + "_lamp_png");

    // The lamp first: the power button lights it.
    for (int i = 0; i < table.controlCount; ++i)
        if (table.controls[(size_t) i].kind == Kind::lamp)
        {
            const auto& c = table.controls[(size_t) i];
            auto* lamp = powerLamp.emplace (lampArt.data, lampArt.size);
            lamp->setComponentID (idOf (amp, "lamp"));
            layout.push_back ({ lamp, { c.x, c.y, c.w, c.h } });
        }
    for (int i = 0; i < table.controlCount; ++i)
    {
        const auto& c = table.controls[(size_t) i];
        switch (c.kind)
        {
            case Kind::power:
            {
                // The lamp pointer passed here is null when the table has no lamp entry.
                auto* b = powerButton.emplace (this, powerArt.data, powerArt.size, parameterList, c.parameter,
                                               powerLamp.get(), juce::String());
                b->setComponentID (idOf (amp, "power"));
                addAndMakeVisible (b);
                layout.push_back ({ b, { c.x, c.y, c.w, c.h } });
                break;
            }
            case Kind::toggle:
            {
                auto* b = switches.add (new KSStateButton (this, switchArt.data, switchArt.size, parameterList, c.parameter,
                                                           nullptr, juce::String()));
                b->setComponentID (idOf (amp, "switch" + juce::String (switches.size() - 1)));
                addAndMakeVisible (b);
                layout.push_back ({ b, { c.x, c.y, c.w, c.h } });
                break;
            }
            case Kind::knob: addKnob (c, art); break;
            case Kind::lamp:
            case Kind::none: break;
        }
    }
    // The lamp is added after the other controls, so it lies in front of them. The button exists
    // by now, so its state can be copied; without a power button the lamp starts off.
    if (auto* lamp = powerLamp.get())
    {
        addAndMakeVisible (lamp);
        lamp->isOn = powerButton && powerButton->getToggleState();
    }
}

void AmpHead::paint (juce::Graphics& g)
{
    drawImageHalfSize (g, 0, 0, picture.get());
}

void AmpHead::resized()
{
    // The bounds are fixed positions within the panel and do not scale with its size.
    for (auto& [c, bounds] : layout)
        c->setBounds (bounds);
}

void AmpHead::sliderValueChanged (juce::Slider* s)
{
    if (auto* k = dynamic_cast<KSKnob*> (s))
        processor->setParameterFromControl (k->getIndex(), (float) k->getValue(), k);
}

void AmpHead::sliderDragStarted (juce::Slider* s)
{
    if (auto* k = dynamic_cast<KSKnob*> (s))
    {
        // Opens the change gesture that sliderDragEnded closes; the two must stay paired for the
        // same parameter. The end of a drag does not detach the label, so a value typed afterwards
        // still goes to this knob.
        parameterList->beginChangeGesture (k->getIndex());
        if (valueLabel != nullptr)
            valueLabel->attachToSlider (k);
    }
}

void AmpHead::sliderDragEnded (juce::Slider* s)
{
    if (auto* k = dynamic_cast<KSKnob*> (s))
        parameterList->endChangeGesture (k->getIndex());
}

void AmpHead::buttonClicked (juce::Button* b)
{
    // Two-state controls write 1 or -1, not 1 or 0. Mode switches below write their current index
    // instead.
    const float onOff = b->getToggleState() ? 1.0f : -1.0f;
    if (b == powerButton.get())
        return processor->setParameterFromControl (AmpHeadTables::ampEnabled, onOff, powerButton.get());
    for (auto* s : switches)
        if (s == b)
            return processor->setParameterFromControl (s->getIndex(), onOff, s);
    for (auto* m : modeSwitches)
        if (m == b)
            return processor->setParameterFromControl (m->getIndex(), (float) m->currentIndex, m);
}

void AmpHead::labelTextChanged (juce::Label* l)
{
    // Every head and the cabinet view hear the page's label: the owner of the attached knob applies the edit.
    if (l != valueLabel || valueLabel == nullptr || valueLabel->slider == nullptr || ! isParentOf (valueLabel->slider))
        return;
    auto* knob = valueLabel->slider;
    // The slider limits the typed number to its range, and text that is not a number reads as 0.
    // The label is then rewritten with the value the knob took: 12 typed for a knob that ends at
    // 10 shows 10. Neither call notifies, so this does not come back as another edit.
    knob->setValue (valueLabel->getText().getDoubleValue(), juce::dontSendNotification);
    valueLabel->setValueText (juce::String (knob->getValue()), juce::dontSendNotification);
    // A typed edit has no drag around it, so it opens and closes a gesture of its own around the
    // single write.
    parameterList->beginChangeGesture (knob->getIndex());
    processor->setParameterFromControl (knob->getIndex(), (float) knob->getValue(), nullptr);
    parameterList->endChangeGesture (knob->getIndex());
}

//==============================================================================
AmpHead57::AmpHead57 (KSPluginExtAPI* p, KFGParameterList* l, ValueLabel* v) : AmpHead (head57.caption, 0, p, l, v)
{
    buildFromTable (head57);
    // Sizing comes last because setSize calls resized(), which places only the controls already in
    // layout.
    finishSize();
}

AmpHeadTwin::AmpHeadTwin (KSPluginExtAPI* p, KFGParameterList* l, ValueLabel* v)
    : AmpHead (headTwin.caption, 1, p, l, v)
{
    buildFromTable (headTwin);
    finishSize();
}

AmpHead65Delux::AmpHead65Delux (KSPluginExtAPI* p, KFGParameterList* l, ValueLabel* v)
    : AmpHead (headDelux.caption, 2, p, l, v)
{
    buildFromTable (headDelux);
    finishSize();
}

AmpHeadJC120::AmpHeadJC120 (KSPluginExtAPI* p, KFGParameterList* l, ValueLabel* v)
    : AmpHead (headJC120.caption, 3, p, l, v)
{
    buildFromTable (headJC120);
    // The chorus knob is not in the table, so it is added here, before the sizing, and takes the
    // next knob number.
    addKnob (jc120Chorus, headJC120.art)->setName (jc120ChorusName);
    finishSize();
}

AmpHeadJCM800::AmpHeadJCM800 (KSPluginExtAPI* p, KFGParameterList* l, ValueLabel* v)
    : AmpHead (headJCM800.caption, 4, p, l, v)
{
    buildFromTable (headJCM800);
    finishSize();
}

//==============================================================================
AmpHeadChannels::AmpHeadChannels (const ChannelHead& table, int amp, KSPluginExtAPI* p, KFGParameterList* l,
                                  ValueLabel* v)
    : AmpHead (table.caption, amp, p, l, v), channelParameter (table.channelIndex)
{
    const juce::String art ("amp_metal");
    const auto lampArt = KSAmpArt::data (art + "_lamp_png");
    // The lamp is made before the power button, which needs its pointer, but becomes a child after
    // it and so lies in front.
    auto* lamp = powerLamp.emplace (lampArt.data, lampArt.size);
    lamp->setComponentID (idOf (amp, "lamp"));
    layout.push_back ({ lamp, { channelLampRect.x, channelLampRect.y, channelLampRect.w, channelLampRect.h } });
    const auto powerArt = KSAmpArt::data (art + "_power_png");
    auto* power = powerButton.emplace (this, powerArt.data, powerArt.size, parameterList, channelPower.parameter, lamp,
                                       juce::String());
    power->setComponentID (idOf (amp, "power"));
    addAndMakeVisible (power);
    addAndMakeVisible (lamp);
    lamp->isOn = power->getToggleState();
    layout.push_back ({ power, { channelPower.x, channelPower.y, channelPower.w, channelPower.h } });

    for (int i = 0; i < 3; ++i)
    {
        const auto d = KSAmpArt::data (art + "_channel_lamp_" + juce::String (i) + "_png");
        // The channel lamps must exist before the radio buttons, since radio j is given lamp j.
        auto* channelLamp = lamps.add (new KSStateIndicator (d.data, d.size));
        channelLamp->setComponentID (idOf (amp, "channelLamp" + juce::String (i)));
        addAndMakeVisible (channelLamp);
        layout.push_back ({ channelLamp, { channelLampX (i), lampY, 16, 16 } });
    }
    const auto radioArt = KSAmpArt::data (art + "_radio_png");
    for (int j = 0; j < 3; ++j)
    {
        auto* radio = new KSRadioButton (this, &channelGroup, j, radioArt.data, radioArt.size, parameterList,
                                         table.channelIndex, juce::String(), lamps[j]);
        // switches owns the radio buttons; the channel group only lists them. The three share one
        // parameter and differ in their value, 0 to 2.
        switches.add (radio);
        radio->setComponentID (idOf (amp, "radio" + juce::String (j)));
        addAndMakeVisible (radio);
        layout.push_back ({ radio, { channelRadioX (j), radioY, 23, 21 } });
    }
    // The group is set from the stored channel first, so that the lamps then copy the right on and
    // off states.
    channelGroup.setSelected (parameterList->getIntValue (table.channelIndex));
    for (int j = 0; j < 3; ++j)
        lamps[j]->isOn = channelGroup.buttons[(size_t) j]->getToggleState();

    for (int i = 0; i < 3; ++i)
    {
        const auto d = KSAmpArt::data (art + (i < 2 ? "_mode3_png" : "_mode2_png"));
        // The three switches take consecutive parameters: a firstMode of 40 would give 40, 41 and
        // 42. The knobs below count up from firstKnob in the same way.
        auto* mode = modeSwitches.add (
            new KSIndexButton (this, d.data, d.size, parameterList, table.firstMode + i, juce::StringArray(), true));
        setKitCursor (*mode, juce::MouseCursor::PointingHandCursor);
        mode->setComponentID (idOf (amp, "mode" + juce::String (i)));
        addAndMakeVisible (mode);
        layout.push_back ({ mode, { modeSwitchX (i), modeY, 23, 21 } });
    }
    for (int k = 0; k < channelKnobs; ++k)
        addKnob ({ Kind::knob, table.firstKnob + k, channelKnobX (k), channelKnobY (k), channelKnobW, channelKnobH, "", 0.1 },
                 art);
    finishSize();
}

AmpHeadChannels::~AmpHeadChannels()
{
    // The group's list is emptied before the radio buttons it points to are deleted. They are
    // deleted here and not left to the base destructor, because they hold a pointer to
    // channelGroup, which is gone by the time the base destructor runs.
    channelGroup.buttons.clear();
    resetMembers();
}

void AmpHeadChannels::buttonClicked (juce::Button* b)
{
    // The framework's radio group also reports the sibling it switched off: only the one turned on writes.
    for (auto* r : channelGroup.buttons)
        if (r == b)
        {
            if (r->getToggleState())
                processor->setParameterFromControl (channelParameter, (float) r->value, r);
            // Returns for a button switched off as well: the radio buttons are also in switches,
            // so the base handler would write -1 to the channel parameter.
            return;
        }
    AmpHead::buttonClicked (b);
}
