#pragma once
// The score report a first place may send to the score web page: 104 bytes
// with check words, masked and written as 208 letters in the query of the
// page's address, opened in the user's browser. Nothing is read back.
//
// The constants below are the program's own; whatever reads the reports must
// use the same ones.

#include <cstdint>
#include <string>

constexpr int32_t ScoreReportSize = 104;
// 208 letters, their NUL and padding: the buffer is cleared before it is written.
constexpr int32_t ScoreReportLettersSize = 212;
constexpr int32_t ScoreReportLetterCount = 2 * ScoreReportSize;

// Field offsets; every integer is little-endian.
constexpr int32_t ReportScoreAt = 0;
constexpr int32_t ReportSenderIdAt = 4;
constexpr int32_t ReportScoreCheckAt = 8;
constexpr int32_t ReportVersionAt = 12;  // ProgramVersion + difficulty
constexpr int32_t ReportWorldAt = 16;
constexpr int32_t ReportMissionAt = 20;
constexpr int32_t ReportUserNameAt = 24;  // 52 bytes; always left empty
constexpr int32_t ReportUserNameSize = 52;
constexpr int32_t ReportPlayerNameAt = 76;  // 12 bytes: at most 11 characters and a NUL
constexpr int32_t ReportPlayerNameSize = 12;
constexpr int32_t ReportUserNameCrcAt = 88;
constexpr int32_t ReportHashAt = 92;
constexpr int32_t ReportCrcAt = 96;
constexpr int32_t ReportNonceAt = 100;

// The score check is the CRC-32 of (score XOR this); the nonce is the
// millisecond time XOR the other.
constexpr uint32_t ReportScoreCheckXor = 0x5A3C96E1u;
constexpr uint32_t ReportNonceXor = 0x1F2E3D4Cu;
// HashScoreReport: h = seed; for each byte b: h = h XOR ((h << 5) + (h >> 2) + b).
constexpr uint32_t ReportHashSeed = 0x2545F491u;
// GetReportMaskByte(i, nonce) = byte (i mod 4) of the nonce XOR (i << 3) XOR (i >> 1), low 8 bits.
// A byte becomes AlphabetA[low nibble] then AlphabetB[high nibble]: letters
// only, so the query needs no escaping.
constexpr char ReportAlphabetA[17] = "HKMNPRSTVWXZBCDF";
constexpr char ReportAlphabetB[17] = "aeiouyjlgqwtnsrm";

// The page's path and the query before the letters.
constexpr const char* ReportPagePath = "/hico.php";
constexpr const char* ReportQueryPrefix = "?tt=z&sc=";

struct ScoreReport {
    uint8_t Bytes[ScoreReportSize];
};

// Step 1 of a report: cleared, then score, ProgramVersion + difficulty, world,
// mission and the first 11 characters of the player name (null: empty). The
// user name stays empty: nothing that names the user leaves the machine.
void BuildScoreReport(ScoreReport* report, const char* playerName, int32_t score, int32_t difficulty,
                      int32_t world, int32_t mission);

// Fills the nonce, the sender id (the installation id of the settings), the
// score check, the CRC of the user name, the hash and the CRC of bytes 0..95,
// in that order, then writes the 208 letters into a cleared buffer of
// ScoreReportLettersSize bytes: bytes 0..99 masked, the nonce as it is.
void EncodeScoreReport(ScoreReport* report, char* letters, uint32_t nonce);

uint32_t HashScoreReport(const uint8_t* bytes, int32_t count);
uint8_t GetReportMaskByte(int32_t i, uint32_t nonce);

// A host is used only when it starts "http://" or "https://", names
// something after that, and holds only letters, digits and "-._~:/@%[]";
// a trailing '/' is dropped. Empty when it does not qualify.
std::string UsableScoreHost(const std::string& host);
// The page's address for a host UsableScoreHost accepts: host, path, query
// and the letters.
std::string ScoreReportAddress(const std::string& host, const char* letters);

// Builds the report for the player's finished game and opens the page: the
// main window is minimised, then 500 ms, the address opened, 500 ms. Without
// a usable host (the platform's score-host setting) nothing at all happens.
void SendScoreReport(const char* playerName, int32_t score, int32_t world, int32_t mission);
