// decode-sound: an MPEG audio frame stream (or a compressed sound file as the game
// stores it) to raw little-endian PCM, or a description of the stream.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/mpeg/mpeg_decoder.h"
#include "audio/mpeg/mpeg_pcm16.h"
#include "commands.h"
#include "resources/data_keys.h"
#include "resources/helpers.h"

namespace {

bool ReadAll(const char* path, std::vector<uint8_t>* out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

void PutLe16(std::vector<uint8_t>& out, int16_t v) {
    const uint16_t u = static_cast<uint16_t>(v);
    out.push_back(u & 0xFF);
    out.push_back(u >> 8);
}

void PutLeFloat(std::vector<uint8_t>& out, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i) out.push_back((u >> (8 * i)) & 0xFF);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: zdat decode-sound [--float] [--scrambled] [--seed N] IN OUT\n"
                 "       zdat decode-sound [--scrambled] --info IN\n");
    return 2;
}

int DecodeSound(int argc, char** argv) {
    bool asFloat = false, scrambled = false, info = false;
    uint32_t seed = 1;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--float"))
            asFloat = true;
        else if (!std::strcmp(argv[i], "--scrambled"))
            scrambled = true;
        else if (!std::strcmp(argv[i], "--info"))
            info = true;
        else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long v = std::strtoul(argv[++i], &end, 10);
            if (!end || *end) return Usage();
            seed = static_cast<uint32_t>(v);
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return Usage();
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != (info ? 1u : 2u)) return Usage();

    std::vector<uint8_t> stream;
    if (!ReadAll(files[0], &stream)) {
        std::fprintf(stderr, "zdat decode-sound: cannot read %s\n", files[0]);
        return 1;
    }
    if (scrambled)
        for (uint8_t& b : stream) b ^= SoundScrambleByte;
    if (stream.size() > 0xFFFFFFFFu || !MpegOpenMemory(stream.data(), static_cast<uint32_t>(stream.size()))) {
        std::fprintf(stderr, "zdat decode-sound: %s: no MPEG audio frame found\n", files[0]);
        return 1;
    }
    MpegStreamInfo si;
    MpegGetInfo(&si);

    SetLibraryRandomSeed(seed);
    std::vector<float> frame(kMpegMaxFrameFloats);
    std::vector<int16_t> pcm(kMpegMaxFrameFloats);
    std::vector<uint8_t> out;
    uint64_t frames = 0, floats = 0;
    for (;;) {
        const int n = MpegDecodeFrame(frame.data());
        if (n <= 0) break;
        const int32_t count = n / 4;
        ++frames;
        floats += static_cast<uint64_t>(count);
        if (info) continue;
        if (asFloat) {
            for (int32_t i = 0; i < count; ++i) PutLeFloat(out, frame[i]);
        } else {
            DitherFloatsToPcm16(frame.data(), count, pcm.data());
            for (int32_t i = 0; i < count; ++i) PutLe16(out, pcm[i]);
        }
    }
    MpegClose();

    if (info) {
        static const char* const kModes[4] = {"stereo", "joint-stereo", "dual-channel", "single-channel"};
        std::printf("layer %d\nversion %d\nrate %d\nchannels %d\nmode %d %s\nbitrate %d\nprotected %d\n",
                    si.layer, si.version, si.sampleRate, si.channels, si.mode, kModes[si.mode & 3],
                    MpegBitrates[si.version & 1][(si.layer - 1) % 3][si.bitrateIndex & 15], si.protection);
        std::printf("frames %llu\nsamples %llu\nestimate-ms %.3f\n", static_cast<unsigned long long>(frames),
                    static_cast<unsigned long long>(si.channels ? floats / si.channels : 0), si.durationMs);
        return 0;
    }
    FILE* f = std::fopen(files[1], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "zdat decode-sound: cannot write %s\n", files[1]);
        return 1;
    }
    return 0;
}

}  // namespace

ZDAT_COMMAND("decode-sound", "[--float] [--scrambled] [--seed N] IN OUT | --info IN: MPEG audio to raw PCM",
             DecodeSound);
