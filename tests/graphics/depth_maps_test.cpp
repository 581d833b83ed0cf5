/*
 * Checks the projection of points to screen position and depth, the loading of single and layered
 * depth images with their rescale to the display width, the pasting of a layer, and the refusal of
 * damaged files. Expected values are either worked out by hand or computed again here from the
 * rule. The load tests write their input into a ScratchDir with the zdat writers, set the display
 * width and then load. The width has to be set before the load, because size, offsets and pixels
 * all follow from it.
 */
#include "graphics/depth_maps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "raster_test_util.h"

namespace {

// Entries 0 to 8 of m hold the rotation and 9 to 11 the translation, so ones at 0, 4 and 8 leave a
// point unchanged. Visible points have negative Z, and the negative fx and fy cancel that sign: X
// 10 at Z -2 gives 10 * -2 / -2 + 512 = 522.
DepthCamera IdentityCamera() {
    DepthCamera c{};
    c.m[0] = c.m[4] = c.m[8] = 1;
    c.fx = c.fy = -2;
    c.cx = 512;
    c.cy = 384;
    c.zHigh = -1;
    c.zLow = -3;
    return c;
}

struct Projected {
    int32_t x, y, depth;
};
Projected Project(const DepthMap& map, float x, float y, float z) {
    Projected p;
    ProjectPoint(x, y, z, &map, &p.x, &p.y, &p.depth);
    return p;
}

TEST(ProjectPoint, WorkedExampleAndCameraPlane) {
    DepthMap map{};
    map.camera = IdentityCamera();
    // Y is 20 * -2 / -2 + 384 = 404. Depth is the place between zLow and zHigh: (-2 + 3) * 16384 /
    // (-1 + 3) = 8192.
    const Projected a = Project(map, 10, 20, -2);
    EXPECT_EQ(a.x, 522);
    EXPECT_EQ(a.y, 404);
    EXPECT_EQ(a.depth, 8192);
    // -0.1 is the float constant, so exactly -0.1f is on the plane.
    const Projected b = Project(map, 0, 0, -0.1f);
    EXPECT_EQ(b.x, -100);
    EXPECT_EQ(b.y, -110);
    EXPECT_EQ(b.depth, -120);
    const Projected c = Project(map, 0, 0, -0.11f);
    EXPECT_EQ(c.x, 512);
    EXPECT_EQ(c.y, 384);
    // The next float towards the camera is in front of the plane.
    const Projected d = Project(map, 0, 0, std::nextafter(-0.1f, -1.0f));
    EXPECT_EQ(d.x, 512);
    // Camera Z is rounded to a float before the plane test: -0.1f - 1e-9 is below the
    // plane in double but rounds back onto it (the float step there is about 7.5e-9).
    DepthMap nudged{};
    nudged.camera = IdentityCamera();
    nudged.camera.m[11] = -1e-9f;
    const Projected e = Project(nudged, 0, 0, -0.1f);
    EXPECT_EQ(e.x, -100);
    EXPECT_EQ(e.y, -110);
    EXPECT_EQ(e.depth, -120);
    // Closed forms: zHigh maps to 16384, zLow to 0.
    EXPECT_EQ(Project(map, 0, 0, -1).depth, 16384);
    EXPECT_EQ(Project(map, 0, 0, -3).depth, 0);
    // A degenerate or non-finite camera never traps.
    map.camera.zHigh = map.camera.zLow;
    (void)Project(map, 1, 2, -2);
    // The results are thrown away. With zHigh equal to zLow the depth divisor is 0, and with NAN
    // in the matrix the coordinates are not numbers, so the calls are only asked to return.
    map.camera.m[0] = NAN;
    (void)Project(map, 1, 2, -2);
}

// A look-at camera over the table, computed independently in double with the
// float rounding of the camera coordinates.
TEST(ProjectPoint, AgreesWithIndependentLookAtCamera) {
    const double eye[3] = {512, -900, 1400}, target[3] = {512, 1100, 0};
    double f[3], up[3] = {0, 0, 1}, r[3], u[3];
    double len = 0;
    for (int i = 0; i < 3; ++i) f[i] = target[i] - eye[i], len += f[i] * f[i];
    for (double& v : f) v /= std::sqrt(len);
    // Right is forward cross up and needs normalising, because forward is not at a right angle to
    // up. The vector u, right cross forward, then has unit length already.
    r[0] = f[1] * up[2] - f[2] * up[1];
    r[1] = f[2] * up[0] - f[0] * up[2];
    r[2] = f[0] * up[1] - f[1] * up[0];
    len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    for (double& v : r) v /= len;
    u[0] = r[1] * f[2] - r[2] * f[1];
    u[1] = r[2] * f[0] - r[0] * f[2];
    u[2] = r[0] * f[1] - r[1] * f[0];
    // Camera looks down -Z: rows are right, up, -forward.
    const double rows[3][3] = {{r[0], r[1], r[2]}, {u[0], u[1], u[2]}, {-f[0], -f[1], -f[2]}};
    DepthMap map{};
    DepthCamera& c = map.camera;
    for (int row = 0; row < 3; ++row) {
        // A row of the rotation is spread over m in steps of 3: row 1 sits at m[1], m[4] and m[7].
        // The sum in the loop below reads it back the same way.
        for (int k = 0; k < 3; ++k) c.m[k * 3 + row] = static_cast<float>(rows[row][k]);
        c.m[9 + row] =
            static_cast<float>(-(rows[row][0] * eye[0] + rows[row][1] * eye[1] + rows[row][2] * eye[2]));
    }
    // Z is negative in front of the camera, so fx / Z is positive and right stays right, while fy
    // / Z is negative and a higher point gets a smaller screen Y.
    c.fx = -900;
    c.fy = 900;
    c.cx = 512;
    c.cy = 384;
    c.zHigh = -800;
    c.zLow = -3000;
    int checked = 0;
    for (float ty = 0; ty <= 2048; ty += 37)
        for (float tx = 0; tx <= 1024; tx += 41)
            for (float tz : {0.0f, 20.0f, 75.5f}) {
                const double d[3] = {tx, ty, tz};
                double cam[3];
                for (int row = 0; row < 3; ++row)
                    cam[row] = static_cast<float>(
                        ((d[0] * c.m[row] + d[1] * c.m[3 + row]) + d[2] * c.m[6 + row]) + c.m[9 + row]);
                const Projected p = Project(map, tx, ty, tz);
                const double sx = cam[0] * c.fx / cam[2] + c.cx, sy = cam[1] * c.fy / cam[2] + c.cy;
                const double depth = (cam[2] - c.zLow) * 16384.0 / (static_cast<double>(c.zHigh) - c.zLow);
                // The cast to int cuts off the fraction, so a value within 1e-6 of a whole number
                // could land on either side of it through rounding alone. Such points are skipped.
                auto nearInt = [](double v) { return std::fabs(v - std::round(v)) < 1e-6; };
                if (nearInt(sx) || nearInt(sy) || nearInt(depth)) continue;
                ASSERT_EQ(p.x, static_cast<int>(sx)) << tx << "," << ty << "," << tz;
                ASSERT_EQ(p.y, static_cast<int>(sy));
                ASSERT_EQ(p.depth, static_cast<int>(depth));
                ++checked;
            }
    // The grid has 56 * 25 * 3 = 4200 points; this limit keeps the skips above from emptying the
    // test.
    EXPECT_GT(checked, 3000);
}

// About one pixel in nine is empty and the rest spread over 0 to 16384 inclusive, hence the
// modulus 16385. The same seed gives the same image again.
std::vector<int16_t> RandomDepths(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<int16_t> d(static_cast<size_t>(w) * h);
    for (auto& v : d) v = rng() % 9 == 0 ? kEmptyDepth : static_cast<int16_t>(rng() % 16385);
    return d;
}

// The rescale's 2x2 minimum, written from the rule alone.
int16_t ExpectedRescaled(const std::vector<int16_t>& src, int w, int h, int ox, int oy, double r, int absRow,
                         int absCol) {
    // Multiplying by r takes a display row to a row of the 1024-wide screen, the clamp keeps it
    // inside the image's rectangle, and taking off oy makes it an index into src. With r 1.28 and
    // oy 50, display row 39 gives 49, is clamped to 50 and becomes source row 0.
    int sr = std::clamp(static_cast<int>(absRow * r), oy, oy + h - 1) - oy;
    int sc = std::clamp(static_cast<int>(absCol * r), ox, ox + w - 1) - ox;
    int16_t v = src[sr * w + sc];
    // Neighbours to the right and below count only while they lie inside the image, so the last
    // row and column use fewer pixels. Empty pixels take part with their stored value.
    for (int dy = 0; dy <= 1; ++dy)
        for (int dx = 0; dx <= 1; ++dx)
            if (sr + dy < h && sc + dx < w) v = std::min(v, src[(sr + dy) * w + sc + dx]);
    return v;
}

TEST(DepthMap, LoadRescalesWithTwoByTwoMinimum) {
    ScratchDir dir;
    struct {
        int displayWidth, w, h, ox, oy;
    } cases[] = {
        {800, 1024, 768, 0, 0}, {640, 1024, 768, 0, 0}, {800, 77, 53, 301, 205}, {1024, 31, 17, 5, 6}};
    for (const auto& c : cases) {
        const auto src = RandomDepths(c.w, c.h, c.w + c.displayWidth);
        DepthCamera cam = IdentityCamera();
        cam.offsetX = c.ox;
        cam.offsetY = c.oy;
        dir.Put("P.Z16", zdat::WriteDepthMapFile(c.w, c.h, src.data(), cam));
        UseDisplayWidth(c.displayWidth);
        DepthMap map{};
        ASSERT_EQ(LoadDepthMap("P.Z16", &map), 1);
        const double s = c.displayWidth / 1024.0, r = 1024.0 / c.displayWidth;
        // Sizes and offsets lose their fraction: at 800 the 77 x 53 image at 301, 205 becomes 60 x
        // 41 at 235, 160.
        ASSERT_EQ(map.width, static_cast<int>(c.w * s));
        ASSERT_EQ(map.height, static_cast<int>(c.h * s));
        ASSERT_EQ(map.byteSize, map.width * map.height * 2);
        ASSERT_EQ(map.camera.offsetX, static_cast<int>(c.ox * s));
        ASSERT_EQ(map.camera.offsetY, static_cast<int>(c.oy * s));
        EXPECT_EQ(map.camera.fx, -2.0f);  // the camera is not rescaled
        if (c.displayWidth == 1024) {     // not scaled: the pixels as stored
            EXPECT_EQ(std::memcmp(map.pixels, src.data(), src.size() * 2), 0);
            FreeDepthMap(&map);
            continue;
        }
        // The scaled offset is added to x and y because the rescale picks source pixels by their
        // place on the screen, not by their place in the image.
        for (int y = 0; y < map.height; ++y)
            for (int x = 0; x < map.width; ++x)
                ASSERT_EQ(map.pixels[y * map.width + x],
                          ExpectedRescaled(src, c.w, c.h, c.ox, c.oy, r, map.camera.offsetY + y,
                                           map.camera.offsetX + x))
                    << c.displayWidth << " at " << x << "," << y;
        if (c.displayWidth == 800 && c.w == 1024) {
            EXPECT_EQ(map.width, 800);
            EXPECT_EQ(map.height, 600);
        }
        FreeDepthMap(&map);
    }
    UseDisplayWidth(1024);
}

TEST(DepthLayers, RoundTripScaledAndPaste) {
    ScratchDir dir;
    const int w = 40, h = 20, count = 3;
    std::vector<int16_t> layers(static_cast<size_t>(w) * h * count);
    // There are 40 * 20 * 3 = 2400 values, fewer than 5000, so each one equals its own index and
    // tells layer and position.
    for (size_t i = 0; i < layers.size(); ++i) layers[i] = static_cast<int16_t>(i % 5000);
    DepthCamera cam = IdentityCamera();
    cam.offsetX = 100;
    cam.offsetY = 50;
    dir.Put("F.ZS2", zdat::WriteDepthLayersFile(w, h, count, layers.data(), cam));

    UseDisplayWidth(1024);
    DepthLayerSet set{};
    ASSERT_EQ(LoadDepthMapLayers("F.ZS2", &set), 1);
    ASSERT_EQ(set.layerCount, 3);
    EXPECT_EQ(set.layers[3], nullptr);
    EXPECT_EQ(std::memcmp(set.layers[2], layers.data() + 2 * w * h, w * h * 2), 0);

    DepthMap map{};
    map.width = 200;
    map.height = 100;
    map.pixels = static_cast<int16_t*>(AllocZeroed(200 * 100 * 2));
    PasteDepthLayer(&map, &set, 1);
    // Layer 1 starts at index 800. Its first pixel lands at row 50, column 100 and its last, index
    // 1599, at row 69, column 139. Row 49 must still hold the zero of the fresh map.
    EXPECT_EQ(map.pixels[50 * 200 + 100], layers[w * h]);
    EXPECT_EQ(map.pixels[(50 + h - 1) * 200 + 100 + w - 1], layers[2 * w * h - 1]);
    EXPECT_EQ(map.pixels[49 * 200 + 100], 0);
    FreeDepthMapLayers(&set);

    UseDisplayWidth(800);
    ASSERT_EQ(LoadDepthMapLayers("F.ZS2", &set), 1);
    // The scale is 0.78125 and fractions are cut: 40 gives 31.25, 20 gives 15.625, 100 gives
    // 78.125 and 50 gives 39.0625.
    EXPECT_EQ(set.width, 31);
    EXPECT_EQ(set.height, 15);
    EXPECT_EQ(set.layerByteSize, 31 * 15 * 2);
    EXPECT_EQ(set.camera.offsetX, 78);
    EXPECT_EQ(set.camera.offsetY, 39);
    EXPECT_EQ(set.layers[0][0], ExpectedRescaled(layers, w, h, 100, 50, 1.28, 39, 78));
    FreeDepthMapLayers(&set);
    FreeDepthMap(&map);
    UseDisplayWidth(1024);
}

TEST(DepthLayers, PasteOnlyWhatFits) {
    DepthMap map{};
    map.width = 1024;
    map.height = 8;
    map.pixels = static_cast<int16_t*>(AllocZeroed(1024 * 8 * 2));
    int16_t layer[4] = {1, 2, 3, 4};
    DepthLayerSet set{};
    set.width = set.height = 2;
    set.layerCount = 1;
    set.layers[0] = layer;
    // The layer is 2 x 2 on a 1024 x 8 map, so column 1022 and row 6 are the last offsets at which
    // it fits. One step further it is left out as a whole instead of being clipped, and so is a
    // layer index outside 0 to layerCount - 1.
    struct {
        int ox, oy, index;
        bool pasted;
    } cases[] = {{1022, 0, 0, true}, {1023, 0, 0, false}, {0, 6, 0, true},   {0, 7, 0, false},
                 {-1, 0, 0, false},  {0, 0, 1, false},    {0, 0, -1, false}, {0, 0, 64, false}};
    for (const auto& c : cases) {
        std::memset(map.pixels, 0, 1024 * 8 * 2);
        set.camera.offsetX = c.ox;
        set.camera.offsetY = c.oy;
        PasteDepthLayer(&map, &set, c.index);
        const bool pasted = c.ox >= 0 && c.oy >= 0 && map.pixels[c.oy * 1024 + c.ox] == 1;
        EXPECT_EQ(pasted, c.pasted) << c.ox << "," << c.oy << " layer " << c.index;
        if (c.pasted) {
            EXPECT_EQ(map.pixels[(c.oy + 1) * 1024 + c.ox + 1], 4);
        }
    }
    FreeDepthMap(&map);
}

TEST(DepthFiles, InvalidFilesAreRefused) {
    ScratchDir dir;
    UseDisplayWidth(800);
    const auto d = RandomDepths(6, 4, 1);
    std::vector<int16_t> many(6 * 4 * 65);
    const auto z16 = zdat::WriteDepthMapFile(6, 4, d.data(), IdentityCamera());
    const auto zs2 = zdat::WriteDepthLayersFile(6, 4, 1, d.data(), IdentityCamera());
    const auto tooMany = zdat::WriteDepthLayersFile(6, 4, 65, many.data(), IdentityCamera());
    dir.Put("A.ZS2", zs2);
    DepthMap map{};
    DepthLayerSet set{};
    EXPECT_EQ(LoadDepthMap("A.ZS2", &map), 0);  // "Z-BUFFERS" is not "Z-BUFFER"
    dir.Put("A.Z16", z16);
    EXPECT_EQ(LoadDepthMapLayers("A.Z16", &set), 0);
    dir.Put("B.ZS2", tooMany);
    EXPECT_EQ(LoadDepthMapLayers("B.ZS2", &set), 0);
    // Each shorter length is tried, from an empty file to one byte less than the whole, and a
    // refused load must leave no pixels behind.
    for (size_t len = 0; len < z16.size(); ++len) {
        dir.Put("T.Z16", zdat::Bytes(z16.begin(), z16.begin() + len));
        EXPECT_EQ(LoadDepthMap("T.Z16", &map), 0) << len;
        EXPECT_EQ(map.pixels, nullptr);
    }
    // With four layers some cuts fall beyond the first layer, and even then layers[0] must be
    // null: a damaged set is refused as a whole.
    const auto three = zdat::WriteDepthLayersFile(3, 2, 4, many.data(), IdentityCamera());
    for (size_t len = 0; len < three.size(); ++len) {
        dir.Put("T.ZS2", zdat::Bytes(three.begin(), three.begin() + len));
        EXPECT_EQ(LoadDepthMapLayers("T.ZS2", &set), 0) << len;
        EXPECT_EQ(set.layers[0], nullptr);
    }
    UseDisplayWidth(1024);
}

TEST(DepthFiles, ZdatProjectPrintsTheProjection) {
    ScratchDir dir;
    const auto d = RandomDepths(4, 4, 2);
    dir.Put("C.Z16", zdat::WriteDepthMapFile(4, 4, d.data(), IdentityCamera()));
    // The tool gets the camera and point of the worked projection example, so it has to print the
    // same three numbers.
    const std::string cmd = std::string(ZDAT_PATH) + " project " + dir.path() + "/C.Z16 10 20 -2";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_STREQ(line, "522 404 8192\n");
}

}  // namespace
