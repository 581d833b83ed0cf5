#include "audio/mpeg/mpeg_layer12.h"

#include <cmath>
#include <cstring>

#include "resources/helpers.h"

namespace {

// ---- tables of ISO/IEC 11172-3 and ISO/IEC 13818-3 ----

struct QuantClass {
    int32_t steps;
    int32_t bits;     // bits per code (one code per triple when grouped)
    int32_t grouped;  // 1: three samples in one code
    float factor;     // 2^-(bits - 1), ungrouped codes
    float c;
    float d;
};

// Indexed by class number; grouped classes have a nominal D of 0.5 and are
// requantised through their grouping tables instead.
const QuantClass kClasses[17] = {
    {3, 5, 1, 0.0f, 4.0f / 3.0f, 0.5f},
    {5, 7, 1, 0.0f, 8.0f / 5.0f, 0.5f},
    {7, 3, 0, 0.25f, 8.0f / 7.0f, 0.25f},
    {9, 10, 1, 0.0f, 16.0f / 9.0f, 0.5f},
    {15, 4, 0, 0.125f, 16.0f / 15.0f, 0.125f},
    {31, 5, 0, 0.0625f, 32.0f / 31.0f, 0.0625f},
    {63, 6, 0, 0.03125f, 64.0f / 63.0f, 0.03125f},
    {127, 7, 0, 0.015625f, 128.0f / 127.0f, 0.015625f},
    {255, 8, 0, 0.0078125f, 256.0f / 255.0f, 0.0078125f},
    {511, 9, 0, 0.00390625f, 512.0f / 511.0f, 0.00390625f},
    {1023, 10, 0, 0.001953125f, 1024.0f / 1023.0f, 0.001953125f},
    {2047, 11, 0, 0.0009765625f, 2048.0f / 2047.0f, 0.0009765625f},
    {4095, 12, 0, 0.00048828125f, 4096.0f / 4095.0f, 0.00048828125f},
    {8191, 13, 0, 0.000244140625f, 8192.0f / 8191.0f, 0.000244140625f},
    {16383, 14, 0, 0.0001220703125f, 16384.0f / 16383.0f, 0.0001220703125f},
    {32767, 15, 0, 0.00006103515625f, 32768.0f / 32767.0f, 0.00006103515625f},
    {65535, 16, 0, 0.000030517578125f, 65536.0f / 65535.0f, 0.000030517578125f},
};

// Class numbers by allocation value 1, 2, ... for the rows of the allocation tables.
const int8_t kRowA[15] = {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};  // 4 bits, low sub-bands
const int8_t kRowB[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16};    // 4 bits
const int8_t kRowC[7] = {0, 1, 2, 3, 4, 5, 16};                                 // 3 bits
const int8_t kRowD[3] = {0, 1, 16};                                             // 2 bits
const int8_t kRowE[15] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};   // 4 bits, low-rate tables
const int8_t kRowF[7] = {0, 1, 3, 4, 5, 6, 7};  // 3 bits, low-rate and lower-frequency tables
const int8_t kRowG[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};  // 4 bits, lower frequencies
const int8_t kRowH[3] = {0, 1, 3};                                            // 2 bits, lower frequencies

struct AllocEntry {
    int32_t bits;
    const int8_t* row;
};

struct AllocTable {
    AllocEntry entries[32];
};

AllocTable MakeTable(int32_t limit, int32_t kind) {
    AllocTable t{};
    for (int32_t sb = 0; sb < limit; ++sb) {
        AllocEntry& e = t.entries[sb];
        if (kind == 0) {  // 27 and 30 sub-bands
            if (sb < 3)
                e = {4, kRowA};
            else if (sb < 11)
                e = {4, kRowB};
            else if (sb < 23)
                e = {3, kRowC};
            else
                e = {2, kRowD};
        } else if (kind == 1) {  // 8 and 12 sub-bands
            e = sb < 2 ? AllocEntry{4, kRowE} : AllocEntry{3, kRowF};
        } else {  // the lower sampling frequencies
            if (sb < 4)
                e = {4, kRowG};
            else if (sb < 11)
                e = {3, kRowF};
            else
                e = {2, kRowH};
        }
    }
    return t;
}

struct Layer12Tables {
    float scaleFactors[64];
    float group3[27][3];
    float group5[125][3];
    float group9[729][3];
    AllocTable table27, table30, table8, table12, tableLow;

    Layer12Tables() {
        for (int n = 0; n < 63; ++n) scaleFactors[n] = static_cast<float>(std::pow(2.0, 1.0 - n / 3.0));
        scaleFactors[63] = 0.0f;
        Fill(&group3[0][0], 3);
        Fill(&group5[0][0], 5);
        Fill(&group9[0][0], 9);
        table27 = MakeTable(27, 0);
        table30 = MakeTable(30, 0);
        table8 = MakeTable(8, 1);
        table12 = MakeTable(12, 1);
        tableLow = MakeTable(30, 2);
    }

    static void Fill(float* out, int32_t steps) {
        for (int32_t v = 0; v < steps * steps * steps; ++v) {
            const int32_t digits[3] = {v % steps, (v / steps) % steps, v / (steps * steps)};
            for (int i = 0; i < 3; ++i)
                out[v * 3 + i] = static_cast<float>(2 * digits[i] - (steps - 1)) / static_cast<float>(steps);
        }
    }

    const AllocTable& ForHeader(const MpegFrameHeader& h) const {
        if (h.version == 0) return tableLow;
        switch (h.subbandLimit) {
            case 8:
                return table8;
            case 12:
                return table12;
            case 27:
                return table27;
            default:
                return table30;
        }
    }
};

const Layer12Tables& Tables() {
    static const Layer12Tables tables;
    return tables;
}

// Set before the first frame, so the sample loops need no guard.
const Layer12Tables* g_tables = nullptr;

// ---- sub-band objects ----

enum SubbandKind : int32_t {
    SubbandL1Mono = 0,
    SubbandL1Stereo = 1,
    SubbandL1Intensity = 2,
    SubbandL2Mono = 3,
    SubbandL2Stereo = 4,
    SubbandL2Intensity = 5,
};

struct SubbandObject {
    int32_t kind;
    int32_t subband;
    int32_t allocation[2];
    int32_t scfsi[2];
    float scale[2][3];
    // Layer I
    int32_t sampleBits[2];
    float factor[2];
    float offset[2];
    // Layer II
    AllocEntry entry;
    const QuantClass* quant[2];
    float mul[2][3];
    float add[2][3];
    const float* group[2];
    int32_t groupCodes[2];
    int32_t active[2];
};

int32_t CodedChannels(const SubbandObject& o) {
    return (o.kind == SubbandL1Stereo || o.kind == SubbandL2Stereo) ? 2 : 1;
}

int32_t ScaledChannels(const SubbandObject& o) {
    return (o.kind == SubbandL1Mono || o.kind == SubbandL2Mono) ? 1 : 2;
}

// Allocation of coded channel c, or of the shared one.
int32_t AllocationOf(const SubbandObject& o, int32_t ch) {
    return (o.kind == SubbandL1Intensity || o.kind == SubbandL2Intensity) ? o.allocation[0]
                                                                          : o.allocation[ch];
}

// The side information goes through a copy of the reader's place (MpegBitRun).
uint32_t ReadField(MpegBitRun* bs, MpegCrc16* crc, int32_t bits) {
    const uint32_t v = bs->GetBits(bits);
    if (crc != nullptr) crc->AddCrcBits(v, bits);
    return v;
}

void ReadAllocation(SubbandObject& o, MpegBitRun* bs, MpegCrc16* crc) {
    const bool layer1 = o.kind <= SubbandL1Intensity;
    const int32_t bits = layer1 ? 4 : o.entry.bits;
    for (int32_t c = 0; c < CodedChannels(o); ++c) {
        const int32_t a = static_cast<int32_t>(ReadField(bs, crc, bits));
        o.allocation[c] = a;
        if (layer1) {
            if (a != 0) {
                const float levels = static_cast<float>((1 << (a + 1)) - 1);
                o.sampleBits[c] = a + 1;
                o.factor[c] = 2.0f / levels;
                o.offset[c] = 1.0f / levels - 1.0f;
            }
        } else if (a != 0) {
            o.quant[c] = &kClasses[o.entry.row[a - 1]];
        }
    }
}

void ReadScfsi(SubbandObject& o, MpegBitRun* bs, MpegCrc16* crc) {
    for (int32_t c = 0; c < ScaledChannels(o); ++c)
        if (AllocationOf(o, c) != 0) o.scfsi[c] = static_cast<int32_t>(ReadField(bs, crc, 2));
}

void ReadScaleFactors(SubbandObject& o, MpegBitRun* bs) {
    const float* sf = g_tables->scaleFactors;
    const bool layer1 = o.kind <= SubbandL1Intensity;
    for (int32_t c = 0; c < ScaledChannels(o); ++c) {
        if (AllocationOf(o, c) == 0) continue;
        float* s = o.scale[c];
        if (layer1) {
            s[0] = sf[bs->GetBits(6)];
            continue;
        }
        switch (o.scfsi[c]) {
            case 0:
                s[0] = sf[bs->GetBits(6)];
                s[1] = sf[bs->GetBits(6)];
                s[2] = sf[bs->GetBits(6)];
                break;
            case 1:
                s[0] = s[1] = sf[bs->GetBits(6)];
                s[2] = sf[bs->GetBits(6)];
                break;
            case 2:
                s[0] = s[1] = s[2] = sf[bs->GetBits(6)];
                break;
            default:
                s[0] = sf[bs->GetBits(6)];
                s[1] = s[2] = sf[bs->GetBits(6)];
                break;
        }
    }
}

// Which output channels an object feeds (channel choice 0 feeds both filters from
// two-channel kinds, otherwise only the first channel goes on), and for each of
// them and each part of the frame the factor and offset that turn a code straight
// into the scaled sample.
void PrepareOutput(SubbandObject& o, int32_t channelChoice) {
    const Layer12Tables& t = *g_tables;
    const int32_t outChannels = (channelChoice == 0 && ScaledChannels(o) == 2) ? 2 : 1;
    const bool layer1 = o.kind <= SubbandL1Intensity;
    const int32_t coded = CodedChannels(o);
    for (int32_t c = 0; c < 2; ++c) {
        o.active[c] = c < outChannels && AllocationOf(o, c) != 0;
        if (!o.active[c]) continue;
        const int32_t src = coded == 2 ? c : 0;
        for (int32_t part = 0; part < 3; ++part) {
            const float sf = o.scale[c][part];
            if (layer1) {
                o.mul[c][part] = o.factor[src] * sf;
                o.add[c][part] = o.offset[src] * sf;
            } else if (o.quant[src]->grouped) {
                o.mul[c][part] = sf;
                o.add[c][part] = 0.0f;
            } else {
                // ((s x factor - 1) + D) x C as one multiply-add.
                const QuantClass& q = *o.quant[src];
                o.mul[c][part] = q.factor * q.c * sf;
                o.add[c][part] = (q.d - 1.0f) * q.c * sf;
            }
        }
        if (!layer1 && o.quant[src]->grouped) {
            const int32_t steps = o.quant[src]->steps;
            o.group[src] = steps == 3 ? t.group3[0] : steps == 5 ? t.group5[0] : t.group9[0];
            o.groupCodes[src] = steps * steps * steps;
        }
    }
}

// One allocated, coded channel of one object, in bitstream order: what a read
// takes from the frame and where the scaled samples go (one output channel, two
// for a shared channel, none when the channel is read but not wanted).
struct CodeReader {
    int32_t bits;
    int32_t grouped;
    const float* group;
    uint32_t groupCodes;
    int32_t outputs;
    float* value[2];
    const float* mul[2];
    const float* add[2];
};

// The frame's scaled samples by output channel, sub-band and slot: the synthesis
// takes them as they stand, sub-band by sub-band.
constexpr int32_t kFrameSlots = 36;
struct FrameSamples {
    alignas(32) float v[2][32][kFrameSlots];
};

// The readers of every object in sub-band order, first channel first; the rows of
// the sub-bands and channels no reader writes are cleared.
int32_t MakeReaders(SubbandObject* objects, int32_t limit, FrameSamples* samples, CodeReader* readers) {
    bool written[2][32] = {};
    int32_t n = 0;
    for (int32_t sb = 0; sb < limit; ++sb) {
        SubbandObject& o = objects[sb];
        const bool layer1 = o.kind <= SubbandL1Intensity;
        const int32_t coded = CodedChannels(o);
        for (int32_t c = 0; c < coded; ++c) {
            if (o.allocation[c] == 0) continue;
            CodeReader& r = readers[n++];
            r = CodeReader{};
            r.bits = layer1 ? o.sampleBits[c] : o.quant[c]->bits;
            r.grouped = !layer1 && o.quant[c]->grouped;
            r.group = o.group[c];
            r.groupCodes = static_cast<uint32_t>(o.groupCodes[c]);
            // The output channels this coded channel feeds: itself, or both when shared.
            const int32_t first = coded == 2 ? c : 0, last = coded == 2 ? c : 1;
            for (int32_t k = first; k <= last; ++k) {
                if (!o.active[k]) continue;
                r.value[r.outputs] = samples->v[k][sb];
                written[k][sb] = true;
                r.mul[r.outputs] = o.mul[k];
                r.add[r.outputs] = o.add[k];
                ++r.outputs;
            }
        }
    }
    for (int32_t k = 0; k < 2; ++k)
        for (int32_t sb = 0; sb < 32; ++sb)
            if (!written[k][sb]) std::memset(samples->v[k][sb], 0, sizeof(samples->v[k][sb]));
    return n;
}

// The bits one read of every object takes (each reader takes 2 to 16 a code).
int32_t BitsPerRead(const CodeReader* readers, int32_t count, bool layer1) {
    int32_t bits = 0;
    for (int32_t i = 0; i < count; ++i) bits += readers[i].bits * (layer1 || readers[i].grouped ? 1 : 3);
    return bits;
}

// A read that ends inside the body, or one that may run past its end (GetBits's zeros).
template <bool kInside>
struct SampleBits {
    MpegBitRun* run;
    uint32_t GetBits(int32_t n) { return kInside ? run->GetBitsInside(n) : run->GetBits(n); }
    void GetThree(int32_t n, uint32_t* a, uint32_t* b, uint32_t* c) {
        if constexpr (kInside) {
            run->GetThreeInside(n, a, b, c);
        } else {
            *a = run->GetBits(n);
            *b = run->GetBits(n);
            *c = run->GetBits(n);
        }
    }
};

// Reads the next sample (Layer I) or triple (Layer II) of every object and scales
// it for each output channel; part is the frame's third (Layer II scale factors).
template <bool kLayer1, bool kInside>
void ReadSamplesOf(const CodeReader* readers, int32_t count, int32_t part, int32_t slot, MpegBitRun* run) {
    static const float kSilentTriple[3] = {0.0f, 0.0f, 0.0f};
    SampleBits<kInside> bits{run};
    SampleBits<kInside>* bs = &bits;
    for (int32_t i = 0; i < count; ++i) {
        const CodeReader& r = readers[i];
        if constexpr (kLayer1) {
            const float s = static_cast<float>(bs->GetBits(r.bits));
            for (int32_t k = 0; k < r.outputs; ++k) r.value[k][slot] = s * r.mul[k][0] + r.add[k][0];
            continue;
        } else {
            float s0, s1, s2;
            if (r.grouped) {
                const uint32_t code = bs->GetBits(r.bits);
                // Codes past the last combination of three digits have no value: silence.
                const float* g = code < r.groupCodes ? r.group + 3 * code : kSilentTriple;
                s0 = g[0];
                s1 = g[1];
                s2 = g[2];
            } else {
                uint32_t c0, c1, c2;
                bs->GetThree(r.bits, &c0, &c1, &c2);
                s0 = static_cast<float>(static_cast<int32_t>(c0));
                s1 = static_cast<float>(static_cast<int32_t>(c1));
                s2 = static_cast<float>(static_cast<int32_t>(c2));
            }
            // One output channel, two for a shared channel, none when it is not wanted.
            if (r.outputs == 0) continue;
            const float m0 = r.mul[0][part], a0 = r.add[0][part];
            float* v = r.value[0] + slot;
            v[0] = s0 * m0 + a0;
            v[1] = s1 * m0 + a0;
            v[2] = s2 * m0 + a0;
            if (r.outputs == 2) {
                const float m1 = r.mul[1][part], a1 = r.add[1][part];
                float* w = r.value[1] + slot;
                w[0] = s0 * m1 + a1;
                w[1] = s1 * m1 + a1;
                w[2] = s2 * m1 + a1;
            }
        }
    }
}

// Reads the next sample (Layer I) or triple (Layer II) of every object and scales
// it for each output channel into the frame's slots from `slot`; part is the
// frame's third (Layer II scale factors). bitsPerRead: what the read takes, so
// that one that ends inside the body reads without the end checks.
void ReadSamples(const CodeReader* readers, int32_t count, bool layer1, int32_t part, int32_t slot,
                 int32_t bitsPerRead, MpegBitstream* bs) {
    MpegBitRun run(bs);
    const bool inside = run.Remaining() >= bitsPerRead;
    if (layer1) {
        if (inside)
            ReadSamplesOf<true, true>(readers, count, part, slot, &run);
        else
            ReadSamplesOf<true, false>(readers, count, part, slot, &run);
    } else if (inside) {
        ReadSamplesOf<false, true>(readers, count, part, slot, &run);
    } else {
        ReadSamplesOf<false, false>(readers, count, part, slot, &run);
    }
}

}  // namespace

int DecodeLayer12Frame(MpegBitstream* bitstream, MpegFrameHeader* header, MpegCrc16* crc,
                       int32_t channelChoice, PolyphaseSynthesis* filter0, PolyphaseSynthesis* filter1,
                       PcmFrameBuffer* output) {
    if (bitstream == nullptr || header == nullptr || filter0 == nullptr || output == nullptr) return 0;
    const bool layer1 = header->layer == 1;
    const int32_t limit = layer1 ? 32 : header->subbandLimit;
    if (limit <= 0 || limit > 32) return 0;
    const int32_t mode = header->mode;
    const int32_t bound = mode == 1 ? header->intensityBound : limit;
    if (mode != 3 && filter1 == nullptr) channelChoice = 1;

    if (g_tables == nullptr) g_tables = &Tables();
    SubbandObject* objects = static_cast<SubbandObject*>(AllocZeroed(sizeof(SubbandObject) * limit));
    if (objects == nullptr) return 0;
    const AllocTable& table = g_tables->ForHeader(*header);
    for (int32_t sb = 0; sb < limit; ++sb) {
        SubbandObject& o = objects[sb];
        o.subband = sb;
        if (mode == 3)
            o.kind = SubbandL1Mono;
        else if (sb < bound)
            o.kind = SubbandL1Stereo;
        else
            o.kind = SubbandL1Intensity;
        if (!layer1) {
            o.kind += 3;
            o.entry = table.entries[sb];
        }
    }

    {
        MpegBitRun run(bitstream);
        for (int32_t sb = 0; sb < limit; ++sb) ReadAllocation(objects[sb], &run, crc);
        if (!layer1)
            for (int32_t sb = 0; sb < limit; ++sb) ReadScfsi(objects[sb], &run, crc);
    }
    if (crc != nullptr && !header->CheckFrameCrc()) {
        FreeMemory(objects);
        return 0;
    }
    {
        MpegBitRun run(bitstream);
        for (int32_t sb = 0; sb < limit; ++sb) {
            ReadScaleFactors(objects[sb], &run);
            PrepareOutput(objects[sb], channelChoice);
        }
    }

    const bool twoFilters = channelChoice == 0 && mode != 3;
    CodeReader readers[64];
    // Every slot of the frame first, so the synthesis can take several at once.
    FrameSamples samples;
    const int32_t readerCount = MakeReaders(objects, limit, &samples, readers);
    const int32_t perRead = layer1 ? 1 : 3;
    const int32_t bitsPerRead = BitsPerRead(readers, readerCount, layer1);
    // Twelve reads of one sample (Layer I) or one triple (Layer II) each; every
    // slot makes each filter produce 32 output samples.
    for (int32_t read = 0; read < 12; ++read)
        ReadSamples(readers, readerCount, layer1, layer1 ? 0 : read / 4, read * perRead, bitsPerRead,
                    bitstream);
    const int32_t count = 12 * perRead;
    // Without a second filter the second channel's values go nowhere.
    if (twoFilters)
        PolyphaseSynthesis::SynthesiseColumnPair(filter0, samples.v[0][0], filter1, samples.v[1][0],
                                                 kFrameSlots, count, output);
    else
        filter0->SynthesiseColumns(samples.v[0][0], kFrameSlots, count, output);
    output->EndOfFrame(1);
    FreeMemory(objects);
    return 1;
}
