#pragma once

#include "engine/KSChord.h"

#include <cstdint>
#include <functional>
#include <vector>

// The dice's figure for one bar: an arpeggio of tone notes on the chord's
// strings or a rhythm of strum blocks, placed on a grid of steps by a weight
// table per style and pattern. Everything random comes from one draw source
// in a fixed order, so a seeded generator replays the same figure. Pure: the
// MIDI panel turns the figure into riff elements.

// Step weights, row = style x 11 + pattern; steps past a row's 32 weigh 0.
constexpr int diceStepsPerRow = 32;
extern const int dicePatternWeights[44][diceStepsPerRow];
// Weights of 1..16 notes for "Random".
extern const int diceNoteCountWeights[16];
// Percent of chord variations 0, 1 and 2.
extern const int voicingVariationWeights[3];
extern const char *const dicePatternNames[11];

struct DiceInputs {
  int numerator = 4, denominator = 4, ticksPerBar = 1920;
  bool tripletGrid = false;
  int noteCountId = 8; // 1..16, 17 = "Random"
  int style = 0;       // 0 "Arp1", 1 "Arp2", 2 "Strum1", 3 "Strum2"
  int velocityVariation = 0;
  int insertVelocity = 100;
  KSChord chord;
  bool chordFromBlock =
      false; // the chord of a block under the cursor: used as it is
  int bar = 0;
  const int *stepWeights =
      nullptr; // diceStepsPerRow weights in place of the table's row
};

struct DiceNote {
  int begin = 0, end = 0; // ticks
  int string = 0, fret = 0, velocity = 0;
};

struct DiceStrum {
  int begin = 0; // ticks
  int velocity = 0;
  int type = 0;           // 0 down, 1 up, as drawn
  bool turnedUp = false;  // made an up strum by its beat group
  int low = -1, high = 6; // strings strictly between sound
};

struct DiceFigure {
  int pattern = 2, steps = 16, stepTicks = 120, wanted = 1, available = 0,
      barStart = 0;
  KSChord chord;
  bool arpeggio = false;
  std::vector<DiceNote> notes;   // in placing order
  std::vector<DiceStrum> strums; // in placing order
};

using DiceDraw = std::function<uint32_t()>;

int dicePatternFor(int numerator, int denominator, bool tripletGrid) noexcept;
bool isTripletDicePattern(int pattern) noexcept;
DiceFigure makeDiceFigure(const DiceInputs &inputs, const DiceDraw &draw);
