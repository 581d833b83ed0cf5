#pragma once
// Writer of resource archives ("MFILE"): header, scrambled directory, member
// data. Used by `zdat pack`, the demo data and the tests' fixtures.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zdat {

// Deliberate faults, for fixtures that check the reader refuses bad archives.
// Entry faults apply to entry `entry`.
struct ArchiveFaults {
    std::string magic = "MFILE";  // written into the 16-byte field, NUL-padded (cut at 16)
    int32_t version = 256;
    bool overrideCount = false;
    int32_t count = 0;  // written instead of the real count when overrideCount
    int32_t entry = 0;  // which entry the entry faults touch
    bool negativeOffset = false;
    bool negativeSize = false;
    int64_t offsetShift = 0;        // added to the entry's offset
    int64_t sizeShift = 0;          // added to the entry's size
    bool unterminatedName = false;  // name field filled to 64 bytes without a NUL
    bool wrongKey = false;          // directory scrambled with another key
    int64_t truncateTo = -1;        // cut the whole file to this many bytes
};

class ArchiveWriter {
  public:
    // Adds a member; false (with a reason) for an empty name, a name of more
    // than 63 characters or with a NUL, a name already present ignoring
    // letter case, a member of 2 GiB or more, or a 65537th member.
    bool Add(const std::string& name, std::vector<uint8_t> data, std::string* error = nullptr);
    // Adds a member even when the name repeats another (ignoring case): for
    // fixtures of the lookup order only.
    bool AddDuplicate(const std::string& name, std::vector<uint8_t> data, std::string* error = nullptr);

    size_t Count() const { return names_.size(); }

    // The archive file; empty when there are no members or the data would not
    // fit the format's 32-bit offsets.
    std::vector<uint8_t> Build() const;
    std::vector<uint8_t> Build(const ArchiveFaults& faults) const;

    // Writes Build() to `path`; false when it is empty or cannot be written.
    bool WriteFile(const std::string& path, std::string* error = nullptr) const;

  private:
    bool AddMember(const std::string& name, std::vector<uint8_t> data, bool allowDuplicate,
                   std::string* error);
    std::vector<std::string> names_;
    std::vector<std::vector<uint8_t>> data_;
};

// The archive member name for a relative host path: '/' becomes '\' and
// letters become upper case ("res/tga/fs_0000.jpg" -> "RES\TGA\FS_0000.JPG").
std::string MemberNameForPath(const std::string& relativePath);

// Writes bytes to a file; false on any error.
bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Reads a whole file; false on any error.
bool ReadBytesFromFile(const std::string& path, std::vector<uint8_t>* bytes);
// Writes bytes at dir/programName ('\\' separates folders), making the folders
// as needed; false with a reason on failure.
bool WriteFileBelow(const std::string& dir, const std::string& programName, const std::vector<uint8_t>& bytes,
                    std::string* error = nullptr);

}  // namespace zdat
