#pragma once
// Layer I and Layer II frame decoding into the synthesis filters.

#include <cstdint>

#include "audio/mpeg/mpeg_bitstream.h"
#include "audio/mpeg/mpeg_header.h"
#include "audio/mpeg/mpeg_synthesis.h"

// Decodes the current Layer I or II frame (header and body already read). crc is
// null when the frame is not checked. Returns 1 when the frame went through the
// filters, 0 when it yields no samples (checksum mismatch, allocation failure).
int DecodeLayer12Frame(MpegBitstream* bitstream, MpegFrameHeader* header, MpegCrc16* crc,
                       int32_t channelChoice, PolyphaseSynthesis* filter0, PolyphaseSynthesis* filter1,
                       PcmFrameBuffer* output);
