/*
 * Turns command-line text into checked values and moves the process into a data file's folder.
 * Each parser writes its result only after the whole text has passed its checks, so a caller's
 * default survives a rejected argument.
 */
#include "command_args.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace zdat {

bool ParseFloatArg(const char* text, float* out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end) return false;
    *out = static_cast<float>(v);
    return true;
}

bool ParseLongArg(const char* text, long lo, long hi, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Empty text leaves end at text and is refused. A number too large for long comes back as
    // LONG_MAX, so a smaller hi refuses it.
    if (end == text || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool ParseFiniteDoubleArg(const char* text, double* out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool ClockFits(long frames, long deltaMs) {
    // Dividing keeps the test itself from overflowing: with deltaMs 16, at most 2147483647 / 16 =
    // 134217727 frames pass.
    return frames >= 0 && deltaMs >= 0 && (deltaMs == 0 || frames <= INT32_MAX / deltaMs);
}

bool EnterFileFolder(const char* command, std::string* path) {
    const size_t slash = path->rfind('/');
    if (slash == std::string::npos) return true;
    // For "/a.dat" the text before the slash is empty, so the root is named outright.
    const std::string dir = slash == 0 ? "/" : path->substr(0, slash);
    if (chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "zdat %s: cannot enter %s\n", command, dir.c_str());
        return false;
    }
    *path = path->substr(slash + 1);
    return true;
}

}  // namespace zdat
