// The headless driver's script language.
//
// A script is text, one command per line or several separated by ';';
// '#' starts a comment; arguments are separated by blanks and may be quoted
// with double quotes. Commands run when the program is idle (its queue is
// empty) and go on until one waits; the built-in ones are:
//   advance MS            move the virtual clock on by MS (may be fractional)
//   frames N              let the program run N idle steps (frames)
//   frame-ms MS           from now on the clock moves on by MS before each
//                         frame (0: only sleeps and "advance" move it)
//   frame-ms random MIN MAX SEED   whole ms from MIN to MAX before each frame,
//                         drawn by a generator seeded with SEED
//   key NAME              key down, then key up (NAME as ScanCodeFromName)
//   key down NAME | key up NAME
//   text "TEXT"           typed characters: one WM_CHAR each (bytes 32 to 255)
//   click X Y | rclick X Y      a left or right click at screen (X, Y)
//   mouse move X Y | mouse down left|right X Y | mouse up left|right X Y
//   activate | deactivate the program gains or loses the focus
//   minimize | restore
//   close                 the system asks the main window to close (WM_CLOSE)
//   quit [CODE]           end the message loop with CODE (default 0); the script ends
//   time MS               set the virtual clock (never backwards)
//   echo TEXT...          write a line to the journal
//   joystick N attach | detach | axes X Y | button B down|up | pov ANGLE|centre
//                         scripted joystick N (0 or 1); axes 0 to 65535,
//                         buttons 1 to 32, the hat in hundredths of a degree
//   joystick N fail [GOOD]  after GOOD more reads (default 0) every read of
//                         N fails, until N is attached again
//   joystick N slow MS    each read of N takes MS ms of virtual time
//   dialog ...            acts on and checks the dialog on top (see
//                         platform/dialogs/dialog_script.cpp)
// When the script has run out, the driver ends the message loop with code 0
// at the next idle step, so a headless run never waits forever. A script
// error (unknown command, bad arguments, a failed check) writes
// "script:LINE: reason" to stderr and ends the loop with code 2.
//
// Other modules add commands with RegisterScriptCommand before the run
// starts (checks such as "expect", dialog hooks such as "on-dialog").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat::headless {

inline constexpr int32_t kScriptFailureExitCode = 2;

struct ScriptCall {
    std::string name;
    std::vector<std::string> args;
    int line = 0;
};

struct ScriptResult {
    // kRetry: let one frame run, then run the same command again.
    enum class Kind { kContinue, kWaitFrames, kError, kRetry };
    Kind kind = Kind::kContinue;
    int64_t frames = 0;
    std::string error;

    static ScriptResult Continue() { return {}; }
    static ScriptResult WaitFrames(int64_t n) { return {Kind::kWaitFrames, n, {}}; }
    static ScriptResult Error(std::string why) { return {Kind::kError, 0, std::move(why)}; }
    static ScriptResult Retry() { return {Kind::kRetry, 0, {}}; }
};

using ScriptCommand = std::function<ScriptResult(const ScriptCall&)>;

// Adds (or replaces) a command.
void RegisterScriptCommand(const std::string& name, ScriptCommand fn);
bool HasScriptCommand(const std::string& name);

// Loads script text, replacing any script; false on a syntax error (an
// unterminated quote), with the reason in *error.
bool LoadScriptText(const std::string& text, std::string* error = nullptr);
bool LoadScriptFile(const std::string& path, std::string* error = nullptr);
bool ScriptLoaded();
bool ScriptFinished();
// Drops the script; without one the driver never ends the loop on its own.
void ClearScript();

// Called by the queue when the program is idle; runs commands as above.
// Returns true when it consumed the idle step (a frame of a "frames" wait).
bool RunScriptWhenIdle();

// Parses a number argument; false when it is not a finite number.
bool ParseNumber(const std::string& text, double* out);
bool ParseInteger(const std::string& text, int64_t* out);

}  // namespace plat::headless
