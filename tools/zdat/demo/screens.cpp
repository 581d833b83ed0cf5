// The screens group: the quick tips' pulsing arrow and the digit strip.
#include <cmath>

#include "demo/demo.h"
#include "lib/sprite_writer.h"

namespace zdat::demo {

namespace {

// Draws two small sprite files as palette indices: a four-frame arrow and ten digits. Cube maps
// levels 0..5 for red, green and blue to entries 10..225, without clamping, so callers must stay
// in range. The frame painters start from index 0 as background and set only the pixels of the
// shape; ScreensGroup wraps them with one shared palette.
uint8_t Cube(int r, int g, int b) { return static_cast<uint8_t>(10 + r * 36 + g * 6 + b); }

// A right-pointing arrow that brightens and grows over four frames.
Bytes ArrowFrame(int32_t f) {
    Bytes px(48 * 32, 0);
    const int grow = f < 3 ? f : 1;  // 0, 1, 2, 1: a pulse when looped
    // grow reaches 2, so the red level stops at 4, within the cube.
    const uint8_t body = Cube(2 + grow, 5, 5), edge = Cube(5, 5, 5);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            // Row 15.5 is the middle of 0..31, so the arrow is symmetrical.
            const double dy = std::fabs(y - 15.5);
            const bool shaft = x >= 4 - grow && x < 28 && dy <= 4 + grow;
            // The head narrows by 0.8 px a column: at grow 0, from 16 at x = 24 to 0.8 at x = 43.
            const bool head = x >= 24 && x < 44 + grow && dy <= (44 + grow - x) * 0.8;
            if (shaft || head) {
                const bool outline = dy > 2.5 + grow && shaft && !head;
                px[y * 48 + x] = outline ? edge : body;
            }
        }
    return px;
}

// Seven-segment digits 0..9, amber on clear.
Bytes DigitFrame(int32_t digit) {
    static const uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    Bytes px(20 * 28, 0);
    const uint8_t on = Cube(5, 3, 0);
    // x1 and y1 are exclusive. Bars may overlap at the corners, which is harmless with a single
    // colour.
    auto bar = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) px[y * 20 + x] = on;
    };
    // digit must be 0..9, as the table is read without a check.
    const uint8_t s = kSegments[digit];
    if (s & 0x01) bar(4, 2, 16, 5);
    if (s & 0x02) bar(15, 4, 18, 14);
    if (s & 0x04) bar(15, 14, 18, 24);
    if (s & 0x08) bar(4, 23, 16, 26);
    if (s & 0x10) bar(2, 14, 5, 24);
    if (s & 0x20) bar(2, 4, 5, 14);
    if (s & 0x40) bar(4, 12, 16, 15);
    return px;
}

}  // namespace

std::vector<Member> ScreensGroup(const Context& ctx) {
    SpriteFileParts parts;
    parts.palettes = JoinPalettes({Bytes(ctx.palette, ctx.palette + 768)});
    std::vector<SpriteArtFrame> arrow(4), digits(10);
    for (int32_t f = 0; f < 4; ++f) {
        arrow[f].width = 48;
        arrow[f].height = 32;
        arrow[f].pixels = ArrowFrame(f);
    }
    for (int32_t d = 0; d < 10; ++d) {
        digits[d].width = 20;
        digits[d].height = 28;
        digits[d].pixels = DigitFrame(d);
    }
    return {{"RES\\ANIM\\FM_02.IMG", WriteSpriteFile(arrow, 2, parts), "screens"},
            {"RES\\ANIM\\DIGIT.IMG", WriteSpriteFile(digits, 0, parts), "screens"}};
}

}  // namespace zdat::demo
