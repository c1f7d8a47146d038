// The local recognition entry over the per-file fake recogniser: which passes run and in what
// order, the best candidate and both result forms, the input errors, and that no file of the
// call is left in the working folder.
#include "recognition/local_recognition.h"

#include "core/base64.h"
#include "core/fs.h"
#include "core/regex.h"
#include "fixtures.h"
#include "image/image.h"
#include "recognition/testing/fake_ocr_engine.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>

namespace vornel::recognition {
namespace {

namespace fs = std::filesystem;

// Texts and their qualities by _ocr_text_quality.
const std::string Q99 =
    "张三\n南京市玄武区中山路18号\n13812345678\n李四\n上海市浦东新区世纪大道100号\n13912345678";
const std::string Q82 = "张三\n南京市玄武区中山路18号\n13812345678\n李四\n13912345678";
const std::string Q72 = "张三\n南京市玄武区中山路18号\n李四\n上海市浦东新区世纪大道100号";
const std::string Q68 = "张三\n南京市玄武区中山路18号\n13812345678\n李四";
const std::string Q61 = "张三\n南京市玄武区\n13812345678";
const std::string Q53 = "张三\n李四\n南京市玄武区中山路18号";
const std::string Q46 = "张三\n南京市玄武区中山路18号";
// Has the same quality as Q46 with a different text, for the equal-quality tie.
const std::string Q46B = "南京市玄武区中山路18号\n上海市浦东新区世纪大道100号";
const std::string Q24 = "张三\n13812345678";
const std::string Q16 = "张三\n李四";

// A wide page with three bars of "writing" and dots in two corners (so the content crop keeps
// the whole page), as an RGB image.
image::Image blank_page(int w = 600, int h = 400) {
    // A white RGB canvas; the bars and dots drawn below are black in all three channels.
    image::Image img = image::canvas(w, h, 3, 255);
    auto fill = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                for (int c = 0; c < 3; ++c) img.at(x, y, c) = 0;
    };
    // Draws three bars, each 31 rows tall, across the middle half of the width, at about a
    // quarter, a half and three quarters of the height.
    for (const int top : {h / 4, h / 2 - 10, 3 * h / 4 - 20}) fill(w / 4, top, 3 * w / 4, top + 30);
    fill(1, 1, 2, 2);
    fill(w - 3, h - 3, w - 2, h - 2);
    return img;
}

// Dereferences the encoder's result, so the page must encode.
std::string uri_of(const image::Image& img) {
    return "data:image/png;base64," + core::base64_encode(*image::encode_png(img));
}

// One scenario of the pass table: its inputs first, then the expected read sequence, the result
// form and the number of cloud calls.
struct PassCase {
    const char* name;
    const char* mode;
    bool cloud_ready;
    std::optional<std::string> cloud_text;  // the cloud pass's text; nothing: it returns nothing
    std::map<std::string, std::string> answers;  // "mode/angle#n" or "hand/name#n"; missing: fails
    // expected
    std::vector<std::string> seen;
    core::Json result;
    // Defaults to 0 for rows that never reach the cloud.
    int cloud_calls = 0;
};

// Keys read by the vote after a first pass of normal, sharp and binary: those three are read again
// (#2), and the other variants for the first time.
const std::vector<std::string> VOTING = {"normal/0#2",   "sharp/0#2", "binary/0#2",
                                         "contrast/0#1", "otsu/0#1",  "clean/0#1"};
// The vote after a first pass of "normal" alone.
const std::vector<std::string> VOTING_ONE = {"normal/0#2",   "sharp/0#1", "binary/0#1",
                                             "contrast/0#1", "otsu/0#1",  "clean/0#1"};
// The three handwriting sheets; HAND2 and HAND3 are the second and third reads of each, as when
// the turned page is read.
const std::vector<std::string> HAND1 = {"hand/gray#1", "hand/sharp#1", "hand/thr#1"};
const std::vector<std::string> HAND2 = {"hand/gray#2", "hand/sharp#2", "hand/thr#2"};
const std::vector<std::string> HAND3 = {"hand/gray#3", "hand/sharp#3", "hand/thr#3"};

// Joins expected read sequences in the given order.
std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Builds the expected to_json of a usable result; lines are split at newlines and the piece after
// the last one is always added, so text without a newline gives one line.
core::Json success(const std::string& text, int quality, int passes, int angle, bool hand,
                   bool cloud, const char* detected) {
    core::Json lines = core::Json::array();
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    lines.push_back(text.substr(start));
    return core::Json{{"text", text},        {"lines", lines},   {"ignored", core::Json::array()},
                      {"quality", quality},  {"passes", passes}, {"angle", angle},
                      {"handwriting", hand}, {"cloud", cloud},   {"detected", detected}};
}

// Builds the expected to_json of an unusable result: empty text and lines plus a message, with no
// passes, angle, handwriting or cloud keys.
core::Json no_text(int quality, const char* detected, std::string_view message) {
    return core::Json{
        {"text", ""},         {"lines", core::Json::array()}, {"ignored", core::Json::array()},
        {"quality", quality}, {"detected", detected},         {"message", message}};
}

class LocalRecognitionTest : public ::testing::Test {
  protected:
    // data_ is built from dir_, so dir_ must stay declared first, because members are initialised
    // in declaration order.
    test::TempDir dir_{"local-ocr"};
    fs::path data_ = dir_ / "data";
    FakeOcrEngine engine_;
    // Answer text by key; a key missing here makes the fake engine fail that read.
    std::map<std::string, std::string> answers_;
    // Counts the reads so far of each base key, which gives the #n suffix.
    std::map<std::string, int> counts_;
    std::vector<std::string> seen_;
    bool cloud_ready_ = false;
    std::function<std::optional<core::Json>(bool)> cloud_;
    // Holds the enhance flag of each cloud call, in order.
    std::vector<bool> cloud_calls_;
    bool codecs_ = true;
    // Called with each key after it is logged and before its answer is looked up.
    std::function<void(const std::string&)> on_read_;

    // The lambdas capture this, so changing the fixture's fields between calls changes what the
    // next call sees without rebuilding the services.
    LocalRecognitionServices services() {
        return LocalRecognitionServices{data_, engine_, [this] { return cloud_ready_; },
                                        [this](std::string_view, bool enhance) {
                                            cloud_calls_.push_back(enhance);
                                            // Without a cloud_ function the cloud call returns
                                            // nothing.
                                            return cloud_ ? cloud_(enhance) : std::nullopt;
                                        },
                                        [this] { return codecs_; }};
    }

    void SetUp() override {
        // The fake engine gets each variant file's path and answers from the file name alone.
        engine_.answer_with([this](const fs::path& path) -> std::string {
            // Variant files carry a 32-hex-digit tag, the variant name and the angle; handwriting
            // sheets carry only the sheet name.
            static const core::Regex VARIANT("ocr_[0-9a-f]{32}_(\\w+)_(\\d+)\\.png");
            static const core::Regex SHEET("ocr_hand_[0-9a-f]{32}_(\\w+)\\.png");
            EXPECT_TRUE(fs::is_regular_file(path));
            struct stat st {};
            EXPECT_EQ(::stat(path.c_str(), &st), 0);
            // Every file handed to the recogniser must be readable and writable by its owner only.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            const std::string name = path.filename().string();
            std::string base;
            if (const auto m = SHEET.full_match(name)) {
                base = "hand/" + m->group(1);
            } else if (const auto v = VARIANT.full_match(name)) {
                base = v->group(1) + "/" + v->group(2);
            }
            // The count keeps repeated reads distinct: the second read of normal at 0 is
            // normal/0#2; a name that matches neither pattern gives the base "" and the key "#1".
            const std::string key = base + "#" + std::to_string(++counts_[base]);
            seen_.push_back(key);
            if (on_read_) on_read_(key);
            const auto it = answers_.find(key);
            // Thrown for every key without an answer; the scenarios use this as a failed read.
            if (it == answers_.end()) throw OcrEngineError("电脑端 OCR 失败：无法读取图片");
            return it->second;
        });
    }

    // Lists the files remaining in data_/ocr; an absent folder counts as empty.
    std::vector<fs::path> left_over() {
        std::vector<fs::path> out;
        if (fs::exists(data_ / "ocr"))
            for (const auto& e : fs::directory_iterator(data_ / "ocr")) out.push_back(e.path());
        return out;
    }
};

// What the fake cloud returns; each case swaps in its own text.
TEST_F(LocalRecognitionTest, PassesAndTheirResults) {
    const core::Json cloud_record = {{"text", Q99},      {"ignored", core::Json::array()},
                                     {"quality", 99},    {"detected", "cloud"},
                                     {"cloud", true},    {"slices", 1},
                                     {"enhanced", false}};
    // In auto mode the read sequences record the pass order: a first pass of normal, sharp and
    // binary, then turns at 180, 90 and 270, then handwriting, then the vote; each row shows which
    // steps its qualities cut short or skip.
    const std::vector<PassCase> cases = {
        {"a first variant of 62 or more ends the first pass",
         "auto",
         false,
         {},
         {{"normal/0#1", Q68}},
         cat({{"normal/0#1"}, VOTING_ONE}),
         success(Q68, 68, 1, 0, false, false, "printed")},
        {"61 goes on; a lower later candidate does not replace it",
         "",
         false,
         {},
         {{"normal/0#1", Q61}, {"sharp/0#1", Q46}},
         cat({{"normal/0#1", "sharp/0#1", "binary/0#1"}, VOTING}),
         success(Q61, 61, 3, 0, false, false, "printed")},
        {"equal quality keeps the earlier; the handwriting pass runs below 52",
         "auto",
         false,
         {},
         {{"normal/0#1", Q46}, {"sharp/0#1", Q46B}},
         cat({{"normal/0#1", "sharp/0#1", "binary/0#1"}, HAND1, VOTING}),
         success(Q46, 46, 3, 0, false, false, "printed")},
        {"the rotation pass ends at 55 and reports vertical",
         "auto",
         false,
         {},
         {{"normal/0#1", Q16}, {"normal/180#1", Q61}},
         cat({{"normal/0#1", "sharp/0#1", "binary/0#1", "normal/180#1"}, VOTING}),
         success(Q61, 61, 4, 180, false, false, "vertical")},
        {"all three turns below 55, then handwriting with its turns",
         "auto",
         false,
         {},
         {{"normal/0#1", Q16}, {"normal/90#1", Q24}},
         cat({{"normal/0#1", "sharp/0#1", "binary/0#1", "normal/180#1", "normal/90#1",
               "normal/270#1"},
              HAND1,
              HAND2,
              HAND3,
              VOTING}),
         success(Q24, 24, 6, 90, false, false, "vertical")},
        {"handwriting in capitals: printed and hand lines merged by line score",
         "HANDWRITING",
         false,
         {},
         {{"normal/0#1", Q16}, {"hand/gray#1", Q46}},
         cat({{"normal/0#1"}, HAND1, VOTING_ONE}),
         success(Q46, 46, 1, 0, true, false, "handwriting")},
        {"handwriting without a best candidate reads the page turned by 90 and 270",
         "handwriting",
         false,
         {},
         {{"hand/gray#2", Q53}},
         cat({{"normal/0#1"}, HAND1, HAND2, HAND3, VOTING_ONE}),
         success(Q53, 53, 1, 90, true, false, "handwriting")},
        {"cloud ready with mode handwriting: one variant, then the cloud",
         "handwriting",
         true,
         Q99,
         {{"normal/0#1", Q16}},
         {"normal/0#1"},
         success(Q99, 99, 1, 0, false, true, "printed"),
         1},
        {"cloud ready and a first candidate of 80 or more: no cloud, no vote",
         "auto",
         true,
         Q99,
         {{"normal/0#1", Q82}},
         {"normal/0#1"},
         success(Q82, 82, 1, 0, false, false, "printed")},
        {"cloud without text: the vote runs; nothing read gives the header message",
         "auto",
         true,
         std::nullopt,
         {},
         cat({{"normal/0#1"}, VOTING_ONE}),
         no_text(0, "unknown", LOCAL_OCR_NO_TEXT_MESSAGE),
         1},
        {"every variant fails: no rotation or handwriting, the vote decides",
         "auto",
         false,
         {},
         {{"contrast/0#1", Q72}},
         cat({{"normal/0#1", "sharp/0#1", "binary/0#1"}, VOTING}),
         success(Q72, 72, 3, 0, false, false, "printed")},
        {"below 20 without address or mobile: the low-quality verdict",
         "auto",
         false,
         {},
         {{"normal/0#1", "张三"}},
         cat({{"normal/0#1", "sharp/0#1", "binary/0#1", "normal/180#1", "normal/90#1",
               "normal/270#1"},
              HAND1,
              HAND2,
              HAND3,
              VOTING}),
         no_text(3, "printed", LOCAL_OCR_LOW_QUALITY_MESSAGE)},
        {"below 20 with an address character: success",
         "auto",
         false,
         {},
         {{"normal/0#1", "张三路"}},
         cat({{"normal/0#1", "sharp/0#1", "binary/0#1", "normal/180#1", "normal/90#1",
               "normal/270#1"},
              HAND1,
              HAND2,
              HAND3,
              VOTING}),
         success("张三路", 3, 6, 0, false, false, "printed")},
    };
    // One page serves every case, since the fake answers depend only on file names.
    const std::string uri = uri_of(blank_page());
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.name);
        answers_ = c.answers;
        // Cleared for each case so keys restart at #1 and the sequences compare from the start.
        counts_.clear();
        seen_.clear();
        cloud_calls_.clear();
        cloud_ready_ = c.cloud_ready;
        // c is captured by reference; after the loop cloud_ still holds the last row's function,
        // which returns nothing.
        cloud_ = [&](bool) -> std::optional<core::Json> {
            if (!c.cloud_text) return std::nullopt;
            core::Json record = cloud_record;
            record["text"] = *c.cloud_text;
            return record;
        };
        const LocalRecognitionResult result = mobile_ocr_data(uri, c.mode, services());
        EXPECT_EQ(result.to_json(), c.result);
        EXPECT_EQ(seen_, c.seen);
        EXPECT_EQ(static_cast<int>(cloud_calls_.size()), c.cloud_calls);
        // Each case must leave no file of its call behind.
        EXPECT_TRUE(left_over().empty());
    }
    // The cloud pass is asked to enhance exactly when a local candidate exists.
    cloud_ready_ = true;
    // With Q16 read there is a local candidate; with no answers at all there is none.
    answers_ = {{"normal/0#1", Q16}};
    counts_.clear();
    cloud_calls_.clear();
    // seen_ is not checked here, only the flags passed to the cloud.
    mobile_ocr_data(uri, "auto", services());
    answers_.clear();
    counts_.clear();
    mobile_ocr_data(uri, "auto", services());
    EXPECT_EQ(cloud_calls_, (std::vector<bool>{true, false}));

    // A cloud error becomes the message when nothing was read.
    cloud_ = [](bool) -> std::optional<core::Json> {
        throw CloudOcrError("GLM-OCR 请求失败：超时");
    };
    // answers_ is still empty from above, so every local read fails.
    counts_.clear();
    EXPECT_EQ(mobile_ocr_data(uri, "auto", services()).to_json(),
              no_text(0, "unknown", "GLM-OCR 请求失败：超时"));
    struct stat st {};
    ASSERT_EQ(::stat((data_ / "ocr").c_str(), &st), 0);
    // The ocr folder is created owner-only, with mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Each bad URI must throw LocalOcrInputError with its message: an upper-case scheme, a missing
// comma, another media type, an empty payload, base64 of a bad length or with a character outside
// the alphabet, and a payload one byte over 30 MiB.
TEST_F(LocalRecognitionTest, InputErrorsWriteNothing) {
    const std::string png = *image::encode_png(blank_page(60, 40));
    const struct {
        std::string uri;
        std::string_view message;
    } cases[] = {
        {"", LOCAL_OCR_BAD_FORMAT},
        {"DATA:IMAGE/png;base64," + core::base64_encode(png), LOCAL_OCR_BAD_FORMAT},
        {"data:image/png;base64", LOCAL_OCR_BAD_FORMAT},
        {"text/plain,abc", LOCAL_OCR_BAD_FORMAT},
        {"data:image/png;base64,", LOCAL_OCR_EMPTY},
        {"data:image/png;base64,abc", LOCAL_OCR_BAD_DATA},
        {"data:image/png;base64,YWJjZ", LOCAL_OCR_BAD_DATA},
        {"data:image/png;base64,YWJjZAx", LOCAL_OCR_BAD_DATA},
        {"data:image/png;base64,YWJj\u00e9ZA==", LOCAL_OCR_BAD_DATA},
        {"data:image/png;base64," + core::base64_encode(std::string(31'457'281, 'x')),
         LOCAL_OCR_TOO_LARGE},
    };
    for (const auto& c : cases) {
        try {
            mobile_ocr_data(c.uri, "auto", services());
            // Reached only when no error was thrown.
            ADD_FAILURE() << c.uri.substr(0, 40);
        } catch (const LocalOcrInputError& e) {
            EXPECT_EQ(e.what(), std::string(c.message)) << c.uri.substr(0, 40);
        }
    }
    // With image codecs unavailable, a valid PNG is refused with the component error.
    codecs_ = false;
    try {
        mobile_ocr_data("data:image/png;base64," + core::base64_encode(png), "auto", services());
        ADD_FAILURE();
    } catch (const LocalOcrComponentError& e) {
        EXPECT_EQ(e.what(), std::string(LOCAL_OCR_NO_IMAGE_COMPONENT));
    }
    // None of these calls created the data folder or read a variant.
    EXPECT_FALSE(fs::exists(data_));
    EXPECT_TRUE(seen_.empty());

    // Exactly 30 MiB passes the size check and reaches the decoder, which refuses it.
    codecs_ = true;
    EXPECT_THROW(mobile_ocr_data(
                     "data:image/png;base64," + core::base64_encode(std::string(31'457'280, 'x')),
                     "auto", services()),
                 image::ImageError);
    EXPECT_TRUE(left_over().empty());
    // So does an image above the pixel cap, before any of its pixels is decoded.
    EXPECT_THROW(
        mobile_ocr_data("data:image/png;base64," +
                            core::base64_encode(image::testing::png_header_only(20000, 20000)),
                        "auto", services()),
        image::ImageError);
    EXPECT_TRUE(left_over().empty());
    EXPECT_TRUE(seen_.empty());
}

// Line breaks and spaces inside the base64 are accepted, and a large page is scaled down before
// its variants are written.
TEST_F(LocalRecognitionTest, Base64WithBreaksAndTheBaseImageCap) {
    answers_ = {{"normal/0#1", Q68}};
    image::Image seen_variant;
    on_read_ = [&](const std::string&) {};
    // Replaces the fixture's answer: the first file read is decoded and kept and answers Q68,
    // which ends the first pass; every later read fails.
    engine_.answer_with([&](const fs::path& path) -> std::string {
        if (seen_variant.empty()) {
            std::ifstream in(path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), {});
            seen_variant = image::decode_image(bytes);
            return Q68;
        }
        throw OcrEngineError("x");
    });
    std::string uri = uri_of(blank_page(2400, 1600));
    // Inserts a break every 77 characters from position 40, alternating a space at even positions
    // and a newline at odd ones.
    for (std::size_t at = 40; at < uri.size(); at += 77) uri.insert(at, at % 2 ? "\n" : " ");
    const LocalRecognitionResult result = mobile_ocr_data(uri, "auto", services());
    EXPECT_TRUE(result.usable);
    // The base is capped at 1800 (1800 × 1200), which "normal" keeps.
    EXPECT_EQ(seen_variant.width, 1800);
    EXPECT_EQ(seen_variant.height, 1200);
    EXPECT_TRUE(left_over().empty());
}

// After the first read the file size limit drops to 64 bytes, so the next variant cannot be
// written; the call must throw core::FileError and still remove the files already written.
TEST_F(LocalRecognitionTest, FilesOfEarlierPassesGoWhenALaterWriteFails) {
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Ignoring SIGXFSZ makes an oversized write fail with an error instead of ending the process.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Q16 is low enough that the call goes on to write more variants.
    answers_ = {{"normal/0#1", Q16}};
    on_read_ = [&](const std::string&) {
        rlimit small = saved;  // later files cannot grow past 64 bytes
        small.rlim_cur = 64;
        ::setrlimit(RLIMIT_FSIZE, &small);
    };
    EXPECT_THROW(mobile_ocr_data(uri_of(blank_page()), "auto", services()), core::FileError);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(seen_, std::vector<std::string>{"normal/0#1"});
    EXPECT_TRUE(left_over().empty());
}

// to_json keeps a usable text as given, \r\n included, and fills unset fields with 0, false and
// "unknown"; an unusable result empties text and lines, whatever they held, and adds the message.
TEST_F(LocalRecognitionTest, ResultForms) {
    LocalRecognitionResult r;
    r.usable = true;
    r.text = "甲\r\n乙";
    r.lines = {"甲", "乙"};
    EXPECT_EQ(r.to_json().dump(),
              R"({"text":"甲\r\n乙","lines":["甲","乙"],"ignored":[],"quality":0,"passes":0,)"
              R"("angle":0,"handwriting":false,"cloud":false,"detected":"unknown"})");
    r.usable = false;
    r.message = "m";
    EXPECT_EQ(
        r.to_json().dump(),
        R"({"text":"","lines":[],"ignored":[],"quality":0,"detected":"unknown","message":"m"})");
}

}  // namespace
}  // namespace vornel::recognition
