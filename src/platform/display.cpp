/*
 * Emulates a full-screen video device in memory: modes, a flip chain of pixel buffers, an 8-bit
 * palette and the resulting screen picture. A caller creates the device, sets a mode, creates the
 * primary surface, fetches the back buffer, then locks, draws, unlocks and flips. A flip only
 * moves an index and marks the picture stale; CatchUpScreen converts the front buffer to
 * 0xFFRRGGBB when a reader or the backend asks. The device, chain and palette calls share the one
 * State behind S().
 */
#include "platform/display.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/display_present.h"
#include "platform/png_capture.h"

namespace plat {

// Handle types: calls compare the pointer with the one static instance and then work on State, so
// a copy of such a struct is not a valid handle.
struct VideoDevice {
    int unused = 0;
};
struct VideoSurface {
    bool primary = false;
};
struct VideoPalette {
    int unused = 0;
};
// Independent of the video palette: each one is a separate heap copy that the caller frees with
// DeleteGdiPalette.
struct GdiPalette {
    Rgb entries[256];
};
struct ScreenBitmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

namespace {

VideoDevice gDevice;
VideoSurface gPrimary{true};
VideoSurface gBack{false};
VideoPalette gPalette;

struct State {
    // One per CreateVideoDevice call; the mode and chain are torn down when releases bring it to
    // zero.
    int32_t deviceRefs = 0;
    bool exclusive = false;
    std::vector<VideoModeDesc> offered = StandardVideoModes();
    // Cleared by RestoreVideoDeviceMode while mode itself stays, because an existing chain is
    // still read with it.
    bool modeSet = false;
    VideoModeDesc mode;

    bool chainExists = false;
    bool backHandedOut = false;
    bool videoMemory = false;
    int32_t pitch = 0;
    std::vector<std::vector<uint8_t>> buffers;
    int32_t front = 0;
    bool lost = false;
    bool locked = false;

    bool paletteExists = false;
    bool paletteAttached = false;
    Rgb palette[256];

    // Set by FlipToGdiSurface and cleared by the next flip or chain release; meanwhile palette
    // changes are stored without reshowing the picture.
    bool gdiMode = false;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    // The picture as 0xFFRRGGBB, empty until a first chain is created; it outlives that chain.
    std::vector<uint32_t> screen;
    // The front buffer was shown but not yet scanned out into screen: that
    // happens only when someone asks for the picture (a capture, a window,
    // a dialog or a test), with the palette the buffer was shown with.
    bool screenBehind = false;
    bool shownPaletted = false;
    Rgb shownPalette[256];

    DisplayFaults faults;
    // flips counts FlipSurface successes, presents counts pushes to the backend and scanOuts
    // counts real conversions, so the last can stay behind the others.
    int64_t flips = 0;
    int64_t presents = 0;
    int64_t scanOuts = 0;
};

// ZEPHRANT_DISPLAY_MODES="640x480x8,1024x768x16" limits the offered modes
// (15 is the 5-5-5 depth); without it, or when nothing in it is understood,
// all 15 are offered.
std::vector<VideoModeDesc> OfferedFromEnvironment() {
    const char* text = std::getenv("ZEPHRANT_DISPLAY_MODES");
    if (!text || !*text) return StandardVideoModes();
    std::vector<VideoModeDesc> modes;
    const char* p = text;
    while (*p) {
        int w = 0, h = 0, bits = 0, used = 0;
        // sscanf does not count %n, so 3 means that all three numbers were read. An entry that
        // fails a test is skipped: "640x480x8,junk" offers one mode.
        if (std::sscanf(p, "%dx%dx%d%n", &w, &h, &bits, &used) == 3 && w > 0 && h > 0 && w <= 4096 &&
            h <= 4096 && LayoutForBits(bits).bitsPerPixel != 0)
            modes.push_back({w, h, LayoutForBits(bits)});
        const char* comma = std::strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
    }
    return modes.empty() ? StandardVideoModes() : modes;
}

// Built on first use, so the environment is read then and again only in ResetDisplayPlatform.
State& S() {
    static State state = [] {
        State s;
        s.offered = OfferedFromEnvironment();
        return s;
    }();
    return state;
}

// Standard stand-ins for the colours a palettised desktop keeps for itself.
constexpr Rgb kSystemLow[10] = {{0, 0, 0},    {128, 0, 0},    {0, 128, 0},   {128, 128, 0},
                                {0, 0, 128},  {128, 0, 128},  {0, 128, 128}, {192, 192, 192},
                                {96, 96, 96}, {224, 224, 224}};
constexpr Rgb kSystemHigh[10] = {{64, 64, 64},  {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
                                 {255, 255, 0}, {0, 0, 255},     {255, 0, 255}, {0, 255, 255},
                                 {255, 128, 0}, {255, 255, 255}};

int32_t BytesFor(int32_t bits) { return bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 24 ? 3 : 4; }

// Masks must be compared too, because 5-5-5 and 5-6-5 both have 16 bits per pixel.
bool SameLayout(const PixelLayout& a, const PixelLayout& b) {
    return a.bitsPerPixel == b.bitsPerPixel && a.redMask == b.redMask && a.greenMask == b.greenMask &&
           a.blueMask == b.blueMask;
}

// The buffer after the front one, wrapping round: with three buffers and front 2 it is 0. An empty
// chain gives 0 without dividing by zero.
int32_t BackIndex(const State& s) {
    const int32_t n = static_cast<int32_t>(s.buffers.size());
    return n == 0 ? 0 : (s.front + 1) % n;
}

void CatchUpScreen(State& s);

void ReleaseChain(State& s) {
    // The picture stays on the screen after its buffers go.
    CatchUpScreen(s);
    s.chainExists = false;
    s.backHandedOut = false;
    s.buffers.clear();
    s.front = 0;
    s.lost = false;
    s.locked = false;
    s.paletteAttached = false;
    s.gdiMode = false;
}

void ReleasePalette(State& s) {
    s.paletteExists = false;
    s.paletteAttached = false;
}

// Scans the shown front buffer out into the screen picture, when it is behind.
void CatchUpScreen(State& s) {
    if (!s.screenBehind) return;
    s.screenBehind = false;
    if (!s.chainExists || s.buffers.empty() || s.screen.empty()) return;
    // Relies on mode still describing these buffers, so a mode change must release the chain
    // first.
    ConvertToXrgb(s.buffers[s.front].data(), s.pitch, s.mode.width, s.mode.height, s.mode.layout,
                  s.shownPaletted ? s.shownPalette : nullptr, s.screen.data(), s.screenWidth);
    ++s.scanOuts;
}

// Handed to the backend as a callback, so a present costs a conversion only if the backend calls
// it.
const uint32_t* PresentedPixels() {
    State& s = S();
    CatchUpScreen(s);
    return s.screen.data();
}

void PushScreen(State& s) {
    if (s.screen.empty()) return;
    ++s.presents;
    detail::PresentToBackend(s.screenWidth, s.screenHeight, PresentedPixels);
}

// Shows the front buffer; it is scanned out once a backend or reader asks.
void ShowFront(State& s) {
    if (!s.chainExists || s.buffers.empty()) return;
    s.screenBehind = true;
    s.shownPaletted = s.paletteAttached && s.mode.layout.bitsPerPixel == 8;
    // Copied so that entries stored later, as in gdiMode, cannot recolour a picture that was shown
    // but not yet scanned out.
    if (s.shownPaletted) std::memcpy(s.shownPalette, s.palette, sizeof(s.shownPalette));
    PushScreen(s);
}

// countr_zero of an empty mask is 32, and shifting a 32-bit value by that is undefined, hence the
// 0.
int32_t ChannelShift(uint32_t mask) { return mask == 0 ? 0 : std::countr_zero(mask); }

// Widens a channel of `bits` bits to 0..255, rounding down: the full value
// becomes 255 and the picture equals SDL's own conversion of 5-bit channels.
uint32_t Widen(uint32_t v, int32_t bits) {
    if (bits <= 0) return 0;
    if (bits >= 8) return (v >> (bits - 8)) & 0xFF;
    // Five-bit 16 gives 4080 / 31 = 131 and 31 gives exactly 255, which a plain shift left by 3
    // would not reach.
    return v * 255u / ((1u << bits) - 1u);
}

struct ChannelInfo {
    uint32_t mask;
    int32_t shift;
    int32_t bits;
};

// The bit count equals the channel's width only for a mask without gaps; 0x07E0 gives shift 5 and
// 6 bits.
ChannelInfo Channel(uint32_t mask) { return {mask, ChannelShift(mask), std::popcount(mask)}; }

uint32_t Expand(uint32_t pixel, const ChannelInfo& r, const ChannelInfo& g, const ChannelInfo& b) {
    return 0xFF000000u | (Widen((pixel & r.mask) >> r.shift, r.bits) << 16) |
           (Widen((pixel & g.mask) >> g.shift, g.bits) << 8) | Widen((pixel & b.mask) >> b.shift, b.bits);
}

// 16-bit pixels go through a table per layout, built on first use.
const uint32_t* SixteenBitTable(const PixelLayout& layout) {
    static std::mutex mutex;
    static PixelLayout cachedLayout[2];
    static std::vector<uint32_t> tables[2];
    static int next = 0;
    std::lock_guard<std::mutex> lock(mutex);
    // Two slots let 5-5-5 and 5-6-5 coexist without rebuilding; a further layout overwrites the
    // slot filled longest ago.
    for (int i = 0; i < 2; ++i) {
        if (!tables[i].empty() && SameLayout(cachedLayout[i], layout)) return tables[i].data();
    }
    const int slot = next;
    next = (next + 1) % 2;
    const ChannelInfo r = Channel(layout.redMask), g = Channel(layout.greenMask),
                      b = Channel(layout.blueMask);
    tables[slot].resize(65536);
    for (uint32_t p = 0; p < 65536; ++p) tables[slot][p] = Expand(p, r, g, b);
    cachedLayout[slot] = layout;
    return tables[slot].data();
}

}  // namespace

std::vector<VideoModeDesc> StandardVideoModes() {
    std::vector<VideoModeDesc> modes;
    const int32_t sizes[3][2] = {{640, 480}, {800, 600}, {1024, 768}};
    const int32_t depths[5] = {8, 15, 16, 24, 32};
    for (const auto& size : sizes) {
        for (int32_t bits : depths) modes.push_back({size[0], size[1], LayoutForBits(bits)});
    }
    return modes;
}

PixelLayout LayoutForBits(int32_t bits) {
    switch (bits) {
        case 8:
            return {8, 0, 0, 0};
        case 15:
            // The depth called 15 is stored as 16 bits per pixel; only the masks tell it from
            // 5-6-5.
            return {16, 0x7C00, 0x03E0, 0x001F};
        case 16:
            return {16, 0xF800, 0x07E0, 0x001F};
        case 24:
            return {24, 0xFF0000, 0x00FF00, 0x0000FF};
        case 32:
            return {32, 0xFF0000, 0x00FF00, 0x0000FF};
        default:
            return {};
    }
}

// ---- device and modes ----

VideoDevice* CreateVideoDevice() {
    State& s = S();
    if (s.faults.refuseDevice) return nullptr;
    ++s.deviceRefs;
    return &gDevice;
}

void ReleaseVideoDevice(VideoDevice* device) {
    State& s = S();
    if (device != &gDevice || s.deviceRefs <= 0) return;
    // Only the last release tears things down, and ReleaseChain first scans out the shown picture
    // so it remains readable.
    if (--s.deviceRefs > 0) return;
    ReleaseChain(s);
    ReleasePalette(s);
    s.exclusive = false;
    s.modeSet = false;
    detail::ReleaseBackendPresenter();
}

void EnumerateVideoModes(VideoDevice* device, const std::function<bool(const VideoModeDesc&)>& fn) {
    if (device != &gDevice || S().deviceRefs <= 0 || !fn) return;
    // A copy, so that fn may call SetOfferedVideoModes without breaking the loop.
    const std::vector<VideoModeDesc> modes = S().offered;
    for (const VideoModeDesc& m : modes) {
        if (!fn(m)) break;
    }
}

bool SetExclusiveFullscreen(VideoDevice* device) {
    State& s = S();
    if (device != &gDevice || s.deviceRefs <= 0 || s.faults.refuseExclusive) return false;
    s.exclusive = true;
    return true;
}

// The checks run before any change, so a refused mode leaves the current mode and chain as they
// were. On success the old chain is gone and CreatePrimarySurface must follow.
bool SetVideoDeviceMode(VideoDevice* device, int32_t width, int32_t height, int32_t bits) {
    State& s = S();
    if (device != &gDevice || s.deviceRefs <= 0) return false;
    if (std::find(s.faults.refusedBits.begin(), s.faults.refusedBits.end(), bits) !=
        s.faults.refusedBits.end())
        return false;
    const PixelLayout wanted = LayoutForBits(bits);
    if (wanted.bitsPerPixel == 0) return false;
    const VideoModeDesc* found = nullptr;
    for (const VideoModeDesc& m : s.offered) {
        if (m.width == width && m.height == height && SameLayout(m.layout, wanted)) found = &m;
    }
    // If only 640x480x15 is offered, asking for 640x480x16 yields the 5-5-5 mode; asking for 15
    // does not yield 5-6-5. Callers must therefore read the masks from GetSurfaceLayout.
    if (!found && bits == 16) {
        // A 16-bit request takes whatever 16-bit layout the display has.
        for (const VideoModeDesc& m : s.offered) {
            if (m.width == width && m.height == height && m.layout.bitsPerPixel == 16) found = &m;
        }
    }
    if (!found) return false;
    // Buffers of the old mode must never be read with the new one's size.
    ReleaseChain(s);
    s.mode = *found;
    s.modeSet = true;
    detail::SetBackendPresentationSize(width, height);
    return true;
}

// Only forgets that a mode is set: an existing chain keeps working, but a new one needs another
// SetVideoDeviceMode.
void RestoreVideoDeviceMode(VideoDevice* device) {
    if (device != &gDevice || S().deviceRefs <= 0) return;
    S().modeSet = false;
}

// ---- flip chain ----

VideoSurface* CreatePrimarySurface(VideoDevice* device, int32_t backBuffers, bool videoMemory) {
    State& s = S();
    if (device != &gDevice || s.deviceRefs <= 0 || !s.modeSet || backBuffers < 1 || backBuffers > 8)
        return nullptr;
    // Counts down, so this many creations fail and later ones go on; the old chain is untouched by
    // a refusal.
    if (s.faults.failChainCreations > 0) {
        --s.faults.failChainCreations;
        return nullptr;
    }
    if (videoMemory && s.faults.refuseVideoMemory) return nullptr;
    // Must come before ReleaseChain, which would otherwise convert a picture that is about to be
    // overwritten.
    s.screenBehind = false;  // the old picture goes with the new chain
    ReleaseChain(s);
    const int32_t row = s.mode.width * BytesFor(s.mode.layout.bitsPerPixel);
    // Rounds the row up to 16 bytes: 100 pixels of 24 bits are 300 bytes and become 304.
    // pitchPadding is added to that, a negative value counting as none.
    s.pitch = ((row + 15) & ~15) + std::max(0, s.faults.pitchPadding);
    s.buffers.assign(backBuffers + 1, std::vector<uint8_t>(size_t(s.pitch) * s.mode.height, 0));
    s.chainExists = true;
    s.videoMemory = videoMemory;
    s.front = 0;
    s.screenWidth = s.mode.width;
    s.screenHeight = s.mode.height;
    // Opaque black until the first scan-out; assigning may also move the storage, so pointers from
    // ScreenPixels end here.
    s.screen.assign(size_t(s.screenWidth) * s.screenHeight, 0xFF000000u);
    return &gPrimary;
}

// The same handle serves after each flip, because LockSurface looks up the current back buffer
// itself.
VideoSurface* GetAttachedBackBuffer(VideoSurface* primary) {
    State& s = S();
    if (primary != &gPrimary || !s.chainExists || s.faults.noBackBuffer) return nullptr;
    s.backHandedOut = true;
    return &gBack;
}

// Releasing the primary ends the whole chain; releasing the back surface only blocks further locks
// until it is fetched again.
void ReleaseSurface(VideoSurface* surface) {
    State& s = S();
    if (surface == &gPrimary) {
        ReleaseChain(s);
    } else if (surface == &gBack) {
        s.backHandedOut = false;
    }
}

PixelLayout GetSurfaceLayout(VideoSurface* surface) {
    const State& s = S();
    if ((surface != &gPrimary && surface != &gBack) || !s.chainExists) return {};
    return s.mode.layout;
}

bool IsSurfaceLost(VideoSurface* surface) {
    const State& s = S();
    if ((surface != &gPrimary && surface != &gBack) || !s.chainExists) return false;
    return s.lost;
}

// Clears the lost flag without bringing pixels back, so the caller has to redraw. A chain that is
// not lost counts as restored.
bool RestoreSurface(VideoSurface* surface) {
    State& s = S();
    if ((surface != &gPrimary && surface != &gBack) || !s.chainExists) return false;
    if (!s.lost) return true;
    if (s.faults.restoreFails) return false;
    s.lost = false;
    return true;
}

// The pointer leads straight into the back buffer and dies with the chain. Outputs are written
// only on success, and a positive reportedPitch changes the reported value, not the real row
// spacing.
bool LockSurface(VideoSurface* surface, uint8_t** pixels, int32_t* pitch) {
    State& s = S();
    if (!pixels || !pitch || !s.chainExists) return false;
    if (surface != &gBack || !s.backHandedOut || s.lost) return false;
    if (s.faults.failLocks > 0) {
        --s.faults.failLocks;
        return false;
    }
    // FlipSurface refuses until UnlockSurface clears this, so a half-drawn buffer is not flipped
    // to the front.
    s.locked = true;
    *pixels = s.buffers[BackIndex(s)].data();
    *pitch = s.faults.reportedPitch > 0 ? s.faults.reportedPitch : s.pitch;
    return true;
}

void UnlockSurface(VideoSurface* surface) {
    if (surface == &gBack) S().locked = false;
}

bool FlipSurface(VideoSurface* primary) {
    State& s = S();
    if (primary != &gPrimary || !s.chainExists || s.lost || s.locked) return false;
    if (s.faults.failFlips > 0) {
        --s.faults.failFlips;
        return false;
    }
    // No pixels move: with two buffers the roles swap, with three the front runs 0, 1, 2, 0. The
    // new back buffer holds earlier content, so callers cannot count on it matching the screen.
    s.front = BackIndex(s);
    s.gdiMode = false;
    ++s.flips;
    ShowFront(s);
    return true;
}

bool FlipToGdiSurface(VideoDevice* device) {
    State& s = S();
    if (device != &gDevice || s.deviceRefs <= 0 || !s.chainExists || s.lost) return false;
    s.front = 0;
    ShowFront(s);
    s.gdiMode = true;
    return true;
}

// ---- 8-bit palette ----

bool IsScreenPalettised() {
    const State& s = S();
    return s.modeSet && s.mode.layout.bitsPerPixel == 8 && !s.faults.notPalettised;
}

void GetSystemPaletteEntries(Rgb out[256]) {
    if (!out) return;
    for (int i = 0; i < 256; ++i) out[i] = Rgb{};
    for (int i = 0; i < 10; ++i) {
        out[i] = kSystemLow[i];
        out[246 + i] = kSystemHigh[i];
    }
}

// There is a single video palette: creating again overwrites its entries and detaches it until the
// next AttachVideoPalette.
VideoPalette* CreateVideoPalette(VideoDevice* device, const Rgb entries[256]) {
    State& s = S();
    if (device != &gDevice || s.deviceRefs <= 0 || !entries) return nullptr;
    std::memcpy(s.palette, entries, sizeof(s.palette));
    s.paletteExists = true;
    s.paletteAttached = false;
    return &gPalette;
}

void SetVideoPaletteEntries(VideoPalette* palette, int32_t first, int32_t count, const Rgb* entries) {
    State& s = S();
    // Subtracting keeps the range test free of overflow: first 250 allows a count of 6 and refuses
    // 7.
    if (palette != &gPalette || !s.paletteExists || !entries || first < 0 || count <= 0 || first > 256 ||
        count > 256 - first)
        return;
    std::memcpy(s.palette + first, entries, sizeof(Rgb) * count);
    // Recolours the shown picture without a flip, since ShowFront takes a new snapshot of the
    // palette.
    if (s.paletteAttached && !s.gdiMode) ShowFront(s);
}

bool AttachVideoPalette(VideoSurface* primary, VideoPalette* palette) {
    State& s = S();
    if (primary != &gPrimary || palette != &gPalette || !s.chainExists || !s.paletteExists) return false;
    s.paletteAttached = true;
    if (!s.gdiMode) ShowFront(s);
    return true;
}

void ReleaseVideoPalette(VideoPalette* palette) {
    if (palette == &gPalette) ReleasePalette(S());
}

GdiPalette* CreateGdiPalette(const Rgb entries[256]) {
    if (!entries) return nullptr;
    auto* palette = new GdiPalette;
    std::memcpy(palette->entries, entries, sizeof(palette->entries));
    return palette;
}

void DeleteGdiPalette(GdiPalette* palette) { delete palette; }

namespace {
int64_t g_gdiRealizations = 0;
}  // namespace

int32_t RealizeGdiPalette(GdiPalette* palette) {
    if (palette) ++g_gdiRealizations;
    return 0;
}

int64_t GdiPaletteRealizations() { return g_gdiRealizations; }

const Rgb* GdiPaletteEntries(const GdiPalette* palette) { return palette ? palette->entries : nullptr; }

// ---- the screen as a picture ----

int32_t ScreenWidth() { return S().screen.empty() ? 0 : S().screenWidth; }
int32_t ScreenHeight() { return S().screen.empty() ? 0 : S().screenHeight; }
// Scans out first, so a later catch-up cannot paint over what the caller draws. The drawing is
// shown by PresentScreen and lasts until the front buffer is shown and scanned out again.
uint32_t* ScreenPixels() {
    State& s = S();
    CatchUpScreen(s);
    return s.screen.empty() ? nullptr : s.screen.data();
}
void PresentScreen() { PushScreen(S()); }

ScreenBitmap* CreateScreenBitmap(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
    auto* bitmap = new ScreenBitmap;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->pixels.assign(size_t(width) * height, 0xFF000000u);
    return bitmap;
}

void DeleteScreenBitmap(ScreenBitmap* bitmap) { delete bitmap; }

void CopyScreenToBitmap(ScreenBitmap* bitmap) {
    State& s = S();
    if (!bitmap || s.screen.empty()) return;
    CatchUpScreen(s);
    // Only the overlap from the top left is copied; the rest of a larger bitmap keeps its pixels.
    const int32_t w = std::min(bitmap->width, s.screenWidth);
    const int32_t h = std::min(bitmap->height, s.screenHeight);
    for (int32_t y = 0; y < h; ++y) {
        std::memcpy(bitmap->pixels.data() + size_t(y) * bitmap->width,
                    s.screen.data() + size_t(y) * s.screenWidth, sizeof(uint32_t) * w);
    }
}

bool DrawBitmapToScreen(const ScreenBitmap* bitmap, int32_t x, int32_t y) {
    State& s = S();
    if (!bitmap) return false;
    if (s.screen.empty()) return true;
    CatchUpScreen(s);
    // Clips in 64 bits so x + width cannot overflow. At x = -10 a 50-pixel bitmap covers screen
    // columns 0 to 39, read from source column 10.
    const int64_t x0 = std::max<int64_t>(0, x), y0 = std::max<int64_t>(0, y);
    const int64_t x1 = std::min<int64_t>(s.screenWidth, int64_t{x} + bitmap->width);
    const int64_t y1 = std::min<int64_t>(s.screenHeight, int64_t{y} + bitmap->height);
    for (int64_t sy = y0; sy < y1; ++sy) {
        if (x1 <= x0) break;
        const uint32_t* src = bitmap->pixels.data() + size_t(sy - y) * bitmap->width + size_t(x0 - x);
        std::memcpy(s.screen.data() + size_t(sy) * s.screenWidth + size_t(x0), src,
                    sizeof(uint32_t) * (x1 - x0));
    }
    return true;
}

int32_t ScreenBitmapWidth(const ScreenBitmap* bitmap) { return bitmap ? bitmap->width : 0; }
int32_t ScreenBitmapHeight(const ScreenBitmap* bitmap) { return bitmap ? bitmap->height : 0; }
const uint32_t* ScreenBitmapPixels(const ScreenBitmap* bitmap) {
    return bitmap ? bitmap->pixels.data() : nullptr;
}

bool CaptureScreenPng(const char* path) {
    State& s = S();
    if (s.screen.empty()) return false;
    CatchUpScreen(s);
    const PixelLayout& l = s.mode.layout;
    // Real channel widths of a 16-bit mode, such as 5, 6, 5; other depths pass 8 each, and in
    // gdiMode none are passed.
    int32_t bits[3] = {8, 8, 8};
    if (l.bitsPerPixel == 16) {
        bits[0] = std::popcount(l.redMask);
        bits[1] = std::popcount(l.greenMask);
        bits[2] = std::popcount(l.blueMask);
    }
    return WritePngRgb(path, s.screen.data(), s.screenWidth, s.screenHeight, s.screenWidth,
                       s.gdiMode ? nullptr : bits);
}

// srcPitch counts bytes while dstPitchPixels counts pixels. Bytes per pixel and the masks choose
// the path; dst must have room for height rows at its own pitch.
void ConvertToXrgb(const uint8_t* src, int32_t srcPitch, int32_t width, int32_t height,
                   const PixelLayout& layout, const Rgb* palette, uint32_t* dst, int32_t dstPitchPixels) {
    if (!src || !dst || width <= 0 || height <= 0) return;
    const int32_t bytes = BytesFor(layout.bitsPerPixel);
    if (bytes == 1) {
        uint32_t lut[256];
        for (int i = 0; i < 256; ++i) {
            lut[i] = palette ? 0xFF000000u | (uint32_t{palette[i].r} << 16) | (uint32_t{palette[i].g} << 8) |
                                   palette[i].b
                             : 0xFF000000u;
        }
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* s = src + size_t(y) * srcPitch;
            uint32_t* d = dst + size_t(y) * dstPitchPixels;
            for (int32_t x = 0; x < width; ++x) d[x] = lut[s[x]];
        }
    } else if (bytes == 2) {
        const uint32_t* lut = SixteenBitTable(layout);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* s = src + size_t(y) * srcPitch;
            uint32_t* d = dst + size_t(y) * dstPitchPixels;
            // Low byte first: bytes 1F 00 form 0x001F, which becomes 0xFF0000FF in 5-6-5.
            for (int32_t x = 0; x < width; ++x) d[x] = lut[s[2 * x] | (s[2 * x + 1] << 8)];
        }
    } else if (layout.redMask == 0xFF0000 && layout.greenMask == 0x00FF00 && layout.blueMask == 0x0000FF) {
        // Bytes blue, green, red (and one unused): the usual true-colour layouts.
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* s = src + size_t(y) * srcPitch;
            uint32_t* d = dst + size_t(y) * dstPitchPixels;
            for (int32_t x = 0; x < width; ++x, s += bytes)
                d[x] = 0xFF000000u | (uint32_t{s[2]} << 16) | (uint32_t{s[1]} << 8) | s[0];
        }
    } else {
        const ChannelInfo r = Channel(layout.redMask), g = Channel(layout.greenMask),
                          b = Channel(layout.blueMask);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* s = src + size_t(y) * srcPitch;
            uint32_t* d = dst + size_t(y) * dstPitchPixels;
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* p = s + size_t(x) * bytes;
                uint32_t pixel = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
                // A 24-bit pixel has no fourth byte; reading one would run into the next pixel or
                // past the buffer.
                if (bytes == 4) pixel |= uint32_t{p[3]} << 24;
                d[x] = Expand(pixel, r, g, b);
            }
        }
    }
}

// Marks the chain lost but leaves its pixels alone, unlike LoseSurfaces.
void NotifyDisplayDeviceReset() {
    State& s = S();
    if (s.chainExists) s.lost = true;
}

// ---- tests ----

DisplayFaults& DisplayFaultInjection() { return S().faults; }

void SetOfferedVideoModes(const std::vector<VideoModeDesc>& modes) { S().offered = modes; }

// Loses the chain and overwrites each buffer with fill, so whatever is not redrawn after
// RestoreSurface shows up as that value.
void LoseSurfaces(uint8_t fill) {
    State& s = S();
    if (!s.chainExists) return;
    s.lost = true;
    CatchUpScreen(s);  // the screen keeps what was shown
    for (auto& buffer : s.buffers) std::fill(buffer.begin(), buffer.end(), fill);
}

void ResetDisplayPlatform() {
    State& s = S();
    // Cleared first so ReleaseChain does not convert a picture that is dropped below.
    s.screenBehind = false;
    ReleaseChain(s);
    ReleasePalette(s);
    s.deviceRefs = 0;
    s.exclusive = false;
    s.modeSet = false;
    s.mode = {};
    s.offered = OfferedFromEnvironment();
    s.faults = DisplayFaults{};
    s.screen.clear();
    s.screenWidth = s.screenHeight = 0;
    s.flips = 0;
    s.presents = 0;
    s.scanOuts = 0;
    detail::ReleaseBackendPresenter();
}

DisplayChainInfo GetDisplayChainInfo() {
    const State& s = S();
    DisplayChainInfo info;
    info.deviceExists = s.deviceRefs > 0;
    if (s.modeSet) {
        info.modeWidth = s.mode.width;
        info.modeHeight = s.mode.height;
        // Both layouts store 16 bits per pixel, so five green bits identify the 15-bit depth.
        info.modeBits = s.mode.layout.bitsPerPixel == 16 && std::popcount(s.mode.layout.greenMask) == 5
                            ? 15
                            : s.mode.layout.bitsPerPixel;
        info.layout = s.mode.layout;
    }
    info.chainExists = s.chainExists;
    info.buffers = static_cast<int32_t>(s.buffers.size());
    info.videoMemory = s.videoMemory;
    info.pitch = s.pitch;
    info.front = s.front;
    info.back = BackIndex(s);
    info.lost = s.lost;
    info.locked = s.locked;
    info.gdiMode = s.gdiMode;
    info.paletteExists = s.paletteExists;
    info.paletteAttached = s.paletteAttached;
    info.flips = s.flips;
    info.presents = s.presents;
    info.scanOuts = s.scanOuts;
    return info;
}

// index is the position in the ring, to be compared with front and back from GetDisplayChainInfo.
// The pointer ends with the chain.
const uint8_t* ChainBufferPixels(int32_t index) {
    const State& s = S();
    if (index < 0 || index >= static_cast<int32_t>(s.buffers.size())) return nullptr;
    return s.buffers[index].data();
}

const Rgb* CurrentVideoPaletteEntries() { return S().paletteExists ? S().palette : nullptr; }

}  // namespace plat
