#pragma once
// Writer of JPEG pictures through libjpeg's compressor: the full-screen
// pictures, the frame strips of true-colour sprite sets and the decoder's
// fixtures.

#include <cstdint>
#include <string>
#include <vector>

namespace zdat {

struct JpegWriteOptions {
    int32_t quality = 90;
    bool progressive = false;
    int32_t restartRows = 0;  // a restart marker every this many MCU rows; 0 none
    bool fullChroma = false;  // 4:4:4 instead of the library's 4:2:0
    int32_t components = 3;   // 3 RGB; 1 greyscale and 4 CMYK for fixtures
};

// `pixels` holds width * height * components bytes, rows from the top. False
// (with a reason) for a size outside 1..65500 or a library error.
bool WriteJpeg(int32_t width, int32_t height, const uint8_t* pixels, const JpegWriteOptions& options,
               std::vector<uint8_t>* out, std::string* error = nullptr);

}  // namespace zdat
