// The progress window's settings and its start: the flag file, the program's arguments, and
// what is left when the program cannot start.
#include "update/hand_over.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace vornel::update::updater {
namespace {

namespace fs = std::filesystem;
using core::Json;

TEST(ProgressSettings, TrimsTheInstallerNameAndWorksOutTheLimit) {
    // The installer name is trimmed of whitespace, including U+3000, and loses one trailing ".exe"
    // in any case: "setup.exe.exe" becomes "setup.exe". A null name gives an empty one.
    const std::pair<Json, std::string> names[] = {
        {"Setup.EXE", "Setup"},
        {"  vornel-setup-7.1.0.exe \t", "vornel-setup-7.1.0"},
        {"setup.exe.exe", "setup.exe"},
        {".exe", ""},
        {"it's \"setup\"", "it's \"setup\""},  // quotes travel as they are
        {"", ""},
        {nullptr, ""},
        {"\u3000安装程序\u3000", "安装程序"},
    };
    for (const auto& [given, expected] : names)
        EXPECT_EQ(progress_settings("/r", given, "", 300).installer_name, expected) << given;

    // Limits are raised to at least 30 and fractions are cut off (31.9 gives 31). Text that is
    // only whole digits, with optional surrounding spaces, is parsed. Other text, null, arrays and
    // objects fall back to 300, true counts as 1 and so gives 30, and overflow stops at
    // 2147483647.
    const std::pair<Json, int> limits[] = {
        {300, 300},
        {10, 30},
        {30, 30},
        {31.9, 31},
        {-100, 30},
        {"45", 45},
        {" 45 ", 45},
        {"45.0", 300},
        {"abc", 300},
        {"", 300},
        {nullptr, 300},
        {true, 30},
        {Json::array(), 300},
        {Json::object(), 300},
        {1e300, 2147483647},
        {"99999999999999999999999", 2147483647},
    };
    for (const auto& [given, expected] : limits)
        EXPECT_EQ(progress_settings("/r", "", "", given).limit_seconds, expected) << given;

    const ProgressSettings settings =
        progress_settings("/opt/vornel", "", "/opt/vornel/VornelLauncher", 300);
    // The flag is the update_progress.flag file directly under the given root.
    EXPECT_EQ(settings.flag, fs::path("/opt/vornel/update_progress.flag"));
    EXPECT_EQ(settings.launcher_path, "/opt/vornel/VornelLauncher");
}

// A stand-in for the progress window program: records its arguments, one a line.
fs::path recording_program(const fs::path& folder, const fs::path& record) {
    const fs::path program = folder / PROGRESS_PROGRAM_NAME;
    // The script writes to a .part file and renames it, so the record appears only once it is
    // complete and wait_for_file never reads half of it.
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                           << record.string() << ".part'\nmv '" << record.string() << ".part' '"
                           << record.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

std::string wait_for_file(const fs::path& path) {
    // Waits up to 1000 times 5 ms (5 s), then returns the contents, or empty when the file never
    // appeared.
    for (int i = 0; i < 1000 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return vornel::test::read_file_or_empty(path);
}

TEST(StartUpdateProgress, WritesTheFlagAndPassesTheSettingsAsArguments) {
    vornel::test::TempDir dir("progress-start");
    const fs::path record = dir / "args";
    const fs::path program = recording_program(dir.path(), record);
    // A longer flag already in place checks that the new one replaces its contents entirely rather
    // than overwriting only the start.
    std::ofstream(dir / UPDATE_PROGRESS_FLAG) << "an older, longer flag";

    EXPECT_TRUE(start_update_progress(dir.path(), " Setup.exe ", "/x/VornelLauncher", 10, program));
    EXPECT_EQ(vornel::test::read_file_or_empty(dir / UPDATE_PROGRESS_FLAG), "updating");
    // One argument per line: the flag path, the trimmed name, the launcher, and the limit 10
    // raised to 30.
    EXPECT_EQ(wait_for_file(record),
              (dir / UPDATE_PROGRESS_FLAG).string() + "\nSetup\n/x/VornelLauncher\n30\n");
}

TEST(StartUpdateProgress, AnswersFalseAndLeavesNoFlagWhenNothingCanStart) {
    vornel::test::TempDir dir("progress-start");
    // The program is missing: the flag written for it goes again.
    EXPECT_FALSE(start_update_progress(dir.path(), "", "", 300, dir / "missing"));
    EXPECT_FALSE(fs::exists(dir / UPDATE_PROGRESS_FLAG));

    // The flag cannot be written: nothing is started.
    const fs::path record = dir / "args";
    const fs::path program = recording_program(dir.path(), record);
    // A directory where the flag should be makes writing the flag fail.
    fs::create_directories(dir / UPDATE_PROGRESS_FLAG / "taken");
    EXPECT_FALSE(start_update_progress(dir.path(), "", "", 300, program));
    EXPECT_FALSE(start_update_progress(dir / "no-such-root", "", "", 300, program));
    // Gives a wrongly started script time to write its record before its absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(record));
    EXPECT_TRUE(fs::is_directory(dir / UPDATE_PROGRESS_FLAG));
}

}  // namespace
}  // namespace vornel::update::updater
