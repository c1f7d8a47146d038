#include "assistant/surnames/chinese_names.h"

#include "core/text.h"

namespace vornel::assistant {

namespace {

std::unordered_set<char32_t> build_surnames() {
    const std::u32string text = core::decode_utf8(SURNAME_TEXT);
    return {text.begin(), text.end()};
}

}  // namespace

const std::unordered_set<char32_t> SURNAMES = build_surnames();

bool is_surname(std::string_view text) {
    if (text.empty()) return false;
    // The first character lies within the first four bytes; a character cut at the end of
    // them only turns into U+FFFD after it.
    const std::u32string head = core::decode_utf8(core::decode_lossy(text.substr(0, 4)));
    return !head.empty() && SURNAMES.count(head.front()) > 0;
}

}  // namespace vornel::assistant
