#pragma once
// JPEG input for libjpeg that ends where the file or archive member ends.
// libjpeg's own stdio source would read on into the next members of an
// archive; this one delivers only the handle's bytes, and running out of them
// is a fatal decoder error, so a truncated picture fails.

#include <cstddef>
#include <cstdint>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "resources/file_layer.h"

// Reads `handle` through ReadResource from its current position to its end.
// The handle must stay open until the decompressor is destroyed or given
// another source. The source lives in the decompressor's permanent pool.
void AttachJpegResourceSource(j_decompress_ptr cinfo, ResourceFile* handle);

// Reads `size` bytes at `bytes`, which must outlive the decode.
void AttachJpegMemorySource(j_decompress_ptr cinfo, const uint8_t* bytes, size_t size);

// Bytes of the input the decoder has consumed so far (for either source).
int64_t JpegSourceBytesConsumed(j_decompress_ptr cinfo);
