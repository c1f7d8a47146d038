// End to end: the clipboard bridge over the real GTK clipboard of a private Xvfb, with the
// window loop running on the main thread, and xclip (or the test's own selection owner)
// owning the clipboard. The bridge calls are made from a worker thread, as the page's are.
#include "assistant/data_entry/table_import.h"
#include "core/base64.h"
#include "shell/clipboard_pictures.h"
#include "image/fixtures.h"
#include "image/image.h"
#include "platform/bridge.h"
#include "platform/clipboard.h"
#include "platform/opener.h"
#include "platform/window_host.h"
#include "shell/api.h"
#include "shell/shell_fixture.h"
#include "support/component.h"
#include "support/files.h"
#include "support/xvfb_environment.h"
#include "support/xvfb_server.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

// Declared here so posix_spawn can hand the spawned owner this process's environment, so it
// reaches the same display as the probe below, which opens the display named by DISPLAY.
extern char** environ;

namespace vornel::shell {
namespace {

using core::Json;
using namespace std::chrono_literals;

const std::string TEST_PAGE = std::string(VORNEL_TEST_PAGES_DIR) + "/bridge_test.html";
const std::string PNG_PREFIX = "data:image/png;base64,";

// Sets up the private Xvfb server for this file; SetUp skips every test when XvfbEnvironment
// reports that it did not start.
VORNEL_XVFB_ENVIRONMENT();
using test::XvfbEnvironment;

// The current owner of the CLIPBOARD selection, seen through a connection of our own.
class OwnerProbe {
  public:
    // A connection separate from the GTK host's, so the probe sees the selection the way any other
    // client does.
    OwnerProbe() : display_(XOpenDisplay(nullptr)) {}
    ~OwnerProbe() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    ::Window owner() const {
        // XGetSelectionOwner gives None while nobody owns the selection.
        return XGetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False));
    }
    // Waits until someone other than before owns the selection.
    bool wait_changed(::Window before) const {
        // 200 polls of 25 ms each: about five seconds before giving up.
        for (int i = 0; i < 200; ++i) {
            const ::Window now = owner();
            // None is not a change, so an owner that only dropped the selection does not end the
            // wait.
            if (now != None && now != before) return true;
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }

  private:
    Display* display_;
};

// A program that owns the clipboard while this object lives.
class ClipboardOwner {
  public:
    explicit ClipboardOwner(const std::vector<std::string>& argv) {
        // The owner is read before spawning so the wait below ends only once the new program has
        // claimed the selection, not on whoever held it already.
        OwnerProbe probe;
        const ::Window before = probe.owner();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout and stderr go to /dev/null; stdin and the environment are inherited.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        // posix_spawn takes non-const char pointers; the strings stay alive because argv outlives
        // the call.
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // posix_spawn does not search PATH, so argv[0] must already be a full path, as the xclip
        // path found in SetUp and the selection-owner path are.
        const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // On a failed spawn pid_ stays -1, so the destructor kills nothing; the test records the
        // failure and goes on.
        if (rc != 0) {
            pid_ = -1;
            ADD_FAILURE() << "cannot start " << argv[0];
            return;
        }
        // EXPECT rather than ASSERT: an owner that is slow to take the clipboard fails the test
        // but the object is still usable.
        EXPECT_TRUE(probe.wait_changed(before)) << argv[0] << " did not take the clipboard";
    }
    ~ClipboardOwner() {
        // pid_ of -1 means the spawn failed and there is no child to stop.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        // Reaping the child means the next block's owner starts only after this one has exited.
        waitpid(pid_, nullptr, 0);
    }
    // Copies are forbidden because two objects would kill and reap the same pid.
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

  private:
    pid_t pid_ = -1;
};

// Little-endian: the low byte first. Example: value 54 with 4 bytes writes 0x36, 0, 0, 0.
void put_le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A 24-bit BMP of the declared size; rows (top first, RGB) are written when given.
std::string bmp_file(std::uint32_t width, std::uint32_t height, const std::string& rgb = "") {
    // Each BMP row is padded to a multiple of four bytes. Example: width 2 gives 6 bytes, rounded
    // to 8; width 20000 gives 60000, already a multiple.
    const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
    // With no pixel data the header still declares the full size, so a 20000 × 20000 file is only
    // the 54 header bytes.
    const std::uint32_t image_size = rgb.empty() ? 0 : stride * height;
    std::string out = "BM";
    // File size: the 14-byte file header, the 40-byte info header, then the pixel data.
    put_le(out, 14 + 40 + image_size, 4);
    put_le(out, 0, 4);
    // Offset of the pixel data: straight after the two headers.
    put_le(out, 14 + 40, 4);
    // Info header: its own size, width, and a positive height, which makes the rows bottom-up.
    put_le(out, 40, 4);
    put_le(out, width, 4);
    put_le(out, height, 4);
    // One colour plane at 24 bits per pixel.
    put_le(out, 1, 2);
    put_le(out, 24, 2);
    // Compression 0 stores the pixels uncompressed.
    put_le(out, 0, 4);
    put_le(out, image_size, 4);
    // Horizontal and vertical resolution in pixels per metre.
    put_le(out, 2835, 4);
    put_le(out, 2835, 4);
    // No palette entries used or marked important.
    put_le(out, 0, 4);
    put_le(out, 0, 4);
    // y starts at height and is decremented before the body, so rows run from height - 1 down to
    // 0; no rows are written when rgb is empty.
    for (std::uint32_t y = height; !rgb.empty() && y-- > 0;) {  // bottom row first, BGR
        std::string row;
        for (std::uint32_t x = 0; x < width; ++x) {
            // The input is top row first, three bytes a pixel, so row y starts at y * width * 3.
            const std::size_t at = (y * width + x) * 3;
            // Stored as blue, green, red: the input's bytes reversed within each pixel.
            row += {rgb[at + 2], rgb[at + 1], rgb[at]};
        }
        // Pads the row to the stride with zeros. Example: width 2 gives 6 bytes padded to 8.
        row.resize(stride, '\0');
        out += row;
    }
    return out;
}

class ClipboardE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without the private display none of these tests can run, so each is skipped.
        VORNEL_REQUIRE_COMPONENT(XvfbEnvironment::started(), XvfbEnvironment::unavailable);
        const char* path = std::getenv("PATH");
        // An unset PATH is searched as empty, which finds nothing and skips the test below.
        const auto found = platform::find_on_path("xclip", path != nullptr ? path : "");
        xclip_ = found ? found->string() : "";
        VORNEL_REQUIRE_COMPONENT(!xclip_.empty(),
                                 "xclip is not installed (scripts/setup.sh installs it)");
        // The context points at the real GTK host before the Api is made over that context.
        host_ = platform::make_gtk_window_host();
        s_.ctx.window_host = host_.get();
        api_ = std::make_unique<Api>(s_.ctx);
        // Records which copied files reach the table import, which still answers.
        api_->bridge().add("parse_table_file",
                           {platform::req("data_b64"), platform::opt("filename", "")},
                           [this](const std::vector<Json>& a) {
                               // The import is registered with data_b64 first and filename second,
                               // so a[1] is the filename, "" when the page gave none.
                               offered_.push_back(a[1].get<std::string>());
                               return assistant::data_entry::parse_table_file(a[0], a[1]).to_json();
                           });
    }

    // Opens a window, runs the loop here, and drives the bridge from a worker once the page
    // has loaded; the window is closed at the end.
    void with_window_loop(const std::function<void()>& drive) {
        // The window gets its own page bridge; the tests call the Api's bridge directly from the
        // worker.
        platform::WindowOptions options;
        options.title = "clipboard test";
        options.url = TEST_PAGE;
        options.bridge = &page_bridge_;
        auto window = host_->create_window(options);
        // Shared so the handler's copies stay valid whatever the window does with them after this
        // function returns.
        auto loaded = std::make_shared<std::promise<void>>();
        auto once = std::make_shared<std::once_flag>();
        // call_once guards the promise: a second loaded event would make set_value throw.
        window->add_loaded_handler(
            [loaded, once] { std::call_once(*once, [&] { loaded->set_value(); }); });
        // The driver waits for the page, makes the bridge calls that need the loop, and destroys
        // the window whether or not the page loaded.
        std::thread driver([&] {
            // A page that does not load within 30 s fails the test instead of hanging it.
            if (loaded->get_future().wait_for(30s) != std::future_status::ready) {
                ADD_FAILURE() << "the page did not load";
            } else {
                drive();
            }
            window->destroy();
        });
        // The window loop runs on this thread, so the driver's blocking clipboard calls can be
        // answered.
        host_->run();
        driver.join();
    }

    // Calls a bridge method with no arguments, as the page would, on whichever thread runs it.
    Json call(const std::string& name) { return api_->bridge().call_from_page(name, {}); }
    std::string file(const std::string& name, const std::string& bytes) {
        // Written into the fixture's own folder, so every test gets fresh files.
        const auto path = s_.dir / name;
        test::write_file(path, bytes);
        return path.string();
    }
    // -quiet keeps xclip in the foreground, serving the selection until it is killed, so the
    // spawned pid is the owner; -t names the offered target and -i the file it serves.
    std::unique_ptr<ClipboardOwner> xclip(const std::string& type, const std::string& path) {
        return std::make_unique<ClipboardOwner>(std::vector<std::string>{
            xclip_, "-quiet", "-selection", "clipboard", "-t", type, "-i", path});
    }
    // The test's own owner takes its targets as arguments, as target=path pairs; an empty list
    // gives an owner that never answers.
    std::unique_ptr<ClipboardOwner> owner(std::vector<std::string> targets) {
        targets.insert(targets.begin(), VORNEL_TEST_SELECTION_OWNER);
        return std::make_unique<ClipboardOwner>(targets);
    }
    // Each entry ends in CR LF, the line ending a text/uri-list uses.
    static std::string uri_list(const std::vector<std::string>& uris) {
        std::string list;
        for (const auto& u : uris) list += u + "\r\n";
        return list;
    }
    static std::string uri(const std::string& path) { return "file://" + path; }

    // Fixture state: the shell context and its folder, the GTK host, the Api under test, the
    // window's bridge, xclip's path, and the filenames that reached the table import.
    testing::ShellContext s_;
    std::unique_ptr<platform::WindowHost> host_;
    std::unique_ptr<Api> api_;
    platform::Bridge page_bridge_;
    std::string xclip_;
    std::vector<std::string> offered_;
};

// No window loop runs in this test: text and pictures report the clipboard as unavailable, while
// the combined content call still succeeds with nothing found.
TEST_F(ClipboardE2E, WithoutARunningWindowLoopEveryAttemptFails) {
    EXPECT_EQ(call("get_clipboard_text"),
              Json({{"ok", false}, {"error", std::string(platform::CLIPBOARD_UNAVAILABLE)}}));
    EXPECT_EQ(call("get_clipboard_image"),
              Json({{"ok", false}, {"error", std::string(platform::CLIPBOARD_UNAVAILABLE)}}));
    EXPECT_EQ(call("get_clipboard_content"), Json::parse(R"({"ok": true, "kind": "none"})"));
}

TEST_F(ClipboardE2E, TextAndAPictureOfferedByXclip) {
    // Leading spaces, a tab and a newline must come back unchanged: the text is not trimmed.
    const std::string text = "  王五 北京\t\n";
    const std::string text_file = file("text.txt", text);
    const std::string png_file = file("picture.png", testing::rgba_png());
    with_window_loop([&] {
        {
            auto owner = xclip("UTF8_STRING", text_file);
            EXPECT_EQ(call("get_clipboard_text"), Json({{"ok", true}, {"text", text}}));
            // With only text on the clipboard, a picture request succeeds with an empty image.
            EXPECT_EQ(call("get_clipboard_image"), Json::parse(R"({"ok": true, "image": ""})"));
            EXPECT_EQ(call("get_clipboard_content"),
                      Json({{"ok", true}, {"kind", "text"}, {"text", text}}));
        }
        {
            auto owner = xclip("image/png", png_file);
            const Json result = call("get_clipboard_image");
            ASSERT_EQ(result["ok"], true) << result.dump();
            const std::string uri = result["image"].get<std::string>();
            ASSERT_EQ(uri.rfind(PNG_PREFIX, 0), 0u);
            image::DecodeOptions keep;
            keep.keep_alpha = true;
            // Decoded keeping alpha, yet it must equal the three-channel pixels: the bridge hands
            // back a PNG without the alpha channel.
            const image::Image back =
                image::decode_image(core::base64_decode(uri.substr(PNG_PREFIX.size())), keep);
            EXPECT_EQ(back, testing::clipboard_rgb_pixels());
            // With only a picture on the clipboard, the text request succeeds with empty text.
            EXPECT_EQ(call("get_clipboard_text"), Json::parse(R"({"ok": true, "text": ""})"));
            EXPECT_EQ(call("get_clipboard_content"),
                      Json({{"ok", true}, {"kind", "image"}, {"image", uri}}));
        }
        {
            // Text that is not UTF-8 cannot be converted: every attempt fails.
            auto owner = xclip("UTF8_STRING", file("bad.txt", "ab\xff\xfe"));
            // Both the text call and the combined call give up: one reports a read failure, the
            // other finds nothing.
            EXPECT_EQ(
                call("get_clipboard_text"),
                Json({{"ok", false}, {"error", std::string(platform::CLIPBOARD_READ_FAILED)}}));
            EXPECT_EQ(call("get_clipboard_content"),
                      Json::parse(R"({"ok": true, "kind": "none"})"));
        }
    });
}

TEST_F(ClipboardE2E, BitmapsOfOtherTypesAreDecodedByTheClipboardWithThePixelCap) {
    const std::string pixels("\x01\x02\x03\xfa\xfb\xfc\x10\x20\x30\x40\x50\x60", 12);
    with_window_loop([&] {
        {
            // A 2 × 2 BMP offered under image/bmp must come back as a PNG data URI.
            auto owner = xclip("image/bmp", file("small.bmp", bmp_file(2, 2, pixels)));
            const Json result = call("get_clipboard_image");
            ASSERT_EQ(result["ok"], true) << result.dump();
            const std::string uri = result["image"].get<std::string>();
            ASSERT_EQ(uri.rfind(PNG_PREFIX, 0), 0u);
            // The same pixels top row first, as RGB: the bottom-up BGR storage has been undone.
            EXPECT_EQ(
                image::decode_image(core::base64_decode(uri.substr(PNG_PREFIX.size()))),
                image::testing::make(2, 2, 3, {1, 2, 3, 250, 251, 252, 16, 32, 48, 64, 80, 96}));
        }
        {
            // A header declaring 20000 × 20000 pixels is refused before anything is decoded;
            // a copied file like it is skipped.
            const std::string huge = file("huge.bmp", bmp_file(20000, 20000));
            // 20000 × 20000 is 400 million pixels; the file holds only the header, so the refusal
            // rests on the declared size alone.
            auto owner = xclip("image/bmp", huge);
            EXPECT_EQ(
                call("get_clipboard_image"),
                Json({{"ok", false}, {"error", std::string(platform::CLIPBOARD_BITMAP_FAILED)}}));
        }
        {
            const std::string huge = file("huge2.bmp", bmp_file(20000, 20000));
            const std::string small = file("small2.bmp", bmp_file(2, 2, pixels));
            // The huge file is listed first: the small one after it must still produce the
            // picture.
            auto owner =
                xclip("text/uri-list", file("bmps.uri", uri_list({uri(huge), uri(small)})));
            const Json result = call("get_clipboard_image");
            ASSERT_EQ(result["ok"], true) << result.dump();
            EXPECT_FALSE(result["image"].get<std::string>().empty());
        }
    });
}

TEST_F(ClipboardE2E, CopiedFilesOfferedAsAnUriList) {
    const std::string a = file("a.txt", "姓名,地址\n王五,北京\n");
    const std::string b = file("b.png", testing::rgba_png());
    const std::string tab = file("notes.tab", "姓名,地址\n王五,北京\n");
    const std::string xls = file("old.xls", "not a workbook");
    const std::string words = file("words.txt", "剪贴的文字");
    with_window_loop([&] {
        {
            // A list with a picture file gives a picture, and the text file in it never reaches
            // the table import.
            auto owner = xclip("text/uri-list", file("both.uri", uri_list({uri(a), uri(b)})));
            EXPECT_EQ(call("get_clipboard_content")["kind"], "image");
            EXPECT_TRUE(offered_.empty());
        }
        {
            auto owner = xclip("text/uri-list", file("a.uri", uri_list({uri(a)})));
            const Json content = call("get_clipboard_content");
            // Only the data row appears in parsed rows: the first line is taken as the header.
            EXPECT_EQ(content["kind"], "table") << content.dump();
            EXPECT_EQ(content["name"], "a.txt");
            EXPECT_EQ(content["parsed"]["rows"], Json::parse(R"([["王五", "北京"]])"));
            EXPECT_EQ(offered_, std::vector<std::string>{"a.txt"});
        }
        // Cleared so the next block's check sees only its own offers.
        offered_.clear();
        {
            // Files and text at once: the .tab file is not offered, the .xls file is refused
            // and skipped, missing files and other addresses are left out; the text remains.
            auto owner = this->owner(
                {"text/uri-list=" +
                     file("mixed.uri", uri_list({uri(tab), "https://example.invalid/x.csv",
                                                 uri((s_.dir / "gone.csv").string()), uri(xls)})),
                 "UTF8_STRING=" + words});
            EXPECT_EQ(call("get_clipboard_content"),
                      Json({{"ok", true}, {"kind", "text"}, {"text", "剪贴的文字"}}));
            // old.xls is the only entry that reached the import.
            EXPECT_EQ(offered_, std::vector<std::string>{"old.xls"});
        }
    });
}

TEST_F(ClipboardE2E, AnOwnerThatNeverAnswersFailsThreeAttempts) {
    with_window_loop([&] {
        // The owner takes the clipboard with no targets and answers no request.
        auto silent = owner({});
        const auto start = std::chrono::steady_clock::now();
        const Json result = call("get_clipboard_text");
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(result,
                  Json({{"ok", false}, {"error", std::string(platform::CLIPBOARD_NO_ANSWER)}}));
        // Three attempts of at most two seconds each.
        EXPECT_GE(seconds, 5.9);
        EXPECT_LT(seconds, 9.0);
    });
}

}  // namespace
}  // namespace vornel::shell
