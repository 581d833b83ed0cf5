// SDL joysticks: the first two devices SDL lists, opened on first read and
// reopened after a detach.
#include <SDL.h>

#include "platform/backend_internal.h"
#include "platform/joystick.h"

namespace plat::detail {

namespace {

// Indexed by SDL device index, so an id passed to OpenJoystick must be 0 or 1. A non-null slot
// owns its handle until a detach is noticed or ResetSdlJoysticks runs.
SDL_Joystick* g_open[2] = {nullptr, nullptr};

bool StartJoysticks() {
    if (SDL_WasInit(SDL_INIT_JOYSTICK)) return true;
    return SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
}

// Moves the signed range to 0 to 65535: -32768 gives 0, a centred 0 gives 32768, 32767 gives
// 65535.
uint32_t AxisPosition(Sint16 v) { return static_cast<uint32_t>(static_cast<int32_t>(v) + 32768); }

// Angles run clockwise from up in hundredths of a degree, so right is 9000. A released hat falls
// to the default.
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
    // An unplugged device leaves its handle non-null, so it has to be closed and cleared before
    // the slot can be opened again.
    if (j && !SDL_JoystickGetAttached(j)) {
        SDL_JoystickClose(j);
        j = nullptr;
    }
    if (!j && id < SDL_NumJoysticks()) j = SDL_JoystickOpen(id);
    return j;
}

}  // namespace

int SdlJoystickCount() {
    if (!StartJoysticks()) return 0;
    return SDL_NumJoysticks();
}

bool SdlReadJoystick(int id, JoystickPosition* out) {
    if (!StartJoysticks()) return false;
    // Refreshes the state that the getters below read.
    SDL_JoystickUpdate();
    SDL_Joystick* j = OpenJoystick(id);
    if (!j) return false;
    // Filled locally so that *out stays untouched on failure; a missing axis or hat keeps the
    // default of JoystickPosition.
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

void ResetSdlJoysticks() {
    for (SDL_Joystick*& j : g_open) {
        // Quitting the subsystem already closed the handles; then they are only forgotten.
        if (j && SDL_WasInit(SDL_INIT_JOYSTICK)) SDL_JoystickClose(j);
        j = nullptr;
    }
}

}  // namespace plat::detail
