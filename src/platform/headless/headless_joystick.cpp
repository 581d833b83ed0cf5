// Headless joysticks: positions set by the script or by tests.
#include <map>

#include "platform/backend_internal.h"
#include "platform/headless/script.h"
#include "platform/joystick.h"
#include "platform/platform_internal.h"

namespace plat {

namespace {
std::map<int, JoystickPosition> g_scripted;
}  // namespace

namespace headless {

void SetJoystick(int id, const JoystickPosition& position) { g_scripted[id] = position; }
void RemoveJoystick(int id) { g_scripted.erase(id); }

}  // namespace headless

namespace detail {

int HeadlessJoystickCount() { return static_cast<int>(g_scripted.size()); }

bool HeadlessReadJoystick(int id, JoystickPosition* out) {
    auto it = g_scripted.find(id);
    if (it == g_scripted.end()) return false;
    *out = it->second;
    return true;
}

void ResetHeadlessJoysticks() { g_scripted.clear(); }

headless::ScriptCommand JoystickScriptCommand() {
    // joystick N attach | detach | axes X Y | button B down|up | pov ANGLE|centre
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
        JoystickPosition p = g_scripted.count(n) ? g_scripted[n] : JoystickPosition();
        int64_t a, b;
        if (what == "attach" && c.args.size() == 2) {
        } else if (what == "axes" && c.args.size() == 4 && headless::ParseInteger(c.args[2], &a) &&
                   headless::ParseInteger(c.args[3], &b) && a >= 0 && a <= 65535 && b >= 0 && b <= 65535) {
            p.x = static_cast<uint32_t>(a);
            p.y = static_cast<uint32_t>(b);
        } else if (what == "button" && c.args.size() == 4 && headless::ParseInteger(c.args[2], &a) &&
                   a >= 1 && a <= 32 && (c.args[3] == "down" || c.args[3] == "up")) {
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
