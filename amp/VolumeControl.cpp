/*
 * Builds the gain stages behind one knob and has them follow its value. The build calls create the
 * optional gains and addBand the bands. finishBuilding then links what exists at that moment, so a
 * gain built later is not added as a child.
 */
#include "amp/VolumeControl.h"

VolumeControl::VolumeControl (float defaultValue) : SingleValueControl (defaultValue) {}

void VolumeControl::buildPreGain (const ControlCurve& curve) { preGain = std::make_unique<KSAmpGainWrap> (this, curve); }

void VolumeControl::buildPostGain (const ControlCurve& curve) { postGain = std::make_unique<KSAmpGainWrap> (this, curve); }

KSAmpCompressorWrap& VolumeControl::addBand (std::unique_ptr<KSAmpCompressorBasic> model, float lowHz, float highHz,
                                             float inputDb, float outputDb)
{
    model->getInputGain().jumpToGainDecibels (inputDb);
    model->getOutputGain().jumpToGainDecibels (outputDb);
    // Taken before the move below leaves model null.
    auto* m = model.get();
    bandWraps.push_back (std::make_unique<KSAmpCompressorWrap> (std::move (model)));
    bands.addBand (m, lowHz, highHz);
    // The wrap lives on the heap, so this reference survives later growth of the vector.
    return *bandWraps.back();
}

void VolumeControl::finishBuilding()
{
    if (preGain != nullptr)
        addChild (preGain.get());
    addChild (&bands);
    if (postGain != nullptr)
        addChild (postGain.get());
}

void VolumeControl::setValue (float v)
{
    // Stored ahead of the base class call so that the pre gain recomputes with the new value
    // already in place.
    value = v;
    if (preGain != nullptr)
        preGain->recompute();
    SingleValueControl::setValue (v);
    if (postGain != nullptr)
        postGain->recompute();
}
