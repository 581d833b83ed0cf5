/*
 * Passes joystick queries on to the active backend, and lets a read through only for ids 0 and 1
 * with somewhere to write.
 */
#include "platform/joystick.h"

#include "platform/backend_internal.h"
#include "platform/platform_internal.h"

namespace plat {

int JoystickCount() { return detail::Ops().joystickCount(); }

bool ReadJoystick(int id, JoystickPosition* out) {
    if (id < 0 || id > 1 || !out) return false;
    return detail::Ops().readJoystick(id, out);
}

namespace detail {

void ResetJoysticks() {
    ResetHeadlessJoysticks();
    ResetSdlJoysticks();
}

}  // namespace detail

}  // namespace plat
