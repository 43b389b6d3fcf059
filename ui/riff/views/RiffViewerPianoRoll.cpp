/*
 * Sounds a note while a piano key is held and passes keyboard zoom changes to the left pane,
 * except in the string view.
 */
#include "ui/riff/views/RiffViewer.h"

#include "riffer/KSRiffer.h"

// A key sounds at the velocity of where it was pressed.
void RiffViewer::pianoKeyPressed (int note, int velocity, bool pressed)
{
    if (pressed)
    {
        // auditionElement holds one note at a time, so the previous one must be stopped before it
        // is replaced, or the release branch could no longer reach it.
        if (auditionElement != nullptr)
            pianoRollMap->stopAudition (auditionElement);
        auditionElement = riffer->riff.makeNoteForRow (*riffer, 0, juce::jlimit (1, 127, velocity), note - RiffLimits::lowestPitch);
        if (auditionElement == nullptr)
            return;
        auditionElement->rebuildMidi();
        pianoRollMap->auditionNoteAt (auditionElement, false, true);
        return;
    }
    if (auditionElement != nullptr)
    {
        pianoRollMap->stopAudition (auditionElement);
        auditionElement.reset();
    }
}

void RiffViewer::resetKeyboardZoom()
{
    if (isStringView())
        return;
    pianoRollLeftPane->resetScale();
    pianoRollMap->repaint();
}

void RiffViewer::keyboardZoomFromRange (const juce::Range<float>& proportions, bool startEdge)
{
    if (isStringView())
        return;
    pianoRollLeftPane->setVisibleFraction (proportions.getStart(), proportions.getEnd(), startEdge);
    pianoRollMap->repaint();
}
