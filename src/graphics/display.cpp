/*
 * Finds which of fifteen resolution and colour-depth pairs the device offers, picks one, sets it
 * and runs the lock, draw and flip cycle on it. InitDirectDraw creates the device and fills
 * VideoModeAvailable, which the choosing functions read, so it or EnumerateVideoModes must run
 * before them. SetVideoMode then builds the primary surface with its back buffer and writes the
 * pixel format into Display. LockBackBuffer refreshes the pitch and pointers there for each frame,
 * and UnlockAndFlip shows the result. Device, surfaces and display palette live in DisplayDevice
 * until ReleaseDisplay gives them back.
 */
#include "graphics/display.h"

#include <bit>
#include <cstring>

#include "graphics/display_descriptor.h"
#include "graphics/palette.h"

DisplayDeviceRecord DisplayDevice;
int32_t VideoModeAvailable[3][5] = {};
LogicalPaletteRecord LogicalPalette;
plat::GdiPalette* GamePaletteHandle = nullptr;
int32_t RescaleOffsetX = 0;
int32_t RescaleOffsetY = 0;
uint8_t RescaleFillIndex = 0;
uint8_t LayerRescaleFillIndex = 0;
int32_t UseFileColourMaps = 0;
// Starts above 0 so that the first frames copy the whole background: no buffer holds a picture yet
// that dirty areas could be restored into.
int32_t FullRedrawsPending = 3;
int32_t FlipBufferCount = 3;
int32_t CurrentFlipBuffer = 0;

namespace {

constexpr int32_t kResolutionWidths[3] = {640, 800, 1024};
constexpr int32_t kResolutionHeights[3] = {480, 600, 768};

// The lock hands out at most 3 back buffers: the composition keeps 4 dirty logs.
constexpr int32_t kMaxBackBuffers = 3;

// The range tests come first, so an index outside the table answers false instead of being read.
bool Available(int32_t r, int32_t f) {
    return r >= 0 && r <= 2 && f >= 0 && f <= 4 && VideoModeAvailable[r][f];
}

bool AnyAvailable() {
    for (int r = 0; r < 3; ++r)
        for (int f = 0; f < 5; ++f)
            if (VideoModeAvailable[r][f]) return true;
    return false;
}

bool AnyAtResolution(int32_t r) {
    for (int f = 0; f < 5; ++f)
        if (VideoModeAvailable[r][f]) return true;
    return false;
}

// Gives the second index of VideoModeAvailable. -1 marks a depth without a column, such as 4 bits,
// and has to be tested before it is used as an index.
int32_t FormatOfBits(int32_t bits) {
    switch (bits) {
        case 8:
            return 0;
        case 15:
            return 1;
        case 16:
            return 2;
        case 24:
            return 3;
        case 32:
            return 4;
        default:
            return -1;
    }
}

plat::Rgb ToRgb(const PaletteEntry& e) { return plat::Rgb{e.red, e.green, e.blue}; }

// Each pointer is nulled after its release, so a second call, or one after a SetVideoMode that
// stopped halfway, releases nothing twice. The back buffer goes before the primary surface it was
// taken from.
void ReleaseSurfacesAndPalette() {
    if (DisplayDevice.backBuffer) plat::ReleaseSurface(DisplayDevice.backBuffer);
    DisplayDevice.backBuffer = nullptr;
    if (DisplayDevice.primarySurface) plat::ReleaseSurface(DisplayDevice.primarySurface);
    DisplayDevice.primarySurface = nullptr;
    if (DisplayDevice.displayPalette) plat::ReleaseVideoPalette(DisplayDevice.displayPalette);
    DisplayDevice.displayPalette = nullptr;
}

// The 8-bit screen starts with red, green and blue ramps between the system colours.
void SetUpPlaceholderPalette() {
    // Without a palettised screen displayPalette stays null, which PresentAndLoadPalette and
    // AttachDisplayPalette take as the sign to do nothing.
    if (!plat::IsScreenPalettised()) return;
    plat::Rgb system[256];
    plat::GetSystemPaletteEntries(system);
    for (int i = 0; i < 256; ++i)
        DisplayDevice.paletteEntries[i] = {system[i].r, system[i].g, system[i].b, 0};
    // Each ramp climbs from 0 to 255 in 64 steps: i = 21 gives 21 * 255 / 63 = 85. Together they
    // fill entries 10 to 201, so 0 to 9 and 202 to 255 keep the system colours read above.
    for (int i = 0; i < 64; ++i) {
        const uint8_t v = static_cast<uint8_t>(i * 255 / 63);
        DisplayDevice.paletteEntries[10 + i] = {v, 0, 0, 0};
        DisplayDevice.paletteEntries[74 + i] = {0, v, 0, 0};
        DisplayDevice.paletteEntries[138 + i] = {0, 0, v, 0};
    }
    plat::Rgb entries[256];
    for (int i = 0; i < 256; ++i) entries[i] = ToRgb(DisplayDevice.paletteEntries[i]);
    DisplayDevice.displayPalette = plat::CreateVideoPalette(DisplayDevice.device, entries);
    if (DisplayDevice.displayPalette)
        plat::AttachVideoPalette(DisplayDevice.primarySurface, DisplayDevice.displayPalette);
}

}  // namespace

bool ResolutionSize(int32_t resolution, int32_t* width, int32_t* height) {
    if (resolution < 0 || resolution > 2) return false;
    if (width) *width = kResolutionWidths[resolution];
    if (height) *height = kResolutionHeights[resolution];
    return true;
}

bool OnEnumDisplayMode(const plat::VideoModeDesc& mode) {
    int32_t bits = mode.layout.bitsPerPixel;
    // Both 16-bit layouts can report 16 bits per pixel, so the mask bits decide. Masks 0x7C00,
    // 0x03E0 and 0x001F count 5 + 5 + 5 = 15 and go to format 1, while 5 + 6 + 5 = 16 stays format
    // 2.
    if (bits == 16 && std::popcount(mode.layout.redMask) + std::popcount(mode.layout.greenMask) +
                              std::popcount(mode.layout.blueMask) ==
                          15)
        bits = 15;
    const int32_t f = FormatOfBits(bits);
    // The height must match too: a mode of the right width but another height
    // would be chosen and then refused when it is set.
    for (int r = 0; r < 3; ++r) {
        if (f >= 0 && mode.width == kResolutionWidths[r] && mode.height == kResolutionHeights[r])
            VideoModeAvailable[r][f] = 1;
    }
    return true;
}

int32_t EnumerateVideoModes() {
    // The table is rebuilt from nothing, so modes of an earlier enumeration do not linger. If no
    // device can be created it stays all zero and the choosers find no mode.
    std::memset(VideoModeAvailable, 0, sizeof(VideoModeAvailable));
    plat::VideoDevice* device = DisplayDevice.device;
    // Before a device exists, one is created for this query alone and released again, leaving
    // DisplayDevice as it was.
    const bool temporary = device == nullptr;
    if (temporary) {
        device = plat::CreateVideoDevice();
        if (!device) return 0;
    }
    plat::EnumerateVideoModes(device, OnEnumDisplayMode);
    if (temporary) plat::ReleaseVideoDevice(device);
    return 1;
}

int32_t DefaultVideoMode(int32_t* resolution, int32_t* format) {
    // Order of preference: 8-bit, 5-6-5, 5-5-5, 32-bit, then 24-bit, each from the smallest
    // resolution up. With only 640x480 at 32 bits and 800x600 in 5-6-5 available, {1, 2} comes
    // before {0, 4}, so 800x600 is chosen. When nothing is available the outputs are left
    // untouched.
    static constexpr int32_t kOrder[15][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 2}, {1, 2}, {2, 2}, {0, 1}, {1, 1},
                                              {2, 1}, {0, 4}, {1, 4}, {2, 4}, {0, 3}, {1, 3}, {2, 3}};
    for (const auto& m : kOrder) {
        if (VideoModeAvailable[m[0]][m[1]]) {
            *resolution = m[0];
            *format = m[1];
            return 1;
        }
    }
    return 0;
}

// Keeps the resolution while it has any format at all; only then does the default order take over
// and perhaps change both values. The exact request should have failed already, as in
// ChooseVideoMode, because its sibling is taken before the requested format is looked at.
int32_t NearestVideoMode(int32_t* resolution, int32_t* format) {
    const int32_t r = *resolution;
    if (r < 0 || r > 2) return DefaultVideoMode(resolution, format);
    int32_t sibling = -1;
    switch (*format) {
        case 2:
            sibling = 1;
            break;
        case 1:
            sibling = 2;
            break;
        case 4:
            sibling = 3;
            break;
        case 3:
            sibling = 4;
            break;
        default:
            break;
    }
    if (sibling >= 0 && Available(r, sibling)) {
        *format = sibling;
        return 1;
    }
    // Example: 32 bits wanted at 800x600 where only 8-bit and 5-6-5 exist. Sibling 3 is missing,
    // so this list is tried and its first entry, 8-bit, is returned.
    for (int32_t f : {0, 2, 1, 4, 3}) {
        if (Available(r, f)) {
            *format = f;
            return 1;
        }
    }
    return DefaultVideoMode(resolution, format);
}

int32_t ChooseVideoMode(int32_t* resolution, int32_t* format) {
    // Stored settings are outside input: clamp as unsigned, so negatives become the maximum.
    if (static_cast<uint32_t>(*resolution) > 2) *resolution = 2;
    if (static_cast<uint32_t>(*format) > 4) *format = 4;
    // With no mode at all the outputs still become 0 and 0, so the caller holds values in range
    // beside the failed result.
    if (!AnyAvailable()) {
        *resolution = 0;
        *format = 0;
        return 0;
    }
    if (!AnyAtResolution(*resolution)) return DefaultVideoMode(resolution, format);
    if (VideoModeAvailable[*resolution][*format]) return 1;
    return NearestVideoMode(resolution, format);
}

// Class 0 means 8 bits, 1 means 15 or 16, and 2 means 24 or 32, with the deeper format of a pair
// preferred. Arguments out of range, negatives included, become 2. After a result of 0 the format
// is 0 too, which does not say that the 8-bit mode exists.
int32_t FormatForColourClass(int32_t resolution, int32_t colourClass, int32_t* format) {
    const int32_t r = static_cast<uint32_t>(resolution) > 2 ? 2 : resolution;
    const int32_t c = static_cast<uint32_t>(colourClass) > 2 ? 2 : colourClass;
    *format = 0;
    switch (c) {
        case 0:
            return VideoModeAvailable[r][0] ? 1 : 0;
        case 1:
            if (!VideoModeAvailable[r][1] && !VideoModeAvailable[r][2]) return 0;
            *format = VideoModeAvailable[r][2] ? 2 : 1;
            return 1;
        default:
            if (!VideoModeAvailable[r][3] && !VideoModeAvailable[r][4]) return 0;
            *format = VideoModeAvailable[r][4] ? 4 : 3;
            return 1;
    }
}

// A repeated call reuses the device and refreshes the mode table. The table is filled before
// exclusive fullscreen is requested, so it is usable even when that request makes the result 0.
int32_t InitDirectDraw() {
    if (!DisplayDevice.device) DisplayDevice.device = plat::CreateVideoDevice();
    if (!DisplayDevice.device) return 0;
    EnumerateVideoModes();
    return plat::SetExclusiveFullscreen(DisplayDevice.device) ? 1 : 0;
}

// A result of 0 can come after the mode has changed and the old surfaces are gone, so a caller
// cannot count on the previous mode still being there.
int32_t SetVideoMode(int32_t width, int32_t height, int32_t bitsPerPixel) {
    plat::VideoDevice* device = DisplayDevice.device;
    if (!device) return 0;
    int32_t bits = bitsPerPixel;
    if (!plat::SetVideoDeviceMode(device, width, height, bits)) {
        // 24 and 32 bits stand in for each other, as a device may accept only one of them. `bits`
        // then holds the accepted depth, which the format analysis below needs; the other depths
        // have no substitute.
        if (bits == 32) {
            bits = 24;
        } else if (bits == 24) {
            bits = 32;
        } else {
            return 0;
        }
        if (!plat::SetVideoDeviceMode(device, width, height, bits)) return 0;
    }
    Display.width = width;
    Display.height = height;
    // The old surfaces and palette must go before their pointers are overwritten below, or nothing
    // could release them any more.
    ReleaseSurfacesAndPalette();

    if (DisplayDevice.BackBufferCount < 1) DisplayDevice.BackBufferCount = 1;
    if (DisplayDevice.BackBufferCount > kMaxBackBuffers) DisplayDevice.BackBufferCount = kMaxBackBuffers;
    // The primary surface is part of the chain: 2 back buffers make 3 buffers to flip through.
    FlipBufferCount = DisplayDevice.BackBufferCount + 1;
    plat::VideoSurface* primary = plat::CreatePrimarySurface(device, DisplayDevice.BackBufferCount, true);
    // The attempts go from the requested chain to a single back buffer, then to the same count
    // with the last argument false. The counts are lowered along with the request, so they
    // describe the chain that is really made.
    if (!primary) {
        DisplayDevice.BackBufferCount = 1;
        FlipBufferCount = 2;
        primary = plat::CreatePrimarySurface(device, 1, true);
    }
    if (!primary) primary = plat::CreatePrimarySurface(device, DisplayDevice.BackBufferCount, false);
    if (!primary) return 0;
    DisplayDevice.primarySurface = primary;
    DisplayDevice.backBuffer = plat::GetAttachedBackBuffer(primary);
    if (!DisplayDevice.backBuffer) return 0;

    if (bits <= 8) {
        // A palettised surface has no channel masks, so zeros are passed. The placeholder palette
        // is attached to primarySurface, which is why that pointer has to be set first.
        AnalysePixelFormat(&Display, bits, 8, 0, 0, 0);
        SetUpPlaceholderPalette();
    } else {
        const plat::PixelLayout layout = plat::GetSurfaceLayout(primary);
        // A layout the drawing code cannot write safely fails the mode.
        if (!AnalysePixelFormat(&Display, bits, layout.bitsPerPixel, layout.redMask, layout.greenMask,
                                layout.blueMask))
            return 0;
    }
    // Until the first lock, rows are packed in the real format (the 32/24-bit
    // swap may have changed the bytes per pixel).
    Display.pitch = Display.width * Display.bytesPerPixel;
    Display.frameSize = Display.pitch * Display.height;
    return 1;
}

// Points drawTarget and surface into the locked back buffer and takes over its real pitch, which
// may be wider than a packed row. The pointers hold only until UnlockAndFlip, which does not reset
// them. After a result of 0 there is no lock to undo.
int32_t LockBackBuffer() {
    if (!DisplayDevice.device || !DisplayDevice.primarySurface || !DisplayDevice.backBuffer) return 0;
    // Restoring a lost surface brings back its memory but not its picture, so restoring dirty
    // areas alone would leave garbage around them.
    if (plat::IsSurfaceLost(DisplayDevice.primarySurface)) {
        plat::RestoreSurface(DisplayDevice.primarySurface);
        FullRedrawsPending = 3;
    }
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    if (!plat::LockSurface(DisplayDevice.backBuffer, &pixels, &pitch)) return 0;
    // A pitch shorter than a row would make every row spill into the next and
    // the last one run past the surface: no frame rather than an overrun.
    if (pitch < Display.width * Display.bytesPerPixel) {
        // The caller takes 0 as "no lock held", so the lock is given back here.
        plat::UnlockSurface(DisplayDevice.backBuffer);
        return 0;
    }
    Display.pitch = pitch;
    Display.frameSize = Display.height * pitch;
    Display.drawTarget = pixels;
    Display.surface = pixels;
    return 1;
}

// Call it after a successful LockBackBuffer. The unlock comes first because a locked surface
// cannot be flipped.
int32_t UnlockAndFlip() {
    if (!DisplayDevice.device || !DisplayDevice.primarySurface || !DisplayDevice.backBuffer) return 0;
    plat::UnlockSurface(DisplayDevice.backBuffer);
    return plat::FlipSurface(DisplayDevice.primarySurface) ? 1 : 0;
}

// Loads the game's range of GamePalette into the display palette and keeps paletteEntries in step.
// With `clear` at 1 a zeroed frame is flipped in first, so the old picture is not seen in the new
// colours; if that lock fails, the palette is not loaded either.
void PresentAndLoadPalette(int32_t clear) {
    if (!DisplayDevice.displayPalette) return;
    if (clear == 1) {
        if (!LockBackBuffer()) return;
        std::memset(Display.surface, 0, static_cast<size_t>(Display.frameSize));
        UnlockAndFlip();
    }
    plat::Rgb entries[kGamePaletteCount];
    for (int i = 0; i < kGamePaletteCount; ++i) {
        // GamePalette has three bytes per colour, so index 10 starts at byte 30. `entries` counts
        // from 0 instead, because the first index is passed separately below.
        const int index = kGamePaletteFirst + i;
        PaletteEntry& e = DisplayDevice.paletteEntries[index];
        e.red = GamePalette[index * 3];
        e.green = GamePalette[index * 3 + 1];
        e.blue = GamePalette[index * 3 + 2];
        entries[i] = ToRgb(e);
    }
    plat::SetVideoPaletteEntries(DisplayDevice.displayPalette, kGamePaletteFirst, kGamePaletteCount, entries);
}

void AttachDisplayPalette() {
    if (DisplayDevice.primarySurface && DisplayDevice.displayPalette)
        plat::AttachVideoPalette(DisplayDevice.primarySurface, DisplayDevice.displayPalette);
}

// Enter (1) and leave (0) calls nest, and the leave that brings the depth to 0 deletes the
// snapshot. A leave too many gives 0 - 1 = -1 and is set back to 0. Whatever the argument, full
// redraws are ordered, since a dialog may have painted over the game.
void SetGdiMode(int32_t enter) {
    FullRedrawsPending = 3;
    if (enter == 0) {
        DisplayDevice.GdiModeDepth -= 1;
        if (DisplayDevice.GdiModeDepth < 1) {
            plat::DeleteScreenBitmap(DisplayDevice.GdiSnapshot);
            DisplayDevice.GdiSnapshot = nullptr;
            DisplayDevice.GdiModeDepth = 0;
        }
        return;
    }
    if (enter != 1 || !DisplayDevice.device) return;
    plat::FlipToGdiSurface(DisplayDevice.device);
    DisplayDevice.GdiModeDepth += 1;
    // A nested entry reuses the bitmap; creating another would lose the pointer to the first.
    if (!DisplayDevice.GdiSnapshot)
        DisplayDevice.GdiSnapshot = plat::CreateScreenBitmap(Display.width, Display.height);
    if (Display.format == kDisplayFormat8Bit) plat::RealizeGdiPalette(GamePaletteHandle);
    plat::CopyScreenToBitmap(DisplayDevice.GdiSnapshot);
}

void CreateGdiBackBuffer() {
    if (Display.bytesPerPixel >= 2 && Display.bytesPerPixel <= 4) UseFileColourMaps = 1;
    if (Display.format == kDisplayFormat8Bit) {
        plat::Rgb system[256];
        plat::GetSystemPaletteEntries(system);
        for (int i = 0; i < 256; ++i) {
            PaletteEntry& e = LogicalPalette.entries[i];
            // Slots outside the game's range repeat the system colours, so only the game's own
            // slots differ from what the system already shows.
            if (i < kGamePaletteFirst || i >= kGamePaletteFirst + kGamePaletteCount) {
                e = {system[i].r, system[i].g, system[i].b, 0};
            } else {
                e = {GamePalette[i * 3], GamePalette[i * 3 + 1], GamePalette[i * 3 + 2], kPaletteNoCollapse};
            }
        }
        plat::Rgb entries[256];
        for (int i = 0; i < 256; ++i) entries[i] = ToRgb(LogicalPalette.entries[i]);
        // The previous palette is deleted before the handle is replaced, so repeated calls do not
        // pile up palettes.
        plat::DeleteGdiPalette(GamePaletteHandle);
        GamePaletteHandle = plat::CreateGdiPalette(entries);
    }
    // There is nothing to draw into until the next LockBackBuffer supplies both pointers.
    Display.drawTarget = nullptr;
    Display.surface = nullptr;
}

void FreeGdiBackBuffer() {
    plat::DeleteGdiPalette(GamePaletteHandle);
    GamePaletteHandle = nullptr;
}

// The mode is restored while the device still exists, then the surfaces go, then the device that
// made them. The null device makes a second call return at once and lets InitDirectDraw start
// afresh.
void ReleaseDisplay() {
    if (!DisplayDevice.device) return;
    plat::RestoreVideoDeviceMode(DisplayDevice.device);
    ReleaseSurfacesAndPalette();
    plat::ReleaseVideoDevice(DisplayDevice.device);
    DisplayDevice.device = nullptr;
}

void SetRescaleOffset(int32_t x, int32_t y) {
    RescaleOffsetX = x;
    RescaleOffsetY = y;
}

void SetRescaleFillIndex(uint8_t base, uint8_t layer) {
    RescaleFillIndex = base;
    LayerRescaleFillIndex = layer;
}
