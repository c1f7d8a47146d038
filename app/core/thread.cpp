// Threads and one-shot timers, with the foreground count that the exit waits on.
//
// The process-wide state is created once and never destroyed: detached background threads
// may still run (and report errors) while static objects are being torn down at exit.
#include "core/thread.h"

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vornel::core {

namespace {

void print_to_stderr(const std::string& thread_name, std::exception_ptr error) {
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "unknown error";
    }
    std::cerr << "Exception in thread " << thread_name << ":\n" << text << std::endl;
}

struct Registry {
    std::mutex mutex;
    std::condition_variable idle;  // signalled when foreground reaches zero
    int foreground = 0;
    ThreadHook hook = print_to_stderr;
    ThreadLauncher launcher;  // empty: a detached std::thread
};

Registry& registry() {
    static Registry* const r = new Registry;
    return *r;
}

void add_foreground() {
    std::lock_guard lock(registry().mutex);
    ++registry().foreground;
}

void remove_foreground() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (--r.foreground == 0) r.idle.notify_all();
}

// Hands an escaping error to the hook. The hook's own failure must not end the process.
void report(const std::string& name, std::exception_ptr error) {
    ThreadHook hook;
    {
        std::lock_guard lock(registry().mutex);
        hook = registry().hook;
    }
    try {
        if (hook) hook(name, error);
    } catch (...) {
        print_to_stderr(name, error);
    }
}

void run_guarded(const std::string& name, const std::function<void()>& body) {
    try {
        body();
    } catch (...) {
        report(name, std::current_exception());
    }
}

// A delay as a steady-clock duration; NaN and negative delays are no delay, and a huge
// delay is held below the clock's range (it then waits for a cancel in practice).
std::chrono::steady_clock::duration steady_delay(Seconds delay) {
    constexpr double LONGEST = 1e9;  // about 31 years
    const double s = delay.count() > 0 ? std::min(delay.count(), LONGEST) : 0.0;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(Seconds(s));
}

}  // namespace

void set_thread_hook(ThreadHook hook) {
    std::lock_guard lock(registry().mutex);
    registry().hook = hook ? std::move(hook) : ThreadHook(print_to_stderr);
}

void report_thread_error(const std::string& thread_name, std::exception_ptr error) {
    report(thread_name, error);
}

void set_thread_launcher(ThreadLauncher launcher) {
    std::lock_guard lock(registry().mutex);
    registry().launcher = std::move(launcher);
}

void start_thread(std::string name, std::function<void()> body, ThreadKind kind) {
    const bool foreground = kind == ThreadKind::foreground;
    if (foreground) add_foreground();
    try {
        std::function<void()> run = [name = std::move(name), body = std::move(body), foreground] {
            run_guarded(name, body);
            if (foreground) remove_foreground();
        };
        ThreadLauncher launcher;
        {
            std::lock_guard lock(registry().mutex);
            launcher = registry().launcher;
        }
        if (launcher)
            launcher(std::move(run));
        else
            std::thread(std::move(run)).detach();
    } catch (...) {
        if (foreground) remove_foreground();
        throw;
    }
}

// idle -> pending (start) -> running -> done, or idle/pending -> cancelled.
// The foreground count is taken on start and given back exactly once: by cancel() while
// pending, or by the timer thread after the function ran.
struct Timer::State {
    enum class Phase { idle, pending, running, done, cancelled };

    Seconds delay;
    std::function<void()> fn;
    std::string name;
    mutable std::mutex mutex;
    std::condition_variable wake;
    Phase phase = Phase::idle;
    std::chrono::steady_clock::time_point deadline;  // set by start()

    void run() {
        std::unique_lock lock(mutex);
        wake.wait_until(lock, deadline, [&] { return phase == Phase::cancelled; });
        if (phase == Phase::cancelled) return;  // cancel() gave back the count
        phase = Phase::running;
        lock.unlock();
        run_guarded(name, fn);
        lock.lock();
        phase = Phase::done;
        fn = nullptr;  // release what the function holds as soon as it has run
        lock.unlock();
        remove_foreground();
    }
};

Timer::Timer(Seconds delay, std::function<void()> fn, std::string name)
    : state_(std::make_shared<State>()) {
    state_->delay = delay;
    state_->fn = std::move(fn);
    state_->name = std::move(name);
}

Timer::~Timer() = default;

void Timer::start() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->phase == State::Phase::cancelled) return;  // cancelled before start
        if (state_->phase != State::Phase::idle)
            throw std::logic_error("a timer can only be started once");
        state_->phase = State::Phase::pending;
        state_->deadline = std::chrono::steady_clock::now() + steady_delay(state_->delay);
    }
    add_foreground();
    try {
        std::thread([state = state_] { state->run(); }).detach();
    } catch (...) {
        {
            std::lock_guard lock(state_->mutex);
            state_->phase = State::Phase::cancelled;
        }
        remove_foreground();
        throw;
    }
}

void Timer::cancel() {
    bool release = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->phase == State::Phase::pending) release = true;
        if (state_->phase == State::Phase::idle || state_->phase == State::Phase::pending)
            state_->phase = State::Phase::cancelled;
    }
    state_->wake.notify_all();
    if (release) remove_foreground();
}

bool Timer::finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->phase == State::Phase::done || state_->phase == State::Phase::cancelled;
}

std::shared_ptr<Timer> start_timer(Seconds delay, std::function<void()> fn, std::string name) {
    auto timer = std::make_shared<Timer>(delay, std::move(fn), std::move(name));
    timer->start();
    return timer;
}

void wait_for_foreground_work() {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    r.idle.wait(lock, [&] { return r.foreground == 0; });
}

int pending_foreground_work() {
    std::lock_guard lock(registry().mutex);
    return registry().foreground;
}

}  // namespace vornel::core
