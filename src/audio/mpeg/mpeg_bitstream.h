#pragma once
// Input side of the MPEG audio decoder: the byte source of one stream, the
// frame-sync search, the frame body and the bit reader over it, and the
// 16-bit checksum of protected frames.

#include <cstdint>

struct ResourceFile;

// Room for the largest frame body (Layer II, 384 kbit/s, 32 kHz, padded: 1725 bytes).
constexpr int32_t kMpegBodyWords = 433;
constexpr int32_t kMpegBodyBytes = kMpegBodyWords * 4;

// The checksum of ISO/IEC 11172-3: generator 0x8005, preset 0xFFFF, no final inversion.
class MpegCrc16 {
  public:
    void AddCrcBits(uint32_t value, int32_t n);
    // The register value; the register restarts at 0xFFFF.
    uint16_t TakeCrc();
    void Reset() { reg_ = 0xFFFF; }
    uint16_t Value() const { return reg_; }

  private:
    uint16_t reg_ = 0xFFFF;
};

class MpegBitstream {
  public:
    // A compressed sound file through the file layer: every byte goes through the
    // scrambled read.
    int Open(const char* path);
    // Plain bytes in memory (tools, tests, fuzzing, benchmarks); the caller keeps
    // them alive until Close.
    int OpenMemory(const uint8_t* data, uint32_t size);
    void Close();

    // Four bytes that pass the loose test (first header) or the strict one (every
    // later header, against the sync word); 0 at the end of the input.
    int FindSyncHeader(uint32_t* headerWord, int strict);
    // The frame body after the header: exactly length bytes, or 0.
    int ReadFrameBody(int32_t length);
    // n (0 to 17) bits of the body, most significant first. Past the end of the
    // body the reader gives zeros and stays put.
    inline uint32_t GetBits(int32_t n);
    void SetSyncWord(uint32_t firstHeader);
    uint32_t FileSize() const;
    // Whether the loose search passed over a sync with the reserved sampling frequency.
    int SawReservedFrequency() const { return sawReservedFrequency_; }

    // Bits taken from the body so far, and the body itself (big-endian words).
    int32_t BitsTaken() const;
    int32_t BodyLength() const { return bodyLength_; }
    const uint32_t* BodyWords() const { return body_; }

  private:
    friend class MpegBitRun;
    int32_t ReadBytes(uint8_t* dst, int32_t n);
    int SeekBack(int32_t n);
    // The file-layer side (mpeg_bitstream_file.cpp).
    int32_t ReadFileBytes(uint8_t* dst, int32_t n);
    int SeekFileBack(int32_t n);
    uint32_t FileSizeOfFile() const;
    void CloseFile();

    ResourceFile* file_ = nullptr;
    const uint8_t* mem_ = nullptr;
    uint32_t memSize_ = 0;
    uint32_t memPos_ = 0;
    // Two zero words past the longest body keep the two-word join inside the array.
    uint32_t body_[kMpegBodyWords + 2] = {};
    int32_t bodyLength_ = 0;
    int32_t bodyWordCount_ = 0;
    int32_t cursor_ = 0;
    int32_t bitIndex_ = 0;
    uint32_t syncWord_ = 0;
    int32_t firstSingleChannel_ = 0;
    int32_t sawReservedFrequency_ = 0;
};

inline uint32_t MpegBitstream::GetBits(int32_t n) {
    if (n <= 0 || cursor_ >= bodyWordCount_) return 0;
    if (n > 17) n = 17;
    // The current word and the next (a zero guard word after the body) as one 64-bit
    // window: the same bits as joining the low half of one word with the high half
    // of the next, without a second path.
    const uint64_t pair = (static_cast<uint64_t>(body_[cursor_]) << 32) | body_[cursor_ + 1];
    const uint32_t v = static_cast<uint32_t>(pair >> (64 - bitIndex_ - n)) & ((1u << n) - 1);
    bitIndex_ += n;
    cursor_ += bitIndex_ >> 5;
    bitIndex_ &= 31;
    if (cursor_ >= bodyWordCount_) {
        cursor_ = bodyWordCount_;
        bitIndex_ = 0;
    }
    return v;
}

// The reader's place copied out for a run of reads (so that it can stay in a
// register), with the same bits as GetBits; the place goes back when the run ends.
class MpegBitRun {
  public:
    explicit MpegBitRun(MpegBitstream* bs)
        : bs_(bs), words_(bs->body_), end_(bs->bodyWordCount_ * 32), pos_(bs->cursor_ * 32 + bs->bitIndex_) {}
    ~MpegBitRun() {
        bs_->cursor_ = pos_ >> 5;
        bs_->bitIndex_ = pos_ & 31;
    }
    MpegBitRun(const MpegBitRun&) = delete;
    MpegBitRun& operator=(const MpegBitRun&) = delete;

    uint32_t GetBits(int32_t n) {
        if (n <= 0 || pos_ >= end_) return 0;
        if (n > 17) n = 17;
        const int32_t word = pos_ >> 5;
        const uint64_t pair = (static_cast<uint64_t>(words_[word]) << 32) | words_[word + 1];
        const uint32_t v = static_cast<uint32_t>(pair >> (64 - (pos_ & 31) - n)) & ((1u << n) - 1);
        pos_ += n;
        if (pos_ > end_) pos_ = end_;
        return v;
    }

    // Bits left in the body.
    int32_t Remaining() const { return end_ - pos_; }
    // GetBits for n from 1 to 17 when at least n bits are left.
    uint32_t GetBitsInside(int32_t n) {
        const int32_t word = pos_ >> 5;
        const uint64_t pair = (static_cast<uint64_t>(words_[word]) << 32) | words_[word + 1];
        const uint32_t v = static_cast<uint32_t>(pair >> (64 - (pos_ & 31) - n)) & ((1u << n) - 1);
        pos_ += n;
        return v;
    }

    // Three GetBitsInside(n) for n from 2 to 16, from one 64-bit window.
    void GetThreeInside(int32_t n, uint32_t* a, uint32_t* b, uint32_t* c) {
        const int32_t word = pos_ >> 5;
        const int32_t skew = pos_ & 31;
        const uint64_t pair = (static_cast<uint64_t>(words_[word]) << 32) | words_[word + 1];
        const uint64_t window = (pair << skew) | (static_cast<uint64_t>(words_[word + 2]) >> (32 - skew));
        *a = static_cast<uint32_t>(window >> (64 - n));
        *b = static_cast<uint32_t>((window << n) >> (64 - n));
        *c = static_cast<uint32_t>((window << (2 * n)) >> (64 - n));
        pos_ += 3 * n;
    }

  private:
    MpegBitstream* bs_;
    const uint32_t* words_;
    int32_t end_;
    int32_t pos_;
};
