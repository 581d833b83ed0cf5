/*
 * Starts one Xvfb child, learns its display number through a pipe and exports it as DISPLAY. The
 * result is kept for the whole process, and an exit handler ends the child. A test calls
 * UseOwnXServer before it opens a display, as a connection already open does not follow the
 * variable.
 */
#include "support/x11_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace zeph_test {

namespace {

pid_t g_server = -1;

void StopServer() {
    if (g_server <= 0) return;
    kill(g_server, SIGTERM);
    // Waiting reaps the child, so the server is gone before this process ends.
    waitpid(g_server, nullptr, 0);
    g_server = -1;
}

bool StartServer(std::string* why) {
    int fds[2];
    if (pipe(fds) != 0) {
        *why = "no pipe";
        return false;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        *why = "no fork";
        return false;
    }
    if (pid == 0) {
        // A test killed by its timeout takes its server with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after the prctl call; a changed parent
        // id shows that it died before.
        if (getppid() != parent) _exit(127);
        close(fds[0]);
        // Its notes on the displays it finds taken are no test's output.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) dup2(quiet, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-noreset",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        // Reached only when execlp failed. _exit skips the exit handlers and stream buffers
        // inherited from the test.
        _exit(127);
    }
    // While the parent held its own copy of the write end, a dead child would never show as end of
    // file in the loop below.
    close(fds[1]);
    // The server writes its display number and a newline once it listens.
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < end) {
        pollfd p{fds[0], POLLIN, 0};
        // Waking every 100 ms lets the loop check its 30-second limit even when nothing is
        // written.
        if (poll(&p, 1, 100) <= 0) continue;
        char c = 0;
        // One byte at a time: "99" and a newline give number "99", and DISPLAY becomes ":99".
        if (read(fds[0], &c, 1) != 1) break;
        if (c == '\n')
            done = true;
        else
            number += c;
    }
    close(fds[0]);
    if (!done || number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        *why = "Xvfb did not start";
        return false;
    }
    g_server = pid;
    std::atexit(StopServer);
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

}  // namespace

bool UseOwnXServer(std::string* why) {
    static std::string firstWhy;
    // Initialised once, after firstWhy, which StartServer may write to. An empty DISPLAY counts as
    // none.
    static const bool ok = StartServer(&firstWhy) || (std::getenv("DISPLAY") && *std::getenv("DISPLAY"));
    if (!ok) *why = firstWhy + " and no DISPLAY";
    return ok;
}

}  // namespace zeph_test
