#pragma once
// The entry point: start-up in its fixed order, the message loop, and
// shut-down; with the small services they use (install path, running
// instance, main window, StickyKeys and input-method guards, warm-up, traces).

#include <cstdint>

#include "graphics/jpeg_images.h"
#include "platform/messages.h"

namespace plat {
struct AcceleratorTable;
}

extern uintptr_t AppInstance;
extern plat::WindowId MainWindow;
extern const plat::AcceleratorTable* AcceleratorTable;

constexpr const char* MainWindowClassName = "ZephrantPBallWndClass";
constexpr const char* InstanceMutexName = "ZephrantPBallGameMtx";
constexpr int32_t WindowTitleSize = 128;
constexpr int32_t WindowTitleMaxChars = 120;  // terminating zero included
constexpr int32_t InstallPathSize = 260;

// The command line held "/0" (640x480 palettised, stored) and "/R" (restarted
// after a video-mode change).
extern int32_t SafeModeSwitch;
extern int32_t RestartSwitch;
extern char WindowTitle[WindowTitleSize];

extern TrueColorImage BackgroundPicture;
extern TrueColorImage PlayfieldPicture;
extern TrueColorImage MissionCompletePicture;
extern TrueColorImage GameOverPicture;
extern TrueColorImage YouWonPicture;

struct StickyKeysRecord {
    uint32_t size;
    uint32_t flags;
};
extern StickyKeysRecord SavedStickyKeys;
extern int32_t StickyKeysSaved;
// 1 while the input method is detached from the main window.
extern int32_t SavedImeContext;

// The exit code: the quit message's value after a normal run, 0 for every
// start-up failure, 1 when an exception reaches it.
int32_t WinMain(uintptr_t instance, uintptr_t previous, const char* commandLine, int32_t showCommand);

// Sets SafeModeSwitch and RestartSwitch from the command line text.
void ScanCommandLine(const char* commandLine);
int32_t ReadInstallPath(char* out);
int32_t ActivateRunningInstance();
int32_t RegisterMainWindowClass(uintptr_t instance);
int32_t CreateMainWindow(uintptr_t instance, int32_t showCommand, const char* title);
void WarmUp();
// Start-up's loading steps once the window and display exist: palette, colour
// tables, render buffers, splash, screen sprites, pictures and the table. The
// reason of the first failure, or null (start-up and zdat render-table).
const char* LoadStartupData();
int32_t SaveStickyKeys();
void DisableStickyKeys();
void RestoreStickyKeys();
void DisableIme(plat::WindowId window);
void RestoreIme(plat::WindowId window);
void InitTrace();
void TraceMessage(const char* text);

// The start-up values back to their start (tests).
void ResetStartupState();
