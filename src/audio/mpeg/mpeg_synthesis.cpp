#include "audio/mpeg/mpeg_synthesis.h"

const float DctConstants[31] = {};

PcmFrameBuffer* PcmFrameBuffer::CreatePcmFrameBuffer(const MpegDecoderParams*) { return nullptr; }
void PcmFrameBuffer::Release() {}
void PcmFrameBuffer::AppendSample(int32_t, float) {}
bool PcmFrameBuffer::HasRoomFor32(int32_t) const { return false; }
const float* PcmFrameBuffer::TakeFrameSamples(int32_t* byteCount) {
    *byteCount = 0;
    return storage_;
}
float* PcmFrameBuffer::WritePointer(int32_t) { return storage_; }
void PcmFrameBuffer::Advance(int32_t, int32_t) {}
PolyphaseSynthesis* PolyphaseSynthesis::Create(int32_t, float) { return nullptr; }
void PolyphaseSynthesis::Release() {}
void PolyphaseSynthesis::Reset() {}
void PolyphaseSynthesis::SynthesiseSamples(PcmFrameBuffer*) {}
