// What the on-site diagnosis reports about the machine: the system's name and kernel, the
// space free on a volume and whether this process may write to a folder.
//
// The Linux implementation reads os-release(5) and uname(2), statvfs(3) and access(2);
// FakeSystemInfo (platform/testing/fake_system_info.h) scripts every answer for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vornel::platform {

struct SystemInfoError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct SystemRelease {
    std::string name;    // PRETTY_NAME of os-release, e.g. "Debian GNU/Linux 12 (bookworm)"
    std::string kernel;  // the kernel release, e.g. "6.1.0-18-amd64"
};

class SystemInfo {
  public:
    virtual ~SystemInfo() = default;
    // The system's name (/etc/os-release, else /usr/lib/os-release) and the kernel release.
    // Throws SystemInfoError when either cannot be read.
    virtual SystemRelease release() const = 0;
    // The bytes free to this user on the volume that holds path. Throws SystemInfoError.
    virtual std::uint64_t available_bytes(const std::filesystem::path& path) const = 0;
    // Whether this process may write to path; a missing path is false. Never throws.
    virtual bool can_write(const std::filesystem::path& path) const = 0;
};

// The machine's own answers (one object, usable from any thread).
const SystemInfo& system_info();

}  // namespace vornel::platform
