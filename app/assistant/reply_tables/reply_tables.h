// The assistant's local reply tables: handlers of the chat turn that answer from fixed
// tables and the page state alone, without the cloud model.
//
//  - _assistant_current_surface: what the current screen holds and how to use it;
//  - _assistant_ui_guide: where to click on the current screen, in the template editor, in
//    an open dialog or among the visible buttons (page_answer holds the per-page tables);
//  - _assistant_preview_normal_offset: a right preview with a skewed print is an offset of
//    the whole output; the page opens its overall position adjustment;
//  - _assistant_smalltalk: greetings, thanks, impatience, "继续" and other social turns;
//  - _assistant_new_feature_answer: the newer editor features, from a fixed answer or the
//    knowledge base.
//
// Each takes the turn's text (any JSON value: nothing reads as the empty text) and, where it
// reads them, the page state (anything but a record counts as an empty one), and gives an
// assistant reply or nothing; nothing lets the chat turn try its next handler. Replies are
// new records with their keys in a fixed order. No handler keeps state or throws for any
// JSON input; all may run on any thread at once.
#pragma once

#include "core/json.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::reply_tables {

// The control matcher: the visible label that best matches the question, or the empty text.
// Unbound (or failing), every lookup gives the empty text.
using ControlMatcher =
    std::function<std::string(std::string_view question, const std::vector<std::string>& controls)>;
// The knowledge base's answer to a question, or the empty text. Unbound (or failing), no
// answer.
using KnowledgeAnswer = std::function<std::string(std::string_view question)>;

// The knowledge library's own matcher and answer (ui_map::best_control, knowledge::answer).
ControlMatcher ui_map_control_matcher();
KnowledgeAnswer knowledge_base_answer();

// The per-page answer tables: the question (trimmed, past the guide's gates), the page name
// (trimmed, not empty) and whether the batch table holds rows. An answer reply, or nothing
// when the page name selects no table.
std::optional<core::Json> page_answer(std::string_view question, std::string_view page,
                                      bool batch_rows_present);

std::optional<core::Json> _assistant_ui_guide(const core::Json& text,
                                              const core::Json& context = nullptr,
                                              const ControlMatcher& control_matcher = {});

std::optional<core::Json> _assistant_current_surface(const core::Json& text,
                                                     const core::Json& context = nullptr);

// `last_turn` is the conversation state's record of the previous turn (null before any);
// of it only `user`, `page`, `template`, `action` and `message` are read.
std::optional<core::Json> _assistant_smalltalk(const core::Json& text,
                                               const core::Json& history = nullptr,
                                               const core::Json& context = nullptr,
                                               const core::Json& last_turn = nullptr);

std::optional<core::Json> _assistant_new_feature_answer(const core::Json& text,
                                                        const KnowledgeAnswer& answer = {});

std::optional<core::Json> _assistant_preview_normal_offset(const core::Json& text);

}  // namespace vornel::assistant::reply_tables
