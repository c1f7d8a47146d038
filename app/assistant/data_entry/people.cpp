#include "assistant/data_entry/people.h"

#include "assistant/data_entry/text_work.h"
#include "assistant/surnames/chinese_names.h"
#include "core/pyvalue.h"
#include "core/regex.h"
#include "core/text.h"
#include "recognition/inline_names.h"

#include <array>
#include <utility>

namespace vornel::assistant::data_entry {

namespace {

using core::Json;

// What is stripped from both ends of a name token (the wide set) and of a part of a names
// line (the short set).
constexpr std::string_view WIDE_STRIP_CHARS = " \u3000:：,，。.、；;()（）";
constexpr std::string_view SHORT_STRIP_CHARS = " \u3000:：，。；;";
// What is stripped from the address before a lone name header.
constexpr std::string_view BEFORE_NAME_HEADER_STRIP_CHARS = " ，。:";

// Tokens of the names part that are labels, not names.
constexpr std::array<std::string_view, 20> STOP_WORDS = {
    "详细地址", "共同",   "名字", "联系人", "名称", "年龄",     "祈福人", "性别",   "手机", "电话",
    "姓名",     "申请人", "标签", "家庭",   "备注", "联系方式", "地址",   "身份证", "户主", "住址"};

// Words of a message that only asks how it would be read.
constexpr std::array<std::string_view, 5> QUESTION_WORDS = {"怎么识别", "如何识别", "能识别",
                                                            "识别吗", "这个怎么"};
// The word of a message meant for the batch table.
constexpr std::string_view BATCH_WORD = "批量";
// Words of a message that asks how the names are laid out.
constexpr std::array<std::string_view, 7> LAYOUT_WORDS = {"排列", "每行", "上下", "左右",
                                                          "三行", "两行", "一行"};
// Words of the template labels that receive the names and the address, and the keys used
// when no label has them.
constexpr std::array<std::string_view, 3> NAME_LABEL_WORDS = {"姓名", "名字", "名称"};
constexpr std::array<std::string_view, 2> ADDRESS_LABEL_WORDS = {"地址", "住址"};
constexpr std::string_view DEFAULT_NAME_LABEL = "名称";
constexpr std::string_view DEFAULT_ADDR_LABEL = "地址";

// How many polite prefixes the clean-up removes at most.
constexpr int POLITE_PREFIX_PASSES = 3;
// The shortest line that can be an address.
constexpr std::size_t MIN_ADDRESS_LINE = 5;
// Characters that join two names in a chunk.
constexpr std::u32string_view NAME_JOINERS = U"和及与";

// Each pattern compiled once, on first use.
template <const std::string_view& PATTERN>
const core::Regex& compiled() {
    static const core::Regex re(PATTERN);
    return re;
}

bool is_stop_word(std::string_view token) {
    for (std::string_view word : STOP_WORDS) {
        if (token == word) return true;
    }
    return false;
}

bool has_address_char(std::string_view text) {
    return detail::search(compiled<ADDRESS_CHAR_PATTERN>(), text).has_value();
}

// The trimmed, non-blank lines of a text.
std::vector<std::string> content_lines(std::string_view text) {
    std::vector<std::string> out;
    for (const std::string& line : core::splitlines(text)) {
        std::string trimmed = core::strip(line);
        if (!trimmed.empty()) out.push_back(std::move(trimmed));
    }
    return out;
}

// The line clean-up of the inline splitter without its cut, for a text its patterns cannot
// finish: CR removed, lines at LF trimmed, blank ones dropped.
std::string trimmed_lines(std::string_view text) {
    std::vector<std::string> out;
    for (const std::string& line : core::split(core::replace(text, "\r", ""), "\n")) {
        std::string trimmed = core::strip(line);
        if (!trimmed.empty()) out.push_back(std::move(trimmed));
    }
    return core::join(out, "\n");
}

// Step 1: the trimmed message with names and addresses on their own lines, the polite
// prefixes and the count lines gone; empty when nothing is left.
std::string cleaned_message(const std::string& message) {
    std::string raw = core::strip(message);
    try {
        raw = recognition::_split_inline_name_address(raw);
    } catch (const core::RegexError&) {
        raw = trimmed_lines(raw);  // a matching limit: no line is cut
    }
    for (int pass = 0; pass < POLITE_PREFIX_PASSES; ++pass) {
        std::string shorter = detail::sub(compiled<POLITE_PREFIX_PATTERN>(), "", raw, 1);
        if (shorter == raw) break;
        raw = std::move(shorter);
    }
    if (raw.empty()) return raw;
    std::vector<std::string> kept;
    for (std::string& line : core::splitlines(raw)) {
        if (!detail::full_match(compiled<COUNT_LINE_PATTERN>(), line))
            kept.push_back(std::move(line));
    }
    return core::strip(core::join(kept, "\n"));
}

struct Header {
    std::ptrdiff_t start = 0;
    std::ptrdiff_t end = 0;
};

std::optional<Header> find_header(const core::Regex& re, std::string_view raw) {
    const std::optional<core::Match> found = detail::search(re, raw);
    if (!found) return std::nullopt;
    return Header{found->start(), found->end()};
}

struct Parts {
    std::string name_text;
    std::string addr_text;
};

// Step 4: with no header, the first line that yields names and the first address-like line.
std::optional<Parts> read_lines(const std::string& raw) {
    std::string name_line;
    std::string addr_line;
    for (const std::string& line : content_lines(raw)) {
        const std::string compact =
            core::strip(detail::sub(compiled<FIELD_LABEL_PREFIX_PATTERN>(), "", line, 1));
        const bool address_like =
            has_address_char(compact) && core::length(compact) >= MIN_ADDRESS_LINE;
        if (address_like && addr_line.empty()) {
            addr_line = compact;
            continue;
        }
        if (!name_line.empty() || address_like) continue;
        std::vector<std::string> collected;
        for (const std::string& part : detail::split(compiled<LIST_SEPARATOR_PATTERN>(), compact)) {
            const std::string piece = core::strip(core::strip(part), SHORT_STRIP_CHARS);
            if (piece.empty()) continue;
            for (std::string& name : detail::split_name_chunk(piece)) {
                if (detail::is_person_name(name)) collected.push_back(std::move(name));
            }
        }
        if (!collected.empty()) name_line = core::join(collected, "、");
    }
    if (name_line.empty() || addr_line.empty()) return std::nullopt;
    return Parts{std::move(name_line), std::move(addr_line)};
}

// Step 3: the names part and the address part by the headers found.
std::optional<Parts> split_parts(const std::string& raw, const std::optional<Header>& name_header,
                                 const std::optional<Header>& addr_header) {
    if (!name_header && !addr_header) return read_lines(raw);
    if (name_header && addr_header) {
        if (name_header->start <= addr_header->start) {
            return Parts{core::slice(raw, name_header->end, addr_header->start),
                         core::slice(raw, addr_header->end)};
        }
        return Parts{core::slice(raw, name_header->end),
                     core::slice(raw, addr_header->end, name_header->start)};
    }
    if (addr_header) {
        return Parts{core::slice(raw, 0, addr_header->start), core::slice(raw, addr_header->end)};
    }
    const std::string before = core::strip(core::strip(core::slice(raw, 0, name_header->start)),
                                           BEFORE_NAME_HEADER_STRIP_CHARS);
    std::string after = core::slice(raw, name_header->end);
    if (before.empty() || after.empty() || !has_address_char(before)) return std::nullopt;
    return Parts{std::move(after), before};
}

// Removes a trailing run of the pattern. The run is found by a scan from the end first, so
// that the pattern only ever searches the run itself: on a text with long separator runs
// inside it, a search over the whole text would retry the same run from each of its
// characters.
std::string without_trailing_run(const std::string& text) {
    const std::u32string chars = core::decode_utf8(text);
    std::size_t start = chars.size();
    while (start > 0) {
        const char32_t c = chars[start - 1];
        if (!core::is_space(c) && std::u32string_view(U"。；;，,").find(c) == std::u32string::npos)
            break;
        --start;
    }
    if (start == chars.size()) return text;
    const std::string head = core::encode_utf8(std::u32string_view(chars).substr(0, start));
    const std::string tail = core::encode_utf8(std::u32string_view(chars).substr(start));
    return head + detail::sub(compiled<ADDRESS_TRAILING_PATTERN>(), "", tail, 1);
}

// Step 5: the names of the names part, in order.
std::vector<std::string> read_names(std::string text) {
    text = detail::sub(compiled<BRACKET_REMARK_PATTERN>(), " ", text);
    text = detail::cut_at_first(compiled<NAME_CUT_PATTERN>(), text);
    text = detail::sub(compiled<NAME_HEADER_WORDS_PATTERN>(), " ", text);
    text = detail::sub(compiled<SURNAME_GIVEN_PATTERN>(), "\\1\\2", text);
    text = detail::sub(compiled<FINAL_TITLE_PATTERN>(), "", text, 1);
    text = detail::sub(compiled<PEOPLE_COUNT_PATTERN>(), " ", text);
    text = detail::sub(compiled<SEPARATOR_RUN_PATTERN>(), " ", text);
    std::vector<std::string> names;
    for (const std::string& token : core::split_ws(text)) {
        const std::string value = core::strip(core::strip(token), WIDE_STRIP_CHARS);
        if (value.empty() || is_stop_word(value)) continue;
        for (std::string& name : detail::split_name_chunk(value)) {
            if (detail::is_person_name(name)) names.push_back(std::move(name));
        }
    }
    return names;
}

// Step 6: the one address of the address part.
std::string read_address(std::string text) {
    text = detail::sub(compiled<ADDRESS_LEADING_PATTERN>(), "", text, 1);
    text = detail::cut_at_first(compiled<ADDRESS_FIELD_CUT_PATTERN>(), text);
    text = detail::cut_at_first(compiled<ADDRESS_WORDS_CUT_PATTERN>(), text);
    text = without_trailing_run(text);
    return core::join(content_lines(text), " ");
}

// Step 7: an address first and the names on the lines below it. True when it applied.
bool read_names_below_address(const std::string& addr_text, std::vector<std::string>& names,
                              std::string& address) {
    const std::vector<std::string> lines = content_lines(addr_text);
    if (lines.size() < 2) return false;
    std::vector<std::string> collected;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        for (const std::string& part :
             detail::split(compiled<LIST_SEPARATOR_PATTERN>(), lines[i])) {
            std::string piece = core::strip(core::strip(part), WIDE_STRIP_CHARS);
            if (detail::is_person_name(piece)) collected.push_back(std::move(piece));
        }
    }
    if (collected.empty() || collected.size() < lines.size() - 1) return false;
    names = std::move(collected);
    address = core::strip(lines.front(), WIDE_STRIP_CHARS);
    return true;
}

std::vector<std::string> context_labels(const Json& context) {
    std::vector<std::string> labels;
    const Json& fields = core::member(context, "fields");
    if (!fields.is_array()) return labels;
    for (const Json& field : fields) labels.push_back(detail::text_arg(field));
    return labels;
}

template <std::size_t N>
std::string first_label_with(const std::vector<std::string>& labels,
                             const std::array<std::string_view, N>& words,
                             std::string_view fallback) {
    for (const std::string& label : labels) {
        if (detail::contains_any(label, words)) return label;
    }
    return std::string(fallback);
}

std::vector<std::string> display_names(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const std::string& name : names) out.push_back(_assistant_display_name(Json(name)));
    return out;
}

std::string batch_message(std::size_t count) {
    std::string message = "识别到 " + std::to_string(count) + " 个名字，正在加入批量表格。";
    if (count > BATCH_ROW_LIMIT) {
        message += "本次先加入前 " + std::to_string(BATCH_ROW_LIMIT) + " 个，其余 " +
                   std::to_string(count - BATCH_ROW_LIMIT) + " 个请再发一次。";
    }
    return message;
}

// Step 8: the reply for the names and the address.
Json people_reply(const std::string& raw, const std::vector<std::string>& names,
                  const std::string& address, const Json& context, NameLayoutSlot* pending) {
    const std::vector<std::string> labels = context_labels(context);
    const std::string name_label = first_label_with(labels, NAME_LABEL_WORDS, DEFAULT_NAME_LABEL);
    const std::string addr_label =
        first_label_with(labels, ADDRESS_LABEL_WORDS, DEFAULT_ADDR_LABEL);
    const std::string count = std::to_string(names.size());

    if (detail::contains_any(raw, QUESTION_WORDS)) {
        Json out = detail::reply("get_current_state");
        out["message"] = "识别结果：" + name_label + "＝" + core::join(names, "、") + "；" +
                         addr_label + "＝" + address +
                         "。不修改当前模板，需要填入请去掉“怎么识别”后再发一次。";
        return out;
    }
    if (raw.find(BATCH_WORD) != std::string::npos) {
        Json rows = Json::array();
        for (std::size_t i = 0; i < names.size() && i < BATCH_ROW_LIMIT; ++i) {
            rows.push_back(detail::name_address_values(
                name_label, _assistant_display_name(Json(names[i])), addr_label, address));
        }
        Json out = detail::reply("add_batch_rows");
        out["args"] = Json{{"rows", std::move(rows)}};
        out["message"] = batch_message(names.size());
        return out;
    }
    if (names.size() >= 2 && detail::contains_any(raw, LAYOUT_WORDS)) {
        if (pending != nullptr)
            pending->set(NameLayoutQuestion{names, address, name_label, addr_label});
        Json out = detail::reply("get_current_state");
        out["message"] = "识别到 " + count +
                         " 个名字、1 个地址。请选择排列方式：每行几个，或回复“三行”“上3个下2个”。";
        out["suggestions"] = _assistant_layout_suggestions(std::nullopt, false, false,
                                                           static_cast<std::int64_t>(names.size()));
        return out;
    }
    Json out = detail::reply("fill_fields");
    out["args"] = Json{
        {"values", detail::name_address_values(name_label, core::join(display_names(names), "\n"),
                                               addr_label, address)}};
    out["message"] = "已识别 " + count + " 个名字和 1 个地址，已填入当前模板。";
    return out;
}

std::optional<Json> parse_people(const std::string& message, const Json& context,
                                 NameLayoutSlot* pending) {
    const std::string raw = cleaned_message(message);
    if (raw.empty()) return std::nullopt;
    const std::optional<Header> name_header = find_header(compiled<NAME_HEADER_PATTERN>(), raw);
    const std::optional<Header> addr_header = find_header(compiled<ADDRESS_HEADER_PATTERN>(), raw);
    const std::optional<Parts> parts = split_parts(raw, name_header, addr_header);
    if (!parts) return std::nullopt;
    std::vector<std::string> names = read_names(parts->name_text);
    std::string address = read_address(parts->addr_text);
    if (names.empty() && addr_header && !name_header) {
        read_names_below_address(parts->addr_text, names, address);
    }
    if (names.empty() || address.empty()) return std::nullopt;
    return people_reply(raw, names, address, context, pending);
}

}  // namespace

namespace detail {

bool is_person_name(std::string_view text) {
    const std::size_t length = core::length(text);
    return length >= 2 && length <= 4 && full_match(compiled<PEOPLE_NAME_PATTERN>(), text);
}

std::vector<std::string> split_name_chunk(std::string_view chunk) {
    const std::u32string value = core::decode_utf8(core::strip_view(chunk));
    const std::size_t n = value.size();
    if (n == 0) return {};
    if (n <= 4) return {core::encode_utf8(value)};
    // The rule splits the text after a taken joiner by the same rule again. The result for
    // the rest of the chunk from one position on does not depend on what came before, so it
    // is worked out once per position, from the end towards the start: next[s] is the length
    // of the first name of the rest from s (0: that rest gives no names), and whole[s] says
    // that the text after that name is the last name, whole. A long chunk costs a few steps
    // per character and no recursion.
    std::vector<std::size_t> next(n + 1, 0);
    std::vector<bool> last(n + 1, false);
    const auto surname = [](char32_t c) { return SURNAMES.count(c) != 0; };
    for (std::size_t s = n - 5 + 1; s-- > 0;) {
        if (!surname(value[s])) continue;
        for (std::size_t left = 2; left <= 4; ++left) {
            const std::size_t at = s + left;
            if (NAME_JOINERS.find(value[at]) == std::u32string_view::npos) continue;
            const std::size_t right = at + 1;
            if (right >= n || !surname(value[right])) continue;
            if (n - right <= 4) {
                next[s] = left;
                last[s] = true;
                break;
            }
            if (next[right] != 0) {
                next[s] = left;
                break;
            }
        }
    }
    std::vector<std::string> names;
    std::size_t s = 0;
    if (next[0] == 0) return names;
    while (true) {
        names.push_back(core::encode_utf8(std::u32string_view(value).substr(s, next[s])));
        const std::size_t right = s + next[s] + 1;
        if (last[s]) {
            names.push_back(core::encode_utf8(std::u32string_view(value).substr(right)));
            return names;
        }
        s = right;
    }
}

}  // namespace detail

std::optional<core::Json> _assistant_parse_people(const core::Json& text, const core::Json& context,
                                                  NameLayoutSlot* pending) {
    return parse_people(detail::text_arg(text), context, pending);
}

std::vector<std::string> _assistant_split_name_chunk(const core::Json& chunk) {
    return detail::split_name_chunk(detail::text_arg(chunk));
}

std::string _assistant_display_name(const core::Json& name) {
    const std::string trimmed = core::strip(detail::text_arg(name));
    const std::u32string chars = core::decode_utf8(trimmed);
    if (chars.size() != 2) return trimmed;
    return core::encode_utf8(chars[0]) + " " + core::encode_utf8(chars[1]);
}

}  // namespace vornel::assistant::data_entry
