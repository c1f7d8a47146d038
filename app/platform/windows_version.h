// The major version of the operating system in Windows terms, for the start-up's version
// guard (the program needs Windows 10 or later; Windows 11 also reports 10).
//
// Linux has no Windows version and meets every need the guard stands for, so the real
// provider reports 10. FixedWindowsVersion lets tests give the guard any answer.
#pragma once

#include <memory>
#include <optional>

namespace vornel::platform {

class WindowsVersion {
  public:
    virtual ~WindowsVersion() = default;
    // The major version; nothing when it cannot be read.
    virtual std::optional<int> major() const = 0;
};

class FixedWindowsVersion final : public WindowsVersion {
  public:
    explicit FixedWindowsVersion(std::optional<int> major) : major_(major) {}
    std::optional<int> major() const override { return major_; }

  private:
    std::optional<int> major_;
};

// Reports 10.
std::unique_ptr<WindowsVersion> make_windows_version();

}  // namespace vornel::platform
