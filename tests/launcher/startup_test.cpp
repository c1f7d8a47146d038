// The start's two early ends: the version guard (a message and 0) and a missing display
// (no window can be made: 1).
#include "launcher/launcher.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vornel::launcher {
namespace {

LauncherOptions options_with_version(int version) {
    LauncherOptions options;
    options.windows_version = [version] { return version; };
    const std::string suffix = "-StartTest-" + std::to_string(::getpid());
    options.main_ready_event = std::string(MAIN_READY_EVENT) + suffix;
    options.splash_closed_event = std::string(SPLASH_CLOSED_EVENT) + suffix;
    return options;
}

TEST(LauncherStart, VersionGuardAndMissingDisplay) {
    // No display of any kind: the message box falls back to standard error.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    for (const int version : {6, 8, 9}) {
        SCOPED_TRACE(version);
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_launcher(options_with_version(version)), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Vornel Suite"), std::string::npos) << err;
        EXPECT_NE(err.find("仅支持 Windows 10 / 11。\nWindows 7 最终可用版本为 6.8.0。"),
                  std::string::npos)
            << err;
    }
    // The version this platform reports passes; without a display the window cannot be made.
    EXPECT_EQ(run_launcher(options_with_version(10)), 1);
    EXPECT_EQ(run_launcher(options_with_version(11)), 1);
}

}  // namespace
}  // namespace vornel::launcher
