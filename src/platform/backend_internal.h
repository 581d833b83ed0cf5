// Shared between the platform core and its two backends: everything that
// differs between a real system (sdl/) and the headless one (headless/), as
// one table per backend. The core asks Ops() and never which backend runs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/display_present.h"
#include "platform/joystick.h"

namespace plat::detail {

struct BackendOps {
    // The main window. Create also starts answering instance searches.
    bool (*createWindow)(const char* className, const char* title, int width, int height);
    void (*destroyWindow)();
    // Shows the window; true when the program has the input focus afterwards.
    bool (*showWindow)();
    void (*minimizeWindow)();
    void (*restoreWindow)();
    bool (*isMinimized)();
    void (*setWindowSize)(int width, int height);
    void (*bringToFront)();
    // Full screen: the window covers the whole desktop again; a window
    // keeps the size its user gave it.
    void (*placeOverScreen)();
    // The window's icon: size x size pixels, 0xAARRGGBB.
    bool (*setIcon)(const uint32_t* argb, int size);

    // Pointer and keyboard.
    void (*cursorPosition)(int* x, int* y);
    void (*setCursorPosition)(int x, int y);
    void (*showCursor)(bool show);
    bool (*primaryButtonHeld)();
    // False while the program is not in the foreground.
    bool (*readKeyboard)(uint8_t state[256]);
    void (*setTextInput)(bool on);

    // Events: see PumpBackend and WakeUserInterfaceThread.
    bool (*pump)(bool idle, int waitMs);
    void (*wake)();
    // WaitMessage found nothing; untilMs is the time to the next timer (or
    // below 0 for none). True when the wait is over.
    bool (*waitForMessage)(double untilMs);
    // Started threads run to their end inside StartThread (the headless
    // loader, so a run repeats exactly).
    bool threadsRunInline;

    // Joysticks: ids 0 and 1 only reach readJoystick.
    int (*joystickCount)();
    bool (*readJoystick)(int id, JoystickPosition* out);

    // Time.
    double (*nowMs)();
    uint32_t (*tickCountMs)();
    void (*sleepMs)(uint32_t ms);
    void (*yieldThread)();
    int64_t (*calendarSeconds)();

    // A scanned-out frame.
    void (*present)(int32_t width, int32_t height, FramePixels pixels);

    // What a real system would show or start: headless writes the line to
    // the journal and returns true (the action counts as done); the real
    // backend returns false and the caller does it.
    bool (*record)(const std::string& line);
};

const BackendOps& SdlBackend();
const BackendOps& HeadlessBackend();
// The backend Init chose.
const BackendOps& Ops();

// The joystick halves of the two tables.
int SdlJoystickCount();
bool SdlReadJoystick(int id, JoystickPosition* out);
int HeadlessJoystickCount();
bool HeadlessReadJoystick(int id, JoystickPosition* out);

// Each backend's joysticks back to none open / none scripted.
void ResetSdlJoysticks();
void ResetHeadlessJoysticks();
// The headless clock, calendar and journal back to their start.
void ResetHeadlessBackend();
// Lets go of SDL, whichever backend ran (a test or tool may have started it).
void ReleaseSdl();

}  // namespace plat::detail
