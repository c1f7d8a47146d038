// Which documents belong to a window's page: the decision behind the window's navigation
// policy and the bridge's sender check, on a real folder tree (links, look-alike folders).
#include "platform/window/page_origin.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vornel::platform {
namespace {

namespace fs = std::filesystem;

TEST(PageOrigin, FileUriPath) {
    struct Case {
        const char* uri;
        const char* path;  // nullptr: no local path
    };
    const Case CASES[] = {
        {"file:///app/app65.html", "/app/app65.html"},
        {"FILE:///app/app65.html", "/app/app65.html"},
        {"file://localhost/app/app65.html", "/app/app65.html"},
        {"file://LocalHost/app/a.html", "/app/a.html"},
        {"file:///app/app65.html#theme-light", "/app/app65.html"},
        {"file:///app/app65.html?x=1#y", "/app/app65.html"},
        {"file:///app/a.html#frag?not-a-query", "/app/a.html"},
        {"file:///app/page%201.html", "/app/page 1.html"},
        {"file:///app/C%23/%E5%AF%BA.html", "/app/C#/寺.html"},
        {"file:///app/%2e%2e/data/x.html", "/app/../data/x.html"},
        {"file:///app/..%2Fdata%2Fx.html", "/app/../data/x.html"},
        {"file:///app/%3F.html", "/app/?.html"},
        {"file://evil.example/app/a.html", nullptr},
        {"file://127.0.0.1/app/a.html", nullptr},
        {"file:/app/a.html", nullptr},
        {"file:app/a.html", nullptr},
        {"file://", nullptr},
        {"file://localhost", nullptr},
        {"file:///app/a%00.html", nullptr},
        {"file:///app/a%2.html", nullptr},
        {"file:///app/a%zz.html", nullptr},
        {"file:///app/a.html%", nullptr},
        {"file:///app\\..\\data\\x.html", nullptr},
        {"file:///app/a\n.html", nullptr},
        {"http://127.0.0.1/app/a.html", nullptr},
        {"about:blank", nullptr},
        {"data:text/html,<p>x</p>", nullptr},
        {"javascript:alert(1)", nullptr},
        {"blob:file:///0a1b", nullptr},
        {"/app/a.html", nullptr},
        {"", nullptr},
    };
    for (const auto& c : CASES) {
        const auto got = detail::file_uri_path(c.uri);
        if (c.path == nullptr) {
            EXPECT_FALSE(got.has_value()) << c.uri << " gave " << got->string();
        } else {
            ASSERT_TRUE(got.has_value()) << c.uri;
            EXPECT_EQ(got->string(), c.path) << c.uri;
        }
    }
}

// An installed tree: the page folder "app", the data folder beside it, a look-alike folder,
// links out of the page folder and into it.
class PageFolderTree : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::canonical(dir.path());
        app = root / "app";
        for (const char* name : {"app/app65.html", "app/mobile.html", "app/page 1.html",
                                 "app/C#.html", "app/sub/inner.html", "app-evil/x.html",
                                 "data/online_cache/t.html", "data/x.html", "elsewhere/p.html"}) {
            test::write_file(root / name, "<html></html>");
        }
        fs::create_directory(root / "app" / "data");
        test::write_file(root / "app" / "data" / "t.html", "x");
        fs::create_symlink(root / "data" / "x.html", app / "to-data.html");
        fs::create_symlink("../data", app / "data-link");
        fs::create_symlink(app / "mobile.html", app / "alias.html");
        fs::create_symlink(app / "missing-target.html", app / "dangling.html");
        fs::create_symlink(app, root / "app-link");
        // A page opened through a link to its file: the folder is where the file lies.
        fs::create_symlink(app / "app65.html", root / "elsewhere" / "linked-page.html");
    }

    std::string uri(const fs::path& path) const { return "file://" + path.string(); }

    test::TempDir dir{"page-origin"};
    fs::path root;
    fs::path app;
};

TEST_F(PageFolderTree, ThePageFolderIsTheCanonicalFolderOfThePageFile) {
    EXPECT_EQ(detail::page_folder(uri(app / "app65.html") + "#theme-light"), app);
    EXPECT_EQ(detail::page_folder(uri(root / "app-link" / "app65.html")), app);
    EXPECT_EQ(detail::page_folder(uri(root / "elsewhere" / "linked-page.html")), app);
    EXPECT_EQ(detail::page_folder(uri(app / "sub" / ".." / "app65.html")), app);
    EXPECT_EQ(detail::page_folder("file://" + (app / "page%201.html").string()), app);
    EXPECT_FALSE(detail::page_folder(uri(app)).has_value());  // a folder, not a page
    EXPECT_FALSE(detail::page_folder("http://127.0.0.1:8080/app65.html").has_value());
    EXPECT_FALSE(detail::page_folder("about:blank").has_value());
}

TEST_F(PageFolderTree, OnlyFilesDirectlyInThePageFolderBelongToThePage) {
    const std::string a = uri(app);
    const std::string r = uri(root);
    struct Case {
        std::string uri;
        bool in;
    };
    const Case CASES[] = {
        // The page, a reload with its fragment or a query, its files beside it.
        {a + "/app65.html", true},
        {a + "/app65.html#theme-light", true},
        {a + "/app65.html?v=2#top", true},
        {a + "/mobile.html", true},
        {a + "/page%201.html", true},
        {a + "/C%23.html#x", true},
        {"file://localhost" + app.string() + "/app65.html", true},
        {a + "/not-yet.html", true},         // the web view shows its error page
        {a + "/alias.html", true},           // a link that stays in the folder
        {r + "/app-link/app65.html", true},  // the same folder through a link
        {a + "/sub/../mobile.html", true},
        // Dot segments and their escaped forms count where they lead.
        {a + "/../data/x.html", false},
        {a + "/%2e%2e/data/x.html", false},
        {a + "/..%2fdata%2fx.html", false},
        {a + "/..%2Fdata%2Fonline_cache%2Ft.html", false},
        {a + "/./../app/app65.html", true},
        // Links out of the folder count where they lead.
        {a + "/to-data.html", false},
        {a + "/data-link/x.html", false},
        {a + "/dangling.html", false},
        // A folder is compared as a whole, never as a prefix of the text.
        {r + "/app-evil/x.html", false},
        {r + "/app/../app-evil/x.html", false},
        {r + "/appx.html", false},
        // Sub-folders are not the page's files: the data folder may lie inside.
        {a + "/sub/inner.html", false},
        {a + "/data/t.html", false},
        // Folders are not files.
        {a, false},
        {a + "/", false},
        {a + "/sub", false},
        {a + "/sub/", false},
        // Other documents, other hosts, other schemes.
        {r + "/data/x.html", false},
        {r + "/data/online_cache/t.html", false},
        {"file://evil.example" + app.string() + "/app65.html", false},
        {"http://127.0.0.1:8080/app65.html", false},
        {"https://localhost" + app.string() + "/app65.html", false},
        {"about:blank", false},
        {"about:srcdoc", false},
        {"data:text/html,<p>x</p>", false},
        {"javascript:location.href='" + r + "/data/x.html'", false},
        {"blob:" + a + "/app65.html", false},
        {a + "/app65.html%00.txt", false},
        {"", false},
    };
    for (const auto& c : CASES) {
        EXPECT_EQ(detail::uri_in_folder(c.uri, app), c.in) << c.uri;
        EXPECT_EQ(detail::main_document_allowed(c.uri, app), c.in) << c.uri;
        EXPECT_FALSE(detail::main_document_allowed(c.uri, std::nullopt)) << c.uri;
    }
}

TEST_F(PageFolderTree, FramesMayAlsoHoldTheDocumentsThePageWrites) {
    const std::string a = uri(app);
    struct Case {
        std::string uri;
        bool allowed;
    };
    const Case CASES[] = {
        {a + "/mobile.html", true},
        {"about:srcdoc", true},
        {"ABOUT:srcdoc", true},
        {"about:srcdoc#x", true},
        {"about:SRCDOC", false},
        {"about:srcdocx", false},
        {"about:blank", false},
        {"about:config", false},
        {"data:text/html,<script>top.location='" + a + "/../data/x.html'</script>", false},
        {"javascript:void(0)", false},
        {uri(root / "data" / "x.html"), false},
        {"http://127.0.0.1:9/", false},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(detail::navigation_allowed(c.uri, app), c.allowed) << c.uri;
    // Without a page folder only the frames' own documents remain.
    EXPECT_FALSE(detail::navigation_allowed(a + "/mobile.html", std::nullopt));
    EXPECT_TRUE(detail::navigation_allowed("about:srcdoc", std::nullopt));
}

}  // namespace
}  // namespace vornel::platform
