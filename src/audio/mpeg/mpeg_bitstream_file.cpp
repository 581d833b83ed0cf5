// The bitstream over a compressed sound file of the file layer: every byte goes
// through the scrambled read.
#include <new>

#include "audio/mpeg/mpeg_bitstream.h"
#include "resources/file_layer.h"

int MpegBitstream::Open(const char* path) {
    // A failed open leaves the object closed, as file_ is set only once the resource is open.
    Close();
    if (path == nullptr) return 0;
    ResourceFile* handle = new (std::nothrow) ResourceFile();
    if (handle == nullptr) return 0;
    if (!OpenResource(path, "rb", handle)) {
        delete handle;
        return 0;
    }
    file_ = handle;
    return 1;
}

int32_t MpegBitstream::ReadFileBytes(uint8_t* dst, int32_t n) {
    return static_cast<int32_t>(ReadScrambledResource(dst, 1, static_cast<size_t>(n), file_));
}

int MpegBitstream::SeekFileBack(int32_t n) { return SeekResource(file_, -n, 1) == 0; }

uint32_t MpegBitstream::FileSizeOfFile() const {
    // A size of zero or below becomes 0, which makes the frame count and the duration estimate 0
    // too.
    const int32_t size = GetResourceSize(file_);
    return size > 0 ? static_cast<uint32_t>(size) : 0;
}

void MpegBitstream::CloseFile() {
    // The handle is closed first because CloseResource still needs the object.
    CloseResource(file_);
    delete file_;
    file_ = nullptr;
}
