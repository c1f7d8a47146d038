// The window host's pure parts (file-dialog filters, page addresses, the bridge's error
// objects) and the real host's behaviour without a display.
#include "platform/bridge.h"
#include "platform/window/page_address.h"
#include "platform/window_host.h"
#include "support/component.h"
#include "support/temp_dir.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace vornel::platform {
namespace {

// The full text is kept as given, and the patterns are taken from inside the parentheses, split at
// ';' and trimmed, so " *.jpeg " becomes "*.jpeg".
TEST(FileFilter, ParsesTheDescriptionAndPatterns) {
    const auto f = parse_file_filter("Image Files (*.bmp;*.jpg; *.jpeg ;*.gif;*.png)");
    EXPECT_EQ(f.text, "Image Files (*.bmp;*.jpg; *.jpeg ;*.gif;*.png)");
    EXPECT_EQ(f.patterns, (std::vector<std::string>{"*.bmp", "*.jpg", "*.jpeg", "*.gif", "*.png"}));
    EXPECT_EQ(parse_file_filter("All files (*.*)").patterns, std::vector<std::string>{"*.*"});
    // Without parentheses there are no patterns, which the matching test treats as matching
    // everything.
    EXPECT_TRUE(parse_file_filter("No patterns").patterns.empty());
}

TEST(FileFilter, MatchesWithoutRegardToCase) {
    const auto images = parse_file_filter("Image Files (*.bmp;*.jpg;*.jpeg;*.gif;*.png)");
    const auto all = parse_file_filter("All files (*.*)");
    // Holds the filter by reference; `images` and `all` outlive CASES in this scope.
    struct Case {
        const FileFilter& filter;
        const char* name;
        bool matches;
    };
    // "jpg" fails because "*.jpg" needs the dot, and "photo.jpg.txt" fails because the pattern
    // must match the whole name; "*.*" matches "README", which has no dot at all.
    const Case CASES[] = {
        {images, "photo.jpg", true},
        {images, "PHOTO.JPG", true},
        {images, "Scan.Jpeg", true},
        {images, "a.PnG", true},
        {images, "notes.txt", false},
        {images, "jpg", false},
        {images, "photo.jpg.txt", false},
        {images, "相片.GIF", true},
        {all, "README", true},
        {all, "a.b", true},
        {all, ".hidden", true},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(file_filter_matches(c.filter, c.name), c.matches) << c.name;
    EXPECT_TRUE(file_filter_matches(parse_file_filter("Anything"), "x.y"));
}

TEST(PageAddress, LocalFileWithFragmentReachesThePageUnchanged) {
    test::TempDir dir("page-address");
    const auto page = dir / "app65.html";
    std::ofstream(page) << "<html></html>";
    const std::string uri = "file://" + page.string();
    EXPECT_EQ(detail::page_uri(page.string()), uri);
    // A trailing "#theme-light" stays a fragment after the path and is not escaped.
    EXPECT_EQ(detail::page_uri(page.string() + "#theme-light"), uri + "#theme-light");

    // A "#" that belongs to a folder name stays in the path.
    std::filesystem::create_directory(dir / "C#");
    const auto odd = dir / "C#" / "page 1.html";
    std::ofstream(odd) << "x";
    // Here "#" is part of a folder name, so it is escaped as %23 and the space as %20; in the next
    // call only the final "#a" stays a fragment.
    EXPECT_EQ(detail::page_uri(odd.string()),
              "file://" + (dir / "C%23" / "page%201.html").string());
    EXPECT_EQ(detail::page_uri(odd.string() + "#a"),
              "file://" + (dir / "C%23" / "page%201.html").string() + "#a");

    // Addresses that are already URIs pass through unchanged, fragment included.
    EXPECT_EQ(detail::page_uri("http://127.0.0.1:8080/x#y"), "http://127.0.0.1:8080/x#y");
    EXPECT_EQ(detail::page_uri("file:///a/b.html#c"), "file:///a/b.html#c");
}

// A call that fails, and the error object the page gets for it.
struct ErrorCase {
    const char* method;
    // The arguments the page sends; `name` and `message` are what reply.value is expected to hold.
    std::vector<Json> args;
    const char* name;
    const char* message;
};

TEST(BridgeReply, EscapingErrorsBecomeTheErrorObject) {
    Bridge bridge;
    // An empty parameter list means the method takes no arguments, so the call with {1} below
    // fails with TypeError.
    bridge.add("ok", {}, [](const std::vector<Json>&) { return Json{{"ok", true}}; });
    bridge.add("typed", {},
               [](const std::vector<Json>&) -> Json { throw BridgeError("KeyError", "'x'"); });
    bridge.add("plain", {},
               [](const std::vector<Json>&) -> Json { throw std::runtime_error("disk full"); });
    // A thrown value that is not an exception, expected to map to "Exception" with "unknown
    // error".
    bridge.add("odd", {}, [](const std::vector<Json>&) -> Json { throw 42; });

    const auto ok = bridge.reply_to_page("ok", {});
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.value, (Json{{"ok", true}}));
    // A BridgeError keeps its own name, and a std::runtime_error becomes "Exception" with its
    // what() text; an unknown name and one starting with "_" both read as a missing attribute.
    const ErrorCase CASES[] = {
        {"typed", {}, "KeyError", "'x'"},
        {"plain", {}, "Exception", "disk full"},
        {"odd", {}, "Exception", "unknown error"},
        {"ok", {1}, "TypeError", "ok() takes 0 positional arguments but 1 were given"},
        {"missing", {}, "AttributeError", "'Api' object has no attribute 'missing'"},
        {"_hidden", {}, "AttributeError", "'Api' object has no attribute '_hidden'"},
    };
    for (const auto& c : CASES) {
        const auto reply = bridge.reply_to_page(c.method, c.args);
        EXPECT_FALSE(reply.ok) << c.method;
        EXPECT_EQ(reply.value["name"], c.name) << c.method;
        EXPECT_EQ(reply.value["message"], c.message) << c.method;
        // Each error object carries a stack string, whatever was thrown.
        EXPECT_TRUE(reply.value["stack"].is_string()) << c.method;
    }
}

TEST(BridgeReply, AResultGivenAsTextIsPassedOnAsItStands) {
    Bridge bridge;
    // `n` is required and `tail` defaults to "z", so a page call with one argument gives a ==
    // ["甲", "z"].
    bridge.add_text("listed", {req("n"), opt("tail", "z")}, [](const std::vector<Json>& a) {
        return platform::JsonText{"[" + core::dumps(a[0]) + ", " + core::dumps(a[1]) + "]"};
    });
    bridge.add_text("broken", {}, [](const std::vector<Json>&) -> platform::JsonText {
        throw BridgeError("ValueError", "no rows");
    });
    bridge.add_text("_inner", {}, [](const std::vector<Json>&) { return platform::JsonText{"1"}; });

    const auto page = bridge.reply_to_page("listed", {"甲"});
    EXPECT_TRUE(page.ok);
    // The page gets the handler's text byte for byte, including the ", " spacing, while `value`
    // stays null and result() parses the text.
    EXPECT_EQ(page.text, std::optional<std::string>(R"(["甲", "z"])"));
    EXPECT_TRUE(page.value.is_null());
    EXPECT_EQ(page.result(), (Json{"甲", "z"}));
    // Program code gets the value read back from the text.
    EXPECT_EQ(bridge.call("listed", {2, 3}), (Json{2, 3}));
    // A name starting with "_" is callable from program code, but the page gets AttributeError for
    // it in the cases below.
    EXPECT_EQ(bridge.call("_inner", {}), Json(1));

    const ErrorCase CASES[] = {
        {"broken", {}, "ValueError", "no rows"},
        {"listed", {}, "TypeError", "listed() missing 1 required positional argument: 'n'"},
        {"listed",
         {1, 2, 3},
         "TypeError",
         "listed() takes 2 positional arguments but 3 were given"},
        {"_inner", {}, "AttributeError", "'Api' object has no attribute '_inner'"},
    };
    for (const auto& c : CASES) {
        const auto reply = bridge.reply_to_page(c.method, c.args);
        EXPECT_FALSE(reply.ok) << c.method;
        // A failed call carries no text; its error object is in `value`, as for methods that
        // return Json.
        EXPECT_FALSE(reply.text.has_value()) << c.method;
        EXPECT_EQ(reply.value["name"], c.name) << c.method;
        EXPECT_EQ(reply.value["message"], c.message) << c.method;
    }
}

// Without a display the real host cannot start; the caller gets an error it can catch and
// the message box falls back to standard error.
// Clears a variable for one test and puts it back afterwards.
class ScopedUnset {
  public:
    explicit ScopedUnset(const char* name) : name_(name) {
        // The value is saved only if the variable was set, so one that was unset stays unset after
        // the test.
        if (const char* value = std::getenv(name)) saved_ = value;
        unsetenv(name);
    }
    ~ScopedUnset() {
        if (saved_) setenv(name_, saved_->c_str(), 1);
    }

  private:
    // Not copied, so the name must outlive the object; the caller passes a string literal.
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(GtkWindowHost, WithoutADisplayStartFailsAsAnErrorAndMessagesGoToStandardError) {
    // GTK opens its display once per process; a test before this one in the same process
    // may have done so already.
    VORNEL_REQUIRE_COMPONENT(gdk_display_get_default() == nullptr,
                             "GTK already opened a display in this process (ctest runs this test "
                             "in a process of its own)");
    // With DISPLAY cleared for this test alone, GTK has no display to open.
    ScopedUnset display("DISPLAY");
    auto host = make_gtk_window_host();
    WindowOptions options;
    options.title = "t";
    options.url = "/nonexistent.html";
    EXPECT_THROW(host->create_window(options), WindowStartError);
    EXPECT_THROW(host->run(), WindowStartError);
    // Capture starts before message_box, so its fallback output lands in `printed` and the call's
    // false return can be checked against what was written.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(host->message_box("Vornel Suite", "启动失败：x", MessageIcon::error));
    const auto printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Vornel Suite"), std::string::npos);
    EXPECT_NE(printed.find("启动失败：x"), std::string::npos);
}

}  // namespace
}  // namespace vornel::platform
