// Shared state between the platform's own files (not for game code).
#pragma once

#include <cstdint>
#include <string>

namespace plat::detail {

// Milliseconds of the real steady clock since the platform started.
double RealElapsedMs();
// Marks the calling thread as the user-interface thread.
void SetUserInterfaceThread();
// The backend's pump, run by the queue before it looks for messages; idle is
// true when the queue found nothing to deliver. Returns true when the idle
// step was consumed by the headless script.
bool PumpBackend(bool idle, int waitMs);
// Called by the queue when WaitMessage finds nothing: headless moves the
// clock on to the next timer.
void ResetWindowState();
void ResetHeadlessState();
void ResetInstanceState();
void ResetThreadState();

}  // namespace plat::detail

namespace plat::detail {
// The focus changed: posts WM_ACTIVATEAPP to the main window when the
// program's active state really changes.
void SetProgramActive(bool active);
// Headless key state, for the window layer.
void HeadlessKeyboard(uint8_t state[256]);
bool HeadlessPrimaryButton();
void HeadlessCursor(int* x, int* y);
void SetHeadlessCursor(int x, int y);
// Another thread queued something: end the user-interface thread's wait.
void WakeUserInterfaceThread();
// Key state as of the last key message taken from the queue.
bool KeyDownAtMessageTime(uint8_t scan);
void ResetJoysticks();
}  // namespace plat::detail
#include "platform/headless/script.h"
namespace plat::detail {
headless::ScriptCommand JoystickScriptCommand();
headless::ScriptCommand DialogScriptCommand();
void ResetDialogScript();
// The instance listener's poll (SDL backend).
void PollInstanceRequests();
}  // namespace plat::detail
