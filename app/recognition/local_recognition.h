// The local recognition engine's entry: one photo read by a fixed sequence of passes (image
// variants through the local recogniser, turned variants, the handwriting path, one cloud
// reading, the voting pass), the best candidate by its quality turned into one result record.
//
// Runs on the caller's thread and keeps nothing between calls. Its temporary files live in
// the folder "ocr" of the data folder (made 0700 when new) and are removed by the pass that
// wrote them. Nothing in the program calls it yet.
#pragma once

#include "core/json.h"
#include "recognition/cloud_client.h"
#include "recognition/ocr_engine.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::recognition {

inline constexpr std::string_view LOCAL_OCR_BAD_FORMAT = "图片格式不正确";
inline constexpr std::string_view LOCAL_OCR_BAD_DATA = "图片数据损坏";
inline constexpr std::string_view LOCAL_OCR_EMPTY = "图片为空";
inline constexpr std::string_view LOCAL_OCR_TOO_LARGE = "图片超过 30 MB，请换一张";
inline constexpr std::string_view LOCAL_OCR_NO_IMAGE_COMPONENT = "电脑端缺少图片处理组件";
inline constexpr std::string_view LOCAL_OCR_LOW_QUALITY_MESSAGE =
    "识别质量太低，文字可能是乱码。请正对文字重拍，或直接在文字预览里手动输入。";
inline constexpr std::string_view LOCAL_OCR_NO_TEXT_MESSAGE =
    "只识别到表头或无关信息，请拍清楚姓名和地址";
inline constexpr std::size_t LOCAL_OCR_MAX_BYTES = 30 * 1024 * 1024;
inline constexpr std::string_view LOCAL_OCR_FOLDER = "ocr";
// The base image's longer side.
inline constexpr int LOCAL_OCR_MAX_SIDE = 1800;

// Quality thresholds of the passes.
inline constexpr int FIRST_PASS_ENOUGH = 62;
inline constexpr int ROTATION_PASS_BELOW = 45;
inline constexpr int ROTATION_PASS_ENOUGH = 55;
inline constexpr int HANDWRITING_PASS_BELOW = 52;
inline constexpr int HANDWRITING_TURNS_BELOW = 45;
inline constexpr int CLOUD_PASS_BELOW = 75;
inline constexpr int LOW_QUALITY_BELOW = 20;

// A data URI that is no usable photo; what() is one of the first four texts above.
struct LocalOcrInputError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};
// The image codecs do not work; what() is LOCAL_OCR_NO_IMAGE_COMPONENT.
struct LocalOcrComponentError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct LocalRecognitionServices {
    std::filesystem::path data_dir;  // the working folder is its "ocr"
    OcrEngine& engine;
    // Whether cloud recognition is configured (_glm_ocr_config yields a configuration).
    std::function<bool()> cloud_ready;
    // The cloud pass (_cloud_ocr_full) on the caller's data URI.
    std::function<std::optional<core::Json>(std::string_view data_uri, bool enhance)> cloud_pass;
    // Whether the image codecs work.
    std::function<bool()> image_codecs_work;
};

// The program's engine, cloud configuration and client, and the image layer's probe.
LocalRecognitionServices default_local_recognition_services(std::filesystem::path data_dir);
// The image layer's probe: a small JPEG and PNG decode (once per process).
bool image_codecs_work();
// The given engine, and cloud recognition through the given services, which must outlive the
// returned record (tests, benchmarks).
LocalRecognitionServices local_recognition_services(std::filesystem::path data_dir,
                                                    OcrEngine& engine,
                                                    const CloudOcrServices& cloud);

struct LocalRecognitionResult {
    bool usable = false;  // the success form; else the form without usable text
    std::string text;
    std::vector<std::string> lines;
    core::Json ignored = core::Json::array();
    int quality = 0;
    int passes = 0;  // success form only
    int angle = 0;   // success form only
    bool handwriting = false;
    bool cloud = false;
    std::string detected = "unknown";
    std::string message;  // the form without usable text only

    // Success: {text, lines, ignored, quality, passes, angle, handwriting, cloud, detected};
    // otherwise {text, lines, ignored, quality, detected, message}.
    core::Json to_json() const;
};

// Reads the photo of an image data URI; mode "handwriting" (any case) reads it as handwriting,
// every other mode as "auto". Throws LocalOcrInputError or LocalOcrComponentError before any
// file is written; any other error of the passes (an undecodable image among them) reaches the
// caller after the entry's own files are removed.
LocalRecognitionResult mobile_ocr_data(const core::Json& data_uri, const core::Json& mode,
                                       const LocalRecognitionServices& services);

}  // namespace vornel::recognition
