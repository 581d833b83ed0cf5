/*
 * Starts other programs without a shell, finds the program's own file and reads two settings.
 * Restarting and opening documents first offer the action to the backend's record call, and start
 * a process only when that returns false. Help topics are turned into file addresses and take the
 * same way as documents. Both settings come from an environment variable or, when it is not set,
 * from a one-line file in the user's configuration folder.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/backend.h"
#include "platform/backend_internal.h"

extern char** environ;

namespace plat {

namespace {

std::string Joined(const std::string& first, const std::vector<std::string>& rest) {
    std::string s = first;
    for (const std::string& a : rest) s += " " + a;
    return s;
}

// Starts a program (by path, or searched on PATH) and reaps it in the
// background, so no child is left as a zombie and we never wait for it.
bool Spawn(const std::string& program, const std::vector<std::string>& args, bool searchPath) {
    // The strings must all be in place before pointers to them are taken, since growing the vector
    // would move them.
    std::vector<std::string> argvStore;
    argvStore.push_back(program);
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvStore) argv.push_back(a.data());
    // The argument array has to end with a null pointer.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child keeps only the standard streams; everything else of ours is
    // opened close-on-exec, and the lock file in particular must not leak.
    pid_t pid = 0;
    // The spawn calls return the error number directly, so the result is compared with zero and
    // errno is not used.
    int rc = searchPath ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                        : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // The thread holds its own copy of pid, so it can outlive this call. A wait interrupted by a
    // signal is repeated.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

// A file path as the path part of a file address.
std::string PercentEncodePath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned bytes keep c >> 4 within 0..15 for values above 127 too. A space becomes %20, and a
    // # in a file name becomes %23, so it isn't taken for the start of an anchor.
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                     c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string OwnExecutablePath() {
    char buf[PATH_MAX + 1];
    // readlink adds no terminating zero; asking for PATH_MAX leaves one byte of the buffer for it.
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return {};
    buf[n] = 0;
    return std::string(buf, static_cast<size_t>(n));
}

bool StartProgram(const std::string& path, const std::vector<std::string>& args) {
    if (path.empty()) return false;
    return Spawn(path, args, false);
}

std::vector<std::string> RestartArguments(const std::vector<std::string>& extra) {
    std::vector<std::string> args = PlatformSwitches();
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

bool RestartSelf(const std::vector<std::string>& extra) {
    std::string self = OwnExecutablePath();
    if (self.empty()) return false;
    std::vector<std::string> args = RestartArguments(extra);
    // The SDL backend's record returns false, so there the start goes ahead.
    if (detail::Ops().record(Joined("restart " + self, args))) return true;
    return StartProgram(self, args);
}

bool OpenDocument(const std::string& target) {
    if (target.empty() || target[0] == '-') return false;
    if (detail::Ops().record("open " + target)) return true;
    return Spawn("xdg-open", {target}, true);
}

bool OpenHelp(const std::string& file, const std::string& topic) {
    if (file.empty()) return false;
    if (detail::Ops().record("help " + file + (topic.empty() ? "" : " " + topic))) return true;
    std::string folder = file;
    size_t dot = folder.rfind('.');
    // A dot followed by a slash belongs to a folder name, so docs.v2/help stays whole.
    if (dot != std::string::npos && folder.find('/', dot) == std::string::npos) folder.resize(dot);
    std::string page = topic;
    if (page.rfind("::/", 0) == 0) page = page.substr(3);
    if (page.empty()) page = "index.htm";
    std::string anchor;
    // The anchor is split off before encoding, which would otherwise turn its # into %23.
    size_t hash = page.find('#');
    if (hash != std::string::npos) {
        anchor = page.substr(hash);
        page.resize(hash);
    }
    std::string path = folder + "/" + page;
    // A file address needs an absolute path.
    if (path[0] != '/') path = WorkingDirectory() + "/" + path;
    return OpenDocument("file://" + PercentEncodePath(path) + anchor);
}

// The change applies to the whole process, including relative paths used by other threads.
bool SetWorkingDirectory(const std::string& path) { return !path.empty() && chdir(path.c_str()) == 0; }

std::string WorkingDirectory() {
    char buf[PATH_MAX + 1];
    if (!getcwd(buf, sizeof buf)) return {};
    return buf;
}

namespace {

// The first line of $XDG_CONFIG_HOME/zephrant/NAME (~/.config when unset),
// without its line end; false when there is none or it is longer than 1023 bytes.
bool ReadConfigLine(const char* name, std::string* value) {
    std::string dir;
    // A relative XDG_CONFIG_HOME is ignored and HOME is used instead.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        dir = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        dir = std::string(home) + "/.config";
    } else {
        return false;
    }
    // Without O_NONBLOCK, opening a named pipe could wait forever for a writer; the fstat check
    // then refuses whatever is not a regular file.
    int fd = open((dir + "/zephrant/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    // Read a little more than the limit: anything longer is refused anyway.
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    if (n <= 0) return false;
    value->assign(buf, static_cast<size_t>(n));
    size_t eol = value->find('\n');
    // A full buffer without a line end means the line may go on, so it is refused and not cut
    // short.
    if (eol == std::string::npos && static_cast<size_t>(n) == sizeof buf) return false;
    if (eol != std::string::npos) value->resize(eol);
    if (!value->empty() && value->back() == '\r') value->pop_back();
    return true;
}

}  // namespace

bool ReadInstallPathValue(std::string* out) {
    if (!out) return false;
    out->clear();
    std::string value;
    // A variable that is set but empty still wins over the file, and the check below then refuses
    // it.
    if (const char* env = std::getenv("ZEPHRANT_INSTALL_PATH")) {
        value = env;
    } else if (!ReadConfigLine("install-path", &value)) {
        return false;
    }
    if (value.empty() || value.find('\0') != std::string::npos) return false;
    // The longest path accepted has 258 bytes: 259 + 1 already reaches the limit of 260.
    if (value.size() + 1 >= kMaxInstallPathBytes) return false;
    *out = value;
    return true;
}

bool ReadScoreHostValue(std::string* out) {
    if (!out) return false;
    out->clear();
    std::string value;
    // Follows the same precedence as the install path, but sets no length limit of its own.
    if (const char* env = std::getenv("ZEPHRANT_SCORE_HOST")) {
        value = env;
    } else if (!ReadConfigLine("score-host", &value)) {
        return false;
    }
    if (value.empty() || value.find('\0') != std::string::npos) return false;
    *out = value;
    return true;
}

}  // namespace plat
