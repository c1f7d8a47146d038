// Per-thread connections, their settings, the start-up open retries, and what a failed
// write leaves behind.
#include "fault_vfs.h"
#include "store_test_util.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

namespace vornel::store::test {
namespace {

// No store is opened here, so each test can choose its clock, VFS and options.
class ConnectionTest : public ::testing::Test {
  protected:
    StoreFolders folders;
    core::FakeClock clock;
};

TEST_F(ConnectionTest, EveryConnectionHasTheStoreSettingsAndKeepsTheJournalMode) {
    {
        RawDb raw(folders.db);
        // WAL is set before the store opens. The test then checks that the store keeps it and does
        // not reset it.
        raw.must("PRAGMA journal_mode=WAL");
    }
    auto db = folders.open(clock);
    sqlite3* conn = db->connection();
    sqlite3_stmt* stmt = nullptr;
    // The lambda reads conn each time it is called, so reassigning conn on another thread makes it
    // query that thread's connection.
    auto pragma = [&](const char* sql) {
        sqlite3_prepare_v2(conn, sql, -1, &stmt, nullptr);
        sqlite3_step(stmt);
        std::string value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        return value;
    };
    // The busy timeout is reported in milliseconds, so this is a 30-second wait.
    EXPECT_EQ(pragma("PRAGMA busy_timeout"), "30000");
    EXPECT_EQ(pragma("PRAGMA synchronous"), "1");  // NORMAL
    EXPECT_EQ(pragma("PRAGMA journal_mode"), "wal");

    std::string other_thread_timeout;
    // A connection opened on another thread must get the same settings.
    std::thread([&] {
        conn = db->connection();
        other_thread_timeout = pragma("PRAGMA busy_timeout");
    }).join();
    EXPECT_EQ(other_thread_timeout, "30000");
}

TEST_F(ConnectionTest, ANewDatabaseKeepsSqliteDefaultJournalMode) {
    auto db = folders.open(clock);
    RawDb raw(folders.db);
    // Checked through a separate raw connection: the store leaves a newly created file in SQLite's
    // default delete journal mode.
    EXPECT_EQ(raw.value("PRAGMA journal_mode"), "delete");
}

TEST_F(ConnectionTest, ThreadsHaveTheirOwnConnectionAndKeepIt) {
    auto db = folders.open(clock);
    sqlite3* mine = db->connection();
    EXPECT_EQ(db->connection(), mine);
    sqlite3* theirs = nullptr;
    std::thread([&] { theirs = db->connection(); }).join();
    EXPECT_NE(theirs, nullptr);
    // Each thread has its own connection, and repeated calls on one thread return the same
    // pointer.
    EXPECT_NE(theirs, mine);
}

TEST_F(ConnectionTest, DroppingTheConnectionMakesTheNextUseOpenANewOne) {
    auto& vfs = FaultVfs::install();
    auto db = folders.open(clock, FaultVfs::NAME);
    db->connection();
    const int opens = vfs.opens;
    db->drop_connection();
    // This thread's connection was the only open file, so dropping it leaves zero.
    EXPECT_EQ(vfs.open_files, 0);
    db->connection();
    EXPECT_EQ(vfs.opens, opens + 1);
    EXPECT_EQ(db->get_templates().size(), 1u);
}

TEST_F(ConnectionTest, AThreadsEndClosesItsConnection) {
    auto& vfs = FaultVfs::install();
    auto db = folders.open(clock, FaultVfs::NAME);
    // The one file counted here is the constructing thread's connection.
    ASSERT_EQ(vfs.open_files, 1);
    std::thread([&] {
        db->get_records();
        EXPECT_EQ(vfs.open_files, 2);
    }).join();
    // The worker thread's connection is closed when that thread ends.
    EXPECT_EQ(vfs.open_files, 1);
}

// A thread that runs tasks one at a time and stays alive between them.
class Worker {
  public:
    // thread_ is declared last, so the mutex, condition variable, task_ and stop_ are built before
    // loop starts.
    Worker() : thread_([this] { loop(); }) {}
    ~Worker() {
        // The stop flag is set as an ordinary task, so loop clears it, notifies, and then sees
        // stop_ before waiting again.
        run([this] { stop_ = true; });
        thread_.join();
    }
    void run(std::function<void()> task) {
        std::unique_lock<std::mutex> lock(mutex_);
        task_ = std::move(task);
        cv_.notify_all();
        // Blocks until loop has run the task and cleared task_. The task runs with mutex_ held, so
        // a task must not call run itself.
        cv_.wait(lock, [this] { return !task_; });
    }

  private:
    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            cv_.wait(lock, [this] { return static_cast<bool>(task_); });
            task_();
            task_ = nullptr;
            cv_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::function<void()> task_;
    bool stop_ = false;
    std::thread thread_;
};

// The store is destroyed while the worker thread is still alive. Its destructor must close that
// thread's connection as well as its own, taking open files from 2 to 0.
TEST_F(ConnectionTest, TheObjectsEndClosesTheConnectionsOfLivingThreads) {
    auto& vfs = FaultVfs::install();
    Worker worker;
    {
        auto db = folders.open(clock, FaultVfs::NAME);
        worker.run([&] { db->get_records(); });
        EXPECT_EQ(vfs.open_files, 2);
    }
    EXPECT_EQ(vfs.open_files, 0);
}

TEST_F(ConnectionTest, ALaterObjectAtTheSameAddressGetsItsOwnConnection) {
    StoreFolders second;
    // Placement new into the same buffer puts the second store at the first one's address, and the
    // worker thread outlives both.
    alignas(DatabaseCore) unsigned char storage[sizeof(DatabaseCore)];
    Worker worker;

    auto* first = new (storage) DatabaseCore(folders.db.string(), folders.bundle.string(),
                                             folders.exe.string(), DatabaseOptions{&clock, {}});
    worker.run([&] { first->save_record("t", Json::object(), Json::object(), "ok"); });
    first->~DatabaseCore();

    auto* later = new (storage) DatabaseCore(second.db.string(), second.bundle.string(),
                                             second.exe.string(), DatabaseOptions{&clock, {}});
    ASSERT_EQ(static_cast<void*>(later), static_cast<void*>(first));
    // 99 is a sentinel, so the check fails if the task never ran.
    std::size_t seen = 99;
    worker.run([&] { seen = later->get_records().size(); });
    EXPECT_EQ(seen, 0u);  // the later object's own (empty) file, not the first one's
    later->~DatabaseCore();
}

TEST_F(ConnectionTest, AFolderThatCannotBeOpenedFailsAfterSevenAttemptsAndSixPauses) {
    const fs::path missing = folders.dir / "no-such-folder" / "vornel_data.db";
    auto& vfs = FaultVfs::install();
    try {
        DatabaseCore db(missing.string(), folders.bundle.string(), folders.exe.string(),
                        DatabaseOptions{&clock, FaultVfs::NAME});
        FAIL() << "construction succeeded";
    } catch (const DatabaseError& e) {
        EXPECT_STREQ(e.what(), "unable to open database file");
        EXPECT_EQ(e.name(), "OperationalError");
    }
    EXPECT_EQ(vfs.opens, 7);
    // Seven opens with six pauses totalling 3.0 seconds, and the next test's two pauses totalling
    // 1.0, both fit a pause of 0.5 seconds.
    EXPECT_DOUBLE_EQ(clock.total_slept(), 3.0);
}

TEST_F(ConnectionTest, AnOpenThatSucceedsOnTheThirdAttemptPausesTwice) {
    auto& vfs = FaultVfs::install();
    vfs.fail_opens = 2;
    auto db = folders.open(clock, FaultVfs::NAME);
    // Two failed opens, then success: three opens in all.
    EXPECT_EQ(vfs.opens, 3);
    EXPECT_DOUBLE_EQ(clock.total_slept(), 1.0);
    EXPECT_EQ(db->get_templates().size(), 1u);
}

TEST_F(ConnectionTest, OpeningOnALaterThreadIsNotRetriedAndTriesAgainNextTime) {
    auto& vfs = FaultVfs::install();
    auto db = folders.open(clock, FaultVfs::NAME);
    std::thread([&] {
        // The retry with pauses applies only at construction. On a later thread one failed open
        // throws straight away, and the next call opens again and succeeds.
        vfs.fail_opens = 1;
        EXPECT_THROW(db->get_records(), DatabaseError);
        EXPECT_NO_THROW(db->get_records());
    }).join();
    EXPECT_DOUBLE_EQ(clock.total_slept(), 0.0);
}

TEST_F(ConnectionTest, AFailedWriteIsRolledBackAndHoldsNoLock) {
    auto db = folders.open(clock);
    const auto id = db->save_record("t", Json::object(), Json::object(), "ok");
    // NOT NULL on template_id fails inside SQLite, after the transaction began.
    try {
        db->update_record(id, nullptr, Json::object(), Json::object(), "ok");
        FAIL() << "update succeeded";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.name(), "IntegrityError");
        EXPECT_STREQ(e.what(), "NOT NULL constraint failed: print_records.template_id");
    }
    // Autocommit 1 means no transaction was left open by the failed update.
    EXPECT_EQ(sqlite3_get_autocommit(db->connection()), 1);
    RawDb other(folders.db);
    // A second connection can write, so no lock is left behind.
    EXPECT_EQ(other.exec("INSERT INTO print_records (template_id, content_data, style_data, "
                         "create_time) VALUES ('x', '{}', '{}', 'now')"),
              SQLITE_OK);
    // The original record plus the raw insert; the failed update added nothing.
    EXPECT_EQ(db->get_records().size(), 2u);
}

TEST_F(ConnectionTest, AWriteThatStaysBusyFailsAsLocked) {
    // The 30-second wait, shortened for the test.
    auto db = folders.open({.clock = &clock, .busy_timeout = std::chrono::milliseconds(50)});
    RawDb other(folders.db);
    // The other connection holds the write lock, so the save waits 50 ms and then fails.
    other.must("BEGIN IMMEDIATE");
    try {
        db->save_record("t", Json::object(), Json::object(), "ok");
        FAIL() << "save succeeded";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.operational());
        EXPECT_STREQ(e.what(), "database is locked");
    }
    other.must("ROLLBACK");
    EXPECT_EQ(sqlite3_get_autocommit(db->connection()), 1);
    // After the other side rolls back, the same store writes normally.
    EXPECT_NO_THROW(db->save_record("t", Json::object(), Json::object(), "ok"));
}

TEST_F(ConnectionTest, WithLockRunsUnderTheReentrantLock) {
    auto db = folders.open(clock);
    const auto result = db->with_lock([&] {
        // Re-entrant: the operations take the lock again on the same thread.
        const auto id = db->save_record("t", Json::object(), Json::object(), "ok");
        bool other_got_it = true;
        // The lock is held by this thread, so try_lock from another thread fails.
        std::thread([&] { other_got_it = db->lock().try_lock(); }).join();
        EXPECT_FALSE(other_got_it);
        // id + 1 names no record, so the update reports no change, and with_lock returns that
        // false.
        return db->update_record(id + 1, "t", 1, 2, "ok").changed;
    });
    EXPECT_FALSE(result);
}

}  // namespace
}  // namespace vornel::store::test
