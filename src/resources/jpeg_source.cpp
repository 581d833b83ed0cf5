#include "resources/jpeg_source.h"

#include <jerror.h>

namespace {

constexpr size_t kChunk = 4096;

struct JpegSource {
    jpeg_source_mgr pub;   // first, so the library's pointer is ours
    ResourceFile* handle;  // null for a memory source
    JOCTET* buffer;
    int64_t delivered;  // bytes handed to the library so far
    bool started;
};

JpegSource* SourceOf(j_decompress_ptr cinfo) { return reinterpret_cast<JpegSource*>(cinfo->src); }

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    JpegSource* src = SourceOf(cinfo);
    size_t got = 0;
    if (src->handle) got = ReadResource(src->buffer, 1, kChunk, src->handle);
    if (got == 0) {
        // No bytes beyond the file or member: the picture is truncated.
        if (!src->started) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        ERREXIT(cinfo, JERR_INPUT_EOF);
    }
    src->started = true;
    src->delivered += static_cast<int64_t>(got);
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = got;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    JpegSource* src = SourceOf(cinfo);
    size_t n = static_cast<size_t>(count);
    while (n > src->pub.bytes_in_buffer) {
        n -= src->pub.bytes_in_buffer;
        src->pub.bytes_in_buffer = 0;
        FillInputBuffer(cinfo);  // exits on the end of the data
    }
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= n;
}

void TermSource(j_decompress_ptr) {}

JpegSource* NewSource(j_decompress_ptr cinfo) {
    // Always a fresh record: whatever source was attached before may be of
    // another kind. The pool frees it with the decompressor.
    cinfo->src = static_cast<jpeg_source_mgr*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegSource)));
    JpegSource* src = SourceOf(cinfo);
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillInputBuffer;
    src->pub.skip_input_data = SkipInputData;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermSource;
    src->pub.next_input_byte = nullptr;
    src->pub.bytes_in_buffer = 0;
    src->handle = nullptr;
    src->buffer = nullptr;
    src->delivered = 0;
    src->started = false;
    return src;
}

}  // namespace

void AttachJpegResourceSource(j_decompress_ptr cinfo, ResourceFile* handle) {
    JpegSource* src = NewSource(cinfo);
    src->handle = handle;
    src->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kChunk));
}

void AttachJpegMemorySource(j_decompress_ptr cinfo, const uint8_t* bytes, size_t size) {
    JpegSource* src = NewSource(cinfo);
    src->pub.next_input_byte = reinterpret_cast<const JOCTET*>(bytes);
    src->pub.bytes_in_buffer = bytes ? size : 0;
    src->delivered = static_cast<int64_t>(src->pub.bytes_in_buffer);
    src->started = src->pub.bytes_in_buffer > 0;
}

int64_t JpegSourceBytesConsumed(j_decompress_ptr cinfo) {
    if (!cinfo->src) return 0;
    JpegSource* src = SourceOf(cinfo);
    return src->delivered - static_cast<int64_t>(src->pub.bytes_in_buffer);
}
