#include "shell/shell_script.h"

#include <map>
#include <string>

#include "audio/sound_slots.h"
#include "game/bonus_pickups.h"
#include "game/bosses.h"
#include "game/enemy_units.h"
#include "game/game_flow.h"
#include "platform/headless/script.h"
#include "platform/messages.h"
#include "platform/threads.h"
#include "resources/score_file.h"
#include "shell/frame_step.h"
#include "shell/input.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "table/balls.h"
#include "table/loader_thread.h"
#include "table/table_loading.h"

namespace {

using plat::headless::ScriptCall;
using plat::headless::ScriptResult;

struct NamedFlag {
    const char* name;
    int64_t (*read)();
};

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

// expect boss N FIELD VALUE, expect pickup P FIELD VALUE.
template <size_t N>
ScriptResult ExpectRecordField(const ScriptCall& c, int count, const NamedField (&fields)[N]) {
    int64_t index = 0;
    double want = 0.0;
    if (!plat::headless::ParseInteger(c.args[1], &index) || index < 0 || index >= count)
        return ScriptResult::Error("expect " + c.args[0] + " needs an index below " + std::to_string(count));
    if (!plat::headless::ParseNumber(c.args[3], &want))
        return ScriptResult::Error("expect " + c.args[0] + " needs a number");
    for (const NamedField& f : fields) {
        if (c.args[2] != f.name) continue;
        const double have = f.read(static_cast<int>(index));
        if (have != want)
            return ScriptResult::Error(c.args[0] + " " + c.args[1] + " " + c.args[2] + " is " +
                                       std::to_string(have) + ", expected " + c.args[3]);
        return ScriptResult::Continue();
    }
    return ScriptResult::Error("unknown " + c.args[0] + " field '" + c.args[2] + "'");
}

// ball place K pickup P: ball K stands on live pickup P.
ScriptResult BallOnPickup(const ScriptCall& c) {
    int64_t ball = 0, pickup = 0;
    if (c.args.size() != 4 || c.args[0] != "place" || c.args[2] != "pickup" ||
        !plat::headless::ParseInteger(c.args[1], &ball) ||
        !plat::headless::ParseInteger(c.args[3], &pickup) || ball < 0 || ball >= 3 || pickup < 0 ||
        pickup >= kPickupCount)
        return ScriptResult::Error("ball needs 'place K pickup P'");
    const Pickup& p = Pickups[pickup];
    if (!p.Active) return ScriptResult::Error("pickup " + c.args[3] + " is not live");
    BallRecord& b = Balls[ball];
    b.X = b.PrevX = p.X;
    b.Y = b.PrevY = p.Y;
    return ScriptResult::Continue();
}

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
};

// A game value by name; table objects as ObjectFrameN (N 0..255).
bool ReadGameValue(const std::string& name, int64_t* out) {
    for (const NamedFlag& v : kGameValues) {
        if (name != v.name) continue;
        *out = v.read();
        return true;
    }
    const std::string prefix = "ObjectFrame";
    int64_t i = 0;
    if (name.rfind(prefix, 0) == 0 && plat::headless::ParseInteger(name.substr(prefix.size()), &i) &&
        i >= 0 && i < TableObjectCount) {
        *out = TableObjects[i].Frame;
        return true;
    }
    return false;
}

ScriptResult ExpectGame(const ScriptCall& c) {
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
    const int64_t have = SoundPlayRequests[slot];
    if (have != want)
        return ScriptResult::Error("sound " + c.args[1] + " requested " + std::to_string(have) +
                                   " times, expected " + c.args[2]);
    return ScriptResult::Continue();
}

// Frames each waiting "until" line has waited.
std::map<int, int64_t>& UntilFrames() {
    static std::map<int, int64_t> frames;
    return frames;
}

// until game NAME VALUE MAXFRAMES: lets frames run until the value is reached.
ScriptResult Until(const ScriptCall& c) {
    int64_t want = 0;
    int64_t most = 0;
    int64_t have = 0;
    if (c.args.size() != 4 || c.args[0] != "game" || !plat::headless::ParseInteger(c.args[2], &want) ||
        !plat::headless::ParseInteger(c.args[3], &most) || most < 0)
        return ScriptResult::Error("until needs 'game NAME VALUE MAXFRAMES'");
    if (!ReadGameValue(c.args[1], &have))
        return ScriptResult::Error("unknown game value '" + c.args[1] + "'");
    int64_t& waited = UntilFrames()[c.line];
    if (have == want) {
        UntilFrames().erase(c.line);
        return ScriptResult::Continue();
    }
    if (waited >= most) {
        UntilFrames().erase(c.line);
        return ScriptResult::Error(c.args[1] + " is " + std::to_string(have) + " after " + c.args[3] +
                                   " frames, expected " + c.args[2]);
    }
    ++waited;
    return ScriptResult::Retry();
}

// command ID: posts WM_COMMAND with the id to the main window.
ScriptResult Command(const ScriptCall& c) {
    int64_t id = 0;
    if (c.args.size() != 1 || !plat::headless::ParseInteger(c.args[0], &id) || id < 0 || id > 0xFFFF)
        return ScriptResult::Error("command needs an id 0..65535");
    plat::PostMessage(MainWindow, plat::WM_COMMAND, static_cast<plat::WParam>(id), 0);
    return ScriptResult::Continue();
}

// ball place K X Y VX VY: a test hook that puts ball K in play at (X, Y) with
// that velocity, out of the lane, unheld, uncarried and undrained.
ScriptResult Ball(const ScriptCall& c) {
    if (c.args.size() == 4 && c.args[2] == "pickup") return BallOnPickup(c);
    double v[5] = {};
    if (c.args.size() != 6 || c.args[0] != "place")
        return ScriptResult::Error("ball needs 'place K X Y VX VY' or 'place K pickup P'");
    for (int i = 0; i < 5; ++i)
        if (!plat::headless::ParseNumber(c.args[i + 1], &v[i]))
            return ScriptResult::Error("ball place needs numbers");
    const int64_t k = static_cast<int64_t>(v[0]);
    if (k < 0 || k >= 3 || static_cast<double>(k) != v[0])
        return ScriptResult::Error("ball place needs a ball 0..2");
    BallRecord& b = Balls[k];
    b.Active = 1;
    b.X = b.PrevX = static_cast<float>(v[1]);
    b.Y = b.PrevY = static_cast<float>(v[2]);
    b.VelX = static_cast<float>(v[3]);
    b.VelY = static_cast<float>(v[4]);
    b.InLaunchLane = 0;
    b.HoldSteps = 0;
    b.FlipperContact = -1;
    b.CarrySteps = 0;
    b.DrainTime = 0;
    return ScriptResult::Continue();
}

ScriptResult Expect(const ScriptCall& c) {
    if (c.args.size() == 4 && c.args[0] == "boss") return ExpectRecordField(c, kBossCount, kBossFields);
    if (c.args.size() == 4 && c.args[0] == "pickup") return ExpectRecordField(c, kPickupCount, kPickupFields);
    if (c.args.size() == 3 && c.args[0] == "game") return ExpectGame(c);
    if (c.args.size() == 3 && c.args[0] == "sound") return ExpectSound(c);
    if (c.args.size() == 2 && c.args[0] == "phase") {
        const std::string now = CurrentPhaseName();
        if (now != c.args[1]) return ScriptResult::Error("phase is " + now + ", expected " + c.args[1]);
        return ScriptResult::Continue();
    }
    if (c.args.size() == 3 && c.args[0] == "flag") {
        int64_t want = 0;
        if (!plat::headless::ParseInteger(c.args[2], &want))
            return ScriptResult::Error("expect flag needs a number");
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
        "expect needs 'phase NAME', 'flag NAME VALUE', 'game NAME VALUE', 'sound SLOT COUNT', 'boss N FIELD "
        "VALUE' or 'pickup P FIELD VALUE'");
}

// threads real|inline: thread bodies (the loader) on real threads or run to
// their end where they start.
ScriptResult Threads(const ScriptCall& c) {
    if (c.args.size() != 1 || (c.args[0] != "real" && c.args[0] != "inline"))
        return ScriptResult::Error("threads needs 'real' or 'inline'");
    plat::SetInlineThreads(c.args[0] == "inline");
    return ScriptResult::Continue();
}

ScriptResult Trace(const ScriptCall& c) {
    std::string text;
    for (const std::string& a : c.args) text += (text.empty() ? "" : " ") + a;
    TraceMessage(text.c_str());
    return ScriptResult::Continue();
}

}  // namespace

void RegisterShellScriptCommands() {
    plat::headless::RegisterScriptCommand("expect", Expect);
    plat::headless::RegisterScriptCommand("trace", Trace);
    plat::headless::RegisterScriptCommand("command", Command);
    plat::headless::RegisterScriptCommand("ball", Ball);
    plat::headless::RegisterScriptCommand("until", Until);
    plat::headless::RegisterScriptCommand("threads", Threads);
    UntilFrames().clear();
}
