// The control module's capo and hand position: where the hand sits above the
// capo, the string a played note goes to (forced or chosen within the hand),
// and how the hand follows the frets played.

#include "params/KFGLocalCtrlModule.h"

#include "engine/KSInstrument.h"
#include "params/KFGCtrlModuleDetail.h"
#include "params/KFGParameterList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace KSCtrl;
using namespace ksCtrlModule;

//==============================================================================
void KFGLocalCtrlModule::setCapoPosition (int fret)
{
    // The request is held between the capo and an upper limit of 10, or 18 with the wide logic, so
    // callers may pass a plain sum without checking it first.
    const int c = capo();
    const bool wide = intParam (capoLogicSwitch) == 1;
    capoPosition = fret < c ? c : std::min (fret, wide ? 18 : 10);
    const int extra = wide ? 0 : 8;
    // Entries 6 and 7 are the lowest and highest note the hand reaches, entry 8 its top fret. At
    // position 2 the narrow logic gives open (0) + 2, open (5) + 14 and fret 14; the wide logic
    // gives a top fret of 6. They must change together with capoPosition.
    stringTable[6] = open (0) + capoPosition;
    stringTable[7] = open (5) + capoPosition + 4 + extra;
    stringTable[8] = capoPosition + 4 + extra;
    publishState();
    notify (positionChanged);
}

void KFGLocalCtrlModule::forceString (int string)
{
    // Natural harmonics take no forced string, so any request becomes -1 while they are active.
    forcedString = articulation == naturalHarmonic ? -1 : string;
    if (forcedString >= 0)
    {
        // A forced string and a pending capo key exclude each other: each one cancels the other.
        capoForcePending = 0;
        notify (forceStateChanged);
    }
    publishState();
    notify (forcedStringCleared);
}

void KFGLocalCtrlModule::setCapoForcePending (bool pending)
{
    capoForcePending = pending ? 1 : 0;
    if (pending)
        forcedString = -1;
    publishState();
    notify (forceStateChanged);
}

//==============================================================================
bool KFGLocalCtrlModule::ordinaryPath (KSVoiceCommand& command)
{
    // Keeps the position from before this note, which may move the hand below.
    stringTable[9] = capoPosition;

    if (forcedString < 0)
    {
        if (chooseString (command))
        {
            command.type = KSVoiceCommand::start;
            return true;
        }
        return false;
    }

    const int s = forcedString;
    const int c = capo();
    // The forced string cannot play this note between the capo and the highest fret. The force is
    // dropped and false returned, without trying another string.
    if (command.note < open (s) + c || command.note > open (s) + highestFret)
    {
        forceString (-1);
        return false;
    }

    command.string = s;
    command.fret = command.note - open (s);
    followPosition (command.fret, s);
    finishNote (command);
    // The force serves one note only.
    forcedString = -1;
    notify (forcedStringCleared);
    command.type = KSVoiceCommand::start;
    return true;
}

// Moves the hand just far enough. With position 2 and top fret 14, fret 16 moves it to 4, or to 5
// on string 3, which gets one fret extra.
void KFGLocalCtrlModule::followPosition (int fret, int string)
{
    if (fret < capoPosition)
        setCapoPosition (fret);
    else if (fret >= stringTable[8])
        setCapoPosition (capoPosition + fret - stringTable[8] + (string == 3 ? 1 : 0));
}

bool KFGLocalCtrlModule::chooseString (KSVoiceCommand& command)
{
    const int c = capo();
    const int note = command.note;

    // A note that exactly matches an enabled open string at the capo is played there, and the hand
    // stays where it is.
    if (isOn (openStringFirst))
        for (int i = 0; i < numStrings; ++i)
            if (note == open (i) + c && isOn (openStringToggleFirst + i))
            {
                command.string = i;
                command.fret = c;
                finishNote (command);
                return true;
            }

    // The hand shifts by the distance the note lies outside its range: three semitones too high
    // moves it up three frets, as far as setCapoPosition allows.
    if (note < stringTable[6])
        setCapoPosition (capoPosition + note - stringTable[6]);
    else if (note > stringTable[7])
        setCapoPosition (capoPosition + note - stringTable[7]);

    const bool wide = intParam (capoLogicSwitch) == 1;
    // Searching from the highest string down, the first string whose lowest usable fret is not
    // above the note wins. If even string 0 starts too high, no note is played.
    for (int s = numStrings - 1; s >= 0; --s)
    {
        const int lowestFret = capoPosition + (wide ? 0 : startOffsets[s]);
        if (open (s) + lowestFret <= note)
        {
            command.string = s;
            command.fret = note - open (s);
            finishNote (command);
            return true;
        }
    }
    return false;
}
