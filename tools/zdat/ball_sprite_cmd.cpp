// zdat ball-sprite Z16FILE X Y [LAYER]: where the ball display puts a ball at a
// table point with the camera of a depth-map file: the sprite's corner in art
// pixels, its depth and its size frame.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "command_args.h"
#include "commands.h"
#include "graphics/depth_maps.h"
#include "table/balls.h"

namespace {

int BallSprite(int argc, char** argv) {
    float x, y, layer = 0.0f;
    if ((argc != 4 && argc != 5) || !zdat::ParseFloatArg(argv[2], &x) || !zdat::ParseFloatArg(argv[3], &y) ||
        (argc == 5 && (!zdat::ParseFloatArg(argv[4], &layer) || (layer != 0.0f && layer != 1.0f)))) {
        std::fprintf(stderr, "usage: zdat ball-sprite Z16FILE X Y [LAYER]\n");
        return 2;
    }
    std::string path = argv[1];
    if (!zdat::EnterFileFolder("ball-sprite", &path)) return 1;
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
