// The single entry through which recognised, typed or pasted text becomes a table of rows for
// one template: a text rebuilt from positioned blocks may replace the given text, the row
// parser builds the table, and the cells of name fields that hold several names get one
// display name per line.
// A pure function of its arguments: any thread may call it.
#pragma once

#include "core/json.h"
#include "recognition/row_parser.h"

#include <string_view>

namespace vornel::recognition {

// `text`: the given text; `fields`: the template's field records (passed to the row parser
// as they came); `blocks`: the cloud recognition's positioned blocks (records with `text` and
// `bbox`), or null. Raises nothing for any shape of its arguments.
RecognitionTable _recognition_table(std::string_view text, const core::Json& fields,
                                    const core::Json& blocks = nullptr);

namespace detail {
// The name-cell pass on a table the row parser built: in each row's `values`, the cell of
// every name field (found by field_key of its id) that holds several names of 2 to 4
// characters, or several lines, becomes one display name per line.
void lay_out_name_cells(RecognitionTable& table, const core::Json& fields);
}  // namespace detail

}  // namespace vornel::recognition
