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

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::store {
class DatabaseCore;
class SettingsService;
}  // namespace vornel::store

namespace vornel::platform {
class SystemInfo;
}

namespace vornel::assistant::commands {

// How long the on-site diagnosis waits for the printer check before it reports no printers.
inline constexpr std::chrono::milliseconds DIAGNOSIS_PRINTER_WAIT{3000};

// The program's own values that the on-site diagnosis shows, handed in by the shell.
struct ProgramPlaces {
    std::string app_version;               // APP_VERSION
    std::filesystem::path data_dir;        // DATA_DIR
    std::filesystem::path exe_dir;         // EXE_DIR: its volume's free space is reported
    std::filesystem::path error_log_path;  // ERROR_LOG_PATH: its end is shown; may be missing
};

// The cloud model's structured request: (text, cloud context, history) to the validated
// action record. Expected failures are gateway::AssistantError.
using AskSeam = std::function<core::Json(const std::string& text, const core::Json& context,
                                         const core::Json& history)>;
// The gateway's ask with the loaded assistant configuration.
core::Json program_ask(const std::string& text, const core::Json& context,
                       const core::Json& history);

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
    // The program's store: templates for the choice by name, print records for the record
    // queries. Null: no store (the template choice by name steps aside, the record queries
    // give their failure reply).
    store::DatabaseCore* db = nullptr;
    // The settings file, for the stored tag list. Null: no stored tags.
    store::SettingsService* settings = nullptr;
    // The local date of the record queries and the diagnosis's time stamp.
    std::reference_wrapper<core::Clock> clock = core::system_clock();

    // ---- the on-site diagnosis
    // The printing bridge's printer check (a PrinterCheckReport); it may take long. Unbound
    // or failing: the diagnosis reports no printers.
    std::function<core::Json()> check_printers;
    // The shell's version and paths.
    ProgramPlaces program;
    // The machine's answers; null: platform::system_info().
    const platform::SystemInfo* system_info = nullptr;
    // The longest wait for the printer check (tests shorten it).
    std::chrono::milliseconds printer_wait = DIAGNOSIS_PRINTER_WAIT;

    // ---- the cloud-only route
    // The structured cloud request; unbound: the route answers that the assistant module is
    // missing.
    AskSeam ask = program_ask;
    // The chat pipeline's free-text cloud answer (text, page state, history): an answer
    // reply, or nothing. Unbound: nothing.
    std::function<std::optional<core::Json>(const std::string& text, const core::Json& context,
                                            const core::Json& history)>
        freeform_answer;
    // Marks where the turn's reply comes from ("cloud"). Unbound: ignored.
    std::function<void(const std::string& source)> set_source;
};

// The record of the page state that goes to the cloud model with a request: the whitelisted
// keys with their values (empty ones dropped), the last exchange cut to 800 characters, the
// field and control labels cut to 30 and 15, the print array's size and, with the editor
// open, its tab, layer and 15 tools. The request text does not change it. Never fails.
core::Json _assistant_cloud_context(const core::Json& context, const core::Json& text = nullptr);

// The on-site diagnosis: {ok true, action "diagnose", message the report}. The printer check
// runs on a background thread and is waited for at most services.printer_wait.
core::Json _assistant_diagnose(const CommandServices& services, const core::Json& text,
                               const core::Json& context);

// One turn answered by the cloud model alone: the model's action checked against the policy
// (a policy record as the page holds it) and turned into a reply. The request text is used as
// given (the caller trims it). Only gateway::AssistantError is answered; any other error of
// the request leaves the route.
core::Json _assistant_cloud_only(const CommandServices& services, const core::Json& text,
                                 const core::Json& context, const core::Json& history,
                                 const core::Json& policy);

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

    // The on-site diagnosis and the cloud-only route over the resolver's services, and the
    // cloud context (see the functions of the same names).
    core::Json _assistant_diagnose(const core::Json& text, const core::Json& context) const;
    core::Json _assistant_cloud_context(const core::Json& context,
                                        const core::Json& text = nullptr) const;
    core::Json _assistant_cloud_only(const core::Json& text, const core::Json& context,
                                     const core::Json& history, const core::Json& policy) const;

    // The code names of the chain's rules, in the order they are tried.
    static std::vector<std::string_view> rule_names();

  private:
    CommandServices services_;
};

}  // namespace vornel::assistant::commands
