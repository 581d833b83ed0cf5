/*
 * Adds game commands to the headless script runner: some check or wait for state, others post
 * commands, click menus, place balls, start loads or print values. A handler checks its arguments
 * and answers Continue, Error with a message, or Retry to be run again later. State is reached by
 * name through tables of small reader functions. RegisterShellScriptCommands installs the handlers
 * and clears what they remember, while RunScriptPlayHooks does the continuing work that autoplay,
 * rescue and target switch on, and counts kills. Both sides share one PlayHooks record.
 */
#include "shell/shell_script.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "audio/sound_slots.h"
#include "game/bonus_pickups.h"
#include "game/bosses.h"
#include "game/enemy_units.h"
#include "game/game_flow.h"
#include "graphics/true_color_sprites.h"
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/headless/headless_input.h"
#include "platform/headless/script.h"
#include "platform/messages.h"
#include "platform/threads.h"
#include "resources/helpers.h"
#include "resources/score_file.h"
#include "shell/frame_step.h"
#include "shell/input.h"
#include "shell/menus.h"
#include "shell/shell_state.h"
#include "shell/soak_check.h"
#include "shell/startup.h"
#include "table/autoplayer.h"
#include "table/balls.h"
#include "table/loader_thread.h"
#include "table/surface_map.h"
#include "table/table_loading.h"

namespace {

using plat::headless::ScriptCall;
using plat::headless::ScriptResult;

// A name paired with a function that reads the value at the time of the call, so a waiting line
// sees changes from one try to the next.
struct NamedFlag {
    const char* name;
    int64_t (*read)();
};

// The lambdas capture nothing and so convert to plain function pointers, but only if they return
// exactly int64_t. That is why the narrower values are widened with int64_t{}, whose braces also
// refuse a lossy conversion at compile time. A new flag needs just a row here to work in both
// expect and until.
const NamedFlag kFlags[] = {
    {"StartupPending", [] { return int64_t{StartupPending}; }},
    {"AppActive", [] { return int64_t{AppActive}; }},
    {"MainMenuShown", [] { return int64_t{MainMenuShown}; }},
    {"SplashShown", [] { return int64_t{SplashShown}; }},
    {"QuickTipsShown", [] { return int64_t{QuickTipsShown}; }},
    {"PauseMenuOpen", [] { return int64_t{PauseMenuOpen}; }},
    {"PauseHoldFrames", [] { return int64_t{PauseHoldFrames}; }},
    {"ModalDialogDepth", [] { return int64_t{ModalDialogDepth}; }},
    {"MenuLoopActive", [] { return int64_t{MenuLoopActive}; }},
    {"LoadingInProgress", [] { return int64_t{IsLoading()}; }},
    {"AttractMode", [] { return int64_t{AttractMode}; }},
    {"GameFinished", [] { return int64_t{GameFinished}; }},
    {"HighScorePending", [] { return int64_t{HighScorePending}; }},
    {"ResumedGame", [] { return int64_t{ResumedGame}; }},
    {"VideoModeChanged", [] { return int64_t{VideoModeChanged}; }},
    {"SafeModeSwitch", [] { return int64_t{SafeModeSwitch}; }},
    {"RestartSwitch", [] { return int64_t{RestartSwitch}; }},
    {"PhysicsStepsRun", [] { return PhysicsStepsRun; }},
    {"LeftFlipperInput", [] { return int64_t{LeftFlipperInput}; }},
    {"RightFlipperInput", [] { return int64_t{RightFlipperInput}; }},
    {"NudgeLeftInput", [] { return int64_t{NudgeLeftInput}; }},
    {"NudgeUpInput", [] { return int64_t{NudgeUpInput}; }},
    {"NudgeRightInput", [] { return int64_t{NudgeRightInput}; }},
    {"StartInput", [] { return int64_t{StartInput}; }},
};

// Like NamedFlag, but the reader takes a record index and gives a double, so whole and fractional
// fields share one comparison. The readers do not check the index; callers must do so first.
struct NamedField {
    const char* name;
    double (*read)(int index);
};

const NamedField kBossFields[] = {
    {"Loaded", [](int n) { return static_cast<double>(Bosses[n].Loaded); }},
    {"Active", [](int n) { return static_cast<double>(Bosses[n].Active); }},
    {"State", [](int n) { return static_cast<double>(Bosses[n].State); }},
    {"HitPoints", [](int n) { return static_cast<double>(Bosses[n].HitPoints); }},
    {"AppearLeftMs", [](int n) { return static_cast<double>(Bosses[n].AppearLeftMs); }},
    {"PhaseFrame", [](int n) { return static_cast<double>(Bosses[n].PhaseFrame); }},
    {"HeightOffset", [](int n) { return static_cast<double>(Bosses[n].HeightOffset); }},
};

const NamedField kPickupFields[] = {
    {"Active", [](int p) { return static_cast<double>(Pickups[p].Active); }},
    {"Kind", [](int p) { return static_cast<double>(Pickups[p].Kind); }},
    {"X", [](int p) { return static_cast<double>(Pickups[p].X); }},
    {"Y", [](int p) { return static_cast<double>(Pickups[p].Y); }},
    {"LifetimeLeftMs", [](int p) { return static_cast<double>(Pickups[p].LifetimeLeftMs); }},
};

const NamedField kUnitFields[] = {
    {"Active", [](int i) { return static_cast<double>(EnemyUnits[i].Active); }},
    {"Live", [](int i) { return static_cast<double>(IsUnitLive(EnemyUnits[i])); }},
    {"State", [](int i) { return static_cast<double>(EnemyUnits[i].State); }},
    {"TypeIndex", [](int i) { return static_cast<double>(EnemyUnits[i].TypeIndex); }},
    {"Group", [](int i) { return static_cast<double>(EnemyUnits[i].Group); }},
    {"Engaged", [](int i) { return static_cast<double>(EnemyUnits[i].Engaged); }},
    {"Leaving", [](int i) { return static_cast<double>(EnemyUnits[i].Leaving); }},
    {"HitPoints", [](int i) { return static_cast<double>(EnemyUnits[i].HitPoints); }},
    {"X", [](int i) { return static_cast<double>(EnemyUnits[i].X); }},
    {"Y", [](int i) { return static_cast<double>(EnemyUnits[i].Y); }},
};

// A field of boss N, unit N or pickup P by name; false for an unknown field.
template <size_t N>
bool ReadRecordField(const NamedField (&fields)[N], const std::string& name, int index, double* out) {
    // N is deduced from the array, so the search covers the whole table without a separate count.
    // On an unknown name *out is left untouched.
    for (const NamedField& f : fields) {
        if (name != f.name) continue;
        *out = f.read(index);
        return true;
    }
    return false;
}

// expect boss N FIELD VALUE, expect unit N FIELD VALUE, expect pickup P FIELD VALUE.
template <size_t N>
ScriptResult ExpectRecordField(const ScriptCall& c, int count, const NamedField (&fields)[N]) {
    // Reads args[1] to args[3] without checking their number; Expect calls it only with four
    // arguments.
    int64_t index = 0;
    double want = 0.0;
    // The index is checked before a reader touches the record array. With a count of 3, indexes 0
    // to 2 pass and 3 is an error.
    if (!plat::headless::ParseInteger(c.args[1], &index) || index < 0 || index >= count)
        return ScriptResult::Error("expect " + c.args[0] + " needs an index below " + std::to_string(count));
    if (!plat::headless::ParseNumber(c.args[3], &want))
        return ScriptResult::Error("expect " + c.args[0] + " needs a number");
    double have = 0.0;
    if (!ReadRecordField(fields, c.args[2], static_cast<int>(index), &have))
        return ScriptResult::Error("unknown " + c.args[0] + " field '" + c.args[2] + "'");
    // The comparison is exact. A float field is widened to double, so a stored 0.5 matches "0.5",
    // but a stored 0.1f does not match "0.1".
    if (have != want)
        return ScriptResult::Error(c.args[0] + " " + c.args[1] + " " + c.args[2] + " is " +
                                   std::to_string(have) + ", expected " + c.args[3]);
    return ScriptResult::Continue();
}

// ball place K pickup P: ball K stands on live pickup P.
ScriptResult BallOnPickup(const ScriptCall& c) {
    // Ball reaches this for a four-argument call whose third word is "pickup"; the other words are
    // checked here.
    int64_t ball = 0, pickup = 0;
    if (c.args.size() != 4 || c.args[0] != "place" || c.args[2] != "pickup" ||
        !plat::headless::ParseInteger(c.args[1], &ball) ||
        !plat::headless::ParseInteger(c.args[3], &pickup) || ball < 0 || ball >= 3 || pickup < 0 ||
        pickup >= kPickupCount)
        return ScriptResult::Error("ball needs 'place K pickup P'");
    const Pickup& p = Pickups[pickup];
    if (!p.Active) return ScriptResult::Error("pickup " + c.args[3] + " is not live");
    // Only the position changes, with the previous position set equal to it so that no travel from
    // the old place remains. Velocity, lane and hold state stay as they were, and an inactive ball
    // is not put in play; PlaceBall is the one that sets those.
    BallRecord& b = Balls[ball];
    b.X = b.PrevX = p.X;
    b.Y = b.PrevY = p.Y;
    return ScriptResult::Continue();
}

// These names serve expect game, until game and show game. The table is separate from kFlags: a
// load in progress is "Loading" here and "LoadingInProgress" there. ActiveBalls is the sum of the
// three Active fields.
const NamedFlag kGameValues[] = {
    {"Score", [] { return int64_t{Score}; }},
    {"LastAwardTimesWorld", [] { return int64_t{LastAwardTimesWorld}; }},
    {"Lives", [] { return int64_t{Lives}; }},
    {"LevelCounter", [] { return int64_t{LevelCounter}; }},
    {"World", [] { return int64_t{World}; }},
    {"Mission", [] { return int64_t{Mission}; }},
    {"BackgroundIndex", [] { return int64_t{BackgroundIndex}; }},
    {"LoadsStarted", [] { return LoadsStarted; }},
    {"StartDelay", [] { return int64_t{StartDelay}; }},
    {"GameFinished", [] { return int64_t{GameFinished}; }},
    {"ResumedGame", [] { return int64_t{ResumedGame}; }},
    {"HighScorePending", [] { return int64_t{HighScorePending}; }},
    {"SavedPresent", [] { return int64_t{SavedGameToWrite.Present}; }},
    {"ActiveBalls", [] { return int64_t{Balls[0].Active + Balls[1].Active + Balls[2].Active}; }},
    {"LiveUnits", [] { return int64_t{CountLiveUnits()}; }},
    {"Loading", [] { return int64_t{IsLoading()}; }},
    {"NowMs", [] { return int64_t{NowMs}; }},
};

// Declared ahead because ReadGameValue needs it, while the hooks that hold the count are defined
// further down.
int64_t KillsSeen();

// A game value by name; table objects as ObjectFrameN (N 0..255).
bool ReadGameValue(const std::string& name, int64_t* out) {
    // Fixed names are tried first, then the patterns with a number inside. A pattern whose number
    // is out of range ends in false, so the caller reports it as an unknown game value.
    for (const NamedFlag& v : kGameValues) {
        if (name != v.name) continue;
        *out = v.read();
        return true;
    }
    const std::string prefix = "ObjectFrame";
    int64_t i = 0;
    // rfind with position 0 tests for a prefix without searching the rest of the name.
    // "ObjectFrame12" leaves "12" to parse and reads TableObjects[12].
    if (name.rfind(prefix, 0) == 0 && plat::headless::ParseInteger(name.substr(prefix.size()), &i) &&
        i >= 0 && i < TableObjectCount) {
        *out = TableObjects[i].Frame;
        return true;
    }
    // Ball0X .. Ball2VelY: the ball's position and velocity, truncated.
    if (name.size() > 5 && name.rfind("Ball", 0) == 0 && name[4] >= '0' && name[4] <= '2') {
        // "Ball1VelY" gives '1' - '0' = 1, hence Balls[1], and the field "VelY". The length test
        // above makes sure that at least one character follows the digit.
        const BallRecord& b = Balls[name[4] - '0'];
        const std::string field = name.substr(5);
        const float v = field == "X" ? b.X : field == "Y" ? b.Y : field == "VelX" ? b.VelX : b.VelY;
        // The chain above falls back to VelY for an unknown field, so the name has to be checked
        // before v is handed out.
        if (field != "X" && field != "Y" && field != "VelX" && field != "VelY") return false;
        *out = TruncToInt(v);
        return true;
    }
    if (name == "Kills") {
        *out = KillsSeen();
        return true;
    }
    const std::string units = "UnitsOfType";
    if (name.rfind(units, 0) == 0 && plat::headless::ParseInteger(name.substr(units.size()), &i) && i >= 0 &&
        i < kEnemyUnitTypeCount) {
        *out = 0;
        // Counts the live units of the type at this moment, starting from zero on each call;
        // "UnitsOfType3" with no such unit gives 0 and still counts as a known name.
        for (const EnemyUnit& u : EnemyUnits)
            if (IsUnitLive(u) && u.TypeIndex == i) ++*out;
        return true;
    }
    return false;
}

ScriptResult ExpectGame(const ScriptCall& c) {
    // Needs the three arguments Expect has counted. The wanted number is parsed before the name is
    // looked up, so a line wrong in both reports the number.
    int64_t want = 0;
    int64_t have = 0;
    if (!plat::headless::ParseInteger(c.args[2], &want))
        return ScriptResult::Error("expect game needs a number");
    if (!ReadGameValue(c.args[1], &have))
        return ScriptResult::Error("unknown game value '" + c.args[1] + "'");
    if (have != want)
        return ScriptResult::Error(c.args[1] + " is " + std::to_string(have) + ", expected " + c.args[2]);
    return ScriptResult::Continue();
}

ScriptResult ExpectSound(const ScriptCall& c) {
    int64_t slot = 0;
    int64_t want = 0;
    if (!plat::headless::ParseInteger(c.args[1], &slot) || slot < 0 || slot >= kSoundSlotCount ||
        !plat::headless::ParseInteger(c.args[2], &want))
        return ScriptResult::Error("expect sound needs a slot 0..255 and a count");
    // This is the number of play requests held for the slot, compared exactly: one request more
    // than expected fails as surely as one fewer.
    const int64_t have = SoundPlayRequests[slot];
    if (have != want)
        return ScriptResult::Error("sound " + c.args[1] + " requested " + std::to_string(have) +
                                   " times, expected " + c.args[2]);
    return ScriptResult::Continue();
}

// Frames each waiting "until" line has waited.
std::map<int, int64_t>& UntilFrames() {
    // Keyed by script line, so two until lines keep separate counts. The count must live outside
    // the handler because Retry returns from it and a later call goes on from there.
    static std::map<int, int64_t> frames;
    return frames;
}

// until game|flag NAME VALUE MAXFRAMES, until boss|unit N FIELD VALUE MAXFRAMES:
// lets frames run until the value is reached.
ScriptResult Until(const ScriptCall& c) {
    // The three forms differ only in how they read the value. Each fills reached for the decision
    // and what, have and want for the message, and the waiting below is common to all.
    int64_t most = 0;
    bool reached = false;
    std::string what, have, want;
    if (c.args.size() == 4 && c.args[0] == "game") {
        int64_t wanted = 0, value = 0;
        if (!plat::headless::ParseInteger(c.args[2], &wanted) ||
            !plat::headless::ParseInteger(c.args[3], &most) || most < 0)
            return ScriptResult::Error("until needs 'game NAME VALUE MAXFRAMES'");
        if (!ReadGameValue(c.args[1], &value))
            return ScriptResult::Error("unknown game value '" + c.args[1] + "'");
        // Only equality ends the wait. A value that jumps past the wanted one between two tries is
        // missed: a score going from 900 to 1100 does not satisfy 1000.
        reached = value == wanted;
        what = c.args[1];
        have = std::to_string(value);
        want = c.args[2];
    } else if (c.args.size() == 4 && c.args[0] == "flag") {
        int64_t wanted = 0;
        const NamedFlag* flag = nullptr;
        for (const NamedFlag& f : kFlags)
            if (c.args[1] == f.name) flag = &f;
        if (!plat::headless::ParseInteger(c.args[2], &wanted) ||
            !plat::headless::ParseInteger(c.args[3], &most) || most < 0)
            return ScriptResult::Error("until needs 'flag NAME VALUE MAXFRAMES'");
        if (!flag) return ScriptResult::Error("unknown flag '" + c.args[1] + "'");
        const int64_t value = flag->read();
        reached = value == wanted;
        what = c.args[1];
        have = std::to_string(value);
        want = c.args[2];
    } else if (c.args.size() == 5 && (c.args[0] == "boss" || c.args[0] == "unit")) {
        const bool boss = c.args[0] == "boss";
        int64_t index = 0;
        double wanted = 0.0, value = 0.0;
        // The limit for the index depends on the record kind, and it must hold before
        // ReadRecordField runs, because the readers index the arrays directly.
        if (!plat::headless::ParseInteger(c.args[1], &index) || index < 0 ||
            index >= (boss ? kBossCount : kEnemyUnitCount) ||
            !plat::headless::ParseNumber(c.args[3], &wanted) ||
            !plat::headless::ParseInteger(c.args[4], &most) || most < 0)
            return ScriptResult::Error("until needs '" + c.args[0] + " N FIELD VALUE MAXFRAMES'");
        const bool known = boss ? ReadRecordField(kBossFields, c.args[2], static_cast<int>(index), &value)
                                : ReadRecordField(kUnitFields, c.args[2], static_cast<int>(index), &value);
        if (!known) return ScriptResult::Error("unknown " + c.args[0] + " field '" + c.args[2] + "'");
        reached = value == wanted;
        what = c.args[0] + " " + c.args[1] + " " + c.args[2];
        have = std::to_string(value);
        want = c.args[3];
    } else {
        return ScriptResult::Error(
            "until needs 'game|flag NAME VALUE MAXFRAMES' or 'boss|unit N FIELD VALUE MAXFRAMES'");
    }
    // The first try creates the entry with 0. This is a reference into the map, so it must not be
    // used once the entry is erased.
    int64_t& waited = UntilFrames()[c.line];
    // Success is tested before the limit, so a value reached on the last permitted try still
    // passes. Erasing the entry lets the same line start from 0 if it runs again.
    if (reached) {
        UntilFrames().erase(c.line);
        return ScriptResult::Continue();
    }
    // With MAXFRAMES 2 the line retries twice and fails on its third try; with 0 the value must
    // hold at once.
    if (waited >= most) {
        UntilFrames().erase(c.line);
        return ScriptResult::Error(what + " is " + have + " after " + std::to_string(most) +
                                   " frames, expected " + want);
    }
    ++waited;
    return ScriptResult::Retry();
}

// command ID: posts WM_COMMAND with the id to the main window.
ScriptResult Command(const ScriptCall& c) {
    int64_t id = 0;
    if (c.args.size() != 1 || !plat::headless::ParseInteger(c.args[0], &id) || id < 0 || id > 0xFFFF)
        return ScriptResult::Error("command needs an id 0..65535");
    // WM_COMMAND carries the id in the low 16 bits of wParam, hence the limit above. The message
    // is posted, not sent, so its effect comes when the queue is served; an until line can wait
    // for it.
    plat::PostMessage(MainWindow, plat::WM_COMMAND, static_cast<plat::WParam>(id), 0);
    return ScriptResult::Continue();
}

// Ball K in play at (x, y) with that velocity, out of the lane, unheld,
// uncarried and undrained.
void PlaceBall(int k, float x, float y, float vx, float vy) {
    // The caller must pass k from 0 to 2. The previous position is set with the new one so that
    // the move does not look like travel across the table.
    BallRecord& b = Balls[k];
    b.Active = 1;
    b.X = b.PrevX = x;
    b.Y = b.PrevY = y;
    b.VelX = vx;
    b.VelY = vy;
    b.InLaunchLane = 0;
    b.HoldSteps = 0;
    b.FlipperContact = -1;
    b.CarrySteps = 0;
    b.DrainTime = 0;
}

// The script's hooks into a real game (tests only): the autoplayer on the
// flippers, the last ball saved as it falls, the ball sent after a spell
// without hits.
struct PlayHooks {
    // The switches that script lines set and RunScriptPlayHooks reads. The initial values mean
    // that nothing is switched on.
    bool autoplay = false;
    bool rescue = false;
    int targetBall = -1;  // the ball "target K idle MS" sends, -1 none
    // Hitless play allowed before the ball is sent, and the hitless time gathered so far, both in
    // milliseconds.
    int64_t idleLimitMs = 0;
    int64_t idleMs = 0;
    // Hit points and live state at the last TakeHitsSinceLastFrame call, against which the next
    // call compares. They are refreshed only when that function runs.
    float unitHitPoints[kEnemyUnitCount] = {};
    bool unitLive[kEnemyUnitCount] = {};
    float bossHitPoints[kBossCount] = {};
    // Kills seen since the script began (the game value Kills).
    int64_t kills = 0;
    // Live units and active bosses at the last hook call. These are separate from the hit records
    // above because kills are watched even when no ball is being targeted.
    bool killWatchLive[kEnemyUnitCount] = {};
    bool killWatchBoss[kBossCount] = {};
};

PlayHooks& Hooks() {
    static PlayHooks hooks;
    return hooks;
}

int64_t KillsSeen() { return Hooks().kills; }

constexpr float kTargetDropY = 150.0f;
constexpr float kTargetRiseSpeed = 9.0f;

// The first free pixel of column x from row y down, or -1.
int FirstFreeRowBelow(int x, int y) {
    // A column off the map has no free row. A negative y starts at row 0, and a y at or past the
    // map's height skips the loop and gives -1.
    if (x < 0 || x >= CollisionMap.width) return -1;
    for (int row = y < 0 ? 0 : y; row < CollisionMap.height; ++row)
        if (SurfaceAt(0, x, row) == SurfaceFree) return row;
    return -1;
}

// target K: ball K rises at 9 px a step from the first free pixel 150 px or
// more below the live unit or active boss nearest to it; with none, from the
// first free pixel at or below (512, 1200).
void TargetBall(int k) {
    // Works in three steps: find the nearest target, find a free pixel under it, and place the
    // ball there moving up. The caller must pass k from 0 to 2.
    const BallRecord& b = Balls[k];
    bool found = false;
    float bestX = 0.0f, bestY = 0.0f, best = 0.0f;
    auto consider = [&](float x, float y) {
        // Squared distance is enough to compare. For a ball at (500, 900), a unit at (300, 200)
        // gives 530000 and a boss at (600, 400) gives 260000, so the boss is taken. On a tie the
        // first one considered stays, and units come before bosses.
        const float d = (x - b.X) * (x - b.X) + (y - b.Y) * (y - b.Y);
        if (found && d >= best) return;
        found = true;
        best = d;
        bestX = x;
        bestY = y;
    };
    // A unit's glide offset is added to its position, so the ball is aimed at the sum of the two.
    for (const EnemyUnit& u : EnemyUnits)
        if (IsUnitLive(u)) consider(u.X + u.GlideX, u.Y + u.GlideY);
    for (const BossRecord& boss : Bosses)
        if (IsBossActive(&boss)) consider(boss.X, boss.Y);
    // y = -1 stands for no place yet, which sends both cases, no target and no free pixel under
    // the target, to the fallback below.
    int x = 512, y = -1;
    if (found) {
        x = TruncToInt(bestX);
        // The start row is rounded up so that the ball is not nearer than the drop distance: a
        // target at y 400.5 gives 550.5 and a search from row 551.
        y = FirstFreeRowBelow(x, TruncToInt(std::ceil(bestY + kTargetDropY)));
    }
    if (y < 0) {
        x = 512;
        y = FirstFreeRowBelow(x, 1200);
    }
    // With no free pixel in the fallback column either, the ball keeps its place and motion.
    if (y < 0) return;
    // Rows grow downward, so a rising ball has a negative y velocity.
    PlaceBall(k, static_cast<float>(x), static_cast<float>(y), 0.0f, -kTargetRiseSpeed);
}

// Whether a unit or a boss lost hit points (or a unit died) since the last
// frame of play; the records are kept for the next frame.
bool TakeHitsSinceLastFrame() {
    PlayHooks& h = Hooks();
    bool hit = false;
    // The loops go on after a hit is found, since each record must be brought up to date; stopping
    // early would report the remaining damage again on the next call.
    for (int i = 0; i < kEnemyUnitCount; ++i) {
        const EnemyUnit& u = EnemyUnits[i];
        const bool live = IsUnitLive(u);
        // Only a unit that was live at the last call can count, so a new unit appearing in a slot
        // that was not live is no hit. A unit going from 3 to 2 points counts, and so does one
        // that is no longer live.
        if (h.unitLive[i] && (!live || u.HitPoints < h.unitHitPoints[i])) hit = true;
        h.unitLive[i] = live;
        h.unitHitPoints[i] = u.HitPoints;
    }
    for (int n = 0; n < kBossCount; ++n) {
        // Only a drop counts. A boss whose points rise, as when they are filled again, just has
        // the higher value recorded.
        if (Bosses[n].HitPoints < h.bossHitPoints[n]) hit = true;
        h.bossHitPoints[n] = Bosses[n].HitPoints;
    }
    return hit;
}

// autoplay on|off: the attract game's autoplayer works the flippers of a
// real game (nudges untouched).
ScriptResult Autoplay(const ScriptCall& c) {
    if (c.args.size() != 1 || (c.args[0] != "on" && c.args[0] != "off"))
        return ScriptResult::Error("autoplay needs 'on' or 'off'");
    Hooks().autoplay = c.args[0] == "on";
    // Switching on clears the autoplayer first, so it does not go on from an earlier run.
    // Repeating "on" clears it again; "off" leaves its state alone.
    if (Hooks().autoplay) ResetAutoplayer();
    return ScriptResult::Continue();
}

// rescue on|off: while on, a last ball fallen below the table is sent back
// by "target 0" before it counts as lost.
ScriptResult Rescue(const ScriptCall& c) {
    if (c.args.size() != 1 || (c.args[0] != "on" && c.args[0] != "off"))
        return ScriptResult::Error("rescue needs 'on' or 'off'");
    // Only the switch is set here. RunScriptPlayHooks looks for the fallen ball each time it runs
    // with the game in play.
    Hooks().rescue = c.args[0] == "on";
    return ScriptResult::Continue();
}

// target K; target K idle MS (from now on, target K after every MS of play
// in which no unit or boss was hit); target off.
ScriptResult Target(const ScriptCall& c) {
    PlayHooks& h = Hooks();
    if (c.args.size() == 1 && c.args[0] == "off") {
        // Clearing the ball number is enough, because the limit and the gathered time are read
        // only while a ball is set.
        h.targetBall = -1;
        return ScriptResult::Continue();
    }
    int64_t k = 0, ms = 0;
    // The time must be above zero. The form is checked first, so "target 1 idle" with no number is
    // refused as a whole and args[2] is not read.
    if ((c.args.size() != 1 && !(c.args.size() == 3 && c.args[1] == "idle")) ||
        !plat::headless::ParseInteger(c.args[0], &k) || k < 0 || k >= 3 ||
        (c.args.size() == 3 && (!plat::headless::ParseInteger(c.args[2], &ms) || ms <= 0)))
        return ScriptResult::Error("target needs 'K', 'K idle MS' or 'off'");
    // The single form acts at once and leaves an idle watch set earlier running, with its gathered
    // time unchanged.
    if (c.args.size() == 1) {
        TargetBall(static_cast<int>(k));
        return ScriptResult::Continue();
    }
    h.targetBall = static_cast<int>(k);
    h.idleLimitMs = ms;
    h.idleMs = 0;
    // Called for its records, with the result ignored: damage done before this line must not count
    // as a hit on the first frame of the watch.
    TakeHitsSinceLastFrame();
    return ScriptResult::Continue();
}

// show game NAME...: the values on the standard output, "NAME VALUE" a line.
ScriptResult Show(const ScriptCall& c) {
    if (c.args.size() < 2 || c.args[0] != "game") return ScriptResult::Error("show needs 'game NAME...'");
    // Names are printed as they are read, so those before an unknown name have already been
    // written when the error returns.
    for (size_t a = 1; a < c.args.size(); ++a) {
        int64_t v = 0;
        if (!ReadGameValue(c.args[a], &v))
            return ScriptResult::Error("unknown game value '" + c.args[a] + "'");
        std::printf("%s %lld\n", c.args[a].c_str(), static_cast<long long>(v));
    }
    // Output to a pipe or file is buffered in full, so without the flush the values could come out
    // long after the command or be lost if the process is killed.
    std::fflush(stdout);
    return ScriptResult::Continue();
}

// capture FILE.png: the last presented picture.
ScriptResult Capture(const ScriptCall& c) {
    if (c.args.size() != 1) return ScriptResult::Error("capture needs a file name");
    if (!plat::CaptureScreenPng(c.args[0].c_str()))
        return ScriptResult::Error("capture could not write '" + c.args[0] + "'");
    return ScriptResult::Continue();
}

// ball place K X Y VX VY: a test hook that puts ball K in play at (X, Y) with
// that velocity, out of the lane, unheld, uncarried and undrained.
ScriptResult Ball(const ScriptCall& c) {
    // The pickup form has fewer arguments and its own checks, so it must branch off before the
    // count of six is required.
    if (c.args.size() == 4 && c.args[2] == "pickup") return BallOnPickup(c);
    double v[5] = {};
    if (c.args.size() != 6 || c.args[0] != "place")
        return ScriptResult::Error("ball needs 'place K X Y VX VY' or 'place K pickup P'");
    // v[0] is the ball and v[1] to v[4] are x, y and the velocity; args[0] holds "place", hence
    // the i + 1.
    for (int i = 0; i < 5; ++i)
        if (!plat::headless::ParseNumber(c.args[i + 1], &v[i]))
            return ScriptResult::Error("ball place needs numbers");
    // The ball number was parsed as a double with the rest, so it is converted back and compared:
    // 1.5 becomes 1, differs from 1.5 and is refused.
    const int64_t k = static_cast<int64_t>(v[0]);
    if (k < 0 || k >= 3 || static_cast<double>(k) != v[0])
        return ScriptResult::Error("ball place needs a ball 0..2");
    PlaceBall(static_cast<int>(k), static_cast<float>(v[1]), static_cast<float>(v[2]),
              static_cast<float>(v[3]), static_cast<float>(v[4]));
    return ScriptResult::Continue();
}

// The menu input goes to: the main menu, else the open pause menu; none over
// the splash or the quick tips.
SpriteMenu* ShownMenu() {
    // A null result means that no menu takes input, and callers must test for it. The splash and
    // the quick tips are tested first because they hide a menu that is otherwise marked as shown.
    if (SplashShown || QuickTipsShown) return nullptr;
    if (MainMenuShown) {
        // Brings the main menu in line with the saved game and the difficulty before its items are
        // read, so a check or click does not work on an outdated item.
        UpdateMainMenu();
        return &MainMenu;
    }
    return PauseMenuOpen == 1 ? &PauseMenu : nullptr;
}

// expect menu selected|hovered|pressed|keyitem N, on the menu shown.
ScriptResult ExpectMenu(const ScriptCall& c) {
    // The menu is looked up first, so with none shown the error says so whatever the other
    // arguments are. The wanted value can be -1, which a reset menu holds for hovered, pressed and
    // keyitem.
    const SpriteMenu* menu = ShownMenu();
    if (!menu) return ScriptResult::Error("expect menu: no menu is shown");
    int64_t want = 0;
    if (!plat::headless::ParseInteger(c.args[2], &want))
        return ScriptResult::Error("expect menu needs a number");
    const std::string& field = c.args[1];
    int64_t have = 0;
    if (field == "selected") {
        have = menu->Selected;
    } else if (field == "hovered") {
        have = menu->Hovered;
    } else if (field == "pressed") {
        have = menu->Pressed;
    } else if (field == "keyitem") {
        have = menu->KeyItem;
    } else {
        return ScriptResult::Error("expect menu needs selected, hovered, pressed or keyitem");
    }
    if (have != want)
        return ScriptResult::Error("menu " + field + " is " + std::to_string(have) + ", expected " +
                                   c.args[2]);
    return ScriptResult::Continue();
}

// menu click N: a left click at the centre of item N of the menu shown.
ScriptResult Menu(const ScriptCall& c) {
    int64_t item = 0;
    if (c.args.size() != 2 || c.args[0] != "click" || !plat::headless::ParseInteger(c.args[1], &item))
        return ScriptResult::Error("menu needs 'click N'");
    const SpriteMenu* menu = ShownMenu();
    if (!menu) return ScriptResult::Error("menu click: no menu is shown");
    // ItemCount is the number in use and MenuItemCount the size of the array; the index must lie
    // below both before Items is read.
    if (item < 0 || item >= menu->ItemCount || item >= MenuItemCount)
        return ScriptResult::Error("menu click needs an item below " + std::to_string(menu->ItemCount));
    const int32_t slot = menu->Items[item].Slot;
    // An item with slot 256 or more has no sprite to take a rectangle from, so it is stopped here.
    if (slot < 0 || slot >= kTrueColorSpriteSlots)
        return ScriptResult::Error("menu item " + c.args[1] + " has no image");
    const ClipRect r = GetTrueColorSpriteRect(slot);
    // The centre is the point furthest from the edges: a rectangle from 100 to 300 is clicked at
    // 200. The press and the release use the same point, in that order, to make one click.
    const int x = (r.Left + r.Right) / 2;
    const int y = (r.Top + r.Bottom) / 2;
    plat::headless::MouseButton(false, true, x, y);
    plat::headless::MouseButton(false, false, x, y);
    return ScriptResult::Continue();
}

// Picks the handler by the first word and the number of arguments together. The handlers index
// their arguments without counting them, so the counts here must stay in step with what they read.
// A known word with the wrong count, such as "boss 0 State", falls through to the usage message.
ScriptResult Expect(const ScriptCall& c) {
    if (c.args.size() == 4 && c.args[0] == "boss") return ExpectRecordField(c, kBossCount, kBossFields);
    if (c.args.size() == 4 && c.args[0] == "pickup") return ExpectRecordField(c, kPickupCount, kPickupFields);
    if (c.args.size() == 4 && c.args[0] == "unit") return ExpectRecordField(c, kEnemyUnitCount, kUnitFields);
    if (c.args.size() == 3 && c.args[0] == "game") return ExpectGame(c);
    if (c.args.size() == 3 && c.args[0] == "sound") return ExpectSound(c);
    if (c.args.size() == 3 && c.args[0] == "menu") return ExpectMenu(c);
    if (c.args.size() >= 2 && c.args[0] == "journal") {
        std::string text;
        // The text arrives split into words and is put together again with one space between them,
        // so the journal line must hold it with single spaces too.
        for (size_t i = 1; i < c.args.size(); ++i) text += (i > 1 ? " " : "") + c.args[i];
        if (plat::headless::JournalHolds(text)) return ScriptResult::Continue();
        return ScriptResult::Error("no journal line holds '" + text + "'");
    }
    if (c.args.size() == 2 && c.args[0] == "phase") {
        const std::string now = CurrentPhaseName();
        if (now != c.args[1]) return ScriptResult::Error("phase is " + now + ", expected " + c.args[1]);
        return ScriptResult::Continue();
    }
    if (c.args.size() == 3 && c.args[0] == "flag") {
        int64_t want = 0;
        if (!plat::headless::ParseInteger(c.args[2], &want))
            return ScriptResult::Error("expect flag needs a number");
        // A known name returns from inside the loop, whether it matches or not, so reaching the
        // end means that the flag is not in the table.
        for (const NamedFlag& f : kFlags) {
            if (c.args[1] != f.name) continue;
            const int64_t have = f.read();
            if (have != want)
                return ScriptResult::Error(c.args[1] + " is " + std::to_string(have) + ", expected " +
                                           c.args[2]);
            return ScriptResult::Continue();
        }
        return ScriptResult::Error("unknown flag '" + c.args[1] + "'");
    }
    return ScriptResult::Error(
        "expect needs 'phase NAME', 'journal TEXT', 'flag NAME VALUE', 'game NAME VALUE', 'sound SLOT "
        "COUNT', "
        "'menu ...', 'boss N FIELD VALUE', 'unit N FIELD VALUE' or 'pickup P FIELD VALUE'");
}

// threads real|inline: thread bodies (the loader) on real threads or run to
// their end where they start.
ScriptResult Threads(const ScriptCall& c) {
    if (c.args.size() != 1 || (c.args[0] != "real" && c.args[0] != "inline"))
        return ScriptResult::Error("threads needs 'real' or 'inline'");
    // This has to come before the line that starts a load if that load is to run in the chosen
    // way.
    plat::SetInlineThreads(c.args[0] == "inline");
    return ScriptResult::Continue();
}

// load-backdrop N: asks for a load of backdrop N as the game flow does and
// starts it, as the message loop does after a handler's turn.
ScriptResult LoadBackdrop(const ScriptCall& c) {
    int64_t n = 0;
    if (c.args.size() != 1 || !plat::headless::ParseInteger(c.args[0], &n) || n < 0 || n >= BackgroundCount)
        return ScriptResult::Error("load-backdrop needs a backdrop 0..7");
    // Refused before BackgroundIndex changes, so a running load does not have the number altered
    // under it.
    if (IsLoading()) return ScriptResult::Error("load-backdrop while a load runs");
    // The request takes no argument; the number reaches it through BackgroundIndex, which must
    // therefore be set first. The request comes before the start, which acts on what was
    // requested.
    BackgroundIndex = static_cast<int32_t>(n);
    RequestBackdropLoad();
    StartRequestedLoad();
    return ScriptResult::Continue();
}

ScriptResult Trace(const ScriptCall& c) {
    // Joins the words with single spaces and accepts whatever it is given, so it has no error
    // case.
    std::string text;
    for (const std::string& a : c.args) text += (text.empty() ? "" : " ") + a;
    TraceMessage(text.c_str());
    return ScriptResult::Continue();
}

}  // namespace

// Does one frame's share of the script's work, in a fixed order: count kills, work the flippers,
// then rescue or send a ball. The first two come before the test of StartDelay and GameFinished,
// so they also happen while no ball may be placed.
void RunScriptPlayHooks() {
    // Only a script (headless, or a window's under test) turns hooks on or reads the kills.
    if (!plat::headless::ScriptLoaded()) return;
    PlayHooks& h = Hooks();
    // A unit that died in place (an escaped one leaves its slot) or a boss
    // that is done counts as a kill.
    for (int i = 0; i < kEnemyUnitCount; ++i) {
        const EnemyUnit& u = EnemyUnits[i];
        // A kill is a change between two calls: live at the last one, now still in its slot with
        // the dead state. The next line then records it as not live, so a unit that stays dead for
        // many frames is counted once.
        if (h.killWatchLive[i] && u.Active && u.State == kUnitDead) ++h.kills;
        h.killWatchLive[i] = IsUnitLive(u);
    }
    for (int n = 0; n < kBossCount; ++n) {
        const bool active = IsBossActive(&Bosses[n]) != 0;
        // Going inactive is not enough; the state must also be kBossDone, so a boss that stops
        // being active in another state adds nothing.
        if (h.killWatchBoss[n] && !active && Bosses[n].State == kBossDone) ++h.kills;
        h.killWatchBoss[n] = active;
    }
    if (h.autoplay) AutoPlay(0);
    // Balls are placed only while the game steps them.
    if (StartDelay != 0 || GameFinished != 0) return;
    // Only ball 0 alone in play is rescued; with a second ball active nothing is done. fabs makes
    // the test work on both sides: with a map 1500 high, a Y of 1501 or -1501 triggers it and 1500
    // does not.
    if (h.rescue && Balls[0].Active && !Balls[1].Active && !Balls[2].Active &&
        std::fabs(Balls[0].Y) > static_cast<float>(CollisionMap.height))
        TargetBall(0);
    // Time is gathered only while the chosen ball is active, so a ball out of play keeps its idle
    // time as it was.
    if (h.targetBall >= 0 && Balls[h.targetBall].Active) {
        if (TakeHitsSinceLastFrame()) {
            h.idleMs = 0;
        } else {
            h.idleMs += FrameDeltaMs;
            // With a limit of 5000 and frames of 16 ms, 312 hitless frames give 4992 and the 313th
            // gives 5008, which sends the ball. The time goes back to 0 before the attempt, so a
            // failed placement waits a full period again.
            if (h.idleMs >= h.idleLimitMs) {
                h.idleMs = 0;
                TargetBall(h.targetBall);
            }
        }
    }
}

// Ties the command words to their handlers, then clears the frame checks, the waiting counts and
// the hooks, so that nothing from an earlier script carries over.
void RegisterShellScriptCommands() {
    plat::headless::RegisterScriptCommand("expect", Expect);
    plat::headless::RegisterScriptCommand("trace", Trace);
    plat::headless::RegisterScriptCommand("command", Command);
    plat::headless::RegisterScriptCommand("ball", Ball);
    plat::headless::RegisterScriptCommand("until", Until);
    plat::headless::RegisterScriptCommand("menu", Menu);
    plat::headless::RegisterScriptCommand("threads", Threads);
    plat::headless::RegisterScriptCommand("autoplay", Autoplay);
    plat::headless::RegisterScriptCommand("rescue", Rescue);
    plat::headless::RegisterScriptCommand("target", Target);
    plat::headless::RegisterScriptCommand("capture", Capture);
    plat::headless::RegisterScriptCommand("show", Show);
    plat::headless::RegisterScriptCommand("load-backdrop", LoadBackdrop);
    plat::headless::RegisterScriptCommand("check", CheckCommand);
    ResetFrameChecks();
    UntilFrames().clear();
    // Assigning a fresh record restores the defaults in one step, including targetBall -1 and a
    // kill count of 0; a new field in PlayHooks needs only its initial value to be covered.
    Hooks() = PlayHooks();
}
