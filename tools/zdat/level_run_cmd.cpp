// zdat level run DATA [--level N | --file LEVELFILE] [options]: one level's
// command sequence run frame by frame with the shooter sprites of DATA on a
// 1024 x 768 display, with the effects, the shots and the units updated in
// the game's order, printing the commands, the unit, shot, effect and
// flipper events and the end. With --table the table is loaded too and each
// frame first runs its physics steps: the flippers, the rolling fireballs and
// the shots' collisions.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "command_args.h"
#include "commands.h"
#include "game/bosses.h"
#include "game/effects.h"
#include "game/enemy_shots.h"
#include "game/enemy_units.h"
#include "game/game_flow.h"
#include "game/level_script.h"
#include "game/level_sequence.h"
#include "game/unit_movement.h"
#include "graphics/composition.h"
#include "graphics/depth_maps.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/sprite_instance.h"
#include "lib/shooter_fixtures.h"
#include "platform/backend.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "shell/frame_step.h"
#include "shell/startup.h"
#include "table/balls.h"
#include "table/flippers.h"

namespace {

// Drives the game's level, unit, shot and effect code from a plain loop and finds most events by
// comparing the global arrays before and after an update. Parse fills an Options; Run mounts the
// data, loads the table or just the shooter sprites, makes one level current and steps frames
// until the level ends or the frame limit is reached. A snapshot must be taken right before the
// updates it is compared across, or an event is lost or told twice. Commands are reported
// differently: the sequence code calls PrintCommand through SequenceTrace. g_frame is the frame
// number they all print.
constexpr const char* kUsage =
    "usage: zdat level run DATA [--level N | --file LEVELFILE] [--frames F] [--frame-ms M] [--seed S]\n"
    "         [--resumed] [--kill GROUP@FRAME] [--kill boss@FRAME] [--units]\n"
    "         [--table ARCHIVE [--press left|right@F1-F2]...]\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// A group's live units, or with `bosses` the active bosses, die at a frame.
struct Kill {
    // Stays 0 and is not looked at when bosses is set.
    long group;
    // Frames count from 1, as g_frame does in Run.
    long frame;
    bool bosses;
};

// A flipper held down from frame `from` to frame `to`, both included.
struct Press {
    // 0 is left and 1 is right, the numbers that StepFlipper is called with.
    int flipper;
    long from;
    long to;
};

// The char pointers point into argv and are not owned. haveLevel tells a given --level 1 from the
// default level 1, which Parse needs to refuse --level together with --file. The defaults of 20000
// frames at 16 ms make 320 seconds of play.
struct Options {
    const char* data = nullptr;
    const char* table = nullptr;
    std::vector<Press> presses;
    long level = 1;
    const char* file = nullptr;
    bool haveLevel = false;
    long frames = 20000;
    double frameMs = 16.0;
    long seed = 1;
    bool resumed = false;
    bool units = false;
    std::vector<Kill> kills;
};

// Returns false for an unknown option, a missing or malformed value or a combination that cannot
// run; Run then prints the usage. A repeated --kill or --press adds an entry, while other repeated
// options overwrite the earlier value.
bool Parse(int argc, char** argv, Options* o) {
    if (argc < 2) return false;
    o->data = argv[1];
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        const bool value = i + 1 < argc;
        if (!std::strcmp(a, "--level") && value) {
            if (!zdat::ParseLongArg(argv[++i], 0, kLevelCount - 1, &o->level)) return false;
            o->haveLevel = true;
        } else if (!std::strcmp(a, "--file") && value) {
            o->file = argv[++i];
        } else if (!std::strcmp(a, "--frames") && value) {
            if (!zdat::ParseLongArg(argv[++i], 0, 10000000L, &o->frames)) return false;
        } else if (!std::strcmp(a, "--frame-ms") && value) {
            char* end = nullptr;
            const char* t = argv[++i];
            o->frameMs = std::strtod(t, &end);
            // strtod also accepts "nan" and "inf". A NaN would pass both range comparisons, as
            // they are false for it, so isfinite has to catch it.
            if (end == t || *end != '\0' || !std::isfinite(o->frameMs) || o->frameMs < 0 || o->frameMs > 1000)
                return false;
        } else if (!std::strcmp(a, "--seed") && value) {
            if (!zdat::ParseLongArg(argv[++i], 0, 0xFFFFFFFFL, &o->seed)) return false;
        } else if (!std::strcmp(a, "--kill") && value) {
            const char* t = argv[++i];
            const char* at = std::strchr(t, '@');
            if (!at) return false;
            // "3@120" gives group 3 at frame 120, and "boss@120" sets bosses instead of a group
            // number.
            const std::string group(t, at);
            Kill k{};
            k.bosses = group == "boss";
            if ((!k.bosses && !zdat::ParseLongArg(group.c_str(), INT32_MIN, INT32_MAX, &k.group)) ||
                !zdat::ParseLongArg(at + 1, 1, 10000000L, &k.frame))
                return false;
            o->kills.push_back(k);
        } else if (!std::strcmp(a, "--table") && value) {
            o->table = argv[++i];
        } else if (!std::strcmp(a, "--press") && value) {
            const std::string t = argv[++i];
            const size_t at = t.find('@');
            // The dash is searched from the '@' on. In "left@10-20" the '@' is at 4 and the dash
            // at 7, so the numbers are the two characters from 5 and the rest from 8.
            const size_t dash = t.find('-', at == std::string::npos ? 0 : at);
            if (at == std::string::npos || dash == std::string::npos) return false;
            const std::string side = t.substr(0, at);
            Press p{};
            if (side == "left") {
                p.flipper = 0;
            } else if (side == "right") {
                p.flipper = 1;
            } else {
                return false;
            }
            // The first number is parsed before the second and serves as its lower bound, so a
            // range cannot run backwards; "10-10" holds the flipper for one frame.
            if (!zdat::ParseLongArg(t.substr(at + 1, dash - at - 1).c_str(), 1, 10000000L, &p.from) ||
                !zdat::ParseLongArg(t.substr(dash + 1).c_str(), p.from, 10000000L, &p.to))
                return false;
            o->presses.push_back(p);
        } else if (!std::strcmp(a, "--resumed")) {
            o->resumed = true;
        } else if (!std::strcmp(a, "--units")) {
            o->units = true;
        } else {
            return false;
        }
    }
    // Presses need the table, because flippers are stepped just when it is loaded. The clock test
    // uses the same rounded step that Run adds to NowMs: 16.6 ms counts as 17.
    return !(o->file && o->haveLevel) && (o->table || o->presses.empty()) &&
           zdat::ClockFits(o->frames, TruncToInt(o->frameMs + 0.5));
}

// Indexed by opcode, so the order must follow the opcode numbers; PrintCommand checks the range
// first.
const char* const kOpcodeNames[] = {
    "ENDLEVEL", "LOOP",      "ENDLOOP",        "ADDUNIT",     "HIDDENADDCUNIT", "MOVE",
    "MOVEPATH", "MOVECPATH", "SETPASSIVEPATH", "WAIT",        "FIRE",           "RETURN",
    "RESTORE",  "DELETE",    "PATHTIME",       "RESTORETIME", "STARTPOS",       "SETCSEQ",
};

// The arguments each opcode stores as floats (bit k-1 for argument k).
uint32_t FloatArgs(int32_t opcode) {
    // Shifts are one less than the argument number: the path moves mark arguments 6, 7 and 9,
    // which is the mask 0x160. An opcode that stores a float must be listed here, or PrintCommand
    // reads that argument as a whole number.
    switch (opcode) {
        case kOpAddUnit:
        case kOpHiddenAddUnit:
            return 1u << 8;
        case kOpMovePath:
        case kOpSetPassivePath:
            return (1u << 5) | (1u << 6) | (1u << 8);
        case kOpWait:
            return 1u;
        case kOpPathTime:
        case kOpRestoreTime:
            return 1u << 5;
        default:
            return 0;
    }
}

// Global because PrintCommand is called back by the sequence code, whose arguments carry no frame
// number.
long g_frame = 0;

// The three special events are told by their code and need no command. For other events a null cmd
// prints nothing.
void PrintCommand(int32_t event, uint32_t index, const SequenceCommand* cmd) {
    if (event == kTraceForcedExit) {
        std::printf("frame %ld forced-exit index %u\n", g_frame, index);
    } else if (event == kTraceBudgetPause) {
        std::printf("frame %ld budget-pause index %u\n", g_frame, index);
    } else if (event == kTraceTableEnd) {
        std::printf("frame %ld table-end\n", g_frame);
    } else if (cmd) {
        const bool known = cmd->Opcode >= 0 && cmd->Opcode <= kOpSetFrameSequence;
        // Guards the index into kOpcodeNames. An opcode outside the range prints as its number,
        // with its ten arguments as whole numbers.
        if (known) {
            std::printf("frame %ld command %u %s", g_frame, index, kOpcodeNames[cmd->Opcode]);
        } else {
            std::printf("frame %ld command %u opcode-%d", g_frame, index, cmd->Opcode);
        }
        const uint32_t floats = known ? FloatArgs(cmd->Opcode) : 0;
        for (int32_t k = 1; k <= 10; ++k) {
            if (floats & (1u << (k - 1))) {
                std::printf(" %g", static_cast<double>(CommandFloat(*cmd, k)));
            } else {
                std::printf(" %d", CommandInt(*cmd, k));
            }
        }
        std::printf("\n");
    }
}

// Holds the unit fields whose change makes an event in PrintUnitEvents; an event on another field
// needs that field added here and in Snap.
struct UnitSnapshot {
    int32_t active, state, leaving, firing, preFiring;
};

UnitSnapshot Snap(const EnemyUnit& u) { return {u.Active, u.State, u.Leaving, u.Firing, u.PreFiring}; }

// Compares the given snapshot with the units and shots as they are now. Run calls it several times
// a frame with different snapshots, so a change is told next to the update that caused it.
void PrintUnitEvents(const UnitSnapshot* before, const int32_t* shotsBefore) {
    for (int32_t i = 0; i < kEnemyUnitCount; ++i) {
        const UnitSnapshot& b = before[i];
        const EnemyUnit& u = EnemyUnits[i];
        const bool wasLive = b.active && b.state != kUnitDead;
        const bool live = IsUnitLive(u);
        // There is no continue here, so a unit that starts to leave or fire in the frame it was
        // added gets those lines too.
        if (!b.active && u.Active) {
            std::printf("frame %ld added unit %d group %d type %d at %.4f %.4f\n", g_frame, i, u.Group,
                        u.TypeIndex, u.X, u.Y);
        }
        // A live unit whose slot was emptied counts as escaped, whereas a killed one keeps its
        // slot active in the dead state. A slot emptied after the unit was already dead prints
        // nothing.
        if (wasLive && b.active && !u.Active) {
            std::printf("frame %ld escaped unit %d engaged %d\n", g_frame, i, u.Engaged);
            continue;
        }
        if (b.active && wasLive && u.Active && !live) std::printf("frame %ld killed unit %d\n", g_frame, i);
        if (b.active && !wasLive && live) std::printf("frame %ld revived unit %d\n", g_frame, i);
        if (!live) continue;
        // Arrival has no flag of its own; it is read from the step from moving to idle.
        if (b.state == kUnitMovingTo && u.State == kUnitIdle && b.active)
            std::printf("frame %ld arrived unit %d at %.4f %.4f\n", g_frame, i, u.X, u.Y);
        if (!b.leaving && u.Leaving) std::printf("frame %ld leaving unit %d\n", g_frame, i);
        if ((!b.firing && u.Firing) || (!b.preFiring && u.PreFiring))
            std::printf("frame %ld fire-animation unit %d\n", g_frame, i);
    }
    for (int32_t s = 0; s < EnemyShotCount; ++s) {
        const EnemyShot& shot = EnemyShots[s];
        // Just the start of a shot is told here. Its path and its end come from PrintShotEvents.
        if (!shotsBefore[s] && shot.Active)
            std::printf("frame %ld shot %d type %d from %.4f %.4f to %.4f %.4f\n", g_frame, s, shot.TypeIndex,
                        shot.X, shot.Y, shot.TargetX, shot.TargetY);
    }
}

// What the frame's events are told against.
struct FrameSnapshot {
    UnitSnapshot units[kEnemyUnitCount];
    int32_t shots[EnemyShotCount];
    int32_t effects[kEffectCount];
    float health[2];
    int32_t damage[2];
};

// Covers what the physics steps and the effect and shot updates can change, so it has to run
// before all of them.
void TakeSnapshot(FrameSnapshot* s) {
    for (int32_t i = 0; i < kEnemyUnitCount; ++i) s->units[i] = Snap(EnemyUnits[i]);
    for (int32_t i = 0; i < EnemyShotCount; ++i) s->shots[i] = EnemyShots[i].Active;
    for (int32_t i = 0; i < kEffectCount; ++i) s->effects[i] = Effects[i].Active;
    for (int32_t k = 0; k < 2; ++k) {
        s->health[k] = FlipperHealth[k];
        s->damage[k] = Flippers[k].DamageState;
    }
}

// Effects started and ended, every live shot, and flipper damage.
void PrintShotEvents(const FrameSnapshot& before) {
    // Start and end are read from the Active flag alone: an effect that ends and is replaced in
    // the same slot within one frame shows no change.
    for (int32_t i = 0; i < kEffectCount; ++i) {
        const Effect& e = Effects[i];
        if (!before.effects[i] && e.Active) {
            // The row is the start frame divided by the frames in a row: frame 24 with 12 to a row
            // is row 2. A type without a row length prints row 0 instead of dividing by zero.
            const EffectType& t = EffectTypes[e.TypeIndex];
            std::printf("frame %ld effect %d started type %d row %d frames %d-%d at %.4f %.4f\n", g_frame, i,
                        e.TypeIndex, t.FramesPerRow > 0 ? e.StartFrame / t.FramesPerRow : 0, e.StartFrame,
                        e.EndFrame, e.X, e.Y);
        } else if (before.effects[i] && !e.Active) {
            std::printf("frame %ld effect %d ended type %d\n", g_frame, i, e.TypeIndex);
        }
    }
    for (int32_t i = 0; i < EnemyShotCount; ++i) {
        const EnemyShot& shot = EnemyShots[i];
        if (before.shots[i] && !shot.Active) std::printf("frame %ld shot %d ended\n", g_frame, i);
        if (!shot.Active) continue;
        // Printed for a live shot in each frame, changed or not, so that its whole path can be
        // followed.
        std::printf("frame %ld shot %d at %.4f %.4f frame %d fireball %d roll %u returned %d\n", g_frame, i,
                    shot.X, shot.Y, SpriteInstances[shot.SpriteInstance].Frame, shot.FireballIndex,
                    shot.RollTimeLeftMs, shot.Returned);
    }
    for (int32_t k = 0; k < 2; ++k) {
        // Exact comparison is right here, as the snapshot is a plain copy: the values differ just
        // when something changed them.
        if (before.health[k] != FlipperHealth[k] || before.damage[k] != Flippers[k].DamageState)
            std::printf("frame %ld flipper %s health %.4f damage %d\n", g_frame, k == 0 ? "left" : "right",
                        FlipperHealth[k], Flippers[k].DamageState);
    }
}

// Overlapping ranges for one flipper merge. The answer depends on the frame number alone, so all
// physics steps of a frame see the same button state.
bool Pressed(const Options& o, int flipper) {
    for (const Press& p : o.presses)
        if (p.flipper == flipper && g_frame >= p.from && g_frame <= p.to) return true;
    return false;
}

// The table's part of a frame step: its physics steps up to the frame's time.
void RunPhysicsSteps(const Options& o, double frameClock, double* physicsClock) {
    // Time that does not fill a step stays in the difference of the two clocks for the next frame.
    // If a step were 5 ms, frames of 16 ms would run 3 steps each up to 64 ms and 4 steps in the
    // fifth, when the clock reaches 80.
    while (*physicsClock + PhysicsStepMs <= frameClock) {
        *physicsClock += PhysicsStepMs;
        // Both flippers move before the shot calls, so those work with the flipper state of the
        // same step.
        StepFlipper(0, Pressed(o, 0) ? 1 : 0, FlipperStepMs);
        StepFlipper(1, Pressed(o, 1) ? 1 : 0, FlipperStepMs);
        StepRollingFireballs();
        CollideEnemyShots();
        UpdateRollingShots();
        PlayFlipperSounds();
    }
}

// Shared by the failed load and the normal end of a run. The platform goes last, after the display
// and the buffers that were made while it was up.
void ReleaseTableDisplay() {
    ReleaseDisplay();
    ReleaseRenderBuffers();
    plat::Shutdown();
}

// The table through start-up's own loading on the headless display; false
// with the reason on stderr.
bool LoadTableData() {
    // Needs the headless platform and the mounted table archive, which Run sets up first. The
    // descriptor is cleared, given its size and format and set up before the window is made and
    // the data loaded.
    Display = DisplayDescriptor{};
    Display.width = 1024;
    Display.height = 768;
    Display.format = kDisplayFormat32Bit;
    DisplayDevice.BackBufferCount = 1;
    SetupDisplayDescriptor(&Display);
    if (!RegisterMainWindowClass(0) || !CreateMainWindow(0, 0, "zdat level run")) {
        std::fprintf(stderr, "zdat level run: no display\n");
        return false;
    }
    // The result is null on success and otherwise text that says what failed. By then a window
    // exists, so this path releases the display.
    if (const char* failed = LoadStartupData()) {
        std::fprintf(stderr, "zdat level run: the table did not load: %s\n", failed);
        ReleaseTableDisplay();
        return false;
    }
    SplashShown = 0;
    MainMenuShown = 0;
    ResetFlippers();
    // Health is set to full before the damage is worked out, so the first snapshot does not start
    // from an older damage state.
    FlipperHealth[0] = FlipperHealth[1] = FullFlipperHealth;
    UpdateFlipperDamage();
    return true;
}

// Goes through the game's DamageUnit instead of clearing the slot, so a kill has the effects a hit
// in play would have. The largest float stands for more damage than a unit can hold. A group
// without live units changes nothing.
void KillGroup(long group) {
    for (int32_t i = 0; i < kEnemyUnitCount; ++i) {
        EnemyUnit& u = EnemyUnits[i];
        if (!IsUnitLive(u) || u.Group != group) continue;
        DamageUnit(i, -1, u.X, u.Y, std::numeric_limits<float>::max(), nullptr, nullptr, nullptr);
    }
}

// As the explode pickup hits them: any source but a ball, 100 damage at each
// boss's own position (a boss still descending takes none).
void KillBosses() {
    // The outcome is found by comparing the active flags around the hit; the points and the tag
    // are required by the call and not used.
    int32_t wasActive[kBossCount];
    for (int32_t n = 0; n < kBossCount; ++n) wasActive[n] = IsBossActive(&Bosses[n]);
    int points = 0, tag = 0;
    HitBossesWithBall(-1, 0.0f, 0.0f, 100.0f, &points, &tag);
    for (int32_t n = 0; n < kBossCount; ++n)
        if (wasActive[n] && !IsBossActive(&Bosses[n])) std::printf("frame %ld killed boss %d\n", g_frame, n);
}

// The order of the set-up matters: archives, then the table, then the level script, then the seed,
// and the current level last. Bad usage returns 2 and a failed set-up 1; reaching the frame limit
// without a level end still returns 0.
int Run(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, &o)) return Usage();

    std::error_code ec;
    if (o.table) {
        // Mounted before DATA's folder may become the working directory.
        const char* why = nullptr;
        // If the platform does not start, MountArchive is not called and why stays null, so the
        // message uses its fallback text.
        if (!plat::InitWithArgs({"--headless"}) || !MountArchive(o.table, &why)) {
            std::fprintf(stderr, "zdat level run: cannot mount the table %s: %s\n", o.table,
                         why ? why : "not an archive");
            return 1;
        }
    }
    // Compares the two arguments as text, so the same archive written with another path is not
    // recognised as the same one.
    if (o.table && !std::strcmp(o.table, o.data)) {
        // The table's archive holds the level data too.
    } else if (std::filesystem::is_directory(o.data, ec)) {
        if (chdir(o.data) != 0) {
            std::fprintf(stderr, "zdat level run: cannot enter %s\n", o.data);
            return 1;
        }
    } else {
        const char* why = nullptr;
        if (!MountArchive(o.data, &why)) {
            std::fprintf(stderr, "zdat level run: cannot mount %s: %s\n", o.data,
                         why ? why : "not an archive");
            return 1;
        }
    }
    // The table's loading reads the level script too: the level comes after it.
    if (o.table && !LoadTableData()) return 1;
    if (!AllocFrameSequenceBuffer()) {
        std::fprintf(stderr, "zdat level run: out of memory\n");
        return 1;
    }
    int32_t slot = static_cast<int32_t>(o.level);
    if (o.file) {
        // A single file borrows slot 1 of the script's records, because MakeLevelCurrent takes a
        // slot number and not a record.
        slot = 1;
        LevelRecord& rec = LevelRecords[slot];
        ClearLevelRecord(&rec);
        std::snprintf(rec.FileName, sizeof rec.FileName, "%s", o.file);
        if (!ParseLevelFile(&rec)) {
            std::fprintf(stderr, "zdat level run: cannot open the level file %s\n", rec.FileName);
            return 1;
        }
        // Marks the borrowed slot as valid, since MakeLevelCurrent below is expected to refuse an
        // invalid level.
        rec.Valid = 1;
    } else if (!LoadLevelScript()) {
        std::fprintf(stderr, "zdat level run: cannot open the level script RES\\SA_LEVEL.SCC\n");
        return 1;
    }

    // With a table, LoadTableData has already set up the display and loaded the data. Without one,
    // this block supplies the descriptor, a camera and the sprites, and empties the unit, effect
    // and shot arrays.
    if (!o.table) {
        Display = DisplayDescriptor{};
        Display.width = 1024;
        Display.height = 768;
        Display.format = kDisplayFormat32Bit;
        SetupDisplayDescriptor(&Display);
        TableDepthMap.camera = zdat::DemoTableCamera();
        // Missing sprites give a warning and the run goes on, unlike the other load failures,
        // which end it.
        if (!LoadShooterSprites())
            std::fprintf(stderr, "zdat level run: some shooter sprites did not load\n");
        InitEnemyUnits();
        InitEffects();
        InitEnemyShots();
    }
    // Set after all loading, so random numbers drawn while loading cannot shift the run: the level
    // and the frames start from the given seed.
    RandomSeed = static_cast<uint32_t>(o.seed);
    ResumedGame = o.resumed ? 1 : 0;
    if (!MakeLevelCurrent(slot)) {
        std::fprintf(stderr, "zdat level run: level %d is not a valid level\n", slot);
        return 1;
    }
    ResetLevelSequence();
    std::printf("level %d time %u\n", slot, LevelTimeLeft);

    FrameDelta = o.frameMs;
    // The game gets the frame time twice, exact and rounded. At 16.6 ms NowMs grows by 17 a frame,
    // while frameClock, which paces the physics, grows by 16.6: after 10 frames they stand at 170
    // and about 166.
    FrameDeltaMs = TruncToInt(o.frameMs + 0.5);
    NowMs = 0;
    SequenceTrace = PrintCommand;
    UnitSnapshot before[kEnemyUnitCount];
    int32_t shotsBefore[EnemyShotCount];
    FrameSnapshot frameBefore;
    double frameClock = 0.0, physicsClock = 0.0;
    for (g_frame = 1; g_frame <= o.frames; ++g_frame) {
        NowMs += FrameDeltaMs;
        frameClock += o.frameMs;
        // Kills come before the frame's updates and are told against a snapshot of their own.
        // Several on one frame run in the order of the command line.
        for (const Kill& k : o.kills) {
            if (k.frame == g_frame) {
                for (int32_t i = 0; i < kEnemyUnitCount; ++i) before[i] = Snap(EnemyUnits[i]);
                for (int32_t s = 0; s < EnemyShotCount; ++s) shotsBefore[s] = EnemyShots[s].Active;
                if (k.bosses) {
                    KillBosses();
                } else {
                    KillGroup(k.group);
                }
                PrintUnitEvents(before, shotsBefore);
            }
        }
        // Taken after the kills, so their deaths are not reported a second time.
        TakeSnapshot(&frameBefore);
        if (o.table) RunPhysicsSteps(o, frameClock, &physicsClock);
        UpdateEffects();
        UpdateEnemyShots();
        // Tells what the physics, effects and shots did to the units. The fresh snapshot below
        // then limits the next report to UpdateEnemyUnits; with the old one, these events would
        // print twice.
        PrintUnitEvents(frameBefore.units, frameBefore.shots);
        for (int32_t i = 0; i < kEnemyUnitCount; ++i) before[i] = Snap(EnemyUnits[i]);
        for (int32_t s = 0; s < EnemyShotCount; ++s) shotsBefore[s] = EnemyShots[s].Active;
        UpdateEnemyUnits();
        PrintUnitEvents(before, shotsBefore);
        // Uses the snapshot from the start of the updates, so effects, shots and flippers are told
        // once for the whole frame.
        PrintShotEvents(frameBefore);
        // The result is kept until the end of the loop body, so the last frame still prints its
        // status and unit lines before the level-end line.
        const int32_t ended = CheckLevelEnd();
        const LevelRecord& level = CurrentLevel;
        // A dash means that no wait is active, "held" that one is active while a unit still moves,
        // and a number is the level's WaitMs.
        char wait[32] = "-";
        if (level.WaitActive) {
            if (IsAnyUnitMoving()) {
                std::snprintf(wait, sizeof wait, "held");
            } else {
                std::snprintf(wait, sizeof wait, "%u", level.WaitMs);
            }
        }
        std::printf("frame %ld index %u wait %s time %u\n", g_frame, level.CommandIndex, wait, LevelTimeLeft);
        if (o.units) {
            for (int32_t i = 0; i < kEnemyUnitCount; ++i) {
                const EnemyUnit& u = EnemyUnits[i];
                if (!IsUnitLive(u)) continue;
                std::printf("frame %ld unit %d group %d type %d state %d x %.4f y %.4f frame %d\n", g_frame,
                            i, u.Group, u.TypeIndex, u.State, u.X, u.Y, u.PhaseFrame);
            }
        }
        if (ended) {
            // The bonus depends on no engaged unit having escaped; units that escaped without
            // being engaged do not count against it.
            std::printf("frame %ld level-end %s\n", g_frame,
                        level.EngagedEscapedCount == 0 ? "bonus" : "no-bonus");
            break;
        }
    }
    // The trace is taken out before the script is reset, so nothing prints during the clean-up.
    // The table's display goes last.
    SequenceTrace = nullptr;
    ResetLevelScript();
    UnmountAllArchives();
    if (o.table) ReleaseTableDisplay();
    return 0;
}

}  // namespace

ZDAT_COMMAND(
    "level run",
    "DATA [--level N | --file LEVELFILE] [options]: one level's sequence run frame by frame with its "
    "events; --table ARCHIVE adds the table's flippers and rolling fireballs",
    Run);
