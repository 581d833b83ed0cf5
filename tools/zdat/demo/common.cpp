// Shared helpers of the demo generators: the job pool, name seeds, the
// palette and the table camera.
#include <cmath>
#include <cstring>
#include <thread>

#include "demo/demo.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"
#include "table/balls.h"

namespace zdat::demo {

namespace {
constexpr double kTableBaseHeight = 20.0;
}  // namespace

void ParallelFor(int32_t jobs, int32_t count, const std::function<void(int32_t)>& fn) {
    if (jobs <= 1 || count <= 1) {
        for (int32_t i = 0; i < count; ++i) fn(i);
        return;
    }
    const int32_t n = jobs < count ? jobs : count;
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(n));
    // Static interleaved split: which thread runs an index never changes its result.
    for (int32_t t = 0; t < n; ++t)
        threads.emplace_back([&, t] {
            for (int32_t i = t; i < count; i += n) fn(i);
        });
    for (auto& th : threads) th.join();
}

uint32_t NameSeed(const std::string& name) {
    uint32_t h = 2166136261u;
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// 0..9 and 246..255 stand in for the system colours (0 black, 255 white); the
// game's 10..245 are a 6 x 6 x 6 cube and 20 greys, all distinct, so the ball's
// remap to the game palette is the identity.
void BuildDemoPalette(uint8_t palette[768]) {
    static const uint8_t kSystem[20][3] = {
        {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
        {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
        {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
        {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
    };
    std::memset(palette, 0, 768);
    for (int i = 0; i < 10; ++i) std::memcpy(palette + 3 * i, kSystem[i], 3);
    for (int i = 0; i < 10; ++i) std::memcpy(palette + 3 * (246 + i), kSystem[10 + i], 3);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) {
                uint8_t* e = palette + 3 * (10 + r * 36 + g * 6 + b);
                e[0] = static_cast<uint8_t>(51 * r);
                e[1] = static_cast<uint8_t>(51 * g);
                e[2] = static_cast<uint8_t>(51 * b);
            }
    for (int k = 0; k < 20; ++k) {
        uint8_t* e = palette + 3 * (226 + k);
        e[0] = e[1] = e[2] = static_cast<uint8_t>(10 + 12 * k);
    }
}

std::vector<Member> PaletteGroup(Context& ctx) {
    BuildDemoPalette(ctx.palette);
    return {{"RES\\TABLES\\P_FIELD.PAL", Bytes(ctx.palette, ctx.palette + 768), "palette"}};
}

namespace {
Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 Unit(Vec3 a) {
    const double l = std::sqrt(Dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}
}  // namespace

// Eye above and behind the table's near end, pitched 35 degrees down, 6500 from
// the target: the table fills the screen from the top edge to the bottom.
DepthCamera DemoCamera() {
    const double pitch = 35.0 * M_PI / 180.0;
    const Vec3 target{3.69, 1100.0, 0.0};
    const Vec3 eye{target.x, target.y - 6500.0 * std::cos(pitch), 6500.0 * std::sin(pitch)};
    const Vec3 back = Unit(Sub(eye, target));  // camera Z points back
    const Vec3 right{1.0, 0.0, 0.0};
    const Vec3 up = Cross(back, right);
    DepthCamera c{};
    c.fx = -2040.0f;
    c.fy = 2040.0f;
    c.cx = 512.0f;
    c.cy = 317.0f;
    const Vec3 axes[3] = {right, up, back};
    for (int k = 0; k < 3; ++k) {
        c.m[k] = static_cast<float>(axes[k].x);
        c.m[3 + k] = static_cast<float>(axes[k].y);
        c.m[6 + k] = static_cast<float>(axes[k].z);
        c.m[9 + k] = static_cast<float>(-Dot(axes[k], eye));
    }
    c.zHigh = -4900.0f;
    c.zLow = -9500.0f;
    c.offsetX = 0;
    c.offsetY = 0;
    return c;
}

// Through the game's own table-to-world mapping, so the pictures agree with
// where the game projects its sprites. The table plane is world z 0 (the
// mapping's base height lifts sprite anchors 20 above it).
Vec3 TableToWorldPoint(double x, double y, double height) {
    float x3, y3, z3;
    TableToWorld(0, static_cast<float>(x), static_cast<float>(y),
                 static_cast<float>(height - kTableBaseHeight), &x3, &y3, &z3);
    return {x3, y3, z3};
}

Vec3 CameraPoint(const DepthCamera& c, const Vec3& w) {
    const double X = w.x * c.m[0] + w.y * c.m[3] + w.z * c.m[6] + c.m[9];
    const double Y = w.x * c.m[1] + w.y * c.m[4] + w.z * c.m[7] + c.m[10];
    const double Z = w.x * c.m[2] + w.y * c.m[5] + w.z * c.m[8] + c.m[11];
    return {X, Y, Z};
}

double DepthOfCameraZ(const DepthCamera& c, double z) {
    return (z - c.zLow) * 16384.0 / (static_cast<double>(c.zHigh) - c.zLow);
}

Bytes ReadStoredFile(const char* name) {
    int32_t size = 0;
    uint8_t* p = ReadWholeFile(name, &size);
    if (!p) return {};
    Bytes b(p, p + size);
    FreeMemory(p);
    return b;
}

}  // namespace zdat::demo
