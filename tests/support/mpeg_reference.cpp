/*
 * Makes audio test material and measures how far two decoders differ on it. Signals are
 * synthesised, spoken by espeak-ng or read from a WAV file, then written as 16-bit WAV and encoded
 * by outside programs. The engine's decoder and, where it is built in, mpg123 turn the stream into
 * the same Decoded form, whose samples Compare sets against each other. A tool or library that is
 * absent gives false, so the caller can decide what that means for its test.
 */
#include "support/mpeg_reference.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include "audio/mpeg/mpeg_decoder.h"
#include "lib/archive_writer.h"

#ifdef ZEPH_HAVE_MPG123
#include <mpg123.h>
#endif

// posix_spawnp takes the environment as an argument, and POSIX leaves the declaration of environ
// to the program.
extern char** environ;

namespace mpegref {

namespace {

// WAV fields are little-endian. Splitting them by shifts gives the same bytes on any host, and
// bits above the sixteenth are dropped.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
// Low half first: 0x12345678 is stored as 78 56 34 12.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
uint32_t Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (Get16(p + 2) << 16); }

}  // namespace

// The frequency grows as f0 * exp(k * t) and reaches f1 at the end. The phase is the integral of
// that, which keeps the wave free of jumps. Both frequencies and the length must be positive, and
// f0 and f1 must differ because k is a divisor. From 20 to 20000 Hz in 10 seconds, k is about
// 0.69.
Signal MakeSineSweep(int32_t rate, int32_t channels, double seconds, double f0, double f1, double levelDb) {
    Signal s;
    s.rate = rate;
    s.channels = channels;
    const size_t n = static_cast<size_t>(seconds * rate);
    // Decibels relative to full scale: 0 gives 1.0 and -20 gives 0.1.
    const double amp = std::pow(10.0, levelDb / 20.0);
    const double k = std::log(f1 / f0) / seconds;
    s.samples.resize(n * channels);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double phase = 2.0 * M_PI * f0 * (std::exp(k * t) - 1.0) / k;
        // Each channel runs a quarter turn ahead of the one before, so the two sides of a stereo
        // sweep are not copies of each other.
        for (int32_t c = 0; c < channels; ++c)
            s.samples[i * channels + c] = static_cast<float>(amp * std::sin(phase + c * M_PI / 2.0));
    }
    return s;
}

Signal MakeNoise(int32_t rate, int32_t channels, double seconds, double amplitude, uint32_t seed) {
    Signal s;
    s.rate = rate;
    s.channels = channels;
    // Seeded by the caller, so the same build makes the same noise again. Each channel draws its
    // own values.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    s.samples.resize(static_cast<size_t>(seconds * rate) * channels);
    for (float& v : s.samples) v = static_cast<float>(dist(gen));
    return s;
}

Signal MakeSilence(int32_t rate, int32_t channels, double seconds) {
    Signal s;
    s.rate = rate;
    s.channels = channels;
    s.samples.assign(static_cast<size_t>(seconds * rate) * channels, 0.0f);
    return s;
}

Signal Resample(const Signal& in, int32_t rate) {
    // Without a usable input rate the samples are kept as they are and just labelled with the
    // requested rate.
    if (in.rate == rate || in.rate <= 0) {
        Signal copy = in;
        copy.rate = in.rate <= 0 ? rate : in.rate;
        return copy;
    }
    Signal out;
    out.rate = rate;
    out.channels = in.channels;
    const size_t inFrames = in.Frames();
    // Stops at the last input frame: 5 frames taken from 24000 to 48000 Hz give 4 * 2 + 1 = 9, at
    // positions 0 to 4 in steps of 0.5. Empty input is caught first, as inFrames - 1 would wrap.
    const size_t n = inFrames ? (inFrames - 1) * static_cast<size_t>(rate) / in.rate + 1 : 0;
    out.samples.resize(n * in.channels);
    for (size_t i = 0; i < n; ++i) {
        const double pos = static_cast<double>(i) * in.rate / rate;
        const size_t i0 = static_cast<size_t>(pos);
        // The last frame has no successor and is blended with itself.
        const size_t i1 = i0 + 1 < inFrames ? i0 + 1 : i0;
        const double f = pos - i0;
        for (int32_t c = 0; c < in.channels; ++c) {
            const double a = in.samples[i0 * in.channels + c], b = in.samples[i1 * in.channels + c];
            out.samples[i * in.channels + c] = static_cast<float>(a + (b - a) * f);
        }
    }
    return out;
}

bool WriteWav(const std::string& path, const Signal& signal) {
    std::vector<uint8_t> b;
    const uint32_t dataBytes = static_cast<uint32_t>(signal.samples.size() * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the fmt chunk and 8
    // for the data header make 36.
    Put32(b, 36 + dataBytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(b, 16);
    // Format 1 is plain PCM. The fields after it are channels, rate, bytes per second, bytes per
    // frame and bits; 44100 Hz stereo gives 176400 and 4 for the two byte counts.
    Put16(b, 1);
    Put16(b, signal.channels);
    Put32(b, signal.rate);
    Put32(b, signal.rate * signal.channels * 2);
    Put16(b, signal.channels * 2);
    Put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put32(b, dataBytes);
    for (float v : signal.samples) {
        // -1.0 becomes exactly -32768, but 1.0 becomes 32768, one past the range, and is clamped.
        // ReadWav divides by the same factor, so its samples survive being written again.
        double x = std::nearbyint(static_cast<double>(v) * 32768.0);
        if (x > 32767) x = 32767;
        if (x < -32768) x = -32768;
        Put16(b, static_cast<uint16_t>(static_cast<int16_t>(x)));
    }
    return WriteFileBytes(path, b);
}

// Walks the chunks until it meets the sample data. *out is written only on success.
bool ReadWav(const std::string& path, Signal* out) {
    std::vector<uint8_t> b;
    if (!ReadFileBytes(path, &b) || b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) ||
        std::memcmp(b.data() + 8, "WAVE", 4))
        return false;
    size_t pos = 12;
    int32_t channels = 0, rate = 0, bits = 0;
    while (pos + 8 <= b.size()) {
        const uint32_t size = Get32(&b[pos + 4]);
        const uint8_t* body = &b[pos + 8];
        const size_t avail = b.size() - pos - 8;
        if (!std::memcmp(&b[pos], "fmt ", 4) && size >= 16 && avail >= 16) {
            channels = Get16(body + 2);
            rate = static_cast<int32_t>(Get32(body + 4));
            bits = Get16(body + 14);
        } else if (!std::memcmp(&b[pos], "data", 4)) {
            // The format chunk has to come before the data, since bits is still 0 without it. Only
            // 16-bit samples are taken.
            if (bits != 16 || channels <= 0) return false;
            // espeak-ng writing to a file leaves the streaming size in place: take what is there.
            const size_t n = (size <= avail ? size : avail) / 2;
            out->rate = rate;
            out->channels = channels;
            // Drops an incomplete last frame: 7 stereo samples become 6.
            out->samples.resize(n - n % channels);
            for (size_t i = 0; i < out->samples.size(); ++i)
                out->samples[i] = static_cast<int16_t>(Get16(body + 2 * i)) / 32768.0f;
            return true;
        }
        // Chunks are padded to an even length and the pad byte is not in the size, so a 5-byte
        // chunk advances pos by 14.
        pos += 8 + size + (size & 1);
    }
    return false;
}

// Speaks the text in mono, brings it to the wanted rate and copies it to every channel. False
// covers both a missing espeak-ng and a failed run.
bool MakeSpeech(const std::string& text, int32_t rate, int32_t channels, Signal* out) {
    if (!HaveTool("espeak-ng")) return false;
    TempDir dir;
    const std::string wav = dir.File("speech.wav");
    if (!RunProgram({"espeak-ng", "-w", wav, text})) return false;
    Signal mono;
    if (!ReadWav(wav, &mono) || mono.channels != 1 || mono.samples.empty()) return false;
    Signal r = Resample(mono, rate);
    out->rate = rate;
    out->channels = channels;
    out->samples.resize(r.samples.size() * channels);
    for (size_t i = 0; i < r.samples.size(); ++i)
        for (int32_t c = 0; c < channels; ++c) out->samples[i * channels + c] = r.samples[i];
    return true;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* out) {
    return zdat::ReadBytesFromFile(path, out);
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    return zdat::WriteBytesToFile(path, bytes);
}

TempDir::TempDir() {
    std::string base = std::filesystem::temp_directory_path().string() + "/zeph_mpeg_XXXXXX";
    // mkdtemp writes the final name over the six X's, so it needs a writable, null-terminated
    // copy. If it fails, path_ stays empty and the destructor removes nothing.
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    // With an error code remove_all reports trouble instead of throwing, which in a destructor
    // would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool HaveTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        // An empty PATH entry, which by convention means the current directory, is passed over.
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

namespace {

// Runs argv and waits for it; true only for a normal exit with code 0. Input comes from /dev/null,
// so a tool that reads stdin sees its end at once. Output is appended to out, or discarded when
// out is null.
bool Spawn(const std::vector<std::string>& argv, std::string* out) {
    if (argv.empty()) return false;
    int pipeFds[2] = {-1, -1};
    if (out && pipe(pipeFds) != 0) return false;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out) {
        // The actions run in the order they are added, so the pipe is copied to stdout before its
        // own descriptors are closed.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        // The read loop ends only once every write end is closed, so the parent's must go first.
        // Reading also comes before waitpid, because a child facing a full pipe would block and
        // never exit.
        close(pipeFds[1]);
        if (rc == 0) {
            char buf[4096];
            ssize_t n;
            while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
        }
        close(pipeFds[0]);
    }
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool RunProgram(const std::vector<std::string>& argv) { return Spawn(argv, nullptr); }

bool RunProgramOutput(const std::vector<std::string>& argv, std::string* out) {
    // Spawn appends, so text from an earlier call must go.
    out->clear();
    return Spawn(argv, out);
}

bool EncodeTwolame(const std::string& wavPath, const std::string& outPath,
                   const std::vector<std::string>& args) {
    // The caller's options go ahead of the input and output names.
    std::vector<std::string> argv = {"twolame", "--quiet"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(wavPath);
    argv.push_back(outPath);
    return RunProgram(argv);
}

bool EncodeLame(const std::string& wavPath, const std::string& outPath,
                const std::vector<std::string>& args) {
    // -t leaves out lame's info tag frame, so the stream starts with coded audio.
    std::vector<std::string> argv = {"lame", "--quiet", "-t"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(wavPath);
    argv.push_back(outPath);
    return RunProgram(argv);
}

bool HaveMpg123() {
#ifdef ZEPH_HAVE_MPG123
    return true;
#else
    return false;
#endif
}

bool DecodeWithMpg123(const std::vector<uint8_t>& stream, Decoded* out, const char* decoder) {
#ifdef ZEPH_HAVE_MPG123
    // The static keeps the result, so the library is initialised once per process.
    static const bool initialised = mpg123_init() == MPG123_OK;
    if (!initialised) return false;
    int err = 0;
    // A null decoder name lets mpg123 choose its default.
    mpg123_handle* mh = mpg123_new(decoder, &err);
    if (!mh) return false;
    bool ok = mpg123_param(mh, MPG123_FLAGS, MPG123_FORCE_FLOAT | MPG123_QUIET, 0.0) == MPG123_OK;
    // Clears the accepted formats, then allows float at each listed rate in mono or stereo, so the
    // stream's own rate and channel count can be kept.
    ok = ok && mpg123_format_none(mh) == MPG123_OK;
    static const long rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    for (long r : rates)
        ok = ok && mpg123_format(mh, r, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) == MPG123_OK;
    ok = ok && mpg123_open_feed(mh) == MPG123_OK;
    ok = ok && (stream.empty() || mpg123_feed(mh, stream.data(), stream.size()) == MPG123_OK);
    *out = Decoded{};
    while (ok) {
        off_t num = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int rc = mpg123_decode_frame(mh, &num, &audio, &bytes);
        // Announces rate and channels without audio; the per-channel counts below rely on them.
        if (rc == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, enc = 0;
            mpg123_getformat(mh, &rate, &channels, &enc);
            out->rate = static_cast<int32_t>(rate);
            out->channels = channels;
            continue;
        }
        // The whole stream was fed up front, so a request for more data means it is used up.
        if (rc == MPG123_NEED_MORE || rc == MPG123_DONE) break;
        if (rc != MPG123_OK) {
            ok = false;
            break;
        }
        mpg123_frameinfo2 info{};
        mpg123_info2(mh, &info);
        const float* f = reinterpret_cast<const float*>(audio);
        out->samples.insert(out->samples.end(), f, f + bytes / sizeof(float));
        out->frameBytes.push_back(info.framesize);
        // Samples per channel: 9216 bytes are 2304 floats, or 1152 for each side of a stereo
        // frame.
        out->frameSamples.push_back(out->channels ? static_cast<int32_t>(bytes / 4 / out->channels) : 0);
    }
    mpg123_delete(mh);
    return ok;
#else
    (void)stream;
    (void)out;
    (void)decoder;
    return false;
#endif
}

// Works on the engine's shared decoder state, which it opens and closes itself, so calls must not
// overlap. A stream that opens but yields no frame still returns true, with no samples.
bool DecodeWithZeph(const std::vector<uint8_t>& stream, Decoded* out) {
    *out = Decoded{};
    if (!MpegOpenMemory(stream.data(), static_cast<uint32_t>(stream.size()))) return false;
    MpegStreamInfo info;
    MpegGetInfo(&info);
    out->rate = info.sampleRate;
    out->channels = info.channels;
    std::vector<float> frame(kMpegMaxFrameFloats);
    for (;;) {
        // The header of the frame about to be decoded.
        const int32_t length = MpegDecoder.header->FrameLength();
        // n counts bytes, hence the division by 4: 4608 bytes are 1152 floats. Zero or less ends
        // the loop.
        const int n = MpegDecodeFrame(frame.data());
        if (n <= 0) break;
        out->samples.insert(out->samples.end(), frame.begin(), frame.begin() + n / 4);
        out->frameBytes.push_back(length);
        out->frameSamples.push_back(n / 4 / out->channels);
    }
    MpegClose();
    return true;
}

// Puts the limits beside the measured values, so a failure message can be read on its own.
std::string Comparison::Describe() const {
    char buf[256];
    std::snprintf(buf, sizeof buf, "samples %zu vs %zu, rms %.3g (limit %.3g), max %.3g at %zu (limit %.3g)",
                  countA, countB, rms, kFullAccuracyRms, maxAbs, maxIndex, kFullAccuracyMax);
    return buf;
}

// Measures only the length both inputs share; a difference in length shows in countA and countB
// alone. Differences of 0, 3 and 4 give an rms of about 2.89 and a maximum of 4 at index 2,
// counted in interleaved samples. Of equal maxima the first is kept.
Comparison Compare(const std::vector<float>& a, const std::vector<float>& b) {
    Comparison c;
    c.countA = a.size();
    c.countB = b.size();
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
        if (std::fabs(d) > c.maxAbs) {
            c.maxAbs = std::fabs(d);
            c.maxIndex = i;
        }
    }
    // With nothing to compare, the rms is 0 instead of a division by zero.
    c.rms = n ? std::sqrt(sum / n) : 0.0;
    return c;
}

}  // namespace mpegref
