/*
 * Builds resource archives in memory and moves whole files between memory and disk. Members
 * collect in two parallel vectors, names and data, behind one shared check; Build lays out the
 * header, a directory of fixed-size entries and the data in the order of adding, then scrambles
 * the directory. WriteFile is Build followed by a plain file write. Build leaves the writer
 * unchanged, so members can be added and the archive built again.
 */
#include "lib/archive_writer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "resources/byte_order.h"
#include "resources/data_keys.h"
#include "resources/file_layer.h"

namespace zdat {

namespace {

void PutLe32(uint8_t* p, uint32_t v) { StoreLe32(p, v); }

// Changes only ASCII a to z, whatever the locale; other bytes, such as those of accented letters,
// pass through unchanged.
std::string Upper(const std::string& s) {
    std::string u = s;
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return u;
}

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool ArchiveWriter::Add(const std::string& name, std::vector<uint8_t> data, std::string* error) {
    return AddMember(name, std::move(data), false, error);
}

bool ArchiveWriter::AddDuplicate(const std::string& name, std::vector<uint8_t> data, std::string* error) {
    return AddMember(name, std::move(data), true, error);
}

bool ArchiveWriter::AddMember(const std::string& name, std::vector<uint8_t> data, bool allowDuplicate,
                              std::string* error) {
    if (name.empty()) return Fail(error, "empty member name");
    // Leaves at least one zero byte in the 64-byte name field, so the longest name, 63 characters,
    // still ends with a NUL in the archive.
    if (name.size() >= static_cast<size_t>(kArchiveNameSize))
        return Fail(error, "member name longer than 63 characters: " + name);
    if (name.find('\0') != std::string::npos) return Fail(error, "member name with a NUL");
    if (data.size() > static_cast<size_t>(INT32_MAX)) return Fail(error, "member of 2 GiB or more: " + name);
    if (names_.size() >= static_cast<size_t>(kMaxArchiveEntries))
        return Fail(error, "more than 65536 members");
    if (!allowDuplicate) {
        const std::string u = Upper(name);
        for (const std::string& n : names_)
            if (Upper(n) == u) return Fail(error, "member names collide ignoring letter case: " + name);
    }
    // Reached only when every check has passed. Both vectors grow together, because Build pairs
    // them by index.
    names_.push_back(name);
    data_.push_back(std::move(data));
    return true;
}

std::vector<uint8_t> ArchiveWriter::Build() const { return Build(ArchiveFaults{}); }

std::vector<uint8_t> ArchiveWriter::Build(const ArchiveFaults& f) const {
    const size_t count = names_.size();
    if (count == 0) return {};
    const int64_t dataBase = kArchiveHeaderSize + static_cast<int64_t>(count) * kArchiveEntrySize;
    int64_t total = 0;
    for (const auto& d : data_) total += static_cast<int64_t>(d.size());
    // Offsets are int32 counted from the data base; keep every file position
    // representable too.
    if (dataBase + total > INT32_MAX) return {};

    std::vector<uint8_t> out(static_cast<size_t>(dataBase + total), 0);
    std::memcpy(out.data(), f.magic.data(), std::min<size_t>(f.magic.size(), 16));
    PutLe32(&out[16], static_cast<uint32_t>(f.version));
    PutLe32(&out[20], static_cast<uint32_t>(f.overrideCount ? f.count : static_cast<int32_t>(count)));

    int64_t offset = 0;
    for (size_t i = 0; i < count; ++i) {
        uint8_t* e = &out[kArchiveHeaderSize + i * kArchiveEntrySize];
        std::memcpy(e, names_[i].data(), names_[i].size());
        PutLe32(e + 64, static_cast<uint32_t>(HashResourceName(names_[i].c_str())));
        // The entry faults change these copies only; the running offset and the stored bytes stay
        // right, so the other entries remain valid.
        int64_t off = offset;
        int64_t size = static_cast<int64_t>(data_[i].size());
        if (static_cast<int64_t>(i) == f.entry) {
            // Overwrites the padding and the terminator up to the field's end; the hash written
            // above still belongs to the real name.
            if (f.unterminatedName)
                std::memset(e + names_[i].size(), 'X', kArchiveNameSize - names_[i].size());
            // Negative even for zero, which plain negation would leave at 0: offset 0 becomes -1,
            // size 10 becomes -11. The shifts are added afterwards.
            if (f.negativeOffset) off = -1 - off;
            if (f.negativeSize) size = -1 - size;
            off += f.offsetShift;
            size += f.sizeShift;
        }
        PutLe32(e + 68, static_cast<uint32_t>(off));
        PutLe32(e + 72, static_cast<uint32_t>(size));
        // An empty last member has its position at out.size(), where indexing the vector would be
        // out of range.
        if (!data_[i].empty())
            std::memcpy(&out[static_cast<size_t>(dataBase + offset)], data_[i].data(), data_[i].size());
        offset += static_cast<int64_t>(data_[i].size());
    }
    const size_t dirBytes = count * kArchiveEntrySize;
    // Has to follow the entry loop, since it XORs the finished entries in place. The index counts
    // from the directory's start, not the file's; header and data stay unscrambled.
    for (size_t i = 0; i < dirBytes; ++i) {
        uint8_t m = DirectoryScrambleByte(static_cast<uint32_t>(i));
        if (f.wrongKey) m ^= 0x5A;
        out[kArchiveHeaderSize + i] ^= m;
    }
    // The default of -1, or a value at or past the full size, leaves the file whole; 0 gives an
    // empty vector.
    if (f.truncateTo >= 0 && static_cast<size_t>(f.truncateTo) < out.size())
        out.resize(static_cast<size_t>(f.truncateTo));
    return out;
}

bool ArchiveWriter::WriteFile(const std::string& path, std::string* error) const {
    const std::vector<uint8_t> bytes = Build();
    // Without faults Build returns nothing in just two cases, so the member count tells which
    // reason to report.
    if (bytes.empty())
        return Fail(error, names_.empty() ? "no members to pack" : "archive larger than 2 GiB");
    if (!WriteBytesToFile(path, bytes)) return Fail(error, "cannot write " + path);
    return true;
}

std::string MemberNameForPath(const std::string& relativePath) {
    std::string n = Upper(relativePath);
    std::replace(n.begin(), n.end(), '/', '\\');
    return n;
}

bool WriteFileBelow(const std::string& dir, const std::string& programName, const std::vector<uint8_t>& bytes,
                    std::string* error) {
    namespace fs = std::filesystem;
    std::string relative = programName;
    for (char& c : relative) {
        if (c == '\\') c = '/';
    }
    const fs::path path = fs::path(dir) / relative;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return Fail(error, "cannot make the folder of " + path.string());
    if (!WriteBytesToFile(path.string(), bytes)) return Fail(error, "cannot write " + path.string());
    return true;
}

bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only at this point still makes the result
    // false.
    out.close();
    return static_cast<bool>(out);
}

bool ReadBytesFromFile(const std::string& path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace zdat
