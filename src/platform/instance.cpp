#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/platform_internal.h"
#include "platform/process.h"
#include "platform/window.h"

namespace plat {

namespace {

int g_lockFd = -1;
std::string g_lockPath;
int g_listenFd = -1;
bool g_headlessInstance = false;
// The class name to answer for; kept so a listener that could not start
// (the copy we restarted from still held the name) is tried again.
std::string g_listenClass;
uint32_t g_lastListenTry = 0;

std::string TextKey(const std::string& s) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// A key of the working directory, so that headless runs in different folders
// (parallel tests) never meet while two runs in one folder still do.
std::string FolderKey() { return TextKey(WorkingDirectory()); }

// The lock file's path: in the user's runtime folder, never in the data
// folder (which may be read-only, and is no place for it). In a folder shared
// by all users the name also carries the user id, so users never stand in
// each other's way.
std::string LockPath(const std::string& name) {
    if (const char* d = std::getenv("ZEPHRANT_LOCK_DIR"); d && *d)
        return std::string(d) + "/" + name + ".lock";
    const std::string key = IsHeadless() ? "-" + FolderKey() : "";
    if (const char* d = std::getenv("XDG_RUNTIME_DIR"); d && *d == '/')
        return std::string(d) + "/" + name + key + ".lock";
    std::string tmp = "/tmp";
    if (const char* d = std::getenv("TMPDIR"); d && *d == '/') tmp = d;
    return tmp + "/" + name + "-" + std::to_string(getuid()) + key + ".lock";
}

// The listener's address: an abstract socket (no file), one per user and
// class name, so instances of other users never meet.
bool InstanceAddress(const char* className, sockaddr_un* addr, socklen_t* len) {
    std::string name = "zephrant-" + std::to_string(getuid()) + "-" + className;
    // A lock folder of its own makes a world of instances of its own
    // (parallel window tests), for the listener as for the lock.
    const char* lockDir = std::getenv("ZEPHRANT_LOCK_DIR");
    if (lockDir && *lockDir) name += "-" + TextKey(lockDir);
    if (name.size() + 1 > sizeof addr->sun_path) return false;
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    std::memcpy(addr->sun_path + 1, name.data(), name.size());
    *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

}  // namespace

bool AcquireNamedLock(const char* name, bool* existed) {
    if (existed) *existed = false;
    if (g_lockFd >= 0) return true;
    if (!name || !*name || std::strchr(name, '/')) return false;
    std::string path = LockPath(name);
    // The holder removes the file when it lets go; a lock taken on a file
    // that was removed meanwhile guards nothing, so that case tries again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) return false;
        struct stat held, named;
        if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            close(fd);
            return false;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (existed) *existed = (errno == EWOULDBLOCK);
            close(fd);
            return false;
        }
        if (stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
            g_lockFd = fd;
            g_lockPath = path;
            return true;
        }
        close(fd);
    }
    return false;
}

void ReleaseNamedLock() {
    if (g_lockFd < 0) return;
    // Removed while still held, so no one can lock the old file after us.
    unlink(g_lockPath.c_str());
    g_lockPath.clear();
    flock(g_lockFd, LOCK_UN);
    close(g_lockFd);
    g_lockFd = -1;
}

bool HoldsNamedLock() { return g_lockFd >= 0; }

bool ActivateRunningInstance(const char* className) {
    if (!className) return false;
    if (IsHeadless()) return g_headlessInstance;
    sockaddr_un addr;
    socklen_t len;
    if (!InstanceAddress(className, &addr, &len)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool found = connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    if (found) {
        char request = 'A';
        (void)!write(fd, &request, 1);
    }
    close(fd);
    return found;
}

bool ListenAsInstance(const char* className) {
    if (IsHeadless() || g_listenFd >= 0 || !className) return g_listenFd >= 0;
    g_listenClass = className;
    g_lastListenTry = MultimediaTimeMs();
    sockaddr_un addr;
    socklen_t len;
    if (!InstanceAddress(className, &addr, &len)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return false;
    }
    g_listenFd = fd;
    return true;
}

void StopListeningAsInstance() {
    g_listenClass.clear();
    if (g_listenFd < 0) return;
    close(g_listenFd);
    g_listenFd = -1;
}

namespace headless {
void SetRunningInstance(bool present) { g_headlessInstance = present; }
}  // namespace headless

namespace detail {

void PollInstanceRequests() {
    if (g_listenFd < 0) {
        if (g_listenClass.empty() || MultimediaTimeMs() - g_lastListenTry < 1000) return;
        std::string cls = g_listenClass;
        ListenAsInstance(cls.c_str());
        if (g_listenFd < 0) return;
    }
    for (;;) {
        int c = accept4(g_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        close(c);
        // Another copy was started: show ourselves instead.
        BringMainWindowToFront();
    }
}

void ResetInstanceState() {
    ReleaseNamedLock();
    StopListeningAsInstance();
    g_headlessInstance = false;
}

}  // namespace detail

}  // namespace plat
