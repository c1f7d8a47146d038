// The clipboard's bridge methods over the fake clipboard: the three result shapes, the
// attempts and the last failure's text, the copied files, and the order of the paste content.
#include "assistant/data_entry/table_import.h"
#include "core/base64.h"
#include "clipboard_pictures.h"
#include "image/fixtures.h"
#include "image/image.h"
#include "shell/api.h"
#include "shell_fixture.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <filesystem>

namespace vornel::shell {
namespace {

using core::Json;
using testing::ShellContext;

const std::string PNG_PREFIX = "data:image/png;base64,";

// The picture inside a data URI of the image read.
image::Image picture_of(const Json& result) {
    const std::string uri = result.at("image").get<std::string>();
    EXPECT_EQ(uri.rfind(PNG_PREFIX, 0), 0u) << uri.substr(0, 40);
    const std::string png = core::base64_decode(uri.substr(PNG_PREFIX.size()));
    image::DecodeOptions keep;
    keep.keep_alpha = true;
    return image::decode_image(png, keep);
}

class ClipboardBridge : public ::testing::Test {
  protected:
    Json call(const std::string& name) { return api.bridge().call_from_page(name, {}); }
    std::string write(const std::string& name, const std::string& bytes) {
        const auto path = s.dir / name;
        vornel::test::write_file(path, bytes);
        return path.string();
    }

    ShellContext s;
    Api api{s.ctx};
    platform::FakeClipboard& clip = s.host.fake_clipboard();
};

TEST_F(ClipboardBridge, TextIsReturnedUnchangedAndAbsentTextIsEmpty) {
    EXPECT_EQ(call("get_clipboard_text"), Json::parse(R"({"ok": true, "text": ""})"));
    clip.set_text("  王五\t北京 \n");
    EXPECT_EQ(call("get_clipboard_text"), Json({{"ok", true}, {"text", "  王五\t北京 \n"}}));
    EXPECT_EQ(clip.text_reads(), 2);
}

TEST_F(ClipboardBridge, ReadsTryThreeTimesAndReportTheLastFailure) {
    struct Case {
        const char* method;
        std::vector<std::string> failures;
        Json expected;
        int reads;
    };
    const std::vector<Case> cases = {
        {"get_clipboard_text", {"忙", "忙"}, Json({{"ok", true}, {"text", "x"}}), 3},
        {"get_clipboard_text", {"一", "二", "三"}, Json({{"ok", false}, {"error", "三"}}), 3},
        {"get_clipboard_text",
         {"一", "二", ""},
         Json({{"ok", false}, {"error", "无法读取剪贴板"}}),
         3},
        {"get_clipboard_image", {"忙"}, Json({{"ok", true}, {"image", ""}}), 2},
        {"get_clipboard_image", {"一", "二", "三"}, Json({{"ok", false}, {"error", "三"}}), 3},
        {"get_clipboard_image",
         {"", "", ""},
         Json({{"ok", false}, {"error", "无法读取剪贴板图片"}}),
         3},
    };
    for (const auto& c : cases) {
        ShellContext fresh;
        Api bridge(fresh.ctx);
        auto& fake = fresh.host.fake_clipboard();
        fake.set_text("x");
        const bool text = std::string(c.method) == "get_clipboard_text";
        if (text) {
            fake.fail_text_reads(c.failures);
        } else {
            fake.fail_grabs(c.failures);
        }
        EXPECT_EQ(bridge.bridge().call_from_page(c.method, {}), c.expected) << c.method;
        EXPECT_EQ(text ? fake.text_reads() : fake.grabs(), c.reads) << c.method;
    }
}

TEST_F(ClipboardBridge, WithoutAWindowHostEveryAttemptFails) {
    s.ctx.window_host = nullptr;
    EXPECT_EQ(call("get_clipboard_text"),
              Json({{"ok", false}, {"error", std::string(platform::CLIPBOARD_UNAVAILABLE)}}));
    EXPECT_EQ(call("get_clipboard_image")["ok"], false);
    EXPECT_EQ(call("get_clipboard_content"), Json::parse(R"({"ok": true, "kind": "none"})"));
}

TEST_F(ClipboardBridge, BitmapWithAlphaComesBackAsAnRgbPngOfTheSamePixels) {
    clip.set_image("image/png", testing::rgba_png());
    const Json result = call("get_clipboard_image");
    ASSERT_EQ(result["ok"], true);
    const image::Image back = picture_of(result);
    EXPECT_EQ(back.channels, 3);  // no alpha channel in the PNG
    EXPECT_EQ(back, testing::clipboard_rgb_pixels());
    // Only a bitmap: the text read is empty, and a paste holds the picture.
    EXPECT_EQ(call("get_clipboard_text"), Json::parse(R"({"ok": true, "text": ""})"));
    const Json content = call("get_clipboard_content");
    EXPECT_EQ(content["kind"], "image");
    EXPECT_EQ(content["image"], result["image"]);
    EXPECT_EQ(content.size(), 3u);
}

TEST_F(ClipboardBridge, BitmapTypesOfTheClipboardGoThroughItsDecoderWithThePixelCap) {
    clip.set_bitmap_decoder(
        [](std::string_view bytes, long long) -> std::optional<platform::ClipboardPixels> {
            if (bytes.substr(0, 2) != "BM") return std::nullopt;
            return platform::ClipboardPixels{1, 1, {1, 2, 3}};
        });
    clip.set_image("image/bmp", "BM fake");
    const Json result = call("get_clipboard_image");
    EXPECT_EQ(picture_of(result), image::testing::make(1, 1, 3, {1, 2, 3}));
    ASSERT_FALSE(clip.decode_caps().empty());
    EXPECT_EQ(clip.decode_caps().front(), image::MAX_DECODED_PIXELS);
}

TEST_F(ClipboardBridge, ABitmapThatCannotBeDecodedFailsEveryAttempt) {
    const std::vector<std::string> bad = {
        "no picture at all", testing::rgba_png().substr(0, 40),  // cut short
        image::testing::png_header_only(20000, 20000),           // above the pixel cap
    };
    for (const auto& bytes : bad) {
        ShellContext fresh;
        Api bridge(fresh.ctx);
        auto& fake = fresh.host.fake_clipboard();
        fake.set_image("image/png", bytes);
        fake.set_text("文字");
        const Json result = bridge.bridge().call_from_page("get_clipboard_image", {});
        EXPECT_EQ(result,
                  Json({{"ok", false}, {"error", std::string(platform::CLIPBOARD_BITMAP_FAILED)}}));
        EXPECT_EQ(fake.grabs(), 3);
        // The paste goes on to the text.
        EXPECT_EQ(bridge.bridge().call_from_page("get_clipboard_content", {}),
                  Json({{"ok", true}, {"kind", "text"}, {"text", "文字"}}));
    }
}

TEST_F(ClipboardBridge, CopiedFilesGiveTheFirstOneThatIsAPicture) {
    const std::string folder = (s.dir / "folder.png").string();
    std::filesystem::create_directories(folder);
    const std::string png = write("b.png", testing::rgba_png());
    clip.set_files(
        {(s.dir / "missing.png").string(), folder, write("a.txt", "姓名\n王五\n"),
         write("huge.png", image::testing::png_header_only(20000, 20000)),
         write("cut.png", testing::rgba_png().substr(0, 30)), png,
         write("c.png", image::encode_png(image::testing::make(1, 1, 3, {9, 9, 9})).value())});
    const Json result = call("get_clipboard_image");
    EXPECT_EQ(picture_of(result), testing::clipboard_rgb_pixels());

    // No copied file is a picture: no image, and no failure.
    clip.set_files({(s.dir / "a.txt").string(), folder});
    EXPECT_EQ(call("get_clipboard_image"), Json::parse(R"({"ok": true, "image": ""})"));
    EXPECT_EQ(clip.grabs(), 2);
}

// Copied files of gigabytes (sparse, so the test costs no disk) are passed over without being
// read: one that is no picture by its first bytes, and one that begins as a PNG but is larger
// than the 20 MiB a copied picture may have, before a real picture in the list. Read whole,
// either would take gigabytes of memory at each of the three attempts.
TEST_F(ClipboardBridge, HugeCopiedFilesArePassedOverUnread) {
    constexpr std::uintmax_t HUGE_SIZE = 4ULL << 30;
    const std::string no_picture = write("video.mp4", std::string("\0\0\0\x18" "ftypmp42", 12));
    const std::string looks_like_png = write("huge.png", testing::rgba_png().substr(0, 64));
    std::filesystem::resize_file(no_picture, HUGE_SIZE);
    std::filesystem::resize_file(looks_like_png, HUGE_SIZE);
    // Just over the limit is passed over too; at the limit a file would be read.
    const std::string other_png =
        image::encode_png(image::testing::make(1, 1, 3, {9, 9, 9})).value();
    const std::string over_limit =
        write("over.png", other_png + std::string(assistant::data_entry::TABLE_FILE_MAX_BYTES +
                                                      1 - other_png.size(),
                                                  '\0'));
    clip.set_files({no_picture, looks_like_png, over_limit, write("b.png", testing::rgba_png())});

    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    const Json result = call("get_clipboard_image");
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(picture_of(result), testing::clipboard_rgb_pixels());
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "peak KiB grew past 256 MiB";

    // No picture among them: an empty image, still nothing read whole.
    clip.set_files({no_picture, looks_like_png, over_limit});
    EXPECT_EQ(call("get_clipboard_image"), Json::parse(R"({"ok": true, "image": ""})"));
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "peak KiB grew past 256 MiB";
}

// Records which files the paste offers to the table import, and answers as the import does.
class ClipboardContent : public ClipboardBridge {
  protected:
    void SetUp() override {
        api.bridge().add("parse_table_file",
                         {platform::req("data_b64"), platform::opt("filename", "")},
                         [this](const std::vector<Json>& a) {
                             offered.push_back(a[1].get<std::string>());
                             return assistant_parse(a[0], a[1]);
                         });
    }
    static Json assistant_parse(const Json& data, const Json& name) {
        return assistant::data_entry::parse_table_file(data, name).to_json();
    }

    std::vector<std::string> offered;
};

TEST_F(ClipboardContent, APictureComesFirstEvenAfterACopiedTableFile) {
    clip.set_text("文字");
    clip.set_files({write("a.txt", "姓名,地址\n王五,北京\n"), write("b.png", testing::rgba_png())});
    const Json content = call("get_clipboard_content");
    EXPECT_EQ(content["kind"], "image");
    EXPECT_TRUE(offered.empty());
}

TEST_F(ClipboardContent, ACopiedTableFileIsParsedAndPassedOnWhole) {
    clip.set_text("文字");
    clip.set_files({write("notes.tab", "姓名\n王五\n"), write("old.xls", "not a workbook"),
                    (s.dir / "gone.csv").string(), write("a.txt", "姓名,地址\n王五,北京\n")});
    const Json content = call("get_clipboard_content");
    const Json parsed = assistant_parse(core::base64_encode("姓名,地址\n王五,北京\n"), "a.txt");
    EXPECT_EQ(content,
              Json({{"ok", true}, {"kind", "table"}, {"parsed", parsed}, {"name", "a.txt"}}));
    // The .tab file is not offered; the .xls is offered, refused and skipped.
    EXPECT_EQ(offered, (std::vector<std::string>{"old.xls", "a.txt"}));
}

TEST_F(ClipboardContent, RefusedTableFilesFallBackToTheText) {
    const std::string upper = write("LIST.CSV", "姓名\n");  // header only: refused
    const std::string big =
        write("big.csv", std::string(assistant::data_entry::TABLE_FILE_MAX_BYTES + 1, 'a'));
    clip.set_files({upper, big, write("old.xls", "x")});
    clip.set_text(" 王五 ");
    EXPECT_EQ(call("get_clipboard_content"),
              Json({{"ok", true}, {"kind", "text"}, {"text", " 王五 "}}));
    // The extension is compared lower-cased; a file over the import's limit is not read.
    EXPECT_EQ(offered, (std::vector<std::string>{"LIST.CSV", "old.xls"}));
}

TEST_F(ClipboardContent, EveryKindAbsentOrFailingGivesNone) {
    clip.set_text(" \t\u3000\n");
    EXPECT_EQ(call("get_clipboard_content"), Json::parse(R"({"ok": true, "kind": "none"})"));
    // Whitespace alone is returned by the text read as it is.
    EXPECT_EQ(call("get_clipboard_text")["text"], " \t\u3000\n");

    clip.set_text("文字");
    clip.fail_grabs({"a", "b", "c", "d"});  // three for the picture, one for the table step
    clip.fail_text_reads({"a", "b", "c"});
    EXPECT_EQ(call("get_clipboard_content"), Json::parse(R"({"ok": true, "kind": "none"})"));
    EXPECT_EQ(clip.grabs(), 2 + 4);
    // The failures are used up: the same paste now gives the text.
    EXPECT_EQ(call("get_clipboard_content")["kind"], "text");
}

}  // namespace
}  // namespace vornel::shell
