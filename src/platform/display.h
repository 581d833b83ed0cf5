#pragma once
// The screen. The game draws into our own memory buffers in the exact pixel
// layout of the mode (8-bit indices, 5-5-5, 5-6-5, 24-bit blue-green-red,
// 32-bit 0x00RRGGBB), flips them as a chain, and the new front buffer is
// scanned out to 32 bits (8-bit through the palette it was shown with) when
// the picture is wanted: the SDL backend shows it in the main window; headless
// converts only for a capture or a reader of the screen picture.
//
// Also here: the 8-bit display palette, the screen bitmaps that stand behind
// dialogs (the screen is a 32-bit picture while dialogs own it), and fault
// injection for tests.

#include <cstdint>
#include <functional>
#include <vector>

namespace plat {

struct PixelLayout {
    int32_t bitsPerPixel = 0;  // 8, 16 (also for 5-5-5), 24 or 32
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
};

struct VideoModeDesc {
    int32_t width = 0;
    int32_t height = 0;
    PixelLayout layout;
};

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

// Opaque handles; null means "none".
struct VideoDevice;
struct VideoSurface;
struct VideoPalette;
struct ScreenBitmap;
struct GdiPalette;

// The 15 modes: 640x480, 800x600, 1024x768 at 8, 15, 16, 24 and 32 bits, with
// the layouts above (15 bits is reported as 16 bits with 5-5-5 masks).
std::vector<VideoModeDesc> StandardVideoModes();
PixelLayout LayoutForBits(int32_t bits);  // 15 gives 5-5-5, 16 gives 5-6-5

// ---- device and modes ----
VideoDevice* CreateVideoDevice();  // reference counted; null when refused
void ReleaseVideoDevice(VideoDevice* device);
// Calls fn for every offered mode while it returns true.
void EnumerateVideoModes(VideoDevice* device, const std::function<bool(const VideoModeDesc&)>& fn);
bool SetExclusiveFullscreen(VideoDevice* device);
// bits 15 asks for a 5-5-5 mode, 16 for 5-6-5 and, when there is none, 5-5-5.
// A new mode ends the flip chain of the old one.
bool SetVideoDeviceMode(VideoDevice* device, int32_t width, int32_t height, int32_t bits);
void RestoreVideoDeviceMode(VideoDevice* device);

// ---- flip chain ----
// A primary surface with backBuffers buffers behind it, in the mode's layout.
VideoSurface* CreatePrimarySurface(VideoDevice* device, int32_t backBuffers, bool videoMemory);
VideoSurface* GetAttachedBackBuffer(VideoSurface* primary);
// Releasing the primary releases the chain; the back buffer handle dies with it.
void ReleaseSurface(VideoSurface* surface);
PixelLayout GetSurfaceLayout(VideoSurface* surface);
bool IsSurfaceLost(VideoSurface* surface);
bool RestoreSurface(VideoSurface* surface);  // clears the lost state; contents stay undefined
bool LockSurface(VideoSurface* surface, uint8_t** pixels, int32_t* pitch);
void UnlockSurface(VideoSurface* surface);
bool FlipSurface(VideoSurface* primary);  // shows the back buffer; fails while lost
// Shows the chain's first buffer and hands the screen to dialogs until the next flip.
bool FlipToGdiSurface(VideoDevice* device);

// ---- 8-bit palette ----
bool IsScreenPalettised();
// Our fixed stand-ins for the system colours in 0..9 and 246..255, zero between.
void GetSystemPaletteEntries(Rgb out[256]);
VideoPalette* CreateVideoPalette(VideoDevice* device, const Rgb entries[256]);
// A change shows at once, as a hardware palette would.
void SetVideoPaletteEntries(VideoPalette* palette, int32_t first, int32_t count, const Rgb* entries);
bool AttachVideoPalette(VideoSurface* primary, VideoPalette* palette);
void ReleaseVideoPalette(VideoPalette* palette);

// The palette dialogs would draw with. The screen is a 32-bit picture while
// dialogs own it, so realising changes nothing and reports 0 entries.
GdiPalette* CreateGdiPalette(const Rgb entries[256]);
void DeleteGdiPalette(GdiPalette* palette);
int32_t RealizeGdiPalette(GdiPalette* palette);
// Realisations asked of existing palettes since start (tests).
int64_t GdiPaletteRealizations();
const Rgb* GdiPaletteEntries(const GdiPalette* palette);

// ---- the screen as a picture (what a person sees), 0xFFRRGGBB per pixel ----
int32_t ScreenWidth();
int32_t ScreenHeight();
// ScreenWidth() * ScreenHeight() pixels, until the next chain is made; dialogs draw here.
uint32_t* ScreenPixels();
void PresentScreen();  // shows ScreenPixels() again after drawing into it
ScreenBitmap* CreateScreenBitmap(int32_t width, int32_t height);
void DeleteScreenBitmap(ScreenBitmap* bitmap);
void CopyScreenToBitmap(ScreenBitmap* bitmap);
bool DrawBitmapToScreen(const ScreenBitmap* bitmap, int32_t x, int32_t y);
int32_t ScreenBitmapWidth(const ScreenBitmap* bitmap);
int32_t ScreenBitmapHeight(const ScreenBitmap* bitmap);
const uint32_t* ScreenBitmapPixels(const ScreenBitmap* bitmap);
// The screen as PNG (headless: the kept frame; SDL: the same picture).
bool CaptureScreenPng(const char* path);
// SDL only: the window's rendered contents as PNG (false without a window).
bool CaptureWindowPng(const char* path);

// The scan-out: rows of the given layout to 0xFFRRGGBB pixels. Narrow
// channels are scaled to 0..255 rounding down (v * 255 / 31 for 5 bits);
// 8-bit pixels go through palette (256 entries; black without one).
void ConvertToXrgb(const uint8_t* src, int32_t srcPitch, int32_t width, int32_t height,
                   const PixelLayout& layout, const Rgb* palette, uint32_t* dst, int32_t dstPitchPixels);

// The backend lost its rendering device: the surfaces report themselves lost.
void NotifyDisplayDeviceReset();

// ---- tests: offered modes, faults, inspection ----
struct DisplayFaults {
    bool refuseDevice = false;         // CreateVideoDevice fails
    bool refuseExclusive = false;      // SetExclusiveFullscreen fails
    std::vector<int32_t> refusedBits;  // SetVideoDeviceMode fails for these depths
    int32_t failChainCreations = 0;    // the next n CreatePrimarySurface calls fail
    bool refuseVideoMemory = false;    // chains only in system memory
    bool noBackBuffer = false;         // GetAttachedBackBuffer fails
    bool restoreFails = false;         // RestoreSurface fails (stays lost)
    int32_t failLocks = 0;             // the next n locks fail
    int32_t failFlips = 0;             // the next n flips fail
    int32_t reportedPitch = 0;         // above 0: locks report this pitch
    int32_t pitchPadding = 0;          // extra bytes at the end of every row
    bool notPalettised = false;        // the 8-bit screen has no palette
};
DisplayFaults& DisplayFaultInjection();
void SetOfferedVideoModes(const std::vector<VideoModeDesc>& modes);
// Marks the chain lost and overwrites every buffer with fill, as lost video
// memory comes back with undefined contents.
void LoseSurfaces(uint8_t fill);
// Releases everything and returns to the offered modes of the environment
// (ZEPHRANT_DISPLAY_MODES="640x480x8,800x600x15,..."; all 15 without it) with
// no faults.
void ResetDisplayPlatform();

struct DisplayChainInfo {
    bool deviceExists = false;
    int32_t modeWidth = 0, modeHeight = 0, modeBits = 0;
    PixelLayout layout;
    bool chainExists = false;
    int32_t buffers = 0;  // front + back buffers
    bool videoMemory = false;
    int32_t pitch = 0;
    int32_t front = 0;  // index of the buffer shown
    int32_t back = 0;   // index of the buffer a lock hands out
    bool lost = false;
    bool locked = false;
    bool gdiMode = false;
    bool paletteExists = false;
    bool paletteAttached = false;
    int64_t flips = 0;
    int64_t presents = 0;
    int64_t scanOuts = 0;  // front buffers converted to the 32-bit picture
};
DisplayChainInfo GetDisplayChainInfo();
const uint8_t* ChainBufferPixels(int32_t index);  // null outside the chain
const Rgb* CurrentVideoPaletteEntries();          // null without a palette

}  // namespace plat
