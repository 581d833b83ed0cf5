#include "resources/rdc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lib/rdc_chunked.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Compresses into a buffer of exactly the input's size (the sanitizer build
// catches any write past it) and returns the stored bytes with the result.
Bytes Compress(const Bytes& in, int32_t* result) {
    Bytes out(in.size());
    *result = CompressRdcBlock(in.data(), static_cast<int32_t>(in.size()), out.data());
    out.resize(static_cast<size_t>(std::abs(*result)));
    return out;
}

// Expands into a heap buffer of exactly `capacity` bytes; -1 on failure.
int32_t Expand(const Bytes& block, size_t capacity, Bytes* out) {
    out->assign(capacity, 0xEE);
    Bytes stored(block);  // exact-size copy: reads past the block are caught
    return DecompressRdcBlock(stored.data(), static_cast<int32_t>(stored.size()), out->data(),
                              static_cast<int32_t>(capacity));
}

// Round trip of one block: never longer than the input, expands back exactly.
void ExpectRoundTrip(const Bytes& in, const std::string& what) {
    int32_t result = 0;
    const Bytes block = Compress(in, &result);
    ASSERT_LE(block.size(), in.size()) << what;
    if (result <= 0) {
        EXPECT_EQ(block, in) << what << ": a raw block is the input unchanged";
        return;
    }
    Bytes out;
    ASSERT_EQ(Expand(block, in.size(), &out), static_cast<int32_t>(in.size())) << what;
    EXPECT_TRUE(out == in) << what;
}

Bytes Repeat(uint8_t v, size_t n) { return Bytes(n, v); }

Bytes Counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
    return b;
}

Bytes ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Inputs with different structure: noise, few symbols, sparse zeros, runs,
// and text-like data that repeats itself with small changes.
std::vector<std::pair<std::string, Bytes>> GeneratedInputs(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::pair<std::string, Bytes>> inputs;
    Bytes random(n), twoSymbol(n), sparse(n), runs, similar;
    for (auto& b : random) b = static_cast<uint8_t>(rng());
    for (auto& b : twoSymbol) b = (rng() & 1) ? 'a' : 'b';
    for (auto& b : sparse) b = (rng() % 8 == 0) ? static_cast<uint8_t>(rng()) : 0;
    while (runs.size() < n) runs.insert(runs.end(), 1 + rng() % 40, static_cast<uint8_t>(rng() % 4));
    runs.resize(n);
    const std::string words[] = {"alpha ", "beta ", "gamma\n", "delta, ", "epsilon "};
    while (similar.size() < n) {
        const std::string& w = words[rng() % 5];
        similar.insert(similar.end(), w.begin(), w.end());
        if (rng() % 7 == 0) similar.push_back(static_cast<uint8_t>(rng()));
    }
    similar.resize(n);
    inputs.emplace_back("random", random);
    inputs.emplace_back("two-symbol", twoSymbol);
    inputs.emplace_back("sparse", sparse);
    inputs.emplace_back("runs", runs);
    inputs.emplace_back("self-similar", similar);
    return inputs;
}

}  // namespace

TEST(RdcCompress, WorkedVectorsComeOutExactly) {
    const uint8_t v = 0x5A;
    struct Case {
        const char* what;
        Bytes input;
        Bytes expected;
    } cases[] = {
        // One long run of 100: 100 - 19 = 81 = 1 + 16 * 5.
        {"100 equal bytes", Repeat(v, 100), {0x00, 0x80, 0x11, 0x05, v}},
        // The longest run is 4114; the 4115th byte is a literal.
        {"4115 equal bytes", Repeat(v, 4115), {0x00, 0x80, 0x1F, 0xFF, v, v}},
        // Three short runs: the last (only) group keeps its 3 bits in 15..13.
        {"three runs",
         [] {
             Bytes b(10, 'a');
             b.insert(b.end(), 10, 'b');
             b.insert(b.end(), 10, 'c');
             return b;
         }(),
         {0x00, 0xE0, 0x07, 'a', 0x07, 'b', 0x07, 'c'}},
        // 16 runs fill the first group; the 17th item, a literal, opens a
        // second control word that is all zeros.
        {"seventeen items",
         [] {
             Bytes b;
             for (int i = 0; i < 16; ++i) b.insert(b.end(), 10, static_cast<uint8_t>(i));
             b.push_back(0x77);
             return b;
         }(),
         [] {
             Bytes b = {0xFF, 0xFF};
             for (int i = 0; i < 16; ++i) b.insert(b.end(), {0x07, static_cast<uint8_t>(i)});
             b.insert(b.end(), {0x00, 0x00, 0x77});
             return b;
         }()},
        // A repeated 5-byte word: each match is as long as its distance
        // allows, since the table holds the latest position of the word.
        {"short matches",
         [] {
             Bytes b;
             for (int i = 0; i < 6; ++i) b.insert(b.end(), {'w', 'x', 'y', 'z', 'q'});
             return b;
         }(),
         {0xC0, 0x07, 'w', 'x', 'y', 'z', 'q', 0x52, 0x00, 0x52, 0x00, 0x52, 0x00, 0x52, 0x00, 0x52, 0x00}},
        // 16 literals, a long run of 40 and a long match of 16 at distance 56
        // (offset 53 = 5 + 16 * 3) in a second group.
        {"long run and long match",
         [] {
             Bytes b;
             for (int i = 0; i < 16; ++i) b.push_back(static_cast<uint8_t>('A' + i));
             b.insert(b.end(), 40, 'z');
             for (int i = 0; i < 16; ++i) b.push_back(static_cast<uint8_t>('A' + i));
             return b;
         }(),
         [] {
             Bytes b = {0x00, 0x00};
             for (int i = 0; i < 16; ++i) b.push_back(static_cast<uint8_t>('A' + i));
             b.insert(b.end(), {0x00, 0xC0, 0x15, 0x01, 'z', 0x25, 0x03, 0x00});
             return b;
         }()},
    };
    for (const auto& c : cases) {
        int32_t result = 0;
        const Bytes block = Compress(c.input, &result);
        EXPECT_EQ(result, static_cast<int32_t>(c.expected.size())) << c.what;
        EXPECT_EQ(block, c.expected) << c.what;
        Bytes out;
        EXPECT_EQ(Expand(block, c.input.size(), &out), static_cast<int32_t>(c.input.size())) << c.what;
        EXPECT_EQ(out, c.input) << c.what;
    }
}

TEST(RdcCompress, ShortAndIncompressibleInputsComeBackRaw) {
    std::vector<Bytes> inputs = {Counting(256), Repeat(7, 18), Repeat(7, 1), Counting(18)};
    for (size_t n = 1; n <= 18; ++n) inputs.push_back(Repeat('x', n));
    for (const Bytes& in : inputs) {
        int32_t result = 0;
        const Bytes block = Compress(in, &result);
        EXPECT_EQ(result, -static_cast<int32_t>(in.size())) << in.size() << " bytes";
        EXPECT_EQ(block, in);
    }
    uint8_t dummy = 0;
    EXPECT_EQ(CompressRdcBlock(&dummy, 0, &dummy), 0);
}

TEST(RdcCompress, NeverGrowsAndRoundTripsAtEveryShortLength) {
    // Short inputs are where an unsigned give-up test would let the output
    // outgrow the input.
    for (size_t n = 19; n <= 300; ++n) {
        for (const auto& [name, in] : GeneratedInputs(n, static_cast<uint32_t>(n))) {
            ExpectRoundTrip(in, name + " of " + std::to_string(n));
        }
    }
}

TEST(RdcCompress, RoundTripsLargeGeneratedInputs) {
    for (size_t n : {4097u, 16384u, 100000u, 1u << 20}) {
        for (const auto& [name, in] : GeneratedInputs(n, 99))
            ExpectRoundTrip(in, name + " of " + std::to_string(n));
    }
}

TEST(RdcCompress, RoundTripsDebianFiles) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const char* dir : {"/usr/share/common-licenses", "/usr/bin"}) {
        std::error_code ec;
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            if (e.is_regular_file(ec) && !e.is_symlink(ec) && e.file_size(ec) > 0 &&
                e.file_size(ec) < (4u << 20))
                found.push_back(e.path());
        }
        std::sort(found.begin(), found.end());
        if (found.size() > 40) found.resize(40);
        files.insert(files.end(), found.begin(), found.end());
    }
    ASSERT_GE(files.size(), 10u);
    for (const auto& f : files) {
        const Bytes data = ReadFile(f);
        // The whole file as one block, and in the tool's chunked form.
        ExpectRoundTrip(data, f.string());
        const Bytes chunked = zdat::RdcCompressChunked(data.data(), data.size());
        const size_t pieces = (data.size() + zdat::kRdcChunkSize - 1) / zdat::kRdcChunkSize;
        EXPECT_LE(chunked.size(), data.size() + 4 * (pieces + 1)) << f;
        Bytes back;
        ASSERT_TRUE(zdat::RdcExpandChunked(chunked.data(), chunked.size(), &back)) << f;
        EXPECT_TRUE(back == data) << f;
    }
}

// The compression steps written out a second time, in Python, straight from
// their description; the block of every input must agree byte for byte. Each
// file IN gets OUT = int32 result (little-endian) + the block.
const char* kPythonCompressor = R"PY(
import struct, sys

def compress(data):
    n = len(data)
    if n <= 18:
        return -n, bytes(data)
    table = [None] * 4096               # input positions, none at first
    out = bytearray(2)                  # the first control word, reserved
    control_at, control, items, p = 0, 0, 0, 0
    while p < n:
        if items == 16:
            out[control_at:control_at + 2] = struct.pack('<H', control)
            control_at = len(out)
            out += b'\0\0'
            control, items = 0, 1
            if len(out) > n - 48:
                return -n, bytes(data)
        else:
            items += 1
        b = data[p]
        run = 1
        while run < 4114 and p + run < n and data[p + run] == b:
            run += 1
        if run >= 3:
            if run <= 18:
                out += bytes([run - 3, b])
            else:
                r = run - 19
                out += bytes([0x10 + (r % 16), r // 16, b])
            control = control * 2 + 1
            p += run
            continue
        if n - p < 3:
            out.append(b)
            control = control * 2
            p += 1
            continue
        k = ((b % 16) * 256 + data[p + 1]) ^ (b // 16 + data[p + 2] * 16)
        d = table[k]
        table[k] = p
        if d is not None and p - d <= 4098:
            length = 0
            while (p + length < n and d + length < p and length < 271
                   and data[d + length] == data[p + length]):
                length += 1
            if length >= 3:
                o = p - d - 3
                if length <= 15:
                    out += bytes([length * 16 + o % 16, o // 16])
                else:
                    out += bytes([32 + o % 16, o // 16, length - 16])
                control = control * 2 + 1
                p += length
                continue
        out.append(b)
        control = control * 2
        p += 1
    control <<= 16 - items
    out[control_at:control_at + 2] = struct.pack('<H', control)
    return len(out), bytes(out)

for pair in sys.argv[1:]:
    src, dst = pair.split('=')
    result, block = compress(open(src, 'rb').read())
    open(dst, 'wb').write(struct.pack('<i', result) + block)
)PY";

TEST(RdcCompress, AgreesWithAnIndependentTranscriptionOfItsSteps) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("rdc_py_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::pair<std::string, Bytes>> inputs;
    for (size_t n : {0u,  1u,  18u, 19u,  20u,  21u,  33u,  47u,   48u,   49u,   50u,   64u,   65u,
                     66u, 80u, 97u, 130u, 200u, 300u, 511u, 1000u, 4099u, 4200u, 9000u, 30000u}) {
        for (uint32_t seed : {1u, 2u}) {
            for (auto& [name, in] : GeneratedInputs(n, seed * 1000 + static_cast<uint32_t>(n)))
                inputs.emplace_back(name + " of " + std::to_string(n), in);
        }
    }
    // Runs of every length around the limits, and runs among matches.
    for (size_t run : {3u, 18u, 19u, 4114u, 4115u, 4116u, 8229u}) {
        Bytes b = {'a', 'b', 'c', 'd'};
        b.insert(b.end(), run, 'x');
        b.insert(b.end(), {'a', 'b', 'c', 'd', 'x', 'x', 'x', 'a', 'b', 'c'});
        inputs.emplace_back("run of " + std::to_string(run), b);
    }
    // A run whose first three bytes share their key with a word that comes
    // before and after it: only positions not covered by a run are looked up
    // and stored, so the word's second occurrence still finds the first.
    {
        auto key = [](uint8_t b, uint8_t c, uint8_t d) { return ((b % 16) * 256 + c) ^ (b / 16 + d * 16); };
        const uint8_t x = 'x';
        for (int c = 0; c < 256; ++c) {
            for (int d = 0; d < 256; ++d) {
                if ((c != x || d != x) &&
                    key(x, static_cast<uint8_t>(c), static_cast<uint8_t>(d)) == key(x, x, x)) {
                    Bytes b = {x,  static_cast<uint8_t>(c), static_cast<uint8_t>(d), 'q', 'r', 's', 't', 'u',
                               'v'};
                    b.insert(b.end(), 10, x);
                    b.insert(b.end(),
                             {'w', x, static_cast<uint8_t>(c), static_cast<uint8_t>(d), 'q', 'r', 's', 't'});
                    b.insert(b.end(), 20, '.');
                    inputs.emplace_back(
                        "key shared with a run, " + std::to_string(c) + " " + std::to_string(d), b);
                }
            }
        }
    }
    // Outputs that reach the give-up margin exactly at a group's end: g groups
    // of literals, then one run that ends the input.
    for (int g = 1; g <= 4; ++g) {
        for (int extra = 47; extra <= 52; ++extra) {
            Bytes b = Counting(16 * static_cast<size_t>(g));
            b.insert(b.end(), static_cast<size_t>(2 * g + extra), 'z');
            inputs.emplace_back("margin, " + std::to_string(g) + " groups + " + std::to_string(extra), b);
        }
    }
    // Matches of the longest length and beyond.
    for (size_t len : {270u, 271u, 272u, 600u}) {
        std::mt19937 rng(static_cast<uint32_t>(len));
        Bytes word(len);
        for (auto& c : word) c = static_cast<uint8_t>('a' + rng() % 26);
        Bytes b = word;
        b.push_back('#');
        b.insert(b.end(), word.begin(), word.end());
        inputs.emplace_back("repeat of " + std::to_string(len), b);
    }
    // Real files: texts and a program's bytes, the program cut to keep Python quick.
    for (const char* f : {"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0",
                          "/usr/share/common-licenses/BSD", "/bin/sh"}) {
        Bytes data = ReadFile(f);
        if (data.size() > 60000) data.resize(60000);
        if (!data.empty()) inputs.emplace_back(f, data);
    }
    ASSERT_GE(inputs.size(), 250u);

    fs::path script = dir / "rdc.py";
    std::ofstream(script) << kPythonCompressor;
    std::string cmd = "python3 " + script.string();
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::ofstream(dir / ("in" + std::to_string(i)), std::ios::binary)
            .write(reinterpret_cast<const char*>(inputs[i].second.data()), inputs[i].second.size());
        cmd += " " + (dir / ("in" + std::to_string(i))).string() + "=" +
               (dir / ("out" + std::to_string(i))).string();
    }
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    int compressed = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Bytes expected = ReadFile(dir / ("out" + std::to_string(i)));
        ASSERT_GE(expected.size(), 4u) << inputs[i].first;
        const int32_t expectedResult = static_cast<int32_t>(
            expected[0] | expected[1] << 8 | expected[2] << 16 | static_cast<uint32_t>(expected[3]) << 24);
        int32_t result = 0;
        Bytes out(std::max<size_t>(inputs[i].second.size(), 1));
        result = CompressRdcBlock(inputs[i].second.data(), static_cast<int32_t>(inputs[i].second.size()),
                                  out.data());
        out.resize(static_cast<size_t>(std::abs(result)));
        EXPECT_EQ(result, expectedResult) << inputs[i].first;
        EXPECT_TRUE(out == Bytes(expected.begin() + 4, expected.end())) << inputs[i].first;
        if (result > 0) ++compressed;
    }
    EXPECT_GT(compressed, 100) << "most inputs exercise the compressed form";
    fs::remove_all(dir);
}

TEST(RdcCompress, IsReentrant) {
    const auto inputs = GeneratedInputs(200000, 5);
    std::vector<Bytes> serial;
    for (const auto& [name, in] : inputs) {
        int32_t r;
        serial.push_back(Compress(in, &r));
    }
    std::vector<std::vector<Bytes>> parallel(4);
    std::vector<std::thread> threads;
    for (auto& results : parallel) {
        threads.emplace_back([&inputs, &results] {
            for (int round = 0; round < 3; ++round) {
                results.clear();
                for (const auto& [name, in] : inputs) {
                    int32_t r;
                    results.push_back(Compress(in, &r));
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& results : parallel) EXPECT_TRUE(results == serial);
}

// Every expansion test runs at every level of the inner loop the CPU has; a
// level it lacks is skipped.
class RdcExpandAtLevel : public ::testing::TestWithParam<RdcExpandLevel> {
  protected:
    void SetUp() override {
        if (static_cast<int32_t>(GetParam()) > static_cast<int32_t>(BestRdcExpandLevel()))
            GTEST_SKIP() << "the CPU lacks this level";
        UseRdcExpandLevel(GetParam());
    }
    void TearDown() override { UseRdcExpandLevel(BestRdcExpandLevel()); }
};

INSTANTIATE_TEST_SUITE_P(Levels, RdcExpandAtLevel,
                         ::testing::Values(RdcExpandLevel::kBaseline, RdcExpandLevel::kAvx2),
                         [](const ::testing::TestParamInfo<RdcExpandLevel>& info) {
                             return info.param == RdcExpandLevel::kBaseline ? std::string("Baseline")
                                                                            : std::string("Avx2");
                         });

TEST_P(RdcExpandAtLevel, HandBuiltBlocksOfEveryCommand) {
    struct Case {
        const char* what;
        Bytes block;
        std::string expected;
    } cases[] = {
        {"literals only", {0x00, 0x00, 'a', 'b', 'c'}, "abc"},
        {"short run", {0x00, 0x80, 0x02, 'x'}, "xxxxx"},
        {"long run", {0x00, 0x80, 0x10, 0x01, 'y'}, std::string(35, 'y')},
        {"short match", {0x00, 0x08, 'a', 'b', 'c', 'd', 0x31, 0x00}, "abcdabc"},
        // Long run of 300 (9 + 16 * 17 + 19), a literal, then 4 bytes from 259 back.
        {"far short match", {0x00, 0xA0, 0x19, 0x11, 'z', 'Q', 0x40, 0x10}, std::string(300, 'z') + "Qzzzz"},
        // A match longer than its distance repeats the bytes it has just written.
        {"overlapping long match",
         {0x00, 0x08, 'p', 'q', 'r', 's', 0x21, 0x00, 0x00},
         "pqrs"
         "pqrspqrspqrspqrs"},
        {"overlapping short match", {0x00, 0x04, 'a', 'b', 'c', 'd', 'e', 0x50, 0x00}, "abcdecdecd"},
        // 16 bytes from 15 back: the last is the match's own first byte.
        {"long match one longer than its distance",
         {0x01, 0x00, 'a', 'b', 'c', 'd', 'e', 'f',  'g',  'h',
          'i',  'j',  'k', 'l', 'm', 'n', 'o', 0x2C, 0x00, 0x00},
         "abcdefghijklmno"
         "abcdefghijklmnoa"},
        {"empty block", {}, ""},
        {"two groups",
         [] {
             Bytes b = {0x00, 0x00};
             for (int i = 0; i < 16; ++i) b.push_back(static_cast<uint8_t>('A' + i));
             b.insert(b.end(), {0x00, 0x80, 0x00, '!'});
             return b;
         }(),
         "ABCDEFGHIJKLMNOP!!!"},
    };
    for (const auto& c : cases) {
        Bytes out;
        const int32_t n = Expand(c.block, c.expected.size() + 8, &out);
        ASSERT_EQ(n, static_cast<int32_t>(c.expected.size())) << c.what;
        EXPECT_EQ(std::string(out.begin(), out.begin() + n), c.expected) << c.what;
    }
}

TEST_P(RdcExpandAtLevel, RefusesBlocksThatBreakTheFormat) {
    struct Case {
        const char* what;
        Bytes block;
        size_t capacity;
    } cases[] = {
        {"match before the start", {0x00, 0x80, 0x30, 0x00}, 64},
        {"match one byte too far back", {0x00, 0x10, 'a', 'b', 'c', 0x31, 0x00}, 64},
        {"long match before the start", {0x00, 0x80, 0x2F, 0xFF, 0x10}, 64},
        {"run past the capacity", {0x00, 0x80, 0x02, 'x'}, 4},
        {"long run past the capacity", {0x00, 0x80, 0x1F, 0xFF, 'x'}, 4113},
        {"match past the capacity", {0x00, 0x10, 'a', 'b', 'c', 0x30, 0x00}, 5},
        {"literal past the capacity", {0x00, 0x00, 'a', 'b', 'c'}, 2},
        {"cut control word", {0x00}, 64},
        {"cut second control word",
         {0x00, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 0x00},
         64},
        {"cut short run", {0x00, 0x80, 0x02}, 64},
        {"cut long run", {0x00, 0x80, 0x10, 0x01}, 64},
        {"cut long match", {0x00, 0x10, 'a', 'b', 'c', 0x20, 0x00}, 64},
        {"cut short match", {0x00, 0x10, 'a', 'b', 'c', 0x30}, 64},
        {"nothing may be written", {0x00, 0x00, 'a'}, 0},
    };
    for (const auto& c : cases) {
        Bytes out;
        EXPECT_EQ(Expand(c.block, c.capacity, &out), -1) << c.what;
    }
    EXPECT_EQ(DecompressRdcBlock(nullptr, 4, nullptr, 0), -1);
    // No output at all: a block that opens with a command copies no literals
    // first, and its empty copy must not touch the missing buffer.
    const uint8_t command[] = {0x00, 0xFF, 0x62, 0x13};
    EXPECT_EQ(DecompressRdcBlock(command, 4, nullptr, 0), -1);
    uint8_t b[4] = {};
    EXPECT_EQ(DecompressRdcBlock(b, -1, b, 4), -1);
    EXPECT_EQ(DecompressRdcBlock(b, 4, b, -1), -1);
}

TEST_P(RdcExpandAtLevel, CorruptedAndTruncatedBlocksStayInBounds) {
    std::mt19937 rng(1234);
    for (const auto& [name, in] : GeneratedInputs(3000, 77)) {
        int32_t result = 0;
        const Bytes block = Compress(in, &result);
        if (result <= 0) continue;
        Bytes out;
        // Every truncation either fails or yields fewer bytes than the whole.
        for (size_t cut = 0; cut < block.size(); ++cut) {
            const Bytes part(block.begin(), block.begin() + cut);
            const int32_t n = Expand(part, in.size(), &out);
            EXPECT_LT(n, static_cast<int32_t>(in.size())) << name << " cut at " << cut;
            EXPECT_GE(n, -1);
        }
        // Flipped bytes decode to something within the output or are refused.
        for (int trial = 0; trial < 2000; ++trial) {
            Bytes bad = block;
            for (int k = 0; k <= trial % 3; ++k)
                bad[rng() % bad.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
            const int32_t n = Expand(bad, in.size(), &out);
            EXPECT_GE(n, -1);
            EXPECT_LE(n, static_cast<int32_t>(in.size()));
        }
    }
    // Pure noise as a block.
    for (int trial = 0; trial < 2000; ++trial) {
        Bytes noise(1 + rng() % 200);
        for (auto& b : noise) b = static_cast<uint8_t>(rng());
        Bytes out;
        const size_t capacity = rng() % 5000;
        const int32_t n = Expand(noise, capacity, &out);
        EXPECT_GE(n, -1);
        EXPECT_LE(n, static_cast<int32_t>(capacity));
    }
}

// The format's rules one byte at a time, with no fast paths: the expander's
// result and bytes must be the same for every block, valid or not.
int32_t PlainExpand(const Bytes& block, size_t capacity, Bytes* out) {
    out->assign(capacity, 0xEE);
    size_t ip = 0, op = 0;
    const size_t end = block.size();
    while (ip < end) {
        if (end - ip < 2) return -1;
        uint32_t control = block[ip] | block[ip + 1] << 8;
        ip += 2;
        for (int bit = 0; bit < 16 && ip < end; ++bit, control <<= 1) {
            if ((control & 0x8000) == 0) {
                if (op == capacity) return -1;
                (*out)[op++] = block[ip++];
                continue;
            }
            const uint32_t c = block[ip++], h = c >> 4, l = c & 15;
            const size_t need = h == 1 || h == 2 ? 2 : 1;
            if (end - ip < need) return -1;
            if (h < 2) {
                const size_t count = h == 0 ? l + 3 : l + 16 * block[ip] + 19;
                const uint8_t value = block[ip + need - 1];
                ip += need;
                if (count > capacity - op) return -1;
                for (size_t i = 0; i < count; ++i) (*out)[op++] = value;
            } else {
                const size_t distance = l + 16 * block[ip] + 3;
                const size_t len = h == 2 ? block[ip + 1] + 16 : h;
                ip += need;
                if (distance > op || len > capacity - op) return -1;
                for (size_t i = 0; i < len; ++i, ++op) (*out)[op] = (*out)[op - distance];
            }
        }
    }
    return static_cast<int32_t>(op);
}

void ExpectSameAsPlain(const Bytes& block, size_t capacity, const std::string& what) {
    Bytes fast, plain;
    const int32_t n = Expand(block, capacity, &fast);
    ASSERT_EQ(n, PlainExpand(block, capacity, &plain)) << what;
    if (n > 0) ASSERT_TRUE(std::equal(fast.begin(), fast.begin() + n, plain.begin())) << what;
}

TEST_P(RdcExpandAtLevel, AgreesWithAPlainExpanderOnValidCutAndDamagedBlocks) {
    std::mt19937 rng(99);
    std::vector<std::pair<std::string, Bytes>> inputs = GeneratedInputs(20000, 5);
    for (const char* path : {"/usr/bin/bash", "/usr/share/common-licenses/GPL-3"}) {
        const Bytes data = ReadFile(path);
        if (data.size() > 40000) inputs.push_back({path, Bytes(data.begin() + 20000, data.begin() + 40000)});
    }
    for (const auto& [name, in] : inputs) {
        int32_t result = 0;
        const Bytes block = Compress(in, &result);
        if (result <= 0) continue;
        // Exact room, a little more, and too little.
        for (size_t capacity : {in.size(), in.size() + 300, in.size() - 1, in.size() / 2})
            ExpectSameAsPlain(block, capacity, name + " capacity " + std::to_string(capacity));
        for (size_t cut = 1; cut < block.size(); cut += 1 + block.size() / 97)
            ExpectSameAsPlain(Bytes(block.begin(), block.begin() + cut), in.size(), name + " cut");
        for (int trial = 0; trial < 300; ++trial) {
            Bytes bad = block;
            for (int k = 0; k <= trial % 4; ++k)
                bad[rng() % bad.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
            ExpectSameAsPlain(bad, in.size() + trial % 3 * 100, name + " damaged");
        }
    }
    for (int trial = 0; trial < 3000; ++trial) {
        Bytes noise(1 + rng() % 400);
        for (auto& b : noise) b = static_cast<uint8_t>(rng());
        ExpectSameAsPlain(noise, rng() % 6000, "noise");
    }
}

// The groups that come closest to the ends: one that writes the most (16 runs
// of 18), three whose last item is a long match or a long run that 8- or
// 16-byte steps would carry one byte too far, and one that reads the most (16 long matches of 3
// bytes); each followed by groups of literals, cut at every length and
// expanded into every capacity around the room a whole group needs (the
// sanitizer build catches a copy past either end), near the output's start and
// far from it.
TEST_P(RdcExpandAtLevel, WidestGroupsAtTheEndsOfBlockAndOutput) {
    Bytes literals16 = {0x00, 0x00};
    for (int i = 0; i < 16; ++i) literals16.push_back(static_cast<uint8_t>('a' + i));
    Bytes runs = {0xFF, 0xFF};
    for (int i = 0; i < 16; ++i) runs.insert(runs.end(), {0x0F, static_cast<uint8_t>(i % 2 ? 'x' : 'y')});
    // 14 runs of 18 and one of 5 (257 bytes), then a match of 33 from 16 back.
    Bytes runsThenMatch = {0xFF, 0xFF};
    for (int i = 0; i < 14; ++i)
        runsThenMatch.insert(runsThenMatch.end(), {0x0F, static_cast<uint8_t>('x' + i % 2)});
    runsThenMatch.insert(runsThenMatch.end(), {0x02, 'z', 0x2D, 0x00, 17});
    // The same with a long run of 33 in the match's place.
    Bytes runsThenRun(runsThenMatch.begin(), runsThenMatch.end() - 3);
    runsThenRun.insert(runsThenRun.end(), {0x1E, 0x00, 'w'});
    // And a match of 41 from 9 back, which goes in 8-byte steps.
    Bytes runsThenNearMatch(runsThenMatch.begin(), runsThenMatch.end() - 3);
    runsThenNearMatch.insert(runsThenNearMatch.end(), {0x26, 0x00, 25});
    Bytes matches = literals16;
    matches.insert(matches.end(), {0xFF, 0xFF});
    for (int i = 0; i < 16; ++i) matches.insert(matches.end(), {0x2D, 0x00, static_cast<uint8_t>(i)});
    for (Bytes* block : {&runs, &runsThenMatch, &runsThenRun, &runsThenNearMatch, &matches}) {
        for (int g = 0; g < 4; ++g) block->insert(block->end(), literals16.begin(), literals16.end());
    }
    // The wide group first, after one group of literals, and after enough of
    // them that no match can reach before the start (there only the cuts in
    // the last 120 bytes, every third).
    for (const int lead : {0, 1, 260}) {
        for (const Bytes* wide : {&runs, &runsThenMatch, &runsThenRun, &runsThenNearMatch, &matches}) {
            Bytes block;
            for (int g = 0; g < lead; ++g) block.insert(block.end(), literals16.begin(), literals16.end());
            block.insert(block.end(), wide->begin(), wide->end());
            const int32_t before = 16 * lead;
            Bytes whole;
            const int32_t size = PlainExpand(block, 1 << 16, &whole) - before;
            ASSERT_GT(size, 300);
            const size_t firstCut = lead < 100 ? 1 : block.size() - 120;
            for (size_t cut = firstCut; cut <= block.size(); cut += lead < 100 ? 1 : 3) {
                const Bytes part(block.begin(), block.begin() + cut);
                // Nothing new happens between the windows.
                for (int32_t capacity = 0; capacity <= size + 340; ++capacity) {
                    if (capacity == 40) capacity = 250;
                    if (capacity == size + 20) capacity = size + 200;
                    ExpectSameAsPlain(part, static_cast<size_t>(before + capacity),
                                      "lead " + std::to_string(lead) + " cut " + std::to_string(cut) +
                                          " capacity " + std::to_string(before + capacity));
                }
            }
        }
    }
}

// Every short match length at every distance up to 20, overlapping its own
// output or not, at every slot of a group in the middle of a block.
TEST_P(RdcExpandAtLevel, ShortMatchesAtEveryNearDistance) {
    Bytes literals16 = {0x00, 0x00};
    for (int i = 0; i < 16; ++i) literals16.push_back(static_cast<uint8_t>(0x41 + i * 7));
    for (int distance = 3; distance <= 20; ++distance) {
        for (int len = 3; len <= 15; ++len) {
            for (int slot = 0; slot < 16; ++slot) {
                Bytes block = literals16;
                block.insert(block.end(), literals16.begin(), literals16.end());
                // One command at `slot`, the other slots literals.
                const uint32_t control = 0x8000u >> slot;
                block.insert(block.end(),
                             {static_cast<uint8_t>(control & 0xFF), static_cast<uint8_t>(control >> 8)});
                for (int i = 0; i < 16; ++i) {
                    if (i == slot) {
                        const int o = distance - 3;
                        block.insert(block.end(), {static_cast<uint8_t>((len << 4) | (o & 15)),
                                                   static_cast<uint8_t>(o >> 4)});
                    } else {
                        block.push_back(static_cast<uint8_t>(0x90 + i));
                    }
                }
                for (int g = 0; g < 24; ++g) block.insert(block.end(), literals16.begin(), literals16.end());
                ExpectSameAsPlain(block, 1024,
                                  "distance " + std::to_string(distance) + " length " + std::to_string(len) +
                                      " slot " + std::to_string(slot));
            }
        }
    }
}

// A match from exactly the output's start, and one from a byte before it, as
// the first item of a group that starts at every position where the farthest
// distance can still reach past the start.
TEST_P(RdcExpandAtLevel, MatchesFromJustBeforeTheStartFarIntoTheOutput) {
    Bytes literals16 = {0x00, 0x00};
    for (int i = 0; i < 16; ++i) literals16.push_back(static_cast<uint8_t>('a' + i));
    int checked = 0;
    for (int groups = 249; groups <= 254; ++groups) {
        for (int run = 3; run <= 18; ++run) {
            const int at = 16 * groups + 15 + run;  // where the match starts
            for (int reach : {at, at + 1}) {
                if (reach > 4098) continue;
                const int o = reach - 3;
                for (bool longMatch : {false, true}) {
                    Bytes block;
                    for (int g = 0; g < groups; ++g)
                        block.insert(block.end(), literals16.begin(), literals16.end());
                    // 15 literals and a run, then the match, 15 literals and
                    // four more groups of them.
                    block.insert(block.end(), {0x01, 0x00});
                    block.insert(block.end(), 15, 'p');
                    block.insert(block.end(), {static_cast<uint8_t>(run - 3), 'r', 0x00, 0x80});
                    if (longMatch) {
                        block.insert(block.end(), {static_cast<uint8_t>(0x20 | (o & 15)),
                                                   static_cast<uint8_t>(o >> 4), 5});
                    } else {
                        block.insert(block.end(),
                                     {static_cast<uint8_t>(0x90 | (o & 15)), static_cast<uint8_t>(o >> 4)});
                    }
                    block.insert(block.end(), 15, 'q');
                    for (int g = 0; g < 4; ++g)
                        block.insert(block.end(), literals16.begin(), literals16.end());
                    ExpectSameAsPlain(block, static_cast<size_t>(at) + 400,
                                      "match at " + std::to_string(at) + " from " + std::to_string(reach));
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 300);
}

TEST(RdcChunked, RefusesMalformedFiles) {
    const Bytes data = Repeat('r', 40000);
    const Bytes good = zdat::RdcCompressChunked(data.data(), data.size());
    Bytes out;
    ASSERT_TRUE(zdat::RdcExpandChunked(good.data(), good.size(), &out));
    EXPECT_EQ(out, data);
    const Bytes empty = zdat::RdcCompressChunked(nullptr, 0);
    EXPECT_EQ(empty, Bytes(4, 0));
    ASSERT_TRUE(zdat::RdcExpandChunked(empty.data(), empty.size(), &out));
    EXPECT_TRUE(out.empty());

    Bytes noEnd(good.begin(), good.end() - 4);
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes hugeRaw = {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00};  // n = INT32_MIN
    Bytes cutBlock(good.begin(), good.begin() + 6);
    for (const Bytes* bad : {&noEnd, &trailing, &hugeRaw, &cutBlock}) {
        EXPECT_FALSE(zdat::RdcExpandChunked(bad->data(), bad->size(), &out));
    }
}

TEST(RdcTool, CompressAndExpandAFile) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("rdc_tool_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path in = "/usr/share/common-licenses/GPL-3";
    const std::string cmd = std::string(ZDAT_PATH) + " rdc compress " + in.string() + " " +
                            (dir / "c").string() + " && " + ZDAT_PATH + " rdc expand " +
                            (dir / "c").string() + " " + (dir / "d").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(ReadFile(dir / "d") == ReadFile(in));
    EXPECT_LT(fs::file_size(dir / "c"), fs::file_size(in));
    // A damaged file is refused with a failure exit code.
    std::ofstream(dir / "bad", std::ios::binary) << "garbage";
    const std::string bad = std::string(ZDAT_PATH) + " rdc expand " + (dir / "bad").string() + " " +
                            (dir / "e").string() + " 2>/dev/null";
    EXPECT_NE(std::system(bad.c_str()), 0);
    fs::remove_all(dir);
}
