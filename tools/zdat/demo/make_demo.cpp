// zdat make-demo ARCHIVE [--tree DIR] [--jobs N] [--preview DIR]: builds the
// demo archive from the generators, the same members as a loose tree, and a
// manifest beside the archive; then verifies what it wrote.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

// clang-format off
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <zlib.h>

#include "commands.h"
#include "demo/demo.h"
#include "lib/archive_writer.h"

namespace fs = std::filesystem;

namespace zdat::demo {

namespace {

// Touches ASCII letters only, whatever the locale: "a" (97) becomes "A" (65), while digits, dots
// and backslashes stay. It serves as a sort key; the stored member names keep their case.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// The extra backslash added to the name lets the loop flush the last part like the others. With
// dir "out", "RES\UI\QTIPS.J24" becomes "out/RES/UI/QTIPS.J24".
std::string HostPath(const std::string& dir, const std::string& name) {
    std::string p = dir;
    std::string part;
    for (char c : name + "\\") {
        if (c == '\\') {
            p += "/" + part;
            part.clear();
        } else {
            part += c;
        }
    }
    return p;
}

// The zlib version is asked of the library at run time, whereas the libjpeg and libpng ones are
// constants of the headers compiled against.
std::string ToolVersions() {
    char buf[256];
    std::snprintf(buf, sizeof(buf), "zdat make-demo 1; zlib %s; libjpeg %d; libpng %s; compiler %s",
                  zlibVersion(), JPEG_LIB_VERSION, PNG_LIBPNG_VER_STRING, __VERSION__);
    return buf;
}

int Usage() {
    std::fprintf(stderr, "usage: zdat make-demo ARCHIVE [--tree DIR] [--jobs N] [--preview DIR]\n");
    return 2;
}

}  // namespace

// Returns the members sorted by name, or an empty list as the sign of failure. The palette and
// camera come first because the later groups share ctx by reference, possibly on several threads,
// and must only read it.
std::vector<Member> BuildDemoMembers(int32_t jobs, const std::string& previewDir) {
    Context ctx;
    ctx.jobs = jobs;
    ctx.previewDir = previewDir;
    std::vector<Member> members = PaletteGroup(ctx);
    ctx.camera = DemoCamera();
    // Groups after the palette and camera are independent: run them side by
    // side, each into its own slot, and join them in a fixed order.
    std::vector<std::vector<Member>> groups;
    // The position in this list fixes each group's slot and so the order of joining, whichever
    // finishes first.
    std::vector<std::function<std::vector<Member>()>> work = {
        [&] { return TableGroup(ctx); },   [&] { return BallGroup(ctx); },
        [&] { return TuningGroup(ctx); },  [&] { return ScreensGroup(ctx); },
        [&] { return MenusGroup(ctx); },   [&] { return SoundsGroup(ctx); },
        [&] { return LevelsGroup(ctx); },  [&] { return FontsGroup(ctx); },
        [&] { return ShooterGroup(ctx); }, [&] { return PicturesGroup(ctx); },
        [&] { return ExtrasGroup(ctx); }};
    const int32_t count = static_cast<int32_t>(work.size());
    // Sized before any work starts, so each task assigns its own element and no growth moves the
    // others.
    groups.resize(work.size());
    // At this level jobs only chooses between one at a time and all eleven groups at once; the
    // number itself reaches the groups through ctx.jobs.
    ParallelFor(jobs > 1 ? count : 1, count, [&](int32_t i) { groups[i] = work[i](); });
    // A group that failed (the table's baker refusing its output) fails the build.
    for (const auto& g : groups)
        if (g.empty()) return {};
    for (auto& g : groups)
        for (auto& m : g) members.push_back(std::move(m));
    // Names that differ only in case compare equal and keep their joined order, so the result does
    // not depend on thread timing.
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return Upper(a.name) < Upper(b.name); });
    return members;
}

namespace {

// Returns 2 for bad arguments, 1 for a failed build, write or verification, and 0 otherwise.
// Outputs are written one after another, so a late failure leaves the earlier files in place.
int MakeDemo(int argc, char** argv) {
    std::string archive, tree, preview;
    // hardware_concurrency may report 0 when it cannot tell, which the outer max lifts to 1; a
    // 16-thread machine is held to 8.
    int32_t jobs = static_cast<int32_t>(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--tree" || a == "--jobs" || a == "--preview") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "--tree") tree = v;
            if (a == "--preview") preview = v;
            if (a == "--jobs") {
                jobs = std::atoi(v.c_str());
                // atoi gives 0 for text without a leading number, so "--jobs x" is refused here as
                // well. An explicit value may exceed the default's cap of 8.
                if (jobs < 1 || jobs > 256) return Usage();
            }
        } else if (a[0] != '-' && archive.empty()) {
            archive = a;
        } else {
            // Reached by an unknown option, a second archive name, or an option standing last
            // without its value.
            return Usage();
        }
    }
    if (archive.empty()) return Usage();
    std::error_code ec;
    if (!preview.empty()) fs::create_directories(preview, ec);
    const std::vector<Member> members = BuildDemoMembers(jobs, preview);
    if (members.empty()) {
        std::fprintf(stderr, "zdat make-demo: the generators failed\n");
        return 1;
    }
    ArchiveWriter writer;
    std::string manifest = "# " + ToolVersions() + "\n# name\tsize\tcrc32\tgenerator\n";
    for (const Member& m : members) {
        std::string error;
        if (!writer.Add(m.name, m.bytes, &error)) {
            std::fprintf(stderr, "zdat make-demo: %s\n", error.c_str());
            return 1;
        }
        // The inner call with a null buffer yields zlib's starting value. The sum covers the same
        // bytes that were handed to the writer.
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), m.bytes.data(), static_cast<uInt>(m.bytes.size()));
        char line[200];
        // Only the two numbers go through the fixed buffer; name and generator are appended as
        // strings, so a long name is not cut.
        std::snprintf(line, sizeof(line), "\t%zu\t%08lx\t", m.bytes.size(), crc);
        manifest += m.name + line + m.generator + "\n";
    }
    const fs::path parent = fs::path(archive).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    std::string error;
    if (!writer.WriteFile(archive, &error)) {
        std::fprintf(stderr, "zdat make-demo: %s\n", error.c_str());
        return 1;
    }
    if (!WriteBytesToFile(archive + ".manifest", Bytes(manifest.begin(), manifest.end()))) {
        std::fprintf(stderr, "zdat make-demo: cannot write %s.manifest\n", archive.c_str());
        return 1;
    }
    // The help pages the game opens ("ZEPHRANT.CHM" stands for the folder).
    const fs::path help = (parent.empty() ? fs::path(".") : parent) / "ZEPHRANT";
    // An existing folder is no error, and success clears ec, so the test in the loop speaks of
    // this call alone.
    fs::create_directories(help, ec);
    for (const auto& [file, html] : HelpPages()) {
        if (ec || !WriteBytesToFile((help / file).string(), Bytes(html.begin(), html.end()))) {
            std::fprintf(stderr, "zdat make-demo: cannot write %s\n", (help / file).string().c_str());
            return 1;
        }
    }
    if (!tree.empty()) {
        for (const Member& m : members) {
            const std::string path = HostPath(tree, m.name);
            fs::create_directories(fs::path(path).parent_path(), ec);
            if (ec || !WriteBytesToFile(path, m.bytes)) {
                std::fprintf(stderr, "zdat make-demo: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    // Comes last and starts from the written file's path, not the members in memory. Every
    // complaint is printed before the exit code is chosen.
    const std::vector<std::string> broken = VerifyDemo(archive);
    for (const std::string& b : broken) std::fprintf(stderr, "zdat make-demo: verify: %s\n", b.c_str());
    return broken.empty() ? 0 : 1;
}

}  // namespace

}  // namespace zdat::demo

// Stands at global scope, hence the qualified name; MakeDemo is still visible there because its
// unnamed namespace belongs to this same source file.
ZDAT_COMMAND("make-demo",
             "ARCHIVE [--tree DIR] [--jobs N] [--preview DIR]: build and verify the demo data (help pages in "
             "ZEPHRANT/ beside the archive)",
             zdat::demo::MakeDemo);
