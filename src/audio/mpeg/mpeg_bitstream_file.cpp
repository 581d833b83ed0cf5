// The bitstream over a compressed sound file of the file layer.
#include "audio/mpeg/mpeg_bitstream.h"

int MpegBitstream::Open(const char* path) {
    Close();
    (void)path;
    return 0;
}

int32_t MpegBitstream::ReadFileBytes(uint8_t*, int32_t) { return 0; }
int MpegBitstream::SeekFileBack(int32_t) { return 0; }
uint32_t MpegBitstream::FileSizeOfFile() const { return 0; }
void MpegBitstream::CloseFile() { file_ = nullptr; }
