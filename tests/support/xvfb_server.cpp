/*
 * Starts Xvfb as a child process with -displayfd pointing at a pipe, reads the display number it
 * writes there, and on destruction stops it with SIGTERM, escalating to SIGKILL after about a
 * second.
 */
#include "support/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vornel::test {

namespace {

constexpr int START_TIMEOUT_MS = 15000;

// Reads the display number that Xvfb writes to the pipe once it is ready for clients.
std::string read_display_number(int fd) {
    std::string number;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The 15 s limit applies to each byte, not to the whole number.
        if (poll(&p, 1, START_TIMEOUT_MS) <= 0)
            throw std::runtime_error("Xvfb did not report its display");
        char c;
        const auto n = read(fd, &c, 1);
        // A zero return is end of file: every write end is closed, so the child exited or exec
        // failed.
        if (n <= 0) throw std::runtime_error("Xvfb ended before it reported its display");
        if (c == '\n') break;
        number += c;
    }
    if (number.empty()) throw std::runtime_error("Xvfb reported an empty display number");
    return number;
}

}  // namespace

XvfbServer::XvfbServer() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const std::string write_fd = std::to_string(fds[1]);
    std::vector<std::string> args{"Xvfb",         "-displayfd", write_fd, "-screen", "0",
                                  "1280x1024x24", "-nolisten",  "tcp",    "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The server ends with the test process, even when that one is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp("Xvfb", argv.data());
        // This is reached only when exec fails; _exit skips the parent's atexit handlers and
        // buffered output.
        _exit(127);
    }
    // Without this close, a dead child would never produce end of file, and the read would wait
    // for the time-out.
    close(fds[1]);
    try {
        display_ = ":" + read_display_number(fds[0]);
    } catch (...) {
        close(fds[0]);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw;
    }
    close(fds[0]);
}

XvfbServer::~XvfbServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Fifty checks 20 ms apart give the server about a second to exit after SIGTERM.
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        usleep(20000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

}  // namespace vornel::test
