/*
 * Loads a script into a list of commands and runs them in the program's idle steps. Loading splits
 * the text into calls without checking their names; each call is looked up in the command table
 * when its turn comes. RunScriptWhenIdle first moves the virtual clock if a frame step is set,
 * then runs commands until one waits, fails or ends the script. All progress lives in the single
 * g_script, which handlers also change directly, so the runner looks at it again after each call.
 */
#include "platform/headless/script.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/backend.h"
#include "platform/headless/headless_input.h"
#include "platform/keys.h"
#include "platform/messages.h"
#include "platform/platform_internal.h"
#include "platform/window.h"

namespace plat::headless {

namespace {

struct Script {
    bool loaded = false;
    bool finished = false;
    std::vector<ScriptCall> calls;
    // Index of the call to run next; it is moved on before the call runs, and a retry moves it
    // back by one.
    size_t next = 0;
    // Idle steps still owed to the last "frames" command; no command runs until it is down to 0.
    int64_t waitFrames = 0;
    // frame-ms: the clock moves on by this before each frame (0: it does not).
    double frameMs = 0.0;
    // True once the clock has moved for the coming frame, so that an idle step cut short by
    // messages does not move it twice.
    bool clockMoved = false;
    // frame-ms random: whole ms from frameMsLow to frameMs, drawn per frame.
    bool frameMsRandom = false;
    int64_t frameMsLow = 0;
    uint32_t frameMsSeed = 0;
};

Script g_script;

std::map<std::string, ScriptCommand>& Commands();

// Splits one line into commands (';' outside quotes) and their words.
bool Tokenize(const std::string& line, int lineNo, std::vector<ScriptCall>* out, std::string* error) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    auto endCommand = [&] {
        // Blank lines, comment lines and doubled semicolons leave no words and so add no command.
        if (!words.empty()) {
            ScriptCall c;
            c.name = words[0];
            c.args.assign(words.begin() + 1, words.end());
            c.line = lineNo;
            out->push_back(std::move(c));
        }
        words.clear();
    };
    for (size_t i = 0; i < line.size(); ++i) {
        char ch = line[i];
        if (quoted) {
            if (ch == '"') {
                quoted = false;
            } else {
                word += ch;
            }
            continue;
        }
        if (ch == '"') {
            quoted = true;
            // Set at the quote itself, so "" counts as an empty argument. Quotes may also open
            // inside a word: ab"c d" is the one word abc d.
            inWord = true;
        } else if (ch == '#') {
            break;
        } else if (ch == ';' || ch == ' ' || ch == '\t' || ch == '\r') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            if (ch == ';') endCommand();
        } else {
            word += ch;
            inWord = true;
        }
    }
    if (quoted) {
        if (error) *error = "script:" + std::to_string(lineNo) + ": unterminated quote";
        return false;
    }
    // The end of the line, or a '#', closes the last word and command just as ';' would.
    if (inWord) words.push_back(word);
    endCommand();
    return true;
}

ScriptResult NeedArgs(const ScriptCall& c, size_t lo, size_t hi) {
    if (c.args.size() < lo || c.args.size() > hi)
        return ScriptResult::Error("wrong number of arguments for '" + c.name + "'");
    return ScriptResult::Continue();
}

// The size test comes first, so the arguments are never read out of range. *x and *y are written
// only when both numbers are good.
bool ParseXY(const ScriptCall& c, size_t at, int* x, int* y) {
    int64_t vx, vy;
    if (c.args.size() < at + 2 || !ParseInteger(c.args[at], &vx) || !ParseInteger(c.args[at + 1], &vy))
        return false;
    if (vx < 0 || vy < 0 || vx > 65535 || vy > 65535) return false;
    *x = static_cast<int>(vx);
    *y = static_cast<int>(vy);
    return true;
}

void RegisterBuiltins(std::map<std::string, ScriptCommand>& m) {
    m["advance"] = [](const ScriptCall& c) {
        double ms;
        if (c.args.size() != 1 || !ParseNumber(c.args[0], &ms) || ms < 0)
            return ScriptResult::Error("advance needs a number of milliseconds");
        AdvanceMs(ms);
        return ScriptResult::Continue();
    };
    m["time"] = [](const ScriptCall& c) {
        double ms;
        if (c.args.size() != 1 || !ParseNumber(c.args[0], &ms))
            return ScriptResult::Error("time needs a number of milliseconds");
        SetTimeMs(ms);
        return ScriptResult::Continue();
    };
    m["frame-ms"] = [](const ScriptCall& c) {
        double ms;
        g_script.frameMsRandom = false;
        if (!c.args.empty() && c.args[0] == "random") {
            int64_t low, high, seed;
            if (c.args.size() != 4 || !ParseInteger(c.args[1], &low) || !ParseInteger(c.args[2], &high) ||
                !ParseInteger(c.args[3], &seed) || low < 1 || high < low)
                return ScriptResult::Error("frame-ms random needs MIN MAX SEED (1 <= MIN <= MAX)");
            g_script.frameMsRandom = true;
            g_script.frameMsLow = low;
            g_script.frameMs = static_cast<double>(high);
            g_script.frameMsSeed = static_cast<uint32_t>(seed);
            // Cleared so that the new setting moves the clock at the next idle step, even if the
            // old one has already moved it for this frame.
            g_script.clockMoved = false;
            return ScriptResult::Continue();
        }
        if (c.args.size() != 1 || !ParseNumber(c.args[0], &ms) || ms < 0)
            return ScriptResult::Error("frame-ms needs a number of milliseconds");
        g_script.frameMs = ms;
        g_script.clockMoved = false;
        return ScriptResult::Continue();
    };
    m["frames"] = [](const ScriptCall& c) {
        int64_t n;
        if (c.args.size() != 1 || !ParseInteger(c.args[0], &n) || n < 0)
            return ScriptResult::Error("frames needs a count");
        // A count of 0 does not wait: the runner goes straight on to the next command.
        return ScriptResult::WaitFrames(n);
    };
    m["key"] = [](const ScriptCall& c) {
        if (c.args.size() == 1) {
            int scan = ScanCodeFromName(c.args[0].c_str());
            if (scan <= 0) return ScriptResult::Error("unknown key '" + c.args[0] + "'");
            // Press and release happen within one idle step, with no frame between them. A script
            // that needs the key held uses "key down", "frames" and "key up".
            KeyDown(static_cast<uint8_t>(scan));
            KeyUp(static_cast<uint8_t>(scan));
            return ScriptResult::Continue();
        }
        if (c.args.size() == 2 && (c.args[0] == "down" || c.args[0] == "up")) {
            int scan = ScanCodeFromName(c.args[1].c_str());
            if (scan <= 0) return ScriptResult::Error("unknown key '" + c.args[1] + "'");
            if (c.args[0] == "down") {
                KeyDown(static_cast<uint8_t>(scan));
            } else {
                KeyUp(static_cast<uint8_t>(scan));
            }
            return ScriptResult::Continue();
        }
        return ScriptResult::Error("key needs NAME, or down/up and NAME");
    };
    auto click = [](bool right) {
        // The button is captured by value because the handler outlives this call; the command's
        // own name in the error text lets both clicks share the code.
        return [right](const ScriptCall& c) {
            int x, y;
            if (c.args.size() != 2 || !ParseXY(c, 0, &x, &y))
                return ScriptResult::Error(c.name + " needs X and Y");
            MouseButton(right, true, x, y);
            MouseButton(right, false, x, y);
            return ScriptResult::Continue();
        };
    };
    m["click"] = click(false);
    m["rclick"] = click(true);
    m["mouse"] = [](const ScriptCall& c) {
        int x, y;
        if (c.args.size() == 3 && c.args[0] == "move" && ParseXY(c, 1, &x, &y)) {
            MouseMove(x, y);
            return ScriptResult::Continue();
        }
        if (c.args.size() == 4 && (c.args[0] == "down" || c.args[0] == "up") &&
            (c.args[1] == "left" || c.args[1] == "right") && ParseXY(c, 2, &x, &y)) {
            MouseButton(c.args[1] == "right", c.args[0] == "down", x, y);
            return ScriptResult::Continue();
        }
        return ScriptResult::Error("mouse needs move X Y, or down/up left/right X Y");
    };
    m["activate"] = [](const ScriptCall& c) {
        if (auto r = NeedArgs(c, 0, 0); r.kind != ScriptResult::Kind::kContinue) return r;
        SetActive(true);
        return ScriptResult::Continue();
    };
    m["deactivate"] = [](const ScriptCall& c) {
        if (auto r = NeedArgs(c, 0, 0); r.kind != ScriptResult::Kind::kContinue) return r;
        SetActive(false);
        return ScriptResult::Continue();
    };
    m["minimize"] = [](const ScriptCall& c) {
        if (auto r = NeedArgs(c, 0, 0); r.kind != ScriptResult::Kind::kContinue) return r;
        SetMinimized(true);
        return ScriptResult::Continue();
    };
    m["restore"] = [](const ScriptCall& c) {
        if (auto r = NeedArgs(c, 0, 0); r.kind != ScriptResult::Kind::kContinue) return r;
        SetMinimized(false);
        return ScriptResult::Continue();
    };
    m["close"] = [](const ScriptCall& c) {
        if (auto r = NeedArgs(c, 0, 0); r.kind != ScriptResult::Kind::kContinue) return r;
        // Without a main window there is nothing to close, and the script simply goes on.
        if (MainWindow()) PostMessage(MainWindow(), WM_CLOSE, 0, 0);
        return ScriptResult::Continue();
    };
    m["quit"] = [](const ScriptCall& c) {
        int64_t code = 0;
        if (c.args.size() > 1 || (c.args.size() == 1 && !ParseInteger(c.args[0], &code)))
            return ScriptResult::Error("quit takes an optional exit code");
        PostQuitMessage(static_cast<int32_t>(code));
        // Nothing after a quit runs.
        g_script.finished = true;
        return ScriptResult::Continue();
    };
    m["joystick"] = detail::JoystickScriptCommand();
    m["dialog"] = detail::DialogScriptCommand();
    m["text"] = [](const ScriptCall& c) {
        if (c.args.size() != 1) return ScriptResult::Error("text needs one (quoted) text");
        // Read as unsigned char so that bytes from 128 up stay positive and are not taken for
        // control characters.
        for (unsigned char ch : c.args[0]) {
            if (ch < 0x20) return ScriptResult::Error("text holds a control character");
            if (MainWindow()) detail::PostInputMessage(MainWindow(), WM_CHAR, ch, 1);
        }
        return ScriptResult::Continue();
    };
    m["echo"] = [](const ScriptCall& c) {
        std::string line = "echo";
        for (const std::string& a : c.args) line += " " + a;
        JournalLine(line);
        return ScriptResult::Continue();
    };
}

std::map<std::string, ScriptCommand>& Commands() {
    // Built on first use, so commands can be registered before any script is loaded. The built-ins
    // go into a local map, because calling Commands() while its static is still being set up would
    // be undefined.
    static std::map<std::string, ScriptCommand> commands = [] {
        std::map<std::string, ScriptCommand> m;
        RegisterBuiltins(m);
        return m;
    }();

    return commands;
}

// Ends the script as well as the message loop: with finished set, later idle steps run no more
// commands.
void Fail(const ScriptCall& c, const std::string& why) {
    std::fprintf(stderr, "script:%d: %s\n", c.line, why.c_str());
    std::fflush(stderr);
    JournalLine("script error " + std::to_string(c.line) + ": " + why);
    g_script.finished = true;
    PostQuitMessage(kScriptFailureExitCode);
}

}  // namespace

// Assigning through the map replaces a command of the same name, built-in ones included.
void RegisterScriptCommand(const std::string& name, ScriptCommand fn) { Commands()[name] = std::move(fn); }

bool HasScriptCommand(const std::string& name) { return Commands().count(name) != 0; }

bool LoadScriptText(const std::string& text, std::string* error) {
    // Parsed into a local script and moved over only on success, so a syntax error leaves the
    // current script and its progress untouched.
    Script s;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!Tokenize(line, lineNo, &s.calls, error)) return false;
    }
    s.loaded = true;
    g_script = std::move(s);
    return true;
}

bool LoadScriptFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read script " + path;
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return LoadScriptText(ss.str(), error);
}

bool ScriptLoaded() { return g_script.loaded; }
// False when no script is loaded, so "no script" and "script done" can be told apart.
bool ScriptFinished() { return g_script.loaded && g_script.finished; }
void ClearScript() { g_script = Script(); }

namespace {

bool RunScriptStep() {
    Script& s = g_script;
    if (!s.loaded || s.finished) return false;
    if (s.waitFrames > 0) {
        --s.waitFrames;
        return true;
    }
    while (s.next < s.calls.size()) {
        // A copy, not a reference: a command may load or clear a script, which would destroy the
        // list the call came from.
        ScriptCall call = s.calls[s.next++];
        auto it = Commands().find(call.name);
        if (it == Commands().end()) {
            Fail(call, "unknown command '" + call.name + "'");
            return false;
        }
        ScriptResult r = it->second(call);
        if (r.kind == ScriptResult::Kind::kError) {
            Fail(call, r.error);
            return false;
        }
        // Checked before the wait and retry cases, so after "quit" nothing else touches the
        // script's progress.
        if (!s.loaded || s.finished) return false;  // a command ended, replaced or dropped the script
        if (r.kind == ScriptResult::Kind::kRetry) {
            // Steps back to the same call, which runs again from the start at a later idle step.
            --s.next;
            // Whatever the command posted is handled first.
            return !MessagePending();
        }
        if (r.kind == ScriptResult::Kind::kWaitFrames && r.frames > 0) {
            // With "frames 3" and an empty queue, this step is the first frame and 2 remain. With
            // messages waiting, all 3 remain and are counted once the queue is empty; the program
            // gets 3 frames either way.
            s.waitFrames = r.frames;
            // Whatever the commands posted is handled first.
            if (MessagePending()) return false;
            --s.waitFrames;
            return true;
        }
    }
    // Out of commands: the run ends.
    s.finished = true;
    PostQuitMessage(0);
    return false;
}

}  // namespace

bool RunScriptWhenIdle() {
    Script& s = g_script;
    if (s.loaded && !s.finished && s.frameMs > 0.0 && !s.clockMoved) {
        double ms = s.frameMs;
        if (s.frameMsRandom) {
            // One step of a linear congruential generator, wrapping at 32 bits, so the same seed
            // gives the same frame times in each run.
            s.frameMsSeed = s.frameMsSeed * 1664525u + 1013904223u;
            // Both ends are included: MIN 10 and MAX 20 give a span of 11. The low 8 bits are
            // dropped because they vary least in such a generator. From seed 0 the state becomes
            // 1013904223, shifted 3960563, modulo 11 is 2, so the first frame takes 12 ms.
            const int64_t span = static_cast<int64_t>(s.frameMs) - s.frameMsLow + 1;
            ms = static_cast<double>(s.frameMsLow + static_cast<int64_t>(s.frameMsSeed >> 8) % span);
        }
        AdvanceMs(ms);
        s.clockMoved = true;
    }
    const bool consumed = RunScriptStep();
    // The clock moves once per frame: a message handled first keeps the move
    // for the frame that follows it.
    if (consumed || !MessagePending()) g_script.clockMoved = false;
    return consumed;
}

bool ParseNumber(const std::string& text, double* out) {
    // Needed because strtod stops at once on empty text, which would pass the end test below as a
    // 0.
    if (text.empty()) return false;
    // strtod sets errno only on failure, so an old ERANGE would otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // The whole text must be used up: "12ms" fails, as do "inf" and "nan". *out keeps its value on
    // failure.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool ParseInteger(const std::string& text, int64_t* out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    // Base 10 is fixed, so "010" is 10, and "0x10" fails because parsing stops at the x.
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size() || errno == ERANGE) return false;
    *out = v;
    return true;
}

}  // namespace plat::headless
