// Animation frames on demand and the start-up's animation loads.
//
// ExpandCurrentFrame: mode 1 expands one RDC block per new frame (the bar is
// the codec's 0.5 GB/s of expanded bytes), forward mode-2 play applies one
// difference per frame; frames of 60 x 60 and 140 x 140 of ship-like art.
// Loading: the 33 shooter sprite files with the frame counts and sizes of the
// demo data, each with its packed colour table, on a 32-bit display 1024,
// 800 and 640 wide (start-up loads them all; the goal is under 1 s).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/palette.h"
#include "graphics/sprite_loading.h"
#include "lib/archive_writer.h"
#include "lib/sprite_writer.h"
#include "resources/file_layer.h"

namespace {

// A faceted ship turning by `frame`: transparent ground, colours in 10..245.
zdat::SpriteArtFrame ShipFrame(int w, int h, int frame) {
    zdat::SpriteArtFrame f;
    f.width = w;
    f.height = h;
    f.hotSpotX = w / 2;
    f.hotSpotY = h / 2;
    f.pixels.assign(static_cast<size_t>(w * h), 0);
    const double turn = frame * 0.13;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = (x - w / 2.0) / (w * 0.45), dy = (y - h / 2.0) / (h * 0.32);
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r > 1.0) continue;
            const int facet =
                static_cast<int>(std::floor((std::atan2(dy, dx) + turn + 10 * M_PI) / (M_PI / 6))) % 12;
            f.pixels[static_cast<size_t>(y * w + x)] =
                static_cast<uint8_t>(40 + facet * 12 + static_cast<int>((1 - r) * 4) * 3);
        }
    }
    return f;
}

std::vector<zdat::SpriteArtFrame> Ship(int size, int count) {
    std::vector<zdat::SpriteArtFrame> frames;
    for (int i = 0; i < count; ++i) frames.push_back(ShipFrame(size, size, i));
    return frames;
}

// An in-memory packed animation of ship frames.
void PackedShip(SpriteAnimation* a, int size, int count, int mode) {
    zdat::SpriteFileParts parts;
    parts.palettes.assign(768, 0);
    const zdat::Bytes file = zdat::WriteSpriteFile(Ship(size, count), mode, parts);
    UseFileColourMaps = 0;
    RemapSpritesToPalette = 0;
    if (!ParseSpriteAnimation(a, file.data(), static_cast<int64_t>(file.size()))) std::abort();
}

void BM_ExpandCurrentFrame(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0)), mode = static_cast<int>(state.range(1));
    constexpr int kFrames = 40;
    SpriteAnimation a{};
    PackedShip(&a, size, kFrames, mode);
    int frame = 0;
    for (auto _ : state) {
        if (!ExpandCurrentFrame(&a, frame)) state.SkipWithError("expansion failed");
        benchmark::DoNotOptimize(a.DecodeBuffer);
        frame = frame + 1 == kFrames ? 0 : frame + 1;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size * size);
    state.SetLabel(mode == 1 ? "mode 1" : "mode 2 forward");
    FreeAnimation(&a);
}
BENCHMARK(BM_ExpandCurrentFrame)->Args({60, 1})->Args({140, 1})->Args({60, 2})->Args({140, 2});

struct ShooterFile {
    const char* name;
    int frames, size, mode;
};

// The demo data's shooter sprite files: frame counts, frame sizes, modes.
const ShooterFile kShooterFiles[] = {
    {"S_CRABBY", 240, 48, 1}, {"S_ANT", 200, 48, 1},    {"S_SNAKE", 160, 48, 1},  {"S_CLAW", 200, 48, 1},
    {"S_DFNDR", 120, 48, 1},  {"M_ULITKA", 30, 190, 1}, {"M_BALL", 40, 140, 1},   {"M_GATES", 46, 100, 1},
    {"M_TRI", 48, 100, 1},    {"M_CANNON", 33, 100, 1}, {"EXPLOS_1", 90, 128, 1}, {"EXPLOS_2", 78, 128, 1},
    {"FL_FLIP2", 90, 128, 1}, {"FL_FLIPP", 90, 128, 1}, {"S_BLUE", 7, 32, 2},     {"S_GREEN", 7, 32, 2},
    {"S_ORANGE", 7, 32, 2},   {"S_RED", 7, 32, 2},      {"S_YELLOW", 7, 32, 2},   {"FL_GREEN", 7, 32, 2},
    {"A_MAGENT", 100, 32, 1}, {"A_GREEN", 100, 32, 1},  {"A_GOLDEN", 100, 32, 1}, {"A_RED", 100, 32, 1},
    {"M_RED", 100, 44, 1},    {"BON_EL", 8, 36, 2},     {"BON_MB2", 8, 36, 2},    {"BON_FB", 8, 36, 2},
    {"BON_SH", 8, 36, 2},     {"BON_RE", 8, 36, 2},     {"BON_ICE", 8, 36, 2},    {"BON_FAT", 8, 36, 2},
    {"BON_TIME", 8, 36, 2},
};

// The files, written once into a scratch folder that becomes the working directory.
const std::string& ShooterFolder() {
    static std::string folder;
    if (!folder.empty()) return folder;
    char pattern[] = "/tmp/zeph-sprite-bench-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    folder = pattern;
    std::vector<uint8_t> palette(768), table(kInverseColourMapSize);
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 29 + i / 7);
    BuildInverseColourTable(palette.data(), table.data());
    zdat::SpriteFileParts parts;
    parts.palettes = palette;
    if (!zdat::PackColourTable555(table.data(), &parts)) std::abort();
    for (const ShooterFile& f : kShooterFiles) {
        const zdat::Bytes file = zdat::WriteSpriteFile(Ship(f.size, f.frames), f.mode, parts);
        if (file.empty() || !zdat::WriteBytesToFile(folder + "/" + f.name + ".IMG", file)) std::abort();
    }
    return folder;
}

void BM_LoadShooterSprites(benchmark::State& state) {
    const std::string folder = ShooterFolder();
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    const int32_t width = static_cast<int32_t>(state.range(0));
    Display = DisplayDescriptor{};
    Display.width = width;
    Display.height = width * 3 / 4;
    Display.format = kDisplayFormat32Bit;
    SetupDisplayDescriptor(&Display);
    for (int i = 0; i < 768; ++i) GamePalette[i] = static_cast<uint8_t>(i * 13);
    if (!AllocInverseColourTables()) std::abort();
    BuildInverseColourTable(GamePalette, GameInverseColourMap);
    RestoreInverseColourTable();
    SpriteTargetPalette = GamePalette;
    RemapSpritesToPalette = 0;
    UseFileColourMaps = 1;
    RescaleTransparentLimit = 3;
    SetRescaleFillIndex(10, 10);
    std::vector<SpriteAnimation> animations(std::size(kShooterFiles));
    for (auto _ : state) {
        for (size_t i = 0; i < animations.size(); ++i) {
            const std::string name = std::string(kShooterFiles[i].name) + ".IMG";
            if (!LoadSpriteAnimation(&animations[i], name.c_str())) state.SkipWithError("load failed");
        }
        state.PauseTiming();
        for (SpriteAnimation& a : animations) FreeAnimation(&a);
        state.ResumeTiming();
    }
    std::filesystem::current_path(before);
    ResetPaletteState();
    ResetSpriteLoadSettings();
    UseFileColourMaps = 0;
    Display = DisplayDescriptor{};
}
BENCHMARK(BM_LoadShooterSprites)->Arg(1024)->Arg(800)->Arg(640)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
