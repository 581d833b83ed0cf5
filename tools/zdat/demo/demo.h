#pragma once
// The demo archive's generators. Each group is a pure function of the shared
// parameters below: no clocks, no unordered containers, seeds from member
// names, so two runs give the same bytes whatever the job count.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graphics/depth_maps.h"

namespace zdat::demo {

using Bytes = std::vector<uint8_t>;

struct Member {
    std::string name;  // as the game spells it
    Bytes bytes;
    std::string generator;  // the group that made it
};

// Runs fn(0..count-1) on up to `jobs` threads; every index writes only its own
// output, so the result does not depend on the job count.
void ParallelFor(int32_t jobs, int32_t count, const std::function<void(int32_t)>& fn);

// 32-bit FNV-1a of a member name: the seed of everything random in it.
uint32_t NameSeed(const std::string& name);
struct Rng {
    uint64_t s;
    explicit Rng(uint32_t seed) : s(0x9E3779B97F4A7C15ull ^ seed) {}
    uint64_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
};

// ---- palette ----
void BuildDemoPalette(uint8_t palette[768]);

// ---- camera ----
struct Vec2 {
    double x, y;
};
struct Vec3 {
    double x, y, z;
};
// The table camera of the depth map: eye, target, focal length, depth range.
DepthCamera DemoCamera();
// The table plane at world z 0; the game's point mapping adds its base height 20.
Vec3 TableToWorldPoint(double x, double y, double height);
// Camera-space point (float-rounded as the game's projection does).
Vec3 CameraPoint(const DepthCamera& c, const Vec3& w);
double DepthOfCameraZ(const DepthCamera& c, double z);

// ---- table geometry (the walls as primitives) ----
constexpr int32_t kTableWidth = 1024;
constexpr int32_t kTableHeight = 2048;
constexpr double kBallRadius = 13.0;
// The launch lanes' faces: a plain wall with its own reflection. A ball that
// touches a face at a small angle keeps its speed whichever way it turns, so
// the two lanes launch alike (the roll-or-bounce rule treats a turn to the
// left as a graze and one to the right as a bounce).
constexpr uint8_t kLaneWallCode = 2;
constexpr double kLaneWallReflection = 0.99;

enum class PrimKind { Polygon, Disc, Capsule, TaperedCapsule };
struct Primitive {
    PrimKind kind;
    std::string name;
    std::vector<Vec2> points;        // polygon (closed)
    std::vector<uint8_t> edgeCodes;  // polygon: code of edge i (points i -> i+1)
    Vec2 a{}, b{};                   // disc centre a; capsule from a to b
    double r = 0, r2 = 0;            // radius; tapered capsule: r at a, r2 at b
    uint8_t code = 0;
    double height = 0;  // world units above the table plane
    // Bounding box of the solid itself.
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
};
// Distance from p to the solid (0 inside) and the code of its nearest face.
double PrimitiveDistance(const Primitive& prim, Vec2 p, uint8_t* code);
void ComputeBounds(Primitive* prim);

// The physical walls of the table (both sides), in a fixed order.
const std::vector<Primitive>& TableWalls();
// The lane channels: inside the left or right lane (between its faces).
bool InLane(Vec2 p);
// The flipper blade at a phase: pivot radius 11, tip radius 2 whose extreme is
// the phase's tip point.
Primitive FlipperBlade(int32_t flipper, int32_t phase);
constexpr double kPivotRadius = 11.0;
constexpr double kTipRadius = 2.0;
constexpr double kFlipperHeight = 18.0;

// ---- surface map ----
struct SurfaceMap {
    int32_t width = kTableWidth, height = kTableHeight;
    Bytes codes;
};
SurfaceMap BakeSurfaceMap(int32_t jobs);
// One flipper mask phase: 0 free, 11 blade, 28 the outer 40 % of its length.
Bytes BakeFlipperMask(int32_t flipper, int32_t phase);
// Every broken baker rule, one line each; `masks` are the two flipper sets
// (30 phases each, box-sized), may be empty to skip the mask rules.
std::vector<std::string> CheckSurfaceRules(const SurfaceMap& map, const std::vector<Bytes>* leftMasks,
                                           const std::vector<Bytes>* rightMasks);

// ---- rasteriser ----
struct Triangle {
    Vec3 v[3];  // world points
    uint32_t rgb;
    bool floor = false;  // the glass floor: coloured, but no depth
};
struct DepthImage {
    int32_t width, height, offsetX, offsetY;
    std::vector<int16_t> depth;  // trunc(d) - 2 at the pixel centre, or empty
};
// Samples perAxis x perAxis per pixel of the rect: the nearest depth (d, not
// truncated; -1e30 where nothing lies) and, when asked, the triangle there (-1 none).
void RenderSamples(const DepthCamera& cam, const std::vector<Triangle>& tris, int32_t x0, int32_t y0,
                   int32_t w, int32_t h, int32_t perAxis, int32_t jobs, std::vector<double>* depth,
                   std::vector<int32_t>* triangle);
// Colour of the rect, 4 x 4 samples a pixel, the floor included (0x00RRGGBB).
std::vector<uint32_t> RenderColour(const DepthCamera& cam, const std::vector<Triangle>& tris, int32_t x,
                                   int32_t y, int32_t w, int32_t h, int32_t jobs);
// The glass floor as triangles (table plane, colour only).
std::vector<Triangle> FloorTriangles();
// Depth of the triangles at each pixel centre of the rect.
DepthImage RenderDepth(const DepthCamera& cam, const std::vector<Triangle>& tris, int32_t x, int32_t y,
                       int32_t w, int32_t h, int32_t jobs);
// Extruded prisms of the table's solids (walls, posts, bumpers, flippers at the
// given phases; -1 leaves a flipper out).
std::vector<Triangle> TableTriangles(int32_t leftPhase, int32_t rightPhase);
std::vector<Triangle> PrimitiveTriangles(const Primitive& prim, uint32_t rgb);

// Art rects of the moving table parts and panels (1024 x 768).
struct ArtRect {
    const char* file;
    int32_t x, y, w, h;
};
extern const ArtRect kFlipperRects[2];
extern const ArtRect kBezelRects[4];  // displays and gauges: depth 16384

// The table objects' image sets: rect, frames, one mask for all frames or none.
struct ObjectSet {
    const char* file;
    int32_t x, y, w, h, frames;
    bool masked;
};
extern const ObjectSet kObjectSets[10];
extern const ArtRect kOverlayRect;
extern const int32_t kOverlayRightFrame[12];
extern const int32_t kOverlayGlow[12];
// The objects at frame 0 over the table's picture.
void PaintObjectsAtRest(const DepthCamera& cam, std::vector<uint32_t>* full);
struct Context;
std::vector<Member> TableSets(const Context& ctx, const std::vector<uint32_t>& base,
                              const std::vector<std::vector<uint32_t>> flipperFrames[2]);

// ---- groups ----
struct Context {
    int32_t jobs = 1;
    uint8_t palette[768];
    DepthCamera camera;
    std::string previewDir;
};
std::vector<Member> PaletteGroup(Context& ctx);
std::vector<Member> TableGroup(const Context& ctx);
std::vector<Member> BallGroup(const Context& ctx);
std::vector<Member> TuningGroup(const Context& ctx);
std::vector<Member> ScreensGroup(const Context& ctx);
std::vector<Member> MenusGroup(const Context& ctx);
std::vector<Member> SoundsGroup(const Context& ctx);
std::vector<Member> LevelsGroup(const Context& ctx);
std::vector<Member> FontsGroup(const Context& ctx);
std::vector<Member> ShooterGroup(const Context& ctx);
std::vector<Member> PicturesGroup(const Context& ctx);
std::vector<Member> ExtrasGroup(const Context& ctx);
// The checked-in texts of tools/zdat/demo/levels by file name without ".SCT".
struct LevelText {
    const char* name;
    const char* text;
};
const std::vector<LevelText>& DemoLevelTexts();
// A menu set's header rect and frame count as the demo lays it out.
bool MenuArtRect(const std::string& file, int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t* frames);
// A line of text in DejaVu Sans Bold centred in a w x h box: coverage 0..255.
bool RenderLabel(const std::string& text, int32_t pixelHeight, int32_t w, int32_t h,
                 std::vector<uint8_t>* coverage);
std::string DemoTuningText();

std::vector<Triangle> TableTrianglesWithFlippers(const Primitive* left, const Primitive* right);
double BallFrameRadius(const DepthCamera& cam, int32_t frame);
std::vector<Member> BuildDemoMembers(int32_t jobs, const std::string& previewDir);

bool WritePreviewPng(const std::string& path, int32_t w, int32_t h, const std::vector<uint32_t>& rgb);
std::vector<uint32_t> DepthPreview(const std::vector<int16_t>& depth);

// The help pages written beside the archive in "ZEPHRANT/": file name, HTML.
std::vector<std::pair<std::string, std::string>> HelpPages();

// Every broken rule of the demo archive or tree, one line each.
std::vector<std::string> VerifyDemo(const std::string& archiveOrDir);
// The campaign's part of it on the display set up: the shooter sprites' frame
// counts against the engine's tables, the boss mask, and (with `full`) the
// sounds and the level script. Each broken rule as a line.
std::vector<std::string> CheckCampaign(bool full);

// ---- compressed sounds ----
// One MPEG audio frame header of a sound file.
struct WacFrame {
    int32_t version = 1;  // 1 ISO/IEC 11172-3, 0 the lower sampling frequencies
    int32_t layer = 0;
    bool protectedByCrc = false;
    int32_t bitrateIndex = 0, kbps = 0;
    int32_t rate = 0;
    int32_t padding = 0;
    int32_t mode = 0;  // 3 single channel
    int32_t modeExtension = 0;
    int32_t length = 0;   // bytes, header included
    int32_t samples = 0;  // per channel
};
struct WacScan {
    std::vector<WacFrame> frames;
    std::string broken;  // the first broken rule, empty when the file holds them all
};
// Reads an unscrambled sound file frame by frame from byte 0 to its end.
WacScan ScanWac(const Bytes& plain);

// A file through the game's file layer as it is stored; empty when it is missing.
Bytes ReadStoredFile(const char* name);

}  // namespace zdat::demo
