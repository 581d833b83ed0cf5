#pragma once
// Polyphase synthesis filter bank (32 sub-band samples in, 32 output samples out
// per call) and the output buffer that collects a frame's samples interleaved.

#include <cstdint>

#include "audio/mpeg/mpeg_header.h"

// 1 / (2 cos(k pi / 64)) for k = 1 to 31 at index k - 1: the butterfly factors of the
// fast 32-point transform.
extern const float DctConstants[31];

// Coefficient i (0 to 511) of the synthesis window D of ISO/IEC 11172-3, in the
// standard's order (for checks against the standard's direct form).
float SynthesisWindowD(int32_t i);

struct DctStages;
struct SlotSource;

// The vector units the synthesis uses: chosen once from the CPU (AVX2 when it has
// it, else SSE2 on x86-64, else none), so a machine always gives the same samples.
// Every level gives the same samples bit for bit: the vectors only run independent
// transforms and outputs side by side, each with the scalar code's operations in
// its order. The scalar code stays as the reference.
enum class SynthesisSimd : int32_t { kScalar = 0, kSse2 = 1, kAvx2 = 2 };
SynthesisSimd BestSynthesisSimd();
SynthesisSimd CurrentSynthesisSimd();
// Tests and benchmarks: another level, held to what the CPU has.
void UseSynthesisSimd(SynthesisSimd level);

class PcmFrameBuffer {
  public:
    // One channel when the mode is 3 or only the first channel is wanted, else two.
    static PcmFrameBuffer* CreatePcmFrameBuffer(const MpegDecoderParams* params);
    void Release();

    void AppendSample(int32_t channel, float value);
    // Room for 32 more samples of a channel; the synthesis writes nothing otherwise.
    bool HasRoomFor32(int32_t channel) const;
    // The frame's samples (interleaved floats) and their byte count; empties the buffer.
    const float* TakeFrameSamples(int32_t* byteCount);
    void EndOfFrame(int32_t) {}

    int32_t ChannelCount() const { return channels_; }
    // Where the next sample of a channel goes, with a stride of ChannelCount().
    float* WritePointer(int32_t channel);
    void Advance(int32_t channel, int32_t samples);

  private:
    int32_t writeOffset_[2] = {0, 4};  // bytes
    int32_t channels_ = 1;
    int32_t capacity_ = 0;  // in floats
    float* storage_ = nullptr;
};

class PolyphaseSynthesis {
  public:
    // channel: which channel of the output buffer it appends to (0 or 1).
    static PolyphaseSynthesis* Create(int32_t channel, float scale);
    void Release();
    void Reset();

    void SetSubbandSample(float value, int32_t subband) { inputs_[subband] = value; }
    // The 32 sub-band inputs, for decoders that fill them all at once.
    float* SubbandInputs() { return inputs_; }
    // Transform, window and append 32 samples for this filter's channel; then the
    // next phase, the other V buffer, and inputs back to 0.
    void SynthesiseSamples(PcmFrameBuffer* out);
    // As `count` rounds of filling the inputs with one row of `slots` and
    // SynthesiseSamples, with the transforms of several rows computed at once.
    void SynthesiseSlots(const float (*slots)[32], int32_t count, PcmFrameBuffer* out);
    // Both channels' filters over their slots at once, as a->SynthesiseSlots then
    // b->SynthesiseSlots: the two windows run side by side.
    static void SynthesiseSlotPair(PolyphaseSynthesis* a, const float (*slotsA)[32], PolyphaseSynthesis* b,
                                   const float (*slotsB)[32], int32_t count, PcmFrameBuffer* out);
    // The same two from sub-band-major input: slot t of sub-band k at
    // columns[k * stride + t] (stride at least count).
    void SynthesiseColumns(const float* columns, int32_t stride, int32_t count, PcmFrameBuffer* out);
    static void SynthesiseColumnPair(PolyphaseSynthesis* a, const float* columnsA, PolyphaseSynthesis* b,
                                     const float* columnsB, int32_t stride, int32_t count,
                                     PcmFrameBuffer* out);

    int32_t Phase() const { return phase_; }
    int32_t Channel() const { return channel_; }
    // Kept for the output stage; the samples themselves stay at full scale 1.0.
    float Scale() const { return scale_; }

  private:
    void SynthesiseFrom(const SlotSource& source, int32_t count, PcmFrameBuffer* out);
    static void PairFrom(PolyphaseSynthesis* a, const SlotSource& sourceA, PolyphaseSynthesis* b,
                         const SlotSource& sourceB, int32_t count, PcmFrameBuffer* out);
    void SynthesisDct32(float* v0, float* v1);
    // The V rows of this call from the transform's output, the window, the next phase.
    void FinishSlot(const float* x, PcmFrameBuffer* out);
    void StoreSlotV(const float* x);
    void WindowSlot(PcmFrameBuffer* out);
    void NextPhase();
    void SynthesisWindow(const float* v, float* out, int32_t stride);

    alignas(32) float v_[2][512];
    int32_t current_ = 0;
    int32_t phase_ = 15;
    alignas(16) float inputs_[32];
    int32_t channel_ = 0;
    float scale_ = 32768.0f;
    const float (*window_)[32] = nullptr;  // the shared window table
    const DctStages* stages_ = nullptr;    // the transform's factors by stage
};
