// `zdat verify --demo` on the campaign's files: copies of the demo tree with one
// change each (a shooter sprite short of the frames the engine's tables ask,
// boss 0's mask too wide or holding a flipper code, a sound breaking one of the
// stream rules, a level text or master script breaking the authors' rules)
// fail, naming the rule; and `zdat sound-table` lists every slot filled.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/archive_writer.h"
#include "lib/container_writer.h"
#include "lib/sprite_writer.h"
#include "resources/container.h"
#include "resources/data_keys.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"
#include "support/demo_edits.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kDemoDir = std::string(ZEPH_BINARY_DIR) + "/demo";
// The cases copy this tree and edit the copy, so the tree itself stays as built for every other
// test that reads it.
const std::string kTree = kDemoDir + "/tree";

using zeph_test::ReadBytes;
using zeph_test::ReadText;
using zeph_test::RewriteSprite;
using zeph_test::RunZdat;
using zeph_test::WidenFramesByOne;

// ---- edits ----

using Edit = std::function<void(Bytes*)>;

// The sprite needs at least one frame, since pop_back on an empty vector is undefined. The count
// falls by exactly one, which is why the cases expect 239 for a required 240 and 7 for a required
// 8.
Edit DropLastFrame(int32_t mode) {
    return RewriteSprite(mode, [](std::vector<zdat::SpriteArtFrame>* f) { f->pop_back(); });
}

// A sound file's bytes as the stream (the stored bytes are XORed).
void Unscramble(Bytes* b) {
    // XOR with one constant undoes itself, so a second call scrambles the bytes again. The
    // position of a byte plays no part, so bytes may be inserted or removed between the two calls.
    for (uint8_t& v : *b) v ^= SoundScrambleByte;
}

// Wraps an edit of the plain stream as an edit of the stored file. The lambda captures f by value
// because it runs long after this call has returned.
Edit OnStream(std::function<void(Bytes*)> f) {
    return [=](Bytes* b) {
        Unscramble(b);
        f(b);
        Unscramble(b);
    };
}

// Looks for the next header that agrees with the first in the sync byte, in the second byte apart
// from its lowest bit (the CRC flag), and in the bitrate nibble. The low nibble of the third byte
// is left out because it holds the padding bit, which may differ between frames of one stream. The
// search starts at 4 to step over the first header itself.
size_t FirstFrameLength(const Bytes& s) {
    // The demo's streams are CBR: the second header starts where the first frame ends.
    for (size_t i = 4; i + 1 < s.size(); ++i)
        if (s[i] == s[0] && (s[i + 1] & 0xFE) == (s[1] & 0xFE) && s[i + 2] >> 4 == s[2] >> 4) return i;
    // No second header was found; the callers assert on a value above 0 before they use it as an
    // offset.
    return 0;
}

// One frame of four header bytes and zeros, length bytes in all.
Bytes OneFrame(std::initializer_list<uint8_t> header, size_t length) {
    Bytes f(header);
    // Counts the header in the length: with 96, four header bytes are followed by 92 zeros.
    f.resize(length, 0);
    return f;
}

// A level text through its container (plain for W1M1) and back.
Edit OnLevelText(const char* member, std::function<void(std::string*)> f) {
    // The container is rebuilt under a hash of the member name, so member must be the archive name
    // (backslashes) of the very file being edited. Only the pointer is captured, so it has to
    // outlive the edit, as a string literal does.
    return [=](Bytes* b) {
        int32_t size = 0;
        uint8_t* text = DecodeCdataBytes(b->data(), b->size(), &size);
        // A null result is taken to mean plain text: the raw bytes are edited and written back
        // without a container, so the file keeps the form it had.
        if (!text) {
            std::string t(b->begin(), b->end());
            f(&t);
            b->assign(t.begin(), t.end());
            return;
        }
        // Built from the decoded size and not up to a terminator, so a NUL inside the text would
        // not cut it short.
        std::string t(reinterpret_cast<char*>(text), static_cast<size_t>(size));
        FreeMemory(text);
        f(&t);
        *b = zdat::BuildCdataContainer(t, static_cast<uint32_t>(HashResourceName(member)));
    };
}

// The expected text is matched as a substring, so a case can stop before a part that depends on
// the demo's content, as "W3M1.SCC: line" does before the line number.
struct FileEdit {
    const char* what;
    const char* file;  // below the tree; an empty edit removes it
    Edit edit;
    const char* expected;  // in verify's report
};

class DemoCampaignRules : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kTree)) << "the demo_archive fixture did not run";
        // The process id and the test name keep tests that run in parallel out of each other's
        // directories.
        work_ = fs::temp_directory_path() / ("zeph_rules_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(work_);
        fs::create_directories(work_);
    }
    void TearDown() override { fs::remove_all(work_); }

    // Gives each edit a fresh copy of the whole tree, so a report can only stem from that one
    // change. Both the exit code 1 and the message are checked, because a failure for another
    // reason would give the same code.
    void ExpectEachNamed(const std::vector<FileEdit>& edits) {
        int n = 0;
        for (const FileEdit& e : edits) {
            SCOPED_TRACE(e.what);
            const fs::path copy = work_ / ("copy" + std::to_string(n++));
            fs::copy(kTree, copy, fs::copy_options::recursive);
            // A FileEdit given nullptr holds an empty std::function, which tests false here and
            // selects the removal.
            if (e.edit) {
                Bytes bytes = ReadBytes((copy / e.file).string());
                // An ASSERT that fails inside an edit returns from that lambda only; the loop
                // still writes the bytes and runs verify.
                e.edit(&bytes);
                ASSERT_TRUE(zdat::WriteBytesToFile((copy / e.file).string(), bytes));
            } else {
                // fs::remove returns false when there was nothing to remove, so a mistyped path
                // stops the test here.
                ASSERT_TRUE(fs::remove(copy / e.file));
            }
            // The log lies beside the copy, not in it, so verify does not meet it as a file of the
            // tree.
            const std::string log = (work_ / "log").string();
            EXPECT_EQ(RunZdat({"verify", "--demo", copy.string()}, log), 1);
            const std::string report = ReadText(log);
            EXPECT_NE(report.find(e.expected), std::string::npos) << report;
            fs::remove_all(copy);
        }
    }
    fs::path work_;
};

// The planted 11 sits at index 138 * 286 + 143 = 39611: pixels run row by row, 286 to a row, so
// the report must name column 143, row 138.
TEST_F(DemoCampaignRules, ShooterSpritesAndTheMasksMeetTheEnginesTables) {
    ExpectEachNamed({
        {"S_CRABBY with 239 frames", "RES/ANIM/SSHIPS/S_CRABBY.IMG", DropLastFrame(1),
         "S_CRABBY.IMG: 239 frames, not 240 (EnemyUnitTypes)"},
        {"A_RED with 99 frames", "RES/ANIM/SHOTS/A_RED.IMG", DropLastFrame(1),
         "A_RED.IMG: 99 frames, not 100 (EnemyShotTypes)"},
        {"EXPLOS_2 with 77 frames", "RES/ANIM/EXPLS/EXPLOS_2.IMG", DropLastFrame(1),
         "EXPLOS_2.IMG: 77 frames, not 78 (EffectTypes)"},
        {"M_BALL with 39 frames", "RES/ANIM/SSHIPS/M_BALL.IMG", DropLastFrame(1),
         "M_BALL.IMG: 39 frames, not 40"},
        {"BON_SH with 7 frames", "RES/ANIM/BONUSES/BON_SH.IMG", DropLastFrame(2),
         "BON_SH.IMG: 7 frames, not 8 (PickupKinds)"},
        {"M_ULI10 287 wide", "RES/MASK/M_ULI10.IMG", RewriteSprite(1, WidenFramesByOne),
         "M_ULI10.IMG: frame 0 is 287 x 276, not 286 x 276"},
        {"R_MASK_2 with a raw header over its RDC block", "RES/IMMASK/R_MASK_2.IMS",
         [](Bytes* b) { (*b)[24] = 0; }, "R_MASK_2.IMS: not a 64 x 64 mask the reader takes"},
        {"M_ULI10 holding an 11", "RES/MASK/M_ULI10.IMG",
         RewriteSprite(1, [](std::vector<zdat::SpriteArtFrame>* f) { (*f)[3].pixels[138 * 286 + 143] = 11; }),
         "M_ULI10.IMG: frame 3 holds code 11 at (143, 138)"},
    });
}

// The two CRC cases break different sides of the check. In a protected frame the checksum fills
// bytes 4 and 5, so flipping a bit of byte 5 damages the stored value, while byte 8 of the Layer
// III frame belongs to the side information the checksum covers.
TEST_F(DemoCampaignRules, EverySoundIsOneCleanStream) {
    ExpectEachNamed({
        {"an ID3 tag", "RES/WAVE/EFFECTS/Bonus.wac", OnStream([](Bytes* s) {
             const Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
             s->insert(s->begin(), tag.begin(), tag.end());
         }),
         "Bonus.wac: an ID3 tag at the start"},
        {"an Info frame", "RES/WAVE/EFFECTS/Bonus.wac",
         OnStream([](Bytes* s) { std::copy_n("Info", 4, s->begin() + 4 + 17 + 4); }),
         "Bonus.wac: an Info frame"},
        {"a 24 kHz Layer III frame", "RES/WAVE/EFFECTS/Bonus.wac",
         // MPEG-2 Layer III, 32 kbps, 24000 Hz, one channel: 72 * 32000 / 24000 bytes.
         OnStream([](Bytes* s) {
             *s = OneFrame({0xFF, 0xF3, 0x44, 0xC0}, 96);
         }),
         "Bonus.wac: a 24 kHz Layer III frame"},
        {"a 22.05 kHz Layer II frame", "RES/WAVE/MECH/WALLS.WAC",
         // MPEG-2 Layer II, 64 kbps, 22050 Hz, one channel: 144 * 64000 / 22050 bytes.
         OnStream([](Bytes* s) {
             *s = OneFrame({0xFF, 0xF5, 0x80, 0xC0}, 417);
         }),
         "WALLS.WAC: a 22050 Hz Layer II frame"},
        {"a second bitrate", "RES/WAVE/EFFECTS/Bonus.wac", OnStream([](Bytes* s) {
             const size_t second = FirstFrameLength(*s);
             // With 0 the next line would change the first frame's bitrate, and the report would
             // not point at frame 1.
             ASSERT_GT(second, 0u);
             (*s)[second + 2] = static_cast<uint8_t>(((*s)[second + 2] & 0x0F) | 0x60);
         }),
         "Bonus.wac: frame 1: a second bitrate"},
        {"junk between frames", "RES/WAVE/MECH/WALLS.WAC", OnStream([](Bytes* s) {
             const size_t second = FirstFrameLength(*s);
             ASSERT_GT(second, 0u);
             // Inserting exactly at the second header leaves both neighbouring frames whole, so
             // only the gap is wrong.
             s->insert(s->begin() + static_cast<long>(second), {0x12, 0x34, 0x56});
         }),
         "WALLS.WAC: junk between frames at byte"},
        {"a broken Layer II CRC", "RES/WAVE/EFFECTS/Display.wac", OnStream([](Bytes* s) { (*s)[5] ^= 0x01; }),
         "Display.wac: frame 0: a broken CRC"},
        {"a broken Layer III CRC", "RES/WAVE/GUNS/Explosion01.wac",
         OnStream([](Bytes* s) { (*s)[8] ^= 0x10; }), "Explosion01.wac: frame 0: a broken CRC"},
        {"a cut last frame", "RES/WAVE/GUNS/RayGun02.wac", OnStream([](Bytes* s) { s->pop_back(); }),
         "RayGun02.wac: frame"},
    });
}

// Line lengths leave out the CR LF: "# " and 1021 letters make 1023 characters, one too many,
// while 1020 letters make the 1022 that the end of the test expects to pass.
TEST_F(DemoCampaignRules, LevelTextsKeepTheAuthorsRules) {
    ExpectEachNamed({
        {"a NUL", "RES/LEVELS/W1M1.SCC",
         OnLevelText("RES\\LEVELS\\W1M1.SCC", [](std::string* t) { t->insert(10, 1, '\0'); }),
         "W1M1.SCC: holds a NUL"},
        {"a BOM", "RES/LEVELS/W2M1.SCC",
         OnLevelText("RES\\LEVELS\\W2M1.SCC", [](std::string* t) { t->insert(0, "\xEF\xBB\xBF"); }),
         "W2M1.SCC: starts with a byte-order mark"},
        {"a 1023-character line", "RES/LEVELS/W3M1.SCC",
         OnLevelText("RES\\LEVELS\\W3M1.SCC",
                     [](std::string* t) { *t += "# " + std::string(1021, 'x') + "\r\n"; }),
         "W3M1.SCC: line"},
        {"a LEVEL naming a missing member", "RES/LEVELS/W4M1.SCC", nullptr,
         "LEVEL RES\\LEVELS\\W4M1.SCT: no member RES\\LEVELS\\W4M1.SCC"},
        {"a type no file loads", "RES/LEVELS/W3M1.SCC",
         OnLevelText("RES\\LEVELS\\W3M1.SCC",
                     [](std::string* t) {
                         const size_t actions = t->find("ACTIONS");
                         ASSERT_NE(actions, std::string::npos);
                         // Puts the unit on the line right after ACTIONS, as the first action of
                         // the level.
                         t->insert(t->find('\n', actions) + 1, "ADDUNIT 7 4 512 300\r\n");
                     }),
         "(RES\\LEVELS\\W3M1.SCC): type 7 (as 7) is not loaded"},
    });
    // The 1022-character line is the longest a script may hold.
    const fs::path copy = work_ / "long";
    fs::copy(kTree, copy, fs::copy_options::recursive);
    Bytes b = ReadBytes((copy / "RES/LEVELS/W3M1.SCC").string());
    // Builds the edit and applies it at once to b, since this case expects success and cannot go
    // through ExpectEachNamed.
    OnLevelText("RES\\LEVELS\\W3M1.SCC",
                [](std::string* t) { *t += "# " + std::string(1020, 'x') + "\r\n"; })(&b);
    ASSERT_TRUE(zdat::WriteBytesToFile((copy / "RES/LEVELS/W3M1.SCC").string(), b));
    EXPECT_EQ(RunZdat({"verify", "--demo", copy.string()}, (work_ / "log").string()), 0)
        << ReadText((work_ / "log").string());
}

}  // namespace
