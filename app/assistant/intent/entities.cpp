// Entity extraction: the pieces of a sentence that can be confirmed locally and that a cloud
// model might misread: quoted texts, numbers with units, small standalone numbers, the
// page's current template, field and tag, and the page's names that the sentence mentions.
#include "assistant/intent/classifier.h"

#include "assistant/intent/context_values.h"
#include "core/pyvalue.h"
#include "core/regex.h"
#include "core/text.h"

#include <algorithm>

namespace vornel::assistant::local_intent {

namespace {

constexpr std::size_t QUOTED_CAP = 4;
constexpr std::size_t MEASURES_CAP = 6;
constexpr std::size_t NUMBERS_CAP = 6;
constexpr std::size_t OBJECTS_CAP = 8;
constexpr std::ptrdiff_t CUT = 40;

const core::Regex& quoted_pattern() {
    static const core::Regex pattern("[“\"「]([^”\"」]{1,24})[”\"」]");
    return pattern;
}
const core::Regex& measure_pattern() {
    static const core::Regex pattern(
        R"((\d+(?:\.\d+)?)\s*(mm|毫米|cm|厘米|个|张|份|行|列|页|组|格))", core::Regex::IGNORECASE);
    return pattern;
}
const core::Regex& number_pattern() {
    static const core::Regex pattern(R"((?<!\d)(\d{1,3})(?!\d))");
    return pattern;
}

constexpr std::pair<const char*, const char*> CONTEXT_LABELS[] = {
    {"template", "模板"},
    {"focused_field", "字段"},
    {"tag", "标签"},
};
constexpr const char* OBJECT_KEYS[] = {"template_names", "template_fields", "fields", "layers"};

// A page list that cannot be walked (a non-zero number or true where a list belongs).
struct NotAList : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The items of a page list: a map counts by its values, a false value is empty, and a text
// is walked character by character (single characters are never objects).
std::vector<core::Json> list_items(const core::Json& value) {
    std::vector<core::Json> items;
    if (!core::truthy(value)) return items;
    if (value.is_array() || value.is_object()) {
        for (const core::Json& item : value) items.push_back(item);
    } else if (value.is_string()) {
        for (std::string& c : core::chars(value.get_ref<const std::string&>())) {
            items.emplace_back(std::move(c));
        }
    } else {
        throw NotAList("not a list: " + detail::text_form(value));
    }
    return items;
}

std::string item_name(const core::Json& item) {
    if (!item.is_object()) return core::strip(detail::text_or_empty(item));
    const core::Json& name = core::member(item, "name");
    if (core::truthy(name)) return core::strip(detail::text_or_empty(name));
    return core::strip(detail::text_or_empty(core::member(item, "label")));
}

template <typename Each>
void first_matches(const core::Regex& pattern, std::string_view sentence, std::size_t cap,
                   Each each) {
    std::size_t taken = 0;
    for (const core::Match& match : pattern.finditer(sentence)) {
        if (taken++ == cap) break;
        each(match);
    }
}

}  // namespace

namespace detail {

IntentEntities extract_entities(std::string_view text, const PageContext& context) {
    std::string checked;
    if (!core::is_valid_utf8(text)) {
        checked = core::decode_lossy(text);
        text = checked;
    }
    const std::string_view sentence = text;
    IntentEntities result = core::Json::object();
    try {
        core::Json quoted = core::Json::array();
        first_matches(quoted_pattern(), sentence, QUOTED_CAP,
                      [&](const core::Match& m) { quoted.push_back(m.group(1)); });
        if (!quoted.empty()) result["quoted"] = std::move(quoted);

        core::Json measures = core::Json::array();
        first_matches(measure_pattern(), sentence, MEASURES_CAP,
                      [&](const core::Match& m) { measures.push_back(m.group(1) + m.group(2)); });
        if (!measures.empty()) result["measures"] = std::move(measures);

        core::Json numbers = core::Json::array();
        first_matches(number_pattern(), sentence, NUMBERS_CAP,
                      [&](const core::Match& m) { numbers.push_back(m.group(1)); });
        if (!numbers.empty()) result["numbers"] = std::move(numbers);

        if (context.is_object()) {
            for (const auto& [key, label] : CONTEXT_LABELS) {
                const std::string value = core::strip(text_or_empty(core::member(context, key)));
                if (value.empty()) continue;
                if (!result.contains("context")) result["context"] = core::Json::object();
                result["context"][label] = core::slice(value, 0, CUT);
            }

            std::vector<std::string> objects;
            for (const char* key : OBJECT_KEYS) {
                for (const core::Json& item : list_items(core::member(context, key))) {
                    const std::string name = item_name(item);
                    if (core::length(name) < 2 || !core::contains(sentence, name)) continue;
                    std::string cut = core::slice(name, 0, CUT);
                    if (std::find(objects.begin(), objects.end(), cut) == objects.end()) {
                        objects.push_back(std::move(cut));
                    }
                }
            }
            if (!objects.empty()) {
                if (objects.size() > OBJECTS_CAP) objects.resize(OBJECTS_CAP);
                result["objects"] = objects;
            }
        }
    } catch (const std::exception&) {
        // Extraction is advice for the cloud model and never fails its caller: a page list
        // that cannot be walked, or a pattern that fails on the text, ends it with what was
        // gathered so far (the objects of this call are stored only at the end).
    }
    return result;
}

}  // namespace detail

}  // namespace vornel::assistant::local_intent
