/*
 * Answers the machine questions on Linux. release() takes the system's name from the first
 * os-release file that has a PRETTY_NAME line and the kernel release from uname. available_bytes
 * and can_write put statvfs and access to the given path. One instance serves every caller through
 * system_info().
 */
#include "platform/system_info.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace vornel::platform {

namespace {

// The value of PRETTY_NAME in one os-release file: the text after "=", with one pair of
// surrounding quotes removed and the shell escapes of os-release undone. Nothing when the
// file cannot be opened or has no such line.
bool read_pretty_name(const char* file, std::string& name) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    constexpr std::string_view key = "PRETTY_NAME=";
    while (std::getline(in, line)) {
        // Only a line that starts with the key counts, and the first one ends the search, so any
        // later PRETTY_NAME line is ignored.
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = line.substr(key.size());
        // Quotes come off only when the value has at least two characters and starts and ends with
        // the same quote; a lone or unmatched quote stays as written.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            const char quote = value.front();
            value = value.substr(1, value.size() - 2);
            if (quote == '"') {
                std::string plain;
                // Inside double quotes a backslash is dropped and the next character kept, e.g.
                // a\"b gives a"b; a trailing backslash stays. Single-quoted values keep their
                // backslashes.
                for (std::size_t i = 0; i < value.size(); ++i) {
                    if (value[i] == '\\' && i + 1 < value.size()) ++i;
                    plain += value[i];
                }
                value = std::move(plain);
            }
        }
        name = std::move(value);
        return true;
    }
    return false;
}

class LinuxSystemInfo final : public SystemInfo {
  public:
    SystemRelease release() const override {
        SystemRelease release;
        // The second file is read only when the first cannot be opened or has no PRETTY_NAME.
        if (!read_pretty_name("/etc/os-release", release.name) &&
            !read_pretty_name("/usr/lib/os-release", release.name)) {
            throw SystemInfoError("os-release has no PRETTY_NAME");
        }
        struct utsname names {};
        if (::uname(&names) != 0) throw SystemInfoError(std::strerror(errno));
        release.kernel = names.release;
        return release;
    }

    std::uint64_t available_bytes(const std::filesystem::path& path) const override {
        struct statvfs stats {};
        if (::statvfs(path.c_str(), &stats) != 0) {
            throw SystemInfoError(path.string() + ": " + std::strerror(errno));
        }
        // f_bavail counts the blocks free to unprivileged users, in units of f_frsize; e.g. 1000
        // blocks of 4096 bytes give 4096000 bytes.
        return static_cast<std::uint64_t>(stats.f_bavail) *
               static_cast<std::uint64_t>(stats.f_frsize);
    }

    bool can_write(const std::filesystem::path& path) const override {
        return ::access(path.c_str(), W_OK) == 0;
    }
};

}  // namespace

const SystemInfo& system_info() {
    // A function-local static, built on the first call; C++ makes that first construction happen
    // once even when several threads call at the same time.
    static const LinuxSystemInfo info;
    return info;
}

}  // namespace vornel::platform
