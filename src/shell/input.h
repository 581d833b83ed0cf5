#pragma once
// The keyboard and the two joysticks read into one block of pressed flags,
// the control inputs (resources/program_state.h) evaluated from it once per
// frame through the player's key bindings, and the capture of a new binding
// for the keys dialog.

#include <cstdint>

#include "platform/messages.h"
#include "resources/program_state.h"

// One byte per code, 0x80 when pressed: joystick 1 (codes 0 to 63), joystick
// 2 (codes 0 to 63), then the keyboard by scan code 0 to 255.
constexpr int32_t InputStateSize = 384;
constexpr int32_t JoystickStateSize = 64;
constexpr int32_t Joystick1StateAt = 0;
constexpr int32_t Joystick2StateAt = 64;
constexpr int32_t KeyboardStateAt = 128;
constexpr int32_t KeyboardStateSize = 256;
constexpr uint8_t InputPressed = 0x80;

struct InputState {
    uint8_t Bytes[InputStateSize];
};
static_assert(sizeof(InputState) == 384);

// Joystick codes besides the buttons (0 to 31).
constexpr int32_t JoystickStickLeft = 32;
constexpr int32_t JoystickStickRight = 33;
constexpr int32_t JoystickStickUp = 34;
constexpr int32_t JoystickStickDown = 35;
constexpr int32_t JoystickHatLeft = 48;
constexpr int32_t JoystickHatRight = 49;
constexpr int32_t JoystickHatUp = 50;
constexpr int32_t JoystickHatDown = 51;

extern InputState CurrentInput;
// Axis distance from the centre 0x8000 that still counts as centred.
extern int32_t JoystickDeadZone;
// 0 marks a joystick absent: its reads do nothing until the next detection.
extern int32_t JoystickPresent[2];

// The keyboard device: created once for the main window, it reads only while
// acquired, and it can be acquired only while the program is in the foreground.
struct DirectInputRecord {
    uint32_t Version;
    uintptr_t Instance;
};
struct KeyboardDeviceRecord {
    plat::WindowId Window;
    int32_t FormatSet;
    int32_t Foreground;
    int32_t Acquired;
};
extern DirectInputRecord* DirectInputObject;
extern KeyboardDeviceRecord* KeyboardDevice;

// The binding capture of the keys dialog.
extern int32_t CaptureSet;
extern int32_t CaptureAction;
extern int32_t CaptureSettleTicks;
extern int32_t CaptureEscapeHeld;
extern uint8_t PreviousKeyboardState[KeyboardStateSize];
extern uint8_t PreviousJoystickState[2 * JoystickStateSize];
// The open keys dialog, 0 when none; the capture posts its OK and Cancel there.
extern plat::WindowId KeysDialogWindow;

int32_t InitKeyboard(plat::WindowId window);
void ReleaseKeyboard();
void AcquireKeyboard(int32_t acquire);
int32_t ReadKeyboard();
int32_t DetectJoysticks();
int32_t ReadJoystick(int32_t id);
int32_t IsInputPressed(int32_t device, int32_t code);
void ReadControls();
void CaptureBinding();

// Every input value back to its start (no device, both joysticks present,
// nothing pressed, no capture).
void ResetInputState();
