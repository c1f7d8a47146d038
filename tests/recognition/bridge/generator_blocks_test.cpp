// The template generator's text blocks through the bridge object as the page calls it, with
// cloud recognition set through the context's environment and pointed at the loopback fake.
#include "../cloud/cloud_fixture.h"

#include "core/base64.h"
#include "core/json.h"
#include "fixtures.h"
#include "image/image.h"
#include "platform/bridge.h"
#include "recognition/ocr_messages.h"
#include "shell/api.h"
#include "shell/context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vornel::recognition {
namespace {

using core::Json;
using testing::answer_with_items;
using testing::LAYOUT_PATH;
using testing::reply;
using testing::TEST_KEY;

// Used both as the markdown text the fake service answers with and as the "text" the bridge is
// expected to hand back.
const std::string LIST_TEXT = "李四 北京市朝阳区建国路8号\n王五 上海市浦东新区世纪大道100号";

// A photograph-like RGB picture: smooth gradients with dark strokes.
image::Image picture(int width, int height, int channels) {
    // Pixels are interleaved row by row, channels bytes per pixel. Where (x / 7 + y / 11) % 9 is 0
    // the pixel is a dark stroke, so x = 0, y = 0 gives (30, 30, 40). Other pixels get gradients
    // in x and y, and with four channels the alpha byte steps with x.
    image::Image img(width, height, channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The offset is worked out in std::size_t so that y * width * channels does not
            // overflow int for large pictures.
            std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * width + x) * channels];
            const bool stroke = (x / 7 + y / 11) % 9 == 0;
            p[0] = static_cast<std::uint8_t>(stroke ? 30 : 200 + x % 50);
            p[1] = static_cast<std::uint8_t>(stroke ? 30 : 190 + y % 60);
            p[2] = static_cast<std::uint8_t>(stroke ? 40 : 180);
            if (channels == 4) p[3] = static_cast<std::uint8_t>(x % 256);
        }
    }
    return img;
}

std::string data_uri(const std::string& kind, const std::string& bytes) {
    return "data:image/" + kind + ";base64," + core::base64_encode(bytes);
}

// Orientation 1 leaves the JPEG as encoded. Any other value adds an EXIF APP1 block carrying that
// orientation, which is what a phone photograph held sideways looks like.
std::string jpeg_uri(int width, int height, int orientation = 1) {
    std::string jpeg = image::encode_jpeg(picture(width, height, 3), 90);
    if (orientation != 1) {
        jpeg = image::testing::with_exif_app1(jpeg,
                                              image::testing::exif_orientation_block(orientation));
    }
    return data_uri("jpeg", jpeg);
}

// The three failure records the bridge gives back. Only the network one carries "network": true.
Json network_record() {
    return {{"ok", false}, {"message", OCR_NETWORK_MESSAGE}, {"network", true}};
}
Json failed_record() {
    return {{"ok", false}, {"message", OCR_FAILED_MESSAGE}};
}
Json format_record() {
    return {{"ok", false}, {"message", "图片数据格式不正确"}};
}

// SetUp points the enabled cloud recognition at the fake service through the process environment,
// then fills in the context before building the Api from it. The http member must stay declared
// before recorder, because recorder wraps *http and members are built in declaration order.
class GeneratorOcrBlocks : public ::testing::Test {
  protected:
    void SetUp() override {
        process.set_env("GLM_OCR_ENABLED", "1");
        process.set_env("GLM_OCR_API_KEY", TEST_KEY);
        process.set_env("GLM_OCR_ENDPOINT", service.url(LAYOUT_PATH));
        context.process = &process;
        context.clock = &clock;
        context.http = &recorder;
        // The lambda reads config when it is called, not when it is set up, so a test that assigns
        // config before its call (as the timeout test does) changes what the Api sees.
        context.load_assistant_config = [this] { return config; };
        api = std::make_unique<shell::Api>(context);
    }

    platform::PageReply call(const std::vector<Json>& args) const {
        return api->bridge().reply_to_page("generator_ocr_blocks", args);
    }
    // The record of a call that must not reject.
    Json record(const Json& value) const {
        const platform::PageReply reply = call({value});
        EXPECT_TRUE(reply.ok) << core::dumps(reply.value);
        return reply.value;
    }
    // The size of the image posted as "file" in the first request.
    image::ImageInfo posted_size() const {
        // The body's "file" is a data URI. Everything up to the first comma is skipped, the rest
        // is decoded from Base64 and probed for its size. Without a comma, find gives npos, npos +
        // 1 wraps to 0, and the whole string is decoded.
        const std::vector<test::RecordedRequest> requests = service.requests();
        EXPECT_FALSE(requests.empty());
        if (requests.empty()) return {};
        const std::string file = core::loads(requests.front().body)["file"].get<std::string>();
        return image::probe_image(core::base64_decode(file.substr(file.find(',') + 1)));
    }

    test::FakeHttpService service;
    platform::FakeProcessEnvironment process{"/opt/vornel/app/VornelPrinter", "/"};
    core::FakeClock clock;
    std::unique_ptr<platform::HttpClient> http = platform::make_http_client({std::nullopt, true});
    test::RecordingHttpClient recorder{*http};
    Json config = Json::object();
    shell::AppContext context;
    std::unique_ptr<shell::Api> api;
};

// A 2000 x 1500 JPEG with orientation 6 is turned to 1500 x 2000 first, then scaled by 0.9 to 1350
// x 1800. Both the reply and the posted image must show the turned, shrunk size, so the measuring
// happens after the turn.
TEST_F(GeneratorOcrBlocks, TurnedPhoneJpegIsShrunkAndMeasuredAfterTheTurn) {
    const Json items =
        core::loads(R"([{"content": "李四 北京市朝阳区建国路8号", "bbox": [1, 2, 3, 4]}])");
    service.script("POST", LAYOUT_PATH, reply(200, answer_with_items(items, LIST_TEXT)));

    const Json got = record(jpeg_uri(2000, 1500, 6));
    const Json expected = {
        {"ok", true},
        {"text", LIST_TEXT},
        {"blocks", Json::array({{{"text", "李四 北京市朝阳区建国路8号"}, {"bbox", {1, 2, 3, 4}}}})},
        {"width", 1350},
        {"height", 1800},
        {"ignored", Json::array()}};
    // Comparing the dumped text rather than the values also pins the key order and number form of
    // the record.
    EXPECT_EQ(core::dumps(got), core::dumps(expected));
    ASSERT_EQ(service.request_count(), 1u);
    const image::ImageInfo sent = posted_size();
    EXPECT_EQ(sent.width, 1350);
    EXPECT_EQ(sent.height, 1800);
}

// Colour type 6 with bit depth 8 is an RGBA PNG. Its size is kept, and an answer with markdown but
// no layout_details gives empty "blocks" and "ignored" lists.
TEST_F(GeneratorOcrBlocks, PngWithAlphaKeepsItsSizeAndNoBlocksGiveEmptyLists) {
    service.script("POST", LAYOUT_PATH, reply(200, core::dumps(Json{{"md_results", LIST_TEXT}})));
    const image::Image rgba = picture(1000, 800, 4);
    const std::string rows(rgba.pixels.begin(), rgba.pixels.end());
    const Json got = record(data_uri("png", image::testing::png_file(1000, 800, 6, 8, rows)));
    const Json expected = {{"ok", true},    {"text", LIST_TEXT}, {"blocks", Json::array()},
                           {"width", 1000}, {"height", 800},     {"ignored", Json::array()}};
    EXPECT_EQ(core::dumps(got), core::dumps(expected));
    const image::ImageInfo sent = posted_size();
    EXPECT_EQ(sent.width, 1000);
    EXPECT_EQ(sent.height, 800);
}

// The service built inside the braces hands out a port and is then destroyed, so closed_endpoint
// names a port that nothing listens on.
TEST_F(GeneratorOcrBlocks, FailuresBecomeTheirRecords) {
    const std::string photo = jpeg_uri(64, 48);
    std::string closed_endpoint;
    {
        test::FakeHttpService gone;
        closed_endpoint = gone.url(LAYOUT_PATH);
    }
    struct Case {
        const char* name;
        Json value;
        std::vector<test::FakeReply> replies;
        Json expected;
        bool configured = true;
        std::string endpoint = {};  // "" keeps the fake's
    };
    // Format errors (an upper-case prefix, a non-image kind, null, a number) give the format
    // record. Every other failure before or during sending gives the network record, and only an
    // answer without text gives the failed record. The no-text answer is scripted twice because
    // the client tries a second payload form after it.
    const std::vector<Case> cases = {
        {"prefix in capitals",
         "DATA:IMAGE/PNG;base64," + photo.substr(photo.find(',') + 1),
         {},
         format_record()},
        {"another kind", "data:text/plain;base64,aGVsbG8=", {}, format_record()},
        {"missing value", nullptr, {}, format_record()},
        {"a number", 5, {}, format_record()},
        {"not configured", photo, {}, network_record(), false},
        {"no comma", "data:image/png", {}, network_record()},
        {"bad Base64 padding", "data:image/png;base64,abcde", {}, network_record()},
        {"non-ASCII in the Base64", photo + "图", {}, network_record()},
        {"bytes that are no image", data_uri("png", "not a picture at all"), {}, network_record()},
        {"closed port", photo, {}, network_record(), true, closed_endpoint},
        {"service error", photo, {reply(500, "boom"), reply(500, "boom")}, network_record()},
        {"answer without text",
         photo,
         {reply(200, R"({"md_results": "", "layout_details": []})"),
          reply(200, R"({"md_results": "", "layout_details": []})")},
         failed_record()},
    };
    // Each case gets its own fake and resets the endpoint and key, so scripted replies and unset
    // variables do not leak into the next case.
    for (const Case& c : cases) {
        test::FakeHttpService own;
        for (const test::FakeReply& r : c.replies) own.script("POST", LAYOUT_PATH, r);
        process.set_env("GLM_OCR_ENDPOINT", c.endpoint.empty() ? own.url(LAYOUT_PATH) : c.endpoint);
        if (c.configured) {
            process.set_env("GLM_OCR_API_KEY", TEST_KEY);
        } else {
            process.unset_env("GLM_OCR_API_KEY");
        }
        // The recorder is shared by all cases, so the case's own requests are counted as growth
        // from this size.
        const std::size_t before = recorder.requests().size();
        EXPECT_EQ(core::dumps(record(c.value)), core::dumps(c.expected)) << c.name;
        // Only a decoded photo of a configured service is sent.
        const bool sent = c.expected != format_record() && c.configured &&
                          (!c.replies.empty() || !c.endpoint.empty());
        // Decoding failures send nothing. A refused connection still counts as sent, because the
        // recorder sees the request before the transport fails.
        EXPECT_EQ(recorder.requests().size() > before, sent) << c.name;
    }
}

// A timeout that is not a number rejects the call before any request is made. Zero or two
// arguments reject with a TypeError, and the method must be listed among the bridge's public
// names.
TEST_F(GeneratorOcrBlocks, MalformedTimeoutAndWrongArgumentCountReject) {
    config = {{"ocr", {{"timeout", "soon"}}}};
    const platform::PageReply timeout = call({jpeg_uri(64, 48)});
    EXPECT_FALSE(timeout.ok);
    EXPECT_EQ(service.request_count(), 0u);

    for (const std::vector<Json>& args : {std::vector<Json>{}, std::vector<Json>{"a", "b"}}) {
        const platform::PageReply reply = call(args);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value["name"], "TypeError") << args.size();
    }
    const std::vector<std::string> names = api->bridge().public_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "generator_ocr_blocks"), names.end());
}

}  // namespace
}  // namespace vornel::recognition
