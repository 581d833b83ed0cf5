// zdat decode-sound as a separate program: long streams written in blocks, a
// stream that decodes to no samples, and an output that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/mpeg_reference.h"
#include "support/mpeg_writer.h"
#include "support/oracle.h"

namespace fs = std::filesystem;
using namespace mpegref;

namespace {

struct ToolRun {
    int code = -1;  // the exit code, -1 when ended by a signal
    std::string err;
};

class DecodeSoundTool : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zeph_decode_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string File(const std::string& name) const { return (dir_ / name).string(); }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(File(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::vector<uint8_t> Read(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Runs zdat decode-sound with args; with a trace path, under strace
    // recording its opens and closes there.
    ToolRun DecodeSound(const std::vector<std::string>& args, const std::string& trace = "") const {
        const std::string errPath = File("err.txt");
        const pid_t pid = fork();
        if (pid == 0) {
            if (!std::freopen(errPath.c_str(), "w", stderr)) _exit(127);
            std::vector<std::string> all;
            if (!trace.empty()) {
                // LeakSanitizer cannot run under ptrace: a traced run checks no leaks.
                const char* asan = std::getenv("ASAN_OPTIONS");
                const std::string options =
                    std::string(asan && *asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
                setenv("ASAN_OPTIONS", options.c_str(), 1);
                all = {"strace", "-qq", "-e", "trace=openat,close", "-o", trace};
            }
            all.insert(all.end(), {ZDAT_PATH, "decode-sound"});
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        ToolRun r;
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
        std::ifstream in(errPath);
        std::stringstream ss;
        ss << in.rdbuf();
        r.err = ss.str();
        return r;
    }
    fs::path dir_;
};

std::vector<uint8_t> StereoLayer2(int32_t frames) {
    L12Header h;
    h.layer = 2;
    h.frequencyIndex = 1;  // 48 kHz
    h.bitrateIndex = 12;   // 256 kbit/s
    h.mode = 0;
    return MakeL12Stream(h, false, frames, 11);
}

// Layer III frames (MPEG-1, 128 kbit/s, 44.1 kHz, mono, 417 bytes) whose main
// data would begin 511 bytes back, before the stream: nothing decodes.
std::vector<uint8_t> UndecodableLayer3(int frames) {
    std::vector<uint8_t> frame(417, 0);
    const uint8_t start[] = {0xFF, 0xFB, 0x90, 0xC0, 0xFF, 0x80};
    std::memcpy(frame.data(), start, sizeof start);
    std::vector<uint8_t> stream;
    for (int i = 0; i < frames; ++i) stream.insert(stream.end(), frame.begin(), frame.end());
    return stream;
}

std::vector<uint8_t> FloatBytes(const std::vector<float>& samples) {
    std::vector<uint8_t> b(samples.size() * 4);
    for (size_t i = 0; i < samples.size(); ++i) {
        uint32_t u;
        std::memcpy(&u, &samples[i], 4);
        for (int k = 0; k < 4; ++k) b[4 * i + k] = static_cast<uint8_t>(u >> (8 * k));
    }
    return b;
}

// A stream many output blocks long comes out whole: the same floats as the
// decoder gives in memory, and two bytes a sample in 16 bits.
TEST_F(DecodeSoundTool, LongStreamsComeOutWhole) {
    const std::vector<uint8_t> stream = StereoLayer2(300);  // 2.6 MiB of floats
    Write("long.mp2", stream);
    Decoded direct;
    ASSERT_TRUE(DecodeWithZeph(stream, &direct));
    ASSERT_GT(direct.samples.size() * 4, 8u << 16);
    ASSERT_EQ(DecodeSound({"--float", File("long.mp2"), File("f.raw")}).code, 0);
    EXPECT_TRUE(Read("f.raw") == FloatBytes(direct.samples));
    ASSERT_EQ(DecodeSound({File("long.mp2"), File("s.raw")}).code, 0);
    EXPECT_EQ(Read("s.raw").size(), direct.samples.size() * 2);
}

// A stream whose frames give no samples writes an empty file, in both forms,
// without writing from an empty buffer (a sanitizer build checks that).
TEST_F(DecodeSoundTool, AStreamOfNoSamplesWritesAnEmptyFile) {
    Write("none.mp3", UndecodableLayer3(3));
    for (const char* form : {"--float", "--seed"}) {
        std::vector<std::string> args = {form, File("none.mp3"), File("none.raw")};
        if (std::string(form) == "--seed") args.insert(args.begin() + 1, "3");
        const ToolRun r = DecodeSound(args);
        EXPECT_EQ(r.code, 0) << form << "\n" << r.err;
        EXPECT_TRUE(fs::exists(File("none.raw"))) << form;
        EXPECT_EQ(fs::file_size(File("none.raw")), 0u) << form;
        fs::remove(File("none.raw"));
    }
}

// An output that cannot be written fails with the reason and exit code 1,
// and the output file is closed first (strace sees the close).
TEST_F(DecodeSoundTool, AFailedWriteEndsWithTheReasonAndTheFileClosed) {
    Write("long.mp2", StereoLayer2(40));
    const ToolRun r = DecodeSound({File("long.mp2"), "/nonexistent/dir/out.raw"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err, "zdat decode-sound: cannot write /nonexistent/dir/out.raw\n");

    ZEPH_NEED_ORACLE(std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0, "a working strace");
    const std::string trace = File("trace.txt");
    const ToolRun full = DecodeSound({File("long.mp2"), "/dev/full"}, trace);
    EXPECT_EQ(full.code, 1) << full.err;
    EXPECT_EQ(full.err, "zdat decode-sound: cannot write /dev/full\n");
    std::ifstream in(trace);
    std::string line, fd;
    bool closed = false;
    while (std::getline(in, line)) {
        if (line.find("\"/dev/full\"") != std::string::npos && line.find(" = ") != std::string::npos)
            fd = line.substr(line.rfind(" = ") + 3);
        else if (!fd.empty() && line.rfind("close(" + fd + ")", 0) == 0)
            closed = true;
    }
    EXPECT_FALSE(fd.empty()) << "the output was opened";
    EXPECT_TRUE(closed) << "the output stays open after the failed write";
}

}  // namespace
