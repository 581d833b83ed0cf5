// zdat sim MAPFILE|--table ARCHIVE|DIR --balls N --steps K --seed S [--check]:
// steps up to three balls on a surface map ("SCREEN" file, loaded as the table
// loads its surface map), or on a whole table loaded as the game loads it
// (LoadTable: map, flipper masks, tuning, table objects), with the ball step
// and the ball-ball collisions, as the physics step of a frame does, from free
// starts drawn from the program's generator. Prints a
// hash of every step's ball records and a summary; with --check the exit code
// is 1 when a ball became non-finite, stayed on a blocked pixel more than two
// steps running or left the map. With --frames it runs frames of play instead
// (sim_frames.h): the autoplayer, the centre saver and nudges on the way.

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/sound_slots.h"
#include "command_args.h"
#include "commands.h"
#include "graphics/byte_maps.h"
#include "resources/helpers.h"
#include "sim_frames.h"
#include "table/ball_collisions.h"
#include "table/ball_step.h"
#include "table/balls.h"
#include "table/surface_map.h"
#include "table/wall_contact.h"

namespace {

bool ParseLong(const char* text, long long lo, long long hi, long long* out) {
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// A free pixel clear of walls and of the balls placed before.
bool FreeStart(int k, int32_t* x, int32_t* y) {
    for (int tries = 0; tries < 100000; ++tries) {
        const int32_t cx = RandomInt(CollisionMap.width);
        const int32_t cy = RandomInt(CollisionMap.height);
        if (!IsPassable(0, cx, cy) || TouchesWall(0, cx, cy)) continue;
        bool clear = true;
        for (int j = 0; j < k; ++j) {
            const float dx = Balls[j].X - static_cast<float>(cx), dy = Balls[j].Y - static_cast<float>(cy);
            const float reach = 2.0f * static_cast<float>(Balls[j].Radius) + 4.0f;
            if (dx * dx + dy * dy < reach * reach) clear = false;
        }
        if (!clear) continue;
        *x = cx;
        *y = cy;
        return true;
    }
    return false;
}

const char* const kUsage =
    "usage: zdat sim MAPFILE|--table ARCHIVE|DIR --balls N (--steps K | --frames N [--frame-ms A-B] "
    "[--autoplay] [--saver]\n"
    "                [--nudge SIDE@MS,...] [--shake-trace]) --seed S [--check]\n";

int Sim(int argc, char** argv) {
    long long balls = 1, steps = 0, seed = 1;
    bool check = false;
    zdat::SimFrameOptions frames;
    bool frameMode = false;
    std::string mapFile, table;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i == 1 && a[0] != '-') {
            mapFile = a;
        } else if (i + 1 < argc && a == "--table" && table.empty()) {
            table = argv[++i];
        } else if (a == "--check") {
            check = true;
        } else if (i + 1 < argc && a == "--balls" && ParseLong(argv[i + 1], 1, 3, &balls)) {
            ++i;
        } else if (i + 1 < argc && a == "--steps" && ParseLong(argv[i + 1], 0, 1000000000ll, &steps)) {
            ++i;
        } else if (i + 1 < argc && a == "--seed" && ParseLong(argv[i + 1], 0, 0xFFFFFFFFll, &seed)) {
            ++i;
        } else if (i + 1 < argc && a == "--frames" &&
                   ParseLong(argv[i + 1], 0, 1000000000ll, &frames.frames)) {
            frameMode = true;
            ++i;
        } else if (i + 1 < argc && a == "--frame-ms" &&
                   zdat::ParseFrameMs(argv[i + 1], &frames.minFrameMs, &frames.maxFrameMs)) {
            ++i;
        } else if (i + 1 < argc && a == "--nudge" && zdat::ParseNudges(argv[i + 1], &frames.nudges)) {
            ++i;
        } else if (a == "--autoplay") {
            frames.autoplay = true;
        } else if (a == "--saver") {
            frames.saver = true;
        } else if (a == "--shake-trace") {
            frames.shakeTrace = true;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (mapFile.empty() == table.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!table.empty()) {
        std::string why;
        if (!zdat::LoadToolTable(table, &why)) {
            std::fprintf(stderr, "zdat sim: %s: %s\n", table.c_str(), why.c_str());
            zdat::ReleaseToolTable();
            return 1;
        }
        frames.tableLoaded = true;
    } else {
        std::string path = mapFile;
        if (!zdat::EnterFileFolder("sim", &path)) return 1;
        uint8_t palette[768];
        if (!LoadScreenImage(path.c_str(), palette, &CollisionMap)) {
            std::fprintf(stderr, "zdat sim: %s is not a surface map (SCREEN file)\n", mapFile.c_str());
            return 1;
        }
        SetSoundFieldSize(CollisionMap.width, CollisionMap.height);
        InitSurfaceMaterials();
    }
    // What the map or the table leaves behind, freed on every way out.
    const auto release = [&table] {
        if (table.empty())
            FreeByteMap(&CollisionMap);
        else
            zdat::ReleaseToolTable();
    };
    RandomSeed = static_cast<uint32_t>(seed);
    for (int k = 0; k < 3; ++k) {
        InitBall(&Balls[k]);
        Balls[k].Active = 0;
    }
    for (int k = 0; k < balls; ++k) {
        int32_t x, y;
        if (!FreeStart(k, &x, &y)) {
            std::fprintf(stderr, "zdat sim: no free start for ball %d\n", k);
            release();
            return 1;
        }
        BallRecord* b = &Balls[k];
        b->Active = 1;
        PlaceBall(b, x, y);
        const float vx = RandomSigned(6.0f);
        const float vy = RandomSigned(6.0f);
        b->VelX = vx;
        b->VelY = vy;
    }

    if (frameMode) {
        frames.seed = static_cast<uint32_t>(seed);
        const int broke = zdat::RunSimFrames(frames);
        release();
        return check && broke ? 1 : 0;
    }

    uint64_t hash = 1469598103934665603ull;
    long long collisions = 0, nonFinite = 0, left = 0;
    int inside[3] = {}, longestInside = 0;
    long long overlapRun[3] = {}, longestOverlap = 0;
    for (long long s = 0; s < steps; ++s) {
        for (int k = 0; k < 3; ++k) {
            CurrentBall = k;
            StepBall(&Balls[k], 1.0f);
        }
        collisions += CollideBalls(Balls);
        for (int k = 0; k < 3; ++k) {
            BallRecord& b = Balls[k];
            if (!b.Active) continue;
            if (!zdat::BallIsFinite(b)) {
                ++nonFinite;
                b.Active = 0;
                continue;
            }
            if (b.X < 0.0f || b.Y < 0.0f || b.X >= static_cast<float>(CollisionMap.width) ||
                b.Y >= static_cast<float>(CollisionMap.height)) {
                ++left;
                b.Active = 0;
                continue;
            }
            inside[k] = IsPassable(b.Layer, LookupCoord(b.X), LookupCoord(b.Y)) ? 0 : inside[k] + 1;
            if (inside[k] > longestInside) longestInside = inside[k];
        }
        int pair = 0;
        for (int i = 0; i < 3; ++i) {
            for (int j = i + 1; j < 3; ++j, ++pair) {
                const BallRecord& a = Balls[i];
                const BallRecord& c = Balls[j];
                const float limit = 2.0f * static_cast<float>(a.Radius) - 1.0f;
                const bool deep = a.Active && c.Active && SquaredDistance(a.X, a.Y, c.X, c.Y) < limit * limit;
                overlapRun[pair] = deep ? overlapRun[pair] + 1 : 0;
                if (overlapRun[pair] > longestOverlap) longestOverlap = overlapRun[pair];
            }
        }
        hash = zdat::SimHash(Balls, sizeof(Balls), hash);
        hash = zdat::SimHash(&RandomSeed, sizeof(RandomSeed), hash);
    }
    std::printf("hash=%016" PRIx64
                " steps=%lld balls=%lld collisions=%lld longest-overlap=%lld "
                "longest-inside=%d nonfinite=%lld left=%lld\n",
                hash, steps, balls, collisions, longestOverlap, longestInside, nonFinite, left);
    release();
    const bool bad = nonFinite > 0 || longestInside > 2 || left > 0;
    return check && bad ? 1 : 0;
}

}  // namespace

ZDAT_COMMAND(
    "sim",
    "MAPFILE|--table ARCHIVE|DIR --balls N (--steps K | --frames N [--frame-ms A-B] [--autoplay] [--saver] "
    "[--nudge SIDE@MS,...] "
    "[--shake-trace]) --seed S [--check]  step balls on a surface map or a loaded table (steps, or frames "
    "of play), print a hash",
    Sim);
