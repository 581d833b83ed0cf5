// For the tests that run zdat on the demo data and break one rule in a copy:
// running the tool, reading what it wrote, and rewriting a SPRITE file's frames.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lib/sprite_writer.h"

namespace zeph_test {

// Runs zdat with args, without a shell, both output streams into outPath;
// its exit code, or -1 when it did not run or did not exit.
int RunZdat(const std::vector<std::string>& args, const std::string& outPath);

// The file's text (empty when it cannot be read).
std::string ReadText(const std::string& path);

// The file's bytes; a failed read fails the test.
std::vector<uint8_t> ReadBytes(const std::string& path);

// The frames of a SPRITE file as the writer takes them (none when it does not parse).
std::vector<zdat::SpriteArtFrame> SpriteFrames(const std::vector<uint8_t>& file);

// An edit that rewrites a SPRITE file in the given mode, its frames changed by
// f and its other parts kept.
std::function<void(std::vector<uint8_t>*)> RewriteSprite(
    int32_t mode, std::function<void(std::vector<zdat::SpriteArtFrame>*)> f);

// Every frame one transparent column wider at its right.
void WidenFramesByOne(std::vector<zdat::SpriteArtFrame>* frames);

}  // namespace zeph_test
