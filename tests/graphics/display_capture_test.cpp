// zdat display-test in all five formats: the headless captures show the same
// picture up to each format's quantisation, and under a display the window
// shows exactly the captured frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/png_capture.h"

namespace {

namespace fs = std::filesystem;

struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    int Channel(size_t i, int shift) const { return (pixels[i] >> shift) & 0xFF; }
};

class DisplayCapture : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id in the name keeps test programs that run at the same time out of each
        // other's files.
        dir = fs::temp_directory_path() / ("zeph_display_capture_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the tool through the shell and hands back the raw status, where 0 is success. The
    // environment text goes right before the program path, so a setting passed in has to end with
    // a space.
    int Run(const std::string& args, const std::string& environment = "") {
        const std::string command =
            environment + std::string(ZDAT_PATH) + " display-test " + args + " 2>" + (dir / "err").string();
        return std::system(command.c_str());
    }

    // The checks are EXPECT because a function that returns a value cannot use ASSERT. If no
    // picture could be read it stays empty, and the caller's size check then ends the test.
    Picture Capture(int format, int resolution) {
        const std::string path = (dir / ("f" + std::to_string(format) + ".png")).string();
        EXPECT_EQ(Run("--headless --format " + std::to_string(format) + " --resolution " +
                      std::to_string(resolution) + " --capture " + path),
                  0);
        Picture p;
        EXPECT_TRUE(plat::ReadPngRgb(path.c_str(), &p.width, &p.height, &p.pixels)) << path;
        return p;
    }

    fs::path dir;
};

// Tells whether v is a value that a channel of this many bits can have after widening by s * 255 /
// max. For example 4 is on the 6-bit scale (255 / 63) but not on the 5-bit one, which goes from 0
// straight to 8.
bool OnScale(int v, int bits) {
    const int max = (1 << bits) - 1;
    for (int s = 0; s <= max; ++s)
        if (s * 255 / max == v) return true;
    return false;
}

TEST_F(DisplayCapture, FiveFormatsShowOnePicture) {
    const Picture reference = Capture(4, 1);
    ASSERT_EQ(reference.width, 800);
    ASSERT_EQ(reference.height, 600);
    // The pattern is there: white border, a red ramp on top, a green one below it.
    EXPECT_EQ(reference.pixels[0], 0xFFFFFFFFu);
    EXPECT_EQ(reference.pixels[800 * 30 + 700] & 0xFFFF, 0u);
    EXPECT_GT(reference.Channel(800 * 30 + 700, 16), 200);
    EXPECT_EQ(reference.pixels[800 * 100 + 700] & 0xFF00FF, 0u);

    // The tolerances follow from the step between levels. The cube's levels lie 51 apart, so the
    // nearest is at most 25 away; cutting a value to 5 or 6 bits moves it by less than 8 or 4.
    struct Case {
        int format;
        int tolerance[3];  // red, green, blue
        int bits[3];       // each channel's values lie on this scale
    };
    const Case cases[] = {
        {0, {25, 25, 25}, {0, 0, 0}},  // the test palette's 6 x 6 x 6 cube
        {1, {8, 8, 8}, {5, 5, 5}},
        {2, {8, 4, 8}, {5, 6, 5}},
        {3, {0, 0, 0}, {8, 8, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const Picture p = Capture(c.format, 1);
        ASSERT_EQ(p.width, reference.width);
        ASSERT_EQ(p.height, reference.height);
        size_t differing = 0;
        for (size_t i = 0; i < p.pixels.size(); ++i) {
            differing += p.pixels[i] != reference.pixels[i];
            for (int ch = 0; ch < 3; ++ch) {
                const int shift = 16 - 8 * ch;
                const int v = p.Channel(i, shift);
                ASSERT_LE(std::abs(v - reference.Channel(i, shift)), c.tolerance[ch]) << "pixel " << i;
                // Bits 0 marks the palette format, whose levels 0, 51, 102 and so on up to 255 are
                // multiples of 51.
                if (c.bits[ch] == 0) {
                    ASSERT_EQ(v % 51, 0) << "pixel " << i;
                } else if (c.bits[ch] < 8) {
                    ASSERT_TRUE(OnScale(v, c.bits[ch])) << "pixel " << i << " value " << v;
                }
            }
        }
        // Format 3 keeps 8 bits per channel like the reference, so there not one pixel may differ.
        if (c.format <= 2) {
            EXPECT_GT(differing, p.pixels.size() / 4);  // the quantisation shows
        } else {
            EXPECT_EQ(differing, 0u);
        }
    }
}

// Refused are a format above 4, a missing resolution, a resolution that is no number, and a
// capture path whose directory does not exist.
TEST_F(DisplayCapture, RefusesBadArguments) {
    EXPECT_NE(Run("--headless --format 5 --resolution 0"), 0);
    EXPECT_NE(Run("--headless --format 1"), 0);
    EXPECT_NE(Run("--headless --format 1 --resolution x"), 0);
    EXPECT_NE(Run("--headless --format 1 --resolution 0 --capture " + (dir / "no/such/a.png").string()), 0);
}

TEST_F(DisplayCapture, UnofferedModeFallsBackAsTheGameDoes) {
    // Only 800x600 at 15 bits: a stored 640x480 at 16 bits becomes it.
    const std::string path = (dir / "only555.png").string();
    ASSERT_EQ(
        Run("--headless --format 2 --resolution 0 --capture " + path, "ZEPHRANT_DISPLAY_MODES=800x600x15 "),
        0);
    Picture p;
    ASSERT_TRUE(plat::ReadPngRgb(path.c_str(), &p.width, &p.height, &p.pixels));
    EXPECT_EQ(p.width, 800);
    EXPECT_EQ(p.height, 600);
    // Green tells the two layouts apart, since red and blue have 5 bits in both. Every 101st pixel
    // is taken as a sample.
    for (size_t i = 0; i < p.pixels.size(); i += 101)
        ASSERT_TRUE(OnScale(p.Channel(i, 8), 5)) << "green of pixel " << i << " is not 5-bit";
}

TEST_F(DisplayCapture, HeadlessRunKeepsEveryNthFrame) {
    const fs::path frames = dir / "frames";
    fs::create_directories(frames);
    const std::string final = (dir / "final.png").string();
    ASSERT_EQ(Run("--headless --format 3 --resolution 0 --capture " + final,
                  "ZEPHRANT_CAPTURE_DIR=" + frames.string() + " ZEPHRANT_CAPTURE_EVERY=2 "),
              0);
    // The number in the name counts all frames and not just the kept ones, so with every second
    // frame kept, number 1 is absent.
    EXPECT_TRUE(fs::exists(frames / "frame_000000.png"));
    EXPECT_FALSE(fs::exists(frames / "frame_000001.png"));
    Picture a, b;
    ASSERT_TRUE(plat::ReadPngRgb(final.c_str(), &a.width, &a.height, &a.pixels));
    // The final capture comes from the same run, so at least one kept frame has to equal it pixel
    // for pixel.
    size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(frames)) {
        ASSERT_TRUE(plat::ReadPngRgb(entry.path().c_str(), &b.width, &b.height, &b.pixels));
        kept += b.pixels == a.pixels;
    }
    EXPECT_GE(kept, 1u);
}

TEST_F(DisplayCapture, WindowShowsTheCapturedFrame) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    for (int format = 0; format < 5; ++format) {
        SCOPED_TRACE(format);
        const std::string frame = (dir / "frame.png").string(), window = (dir / "window.png").string();
        ASSERT_EQ(Run("--windowed --format " + std::to_string(format) + " --resolution 0 --capture " + frame +
                      " --window-capture " + window),
                  0);
        Picture a, b;
        ASSERT_TRUE(plat::ReadPngRgb(frame.c_str(), &a.width, &a.height, &a.pixels));
        ASSERT_TRUE(plat::ReadPngRgb(window.c_str(), &b.width, &b.height, &b.pixels));
        ASSERT_EQ(b.width, a.width);
        ASSERT_EQ(b.height, a.height);
        EXPECT_EQ(a.pixels, b.pixels);
    }
}

}  // namespace
