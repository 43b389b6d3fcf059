#include "ui/riff/views/RiffViewCommon.h"

#include <algorithm>
#include <cmath>

int RiffTimeAxis::contentWidth (int lengthInTicks, float pxPerTick) noexcept
{
    const float w = (float) std::max (1, lengthInTicks) * pxPerTick;
    return (int) std::ceil (w) + 20;
}

float RiffTimeAxis::minZoomFor (int viewWidth, int lengthInTicks) noexcept
{
    const float fill = (float) (viewWidth - 20) / (float) std::max (1, lengthInTicks) / basePxPerTick;
    return std::max (initialMinZoom, fill);
}

RiffTimeAxis::Scale RiffTimeAxis::fitToView (int viewWidth, int lengthInTicks, float currentPxPerTick) noexcept
{
    const int length = std::max (1, lengthInTicks);
    if ((float) viewWidth > (float) length * currentPxPerTick + 20.0f)
    {
        Scale s;
        s.pxPerTick = (float) (viewWidth - 20) / (float) length;
        s.zoom = s.pxPerTick / basePxPerTick;
        return s;
    }
    return {};
}

//==============================================================================
SortedSelectedElements::SortedSelectedElements (Callback notesChanged, Callback chordsChanged, Callback strumsChanged,
                                                Callback lanesChanged)
    : callbacks { std::move (notesChanged), std::move (chordsChanged), std::move (strumsChanged), std::move (lanesChanged) }
{
}

void SortedSelectedElements::addNote (const RiffNotePtr& note)
{
    if (note == nullptr || containsNote (note.get()))
        return;
    note->selected = true;
    notes.push_back (note);
}

void SortedSelectedElements::removeNote (const RiffNotePtr& note)
{
    const auto it = std::find (notes.begin(), notes.end(), note);
    if (it == notes.end())
        return;
    (*it)->selected = false;
    notes.erase (it);
}

bool SortedSelectedElements::toggleNote (const RiffNotePtr& note)
{
    if (containsNote (note.get()))
    {
        removeNote (note);
        return false;
    }
    addNote (note);
    return true;
}

void SortedSelectedElements::addStrum (const std::shared_ptr<KSRiffStrumBlock>& block)
{
    if (block == nullptr || std::find (strumBlocks.begin(), strumBlocks.end(), block) != strumBlocks.end())
        return;
    block->selected = true;
    strumBlocks.push_back (block);
}

bool SortedSelectedElements::toggleStrum (const std::shared_ptr<KSRiffStrumBlock>& block)
{
    const auto it = std::find (strumBlocks.begin(), strumBlocks.end(), block);
    if (it == strumBlocks.end())
    {
        addStrum (block);
        return true;
    }
    (*it)->selected = false;
    strumBlocks.erase (it);
    return false;
}

void SortedSelectedElements::clearNotes()
{
    for (auto& n : notes)
        n->selected = false;
    notes.clear();
}

void SortedSelectedElements::clear()
{
    clearNotes();
    for (auto& b : strumBlocks)
        b->selected = false;
    strumBlocks.clear();
    for (auto& c : chordBlocks)
        c->selected = false;
    chordBlocks.clear();
}

void SortedSelectedElements::replaceWith (const RiffNotePtr& note)
{
    clear();
    addNote (note);
}

bool SortedSelectedElements::containsNote (const KSRiffNote* note) const noexcept
{
    return std::any_of (notes.begin(), notes.end(), [note] (const RiffNotePtr& n) { return n.get() == note; });
}

void SortedSelectedElements::removeElementsNotIn (const KSRiff& riff)
{
    const auto inRiff = [&riff] (const RiffNotePtr& n) {
        const auto& track = riff.getTrack (n->getTrackIndex (false));
        return track.find (n.get()) < track.notes.size();
    };
    for (auto it = notes.begin(); it != notes.end();)
    {
        if (inRiff (*it))
            ++it;
        else
            it = notes.erase (it);
    }
    const auto& blocks = riff.getStrumBlocks();
    strumBlocks.erase (std::remove_if (strumBlocks.begin(), strumBlocks.end(),
                                       [&blocks] (const auto& b) { return std::find (blocks.begin(), blocks.end(), b) == blocks.end(); }),
                       strumBlocks.end());
    chordBlocks.erase (std::remove_if (chordBlocks.begin(), chordBlocks.end(),
                                       [&riff] (const auto& c) {
                                           return std::find (riff.chordBlocks.begin(), riff.chordBlocks.end(), c) == riff.chordBlocks.end();
                                       }),
                       chordBlocks.end());
}

void SortedSelectedElements::broadcast()
{
    for (auto& c : callbacks)
        if (c)
            c();
    sendChangeMessage();
}

//==============================================================================
void DragToSelectFeature::drawLasso (juce::Graphics& g) const
{
    if (! lassoActive || lassoBounds.isEmpty())
        return;
    g.setColour (juce::Colour (0x2000b0ec));
    g.fillRect (lassoBounds);
    g.setColour (juce::Colour (0xff00b0ec));
    g.drawRect (lassoBounds, 1);
}
