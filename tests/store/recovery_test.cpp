// The one-time recovery of the side files when the schema step meets a disk I/O error.
#include "fault_vfs.h"
#include "store_test_util.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <set>

namespace vornel::store::test {
namespace {

// Fixture for the recovery cases. Each test starts from a database that holds the seeded template
// plus one saved template, with stray -wal and -shm files beside it. Most tests install FaultVfs,
// set how many schema steps fail, and open the store through it.
class RecoveryTest : public ::testing::Test {
  protected:
    // Opening once creates the tables and seeds the built-in template, and saving "kept" adds a
    // second row. That is why later checks expect two templates with "kept" at index 1.
    void SetUp() override {
        // A database with its tables, in rollback mode, beside leftover side files of a
        // write-ahead log.
        folders.open(clock)->save_template(
            {{"id", "kept"}, {"name", "n"}, {"bg_color", "b"}, {"text_color", "t"}});
        // The probe returned by open is a temporary destroyed at the end of the previous
        // statement. The side files are therefore written after that probe is gone, and they hold
        // exactly these bytes.
        write_file(wal(), "wal bytes");
        write_file(shm(), "shm bytes");
    }
    // SQLite names a database's log and shared-memory index by appending -wal and -shm to the
    // database path; these helpers build the same names.
    fs::path wal() const { return folders.db.string() + "-wal"; }
    fs::path shm() const { return folders.db.string() + "-shm"; }
    // The folder name comes from the data folder and the fake clock's stamp. No test here moves
    // the clock, so this is the same name the store computes during recovery.
    fs::path recovery_folder() const {
        return folders.data / ("db_recovery_" + core::file_stamp(clock));
    }

    StoreFolders folders;
    core::FakeClock clock;
};

TEST_F(RecoveryTest, ADiskIoErrorMovesTheSideFilesAsideAndTheStoreOpens) {
    // The copies keep the originals' permission bits and access and modification times.
    const struct timespec times[2] = {{1000000000, 5}, {1100000000, 7}};
    ASSERT_EQ(::utimensat(AT_FDCWD, wal().c_str(), times, 0), 0);
    // Owner read and write plus group read is mode 0640, which the copy's st_mode is compared
    // against below.
    fs::permissions(wal(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    auto& vfs = FaultVfs::install();
    // Only the first connection's schema step fails with a disk I/O error; the retried step
    // succeeds.
    vfs.failing_opens = 1;
    ::testing::internal::CaptureStdout();
    // Passing the VFS name routes the store's connections through FaultVfs, so its counters see
    // every open.
    auto db = folders.open(clock, FaultVfs::NAME);
    const std::string out = ::testing::internal::GetCapturedStdout();

    const fs::path folder = recovery_folder();
    struct stat copied {};  // looked at before a read moves the access time
    ASSERT_EQ(::stat((folder / "vornel_data.db-wal").c_str(), &copied), 0);
    EXPECT_EQ(copied.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(copied.st_atim.tv_nsec, 5);
    EXPECT_EQ(copied.st_mtim.tv_sec, 1100000000);
    EXPECT_EQ(copied.st_mtim.tv_nsec, 7);
    EXPECT_EQ(copied.st_mode & 0777, 0640u);
    EXPECT_NE(out.find("数据库初始化异常: disk I/O error"), std::string::npos) << out;
    EXPECT_NE(out.find("数据库旁文件异常，已备份到: " + folder.string()), std::string::npos) << out;
    // The recovery folder also receives a byte-for-byte copy of the main database file, which
    // stays in place.
    EXPECT_EQ(read_file(folder / "vornel_data.db"), read_file(folders.db));
    EXPECT_EQ(read_file(folder / "vornel_data.db-wal"), "wal bytes");
    EXPECT_EQ(read_file(folder / "vornel_data.db-shm"), "shm bytes");
    // Each side file appears twice in the folder: under its own name and with a .moved suffix. The
    // originals beside the database are gone, as checked below.
    EXPECT_EQ(read_file(folder / "vornel_data.db-wal.moved"), "wal bytes");
    EXPECT_EQ(read_file(folder / "vornel_data.db-shm.moved"), "shm bytes");
    // Both entries of the log carry the same modification time, the one set on the original above.
    EXPECT_EQ(fs::last_write_time(folder / "vornel_data.db-wal"),
              fs::last_write_time(folder / "vornel_data.db-wal.moved"));
    EXPECT_FALSE(fs::exists(wal()));
    EXPECT_FALSE(fs::exists(shm()));
    EXPECT_EQ(vfs.opens, 2);  // the schema step ran again on a new connection
    // Only one file is still open through the VFS, so the failed first connection did not keep its
    // file open.
    EXPECT_EQ(vfs.open_files, 1);
    // Recovery touches only the side files, so both templates saved before the failure are still
    // listed.
    ASSERT_EQ(db->get_templates().size(), 2u);
    EXPECT_EQ(db->get_templates()[1]["id"], "kept");
}

// Builds the on-disk state of a crash in WAL mode, with a committed row that exists only in the
// log.
TEST_F(RecoveryTest, AWriteAheadLogLeftByACrashIsSetAsideWhole) {
    // The state a crash leaves: the database, its log and its index, copied while open.
    const fs::path snap = folders.dir / "snap";
    fs::create_directories(snap);
    fs::remove(wal());
    fs::remove(shm());
    {
        RawDb raw(folders.db);
        raw.must("PRAGMA journal_mode=WAL");
        // Turning off automatic checkpoints keeps the inserted row in the -wal file rather than in
        // the database file.
        raw.must("PRAGMA wal_autocheckpoint=0");
        raw.must(
            "INSERT INTO print_records (template_id, content_data, style_data, create_time) "
            "VALUES ('in the log', '{}', '{}', 'x')");
        // The snapshot is taken inside the block, while the connection is still open. Closing the
        // last connection normally checkpoints the log into the database and removes it.
        for (const auto& f : {folders.db, wal(), shm()}) fs::copy_file(f, snap / f.filename());
    }
    // Copying the snapshot back undoes whatever the close did, which restores the crash state.
    for (const auto& f : {folders.db, wal(), shm()}) {
        fs::copy_file(snap / f.filename(), f, fs::copy_options::overwrite_existing);
    }

    auto& vfs = FaultVfs::install();
    vfs.failing_opens = 1;
    ::testing::internal::CaptureStdout();
    auto db = folders.open(clock, FaultVfs::NAME);
    ::testing::internal::GetCapturedStdout();
    const fs::path folder = recovery_folder();
    for (const char* name : {"vornel_data.db", "vornel_data.db-wal", "vornel_data.db-shm"}) {
        SCOPED_TRACE(name);
        // SCOPED_TRACE puts the file name in any failure message from this iteration.
        EXPECT_EQ(read_file(folder / name), read_file(snap / name));
    }
    EXPECT_EQ(read_file(folder / "vornel_data.db-wal.moved"),
              read_file(snap / "vornel_data.db-wal"));
    EXPECT_EQ(read_file(folder / "vornel_data.db-shm.moved"),
              read_file(snap / "vornel_data.db-shm"));
    // The store runs on the database file alone; the logged row stays in the recovery copy.
    EXPECT_TRUE(db->get_records().empty());
    // The copied database sits beside its copied -wal under the same base name, so SQLite reads
    // the logged row from it.
    RawDb copy(folder / "vornel_data.db");
    EXPECT_EQ(copy.value("SELECT template_id FROM print_records"), "in the log");
}

TEST_F(RecoveryTest, OnlyTheSideFilesThatExistAreCopiedAndMoved) {
    // With no -shm present, the recovery folder must not get a copy or a .moved entry for it.
    fs::remove(shm());
    auto& vfs = FaultVfs::install();
    vfs.failing_opens = 1;
    ::testing::internal::CaptureStdout();
    auto db = folders.open(clock, FaultVfs::NAME);
    ::testing::internal::GetCapturedStdout();

    std::set<std::string> names;
    // A set is used because directory_iterator gives no fixed order.
    for (const auto& entry : fs::directory_iterator(recovery_folder()))
        names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"vornel_data.db", "vornel_data.db-wal",
                                            "vornel_data.db-wal.moved"}));
}

// A folder left from an earlier recovery with the same stamp is written into, and its old files
// are replaced by the current side files.
TEST_F(RecoveryTest, AnExistingRecoveryFolderIsReused) {
    fs::create_directories(recovery_folder());
    write_file(recovery_folder() / "vornel_data.db-wal", "old copy");
    write_file(recovery_folder() / "vornel_data.db-wal.moved", "old moved");
    auto& vfs = FaultVfs::install();
    vfs.failing_opens = 1;
    ::testing::internal::CaptureStdout();
    auto db = folders.open(clock, FaultVfs::NAME);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(recovery_folder() / "vornel_data.db-wal"), "wal bytes");
    EXPECT_EQ(read_file(recovery_folder() / "vornel_data.db-wal.moved"), "wal bytes");
}

TEST_F(RecoveryTest, ARecoveryFolderThatCannotBeMadeMovesNothingAndTheStoreStillOpens) {
    // A regular file at the folder's path makes creating the directory fail.
    write_file(recovery_folder(), "a file where the folder would go");
    auto& vfs = FaultVfs::install();
    vfs.failing_opens = 1;
    ::testing::internal::CaptureStdout();
    auto db = folders.open(clock, FaultVfs::NAME);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("数据库旁文件恢复失败: "), std::string::npos) << out;
    // The success message's phrase seen in the first test must not appear.
    EXPECT_EQ(out.find("已备份到"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(wal()));
    EXPECT_TRUE(fs::exists(shm()));
    // The schema step is still retried on a second connection, and the store opens over the
    // untouched side files.
    EXPECT_EQ(vfs.opens, 2);
    EXPECT_EQ(db->get_templates().size(), 2u);
}

TEST_F(RecoveryTest, ASecondDiskIoErrorEndsTheConstruction) {
    auto& vfs = FaultVfs::install();
    // Two failures make the retried schema step fail as well, and there is no third attempt.
    vfs.failing_opens = 2;
    ::testing::internal::CaptureStdout();
    try {
        folders.open(clock, FaultVfs::NAME);
        // Reached only if open returned instead of throwing.
        ADD_FAILURE() << "construction succeeded";
    } catch (const DatabaseError& e) {
        EXPECT_STREQ(e.what(), "disk I/O error");
        EXPECT_TRUE(e.operational());
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(vfs.opens, 2);
    // No file stays open through the VFS after the failed construction, so neither connection is
    // left behind.
    EXPECT_EQ(vfs.open_files, 0);
}

TEST_F(RecoveryTest, AnotherSchemaFailureIsReportedAndTheStoreRuns) {
    // A read-only database that still lacks a table: the CREATE fails without "disk I/O".
    {
        RawDb raw(folders.db);
        // Dropping the table forces the schema step to write a CREATE, which the read-only VFS
        // then refuses.
        raw.must("DROP TABLE print_records");
    }
    auto& vfs = FaultVfs::install();
    vfs.force_readonly = true;
    ::testing::internal::CaptureStdout();
    auto db = folders.open(clock, FaultVfs::NAME);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("数据库初始化异常: attempt to write a readonly database"), std::string::npos)
        << out;
    // Only a disk I/O error starts recovery, so a read-only failure makes no folder.
    EXPECT_FALSE(fs::exists(recovery_folder()));
    EXPECT_EQ(db->get_templates().size(), 2u);
}

}  // namespace
}  // namespace vornel::store::test
