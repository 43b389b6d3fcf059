/*
 * Decides which frets each string of this riffer can play, and ties the generator's start and stop
 * to the object's lifetime.
 */
#include "riffer/KEGRiffer.h"

KEGRiffer::KEGRiffer (KSInstrument& e, KSPluginExtAPI* processor) : KSRiffer (e, processor)
{
    generation.baseVelocity = 80;
    startGenerator();
}

KEGRiffer::~KEGRiffer()
{
    // The generator calls into this object: it stops before any part goes.
    shutDown();
}

int KEGRiffer::getMaxFret (int stringIndex, bool wideRange) const
{
    if (wideRange)
        return 51;
    // The limit follows the tuning so that the highest fret sounds note 88: an open note of 64
    // gives fret 24.
    if (stringIndex == 5)
        return 88 - getOpenStringNote (5);
    return 22;
}

bool KEGRiffer::isPlayable (int stringIndex, int fret, bool wideRange) const
{
    // The cast turns a negative index into a huge one, so one test refuses both ends.
    if ((unsigned) stringIndex > 5u)
        return false;
    if (wideRange)
        return fret >= 2 && fret <= 45;
    if (stringIndex > 0)
        return (unsigned) fret <= (unsigned) getMaxFret (stringIndex, false);
    // String 0 may go below fret 0, down to note 38: with an open note of 40 that is fret -2.
    return fret >= 38 - getOpenStringNote (0) && fret <= getMaxFret (0, false);
}
