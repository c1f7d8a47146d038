// What a test does when a real component it needs (a private cupsd with its CUPS-PDF backend,
// Xvfb, a package the setup script installs) is not there: under CI=true it fails with the
// reason, since CI installs and may start everything; elsewhere it is skipped with the reason.
// Either way the reason is printed, so no test passes or vanishes without saying why.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vornel::test {

// True when the environment variable CI is "true", as CI sets it for the test command.
inline bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

// Starts a component whose constructor throws when it cannot start (XvfbServer, CupsServer);
// when it could not, nullptr, and reason says "<name> cannot start: <the error's text>".
template <class Component, class... Args>
std::unique_ptr<Component> try_start(std::string_view name, std::string& reason, Args&&... args) {
    try {
        return std::make_unique<Component>(std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        reason = std::string(name) + " cannot start: " + e.what();
        return nullptr;
    }
}

}  // namespace vornel::test

// VORNEL_REQUIRE_COMPONENT(ok, reason): when ok is false, fails (CI=true) or skips the test
// with reason, and returns from the calling function. For a test body or a fixture's SetUp;
// a check in an Environment or SetUpTestSuite keeps the reason and makes it in SetUp.
#define VORNEL_REQUIRE_COMPONENT(ok, reason)                                               \
    switch (0)                                                                             \
    case 0:                                                                                \
    default:                                                                               \
        if (static_cast<bool>(ok)) {                                                       \
        } else if (::vornel::test::in_ci())                                                \
            FAIL() << "a required component is not available under CI=true: " << (reason); \
        else                                                                               \
            GTEST_SKIP() << (reason)
