// The cloud pass of the local recognition engine against the loopback fake service.
#include "cloud_fixture.h"

#include "core/base64.h"
#include "image/image.h"
#include "recognition/local_ocr_text.h"
#include "recognition/text_cleanup.h"

#include <gtest/gtest.h>

namespace vornel::recognition::testing {
namespace {

using core::Json;

// A 64×48 three-channel image with every byte set to 200. It has no text, so the scripted service
// answers alone decide each outcome.
std::string photo_uri() {
    image::Image grey(64, 48, 3);
    std::fill(grey.pixels.begin(), grey.pixels.end(), 200);
    return "data:image/png;base64," + core::base64_encode(*image::encode_png(grey));
}

// "0" overwrites the fixture's "1", and the fixture's reader gives an empty object, so nothing
// switches recognition on. The call gives nothing, and no request reaches the recorder.
TEST(CloudOcrFull, OffSendsNothingAndGivesNothing) {
    test::FakeHttpService service;
    CloudSetup setup(service.url(LAYOUT_PATH));
    setup.env.set_env("GLM_OCR_ENABLED", "0");
    EXPECT_FALSE(_cloud_ocr_full(photo_uri(), false, setup.services()));
    EXPECT_TRUE(setup.recorder.requests().empty());
}

// Three ways to get nothing: an answer with empty text, a status of 500, and a data URI whose
// base64 part "@@@" cannot be decoded.
TEST(CloudOcrFull, NoTextFailuresAndBadPhotosGiveNothing) {
    test::FakeHttpService service;
    CloudSetup setup(service.url(LAYOUT_PATH));
    service.script("POST", LAYOUT_PATH, reply(200, R"({"md_results": "", "layout_details": []})"));
    EXPECT_FALSE(_cloud_ocr_full(photo_uri(), false, setup.services()));
    service.script("POST", LAYOUT_PATH, reply(500, "{}"));
    EXPECT_FALSE(_cloud_ocr_full(photo_uri(), true, setup.services()));
    EXPECT_FALSE(_cloud_ocr_full("data:image/png;base64,@@@", false, setup.services()));
}

// Key order is checked by walking the record's iterator, so inserting a field elsewhere would fail
// this test.
TEST(CloudOcrFull, TheRecordInItsKeyOrder) {
    const std::string text = "李四 北京市朝阳区建国路8号\n王五 上海市浦东新区世纪大道100号";
    test::FakeHttpService service;
    CloudSetup setup(service.url(LAYOUT_PATH));
    service.script("POST", LAYOUT_PATH, reply(200, core::dumps(Json{{"md_results", text}})));
    const std::optional<Json> record = _cloud_ocr_full(photo_uri(), true, setup.services());
    ASSERT_TRUE(record);
    std::vector<std::string> keys;
    for (auto it = record->begin(); it != record->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"text", "ignored", "quality", "detected", "cloud",
                                              "slices", "enhanced"}));
    // The text is the first part of the filter's result for the service's markdown, not the raw
    // answer.
    EXPECT_EQ((*record)["text"], _ocr_filter_text(text).first);
    // Quality is computed from the filtered text stored in the record.
    EXPECT_EQ((*record)["quality"], _ocr_text_quality((*record)["text"].get<std::string>()));
    EXPECT_EQ((*record)["ignored"], Json::array());
    EXPECT_EQ((*record)["detected"], "cloud");
    EXPECT_EQ((*record)["slices"], 1);
    EXPECT_EQ((*record)["enhanced"], false);
}

}  // namespace
}  // namespace vornel::recognition::testing
