/*
 * Turns a header word into fields, works out the frame length from them and loads the body, which
 * leaves the source at the end of the frame. Version and sampling frequency are fixed by the first
 * header; the other fields are taken anew from each one. For a protected frame the checksum is
 * read off the front of the body here, so a layer decoder starts at the bits after it. The
 * duration estimate rests on the current header and the file size alone.
 */
#include "audio/mpeg/mpeg_header.h"

#include <cstdio>
#include <new>

const int32_t MpegSampleRates[2][4] = {{22050, 24000, 16000, 1}, {44100, 48000, 32000, 1}};

const int32_t MpegBitrates[2][3][16] = {
    {{0, 32000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000, 160000, 176000, 192000, 224000,
      256000, 0},
     {0, 8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000, 160000,
      0},
     {0, 8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000, 160000,
      0}},
    {{0, 32000, 64000, 96000, 128000, 160000, 192000, 224000, 256000, 288000, 320000, 352000, 384000, 416000,
      448000, 0},
     {0, 32000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000,
      384000, 0},
     {0, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000,
      320000, 0}},
};

const float MpegFrameDurations[3][3] = {
    {8.707483f, 8.0f, 12.0f}, {26.12245f, 24.0f, 36.0f}, {26.12245f, 24.0f, 36.0f}};

namespace {

// Sound effects are seconds long; the estimate that sizes a decoded sound stops at
// five minutes, so a large file of tiny frames cannot ask for gigabytes.
constexpr double kMaxDurationMs = 300000.0;

}  // namespace

// Also makes the next ReadFrameHeader search loosely again.
int MpegFrameHeader::Init() {
    Release();
    crc = new (std::nothrow) MpegCrc16();
    if (crc == nullptr) return 0;
    firstHeaderRead = 0;
    return 1;
}

void MpegFrameHeader::Release() {
    delete crc;
    crc = nullptr;
}

int32_t MpegFrameHeader::SamplesPerFrame() const {
    if (layer == 1) return 384;
    if (layer == 2) return 1152;
    return version == 1 ? 1152 : 576;
}

int MpegFrameHeader::ReadFrameHeader(MpegBitstream* bitstream, MpegCrc16** outCrc) {
    if (outCrc != nullptr) *outCrc = nullptr;
    uint32_t word = 0;
    if (!firstHeaderRead) {
        const int found = bitstream->FindSyncHeader(&word, 0);
        if (bitstream->SawReservedFrequency()) std::fputs("Unknown sample frequency!\n", stderr);
        if (!found) return 0;
        version = (word >> 19) & 1;
        samplingFrequencyIndex = (word >> 10) & 3;
        bitstream->SetSyncWord(word);
        firstHeaderRead = 1;
    } else if (!bitstream->FindSyncHeader(&word, 1)) {
        return 0;
    }
    headerWord = word;
    layer = 4 - static_cast<int32_t>((word >> 17) & 3);
    protectionBit = (word >> 16) & 1;
    bitrateIndex = (word >> 12) & 15;
    paddingBit = (word >> 9) & 1;
    mode = (word >> 6) & 3;
    modeExtension = (word >> 4) & 3;
    flagBit3 = (word >> 3) & 1;
    flagBit2 = (word >> 2) & 1;

    // Joint stereo gives 4, 8, 12 or 16; extension 2, for example, gives 12.
    intensityBound = mode == 1 ? modeExtension * 4 + 4 : 0;
    if (layer == 1) {
        subbandLimit = 32;
    } else if (version == 0) {
        // ISO/IEC 13818-3 has one Layer II allocation table of 30 sub-bands.
        subbandLimit = 30;
    } else {
        // The limit depends on the bitrate per channel. With two channels, Layer II index 8
        // (128000) becomes 4 (64000 each); index 4 is set to 1 because the subtraction would give
        // 0.
        int32_t perChannel = bitrateIndex;
        if (mode != 3) perChannel = bitrateIndex == 4 ? 1 : bitrateIndex - 4;
        // Tested before the 48 kHz case, so the two lowest rates get 8 there and not 27.
        if (perChannel == 1 || perChannel == 2) {
            subbandLimit = samplingFrequencyIndex == 2 ? 12 : 8;
        } else if (samplingFrequencyIndex == 1 || (perChannel >= 3 && perChannel <= 5)) {
            subbandLimit = 27;
        } else {
            subbandLimit = 30;
        }
    }
    // With a limit of 8, extension 3 would otherwise put the bound at 16.
    if (intensityBound > subbandLimit) intensityBound = subbandLimit;

    const int32_t length = ComputeFrameSize();
    if (length < 0 || length > kMpegBodyBytes) return 0;
    if (!bitstream->ReadFrameBody(length)) return 0;

    if (protectionBit == 0) {
        checksum = static_cast<uint16_t>(bitstream->GetBits(16));
        // The checksum covers the low half of the header word first; the layer's own protected
        // bits are added to the same register later.
        crc->Reset();
        crc->AddCrcBits(word & 0xFFFF, 16);
        if (outCrc != nullptr) *outCrc = crc;
    }
    return 1;
}

int32_t MpegFrameHeader::ComputeFrameSize() {
    const int32_t bitrate = Bitrate();
    const int32_t frequency = SampleRateHz();
    int32_t frameLength;
    if (layer == 1) {
        frameLength = (bitrate * 12 / frequency + paddingBit) * 4;
    } else if (layer == 2) {
        // Layer II frames hold 1152 samples at every sampling frequency.
        frameLength = bitrate * 144 / frequency + paddingBit;
    } else {
        // 128000 bit/s at 44100 Hz gives 417 bytes. Lower-frequency frames hold half the samples,
        // so 64000 at 22050 gives 417, halved to 208.
        int32_t slots = bitrate * 144 / frequency;
        if (version == 0) slots /= 2;
        frameLength = slots + paddingBit;
    }
    mainDataLength = 0;
    if (layer == 3) {
        const int32_t sideInfo = version == 1 ? (mode == 3 ? 17 : 32) : (mode == 3 ? 9 : 17);
        // An unprotected 417-byte stereo frame of version 1 leaves 417 - 32 - 4 = 381 bytes.
        mainDataLength = frameLength - sideInfo - (protectionBit == 0 ? 2 : 0) - 4;
        if (mainDataLength < 0) mainDataLength = 0;
    }
    bodyLength = frameLength - 4;
    return bodyLength;
}

uint32_t MpegFrameHeader::CountFrames(MpegBitstream* bitstream) const {
    const int32_t paddingLength = paddingBit ? (layer == 1 ? 4 : 1) : 0;
    // A padded 418-byte Layer III frame counts as 417, as if no frame were padded.
    const int32_t unpadded = bodyLength + 4 - paddingLength;
    if (unpadded <= 0) return 0;
    return bitstream->FileSize() / static_cast<uint32_t>(unpadded);
}

float MpegFrameHeader::FrameDurationMs() const {
    if (layer < 1 || layer > 3 || samplingFrequencyIndex > 2) return 0.0f;
    // Layer III needs no doubling at the lower frequencies: 576 samples at 22050 Hz last as long
    // as 1152 at 44100.
    const float ms = MpegFrameDurations[layer - 1][samplingFrequencyIndex];
    // Layer I and II frames keep their sample counts at the lower frequencies, so
    // they last twice as long there.
    if (version == 0 && layer != 3) return ms * 2.0f;
    return ms;
}

double MpegFrameHeader::TotalDurationMs(MpegBitstream* bitstream) const {
    const double ms = static_cast<double>(static_cast<float>(CountFrames(bitstream))) * FrameDurationMs();
    return ms > kMaxDurationMs ? kMaxDurationMs : ms;
}

// Call once per frame, after the layer has added its protected bits: TakeCrc restarts the
// register, so a second call would compare against 0xFFFF.
int MpegFrameHeader::CheckFrameCrc() {
    if (crc == nullptr) return 0;
    return checksum == crc->TakeCrc();
}
