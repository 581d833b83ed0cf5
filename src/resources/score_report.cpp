/*
 * Turns a finished game's result into a web address and opens it. SendScoreReport drives the rest:
 * it checks the host setting, has BuildScoreReport fill the plain fields, then has
 * EncodeScoreReport add the derived fields and write the letters. Encoding must follow building,
 * because the checks are computed over the bytes already in the report. The sender id and
 * difficulty come from the shared CurrentSettings.
 */
#include "resources/score_report.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/window.h"
#include "resources/byte_order.h"
#include "resources/helpers.h"
#include "resources/score_file.h"

namespace {

constexpr uint32_t kReportWaitMs = 500;

void StoreI32(ScoreReport* report, int32_t at, int32_t v) { StoreLe32(report->Bytes + at, uint32_t(v)); }

bool HostCharacterAllowed(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // The NUL needs its own test: strchr also finds the terminator of its string, so a NUL inside
    // a host would otherwise be accepted.
    return c != '\0' && std::strchr("-._~:/@%[]", c) != nullptr;
}

}  // namespace

void BuildScoreReport(ScoreReport* report, const char* playerName, int32_t score, int32_t difficulty,
                      int32_t world, int32_t mission) {
    std::memset(report->Bytes, 0, sizeof report->Bytes);
    StoreI32(report, ReportScoreAt, score);
    // Difficulty 2 gives 150 + 2 = 152. Adding as unsigned makes an odd difficulty wrap instead of
    // overflowing.
    StoreI32(report, ReportVersionAt, int32_t(uint32_t(ProgramVersion) + uint32_t(difficulty)));
    StoreI32(report, ReportWorldAt, world);
    StoreI32(report, ReportMissionAt, mission);
    if (playerName) {
        // At most 11 bytes are copied, so the twelfth keeps the zero from memset and ends the
        // name.
        const size_t n = strnlen(playerName, ReportPlayerNameSize - 1);
        std::memcpy(report->Bytes + ReportPlayerNameAt, playerName, n);
    }
}

uint32_t HashScoreReport(const uint8_t* bytes, int32_t count) {
    uint32_t h = ReportHashSeed;
    for (int32_t i = 0; i < count; ++i) h ^= (h << 5) + (h >> 2) + bytes[i];
    return h;
}

uint8_t GetReportMaskByte(int32_t i, uint32_t nonce) {
    // For i = 5 this takes nonce bits 8..15, which are then XORed with 40 and 2. Applying the same
    // mask again restores the byte.
    const uint32_t n = uint32_t(nonce >> (8 * (uint32_t(i) % 4)));
    return uint8_t(n ^ (uint32_t(i) << 3) ^ (uint32_t(i) >> 1));
}

void EncodeScoreReport(ScoreReport* report, char* letters, uint32_t nonce) {
    uint8_t* b = report->Bytes;
    StoreLe32(b + ReportNonceAt, nonce);
    StoreI32(report, ReportSenderIdAt, CurrentSettings.InstallationId);
    uint8_t check[4];
    StoreLe32(check, LoadLe32(b + ReportScoreAt) ^ ReportScoreCheckXor);
    StoreLe32(b + ReportScoreCheckAt, ComputeCrc32(check, 4));
    StoreLe32(b + ReportUserNameCrcAt, ComputeCrc32(b + ReportUserNameAt, ReportUserNameSize));
    // The hash covers bytes 0..91 and the CRC below covers 0..95, hash included, so a field stored
    // later would invalidate both.
    StoreLe32(b + ReportHashAt, HashScoreReport(b, ReportHashAt));
    StoreLe32(b + ReportCrcAt, ComputeCrc32(b, ReportNonceAt - 4));
    std::memset(letters, 0, ScoreReportLettersSize);
    for (int32_t i = 0; i < ScoreReportSize; ++i) {
        // The nonce stays unmasked because the mask can't be rebuilt without it. A value of 0x3A
        // becomes "Xo": A[10], then B[3].
        const uint8_t v = i < ReportNonceAt ? uint8_t(b[i] ^ GetReportMaskByte(i, nonce)) : b[i];
        letters[2 * i] = ReportAlphabetA[v & 15];
        letters[2 * i + 1] = ReportAlphabetB[v >> 4];
    }
}

std::string UsableScoreHost(const std::string& host) {
    size_t start;
    if (host.rfind("http://", 0) == 0)
        start = 7;
    else if (host.rfind("https://", 0) == 0)
        start = 8;
    else
        return {};
    std::string h = host;
    while (h.size() > start && h.back() == '/') h.pop_back();
    if (h.size() == start) return {};
    for (char c : h)
        if (!HostCharacterAllowed(c)) return {};
    return h;
}

std::string ScoreReportAddress(const std::string& host, const char* letters) {
    return host + ReportPagePath + ReportQueryPrefix +
           std::string(letters, strnlen(letters, ScoreReportLetterCount));
}

void SendScoreReport(const char* playerName, int32_t score, int32_t world, int32_t mission) {
    std::string setting;
    if (!plat::ReadScoreHostValue(&setting)) return;
    const std::string host = UsableScoreHost(setting);
    if (host.empty()) return;
    ScoreReport report;
    BuildScoreReport(&report, playerName, score, CurrentSettings.Difficulty, world, mission);
    const uint32_t nonce = plat::MultimediaTimeMs() ^ ReportNonceXor;
    char letters[ScoreReportLettersSize];
    EncodeScoreReport(&report, letters, nonce);
    const std::string address = ScoreReportAddress(host, letters);
    // The browser comes up over the game; a failed start shows nothing.
    plat::MinimizeMainWindow();
    plat::SleepMs(kReportWaitMs);
    plat::OpenDocument(address);
    plat::SleepMs(kReportWaitMs);
}
