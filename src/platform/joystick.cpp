#include "platform/joystick.h"

#include <SDL.h>

#include <map>

#include "platform/backend.h"
#include "platform/headless/script.h"
#include "platform/platform_internal.h"

namespace plat {

namespace {

std::map<int, JoystickPosition> g_scripted;
SDL_Joystick* g_open[2] = {nullptr, nullptr};

bool StartJoysticks() {
    if (SDL_WasInit(SDL_INIT_JOYSTICK)) return true;
    return SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
}

uint32_t AxisPosition(Sint16 v) { return static_cast<uint32_t>(static_cast<int32_t>(v) + 32768); }

uint32_t PovFromHat(Uint8 hat) {
    switch (hat) {
        case SDL_HAT_UP:
            return 0;
        case SDL_HAT_RIGHTUP:
            return 4500;
        case SDL_HAT_RIGHT:
            return 9000;
        case SDL_HAT_RIGHTDOWN:
            return 13500;
        case SDL_HAT_DOWN:
            return 18000;
        case SDL_HAT_LEFTDOWN:
            return 22500;
        case SDL_HAT_LEFT:
            return 27000;
        case SDL_HAT_LEFTUP:
            return 31500;
        default:
            return kPovCentered;
    }
}

SDL_Joystick* OpenJoystick(int id) {
    SDL_Joystick*& j = g_open[id];
    if (j && !SDL_JoystickGetAttached(j)) {
        SDL_JoystickClose(j);
        j = nullptr;
    }
    if (!j && id < SDL_NumJoysticks()) j = SDL_JoystickOpen(id);
    return j;
}

}  // namespace

int JoystickCount() {
    if (IsHeadless()) return static_cast<int>(g_scripted.size());
    if (!StartJoysticks()) return 0;
    return SDL_NumJoysticks();
}

bool ReadJoystick(int id, JoystickPosition* out) {
    if (id < 0 || id > 1 || !out) return false;
    if (IsHeadless()) {
        auto it = g_scripted.find(id);
        if (it == g_scripted.end()) return false;
        *out = it->second;
        return true;
    }
    if (!StartJoysticks()) return false;
    SDL_JoystickUpdate();
    SDL_Joystick* j = OpenJoystick(id);
    if (!j) return false;
    JoystickPosition p;
    if (SDL_JoystickNumAxes(j) > 0) p.x = AxisPosition(SDL_JoystickGetAxis(j, 0));
    if (SDL_JoystickNumAxes(j) > 1) p.y = AxisPosition(SDL_JoystickGetAxis(j, 1));
    int buttons = SDL_JoystickNumButtons(j);
    for (int b = 0; b < buttons && b < 32; ++b)
        if (SDL_JoystickGetButton(j, b)) p.buttons |= 1u << b;
    if (SDL_JoystickNumHats(j) > 0) p.pov = PovFromHat(SDL_JoystickGetHat(j, 0));
    *out = p;
    return true;
}

namespace headless {

void SetJoystick(int id, const JoystickPosition& position) { g_scripted[id] = position; }
void RemoveJoystick(int id) { g_scripted.erase(id); }

}  // namespace headless

namespace detail {

void ResetJoysticks() {
    g_scripted.clear();
    for (SDL_Joystick*& j : g_open) {
        if (j && SDL_WasInit(SDL_INIT_JOYSTICK)) SDL_JoystickClose(j);
        j = nullptr;
    }
}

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
