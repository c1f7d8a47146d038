// A SQLite VFS over the default one that fails chosen operations on main database files,
// and counts the main database files that are open.
#pragma once

#include <atomic>

namespace vornel::store::test {

struct FaultVfs {
    static constexpr const char* NAME = "vornel-faulty";

    std::atomic<int> fail_opens{0};  // the next n opens of a main database file fail (CANTOPEN)
    // The main database files of the next n opens fail every size query (IOERR_FSTAT) and
    // every read (IOERR_READ) but their first, the header read that opening the database
    // makes. The failure so lands in the first statement that uses the connection, before
    // SQLite looks at any side file.
    std::atomic<int> failing_opens{0};
    bool force_readonly = false;     // main database files open read-only
    std::atomic<int> opens{0};       // open attempts of main database files
    std::atomic<int> open_files{0};  // main database files open now

    // Registers the VFS once (not as the default) and resets its counters.
    static FaultVfs& install();
    void reset();
};

}  // namespace vornel::store::test
