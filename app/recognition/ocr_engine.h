// The local text recogniser of the local recognition engine: reads the text of one image file.
//
// The Linux engine runs Tesseract (Simplified Chinese) as a child process per call: a hang or
// a crash on a phone's photo ends with the time-out or an error, never takes the program or
// its memory with it, and concurrent calls share nothing. FakeOcrEngine
// (recognition/testing/fake_ocr_engine.h) answers per file for tests.
#pragma once

#include "platform/child_process.h"

#include <chrono>
#include <map>
#include <optional>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vornel::recognition {

inline constexpr std::string_view LOCAL_OCR_TIMEOUT_MESSAGE =
    "电脑端识别超时，请换一张更清楚的图片重试";
inline constexpr std::string_view LOCAL_OCR_LANGUAGE_MESSAGE =
    "电脑未安装中文 OCR 语言包，请在 Windows 设置中安装中文语言和光学字符识别组件";
inline constexpr std::string_view LOCAL_OCR_FAILED_PREFIX = "电脑端 OCR 失败：";
inline constexpr std::string_view LOCAL_OCR_UNREADABLE_DETAIL = "无法读取图片";
// Of the recogniser's error output only this many characters reach the message.
inline constexpr std::size_t LOCAL_OCR_DETAIL_CHARS = 300;
inline constexpr std::chrono::milliseconds LOCAL_OCR_TIMEOUT{25000};

// Tesseract's complaint when its language data cannot be loaded: the counterpart of no
// recognition engine for the user's languages.
inline constexpr std::string_view TESSERACT_LANGUAGE_FAILURE = "Failed loading language";
inline constexpr const char* TESSERACT_SYSTEM_PATH = "/usr/bin/tesseract";
inline constexpr const char* TESSERACT_NAME = "tesseract";
inline constexpr const char* TESSERACT_LANGUAGE = "chi_sim";

// A recognition that failed; what() is one of the messages above.
struct OcrEngineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class OcrEngine {
  public:
    virtual ~OcrEngine() = default;
    // The normalised text of the image file (may be empty). Throws OcrEngineError, or
    // platform::ChildStartError when the recogniser cannot be started.
    virtual std::string _windows_ocr_image(const std::filesystem::path& image_path) = 0;
};

struct TesseractOptions {
    std::chrono::milliseconds timeout = LOCAL_OCR_TIMEOUT;
    // Set over the process's environment for the recogniser (OMP_THREAD_LIMIT is always 1).
    std::map<std::string, std::string> extra_env;
    // Nothing: "/usr/bin/tesseract" when present, else "tesseract" on PATH.
    std::optional<std::filesystem::path> program;
};

std::unique_ptr<OcrEngine> make_tesseract_engine(platform::ChildRunner& runner,
                                                 TesseractOptions options = {});

// The program's engine over the system child runner.
OcrEngine& system_ocr_engine();

// True when the bytes start with the signature of a PNG, JPEG, TIFF, BMP, GIF or WebP file.
bool has_image_signature(std::string_view head);

// The recogniser's output tidied: line ends as LF, blanks between ideographs, digits and
// letters removed, other runs of blanks as one space, lines stripped and empty ones dropped.
std::string _normalize_ocr_text(std::string_view text);

}  // namespace vornel::recognition
