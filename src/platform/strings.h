// The program's string table.
#pragma once

#include <cstdint>

namespace plat {

// The text of string id, or nullptr when the table has no such string.
const char* StringResource(uint32_t id);
// Copies string id into buffer (at most size - 1 characters, always
// terminated when size > 0). Returns the number of characters copied, 0 when
// the string does not exist (the buffer is then empty).
int LoadString(uint32_t id, char* buffer, int size);

}  // namespace plat
