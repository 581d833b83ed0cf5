/*
 * Builds sound files for the tests from code: WAVE bytes assembled from chunks, or generated noise
 * and tone run through an encoder. A FormatBody goes into Chunk and finished chunks into Riff;
 * Scrambled gives bytes the form of the data files, and WriteDataFile places them below a
 * directory that InDirectory can make current.
 */
#include "support/sound_fixture.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "lib/archive_writer.h"
#include "resources/data_keys.h"
#include "support/mpeg_reference.h"

namespace soundfix {

// XOR undoes itself, so a second call gives the plain bytes back.
std::vector<uint8_t> Scrambled(std::vector<uint8_t> bytes) {
    for (uint8_t& b : bytes) b ^= SoundScrambleByte;
    return bytes;
}

InDirectory::InDirectory(const std::string& dir) {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf)) old_ = buf;
    ok_ = chdir(dir.c_str()) == 0;
}

InDirectory::~InDirectory() {
    // If the way back fails the process ends, as later tests would resolve relative paths in the
    // wrong directory.
    if (!old_.empty() && chdir(old_.c_str()) != 0) std::abort();
}

bool WriteDataFile(const std::string& dir, const std::string& programPath,
                   const std::vector<uint8_t>& bytes) {
    return zdat::WriteFileBelow(dir, programPath, bytes);
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    return zdat::WriteBytesToFile(path, bytes);
}

namespace {
void Put32(std::vector<uint8_t>* v, uint32_t x) {
    // Lowest byte first, whatever the host's order: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) v->push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>* v, uint16_t x) {
    v->push_back(static_cast<uint8_t>(x));
    v->push_back(static_cast<uint8_t>(x >> 8));
}
}  // namespace

std::vector<uint8_t> Chunk(const char id[4], const std::vector<uint8_t>& body, bool pad) {
    std::vector<uint8_t> v(id, id + 4);
    Put32(&v, static_cast<uint32_t>(body.size()));
    v.insert(v.end(), body.begin(), body.end());
    // The size field leaves out the pad byte: a 3-byte body is stored with size 3 yet takes 12
    // bytes in all.
    if (pad && body.size() % 2) v.push_back(0);
    return v;
}

std::vector<uint8_t> FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign,
                                uint16_t bits) {
    std::vector<uint8_t> v;
    Put16(&v, tag);
    Put16(&v, channels);
    Put32(&v, rate);
    // Bytes per second: 44100 frames of 4 bytes give 176400.
    Put32(&v, rate * blockAlign);
    Put16(&v, blockAlign);
    Put16(&v, bits);
    return v;
}

std::vector<uint8_t> Riff(const std::vector<std::vector<uint8_t>>& chunks) {
    std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    std::vector<uint8_t> v = {'R', 'I', 'F', 'F'};
    // Counts "WAVE" and the chunks but not the 8 bytes of "RIFF" and the size itself, so an empty
    // list gives 4.
    Put32(&v, static_cast<uint32_t>(body.size()));
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

std::vector<uint8_t> EncodeTestSound(int layer, int32_t rate, int32_t channels, double seconds,
                                     const std::vector<std::string>& args) {
    // The seed depends on the arguments alone, so equal calls ask for the same noise: layer 2 at
    // 44100 Hz in stereo uses 45338.
    mpegref::Signal s = mpegref::MakeNoise(rate, channels, seconds, 0.3, 1234u + layer + rate + channels);
    // A tone over the noise, so no stretch of the sound decodes to silence.
    for (size_t i = 0; i < s.samples.size(); ++i) {
        // Samples are interleaved, so the channels of a frame share one point of the tone: in
        // stereo, samples 6 and 7 both belong to frame 3.
        const size_t frame = i / channels;
        s.samples[i] += 0.4f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * frame / rate));
    }
    mpegref::TempDir dir;
    const std::string wav = dir.File("in.wav");
    const std::string out = dir.File("out.mpa");
    if (!mpegref::WriteWav(wav, s)) return {};
    const bool ok = layer == 2 ? mpegref::EncodeTwolame(wav, out, args) : mpegref::EncodeLame(wav, out, args);
    std::vector<uint8_t> bytes;
    if (!ok || !mpegref::ReadFileBytes(out, &bytes)) return {};
    return bytes;
}

}  // namespace soundfix
