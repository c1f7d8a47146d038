/*
 * Turns lines of a label, a colon and a value into a fill_fields reply for the current template.
 * Each line is split at a colon, its label must be a key of STRUCTURED_ALIAS_GROUPS, and its value
 * is stored under the template label that pick_field chooses through that key's alias group.
 */
#include "assistant/data_entry/structured_fields.h"

#include "assistant/data_entry/text_work.h"
#include "core/text.h"

#include <string>
#include <vector>

namespace vornel::assistant::data_entry {

namespace {

using core::Json;

// Values that ask how a field is set up and carry no data.
constexpr std::array<std::string_view, 3> SETUP_WORDS = {"怎么设置", "如何设置", "怎么用"};
constexpr std::string_view WIDE_COLON = "：";
constexpr std::string_view COLON = ":";
constexpr std::string_view FILL_MESSAGE =
    "已识别姓名/地址，已填入当前模板，请查看预览。需要打印请说“打印当前”。";

const AliasGroup* alias_group(std::string_view key) {
    for (const AliasGroup& group : STRUCTURED_ALIAS_GROUPS) {
        if (group.key == key) return &group;
    }
    return nullptr;
}

// Labels that trim to nothing are dropped; a context without an array `fields` gives no labels, so
// every key falls back to its group's first alias.
std::vector<std::string> template_labels(const Json& context) {
    std::vector<std::string> labels;
    const Json& fields = core::member(context, "fields");
    if (!fields.is_array()) return labels;
    for (const Json& field : fields) {
        std::string label = core::strip(detail::text_arg(field));
        if (!label.empty()) labels.push_back(std::move(label));
    }
    return labels;
}

// The template label for a recognised key: alias by alias, the first template label that
// holds the alias or is held by it; the group's first alias when none does.
std::string pick_field(const AliasGroup& group, const std::vector<std::string>& labels) {
    // Alias order wins over label order: for the 姓名 group and labels ["姓名", "阳上姓名"], alias 阳上 is
    // tried first and is held by "阳上姓名", so that label is returned.
    for (std::string_view alias : group.labels) {
        // An empty alias would be found inside every label, so the unused places must be skipped.
        if (alias.empty()) continue;
        for (const std::string& label : labels) {
            if (label.find(alias) != std::string::npos || alias.find(label) != std::string::npos)
                return label;
        }
    }
    return std::string(group.labels.front());
}

}  // namespace

std::optional<core::Json> _assistant_structured_fields(const core::Json& text,
                                                       const core::Json& context) {
    const std::vector<std::string> labels = template_labels(context);
    Json values = Json::object();
    for (const std::string& raw_line : core::splitlines(detail::text_arg(text))) {
        const std::string_view line = core::strip_view(raw_line);
        if (line.empty()) continue;
        // The wide colon is searched across the whole line first, so "姓名:王：某" splits at the wide
        // colon into the key "姓名:王", which is no known key.
        std::size_t colon = line.find(WIDE_COLON);
        std::size_t colon_size = WIDE_COLON.size();
        if (colon == std::string_view::npos) {
            colon = line.find(COLON);
            colon_size = COLON.size();
        }
        if (colon == std::string_view::npos) continue;
        const std::string_view key = core::strip_view(line.substr(0, colon));
        const std::string_view value = core::strip_view(line.substr(colon + colon_size));
        if (key.empty() || value.empty()) continue;
        const AliasGroup* group = alias_group(key);
        // A known key with a setup question as its value still gives nothing.
        if (group == nullptr || detail::contains_any(value, SETUP_WORDS)) continue;
        // Two lines that reach the same label leave the later value.
        values[pick_field(*group, labels)] = std::string(value);
    }
    if (values.empty()) return std::nullopt;
    Json out = detail::reply("fill_fields");
    out["args"] = Json{{"values", std::move(values)}};
    out["message"] = FILL_MESSAGE;
    return out;
}

}  // namespace vornel::assistant::data_entry
