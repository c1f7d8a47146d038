/*
 * Sorts template fields into recognition roles and finds the template's own field labels inside
 * recognised text lines. _ocr_field_role tests a field's trimmed label against role word patterns
 * in a fixed order. Both matchers first keep only editable text fields through eligible_labels.
 * They convert the line and each label to code points, so positions and lengths count characters,
 * and they accept a one-character label only when a colon follows it. _ocr_match_template_label
 * looks only at the start of the line, while _ocr_scan_template_labels finds every occurrence and
 * cuts the line into label and value pieces.
 */
#include "recognition/field_roles.h"

#include "core/pyvalue.h"
#include "core/regex.h"
#include "core/text.h"
#include "recognition/ocr_text.h"

#include <algorithm>

namespace vornel::recognition {

namespace {

bool is_colon(char32_t c) {
    return detail::in_set(c, LABEL_COLONS);
}

// Label matching looks only at fields the user fills in as text: no checkbox, no image, and
// not marked read-only (a missing or null `editable` counts as editable).
bool is_eligible(const core::Json& field) {
    if (core::truthy(field_get(field, "isCheckbox"))) return false;
    const core::Json& type = field_get(field, "type");
    if (type.is_string() && type.get<std::string>() == "image") return false;
    const core::Json& editable = field_get(field, "editable");
    // Only a boolean false marks a field read-only; a string "false" or a 0 still counts as
    // editable.
    return !(editable.is_boolean() && !editable.get<bool>());
}

// `field` borrows a record from the caller's list, so a Label must not outlive that list.
struct Label {
    const core::Json* field;
    std::u32string text;
};

// Input order is kept, and the matchers rely on it to settle ties in favour of the earlier field.
std::vector<Label> eligible_labels(const std::vector<const core::Json*>& fields) {
    std::vector<Label> labels;
    for (const core::Json* field : fields) {
        if (is_eligible(*field))
            labels.push_back({field, detail::to_u32(detail::label_text(*field))});
    }
    return labels;
}

// Only the two ends are trimmed; spaces or punctuation inside the value stay.
std::string trimmed_value(std::u32string_view text) {
    return core::strip(detail::to_utf8(text), LABEL_VALUE_TRIM_CHARS);
}

}  // namespace

namespace detail {

std::string label_text(const core::Json& field) {
    return core::strip(core::text_or_empty(field_get(field, "label")));
}

std::vector<const core::Json*> field_pointers(const core::Json& fields) {
    std::vector<const core::Json*> out;
    if (!fields.is_array()) return out;
    for (const core::Json& field : fields) out.push_back(&field);
    return out;
}

}  // namespace detail

// Rule order settles overlaps: a checkbox is a toggle whatever its label, and address words are
// tried before phone and name words, so a label like 收件人地址, which holds both 收件人 and 地址, becomes
// an address.
std::string _ocr_field_role(const core::Json& field) {
    static const core::Regex ADDRESS_WORDS(ADDRESS_LABEL_PATTERN);
    static const core::Regex PHONE_WORDS(PHONE_LABEL_PATTERN);
    static const core::Regex ORGANISATION_WORDS(ORGANISATION_LABEL_PATTERN);
    static const core::Regex PERSON_WORDS(PERSON_LABEL_PATTERN);
    if (core::truthy(field_get(field, "isCheckbox"))) return std::string(ROLE_TOGGLE);
    const std::string label = detail::label_text(field);
    if (ADDRESS_WORDS.test(label)) return std::string(ROLE_ADDRESS);
    if (PHONE_WORDS.test(label)) return std::string(ROLE_PHONE);
    // This test needs the whole label to equal NAME_EXACT_LABEL; a longer label that contains it
    // needs the organisation pattern instead.
    if (label == NAME_EXACT_LABEL) return std::string(ROLE_NAME);
    if (ORGANISATION_WORDS.test(label)) return std::string(ROLE_NAME);
    if (PERSON_WORDS.test(label)) return std::string(ROLE_NAME);
    return std::string(ROLE_OTHER);
}

std::pair<const core::Json*, std::string> _ocr_match_template_label(
    std::string_view line, const std::vector<const core::Json*>& fields) {
    const std::u32string text = detail::to_u32(line);
    const std::vector<Label> labels = eligible_labels(fields);
    const Label* best = nullptr;
    for (const Label& label : labels) {
        const std::size_t size = label.text.size();
        // The label must be a prefix of the line. An empty label passes here, and the
        // one-character rule below then lets it through only when the line begins with a colon.
        if (text.size() < size || text.compare(0, size, label.text) != 0) continue;
        // A one-character label (「名」) needs a colon right after it.
        if (size < 2 && !(size < text.size() && is_colon(text[size]))) continue;
        // Longest label first; the first of equal length stays.
        if (best == nullptr || size > best->text.size()) best = &label;
    }
    if (best == nullptr) return {nullptr, ""};
    // The value is the rest of the line after the label, trimmed; e.g. line 姓名：王某 with label 姓名 (2
    // code points) gives substr(2) = ：王某, which trims to 王某.
    return {best->field, trimmed_value(std::u32string_view(text).substr(best->text.size()))};
}

std::pair<const core::Json*, std::string> _ocr_match_template_label(std::string_view line,
                                                                    const core::Json& fields) {
    return _ocr_match_template_label(line, detail::field_pointers(fields));
}

std::vector<LabelHit> _ocr_scan_template_labels(std::string_view line,
                                                const std::vector<const core::Json*>& fields) {
    const std::u32string text = detail::to_u32(line);
    std::vector<LabelHit> hits;
    for (const Label& label : eligible_labels(fields)) {
        const std::size_t size = label.text.size();
        // An empty label is skipped because find would match it at every position.
        if (size == 0) continue;
        std::size_t from = 0;
        while (true) {
            const std::size_t at = text.find(label.text, from);
            if (at == std::u32string::npos) break;
            const std::size_t end = at + size;
            // A one-character hit with no colon after it is dropped, and the search resumes one
            // character later, so a later occurrence that does have a colon still counts.
            if (size == 1 && !(end < text.size() && is_colon(text[end]))) {
                from = at + 1;
                continue;
            }
            hits.push_back({at, end, label.field, size, ""});
            // The search resumes after the hit, so the occurrences of one label never overlap each
            // other.
            from = end;
        }
    }
    if (hits.empty()) return hits;
    // The sort is by start, with the longer label first at the same start; it is stable, so equal
    // hits keep field order.
    std::stable_sort(hits.begin(), hits.end(), [](const LabelHit& a, const LabelHit& b) {
        return a.start != b.start ? a.start < b.start : a.length > b.length;
    });
    // At each position the longest label wins; a label that begins inside a taken one is
    // part of it.
    std::vector<LabelHit> taken;
    for (LabelHit& hit : hits) {
        // e.g. once a hit at 0..4 is taken, a hit starting at 2 is dropped and one starting at 4
        // is kept.
        if (!taken.empty() && hit.start < taken.back().end) continue;
        taken.push_back(std::move(hit));
    }
    for (std::size_t i = 0; i < taken.size(); ++i) {
        // Each value runs from its label's end to the next taken label's start, and the last one
        // runs to the line end; e.g. 姓名王某 地址北京市 gives 王某 for 姓名 (the trailing space trimmed) and
        // 北京市 for 地址.
        const std::size_t stop = i + 1 < taken.size() ? taken[i + 1].start : text.size();
        taken[i].value =
            trimmed_value(std::u32string_view(text).substr(taken[i].end, stop - taken[i].end));
    }
    return taken;
}

std::vector<LabelHit> _ocr_scan_template_labels(std::string_view line, const core::Json& fields) {
    return _ocr_scan_template_labels(line, detail::field_pointers(fields));
}

}  // namespace vornel::recognition
