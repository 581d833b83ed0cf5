#!/usr/bin/env python3
"""The HUD panels' texts and where they land, computed independently of the
game: printf-style formatting for the texts, and the glyph widths, letter
spacing, alignment and rounded positions for the extents.

usage: hud_oracle.py texts LEVELTIME SCORE AWARD WORLD MISSION LIVES
         prints the six texts, one a line (level panel first)
       hud_oracle.py extents WIDTH TEXT1 ... TEXT6
         prints "first last top" canvas columns and row per text"""

import sys

# Glyph widths, space width and letter spacing of the digit fonts per screen width.
FONTS = {
    1024: ("0123456789.,:;/", [13, 6, 12, 12, 15, 13, 13, 10, 13, 14, 4, 4, 4, 4, 12], 6, 2),
    800: ("0123456789.,:;/", [10, 6, 10, 10, 12, 10, 10, 9, 11, 10, 4, 4, 4, 4, 10], 5, 1),
    640: ("0123456789.,:;/", [8, 4, 7, 7, 8, 8, 8, 6, 8, 8, 2, 2, 2, 2, 6], 4, 1),
}
# (x, y, alignment) of the six texts in the 1024-wide art: level panel, then score panel.
PLACES = [(135, 3, "right"), (135, 39, "right"), (67, 100, "centre"),
          (70, 6, "centre"), (70, 58, "centre"), (126, 87, "right")]


def texts(t, score, award, world, mission, lives):
    time = ". . ." if t > 1000000 else "%d:%.02d" % divmod(t // 1000, 60)
    number = lambda n: "0" if n <= 0 else format(n, ",")
    return ["%d" % world, "%d.%d" % (world, mission), time, number(score), number(award), "%d" % lives]


def extents(width, text, place):
    chars, widths, space, spacing = FONTS[width]
    glyph = dict(zip(chars, widths))
    scale = width / 1024
    x = int(place[0] * scale + 0.5)
    y = int(place[1] * scale + 0.5)
    # The advance counts the spacing after every glyph, the last one's too.
    advance = sum(space if c == " " else glyph[c] + spacing for c in text)
    left = x - (advance // 2 if place[2] == "centre" else advance)
    pen, first, last = left, None, None
    for c in text:
        if c == " ":
            pen += space
            continue
        if first is None:
            first = pen
        last = pen + glyph[c] - 1
        pen += glyph[c] + spacing
    return first, last, y


def main():
    if sys.argv[1] == "texts":
        for line in texts(*[int(a) for a in sys.argv[2:8]]):
            print(line)
    else:
        width = int(sys.argv[2])
        for text, place in zip(sys.argv[3:9], PLACES):
            print("%d %d %d" % extents(width, text, place))


if __name__ == "__main__":
    main()
