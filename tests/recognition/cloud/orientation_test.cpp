// Orientation detection: the score, the tall test, the turns, and the parallel readings at
// the loopback fake service.
#include "cloud_fixture.h"

#include "core/base64.h"
#include "core/text.h"
#include "core/thread.h"
#include "fixtures.h"
#include "image/image.h"
#include "recognition/orientation.h"
#include "recognition/text_cleanup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

namespace vornel::recognition::testing {
namespace {

using core::Json;

std::string png_uri(const image::Image& picture) {
    return "data:image/png;base64," + core::base64_encode(*image::encode_png(picture));
}

// Top half black, bottom half white: a turn shows where the top went.
image::Image half_black(int width, int height) {
    image::Image picture(width, height, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) picture.at(x, y, c) = y < height / 2 ? 0 : 255;
    return picture;
}

image::Image decode_uri(const std::string& uri) {
    return image::decode_image(core::base64_decode(uri.substr(uri.find(',') + 1)));
}

TEST(OrientationScore, Terms) {
    EXPECT_EQ(_ocr_orientation_score(" \n\u3000"), -100);
    EXPECT_EQ(_ocr_orientation_score(""), -100);
    const std::string plain = "abc";
    const int base = _ocr_text_quality(plain);
    EXPECT_EQ(_ocr_orientation_score(plain), base);
    EXPECT_EQ(_ocr_orientation_score("abc全家"), _ocr_text_quality("abc全家") + 35);
    EXPECT_EQ(_ocr_orientation_score("<div align=x>abc</div>"),
              _ocr_text_quality("<div align=x>abc</div>") - 30);
    const std::string address = "南京市玄武区和平路";
    EXPECT_EQ(_ocr_orientation_score(address), _ocr_text_quality(address) + 15);
    const std::string names = "张三 合家\n李四";
    EXPECT_EQ(_ocr_orientation_score(names), _ocr_text_quality(names) + 35 + 10);
    const std::string one_name = "张三\nabc";
    EXPECT_EQ(_ocr_orientation_score(one_name), _ocr_text_quality(one_name));
    EXPECT_GE(_ocr_orientation_score("<"), -30);
}

TEST(TallImage, ThresholdExifAndFailures) {
    EXPECT_TRUE(_ocr_is_tall_image(png_uri(image::Image(100, 115, 1))));
    EXPECT_FALSE(_ocr_is_tall_image(png_uri(image::Image(100, 114, 1))));
    EXPECT_TRUE(_ocr_is_tall_image(png_uri(image::Image(1000, 1150, 1))));
    EXPECT_FALSE(_ocr_is_tall_image(png_uri(image::Image(1000, 1149, 1))));
    EXPECT_FALSE(_ocr_is_tall_image(png_uri(image::Image(50, 50, 1))));
    // Stored 1150 wide and 1000 high, turned a quarter turn by its EXIF orientation.
    const std::string jpeg = image::encode_jpeg(image::Image(1150, 1000, 3), 80);
    const std::string turned = vornel::image::testing::with_exif_app1(
        jpeg, vornel::image::testing::exif_orientation_block(6));
    EXPECT_TRUE(_ocr_is_tall_image("data:image/jpeg;base64," + core::base64_encode(turned)));
    EXPECT_FALSE(_ocr_is_tall_image("data:image/jpeg;base64," + core::base64_encode(jpeg)));
    EXPECT_FALSE(_ocr_is_tall_image("no comma"));
    EXPECT_FALSE(_ocr_is_tall_image("data:image/png;base64,bm90IGFuIGltYWdl"));
    EXPECT_FALSE(_ocr_is_tall_image("data:image/png;base64,\u4e2d"));
    EXPECT_EQ(_ocr_rotate_data_uri("no comma", 90), "");
    EXPECT_EQ(_ocr_rotate_data_uri("data:image/png;base64,bm90IGFuIGltYWdl", 90), "");
}

TEST(RotateDataUri, QuarterTurnsAreExact) {
    const std::string uri = png_uri(half_black(40, 20));
    const std::string turned90 = _ocr_rotate_data_uri(uri, 90);
    ASSERT_TRUE(core::starts_with(turned90, "data:image/jpeg;base64,"));
    const image::Image left = decode_uri(turned90);
    EXPECT_EQ(left.width, 20);
    EXPECT_EQ(left.height, 40);
    EXPECT_LT(left.at(2, 20, 0), 60);  // the top went to the left
    EXPECT_GT(left.at(17, 20, 0), 200);
    const image::Image right = decode_uri(_ocr_rotate_data_uri(uri, 270));
    EXPECT_EQ(right.width, 20);
    EXPECT_GT(right.at(2, 20, 0), 200);  // the top went to the right
    EXPECT_LT(right.at(17, 20, 0), 60);
    const image::Image tilted = decode_uri(_ocr_rotate_data_uri(uri, 45));
    EXPECT_GT(tilted.width, 40);
    EXPECT_GT(tilted.at(0, 0, 0), 200);  // an uncovered corner is white
}

// Which turn a request carries: "full" is the PNG, the turns are JPEGs whose black half
// shows the way they were turned.
std::string kind_of(const test::RecordedRequest& request) {
    const std::string file = core::loads(request.body)["file"].get<std::string>();
    if (core::contains(file.substr(0, 40), "png") || core::starts_with(file, "iVBOR"))
        return "full";
    const image::Image picture = decode_uri(core::contains(file, ",") ? file : "x," + file);
    return picture.at(2, picture.height / 2, 0) < 128 ? "full_rot90" : "full_rot270";
}

TEST(CloudOrientation, ReadingsInParallelChosenInTaskOrder) {
    test::FakeHttpService service;
    CloudSetup setup(service.url(LAYOUT_PATH));
    std::atomic<int> in_flight{0}, most{0};
    // "full" answers last, "full_rot270" first; both turns read the same names sheet.
    service.handle("POST", LAYOUT_PATH, [&](const test::RecordedRequest& request) {
        const std::string kind = kind_of(request);
        const int now = ++in_flight;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kind == "full"         ? 600
                                                              : kind == "full_rot90" ? 300
                                                                                     : 50));
        --in_flight;
        const std::string text = kind == "full" ? "" : "张三 合家\n李四\n南京市玄武区和平路8号";
        return reply(200, core::dumps(Json{{"md_results", text}}));
    });
    const OrientationResult result =
        _cloud_orientation_full(png_uri(half_black(100, 120)), setup.services());
    EXPECT_EQ(result.kind, "full_rot90");  // equal scores: the earlier task
    EXPECT_EQ(result.text, "张三 合家\n李四\n南京市玄武区和平路8号");
    ASSERT_EQ(result.errors.size(), 1u);  // "full" read no text
    // The client itself tries a reading without text once more.
    EXPECT_GE(service.request_count(), 3u);
    EXPECT_EQ(most.load(), 3);
}

TEST(CloudOrientation, AWideSheetIsReadOnceAndFailuresAreCollected) {
    test::FakeHttpService service;
    CloudSetup setup(service.url(LAYOUT_PATH));
    service.script("POST", LAYOUT_PATH, reply(200, core::dumps(Json{{"md_results", "张三"}})));
    const OrientationResult wide =
        _cloud_orientation_full(png_uri(half_black(120, 100)), setup.services());
    EXPECT_EQ(wide.kind, "full");
    EXPECT_EQ(wide.text, "张三");
    EXPECT_TRUE(wide.errors.empty());
    EXPECT_EQ(service.request_count(), 1u);

    setup.env.set_env("GLM_OCR_ENABLED", "0");
    const OrientationResult off =
        _cloud_orientation_full(png_uri(half_black(100, 120)), setup.services());
    EXPECT_EQ(off.kind, "none");
    EXPECT_TRUE(off.errors.empty());
}

// The system runs out of threads after the first reading started: the call still reads every
// turn (the ones without a thread on the calling thread) and returns only once the first
// worker, still reading when the start failed, has filed its outcome.
TEST(CloudOrientation, AReadingWithoutAThreadIsStillReadAndWaitedFor) {
    test::FakeHttpService service;
    CloudSetup setup(service.url(LAYOUT_PATH));
    std::atomic<bool> full_done{false};
    service.handle("POST", LAYOUT_PATH, [&](const test::RecordedRequest& request) {
        const std::string kind = kind_of(request);
        if (kind == "full") {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            full_done = true;
            return reply(200, core::dumps(Json{{"md_results", "张三"}}));
        }
        return reply(200, core::dumps(Json{{"md_results", kind == "full_rot90"
                                                              ? "张三 合家\n李四\n南京市玄武区和平路8号"
                                                              : "乱码"}}));
    });
    std::atomic<int> starts{0};
    core::set_thread_launcher([&](std::function<void()> run) {
        if (++starts >= 2)
            throw std::system_error(EAGAIN, std::generic_category(), "no thread for the test");
        std::thread(std::move(run)).detach();
    });
    struct Restore {
        ~Restore() { core::set_thread_launcher({}); }
    } restore;

    const OrientationResult result =
        _cloud_orientation_full(png_uri(half_black(100, 120)), setup.services());
    EXPECT_TRUE(full_done.load());  // the first worker ended before the call returned
    EXPECT_EQ(starts.load(), 3);
    EXPECT_EQ(result.kind, "full_rot90");
    EXPECT_EQ(result.text, "张三 合家\n李四\n南京市玄武区和平路8号");
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(service.request_count(), 3u);
}

}  // namespace
}  // namespace vornel::recognition::testing
