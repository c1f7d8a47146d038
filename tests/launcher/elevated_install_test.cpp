// The installation of a missing run time on the real runner, with a stand-in pkexec on the
// search path: one elevated step that updates the package lists and then installs, the
// packages passed as arguments only, and every way the step can end.
#include "launcher/prerequisites.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vornel::launcher {
namespace {

namespace fs = std::filesystem;

std::string read_or_empty(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_script(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
}

// A folder with the stand-ins. pkexec writes each of its calls' arguments to pkexec.log,
// ends with the status in pkexec.status when there is one (a dismissed prompt, no agent),
// and otherwise runs the command as given, with apt-get's path pointing at the stand-in
// apt-get. apt-get writes its arguments and DEBIAN_FRONTEND to apt.log and ends with the
// status in apt-<command>.status, else 0.
class StandIns {
  public:
    StandIns() {
        root = fs::temp_directory_path() /
               ("vornel_pkexec_" + std::to_string(::getpid()) + "_" + std::to_string(++count_));
        fs::create_directories(root / "bin");
        fs::create_directories(root / "empty");
        const std::string r = root.string();
        write_script(root / "bin" / "pkexec",
                     "#!/bin/bash\n"
                     "{ echo CALL; printf '%s\\n' \"$@\"; } >> '" + r + "/pkexec.log'\n"
                     "if [ -f '" + r + "/pkexec.status' ]; then exit $(cat '" + r +
                         "/pkexec.status'); fi\n"
                     "unset DEBIAN_FRONTEND  # pkexec gives the command a clean environment\n"
                     "args=()\n"
                     "for a in \"$@\"; do\n"
                     "  if [ \"$a\" = /usr/bin/apt-get ]; then a='" + r + "/bin/apt-get'; fi\n"
                     "  args+=(\"$a\")\n"
                     "done\n"
                     "exec \"${args[@]}\"\n");
        write_script(root / "bin" / "apt-get",
                     "#!/bin/sh\n"
                     "printf '%s|%s\\n' \"${DEBIAN_FRONTEND:-}\" \"$*\" >> '" + r + "/apt.log'\n"
                     "status='" + r + "/apt-'\"$1\"'.status'\n"
                     "if [ -f \"$status\" ]; then exit $(cat \"$status\"); fi\n"
                     "exit 0\n");
    }
    ~StandIns() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string search_path() const { return (root / "bin").string() + ":/usr/bin:/bin"; }
    void set(const std::string& name, int status) const {
        std::ofstream(root / name) << status;
    }

    fs::path root;

  private:
    static inline int count_ = 0;
};

TEST(LauncherElevatedInstall, OnePromptUpdatesTheListsAndThenInstalls) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> statuses;
        InstallStatus status;
        int exit_code;
        std::string apt_log;
    };
    const std::string update = "|update\n";
    const std::string install = "noninteractive|install -y --no-install-recommends libq1 libq2\n";
    const std::vector<Case> cases = {
        {"both steps succeed", {}, InstallStatus::finished, 0, update + install},
        {"an update that fails still installs", {{"apt-update.status", 100}},
         InstallStatus::finished, 0, update + install},
        {"a failed install is the step's status", {{"apt-install.status", 100}},
         InstallStatus::failed, 100, update + install},
        {"a dismissed prompt runs nothing", {{"pkexec.status", 126}}, InstallStatus::declined, 0,
         ""},
        {"no agent runs nothing", {{"pkexec.status", 127}}, InstallStatus::no_agent, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandIns stand_ins;
        for (const auto& [file, status] : c.statuses) stand_ins.set(file, status);
        SystemElevatedRunner runner(stand_ins.search_path());
        SystemWorkerClock clock;
        const InstallOutcome outcome = install_packages(runner, clock, {"libq1", "libq2"});
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.exit_code, c.exit_code);
        EXPECT_EQ(read_or_empty(stand_ins.root / "apt.log"), c.apt_log);
        // pkexec is asked once, for the shell with apt-get and the packages as arguments.
        const std::string calls = read_or_empty(stand_ins.root / "pkexec.log");
        EXPECT_TRUE(calls.starts_with("CALL\n/bin/sh\n-c\n")) << calls;
        EXPECT_EQ(calls.find("CALL", 1), std::string::npos) << calls;
        EXPECT_NE(calls.find("\n/usr/bin/apt-get\nlibq1\nlibq2\n"), std::string::npos) << calls;
    }
}

TEST(LauncherElevatedInstall, PackageNamesAreNeverShellText) {
    StandIns stand_ins;
    SystemElevatedRunner runner(stand_ins.search_path());
    SystemWorkerClock clock;
    const fs::path planted = stand_ins.root / "planted";
    const std::string hostile = "x; touch '" + planted.string() + "' $(touch '" +
                                planted.string() + "')";
    EXPECT_EQ(install_packages(runner, clock, {hostile}).status, InstallStatus::finished);
    EXPECT_FALSE(fs::exists(planted));
    EXPECT_EQ(read_or_empty(stand_ins.root / "apt.log"),
              "|update\nnoninteractive|install -y --no-install-recommends " + hostile + "\n");
}

TEST(LauncherElevatedInstall, WithoutPkexecNothingStarts) {
    StandIns stand_ins;
    SystemElevatedRunner runner((stand_ins.root / "empty").string());
    SystemWorkerClock clock;
    const InstallOutcome outcome = install_packages(runner, clock, {"libq1"});
    EXPECT_EQ(outcome.status, InstallStatus::not_started);
    EXPECT_FALSE(outcome.ran());
    EXPECT_EQ(main_libraries_message({"libq.so.1"}, {"libq1"}, outcome),
              "缺少主程序运行库：libq.so.1。\n\n无法启动 pkexec，未能自动安装。\n\n安装命令：\n"
              "sudo apt-get update && sudo apt-get install libq1");
}

TEST(LauncherFindProgram, EmptyEntriesAreNeverTheCurrentFolder) {
    StandIns stand_ins;
    const fs::path before = fs::current_path();
    fs::current_path(stand_ins.root / "bin");
    EXPECT_EQ(find_program("pkexec", ":" + (stand_ins.root / "empty").string()), std::nullopt);
    EXPECT_EQ(find_program("pkexec", (stand_ins.root / "empty").string() + "::" +
                                         (stand_ins.root / "bin").string()),
              stand_ins.root / "bin" / "pkexec");
    EXPECT_EQ(find_program("sh", ""), fs::path("/bin/sh"));  // the system's default path
    fs::current_path(before);
}

}  // namespace
}  // namespace vornel::launcher
