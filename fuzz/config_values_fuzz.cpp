// The values read from outside the data: the install-path and score-host files
// (the first line of each, in a private XDG_CONFIG_HOME), the score page's
// address made from the host, and the command line's switches. An accepted
// install path fits its buffer, and an address holds only the characters a
// browser is given safely.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/process.h"
#include "resources/score_report.h"
#include "shell/startup.h"

namespace {

std::string g_dir;

void RemoveFiles() {
    std::remove((g_dir + "/zephrant/install-path").c_str());
    std::remove((g_dir + "/zephrant/score-host").c_str());
    rmdir((g_dir + "/zephrant").c_str());
    rmdir(g_dir.c_str());
}

// A folder in memory where there is one: a file per input on disk is slow.
bool Setup() {
    char shm[] = "/dev/shm/zeph-config-fuzz-XXXXXX";
    char tmp[] = "/tmp/zeph-config-fuzz-XXXXXX";
    const char* dir = mkdtemp(shm);
    if (!dir) dir = mkdtemp(tmp);
    if (!dir) return false;
    g_dir = dir;
    if (mkdir((g_dir + "/zephrant").c_str(), 0700) != 0) return false;
    std::atexit(RemoveFiles);
    setenv("XDG_CONFIG_HOME", g_dir.c_str(), 1);
    unsetenv("ZEPHRANT_INSTALL_PATH");
    unsetenv("ZEPHRANT_SCORE_HOST");
    return true;
}

bool WriteFile(const char* name, const uint8_t* data, size_t size) {
    FILE* f = std::fopen((g_dir + "/zephrant/" + name).c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

bool SafeInAddress(char c) {
    return c != 0 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::strchr("-._~:/@%[]?&=", c) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    if (!ready) __builtin_trap();
    // The replay hands its empty input over as a null pointer, which neither
    // fwrite nor strnlen may get, even for no bytes.
    static const uint8_t kNoBytes = 0;
    if (!data) data = &kNoBytes;
    if (!WriteFile("install-path", data, size) || !WriteFile("score-host", data, size)) return 0;

    char path[plat::kMaxInstallPathBytes + 16];
    std::memset(path, 'x', sizeof path);
    if (ReadInstallPath(path)) {
        const void* end = std::memchr(path, 0, sizeof path);
        if (!end ||
            static_cast<const char*>(end) - path >= static_cast<std::ptrdiff_t>(plat::kMaxInstallPathBytes))
            __builtin_trap();
    }

    std::string setting;
    if (plat::ReadScoreHostValue(&setting)) {
        if (setting.empty() || setting.find('\0') != std::string::npos) __builtin_trap();
        const std::string host = UsableScoreHost(setting);
        if (!host.empty()) {
            ScoreReport report;
            const std::string name(setting, 0, 20);
            BuildScoreReport(&report, name.c_str(), static_cast<int32_t>(size * 977), 1, 2, 3);
            char letters[ScoreReportLettersSize];
            EncodeScoreReport(&report, letters, static_cast<uint32_t>(size));
            const std::string address = ScoreReportAddress(host, letters);
            if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) __builtin_trap();
            for (char c : address)
                if (!SafeInAddress(c)) __builtin_trap();
        }
    }

    const std::string line(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));
    ScanCommandLine(line.c_str());
    return 0;
}
