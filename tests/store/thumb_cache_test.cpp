// The page's thumbnail cache file.
#include "store_test_util.h"

#include <thread>

namespace vornel::store::test {
namespace {

// Each test gets its own folder and cache path, with no cache file at the start.
class ThumbCacheTest : public ::testing::Test {
  protected:
    // A cache item with image data, an "at" time used for trimming, and a width.
    Json entry(Json at, const char* data = "png") {
        return {{"data", data}, {"at", std::move(at)}, {"w", 60}};
    }
    // Fills the cache with 80 entries k0..k79 whose `at` is 100 + i.
    void fill80() {
        Json cache = Json::object();
        for (int i = 0; i < 80; ++i) {
            std::string key = std::to_string(i);
            key.insert(key.begin(), 'k');
            // The at values run from 100 for k0 up to 179 for k79.
            cache[key] = entry(100 + i);
        }
        write_file(path, core::dumps(cache));
    }
    // Reads the file through the store's own reader, as the page would.
    Json cache() { return get_thumb_cache(path); }

    vornel::test::TempDir dir{"thumbs"};
    fs::path path = dir / "thumb_cache.json";
};

TEST_F(ThumbCacheTest, WithoutAFileTheCacheIsEmptyAndTheFirstSaveMakesIt) {
    EXPECT_EQ(cache(), Json::object());
    EXPECT_TRUE(save_thumb_cache(path, "t1", entry(1)));
    // The first save writes the object with ", " and ": " separators and the item's keys in their
    // given order.
    EXPECT_EQ(read_file(path), R"({"t1": {"data": "png", "at": 1, "w": 60}})");
}

TEST_F(ThumbCacheTest, FilesThatAreNotAnObjectReadAsEmpty) {
    // Arrays, numbers, strings, broken or empty text, an object preceded by a byte-order mark, and
    // invalid UTF-8 all read as an empty cache.
    for (const char* text :
         {"[1, 2]", "5", "\"text\"", "{broken", "", "\xEF\xBB\xBF{}", "{\"a\": \"\xFF\"}"}) {
        SCOPED_TRACE(text);
        write_file(path, text);
        EXPECT_EQ(cache(), Json::object());
    }
    write_file(path, "[1, 2]");
    // A save over such a file replaces it with a cache holding only the new entry.
    EXPECT_TRUE(save_thumb_cache(path, "k", entry(1)));
    EXPECT_EQ(cache(), Json({{"k", entry(1)}}));
}

// Items without usable data, keys that are empty, null, false or 0, and items that are not objects
// make the save return false and leave the file byte for byte unchanged.
TEST_F(ThumbCacheTest, UnusableSavesReturnFalseAndLeaveTheFile) {
    save_thumb_cache(path, "a", entry(1));
    const std::string before = read_file(path);
    const Json no_data = {{"at", 2}};
    const Json null_data = {{"data", nullptr}};
    const Json false_data = {{"data", false}};
    const struct {
        Json key;
        Json item;
    } cases[] = {{"b", no_data},          {"b", entry(2, "")}, {"b", null_data},  {"b", false_data},
                 {"", entry(2)},          {nullptr, entry(2)}, {false, entry(2)}, {0, entry(2)},
                 {"b", Json::array({1})}, {"b", "png"}};
    for (const auto& c : cases) {
        EXPECT_FALSE(save_thumb_cache(path, c.key, c.item)) << c.key << " " << c.item;
        EXPECT_EQ(read_file(path), before);
    }
}

// The integer key 5 is stored as "5", and saving "5" again replaces its item but keeps its first
// place in the file.
TEST_F(ThumbCacheTest, KeysAreStoredAsTheirTextAndReplacedWhereTheyStand) {
    EXPECT_TRUE(save_thumb_cache(path, 5, entry(1)));
    EXPECT_TRUE(save_thumb_cache(path, "b", entry(2)));
    EXPECT_TRUE(save_thumb_cache(path, "5", entry(3, "new")));
    const Json c = cache();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c.begin().key(), "5");
    EXPECT_EQ(c["5"]["data"], "new");
    EXPECT_TRUE(save_thumb_cache(path, "ü中", entry(4)));
    EXPECT_NE(read_file(path).find("\"ü中\""), std::string::npos);  // non-ASCII as is
}

// The cache holds 80 entries, so adding one drops k0, whose at of 100 is the lowest.
TEST_F(ThumbCacheTest, ANewerEntryPushesOutTheOldest) {
    fill80();
    EXPECT_TRUE(save_thumb_cache(path, "new", entry(150)));
    const Json c = cache();
    EXPECT_EQ(c.size(), 80u);
    EXPECT_FALSE(c.contains("k0"));
    EXPECT_TRUE(c.contains("new"));
    // Newest first after a trim.
    EXPECT_EQ(c.begin().key(), "k79");
    // k79 down to k50 (at 179 to 150) fill places 0 to 29, and "new", also at 150, comes right
    // after k50: equal times keep their existing order.
    EXPECT_EQ(std::next(c.begin(), 30).key(), "new");
}

// The new entry has the lowest at of all 81, so it is the one trimmed, yet the save still returns
// true.
TEST_F(ThumbCacheTest, AnEntryOlderThanAllOthersIsDroppedButTheSaveSucceeds) {
    fill80();
    EXPECT_TRUE(save_thumb_cache(path, "old", entry(5)));
    const Json c = cache();
    EXPECT_EQ(c.size(), 80u);
    EXPECT_FALSE(c.contains("old"));
    EXPECT_TRUE(c.contains("k0"));
}

// At 100 the new entry ties with k0, and, sorting after it, is the one cut.
TEST_F(ThumbCacheTest, ATieWithTheOldestKeepsTheStoredEntry) {
    fill80();
    EXPECT_TRUE(save_thumb_cache(path, "tie", entry(100)));
    const Json c = cache();
    EXPECT_TRUE(c.contains("k0"));
    EXPECT_FALSE(c.contains("tie"));
}

// A missing at counts as 0 and -1 is lower still, so both are trimmed; 100.5 beats k0's 100 and is
// kept.
TEST_F(ThumbCacheTest, EntriesWithoutAtCountAsZero) {
    fill80();
    Json plain = {{"data", "png"}};
    EXPECT_TRUE(save_thumb_cache(path, "plain", plain));
    EXPECT_FALSE(cache().contains("plain"));
    EXPECT_TRUE(save_thumb_cache(path, "neg", entry(-1)));
    EXPECT_FALSE(cache().contains("neg"));
    EXPECT_TRUE(save_thumb_cache(path, "float", entry(100.5)));
    EXPECT_TRUE(cache().contains("float"));
}

// Text or null at values cannot be ordered with numbers, so the save returns false and the file is
// left as it was.
TEST_F(ThumbCacheTest, AtValuesThatCannotBeComparedFailTheSave) {
    fill80();
    const std::string before = read_file(path);
    EXPECT_FALSE(save_thumb_cache(path, "text", entry("late")));
    EXPECT_FALSE(save_thumb_cache(path, "null", entry(nullptr)));
    EXPECT_EQ(read_file(path), before);
}

// Eight threads each save five distinct keys, 40 in all; every one must survive, so concurrent
// saves do not overwrite each other's entries.
TEST_F(ThumbCacheTest, ConcurrentSavesKeepEveryEntry) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i)
                save_thumb_cache(
                    path,
                    std::string("t") + std::to_string(t) + std::string("_") + std::to_string(i),
                    entry(i));
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(cache().size(), 40u);
    // Only the cache file remains in the folder, so the saves leave no temporary files behind.
    for (const auto& f : fs::directory_iterator(dir.path()))
        EXPECT_EQ(f.path().filename(), "thumb_cache.json");
}

}  // namespace
}  // namespace vornel::store::test
