// Runs the real VornelPrinter as a child process in an installed-like tree in a temporary
// folder: <root>/app/VornelPrinter (a copy, so that its own folder is "app"), the test page
// as <root>/app/app65.html, <root>/data and <root>/logs.
#pragma once

#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vornel::shell::testing {

namespace fs = std::filesystem;

// The program takes the machine-wide single-instance mutex, so two tests that run it at
// the same time (ctest -j) would see each other's program as a running instance: the later
// start would wait 6 s for a window on its own display and print a notice. Tests that run
// the program take turns through this lock, from the tree's creation to its removal.
class ProgramTurn {
  public:
    ProgramTurn()
        : fd_(::open("/tmp/vornel-test-programs.lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~ProgramTurn() {
        if (fd_ >= 0) ::close(fd_);
    }
    ProgramTurn(const ProgramTurn&) = delete;
    ProgramTurn& operator=(const ProgramTurn&) = delete;

  private:
    int fd_;
};

struct InstalledTree {
    ProgramTurn turn;  // first: held while the tree exists
    vornel::test::TempDir dir{"installed"};
    fs::path root = dir.path();
    fs::path app = root / "app";
    fs::path program = app / "VornelPrinter";
    fs::path data = root / "data";
    fs::path logs = root / "logs";

    InstalledTree() {
        fs::create_directories(app);
        fs::create_directories(data);
        fs::create_directories(logs);
        fs::create_directories(root / "home");
        fs::copy_file(VORNEL_PRINTER_EXE, program);
        fs::copy_file(VORNEL_TEST_PAGE, app / "app65.html");
    }
};

struct ProgramResult {
    bool exited = false;  // ended by exit (status) rather than by a signal
    int status = -1;
    int signal = 0;
    std::string out;
    std::string err;
};

class ChildProgram {
  public:
    // Starts the program with only the given variables (and PATH), standard input from
    // /dev/null and its output into files in the tree.
    // `name` sets two programs of one tree apart: their output goes to <name>stdout.txt and
    // <name>stderr.txt.
    ChildProgram(const InstalledTree& tree, std::map<std::string, std::string> vars,
                 const std::string& name = "")
        : out_path_(tree.root / (name + "stdout.txt")),
          err_path_(tree.root / (name + "stderr.txt")) {
        vars.emplace("PATH", "/usr/bin:/bin");
        vars.emplace("HOME", (tree.root / "home").string());
        vars.emplace("LANG", "C.UTF-8");
        std::vector<std::string> env_text;
        for (const auto& [k, v] : vars) env_text.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string program = tree.program.string();
        char* argv[] = {program.data(), nullptr};
        const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid_ = -1;
    }
    ~ChildProgram() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    // Waits for the end at most `seconds`; nothing when it is still running.
    std::optional<ProgramResult> wait(double seconds) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int raw = 0;
        while (true) {
            const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
            if (done == pid_) break;
            if (done < 0 || std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        reaped_ = true;
        ProgramResult r;
        r.exited = WIFEXITED(raw);
        r.status = r.exited ? WEXITSTATUS(raw) : -1;
        r.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
        r.out = vornel::test::read_file_or_empty(out_path_);
        r.err = vornel::test::read_file_or_empty(err_path_);
        return r;
    }

  private:
    fs::path out_path_;
    fs::path err_path_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

}  // namespace vornel::shell::testing
