#pragma once
// The 8-bit canvas: a view of an 8-bit pixel block whose every access is
// checked against its bounds, so a caller may read and write past the edges.

#include <cstdint>

struct Canvas8 {
    uint32_t Width;
    uint32_t Height;
    int32_t Scale;             // size of a text pixel for canvas text
    int32_t CharacterAdvance;  // horizontal step of canvas text
    int32_t Colour;            // fill colour of ClearCanvas (low byte)
    int32_t Size;              // Width * Height as set up; ClearCanvas does not trust it
    uint8_t* Pixels;           // row by row from the top; owned by whoever set the canvas up
};

// The byte at (x, y); 0 without pixels or outside the canvas.
uint8_t GetCanvasPixel(const Canvas8* canvas, int32_t x, int32_t y);
// Stores the byte when the canvas has pixels and (x, y) lies inside.
void PutCanvasPixel(Canvas8* canvas, int32_t x, int32_t y, uint8_t value);
// Fills width * height bytes with the colour.
void ClearCanvas(Canvas8* canvas);
