// The resolver's chain of rules and the state of one call.
#include "assistant/commands/call.h"
#include "assistant/knowledge/knowledge.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <array>
#include <exception>
#include <stdexcept>
#include <unordered_map>

namespace vornel::assistant::commands {

namespace detail {

namespace {

// The rule chain, in the order the rules are tried; the first reply ends it. The clean-up
// forms the request that the rules after it read and never answers itself.
struct Rule {
    // Label reported in the Resolution and by rule_names. run returns a result that tests true and
    // carries the reply when the rule answers, or an empty one to pass the request on.
    std::string_view name;
    RuleResult (*run)(Call&);
};
// The size must equal the number of entries, which is 84. std::array value-initializes any slot
// left over, leaving a null run pointer that resolve and rule_names would still visit.
constexpr std::array<Rule, 84> CHAIN{{
    // custom templates, before the clean-up
    {"custom_template", custom_template},
    {"clean_up", clean_up},
    // which page is open; starting entry
    {"page_state", page_state},
    {"start_entry", start_entry},
    // input and layout checks
    {"review_input", review_input},
    {"clean_input", clean_input},
    {"preflight_print", preflight_print},
    {"review_layout", review_layout},
    // changing the template; preview right, print skewed
    {"change_template", change_template},
    {"skewed_print", skewed_print},
    // field edit, printer choice, labelled lines
    {"field_edit", field_edit},
    {"printer_choice", printer_choice},
    {"labelled_lines", labelled_lines},
    // custom templates after the clean-up; check-box toggles; greeting
    {"custom_template_again", custom_template_again},
    {"toggle", toggle},
    {"greeting", greeting},
    // print page and tablet template; confirmation words
    {"print_page", print_page},
    {"template_switch", template_switch},
    {"confirmation", confirmation},
    // batch commands
    {"batch_preview", batch_preview},
    {"open_batch_preview", open_batch_preview},
    {"save_batch", save_batch},
    {"clear_batch", clear_batch},
    {"batch_delete_row", batch_delete_row},
    // short commands
    {"short_command", short_command},
    // contact, temple name, update
    {"contact", contact},
    {"temple_name", temple_name},
    {"update_question", update_question},
    {"update_command", update_command},
    // print array; online libraries; template by position, by stored name, after "模板"
    {"print_array", print_array},
    {"online_library", online_library},
    {"template_ordinal", template_ordinal},
    {"template_by_name", template_by_name},
    {"template_after_word", template_after_word},
    // batch, printing, template and history commands
    {"save_to_batch", save_to_batch},
    {"print_current", print_current},
    {"new_template", new_template},
    {"delete_template", delete_template},
    {"printer_by_name", printer_by_name},
    {"clear_history", clear_history},
    {"open_stats", open_stats},
    // diagnosis and statistics
    {"diagnose", diagnose},
    {"stats_question", stats_question},
    {"stats_report", stats_report},
    // tags and deleting records
    {"add_tag", add_tag},
    {"delete_tag", delete_tag},
    {"delete_by_date", delete_by_date},
    {"delete_record", delete_record},
    // opening a screen
    {"open_screen", open_screen},
    // maintenance
    {"save_to_batch_again", save_to_batch_again},
    {"check_update", check_update},
    {"printer_check", printer_check},
    {"backup", backup},
    {"export_history_answer", export_history_answer},
    {"export_command", export_command},
    // theme, making a template, field list
    {"theme", theme},
    {"make_template_answer", make_template_answer},
    {"field_list", field_list},
    // finding and counting records
    {"find_records", find_records},
    {"count_records", count_records},
    // phone access and array contents
    {"phone_access", phone_access},
    {"array_contents_answer", array_contents_answer},
    // knowledge suggestions
    {"knowledge_answer", knowledge_answer},
    // how-to answers and the phone-access switch
    {"array_answer", array_answer},
    {"position_answer", position_answer},
    {"save_to_batch_answer", save_to_batch_answer},
    {"batch_answer", batch_answer},
    {"template_answer", template_answer},
    {"tag_answer", tag_answer},
    {"export_answer", export_answer},
    {"backup_answer", backup_answer},
    {"phone_switch", phone_switch},
    {"phone_answer", phone_answer},
    {"history_answer", history_answer},
    {"shortcut_answer", shortcut_answer},
    {"stats_answer", stats_answer},
    {"update_answer", update_answer},
    {"font_answer", font_answer},
    {"settings_answer", settings_answer},
    // latest records
    {"latest_records", latest_records},
    // closing answers; after them, nothing
    {"print_answer", print_answer},
    {"install_answer", install_answer},
    {"tutorial_answer", tutorial_answer},
    {"help_answer", help_answer},
}};

// Registers a list under the address of its first element. mask and ids later find the list by
// that same address, so callers must pass the registered array itself, never a copy.
template <std::size_t N>
void add_list(std::vector<std::pair<const void*, std::vector<std::string_view>>>& lists,
              const Words<N>& words) {
    lists.emplace_back(words.data(), std::vector<std::string_view>(words.begin(), words.end()));
}

// Single words that the rules test on their own.
constexpr std::array<std::string_view, 2> SINGLE_WORDS{TABLET_WORD, BATCH_WORD};

}  // namespace

// finder_ starts empty and is replaced once words_ holds every distinct word. Each list is
// recorded with its key and word order; numbering and masks are built in the loops that follow.
Vocabulary::Vocabulary() : finder_({}) {
    std::vector<std::pair<const void*, std::vector<std::string_view>>> lists;
    add_list(lists, TEMPLATE_SERVICE_WORDS);
    add_list(lists, PAGE_QUESTION_WORDS);
    add_list(lists, INPUT_CHECK_WORDS);
    add_list(lists, INPUT_CHECK_HOWTO_WORDS);
    add_list(lists, INPUT_CLEANUP_WORDS);
    add_list(lists, PREPRINT_CHECK_WORDS);
    add_list(lists, LAYOUT_CHECK_WORDS);
    add_list(lists, TEMPLATE_CHANGE_WORDS);
    add_list(lists, TEMPLATE_CHANGE_HOWTO_WORDS);
    add_list(lists, PREVIEW_FINE_WORDS);
    add_list(lists, SKEWED_PRINT_WORDS);
    add_list(lists, CUSTOM_TEMPLATE_WORDS);
    add_list(lists, PRINTING_PAGE_WORDS);
    add_list(lists, PAGE_VERBS);
    add_list(lists, TEMPLATE_SWITCH_WORDS);
    add_list(lists, TEMPLATE_HOWTO_WORDS);
    add_list(lists, BATCH_HOWTO_WORDS);
    add_list(lists, CLEARING_HOWTO_WORDS);
    add_list(lists, STEP_HOWTO_WORDS);
    add_list(lists, BATCH_PREVIEW_WORDS);
    add_list(lists, OPEN_BATCH_PREVIEW_WORDS);
    add_list(lists, SAVE_BATCH_WORDS);
    add_list(lists, CLEAR_BATCH_WORDS);
    add_list(lists, ROW_DELETE_VERBS);
    add_list(lists, CONTACT_WORDS);
    add_list(lists, CONTACT_PHONE_WORDS);
    add_list(lists, TEMPLE_NAME_WORDS);
    add_list(lists, TEMPLE_CHANGE_VERBS);
    add_list(lists, UPDATE_QUESTION_WORDS);
    add_list(lists, ARRAY_LAYOUT_WORDS);
    add_list(lists, HOWTO_WORDS_FIVE);
    add_list(lists, ARRAY_CANCEL_WORDS);
    add_list(lists, ARRAY_VERTICAL_WORDS);
    add_list(lists, ONLINE_LIBRARY_WORDS);
    add_list(lists, ONLINE_LIBRARY_VERBS);
    add_list(lists, HOWTO_WORDS_NINE);
    add_list(lists, LAST_TEMPLATE_WORDS);
    add_list(lists, TEMPLATE_NAME_VERBS);
    add_list(lists, PRINT_CURRENT_WORDS);
    add_list(lists, CLEAR_HISTORY_WORDS);
    add_list(lists, OPEN_STATS_WORDS);
    add_list(lists, DIAGNOSE_WORDS);
    add_list(lists, USAGE_WORDS);
    add_list(lists, STATS_OPEN_QUESTIONS);
    add_list(lists, STATS_REPORT_WORDS);
    add_list(lists, ADD_TAG_VERBS);
    add_list(lists, HOWTO_WORDS_FOUR);
    add_list(lists, DELETE_BY_DATE_WORDS);
    add_list(lists, DELETE_RECORD_WORDS);
    add_list(lists, OPEN_WORDS);
    // Empty slots in a navigation row are left out, and each row is keyed by the address of its
    // own words array.
    for (const NavigationRow& row : NAVIGATION) {
        std::vector<std::string_view> words;
        for (std::string_view w : row.words) {
            if (!w.empty()) words.push_back(w);
        }
        lists.emplace_back(row.words.data(), std::move(words));
    }
    add_list(lists, UPDATE_CHECK_BLOCK_WORDS);
    add_list(lists, PRINTER_CHECK_WORDS);
    add_list(lists, BACKUP_VERBS);
    add_list(lists, EXPORT_HISTORY_WORDS);
    add_list(lists, EXPORT_WORDS);
    add_list(lists, THEME_WORDS);
    add_list(lists, THEME_BLOCK_WORDS);
    add_list(lists, DARK_THEME_WORDS);
    add_list(lists, MAKE_TEMPLATE_WORDS);
    add_list(lists, FIELD_LIST_WORDS);
    add_list(lists, FIELD_LIST_BLOCK_WORDS);
    add_list(lists, FIND_WORDS);
    add_list(lists, FIND_OBJECT_WORDS);
    add_list(lists, COUNT_WORDS);
    add_list(lists, COUNT_OBJECT_WORDS);
    add_list(lists, COUNT_BLOCK_WORDS);
    add_list(lists, PHONE_WORDS);
    add_list(lists, PHONE_SWITCH_WORDS);
    add_list(lists, PHONE_BLOCK_WORDS);
    add_list(lists, PHONE_OFF_WORDS);
    add_list(lists, EACH_POSITION_WORDS);
    add_list(lists, DIFFERENT_CONTENT_WORDS);
    add_list(lists, WHERE_HOW_WORDS);
    add_list(lists, POSITION_ADJUST_WORDS);
    add_list(lists, SAVE_TO_BATCH_HOWTO_WORDS);
    add_list(lists, BATCH_HELP_WORDS);
    add_list(lists, TEMPLATE_HELP_WORDS);
    add_list(lists, EXPORT_HELP_WORDS);
    add_list(lists, BACKUP_RESTORE_WORDS);
    add_list(lists, PHONE_OR_QR_WORDS);
    add_list(lists, PHONE_SWITCH_VERBS);
    add_list(lists, PHONE_HELP_WORDS);
    add_list(lists, HISTORY_HELP_WORDS);
    add_list(lists, UPDATE_WORDS);
    add_list(lists, FONT_WORDS);
    add_list(lists, RECENT_RECORD_WORDS);
    add_list(lists, PRINT_HELP_WORDS);
    add_list(lists, INSTALL_WORDS);
    add_list(lists, INSTALL_OBJECT_WORDS);
    add_list(lists, TUTORIAL_WORDS);
    add_list(lists, HELP_WORDS);
    add_list(lists, LATER_SINGLE_WORDS);
    // The two single words form one list of their own, keyed by SINGLE_WORDS.
    lists.emplace_back(SINGLE_WORDS.data(),
                       std::vector<std::string_view>(SINGLE_WORDS.begin(), SINGLE_WORDS.end()));
    // Only the written side of each typo pair is registered. The map has no contiguous storage, so
    // knowledge_typos_key stands in as its key, while the two tables use their data().
    std::vector<std::string_view> typos;
    for (const auto& [written, becomes] : knowledge::TYPO_MAP) typos.emplace_back(written);
    lists.emplace_back(knowledge_typos_key(), std::move(typos));
    std::vector<std::string_view> first, second;
    for (const TypoPair& p : TYPO_TABLE_FIRST) first.push_back(p.written);
    for (const TypoPair& p : TYPO_TABLE_SECOND) second.push_back(p.written);
    lists.emplace_back(TYPO_TABLE_FIRST.data(), std::move(first));
    lists.emplace_back(TYPO_TABLE_SECOND.data(), std::move(second));

    // A word's id is its position in words_, given at its first appearance. A word listed in an
    // earlier and a later list keeps the earlier id, and both lists' masks set that one bit, so
    // words_ holds each word exactly once.
    std::unordered_map<std::string_view, std::size_t> ids;
    for (const auto& [key, words] : lists) {
        for (std::string_view w : words) {
            if (ids.emplace(w, words_.size()).second) words_.emplace_back(w);
        }
    }
    // Built only now, from the complete list of distinct words.
    finder_ = WordFinder(words_);
    // Every word was numbered in the first pass, so ids.at cannot throw here. A word repeated
    // within one list sets its bit once but appears twice in that list's ids.
    for (const auto& [key, words] : lists) {
        List list{key, {}, {}};
        for (std::string_view w : words) {
            list.mask.set(ids.at(w));
            list.ids.push_back(ids.at(w));
        }
        lists_.push_back(std::move(list));
    }
}

// The map's own address is the key under which its typo words were registered; mask and ids
// lookups for that list must use this value.
const void* Vocabulary::knowledge_typos_key() {
    return &knowledge::TYPO_MAP;
}

// A function-local static is built once, on first use, and C++11 makes that initialization
// thread-safe; every Call then shares this vocabulary.
const Vocabulary& Vocabulary::get() {
    static const Vocabulary vocabulary;
    return vocabulary;
}

// Linear search by key address. A list that was never registered is treated as a programming error
// and throws logic_error rather than returning an empty mask.
const WordBits& Vocabulary::mask(const void* list) const {
    for (const List& l : lists_) {
        if (l.key == list) return l.mask;
    }
    throw std::logic_error("word list not registered with the resolver's vocabulary");
}

const std::vector<std::size_t>& Vocabulary::ids(const void* list) const {
    for (const List& l : lists_) {
        if (l.key == list) return l.ids;
    }
    throw std::logic_error("word list not registered with the resolver's vocabulary");
}

// Linear search; the index returned is the same number the constructor gave the word.
std::size_t Vocabulary::id(std::string_view word) const {
    for (std::size_t i = 0; i < words_.size(); ++i) {
        if (words_[i] == word) return i;
    }
    throw std::logic_error("word not registered with the resolver's vocabulary");
}

// A RegexError from the pattern becomes no match, so a failing pattern makes its rule pass the
// request on instead of ending the resolver.
std::optional<core::Match> match_start(const core::Regex& pattern, std::string_view text) {
    try {
        return pattern.match(text);
    } catch (const core::RegexError&) {
        return std::nullopt;
    }
}

// Same error handling as match_start, but uses the pattern's search instead of its match.
std::optional<core::Match> search(const core::Regex& pattern, std::string_view text) {
    try {
        return pattern.search(text);
    } catch (const core::RegexError&) {
        return std::nullopt;
    }
}

// service_text_ is the input trimmed. A string is viewed in place, and any other value is first
// converted into service_storage_, which must outlive the view.
Call::Call(const CommandResolver& resolver, const CommandServices& services, const Json& text,
           const Json& context)
    : resolver(resolver), services(services), text(text), context(context) {
    if (text.is_string()) {
        service_text_ = core::strip_view(text.get_ref<const std::string&>());
    } else {
        service_storage_ = core::text_or_empty(text);
        service_text_ = core::strip_view(service_storage_);
    }
}

// Reports whether any occurrence of digits directly follows a character whose uppercase form ends
// in 'F'. For example, "f12" with "12" gives true. An occurrence at position 0 has nothing before
// it and is skipped.
bool upper_holds_f(std::string_view text, std::string_view digits) {
    for (std::size_t at = text.find(digits); at != std::string_view::npos;
         at = text.find(digits, at + 1)) {
        if (at == 0) continue;
        // The code point before the digits: its lead byte and continuation bytes.
        std::size_t start = at - 1;
        // Steps back over continuation bytes, at most four bytes in all (the longest UTF-8
        // sequence), to reach the lead byte of the preceding character.
        while (start > 0 && at - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const std::string_view before = text.substr(start, at - start);
        // Bytes that are no whole code point decode to U+FFFD, which maps to no "F".
        if (!core::is_valid_utf8(before)) continue;
        const std::string mapped = core::upper(before);
        // Only the last byte of the mapped form is tested, so a character whose uppercase form is
        // several letters counts when the last one is F.
        if (!mapped.empty() && mapped.back() == 'F') return true;
    }
    return false;
}

// Reads request_, so it reflects the most recent set_request rather than the raw text.
bool Call::upper_holds_f(std::string_view digits) const {
    return detail::upper_holds_f(request_, digits);
}

// Scanned once per call, on first need; set_request reuses it when the request starts at offset 0.
const WordBits& Call::service_words() {
    if (!service_words_) service_words_ = Vocabulary::get().scan(service_text_);
    return *service_words_;
}

// The request is either a cleaned text owned by the call or the part of service_text_ from offset
// on; an offset beyond its length makes substr throw. trimmed_ and bare_ are recomputed from
// whichever request is set.
void Call::set_request(std::optional<std::string> cleaned, std::size_t offset) {
    if (cleaned) {
        request_storage_ = std::move(*cleaned);
        request_ = request_storage_;
        request_words_ = Vocabulary::get().scan(request_);
    } else {
        request_ = service_text_.substr(offset);
        request_words_ = offset == 0 ? service_words() : Vocabulary::get().scan(request_);
    }
    trimmed_ = core::strip_view(request_);
    bare_ = core::strip_view(request_, BARE_TRIM);
}

// Checked once, on first need.
bool Call::request_is_utf8() {
    if (!request_utf8_) request_utf8_ = core::is_valid_utf8(request_);
    return *request_utf8_;
}

// Lowercased once, on first need, and cached.
const std::string& Call::lower() {
    if (!lower_) lower_ = core::lower(request_);
    return *lower_;
}

// A non-object context is replaced by a shared empty object, so callers can look up keys without
// checking the type first.
const Json& Call::page_state() const {
    static const Json empty = Json::object();
    return context.is_object() ? context : empty;
}

// Stores text built during the call and returns a view of it; fields uses this for entries that
// are not strings.
std::string_view Call::keep(std::string text) {
    return kept_.emplace_front(std::move(text));
}

// Entries of the context's "fields" array, in order. Strings are viewed inside the context, and
// other values are converted and kept. A missing or non-array "fields", or a non-object context,
// gives an empty list, which is cached like any other result.
const std::vector<std::string_view>& Call::fields() {
    if (!fields_) {
        fields_.emplace();
        if (!context.is_object()) return *fields_;
        const auto it = context.find("fields");
        if (it == context.end() || !it->is_array()) return *fields_;
        for (const Json& entry : *it) {
            fields_->push_back(entry.is_string()
                                   ? std::string_view(entry.get_ref<const std::string&>())
                                   : keep(core::text_or_empty(entry)));
        }
    }
    return *fields_;
}

// Fields whose trimmed text is non-empty, kept untrimmed and in order; for example, fields ["A", "
// ", ""] give labels ["A"].
const std::vector<std::string_view>& Call::labels() {
    if (!labels_) {
        labels_.emplace();
        for (std::string_view f : fields()) {
            if (!core::strip_view(f).empty()) labels_->push_back(f);
        }
    }
    return *labels_;
}

// Read at most once per call. A missing reader, a throwing reader or a non-array result all leave
// an empty array.
const Json& Call::history() {
    if (!history_) {
        Json list = Json::array();
        try {
            if (services.history) list = services.history();
        } catch (...) {
            list = Json::array();  // an unreadable history counts as none: only the reader of
                                   // labelled lines may end the resolver with its error
        }
        history_ = list.is_array() ? std::move(list) : Json::array();
    }
    return *history_;
}

}  // namespace detail

CommandResolver::CommandResolver(CommandServices services) : services_(std::move(services)) {}

// One Call is shared by every rule, so cached scans, fields and history carry from rule to rule.
// The first rule that answers ends the chain and names the Resolution, and if none answers the
// result is empty.
std::optional<Resolution> CommandResolver::resolve(const core::Json& text,
                                                   const core::Json& context) const {
    detail::Call call(*this, services_, text, context);
    for (const detail::Rule& rule : detail::CHAIN) {
        if (auto reply = rule.run(call))
            return Resolution{std::string(rule.name), std::move(*reply)};
    }
    return std::nullopt;
}

// Runs the same chain and keeps only the reply, dropping the rule name.
std::optional<core::Json> CommandResolver::_assistant_local_command(
    const core::Json& text, const core::Json& context) const {
    auto resolved = resolve(text, context);
    if (!resolved) return std::nullopt;
    return std::move(resolved->reply);
}

// Names in chain order, from "custom_template" first to "help_answer" last.
std::vector<std::string_view> CommandResolver::rule_names() {
    std::vector<std::string_view> names;
    for (const detail::Rule& rule : detail::CHAIN) {
        names.push_back(rule.name);
    }
    return names;
}

}  // namespace vornel::assistant::commands
