/*
 * Times callables and child programs on the steady clock, reduces samples to order statistics, and
 * probes loopback TCP ports. run_program and run_child both build a null-terminated char* array
 * pointing into the caller's strings, so argv must stay unchanged until the spawn returns;
 * run_child also pipes the child's standard output and reads its rusage. time_peer_runs repeats
 * run_program and drops the first run, and wait_for polls accepts.
 */
#include "bench_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <thread>

extern char** environ;

namespace vornel::bench {

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double time_once(const std::function<void()>& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return ms_since(start);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Figures figures(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // For 10 values the index is min(9, 9) = 9, for 250 it is min(249, 247) = 247, and for 1 value
    // it is 0.
    const std::size_t p99 = std::min(values.size() - 1, (values.size() * 99) / 100);
    return {values[values.size() / 2], values[p99]};
}

int run_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // posix_spawnp takes char* const[], so the const is cast away; the strings are only read.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<std::vector<double>> time_peer_runs(const std::vector<std::string>& argv, int runs) {
    std::vector<double> times;
    // runs + 1 spawns: runs = 5 starts the peer 6 times and keeps 5 timings.
    for (int i = 0; i < runs + 1; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const int code = run_program(argv);
        const double ms = ms_since(start);
        if (code != 0) {
            std::fprintf(stderr, "%s failed (%d); install it with scripts/setup.sh --bench\n",
                         argv.empty() ? "the peer" : argv[0].c_str(), code);
            return std::nullopt;
        }
        if (i > 0) times.push_back(ms);
    }
    return times;
}

std::vector<std::string> curl_json_post(const std::string& url, const std::string& body_file,
                                        const std::string& bearer_key,
                                        const std::vector<std::string>& tls_args) {
    // --noproxy * keeps loopback URLs off any configured proxy; --fail makes an HTTP error a
    // non-zero exit, which run_program reports.
    std::vector<std::string> argv = {"curl", "-sS", "-o", "/dev/null", "--noproxy", "*", "--fail"};
    argv.insert(argv.end(), tls_args.begin(), tls_args.end());
    for (const std::string& header :
         {std::string("Content-Type: application/json"), "Authorization: Bearer " + bearer_key,
          std::string("Expect:"), std::string("Accept:")}) {
        argv.push_back("-H");
        argv.push_back(header);
    }
    argv.push_back("--data-binary");
    // The @ prefix makes curl read the body from the file, and --data-binary sends it byte for
    // byte.
    argv.push_back("@" + body_file);
    argv.push_back(url);
    return argv;
}

ChildRun run_child(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ChildRun run;
    int fds[2];
    if (::pipe(fds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the pipe's write end and both original descriptors are
    // closed, so fd 1 is its only writer.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return run;
    }
    char buffer[4096];
    // Output is drained before waiting, so a child writing more than the pipe holds cannot block
    // forever.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    // The time covers the spawn, the whole output read and the reap.
    run.ms = ms_since(start);
    // On Linux ru_maxrss is in kilobytes.
    run.peak_kb = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string command_output(const std::string& command, bool empty_on_failure) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            out.append(buffer, n);
        }
        // pclose gives the wait status, so a non-zero exit and a signal both count as failure.
        if (::pclose(pipe) != 0 && empty_on_failure) out.clear();
    }
    return out;
}

int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

bool wait_for(int port) {
    // 100 tries 100 ms apart, about 10 s plus the connect attempts.
    for (int i = 0; i < 100; ++i) {
        if (accepts(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace vornel::bench
