/*
 * Turns one photo data URI into a recognition reply. assistant_ocr_image first consults the cache,
 * the configuration and the cloud guard, then prepares the photo and runs the cloud recognition,
 * retrying at most once on weak text. It then builds a table from the text through the first route
 * that yields rows: the gateway's extraction, the table-to-reply steps, or the local table parser.
 * The people-list rows of _assistant_text_rows then fill an empty table or the blank cells of a
 * single row. assistant_mobile_ocr wraps it for a stored template behind the atomic busy flag, and
 * only success replies are ever written to the cache.
 */
#include "assistant/data_entry/photo_recognition.h"

#include "assistant/data_entry/recognition_replies.h"
#include "assistant/data_entry/text_work.h"
#include "core/digest.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "recognition/inline_names.h"
#include "recognition/ocr_messages.h"
#include "recognition/recognition_table.h"
#include "recognition/text_cleanup.h"

#include <exception>

namespace vornel::assistant::data_entry {

using core::Json;
using core::member;
using detail::text_arg;

namespace {

// The kind handed to the cloud guard's allow, success and failure operations.
const Json OCR_KIND = "ocr";

// Clears the busy flag on every way out of a stored-template photo.
class BusyRelease {
  public:
    // The constructor does not set the flag: assistant_mobile_ocr takes it by exchange before
    // building the guard, so the destructor only clears a flag that this call took.
    explicit BusyRelease(std::atomic<bool>& flag) : flag_(flag) {}
    ~BusyRelease() { flag_.store(false); }
    // Not copyable, so each taken call clears the flag exactly once.
    BusyRelease(const BusyRelease&) = delete;
    BusyRelease& operator=(const BusyRelease&) = delete;

  private:
    std::atomic<bool>& flag_;
};

// The record entries of the context's `template_fields`.
Json context_field_records(const Json& context) {
    // Non-record entries are dropped, and a missing or non-array `template_fields` gives an empty
    // array, which callers read as having no template fields.
    Json records = Json::array();
    const Json& fields = member(context, "template_fields");
    if (!fields.is_array()) return records;
    for (const Json& field : fields) {
        if (field.is_object()) records.push_back(field);
    }
    return records;
}

// The checkbox field appended to the default text fields when the context has no field records;
// its default value is 合家.
Json household_toggle_field() {
    return Json{{"id", "hejia"},
                {"label", "合家"},
                {"type", "text"},
                {"isCheckbox", true},
                {"default", "合家"}};
}

// Whether an error message holds any of the recognition library's no-text markers; such an error
// gets the nothing-readable reply instead of the fallback.
bool has_no_text_marker(const std::string& message) {
    for (std::string_view marker : recognition::OCR_NO_TEXT_MARKERS) {
        if (core::contains(message, marker)) return true;
    }
    return false;
}

// A recognition's text and quality; a result that is no record counts as none.
std::string result_text(const std::optional<Json>& result) {
    if (!result || !result->is_object()) return "";
    return text_arg(member(*result, "text"));
}
double result_quality(const std::optional<Json>& result) {
    if (!result || !result->is_object()) return 0;
    // A missing or unreadable quality counts as 0, which is below WEAK_TEXT_QUALITY, and a retry
    // must beat it strictly.
    return core::to_float(member(*result, "quality")).value_or(0);
}

// The count of a table as an integer, 0 when missing or unreadable.
std::int64_t count_of(const Json& table) {
    return core::to_int(member(table, "count")).value_or(0);
}

// The table of every reply whose understanding asks for no table, and the starting table
// otherwise.
Json empty_table() {
    return Json{{"columns", Json::array()}, {"rows", Json::array()}, {"count", 0}};
}

// One column record per extraction field that has an id.
Json field_columns(const Json& fields) {
    Json columns = Json::array();
    for (const Json& field : fields) {
        const Json& id = member(field, "id");
        if (!core::truthy(id)) continue;
        const Json& label = member(field, "label");
        const Json& type = member(field, "type");
        // A falsy label falls back to the id and a falsy type to text, e.g. {id: name} becomes
        // {id: name, label: name, type: text}.
        columns.push_back(Json{{"id", id},
                               {"label", core::truthy(label) ? label : id},
                               {"type", core::truthy(type) ? type : Json("text")}});
    }
    return columns;
}

// The rows of the table-to-reply steps' answer: a batch reply's rows, a fill reply's values.
Json reply_rows(const std::optional<Json>& reply) {
    Json rows = Json::array();
    if (!reply || !reply->is_object()) return rows;
    const Json& action = member(*reply, "action");
    const Json& args = member(*reply, "args");
    // Any other action gives no rows, so the caller moves on to the local table parser.
    if (action == "add_batch_rows") {
        const Json& batch = member(args, "rows");
        if (batch.is_array()) rows = batch;
    } else if (action == "fill_fields") {
        const Json& values = member(args, "values");
        // An empty values record counts as no row at all.
        if (values.is_object() && !values.empty()) rows.push_back(values);
    }
    return rows;
}

}  // namespace

// The text is split into the `lines` array and rated by the recognition library's own text
// quality, not by the quality the cloud result reported.
Json ImageRecognitionReply::success(const std::string& text, const Json& ignored,
                                    const Json& understanding, const Json& table) {
    Json lines = Json::array();
    for (std::string& line : core::splitlines(text)) lines.push_back(std::move(line));
    return Json{{"ok", true},
                {"text", text},
                {"lines", std::move(lines)},
                {"ignored", ignored},
                {"quality", recognition::_ocr_text_quality(text)},
                {"slices", 1},
                {"detected", "cloud"},
                {"understanding", understanding},
                {"table", table},
                {"message", std::string(OCR_SUCCESS_MESSAGE)}};
}

Json ImageRecognitionReply::irrelevant(const std::string& text) {
    return Json{{"ok", false},
                {"irrelevant", true},
                {"message", std::string(OCR_IRRELEVANT_MESSAGE)},
                {"text", text}};
}

Json ImageRecognitionReply::nothing_readable() {
    return Json{{"ok", false}, {"message", std::string(recognition::OCR_FAILED_MESSAGE)}};
}

Json ImageRecognitionReply::network() {
    return Json{{"ok", false},
                {"message", std::string(recognition::OCR_NETWORK_MESSAGE)},
                {"network", true}};
}

// The context's field records win; only when there are none are the default text fields used, with
// the household toggle appended.
Json ocr_extraction_fields(const Json& context) {
    Json fields = context_field_records(context);
    if (!fields.empty()) return fields;
    fields = default_text_fields();
    fields.push_back(household_toggle_field());
    return fields;
}

// Same records as the extraction fields, but the default fallback has no household toggle; these
// fields steer the name normalisation of the rows.
Json ocr_layout_fields(const Json& context) {
    Json fields = context_field_records(context);
    return fields.empty() ? default_text_fields() : fields;
}

// Sorting the keys makes the token independent of the record's key order, so equal configurations
// give equal tokens; any exception from dumping or hashing gives the empty token.
std::string ocr_config_token(const std::optional<Json>& config) {
    try {
        core::DumpOptions options;
        options.sort_keys = true;
        const std::string text = core::dumps(config ? *config : Json::object(), options);
        return core::sha256_hex(text).substr(0, CONFIG_TOKEN_DIGITS);
    } catch (...) {
        return "";
    }
}

Json _assistant_local_ocr_fallback(const Json& /*data_uri*/, const Json& /*context*/,
                                   const Json& /*reason*/) {
    return ImageRecognitionReply::network();
}

PhotoRecognition::PhotoRecognition(PhotoServices services, TemplateListing templates,
                                   std::filesystem::path data_dir)
    : services_(std::move(services)),
      templates_(std::move(templates)),
      data_dir_(std::move(data_dir)) {}

Json PhotoRecognition::assistant_ocr_image(const Json& data_uri, const Json& context,
                                           const Json& instruction, NameLayoutSlot* pending) {
    // The cloud guard is pointed at the data directory on every call, before the key is made or
    // the cache is read.
    services_.configure(Json(data_dir_.string()));

    // The configuration is read once for the token and for the test below; when it cannot be
    // read for the token, the test reads it again and its error reaches the caller.
    std::optional<std::optional<Json>> config;
    std::string token;
    try {
        config.emplace(services_.glm_ocr_config());
        token = ocr_config_token(*config);
    } catch (...) {
        // An empty token, when the configuration could not be read or hashed, is still passed to
        // the key as is.
        token.clear();
    }
    const std::string key = services_.image_key(data_uri, context, instruction, Json(token));

    // Only a non-empty record counts as a cache hit; it is returned before the configuration test,
    // the cloud guard or any recognition.
    if (Json cached = services_.get_image(key); cached.is_object() && !cached.empty())
        return cached;

    // A second read happens only when the first one threw, and its exception propagates to the
    // caller.
    if (!config) config.emplace(services_.glm_ocr_config());
    // With no configuration record the fallback gives the network reply, and nothing is cached.
    if (!*config) return _assistant_local_ocr_fallback(data_uri, context, "not_configured");

    try {
        // A refusal gives the fallback with the guard's reason; an exception from the guard itself
        // is ignored and recognition goes on.
        const auto [allowed, reason] = services_.allow_cloud(OCR_KIND);
        if (!allowed) return _assistant_local_ocr_fallback(data_uri, context, reason);
    } catch (...) {
        // A failing guard does not stop the recognition.
    }

    // A photo that cannot be prepared has made no request: it is not the service's failure,
    // so it does not count towards opening the circuit for every user.
    std::string prepared;
    try {
        prepared = services_.cloud_optimize_data_uri(data_uri);
    } catch (...) {
        return _assistant_local_ocr_fallback(data_uri, context, "prepare_failed");
    }

    std::optional<Json> result;
    try {
        // Any exception from here on, including one from the names-sheet test, is counted as a
        // service failure.
        result = services_.glm_ocr_data(prepared);
        const double first_quality = result_quality(result);
        const std::string first_text = result_text(result);
        // The retry runs only for a non-empty first text under WEAK_TEXT_QUALITY that does not
        // look like a names sheet, e.g. quality 30 on an unrelated page retries, while quality 30
        // on a names sheet keeps the first result.
        if (!first_text.empty() && first_quality < WEAK_TEXT_QUALITY &&
            !services_.ocr_looks_person_document(Json(first_text))) {
            try {
                // The stronger variant is built from the original data URI, not from the prepared
                // one.
                std::optional<Json> retry =
                    services_.glm_ocr_data(services_.cloud_ocr_retry_data_uri(data_uri));
                // The retry replaces the first result only with non-empty text and a strictly
                // higher quality; on a tie the first result stays.
                if (!result_text(retry).empty() && result_quality(retry) > first_quality)
                    result = std::move(retry);
            } catch (...) {
                // The first result stays.
            }
        }
        try {
            // Success is noted even when the retry failed, because the first recognition answered;
            // errors in the guard's bookkeeping are swallowed.
            services_.note_success(OCR_KIND);
        } catch (...) {
        }
    } catch (const std::exception& e) {
        try {
            services_.note_failure(OCR_KIND);
        } catch (...) {
        }
        // An error carrying a no-text marker means the photo had nothing readable, and it is
        // answered that way rather than as a network problem.
        if (has_no_text_marker(e.what())) return ImageRecognitionReply::nothing_readable();
        return _assistant_local_ocr_fallback(data_uri, context, e.what());
    } catch (...) {
        try {
            services_.note_failure(OCR_KIND);
        } catch (...) {
        }
        return _assistant_local_ocr_fallback(data_uri, context, "recognition_failed");
    }

    // A null result, a non-record result or empty text all give the nothing-readable reply.
    const std::string text = result_text(result);
    if (text.empty()) return ImageRecognitionReply::nothing_readable();
    // Here `result` is a record, because a non-record would have given empty text above.
    const Json& ignored_given = member(*result, "ignored");
    const Json ignored = ignored_given.is_array() ? ignored_given : Json::array();
    const Json& blocks = member(*result, "blocks");

    const Json understanding = services_.assistant_ocr_understanding(instruction, text);
    Json table = empty_table();
    // The understanding decides whether a table is wanted; without a truthy `table` the reply
    // carries the empty table.
    if (core::truthy(member(understanding, "table"))) {
        const Json fields = ocr_extraction_fields(context);
        Json parse_context = context.is_object() ? context : Json::object();
        // The table-to-reply steps get the context with its template fields replaced by the
        // extraction fields, so the defaults reach them when the context has none.
        parse_context["template_fields"] = fields;

        std::optional<Json> extracted;
        // A failing extraction counts as no rows and lets the local routes run.
        try {
            extracted = services_.extract_table(text, fields, OCR_EXTRACT_TIMEOUT);
        } catch (...) {
            extracted.reset();
        }
        // A static null for the case of no extraction, so that the reference below always points
        // at a live value.
        static const Json no_rows;
        const Json& extracted_rows = extracted ? member(*extracted, "rows") : no_rows;
        if (extracted_rows.is_array() && !extracted_rows.empty()) {
            const Json& columns = member(*extracted, "columns");
            std::int64_t count = count_of(*extracted);
            // A missing or zero count is replaced by the row count, e.g. three rows with no count
            // give count 3.
            if (count == 0) count = static_cast<std::int64_t>(extracted_rows.size());
            table = Json{{"columns", columns.is_array() ? columns : Json::array()},
                         {"rows", extracted_rows},
                         {"count", count}};
        } else if (Json rows = reply_rows(_assistant_parse_recognition_table(
                       Json(text), parse_context, blocks, pending));
                   !rows.empty()) {
            const std::int64_t count = static_cast<std::int64_t>(rows.size());
            table = Json{
                {"columns", field_columns(fields)}, {"rows", std::move(rows)}, {"count", count}};
        } else {
            // Last route: the local table parser, whose non-record row values become empty
            // records; its count is taken as given.
            const recognition::RecognitionTable parsed =
                recognition::_recognition_table(text, fields, blocks);
            Json parsed_rows = Json::array();
            for (const recognition::RecognitionRow& row : parsed.rows) {
                parsed_rows.push_back(row.values.is_object() ? row.values : Json::object());
            }
            table = Json{{"columns", parsed.columns.is_array() ? parsed.columns : Json::array()},
                         {"rows", std::move(parsed_rows)},
                         {"count", parsed.count}};
        }
    }

    // Names are normalised both before and after the people-list rows are merged, so the routes'
    // rows and the merged cells get the same treatment.
    const Json layout_fields = ocr_layout_fields(context);
    if (table["rows"].is_array())
        recognition::_normalize_ocr_table_names(table["rows"], layout_fields);

    // A non-object context means no template id, which is passed as an empty string.
    const Json template_id = context.is_object() ? member(context, "template_id") : Json("");
    // The people-list rows are merged in only two cases; any other shape of the two tables leaves
    // the table unchanged.
    const Json direct = _assistant_text_rows(templates_, Json(text), template_id, pending);
    if (direct.is_array() && !direct.empty()) {
        Json& rows = table["rows"];
        // A table with count 0 takes the direct rows whole, e.g. no table wanted and two names in
        // the text give two rows and count 2.
        if (count_of(table) == 0) {
            rows = direct;
            table["count"] = static_cast<std::int64_t>(direct.size());
        } else if (rows.is_array() && rows.size() == 1 && direct.size() == 1 &&
                   rows[0].is_object()) {
            // With one row on each side, only the blank cells of the table's row are filled, e.g.
            // a row with a name but an empty address takes the direct address and keeps its own
            // name.
            Json& row = rows[0];
            for (const auto& [cell, value] : direct[0].items()) {
                if (core::strip(text_arg(member(row, cell))).empty()) row[cell] = value;
            }
        }
    }
    if (table["rows"].is_array())
        recognition::_normalize_ocr_table_names(table["rows"], layout_fields);

    // No rows counted and no names-sheet look make the photo irrelevant, and this reply is not
    // cached.
    if (count_of(table) == 0 && !services_.ocr_looks_person_document(Json(text)))
        return ImageRecognitionReply::irrelevant(text);

    Json reply = ImageRecognitionReply::success(text, ignored, understanding, table);
    // An empty key skips the cache write.
    if (!key.empty()) {
        try {
            services_.set_image(key, reply);
        } catch (...) {
            // The reply stands without its cache entry.
        }
    }
    return reply;
}

Json PhotoRecognition::assistant_mobile_ocr(const Json& data_uri, const Json& template_id,
                                            const Json& /*mode*/, NameLayoutSlot* pending) {
    try {
        // Recognition being off, or a configuration read that throws, gives the network reply
        // before the busy flag is touched.
        if (!services_.glm_ocr_config()) return ImageRecognitionReply::network();
    } catch (...) {
        return ImageRecognitionReply::network();
    }
    // exchange sets the flag and returns its old value, so a second call while one is running gets
    // the network reply at once and leaves the first call's flag alone.
    if (_mobile_ocr_cloud_active.exchange(true)) return ImageRecognitionReply::network();
    // Built only after the flag is taken, so every return below, and any exception, clears it.
    const BusyRelease release(_mobile_ocr_cloud_active);

    Json fields = Json::array();
    try {
        // The stored template's own non-empty field list becomes the template fields; a missing
        // template or a failing lookup leaves them empty, so the default extraction fields apply.
        const Json stored = find_stored_template(templates_, template_id);
        const Json& own = member(stored, "fields");
        if (own.is_array() && !own.empty()) fields = own;
    } catch (...) {
        fields = Json::array();
    }
    try {
        // The mobile instruction is always used, and the context carries only the template id and
        // its fields.
        Json reply = assistant_ocr_image(
            data_uri, Json{{"template_id", template_id}, {"template_fields", fields}},
            Json(std::string(MOBILE_OCR_INSTRUCTION)), pending);
        // A non-record reply or any exception from the recognition gives the network reply.
        if (reply.is_object()) return reply;
    } catch (...) {
        // Any failure of the recognition gives the network reply.
    }
    return ImageRecognitionReply::network();
}

}  // namespace vornel::assistant::data_entry
