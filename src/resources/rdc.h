#pragma once
// RDC block codec: literal bytes, byte runs and back-references steered by
// 16-bit control words (most significant bit first). Pixel data of byte masks
// and sprite animations is stored this way, and animation frames are kept
// compressed in memory and expanded just before they are drawn.
//
// A block does not record its expanded size; every caller knows it from its
// own header or record and checks that the expansion produced exactly that.

#include <cstdint>

// Compresses `length` bytes of `input` into `output`, which must hold `length`
// bytes (the result never needs more). Returns the compressed length (> 0), or
// -length after copying the input unchanged into `output` when compression does
// not pay (always for 18 bytes or less). An empty input returns 0.
// Reentrant: the hash table lives on the stack.
int32_t CompressRdcBlock(const uint8_t* input, int32_t length, uint8_t* output);

// Expands the block of `storedLength` bytes at `input` into `output`, which
// holds `capacity` bytes. Returns the number of bytes written, or -1 when the
// block is corrupt: a back-reference before the output's start, an expansion
// past `capacity`, or a command or control word cut off by the block's end.
// Nothing is read outside the block and nothing written outside the output;
// bytes of the output past the returned count may be overwritten (short items
// are copied in whole 16-byte steps where the room allows).
int32_t DecompressRdcBlock(const uint8_t* input, int32_t storedLength, uint8_t* output, int32_t capacity);

// The expander's inner loop: chosen once from the CPU (AVX2 and BMI where it has
// them, else the baseline loop). Every level gives the same result and the same
// bytes for every block, valid or not.
enum class RdcExpandLevel : int32_t { kBaseline = 0, kAvx2 = 1 };
RdcExpandLevel BestRdcExpandLevel();
// Tests and benchmarks: another level, held to what the CPU has.
void UseRdcExpandLevel(RdcExpandLevel level);
