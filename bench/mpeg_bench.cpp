// The MPEG audio decoder against libmpg123 on the same in-memory Layer II and III files:
// each decoder on its own, and one run that reports the speed ratios to
// libmpg123's generic (plain C) and default (SIMD) decoders.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "audio/mpeg/mpeg_decoder.h"

#ifdef ZEPH_HAVE_MPG123
#include <mpg123.h>
#endif

// Synthesises a WAV per stream, has an external encoder compress it, and times decoders over the
// resulting bytes in memory. Stream does this on first use and keeps the result, so encoding and
// disk access stay outside the timed loops; an empty result means no encoded file came back, and
// the benchmark skips itself. DecodeZeph and Mpg123::Decode each run one whole decode from opening
// to closing and return the sample count, which the single-decoder benchmarks report as items. The
// libmpg123 half exists only where ZEPH_HAVE_MPG123 is defined.
extern char** environ;

namespace {

// Ten seconds of a sweep over noise per stream, encoded once by twolame
// (Layer II) or lame (Layer III, with clicks so that short blocks occur).
struct BenchStream {
    const char* name;
    int32_t rate;
    int32_t channels;
    bool layer3;
    std::vector<std::string> encoderArgs;
};

// A position in this array is the benchmark argument and the cache index in Stream. The ranges
// follow kStreamCount, so a new row is picked up everywhere.
const BenchStream kStreams[] = {
    {"L2_44k_stereo_192", 44100, 2, false, {"-b", "192", "-m", "s"}},
    {"L2_48k_joint_128", 48000, 2, false, {"-b", "128", "-m", "j"}},
    {"L2_22k_mono_64", 22050, 1, false, {"-b", "64", "-m", "m"}},
    {"L3_44k_joint_128", 44100, 2, true, {"-m", "j", "-b", "128"}},
    {"L3_48k_stereo_vbr", 48000, 2, true, {"-m", "s", "-V", "2"}},
    {"L3_22k_mono_48", 22050, 1, true, {"-m", "m", "-b", "48"}},
};
constexpr int kStreamCount = static_cast<int>(std::size(kStreams));

void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Searches PATH for argv[0], discards both outputs and waits for the end. True only for a normal
// exit with code 0, so a missing encoder and a failed one look alike to the caller.
bool Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which must stay alive and unchanged until the
    // spawn. The const_cast only meets the char* signature.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    // The order matters: pid is set only by a successful spawn, and status is meaningful only
    // after waitpid has returned that pid.
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const std::vector<uint8_t>& Stream(int index) {
    static std::vector<uint8_t> streams[kStreamCount];
    static bool made[kStreamCount] = {};
    if (made[index]) return streams[index];
    // Marked before the work, so a failed encoding is not tried again: later calls get the same
    // empty vector at once.
    made[index] = true;
    const BenchStream& s = kStreams[index];
    const std::string dir =
        std::filesystem::temp_directory_path().string() + "/zeph_mpeg_bench_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    const uint32_t frames = static_cast<uint32_t>(s.rate * 10);
    Put32(wav, 16);
    Put16(wav, 1);
    Put16(wav, s.channels);
    Put32(wav, s.rate);
    // Bytes per second at 16 bits a sample: 44100 Hz stereo gives 44100 * 2 * 2 = 176400.
    Put32(wav, s.rate * s.channels * 2);
    Put16(wav, s.channels * 2);
    Put16(wav, 16);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    Put32(wav, frames * s.channels * 2);
    uint32_t noise = 1;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / s.rate;
        // The phase is the integral of 50 * exp(t / 2), so the pitch rises smoothly from 50 Hz to
        // about 7400 Hz after ten seconds.
        const double sweep = 0.3 * std::sin(2 * M_PI * 50.0 * (std::exp(t * 0.5) - 1) / 0.5);
        // A burst of 200 samples three times a second: at 44100 Hz one starts every 14700 samples
        // and lasts about 4.5 ms.
        const bool click = s.layer3 && (i % static_cast<uint32_t>(s.rate / 3)) < 200;
        for (int c = 0; c < s.channels; ++c) {
            // The unsigned product wraps modulo 2^32, and the fixed seed gives the same noise in
            // each run. The top 24 bits are scaled to the range -1 up to just under 1.
            noise = noise * 1664525u + 1013904223u;
            const double v = sweep + (click ? 0.6 : 0.1) * ((noise >> 8) / 8388608.0 - 1.0);
            // The peak is 0.3 + 0.6 = 0.9, times 32000 is 28800, which fits int16_t without
            // clipping.
            Put16(wav, static_cast<uint16_t>(static_cast<int16_t>(std::lrint(v * 32000))));
        }
    }
    const std::string in = dir + "/in.wav", out = dir + "/out.mpa";
    FILE* f = std::fopen(in.c_str(), "wb");
    if (f) {
        std::fwrite(wav.data(), 1, wav.size(), f);
        std::fclose(f);
    }
    std::vector<std::string> argv = {s.layer3 ? "lame" : "twolame", "--quiet"};
    if (s.layer3) argv.push_back("-t");  // no tag frame
    argv.insert(argv.end(), s.encoderArgs.begin(), s.encoderArgs.end());
    argv.push_back(in);
    argv.push_back(out);
    if (Run(argv)) {
        FILE* g = std::fopen(out.c_str(), "rb");
        if (g) {
            uint8_t buf[65536];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, g)) > 0)
                streams[index].insert(streams[index].end(), buf, buf + n);
            std::fclose(g);
        }
    }
    std::error_code ec;
    // The error_code overload reports a failed removal there instead of throwing, and the result
    // is ignored.
    std::filesystem::remove_all(dir, ec);
    return streams[index];
}

// One whole decode; returns the samples produced.
size_t DecodeZeph(const std::vector<uint8_t>& stream) {
    // Kept between calls, so only the first decode pays for the allocation.
    static std::vector<float> frame(kMpegMaxFrameFloats);
    size_t samples = 0;
    if (!MpegOpenMemory(stream.data(), static_cast<uint32_t>(stream.size()))) return 0;
    // The decoder's return value is divided by 4, the size of a float, to count samples over all
    // channels; zero or less ends the loop.
    int n;
    while ((n = MpegDecodeFrame(frame.data())) > 0) samples += static_cast<size_t>(n) / 4;
    MpegClose();
    benchmark::DoNotOptimize(frame.data());
    return samples;
}

#ifdef ZEPH_HAVE_MPG123
// Owns one libmpg123 handle, reused for all decodes of a benchmark. If set-up fails, mh stays null
// and Decode returns 0.
struct Mpg123 {
    mpg123_handle* mh = nullptr;
    explicit Mpg123(const char* decoder) {
        static const bool init = mpg123_init() == MPG123_OK;
        if (!init) return;
        // A null name lets libmpg123 choose the decoder for this CPU.
        mh = mpg123_new(decoder, nullptr);
        if (!mh) return;
        mpg123_param(mh, MPG123_FLAGS, MPG123_FORCE_FLOAT | MPG123_QUIET, 0.0);
        // Clears the accepted output formats first, so that just 32-bit float at the rates below
        // remains and the output matches the 4 bytes a sample counted in Decode.
        mpg123_format_none(mh);
        for (long r : {16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
            mpg123_format(mh, r, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
    ~Mpg123() {
        if (mh) mpg123_delete(mh);
    }
    size_t Decode(const std::vector<uint8_t>& stream) {
        if (!mh || mpg123_open_feed(mh) != MPG123_OK) return 0;
        // The whole file goes in at once, so running out of input later means the end of the
        // stream.
        mpg123_feed(mh, stream.data(), stream.size());
        size_t samples = 0;
        for (;;) {
            off_t num;
            unsigned char* audio;
            size_t bytes;
            const int rc = mpg123_decode_frame(mh, &num, &audio, &bytes);
            // Announces the output format and brings no samples, so it must not end the loop.
            if (rc == MPG123_NEW_FORMAT) continue;
            // MPG123_NEED_MORE is the usual way out, once the fed bytes are used up; errors end
            // the decode here too.
            if (rc != MPG123_OK) break;
            samples += bytes / 4;
            benchmark::DoNotOptimize(audio);
        }
        mpg123_close(mh);
        return samples;
    }
};
#endif

void BM_MpegZeph(benchmark::State& state) {
    const std::vector<uint8_t>& s = Stream(static_cast<int>(state.range(0)));
    if (s.empty()) return state.SkipWithError("encoder not available");
    size_t samples = 0;
    // The sum runs over all iterations, as SetItemsProcessed expects a total and derives the rate
    // from it.
    for (auto _ : state) samples += DecodeZeph(s);
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.SetLabel(kStreams[state.range(0)].name);
}
BENCHMARK(BM_MpegZeph)->DenseRange(0, kStreamCount - 1)->Unit(benchmark::kMillisecond);

#ifdef ZEPH_HAVE_MPG123
void BM_MpegLibmpg123(benchmark::State& state, const char* decoder) {
    const std::vector<uint8_t>& s = Stream(static_cast<int>(state.range(0)));
    if (s.empty()) return state.SkipWithError("encoder not available");
    Mpg123 dec(decoder);
    size_t samples = 0;
    for (auto _ : state) samples += dec.Decode(s);
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.SetLabel(std::string(kStreams[state.range(0)].name) + " " + (decoder ? decoder : "default"));
}
BENCHMARK_CAPTURE(BM_MpegLibmpg123, generic, "generic")->DenseRange(0, kStreamCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MpegLibmpg123, default, nullptr)->DenseRange(0, kStreamCount - 1)->Unit(benchmark::kMillisecond);

// All three decoders on the same file, interleaved round by round; the counters
// are libmpg123's time over ours (above 1: ours is faster).
void BM_MpegSpeedRatios(benchmark::State& state) {
    const std::vector<uint8_t>& s = Stream(static_cast<int>(state.range(0)));
    if (s.empty()) return state.SkipWithError("encoder not available");
    // Both handles are made before the loop, so their set-up is not timed.
    Mpg123 generic("generic"), fast(nullptr);
    using Clock = std::chrono::steady_clock;
    double tZeph = 0, tGeneric = 0, tDefault = 0;
    for (auto _ : state) {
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
    // A ratio of summed times, so longer rounds weigh more: 30 ms against 20 ms gives 1.5.
    state.counters["vs_generic"] = tGeneric / tZeph;
    state.counters["vs_default"] = tDefault / tZeph;
    // Names the decoder libmpg123 picked on this machine, since the default differs between CPUs.
    state.SetLabel(std::string(kStreams[state.range(0)].name) +
                   ", default = " + (fast.mh ? mpg123_current_decoder(fast.mh) : "?"));
}
BENCHMARK(BM_MpegSpeedRatios)->DenseRange(0, kStreamCount - 1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
