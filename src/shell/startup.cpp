/*
 * Carries the program from its data archive to the message loop and out again. WinMain wraps
 * RunWinMain, which mounts the data, settles the video mode, creates the window, and loads
 * pictures, table and sound behind the splash. A step that the game cannot do without ends in
 * StartupFailed, which takes down what exists so far. After the loop, the shut-down steps run in a
 * fixed order, since some of them need others done first.
 */
#include "shell/startup.h"

#include <cstring>
#include <exception>
#include <string>

#include "audio/sound_slots.h"
#include "graphics/ball_texture_overlay.h"
#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/layered_sprites.h"
#include "graphics/palette.h"
#include "graphics/sprite_loading.h"
#include "graphics/true_color_sprites.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/icons.h"
#include "platform/instance.h"
#include "platform/process.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"
#include "resources/score_file.h"
#include "resources/tuning.h"
#include "shell/frame_step.h"
#include "shell/input.h"
#include "shell/main_window.h"
#include "shell/menus.h"
#include "shell/screens.h"
#include "shell/shell_state.h"
#include "table/backdrop.h"
#include "table/balls.h"
#include "table/nudge.h"
#include "table/table_loading.h"

uintptr_t AppInstance = 0;
// 0 while there is no window; StartupFailed relies on this to know whether there is one to
// destroy.
plat::WindowId MainWindow = 0;
const plat::AcceleratorTable* AcceleratorTable = nullptr;
int32_t SafeModeSwitch = 0;
int32_t RestartSwitch = 0;
char WindowTitle[WindowTitleSize] = {};

TrueColorImage BackgroundPicture;
TrueColorImage PlayfieldPicture;
TrueColorImage MissionCompletePicture;
TrueColorImage GameOverPicture;
TrueColorImage YouWonPicture;

StickyKeysRecord SavedStickyKeys = {8, 0};
// Set once the user's flags were really read. Until then, disabling and restoring do nothing, so
// an unread value is never written back.
int32_t StickyKeysSaved = 0;
int32_t SavedImeContext = 0;

namespace {

constexpr const char* kArchiveName = "ZEPHRANT.DAT";
constexpr int32_t kOpeningSpeechSlot = 69;
constexpr uint16_t kLogicalPaletteVersion = 0x300;
constexpr uint32_t kTitleStringId = 100;
constexpr uint32_t kExitWaitMs = 500;
constexpr uint32_t kRestartWaitMs = 100;

// Ends the start-up: whatever already exists of the window, the display and
// the instance lock goes with it, so no window is left behind.
int32_t StartupFailed(const char* reason) {
    // The 0 returned here becomes the process's exit code. Failures before the window exists come
    // through here too, hence the test of MainWindow.
    std::string text = "ended: ";
    text += reason;
    plat::Trace("startup", text.c_str());
    ReleaseDisplay();
    if (MainWindow) {
        plat::KillTimer(MainWindow, MainTimerId);
        plat::DestroyMainWindow();
        MainWindow = 0;
    }
    plat::ReleaseNamedLock();
    return 0;
}

// Traced before each step, not after it, so if a shut-down hangs, the last line names the step it
// hangs in.
void ShutdownStep(const char* what) {
    std::string text = "shut-down ";
    text += what;
    plat::Trace("startup", text.c_str());
}

// A picture of the screens the game flow shows later.
void LoadScreenPicture(TrueColorImage* image, const char* name) {
    // A picture that cannot be loaded is left unconverted, and the start-up goes on.
    if (LoadJpegImage(image, name)) ConvertImageToScreen(image, &Display);
}

int32_t MountData() {
    // The bare name is tried first, with the working directory as it is. The install path is
    // looked up only if that fails.
    if (MountArchive(kArchiveName)) return 1;
    char path[InstallPathSize];
    if (!ReadInstallPath(path)) return 0;
    // Only the second mount decides; the score file then lives there too.
    plat::SetWorkingDirectory(path);
    return MountArchive(kArchiveName);
}

int32_t RunWinMain(uintptr_t instance, const char* commandLine, int32_t showCommand) {
    InitTrace();
    SeedLibraryRandom();
    ReseedRandom();
    AppInstance = instance;

    if (!MountData()) return StartupFailed("no data archive");

    // Must come before the video mode and the instance search, which depend on the switches.
    ScanCommandLine(commandLine);

    Display.width = 1024;
    Display.height = 768;
    Display.format = kDisplayFormat565;
    EnumerateVideoModes();

    LoadScoreFile();
    SavedGameToWrite = LoadedSavedGame;

    ChooseVideoMode(&CurrentSettings.ResolutionSetting, &CurrentSettings.ColourDepthSetting);
    int32_t width = 1024, height = 768;
    // Display takes the new size only if the setting is a known one; otherwise the size set
    // earlier stays.
    if (ResolutionSize(CurrentSettings.ResolutionSetting, &width, &height)) {
        Display.width = width;
        Display.height = height;
    }
    Display.format = CurrentSettings.ColourDepthSetting;
    // Comes after the normal choice so that it overrides it: 640 by 480 in 8 bits, whatever was
    // saved.
    if (SafeModeSwitch) {
        // The settings themselves change, so the choice is saved at the end.
        CurrentSettings.ResolutionSetting = 0;
        CurrentSettings.ColourDepthSetting = 0;
        Display.width = 640;
        Display.height = 480;
        Display.format = kDisplayFormat8Bit;
    }

    // A copy started with /R skips the search, because the copy that started it may still be on
    // its way out.
    if (!RestartSwitch && ActivateRunningInstance()) return StartupFailed("another instance is running");
    bool existed = false;
    // Only a lock that someone else holds stops the start-up. If it could not be taken for another
    // reason, the game runs without it.
    if (!plat::AcquireNamedLock(InstanceMutexName, &existed) && existed)
        return StartupFailed("the instance lock is held");

    std::memset(WindowTitle, 0, sizeof(WindowTitle));
    plat::LoadString(kTitleStringId, WindowTitle, WindowTitleMaxChars);
    // Common controls (the options dialog's trackbar) need no set-up here.
    LogicalPalette.version = kLogicalPaletteVersion;
    LogicalPalette.entryCount = 256;
    ReadTuningConstants();
    ApplyTuningToBalls();
    AcceleratorTable = plat::LoadAcceleratorTable("ACCELERATORS_1");

    if (!RegisterMainWindowClass(AppInstance)) return StartupFailed("window class");
    DisplayDevice.BackBufferCount = 1;
    // Built from Display, so it has to follow the last change of size or format and come before
    // the window code sets the mode.
    SetupDisplayDescriptor(&Display);
    if (!CreateMainWindow(AppInstance, showCommand, WindowTitle)) return StartupFailed("window or display");

    if (const char* failed = LoadStartupData()) return StartupFailed(failed);
    BlinkLoading();

    // The keyboard is tied to the window, so the window must exist by now.
    if (!InitKeyboard(MainWindow)) return StartupFailed("keyboard");
    AcquireKeyboard(1);

    InitSound();
    BlinkLoading();
    LoadSoundTable();
    // Needs the sound table loaded just above.
    PlaySoundAt(kOpeningSpeechSlot, TableCentreX, TableTopY, 0.0f, 1, 0);
    BlinkLoading();

    LoadBackground(0);
    ComposeBackdrop();
    BlinkLoading();

    WarmUp();
    FinishLoadingAnimation();

    // One millisecond of timer resolution, given back after the loop with the same value.
    plat::BeginTimerPeriod(1);
    // The timer starts only when everything is loaded, so no tick can arrive in a half-built game.
    plat::SetTimer(MainWindow, MainTimerId, MainTimerPeriodMs);
    plat::Trace("startup", "running");

    const int32_t code = RunMessageLoop();

    // A close during a backdrop load must not pull the pictures away from
    // the loader.
    WaitForLoaderToFinish();
    ShutdownStep("end timer period");
    plat::EndTimerPeriod(1);
    // A resumed game is used up. Both copies are marked absent before the score file is saved, so
    // it is not offered again.
    if (ResumedGame) {
        ShutdownStep("discard saved game");
        SavedGameToWrite.Present = 0;
        LoadedSavedGame.Present = 0;
    }
    ShutdownStep("save score file");
    SaveScoreFile();
    ShutdownStep("release display");
    ReleaseDisplay();
    ShutdownStep("restore sticky keys");
    RestoreStickyKeys();
    ShutdownStep("release instance lock");
    plat::ReleaseNamedLock();
    // The audio device mixes from the slot buffers on its own thread: it
    // must stop before the program's memory goes.
    ShutdownStep("release sound");
    ShutdownSound();
    ShutdownStep("wait");
    plat::SleepMs(kExitWaitMs);
    // The new copy starts last, when the display and the instance lock are free, and 600 ms after
    // the sound was shut down: 500 for each exit and 100 more for a restart.
    if (VideoModeChanged) {
        plat::SleepMs(kRestartWaitMs);
        ShutdownStep("restart");
        plat::RestartSelf({"/R"});
    }
    ShutdownStep("exit");
    return code;
}

}  // namespace

// The loading steps from the palette to the table, with the splash up and the
// loading indicator blinking; the reason of the first failure, or null.
const char* LoadStartupData() {
    LoadPalette("RES\\TABLES\\P_FIELD.PAL", GamePalette);
    // The target palette and the remap switch must be set before the sprites are loaded. Only an
    // 8-bit screen shows palette indices, so other formats need no remapping.
    SpriteTargetPalette = GamePalette;
    RemapSpritesToPalette = Display.format == kDisplayFormat8Bit ? 1 : 0;
    LoadBallTexture(0, "RES\\TGA\\BALLMAP.LSC");
    LoadBallTexture(1, "RES\\TGA\\BALLMAPR.LSC");
    // Without its buffers nothing could be drawn.
    if (!InitRenderBuffers()) return "render buffers";
    DrawMenusFunction = DrawMenus;
    PresentFunction = Present;
    CreateGdiBackBuffer();
    if (!AllocInverseColourTables()) return "colour tables";
    if (InverseColourMap && GameInverseColourMap) {
        BuildInverseColourTable(GamePalette, GameInverseColourMap);
        RestoreInverseColourTable();
    }
    SetRescaleFillIndex(10, 10);

    // The splash stays up while the rest loads.
    LoadScreenPicture(&BackgroundPicture, "RES\\TGA\\FS_0000.JPG");
    CopyPictureToBackBuffers(&BackgroundPicture);
    Present();

    LoadScreenImages();
    LoadPlayfieldPicture();
    BlinkLoading();
    // A missing picture is no reason to stop. Only the render buffers, the colour tables and the
    // table make this function return a failure.
    LoadScreenPicture(&MissionCompletePicture, "RES\\TGA\\MISSIONC.JPG");
    BlinkLoading();
    LoadScreenPicture(&GameOverPicture, "RES\\TGA\\GAMEOVER.JPG");
    BlinkLoading();
    LoadScreenPicture(&YouWonPicture, "RES\\TGA\\YOUWON.JPG");
    BlinkLoading();
    BlinkLoading();

    if (!LoadTable()) return "table loading";
    return nullptr;
}

int32_t WinMain(uintptr_t instance, uintptr_t previous, const char* commandLine, int32_t showCommand) {
    (void)previous;
    // No exception may leave WinMain. Its exit code of 1 differs from the 0 of a start-up that
    // ended in StartupFailed.
    try {
        return RunWinMain(instance, commandLine, showCommand);
    } catch (...) {
        return 1;
    }
}

// Looks for /0 and /R anywhere in the text, capitals only. The second test runs from the character
// after a matched 0, so "/0R" sets both switches, just as "/0 /R" does. Looking at p[1] is within
// bounds, as at worst it is the terminating zero.
void ScanCommandLine(const char* commandLine) {
    if (!commandLine) return;
    for (const char* p = commandLine; *p; ++p) {
        if (*p != '/') continue;
        if (p[1] == '0') {
            SafeModeSwitch = 1;
            ++p;
        }
        if (p[1] == 'R') {
            RestartSwitch = 1;
            ++p;
        }
    }
}

int32_t ReadInstallPath(char* out) {
    if (!out) return 0;
    // The result is an empty string on each failure after this point.
    out[0] = 0;
    std::string value;
    if (!plat::ReadInstallPathValue(&value)) return 0;
    // The value counts with its terminating zero.
    if (value.size() + 1 >= plat::kMaxInstallPathBytes) return 0;
    std::memcpy(out, value.c_str(), value.size() + 1);
    return 1;
}

int32_t ActivateRunningInstance() { return plat::ActivateRunningInstance(MainWindowClassName) ? 1 : 0; }

// The platform has no class table: the class name travels with the window
// (a running-instance search finds it) and the procedure is given at creation.
int32_t RegisterMainWindowClass(uintptr_t instance) {
    (void)instance;
    return 1;
}

// Creates and shows the window first, then sets up the display in it. On a failure the window is
// left standing, for StartupFailed to destroy.
int32_t CreateMainWindow(uintptr_t instance, int32_t showCommand, const char* title) {
    (void)instance;
    (void)showCommand;
    MainWindow =
        plat::CreateMainWindow(MainWindowClassName, title, Display.width, Display.height, MainWindowProc);
    if (!MainWindow) return 0;
    plat::SetMainWindowIcon("MAINICON");
    plat::ShowMainWindow();
    if (!InitDirectDraw()) return 0;
    switch (Display.format) {
        case kDisplayFormat32Bit:
            if (SetVideoMode(Display.width, Display.height, 32)) return 1;
            TraceMessage("DDSetMode Fail 1");
            return 0;
        case kDisplayFormat24Bit:
            if (SetVideoMode(Display.width, Display.height, 24)) return 1;
            TraceMessage("DDSetMode Fail 2");
            return 0;
        case kDisplayFormat555:
            // This format has two depths to try: 15 bits first, and 16 only if that is refused.
            // The other formats have a single try.
            if (SetVideoMode(Display.width, Display.height, 15)) return 1;
            TraceMessage("DDSetMode 15 bit Fail 3_1/15");
            if (SetVideoMode(Display.width, Display.height, 16)) return 1;
            TraceMessage("DDSetMode Fail 3_1/16");
            return 0;
        case kDisplayFormat565:
            if (SetVideoMode(Display.width, Display.height, 16)) return 1;
            TraceMessage("DDSetMode Fail 3/16");
            return 0;
        case kDisplayFormat8Bit:
            if (SetVideoMode(Display.width, Display.height, 8)) return 1;
            TraceMessage("DDSetMode Fail 4");
            return 0;
        // An unknown format fails like a refused mode, but without a trace of its own.
        default:
            return 0;
    }
}

void WarmUp() {
    // The loader frees and reloads the sets this reads.
    if (IsLoading()) return;
    for (int round = 0; round < 2; ++round) {
        plat::SleepMs(10);
        TouchSpriteAnimations();
        TouchTrueColorSprites();
        WarmUpTableMaps();
    }
}

int32_t SaveStickyKeys() {
    SavedStickyKeys.size = 8;
    // A failed read clears the mark, even if an earlier one had succeeded.
    StickyKeysSaved = plat::GetStickyKeys(&SavedStickyKeys.flags) ? 1 : 0;
    return StickyKeysSaved;
}

void DisableStickyKeys() {
    if (StickyKeysSaved) plat::SetStickyKeys(0);
}

void RestoreStickyKeys() {
    // The mark stays set, so a second call just writes the same flags again.
    if (StickyKeysSaved) plat::SetStickyKeys(SavedStickyKeys.flags);
}

void DisableIme(plat::WindowId window) {
    (void)window;
    plat::DetachInputMethod();
    // A mark that the input method was detached, not a handle. RestoreIme clears it, so each
    // detaching is undone once.
    SavedImeContext = 1;
}

void RestoreIme(plat::WindowId window) {
    (void)window;
    if (!SavedImeContext) return;
    plat::RestoreInputMethod();
    SavedImeContext = 0;
}

void InitTrace() {}

// Only visible with --trace (and in the headless journal).
void TraceMessage(const char* text) {
    if (text) plat::Trace(text);
}

// Undoes what a start-up left in these globals, for the next one in the same process. The pictures
// are freed, but the window is only forgotten: nothing here destroys it.
void ResetStartupState() {
    AppInstance = 0;
    MainWindow = 0;
    AcceleratorTable = nullptr;
    SafeModeSwitch = 0;
    RestartSwitch = 0;
    std::memset(WindowTitle, 0, sizeof(WindowTitle));
    for (TrueColorImage* image :
         {&BackgroundPicture, &PlayfieldPicture, &MissionCompletePicture, &GameOverPicture, &YouWonPicture})
        FreeTrueColorImage(image);
    SavedStickyKeys = {8, 0};
    StickyKeysSaved = 0;
    SavedImeContext = 0;
}
