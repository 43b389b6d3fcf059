/*
 * Starts the program with PlenovaApplication as its JUCE application object.
 */
#include "host/PlenovaApplication.h"

START_JUCE_APPLICATION (plenova::PlenovaApplication)
