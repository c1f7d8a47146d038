// Inside the store: one thread's SQLite connection with its prepared statements, a
// statement handle that binds the store's values, and the write transaction guard.
// Only the store's own .cpp files include this.
#pragma once

#include "store/database.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vornel::store::detail {

// Throws the DatabaseError for a failed call on db (SQLite's extended code and message).
[[noreturn]] void throw_sqlite(sqlite3* db, int rc);

// The type name a caller's value shows in conversion and binding errors ("list", "dict",
// "NoneType", ...), as the page's error messages have always named them.
const char* type_name(const Json& value);

// Whole-number conversion of a caller's value as the store's rules state it: numbers cut
// toward zero, text must spell an integer; anything else fails with the error the caller
// would see (ValueError / TypeError).
std::int64_t whole_number(const Json& value);

// Decodes stored JSON text; a text that is not JSON fails with a JSONDecodeError.
Json decode_json(std::string_view text);

// Prints one line of the store's messages on the standard output.
void say(const std::string& line);

// A column value as stored: integers, floats, text and null as themselves; a blob as text.
Json column_value(sqlite3_stmt* stmt, int col);

}  // namespace vornel::store::detail

namespace vornel::store::detail {

// One thread's connection and the statements prepared on it. Closed with its owner.
struct Connection {
    sqlite3* db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements;  // keyed by their SQL text

    explicit Connection(sqlite3* handle) : db(handle) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The prepared statement for sql, prepared once per connection and kept.
    sqlite3_stmt* prepare(std::string_view sql);
    // Runs sql (no parameters, no rows wanted); throws DatabaseError on failure.
    void exec(const char* sql);
    bool in_transaction() const { return sqlite3_get_autocommit(db) == 0; }
    // COMMIT when a transaction is open; a commit with none does nothing.
    void commit();
    // ROLLBACK when a transaction is open, ignoring its failure (used on error paths).
    void rollback_quietly() noexcept;
};

// A prepared statement in use: binds values, steps, reads columns; resets itself (and
// clears its bindings) when it goes, so the cached statement is ready for the next use.
class Statement {
  public:
    Statement(detail::Connection& conn, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds a store value at the 1-based index: null, true/false as 1/0, integers, floats,
    // text; a list or a map fails with the binding error (before the statement runs).
    Statement& bind(int index, const Json& value);
    Statement& bind_text(int index, std::string_view text);
    Statement& bind_int(int index, std::int64_t value);

    // Steps once: true when a row is ready, false when the statement is done.
    bool step();
    // Steps to the end, for statements that return no rows.
    void run();

    sqlite3_stmt* handle() const { return stmt_; }
    int column_count() const { return sqlite3_column_count(stmt_); }
    Json column(int col) const { return column_value(stmt_, col); }

  private:
    detail::Connection& conn_;
    sqlite3_stmt* stmt_;
};

// One write operation's transaction: begin() opens a deferred transaction before the
// first row-changing statement (when none is open); commit() ends it. When the operation
// fails before its commit, the guard rolls back, so a failure never leaves the connection
// holding the write lock or half of an operation waiting for a later commit.
class WriteTransaction {
  public:
    explicit WriteTransaction(detail::Connection& conn) : conn_(conn) {}
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    void begin();
    void commit();

  private:
    detail::Connection& conn_;
    bool done_ = false;
};

}  // namespace vornel::store::detail
