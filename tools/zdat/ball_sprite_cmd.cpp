// zdat ball-sprite Z16FILE X Y [LAYER]: where the ball display puts a ball at a
// table point with the camera of a depth-map file: the sprite's corner in art
// pixels, its depth and its size frame.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "graphics/depth_maps.h"
#include "table/balls.h"

namespace {

bool ParseFloat(const char* text, float* out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end) return false;
    *out = static_cast<float>(v);
    return true;
}

int BallSprite(int argc, char** argv) {
    float x, y, layer = 0.0f;
    if ((argc != 4 && argc != 5) || !ParseFloat(argv[2], &x) || !ParseFloat(argv[3], &y) ||
        (argc == 5 && (!ParseFloat(argv[4], &layer) || (layer != 0.0f && layer != 1.0f)))) {
        std::fprintf(stderr, "usage: zdat ball-sprite Z16FILE X Y [LAYER]\n");
        return 2;
    }
    // The loaders open data names below the working directory.
    std::string path = argv[1];
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
        if (chdir(dir.c_str()) != 0) {
            std::fprintf(stderr, "zdat ball-sprite: cannot enter %s\n", dir.c_str());
            return 1;
        }
        path = path.substr(slash + 1);
    }
    DepthMap map{};
    if (!LoadDepthMap(path.c_str(), &map)) {
        std::fprintf(stderr, "zdat ball-sprite: %s is not a Z-BUFFER file\n", argv[1]);
        return 1;
    }
    BallRecord ball{};
    InitBall(&ball);
    ball.X = x;
    ball.Y = y;
    ball.Layer = layer != 0.0f ? 1 : 0;
    const BallSpritePlacement p = PlaceBallSprite(ball, &map);
    std::printf("%d %d %d %d\n", p.X, p.Y, p.Depth, p.Frame);
    FreeDepthMap(&map);
    return 0;
}

}  // namespace

ZDAT_COMMAND("ball-sprite",
             "Z16FILE X Y [LAYER]  sprite x, y (art pixels), depth and size frame of a ball at a table point",
             BallSprite);
