#include "resources/rdc.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kMaxShortRun = 18;
constexpr int32_t kMaxLongRun = 4114;
constexpr int32_t kMaxShortMatch = 15;
constexpr int32_t kMaxLongMatch = 271;
constexpr int32_t kMaxDistance = 4098;
constexpr int32_t kHashSize = 4096;
// A group adds at most 16 items of 3 bytes; giving up this far before the
// input length keeps the output from ever growing past it.
constexpr int32_t kGroupMargin = 48;
// Room at both ends beyond which the expander needs no bounds checks for a
// literal copy (16 bytes), a command (3 bytes) or a match (271 bytes, copied
// in 16-byte steps).
constexpr int32_t kRoomyInput = 32;
constexpr int32_t kRoomyOutput = 288;

void StoreControlWord(uint8_t* at, uint32_t control) {
    at[0] = static_cast<uint8_t>(control & 0xFF);
    at[1] = static_cast<uint8_t>((control >> 8) & 0xFF);
}

}  // namespace

int32_t CompressRdcBlock(const uint8_t* input, int32_t length, uint8_t* output) {
    if (length <= 0) return 0;
    if (length <= kMaxShortRun) {
        std::memcpy(output, input, static_cast<size_t>(length));
        return -length;
    }

    // Positions + 1, so that 0 means "none" and clearing is one memset.
    int32_t hash[kHashSize];
    std::memset(hash, 0, sizeof hash);

    // Signed on purpose: for short inputs the limit is negative and the first
    // completed group gives up.
    const int32_t limit = length - kGroupMargin;
    int32_t controlPos = 0;
    int32_t out = 2;
    uint32_t control = 0;
    int32_t items = 0;
    int32_t p = 0;

    while (p < length) {
        if (items == 16) {
            StoreControlWord(output + controlPos, control);
            controlPos = out;
            out += 2;
            control = 0;
            items = 1;
            if (out > limit) {
                std::memcpy(output, input, static_cast<size_t>(length));
                return -length;
            }
        } else {
            ++items;
        }

        const uint8_t b = input[p];
        const int32_t remaining = length - p;

        const int32_t maxRun = std::min(remaining, kMaxLongRun);
        int32_t run = 1;
        while (run < maxRun && input[p + run] == b) ++run;
        if (run >= 3) {
            if (run <= kMaxShortRun) {
                output[out++] = static_cast<uint8_t>(run - 3);
            } else {
                const int32_t r = run - 19;
                output[out++] = static_cast<uint8_t>(0x10 | (r & 15));
                output[out++] = static_cast<uint8_t>(r >> 4);
            }
            output[out++] = b;
            control = (control << 1) | 1;
            p += run;
            continue;
        }

        if (remaining >= 3) {
            const int32_t key = (((b & 15) << 8) + input[p + 1]) ^ ((b >> 4) + (input[p + 2] << 4));
            const int32_t d = hash[key] - 1;
            hash[key] = p + 1;
            if (d >= 0 && p - d <= kMaxDistance) {
                // Never longer than the distance, so a match never reads the
                // bytes it is itself producing.
                const int32_t maxLen = std::min({remaining, p - d, kMaxLongMatch});
                int32_t len = 0;
                while (len < maxLen && input[d + len] == input[p + len]) ++len;
                if (len >= 3) {
                    const int32_t o = p - d - 3;
                    if (len <= kMaxShortMatch) {
                        output[out++] = static_cast<uint8_t>((len << 4) + (o & 15));
                        output[out++] = static_cast<uint8_t>(o >> 4);
                    } else {
                        output[out++] = static_cast<uint8_t>(32 + (o & 15));
                        output[out++] = static_cast<uint8_t>(o >> 4);
                        output[out++] = static_cast<uint8_t>(len - 16);
                    }
                    control = (control << 1) | 1;
                    p += len;
                    continue;
                }
            }
        }

        output[out++] = b;
        control <<= 1;
        ++p;
    }

    control <<= (16 - items);
    StoreControlWord(output + controlPos, control);
    return out;
}

namespace {

// Item by item with a branch on each kind: the better loop when a good share of
// the items are commands of some length (text, sprite frames), where those
// branches are well predicted. Out of line: inlined into the turns' function
// it compiles to a slower loop.
__attribute__((noinline)) int32_t ExpandLongItems(const uint8_t* input, int32_t storedLength, uint8_t* output,
                                                  int32_t capacity) {
    const uint8_t* ip = input;
    const uint8_t* const iend = input + storedLength;
    uint8_t* op = output;
    uint8_t* const oend = output + capacity;

    while (ip < iend) {
        if (iend - ip < 2) return -1;
        // The group's bits sit at the top of a 32-bit word so that a run of
        // literal bits can be counted with one leading-zero count.
        uint32_t control = static_cast<uint32_t>(ip[0] | (ip[1] << 8)) << 16;
        ip += 2;
        int32_t bits = 16;

        while (bits > 0 && ip < iend) {
            if ((control & 0x80000000u) == 0) {
                int32_t n = control ? __builtin_clz(control) : 32;
                n = std::min({n, bits, static_cast<int32_t>(iend - ip)});
                if (n > oend - op) return -1;
                // Fixed-size copies are much faster than short variable ones.
                if (iend - ip >= 16 && oend - op >= 16) {
                    std::memcpy(op, ip, 16);
                } else {
                    std::memcpy(op, ip, static_cast<size_t>(n));
                }
                ip += n;
                op += n;
                bits -= n;
                control <<= n;  // n <= 16
                continue;
            }
            control <<= 1;
            --bits;

            const uint32_t c = *ip++;
            const uint32_t h = c >> 4;
            const uint32_t l = c & 15;
            if (h < 2) {
                int32_t count;
                uint8_t value;
                if (h == 0) {
                    if (iend - ip < 1) return -1;
                    count = static_cast<int32_t>(l) + 3;
                    value = ip[0];
                    ip += 1;
                } else {
                    if (iend - ip < 2) return -1;
                    count = static_cast<int32_t>(l + 16 * ip[0]) + 19;
                    value = ip[1];
                    ip += 2;
                }
                if (count > oend - op) return -1;
                if (count <= 18 && oend - op >= 18) {
                    std::memset(op, value, 18);
                } else {
                    std::memset(op, value, static_cast<size_t>(count));
                }
                op += count;
                continue;
            }

            int32_t len;
            int32_t distance;
            if (h == 2) {
                if (iend - ip < 2) return -1;
                distance = static_cast<int32_t>(l + 16 * ip[0]) + 3;
                len = static_cast<int32_t>(ip[1]) + 16;
                ip += 2;
            } else {
                if (iend - ip < 1) return -1;
                distance = static_cast<int32_t>(l + 16 * ip[0]) + 3;
                len = static_cast<int32_t>(h);
                ip += 1;
            }
            if (distance > op - output || len > oend - op) return -1;
            const uint8_t* src = op - distance;
            if (distance >= 16 && len <= 16 && oend - op >= 16) {
                std::memcpy(op, src, 16);
                op += len;
            } else if (distance >= 8 && distance < 16 && oend - op >= len + 7) {
                // Whole 8-byte steps: each reads only bytes written before
                // it, since the distance is at least a step.
                for (int32_t i = 0; i < len; i += 8) std::memcpy(op + i, src + i, 8);
                op += len;
            } else if (distance >= len) {
                std::memcpy(op, src, static_cast<size_t>(len));
                op += len;
            } else {
                // Overlapping copy: each byte is read from the output written so far.
                for (int32_t i = 0; i < len; ++i) op[i] = src[i];
                op += len;
            }
        }
    }
    return static_cast<int32_t>(op - output);
}

}  // namespace

int32_t DecompressRdcBlock(const uint8_t* input, int32_t storedLength, uint8_t* output, int32_t capacity) {
    if (storedLength < 0 || capacity < 0) return -1;
    if (storedLength == 0) return 0;
    if (input == nullptr || (output == nullptr && capacity > 0)) return -1;
    // A block that expands by half or more holds enough matches and runs
    // for the item-by-item loop; the branch-free turns are for blocks of
    // mostly literals and short matches (machine code).
    if (static_cast<int64_t>(capacity) * 2 >= static_cast<int64_t>(storedLength) * 3)
        return ExpandLongItems(input, storedLength, output, capacity);

    const uint8_t* ip = input;
    const uint8_t* const iend = input + storedLength;
    uint8_t* op = output;
    uint8_t* const oend = output + capacity;

    while (ip < iend) {
        if (iend - ip < 2) return -1;
        // The group's bits sit at the top of a 32-bit word so that a run of
        // literal bits can be counted with one leading-zero count.
        uint32_t control = static_cast<uint32_t>(ip[0] | (ip[1] << 8)) << 16;
        ip += 2;
        int32_t bits = 16;

        // Each turn copies the literals before the group's next command (often
        // none) and then runs that command, so that whether an item is a literal
        // is never a branch of its own.
        for (;;) {
            if (iend - ip >= kRoomyInput && oend - op >= kRoomyOutput) {
                // Far from both ends no literal copy, command or match can
                // reach past them; only the back-references and long runs are
                // checked.
                const int32_t n = std::min(control ? __builtin_clz(control) : 32, bits);
                std::memcpy(op, ip, 16);
                ip += n;
                op += n;
                bits -= n;
                control <<= n;  // n <= 16
                if (bits == 0) break;
                control <<= 1;
                --bits;
                const uint32_t c = ip[0];
                const uint32_t h = c >> 4;
                const int32_t distance = static_cast<int32_t>((c & 15) + 16 * ip[1]) + 3;
                if (h - 1 < 2) {
                    // The three-byte forms, a long run or a long match: rare.
                    const uint8_t third = ip[2];
                    ip += 3;
                    if (h == 1) {
                        const int32_t count = distance - 3 + 19;
                        if (count > oend - op) return -1;
                        std::memset(op, third, static_cast<size_t>(count));
                        op += count;
                        continue;
                    }
                    const int32_t len = static_cast<int32_t>(third) + 16;
                    if (distance > op - output) return -1;
                    const uint8_t* src = op - distance;
                    if (distance >= 16) {
                        for (int32_t i = 0; i < len; i += 16) std::memcpy(op + i, src + i, 16);
                    } else {
                        for (int32_t i = 0; i < len; ++i) op[i] = src[i];
                    }
                    op += len;
                    continue;
                }
                ip += 2;
                if (h == 0) {
                    std::memset(op, ip[-1], 18);
                    op += static_cast<int32_t>(c & 15) + 3;
                    continue;
                }
                if (distance > op - output) return -1;
                const uint8_t* src = op - distance;
                const int32_t len = static_cast<int32_t>(h);
                if (distance >= 16) {
                    std::memcpy(op, src, 16);
                } else if (distance >= 8) {
                    std::memcpy(op, src, 8);
                    std::memcpy(op + 8, src + 8, 8);
                } else {
                    for (int32_t i = 0; i < len; ++i) op[i] = src[i];
                }
                op += len;
                continue;
            }
            int32_t n = control ? __builtin_clz(control) : 32;
            n = std::min({n, bits, static_cast<int32_t>(iend - ip)});
            if (n > oend - op) return -1;
            // Fixed-size copies are much faster than short variable ones.
            if (iend - ip >= 16 && oend - op >= 16) {
                std::memcpy(op, ip, 16);
            } else if (n > 0) {
                // Without the test an empty output (null) would be passed on.
                std::memcpy(op, ip, static_cast<size_t>(n));
            }
            ip += n;
            op += n;
            bits -= n;
            control <<= n;  // n <= 16
            if (bits == 0 || ip >= iend) break;
            control <<= 1;
            --bits;

            const uint32_t c = *ip++;
            const uint32_t h = c >> 4;
            const uint32_t l = c & 15;
            if (h >= 2) {
                int32_t len;
                int32_t distance;
                if (h != 2) {
                    if (iend - ip < 1) return -1;
                    distance = static_cast<int32_t>(l + 16 * ip[0]) + 3;
                    len = static_cast<int32_t>(h);
                    ip += 1;
                } else {
                    if (iend - ip < 2) return -1;
                    distance = static_cast<int32_t>(l + 16 * ip[0]) + 3;
                    len = static_cast<int32_t>(ip[1]) + 16;
                    ip += 2;
                }
                if (distance > op - output || len > oend - op) return -1;
                const uint8_t* src = op - distance;
                if (distance >= 16 && len <= 16 && oend - op >= 16) {
                    std::memcpy(op, src, 16);
                } else if (distance >= 8 && oend - op >= len + 7) {
                    // Whole 8-byte steps: each reads only bytes written before
                    // it, since the distance is at least a step.
                    for (int32_t i = 0; i < len; i += 8) std::memcpy(op + i, src + i, 8);
                } else if (distance >= len) {
                    std::memcpy(op, src, static_cast<size_t>(len));
                } else {
                    // Overlapping copy: each byte is read from the output written so far.
                    for (int32_t i = 0; i < len; ++i) op[i] = src[i];
                }
                op += len;
                continue;
            }
            int32_t count;
            uint8_t value;
            if (h == 0) {
                if (iend - ip < 1) return -1;
                count = static_cast<int32_t>(l) + 3;
                value = ip[0];
                ip += 1;
            } else {
                if (iend - ip < 2) return -1;
                count = static_cast<int32_t>(l + 16 * ip[0]) + 19;
                value = ip[1];
                ip += 2;
            }
            if (count > oend - op) return -1;
            if (count <= 18 && oend - op >= 18) {
                std::memset(op, value, 18);
            } else {
                std::memset(op, value, static_cast<size_t>(count));
            }
            op += count;
        }
    }
    return static_cast<int32_t>(op - output);
}
