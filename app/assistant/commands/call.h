// The resolver's inside: the state of one call (the strings every rule reads, made once),
// the rules of the chain and the reply shapes. Not for other subsystems.
#pragma once

#include "assistant/commands/commands.h"
#include "assistant/commands/tables.h"
#include "assistant/commands/word_finder.h"
#include "core/regex.h"

#include <filesystem>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::commands::detail {

using core::Json;

// Every word the rules test by containment, found in one pass over a text.
class Vocabulary {
  public:
    static const Vocabulary& get();

    WordBits scan(std::string_view text) const { return finder_.scan(text); }
    // The words of a registered list, as a set and in list order; a list that is not
    // registered is a programming error.
    const WordBits& mask(const void* list) const;
    const std::vector<std::size_t>& ids(const void* list) const;
    std::size_t id(std::string_view word) const;
    // The written forms of the knowledge module's typo map, registered as one list.
    static const void* knowledge_typos_key();

  private:
    Vocabulary();
    std::vector<std::string> words_;
    WordFinder finder_;
    struct List {
        const void* key;
        WordBits mask;
        std::vector<std::size_t> ids;
    };
    std::vector<List> lists_;
};

// A pattern search that counts a matching failure (a limit, text that is not UTF-8) as no
// match.
std::optional<core::Match> match_start(const core::Regex& pattern, std::string_view text);
std::optional<core::Match> search(const core::Regex& pattern, std::string_view text);

// The state of one call of the resolver. The texts are views: into the caller's `text`
// while the clean-up changes nothing (a long pasted text is then never copied), else into
// the call's own storage.
class Call {
  public:
    Call(const CommandServices& services, const Json& text, const Json& context);
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    const CommandServices& services;
    const Json& text;
    const Json& context;

    // `text` in text form, trimmed; read by the first rule and the clean-up.
    std::string_view service_text() const { return service_text_; }
    // The words of the service text (made on first use).
    const WordBits& service_words();

    // The request: set once by the clean-up, never changed afterwards. `cleaned` is the
    // request when the clean-up changed the text, else nothing and the request is the
    // service text from `offset` on (polite openings removed).
    void set_request(std::optional<std::string> cleaned, std::size_t offset);
    std::string_view request() const { return request_; }

    // Containment tests on the request: any<LIST>() holds when the request contains a word
    // of LIST (each list's set of words is looked up once).
    template <const auto& List>
    bool any() const {
        static const WordBits& mask = Vocabulary::get().mask(List.data());
        return request_words_.intersects(mask);
    }
    template <const auto& Word>
    bool has() const {
        static const std::size_t id = Vocabulary::get().id(Word);
        return request_words_.test(id);
    }

    // The request trimmed of white space (exact-phrase rules).
    std::string_view trimmed() const { return trimmed_; }
    // The bare request: without the bare-trim characters at either end.
    std::string_view bare() const { return bare_; }
    // Made on first use, once per call.
    bool request_is_utf8();
    const std::string& lower();
    const Json& page_state() const;  // the context when it is a record, else an empty one
    // The page state's field entries in text form: every one (fields) and the non-blank ones
    // (labels). Views into the page state, or into the call's own texts for non-text entries.
    const std::vector<std::string_view>& labels();
    const std::vector<std::string_view>& fields();
    // A text form kept as long as the call (for views of values that are not texts).
    std::string_view keep(std::string text);
    const Json& history();  // the history seam's list, else empty

  private:
    std::string service_storage_, request_storage_;
    std::string_view service_text_, request_, trimmed_, bare_;
    std::optional<WordBits> service_words_;
    WordBits request_words_;
    std::optional<bool> request_utf8_;
    std::optional<std::string> lower_;
    std::optional<std::vector<std::string_view>> labels_, fields_;
    std::forward_list<std::string> kept_;  // allocates nothing until used
    std::optional<Json> history_;
};

// --- reply shapes (each a new record)
Json page_command(std::string_view name, Json args, std::string_view message);
Json information(std::string message);
Json information_with_context(std::string message, const Json& context);
Json failure(std::string message);  // {ok false, message}
Json answer(std::string message);
Json refusal();
Json fill_reply(const std::string& label, const std::string& value, std::string message);
Json toggle_reply(const std::string& name, bool enabled, std::string message);
Json temple_name_reply(const std::string& name, std::string message);

// --- the rules
using RuleResult = std::optional<Json>;
RuleResult custom_template(Call& call);
RuleResult clean_up(Call& call);
RuleResult page_state(Call& call);
RuleResult start_entry(Call& call);
RuleResult review_input(Call& call);
RuleResult clean_input(Call& call);
RuleResult preflight_print(Call& call);
RuleResult review_layout(Call& call);
RuleResult change_template(Call& call);
RuleResult skewed_print(Call& call);

RuleResult field_edit(Call& call);
RuleResult printer_choice(Call& call);
RuleResult labelled_lines(Call& call);
RuleResult custom_template_again(Call& call);
RuleResult toggle(Call& call);
RuleResult greeting(Call& call);
RuleResult print_page(Call& call);
RuleResult template_switch(Call& call);
RuleResult confirmation(Call& call);

RuleResult batch_preview(Call& call);
RuleResult open_batch_preview(Call& call);
RuleResult save_batch(Call& call);
RuleResult clear_batch(Call& call);
RuleResult batch_delete_row(Call& call);
RuleResult short_command(Call& call);
RuleResult contact(Call& call);
RuleResult temple_name(Call& call);
RuleResult update_question(Call& call);
RuleResult update_command(Call& call);

RuleResult print_array(Call& call);
RuleResult online_library(Call& call);
RuleResult template_ordinal(Call& call);
RuleResult template_by_name(Call& call);
RuleResult template_after_word(Call& call);

// The end of the error log for the diagnosis: its last LOG_TAIL_CHARACTERS characters,
// bad bytes dropped, exactly as decoding the whole file would give them, read from the end
// of the file. A missing path or file gives the empty text; a read failure throws.
inline constexpr std::size_t LOG_TAIL_CHARACTERS = 2500;
std::string log_tail(const std::filesystem::path& path);

// The content text that record search and finding test: the content (an empty object when
// it is missing or empty) as one line of JSON, ", " and ": ", non-ASCII as is, in stored
// order.
std::string record_content_text(const Json& content);

// The clean-up's steps after the typo corrector, for the tests.
std::size_t polite_prefix_length(std::string_view request);  // bytes of up to three openings
std::string remove_polite_openings(std::string_view request);
std::string apply_typo_tables(std::string request);

// The field-edit test for one alias: the new value's raw capture, or nothing. The quick
// form tests the alias as a prefix before the tail pattern; the reference form compiles
// the whole pattern as the rule writes it. Both give the same result on every text.
std::optional<std::string> edit_capture(std::string_view request, std::string_view alias);
std::optional<std::string> edit_capture_by_pattern(std::string_view request,
                                                   std::string_view alias);

}  // namespace vornel::assistant::commands::detail
