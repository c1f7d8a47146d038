// The phone's text, photo and batch-import services on a scripted bridge object: with the
// assistant's operations present and absent, one photo at a time, the recognised-text table
// over the phone's fields, and the batch table's pages, key and bytes in the settings file.
#include "core/fs.h"
#include "core/text.h"
#include "mobile_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace vornel::mobile::test {
namespace {

// Fixture whose constructor stores template t1 with two text fields, an image field and a field
// with no id. The cases below use these to see which fields reach the recognition context and
// which keys survive a batch import.
class PhoneEntry : public MobileTest {
  protected:
    PhoneEntry() {
        save_template(Json{{"id", "t1"},
                           {"name", "往生牌位"},
                           {"fields", Json::array({Json{{"id", "name"}, {"label", "姓名"}},
                                                   Json{{"id", "addr"}, {"label", "地址"}},
                                                   Json{{"id", "pic"}, {"type", "image"}},
                                                   Json{{"label", "无编号"}}})}});
    }

    // Reads a setting the way the import writes it. A string value is parsed as JSON text so the
    // stored table can be indexed, and any other value comes back unchanged.
    Json stored(const std::string& key) {
        const Json value = settings_api->settings.get(key);
        return value.is_string() ? core::loads(value.get<std::string>()) : value;
    }

    // Options for a core that a test builds itself, sharing the fixture's clock.
    MobileOptions clock_options() {
        MobileOptions options;
        options.clock = &clock;
        return options;
    }

    // Rows of one name each, numbered from zero: rows_of(3, "T1-") gives T1-0, T1-1 and T1-2, so
    // rows from different threads stay distinct.
    static Json rows_of(int n, const std::string& prefix = "张") {
        Json rows = Json::array();
        for (int i = 0; i < n; ++i) rows.push_back(Json{{"name", prefix + std::to_string(i)}});
        return rows;
    }

    // Row counts of a stored table's pages, in order; pages of 20 and 5 rows give {20, 5}.
    static std::vector<std::size_t> page_sizes(const Json& table) {
        std::vector<std::size_t> sizes;
        for (const Json& page : table["pages"]) sizes.push_back(page.size());
        return sizes;
    }
};

// Settings key of t1's untagged batch table. The tag loop below shows null, false, an empty text,
// 0 and one text tag all writing here, because the page grows from 4 to 9 rows.
const std::string T1_KEY = "talvore_batch_rows_t1_%E6%97%A0%E6%A0%87%E7%AD%BE";

TEST_F(PhoneEntry, TextEntryPassesThroughOrFallsBack) {
    // What smart_fill gives when the bridge object has no text operation or the operation answers
    // with nothing.
    const Json fallback{{"ok", false},
                        {"message", "AI 处理接口不可用。"},
                        {"values", Json::object()},
                        {"rows", Json::array()},
                        {"count", 0}};
    EXPECT_EQ(core->smart_fill("张三", "t1"), fallback);
    // Compared as serialised text, so the fallback's key order must match too; a null text with no
    // template still gives the fallback.
    EXPECT_EQ(core::dumps_line(core->smart_fill(nullptr)), core::dumps_line(fallback));

    // Asked on every call: the operation may come and go.
    std::vector<Json> seen;
    std::optional<Json> answer = Json{{"ok", true}, {"count", 1}};
    // The operation is looked up on each call, and the stub returns whatever answer holds at that
    // moment. Clearing answer below therefore acts like the operation disappearing.
    settings_api->api.assistant_mobile_text = [&](const Json& text, const Json& id) {
        seen.push_back(Json::array({text, id}));
        return answer;
    };
    // The text reaches the operation with its blanks untouched, and the reply comes back as is.
    EXPECT_EQ(core->smart_fill(" 张三 ", "t1"), *answer);
    EXPECT_EQ(seen.back(), Json::array({" 张三 ", "t1"}));
    answer = std::nullopt;  // the bridge object no longer offers it
    EXPECT_EQ(core->smart_fill("x"), fallback);
    // A throwing text operation is not turned into a fallback; the exception reaches the caller,
    // unlike photo recognition below.
    settings_api->api.assistant_mobile_text = [](const Json&, const Json&) -> std::optional<Json> {
        throw std::runtime_error("text entry failed");
    };
    EXPECT_THROW(core->smart_fill("x"), std::runtime_error);
}

TEST_F(PhoneEntry, PhotoRecognitionContextAndItsRecords) {
    // The reply given both when there is no photo operation and when its reply is not an object.
    const Json network{{"ok", false},
                       {"network", true},
                       {"message",
                        "图片识别需要联网，请检查网络后重试。拍摄时请保持画面清晰，"
                        "只拍姓名地址或牌位表格，避免无关内容入镜。"}};
    EXPECT_EQ(core->ocr_image("data:image/jpeg;base64,AA=="), network);

    Json context, instruction;
    std::optional<Json> reply;
    // Captures each call's context and instruction so the assertions can check what the core
    // built; the image URI must arrive unchanged.
    settings_api->api.assistant_ocr_image = [&](const Json& uri, const Json& c, const Json& i) {
        EXPECT_EQ(uri, "data:image/jpeg;base64,AA==");
        context = c;
        instruction = i;
        return reply;
    };
    reply = Json{{"ok", true}, {"text", "张三"}};
    // With mode "auto" and template t1, the instruction is the name-and-address one, and the
    // context carries t1's id and its stored field list.
    EXPECT_EQ(core->ocr_image("data:image/jpeg;base64,AA==", "auto", "t1"), *reply);
    EXPECT_EQ(instruction, "识别图片里的姓名和地址");
    // The stored fields, the image field and the one without an id included.
    EXPECT_EQ(core::dumps_line(context),
              core::dumps_line(Json{{"template_id", "t1"},
                                    {"template_fields", core->find_template("t1")["fields"]}}));
    // Without a mode or template, the context still has both keys, the id first, with an empty id
    // and an empty list.
    EXPECT_EQ(core->ocr_image("data:image/jpeg;base64,AA=="), *reply);
    EXPECT_EQ(core::dumps_line(context), R"({"template_id": "", "template_fields": []})");

    // A reply that is not an object counts as no reply.
    reply = Json("not a map");
    EXPECT_EQ(core->ocr_image("data:image/jpeg;base64,AA=="), network);
    // A thrown error becomes an ok-false reply carrying the exception's text as its message.
    settings_api->api.assistant_ocr_image = [](const Json&, const Json&,
                                               const Json&) -> std::optional<Json> {
        throw std::runtime_error("识别服务异常");
    };
    EXPECT_EQ(core->ocr_image("data:image/jpeg;base64,AA=="),
              (Json{{"ok", false}, {"message", "识别服务异常"}}));
}

TEST_F(PhoneEntry, OnePhotoAtATimeUntilTheFirstReply) {
    // Holds the first recognition call inside the operation until release is set.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> calls{0};
    settings_api->api.assistant_ocr_image = [&](const Json&, const Json&,
                                                const Json&) -> std::optional<Json> {
        // inside counts calls currently in the operation and most keeps its peak, so a peak above
        // 1 would mean two photos were recognised at once.
        const int now = ++inside;
        most = std::max(most.load(), now);
        // Only the first call blocks.
        if (++calls == 1) released.wait();
        --inside;
        return Json{{"ok", true}};
    };
    auto first = std::async(std::launch::async, [&] { return core->ocr_image("data:image/a"); });
    while (calls.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto second = std::async(std::launch::async, [&] { return core->ocr_image("data:image/b"); });
    // 200 ms later the second request is still waiting and has not reached the operation, so the
    // core holds it back until the first reply arrives.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_EQ(calls.load(), 1);
    release.set_value();
    EXPECT_EQ(first.get(), (Json{{"ok", true}}));
    EXPECT_EQ(second.get(), (Json{{"ok", true}}));
    EXPECT_EQ(most.load(), 1);
}

TEST_F(PhoneEntry, RecognisedTextBecomesATableOverThePhonesFields) {
    Json given_fields;
    std::string given_text;
    // A core built with a stub that records the text and fields it is given and answers an empty
    // table, so the test sees exactly what ocr_parse hands on.
    core = std::make_unique<MobileServerCore>(
        settings_api->api, *db, bundle.string(), _expand_template_fields,
        [&](std::string_view text, const Json& fields) {
            given_text = text;
            given_fields = fields;
            return Json{{"columns", Json::array()}, {"rows", Json::array()}, {"count", 0}};
        },
        0, "127.0.0.1", nullptr, data.string(), false, clock_options());
    EXPECT_EQ(core->ocr_parse("张三 北京", "t1")["count"], 0);
    EXPECT_EQ(given_text, "张三 北京");
    // The stub gets the phone's view of t1's fields, the same list mobile_template_fields returns.
    EXPECT_EQ(given_fields, core->mobile_template_fields(core->find_template("t1")));
    // An unknown id and a null id are both refused with the missing-template message.
    for (const Json& id : {Json("nope"), Json(nullptr)}) {
        try {
            core->ocr_parse("x", id);
            ADD_FAILURE() << "no refusal for " << id.dump();
        } catch (const MobileValueError& e) {
            EXPECT_STREQ(e.what(), "模板不存在");
        }
    }
}

// One import case: the value stored under T1_KEY beforehand, the number of rows imported, and the
// page sizes and widths expected afterwards.
struct ImportCase {
    const char* name;
    Json before;  // the stored value (null: none)
    int rows;
    std::vector<std::size_t> pages_after;
    Json widths_after;
};

TEST_F(PhoneEntry, ImportFillsPagesOfTwentyRows) {
    const auto rows_json = [](int n) { return Json(rows_of(n)); };
    // Builds a stored value the way the import writes it: the JSON text of an object holding pages
    // of the given sizes and the widths.
    const auto table = [&](std::vector<int> sizes, Json widths) {
        Json pages = Json::array();
        for (int n : sizes) pages.push_back(rows_json(n));
        return Json(core::dumps_line(Json{{"pages", pages}, {"widths", widths}}));
    };
    // Worked cases. Pages of 12 and 20 plus 10 rows fill the first page with 8 and put 2 on a new
    // page. A page of 25 is already full, so 3 rows start a new page. Non-list pages and non-list
    // widths are dropped. 501 rows are cut to 500, making 25 pages of 20.
    const std::vector<ImportCase> cases = {
        {"nothing stored", nullptr, 45, {20, 20, 5}, Json::array()},
        {"pages of 12 and 20", table({12, 20}, Json::array()), 10, {20, 20, 2}, Json::array()},
        {"a page of 25 written by the desktop takes none",
         table({25}, Json::array()),
         3,
         {25, 3},
         Json::array()},
        {"widths are kept", table({1}, Json::array({120, 80})), 1, {2}, Json::array({120, 80})},
        {"a bare list is the pages",
         Json(core::dumps_line(Json::array({rows_json(19)}))),
         2,
         {20, 1},
         Json::array()},
        {"pages that are no lists go",
         Json(R"({"pages": [5, [], "x"], "widths": "w"})"),
         1,
         {1},
         Json::array()},
        {"no JSON text is an empty table", Json("{broken"), 1, {1}, Json::array()},
        {"a value that is no text is an empty table",
         Json::object({{"pages", 1}}),
         1,
         {1},
         Json::array()},
        {"first 500 entries only", nullptr, 501, std::vector<std::size_t>(25, 20), Json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set(T1_KEY, c.before);
        const BatchImportResult result = core->import_batch_rows("t1", nullptr, rows_of(c.rows));
        const Json after = stored(T1_KEY);
        // added is capped at 500 rows, and pages counts every page after the import.
        EXPECT_EQ(result.to_json(), (Json{{"ok", true},
                                          {"added", std::min(c.rows, 500)},
                                          {"pages", c.pages_after.size()}}));
        EXPECT_EQ(page_sizes(after), c.pages_after);
        EXPECT_EQ(after["widths"], c.widths_after);
        EXPECT_EQ(after.begin().key(), "pages");
    }
}

TEST_F(PhoneEntry, ImportCleansRowsAndWritesTheSettingsBytes) {
    const Json rows = Json::array(
        {Json{{"name", " 张三 "}, {"addr", 0}, {"pic", "data:image/png;base64,AA"}, {"x", "y"}},
         Json{{"name", "   "}, {"addr", 12}}, "not a map", Json{{"name", false}, {"addr", nullptr}},
         Json{{"addr", Json::array({1})}}, Json{{"name", "李四\u3000"}}});
    const auto result = core->import_batch_rows("t1", "", rows);
    // Four of the six rows keep something. Blanks, including the ideographic space, are trimmed
    // from names, and 12 and [1] become text. The image field, the unknown key x, 0, false, null,
    // a blank name and the non-object row leave nothing.
    EXPECT_EQ(result.added, 4u);
    // One line, non-ASCII as it is, the value itself the JSON text of {pages, widths}.
    const std::string file = core::read_file(data / "settings.json");
    EXPECT_EQ(
        file,
        R"({")" + T1_KEY +
            R"(": "{\"pages\": [[{\"name\": \"张三\"}, {\"addr\": \"12\"}, {\"addr\": \"[1]\"}, )"
            R"({\"name\": \"李四\"}]], \"widths\": []}"})");

    // Tags: false values select the untagged table; text tags are percent-encoded.
    for (const Json& tag : {Json(nullptr), Json(false), Json(""), Json(0), Json("无标签")})
        EXPECT_EQ(core->import_batch_rows("t1", tag, rows_of(1)).pages, 1u) << tag.dump();
    // The four cleaned rows plus one row for each of the five tags make 9 rows on a single page.
    EXPECT_EQ(page_sizes(stored(T1_KEY)), std::vector<std::size_t>{9});
    // A text tag is percent-encoded into a key of its own.
    core->import_batch_rows("t1", "法会 1/2", rows_of(1));
    EXPECT_EQ(page_sizes(stored("talvore_batch_rows_t1_%E6%B3%95%E4%BC%9A%201%2F2")),
              std::vector<std::size_t>{1});
    // An object tag and a number tag each get a separate key as well.
    core->import_batch_rows("t1", Json{{"a", 1}}, rows_of(1));
    EXPECT_EQ(page_sizes(stored("talvore_batch_rows_t1_%7B%27a%27%3A%201%7D")),
              std::vector<std::size_t>{1});
    core->import_batch_rows("t1", 7, rows_of(1));
    EXPECT_EQ(page_sizes(stored("talvore_batch_rows_t1_7")), std::vector<std::size_t>{1});
}

TEST_F(PhoneEntry, ImportRefusalsLeaveTheSettingUntouched) {
    set(T1_KEY, "keep");
    // The stored plain text is not a table, so any rewrite would change the file.
    const std::string before = core::read_file(data / "settings.json");
    // Refused imports: an unknown template, no rows, a null or a text in place of a list, and rows
    // that all clean to nothing, such as non-objects, a blank name, an image field alone and a key
    // the template lacks.
    const std::vector<std::pair<Json, Json>> refused = {
        {"nope", rows_of(1)},
        {"t1", Json::array()},
        {"t1", nullptr},
        {"t1", "rows as a text"},
        {"t1",
         Json::array({"x", 1, Json{{"name", " "}}, Json{{"pic", "data:"}}, Json{{"other", "z"}}})},
    };
    for (const auto& [id, rows] : refused) {
        SCOPED_TRACE(rows.dump());
        try {
            core->import_batch_rows(id, "", rows);
            ADD_FAILURE() << "imported";
        } catch (const MobileValueError& e) {
            // Only the unknown template gets the missing-template message; every other case gets
            // the no-rows message.
            EXPECT_STREQ(e.what(), id == "nope" ? "模板不存在" : "没有可导入的表格行");
        }
    }
    // Byte-for-byte the same file, so a refusal writes nothing.
    EXPECT_EQ(core::read_file(data / "settings.json"), before);
}

TEST_F(PhoneEntry, ConcurrentImportsIntoOneKeyLoseNoRow) {
    std::vector<std::thread> threads;
    // Eight threads each import three rows five times into one key, 120 rows in all; a write that
    // dropped another thread's rows would leave fewer.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i)
                core->import_batch_rows("t1", "", rows_of(3, "T" + std::to_string(t) + "-"));
        });
    for (auto& thread : threads) thread.join();
    std::size_t total = 0;
    for (const std::size_t n : page_sizes(stored(T1_KEY))) total += n;
    EXPECT_EQ(total, 8u * 5u * 3u);
}

}  // namespace
}  // namespace vornel::mobile::test
