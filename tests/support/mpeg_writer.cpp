/*
 * Turns an L12Frame into the bytes of one frame, and builds streams of such frames for a given
 * header. The header's indices pick bit rate, sampling rate, sub-band limit and bound, and these
 * decide which fields a frame carries. EmitBody is the one walk over those fields; it serves
 * sizing, checksum and output, so the three cannot disagree. Allocations have to be settled before
 * RandomiseL12Content runs, because they set the range of each code. MakeL12Stream follows that
 * order for its covering frames and then for its random ones.
 */
#include "support/mpeg_writer.h"

#include <algorithm>
#include <utility>

namespace mpegref {

namespace {

// Indexed by [version][frequencyIndex], so frequencyIndex has to stay within 0..2.
const int32_t kRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
// Indexed by [version][0 for Layer I, 1 for Layer II][bitrateIndex]. Index 0 gives a rate of 0 and
// so a frame length too short for even the header.
const int32_t kKbps[2][2][15] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}},
};

// Quantisation steps by allocation value (index 0 unused) for the rows of the
// Layer II allocation tables.
const int32_t kStepsHigh4a[16] = {0,   3,    7,    15,   31,   63,    127,   255,
                                  511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
const int32_t kStepsHigh4b[16] = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535};
const int32_t kStepsHigh3[8] = {0, 3, 5, 7, 9, 15, 31, 65535};
const int32_t kStepsHigh2[4] = {0, 3, 5, 65535};
const int32_t kStepsLow4[16] = {0, 3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767};
const int32_t kStepsLow3[8] = {0, 3, 5, 9, 15, 31, 63, 127};
const int32_t kStepsLsf4[16] = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383};
const int32_t kStepsLsf3[8] = {0, 3, 5, 9, 15, 31, 63, 127};
const int32_t kStepsLsf2[4] = {0, 3, 5, 9};

int32_t Kbps(const L12Header& h) { return kKbps[h.version][h.layer == 1 ? 0 : 1][h.bitrateIndex]; }

// Which table: 0 (27 or 30 sub-bands), 1 (8 or 12), 2 (lower sampling frequencies).
int32_t TableKind(const L12Header& h, int32_t* limit) {
    // The lower sampling frequencies use one table whatever the bit rate.
    if (h.version == 0) {
        *limit = 30;
        return 2;
    }
    // The choice goes by the rate per channel: 192 kbit/s in two channels counts as 96, which at
    // 44100 Hz gives 30 sub-bands and at 48000 Hz gives 27.
    const int32_t perChannel = Kbps(h) / (h.mode == 3 ? 1 : 2);
    const int32_t rate = kRates[1][h.frequencyIndex];
    if (perChannel < 56) {
        *limit = rate == 32000 ? 12 : 8;
        return 1;
    }
    *limit = (rate == 48000 || perChannel < 96) ? 27 : 30;
    return 0;
}

// Bits of one code (or of one group of three) and whether it is grouped.
int32_t CodeBits(int32_t steps, bool* grouped) {
    *grouped = steps == 3 || steps == 5 || steps == 9;
    // Three samples share one code here: 3^3 = 27 values fit 5 bits, 5^3 = 125 fit 7 and 9^3 = 729
    // fit 10.
    if (steps == 3) return 5;
    if (steps == 5) return 7;
    if (steps == 9) return 10;
    // Smallest width with 2^b >= steps + 1, which keeps the all-ones code out of the range
    // 0..steps-1. For example 7 steps take 3 bits and 65535 take 16.
    int32_t b = 0;
    while ((1 << b) < steps + 1) ++b;
    return b;
}

}  // namespace

// Most significant bit first. A zero byte is appended whenever the count reaches a byte boundary,
// so unwritten low bits stay zero: Put(5, 3) on an empty writer leaves 0xA0.
void BitWriter::Put(uint32_t value, int32_t bits) {
    for (int32_t i = bits - 1; i >= 0; --i) {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
        ++bits_;
    }
}

// The register is passed in and returned, so successive calls give the same result as one call
// over the joined bits.
uint16_t Crc16Bits(uint16_t reg, uint32_t value, int32_t bits) {
    for (int32_t i = bits - 1; i >= 0; --i) {
        const bool feedback = ((reg >> 15) ^ (value >> i)) & 1;
        reg = static_cast<uint16_t>(reg << 1);
        if (feedback) reg ^= 0x8005;
    }
    return reg;
}

int32_t L12FrameLength(const L12Header& h) {
    const int32_t bitrate = Kbps(h) * 1000;
    const int32_t rate = kRates[h.version][h.frequencyIndex];
    if (h.layer == 1) return (12 * bitrate / rate + (h.padding ? 1 : 0)) * 4;
    // Layer II slots are single bytes: 192 kbit/s at 44100 Hz gives 626, or 627 with padding.
    return 144 * bitrate / rate + (h.padding ? 1 : 0);
}

int32_t L12Channels(const L12Header& h) { return h.mode == 3 ? 1 : 2; }

int32_t L12SubbandLimit(const L12Header& h) {
    if (h.layer == 1) return 32;
    int32_t limit = 0;
    TableKind(h, &limit);
    return limit;
}

int32_t L12Bound(const L12Header& h) {
    const int32_t limit = L12SubbandLimit(h);
    if (h.mode != 1) return limit;
    // Only mode 1 shares allocations between channels. Extensions 0..3 put the bound at 4, 8, 12
    // or 16, capped by the limit: extension 3 with 8 sub-bands gives 8.
    return std::min(4 * (h.modeExtension + 1), limit);
}

int32_t L2AllocationBits(const L12Header& h, int32_t sb) {
    int32_t limit = 0;
    const int32_t kind = TableKind(h, &limit);
    if (kind == 0) return sb < 11 ? 4 : sb < 23 ? 3 : 2;
    if (kind == 1) return sb < 2 ? 4 : 3;
    return sb < 4 ? 4 : sb < 11 ? 3 : 2;
}

// The allocation must fit the width L2AllocationBits returns for the same sub-band, since the step
// rows have exactly 16, 8 or 4 entries. The sub-band splits in both functions have to change
// together.
int32_t L2Steps(const L12Header& h, int32_t sb, int32_t a) {
    if (a == 0) return 0;
    int32_t limit = 0;
    const int32_t kind = TableKind(h, &limit);
    if (kind == 0) {
        if (sb < 3) return kStepsHigh4a[a];
        if (sb < 11) return kStepsHigh4b[a];
        if (sb < 23) return kStepsHigh3[a];
        return kStepsHigh2[a];
    }
    if (kind == 1) return sb < 2 ? kStepsLow4[a] : kStepsLow3[a];
    if (sb < 4) return kStepsLsf4[a];
    if (sb < 11) return kStepsLsf3[a];
    return kStepsLsf2[a];
}

namespace {

// Writes (or only counts, with w null) the frame after the header and checksum;
// the checksum covers the allocation and selection fields.
int32_t EmitBody(const L12Frame& f, BitWriter* w, uint16_t* crc) {
    const L12Header& h = f.header;
    const int32_t nch = L12Channels(h), limit = L12SubbandLimit(h), bound = L12Bound(h);
    const bool l1 = h.layer == 1;
    int32_t bits = 0;
    // Every field passes through here, so the returned count is the same whether or not a writer
    // or checksum is given.
    auto put = [&](uint32_t v, int32_t n, bool checked) {
        bits += n;
        if (w) w->Put(v, n);
        if (crc && checked) *crc = Crc16Bits(*crc, v, n);
    };
    // From the bound upwards the second channel reads the first one's allocation, but it still has
    // its own scfsi and scale factors below.
    auto alloc = [&](int32_t ch, int32_t sb) {
        return sb < bound ? f.allocation[ch][sb] : f.allocation[0][sb];
    };
    for (int32_t sb = 0; sb < limit; ++sb) {
        const int32_t n = l1 ? 4 : L2AllocationBits(h, sb);
        for (int32_t ch = 0; ch < (sb < bound ? nch : 1); ++ch) put(f.allocation[ch][sb], n, true);
    }
    if (!l1)
        for (int32_t sb = 0; sb < limit; ++sb)
            for (int32_t ch = 0; ch < nch; ++ch)
                if (alloc(ch, sb)) put(f.scfsi[ch][sb], 2, true);
    for (int32_t sb = 0; sb < limit; ++sb)
        for (int32_t ch = 0; ch < nch; ++ch) {
            if (!alloc(ch, sb)) continue;
            const int32_t* s = f.scaleFactor[ch][sb];
            if (l1) {
                put(s[0], 6, false);
                continue;
            }
            // Selection 0 sends all three factors, 1 leaves out s[1], 2 sends s[0] alone, and 3
            // leaves out s[2].
            switch (f.scfsi[ch][sb]) {
                case 0:
                    put(s[0], 6, false);
                    put(s[1], 6, false);
                    put(s[2], 6, false);
                    break;
                case 1:
                    put(s[0], 6, false);
                    put(s[2], 6, false);
                    break;
                case 2:
                    put(s[0], 6, false);
                    break;
                default:
                    put(s[0], 6, false);
                    put(s[1], 6, false);
                    break;
            }
        }
    for (int32_t g = 0; g < 12; ++g)
        for (int32_t sb = 0; sb < limit; ++sb)
            for (int32_t ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
                // Above the bound a single set of codes, taken from channel 0, stands for both
                // channels.
                const int32_t a = f.allocation[ch][sb];
                if (!a) continue;
                if (l1) {
                    put(f.code[ch][sb][g][0], a + 1, false);
                    continue;
                }
                bool grouped = false;
                const int32_t n = CodeBits(L2Steps(h, sb, a), &grouped);
                // A grouped class writes one code for the three samples; otherwise each sample has
                // its own.
                for (int32_t i = 0; i < (grouped ? 1 : 3); ++i) put(f.code[ch][sb][g][i], n, false);
            }
    return bits;
}

uint32_t HeaderWord(const L12Header& h) {
    uint32_t w = 0xFFF00000u;
    w |= static_cast<uint32_t>(h.version) << 19;
    w |= static_cast<uint32_t>(4 - h.layer) << 17;
    w |= (h.crc ? 0u : 1u) << 16;
    w |= static_cast<uint32_t>(h.bitrateIndex) << 12;
    w |= static_cast<uint32_t>(h.frequencyIndex) << 10;
    w |= (h.padding ? 1u : 0u) << 9;
    w |= static_cast<uint32_t>(h.mode) << 6;
    w |= static_cast<uint32_t>(h.modeExtension) << 4;
    return w;
}

}  // namespace

int32_t L12FrameBits(const L12Frame& f) {
    return 32 + (f.header.crc ? 16 : 0) + EmitBody(f, nullptr, nullptr);
}

std::vector<uint8_t> WriteL12Frame(const L12Frame& f) {
    const int32_t length = L12FrameLength(f.header);
    if (L12FrameBits(f) > length * 8) return {};
    const uint32_t word = HeaderWord(f.header);
    // The checksum precedes the fields it covers, so a pass without a writer computes it first. It
    // starts with the low 16 bits of the header, then takes the checked body fields.
    uint16_t crc = Crc16Bits(0xFFFF, word & 0xFFFF, 16);
    EmitBody(f, nullptr, &crc);
    BitWriter w;
    w.Put(word, 32);
    if (f.header.crc) w.Put(crc, 16);
    EmitBody(f, &w, nullptr);
    std::vector<uint8_t> bytes = std::move(w.Bytes());
    bytes.resize(static_cast<size_t>(length), 0);
    return bytes;
}

void RandomiseL12Content(L12Frame* f, std::mt19937* gen) {
    const L12Header& h = f->header;
    const int32_t bound = L12Bound(h);
    for (int32_t ch = 0; ch < 2; ++ch)
        for (int32_t sb = 0; sb < 32; ++sb) {
            f->scfsi[ch][sb] = static_cast<int32_t>((*gen)() % 4);
            // Factors run 0..62, leaving out index 63. All three are drawn whatever the selection,
            // though EmitBody may not send each one.
            for (int32_t i = 0; i < 3; ++i) f->scaleFactor[ch][sb][i] = static_cast<int32_t>((*gen)() % 63);
            const int32_t a = sb < bound ? f->allocation[ch][sb] : f->allocation[0][sb];
            for (int32_t g = 0; g < 12; ++g)
                for (int32_t i = 0; i < 3; ++i) {
                    uint32_t code = 0;
                    if (a != 0 && h.layer == 1) {
                        code = (*gen)() % ((1u << (a + 1)) - 1);  // the all-ones code is not used
                    } else if (a != 0 && sb < L12SubbandLimit(h)) {
                        const int32_t steps = L2Steps(h, sb, a);
                        bool grouped = false;
                        CodeBits(steps, &grouped);
                        // A grouped code stands for three samples, so 3 steps allow codes 0..26,
                        // while an ungrouped class of 7 steps allows 0..6.
                        const uint32_t range = grouped ? static_cast<uint32_t>(steps * steps * steps)
                                                       : static_cast<uint32_t>(steps);
                        code = (*gen)() % range;
                    }
                    f->code[ch][sb][g][i] = code;
                }
        }
}

void RandomiseL12Allocations(L12Frame* f, std::mt19937* gen) {
    const L12Header& h = f->header;
    const int32_t nch = L12Channels(h), limit = L12SubbandLimit(h), bound = L12Bound(h);
    for (int32_t ch = 0; ch < 2; ++ch)
        for (int32_t sb = 0; sb < 32; ++sb) {
            int32_t a = 0;
            if (sb < limit && ch < (sb < bound ? nch : 1)) {
                const int32_t n = h.layer == 1 ? 4 : L2AllocationBits(h, sb);
                a = static_cast<int32_t>((*gen)() % (1u << n));
                if (h.layer == 1 && a == 15) a = 14;  // 15 is forbidden in Layer I
            }
            f->allocation[ch][sb] = a;
        }
    const int32_t budget = L12FrameLength(h) * 8;
    // Clearing an allocation never adds bits, and picking one already cleared just costs another
    // turn. The loop ends only if the frame can hold its header, checksum and allocation fields,
    // which remain when every allocation is 0.
    while (L12FrameBits(*f) > budget) {
        const int32_t sb = static_cast<int32_t>((*gen)() % limit);
        const int32_t ch = static_cast<int32_t>((*gen)() % (sb < bound ? nch : 1));
        f->allocation[ch][sb] = 0;
    }
}

std::vector<uint8_t> MakeL12Stream(const L12Header& h, bool cover, int32_t randomFrames, uint32_t seed,
                                   int32_t* framesOut) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> out;
    int32_t frames = 0;
    const int32_t nch = L12Channels(h), limit = L12SubbandLimit(h), bound = L12Bound(h);
    const int32_t budget = L12FrameLength(h) * 8;
    auto append = [&](L12Frame& f) {
        // Callers measured the frame with scfsi still 0, the costliest selection at three factors.
        // The random selections drawn here can only shorten it, so it still fits.
        RandomiseL12Content(&f, &gen);
        std::vector<uint8_t> bytes = WriteL12Frame(f);
        out.insert(out.end(), bytes.begin(), bytes.end());
        ++frames;
    };
    if (cover) {
        // Every (channel, sub-band, allocation) once, packed greedily into frames.
        struct Item {
            int32_t ch, sb, a;
        };
        std::vector<Item> queue;
        for (int32_t sb = 0; sb < limit; ++sb) {
            const int32_t n = h.layer == 1 ? 4 : L2AllocationBits(h, sb);
            const int32_t top = h.layer == 1 ? 14 : (1 << n) - 1;
            for (int32_t ch = 0; ch < (sb < bound ? nch : 1); ++ch)
                for (int32_t a = 1; a <= top; ++a) queue.push_back({ch, sb, a});
        }
        // The order depends on the seed but also on the standard library, as std::shuffle does not
        // prescribe how it uses the generator.
        std::shuffle(queue.begin(), queue.end(), gen);
        while (!queue.empty()) {
            L12Frame f;
            f.header = h;
            std::vector<Item> left;
            for (const Item& it : queue) {
                // A slot holds one allocation per frame, so its other values wait for later
                // frames.
                if (f.allocation[it.ch][it.sb] != 0) {
                    left.push_back(it);
                    continue;
                }
                f.allocation[it.ch][it.sb] = it.a;
                // The placement is tried and undone if too large; a cheaper item further along may
                // still fit.
                if (L12FrameBits(f) > budget) {
                    f.allocation[it.ch][it.sb] = 0;
                    left.push_back(it);
                }
            }
            // Each round starts from an empty frame, so this holds only when no remaining item
            // fits even alone.
            if (left.size() == queue.size()) break;  // cannot place anything more
            queue.swap(left);
            append(f);
        }
    }
    for (int32_t i = 0; i < randomFrames; ++i) {
        L12Frame f;
        f.header = h;
        RandomiseL12Allocations(&f, &gen);
        append(f);
    }
    if (framesOut) *framesOut = frames;
    return out;
}

}  // namespace mpegref
