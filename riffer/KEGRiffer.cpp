#include "riffer/KEGRiffer.h"

void KSMidiPlayerClock::applyPlayState (int)
{
    const bool requested = requestedPlaying.load();
    if (requested == playing.load())
        return;

    sendAllNotesOff();
    playing = requested;
}

void KSMidiPlayerClock::sendAllNotesOff()
{
    ++notesOffRequests;
}

void KSMidiPlayerClock::processBlockEvents (juce::MidiBuffer&, double, double, double) {}

KEGRiffer::KEGRiffer (KSInstrument& e) : engine (e) {}

void KEGRiffer::prepareStartAt (int) {}

void KEGRiffer::setTempo (float bpm, bool)
{
    tempo = bpm;
}
