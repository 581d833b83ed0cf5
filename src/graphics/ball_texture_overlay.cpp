/*
 * Draws a picture bent over a disc of a ball's sprite and blends it with the sprite's colours
 * through MapsTable. Rolling and spinning change only the offset and angle in the ball's overlay;
 * drawing turns these into a texel for each disc pixel, with the help of tables filled when a
 * texture is loaded. Picture slots are global and shared by the overlays that name them. Colour
 * cycling rewrites a slot's picture in place from a kept copy, so it shows wherever that slot is
 * used. A texture and the blending table must be present before anything is drawn.
 */
#include "graphics/ball_texture_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/palette.h"
#include "resources/byte_order.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"

BallTextureMap BallTextureMaps[kBallTextureMapCount] = {};
float DiscDistanceTable[128][128] = {};
float BulgeTable[128][256] = {};

namespace {
// trunc(DiscDistanceTable[i][j] + 0.5): the bulge row of a disc point.
uint8_t BulgeRowTable[128][128] = {};
}  // namespace

namespace {

constexpr float kRollFactorForward = 1.5f;
constexpr float kRollFactorSideways = 1.5f;
constexpr float kSpinFactor = 1.5f;
constexpr float kDiscLimitFactor = 0.75f;
constexpr float kBulgeColumnFactor = 2.0f;
constexpr float kCyclingPeriod = 0.01f;
// The cycle runs back from its last colour while it is shorter than this.
constexpr int32_t kCycleExtendLimit = 235;

// The distance table comes first because the bulge rows are rounded from it.
void FillTextureTables() {
    for (int32_t i = 0; i < 128; ++i)
        for (int32_t j = 0; j < 128; ++j)
            DiscDistanceTable[i][j] = static_cast<float>(std::sqrt(static_cast<double>(i * i + j * j)));
    // Distances reach about 179.6 in the far corner, so the row is clamped to 127, the last one
    // BulgeTable has.
    for (int32_t i = 0; i < 128; ++i)
        for (int32_t j = 0; j < 128; ++j)
            BulgeRowTable[i][j] =
                static_cast<uint8_t>(std::min(TruncToInt(DiscDistanceTable[i][j] + 0.5f), 127));
    for (int32_t i = 0; i < 128; ++i) {
        // Column 0 is set apart because the column number is the divisor below.
        BulgeTable[i][0] = 0.0f;
        for (int32_t j = 1; j < 128; ++j) {
            const float q = static_cast<float>(i) / static_cast<float>(j);
            // The factor rises from 0.25 at the centre with the square of the distance: row 10 in
            // column 40 gives 0.0625 + 0.25 = 0.3125.
            BulgeTable[i][j] = 1.0f * q * q + 0.25f;
        }
        for (int32_t j = 128; j < 256; ++j) BulgeTable[i][j] = 0.0f;
    }
}

bool HasPicture(const BallTextureMap& m) {
    return m.Picture.pixels && m.Picture.width > 0 && m.Picture.height > 0;
}

// Brighter first: larger r + g + b, then larger green, larger red, larger index.
bool BrighterThan(uint8_t a, uint8_t b) {
    const uint8_t* pa = GamePalette + 3 * a;
    const uint8_t* pb = GamePalette + 3 * b;
    const int32_t sa = pa[0] + pa[1] + pa[2], sb = pb[0] + pb[1] + pb[2];
    if (sa != sb) return sa > sb;
    if (pa[1] != pb[1]) return pa[1] > pb[1];
    if (pa[0] != pb[0]) return pa[0] > pb[0];
    // The index settles the last tie, so two different colours never compare equal and the sorted
    // order is fixed.
    return a > b;
}

// Builds the cycle list and the remap rows; false without colours or memory.
bool SetUpCycling(BallTextureMap& m) {
    const ByteMap& picture = m.Picture;
    if (!AllocByteMap(&m.SourceCopy, picture.width, picture.height)) return false;
    const size_t count = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
    // Cycling steps read this untouched copy; remapping the picture from itself would pile one
    // step on top of another.
    std::memcpy(m.SourceCopy.pixels, picture.pixels, count);
    std::memset(m.Used, 0, sizeof m.Used);
    for (size_t i = 0; i < count; ++i) m.Used[picture.pixels[i]] = 1;
    int32_t n = 0;
    for (int32_t v = 0; v < 256; ++v)
        if (m.Used[v]) m.CycleList[n++] = static_cast<uint8_t>(v);
    if (n == 0) return false;
    // The order follows the palette as it is at this moment; a later palette change does not sort
    // the list again.
    std::sort(m.CycleList, m.CycleList + n, BrighterThan);
    // Up to the last colour, that colour again and back, without the first.
    int32_t length = n;
    // Four colours A B C D become A B C D D C B, so running off the end leads back to A without a
    // jump in brightness. One or two colours need no way back.
    if (n > 2)
        for (int32_t i = n - 1; i >= 1 && length < kCycleExtendLimit; --i)
            m.CycleList[length++] = m.CycleList[i];
    n = length;
    m.RemapTable = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(n) * 256));
    if (!m.RemapTable) return false;
    // Row s moves the colour at place j to place j + s, wrapping at the end: in a list of 7, place
    // 3 under row 5 goes to 8 % 7 = 1. The first place counts when a colour stands twice. Row 0
    // changes nothing, and colours the picture lacks map to themselves.
    for (int32_t v = 0; v < 256; ++v) {
        int32_t j = -1;
        if (m.Used[v])
            for (int32_t i = 0; i < n && j < 0; ++i)
                if (m.CycleList[i] == v) j = i;
        for (int32_t s = 0; s < n; ++s)
            m.RemapTable[s * 256 + v] = j < 0 ? static_cast<uint8_t>(v) : m.CycleList[(j + s) % n];
    }
    m.CycleLength = n;
    m.Direction = 1;
    m.Phase = 0;
    return true;
}

// A truncated texture coordinate brought into 0..size - 1 as repeated steps
// of one size would bring it, without looping on far-out values.
inline int32_t WrapTexel(float value, int32_t size) {
    // Below this bound the truncated value fits in 32 bits. With size 128, 130 becomes 2 after one
    // step, while -300 becomes -172, then -44 by the remainder, then 84. The single step avoids a
    // division for coordinates just outside the picture.
    if (std::fabs(value) < 1.0e9f) {
        int32_t t = TruncToInt(value);
        if (t >= size) {
            t -= size;
            if (t >= size) t %= size;
        } else if (t < 0) {
            t += size;
            if (t < 0) {
                t %= size;
                if (t < 0) t += size;
            }
        }
        return t;
    }
    // The result of fmod takes the sign of the value, hence the added size for negative ones. NaN
    // and infinity have no remainder, so callers must pass finite coordinates.
    double r = std::fmod(std::trunc(static_cast<double>(value)), static_cast<double>(size));
    if (r < 0) r += size;
    return TruncToInt(r);
}

inline float FiniteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

// Null for a missing overlay or a slot number out of range. The slot returned may still have no
// picture, which DrawBallTexture checks for itself.
const BallTextureMap* SlotMap(const BallTextureOverlay* overlay) {
    return overlay && overlay->TextureMap < static_cast<uint32_t>(kBallTextureMapCount)
               ? &BallTextureMaps[overlay->TextureMap]
               : nullptr;
}

// The distance one turn of the ball moves the texture, scaled by `factor`.
float RollAmount(const BallTextureMap* map, float distance, float factor) {
    // With a picture 128 wide, distance 1 and factor 1.5 the texture moves about 30.6 pixels. The
    // width is used for vertical movement too, so both directions roll at the same scale.
    return static_cast<float>(map->Picture.width) / kTwoPi * distance * factor;
}

}  // namespace

int32_t LoadBallTexture(int32_t slot, const char* path) {
    if (slot < 0 || slot >= kBallTextureMapCount) return 0;
    if (!LoadScreenImage(path, nullptr, &BallTextureMaps[slot].Picture)) return 0;
    // Drawing depends on these tables, which are all zero until a first load succeeds. Later loads
    // write the same values again.
    FillTextureTables();
    return 1;
}

// The table needs room for kMapsTableSize bytes. Only that many are read after the header, so a
// longer file is accepted and its rest ignored.
int32_t LoadMapsTable(const char* path, uint8_t* table) {
    if (!table) return 0;
    ResourceFile file;
    uint8_t header[kMapsHeaderSize];
    int64_t fileSize = 0;
    if (!OpenResourceWithHeader(path, header, sizeof header, &file, &fileSize)) return 0;
    // Read into scratch: a short or refused file leaves the table as it was.
    uint8_t* scratch = nullptr;
    bool ok = MagicMatches(header, "MAPS");
    if (ok) {
        scratch = static_cast<uint8_t*>(AllocZeroed(kMapsTableSize));
        ok =
            scratch && ReadResource(scratch, 1, kMapsTableSize, &file) == static_cast<size_t>(kMapsTableSize);
    }
    CloseResource(&file);
    if (ok) std::memcpy(table, scratch, kMapsTableSize);
    FreeMemory(scratch);
    return ok ? 1 : 0;
}

// Only one picture size is added or taken away, so an offset returns to the range of half a size
// either way only if it strayed by less than a full size. On a picture 128 wide, 70 becomes -58
// and 64 stays. Offsets farther out can still be drawn, because WrapTexel reduces them.
void WrapBallTextureOffset(BallTextureOverlay* overlay, const BallTextureMap* map) {
    if (!overlay) return;
    NormaliseAngle(&overlay->Angle);
    overlay->OffsetX = FiniteOrZero(overlay->OffsetX);
    overlay->OffsetY = FiniteOrZero(overlay->OffsetY);
    if (!map) return;
    const int32_t width = map->Picture.width, height = map->Picture.height;
    const int32_t hw = width / 2, hh = height / 2;
    if (overlay->OffsetY < static_cast<float>(-hh))
        overlay->OffsetY += static_cast<float>(height);
    else if (overlay->OffsetY > static_cast<float>(hh))
        overlay->OffsetY -= static_cast<float>(height);
    if (overlay->OffsetX < static_cast<float>(-hw))
        overlay->OffsetX += static_cast<float>(width);
    else if (overlay->OffsetX > static_cast<float>(hw))
        overlay->OffsetX -= static_cast<float>(width);
}

// The step (sin, cos) is the frame's downward axis after the rotation DrawBallTexture applies. A
// positive distance therefore moves the sampled point down, and the picture seems to slide up the
// frame whatever the angle.
void RollBallTextureForward(BallTextureOverlay* overlay, float distance) {
    const BallTextureMap* map = SlotMap(overlay);
    if (!map) return;
    const float a = RollAmount(map, distance, kRollFactorForward);
    overlay->OffsetX += std::sin(overlay->Angle) * a;
    overlay->OffsetY += std::cos(overlay->Angle) * a;
    WrapBallTextureOffset(overlay, map);
}

// Moves at right angles to the forward roll, against the frame's x axis, so for a positive
// distance the picture seems to slide to the right.
void RollBallTextureSideways(BallTextureOverlay* overlay, float distance) {
    const BallTextureMap* map = SlotMap(overlay);
    if (!map) return;
    const float a = RollAmount(map, distance, kRollFactorSideways);
    overlay->OffsetX -= std::cos(overlay->Angle) * a;
    overlay->OffsetY += std::sin(overlay->Angle) * a;
    WrapBallTextureOffset(overlay, map);
}

// The offset is the texture position under the disc centre, so changing only the angle turns the
// picture about that point.
void SpinBallTexture(BallTextureOverlay* overlay, float amount) {
    const BallTextureMap* map = SlotMap(overlay);
    if (!map) return;
    overlay->Angle += amount * kSpinFactor;
    WrapBallTextureOffset(overlay, map);
}

int32_t CycleBallTextureColours(int32_t slot, float seconds) {
    if (slot < 0 || slot >= kBallTextureMapCount) return 0;
    BallTextureMap& m = BallTextureMaps[slot];
    if (!HasPicture(m)) return 0;
    if (!m.CyclingSetUp) {
        // Set up once: a failure leaves the slot uncycled for the run.
        m.CyclingSetUp = 1;
        if (!SetUpCycling(m)) return 0;
    }
    // After a failed set-up later calls end here, since the remap table is still null. The size
    // test keeps the loop below inside both pictures.
    if (m.Phase < 0 || m.Phase >= m.CycleLength || !m.RemapTable || !m.SourceCopy.pixels ||
        m.Picture.width != m.SourceCopy.width || m.Picture.height != m.SourceCopy.height)
        return 0;
    m.TimeAccumulator += seconds;
    // Time beyond the period is dropped, not carried over, so a call with 0.05 seconds still makes
    // a single step.
    if (m.TimeAccumulator > kCyclingPeriod) {
        m.TimeAccumulator = 0.0f;
        // The phase stays at each end for one extra step while the direction turns: with a cycle
        // length of 7 it runs 5, 6, 6, 5.
        if (m.Direction) {
            if (++m.Phase >= m.CycleLength) {
                m.Phase = m.CycleLength - 1;
                m.Direction = 0;
            }
        } else if (--m.Phase < 0) {
            m.Phase = 0;
            m.Direction = 1;
        }
        const uint8_t* row = m.RemapTable + static_cast<size_t>(m.Phase) * 256;
        const size_t count = static_cast<size_t>(m.Picture.width) * static_cast<size_t>(m.Picture.height);
        const uint8_t* source = m.SourceCopy.pixels;
        uint8_t* picture = m.Picture.pixels;
        for (size_t i = 0; i < count; ++i) picture[i] = row[source[i]];
    }
    return 1;
}

void DrawBallTexture(const uint8_t* framePixels, uint8_t* copy, int32_t width, int32_t height,
                     uint8_t transparentIndex, const BallTextureOverlay* overlay) {
    const BallTextureMap* map = SlotMap(overlay);
    if (!map || !framePixels || !copy || !MapsTable || width <= 0 || height <= 0 || !HasPicture(*map)) return;
    const int32_t W = map->Picture.width, H = map->Picture.height;
    const uint8_t* picture = map->Picture.pixels;
    const int32_t R = std::min(overlay->Radius, kBallTextureMaxRadius);
    if (R <= 0) return;
    // Only points nearer than three quarters of the radius are textured. Radius 20 gives a limit
    // of 15 and bulge column 40.
    const int32_t limit = TruncToInt(static_cast<float>(R) * kDiscLimitFactor);
    const int32_t column = std::min(TruncToInt(static_cast<float>(R) * kBulgeColumnFactor + 0.5f), 255);
    // A NaN or infinite offset or angle would poison every texel.
    const float angle = FiniteOrZero(overlay->Angle);
    const float s = std::sin(angle), co = std::cos(angle);
    // The two 128s cancel, which leaves W / R texels per frame pixel before the bulge: 6.4 for a
    // picture 128 wide on radius 20.
    const float k = 128.0f / static_cast<float>(R) * static_cast<float>(W) / 128.0f;
    // Half the picture size puts offset 0 on the picture's centre, and the added 0.5 turns the
    // later truncation into rounding for positive coordinates.
    const float ox = FiniteOrZero(overlay->OffsetX) + 0.5f + static_cast<float>(W / 2);
    const float oy = FiniteOrZero(overlay->OffsetY) + 0.5f + static_cast<float>(H / 2);
    // Points outside the frame read 0 and their writes are dropped, so only
    // the part of the disc inside the frame can change anything; no point
    // |dx| or |dy| >= limit away from the centre lies inside the limit.
    const int64_t cx = overlay->CentreX, cy = overlay->CentreY;
    const int64_t reach = std::min(R, limit);
    const int64_t rowFirst = std::max<int64_t>(-reach, -cy),
                  rowLast = std::min<int64_t>(reach, height - 1 - cy);
    // With the centre at column 5 of a frame 32 wide and a reach of 15, dx runs from -5 to 15.
    const int64_t colFirst = std::max<int64_t>(-reach, -cx),
                  colLast = std::min<int64_t>(reach, width - 1 - cx);
    for (int64_t dy = rowFirst; dy <= rowLast; ++dy) {
        const size_t rowStart = static_cast<size_t>(cy + dy) * static_cast<size_t>(width);
        const float* distances = DiscDistanceTable[dy < 0 ? -dy : dy];
        const uint8_t* bulgeRows = BulgeRowTable[dy < 0 ? -dy : dy];
        const float v0 = static_cast<float>(dy);
        // In a row exactly at the limit even the centre column fails the test, so the span ends at
        // -1 and the column loop does not run.
        int64_t span = reach;  // the row's half-width inside the limit
        while (span >= 0 && !(distances[span] < static_cast<float>(limit))) --span;
        const int64_t first = std::max(colFirst, -span), last = std::min(colLast, span);
        for (int64_t dx = first; dx <= last; ++dx) {
            const size_t at = rowStart + static_cast<size_t>(cx + dx);
            // The frame's pixels serve only as the mask here; the colours to blend are read from
            // the copy, which must already hold them.
            if (framePixels[at] == transparentIndex) continue;
            const int64_t adx = dx < 0 ? -dx : dx;
            if (!(distances[adx] < static_cast<float>(limit))) continue;
            // Carrying on with radius 20 and a picture 128 wide, dx = 10 in the centre row gives
            // 0.3125 * 6.4 = 2, so u is 20. At the centre the factor is only 1.6: texels are
            // packed closer towards the rim, which makes the disc look round.
            const float f = BulgeTable[bulgeRows[adx]][column] * k;
            const float u = static_cast<float>(dx) * f;
            const float v = v0 * f;
            const int32_t tx = WrapTexel(u * co + v * s + ox, W);
            const int32_t ty = WrapTexel(-u * s + v * co + oy, H);
            const uint8_t t =
                picture[static_cast<size_t>(ty) * static_cast<size_t>(W) + static_cast<size_t>(tx)];
            // The colour already in the copy picks the row and the texel the column, so drawing
            // twice onto the same copy blends twice.
            copy[at] = MapsTable[static_cast<size_t>(copy[at]) * 256 + t];
        }
    }
}

// Positions outside the picture are not wrapped as in drawing; they give the fixed outside value,
// as does a missing picture.
int32_t FetchTexel(const BallTextureMap* map, int32_t x, int32_t y) {
    if (!map || !map->Picture.pixels || x < 0 || y < 0 || x >= map->Picture.width || y >= map->Picture.height)
        return ByteMapOutsideValue;
    return map->Picture
        .pixels[static_cast<size_t>(y) * static_cast<size_t>(map->Picture.width) + static_cast<size_t>(x)];
}

void ReleaseBallTextures() {
    for (BallTextureMap& m : BallTextureMaps) {
        FreeByteMap(&m.Picture);
        FreeByteMap(&m.SourceCopy);
        FreeMemory(m.RemapTable);
        // Resetting the whole slot also clears the set-up flag, so a texture loaded afterwards can
        // have its cycling built anew.
        m = BallTextureMap{};
    }
}
