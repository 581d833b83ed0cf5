// The score report against an independent Python encoder and decoder
// (tests/resources/score_report_reference.py, zlib's CRC-32), its address
// through Python's urllib, the host setting, and what sending it does on the
// headless platform.
#include "resources/score_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "resources/byte_order.h"
#include "resources/score_file.h"
#include "support/engine_state.h"
#include "support/oracle.h"
#include "support/run_command.h"

namespace {

const std::string kReference = std::string(ZEPH_SOURCE_DIR) + "/tests/resources/score_report_reference.py";

using zeph_test::RunCommandWithInput;

// Writes two lower-case hex digits for each byte, so three chars hold one pair and its NUL. The
// length is passed in, which keeps zero bytes inside a report or a name in the output.
std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// The initialisers in the tests follow this field order: score, world, mission, difficulty, id.
// BuildScoreReport takes the difficulty before the world, so the two orders must not be mixed up.
struct ReportInput {
    int32_t score, world, mission, difficulty, id;
    std::string name;
    uint32_t nonce;
};

// Ours, as the game builds it.
std::string Encode(const ReportInput& in, ScoreReport* report, char* letters) {
    // The id is no argument of BuildScoreReport. It comes from the settings, so it has to be set
    // before the report is built.
    CurrentSettings.InstallationId = in.id;
    BuildScoreReport(report, in.name.c_str(), in.score, in.difficulty, in.world, in.mission);
    EncodeScoreReport(report, letters, in.nonce);
    // Taken after encoding, so the text covers what EncodeScoreReport itself writes into the
    // report.
    return Hex(report->Bytes, ScoreReportSize);
}

// Both ends of each test clear the engine state and the two environment variables, since the host
// can come from either one. A host left over from the caller's shell or from an earlier test would
// change what sending does.
class ScoreReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zeph_test::ResetEngineState();
        unsetenv("ZEPHRANT_SCORE_HOST");
        // No config file of the user's is read.
        setenv("XDG_CONFIG_HOME", "/nonexistent-zephrant-test", 1);
    }
    void TearDown() override {
        unsetenv("ZEPHRANT_SCORE_HOST");
        unsetenv("XDG_CONFIG_HOME");
        // Runs after each test, also after those that never started the platform. It comes before
        // the state reset, so the window is gone by the time the engine state is cleared.
        plat::Shutdown();
        zeph_test::ResetEngineState();
    }
};

// Crosses 3 scores, 3 difficulties, 5 names and 4 nonces into 180 cases. The names cover the empty
// one, one of exactly 11 bytes, longer ones and bytes above 0x7F. In the last name the 11-byte
// limit falls between the two bytes of a UTF-8 letter, so the cut counts bytes and not characters.
std::vector<ReportInput> InputTable() {
    const std::vector<std::string> names = {"", "Elevenchars", "Twenty characters!!!",
                                            std::string("R\xe9my \xff\x80", 7),
                                            std::string("\xc3\xa9t\xc3\xa9 d\xc3\xa9j\xc3\xa0 vu!!", 18)};
    std::vector<ReportInput> table;
    int32_t k = 0;
    for (int32_t score : {0, 1, 2147483647})
        for (int32_t difficulty : {0, 1, 2})
            for (const std::string& name : names)
                for (uint32_t nonce : {0u, 0xFFFFFFFFu, 0x12345678u, 0x80000001u}) {
                    // The running number varies the other fields without multiplying the cases.
                    // Case 1 gets world 1, mission 2 and id 1000003; case 3 gets world 3, mission
                    // 4 and id -4. The largest id, 1000003 * 179, still fits in 32 bits.
                    ++k;
                    table.push_back({score, k % 7, k % 5 + 1, difficulty, k % 3 == 0 ? -1 - k : 1000003 * k,
                                     name, nonce});
                }
    return table;
}

TEST_F(ScoreReportTest, BytesAndLettersEqualTheReferenceEncoderAndDecodeBackWithValidCrcs) {
    const std::vector<ReportInput> table = InputTable();
    std::string input;
    // One line per case with fields parted by blanks. The name goes as hex because it may hold
    // blanks and non-ASCII bytes, and an empty name becomes "-" so that the number of fields stays
    // the same.
    for (const ReportInput& in : table)
        input +=
            std::to_string(in.score) + " " + std::to_string(in.world) + " " + std::to_string(in.mission) +
            " " + std::to_string(in.difficulty) + " " + std::to_string(in.id) + " " +
            (in.name.empty() ? "-" : Hex(reinterpret_cast<const uint8_t*>(in.name.data()), in.name.size())) +
            " " + std::to_string(in.nonce) + " https://scores.example.org/z/\n";
    std::vector<std::string> expected;
    const bool ran = RunCommandWithInput("python3 '" + kReference + "' encode", input, &expected);
    // Answers are matched to cases by index, so the reference must give exactly one line for each
    // input line.
    ZEPH_NEED_ORACLE(ran && expected.size() == table.size(), "python3");

    std::string letterLines;
    std::vector<std::string> ourBytes;
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i << " name \"" << table[i].name << "\"");
        ScoreReport report;
        char letters[ScoreReportLettersSize];
        // Filling the buffer first makes the zero check below meaningful: any zero found after the
        // letters was written by the encoder.
        std::memset(letters, 'x', sizeof letters);
        const std::string bytes = Encode(table[i], &report, letters);
        const std::string address =
            ScoreReportAddress(UsableScoreHost("https://scores.example.org/z/"), letters);
        // Letters are read as a C string here, which relies on the zeros that the next line
        // checks.
        EXPECT_EQ(bytes + " " + letters + " " + address, expected[i]);
        for (int32_t j = ScoreReportLetterCount; j < ScoreReportLettersSize; ++j) EXPECT_EQ(letters[j], 0);
        // The user name stays empty; the player name keeps 11 characters and its NUL.
        for (int32_t j = ReportUserNameAt; j < ReportUserNameAt + ReportUserNameSize; ++j)
            EXPECT_EQ(report.Bytes[j], 0);
        // The name starts at byte 76 and keeps at most 11 bytes, 76 to 86, so byte 87 is its NUL
        // even for a longer name. "Twenty characters!!!" is stored as "Twenty char".
        EXPECT_EQ(report.Bytes[87], 0);
        const size_t kept = std::min<size_t>(table[i].name.size(), 11);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(report.Bytes + 76), kept),
                  table[i].name.substr(0, kept));
        letterLines += std::string(letters) + "\n";
        ourBytes.push_back(bytes);
    }

    std::vector<std::string> decoded;
    // Python has already answered above, so a failure here is a real one and is asserted rather
    // than put down to a missing interpreter.
    ASSERT_TRUE(RunCommandWithInput("python3 '" + kReference + "' decode", letterLines, &decoded));
    ASSERT_EQ(decoded.size(), ourBytes.size());
    // The decoder starts from the letters alone, so equal bytes prove that masking and lettering
    // can be undone. The "ok" is its verdict on the checksums.
    for (size_t i = 0; i < decoded.size(); ++i) EXPECT_EQ(decoded[i], ourBytes[i] + " ok") << "case " << i;
}

TEST_F(ScoreReportTest, NonceLettersMaskingAndTheLetterPairs) {
    ReportInput in{123456, 2, 3, 1, 77, "Ace", 0xA1B2C3D4u};
    ScoreReport report;
    char a[ScoreReportLettersSize], b[ScoreReportLettersSize];
    Encode(in, &report, a);
    // The last 8 letters are the nonce's bytes, unmasked.
    for (int32_t i = 0; i < 4; ++i) {
        // The low byte comes first, and within a byte the low four bits pick from alphabet A and
        // the high four from B. For 0xA1B2C3D4 the first byte is 0xD4, giving ReportAlphabetA[4]
        // and then ReportAlphabetB[13].
        const uint8_t v = uint8_t(in.nonce >> (8 * i));
        EXPECT_EQ(a[200 + 2 * i], ReportAlphabetA[v & 15]);
        EXPECT_EQ(a[201 + 2 * i], ReportAlphabetB[v >> 4]);
    }
    // Differs from the first nonce in its lowest bit only. The comparison stops at letter 200,
    // because the nonce's own letters would differ in any case.
    in.nonce = 0xA1B2C3D5u;
    Encode(in, &report, b);
    EXPECT_NE(std::string(a, 200), std::string(b, 200)) << "the same score and player under another nonce";

    // Score byte 0 through all 256 values: 256 distinct first letter pairs.
    std::set<std::string> pairs;
    for (int32_t v = 0; v < 256; ++v) {
        // Only the low byte of the score changes, and the nonce stays fixed. Byte 0 still equals v
        // after encoding, so the masking shows in the letters and not in the report.
        in.score = 0x01020300 | v;
        Encode(in, &report, a);
        ASSERT_EQ(report.Bytes[0], v);
        pairs.insert(std::string(a, 2));
    }
    EXPECT_EQ(pairs.size(), 256u);
}

TEST_F(ScoreReportTest, TheAddressParsesWithTheHostThePageAndTheLetters) {
    ReportInput in{987654, 4, 2, 2, 5, "Player", 42};
    ScoreReport report;
    char letters[ScoreReportLettersSize];
    Encode(in, &report, letters);
    const std::string address = ScoreReportAddress(UsableScoreHost("http://127.0.0.1:8080"), letters);
    // Strict parsing makes Python raise an error on a malformed query. The 208 letters must
    // alternate between the alphabets, A at even places and B at odd ones.
    const std::string check =
        "import sys, urllib.parse as u\n"
        "p = u.urlsplit(sys.argv[1]); q = u.parse_qs(p.query, strict_parsing=True)\n"
        "A, B = set('" +
        std::string(ReportAlphabetA) + "'), set('" + ReportAlphabetB +
        "')\n"
        "sc = q['sc'][0]\n"
        "ok = (p.scheme, p.netloc) == ('http', '127.0.0.1:8080') and p.path.endswith('hico.php') \\\n"
        "  and q['tt'] == ['z'] and len(q['sc']) == 1 and len(sc) == 208 \\\n"
        "  and all(sc[i] in A for i in range(0, 208, 2)) and all(sc[i] in B for i in range(1, 208, 2))\n"
        "print('ok' if ok else 'bad')\n";
    std::vector<std::string> out;
    // The script goes in on standard input, and the quotes keep the shell from acting on the "?"
    // and "&" of the address.
    const bool parsed = RunCommandWithInput("python3 - '" + address + "'", check, &out);
    ZEPH_NEED_ORACLE(parsed && !out.empty(), "python3");
    EXPECT_EQ(out[0], "ok") << address;

    // zdat report prints the address the reference encoder builds.
    int code = -1;
    // The shell's printf turns \351 into the single byte E9, so the tool receives a name that is
    // not valid UTF-8. The reference gets the same five bytes below as 5a6fe92051.
    const std::string printed =
        zeph_test::RunCommand(std::string(ZDAT_PATH) +
                                  " report --score 987654 --world 4 --mission 2 --difficulty 2 --id -9 "
                                  "--name \"$(printf 'Zo\\351 Q')\""
                                  " --nonce 4294967295 --host https://scores.example.org",
                              &code);
    ASSERT_EQ(code, 0);
    std::vector<std::string> expected;
    ASSERT_TRUE(RunCommandWithInput("python3 '" + kReference + "' encode",
                                    "987654 4 2 2 -9 5a6fe92051 4294967295 https://scores.example.org\n",
                                    &expected));
    ASSERT_EQ(expected.size(), 1u);
    std::istringstream fields(expected[0]);
    std::string bytes, refLetters, refAddress;
    fields >> bytes >> refLetters >> refAddress;
    EXPECT_EQ(printed, "bytes: " + bytes + "\nletters: " + refLetters + "\naddress: " + refAddress + "\n");
    // With nothing but a score given, the tool has to end with exit code 2.
    EXPECT_NE(zeph_test::RunCommand(std::string(ZDAT_PATH) + " report --score 1 2>/dev/null", &code), "x");
    EXPECT_EQ(code, 2);
}

TEST_F(ScoreReportTest, OnlyHttpAddressesOfSafeCharactersAreUsableHosts) {
    struct Case {
        const char* host;
        const char* usable;
    } cases[] = {
        {"http://scores.example.org", "http://scores.example.org"},
        {"https://x.example/zeph/", "https://x.example/zeph"},
        {"https://[::1]:8443", "https://[::1]:8443"},
        {"ftp://x", ""},
        {"-x", ""},
        {"http://a b", ""},
        {"http://", ""},
        {"https:///", ""},
        {"HTTP://upper.example", ""},
        {"http://x/?q=1", ""},
        {"http://x/#f", ""},
        {"http://x\"y", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(UsableScoreHost(c.host), c.usable) << c.host;
}

// Starts the headless platform with a main window, as the game has one.
void StartWithWindow() {
    // A failed ASSERT leaves this helper only, and the calling test goes on.
    ASSERT_TRUE(plat::InitWithArgs({"--headless"}));
    ASSERT_NE(plat::CreateMainWindow("ZephrantTest", "Zephrant", 640, 480, plat::DefaultWindowProc), 0);
    plat::ShowMainWindow();
    // Drops the entries made by starting up, so the tests can compare the whole journal with what
    // sending adds.
    plat::headless::ClearJournal();
}

TEST_F(ScoreReportTest, SendingMinimisesWaitsOpensTheAddressAndWaits) {
    StartWithWindow();
    setenv("ZEPHRANT_SCORE_HOST", "https://scores.example.org/", 1);
    // SendScoreReport takes no difficulty. It uses the setting, which is why the expected report
    // below is built with 1.
    CurrentSettings.Difficulty = 1;
    CurrentSettings.InstallationId = 31337;
    plat::headless::AdvanceMs(12345);
    const double before = plat::headless::TimeMs();
    // The nonce comes from the clock at the moment of the call. It has to be read beforehand,
    // since sending moves the virtual clock on by 1000 ms.
    const uint32_t time = plat::MultimediaTimeMs();
    SendScoreReport("A player name of many letters", 4321, 3, 2);
    EXPECT_EQ(plat::headless::TimeMs() - before, 1000.0);
    EXPECT_TRUE(plat::IsMainWindowMinimized());

    ScoreReport report;
    char letters[ScoreReportLettersSize];
    BuildScoreReport(&report, "A player name of many letters", 4321, 1, 3, 2);
    EncodeScoreReport(&report, letters, time ^ ReportNonceXor);
    // The journal is compared as a whole, so the order counts: the window is minimised before the
    // address opens.
    EXPECT_EQ(
        plat::headless::Journal(),
        (std::vector<std::string>{
            "window minimize", "open https://scores.example.org/hico.php?tt=z&sc=" + std::string(letters)}));
    // These read the report rebuilt here. The journal comparison ties it to the one sent, since
    // both gave the same letters.
    EXPECT_EQ(LoadLeI32(report.Bytes + ReportScoreAt), 4321);
    EXPECT_EQ(LoadLeI32(report.Bytes + ReportWorldAt), 3);
    EXPECT_EQ(LoadLeI32(report.Bytes + ReportMissionAt), 2);
    EXPECT_EQ(LoadLeI32(report.Bytes + ReportVersionAt), 151);
    EXPECT_EQ(LoadLeI32(report.Bytes + ReportSenderIdAt), 31337);
}

TEST_F(ScoreReportTest, WithoutAUsableHostNothingHappens) {
    StartWithWindow();
    // The process id keeps test runs at the same time out of each other's directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zeph_score_host_test_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "zephrant");
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    // No config file exists yet, so each of these hosts leaves nothing to fall back on. The
    // unchanged clock shows that the call returns before its first wait.
    for (const char* host : {"ftp://x", "-x", "http://a b", ""}) {
        SCOPED_TRACE(host);
        setenv("ZEPHRANT_SCORE_HOST", host, 1);
        const double before = plat::headless::TimeMs();
        SendScoreReport("Ace", 100, 1, 1);
        EXPECT_EQ(plat::headless::TimeMs(), before);
        EXPECT_TRUE(plat::headless::Journal().empty());
        EXPECT_FALSE(plat::IsMainWindowMinimized());
    }
    unsetenv("ZEPHRANT_SCORE_HOST");
    SendScoreReport("Ace", 100, 1, 1);
    EXPECT_TRUE(plat::headless::Journal().empty()) << "none by default";

    // The config file's first line, when the environment says nothing.
    std::ofstream(dir / "zephrant" / "score-host") << "http://from.config.example\nhttp://second.line\n";
    SendScoreReport("Ace", 100, 1, 1);
    // Asserted because the next line indexes the second entry.
    ASSERT_EQ(plat::headless::Journal().size(), 2u);
    // A match at position 0 is a prefix test. The letters after it depend on the clock and are
    // left out.
    EXPECT_EQ(plat::headless::Journal()[1].rfind("open http://from.config.example/hico.php?tt=z&sc=", 0), 0u);
    std::filesystem::remove_all(dir);
}

}  // namespace
