// The gateway's requests for the rest of the assistant: the structured action of a chat turn
// (ask), a free-text answer (chat_text) and table rows from recognised text (extract_table),
// with the prompt texts of the structured request.
//
// ask is the only request that reports its outcome to the cloud guard; chat_text asks the
// guard but reports nothing; extract_table relies on its caller's admission. ask runs a fixed
// decision order over the primary model, the secondary provider, a balance fallback, a
// stricter retry and a paid fallback, under one 28-second deadline on the gateway's monotonic
// clock; each call gets at most its limit and the time left (never under a second), and no
// call starts with 0.5 s or less left. With the HTTP client's whole-attempt time-outs, ask
// ends at most about half a second past its deadline.
//
// A CloudRequests keeps no state of its own beyond references to the gateway and its
// neighbours: any number of threads may use one at once. Every cut of a text counts code
// points; the JSON texts sent (context, schema, entities) use the one-line layout with
// non-ASCII characters as they are.
#pragma once

#include "assistant/gateway/gateway.h"
#include "assistant/gateway/gateway_neighbours.h"
#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornel::assistant::gateway {

// --- Messages and limits -------------------------------------------------------------------

inline constexpr double ASK_DEADLINE = 28;         // seconds for all model calls of one ask
inline constexpr double CALL_MIN_REMAINING = 0.5;  // a call needs more than this left
inline constexpr double CALL_LIMIT = 12;           // primary, balance, retry and paid calls
inline constexpr double SECONDARY_CALL_LIMIT = 15;
inline constexpr double BUSY_PAUSE = 1.5;  // seconds before the second attempt
inline constexpr double DOUBT_SCORE = 0.45;
inline constexpr std::size_t CONTEXT_CHARS = 6000;
inline constexpr std::size_t TEXT_CHARS = 3000;
inline constexpr std::size_t RETRY_CONTEXT_CHARS = 4000;
inline constexpr std::size_t RETRY_TEXT_CHARS = 2000;
inline constexpr std::size_t ENTITY_CHARS = 500;
inline constexpr int KNOWLEDGE_CHARS = 4000;
inline constexpr std::size_t SUMMARY_ENTRIES = 16;
inline constexpr std::size_t SUMMARY_USER_CHARS = 180;
inline constexpr std::size_t SUMMARY_ASSISTANT_CHARS = 140;
inline constexpr std::size_t SUMMARY_CHARS = 1200;

inline constexpr std::int64_t CHAT_TEXT_TIMEOUT = 15;
inline constexpr std::size_t CHAT_CONTEXT_CHARS = 4000;
inline constexpr std::size_t CHAT_TEXT_CHARS = 3000;

inline constexpr std::int64_t EXTRACT_TIMEOUT = 30;
inline constexpr std::int64_t EXTRACT_MAX_TOKENS = 3000;
inline constexpr std::size_t EXTRACT_TEXT_CHARS = 12000;
inline constexpr std::size_t EXTRACT_MAX_ROWS = 200;

inline constexpr std::string_view MESSAGE_NO_KEY =
    "未配置 ASSISTANT_API_KEY 或 assistant_config.json";
inline constexpr std::string_view MESSAGE_EMPTY_TEXT = "请输入内容";
inline constexpr std::string_view MESSAGE_DEADLINE = "云端响应超时，请稍后再试。";
inline constexpr std::string_view MESSAGE_PAID_FAILED = "助手暂时不可用：%s";
inline constexpr std::string_view MESSAGE_CROWDED = "当前使用人数较多，请等待一下再试。";
inline constexpr std::string_view MESSAGE_STILL_NOT_UNDERSTOOD =
    "助手暂时没有理解，请换个说法再试。";

// The balance model of a Zhipu-style configuration that names none.
inline constexpr std::string_view BALANCE_MODEL_DEFAULT = "glm-4.7-flash";

// --- Records -------------------------------------------------------------------------------

// One field of the template as the table extraction sends it.
struct ExtractionField {
    std::string id;
    std::string label;
    core::Json type;  // the template field's type as stored, "text" when it has none
    bool checkbox = false;

    core::Json to_json() const;  // {id, label, type, checkbox}
};

// Rows taken from recognised text: 1 to 200 records of field id to a non-empty value.
struct ExtractedTable {
    core::Json rows = core::Json::array();
    std::int64_t count = 0;
    core::Json columns = core::Json::array();  // {id, label, type} per field, in order

    core::Json to_json() const;  // {rows, count, columns}
};

// --- Prompt texts --------------------------------------------------------------------------

// The digest of the history entries before the recent window: "用户曾问：" and "助手曾答："
// lines of the newest 16 older entries, at most 1200 code points; "" when there are none.
std::string _history_summary(const core::Json& history);

// The key normaliser of the table extraction: the text form of a true value with every white
// space removed; "" for a false value.
std::string norm_key(const core::Json& value);

// --- The requests --------------------------------------------------------------------------

class CloudRequests {
  public:
    CloudRequests(const Gateway& gateway, GatewayNeighbours neighbours);

    const Gateway& gateway() const { return gateway_; }
    const GatewayNeighbours& neighbours() const { return neighbours_; }

    // The system prompt of the structured request: header, action help, rules and, for a
    // non-empty text with a knowledge excerpt, the knowledge section.
    std::string _system_prompt(std::string_view user_text = "") const;

    // One validated action for a turn, with "_model" the model that answered. Asks the guard
    // first and reports the outcome. Throws AssistantError; other errors pass unchanged.
    // config: the one to use, else load_config(). history: a list of {role, content}.
    AssistantAction ask(std::string_view text, const core::Json& context = nullptr,
                        const std::optional<AssistantConfig>& config = std::nullopt,
                        const core::Json& history = nullptr) const;
    // ask without the guard.
    AssistantAction _ask_impl(std::string_view text, const core::Json& context = nullptr,
                              const std::optional<AssistantConfig>& config = std::nullopt,
                              const core::Json& history = nullptr) const;

    // A plain answer in Simplified Chinese, trimmed (possibly empty), or the programming
    // refusal. Asks the guard but reports nothing. Throws AssistantError, and what
    // load_config throws.
    std::string chat_text(const core::Json& text, const core::Json& context = nullptr,
                          const core::Json& history = nullptr,
                          std::int64_t timeout = CHAT_TEXT_TIMEOUT) const;

    // Rows of recognised text keyed by field id, or nothing for every failure. Uses no guard.
    std::optional<ExtractedTable> extract_table(const core::Json& text, const core::Json& fields,
                                                std::int64_t timeout = EXTRACT_TIMEOUT) const;

  private:
    const Gateway& gateway_;
    GatewayNeighbours neighbours_;
};

}  // namespace vornel::assistant::gateway
