/*
 * These tests check how the game's score file is saved, loaded and protected against interrupted
 * writes. Most of them fill the game's global state, save it or build its image in memory, then
 * alter the bytes or the surroundings and load the result back. The loader and saver work on
 * process-wide globals, so a test must refill or reset that state before it relies on it. A Python
 * reader embedded as a string parses saved files on its own, so a mistake shared by the C++ save
 * and load still shows. Anything that may block, be killed or give up rights runs in a forked
 * child, whose exit status carries the verdict back.
 */
#include "resources/score_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lib/archive_writer.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened yields an empty vector, the same as an empty file, so callers
// compare sizes or contents to notice it.
std::vector<uint8_t> ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void WriteBytes(const fs::path& p, const std::vector<uint8_t>& b) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes are in the file when the function returns. A failed write is not reported.
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), b.size());
}
// Stores v with its low byte first, whatever the host's byte order: 5000 (0x1388) becomes 88 13 00
// 00. The cast to unsigned comes before the shift so that negative values give their two's
// complement bytes; -1 becomes four FF bytes. The vector is not grown, so at + 4 must lie within
// it.
void SetI32(std::vector<uint8_t>& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
// The inverse of SetI32, with the same rule that all four bytes must exist. Each byte is widened
// to unsigned before its shift, because shifting a promoted int by 24 could run into the sign bit.
int32_t GetI32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return static_cast<int32_t>(v);
}
// Re-signs the saved game at 1612 with zlib's CRC-32, as a forger would.
void ForgeSavedGameCrc(std::vector<uint8_t>& b) {
    // The checksum covers the 292 bytes from 1612 up to 1904, that is nine 4-byte fields and 256
    // bytes of padding, and is stored straight after them. Any edit in that range has to come
    // before this call.
    uint32_t crc = static_cast<uint32_t>(crc32(0L, b.data() + 1612, 292));
    SetI32(b, 1904, static_cast<int32_t>(crc));
}

// The saved game starts here as consecutive 4-byte words, so field n sits at 1612 + 4n; the
// backdrop, field 8, is at 1644.
constexpr size_t kSavedAt = 1612;
// Ten entries of 104 bytes each start here. Within an entry the score is at +40, the text at +44
// and the two check words at +96 and +100, so the score of entry 3 is at 556 + 312 + 40 = 908.
constexpr size_t kEntry0 = 556;

// Reading stops at 40 bytes, so a name field that has lost its terminator shows up as a
// 40-character string instead of running into the next field. The pointer must refer to a full
// 40-byte field.
std::string Name(const char* n) { return std::string(n, strnlen(n, 40)); }

// The numeric value of each setup is also added to the random seed in KillDuringRepeatedSaves, so
// reordering the list changes the kill delays each setup gets.
enum class SaveSetup { Plain, ReadOnlyDirectory, DirectoryAtTemp, SymlinkAtTemp, FifoAtTemp };

// Gives each test its own directory and points the score path at it through the environment. The
// members are public because lambdas in the load table call ExpectDefaults through a ScoreFileTest
// pointer, which protected access from a derived test class would not permit.
class ScoreFileTest : public ::testing::Test {
  public:
    void SetUp() override {
        char tmpl[] = "/tmp/zeph_score_XXXXXX";
        // mkdtemp replaces the X characters in place, which is why the template is a local array
        // and not a pointer to a literal.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv(ScoreDirEnvVar, dir_.c_str(), 1);
        file_ = dir_ / ScoreFileName;
        // The other globals are left as the previous test in this process had them; tests that
        // depend on them call FillState or ResetScoreFile.
        std::memset(&SavedGameToWrite, 0, sizeof(SavedGameToWrite));
    }
    void TearDown() override {
        unsetenv(ScoreDirEnvVar);
        std::error_code ec;
        // A test may leave this directory at mode 0555, and without write permission its entries
        // could not be removed by an ordinary user. The error code form keeps a failed cleanup
        // from throwing.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    // A state with every part of the file in use.
    void FillState() {
        // The reset comes first, so whatever is not assigned below has its default. Name slot 2
        // and the untouched key bindings rely on this, and the Python test expects their default
        // values.
        ResetScoreFile();
        // The values are in file order, from offset 20 in 4-byte steps. They differ from the
        // defaults that ExpectDefaults looks for, so a setting that wrongly survives a rejected
        // load is noticed.
        CurrentSettings = Settings{1, 3, 0, 1, 4, 7, 0, 2, 0x55, 0x12345678};
        KeyBindings[0][0] = {DeviceJoystick2, 63};
        KeyBindings[0][3] = {DeviceKeyboard, 255};
        KeyBindings[1][9] = {DeviceJoystick1, 50};
        std::strcpy(PlayerNames[0], "Alice");
        std::strcpy(PlayerNames[1], "Bob");
        std::strcpy(PlayerNames[3], "Dave");
        std::strcpy(CurrentPlayerName, "Alice");
        // InsertHighScore takes the name from CurrentPlayerName, so that must be set before each
        // insertion. The current player is left as Bob while slot 0 holds Alice, which lets the
        // round trip tell the two sources apart.
        InsertHighScore(900, "ABCD", 5, 0);
        std::strcpy(CurrentPlayerName, "Bob");
        InsertHighScore(800, "", 4, 1);
        InsertHighScore(800, "X", 3, 0);
        // A pattern for the 64 reserved bytes, different from byte to byte: offset 316 gets 2212
        // modulo 256, which is 0xA4. A shifted or zeroed region would not match it.
        for (int i = 316; i < 380; ++i) ScoreFileBlockImage[i] = static_cast<uint8_t>(i * 7);
        ScoreFileBlockImage[16] = 9;  // the word at 16 is kept as read
        SavedGameToWrite = SavedGame{};
        SavedGameToWrite.Present = 1;
        SavedGameToWrite.Score = 123456;
        SavedGameToWrite.LevelCounter = 12;
        SavedGameToWrite.Lives = 3;
        SavedGameToWrite.World = 2;
        SavedGameToWrite.Mission = 4;
        SavedGameToWrite.Difficulty = 1;
        SavedGameToWrite.Backdrop = 5;
    }
    // Produces a complete valid file in memory without writing to disk. It overwrites the global
    // state on the way, so a test that needs other values must set them afterwards.
    std::vector<uint8_t> SavedImage() {
        FillState();
        std::vector<uint8_t> b(ScoreFileSize);
        BuildScoreFileImage(b.data());
        return b;
    }
    // Only meaningful when the state held FillState's values before the load, since each of those
    // differs from the default expected here. The checks are non-fatal, so one failure still shows
    // which other fields were kept.
    void ExpectDefaults(const std::string& what) {
        EXPECT_EQ(CurrentSettings.ResolutionSetting, 2) << what;
        EXPECT_EQ(CurrentSettings.ColourDepthSetting, 2) << what;
        EXPECT_EQ(CurrentSettings.GameSoundAttenuation, 1) << what;
        EXPECT_EQ(CurrentSettings.Difficulty, 0) << what;
        // The id is newly made, so no exact value can be expected, only that the one from
        // FillState is gone.
        EXPECT_NE(CurrentSettings.InstallationId, 0x12345678) << what << " (a new id)";
        EXPECT_EQ(std::memcmp(KeyBindings, DefaultKeyBindings, sizeof(KeyBindings)), 0) << what;
        for (const HighScoreEntry& e : HighScoreTable) EXPECT_EQ(e.Score, 0) << what;
        EXPECT_EQ(Name(PlayerNames[0]), "Player 1") << what;
        EXPECT_EQ(Name(PlayerNames[1]), "Player 2") << what;
        EXPECT_EQ(Name(CurrentPlayerName), "Player 1") << what;
        EXPECT_EQ(LoadedSavedGame.Present, 0) << what;
    }

    void KillDuringRepeatedSaves(SaveSetup setup, int rounds);

    // file_ is the score file directly inside dir_. KillDuringRepeatedSaves uses a subdirectory
    // instead and leaves file_ alone.
    fs::path dir_, file_;
};

// Names in dir that a save may leave behind: the temporary files.
std::vector<std::string> TempFiles(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        // A search restricted to position 0 acts as a prefix test. The dot at the end of the
        // prefix keeps the score file itself out of the list.
        if (n.rfind("CFPB_ZE.DAT.", 0) == 0) names.push_back(n);
    }
    // Directory iteration has no defined order, so sorting is needed before the result can be
    // compared with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Makes this process obey file permissions even when it runs as root, so a
// read-only directory is read-only to it.
bool DropFileCapabilities() {
    // A pid of 0 means the calling thread. Version 3 of this interface passes the capabilities as
    // two 32-bit words, hence the array of two below and the division by 32.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    // These are the capabilities that let root ignore file modes and ownership. The current sets
    // are read first and only these bits cleared, so the remaining capabilities are kept; for a
    // process without them the clearing changes nothing.
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[cap / 32].effective &= ~(1u << (cap % 32));
        // Once gone from the permitted set a capability cannot be raised again, so this function
        // must run only in a forked child, never in the test process itself.
        data[cap / 32].permitted &= ~(1u << (cap % 32));
    }
    return syscall(SYS_capset, &header, data) == 0;
}

// Tries the real operation instead of reading mode bits, so it also notices a file system or user
// that ignores them. O_EXCL makes an existing probe count as a refusal and keeps it from being
// deleted.
bool DirectoryTakesNewFiles(const fs::path& dir) {
    const fs::path probe = dir / "probe";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

// ---- layout, checked by an independent reader ----

// Reads each file named on its command line; with several files every key
// gets the file's index as a prefix ("3:size").
const char* kPythonReader = R"PY(
import struct, sys, zlib
def cstr(b): return b.split(b'\0', 1)[0].decode('latin-1')
def mix(text, k):
    w = 0
    for j, c in enumerate(text.encode('latin-1')):
        sh = 8 * (j & 3)
        b = (((w >> sh) & 0xff) + (c ^ k)) & 0xff
        w = (w & ~(0xff << sh) & 0xffffffff) | (b << sh)
        w = ((w << 1) | (w >> 31)) & 0xffffffff
    return struct.unpack('<i', struct.pack('<I', w))[0]
def read(path, tag):
    d = open(path, 'rb').read()
    def out(s): print(tag + s)
    out("size=%d" % len(d))
    if len(d) < 1924: return
    def i32(o): return struct.unpack_from('<i', d, o)[0]
    for o in (0, 1596, 1908):
        out("id%d=%s|%d" % (o, cstr(d[o:o+16]), all(x == 0 for x in d[o+13:o+16])))
    out("word16=%d" % i32(16))
    out("settings=" + ",".join(str(i32(20 + 4*i)) for i in range(10)))
    out("bindings=" + ",".join("%d:%d" % (i32(60 + 8*i), i32(64 + 8*i)) for i in range(32)))
    out("reserved=" + d[316:380].hex())
    out("names=" + "|".join(cstr(d[380 + 40*i:420 + 40*i]) for i in range(4)))
    out("title=" + cstr(d[540:556]))
    allok = 1
    for i in range(10):
        o = 556 + 104 * i
        name = cstr(d[o:o+40]); score = i32(o + 40)
        r1, r2 = struct.unpack_from('<II', d, o + 88)
        c1, c2 = i32(o + 96), i32(o + 100)
        ok = score == 0 or (c1 == mix("%s %d" % (name, score), 0x6B) and
                            c2 == mix("%s %d %x %x" % (name, score, r1, r2), 0xD3))
        allok = allok and ok and score >= 0
        zero = all(x == 0 for x in d[o+56:o+96])
        out("entry%d=%s,%d,%s,%d,%d,%d,%d" % (i, name, score, cstr(d[o+44:o+48]), i32(o+48), i32(o+52), ok, zero))
    out("entriesok=%d" % allok)
    out("saved=" + ",".join(map(str, struct.unpack_from('<9i', d, 1612))))
    out("savedpad=%d" % all(x == 0 for x in d[1648:1904]))
    out("crcok=%d" % (zlib.crc32(d[1612:1904]) == struct.unpack_from('<I', d, 1904)[0]))
files = sys.argv[1:]
for k, path in enumerate(files):
    read(path, "" if len(files) == 1 else "%d:" % k)
)PY";

// Writes the reader script into dir, runs it on the files and returns its "key=value" lines as a
// map. Lookups with [] give an empty string for a key that was not printed, so missing output
// fails the comparison. With exactly one file the keys carry no index prefix, even through this
// overload.
std::map<std::string, std::string> RunPythonReader(const fs::path& dir, const std::vector<fs::path>& files) {
    fs::path script = dir / "reader.py";
    std::ofstream(script) << kPythonReader;
    std::string cmd = "python3 " + script.string();
    // The paths go into the shell command without quotes, so they must not contain spaces or shell
    // characters.
    for (const fs::path& f : files) cmd += " " + f.string();
    std::map<std::string, std::string> fields;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return fields;
    // fgets delivers a line longer than 4095 bytes in pieces, and a later piece would not be
    // joined to its key. The buffer must therefore grow if the reader is made to print longer
    // lines.
    char line[4096];
    while (std::fgets(line, sizeof(line), p)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        size_t eq = s.find('=');
        // Only the first equals sign separates key and value, so a value may contain further ones.
        if (eq != std::string::npos) fields[s.substr(0, eq)] = s.substr(eq + 1);
    }
    // A Python error, or a missing interpreter, appears here as a non-zero status even when some
    // fields were already read.
    EXPECT_EQ(pclose(p), 0);
    return fields;
}
std::map<std::string, std::string> RunPythonReader(const fs::path& dir, const fs::path& file) {
    return RunPythonReader(dir, std::vector<fs::path>{file});
}

TEST_F(ScoreFileTest, SavedFileReadFieldByFieldByPython) {
    FillState();
    ASSERT_EQ(SaveScoreFile(), 1);
    auto f = RunPythonReader(dir_, file_);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f["size"], "1924");
    EXPECT_EQ(fs::file_size(file_), 1924u);
    EXPECT_EQ(f["id0"], "CFPB_ZEPHRANT|1");
    EXPECT_EQ(f["id1596"], "CFPB_ZEPHRANT|1");
    EXPECT_EQ(f["id1908"], "CFPB_ZEPHRANT|1");
    EXPECT_EQ(f["word16"], "9");
    // The last two numbers are 0x55 and 0x12345678 from FillState, printed in decimal.
    EXPECT_EQ(f["settings"], "1,3,0,1,4,7,0,2,85,305419896");
    // Set 0 is the default layout with two bindings replaced by FillState: action 0 is joystick 2
    // code 63 and action 3 is keyboard code 255. Actions 6 to 15 have no device and print as 0:0.
    std::string bindings = "3:63,1:54,1:44,1:255,1:53,1:28";
    for (int i = 6; i < 16; ++i) bindings += ",0:0";
    bindings += ",2:7,2:6,2:32,2:35,2:33,2:0";
    // In set 1 only action 9 departs from the defaults, because FillState binds it to joystick 1
    // code 50.
    for (int i = 6; i < 16; ++i) bindings += i == 9 ? ",2:50" : ",0:0";
    EXPECT_EQ(f["bindings"], bindings);
    std::string reserved;
    char hex[3];
    for (int i = 316; i < 380; ++i) {
        std::snprintf(hex, sizeof(hex), "%02x", static_cast<uint8_t>(i * 7));
        reserved += hex;
    }
    EXPECT_EQ(f["reserved"], reserved);
    // FillState never names slot 2, so it shows the default for that slot.
    EXPECT_EQ(f["names"], "Alice|Bob|Player 1|Dave");
    EXPECT_EQ(f["title"], "ZEPHRANT");
    // Ranking: 900 first; the second 800 goes below the first.
    EXPECT_EQ(f["entry0"], "Alice,900,ABC,5,0,1,1");
    // The numbers after the text are level, extra, whether both check words match, and whether
    // bytes 56 to 95 of the entry are zero. The text field has four bytes including its NUL, so
    // "ABCD" from FillState is stored as "ABC" in entry 0.
    EXPECT_EQ(f["entry1"], "Bob,800,,4,1,1,1");
    EXPECT_EQ(f["entry2"], "Bob,800,X,3,0,1,1");
    // An empty slot counts as valid because the reader skips the check words when the score is 0.
    EXPECT_EQ(f["entry3"], ",0,,0,0,1,1");
    // In order: present, version, score, level counter, lives, world, mission, difficulty and
    // backdrop. FillState does not assign the version; 150 is what has to reach the file.
    EXPECT_EQ(f["saved"], "1,150,123456,12,3,2,4,1,5");
    EXPECT_EQ(f["savedpad"], "1");
    EXPECT_EQ(f["crcok"], "1");
}

// Play goes on after the last world, so a level counter of 128 and above is
// an ordinary saved game: it is written, read by Python as such, and kept.
TEST_F(ScoreFileTest, SavedGamesPastLevel127AreKept) {
    // 127 and 128 lie on either side of the signed byte limit, so a counter narrowed to eight bits
    // on the way would change or be rejected.
    for (int32_t counter : {127, 128, 200}) {
        FillState();
        SavedGameToWrite.LevelCounter = counter;
        ASSERT_EQ(SaveScoreFile(), 1);
        auto f = RunPythonReader(dir_, file_);
        EXPECT_EQ(f["saved"], "1,150,123456," + std::to_string(counter) + ",3,2,4,1,5") << counter;
        EXPECT_EQ(f["crcok"], "1") << counter;
        // Cleared so that the values checked below can only come from this load, not from the
        // previous round.
        std::memset(&LoadedSavedGame, 0, sizeof(LoadedSavedGame));
        ASSERT_EQ(LoadScoreFile(), 1) << counter;
        EXPECT_EQ(LoadedSavedGame.LevelCounter, counter);
        EXPECT_EQ(LoadedSavedGame.Score, 123456) << counter;
    }
}

TEST_F(ScoreFileTest, RoundTripKeepsEveryCopyAndReservedField) {
    FillState();
    ASSERT_EQ(SaveScoreFile(), 1);
    // The copies are made after the save, so a change that saving makes to the live state would be
    // part of them too.
    const Settings settings = CurrentSettings;
    KeyBinding bindings[2][16];
    std::memcpy(bindings, KeyBindings, sizeof(bindings));
    HighScoreEntry table[10];
    std::memcpy(table, HighScoreTable, sizeof(table));
    uint8_t image[ScoreFileBlockSize];
    std::memcpy(image, ScoreFileBlockImage, sizeof(image));
    const SavedGame saved = SavedGameToWrite;

    // Removes the saved values from memory, so a load that skipped a field would leave a default
    // there and fail the comparison.
    ResetScoreFile();
    ASSERT_EQ(LoadScoreFile(), 1);
    EXPECT_EQ(std::memcmp(&CurrentSettings, &settings, sizeof(settings)), 0);
    EXPECT_EQ(std::memcmp(KeyBindings, bindings, sizeof(bindings)), 0);
    EXPECT_EQ(std::memcmp(HighScoreTable, table, sizeof(table)), 0);
    EXPECT_EQ(std::memcmp(ScoreFileBlockImage, image, sizeof(image)), 0);
    EXPECT_EQ(std::memcmp(&LoadedSavedGame, &saved, sizeof(saved)), 0);
    // Before the save the current player was Bob; after a load it is the name in slot 0.
    EXPECT_EQ(Name(CurrentPlayerName), "Alice");
    EXPECT_EQ(Name(PlayerNames[2]), "Player 1");
    // Saving again gives the same bytes.
    auto first = ReadBytes(file_);
    // Loading fills LoadedSavedGame while saving writes SavedGameToWrite. Without this copy the
    // second save would not prove that what was loaded is enough to rebuild the file.
    SavedGameToWrite = LoadedSavedGame;
    ASSERT_EQ(SaveScoreFile(), 1);
    EXPECT_EQ(ReadBytes(file_), first);
}

// ---- load validation ----

struct LoadCase {
    const char* name;
    // Edits a private copy of a valid image and may also shorten or lengthen it.
    std::function<void(std::vector<uint8_t>&)> mutate;
    // The expected return of LoadScoreFile: 1 when the first 1612 bytes were accepted, 0 when they
    // were refused and the defaults apply.
    int32_t result;
    std::function<void(ScoreFileTest*)> check;  // null: nothing beyond the result
};

// The cases follow three levels of damage. A bad id, setting or scored entry in the first 1612
// bytes refuses the whole file and gives defaults. A fault in the saved game after that drops only
// the saved game. Difficulty, installation id, names and bindings are repaired one by one and the
// load still succeeds.
TEST_F(ScoreFileTest, LoadValidationTable) {
    auto defaults = [](ScoreFileTest* t) { t->ExpectDefaults("defaults"); };
    // A dropped saved game must be all zero, not half filled, and must not take the scores and
    // settings down with it.
    auto no_saved_game = [](ScoreFileTest*) {
        SavedGame zero{};
        EXPECT_EQ(std::memcmp(&LoadedSavedGame, &zero, sizeof(zero)), 0);
        EXPECT_EQ(HighScoreTable[0].Score, 900);  // the rest loaded
        EXPECT_EQ(CurrentSettings.InstallationId, 0x12345678);
    };
    auto saved_game_kept = [](ScoreFileTest*) { EXPECT_EQ(LoadedSavedGame.Score, 123456); };
    // Makes an edit that sets one saved-game word by index and then recomputes the checksum, so
    // the range check on that field decides the case and not the CRC. For example saved(8, -1)
    // writes -1 at 1612 + 32 = 1644. The values are captured by copy because the lambda runs long
    // after this call has returned.
    auto saved = [](size_t field, int32_t v) {
        return [field, v](std::vector<uint8_t>& b) {
            SetI32(b, kSavedAt + 4 * field, v);
            ForgeSavedGameCrc(b);
        };
    };
    // The id text has 13 characters, so its NUL is byte 13: a letter there makes the id longer and
    // is refused, while byte 15 lies behind the NUL and is ignored. Setting a score to 500 leaves
    // check words made for 900, so the block fails. Entry 5 is empty, so the change at 556 + 520 +
    // 96 = 1172 goes unnoticed. A length of 1612 is the shortest that still loads.
    const std::vector<LoadCase> cases = {
        {"unchanged", [](auto&) {}, 1, saved_game_kept},
        {"colour depth 5", [](auto& b) { SetI32(b, 24, 5); }, 0, defaults},
        {"game volume 11", [](auto& b) { SetI32(b, 36, 11); }, 0, defaults},
        {"effects volume -1", [](auto& b) { SetI32(b, 40, -1); }, 0, defaults},
        {"resolution 3", [](auto& b) { SetI32(b, 20, 3); }, 0, defaults},
        {"resolution -1 (huge unsigned)", [](auto& b) { SetI32(b, 20, -1); }, 0, defaults},
        {"first id wrong", [](auto& b) { b[4] = 'X'; }, 0, defaults},
        {"second id wrong", [](auto& b) { b[1596] = 'X'; }, 0, defaults},
        {"id with a longer text", [](auto& b) { b[1596 + 13] = 'S'; }, 0, defaults},
        {"bytes after the id's NUL are not compared", [](auto& b) { b[15] = 'Q'; }, 1, nullptr},
        {"difficulty 3 loads as 0", [](auto& b) { SetI32(b, 48, 3); }, 1,
         [](ScoreFileTest*) { EXPECT_EQ(CurrentSettings.Difficulty, 0); }},
        {"difficulty -1 loads as 0", [](auto& b) { SetI32(b, 48, -1); }, 1,
         [](ScoreFileTest*) { EXPECT_EQ(CurrentSettings.Difficulty, 0); }},
        {"installation id 0 makes a new one", [](auto& b) { SetI32(b, 56, 0); }, 1,
         [](ScoreFileTest*) { EXPECT_NE(CurrentSettings.InstallationId, 0); }},
        {"bad check word on a 500 entry", [](auto& b) { SetI32(b, kEntry0 + 40, 500); }, 0, defaults},
        {"check word 2 off by one bit", [](auto& b) { b[kEntry0 + 100] ^= 1; }, 0, defaults},
        {"reserved word of a scored entry changed", [](auto& b) { b[kEntry0 + 92] ^= 1; }, 0, defaults},
        {"negative score", [](auto& b) { SetI32(b, kEntry0 + 3 * 104 + 40, -5); }, 0, defaults},
        {"empty entry's check words are not looked at",
         [](auto& b) { SetI32(b, kEntry0 + 5 * 104 + 96, 77); }, 1, nullptr},
        {"bad saved-game CRC", [](auto& b) { b[1904] ^= 0x80; }, 1, no_saved_game},
        {"saved score 0", saved(2, 0), 1, no_saved_game},
        {"saved version 149", saved(1, 149), 1, no_saved_game},
        {"saved level counter 0", saved(3, 0), 1, no_saved_game},
        {"saved lives -1", saved(4, -1), 1, no_saved_game},
        {"saved lives 0 is a game", saved(4, 0), 1, saved_game_kept},
        {"saved world 0", saved(5, 0), 1, no_saved_game},
        {"saved mission 0", saved(6, 0), 1, no_saved_game},
        {"present word not checked", saved(0, 0), 1, saved_game_kept},
        {"forged CRC, backdrop -1", saved(8, -1), 1, no_saved_game},
        {"forged CRC, backdrop 8", saved(8, 8), 1, no_saved_game},
        {"backdrop 7 kept", saved(8, 7), 1, saved_game_kept},
        {"forged CRC, difficulty 3", saved(7, 3), 1, no_saved_game},
        {"forged CRC, difficulty -1", saved(7, -1), 1, no_saved_game},
        {"level counter 127 kept", saved(3, 127), 1, saved_game_kept},
        {"level counter 128 kept", saved(3, 128), 1, saved_game_kept},
        {"level counter 200 kept", saved(3, 200), 1, saved_game_kept},
        {"level counter INT32_MAX kept", saved(3, INT32_MAX), 1, saved_game_kept},
        {"level counter -1", saved(3, -1), 1, no_saved_game},
        {"world 1001", saved(5, SavedGameMaxWorld + 1), 1, no_saved_game},
        {"world 1000 kept", saved(5, SavedGameMaxWorld), 1, saved_game_kept},
        {"mission 1001", saved(6, SavedGameMaxMission + 1), 1, no_saved_game},
        {"lives 1001", saved(4, SavedGameMaxLives + 1), 1, no_saved_game},
        {"third id wrong", [](auto& b) { b[1908] = 'c'; }, 1, no_saved_game},
        {"1612 bytes: no saved game", [](auto& b) { b.resize(1612); }, 1, no_saved_game},
        {"1908 bytes: no saved game", [](auto& b) { b.resize(1908); }, 1, no_saved_game},
        {"1611 bytes", [](auto& b) { b.resize(1611); }, 0, defaults},
        {"1000 bytes", [](auto& b) { b.resize(1000); }, 0, defaults},
        {"empty file", [](auto& b) { b.clear(); }, 0, defaults},
        {"trailing bytes ignored", [](auto& b) { b.resize(3000, 0xEE); }, 1, saved_game_kept},
        {"empty names take defaults", [](auto& b) { std::memset(b.data() + 380, 0, 160); }, 1,
         [](ScoreFileTest*) {
             // The four slots share two default names in turn, so slots 2 and 3 repeat those of
             // slots 0 and 1.
             EXPECT_EQ(Name(PlayerNames[0]), "Player 1");
             EXPECT_EQ(Name(PlayerNames[1]), "Player 2");
             EXPECT_EQ(Name(PlayerNames[2]), "Player 1");
             EXPECT_EQ(Name(PlayerNames[3]), "Player 2");
             EXPECT_EQ(Name(CurrentPlayerName), "Player 1");
         }},
        {"unterminated player names are cut at the last byte",
         [](auto& b) { std::memset(b.data() + 380, 'N', 160); }, 1,
         [](ScoreFileTest*) {
             // All 40 bytes of each field are filled, and the last one gives way to the
             // terminator, which leaves 39 characters.
             for (auto& n : PlayerNames) EXPECT_EQ(Name(n), std::string(39, 'N'));
             EXPECT_EQ(Name(CurrentPlayerName), std::string(39, 'N'));
         }},
        {"unterminated text of an entry is cut at 3",
         [](auto& b) { std::memcpy(b.data() + kEntry0 + 44, "WXYZ", 4); }, 1,
         [](ScoreFileTest*) { EXPECT_STREQ(HighScoreTable[0].Text, "WXY"); }},
        {"bindings out of range take their action's default",
         [](auto& b) {
             // Each binding is a device word followed by a code word, with 16 actions to a set.
             // Set 1, action 5 is pair 21, so its device is at 60 + 8 * 21 = 228 and its code at
             // 232.
             auto bind = [&b](int set, int action, int32_t dev, int32_t code) {
                 SetI32(b, 60 + 8 * (16 * set + action), dev);
                 SetI32(b, 64 + 8 * (16 * set + action), code);
             };
             bind(0, 0, 4, 1);    // unknown device
             bind(0, 1, 1, 256);  // keyboard code too big
             bind(0, 2, 2, 64);   // joystick code too big
             bind(0, 4, 3, -1);   // negative code
             bind(0, 7, 0, 5);    // unused device with a code
             bind(1, 5, -1, 0);   // negative device
             bind(1, 2, 3, 48);   // valid: joystick 2 hat left
         },
         1,
         [](ScoreFileTest*) {
             // The expected keyboard code 42 is the built-in default. FillState had joystick 2
             // code 63 here, both in memory and in the base image, so this also shows that the old
             // value is not used as the fallback.
             EXPECT_EQ(KeyBindings[0][0].Device, 1);
             EXPECT_EQ(KeyBindings[0][0].Code, 42);
             EXPECT_EQ(KeyBindings[0][1].Code, 54);
             EXPECT_EQ(KeyBindings[0][2].Code, 44);
             EXPECT_EQ(KeyBindings[0][4].Code, 53);
             // An unused binding is normalised to device 0 and code 0; the stray code 5 from the
             // file does not survive.
             EXPECT_EQ(KeyBindings[0][7].Device, 0);
             EXPECT_EQ(KeyBindings[0][7].Code, 0);
             EXPECT_EQ(KeyBindings[1][5].Device, 2);
             EXPECT_EQ(KeyBindings[1][5].Code, 0);
             EXPECT_EQ(KeyBindings[1][2].Device, 3);
             EXPECT_EQ(KeyBindings[1][2].Code, 48);
             EXPECT_EQ(KeyBindings[0][3].Code, 255);  // the file's own valid binding
         }},
    };
    // Built once and copied for each case, so one case's damage cannot leak into the next.
    const std::vector<uint8_t> base = SavedImage();
    for (const LoadCase& c : cases) {
        std::vector<uint8_t> b = base;
        c.mutate(b);
        WriteBytes(file_, b);
        FillState();  // the load must not keep anything from memory
        EXPECT_EQ(LoadScoreFile(), c.result) << c.name;
        if (c.check) c.check(this);
        // Stops at the first failing case, because the shared checks do not know which case called
        // them and later failures would be hard to tell apart.
        if (HasFailure()) {
            ADD_FAILURE() << "in case: " << c.name;
            return;
        }
    }
}

TEST_F(ScoreFileTest, MissingFileGivesDefaults) {
    FillState();
    EXPECT_EQ(LoadScoreFile(), 0);
    ExpectDefaults("missing file");
    // The failed load must not have created a file: touching reports 0 until the save below has
    // made one.
    EXPECT_EQ(TouchScoreFile(), 0);
    ASSERT_EQ(SaveScoreFile(), 1);
    EXPECT_EQ(TouchScoreFile(), 1);
    EXPECT_EQ(LoadScoreFile(), 1);
}

// An entry whose 40-byte name has no NUL but whose check words are right loads
// with the name cut, and stays valid through the next save.
TEST_F(ScoreFileTest, UnterminatedEntryNameIsCutAndStaysValid) {
    std::vector<uint8_t> b = SavedImage();
    HighScoreEntry e{};
    // Fills the whole field and leaves no room for a terminator. The check words below are
    // computed from this uncut name, so the entry is valid as it stands in the file.
    std::memset(e.Name, 'Z', 40);
    e.Score = 5000;
    e.CheckWord1 = MakeEntryCheckWord1(e);
    e.CheckWord2 = MakeEntryCheckWord2(e);
    std::memcpy(b.data() + kEntry0, e.Name, 40);
    SetI32(b, kEntry0 + 40, 5000);
    SetI32(b, kEntry0 + 96, e.CheckWord1);
    SetI32(b, kEntry0 + 100, e.CheckWord2);
    WriteBytes(file_, b);
    ASSERT_EQ(LoadScoreFile(), 1);
    EXPECT_EQ(Name(HighScoreTable[0].Name), std::string(39, 'Z'));
    // The shortened name has to agree with the check words held in memory. Otherwise the save
    // below would write an entry that makes the next load refuse the whole block.
    EXPECT_EQ(ValidateHighScoreEntry(HighScoreTable[0]), 1);
    ASSERT_EQ(SaveScoreFile(), 1);
    ASSERT_EQ(LoadScoreFile(), 1);
    EXPECT_EQ(HighScoreTable[0].Score, 5000);
}

// ---- ranking and insertion ----

TEST_F(ScoreFileTest, RankingAndInsertion) {
    // One row gives the scores in the table beforehand, the score to place, and the scores
    // expected afterwards, with missing trailing slots counted as 0.
    struct Case {
        std::vector<int32_t> table;
        int32_t score;
        // found and place are what FindHighScoreRank returns and stores, with place -1 when the
        // score does not rank. result is InsertHighScore's return: 0 for not placed, 2 for first
        // place, 4 for a lower one.
        int32_t found, place, result;
        std::vector<int32_t> after;
    };
    // A score equal to existing ones goes below them: 800 into 900, 800, 800 lands at index 3. On
    // a full table the score must beat the last one, so 100 is refused against 100 while 101
    // pushes it out. Zero and negative scores do not rank even in an empty table.
    const std::vector<Case> cases = {
        {{900, 800, 800}, 800, 1, 3, 4, {900, 800, 800, 800}},
        {{900, 800, 800, 700, 600, 500, 400, 300, 200, 100},
         901,
         1,
         0,
         2,
         {901, 900, 800, 800, 700, 600, 500, 400, 300, 200}},
        {{900, 800, 800, 700, 600, 500, 400, 300, 200, 100},
         100,
         0,
         -1,
         0,
         {900, 800, 800, 700, 600, 500, 400, 300, 200, 100}},
        {{900, 800, 800, 700, 600, 500, 400, 300, 200, 100},
         101,
         1,
         9,
         4,
         {900, 800, 800, 700, 600, 500, 400, 300, 200, 101}},
        {std::vector<int32_t>(10, 1000), 1000, 0, -1, 0, std::vector<int32_t>(10, 1000)},
        {{}, 1, 1, 0, 2, {1}},
        {{}, 0, 0, -1, 0, {}},
        {{}, -7, 0, -1, 0, {}},
    };
    for (const Case& c : cases) {
        ResetScoreFile();
        std::strcpy(CurrentPlayerName, "Ann");
        // Only the scores are filled in; names and check words stay as the reset left them, which
        // is why just the inserted entry is validated below.
        for (size_t i = 0; i < c.table.size(); ++i) HighScoreTable[i].Score = c.table[i];
        // Starting at -1 makes the rows without a place pass whether the search writes -1 or
        // leaves the variable alone.
        int32_t place = -1;
        EXPECT_EQ(FindHighScoreRank(c.score, &place), c.found) << c.score;
        EXPECT_EQ(place, c.place) << c.score;
        // The rank has to be looked up before this call, because inserting shifts the table and
        // the same score would then rank one place lower or not at all.
        EXPECT_EQ(InsertHighScore(c.score, "LONGTEXT", 7, 3), c.result) << c.score;
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(HighScoreTable[i].Score, i < static_cast<int>(c.after.size()) ? c.after[i] : 0)
                << c.score;
        if (c.result != 0) {
            const HighScoreEntry& e = HighScoreTable[c.place];
            EXPECT_EQ(Name(e.Name), "Ann");
            EXPECT_STREQ(e.Text, "LON");
            EXPECT_EQ(e.Level, 7);
            EXPECT_EQ(e.Extra, 3);
            EXPECT_EQ(ValidateHighScoreEntry(e), 1);
        }
    }
}

TEST_F(ScoreFileTest, ClearHighScoresEmptiesBothTables) {
    FillState();
    ClearHighScores();
    for (const HighScoreEntry& e : HighScoreTable) EXPECT_EQ(e.Score, 0);
    // The raw block image holds its own copy of the ten entries, 1040 bytes from 556 up to the
    // second id at 1596. Clearing only the decoded table would leave old scores in it.
    for (int i = 556; i < 1596; ++i) ASSERT_EQ(ScoreFileBlockImage[i], 0) << i;
    ASSERT_EQ(SaveScoreFile(), 1);
    ASSERT_EQ(LoadScoreFile(), 1);
    EXPECT_EQ(HighScoreTable[0].Score, 0);
}

// By the Python reader's formula the first word covers name and score, here "Player 1 1234", and
// the second also covers the two reserved words in hex, "Player 1 1234 0 0". The remaining fields
// may change without making an entry invalid.
TEST_F(ScoreFileTest, CheckWordsDependOnEveryCoveredField) {
    HighScoreEntry e{};
    std::strcpy(e.Name, "Player 1");
    e.Score = 1234;
    const int32_t w1 = MakeEntryCheckWord1(e), w2 = MakeEntryCheckWord2(e);
    EXPECT_NE(w1, w2);
    HighScoreEntry f = e;
    f.Score = 1235;
    EXPECT_NE(MakeEntryCheckWord1(f), w1);
    f = e;
    f.Name[0] = 'p';
    EXPECT_NE(MakeEntryCheckWord1(f), w1);
    f = e;
    f.ReservedWord2 = 1;
    // ReservedWord2 enters only the second text, so the first word must stay the same while the
    // second one changes.
    EXPECT_EQ(MakeEntryCheckWord1(f), w1);
    EXPECT_NE(MakeEntryCheckWord2(f), w2);
    f = e;
    f.Level = 99;  // not covered
    EXPECT_EQ(MakeEntryCheckWord2(f), w2);
}

TEST_F(ScoreFileTest, DumpCommandShowsFieldsAndVerdicts) {
    std::vector<uint8_t> b = SavedImage();
    // Offset 32 is field 8. With a matching checksum the dump has to print the raw -1 and call the
    // CRC correct, yet still report that a load would drop the game.
    SetI32(b, kSavedAt + 32, -1);  // backdrop out of range under a forged CRC
    ForgeSavedGameCrc(b);
    WriteBytes(file_, b);
    std::string cmd = std::string(ZDAT_PATH) + " score dump " + file_.string();
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    // The output is read to its end before the pipe is closed; closing early could end the tool
    // with a broken pipe and a non-zero status.
    EXPECT_EQ(pclose(p), 0);
    for (const char* line :
         {"load result: 1 (block valid)\n", "settings[9] installation id: 305419896\n",
          "binding set 0 action 0: joystick2 63 (loaded as joystick2 63)\n", "player name 0: \"Alice\"\n",
          "high score 1: \"Alice\" 900 text \"ABC\" level 5 extra 0 check words valid\n",
          "saved game backdrop: -1\n", "saved game crc: ", "(matches)\n", "saved game on load: dropped\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

// ---- the save ----

TEST_F(ScoreFileTest, PathOverride) {
    EXPECT_EQ(std::string(ScoreFilePath()), (dir_ / ScoreFileName).string());
    // A directory given with a trailing slash must lead to the same path, without a doubled
    // separator.
    setenv(ScoreDirEnvVar, (dir_.string() + "/").c_str(), 1);
    EXPECT_EQ(std::string(ScoreFilePath()), (dir_ / ScoreFileName).string());
    unsetenv(ScoreDirEnvVar);
    // Without the variable the name is relative, so the file belongs to the current working
    // directory.
    EXPECT_EQ(std::string(ScoreFilePath()), "CFPB_ZE.DAT");
}

TEST_F(ScoreFileTest, SaveReportsFailureAndKeepsTheCopies) {
    // The directory does not exist, so neither a temporary file nor the score file itself can be
    // created in it.
    setenv(ScoreDirEnvVar, (dir_ / "missing").c_str(), 1);
    FillState();
    EXPECT_EQ(SaveScoreFile(), 0);
    // A caller that reloads only after a successful save keeps its copies.
    EXPECT_EQ(CurrentSettings.InstallationId, 0x12345678);
    EXPECT_EQ(HighScoreTable[0].Score, 900);
}

TEST_F(ScoreFileTest, SaveKeepsModeAndSymlinkAndIgnoresStaleTemp) {
    FillState();
    ASSERT_EQ(SaveScoreFile(), 1);
    chmod(file_.c_str(), 0600);
    ASSERT_EQ(SaveScoreFile(), 1);
    // A save that replaces the file by a new one has to carry the old permissions over, otherwise
    // the 0600 set above would be lost.
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A symlinked score file: the link stays, its target gets the new bytes.
    fs::create_directory(dir_ / "real");
    // The target gets another directory and another name, so a save that replaced the link or
    // wrote beside it would be noticed.
    fs::rename(file_, dir_ / "real" / "scores.dat");
    fs::create_symlink(dir_ / "real" / "scores.dat", file_);
    CurrentSettings.Reserved = 77;
    ASSERT_EQ(SaveScoreFile(), 1);
    EXPECT_TRUE(fs::is_symlink(file_));
    // Offset 52 is settings word 8, the Reserved field, at 20 + 4 * 8.
    EXPECT_EQ(GetI32(ReadBytes(dir_ / "real" / "scores.dat"), 52), 77);
    // Puts a regular file back under the score file's name, so the steps that follow deal only
    // with the temporary file.
    fs::remove(file_);
    fs::rename(dir_ / "real" / "scores.dat", file_);

    // A stale temporary file, even a link planted in its place, is harmless.
    WriteBytes(dir_ / "victim", {1, 2, 3});
    // If the save opened this name for writing, it would follow the link and destroy the victim
    // file, whose three bytes are compared after the save.
    fs::create_symlink(dir_ / "victim", dir_ / "CFPB_ZE.DAT.tmp");
    CurrentSettings.Reserved = 78;
    ASSERT_EQ(SaveScoreFile(), 1);
    EXPECT_EQ(ReadBytes(dir_ / "victim"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(LoadScoreFile(), 1);
    EXPECT_EQ(CurrentSettings.Reserved, 78);
    fs::remove(dir_ / "CFPB_ZE.DAT.tmp");
    // A stale temporary file of a killed save is neither read nor touched.
    WriteBytes(dir_ / "CFPB_ZE.DAT.tmp", std::vector<uint8_t>(10, 0xAA));
    EXPECT_EQ(LoadScoreFile(), 1);
    CurrentSettings.Reserved = 79;
    ASSERT_EQ(SaveScoreFile(), 1);
    EXPECT_EQ(ReadBytes(dir_ / "CFPB_ZE.DAT.tmp"), std::vector<uint8_t>(10, 0xAA));
    // Only the planted file is left, so the save has removed or renamed the temporary file it made
    // for itself.
    EXPECT_EQ(TempFiles(dir_), std::vector<std::string>{"CFPB_ZE.DAT.tmp"});
    EXPECT_EQ(LoadScoreFile(), 1);
    EXPECT_EQ(CurrentSettings.Reserved, 79);
}

// Whatever sits under the temporary file's name (a FIFO would block an open
// for writing for ever, a directory or a link would refuse it) the save goes
// to a new name and completes.
TEST_F(ScoreFileTest, SaveGoesRoundThingsInTheTemporaryFilesPlace) {
    FillState();
    ASSERT_EQ(SaveScoreFile(), 1);
    WriteBytes(dir_ / "victim", {1, 2, 3});
    const fs::path temp = dir_ / "CFPB_ZE.DAT.tmp";
    const std::vector<std::pair<const char*, std::function<void()>>> plants = {
        {"FIFO", [&] { ASSERT_EQ(mkfifo(temp.c_str(), 0600), 0); }},
        {"directory", [&] { fs::create_directory(temp); }},
        {"symlink", [&] { fs::create_symlink(dir_ / "victim", temp); }},
        {"dangling symlink", [&] { fs::create_symlink(dir_ / "nowhere", temp); }},
    };
    int32_t stamp = 100;
    for (const auto& [what, plant] : plants) {
        plant();
        // A new value for each plant, 101 to 104, so the load below proves that this save arrived
        // and not an earlier one.
        ++stamp;
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // If the save blocks, the alarm's signal ends the child, and the parent sees a process
            // that did not exit normally instead of hanging itself.
            alarm(10);
            CurrentSettings.Reserved = stamp;
            // _exit skips the exit handlers and buffered output the child inherited from the test
            // process. Exactly one matching name means that the planted object is still there and
            // the save left nothing of its own.
            _exit(SaveScoreFile() == 1 && TempFiles(dir_).size() == 1 ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << what << ": the save blocked";
        EXPECT_EQ(WEXITSTATUS(status), 0) << what;
        ASSERT_EQ(LoadScoreFile(), 1) << what;
        EXPECT_EQ(CurrentSettings.Reserved, stamp) << what;
        EXPECT_EQ(ReadBytes(dir_ / "victim"), (std::vector<uint8_t>{1, 2, 3})) << what;
        // Creating a file through the dangling link would have brought this target into being.
        EXPECT_FALSE(fs::exists(dir_ / "nowhere")) << what;
        // Clears the name for the next plant. remove_all copes with the directory and deletes a
        // link itself, not what it points to.
        fs::remove_all(temp);
    }
}

// In a directory that takes no new files, a writable score file is written
// over without being truncated first, and cut to its length afterwards.
TEST_F(ScoreFileTest, ReadOnlyDirectoryOverwritesTheFileWithoutTruncating) {
    FillState();
    ASSERT_EQ(SaveScoreFile(), 1);
    auto longer = ReadBytes(file_);
    // A tail beyond the 1924 bytes of a score file. An overwrite that did not cut the file
    // afterwards would leave it 3000 bytes long.
    longer.resize(3000, 0xEE);
    WriteBytes(file_, longer);
    chmod(dir_.c_str(), 0555);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Status 2 means that the premise does not hold, so the parent can tell an unsuitable
        // environment from a save that went wrong.
        if (!DropFileCapabilities() || DirectoryTakesNewFiles(dir_)) _exit(2);
        CurrentSettings.Reserved = 55;
        const bool saved = SaveScoreFile() == 1;
        // Over the limit the save fails and leaves the file alone.
        signal(SIGXFSZ, SIG_IGN);
        // Writes beyond 1000 bytes now fail, and with SIGXFSZ ignored they return an error instead
        // of ending the process. The limit is set in the child only, since a lowered hard limit
        // cannot be raised again without privilege.
        struct rlimit lim = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &lim);
        CurrentSettings.Reserved = 56;
        const bool refused = SaveScoreFile() == 0;
        _exit(saved && refused ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "the directory is writable for the test";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fs::file_size(file_), 1924u);
    ASSERT_EQ(LoadScoreFile(), 1);
    // 55 is the stamp of the successful save; the refused one carried 56 and must not have reached
    // the file.
    EXPECT_EQ(CurrentSettings.Reserved, 55);
    EXPECT_TRUE(TempFiles(dir_).empty());
}

// A full disk mid-save (the file-size limit stands in for it) keeps the old file.
TEST_F(ScoreFileTest, FailedWriteKeepsTheOldFile) {
    FillState();
    ASSERT_EQ(SaveScoreFile(), 1);
    const auto before = ReadBytes(file_);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &lim);
        // Differs from the 0x55 already in the file, so a save that went through or wrote a part
        // of itself would change the bytes compared below.
        CurrentSettings.Reserved = 1;
        _exit(SaveScoreFile() == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save must report the failure";
    EXPECT_EQ(ReadBytes(file_), before);
    EXPECT_TRUE(TempFiles(dir_).empty());
}

// The game under a file-size limit smaller than the score file: its save at
// shut-down fails cleanly (the limit's signal does not kill it), the old file
// stays and no temporary file is left.
TEST_F(ScoreFileTest, GameUnderAFileSizeLimitEndsCleanlyAndKeepsTheFile) {
    // A minimal archive for the game to start with; the test concerns only the save at the end of
    // the run.
    zdat::ArchiveWriter archive;
    ASSERT_TRUE(archive.Add("RES\\ONE", {1}));
    ASSERT_TRUE(zdat::WriteBytesToFile((dir_ / "ZEPHRANT.DAT").string(), archive.Build()));
    FillState();
    ASSERT_EQ(SaveScoreFile(), 1);
    const auto before = ReadBytes(file_);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A pending alarm survives exec, so it also bounds the game itself.
        alarm(60);
        if (chdir(dir_.c_str()) != 0 || !std::freopen("/dev/null", "w", stderr)) _exit(127);
        // SIGXFSZ is deliberately not ignored here. An ignored signal stays ignored across exec,
        // and the test would then no longer show that the game handles it on its own.
        struct rlimit lim = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &lim);
        execl(ZEPHRANT_PATH, ZEPHRANT_PATH, "--headless", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadBytes(file_), before);
    EXPECT_TRUE(TempFiles(dir_).empty());
}

// Something that is not a regular file under the score file's name is not
// read (a FIFO would block the start-up): the defaults are kept.
TEST_F(ScoreFileTest, NonRegularScoreFileIsNotRead) {
    ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(10);
        // Set to a value other than the default, so that reading 0 afterwards shows the load
        // really put the defaults in place.
        CurrentSettings.Difficulty = 2;
        const int32_t loaded = LoadScoreFile();
        const int32_t touched = TouchScoreFile();
        _exit(loaded == 0 && touched == 0 && CurrentSettings.Difficulty == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the load blocked or crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A process killed at random moments while it saves over and over leaves a
// whole, valid file every time: either an older save or a newer one. Each
// setup is one way the save may have to go: the usual temporary file, a
// directory that takes no new files, or something else in the temporary
// file's place.
void ScoreFileTest::KillDuringRepeatedSaves(SaveSetup setup, int rounds) {
    // The saves go to their own subdirectory, so making it read-only does not affect the
    // snapshots, the victim file or the reader script.
    const fs::path scores = dir_ / "scores", snaps = dir_ / "snaps";
    fs::create_directory(scores);
    fs::create_directory(snaps);
    setenv(ScoreDirEnvVar, scores.c_str(), 1);
    const fs::path file = scores / ScoreFileName, temp = scores / "CFPB_ZE.DAT.tmp";
    FillState();
    CurrentSettings.Reserved = SavedGameToWrite.Score = 1;
    // A valid file has to exist before the setup is applied, because a directory without write
    // permission would not let it be created.
    ASSERT_EQ(SaveScoreFile(), 1);
    WriteBytes(dir_ / "victim", {1, 2, 3});
    switch (setup) {
        case SaveSetup::Plain:
            break;
        case SaveSetup::ReadOnlyDirectory:
            chmod(scores.c_str(), 0555);
            break;
        case SaveSetup::DirectoryAtTemp:
            fs::create_directory(temp);
            break;
        case SaveSetup::SymlinkAtTemp:
            fs::create_symlink(dir_ / "victim", temp);
            break;
        case SaveSetup::FifoAtTemp:
            ASSERT_EQ(mkfifo(temp.c_str(), 0600), 0);
            break;
    }
    const bool readOnly = setup == SaveSetup::ReadOnlyDirectory;
    // Runs in the forked process and never returns; it ends through the parent's SIGKILL, through
    // the alarm if the parent has given up, or with status 2 when the directory is not really
    // read-only.
    auto child = [&](int round) {
        alarm(20);
        if (readOnly && (!DropFileCapabilities() || DirectoryTakesNewFiles(scores))) _exit(2);
        for (int32_t n = 1;; ++n) {
            // Each save carries one counter in two places; a torn file would mix them.
            int32_t stamp = round * 100000 + n;
            // Save 7 of round 3 carries 300007, so stamps rise across rounds as long as a round
            // makes fewer than 100000 saves. The parent uses this to recognise the round and to
            // notice a file that went back in time.
            CurrentSettings.Reserved = stamp;
            SavedGameToWrite.Score = stamp;
            // The result is ignored on purpose; the parent judges the file that is left, and a
            // child that never saves is caught by the rounds that wait for a save.
            SaveScoreFile();
        }
    };
    // A save waits for the disk; where that is slow, the kills must still be
    // spread over whole saves.
    int64_t save_us = 0;
    {
        // The saves are timed in a child because it may have to drop its capabilities first, and
        // because a blocked save can then be ended by the alarm.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(10);
            if (readOnly && (!DropFileCapabilities() || DirectoryTakesNewFiles(scores))) _exit(2);
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < 5; ++i)
                if (SaveScoreFile() != 1) _exit(1);
            const auto us =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
                    .count();
            // The time travels in the exit status, which holds only 8 bits: units of 500
            // microseconds per save, capped at 200, plus 10 to stay clear of the failure codes 1
            // and 2. Five saves in 20000 microseconds give 4000 each, so 8 units and status 18.
            _exit(static_cast<int>(std::clamp<int64_t>(us / 5 / 500, 0, 200)) + 10);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "the saves blocked";
        ASSERT_NE(WEXITSTATUS(status), 2) << "the directory is writable for the test";
        ASSERT_GE(WEXITSTATUS(status), 10) << "the saves failed";
        // Undoes the encoding and adds half a unit for the rounding; status 18 becomes 4250
        // microseconds.
        save_us = 500 * (WEXITSTATUS(status) - 10) + 250;
    }
    // Delays reach up to three saves, so a kill can fall at any stage of one: 4250 gives 12750
    // microseconds. The bounds keep very fast disks from making the window too small and slow ones
    // from stretching the test.
    const int max_delay_us = static_cast<int>(std::clamp<int64_t>(3 * save_us, 2000, 2000000));
    // A fixed seed gives each setup the same sequence of delays on every run.
    std::mt19937 rng(12345 + static_cast<int>(setup));
    int32_t last_seen = 1;
    int kills_mid_run = 0;
    std::vector<uint8_t> last_bytes;
    std::vector<fs::path> snapshots;
    for (int round = 0; round < rounds; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) child(round);
        // Even rounds go straight to the random delay, so their kill may also hit the very first
        // save.
        if (round % 2) {
            // Every other round lets a save of its own finish first, so newer
            // saves are seen however slow the disk or busy the machine.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            bool landed = false;
            while (!landed && std::chrono::steady_clock::now() < until) {
                // Read and parsed from bytes, which leaves the file alone while the child keeps
                // saving. A score above round * 100000 can only come from this round; a read that
                // does not load is simply tried again.
                const auto now_bytes = ReadBytes(file);
                landed = LoadScoreFileFromBytes(now_bytes.data(), now_bytes.size()) == 1 &&
                         LoadedSavedGame.Score > round * 100000;
                if (!landed) usleep(200);
            }
            // The child must be stopped before the assertion returns from the function, or it
            // would go on saving into a directory that is being removed.
            if (!landed) kill(pid, SIGKILL);
            ASSERT_TRUE(landed) << "round " << round << ": no save completed";
        }
        usleep(std::uniform_int_distribution<int>(0, max_delay_us)(rng));
        kill(pid, SIGKILL);
        int status = 0;
        // Waiting until the child is gone guarantees that nothing is still writing when the file
        // is read below.
        waitpid(pid, &status, 0);
        // A child that ended by itself, for example with status 2, is not counted, and the total
        // then falls short of the number of rounds.
        if (WIFSIGNALED(status)) ++kills_mid_run;

        const auto bytes = ReadBytes(file);
        ASSERT_EQ(bytes.size(), static_cast<size_t>(ScoreFileSize)) << "round " << round;
        ASSERT_EQ(LoadScoreFileFromBytes(bytes.data(), bytes.size()), 1) << "round " << round;
        // Reserved lies in the main block and the score in the saved game at the end, so a file
        // mixed from two saves shows two stamps. A saved game dropped for a bad checksum has score
        // 0 and fails here too.
        ASSERT_EQ(LoadedSavedGame.Score, CurrentSettings.Reserved) << "round " << round;
        // A file may be older than the last attempted save, but never older than one already seen
        // in an earlier round.
        ASSERT_GE(CurrentSettings.Reserved, last_seen) << "round " << round;
        last_seen = CurrentSettings.Reserved;
        if (bytes != last_bytes) {
            // The size before the push names the file, so the snapshot called 3 is element 3 and
            // gets the prefix "3:" from the reader.
            snapshots.push_back(snaps / std::to_string(snapshots.size()));
            WriteBytes(snapshots.back(), bytes);
            last_bytes = bytes;
        }
        // The loads above overwrote the globals, and the next child starts as a copy of this
        // memory, so it needs a full state again.
        FillState();
    }
    EXPECT_EQ(kills_mid_run, rounds);
    EXPECT_GT(last_seen, 1) << "some saves completed";
    EXPECT_EQ(ReadBytes(dir_ / "victim"), (std::vector<uint8_t>{1, 2, 3}));

    // Every file seen after a kill, read by Python: whole, signed, one save.
    auto f = RunPythonReader(dir_, snapshots);
    // The prefixed keys exist only when at least two snapshots were passed, since the reader omits
    // the index for a single file.
    for (size_t k = 0; k < snapshots.size(); ++k) {
        const std::string key = std::to_string(k) + ":";
        EXPECT_EQ(f[key + "size"], "1924") << k;
        EXPECT_EQ(f[key + "id0"], "CFPB_ZEPHRANT|1") << k;
        EXPECT_EQ(f[key + "id1596"], "CFPB_ZEPHRANT|1") << k;
        EXPECT_EQ(f[key + "id1908"], "CFPB_ZEPHRANT|1") << k;
        EXPECT_EQ(f[key + "entriesok"], "1") << k;
        EXPECT_EQ(f[key + "crcok"], "1") << k;
        const std::string settings = f[key + "settings"], saved = f[key + "saved"];
        // Returns item n counted from 0: nth("1,150,7", 2) is "7".
        const auto nth = [](const std::string& list, int n) {
            std::stringstream in(list);
            std::string item;
            for (int i = 0; i <= n; ++i) std::getline(in, item, ',');
            return item;
        };
        // Settings word 8 is Reserved and saved word 2 is the score, the two places stamped
        // together before each save.
        EXPECT_EQ(nth(settings, 8), nth(saved, 2)) << k << ": one save's stamp in both places";
        if (HasFailure()) return;
    }
}

TEST_F(ScoreFileTest, KillDuringRepeatedSavesNeverLeavesABrokenFile) {
    KillDuringRepeatedSaves(SaveSetup::Plain, 150);
}
// No temporary file can be made here, so the live file itself is written over and a kill can fall
// during that very write.
TEST_F(ScoreFileTest, KillDuringSavesIntoAReadOnlyDirectory) {
    KillDuringRepeatedSaves(SaveSetup::ReadOnlyDirectory, 300);
}
TEST_F(ScoreFileTest, KillDuringSavesWithADirectoryInTheTemporaryFilesPlace) {
    KillDuringRepeatedSaves(SaveSetup::DirectoryAtTemp, 300);
}
TEST_F(ScoreFileTest, KillDuringSavesWithASymlinkInTheTemporaryFilesPlace) {
    KillDuringRepeatedSaves(SaveSetup::SymlinkAtTemp, 300);
}
TEST_F(ScoreFileTest, KillDuringSavesWithAFifoInTheTemporaryFilesPlace) {
    KillDuringRepeatedSaves(SaveSetup::FifoAtTemp, 300);
}

// "zdat score new" writes through the game's save: killed at random moments
// while it writes over and over, it always leaves a whole, valid file.
TEST_F(ScoreFileTest, KillDuringScoreNewNeverLeavesABrokenFile) {
    // Starts from a populated file, whose names and scores differ from what the tool writes, so
    // its first completed run is visible as a change.
    FillState();
    ASSERT_EQ(SaveScoreFile(), 1);
    // The loop stops with status 1 as soon as one run of the tool fails. The shell then exits by
    // itself, which the signal check in each round reports as a failure.
    const std::string loop =
        std::string("while :; do '") + ZDAT_PATH + "' score new '" + file_.string() + "' || exit 1; done";
    // The kills must be spread over whole runs of the tool, however slow it
    // starts (a sanitizer build).
    const auto t0 = std::chrono::steady_clock::now();
    // Three runs are averaged to find the length of one. If they take 60000 microseconds in all,
    // one run counts as 20000 and the random delay goes up to 40000.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(
            std::system(("'" + std::string(ZDAT_PATH) + "' score new '" + file_.string() + "'").c_str()), 0);
    const auto run_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count() /
        3;
    const int max_delay_us = static_cast<int>(std::clamp<long long>(2 * run_us, 5000, 2000000));
    // The timing runs have replaced the file with the tool's own, so the populated one is written
    // again before the rounds begin.
    FillState();
    ASSERT_EQ(SaveScoreFile(), 1);
    std::mt19937 rng(777);
    std::vector<uint8_t> last_bytes;
    std::vector<fs::path> snapshots;
    fs::create_directory(dir_ / "snaps");
    // The file the tool starts from is the first one the reader checks.
    last_bytes = ReadBytes(file_);
    snapshots.push_back(dir_ / "snaps" / "0");
    WriteBytes(snapshots.back(), last_bytes);
    for (int round = 0; round < 300; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The shell gets its own process group, so that one signal reaches it and the tool it
            // is running. Parent and child both make the call, so the group exists before the kill
            // whichever of them runs first; the parent's call may fail once the child has executed
            // the shell, which does no harm.
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", loop.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(pid, pid);
        if (round == 0) {
            // The first round lets one run finish, so the tool's own file is
            // seen however busy the machine is.
            const auto populated = ReadBytes(snapshots.front());
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            bool landed = false;
            while (!landed && std::chrono::steady_clock::now() < until) {
                const auto now_bytes = ReadBytes(file_);
                // Both conditions are needed: the bytes must differ from the populated file and
                // must already load as a valid one.
                landed =
                    now_bytes != populated && LoadScoreFileFromBytes(now_bytes.data(), now_bytes.size()) == 1;
                if (!landed) usleep(200);
            }
            if (!landed) kill(-pid, SIGKILL);
            ASSERT_TRUE(landed) << "no run of the tool completed";
        }
        usleep(std::uniform_int_distribution<int>(0, max_delay_us)(rng));
        // The negative pid addresses the whole group. Killing the shell alone would leave a
        // running tool that could still replace the file during the checks.
        kill(-pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // The loop runs until it is killed, so a normal exit means that a run of the tool returned
        // an error.
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the tool failed";
        const auto bytes = ReadBytes(file_);
        ASSERT_EQ(bytes.size(), static_cast<size_t>(ScoreFileSize)) << "round " << round;
        ASSERT_EQ(LoadScoreFileFromBytes(bytes.data(), bytes.size()), 1) << "round " << round;
        if (bytes != last_bytes) {
            snapshots.push_back(dir_ / "snaps" / std::to_string(snapshots.size()));
            WriteBytes(snapshots.back(), bytes);
            last_bytes = bytes;
        }
    }
    // Two snapshots are also what the reader needs to put an index before its keys; with one, the
    // lookups below would find nothing.
    ASSERT_GE(snapshots.size(), 2u) << "the tool wrote its file";
    auto f = RunPythonReader(dir_, snapshots);
    for (size_t k = 0; k < snapshots.size(); ++k) {
        const std::string key = std::to_string(k) + ":";
        EXPECT_EQ(f[key + "size"], "1924") << k;
        EXPECT_EQ(f[key + "id0"], "CFPB_ZEPHRANT|1") << k;
        EXPECT_EQ(f[key + "entriesok"], "1") << k;
        EXPECT_EQ(f[key + "crcok"], "1") << k;
    }
    // The last snapshot must come from the tool and carry only default names, with Alice, Bob and
    // Dave of the starting file gone.
    EXPECT_EQ(f[std::to_string(snapshots.size() - 1) + ":names"], "Player 1|Player 2|Player 1|Player 2");
}

}  // namespace
