// The layered build of a 50-frame 128 x 128 ball (the table loading's ball)
// at 1024 and 800 wide, and the page-in of every animation after it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/layered_sprites.h"
#include "graphics/palette.h"
#include "graphics/sprite_loading.h"
#include "lib/archive_writer.h"
#include "lib/sprite_writer.h"

namespace {

// A working folder holding "BALL.IMG": 50 frames of a shaded disc about
// (63, 63) growing with the frame, stored in mode 1 as the demo's ball.
class BallFolder {
  public:
    // Leaves the process inside the scratch folder, so the benchmarks can open BALL.IMG by its
    // bare name for as long as this object lives.
    BallFolder() {
        char pattern[] = "/tmp/zeph-bench-XXXXXX";
        dir_ = mkdtemp(pattern);
        // With a null buffer getcwd allocates the string itself, so it is copied and then freed.
        char* cwd = getcwd(nullptr, 0);
        old_ = cwd;
        std::free(cwd);
        std::vector<zdat::SpriteArtFrame> frames;
        for (int i = 0; i < 50; ++i) {
            zdat::SpriteArtFrame f;
            f.width = f.height = 128;
            f.pixels.assign(128 * 128, 0);
            // The radius grows from 20 in frame 0 to 60 in frame 49. The widest disc reaches 63 +
            // 60 = 123 and stays inside the 128 pixels.
            const int r = 20 + i * 40 / 49;
            for (int y = 0; y < 128; ++y)
                for (int x = 0; x < 128; ++x) {
                    const int d2 = (x - 63) * (x - 63) + (y - 63) * (y - 63);
                    // The + 1 keeps the rim just below the top shade: at r = 20, d2 = 400 gives 10
                    // + 80000 / 401 = 209. The centre is 10, and pixels outside the disc stay 0.
                    if (d2 <= r * r) f.pixels[size_t(y) * 128 + x] = uint8_t(10 + (d2 * 200) / (r * r + 1));
                }
            frames.push_back(std::move(f));
        }
        zdat::SpriteFileParts parts;
        parts.palettes.resize(768);
        // A grey ramp: three bytes per colour, so colour 100 is bytes 300 to 302, all 100.
        for (int i = 0; i < 768; ++i) parts.palettes[size_t(i)] = uint8_t(i / 3);
        if (chdir(dir_.c_str()) != 0) std::abort();
        zdat::WriteBytesToFile("BALL.IMG", zdat::WriteSpriteFile(frames, 1, parts));
    }
    // Returns to the old folder before deleting the scratch one, which would otherwise be the
    // current directory.
    ~BallFolder() {
        if (chdir(old_.c_str()) != 0) std::abort();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

  private:
    std::string dir_, old_;
};

// The order matters: the tables are allocated before the inverse table is built into them, and the
// palette is filled before that build reads it. GamePalette gets the same grey ramp as the file's
// palette.
void UseDisplay(int32_t width) {
    Display = DisplayDescriptor{};
    Display.width = width;
    Display.height = width * 3 / 4;
    Display.format = kDisplayFormat565;
    SetupDisplayDescriptor(&Display);
    AllocInverseColourTables();
    for (int i = 0; i < 768; ++i) GamePalette[i] = uint8_t(i / 3);
    BuildInverseColourTable(GamePalette, GameInverseColourMap);
    RestoreInverseColourTable();
    SpriteTargetPalette = GamePalette;
    SetRescaleFillIndex(10, 10);
    RescaleTransparentLimit = 3;
}

void BM_BuildLayeredBall(benchmark::State& state) {
    BallFolder folder;
    UseDisplay(int32_t(state.range(0)));
    // A global switch, so it is put back to 0 after the loop; BM_TouchSpriteAnimations builds its
    // ball with it off.
    RemapSpritesToPalette = 1;
    for (auto _ : state) {
        if (!BuildLayeredAnimation(&SpriteAnimations[0], "BALL.IMG", nullptr, nullptr, nullptr))
            state.SkipWithError("the build failed");
    }
    RemapSpritesToPalette = 0;
    FreeAnimation(&SpriteAnimations[0]);
    state.SetLabel("50 frames of 128 x 128");
}
BENCHMARK(BM_BuildLayeredBall)->Arg(1024)->Arg(800)->Unit(benchmark::kMillisecond);

// The ball is built once before the loop, so only the page-in pass is timed.
void BM_TouchSpriteAnimations(benchmark::State& state) {
    BallFolder folder;
    UseDisplay(int32_t(state.range(0)));
    if (!BuildLayeredAnimation(&SpriteAnimations[0], "BALL.IMG", nullptr, nullptr, nullptr))
        state.SkipWithError("the build failed");
    for (auto _ : state) {
        TouchSpriteAnimations();
        // Handing the global sum to DoNotOptimize keeps its value observed in each iteration.
        benchmark::DoNotOptimize(PageInSum);
    }
    FreeAnimation(&SpriteAnimations[0]);
    state.SetLabel("after the ball's build");
}
BENCHMARK(BM_TouchSpriteAnimations)->Arg(1024)->Arg(800)->Unit(benchmark::kMillisecond);

}  // namespace
