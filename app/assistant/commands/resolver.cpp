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
    std::string_view name;
    RuleResult (*run)(Call&);
};
constexpr std::array<Rule, 34> CHAIN{{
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
    // the later rule groups follow here, in their order
}};

template <std::size_t N>
void add_list(std::vector<std::pair<const void*, std::vector<std::string_view>>>& lists,
              const Words<N>& words) {
    lists.emplace_back(words.data(), std::vector<std::string_view>(words.begin(), words.end()));
}

// Single words that the rules test on their own.
constexpr std::array<std::string_view, 2> SINGLE_WORDS{TABLET_WORD, BATCH_WORD};

}  // namespace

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
    lists.emplace_back(SINGLE_WORDS.data(),
                       std::vector<std::string_view>(SINGLE_WORDS.begin(), SINGLE_WORDS.end()));
    std::vector<std::string_view> typos;
    for (const auto& [written, becomes] : knowledge::TYPO_MAP) typos.emplace_back(written);
    lists.emplace_back(knowledge_typos_key(), std::move(typos));
    std::vector<std::string_view> first, second;
    for (const TypoPair& p : TYPO_TABLE_FIRST) first.push_back(p.written);
    for (const TypoPair& p : TYPO_TABLE_SECOND) second.push_back(p.written);
    lists.emplace_back(TYPO_TABLE_FIRST.data(), std::move(first));
    lists.emplace_back(TYPO_TABLE_SECOND.data(), std::move(second));

    std::unordered_map<std::string_view, std::size_t> ids;
    for (const auto& [key, words] : lists) {
        for (std::string_view w : words) {
            if (ids.emplace(w, words_.size()).second) words_.emplace_back(w);
        }
    }
    finder_ = WordFinder(words_);
    for (const auto& [key, words] : lists) {
        List list{key, {}, {}};
        for (std::string_view w : words) {
            list.mask.set(ids.at(w));
            list.ids.push_back(ids.at(w));
        }
        lists_.push_back(std::move(list));
    }
}

const void* Vocabulary::knowledge_typos_key() {
    return &knowledge::TYPO_MAP;
}

const Vocabulary& Vocabulary::get() {
    static const Vocabulary vocabulary;
    return vocabulary;
}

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

std::size_t Vocabulary::id(std::string_view word) const {
    for (std::size_t i = 0; i < words_.size(); ++i) {
        if (words_[i] == word) return i;
    }
    throw std::logic_error("word not registered with the resolver's vocabulary");
}

std::optional<core::Match> match_start(const core::Regex& pattern, std::string_view text) {
    try {
        return pattern.match(text);
    } catch (const core::RegexError&) {
        return std::nullopt;
    }
}

std::optional<core::Match> search(const core::Regex& pattern, std::string_view text) {
    try {
        return pattern.search(text);
    } catch (const core::RegexError&) {
        return std::nullopt;
    }
}

Call::Call(const CommandServices& services, const Json& text, const Json& context)
    : services(services), text(text), context(context) {
    if (text.is_string()) {
        service_text_ = core::strip_view(text.get_ref<const std::string&>());
    } else {
        service_storage_ = core::text_or_empty(text);
        service_text_ = core::strip_view(service_storage_);
    }
}

const WordBits& Call::service_words() {
    if (!service_words_) service_words_ = Vocabulary::get().scan(service_text_);
    return *service_words_;
}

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

bool Call::request_is_utf8() {
    if (!request_utf8_) request_utf8_ = core::is_valid_utf8(request_);
    return *request_utf8_;
}

const std::string& Call::lower() {
    if (!lower_) lower_ = core::lower(request_);
    return *lower_;
}

const Json& Call::page_state() const {
    static const Json empty = Json::object();
    return context.is_object() ? context : empty;
}

std::string_view Call::keep(std::string text) {
    return kept_.emplace_front(std::move(text));
}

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

const std::vector<std::string_view>& Call::labels() {
    if (!labels_) {
        labels_.emplace();
        for (std::string_view f : fields()) {
            if (!core::strip_view(f).empty()) labels_->push_back(f);
        }
    }
    return *labels_;
}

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

std::optional<Resolution> CommandResolver::resolve(const core::Json& text,
                                                   const core::Json& context) const {
    detail::Call call(services_, text, context);
    for (const detail::Rule& rule : detail::CHAIN) {
        if (auto reply = rule.run(call))
            return Resolution{std::string(rule.name), std::move(*reply)};
    }
    return std::nullopt;
}

std::optional<core::Json> CommandResolver::_assistant_local_command(
    const core::Json& text, const core::Json& context) const {
    auto resolved = resolve(text, context);
    if (!resolved) return std::nullopt;
    return std::move(resolved->reply);
}

std::vector<std::string_view> CommandResolver::rule_names() {
    std::vector<std::string_view> names;
    for (const detail::Rule& rule : detail::CHAIN) {
        names.push_back(rule.name);
    }
    return names;
}

}  // namespace vornel::assistant::commands
