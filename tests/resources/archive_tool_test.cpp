// The zdat archive commands, run as a separate program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lib/archive_writer.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"

namespace fs = std::filesystem;

namespace {

// `code` is the exit status, or 128 plus the signal number when a signal ended the command, so a
// crash (139 for signal 11) can't pass for the tool's own 0 or 1.
struct ToolRun {
    int code;
    std::string out;
    std::string err;
};

class ArchiveToolTest : public ::testing::Test {
  protected:
    // The process id and test name keep tests that run at the same time out of each other's
    // directories. Clearing first removes what an interrupted run with the same name may have
    // left.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zeph_tool_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Tests may mount an archive from `dir_`, so it is unmounted before its file goes and can't
    // stay mounted for the next test.
    void TearDown() override {
        UnmountAllArchives();
        fs::remove_all(dir_);
    }
    std::string P(const std::string& rel) const { return (dir_ / rel).string(); }
    // Makes one shell word. A quote inside closes the word, adds an escaped quote and opens it
    // again: `it's` becomes `'it'\''s'`.
    static std::string Quote(const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }
    // Runs the tool through the shell and waits for it. Both streams go to fixed files that the
    // next call overwrites, so the result carries copies of their text.
    ToolRun Zdat(const std::vector<std::string>& args) {
        std::string cmd = Quote(ZDAT_PATH);
        for (const auto& a : args) cmd += " " + Quote(a);
        cmd += " >" + Quote(P("out.txt")) + " 2>" + Quote(P("err.txt"));
        const int status = std::system(cmd.c_str());
        ToolRun r{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), Slurp(P("out.txt")),
                  Slurp(P("err.txt"))};
        return r;
    }
    // Reads in binary so that member bytes survive unchanged. A file that can't be opened gives an
    // empty string, the same as an empty file.
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path dir_;
};

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// The fixed seed gives the same names and contents each run. One set of files passes through pack,
// verify, extract, list, the game's own reader, cat and crc32, with `files` as the reference
// throughout.
TEST_F(ArchiveToolTest, PackExtractRoundTripOfAFewHundredFiles) {
    std::mt19937 rng(2024);
    const char* dirs[] = {"RES", "RES/TGA", "RES/WAVE/MECH", "RES/WAVE/SPEECH", "RES/ANIM/SSHIPS", "LEVELS"};
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (int i = 0; i < 300; ++i) {
        const std::string d = dirs[rng() % 6];
        // The index makes each name unique whatever the random letters are, even when case is
        // ignored. The longest possible name has 44 characters: 15 for the directory, 6 for a part
        // like `/F299_`, 19 letters and 4 for the extension.
        std::string name = d + "/F" + std::to_string(i) + "_";
        const size_t extra = rng() % 20;
        for (size_t k = 0; k < extra; ++k) name += static_cast<char>('A' + rng() % 26);
        name += ".DAT";
        ASSERT_LT(name.size(), 64u);
        size_t size = rng() % 8000;
        // Files 0, 50, 100 and so on are empty, and files 1, 98, 195 and 292 get at least 200000
        // bytes. No index meets both conditions.
        if (i % 50 == 0) size = 0;
        if (i % 97 == 1) size = 200000 + rng() % 100000;
        files.push_back({name, RandomBytes(rng, size)});
    }
    for (const auto& [n, d] : files) {
        fs::create_directories(fs::path(P("src/" + n)).parent_path());
        ASSERT_TRUE(zdat::WriteBytesToFile(P("src/" + n), d));
    }
    ToolRun r = Zdat({"pack", P("Z.DAT"), P("src")});
    ASSERT_EQ(r.code, 0) << r.err;
    r = Zdat({"verify", P("Z.DAT")});
    EXPECT_EQ(r.code, 0) << r.err;
    r = Zdat({"extract", P("Z.DAT"), P("out")});
    ASSERT_EQ(r.code, 0) << r.err;
    // A recursive diff also fails on a file present on one side only, so this catches lost and
    // invented files as well as changed bytes.
    EXPECT_EQ(std::system(("diff -r " + Quote(P("src")) + " " + Quote(P("out"))).c_str()), 0);

    // list: one member a line, name TAB size, names with backslashes, sorted.
    r = Zdat({"list", P("Z.DAT")});
    ASSERT_EQ(r.code, 0);
    std::istringstream lines(r.out);
    std::string line;
    std::vector<std::string> listed;
    while (std::getline(lines, line)) listed.push_back(line);
    ASSERT_EQ(listed.size(), files.size());
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    for (const auto& [n, d] : files) {
        std::string member = n;
        std::replace(member.begin(), member.end(), '/', '\\');
        EXPECT_NE(std::find(listed.begin(), listed.end(), member + "\t" + std::to_string(d.size())),
                  listed.end())
            << member;
    }

    // The game finds every member in any letter case.
    ASSERT_EQ(MountArchive(P("Z.DAT").c_str()), 1);
    // Steps of 7 start at index 0, an empty file, so a member of size zero must still give a
    // non-null buffer. Index 98, one of the large files, is also among those read.
    for (size_t i = 0; i < files.size(); i += 7) {
        std::string asked = files[i].first;
        std::replace(asked.begin(), asked.end(), '/', '\\');
        for (char& c : asked)
            if (rng() & 1) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        int32_t size = -1;
        uint8_t* b = ReadWholeFile(asked.c_str(), &size);
        ASSERT_NE(b, nullptr) << asked;
        EXPECT_EQ(static_cast<size_t>(size), files[i].second.size());
        EXPECT_TRUE(std::equal(files[i].second.begin(), files[i].second.end(), b));
        FreeMemory(b);
    }

    // cat in lower case, crc32 against zlib.
    std::string member = files[1].first;
    // File 1 is one of the large ones, so cat has to pass at least 200000 arbitrary bytes through
    // unchanged, zero bytes and newlines included.
    std::replace(member.begin(), member.end(), '/', '\\');
    for (char& c : member) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r = Zdat({"cat", P("Z.DAT"), member});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.out, std::string(files[1].second.begin(), files[1].second.end()));
    EXPECT_EQ(Zdat({"cat", P("Z.DAT"), "RES\\NOT_THERE"}).code, 1);
    // These cover the empty file (CRC 00000000), a large one and two of ordinary size.
    for (size_t i : {0u, 1u, 2u, 3u}) {
        r = Zdat({"crc32", P("src/" + files[i].first)});
        ASSERT_EQ(r.code, 0);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08lx\n",
                      crc32(0L, files[i].second.data(), static_cast<uInt>(files[i].second.size())));
        EXPECT_EQ(r.out, hex);
    }
}

TEST_F(ArchiveToolTest, PackRefusesNamesTheArchiveCannotHold) {
    fs::create_directories(P("long"));
    // The name counts from the packed directory, so it is exactly 64 characters, one more than the
    // 63 the error message has to mention.
    ASSERT_TRUE(zdat::WriteBytesToFile(P("long/") + std::string(64, 'N'), {1}));
    ToolRun r = Zdat({"pack", P("L.DAT"), P("long")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("63"), std::string::npos) << r.err;
    fs::create_directories(P("case"));
    // These two names differ only in case. They are separate files only on a case-sensitive file
    // system, which this check needs.
    ASSERT_TRUE(zdat::WriteBytesToFile(P("case/abc.txt"), {1}));
    ASSERT_TRUE(zdat::WriteBytesToFile(P("case/ABC.TXT"), {2}));
    EXPECT_EQ(Zdat({"pack", P("C.DAT"), P("case")}).code, 1);
    fs::create_directories(P("empty"));
    EXPECT_EQ(Zdat({"pack", P("E.DAT"), P("empty")}).code, 1);
    // A refused pack must not leave an output file behind.
    EXPECT_FALSE(fs::exists(P("E.DAT")));
}

TEST_F(ArchiveToolTest, VerifyRefusesEveryTruncationWithOneLine) {
    std::mt19937 rng(3);
    zdat::ArchiveWriter w;
    ASSERT_TRUE(w.Add("RES\\ONE", RandomBytes(rng, 30)));
    ASSERT_TRUE(w.Add("RES\\TWO", RandomBytes(rng, 20)));
    const std::vector<uint8_t> good = w.Build();
    ASSERT_TRUE(zdat::WriteBytesToFile(P("G.DAT"), good));
    EXPECT_EQ(Zdat({"verify", P("G.DAT")}).code, 0);
    // Goes in steps of 13 from the empty file, then byte by byte near the end. For 100 bytes the
    // lengths are 0, 13, ... 91, then 92 to 99, so cuts of just a few bytes are all tried.
    for (size_t n = 0; n < good.size(); n += (n + 13 < good.size() ? 13 : 1)) {
        ASSERT_TRUE(zdat::WriteBytesToFile(P("T.DAT"), std::vector<uint8_t>(good.begin(), good.begin() + n)));
        ToolRun r = Zdat({"verify", P("T.DAT")});
        EXPECT_EQ(r.code, 1) << n;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Corruptions: refused or accepted, never a crash.
    for (int i = 0; i < 60; ++i) {
        std::vector<uint8_t> bad = good;
        // The XOR value is 1 to 255, never 0, so the byte always changes. Offsets run from 0 to
        // 471, so the archive must have at least 472 bytes.
        bad[rng() % (280 + 2 * 96)] ^= static_cast<uint8_t>(1 + rng() % 255);
        ASSERT_TRUE(zdat::WriteBytesToFile(P("C.DAT"), bad));
        const int code = Zdat({"verify", P("C.DAT")}).code;
        EXPECT_TRUE(code == 0 || code == 1) << code;
    }
}

// Runs program with args in dir, its standard error into dir/err.txt; kills
// it when it has not ended after `limit` (a hang). The exit code, or -1.
int RunWithDeadline(const fs::path& dir, const std::vector<std::string>& args, std::chrono::seconds limit) {
    // A steady clock keeps the deadline right when the system time is changed during the wait.
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The directory changes first because `err.txt` is a relative name, as are file names in
        // the arguments.
        if (chdir(dir.c_str()) != 0 || !std::freopen("err.txt", "w", stderr) ||
            !std::freopen("/dev/null", "w", stdout))
            _exit(127);
        // The child would otherwise inherit these from whoever runs the tests, and the result
        // could depend on their environment.
        unsetenv("ZEPHRANT_INSTALL_PATH");
        unsetenv("ZEPHRANT_SCORE_DIR");
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        // The pointers borrow the strings in `args`, which outlive the call. `execv` needs the
        // closing null and does not search PATH, so the first argument must be a path.
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when `execv` fails. `_exit` skips the exit handlers and buffered output
        // copied from the test process.
        _exit(127);
    }
    int status = 0;
    // With WNOHANG, 0 means the child is still running, so the loop polls about every 2 ms until
    // it ends or the limit passes.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - t0 > limit) {
            kill(pid, SIGKILL);
            // SIGKILL can't be ignored, so this wait ends soon; it collects the child so that no
            // zombie remains.
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(2000);
    }
    // Death by a signal gives -1, like a timeout or a failed fork, unlike `Zdat`, which reports
    // 128 plus the signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A FIFO named "ZEPHRANT.DAT" is no archive: the game ends as without data
// (exit code 0) and the tool refuses it with its reason, both at once instead
// of blocking in the open. The archive's name matches in any letter case.
TEST_F(ArchiveToolTest, AFifoArchiveEndsTheGameAndTheToolAtOnce) {
    // A plain open of a FIFO for reading waits for a writer, and none ever comes here. The
    // deadline turns such a wait into a -1.
    ASSERT_EQ(mkfifo(P("ZEPHRANT.DAT").c_str(), 0600), 0);
    const int game =
        RunWithDeadline(dir_, {ZEPHRANT_PATH, "--headless", "--trace=startup"}, std::chrono::seconds(20));
    EXPECT_EQ(game, 0) << "the game blocked or failed";
    EXPECT_NE(Slurp(P("err.txt")).find("trace startup: ended: no data archive"), std::string::npos)
        << Slurp(P("err.txt"));
    const int tool = RunWithDeadline(dir_, {ZDAT_PATH, "verify", "ZEPHRANT.DAT"}, std::chrono::seconds(20));
    EXPECT_EQ(tool, 1) << "the tool blocked or accepted a FIFO";
    // Each run reopens `err.txt` for writing, which empties it, so the game's trace is gone and
    // the whole text can be compared.
    EXPECT_EQ(Slurp(P("err.txt")), "zdat verify: ZEPHRANT.DAT: not a regular file\n");

    // With the FIFO gone, the lower-case file is the only candidate left.
    fs::remove(P("ZEPHRANT.DAT"));
    zdat::ArchiveWriter w;
    ASSERT_TRUE(w.Add("RES\\ONE", {1}));
    ASSERT_TRUE(zdat::WriteBytesToFile(P("zephrant.dat"), w.Build()));
    fs::path script = dir_ / "run.zs";
    // The temporary stream closes at the end of this statement, so the script is on disk before
    // the game starts.
    std::ofstream(script) << "close\n";
    EXPECT_EQ(RunWithDeadline(dir_, {ZEPHRANT_PATH, "--headless", "--script", "run.zs", "--trace=startup"},
                              std::chrono::seconds(60)),
              0);
    // Mounted: the start-up gets past the data to the table, which this archive lacks.
    EXPECT_NE(Slurp(P("err.txt")).find("trace startup: ended: table loading"), std::string::npos)
        << Slurp(P("err.txt"));
}

TEST_F(ArchiveToolTest, ExtractKeepsHostileNamesInsideTheTarget) {
    zdat::ArchiveWriter w;
    // From `deep/er/out`, two steps up lead to `deep/EVIL.TXT`. The nested target keeps that path,
    // and the one above it, inside the test directory.
    ASSERT_TRUE(w.Add("..\\..\\EVIL.TXT", {1}));
    ASSERT_TRUE(w.Add("\\ABS.TXT", {2}));
    ASSERT_TRUE(w.Add("RES\\GOOD.TXT", {3}));
    // Differs from the member before it only in case, so both stand for the same file.
    ASSERT_TRUE(w.AddDuplicate("res\\good.txt", {4}));
    ASSERT_TRUE(zdat::WriteBytesToFile(P("H.DAT"), w.Build()));
    fs::create_directories(P("deep/er"));
    ToolRun r = Zdat({"extract", P("H.DAT"), P("deep/er/out")});
    // The exit code reports the refused names, yet the good member is still extracted, as the last
    // check shows.
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(fs::exists(P("deep/EVIL.TXT")));
    EXPECT_FALSE(fs::exists(P("EVIL.TXT")));
    EXPECT_FALSE(fs::exists("/ABS.TXT"));
    EXPECT_EQ(Slurp(P("deep/er/out/RES/GOOD.TXT")), std::string(1, '\3'));  // the first of the duplicates
}

}  // namespace
