#include "tab/KSTabPlayer.h"

KSTabPlayer::KSTabPlayer (KSInstrument& e) : engine (e) {}

bool KSTabPlayer::loadTab (const juce::String&) { return false; }
bool KSTabPlayer::locatePosition (double) { return false; }
void KSTabPlayer::setPosition (int, int) {}
