// The page's apply_update over a temporary install tree: packages verified by a download
// from the HTTPS fake, stand-in programs for the progress window, the installer and the
// updater that record their arguments, folder and environment, and the shell's fake window
// and timers.
#include "shell_fixture.h"

#include "core/digest.h"
#include "core/text.h"
#include "platform/http_client.h"
#include "platform/process.h"
#include "platform/testing/fake_process_env.h"
#include "shell/api.h"
#include "support/fake_http_service.h"
#include "support/files.h"
#include "support/test_certificate_authority.h"
#include "update/hand_over.h"
#include "update/updater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace vornel::shell::testing {
namespace {

namespace fs = std::filesystem;
using core::Json;
namespace updater = update::updater;

// A shell script that writes its pid, working folder, HOME and arguments, one a line, to
// the record file (whole, through a rename) and ends.
std::string recorder(const fs::path& record) {
    // The record goes to a ".part" file and is then renamed. A reader that sees the final name
    // therefore never reads a half-written record.
    const std::string r = record.string();
    return "#!/bin/sh\n{ echo \"$$\"; pwd; echo \"HOME=$HOME\"; for a in \"$@\"; do printf "
           "'%s\\n' \"$a\"; done; } > '" +
           r + ".part'\nmv '" + r + ".part' '" + r + "'\n";
}

// The mode defaults to owner_all, so the written file can be executed.
void write_program(const fs::path& path, const std::string& text,
                   fs::perms mode = fs::perms::owner_all) {
    vornel::test::write_file(path, text);
    fs::permissions(path, mode);
}

// The fields follow the order the recorder script writes them, and args holds the remaining lines.
struct Record {
    int pid = 0;
    std::string folder;
    std::string home;
    std::vector<std::string> args;
};

// Waits for a stand-in's record; nothing when it did not come within the time.
std::optional<Record> wait_record(const fs::path& path, std::chrono::milliseconds limit) {
    // Checks every 5 ms until the record appears or the limit passes, then reads it once. A pid
    // line that is not a number gives 0.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(path) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!fs::exists(path)) return std::nullopt;
    std::istringstream lines(vornel::test::read_file_or_empty(path));
    Record record;
    std::string line;
    std::getline(lines, line);
    record.pid = std::atoi(line.c_str());
    std::getline(lines, record.folder);
    std::getline(lines, record.home);
    while (std::getline(lines, line)) record.args.push_back(line);
    return record;
}

constexpr auto STARTS = std::chrono::seconds(10);          // a stand-in that must run
// An absence check only proves that a program did not start within this window.
constexpr auto NO_START = std::chrono::milliseconds(400);  // one that must not

// One installation: <root>/app with the main program's name, the stand-ins, the bridge
// object with its window.
struct Install {
    ShellContext s;
    fs::path root = s.dir.path();
    fs::path app = s.ctx.paths.exe_dir;
    fs::path records = root / "records";
    platform::FakeProcessEnvironment process{app / "VornelPrinter", root};
    std::unique_ptr<Api> api;
    std::shared_ptr<platform::FakeWindow> window;

    // Marks the build as compiled and as a folder build if asked. It then puts recorders for the
    // progress program and the updater in the program's folder before making the Api and its
    // window.
    explicit Install(bool folder_build = true) {
        fs::create_directories(records);
        s.ctx.process = &process;
        s.ctx.is_folder_build = folder_build;
        s.ctx.is_compiled_build = true;
        write_program(app / updater::PROGRESS_PROGRAM_NAME, recorder(records / "progress"));
        write_program(app / "updater", recorder(records / "updater"));
        api = std::make_unique<Api>(s.ctx);
        window = s.open_window(&api->bridge());
    }

    // Calls the method as the program does, through api->call rather than a page reply.
    Json apply(const Json& path) { return api->call("apply_update", {path}); }
    fs::path flag() const { return root / updater::UPDATE_PROGRESS_FLAG; }
    // Counts the close timers of both routes, so a test can check that neither was scheduled.
    int pending_closes() const {
        return s.timers.pending("close-for-update") + s.timers.pending("close-for-updater");
    }
};

class HandOverTest : public ::testing::Test {
  public:
    vornel::test::TestCertificateAuthority authority;
    vornel::test::FakeHttpService service{authority};
    // A lambda builds the client during construction. authority is declared earlier, so its CA
    // file exists by then. The client trusts only that authority and ignores proxies.
    std::unique_ptr<platform::HttpClient> client = [this] {
        platform::HttpClientOptions options;
        options.ca_file = authority.ca_file();
        options.no_proxy = true;
        return platform::make_http_client(options);
    }();

    // Downloads the body as the named package into a folder of the installation;
    // the path the download answered.
    std::string download(Install& install, const std::string& name, const std::string& body) {
        service.handle("GET", "/" + name, [body](const auto&) {
            vornel::test::FakeReply reply;
            reply.status = 200;
            reply.body = body;
            return reply;
        });
        updater::UpdateServices services;
        services.http = client.get();
        // Every environment lookup answers nothing, so no variable on the test machine changes the
        // download.
        services.env = [](const std::string&) { return std::nullopt; };
        // Packages land under root/tmp; a later test relies on its VornelUpdate subfolder.
        services.cache_dir = install.root / "tmp";
        // The expected digest is the SHA-256 of the body, so the download verifies. Only a path
        // answered here is one apply_update will start.
        const Json answer = updater::download_update(service.url("/" + name),
                                                     core::sha256_hex(body), 0, true, services);
        EXPECT_EQ(answer["ok"], true) << answer.dump();
        return answer.value("path", "");
    }

    std::string installer_package(Install& install,
                                  const std::string& name = "vornel-setup-7.1.0.exe") {
        // The package is itself a recorder script, so running it as the installer records how it
        // was called.
        return download(install, name, recorder(install.records / "installer"));
    }
};

TEST_F(HandOverTest, TheInstallerRouteStartsTheProgressWindowThenTheSilentInstaller) {
    Install install;
    write_program(install.root / "VornelLauncher", "#!/bin/sh\n");
    const std::string package = installer_package(install);

    // The leading space and trailing tab are trimmed before the path is looked up.
    EXPECT_EQ(install.apply("  " + package + "\t"), Json({{"ok", true}}));
    EXPECT_TRUE(install.s.ctx.allow_app_close);
    EXPECT_EQ(vornel::test::read_file_or_empty(install.flag()), "updating");

    const auto progress = wait_record(install.records / "progress", STARTS);
    const auto installer = wait_record(install.records / "installer", STARTS);
    ASSERT_TRUE(progress && installer);
    // The progress window receives the flag path, the package name without its extension, the
    // launcher path and 300.
    EXPECT_EQ(progress->args,
              (std::vector<std::string>{install.flag().string(), "vornel-setup-7.1.0",
                                        (install.root / "VornelLauncher").string(), "300"}));
    EXPECT_EQ(installer->args,
              (std::vector<std::string>{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
                                        "/DIR=" + install.root.string()}));
    // The installer runs in the installation root, the same folder named by /DIR.
    EXPECT_EQ(installer->folder, install.root.string());
    // The stand-ins inherit the program's environment.
    EXPECT_EQ(installer->home,
              std::string("HOME=") + (std::getenv("HOME") ? std::getenv("HOME") : ""));
    // Started one after the other: the progress window first.
    EXPECT_LT(progress->pid, installer->pid);
    // The downloaded package is left executable by its owner only.
    EXPECT_EQ(fs::status(package).permissions() & fs::perms::all, fs::perms::owner_all);

    // The window closes 10 s later without asking the page.
    const auto started = install.s.timers.started();
    // Exactly one close is scheduled, the 10 s one of the installer route. Firing it closes the
    // window, and no ask-frontend timer is started.
    ASSERT_EQ(install.pending_closes(), 1);
    EXPECT_EQ(started.back().name, "close-for-update");
    EXPECT_DOUBLE_EQ(started.back().delay, 10.0);
    install.s.timers.fire("close-for-update");
    EXPECT_FALSE(install.window->is_open());
    EXPECT_EQ(install.s.timers.pending("ask-frontend"), 0);
}

TEST_F(HandOverTest, TheUpdaterRouteHandsThePackageToTheUpdaterBesideTheProgram) {
    struct Case {
        const char* what;
        bool folder_build;
        const char* name;
    };
    // An archive in a folder build and an installer outside a folder build both take the updater
    // route, not the installer route.
    const Case cases[] = {
        {"an archive in a folder build", true, "vornel-7.1.0.7z"},
        {"an installer outside a folder build", false, "VORNEL-SETUP-7.1.0.EXE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Install install(c.folder_build);
        const std::string package = download(install, c.name, "package bytes");
        EXPECT_EQ(install.apply(package), Json({{"ok", true}}));
        EXPECT_TRUE(install.s.ctx.allow_app_close);
        const auto record = wait_record(install.records / "updater", STARTS);
        ASSERT_TRUE(record);
        // The updater receives this process's pid, the package, the program folder, the program's
        // name and 60 for --wait.
        EXPECT_EQ(record->args,
                  (std::vector<std::string>{"--pid", std::to_string(platform::current_process_id()),
                                            "--package", package, "--target", install.app.string(),
                                            "--exe", "VornelPrinter", "--wait", "60"}));
        EXPECT_EQ(record->folder, install.app.string());
        // No progress window on this route.
        EXPECT_FALSE(fs::exists(install.flag()));
        EXPECT_FALSE(wait_record(install.records / "progress", NO_START));

        const auto started = install.s.timers.started();
        ASSERT_EQ(install.pending_closes(), 1);
        EXPECT_EQ(started.back().name, "close-for-updater");
        // The updater route closes the window after 1.2 s.
        EXPECT_DOUBLE_EQ(started.back().delay, 1.2);
        install.s.timers.fire("close-for-updater");
        EXPECT_FALSE(install.window->is_open());
    }
}

// Each failure runs twice, first with closing forbidden, then allowed. Afterwards the permission
// must be unchanged, and there must be no close timer, no flag file, no installer run and no
// updater run.
TEST_F(HandOverTest, EveryFailedHandOverKeepsTheClosePermissionAndStartsNoInstaller) {
    struct Case {
        const char* what;
        bool folder_build = true;
        // Prepares the installation; the package path to apply and the expected error.
        std::function<std::pair<std::string, std::string>(HandOverTest&, Install&)> arrange;
        // Set where the failure shows only after the progress window has started: the exec failure
        // and a package changed after its download.
        bool progress_started = false;
    };
    const Case cases[] = {
        {"the progress window program is missing", true,
         [](HandOverTest& t, Install& i) {
             fs::remove(i.app / updater::PROGRESS_PROGRAM_NAME);
             return std::pair{t.installer_package(i), std::string(updater::MSG_PROGRESS_FAILED)};
         }},
        {"the flag cannot be written", true,
         [](HandOverTest& t, Install& i) {
             // A directory at the flag path makes writing the flag fail, which is why the check
             // below uses is_regular_file.
             fs::create_directories(i.flag() / "taken");
             return std::pair{t.installer_package(i), std::string(updater::MSG_PROGRESS_FAILED)};
         }},
        {"the installer is no program of this system", true,
         [](HandOverTest& t, Install& i) {
             const std::string package =
                 t.download(i, "vornel-setup-7.1.0.exe", std::string("MZ\x90\0\3\0\0\0", 8));
             return std::pair{package, "[Errno 8] Exec format error: '" + package + "'"};
         },
         true},
        {"the installer changed after its download", true,
         [](HandOverTest& t, Install& i) {
             const std::string package = t.installer_package(i);
             // Appending a line changes the digest. The digest is checked again at hand-over,
             // after the progress window has started.
             std::ofstream(package, std::ios::app) << "echo injected\n";
             return std::pair{package, std::string(updater::MSG_DIGEST_MISMATCH)};
         },
         true},
        {"the updater is missing", false,
         [](HandOverTest& t, Install& i) {
             fs::remove(i.app / "updater");
             return std::pair{t.download(i, "p.7z", "x"),
                              std::string(updater::MSG_UPDATER_MISSING)};
         }},
        {"a development run", false,
         [](HandOverTest& t, Install& i) {
             // A build that is not compiled is refused as a development run.
             i.s.ctx.is_compiled_build = false;
             return std::pair{t.download(i, "p.7z", "x"),
                              std::string(updater::MSG_DEVELOPMENT_RUN)};
         }},
        {"the updater cannot be started", false,
         [](HandOverTest& t, Install& i) {
             // Without the execute bit the start fails with errno 13. The message keeps the prefix
             // plus the first 120 characters of that text.
             fs::permissions(i.app / "updater", fs::perms::owner_read | fs::perms::owner_write);
             const std::string text =
                 "[Errno 13] Permission denied: '" + (i.app / "updater").string() + "'";
             return std::pair{t.download(i, "p.7z", "x"),
                              updater::MSG_UPDATER_START_PREFIX + core::slice(text, 0, 120)};
         }},
        {"the archive changed after its download", false,
         [](HandOverTest& t, Install& i) {
             const std::string package = t.download(i, "p.7z", "x");
             vornel::test::write_file(package, "y");
             return std::pair{package, std::string(updater::MSG_DIGEST_MISMATCH)};
         }},
    };
    for (const Case& c : cases) {
        for (const bool before : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (before ? ", closing allowed before" : ""));
            Install install(c.folder_build);
            // arrange returns the package path and the expected error, and the close permission is
            // set only after it.
            const auto [package, error] = c.arrange(*this, install);
            install.s.ctx.allow_app_close = before;

            EXPECT_EQ(install.apply(package), Json({{"ok", false}, {"error", error}}));
            EXPECT_EQ(install.s.ctx.allow_app_close, before);
            EXPECT_EQ(install.pending_closes(), 0);
            EXPECT_FALSE(fs::is_regular_file(install.flag()));
            EXPECT_FALSE(wait_record(install.records / "installer", NO_START));
            EXPECT_FALSE(fs::exists(install.records / "updater"));
            EXPECT_EQ(wait_record(install.records / "progress",
                                  c.progress_started ? std::chrono::milliseconds(STARTS) : NO_START)
                          .has_value(),
                      c.progress_started);
            // A package whose digest no longer matches is deleted, not kept.
            if (error == updater::MSG_DIGEST_MISMATCH) {
                EXPECT_FALSE(fs::exists(package));  // a changed package is not kept
            }
        }
    }
}

TEST_F(HandOverTest, OnlyAPathThatADownloadAnsweredIsStarted) {
    Install install;
    const std::string package = installer_package(install);
    const fs::path stranger = install.root / "tmp" / "VornelUpdate" / "other.exe";
    write_program(stranger, recorder(install.records / "installer"));
    const fs::path link = install.root / "link.exe";
    fs::create_symlink(package, link);
    const fs::path folder = install.root / "tmp" / "VornelUpdate" / "folder.exe";
    fs::create_directories(folder);

    // Only the exact text of the answered path counts. Empty, null and number values are refused,
    // and so are another file in the download folder, a link to the package and a folder. A
    // relative or bare name, a trailing NUL and a "/./" spelling are refused too. Each answers as
    // missing, and closing stays forbidden.
    const Json unknown[] = {
        "",
        nullptr,
        5,
        stranger.string(),
        link.string(),
        folder.string(),
        fs::path(package).lexically_relative(fs::current_path()).string(),
        fs::path(package).filename().string(),
        package + std::string("\0.exe", 5),
        (fs::path(package).parent_path() / "." / fs::path(package).filename()).string(),
    };
    for (const Json& path : unknown) {
        EXPECT_EQ(install.apply(path), Json({{"ok", false}, {"error", updater::MSG_NO_PACKAGE}}))
            << path;
        EXPECT_FALSE(install.s.ctx.allow_app_close);
    }

    // The answered path itself, once its file has been replaced by a link, counts as missing.
    const fs::path copy = install.root / "copy.exe";
    // The answered path, replaced by a symlink to a copy, is refused as well. Neither the progress
    // window nor the installer starts.
    fs::copy_file(package, copy);
    fs::remove(package);
    fs::create_symlink(copy, package);
    EXPECT_EQ(install.apply(package), Json({{"ok", false}, {"error", updater::MSG_NO_PACKAGE}}));
    EXPECT_FALSE(wait_record(install.records / "progress", NO_START));
    EXPECT_FALSE(wait_record(install.records / "installer", NO_START));
}

TEST_F(HandOverTest, TheProgressWindowCanBeStartedByTheProgramButNotByThePage) {
    Install install;
    // The program itself can start the progress window, and "Setup.exe" reaches it as "Setup".
    EXPECT_EQ(install.api->call("_start_update_progress", {"Setup.exe", "/x/VornelLauncher.exe"}),
              Json(true));
    const auto record = wait_record(install.records / "progress", STARTS);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->args, (std::vector<std::string>{install.flag().string(), "Setup",
                                                      "/x/VornelLauncher.exe", "300"}));
    const auto methods = install.api->bridge().public_names();
    EXPECT_NE(std::find(methods.begin(), methods.end(), "apply_update"), methods.end());
    // The bridge does not publish this method, so the page cannot call it.
    EXPECT_EQ(std::find(methods.begin(), methods.end(), "_start_update_progress"), methods.end());
}

}  // namespace
}  // namespace vornel::shell::testing
