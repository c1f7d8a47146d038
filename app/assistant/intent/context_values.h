// How the classifier reads the values of a page context: any JSON shape may arrive, and a
// value of an unexpected kind is taken in its text form.
#pragma once

#include "assistant/intent/local_intent.h"
#include "core/json.h"

#include <functional>
#include <string>

namespace vornel::assistant::local_intent::detail {

// Lists and maps nested deeper than this are written as "[...]" / "{...}": a context built
// in the program has no depth bound, and writing one must not exhaust the stack.
inline constexpr std::size_t TEXT_FORM_DEPTH = 32;

// The text form of a value: texts as they are, anything else as core::to_str writes it.
std::string text_form(const core::Json& value);
// The empty text for a false value (absent, null, false, zero, empty), else text_form.
std::string text_or_empty(const core::Json& value);

// The rerank with the labels' normal forms supplied by the caller (a classifier keeps
// them per model).
RankedList rerank_with(RankedList scores, const core::Json& context,
                       const std::function<const std::string&(const std::string&)>& label_norm);

// Entity extraction needs no tables: the one form that every classifier shares.
core::Json extract_entities(std::string_view text, const core::Json& context);

}  // namespace vornel::assistant::local_intent::detail
