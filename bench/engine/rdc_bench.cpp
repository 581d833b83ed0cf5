// RDC expand and compress speed next to zlib inflate and deflate (level 1) on
// the same pieces of data. Speeds are of the uncompressed bytes.
//
// "Sprites" are animation frames and masks as the data writers produce them:
// palette-indexed art on a transparent background with flat-shaded facets,
// banded gradients and repeated rows, flipper masks, and smooth-shaded balls,
// one block per frame; "Text" and
// "Binary" are Debian-shipped files cut into 16 KiB pieces; "Demo" are the
// stored frame blocks of the demo archive's SPRITE files (every .IMG of the
// loose tree that ctest -L demo writes; skipped without it).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "graphics/animation.h"
#include "graphics/sprite_loading.h"
#include "resources/rdc.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One block in the forms the benchmarks need, prepared beforehand so that the timed loops only
// read it.
struct Piece {
    Bytes plain;
    Bytes rdc;  // compressed block, or the plain bytes when raw
    // Tells the expanders to copy rdc with memcpy, since a raw block is not an RDC stream and must
    // not reach DecompressRdcBlock.
    bool raw = false;
    Bytes zlib;
};

// The three totals are kept in step with pieces by FinishPiece, which is the place to add a piece.
// Report takes its speeds and ratios from them.
struct DataSet {
    std::vector<Piece> pieces;
    size_t plainBytes = 0;
    size_t rdcBytes = 0;
    size_t zlibBytes = 0;
};

// One 8-bit frame of a rotating faceted ship: background 0, body colours in
// the game's range 10..245, a banded highlight and an engine glow.
Bytes SpriteFrame(int w, int h, int frame) {
    Bytes px(static_cast<size_t>(w * h), 0);
    const double cx = w / 2.0, cy = h / 2.0;
    const double turn = frame * 0.15;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Scales the pixel's offset so that r is 1 on the edge of an ellipse: for 128 x 96 its
            // half axes are 53.76 and 28.8 pixels. The outline stays put from frame to frame; only
            // the facets turn.
            const double dx = (x - cx) / (w * 0.42), dy = (y - cy) / (h * 0.30);
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r > 1.0) continue;
            const double a = std::atan2(dy, dx) + turn;
            // Each facet spans 30 degrees. Adding 10 pi, five full turns, keeps the angle positive
            // before the remainder without changing the facet number.
            const int facet = static_cast<int>(std::floor((a + 10 * M_PI) / (M_PI / 6))) % 12;
            const int band = static_cast<int>((1.0 - r) * 4);  // flat shading in 4 bands
            // Facet 3 at r = 0.5 lies in band 2 and gets 40 + 36 + 6 = 82. The highest body colour
            // is 40 + 132 + 9 = 181, below the glow and flame colours.
            int c = 40 + facet * 12 + band * 3;
            if (r < 0.18) c = 230 + static_cast<int>(r * 60) % 6;  // cockpit glow
            px[static_cast<size_t>(y * w + x)] = static_cast<uint8_t>(c);
        }
    }
    // Engine flame: noisy pixels at the back, as rendered particles give.
    std::mt19937 rng(static_cast<uint32_t>(frame));
    // Eight rows around the middle, columns 2 to 15 at width 128. About a third of the pixels get
    // a colour of 200 to 219, and seeding with the frame number makes each frame noisy in its own
    // way but the same on every run.
    for (int y = static_cast<int>(cy) - 4; y < static_cast<int>(cy) + 4; ++y)
        for (int x = 2; x < w / 8; ++x)
            if (rng() % 3 == 0) px[static_cast<size_t>(y * w + x)] = static_cast<uint8_t>(200 + rng() % 20);
    return px;
}

// A ball frame: a smooth Lambert-shaded sphere with a highlight in a 20-step
// grey ramp (226..245), the hardest case for runs.
Bytes BallFrame(int size, double radius) {
    Bytes px(static_cast<size_t>(size * size), 0);
    // Half a pixel less than size / 2 puts the centre between the middle pixels, 63.5 for size
    // 128, so the ball is symmetric.
    const double c = size / 2.0 - 0.5;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double dx = (x - c) / radius, dy = (y - c) / radius;
            const double rr = dx * dx + dy * dy;
            if (rr > 1.0) continue;
            // The surface height on a unit sphere, which with dx and dy forms the normal. Its
            // product with the fixed light direction gives the shading, brightest towards the
            // upper left.
            const double nz = std::sqrt(1.0 - rr);
            const double lambert = std::fmax(0.0, -0.4 * dx - 0.5 * dy + 0.77 * nz);
            const double highlight = std::pow(std::fmax(0.0, lambert), 20.0);
            // The floor of 0.15 and the cap of 1.0 keep the index inside the ramp: 0.15 gives 226
            // + 2 = 228, 0.5 gives 235 and 1.0 gives 245.
            const double v = std::fmin(1.0, 0.15 + 0.7 * lambert + 0.5 * highlight);
            px[static_cast<size_t>(y * size + x)] = static_cast<uint8_t>(226 + static_cast<int>(v * 19.0));
        }
    }
    return px;
}

// A flipper-style mask: values 0, 11 and 28 in a rotated capsule.
Bytes MaskFrame(int w, int h, int phase) {
    Bytes px(static_cast<size_t>(w * h), 0);
    const double a = 0.5 - phase * 0.035;
    // The sine is negated because y grows downwards, so a positive angle points the capsule up.
    // Over phases 0 to 29 the angle goes from 0.5 to about -0.515.
    const double ux = std::cos(a), uy = -std::sin(a);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double px0 = x - 12.0, py0 = y - 50.0;
            // The position along an axis that starts at pixel (12, 50). Clamping it to 0..85 gives
            // the nearest axis point, which rounds both ends.
            double t = px0 * ux + py0 * uy;
            t = std::fmax(0.0, std::fmin(t, 85.0));
            const double ex = px0 - t * ux, ey = py0 - t * uy;
            // Tapers from 24 pixels at the start of the axis to 17.2 at its end. The value changes
            // from 11 to 28 beyond t = 51.
            const double radius = 11.0 - t * 0.08 + 13.0;
            if (ex * ex + ey * ey <= radius * radius)
                px[static_cast<size_t>(y * w + x)] = t > 0.6 * 85.0 ? 28 : 11;
        }
    }
    return px;
}

// A file that can't be opened reads as empty and takes the same path as an empty one. The fixed
// seed then gives the same words on each run, so the "Binary" set holds text too when its file is
// absent.
Bytes ReadFileOr(const char* path, size_t limit, uint32_t seed) {
    std::ifstream in(path, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.empty()) {  // not installed: words from a fixed generator
        std::mt19937 rng(seed);
        const char* words[] = {"license ", "software ", "the ", "of ", "free\n", "program ", "copy, "};
        while (b.size() < limit) {
            const char* w = words[rng() % 7];
            b.insert(b.end(), w, w + std::strlen(w));
        }
    }
    // Trims a long file, and also the generated text, whose last word can run past the limit.
    if (b.size() > limit) b.resize(limit);
    return b;
}

// The piece's zlib form for the comparison, and the set's byte counts.
void FinishPiece(DataSet* set, Piece p) {
    // The buffer starts at zlib's worst-case size; compress2 then overwrites zlen with the real
    // length, and the second resize cuts it to that.
    uLongf zlen = compressBound(static_cast<uLong>(p.plain.size()));
    p.zlib.resize(zlen);
    compress2(p.zlib.data(), &zlen, p.plain.data(), static_cast<uLong>(p.plain.size()), 1);
    p.zlib.resize(zlen);
    set->plainBytes += p.plain.size();
    set->rdcBytes += p.rdc.size();
    set->zlibBytes += p.zlib.size();
    set->pieces.push_back(std::move(p));
}

// Compresses with the same function that RdcCompress times, into a buffer as large as the input. A
// positive result is the length of a compressed block; otherwise the piece is raw and the negated
// value is its length, so -16384 means 16384 raw bytes.
void AddPiece(DataSet* set, Bytes plain) {
    Piece p;
    p.plain = std::move(plain);
    p.rdc.resize(p.plain.size());
    const int32_t n = CompressRdcBlock(p.plain.data(), static_cast<int32_t>(p.plain.size()), p.rdc.data());
    p.raw = n <= 0;
    p.rdc.resize(static_cast<size_t>(n < 0 ? -n : n));
    FinishPiece(set, std::move(p));
}

// Built once on first use and then shared: 40 ships, 30 masks and 10 balls with radii from 20 to
// 56, so the largest ball still fits its 128-pixel frame.
const DataSet& Sprites() {
    static const DataSet set = [] {
        DataSet s;
        for (int f = 0; f < 40; ++f) AddPiece(&s, SpriteFrame(128, 96, f));
        for (int f = 0; f < 30; ++f) AddPiece(&s, MaskFrame(106, 100, f));
        for (int f = 0; f < 10; ++f) AddPiece(&s, BallFrame(128, 20.0 + f * 4.0));
        return s;
    }();
    return set;
}

// Cuts the data into blocks that are compressed independently; the last may be shorter. For
// example, 40000 bytes give two pieces of 16384 and one of 7232.
DataSet FileSet(const char* path, size_t limit, uint32_t seed) {
    DataSet s;
    const Bytes all = ReadFileOr(path, limit, seed);
    for (size_t pos = 0; pos < all.size(); pos += 16384)
        AddPiece(&s, Bytes(all.begin() + static_cast<long>(pos),
                           all.begin() + static_cast<long>(std::min(all.size(), pos + 16384))));
    return s;
}

// Reads at most 1 MiB, which is no more than 64 pieces.
const DataSet& Text() {
    static const DataSet set = FileSet("/usr/share/common-licenses/GPL-3", 1 << 20, 1);
    return set;
}

const DataSet& Binary() {
    static const DataSet set = FileSet("/usr/bin/bash", 1 << 20, 2);
    return set;
}

// A stored block as it is, the bytes it expands to and their zlib form.
void AddStoredPiece(DataSet* set, const uint8_t* block, int32_t size, int32_t expanded) {
    Piece p;
    p.rdc.assign(block, block + size);
    p.plain.resize(static_cast<size_t>(expanded));
    // A block that doesn't expand to exactly the expected size is dropped before the set's totals
    // change. The piece keeps the stored bytes themselves, so the timing is of the original
    // encoding and not of a recompressed one.
    if (DecompressRdcBlock(block, size, p.plain.data(), expanded) != expanded) return;
    FinishPiece(set, std::move(p));
}

// Gives an empty set when the tree is absent, which Report turns into a skipped benchmark.
const DataSet& Demo() {
    static const DataSet set = [] {
        DataSet s;
        const std::filesystem::path tree = std::filesystem::path(ZEPH_BINARY_DIR) / "demo" / "tree";
        if (!std::filesystem::exists(tree)) return s;
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(tree))
            if (e.is_regular_file() && e.path().extension() == ".IMG") files.push_back(e.path());
        // Directory iteration has no defined order; sorting keeps the sequence of pieces the same
        // between runs.
        std::sort(files.begin(), files.end());
        for (const auto& path : files) {
            std::ifstream in(path, std::ios::binary);
            const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SpriteAnimation a{};
            if (ParseSpriteAnimation(&a, bytes.data(), static_cast<int64_t>(bytes.size())) != 1) continue;
            if (a.StorageMode != 0) {
                for (int32_t f = 0; f < a.FrameCount; ++f) {
                    const AnimationFrame& frame = a.Frames[f];
                    // Raw frames are left out, so this set measures real expansion only and none
                    // of its pieces has raw set.
                    if (!frame.StoredRaw)
                        AddStoredPiece(&s, frame.Pixels, frame.StoredSize, frame.PixelCount);
                }
            }
            // AddStoredPiece has copied each block by now, so the pieces depend on neither the
            // animation nor the file's bytes.
            ReleaseAnimation(&a);
        }
        return s;
    }();
    return set;
}

// The largest piece, at least 32 KiB.
size_t OutputRoom(const DataSet& set) {
    size_t room = 16384 * 2;
    for (const Piece& p : set.pieces) room = std::max(room, p.plain.size());
    return room;
}

// The caller passes the total of the codec it measured as stored, so a ratio of 0.25 means that
// the data shrank to a quarter.
void Report(benchmark::State& state, const DataSet& set, size_t stored) {
    if (set.pieces.empty()) state.SkipWithError("no data (the demo tree: ctest -L demo)");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(set.plainBytes));
    state.counters["ratio"] = static_cast<double>(stored) / static_cast<double>(set.plainBytes);
    // The flag multiplies the value by the iteration count and divides by the time, so one pass
    // over the set is given here, in units of 10^6 bytes.
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(set.plainBytes) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// One iteration expands the entire set into a single reused buffer. Raw pieces are copied, so
// their cost counts in the speed as well.
void RdcExpand(benchmark::State& state, const DataSet& set) {
    Bytes out(OutputRoom(set));
    for (auto _ : state) {
        for (const Piece& p : set.pieces) {
            if (p.raw) {
                std::memcpy(out.data(), p.rdc.data(), p.rdc.size());
            } else {
                const int32_t n = DecompressRdcBlock(p.rdc.data(), static_cast<int32_t>(p.rdc.size()),
                                                     out.data(), static_cast<int32_t>(p.plain.size()));
                if (n != static_cast<int32_t>(p.plain.size())) state.SkipWithError("expansion failed");
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    Report(state, set, set.rdcBytes);
}

// The same with the baseline inner loop, for machines without AVX2 and BMI.
void RdcExpandBaseline(benchmark::State& state, const DataSet& set) {
    // This changes a global choice of inner loop, so the best level must be restored afterwards
    // for the benchmarks that follow.
    UseRdcExpandLevel(RdcExpandLevel::kBaseline);
    RdcExpand(state, set);
    UseRdcExpandLevel(BestRdcExpandLevel());
}

// The reported ratio comes from the sizes found when the set was built, since the loop discards
// the compressor's results.
void RdcCompress(benchmark::State& state, const DataSet& set) {
    Bytes out(OutputRoom(set));
    for (auto _ : state) {
        for (const Piece& p : set.pieces) {
            benchmark::DoNotOptimize(
                CompressRdcBlock(p.plain.data(), static_cast<int32_t>(p.plain.size()), out.data()));
        }
    }
    Report(state, set, set.rdcBytes);
}

void ZlibInflate(benchmark::State& state, const DataSet& set) {
    Bytes out(OutputRoom(set));
    z_stream z{};
    inflateInit(&z);
    for (auto _ : state) {
        for (const Piece& p : set.pieces) {
            // Resetting reuses the allocated state, so the loop measures inflating and not setting
            // up a stream for every piece.
            inflateReset(&z);
            z.next_in = const_cast<Bytef*>(p.zlib.data());
            z.avail_in = static_cast<uInt>(p.zlib.size());
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            // All input and enough output room are available, so one call must finish the stream;
            // another result means a failure.
            if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
            benchmark::DoNotOptimize(out.data());
        }
    }
    inflateEnd(&z);
    Report(state, set, set.zlibBytes);
}

// Uses the same level as FinishPiece, so the set's zlibBytes describes this output too. The buffer
// covers pieces of up to 32 KiB, enough for the three sets it is run on, whose pieces are at most
// 16 KiB.
void ZlibDeflate1(benchmark::State& state, const DataSet& set) {
    Bytes out(compressBound(16384 * 2));
    z_stream z{};
    deflateInit(&z, 1);
    for (auto _ : state) {
        for (const Piece& p : set.pieces) {
            deflateReset(&z);
            z.next_in = const_cast<Bytef*>(p.plain.data());
            z.avail_in = static_cast<uInt>(p.plain.size());
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            if (deflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("deflate failed");
            benchmark::DoNotOptimize(out.data());
        }
    }
    deflateEnd(&z);
    Report(state, set, set.zlibBytes);
}

// RDC expand and zlib inflate interleaved round by round on one set: the
// expander's rate and zlib's time over RDC's (above 1: RDC is faster).
void RdcVsInflate(benchmark::State& state, const DataSet& set) {
    using Clock = std::chrono::steady_clock;
    Bytes out(OutputRoom(set));
    z_stream z{};
    inflateInit(&z);
    double tRdc = 0, tZlib = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const Piece& p : set.pieces) {
            if (p.raw)
                std::memcpy(out.data(), p.rdc.data(), p.rdc.size());
            else
                DecompressRdcBlock(p.rdc.data(), static_cast<int32_t>(p.rdc.size()), out.data(),
                                   static_cast<int32_t>(p.plain.size()));
            benchmark::DoNotOptimize(out.data());
        }
        // Ends the RDC interval and starts the inflate one, so each round times both codecs on the
        // same pieces back to back.
        const auto t1 = Clock::now();
        for (const Piece& p : set.pieces) {
            inflateReset(&z);
            z.next_in = const_cast<Bytef*>(p.zlib.data());
            z.avail_in = static_cast<uInt>(p.zlib.size());
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            inflate(&z, Z_FINISH);
            benchmark::DoNotOptimize(out.data());
        }
        tRdc += std::chrono::duration<double>(t1 - t0).count();
        tZlib += std::chrono::duration<double>(Clock::now() - t1).count();
    }
    inflateEnd(&z);
    // Uncompressed bytes over RDC's share of the time alone: a set of 1 MB run 1000 times in 0.5 s
    // gives 2 GB/s.
    state.counters["rdc_GB/s"] = double(set.plainBytes) * double(state.iterations()) / tRdc / 1e9;
    state.counters["vs_inflate"] = tZlib / tRdc;
}

// The set's name serves twice, pasted into the benchmark's name and called as a function. The call
// is evaluated before fn starts, so building a set on first use stays outside the timing loop.
#define ZEPH_RDC_BENCH(fn, set)                                         \
    void BM_##fn##_##set(benchmark::State& state) { fn(state, set()); } \
    BENCHMARK(BM_##fn##_##set)

ZEPH_RDC_BENCH(RdcExpand, Sprites);
ZEPH_RDC_BENCH(ZlibInflate, Sprites);
ZEPH_RDC_BENCH(RdcCompress, Sprites);
ZEPH_RDC_BENCH(ZlibDeflate1, Sprites);
ZEPH_RDC_BENCH(RdcExpand, Text);
ZEPH_RDC_BENCH(ZlibInflate, Text);
ZEPH_RDC_BENCH(RdcCompress, Text);
ZEPH_RDC_BENCH(ZlibDeflate1, Text);
ZEPH_RDC_BENCH(RdcExpand, Binary);
ZEPH_RDC_BENCH(ZlibInflate, Binary);
ZEPH_RDC_BENCH(RdcCompress, Binary);
ZEPH_RDC_BENCH(ZlibDeflate1, Binary);
// The demo's blocks were compressed in advance, so this set is used only for expansion.
ZEPH_RDC_BENCH(RdcExpand, Demo);
ZEPH_RDC_BENCH(ZlibInflate, Demo);
ZEPH_RDC_BENCH(RdcExpandBaseline, Sprites);
ZEPH_RDC_BENCH(RdcExpandBaseline, Text);
ZEPH_RDC_BENCH(RdcExpandBaseline, Binary);
ZEPH_RDC_BENCH(RdcExpandBaseline, Demo);
ZEPH_RDC_BENCH(RdcVsInflate, Sprites);
ZEPH_RDC_BENCH(RdcVsInflate, Text);
ZEPH_RDC_BENCH(RdcVsInflate, Binary);
ZEPH_RDC_BENCH(RdcVsInflate, Demo);

}  // namespace
