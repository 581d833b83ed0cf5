#pragma once
// The display: which of the 15 modes (640x480, 800x600, 1024x768 at 8, 15, 16,
// 24, 32 bits) exist, the choice among them, setting one with its flip chain,
// the per-frame lock and flip with lost-surface recovery, the 8-bit palette,
// and handing the screen to dialogs with a snapshot behind them.

#include <cstdint>

#include "platform/display.h"

// One palette entry as the display and the dialog palette take it.
struct PaletteEntry {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t flags = 0;
};
// Entry flag: keep the entry's own slot when realised.
constexpr uint8_t kPaletteNoCollapse = 0x04;

struct DisplayDeviceRecord {
    plat::VideoDevice* device = nullptr;
    plat::VideoSurface* primarySurface = nullptr;
    plat::VideoSurface* backBuffer = nullptr;
    plat::VideoPalette* displayPalette = nullptr;  // 8-bit display only
    PaletteEntry paletteEntries[256];              // what the display palette was given
    int32_t BackBufferCount = 1;                   // back buffers asked for (1..3)
    int32_t GdiModeDepth = 0;                      // nesting of dialog mode; 0 while the game owns the screen
    plat::ScreenBitmap* GdiSnapshot = nullptr;     // the screen as it was when dialogs took it
};
extern DisplayDeviceRecord DisplayDevice;

// Redraw bookkeeping the display shares with the frame composition.
// Coming frames that copy the whole background instead of restoring dirty areas.
extern int32_t FullRedrawsPending;
// Buffers in the flip chain: back buffers + 1 (set with the video mode).
extern int32_t FlipBufferCount;
// Which buffer of the chain is the back buffer now.
extern int32_t CurrentFlipBuffer;

// Resolutions 0..2 (640x480, 800x600, 1024x768) by DisplayFormat 0..4.
extern int32_t VideoModeAvailable[3][5];

// The dialog palette of the 8-bit display.
struct LogicalPaletteRecord {
    uint16_t version = 0;
    uint16_t entryCount = 0;
    PaletteEntry entries[256];
};
extern LogicalPaletteRecord LogicalPalette;
extern plat::GdiPalette* GamePaletteHandle;

// Load settings read by the animation loader.
extern int32_t RescaleOffsetX;
extern int32_t RescaleOffsetY;
extern uint8_t RescaleFillIndex;
extern uint8_t LayerRescaleFillIndex;
extern int32_t UseFileColourMaps;  // 1 on 2-, 3- and 4-byte displays

// Screen size of a resolution setting (0..2); false for other values.
bool ResolutionSize(int32_t resolution, int32_t* width, int32_t* height);

int32_t EnumerateVideoModes();
// Enumeration callback; always asks for more.
bool OnEnumDisplayMode(const plat::VideoModeDesc& mode);
int32_t ChooseVideoMode(int32_t* resolution, int32_t* format);
int32_t NearestVideoMode(int32_t* resolution, int32_t* format);
int32_t DefaultVideoMode(int32_t* resolution, int32_t* format);
int32_t FormatForColourClass(int32_t resolution, int32_t colourClass, int32_t* format);

int32_t InitDirectDraw();
int32_t SetVideoMode(int32_t width, int32_t height, int32_t bitsPerPixel);
int32_t LockBackBuffer();
// Returns 1 when the flip was accepted, 0 otherwise.
int32_t UnlockAndFlip();
void PresentAndLoadPalette(int32_t clear);
void AttachDisplayPalette();
void SetGdiMode(int32_t enter);
void CreateGdiBackBuffer();
void FreeGdiBackBuffer();
void ReleaseDisplay();
void SetRescaleOffset(int32_t x, int32_t y);
void SetRescaleFillIndex(uint8_t base, uint8_t layer);
