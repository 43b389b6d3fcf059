// The control module's MIDI input: the key map that sends each note to the
// articulation, effect, strum or played-note path, controllers and wheels to
// their learned rows, and a MIDI guitar's channels to its strings.

#include "params/KFGLocalCtrlModule.h"

#include "base/KSPluginExtAPI.h"
#include "engine/KSInstrument.h"
#include "params/KFGCtrlModuleDetail.h"
#include "params/KFGParameterList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace KSCtrl;
using namespace ksCtrlModule;

//==============================================================================
void KFGLocalCtrlModule::translateEvent (const KSEngineEvent& event, KSVoiceCommand& command)
{
    applyRequests();

    // A note-on with velocity 0 counts as a note-off.
    const bool noteOn = event.status == noteOnStatus && event.data2 > 0;
    const bool noteOff = event.status == noteOffStatus || (event.status == noteOnStatus && event.data2 == 0);

    if (noteOn)
        noteOnKey (event, command);
    else if (noteOff)
        noteOffKey (event, command);

    const int key = event.data1;
    bool offer = false;
    // Controllers 6 and 98 to 101 are never offered to the controller map. Notes are offered only
    // outside strum mode and only in the key ranges below.
    if (event.status == controllerStatus)
        offer = key != 6 && (key < 98 || key > 101);
    else if (event.status == pressureStatus || event.status == pitchBendStatus)
        offer = true;
    else if ((noteOn || noteOff) && ! strumModeOn())
        offer = (key >= 38 && key <= 84) || (key >= 89 && key <= 96) || (key >= 101 && key <= 103);

    // The key has already done its own work, so a mapped note both plays and moves its parameter.
    if (offer)
        controlSource (event);

    publishState();
}

void KFGLocalCtrlModule::noteOnKey (const KSEngineEvent& event, KSVoiceCommand& command)
{
    const int key = event.data1;
    const int velocity = event.data2;
    const bool strum = strumModeOn();

    // The function keys are tested before strum mode, so they work the same in both modes. The
    // string keys, the capo key and the played notes come after it and are reached only with strum
    // mode off.
    if ((key >= 23 && key <= 30) || key == 107)
        articulationKey (key, velocity);
    else if ((key >= 89 && key <= 96) || (key >= 100 && key <= 103))
        effectKey (key, velocity, command);
    else if (key == 97)
        setParam (strumMode, velocity > 63 ? 1.0f : 0.0f);
    else if (key == 98)
        polyRepeat (velocity);
    else if (key == 99)
        setParam (autoLegato, velocity > 63 ? 2.0f : 1.0f);
    else if (key == 104)
        setParam (openStringFirst, velocity > 63 ? 1.0f : 0.0f);
    else if (strum)
        strumModeKeyOn (key, velocity);
    else if (key >= 31 && key <= 36)
    {
        stringKeyHigh = velocity > 63 ? 1 : 0;
        // Key 31 forces string 0 and key 36 string 5.
        forceString (key - 31);
    }
    else if (key == 37)
        setCapoForcePending (true);
    else if (key >= std::min ((int) openNotes[0], open (0)) && key <= tuning (5) + 88)
    {
        // After key 37 the next key in range places the hand instead of playing a note.
        if (capoForcePending != 0)
        {
            const int top = intParam (capoLogicSwitch) == 1 ? 58 : 50;
            // A key outside the range is swallowed, and the capo request goes on waiting. The tops
            // of 50 and 58 match the limits of 10 and 18 in setCapoPosition when the capo is at 0.
            if (key < 40 || key > top)
                return;
            capoForcePending = 0;
            notify (forceStateChanged);
            // Key 45 with the capo at 2 gives position 7.
            setCapoPosition (key - 40 + capo());
            // Remembered so that noteOffKey does not treat its release as that of a played note.
            capoKeyNote = key;
            command.type = KSVoiceCommand::start;
            command.group = scratchB;
            command.note = 0;
            command.velocity = velocity;
            return;
        }
        playedNoteOn (event, key, velocity, command);
    }
}

void KFGLocalCtrlModule::noteOffKey (const KSEngineEvent& event, KSVoiceCommand& command)
{
    const int key = event.data1;
    const int velocity = event.data2;

    // Letting go of either key ends the chance to combine the two into sustainOrPalmMute.
    if (key == 24 || key == 26)
        lastArticulationKey = -1;
    else if (key == 98 || key == 100)
    {
        releaseRepeatNotes();
        notify (heldNotesChanged);
    }
    else if (key == capoKeyNote)
        capoKeyNote = -1;
    else if (key == 101)
    {
        // The release goes out as a command for the group itself, without looking for a held note.
        command.type = KSVoiceCommand::release;
        command.group = pickScrape;
        command.note = 0;
    }
    else if (strumModeOn())
        strumModeKeyOff (key, velocity);
    else if (key >= std::min ((int) openNotes[0], open (0)) && key <= 88)
        playedNoteOff (event, key, velocity);
}

//==============================================================================
void KFGLocalCtrlModule::controlSource (const KSEngineEvent& event)
{
    constexpr int controller118 = 118, controller119 = 119;
    int slot = -1;
    double value = 0.0;

    switch (event.status)
    {
        case noteOffStatus:
            slot = 1;
            value = event.data2 / 127.0;
            break;
        case noteOnStatus:
            // A note-on with velocity 0 moves neither the note-on nor the note-off slot.
            if (event.data2 == 0)
                return;
            slot = 0;
            value = event.data2 / 127.0;
            break;
        case pressureStatus:
            slot = 2;
            value = event.data1 / 127.0;
            break;
        case pitchBendStatus:
            slot = 3;
            // The two 7-bit halves form a value from 0 to 16383: a wheel at rest sends 64 and 0,
            // which gives 8192 / 16383, about 0.5.
            value = (event.data2 * 128 + event.data1) / 16383.0;
            break;
        case controllerStatus:
            // This controller and the next act directly and return, so neither can be assigned to
            // a parameter.
            if (event.data1 == controller119)
            {
                if (event.data2 == 127)
                    engine.resetCycleCounters();
                return;
            }
            if (event.data1 == controller118)
            {
                strumHold (event.data2);
                return;
            }
            // The first four slots belong to note-on, note-off, pressure and bend, so controller 7
            // uses slot 11.
            slot = event.data1 + 4;
            value = event.data2 / 127.0;
            break;
        default: return;
    }

    if (slot < 0 || slot >= KSParameterList::controllerSlots)
        return;

    // While a parameter waits for a controller, the first source to arrive is bound to it. That
    // event only makes the assignment; its value is not applied.
    if (const int learning = parameters.extraControllerAssignment; learning != -1)
    {
        parameters.controllerMap[(size_t) slot] = learning;
        parameters.extraControllerAssignment = -1;
        return;
    }

    const int target = parameters.controllerMap[(size_t) slot];
    // A negative entry means that the slot drives no parameter.
    if (target < 0)
        return;
    // The value between 0 and 1 is stretched to the parameter's own range, and the call is told
    // whether the event came from the host.
    if (auto* p = parameters.getParameter (target))
        plugin.setParameterNotifying (target, p->fromNormalised (value), event.source == KSEngineEvent::fromHost);
}

// A MIDI guitar sends each string on its own channel: the channel's string
// key forces the note onto that string.
void KFGLocalCtrlModule::forceMidiGuitarString (const KSEngineEvent& event)
{
    if (! parameters.midiGuitarMode)
        return;
    for (int i = 0; i < numStrings; ++i)
        if (event.channel == parameters.midiGuitarChannels[i])
        {
            // Sends the same key a player would press for string i, on the event's channel. It has
            // to come before the note itself, because the force applies to the next note. The
            // first matching channel wins.
            engine.handleEvent (keyEvent (true, 31 + i, 80, event.channel));
            break;
        }
}
