// Image recognition over scripted seams that count every call: the cache, the configuration
// test, the guard's admission and reports, the weak-text retry, the routes that fill the
// table, the direct rows, the four reply forms and the busy flag of stored-template photos.
#include "assistant/data_entry/photo_recognition.h"

#include "core/digest.h"
#include "core/json.h"
#include "recognition/ocr_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vornel::assistant::data_entry {
namespace {

using core::Json;

const std::string PHOTO = "data:image/png;base64,iVBORw0KGgo=";
const std::string PERSON_TEXT = "姓名：王小明\n地址：杭州市西湖区文三路1号";

// Builds a scripted OCR result with the text, a fixed ignored list and no blocks. Quality is added
// only when it is not null, so passing nullptr gives a result with no quality key; the "missing
// quality counts as 0" case relies on that.
Json recognised(const std::string& text, Json quality = 80) {
    Json r{{"text", text}, {"ignored", Json::array({"噪声"})}, {"blocks", Json::array()}};
    if (!quality.is_null()) r["quality"] = quality;
    return r;
}

// Seams that script their answers and count their calls.
struct Fakes {
    // Guards the vectors, map and deque that the seams change, because the stored-template test
    // calls the seams from several threads at once. The counters below are atomics, so they need
    // no lock.
    std::mutex mutex;
    // This default counts as configured. Tests change api_key to change the configuration token,
    // and with it the cache key, or set it to nullopt to mean not configured.
    std::optional<Json> config =
        Json{{"endpoint", "http://127.0.0.1:9/layout_parsing"}, {"api_key", "k1"}};
    bool config_throws = false;
    std::map<std::string, Json> cache;
    std::vector<std::string> keys;
    // This pair is returned by allow_cloud: whether the call is admitted, and the message that
    // goes with a refusal.
    std::pair<bool, std::string> admission{true, ""};
    bool guard_throws = false;
    bool prepare_throws = false;
    // Each glm_ocr_data call pops the front answer. If the deque is empty, the call throws "no
    // scripted answer", and the retry-error case uses that throw as its failing retry.
    std::deque<std::function<std::optional<Json>()>> ocr;  // answers in order
    std::vector<std::string> ocr_inputs;
    std::vector<Json> retry_inputs;
    bool table = false;
    // This is the default names-sheet test: text containing 姓名 counts as a person document, so
    // replies built from PERSON_TEXT come back ok and are never retried.
    std::function<bool(const std::string&)> person = [](const std::string& t) {
        return t.find("姓名") != std::string::npos;
    };
    std::optional<Json> extracted;
    bool extract_throws = false;
    std::vector<Json> extract_fields;
    // These are read after a call to show which seams ran: configuration, guard admission, success
    // and failure reports, and cache stores.
    std::atomic<int> configures{0}, allows{0}, successes{0}, failures{0}, stores{0};
    Json templates = Json::array();
    bool templates_throw = false;

    // Every seam reads this object's fields at call time through the captured this. Changing a
    // field between calls therefore changes later answers, and the Fakes must outlive the
    // PhotoRecognition that holds these functions.
    PhotoServices services() {
        PhotoServices s;
        s.glm_ocr_config = [this]() -> std::optional<Json> {
            if (config_throws) throw std::runtime_error("bad timeout");
            return config;
        };
        s.cloud_optimize_data_uri = [this](const Json& uri) -> std::string {
            if (prepare_throws) throw std::runtime_error("图片格式不正确");
            return "prepared:" + uri.get<std::string>();
        };
        s.cloud_ocr_retry_data_uri = [this](const Json& uri) -> std::string {
            std::lock_guard lock(mutex);
            retry_inputs.push_back(uri);
            return "retry:" + uri.get<std::string>();
        };
        // The answer is taken under the lock but run after the lock is released. A blocking
        // answer, as in the stored-template test, then holds no lock that other threads' calls
        // need.
        s.glm_ocr_data = [this](const std::string& prepared) -> std::optional<Json> {
            std::function<std::optional<Json>()> next;
            {
                std::lock_guard lock(mutex);
                ocr_inputs.push_back(prepared);
                if (ocr.empty()) throw std::runtime_error("no scripted answer");
                next = ocr.front();
                ocr.pop_front();
            }
            return next();
        };
        s.ocr_looks_person_document = [this](const Json& text) {
            return person(text.get<std::string>());
        };
        // The understanding reply is empty except for the table flag. That flag alone decides
        // whether the extraction route is asked to fill the table.
        s.assistant_ocr_understanding = [this](const Json&, const std::string&) {
            return Json{{"intent", ""}, {"score", 0.0}, {"knowledge", false}, {"table", table}};
        };
        // Each extraction must be asked with a 30-second timeout. The fields it was given are
        // recorded before it either throws or returns the scripted result.
        s.extract_table = [this](const std::string&, const Json& fields,
                                 std::int64_t timeout) -> std::optional<Json> {
            EXPECT_EQ(timeout, 30);
            extract_fields.push_back(fields);
            if (extract_throws) throw std::runtime_error("gateway down");
            return extracted;
        };
        s.configure = [this](const Json&) { ++configures; };
        // The cache key is the dump of the photo, context, instruction and configuration token. A
        // test can therefore rebuild an expected key exactly, and any change in one part, such as
        // a new token, gives a new key.
        s.image_key = [](const Json& uri, const Json& context, const Json& instruction,
                         const Json& token) {
            return core::dumps(Json::array({uri, context, instruction, token}));
        };
        // Every lookup is recorded in order, hits included. A miss returns a null Json.
        s.get_image = [this](const std::string& key) -> Json {
            std::lock_guard lock(mutex);
            keys.push_back(key);
            auto it = cache.find(key);
            return it == cache.end() ? Json() : it->second;
        };
        s.set_image = [this](const std::string& key, const Json& reply) {
            std::lock_guard lock(mutex);
            ++stores;
            cache[key] = reply;
        };
        // The counter goes up before the possible throw, so allows counts every consultation of
        // the guard, including ones that fail.
        s.allow_cloud = [this](const Json& kind) {
            EXPECT_EQ(kind, "ocr");
            ++allows;
            if (guard_throws) throw std::runtime_error("guard broken");
            return admission;
        };
        s.note_success = [this](const Json&) { ++successes; };
        s.note_failure = [this](const Json&) { ++failures; };
        return s;
    }
    // The template listing either returns the configured templates or throws like a locked
    // database. The tests use it to fail a step that comes after recognition.
    TemplateListing listing() {
        return [this] {
            if (templates_throw) throw std::runtime_error("database is locked");
            return templates;
        };
    }
    void answer(Json result) {
        ocr.push_back([result] { return std::optional<Json>(result); });
    }
};

struct PhotoTest : ::testing::Test {
    Fakes fakes;
    // This is declared after fakes, so it is destroyed first; its seams capture fakes by pointer.
    std::unique_ptr<PhotoRecognition> photo;
    // Each call builds a new PhotoRecognition, so tests that call make() again start from a fresh
    // object while keeping the same fakes, including its cache.
    PhotoRecognition& make() {
        photo = std::make_unique<PhotoRecognition>(fakes.services(), fakes.listing(), "/data");
        return *photo;
    }
};

// Lists keys in iteration order. The key-order checks only hold because Json keeps insertion
// order: "ok", "message", "network" is not alphabetical.
std::vector<std::string> keys_of(const Json& record) {
    std::vector<std::string> keys;
    for (auto& [k, v] : record.items()) keys.push_back(k);
    return keys;
}

TEST_F(PhotoTest, ReplyFormsAndTheirKeyOrders) {
    EXPECT_EQ(core::dumps(ImageRecognitionReply::network()),
              core::dumps(Json{{"ok", false},
                               {"message", std::string(recognition::OCR_NETWORK_MESSAGE)},
                               {"network", true}}));
    EXPECT_EQ(keys_of(ImageRecognitionReply::nothing_readable()),
              (std::vector<std::string>{"ok", "message"}));
    EXPECT_EQ(keys_of(ImageRecognitionReply::irrelevant("x")),
              (std::vector<std::string>{"ok", "irrelevant", "message", "text"}));
    // The local fallback answers with the network reply whatever its arguments are.
    EXPECT_EQ(_assistant_local_ocr_fallback(1, Json::array(), "why"),
              ImageRecognitionReply::network());

    // The trailing "\n\n尾" shows that lines splits on each newline and keeps empty lines: three
    // newlines give four entries.
    fakes.answer(recognised(PERSON_TEXT + "\n\n尾"));
    const Json reply = make().assistant_ocr_image(PHOTO, nullptr, "");
    EXPECT_EQ(keys_of(reply),
              (std::vector<std::string>{"ok", "text", "lines", "ignored", "quality", "slices",
                                        "detected", "understanding", "table", "message"}));
    EXPECT_EQ(reply["lines"],
              Json::array({"姓名：王小明", "地址：杭州市西湖区文三路1号", "", "尾"}));
    EXPECT_EQ(reply["ignored"], Json::array({"噪声"}));
    EXPECT_EQ(reply["slices"], 1);
    EXPECT_EQ(reply["detected"], "cloud");
    EXPECT_EQ(reply["message"], "已识别图片内容。");
    EXPECT_EQ(keys_of(reply["table"]), (std::vector<std::string>{"columns", "rows", "count"}));
    // One successful cloud recognition calls configure once and note_success once.
    EXPECT_EQ(fakes.configures.load(), 1);
    EXPECT_EQ(fakes.successes.load(), 1);
}

TEST_F(PhotoTest, CacheHitsAskNothingAndANewConfigurationRecognisesAgain) {
    fakes.answer(recognised(PERSON_TEXT));
    PhotoRecognition& p = make();
    const Json context{{"template_id", "t1"}, {"template_fields", Json::array()}};
    const Json first = p.assistant_ocr_image(PHOTO, context, "识别");
    ASSERT_EQ(first["ok"], true);
    EXPECT_EQ(fakes.stores.load(), 1);
    // The guard would refuse now: the cached reply is served all the same.
    fakes.admission = {false, "refused"};
    // The second call is served from the cache before the guard is asked, which is why allows
    // stays at 1 and the OCR sees no second input.
    EXPECT_EQ(p.assistant_ocr_image(PHOTO, context, "识别"), first);
    EXPECT_EQ(fakes.allows.load(), 1);
    EXPECT_EQ(fakes.ocr_inputs.size(), 1u);
    // Another key: the configuration token changes with the key.
    fakes.admission = {true, ""};
    fakes.config = Json{{"endpoint", "http://127.0.0.1:9/layout_parsing"}, {"api_key", "k2"}};
    fakes.answer(recognised(PERSON_TEXT));
    p.assistant_ocr_image(PHOTO, context, "识别");
    EXPECT_EQ(fakes.ocr_inputs.size(), 2u);
    // keys[0] and keys[1] are the first call and its cache hit. keys[2] comes after the api_key
    // change, and the new token makes it differ.
    EXPECT_NE(fakes.keys[0], fakes.keys[2]);
}

TEST(ConfigToken, SortedJsonDigest) {
    // The token is 16 hex characters cut from a digest of the configuration dumped with sorted
    // keys. The order in which keys are inserted therefore cannot change it, while any changed
    // value does.
    const std::string token = ocr_config_token(Json{{"model", "甲"}, {"api_key", "k"}});
    EXPECT_EQ(token.size(), 16u);
    EXPECT_EQ(token, ocr_config_token(Json{{"api_key", "k"}, {"model", "甲"}}));
    EXPECT_NE(token, ocr_config_token(Json{{"api_key", "k2"}, {"model", "甲"}}));
    // SHA-256 of "{}".
    EXPECT_EQ(ocr_config_token(std::nullopt), "44136fa355b3678a");
    // Non-ASCII is hashed as it is, not escaped.
    EXPECT_EQ(ocr_config_token(Json{{"b", 1}, {"a", "é"}}),
              core::sha256_hex("{\"a\": \"é\", \"b\": 1}").substr(0, 16));
}

TEST_F(PhotoTest, NoConfigurationRefusalAndAFailingGuard) {
    fakes.config = std::nullopt;
    // With no configuration the network reply comes back before the guard is consulted, so allows
    // stays at 0.
    EXPECT_EQ(make().assistant_ocr_image(PHOTO), ImageRecognitionReply::network());
    EXPECT_EQ(fakes.allows.load(), 0);

    fakes.config = Json{{"api_key", "k"}};
    fakes.admission = {false, "今日云端请求已达上限，已切换到本地处理。"};
    // A refusal also gives the network reply. Nothing reaches the OCR seam, and the refusal
    // message is not shown to the caller.
    EXPECT_EQ(make().assistant_ocr_image(PHOTO), ImageRecognitionReply::network());
    EXPECT_TRUE(fakes.ocr_inputs.empty());

    // If the guard itself throws, recognition goes ahead as if admitted and succeeds.
    fakes.guard_throws = true;
    fakes.answer(recognised(PERSON_TEXT));
    EXPECT_EQ(make().assistant_ocr_image(PHOTO)["ok"], true);
}

// Failures are classed by where and how they happen. A failing preparation gives the network reply
// without a failure report. OCR exceptions are reported as failures: the two "no text" messages
// map to nothing_readable, and anything else maps to network. A null result, empty text, or a
// result that is not an object gives nothing_readable with no report. No case stores anything in
// the cache.
TEST_F(PhotoTest, FailuresAreClassed) {
    struct Case {
        const char* name;
        bool prepare_throws;
        std::function<std::optional<Json>()> answer;
        Json reply;
        int failures;
    };
    const std::vector<Case> cases = {
        {"preparation", true, nullptr, ImageRecognitionReply::network(), 0},
        {"no text", false,
         []() -> std::optional<Json> { throw std::runtime_error("GLM-OCR 没有返回有效文字"); },
         ImageRecognitionReply::nothing_readable(), 1},
        {"nothing found", false,
         []() -> std::optional<Json> { throw std::runtime_error("没有识别到内容"); },
         ImageRecognitionReply::nothing_readable(), 1},
        {"network", false,
         []() -> std::optional<Json> { throw std::runtime_error("GLM-OCR 请求失败：timeout"); },
         ImageRecognitionReply::network(), 1},
        {"no result", false, [] { return std::optional<Json>(); },
         ImageRecognitionReply::nothing_readable(), 0},
        {"empty text", false, [] { return std::optional<Json>(recognised("")); },
         ImageRecognitionReply::nothing_readable(), 0},
        {"odd shape", false, [] { return std::optional<Json>(Json("text")); },
         ImageRecognitionReply::nothing_readable(), 0},
    };
    for (const Case& c : cases) {
        // A fresh set of fakes per case makes every counter start at zero.
        Fakes fresh;
        fresh.prepare_throws = c.prepare_throws;
        if (c.answer) fresh.ocr.push_back(c.answer);
        PhotoRecognition p(fresh.services(), fresh.listing(), "/data");
        EXPECT_EQ(p.assistant_ocr_image(PHOTO), c.reply) << c.name;
        EXPECT_EQ(fresh.failures.load(), c.failures) << c.name;
        EXPECT_EQ(fresh.stores.load(), 0) << c.name;
    }
}

// A result counts as weak when its quality is below 50 and the text is not a names sheet. A weak
// result gets a second OCR of the retry-prepared original photo. The retry replaces the first
// result only with non-empty text and strictly higher quality: 49 to 50 replaces, 49 to 49 does
// not. Missing quality reads as 0 and quality "10" reads as 10, so retries of 1 and 11 win.
TEST_F(PhotoTest, WeakTextRetry) {
    const std::string plain = "风景 山水 云";  // no names sheet
    struct Case {
        const char* name;
        Json first_quality;
        bool person;
        std::optional<Json> retry;  // none: no retry expected
        std::string text;
    };
    const std::vector<Case> cases = {
        {"retry of 50 replaces 49", 49, false, recognised("更好", 50), "更好"},
        {"retry of 49 does not", 49, false, recognised("一样", 49), plain},
        {"retry without text does not", 49, false, recognised("", 90), plain},
        {"missing quality counts as 0", nullptr, false, recognised("更好", 1), "更好"},
        {"quality as text", "10", false, recognised("更好", 11), "更好"},
        {"50 is not weak", 50, false, std::nullopt, plain},
        {"a names sheet is not retried", 3, true, std::nullopt, plain},
    };
    for (const Case& c : cases) {
        Fakes fresh;
        // This captures the case by reference. The reference stays valid because the
        // PhotoRecognition is used only inside this iteration.
        fresh.person = [&c](const std::string&) { return c.person; };
        fresh.answer(recognised(plain, c.first_quality));
        if (c.retry) fresh.answer(*c.retry);
        // Direct rows for the irrelevant-image test: the names-sheet test decides alone here.
        PhotoRecognition p(fresh.services(), fresh.listing(), "/data");
        const Json reply = p.assistant_ocr_image(PHOTO);
        EXPECT_EQ(reply["text"], c.text) << c.name << reply.dump();
        // A retry means exactly two OCR calls, the second with the retry-prepared input.
        EXPECT_EQ(fresh.ocr_inputs.size(), c.retry ? 2u : 1u) << c.name;
        if (c.retry) {
            ASSERT_EQ(fresh.retry_inputs.size(), 1u);
            EXPECT_EQ(fresh.retry_inputs[0], PHOTO) << "the retry starts from the received photo";
        }
    }
    // An error of the retry keeps the first result.
    Fakes fresh;
    fresh.person = [](const std::string&) { return true; };
    fresh.answer(recognised("原文", 10));
    // The seams read person when they are called, so this predicate is the one in force. It judges
    // "原文" not to be a names sheet, and its quality of 10 triggers a retry that then throws.
    fresh.person = [](const std::string& t) { return t == "never"; };
    PhotoRecognition p(fresh.services(), fresh.listing(), "/data");
    const Json reply = p.assistant_ocr_image(PHOTO);  // the retry finds no scripted answer
    EXPECT_EQ(reply["text"], "原文");
    // A failing retry is not reported as a failure; the first result stands and counts as one
    // success.
    EXPECT_EQ(fresh.failures.load(), 0);
    EXPECT_EQ(fresh.successes.load(), 1);
}

TEST_F(PhotoTest, IrrelevantPhotosAreNotCached) {
    // Nothing is a names sheet here, and quality 80 is not weak, so the text comes back in the
    // irrelevant reply. The context passed is an array rather than an object.
    fakes.person = [](const std::string&) { return false; };
    fakes.answer(recognised("蓝天白云 大海", 80));
    const Json reply = make().assistant_ocr_image(PHOTO, Json::array({1, 2}), "");
    EXPECT_EQ(reply, ImageRecognitionReply::irrelevant("蓝天白云 大海"));
    EXPECT_EQ(fakes.stores.load(), 0);
}

// The extraction's count is used when it is a non-zero number or numeric text. A missing count or
// 0 falls back to the number of rows. Columns come from the extraction when it gives them and are
// otherwise empty. The rows variable holds two records.
TEST_F(PhotoTest, TableRoutes) {
    fakes.table = true;
    const Json three = Json::array({Json{{"name", "王小明"}, {"address", "杭州"}},
                                    Json{{"name", "李小红"}, {"address", "宁波"}}});
    struct Case {
        const char* name;
        std::optional<Json> extracted;
        bool throws;
        std::int64_t count;
        bool own_columns;
    };
    const std::vector<Case> cases = {
        {"missing count", Json{{"rows", three}}, false, 2, false},
        {"count as text", Json{{"rows", three}, {"count", "3"}, {"columns", Json::array({1})}},
         false, 3, true},
        {"count zero", Json{{"rows", three}, {"count", 0}}, false, 2, false},
    };
    for (const Case& c : cases) {
        Fakes fresh;
        fresh.table = true;
        fresh.extracted = c.extracted;
        fresh.answer(recognised(PERSON_TEXT));
        PhotoRecognition p(fresh.services(), fresh.listing(), "/data");
        const Json reply = p.assistant_ocr_image(PHOTO, nullptr, "");
        ASSERT_EQ(reply["ok"], true) << c.name;
        EXPECT_EQ(reply["table"]["count"], c.count) << c.name;
        EXPECT_EQ(reply["table"]["rows"].size(), 2u) << c.name;
        EXPECT_EQ(reply["table"]["columns"], c.own_columns ? Json::array({1}) : Json::array())
            << c.name;
        // The three default fields, the household toggle included, went to the extraction.
        ASSERT_EQ(fresh.extract_fields.size(), 1u);
        ASSERT_EQ(fresh.extract_fields[0].size(), 3u);
        EXPECT_EQ(fresh.extract_fields[0][2]["label"], "合家");
        EXPECT_EQ(fresh.extract_fields[0][2]["isCheckbox"], true);
    }
    // Rows that are no records pass through as the extraction gave them.
    {
        Fakes fresh;
        fresh.table = true;
        // Rows that are not records, and a negative count, pass through unchanged. Only a missing
        // count or a count of 0 is replaced by the row count, as the cases above show.
        fresh.extracted = Json{{"rows", Json::array({"王小明", 3, nullptr})}, {"count", -1}};
        fresh.answer(recognised(PERSON_TEXT));
        PhotoRecognition p(fresh.services(), fresh.listing(), "/data");
        const Json reply = p.assistant_ocr_image(PHOTO, nullptr, "");
        ASSERT_EQ(reply["ok"], true) << reply.dump();
        EXPECT_EQ(reply["table"]["rows"], Json::array({"王小明", 3, nullptr}));
        EXPECT_EQ(reply["table"]["count"], -1);
    }
    // Rows that are a text, or a failing extraction: the local routes fill the table.
    for (const bool throws : {false, true}) {
        Fakes fresh;
        fresh.table = true;
        fresh.extract_throws = throws;
        fresh.extracted = Json{{"rows", "王小明"}, {"count", "3"}};
        fresh.answer(recognised(PERSON_TEXT));
        PhotoRecognition p(fresh.services(), fresh.listing(), "/data");
        // template_fields here is a text, not a list. When the rows are a text or the extraction
        // throws, the local routes still fill at least one row.
        const Json reply = p.assistant_ocr_image(PHOTO, Json{{"template_fields", "x"}}, "");
        ASSERT_EQ(reply["ok"], true);
        EXPECT_GE(reply["table"]["count"].get<std::int64_t>(), 1) << reply.dump();
        EXPECT_TRUE(reply["table"]["rows"].is_array());
    }
}

TEST_F(PhotoTest, DirectRows) {
    const Json fields = Json::array({Json{{"id", "n"}, {"label", "姓名"}, {"type", "text"}},
                                     Json{{"id", "a"}, {"label", "地址"}, {"type", "text"}}});
    fakes.templates = Json::array({Json{{"id", "t1"}, {"fields", fields}}});
    const Json context{{"template_id", "t1"}, {"template_fields", fields}};

    // No table asked for: the direct rows fill it, the columns stay empty.
    fakes.answer(recognised(PERSON_TEXT));
    // When no table is asked for, the direct rows map the recognised text onto the template's
    // field ids: one row, with a under the address.
    Json reply = make().assistant_ocr_image(PHOTO, context, "");
    ASSERT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["table"]["count"], 1);
    EXPECT_EQ(reply["table"]["columns"], Json::array());
    EXPECT_EQ(reply["table"]["rows"][0]["a"], "杭州市西湖区文三路1号");

    // One table row with an empty address: the direct row fills it; the name stays.
    fakes.cache.clear();
    fakes.table = true;
    // The blank address " " counts as empty and is filled from the direct row. The non-empty name
    // stays as extracted.
    fakes.extracted = Json{{"rows", Json::array({Json{{"n", "赵 六"}, {"a", " "}}})}, {"count", 1}};
    fakes.answer(recognised(PERSON_TEXT));
    reply = make().assistant_ocr_image(PHOTO, context, "");
    ASSERT_EQ(reply["table"]["rows"].size(), 1u);
    EXPECT_EQ(reply["table"]["rows"][0]["a"], "杭州市西湖区文三路1号");
    EXPECT_EQ(reply["table"]["rows"][0]["n"], "赵 六");
}

TEST_F(PhotoTest, AnErrorAfterTheRecognitionReachesTheCaller) {
    fakes.templates_throw = true;
    fakes.answer(recognised(PERSON_TEXT));
    // A template listing that fails after recognition is thrown to the caller, and the recognised
    // reply is never stored.
    EXPECT_THROW(make().assistant_ocr_image(PHOTO, Json{{"template_id", "t1"}}, ""),
                 std::runtime_error);
    EXPECT_EQ(fakes.stores.load(), 0);
}

TEST_F(PhotoTest, MobileOcr) {
    // Not configured: the network reply, no cache lookup.
    fakes.config = std::nullopt;
    // With no configuration, the mobile route returns the network reply before any cache lookup,
    // so keys stays empty.
    EXPECT_EQ(make().assistant_mobile_ocr(PHOTO, "t1"), ImageRecognitionReply::network());
    EXPECT_TRUE(fakes.keys.empty());
    fakes.config = Json{{"api_key", "k"}};

    // A template id that matches nothing: the default fields, the fixed instruction.
    fakes.answer(recognised(PERSON_TEXT));
    PhotoRecognition& p = make();
    EXPECT_EQ(p.assistant_mobile_ocr(PHOTO, "nope", "whatever")["ok"], true);
    ASSERT_EQ(fakes.keys.size(), 1u);
    // An unknown template id gives a context with empty fields, and the fixed instruction replaces
    // the one passed in. The key is rebuilt here from those parts and the current token.
    EXPECT_EQ(fakes.keys[0],
              core::dumps(Json::array(
                  {PHOTO, Json{{"template_id", "nope"}, {"template_fields", Json::array()}},
                   "识别图片里的姓名和地址", ocr_config_token(fakes.config)})));
    EXPECT_FALSE(p.busy());

    // A failure inside gives the network reply and clears the flag.
    fakes.templates_throw = true;
    fakes.answer(recognised(PERSON_TEXT));
    // This uses different photo data so the previous reply's cache entry cannot answer. Unlike
    // assistant_ocr_image, the mobile route turns the thrown listing error into the network reply.
    EXPECT_EQ(p.assistant_mobile_ocr("data:image/png;base64,AAAA", "t1"),
              ImageRecognitionReply::network());
    EXPECT_FALSE(p.busy());
}

TEST_F(PhotoTest, OneStoredTemplatePhotoAtATime) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    bool entered = false;
    // This answer signals that it has entered the OCR, then blocks until released. The busy flag
    // is therefore held for the whole time the other threads run.
    fakes.ocr.push_back([&]() -> std::optional<Json> {
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        throw std::runtime_error("GLM-OCR 请求失败：stop");
    });
    PhotoRecognition& p = make();
    Json first;
    std::thread leader([&] { first = p.assistant_mobile_ocr(PHOTO, "t1"); });
    {
        std::unique_lock lock(m);
        // Waiting until the OCR is entered guarantees the leader has set busy before the others
        // start.
        cv.wait(lock, [&] { return entered; });
    }
    EXPECT_TRUE(p.busy());
    std::vector<Json> others(7);
    std::vector<std::thread> threads;
    for (int i = 0; i < 7; ++i) {
        threads.emplace_back([&, i] { others[i] = p.assistant_mobile_ocr(PHOTO, "t1"); });
    }
    // These joins finish before release is set. The seven other calls therefore returned without
    // waiting for the leader and without reaching the OCR, since ocr_inputs ends at 1.
    for (auto& t : threads) t.join();  // answered while the first one still waits
    for (const Json& reply : others) EXPECT_EQ(reply, ImageRecognitionReply::network());
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    leader.join();
    // The leader's OCR error carries the network message, so it also gets the network reply, and
    // busy is cleared afterwards.
    EXPECT_EQ(first, ImageRecognitionReply::network());
    EXPECT_EQ(fakes.ocr_inputs.size(), 1u);
    EXPECT_FALSE(p.busy());
}

}  // namespace
}  // namespace vornel::assistant::data_entry
