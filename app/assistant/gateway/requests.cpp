// The structured action request, the free-text answer and the table extraction.
#include "assistant/gateway/requests.h"

#include "core/clock.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <utility>

namespace vornel::assistant::gateway {

namespace {

using core::Json;

// Substring tests on the text as ask received it: words that make an "out_of_scope" answer,
// or a "get_current_state" answer, doubtful enough for a second opinion.
constexpr std::array<std::string_view, 10> APP_WORDS = {"牌位", "打印", "模板", "记录", "标签",
                                                        "批量", "导出", "备份", "设置", "助手"};
// Single-character entries such as "填" match anywhere in the text. Several words appear in both
// lists, so one phrase can trigger either check.
constexpr std::array<std::string_view, 9> OPERATION_WORDS = {"填",   "加入", "批量", "打印", "导出",
                                                             "打开", "切换", "选择", "删除"};

// Appended to the system prompt of the stricter retry.
constexpr std::string_view RETRY_TEXT =
    "\n\n上一次输出没有通过 JSON 动作校验。现在必须只输出一个合法 JSON 对象。\n"
    "合法示例：\n"
    R"({"action":"fill_fields","args":{"values":{"名称":"张伟","地址":"浙江省杭州市西湖区25号"}}})"
    "\n"
    R"({"action":"app_command","args":{"name":"save_to_batch","args":{}}})"
    "\n"
    R"({"action":"answer","args":{"text":"请先选择打印机，再点击立即打印。"}})"
    "\n"
    "不要输出 Markdown、解释、前后缀，也不要使用未列出的动作。";

// The only system message of chat_text. Unlike the action request, it carries no action list,
// rules or knowledge excerpt.
constexpr std::string_view CHAT_SYSTEM =
    "你是Vornel Suite的现场助手。只回答与牌位打印、模板、打印、批量、手机扫码、备份、升级和当前界面"
    "有关的问题。优先结合当前页面和可见按钮，给出具体、可执行的下一步；用户说法模糊时按最接近的系统"
    "功能理解，不要只回复“没理解”或“换个说法”。重要规则：如果用户说预览正常/预览没问题、但打印出来"
    "位置歪，这不是进纸或纸张问题，必须指导打开打印页“整体位置微调”调整 X/Y；只有预览本身歪才改模板"
    "/字段，只有纸张尺寸明显不一致才检查纸张。只使用简体中文回答，不要输出英文单词或英文句子（必要"
    "的"
    "下载网址除外）。不要编造不存在的按钮、文件或数据。";
// The free-text answer and the query rewriter fall back on this model, the table extraction
// on DEFAULT_MODEL.
constexpr std::string_view CHAT_DEFAULT_MODEL = "deepseek-flash";

// extract_table joins head, example and tail into one system message. The example's top-level
// "rows" shape is the first one reply_rows looks for.
constexpr std::string_view EXTRACT_SYSTEM_HEAD =
    "你是牌位登记表格结构化提取器。根据模板字段和 OCR 文本，按每一条记录返回 JSON。只返回一个 JSON "
    "对象，不要 Markdown、解释或代码块。格式必须为：";
constexpr std::string_view EXTRACT_SYSTEM_EXAMPLE = R"({"rows":[{"字段标签":"值"}]})";
constexpr std::string_view EXTRACT_SYSTEM_TAIL =
    "。每一行代表一条独立记录，不要把多条记录合并；没有内容的字段可省略；不要编造原文没有的信息。";

// True when any listed word occurs as a substring of text; false when none does.
template <std::size_t N>
bool holds_any(std::string_view text, const std::array<std::string_view, N>& words) {
    return std::any_of(words.begin(), words.end(),
                       [text](std::string_view word) { return core::contains(text, word); });
}

Json message(std::string_view role, std::string content) {
    return Json{{"role", role}, {"content", std::move(content)}};
}

std::string cut(std::string_view text, std::size_t chars) {
    return core::slice(text, 0, static_cast<std::ptrdiff_t>(chars));
}

// The context record as one line of JSON; a false value stands for an empty record.
std::string context_json(const Json& context) {
    // The model always sees a JSON record, "{}" in place of null or another false value, and this
    // text is cut afterwards by each caller to its own limit.
    return core::dumps(core::truthy(context) ? context : Json::object());
}

// The user and assistant entries of the newest HISTORY_LIMIT history entries, trimmed and
// cut. The window is taken first, so fewer messages may remain.
void append_history(Json& messages, const Json& history) {
    if (!history.is_array()) return;
    // The window is counted over all entries before any are skipped: with 15 entries and a limit
    // of 10, only entries 5 to 14 are read, even if some of them are dropped.
    const std::size_t first = history.size() > HISTORY_LIMIT ? history.size() - HISTORY_LIMIT : 0;
    for (std::size_t i = first; i < history.size(); ++i) {
        const Json& entry = history[i];
        if (!entry.is_object()) continue;
        const std::string role = core::text_or_empty(core::member(entry, "role"));
        const std::string content =
            core::strip(core::text_or_empty(core::member(entry, "content")));
        // Content is trimmed before the empty test, so white-space-only entries drop out. The cut
        // to HISTORY_CHARS applies to the trimmed text.
        if ((role != "user" && role != "assistant") || content.empty()) continue;
        messages.push_back(message(role, cut(content, HISTORY_CHARS)));
    }
}

// Only the first "%s" is replaced, and the search runs once, so a value that itself holds "%s" is
// not expanded again. For example, fill("x%s%s", "v") gives "xv%s". A format without "%s" comes
// back unchanged.
std::string fill(std::string_view format, std::string_view value) {
    std::string out(format);
    if (const std::size_t at = out.find("%s"); at != std::string::npos) out.replace(at, 2, value);
    return out;
}

// Judged by message text alone: an exact MESSAGE_NOT_UNDERSTOOD, or any message containing "JSON"
// or "动作校验". Such an error leads to the stricter retry in _ask_impl.
bool is_invalid_reply(const AssistantError& error) {
    const std::string_view text = error.what();
    return text == MESSAGE_NOT_UNDERSTOOD || core::contains(text, "JSON") ||
           core::contains(text, "动作校验");
}

// Balance failures are told apart by the error's kind, not by its message.
bool is_balance(const AssistantError& error) {
    return error.kind() == KIND_BALANCE;
}

// The text is prepended to the user message of the first request. doubt asks _ask_impl for a paid
// second opinion.
struct Hints {
    std::string text;
    bool doubt = false;
};

// The entity and intent lines. A failing neighbour (an intent model that cannot be loaded,
// say) costs only the lines: the request goes on without them, and the doubt flag keeps
// what it reached.
Hints local_hints(const IntentHints* intent, std::string_view text, const Json& context) {
    Hints hints;
    if (intent == nullptr) return hints;
    try {
        const Json entities = intent->extract_entities(text, context);
        if (core::truthy(entities)) {
            hints.text += "实体参考：" + cut(core::dumps(entities), ENTITY_CHARS) + "\n";
        }
        const std::optional<IntentHit> hit = intent->classify(text, context);
        // Doubt is raised by an ambiguous hit or a low score whether or not a title exists. A
        // clear hit scoring under DOUBT_SCORE still gets its reference line as well as the doubt.
        if (hit && (hit->ambiguous || hit->score < DOUBT_SCORE)) hints.doubt = true;
        if (hit && !hit->title.empty() && !hit->ambiguous) {
            char score[64];
            // Two decimals, so a score of 0.876 is shown as "0.88".
            std::snprintf(score, sizeof score, "%.2f", hit->score);
            hints.text += "本地意图参考：" + hit->title + "（" + score + "）\n";
        } else if (hit && hit->ambiguous) {
            hints.text += "本地意图不确定，可能是：" + hit->title + " 或 " + hit->second +
                          "，请结合当前页面判断。\n";
        }
    } catch (const std::exception&) {
        hints.text.clear();
    }
    return hints;
}

}  // namespace

// --- Records -------------------------------------------------------------------------------

Json ExtractionField::to_json() const {
    // One entry of the field schema that extract_table sends to the model, checkbox flag included.
    return Json{{"id", id}, {"label", label}, {"type", type}, {"checkbox", checkbox}};
}

// count is set by extract_table to the number of kept rows.
Json ExtractedTable::to_json() const {
    return Json{{"rows", rows}, {"count", count}, {"columns", columns}};
}

// Removes every run of white space, so "姓 名 " becomes "姓名". This lets reply keys match field
// labels regardless of spacing.
std::string norm_key(const Json& value) {
    return core::join(core::split_ws(core::text_or_empty(value)), "");
}

// --- ask -----------------------------------------------------------------------------------

CloudRequests::CloudRequests(const Gateway& gateway, GatewayNeighbours neighbours)
    : gateway_(gateway), neighbours_(neighbours) {}

// Admission comes before anything else: a refusal throws the guard's reason without loading any
// configuration. Any exception from _ask_impl, of any type, is reported as a failure and rethrown.
// Only a returned action is reported as a success.
AssistantAction CloudRequests::ask(std::string_view text, const Json& context,
                                   const std::optional<AssistantConfig>& config,
                                   const Json& history) const {
    const auto [allowed, reason] = neighbours_.guard.allow_cloud("text");
    if (!allowed) throw AssistantError(reason);
    AssistantAction action;
    try {
        action = _ask_impl(text, context, config, history);
    } catch (...) {
        neighbours_.guard.note_failure("text");
        throw;
    }
    neighbours_.guard.note_success("text");
    return action;
}

AssistantAction CloudRequests::_ask_impl(std::string_view text, const Json& context,
                                         const std::optional<AssistantConfig>& config,
                                         const Json& history) const {
    // A config passed in wins; load_config is called only when none is given.
    const AssistantConfig cfg = config ? *config : gateway_.load_config();
    if (cfg.api_key.empty()) throw AssistantError(MESSAGE_NO_KEY);
    const std::string clean = core::strip(text);
    if (clean.empty()) throw AssistantError(MESSAGE_EMPTY_TEXT);

    // The system prompt and hints get the raw text, while the instruction uses the trimmed text.
    // The empty test above has already ruled out white-space-only input.
    const std::string system_prompt = _system_prompt(text);
    Json messages = Json::array({message("system", system_prompt)});
    append_history(messages, history);

    const std::string summary = _history_summary(history);
    const std::string memory =
        summary.empty() ? std::string() : "较早对话摘要（仅供参考）：\n" + summary + "\n\n";
    const Hints hints = local_hints(neighbours_.intent, text, context);
    const std::string context_text = context_json(context);
    // The user message is laid out in this order: older-history digest, local hints, the cut
    // context, then the cut instruction.
    messages.push_back(message("user", memory + hints.text + "当前上下文：" +
                                           cut(context_text, CONTEXT_CHARS) + "\n\n用户指令：" +
                                           cut(clean, TEXT_CHARS)));

    core::Clock& clock = gateway_.context().clock;
    // One deadline covers both attempts, every fallback call and the busy pause.
    const double deadline = clock.monotonic() + ASK_DEADLINE;

    const std::string primary = cfg.model.empty() ? std::string(DEFAULT_MODEL) : cfg.model;
    const std::string paid =
        cfg.fallback_model.empty() ? std::string(DEFAULT_FALLBACK_MODEL) : cfg.fallback_model;
    const bool paid_allowed = core::truthy(cfg.allow_paid_fallback);
    const bool secondary_usable =
        cfg.fallback && !cfg.fallback->api_key.empty() && !cfg.fallback->model.empty();
    std::string balance_model = cfg.balance_fallback_model;
    // A provider other than PROVIDER_DEEPSEEK gets a default balance model. For DeepSeek, an empty
    // setting means no balance retry.
    if (balance_model.empty() && cfg.provider != PROVIDER_DEEPSEEK) {
        balance_model = std::string(BALANCE_MODEL_DEFAULT);
    }

    // Every model call shares the deadline: none starts with 0.5 s or less left, and each
    // waits at most its limit and the time left, never under a second.
    auto call = [&](const ServiceConfig& model_cfg, const Json& model_messages,
                    const std::string& model_name, double limit) {
        const double remaining = deadline - clock.monotonic();
        // The wait is clamped to a one-second floor. With 0.8 s left the call still waits 1.0 s;
        // with 40 s left and a 20 s limit it waits 20 s.
        if (remaining <= CALL_MIN_REMAINING) throw AssistantError(MESSAGE_DEADLINE);
        return gateway_._ask_once(model_cfg, model_messages, model_name,
                                  std::min(limit, std::max(1.0, remaining)));
    };
    // The stricter retry's messages, built only when a reply failed validation.
    auto retry_messages = [&] {
        // The retry sends no history and no hints, and it cuts context and text to the shorter
        // RETRY limits.
        return Json::array(
            {message("system", system_prompt + std::string(RETRY_TEXT)),
             message("user", memory + "当前上下文：" + cut(context_text, RETRY_CONTEXT_CHARS) +
                                 "\n\n用户原话：" + cut(clean, RETRY_TEXT_CHARS))});
    };

    std::optional<AssistantError> last_error;
    // A second pass runs only after a busy error on pass 1, following the pause.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        std::optional<AssistantAction> primary_action;
        std::optional<AssistantError> primary_error;
        try {
            // Only AssistantError is caught here; any other exception leaves _ask_impl at once.
            primary_action = call(cfg, messages, primary, CALL_LIMIT);
        } catch (const AssistantError& error) {
            primary_error = error;
            last_error = error;
        }

        // Any primary failure tries the secondary service first. Its answer is returned directly;
        // if it fails, the steps below still run on the primary's error.
        if (primary_error && secondary_usable) {
            try {
                return call(*cfg.fallback, messages, cfg.fallback->model, SECONDARY_CALL_LIMIT);
            } catch (const AssistantError& error) {
                last_error = error;
            }
        }

        // The balance model is tried only after a balance failure and only when it differs from
        // the primary model. If it fails, the request ends with MESSAGE_BALANCE and skips the paid
        // step.
        if (primary_error && is_balance(*primary_error) && !balance_model.empty() &&
            balance_model != primary) {
            try {
                return call(cfg, messages, balance_model, CALL_LIMIT);
            } catch (const AssistantError&) {
                throw AssistantError(MESSAGE_BALANCE);
            }
        }

        // An invalid reply gets one stricter retry on the same model. Any failure of that retry
        // ends the request with MESSAGE_NOT_UNDERSTOOD.
        if (primary_error && is_invalid_reply(*primary_error)) {
            try {
                return call(cfg, retry_messages(), primary, CALL_LIMIT);
            } catch (const AssistantError& error) {
                last_error = error;
                throw AssistantError(MESSAGE_NOT_UNDERSTOOD);
            }
        }

        const std::string answered =
            primary_action ? core::text_or_empty(core::member(*primary_action, "action")) : "";
        // For example, a primary reply of out_of_scope to text containing "打印" asks the paid model
        // too. A primary failure that none of the steps above handled does the same.
        const bool second_opinion =
            primary_error || hints.doubt ||
            (answered == "out_of_scope" && holds_any(text, APP_WORDS)) ||
            (answered == "get_current_state" && holds_any(text, OPERATION_WORDS));

        // The paid model is used only when it is allowed, non-empty and not the primary model, and
        // its answer replaces the primary's. If it fails, the primary's action still wins.
        // Otherwise a busy error pauses and retries on pass 1 or ends the loop on pass 2, and any
        // other error is translated.
        if (second_opinion && paid_allowed && !paid.empty() && paid != primary) {
            try {
                return call(cfg, messages, paid, CALL_LIMIT);
            } catch (const AssistantError& error) {
                last_error = error;
                if (primary_action) return *primary_action;
                if (_is_busy_error(error)) {
                    if (attempt == 1) {
                        // attempt is always 1 here, so the pause is BUSY_PAUSE.
                        clock.sleep(core::Seconds(BUSY_PAUSE * attempt));
                        continue;
                    }
                    break;
                }
                if (is_invalid_reply(error)) throw AssistantError(MESSAGE_NOT_UNDERSTOOD);
                throw AssistantError(fill(MESSAGE_PAID_FAILED, error.what()));
            }
        }

        if (primary_action) return *primary_action;
        // Exactly one of primary_action and primary_error is set after the first call, so this
        // dereference follows from the return just above.
        if (_is_busy_error(*primary_error) && attempt == 1) {
            clock.sleep(core::Seconds(BUSY_PAUSE * attempt));
            continue;
        }
        break;
    }

    // Only a failed request reaches this point, so there is a last error.
    if (_is_busy_error(*last_error)) throw AssistantError(MESSAGE_CROWDED);
    if (is_invalid_reply(*last_error)) throw AssistantError(MESSAGE_STILL_NOT_UNDERSTOOD);
    throw *last_error;
}

// --- chat_text -----------------------------------------------------------------------------

std::string CloudRequests::chat_text(const Json& text, const Json& context, const Json& history,
                                     std::int64_t timeout) const {
    // An admitted call uses up its slot whatever happens next; its outcome is not reported.
    const auto [allowed, reason] = neighbours_.guard.allow_cloud("text");
    if (!allowed) throw AssistantError(reason);
    // Unlike ask, chat_text always loads the stored config, and a config error propagates.
    const AssistantConfig cfg = gateway_.load_config();
    if (cfg.api_key.empty()) throw AssistantError(MESSAGE_NO_KEY);
    const std::string clean = core::strip(core::text_or_empty(text));
    if (clean.empty()) throw AssistantError(MESSAGE_EMPTY_TEXT);

    // The test runs on the trimmed text. A programming question is answered with the fixed refusal
    // and no model call.
    if (neighbours_.programming != nullptr) {
        try {
            if (neighbours_.programming->is_programming(clean)) {
                return neighbours_.programming->refusal();
            }
        } catch (const std::exception&) {
            // A check that cannot run refuses nothing: the request goes on.
        }
    }

    // No hints, no digest of older history and no knowledge excerpt; context and text use the CHAT
    // limits.
    Json messages = Json::array({message("system", std::string(CHAT_SYSTEM))});
    append_history(messages, history);
    messages.push_back(message("user", "当前上下文：" +
                                           cut(context_json(context), CHAT_CONTEXT_CHARS) +
                                           "\n\n用户原话：" + cut(clean, CHAT_TEXT_CHARS)));

    const std::string model = cfg.model.empty() ? std::string(CHAT_DEFAULT_MODEL) : cfg.model;
    // A single call with the caller's timeout in seconds. There is no deadline and no fallback
    // models, and its errors propagate.
    const Json reply = gateway_._ask_http(cfg, messages, model, static_cast<double>(timeout));
    return core::strip(core::text_or_empty(reply));
}

// --- extract_table -------------------------------------------------------------------------

namespace {

// The list of usable fields: records with an id and a label, in order, duplicates kept.
std::vector<ExtractionField> extraction_fields(const Json& fields) {
    // A missing label falls back to the id; a field is kept only when both id and label are
    // non-empty after trimming. The type defaults to "text", and isCheckbox is judged by
    // truthiness.
    std::vector<ExtractionField> out;
    if (!fields.is_array()) return out;
    for (const Json& entry : fields) {
        if (!entry.is_object()) continue;
        const Json& id_value = core::member(entry, "id");
        const Json& label_value = core::member(entry, "label");
        ExtractionField field;
        field.id = core::strip(core::text_or_empty(id_value));
        // A label of white space only is a label: it is trimmed, not replaced by the id.
        field.label =
            core::strip(core::text_or_empty(core::truthy(label_value) ? label_value : id_value));
        if (field.id.empty() || field.label.empty()) continue;
        const Json& type = core::member(entry, "type");
        field.type = core::truthy(type) ? type : Json("text");
        field.checkbox = core::truthy(core::member(entry, "isCheckbox"));
        out.push_back(std::move(field));
    }
    return out;
}

// A reply value as the row's text: strings as they are, scalars in their text form, lists
// and records as one line of JSON; "" for null.
std::string value_text(const Json& value) {
    // The result is trimmed, so a white-space string becomes "" and the caller then drops that
    // cell.
    if (value.is_null()) return {};
    if (value.is_array() || value.is_object()) return core::strip(core::dumps(value));
    return core::strip(core::to_str(value));
}

// Accepts "rows" at the top level first, else "table.rows". The pointer refers into reply, so it
// is valid only while reply lives.
const Json* reply_rows(const Json& reply) {
    if (!reply.is_object()) return nullptr;
    if (const Json& rows = core::member(reply, "rows"); rows.is_array()) return &rows;
    if (const Json& table = core::member(reply, "table"); table.is_object()) {
        if (const Json& rows = core::member(table, "rows"); rows.is_array()) return &rows;
    }
    return nullptr;
}

}  // namespace

std::optional<ExtractedTable> CloudRequests::extract_table(const Json& text, const Json& fields,
                                                           std::int64_t timeout) const {
    // Every precondition failure yields no table rather than an error. This request never consults
    // the guard.
    const std::string clean = core::strip(core::text_or_empty(text));
    if (clean.empty()) return std::nullopt;
    AssistantConfig cfg;
    try {
        cfg = gateway_.load_config();
    } catch (const AssistantConfigError&) {
        return std::nullopt;
    }
    if (cfg.api_key.empty() || cfg.endpoint.empty()) return std::nullopt;
    const std::vector<ExtractionField> field_list = extraction_fields(fields);
    if (field_list.empty()) return std::nullopt;

    Json schema = Json::array();
    for (const ExtractionField& field : field_list) schema.push_back(field.to_json());
    const Json messages = Json::array(
        {message("system", std::string(EXTRACT_SYSTEM_HEAD) + std::string(EXTRACT_SYSTEM_EXAMPLE) +
                               std::string(EXTRACT_SYSTEM_TAIL)),
         message("user", "模板字段：" + core::dumps(schema) + "\n\nOCR文本：\n" +
                             cut(clean, EXTRACT_TEXT_CHARS))});
    const std::string model = cfg.model.empty() ? std::string(DEFAULT_MODEL) : cfg.model;

    try {
        const Json reply = _extract_json(gateway_._ask_http(
            cfg, messages, model, static_cast<double>(timeout), EXTRACT_MAX_TOKENS));
        const Json* rows = reply_rows(reply);
        if (rows == nullptr) return std::nullopt;

        // A later field wins an id or a normalised label it shares with an earlier one.
        std::map<std::string, const ExtractionField*> by_id;
        std::map<std::string, const ExtractionField*> by_label;
        for (const ExtractionField& field : field_list) {
            by_id[field.id] = &field;
            by_label[norm_key(field.label)] = &field;
        }

        ExtractedTable table;
        // Rows past EXTRACT_MAX_ROWS are never read. count reflects only the rows that survive.
        const std::size_t read = std::min(rows->size(), EXTRACT_MAX_ROWS);
        for (std::size_t i = 0; i < read; ++i) {
            const Json& row = (*rows)[i];
            if (!row.is_object()) continue;
            Json values = Json::object();
            for (const auto& [key, value] : row.items()) {
                const ExtractionField* field = nullptr;
                if (auto it = by_id.find(key); it != by_id.end()) {
                    field = it->second;
                } else if (auto lt = by_label.find(norm_key(key)); lt != by_label.end()) {
                    field = lt->second;
                }
                if (field == nullptr) continue;
                std::string cell = value_text(value);
                if (cell.empty()) continue;
                // When two keys of one row map to the same field, the one iterated later
                // overwrites the earlier.
                values[field->id] = std::move(cell);
            }
            // A row with no matched, non-empty cell is dropped and does not count.
            if (!values.empty()) table.rows.push_back(std::move(values));
        }
        if (table.rows.empty()) return std::nullopt;
        table.count = static_cast<std::int64_t>(table.rows.size());
        // Columns list every usable field in order, duplicates included, whether or not any row
        // filled it.
        for (const ExtractionField& field : field_list) {
            table.columns.push_back(
                Json{{"id", field.id}, {"label", field.label}, {"type", field.type}});
        }
        return table;
    } catch (const std::exception&) {
        // Optional help: a refused or failed request and a malformed reply give no table.
        return std::nullopt;
    }
}

}  // namespace vornel::assistant::gateway
