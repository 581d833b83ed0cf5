// zdat font render FONT FILE TEXT [...] OUT.png: a text drawn into a canvas
// with the game's own font loading and DrawLayerText, saved through the
// font's palette, to see a font strip as the HUD would show it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "graphics/animation.h"
#include "graphics/display_descriptor.h"
#include "graphics/fonts.h"
#include "graphics/sprite_instance.h"
#include "graphics/sprite_loading.h"
#include "lib/font_writer.h"
#include "platform/png_capture.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"

namespace {

namespace fs = std::filesystem;

// Loads a named font from a strip given on the command line, draws one text into a canvas of
// palette indices and turns that canvas into RGB for the PNG. RunFontRender does this in a fixed
// order: paths, display descriptor, font, text layer, drawing, conversion, release. The font and
// the sprite animation slots are global state of the game's code, so the palette and the canvas
// must be read before ResetFontsAndLayers. RefusalReason runs after a failed load and parses the
// strip again to find a message.
constexpr const char* kUsage =
    "usage: zdat font render FONT FILE TEXT [--canvas WxH] [--x X --y Y] [--align left|centre|right] "
    "[--spacing] OUT.png\n"
    "  FONT: MSG_FONT, DIG_1024, DIG_800 or DIG_640 (the glyph list and metrics); FILE: its strip\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Takes a decimal number that fills the whole string: "12x" stops at the x and an empty string
// converts nothing, so both are refused. An overflowing number comes back from strtol as an
// extreme long and fails the range test, which also keeps the cast to int32_t exact. On failure
// *value keeps its old content.
bool ParseInt(const char* text, int32_t* value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || v < -1000000 || v > 1000000) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

// Why the loader refused the strip, in one line.
std::string RefusalReason(const BitmapFont& font, const char* name) {
    int32_t size = 0;
    uint8_t* bytes = ReadWholeFile(name, &size);
    if (bytes == nullptr) return "cannot read the file";
    SpriteAnimation animation{};
    const char* whyNot = nullptr;
    const int32_t parsed = ParseSpriteAnimation(&animation, bytes, size, &whyNot);
    FreeMemory(bytes);
    if (!parsed) return std::string("not a SPRITE file the game loads: ") + (whyNot ? whyNot : "refused");
    // The strip parses here, so the general text stands unless the first frame is too low for the
    // glyphs: 10 rows against glyphs of 12 gives "the strip is 10 rows high, the glyphs 12".
    std::string reason = "the strip's load failed";
    if (animation.FrameCount >= 1 && animation.Frames != nullptr &&
        animation.Frames[0].Height < font.GlyphHeight) {
        reason = "the strip is " + std::to_string(animation.Frames[0].Height) + " rows high, the glyphs " +
                 std::to_string(font.GlyphHeight);
    }
    FreeAnimation(&animation);
    return reason;
}

int RunFontRender(int argc, char** argv) {
    std::vector<const char*> positional;
    int32_t canvasWidth = 150, canvasHeight = 120, x = 0, y = 0, alignment = 0, spacing = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that stands last without its value matches none of the value branches and ends
        // in the "--" test below, which prints the usage.
        const bool hasValue = i + 1 < argc;
        if (a == "--canvas" && hasValue) {
            const std::string v = argv[++i];
            // "150x120" splits at index 3 into 150 and 120; "150x120x2" leaves "120x2" for the
            // height, which ParseInt refuses.
            const size_t by = v.find('x');
            if (by == std::string::npos || !ParseInt(v.substr(0, by).c_str(), &canvasWidth) ||
                !ParseInt(v.substr(by + 1).c_str(), &canvasHeight) || canvasWidth < 1 || canvasHeight < 1 ||
                canvasWidth > 4096 || canvasHeight > 4096)
                return Usage();
        } else if (a == "--x" && hasValue) {
            if (!ParseInt(argv[++i], &x)) return Usage();
        } else if (a == "--y" && hasValue) {
            if (!ParseInt(argv[++i], &y)) return Usage();
        } else if (a == "--align" && hasValue) {
            const std::string v = argv[++i];
            if (v == "left") {
                alignment = 0;
            } else if (v == "centre") {
                alignment = 1;
            } else if (v == "right") {
                alignment = 2;
            } else {
                return Usage();
            }
        } else if (a == "--spacing") {
            // A lone "--" and texts with a single dash, such as "-5", count as positional; a
            // longer word starting with "--" is taken for a misspelt option.
            spacing = 1;
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            return Usage();
        } else {
            positional.push_back(argv[i]);
        }
    }
    if (positional.size() != 4) return Usage();
    BitmapFont* font = zdat::CompiledInFontByName(positional[0]);
    if (font == nullptr) {
        std::fprintf(stderr, "zdat font render: no font %s (MSG_FONT, DIG_1024, DIG_800, DIG_640)\n",
                     positional[0]);
        return 2;
    }
    // The game opens data names below the working directory: go to the
    // strip's folder and keep the output's path whole.
    const fs::path out = fs::absolute(positional[3]);
    // Both paths are made absolute before the chdir below, since a relative path would afterwards
    // resolve against the strip's folder.
    const fs::path file = fs::absolute(positional[1]);
    const std::string name = file.filename().string();
    // A length equal to the size of Path is refused too, because the terminating zero needs the
    // last byte. The strncpy below therefore never cuts the name.
    if (name.size() >= sizeof(font->Path)) {
        std::fprintf(stderr, "zdat font render: the file name %s is longer than 63 characters\n",
                     name.c_str());
        return 1;
    }
    if (chdir(file.parent_path().c_str()) != 0) {
        std::fprintf(stderr, "zdat font render: cannot read %s\n", positional[1]);
        return 1;
    }

    // An unscaled true-colour screen: the canvas is what the layer holds.
    Display.width = 1024;
    Display.height = 768;
    Display.format = kDisplayFormat32Bit;
    SetupDisplayDescriptor(&Display);
    ResetSpriteInstances();
    std::strncpy(font->Path, name.c_str(), sizeof(font->Path) - 1);
    if (!LoadFont(font)) {
        std::fprintf(stderr, "zdat font render: %s refused: %s\n", positional[1],
                     RefusalReason(*font, name.c_str()).c_str());
        return 1;
    }
    // The initialiser goes by position, so it depends on the field order of TextLayer. The layer
    // keeps a pointer to the font, which must stay loaded while the layer is drawn.
    TextLayer layer{450, 450, 0, 0, 1, canvasWidth, canvasHeight, font, -1, nullptr, 0, 0};
    if (!CreateTextLayer(&layer)) {
        std::fprintf(stderr, "zdat font render: out of memory for the canvas\n");
        ResetFontsAndLayers();
        return 1;
    }
    DrawLayerText(&layer, x, y, positional[2], alignment, spacing);

    std::vector<uint32_t> pixels(static_cast<size_t>(canvasWidth) * canvasHeight);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // A palette entry is three bytes, red first: index 5 reads bytes 15 to 17. The colours
        // 255, 128, 0 pack to 0xFF8000.
        const uint8_t* rgb = font->Palette + 3 * layer.Canvas[i];
        pixels[i] = (uint32_t(rgb[0]) << 16) | (uint32_t(rgb[1]) << 8) | rgb[2];
    }
    // Runs after the conversion loop, which still reads the canvas and the palette; the slot
    // number is taken from the layer before the reset.
    FreeAnimation(&SpriteAnimations[layer.AnimationSlot]);
    ResetFontsAndLayers();
    if (!plat::WritePngRgb(out.c_str(), pixels.data(), canvasWidth, canvasHeight, canvasWidth)) {
        std::fprintf(stderr, "zdat font render: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

ZDAT_COMMAND("font render",
             "FONT FILE TEXT [--canvas WxH] [--x X --y Y] [--align left|centre|right] [--spacing] OUT.png: "
             "text drawn with a font strip as the game draws it",
             RunFontRender);
