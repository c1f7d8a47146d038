// One photograph (a registration sheet, a handwritten list of names and addresses, a
// screenshot of a tablet table) to its recognised text and a table of rows for the template:
// one cloud recognition under the cloud guard, a cache of the replies, at most one retry on
// weak text, and the routes that turn the text into rows (the gateway's table extraction, the
// local table-to-reply steps, the local table parser, then the people-list rows).
//
// PhotoRecognition is the one photo object of the program: it holds the busy flag that lets
// one stored-template photo through at a time. Everything else is passed in: the seams of
// PhotoServices, bound by the shell to the recognition library, the gateway and the
// process-wide cloud guard, and the template listing of the store.
#pragma once

#include "assistant/data_entry/name_layout.h"
#include "assistant/data_entry/smart_fill.h"
#include "core/json.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vornel::assistant::data_entry {

// The reply texts.
inline constexpr std::string_view OCR_SUCCESS_MESSAGE = "已识别图片内容。";
inline constexpr std::string_view OCR_IRRELEVANT_MESSAGE =
    "这张图片没有识别到姓名、地址或牌位表格内容。请发送相关的登记纸、手写姓名地址或表格截图，"
    "无关图片不会生成表格。";
// The instruction of a stored-template photo.
inline constexpr std::string_view MOBILE_OCR_INSTRUCTION = "识别图片里的姓名和地址";
// Below this quality a first text that is no names sheet gets the one retry.
inline constexpr int WEAK_TEXT_QUALITY = 50;
// Seconds the gateway's table extraction may take.
inline constexpr std::int64_t OCR_EXTRACT_TIMEOUT = 30;
// Hexadecimal digits of the configuration token.
inline constexpr std::size_t CONFIG_TOKEN_DIGITS = 16;

// The neighbours of image recognition. Every entry must be bound; a call of an empty one
// fails like an error of that neighbour.
struct PhotoServices {
    // The cloud recognition's configuration record, or nothing when it is off or has no key.
    std::function<std::optional<core::Json>()> glm_ocr_config;
    // The photo prepared for upload / the stronger variant for the retry, as data URIs; they
    // throw for data that is no readable image.
    std::function<std::string(const core::Json& data_uri)> cloud_optimize_data_uri;
    std::function<std::string(const core::Json& data_uri)> cloud_ocr_retry_data_uri;
    // The recognition of a prepared photo: a record {text, ignored, quality, blocks, ...}, or
    // nothing when recognition is not configured; throws with the user's message.
    std::function<std::optional<core::Json>(const std::string& prepared)> glm_ocr_data;
    // Whether the text looks like a sheet of personal names and addresses.
    std::function<bool(const core::Json& text)> ocr_looks_person_document;
    // The understanding record of the instruction and the text (of which `table` is read).
    std::function<core::Json(const core::Json& instruction, const std::string& text)>
        assistant_ocr_understanding;
    // The gateway's rows for the text: {rows, count, columns}, or nothing.
    std::function<std::optional<core::Json>(const std::string& text, const core::Json& fields,
                                            std::int64_t timeout)>
        extract_table;

    // The cloud guard's operations.
    std::function<void(const core::Json& data_dir)> configure;
    std::function<std::string(const core::Json& data_uri, const core::Json& context,
                              const core::Json& instruction, const core::Json& config_token)>
        image_key;
    std::function<core::Json(const std::string& key)> get_image;  // the reply, or null
    std::function<void(const std::string& key, const core::Json& reply)> set_image;
    std::function<std::pair<bool, std::string>(const core::Json& kind)> allow_cloud;
    std::function<void(const core::Json& kind)> note_success;
    std::function<void(const core::Json& kind)> note_failure;
};

// The four forms of the reply of assistant_ocr_image, each a new record in its key order.
struct ImageRecognitionReply {
    // {"ok": true, "text", "lines", "ignored", "quality", "slices": 1, "detected": "cloud",
    // "understanding", "table", "message"}.
    static core::Json success(const std::string& text, const core::Json& ignored,
                              const core::Json& understanding, const core::Json& table);
    // {"ok": false, "irrelevant": true, "message", "text"}.
    static core::Json irrelevant(const std::string& text);
    // {"ok": false, "message": OCR_FAILED_MESSAGE}.
    static core::Json nothing_readable();
    // {"ok": false, "message": OCR_NETWORK_MESSAGE, "network": true}.
    static core::Json network();
};

// The extraction fields of a context (its `template_fields` records, else name, address and
// the household toggle 合家) and the layout fields (its records, else name and address).
core::Json ocr_extraction_fields(const core::Json& context);
core::Json ocr_layout_fields(const core::Json& context);

// The first 16 lower-case hexadecimal digits of the SHA-256 of the configuration record's
// JSON (sorted keys, ", " and ": ", non-ASCII as is; {} when there is none); "" when it
// cannot be computed.
std::string ocr_config_token(const std::optional<core::Json>& config);

// The step taken when the cloud cannot be used: the network reply, whatever the arguments.
core::Json _assistant_local_ocr_fallback(const core::Json& data_uri, const core::Json& context,
                                         const core::Json& reason);

class PhotoRecognition {
  public:
    PhotoRecognition(PhotoServices services, TemplateListing templates,
                     std::filesystem::path data_dir);
    PhotoRecognition(const PhotoRecognition&) = delete;
    PhotoRecognition& operator=(const PhotoRecognition&) = delete;

    // One photo for the page or the phone: an ImageRecognitionReply, or a cached copy of one.
    // Errors of the local steps after the recognition reach the caller. `pending` receives the
    // name-layout question of the table-to-reply steps (null leaves every slot alone).
    core::Json assistant_ocr_image(const core::Json& data_uri, const core::Json& context = nullptr,
                                   const core::Json& instruction = "",
                                   NameLayoutSlot* pending = nullptr);

    // One photo for a stored template, one at a time: the reply of assistant_ocr_image, or the
    // network reply when recognition is off, another call is running, or anything fails.
    // `mode` has no effect.
    core::Json assistant_mobile_ocr(const core::Json& data_uri, const core::Json& template_id = "",
                                    const core::Json& mode = "auto",
                                    NameLayoutSlot* pending = nullptr);

    // Whether a stored-template photo is being recognised now.
    bool busy() const { return _mobile_ocr_cloud_active.load(); }

  private:
    PhotoServices services_;
    TemplateListing templates_;
    std::filesystem::path data_dir_;
    std::atomic<bool> _mobile_ocr_cloud_active{false};
};

}  // namespace vornel::assistant::data_entry
