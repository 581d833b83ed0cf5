// The sounds group: the 36 WAC files of the sound table, synthesised by sox or
// spoken by espeak-ng, encoded by twolame (Layer II) or lame (Layer III) and
// scrambled as the game reads them. The programs run without a shell, with
// LC_ALL=C and fixed arguments, in a temporary directory of their own.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "demo/demo.h"
#include "lib/archive_writer.h"
#include "resources/data_keys.h"

namespace fs = std::filesystem;

namespace zdat::demo {

namespace {

using Args = std::vector<std::string>;

// The choice decides which encoder Encode runs and which input flag BuildSound gives lame when it
// decodes the result for measuring.
enum class Codec { Layer2, Layer3 };

// BuildSound works through a recipe in this order: speech if there is any, the sox commands, the
// loop cross-fade, then encoding. The last sox command has to leave its result in out.wav. The
// codec, mode and kbps have no defaults, so every recipe must set them.
struct SoundRecipe {
    // A full archive path, except in speech recipes, where it is a bare file name that SoundsGroup
    // completes through SpeechMember.
    const char* member;
    // sox commands run in order; each writes the file named last before its effects.
    std::vector<Args> sox;
    const char* speech = nullptr;  // espeak-ng text, spoken to "speech.wav" first
    bool loop = false;             // cross-fade the end into the start, whole Layer II frames
    Codec codec;
    const char* mode;  // m, j or s
    int32_t kbps;
    bool crc = false;
    // Has to agree with the last "gain -n" of the sox commands. BuildSound levels the encoded
    // sound to this value, so a recipe normalised to -6 but left at -1 here would come out about 5
    // dB louder.
    double peak = -1.0;  // dBFS of the decoded sound
};

// SoundsGroup looks for all of these before it makes a directory or starts a job.
const char* const kPrograms[] = {"sox", "espeak-ng", "lame", "twolame"};

// Gives the first executable match along PATH, or an empty string if there is none. An unset or
// empty PATH falls back to /usr/bin:/bin.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The last entry has no colon after it, so end becomes the length and start then passes it.
    // For "/a:/b", start goes 0, 3, 6 and the loop stops.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        // By convention an empty PATH entry means the current directory; here it is passed over.
        if (!dir.empty()) {
            const std::string p = dir + "/" + name;
            if (access(p.c_str(), X_OK) == 0) return p;
        }
        start = end + 1;
    }
    return {};
}

// Runs program with args in dir, stdout and stderr to dir/log; true on exit 0.
bool RunProgram(const std::string& program, const Args& args, const std::string& dir) {
    // Owns the argument text that argv points into. It is filled completely before a pointer is
    // taken, because a later push_back could move the strings and leave the pointers dangling.
    std::vector<std::string> argvText;
    argvText.push_back(program);
    for (const auto& a : args) argvText.push_back(a);
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string pathEnv =
        std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    std::string lcEnv = "LC_ALL=C";
    std::string homeEnv = "HOME=" + dir;
    char* envp[] = {lcEnv.data(), pathEnv.data(), homeEnv.data(), nullptr};
    // The child opens this after its chdir, so dir must be an absolute path. With O_APPEND the
    // output of successive programs for one sound collects in the same log.
    const std::string log = dir + "/log";
    // execve does not search PATH, so the full path is found here, in the parent. This also keeps
    // the child from allocating memory: jobs may run on several threads, and after a fork a lock
    // held by another thread would stay locked in the child.
    const std::string exe = FindProgram(program);
    if (exe.empty()) return false;
    // Everything the child needs is made before the fork: it only changes
    // directory, redirects and executes.
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // _exit leaves without running the parent's exit handlers or flushing its copied stdio
        // buffers a second time. The status 127 reaches the parent as an ordinary failure.
        if (chdir(dir.c_str()) != 0) _exit(127);
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (fd < 0 || in < 0) _exit(127);
        // With /dev/null as standard input, a program that tries to read gets end of file at once
        // and does not wait on the terminal.
        dup2(in, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        execve(exe.c_str(), argv.data(), envp);
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so EINTR means wait again. A
    // child killed by a signal fails the WIFEXITED test below and counts as a failure.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Replaces what out held. An empty file still gives true, so a caller that needs content must
// check for it, as BuildSound does with out.mpa.
bool ReadWhole(const std::string& path, Bytes* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

// The top byte is made unsigned before its shift, since a value of 0x80 or more would reach the
// sign bit of an int. The bytes 44 AC 00 00 give 0xAC44, which is 44100.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put32(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(Bytes* b, uint16_t v) {
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}

// The size of samples is the number of time steps times channels, so channel c of step i is at i *
// channels + c.
struct Pcm {
    int32_t rate = 0, channels = 0;
    std::vector<int16_t> samples;  // interleaved
};

// The 16-bit PCM of a WAV file sox wrote.
bool ParseWav(const Bytes& b, Pcm* pcm) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        return false;
    // The chunks start after the 12-byte RIFF header. Each has a 4-byte name, a 4-byte size and
    // its body; names that are not handled are stepped over. The 64-bit position keeps a huge
    // 32-bit size from wrapping round.
    uint64_t pos = 12;
    bool haveFormat = false;
    while (pos + 8 <= b.size()) {
        const uint64_t size = Le32(b.data() + pos + 4);
        const uint8_t* body = b.data() + pos + 8;
        const uint64_t avail = b.size() - (pos + 8);
        if (std::memcmp(b.data() + pos, "fmt ", 4) == 0 && size >= 16 && size <= avail) {
            // Offsets within the format chunk: channels at 2, sample rate at 4, bits per sample at
            // 14.
            pcm->channels = Le16(body + 2);
            pcm->rate = static_cast<int32_t>(Le32(body + 4));
            if (Le16(body + 14) != 16) return false;
            haveFormat = true;
        } else if (std::memcmp(b.data() + pos, "data", 4) == 0 && haveFormat) {
            // The size in the header is cut to the bytes really present, so a header that promises
            // too much cannot lead to a read past the buffer. An odd last byte is dropped.
            const uint64_t n = std::min(size, avail) / 2;
            pcm->samples.resize(n);
            for (uint64_t i = 0; i < n; ++i) pcm->samples[i] = static_cast<int16_t>(Le16(body + 2 * i));
            return pcm->channels > 0;
        }
        // RIFF chunks are padded to an even length that the size field leaves out: a body of 5
        // bytes moves the position on by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
    return false;
}

// Writes the plain 44-byte header and then the samples, in the layout ParseWav reads.
Bytes WriteWav(const Pcm& pcm) {
    Bytes b;
    const uint32_t data = static_cast<uint32_t>(pcm.samples.size() * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after its own field: 36 more header bytes plus the samples.
    Put32(&b, 36 + data);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(&b, 16);
    Put16(&b, 1);
    Put16(&b, static_cast<uint16_t>(pcm.channels));
    Put32(&b, static_cast<uint32_t>(pcm.rate));
    // Bytes per second, then bytes per time step: 176400 and 4 for 16-bit stereo at 44100 Hz.
    Put32(&b, static_cast<uint32_t>(pcm.rate * pcm.channels * 2));
    Put16(&b, static_cast<uint16_t>(pcm.channels * 2));
    Put16(&b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put32(&b, data);
    for (int16_t s : pcm.samples) Put16(&b, static_cast<uint16_t>(s));
    return b;
}

// A loop of whole Layer II frames (1152 samples): the part past the last whole
// frame is faded out over the start as the start fades in, so the end runs on
// into the beginning without a seam.
bool CrossFadeLoop(Pcm* pcm) {
    const int64_t ch = pcm->channels;
    const int64_t total = static_cast<int64_t>(pcm->samples.size()) / ch;
    // One second is set aside for the fade and the rest is rounded down to whole frames. Nine
    // seconds at 44100 Hz are 396900 steps; less 44100 that is 352800, or 306 whole frames, so
    // kept is 352512 and fade is 44388.
    const int64_t kept = (total - pcm->rate) / 1152 * 1152;
    const int64_t fade = total - kept;
    // The faded start must be shorter than the loop itself. Sounds shorter than a second make kept
    // zero or negative and are also refused here.
    if (kept <= fade || fade <= 0) return false;
    std::vector<int16_t> out(pcm->samples.begin(), pcm->samples.begin() + kept * ch);
    for (int64_t i = 0; i < fade; ++i)
        for (int64_t c = 0; c < ch; ++c) {
            const int64_t tail = pcm->samples[(kept + i) * ch + c];
            const int64_t head = pcm->samples[i * ch + c];
            // At i = 0 the result is purely the tail, the sample that followed the last one kept,
            // so playing on from the end to the start is continuous. The weights add up to fade,
            // so the mix lies between the two samples and fits 16 bits.
            out[i * ch + c] = static_cast<int16_t>((tail * (fade - i) + head * i) / fade);
        }
    pcm->samples = std::move(out);
    return true;
}

// sox -R -D -n -r RATE -c CH -b 16 OUT synth LEN A synth LEN B mix F gain -8 EFFECTS gain -n PEAK
Args Synth(const char* out, int32_t channels, const char* len, const char* noise, const char* tone,
           const char* freq, const Args& effects, const char* peak = "-1") {
    // -R makes sox's noise repeat from run to run and -D turns dither off, so the same recipe
    // gives the same samples.
    Args a = {"-R", "-D", "-n", "-r", "44100", "-c", std::to_string(channels), "-b", "16", out, "synth", len};
    if (noise) {
        // The second synth mixes its tone into the noise the first one made. A null noise leaves
        // the tone alone.
        a.push_back(noise);
        a.insert(a.end(), {"synth", len, tone, "mix", freq});
    } else {
        a.insert(a.end(), {tone, freq});
    }
    // Lowers the level before the effects, to leave them headroom against clipping; the closing
    // "gain -n" then brings the peak to its target.
    a.insert(a.end(), {"gain", "-8"});
    a.insert(a.end(), effects.begin(), effects.end());
    a.insert(a.end(), {"gain", "-n", peak});
    return a;
}

// sox -R -D -n -r 44100 -c 1 -b 16 OUT synth LEN TONE FREQ: one plain part of a sequence.
Args Part(const char* out, const char* len, const char* tone, const char* freq) {
    // Has no gain of its own, because Join levels the whole sequence at once and so keeps the
    // parts in proportion.
    return {"-R", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", out, "synth", len, tone, freq};
}

// sox -R -D IN... OUT EFFECTS gain -n PEAK: parts joined, then their effects.
Args Join(const Args& in, const Args& effects, const char* peak = "-1") {
    // sox joins several input files end to end by default. A file may be listed more than once, as
    // the alarm does to play its two tones twice.
    Args a = {"-R", "-D"};
    a.insert(a.end(), in.begin(), in.end());
    a.push_back("out.wav");
    a.insert(a.end(), effects.begin(), effects.end());
    a.insert(a.end(), {"gain", "-n", peak});
    return a;
}

// The order here is the order of the members SoundsGroup returns, and a recipe's index also names
// its working directory.
std::vector<SoundRecipe> Recipes() {
    std::vector<SoundRecipe> r;
    // Leaves speech, loop and peak at their defaults. Recipes that need another value change
    // r.back() straight after the call, before the next add.
    auto add = [&](const char* member, std::vector<Args> sox, Codec codec, const char* mode, int32_t kbps,
                   bool crc = false) {
        SoundRecipe s;
        s.member = member;
        s.sox = std::move(sox);
        s.codec = codec;
        s.mode = mode;
        s.kbps = kbps;
        s.crc = crc;
        r.push_back(std::move(s));
    };
    const Codec L2 = Codec::Layer2, L3 = Codec::Layer3;
    add("RES\\WAVE\\MECH\\Rebounds.WAC",
        {Synth("out.wav", 1, "0.16", "pinknoise", "square", "220-90", {"lowpass", "2500"})}, L2, "m", 96);
    add("RES\\WAVE\\MECH\\WALLS.WAC",
        {Synth("out.wav", 1, "0.09", "brownnoise", "sine", "140-60", {"lowpass", "1200"})}, L2, "m", 96);
    add("RES\\WAVE\\MECH\\FlippersUp.WAC",
        {Synth("out.wav", 1, "0.08", "whitenoise", "square", "110", {"highpass", "150"})}, L2, "m", 96);
    add("RES\\WAVE\\MECH\\FlippersDown.WAC",
        {Synth("out.wav", 1, "0.07", nullptr, "sine", "90-50", {}, "-6")}, L2, "m", 96);
    // Matches the "-6" given to Synth above; the menu sound does the same with -8.
    r.back().peak = -6;
    add("RES\\WAVE\\EFFECTS\\Menu.wac", {Synth("out.wav", 1, "0.045", nullptr, "sine", "1200", {}, "-8")}, L2,
        "m", 64);
    r.back().peak = -8;
    add("RES\\WAVE\\EFFECTS\\alarm.wac",
        {Part("a.wav", "0.18", "square", "880"), Part("b.wav", "0.18", "square", "660"),
         Join({"a.wav", "b.wav", "a.wav", "b.wav"}, {"gain", "-8"})},
        L2, "m", 96);
    add("RES\\WAVE\\EFFECTS\\Display.wac",
        {Part("a.wav", "0.35", "sawtooth", "180-420"), Part("b.wav", "0.25", "sine", "1568"),
         Join({"a.wav", "b.wav"}, {"gain", "-8"})},
        L2, "m", 96, true);
    // The four notes last 0.24 s together; the 0.25 s of silence padded on after them gives the
    // reverb room to die away.
    add("RES\\WAVE\\EFFECTS\\Bonus.wac",
        {Part("a.wav", "0.06", "sine", "1047"), Part("b.wav", "0.06", "sine", "1319"),
         Part("c.wav", "0.06", "sine", "1568"), Part("d.wav", "0.06", "sine", "2093"),
         Join({"a.wav", "b.wav", "c.wav", "d.wav"}, {"gain", "-8", "pad", "0", "0.25", "reverb", "40"})},
        L3, "m", 64);
    add("RES\\WAVE\\EFFECTS\\AddEnemy.wac",
        {Synth("out.wav", 1, "0.5", "pinknoise", "sine", "150-1500",
               {"phaser", "0.8", "0.74", "3", "0.4", "0.5", "-t"})},
        L3, "m", 64);
    {
        // Spelled out because Synth puts a frequency after "mix", which a second noise does not
        // need. Of the 9 seconds about 7.99 remain after CrossFadeLoop, close to one 8-second
        // cycle of the 0.125 Hz tremolo.
        Args wind1 = {"-R",      "-D",      "-n",  "-r",         "44100", "-c", "2",         "-b",  "16",
                      "out.wav", "synth",   "9",   "brownnoise", "synth", "9",  "pinknoise", "mix", "gain",
                      "-8",      "lowpass", "600", "tremolo",    "0.125", "50", "gain",      "-n",  "-1"};
        add("RES\\WAVE\\EFFECTS\\WIND1.wac", {wind1}, L2, "j", 160);
        // The cross-fade counts in 1152-sample frames of Layer II, and both looped recipes use
        // that codec.
        r.back().loop = true;
        Args wind2 = {"-R",  "-D",      "-n",      "-r",  "44100",     "-c",   "2",  "-b",
                      "16",  "out.wav", "synth",   "9",   "pinknoise", "gain", "-8", "band",
                      "400", "300",     "tremolo", "0.2", "40",        "gain", "-n", "-1"};
        add("RES\\WAVE\\EFFECTS\\WIND2.wac", {wind2}, L2, "s", 192);
        r.back().loop = true;
    }
    // File name and spoken text. The count of 14 is repeated in the loop below, and index 13 is
    // singled out there for its bit rate, so adding or reordering phrases means changing both.
    static const char* const kSpeech[14][2] = {
        {"extralife.wac", "Extra life"},
        {"Fireball.wac", "Fireball"},
        {"multiball.wac", "Multiball"},
        {"Repair.wac", "Flippers repaired"},
        {"Shield collected.wac", "Shield collected"},
        {"Level complete.wac", "Level complete"},
        {"Area Cleared.wac", "Area cleared"},
        {"Mission complete.wac", "Mission complete"},
        {"Explode.wac", "Explode"},
        {"Freeze collected.wac", "Freeze collected"},
        {"Time extend collected.wac", "Time extended"},
        {"Gameover.wac", "Game over"},
        {"YouWon.wac", "You won"},
        {"Beginning1.wac", "Welcome to Zephrant. Launch when ready."},
    };
    for (int i = 0; i < 14; ++i) {
        // The silence effect as used here trims from the front only, so the sound is reversed,
        // trimmed and reversed back to clear its end. Filter and reverb come afterwards, or the
        // trim would cut into the reverb's tail.
        SoundRecipe s;
        s.member = kSpeech[i][0];
        s.speech = kSpeech[i][1];
        // Trimmed at both ends first: espeak-ng pads its phrases.
        s.sox = {{"-R",       "-D",      "speech.wav", "out.wav", "silence", "1",    "0.02",
                  "0.5%",     "reverse", "silence",    "1",       "0.02",    "0.5%", "reverse",
                  "highpass", "100",     "reverb",     "15",      "gain",    "-n",   "-2"}};
        s.peak = -2;
        s.codec = L3;
        s.mode = "m";
        s.kbps = i == 13 ? 32 : 48;
        r.push_back(std::move(s));
    }
    add("RES\\WAVE\\GUNS\\RayGun01.wac", {Synth("out.wav", 1, "0.22", nullptr, "sine", "1800-300", {})}, L3,
        "m", 64);
    add("RES\\WAVE\\GUNS\\RayGun02.wac", {Synth("out.wav", 1, "0.18", nullptr, "square", "1400-200", {})}, L2,
        "m", 96);
    add("RES\\WAVE\\GUNS\\RayGun03.wac",
        {Synth("out.wav", 1, "0.25", nullptr, "sawtooth", "2200-500", {"tremolo", "30"})}, L3, "m", 64);
    add("RES\\WAVE\\GUNS\\RayGun04.wac", {Synth("out.wav", 1, "0.3", nullptr, "sine", "900-120", {})}, L2,
        "m", 96);
    add("RES\\WAVE\\GUNS\\RayGun05.wac",
        {Synth("out.wav", 1, "0.4", nullptr, "square", "600-80", {"overdrive", "10"})}, L3, "m", 64);
    // Member, length in seconds and low-pass cutoff in Hz: the later ones are longer and brighter.
    static const char* const kExplosion[3][3] = {
        {"RES\\WAVE\\GUNS\\Explosion01.wac", "1.2", "1400"},
        {"RES\\WAVE\\GUNS\\Explosion02.wac", "1.4", "1800"},
        {"RES\\WAVE\\GUNS\\Explosion03.wac", "1.6", "2200"},
    };
    for (int i = 0; i < 3; ++i)
        add(kExplosion[i][0],
            {Synth("out.wav", 2, kExplosion[i][1], "brownnoise", "sine", "55-25",
                   {"lowpass", kExplosion[i][2], "reverb", "50"})},
            L3, "j", 128, i == 0);
    // Member and length in seconds. The length is used for both noises, so they end together.
    static const char* const kSmall[3][2] = {
        {"RES\\WAVE\\GUNS\\S_Expl01.wac", "0.5"},
        {"RES\\WAVE\\GUNS\\S_Expl02.wac", "0.6"},
        {"RES\\WAVE\\GUNS\\S_Expl03.wac", "0.7"},
    };
    for (int i = 0; i < 3; ++i) {
        Args a = {"-R",  "-D",      "-n",    "-r",         "44100",      "-c",    "1",          "-b",
                  "16",  "out.wav", "synth", kSmall[i][1], "whitenoise", "synth", kSmall[i][1], "brownnoise",
                  "mix", "gain",    "-8",    "lowpass",    "3500",       "gain",  "-n",         "-1"};
        add(kSmall[i][0], {a}, L3, "m", 80);
    }
    return r;
}

std::string SpeechMember(const char* file) { return std::string("RES\\WAVE\\SPEECH\\") + file; }

// Sets program before running it, so the caller can name it in an error. The output is always
// out.mpa in d, and a second call replaces the first result.
bool Encode(const SoundRecipe& s, const std::string& input, const std::string& d, std::string* program) {
    const std::string kbps = std::to_string(s.kbps);
    Args enc;
    if (s.codec == Codec::Layer2) {
        *program = "twolame";
        enc = {"--quiet", "-m", s.mode, "-b", kbps};
        if (s.crc) enc.push_back("-p");
    } else {
        *program = "lame";
        // Speech is resampled to 22.05 kHz, the other Layer III sounds stay at 44.1 kHz. -t leaves
        // out lame's info frame, so the stream starts with the sound itself.
        enc = {"--quiet", "-t", "--cbr", "-b", kbps, "-m", s.mode, "--resample", s.speech ? "22.05" : "44.1"};
        if (s.crc) enc.push_back("-p");
    }
    enc.push_back(input);
    enc.push_back("out.mpa");
    return RunProgram(*program, enc, d);
}

// Builds one file in its own directory; the error names the failing step.
bool BuildSound(const SoundRecipe& s, const fs::path& dir, Bytes* out, std::string* error) {
    // The steps hand files to each other under set names such as out.wav and out.mpa, so two
    // sounds must not share a directory.
    const std::string d = dir.string();
    if (s.speech) {
        if (!RunProgram("espeak-ng",
                        {"-v", "en-us+m3", "-s", "165", "-p", "35", "-w", "speech.wav", s.speech}, d)) {
            *error = "espeak-ng failed";
            return false;
        }
    }
    for (const Args& a : s.sox)
        if (!RunProgram("sox", a, d)) {
            *error = "sox failed";
            return false;
        }
    // Both encodes start from this uncompressed file, so the level correction does not put the
    // sound through the codec's losses twice.
    std::string input = "out.wav";
    if (s.loop) {
        Bytes wav;
        Pcm pcm;
        if (!ReadWhole(d + "/out.wav", &wav) || !ParseWav(wav, &pcm) || !CrossFadeLoop(&pcm) ||
            !WriteBytesToFile(d + "/loop.wav", WriteWav(pcm))) {
            *error = "the loop's cross-fade failed";
            return false;
        }
        input = "loop.wav";
    }
    // Encoded, then measured through a decode and encoded once more with the
    // gain that puts the decoded peak on the recipe's: the encoders lose up
    // to 2 dB of peak on some of these sounds.
    std::string program;
    if (!Encode(s, input, d, &program)) {
        *error = program + " failed";
        return false;
    }
    Bytes decoded;
    Pcm pcm;
    if (!RunProgram("lame",
                    {"--quiet", "--decode", s.codec == Codec::Layer2 ? "--mp2input" : "--mp3input", "out.mpa",
                     "decoded.wav"},
                    d) ||
        !ReadWhole(d + "/decoded.wav", &decoded) || !ParseWav(decoded, &pcm)) {
        *error = "lame --decode failed";
        return false;
    }
    int32_t top = 0;
    // Widened before abs, since 32768, the size of the lowest 16-bit sample, does not fit in 16
    // bits.
    for (int16_t v : pcm.samples) top = std::max(top, std::abs(static_cast<int32_t>(v)));
    // Silence has no peak to correct, and the logarithm of zero would be minus infinity.
    if (top > 0) {
        // A decoded peak of 23198 is -3 dBFS, so a recipe at -1 gets a correction of +2.00 dB.
        // Differences of up to 0.2 dB are left alone, which saves the second encode.
        const double correction = s.peak - 20.0 * std::log10(top / 32768.0);
        if (std::fabs(correction) > 0.2) {
            char gain[32];
            std::snprintf(gain, sizeof(gain), "%.2f", correction);
            if (!RunProgram("sox", {"-R", "-D", input, "level.wav", "gain", gain}, d) ||
                !Encode(s, "level.wav", d, &program)) {
                *error = "the level correction failed";
                return false;
            }
        }
    }
    if (!ReadWhole(d + "/out.mpa", out) || out->empty()) {
        *error = program + " wrote nothing";
        return false;
    }
    // Comes last because lame has to decode the plain stream for the measurement. XOR with the
    // same byte a second time restores the data.
    for (uint8_t& b : *out) b ^= SoundScrambleByte;
    return true;
}

}  // namespace

// Gives the members in recipe order, or an empty list after any failure, with the reason on
// stderr.
std::vector<Member> SoundsGroup(const Context& ctx) {
    for (const char* p : kPrograms)
        if (FindProgram(p).empty()) {
            std::fprintf(stderr, "zdat make-demo: sounds: the program %s is missing (see scripts/deps.sh)\n",
                         p);
            return {};
        }
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    // mkdtemp replaces the six X's in this string itself, so root may be taken from it only after
    // the call.
    std::string templ = (ec ? fs::path("/tmp") : base).string() + "/zdat-sounds-XXXXXX";
    if (!mkdtemp(templ.data())) {
        std::fprintf(stderr, "zdat make-demo: sounds: cannot make a temporary directory\n");
        return {};
    }
    const fs::path root = templ;
    const std::vector<SoundRecipe> recipes = Recipes();
    // Both lists are sized beforehand and each job writes only to its own index. The jobs
    // therefore need no lock, and the result's order does not depend on which finishes first.
    std::vector<Member> members(recipes.size());
    std::vector<std::string> errors(recipes.size());
    ParallelFor(ctx.jobs, static_cast<int32_t>(recipes.size()), [&](int32_t i) {
        const SoundRecipe& s = recipes[static_cast<size_t>(i)];
        const std::string name = s.speech ? SpeechMember(s.member) : s.member;
        const fs::path dir = root / std::to_string(i);
        std::error_code e;
        fs::create_directories(dir, e);
        Bytes bytes;
        std::string error;
        if (e || !BuildSound(s, dir, &bytes, &error)) {
            errors[static_cast<size_t>(i)] = name + ": " + (e ? "cannot make its directory" : error);
            return;
        }
        members[static_cast<size_t>(i)] = {name, std::move(bytes), "sounds"};
    });
    // Removes the working files after failures too, program logs included; the messages in errors
    // are what remains.
    fs::remove_all(root, ec);
    bool ok = true;
    // Reports every failed sound before giving up. One failure discards the whole group, so a
    // caller never gets a partial list.
    for (const std::string& e : errors)
        if (!e.empty()) {
            std::fprintf(stderr, "zdat make-demo: sounds: %s\n", e.c_str());
            ok = false;
        }
    if (!ok) return {};
    return members;
}

}  // namespace zdat::demo
