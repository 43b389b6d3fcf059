#pragma once

#include "ui/kit/InplaceMemberArray.h"
#include "ui/kit/KSImageControl.h"
#include "ui/instrument/KSFretBoardV4.h"

#include <array>

// One string of the neck: a three-frame filmstrip that swings while the
// string rings and rests on frame 0 otherwise. Its 31 ms timer runs only
// while it rings or has not yet come to rest.
class KSString : public juce::Component, public KSImageControl, private juce::Timer
{
public:
    static constexpr int frameMs = 31;

    KSString (const void* imageData, int imageSize);
    ~KSString() override;

    void setRinging (bool on);
    bool isRinging() const { return ringing; }
    int getFrame() const { return frame; }
    bool isAnimating() const { return isTimerRunning(); }
    // One animation step, as the timer takes it.
    void step() { timerCallback(); }
    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;
    int frame = 0;
    bool ringing = false;
};

// The guitar's neck: its background cut from the instrument view's art,
// the six strings, and the overlay with hand position, capo and an icon at
// every sounding note; the last sounding note goes to the view's caption.
class KFGFretBoard : public KSFretBoardV4
{
public:
    static constexpr int playModeWithOverlay = 97;

    KFGFretBoard (int fretCount, const int* fretStartX, const int* fretEndX, std::array<const int*, 7> boundaries,
                  const std::vector<KSVoiceCommand>* soundingNotes, KSPluginControllerAPI* controller,
                  std::function<int()> handPosition, int capoFret, const juce::Image& capoImage,
                  std::function<bool()> fourFretSpan, const juce::Image& background, std::function<int()> playMode);
    ~KFGFretBoard() override;

    // The icon (0..12 = A..M) an articulation code shows, or -1.
    static int iconFor (int articulation, int secondCode);

    // Where the overlay sends the last sounding note (string, fret, MIDI note).
    std::function<void (int, int, int)> onLastSoundingNote;

    void paint (juce::Graphics&) override;
    void resized() override;

    KSString* getString (int i) { return strings.get (i); }
    void setStringRinging (int string, bool on);

    class ArticulationComponent : public juce::Component
    {
    public:
        explicit ArticulationComponent (KFGFretBoard& board);
        void paint (juce::Graphics&) override;

    private:
        KFGFretBoard& board;
    };

private:
    friend class ArticulationComponent;
    void drawArticulationIcon (juce::Graphics&, const KSVoiceCommand&, int x, int y);

    InplaceMemberArray<KSString, 6> strings;
    juce::Image background, playModeOverlay;
    std::array<juce::Image, 13> icons;
    std::function<int()> playMode;
    InplaceMember<ArticulationComponent> overlay;
};
