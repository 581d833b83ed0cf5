/*
 * Builds in memory the files that the menu and HUD tests draw, brings up a display on them and
 * reads pixels back. StartMenuDisplay writes the members to an archive and mounts it before it
 * loads images and fonts. After that a test can compare FrontPixel with SlotFramePixel: both
 * return raw display bytes, and both use 0xFFFFFFFF for a pixel that is not there.
 */
#include "support/menu_fixture.h"

#include <cstring>

#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/true_color_sprites.h"
#include "lib/font_writer.h"
#include "lib/spr24_writer.h"
#include "platform/display.h"
#include "resources/file_layer.h"
#include "shell/menus.h"
#include "shell/screens.h"
#include "shell/shell_calls.h"

namespace zeph_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Three bytes per entry, all equal to the entry's index: bytes 765 to 767 hold 255. A palette
// index is therefore also its grey level.
Bytes GreyPalette() {
    Bytes p(768);
    for (int32_t i = 0; i < 768; ++i) p[size_t(i)] = uint8_t(i / 3);
    return p;
}

// Frame f of image n is grey, far enough from the other frames' greys that
// the 8-bit display keeps them apart too.
Bytes PlainSet(int32_t image, int32_t x, int32_t y, int32_t frames) {
    zdat::Spr24Set set;
    set.frameWidth = kMenuItemArtWidth;
    set.frameHeight = kMenuItemArtHeight;
    set.x = x;
    set.y = y;
    set.frameCount = frames;
    const size_t frameBytes = size_t(set.frameWidth) * size_t(set.frameHeight) * 3;
    set.rgb.resize(frameBytes * size_t(frames));
    // Frames lie one after another, so i / frameBytes is the frame number. Frame 3 of image 2 gets
    // 40 + 144 + 8 = 192. Images whose numbers differ by a multiple of three share their greys.
    for (size_t i = 0; i < set.rgb.size(); ++i)
        set.rgb[i] = uint8_t(40 + 48 * (i / frameBytes) + 4 * (image % 3));
    Bytes out;
    zdat::WriteSpr24File(set, &out);
    return out;
}

Bytes TestFont(const GlyphListEntry* list, int32_t height) {
    std::vector<Bytes> glyphs;
    for (int32_t g = 0; g < GlyphListLength(list); ++g)
        glyphs.push_back(Bytes(size_t(list[g].Width) * size_t(height), TestGlyphIndex(g)));
    return zdat::WriteFontFile(list, height, glyphs, GreyPalette());
}

// The item of a menu image in its menu.
int32_t RowOfSlot(int32_t slot) {
    // Listed in menu order, not by number: slot 180 stands third, so slot 163 is item 4. A slot
    // found nowhere falls back to item 0.
    static const int32_t mainOrder[] = {160, 161, 180, 162, 163, 164, 165, 166};
    if (slot >= 170 && slot <= 174) return slot - 170;
    if (slot >= 180) return 2;
    for (int32_t i = 0; i < 8; ++i)
        if (mainOrder[i] == slot) return i;
    return 0;
}

}  // namespace

TableMembers MenuFixtureMembers(int32_t oneFrameSlot, bool withDig800) {
    TableMembers m;
    m["RES\\TABLES\\P_FIELD.PAL"] = GreyPalette();
    for (int32_t n = 0; n < MenuImageCount; ++n) {
        const MenuImage& image = MenuImages[n];
        const bool pause = image.Shift == 0;
        const int32_t row = RowOfSlot(image.Slot);
        // Subtracting Shift cancels the move the game makes, so the item ends up at
        // kMainMenuItemArtX. A Shift of zero is what marks a pause menu image here.
        const int32_t x = pause ? kPauseMenuItemArtX : kMainMenuItemArtX - image.Shift;
        const int32_t y = pause ? PauseMenuItemArtY(row) : MainMenuItemArtY(row);
        m[image.File] = PlainSet(n, x, y, image.Slot == oneFrameSlot ? 1 : 4);
    }
    const TableMembers& table = FixtureTableMembers();
    // at() throws for a name the table fixture lacks, where operator[] could not be used on the
    // const map.
    for (const ScreenSprite& s : ScreenSprites) m[s.File] = table.at(s.File);
    m["RES\\FONT\\MSG_FONT.IMG"] = TestFont(MsgFontGlyphs, 22);
    m["RES\\FONT\\DIG_1024.IMG"] = TestFont(Dig1024Glyphs, 14);
    if (withDig800) m["RES\\FONT\\DIG_800.IMG"] = TestFont(Dig800Glyphs, 10);
    m["RES\\FONT\\DIG_640.IMG"] = TestFont(Dig640Glyphs, 8);
    return m;
}

bool StartMenuDisplay(const std::string& dir, const TableMembers& members, int32_t width, int32_t format) {
    const std::string path = dir + "/MENUS.DAT";
    // Has to come first, as the loaders below find their files through the mounted archive.
    if (!WriteTableArchive(members, path) || MountArchive(path.c_str()) != 1) return false;
    if (!PrepareDisplayForTable(width, format)) return false;
    // The hooks start-up installs.
    DrawMenusFunction = DrawMenus;
    PresentFunction = Present;
    LoadScreenImages();
    const int32_t menus = LoadMenuImages();
    LoadFontsAndLayers();
    return menus == 1;
}

void SlotCentre(int32_t slot, int32_t* x, int32_t* y) {
    const ClipRect r = GetTrueColorSpriteRect(slot);
    *x = (r.Left + r.Right) / 2;
    *y = (r.Top + r.Bottom) / 2;
}

// Rows are info.pitch bytes apart, whatever the width: at 2 bytes per pixel and a pitch of 1600,
// (10, 3) lies at byte 4820. The caller must keep x and y inside the display. Bytes the pixel does
// not fill stay zero.
uint32_t FrontPixel(int32_t x, int32_t y) {
    const plat::DisplayChainInfo info = plat::GetDisplayChainInfo();
    const uint8_t* p = plat::ChainBufferPixels(info.front);
    if (!p) return 0xFFFFFFFFu;
    uint32_t v = 0;
    std::memcpy(&v, p + size_t(y) * size_t(info.pitch) + size_t(x) * size_t(Display.bytesPerPixel),
                size_t(Display.bytesPerPixel));
    return v;
}

// The slot must be a valid index, while a frame out of range or not loaded is answered with
// 0xFFFFFFFF. The first pixel stands for the whole frame.
uint32_t SlotFramePixel(int32_t slot, int32_t frame) {
    const TrueColorSprite& s = TrueColorSprites[slot];
    if (frame < 0 || frame >= s.frameCount || !s.frames[frame]) return 0xFFFFFFFFu;
    uint32_t v = 0;
    std::memcpy(&v, s.frames[frame], size_t(Display.bytesPerPixel));
    return v;
}

}  // namespace zeph_test
