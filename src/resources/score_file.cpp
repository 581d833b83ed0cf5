#include "resources/score_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/clock.h"
#include "resources/byte_order.h"
#include "resources/helpers.h"

Settings CurrentSettings;
KeyBinding KeyBindings[KeyBindingSetCount][KeyBindingsPerSet];
const KeyBinding DefaultKeyBindings[KeyBindingSetCount][KeyBindingsPerSet] = {
    {{DeviceKeyboard, 42},
     {DeviceKeyboard, 54},
     {DeviceKeyboard, 44},
     {DeviceKeyboard, 57},
     {DeviceKeyboard, 53},
     {DeviceKeyboard, 28}},
    {{DeviceJoystick1, 7},
     {DeviceJoystick1, 6},
     {DeviceJoystick1, 32},
     {DeviceJoystick1, 35},
     {DeviceJoystick1, 33},
     {DeviceJoystick1, 0}},
};
char PlayerNames[PlayerNameCount][PlayerNameSize];
char CurrentPlayerName[PlayerNameSize];
HighScoreEntry HighScoreTable[HighScoreCount];
SavedGame LoadedSavedGame;
SavedGame SavedGameToWrite;
uint8_t ScoreFileBlockImage[ScoreFileBlockSize];

namespace {

constexpr char kFileId[] = "CFPB_ZEPHRANT";
constexpr char kTitle[] = "ZEPHRANT";
constexpr int32_t kIdSize = 16;

// Offsets in the block.
constexpr int32_t kBlockVersionAt = 16;
constexpr int32_t kSettingsAt = 20;
constexpr int32_t kBindingsAt = 60;
constexpr int32_t kNamesAt = 380;
constexpr int32_t kTitleAt = 540;
constexpr int32_t kTableAt = 556;
// Offsets in the file after the block.
constexpr int32_t kSecondIdAt = 1596;
constexpr int32_t kSavedGameAt = 1612;
constexpr int32_t kThirdIdAt = 1908;
constexpr int32_t kSavedGameCrcBytes = 292;

// Check-word constants: any pair of distinct bytes serves.
constexpr uint8_t kCheckKey1 = 0x6B;
constexpr uint8_t kCheckKey2 = 0xD3;

// String-table texts 300 and 301.
const char* const kDefaultNames[PlayerNameCount] = {"Player 1", "Player 2", "Player 1", "Player 2"};

void Put32(uint8_t* p, uint32_t v) { StoreLe32(p, v); }
uint32_t Get32(const uint8_t* p) { return LoadLe32(p); }
void PutI32(uint8_t* p, int32_t v) { StoreLe32(p, static_cast<uint32_t>(v)); }
int32_t GetI32(const uint8_t* p) { return LoadLeI32(p); }

void PutText(uint8_t* p, size_t field, const char* text) {
    std::memset(p, 0, field);
    std::memcpy(p, text, strnlen(text, field));
}

bool IdMatches(const uint8_t* p) {
    return std::strncmp(reinterpret_cast<const char*>(p), kFileId, kIdSize) == 0;
}

void EncodeSettings(const Settings& s, uint8_t* p) {
    const int32_t words[10] = {s.ResolutionSetting, s.ColourDepthSetting,   s.EffectsSoundOn,
                               s.GameSoundOn,       s.GameSoundAttenuation, s.EffectsSoundAttenuation,
                               s.DisplayNudge,      s.Difficulty,           s.Reserved,
                               s.InstallationId};
    for (int i = 0; i < 10; ++i) PutI32(p + 4 * i, words[i]);
}
Settings DecodeSettings(const uint8_t* p) {
    Settings s;
    s.ResolutionSetting = GetI32(p + 0);
    s.ColourDepthSetting = GetI32(p + 4);
    s.EffectsSoundOn = GetI32(p + 8);
    s.GameSoundOn = GetI32(p + 12);
    s.GameSoundAttenuation = GetI32(p + 16);
    s.EffectsSoundAttenuation = GetI32(p + 20);
    s.DisplayNudge = GetI32(p + 24);
    s.Difficulty = GetI32(p + 28);
    s.Reserved = GetI32(p + 32);
    s.InstallationId = GetI32(p + 36);
    return s;
}

void EncodeEntry(const HighScoreEntry& e, uint8_t* p) {
    std::memcpy(p, e.Name, 40);
    PutI32(p + 40, e.Score);
    std::memcpy(p + 44, e.Text, 4);
    PutI32(p + 48, e.Level);
    PutI32(p + 52, e.Extra);
    std::memcpy(p + 56, e.Reserved, 32);
    PutI32(p + 88, e.ReservedWord1);
    PutI32(p + 92, e.ReservedWord2);
    PutI32(p + 96, e.CheckWord1);
    PutI32(p + 100, e.CheckWord2);
}
HighScoreEntry DecodeEntry(const uint8_t* p) {
    HighScoreEntry e;
    std::memcpy(e.Name, p, 40);
    e.Score = GetI32(p + 40);
    std::memcpy(e.Text, p + 44, 4);
    e.Level = GetI32(p + 48);
    e.Extra = GetI32(p + 52);
    std::memcpy(e.Reserved, p + 56, 32);
    e.ReservedWord1 = GetI32(p + 88);
    e.ReservedWord2 = GetI32(p + 92);
    e.CheckWord1 = GetI32(p + 96);
    e.CheckWord2 = GetI32(p + 100);
    return e;
}

void EncodeSavedGame(const SavedGame& g, uint8_t* p) {
    const int32_t words[9] = {g.Present, g.Version, g.Score,      g.LevelCounter, g.Lives,
                              g.World,   g.Mission, g.Difficulty, g.Backdrop};
    for (int i = 0; i < 9; ++i) PutI32(p + 4 * i, words[i]);
    std::memcpy(p + 36, g.Reserved, 256);
    Put32(p + 292, g.Crc);
}
SavedGame DecodeSavedGame(const uint8_t* p) {
    SavedGame g;
    g.Present = GetI32(p + 0);
    g.Version = GetI32(p + 4);
    g.Score = GetI32(p + 8);
    g.LevelCounter = GetI32(p + 12);
    g.Lives = GetI32(p + 16);
    g.World = GetI32(p + 20);
    g.Mission = GetI32(p + 24);
    g.Difficulty = GetI32(p + 28);
    g.Backdrop = GetI32(p + 32);
    std::memcpy(g.Reserved, p + 36, 256);
    g.Crc = Get32(p + 292);
    return g;
}

void WriteCopiesToImage() {
    uint8_t* img = ScoreFileBlockImage;
    EncodeSettings(CurrentSettings, img + kSettingsAt);
    for (int s = 0; s < KeyBindingSetCount; ++s) {
        for (int a = 0; a < KeyBindingsPerSet; ++a) {
            uint8_t* p = img + kBindingsAt + 8 * (KeyBindingsPerSet * s + a);
            PutI32(p, KeyBindings[s][a].Device);
            PutI32(p + 4, KeyBindings[s][a].Code);
        }
    }
    for (int i = 0; i < PlayerNameCount; ++i)
        std::memcpy(img + kNamesAt + PlayerNameSize * i, PlayerNames[i], 40);
    for (int i = 0; i < HighScoreCount; ++i)
        EncodeEntry(HighScoreTable[i], img + kTableAt + HighScoreEntrySize * i);
}

void CopyName(char* dst, const char* src) {
    std::memcpy(dst, src, PlayerNameSize);
    dst[PlayerNameSize - 1] = '\0';
}

uint32_t MakeInstallationId() {
    uint32_t now = static_cast<uint32_t>(plat::CalendarSeconds());
    return now ^ (static_cast<uint32_t>(RandomInt(256)) << 24);
}

// Mixes each character with a constant into one of the word's four bytes in
// turn, then rotates the whole word left by one bit.
int32_t MixCheckWord(const char* text, uint8_t key) {
    uint32_t w = 0;
    for (size_t j = 0; text[j] != '\0'; ++j) {
        uint32_t shift = 8 * (j & 3);
        uint32_t b = ((w >> shift) + (static_cast<uint8_t>(text[j]) ^ key)) & 0xFF;
        w = (w & ~(0xFFu << shift)) | (b << shift);
        w = (w << 1) | (w >> 31);
    }
    return static_cast<int32_t>(w);
}

// Name fields may lack a NUL in a foreign file; never read past their 40 bytes.
int NameLength(const char* name) { return static_cast<int>(strnlen(name, PlayerNameSize)); }

bool BindingValid(const KeyBinding& b) {
    switch (b.Device) {
        case DeviceUnused:
            return b.Code == 0;
        case DeviceKeyboard:
            return b.Code >= 0 && b.Code <= 255;
        case DeviceJoystick1:
        case DeviceJoystick2:
            return b.Code >= 0 && b.Code <= 63;
        default:
            return false;
    }
}

bool SavedGameAcceptable(const uint8_t* game_bytes, const uint8_t* id_after) {
    SavedGame g = DecodeSavedGame(game_bytes);
    if (!IdMatches(id_after)) return false;
    if (g.Version != ProgramVersion) return false;
    if (ComputeCrc32(game_bytes, kSavedGameCrcBytes) != g.Crc) return false;
    if (g.Lives < 0 || g.Score <= 0 || g.LevelCounter <= 0 || g.World <= 0 || g.Mission <= 0) return false;
    // The continue command indexes tables with these, and a CRC is easy to forge.
    if (g.Backdrop < 0 || g.Backdrop > 7) return false;
    if (g.Difficulty < 0 || g.Difficulty > 2) return false;
    if (g.World > SavedGameMaxWorld || g.Mission > SavedGameMaxMission || g.Lives > SavedGameMaxLives)
        return false;
    return true;
}

std::string& PathBuffer() {
    static std::string path;
    return path;
}

// ---- atomic replacement ----

bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Writes over the file in place, for a directory where no temporary file can
// be made. Never truncates first: the new bytes go over the old ones in one
// write, then the file is cut to their length, so a kill at any point leaves
// either the old file or the new one (a longer old file keeps its tail until
// the cut, which the reader ignores).
bool OverwriteInPlace(const char* path, bool follow_link, const uint8_t* bytes, size_t size) {
    // A file-size limit below the file would cut the write halfway.
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < size)
        return false;
    const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow_link ? 0 : O_NOFOLLOW);
    int fd = ::open(path, flags, 0666);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ok =
        ok && WriteAll(fd, bytes, size) && ::ftruncate(fd, static_cast<off_t>(size)) == 0 && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

void SyncDirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Creates a new temporary file next to target under a name no one else holds:
// O_EXCL never opens what is already there (a directory, a link, a FIFO, a
// stale file of a killed save), so such a thing only moves us to the next
// name. Returns the descriptor, or -1 with errno of the last attempt.
int CreateTemporaryFile(const std::string& target, std::string* temp) {
    static uint32_t sequence = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        *temp = target + ".tmp";
        if (attempt > 0) {
            *temp += "." + std::to_string(::getpid()) + "." + std::to_string(++sequence);
        }
        int fd = ::open(temp->c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) {
            if (errno == EEXIST || errno == EISDIR || errno == ELOOP) continue;
            return -1;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            errno = EEXIST;
            continue;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

// A crash or a full disk mid-save leaves either the old file or the new one:
// the bytes go to a temporary file in the same directory, reach the disk, and
// only then replace the file by rename.
bool ReplaceFileAtomically(const char* path, const uint8_t* bytes, size_t size) {
    std::string target = path;
    struct stat st;
    bool exists = ::lstat(path, &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        // Replace the file the link points to, and keep the link.
        char* resolved = ::realpath(path, nullptr);
        // A dangling link: there is no old file to lose, so create its target.
        if (resolved == nullptr) return OverwriteInPlace(path, true, bytes, size);
        target = resolved;
        std::free(resolved);
        exists = ::stat(target.c_str(), &st) == 0;
    }
    if (exists) {
        if (!S_ISREG(st.st_mode)) return false;
        // A write-protected file stays as it is, as a plain overwrite would fail too.
        if (::access(target.c_str(), W_OK) != 0) return false;
    }

    std::string temp;
    int fd = CreateTemporaryFile(target, &temp);
    if (fd < 0) {
        // A directory we may not write to, holding a file we may: the only way
        // left is over the file itself.
        if (errno == EACCES || errno == EPERM || errno == EROFS)
            return OverwriteInPlace(target.c_str(), false, bytes, size);
        return false;
    }
    bool ok = true;
    if (exists && ::fchmod(fd, st.st_mode & 07777) != 0) ok = false;
    ok = ok && WriteAll(fd, bytes, size) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncDirectoryOf(target);
    return true;
}

}  // namespace

const char* ScoreFilePath() {
    std::string& path = PathBuffer();
    const char* dir = std::getenv(ScoreDirEnvVar);
    if (dir == nullptr || dir[0] == '\0') {
        path = ScoreFileName;
    } else {
        path = dir;
        if (path.back() != '/') path += '/';
        path += ScoreFileName;
    }
    return path.c_str();
}

uint32_t ComputeSavedGameCrc(const SavedGame& game) {
    uint8_t bytes[SavedGameSize];
    EncodeSavedGame(game, bytes);
    return ComputeCrc32(bytes, kSavedGameCrcBytes);
}

void ResetScoreFile() {
    uint8_t* img = ScoreFileBlockImage;
    std::memset(img, 0, ScoreFileBlockSize);
    PutText(img, kIdSize, kFileId);
    PutI32(img + kBlockVersionAt, 1);
    PutText(img + kTitleAt, 16, kTitle);

    CurrentSettings = Settings{2, 2, 1, 1, 1, 1, 1, 0, 0, 0};
    std::memcpy(KeyBindings, DefaultKeyBindings, sizeof(KeyBindings));
    for (int i = 0; i < PlayerNameCount; ++i)
        PutText(reinterpret_cast<uint8_t*>(PlayerNames[i]), 40, kDefaultNames[i]);
    PutText(reinterpret_cast<uint8_t*>(CurrentPlayerName), 40, kDefaultNames[0]);
    std::memset(HighScoreTable, 0, sizeof(HighScoreTable));
    // The saved game that the next save writes is the game flow's; only what
    // was read is cleared.
    std::memset(&LoadedSavedGame, 0, sizeof(LoadedSavedGame));

    CurrentSettings.InstallationId = static_cast<int32_t>(MakeInstallationId());
    WriteCopiesToImage();
}

int32_t LoadScoreFileFromBytes(const uint8_t* bytes, size_t size) {
    ResetScoreFile();
    if (bytes == nullptr || size < static_cast<size_t>(kSavedGameAt)) {
        ResetScoreFile();
        return 0;
    }
    uint8_t* img = ScoreFileBlockImage;
    std::memcpy(img, bytes, ScoreFileBlockSize);
    PutText(img + kTitleAt, 16, kTitle);

    Settings s = DecodeSettings(img + kSettingsAt);
    if (!IdMatches(img) || !IdMatches(bytes + kSecondIdAt) ||
        static_cast<uint32_t>(s.ResolutionSetting) > 2 || static_cast<uint32_t>(s.ColourDepthSetting) > 4 ||
        s.GameSoundAttenuation < 0 || s.GameSoundAttenuation > 10 || s.EffectsSoundAttenuation < 0 ||
        s.EffectsSoundAttenuation > 10) {
        ResetScoreFile();
        return 0;
    }
    if (static_cast<uint32_t>(s.Difficulty) > 2) s.Difficulty = 0;
    if (s.InstallationId == 0) s.InstallationId = static_cast<int32_t>(MakeInstallationId());
    CurrentSettings = s;

    for (int set = 0; set < KeyBindingSetCount; ++set) {
        for (int a = 0; a < KeyBindingsPerSet; ++a) {
            const uint8_t* p = img + kBindingsAt + 8 * (KeyBindingsPerSet * set + a);
            KeyBinding b{GetI32(p), GetI32(p + 4)};
            // Bindings index the input state; one out of range gets its default.
            KeyBindings[set][a] = BindingValid(b) ? b : DefaultKeyBindings[set][a];
        }
    }

    for (int i = 0; i < HighScoreCount; ++i) {
        HighScoreEntry e = DecodeEntry(img + kTableAt + HighScoreEntrySize * i);
        if (!ValidateHighScoreEntry(e)) {
            ResetScoreFile();
            return 0;
        }
        // Cut an unterminated name at its last byte (re-signing a real entry so
        // that the next save still validates) and the text at 3 characters.
        if (e.Name[PlayerNameSize - 1] != '\0') {
            e.Name[PlayerNameSize - 1] = '\0';
            if (e.Score != 0) {
                e.CheckWord1 = MakeEntryCheckWord1(e);
                e.CheckWord2 = MakeEntryCheckWord2(e);
            }
        }
        e.Text[3] = '\0';
        HighScoreTable[i] = e;
    }

    for (int i = 0; i < PlayerNameCount; ++i) {
        CopyName(PlayerNames[i], reinterpret_cast<const char*>(img + kNamesAt + PlayerNameSize * i));
        if (PlayerNames[i][0] == '\0')
            PutText(reinterpret_cast<uint8_t*>(PlayerNames[i]), 40, kDefaultNames[i]);
    }
    std::memcpy(CurrentPlayerName, PlayerNames[0], PlayerNameSize);

    if (size >= static_cast<size_t>(ScoreFileSize) &&
        SavedGameAcceptable(bytes + kSavedGameAt, bytes + kThirdIdAt)) {
        LoadedSavedGame = DecodeSavedGame(bytes + kSavedGameAt);
    } else {
        std::memset(&LoadedSavedGame, 0, sizeof(LoadedSavedGame));
    }
    return 1;
}

// Only a regular file is read: a FIFO or device planted under the score
// file's name would otherwise block the start-up for ever.
FILE* OpenScoreFileForReading(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

int32_t LoadScoreFile() {
    FILE* f = OpenScoreFileForReading(ScoreFilePath());
    if (f == nullptr) {
        ResetScoreFile();
        ResetScoreFile();
        return 0;
    }
    uint8_t bytes[ScoreFileSize];
    size_t n = std::fread(bytes, 1, sizeof(bytes), f);
    std::fclose(f);
    return LoadScoreFileFromBytes(bytes, n);
}

void BuildScoreFileImage(uint8_t out[ScoreFileSize]) {
    WriteCopiesToImage();
    SavedGameToWrite.Version = ProgramVersion;
    SavedGameToWrite.Crc = ComputeSavedGameCrc(SavedGameToWrite);
    std::memcpy(out, ScoreFileBlockImage, ScoreFileBlockSize);
    PutText(out + kSecondIdAt, kIdSize, kFileId);
    EncodeSavedGame(SavedGameToWrite, out + kSavedGameAt);
    PutText(out + kThirdIdAt, kIdSize, kFileId);
}

int32_t SaveScoreFileAs(const char* path) {
    if (path == nullptr || path[0] == '\0') return 0;
    uint8_t bytes[ScoreFileSize];
    BuildScoreFileImage(bytes);
    return ReplaceFileAtomically(path, bytes, sizeof(bytes)) ? 1 : 0;
}

int32_t SaveScoreFile() {
    const int32_t saved = SaveScoreFileAs(ScoreFilePath());
    // A failed save goes unreported to the player; the trace says so.
    const std::string line = std::string("save ") + ScoreFilePath() + (saved ? " written" : " failed");
    plat::Trace("scorefile", line.c_str());
    return saved;
}

int32_t TouchScoreFile() {
    FILE* f = OpenScoreFileForReading(ScoreFilePath());
    if (f == nullptr) return 0;
    int c = std::fgetc(f);
    std::fclose(f);
    return c == EOF ? 0 : 1;
}

int32_t MakeEntryCheckWord1(const HighScoreEntry& entry) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.*s %d", NameLength(entry.Name), entry.Name, entry.Score);
    return MixCheckWord(text, kCheckKey1);
}

int32_t MakeEntryCheckWord2(const HighScoreEntry& entry) {
    char text[96];
    std::snprintf(text, sizeof(text), "%.*s %d %x %x", NameLength(entry.Name), entry.Name, entry.Score,
                  static_cast<unsigned>(entry.ReservedWord1), static_cast<unsigned>(entry.ReservedWord2));
    return MixCheckWord(text, kCheckKey2);
}

int32_t ValidateHighScoreEntry(const HighScoreEntry& entry) {
    if (entry.Score < 0) return 0;
    if (entry.Score == 0) return 1;
    return entry.CheckWord1 == MakeEntryCheckWord1(entry) && entry.CheckWord2 == MakeEntryCheckWord2(entry)
               ? 1
               : 0;
}

int32_t FindHighScoreRank(int32_t score, int32_t* place) {
    if (score <= 0) return 0;
    for (int32_t i = 0; i < HighScoreCount; ++i) {
        if (HighScoreTable[i].Score < score) {
            if (place != nullptr) *place = i;
            return 1;
        }
    }
    return 0;
}

int32_t InsertHighScore(int32_t score, const char* text, int32_t level, int32_t extra) {
    int32_t place = 0;
    if (!FindHighScoreRank(score, &place)) return 0;
    for (int32_t i = HighScoreCount - 1; i > place; --i) HighScoreTable[i] = HighScoreTable[i - 1];

    HighScoreEntry e;
    std::memset(&e, 0, sizeof(e));
    CopyName(e.Name, CurrentPlayerName);
    e.Score = score;
    e.ReservedWord1 = 0;
    e.ReservedWord2 = 0;
    e.CheckWord1 = MakeEntryCheckWord1(e);
    e.CheckWord2 = MakeEntryCheckWord2(e);
    if (text != nullptr) std::memcpy(e.Text, text, strnlen(text, 3));
    e.Level = level;
    e.Extra = extra;
    HighScoreTable[place] = e;
    return place == 0 ? 2 : 4;
}

void ClearHighScores() {
    std::memset(HighScoreTable, 0, sizeof(HighScoreTable));
    std::memset(ScoreFileBlockImage + kTableAt, 0, HighScoreEntrySize * HighScoreCount);
}
