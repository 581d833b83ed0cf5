// zdat unit-trace DATA --type T --home X Y [--path N SX SY LOOPS OFFSET] ...:
// one enemy unit created as a level command creates it, with the shooter
// sprites of DATA on a 1024 x 768 display, traced frame by frame.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "command_args.h"
#include "commands.h"
#include "game/enemy_units.h"
#include "game/level_script.h"
#include "game/level_sequence.h"
#include "game/unit_animation.h"
#include "game/unit_movement.h"
#include "graphics/depth_maps.h"
#include "graphics/display_descriptor.h"
#include "graphics/sprite_instance.h"
#include "lib/shooter_fixtures.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "table/balls.h"

namespace {

// Plays one enemy unit through the game's update code without a window and prints its state after
// each frame. Parse fills Options, then Run opens the data, sets the display, camera and level
// globals, and creates the unit through the same AddUnit command a level uses. Each frame then
// moves the clock on, saves the unit's old state, calls UpdateEnemyUnits and reports events by
// comparing old with new. The globals must be ready before the unit is added, and the clock before
// the first update.
constexpr const char* kUsage =
    "usage: zdat unit-trace DATA --type T --home X Y [--path N SX SY LOOPS OFFSET] [--start X Y]\n"
    "         [--path-time S] [--frames N] [--frame-ms MS] [--seed N] [--camera ZBUFFER-FILE]\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// The initial values are the defaults for options not given. Type and home have flags of their own
// because negative numbers and zero are accepted as input, so no value could mean "not given".
struct Options {
    const char* data = nullptr;
    long type = -1, homeX = 0, homeY = 0;
    bool haveType = false, haveHome = false;
    bool path = false;
    long pathIndex = 0, loops = 1;
    double sx = 1, sy = 1, offset = 0;
    long startX = 512, startY = -400;
    double pathTime = 8.0;
    long frames = 1000;
    double frameMs = 16.0;
    long seed = 1;
    const char* camera = nullptr;
};

bool Parse(int argc, char** argv, Options* o) {
    if (argc < 2) return false;
    o->data = argv[1];
    const long big = 1000000000L;
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        // The number of arguments after this one. An option with too few values matches no branch
        // and ends in the final else as a usage error: "--home 5" at the end has one left and
        // needs two.
        const int left = argc - i - 1;
        if (!std::strcmp(a, "--type") && left >= 1) {
            if (!zdat::ParseLongArg(argv[++i], -big, big, &o->type)) return false;
            o->haveType = true;
        } else if (!std::strcmp(a, "--home") && left >= 2) {
            if (!zdat::ParseLongArg(argv[i + 1], -big, big, &o->homeX) ||
                !zdat::ParseLongArg(argv[i + 2], -big, big, &o->homeY))
                return false;
            o->haveHome = true;
            i += 2;
        } else if (!std::strcmp(a, "--start") && left >= 2) {
            if (!zdat::ParseLongArg(argv[i + 1], -big, big, &o->startX) ||
                !zdat::ParseLongArg(argv[i + 2], -big, big, &o->startY))
                return false;
            i += 2;
        } else if (!std::strcmp(a, "--path") && left >= 5) {
            if (!zdat::ParseLongArg(argv[i + 1], -big, big, &o->pathIndex) ||
                !zdat::ParseFiniteDoubleArg(argv[i + 2], &o->sx) ||
                !zdat::ParseFiniteDoubleArg(argv[i + 3], &o->sy) ||
                !zdat::ParseLongArg(argv[i + 4], -big, big, &o->loops) ||
                !zdat::ParseFiniteDoubleArg(argv[i + 5], &o->offset))
                return false;
            o->path = true;
            i += 5;
        } else if (!std::strcmp(a, "--path-time") && left >= 1) {
            if (!zdat::ParseFiniteDoubleArg(argv[++i], &o->pathTime) || o->pathTime < 0) return false;
        } else if (!std::strcmp(a, "--frames") && left >= 1) {
            if (!zdat::ParseLongArg(argv[++i], 0, 10000000L, &o->frames)) return false;
        } else if (!std::strcmp(a, "--frame-ms") && left >= 1) {
            if (!zdat::ParseFiniteDoubleArg(argv[++i], &o->frameMs) || o->frameMs < 0 || o->frameMs > 1000)
                return false;
        } else if (!std::strcmp(a, "--seed") && left >= 1) {
            if (!zdat::ParseLongArg(argv[++i], 0, 0xFFFFFFFFL, &o->seed)) return false;
        } else if (!std::strcmp(a, "--camera") && left >= 1) {
            o->camera = argv[++i];
        } else {
            return false;
        }
    }
    // Frames and step are limited separately above, but 10000000 frames of 1000 ms would make
    // 10000000000 ms, more than 32 bits hold, so the pair is checked together. The step is
    // truncated as the clock in Run truncates it.
    return o->haveType && o->haveHome && zdat::ClockFits(o->frames, TruncToInt(o->frameMs));
}

int Run(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, &o)) return Usage();

    std::error_code ec;
    // A folder is entered so that data names resolve inside it; anything else has to mount as an
    // archive.
    if (std::filesystem::is_directory(o.data, ec)) {
        if (chdir(o.data) != 0) {
            std::fprintf(stderr, "zdat unit-trace: cannot enter %s\n", o.data);
            return 1;
        }
    } else {
        const char* why = nullptr;
        if (!MountArchive(o.data, &why)) {
            std::fprintf(stderr, "zdat unit-trace: cannot mount %s: %s\n", o.data,
                         why ? why : "not an archive");
            return 1;
        }
    }
    Display = DisplayDescriptor{};
    Display.width = 1024;
    Display.height = 768;
    Display.format = kDisplayFormat32Bit;
    SetupDisplayDescriptor(&Display);
    if (o.camera) {
        DepthMap map{};
        // The name is looked up after DATA has been entered or mounted, so a relative one does not
        // start from the caller's folder. Only the camera is kept from the map.
        if (!LoadDepthMap(o.camera, &map)) {
            std::fprintf(stderr, "zdat unit-trace: cannot read the camera file %s\n", o.camera);
            return 1;
        }
        TableDepthMap.camera = map.camera;
        FreeDepthMap(&map);
    } else {
        TableDepthMap.camera = zdat::DemoTableCamera();
    }
    // Only a warning, because the sprites that failed may belong to other unit types. If this unit
    // needs them, the check for an active unit below ends the run.
    if (!LoadShooterSprites()) std::fprintf(stderr, "zdat unit-trace: some shooter sprites did not load\n");
    InitEnemyUnits();
    ClearLevelRecord(&CurrentLevel);
    CurrentLevel.StartPosX = static_cast<int32_t>(o.startX);
    CurrentLevel.StartPosY = static_cast<int32_t>(o.startY);
    // The level waits for ever: the unit moves only as the options say.
    CurrentLevel.WaitActive = 1;
    CurrentLevel.WaitMs = 0xFFFFFFFFu;
    CurrentLevel.LoopLeft = 1;
    PathTime = static_cast<float>(o.pathTime);
    // A fixed seed, 1 by default, starts each run from the same random state.
    RandomSeed = static_cast<uint32_t>(o.seed);

    // The command is zeroed first, so the arguments not set here are zero.
    SequenceCommand add{};
    add.Opcode = kOpAddUnit;
    SetCommandInt(&add, 1, 1);
    SetCommandInt(&add, 2, static_cast<int32_t>(o.type));
    SetCommandInt(&add, 4, static_cast<int32_t>(o.homeX));
    SetCommandInt(&add, 5, static_cast<int32_t>(o.homeY));
    AddEnemyUnit(&add);
    EnemyUnit* unit = nullptr;
    // The units were cleared just before the command, so the first active one is the unit it made.
    for (EnemyUnit& u : EnemyUnits) {
        if (u.Active && !unit) unit = &u;
    }
    if (!unit) {
        std::fprintf(stderr, "zdat unit-trace: no unit of type %ld could be made (sprites missing?)\n",
                     o.type);
        return 1;
    }
    std::printf("unit %d type %d state %d at %.4f %.4f\n", static_cast<int>(unit - EnemyUnits),
                unit->TypeIndex, unit->State, unit->X, unit->Y);

    // The fraction survives only in FrameDelta. With 16.7 ms the whole-number step is 16, so after
    // 60 frames NowMs is 960 and not 1002.
    FrameDelta = o.frameMs;
    FrameDeltaMs = TruncToInt(o.frameMs);
    NowMs = 0;
    bool pathStarted = false;
    for (long f = 1; f <= o.frames; ++f) {
        // Moves on before the update, so the first frame already runs at one step and not at 0.
        NowMs += FrameDeltaMs;
        const int32_t state = unit->State;
        const int32_t firing = unit->Firing;
        int32_t firePoints[kPathFirePoints];
        // The update changes the unit in place, so the fire points are copied along with the state
        // and firing flag to have something to compare with.
        std::memcpy(firePoints, unit->Path.FirePoints, sizeof firePoints);
        UpdateEnemyUnits();
        // Checked before anything else is read from the unit, since its sprite index is used just
        // below.
        if (!IsUnitLive(*unit)) {
            std::printf("frame %ld gone\n", f);
            break;
        }
        float wx = 0, wy = 0, wz = 0;
        // The glide offset is added for the conversion only; the trace prints X and Y without it.
        // The resulting world y picks the depth row.
        TableToWorld(0, unit->X + unit->GlideX, unit->Y + unit->GlideY, unit->Z, &wx, &wy, &wz);
        const SpriteInstance& s = SpriteInstances[unit->SpriteInstance];
        std::printf("frame %ld state %d x %.4f y %.4f index %d phase %d row %d sprite %d screen %d %d %d\n",
                    f, unit->State, unit->X, unit->Y, unit->PathIndex, unit->PhaseFrame,
                    UnitDepthRow(unit->Type.DepthRows, wy, unit->Firing), s.Frame, unit->ScreenX,
                    unit->ScreenY, unit->ScreenDepth);
        for (int32_t k = 0; k < kPathFirePoints; ++k) {
            // Prints the value the entry held before the update, as the new one no longer tells
            // which point was reached.
            if (firePoints[k] != unit->Path.FirePoints[k])
                std::printf("event fire-point %d\n", firePoints[k]);
        }
        if (!firing && unit->Firing) std::printf("event fire-animation\n");
        // The end of firing alone is not enough: the cooldown must also stand at its full value,
        // which shows that it was set in this update.
        if (firing && !unit->Firing && unit->FireCooldownMs == kFireCooldownMs) std::printf("event shot\n");
        if (state == kUnitMovingTo && unit->State == kUnitIdle) {
            std::printf("event arrival %.4f %.4f\n", unit->X, unit->Y);
            // Only the first arrival starts the path, so a later return to idle from a move does
            // not start it again. The start follows the update, so the unit first moves along the
            // path in the next frame.
            if (o.path && !pathStarted) {
                pathStarted = true;
                const int32_t r = StartUnitPath(unit, static_cast<int32_t>(o.pathIndex),
                                                static_cast<float>(o.sx), static_cast<float>(o.sy),
                                                static_cast<int32_t>(o.loops), static_cast<float>(o.offset));
                std::printf("event path-start %d\n", r);
            }
        }
        // Uses the state from before the update, so a path started a few lines above cannot be
        // reported as ended in the same frame.
        if ((state == kUnitOnPath || state == kUnitOnPassivePath) && unit->State == kUnitIdle)
            std::printf("event path-end %.4f %.4f\n", unit->X, unit->Y);
    }
    return 0;
}

}  // namespace

ZDAT_COMMAND(
    "unit-trace",
    "DATA --type T --home X Y [--path N SX SY LOOPS OFFSET] [options]: one enemy unit, frame by frame", Run);
