// The action protocol: the contract between the cloud model and the program. The model may
// only propose one of a fixed list of actions with arguments of a fixed shape; the program
// does the real work. validate_action checks a model-proposed action and returns a cleaned
// copy, or refuses it with an ActionError whose text is the user's message; action_help
// renders the list of actions for the model's system prompt.
//
// Plain functions over constant tables: no state, no files, no threads; any thread may call
// them at any time.
#pragma once

#include "core/json.h"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vornel::assistant::actions {

// --- Errors ----------------------------------------------------------------------------------

// A refused action. what() is a complete sentence for the user and carries nothing else.
struct ActionError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// A whole-number argument (cols, rows, limit, index) whose value cannot be converted:
// "<entry> 必须是整数". Deliberately not an ActionError, so that callers which catch only
// refusals let it pass; its text still reads as a message where it reaches a person.
struct ActionValueError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// --- Tables ----------------------------------------------------------------------------------

struct ActionEntry {
    std::string_view name;
    std::string_view description;  // what action_help shows the model
};

struct CommandHelp {
    std::string_view name;
    std::string_view help;
};

// The 18 actions a model may return, in the order action_help lists them.
extern const std::array<ActionEntry, 18> ALLOWED_ACTIONS;
// Actions that change nothing, and changes that need no confirmation: requires_confirm is
// false for both, true for every other action.
extern const std::array<std::string_view, 5> READ_ONLY_ACTIONS;
extern const std::array<std::string_view, 2> AUTO_ACTIONS;
// The page commands an app_command may carry. A set, held in ascending byte order, which is
// also the order action_help lists it in.
extern const std::array<std::string_view, 52> APP_COMMANDS;
// Help for the editor, batch and history commands whose arguments the model must know.
extern const std::array<CommandHelp, 18> APP_COMMAND_HELP;

// --- Validation ------------------------------------------------------------------------------

// {action, args, requires_confirm}, in that order: the only form in which a model-proposed
// action leaves the gateway. A new record, which the caller may extend.
using AssistantAction = core::Json;

// The payload (a model's parsed reply) checked and cleaned. Throws ActionError at the first
// rule that fails, ActionValueError for a whole-number argument that cannot be converted;
// nothing else, whatever the payload holds. Never changes the payload.
AssistantAction validate_action(const core::Json& payload);

// The action list for the model's system prompt: 38 lines joined by "\n", no final line
// feed; the same text on every call.
std::string action_help();

// Internal steps, exposed for the tests.
// A text argument: "" for null (a missing entry is passed as null); "<name> 必须是文本" for
// any other value that is not text; trimmed, "<name> 太长" beyond max_len code points.
std::string _text(const core::Json& value, std::string_view name, std::size_t max_len = 200);
// The value itself when it is an object, else ActionError "args 必须是对象".
const core::Json& _as_dict(const core::Json& value);

}  // namespace vornel::assistant::actions
