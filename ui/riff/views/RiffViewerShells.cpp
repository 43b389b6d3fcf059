#include "ui/riff/views/RiffViewerShells.h"

#include "riffer/KSRiffer.h"
#include "ui/kit/KSFont.h"
#include "ui/riff/views/RiffEditorImages.h"

#include <cmath>

//==============================================================================
AuxComponent::AuxComponent (const float* s) : scale (s)
{
    refresh();
}

void AuxComponent::setScale (float s)
{
    const int total = (int) (s * 48.0f);
    const int h1 = total / 2, h0 = total - h1;
    rows[0] = { 0, std::max (0, h0) };
    rows[1] = { h0, std::max (h0, h0 + h1) };
    setSize (74, rows[1].getEnd() + 5);
}

void AuxComponent::paint (juce::Graphics& g)
{
    for (int i = 0; i < 2; ++i)
    {
        const int top = rows[i].getStart(), bottom = rows[i].getEnd();
        const int e = bottom - top > 20 ? (bottom - top - 20) / 2 : 0;
        const float x = (float) (getWidth() - 30);
        g.setColour (juce::Colour (0xff5a5a5a));
        g.drawRoundedRectangle (x + 0.5f, (float) (top + e) + 0.5f, 19.0f, 19.0f, 1.5f, 1.0f);
        const auto image = RiffEditorImages::getInstance().getSlot (i == 0 ? 46 : 44);
        if (image.isValid())
            g.drawImage (image, (int) x, top + e, image.getWidth() / 2, image.getHeight() / 2, 0, 0, image.getWidth(),
                         image.getHeight());
    }
}
