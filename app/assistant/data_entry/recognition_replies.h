// Recognised or pasted text to one reply for the template open on the page: the local table
// parser reads it against the template's fields, and one record becomes field values, several
// records become batch rows. The paste handler of the chat turn tries this first and the
// people parser after it. Pure text work apart from the pending name-layout question.
#pragma once

#include "assistant/data_entry/name_layout.h"
#include "core/json.h"

#include <optional>
#include <string_view>

namespace vornel::assistant::data_entry {

// A leading "批量" with the blanks around it and one colon after it.
inline constexpr std::string_view BATCH_PREFIX_PATTERN = "^\\s*批量\\s*[：:]?\\s*";

// The field records the text is read against: the context's `template_fields` records when
// there is one, else a text field {"id", "label", "type"} per non-blank label of `fields`;
// an empty list for a context that is not a record.
core::Json _assistant_recognition_fields(const core::Json& context = nullptr);

// The table parser's rows as a batch reply (several records) or a fill reply (one record,
// with layout chips and the pending question when its name cell holds several names);
// nothing when the text asks whether recognition works, the template has no address field, or
// no row holds an address. `blocks` go to the table parser unchanged.
std::optional<core::Json> _assistant_parse_recognition_table(const core::Json& text,
                                                             const core::Json& context = nullptr,
                                                             const core::Json& blocks = nullptr,
                                                             NameLayoutSlot* pending = nullptr);

// The chat turn's paste handler: the table reply when there is one, else the people parser's.
std::optional<core::Json> _assistant_parse_paste_rows(const core::Json& text,
                                                      const core::Json& context = nullptr,
                                                      NameLayoutSlot* pending = nullptr);

}  // namespace vornel::assistant::data_entry
