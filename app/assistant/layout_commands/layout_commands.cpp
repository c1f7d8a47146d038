#include "assistant/layout_commands/layout_commands.h"

#include "assistant/layout_commands/vocabulary.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vornel::assistant::layout_commands {

namespace {

using core::Json;
using core::Match;
using core::Regex;

constexpr std::string_view MAIN_HELP_TEXT =
    "可以指挥排版，例如：选中姓名、姓名左移5、地址右移5毫米、姓名和地址左对齐、所有文字加粗、"
    "所有文字字号30、姓名字号改成30、姓名颜色红色、姓名横排、所有文字行距10、姓名复制、撤销。"
    "数字默认像素，带毫米会换算。";
constexpr std::string_view FIRST_HELP_TEXT =
    "可以直接指挥排版，例如：选中姓名、姓名左移5、地址右移5毫米、名称居中、姓名水平居中、"
    "姓名字号改成30、字号大一点、姓名宽度改成50、姓名文字居中、姓名旋转90度、姓名转正、姓名置顶、"
    "姓名上移一层、姓名复位。数字默认按像素，带“毫米”会换算。";
constexpr std::string_view UNDO_MESSAGE = "正在撤销模板编辑的最近一步。";
constexpr std::string_view SAVE_MESSAGE = "正在保存当前模板。";
constexpr std::string_view CURRENT_FIELD_NAME = "当前字段";

// Every pattern, compiled once for all threads.
struct Patterns {
    Regex target_name{TARGET_NAME_PATTERN};
    Regex rename{RENAME_PATTERN};
    Regex rename_tail{RENAME_TAIL_PATTERN};
    Regex ordinal{ORDINAL_PATTERN};
    Regex content{CONTENT_PATTERN};
    Regex letter_spacing{LETTER_SPACING_PATTERN};
    Regex line_spacing{LINE_SPACING_PATTERN};
    Regex opacity{OPACITY_PATTERN};
    Regex rotate{ROTATE_PATTERN};
    Regex font_size{FONT_SIZE_PATTERN};
    Regex width{WIDTH_PATTERN};
    Regex height{HEIGHT_PATTERN};
    Regex clear_size{CLEAR_SIZE_PATTERN};
    Regex text_align{TEXT_ALIGN_PATTERN};
    Regex move{MOVE_PATTERN};
    Regex move_direction{MOVE_DIRECTION_PATTERN};
    Regex space_run{SPACE_RUN_PATTERN};
    Regex first_target_name{FIRST_TARGET_NAME_PATTERN};
    Regex first_clear_size{FIRST_CLEAR_SIZE_PATTERN};
    Regex first_clear_width{FIRST_CLEAR_WIDTH_TEST};
    Regex first_text_align{FIRST_TEXT_ALIGN_PATTERN};
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

// A matching failure (the engine's limits) counts as no match: the rule simply does not fire.
std::optional<Match> search(const Regex& re, std::string_view text, std::size_t pos = 0) {
    try {
        return re.search(text, pos);
    } catch (const core::RegexError&) {
        return std::nullopt;
    }
}

std::optional<Match> match_at(const Regex& re, std::string_view text, std::size_t pos) {
    try {
        return re.match(text, pos);
    } catch (const core::RegexError&) {
        return std::nullopt;
    }
}

// The sentence with every run of white space as one blank. Every rule but rename and content
// reads this form: they test words without white space and capture none, so a run's length
// cannot change their result, only the time that a failing "\s*...\s*" spends on it.
std::string collapse_spaces(const std::string& sentence) {
    bool after_space = false, has_run = false;
    for (std::size_t i = 0; i < sentence.size() && !has_run;) {
        const auto step = core::utf8_step_at(sentence, i);
        const bool space = step.valid && core::is_space(step.cp);
        has_run = space && after_space;
        after_space = space;
        i += step.len;
    }
    if (!has_run) return sentence;
    try {
        return patterns().space_run.sub(" ", sentence);
    } catch (const core::RegexError&) {
        return sentence;
    }
}

bool contains_any(std::string_view text, const Words& words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return core::contains(text, w); });
}

bool equals_any(std::string_view text, const Words& words) {
    return std::find(words.begin(), words.end(), text) != words.end();
}

// The value of the first row with a word the text contains.
std::optional<std::string_view> first_row(std::string_view text,
                                          const std::vector<WordsValue>& rows) {
    for (const auto& row : rows) {
        if (contains_any(text, row.words)) return row.value;
    }
    return std::nullopt;
}

std::optional<std::string_view> first_word(std::string_view text,
                                           const std::vector<WordValue>& rows) {
    for (const auto& row : rows) {
        if (core::contains(text, row.word)) return row.value;
    }
    return std::nullopt;
}

// A number captured from the sentence. One that is not finite as a double (hundreds of
// digits) cannot travel as JSON, so its rule does not fire.
std::optional<double> finite_number(const std::string& capture) {
    const auto value = core::to_float(capture);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// --- page context

const Json& as_record(const Json& context) {
    static const Json empty = Json::object();
    return context.is_object() ? context : empty;
}

bool editor_is_open(const Json& ctx) {
    const auto set = [&ctx](const char* key) {
        const auto it = ctx.find(key);
        return it != ctx.end() && core::truthy(*it);
    };
    return set("editor_open") || set("editor");
}

// The labels the page reports: entries of a `fields` list as trimmed text, blanks dropped.
// Anything else than a list reports no labels.
std::vector<std::string> reported_labels(const Json& ctx) {
    std::vector<std::string> labels;
    const auto it = ctx.find("fields");
    if (it == ctx.end() || !it->is_array()) return labels;
    for (const Json& entry : *it) {
        std::string label = core::strip(core::text_or_empty(entry));
        if (!label.empty()) labels.push_back(std::move(label));
    }
    return labels;
}

// --- replies

Json app_command(std::string_view name, Json args, std::string message) {
    Json reply = Json::object();
    reply["ok"] = true;
    reply["action"] = "app_command";
    Json command = Json::object();
    command["name"] = name;
    command["args"] = std::move(args);
    reply["args"] = std::move(command);
    reply["message"] = std::move(message);
    return reply;
}

Json answer(std::string_view message) {
    Json reply = Json::object();
    reply["ok"] = true;
    reply["action"] = "answer";
    reply["message"] = message;
    return reply;
}

std::string_view type_word(std::string_view type) {
    if (type == "paragraph") return "段落";
    if (type == "number") return "编号";
    return "文字";
}

Json add_field_reply(std::string_view type) {
    Json args = Json::object();
    args["type"] = type;
    return app_command("add_editor_field", std::move(args),
                       "正在添加" + std::string(type_word(type)) + "字段。");
}

Json layout_reply(Json command, std::string_view name) {
    return app_command("layout_field", std::move(command),
                       "正在调整“" + std::string(name) + "”的排版。");
}

// An operation: its action and its keys in the order the page reads them.
struct Operation {
    std::string_view action;
    Json keys = Json::object();
};

Operation op(std::string_view action) {
    return Operation{action, Json::object()};
}
Operation op(std::string_view action, const char* key, Json value) {
    Operation o{action, Json::object()};
    o.keys[key] = std::move(value);
    return o;
}

// --- rules shared by both grammars

std::optional<Operation> layer_rule(std::string_view s) {
    if (auto direction = first_word(s, LAYER_PHRASES)) return op("layer", "direction", *direction);
    return std::nullopt;
}

std::optional<Operation> bold_rule(std::string_view s) {
    if (core::contains(s, "取消加粗") || core::contains(s, "不加粗"))
        return op("bold", "enabled", false);
    if (core::contains(s, "加粗")) return op("bold", "enabled", true);
    return std::nullopt;
}

std::optional<Operation> rotate_rule(std::string_view s) {
    if (core::contains(s, "旋转")) {
        if (auto m = search(patterns().rotate, s)) {
            const auto degrees = finite_number(m->group(1));
            if (!degrees) return std::nullopt;
            return op("rotate", "value", *degrees);
        }
    }
    if (core::contains(s, "转正") || core::contains(s, "回正")) return op("rotate", "value", 0);
    return std::nullopt;
}

std::optional<Operation> font_size_rule(std::string_view s) {
    if (!core::contains(s, "字号")) return std::nullopt;
    if (auto m = search(patterns().font_size, s)) {
        const auto size = finite_number(m->group(1));
        if (!size) return std::nullopt;
        return op("font_size", "value", *size);
    }
    if (contains_any(s, FONT_BIGGER_WORDS)) return op("font_delta", "delta", 2);
    if (contains_any(s, FONT_SMALLER_WORDS)) return op("font_delta", "delta", -2);
    return std::nullopt;
}

// Width, then height, as numbers; the caller's clearing rule when neither is given.
std::optional<Operation> size_number_rule(std::string_view s, bool& fired) {
    fired = false;
    for (const auto& [re, action] :
         {std::pair{&patterns().width, "width"}, std::pair{&patterns().height, "height"}}) {
        if (auto m = search(*re, s)) {
            fired = true;
            const auto value = finite_number(m->group(1));
            if (!value) return std::nullopt;
            return op(action, "value", *value);
        }
    }
    return std::nullopt;
}

std::optional<Operation> field_align_rule(std::string_view s) {
    if (auto align = first_row(s, FIELD_ALIGN_WORDS)) return op("align_field", "align", *align);
    return std::nullopt;
}

std::optional<Operation> text_align_rule(std::string_view s, const Regex& re) {
    if (!core::contains(s, "文字") && !core::contains(s, "内容")) return std::nullopt;
    const auto m = search(re, s);
    if (!m) return std::nullopt;
    const std::string word = m->group(1);
    for (const auto& row : TEXT_ALIGN_WORDS) {
        if (equals_any(word, row.words)) return op("align_text", "align", row.value);
    }
    return std::nullopt;
}

// The move pattern, filled at the leftmost direction character that reads as a direction.
std::optional<Operation> move_rule(std::string_view s) {
    const Patterns& p = patterns();
    const auto direction = search(p.move_direction, s);
    if (!direction) return std::nullopt;
    const auto m = match_at(p.move, s, static_cast<std::size_t>(direction->start()));
    if (!m) return std::nullopt;
    double step = 5.0;
    if (m->has_group(2)) {
        const auto number = finite_number(m->group(2));
        if (!number) return std::nullopt;
        step = *number;
    }
    const std::string unit = m->group(3);
    if (unit == "毫米" || unit == "mm") step *= 3;  // editor pixels per millimetre
    if (!std::isfinite(step)) return std::nullopt;
    const std::string axis = m->group(1);
    Operation o = op("move");
    if (axis == "左" || axis == "右") {
        o.keys["dx"] = axis == "左" ? -step : step;
        o.keys["dy"] = 0;
    } else {
        o.keys["dx"] = 0;
        o.keys["dy"] = axis == "上" ? -step : step;
    }
    return o;
}

std::optional<Operation> reset_rule(std::string_view s) {
    if (contains_any(s, RESET_PHRASES)) return op("reset");
    return std::nullopt;
}

// --- the main grammar

std::optional<Json> whole_sentence_reply(const std::string& s) {
    for (const auto& row : add_map) {
        if (s == row.word) return add_field_reply(row.value);
    }
    if (equals_any(s, HELP_PHRASES)) return answer(MAIN_HELP_TEXT);
    if (equals_any(s, UNDO_PHRASES))
        return app_command("editor_undo", Json::object(), std::string(UNDO_MESSAGE));
    if (equals_any(s, SAVE_PHRASES))
        return app_command("editor_save", Json::object(), std::string(SAVE_MESSAGE));
    return std::nullopt;
}

struct Target {
    std::string field;                    // the resolved field, empty for none
    std::vector<std::string> field_hits;  // labels named in the sentence, in order of mention
    std::string_view scope;               // empty for none
};

// Reported labels found in the normalised sentence: by first position, then the longer
// normalised label, then the label text; repeats dropped.
std::vector<std::string> label_hits(const std::string& sentence,
                                    const std::vector<std::string>& labels) {
    const std::string n = norm(sentence);
    struct Hit {
        std::size_t position;  // bytes: orders as code points do
        std::size_t length;    // code points
        const std::string* label;
    };
    std::vector<Hit> hits;
    for (const auto& label : labels) {
        const std::string nl = norm(label);
        if (nl.empty()) continue;
        const auto at = n.find(nl);
        if (at != std::string::npos) hits.push_back({at, core::length(nl), &label});
    }
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.position != b.position) return a.position < b.position;
        if (a.length != b.length) return a.length > b.length;
        return *a.label < *b.label;
    });
    std::vector<std::string> out;
    for (const auto& hit : hits) {
        if (std::find(out.begin(), out.end(), *hit.label) == out.end()) out.push_back(*hit.label);
    }
    return out;
}

Target resolve_target(const std::string& s, const std::vector<std::string>& labels) {
    Target t;
    t.field_hits = label_hits(s, labels);
    if (!t.field_hits.empty()) {
        t.field = t.field_hits.front();
    } else if (auto m = search(patterns().target_name, s)) {
        t.field = core::strip(m->group(1));
        t.field_hits.push_back(t.field);
    }
    for (const auto& row : SCOPE_WORDS) {
        if (contains_any(s, row.words)) {
            t.scope = row.scope;
            t.field.clear();
            t.field_hits.clear();
            break;
        }
    }
    return t;
}

std::optional<Json> rename_reply(const std::string& s, const Target& target) {
    const auto m = detail::search_rename(s);
    if (!m) return std::nullopt;
    const std::string old_name = core::replace(core::strip(m->group(1)), "的", "");
    const std::string new_name = core::strip(core::strip(m->group(2)), "。！!");
    if (new_name.empty()) return std::nullopt;
    std::string field = target.field;
    const std::string old_norm = norm(old_name);
    for (const auto& hit : target.field_hits) {
        if (core::contains(old_norm, norm(hit))) {
            field = hit;
            break;
        }
    }
    if (field.empty()) field = old_name;
    Json command = Json::object();
    command["field"] = field;
    command["action"] = "rename_label";
    command["value"] = new_name;
    return app_command("layout_field", std::move(command),
                       "正在把“" + field + "”的名称改为“" + new_name + "”。");
}

std::optional<int> digit_word_value(std::string_view word) {
    for (const auto& d : ORDINAL_DIGIT_WORDS) {
        if (word == d.word) return d.value;
    }
    return std::nullopt;
}

// A spoken ordinal: ASCII digits as a decimal number, otherwise Chinese numerals up to the
// tens ("十三", "二十三").
std::int64_t ordinal_value(const std::string& digits) {
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return core::to_int_saturating(digits).value_or(0);
    constexpr std::string_view TEN = "十";
    if (digits == TEN) return 10;
    if (core::starts_with(digits, TEN))
        return 10 + digit_word_value(std::string_view(digits).substr(TEN.size())).value_or(0);
    const auto at = digits.find(TEN);
    if (at != std::string::npos) {
        const auto before = digit_word_value(std::string_view(digits).substr(0, at)).value_or(1);
        const auto after =
            digit_word_value(std::string_view(digits).substr(at + TEN.size())).value_or(0);
        return before * 10 + after;
    }
    return digit_word_value(digits).value_or(0);
}

std::optional<Json> ordinal_select_reply(const std::string& s) {
    if (!contains_any(s, ORDINAL_SELECT_WORDS)) return std::nullopt;
    const auto m = search(patterns().ordinal, s);
    if (!m) return std::nullopt;
    const std::int64_t n = ordinal_value(m->group(1));
    if (n <= 0) return std::nullopt;
    Json command = Json::object();
    command["fields"] = Json::array();
    command["index"] = n;
    command["action"] = "select";
    return app_command("layout_field", std::move(command),
                       "正在选中第 " + std::to_string(n) + " 个字段。");
}

std::optional<Operation> copy_rule(std::string_view s, const Target& t) {
    if (core::contains(s, "复制") && !t.field.empty()) return op("copy");
    return std::nullopt;
}

std::optional<Operation> content_rule(std::string_view s, const Target& t) {
    if (t.field.empty()) return std::nullopt;
    const auto m = search(patterns().content, s);
    if (!m) return std::nullopt;
    return op("content", "value", core::strip(m->group(1)));
}

std::optional<Operation> writing_direction_rule(std::string_view s) {
    if (contains_any(s, HORIZONTAL_WORDS)) return op("direction", "value", "horizontal");
    if (contains_any(s, VERTICAL_WORDS)) return op("direction", "value", "vertical");
    return std::nullopt;
}

std::optional<Operation> color_rule(std::string_view s) {
    if (!contains_any(s, COLOR_WORDS)) return std::nullopt;
    if (auto code = first_word(s, color_map)) return op("color", "value", *code);
    return std::nullopt;
}

std::optional<Operation> font_rule(std::string_view s) {
    if (!contains_any(s, FONT_WORDS)) return std::nullopt;
    if (auto family = first_word(s, font_map)) return op("font", "value", *family);
    return std::nullopt;
}

std::optional<Operation> spacing_rule(std::string_view s) {
    const Patterns& p = patterns();
    for (const auto& [re, action] : {std::pair{&p.letter_spacing, "letter_spacing"},
                                     std::pair{&p.line_spacing, "line_spacing"}}) {
        if (auto m = search(*re, s)) {
            const auto value = finite_number(m->group(1));
            if (!value) return std::nullopt;
            return op(action, "value", *value);
        }
    }
    return std::nullopt;
}

std::optional<Operation> opacity_rule(std::string_view s) {
    if (!core::contains(s, "透明度")) return std::nullopt;
    const auto m = search(patterns().opacity, s);
    if (!m) return std::nullopt;
    const auto value = finite_number(m->group(1));
    if (!value) return std::nullopt;
    return op("opacity", "value", *value);
}

std::optional<Operation> main_size_rule(std::string_view s) {
    bool fired = false;
    auto sized = size_number_rule(s, fired);
    if (fired) return sized;
    if (search(patterns().clear_size, s))
        return op(core::contains(s, "宽度") ? "width" : "height", "value", nullptr);
    return std::nullopt;
}

std::optional<Operation> multi_align_rule(std::string_view s, const Target& t) {
    if (t.field_hits.size() < 2) return std::nullopt;
    if (auto align = first_row(s, MULTI_ALIGN_WORDS)) return op("align_multi", "align", *align);
    return std::nullopt;
}

// The operation rules of the main grammar in order; the first that fires decides. The content
// rule captures from `sentence` as typed; the others read `s`, its white space collapsed.
std::optional<Operation> main_operation(const std::string& sentence, const std::string& s,
                                        const Target& t) {
    const Patterns& p = patterns();
    std::optional<Operation> o = layer_rule(s);
    if (!o) o = copy_rule(s, t);
    if (!o) o = content_rule(sentence, t);
    if (!o) o = writing_direction_rule(s);
    if (!o) o = color_rule(s);
    if (!o) o = font_rule(s);
    if (!o) o = spacing_rule(s);
    if (!o) o = opacity_rule(s);
    if (!o) o = bold_rule(s);
    if (!o) o = rotate_rule(s);
    if (!o) o = font_size_rule(s);
    if (!o) o = main_size_rule(s);
    if (!o) o = multi_align_rule(s, t);
    if (!o) o = text_align_rule(s, p.text_align);
    if (!o) o = field_align_rule(s);
    if (!o) o = move_rule(s);
    if (!o) o = reset_rule(s);
    return o;
}

std::string_view scope_display_name(std::string_view scope) {
    for (const auto& row : scope_names) {
        if (row.word == scope) return row.value;
    }
    return scope;
}

// --- the first grammar

std::optional<std::string_view> first_add_type(std::string_view s) {
    if (!contains_any(s, FIRST_ADD_WORDS) || contains_any(s, FIRST_PICTURE_WORDS))
        return std::nullopt;
    if (core::contains(s, "编号")) return "number";
    if (core::contains(s, "段落")) return "paragraph";
    if (core::contains(s, "文字") || core::contains(s, "文本")) return "text";
    if (core::contains(s, "字段")) return "paragraph";
    return std::nullopt;
}

// The one label named in the utterance: the longest normalised label it contains (equal
// lengths in the page's order), else a name read after a lead word, else none.
std::string first_target(const std::string& s, const std::vector<std::string>& labels) {
    struct Candidate {
        std::string norm;
        std::size_t length;
        const std::string* label;
    };
    std::vector<Candidate> candidates;
    for (const auto& label : labels) {
        std::string n = norm(label);
        const std::size_t length = core::length(n);
        candidates.push_back({std::move(n), length, &label});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.length > b.length; });
    const std::string n = norm(s);
    for (const auto& c : candidates) {
        if (!c.norm.empty() && core::contains(n, c.norm)) return *c.label;
    }
    if (auto m = search(patterns().first_target_name, s)) return core::strip(m->group(1));
    return {};
}

std::optional<Operation> first_size_rule(std::string_view s) {
    const Patterns& p = patterns();
    bool fired = false;
    auto sized = size_number_rule(s, fired);
    if (fired) return sized;
    if (search(p.first_clear_size, s))
        return op(search(p.first_clear_width, s) ? "width" : "height", "value", nullptr);
    return std::nullopt;
}

std::optional<Operation> first_operation(const std::string& s) {
    std::optional<Operation> o = layer_rule(s);
    if (!o && contains_any(s, ORDINAL_SELECT_WORDS)) o = op("select");
    if (!o) o = bold_rule(s);
    if (!o) o = rotate_rule(s);
    if (!o) o = font_size_rule(s);
    if (!o) o = first_size_rule(s);
    if (!o) o = text_align_rule(s, patterns().first_text_align);
    if (!o) o = field_align_rule(s);
    if (!o) o = move_rule(s);
    if (!o) o = reset_rule(s);
    return o;
}

// --- the rename search

bool is_rename_separator(char32_t c) {
    return core::is_space(c) || c == U'，' || c == U',' || c == U'。';
}

bool is_rename_lead(char32_t c) {
    return c == U'把' || c == U'将';
}

// Where a rename match that uses the keyword at code point k can start at the earliest, or
// nothing when no start can reach it. A match is: an optional 把/将, white space, a run of
// non-separators, white space, the keyword. So a start reaches k only from within k's run,
// or from the run before it when k opens its run after white space, each with the white
// space and lead word just before that run.
std::optional<std::size_t> earliest_rename_start(const std::u32string& u, std::size_t k) {
    const auto run_start = [&u](std::size_t i) {
        while (i > 0 && !is_rename_separator(u[i - 1])) --i;
        return i;
    };
    const auto space_start = [&u](std::size_t i) {
        while (i > 0 && core::is_space(u[i - 1])) --i;
        return i;
    };
    // The white space before `run` and a lead word before that white space.
    const auto with_lead = [&u, &space_start](std::size_t run) {
        const std::size_t w = space_start(run);
        if (w == run) return run;
        return w > 0 && is_rename_lead(u[w - 1]) ? w - 1 : w;
    };
    const std::size_t s0 = run_start(k);
    if (k > s0) return with_lead(s0);
    const std::size_t w = space_start(s0);
    if (w == s0 || w == 0 || is_rename_separator(u[w - 1])) return std::nullopt;
    return with_lead(run_start(w));
}

}  // namespace

std::string norm(const Json& value) {
    const std::string text = core::text_or_empty(value);
    // Chinese ideographs have no case: only the runs between them go through lower-casing,
    // which keeps a long Chinese sentence from a round trip through the case mapper.
    std::string out, run;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto step = core::utf8_step_at(text, i);
        const char32_t c = step.cp;
        const bool dropped = step.valid && (core::is_space(c) || c == U'「' || c == U'」' ||
                                            c == U'“' || c == U'”' || c == U'（' || c == U'）' ||
                                            c == U'(' || c == U')' || c == U'"' || c == U'\'');
        if (!dropped) {
            if (step.valid && core::is_cjk(c)) {
                if (!run.empty()) out += core::lower(run);
                run.clear();
                out.append(text, i, step.len);
            } else {
                run.append(text, i, step.len);
            }
        }
        i += step.len;
    }
    if (!run.empty()) out += core::lower(run);
    return out;
}

namespace detail {

const core::Regex& rename_regex() {
    return patterns().rename;
}

// A plain search of the rename pattern retries at every position of a long run and scans the
// run again each time. Every match ends with the rename tail (keyword, verb, new name), and
// starts at most one run and its lead before that keyword, so the search starts there: at the
// first tail that some start can reach. Earlier positions cannot match.
std::optional<core::Match> search_rename(std::string_view sentence) {
    const Patterns& p = patterns();
    if (!contains_any(sentence, RENAME_KEYWORDS)) return std::nullopt;
    std::u32string u;
    try {
        u = core::decode_utf8(sentence);
    } catch (const core::Utf8Error&) {
        return std::nullopt;  // the engine takes no such text either
    }
    std::size_t from = 0;
    while (from <= u.size()) {
        const auto tail = search(p.rename_tail, sentence, from);
        if (!tail) return std::nullopt;
        const auto k = static_cast<std::size_t>(tail->start());
        if (const auto start = earliest_rename_start(u, k))
            return search(p.rename, sentence, *start);
        from = k + 1;
    }
    return std::nullopt;
}

}  // namespace detail

std::optional<Json> _assistant_layout_command_v2(const Json& text, const Json& context) {
    const Json& ctx = as_record(context);
    if (!editor_is_open(ctx)) return std::nullopt;
    const std::string s = core::strip(core::text_or_empty(text));
    if (auto reply = whole_sentence_reply(s)) return reply;
    if (contains_any(s, HOW_TO_WORDS)) return std::nullopt;

    const Target target = resolve_target(s, reported_labels(ctx));
    if (auto reply = rename_reply(s, target)) return reply;
    const std::string collapsed = collapse_spaces(s);
    if (auto reply = ordinal_select_reply(collapsed)) return reply;

    std::optional<Operation> operation = main_operation(s, collapsed, target);
    if (!operation) return std::nullopt;

    Json command = Json::object();
    if (!target.field.empty()) command["field"] = target.field;
    // A content change names one field only.
    if (target.field_hits.size() >= 2 && operation->action != "content")
        command["fields"] = target.field_hits;
    if (!target.scope.empty()) command["scope"] = target.scope;
    for (auto& [key, value] : operation->keys.items()) command[key] = value;
    command["action"] = operation->action;

    std::string name;
    if (!target.field.empty())
        name = target.field;
    else if (!target.scope.empty())
        name = "全部" + std::string(scope_display_name(target.scope));
    else
        name = CURRENT_FIELD_NAME;
    return layout_reply(std::move(command), name);
}

std::optional<Json> _assistant_layout_command(const Json& text, const Json& context) {
    const Json& ctx = as_record(context);
    if (!editor_is_open(ctx)) return std::nullopt;
    const std::string s = core::strip(core::text_or_empty(text));
    if (equals_any(s, HELP_PHRASES)) return answer(FIRST_HELP_TEXT);
    if (s.empty() || contains_any(s, HOW_TO_WORDS)) return std::nullopt;
    if (auto type = first_add_type(s)) return add_field_reply(*type);

    const std::string field = first_target(s, reported_labels(ctx));
    std::optional<Operation> operation = first_operation(collapse_spaces(s));
    if (!operation) return std::nullopt;

    Json command = Json::object();
    command["field"] = field;
    for (auto& [key, value] : operation->keys.items()) command[key] = value;
    command["action"] = operation->action;
    return layout_reply(std::move(command), field.empty() ? CURRENT_FIELD_NAME : field);
}

}  // namespace vornel::assistant::layout_commands
