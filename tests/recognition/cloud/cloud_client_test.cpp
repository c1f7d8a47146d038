// The cloud recognition client against the loopback fake service: the request, the two
// payload forms, every failure row, the answer's shapes and the 40-second budget.
#include "cloud_fixture.h"

#include "core/text.h"
#include "recognition/text_cleanup.h"
#include "support/test_certificate_authority.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace vornel::recognition {
namespace {

using core::Json;
using testing::answer_with_items;
using testing::CloudSetup;
using testing::LAYOUT_PATH;
using testing::reply;
using testing::TEST_KEY;

// BARE is exactly the part of DATA_URI after the comma, which is what the second payload form
// sends.
const std::string DATA_URI = "data:image/png;base64,iVBORw0KGgo=";
const std::string BARE = "iVBORw0KGgo=";
const std::string LIST_TEXT = "李四 北京市朝阳区建国路8号\n王五 上海市浦东新区世纪大道100号";
const std::string GOOD_ANSWER = core::dumps(Json{{"md_results", LIST_TEXT}});
// Empty text and an empty layout list: an answer that counts as having no text.
const std::string NO_TEXT_ANSWER = R"({"md_results": "", "layout_details": []})";

std::string failed(const std::string& detail) {
    return std::string(GLM_OCR_FAILED_PREFIX) + detail;
}

// A 415 on the data URI makes the client retry with the bare Base64. Both requests carry the JSON
// content type and the bearer key, and no Expect header.
TEST(GlmOcrData, SendsBothPayloadFormsWithTheTwoHeaders) {
    test::FakeHttpService service;
    service.script("POST", LAYOUT_PATH, reply(415, "unsupported file"));
    service.script("POST", LAYOUT_PATH, reply(200, GOOD_ANSWER));
    CloudSetup setup(service.url(LAYOUT_PATH));

    const std::optional<RecognitionResult> result = setup.recognise(DATA_URI);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, LIST_TEXT);

    const std::vector<test::RecordedRequest> requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The exact bytes are compared, so the key order (model, then file) and the ", " and ": "
    // separators are fixed.
    EXPECT_EQ(requests[0].body,
              R"({"model": "glm-ocr", "file": "data:image/png;base64,iVBORw0KGgo="})");
    EXPECT_EQ(requests[1].body, R"({"model": "glm-ocr", "file": "iVBORw0KGgo="})");
    for (const test::RecordedRequest& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, LAYOUT_PATH);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + TEST_KEY);
        EXPECT_FALSE(request.header("Expect"));
    }
    for (const platform::HttpRequest& sent : setup.recorder.requests()) {
        EXPECT_EQ(sent.timeout_seconds, 25.0);
        // 32 MiB is 33554432 bytes, the figure the over-the-cap test looks for in its message.
        EXPECT_EQ(sent.max_bytes, std::size_t{32} * 1024 * 1024);
    }
}

TEST(GlmOcrData, NonAsciiModelAndPayloadAreWrittenAsTheyAre) {
    test::FakeHttpService service;
    service.script("POST", LAYOUT_PATH, reply(200, GOOD_ANSWER));
    CloudSetup setup(service.url(LAYOUT_PATH));
    setup.env.set_env("GLM_OCR_MODEL", "识别/1");
    ASSERT_TRUE(setup.recognise("图片"));
    ASSERT_EQ(service.request_count(), 1u);
    EXPECT_EQ(service.requests()[0].body, "{\"model\": \"识别/1\", \"file\": \"图片\"}");
}

// requests is how many requests the fake must receive. An empty message means only the failure
// prefix is checked.
struct FailureCase {
    const char* name;
    std::string data_uri;
    std::vector<test::FakeReply> replies;
    std::string message;
    std::size_t requests;
};

// As these rows show, a 4xx on the data URI (400, 415, 422) leads to a second attempt with the
// bare Base64, while a 500 ends at once. A body mentioning "messages required" gives the proxy
// message on either attempt. An empty body gives the status as the detail, a long body is cut to
// 200 characters, and no text twice gives the no-text message. In the 201 row, substr(1) drops the
// opening brace, so the answer fails to parse.
TEST(GlmOcrData, EveryFailureRowGivesItsMessage) {
    const std::string long_body(300, 'e');
    const std::vector<FailureCase> cases = {
        {"no comma: one attempt; a 400 fails with its detail",
         "data-without-comma",
         {reply(400, "bad image")},
         failed("bad image"),
         1},
        {"415 then 500 on the bare Base64",
         DATA_URI,
         {reply(415, "form"), reply(500, "down")},
         failed("down"),
         2},
        {"500 on the data URI fails at once",
         DATA_URI,
         {reply(500, "internal")},
         failed("internal"),
         1},
        {"400 with an empty body on the bare Base64: the status",
         DATA_URI,
         {reply(422, "first"), reply(400, "")},
         failed("400"),
         2},
        {"an error body of 300 characters: its first 200",
         "x",
         {reply(400, long_body)},
         failed(std::string(200, 'e')),
         1},
        {"a chat-only proxy",
         DATA_URI,
         {reply(400, R"({"error": "messages required"})")},
         std::string(GLM_OCR_PROXY_MESSAGE),
         1},
        {"a chat-only proxy on the second attempt",
         DATA_URI,
         {reply(400, "x"), reply(500, "messages required")},
         std::string(GLM_OCR_PROXY_MESSAGE),
         2},
        {"no text twice",
         DATA_URI,
         {reply(200, NO_TEXT_ANSWER), reply(200, R"({"md_results": "  \n第1页"})")},
         std::string(GLM_OCR_NO_TEXT_MESSAGE),
         2},
        {"no text without a second payload",
         "nocomma",
         {reply(200, NO_TEXT_ANSWER)},
         std::string(GLM_OCR_NO_TEXT_MESSAGE),
         1},
        {"no text, then a 400 on the bare Base64",
         DATA_URI,
         {reply(200, NO_TEXT_ANSWER), reply(400, "no")},
         failed("no"),
         2},
        {"an answer that is a JSON list",
         DATA_URI,
         {reply(200, R"([{"md_results": "李四"}])")},
         failed("the answer is not a JSON object"),
         1},
        {"a redirect is an error status and is not followed",
         DATA_URI,
         {[] {
             // A 302 with a Location header: the expected single request shows the redirect is not
             // followed.
             test::FakeReply r = reply(302, "");
             r.headers = {{"Location", "/elsewhere"}};
             return r;
         }()},
         failed("302"),
         1},
        {"a 2xx other than 200 is read as an answer",
         DATA_URI,
         {reply(201, GOOD_ANSWER.substr(1))},
         "",
         1},
    };
    for (const FailureCase& c : cases) {
        test::FakeHttpService service;
        for (const test::FakeReply& r : c.replies) service.script("POST", LAYOUT_PATH, r);
        CloudSetup setup(service.url(LAYOUT_PATH));
        const std::string message = setup.failure(c.data_uri);
        if (c.message.empty()) {
            EXPECT_TRUE(core::starts_with(message, failed(""))) << c.name << ": " << message;
        } else {
            EXPECT_EQ(message, c.message) << c.name;
        }
        EXPECT_EQ(service.request_count(), c.requests) << c.name;
        // The key must never appear in any failure message.
        EXPECT_FALSE(core::contains(message, TEST_KEY)) << c.name;
    }
}

// Bodies that are not valid JSON objects: broken or leading-BOM UTF-8, truncated JSON, null, and
// 2000 nested brackets. Each must fail with some detail after the prefix, as valid UTF-8, after a
// single request.
TEST(GlmOcrData, AnswersThatAreNotJsonObjectsFailWithTheirOwnText) {
    const std::vector<std::string> bodies = {
        "not json",       "",      "\xff\xfe{}", "{\"md_results\": \"\xc3\x28\"}",
        "\xef\xbb\xbf{}", "[1, 2", "null",       std::string(2000, '[') + std::string(2000, ']'),
    };
    for (const std::string& body : bodies) {
        test::FakeHttpService service;
        service.script("POST", LAYOUT_PATH, reply(200, body));
        CloudSetup setup(service.url(LAYOUT_PATH));
        const std::string message = setup.failure(DATA_URI);
        EXPECT_TRUE(core::starts_with(message, failed(""))) << message;
        EXPECT_GT(core::length(message), core::length(failed(""))) << message;
        EXPECT_TRUE(core::is_valid_utf8(message));
        EXPECT_EQ(service.request_count(), 1u) << "the second payload is not tried";
    }
}

// The 400 with invalid bytes leads to the retry, and the message comes from the 401. Masking first
// turns 190 a + key + 50 b into 190 a + "***" + 50 b. Cutting to 200 characters then leaves 190 +
// 3 + 7, so the cut cannot expose part of the key.
TEST(GlmOcrData, ErrorBodiesAreReadLossilyAndNeverShowTheKey) {
    test::FakeHttpService service;
    // The key echoed right at the cut: masked first, then cut.
    const std::string echo = std::string(190, 'a') + TEST_KEY + std::string(50, 'b');
    service.script("POST", LAYOUT_PATH, reply(400, "bad \xff\xfe byte " + std::string(TEST_KEY)));
    service.script("POST", LAYOUT_PATH, reply(401, echo));
    CloudSetup setup(service.url(LAYOUT_PATH));
    const std::string message = setup.failure(DATA_URI);
    EXPECT_EQ(message, failed(std::string(190, 'a') + "***" + std::string(7, 'b')));
    EXPECT_TRUE(core::is_valid_utf8(message));

    test::FakeHttpService once;
    once.script("POST", LAYOUT_PATH, reply(500, "bad \xff byte " + std::string(TEST_KEY)));
    CloudSetup second(once.url(LAYOUT_PATH));
    // The invalid byte \xff is replaced by U+FFFD (EF BF BD), and the echoed key is masked.
    EXPECT_EQ(second.failure("x"), failed("bad \xef\xbf\xbd byte ***"));
}

TEST(GlmOcrData, TransportFailuresCarryTheirTextAndStop) {
    // A port that nothing listens on: take a free one from a fake and close it.
    std::string closed_endpoint;
    {
        test::FakeHttpService gone;
        closed_endpoint = gone.url(LAYOUT_PATH);
    }
    // Nothing listens on this port, so the client records one attempt and no second payload is
    // tried.
    CloudSetup refused(closed_endpoint);
    const std::string message = refused.failure(DATA_URI);
    EXPECT_TRUE(core::starts_with(message, failed(""))) << message;
    EXPECT_GT(message.size(), failed("").size());
    EXPECT_EQ(refused.recorder.requests().size(), 1u);

    // The connection closes half-way through the answer.
    test::FakeHttpService service;
    test::FakeReply cut = reply(200, GOOD_ANSWER);
    // The connection closes after 10 bytes of the answer. This is a transport failure, not a
    // missing text, so it gets no retry.
    cut.cut_after = 10;
    service.script("POST", LAYOUT_PATH, cut);
    CloudSetup setup(service.url(LAYOUT_PATH));
    EXPECT_TRUE(core::starts_with(setup.failure(DATA_URI), failed("")));
    EXPECT_EQ(service.request_count(), 1u);
}

TEST(GlmOcrData, AnswerOverTheCapFailsWhileItArrives) {
    test::FakeHttpService service;
    const std::string huge = "{\"md_results\": \"" + std::string(33 * 1024 * 1024, 'a') + "\"}";
    service.script("POST", LAYOUT_PATH, reply(200, huge));
    CloudSetup setup(service.url(LAYOUT_PATH));
    const std::string message = setup.failure(DATA_URI);
    // The message names the cap in bytes, 32 MiB.
    EXPECT_TRUE(core::contains(message, "33554432")) << message;
}

TEST(GlmOcrData, NoConfigurationSendsNothing) {
    test::FakeHttpService service;
    CloudSetup setup(service.url(LAYOUT_PATH));
    setup.env.unset_env("GLM_OCR_API_KEY");
    // Without a key, recognise gives no result and no request is built at all.
    EXPECT_FALSE(setup.recognise(DATA_URI));
    EXPECT_TRUE(setup.recorder.requests().empty());
}

// Errors in building the request are thrown as HttpRequestError instead of becoming failure
// messages. The three cases are a blank endpoint from the config (once the environment one is
// unset), an ftp endpoint, and a key containing CR LF.
TEST(GlmOcrData, BuildingErrorsReachTheCallerAsTheyAre) {
    CloudSetup setup("unused");
    setup.env.unset_env("GLM_OCR_ENDPOINT");
    const Json blank_endpoint = core::loads(R"({"ocr": {"endpoint": "  "}})");
    CloudOcrServices services = setup.services();
    services.config.load_raw_config = [blank_endpoint] { return blank_endpoint; };
    EXPECT_THROW(_glm_ocr_data(DATA_URI, services), platform::HttpRequestError);

    CloudSetup ftp("ftp://127.0.0.1/x");
    EXPECT_THROW(ftp.recognise(DATA_URI), platform::HttpRequestError);

    CloudSetup bad_key("http://127.0.0.1:9/");
    bad_key.env.set_env("GLM_OCR_API_KEY", "k\r\nX-Injected: 1");
    try {
        bad_key.recognise(DATA_URI);
        ADD_FAILURE() << "no error";
    } catch (const platform::HttpRequestError& error) {
        EXPECT_FALSE(core::contains(error.what(), "X-Injected"));
    }
    // The bad key request still reached the recording client once, so the rejection happens inside
    // the HTTP client, and the thrown text leaves out the injected header.
    EXPECT_TRUE(bad_key.recorder.requests().size() == 1u);
}

// --- what an answer gives

RecognitionResult recognise_answer(const std::string& answer) {
    test::FakeHttpService service;
    service.script("POST", LAYOUT_PATH, reply(200, answer));
    CloudSetup setup(service.url(LAYOUT_PATH));
    std::optional<RecognitionResult> result = setup.recognise(DATA_URI);
    if (!result) throw std::runtime_error("no result");
    return *result;
}

// The text is the normalised content: the full-width 8 becomes 8 and the double space one space.
// Blocks keep the raw content. A box is taken from bbox, then position, then box, so the empty
// bbox list falls through to position. Items whose content is 0, empty, or not a record are
// dropped, a number becomes its text, and "第1页" is a block that is listed under ignored, not in
// the text.
TEST(GlmOcrAnswer, ItemsGiveTextAndBlocks) {
    const RecognitionResult result = recognise_answer(answer_with_items(core::loads(R"([
        {"content": "李四  北京市朝阳区建国路８号", "bbox": [1, 2, 3, 4]},
        {"content": "王五 上海市浦东新区世纪大道100号", "bbox": [], "position": {"x": 5}},
        {"content": "第1页", "box": null},
        {"content": 0, "bbox": [9, 9, 9, 9]},
        {"content": "", "bbox": [9, 9, 9, 9]},
        "text item",
        {"content": 12345, "box": [0, 0]}
    ])")));
    EXPECT_EQ(result.to_json(), core::loads(R"({
        "text": "李四 北京市朝阳区建国路8号\n王五 上海市浦东新区世纪大道100号\n12345",
        "ignored": ["第1页"],
        "quality": )" + std::to_string(_ocr_text_quality(result.text)) +
                                            R"(,
        "detected": "cloud",
        "cloud": true,
        "blocks": [
            {"text": "李四  北京市朝阳区建国路８号", "bbox": [1, 2, 3, 4]},
            {"text": "王五 上海市浦东新区世纪大道100号", "bbox": {"x": 5}},
            {"text": "第1页", "bbox": null},
            {"text": "12345", "bbox": [0, 0]}
        ]})"));
    EXPECT_GT(result.quality, 0);
}

// When markdown is present the text comes from it alone, and blocks come only from items. An item
// with no box gets a null bbox.
TEST(GlmOcrAnswer, MarkdownGivesTheTextAndItemsOnlyBlocks) {
    const RecognitionResult result = recognise_answer(answer_with_items(
        core::loads(R"([{"content": "赵六 天津市和平区南京路2号"}])"), LIST_TEXT));
    EXPECT_EQ(result.text, LIST_TEXT);
    ASSERT_EQ(result.blocks.size(), 1u);
    EXPECT_EQ(result.blocks[0].text, "赵六 天津市和平区南京路2号");
    EXPECT_TRUE(result.blocks[0].bbox.is_null());
}

TEST(GlmOcrAnswer, PagesOfOtherShapesGiveNoBlocks) {
    for (const char* layout : {R"({"page": [{"content": "x"}]})", R"(["page"])", "5", "null"}) {
        const RecognitionResult result =
            recognise_answer(R"({"md_results": ")" + core::replace(LIST_TEXT, "\n", "\\n") +
                             R"(", "layout_details": )" + layout + "}");
        EXPECT_TRUE(result.blocks.empty()) << layout;
        EXPECT_EQ(result.text, LIST_TEXT);
    }
}

// Of 250 items only the first 200 become blocks, so the last kept one is item 199. Block text is
// cut to 1000 characters (counted by core::length, not bytes), while the text keeps all 1500
// characters and the last item.
TEST(GlmOcrAnswer, AtMost200BlocksOf1000CharactersButTheWholeText) {
    Json items = Json::array();
    for (int i = 0; i < 250; ++i) {
        items.push_back({{"content", "李" + std::to_string(i) + " 北京市朝阳区建国路" +
                                         std::to_string(i) + "号"},
                         {"bbox", {i, i, i + 1, i + 1}}});
    }
    std::string long_content;
    for (int i = 0; i < 250; ++i) long_content += "北京市朝阳区";  // 1500 characters
    items[3]["content"] = long_content;
    const RecognitionResult result = recognise_answer(answer_with_items(items));
    ASSERT_EQ(result.blocks.size(), 200u);
    EXPECT_EQ(result.blocks[199].bbox, Json::array({199, 199, 200, 200}));
    EXPECT_EQ(core::length(result.blocks[3].text), 1000u);
    EXPECT_EQ(result.blocks[3].text, core::slice(long_content, 0, 1000));
    EXPECT_TRUE(core::contains(result.text, long_content));
    EXPECT_TRUE(core::contains(result.text, "北京市朝阳区建国路249号"));
}

TEST(GlmMarkdownText, TurnsMarkdownIntoPlainLines) {
    struct Case {
        const char* name;
        Json markdown;
        std::string text;
    };
    // Table cells are joined by tabs, and a rule row is dropped only if every cell has at least
    // three dashes and none is empty. &amp; is decoded before &lt;, so &amp;lt; ends as <. \r\n,
    // \r, U+2028 and \x0b all end a line.
    const Case cases[] = {
        {"a table: header, rule and data row", "| 姓名 | 地址 |\n| --- | :---: |\n| 李四 | 北京 |",
         "姓名\t地址\n李四\t北京"},
        {"a rule row with an empty cell is no rule", "|---||---|", "---\t---"},
        {"a short rule cell is no rule", "| -- | --- |", "--\t---"},
        {"a lone bar", "|", ""},
        {"an image, then a word", "![photo](a.png) 李四", " 李四"},
        {"bold tags", "<b>李四</b>", "李四"},
        {"a line-break tag joins words", "李四<br/>王五", "李四王五"},
        {"entities in order", "&amp;lt; &amp;&nbsp;&gt;", "< & >"},
        {"seven hashes lose six", "####### 标题", "# 标题"},
        {"a heading mark and its blank", "## 标题", "标题"},
        {"double stars and backticks go, single stars stay", "**李四** *王五* `x`",
         "李四 *王五* x"},
        {"blank lines and white space only are dropped",
         "a\n\n \t \r\nb\r\nc\rd\u2028e\x0b"
         "f",
         "a\nb\nc\nd\ne\nf"},
        {"a line of only &nbsp; stays as one space", "&nbsp;", " "},
        {"nothing", nullptr, ""},
        {"a false value", 0, ""},
        {"another value takes its text form", 12.5, "12.5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_glm_markdown_text(c.markdown), c.text) << c.name;
    }
}

// --- the budget, on the fake clock; time-outs as the HTTP client received them

std::vector<double> timeouts(const CloudSetup& setup) {
    std::vector<double> out;
    for (const platform::HttpRequest& request : setup.recorder.requests())
        out.push_back(request.timeout_seconds);
    return out;
}

// The first attempt uses 39.5 of the 40 seconds. A no-text answer would normally bring a second
// attempt, but with 0.5 s left none is made.
TEST(GlmOcrBudget, NoSecondAttemptWithHalfASecondLeft) {
    test::FakeHttpService service;
    CloudSetup setup(service.url(LAYOUT_PATH));
    test::FakeReply slow = reply(200, NO_TEXT_ANSWER);
    slow.on_arrival = [&setup] { setup.clock.advance(core::Seconds(39.5)); };
    service.script("POST", LAYOUT_PATH, slow);
    EXPECT_EQ(setup.failure(DATA_URI), GLM_OCR_NO_TEXT_MESSAGE);
    EXPECT_EQ(timeouts(setup), (std::vector<double>{25}));
}

// After 0.3 s there are 39.7 s left, but each attempt is still held to 25 s.
TEST(GlmOcrBudget, AQuickRefusalLeavesTheFullAttempt) {
    test::FakeHttpService service;
    CloudSetup setup(service.url(LAYOUT_PATH));
    test::FakeReply refusal = reply(400, "form");
    refusal.on_arrival = [&setup] { setup.clock.advance(core::Seconds(0.3)); };
    service.script("POST", LAYOUT_PATH, refusal);
    service.script("POST", LAYOUT_PATH, reply(200, GOOD_ANSWER));
    ASSERT_TRUE(setup.recognise(DATA_URI));
    EXPECT_EQ(timeouts(setup), (std::vector<double>{25, 25}));
}

// 40 - 20.5 leaves 19.5 s, and the second attempt gets the whole seconds of that, 19.
TEST(GlmOcrBudget, TheSecondAttemptGetsTheWholeSecondsLeft) {
    test::FakeHttpService service;
    CloudSetup setup(service.url(LAYOUT_PATH));
    test::FakeReply refusal = reply(415, "form");
    refusal.on_arrival = [&setup] { setup.clock.advance(core::Seconds(20.5)); };
    service.script("POST", LAYOUT_PATH, refusal);
    service.script("POST", LAYOUT_PATH, reply(200, GOOD_ANSWER));
    ASSERT_TRUE(setup.recognise(DATA_URI));
    EXPECT_EQ(timeouts(setup), (std::vector<double>{25, 19}));
}

// 40 - 37.5 leaves 2.5, so the second attempt gets a time-out of 2. That limit is real time, so
// the wall clock is measured and the call must end between 1.9 and 4 seconds in.
TEST(GlmOcrBudget, ADrippingSecondAttemptIsCutAtItsTimeOut) {
    test::FakeHttpService service;
    CloudSetup setup(service.url(LAYOUT_PATH));
    test::FakeReply refusal = reply(400, "form");
    refusal.on_arrival = [&setup] { setup.clock.advance(core::Seconds(37.5)); };
    service.script("POST", LAYOUT_PATH, refusal);
    test::FakeReply drip = reply(200, GOOD_ANSWER + std::string(2000, ' '));
    drip.drip_bytes = 10;
    drip.drip_interval_seconds = 0.25;  // 20 s for the whole answer
    service.script("POST", LAYOUT_PATH, drip);

    const auto start = std::chrono::steady_clock::now();
    const std::string message = setup.failure(DATA_URI);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(core::starts_with(message, failed(""))) << message;
    EXPECT_EQ(timeouts(setup), (std::vector<double>{25, 2}));
    EXPECT_GE(elapsed, 1.9);
    EXPECT_LT(elapsed, 4.0);
}

// --- HTTPS, concurrency

TEST(GlmOcrHttps, RecognisesOverHttpsWithTheTestAuthority) {
    const test::TestCertificateAuthority authority;
    test::FakeHttpService service(authority);
    service.script("POST", LAYOUT_PATH, reply(415, "form"));
    service.script("POST", LAYOUT_PATH, reply(200, GOOD_ANSWER));
    CloudSetup setup(service.url(LAYOUT_PATH), {authority.ca_file(), true});
    const std::optional<RecognitionResult> result = setup.recognise(DATA_URI);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, LIST_TEXT);
    const std::vector<test::RecordedRequest> requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body, R"({"model": "glm-ocr", "file": "iVBORw0KGgo="})");
    EXPECT_EQ(requests[1].header("Authorization"), std::string("Bearer ") + TEST_KEY);
}

// The handshake fails against the other authority, so the fake sees no request even though the
// client recorded one attempt.
TEST(GlmOcrHttps, ACertificateFromAnotherAuthorityIsRefused) {
    const test::TestCertificateAuthority authority;
    const test::TestCertificateAuthority stranger;
    test::FakeHttpService service(authority);
    service.script("POST", LAYOUT_PATH, reply(200, GOOD_ANSWER));
    CloudSetup setup(service.url(LAYOUT_PATH), {stranger.ca_file(), true});
    const std::string message = setup.failure(DATA_URI);
    EXPECT_TRUE(core::starts_with(message, failed(""))) << message;
    EXPECT_FALSE(core::contains(message, TEST_KEY));
    EXPECT_EQ(service.request_count(), 0u);
    EXPECT_EQ(setup.recorder.requests().size(), 1u);
}

// Each reply waits 1 s, so three calls run one after another would take about 3 s. Finishing under
// 2.5 s shows they overlap.
TEST(GlmOcrConcurrency, ThreeCallsAtOnceAreNotSerialised) {
    const test::TestCertificateAuthority authority;
    test::FakeHttpService service(authority);
    service.handle("POST", LAYOUT_PATH, [](const test::RecordedRequest&) {
        test::FakeReply r = reply(200, GOOD_ANSWER);
        r.delay_seconds = 1.0;
        return r;
    });
    CloudSetup setup(service.url(LAYOUT_PATH), {authority.ca_file(), true});
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::future<std::optional<RecognitionResult>>> calls;
    for (int i = 0; i < 3; ++i) {
        calls.push_back(
            std::async(std::launch::async, [&setup] { return setup.recognise(DATA_URI); }));
    }
    for (auto& call : calls) EXPECT_TRUE(call.get());
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(elapsed, 2.5);
    EXPECT_EQ(service.request_count(), 3u);
}

}  // namespace
}  // namespace vornel::recognition
