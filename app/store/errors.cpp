// The store's error types.
#include "store/database.h"

#include <sqlite3.h>

#include <utility>

namespace vornel::store {

namespace {

// The error kind a primary SQLite result code is reported as; the operational ones are
// those an open at start-up retries.
const char* kind_of(int code) {
    // Only the primary code is looked at, so an extended code maps like its primary one:
    // SQLITE_IOERR_READ (266) gives 266 & 0xff = 10, which is SQLITE_IOERR, and so
    // "OperationalError".
    switch (code & 0xff) {
        case SQLITE_ERROR:
        case SQLITE_PERM:
        case SQLITE_ABORT:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_READONLY:
        case SQLITE_INTERRUPT:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
        case SQLITE_EMPTY:
        case SQLITE_SCHEMA:
            return "OperationalError";
        case SQLITE_CONSTRAINT:
        case SQLITE_MISMATCH:
            return "IntegrityError";
        case SQLITE_TOOBIG:
            return "DataError";
        case SQLITE_INTERNAL:
        case SQLITE_NOTFOUND:
            return "InternalError";
        case SQLITE_NOMEM:
            return "MemoryError";
        case SQLITE_MISUSE:
        case SQLITE_RANGE:
        // Code 0, which DatabaseError gets for a value that could not be bound, is reported as a
        // ProgrammingError.
        case SQLITE_OK:
            return "ProgrammingError";
        // Codes not listed above, such as SQLITE_CORRUPT or SQLITE_NOTADB, fall back to
        // "DatabaseError", which is not operational, so a start-up open does not retry them.
        default:
            return "DatabaseError";
    }
}

}  // namespace

StoreError::StoreError(std::string name, const std::string& message)
    : std::runtime_error(message), name_(std::move(name)) {}

// The kind is fixed from the code here; the message is kept as given.
DatabaseError::DatabaseError(int code, const std::string& message)
    : StoreError(kind_of(code), message), code_(code) {}

bool DatabaseError::operational() const noexcept {
    // This compares the kind name, so it is true for every code kind_of maps to OperationalError,
    // including the broad SQLITE_ERROR.
    return name() == "OperationalError";
}

}  // namespace vornel::store
