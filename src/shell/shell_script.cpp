#include "shell/shell_script.h"

#include <string>

#include "game/bonus_pickups.h"
#include "game/bosses.h"
#include "platform/headless/script.h"
#include "shell/frame_step.h"
#include "shell/input.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "table/balls.h"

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
ScriptResult Ball(const ScriptCall& c) {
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

ScriptResult Expect(const ScriptCall& c) {
    if (c.args.size() == 4 && c.args[0] == "boss") return ExpectRecordField(c, kBossCount, kBossFields);
    if (c.args.size() == 4 && c.args[0] == "pickup") return ExpectRecordField(c, kPickupCount, kPickupFields);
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
        "expect needs 'phase NAME', 'flag NAME VALUE', 'boss N FIELD VALUE' or 'pickup P FIELD VALUE'");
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
    plat::headless::RegisterScriptCommand("ball", Ball);
}
