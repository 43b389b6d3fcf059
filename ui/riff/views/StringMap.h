#pragma once

#include "ui/kit/InplaceMemberArray.h"
#include "ui/riff/views/RiffMapBase.h"
#include "ui/riff/views/RiffViewerShells.h"

#include <array>

// One row of the string pane: the open string's note name and a dot in the
// string's colour; pressing the dot selects every note of the string.
class StringDot : public juce::Component
{
public:
    StringDot (KSRiffer* riffer, int stringIndex, std::function<void (int)> callback);
    // The open note's name with its octave, "E1" for 40.
    static juce::String labelFor (int note);
    void paint (juce::Graphics&) override;
    void resized() override;

    class Dot : public juce::Component
    {
    public:
        explicit Dot (StringDot& owner) : owner (owner) {}
        void paint (juce::Graphics&) override;
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }
        void mouseDown (const juce::MouseEvent&) override;

    private:
        StringDot& owner;
    };

    KSRiffer* riffer;
    const int stringIndex;
    std::function<void (int)> callback;
    Dot dot { *this };
};

// The six string rows of the string pane. String 5 is on top.
class StringDotsComponent : public juce::Component
{
public:
    StringDotsComponent (KSRiffer* riffer, std::function<void (int)> callback);
    ~StringDotsComponent() override;

    // Row bands for a vertical scale s: a = trunc(30 s - 6), b = trunc(20 s);
    // string i starts at a + (5 - i) b and is 12 px tall.
    void layoutRows (float s);
    juce::Range<int> getBand (int stringIndex) const { return bands[(size_t) juce::jlimit (0, 5, stringIndex)]; }
    int getCentre (int stringIndex) const { return centres[(size_t) juce::jlimit (0, 5, stringIndex)]; }
    static constexpr float dotSize = 12.0f;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    std::array<juce::Range<int>, 6> bands;
    std::array<int, 6> centres {};
    InplaceMemberArray<StringDot, 6> dots;
};

// The string map's left pane: the string rows and, at the bottom, the legato
// and FX rows. All vertical geometry of the string map comes from here.
class StringViewLeftPane : public juce::Component
{
public:
    StringViewLeftPane (KSRiffer* riffer, std::function<void (int)> stringCallback);

    // Capped at 1.5 (no lower bound).
    void setScale (float s);
    float getScale() const noexcept { return scale; }
    void paint (juce::Graphics&) override;
    void resized() override;

    StringDotsComponent& getDots() noexcept { return dots; }
    AuxComponent& getAux() noexcept { return aux; }

private:
    float scale = 1.0f;
    KSRiffer* riffer;
    AuxComponent aux { &scale };
    StringDotsComponent dots;
};

// The tablature view: tone notes on six string rows with their frets, the
// legato and FX rows below.
class StringMap : public RiffMapBase
{
public:
    StringMap (const Shared& shared, std::function<void()> refreshCallback, StringViewLeftPane& leftPane);

    int getNoteHeight() const override { return (int) StringDotsComponent::dotSize; }
    juce::Range<int> getRowBounds (int rowKey) const override;
    void refresh() override;
    juce::Range<int> getLaneBounds (int stringIndex) const override;
    juce::String getNoteLabel (const KSRiffNote& note) const override;
    // A note's label in label mode 0..5 (fret, name, both, velocity, release velocity, none).
    static juce::String labelFor (const KSRiffer& riffer, const KSRiffNote& note, int mode);
    Cell getCellAt (juce::Point<int> p) const override;
    void mouseDownOnElement (const juce::MouseEvent& e) override;
    void addNoteAt (float x) override;
    void moveSelectedNotesToString (int delta) override;
    bool dragFXArticulation (int y) override;


    void paint (juce::Graphics&) override;

    // The rows a lasso of vertical extent top..bottom covers: strings 0..5, then rows 51 and 52.
    std::array<bool, 8> markRowsInRange (int top, int bottom) const;

    // One row of the natural-harmonic position table (pitch index 2..45).
    struct HarmonicPosition
    {
        int mark, string1, fret1, string2, fret2;
    };
    static const HarmonicPosition* harmonicPosition (int pitchIndex) noexcept;

    std::array<int, 6> rememberedFret {};
    std::function<void()> refreshCallback;
    StringViewLeftPane& leftPane;
    int lastDragY = 0;

private:
    int auxTop() const noexcept { return getHeight() - leftPane.getAux().getHeight(); }
    int dotsY() const noexcept { return leftPane.getDots().getY(); }
    LassoHits collectLasso() const override;
};
