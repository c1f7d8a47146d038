// What the page's record and template calls add to the store: the choice between a new
// print record and a reprint, and the retried template listing.
#pragma once

#include "core/clock.h"
#include "core/json.h"

namespace vornel::store {

using core::Json;

class DatabaseCore;

inline constexpr int TEMPLATE_READ_ATTEMPTS = 4;
inline constexpr double TEMPLATE_RETRY_PAUSE_SECONDS = 0.8;

// The arguments of save_print_record, with its defaults.
struct PrintRecordArgs {
    Json template_id;
    Json content_data;
    Json style_data;
    Json status;
    Json create_time = nullptr;
    Json source = "desktop";
    Json tag = "";
    Json record_id = nullptr;
    Json print_count = 1;
};

// {status "success", id, updated}. A set record_id (not a false value) is a reprint: the
// record is rewritten and the copies added to its count (updated true, id the record id).
// When no record has that id any more, the print is stored as a new record under the same
// hold of the store's lock and the answer is a new record's (updated false, the new id), so
// a print is never reported stored while it is not. A record_id that is not a whole number
// throws before anything is written; store failures pass through.
Json save_print_record(DatabaseCore& db, const PrintRecordArgs& args);

// get_templates, up to TEMPLATE_READ_ATTEMPTS attempts, each failed one followed by a pause
// of TEMPLATE_RETRY_PAUSE_SECONDS; after the last, its error is thrown.
Json get_all_templates(DatabaseCore& db, core::Clock& clock);

}  // namespace vornel::store
