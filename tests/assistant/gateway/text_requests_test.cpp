// The free-text answer, the table extraction and the query rewriter over the recording
// client, with configurations from the test folder's file.
#include "assistant/gateway/deepseek_language.h"
#include "assistant/gateway/requests.h"

#include "assistant/gateway/gateway_fakes.h"
#include "assistant/gateway_fixture.h"
#include "core/text.h"
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string_view>
#include <thread>

namespace vornel::assistant::gateway {
namespace {

using core::Json;
using testing::FakeGuard;
using testing::FakeProgramming;
using testing::GatewayFixture;

// Provider, key, model and endpoint for most tests here; requests built from it go to the
// fixture's recording client, and the request bodies below expect its model "glm-text".
constexpr const char* CONFIG =
    R"({"provider": "zhipu", "api_key": "sk-text", "model": "glm-text", "endpoint": "http://127.0.0.1:9/c"})";

// The requests of a gateway over the recording client, with the given configuration written
// first, under a guard that admits everything and records what it was asked.
struct TextRequests {
    explicit TextRequests(std::string_view config = CONFIG)
        : gateway(configured(fx, config)), requests(gateway, GatewayNeighbours{guard}) {}

    static Gateway configured(GatewayFixture& fixture, std::string_view config) {
        fixture.write_config(config);
        return fixture.gateway();
    }

    // Declaration order matters: fx and guard are constructed before gateway and requests, whose
    // initialisers use them; reordering these members would hand those initialisers unconstructed
    // objects.
    GatewayFixture fx;
    FakeGuard guard;
    Gateway gateway;
    CloudRequests requests;
};

// Unlike answer in the loopback fixture, the content goes in as Json without serialising, so tests
// can send null, numbers or plain text as the model's content.
std::string completion_body(const Json& content) {
    return core::dumps(Json{
        {"choices", Json::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})}});
}

platform::HttpResponse ok(const Json& content) {
    return {200, "OK", {}, completion_body(content)};
}

Json history_entry(std::string role, Json content) {
    return Json{{"role", std::move(role)}, {"content", std::move(content)}};
}

Json body_of(const platform::HttpRequest& request) {
    return core::loads(request.body);
}

// --- chat_text -----------------------------------------------------------------------------

TEST(ChatText, Outcomes) {
    // An empty reply means the case must end without any request; result and error are compared
    // exactly, and each is empty when it is not expected.
    struct Case {
        std::string name;
        std::string config;
        std::string refuse;
        Json text;
        bool programming_fails = false;
        std::optional<Json> reply;  // scripted reply content; none: no request expected
        std::string result;
        std::string error;
    };
    // The cases show the guard asked first, then the key, then empty text, so the empty config
    // with empty text reports the missing key; a programming question returns the refusal as its
    // result without a request, while a check that throws lets the request go on; a null or
    // white-space reply gives an empty result, not an error.
    const std::vector<Case> cases = {
        {"the guard refuses", CONFIG, "本小时云端请求已达上限，已切换到本地处理。", "你好", false,
         std::nullopt, "", "本小时云端请求已达上限，已切换到本地处理。"},
        {"no key and an empty text: the key message", "{}", "", "", false, std::nullopt, "",
         "未配置 ASSISTANT_API_KEY 或 assistant_config.json"},
        {"white space only", CONFIG, "", "   ", false, std::nullopt, "", "请输入内容"},
        {"null text", CONFIG, "", nullptr, false, std::nullopt, "", "请输入内容"},
        {"a programming question", CONFIG, "", "帮我写代码", false, std::nullopt, "拒绝：编程", ""},
        {"a check that fails lets the request go on", CONFIG, "", "帮我写代码", true, Json("好的"),
         "好的", ""},
        {"the reply trimmed", CONFIG, "", "怎么打印", false, Json("  先选打印机。\n"),
         "先选打印机。", ""},
        {"a null reply", CONFIG, "", "怎么打印", false, Json(nullptr), "", ""},
        {"a white-space reply", CONFIG, "", "怎么打印", false, Json(" \n "), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayFixture fx;
        fx.write_config(c.config);
        FakeGuard guard;
        guard.refuse = c.refuse;
        FakeProgramming programming;
        programming.fail = c.programming_fails;
        Gateway gateway = fx.gateway();
        // The programming check is bound here, unlike in TextRequests, so the programming cases
        // can be refused.
        CloudRequests requests(gateway, GatewayNeighbours{guard, &programming});
        if (c.reply) fx.http.push(ok(*c.reply));
        std::string result, error;
        try {
            result = requests.chat_text(c.text);
        } catch (const AssistantError& e) {
            error = e.what();
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(fx.http.requests().size(), c.reply ? 1u : 0u);
        // Admitted calls are counted, and the outcome is never reported.
        EXPECT_EQ(guard.events(), std::vector<std::string>{"allow:text"});
    }
}

TEST(ChatText, MessagesAndRequest) {
    TextRequests t;  // no programming check bound
    Json history = Json::array();
    // Of these twelve entries four are sent (messages 1 to 4 below): the four oldest user entries,
    // the system role, the non-record, the empty reply and the role "robot" do not appear, and the
    // kept ones are trimmed, cut to 1000 characters, or turned from a number into text.
    for (int i = 1; i <= 4; ++i) history.push_back(history_entry("user", "旧" + std::to_string(i)));
    history.push_back(history_entry("system", "系统"));
    history.push_back("不是记录");
    history.push_back(history_entry("assistant", ""));
    history.push_back(history_entry("assistant", core::repeat("长", 1500)));
    history.push_back(history_entry("user", " 近期 "));
    history.push_back(history_entry("robot", "x"));
    history.push_back(history_entry("user", 3));
    history.push_back(history_entry("assistant", "答"));
    // The serialised context runs past 4000 characters, so the sent message holds only its first
    // 4000.
    const Json context = {{"page", "batch"}, {"notes", core::repeat("文", 5000)}};
    t.fx.http.push(ok("答复"));
    // The text is 3503 characters; the sent copy keeps only the first 3000, so its "写代码" tail
    // never reaches the service.
    EXPECT_EQ(t.requests.chat_text(core::repeat("问", 3500) + "写代码", context, history, 40),
              "答复");

    const auto sent = t.fx.http.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_DOUBLE_EQ(sent[0].timeout_seconds, 25);  // 40 is capped
    const Json body = body_of(sent[0]);
    EXPECT_EQ(body.at("model"), "glm-text");
    EXPECT_EQ(body.at("max_tokens"), 512);
    const Json& messages = body.at("messages");
    ASSERT_EQ(messages.size(), 6u);
    // The system prompt is matched only at its two ends.
    EXPECT_TRUE(core::starts_with(messages[0].at("content").get<std::string>(),
                                  "你是Vornel Suite的现场助手。"));
    EXPECT_TRUE(core::ends_with(messages[0].at("content").get<std::string>(),
                                "不要编造不存在的按钮、文件或数据。"));
    EXPECT_EQ(messages[1], history_entry("assistant", core::repeat("长", 1000)));
    EXPECT_EQ(messages[2], history_entry("user", "近期"));
    EXPECT_EQ(messages[3], history_entry("user", "3"));
    EXPECT_EQ(messages[4], history_entry("assistant", "答"));
    EXPECT_EQ(messages[5],
              history_entry("user", "当前上下文：" + core::slice(core::dumps(context), 0, 4000) +
                                "\n\n用户原话：" + core::repeat("问", 3000)));

    t.fx.http.push(ok("再答"));
    // With null context and null history the context shows as {} and, with no timeout given, the
    // request waits 15 s.
    t.requests.chat_text("好", nullptr, nullptr);
    const Json second = body_of(t.fx.http.requests().at(1));
    EXPECT_EQ(second.at("messages").back(), history_entry("user", "当前上下文：{}\n\n用户原话：好"));
    EXPECT_DOUBLE_EQ(t.fx.http.requests().at(1).timeout_seconds, 15);
}

// --- extract_table -------------------------------------------------------------------------

const Json DEFAULT_FIELDS = Json::array({{{"id", "name"}, {"label", "姓名"}, {"type", "text"}},
                                         {{"id", "address"}, {"label", "地址"}, {"type", "text"}}});

// Each input is turned away before the guard is asked and before any request, giving an empty
// result rather than an error.
TEST(ExtractTable, NothingWithoutARequest) {
    const std::vector<std::pair<std::string, std::pair<Json, Json>>> cases = {
        {"empty text", {" ", DEFAULT_FIELDS}},
        {"no fields", {"张三", nullptr}},
        {"empty fields", {"张三", Json::array()}},
        {"fields without an id", {"张三", Json::array({{{"label", "姓名"}}, "x", 5})}},
        {"a label of white space only", {"张三", Json::array({{{"id", "name"}, {"label", "  "}}})}},
    };
    for (const auto& [name, input] : cases) {
        SCOPED_TRACE(name);
        TextRequests t;
        EXPECT_FALSE(t.requests.extract_table(input.first, input.second));
        EXPECT_TRUE(t.fx.http.requests().empty());
        EXPECT_TRUE(t.guard.events().empty());
    }
    // Three configurations, one with a timeout that is not a number: each gives nothing without a
    // request, whereas rewrite throws AssistantConfigError on that same malformed one.
    for (const std::string& config :
         {std::string("{}"), std::string(R"({"provider": "proxy", "proxy": {"api_key": "k"}})"),
          std::string(R"({"provider": "zhipu", "timeout": "x"})")}) {
        SCOPED_TRACE(config);
        TextRequests t(config);
        EXPECT_FALSE(t.requests.extract_table("张三", DEFAULT_FIELDS));
        EXPECT_TRUE(t.fx.http.requests().empty());
    }
}

TEST(ExtractTable, RequestAndRows) {
    TextRequests t;
    // Traced into the schema below: a label is trimmed at both ends but keeps its inner space, an
    // empty or missing type becomes "text", isCheckbox sets checkbox, and a field without a label
    // takes its id as label.
    const Json fields = Json::array({
        {{"id", "name"}, {"label", " 姓 名 "}, {"type", ""}},
        {{"id", "addr"}, {"label", "地址"}, {"type", "textarea"}},
        {{"id", "hejia"}, {"label", "合家"}, {"isCheckbox", true}, {"default", "合家"}},
        {{"id", "dup1"}, {"label", "备注"}},
        {{"id", "dup2"}, {"label", "备注"}},
        {{"id", "n"}, {"label", "name"}},
        {{"id", "only_id"}},
    });
    // In the first row "姓名" finds the field labelled "姓 名", true becomes "True", and 3 under the
    // shared label "备注" lands on dup2, the later of the two; in the second, "name" matches the id
    // before field n's label; the third row has no non-blank value and the string is no record, so
    // both are dropped; in the fifth, where two keys reach one field, "乙" remains; arrays and
    // objects are written as JSON text.
    Json rows = Json::array({
        {{"姓名", "王芳"}, {"addr", " 杭州 "}, {"合家", true}, {"备注", 3}},
        {{"Name", "x"}, {" addr", "不"}, {"unknown", "y"}, {"name", "n1"}, {" only_id", "o"}},
        {{"name", nullptr}, {"地址", "  "}},
        "不是记录",
        {{"only_id", 2.5}, {"n", Json::array({1, "a"})}, {"name", "甲"}, {"姓 名", "乙"}},
        {{"name", Json{{"a", 1}}}},
    });
    // This makes 256 rows; the last one read is "人193", the 194th row added here.
    for (int i = 0; i < 250; ++i) rows.push_back({{"name", "人" + std::to_string(i)}});
    // The JSON arrives inside a Markdown code fence, which the reading gets past.
    t.fx.http.push(ok("```json\n" + core::dumps(Json{{"rows", rows}}) + "\n```"));
    const std::string text = core::repeat("字", 20000);
    // Leading spaces are trimmed and the 20000 characters are cut to 12000 in the prompt.
    const std::optional<ExtractedTable> table = t.requests.extract_table("  " + text, fields);
    ASSERT_TRUE(table);

    const auto sent = t.fx.http.requests();
    ASSERT_EQ(sent.size(), 1u);
    const Json body = body_of(sent[0]);
    EXPECT_EQ(body.at("model"), "glm-text");
    // The table request asks for 3000 tokens and waits 25 s, against chat_text's 512 tokens.
    EXPECT_EQ(body.at("max_tokens"), 3000);
    EXPECT_DOUBLE_EQ(sent[0].timeout_seconds, 25);
    EXPECT_EQ(
        body.at("messages").at(0).at("content"),
        "你是牌位登记表格结构化提取器。根据模板字段和 OCR 文本，按每一条记录返回 JSON。只返回一个 "
        "JSON 对象，不要 Markdown、解释或代码块。格式必须为："
        R"({"rows":[{"字段标签":"值"}]})"
        "。每一行代表一条独立记录，不要把多条记录合并；没有内容的字段可省略；不要编造原文没有的信息"
        "。");
    const std::string schema =
        R"([{"id": "name", "label": "姓 名", "type": "text", "checkbox": false}, )"
        R"({"id": "addr", "label": "地址", "type": "textarea", "checkbox": false}, )"
        R"({"id": "hejia", "label": "合家", "type": "text", "checkbox": true}, )"
        R"({"id": "dup1", "label": "备注", "type": "text", "checkbox": false}, )"
        R"({"id": "dup2", "label": "备注", "type": "text", "checkbox": false}, )"
        R"({"id": "n", "label": "name", "type": "text", "checkbox": false}, )"
        R"({"id": "only_id", "label": "only_id", "type": "text", "checkbox": false}])";
    EXPECT_EQ(body.at("messages").at(1).at("content"),
              "模板字段：" + schema + "\n\nOCR文本：\n" + core::repeat("字", 12000));

    const Json& out = table->rows;
    // Of the 256 entries only the first 200 are read; two of those are dropped.
    ASSERT_EQ(out.size(), 198u);
    EXPECT_EQ(table->count, 198);
    EXPECT_EQ(out[0], (Json{{"name", "王芳"}, {"addr", "杭州"}, {"hejia", "True"}, {"dup2", "3"}}));
    // "Name" does not find the label "name" (case counts); " addr" finds no id and no label,
    // " only_id" finds the field whose normalised label is that id.
    EXPECT_EQ(out[1], (Json{{"name", "n1"}, {"only_id", "o"}}));
    EXPECT_EQ(out[2], (Json{{"only_id", "2.5"}, {"n", "[1, \"a\"]"}, {"name", "乙"}}));
    EXPECT_EQ(out[3], (Json{{"name", "{\"a\": 1}"}}));
    // out[4] holds "人0", so out[197] is "人193", the last row within the first 200.
    EXPECT_EQ(out[197], (Json{{"name", "人193"}}));
    EXPECT_EQ(table->columns.size(), 7u);
    // Columns carry id, trimmed label and type, but not the checkbox flag the schema sent.
    EXPECT_EQ(table->columns[0], (Json{{"id", "name"}, {"label", "姓 名"}, {"type", "text"}}));
    EXPECT_EQ(table->to_json().at("count"), 198);
}

TEST(ExtractTable, RepliesThatGiveNothing) {
    // Prose, wrong shapes, rows with no usable value, null content, an HTTP 500 and a client that
    // throws all give an empty result, never an error.
    const std::vector<std::pair<std::string, std::function<platform::HttpResponse()>>> cases = {
        {"prose", [] { return ok("没有表格"); }},
        {"rows not a list, no table", [] { return ok(R"({"rows": {"a": 1}})"); }},
        {"table rows not a list", [] { return ok(R"({"table": {"rows": "x"}})"); }},
        {"no row with a value", [] { return ok(R"({"rows": [{"name": null}, {"x": "1"}, 5]})"); }},
        {"null content", [] { return ok(nullptr); }},
        {"service failure",
         [] {
             return platform::HttpResponse{500, "", {}, ""};
         }},
        {"a failing client",
         []() -> platform::HttpResponse { throw platform::HttpError("x", "Timeout was reached"); }},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        TextRequests t;
        // The reply is built when the request is sent, so the throwing case raises HttpError
        // inside the request itself.
        t.fx.http.push([reply = reply](const platform::HttpRequest&) { return reply(); });
        EXPECT_FALSE(t.requests.extract_table("张三 杭州", DEFAULT_FIELDS));
    }
    // table → rows serves when rows is not a list; two objects in prose take the span.
    TextRequests t;
    // "rows" is 1, not a list, so table.rows is read; the text before and after the object is
    // ignored.
    t.fx.http.push(ok(R"(结果：{"rows": 1, "table": {"rows": [{"姓名": "张三"}]}} 完)"));
    const auto table = t.requests.extract_table("张三", DEFAULT_FIELDS);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->rows, Json::parse(R"([{"name": "张三"}])"));
    // Two objects side by side give nothing, not the first object's rows.
    t.fx.http.push(ok(R"({"rows": [{"姓名": "甲"}]} {"rows": [{"姓名": "乙"}]})"));
    EXPECT_FALSE(t.requests.extract_table("张三", DEFAULT_FIELDS));
}

// --- rewrite -------------------------------------------------------------------------------

using deepseek_language::QueryRewriter;

TEST(Rewrite, CleanUpAndLimits) {
    // 120 characters is the longest result kept; at 121 the result is empty.
    const std::string exact(120, 'a');
    struct Case {
        std::string name;
        Json reply;
        std::string result;
    };
    // Quotes are stripped from both ends whatever their mix while inner ones stay; the reply is
    // trimmed and its newline becomes one space; a numeric reply comes back as its text.
    const std::vector<Case> cases = {
        {"curly quotes", "“打印偏移怎么调？”", "打印偏移怎么调？"},
        {"mixed quotes at both ends, inner quotes kept", "\"“怎么打印\"王芳\"的牌位”\"",
         "怎么打印\"王芳\"的牌位"},
        {"two lines", " 第一行\n第二行 ", "第一行 第二行"},
        {"only quotes", "\"“”\"", ""},
        {"null", nullptr, ""},
        {"121 characters", std::string(121, 'a'), ""},
        {"120 characters", exact, exact},
        {"a number", 42, "42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayFixture fx;
        fx.write_config(CONFIG);
        Gateway gateway = fx.gateway();
        QueryRewriter rewriter(gateway);
        fx.http.push(ok(c.reply));
        EXPECT_EQ(rewriter.rewrite("打偏了"), c.result);
        // Only a non-empty result is cached, so the quote-only, null and over-long replies leave
        // the cache empty.
        EXPECT_EQ(rewriter._cache().size(), c.result.empty() ? 0u : 1u);
    }
}

TEST(Rewrite, RequestAndContext) {
    struct Case {
        std::string name;
        Json context;
        std::string screen;
    };
    // The screen line joins found names as name=value with "；": an object gives its name, or its
    // label when it has none; true prints as "True"; 0 and an object with neither are left out; a
    // list prints as JSON; a long value is cut to 60 characters; with nothing found the line reads
    // "未知".
    const std::vector<Case> cases = {
        {"page text and template name",
         Json{{"page", "print"},
              {"editor", {{"x", 1}}},
              {"template", {{"name", "单人牌位"}, {"label", "L"}}}},
         "page=print；template=单人牌位"},
        {"labels, true, numbers and false values",
         Json{{"page", 0},
              {"editor", true},
              {"modal", {{"label", "打印设置"}}},
              {"selected_layer", 3}},
         "editor=True；modal=打印设置；selected_layer=3"},
        {"a list item and a 100-character value",
         Json{{"page", Json::array({"a", 1})}, {"template", core::repeat("模", 100)}},
         "page=[\"a\", 1]；template=" + core::repeat("模", 60)},
        {"none of the names", Json{{"other", "x"}}, "未知"},
        {"not a record", Json::array({"page"}), "未知"},
        {"nothing", nullptr, "未知"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayFixture fx;
        fx.write_config(CONFIG);
        Gateway gateway = fx.gateway();
        QueryRewriter rewriter(gateway);
        fx.http.push(ok("标准问题"));
        // The text's surrounding spaces are gone in the sent message, and the timeout 8 is passed
        // straight through.
        EXPECT_EQ(rewriter.rewrite("  打偏了 ", c.context, 8), "标准问题");
        const auto sent = fx.http.requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_DOUBLE_EQ(sent[0].timeout_seconds, 8);
        const Json body = body_of(sent[0]);
        EXPECT_EQ(body.at("model"), "glm-text");
        EXPECT_EQ(body.at("messages").at(0).at("content"), deepseek_language::SYSTEM_PROMPT);
        EXPECT_EQ(body.at("messages").at(1).at("content"),
                  "当前界面：" + c.screen + "\n用户原话：打偏了");
    }
}

TEST(Rewrite, NoRequestAndFailures) {
    GatewayFixture fx;
    Gateway gateway = fx.gateway();
    // The gateway is built before any configuration is written; each rewrite below sees the file
    // as it is at that call.
    QueryRewriter rewriter(gateway);
    // White space: no configuration is read (a malformed one would throw).
    fx.write_config(R"({"provider": "zhipu", "timeout": "x"})");
    EXPECT_EQ(rewriter.rewrite("   "), "");
    EXPECT_EQ(rewriter.rewrite(nullptr), "");
    // A text that is not white space reads the configuration, and the malformed timeout raises
    // AssistantConfigError here.
    EXPECT_THROW(rewriter.rewrite("打偏了"), AssistantConfigError);
    fx.write_config("{}");
    EXPECT_EQ(rewriter.rewrite("打偏了"), "");  // no key
    fx.write_config(CONFIG);
    // A 503 gives an empty result and caches nothing; it is the only recorded request, as the
    // calls before it sent none.
    fx.http.push(platform::HttpResponse{503, "", {}, ""});
    EXPECT_EQ(rewriter.rewrite("打偏了"), "");
    EXPECT_TRUE(rewriter._cache().empty());
    EXPECT_EQ(fx.http.requests().size(), 1u);
}

TEST(Rewrite, CacheWindowOnTheWallClock) {
    GatewayFixture fx;
    fx.write_config(CONFIG);
    Gateway gateway = fx.gateway();
    QueryRewriter rewriter(gateway);
    fx.http.push([&fx](const platform::HttpRequest&) {
        fx.clock.advance(core::Seconds(2));  // the entry's stamp is the request's start
        return ok("第一次");
    });
    // Texts differing only in case and surrounding spaces share one entry, and a different context
    // still hits it, so the key is the normalised text alone.
    EXPECT_EQ(rewriter.rewrite("Print 偏了", Json{{"page", "print"}}), "第一次");
    fx.clock.advance(core::Seconds(297));  // 299 s after the start
    EXPECT_EQ(rewriter.rewrite("  print 偏了", Json{{"page", "batch"}}), "第一次");
    EXPECT_EQ(fx.http.requests().size(), 1u);
    fx.clock.advance(core::Seconds(1));  // 300 s: expired
    fx.http.push(ok("第二次"));
    // This request starts at 300 s, so the new entry is stamped 300: it still answers at 599 s and
    // has expired by 601 s.
    EXPECT_EQ(rewriter.rewrite("PRINT 偏了"), "第二次");
    EXPECT_EQ(fx.http.requests().size(), 2u);
    fx.clock.advance(core::Seconds(299));
    EXPECT_EQ(rewriter.rewrite("print 偏了"), "第二次");
    fx.clock.advance(core::Seconds(2));  // 301 s
    fx.http.push(ok("第三次"));
    EXPECT_EQ(rewriter.rewrite("print 偏了"), "第三次");
    // The expired entry was replaced under its normalised key, not kept beside the new one.
    const auto cache = rewriter._cache();
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.at("print 偏了").second, "第三次");
}

// A client that answers every request after a short pause, from any thread.
class SlowAnswers final : public platform::HttpClient {
  public:
    // Atomic because send runs on many threads at once; the 5 ms pause lets first calls for one
    // text overlap.
    std::atomic<int> calls{0};
    platform::HttpResponse send(const platform::HttpRequest&) override {
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ok("统一问题");
    }
};

TEST(Rewrite, SixteenThreadsOnOneCache) {
    GatewayFixture fx;
    fx.write_config(CONFIG);
    SlowAnswers client;
    Gateway gateway = fx.gateway(&client);
    QueryRewriter rewriter(gateway);
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    // Each thread cycles through the four texts "问题0" to "问题3", five times each, so every text is
    // asked for by every thread.
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const std::string text = "问题" + std::to_string((t + i) % 4);
                if (rewriter.rewrite(text) == "统一问题") ++right;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Every one of the 320 calls, cached or not, must return the reply.
    EXPECT_EQ(right.load(), 16 * 20);
    // One entry per text, however many overlapping requests filled it.
    EXPECT_EQ(rewriter._cache().size(), 4u);
    // Concurrent first calls may each ask, but never more than once per thread and text.
    EXPECT_GE(client.calls.load(), 4);
    EXPECT_LE(client.calls.load(), 16 * 4);
}

}  // namespace
}  // namespace vornel::assistant::gateway
