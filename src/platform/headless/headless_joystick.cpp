// Headless joysticks: positions set by the script or by tests.
#include <map>

#include "platform/backend.h"
#include "platform/backend_internal.h"
#include "platform/headless/script.h"
#include "platform/joystick.h"
#include "platform/platform_internal.h"

namespace plat {

namespace {

// Keeps the scripted positions, read faults and read counts that stand in for real joysticks in a
// headless run. The script command and tests write positions and faults through the headless
// setters, and HeadlessReadJoystick applies the faults before it hands out a position. A joystick
// counts as attached exactly while it has an entry in the position map. Faults sit in a map of
// their own, so one can be set for an id that has no position.
struct Faults {
    bool failing = false;
    int goodReadsLeft = 0;
    uint32_t readMs = 0;
};

std::map<int, JoystickPosition> g_scripted;
std::map<int, Faults> g_faults;
int64_t g_reads[2] = {0, 0};

}  // namespace

namespace headless {

void SetJoystick(int id, const JoystickPosition& position) { g_scripted[id] = position; }

void RemoveJoystick(int id) {
    g_scripted.erase(id);
    g_faults.erase(id);
}

// A negative goodReads ends the failing but leaves the delay per read as it was. With 2, two reads
// succeed and the third and later ones fail.
void FailJoystickReads(int id, int goodReads) {
    Faults& f = g_faults[id];
    f.failing = goodReads >= 0;
    f.goodReadsLeft = goodReads;
}

void SetJoystickReadMs(int id, uint32_t ms) { g_faults[id].readMs = ms; }

// Only ids 0 and 1 have a counter, so the test also keeps the array index in range.
int64_t JoystickReadCount(int id) { return id == 0 || id == 1 ? g_reads[id] : 0; }

}  // namespace headless

namespace detail {

int HeadlessJoystickCount() { return static_cast<int>(g_scripted.size()); }

bool HeadlessReadJoystick(int id, JoystickPosition* out) {
    // Counted before the lookup, so failed reads and reads of a detached joystick count too.
    if (id == 0 || id == 1) ++g_reads[id];
    auto it = g_scripted.find(id);
    if (it == g_scripted.end()) return false;
    auto fault = g_faults.find(id);
    if (fault != g_faults.end()) {
        Faults& f = fault->second;
        // The delay comes before the failure test: a failing read takes its time as well.
        if (f.readMs > 0) headless::AdvanceMs(f.readMs);
        if (f.failing) {
            if (f.goodReadsLeft <= 0) return false;
            --f.goodReadsLeft;
        }
    }
    *out = it->second;
    return true;
}

void ResetHeadlessJoysticks() {
    g_scripted.clear();
    g_faults.clear();
    g_reads[0] = g_reads[1] = 0;
}

headless::ScriptCommand JoystickScriptCommand() {
    // joystick N attach | detach | axes X Y | button B down|up | pov ANGLE|centre
    //            | fail [GOOD] | slow MS
    return [](const headless::ScriptCall& c) {
        int64_t id;
        if (c.args.size() < 2 || !headless::ParseInteger(c.args[0], &id) || id < 0 || id > 1)
            return headless::ScriptResult::Error("joystick needs an id 0 or 1 and an action");
        int n = static_cast<int>(id);
        const std::string& what = c.args[1];
        if (what == "detach" && c.args.size() == 2) {
            headless::RemoveJoystick(n);
            return headless::ScriptResult::Continue();
        }
        int64_t a, b;
        if (what == "fail" &&
            (c.args.size() == 2 ||
             (c.args.size() == 3 && headless::ParseInteger(c.args[2], &a) && a >= 0 && a <= 1000000))) {
            headless::FailJoystickReads(n, c.args.size() == 3 ? static_cast<int>(a) : 0);
            return headless::ScriptResult::Continue();
        }
        if (what == "slow" && c.args.size() == 3 && headless::ParseInteger(c.args[2], &a) && a >= 0 &&
            a <= 60000) {
            headless::SetJoystickReadMs(n, static_cast<uint32_t>(a));
            return headless::ScriptResult::Continue();
        }
        // Starts from the current position so that an action changes just its own part. Without an
        // entry it starts from the defaults, and the store at the end attaches the joystick, even
        // for "axes" or "button".
        JoystickPosition p = g_scripted.count(n) ? g_scripted[n] : JoystickPosition();
        if (what == "attach" && c.args.size() == 2) {
            // Plugged in again: the faults end.
            g_faults.erase(n);
        } else if (what == "axes" && c.args.size() == 4 && headless::ParseInteger(c.args[2], &a) &&
                   headless::ParseInteger(c.args[3], &b) && a >= 0 && a <= 65535 && b >= 0 && b <= 65535) {
            p.x = static_cast<uint32_t>(a);
            p.y = static_cast<uint32_t>(b);
        } else if (what == "button" && c.args.size() == 4 && headless::ParseInteger(c.args[2], &a) &&
                   a >= 1 && a <= 32 && (c.args[3] == "down" || c.args[3] == "up")) {
            // Buttons count from 1 and bits from 0: button 3 gives 1 << 2 = 4. The limit of 32
            // keeps the shift within the 32-bit word.
            uint32_t bit = 1u << (a - 1);
            p.buttons = c.args[3] == "down" ? (p.buttons | bit) : (p.buttons & ~bit);
        } else if (what == "pov" && c.args.size() == 3 && c.args[2] == "centre") {
            p.pov = kPovCentered;
        } else if (what == "pov" && c.args.size() == 3 && headless::ParseInteger(c.args[2], &a) && a >= 0 &&
                   a <= 65535) {
            p.pov = static_cast<uint32_t>(a);
        } else {
            return headless::ScriptResult::Error("bad joystick action");
        }
        headless::SetJoystick(n, p);
        return headless::ScriptResult::Continue();
    };
}

}  // namespace detail

}  // namespace plat
