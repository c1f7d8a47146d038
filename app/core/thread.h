// Threads and one-shot timers.
//
// Every thread the program starts goes through start_thread, so that an error escaping
// its body reaches the thread hook (the error log) instead of ending the process.
// Background threads end with the process; foreground threads and one-shot timers are
// waited for at exit: main calls wait_for_foreground_work() before it returns.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "core/clock.h"

namespace vornel::core {

// Called with the thread's name and the escaping error. Default: prints to standard error.
using ThreadHook = std::function<void(const std::string& thread_name, std::exception_ptr error)>;
void set_thread_hook(ThreadHook hook);
// Hands an error to the thread hook as if it had escaped the named thread. For code that
// catches a task's error so that the next task still runs, where the error would otherwise
// escape a thread (the window's loaded handlers). Never throws.
void report_thread_error(const std::string& thread_name, std::exception_ptr error);

enum class ThreadKind { background, foreground };

// Starts a thread running body. Foreground threads are counted until they end.
void start_thread(std::string name, std::function<void()> body,
                  ThreadKind kind = ThreadKind::background);

// How start_thread starts the operating-system thread once its body is ready: by default a
// detached std::thread, whose failure (std::system_error, the system's limit) start_thread
// passes on. Replaced only by tests that must see a start fail; an empty launcher restores
// the default.
using ThreadLauncher = std::function<void(std::function<void()> run)>;
void set_thread_launcher(ThreadLauncher launcher);

// A one-shot timer: runs fn once on its own thread after the delay, unless cancelled first.
// A pending timer is foreground work: the process waits for it at exit.
class Timer {
  public:
    Timer(Seconds delay, std::function<void()> fn, std::string name = "timer");
    ~Timer();  // does not cancel: a started timer runs even when its handle goes
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void start();   // a second start throws std::logic_error; after cancel() it does nothing
    void cancel();  // the function will not run if it has not started yet
    bool finished() const;  // the function has run, or the timer was cancelled

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// Starts a timer and returns its handle.
std::shared_ptr<Timer> start_timer(Seconds delay, std::function<void()> fn,
                                   std::string name = "timer");

// Blocks until every foreground thread and pending timer has finished (the exit rule).
// Not to be called from a foreground thread or a timer: it would wait for itself.
void wait_for_foreground_work();
// Number of foreground threads and timers still pending (for tests).
int pending_foreground_work();

}  // namespace vornel::core
