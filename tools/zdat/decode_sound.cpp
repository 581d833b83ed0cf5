// decode-sound: an MPEG audio frame stream (or a compressed sound file as the game
// stores it) to raw little-endian PCM, or a description of the stream.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/mpeg/mpeg_decoder.h"
#include "audio/mpeg/mpeg_pcm16.h"
#include "commands.h"
#include "resources/byte_order.h"
#include "resources/data_keys.h"
#include "resources/helpers.h"

namespace {

// Appends the file to *out in pieces, so the size need not be known beforehand. fread returns 0
// both at the end and on an error, and ferror tells the two apart; after a failure *out may hold
// part of the file.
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

// The output file, written in blocks as the frames are decoded; closed on
// every road out.
class PcmWriter {
  public:
    // A constructor cannot return a failure, so an open that failed shows as a null file_ through
    // ok(), which the caller must check.
    explicit PcmWriter(const char* path) : file_(std::fopen(path, "wb")) { block_.reserve(kBlockBytes); }
    ~PcmWriter() {
        if (file_) std::fclose(file_);
    }
    // The writer owns the FILE, and a copy would close it a second time.
    PcmWriter(const PcmWriter&) = delete;
    PcmWriter& operator=(const PcmWriter&) = delete;

    bool ok() const { return file_ != nullptr && ok_; }
    // Converts in place inside the block, low byte first on any host. The size is checked after
    // the whole frame has been added, so a block may run past kBlockBytes by part of a frame and
    // is then written in one go.
    void Add16(const int16_t* samples, int32_t count) {
        uint8_t* p = Grow(2 * static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) StoreLe16(p + 2 * i, static_cast<uint16_t>(samples[i]));
        if (block_.size() >= kBlockBytes) Flush();
    }
    void AddFloats(const float* samples, int32_t count) {
        uint8_t* p = Grow(4 * static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) StoreLeFloat(p + 4 * i, samples[i]);
        if (block_.size() >= kBlockBytes) Flush();
    }
    // Writes what is left and closes the file; false when any write failed.
    bool Finish() {
        Flush();
        // fclose may be the first call to notice a full disk, so its result counts as a write.
        // Clearing file_ afterwards keeps the destructor from closing it again.
        if (file_ && std::fclose(file_) != 0) ok_ = false;
        file_ = nullptr;
        return ok_;
    }

  private:
    static constexpr size_t kBlockBytes = 1 << 16;
    // Extends the block and returns the start of the new part. The pointer holds only until the
    // next Grow() or Flush(), since a resize may move the storage.
    uint8_t* Grow(size_t bytes) {
        const size_t at = block_.size();
        block_.resize(at + bytes);
        return block_.data() + at;
    }
    // The first failed write makes ok() false for good. Later blocks are then dropped but still
    // cleared, so memory does not pile up after an error.
    void Flush() {
        // An empty block is never written: a stream may decode to no samples.
        if (ok() && !block_.empty() && std::fwrite(block_.data(), 1, block_.size(), file_) != block_.size())
            ok_ = false;
        block_.clear();
    }
    FILE* file_;
    bool ok_ = true;
    std::vector<uint8_t> block_;
};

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
    // XOR with the same byte undoes itself, so this one pass turns the stored form back into the
    // plain stream. It has to come before the search for a frame.
    if (scrambled)
        for (uint8_t& b : stream) b ^= SoundScrambleByte;
    // The length is tested before the cast, which would otherwise cut a stream of 4 GiB or more
    // down to a wrong size.
    if (stream.size() > 0xFFFFFFFFu || !MpegOpenMemory(stream.data(), static_cast<uint32_t>(stream.size()))) {
        std::fprintf(stderr, "zdat decode-sound: %s: no MPEG audio frame found\n", files[0]);
        return 1;
    }
    MpegStreamInfo si;
    MpegGetInfo(&si);

    // Set before the decode loop, so random numbers drawn from the library there repeat from run
    // to run. Without --seed the value is 1.
    SetLibraryRandomSeed(seed);
    // Stays null with --info. The loop skips to the next frame before it touches the writer, and
    // the info branch returns before Finish().
    std::unique_ptr<PcmWriter> out;
    if (!info) {
        out = std::make_unique<PcmWriter>(files[1]);
        if (!out->ok()) {
            MpegClose();
            std::fprintf(stderr, "zdat decode-sound: cannot write %s\n", files[1]);
            return 1;
        }
    }
    std::vector<float> frame(kMpegMaxFrameFloats);
    std::vector<int16_t> pcm(kMpegMaxFrameFloats);
    uint64_t frames = 0, floats = 0;
    for (;;) {
        const int n = MpegDecodeFrame(frame.data());
        if (n <= 0) break;
        // The decoder returns a byte count and a float takes four bytes: 4608 bytes are 1152
        // floats, counted over all channels together.
        const int32_t count = n / 4;
        ++frames;
        floats += static_cast<uint64_t>(count);
        if (info) continue;
        if (asFloat) {
            out->AddFloats(frame.data(), count);
        } else {
            DitherFloatsToPcm16(frame.data(), count, pcm.data());
            out->Add16(pcm.data(), count);
        }
        // A write error ends the loop early. It is reported further down, where Finish() returns
        // false because the failure was remembered.
        if (!out->ok()) break;
    }
    MpegClose();

    if (info) {
        static const char* const kModes[4] = {"stereo", "joint-stereo", "dual-channel", "single-channel"};
        // The masks and the remainder keep each index inside its table whatever the header holds.
        // Layers 1 to 3 become rows 0 to 2.
        std::printf("layer %d\nversion %d\nrate %d\nchannels %d\nmode %d %s\nbitrate %d\nprotected %d\n",
                    si.layer, si.version, si.sampleRate, si.channels, si.mode, kModes[si.mode & 3],
                    MpegBitrates[si.version & 1][(si.layer - 1) % 3][si.bitrateIndex & 15], si.protection);
        // Samples are given per channel: 2304 floats in stereo print as 1152. A channel count of 0
        // prints 0 and avoids a division by zero.
        std::printf("frames %llu\nsamples %llu\nestimate-ms %.3f\n", static_cast<unsigned long long>(frames),
                    static_cast<unsigned long long>(si.channels ? floats / si.channels : 0), si.durationMs);
        return 0;
    }
    if (!out->Finish()) {
        std::fprintf(stderr, "zdat decode-sound: cannot write %s\n", files[1]);
        return 1;
    }
    return 0;
}

}  // namespace

ZDAT_COMMAND("decode-sound", "[--float] [--scrambled] [--seed N] IN OUT | --info IN: MPEG audio to raw PCM",
             DecodeSound);
