// Question normalisation and synonym expansion.
#include "assistant/intent/local_intent.h"

#include "core/text.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>

namespace vornel::assistant::local_intent {

const TextMap _LOCAL_SYNONYMS = {
    {"手机扫码打不开", "手机连不上"},
    {"扫码打不开", "手机连不上"},
    {"打印不出来", "打印没反应"},
    {"打不出纸", "打印没反应"},
    {"删除一条记录", "删除记录"},
    {"删一条记录", "删除记录"},
    {"换打印机", "打印机设置"},
    {"字太小", "字体设置"},
    {"字体太小", "字体设置"},
    {"字号太小", "字体设置"},
    {"字被切", "边界"},
    {"文字被切", "边界"},
    {"加标签", "标签"},
    {"数据会丢", "数据与隐私"},
    {"打不出来", "打印没反应"},
    {"打不出", "打印没反应"},
    {"打不开", "启动"},
    {"卡死", "卡住"},
    {"选不中", "不能选中"},
    {"选不了", "不能选中"},
    {"点不了", "不能点击"},
    {"锁住", "锁定"},
    {"锁死", "锁定"},
    {"解不开", "解锁"},
    {"解不了", "解锁"},
    {"清不掉", "清除"},
    {"清除不了", "清除"},
    {"锁了", "锁定"},
    {"模板锁定", "图层锁定"},
    {"模板锁", "图层锁定"},
    {"图层锁", "图层锁定"},
    {"咋办", "怎么处理"},
    {"咋", "怎么"},
    {"弄", "设置"},
    {"整", "设置"},
};

const std::vector<std::string> _FILLERS = {
    "请问", "麻烦", "帮我", "帮忙", "我想", "可不可以", "能不能", "一下", "呀", "啊", "呢", "吧",
};

namespace {

// Which code points (folded to 16 bits) may stand in a text: a phrase with a character that
// cannot is skipped without a search through the text. A replacement only adds the
// characters of what it writes, so the set may claim more than the text holds, never less.
// Every valid character of a text is read as itself, also after bytes that are not UTF-8.
class CharsPresent {
  public:
    explicit CharsPresent(std::string_view text) { add(text); }
    void add(std::string_view text) {
        for (std::size_t i = 0; i < text.size();) {
            const core::Utf8Step step = core::utf8_step_at(text, i);
            bits_[step.cp & 0xFFFF] = true;
            i += step.len;
        }
    }
    bool may_hold(std::string_view phrase) const {
        for (std::size_t i = 0; i < phrase.size();) {
            const core::Utf8Step step = core::utf8_step_at(phrase, i);
            if (!bits_[step.cp & 0xFFFF]) return false;
            i += step.len;
        }
        return true;
    }

  private:
    std::bitset<0x10000> bits_;
};

// Replaces every occurrence of phrase in value and tells whether there was one; a phrase
// that does not occur costs no copy.
bool replace_in(std::string& value, CharsPresent& present, std::string_view phrase,
                std::string_view replacement) {
    if (!present.may_hold(phrase) || !core::contains(value, phrase)) return false;
    value = core::replace(value, phrase, replacement);
    present.add(replacement);
    return true;
}

bool kept(char32_t c) {
    return core::is_alnum(c) || core::is_cjk(c);
}

// The plain form: the whole text lower-cased at once, then filtered.
std::string norm_whole(std::string_view text) {
    const std::string lowered = core::lower(text);
    std::string out;
    out.reserve(lowered.size());
    for (std::size_t i = 0; i < lowered.size();) {
        const core::Utf8Step step = core::utf8_step_at(lowered, i);
        // A byte run that is not UTF-8 is no character of any kept kind: it is dropped.
        if (step.valid && kept(step.cp)) out.append(lowered, i, step.len);
        i += step.len;
    }
    return out;
}

// What the plain form makes of one character of the Basic Multilingual Plane standing on
// its own, learnt at its first occurrence and kept for the run: the character itself, or
// nothing, or another text (which is then computed each time). Punctuation and kana are most
// of the characters that are neither ASCII nor ideographs, so a document or a long request
// pays the Unicode library once per distinct character instead of once per character.
class SingleCharForms {
  public:
    enum Form : std::uint8_t { unknown = 0, itself, nothing, other };
    Form of(char32_t cp, std::string_view bytes) {
        std::atomic<std::uint8_t>& slot = forms_[cp];
        auto form = static_cast<Form>(slot.load(std::memory_order_relaxed));
        if (form != unknown) return form;
        const std::string whole = norm_whole(bytes);
        form = whole == bytes ? itself : whole.empty() ? nothing : other;
        // Every thread that learns a character learns the same form.
        slot.store(form, std::memory_order_relaxed);
        return form;
    }

  private:
    std::array<std::atomic<std::uint8_t>, 0x10000> forms_{};
};

SingleCharForms& single_char_forms() {
    static SingleCharForms forms;
    return forms;
}

}  // namespace

std::string _norm(std::string_view text) {
    // The only context-dependent lower-case mapping is the final form of capital sigma;
    // without it every code point lowers on its own, so ASCII and the ideographs, which are
    // nearly all of the text, skip the Unicode library.
    if (text.find("\xce\xa3") != std::string_view::npos) return norm_whole(text);
    std::string out;
    out.reserve(text.size());
    // Characters that stay as they are are copied a run at a time.
    std::size_t run = 0;
    const auto flush = [&](std::size_t end) {
        if (end > run) out.append(text, run, end - run);
    };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
                ++i;
                continue;
            }
            flush(i);
            if (byte >= 'A' && byte <= 'Z') out += static_cast<char>(byte + 32);
            run = ++i;
            continue;
        }
        if (byte >= 0xE4 && byte <= 0xE9 && i + 2 < text.size()) {
            // Lead bytes E4 (from B8 on) to E9 with two continuation bytes: U+4E00-U+9FFF,
            // the ideographs, which stay.
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            const auto b2 = static_cast<unsigned char>(text[i + 2]);
            if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80 && (byte != 0xE4 || b1 >= 0xB8)) {
                i += 3;
                continue;
            }
        }
        const core::Utf8Step step = core::utf8_step_at(text, i);
        if (step.valid) {
            const std::string_view bytes = text.substr(i, step.len);
            SingleCharForms::Form form = SingleCharForms::itself;
            if (!core::is_cjk(step.cp)) {
                form = step.cp < 0x10000 ? single_char_forms().of(step.cp, bytes)
                                         : SingleCharForms::other;
            }
            if (form == SingleCharForms::itself) {
                i += step.len;
                continue;
            }
            flush(i);
            if (form == SingleCharForms::other) out += norm_whole(bytes);
        } else {
            // A byte run that is not UTF-8 is no character of any kept kind: it is dropped.
            flush(i);
        }
        i += step.len;
        run = i;
    }
    flush(text.size());
    return out;
}

std::string _expand(std::string_view text) {
    return _expand(text, builtin_knowledge());
}

std::string _expand(std::string_view text, const KnowledgeSource& source) {
    return detail::expand_corrected(detail::corrected_trimmed(text, source), source, nullptr);
}

namespace detail {

std::optional<std::string> try_correct_typos(std::string_view text, const KnowledgeSource& source) {
    try {
        return source.correct_typos(text);
    } catch (...) {
        return std::nullopt;
    }
}

std::string corrected_trimmed(std::string_view text, const KnowledgeSource& source) {
    std::string value = core::strip(text);
    // The knowledge base cannot be reached: the expansion goes on uncorrected.
    if (std::optional<std::string> corrected = try_correct_typos(value, source)) return *corrected;
    return value;
}

std::string expand_corrected(std::string value, const KnowledgeSource& source,
                             std::vector<std::string>* written) {
    // Each step replaces in the result of the one before, in table order; a phrase that
    // cannot occur is passed over, so a long text is searched only for the phrases whose
    // characters it holds.
    CharsPresent present(value);
    for (const auto& [phrase, replacement] : _LOCAL_SYNONYMS) {
        if (replace_in(value, present, phrase, replacement) && written) {
            written->push_back(_norm(replacement));
        }
    }
    try {
        for (const auto& [alias, canonical] : source.aliases_longest_first()) {
            if (alias.empty()) continue;  // an empty alias would match between every character
            if (replace_in(value, present, alias, canonical) && written) {
                written->push_back(_norm(canonical));
            }
        }
    } catch (...) {
        // A failing alias step keeps the text as it stood before the failing replacement.
    }
    for (const std::string& filler : _FILLERS) {
        replace_in(value, present, filler, "");
    }
    return value;
}

}  // namespace detail

}  // namespace vornel::assistant::local_intent
