// zdat shooter-fixtures DIR: the 33 shooter SPRITE fixture files as a loose tree.
#include <cstdio>
#include <string>

#include "commands.h"
#include "lib/shooter_fixtures.h"

namespace {

int Run(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zdat shooter-fixtures DIR\n");
        return 2;
    }
    std::string error;
    if (!zdat::WriteShooterFixtureTree(argv[1], &error)) {
        std::fprintf(stderr, "zdat shooter-fixtures: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

ZDAT_COMMAND("shooter-fixtures", "DIR: the 33 shooter sprite fixture files (small frames) as a loose tree",
             Run);
