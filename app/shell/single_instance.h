// The start-up guards: the single-instance step and the Windows-version guard.
//
// The single-instance step takes the mutex Global\TalvoreVornelPrinter_SingleInstance (or,
// when that name cannot be created at all, the name without "Global\"). While another
// process holds it, the new start retries every 0.25 s for up to 6 s; from 1.2 s on it looks
// for the running instance's window on every pass and, once it has raised it, signals the
// launcher and ends. After 6 s without mutex or window it signals the launcher and starts
// anyway, without the mutex. The mutex is held until the process ends.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vornel::platform {
class NamedMutex;
class NamedMutexes;
class NativeWindows;
class Processes;
class WindowsVersion;
class ProcessEnvironment;
}  // namespace vornel::platform

namespace vornel::shell {

struct AppContext;

inline constexpr const char* SINGLE_INSTANCE_MUTEX_NAMES[] = {
    "Global\\TalvoreVornelPrinter_SingleInstance",
    "TalvoreVornelPrinter_SingleInstance",
};
inline constexpr double SINGLE_INSTANCE_WAIT = 6.0;  // length of the wait
inline constexpr double ACTIVATION_FROM = 1.2;       // window search from this far in
inline constexpr double SINGLE_INSTANCE_PASS_PAUSE = 0.25;
inline constexpr double PAUSE_AFTER_LATE_ACQUIRE = 1.0;  // the earlier instance is still ending
inline constexpr const char* MAIN_WINDOW_TITLE_MARK = "Vornel Suite";
inline constexpr const char* NO_WINDOW_NOTICE = "检测到无窗口的残留实例，继续启动当前实例";
inline constexpr int MINIMUM_WINDOWS_MAJOR = 10;
inline constexpr const char* UNSUPPORTED_WINDOWS_TEXT =
    "6.8.1 起仅支持 Windows 10 / 11。\n\n"
    "Windows 7 最终可用版本为 6.8.0。\n"
    "请继续使用 6.8.0，或在 Windows 10/11 上安装 6.8.1。";

// What the guards ask of the system. The program's (program_instance_system) takes lock
// files, the X display, /proc and the version provider; tests fill in fakes. A context
// without one (tests of other steps) takes no lock and finds no other instance, as when no
// mutex can be created, and passes the version guard.
struct InstanceSystem {
    platform::NamedMutexes* mutexes = nullptr;  // null: no mutex can be created
    // Opens the desktop's window list for one wait; null, or a throw: no window is found.
    std::function<std::unique_ptr<platform::NativeWindows>()> open_windows;
    platform::Processes* processes = nullptr;     // null: no image can be read
    platform::WindowsVersion* version = nullptr;  // null: the version cannot be read
    // _single_instance_handle: the mutex this process created, kept for its whole life.
    std::unique_ptr<platform::NamedMutex> handle;

    InstanceSystem();
    ~InstanceSystem();
};

// The program's guards over the real system, made once and never destroyed (the mutex must
// outlive every thread). XDG_RUNTIME_DIR is read from the process for the local lock file.
InstanceSystem& program_instance_system(const platform::ProcessEnvironment& process);

// True: this process is the only instance (it holds the mutex now), or no mutex can be
// created at all. False: another process holds one of that name.
bool _acquire_single_instance(InstanceSystem& system);

// True when the running instance's main window was found and raised (whether or not it was
// let into the foreground); false when none was found or anything failed.
bool _activate_running_instance(platform::NativeWindows& windows,
                                const platform::Processes& processes);

// The process image test: the file name of the image, in any letter case, is VornelPrinter
// or VornelClassic (with or without ".exe").
bool _is_app_image(const std::string& image_file_name);

// The single-instance step. False when the running instance's window was found and raised:
// the launcher has been signalled and this process must end with status 0. True: start-up
// goes on (holding the mutex, or after the 6-second wait without it).
bool _single_instance_step(AppContext& ctx);

// False on a Windows older than 10, after the message and the launcher's signal: the
// process must end with status 0. True: start-up goes on.
bool _require_supported_windows(AppContext& ctx);

}  // namespace vornel::shell
