#pragma once
// Shared harness of the MPEG audio tests: test signals, WAV files, the Debian
// encoders (twolame, lame) run in a temporary directory, the reference decode by
// libmpg123 to float, our own decode, and the ISO/IEC 11172-4 accuracy check.

#include <cstdint>
#include <string>
#include <vector>

namespace mpegref {

// Interleaved samples at full scale 1.0.
struct Signal {
    int32_t rate = 0;
    int32_t channels = 1;
    std::vector<float> samples;
    size_t Frames() const { return channels ? samples.size() / channels : 0; }
};

// Logarithmic sine sweep from f0 to f1 Hz at the given level in dBFS (-20 is the
// standard's test level); with two channels the second runs a quarter period ahead.
Signal MakeSineSweep(int32_t rate, int32_t channels, double seconds, double f0, double f1, double levelDb);
// Uniform white noise of the given peak amplitude, reproducible from the seed;
// channels are independent.
Signal MakeNoise(int32_t rate, int32_t channels, double seconds, double amplitude, uint32_t seed);
Signal MakeSilence(int32_t rate, int32_t channels, double seconds);
// Speech from espeak-ng (22050 Hz mono), resampled linearly to rate and copied to
// every channel. False when espeak-ng is missing or fails.
bool MakeSpeech(const std::string& text, int32_t rate, int32_t channels, Signal* out);
// Linear-interpolation resampling (good enough for test content).
Signal Resample(const Signal& in, int32_t rate);

// 16-bit PCM WAV writer and reader.
bool WriteWav(const std::string& path, const Signal& signal);
bool ReadWav(const std::string& path, Signal* out);

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* out);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A fresh directory under the system temp directory, removed with its contents.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Whether an executable is on PATH.
bool HaveTool(const std::string& name);
// Runs a program without a shell, stdout and stderr discarded; true on exit code 0.
bool RunProgram(const std::vector<std::string>& argv);
// As RunProgram, with stdout collected into *out.
bool RunProgramOutput(const std::vector<std::string>& argv, std::string* out);

// Encodes wavPath to outPath; extra arguments go before the file names
// (for example {"-b", "128", "-m", "j", "-p"} for twolame; lame always gets -t
// so that no info frame or tag is written).
bool EncodeTwolame(const std::string& wavPath, const std::string& outPath,
                   const std::vector<std::string>& args);
bool EncodeLame(const std::string& wavPath, const std::string& outPath, const std::vector<std::string>& args);

// One decode of a whole stream: interleaved floats and, per frame, the frame's
// length in bytes (header included) and its sample count per channel.
struct Decoded {
    int32_t rate = 0;
    int32_t channels = 0;
    std::vector<float> samples;
    std::vector<int32_t> frameBytes;
    std::vector<int32_t> frameSamples;
    size_t Frames() const { return channels ? samples.size() / channels : 0; }
};

// libmpg123 with the settings of `mpg123 --no-gapless -e f32`: float output, no
// gapless trimming, no resampling. decoder: null for libmpg123's default choice,
// else a name such as "generic". False when libmpg123 is not available or fails.
bool HaveMpg123();
bool DecodeWithMpg123(const std::vector<uint8_t>& stream, Decoded* out, const char* decoder = "generic");
// The project's decoder (MpegOpenMemory / MpegDecodeFrame / MpegClose).
bool DecodeWithZeph(const std::vector<uint8_t>& stream, Decoded* out);

// ISO/IEC 11172-4 full accuracy: RMS difference below 2^-15 / sqrt(12) and no
// difference larger than 2^-14 of full scale.
constexpr double kFullAccuracyRms = 8.8097454e-6;  // 2^-15 / sqrt(12)
constexpr double kFullAccuracyMax = 6.1035156e-5;  // 2^-14

struct Comparison {
    size_t countA = 0;
    size_t countB = 0;
    double rms = 0.0;
    double maxAbs = 0.0;
    size_t maxIndex = 0;
    bool FullAccuracy() const {
        return countA == countB && countA > 0 && rms < kFullAccuracyRms && maxAbs <= kFullAccuracyMax;
    }
    std::string Describe() const;
};
// Compared over the common length; counts are kept so a length mismatch fails.
Comparison Compare(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace mpegref
