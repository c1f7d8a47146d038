// What the chat turn pipeline uses of its neighbours, as one record of functions: the
// gateway's requests and configuration, the store's reads, the settings reader, the local
// intent classifier and its miss log, and the local handlers of the command resolution, data
// entry, editor layout commands and reply tables, each under its own name. Tests script any of
// them; bind_chat_neighbours binds the real ones. The guards, the knowledge base and the tone
// pass are called directly; the cloud guard is handed to the pipeline as a CloudGuard&.
//
// Every handler takes the values as the dispatcher passes them and gives the handler's reply
// record or null for none; whatever it throws reaches the dispatcher.
#pragma once

#include "assistant/guards/permissions.h"
#include "assistant/intent/classifier.h"
#include "core/json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vornel::store {
class DatabaseCore;
}

namespace vornel::assistant::conversation {
class ConversationState;
}

namespace vornel::assistant::chat {

using core::Json;

using TextHandler = std::function<Json(const Json& text)>;
using TextContextHandler = std::function<Json(const Json& text, const Json& context)>;

struct ChatNeighbours {
    // --- the gateway
    // The structured request: the validated action with `_model`. Throws AssistantError.
    std::function<Json(const std::string& text, const Json& context, const Json& history)> ask;
    // A free-text answer (trimmed, possibly empty). Throws AssistantError.
    std::function<std::string(const Json& text, const Json& context, const Json& history,
                              std::int64_t timeout)>
        chat_text;
    // The assistant configuration in force as a record (provider, model, fallback_model,
    // cloud_only, ...). Throws when it cannot be read.
    std::function<Json()> load_config;
    // deepseek_language::rewrite: the rewritten question or "".
    std::function<std::string(const Json& text, const Json& context, std::int64_t timeout)> rewrite;

    // --- the store and the settings
    std::function<Json()> get_templates;  // every template, fields decoded; throws on failure
    // The first template whose id, as text, is the given text, or null; unbound:
    // get_templates is searched.
    std::function<Json(const std::string& template_id)> get_template;
    // A number that changes whenever a stored template changes; while it stays the same the
    // template hash of the answer-cache key is taken from the last turn instead of hashing the
    // template (its background image may be megabytes) again. Unbound: hashed every turn.
    std::function<std::uint64_t()> templates_generation;
    std::function<Json()> get_records;
    std::function<Json(const std::string& key)> get_setting;  // Api.get_setting

    // --- the local intent classifier (default threshold) and its miss log
    std::function<std::optional<local_intent::IntentHit>(std::string_view text,
                                                         const Json& context)>
        classify;
    std::function<void(const Json& text, const Json& context,
                       const std::optional<local_intent::IntentHit>& hit)>
        log_miss;

    // --- command resolution
    TextContextHandler _assistant_local_command;
    // The cloud-only route: always a reply record.
    std::function<Json(const Json& text, const Json& context, const Json& history,
                       const permissions::AssistantPolicy& policy)>
        _assistant_cloud_only;
    std::function<Json(const Json& context, const Json& text)> _assistant_cloud_context;

    // --- data entry
    TextHandler _assistant_name_layout_step;
    TextContextHandler _assistant_parse_paste_rows;
    // The people test's readers: the people parser (which stores a name-layout question it
    // asks in the conversation's one slot) and the labelled-field reader.
    TextContextHandler _assistant_parse_people;
    TextContextHandler _assistant_structured_fields;

    // --- editor layout commands
    TextContextHandler _assistant_layout_command_v2;
    TextContextHandler _assistant_layout_command;

    // --- local reply tables
    TextContextHandler _assistant_current_surface;
    TextContextHandler _assistant_ui_guide;
    TextHandler _assistant_preview_normal_offset;
    std::function<Json(const Json& text, const Json& history, const Json& context)>
        _assistant_smalltalk;
    TextHandler _assistant_new_feature_answer;

    // --- the cloud turn's actions
    // Command resolution's record search (query, tag, limit as the action gives them): its
    // search_records reply; the shell binds it to its bridge method. Unbound: the search
    // answers that the records cannot be read.
    std::function<Json(const Json& query, const Json& tag, const Json& limit)>
        _assistant_search_records;
    // Whether the turn text asks to switch templates; bind_program_stages binds this
    // library's own test. Unbound: it does not.
    std::function<bool(const Json& text)> _assistant_template_switch_requested;
};

// Binds what the libraries give on their own: the program's gateway requests, configuration
// and rewriter, the store's reads over db (left unbound when db is null), the intent
// classifier and miss log, the layout commands and the reply tables (the small talk reading
// the conversation's last turn). The settings reader and the handlers that need the bridge
// object's state (the command resolver, the cloud-only route and cloud context, the data-entry
// handlers) are left for the shell.
void bind_chat_neighbours(ChatNeighbours& neighbours,
                          const conversation::ConversationState& conversation,
                          store::DatabaseCore* db);

}  // namespace vornel::assistant::chat
