// Other processes through /proc: the program file a process runs and its user.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vornel::platform {
namespace {

namespace fs = std::filesystem;

TEST(Processes, TheImageOfARunningProcessIsItsProgramFile) {
    auto processes = make_proc_processes();
    EXPECT_EQ(processes->image_path(::getpid()), fs::canonical("/proc/self/exe"));
    EXPECT_TRUE(processes->same_user(::getpid()));
    EXPECT_EQ(processes->image_path(0), std::nullopt);
    EXPECT_EQ(processes->image_path(-5), std::nullopt);
    EXPECT_FALSE(processes->same_user(0));
    // A pid above the kernel's limit never exists.
    EXPECT_EQ(processes->image_path(1 << 30), std::nullopt);
    EXPECT_FALSE(processes->same_user(1 << 30));
}

TEST(Processes, AReplacedProgramFileIsStillNamedByItsPath) {
    EXPECT_EQ(image_from_link_target("/opt/v/app/VornelPrinter (deleted)"),
              fs::path("/opt/v/app/VornelPrinter"));
    EXPECT_EQ(image_from_link_target("/opt/v/app/VornelPrinter"),
              fs::path("/opt/v/app/VornelPrinter"));
    EXPECT_EQ(image_from_link_target(" (deleted)"), fs::path(" (deleted)"));
}

}  // namespace
}  // namespace vornel::platform
