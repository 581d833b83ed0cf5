// The demo archive that `zdat make-demo` builds (once, as the demo_archive
// fixture): the same bytes whatever the job count, a tree equal to the
// archive's members, and `zdat verify --demo` naming each broken rule in a
// copy with one change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "lib/archive_writer.h"
#include "lib/container_writer.h"
#include "lib/spr24_writer.h"
#include "lib/sprite_writer.h"
#include "resources/container.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"
#include "support/demo_edits.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// The tests read this build output and write only below their own work_ folder, so they can run in
// any order.
const std::string kDemoDir = std::string(ZEPH_BINARY_DIR) + "/demo";
const std::string kTree = kDemoDir + "/tree";

using zeph_test::ReadBytes;
using zeph_test::ReadText;
using zeph_test::RewriteSprite;
using zeph_test::RunZdat;
using zeph_test::WidenFramesByOne;

// Relative path -> bytes of every file below dir, in name order.
std::vector<std::pair<std::string, Bytes>> TreeFiles(const std::string& dir) {
    // Paths are kept relative to dir with forward slashes, so the lists of two trees with
    // different roots compare equal when names and contents match. Directories are not listed, so
    // an empty one goes unnoticed.
    std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files.emplace_back(fs::relative(e.path(), dir).generic_string(), ReadBytes(e.path()));
    // A directory iterator gives no fixed order; without the sort two equal trees could compare as
    // different.
    std::sort(files.begin(), files.end());
    return files;
}

// Gives each test an empty scratch folder and refuses to start without the demo archive.
class DemoData : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kDemoDir + "/ZEPHRANT.DAT")) << "the demo_archive fixture did not run";
        // The process id and the test name keep apart tests that run at the same time in several
        // processes.
        work_ = fs::temp_directory_path() / ("zeph_demo_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a folder left by a run that died is cleared before use.
        fs::remove_all(work_);
        fs::create_directories(work_);
    }
    void TearDown() override { fs::remove_all(work_); }
    fs::path work_;
};

TEST_F(DemoData, OneJobAndManyGiveTheSameBytesAndTheTreeIsTheArchive) {
    // Another working and output directory, one job.
    const std::string out = (work_ / "one").string();
    // The job count and the output paths both differ from the fixture's build, so a path or a
    // thread order leaking into the output would show below.
    ASSERT_EQ(RunZdat({"make-demo", out + "/ZEPHRANT.DAT", "--tree", out + "/tree", "--jobs", "1"},
                      (work_ / "log").string()),
              0)
        << ReadText((work_ / "log").string());
    EXPECT_EQ(ReadBytes(out + "/ZEPHRANT.DAT"), ReadBytes(kDemoDir + "/ZEPHRANT.DAT"));
    EXPECT_EQ(ReadText(out + "/ZEPHRANT.DAT.manifest"), ReadText(kDemoDir + "/ZEPHRANT.DAT.manifest"));
    const auto tree = TreeFiles(kTree);
    EXPECT_EQ(TreeFiles(out + "/tree"), tree);
    // What the game's file layer finds in the archive is the tree.
    const std::string extracted = (work_ / "extracted").string();
    // Comparing whole file lists catches a member lost, added, renamed or changed in the round
    // trip.
    ASSERT_EQ(RunZdat({"extract", kDemoDir + "/ZEPHRANT.DAT", extracted}, (work_ / "log").string()), 0);
    EXPECT_EQ(TreeFiles(extracted), tree);
    // Members sorted by their upper-cased names; the manifest lists each with its size.
    const std::string manifest = ReadText(kDemoDir + "/ZEPHRANT.DAT.manifest");
    std::vector<std::string> names;
    std::istringstream lines(manifest);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') {
            // The name ends at the first tab; a line without one would be taken whole, since find
            // then gives npos.
            std::string name = line.substr(0, line.find('\t'));
            // toupper is undefined for a negative char, hence the step through unsigned char.
            // Folding matters to the order: '_' sorts after 'Z' but before 'a'.
            for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            names.push_back(name);
        }
    // The sort check alone would accept a manifest with lines missing, so the count is held to the
    // tree's.
    EXPECT_EQ(names.size(), tree.size());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

// The baseline for the edits below: exit code 0 on the unchanged data means a later 1 comes from
// the edit.
TEST_F(DemoData, VerifyPassesOnTheArchiveAndTheTree) {
    EXPECT_EQ(RunZdat({"verify", "--demo", kDemoDir + "/ZEPHRANT.DAT"}, (work_ / "a").string()), 0)
        << ReadText((work_ / "a").string());
    EXPECT_EQ(RunZdat({"verify", "--demo", kTree}, (work_ / "t").string()), 0)
        << ReadText((work_ / "t").string());
}

// ---- one change each ----

struct FileEdit {
    const char* what;
    const char* file;  // below the tree
    // Gets the whole file in memory and may change its length.
    std::function<void(Bytes*)> edit;
    // Matched as a substring, so verify may report other things as well.
    const char* expected;  // in verify's report
};

// Reads a little-endian value at any alignment. There is no bounds check: at + 3 must lie inside
// b. The top byte is made unsigned first, as shifting 128 or more left by 24 does not fit an int.
uint32_t Le32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The value at byte 28 is where the pixels start, in rows of 1024 bytes. For (100, 1000) the byte
// written is start + 1000 * 1024 + 100 = start + 1024100. The arguments are captured by value
// because the function runs after this call has returned.
std::function<void(Bytes*)> MapPixel(int x, int y, uint8_t v) {
    return [=](Bytes* b) { (*b)[Le32(*b, 28) + static_cast<size_t>(y) * 1024 + x] = v; };
}

TEST_F(DemoData, EachBrokenRuleIsNamed) {
    // Each entry breaks one rule and gives the words verify must use. Some edits touch single
    // header bytes: clearing byte 36 of LOADING.J24 turns y 700 (2 * 256 + 188) into 512, the
    // figure in its expected text.
    const FileEdit edits[] = {
        {"a code 11 outside the flipper boxes", "RES/MASK/P_MASK2.LSC", MapPixel(100, 1000, 11),
         "code 11 at (100, 1000) outside the flipper boxes"},
        {"a byte 75 inside a box", "RES/MASK/P_MASK2.LSC", MapPixel(450, 1900, 75),
         "byte 75 at (450, 1900) inside a flipper box"},
        {"a 64", "RES/MASK/P_MASK2.LSC", MapPixel(600, 300, 64), "code 64 at (600, 300)"},
        {"a wall at the right launch point", "RES/MASK/P_MASK2.LSC", MapPixel(748, 2030, 1),
         "launch point (748, 2030) has code 1"},
        {"a wall in the boss zone", "RES/MASK/P_MASK2.LSC", MapPixel(500, 900, 15),
         "(500, 900) in the boss zone"},
        {"the phase-0 saver point blocked", "RES/MASK/P_MASK2.LSC", MapPixel(497, 1948, 1),
         "saver point (497, 1948) of phase 0"},
        {"a free pixel in row 10", "RES/MASK/P_MASK2.LSC", MapPixel(512, 10, 0), "(512, 10) in the top rows"},
        {"a free pixel in row 2047 outside the lanes and the drain", "RES/MASK/P_MASK2.LSC",
         MapPixel(100, 2047, 0), "(100, 2047) outside the lanes and the drain"},
        {"a one-pixel diagonal gap in the rim", "RES/MASK/P_MASK2.LSC",
         [](Bytes* b) {
             // Frees 37 pixels from (36, 800) down to (0, 836). Neighbours on this line touch only
             // at their corners, so a check that looks just left, right, up and down would miss
             // the gap.
             for (int k = 0; k <= 36; ++k) MapPixel(36 - k, 800 + k, 0)(b);
         },
         "diagonal gap in a wall"},
        {"F_L with 29 frames", "RES/MASK/F_L.IMG",
         RewriteSprite(1, [](std::vector<zdat::SpriteArtFrame>* f) { f->pop_back(); }), "29 frames, not 30"},
        {"F_L 107 px wide", "RES/MASK/F_L.IMG", RewriteSprite(1, WidenFramesByOne),
         "frame 0 is 107 x 100, not 106 x 100"},
        {"FR.ZS2 with 23 layers", "RES/Z/FR.ZS2",
         [](Bytes* b) {
             // Width and height are read before the cut, which drops one layer of w * h two-byte
             // pixels. The length thus stays in step with the new count of 23.
             const uint32_t w = Le32(*b, 16), h = Le32(*b, 20);
             (*b)[24] = 23;
             b->resize(b->size() - static_cast<size_t>(w) * h * 2);
         },
         "23 layers, not 24"},
        {"a ball pixel of index 5", "RES/ANIM/BALL.IMG",
         RewriteSprite(0, [](std::vector<zdat::SpriteArtFrame>* f) { (*f)[7].pixels[63 * 128 + 63] = 5; }),
         "BALL.IMG: frame 7 is not greys 226..245"},
        {"FLIT with 96 frames", "RES/ANIM/FLIT.J24",
         [](Bytes* b) {
             zdat::Spr24Header h;
             std::string why;
             // A failed ASSERT leaves only this lambda, not the test, so b then goes on unchanged.
             ASSERT_TRUE(zdat::ReadSpr24Header(*b, &h, &why)) << why;
             zdat::Spr24Set set;
             // Size and position come from the real file, so the frame count is what differs in
             // the header fields carried over.
             set.frameWidth = h.frameWidth, set.frameHeight = h.frameHeight, set.x = h.x, set.y = h.y;
             set.frameCount = 96;
             set.compression = 1;
             // The buffer holds three bytes a pixel for all 96 frames; the cast makes the product
             // size_t from the first factor.
             set.rgb.assign(static_cast<size_t>(96) * h.frameWidth * h.frameHeight * 3, 40);
             ASSERT_TRUE(zdat::WriteSpr24File(set, b, &why)) << why;
         },
         "FLIT.J24: 96 frames, not 97"},
        {"DISPL moved onto INDIL", "RES/ANIM/DISPL.J24",
         [](Bytes* b) {
             (*b)[32] = 192, (*b)[33] = 0;  // x
             (*b)[36] = 88, (*b)[37] = 2;   // y 600
         },
         "DISPL.J24 and RES\\ANIM\\INDIL.J24: their rects overlap"},
        {"a pause item's hovered frame as its normal one", "RES/UI/PMRET.J24",
         [](Bytes* b) {
             // One 200 x 40 frame is 24000 bytes, or 8000 pixels. Frame 0 starts at byte 312 and
             // is copied over frame 1 right behind it; the two ranges meet but do not overlap.
             const size_t frame = 200 * 40 * 3;
             std::copy_n(b->begin() + 312, frame, b->begin() + 312 + static_cast<long>(frame));
         },
         "PMRET.J24: frames 0 and 1 differ in only 0 of 8000 pixels"},
        {"the loading indicator moved", "RES/UI/LOADING.J24", [](Bytes* b) { (*b)[36] = 0; },
         "LOADING.J24: shown at (412, 512) 200 x 40, not (412, 700) 200 x 40"},
        {"a MAPS entry 0", "RES/TABLES/P_FIELD.MAM", [](Bytes* b) { (*b)[828 + 300] = 0; },
         "P_FIELD.MAM: entry 300 is 0"},
        {"a tuning line of 251 characters", "RES/ZEPHRANT.CDA",
         [](Bytes* b) {
             int32_t size = 0;
             uint8_t* text = DecodeCdataBytes(b->data(), b->size(), &size);
             ASSERT_NE(text, nullptr);
             std::string t(reinterpret_cast<char*>(text), static_cast<size_t>(size));
             // The string already holds its own copy, so the decoded buffer can go.
             FreeMemory(text);
             // Three characters and 248 make 251, one over the limit; the line end is not counted.
             t += "// " + std::string(248, 'x') + "\r\n";
             *b = zdat::BuildCdataContainer(t, static_cast<uint32_t>(HashResourceName("RES\\ZEPHRANT.CDA")));
         },
         "has 251 characters, at most 250"},
    };
    int n = 0;
    for (const FileEdit& e : edits) {
        SCOPED_TRACE(e.what);
        const fs::path copy = work_ / ("copy" + std::to_string(n++));
        // A fresh copy for each entry keeps the edits from adding up.
        fs::copy(kTree, copy, fs::copy_options::recursive);
        Bytes bytes = ReadBytes((copy / e.file).string());
        e.edit(&bytes);
        ASSERT_TRUE(zdat::WriteBytesToFile((copy / e.file).string(), bytes));
        const std::string log = (work_ / "log").string();
        // Exactly 1 is asked for, so a run ending with another code does not pass as a rule found.
        EXPECT_EQ(RunZdat({"verify", "--demo", copy.string()}, log), 1);
        const std::string report = ReadText(log);
        EXPECT_NE(report.find(e.expected), std::string::npos) << report;
        // Only one copy of the tree is on disk at a time.
        fs::remove_all(copy);
    }
}

}  // namespace
