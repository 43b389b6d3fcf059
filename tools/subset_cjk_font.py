#!/usr/bin/env python3
"""Cuts the embedded CJK face out of a font collection.

usage: subset_cjk_font.py <collection> <face index> <output.ttf> <text file>...

Keeps printable ASCII, hiragana, katakana, CJK punctuation, the unified
ideographs and full-width forms, and every character of the given text files
(the interface translations and the program's own CJK labels), so the embedded
face covers what the interface and the user's own names draw without carrying
the collection's other faces and scripts.
"""
import os
import sys
import tempfile

from fontTools import subset

RANGES = [
    (0x20, 0x7E),      # printable ASCII
    (0x3000, 0x303F),  # CJK symbols and punctuation
    (0x3040, 0x309F),  # hiragana
    (0x30A0, 0x30FF),  # katakana
    (0x4E00, 0x9FFF),  # unified ideographs: names users type (presets, riffs, folders)
    (0xFF01, 0xFF5E),  # full-width ASCII forms
]


def wanted_code_points(text_files):
    points = set()
    for first, last in RANGES:
        points.update(range(first, last + 1))
    for path in text_files:
        with open(path, encoding="utf-8-sig") as f:
            points.update(ord(c) for c in f.read() if ord(c) >= 0x20)
    return sorted(points)


def main(argv):
    if len(argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    collection, face, output, texts = argv[1], int(argv[2]), argv[3], argv[4:]

    options = subset.Options()
    options.font_number = face
    options.name_IDs = ["*"]
    options.notdef_outline = True
    options.recalc_timestamp = False
    font = subset.load_font(collection, options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=wanted_code_points(texts))
    subsetter.subset(font)

    folder = os.path.dirname(os.path.abspath(output))
    os.makedirs(folder, exist_ok=True)
    fd, temp = tempfile.mkstemp(dir=folder, suffix=".ttf")
    os.close(fd)
    try:
        subset.save_font(font, temp, options)
        os.replace(temp, output)
    finally:
        if os.path.exists(temp):
            os.remove(temp)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
