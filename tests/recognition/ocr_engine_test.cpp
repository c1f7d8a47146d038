// The local recogniser: the output clean-up, the request it makes, its messages from a
// scripted child, and the real Tesseract where a test needs the real program.
#include "recognition/ocr_engine.h"

#include "image/image.h"
#include "platform/testing/fake_child_process.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <thread>

namespace vornel::recognition {
namespace {

namespace fs = std::filesystem;

// The table shows what _normalize_ocr_text drops and keeps. White space between two CJK
// characters, between CJK and Latin text, and between digits is removed. A run of spaces between
// two Latin words shrinks to one, so "a b" stays as it is. CR and CRLF become LF, and blank lines
// and outer white space are dropped.
TEST(NormalizeOcrText, Table) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"中 山 路", "中山路"},
        {"1 3 8", "138"},
        {"第 3 号", "第3号"},
        {"ABC 公司", "ABC公司"},
        {"公司 ABC", "公司ABC"},
        {"Room  12", "Room 12"},
        {"\n\n 甲 \n\n乙\n", "甲\n乙"},
        {"甲\r\n乙\r丙", "甲\n乙\n丙"},
        {" \t  ", ""},
        {"", ""},
        {"１ ２", "１２"},
        {"中\t\t文", "中文"},
        {"a b", "a b"},
    };
    for (const auto& c : cases) EXPECT_EQ(_normalize_ocr_text(c.in), c.out) << c.in;
}

// Each test gets its own temporary folder. png() writes a 40 × 20 all-white PNG there under a
// fixed name, and script() writes a shell script, so a second call in one test overwrites the
// first file.
class OcrEngineFixture : public ::testing::Test {
  protected:
    fs::path png() {
        image::Image white(40, 20, 1);
        std::fill(white.pixels.begin(), white.pixels.end(), 255);
        const fs::path path = dir_ / "page.png";
        test::write_file(path, *image::encode_png(white));
        return path;
    }
    fs::path script(const std::string& body) {
        const fs::path path = dir_ / "recogniser.sh";
        test::write_file(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
    test::TempDir dir_{"ocr-engine"};
};

// The fake runner returns the pushed result (exit 0, no time-out, the output, then a warning on
// the error stream) for the next request and records the request, so the test checks both the
// cleaned text and the exact command.
TEST_F(OcrEngineFixture, RequestAndOutput) {
    platform::FakeChildRunner runner;
    runner.push({0, false, "  中 山 路 \r\n\r\n1 3 8\n", "Warning: ignored"});
    // The options are the time-out, the extra environment and an optional program path; nullopt
    // keeps the default program, which argv[0] is then checked against.
    auto engine =
        make_tesseract_engine(runner, {std::chrono::milliseconds(5000), {}, std::nullopt});
    // A warning on the error stream does not fail a zero exit. The spaces inside "中 山 路" go, CRLF
    // becomes LF and the blank line between the two lines is dropped.
    EXPECT_EQ(engine->_windows_ocr_image(png()), "中山路\n138");
    const auto requests = runner.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& argv = requests[0].argv;
    ASSERT_EQ(argv.size(), 5u);
    EXPECT_TRUE(argv[0] == TESSERACT_SYSTEM_PATH || fs::path(argv[0]).filename() == "tesseract");
    EXPECT_EQ(argv[1], (dir_ / "page.png").string());
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 2, argv.end()),
              (std::vector<std::string>{"stdout", "-l", "chi_sim"}));
    // The engine itself sets OMP_THREAD_LIMIT=1 as extra environment, so the child's OpenMP work
    // runs on a single thread.
    EXPECT_EQ(requests[0].extra_env.at("OMP_THREAD_LIMIT"), "1");
    EXPECT_EQ(requests[0].timeout, std::chrono::milliseconds(5000));
}

// Each case gives a fresh runner one scripted result and checks the message. A time-out and a
// failed language load map to fixed texts, and a blank error stream reads as an unreadable image.
// Any other error text is trimmed, has CRLF turned into LF, and is prefixed.
TEST_F(OcrEngineFixture, FailureMessages) {
    const std::string long_error(100, 'x');
    const struct {
        platform::ChildResult result;
        std::string message;
    } cases[] = {
        {{-1, true, "", ""}, std::string(LOCAL_OCR_TIMEOUT_MESSAGE)},
        {{1, false, "", "Error opening data file\nFailed loading language 'chi_sim'\n"},
         std::string(LOCAL_OCR_LANGUAGE_MESSAGE)},
        {{1, false, "", "  \n"}, "电脑端 OCR 失败：无法读取图片"},
        {{-1, false, "", "bad\r\nthing "}, "电脑端 OCR 失败：bad\nthing"},
        // 400 characters of output: the last 300 (counted in characters) reach the message.
        {{2, false, "",
          std::string(100, 'a') + std::string(150, 'b') + "末尾" + std::string(148, 'c')},
         "电脑端 OCR 失败：" + std::string(150, 'b') + "末尾" + std::string(148, 'c')},
    };
    for (const auto& c : cases) {
        platform::FakeChildRunner runner;
        const std::string& expected = c.message;
        runner.push(c.result);
        auto engine = make_tesseract_engine(runner);
        try {
            engine->_windows_ocr_image(png());
            // Reaching this line means nothing was thrown; ADD_FAILURE marks the case failed but
            // lets the loop try the others.
            ADD_FAILURE() << "no error for " << expected;
        } catch (const OcrEngineError& e) {
            EXPECT_EQ(e.what(), expected);
        }
    }
}

// A text file holding the page's path and a missing file named .png both fail before any request,
// so a .png name alone does not let a file reach the runner.
TEST_F(OcrEngineFixture, ANonImageNeverReachesTheRecogniser) {
    platform::FakeChildRunner runner;
    auto engine = make_tesseract_engine(runner);
    const fs::path list = dir_ / "list.txt";
    test::write_file(list, (dir_ / "page.png").string() + "\n");
    for (const fs::path& path : {list, dir_ / "missing.png"}) {
        try {
            engine->_windows_ocr_image(path);
            ADD_FAILURE() << path;
        } catch (const OcrEngineError& e) {
            EXPECT_STREQ(e.what(), "电脑端 OCR 失败：无法读取图片");
        }
    }
    EXPECT_TRUE(runner.requests().empty());
}

// The checks go by leading bytes: PNG, JPEG, TIFF in both byte orders, BMP, GIF, and RIFF only
// when a WEBP tag follows the size field, so a RIFF WAVE header fails, as do a path string and
// empty input.
TEST_F(OcrEngineFixture, ImageSignatures) {
    EXPECT_TRUE(has_image_signature(std::string("\x89PNG\r\n\x1a\n", 8)));
    EXPECT_TRUE(has_image_signature("\xFF\xD8\xFF\xE0"));
    EXPECT_TRUE(has_image_signature(std::string("II*\0", 4)));
    EXPECT_TRUE(has_image_signature(std::string("MM\0*", 4)));
    EXPECT_TRUE(has_image_signature("BM...."));
    EXPECT_TRUE(has_image_signature("GIF89a"));
    EXPECT_TRUE(has_image_signature(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)));
    EXPECT_FALSE(has_image_signature(std::string("RIFF\x10\0\0\0WAVEfmt ", 16)));
    EXPECT_FALSE(has_image_signature("/tmp/a.png\n"));
    EXPECT_FALSE(has_image_signature(""));
}

// Processes of the group that are not zombies, from /proc/<pid>/stat.
int live_members(pid_t group) {
    int live = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string stat = test::read_file_or_empty(entry.path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0, pgrp = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3)
            continue;
        if (pgrp == group && state != 'Z') ++live;
    }
    return live;
}

// The script records $$ and waits on a 30-second sleep. With a one-second time-out, the call must
// still end within five seconds even though TERM is ignored, so the engine has to go further than
// TERM.
TEST_F(OcrEngineFixture, ARecogniserThatIgnoresTermIsKilledAtTheTimeOut) {
    // The script leads its own process group; it and its sleeping child ignore SIGTERM.
    const fs::path pid_file = dir_ / "pid";
    auto engine = make_tesseract_engine(
        platform::system_child_runner(),
        {std::chrono::milliseconds(1000),
         {},
         script("trap '' TERM\necho $$ > '" + pid_file.string() + "'\nsleep 30 & wait")});
    const auto start = std::chrono::steady_clock::now();
    try {
        engine->_windows_ocr_image(png());
        ADD_FAILURE() << "no time-out";
    } catch (const OcrEngineError& e) {
        EXPECT_EQ(e.what(), std::string(LOCAL_OCR_TIMEOUT_MESSAGE));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // $$ is the shell's own pid, which as group leader equals the group id that live_members looks
    // for.
    const pid_t group = static_cast<pid_t>(std::stol(test::read_file_or_empty(pid_file)));
    ASSERT_GT(group, 1);
    // The whole group is gone: its sleeping child was killed with it, not left behind (a
    // killed child whose new parent has not reaped it yet is a zombie and counts as gone).
    bool gone = false;
    // Up to 50 polls, 20 ms apart (about one second), give the killed processes time to leave the
    // process table.
    for (int i = 0; i < 50 && !gone; ++i) {
        gone = live_members(group) == 0;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone);
}

// The real script writes 100 'a' then 300 'b' to the error stream and exits 1; keeping the last
// 300 characters drops every 'a'.
TEST_F(OcrEngineFixture, TheLastThreeHundredCharactersOfARealErrorOutput) {
    auto engine = make_tesseract_engine(platform::system_child_runner(),
                                        {std::chrono::milliseconds(5000),
                                         {},
                                         script("head -c 100 /dev/zero | tr '\\0' a >&2; head -c "
                                                "300 /dev/zero | tr '\\0' b >&2; exit 1")});
    try {
        engine->_windows_ocr_image(png());
        ADD_FAILURE();
    } catch (const OcrEngineError& e) {
        EXPECT_EQ(e.what(), "电脑端 OCR 失败：" + std::string(300, 'b'));
    }
}

bool tesseract_installed() {
    return fs::exists(TESSERACT_SYSTEM_PATH);
}

// Without the program, the test is skipped locally but fails when CI is set. An empty
// TESSDATA_PREFIX folder leaves the real program no language data.
TEST_F(OcrEngineFixture, RealTesseractWithoutLanguageDataGivesTheLanguageMessage) {
    if (!tesseract_installed()) {
        if (std::getenv("CI")) FAIL() << "tesseract is not installed";
        GTEST_SKIP() << "tesseract is not installed";
    }
    const fs::path empty = dir_ / "tessdata";
    fs::create_directory(empty);
    auto engine = make_tesseract_engine(
        platform::system_child_runner(),
        {LOCAL_OCR_TIMEOUT, {{"TESSDATA_PREFIX", empty.string()}}, std::nullopt});
    try {
        engine->_windows_ocr_image(png());
        ADD_FAILURE();
    } catch (const OcrEngineError& e) {
        EXPECT_EQ(e.what(), std::string(LOCAL_OCR_LANGUAGE_MESSAGE));
    }
}

// A blank white page yields text that cleans down to the empty string rather than an error.
TEST_F(OcrEngineFixture, RealTesseractReadsABlankPageAsNothing) {
    if (!tesseract_installed()) {
        if (std::getenv("CI")) FAIL() << "tesseract is not installed";
        GTEST_SKIP() << "tesseract is not installed";
    }
    EXPECT_EQ(system_ocr_engine()._windows_ocr_image(png()), "");
}

}  // namespace
}  // namespace vornel::recognition
