/*
 * Script text goes through three stages here: a reader is opened on memory or on an archive
 * member, hands out one line at a time, and splits the current line into tokens that the number
 * parsers then read. The line and its tokens live in the reader, so they must be used before the
 * next read. Small helpers drive whole texts through these stages and return plain vectors, which
 * lets most tests compare against literal lists. The last test runs the same path over a mounted
 * archive and compares the command-line tool's output with it.
 */
#include "resources/script_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "lib/archive_writer.h"
#include "lib/container_writer.h"
#include "resources/file_layer.h"

namespace {

using Lines = std::vector<std::string>;
using Tokens = std::vector<std::string>;
namespace fs = std::filesystem;

// The size is passed along with the pointer, so NUL bytes inside the text reach the reader instead
// of ending it.
void Open(ScriptReader* r, const std::string& text) {
    ASSERT_EQ(OpenScriptReaderText(r, reinterpret_cast<const uint8_t*>(text.data()),
                                   static_cast<uint32_t>(text.size())),
              1);
}

// Collects lines until the reader returns 0. A non-zero upper asks for upper case.
Lines ReadLines(ScriptReader* r, int32_t upper = 0) {
    Lines lines;
    // Bounded, so a reader that fails to move on shows up as a failure.
    for (int guard = 0; guard < 100000 && ReadScriptLine(r, upper); ++guard) {
        // Copies by the stored length, so the result does not depend on where a NUL stands in the
        // buffer.
        lines.emplace_back(r->line, static_cast<size_t>(r->lineLength));
    }
    return lines;
}

Lines LinesOf(const std::string& text, int32_t upper = 0) {
    // One reader serves all calls, so opening a new text has to clear the position and the line
    // left by the one before.
    static ScriptReader r;
    Open(&r, text);
    Lines lines = ReadLines(&r, upper);
    CloseScriptReader(&r);
    return lines;
}

// Splits the first line only. A text without any line gives no tokens, and so does a line that is
// empty once its comment is cut, although splitting it still returns 1.
Tokens TokensOf(const std::string& line) {
    static ScriptReader r;
    Open(&r, line);
    Tokens tokens;
    if (ReadScriptLine(&r, 0)) {
        EXPECT_EQ(SplitScriptLine(&r), 1);
        for (int32_t i = 0; i < r.tokenCount; ++i) tokens.emplace_back(r.tokens[i]);
    }
    CloseScriptReader(&r);
    return tokens;
}

}  // namespace

TEST(ScriptLines, LineEndsBlankLinesCommentsAndCase) {
    const Lines abc = {"alpha", "beta 2", "gamma"};
    EXPECT_EQ(LinesOf("alpha\r\nbeta 2\r\ngamma\r\n"), abc);
    EXPECT_EQ(LinesOf("alpha\nbeta 2\ngamma"), abc);
    EXPECT_EQ(LinesOf("alpha\rbeta 2\rgamma\r"), abc);
    // A whole run of CR and LF ends one line, so blank lines vanish.
    EXPECT_EQ(LinesOf("alpha\r\n\r\n\n\rbeta 2\n\n\ngamma\n\n"), abc);
    // '#' cuts the line; a comment line is still a line (empty).
    EXPECT_EQ(LinesOf("speed 3 # fast\n# only a comment\nx#y"), (Lines{"speed 3 ", "", "x"}));
    EXPECT_EQ(LinesOf("Level w1m1.sct\n", 1), (Lines{"LEVEL W1M1.SCT"}));
    // Only ASCII letters change case.
    EXPECT_EQ(LinesOf("\xE9t\xE9", 1), (Lines{"\xE9T\xE9"}));
    // No bytes means no line at all, unlike a text made of line ends alone.
    EXPECT_TRUE(LinesOf("").empty());
    EXPECT_TRUE(LinesOf("\r\n\n").size() == 1);  // one empty line, then the end
}

TEST(ScriptLines, LongLinesArriveInPiecesAndTheBufferIsCleared) {
    // A line is handed out in pieces of at most 1022 characters. These 2100 characters arrive as
    // 1022, 1022 and 56, and the next line starts afresh.
    const std::string a(1022, 'a'), b(1022, 'b'), c(56, 'c');
    EXPECT_EQ(LinesOf(a + b + c + "\nnext"), (Lines{a, b, c, "next"}));
    // A line of exactly 1022 characters takes its line end with it, so no empty piece follows.
    EXPECT_EQ(LinesOf(a + "\n" + "z"), (Lines{a, "z"}));

    static ScriptReader r;
    // The short line comes after a longer one on purpose: any x left beyond index 1 would show
    // that the buffer was not cleared.
    Open(&r, std::string(30, 'x') + "\nyy\n");
    ASSERT_EQ(ReadScriptLine(&r, 0), 1);
    ASSERT_EQ(ReadScriptLine(&r, 0), 1);
    EXPECT_EQ(std::string(r.line), "yy");
    for (int i = 2; i < kScriptLineSize; ++i) ASSERT_EQ(r.line[i], '\0') << i;
    EXPECT_EQ(r.lineCounter, 2);
    EXPECT_EQ(ReadScriptLine(&r, 0), 0);
    // Rewinding goes back to the start of the same text without opening it again, and the line
    // count starts over.
    RewindScriptReader(&r);
    EXPECT_EQ(r.lineCounter, 0);
    ASSERT_EQ(ReadScriptLine(&r, 0), 1);
    EXPECT_EQ(r.lineLength, 30);
    CloseScriptReader(&r);
    // A closed reader holds no text, and reading or splitting it returns 0 rather than touching
    // the old buffer.
    EXPECT_EQ(r.text, nullptr);
    EXPECT_EQ(ReadScriptLine(&r, 0), 0);
    EXPECT_EQ(SplitScriptLine(&r), 0);
}

TEST(ScriptLines, NulBytesEndLinesInsteadOfStallingTheReader) {
    // The explicit length is needed because a plain literal would end at its first NUL. A NUL ends
    // a line just as LF does.
    EXPECT_EQ(LinesOf(std::string("AB\0CD\nEF", 8)), (Lines{"AB", "CD", "EF"}));
    // A run of NULs ends one line, like a run of CR and LF.
    EXPECT_EQ(LinesOf(std::string("\0\0\0", 3)), (Lines{""}));
    EXPECT_EQ(LinesOf(std::string("X\0", 2)), (Lines{"X"}));
}

TEST(ScriptTokens, SplitsAtDelimitersAndQuotes) {
    // Runs of delimiters count as one and give no empty tokens, while an empty pair of quotes does
    // give one. Delimiters inside quotes are kept. A closing quote ends its token without a
    // delimiter after it, so "a,b;c"d makes two tokens, and a missing closing quote lets the token
    // run to the end of the line.
    struct Case {
        std::string line;
        Tokens tokens;
    } cases[] = {
        {"SPEED = 12, \"alpha beta\" ; # comment", {"SPEED", "12", "alpha beta"}},
        {"a\tb=c,d;e:f g", {"a", "b", "c", "d", "e", "f", "g"}},
        {" \t=,;: ", {}},
        {"# LEVEL 1", {}},
        {"\"\" x", {"", "x"}},
        {"say \"a,b;c\"d", {"say", "a,b;c", "d"}},
        {"open \"rest of, the line", {"open", "rest of, the line"}},
        // Bytes above 0x7F are never delimiters.
        {"\xA0x\xFFy z", {"\xA0x\xFFy", "z"}},
    };
    for (const auto& c : cases) EXPECT_EQ(TokensOf(c.line), c.tokens) << c.line;
}

TEST(ScriptTokens, CountAndLengthLimits) {
    // Seventy tokens, t0 to t69, go in. The first 64 are kept and the rest are dropped without an
    // error.
    std::string seventy;
    for (int i = 0; i < 70; ++i) seventy += "t" + std::to_string(i) + " ";
    const Tokens many = TokensOf(seventy);
    ASSERT_EQ(many.size(), 64u);
    EXPECT_EQ(many.back(), "t63");

    // Eighty characters is the most a token holds. The characters beyond that are not lost but
    // begin the next token, as "LM" does below.
    const std::string t80(80, 'k');
    EXPECT_EQ(TokensOf(t80 + " x"), (Tokens{t80, "x"}));
    EXPECT_EQ(TokensOf(t80 + "LM x"), (Tokens{t80, "LM", "x"}));
    // A quoted token is cut after 80 characters too; the rest goes on
    // unquoted, and its closing quote opens another quoted token.
    EXPECT_EQ(TokensOf("\"" + t80 + "ab cd\" e f"), (Tokens{t80, "ab", "cd\"", "e", "f"}));
    // A quote opens a quoted token where a token starts. Here a blank stands before it, so "cd e"
    // stays together; in the case above it sits inside a token and is kept as a plain character.
    EXPECT_EQ(TokensOf("\"" + t80 + "ab \"cd e\" f"), (Tokens{t80, "ab", "cd e", "f"}));
    // An unterminated quote takes at most 80 characters of the rest.
    EXPECT_EQ(TokensOf("\"" + std::string(100, 'q')), (Tokens{std::string(80, 'q'), std::string(20, 'q')}));
}

TEST(ScriptNumbers, IntegerParsers) {
    struct Case {
        const char* text;
        int ok;
        // Wide enough to hold the expected values of both the signed and the unsigned parser.
        int64_t value;
    };
    // Values too large are accepted and wrap modulo 2^32: 2147483648 becomes INT32_MIN and
    // 4294967297 becomes 1. Callers that need a range must check it themselves. A minus is taken
    // once and only in front, and a plus is refused.
    const Case ints[] = {{"-12", 1, -12},
                         {"0", 1, 0},
                         {"2147483647", 1, 2147483647},
                         {"2147483648", 1, INT32_MIN},
                         {"4294967297", 1, 1},
                         {"-4294967295", 1, 1},
                         {"12-", 0, 0},
                         {"--1", 0, 0},
                         {"+1", 0, 0},
                         {"-", 0, 0},
                         {"1 2", 0, 0},
                         {"1.0", 0, 0}};
    for (const auto& c : ints) {
        // The start value 99 shows that malformed text leaves the target as it was.
        int32_t v = 99;
        EXPECT_EQ(ParseInt(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 99) << c.text;
    }
    // Here a minus sign is refused, and leading blanks are not skipped as strtoul would do.
    const Case unsigneds[] = {{"42", 1, 42},        {"4294967295", 1, 4294967295},
                              {"4294967296", 1, 0}, {"-1", 0, 0},
                              {"1.0", 0, 0},        {" 1", 0, 0}};
    for (const auto& c : unsigneds) {
        uint32_t v = 99;
        EXPECT_EQ(ParseUnsigned(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 99) << c.text;
    }
    // 3000000000 would be negative as a 32-bit value, and it is stored as 0 with success returned.
    // Unlike ParseInt, this parser also writes 0 when the text is malformed.
    int32_t n = 99;
    EXPECT_EQ(ParseNonNegativeInt("3000000000", &n), 1);
    EXPECT_EQ(n, 0);
    n = 99;
    EXPECT_EQ(ParseNonNegativeInt("x", &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ParseNonNegativeInt("2147483647", &n), 1);
    EXPECT_EQ(n, 2147483647);
    // Null and empty texts zero the value.
    uint32_t u = 5;
    // Starting from 5 proves that the zero is written, although the parsers return 0 here as they
    // do for malformed text, which leaves the value alone.
    int32_t i = 5;
    float f = 5;
    EXPECT_EQ(ParseUnsigned("", &u), 0);
    EXPECT_EQ(ParseInt(nullptr, &i), 0);
    EXPECT_EQ(ParseFloat("", &f), 0);
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(f, 0.0f);
}

TEST(ScriptNumbers, FloatParserTable) {
    // The grammar is narrower than strtof's. An exponent may be empty, so "1e" is 1, but it takes
    // no sign, so "1e-3" is refused. A plus sign, hex digits, "nan" and "inf" are refused as well.
    struct Case {
        const char* text;
        int ok;
        float value;
    } cases[] = {
        {"1.5e3", 1, 1500.0f},
        {"-.5", 1, -0.5f},
        {"7.", 1, 7.0f},
        {"1e", 1, 1.0f},
        {"0.1", 1, 0.1f},
        {"-0", 1, -0.0f},
        {"1E2", 1, 100.0f},
        {"1e-45", 0, 0},
        {"e5", 0, 0},
        {"1e-3", 0, 0},
        {"1.2.3", 0, 0},
        {"1e5.0", 0, 0},
        {"+2", 0, 0},
        {"-", 0, 0},
        {".", 0, 0},
        {"1ee", 0, 0},
        {"nan", 0, 0},
        {"inf", 0, 0},
        {"0x10", 0, 0},
        {"1,5", 0, 0},
        // Overflow to infinity is refused; underflow reads as the library gives it.
        {"1e39", 0, 0},
        {"-1e39", 0, 0},
        {"1e50", 0, 0},
        {"1e-50", 0, 0},
        {"3.4e38", 1, 3.4e38f},
    };
    for (const auto& c : cases) {
        // A refused text must leave this value in place, overflow included.
        float v = 42.0f;
        EXPECT_EQ(ParseFloat(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        } else {
            EXPECT_EQ(v, 42.0f) << c.text;
        }
    }
    // Exponents take no minus, so a tiny number has to be written out. This one is 1e-51, below
    // the smallest float, and it is accepted as 0.
    float tiny = 42.0f;
    EXPECT_EQ(ParseFloat(("0." + std::string(50, '0') + "1").c_str(), &tiny), 1);
    EXPECT_EQ(tiny, 0.0f);
}

TEST(ScriptNumbers, FloatParserAgreesWithAnIndependentGrammar) {
    // The accepted set, written as one regular expression, and strtof for the value.
    const std::regex grammar("-?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][0-9]*)?");
    // Dots and minus signs appear twice to make them likelier, while "+" and "x" are there to be
    // refused.
    const char alphabet[] = "0123456789..--eE+x";
    // The seed is fixed, so each run tries the same strings.
    std::mt19937 rng(2024);
    int accepted = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        std::string s;
        const int len = 1 + static_cast<int>(rng() % 7);
        for (int k = 0; k < len; ++k) s += alphabet[rng() % (sizeof alphabet - 1)];
        // The expression alone would accept a text such as "9e99". The parser refuses values that
        // overflow, so infinite results are ruled out here too.
        const bool expected = std::regex_match(s, grammar) && !std::isinf(std::strtof(s.c_str(), nullptr));
        float v = -7.0f;
        ASSERT_EQ(ParseFloat(s.c_str(), &v), expected ? 1 : 0) << s;
        if (expected) {
            ++accepted;
            EXPECT_EQ(v, std::strtof(s.c_str(), nullptr)) << s;
        }
    }
    // Guards against a test that passes by comparing refusals alone.
    EXPECT_GT(accepted, 500);
}

TEST(ScriptByteSet, Operations) {
    ByteSet set;
    // The -1 ends the list, so 9 is never added. The 256 is skipped and neither ends the list nor
    // wraps round to 0, as the check for 0 below shows.
    MakeByteSet(&set, {3, 7, 255, 256, -1, 9});
    EXPECT_EQ(IsInByteSet(&set, 3), 1);
    EXPECT_EQ(IsInByteSet(&set, 7), 1);
    EXPECT_EQ(IsInByteSet(&set, 255), 1);
    EXPECT_EQ(IsInByteSet(&set, 9), 0) << "values after the end mark are not added";
    EXPECT_EQ(IsInByteSet(&set, 0), 0);
    EXPECT_EQ(IsInByteSet(&set, 256), 0);
    EXPECT_EQ(IsInByteSet(&set, -1), 0);
    AddToByteSet(&set, -5);
    AddToByteSet(&set, 1000);
    AddToByteSet(&set, 0);
    EXPECT_EQ(IsInByteSet(&set, 0), 1);
    ClearByteSet(&set);
    for (int c = 0; c < 256; ++c) EXPECT_EQ(IsInByteSet(&set, c), 0);
    for (int c : {'\t', ' ', '=', ',', ';', ':'}) EXPECT_EQ(IsInByteSet(&ScriptDelimiters, c), 1);
    // The quote is not a delimiter because the splitter treats it in its own way.
    EXPECT_EQ(IsInByteSet(&ScriptDelimiters, '"'), 0);
}

TEST(ScriptOpen, ReadsContainersAndPlainMembers) {
    const fs::path dir = fs::temp_directory_path() / ("script_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string text = "LEVEL \"RES\\LEVELS\\W1M1.SCT\" 3\nspeed=1.5\n";
    zdat::ArchiveWriter writer;
    // The same text is stored once in a container and once as plain bytes, and the loop below
    // expects identical lines from both.
    ASSERT_TRUE(writer.Add("RES\\SA_LEVEL.SCC", zdat::BuildCdataContainer(text, 0xABCDu)));
    ASSERT_TRUE(writer.Add("RES\\LEVELS\\W1M1.SCC", std::vector<uint8_t>(text.begin(), text.end())));
    std::vector<uint8_t> bad = zdat::BuildCdataContainer(text, 1u);
    // Flips one bit, so the container no longer passes its check while its size stays the same.
    bad[25] ^= 4;
    ASSERT_TRUE(writer.Add("RES\\BAD.SCC", bad));
    ASSERT_TRUE(writer.WriteFile((dir / "T.DAT").string()));
    ASSERT_EQ(MountArchive((dir / "T.DAT").c_str()), 1);

    static ScriptReader r;
    // The second name is in lower case although the member was added in upper case, so looking up
    // a name ignores case.
    for (const char* name : {"RES\\SA_LEVEL.SCC", "res\\levels\\w1m1.scc"}) {
        ASSERT_EQ(OpenScriptReader(&r, name), 1) << name;
        ASSERT_EQ(ReadScriptLine(&r, 1), 1);
        SplitScriptLine(&r);
        ASSERT_EQ(r.tokenCount, 3);
        EXPECT_STREQ(r.tokens[0], "LEVEL");
        EXPECT_STREQ(r.tokens[1], "RES\\LEVELS\\W1M1.SCT");
        EXPECT_STREQ(r.tokens[2], "3");
        ASSERT_EQ(ReadScriptLine(&r, 1), 1);
        // Each line needs its own split after reading. This one holds speed=1.5, so the number is
        // token 1.
        SplitScriptLine(&r);
        float v = 0;
        EXPECT_EQ(ParseFloat(r.tokens[1], &v), 1);
        EXPECT_EQ(v, 1.5f);
        EXPECT_EQ(ReadScriptLine(&r, 1), 0);
        CloseScriptReader(&r);
    }
    // A container that fails its check is read as the plain bytes it holds.
    ASSERT_EQ(OpenScriptReader(&r, "RES\\BAD.SCC"), 1);
    // The size is that of the whole container, so its header is part of the text as well.
    EXPECT_EQ(r.size, bad.size());
    CloseScriptReader(&r);
    EXPECT_EQ(OpenScriptReader(&r, "RES\\MISSING.SCC"), 0);
    // A failed open leaves no text behind.
    EXPECT_EQ(r.text, nullptr);
    EXPECT_EQ(OpenScriptReader(&r, nullptr), 0);

    // The tool shows the same tokens.
    const fs::path file = dir / "s.scc";
    // The tool reads a container straight from disk, without an archive round it.
    ASSERT_TRUE(zdat::WriteBytesToFile(file.string(), zdat::BuildCdataContainer(text, 5u)));
    const std::string cmd = std::string(ZDAT_PATH) + " script tokens --upper " + file.string() + " > " +
                            (dir / "out.txt").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::vector<uint8_t> out;
    ASSERT_TRUE(zdat::ReadBytesFromFile((dir / "out.txt").string(), &out));
    // One token per line, with nothing to mark where the first script line ends and the second
    // begins.
    EXPECT_EQ(std::string(out.begin(), out.end()), "LEVEL\nRES\\LEVELS\\W1M1.SCT\n3\nSPEED\n1.5\n");

    // Unmounted before the directory is deleted, so no mount is left on a file that is gone and
    // later tests do not see these members.
    UnmountAllArchives();
    fs::remove_all(dir);
}
