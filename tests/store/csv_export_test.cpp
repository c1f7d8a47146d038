// The CSV export: the file name rules, the folder chosen, and the byte-order mark written
// exactly once in front of the page's text, line ends untouched.
#include "store/csv_export.h"

#include "core/fs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vornel::store {
namespace {

namespace fs = std::filesystem;

TEST(CsvFileName, ForbiddenRunsBlanksEmptyNamesAndTheExtension) {
    const std::vector<std::pair<Json, std::string>> cases = {
        {"a/b:c.CSV", "a_b_c.CSV"},
        {"???", "_.csv"},
        {"名单", "名单.csv"},
        {"   ", DEFAULT_CSV_NAME},
        {"", DEFAULT_CSV_NAME},
        {nullptr, DEFAULT_CSV_NAME},
        {"a**|<>b", "a_b.csv"},
        {"  清明 名单.Csv \t", "清明 名单.Csv"},
        {"\\\"", "_.csv"},
        {" ? ", "_.csv"},
        {"x.csv.txt", "x.csv.txt.csv"},
        {5, "5.csv"},
    };
    for (const auto& [proposed, name] : cases)
        EXPECT_EQ(csv_file_name(proposed), name) << proposed.dump();
}

class CsvExportTest : public ::testing::Test {
  protected:
    vornel::test::TempDir home{"csv-home"};
};

TEST_F(CsvExportTest, WritesOneByteOrderMarkAndKeepsLineEnds) {
    fs::create_directories(home / DOWNLOADS_FOLDER);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a,b\r\n1,2\n3,4", "a,b\r\n1,2\n3,4"},
        {"\xEF\xBB\xBF姓名,地址\r\n", "姓名,地址\r\n"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // only the page's one mark is dropped
        {"", ""},
    };
    for (const auto& [text, body] : cases) {
        const fs::path path = save_batch_csv(home.path(), "t", text);
        EXPECT_EQ(core::read_file(path), std::string(UTF8_BOM) + body);
    }
    EXPECT_EQ(core::read_file(save_batch_csv(home.path(), "t", nullptr)), UTF8_BOM);
}

TEST_F(CsvExportTest, SameNameOverwritesAndAnswersTheSamePath) {
    fs::create_directories(home / DOWNLOADS_FOLDER);
    const fs::path first = save_batch_csv(home.path(), "名单", "1");
    const fs::path second = save_batch_csv(home.path(), "名单", "2");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, home / DOWNLOADS_FOLDER / "名单.csv");
    EXPECT_EQ(core::read_file(second), std::string(UTF8_BOM) + "2");
    EXPECT_EQ(
        std::distance(fs::directory_iterator(home / DOWNLOADS_FOLDER), fs::directory_iterator()),
        1);
}

TEST_F(CsvExportTest, WithoutDownloadsTheDesktopIsUsedAndCreated) {
    const fs::path path = save_batch_csv(home.path(), "", "x");
    EXPECT_EQ(path, home / DESKTOP_FOLDER / DEFAULT_CSV_NAME);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(home / DOWNLOADS_FOLDER));
}

TEST_F(CsvExportTest, FailureThrows) {
    // A file where the Desktop folder would be made.
    core::atomic_write_file(home / DESKTOP_FOLDER, "not a folder");
    EXPECT_ANY_THROW(save_batch_csv(home.path(), "t", "x"));
    // A null character would cut the name the system sees: nothing is written.
    fs::create_directories(home / DOWNLOADS_FOLDER);
    EXPECT_ANY_THROW(save_batch_csv(home.path(), std::string("a\0b", 3), "x"));
    EXPECT_TRUE(fs::is_empty(home / DOWNLOADS_FOLDER));
}

}  // namespace
}  // namespace vornel::store
