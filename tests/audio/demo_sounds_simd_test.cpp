// The demo archive's sound files (the loose tree the demo_archive fixture writes)
// through each vector path of the decoder: the same floats as the scalar code,
// bit for bit, so the same 16-bit samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/mpeg/mpeg_synthesis.h"
#include "resources/data_keys.h"
#include "support/mpeg_reference.h"

namespace {

namespace fs = std::filesystem;

// Decodes the .wac files of the demo tree with the scalar synthesis first, then with the vector
// levels from 1 up to BestSynthesisSimd, and requires identical float bytes. The selected path
// outlives a decode, so the fixture selects the best one again in TearDown, which gtest also runs
// when a fatal assertion ends the test early.
class DemoSoundPaths : public ::testing::Test {
  protected:
    void TearDown() override { UseSynthesisSimd(BestSynthesisSimd()); }
};

TEST_F(DemoSoundPaths, EveryDemoSoundDecodesAsTheScalarCodeOnEveryPath) {
    const fs::path root = fs::path(ZEPH_BINARY_DIR) / "demo" / "tree" / "RES" / "WAVE";
    ASSERT_TRUE(fs::is_directory(root)) << "the demo_archive fixture did not run";
    std::vector<fs::path> sounds;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && (e.path().extension() == ".wac" || e.path().extension() == ".WAC"))
            sounds.push_back(e.path());
    // Directory iteration has no fixed order; sorting makes failures appear in the same order on
    // each run.
    std::sort(sounds.begin(), sounds.end());
    ASSERT_GE(sounds.size(), 30u);
    const int32_t best = static_cast<int32_t>(BestSynthesisSimd());
    for (const fs::path& path : sounds) {
        SCOPED_TRACE(path.filename().string());
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(mpegref::ReadFileBytes(path.string(), &bytes));
        for (uint8_t& b : bytes) b ^= SoundScrambleByte;
        UseSynthesisSimd(SynthesisSimd::kScalar);
        mpegref::Decoded scalar;
        ASSERT_TRUE(mpegref::DecodeWithZeph(bytes, &scalar));
        // Two empty results would compare as equal, so an empty reference must fail here.
        ASSERT_FALSE(scalar.samples.empty());
        for (int32_t level = 1; level <= best; ++level) {
            UseSynthesisSimd(static_cast<SynthesisSimd>(level));
            mpegref::Decoded vector;
            ASSERT_TRUE(mpegref::DecodeWithZeph(bytes, &vector));
            ASSERT_EQ(vector.samples.size(), scalar.samples.size()) << "path " << level;
            // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 are equal under ==
            // but differ here.
            EXPECT_EQ(std::memcmp(vector.samples.data(), scalar.samples.data(),
                                  scalar.samples.size() * sizeof(float)),
                      0)
                << "path " << level;
        }
    }
}

}  // namespace
