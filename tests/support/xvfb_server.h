// A private X server for tests that open real windows: Xvfb on a free display number that it
// picks itself (-displayfd), stopped when the object goes.
#pragma once

#include <string>
#include <sys/types.h>

namespace vornel::test {

class XvfbServer {
  public:
    // Starts Xvfb and waits until it accepts clients. Throws std::runtime_error when it
    // cannot start.
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display() const { return display_; }  // ":N"

  private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace vornel::test
