/*
 * Runs one global decoder that always works a header ahead. Opening builds the bitstream, header,
 * synthesis filters and output buffer in that order, and reads the first header with its body.
 * Each decode call then decodes the body already loaded, reads the next header and hands out the
 * samples. MpegClose both starts every open and cleans up after a failed one, so the open steps
 * can simply return 0 halfway.
 */
#include "audio/mpeg/mpeg_decoder.h"

#include <cstring>
#include <new>

#include "audio/mpeg/mpeg_layer12.h"

MpegDecoderState MpegDecoder;

// ---- Layer III hook-up: the Layer III decoder fills in these three calls. ----
#include "audio/mpeg/layer3.h"
// The filters and the output buffer must exist by now; filter1 is null for a single-channel
// stream.
static Layer3Decoder* CreateLayer3(MpegDecoderState& s) {
    return Layer3Decoder::Create(s.bitstream, s.header, s.filter0, s.filter1, s.output, s.channelChoice);
}
static void ReleaseLayer3(Layer3Decoder* decoder) { decoder->Release(); }
static int DecodeLayer3(MpegDecoderState& s) { return s.layer3->DecodeLayer3Frame(); }
// ---- end of the Layer III hook-up ----

static int FinishOpen(MpegDecoderState& s) {
    s.header = new (std::nothrow) MpegFrameHeader();
    if (s.header == nullptr || !s.header->Init()) return 0;
    MpegCrc16* crc = nullptr;
    if (!s.header->ReadFrameHeader(s.bitstream, &crc)) return 0;
    // The first frame's checksum is never tested.
    s.crc = nullptr;
    s.layer = s.header->layer;
    s.mode = s.header->mode;
    // Holds for the whole stream, since the strict header search rejects a change to or from
    // single channel; filter1 likewise never has to be created later.
    s.channelChoice = s.mode == 3 ? 1 : 0;

    s.filter0 = PolyphaseSynthesis::Create(0, 32768.0f);
    if (s.filter0 == nullptr) return 0;
    if (s.mode != 3) {
        s.filter1 = PolyphaseSynthesis::Create(1, 32768.0f);
        if (s.filter1 == nullptr) return 0;
    }
    s.params.header = s.header;
    s.params.channelChoice = s.channelChoice;
    s.output = PcmFrameBuffer::CreatePcmFrameBuffer(&s.params);
    if (s.output == nullptr) return 0;
    if (s.layer == 3) {
        s.layer3 = CreateLayer3(s);
        if (s.layer3 == nullptr) return 0;
    }
    return 1;
}

static int BeginOpen(MpegDecoderState& s) {
    MpegClose();
    // Set before anything is allocated, because MpegClose frees the bitstream and header only
    // while open is 1.
    s.open = 1;
    s.ended = 0;
    s.bitstream = new (std::nothrow) MpegBitstream();
    return s.bitstream != nullptr;
}

int MpegOpen(const char* path) {
    MpegDecoderState& s = MpegDecoder;
    // BeginOpen comes first, so even a null path closes the previous stream.
    if (!BeginOpen(s) || path == nullptr || !s.bitstream->Open(path) || !FinishOpen(s)) {
        MpegClose();
        return 0;
    }
    return 1;
}

int MpegOpenMemory(const uint8_t* data, uint32_t size) {
    MpegDecoderState& s = MpegDecoder;
    if (!BeginOpen(s) || !s.bitstream->OpenMemory(data, size) || !FinishOpen(s)) {
        MpegClose();
        return 0;
    }
    return 1;
}

int MpegGetInfo(MpegStreamInfo* info) {
    const MpegDecoderState& s = MpegDecoder;
    if (!s.open || s.header == nullptr || info == nullptr) return 0;
    // These are the fields of the header read ahead, so after a decode call they describe the next
    // frame.
    const MpegFrameHeader& h = *s.header;
    info->sampleRate = h.SampleRateHz();
    info->channels = h.Channels();
    info->mode = h.mode;
    info->layer = h.layer;
    info->version = h.version;
    info->bitrateIndex = h.bitrateIndex;
    info->frameSize = h.bodyLength;
    info->durationMs = h.TotalDurationMs(s.bitstream);
    info->protection = h.protectionBit == 0;
    info->flagBit3 = h.flagBit3;
    info->flagBit2 = h.flagBit2;
    return 1;
}

int MpegDecodeFrame(float* buffer) {
    MpegDecoderState& s = MpegDecoder;
    if (!s.open || s.ended || buffer == nullptr) return 0;

    // The strict search lets the layer change within a stream. The Layer III decoder exists only
    // while the layer is 3, so it is created or released here.
    if (s.header->layer != s.layer) {
        if (s.header->layer == 3) {
            s.layer3 = CreateLayer3(s);
            if (s.layer3 == nullptr) {
                s.ended = 1;
                return 0;
            }
        } else if (s.layer == 3) {
            ReleaseLayer3(s.layer3);
            s.layer3 = nullptr;
        }
        s.layer = s.header->layer;
    }
    s.mode = s.header->mode;

    if (s.layer == 3) {
        DecodeLayer3(s);
    } else {
        DecodeLayer12Frame(s.bitstream, s.header, s.crc, s.channelChoice, s.filter0, s.filter1, s.output);
    }

    // Must follow the decoding, as it overwrites the header fields and the frame body. When it
    // fails, the samples just decoded are still returned and the next call gives 0.
    if (!s.header->ReadFrameHeader(s.bitstream, &s.crc)) s.ended = 1;

    int32_t bytes = 0;
    const float* samples = s.output->TakeFrameSamples(&bytes);
    if (bytes > kMpegMaxFrameFloats * 4) bytes = kMpegMaxFrameFloats * 4;
    if (bytes > 0) std::memcpy(buffer, samples, static_cast<size_t>(bytes));
    return bytes;
}

void MpegClose() {
    MpegDecoderState& s = MpegDecoder;
    // The output, filters and Layer III decoder go before the bitstream and header they were
    // created over.
    if (s.output != nullptr) s.output->Release();
    s.output = nullptr;
    if (s.filter0 != nullptr) s.filter0->Release();
    if (s.filter1 != nullptr) s.filter1->Release();
    s.filter0 = nullptr;
    s.filter1 = nullptr;
    if (s.layer3 != nullptr) ReleaseLayer3(s.layer3);
    s.layer3 = nullptr;
    if (s.open) {
        if (s.bitstream != nullptr) s.bitstream->Close();
        delete s.bitstream;
        // Release frees the checksum register, which the header has no destructor for. s.crc
        // points at that same register, so it is only cleared below.
        if (s.header != nullptr) s.header->Release();
        delete s.header;
    }
    s.bitstream = nullptr;
    s.header = nullptr;
    s.crc = nullptr;
    s.params.header = nullptr;
    s.open = 0;
    s.ended = 0;
    s.layer = 0;
    s.mode = 0;
    s.channelChoice = 0;
}
