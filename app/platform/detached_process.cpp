#include "platform/detached_process.h"

#include "core/thread.h"
#include "platform/detail/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace vornel::platform {

namespace {

DetachedStart failed(int code) {
    DetachedStart out;
    out.error_code = code;
    out.error = std::strerror(code);
    return out;
}

bool holds_nul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

}  // namespace

DetachedStart spawn_detached(const std::vector<std::string>& argv,
                             const std::filesystem::path& working_folder) {
    if (argv.empty() || argv[0].empty()) return failed(EINVAL);
    for (const std::string& arg : argv)
        if (holds_nul(arg)) return failed(EINVAL);
    const std::string folder = working_folder.string();
    if (holds_nul(folder)) return failed(EINVAL);

    detail::SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    // The folder change comes last so that a relative program path is taken in it, as a
    // started program's own working folder would.
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(actions.get(), folder.c_str());
    detail::SpawnAttr attr;
    posix_spawnattr_setflags(attr.get(),
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(attr.get(), &none);
    // Caught signals are reset by the exec itself; ignored ones would be inherited.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int sig :
         {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(attr.get(), &defaults);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, args[0], actions.get(), attr.get(), args.data(), environ);
    if (rc != 0) return failed(rc);

    // The child stays ours until it ends; collecting it keeps no zombie behind.
    core::start_thread("detached-reaper", [pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    });
    DetachedStart out;
    out.pid = static_cast<int>(pid);
    return out;
}

}  // namespace vornel::platform
