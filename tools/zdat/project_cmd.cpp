// zdat project FILE X Y Z: the screen position and depth of a 3-D table point
// through the camera of a depth-map file (.Z16 or .ZS2).

#include <cstdio>
#include <cstdlib>
#include <string>

#include "command_args.h"
#include "commands.h"
#include "graphics/depth_maps.h"

namespace {

int Project(int argc, char** argv) {
    float x, y, z;
    if (argc != 5 || !zdat::ParseFloatArg(argv[2], &x) || !zdat::ParseFloatArg(argv[3], &y) ||
        !zdat::ParseFloatArg(argv[4], &z)) {
        std::fprintf(stderr, "usage: zdat project FILE X Y Z\n");
        return 2;
    }
    std::string path = argv[1];
    if (!zdat::EnterFileFolder("project", &path)) return 1;
    DepthMap map{};
    if (!LoadDepthMap(path.c_str(), &map)) {
        DepthLayerSet set{};
        if (!LoadDepthMapLayers(path.c_str(), &set)) {
            std::fprintf(stderr, "zdat project: %s is not a depth-map file\n", argv[1]);
            return 1;
        }
        map.camera = set.camera;
        FreeDepthMapLayers(&set);
    }
    int32_t sx, sy, depth;
    ProjectPoint(x, y, z, &map, &sx, &sy, &depth);
    std::printf("%d %d %d\n", sx, sy, depth);
    FreeDepthMap(&map);
    return 0;
}

}  // namespace

ZDAT_COMMAND("project", "FILE X Y Z  screen x, y and depth of a table point through a depth map's camera",
             Project);
