// The page's record and template calls over a real store: new record or reprint, the
// fallback when the reprinted record is gone, and the retried template listing.
#include "store/records_bridge.h"

#include "store_test_util.h"

namespace vornel::store {
namespace {

using test::DatabaseProbe;
using test::RawDb;
using test::StoreFolders;

// folders and clock are declared before db, which is built from them, so member order here
// matters.
class RecordsBridgeTest : public ::testing::Test {
  protected:
    StoreFolders folders;
    core::FakeClock clock;
    std::unique_ptr<DatabaseProbe> db = folders.open(clock);

    // Builds the page's arguments for template "tpl" with one content field, empty style and a
    // status; the defaults ask for a new record of one copy from desktop.
    static PrintRecordArgs print(Json record_id = nullptr, Json print_count = 1,
                                 Json source = "desktop") {
        PrintRecordArgs a{"tpl", Json{{"f_1", "张三"}}, Json::object(), "打印成功"};
        a.record_id = std::move(record_id);
        a.print_count = std::move(print_count);
        a.source = std::move(source);
        return a;
    }
    // Linear search of the listing; null when the id is absent, which the gone-record test relies
    // on.
    Json record(std::int64_t id) {
        for (const Json& r : db->get_records())
            if (r["id"] == id) return r;
        return nullptr;
    }
};

TEST_F(RecordsBridgeTest, AFalseRecordIdStoresANewRecord) {
    // On a fresh store the six falsy ids make six new records numbered 1 to 6.
    std::int64_t expected_id = 1;
    for (const Json& unset :
         {Json(nullptr), Json(0), Json(""), Json(false), Json::array(), Json::object()}) {
        EXPECT_EQ(save_print_record(*db, print(unset)),
                  (Json{{"status", "success"}, {"id", expected_id}, {"updated", false}}))
            << unset.dump();
        ++expected_id;
    }
    EXPECT_EQ(db->get_records().size(), 6u);
}

TEST_F(RecordsBridgeTest, ReprintAddsCopiesAndTakesTheIdAsAWholeNumber) {
    // Fifteen records of 3 copies, so id 15 exists; the text " 15 " is trimmed and read as 15, and
    // 3 + 2 gives 5.
    for (int i = 0; i < 15; ++i) save_print_record(*db, print(nullptr, 3));
    EXPECT_EQ(save_print_record(*db, print(" 15 ", 2)),
              (Json{{"status", "success"}, {"id", 15}, {"updated", true}}));
    EXPECT_EQ(record(15)["print_count"], 5);
    // The number 15.9 is cut to 15, and a count of -4 adds nothing, so the count stays 5.
    EXPECT_EQ(save_print_record(*db, print(15.9, -4))["id"], 15);
    EXPECT_EQ(record(15)["print_count"], 5);
    save_print_record(*db, print(15, 1, "phone"));
    EXPECT_EQ(record(15)["source"], "phone");
    EXPECT_EQ(db->get_records().size(), 15u);
}

TEST_F(RecordsBridgeTest, ReprintWithoutTimeMovesTheRecordFirst) {
    PrintRecordArgs old = print();
    // A fixed old time lists this record below the one saved next, whatever the ids.
    old.create_time = "2000-01-01 00:00:00";
    const Json first = save_print_record(*db, old);
    save_print_record(*db, print());
    EXPECT_NE(db->get_records()[0]["id"], first["id"]);
    // Two seconds later the reprint's own stamp is strictly newer than the second record's, so it
    // moves first by time, not by id.
    clock.advance(core::Seconds(2));
    save_print_record(*db, print(first["id"]));
    EXPECT_EQ(db->get_records()[0]["id"], first["id"]);
}

TEST_F(RecordsBridgeTest, ReprintOfARecordThatIsGoneStoresItAsNew) {
    save_print_record(*db, print());
    // Id 99 does not exist, so the fallback saves a new record with the next id, 2, keeping count
    // 2 and trimming the source.
    const Json answer = save_print_record(*db, print(99, 2, " mobile "));
    EXPECT_EQ(answer, (Json{{"status", "success"}, {"id", 2}, {"updated", false}}));
    EXPECT_EQ(db->get_records().size(), 2u);
    EXPECT_EQ(record(2)["print_count"], 2);
    EXPECT_EQ(record(2)["source"], "mobile");
    EXPECT_TRUE(record(99).is_null());
}

TEST_F(RecordsBridgeTest, NewRecordSourceAndCountRules) {
    // New records keep only a trimmed "mobile", and every other source becomes desktop; negative
    // and null counts are stored as 0.
    const std::vector<std::tuple<Json, Json, std::string, int>> cases = {
        {" mobile ", 1, "mobile", 1},
        {"phone", 1, "desktop", 1},
        {"desktop", -1, "desktop", 0},
        {nullptr, nullptr, "desktop", 0},
    };
    for (const auto& [source, count, stored_source, stored_count] : cases) {
        const std::int64_t id = save_print_record(*db, print(nullptr, count, source))["id"];
        EXPECT_EQ(record(id)["source"], stored_source);
        EXPECT_EQ(record(id)["print_count"], stored_count);
    }
}

TEST_F(RecordsBridgeTest, ARecordIdThatIsNoWholeNumberStoresNothing) {
    // The text "15.0" is refused although the number 15.9 is accepted.
    for (const Json& bad : {Json("abc"), Json("15.0"), Json::array({1})})
        EXPECT_THROW(save_print_record(*db, print(bad)), StoreError) << bad.dump();
    EXPECT_TRUE(db->get_records().empty());
}

TEST_F(RecordsBridgeTest, TemplateListingAnswersAtOnceOrFailsAfterFourAttempts) {
    EXPECT_TRUE(get_all_templates(*db, clock).is_array());
    EXPECT_EQ(clock.total_slept(), 0.0);

    RawDb raw(folders.db);
    // The table is dropped through a separate raw connection, then the probe's own connection is
    // dropped as well.
    raw.must("DROP TABLE templates");
    db->drop_connection();
    EXPECT_THROW(get_all_templates(*db, clock), DatabaseError);
    // The fake clock's total sleep is four retry pauses.
    EXPECT_NEAR(clock.total_slept(), 4 * TEMPLATE_RETRY_PAUSE_SECONDS, 1e-9);
}

}  // namespace
}  // namespace vornel::store
