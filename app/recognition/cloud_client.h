// The cloud recognition client: one prepared photo (an image data URI) goes to the
// layout-parsing recognition service and comes back as cleaned text, the lines the cleaning
// dropped, a quality score and the positioned text blocks.
//
// Up to two payload forms (the whole data URI, then its bare Base64) within an overall budget
// of 40 seconds on the given clock. Every failure is one CloudOcrError whose text is the
// user's message; only an error in building the request (platform::HttpRequestError, such as
// an endpoint without scheme or host) reaches the caller as it is. Keeps no state: calls from
// several threads run independently.
#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "platform/http_client.h"
#include "recognition/cloud_config.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::recognition {

// The user's messages. Only the one for an answer without usable text contains
// "没有返回有效文字": callers tell "no text in the photo" from "service unavailable" by it.
inline constexpr std::string_view GLM_OCR_FAILED_PREFIX = "GLM-OCR 请求失败：";
inline constexpr std::string_view GLM_OCR_NO_TEXT_MESSAGE = "GLM-OCR 没有返回有效文字";
inline constexpr std::string_view GLM_OCR_PROXY_MESSAGE =
    "当前代理只支持聊天接口，不支持 /layout_parsing，需要直接 GLM OCR 密钥或代理转发";
// What a proxy that serves chat requests only says about a layout-parsing request.
inline constexpr std::string_view PROXY_CHAT_ONLY_DETAIL = "messages required";

inline constexpr double GLM_OCR_BUDGET_SECONDS = 40.0;
inline constexpr std::int64_t GLM_OCR_MAX_ATTEMPT_SECONDS = 25;
inline constexpr std::int64_t GLM_OCR_MIN_ATTEMPT_SECONDS = 1;
inline constexpr std::size_t GLM_OCR_MAX_BLOCKS = 200;
inline constexpr std::size_t GLM_OCR_MAX_BLOCK_CHARS = 1000;
inline constexpr std::size_t GLM_OCR_MAX_DETAIL_CHARS = 200;
// Answers above this size fail while they arrive.
inline constexpr std::size_t GLM_OCR_MAX_ANSWER_BYTES = platform::DEFAULT_HTTP_MAX_BYTES;

// One positioned item of an answer.
struct OcrBlock {
    std::string text;  // at most GLM_OCR_MAX_BLOCK_CHARS characters
    core::Json bbox;   // the item's box as the service gave it, or null

    // {"text", "bbox"}, in this order.
    core::Json to_json() const;
};

struct RecognitionResult {
    std::string text;  // never empty
    std::vector<std::string> ignored;
    int quality = 0;
    std::string detected = "cloud";
    bool cloud = true;
    std::vector<OcrBlock> blocks;  // at most GLM_OCR_MAX_BLOCKS

    // {"text", "ignored", "quality", "detected", "cloud", "blocks"}, in this order.
    core::Json to_json() const;
    // The blocks as the list of records that the table entry reads.
    core::Json blocks_json() const;
};

struct CloudOcrError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct CloudOcrServices {
    OcrConfigSources config;
    core::Clock& clock;
    platform::HttpClient& http;
};

// The real environment and configuration file, the system clock and the program's client.
CloudOcrServices default_cloud_ocr_services();

// Nothing, without any request, when cloud recognition is not configured.
std::optional<RecognitionResult> _glm_ocr_data(std::string_view data_uri,
                                               const CloudOcrServices& services);
std::optional<RecognitionResult> _glm_ocr_data(std::string_view data_uri);

// The service's markdown as plain lines: table rows as TAB-separated cells (rules dropped),
// images, tags, entities, heading marks, "**" and "`" removed; joined with LF.
std::string _glm_markdown_text(const core::Json& markdown);

}  // namespace vornel::recognition
