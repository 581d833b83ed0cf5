/*
 * Turns keyboard and joystick states into the game's control inputs, and captures new bindings for
 * the keys dialog. All devices share CurrentInput.Bytes: one block for each joystick from the
 * start, and the keyboard's at KeyboardStateAt. ReadKeyboard and ReadJoystick fill these blocks,
 * and IsInputPressed tests a single code in them. ReadControls applies the first binding set to
 * the play inputs, while CaptureBinding compares the blocks with the states saved on the previous
 * tick to find a fresh press. InitKeyboard must succeed before the keyboard can be read; the
 * device is then acquired on demand.
 */
#include "shell/input.h"

#include <cstdio>
#include <cstring>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/dialogs/dialogs.h"
#include "platform/joystick.h"
#include "platform/window.h"
#include "resources/score_file.h"
#include "shell/startup.h"

InputState CurrentInput = {};
int32_t JoystickDeadZone = 4000;
// Taken as present until DetectJoysticks or a failed read says otherwise.
int32_t JoystickPresent[2] = {1, 1};

DirectInputRecord* DirectInputObject = nullptr;
KeyboardDeviceRecord* KeyboardDevice = nullptr;

int32_t CaptureSet = 0;
int32_t CaptureAction = 0;
int32_t CaptureSettleTicks = 0;
int32_t CaptureEscapeHeld = 0;
uint8_t PreviousKeyboardState[KeyboardStateSize] = {};
uint8_t PreviousJoystickState[2 * JoystickStateSize] = {};
plat::WindowId KeysDialogWindow = 0;

namespace {

constexpr uint32_t kDirectInputVersion = 0x0300;
constexpr int32_t kDetectReads = 100;
constexpr int32_t kDetectSleepEvery = 10;
constexpr uint32_t kSlowJoystickReadMs = 5;
constexpr uint32_t kHatAngles = 36000;
constexpr int32_t kEscapeScan = 1;
// Code 1 is Escape, which cancels the capture and so cannot be bound there.
constexpr int32_t kFirstBindableScan = 2;
constexpr int32_t kLastBindableScan = 254;
constexpr int32_t kPlayedBindings = 6;

// The device records live for the whole program; creating one only fills it.
DirectInputRecord g_directInput;
KeyboardDeviceRecord g_keyboardDevice;

// kInputLost means an acquired device failed to read; kNotAcquired means no read was tried.
// ReadKeyboard answers both by acquiring again.
enum class KeyboardRead { kOk, kInputLost, kNotAcquired };

uint8_t* KeyboardBytes() { return CurrentInput.Bytes + KeyboardStateAt; }
uint8_t* JoystickBytes(int32_t id) { return CurrentInput.Bytes + JoystickStateSize * id; }

int32_t AcquireDevice(KeyboardDeviceRecord* device) {
    // A foreground device can be acquired only while its window's program is active.
    device->Acquired = (!device->Foreground || plat::ProgramIsActive()) ? 1 : 0;
    return device->Acquired;
}

KeyboardRead ReadDeviceState(KeyboardDeviceRecord* device, uint8_t* out) {
    if (!device->Acquired) return KeyboardRead::kNotAcquired;
    // Read into a local copy first, so a failed read leaves the caller's bytes as they were.
    uint8_t state[KeyboardStateSize];
    if (!plat::ReadKeyboardState(state)) {
        // The program lost the foreground: the device is unacquired with it.
        device->Acquired = 0;
        return KeyboardRead::kInputLost;
    }
    std::memcpy(out, state, sizeof state);
    return KeyboardRead::kOk;
}

// The axis centre is 0x8000, or 32768. With a dead zone of 4000, a direction counts below 28768 or
// above 36768, and the limits themselves are still neutral. The dead zone must stay within
// 0..32768, or this unsigned subtraction wraps.
uint32_t AxisLimitBelow() { return 0x8000u - static_cast<uint32_t>(JoystickDeadZone); }
uint32_t AxisLimitAbove() { return 0x8000u + static_cast<uint32_t>(JoystickDeadZone); }

// Sets one or two direction codes from an angle in hundredths of a degree: 2250 is up alone, 4500
// is up and right, and 35000 falls in the last sector and is up again. Codes are only set here,
// not cleared, so the block must be zeroed beforehand.
void SetHatCodes(uint32_t angle, uint8_t* bytes) {
    if (angle >= kHatAngles) return;  // centred, or no hat
    struct Sector {
        uint32_t upTo;
        int32_t first, second;
    };
    // Each sector ends at its angle (inclusive); -1: no second code.
    static const Sector kSectors[] = {
        {2250, JoystickHatUp, -1},           {6750, JoystickHatUp, JoystickHatRight},
        {11250, JoystickHatRight, -1},       {15750, JoystickHatDown, JoystickHatRight},
        {20250, JoystickHatDown, -1},        {24750, JoystickHatDown, JoystickHatLeft},
        {29250, JoystickHatLeft, -1},        {33750, JoystickHatUp, JoystickHatLeft},
        {kHatAngles - 1, JoystickHatUp, -1},
    };
    for (const Sector& s : kSectors) {
        if (angle > s.upTo) continue;
        bytes[s.first] = InputPressed;
        if (s.second >= 0) bytes[s.second] = InputPressed;
        return;
    }
}

void SetJoystickCodes(const plat::JoystickPosition& p, uint8_t* bytes) {
    // Button bits 0..31 become codes 0..31 directly.
    for (int32_t b = 0; b < 32; ++b)
        if (p.buttons & (1u << b)) bytes[b] = InputPressed;
    if (p.x < AxisLimitBelow()) bytes[JoystickStickLeft] = InputPressed;
    if (p.x > AxisLimitAbove()) bytes[JoystickStickRight] = InputPressed;
    if (p.y < AxisLimitBelow()) bytes[JoystickStickUp] = InputPressed;
    if (p.y > AxisLimitAbove()) bytes[JoystickStickDown] = InputPressed;
    SetHatCodes(p.pov, bytes);
}

bool Pressed(const uint8_t* bytes, int32_t code) { return (bytes[code] & InputPressed) != 0; }

// Writes straight into the live bindings, then posts OK, so the dialog handles it from its message
// queue and not inside this call.
void StoreCapturedBinding(int32_t device, int32_t code) {
    KeyBindings[CaptureSet][CaptureAction] = KeyBinding{device, code};
    plat::PostMessage(KeysDialogWindow, plat::WM_COMMAND, plat::IDOK, 0);
}

// The cancel goes to the keys dialog as the active window.
void ActivateKeysDialog() { plat::SetActiveWindow(KeysDialogWindow); }

void SaveCaptureStates() {
    std::memcpy(PreviousKeyboardState, KeyboardBytes(), KeyboardStateSize);
    std::memcpy(PreviousJoystickState, CurrentInput.Bytes, sizeof PreviousJoystickState);
}

void TraceControls() {
    char text[160];
    std::snprintf(text, sizeof text, "left %d right %d nudge-left %d nudge-up %d nudge-right %d start %d",
                  LeftFlipperInput, RightFlipperInput, NudgeLeftInput, NudgeUpInput, NudgeRightInput,
                  StartInput);
    plat::Trace("controls", text);
}

}  // namespace

// Fills the static records but does not acquire the device; the first ReadKeyboard does that once
// the program is active. On a bad window both pointers are cleared again and 0 is returned.
int32_t InitKeyboard(plat::WindowId window) {
    g_directInput = DirectInputRecord{kDirectInputVersion, AppInstance};
    DirectInputObject = &g_directInput;
    g_keyboardDevice = KeyboardDeviceRecord{};
    KeyboardDevice = &g_keyboardDevice;
    KeyboardDevice->FormatSet = 1;
    // Non-exclusive and foreground, on a window that exists.
    if (!plat::IsWindowRecord(window)) {
        ReleaseKeyboard();
        return 0;
    }
    KeyboardDevice->Window = window;
    KeyboardDevice->Foreground = 1;
    return 1;
}

// The records are static, so nothing is freed. A second call does no harm.
void ReleaseKeyboard() {
    if (KeyboardDevice) {
        KeyboardDevice->Acquired = 0;
        KeyboardDevice = nullptr;
    }
    DirectInputObject = nullptr;
}

// Giving the device up lasts only until the next ReadKeyboard, which acquires it again if the
// program is active.
void AcquireKeyboard(int32_t acquire) {
    if (!KeyboardDevice) return;
    if (acquire) {
        AcquireDevice(KeyboardDevice);
    } else {
        KeyboardDevice->Acquired = 0;
    }
}

// Tries once more after acquiring the device again, which covers the first read after the program
// returns to the front. On failure the keyboard block keeps its earlier contents, so a caller that
// must not see old keys zeroes it first, as CaptureBinding does.
int32_t ReadKeyboard() {
    if (!KeyboardDevice) return 0;
    KeyboardRead r = ReadDeviceState(KeyboardDevice, KeyboardBytes());
    if (r != KeyboardRead::kOk) {
        if (!AcquireDevice(KeyboardDevice)) return 0;
        r = ReadDeviceState(KeyboardDevice, KeyboardBytes());
    }
    return r == KeyboardRead::kOk ? 1 : 0;
}

// Starts from both present, so a stick that failed earlier gets another chance. The result is the
// first stick's presence only; the second's is in JoystickPresent[1].
int32_t DetectJoysticks() {
    JoystickPresent[0] = JoystickPresent[1] = 1;
    if (plat::JoystickCount() <= 0) {
        JoystickPresent[0] = JoystickPresent[1] = 0;
        return JoystickPresent[0];
    }
    for (int32_t id = 0; id < 2; ++id) {
        // The first reads wake the driver; only the last one decides.
        plat::JoystickPosition p;
        for (int32_t k = 0; k < kDetectReads; ++k) {
            plat::ReadJoystick(id, &p);
            // Sleeps on reads 0, 10, 20 and so on up to 90, which is ten sleeps for each stick.
            if (k % kDetectSleepEvery == 0) plat::SleepMs(1);
        }
        if (!plat::ReadJoystick(id, &p)) JoystickPresent[id] = 0;
    }
    return JoystickPresent[0];
}

int32_t ReadJoystick(int32_t id) {
    if (static_cast<uint32_t>(id) > 1) return 0;
    uint8_t* bytes = JoystickBytes(id);
    // Cleared before the presence test, so an absent or failing stick reads as nothing pressed.
    std::memset(bytes, 0, JoystickStateSize);
    if (!JoystickPresent[id]) return 0;
    plat::JoystickPosition p;
    const uint32_t started = plat::MultimediaTimeMs();
    if (!plat::ReadJoystick(id, &p)) {
        // A failed stick is not polled again until DetectJoysticks or ResetInputState marks it
        // present.
        JoystickPresent[id] = 0;
        return 0;
    }
    // A slow read may have caught a driver waking up: read again.
    if (plat::MultimediaTimeMs() - started >= kSlowJoystickReadMs && !plat::ReadJoystick(id, &p)) {
        JoystickPresent[id] = 0;
        return 0;
    }
    SetJoystickCodes(p, bytes);
    return 1;
}

int32_t IsInputPressed(int32_t device, int32_t code) {
    // Unsigned, so a negative code is out of range like a large one.
    const uint32_t c = static_cast<uint32_t>(code);
    switch (device) {
        case DeviceKeyboard:
            return c < static_cast<uint32_t>(KeyboardStateSize) && Pressed(KeyboardBytes(), code) ? 1 : 0;
        case DeviceJoystick1:
            return c < static_cast<uint32_t>(JoystickStateSize) && Pressed(JoystickBytes(0), code) ? 1 : 0;
        case DeviceJoystick2:
            return c < static_cast<uint32_t>(JoystickStateSize) && Pressed(JoystickBytes(1), code) ? 1 : 0;
        default:
            return 0;
    }
}

// In attract mode the keyboard is still read, but the play inputs are left untouched.
void ReadControls() {
    ReadKeyboard();
    if (!AttractMode) {
        const KeyBinding* played = KeyBindings[0];
        bool first = false, second = false;
        for (int32_t a = 0; a < kPlayedBindings; ++a) {
            first = first || played[a].Device == DeviceJoystick1;
            second = second || played[a].Device == DeviceJoystick2;
        }
        // A stick is polled only when one of the six played bindings uses it; otherwise its block
        // keeps what it last held.
        if (first) ReadJoystick(0);
        if (second) ReadJoystick(1);
        LeftFlipperInput = IsInputPressed(played[ActionLeftFlipper].Device, played[ActionLeftFlipper].Code);
        RightFlipperInput =
            IsInputPressed(played[ActionRightFlipper].Device, played[ActionRightFlipper].Code);
        NudgeLeftInput = IsInputPressed(played[ActionNudgeLeft].Device, played[ActionNudgeLeft].Code);
        NudgeUpInput = IsInputPressed(played[ActionNudgeUp].Device, played[ActionNudgeUp].Code);
        NudgeRightInput = IsInputPressed(played[ActionNudgeRight].Device, played[ActionNudgeRight].Code);
        StartInput = IsInputPressed(played[ActionStart].Device, played[ActionStart].Code);
    }
    TraceControls();
}

// Runs one tick of the capture. During the settling ticks it only records what is held down; after
// that, the first code pressed now but not on the previous tick becomes the binding. A key still
// held from opening the dialog is therefore ignored until it is released and pressed again.
void CaptureBinding() {
    // Both values index KeyBindings, so a bad one falls back to 0; the casts catch negative values
    // too.
    if (static_cast<uint32_t>(CaptureSet) > 1) CaptureSet = 0;
    if (static_cast<uint32_t>(CaptureAction) > 15) CaptureAction = 0;

    if (CaptureSettleTicks > 0) {
        // While a mouse button is held the user is still busy with the
        // dialog; the keyboard reads only with the main window in front.
        if (!plat::PrimaryButtonHeld()) {
            plat::BringMainWindowToFront();
            --CaptureSettleTicks;
        }
        DetectJoysticks();
        std::memset(CurrentInput.Bytes, 0, sizeof CurrentInput.Bytes);
        ReadKeyboard();
        ReadJoystick(0);
        ReadJoystick(1);
        // Saved on each settling tick, so the last one is the baseline for the first real
        // comparison.
        SaveCaptureStates();
        return;
    }

    uint8_t* keys = KeyboardBytes();
    // Zeroed first because a failed ReadKeyboard would leave old keys in the block. On failure the
    // tick ends and the saved states stay unchanged.
    std::memset(keys, 0, KeyboardStateSize);
    if (!ReadKeyboard()) return;
    if (Pressed(keys, kEscapeScan)) CaptureEscapeHeld = 1;
    // With several new keys in one tick the lowest scan code wins, and any new key comes before
    // the joysticks.
    for (int32_t code = kFirstBindableScan; code <= kLastBindableScan; ++code) {
        if (Pressed(keys, code) && !Pressed(PreviousKeyboardState, code)) {
            StoreCapturedBinding(DeviceKeyboard, code);
            return;
        }
    }

    std::memset(CurrentInput.Bytes, 0, 2 * JoystickStateSize);
    ReadJoystick(0);
    ReadJoystick(1);
    const uint8_t* now1 = JoystickBytes(0);
    const uint8_t* now2 = JoystickBytes(1);
    const uint8_t* before1 = PreviousJoystickState;
    const uint8_t* before2 = PreviousJoystickState + JoystickStateSize;
    for (int32_t code = 0; code < JoystickStateSize; ++code) {
        if (Pressed(now1, code) && !Pressed(before1, code)) {
            StoreCapturedBinding(DeviceJoystick1, code);
            return;
        }
        if (Pressed(now2, code) && !Pressed(before2, code)) {
            StoreCapturedBinding(DeviceJoystick2, code);
            return;
        }
    }

    // Escape cancels on its release, so the key-up does not reach the dialog.
    if (CaptureEscapeHeld && !Pressed(keys, kEscapeScan)) {
        CaptureEscapeHeld = 0;
        ActivateKeysDialog();
        plat::PostMessage(KeysDialogWindow, plat::WM_COMMAND, plat::IDCANCEL, 0);
    }
    SaveCaptureStates();
}

// The bindings themselves are kept. The keyboard is released, so InitKeyboard has to run again
// before it can be read.
void ResetInputState() {
    LeftFlipperInput = RightFlipperInput = 0;
    NudgeLeftInput = NudgeUpInput = NudgeRightInput = StartInput = 0;
    std::memset(CurrentInput.Bytes, 0, sizeof CurrentInput.Bytes);
    JoystickDeadZone = 4000;
    JoystickPresent[0] = JoystickPresent[1] = 1;
    ReleaseKeyboard();
    CaptureSet = CaptureAction = CaptureSettleTicks = CaptureEscapeHeld = 0;
    std::memset(PreviousKeyboardState, 0, sizeof PreviousKeyboardState);
    std::memset(PreviousJoystickState, 0, sizeof PreviousJoystickState);
    KeysDialogWindow = 0;
}
