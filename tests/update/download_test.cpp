// The package download against the HTTPS fake, with small injected limits.
#include "update_fixture.h"

#include "core/digest.h"
#include "core/text.h"
#include "support/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

namespace vornel::update::test {
namespace {

namespace fs = std::filesystem;
using vornel::test::read_file_or_empty;
using vornel::test::write_file;

// Download tests share the fixture's temporary dir; packages go to its VornelUpdate folder.
class DownloadTest : public HttpsTest {
  protected:
    fs::path folder() const { return dir / "VornelUpdate"; }

    void serve(const std::string& path, std::string body) {
        service.handle("GET", path, [body](const auto&) { return reply(200, body); });
    }
    // Small limits, so the size cases need only a few kilobytes. A 10,000-byte cap, 500 bytes of
    // slack over a declared size, and 1,024-byte chunks.
    updater::UpdateServices small() {
        updater::UpdateServices s = services();
        s.max_package_bytes = 10'000;
        s.size_slack_bytes = 500;
        s.chunk_bytes = 1'024;
        return s;
    }
    // Defaults: no declared size, and not the folder build.
    Json download(const Json& url, const Json& sha, const Json& size = 0,
                  bool folder_build = false) {
        return updater::download_update(url, sha, size, folder_build, small());
    }
    // Files in the download folder (partial files included).
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        // The error_code overload means a missing folder yields an empty list instead of throwing.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder(), error))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Each bad address or digest is refused with its own error, before any request and before the
// folder exists.
TEST_F(DownloadTest, RefusesBeforeAnyRequestWhatCannotBeAPackage) {
    // A well-formed digest, so the address rows fail on the address alone.
    const std::string digest(64, 'a');
    const std::string base = service.url("/p");
    // Only .7z is a package kind outside the folder build, and a fragment after it is not. The
    // digest must be 64 hex characters: 63, 65, a non-hex "g", empty, null or a number all fail,
    // even in the folder build.
    const struct {
        Json url;
        Json sha;
        bool folder_build;
        const char* error;
    } cases[] = {
        {"http://127.0.0.1/p.7z", digest, false, updater::MSG_PACKAGE_NOT_HTTPS},
        {nullptr, digest, false, updater::MSG_PACKAGE_NOT_HTTPS},
        {"  ", digest, false, updater::MSG_PACKAGE_NOT_HTTPS},
        {base + ".zip", digest, false, updater::MSG_PACKAGE_KIND},
        {base + ".EXE", digest, false, updater::MSG_PACKAGE_KIND},
        {base + ".7z#frag", digest, false, updater::MSG_PACKAGE_KIND},
        {base + ".7z", std::string(63, 'a'), false, updater::MSG_NO_DIGEST},
        {base + ".7z", std::string(65, 'a'), false, updater::MSG_NO_DIGEST},
        {base + ".7z", std::string(63, 'a') + "g", false, updater::MSG_NO_DIGEST},
        {base + ".7z", "", false, updater::MSG_NO_DIGEST},
        {base + ".7z", nullptr, true, updater::MSG_NO_DIGEST},
        {base + ".7z", 12345, true, updater::MSG_NO_DIGEST},
    };
    for (const auto& c : cases) {
        const Json out = updater::download_update(c.url, c.sha, 0, c.folder_build, small());
        EXPECT_EQ(out, Json({{"ok", false}, {"error", c.error}})) << c.url.dump();
    }
    EXPECT_EQ(service.request_count(), 0u);
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(DownloadTest, StoresAVerifiedPackageInAPrivateFolder) {
    const std::string body = "7z package bytes";
    serve("/rel/pkg.7z", body);
    // Upper-case scheme and a query string containing a slash; the stored name still comes from
    // the path, pkg.7z.
    std::string url = service.url("/rel/pkg.7z?sig=1&x=/y");
    url.replace(0, 5, "HTTPS");
    const std::string digest = core::sha256_hex(body);
    // The digest is given upper case and comes back lower case. A declared size of "1024" text
    // allows the 16-byte body, since only exceeding the declared size plus slack fails.
    const Json out = download(" " + url + " ", core::upper(digest), "1024");
    const fs::path target = folder() / "pkg.7z";
    EXPECT_EQ(
        out.dump(),
        Json({{"ok", true}, {"path", target.string()}, {"size", body.size()}, {"sha256", digest}})
            .dump());
    EXPECT_EQ(read_file_or_empty(target), body);
    EXPECT_EQ(files(), std::vector<std::string>{"pkg.7z"});
    struct stat info {};
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    // The folder must be owner-only (0700) and the package file owner read-write (0600).
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("User-Agent"), "VornelUpdater/1.0");
    // The query string is sent unchanged in the request target.
    EXPECT_EQ(requests[0].target, "/rel/pkg.7z?sig=1&x=/y");

    // The stored package is remembered with its digest and size for later lookup.
    const auto remembered = updater::verified_package(target);
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->sha256, digest);
    EXPECT_EQ(remembered->size, static_cast<std::int64_t>(body.size()));

    // An installer is a package of the folder build only; an empty package is a package.
    serve("/setup.EXE", "");
    EXPECT_EQ(download(service.url("/setup.EXE"), core::sha256_hex(""), 0, false)["error"],
              updater::MSG_PACKAGE_KIND);
    // The same .EXE address, refused above as the wrong kind, is accepted in the folder build, and
    // its empty body is stored with size 0.
    const Json exe = download(service.url("/setup.EXE"), core::sha256_hex(""), 0, true);
    EXPECT_EQ(exe["ok"], true) << exe.dump();
    EXPECT_EQ(exe["size"], 0);
}

TEST_F(DownloadTest, LimitsAreTestedPerChunkBeforeAnythingIsWritten) {
    const std::string limit(10'000, 'x');
    serve("/at-limit.7z", limit);
    serve("/over-limit.7z", limit + "x");
    serve("/declared-ok.7z", std::string(600, 'y'));
    serve("/declared-over.7z", std::string(601, 'y'));
    // Rows test the cap and the declared size. 10,000 bytes is stored but 10,001 aborts, with or
    // without a size. Declared 100 allows 100 + 500 = 600 bytes and fails at 601. 100.9 still
    // allows 600, and " 100 " is trimmed. "12 KB" here means no declared size, so 601 bytes is
    // stored.
    const struct {
        const char* path;
        std::string body;
        Json size;
        std::string error;  // empty: stored
    } cases[] = {
        {"/at-limit.7z", limit, 0, ""},
        {"/over-limit.7z", limit + "x", 0, "下载失败：更新包过大，已中止"},
        {"/over-limit.7z", limit + "x", "12 KB", "下载失败：更新包过大，已中止"},
        {"/declared-ok.7z", std::string(600, 'y'), 100, ""},
        {"/declared-ok.7z", std::string(600, 'y'), 100.9, ""},
        {"/declared-over.7z", std::string(601, 'y'), 100, "下载失败：更新包大小与清单不符"},
        {"/declared-over.7z", std::string(601, 'y'), " 100 ", "下载失败：更新包大小与清单不符"},
        {"/declared-over.7z", std::string(601, 'y'), "12 KB", ""},  // no declared size
    };
    for (const auto& c : cases) {
        const Json out = download(service.url(c.path), core::sha256_hex(c.body), c.size);
        const std::string name = fs::path(c.path).filename().string();
        if (c.error.empty()) {
            EXPECT_EQ(out["ok"], true) << c.path << out.dump();
            EXPECT_EQ(read_file_or_empty(folder() / name), c.body);
            // The stored file is removed, so the emptiness check below sees only what this row
            // left behind.
            fs::remove(folder() / name);
        } else {
            EXPECT_EQ(out, Json({{"ok", false}, {"error", c.error}})) << c.path;
        }
        EXPECT_TRUE(files().empty()) << c.path;  // no partial file is left
    }
}

TEST_F(DownloadTest, AFailedDownloadLeavesTheEarlierPackageInPlace) {
    fs::create_directories(folder());
    fs::permissions(folder(), fs::perms::owner_all);
    write_file(folder() / "pkg.7z", "earlier package");
    // Scripted replies are given in order, one per request: a 404, a body that fails the digest,
    // then a redirect.
    service.script("GET", "/pkg.7z", reply(404, "not here"));
    service.script("GET", "/pkg.7z", reply(200, "tampered body"));
    service.script("GET", "/pkg.7z", reply(301, "", {{"Location", "/elsewhere.7z"}}));
    const std::string digest = core::sha256_hex("the published body");

    EXPECT_EQ(download(service.url("/pkg.7z"), digest),
              Json({{"ok", false}, {"error", "下载失败：HTTP Error 404: Not Found"}}));
    EXPECT_EQ(download(service.url("/pkg.7z"), digest),
              Json({{"ok", false}, {"error", updater::MSG_DIGEST_MISMATCH}}));
    EXPECT_EQ(download(service.url("/pkg.7z"), digest),
              Json({{"ok", false}, {"error", "下载失败：HTTP Error 301: Moved Permanently"}}));
    // None of the three failures replaced or removed the package already stored under the same
    // name.
    EXPECT_EQ(read_file_or_empty(folder() / "pkg.7z"), "earlier package");
    EXPECT_EQ(files(), std::vector<std::string>{"pkg.7z"});
    EXPECT_EQ(service.request_count(), 3u);  // the redirect was not followed
}

// A transfer that stalls between chunks must fail within its step bound and leave no partial file.
TEST_F(DownloadTest, AStalledTransferFailsWithinItsStepBound) {
    service.handle("GET", "/slow.7z", [](const auto&) {
        FakeReply r = reply(200, std::string(2'000, 'z'));
        // 1,000 bytes are sent, then a four-second pause before the rest, longer than the
        // one-second step set below.
        r.drip_bytes = 1'000;
        r.drip_interval_seconds = 4.0;
        return r;
    });
    updater::UpdateServices s = small();
    s.download_step_seconds = 1.0;
    const auto started = std::chrono::steady_clock::now();
    const Json out = updater::download_update(
        service.url("/slow.7z"), core::sha256_hex(std::string(2'000, 'z')), 0, false, s);
    // Under four seconds means the pause, not the full transfer, ended the download.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    EXPECT_EQ(out["ok"], false);
    EXPECT_TRUE(out["error"].get<std::string>().starts_with(updater::MSG_DOWNLOAD_PREFIX));
    EXPECT_TRUE(files().empty());
}

// Two downloads to the same name run at once; each must write its own file, and the result must be
// one whole body.
TEST_F(DownloadTest, SameNameDownloadsAtOnceNeverShareAFile) {
    const std::string first(8'000, '1');
    const std::string second(8'000, '2');
    service.handle("GET", "/a/pkg.7z", [first](const auto&) {
        FakeReply r = reply(200, first);
        // Small drips every 50 ms keep both transfers open at the same time, so their writes
        // overlap.
        r.drip_bytes = 2'000;
        r.drip_interval_seconds = 0.05;
        return r;
    });
    service.handle("GET", "/b/pkg.7z", [second](const auto&) {
        FakeReply r = reply(200, second);
        r.drip_bytes = 2'000;
        r.drip_interval_seconds = 0.05;
        return r;
    });
    Json a, b;
    std::thread one([&] { a = download(service.url("/a/pkg.7z"), core::sha256_hex(first)); });
    std::thread two([&] { b = download(service.url("/b/pkg.7z"), core::sha256_hex(second)); });
    one.join();
    two.join();
    EXPECT_EQ(a["ok"], true) << a.dump();
    EXPECT_EQ(b["ok"], true) << b.dump();
    const std::string stored = read_file_or_empty(folder() / "pkg.7z");
    // Either body may win, but never a mix of the two, and no leftover partial file may remain.
    EXPECT_TRUE(stored == first || stored == second);
    EXPECT_EQ(files(), std::vector<std::string>{"pkg.7z"});
}

// Each unsafe state of the download folder is refused with the temporary-folder error before any
// request is made.
TEST_F(DownloadTest, ADownloadFolderThatIsNotPrivateIsRefused) {
    serve("/pkg.7z", "body");
    const std::string digest = core::sha256_hex("body");
    // Downloads once and expects the temporary-folder error prefix.
    const auto refused = [&] {
        const Json out = download(service.url("/pkg.7z"), digest);
        EXPECT_EQ(out["ok"], false);
        const std::string error = out.value("error", "");
        EXPECT_TRUE(error.starts_with(updater::MSG_TEMP_FOLDER_PREFIX)) << error;
    };

    // A link to another folder.
    fs::create_directories(dir / "elsewhere");
    // The link's target is itself owner-only, so only being a link can be the reason for refusal.
    fs::permissions(dir / "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory_symlink(dir / "elsewhere", folder());
    refused();
    // Nothing was written through the link into its target.
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    fs::remove(folder());

    // A file in its place.
    write_file(folder(), "x");
    // A regular file where the folder should be is refused, not replaced.
    refused();
    fs::remove(folder());

    // Open to others.
    fs::create_directory(folder());
    // Owner rights plus read and execute for others make the folder non-private.
    fs::permissions(folder(),
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    refused();

    // Another user's (only root can hand a folder to another user).
    if (::geteuid() == 0) {
        fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::replace);
        ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
        refused();
        // Ownership is given back to root, so the checks and cleanup that follow work on it.
        ASSERT_EQ(::chown(folder().c_str(), 0, 0), 0);
    }
    EXPECT_TRUE(fs::is_empty(folder()));
    // None of the refused attempts reached the fake service.
    EXPECT_EQ(service.request_count(), 0u);

    // Closed again: it is used.
    fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::replace);
    // The same folder, back at owner-only rights, is accepted, so the refusals were about its
    // state alone.
    EXPECT_EQ(download(service.url("/pkg.7z"), digest)["ok"], true);
}

// Where the download folder is when no folder is injected: the user's cache folder, from
// XDG_CACHE_HOME (absolute only) or HOME, and never the shared temporary folder, where
// another user may have made the name first.
TEST_F(DownloadTest, TheDownloadFolderIsInTheUsersOwnCacheFolder) {
    serve("/pkg.7z", "body");
    const std::string digest = core::sha256_hex("body");
    const fs::path shared_tmp = dir / "shared-tmp";
    fs::create_directories(shared_tmp / "VornelUpdate");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((shared_tmp / "VornelUpdate").c_str(), 65534, 65534), 0);
    }
    struct Case {
        std::optional<std::string> xdg_cache_home;
        std::optional<std::string> home;
        fs::path folder;
    };
    // An absolute XDG_CACHE_HOME is used directly. A relative or empty one is ignored, as is an
    // unset one, and HOME/.cache is used instead.
    const std::vector<Case> cases = {
        {(dir / "xdg").string(), (dir / "home1").string(), dir / "xdg" / "VornelUpdate"},
        {"relative/cache", (dir / "home2").string(), dir / "home2" / ".cache" / "VornelUpdate"},
        {"", (dir / "home3").string(), dir / "home3" / ".cache" / "VornelUpdate"},
        {std::nullopt, (dir / "home4").string(), dir / "home4" / ".cache" / "VornelUpdate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        // TMPDIR points at the shared folder in every row, so choosing it would show in the path
        // and in its contents.
        env_values = {{"TMPDIR", shared_tmp.string()}};
        if (c.xdg_cache_home) env_values["XDG_CACHE_HOME"] = *c.xdg_cache_home;
        if (c.home) env_values["HOME"] = *c.home;
        updater::UpdateServices s = small();
        // An empty cache_dir turns off the injected folder, so the location is worked out from the
        // environment.
        s.cache_dir.clear();
        const Json out = updater::download_update(service.url("/pkg.7z"), digest, 0, false, s);
        EXPECT_EQ(out["ok"], true) << out.dump();
        EXPECT_EQ(out.value("path", ""), (c.folder / "pkg.7z").string());
        struct stat info {};
        ASSERT_EQ(::stat(c.folder.c_str(), &info), 0);
        // A folder made here is owner-only, like an injected one.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    // No row wrote into the folder already present in the shared temporary folder.
    EXPECT_TRUE(fs::is_empty(shared_tmp / "VornelUpdate"));

    // The folder found there is checked as an injected one is: a link is refused.
    fs::create_directories(dir / "xdg2");
    fs::create_directories(dir / "elsewhere");
    // The cache path's VornelUpdate name is a link to another folder, so it must be refused like
    // an injected link.
    fs::create_directory_symlink(dir / "elsewhere", dir / "xdg2" / "VornelUpdate");
    env_values = {{"XDG_CACHE_HOME", (dir / "xdg2").string()}};
    updater::UpdateServices s = small();
    s.cache_dir.clear();
    const Json refused = updater::download_update(service.url("/pkg.7z"), digest, 0, false, s);
    EXPECT_EQ(refused["ok"], false);
    EXPECT_TRUE(refused.value("error", "").starts_with(updater::MSG_TEMP_FOLDER_PREFIX))
        << refused.dump();
    // The link's target stays empty, so nothing was written through the link.
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

}  // namespace
}  // namespace vornel::update::test
