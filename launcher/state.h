// The launcher's state, one instance per process, shared by the window's thread and the
// prerequisite worker.
//
// The worker writes the two status texts and the error message; the window's thread reads
// them at every tick and the painter copies them out. They live under one mutex. The
// worker's last act is to publish "finished" with release ordering after its last write of
// the error message, and the window's thread loads it with acquire ordering, so once it
// sees the worker finished it also sees the final error message. Everything else is touched
// by the window's thread alone.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace vornel::launcher {

inline constexpr const char* INITIAL_MAIN_TEXT = "正在打开启动器…";
inline constexpr const char* INITIAL_SECONDARY_TEXT = "请稍候";

struct StatusTexts {
    std::string main;
    std::string secondary;
};

class LauncherState {
  public:
    // Window's thread only.
    std::uint64_t start_time = 0;  // milliseconds of the monotonic clock
    bool light_theme = false;
    int progress_target = 0;  // 0..100
    bool worker_started = false;
    bool launched = false;
    bool error_shown = false;
    std::optional<pid_t> child;               // the started main program
    bool child_ended = false;                 // reaped: it ended
    std::optional<std::uint64_t> first_seen;  // when a window of the child was first found
    std::string ready_file;                   // empty until the launch works it out

    // Both threads, under the lock.
    StatusTexts texts() const;
    void set_main_text(std::string text);
    void set_secondary_text(std::string text);
    void set_texts(std::string main, std::string secondary);
    std::string error() const;
    void set_error(std::string message);

    // The worker's last step; the window's thread reads it.
    void mark_worker_finished() { worker_finished_.store(true, std::memory_order_release); }
    bool worker_finished() const { return worker_finished_.load(std::memory_order_acquire); }

  private:
    mutable std::mutex mutex_;
    StatusTexts texts_{INITIAL_MAIN_TEXT, INITIAL_SECONDARY_TEXT};
    std::string error_;
    std::atomic<bool> worker_finished_{false};
};

}  // namespace vornel::launcher
