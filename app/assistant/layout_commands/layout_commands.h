// The editor layout commands: a short Chinese instruction typed while the template editor is
// open ("姓名左移5", "所有文字加粗", "撤销") becomes one page command for the editor, or
// nothing.
//
// Two grammars. The main one takes commands on one field, several named fields or a scope
// ("所有文字"), and adds colour, font, spacing, opacity, content, renaming, copying, undo and
// save. The first, smaller one takes one field and answers what the main one leaves: selecting
// a field by name (选中姓名), adding a field in free wording (插入一个编号) and clearing a width or
// height named by the bare 宽 or 高 (宽自动). The chat pipeline asks the main grammar first and
// the first grammar only when that gave nothing.
//
// Replies are assistant replies {ok, action, args, message}; layout commands travel as
// {name: "layout_field", args: <LayoutCommand>}. Of the page context only `editor_open`,
// `editor` (the editor is open when either is set) and `fields` (the field labels) are read;
// a context that is not a record counts as an empty one. Both functions are pure, keep no
// state and may run on any thread; they never throw for any argument.
#pragma once

#include "core/json.h"
#include "core/regex.h"

#include <optional>
#include <string_view>

namespace vornel::assistant::layout_commands {

// The main grammar. Nothing when the editor is closed or the sentence is no command.
std::optional<core::Json> _assistant_layout_command_v2(const core::Json& text,
                                                       const core::Json& context = nullptr);

// The first grammar: one field (`field` always present, empty for the current field).
std::optional<core::Json> _assistant_layout_command(const core::Json& text,
                                                    const core::Json& context = nullptr);

// The label normalisation used for matching sentences to field labels: the value as text
// (empty for a false value) without white space, 「」“”（）(), '"' and "'", lower-cased.
std::string norm(const core::Json& value);

namespace detail {
// The rename pattern's leftmost match in a trimmed sentence, as a plain search would find it,
// without the search's quadratic retries over a long run that cannot reach a rename keyword.
std::optional<core::Match> search_rename(std::string_view sentence);
// The compiled rename pattern, for comparing the two.
const core::Regex& rename_regex();
}  // namespace detail

}  // namespace vornel::assistant::layout_commands
