/*
 * Supplies the decoder with bytes from memory or a file, finds frame headers in them and holds one
 * frame body at a time as big-endian words. ReadBytes and SeekBack pick the source by file_, so
 * the search and the body read are the same over both. A hit leaves the source just after the
 * header, so ReadFrameBody has to follow before any other search. SetSyncWord must run between the
 * first, loose search and the strict ones.
 */
#include "audio/mpeg/mpeg_bitstream.h"

#include <cstring>

namespace {

// Headers that name no usable frame: reserved layer, free format or the reserved
// bitrate, the reserved sampling frequency. They are noise to the search.
bool HasUsableFields(uint32_t word) {
    const uint32_t layerCode = (word >> 17) & 3;
    const uint32_t bitrateIndex = (word >> 12) & 15;
    const uint32_t frequencyIndex = (word >> 10) & 3;
    return layerCode != 0 && bitrateIndex != 0 && bitrateIndex != 15 && frequencyIndex != 3;
}

}  // namespace

// Shifts in the low n bits of value, highest first. From 0xFFFF a 1 bit gives 0xFFFE, while a 0
// bit differs from the top bit and gives 0xFFFE ^ 0x8005 = 0x7FFB.
void MpegCrc16::AddCrcBits(uint32_t value, int32_t n) {
    uint32_t reg = reg_;
    for (int32_t i = n - 1; i >= 0; --i) {
        const uint32_t bit = (value >> i) & 1;
        const uint32_t top = (reg >> 15) & 1;
        reg <<= 1;
        if (top != bit) reg ^= 0x8005;
    }
    reg_ = static_cast<uint16_t>(reg);
}

uint16_t MpegCrc16::TakeCrc() {
    const uint16_t v = reg_;
    reg_ = 0xFFFF;
    return v;
}

int MpegBitstream::OpenMemory(const uint8_t* data, uint32_t size) {
    Close();
    if (data == nullptr && size != 0) return 0;
    mem_ = data;
    memSize_ = size;
    memPos_ = 0;
    return 1;
}

int32_t MpegBitstream::ReadBytes(uint8_t* dst, int32_t n) {
    if (n <= 0) return 0;
    if (file_ != nullptr) return ReadFileBytes(dst, n);
    // memPos_ never passes memSize_, so this cannot wrap; near the end the caller gets a short
    // count.
    const uint32_t left = memSize_ - memPos_;
    const uint32_t take = static_cast<uint32_t>(n) < left ? static_cast<uint32_t>(n) : left;
    if (take) std::memcpy(dst, mem_ + memPos_, take);
    memPos_ += take;
    return static_cast<int32_t>(take);
}

int MpegBitstream::SeekBack(int32_t n) {
    if (file_ != nullptr) return SeekFileBack(n);
    if (static_cast<uint32_t>(n) > memPos_) return 0;
    memPos_ -= static_cast<uint32_t>(n);
    return 1;
}

uint32_t MpegBitstream::FileSize() const {
    if (file_ != nullptr) return FileSizeOfFile();
    return memSize_;
}

int MpegBitstream::FindSyncHeader(uint32_t* headerWord, int strict) {
    uint8_t b[4];
    for (;;) {
        if (ReadBytes(b, 4) != 4) return 0;
        const uint32_t word = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
        const bool sync = b[0] == 0xFF && (b[1] & 0xF0) == 0xF0;
        bool hit = sync && HasUsableFields(word);
        if (sync && !strict && ((word >> 10) & 3) == 3) sawReservedFrequency_ = 1;
        // The mask keeps the sync bits, version and sampling frequency, so layer, bitrate and
        // padding may change between frames. Single channel is compared apart: modes 0 to 2 may
        // alternate, but not with mode 3.
        if (hit && strict) {
            hit = (word & 0xFFF80C00u) == syncWord_ && (((word >> 6) & 3) == 3) == (firstSingleChannel_ != 0);
        }
        if (hit) {
            *headerWord = word;
            return 1;
        }
        // Four bytes read and three given back move the search on by one byte.
        if (!SeekBack(3)) return 0;
    }
}

void MpegBitstream::SetSyncWord(uint32_t firstHeader) {
    syncWord_ = firstHeader & 0xFFF80C00u;
    firstSingleChannel_ = ((firstHeader >> 6) & 3) == 3;
}

int MpegBitstream::ReadFrameBody(int32_t length) {
    bodyLength_ = 0;
    bodyWordCount_ = 0;
    cursor_ = 0;
    bitIndex_ = 0;
    if (length < 0 || length > kMpegBodyBytes) return 0;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(body_);
    if (ReadBytes(bytes, length) != length) {
        std::memset(body_, 0, sizeof(body_));
        return 0;
    }
    // Whatever follows the body in the array reads as zeros.
    std::memset(bytes + length, 0, sizeof(body_) - static_cast<size_t>(length));
    bodyLength_ = length;
    // Rounds up: a 5-byte body makes two words, the second padded with three zero bytes.
    bodyWordCount_ = (length + 3) / 4;
    for (int32_t i = 0; i < bodyWordCount_; ++i) {
        const uint8_t* p = bytes + 4 * i;
        body_[i] = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    return 1;
}

int32_t MpegBitstream::BitsTaken() const { return cursor_ * 32 + bitIndex_; }

void MpegBitstream::Close() {
    if (file_ != nullptr) CloseFile();
    file_ = nullptr;
    mem_ = nullptr;
    memSize_ = 0;
    memPos_ = 0;
    bodyLength_ = 0;
    bodyWordCount_ = 0;
    cursor_ = 0;
    bitIndex_ = 0;
    syncWord_ = 0;
    firstSingleChannel_ = 0;
    sawReservedFrequency_ = 0;
}
