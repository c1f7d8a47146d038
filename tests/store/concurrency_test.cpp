// The store under several threads, and a writer process killed in the middle of its saves.
#include "store_test_util.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <thread>

// Declared here so posix_spawn can hand the test's own environment to the crash-writer child.
extern char** environ;

namespace vornel::store::test {
namespace {

constexpr int THREADS = 8;

// Each test gets a fresh store from SetUp, opened with the fake clock, so record ids and template
// lists start from a new file.
class ConcurrencyTest : public ::testing::Test {
  protected:
    void SetUp() override { db = folders.open(clock); }
    template <class F>
    void on_threads(F body) {
        std::vector<std::thread> threads;
        // The lambda takes t by value so each thread sees its own index. Joining every thread
        // before returning lets callers assert on results without further synchronisation.
        for (int t = 0; t < THREADS; ++t) threads.emplace_back([&, t] { body(t); });
        for (auto& th : threads) th.join();
    }

    StoreFolders folders;
    core::FakeClock clock;
    std::unique_ptr<DatabaseCore> db;
};

// The record starts at 3 copies and each update adds 2, so the total must be 3 + 8 * 25 * 2 = 403.
// A lost read-modify-write between threads would show up as a smaller count.
TEST_F(ConcurrencyTest, ConcurrentReprintsOfOneRecordAllAddTheirCopies) {
    constexpr int REPRINTS = 25;
    const auto id = db->save_record("t", 1, 1, "ok", nullptr, "desktop", "", 3);
    on_threads([&](int t) {
        for (int i = 0; i < REPRINTS; ++i) {
            const auto r = db->update_record(id, "t", t, i, "ok", "desktop", "", nullptr, 2);
            EXPECT_TRUE(r.changed);
        }
    });
    const Json records = db->get_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["print_count"], 3 + THREADS * REPRINTS * 2);
}

TEST_F(ConcurrencyTest, ConcurrentTemplateSavesKeepTheStoredOffsets) {
    db->save_template({{"id", "shared"},
                       {"name", "n"},
                       {"bg_color", "b"},
                       {"text_color", "t"},
                       {"offset_x", 5},
                       {"offset_y", 7}});
    // One vector per thread, so each thread appends only to its own slot and needs no lock.
    std::vector<std::vector<Json>> new_ids(THREADS);
    on_threads([&](int t) {
        for (int i = 0; i < 10; ++i) {
            // This save of "shared" carries no offset_x or offset_y, and the test later expects
            // the stored 5 and 7 to survive all 80 of these saves.
            db->save_template({{"id", "shared"},
                               {"name", std::string("n") + std::to_string(t)},
                               {"bg_color", "b"},
                               {"text_color", "t"}});
            // A save without an id creates a new template and returns its id. The 80 ids must all
            // differ.
            new_ids[t].push_back(
                db->save_template({{"name", "new"}, {"bg_color", "b"}, {"text_color", "t"}}));
            db->get_templates();
        }
    });
    std::set<std::string> distinct;
    for (const auto& list : new_ids) {
        for (const auto& id : list) distinct.insert(id);
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(THREADS * 10));
    const Json templates = db->get_templates();
    // A fresh store already lists one template, as the connection tests check. That one, plus
    // "shared", plus 80 new ones gives 82.
    EXPECT_EQ(templates.size(), 2u + THREADS * 10);
    for (const auto& t : templates) {
        if (t["id"] != "shared") continue;
        EXPECT_EQ(t["offset_x"], 5);
        EXPECT_EQ(t["offset_y"], 7);
    }
}

TEST_F(ConcurrencyTest, ConcurrentSavesGetDistinctIdsAndAllList) {
    std::vector<std::vector<std::int64_t>> ids(THREADS);
    on_threads([&](int t) {
        for (int i = 0; i < 20; ++i) ids[t].push_back(db->save_record("t", t, i, "ok"));
    });
    std::set<std::int64_t> distinct;
    for (const auto& list : ids) distinct.insert(list.begin(), list.end());
    // Eight threads times 20 saves gives 160 distinct ids, and the store must list exactly that
    // many records.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(THREADS * 20));
    EXPECT_EQ(db->get_records().size(), distinct.size());
}

// Reads lines from fd until at least `wanted` ids arrived; the rest of a partial line is
// not an id that returned.
std::vector<std::int64_t> read_ids(int fd, std::size_t wanted) {
    std::vector<std::int64_t> ids;
    std::string pending;
    char buf[4096];
    // The loop ends once enough ids are parsed, or on end of file or a read error (n <= 0). It can
    // return more than wanted, because every complete line in a buffer is parsed.
    while (ids.size() < wanted) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            ids.push_back(std::stoll(pending.substr(0, nl)));
            pending.erase(0, nl + 1);
        }
    }
    return ids;
}

TEST_F(ConcurrencyTest, AWriterKilledMidStreamLeavesASoundDatabaseWithEveryReturnedRecord) {
    // Closes the test's own store, so the child is the only writer while it runs.
    db.reset();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdout becomes the pipe's write end, and the read end is closed there.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string db_path = folders.db.string();
    const std::string bundle = folders.bundle.string();
    const std::string exe = folders.exe.string();
    char* argv[] = {const_cast<char*>(STORE_CRASH_WRITER), const_cast<char*>(db_path.c_str()),
                    const_cast<char*>(bundle.c_str()), const_cast<char*>(exe.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, STORE_CRASH_WRITER, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its copy of the write end, so reads hit end of file once the child dies.
    close(out[1]);

    // Waiting for 300 printed ids before SIGKILL makes the kill land while the child is still
    // saving.
    std::vector<std::int64_t> returned = read_ids(out[0], 300);
    kill(pid, SIGKILL);
    // Ids written between the last read and the kill also returned; drain them.
    std::vector<std::int64_t> rest = read_ids(out[0], SIZE_MAX);
    returned.insert(returned.end(), rest.begin(), rest.end());
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Confirms the child died from the signal and did not exit on its own.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_GE(returned.size(), 300u);

    {
        // The integrity check runs on a plain connection before the store reopens the file.
        RawDb raw(folders.db);
        EXPECT_EQ(raw.value("PRAGMA integrity_check"), "ok");
    }
    db = folders.open(clock);
    std::set<std::int64_t> stored;
    for (const auto& r : db->get_records()) stored.insert(r["id"].get<std::int64_t>());
    // Every id the child printed counts as returned, so each must still be stored after the kill.
    for (auto id : returned) EXPECT_TRUE(stored.count(id)) << "record " << id << " lost";
}

}  // namespace
}  // namespace vornel::store::test
