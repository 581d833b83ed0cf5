#include "graphics/canvas.h"

#include <cstring>

namespace {

// Negative coordinates are outside; they are never compared as unsigned.
bool Inside(const Canvas8* canvas, int32_t x, int32_t y) {
    return canvas && canvas->Pixels && x >= 0 && y >= 0 && static_cast<uint32_t>(x) < canvas->Width &&
           static_cast<uint32_t>(y) < canvas->Height;
}

size_t Offset(const Canvas8* canvas, int32_t x, int32_t y) {
    return static_cast<size_t>(y) * canvas->Width + static_cast<size_t>(x);
}

}  // namespace

uint8_t GetCanvasPixel(const Canvas8* canvas, int32_t x, int32_t y) {
    return Inside(canvas, x, y) ? canvas->Pixels[Offset(canvas, x, y)] : 0;
}

void PutCanvasPixel(Canvas8* canvas, int32_t x, int32_t y, uint8_t value) {
    if (Inside(canvas, x, y)) canvas->Pixels[Offset(canvas, x, y)] = value;
}

void ClearCanvas(Canvas8* canvas) {
    if (!canvas || !canvas->Pixels) return;
    // The size field is set apart from the dimensions: fill what they span.
    const uint64_t bytes = static_cast<uint64_t>(canvas->Width) * canvas->Height;
    std::memset(canvas->Pixels, canvas->Colour & 0xFF, static_cast<size_t>(bytes));
}
