// The local command resolver: answers an assistant request from fixed word and pattern
// rules, without a cloud call, or gives nothing so that the chat turn goes on with its
// knowledge answer, classifier and cloud model.
//
// The resolver is one ordered chain of named rules; the first rule that gives a reply ends
// it. It keeps no state between calls and writes nothing: every reply is a new record,
// nested records included, and the page carries out what the reply asks for. It asks the
// outside world only through the seams of CommandServices.
//
// Any text, page state, field list, history or printer list, of any JSON type, invalid
// UTF-8 and 100,000 characters included, gives a reply or nothing; a matching limit of a
// pattern counts as no match. Only an error of the structured-field reader leaves it.
#pragma once

#include "core/clock.h"
#include "core/json.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::store {
class DatabaseCore;
class SettingsService;
}  // namespace vornel::store

namespace vornel::assistant::commands {

struct CommandServices {
    // The knowledge module's typo corrector; unbound: knowledge::correct_typos. Any failure
    // of it is ignored (the request stays as it was).
    std::function<std::string(const std::string& text)> correct_typos;
    // The printing bridge's printer list {printers, default}; unbound: no printers. Any
    // failure counts as no printers.
    std::function<core::Json()> get_printers;
    // The data-entry reader of labelled lines (text, page state): a reply or nothing;
    // unbound: nothing. Its errors leave the resolver.
    std::function<std::optional<core::Json>(const std::string& text, const core::Json& context)>
        structured_fields;
    // The conversation history of the current turn, as the chat pipeline stores it (the
    // page's list, oldest message first); the resolver walks it from the newest message.
    // Unbound, not a list or failing: empty.
    std::function<core::Json()> history;
    // The knowledge module's entries related to a request (text, limit), as a list of records
    // with `title` and `answer`; unbound: knowledge::related. A failure, or a list or entry
    // that cannot be read, makes the knowledge answer step aside.
    std::function<core::Json(const std::string& text, int limit)> related;
    // The program's store: templates for the choice by name, print records for the record
    // queries. Null: no store (the template choice by name steps aside, the record queries
    // give their failure reply).
    store::DatabaseCore* db = nullptr;
    // The settings file, for the stored tag list. Null: no stored tags.
    store::SettingsService* settings = nullptr;
    // The local date of the record queries.
    std::reference_wrapper<core::Clock> clock = core::system_clock();
};

// A reply and the code name of the rule that gave it.
struct Resolution {
    std::string rule;
    core::Json reply;
};

class CommandResolver {
  public:
    explicit CommandResolver(CommandServices services = {});

    // The reply for the request text and the page state, with the rule that answered.
    std::optional<Resolution> resolve(const core::Json& text, const core::Json& context) const;
    // The reply alone (`_assistant_local_command`).
    std::optional<core::Json> _assistant_local_command(const core::Json& text,
                                                       const core::Json& context) const;

    // ---- the report operations (they read the store and never raise for its failure)
    // The records whose content text or tag holds `query` and whose tag holds `tag`, newest
    // first, at most `limit` (1..20; 10 when missing or unreadable), as `search_records`.
    core::Json _assistant_search_records(const core::Json& query, const core::Json& tag,
                                         const core::Json& limit) const;
    // The records the request names by tag, name and month, with a listing of five.
    core::Json _assistant_find_records(const core::Json& text) const;
    // Records, copies, successes and failures for the request's tag and day or month.
    core::Json _assistant_count_records(const core::Json& text) const;
    // This month's figures in four lines.
    core::Json _assistant_stats_report() const;
    // The known tag that the request names for deletion, to be confirmed on the page.
    core::Json _assistant_delete_tag(const core::Json& text, const core::Json& context) const;

    // The code names of the chain's rules, in the order they are tried.
    static std::vector<std::string_view> rule_names();

  private:
    CommandServices services_;
};

}  // namespace vornel::assistant::commands
