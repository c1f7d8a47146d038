/*
 * Sends one image data URI to the configured layout-parsing service and turns its JSON answer into
 * a RecognitionResult. _glm_ocr_data reads the configuration and builds up to two payloads. Each
 * payload is posted through Attempts, which holds the configuration and keeps the API key out of
 * every error text. A successful answer goes through parse_answer and extract, which collect the
 * positioned blocks and pass the markdown or item text to markdown_lines, then to the shared text
 * filter and quality score. Both attempts share one deadline read from the injected clock, and the
 * markdown patterns are compiled once on first use.
 */
#include "recognition/cloud_client.h"

#include "core/pyvalue.h"
#include "core/regex.h"
#include "core/text.h"
#include "recognition/ocr_text.h"
#include "recognition/text_cleanup.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vornel::recognition {

namespace {

// Statuses on which the first payload form (the whole data URI) may be refused as a form:
// the bare Base64 is tried next.
constexpr std::array<long, 3> PAYLOAD_FORM_STATUSES = {400, 415, 422};

// A markdown table rule cell (「---」, 「:---:」).
constexpr std::string_view TABLE_RULE_CELL_PATTERN = ":?-{3,}:?";
// An image reference is removed whole, alt text included, so no caption text reaches the result.
constexpr std::string_view MARKDOWN_IMAGE_PATTERN = "!\\[[^\\]]*\\]\\([^)]*\\)";
constexpr std::string_view MARKUP_TAG_PATTERN = "<[^>]*>";
// Applied once per line and anchored at the start, so only a leading run of one to six '#' and the
// spaces after it go; a '#' later in the line stays.
constexpr std::string_view HEADING_MARK_PATTERN = "^#{1,6}\\s*";
// Entities replaced in this order, so that 「&amp;lt;」 ends as 「<」.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> ENTITIES = {{
    {"&nbsp;", " "},
    {"&amp;", "&"},
    {"&lt;", "<"},
    {"&gt;", ">"},
}};
// A single '*' is not removed: only the doubled mark and backticks are taken out.
constexpr std::array<std::string_view, 2> EMPHASIS_MARKS = {"**", "`"};

struct MarkdownPatterns {
    core::Regex rule{TABLE_RULE_CELL_PATTERN};
    core::Regex image{MARKDOWN_IMAGE_PATTERN};
    core::Regex tag{MARKUP_TAG_PATTERN};
    core::Regex heading{HEADING_MARK_PATTERN};
};

// Compiled once, shared by every thread.
const MarkdownPatterns& patterns() {
    static const MarkdownPatterns compiled;
    return compiled;
}

using core::member;

std::string readable(std::string_view text) {
    // Invalid UTF-8 is decoded lossily rather than rejected, so every later string step works on
    // valid text.
    return core::is_valid_utf8(text) ? std::string(text) : core::decode_lossy(text);
}

// A table row's text: its non-empty cells joined by TAB; nothing for a rule row.
std::optional<std::string> table_row_text(const std::string& line) {
    std::vector<std::string> cells;
    // Outer pipes are stripped before splitting. Example: '| a | | b |' gives the cells 'a', ''
    // and 'b', and the text 'a', TAB, 'b'; '|---|:---:|' has only rule cells and is dropped.
    for (const std::string& cell : core::split(core::strip(line, "|"), "|")) {
        cells.push_back(core::strip(cell));
    }
    const core::Regex& rule = patterns().rule;
    // A row is a rule only when every cell matches; an empty cell matches no rule, so a row mixing
    // dashes and blanks is kept as text.
    const bool is_rule = std::all_of(cells.begin(), cells.end(), [&rule](const std::string& cell) {
        return rule.full_match(cell).has_value();
    });
    if (is_rule) return std::nullopt;
    std::vector<std::string> kept;
    for (std::string& cell : cells) {
        if (!cell.empty()) kept.push_back(std::move(cell));
    }
    return core::join(kept, "\t");
}

std::string markdown_lines(std::string_view markdown) {
    const std::string text = core::replace(readable(markdown), "\r\n", "\n");
    std::vector<std::string> kept;
    for (const std::string& raw : core::splitlines(text)) {
        std::string line = core::strip(raw);
        if (line.empty()) continue;
        // Only a line that both starts and ends with '|' after trimming is a table row; other
        // lines keep their pipes.
        if (core::starts_with(line, "|") && core::ends_with(line, "|")) {
            std::optional<std::string> row = table_row_text(line);
            if (!row) continue;
            line = std::move(*row);
        }
        // Images go before tags, and entities are decoded after tags, so an escaped '&lt;b&gt;'
        // survives as the text '<b>' instead of being stripped as markup.
        line = patterns().image.sub("", line);
        line = patterns().tag.sub("", line);
        for (const auto& [entity, character] : ENTITIES)
            line = core::replace(line, entity, character);
        line = patterns().heading.sub("", line, 1);
        for (std::string_view mark : EMPHASIS_MARKS) line = core::replace(line, mark, "");
        // Not trimmed again: a line that is now one space goes on to the clean-up, which
        // drops it.
        if (!line.empty()) kept.push_back(std::move(line));
    }
    return core::join(kept, "\n");
}

// The item's box as the service gave it: `bbox` when present, else `position` when
// present, else `box` whatever it is (null when absent).
core::Json item_box(const core::Json& item) {
    const core::Json& bbox = member(item, "bbox");
    if (core::truthy(bbox)) return bbox;
    const core::Json& position = member(item, "position");
    if (core::truthy(position)) return position;
    return member(item, "box");
}

// Text and blocks of a parsed answer; nothing when the clean text is empty.
std::optional<RecognitionResult> extract(const core::Json& answer) {
    // Markdown from md_results is preferred. Only when it is empty or absent does the text come
    // from the layout items, joined by LF in page and item order.
    std::string markdown = core::text_or_empty(member(answer, "md_results"));
    const bool text_from_items = markdown.empty();
    std::vector<std::string> parts;
    std::vector<OcrBlock> blocks;
    const core::Json& pages = member(answer, "layout_details");
    if (pages.is_array()) {
        for (const core::Json& page : pages) {
            if (!page.is_array()) continue;
            for (const core::Json& item : page) {
                if (!item.is_object()) continue;
                const core::Json& content = member(item, "content");
                if (!core::truthy(content)) continue;
                std::string text = core::text_or_empty(content);
                // Blocks are kept for items with content up to the cap of 200, each cut to 1000
                // characters; the joined text uses the full item text, not the cut one.
                if (blocks.size() < GLM_OCR_MAX_BLOCKS) {
                    blocks.push_back(
                        {core::slice(text, 0, static_cast<std::ptrdiff_t>(GLM_OCR_MAX_BLOCK_CHARS)),
                         item_box(item)});
                }
                if (text_from_items) parts.push_back(std::move(text));
            }
        }
    }
    if (text_from_items) markdown = core::join(parts, "\n");
    // The filter splits the plain lines into kept text and ignored lines; a result is made only
    // when something is kept.
    auto [clean, ignored] = _ocr_filter_text(markdown_lines(markdown));
    if (clean.empty()) return std::nullopt;
    RecognitionResult result;
    result.quality = _ocr_text_quality(clean);
    result.text = std::move(clean);
    result.ignored = std::move(ignored);
    result.blocks = std::move(blocks);
    return result;
}

core::Json parse_answer(const std::string& body) {
    core::Json answer = core::loads(body);  // strict UTF-8 and JSON
    // A valid JSON array or scalar is refused so that extract can look up members; the caller
    // turns this message into the detail of a CloudOcrError.
    if (!answer.is_object()) throw std::runtime_error("the answer is not a JSON object");
    return answer;
}

std::string request_body(const OcrServiceConfig& config, std::string_view payload) {
    // The layout of a one-line JSON object with ", " and ": ", non-ASCII as it is.
    std::string body = "{\"model\": ";
    body += core::dumps(core::Json(config.model));
    body += ", \"file\": ";
    // dumps escapes quotes and control characters, so the data URI or Base64 travels as one JSON
    // string.
    body += core::dumps(core::Json(std::string(payload)));
    body += '}';
    return body;
}

// The attempt's time-out: the whole seconds left, at most 25 and at least 1.
double attempt_timeout(double remaining) {
    // Example: 37.6 seconds left gives 37, clamped to 25; 1.4 left gives 1. The caller has already
    // stopped when 1 second or less remains.
    const double whole = std::floor(remaining);
    return static_cast<double>(std::clamp<std::int64_t>(static_cast<std::int64_t>(whole),
                                                        GLM_OCR_MIN_ATTEMPT_SECONDS,
                                                        GLM_OCR_MAX_ATTEMPT_SECONDS));
}

class Attempts {
  public:
    explicit Attempts(const OcrServiceConfig& config) : config_(config) {}

    // No error text holds the key, whatever the service or the transport echo.
    std::string masked(std::string text) const {
        // Every occurrence of the key is replaced with '***'; used on transport errors and service
        // bodies alike.
        return config_.api_key.empty() ? text : core::replace(text, config_.api_key, "***");
    }

    [[noreturn]] void fail_with_detail(std::string_view detail) const {
        throw CloudOcrError(masked(std::string(GLM_OCR_FAILED_PREFIX) + std::string(detail)));
    }

    // The message of an HTTP error status: the body's first 200 characters, else the status.
    std::string status_message(const platform::HttpResponse& response) const {
        const std::string detail = core::decode_lossy(response.body);
        // The proxy case throws its own fixed message at once, so it ends the whole call even on
        // the first payload form, with no retry on the bare Base64.
        if (core::contains(detail, PROXY_CHAT_ONLY_DETAIL)) {
            throw CloudOcrError(std::string(GLM_OCR_PROXY_MESSAGE));
        }
        // The body is masked before it is cut, so a key straddling the 200-character limit is
        // replaced whole rather than leaving a visible prefix.
        std::string shown =
            core::slice(masked(detail), 0, static_cast<std::ptrdiff_t>(GLM_OCR_MAX_DETAIL_CHARS));
        // An empty body shows the status number instead, giving the prefix followed by e.g. 503.
        if (shown.empty()) shown = std::to_string(response.status);
        return std::string(GLM_OCR_FAILED_PREFIX) + shown;
    }

    platform::HttpRequest request(std::string_view payload, double timeout) const {
        platform::HttpRequest out;
        out.method = "POST";
        out.url = config_.endpoint;
        out.headers = {{"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + config_.api_key}};
        out.body = request_body(config_, payload);
        out.timeout_seconds = timeout;
        // The client is asked to stop reading past the answer size cap.
        out.max_bytes = GLM_OCR_MAX_ANSWER_BYTES;
        return out;
    }

  private:
    // A reference: the OcrServiceConfig must outlive the Attempts, as the local config in
    // _glm_ocr_data does.
    const OcrServiceConfig& config_;
};

bool is_success(long status) {
    return status >= 200 && status < 300;
}

}  // namespace

core::Json OcrBlock::to_json() const {
    return {{"text", text}, {"bbox", bbox}};
}

core::Json RecognitionResult::blocks_json() const {
    core::Json out = core::Json::array();
    for (const OcrBlock& block : blocks) out.push_back(block.to_json());
    return out;
}

core::Json RecognitionResult::to_json() const {
    return {{"text", text},         {"ignored", ignored}, {"quality", quality},
            {"detected", detected}, {"cloud", cloud},     {"blocks", blocks_json()}};
}

CloudOcrServices default_cloud_ocr_services() {
    return {default_ocr_config_sources(), core::system_clock(), platform::default_http_client()};
}

std::string _glm_markdown_text(const core::Json& markdown) {
    // Only the markdown-to-lines conversion: unlike extract, no filtering or quality step.
    return markdown_lines(core::text_or_empty(markdown));
}

std::optional<RecognitionResult> _glm_ocr_data(std::string_view data_uri,
                                               const CloudOcrServices& services) {
    const std::optional<OcrServiceConfig> config = _glm_ocr_config(services.config);
    // Not configured means no request at all and no error.
    if (!config) return std::nullopt;
    const Attempts attempts(*config);

    std::vector<std::string_view> payloads = {data_uri};
    // Only the part after the first comma is taken, so 'data:image/png;base64,AAAA' adds 'AAAA'; a
    // URI with no comma is sent in one form only.
    if (const auto comma = data_uri.find(','); comma != std::string_view::npos) {
        payloads.push_back(data_uri.substr(comma + 1));  // the bare Base64
    }

    // One deadline covers both attempts: each reads the clock again and gets only what is left.
    const double deadline = services.clock.monotonic() + GLM_OCR_BUDGET_SECONDS;
    std::string remembered;
    for (std::size_t index = 0; index < payloads.size(); ++index) {
        const double remaining = deadline - services.clock.monotonic();
        // With one second or less left no request is started, and the thrown error carries
        // whatever an earlier attempt remembered.
        if (remaining <= 1.0) break;
        // A building error (bad endpoint, a header value with a line break) is the caller's
        // to see as it is.
        const platform::HttpRequest request =
            attempts.request(payloads[index], attempt_timeout(remaining));
        platform::HttpResponse response;
        try {
            response = services.http.send(request);
        } catch (const platform::HttpRequestError&) {
            throw;
        } catch (const std::exception& error) {
            // Any other transport failure becomes a CloudOcrError with the masked detail, ending
            // the call without trying the second form.
            attempts.fail_with_detail(error.what());
        }
        if (!is_success(response.status)) {
            std::string message = attempts.status_message(response);
            // Only the first form's 400, 415 or 422 leads to the second form; any other status, or
            // any failure on the second form, throws its message at once.
            const bool form_refused =
                index == 0 && std::find(PAYLOAD_FORM_STATUSES.begin(), PAYLOAD_FORM_STATUSES.end(),
                                        response.status) != PAYLOAD_FORM_STATUSES.end();
            if (!form_refused) throw CloudOcrError(message);
            remembered = std::move(message);
            continue;
        }
        std::optional<RecognitionResult> result;
        try {
            result = extract(parse_answer(response.body));
        } catch (const std::exception& error) {
            attempts.fail_with_detail(error.what());
        }
        if (result) return result;
        // An answer without usable text also moves on to the bare Base64; if that form also fails,
        // the error is the second form's.
        remembered = std::string(GLM_OCR_NO_TEXT_MESSAGE);
    }
    // Reached once all forms were tried or the budget ran out; the message is the last remembered
    // failure.
    throw CloudOcrError(remembered);
}

std::optional<RecognitionResult> _glm_ocr_data(std::string_view data_uri) {
    return _glm_ocr_data(data_uri, default_cloud_ocr_services());
}

}  // namespace vornel::recognition
