/*
 * Mixes sound buffers with their own format, rate, pan and volume into one 16-bit stereo stream,
 * and carries the play state that callers steer by numeric id. Open must come first, buffers are
 * then created and filled between Lock and Unlock, and StartPrimary sets the output going. Under
 * SDL, buffers move on only as MixFrames renders them; on the headless backend, looking one up
 * first moves the playing ones on to the virtual clock. Both paths share one device state and one
 * lock, and both count the frames they have played, so the same stretch of time is not applied
 * twice.
 */
#include "platform/audio_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/audio_internal.h"

namespace plat::audio {

namespace {

struct Voice {
    BufferFormat format;
    uint32_t caps = 0;
    std::unique_ptr<uint8_t[]> data;
    uint32_t bytes = 0;
    uint32_t frames = 0;
    // The upper 32 bits are the frame index, the lower 32 the fraction: 0x0000000240000000 is
    // frame 2.25. It stays below frames << 32, because the mixer reads the sample at this place
    // before it tests for the end.
    uint64_t position = 0;  // frames, 32.32 fixed point
    uint64_t step = 0;      // source frames per output frame, 32.32
    bool playing = false;
    bool looping = false;
    // While set, the mixer and the clock both pass the voice over, so the caller can write through
    // the pointers from Lock without holding the device lock.
    bool locked = false;
    int32_t pan = 0;
    int32_t volume = 0;
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
};

struct DeviceState {
    bool open = false;
    bool running = false;
    Backend backend = Backend::kHeadless;
    // Index + firstId is the id; released buffers leave a hole, and ids go on
    // counting across device sessions, so an old id never reaches a newer buffer.
    std::vector<std::unique_ptr<Voice>> voices;
    uint32_t firstId = 1;
    float listenerRolloff = 1.0f;
    // Headless: the virtual time the output started and the frames played
    // since, by the clock or by Render.
    double startMs = 0.0;
    uint64_t framesPlayed = 0;
};

// The device lock: every field above, and every voice, is touched only under it.
std::mutex g_lock;
DeviceState g_device;

// Test controls of the headless backend (user-interface thread only).
bool g_failNextOpen = false;
// Each entry fails one call and is then removed, so naming an operation twice fails its next two
// calls.
std::vector<std::string> g_failNext;
bool g_logging = false;
std::vector<std::string> g_callLog;

// Logs the call and tells whether a test asked it to fail.
bool Refused(const char* operation, const std::string& detail = std::string()) {
    if (g_logging) g_callLog.push_back(detail.empty() ? std::string(operation) : operation + (" " + detail));
    auto it = std::find(g_failNext.begin(), g_failNext.end(), operation);
    if (it == g_failNext.end()) return false;
    g_failNext.erase(it);
    return true;
}

// The voice's place in the list, or -1.
int64_t IndexOf(BufferId id) {
    // The lower bound is tested first because the subtraction is unsigned and would wrap. Ids
    // start at 1, so 0 is free to mean "no buffer".
    if (id < g_device.firstId || id - g_device.firstId >= g_device.voices.size()) return -1;
    return id - g_device.firstId;
}

// Moves a voice on by n output frames without mixing it.
void SkipVoice(Voice& v, uint64_t n) {
    const uint64_t end = static_cast<uint64_t>(v.frames) << 32;
    // The step alone needs more than 32 bits once the source rate reaches the device rate, so its
    // product with a long gap may not fit in 64.
    const unsigned __int128 to = static_cast<unsigned __int128>(v.step) * n + v.position;
    // With 100 frames, a voice at frame 90 and 25 frames at step 1.0, the target is 115: a loop
    // lands on 15, a one-shot stops and is rewound to 0. An empty voice takes this branch too,
    // which keeps the modulo below from dividing by zero.
    if (end == 0 || (!v.looping && to >= end)) {
        v.playing = false;
        v.position = 0;
    } else {
        v.position = static_cast<uint64_t>(to % end);
    }
}

// Headless sounds play out in virtual time, as they would on a real device:
// every playing buffer moves on to the clock (silently) before it is looked at.
void CatchUpToClockLocked() {
    if (!g_device.open || !g_device.running || g_device.backend != Backend::kHeadless) return;
    const double elapsed = plat::headless::TimeMs() - g_device.startMs;
    if (!(elapsed > 0.0)) return;
    // Counted from the start of output, not from the last call, so the fractions cut off here
    // don't add up over many calls.
    const uint64_t due = static_cast<uint64_t>(elapsed * kDeviceRate / 1000.0);
    // MixFrames may have run ahead of the clock; nothing moves until the clock overtakes it.
    if (due <= g_device.framesPlayed) return;
    const uint64_t n = due - g_device.framesPlayed;
    g_device.framesPlayed = due;
    for (auto& v : g_device.voices) {
        if (v && v->playing && !v->locked) SkipVoice(*v, n);
    }
}

// The caller must hold the device lock and drop the pointer before releasing it. Null means an
// unknown or released id.
Voice* Find(BufferId id) {
    CatchUpToClockLocked();
    const int64_t i = IndexOf(id);
    return i < 0 ? nullptr : g_device.voices[i].get();
}

bool ValidFormat(const BufferFormat& f) {
    if (f.channels != 1 && f.channels != 2) return false;
    if (f.bits != 8 && f.bits != 16) return false;
    // SampleOf steps through the data by this value, so 16-bit stereo has to come with exactly 4.
    if (f.blockAlign != f.channels * f.bits / 8) return false;
    return f.rate >= 1000 && f.rate <= 192000;
}

// Brings both depths to the 16-bit range: unsigned 8-bit samples are centred on 128, so 0 gives
// -32768 and 255 gives 32512. Mono ignores the channel and feeds both sides alike.
float SampleOf(const Voice& v, uint32_t frame, int channel) {
    const uint8_t* p = v.data.get() + static_cast<size_t>(frame) * v.format.blockAlign;
    if (v.format.channels == 2) p += channel * (v.format.bits / 8);
    if (v.format.bits == 8) return (static_cast<int32_t>(p[0]) - 128) * 256.0f;
    int16_t s;
    std::memcpy(&s, p, 2);
    return static_cast<float>(s);
}

// Adds one voice into acc (interleaved stereo floats) and advances it.
void MixVoice(Voice& v, float* acc, int32_t frames) {
    if (v.frames == 0) {
        v.playing = false;
        v.position = 0;
        return;
    }
    const uint64_t end = static_cast<uint64_t>(v.frames) << 32;
    for (int32_t f = 0; f < frames; ++f) {
        const uint32_t i = static_cast<uint32_t>(v.position >> 32);
        const float frac = static_cast<float>(v.position & 0xffffffffu) * (1.0f / 4294967296.0f);
        // The partner of the last frame is the loop start, or silence.
        const bool haveNext = i + 1 < v.frames || v.looping;
        const uint32_t next = i + 1 < v.frames ? i + 1 : 0;
        for (int c = 0; c < 2; ++c) {
            const float s0 = SampleOf(v, i, c);
            const float s1 = haveNext ? SampleOf(v, next, c) : 0.0f;
            // Linear interpolation: at position 2.25, between samples 1000 and 2000, the result is
            // 1250.
            const float s = s0 + (s1 - s0) * frac;
            acc[2 * f + c] += s * (c == 0 ? v.gainLeft : v.gainRight);
        }
        v.position += v.step;
        if (v.position >= end) {
            if (v.looping) {
                // A modulo, since a single step may be longer than a very short loop.
                v.position %= end;
            } else {
                // A one-shot buffer that played out is rewound, ready to replay.
                v.playing = false;
                v.position = 0;
                return;
            }
        }
    }
}

void UpdateGains(Voice& v) {
    v.gainLeft = SideGain(v.volume, v.pan, -1);
    v.gainRight = SideGain(v.volume, v.pan, 1);
}

void ClearDevice() {
    // Declared outside the locked block, so the sample memory is freed after the lock is released
    // and the mixer doesn't wait for it.
    std::vector<std::unique_ptr<Voice>> old;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // Holes count as well: with firstId 1 and three buffers ever created, the next session
        // starts at 4.
        const uint32_t nextId = g_device.firstId + static_cast<uint32_t>(g_device.voices.size());
        old.swap(g_device.voices);
        g_device = DeviceState{};
        g_device.firstId = nextId;
    }
}

}  // namespace

// Volume and pan are hundredths of a decibel, and pan only weakens the side it moves away from.
// With volume 0 and pan 600, the left gain is 10^(-0.3), about 0.5, and the right stays 1. The
// 64-bit type keeps the negation and the sum from overflowing.
float SideGain(int32_t volume, int32_t pan, int side) {
    const int64_t away = side < 0 ? -static_cast<int64_t>(pan) : pan;
    const int64_t hundredths = static_cast<int64_t>(volume) + std::min<int64_t>(0, away);
    if (hundredths <= kVolumeSilent) return 0.0f;
    return static_cast<float>(std::pow(10.0, static_cast<double>(hundredths) / 2000.0));
}

namespace detail {

void MixFrames(int16_t* out, int32_t frames) {
    // Working in pieces keeps the accumulator small enough for the stack and lets other threads
    // take the lock in between.
    constexpr int32_t kChunk = 512;
    float acc[2 * kChunk];
    while (frames > 0) {
        const int32_t n = std::min(frames, kChunk);
        std::fill(acc, acc + 2 * n, 0.0f);
        {
            std::lock_guard<std::mutex> hold(g_lock);
            g_device.framesPlayed += n;
            for (auto& v : g_device.voices) {
                if (v && v->playing && !v->locked) MixVoice(*v, acc, n);
            }
        }
        for (int32_t i = 0; i < 2 * n; ++i) {
            // Clamped only after all voices are summed: two samples of 20000 make 40000 and come
            // out as 32767 instead of wrapping to a negative value.
            const float s = std::clamp(acc[i], -32768.0f, 32767.0f);
            out[i] = static_cast<int16_t>(std::lrint(s));
        }
        out += 2 * n;
        frames -= n;
    }
}

bool OutputRunning() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_device.open && g_device.running;
}

void CatchUpToClock() {
    std::lock_guard<std::mutex> hold(g_lock);
    CatchUpToClockLocked();
}

}  // namespace detail

bool Open() { return OpenBackend(ActiveBackend()); }

bool OpenBackend(Backend backend) {
    // The old session ends before anything can fail, so a failed open leaves the device closed and
    // its buffers gone.
    Close();
    if (Refused("Open")) return false;
    if (backend == Backend::kHeadless && g_failNextOpen) {
        g_failNextOpen = false;
        return false;
    }
    if (backend == Backend::kSdl && !detail::SdlOpen()) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    g_device.open = true;
    g_device.running = false;
    g_device.backend = backend;
    return true;
}

bool IsOpen() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_device.open;
}

void Close() {
    bool sdl;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        sdl = g_device.open && g_device.backend == Backend::kSdl;
    }
    // Outside the lock: the callback may be waiting for it while SDL joins it.
    if (sdl) detail::SdlClose();
    ClearDevice();
}

// Refused is asked last, so a call on a closed device is neither logged nor uses up a requested
// failure.
bool SetCooperativeLevel() { return IsOpen() && !Refused("SetCooperativeLevel"); }

bool CreateListener() { return IsOpen() && !Refused("CreateListener"); }

bool SetListener(float rolloff, const float front[3], const float top[3]) {
    if (!IsOpen() || !front || !top || Refused("SetListener")) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    g_device.listenerRolloff = rolloff;
    return true;
}

bool SetPrimaryFormat(int32_t rate, int32_t channels, int32_t bits) {
    if (!IsOpen() || Refused("SetPrimaryFormat")) return false;
    return rate == kDeviceRate && channels == kDeviceChannels && bits == kDeviceBits;
}

bool StartPrimary() {
    if (!IsOpen() || Refused("StartPrimary")) return false;
    Backend backend;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // A repeated start must leave the time base alone; resetting it would lose clock time not
        // yet applied to the voices.
        if (g_device.running) return true;
        g_device.running = true;
        backend = g_device.backend;
        g_device.startMs = plat::headless::TimeMs();
        g_device.framesPlayed = 0;
    }
    if (backend == Backend::kSdl) detail::SdlStart();
    return true;
}

BufferId CreateBuffer(const BufferFormat& format, uint32_t bytes, uint32_t caps) {
    if (!IsOpen() || Refused("CreateBuffer")) return 0;
    if (!ValidFormat(format) || bytes == 0 || bytes > kMaxBufferBytes) return 0;
    auto v = std::make_unique<Voice>();
    v->data.reset(new (std::nothrow) uint8_t[bytes]());
    if (!v->data) return 0;
    v->format = format;
    v->caps = caps;
    v->bytes = bytes;
    // An incomplete last block is dropped: 10 bytes in blocks of 4 give 2 frames. Fewer bytes than
    // one block give 0 frames, which the mixer and the clock treat as already finished.
    v->frames = bytes / static_cast<uint32_t>(format.blockAlign);
    // A source at half the device rate gets 0x80000000, half a frame per output frame.
    v->step = (static_cast<uint64_t>(format.rate) << 32) / kDeviceRate;
    UpdateGains(*v);
    std::lock_guard<std::mutex> hold(g_lock);
    // Asked again because the device may have been closed since the first test, which gave up the
    // lock.
    if (!g_device.open) return 0;
    g_device.voices.push_back(std::move(v));
    return g_device.firstId + static_cast<BufferId>(g_device.voices.size() - 1);
}

BufferId Query3D(BufferId id) {
    if (Refused("Query3D")) return 0;
    std::lock_guard<std::mutex> hold(g_lock);
    Voice* v = Find(id);
    return v && (v->caps & kCap3D) ? id : 0;
}

void Release(BufferId id) {
    if (g_logging) g_callLog.emplace_back("Release");
    // Declared before the guard and so destroyed after it: the memory is freed once the lock is
    // released. The empty slot stays in the list, so the other ids keep their meaning.
    std::unique_ptr<Voice> gone;
    std::lock_guard<std::mutex> hold(g_lock);
    const int64_t i = IndexOf(id);
    if (i >= 0) gone.swap(g_device.voices[i]);
}

bool Lock(BufferId id, uint32_t offset, uint32_t bytes, bool fromWriteCursor, void** region1,
          uint32_t* bytes1, void** region2, uint32_t* bytes2) {
    if (!region1 || !bytes1 || Refused("Lock")) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    Voice* v = Find(id);
    if (!v || v->locked || bytes == 0 || bytes > v->bytes) return false;
    uint32_t start = offset;
    // The play position serves as the write cursor, and the offset is ignored.
    if (fromWriteCursor) start = static_cast<uint32_t>(v->position >> 32) * v->format.blockAlign;
    if (start >= v->bytes) return false;
    // The range wraps round the end: 300 bytes from 800 in a 1000-byte buffer give 200 bytes there
    // and 100 at the start.
    const uint32_t first = std::min(bytes, v->bytes - start);
    const uint32_t second = bytes - first;
    if (second && (!region2 || !bytes2)) return false;
    *region1 = v->data.get() + start;
    *bytes1 = first;
    if (region2) *region2 = second ? v->data.get() : nullptr;
    if (bytes2) *bytes2 = second;
    v->locked = true;
    return true;
}

bool Unlock(BufferId id, void*, uint32_t, void*, uint32_t) {
    if (Refused("Unlock")) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    Voice* v = Find(id);
    if (!v || !v->locked) return false;
    v->locked = false;
    return true;
}

bool GetStatus(BufferId id, uint32_t* status) {
    if (!status || Refused("GetStatus")) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    Voice* v = Find(id);
    if (!v) return false;
    *status = (v->playing ? kStatusPlaying : 0) | (v->playing && v->looping ? kStatusLooping : 0);
    return true;
}

bool Play(BufferId id, bool loop) {
    if (Refused("Play", loop ? "loop" : "once")) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    // Find has already moved the clock up to now, so the voice isn't charged for time before this
    // call. It goes on from its present position; a restart needs SetPosition first.
    Voice* v = Find(id);
    if (!v) return false;
    v->looping = loop;
    v->playing = true;
    return true;
}

bool Stop(BufferId id) {
    if (Refused("Stop")) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    Voice* v = Find(id);
    if (!v) return false;
    v->playing = false;
    return true;
}

bool SetPosition(BufferId id, uint32_t bytes) {
    if (Refused("SetPosition", std::to_string(bytes))) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    Voice* v = Find(id);
    if (!v || bytes > v->bytes) return false;
    uint64_t frame = bytes / static_cast<uint32_t>(v->format.blockAlign);
    // An offset equal to the buffer size passes the test above and means the start, which keeps
    // the position inside the data.
    if (frame >= v->frames) frame = 0;
    v->position = frame << 32;
    return true;
}

bool GetPosition(BufferId id, uint32_t* bytes) {
    if (!bytes || Refused("GetPosition")) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    Voice* v = Find(id);
    if (!v) return false;
    *bytes = static_cast<uint32_t>(v->position >> 32) * v->format.blockAlign;
    return true;
}

bool SetPan(BufferId id, int32_t pan) {
    if (Refused("SetPan", std::to_string(pan))) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    Voice* v = Find(id);
    // Values out of range are refused, not clamped, and the old pan stays in force.
    if (!v || !(v->caps & kCapPan) || pan < kPanLeft || pan > kPanRight) return false;
    v->pan = pan;
    UpdateGains(*v);
    return true;
}

bool SetVolume(BufferId id, int32_t volume) {
    if (Refused("SetVolume", std::to_string(volume))) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    Voice* v = Find(id);
    if (!v || !(v->caps & kCapVolume) || volume < kVolumeSilent || volume > kVolumeFull) return false;
    v->volume = volume;
    UpdateGains(*v);
    return true;
}

namespace headless {

void FailNextOpen() { g_failNextOpen = true; }
// The name must match the one the function passes to Refused, such as "Play", without the logged
// detail.
void FailNextCall(const std::string& operation) { g_failNext.push_back(operation); }
void SetCallLogging(bool on) { g_logging = on; }
// A reference to the live log: later calls add to it, and ClearCallLog empties it under the
// holder.
const std::vector<std::string>& CallLog() { return g_callLog; }
void ClearCallLog() { g_callLog.clear(); }

int32_t LiveBuffers() {
    std::lock_guard<std::mutex> hold(g_lock);
    int32_t n = 0;
    for (auto& v : g_device.voices) n += v ? 1 : 0;
    return n;
}

}  // namespace headless

}  // namespace plat::audio
