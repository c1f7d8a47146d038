/*
 * Supplies the start-up version guard with a fixed major version of 10.
 */
#include "platform/windows_version.h"

namespace vornel::platform {

namespace {
constexpr int LINUX_REPORTS_MAJOR = 10;
}

std::unique_ptr<WindowsVersion> make_windows_version() {
    return std::make_unique<FixedWindowsVersion>(LINUX_REPORTS_MAJOR);
}

}  // namespace vornel::platform
