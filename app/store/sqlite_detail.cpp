// SQLite plumbing shared by the store's operations: statements, value binding and reading,
// transactions, and the conversions the record rules use.
#include "store/sqlite_detail.h"

#include "core/pyvalue.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace vornel::store::detail {

// Names a JSON value's kind with the Python type name that the StoreError and DatabaseError texts
// use. Any kind not listed, such as a binary value, reports as "bytes".
const char* type_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "NoneType";
        case Json::value_t::boolean:
            return "bool";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "int";
        case Json::value_t::number_float:
            return "float";
        case Json::value_t::string:
            return "str";
        case Json::value_t::array:
            return "list";
        case Json::value_t::object:
            return "dict";
        default:
            return "bytes";
    }
}

// Compares only the primary result codes, the low 8 bits. For example, rc 25 while the connection
// still holds 2067 from an earlier call compares 25 with 19 (2067 is 0x813), so the text for rc 25
// is used. With no connection, rc and its generic text are used.
void throw_sqlite(sqlite3* db, int rc) {
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // errmsg may describe an earlier call when rc came from a call that does not set it.
    if ((code & 0xff) != (rc & 0xff)) throw DatabaseError(rc, sqlite3_errstr(rc));
    throw DatabaseError(code, message ? message : sqlite3_errstr(rc));
}

// NaN and infinity are checked before to_int so they get their own Python-style errors. Whatever
// to_int rejects is then classed: text as a bad literal, any other number as too large, and every
// other kind as a TypeError naming its type.
std::int64_t whole_number(const Json& value) {
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isnan(d)) throw StoreError("ValueError", "cannot convert float NaN to integer");
        if (std::isinf(d))
            throw StoreError("OverflowError", "cannot convert float infinity to integer");
    }
    if (auto n = core::to_int(value)) return *n;
    if (value.is_string()) {
        throw StoreError("ValueError",
                         "invalid literal for int() with base 10: " + core::repr(value));
    }
    if (value.is_number())
        throw StoreError("OverflowError", "Python int too large to convert to SQLite INTEGER");
    throw StoreError("TypeError",
                     std::string("int() argument must be a string, a bytes-like object or a "
                                 "real number, not '") +
                         type_name(value) + "'");
}

// Only the JSON library's parse errors become a StoreError named "JSONDecodeError"; any other
// exception passes through unchanged.
Json decode_json(std::string_view text) {
    try {
        return core::loads(text);
    } catch (const core::JsonError& e) {
        throw StoreError("JSONDecodeError", e.what());
    }
}

// Flushes after each line so a message appears at once even when stdout is a pipe or a file.
void say(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Integers come back as exact 64-bit values. Text is read by its byte count, so embedded NUL bytes
// survive, and a null data pointer (an empty value) yields an empty string.
Json column_value(sqlite3_stmt* stmt, int col) {
    switch (sqlite3_column_type(stmt, col)) {
        case SQLITE_INTEGER:
            return Json(static_cast<std::int64_t>(sqlite3_column_int64(stmt, col)));
        case SQLITE_FLOAT:
            return Json(sqlite3_column_double(stmt, col));
        case SQLITE_NULL:
            return Json(nullptr);
        default: {
            // Text (and a blob, which the store never writes) as its bytes.
            const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, col));
            const int size = sqlite3_column_bytes(stmt, col);
            return Json(std::string(data ? data : "", static_cast<std::size_t>(size)));
        }
    }
}

// ---- Statement ----

Statement::Statement(detail::Connection& conn, std::string_view sql)
    : conn_(conn), stmt_(conn.prepare(sql)) {}

// The handle belongs to the connection's cache and is reused, so it is reset and unbound here
// rather than finalized. The next Statement with the same SQL then starts clean.
Statement::~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

Statement& Statement::bind(int index, const Json& value) {
    int rc = SQLITE_OK;
    switch (value.type()) {
        case Json::value_t::null:
            rc = sqlite3_bind_null(stmt_, index);
            break;
        case Json::value_t::boolean:
            rc = sqlite3_bind_int(stmt_, index, value.get<bool>() ? 1 : 0);
            break;
        case Json::value_t::number_integer:
            rc = sqlite3_bind_int64(stmt_, index, value.get<std::int64_t>());
            break;
        case Json::value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            // An unsigned value above 9223372036854775807 cannot be stored as a SQLite integer.
            // For example, 2^63 throws here before anything is bound.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                throw StoreError("OverflowError",
                                 "Python int too large to convert to SQLite INTEGER");
            }
            rc = sqlite3_bind_int64(stmt_, index, static_cast<std::int64_t>(u));
            break;
        }
        case Json::value_t::number_float:
            rc = sqlite3_bind_double(stmt_, index, value.get<double>());
            break;
        case Json::value_t::string: {
            const auto& s = value.get_ref<const std::string&>();
            // SQLITE_TRANSIENT makes SQLite copy the text, so the Json string need not outlive the
            // statement. The explicit length means no terminating NUL is needed.
            rc = sqlite3_bind_text64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        default:
            // A list or a map has no column form: the call fails before the statement runs.
            throw DatabaseError(0, "Error binding parameter " + std::to_string(index) + ": type '" +
                                       type_name(value) + "' is not supported");
    }
    if (rc != SQLITE_OK) throw_sqlite(conn_.db, rc);
    return *this;
}

Statement& Statement::bind_text(int index, std::string_view text) {
    const int rc =
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) throw_sqlite(conn_.db, rc);
    return *this;
}

Statement& Statement::bind_int(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) throw_sqlite(conn_.db, rc);
    return *this;
}

// Returns true for each row produced and false once the statement is done; any other result code
// throws.
bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw_sqlite(conn_.db, rc);
}

void Statement::run() {
    while (step()) {
    }
}

// ---- WriteTransaction ----

WriteTransaction::~WriteTransaction() {
    // A transaction that never reached a completed commit is rolled back. done_ is set only after
    // COMMIT succeeds, so a failing COMMIT is rolled back here too.
    if (!done_) conn_.rollback_quietly();
}

void WriteTransaction::begin() {
    // When a transaction is already open, no BEGIN is issued and this one joins it; commit then
    // commits that open transaction.
    if (!conn_.in_transaction()) conn_.exec("BEGIN");
}

void WriteTransaction::commit() {
    conn_.commit();
    done_ = true;
}

}  // namespace vornel::store::detail

namespace vornel::store {

detail::Connection::~Connection() {
    // Every cached statement is finalized before the close, so the close is not left waiting on
    // live statements.
    for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
}

// Statements are cached by their exact SQL text, so each distinct text is prepared once per
// connection. On a failed prepare, the handle is finalized and nothing is cached before the error
// is thrown.
sqlite3_stmt* detail::Connection::prepare(std::string_view sql) {
    std::string key(sql);
    if (auto it = statements.find(key); it != statements.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        detail::throw_sqlite(db, rc);
    }
    statements.emplace(std::move(key), stmt);
    return stmt;
}

void detail::Connection::exec(const char* sql) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) detail::throw_sqlite(db, rc);
}

void detail::Connection::commit() {
    // Does nothing when no transaction is open, so it can follow any step whether or not a BEGIN
    // ran.
    if (in_transaction()) exec("COMMIT");
}

void detail::Connection::rollback_quietly() noexcept {
    // The ROLLBACK result is ignored so this can run in destructors and catch blocks without
    // throwing.
    if (in_transaction()) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace vornel::store
