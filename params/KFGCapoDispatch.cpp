// The dispatcher's rows of the capo and the capo logic: the hand moves with
// them through the control module, the fretboard display follows.

#include "params/KFGParameterList.h"

#include "base/KSMidiKeyboardState.h"
#include "base/KSPluginControllerAPI.h"
#include "base/KSPluginExtAPI.h"
#include "params/KFGDispatchDetail.h"
#include "params/KFGLocalCtrlModule.h"

//==============================================================================
void KFGParameterList::dispatchCapo (int index, float value)
{
    using namespace KFGDispatchDetail;

    if (index == capo)
    {
        const int old = getInt (capo)->get();
        storeRow (index, value);
        if (guarded())
            queueFadeOutAll();
        if (ctrlModule != nullptr)
            ctrlModule->requestCapoChange (old, getInt (capo)->get());
        return;
    }

    // The capo logic switch.
    const int n = truncated (value);
    storeRow (index, value);
    capoLogic = n;
    if (ctrlModule != nullptr)
    {
        capoLogicPosition = ctrlModule->getCapoPosition();
        if (n == 1 && capoLogicPosition > 10)
        {
            ctrlModule->requestCapoChange (capoLogicPosition, 10);
            capoLogicPosition = 10;
        }
    }
    // Nobody can show anything while the defaults are first applied.
    if (hostParametersCreated)
        controller.postEditorMessage (19);
    // The on-screen keyboard colours 10 frets, or 18 with the capo logic on.
    if (processor != nullptr && processor->keyboardState != nullptr)
        processor->keyboardState->setFretSpan (n != 0 ? 18 : 10);
}
