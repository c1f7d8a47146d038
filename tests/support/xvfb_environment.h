// One private X server for a whole test program, as a GoogleTest environment: GTK opens its
// display once per process, so every test of the program shares it. Register it once per
// program with VORNEL_XVFB_ENVIRONMENT(); a test that needs it checks
// XvfbEnvironment::started() and gives XvfbEnvironment::unavailable as the reason.
#pragma once

#include "support/component.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace vornel::test {

class XvfbEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        xvfb_ = try_start<XvfbServer>("Xvfb", unavailable);
        if (!xvfb_) return;
        setenv("DISPLAY", xvfb_->display().c_str(), 1);
        // No session bus here: GTK keeps its settings in memory.
        setenv("GSETTINGS_BACKEND", "memory", 1);
    }
    // The server stays until the process ends: GTK keeps its connection open.

    static bool started() { return xvfb_ != nullptr; }
    static inline std::string unavailable;

  private:
    static inline std::unique_ptr<XvfbServer> xvfb_;
};

}  // namespace vornel::test

#define VORNEL_XVFB_ENVIRONMENT()                                 \
    [[maybe_unused]] const auto* const VORNEL_XVFB_ENVIRONMENT_ = \
        ::testing::AddGlobalTestEnvironment(new ::vornel::test::XvfbEnvironment)
