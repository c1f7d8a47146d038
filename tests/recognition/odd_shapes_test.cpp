// Blocks, fields and rows of any JSON shape: the table entry, the block layout and the
// name-cell layout give a result and never raise.
#include "recognition/block_layout.h"
#include "recognition/inline_names.h"
#include "recognition/recognition_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vornel::recognition {
namespace {

using core::Json;

// Random JSON built from the keys and values the rules look at.
class OddJson {
  public:
    // Bad UTF-8 only where outside bytes can reach: every JSON the program reads is checked
    // strictly, but texts and block texts may come from elsewhere.
    OddJson(unsigned seed, bool bad_bytes) : bad_bytes_(bad_bytes), random_(seed) {}

    Json value(int depth) {
        switch (pick(depth > 0 ? 10 : 7)) {
            case 0:
                return nullptr;
            case 1:
                return pick(2) == 1;
            case 2:
                return static_cast<int>(pick(400)) - 100;
            case 3:
                return std::vector<double>{0.0, -1.5, 1e308, 12.25}[pick(4)];
            case 4:
                return TEXTS[pick(TEXTS.size())];
            case 5:
                return bad_bytes_ ? std::string("\xff\xfe", 2) : std::string("\u00b7");
            case 6:
                return Json::array();
            case 7:
            case 8: {
                Json object = Json::object();
                for (std::size_t n = pick(5); n > 0; --n)
                    object[KEYS[pick(KEYS.size())]] = value(depth - 1);
                return object;
            }
            default: {
                Json list = Json::array();
                for (std::size_t n = pick(6); n > 0; --n) list.push_back(value(depth - 1));
                return list;
            }
        }
    }

  private:
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }

    inline static const std::vector<std::string> KEYS = {
        "text",  "bbox",       "position", "box",  "coords", "x",      "y",
        "left",  "top",        "w",        "h",    "width",  "height", "id",
        "label", "isCheckbox", "default",  "name", "姓名",   "values"};
    inline static const std::vector<std::string> TEXTS = {
        "",     " ",    "12.5", "nan", "inf", "abc", "李四、王五", "李四\r\n王五", "湖南省长沙市",
        "姓名", "name", "地址"};
    bool bad_bytes_;
    std::mt19937 random_;
};

TEST(OddShapes, NeverRaise) {
    OddJson odd(20240601, true);
    OddJson valid(1234, false);
    for (int i = 0; i < 3000; ++i) {
        const Json blocks = odd.value(4);
        const Json fields = valid.value(3);
        Json rows = odd.value(3);
        const Json text_value = odd.value(1);
        const std::string text =
            text_value.is_string() ? text_value.get<std::string>() : "李四 北京市朝阳区建国路8号";
        EXPECT_NO_THROW(_ocr_blocks_to_text(blocks));
        EXPECT_NO_THROW(_recognition_table(text, fields, blocks));
        EXPECT_NO_THROW(_normalize_ocr_table_names(rows, fields));
        if (blocks.is_array()) {
            for (const Json& item : blocks) EXPECT_NO_THROW(_ocr_bbox(item));
        }
    }
}

}  // namespace
}  // namespace vornel::recognition
