// zdat project FILE X Y Z: the screen position and depth of a 3-D table point
// through the camera of a depth-map file (.Z16 or .ZS2).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "graphics/depth_maps.h"

namespace {

bool ParseFloat(const char* text, float* out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end) return false;
    *out = static_cast<float>(v);
    return true;
}

int Project(int argc, char** argv) {
    float x, y, z;
    if (argc != 5 || !ParseFloat(argv[2], &x) || !ParseFloat(argv[3], &y) || !ParseFloat(argv[4], &z)) {
        std::fprintf(stderr, "usage: zdat project FILE X Y Z\n");
        return 2;
    }
    // The loaders open data names below the working directory.
    std::string path = argv[1];
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
        if (chdir(dir.c_str()) != 0) {
            std::fprintf(stderr, "zdat project: cannot enter %s\n", dir.c_str());
            return 1;
        }
        path = path.substr(slash + 1);
    }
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
