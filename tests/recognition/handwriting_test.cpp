// The handwriting path: rule removal, line cutting by the row profile, the line sheet (heights,
// widths, the first 20 lines) and the choice between its three readings, and its files.
#include "recognition/handwriting.h"

#include "core/regex.h"
#include "image/image.h"
#include "recognition/testing/fake_ocr_engine.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace vornel::recognition {
namespace {

namespace fs = std::filesystem;

image::Image white(int w, int h) {
    return image::canvas(w, h, 1, 255);
}

void ink(image::Image& img, int x0, int y0, int x1, int y1, std::uint8_t level = 0) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) img.at(x, y) = level;
}

std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path());
    return out;
}

// The variant name of a sheet file, or "" for any other file.
std::string sheet_name(const fs::path& path) {
    static const core::Regex NAME("ocr_hand_[0-9a-f]{32}_(gray|sharp|thr)\\.png");
    const auto m = NAME.full_match(path.filename().string());
    return m ? m->group(1) : "";
}

TEST(RemoveRules, RowsAbove80PercentThenColumnsOfWhatRowsLeft) {
    image::Image img = white(100, 100);
    ink(img, 0, 10, 79, 10);  // 80 dark pixels: stays
    ink(img, 0, 20, 80, 20);  // 81: painted white
    ink(img, 0, 30, 99, 31);  // a ruled line two pixels thick
    ink(img, 50, 0, 50, 81);  // 82 rows, 79 of them once the painted rows are white
    const image::Image g = _ocr_remove_rules(img);
    EXPECT_EQ(g.channels, 1);
    EXPECT_EQ(g.at(79, 10), 0);
    EXPECT_EQ(g.at(3, 20), 255);
    EXPECT_EQ(g.at(3, 30), 255);
    EXPECT_EQ(g.at(3, 31), 255);
    EXPECT_EQ(g.at(50, 5), 0);
    EXPECT_EQ(g.at(50, 20), 255);

    image::Image margin = white(100, 100);
    ink(margin, 95, 0, 95, 99);  // a full-height margin rule
    ink(margin, 10, 40, 20, 40);
    const image::Image m = _ocr_remove_rules(margin);
    EXPECT_EQ(m.at(95, 50), 255);
    EXPECT_EQ(m.at(15, 40), 0);
    EXPECT_EQ(img.at(3, 20), 0);  // the argument is not changed
}

TEST(LineBoxes, MarginsThresholdAndWidening) {
    // 1000 × 1500: mx = 60, my = 60, band 60..939, t = 3 (880 × 0.004 = 3.52).
    image::Image four = white(1000, 1500);
    image::Image three = white(1000, 1500);
    for (int y = 100; y <= 120; ++y) {
        for (const int x : {100, 200, 300, 400}) four.at(x, y) = 0;
        for (const int x : {100, 200, 300}) three.at(x, y) = 0;
        four.at(10, y) = three.at(10, y) = 0;  // in the margin: never counted
        three.at(20, y) = 0;
    }
    EXPECT_EQ(_ocr_line_boxes(four), (std::vector<LineBox>{{90, 92, 410, 128}}));
    EXPECT_TRUE(_ocr_line_boxes(three).empty());

    // Ink over the whole band, from the first band row: the box stops at the margins.
    image::Image full = white(300, 300);  // mx = 18, my = 12
    ink(full, 0, 12, 299, 40, 60);
    ink(full, 0, 12, 299, 12, 0);  // two levels, so the stretch keeps them apart
    EXPECT_EQ(_ocr_line_boxes(full), (std::vector<LineBox>{{18, 12, 282, 48}}));

    // Up to 133 pixels wide: mx = 8, t = 2 (two pixels are not enough, three are).
    image::Image narrow = white(133, 200);
    ink(narrow, 40, 50, 41, 70);
    EXPECT_TRUE(_ocr_line_boxes(narrow).empty());
    ink(narrow, 60, 50, 60, 70);
    EXPECT_EQ(_ocr_line_boxes(narrow), (std::vector<LineBox>{{30, 42, 70, 78}}));
}

TEST(LineBoxes, GapsAndShortGroups) {
    const struct {
        std::vector<std::pair<int, int>> bands;  // inked rows, inclusive
        std::vector<LineBox> boxes;
    } cases[] = {
        // three rows without ink are bridged; four split the line
        {{{50, 60}, {64, 74}}, {{90, 42, 210, 82}}},
        {{{50, 60}, {65, 75}}, {{90, 42, 210, 68}, {90, 57, 210, 83}}},
        // first and last inked rows 7 apart: dropped; 8 apart: kept
        {{{50, 57}}, {}},
        {{{50, 58}}, {{90, 42, 210, 66}}},
    };
    for (const auto& c : cases) {
        image::Image img = white(300, 300);
        for (const auto& [a, b] : c.bands) ink(img, 100, a, 200, b);
        EXPECT_EQ(_ocr_line_boxes(img), c.boxes) << c.bands.size() << " " << c.bands[0].second;
    }
    EXPECT_TRUE(_ocr_line_boxes(white(300, 300)).empty());
    EXPECT_TRUE(_ocr_line_boxes(white(3, 3)).empty());  // narrower than its margins
}

class HandwritingTest : public ::testing::Test {
  protected:
    // The sheets the engine was given (size of "gray", the names in order).
    std::vector<std::string> names_;
    image::Image gray_sheet_;
    FakeOcrEngine engine_;
    test::TempDir dir_{"handwriting"};

    void record_sheets(std::function<std::string(const std::string&)> answer) {
        engine_.answer_with([this, answer](const fs::path& path) {
            EXPECT_TRUE(fs::is_regular_file(path));
            names_.push_back(sheet_name(path));
            if (names_.back() == "gray")
                gray_sheet_ = image::decode_image(test::read_file_or_empty(path));
            return answer(names_.back());
        });
    }
};

TEST_F(HandwritingTest, ShortLinesAreBroughtToAbout120Pixels) {
    const struct {
        int crop;    // the line box's height
        int height;  // after normalisation
    } cases[] = {{30, 90},  {40, 120}, {60, 120}, {80, 120}, {44, 119},
                 {52, 119}, {55, 119}, {88, 119}, {100, 100}};
    record_sheets([](const std::string&) { return std::string(); });
    for (const auto& c : cases) {
        image::Image page = white(400, 400);
        ink(page, 100, 100, 199, 100 + c.crop - 16);
        _ocr_handwriting(page, dir_.path(), engine_);
        // One crop, framed by 24 on each side, 36 white rows above and below.
        EXPECT_EQ(gray_sheet_.height, c.height + 48 + 72) << c.crop;
    }
}

TEST_F(HandwritingTest, SheetWidthLeftAlignmentAndTheFirstTwentyLines) {
    record_sheets([](const std::string&) { return std::string(); });
    image::Image two = white(1000, 1000);
    ink(two, 100, 100, 532, 190);  // box 452 wide, 106 high: framed 500
    ink(two, 100, 300, 732, 390);  // framed 700
    _ocr_handwriting(two, dir_.path(), engine_);
    ASSERT_EQ(gray_sheet_.width, 760);
    // Both crops start at column 30; their ink 24 (frame) + 10 (widening) further in.
    for (const int row : {36 + 24 + 8 + 5, 36 + 154 + 36 + 24 + 8 + 5}) {
        int first = -1;
        for (int x = 0; x < gray_sheet_.width && first < 0; ++x)
            if (gray_sheet_.at(x, row) < 128) first = x;
        EXPECT_EQ(first, 64) << row;
    }

    image::Image many = white(400, 2000);
    for (int i = 0; i < 25; ++i) ink(many, 100, 100 + 20 * i, 199, 109 + 20 * i);
    _ocr_handwriting(many, dir_.path(), engine_);
    // 20 crops of 25 rows × 3 = 75, framed 123, with 21 gaps of 36.
    EXPECT_EQ(gray_sheet_.height, 20 * 123 + 21 * 36);
}

TEST_F(HandwritingTest, BestReadingFirstOnATieAndFilesRemoved) {
    image::Image page = white(400, 400);
    ink(page, 100, 100, 199, 130);
    const struct {
        std::map<std::string, std::string> answers;  // missing: the recogniser fails
        std::string text;
    } cases[] = {
        {{{"gray", "张三\n李四"}, {"sharp", "王五\n赵六"}, {"thr", "张三"}}, "张三\n李四"},
        {{{"thr", "张三\n南京市玄武区中山路18号"}}, "张三\n南京市玄武区中山路18号"},
        {{{"gray", ""}, {"sharp", "李四"}}, "李四"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        names_.clear();
        record_sheets([&](const std::string& name) {
            const auto it = c.answers.find(name);
            if (it == c.answers.end())
                throw OcrEngineError("电脑端识别超时，请换一张更清楚的图片重试");
            return it->second;
        });
        const HandwritingResult result = _ocr_handwriting(page, dir_.path(), engine_);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(names_, (std::vector<std::string>{"gray", "sharp", "thr"}));
        EXPECT_TRUE(files_in(dir_.path()).empty());
        if (c.text.empty()) {
            EXPECT_EQ(result.to_json(), HandwritingResult{}.to_json());
        }
    }
    EXPECT_EQ(HandwritingResult{}.to_json().dump(), R"({"text":"","ignored":[],"quality":0})");

    // A blank page writes nothing and asks the recogniser nothing.
    names_.clear();
    EXPECT_EQ(_ocr_handwriting(white(400, 400), dir_.path(), engine_).text, "");
    EXPECT_TRUE(names_.empty());
}

TEST_F(HandwritingTest, AWriteThatFailsPartWayEndsTheCallWithBothFilesRemoved) {
    image::Image page = white(400, 400);
    ink(page, 100, 100, 199, 130);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    record_sheets([&](const std::string&) {
        // From now on a file of this process cannot grow past 64 bytes.
        rlimit small = saved;
        small.rlim_cur = 64;
        ::setrlimit(RLIMIT_FSIZE, &small);
        return std::string("张三");
    });
    EXPECT_THROW(_ocr_handwriting(page, dir_.path(), engine_), std::exception);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(names_, std::vector<std::string>{"gray"});
    EXPECT_TRUE(files_in(dir_.path()).empty());
}

}  // namespace
}  // namespace vornel::recognition
