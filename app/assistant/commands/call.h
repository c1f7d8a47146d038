// The resolver's inside: the state of one call (the strings every rule reads, made once),
// the rules of the chain and the reply shapes. Not for other subsystems.
#pragma once

#include "assistant/commands/commands.h"
#include "assistant/commands/tables.h"
#include "assistant/commands/word_finder.h"
#include "core/regex.h"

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
    // The words of a registered list; a list that is not registered is a programming error.
    const WordBits& mask(const void* list) const;
    std::size_t id(std::string_view word) const;

  private:
    Vocabulary();
    std::vector<std::string> words_;
    WordFinder finder_;
    std::vector<std::pair<const void*, WordBits>> masks_;
};

// A pattern search that counts a matching failure (a limit, text that is not UTF-8) as no
// match.
std::optional<core::Match> match_start(const core::Regex& pattern, std::string_view text);
std::optional<core::Match> search(const core::Regex& pattern, std::string_view text);

// The state of one call of the resolver.
class Call {
  public:
    Call(const CommandServices& services, const Json& text, const Json& context);

    const CommandServices& services;
    const Json& text;
    const Json& context;

    // `text` in text form, trimmed; read by the first rule only.
    std::string service_text;
    // The request: set by the clean-up and never changed afterwards.
    std::string request;

    // Called by the clean-up once the request is final.
    void request_ready();

    // Containment tests on the request (and on the service text).
    template <std::size_t N>
    bool any(const Words<N>& list) const {
        return request_words_.intersects(Vocabulary::get().mask(list.data()));
    }
    bool has(std::string_view word) const {
        return request_words_.test(Vocabulary::get().id(word));
    }
    template <std::size_t N>
    bool service_text_has_any(const Words<N>& list) const {
        return Vocabulary::get().scan(service_text).intersects(Vocabulary::get().mask(list.data()));
    }

    // The request trimmed of white space (exact-phrase rules).
    const std::string& trimmed() const { return trimmed_; }
    // The bare request: without the bare-trim characters at either end.
    const std::string& bare() const { return bare_; }
    bool request_is_utf8() const { return request_utf8_; }
    // Made on first use, once per call.
    const std::string& lower();
    const Json& page_state() const;  // the context when it is a record, else an empty one
    const std::vector<std::string>& labels();  // non-blank field entries in text form
    const std::vector<std::string>& fields();  // every field entry in text form
    const Json& history();                     // the history seam's list, else empty

  private:
    WordBits request_words_;
    std::string trimmed_, bare_;
    bool request_utf8_ = true;
    std::optional<std::string> lower_;
    std::optional<std::vector<std::string>> labels_, fields_;
    std::optional<Json> history_;
};

// --- reply shapes (each a new record)
Json page_command(std::string_view name, Json args, std::string_view message);
Json information(std::string message);
Json information_with_context(std::string message, const Json& context);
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

// The clean-up's steps after the typo corrector, for the tests.
std::string remove_polite_openings(std::string request);
std::string apply_typo_tables(std::string request);

// The field-edit test for one alias: the new value's raw capture, or nothing. The quick
// form tests the alias as a prefix before the tail pattern; the reference form compiles
// the whole pattern as the rule writes it. Both give the same result on every text.
std::optional<std::string> edit_capture(std::string_view request, std::string_view alias);
std::optional<std::string> edit_capture_by_pattern(std::string_view request,
                                                   std::string_view alias);

}  // namespace vornel::assistant::commands::detail
