// The assistant's conversation memory between chat turns, one per bridge object.
//
// ConversationState holds where the latest reply came from, the history the page sent with the
// latest dispatched turn, a summary of the latest turn, the subject of the latest command that
// named one, the open troubleshooting dialogue and the pending name-layout question. Every
// field is read as a copy and replaced whole under the one conversation lock, held only for
// the copy or the replacement; between concurrent turns the later write wins. The name-layout
// question is data entry's own NameLayoutSlot, whose small lock gives the same whole-value
// reads and writes; it is the only slot of the program, handed to the data-entry writers.
//
// The source marker is not shared: it describes one turn, so it lives in that turn's
// TurnContext (turn.h), and _assistant_source reads the marker of the turn running on the
// calling thread.
#pragma once

#include "assistant/conversation/turn.h"
#include "assistant/data_entry/name_layout.h"
#include "core/json.h"

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::conversation {

// One entry of the page's history, {role: "user" or "assistant", content}: kept exactly as the
// page sent it (the history is stored whole and never changed); readers use role and content.
using ChatMessage = core::Json;

// The subjects a command can name.
inline constexpr std::string_view TOPIC_BATCH = "batch";
inline constexpr std::string_view TOPIC_TEMPLATE = "template";
inline constexpr std::string_view TOPIC_PRINT = "print";
inline constexpr std::string_view TOPIC_MOBILE = "mobile";

// One topic rule: the reply names the topic when its command name (or, for an action rule,
// its action name) is one of the names, and, when `needs_word` is set, also contains it.
struct TopicRule {
    enum class Reads { command_name, action_name };
    Reads reads;
    std::vector<std::string_view> names;
    std::string_view needs_word;  // "" for none
    std::string_view topic;
};

// The rules, first match wins. The template commands' row asks for a command name that is one
// of the six names and contains "模板", which none of them does: those commands set no topic.
extern const std::vector<TopicRule> TOPIC_RULES;

// The topic of a reply by its command name and action name; nothing when no rule matches.
std::optional<std::string_view> topic_for(std::string_view command_name,
                                          std::string_view action_name);

// Whether the trimmed text is one of the continue phrases (the small talk's own list).
bool is_continue_phrase(std::string_view trimmed_text);

// The cuts of the last-turn record, in code points.
inline constexpr std::size_t LAST_USER_CHARS = 300;
inline constexpr std::size_t LAST_MESSAGE_CHARS = 400;
inline constexpr std::size_t LAST_CONTEXT_CHARS = 120;

// The last-turn record of a turn: {user, action, message, page, template, template_id,
// focused_field}, each a text (a false value gives the empty text, anything else its text
// form), cut as the constants above say (`action` whole). `context` and `reply` are taken as
// records (anything else: an empty record).
core::Json last_turn_record(const core::Json& text, const core::Json& context,
                            const core::Json& reply);

class ConversationState {
  public:
    ConversationState() = default;
    ConversationState(const ConversationState&) = delete;
    ConversationState& operator=(const ConversationState&) = delete;

    // The source marker of the turn running on this thread ("local" outside a turn).
    std::string _assistant_source() const;
    // Sets the marker of the turn running on this thread; nothing outside a turn.
    void set_assistant_source(std::string_view source);

    // The history of the latest dispatched turn, as the page sent it (initially []).
    core::Json _assistant_history() const;
    void set_assistant_history(core::Json history);

    // The summary of the latest remembered turn, or null.
    core::Json _assistant_last_turn() const;
    void set_assistant_last_turn(core::Json record);

    // "batch", "template", "print", "mobile" or "" (initially).
    std::string _assistant_topic() const;
    void set_assistant_topic(std::string topic);

    // The open troubleshooting dialogue {workflow, node, options}, or null.
    core::Json _assistant_diag() const;
    void set_assistant_diag(core::Json dialogue);

    // The pending name-layout question (the program's one slot).
    data_entry::NameLayoutSlot& _assistant_name_layout() { return name_layout_; }
    const data_entry::NameLayoutSlot& _assistant_name_layout() const { return name_layout_; }

    // Records a finished turn: nothing for a continue phrase; else the topic (when the reply
    // names one) and a new last-turn record. Throws std::invalid_argument for a reply whose
    // `args` is neither a record nor a false value.
    void _assistant_remember_turn(const core::Json& text, const core::Json& context,
                                  const core::Json& result);

  private:
    mutable std::mutex lock_;
    core::Json history_ = core::Json::array();
    core::Json last_turn_;
    std::string topic_;
    core::Json diag_;
    data_entry::NameLayoutSlot name_layout_;
};

}  // namespace vornel::assistant::conversation
