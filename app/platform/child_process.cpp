/*
 * Runs a program to completion with posix_spawn and collects its standard output and standard
 * error in memory under a deadline. The child starts in a new process group, with standard input
 * from /dev/null and only the two pipe write ends as output. The parent closes its copies of those
 * ends, then polls both read ends and a pidfd until the pipes reach end and the process has
 * exited, or until time runs out. On timeout, or when the program has ended but its pipes are
 * still open, the whole group is killed; the child is reaped in both cases.
 */
#include "platform/child_process.h"

#include "platform/detail/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

extern char** environ;

namespace vornel::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor and closes it on destruction or reset; -1 means none.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

using detail::SpawnActions;

using detail::SpawnAttr;

void make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    // O_CLOEXEC keeps these ends out of the child; only the copies that dup2 places on descriptors
    // 1 and 2 stay open across exec.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw ChildStartError(std::string("无法创建管道: ") + std::strerror(errno));
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
}

// The environment of the child: ours, with the request's entries replacing or added.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string item = *entry;
        const std::size_t eq = item.find('=');
        // An entry without "=" is keyed by the whole entry.
        const std::string key = eq == std::string::npos ? item : item.substr(0, eq);
        // Inherited entries whose key the request sets are dropped, so each such key appears once,
        // with the request's value.
        if (!extra.count(key)) env.push_back(item);
    }
    for (const auto& [key, value] : extra) env.push_back(key + "=" + value);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& items) {
    std::vector<char*> out;
    // The pointers point into items, which must stay alive and unchanged until the spawn.
    for (auto& item : items) out.push_back(item.data());
    out.push_back(nullptr);
    return out;
}

// Reads what is available; false at end of pipe.
bool drain(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            // A read shorter than the buffer is taken as everything available for now, while a
            // full read reads again.
            if (static_cast<std::size_t>(n) < sizeof buffer) return true;
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        // EAGAIN on the nonblocking end means nothing more yet; any other error is treated like
        // end of pipe.
        if (errno == EAGAIN) return true;
        return false;
    }
}

class PosixChildRunner final : public ChildRunner {
  public:
    ChildResult run(const ChildRequest& request) override {
        if (request.argv.empty()) throw ChildStartError("没有要启动的程序");
        Fd out_read, out_write, err_read, err_write;
        make_pipe(out_read, out_write);
        make_pipe(err_read, err_write);
        ::fcntl(out_read.get(), F_SETFL, O_NONBLOCK);
        ::fcntl(err_read.get(), F_SETFL, O_NONBLOCK);

        SpawnActions actions;
        // Standard input reads /dev/null, so a program waiting on input sees end at once.
        posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(actions.get(), out_write.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(actions.get(), err_write.get(), STDERR_FILENO);
        // Every descriptor above standard error is closed in the child, whatever the parent holds
        // open.
        posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
        SpawnAttr attr;
        posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child the leader of a new group whose id is its pid, which is what
        // kill(-pid, ...) below targets.
        posix_spawnattr_setpgroup(attr.get(), 0);

        std::vector<std::string> args = request.argv;
        std::vector<std::string> env = child_environment(request.extra_env);
        std::vector<char*> argv = pointers(args);
        std::vector<char*> envp = pointers(env);
        pid_t pid = 0;
        // posix_spawn takes the path as given, without searching PATH.
        const int rc = ::posix_spawn(&pid, args[0].c_str(), actions.get(), attr.get(), argv.data(),
                                     envp.data());
        if (rc != 0) throw ChildStartError("无法启动 " + args[0] + ": " + std::strerror(rc));
        // Closing the parent's write ends lets the reads reach end once the child and its
        // descendants close theirs.
        out_write.reset();
        err_write.reset();
        Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

        ChildResult result;
        const auto deadline = Clock::now() + request.timeout;
        // If pidfd_open failed, exited starts true and the loop waits only for the pipes.
        bool out_open = true, err_open = true, exited = pidfd.get() < 0;
        while (out_open || err_open || !exited) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                result.timed_out = true;
                break;
            }
            pollfd fds[3];
            int count = 0;
            int out_i = -1, err_i = -1, pid_i = -1;
            if (out_open) {
                out_i = count;
                fds[count++] = {out_read.get(), POLLIN, 0};
            }
            if (err_open) {
                err_i = count;
                fds[count++] = {err_read.get(), POLLIN, 0};
            }
            if (!exited) {
                pid_i = count;
                fds[count++] = {pidfd.get(), POLLIN, 0};
            }
            const int ready = ::poll(fds, static_cast<nfds_t>(count),
                                     static_cast<int>(std::min<long long>(left.count(), 1000)));
            // A poll error other than EINTR ends the loop with whatever has been collected so far.
            if (ready < 0 && errno != EINTR) break;
            // An interrupted or timed-out poll starts the next round, which rechecks the deadline.
            if (ready <= 0) continue;
            if (out_i >= 0 && fds[out_i].revents) out_open = drain(out_read.get(), result.out);
            if (err_i >= 0 && fds[err_i].revents) err_open = drain(err_read.get(), result.err);
            // A readable pidfd means the process has exited; its status is collected by waitpid
            // after the loop.
            if (pid_i >= 0 && fds[pid_i].revents) exited = true;
        }
        // On timeout the group is killed first, so the waitpid below does not wait on a running
        // child.
        if (result.timed_out) ::kill(-pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A grandchild may still hold a pipe after the program ended normally; the group
        // goes with it so that nothing outlives the call.
        if (!result.timed_out && (out_open || err_open)) ::kill(-pid, SIGKILL);
        // exit_code is set only for a normal exit; a child ended by a signal leaves ChildResult's
        // default.
        if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
        return result;
    }
};

}  // namespace

ChildRunner& system_child_runner() {
    // One runner, created on first use, serves every caller and holds no state between runs.
    static PosixChildRunner runner;
    return runner;
}

}  // namespace vornel::platform
