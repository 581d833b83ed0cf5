#include "shell/main_window.h"

#include <cstring>
#include <string>

#include "audio/sound_slots.h"
#include "game/game_flow.h"
#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/palette.h"
#include "graphics/sprite_instance.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/dialogs/dialogs.h"
#include "platform/display.h"
#include "platform/window.h"
#include "resources/score_file.h"
#include "shell/commands.h"
#include "shell/dialogs.h"
#include "shell/hud.h"
#include "shell/input.h"
#include "shell/menus.h"
#include "shell/screens.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "table/flippers.h"
#include "table/loader_thread.h"
#include "table/table_loading.h"

namespace {

constexpr uint16_t kLogicalPaletteVersion = 0x300;

// The last phase the trace wrote, empty before the first.
std::string g_tracedPhase;

void PostDestroy() { plat::PostMessage(MainWindow, plat::WM_DESTROY, 0, 0); }

SpriteInstance* TipIndicator() { return &SpriteInstances[QuickTipsIndicatorSlot]; }

// The game palette selected into the window and realised; the window is
// painted again (without erasing) so it shows in the new colours.
void RealizePaletteInWindow() {
    if (GamePaletteHandle) plat::RealizeGdiPalette(GamePaletteHandle);
    if (MainWindow) plat::InvalidateWindow(MainWindow);
}

void ResetCursorInPlace() {
    int x = 0;
    int y = 0;
    plat::GetCursorPosition(&x, &y);
    plat::SetCursorPosition(x, y);
}

// Move, size and display change: the window stays over the whole screen.
plat::LResult OnPlacementChanged(plat::WindowId window, uint32_t message, plat::WParam wParam,
                                 plat::LParam lParam) {
    PaletteRealizePending = 1;
    // A load ends with three full redraws of its own; the composition's
    // counters belong to the loader meanwhile.
    if (!IsLoading()) FullRedrawsPending = 3;
    const bool minimized = plat::IsMainWindowMinimized();
    if (minimized) plat::InvalidateWindow(window);
    if (AppActive && !minimized) plat::PlaceMainWindowOverScreen();
    return plat::DefaultWindowProc(window, message, wParam, lParam);
}

plat::LResult OnPaint(plat::WindowId window, uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    if (IsLoading()) return 0;
    PaletteRealizePending = 1;
    if (DisplayDevice.GdiModeDepth > 0) {
        // Behind the dialogs the screen shows the snapshot taken when they came.
        if (GamePaletteHandle) plat::RealizeGdiPalette(GamePaletteHandle);
        // Open dialogs are drawn over it and shown by their toolkit.
        if (DisplayDevice.GdiSnapshot && plat::DrawBitmapToScreen(DisplayDevice.GdiSnapshot, 0, 0) &&
            plat::OpenDialogCount() == 0)
            plat::PresentScreen();
        return 0;
    }
    return plat::DefaultWindowProc(window, message, wParam, lParam);
}

plat::LResult OnSetCursor(plat::WindowId window, uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    if (ModalDialogDepth == 0 && !MainMenuShown && !PauseMenuOpen && AppActive && !MenuLoopActive) {
        // No cursor over a game in play.
        plat::ShowCursor(false);
        return 1;
    }
    return plat::DefaultWindowProc(window, message, wParam, lParam);
}

plat::LResult OnKeyDown() {
    if (IsLoading() || SplashShown) return 0;
    if (QuickTipsShown) {
        CloseQuickTips();
        return 0;
    }
    LeaveAttractMode();
    return 0;
}

plat::LResult OnKeyUp(plat::WParam wParam) {
    if (IsLoading() || SplashShown) return 0;
    if (QuickTipsShown) {
        CloseQuickTips();
        return 0;
    }
    if (wParam == VirtualKeyEscape || wParam == VirtualKeyPause) {
        PaletteRealizePending = 1;
        // In play these keys pause; a menu handles them itself.
        if (!PauseMenuOpen && !MainMenuShown) plat::PostMessage(MainWindow, plat::WM_CLOSE, 0, 0);
    }
    return 0;
}

plat::LResult OnButtonDown(bool left, plat::LParam lParam) {
    if (IsLoading() || SplashShown) return 0;
    const int32_t x = plat::LowWord(static_cast<uintptr_t>(lParam));
    const int32_t y = plat::HighWord(static_cast<uintptr_t>(lParam));
    if (QuickTipsShown) {
        if (left && IsOnQuickTips(x, y)) {
            ShowNextQuickTip();
        } else {
            CloseQuickTips();
        }
        return 0;
    }
    LeaveAttractMode();
    if (left) {
        OnLeftClick(x, y);
    } else {
        OnRightClick(x, y);
    }
    return 0;
}

plat::LResult OnQueryNewPalette() {
    PaletteRealizePending = 1;
    if (DisplayDevice.GdiModeDepth > 0) return RealizeGamePalette();
    AttachDisplayPalette();
    return 1;
}

plat::LResult DispatchMainWindowMessage(plat::WindowId window, uint32_t message, plat::WParam wParam,
                                        plat::LParam lParam) {
    // A shown menu takes the input first, once nothing else owns the screen.
    if ((MainMenuShown || PauseMenuOpen) && !StartupPending && !SplashShown && !QuickTipsShown &&
        ModalDialogDepth == 0 && !IsLoading()) {
        if (DispatchMenuMessage(window, message, wParam, lParam)) return 0;
    }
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
        case plat::WM_MOVE:
        case plat::WM_SIZE:
        case plat::WM_DISPLAYCHANGE:
            return OnPlacementChanged(window, message, wParam, lParam);
        case plat::WM_PAINT:
            return OnPaint(window, message, wParam, lParam);
        case plat::WM_NCPAINT:
            // The frame is never painted.
            PaletteRealizePending = 1;
            return 0;
        case plat::WM_CLOSE:
            return OnClose(wParam, lParam);
        case plat::WM_ACTIVATEAPP:
            PaletteRealizePending = 1;
            plat::PostMessage(MainWindow, plat::WM_COMMAND, CommandRealizePalette, 0);
            PaletteRealizeRequest = 1;
            if (ModalDialogDepth == 0) DummyDialogRequest = 1;
            OnActivateApp(wParam, lParam);
            return 0;
        case plat::WM_SETCURSOR:
            return OnSetCursor(window, message, wParam, lParam);
        case plat::WM_KEYDOWN:
            return OnKeyDown();
        case plat::WM_KEYUP:
            return OnKeyUp(wParam);
        case plat::WM_LBUTTONDOWN:
            return OnButtonDown(true, lParam);
        case plat::WM_RBUTTONDOWN:
            return OnButtonDown(false, lParam);
        case plat::WM_COMMAND:
            if (IsLoading()) return 0;
            OnCommand(wParam, lParam);
            // A load the command asked for starts once the command has drawn.
            StartRequestedLoad();
            return 0;
        case plat::WM_SYSCOMMAND: {
            // No window menu from Alt and no dragging of a window that
            // covers the screen.
            const uint32_t command = static_cast<uint32_t>(wParam) & 0xFFF0;
            if (command == plat::SC_KEYMENU || command == plat::SC_MOVE) return 0;
            return plat::DefaultWindowProc(window, message, wParam, lParam);
        }
        case plat::WM_TIMER:
            RunTimerWork();
            StartRequestedLoad();
            return 0;
        case plat::WM_ENTERMENULOOP:
            MenuLoopActive = 1;
            SetGdiMode(1);
            return plat::DefaultWindowProc(window, message, wParam, lParam);
        case plat::WM_EXITMENULOOP:
            MenuLoopActive = 0;
            SetGdiMode(0);
            return plat::DefaultWindowProc(window, message, wParam, lParam);
        case plat::WM_QUERYNEWPALETTE:
            return OnQueryNewPalette();
        case plat::WM_PALETTECHANGED:
            PaletteRealizePending = 1;
            if (wParam == static_cast<plat::WParam>(MainWindow)) return 0;
            return OnQueryNewPalette();
        case plat::MM_MCINOTIFY:
            return 0;
        default:
            return plat::DefaultWindowProc(window, message, wParam, lParam);
    }
}

// With dialogs open the main window takes no input and the first open one in
// this order comes to the front (an inner dialog before the one it sits on).
void ActivateOpenDialog() {
    const plat::WindowId order[] = {AboutDialogWindow,        ResetScoreDialogWindow,  HighScoresDialogWindow,
                                    KeysDialogWindow,         RestoreKeysDialogWindow, KeyboardDialogWindow,
                                    NewVideoModeDialogWindow, OptionsDialogWindow,     SendScoreDialogWindow};
    for (plat::WindowId dialog : order) {
        if (!dialog || !plat::IsDialog(dialog)) continue;
        plat::SetActiveWindow(dialog);
        return;
    }
}

}  // namespace

void WaitForLoaderToFinish() {
    // A load asked for but not started has no thread to wait for.
    if (BackdropLoadRequested) StartRequestedLoad();
    while (IsLoading()) plat::SleepMs(1);
    JoinLoaderThread();
}

void TracePhaseChange() {
    const char* phase = CurrentPhaseName();
    if (g_tracedPhase == phase) return;
    g_tracedPhase = phase;
    plat::Trace("phases", phase);
}

void ResetMainWindowState() { g_tracedPhase.clear(); }

void EndSplash() {
    // The splash picture goes first: the background loads into its record.
    FreeTrueColorImage(&BackgroundPicture);
    if (LoadJpegImage(&BackgroundPicture, "RES\\TGA\\F_0000.JPG"))
        ConvertImageToScreen(&BackgroundPicture, &Display);
    CopyPictureToBackBuffers(&BackgroundPicture);
    ShowQuickTips();
    Present();
}

void CloseQuickTips() {
    QuickTipsShown = 0;
    SpriteHide(TipIndicator());
    CopyPictureToBackBuffers(&PlayfieldPicture);
    ResetFlippers();
    ResetToFirstLevel();
    // MainMenuShown is still set from start-up: the main menu appears.
}

void OnLeftClick(int32_t x, int32_t y) {
    (void)x;
    (void)y;
}

void OnRightClick(int32_t x, int32_t y) {
    (void)x;
    (void)y;
}

void PlayAmbientLoop() {
    if (IsLoading() || MainMenuShown || PauseMenuOpen || StartupPending || SplashShown || QuickTipsShown ||
        ModalDialogDepth)
        return;
    const uint32_t second = (plat::MultimediaTimeMs() / 1000u) % AmbientPeriodSeconds;
    // Restart 0 leaves a playing loop alone; from second 23 both sound.
    const int32_t slot = second < AmbientSecondSlotFrom ? AmbientSlotA : AmbientSlotB;
    PlaySoundAt(slot, TableCentreX, TableTopY, 0.0f, 0, 1);
}

void RunTimerWork() {
    // 1. The quick tips' indicator advances a frame every second tick.
    if (QuickTipsShown) {
        SpriteSetPosition(TipIndicator(), TipIndicatorX, TipIndicatorY, TipIndicatorDepth);
        if (TipIndicatorBlink) SpriteNextFrame(TipIndicator());
        TipIndicatorBlink = TipIndicatorBlink ? 0 : 1;
    }
    // 2. The keys dialog waits for a key or button.
    if (KeyCaptureArmed) CaptureBinding();
    // 3. A finished game's high-score entry runs inside this tick.
    if (!IsLoading() && HighScorePending) {
        FullRedrawsPending = 3;
        for (int32_t i = 0; i < 3; ++i) Present();
        HighScorePending = 0;
        plat::SendMessage(MainWindow, plat::WM_COMMAND, CommandEnterHighScore, 0);
    }
    // 4.
    KeepAliveTicks += 1;
    PlayAmbientLoop();
    // 5.
    if (PaletteRealizeRequest) {
        PaletteRealizeRequest = 0;
        if (Display.format == kDisplayFormat8Bit) RealizePaletteInWindow();
    }
    // 6. The dummy dialog copies the screen the loader draws: it waits for
    // the load's end.
    if (DummyDialogRequest && !IsLoading()) {
        DummyDialogRequest = 0;
        if (Display.format == kDisplayFormat8Bit) ShowDummyDialog();
    }
    // 7. About every 25 seconds.
    if (KeepAliveTicks > KeepAliveLimit) {
        ResetCursorInPlace();
        KeepAliveTicks = 0;
        TouchScoreFile();
    }
    // 8. The attract countdown.
    if (AppActive && !SplashShown && !QuickTipsShown && ModalDialogDepth == 0 && MainMenuShown) {
        AttractIdleTicks += 1;
        if (AttractIdleTicks > AttractIdleLimit) {
            plat::PostMessage(MainWindow, plat::WM_COMMAND, CommandAttractGame, 0);
            AttractIdleTicks = 0;
        }
    } else {
        AttractIdleTicks = 0;
    }
    // 9. The splash ends at the first tick in which the program is active.
    if (!SplashShown || !AppActive) return;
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

void OnActivateApp(plat::WParam wParam, plat::LParam lParam) {
    (void)lParam;
    // Any change of activation cancels a capture in progress.
    if (KeysDialogWindow) plat::PostMessage(KeysDialogWindow, plat::WM_COMMAND, plat::IDCANCEL, 0);
    // While loading, the loader owns the redraw counters and the sprite sets;
    // its end redraws everything anyway.
    const bool loading = IsLoading() != 0;
    if (!loading) FullRedrawsPending = 3;
    if (wParam) {
        if (!FirstActivation && !loading) WarmUp();
        if (Display.format == kDisplayFormat8Bit && DisplayDevice.GdiModeDepth == 0 && !loading)
            PresentAndLoadPalette(0);
        if (Display.format == kDisplayFormat8Bit) RealizePaletteInWindow();
        if (ModalDialogDepth > 0) ActivateOpenDialog();
        AppActive = 1;
        SaveStickyKeys();
        DisableStickyKeys();
        FirstActivation = 0;
        AcquireKeyboard(1);
        DetectJoysticks();
        return;
    }
    AppActive = 0;
    AcquireKeyboard(0);
    RestoreStickyKeys();
    // The main window takes input only through the dialogs' own loop, which
    // hands it on to the dialog on top: nothing is held back to release here.
}

int32_t RealizeGamePalette() {
    if (!GamePaletteHandle) {
        LogicalPalette.version = kLogicalPaletteVersion;
        LogicalPalette.entryCount = 256;
        for (int32_t i = 0; i < 256; ++i)
            LogicalPalette.entries[i] = {GamePalette[i * 3], GamePalette[i * 3 + 1], GamePalette[i * 3 + 2],
                                         0};
        // The screen keeps its own system colours at both ends.
        plat::Rgb system[256];
        plat::GetSystemPaletteEntries(system);
        for (int32_t i = 0; i < 256; ++i) {
            if (i >= 10 && i < 246) continue;
            LogicalPalette.entries[i] = {system[i].r, system[i].g, system[i].b, 0};
        }
        plat::Rgb entries[256];
        for (int32_t i = 0; i < 256; ++i) {
            const PaletteEntry& e = LogicalPalette.entries[i];
            entries[i] = {e.red, e.green, e.blue};
        }
        GamePaletteHandle = plat::CreateGdiPalette(entries);
    }
    const int32_t realized = plat::RealizeGdiPalette(GamePaletteHandle);
    if (realized != 0 && MainWindow) plat::InvalidateWindow(MainWindow);
    return realized;
}

void LeaveAttractMode() {
    if (MainMenuShown || !AttractMode) return;
    StopSlot(AmbientSlotA);
    StopSlot(AmbientSlotB);
    MainMenuShown = 1;
    HideInfoPanels();
    ResetTableToIdle();
    FullRedrawsPending = 3;
    // AttractMode stays set until the next game starts.
}

plat::LResult OnClose(plat::WParam, plat::LParam) {
    // The loader writes what the close road reads; nothing is drawn
    // meanwhile, so the close only comes later.
    WaitForLoaderToFinish();
    if (AppActive && !MainMenuShown) {
        // A game or the attract game runs: pause instead of ending.
        StopSlot(AmbientSlotA);
        StopSlot(AmbientSlotB);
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
    const plat::LResult result = DispatchMainWindowMessage(window, message, wParam, lParam);
    TracePhaseChange();
    return result;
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
