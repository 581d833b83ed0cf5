// The table group: the surface map, the table's depth map, the flipper masks
// and the flippers' depth layers.
#include <algorithm>
#include <cmath>

#include "demo/demo.h"
#include "lib/jpeg_writer.h"
#include "lib/raster_writers.h"
#include "lib/sprite_writer.h"
#include "table/flippers.h"

namespace zdat::demo {

namespace {

// Picture frames of a flipper: 8 whole, 8 damaged, 8 broken (the stub).
constexpr int32_t kFlipperLayers = 24;
// Blade phases for the eight steps of a swing, from rest (0) up. Each must stay below
// FlipperPhaseCount.
constexpr int32_t kFramePhases[8] = {0, 5, 11, 17, 22, 26, 28, 29};

// A debug colour per surface code, for a person looking at the map.
Bytes MapPalette() {
    // 256 entries of three bytes. The colours serve the eye alone: the pixel bytes in the files
    // are the surface codes themselves.
    Bytes pal(768, 0);
    for (int32_t c = 0; c < 256; ++c) {
        const uint32_t h = NameSeed("code " + std::to_string(c));
        // 0xBF is 191, so a channel runs from 64 to at most 255. It can't overflow the byte, and
        // stays brighter than the black of code 0.
        pal[3 * c] = static_cast<uint8_t>(64 + (h & 0xBF));
        pal[3 * c + 1] = static_cast<uint8_t>(64 + ((h >> 8) & 0xBF));
        pal[3 * c + 2] = static_cast<uint8_t>(64 + ((h >> 16) & 0xBF));
    }
    pal[0] = pal[1] = pal[2] = 0;
    return pal;
}

// The blade of picture frame n: whole, damaged (the outer 40 % gone) or broken.
Primitive FrameBlade(int32_t flipper, int32_t n) {
    // n = 13 gives state 1 and phase 26, a damaged blade in mid-swing. n = 19 gives state 2, which
    // uses phase 0 for all its frames: the stub doesn't move.
    const int32_t state = std::min(n / 8, 2);
    Primitive blade = FlipperBlade(flipper, kFramePhases[state == 2 ? 0 : n % 8]);
    if (state > 0) {
        const double keep = state == 1 ? 0.6 : 0.3;
        // Pulls the end circle towards the pivot. The 0.6 goes with the 0.6 in BakeFlipperMask, so
        // the picture loses roughly the part that carries the tip code.
        blade.b = {blade.a.x + (blade.b.x - blade.a.x) * keep, blade.a.y + (blade.b.y - blade.a.y) * keep};
        blade.r2 = state == 1 ? 5.0 : 8.0;
        // The bounds still describe the whole blade until they are computed again.
        ComputeBounds(&blade);
    }
    return blade;
}

}  // namespace

// Adds the given blades to a copy of the walls, so callers may append to the result. A null blade
// is left out. The static is set up once even when workers call this at the same time.
std::vector<Triangle> TableTrianglesWithFlippers(const Primitive* left, const Primitive* right) {
    // The walls do not move: triangulated once.
    static const std::vector<Triangle> walls = TableTriangles(-1, -1);
    std::vector<Triangle> tris = walls;
    for (const Primitive* b : {left, right}) {
        if (!b) continue;
        const std::vector<Triangle> t = PrimitiveTriangles(*b, 0xE0E8F0);
        tris.insert(tris.end(), t.begin(), t.end());
    }
    return tris;
}

// Bakes and checks the masks first, then builds the files from them and from renders of the same
// blades. An empty result means failure, and members already built are dropped with it.
std::vector<Member> TableGroup(const Context& ctx) {
    std::vector<Member> out;
    const SurfaceMap map = BakeSurfaceMap(ctx.jobs);
    std::vector<Bytes> masks[2];
    for (int32_t f = 0; f < 2; ++f) {
        // Sized before the workers start, so each fills its own slot and the vector doesn't move
        // under them.
        masks[f].resize(FlipperPhaseCount);
        ParallelFor(ctx.jobs, FlipperPhaseCount, [&](int32_t p) { masks[f][p] = BakeFlipperMask(f, p); });
    }
    // The baker refuses its own output when a rule is broken.
    const std::vector<std::string> broken = CheckSurfaceRules(map, &masks[0], &masks[1]);
    // This comes before the previews, so a refused map leaves no map.png and the messages are the
    // only clue.
    if (!broken.empty()) {
        for (const std::string& b : broken) std::fprintf(stderr, "zdat make-demo: %s\n", b.c_str());
        return {};
    }
    const Bytes pal = MapPalette();
    if (!ctx.previewDir.empty()) {
        std::vector<uint32_t> rgb(map.codes.size());
        for (size_t i = 0; i < rgb.size(); ++i) {
            const uint8_t* e = pal.data() + 3 * map.codes[i];
            // Packed as 0xRRGGBB, the layout the renders below also use.
            rgb[i] = (uint32_t{e[0]} << 16) | (uint32_t{e[1]} << 8) | e[2];
        }
        WritePreviewPng(ctx.previewDir + "/map.png", map.width, map.height, rgb);
    }
    out.push_back({"RES\\MASK\\P_MASK2.LSC",
                   WriteScreenFile(map.width, map.height, map.codes.data(), pal.data()), "table"});

    for (int32_t f = 0; f < 2; ++f) {
        // One frame per phase, as large as the hit box, with the mask bytes as pixels.
        std::vector<SpriteArtFrame> frames(FlipperPhaseCount);
        for (int32_t p = 0; p < FlipperPhaseCount; ++p) {
            frames[p].width = Flippers[f].HitBox.Width;
            frames[p].height = Flippers[f].HitBox.Height;
            frames[p].pixels = masks[f][p];
        }
        SpriteFileParts parts;
        parts.palettes = JoinPalettes({pal});
        out.push_back({Flippers[f].MaskFile, WriteSpriteFile(frames, 1, parts), "table"});
    }

    // Both blades at phase 0. While one flipper's frames are drawn, the other stays in this pose.
    const Primitive rest[2] = {FlipperBlade(0, 0), FlipperBlade(1, 0)};
    {
        // The floor is left out of the depth scene and added only for colour. The bezel depth is
        // stamped after the render, or the render would overwrite it; the rects must fit in 1024 x
        // 768.
        DepthImage z = RenderDepth(ctx.camera, TableTrianglesWithFlippers(&rest[0], &rest[1]), 0, 0, 1024,
                                   768, ctx.jobs);
        // The display and gauge bezels hide whatever lies behind them.
        for (const ArtRect& r : kBezelRects)
            for (int32_t y = r.y; y < r.y + r.h; ++y)
                for (int32_t x = r.x; x < r.x + r.w; ++x) z.depth[static_cast<size_t>(y) * 1024 + x] = 16384;
        if (!ctx.previewDir.empty())
            WritePreviewPng(ctx.previewDir + "/depth.png", 1024, 768, DepthPreview(z.depth));
        std::vector<Triangle> scene = TableTrianglesWithFlippers(&rest[0], &rest[1]);
        const std::vector<Triangle> floor = FloorTriangles();
        scene.insert(scene.end(), floor.begin(), floor.end());
        const std::vector<uint32_t> base = RenderColour(ctx.camera, scene, 0, 0, 1024, 768, ctx.jobs);
        // The flipper pictures: the table over the flipper's rect with the blade of each frame.
        std::vector<std::vector<uint32_t>> flipperFrames[2];
        for (int32_t f = 0; f < 2; ++f) {
            const ArtRect& r = kFlipperRects[f];
            flipperFrames[f].resize(kFlipperLayers);
            // The frames already share out the jobs, so each render inside runs with a single one.
            ParallelFor(ctx.jobs, kFlipperLayers, [&](int32_t n) {
                const Primitive blade = FrameBlade(f, n);
                std::vector<Triangle> t =
                    TableTrianglesWithFlippers(f == 0 ? &blade : &rest[0], f == 1 ? &blade : &rest[1]);
                t.insert(t.end(), floor.begin(), floor.end());
                flipperFrames[f][n] = RenderColour(ctx.camera, t, r.x, r.y, r.w, r.h, 1);
            });
        }
        if (!ctx.previewDir.empty())
            for (int32_t f = 0; f < 2; ++f) {
                // The 24 picture frames side by side.
                const ArtRect& r = kFlipperRects[f];
                // All frames share each strip row: with r.w = 100, pixel (5, 1) of frame 2 lands
                // at 1 * 2400 + 200 + 5 = 2605.
                std::vector<uint32_t> strip(static_cast<size_t>(r.w) * kFlipperLayers * r.h);
                for (int32_t n = 0; n < kFlipperLayers; ++n)
                    for (int32_t y = 0; y < r.h; ++y)
                        for (int32_t x = 0; x < r.w; ++x)
                            strip[static_cast<size_t>(y) * r.w * kFlipperLayers + n * r.w + x] =
                                flipperFrames[f][n][static_cast<size_t>(y) * r.w + x];
                WritePreviewPng(ctx.previewDir + (f == 0 ? "/flipper_left.png" : "/flipper_right.png"),
                                r.w * kFlipperLayers, r.h, strip);
            }
        // Gets the table without its objects, which are painted further down.
        std::vector<Member> sets = TableSets(ctx, base, flipperFrames);
        if (sets.empty()) return {};
        for (auto& m : sets) out.push_back(std::move(m));
        // Painted on a copy, so `base` stays a bare table.
        std::vector<uint32_t> rgb = base;
        PaintObjectsAtRest(ctx.camera, &rgb);
        Bytes pixels(rgb.size() * 3);
        for (size_t i = 0; i < rgb.size(); ++i) {
            // The casts keep the low byte, which leaves R, G, B in that order.
            pixels[3 * i] = static_cast<uint8_t>(rgb[i] >> 16);
            pixels[3 * i + 1] = static_cast<uint8_t>(rgb[i] >> 8);
            pixels[3 * i + 2] = static_cast<uint8_t>(rgb[i]);
        }
        JpegWriteOptions options;
        options.quality = 95;
        options.fullChroma = true;
        Bytes jpeg;
        if (!WriteJpeg(1024, 768, pixels.data(), options, &jpeg)) return {};
        out.push_back({"RES\\TGA\\PF_0000.JPG", std::move(jpeg), "table"});
        if (!ctx.previewDir.empty()) WritePreviewPng(ctx.previewDir + "/playfield.png", 1024, 768, rgb);
        // Uses the depth with the bezels stamped in, and the unshifted camera, since it covers the
        // full screen.
        out.push_back(
            {"RES\\Z\\P_FIELD.Z16", WriteDepthMapFile(1024, 768, z.depth.data(), ctx.camera), "table"});
    }
    for (int32_t f = 0; f < 2; ++f) {
        const ArtRect& r = kFlipperRects[f];
        // One block of r.w * r.h values per frame, back to back. The cast comes first so the
        // product is worked out in size_t.
        std::vector<int16_t> layers(static_cast<size_t>(kFlipperLayers) * r.w * r.h);
        ParallelFor(ctx.jobs, kFlipperLayers, [&](int32_t n) {
            // Same blade and same rect as picture frame n, so depth layer n fits that picture. The
            // bezels are not stamped here.
            const Primitive blade = FrameBlade(f, n);
            const DepthImage z = RenderDepth(
                ctx.camera,
                TableTrianglesWithFlippers(f == 0 ? &blade : &rest[0], f == 1 ? &blade : &rest[1]), r.x, r.y,
                r.w, r.h, 1);
            // Workers write separate blocks: layer n starts at n * r.w * r.h.
            std::copy(z.depth.begin(), z.depth.end(), layers.begin() + static_cast<long>(n) * r.w * r.h);
        });
        // The layers start at the rect's corner instead of the screen's. The file gets a camera
        // with that offset, set on a copy because ctx is shared.
        DepthCamera cam = ctx.camera;
        cam.offsetX = r.x;
        cam.offsetY = r.y;
        out.push_back({Flippers[f].DepthFramesFile,
                       WriteDepthLayersFile(r.w, r.h, kFlipperLayers, layers.data(), cam), "table"});
    }
    return out;
}

}  // namespace zdat::demo
