/*
 * Decides from the user's instruction and the recognised text whether the text should become table
 * rows. It also reports the intent model's best title and score and whether the knowledge base has
 * an answer. read_intent and read_knowledge wrap the two lookups, so a throwing lookup loses only
 * its own part. The table decision then weighs evidence in the text against the word lists in the
 * query and the intent title. _ocr_looks_person_document is a separate test of the text alone and
 * ends with a line-by-line name check.
 */
#include "recognition/understanding.h"

#include "core/pyvalue.h"
#include "core/regex.h"
#include "core/text.h"
#include "recognition/names.h"
#include "recognition/text_cleanup.h"

#include <cmath>
#include <exception>

namespace vornel::recognition {

namespace {

class NoAssistantLookups final : public AssistantLookups {
  public:
    // read_intent stops at this null, so the title stays "" and the score 0.0.
    core::Json classify(std::string_view) const override { return nullptr; }
    std::string answer(std::string_view) const override { return {}; }
};

// Plain byte search over UTF-8: a word matches anywhere, including inside a longer word.
template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
    for (std::string_view word : words) {
        if (text.find(word) != std::string_view::npos) return true;
    }
    return false;
}

const core::Regex& place_char_re() {
    static const core::Regex re(OCR_PLACE_CHAR_PATTERN);
    return re;
}
const core::Regex& chinese_run_re() {
    static const core::Regex re(OCR_CHINESE_RUN_PATTERN);
    return re;
}
const core::Regex& names_sheet_re() {
    static const core::Regex re(OCR_NAMES_SHEET_PATTERN);
    return re;
}
const core::Regex& mobile_re() {
    static const core::Regex re(OCR_MOBILE_PATTERN);
    return re;
}
const core::Regex& place_level_re() {
    static const core::Regex re(OCR_PLACE_LEVEL_PATTERN);
    return re;
}
const core::Regex& street_level_re() {
    static const core::Regex re(OCR_STREET_LEVEL_PATTERN);
    return re;
}
const core::Regex& whitespace_re() {
    static const core::Regex re(OCR_WHITESPACE_PATTERN);
    return re;
}

// The title and score of the best intent. The title is taken first and kept when the score
// cannot be read; a hit that is no record gives nothing.
void read_intent(const std::string& query, const AssistantLookups& lookups, std::string& title,
                 double& score) {
    try {
        const core::Json hit = lookups.classify(query);
        if (!core::truthy(hit)) return;
        if (!hit.is_object()) return;
        title = core::text_or_empty(hit.contains("title") ? hit["title"] : core::Json());
        const core::Json raw = hit.contains("score") ? hit["score"] : core::Json();
        // A false score still leaves the title that was just read.
        if (!core::truthy(raw)) {
            score = 0.0;
            return;
        }
        const std::optional<double> value = core::to_float(raw);
        // JSON cannot carry NaN or an infinity: such a score counts as unread.
        if (value && std::isfinite(*value)) score = *value;
    } catch (const std::exception&) {
        // The intent model is optional: a failure costs only what was not yet taken.
    }
}

bool read_knowledge(const std::string& query, const std::string& title,
                    const AssistantLookups& lookups) {
    try {
        // The title is asked only when the query has no answer. A throw from the first call means
        // the title is never tried.
        return !lookups.answer(query).empty() || !lookups.answer(title).empty();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

const AssistantLookups& no_assistant_lookups() {
    static const NoAssistantLookups lookups;
    return lookups;
}

core::Json OcrUnderstanding::to_json() const {
    return {{"intent", intent}, {"score", score}, {"knowledge", knowledge}, {"table", table}};
}

OcrUnderstanding _assistant_ocr_understanding(const core::Json& instruction, std::string_view text,
                                              const AssistantLookups& lookups) {
    // An instruction of blanks is not false, so it becomes the empty query.
    const std::string query =
        core::strip(core::truthy(instruction) ? core::to_str(instruction)
                                              : std::string(OCR_DEFAULT_INSTRUCTION));

    std::string title;
    double score = 0.0;
    read_intent(query, lookups, title, score);
    const bool knowledge = read_knowledge(query, title, lookups);

    const bool person_evidence = place_char_re().test(text) || chinese_run_re().test(text);
    // The start is text evidence: a place character or a run of two to four ideographs. Example:
    // for the query "只要文字，导入表格", "导入" sets true, then the final plain-text check sets false.
    bool table = person_evidence;
    if (contains_any(query, OCR_PLAIN_TEXT_WORDS)) table = false;
    if (contains_any(query, OCR_INSTRUCTION_TABLE_WORDS)) table = true;
    if (contains_any(title, OCR_INTENT_TABLE_WORDS)) table = true;
    // A plain-text word wins over every table word.
    if (contains_any(query, OCR_PLAIN_TEXT_WORDS)) table = false;

    // The score is rounded to 4 places, so 0.283456 becomes 0.2835.
    return {title, core::round_places(score, 4), knowledge, table};
}

bool _ocr_looks_person_document(const core::Json& text) {
    const std::string value = core::text_or_empty(text);
    if (core::strip(value).empty()) return false;
    if (names_sheet_re().test(value)) return true;
    if (mobile_re().test(value)) return true;
    // A place-level character alone does not pass: "上海市" fails here, "上海市南京路" passes.
    if (place_level_re().test(value) && street_level_re().test(value)) return true;
    for (const std::string& line : core::splitlines(value)) {
        // White space is removed first, so "周 平" is tested as "周平".
        if (_ocr_looks_like_name(whitespace_re().sub("", line))) return true;
    }
    return false;
}

}  // namespace vornel::recognition
