// The print record store: saving, listing, reprints and deletions.
#include "store_test_util.h"

#include <functional>

namespace vornel::store::test {
namespace {

class RecordsTest : public ::testing::Test {
  protected:
    // Opened in SetUp, after folders and clock are constructed.
    void SetUp() override { db = folders.open(clock); }
    // Records a failure unless exactly one record lists, yet returns the first or null so the test
    // can go on.
    Json only_record() {
        const Json list = db->get_records();
        EXPECT_EQ(list.size(), 1u);
        return list.empty() ? Json() : list[0];
    }
    // The stamp a record saved without a usable time gets; it matches only while the fake clock is
    // not advanced.
    std::string now() const { return core::local_stamp(clock); }

    StoreFolders folders;
    core::FakeClock clock;
    std::unique_ptr<DatabaseProbe> db;
};

TEST_F(RecordsTest, ASavedRecordListsWithItsMembersInOrder) {
    const Json content = {{"f_1", "佛光注照"}, {"f_hejia", true}};
    const Json style = {{"font", 26.5}};
    const auto id = db->save_record("default", content, style, "打印成功", "2024-03-15 08:15:02",
                                    "mobile", "清明", 2);
    const Json r = only_record();
    // Comparing the dumps pins the member order of a listed record as well as its values.
    EXPECT_EQ(r.dump(), Json({{"id", id},
                              {"template_id", "default"},
                              {"content_data", content},
                              {"style_data", style},
                              {"create_time", "2024-03-15 08:15:02"},
                              {"status", "打印成功"},
                              {"source", "mobile"},
                              {"tag", "清明"},
                              {"print_count", 2}})
                            .dump());
    RawDb raw(folders.db);
    // The stored text uses ", " and ": " separators and keeps non-ASCII characters as they are.
    EXPECT_EQ(raw.value("SELECT content_data FROM print_records"),
              R"({"f_1": "佛光注照", "f_hejia": true})");
}

struct SaveCase {
    const char* name;
    Json create_time;
    Json source;
    Json tag;
    Json print_count;
    Json status;
    // want_time null means the expected time is now().
    const char* want_time;  // null: the current local time
    const char* want_source;
    Json want_tag;
    Json want_count;
    Json want_status;
};

// Traced rules: time is trimmed, including the ideographic space, and kept even when not a date,
// while blanks or a number give now. Source becomes "mobile" only for that exact word after
// trimming, case sensitive. Tag null or false gives "", 7 gives "7", true gives "True". Count
// null, zero or negative gives 0, 2.9 gives 2, " 3 " gives 3. A null status stays null.
TEST_F(RecordsTest, SaveRulesForTimeSourceTagCountAndStatus) {
    const SaveCase cases[] = {
        {"no time", nullptr, "desktop", "", 1, "ok", nullptr, "desktop", "", 1, "ok"},
        {"time with blanks", "  2024-01-02 03:04:05\u3000", "desktop", "", 1, "ok",
         "2024-01-02 03:04:05", "desktop", "", 1, "ok"},
        {"time of another form", " yesterday ", "desktop", "", 1, "ok", "yesterday", "desktop", "",
         1, "ok"},
        {"time only blanks", "   ", "desktop", "", 1, "ok", nullptr, "desktop", "", 1, "ok"},
        {"time as a number", 20240102, "desktop", "", 1, "ok", nullptr, "desktop", "", 1, "ok"},
        {"mobile with blanks", nullptr, " mobile\n", "", 1, "ok", nullptr, "mobile", "", 1, "ok"},
        {"Mobile capitalised", nullptr, "Mobile", "", 1, "ok", nullptr, "desktop", "", 1, "ok"},
        {"null source", nullptr, nullptr, "", 1, "ok", nullptr, "desktop", "", 1, "ok"},
        {"other source", nullptr, "phone", "", 1, "ok", nullptr, "desktop", "", 1, "ok"},
        {"null tag", nullptr, "desktop", nullptr, 1, "ok", nullptr, "desktop", "", 1, "ok"},
        {"false tag", nullptr, "desktop", false, 1, "ok", nullptr, "desktop", "", 1, "ok"},
        {"number tag", nullptr, "desktop", 7, 1, "ok", nullptr, "desktop", "7", 1, "ok"},
        {"true tag", nullptr, "desktop", true, 1, "ok", nullptr, "desktop", "True", 1, "ok"},
        {"null count", nullptr, "desktop", "", nullptr, "ok", nullptr, "desktop", "", 0, "ok"},
        {"zero count", nullptr, "desktop", "", 0, "ok", nullptr, "desktop", "", 0, "ok"},
        {"negative count", nullptr, "desktop", "", -3, "ok", nullptr, "desktop", "", 0, "ok"},
        {"fractional count", nullptr, "desktop", "", 2.9, "ok", nullptr, "desktop", "", 2, "ok"},
        {"count as text", nullptr, "desktop", "", " 3 ", "ok", nullptr, "desktop", "", 3, "ok"},
        {"empty text count", nullptr, "desktop", "", "", "ok", nullptr, "desktop", "", 0, "ok"},
        {"null status", nullptr, "desktop", "", 1, nullptr, nullptr, "desktop", "", 1, nullptr},
        // The column's TEXT affinity keeps numbers as their text.
        {"numeric status", nullptr, "desktop", "", 1, 5, nullptr, "desktop", "", 1, "5"},
        {"true status is stored as 1", nullptr, "desktop", "", 1, true, nullptr, "desktop", "", 1,
         "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied between cases so only_record sees this case's one record.
        db->delete_all_records();
        // Content 1 and style 2 are plain numbers; the remaining arguments are status, time,
        // source, tag and count, in that order.
        db->save_record("t", 1, 2, c.status, c.create_time, c.source, c.tag, c.print_count);
        const Json r = only_record();
        EXPECT_EQ(r["create_time"], c.want_time ? std::string(c.want_time) : now());
        EXPECT_EQ(r["source"], c.want_source);
        EXPECT_EQ(r["tag"], c.want_tag);
        EXPECT_EQ(r["print_count"], c.want_count);
        EXPECT_EQ(r["status"], c.want_status);
    }
}

TEST_F(RecordsTest, ContentIsStoredAsJsonOfWhateverWasPassed) {
    // Content and style are stored as the JSON of any value: the string is stored quoted, and null
    // as the text null.
    db->save_record("t", "plain text", nullptr, "ok");
    const Json r = only_record();
    EXPECT_EQ(r["content_data"], "plain text");
    EXPECT_TRUE(r["style_data"].is_null());
    RawDb raw(folders.db);
    EXPECT_EQ(raw.value("SELECT content_data FROM print_records"), R"("plain text")");
    EXPECT_EQ(raw.value("SELECT style_data FROM print_records"), "null");
}

TEST_F(RecordsTest, ValuesThatCannotBeUsedFailBeforeAnythingIsWritten) {
    struct Bad {
        const char* name;
        std::function<void()> call;
        const char* kind;
        const char* message;
    };
    const Json empty = Json::object();
    // Each case must throw a StoreError of the given kind and message, left by the checks or by
    // SQLite's binding and constraints.
    const Bad cases[] = {
        {"count of letters",
         [&] { db->save_record("t", empty, empty, "ok", nullptr, "desktop", "", "abc"); },
         "ValueError", "invalid literal for int() with base 10: 'abc'"},
        {"count of 15.0 as text",
         [&] { db->save_record("t", empty, empty, "ok", nullptr, "desktop", "", "15.0"); },
         "ValueError", "invalid literal for int() with base 10: '15.0'"},
        {"count as a list",
         [&] { db->save_record("t", empty, empty, "ok", nullptr, "desktop", "", Json{1}); },
         "TypeError",
         "int() argument must be a string, a bytes-like object or a real number, not 'list'"},
        {"template id as a list", [&] { db->save_record(Json{"t"}, empty, empty, "ok"); },
         "ProgrammingError", "Error binding parameter 1: type 'list' is not supported"},
        {"status as a map", [&] { db->save_record("t", empty, empty, empty); }, "ProgrammingError",
         "Error binding parameter 5: type 'dict' is not supported"},
        {"null template id", [&] { db->save_record(nullptr, empty, empty, "ok"); },
         "IntegrityError", "NOT NULL constraint failed: print_records.template_id"},
        {"record id of letters", [&] { db->update_record("x1", "t", empty, empty, "ok"); },
         "ValueError", "invalid literal for int() with base 10: 'x1'"},
        {"null record id", [&] { db->update_record(nullptr, "t", empty, empty, "ok"); },
         "TypeError",
         "int() argument must be a string, a bytes-like object or a real number, not 'NoneType'"},
        {"reprint count of letters",
         [&] { db->update_record(1, "t", empty, empty, "ok", "desktop", "", nullptr, "abc"); },
         "ValueError", "invalid literal for int() with base 10: 'abc'"},
        {"reprint source as a list",
         [&] { db->update_record(1, "t", empty, empty, "ok", Json::array()); }, "ProgrammingError",
         "Error binding parameter 6: type 'list' is not supported"},
        {"reprint with a null template", [&] { db->update_record(1, nullptr, empty, empty, "ok"); },
         "IntegrityError", "NOT NULL constraint failed: print_records.template_id"},
        {"delete by a list", [&] { db->delete_record(Json::array({1})); }, "ProgrammingError",
         "Error binding parameter 1: type 'list' is not supported"},
    };
    // An existing record 1 means an update that got past its checks would change something
    // visible.
    const auto id =
        db->save_record("t", empty, empty, "ok", "2024-01-01 00:00:00", "desktop", "", 4);
    ASSERT_EQ(id, 1);
    const std::string before = db->get_records().dump();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no failure";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.name(), c.kind);
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(db->get_records().dump(), before);
        // sqlite3_get_autocommit gives 1 when no transaction is open, so a failed call left none
        // behind.
        EXPECT_EQ(sqlite3_get_autocommit(db->connection()), 1);
    }
}

// Order is create_time descending, then id descending. "later" sorts above the dates as text,
// since 'l' comes after '2'; a and c share a time, so c, with the higher id, comes first.
TEST_F(RecordsTest, ListingIsNewestFirstThenHighestId) {
    db->save_record("a", 1, 1, "ok", "2024-01-01 10:00:00");
    db->save_record("b", 1, 1, "ok", "2024-01-02 10:00:00");
    db->save_record("c", 1, 1, "ok", "2024-01-01 10:00:00");
    db->save_record("d", 1, 1, "ok", "later");  // another form sorts by its text
    std::vector<std::string> order;
    for (const auto& r : db->get_records()) order.push_back(r["template_id"]);
    EXPECT_EQ(order, (std::vector<std::string>{"d", "b", "c", "a"}));
}

// Rows written directly, with nulls and odd types, read back with the store's defaults.
TEST_F(RecordsTest, StoredValuesAreReadWithTheirDefaults) {
    RawDb raw(folders.db);
    // Template 5 is kept as the text "5" by the column's TEXT affinity. Null tag reads as "", null
    // count as 0, empty source as desktop, and the status stays null.
    raw.must(
        "INSERT INTO print_records (template_id, content_data, style_data, create_time, status, "
        "tag, "
        "print_count, source) VALUES (5, '[1]', '\"s\"', 't', NULL, NULL, NULL, '')");
    // Status is left out, so it takes the column's default; count 2.7 reads as 2. Its time 's'
    // sorts below 't', so it lists second.
    raw.must(
        "INSERT INTO print_records (template_id, content_data, style_data, create_time, "
        "print_count, "
        "source) VALUES ('t', '{}', '{}', 's', 2.7, NULL)");
    const Json list = db->get_records();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["template_id"], "5");  // TEXT affinity
    EXPECT_EQ(list[0]["content_data"], Json::array({1}));
    EXPECT_EQ(list[0]["style_data"], "s");
    EXPECT_TRUE(list[0]["status"].is_null());
    EXPECT_EQ(list[0]["tag"], "");
    EXPECT_EQ(list[0]["print_count"], 0);
    EXPECT_EQ(list[0]["source"], "desktop");
    EXPECT_EQ(list[1]["print_count"], 2);
    EXPECT_EQ(list[1]["source"], "desktop");
    EXPECT_EQ(list[1]["status"], "打印成功");
}

TEST_F(RecordsTest, AStoredValueThatCannotBeReadFailsTheWholeListing) {
    RawDb raw(folders.db);
    db->save_record("t", 1, 1, "ok");
    // Broken content makes the listing throw instead of skipping the row.
    raw.must(
        "INSERT INTO print_records (template_id, content_data, style_data, create_time) "
        "VALUES ('t', '{broken', '{}', 'x')");
    EXPECT_THROW(db->get_records(), StoreError);
    // With the content repaired, a count stored as text that is not a number also fails the whole
    // listing.
    raw.must(
        "UPDATE print_records SET content_data = '{}', print_count = 'many' WHERE content_data = "
        "'{broken'");
    EXPECT_THROW(db->get_records(), StoreError);
}

TEST_F(RecordsTest, EachRecordIsVisitedOnceInTheListingsOrder) {
    db->save_record("a", Json{{"姓名", "甲"}}, 1, "打印成功", "2024-01-01 10:00:00", "mobile",
                    " 法会 ", 3);
    db->save_record("b", Json::array({1.0, nullptr}), 1, "打印出错", "2024-01-02 10:00:00");
    db->save_record("c", 1, Json::object(), "ok", "2024-01-01 10:00:00");
    Json visited = Json::array();
    // The callback gets each decoded record, moved, in the same order and form as the listing.
    db->for_each_record([&](Json&& record) { visited.push_back(std::move(record)); });
    EXPECT_EQ(core::dumps(visited), core::dumps(db->get_records()));
    EXPECT_EQ(visited.size(), 3u);

    // A row that cannot be decoded fails both alike, after the rows before it were visited.
    RawDb raw(folders.db);
    // Dated 12:00 on 2024-01-01, this row lists after b (2024-01-02) and before a and c (10:00),
    // so only b is visited before the failure.
    raw.must(
        "INSERT INTO print_records (template_id, content_data, style_data, create_time) "
        "VALUES ('t', '{broken', '{}', '2024-01-01 12:00:00')");
    std::string listing_error, visit_error;
    try {
        db->get_records();
    } catch (const StoreError& e) {
        listing_error = e.name() + ": " + e.what();
    }
    std::vector<std::string> seen;
    try {
        db->for_each_record(
            [&](Json&& record) { seen.push_back(record["template_id"].get<std::string>()); });
    } catch (const StoreError& e) {
        visit_error = e.name() + ": " + e.what();
    }
    EXPECT_FALSE(listing_error.empty());
    // Both calls fail with the same error kind and message.
    EXPECT_EQ(visit_error, listing_error);
    EXPECT_EQ(seen, std::vector<std::string>{"b"});
}

TEST_F(RecordsTest, AReprintRewritesTheRecordAndAddsItsCopies) {
    const auto id =
        db->save_record("t", {{"a", 1}}, {}, "ok", "2024-01-01 00:00:00", "mobile", "x", 2);
    // The update rewrites every column: source is stored as given, a null tag becomes "", 2 + 3
    // copies make 5, and a null time takes now.
    auto result =
        db->update_record(id, "t2", {{"a", 2}}, {{"s", 1}}, "重打", "phone", nullptr, nullptr, 3);
    EXPECT_EQ(result.id, id);
    EXPECT_TRUE(result.changed);
    Json r = only_record();
    EXPECT_EQ(r["template_id"], "t2");
    EXPECT_EQ(r["content_data"], Json({{"a", 2}}));
    EXPECT_EQ(r["style_data"], Json({{"s", 1}}));
    EXPECT_EQ(r["status"], "重打");
    EXPECT_EQ(r["source"], "phone");  // stored unchanged, not reduced to desktop/mobile
    EXPECT_EQ(r["tag"], "");
    EXPECT_EQ(r["print_count"], 5);
    EXPECT_EQ(r["create_time"], now());

    // The default count adds nothing; a negative one is taken as 0; the given time is kept
    // as it is; the id may come as text.
    db->update_record(std::to_string(id), "t2", 1, 1, "ok", " mobile ", 9, " 2020-01-01 ");
    // An id of 1.7 is cut to 1, and a count of -4 adds nothing, so the count stays 5.
    db->update_record(static_cast<double>(id) + 0.7, "t2", 1, 1, "ok", " mobile ", 9,
                      " 2020-01-01 ", -4);
    r = only_record();
    EXPECT_EQ(r["print_count"], 5);
    EXPECT_EQ(r["create_time"], " 2020-01-01 ");
    EXPECT_EQ(r["source"], " mobile ");
    EXPECT_EQ(r["tag"], "9");
}

TEST_F(RecordsTest, AReprintOfAnUnknownIdChangesNothing) {
    db->save_record("t", 1, 1, "ok", "2024-01-01 00:00:00");
    const std::string before = db->get_records().dump();
    // " 42 " is trimmed and read as 42; no such row, so changed is false and nothing is touched.
    const auto result = db->update_record("  42 ", "x", 2, 2, "ok");
    EXPECT_EQ(result.id, 42);
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(db->get_records().dump(), before);
}

TEST_F(RecordsTest, DeletionsAndTheIdSequence) {
    const auto first = db->save_record("t", 1, 1, "ok");
    const auto second = db->save_record("t", 1, 1, "ok");
    // Deleting an id that does not exist still returns true.
    EXPECT_TRUE(db->delete_record(999));
    EXPECT_TRUE(db->delete_record(
        std::to_string(first)));  // bound as text: the INTEGER column's affinity matches it
    EXPECT_EQ(db->get_records().size(), 1u);
    EXPECT_TRUE(db->delete_all_records());
    EXPECT_TRUE(db->get_records().empty());
    EXPECT_EQ(db->get_templates().size(), 1u);  // templates stay
    // After all records are deleted, the next id is still above the highest one used, so ids are
    // not handed out again.
    EXPECT_GT(db->save_record("t", 1, 1, "ok"), second);
}


// The listing's text against the records' values written out, which the bridge and the
// backup wrote before: every stored oddity the values keep (repeated keys, escapes, number
// forms, nesting, defaults, other column types) and enough records for the text's room to be
// reserved from the first ones.
TEST_F(RecordsTest, ListingTextIsTheListingsValuesWrittenOut) {
    // An empty store answers the text of an empty list.
    EXPECT_EQ(db->get_records_json(), "[]");
    RawDb raw(folders.db);
    // Content and style texts inserted exactly as written, bypassing the store's own writing.
    const char* stored[][2] = {
        {R"({"a": 1, "a": 2, "b": [1.50, 1e3, -0.0, 12345678901234567890]})", R"("\u4e2d\n")"},
        {R"(  {"x":{"y":[{}, [], null, true, "\"q\"\\/"]}}  )", "NaN"},
        {R"("\ud83d\ude00 tab\t")", "[Infinity, -Infinity, 5e-324, 1.7976931348623157e308]"},
        {R"({"\u0000": "\u001f\u007f\u2028"})", "0"},
    };
    for (const auto& [content, style] : stored) {
        raw.must("INSERT INTO print_records (template_id, content_data, style_data, create_time, "
                 "status, tag, print_count, source) VALUES ('t', '" +
                 std::string(content) + "', '" + std::string(style) +
                 "', '2024-01-01 00:00:00', NULL, NULL, NULL, '')");
    }
    // One row with a numeric template id, a real time, an integer status, a quoted tag, a text
    // count and source "mobile".
    raw.must(
        "INSERT INTO print_records (template_id, content_data, style_data, create_time, status, "
        "tag, print_count, source) VALUES (7, '{}', '{}', 2.5, 3, 'tag \"x\"', '4', 'mobile')");
    // 150 records of growing size, so the text outgrows the room reserved from the first records.
    for (int i = 0; i < 150; ++i)
        db->save_record("tpl", Json{{"f_" + std::to_string(i), std::string(i % 40, 'x') + "名"}},
                        Json{{"size", i / 7.0}}, "打印成功", nullptr, "desktop", "法会", i);
    const std::string text = db->get_records_json();
    EXPECT_EQ(text, core::dumps(db->get_records()));
    // 5 raw rows plus 150 saved ones make 155.
    EXPECT_EQ(core::loads(text).size(), 155u);

    // Inside a larger text the nesting limit counts the lists and maps around it.
    raw.must("DELETE FROM print_records");
    const std::string deep = std::string(998, '[') + std::string(998, ']');
    raw.must("INSERT INTO print_records (template_id, content_data, style_data, create_time) "
             "VALUES ('t', '" + deep + "', '{}', 'x')");
    EXPECT_EQ(db->get_records_json(), core::dumps(db->get_records()));
    EXPECT_THROW(db->get_records_json(1), core::JsonError);
    EXPECT_THROW(core::dumps(Json::array({db->get_records()})), core::JsonError);
}

// A value with no JSON text fails the listing's text as it fails the values written out, but a
// record that cannot be decoded, even after it, fails first, as get_records does.
TEST_F(RecordsTest, ListingTextFailsAsTheValuesWrittenOutDo) {
    // A tag stored as a blob cast to text, which has no JSON text.
    RawDb raw(folders.db);
    raw.must("INSERT INTO print_records (template_id, content_data, style_data, create_time, tag) "
             "VALUES ('t', '{}', '{}', '2024-01-02', CAST(X'61FF62' AS TEXT))");
    // Three good records dated earlier list after the bad one.
    for (int i = 0; i < 3; ++i) db->save_record("ok", 1, 1, "ok", "2024-01-01");
    try {
        db->get_records_json();
        ADD_FAILURE() << "no failure";
    } catch (const core::JsonError& e) {
        try {
            core::dumps(db->get_records());
            ADD_FAILURE() << "no failure";
        } catch (const core::JsonError& values) {
            // Both writers fail with the same message.
            EXPECT_STREQ(e.what(), values.what());
        }
    }
    // Dated 2000-01-01, this broken row lists last, yet its decode error comes before the tag's
    // write failure, so every row is decoded before any text is written.
    raw.must("INSERT INTO print_records (template_id, content_data, style_data, create_time) "
             "VALUES ('t', '{broken', '{}', '2000-01-01')");
    try {
        db->get_records_json();
        ADD_FAILURE() << "no failure";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.name(), "JSONDecodeError");
    }
}

}  // namespace
}  // namespace vornel::store::test
