/*
 * Fills one bar by drawing steps by weight, without taking a step twice. makeDiceFigure first
 * settles the step count, the wanted number of notes, the weight row and the chord, then hands the
 * figure and a fresh StepGrid to arpeggio or strum, which append to it. Both put their first entry
 * on step 0 without a pick and get each later step from StepGrid::pickFree, marking it in used.
 * The number and order of draws decide every later value, so adding, dropping or moving a draw
 * changes what a given seed produces.
 */
#include "ui/riff/panels/DiceGenerator.h"

#include "tab/KSTabHelpers.h"

#include <algorithm>

// Each row starts with 0 because the first note takes step 0 without a pick. Any other 0 keeps its
// step out of the bar and lowers the number of notes that fit: the first row has seven weights
// above 0, so it gives at most seven notes, step 0 included. Entries left out of a short row are
// 0.
const int dicePatternWeights[44][diceStepsPerRow]{
    {0, 30, 90, 10, 80, 10, 90, 5},                                  // Arp1 2/4
    {0, 30, 90, 30, 80, 30, 70, 10, 80, 30, 50, 5},                  // Arp1 3/4
    {0, 60, 80, 30, 90, 30, 60, 30, 60, 10, 50, 10, 60, 10, 50, 10}, // Arp1 4/4
    {0, 30, 90, 30, 80, 30, 70, 10, 80, 5, 30, 1},                   // Arp1 6/8
    {0, 5, 80, 90, 1, 70, 60, 5, 70, 30, 1, 5}, // Arp1 4/4Tri
    {0, 1, 90, 60, 1, 60, 30, 1, 60},           // Arp1 3/4Tri
    {0,  10, 80, 60, 90, 10, 60, 30, 50, 5,
     60, 30, 90, 5,  60, 1,  80, 5,  60, 1}, // Arp1 5/4
    {0,  30, 80, 60, 90, 10, 60, 30, 50, 5,  60, 30,
     90, 5,  60, 5,  30, 5,  50, 10, 80, 50, 80, 10}, // Arp1 6/4
    {0,  30, 80, 60, 100, 80, 60, 30, 50, 10, 50, 30, 90, 5,
     60, 10, 30, 5,  50,  10, 80, 50, 80, 10, 80, 10, 60, 1}, // Arp1 7/4
    {0,  5, 80, 10, 90, 10, 80, 1, 50, 1, 5,  10, 50, 5, 80, 5,
     30, 5, 50, 5,  70, 5,  60, 5, 30, 5, 70, 5,  30, 5, 50, 1}, // Arp1 8/4
    {0,  5, 90, 90, 5, 80, 90, 5, 90, 90, 10, 90,
     90, 5, 90, 80, 5, 70, 90, 1, 90, 90, 1,  50},             // Arp1 8/4Tri
    {0, 50, 100, 1, 10, 1, 100, 30},                           // Arp2 2/4
    {0, 100, 100, 10, 30, 100, 100, 1, 1, 1, 100, 1},          // Arp2 3/4
    {0, 60, 70, 50, 5, 1, 50, 50, 1, 1, 50, 10, 80, 1, 50, 5}, // Arp2 4/4
    {0, 100, 100, 100, 0, 0, 60, 1, 1, 1, 100, 1},             // Arp2 6/8
    {0, 0, 100, 100, 0, 100, 100, 0, 100, 100, 0, 100},        // Arp2 4/4Tri
    {0, 0, 100, 100, 0, 100, 100, 0, 100},                     // Arp2 3/4Tri
    {0,  1, 100, 100, 1,  10, 30, 1, 1,  10,
     30, 1, 30,  1,   20, 10, 1,  0, 30, 0}, // Arp2 5/4
    {0,  0,  1, 10, 50, 1, 30,  10, 1,   1, 50,  1,
     60, 10, 5, 1,  1,  1, 100, 1,  100, 1, 100, 1}, // Arp2 6/4
    {0,   0, 100, 10, 60, 0, 100, 5, 100, 0, 100, 1, 100, 1,
     100, 1, 1,   1,  80, 1, 60,  1, 100, 1, 1,   0, 1,   0}, // Arp2 7/4
    {0,  50, 50, 80, 1, 5, 60, 30, 60, 50, 30, 1, 70, 60, 50, 0,
     50, 30, 60, 10, 1, 1, 60, 50, 70, 50, 1,  5, 1,  1,  50, 1}, // Arp2 8/4
    {0,  0, 100, 100, 0, 100, 30, 0, 60, 30, 0, 10,
     80, 0, 50,  60,  0, 80,  60, 0, 50, 80, 0, 50},              // Arp2 8/4Tri
    {0, 5, 50, 10, 30, 80, 50, 5},                                // Strum1 2/4
    {0, 5, 60, 10, 20, 30, 50, 10, 30, 5, 50, 10},                // Strum1 3/4
    {0, 5, 60, 10, 30, 60, 30, 10, 70, 5, 30, 30, 90, 5, 60, 10}, // Strum1 4/4
    {0, 1, 30, 5, 30, 1, 20, 5, 10, 1, 30, 5},                    // Strum1 6/8
    {0, 1, 90, 90, 1, 80, 80, 1, 90, 80, 1, 50}, // Strum1 4/4Tri
    {0, 1, 90, 70, 1, 90, 90, 1, 60},            // Strum1 3/4Tri
    {0,  1, 30, 5,  50, 1, 20, 10, 60, 5,
     20, 5, 30, 10, 70, 5, 10, 1,  30, 10}, // Strum1 5/4
    {0,  1, 80, 10, 30, 10, 20, 10, 50, 1,  30, 10,
     70, 1, 60, 10, 10, 5,  30, 1,  50, 10, 30, 1}, // Strum1 6/4
    {0,  1, 50, 5, 40, 1,  20, 10, 30, 1, 30, 10, 60, 5,
     50, 5, 30, 5, 30, 20, 50, 1,  30, 5, 10, 1,  1,  1}, // Strum1 7/4
    {0, 5,  70, 10, 30, 60, 30, 5,  80, 5,  30, 10,  90, 5,  60, 10, 100,
     5, 80, 10, 30, 60, 30, 5,  80, 50, 50, 5,  100, 10, 80, 30}, // Strum1 8/4
    {0,  1, 90, 90, 1, 90, 50, 1, 90, 80, 30, 80,
     90, 1, 90, 80, 1, 80, 30, 1, 90, 90, 10, 90},           // Strum1 8/4Tri
    {0, 1, 10, 20, 5, 30, 10, 20},                           // Strum2 2/4
    {0, 1, 80, 5, 30, 1, 70, 30, 50, 1, 50, 1},              // Strum2 3/4
    {0, 1, 50, 1, 90, 5, 60, 30, 1, 10, 30, 1, 1, 5, 30, 5}, // Strum2 4/4
    {0, 1, 1, 60, 1, 1, 50, 70, 1, 1, 70, 1},                // Strum2 6/8
    {0, 0, 60, 100, 0, 90, 80, 1, 70, 60, 0, 80},            // Strum2 4/4Tri
    {0, 10, 90, 5, 10, 90, 30, 5, 60},                       // Strum2 3/4Tri
    {0,  1, 1, 40, 60, 50, 1,  5, 1,  1,
     60, 1, 1, 5,  50, 1,  30, 1, 50, 1}, // Strum2 5/4
    {0,  1, 5,  30, 1,  1, 60, 1, 30, 5, 70, 30,
     10, 1, 30, 5,  30, 1, 50, 1, 1,  1, 50, 1}, // Strum2 6/4
    {0,  1,  1,  50, 5,  1, 50, 60, 80, 1,  10, 30, 1,  5,
     60, 10, 90, 1,  50, 5, 5,  10, 60, 30, 1,  1,  50, 1}, // Strum2 7/4
    {0,  1, 5, 70, 1, 10, 60, 20, 90, 1, 30, 1, 1, 10, 50, 20,
     90, 1, 5, 70, 1, 5,  50, 10, 90, 1, 30, 1, 1, 5,  20, 1}, // Strum2 8/4
    {0,  0, 60, 90,  0,  60, 80, 1, 70, 90, 10, 50,
     90, 1, 60, 100, 10, 90, 80, 1, 70, 60, 30, 90}, // Strum2 8/4Tri
};

// Index i stands for i + 1 notes, so six notes have the largest share, 64 of a total of 168.
const int diceNoteCountWeights[16]{1, 1, 4, 4, 16, 64, 32, 16,
                                   8, 8, 4, 4, 2,  2,  1,  1};
const int voicingVariationWeights[3]{60, 20, 20};
// The index is the number dicePatternFor returns, so the names, that switch and the table rows
// have to keep the same order.
const char *const dicePatternNames[11]{"2/4",    "3/4",    "4/4",   "6/8",
                                       "4/4Tri", "3/4Tri", "5/4",   "6/4",
                                       "7/4",    "8/4",    "8/4Tri"};

// Triplet rows exist only for the numerators 3, 4 and 8; the others give the same row on either
// grid. The denominator matters only for 6.
int dicePatternFor(int numerator, int denominator, bool tripletGrid) noexcept {
  switch (numerator) {
  case 2:
    return 0;
  case 3:
    return tripletGrid ? 5 : 1;
  case 4:
    return tripletGrid ? 4 : 2;
  case 5:
    return 6;
  case 6:
    return denominator == 8 ? 3 : 7;
  case 7:
    return 8;
  case 8:
    return tripletGrid ? 10 : 9;
  // Other numerators borrow the 4/4 row. With 9 on the straight grid there are 36 steps, and only
  // the first 16 can have a weight from that row.
  default:
    return 2;
  }
}

bool isTripletDicePattern(int pattern) noexcept {
  return pattern == 4 || pattern == 5 || pattern == 10;
}

namespace {
// The bar's steps: which are taken, and the weighted pick of a free one.
// A bar may have more steps than a row has weights; those weigh 0.
struct StepGrid {
  // The grid keeps only the pointer, so the weights must outlive it and hold at least the pickable
  // number of entries. The used flags cover all steps, even those past the weights.
  StepGrid(const int *r, int steps)
      : row(r), used((size_t)std::max(steps, 1), 0),
        pickable(std::min(steps, diceStepsPerRow)) {}

  int countAvailable() const {
    int a = 0;
    // Counts weighted steps whether taken or not; makeDiceFigure turns the result into the limit
    // on placements.
    for (int i = 0; i < pickable; ++i)
      a += row[i] != 0 ? 1 : 0;
    return a;
  }

  // Only called while a weighted step is still free, so it ends.
  int pickFree(const DiceDraw &draw) const {
    // A taken step is drawn again, so one pick can use several draws. Callers place no more
    // entries than there are weights above 0, and the first one needs no pick, so a weighted step
    // is left at each call.
    int step = 0;
    do
      step = pickWeightedIndex(draw(), pickable, row);
    while (used[(size_t)step] != 0);
    return step;
  }

  const int *row;
  std::vector<uint8_t> used;
  int pickable;
};

int drawVelocity(const DiceDraw &draw, int variation, int insertVelocity) {
  // Spreads evenly around insertVelocity: 100 with a variation of 10 gives 90 to 110, and a
  // variation of 0 gives 100. The result can leave the range 1 to 127, so callers clamp it.
  return (int)(draw() % (uint32_t)(2 * variation + 1)) + insertVelocity -
         variation;
}

int scaled(int velocity, double factor) {
  // The fraction is dropped: 100 at 0.7 gives 70. A base of 0 or less gives 1.
  const int v = (int)(velocity * factor);
  return v > 0 ? v : 1;
}

struct Pair {
  int step, string;
};

// A string may not follow or precede itself in step order; accepted
// pairs join the list, kept in step order.
bool accept(std::vector<Pair> &pairs, int step, int string) {
  if (pairs.empty()) {
    pairs.push_back({step, string});
    return true;
  }
  if (step < pairs.front().step) {
    if (string == pairs.front().string)
      return false;
    pairs.insert(pairs.begin(), {step, string});
    return true;
  }
  if (step > pairs.back().step) {
    if (string == pairs.back().string)
      return false;
    pairs.push_back({step, string});
    return true;
  }
  // The new step lies between two neighbours and must differ from both: between step 0 on string 1
  // and step 8 on string 3, step 4 may take string 2 but not 1 or 3.
  for (size_t k = 1; k < pairs.size(); ++k)
    if (pairs[k - 1].step < step && step < pairs[k].step) {
      if (string == pairs[k - 1].string || string == pairs[k].string)
        return false;
      pairs.insert(pairs.begin() + (std::ptrdiff_t)k, {step, string});
      return true;
    }
  // Reached only when the step is already in the list.
  return false;
}

void arpeggio(DiceFigure &f, StepGrid &grid, const DiceInputs &in,
              const DiceDraw &draw, int limit) {
  int played[KSChord::numStrings];
  int count = 0;
  for (int s = 0; s < KSChord::numStrings; ++s)
    if (f.chord.frets[s] >= 0)
      played[count++] = s;
  // Without a played string there is nothing to place: the bar is only cleared.
  if (count == 0)
    return;
  const int first = played[0], last = played[count - 1];
  const int variation = in.velocityVariation;

  std::vector<Pair> pairs;
  int placed = 0, attempts = 0;
  while (placed < limit) {
    // The first note is the first played string on step 0. Its discarded draw still moves the
    // source on, so removing it would shift all later values.
    int string = first, step = 0;
    if (placed == 0)
      (void)draw();
    else {
      string = played[draw() % (uint32_t)count];
      step = grid.pickFree(draw);
    }
    int velocity = drawVelocity(draw, variation, in.insertVelocity);
    // Strings between the outermost played ones sound softer, 70 instead of 100.
    if (string != first && string != last)
      velocity = (int)(velocity * 0.7);
    velocity = std::clamp(velocity, 1, 127);
    // The attempts count for the whole bar, not per note. Without this way out a chord with one
    // played string would loop forever, as its second note always repeats the string. Attempts 1
    // to 100 are then refused, and from 101 on each note is placed even where accept says no. Such
    // a forced note is missing from pairs, so later checks don't see it.
    if (accept(pairs, step, string) || attempts > 100) {
      f.notes.push_back(
          {step, step + 1, string, f.chord.frets[string], velocity});
      // Marked only once placed, so a refused step stays free for another string.
      grid.used[(size_t)step] = 1;
      ++placed;
    }
    ++attempts;
    if (placed >= f.wanted)
      break;
  }

  // Each note lasts until the next note on its string or the bar's end.
  const int w = f.steps;
  // With 16 steps, notes on one string at steps 0, 4 and 10 last 4, 6 and 6 steps, whatever order
  // they were placed in.
  for (auto &n : f.notes) {
    int length = w - n.begin;
    for (const auto &m : f.notes)
      if (m.string == n.string && m.begin > n.begin &&
          n.begin + length > m.begin)
        length = m.begin - n.begin;
    n.end = n.begin + length;
  }
  // A separate pass, because the one above compares begins in steps and would go wrong if some
  // were already ticks.
  for (auto &n : f.notes) {
    if (f.pattern == 3) {
      // The 6/8 row has 12 weights for 24 straight steps, so positions are doubled: steps 4 to 6
      // become 8 to 12. An end already at the bar's end is held there.
      n.begin *= 2;
      n.end = std::min(2 * n.end, w);
    }
    n.begin = f.stepTicks * n.begin + f.barStart;
    n.end = f.stepTicks * n.end + f.barStart;
  }
}

// The strings a strum sounds, from its direction and velocity.
void stringRange(DiceStrum &s, const KSChord &chord, const DiceDraw &draw) {
  int q[KSChord::numStrings];
  int p = 0;
  for (int k = 0; k < KSChord::numStrings; ++k)
    if (chord.frets[k] >= 0)
      q[p++] = k;
  // keep and skip count played strings, not string numbers, so unplayed strings don't use up the
  // share a velocity allows. Without a played string the bounds stay at -1 and 6.
  int keep = p, skip = 0;
  const int v = s.velocity;
  if (s.type == 1) {
    // Up strokes keep the last played strings. With all six played, velocity 50 sounds strings 3
    // to 5 and 80 sounds 2 to 5, while 20 also drops the last one and leaves 2 to 4.
    if (v < 32) {
      skip = p > 2 ? 1 : 0;
      keep = std::min(p, 4);
    } else if (v < 64)
      keep = std::min(p, 3);
    else if (v < 96)
      keep = std::min(p, 4);
    s.high = skip > 0 ? q[p - skip] : 6;
    s.low = keep < p ? q[p - keep - 1] : -1;
  } else {
    // Down strokes use one draw more than up strokes. An even value keeps the first strings: three
    // below 64, four below 96, otherwise all. An odd one moves inward: with all six played,
    // velocity 50 gives strings 2 to 4, 80 gives 1 to 4 and 100 gives 2 to 5.
    if ((draw() & 1u) == 0) {
      if (v < 64)
        keep = std::min(p, 3);
      else if (v < 96)
        keep = std::min(p, 4);
    } else if (v < 64) {
      if (p > 4) {
        skip = p - 4;
        keep = p - 1;
      } else if (p > 2)
        keep = p - 1;
    } else if (v < 96) {
      if (p >= 3) {
        keep = p - 1;
        skip = p == 6 ? 1 : 0;
      }
    } else if (p > 4)
      skip = p - 4;
    s.low = skip > 0 ? q[skip - 1] : -1;
    s.high = keep < p ? q[keep] : 6;
  }
  s.low = std::max(s.low, -1);
  s.high = std::min(s.high, 6);
  if (s.low >= s.high) {
    s.low = -1;
    s.high = 6;
  }
}

void strum(DiceFigure &f, StepGrid &grid, const DiceInputs &in,
           const DiceDraw &draw, int limit) {
  // Drawn once for the bar, so the strums differ only by their place in the beat.
  const int base = drawVelocity(draw, in.velocityVariation, in.insertVelocity);
  const bool triplet = isTripletDicePattern(f.pattern);
  // Strums are stored in placing order; this maps a step back to its index for the beat groups
  // below.
  std::vector<int> strumAt((size_t)f.steps, -1);
  int placed = 0;
  while (placed < limit) {
    const int step = placed == 0 ? 0 : grid.pickFree(draw);
    DiceStrum s;
    if (triplet) {
      const int k = step % 3;
      // A base of 100 gives 100, 70, 70 over the three steps, with the middle one as the up
      // stroke.
      s.velocity = k == 0 ? base : scaled(base, 0.7);
      s.type = k == 1 ? 1 : 0;
    } else {
      const int k = step % 4;
      // A base of 100 gives 100, 70, 80, 70 over the four steps, with the odd ones as up strokes.
      s.velocity = k == 0   ? base
                   : k == 2 ? scaled(base, 0.8)
                            : scaled(base, 0.7);
      s.type = step % 2;
    }
    // Clamped after scaling, so a base of 130 gives 127 on the beat but still 104 two steps later.
    s.velocity = std::clamp(s.velocity, 1, 127);
    s.begin = step * f.stepTicks + f.barStart;
    stringRange(s, f.chord, draw);
    strumAt[(size_t)step] = (int)f.strums.size();
    f.strums.push_back(s);
    grid.used[(size_t)step] = 1;
    if (++placed >= f.wanted)
      break;
  }

  // Two strokes of a beat group that leave a step out between them: the later
  // goes up.
  const int group = triplet ? 3 : 4;
  for (int g = 0; g < f.steps / group; ++g) {
    std::vector<int> taken;
    for (int step = g * group; step < (g + 1) * group; ++step)
      if (grid.used[(size_t)step] != 0)
        taken.push_back(step);
    if (taken.size() == 2 && taken[1] - taken[0] > 1) {
      auto &s = f.strums[(size_t)strumAt[(size_t)taken[1]]];
      // With steps 0 and 2 taken, step 2 was drawn as a down stroke and gets the flag; with 0 and
      // 3, step 3 is an up stroke already. The type and string range stay as drawn.
      s.turnedUp = s.type != 1;
    }
  }
}
} // namespace

DiceFigure makeDiceFigure(const DiceInputs &in, const DiceDraw &draw) {
  DiceFigure f;
  const bool triplet = in.tripletGrid;
  f.steps = std::max(1, in.numerator * (triplet ? 3 : 4));
  // 1920 ticks give 120 per step on 16 steps and 160 on 12; a remainder would be dropped.
  f.stepTicks = in.ticksPerBar / f.steps;
  // A random count is a plain number of notes, while a fixed id means sixteenths of the bar: 8
  // gives 8 notes on 16 steps but 6 on 12.
  if (in.noteCountId == 17)
    f.wanted = pickWeightedIndex(draw(), 16, diceNoteCountWeights) + 1;
  else
    f.wanted = (int)((float)in.noteCountId * 0.0625f * (float)f.steps);
  // An id of 1 on 12 steps comes to 0.75 and truncates to 0, which would ask for no note.
  f.wanted = std::max(f.wanted, 1);
  f.barStart = in.ticksPerBar * in.bar;
  f.pattern = dicePatternFor(in.numerator, in.denominator, triplet);
  const int style = in.style;
  const int *row =
      in.stepWeights != nullptr
          ? in.stepWeights
          : dicePatternWeights[(style >= 0 && style < 4 ? style : 0) * 11 +
                               f.pattern];
  StepGrid grid(row, f.steps);
  f.available = grid.countAvailable();

  f.chord = in.chord;
  // Skipped for a block's chord, which also saves a draw, so the same seed places its notes
  // differently in the two cases.
  if (!in.chordFromBlock) {
    f.chord.variation = pickWeightedIndex(draw(), 3, voicingVariationWeights);
    f.chord.bass = f.chord.root;
    // A type past userType becomes userType and keeps the frets it came with; only types below it
    // get them from the voicing table.
    if (f.chord.type > KSChord::userType)
      f.chord.type = KSChord::userType;
    else if (f.chord.type != KSChord::userType)
      f.chord.applyVoicingTable();
    f.chord.updatePitchClasses();
  }

  // A row without weights still gets its first step.
  const int limit = std::max(f.available, 1);
  // A style outside 0 to 3 places nothing and returns both lists empty.
  if (style == 0 || style == 1) {
    f.arpeggio = true;
    arpeggio(f, grid, in, draw, limit);
  } else if (style == 2 || style == 3)
    strum(f, grid, in, draw, limit);
  return f;
}
