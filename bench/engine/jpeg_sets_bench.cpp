// Full-screen pictures and true-colour sprite sets: decoding a 1024 x 768
// JPEG, converting it for every display format at 1024, 800 and 640 wide,
// loading a 97-frame strip set, and the start-up's pictures and sets at the
// demo data's sizes (goal: under 250 ms at 1024 x 768 x 32).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "graphics/display_descriptor.h"
#include "graphics/jpeg_images.h"
#include "graphics/palette.h"
#include "graphics/true_color_sprites.h"
#include "lib/archive_writer.h"
#include "lib/jpeg_writer.h"
#include "lib/spr24_writer.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"

namespace {

// Smooth shapes with grain, like rendered art.
std::vector<uint8_t> Art(int w, int h, unsigned seed) {
    // The seed fixes the grain, so equal arguments give equal pictures. Each channel scales x and
    // y differently: x = 10, y = 0 gives red 20 / 3 + 40 = 46 plus a grain of 0 to 8. Sums past
    // 255 wrap round in the cast.
    std::mt19937 rng(seed);
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
                p[(static_cast<size_t>(y) * w + x) * 3 + k] =
                    static_cast<uint8_t>(((x * (k + 2)) ^ (y * (3 - k))) / 3 + 40 + rng() % 9);
    return p;
}

// Encodes one 1024 x 768 piece of art; the defaults ask for neither progressive coding nor restart
// rows.
std::vector<uint8_t> Picture(unsigned seed, bool progressive = false, int restartRows = 0) {
    zdat::JpegWriteOptions o;
    o.progressive = progressive;
    o.restartRows = restartRows;
    std::vector<uint8_t> out;
    const auto art = Art(1024, 768, seed);
    zdat::WriteJpeg(1024, 768, art.data(), o, &out);
    return out;
}

// Builds a set in memory, with the frames stored one after another as three bytes per pixel. Only
// masks == 1 adds mask bytes, and then a single w x h mask serves the whole set.
std::vector<uint8_t> Set(int w, int h, int count, int compression, int masks, unsigned seed) {
    zdat::Spr24Set s;
    s.frameWidth = w;
    s.frameHeight = h;
    s.frameCount = count;
    s.compression = compression;
    s.masks = masks;
    s.x = 300;
    s.y = 200;
    for (int i = 0; i < count; ++i) {
        // Each frame has its own seed, so the grain differs from frame to frame.
        const auto art = Art(w, h, seed + i);
        s.rgb.insert(s.rgb.end(), art.begin(), art.end());
    }
    const size_t m = masks == 1 ? size_t(w) * h : 0;
    // The three leftmost columns are 0 and the rest 255: at a width of 48, columns 3 to 47 are
    // set.
    for (size_t i = 0; i < m; ++i) s.maskBytes.push_back(i % w > 2 ? 255 : 0);
    std::vector<uint8_t> out;
    zdat::WriteSpr24File(s, &out);
    return out;
}

// One row of the table below; the numbers follow the parameter order of Set.
struct SetSpec {
    const char* name;
    int w, h, count, compression, masks;
};
// demo-data.md 1.3 and 1.6.
const SetSpec kStartupSets[] = {
    {"FL.J24", 76, 58, 24, 0, 0},       {"FR.J24", 76, 58, 24, 0, 0},      {"FLIT.J24", 152, 58, 97, 1, 0},
    {"REBOUNDL.J24", 48, 76, 4, 0, 1},  {"REBOUNDR.J24", 48, 76, 4, 0, 1}, {"ROLL.J24", 52, 40, 4, 0, 1},
    {"ROLR.J24", 52, 40, 4, 0, 1},      {"DISPL.J24", 150, 120, 8, 0, 0},  {"DISPR.J24", 150, 120, 8, 0, 0},
    {"INDIL.J24", 22, 120, 22, 0, 1},   {"INDIR.J24", 22, 120, 22, 0, 1},  {"FLAMPL.J24", 28, 24, 10, 0, 1},
    {"FLAMPR.J24", 28, 24, 10, 0, 1},   {"MMCONT.J24", 200, 40, 4, 1, 1},  {"MMNEW.J24", 200, 40, 4, 1, 1},
    {"MMSK_B.J24", 200, 40, 4, 1, 1},   {"MMSK_N.J24", 200, 40, 4, 1, 1},  {"MMSK_E.J24", 200, 40, 4, 1, 1},
    {"MMOPT.J24", 200, 40, 4, 1, 1},    {"MMHSC.J24", 200, 40, 4, 1, 1},   {"MMHE.J24", 200, 40, 4, 1, 1},
    {"MMAB.J24", 200, 40, 4, 1, 1},     {"MMQU.J24", 200, 40, 4, 1, 1},    {"PMTIT.J24", 300, 48, 4, 0, 0},
    {"PMRET.J24", 200, 40, 4, 0, 0},    {"PMOPT.J24", 200, 40, 4, 0, 0},   {"PMQM.J24", 200, 40, 4, 0, 0},
    {"PMQW.J24", 200, 40, 4, 0, 0},     {"LOADING.J24", 200, 40, 3, 0, 0}, {"QTIPS.J24", 600, 400, 4, 1, 0},
    {"LOADGAME.J24", 400, 100, 1, 0, 0}};
// demo-data.md 1.1, as the start-up loads them (the backdrops come later).
const char* const kStartupPictures[] = {"FS_0000.JPG",  "F_0000.JPG",   "PF_0000.JPG",
                                        "MISSIONC.JPG", "GAMEOVER.JPG", "YOUWON.JPG"};

// One archive of every fixture in a scratch folder, mounted for the whole run.
struct BenchData {
    // Encodes every fixture, writes the archive, and mounts it only once the file is complete. The
    // colour table comes last and is built from GamePalette as it stands at that moment.
    BenchData() {
        char pattern[] = "/tmp/zeph-bench-jpeg-XXXXXX";
        folder = mkdtemp(pattern);
        zdat::ArchiveWriter w;
        // Picture 4, GAMEOVER.JPG, is progressive and picture 5, YOUWON.JPG, has a restart
        // interval of 4 rows; the other four use neither.
        for (int i = 0; i < 6; ++i)
            w.Add(std::string("RES\\TGA\\") + kStartupPictures[i], Picture(10 + i, i == 4, i == 5 ? 4 : 0));
        for (size_t i = 0; i < std::size(kStartupSets); ++i) {
            const SetSpec& s = kStartupSets[i];
            w.Add(std::string("RES\\UI\\") + s.name, Set(s.w, s.h, s.count, s.compression, s.masks, 50 + i));
        }
        const std::string archive = folder + "/BENCH.DAT";
        w.WriteFile(archive);
        MountArchive(archive.c_str());
        table.resize(kInverseColourMapSize);
        BuildInverseColourTable(GamePalette, table.data());
        // The global points into this object's vector, so the table must not be resized after
        // this.
        InverseColourMap = table.data();
    }
    // Unmounts before deleting, so that no mounted archive refers to a removed file. The
    // error_code overload keeps a failed delete from throwing out of the destructor.
    ~BenchData() {
        UnmountAllArchives();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
    std::vector<uint8_t> table;
};

// Built on the first call and kept until the program exits. Each benchmark calls it before its
// loop, so encoding the fixtures is never timed.
BenchData& Data() {
    static BenchData data;
    return data;
}

// Starts from a blank descriptor so that nothing from the previous benchmark's display remains.
// The height keeps 4:3: 1024, 800 and 640 wide give 768, 600 and 480.
void UseDisplay(int width, DisplayFormat format) {
    Display = DisplayDescriptor{};
    Display.width = width;
    Display.height = width * 3 / 4;
    Display.format = format;
    SetupDisplayDescriptor(&Display);
}

// Indexed by the DisplayFormat value, like the second argument of BM_ConvertPicture.
const char* const kFormatNames[] = {"8-bit", "5-5-5", "5-6-5", "24-bit", "32-bit"};

// Times the archive read, the decoding and the release together. PF_0000.JPG is one of the
// pictures without progressive coding or restart rows.
void BM_DecodePicture(benchmark::State& state) {
    Data();
    for (auto _ : state) {
        TrueColorImage image;
        if (!LoadJpegImage(&image, "RES\\TGA\\PF_0000.JPG")) state.SkipWithError("load failed");
        FreeTrueColorImage(&image);
    }
}
BENCHMARK(BM_DecodePicture)->Unit(benchmark::kMillisecond);

void BM_ConvertPicture(benchmark::State& state) {
    Data();
    const int width = static_cast<int>(state.range(0));
    const DisplayFormat format = static_cast<DisplayFormat>(state.range(1));
    UseDisplay(width, format);
    TrueColorImage source;
    // Decoded once outside the loop, so only the conversion is measured.
    LoadJpegImage(&source, "RES\\TGA\\PF_0000.JPG");
    for (auto _ : state) {
        // The conversion works on the image it is given, so every iteration needs a fresh copy,
        // made while the clock is stopped.
        state.PauseTiming();
        TrueColorImage image = source;
        // The struct copy above still shares the source's pixels. Giving it a buffer of its own,
        // 1024 x 768 x 4 = 3145728 bytes, keeps FreeTrueColorImage below from releasing the
        // source's.
        image.pixels = static_cast<uint8_t*>(AllocZeroed(size_t(1024) * 768 * 4));
        std::memcpy(image.pixels, source.pixels, size_t(1024) * 768 * 4);
        state.ResumeTiming();
        if (!ConvertImageToScreen(&image, &Display)) state.SkipWithError("conversion failed");
        FreeTrueColorImage(&image);
    }
    FreeTrueColorImage(&source);
    state.SetLabel(std::to_string(width) + " " + kFormatNames[format]);
}
// Three widths by five formats make 15 cases.
BENCHMARK(BM_ConvertPicture)->ArgsProduct({{1024, 800, 640}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMillisecond);

void BM_LoadStripSet97(benchmark::State& state) {
    Data();
    UseDisplay(static_cast<int>(state.range(0)), kDisplayFormat32Bit);
    for (auto _ : state) {
        if (!LoadTrueColorSprite(2, "RES\\UI\\FLIT.J24", nullptr, 0, 0)) state.SkipWithError("load failed");
        // Empties slot 2 again so that each load starts from the same state; this release is part
        // of the measured time.
        FreeTrueColorSprite(2);
    }
    state.SetLabel(std::to_string(state.range(0)) + " 32-bit, 97 frames of 152 x 58");
}
BENCHMARK(BM_LoadStripSet97)->Arg(1024)->Arg(800)->Arg(640)->Unit(benchmark::kMillisecond);

// Loads six pictures and 31 sets per iteration, going through the same archive each time. Files
// are already on disk and probably cached by the system after the first pass.
void BM_StartupPicturesAndSets(benchmark::State& state) {
    Data();
    const int width = static_cast<int>(state.range(0));
    UseDisplay(width, kDisplayFormat32Bit);
    for (auto _ : state) {
        TrueColorImage images[6];
        for (int i = 0; i < 6; ++i) {
            const std::string name = std::string("RES\\TGA\\") + kStartupPictures[i];
            if (!LoadJpegImage(&images[i], name.c_str()) || !ConvertImageToScreen(&images[i], &Display))
                state.SkipWithError("picture failed");
        }
        // The table index doubles as the sprite slot, so the sets fill slots 0 to 30.
        for (size_t i = 0; i < std::size(kStartupSets); ++i) {
            const std::string name = std::string("RES\\UI\\") + kStartupSets[i].name;
            if (!LoadTrueColorSprite(static_cast<int32_t>(i), name.c_str(), nullptr, 0, 0))
                state.SkipWithError("set failed");
        }
        // Clearing up is left out of the time but has to happen each iteration, or the next one
        // would load over pictures and slots still in use.
        state.PauseTiming();
        for (auto& image : images) FreeTrueColorImage(&image);
        ResetTrueColorSprites();
        state.ResumeTiming();
    }
    state.SetLabel(std::to_string(width) + " 32-bit (goal at 1024: under 250 ms)");
}
BENCHMARK(BM_StartupPicturesAndSets)->Arg(1024)->Arg(800)->Arg(640)->Unit(benchmark::kMillisecond);

}  // namespace
