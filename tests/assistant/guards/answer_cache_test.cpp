// The answer cache: keys, life times, pruning, the file and its failures.
#include "assistant/guards/cloud_guard.h"

#include "core/digest.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/testing/fake_clock.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornel::assistant::cloud_guard {
namespace {

namespace fs = std::filesystem;
using core::Json;

// The guard shares the fixture's fake clock, so advancing the clock ages its entries. Until
// use_folder is called, the guard has no folder and keeps entries in memory only.
class AnswerCacheTest : public ::testing::Test {
  protected:
    core::FakeClock clock;
    test::TempDir dir{"answer-cache"};
    CloudGuard guard{clock};

    fs::path cache_file() const { return dir / CACHE_FILE_NAME; }
    void use_folder() { guard.configure(dir.path().string()); }
    static Json reply(const std::string& message) {
        return Json{{"ok", true}, {"action", "answer"}, {"message", message}};
    }
    // Hashing the index gives distinct 64-character keys that look like real ones.
    static std::string key(int i) { return core::sha256_hex(std::to_string(i)); }
};

// --- keys

TEST(CloudGuardKeys, VectorsStayByteForByte) {
    // The expected hashes pin the whole key recipe. Any change to cleaning, the context
    // fingerprint or the hashed text changes them and stops keys from matching entries already on
    // disk.
    const Json context = {{"page", "print"},
                          {"template_id", "t_1"},
                          {"editor_open", false},
                          {"filled_count", 0},
                          {"fields", {" 姓名 ", "", "地址"}},
                          {"array", {{"cols", 2}, {"rows", nullptr}}},
                          {"tags", {"x"}}};
    EXPECT_EQ(CloudGuard::text_key("模版怎么打映？", context),
              "b68359dfd34a8f54e1af056f45ba05db987a40e76f0ddbd1e36b945122173c84");
    const Json image_context = {
        {"template_id", "t_1"},
        {"template_fields", {{{"id", "name"}, {"label", "姓名"}}, "x", {{"id", "addr"}}}}};
    EXPECT_EQ(CloudGuard::image_key("data:image/png;base64,AAAA", image_context, "姓名 ",
                                    "0123456789abcdef"),
              "47b90ae566551358ba023f0fa9e6ee206c9e0b91f579d4902baa958547f008f1");
    // An empty question and a null one give the same key. That key is the hash of the empty
    // cleaned question, the empty fingerprint "{}" and a fixed trailing token, joined by "|".
    EXPECT_EQ(CloudGuard::text_key(""), core::sha256_hex("|{}|20261201b"));
    EXPECT_EQ(CloudGuard::text_key(nullptr), core::sha256_hex("|{}|20261201b"));
    // The fingerprint sorts its keys, drops editor_open when false, drops "tags", and trims labels
    // while dropping empty ones. It keeps a null "rows", writes non-ASCII text as is, and uses ",
    // " and ": " as separators.
    EXPECT_EQ(CloudGuard::_context_fingerprint(context),
              "{\"array\": {\"cols\": 2, \"rows\": null}, \"fields\": [\"姓名\", \"地址\"], "
              "\"filled_count\": 0, \"page\": \"print\", \"template_id\": \"t_1\"}");
}

// Cleaning folds case and full-width forms, drops punctuation, spaces, "_" and "-" and bytes that
// are not UTF-8, and corrects typos. "打 映" does not become "打印", so typo correction runs before
// spaces are removed.
TEST(CloudGuardKeys, CleaningMakesTheseQuestionsEqualOrDifferent) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"Hello, World!", "hello world", true},
        {"Hello, World!", "ＨＥＬＬＯ\u3000ｗｏｒｌｄ", true},
        {"hello world", "hello world 2", false},
        {"模版怎么打映？", "模板 怎么 打印", true},
        {"模板怎么打 映", "模板怎么打印", false},
        {"a_b-c", "abc", true},
        {"Ⅻ½", "Ⅻ½", true},
        {"x\xFFy", "xy", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CloudGuard::text_key(c.a) == CloudGuard::text_key(c.b), c.equal)
            << c.a << " / " << c.b;
    EXPECT_EQ(CloudGuard::_clean("ＡＢ，ｃ ①"), "abc1");
}

// Each member listed first changes the key when changed; "template" counts too, although base
// lacks it. The members in the second list do not enter the key at all.
TEST(CloudGuardKeys, ContextMembersThatCountAndThoseThatDoNot) {
    const Json base = {{"page", "print"},       {"template_id", "t"},  {"tag", "g"},
                       {"modal", "m"},          {"surface", "s"},      {"focused_field", "f"},
                       {"filled_count", 2},     {"batch_page", 1},     {"batch_rows", 3},
                       {"_template_hash", "h"}, {"_model_token", "k"}, {"_conversation_token", "c"},
                       {"fields", {"a"}}};
    const std::string k = CloudGuard::text_key("q", base);
    for (const char* name : {"page", "template_id", "tag", "modal", "surface", "focused_field",
                             "filled_count", "batch_page", "batch_rows", "_template_hash",
                             "_model_token", "_conversation_token", "template"}) {
        Json changed = base;
        changed[name] = "other";
        EXPECT_NE(CloudGuard::text_key("q", changed), k) << name;
    }
    for (const auto& [name, value] :
         std::vector<std::pair<const char*, Json>>{{"tags", {"x"}},
                                                   {"controls", {"b"}},
                                                   {"template_fields", {{{"id", "1"}}}},
                                                   {"modal_title", "t"}}) {
        Json changed = base;
        changed[name] = value;
        EXPECT_EQ(CloudGuard::text_key("q", changed), k) << name;
    }
    // Absent, empty and non-object contexts are alike.
    const std::string none = CloudGuard::text_key("q");
    EXPECT_EQ(CloudGuard::text_key("q", Json::object()), none);
    EXPECT_EQ(CloudGuard::text_key("q", Json::array({1})), none);
    EXPECT_EQ(CloudGuard::text_key("q", "page"), none);
    // false is skipped, 0 is not.
    EXPECT_EQ(CloudGuard::text_key("q", Json{{"editor_open", false}}), none);
    EXPECT_NE(CloudGuard::text_key("q", Json{{"filled_count", 0}}), none);
    // Empty text and empty lists are skipped like absent members, so this context still gives the
    // same key as no context.
    EXPECT_EQ(CloudGuard::text_key("q", Json{{"page", ""}, {"tag", Json::array()}}), none);
}

// Only the first 20 labels count, after trimming and dropping blanks. The blanks list therefore
// reduces to l0 through l19, the same as labels. In "array", only known members are kept: an
// explicit null "rows" counts, unknown members are dropped, and a non-object "array" is dropped
// entirely.
TEST(CloudGuardKeys, FieldLabelsAndArray) {
    Json labels = Json::array();
    for (int i = 0; i < 20; ++i) labels.push_back("l" + std::to_string(i));
    Json more = labels;
    more.push_back("beyond");
    Json blanks = Json::array({"  l0 ", ""});
    for (int i = 1; i < 20; ++i) blanks.push_back("l" + std::to_string(i));
    const std::string k = CloudGuard::text_key("q", Json{{"fields", labels}});
    EXPECT_EQ(CloudGuard::text_key("q", Json{{"fields", more}}), k);
    EXPECT_EQ(CloudGuard::text_key("q", Json{{"fields", blanks}}), k);
    EXPECT_NE(CloudGuard::text_key("q", Json{{"array", {{"cols", 2}}}}),
              CloudGuard::text_key("q", Json{{"array", {{"cols", 2}, {"rows", nullptr}}}}));
    EXPECT_EQ(CloudGuard::_context_fingerprint(Json{{"array", {{"x", 1}}}}), "{\"array\": {}}");
    EXPECT_EQ(CloudGuard::_context_fingerprint(Json{{"array", 5}}), "{}");
    // Non-text labels enter in their text form.
    EXPECT_EQ(CloudGuard::_context_fingerprint(Json{{"fields", {1, true, nullptr}}}),
              "{\"fields\": [\"1\", \"True\", \"None\"]}");
}

// The image data, the template id, the field objects, the instruction and the token all change the
// key. The instruction is not trimmed, so a trailing space matters.
TEST(CloudGuardKeys, ImageKeyParts) {
    const Json ctx = {{"template_id", "t"}, {"template_fields", {{{"id", "a"}, {"label", "A"}}}}};
    const std::string k = CloudGuard::image_key("data:x", ctx, "姓名", "tok");
    EXPECT_NE(CloudGuard::image_key("data:x", ctx, "姓名 ", "tok"), k);
    EXPECT_NE(CloudGuard::image_key("data:x", ctx, "地址", "tok"), k);
    EXPECT_NE(CloudGuard::image_key("data:x", ctx, "姓名", "tok2"), k);
    EXPECT_NE(CloudGuard::image_key("data:y", ctx, "姓名", "tok"), k);
    Json other = ctx;
    other["template_id"] = "u";
    EXPECT_NE(CloudGuard::image_key("data:x", other, "姓名", "tok"), k);
    other = ctx;
    other["template_fields"].push_back(Json{{"id", "b"}});
    EXPECT_NE(CloudGuard::image_key("data:x", other, "姓名", "tok"), k);
    other = ctx;
    other["template_fields"].push_back("not an object");
    other["template_fields"].push_back(42);
    // Field entries that are not objects are skipped, so adding them leaves the key unchanged.
    EXPECT_EQ(CloudGuard::image_key("data:x", other, "姓名", "tok"), k);
    // Entries after the 40th object do not count.
    Json forty = Json::array();
    for (int i = 0; i < 40; ++i) forty.push_back(Json{{"id", std::to_string(i)}});
    Json beyond = forty;
    beyond.push_back(Json{{"id", "x"}});
    EXPECT_EQ(CloudGuard::image_key("d", Json{{"template_fields", forty}}),
              CloudGuard::image_key("d", Json{{"template_fields", beyond}}));
    // Typo correction applies to the instruction.
    EXPECT_EQ(CloudGuard::image_key("d", nullptr, "模版"),
              CloudGuard::image_key("d", nullptr, "模板"));
}

// Keys are built even for contexts nested 2000 deep, for bytes that are not UTF-8, for a NaN, and
// for "fields" that is not a list. image_key also takes any JSON in every position.
TEST(CloudGuardKeys, AnyContextGivesAKey) {
    Json deep = Json::array();
    for (int i = 0; i < 2000; ++i) deep = Json::array({deep});
    const std::vector<Json> contexts = {
        Json{{"page", deep}},    Json{{"page", std::string("\xFF\xFE")}},
        Json{{"fields", "abc"}}, Json{{"fields", {{"k", 1}}}},
        Json{{"fields", 7}},     Json{{"page", std::numeric_limits<double>::quiet_NaN()}},
    };
    for (const auto& c : contexts) {
        const std::string k = CloudGuard::text_key("q", c);
        EXPECT_EQ(k.size(), 64u);
        EXPECT_EQ(CloudGuard::image_key(c, c, c, c).size(), 64u);
    }
    // A context that cannot be written matches no other turn.
    EXPECT_NE(CloudGuard::text_key("q", Json{{"page", deep}}),
              CloudGuard::text_key("q", Json{{"page", deep}}));
}

// --- lookups and stores

TEST_F(AnswerCacheTest, TextAndImageLifeTimesAtTheirEdges) {
    // Both lifetimes are inclusive. An entry exactly IMAGE_TTL old is still served, and 0.01 s
    // later it is gone. The text entry was stored at the same moment and lasts until exactly
    // TEXT_TTL.
    use_folder();
    guard.set_text("t", reply("好"));
    guard.set_image("i", Json{{"text", "r"}});
    clock.advance(core::Seconds(IMAGE_TTL));
    EXPECT_FALSE(guard.get_image("i").is_null());
    clock.advance(core::Seconds(0.01));
    EXPECT_TRUE(guard.get_image("i").is_null());
    clock.advance(core::Seconds(TEXT_TTL - IMAGE_TTL - 0.01));
    EXPECT_FALSE(guard.get_text("t").is_null());
    clock.advance(core::Seconds(0.01));
    EXPECT_TRUE(guard.get_text("t").is_null());
}

// Only "action" and "message" are taken from a text reply, "ok" is set to true, and a lookup adds
// "_source": "cache". A reply without a non-empty message, or one that is not an object, is not
// stored.
TEST_F(AnswerCacheTest, StoredTextKeepsOnlyOkActionAndMessage) {
    guard.set_text("a", Json{{"message", "m"},
                             {"suggestions", {"x"}},
                             {"args", {{"k", 1}}},
                             {"_source", "cloud"},
                             {"action", "answer"}});
    EXPECT_EQ(guard.get_text("a"),
              (Json{{"ok", true}, {"action", "answer"}, {"message", "m"}, {"_source", "cache"}}));
    // A missing action becomes "answer", and a numeric message becomes its text.
    guard.set_text("b", Json{{"message", 12}});
    EXPECT_EQ(guard.get_text("b"),
              (Json{{"ok", true}, {"action", "answer"}, {"message", "12"}, {"_source", "cache"}}));
    for (const Json& no : {Json{{"message", ""}}, Json{{"action", "answer"}}, Json("text"),
                           Json(nullptr), Json::array({1})}) {
        guard.set_text("c", no);
        EXPECT_TRUE(guard.get_text("c").is_null()) << no.dump();
    }
    // An image reply needs no message and is kept whole.
    const Json image = {{"ok", true}, {"rows", {{"a", 1}}}, {"_source", "cloud"}};
    guard.set_image("i", image);
    Json expected = image;
    expected["_source"] = "cache";
    EXPECT_EQ(guard.get_image("i"), expected);
    // An image reply that is not an object is not stored.
    guard.set_image("j", "not an object");
    EXPECT_TRUE(guard.get_image("j").is_null());
}

// Changing a returned value leaves the stored entry as it was.
TEST_F(AnswerCacheTest, LookupsAreCopies) {
    guard.set_text("a", reply("m"));
    Json got = guard.get_text("a");
    got["message"] = "changed";
    EXPECT_EQ(guard.get_text("a")["message"], "m");
    guard.set_image("i", Json{{"list", {1}}});
    Json img = guard.get_image("i");
    img["list"].push_back(2);
    EXPECT_EQ(guard.get_image("i")["list"], Json::array({1}));
    EXPECT_TRUE(guard.get_text("i").is_null());  // sections never meet
}

// The file is compact JSON with each section newest first and non-ASCII written raw. Each stamp is
// seconds since the epoch as a double, so the image stored after the 1.5 s advance carries t0 +
// 1.5. No ".tmp" file is left behind after the write.
TEST_F(AnswerCacheTest, TheFileByteForByteNewestFirst) {
    use_folder();
    guard.set_text("k1", reply("一"));
    clock.advance(core::Seconds(1.5));
    guard.set_text("k2", Json{{"message", "二"}, {"action", "x"}});
    guard.set_image("i1", Json{{"text", "é"}, {"n", 1.25}});
    // A new FakeClock starts at the same instant as the fixture's clock did, which gives the first
    // stamp.
    const double t0 =
        std::chrono::duration<double>(core::FakeClock().now().time_since_epoch()).count();
    const std::string s0 = core::dumps(Json(t0));
    const std::string s1 = core::dumps(Json(t0 + 1.5));
    EXPECT_EQ(
        test::read_file_or_empty(cache_file()),
        "{\"text\":{\"k2\":{\"t\":" + s1 +
            ",\"result\":{\"ok\":true,\"action\":\"x\",\"message\":\"二\"}},\"k1\":{\"t\":" + s0 +
            ",\"result\":{\"ok\":true,\"action\":\"answer\",\"message\":\"一\"}}},"
            "\"image\":{\"i1\":{\"t\":" +
            s1 + ",\"result\":{\"text\":\"é\",\"n\":1.25}}}}");
    EXPECT_FALSE(core::entry_exists(dir / "assistant_cloud_cache.json.tmp"));
}

// Cached answers can carry names from the records: the file is the user's alone, when it is
// created and when a file left open to others by an earlier version is rewritten.
TEST_F(AnswerCacheTest, TheFileIsForItsOwnerAlone) {
    constexpr fs::perms OWNER_ONLY = fs::perms::owner_read | fs::perms::owner_write;
    use_folder();
    guard.set_text("k1", reply("王五"));
    // A newly created file gets mode 0600.
    EXPECT_EQ(fs::status(cache_file()).permissions(), OWNER_ONLY);

    fs::permissions(cache_file(), fs::perms(0644));
    guard.set_text("k2", reply("李四"));
    EXPECT_EQ(fs::status(cache_file()).permissions(), OWNER_ONLY);
    fs::permissions(cache_file(), fs::perms::owner_read);
    guard.set_text("k3", reply("张三"));
    EXPECT_EQ(fs::status(cache_file()).permissions(), fs::perms::owner_read) << "never widened";
}

// Storing 401 texts with 1 ms between them pushes the oldest out of the file and out of memory
// alike. The newest key comes first in the file.
TEST_F(AnswerCacheTest, PruneKeepsTheNewestWithinTheLimits) {
    use_folder();
    for (int i = 0; i < 401; ++i) {
        guard.set_text(key(i), reply("m" + std::to_string(i)));
        clock.advance(core::Seconds(0.001));
    }
    guard.set_image("img", Json{{"x", 1}});
    const Json file = core::loads(core::read_file(cache_file()));
    EXPECT_EQ(file["text"].size(), MAX_TEXT);
    EXPECT_FALSE(file["text"].contains(key(0)));
    EXPECT_EQ(file["text"].begin().key(), key(400));
    EXPECT_TRUE(guard.get_text(key(0)).is_null());
    EXPECT_FALSE(guard.get_text(key(1)).is_null());
    // The text section is not pruned by image stores, and the image section keeps 100.
    for (int i = 0; i < 150; ++i) guard.set_image(key(i), Json{{"i", i}});
    const Json after = core::loads(core::read_file(cache_file()));
    EXPECT_EQ(after["image"].size(), MAX_IMAGE);
    EXPECT_EQ(after["text"].size(), MAX_TEXT);
}

// With a limit of 100 s, the entry at now - 101 is dropped and the one at exactly now - 100 is
// kept. The unusable entry goes, and the future one stays and sorts first. "a" and "c" share a
// stamp and keep their insertion order. A count limit of 2 keeps two entries.
TEST_F(AnswerCacheTest, PruneIsStableForEqualStampsAndDropsExpiredEntries) {
    AnswerCacheSection s;
    const double now = std::chrono::duration<double>(clock.now().time_since_epoch()).count();
    auto entry = [](double t, bool usable = true) {
        AnswerCacheEntry e;
        e.t = t;
        e.usable = usable;
        e.result = Json::object();
        return e;
    };
    s.put("a", entry(now - 10));
    s.put("b", entry(now - 5));
    s.put("c", entry(now - 10));
    s.put("old", entry(now - 101));
    s.put("edge", entry(now - 100));
    s.put("bad", entry(now, false));
    s.put("future", entry(now + 50));
    const AnswerCacheSection out = guard._prune(s, 100, 10);
    std::vector<std::string> keys;
    for (const auto& [k, _] : out.entries) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"future", "b", "a", "c", "edge"}));
    EXPECT_EQ(guard._prune(s, 100, 2).entries.size(), 2u);
}

// Storing under an existing key replaces that entry instead of adding a second one.
TEST_F(AnswerCacheTest, StoringUnderAnExistingKeyKeepsOneEntry) {
    use_folder();
    guard.set_text("a", reply("1"));
    guard.set_text("a", reply("2"));
    EXPECT_EQ(guard.get_text("a")["message"], "2");
    EXPECT_EQ(core::loads(core::read_file(cache_file()))["text"].size(), 1u);
}

// The file is read when a folder is configured. Later writes rebuild it from memory, and unknown
// top-level members such as "extra" are lost.
TEST_F(AnswerCacheTest, TheFileIsReadOncePerFolder) {
    const std::string t =
        core::dumps(Json(std::chrono::duration<double>(clock.now().time_since_epoch()).count()));
    test::write_file(cache_file(), "{\"text\":{\"k\":{\"t\":" + t +
                                       ",\"result\":{\"ok\":true,\"action\":\"answer\","
                                       "\"message\":\"m\"}}},\"image\":{},\"extra\":1}");
    use_folder();
    EXPECT_EQ(guard.get_text("k")["message"], "m");
    // Later changes by anyone else are not seen, and are overwritten at the next store.
    fs::remove(cache_file());
    EXPECT_EQ(guard.get_text("k")["message"], "m");
    guard.set_image("i", Json{{"x", 1}});
    const Json file = core::loads(core::read_file(cache_file()));
    EXPECT_TRUE(file["text"].contains("k"));
    EXPECT_FALSE(file.contains("extra"));
    // Another folder: the old entries are gone; back to the first folder re-reads it.
    const fs::path other = dir / "other";
    // Switching to another folder drops the entries held in memory, and switching back reads the
    // first folder's file again.
    guard.configure(other.string());
    EXPECT_TRUE(guard.get_text("k").is_null());
    guard.configure(dir.path().string());
    EXPECT_EQ(guard.get_text("k")["message"], "m");
}

// Configuring a folder afterwards discards the entries kept in memory.
TEST_F(AnswerCacheTest, WithoutAFolderTheCacheLivesInMemoryOnly) {
    guard.set_text("a", reply("m"));
    EXPECT_EQ(guard.get_text("a")["message"], "m");
    EXPECT_TRUE(guard._path().empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));
    use_folder();
    EXPECT_TRUE(guard.get_text("a").is_null());
}

// A folder standing where the file should be makes the write fail quietly, and the entry stays in
// memory. Once the folder is removed, the next store writes both entries.
TEST_F(AnswerCacheTest, AFailedWriteKeepsTheEntryInMemory) {
    use_folder();
    fs::create_directories(cache_file());  // a folder where the file should be
    guard.set_text("a", reply("m"));
    EXPECT_EQ(guard.get_text("a")["message"], "m");
    EXPECT_TRUE(core::is_folder(cache_file()));
    fs::remove_all(cache_file());
    guard.set_text("b", reply("n"));
    const Json file = core::loads(core::read_file(cache_file()));
    EXPECT_TRUE(file["text"].contains("a"));
    EXPECT_TRUE(file["text"].contains("b"));

    // A regular file where the data folder should be.
    CloudGuard g(clock);
    test::write_file(dir / "blocked", "x");
    g.configure((dir / "blocked" / "data").string());
    g.set_image("i", Json{{"x", 1}});
    EXPECT_EQ(g.get_image("i")["x"], 1);
}

// A fault in the whole file loses every entry: a non-object, text that is not JSON, a byte-order
// mark, bytes that are not UTF-8 anywhere, or nesting 3000 deep. A bad text section or a NaN entry
// spoils only that section, so the image entry survives. Each case then gets a fresh file at the
// next store.
TEST_F(AnswerCacheTest, BadFilesGiveAnEmptyCacheAndAreReplacedAtTheNextStore) {
    const std::string good_entry =
        "{\"t\":" +
        core::dumps(Json(std::chrono::duration<double>(clock.now().time_since_epoch()).count())) +
        ",\"result\":{\"message\":\"m\"}}";
    struct Case {
        std::string bytes;
        bool image_kept;  // whether the image entry "i" survives
    };
    const std::vector<Case> cases = {
        {"[1, 2]", false},
        {"not json", false},
        {"\xEF\xBB\xBF{\"image\":{\"i\":" + good_entry + "}}", false},
        {"{\"image\":{\"i\":" + good_entry + "},\"x\":\"\xFF\"}", false},
        {std::string(3000, '[') + std::string(3000, ']'), false},
        {"{\"text\":[1],\"image\":{\"i\":" + good_entry + "}}", true},
        {"{\"text\":{\"k\":NaN},\"image\":{\"i\":" + good_entry + "}}", true},
    };
    for (const auto& c : cases) {
        test::TempDir d("answer-cache-bad");
        CloudGuard g(clock);
        test::write_file(d / CACHE_FILE_NAME, c.bytes);
        g.configure(d.path().string());
        EXPECT_EQ(g.get_image("i").is_null(), !c.image_kept) << c.bytes.substr(0, 30);
        g.set_text("new", reply("n"));
        const Json file = core::loads(core::read_file(d / CACHE_FILE_NAME));
        EXPECT_TRUE(file["text"].contains("new"));
        EXPECT_EQ(file["image"].contains("i"), c.image_kept);
    }
}

// Stamps that are lists, words, infinite or zero, results that are not objects and empty messages
// are all misses. A stamp given as numeric text is accepted.
TEST_F(AnswerCacheTest, EntriesThisCacheDidNotWriteAreMissesAndLeaveWithTheirSection) {
    const std::string now =
        core::dumps(Json(std::chrono::duration<double>(clock.now().time_since_epoch()).count()));
    test::write_file(cache_file(),
                     "{\"text\":{\"list\":[1],\"word\":{\"t\":\"soon\",\"result\":{\"message\":"
                     "\"m\"}},\"inf\":{\"t\":Infinity,\"result\":{\"message\":\"m\"}},"
                     "\"textual\":{\"t\":\"" +
                         now +
                         "\",\"result\":{\"message\":\"m\"}},"
                         "\"noresult\":{\"t\":" +
                         now +
                         ",\"result\":\"x\"},"
                         "\"nomessage\":{\"t\":" +
                         now +
                         ",\"result\":{\"message\":\"\"}},"
                         "\"zero\":{\"t\":0,\"result\":{\"message\":\"m\"}}},"
                         "\"image\":{\"odd\":5}}");
    use_folder();
    for (const char* k : {"list", "word", "inf", "noresult", "nomessage", "zero"})
        EXPECT_TRUE(guard.get_text(k).is_null()) << k;
    EXPECT_EQ(guard.get_text("textual")["message"], "m");  // numeric text counts
    // An image store leaves the text section as it was read.
    guard.set_image("i", Json{{"x", 1}});
    Json file = core::loads(core::read_file(cache_file()));
    EXPECT_EQ(file["text"]["list"], Json::array({1}));
    // An image store writes the text section back exactly as it was read, its "list" entry
    // included.
    EXPECT_EQ(file["image"].size(), 1u);
    clock.advance(core::Seconds(1));
    guard.set_text("k", reply("n"));
    file = core::loads(core::read_file(cache_file()));
    std::vector<std::string> keys;
    for (const auto& [k, _] : file["text"].items()) keys.push_back(k);
    // A text store prunes by stamp only: the list, word, infinite and zero stamps go. "noresult"
    // and "nomessage" stay, although both are misses, after the newer "k".
    EXPECT_EQ(keys, (std::vector<std::string>{"k", "textual", "noresult", "nomessage"}));
}

// None of these odd inputs may throw: a value nested 2000 deep, a key or value with bytes that are
// not UTF-8, or an empty key. A normal store still works afterwards.
TEST_F(AnswerCacheTest, NoOperationRaisesForOddArguments) {
    use_folder();
    Json deep = Json::array();
    for (int i = 0; i < 2000; ++i) deep = Json::array({deep});
    EXPECT_NO_THROW(guard.set_image("deep", Json{{"x", deep}}));
    EXPECT_NO_THROW(guard.set_text(std::string("\xFF"), reply("m")));
    EXPECT_TRUE(guard.get_text(std::string("\xFF")).is_null());  // a key no file can hold
    EXPECT_NO_THROW(guard.set_image("bad", Json{{"x", std::string("\xFF")}}));
    EXPECT_NO_THROW(guard.get_text(""));
    guard.set_text("ok", reply("m"));
    EXPECT_EQ(guard.get_text("ok")["message"], "m");
}

}  // namespace
}  // namespace vornel::assistant::cloud_guard
