#include "shell/shell_script.h"

#include <string>

#include "platform/headless/script.h"
#include "shell/frame_step.h"
#include "shell/input.h"
#include "shell/shell_state.h"
#include "shell/startup.h"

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

ScriptResult Expect(const ScriptCall& c) {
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
    return ScriptResult::Error("expect needs 'phase NAME' or 'flag NAME VALUE'");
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
}
