/*
 * Runs the tool at ZDAT_PATH as a child process with its output caught in a file, and takes SPRITE
 * files apart into writer frames and back again. An edit made by RewriteSprite decodes the bytes
 * with SpriteFrames, passes the frames to a callback and writes the result over the same vector.
 * WidenFramesByOne has the shape of such a callback.
 */
#include "support/demo_edits.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "graphics/animation.h"
#include "graphics/sprite_loading.h"
#include "lib/archive_writer.h"

namespace zeph_test {

int RunZdat(const std::vector<std::string>& args, const std::string& outPath) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(outPath.c_str(), "w", stdout)) _exit(127);
        // Duplicated after freopen, so both streams share one file and one offset and neither
        // overwrites the other.
        dup2(fileno(stdout), 2);
        std::vector<char*> argv{const_cast<char*>(ZDAT_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZDAT_PATH, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process, which exit would run and flush a second time.
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> b;
    EXPECT_TRUE(zdat::ReadBytesFromFile(path, &b)) << path;
    return b;
}

std::vector<zdat::SpriteArtFrame> SpriteFrames(const std::vector<uint8_t>& file) {
    SpriteAnimation a{};
    std::vector<zdat::SpriteArtFrame> frames;
    if (!ParseSpriteAnimation(&a, file.data(), static_cast<int64_t>(file.size()))) return frames;
    for (int32_t f = 0; f < a.FrameCount; ++f) {
        ExpandCurrentFrame(&a, f);
        const uint8_t* p = FramePixelsToDraw(&a, f);
        zdat::SpriteArtFrame fr;
        fr.width = a.Frames[f].Width;
        fr.height = a.Frames[f].Height;
        fr.hotSpotX = a.Frames[f].HotSpotX;
        fr.hotSpotY = a.Frames[f].HotSpotY;
        // Copied before FreeAnimation, so the returned frames do not depend on the animation's
        // storage.
        fr.pixels.assign(p, p + a.Frames[f].PixelCount);
        frames.push_back(fr);
    }
    FreeAnimation(&a);
    return frames;
}

std::function<void(std::vector<uint8_t>*)> RewriteSprite(
    int32_t mode, std::function<void(std::vector<zdat::SpriteArtFrame>*)> f) {
    return [=](std::vector<uint8_t>* b) {
        std::vector<zdat::SpriteArtFrame> frames = SpriteFrames(*b);
        zdat::SpriteFileParts parts;
        // On failure this returns from the lambda, before f is called and with *b unchanged.
        ASSERT_TRUE(zdat::ReadSpriteFileParts(*b, &parts));
        f(&frames);
        *b = zdat::WriteSpriteFile(frames, mode, parts);
    };
}

void WidenFramesByOne(std::vector<zdat::SpriteArtFrame>* frames) {
    for (auto& f : *frames) {
        std::vector<uint8_t> wide;
        for (int y = 0; y < f.height; ++y) {
            // Copies row y and then adds index 0: a 2 x 2 frame 1 2 3 4 becomes 1 2 0 3 4 0. The
            // width grows only after the loop, as the row offsets need the old one.
            wide.insert(wide.end(), f.pixels.begin() + y * f.width, f.pixels.begin() + (y + 1) * f.width);
            wide.push_back(0);
        }
        f.pixels = wide;
        f.width += 1;
    }
}

}  // namespace zeph_test
