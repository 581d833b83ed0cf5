/*
 * Compresses rows of raw pixels into JPEG bytes with libjpeg. WriteJpeg checks the arguments and
 * hands over to Compress, which runs one library session from create to destroy and lets libjpeg
 * allocate the output buffer. On success WriteJpeg copies that buffer into the caller's vector. A
 * library error does not return through the C calls: it jumps back into Compress, which turns it
 * into false and a message.
 */
#include "lib/jpeg_writer.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace zdat {

namespace {

struct WriterErrors {
    jpeg_error_mgr pub;  // first, so the library's pointer is ours
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return, so the text is formatted into our struct first
// and control then leaves by longjmp.
[[noreturn]] void WriterErrorExit(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<WriterErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Replaces the library's default, which prints its messages to stderr.
void WriterQuiet(j_common_ptr) {}

// Plain locals only between setjmp and the library calls.
bool Compress(int32_t width, int32_t height, const uint8_t* pixels, const JpegWriteOptions& options,
              unsigned char** buffer, unsigned long* size, char* message) {
    jpeg_compress_struct cinfo;
    WriterErrors errors;
    // Zeroing leaves no stray pointers in the struct, so the destroy call on the error path also
    // works if creation itself failed.
    std::memset(&cinfo, 0, sizeof cinfo);
    errors.message[0] = 0;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = WriterErrorExit;
    errors.pub.output_message = WriterQuiet;
    // The first pass yields 0 and goes on; a library error lands here again with 1. The jump must
    // be armed before the first call that can fail.
    if (setjmp(errors.jump)) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", errors.message);
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = options.components;
    cinfo.in_color_space =
        options.components == 1 ? JCS_GRAYSCALE : (options.components == 4 ? JCS_CMYK : JCS_RGB);
    // The defaults depend on the component count and colour space set above, and they overwrite
    // quality, sampling and scan settings, so every option has to follow this call.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    if (options.fullChroma)
        for (int i = 0; i < cinfo.num_components; ++i)
            cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    if (options.restartRows > 0) cinfo.restart_in_rows = options.restartRows;
    if (options.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(options.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The library's row type is not const, but the compressor only reads the samples.
        JSAMPROW row = const_cast<JSAMPROW>(pixels + cinfo.next_scanline * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

bool WriteJpeg(int32_t width, int32_t height, const uint8_t* pixels, const JpegWriteOptions& options,
               std::vector<uint8_t>* out, std::string* error) {
    if (width < 1 || height < 1 || width > 65500 || height > 65500) {
        if (error) *error = "a JPEG picture is 1 to 65500 pixels on each side";
        return false;
    }
    if (!pixels || !out || (options.components != 1 && options.components != 3 && options.components != 4)) {
        if (error) *error = "a JPEG picture has 1, 3 or 4 components";
        return false;
    }
    // Null and 0 make jpeg_mem_dest allocate and grow the buffer itself with malloc, hence
    // std::free below.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = "";
    const bool ok = Compress(width, height, pixels, options, &buffer, &size, message);
    if (ok) out->assign(buffer, buffer + size);
    std::free(buffer);
    if (!ok && error) *error = std::string("libjpeg: ") + message;
    return ok;
}

}  // namespace zdat
