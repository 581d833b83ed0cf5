/*
 * Turns the command line and the environment into one start-up state, chooses the backend from it
 * and tears the platform down again. InitWithArgs parses into a local State and stores it in
 * g_state only when the switches are well formed; Ops() then picks the function table from the
 * stored backend at each call. Tracing and calendar time go through that table. Parsing starts by
 * shutting down any earlier run, so a failed start leaves the platform uninitialized rather than
 * in its former state.
 */
#include "platform/backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/audio_device.h"
#include "platform/backend_internal.h"
#include "platform/dialogs/dialogs.h"
#include "platform/headless/script.h"
#include "platform/instance.h"
#include "platform/messages.h"
#include "platform/platform_internal.h"
#include "platform/threads.h"
#include "platform/window.h"

namespace plat {

namespace {

struct State {
    bool initialized = false;
    Backend backend = Backend::kHeadless;
    bool windowed = false;
    bool trace = false;
    std::vector<std::string> traceCategories;  // empty: every category
    std::vector<std::string> gameArgs;
    std::string gameCommandLine;
    std::vector<std::string> platformSwitches;
};

// Shutdown clears only the initialized flag, so backend, arguments and trace settings stay
// readable until the next parse that succeeds replaces them.
State g_state;

bool EnvIs(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

// An empty variable counts as unset: DISPLAY set to nothing does not by itself select SDL.
bool HaveDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// Splits "--name=value" into name and value; false when there is no '='.
bool SplitSwitch(const std::string& arg, std::string* name, std::string* value) {
    // Splits at the first '=', so "--script=a=b" gives the value "a=b".
    size_t eq = arg.find('=');
    if (eq == std::string::npos) return false;
    *name = arg.substr(0, eq);
    *value = arg.substr(eq + 1);
    return true;
}

}  // namespace

bool Init(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    return InitWithArgs(args);
}

bool InitWithArgs(const std::vector<std::string>& args) {
    // Ends an earlier run while g_state still names its backend, so Ops() answers with the old
    // table during the shut-down.
    Shutdown();
    State s;
    bool headlessSwitch = false, windowedSwitch = false;
    std::string scriptPath;
    bool haveScript = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string name, value;
        if (a == "--headless") {
            headlessSwitch = true;
            s.platformSwitches.push_back(a);
        } else if (a == "--windowed") {
            windowedSwitch = true;
            s.platformSwitches.push_back(a);
        } else if (a == "--trace") {
            s.trace = true;
            s.platformSwitches.push_back(a);
        } else if (a == "--script") {
            s.platformSwitches.push_back(a);
            if (i + 1 < args.size()) {
                // The next argument is taken as the file whatever it looks like, and both parts
                // are kept so that a restart can pass the pair on.
                scriptPath = args[++i];
                s.platformSwitches.push_back(scriptPath);
                haveScript = true;
            } else {
                std::fprintf(stderr, "zephrant: --script needs a file\n");
                return false;
            }
        } else if (SplitSwitch(a, &name, &value) && name == "--script") {
            scriptPath = value;
            haveScript = true;
            s.platformSwitches.push_back(a);
        } else if (SplitSwitch(a, &name, &value) && name == "--trace") {
            s.trace = true;
            size_t start = 0;
            // Empty pieces are skipped: "--trace=a,,b" gives a and b, and "--trace=" leaves the
            // list empty, which asks for every category.
            while (start <= value.size()) {
                size_t comma = value.find(',', start);
                if (comma == std::string::npos) comma = value.size();
                if (comma > start) s.traceCategories.push_back(value.substr(start, comma - start));
                start = comma + 1;
            }
            s.platformSwitches.push_back(a);
        } else {
            s.gameArgs.push_back(a);
        }
    }
    if (EnvIs("ZEPHRANT_TRACE", "1")) s.trace = true;

    // A script runs headless unless a window is asked for by name (a test
    // that drives the window through the X server).
    const bool windowAsked = windowedSwitch || EnvIs("ZEPHRANT_BACKEND", "windowed");
    // The first match wins: --headless beats --windowed, and both beat the environment. A script
    // with ZEPHRANT_BACKEND=sdl still runs headless, because only "windowed" counts as asking for
    // a window.
    if (headlessSwitch || (haveScript && !windowAsked)) {
        s.backend = Backend::kHeadless;
    } else if (windowedSwitch) {
        s.backend = Backend::kSdl;
        s.windowed = true;
    } else if (EnvIs("ZEPHRANT_BACKEND", "headless")) {
        s.backend = Backend::kHeadless;
    } else if (EnvIs("ZEPHRANT_BACKEND", "sdl")) {
        s.backend = Backend::kSdl;
    } else if (EnvIs("ZEPHRANT_BACKEND", "windowed")) {
        s.backend = Backend::kSdl;
        s.windowed = true;
    } else {
        s.backend = HaveDisplay() ? Backend::kSdl : Backend::kHeadless;
    }

    for (size_t i = 0; i < s.gameArgs.size(); ++i) {
        if (i) s.gameCommandLine += ' ';
        s.gameCommandLine += s.gameArgs[i];
    }
    s.initialized = true;
    g_state = std::move(s);
    // Must come before the script is loaded, because it clears the script, and after g_state is
    // stored, because Ops() reads the backend from there.
    ResetForTests();
    detail::SetUserInterfaceThread();

    if (haveScript) {
        std::string error;
        if (!headless::LoadScriptFile(scriptPath, &error)) {
            std::fprintf(stderr, "zephrant: %s\n", error.c_str());
            g_state.initialized = false;
            return false;
        }
    }
    return true;
}

void Shutdown() {
    if (!g_state.initialized) return;
    StopListeningAsInstance();
    ReleaseNamedLock();
    DestroyMainWindow();
    detail::ResetJoysticks();
    audio::Close();
    // Comes after the window, joysticks and sound are closed, since under the SDL backend those
    // belong to SDL.
    detail::ReleaseSdl();
    g_state.initialized = false;
}

bool IsInitialized() { return g_state.initialized; }
Backend ActiveBackend() { return g_state.backend; }
bool IsHeadless() { return g_state.backend == Backend::kHeadless; }
bool WindowedRequested() { return g_state.backend == Backend::kSdl && g_state.windowed; }
const std::vector<std::string>& GameArguments() { return g_state.gameArgs; }
const std::string& GameCommandLine() { return g_state.gameCommandLine; }
const std::vector<std::string>& PlatformSwitches() { return g_state.platformSwitches; }

// The text is recorded even when tracing is off. The result of record is ignored, because a trace
// has no action left for the caller to do.
void Trace(const char* text) {
    if (!text) return;
    if (g_state.trace) std::fprintf(stderr, "trace: %s\n", text);
    detail::Ops().record(std::string("trace ") + text);
}

bool TraceEnabled() { return g_state.trace; }

bool TraceCategory(const char* category) {
    if (!g_state.trace || !category) return false;
    if (g_state.traceCategories.empty()) return true;
    for (const std::string& c : g_state.traceCategories)
        if (c == category) return true;
    return false;
}

void Trace(const char* category, const char* text) {
    if (!category || !text) return;
    if (TraceCategory(category)) std::fprintf(stderr, "trace %s: %s\n", category, text);
    detail::Ops().record(std::string("trace ") + category + ": " + text);
}

int64_t CalendarSeconds() { return detail::Ops().calendarSeconds(); }

namespace detail {

// Looked up afresh on each call, so a later Init changes the backend for every caller.
const BackendOps& Ops() { return g_state.backend == Backend::kSdl ? SdlBackend() : HeadlessBackend(); }

}  // namespace detail

// InitWithArgs runs this too, so each start begins from the same point. g_state is left alone:
// arguments, trace settings and backend survive.
void ResetForTests() {
    detail::ResetHeadlessBackend();
    headless::ClearScript();
    detail::ResetQueue();
    detail::ResetWindowState();
    detail::ResetHeadlessState();
    detail::ResetInstanceState();
    detail::ResetThreadState();
    detail::ResetJoysticks();
    detail::ResetDialogs();
    detail::ResetDialogScript();
}

}  // namespace plat
