/*
 * Gives the rest of the program its basic services: checked allocation, two repeatable random
 * sequences, a checksum, number text, angle arithmetic, 16.16 maths and float conversion. The
 * pieces are mostly independent, but some share state: the allocation counters, one seed per
 * generator, and one text buffer that both formatters fill through PutPrefix. Every draw advances
 * its generator's seed, so adding, removing or reordering draws changes all later values of that
 * sequence. Bad input generally yields a fixed value such as 0, null or a range limit instead of
 * an error.
 */
#include "resources/helpers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"

// ---- memory ----------------------------------------------------------------

namespace {
// No data file or buffer of the game comes near this; larger requests are
// arithmetic gone wrong.
constexpr size_t kMaxAllocation = size_t{1} << 30;
// Calls left until the forced failure, counting the failing one; 0 means the hook is off.
int32_t allocationsUntilFailure = 0;
int64_t allocationCalls = 0;
}  // namespace

void FailAllocationAfter(int32_t n) { allocationsUntilFailure = n > 0 ? n : 0; }

int64_t AllocationCallCount() { return allocationCalls; }

// Every request counts, including those that end in null, so a test can read AllocationCallCount
// over a path and then fail each step in turn with FailAllocationAfter.
void* AllocZeroed(size_t bytes) {
    ++allocationCalls;
    // With the counter at 3, two calls pass and the third takes it to 0 and fails. It then stays
    // at 0, which disarms the hook. Oversized requests use up a count too, because this test comes
    // first.
    if (allocationsUntilFailure > 0 && --allocationsUntilFailure == 0) return nullptr;
    if (bytes > kMaxAllocation) return nullptr;
    // calloc may return null for a size of 0, which callers would take for a failure, hence the
    // minimum of one byte.
    return std::calloc(bytes ? bytes : 1, 1);
}

void FreeMemory(void* block) { std::free(block); }

// ---- random numbers --------------------------------------------------------

uint32_t RandomSeed = 0x06128749u;
uint32_t LibraryRandomState = 1;

namespace {
// The float nearest to 1/32767.
constexpr float kInv32767 = 1.0f / 32767.0f;
}  // namespace

void SeedLibraryRandom() { SetLibraryRandomSeed(plat::TickCountMs()); }

void SetLibraryRandomSeed(uint32_t seed) { LibraryRandomState = seed; }

// The unsigned multiplication wraps modulo 2^32, which is part of the generator. The result comes
// from bits 16 to 30, since the low bits of such a generator repeat after short periods. From
// state 1 the new state is 2745024, and shifting it by 16 gives 41.
int32_t LibraryRandom() {
    LibraryRandomState = LibraryRandomState * 214013u + 2531011u;
    return static_cast<int32_t>((LibraryRandomState >> 16) & 0x7FFF);
}

int32_t LibraryRandomInt(int32_t n) {
    if (n <= 0) return 0;
    return LibraryRandom() % n;
}

void ReseedRandom() { RandomSeed = plat::TickCountMs() + 0x07955432u; }

// Unlike LibraryRandom, this returns the low 15 bits of the new seed. From the load value the
// first result is 18542. RandomInt, RandomFloat and RandomSigned all draw here, so they share one
// sequence.
int32_t NextRandom() {
    RandomSeed = RandomSeed * 134775813u + 1u;
    return static_cast<int32_t>(RandomSeed % 32768u);
}

int32_t RandomInt(int32_t n) {
    if (n <= 0) return 0;
    return NextRandom() % n;
}

// Both ends can occur: a draw of 0 gives 0 and a draw of 32767 gives x up to rounding. Regrouping
// the factors can change the last bit of the result.
float RandomFloat(float x) { return static_cast<float>(NextRandom()) * x * kInv32767; }

// Runs downwards: a draw of 0 gives x, and 32767 gives about -x.
float RandomSigned(float x) {
    const float twoX = 2.0f * x;
    return x - static_cast<float>(NextRandom()) * twoX * kInv32767;
}

// ---- checksums and text ----------------------------------------------------

namespace {
// Remainders for each byte value, built at compile time so that no start-up order matters. Each
// entry pushes eight bits through the reflected polynomial, lowest bit first: 128 shifts down to 1
// in seven steps, and the eighth turns it into 0xEDB88320.
struct Crc32Table {
    uint32_t v[256];
    constexpr Crc32Table() : v() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            v[i] = c;
        }
    }
};
constexpr Crc32Table kCrcTable;
}  // namespace

// Starts from all ones and inverts at the end, as the standard asks. The early 0 equals the
// checksum of empty data, so a null pointer with a positive count cannot be told apart from an
// empty block.
uint32_t ComputeCrc32(const void* bytes, int32_t count) {
    if (count <= 0 || !bytes) return 0;
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t crc = 0xFFFFFFFFu;
    for (int32_t i = 0; i < count; ++i) crc = kCrcTable.v[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

char NumberTextBuffer[kNumberTextSize];

namespace {
// Copies the prefix (cut to fit) and returns its length.
size_t PutPrefix(const char* prefix) {
    size_t len = 0;
    if (prefix) {
        // Stops one short of the buffer's size to keep a byte for the terminator. A prefix that is
        // NumberTextBuffer itself is copied onto itself, so new digits extend the earlier text.
        while (len < kNumberTextSize - 1 && prefix[len]) {
            NumberTextBuffer[len] = prefix[len];
            ++len;
        }
    }
    NumberTextBuffer[len] = 0;
    return len;
}
}  // namespace

// Digits are collected lowest first and then read back by their distance from the right. With n =
// 7 and width 3, distances 2 and 1 lie beyond the single digit and give zeros, making 007. With n
// = 1234 and width 2, only distances 1 and 0 are read, making 34.
char* FormatNumberedName(const char* prefix, int32_t n, int32_t width) {
    size_t len = PutPrefix(prefix);
    const size_t room = kNumberTextSize - 1 - len;
    // Negative numbers are not names; they print as 0.
    uint32_t value = n > 0 ? static_cast<uint32_t>(n) : 0;
    char digits[16];
    int nd = 0;
    // Tests at the end so that a value of 0 still yields one digit.
    do {
        digits[nd++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    size_t want = width < 1 ? static_cast<size_t>(nd) : static_cast<size_t>(width);
    // Lowering the count drops the leading positions, so a long prefix costs the high digits
    // first.
    if (want > room) want = room;
    // Most significant first; positions beyond n's digits are leading zeros.
    for (size_t i = 0; i < want; ++i) {
        const size_t fromRight = want - 1 - i;
        NumberTextBuffer[len++] = fromRight < static_cast<size_t>(nd) ? digits[fromRight] : '0';
    }
    NumberTextBuffer[len] = 0;
    return NumberTextBuffer;
}

// A comma follows a digit when the number of digits still to come is a non-zero multiple of three:
// 1234567 gets one after the 1 and one after the 4, giving 1,234,567.
char* FormatThousands(const char* prefix, int32_t n) {
    size_t len = PutPrefix(prefix);
    if (n == 0) return NumberTextBuffer;
    char text[32];
    int tl = 0;
    if (n < 0) {
        text[tl++] = '0';
    } else {
        char digits[16];
        int nd = 0;
        uint32_t value = static_cast<uint32_t>(n);
        while (value) {
            digits[nd++] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        for (int i = nd - 1; i >= 0; --i) {
            text[tl++] = digits[i];
            if (i > 0 && i % 3 == 0) text[tl++] = ',';
        }
    }
    // Here a long prefix cuts the text from the right, so the leading digits survive, unlike in
    // FormatNumberedName.
    for (int i = 0; i < tl && len < kNumberTextSize - 1; ++i) NumberTextBuffer[len++] = text[i];
    NumberTextBuffer[len] = 0;
    return NumberTextBuffer;
}

// ---- angles ----------------------------------------------------------------

void NormaliseAngle(float* angle) {
    float a = *angle;
    // Must come before the loops: adding or subtracting 2pi never brings an infinity or NaN into
    // range, so they would not end.
    if (!std::isfinite(a)) {
        *angle = 0.0f;
        return;
    }
    // Far outside the circle adding 2pi stops changing the float; reduce
    // first. Realistic angles take the plain loops below unchanged.
    if (std::fabs(a) > 64.0f * kPi) a = std::fmod(a, kTwoPi);
    while (!(a >= 0.0f)) a += kTwoPi;
    while (a > kTwoPi) a -= kTwoPi;
    *angle = a;
}

// Moves the smaller angle up one turn when the direct way is longer than pi. From 0.1 to 6.2 the
// gap is 6.1, so a becomes about 6.38 and the result is -1. Only one turn is added, so both angles
// should already lie within the same circle. Equal angles give 1.
int32_t GetTurnDirection(float a, float b) {
    if (b - a > kPi) {
        a += kTwoPi;
    } else if (a - b > kPi) {
        b += kTwoPi;
    }
    return a > b ? -1 : 1;
}

// Normalises its own copies, so the arguments may be any number of turns apart. For 0.1 and 6.2, d
// is 6.1 and the result about 0.18. NormaliseAngle may leave 2pi standing, but against 0 that
// still comes out as 0.
float GetAngleDifference(float a, float b) {
    NormaliseAngle(&a);
    NormaliseAngle(&b);
    const float d = std::fabs(a - b);
    return d > kPi ? kTwoPi - d : d;
}

// The comparison is strict, so a tolerance of 0 rejects even equal angles.
int32_t IsAngleWithin(float a, float b, float tolerance) {
    return GetAngleDifference(a, b) < tolerance ? 1 : 0;
}

// ---- fixed point -----------------------------------------------------------

const int32_t FixedCosTable[901] = {
    65536, 65536, 65536, 65535, 65534, 65534, 65532, 65531, 65530, 65528, 65526, 65524, 65522, 65519, 65516,
    65514, 65510, 65507, 65504, 65500, 65496, 65492, 65488, 65483, 65479, 65474, 65469, 65463, 65458, 65452,
    65446, 65440, 65434, 65427, 65421, 65414, 65407, 65399, 65392, 65384, 65376, 65368, 65360, 65352, 65343,
    65334, 65325, 65316, 65306, 65296, 65287, 65277, 65266, 65256, 65245, 65234, 65223, 65212, 65201, 65189,
    65177, 65165, 65153, 65140, 65128, 65115, 65102, 65088, 65075, 65061, 65048, 65033, 65019, 65005, 64990,
    64975, 64960, 64945, 64930, 64914, 64898, 64882, 64866, 64850, 64833, 64816, 64799, 64782, 64765, 64747,
    64729, 64711, 64693, 64675, 64656, 64637, 64618, 64599, 64580, 64560, 64540, 64520, 64500, 64480, 64459,
    64439, 64418, 64397, 64375, 64354, 64332, 64310, 64288, 64266, 64243, 64220, 64197, 64174, 64151, 64128,
    64104, 64080, 64056, 64032, 64007, 63983, 63958, 63933, 63907, 63882, 63856, 63830, 63804, 63778, 63752,
    63725, 63698, 63671, 63644, 63617, 63589, 63562, 63534, 63505, 63477, 63449, 63420, 63391, 63362, 63332,
    63303, 63273, 63243, 63213, 63183, 63152, 63122, 63091, 63060, 63029, 62997, 62966, 62934, 62902, 62870,
    62837, 62805, 62772, 62739, 62706, 62672, 62639, 62605, 62571, 62537, 62503, 62468, 62434, 62399, 62364,
    62328, 62293, 62257, 62222, 62186, 62149, 62113, 62076, 62040, 62003, 61966, 61928, 61891, 61853, 61815,
    61777, 61739, 61700, 61662, 61623, 61584, 61544, 61505, 61465, 61426, 61386, 61346, 61305, 61265, 61224,
    61183, 61142, 61101, 61059, 61018, 60976, 60934, 60892, 60849, 60807, 60764, 60721, 60678, 60635, 60591,
    60547, 60504, 60459, 60415, 60371, 60326, 60281, 60236, 60191, 60146, 60100, 60055, 60009, 59963, 59917,
    59870, 59824, 59777, 59730, 59683, 59635, 59588, 59540, 59492, 59444, 59396, 59347, 59299, 59250, 59201,
    59152, 59102, 59053, 59003, 58953, 58903, 58853, 58803, 58752, 58701, 58650, 58599, 58548, 58497, 58445,
    58393, 58341, 58289, 58236, 58184, 58131, 58078, 58025, 57972, 57918, 57865, 57811, 57757, 57703, 57649,
    57594, 57539, 57485, 57430, 57374, 57319, 57264, 57208, 57152, 57096, 57040, 56983, 56927, 56870, 56813,
    56756, 56699, 56641, 56583, 56526, 56468, 56410, 56351, 56293, 56234, 56175, 56116, 56057, 55998, 55938,
    55879, 55819, 55759, 55699, 55638, 55578, 55517, 55456, 55395, 55334, 55273, 55211, 55149, 55087, 55025,
    54963, 54901, 54838, 54775, 54713, 54650, 54586, 54523, 54459, 54396, 54332, 54268, 54204, 54139, 54075,
    54010, 53945, 53880, 53815, 53749, 53684, 53618, 53552, 53486, 53420, 53354, 53287, 53221, 53154, 53087,
    53020, 52952, 52885, 52817, 52750, 52682, 52613, 52545, 52477, 52408, 52339, 52270, 52201, 52132, 52063,
    51993, 51923, 51854, 51784, 51713, 51643, 51573, 51502, 51431, 51360, 51289, 51218, 51146, 51075, 51003,
    50931, 50859, 50787, 50714, 50642, 50569, 50496, 50423, 50350, 50277, 50203, 50130, 50056, 49982, 49908,
    49834, 49760, 49685, 49610, 49536, 49461, 49386, 49310, 49235, 49159, 49084, 49008, 48932, 48856, 48779,
    48703, 48626, 48549, 48472, 48395, 48318, 48241, 48163, 48086, 48008, 47930, 47852, 47774, 47695, 47617,
    47538, 47459, 47380, 47301, 47222, 47143, 47063, 46983, 46904, 46824, 46744, 46663, 46583, 46502, 46422,
    46341, 46260, 46179, 46098, 46016, 45935, 45853, 45771, 45689, 45607, 45525, 45443, 45360, 45278, 45195,
    45112, 45029, 44946, 44862, 44779, 44695, 44612, 44528, 44444, 44360, 44275, 44191, 44107, 44022, 43937,
    43852, 43767, 43682, 43597, 43511, 43425, 43340, 43254, 43168, 43082, 42995, 42909, 42823, 42736, 42649,
    42562, 42475, 42388, 42301, 42213, 42126, 42038, 41950, 41862, 41774, 41686, 41598, 41509, 41421, 41332,
    41243, 41154, 41065, 40976, 40887, 40797, 40708, 40618, 40528, 40438, 40348, 40258, 40167, 40077, 39986,
    39896, 39805, 39714, 39623, 39532, 39441, 39349, 39258, 39166, 39074, 38982, 38890, 38798, 38706, 38614,
    38521, 38428, 38336, 38243, 38150, 38057, 37964, 37870, 37777, 37684, 37590, 37496, 37402, 37308, 37214,
    37120, 37026, 36931, 36837, 36742, 36647, 36552, 36457, 36362, 36267, 36172, 36076, 35981, 35885, 35789,
    35693, 35597, 35501, 35405, 35309, 35212, 35116, 35019, 34923, 34826, 34729, 34632, 34535, 34437, 34340,
    34242, 34145, 34047, 33949, 33852, 33754, 33655, 33557, 33459, 33361, 33262, 33163, 33065, 32966, 32867,
    32768, 32669, 32570, 32470, 32371, 32271, 32172, 32072, 31972, 31872, 31772, 31672, 31572, 31472, 31372,
    31271, 31171, 31070, 30969, 30868, 30767, 30666, 30565, 30464, 30363, 30261, 30160, 30058, 29956, 29855,
    29753, 29651, 29549, 29447, 29344, 29242, 29140, 29037, 28935, 28832, 28729, 28626, 28523, 28420, 28317,
    28214, 28111, 28007, 27904, 27800, 27697, 27593, 27489, 27385, 27281, 27177, 27073, 26969, 26865, 26760,
    26656, 26551, 26447, 26342, 26237, 26132, 26027, 25922, 25817, 25712, 25607, 25502, 25396, 25291, 25185,
    25080, 24974, 24868, 24762, 24656, 24550, 24444, 24338, 24232, 24125, 24019, 23913, 23806, 23699, 23593,
    23486, 23379, 23272, 23165, 23058, 22951, 22844, 22737, 22629, 22522, 22415, 22307, 22200, 22092, 21984,
    21876, 21769, 21661, 21553, 21445, 21336, 21228, 21120, 21012, 20903, 20795, 20686, 20578, 20469, 20360,
    20252, 20143, 20034, 19925, 19816, 19707, 19598, 19489, 19380, 19270, 19161, 19051, 18942, 18832, 18723,
    18613, 18504, 18394, 18284, 18174, 18064, 17954, 17844, 17734, 17624, 17514, 17403, 17293, 17183, 17072,
    16962, 16851, 16741, 16630, 16520, 16409, 16298, 16187, 16076, 15966, 15855, 15744, 15633, 15521, 15410,
    15299, 15188, 15077, 14965, 14854, 14742, 14631, 14519, 14408, 14296, 14185, 14073, 13961, 13849, 13738,
    13626, 13514, 13402, 13290, 13178, 13066, 12954, 12842, 12729, 12617, 12505, 12393, 12280, 12168, 12055,
    11943, 11831, 11718, 11605, 11493, 11380, 11268, 11155, 11042, 10929, 10817, 10704, 10591, 10478, 10365,
    10252, 10139, 10026, 9913,  9800,  9687,  9574,  9461,  9347,  9234,  9121,  9008,  8894,  8781,  8668,
    8554,  8441,  8327,  8214,  8100,  7987,  7873,  7760,  7646,  7533,  7419,  7305,  7192,  7078,  6964,
    6850,  6737,  6623,  6509,  6395,  6281,  6167,  6054,  5940,  5826,  5712,  5598,  5484,  5370,  5256,
    5142,  5028,  4914,  4800,  4686,  4572,  4457,  4343,  4229,  4115,  4001,  3887,  3773,  3658,  3544,
    3430,  3316,  3201,  3087,  2973,  2859,  2744,  2630,  2516,  2401,  2287,  2173,  2059,  1944,  1830,
    1716,  1601,  1487,  1372,  1258,  1144,  1029,  915,   801,   686,   572,   458,   343,   229,   114,
    0,
};

// Adding 0x8000 before the shift rounds to nearest, with halves going up: 1 times 0x8000 gives 1,
// -1 times 0x8000 gives 0. The result is not saturated as in FixedDiv, so the product must fit
// 16.16.
int32_t FixedMul(int32_t a, int32_t b) {
    const int64_t p = static_cast<int64_t>(a) * b + 0x8000;
    return static_cast<int32_t>(p >> 16);
}

// The scaled dividend stays within 2^47, so the 64-bit step cannot overflow. One divided by three,
// 65536 and 196608, gives 21845.
int32_t FixedDiv(int32_t a, int32_t b) {
    if (b == 0) return 0;
    const int64_t q = static_cast<int64_t>(a) * 65536 / b;
    if (q > INT32_MAX) return INT32_MAX;
    if (q < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(q);
}

// Folds the angle into one quarter turn and reads both values from the cosine table, using sin(x)
// = cos(90 - x). For 1200, which is 120 degrees, the cosine is -t[600] = -32768 and the sine
// t[300] = 56756. Either output may be null.
void FixedCosSin(int32_t angle, int32_t* cosOut, int32_t* sinOut) {
    // Same result as adding 3600 while negative and subtracting it while
    // above 3600 (so 3600 itself stays), without the long loops.
    int64_t n = angle;
    if (n < 0) {
        n %= 3600;
        // The remainder keeps the dividend's sign: -1 stays -1 and becomes 3599, while -3600 gives
        // 0 and needs no correction.
        if (n < 0) n += 3600;
    } else if (n > 3600) {
        // Shifting by one maps onto 1..3600 instead of 0..3599: 3601 becomes 1 and 7200 becomes
        // 3600.
        n = (n - 1) % 3600 + 1;
    }
    const int32_t* t = FixedCosTable;
    int32_t c;
    int32_t s;
    if (n <= 900) {
        c = t[n];
        s = t[900 - n];
    } else if (n <= 1800) {
        c = -t[1800 - n];
        s = t[n - 900];
    } else if (n <= 2699) {
        c = -t[n - 1800];
        s = -t[2700 - n];
    } else {
        c = t[3600 - n];
        s = -t[n - 2700];
    }
    if (cosOut) *cosOut = c;
    if (sinOut) *sinOut = s;
}

// ---- other -----------------------------------------------------------------

float SquareFloat(float x) { return x * x; }

// The four weights sum to 1; at t = 0.5 they are 0.125, 0.375, 0.375 and 0.125. The curve passes
// through P0 at t = 0 and P3 at t = 1, and t is not clamped. Either output may be null, but the
// curve may not.
void EvaluateBezier(const BezierCurve* curve, float t, float* x, float* y) {
    const float u = 1.0f - t;
    const float b0 = u * u * u;
    const float b1 = 3.0f * u * u * t;
    const float b2 = 3.0f * u * t * t;
    const float b3 = t * t * t;
    const BezierPoint* p = curve->points;
    if (x) *x = b0 * p[0].x + b1 * p[1].x + b2 * p[2].x + b3 * p[3].x;
    if (y) *y = b0 * p[0].y + b1 * p[1].y + b2 * p[2].y + b3 * p[3].y;
}

// A cast of NaN or an out-of-range value is undefined, so those cases leave first. NaN needs its
// own test because it fails both comparisons. INT32_MAX has no exact float, so the upper limit is
// 2^31 itself.
int32_t TruncToInt(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t TruncToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0) return INT32_MAX;
    // One lower than in the float version: a double can hold -2147483648.5, which still truncates
    // to INT32_MIN and needs no saturation.
    if (v <= -2147483649.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
