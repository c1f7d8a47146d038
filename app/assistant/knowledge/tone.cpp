// The reply tone pass: salutation, how-to opener and one-sentence-a-line layout.
#include "assistant/knowledge/tone.h"

#include "core/regex.h"
#include "core/text.h"

namespace vornel::assistant::tone {

namespace {

// Every public step starts here, so text that is not valid UTF-8 is decoded lossily before any
// character-wise cutting or matching.
std::string well_formed(std::string_view text) {
    if (core::is_valid_utf8(text)) return std::string(text);
    return core::decode_lossy(text);
}

template <std::size_t N>
bool starts_with_any(std::string_view text, const std::array<std::string_view, N>& prefixes) {
    for (std::string_view p : prefixes) {
        // substr clamps to the text's size, so a text shorter than the prefix just fails to match.
        if (text.substr(0, p.size()) == p) return true;
    }
    return false;
}

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
    for (std::string_view w : words) {
        if (text.find(w) != std::string_view::npos) return true;
    }
    return false;
}

// Cuts text after every occurrence of one of the marks; each mark stays with the piece
// before it, and the text after the last mark is the last piece (possibly empty).
template <std::size_t N>
std::vector<std::string> cut_after(std::string_view text,
                                   const std::array<std::string_view, N>& marks) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    std::size_t at = 0;
    // Advances one whole UTF-8 character at a time and compares it with each mark, so a mark is a
    // single character and never matches inside another character's bytes. For example, "好。吗"
    // gives "好。" and "吗", and "好。" gives "好。" and "".
    while (at < text.size()) {
        const std::size_t step = core::utf8_step_at(text, at).len;
        const std::string_view ch = text.substr(at, step);
        at += step;
        for (std::string_view m : marks) {
            if (ch == m) {
                pieces.emplace_back(text.substr(from, at - from));
                from = at;
                break;
            }
        }
    }
    pieces.emplace_back(text.substr(from));
    return pieces;
}

const core::Regex& numbered_item() {
    // Compiled once on first use; a function-local static is initialised thread-safely.
    static const core::Regex pattern{NUMBERED_ITEM_PATTERN};
    return pattern;
}

}  // namespace

bool _already_styled(std::string_view text) {
    return starts_with_any(core::lstrip(well_formed(text)), BUDDHIST_OPENERS);
}

std::vector<std::string> _split_sentences(std::string_view line) {
    std::vector<std::string> out;
    for (const std::string& piece : cut_after(well_formed(line), SENTENCE_ENDS)) {
        std::string sentence = core::strip(piece);
        // Stripping and skipping empties drops the empty last piece that cut_after leaves when the
        // line ends on a mark.
        if (!sentence.empty()) out.push_back(std::move(sentence));
    }
    return out;
}

std::vector<std::string> _wrap_long(std::string_view sentence_text, int limit) {
    const std::string sentence = well_formed(sentence_text);
    if (static_cast<long long>(core::length(sentence)) <= limit) return {sentence};
    std::vector<std::string> lines;
    std::string current;
    std::size_t current_length = 0;
    // Greedy packing appends the pieces that end in a comma or enumeration comma until the next
    // one would push the line over limit code points. A piece is never split, so one longer than
    // limit becomes its own line. With limit 5, "甲乙，丙丁戊，己" (8 long) gives "甲乙，" and "丙丁戊，己".
    for (const std::string& piece : cut_after(sentence, BREAK_POINTS)) {
        if (piece.empty()) continue;
        const std::size_t piece_length = core::length(piece);
        if (!current.empty() && static_cast<long long>(current_length + piece_length) > limit) {
            std::string line = core::strip(current);
            if (!line.empty()) lines.push_back(std::move(line));
            current = piece;
            current_length = piece_length;
        } else {
            current += piece;
            current_length += piece_length;
        }
    }
    std::string last = core::strip(current);
    if (!last.empty()) lines.push_back(std::move(last));
    if (lines.empty()) return {sentence};
    return lines;
}

std::string _format_body(std::string_view text) {
    std::vector<std::string> out;
    for (const std::string& line : core::splitlines(well_formed(text))) {
        std::string raw = core::rstrip(line);
        const std::string stripped = core::strip(line);
        // A run of blank input lines becomes at most one empty entry, and none appears before the
        // first text.
        if (stripped.empty()) {
            if (!out.empty() && !out.back().empty()) out.emplace_back();
        } else if (starts_with_any(raw, VERBATIM_STARTS) ||
                   starts_with_any(stripped, LIST_MARKERS)) {
            out.push_back(std::move(raw));
        } else if (numbered_item().match(raw)) {
            out.push_back(std::move(raw));
        } else {
            for (const std::string& sentence : _split_sentences(stripped)) {
                for (std::string& part : _wrap_long(sentence)) out.push_back(std::move(part));
            }
        }
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    // The joined result has no trailing blank line and never two blank lines in a row.
    std::vector<std::string> lines;
    for (std::string& line : out) {
        if (line.empty() && !lines.empty() && lines.back().empty()) continue;
        lines.push_back(std::move(line));
    }
    return core::join(lines, "\n");
}

bool _should_greet(std::string_view user_text) {
    const std::string value = core::lower(core::strip(well_formed(user_text)));
    if (value.empty()) return false;
    // An opener counts only at the start of the user's text, a greeting word anywhere in it.
    if (starts_with_any(value, BUDDHIST_OPENERS)) return true;
    return contains_any(value, _GREETING_WORDS);
}

std::string apply_buddhist_tone(std::string_view text, std::string_view user_text) {
    const std::string value = core::strip(well_formed(text));
    // Already-styled replies, structured ones, and any reply holding a code fence come back
    // stripped but otherwise unchanged, with no salutation even when the user greeted.
    if (value.empty() || _already_styled(value)) return value;
    if (starts_with_any(value, STRUCTURED_STARTS)) return value;
    if (value.find(CODE_FENCE) != std::string::npos) return value;
    std::string body = _format_body(value);
    // Error words are looked for in the reply, how-to starts in the formatted body. For example,
    // user "你好" with reply "打印失败。请检查纸张。" gives "阿弥陀佛。可以这样处理：\n打印失败。\n请检查纸张。", and the salutation
    // joins the first line directly.
    if (contains_any(value, _ERROR_WORDS) && !starts_with_any(body, HOW_TO_STARTS)) {
        body = std::string(HOW_TO_OPENER) + "\n" + body;
    }
    if (_should_greet(user_text)) return std::string(SALUTATION) + body;
    return body;
}

}  // namespace vornel::assistant::tone
