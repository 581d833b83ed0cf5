#pragma once
// Small helpers every module uses: allocator, random generators, CRC-32,
// number text, angles, 16.16 fixed point, Bezier curves.

#include <cstddef>
#include <cstdint>

// Floats of the angle helpers.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// ---- memory ----------------------------------------------------------------

// A new zero-filled block, or null when memory is exhausted. A request of 0
// bytes still gives a valid (1-byte) block; absurd sizes give null.
void* AllocZeroed(size_t bytes);
// Releases a block from AllocZeroed; null is allowed.
void FreeMemory(void* block);
// Test hook: the n-th AllocZeroed call from now (1 = the next) gives null,
// once; n <= 0 switches the hook off.
void FailAllocationAfter(int32_t n);
// AllocZeroed calls since the program started (tests count a path's steps).
int64_t AllocationCallCount();

// ---- random numbers --------------------------------------------------------

// The program's own generator state (value at load 0x06128749).
extern uint32_t RandomSeed;
// State of the library generator (the C runtime's 214013/2531011 generator,
// our own copy so that every platform gives the same sequence).
extern uint32_t LibraryRandomState;

// Seeds the library generator with the millisecond tick count.
void SeedLibraryRandom();
// Seeds the library generator with a given value (like srand).
void SetLibraryRandomSeed(uint32_t seed);
// The library generator's next raw value, 0..32767 (like rand).
int32_t LibraryRandom();
// LibraryRandom() modulo n; 0 without advancing when n <= 0.
int32_t LibraryRandomInt(int32_t n);

// RandomSeed := tick count + 0x07955432.
void ReseedRandom();
// Advances RandomSeed; returns the new seed modulo 32768.
int32_t NextRandom();
// NextRandom() modulo n; 0 without advancing when n <= 0.
int32_t RandomInt(int32_t n);
// A float from 0 to x.
float RandomFloat(float x);
// A float from -x to x.
float RandomSigned(float x);

// ---- checksums and text ----------------------------------------------------

// Standard CRC-32 (zlib/PNG); count <= 0 gives 0.
uint32_t ComputeCrc32(const void* bytes, int32_t count);

// The shared number-text buffer; each call of the two functions below
// overwrites it and returns it.
constexpr int32_t kNumberTextSize = 260;
extern char NumberTextBuffer[kNumberTextSize];
// prefix + n with exactly `width` digits (zero-padded; only the last `width`
// digits when n has more); width < 1: as many digits as n needs.
char* FormatNumberedName(const char* prefix, int32_t n, int32_t width);
// prefix + n with ',' between groups of three digits; n < 0 gives prefix + "0",
// n == 0 the prefix alone.
char* FormatThousands(const char* prefix, int32_t n);

// ---- angles (radians) ------------------------------------------------------

// Into 0..2pi. Non-finite angles become 0.
void NormaliseAngle(float* angle);
// -1 or +1: the short way to turn from a to b.
int32_t GetTurnDirection(float a, float b);
// Shortest angular distance, 0..pi.
float GetAngleDifference(float a, float b);
// 1 when GetAngleDifference(a, b) < tolerance, else 0.
int32_t IsAngleWithin(float a, float b, float tolerance);

// ---- 16.16 fixed point -----------------------------------------------------

// round(cos(i * 0.1 deg) * 65536), i = 0..900.
extern const int32_t FixedCosTable[901];
// (a * b + 0x8000) >> 16 in 64 bits.
int32_t FixedMul(int32_t a, int32_t b);
// (a * 65536) / b truncated; b == 0 gives 0, out-of-range quotients saturate.
int32_t FixedDiv(int32_t a, int32_t b);
// Cosine and sine of an angle in tenths of a degree, in 16.16.
void FixedCosSin(int32_t angle, int32_t* cosOut, int32_t* sinOut);

// ---- other -----------------------------------------------------------------

float SquareFloat(float x);

struct BezierPoint {
    float x;
    float y;
};
// Control points P0..P3 (stored P0.x, P0.y, ..., P3.x, P3.y).
struct BezierCurve {
    BezierPoint points[4];
};
// The point of the cubic curve at t (0..1), Bernstein form.
void EvaluateBezier(const BezierCurve* curve, float t, float* x, float* y);

// The one float-to-int32 conversion: truncates toward zero, NaN gives 0,
// values beyond the int32 range saturate.
int32_t TruncToInt(float v);
int32_t TruncToInt(double v);
