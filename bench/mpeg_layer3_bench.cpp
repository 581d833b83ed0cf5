// Layer III decoding against libmpg123 on the same in-memory lame files: the
// counters of BM_Layer3SpeedRatios are libmpg123's time over ours (above 1: ours
// is faster) for its generic (plain C) and default (SIMD) decoders.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/mpeg/mpeg_decoder.h"

#ifdef ZEPH_HAVE_MPG123
#include <mpg123.h>
#endif

// Builds three synthetic WAV files, compresses them with the lame program and times whole decodes
// of the results from memory. Layer3Stream prepares and caches each file before a timed loop
// starts, and returns an empty vector when lame gave nothing, on which the benchmarks skip.
// DecodeOurs and Reference::Decode take the same bytes and count samples the same way, so their
// item rates can be compared. The ratio benchmark runs the decoders in turn within each iteration
// and keeps its own clock totals.
extern char** environ;

namespace {

struct Layer3Spec {
    const char* name;
    int32_t rate;
    int32_t channels;
    // Placed after the common lame switches and before the two file names.
    std::vector<std::string> args;
};

// The benchmark argument indexes this array. Its length of 3 is repeated in the two caches of
// Layer3Stream and in each DenseRange(0, 2), so a new row needs those changed as well.
const Layer3Spec kLayer3Specs[] = {
    {"L3_44k_joint_128", 44100, 2, {"-m", "j", "-b", "128"}},
    {"L3_48k_stereo_vbr", 48000, 2, {"-m", "s", "-V", "2"}},
    {"L3_22k_mono_48", 22050, 1, {"-m", "m", "-b", "48"}},
};

// Appends the low bytes of v, least significant first, as WAV needs: v = 0x1234 with bytes = 2
// gives 34 12.
void Put(std::vector<uint8_t>& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool RunQuiet(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // posix_spawnp finds the end of the argument list by this null pointer.
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    // Without a successful spawn there is no child to wait for and pid is unset, so rc is tested
    // first. A child killed by a signal counts as a failure.
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Ten seconds of a sweep over noise with clicks (so short blocks occur), encoded by
// lame once per spec.
const std::vector<uint8_t>& Layer3Stream(int index) {
    static std::vector<uint8_t> streams[3];
    static bool made[3] = {};
    if (made[index]) return streams[index];
    // Set even if the encoding fails later, so lame is started at most once for each spec.
    made[index] = true;
    const Layer3Spec& s = kLayer3Specs[index];
    // The process id keeps two benchmark runs at the same time out of each other's files.
    const std::string dir =
        std::filesystem::temp_directory_path().string() + "/zeph_l3_bench_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const uint32_t frames = static_cast<uint32_t>(s.rate * 10);
    std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    Put(wav, 16, 4);
    Put(wav, 1, 2);
    Put(wav, static_cast<uint32_t>(s.channels), 2);
    Put(wav, static_cast<uint32_t>(s.rate), 4);
    Put(wav, static_cast<uint32_t>(s.rate * s.channels * 2), 4);
    Put(wav, static_cast<uint32_t>(s.channels * 2), 2);
    Put(wav, 16, 2);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    // Size of the sample data in bytes: ten seconds of 22050 Hz mono are 220500 * 1 * 2 = 441000.
    Put(wav, frames * static_cast<uint32_t>(s.channels) * 2, 4);
    uint32_t noise = 7;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / s.rate;
        // The frequency is 60 * exp(t / 2): 60 Hz at the start, about 8900 Hz at the end.
        double v = 0.3 * std::sin(2 * M_PI * 60.0 * (std::exp(t * 0.5) - 1) / 0.5);
        // At 48000 Hz a click starts every 16000 samples and lasts 200 of them, about 4 ms. The
        // sudden jump in noise level is what drives the encoder to short blocks.
        const bool click = (i % static_cast<uint32_t>(s.rate / 3)) < 200;
        for (int c = 0; c < s.channels; ++c) {
            // Advanced once per channel, so the two stereo channels share the sweep but carry
            // different noise.
            noise = noise * 1664525u + 1013904223u;
            const double n = ((noise >> 8) / 8388608.0 - 1.0) * (click ? 0.6 : 0.05);
            // At most (0.3 + 0.6) * 32000 = 28800 in size, inside the 16-bit range.
            Put(wav, static_cast<uint16_t>(static_cast<int16_t>(std::lrint((v + n) * 32000))), 2);
        }
    }
    const std::string in = dir + "/in.wav", out = dir + "/out.mp3";
    if (FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(wav.data(), 1, wav.size(), f);
        std::fclose(f);
    }
    // The -t switch leaves out lame's information frame, so the file holds audio frames only.
    std::vector<std::string> argv = {"lame", "--quiet", "-t"};
    argv.insert(argv.end(), s.args.begin(), s.args.end());
    argv.push_back(in);
    argv.push_back(out);
    if (RunQuiet(argv)) {
        if (FILE* g = std::fopen(out.c_str(), "rb")) {
            uint8_t buf[65536];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, g)) > 0)
                streams[index].insert(streams[index].end(), buf, buf + n);
            std::fclose(g);
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return streams[index];
}

size_t DecodeOurs(const std::vector<uint8_t>& stream) {
    // One buffer for all calls, sized for the largest frame, keeps allocation out of the measured
    // time after the first decode.
    static std::vector<float> frame(kMpegMaxFrameFloats);
    size_t samples = 0;
    if (!MpegOpenMemory(stream.data(), static_cast<uint32_t>(stream.size()))) return 0;
    int n;
    while ((n = MpegDecodeFrame(frame.data())) > 0) samples += static_cast<size_t>(n) / 4;
    MpegClose();
    // Makes the compiler treat the decoded floats as used.
    benchmark::DoNotOptimize(frame.data());
    return samples;
}

void BM_Layer3Zeph(benchmark::State& state) {
    const std::vector<uint8_t>& s = Layer3Stream(static_cast<int>(state.range(0)));
    if (s.empty()) return state.SkipWithError("lame not available");
    size_t samples = 0;
    for (auto _ : state) samples += DecodeOurs(s);
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.SetLabel(kLayer3Specs[state.range(0)].name);
}
BENCHMARK(BM_Layer3Zeph)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

#ifdef ZEPH_HAVE_MPG123
// Holds a libmpg123 handle for its lifetime. A decoder that cannot be created leaves mh null, and
// each Decode then returns 0 at once.
struct Reference {
    mpg123_handle* mh = nullptr;
    explicit Reference(const char* decoder) {
        // A function-local static, so the library is initialised once however many objects are
        // made.
        static const bool init = mpg123_init() == MPG123_OK;
        if (!init) return;
        mh = mpg123_new(decoder, nullptr);
        if (!mh) return;
        mpg123_param(mh, MPG123_FLAGS, MPG123_FORCE_FLOAT | MPG123_QUIET, 0.0);
        // Without this the library's default format list would stay enabled beside the float
        // formats added below.
        mpg123_format_none(mh);
        for (long r : {16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
            mpg123_format(mh, r, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
    ~Reference() {
        if (mh) mpg123_delete(mh);
    }
    size_t Decode(const std::vector<uint8_t>& stream) {
        // Opening the feed anew starts each decode from a fresh stream on the same handle.
        if (!mh || mpg123_open_feed(mh) != MPG123_OK) return 0;
        mpg123_feed(mh, stream.data(), stream.size());
        size_t samples = 0;
        for (;;) {
            off_t num;
            unsigned char* audio;
            size_t bytes;
            const int rc = mpg123_decode_frame(mh, &num, &audio, &bytes);
            // Comes before the first audio and carries none; the next call delivers the frame.
            if (rc == MPG123_NEW_FORMAT) continue;
            if (rc != MPG123_OK) break;
            // Four bytes per float, with the channels counted separately: a stereo frame of 1152
            // samples per channel adds 2304.
            samples += bytes / 4;
            benchmark::DoNotOptimize(audio);
        }
        mpg123_close(mh);
        return samples;
    }
};

void BM_Layer3Libmpg123Generic(benchmark::State& state) {
    const std::vector<uint8_t>& s = Layer3Stream(static_cast<int>(state.range(0)));
    if (s.empty()) return state.SkipWithError("lame not available");
    Reference dec("generic");
    size_t samples = 0;
    for (auto _ : state) samples += dec.Decode(s);
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.SetLabel(kLayer3Specs[state.range(0)].name);
}
BENCHMARK(BM_Layer3Libmpg123Generic)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_Layer3SpeedRatios(benchmark::State& state) {
    const std::vector<uint8_t>& s = Layer3Stream(static_cast<int>(state.range(0)));
    if (s.empty()) return state.SkipWithError("lame not available");
    // A null name stands for the library's own choice of decoder.
    Reference generic("generic"), fast(nullptr);
    using Clock = std::chrono::steady_clock;
    double tOurs = 0, tGeneric = 0, tDefault = 0;
    // Running all three in each round spreads changes in machine speed over them, which separate
    // benchmarks would not do.
    for (auto _ : state) {
        const auto t0 = Clock::now();
        DecodeOurs(s);
        const auto t1 = Clock::now();
        generic.Decode(s);
        const auto t2 = Clock::now();
        fast.Decode(s);
        const auto t3 = Clock::now();
        tOurs += std::chrono::duration<double>(t1 - t0).count();
        tGeneric += std::chrono::duration<double>(t2 - t1).count();
        tDefault += std::chrono::duration<double>(t3 - t2).count();
    }
    // Built from the clock totals, not from the benchmark's own time, which covers all three
    // decodes together.
    state.counters["vs_generic"] = tGeneric / tOurs;
    state.counters["vs_default"] = tDefault / tOurs;
    state.SetLabel(kLayer3Specs[state.range(0)].name);
}
BENCHMARK(BM_Layer3SpeedRatios)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
