// The MPEG audio decoder against libmpg123 on the same in-memory Layer II and III files:
// each decoder on its own, and one run that reports the speed ratios to
// libmpg123's generic (plain C) and default (SIMD) decoders.
#include <benchmark/benchmark.h>

#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "audio/mpeg/mpeg_decoder.h"
#include "audio/mpeg/mpeg_synthesis.h"
#include "support/mpeg_reference.h"

#ifdef ZEPH_HAVE_MPG123
#include <mpg123.h>
#endif

namespace {

// Ten seconds of a sweep over noise per stream, encoded once by twolame
// (Layer II) or lame (Layer III, with noise bursts so that short blocks occur).
struct BenchStream {
    // Shown as the benchmark's label; the stream itself is picked by its index in kStreams.
    const char* name;
    int32_t rate;
    int32_t channels;
    // Chooses both the encoder and the signal: Layer III streams go through lame and get the loud
    // noise bursts, the others go through twolame with steady noise.
    bool layer3;
    std::vector<std::string> encoderArgs;
};

const BenchStream kStreams[] = {
    {"L2_44k_stereo_192", 44100, 2, false, {"-b", "192", "-m", "s"}},
    {"L2_48k_joint_128", 48000, 2, false, {"-b", "128", "-m", "j"}},
    {"L2_22k_mono_64", 22050, 1, false, {"-b", "64", "-m", "m"}},
    {"L3_44k_joint_128", 44100, 2, true, {"-m", "j", "-b", "128"}},
    {"L3_48k_stereo_vbr", 48000, 2, true, {"-m", "s", "-V", "2"}},
    {"L3_22k_mono_48", 22050, 1, true, {"-m", "m", "-b", "48"}},
};
constexpr int kStreamCount = static_cast<int>(std::size(kStreams));

// Encodes a stream on first request and keeps it in a static array, so the returned reference
// stays valid for the whole run. The benchmarks call this before their timing loops, which keeps
// the encoding out of the measured time. An empty vector means that no stream could be made, and
// callers must check for it.
const std::vector<uint8_t>& Stream(int index) {
    static std::vector<uint8_t> streams[kStreamCount];
    static bool made[kStreamCount] = {};
    if (made[index]) return streams[index];
    // Set before the work starts, so a failed encoding is remembered as an empty stream and not
    // tried again by each benchmark.
    made[index] = true;
    const BenchStream& s = kStreams[index];
    mpegref::Signal signal = mpegref::MakeSineSweep(s.rate, s.channels, 10.0, 50.0, 8000.0, -10.0);
    const mpegref::Signal noise = mpegref::MakeNoise(s.rate, s.channels, 10.0, 1.0, 1);
    for (size_t i = 0; i < signal.samples.size(); ++i) {
        // Samples are interleaved, so i / channels is the frame number. The first 200 frames of
        // each third of a second count as a burst: at 44100 Hz that is frames 0 to 199 of every
        // 14700, about 4.5 ms.
        const bool click = s.layer3 && (i / s.channels) % static_cast<size_t>(s.rate / 3) < 200;
        signal.samples[i] += (click ? 0.6f : 0.1f) * noise.samples[i];
    }
    mpegref::TempDir dir;
    const std::string in = dir.File("in.wav"), out = dir.File("out.mpa");
    const bool encoded =
        mpegref::WriteWav(in, signal) && (s.layer3 ? mpegref::EncodeLame(in, out, s.encoderArgs)
                                                   : mpegref::EncodeTwolame(in, out, s.encoderArgs));
    if (encoded) mpegref::ReadFileBytes(out, &streams[index]);
    return streams[index];
}

// One whole decode; returns the samples produced.
size_t DecodeZeph(const std::vector<uint8_t>& stream) {
    // Kept between calls so that no allocation falls into the timed decode; each frame overwrites
    // the one before.
    static std::vector<float> frame(kMpegMaxFrameFloats);
    size_t samples = 0;
    // A stream that fails to open returns here, before the MpegClose that pairs with a successful
    // open.
    if (!MpegOpenMemory(stream.data(), static_cast<uint32_t>(stream.size()))) return 0;
    // Taken as a byte count: a stereo frame of 1152 samples per channel is 9216 bytes and adds
    // 2304 floats to the total. Zero or a negative value ends the loop.
    int n;
    while ((n = MpegDecodeFrame(frame.data())) > 0) samples += static_cast<size_t>(n) / 4;
    MpegClose();
    benchmark::DoNotOptimize(frame.data());
    return samples;
}

#ifdef ZEPH_HAVE_MPG123
// Owns one libmpg123 handle, set up to deliver 32-bit floats like the decoder it is compared with.
// A null mh marks a failed set-up, and Decode then returns 0.
struct Mpg123 {
    mpg123_handle* mh = nullptr;
    explicit Mpg123(const char* decoder) {
        // The static makes the library's global set-up run once, however many decoders are
        // constructed.
        static const bool init = mpg123_init() == MPG123_OK;
        if (!init) return;
        // A null decoder name lets libmpg123 choose its default for this CPU; "generic" asks for
        // the plain C code.
        mh = mpg123_new(decoder, nullptr);
        if (!mh) return;
        mpg123_param(mh, MPG123_FLAGS, MPG123_FORCE_FLOAT | MPG123_QUIET, 0.0);
        // Clears the accepted output formats, so that only the float formats added below remain,
        // at the listed rates and in mono or stereo.
        mpg123_format_none(mh);
        for (long r : {16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
            mpg123_format(mh, r, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
    ~Mpg123() {
        if (mh) mpg123_delete(mh);
    }
    // Opening the feed anew on each call lets one handle decode the same stream repeatedly. The
    // count is of single floats over all channels, as in DecodeZeph, so the item rates can be
    // compared.
    size_t Decode(const std::vector<uint8_t>& stream) {
        if (!mh || mpg123_open_feed(mh) != MPG123_OK) return 0;
        // The whole stream goes in at once, so the loop below needs no refill: a request for more
        // data means the end and leaves through the break.
        mpg123_feed(mh, stream.data(), stream.size());
        size_t samples = 0;
        for (;;) {
            off_t num;
            unsigned char* audio;
            size_t bytes;
            const int rc = mpg123_decode_frame(mh, &num, &audio, &bytes);
            // This result announces the output format and carries no audio yet, so it must not end
            // the loop or be counted.
            if (rc == MPG123_NEW_FORMAT) continue;
            if (rc != MPG123_OK) break;
            samples += bytes / 4;
            benchmark::DoNotOptimize(audio);
        }
        mpg123_close(mh);
        return samples;
    }
};
#endif

// Items are floats summed over all iterations, so a stereo stream counts two per moment of sound:
// ten seconds at 44100 Hz come to about 882000 per decode.
void BM_MpegZeph(benchmark::State& state) {
    const std::vector<uint8_t>& s = Stream(static_cast<int>(state.range(0)));
    if (s.empty()) return state.SkipWithError("encoder not available");
    size_t samples = 0;
    for (auto _ : state) samples += DecodeZeph(s);
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.SetLabel(kStreams[state.range(0)].name);
}
BENCHMARK(BM_MpegZeph)->DenseRange(0, kStreamCount - 1)->Unit(benchmark::kMillisecond);

// Each synthesis path the CPU has (0 scalar, 1 SSE2, 2 AVX2) on the same stream.
void BM_MpegSynthesisPath(benchmark::State& state) {
    const std::vector<uint8_t>& s = Stream(static_cast<int>(state.range(0)));
    if (s.empty()) return state.SkipWithError("encoder not available");
    const auto level = static_cast<SynthesisSimd>(state.range(1));
    // The levels are compared as numbers, which relies on the enum running from the plainest path
    // to the most demanding one. The check comes before the switch, so an unsupported path is
    // never selected.
    if (static_cast<int>(level) > static_cast<int>(BestSynthesisSimd()))
        return state.SkipWithError("not on this CPU");
    UseSynthesisSimd(level);
    size_t samples = 0;
    for (auto _ : state) samples += DecodeZeph(s);
    // The path is a global setting, so the best one is put back or later benchmarks would run on
    // this level.
    UseSynthesisSimd(BestSynthesisSimd());
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.SetLabel(kStreams[state.range(0)].name);
}
BENCHMARK(BM_MpegSynthesisPath)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kStreamCount - 1, 1), {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// The paths interleaved round by round on one stream; the counters are the
// scalar code's time over each vector path's (above 1: the path is faster).
void BM_MpegSynthesisPathRatios(benchmark::State& state) {
    const std::vector<uint8_t>& s = Stream(static_cast<int>(state.range(0)));
    if (s.empty()) return state.SkipWithError("encoder not available");
    using Clock = std::chrono::steady_clock;
    const int best = static_cast<int>(BestSynthesisSimd());
    // Seconds per path, indexed by level and summed over all rounds. Levels above best stay at 0,
    // which is why their counters are left out below.
    double t[3] = {0, 0, 0};
    for (auto _ : state) {
        for (int level = 0; level <= best; ++level) {
            UseSynthesisSimd(static_cast<SynthesisSimd>(level));
            const auto t0 = Clock::now();
            // The whole decode is timed, not the synthesis alone, so the ratios show what a path
            // gains for a complete file.
            DecodeZeph(s);
            t[level] += std::chrono::duration<double>(Clock::now() - t0).count();
        }
    }
    UseSynthesisSimd(BestSynthesisSimd());
    if (best >= 1) state.counters["sse2_vs_scalar"] = t[0] / t[1];
    if (best >= 2) state.counters["avx2_vs_scalar"] = t[0] / t[2];
    state.SetLabel(kStreams[state.range(0)].name);
}
BENCHMARK(BM_MpegSynthesisPathRatios)->DenseRange(0, kStreamCount - 1)->Unit(benchmark::kMillisecond);

#ifdef ZEPH_HAVE_MPG123
void BM_MpegLibmpg123(benchmark::State& state, const char* decoder) {
    const std::vector<uint8_t>& s = Stream(static_cast<int>(state.range(0)));
    if (s.empty()) return state.SkipWithError("encoder not available");
    // Built outside the loop, so creating the handle is not part of the measured decode time.
    Mpg123 dec(decoder);
    size_t samples = 0;
    for (auto _ : state) samples += dec.Decode(s);
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.SetLabel(std::string(kStreams[state.range(0)].name) + " " + (decoder ? decoder : "default"));
}
BENCHMARK_CAPTURE(BM_MpegLibmpg123, generic, "generic")
    ->DenseRange(0, kStreamCount - 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MpegLibmpg123, default, nullptr)
    ->DenseRange(0, kStreamCount - 1)
    ->Unit(benchmark::kMillisecond);

// All three decoders on the same file, interleaved round by round; the counters
// are libmpg123's time over ours (above 1: ours is faster).
void BM_MpegSpeedRatios(benchmark::State& state) {
    const std::vector<uint8_t>& s = Stream(static_cast<int>(state.range(0)));
    if (s.empty()) return state.SkipWithError("encoder not available");
    // Both handles live through all rounds; only opening, decoding and closing the stream fall
    // between the clock readings.
    Mpg123 generic("generic"), fast(nullptr);
    using Clock = std::chrono::steady_clock;
    double tZeph = 0, tGeneric = 0, tDefault = 0;
    for (auto _ : state) {
        // Four readings bound three adjacent intervals, each ending where the next begins.
        auto t0 = Clock::now();
        DecodeZeph(s);
        auto t1 = Clock::now();
        generic.Decode(s);
        auto t2 = Clock::now();
        fast.Decode(s);
        auto t3 = Clock::now();
        tZeph += std::chrono::duration<double>(t1 - t0).count();
        tGeneric += std::chrono::duration<double>(t2 - t1).count();
        tDefault += std::chrono::duration<double>(t3 - t2).count();
    }
    // Ratios of summed times: 30 ms for libmpg123 against 20 ms here gives 1.5.
    state.counters["vs_generic"] = tGeneric / tZeph;
    state.counters["vs_default"] = tDefault / tZeph;
    state.SetLabel(std::string(kStreams[state.range(0)].name) +
                   ", default = " + (fast.mh ? mpg123_current_decoder(fast.mh) : "?"));
}
BENCHMARK(BM_MpegSpeedRatios)->DenseRange(0, kStreamCount - 1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
