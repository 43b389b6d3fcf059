#include "ui/riff/views/RiffViewer.h"

#include "riffer/KSRiffer.h"

void RiffViewer::pianoKeyPressed (int note, bool pressed)
{
    if (pressed)
    {
        if (auditionElement != nullptr)
            pianoRollMap->stopAudition (auditionElement);
        auditionElement = riffer->riff.makeNoteForRow (*riffer, 0, 80, note - RiffLimits::lowestPitch);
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
