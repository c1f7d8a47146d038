// The print record store: one row of print_records per print of a tablet.
#include "store/database.h"

#include "store/sqlite_detail.h"

#include "core/json.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "platform/memory_pages.h"

#include <algorithm>
#include <exception>
#include <functional>

namespace vornel::store {

namespace {

using detail::Statement;
using detail::WriteTransaction;

constexpr const char* INSERT_RECORD =
    "INSERT INTO print_records (template_id, content_data, style_data, create_time, status, "
    "source, tag, print_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* SELECT_RECORDS =
    "SELECT id, template_id, content_data, style_data, create_time, status, source, tag, "
    "print_count FROM print_records ORDER BY create_time DESC, id DESC";
constexpr const char* SELECT_COUNT = "SELECT print_count FROM print_records WHERE id=?";
constexpr const char* COUNT_RECORDS = "SELECT count(*) FROM print_records";
constexpr const char* UPDATE_RECORD =
    "UPDATE print_records SET template_id=?, content_data=?, style_data=?, create_time=?, "
    "status=?, source=?, tag=?, print_count=? WHERE id=?";
constexpr const char* DELETE_RECORD = "DELETE FROM print_records WHERE id = ?";
constexpr const char* DELETE_ALL_RECORDS = "DELETE FROM print_records";

// The copy count a caller passes: null, empty and zero give 0, negatives are raised to 0,
// anything that is not a whole number fails the call.
std::int64_t copy_count(const Json& print_count) {
    if (!core::truthy(print_count)) return 0;
    return std::max<std::int64_t>(0, detail::whole_number(print_count));
}

// The stored tag: the value's text form, empty for null, empty and false values.
std::string tag_text(const Json& tag) {
    return core::truthy(tag) ? core::to_str(tag) : std::string();
}

// A stored JSON column decoded; the store writes only text there.
Json decode_column(sqlite3_stmt* stmt, int col) {
    const int type = sqlite3_column_type(stmt, col);
    if (type != SQLITE_TEXT && type != SQLITE_BLOB) {
        throw StoreError("TypeError", "the JSON object must be str, bytes or bytearray, not " +
                                          std::string(type == SQLITE_NULL      ? "NoneType"
                                                      : type == SQLITE_INTEGER ? "int"
                                                                               : "float"));
    }
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, col));
    return detail::decode_json(std::string_view(
        data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, col))));
}

Json record_from_row(sqlite3_stmt* stmt) {
    // The nine keys are distinct, so they go straight onto the map's vector in their order,
    // without the map's search for an earlier equal key.
    Json record = Json::object();
    auto& members = static_cast<Json::object_t::Container&>(record.get_ref<Json::object_t&>());
    members.reserve(9);
    members.emplace_back("id", detail::column_value(stmt, 0));
    members.emplace_back("template_id", detail::column_value(stmt, 1));
    members.emplace_back("content_data", decode_column(stmt, 2));
    members.emplace_back("style_data", decode_column(stmt, 3));
    members.emplace_back("create_time", detail::column_value(stmt, 4));
    members.emplace_back("status", detail::column_value(stmt, 5));
    Json source = detail::column_value(stmt, 6);
    members.emplace_back("source", core::truthy(source) ? std::move(source) : Json("desktop"));
    Json tag = detail::column_value(stmt, 7);
    members.emplace_back("tag", core::truthy(tag) ? std::move(tag) : Json(""));
    const Json count = detail::column_value(stmt, 8);
    members.emplace_back("print_count", core::truthy(count) ? detail::whole_number(count) : 0);
    return record;
}

}  // namespace

void DatabaseCore::for_each_record(const std::function<void(Json&& record)>& visit) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Connection& c = conn();
    Statement select(c, SELECT_RECORDS);
    while (select.step()) visit(record_from_row(select.handle()));
}

Json DatabaseCore::get_records() {
    Json records = Json::array();
    auto& list = records.get_ref<Json::array_t&>();
    for_each_record([&list](Json&& record) { list.push_back(std::move(record)); });
    return records;
}

std::string DatabaseCore::get_records_json(int depth) {
    // After this many records the text's room is reserved for all of them from their mean
    // size with a quarter to spare: room that is never written costs no memory, while a text
    // that grows by doubling writes every byte up to three times.
    constexpr std::size_t SAMPLE_RECORDS = 64;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Connection& c = conn();
    std::int64_t count = 0;
    {
        Statement total(c, COUNT_RECORDS);
        if (total.step()) count = sqlite3_column_int64(total.handle(), 0);
    }
    core::DumpOptions options;
    options.depth = depth + 1;
    std::string out = "[";
    std::size_t written = 0;
    std::exception_ptr unwritable;
    Statement select(c, SELECT_RECORDS);
    while (select.step()) {
        const Json record = record_from_row(select.handle());
        if (unwritable) continue;  // decoding goes on: its failures come first
        const std::size_t before = out.size();
        try {
            if (written > 0) out += ", ";
            core::dump_into(out, record, options);
        } catch (const core::JsonError&) {
            unwritable = std::current_exception();
            out.resize(before);
            continue;
        }
        if (++written == SAMPLE_RECORDS && count > static_cast<std::int64_t>(written)) {
            const std::size_t mean = out.size() / written + 1;
            out.reserve(static_cast<std::size_t>(count) * mean / 4 * 5 + out.size());
            platform::prefer_huge_pages(out.data(), out.capacity());
        }
    }
    if (unwritable) std::rethrow_exception(unwritable);
    out += ']';
    return out;
}

std::int64_t DatabaseCore::save_record(const Json& template_id, const Json& content_data,
                                       const Json& style_data, const Json& status,
                                       const Json& create_time, const Json& source, const Json& tag,
                                       const Json& print_count) {
    std::string time;
    if (create_time.is_string()) time = core::strip(create_time.get_ref<const std::string&>());
    if (time.empty()) time = now_stamp();
    const char* stored_source =
        core::strip(core::to_str(source)) == "mobile" ? "mobile" : "desktop";
    const std::int64_t count = copy_count(print_count);

    std::lock_guard<std::recursive_mutex> hold(lock_);
    Connection& c = conn();
    WriteTransaction tx(c);
    Statement insert(c, INSERT_RECORD);
    insert.bind(1, template_id)
        .bind_text(2, core::dumps(content_data))
        .bind_text(3, core::dumps(style_data))
        .bind_text(4, time)
        .bind(5, status)
        .bind_text(6, stored_source)
        .bind_text(7, tag_text(tag))
        .bind_int(8, count);
    tx.begin();
    insert.run();
    const std::int64_t id = sqlite3_last_insert_rowid(c.db);
    tx.commit();
    return id;
}

UpdateResult DatabaseCore::update_record(const Json& record_id, const Json& template_id,
                                         const Json& content_data, const Json& style_data,
                                         const Json& status, const Json& source, const Json& tag,
                                         const Json& create_time, const Json& print_count) {
    const Json time = core::truthy(create_time) ? create_time : Json(now_stamp());
    const std::int64_t id = detail::whole_number(record_id);
    const std::int64_t added = copy_count(print_count);

    // The stored count is read and the new one written under one hold of the lock, so
    // concurrent reprints of one record all add their copies.
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Connection& c = conn();
    WriteTransaction tx(c);
    std::int64_t stored = 0;
    {
        Statement select(c, SELECT_COUNT);
        select.bind_int(1, id);
        if (select.step()) {
            const Json value = select.column(0);
            stored = core::truthy(value) ? detail::whole_number(value) : 0;
        }
    }
    Statement update(c, UPDATE_RECORD);
    update.bind(1, template_id)
        .bind_text(2, core::dumps(content_data))
        .bind_text(3, core::dumps(style_data))
        .bind(4, time)
        .bind(5, status)
        .bind(6, source)
        .bind_text(7, tag_text(tag))
        .bind_int(8, stored + added)
        .bind_int(9, id);
    tx.begin();
    update.run();
    const bool changed = sqlite3_changes(c.db) > 0;
    tx.commit();
    return UpdateResult{id, changed};
}

bool DatabaseCore::delete_record(const Json& record_id) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Connection& c = conn();
    WriteTransaction tx(c);
    Statement del(c, DELETE_RECORD);
    del.bind(1, record_id);
    tx.begin();
    del.run();
    tx.commit();
    return true;
}

bool DatabaseCore::delete_all_records() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    Connection& c = conn();
    WriteTransaction tx(c);
    Statement del(c, DELETE_ALL_RECORDS);
    tx.begin();
    del.run();
    tx.commit();
    return true;
}

}  // namespace vornel::store
