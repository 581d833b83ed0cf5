#pragma once
// The frame mode of zdat sim: frames of play on a virtual clock, as the frame
// step's game branch runs them, with the autoplayer, the centre saver and
// nudges at given times.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct BallRecord;

namespace zdat {

// FNV-1a over size bytes, continuing from h: the hash both sim modes print.
uint64_t SimHash(const void* data, size_t size, uint64_t h);
// Position, velocity and previous position all finite.
bool BallIsFinite(const BallRecord& b);

struct SimNudge {
    int side;     // 0 left, 1 right, 2 up
    double atMs;  // virtual time from the first frame
};

struct SimFrameOptions {
    long long frames = 0;
    int minFrameMs = 16;
    int maxFrameMs = 16;
    bool autoplay = false;
    bool saver = false;
    bool shakeTrace = false;
    std::vector<SimNudge> nudges;
    uint32_t seed = 1;
    bool tableLoaded = false;  // the table loading has loaded the flippers' masks
};

// "5-33" or "16"; 1..1000 ms.
bool ParseFrameMs(const std::string& text, int* lo, int* hi);
// "left@100,up@250.5"; false on any malformed entry.
bool ParseNudges(const std::string& text, std::vector<SimNudge>* out);

// Mounts an archive or enters a loose tree and loads the table as the game
// does (LoadTable) on a headless 1024 x 768 true-colour display: map, masks,
// tuning, table objects and balls. false, with the reason, when it is refused.
bool LoadToolTable(const std::string& archiveOrDir, std::string* why);
// Frees what LoadToolTable loaded and shuts the headless platform down.
void ReleaseToolTable();

// Runs the frames on the installed map with the active Balls; prints the shake
// trace when asked and one summary line. 1 when a soak invariant broke.
int RunSimFrames(const SimFrameOptions& options);

}  // namespace zdat
