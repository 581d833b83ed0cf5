// The demo's compressed sounds read frame by frame after the XOR: every header
// from byte 0 to the end of the file, and the rules the game's loader and its
// capacity estimate rely on (one encoding, one bit rate, no tags or Info
// frame, contiguous frames, valid checksums).
#include <cstdio>
#include <cstring>

#include "audio/mpeg/mpeg_header.h"
#include "demo/demo.h"

namespace zdat::demo {

namespace {

// The first byte is widened to unsigned before its shift, so a value of 0x80 or more does not move
// into a sign bit. Needs four readable bytes, which ScanWac ensures.
uint32_t Be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Reads bits MSB first and feeds them to a CRC-16 (polynomial 0x8005).
struct CrcBits {
    const uint8_t* data;
    size_t size;
    // Position of the next bit to read, counted from the start of data.
    size_t bit;
    uint16_t crc = 0xFFFF;
    // Set once a read passes the end and not cleared again, so the caller can test it a single
    // time after a whole series of reads.
    bool over = false;
    // Adds the low n bits of value to the checksum without moving the read position, which lets
    // header bytes be included that lie before it. From 0xFFFF, a 1 bit gives 0xFFFE, while a 0
    // bit gives 0xFFFE ^ 0x8005 = 0x7FFB.
    void Feed(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            const bool in = ((value >> i) & 1) != 0;
            const bool top = (crc & 0x8000) != 0;
            crc = static_cast<uint16_t>(crc << 1);
            if (in != top) crc ^= 0x8005;
        }
    }
    // Returns the next n bits and adds them to the checksum. On running out of data it returns 0
    // and leaves the checksum alone; the result then means nothing and over tells so.
    uint32_t Take(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit) {
            const size_t byte = bit >> 3;
            if (byte >= size) {
                over = true;
                return 0;
            }
            v = v << 1 | ((data[byte] >> (7 - (bit & 7))) & 1);
        }
        Feed(v, n);
        return v;
    }
};

// Allocation bits per sub-band of the Layer II tables (ISO/IEC 11172-3 B.2,
// 13818-3 B.1) and the table's sub-band limit.
int32_t Layer2Table(const WacFrame& f, int32_t* nbal) {
    const int32_t nch = f.mode == 3 ? 1 : 2;
    // The limit depends on the bitrate per channel, so a mono frame and a stereo frame of twice
    // the rate share a table.
    const int32_t perChannel = f.kbps / nch;
    int32_t limit = 0;
    if (f.version == 0) {
        for (int32_t sb = 0; sb < 30; ++sb) nbal[sb] = sb < 4 ? 4 : sb < 11 ? 3 : 2;
        return 30;
    }
    // The order of the tests matters. Stereo at 192 kbps has 96 per channel: at 48000 Hz this
    // first test takes it and gives 27, at 44100 Hz the next one gives 30. At 32 per channel,
    // 44100 Hz gives 8 and 32000 Hz gives 12.
    if ((f.rate == 48000 && perChannel >= 56) || (perChannel >= 56 && perChannel <= 80)) {
        limit = 27;
    } else if (f.rate != 48000 && perChannel >= 96) {
        limit = 30;
    } else if (f.rate != 32000 && perChannel <= 48) {
        limit = 8;
    } else {
        limit = 12;
    }
    // Entries from limit upwards are left unset, so callers must stay below the returned value.
    for (int32_t sb = 0; sb < limit; ++sb)
        nbal[sb] = limit <= 12 ? (sb < 2 ? 4 : 3) : (sb < 11 ? 4 : sb < 23 ? 3 : 2);
    return limit;
}

// The checksum over the header's last two bytes and the protected bits that
// follow the stored checksum; true when it matches.
bool FrameCrcHolds(const uint8_t* frame, size_t length, const WacFrame& f) {
    // Four header bytes and the two bytes of the stored checksum must be present.
    if (length < 6) return false;
    // Reading starts at bit 48, just behind the stored checksum, which is not part of its own sum.
    // The two header bytes are therefore fed by hand first.
    CrcBits r{frame, length, 48};
    r.Feed(frame[2], 8);
    r.Feed(frame[3], 8);
    const int32_t nch = f.mode == 3 ? 1 : 2;
    if (f.layer == 3) {
        // Layer III protects its side information, whose size depends on the version and on mono
        // or two channels.
        const int32_t sideBytes = f.version == 1 ? (nch == 1 ? 17 : 32) : (nch == 1 ? 9 : 17);
        r.Take(0);
        for (int32_t i = 0; i < sideBytes; ++i) r.Take(8);
    } else {
        int32_t nbal[32];
        int32_t limit = 32;
        if (f.layer == 2) {
            limit = Layer2Table(f, nbal);
        } else {
            for (int32_t& n : nbal) n = 4;
        }
        // In joint stereo the sub-bands from bound upwards carry one allocation for both channels;
        // a mode extension of 1 gives 4 * 2 = 8. In other modes bound equals limit, so no sub-band
        // is shared.
        const int32_t bound = f.mode == 1 ? 4 * (f.modeExtension + 1) : limit;
        int32_t alloc[2][32] = {};
        for (int32_t sb = 0; sb < limit; ++sb) {
            if (sb < bound) {
                for (int32_t ch = 0; ch < nch; ++ch) alloc[ch][sb] = static_cast<int32_t>(r.Take(nbal[sb]));
            } else {
                alloc[0][sb] = alloc[1][sb] = static_cast<int32_t>(r.Take(nbal[sb]));
            }
        }
        // Layer II adds two protected bits per channel for a sub-band with a non-zero allocation.
        // This needs a second pass because those bits follow the complete allocation table.
        if (f.layer == 2)
            for (int32_t sb = 0; sb < limit; ++sb)
                for (int32_t ch = 0; ch < nch; ++ch)
                    if (alloc[ch][sb]) r.Take(2);
    }
    if (r.over) return false;
    return r.crc == (static_cast<uint16_t>(frame[4]) << 8 | frame[5]);
}

// One header at p; false when it is none (bad sync, reserved fields, free
// format).
bool ReadHeader(const uint8_t* p, WacFrame* f) {
    const uint32_t h = Be32(p);
    if ((h >> 21) != 0x7FF) return false;
    const uint32_t versionBits = (h >> 19) & 3;
    if (versionBits != 3 && versionBits != 2) return false;  // MPEG 2.5 and reserved
    f->version = versionBits == 3 ? 1 : 0;
    const uint32_t layerBits = (h >> 17) & 3;
    if (layerBits == 0) return false;
    // The field counts downwards: 3 is Layer I, 2 is Layer II and 1 is Layer III.
    f->layer = static_cast<int32_t>(4 - layerBits);
    f->protectedByCrc = ((h >> 16) & 1) == 0;
    f->bitrateIndex = static_cast<int32_t>((h >> 12) & 15);
    const int32_t rateIndex = static_cast<int32_t>((h >> 10) & 3);
    if (f->bitrateIndex == 0 || f->bitrateIndex == 15 || rateIndex == 3) return false;
    f->padding = static_cast<int32_t>((h >> 9) & 1);
    f->mode = static_cast<int32_t>((h >> 6) & 3);
    f->modeExtension = static_cast<int32_t>((h >> 4) & 3);
    f->rate = MpegSampleRates[f->version][rateIndex];
    const int32_t bps = MpegBitrates[f->version][f->layer - 1][f->bitrateIndex];
    f->kbps = bps / 1000;
    if (f->layer == 1) {
        f->length = (12 * bps / f->rate + f->padding) * 4;
        f->samples = 384;
    } else {
        const int32_t k = f->layer == 3 && f->version == 0 ? 72 : 144;
        // The division drops the fraction and padding adds one byte: Layer III at 128000 bit/s and
        // 44100 Hz gives 417 or 418. The factor of 72 belongs to frames with 576 samples, half of
        // 1152.
        f->length = k * bps / f->rate + f->padding;
        f->samples = f->layer == 3 && f->version == 0 ? 576 : 1152;
    }
    // A frame must be longer than its header, which also guarantees that ScanWac moves forward.
    return f->length > 4;
}

}  // namespace

WacScan ScanWac(const Bytes& plain) {
    WacScan scan;
    char buf[160];
    // Returns a copy of the scan, so the frames accepted before the failure stay in the result
    // beside the reason.
    auto fail = [&](const std::string& why) {
        scan.broken = why;
        return scan;
    };
    const size_t n = plain.size();
    if (n >= 3 && !std::memcmp(plain.data(), "ID3", 3)) return fail("an ID3 tag at the start");
    if (n >= 128 && !std::memcmp(plain.data() + n - 128, "TAG", 3)) return fail("an ID3 tag at the end");
    size_t at = 0;
    while (at < n) {
        WacFrame f{};
        // The length is tested first, so one to three stray bytes at the end count as junk and are
        // not read as a header.
        if (at + 4 > n || !ReadHeader(plain.data() + at, &f)) {
            std::snprintf(buf, sizeof buf, "%s at byte %zu",
                          at == 0 ? "no frame header" : "junk between frames", at);
            return fail(buf);
        }
        if (at + static_cast<size_t>(f.length) > n) {
            std::snprintf(buf, sizeof buf, "frame %zu at byte %zu runs past the end", scan.frames.size(), at);
            return fail(buf);
        }
        const size_t k = scan.frames.size();
        // The first frame is tested for what the loader accepts and then serves as the reference
        // for the later ones.
        if (k == 0) {
            if (f.layer == 2 && f.version == 0)
                return fail("a " + std::to_string(f.rate) + " Hz Layer II frame (only 32, 44.1 and 48 kHz)");
            if (f.layer == 3 && f.rate == 24000) return fail("a 24 kHz Layer III frame");
            // The encoders' summary frame sits in the first frame's body.
            for (size_t i = at + 4; i + 4 <= at + static_cast<size_t>(f.length); ++i)
                if (!std::memcmp(plain.data() + i, "Xing", 4) || !std::memcmp(plain.data() + i, "Info", 4))
                    return fail("an Info frame");
        } else {
            // Modes are compared as mono or not mono, so a change between stereo and joint stereo
            // is allowed.
            const WacFrame& first = scan.frames[0];
            if (f.version != first.version || f.layer != first.layer || f.rate != first.rate ||
                (f.mode == 3) != (first.mode == 3)) {
                std::snprintf(buf, sizeof buf, "frame %zu: a second encoding (layer %d, %d Hz)", k, f.layer,
                              f.rate);
                return fail(buf);
            }
            // Version and layer are known to match by now, so equal indices mean equal bitrates.
            if (f.bitrateIndex != first.bitrateIndex) {
                std::snprintf(buf, sizeof buf, "frame %zu: a second bitrate (%d kbps, first %d)", k, f.kbps,
                              first.kbps);
                return fail(buf);
            }
        }
        if (f.protectedByCrc && !FrameCrcHolds(plain.data() + at, static_cast<size_t>(f.length), f)) {
            std::snprintf(buf, sizeof buf, "frame %zu: a broken CRC", k);
            return fail(buf);
        }
        scan.frames.push_back(f);
        // The next header must begin exactly here; there is no search for a later sync, so a
        // single stray byte fails the scan.
        at += static_cast<size_t>(f.length);
    }
    if (scan.frames.empty()) return fail("no frames");
    return scan;
}

}  // namespace zdat::demo
