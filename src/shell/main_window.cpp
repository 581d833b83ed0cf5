#include "shell/main_window.h"

#include <cstring>

#include "audio/sound_slots.h"
#include "game/game_flow.h"
#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "platform/clock.h"
#include "resources/score_file.h"
#include "shell/commands.h"
#include "shell/hud.h"
#include "shell/input.h"
#include "shell/screens.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "table/flippers.h"
#include "table/loader_thread.h"

namespace {

constexpr int32_t kAmbientSlotA = 100;
constexpr int32_t kAmbientSlotB = 101;

void PostDestroy() { plat::PostMessage(MainWindow, plat::WM_DESTROY, 0, 0); }

}  // namespace

void WaitForLoaderToFinish() {
    // A load asked for but not started has no thread to wait for.
    if (BackdropLoadRequested) StartRequestedLoad();
    while (IsLoading()) plat::SleepMs(1);
    JoinLoaderThread();
}

void EndSplash() {
    if (LoadJpegImage(&BackgroundPicture, "RES\\TGA\\F_0000.JPG"))
        ConvertImageToScreen(&BackgroundPicture, &Display);
    CopyPictureToBackBuffers(&BackgroundPicture);
    // The quick tips come with the menus.
    Present();
}

void RunTimerWork() {
    if (!SplashShown || !AppActive) return;
    // The splash ends at the first tick in which the program is active.
    ResetFlippers();
    ResetToFirstLevel();
    SplashShown = 0;
    if (!RestartSwitch) {
        QuickTipsShown = 1;
        EndSplash();
    } else {
        CopyPictureToBackBuffers(&PlayfieldPicture);
        ResetFlippers();
        ResetToFirstLevel();
    }
}

void LeaveAttractMode() {
    if (MainMenuShown || !AttractMode) return;
    StopSlot(kAmbientSlotA);
    StopSlot(kAmbientSlotB);
    MainMenuShown = 1;
    HideInfoPanels();
    ResetTableToIdle();
    FullRedrawsPending = 3;
    // AttractMode stays set until the next game starts.
}

plat::LResult OnClose(plat::WParam, plat::LParam) {
    if (AppActive && !MainMenuShown) {
        // A game or the attract game runs: pause instead of ending.
        StopSlot(kAmbientSlotA);
        StopSlot(kAmbientSlotB);
        OpenPauseMenu(1);
        return 0;
    }
    if (!AppActive && ResumedGame) {
        // Ending a continued game uses up its saved game.
        SavedGameToWrite.Present = 0;
        LoadedSavedGame.Present = 0;
    }
    SaveScoreFile();
    PostDestroy();
    return 0;
}

plat::LResult MainWindowProc(plat::WindowId window, uint32_t message, plat::WParam wParam,
                             plat::LParam lParam) {
    switch (message) {
        case plat::WM_CREATE:
            DisableIme(window);
            return 0;
        case plat::WM_DESTROY:
            // The loader thread must be done with the pictures before the
            // display goes.
            WaitForLoaderToFinish();
            ReleaseKeyboard();
            ReleaseDisplay();
            FreeGdiBackBuffer();
            RestoreIme(window);
            plat::PostQuitMessage(0);
            return 0;
        case plat::WM_CLOSE:
            return OnClose(wParam, lParam);
        case plat::WM_COMMAND:
            if (IsLoading()) return 0;
            OnCommand(wParam, lParam);
            // A load the command asked for starts once the command has drawn.
            StartRequestedLoad();
            return 0;
        case plat::WM_TIMER:
            RunTimerWork();
            StartRequestedLoad();
            return 0;
        default:
            return plat::DefaultWindowProc(window, message, wParam, lParam);
    }
}

int32_t CopyPictureToBackBuffers(const TrueColorImage* picture) {
    if (!Display.backgroundBuffer || !picture || !picture->pixels) return 0;
    if (picture->width != Display.width || picture->height != Display.height) return 0;
    // A picture whose conversion failed is still in another format.
    if (picture->format != Display.format) return 0;
    FullRedrawsPending = 3;
    const size_t bytes = static_cast<size_t>(Display.width) * static_cast<size_t>(Display.height) *
                         static_cast<size_t>(BytesPerPixel(Display.format));
    std::memcpy(Display.backgroundBuffer, picture->pixels, bytes);
    if (Display.workBuffer) std::memcpy(Display.workBuffer, picture->pixels, bytes);
    return 1;
}

int32_t LoadPlayfieldPicture() {
    // A reload replaces the picture; the old pixels must not leak.
    FreeTrueColorImage(&PlayfieldPicture);
    if (!LoadJpegImage(&PlayfieldPicture, "RES\\TGA\\PF_0000.JPG")) return 0;
    return ConvertImageToScreen(&PlayfieldPicture, &Display);
}
