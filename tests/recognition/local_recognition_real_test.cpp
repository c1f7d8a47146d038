// The local recognition entry over the real recogniser (Tesseract, Simplified Chinese) on a
// page of names, addresses and phones drawn with pango.
#include "recognition/local_recognition.h"

#include "core/base64.h"
#include "core/text.h"
#include "image/image.h"
#include "support/component.h"
#include "support/rendered_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace vornel::recognition {
namespace {

namespace fs = std::filesystem;

// Draws eight lines of name, address and phone, sends the page as a PNG data URI in auto mode, and
// checks that each name turns up in some read line; the test skips itself when the recogniser or
// the page font is missing.
TEST(LocalRecognitionRealEngine, EveryNameOfADrawnListIsRead) {
    VORNEL_REQUIRE_COMPONENT(fs::exists(TESSERACT_SYSTEM_PATH), "tesseract is not installed");
    VORNEL_REQUIRE_COMPONENT(test::page_font_installed(),
                             std::string(test::PAGE_FONT) + " is not installed");
    const std::vector<std::string> names = {"王建国", "李秀英", "张伟", "刘洋",
                                            "陈静",   "杨帆",   "赵敏", "黄磊"};
    const std::vector<std::string> places = {
        "南京市玄武区中山路18号",  "上海市浦东新区世纪大道100号", "杭州市西湖区文三路56号",
        "苏州市姑苏区人民路9号",   "合肥市蜀山区长江西路200号",   "武汉市洪山区珞喻路88号",
        "成都市武侯区人民南路3号", "广州市天河区天河路66号"};
    std::vector<std::string> lines;
    // The appended index makes each phone number distinct.
    for (std::size_t i = 0; i < names.size(); ++i)
        lines.push_back(names[i] + "  " + places[i] + "  1381234567" + std::to_string(i));
    const image::Image page = test::render_text_page(lines, {1240, 900, 30, 60, 2.0});
    const std::string uri =
        "data:image/png;base64," + core::base64_encode(*image::encode_png(page));

    test::TempDir dir("local-ocr-real");
    // The cloud is never ready and returns nothing, so only local passes run.
    const LocalRecognitionServices services{
        dir.path(), system_ocr_engine(), [] { return false; },
        [](std::string_view, bool) { return std::optional<core::Json>(); }, image_codecs_work};
    const LocalRecognitionResult result = mobile_ocr_data(uri, "auto", services);
    ASSERT_TRUE(result.usable) << result.to_json().dump();
    for (const std::string& name : names) {
        bool found = false;
        // A name counts as found when it is a substring of any line, so other words on the same
        // line do not matter.
        for (const std::string& line : result.lines) found = found || core::contains(line, name);
        EXPECT_TRUE(found) << name << " not in " << result.text;
    }
    EXPECT_EQ(result.detected, "printed");
    // No file of the call may remain in the ocr subfolder of the working folder.
    EXPECT_TRUE(fs::is_empty(dir / "ocr"));
}

}  // namespace
}  // namespace vornel::recognition
