// Question normalisation and synonym expansion.
#include "assistant/intent/local_intent.h"

#include "core/text.h"

#include <bitset>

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

// Replaces every occurrence of phrase in value; a phrase that does not occur costs no copy.
void replace_in(std::string& value, CharsPresent& present, std::string_view phrase,
                std::string_view replacement) {
    if (!present.may_hold(phrase) || value.find(phrase) == std::string::npos) return;
    value = core::replace(value, phrase, replacement);
    present.add(replacement);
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

}  // namespace

std::string _norm(std::string_view text) {
    // The only context-dependent lower-case mapping is the final form of capital sigma;
    // without it every code point lowers on its own, so ASCII and the ideographs, which are
    // nearly all of the text, skip the Unicode library.
    if (text.find("\xce\xa3") != std::string_view::npos) return norm_whole(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            const char c = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
            ++i;
            continue;
        }
        const core::Utf8Step step = core::utf8_step_at(text, i);
        if (step.valid) {
            if (core::is_cjk(step.cp)) {
                out.append(text, i, step.len);
            } else {
                out += norm_whole(text.substr(i, step.len));
            }
        }
        i += step.len;
    }
    return out;
}

std::string _expand(std::string_view text) {
    return _expand(text, builtin_knowledge());
}

std::string _expand(std::string_view text, const KnowledgeSource& source) {
    std::string value = core::strip(text);
    try {
        value = source.correct_typos(value);
    } catch (...) {
        // The knowledge base cannot be reached: the expansion goes on uncorrected.
    }
    // Each step replaces in the result of the one before, in table order; a phrase that
    // cannot occur is passed over, so a long text is searched only for the phrases whose
    // characters it holds.
    CharsPresent present(value);
    for (const auto& [phrase, replacement] : _LOCAL_SYNONYMS) {
        replace_in(value, present, phrase, replacement);
    }
    try {
        for (const auto& [alias, canonical] : source.aliases_longest_first()) {
            if (alias.empty()) continue;  // an empty alias would match between every character
            replace_in(value, present, alias, canonical);
        }
    } catch (...) {
        // A failing alias step keeps the text as it stood before the failing replacement.
    }
    for (const std::string& filler : _FILLERS) {
        replace_in(value, present, filler, "");
    }
    return value;
}

}  // namespace vornel::assistant::local_intent
