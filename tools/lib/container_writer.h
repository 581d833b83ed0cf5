#pragma once
// Writer of data containers ("CDATA"): header, scrambled payload, CRC-32.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zdat {

// The whole container file for `payload` scrambled with `key`. An empty
// payload gives an empty vector: a container holds at least one byte.
std::vector<uint8_t> BuildCdataContainer(const uint8_t* payload, size_t size, uint32_t key);
std::vector<uint8_t> BuildCdataContainer(const std::string& text, uint32_t key);

// Writes the container to `path`; false when the payload is empty or the file
// cannot be written.
bool WriteCdataFile(const std::string& path, const uint8_t* payload, size_t size, uint32_t key);

}  // namespace zdat
