/*
 * Draws a sprite instance's current frame as a texture on a four-cornered screen polygon.
 * DrawTransformed builds the polygon, intersects its box with the clip and the screen, then moves
 * a left and a right edge walker down from the top vertex in step, filling one span per row
 * between them. TransformedSpriteBounds runs the same polygon and box steps without drawing.
 * Display, CurrentClip and CurrentPixelLookup are read at draw time, so they must be set up before
 * the call.
 */
#include "graphics/transformed_sprites.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "graphics/animation.h"
#include "graphics/blitters.h"
#include "graphics/display_descriptor.h"
#include "resources/helpers.h"

namespace {

constexpr int32_t kVertexMin = -32768;
constexpr int32_t kVertexMax = 32767;
// Texture points are carried in 16.16: a frame side must fit in its whole part.
constexpr int32_t kMaxFrameSide = 32768;

// Screen and texture points share one index per vertex. `top` and `bottom` are vertex indices, not
// row numbers.
struct Polygon {
    int32_t x[4], y[4];  // screen
    int32_t u[4], v[4];  // texture, 16.16
    int32_t top, bottom;
};

// X is a whole column whose fraction is kept in Error, in units of 1/Modulus, so the edge meets
// its end vertex exactly. U and V carry their fraction in 16.16 instead.
struct EdgeWalker {
    int32_t Direction;  // -1 the left edge, +1 the right edge
    int32_t EndVertex;
    int32_t RowsLeft;
    int64_t U, V;  // 16.16; wide, so a degenerate edge cannot overflow them
    int32_t UStep, VStep;
    int64_t X;
    int32_t XStep;
    int32_t XDirection;
    int64_t Error;
    int32_t ErrorStep;
    int32_t Modulus;
    bool Done;  // the bottom vertex was reached
};

struct Texture {
    const uint8_t* Pixels;
    int32_t Width, Height;
    uint8_t Key;
};

// Columns and rows a draw may touch: left and top inclusive, right and bottom excluded.
struct Area {
    int32_t Left, Top, Right, Bottom;
};

// delta / count in 16.16 for a whole count: FixedDiv by count in 16.16. A
// count beyond the 16.16 range gives the same quotient computed wide.
int32_t StepPer(int64_t delta, int32_t count) {
    // FixedDiv takes 32-bit operands, and count * 65536 fits one only up to 32767. For example, 63
    // texels (4128768) over 126 rows give 32768, half a texel a row. The count must not be zero;
    // callers rule that out first.
    const int64_t d = std::clamp<int64_t>(delta, INT32_MIN, INT32_MAX);
    if (count >= -32767 && count <= 32767) return FixedDiv(int32_t(d), count * 65536);
    return int32_t(std::clamp<int64_t>(d / count, INT32_MIN, INT32_MAX));
}

const AnimationFrame* CurrentFrame(const SpriteInstance* instance) {
    const SpriteAnimation* a = instance->Animation;
    if (!a || a->FrameCount < 1 || !a->Frames) return nullptr;
    if (instance->Frame < 0 || instance->Frame >= a->FrameCount) return nullptr;
    const AnimationFrame* f = &a->Frames[instance->Frame];
    // At the largest side, 32768, the last texel is 32767 * 65536 = 2147418112, which still fits
    // an int32_t.
    if (f->Width < 1 || f->Height < 1 || f->Width > kMaxFrameSide || f->Height > kMaxFrameSide)
        return nullptr;
    return f;
}

bool InVertexRange(int64_t v) { return v >= kVertexMin && v <= kVertexMax; }

// Top and bottom vertex; false when they are level.
bool FindTopAndBottom(Polygon* p) {
    // Strict comparisons keep the lowest index on a tie. A level rectangle has top 0 and bottom 2;
    // SetUpEdge then passes over the flat edges.
    p->top = p->bottom = 0;
    for (int32_t i = 1; i < 4; ++i) {
        if (p->y[i] < p->y[p->top]) p->top = i;
        if (p->y[i] > p->y[p->bottom]) p->bottom = i;
    }
    return p->y[p->top] != p->y[p->bottom];
}

void SetTexturePoints(const AnimationFrame& f, Polygon* p) {
    // The far points name the last texel, not one past it.
    const int32_t r = (f.Width - 1) * 65536, b = (f.Height - 1) * 65536;
    p->u[0] = 0, p->v[0] = 0;
    p->u[1] = r, p->v[1] = 0;
    p->u[2] = r, p->v[2] = b;
    p->u[3] = 0, p->v[3] = b;
}

bool RotatedPolygon(const SpriteInstance* instance, const AnimationFrame& f, Polygon* p) {
    int32_t c, s;
    FixedCosSin(instance->Angle, &c, &s);
    // Corners are taken relative to the hot spot: a 32-wide frame with its hot spot at 10 spans
    // -10 to 21.
    const int64_t left = -int64_t(f.HotSpotX), right = int64_t(f.Width) - 1 - f.HotSpotX;
    const int64_t top = -int64_t(f.HotSpotY), bottom = int64_t(f.Height) - 1 - f.HotSpotY;
    const int64_t cx[4] = {left, right, right, left}, cy[4] = {top, top, bottom, bottom};
    for (int32_t i = 0; i < 4; ++i) {
        // A corner beyond the 16.16 range from the hot spot has no vertex.
        if (cx[i] < -kVertexMax || cx[i] > kVertexMax || cy[i] < -kVertexMax || cy[i] > kVertexMax)
            return false;
        // The rotation works with y pointing up while screen rows grow downwards, so y is negated
        // here and ry is subtracted from the position below.
        const int32_t fx = int32_t(cx[i]) * 65536, fy = -int32_t(cy[i]) * 65536;
        // The products are widened before they are combined, since the sum of two 16.16 values may
        // exceed 32 bits.
        const int64_t rx = (int64_t(FixedMul(fx, c)) - FixedMul(fy, s)) >> 16;
        const int64_t ry = (int64_t(FixedMul(fx, s)) + FixedMul(fy, c)) >> 16;
        const int64_t sx = int64_t(instance->X) + rx, sy = int64_t(instance->Y) - ry;
        // One vertex out of range rejects the whole polygon; nothing is clamped, which would
        // distort the picture.
        if (!InVertexRange(sx) || !InVertexRange(sy)) return false;
        p->x[i] = int32_t(sx);
        p->y[i] = int32_t(sy);
    }
    SetTexturePoints(f, p);
    return FindTopAndBottom(p);
}

bool QuadPolygon(const SpriteInstance* instance, const AnimationFrame& f, Polygon* p) {
    for (int32_t i = 0; i < 4; ++i) {
        if (!InVertexRange(instance->Corners[i].X) || !InVertexRange(instance->Corners[i].Y)) return false;
        p->x[i] = instance->Corners[i].X;
        p->y[i] = instance->Corners[i].Y;
    }
    SetTexturePoints(f, p);
    return FindTopAndBottom(p);
}

bool InstancePolygon(const SpriteInstance* instance, bool quad, const AnimationFrame& f, Polygon* p) {
    return quad ? QuadPolygon(instance, f, p) : RotatedPolygon(instance, f, p);
}

// The vertices' box within the clip and the screen; false when empty.
bool DrawArea(const Polygon& p, const ClipRect& clip, Area* a) {
    // With a box from column 10 to 50 and a clip right of 40, the columns drawn are 10 to 39.
    const int32_t minX = *std::min_element(p.x, p.x + 4), maxX = *std::max_element(p.x, p.x + 4);
    a->Left = std::max({minX, clip.Left, 0});
    a->Top = std::max({p.y[p.top], clip.Top, 0});
    // The clip's right column and bottom row are left out; the box's own edges already are.
    a->Right = std::min({maxX, clip.Right, Display.width});
    a->Bottom = std::min({p.y[p.bottom], clip.Bottom, Display.height});
    return a->Left < a->Right && a->Top < a->Bottom;
}

// The walker's next edge from vertex a; an edge of no height is passed over.
void SetUpEdge(const Polygon& p, int32_t a, EdgeWalker* w) {
    // At most four vertices are tried, and `& 3` wraps in both directions, so the left walker goes
    // from vertex 0 to 3. Reaching the bottom vertex sets Done.
    for (int32_t n = 0; n < 4; ++n) {
        if (a == p.bottom) break;
        const int32_t next = (a + w->Direction) & 3;
        const int32_t height = p.y[next] - p.y[a];
        if (height == 0) {
            a = next;
            continue;
        }
        w->EndVertex = next;
        w->RowsLeft = height;
        w->U = p.u[a];
        w->V = p.v[a];
        w->UStep = StepPer(int64_t(p.u[next]) - p.u[a], height);
        w->VStep = StepPer(int64_t(p.v[next]) - p.v[a], height);
        w->X = p.x[a];
        const int32_t dx = p.x[next] - p.x[a];
        const int32_t adx = dx < 0 ? -dx : dx;
        // Both starting errors make X the exact position rounded up. Falling 3 rows, dx = 5 gives
        // offsets 0, 2, 4, 5 and dx = -5 gives 0, -1, -3, -5. Rounding the two directions alike
        // lets polygons with a common edge meet without a gap or an overlap.
        if (dx >= 0) {
            w->XStep = dx / height;
            w->XDirection = 1;
            w->Error = 0;
        } else {
            w->XStep = -(adx / height);
            w->XDirection = -1;
            w->Error = 1 - int64_t(height);
        }
        w->ErrorStep = adx % height;
        w->Modulus = height;
        return;
    }
    w->Done = true;
}

void StepEdge(const Polygon& p, EdgeWalker* w) {
    // The vertex row belongs to the next edge, which starts again from the vertex's own values and
    // so drops the rounding gathered in U and V. An edge 3 rows high supplies three rows.
    if (--w->RowsLeft == 0) {
        SetUpEdge(p, w->EndVertex, w);
        return;
    }
    w->U += w->UStep;
    w->V += w->VStep;
    w->X += w->XStep;
    w->Error += w->ErrorStep;
    if (w->Error > 0) {
        w->X += w->XDirection;
        w->Error -= w->Modulus;
    }
}

inline void Store(uint8_t* t, uint8_t v) { *t = v; }
// memcpy because the target address need not be aligned for the wider type.
inline void Store(uint8_t* t, uint16_t v) { std::memcpy(t, &v, 2); }
// Writes exactly three bytes, low byte first; a four-byte store would spill into the next pixel.
inline void Store24(uint8_t* t, uint32_t v) {
    t[0] = uint8_t(v);
    t[1] = uint8_t(v >> 8);
    t[2] = uint8_t(v >> 16);
}
inline void Store(uint8_t* t, uint32_t v) { std::memcpy(t, &v, 4); }

// Columns first..last-1 of a row, from texture point (u, v) by (du, dv) a column.
template <int Bytes, typename Write>
void SpanPixels(const Texture& tex, uint8_t* row, int32_t first, int32_t last, int64_t u, int64_t v,
                int32_t du, int32_t dv, Write write) {
    // The pixel writer is a template argument, so the format is chosen once per span instead of
    // once per pixel.
    uint8_t* t = row + ptrdiff_t(first) * Bytes;
    for (int32_t x = first; x < last; ++x) {
        // Held to the frame: rounding at the far edges never reads past it.
        const int64_t tu = std::clamp<int64_t>(u >> 16, 0, tex.Width - 1);
        const int64_t tv = std::clamp<int64_t>(v >> 16, 0, tex.Height - 1);
        write(tex.Pixels[tv * tex.Width + tu], t);
        t += Bytes;
        u += du;
        v += dv;
    }
}

void DrawTexturedSpan(const Texture& tex, const Area& area, int32_t y, const EdgeWalker& left,
                      const EdgeWalker& right) {
    const int64_t xl = left.X, xr = right.X;
    const int64_t length = xr - xl;
    // The length test also keeps a zero count away from StepPer.
    if (length <= 0 || xr <= area.Left || xl >= area.Right) return;
    const int32_t count = int32_t(std::min<int64_t>(length, INT32_MAX));
    // The step divides by the number of columns, so the right edge's texture point falls on the
    // excluded column.
    const int32_t du = StepPer(right.U - left.U, count), dv = StepPer(right.V - left.V, count);
    int64_t u = left.U, v = left.V;
    int64_t first = xl;
    // Skipped columns still advance the texture, or the picture would slide at the clip edge.
    // Starting at -4 with the area at 0 and du = 32768, u moves by 131072, two texels.
    if (first < area.Left) {
        u += int64_t(du) * (area.Left - first);
        v += int64_t(dv) * (area.Left - first);
        first = area.Left;
    }
    const int32_t last = int32_t(std::min<int64_t>(xr, area.Right));
    uint8_t* row = Display.drawTarget + ptrdiff_t(y) * Display.pitch;
    const uint8_t key = tex.Key;
    switch (Display.format) {
        case kDisplayFormat8Bit:
            SpanPixels<1>(tex, row, int32_t(first), last, u, v, du, dv, [key](uint8_t s, uint8_t* t) {
                if (s != key) Store(t, s);
            });
            break;
        case kDisplayFormat555:
        case kDisplayFormat565:
            // Without a lookup the span is left undrawn.
            if (const auto* lookup = static_cast<const uint16_t*>(CurrentPixelLookup))
                SpanPixels<2>(tex, row, int32_t(first), last, u, v, du, dv, [lookup](uint8_t s, uint8_t* t) {
                    if (s != 0) Store(t, lookup[s]);
                });
            break;
        case kDisplayFormat24Bit:
            // 24-bit display pixels also come from 32-bit lookup entries; only the store is
            // narrower.
            if (const auto* lookup = static_cast<const uint32_t*>(CurrentPixelLookup))
                SpanPixels<3>(tex, row, int32_t(first), last, u, v, du, dv, [lookup](uint8_t s, uint8_t* t) {
                    if (s != 0) Store24(t, lookup[s]);
                });
            break;
        case kDisplayFormat32Bit:
            if (const auto* lookup = static_cast<const uint32_t*>(CurrentPixelLookup))
                SpanPixels<4>(tex, row, int32_t(first), last, u, v, du, dv, [lookup](uint8_t s, uint8_t* t) {
                    if (s != 0) Store(t, lookup[s]);
                });
            break;
        default:
            break;
    }
}

void DrawTransformed(SpriteInstance* instance, bool quad) {
    const AnimationFrame* f = CurrentFrame(instance);
    if (!f || !Display.drawTarget) return;
    Polygon p;
    Area area;
    // The geometry is settled before any pixels are fetched, so a sprite outside the clip costs no
    // frame expansion.
    if (!InstancePolygon(instance, quad, *f, &p) || !DrawArea(p, CurrentClip, &area)) return;
    SpriteAnimation* a = instance->Animation;
    // A frame in another storage mode must be expanded before its pixels are asked for below.
    if (a->StorageMode != 0 && !ExpandCurrentFrame(a, instance->Frame)) return;
    const Texture tex = {FramePixelsToDraw(a, instance->Frame), f->Width, f->Height, f->TransparentIndex};
    if (!tex.Pixels) return;

    // Direction has to be set before SetUpEdge, which uses it to pick the neighbouring vertex.
    EdgeWalker left{}, right{};
    left.Direction = -1;
    right.Direction = 1;
    SetUpEdge(p, p.top, &left);
    SetUpEdge(p, p.top, &right);
    // The rows above the area are walked, not drawn; the walk ends at the bottom vertex.
    for (int32_t y = p.y[p.top]; y < area.Bottom && !left.Done && !right.Done; ++y) {
        // A polygon may start at a negative row; this test keeps such rows from forming an address
        // before the target.
        if (y >= area.Top) DrawTexturedSpan(tex, area, y, left, right);
        // Both walkers step after the span, so row y is drawn from the edge positions at y.
        StepEdge(p, &left);
        StepEdge(p, &right);
    }
}

}  // namespace

void DrawRotatedSprite(SpriteInstance* instance) {
    if (instance) DrawTransformed(instance, false);
}

void DrawQuadSprite(SpriteInstance* instance) {
    if (instance) DrawTransformed(instance, true);
}

// The shape follows the instance's Quad flag, whereas the draw functions fix it by which one is
// called; the box fits the draw only when the two agree. *out is left untouched when 0 is
// returned.
int32_t TransformedSpriteBounds(const SpriteInstance* instance, const ClipRect& clip, ClipRect* out) {
    const AnimationFrame* f = instance ? CurrentFrame(instance) : nullptr;
    Polygon p;
    Area area;
    if (!f || !InstancePolygon(instance, instance->Quad != 0, *f, &p) || !DrawArea(p, clip, &area)) return 0;
    *out = {area.Left, area.Top, area.Right, area.Bottom};
    return 1;
}
