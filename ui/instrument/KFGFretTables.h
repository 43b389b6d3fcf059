#pragma once

// The guitar neck as the instrument view draws and hit-tests it, in the
// view's coordinates (1280 x 455). The picture generator draws the neck from
// the same numbers, so what is seen and what is hit agree.
namespace KFGFretTables
{
    constexpr int fretCount = 23; // cells 0..22; cell 0 is the open string
    constexpr int stringCount = 6;

    // Left and right edge of each fret cell; the gaps between are the wires.
    constexpr int fretStartX[fretCount] { 196, 246, 296, 343, 387, 428, 467, 504, 538, 571, 601, 631,
                                          658, 684, 709, 731, 753, 773, 793, 811, 828, 844, 859 };
    constexpr int fretEndX[fretCount] { 237, 291, 339, 382, 423, 462, 500, 534, 566, 597, 627, 654,
                                        680, 704, 727, 749, 770, 789, 807, 824, 841, 855, 870 };

    // String band edges per fret cell, top edge first: band j lies between
    // boundary j and j + 1 and is string 5 - j.
    constexpr int boundaries[stringCount + 1][fretCount] {
        { 175, 174, 174, 173, 173, 173, 172, 171, 171, 170, 170, 169, 169, 168, 168, 168, 167, 167, 167, 166, 166, 166, 166 },
        { 185, 185, 185, 184, 184, 184, 183, 183, 183, 183, 182, 182, 182, 182, 181, 181, 181, 181, 181, 181, 181, 181, 180 },
        { 196, 194, 194, 193, 193, 193, 193, 193, 193, 192, 192, 192, 192, 192, 192, 192, 192, 192, 192, 191, 191, 191, 191 },
        { 205, 203, 204, 203, 203, 203, 203, 203, 203, 203, 203, 203, 204, 204, 204, 204, 204, 204, 204, 204, 205, 205, 205 },
        { 215, 214, 214, 214, 214, 215, 215, 215, 216, 216, 216, 216, 217, 217, 217, 218, 218, 218, 218, 218, 219, 219, 219 },
        { 226, 225, 225, 225, 226, 227, 227, 228, 228, 228, 227, 228, 228, 229, 229, 229, 229, 229, 229, 229, 230, 230, 230 },
        { 237, 238, 238, 239, 240, 241, 241, 241, 241, 242, 242, 242, 243, 244, 244, 245, 245, 245, 245, 245, 245, 246, 246 },
    };

    // Centre line of each string per fret cell (row = string 0..5), where the
    // overlay centres its icons.
    constexpr int centreLines[stringCount][fretCount] {
        { 230, 230, 231, 231, 232, 233, 233, 233, 233, 234, 234, 235, 235, 235, 235, 236, 236, 236, 236, 236, 237, 237, 237 },
        { 220, 220, 221, 221, 221, 222, 222, 222, 223, 223, 223, 223, 223, 224, 224, 224, 224, 224, 224, 224, 225, 225, 225 },
        { 210, 209, 210, 210, 210, 210, 210, 210, 210, 210, 210, 210, 211, 211, 211, 211, 211, 211, 211, 211, 211, 211, 211 },
        { 200, 199, 199, 199, 199, 199, 199, 199, 199, 199, 199, 199, 199, 199, 199, 199, 198, 198, 198, 198, 198, 198, 198 },
        { 190, 189, 189, 189, 189, 189, 188, 188, 188, 188, 187, 187, 187, 187, 187, 187, 187, 187, 186, 186, 186, 186, 186 },
        { 180, 179, 179, 178, 178, 178, 177, 177, 177, 176, 176, 176, 175, 175, 175, 174, 174, 174, 174, 174, 173, 173, 173 },
    };

    // The fretboard component's place in the view.
    constexpr int boardX = 205, boardY = 130, boardWidth = 955, boardHeight = 150;

    // The string strips (x, y, w, h) in the view, string 0..5, and their
    // filmstrip heights (three frames of 2x art).
    constexpr int stringStrips[stringCount][4] { { 245, 227, 862, 25 }, { 245, 216, 862, 21 }, { 245, 206, 862, 17 },
                                                 { 245, 194, 862, 16 }, { 245, 180, 862, 20 }, { 245, 167, 862, 23 } };

    // Frets with an inlay dot; 12 has two.
    constexpr int inlayFrets[] { 3, 5, 7, 9, 12, 15, 17, 19, 21 };
}
