// A font strip (a one-frame SPRITE file) loaded as each of the four fonts,
// then every glyph drawn into a text layer at the canvas edges, as the HUD
// and the messages draw them.
#include <cstring>

#include "graphics/animation.h"
#include "graphics/display.h"
#include "graphics/fonts.h"
#include "graphics/sprite_instance.h"
#include "graphics/sprite_loading.h"
#include "lib/archive_writer.h"  // the harness writes each input as an archive
#include "raster_fuzz_util.h"

namespace {

constexpr uint32_t kLayerSlot = 300;

}  // namespace

// The first byte picks the screen width (via the harness) and which font's
// glyph list and height the strip is loaded with.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* name = PutFuzzInput(data, size);
    Display.format = kDisplayFormat32Bit;
    Display.height = Display.width * 3 / 4;
    SetupDisplayDescriptor(&Display);
    const BitmapFont* fonts[] = {&MsgFont, &Dig1024Font, &Dig800Font, &Dig640Font};
    const BitmapFont* model = fonts[((size ? data[0] : 0) / 3) % 4];

    static BitmapFont font;
    std::memset(&font, 0, sizeof font);
    std::strncpy(font.Path, name, sizeof(font.Path) - 1);
    font.GlyphHeight = model->GlyphHeight;
    font.SpaceWidth = model->SpaceWidth;
    font.LetterSpacing = model->LetterSpacing;
    font.GlyphList = model->GlyphList;
    if (LoadFont(&font)) {
        char text[258];
        int32_t n = 0;
        for (int32_t i = 0; i < GlyphListLength(font.GlyphList); ++i)
            text[n++] = static_cast<char>(font.GlyphList[i].Character);
        text[n++] = ' ';
        text[n] = 0;
        TextLayer layer{};
        layer.AnimationSlot = kLayerSlot;
        layer.InstanceSlot = kLayerSlot;
        layer.Width = 120;
        layer.Height = font.GlyphHeight + 3;
        layer.Depth = 100;
        layer.Font = &font;
        if (CreateTextLayer(&layer)) {
            TextWidth(&font, text, 1);
            DrawLayerText(&layer, 0, 0, text, 0, 1);
            DrawLayerText(&layer, layer.Width / 2, 2, text, 1, 0);
            DrawLayerText(&layer, layer.Width - 1, -3, text, 2, 1);
            DrawLayerText(&layer, -40, layer.Height - 1, text + n / 2, 0, 0);
            HideTextLayer(&layer);
        }
        SpriteHide(&SpriteInstances[kLayerSlot]);
        FreeAnimation(&SpriteAnimations[kLayerSlot]);
    }
    FreeAnimation(&font.Strip);
    return 0;
}
