/*
 * Turns the page's record and template calls into store operations. A save either inserts a new
 * print record or tries a rewrite of an existing one first. The template listing retries failed
 * reads, pausing through the given clock.
 */
#include "store/records_bridge.h"

#include "core/pyvalue.h"
#include "store/database.h"
#include "store/sqlite_detail.h"

#include <exception>

namespace vornel::store {

namespace {

Json saved(std::int64_t id, bool updated) {
    return Json{{"status", "success"}, {"id", id}, {"updated", updated}};
}

std::int64_t insert_record(DatabaseCore& db, const PrintRecordArgs& a) {
    return db.save_record(a.template_id, a.content_data, a.style_data, a.status, a.create_time,
                          a.source, a.tag, a.print_count);
}

}  // namespace

Json save_print_record(DatabaseCore& db, const PrintRecordArgs& a) {
    // With the default null record_id, the print goes straight to an insert and no update is
    // attempted.
    if (!core::truthy(a.record_id)) return saved(insert_record(db, a), false);
    const std::int64_t record_id = detail::whole_number(a.record_id);
    return db.with_lock([&] {
        const UpdateResult update =
            db.update_record(record_id, a.template_id, a.content_data, a.style_data, a.status,
                             a.source, a.tag, a.create_time, a.print_count);
        if (update.changed) return saved(update.id, true);
        // The update reported nothing changed, so the print is inserted afresh inside the same
        // with_lock call rather than after it.
        return saved(insert_record(db, a), false);
    });
}

Json get_all_templates(DatabaseCore& db, core::Clock& clock) {
    std::exception_ptr last_error;
    for (int attempt = 0; attempt < TEMPLATE_READ_ATTEMPTS; ++attempt) {
        try {
            return db.get_templates();
        } catch (...) {
            last_error = std::current_exception();
        }
        // The pause also follows the final failure, so four failed reads take four pauses of 0.8
        // s, 3.2 s in all, before the error is rethrown.
        clock.sleep(core::Seconds(TEMPLATE_RETRY_PAUSE_SECONDS));
    }
    std::rethrow_exception(last_error);
}

}  // namespace vornel::store
