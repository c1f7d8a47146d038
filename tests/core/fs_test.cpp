/*
 * Exercises the file helpers: an atomic write that puts the new bytes in a temporary file in the
 * same folder and renames it over the target, plus whole, text, bounded and regular-file reads,
 * appends, exclusive creation and copies that keep times. The write's options are each checked for
 * the bytes, mode and owner they leave behind: an fsync, a fixed temporary name, an injected
 * rename, a requested mode and a mode ceiling. Every test works in its own temporary folder, and
 * names_in shows that no temporary file outlives a write, failed or not.
 */
#include "core/fs.h"

#include "core/text.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vornel::core {
namespace {

// Sorted, so ElementsAre can compare the folder's entries whatever order the directory gives them,
// and a stray temporary file shows up as an extra name.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FsTest : public ::testing::Test {
  protected:
    // A fresh folder for each test, so names_in sees only what that test made.
    test::TempDir dir_{"core-fs"};
};

TEST_F(FsTest, WriteThenReadRoundTrip) {
    const auto file = dir_ / "settings.json";
    // Multi-byte UTF-8, a NUL and a 0xff byte make the round trip fail unless it is byte-exact and
    // ignores C-string ends.
    const std::string data = std::string("{\"名\": 1}\n") + std::string("\0\xff", 2);
    atomic_write_file(file, data);
    EXPECT_EQ(read_file(file), data);
    atomic_write_file(file, "second");
    EXPECT_EQ(read_file(file), "second");
    // Empty contents replace the file with an empty one; no old bytes survive.
    atomic_write_file(file, "");
    EXPECT_EQ(read_file(file), "");
    // Three writes leave only the target, with no temporary file beside it.
    EXPECT_THAT(names_in(dir_.path()), ::testing::ElementsAre("settings.json"));
}

TEST_F(FsTest, LargeFileRoundTrip) {
    // 3 MiB plus 17 bytes. Every 4093rd byte is set to the low byte of its index, for example 4093
    // gives 0xFD, so a chunk written to the wrong place would show.
    std::string data(3 * 1024 * 1024 + 17, 'x');
    for (std::size_t i = 0; i < data.size(); i += 4093) data[i] = static_cast<char>(i);
    // The same round trip with the fsync option on.
    atomic_write_file(dir_ / "big", data, {.fsync = true});
    EXPECT_EQ(read_file(dir_ / "big"), data);
}

TEST_F(FsTest, ReadErrorsNameThePathAndReason) {
    try {
        read_file(dir_ / "missing.txt");
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr((dir_ / "missing.txt").string()));
        // The message carries both the path and the system's reason.
        EXPECT_THAT(e.what(), ::testing::HasSubstr("No such file or directory"));
    }
    // A folder at the path is a FileError too, not an empty read.
    EXPECT_THROW(read_file(dir_.path()), FileError);  // a folder
}

TEST_F(FsTest, ReadTextIsStrictUtf8) {
    atomic_write_file(dir_ / "good.txt", "山田 ok\n");
    EXPECT_EQ(read_text(dir_ / "good.txt"), "山田 ok\n");
    atomic_write_file(dir_ / "bad.txt", "ok \xff");
    // Invalid UTF-8 fails read_text, while read_file still returns the same bytes unchanged; a
    // missing file is a FileError, not a Utf8Error.
    EXPECT_THROW(read_text(dir_ / "bad.txt"), Utf8Error);
    EXPECT_EQ(read_file(dir_ / "bad.txt"), "ok \xff");
    EXPECT_THROW(read_text(dir_ / "none.txt"), FileError);
}

TEST_F(FsTest, FailedRenameLeavesOldFileWholeAndNoTemporary) {
    const auto file = dir_ / "records.json";
    atomic_write_file(file, "old contents");
    for (bool fixed : {false, true}) {
        fs::path seen_tmp;
        // The injected rename stands in for the real one and throws after checking the temporary
        // file; the loop runs once with a random temporary name and once with a fixed one.
        const AtomicWriteOptions options{
            .fixed_tmp_name = fixed, .rename = [&](const fs::path& from, const fs::path&) {
                seen_tmp = from;
                EXPECT_EQ(read_file(from), "new contents");  // written whole before the rename
                throw std::runtime_error("simulated crash before rename");
            }};
        // The hook's runtime_error comes out as a FileError.
        EXPECT_THROW(atomic_write_file(file, "new contents", options), FileError);
        EXPECT_EQ(seen_tmp.parent_path(), dir_.path());
        // The fixed name is the target's name plus ".tmp". A random name puts 16 hex digits
        // between the target's name and ".tmp", in the same folder.
        if (fixed)
            EXPECT_EQ(seen_tmp.filename(), "records.json.tmp");
        else
            EXPECT_THAT(seen_tmp.filename().string(),
                        ::testing::MatchesRegex("records\\.json\\.[0-9a-f]{16}\\.tmp"));
        // After the failed rename the old contents are whole and the temporary file has been
        // removed.
        EXPECT_EQ(read_file(file), "old contents");
        EXPECT_THAT(names_in(dir_.path()), ::testing::ElementsAre("records.json"));
    }
    // A later write with the fixed name succeeds, since the failure left nothing behind at that
    // name.
    atomic_write_file(file, "new contents", {.fixed_tmp_name = true});
    EXPECT_EQ(read_file(file), "new contents");
}

// Bounded reads never take more than asked, whatever the file holds: a sparse file of
// gigabytes is told from its size and left unread.
TEST_F(FsTest, BoundedReadsStopAtTheirLimit) {
    const fs::path file = dir_ / "file";
    atomic_write_file(file, "0123456789");
    // read_file_prefix gives at most n bytes, and fewer if the file is shorter.
    EXPECT_EQ(read_file_prefix(file, 4), "0123");
    EXPECT_EQ(read_file_prefix(file, 100), "0123456789");
    EXPECT_EQ(read_file_prefix(file, 0), "");
    // read_file_at_most gives the whole file only if it fits the limit: 10 bytes fit 10 but not 9
    // or 0, while an empty file fits 0.
    EXPECT_EQ(read_file_at_most(file, 10), "0123456789");
    EXPECT_EQ(read_file_at_most(file, 9), std::nullopt);
    EXPECT_EQ(read_file_at_most(file, 0), std::nullopt);
    atomic_write_file(file, "");
    EXPECT_EQ(read_file_at_most(file, 0), "");

    // 8ULL << 30 is 8 GiB; resizing makes a sparse file of zeros without writing them.
    fs::resize_file(file, 8ULL << 30);
    EXPECT_EQ(read_file_prefix(file, 3), std::string(3, '\0'));
    // 20 << 20 is 20 MiB, so the answer is nullopt, decided from the file's size.
    EXPECT_EQ(read_file_at_most(file, 20 << 20), std::nullopt);
    EXPECT_THROW(read_file_prefix(dir_ / "missing", 3), FileError);
    EXPECT_THROW(read_file_at_most(dir_ / "missing", 3), FileError);
}

// A file served on every request is read in one open: only a regular file has bytes, and
// nothing else at the name (a pipe above all, which must not block the reader) is an error.
TEST_F(FsTest, ARegularFileReadInOneOpenAndNothingForAnythingElse) {
    const fs::path file = dir_ / "page.html";
    const std::string data = std::string("<p>牌位</p>\n") + std::string("\0\xff", 2);
    atomic_write_file(file, data);
    fs::create_directory(dir_ / "folder");
    fs::create_symlink(file, dir_ / "link.html");
    fs::create_symlink(dir_ / "missing", dir_ / "dangling.html");
    // A named pipe: opening it for reading would block until a writer came, so the reader must
    // turn it away without waiting.
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    atomic_write_file(dir_ / "empty", "");
    struct Case {
        const char* name;
        std::optional<std::string> bytes;
    };
    // A link to a regular file is read through it, and an empty file gives an empty string rather
    // than nullopt. A missing name, a folder, a dangling link, a pipe and a path below a file all
    // give nullopt.
    const std::vector<Case> cases = {
        {"page.html", data},   {"link.html", data}, {"empty", std::string()},
        {"missing", {}},       {"folder", {}},      {"dangling.html", {}},
        {"pipe", {}},          {"page.html/x", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_regular_file(dir_ / c.name), c.bytes);
    }
    // Replaced between two reads: the second read has the new bytes.
    atomic_write_file(file, "new");
    // The second read sees the replacing file, so nothing is kept from the first read by name.
    EXPECT_EQ(read_regular_file(file), "new");
}

TEST_F(FsTest, WriteIntoMissingFolderFails) {
    // Neither the atomic write nor the append creates a missing parent folder.
    EXPECT_THROW(atomic_write_file(dir_ / "no" / "file", "x"), FileError);
    EXPECT_THROW(append_file(dir_ / "no" / "file", "x"), FileError);
}

// lstat looks at the entry itself, so the mode of a link is not taken from its destination; 0 if
// it cannot be read.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Sets the process's umask for one scope.
class Umask {
  public:
    // umask returns the previous mask, which the destructor puts back; copying is deleted so the
    // mask is restored exactly once.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

  private:
    mode_t old_;
};

TEST_F(FsTest, ModeOfANewFileFollowsTheUmaskOrTheRequestAndAReplacedFileKeepsItsOwn) {
    struct Case {
        const char* what;
        std::optional<mode_t> existing;  // the file that is replaced, with this mode
        mode_t umask;
        std::optional<fs::perms> asked;
        mode_t expected;
        std::optional<fs::perms> at_most = std::nullopt;
    };
    // A new file gets 0666 minus the umask: 022 gives 0644, 077 gives 0600 and 0 gives 0666. A
    // requested mode is applied exactly, even beyond the umask, as 0750 under 077 shows. A
    // replaced file keeps its own mode over both the umask and the request, so 0640 stays 0640
    // when 0600 is asked.
    const std::vector<Case> cases = {
        {"new file", std::nullopt, 022, std::nullopt, 0644},
        {"new file, umask 077", std::nullopt, 077, std::nullopt, 0600},
        {"new file, umask 0", std::nullopt, 0, std::nullopt, 0666},
        {"new file, mode asked", std::nullopt, 022, fs::perms(0600), 0600},
        {"new file, mode asked beyond the umask", std::nullopt, 077, fs::perms(0750), 0750},
        {"replaced 0600 file", 0600, 022, std::nullopt, 0600},
        {"replaced 0640 file", 0640, 022, std::nullopt, 0640},
        {"replaced 0644 file, umask 077", 0644, 077, std::nullopt, 0644},
        {"replaced 0640 file, mode asked", 0640, 022, fs::perms(0600), 0640},
        {"replaced read-only file", 0400, 022, fs::perms(0600), 0400},
        {"replaced 0000 file", 0000, 022, std::nullopt, 0000},
        {"replaced executable", 0755, 077, std::nullopt, 0755},
        // With a ceiling (a file that holds a key): never more open than it, never widened.
        {"new file, ceiling 0600", std::nullopt, 0, fs::perms(0600), 0600, fs::perms(0600)},
        {"new file, ceiling only", std::nullopt, 0, std::nullopt, 0600, fs::perms(0600)},
        {"replaced 0644 file, ceiling 0600", 0644, 022, fs::perms(0600), 0600, fs::perms(0600)},
        {"replaced 0666 file, ceiling 0600", 0666, 0, std::nullopt, 0600, fs::perms(0600)},
        {"replaced 0400 file, ceiling 0600", 0400, 022, fs::perms(0600), 0400, fs::perms(0600)},
        {"replaced 0000 file, ceiling 0600", 0000, 022, fs::perms(0600), 0000, fs::perms(0600)},
    };
    for (const Case& c : cases) {
        const fs::path file = dir_ / "file";
        fs::remove(file);
        if (c.existing) {
            // Created and then chmod-ed, because the mode given to open is filtered by the current
            // umask and could not set, say, 0755 under 077.
            ASSERT_EQ(::close(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)), 0);
            ASSERT_EQ(::chmod(file.c_str(), *c.existing), 0);
        }
        {
            // The umask covers only the write; it is restored before the checks and the next case.
            Umask mask(c.umask);
            AtomicWriteOptions options;
            options.permissions = c.asked;
            options.permissions_at_most = c.at_most;
            atomic_write_file(file, "bytes", options);
        }
        EXPECT_EQ(mode_of(file), c.expected) << c.what;
        EXPECT_EQ(read_file(file), "bytes") << c.what;
        // Every case leaves only the target, never a temporary file.
        EXPECT_THAT(names_in(dir_.path()), ::testing::ElementsAre("file")) << c.what;
    }
}

TEST_F(FsTest, ALinkAtTheTargetNameIsReplacedAndItsDestinationKeepsItsModeAndBytes) {
    const fs::path outside = dir_ / "outside";
    atomic_write_file(outside, "kept", {.permissions = fs::perms(0600)});
    const fs::path link = dir_ / "link";
    fs::create_symlink(outside, link);
    Umask mask(022);
    // The link itself is replaced by a regular file; its destination keeps its bytes and its 0600
    // mode.
    atomic_write_file(link, "new");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
    // Under umask 022 the new file is 0644.
    EXPECT_EQ(mode_of(link), 0644u);  // a new file: the link's destination lends it nothing
    EXPECT_EQ(read_file(outside), "kept");
    EXPECT_EQ(mode_of(outside), 0600u);
}

TEST_F(FsTest, ALeftOverFixedTemporaryFileLendsNeitherItsModeNorItsLink) {
    const fs::path file = dir_ / "settings.json";
    const fs::path outside = dir_ / "outside";
    atomic_write_file(outside, "outside bytes", {.permissions = fs::perms(0666)});
    // A link left at the fixed temporary name must not be written through: the outside file keeps
    // its bytes.
    fs::create_symlink(outside, dir_ / "settings.json.tmp");
    atomic_write_file(file, "one", {.fixed_tmp_name = true, .permissions = fs::perms(0600)});
    EXPECT_EQ(read_file(outside), "outside bytes");
    EXPECT_EQ(mode_of(file), 0600u);

    // A plain file left at the temporary name, wider than the file it would become.
    ASSERT_EQ(::close(::open((dir_ / "settings.json.tmp").c_str(), O_WRONLY | O_CREAT, 0666)), 0);
    ASSERT_EQ(::chmod((dir_ / "settings.json.tmp").c_str(), 0666), 0);
    atomic_write_file(file, "two", {.fixed_tmp_name = true});
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(read_file(file), "two");
    // The left-over temporary file is gone after the write.
    EXPECT_THAT(names_in(dir_.path()), ::testing::ElementsAre("outside", "settings.json"));
}

// Owners can only be given away with privileges: as root, a replaced file of another user
// keeps its owner and group; a user without them (a child dropped to "nobody") keeps neither,
// and the group's permissions, which would go to the writer's own group, are dropped.
TEST_F(FsTest, AReplacedFileKeepsItsOwnerAndGroupWherePermitted) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
    const fs::path shared = dir_ / "shared";
    fs::create_directory(shared);
    // The shared folder is open to all so that nobody can create its temporary file there, and the
    // test folder is 0755 so nobody can reach it.
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    const fs::path file = shared / "file";
    constexpr uid_t OTHER_UID = 54321;
    constexpr gid_t OTHER_GID = 54322;
    constexpr uid_t NOBODY = 65534;

    atomic_write_file(file, "old", {.permissions = fs::perms(0664)});
    ASSERT_EQ(::chown(file.c_str(), OTHER_UID, OTHER_GID), 0);
    // As root, the replaced file keeps the other user's owner and group and its 0664 mode.
    atomic_write_file(file, "as root");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, OTHER_UID);
    EXPECT_EQ(info.st_gid, OTHER_GID);
    EXPECT_EQ(info.st_mode & 07777, 0664u);

    // The privilege drop happens in a child, so the test process stays root.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        // setgroups and setgid must come before setuid, which gives up the right to change them.
        // Exit code 2 marks a failed drop and 3 a failed write, so the parent can tell them apart.
        if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) {
            code = 2;
        } else {
            try {
                atomic_write_file(file, "as nobody");
            } catch (...) {
                code = 3;
            }
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(read_file(file), "as nobody");
    EXPECT_EQ(info.st_uid, NOBODY);
    EXPECT_EQ(info.st_gid, NOBODY);
    // Owner and group become nobody's. 0664 loses its group bits, which would now apply to
    // nobody's own group, and becomes 0604.
    EXPECT_EQ(info.st_mode & 07777, 0604u);
}

TEST_F(FsTest, AKeptCopyHasTheBytesPermissionsAndTimesOfTheOriginal) {
    const auto original = dir_ / "original";
    const auto copy = dir_ / "copy";
    // Owner read and group read make 0440, which the copy must carry.
    atomic_write_file(original, "bytes",
                      {.permissions = fs::perms::owner_read | fs::perms::group_read});
    // The existing copy is longer, so a copy that only overwrote it would leave trailing bytes
    // behind "bytes".
    atomic_write_file(copy, "an older, longer copy");  // replaced whole
    // The access time is 1000000000.123456789 and the modification time 1200000000.987654321; the
    // nanoseconds are checked too.
    const struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, original.c_str(), times, 0), 0);

    copy_file_keeping_times(original, copy);
    struct stat info {};
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);  // before a read moves the access time
    EXPECT_EQ(info.st_mode & 0777, 0440u);
    EXPECT_EQ(info.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(info.st_atim.tv_nsec, 123456789);
    EXPECT_EQ(info.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(info.st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(read_file(copy), "bytes");

    // A missing source and a missing parent of the copy are both FileErrors.
    EXPECT_THROW(copy_file_keeping_times(dir_ / "missing", dir_ / "other"), FileError);
    EXPECT_THROW(copy_file_keeping_times(original, dir_ / "no" / "folder"), FileError);
}

TEST_F(FsTest, ConcurrentWritersNeverMixVersions) {
    constexpr int WRITERS = 8;
    constexpr int ROUNDS = 40;
    const auto file = dir_ / "shared.json";
    atomic_write_file(file, std::string(1000, 'a'));
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < WRITERS; ++w) {
        threads.emplace_back([&, w] {
            // Each version is one letter repeated, with its own length: any mixture shows.
            const std::string version(1000 + 100 * w, static_cast<char>('b' + w));
            for (int r = 0; r < ROUNDS; ++r) {
                atomic_write_file(file, version);
                const std::string seen = read_file(file);
                // A read is torn if it is empty, mixes letters, or has a length that does not
                // match its letter.
                if (seen.empty() || seen.find_first_not_of(seen[0]) != std::string::npos ||
                    (seen[0] != 'a' && seen.size() != 1000u + 100u * (seen[0] - 'b')))
                    torn = true;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(torn);
    // Even with writes racing, no temporary file is left over.
    EXPECT_THAT(names_in(dir_.path()), ::testing::ElementsAre("shared.json"));
}

TEST_F(FsTest, LooksAtEntriesWithoutThrowing) {
    const fs::path file = dir_ / "file";
    atomic_write_file(file, "x");
    fs::create_directory(dir_ / "folder");
    fs::create_symlink(dir_ / "folder", dir_ / "to-folder");
    fs::create_symlink(dir_ / "gone", dir_ / "dangling");
    fs::create_directory(dir_ / "closed");
    atomic_write_file(dir_ / "closed" / "inside", "x");
    // The closed folder cannot be searched; its permissions are restored at the end so the
    // temporary folder can be removed.
    fs::permissions(dir_ / "closed", fs::perms::none);
    struct Case {
        fs::path path;
        bool file, folder, entry;
    };
    // A dangling link counts as an entry but as neither file nor folder. A path below a file and a
    // name too long for the system are simply absent, with no throw.
    const std::vector<Case> cases = {
        {file, true, false, true},
        {dir_ / "folder", false, true, true},
        {dir_ / "to-folder", false, true, true},  // links are followed
        {dir_ / "dangling", false, false, true},  // the link itself is an entry
        {dir_ / "missing", false, false, false},
        {file / "below-a-file", false, false, false},             // ENOTDIR
        {fs::path(std::string(5000, 'a')), false, false, false},  // ENAMETOOLONG
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_file(c.path), c.file) << c.path;
        EXPECT_EQ(is_folder(c.path), c.folder) << c.path;
        EXPECT_EQ(entry_exists(c.path), c.entry) << c.path;
    }
    // A folder that cannot be searched hides what it holds (root searches it all the same).
    if (::geteuid() != 0) {
        EXPECT_FALSE(is_file(dir_ / "closed" / "inside"));
        EXPECT_FALSE(entry_exists(dir_ / "closed" / "inside"));
    }
    fs::permissions(dir_ / "closed", fs::perms::owner_all);
}

TEST_F(FsTest, AppendCreatesAndAppends) {
    const auto file = dir_ / "log.txt";
    append_file(file, "one\n");
    append_file(file, "two\n");
    // An empty append leaves the file as it was.
    append_file(file, "");
    EXPECT_EQ(read_file(file), "one\ntwo\n");
}

}  // namespace
}  // namespace vornel::core

namespace vornel::core {
namespace {

TEST(WriteNewFile, CreatesWithExactModeAndRefusesAnExistingName) {
    vornel::test::TempDir dir("newfile");
    const fs::path target = dir.path() / "new.png";
    // The file is created with exactly owner read and write, 0600.
    write_new_file(target, "abc", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(target), "abc");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // An existing name is refused and its bytes are left as they were.
    EXPECT_THROW(write_new_file(target, "x", fs::perms::owner_all), FileError);
    EXPECT_EQ(read_file(target), "abc");
    const fs::path link = dir.path() / "link";
    fs::create_symlink(dir.path() / "elsewhere", link);
    // A dangling link at the name is refused as well, and its destination is not created.
    EXPECT_THROW(write_new_file(link, "x", fs::perms::owner_all), FileError);
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
}

}  // namespace
}  // namespace vornel::core
