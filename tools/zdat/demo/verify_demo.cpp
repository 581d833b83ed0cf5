// zdat verify --demo: every member of the demo re-read by the game's own
// loaders on a 1024 x 768 true-colour and a 640 x 480 palettised display, then
// the table's rules, counts and sizes against the engine's tables.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "demo/demo.h"
#include "graphics/animation.h"
#include "graphics/ball_texture_overlay.h"
#include "graphics/byte_maps.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/jpeg_images.h"
#include "graphics/palette.h"
#include "graphics/sprite_loading.h"
#include "graphics/true_color_sprites.h"
#include "lib/spr24_writer.h"
#include "resources/container.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"
#include "resources/tuning.h"
#include "shell/screens.h"
#include "table/flippers.h"
#include "table/table_loading.h"

namespace fs = std::filesystem;

namespace zdat::demo {

namespace {

// Counted without the line terminator, so a line of exactly 250 characters passes and one of 251
// is reported.
constexpr int32_t kMaxTuningLine = 250;

// Callable that prefixes a finding with the display it was seen on and appends it to the caller's
// list. It holds a plain pointer, so the list must outlive it; VerifyDemo keeps both in one
// function.
struct Reporter {
    std::vector<std::string>* out;
    const char* display;
    void operator()(const std::string& s) const { out->push_back(std::string(display) + ": " + s); }
};

// Checks the unpacked tuning text itself first, then lets the game's own reader run over the same
// member. An unreadable container ends the check at once, since neither step would have any text
// to work on.
void CheckTuning(const Reporter& report) {
    int32_t size = 0;
    uint8_t* text = ReadCdataFile("RES\\ZEPHRANT.CDA", &size);
    if (!text) {
        report("RES\\ZEPHRANT.CDA: not a readable data container");
        return;
    }
    // The length is passed explicitly so that the copy does not stop at a NUL; the search for '\0'
    // below depends on that. The loader's buffer can then be released straight away.
    const std::string t(reinterpret_cast<char*>(text), static_cast<size_t>(size));
    FreeMemory(text);
    if (t.find('\0') != std::string::npos) report("RES\\ZEPHRANT.CDA: the text holds a NUL");
    if (t.rfind("\xEF\xBB\xBF", 0) == 0) report("RES\\ZEPHRANT.CDA: the text starts with a byte-order mark");
    size_t start = 0, lineNo = 1;
    while (start < t.size()) {
        size_t end = t.find_first_of("\r\n", start);
        if (end == std::string::npos) end = t.size();
        if (end - start > static_cast<size_t>(kMaxTuningLine)) {
            char buf[120];
            std::snprintf(buf, sizeof(buf), "RES\\ZEPHRANT.CDA: line %zu has %zu characters, at most 250",
                          lineNo, end - start);
            report(buf);
        }
        start = t.find_first_not_of("\r\n", end);
        if (start == std::string::npos) break;
        ++lineNo;
    }
    // Resetting first gives the reader a known starting state, and resetting again afterwards
    // keeps the values just read from staying behind in the game's globals for later checks.
    ResetTuningConstantsToDefaults();
    if (!ReadTuningConstants()) report("RES\\ZEPHRANT.CDA: the tuning read did not reach the end");
    ResetTuningConstantsToDefaults();
}

void CheckMaps(const Reporter& report) {
    const Bytes m = ReadStoredFile("RES\\TABLES\\P_FIELD.MAM");
    // The size is tested first, so the comparison does not touch a short or empty result.
    // Comparing five bytes includes the NUL after "MAPS". The whole member must be 828 + 65536 =
    // 66364 bytes.
    if (m.size() != 828 + 65536 || std::memcmp(m.data(), "MAPS", 5) != 0) {
        report("RES\\TABLES\\P_FIELD.MAM: not a MAPS header of 828 bytes and a 65536-byte table");
        return;
    }
    // Walks the table behind the header and stops at the first entry outside the game's palette
    // range, so a wholly wrong table gives one line instead of thousands. The number reported
    // counts from the start of the table, not of the file.
    for (size_t i = 828; i < m.size(); ++i)
        if (m[i] < kGamePaletteFirst || m[i] >= kGamePaletteFirst + kGamePaletteCount) {
            char buf[120];
            std::snprintf(buf, sizeof(buf),
                          "RES\\TABLES\\P_FIELD.MAM: entry %zu is %d, not a game index 10..245", i - 828,
                          m[i]);
            report(buf);
            return;
        }
}

// Compares the game's palette entries pairwise as RGB triples and ends at the first repeat.
// Entries outside the game's range are not looked at, so duplicates there are accepted.
void CheckPalette(const Reporter& report) {
    uint8_t pal[768];
    if (!LoadPalette("RES\\TABLES\\P_FIELD.PAL", pal)) {
        report("RES\\TABLES\\P_FIELD.PAL: not a 768-byte palette");
        return;
    }
    // Taking j below i visits a pair once and does not compare an entry with itself.
    for (int32_t i = kGamePaletteFirst; i < kGamePaletteFirst + kGamePaletteCount; ++i)
        for (int32_t j = kGamePaletteFirst; j < i; ++j)
            if (!std::memcmp(pal + 3 * i, pal + 3 * j, 3)) {
                char buf[100];
                std::snprintf(buf, sizeof(buf), "RES\\TABLES\\P_FIELD.PAL: entries %d and %d repeat a colour",
                              j, i);
                report(buf);
                return;
            }
}

// Returns a copy of one frame's pixels, so the result stays valid after FreeAnimation. An empty
// result means the frame could not be expanded or has no pixels to draw, which callers can detect
// by its size.
Bytes FramePixels(SpriteAnimation* a, int32_t f) {
    if (!ExpandCurrentFrame(a, f)) return {};
    const uint8_t* p = FramePixelsToDraw(a, f);
    if (!p) return {};
    return Bytes(p, p + a->Frames[f].PixelCount);
}

// Loads a SPRITE member and checks its frame count and frame size.
bool CheckAnimation(const Reporter& report, const char* name, int32_t frames, int32_t w, int32_t h,
                    SpriteAnimation* a, bool sizes) {
    // A false return does not release anything: the callers run FreeAnimation whether or not the
    // check passed, which is why they hand in a zero-initialised animation.
    if (!LoadSpriteAnimation(a, name)) {
        report(std::string(name) + ": the sprite loader refused it");
        return false;
    }
    char buf[200];
    // The count has to match before the size loop, because that loop indexes Frames up to the
    // expected count rather than the loaded one.
    if (a->FrameCount != frames) {
        std::snprintf(buf, sizeof(buf), "%s: %d frames, not %d", name, a->FrameCount, frames);
        report(buf);
        return false;
    }
    // With sizes false the loop body is not entered and the frame count alone decides; the 640 x
    // 480 pass uses it this way for the ball and the small animations.
    for (int32_t f = 0; sizes && f < frames; ++f)
        if (a->Frames[f].Width != w || a->Frames[f].Height != h) {
            std::snprintf(buf, sizeof(buf), "%s: frame %d is %d x %d, not %d x %d", name, f,
                          a->Frames[f].Width, a->Frames[f].Height, w, h);
            report(buf);
            return false;
        }
    return true;
}

// Loads the surface map, the depth map and the flippers' masks and depth layers. With full set,
// the map and masks are also handed to CheckSurfaceRules, which judges them together; without it,
// being accepted by the loaders is enough, apart from the layer count.
void CheckTable(const Reporter& report, bool full) {
    ByteMap map{};
    uint8_t mapPalette[768];
    if (!LoadScreenImage("RES\\MASK\\P_MASK2.LSC", mapPalette, &map)) {
        report("RES\\MASK\\P_MASK2.LSC: the screen-image loader refused it");
    } else if (full) {
        // Copies the loaded map into the form CheckSurfaceRules takes, so the rules run on what
        // the game's loader produced and not on the stored bytes.
        SurfaceMap m;
        m.width = map.width;
        m.height = map.height;
        m.codes.assign(map.pixels, map.pixels + map.size);
        // One list per flipper, with one pixel buffer per phase. A list stays empty when
        // CheckAnimation rejects that flipper's mask set.
        std::vector<Bytes> masks[2];
        for (int32_t f = 0; f < 2; ++f) {
            SpriteAnimation a{};
            if (CheckAnimation(report, Flippers[f].MaskFile, FlipperPhaseCount, Flippers[f].HitBox.Width,
                               Flippers[f].HitBox.Height, &a, true)) {
                for (int32_t p = 0; p < FlipperPhaseCount; ++p) {
                    masks[f].push_back(FramePixels(&a, p));
                    // The break leaves the pixel loop alone, so a phase adds at most one line
                    // however many of its pixels are wrong, and the following phases are still
                    // examined.
                    for (uint8_t v : masks[f].back())
                        if (v != 0 && v != 11 && v != 28) {
                            report(std::string(Flippers[f].MaskFile) + ": a value other than 0, 11 and 28");
                            break;
                        }
                }
            }
            FreeAnimation(&a);
        }
        // A mask set without its 30 phases is passed as null, so the surface rules still run on
        // the map when a flipper's masks failed to load.
        for (const std::string& s : CheckSurfaceRules(m, masks[0].size() == 30 ? &masks[0] : nullptr,
                                                      masks[1].size() == 30 ? &masks[1] : nullptr))
            report(s);
    }
    FreeByteMap(&map);

    DepthMap z{};
    if (!LoadDepthMap("RES\\Z\\P_FIELD.Z16", &z))
        report("RES\\Z\\P_FIELD.Z16: the depth-map loader refused it");
    FreeDepthMap(&z);
    for (int32_t f = 0; f < 2; ++f) {
        DepthLayerSet set{};
        if (!LoadDepthMapLayers(Flippers[f].DepthFramesFile, &set)) {
            report(std::string(Flippers[f].DepthFramesFile) + ": the depth-layer loader refused it");
        } else if (set.layerCount != 24) {
            report(std::string(Flippers[f].DepthFramesFile) + ": " + std::to_string(set.layerCount) +
                   " layers, not 24");
        }
        FreeDepthMapLayers(&set);
        // In the full pass the masks are loaded together with the surface map above; this branch
        // gives the second display its own load of them.
        if (!full) {
            SpriteAnimation a{};
            if (!LoadSpriteAnimation(&a, Flippers[f].MaskFile))
                report(std::string(Flippers[f].MaskFile) + ": the sprite loader refused it");
            FreeAnimation(&a);
        }
    }
}

// Checks the ball twice in the full pass: once as the game loads it, and once parsed directly from
// the stored bytes. Both ball textures are then loaded into their slots on either display.
void CheckBall(const Reporter& report, bool full) {
    SpriteAnimation a{};
    CheckAnimation(report, "RES\\ANIM\\BALL.IMG", 50, 128, 128, &a, full);
    FreeAnimation(&a);
    if (full) {
        // The stored pixels, before the load's colour steps could hide a bad index.
        const Bytes file = ReadStoredFile("RES\\ANIM\\BALL.IMG");
        SpriteAnimation raw{};
        if (ParseSpriteAnimation(&raw, file.data(), static_cast<int64_t>(file.size())) &&
            raw.FrameCount == 50) {
            for (int32_t f = 0; f < 50; ++f) {
                const Bytes px = FramePixels(&raw, f);
                // The size test comes first and guards the pixel access, as an empty result from
                // FramePixels must not be indexed. The offset is row 33, column 26: 33 * 128 + 26
                // = 4250 of 16384.
                bool bad = px.size() != 128 * 128 || px[33 * 128 + 26] != 0;
                // Zero is accepted anywhere in the frame as the transparent value; other pixels
                // must lie in the grey range. The first bad frame ends the scan.
                for (uint8_t v : px)
                    if (v != 0 && (v < 226 || v > 245)) bad = true;
                if (bad) {
                    report("RES\\ANIM\\BALL.IMG: frame " + std::to_string(f) +
                           " is not greys 226..245 with (26, 33) transparent");
                    break;
                }
            }
        }
        FreeAnimation(&raw);
    }
    for (int32_t slot = 0; slot < 2; ++slot) {
        const char* name = slot == 0 ? "RES\\TGA\\BALLMAP.LSC" : "RES\\TGA\\BALLMAPR.LSC";
        if (!LoadBallTexture(slot, name)) report(std::string(name) + ": the ball-texture loader refused it");
    }
}

// A full-screen picture: exactly 1024 x 768, then converted to the display.
void CheckPicture(const Reporter& report, const char* name) {
    TrueColorImage image;
    // The three tests form a chain, so the conversion runs just for a picture that loaded with the
    // right size, and a picture yields at most one line. The image is released on each of these
    // paths.
    if (!LoadJpegImage(&image, name)) {
        report(std::string(name) + ": the JPEG loader refused it");
    } else if (image.width != kArtScreenWidth || image.height != 768) {
        report(std::string(name) + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) +
               ", not 1024 x 768");
    } else if (!ConvertImageToScreen(&image, &Display)) {
        report(std::string(name) + ": the conversion to the display failed");
    }
    FreeTrueColorImage(&image);
}

// A set's place on the screen, with its file name kept so that reports can name both parties and
// the flippers and overlay can be found again.
struct SetRect {
    std::string name;
    int32_t x, y, w, h;
};

// Edges are half-open, so rects that merely touch do not overlap: with x 0 and width 10 against x
// 10, the test 10 < 10 fails.
bool Overlap(const SetRect& a, const SetRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The table's true-colour sets: each loads into its slot, with the frame count
// the game's tables ask; their rects are pairwise apart, the saver's overlay
// exactly covering both flippers.
void CheckTableSets(const Reporter& report, bool full) {
    int32_t overlayFrames = 0;
    // Finds the highest frame index used, plus one. That count is then rounded up to whole rows of
    // 12 with one more frame added: 20 would become 24 and then 25, while 24 also gives 25.
    for (const auto& row : FlipperOverlayFrames)
        for (int32_t v : row) overlayFrames = std::max(overlayFrames, v + 1);
    // The blink cycles reach 12 columns a row; the empty frame follows them.
    overlayFrames = (overlayFrames + 11) / 12 * 12 + 1;
    // One expected set: the file, the slot it is loaded into and the frame count it must have.
    struct Want {
        std::string name;
        int32_t slot, frames;
    };
    std::vector<Want> sets;
    for (int32_t f = 0; f < 2; ++f)
        sets.push_back({Flippers[f].ImageFile, Flippers[f].ImageSlot, 3 * Flippers[f].FramesPerState});
    sets.push_back({kOverlayRect.file, FlipperOverlaySlot, overlayFrames});
    // The definitions end at the first entry whose type is 0, so nothing after it is checked.
    for (const TableObject& o : TableObjectDefinitions) {
        if (o.ObjectType == 0) break;
        // Frames the game logic selects: rebound and gate 0-3, display 0-7, lamp 0-9, gauge 1-21.
        const int32_t frames = o.ObjectType == TableObjectRebound || o.ObjectType == TableObjectSideGate ? 4
                               : o.ObjectType == TableObjectDisplay                                      ? 8
                               : o.ObjectType == TableObjectLamp                                         ? 10
                                                                                                         : 22;
        sets.push_back({o.ImageFile, o.ImageSlot, frames});
    }
    std::vector<SetRect> rects;
    for (const Want& w : sets) {
        // A refused set is reported and left out of the rect comparison, so one bad file does not
        // cause further lines about its position.
        if (!LoadTrueColorSprite(w.slot, w.name.c_str(), "", 0, 0)) {
            report(w.name + ": the true-colour sprite loader refused it");
            continue;
        }
        // This refers to the slot itself, so the frame count has to be read before the slot is
        // freed below.
        const TrueColorSprite& t = TrueColorSprites[w.slot];
        if (t.frameCount != w.frames)
            report(w.name + ": " + std::to_string(t.frameCount) + " frames, not " + std::to_string(w.frames));
        FreeTrueColorSprite(w.slot);
        Spr24Header h;
        std::string why;
        // The rect is taken from the header of the stored file rather than from the loaded sprite.
        // A header that cannot be read simply adds no rect.
        if (full && ReadSpr24Header(ReadStoredFile(w.name.c_str()), &h, &why))
            rects.push_back({w.name, h.x, h.y, h.frameWidth, h.frameHeight});
    }
    if (!full) return;
    // Pointers into the vector are taken once it is complete; an earlier push_back could have
    // moved the elements and left them dangling.
    const SetRect* overlay = nullptr;
    const SetRect* flip[2] = {nullptr, nullptr};
    for (const SetRect& r : rects) {
        if (r.name == kOverlayRect.file) overlay = &r;
        if (r.name == Flippers[0].ImageFile) flip[0] = &r;
        if (r.name == Flippers[1].ImageFile) flip[1] = &r;
    }
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = 0; j < i; ++j) {
            // The overlay lies over both flippers by design, so it is kept out of the pairwise
            // test and judged on its own below.
            if (&rects[i] == overlay || &rects[j] == overlay) continue;
            if (Overlap(rects[i], rects[j]))
                report(rects[j].name + " and " + rects[i].name + ": their rects overlap");
        }
    // Needs all three rects, so a set that failed to load skips this comparison.
    if (overlay && flip[0] && flip[1]) {
        const int32_t x0 = std::min(flip[0]->x, flip[1]->x), y0 = std::min(flip[0]->y, flip[1]->y);
        const int32_t x1 = std::max(flip[0]->x + flip[0]->w, flip[1]->x + flip[1]->w);
        const int32_t y1 = std::max(flip[0]->y + flip[0]->h, flip[1]->y + flip[1]->h);
        // Two rects that do not overlap fill their bounding box exactly when their areas add up to
        // it. Two of 100 x 50 side by side give 10000 = 200 * 50; with a gap of 10 the box is
        // 10500 and the test fails.
        const bool tiles = flip[0]->w * flip[0]->h + flip[1]->w * flip[1]->h == (x1 - x0) * (y1 - y0);
        if (!tiles || overlay->x != x0 || overlay->y != y0 || overlay->w != x1 - x0 || overlay->h != y1 - y0)
            report(std::string(kOverlayRect.file) + ": its rect is not the two flippers' rects together");
    }
}

// The menus and the loading indicator: loaded with their shift at their
// places, the items of a menu apart, and any two frames of a set apart by more
// than the 8-bit display's coherence step in 5 % of the pixels or more.
void CheckMenus(const Reporter& report, bool full) {
    // What one load needs: the slot, the horizontal shift passed to the loader and the file.
    struct Item {
        int32_t slot, shift;
        const char* file;
    };
    std::vector<Item> items;
    for (const MenuImage& m : MenuImages) items.push_back({m.Slot, m.Shift, m.File});
    items.push_back({LoadingSpriteSlot, 0, ScreenSprites[0].File});
    std::vector<SetRect> mainRects, pauseRects;
    for (const Item& it : items) {
        int32_t x, y, w, h, frames;
        // An item for which MenuArtRect gives no rect is passed over without a report.
        if (!MenuArtRect(it.file, &x, &y, &w, &h, &frames)) continue;
        if (!LoadTrueColorSprite(it.slot, it.file, "", it.shift, 0)) {
            report(std::string(it.file) + ": the true-colour sprite loader refused it");
            continue;
        }
        const TrueColorSprite& t = TrueColorSprites[it.slot];
        if (t.frameCount != frames)
            report(std::string(it.file) + ": " + std::to_string(t.frameCount) + " frames, not " +
                   std::to_string(frames));
        if (full) {
            char buf[200];
            // The expected x is the art position plus the item's shift, because the loader was
            // given that shift; y, width and height must match the art unchanged.
            if (t.x != x + it.shift || t.y != y || t.frameWidth != w || t.frameHeight != h) {
                std::snprintf(buf, sizeof(buf), "%s: shown at (%d, %d) %d x %d, not (%d, %d) %d x %d",
                              it.file, t.x, t.y, t.frameWidth, t.frameHeight, x + it.shift, y, w, h);
                report(buf);
            }
            const std::string name = it.file;
            // The three skill sets share one place.
            if ((name.rfind("RES\\UI\\MM", 0) == 0 && name.rfind("RES\\UI\\MMSK_", 0) != 0) ||
                name == "RES\\UI\\MMSK_B.J24")
                mainRects.push_back({name, t.x, t.y, t.frameWidth, t.frameHeight});
            // Main-menu and pause-menu items go into separate lists, so an item of one menu may
            // share its place with an item of the other.
            if (name.rfind("RES\\UI\\PM", 0) == 0)
                pauseRects.push_back({name, t.x, t.y, t.frameWidth, t.frameHeight});
            const size_t n = static_cast<size_t>(t.frameWidth) * t.frameHeight;
            // The pixels are read as 32-bit values here, which fits because full is set for the
            // 32-bit display and not for the 8-bit one.
            for (int32_t a = 0; a < t.frameCount; ++a)
                for (int32_t b = 0; b < a; ++b) {
                    const uint32_t* fa = static_cast<const uint32_t*>(t.frames[a]);
                    const uint32_t* fb = static_cast<const uint32_t*>(t.frames[b]);
                    size_t apart = 0;
                    // A missing frame ends the loop before it starts, which leaves the count at 0
                    // and so has the pair reported as too alike.
                    for (size_t k = 0; fa && fb && k < n; ++k) {
                        // The distance of two pixels is their largest difference in one of the
                        // three colour bytes; the top byte is ignored. 0x102030 against 0x10202A
                        // gives 6, which is too close to count.
                        int32_t d = 0;
                        for (int s = 0; s < 24; s += 8)
                            d = std::max(d, std::abs(static_cast<int32_t>((fa[k] >> s) & 0xFF) -
                                                     static_cast<int32_t>((fb[k] >> s) & 0xFF)));
                        if (d > 7) ++apart;
                    }
                    // Five per cent without fractions: for 10000 pixels, 499 * 20 = 9980 is
                    // reported and 500 * 20 = 10000 passes.
                    if (apart * 20 < n) {
                        std::snprintf(buf, sizeof(buf),
                                      "%s: frames %d and %d differ in only %zu of %zu pixels", it.file, b, a,
                                      apart, n);
                        report(buf);
                    }
                }
        }
        FreeTrueColorSprite(it.slot);
    }
    for (const auto* rects : {&mainRects, &pauseRects})
        for (size_t i = 0; i < rects->size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (Overlap((*rects)[i], (*rects)[j]))
                    report((*rects)[j].name + " and " + (*rects)[i].name + ": the items overlap");
}

// Replaces the whole descriptor before setting the three inputs, so nothing derived for the
// previous mode survives. SetupDisplayDescriptor comes last because it works from those inputs.
void SetDisplay(int32_t width, int32_t height, DisplayFormat format) {
    Display = DisplayDescriptor{};
    Display.width = width;
    Display.height = height;
    Display.format = format;
    SetupDisplayDescriptor(&Display);
}

}  // namespace

// Runs the checks for both displays and returns the findings; an empty list means that none of
// them objected. A path that cannot be entered or mounted is returned as a single line before any
// check runs.
std::vector<std::string> VerifyDemo(const std::string& archiveOrDir) {
    std::vector<std::string> broken;
    std::error_code ec;
    // Kept because the loose-file case changes the working directory of the whole process; it is
    // restored at the end.
    const fs::path before = fs::current_path(ec);
    // Drops archives mounted earlier, so that members are not found in them instead of in the demo
    // under test.
    UnmountAllArchives();
    if (fs::is_directory(archiveOrDir, ec)) {
        // Loose files are found below the working directory.
        if (chdir(archiveOrDir.c_str()) != 0) return {"cannot enter " + archiveOrDir};
    } else {
        const char* why = "cannot open";
        if (!MountArchive(archiveOrDir.c_str(), &why)) return {archiveOrDir + ": " + why};
    }
    struct Mode {
        const char* name;
        int32_t w, h;
        DisplayFormat format;
        bool full;
    };
    const Mode modes[2] = {{"1024 x 768 x 32", 1024, 768, kDisplayFormat32Bit, true},
                           {"640 x 480 x 8", 640, 480, kDisplayFormat8Bit, false}};
    for (const Mode& mode : modes) {
        const Reporter report{&broken, mode.name};
        // The state is cleared at the start and again at the end of each pass, so the second
        // display does not inherit the first one's palette.
        ResetPaletteState();
        SetDisplay(mode.w, mode.h, mode.format);
        // The palette and its inverse table are prepared before the checks load any art. If either
        // step fails the checks still run, and CheckPalette reports an unreadable palette in the
        // full pass.
        if (LoadPalette("RES\\TABLES\\P_FIELD.PAL", GamePalette) && AllocInverseColourTables()) {
            BuildInverseColourTable(GamePalette, GameInverseColourMap);
            RestoreInverseColourTable();
        }
        // These three judge the members' own contents, so running them in one of the two modes is
        // enough and avoids duplicate lines.
        if (mode.full) {
            CheckPalette(report);
            CheckMaps(report);
            CheckTuning(report);
        }
        CheckTable(report, mode.full);
        CheckPicture(report, "RES\\TGA\\PF_0000.JPG");
        CheckTableSets(report, mode.full);
        CheckMenus(report, mode.full);
        CheckBall(report, mode.full);
        for (const std::string& b : CheckCampaign(mode.full)) report(b);
        // File name, frame count, frame width and frame height of two small animations; the sizes
        // are compared in the full pass alone.
        for (const auto& [name, frames, fw, fh] : {std::tuple{"RES\\ANIM\\FM_02.IMG", 4, 48, 32},
                                                   std::tuple{"RES\\ANIM\\DIGIT.IMG", 10, 20, 28}}) {
            SpriteAnimation a{};
            CheckAnimation(report, name, frames, fw, fh, &a, mode.full);
            FreeAnimation(&a);
        }
        ResetPaletteState();
    }
    UnmountAllArchives();
    if (!before.empty()) fs::current_path(before, ec);
    return broken;
}

}  // namespace zdat::demo
