#pragma once
// Fixtures of the sound slot and sound loading tests: scrambled sound files in
// a working directory of their own, WAVE bytes, and encoded test sounds.

#include <cstdint>
#include <string>
#include <vector>

namespace soundfix {

// Every byte XORed with the sound scramble byte, as the data files store them.
std::vector<uint8_t> Scrambled(std::vector<uint8_t> bytes);

// Makes dir the working directory for the object's lifetime.
class InDirectory {
  public:
    explicit InDirectory(const std::string& dir);
    ~InDirectory();
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;
    bool ok() const { return ok_; }

  private:
    std::string old_;
    bool ok_ = false;
};

// Writes bytes to a file (an empty vector gives an empty file).
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Writes bytes to a program path ("RES\WAVE\X\a.wac") below dir, making folders.
bool WriteDataFile(const std::string& dir, const std::string& programPath, const std::vector<uint8_t>& bytes);

// A RIFF chunk: id, little-endian size, body, and the pad byte of an odd body
// unless pad is false.
std::vector<uint8_t> Chunk(const char id[4], const std::vector<uint8_t>& body, bool pad = true);
// A 16-byte PCM format body.
std::vector<uint8_t> FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign,
                                uint16_t bits);
// "RIFF" size "WAVE" followed by the chunks.
std::vector<uint8_t> Riff(const std::vector<std::vector<uint8_t>>& chunks);

// A short test sound (noise bursts and a tone) encoded by twolame (layer 2) or
// lame (layer 3) with the given extra arguments; empty when the encoder fails.
std::vector<uint8_t> EncodeTestSound(int layer, int32_t rate, int32_t channels, double seconds,
                                     const std::vector<std::string>& args);

}  // namespace soundfix
