// The structured action request: the system prompt and the history summary, a scenario table
// over the recording client and the fake clock through every branch of the decision order,
// and the messages byte for byte.
#include "assistant/gateway/requests.h"
#include "assistant/knowledge/actions.h"

#include "assistant/gateway/gateway_fakes.h"
#include "assistant/gateway_fixture.h"
#include "core/text.h"
#include "platform/http_client.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <functional>

namespace vornel::assistant::gateway {
namespace {

using core::Json;
using testing::FakeGuard;
using testing::FakeIntent;
using testing::FakeKnowledge;
using testing::GatewayFixture;

// Primary key; the scenario table expects "Bearer " plus this value on every request except those
// sent to the fallback record's model.
constexpr const char* KEY = "sk-ask-test";
constexpr const char* ENDPOINT = "http://127.0.0.1:9/v1/chat/completions";
constexpr const char* PRIMARY = "glm-4.7-flashx";
constexpr const char* PAID = "glm-paid";
// Appended to the system prompt only on the stricter retry after a reply that is not JSON; the
// table detects a retry request by checking whether the system message ends with this text.
constexpr const char* RETRY_SUFFIX =
    "\n\n上一次输出没有通过 JSON 动作校验。现在必须只输出一个合法 JSON 对象。\n合法示例：\n"
    R"({"action":"fill_fields","args":{"values":{"名称":"张伟","地址":"浙江省杭州市西湖区25号"}}})"
    "\n"
    R"({"action":"app_command","args":{"name":"save_to_batch","args":{}}})"
    "\n"
    R"({"action":"answer","args":{"text":"请先选择打印机，再点击立即打印。"}})"
    "\n不要输出 Markdown、解释、前后缀，也不要使用未列出的动作。";

// Builds the expected system prompt by putting the current action help in place of the mark, so
// the golden file stays valid when the action list changes.
std::string golden_prompt() {
    std::string text = test::read_file_or_empty(std::filesystem::path(VORNEL_TEST_DATA_DIR) /
                                                "system_prompt.golden.txt");
    const std::string mark = "<<action_help>>";
    text.replace(text.find(mark), mark.size(), actions::action_help());
    return text;
}

// Wraps a content value in the minimal chat-completion response shape, choices[0].message with
// role and content, which is all the parser under test reads.
std::string completion(const Json& content) {
    return core::dumps(Json{
        {"choices", Json::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})}});
}

// The paid switch decides whether doubt leads to a second call on PAID; the balance model is left
// empty, yet the table expects a balance failure on this config to be followed by a call to
// glm-4.7-flash.
AssistantConfig zhipu_config(bool paid) {
    AssistantConfig cfg;
    cfg.provider = "zhipu";
    cfg.endpoint = ENDPOINT;
    cfg.api_key = KEY;
    cfg.model = PRIMARY;
    cfg.fallback_model = PAID;
    cfg.balance_fallback_model = "";
    cfg.allow_paid_fallback = paid;
    return cfg;
}

// No paid fallback here; the only second chance is the fallback service record, whose usability
// depends on its key.
AssistantConfig deepseek_config(bool usable_fallback) {
    AssistantConfig cfg;
    cfg.provider = "deepseek";
    cfg.endpoint = ENDPOINT;
    cfg.api_key = KEY;
    cfg.model = "deepseek-flash";
    cfg.allow_paid_fallback = false;
    ServiceConfig fallback;
    fallback.provider = "zhipu";
    fallback.endpoint = ENDPOINT;
    // An empty key makes the record unusable: the table expects no second call in that case.
    fallback.api_key = usable_fallback ? "zk-secondary" : "";
    fallback.model = "glm-4.7-flashx";
    // The record's own timeout is 25, but the table expects the request to it to carry 15 s, or
    // less when the overall deadline is closer.
    fallback.timeout = 25;
    cfg.fallback = fallback;
    return cfg;
}

// What one model call meets.
enum class Reply {
    // Each value selects how the scripted HTTP handler answers: busy is a 429 status, balance and
    // down throw HttpError, garbled is a 200 reply whose content is not JSON, and the rest are
    // JSON actions.
    plan,
    answer,
    out_of_scope,
    current_state,
    busy,
    balance,
    down,
    garbled,
    bad_limit
};

// Gives the action object a JSON reply carries; the plan holds two get_current_state steps so it
// passes validation as a non-trivial plan.
Json payload_of(Reply reply) {
    switch (reply) {
        case Reply::plan:
            return {
                {"action", "plan"},
                {"args",
                 {{"steps",
                   Json::array({{{"action", "get_current_state"}, {"args", Json::object()}},
                                {{"action", "get_current_state"}, {"args", Json::object()}}})}}}};
        case Reply::answer:
            return {{"action", "answer"}, {"args", {{"text", "先选择模板。"}}}};
        case Reply::out_of_scope:
            return {{"action", "out_of_scope"}, {"args", Json::object()}};
        case Reply::current_state:
            return {{"action", "get_current_state"}, {"args", Json::object()}};
        case Reply::bad_limit:
            // The limit is a string that cannot be converted to a number, which makes validation
            // throw ActionValueError.
            return {{"action", "search_records"}, {"args", {{"query", "王芳"}, {"limit", "abc"}}}};
        default:
            // The failure replies never reach here, because both handlers return or throw for them
            // before calling this.
            return nullptr;
    }
}

// One expected request: the model and timeout the request must carry, how the handler answers, how
// far it moves the fake clock before answering, and whether it must be the stricter retry.
struct Call {
    Call(std::string model_, double timeout_, Reply reply_, double spend_ = 0, bool retry_ = false)
        : model(std::move(model_)),
          timeout(timeout_),
          reply(reply_),
          spend(spend_),
          retry(retry_) {}
    std::string model;
    double timeout;
    Reply reply;
    double spend;  // seconds the call takes on the fake clock
    bool retry;    // the stricter retry's messages
};

// One row of the table: the user text, config and intent hit as inputs, the expected request
// sequence, and the outcome filled in by the chained setters.
struct Scenario {
    Scenario(std::string name_, std::string text_, AssistantConfig config_,
             std::optional<IntentHit> hit_, std::vector<Call> calls_)
        : name(std::move(name_)),
          text(std::move(text_)),
          config(std::move(config_)),
          hit(std::move(hit_)),
          calls(std::move(calls_)) {}
    // Expects success, with the result's action and its _model field.
    Scenario& gives(std::string action_, std::string model_) {
        action = std::move(action_);
        model = std::move(model_);
        return *this;
    }
    // Expects an AssistantError with this message; kind stays empty unless a row passes one.
    Scenario& fails(std::string error_, std::string kind_ = "") {
        error = std::move(error_);
        kind = std::move(kind_);
        return *this;
    }
    // Total seconds the fake clock must record as slept; only the busy rows set it.
    Scenario& pauses(double seconds) {
        slept = seconds;
        return *this;
    }
    // Makes the fake intent classifier fail, to show that a failed classification is not treated
    // as doubt.
    Scenario& intent_broken() {
        intent_fails = true;
        return *this;
    }

    std::string name;
    std::string text;
    AssistantConfig config;
    std::optional<IntentHit> hit;
    std::vector<Call> calls;
    std::string action;  // the result's action, or "" for a failure
    std::string model;   // its _model
    std::string error;   // the failure's message
    std::string kind;
    double slept = 0;
    bool intent_fails = false;
};

// Score 0.45 counts as confident in the table, while 0.44 (see low below) makes the gateway ask
// the paid model.
IntentHit confident() {
    return IntentHit{"打印偏移怎么调", 0.45, "", false};
}

// Each row drives one walk through ask's decision order: guard, primary call, busy pause, stricter
// retry, balance model, fallback record, paid call on doubt, and deadline checks.
std::vector<Scenario> scenarios() {
    const std::string plain = "帮我看看这个";  // no app or operation word
    const std::string busy_msg = "当前使用人数较多，请等待一下再试。";
    const std::string down_msg = "AI助手暂时不可用，请稍后再试。";
    const std::string not_understood = "AI助手暂时没理解，请换个说法再试。";
    const std::string balance_msg = "AI助手暂时无法完成云端分析，请稍后再试。";
    // Balance and fallback models equal to the primary; the row using this expects exactly one
    // request, so a model equal to the primary is never called twice.
    AssistantConfig same_models = zhipu_config(true);
    same_models.balance_fallback_model = PRIMARY;
    same_models.fallback_model = PRIMARY;
    // Just under the 0.45 of confident(), so the primary's plan is doubted.
    const IntentHit low{"t", 0.44, "", false};
    // The deadline rows imply a 28 s budget: after 27.2 s on the primary, 0.8 s remain and the
    // paid call gets a 1 s timeout; after 27.5 s no call is made. After 20 s, the fallback gets 8
    // s instead of 15. A busy paid call pauses 1.5 s once and repeats the whole primary-then-paid
    // sequence.
    return {
        Scenario("confident hit and a plain action: one call", "查一下打印记录", zhipu_config(true),
                 confident(), {{PRIMARY, 12, Reply::plan}})
            .gives("plan", PRIMARY),
        Scenario("score 0.44: the paid model is asked", "查一下打印记录", zhipu_config(true), low,
                 {{PRIMARY, 12, Reply::plan}, {PAID, 12, Reply::answer}})
            .gives("answer", PAID),
        Scenario("score 0.44 and the paid call fails: the primary action", "查一下打印记录",
                 zhipu_config(true), low, {{PRIMARY, 12, Reply::plan}, {PAID, 12, Reply::down}})
            .gives("plan", PRIMARY),
        Scenario("an ambiguous hit is doubt", plain, zhipu_config(true),
                 IntentHit{"a", 0.9, "b", true},
                 {{PRIMARY, 12, Reply::answer}, {PAID, 12, Reply::plan}})
            .gives("plan", PAID),
        Scenario("no hit and no word: the out_of_scope answer stands", plain, zhipu_config(true),
                 std::nullopt, {{PRIMARY, 12, Reply::out_of_scope}})
            .gives("out_of_scope", PRIMARY),
        Scenario("out_of_scope to an app word", "打印怎么弄", zhipu_config(true), std::nullopt,
                 {{PRIMARY, 12, Reply::out_of_scope}, {PAID, 12, Reply::answer}})
            .gives("answer", PAID),
        Scenario("get_current_state to an operation word", "切换到批量", zhipu_config(true),
                 std::nullopt, {{PRIMARY, 12, Reply::current_state}, {PAID, 12, Reply::plan}})
            .gives("plan", PAID),
        Scenario("get_current_state without an operation word stands", plain, zhipu_config(true),
                 std::nullopt, {{PRIMARY, 12, Reply::current_state}})
            .gives("get_current_state", PRIMARY),
        Scenario("doubt with the paid switch off: the primary action", "打印怎么弄",
                 zhipu_config(false), std::nullopt, {{PRIMARY, 12, Reply::out_of_scope}})
            .gives("out_of_scope", PRIMARY),
        Scenario("busy twice: two calls 1.5 s apart, then the crowded message", plain,
                 zhipu_config(false), std::nullopt,
                 {{PRIMARY, 12, Reply::busy}, {PRIMARY, 12, Reply::busy}})
            .fails(busy_msg)
            .pauses(1.5),
        Scenario("busy once, then an answer", plain, zhipu_config(false), std::nullopt,
                 {{PRIMARY, 12, Reply::busy}, {PRIMARY, 12, Reply::answer}})
            .gives("answer", PRIMARY)
            .pauses(1.5),
        Scenario("a general failure comes back unchanged", plain, zhipu_config(false), std::nullopt,
                 {{PRIMARY, 12, Reply::down}})
            .fails(down_msg),
        Scenario("no JSON: one stricter retry, then not understood; no paid call", plain,
                 zhipu_config(true), std::nullopt,
                 {{PRIMARY, 12, Reply::garbled}, {PRIMARY, 12, Reply::garbled, 0, true}})
            .fails(not_understood),
        Scenario("no JSON, and the retry answers", plain, zhipu_config(true), std::nullopt,
                 {{PRIMARY, 12, Reply::garbled}, {PRIMARY, 12, Reply::answer, 0, true}})
            .gives("answer", PRIMARY),
        Scenario("balance: glm-4.7-flash stands in, and its failure is the balance message", plain,
                 zhipu_config(true), std::nullopt,
                 {{PRIMARY, 12, Reply::balance}, {"glm-4.7-flash", 12, Reply::down}})
            .fails(balance_msg),
        Scenario("balance: the balance model answers", plain, zhipu_config(true), std::nullopt,
                 {{PRIMARY, 12, Reply::balance}, {"glm-4.7-flash", 12, Reply::answer}})
            .gives("answer", "glm-4.7-flash"),
        Scenario("deepseek balance without a balance model: the balance error itself", plain,
                 deepseek_config(false), std::nullopt, {{"deepseek-flash", 12, Reply::balance}})
            .fails(balance_msg, "balance"),
        Scenario("balance and paid models equal to the primary are never called", plain,
                 same_models, std::nullopt, {{PRIMARY, 12, Reply::balance}})
            .fails(balance_msg, "balance"),
        Scenario("a usable fallback record is tried first with 15 s", plain, deepseek_config(true),
                 std::nullopt,
                 {{"deepseek-flash", 12, Reply::down}, {"glm-4.7-flashx", 15, Reply::plan}})
            .gives("plan", "glm-4.7-flashx"),
        Scenario("a fallback record without a key is skipped", plain, deepseek_config(false),
                 std::nullopt, {{"deepseek-flash", 12, Reply::down}})
            .fails(down_msg),
        Scenario("0.8 s left: the paid call runs with 1 s", plain, zhipu_config(true), std::nullopt,
                 {{PRIMARY, 12, Reply::down, 27.2}, {PAID, 1, Reply::answer}})
            .gives("answer", PAID),
        Scenario("0.5 s left: the paid call is a deadline failure", plain, zhipu_config(true),
                 std::nullopt, {{PRIMARY, 12, Reply::down, 27.5}})
            .fails("助手暂时不可用：云端响应超时，请稍后再试。"),
        Scenario("the paid call busy on both attempts", plain, zhipu_config(true), std::nullopt,
                 {{PRIMARY, 12, Reply::down},
                  {PAID, 12, Reply::busy},
                  {PRIMARY, 12, Reply::down},
                  {PAID, 12, Reply::busy}})
            .fails(busy_msg)
            .pauses(1.5),
        Scenario("the paid call without JSON and no primary action", plain, zhipu_config(true),
                 std::nullopt, {{PRIMARY, 12, Reply::down}, {PAID, 12, Reply::garbled}})
            .fails(not_understood),
        Scenario("the paid call fails plainly and there is no primary action", plain,
                 zhipu_config(true), std::nullopt,
                 {{PRIMARY, 12, Reply::down}, {PAID, 12, Reply::down}})
            .fails("助手暂时不可用：" + down_msg),
        Scenario("the remaining time shortens a call", plain, deepseek_config(true), std::nullopt,
                 {{"deepseek-flash", 12, Reply::down, 20}, {"glm-4.7-flashx", 8, Reply::plan}})
            .gives("plan", "glm-4.7-flashx"),
        Scenario("an intent model that cannot load: no doubt, one call", plain, zhipu_config(true),
                 IntentHit{"t", 0.1, "", false}, {{PRIMARY, 12, Reply::answer}})
            .gives("answer", PRIMARY)
            .intent_broken(),
    };
}

// Fixture shared by the tests other than the scenario table: a gateway fixture with a recording
// client and fake clock, plus fake guard, intent and knowledge neighbours.
class Ask : public ::testing::Test {
  protected:
    GatewayFixture fx;
    FakeGuard guard;
    FakeIntent intent;
    FakeKnowledge knowledge;

    // Gateways built through fx.gateway() validate replies with the protocol validator, so invalid
    // actions are rejected as in production.
    Ask() { fx.validator = validate_protocol_action; }

    // Passing false leaves the intent neighbour null, which removes the hint lines and the
    // intent-based doubt.
    CloudRequests requests(Gateway& gateway, bool with_intent = true) {
        return CloudRequests(gateway, GatewayNeighbours{guard, nullptr, &knowledge,
                                                        with_intent ? &intent : nullptr});
    }

    // Queues one handler on the fixture's client; handlers are consumed in push order, so scripts
    // must be pushed in the order the requests are expected.
    void script(const Call& call) {
        core::FakeClock& clock = fx.clock;
        // The clock is captured by reference so each call's spend moves the shared fake clock that
        // ask reads for its deadline; the call is copied because the argument may be a temporary.
        fx.http.push([&clock, call](const platform::HttpRequest&) -> platform::HttpResponse {
            clock.advance(core::Seconds(call.spend));
            switch (call.reply) {
                case Reply::busy:
                    return {429, "Too Many Requests", {}, ""};
                case Reply::balance:
                    // The message text carries the balance signal; a plain connection error (down)
                    // must not be taken for it.
                    throw platform::HttpError("detail", "1113 余额不足");
                case Reply::down:
                    throw platform::HttpError("connection refused at 127.0.0.1:9",
                                              "Couldn't connect to server");
                case Reply::garbled:
                    return {200, "OK", {}, completion("好的，我来处理")};
                default:
                    return {200, "OK", {}, completion(core::dumps(payload_of(call.reply)))};
            }
        });
    }
};

// Each scenario gets its own gateway, client and clock, so request counts and sleep totals never
// leak between rows.
TEST_F(Ask, ScenarioTable) {
    for (const Scenario& s : scenarios()) {
        SCOPED_TRACE(s.name);
        // Only its config path, program folder and environment are used; the client and clock
        // below are fresh locals.
        GatewayFixture local;  // a fresh folder, recording client and clock per scenario
        FakeGuard scenario_guard;
        FakeIntent scenario_intent;
        scenario_intent.hit = s.hit;
        scenario_intent.fail_classify = s.intent_fails;
        core::FakeClock clock;
        test::RecordingHttpClient http;
        // The empty braces leave that context member defaulted; the last argument is the same
        // validator the fixture installs.
        Gateway gateway(GatewayContext{{local.config_path(), local.program_dir},
                                       local.env,
                                       http,
                                       clock,
                                       {},
                                       validate_protocol_action});
        // No knowledge source, so system prompts carry no knowledge section and differ only by the
        // retry suffix.
        CloudRequests req(gateway,
                          GatewayNeighbours{scenario_guard, nullptr, nullptr, &scenario_intent});
        // One handler per expected call; a surplus call would find no handler, and a missing one
        // is caught by the size check below.
        for (const Call& call : s.calls) {
            http.push([&clock, call](const platform::HttpRequest&) {
                clock.advance(core::Seconds(call.spend));
                switch (call.reply) {
                    case Reply::busy:
                        return platform::HttpResponse{429, "Too Many Requests", {}, ""};
                    case Reply::balance:
                        throw platform::HttpError("detail", "1113 余额不足");
                    case Reply::down:
                        throw platform::HttpError("refused", "Couldn't connect to server");
                    case Reply::garbled:
                        return platform::HttpResponse{200, "OK", {}, completion("好的，我来处理")};
                    default:
                        return platform::HttpResponse{
                            200, "OK", {}, completion(core::dumps(payload_of(call.reply)))};
                }
            });
        }

        // Left empty when not set, so a success leaves error and kind empty and a failure leaves
        // action and model empty, matching a row's defaults.
        std::string action, model, error, kind;
        try {
            // Only AssistantError is caught; any other exception fails the test outright.
            const AssistantAction result = req.ask(s.text, Json{{"page", "print"}}, s.config);
            action = result.at("action").get<std::string>();
            model = result.at("_model").get<std::string>();
        } catch (const AssistantError& e) {
            error = e.what();
            kind = e.kind();
        }
        EXPECT_EQ(action, s.action);
        EXPECT_EQ(model, s.model);
        EXPECT_EQ(error, s.error);
        EXPECT_EQ(kind, s.kind);
        // Every sleep goes through the fake clock, so 1.5 means exactly one busy pause and 0 means
        // none.
        EXPECT_DOUBLE_EQ(clock.total_slept(), s.slept);

        const std::vector<platform::HttpRequest> sent = http.requests();
        // Checks the count before indexing so a shorter sequence cannot read past sent.
        ASSERT_EQ(sent.size(), s.calls.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            SCOPED_TRACE("call " + std::to_string(i + 1));
            const Json body = core::loads(sent[i].body);
            EXPECT_EQ(body.at("model"), s.calls[i].model);
            EXPECT_DOUBLE_EQ(sent[i].timeout_seconds, s.calls[i].timeout);
            const std::string system = body.at("messages").at(0).at("content").get<std::string>();
            EXPECT_EQ(core::ends_with(system, RETRY_SUFFIX), s.calls[i].retry);
            // A request counts as going to the fallback record only when that record exists and
            // its model is the one sent; in these rows the record's model never equals a primary
            // or paid model.
            const bool secondary =
                s.config.fallback && s.calls[i].model == s.config.fallback->model;
            const std::string key = secondary ? s.config.fallback->api_key : KEY;
            // The second header is expected to be the bearer authorization; its key tells which
            // service record was used.
            EXPECT_EQ(sent[i].headers.at(1).second, "Bearer " + key);
        }
        const std::string outcome = s.error.empty() ? "success:text" : "failure:text";
        // The guard sees one allow and then exactly one outcome per ask, whatever number of calls
        // was made.
        EXPECT_EQ(scenario_guard.events(), (std::vector<std::string>{"allow:text", outcome}));
    }
}

// Each case must fail before any HTTP request, which the final check on the shared client
// confirms.
TEST_F(Ask, FailuresBeforeAnyCall) {
    Gateway gateway = fx.gateway();
    struct Case {
        std::string name;
        std::string refuse;
        std::string text;
        bool key;
        std::string error;
        std::vector<std::string> events;
    };
    // A guard refusal throws its own reason and records only the allow event; the missing key and
    // blank text cases are counted as failures.
    const std::vector<Case> cases = {
        {"the guard refuses: its reason, nothing counted",
         "云端请求过于频繁，请稍后再试；可先用本地功能。",
         "打印",
         true,
         "云端请求过于频繁，请稍后再试；可先用本地功能。",
         {"allow:text"}},
        {"no key",
         "",
         "打印",
         false,
         "未配置 ASSISTANT_API_KEY 或 assistant_config.json",
         {"allow:text", "failure:text"}},
        {"white space only", "", " \n\u3000 ", true, "请输入内容", {"allow:text", "failure:text"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGuard g;
        g.refuse = c.refuse;
        CloudRequests r(gateway, GatewayNeighbours{g, nullptr, nullptr, nullptr});
        AssistantConfig cfg = zhipu_config(true);
        // Clearing the key falls through to the configuration message, since a config is given
        // explicitly.
        if (!c.key) cfg.api_key.clear();
        try {
            r.ask(c.text, nullptr, cfg);
            ADD_FAILURE() << "no error";
        } catch (const AssistantError& e) {
            EXPECT_EQ(e.what(), c.error);
            EXPECT_EQ(e.kind(), "");
        }
        EXPECT_EQ(g.events(), c.events);
    }
    EXPECT_TRUE(fx.http.requests().empty());
}

// A conversion error from the validator is not wrapped into AssistantError, yet the guard still
// records the failure and no retry request is sent.
TEST_F(Ask, ValidatorConversionErrorPassesAndCountsAFailure) {
    Gateway gateway = fx.gateway();
    CloudRequests req = requests(gateway);
    script({PRIMARY, 12, Reply::bad_limit});
    EXPECT_THROW(req.ask("查一下王芳", nullptr, zhipu_config(true)), actions::ActionValueError);
    EXPECT_EQ(guard.events(), (std::vector<std::string>{"allow:text", "failure:text"}));
    EXPECT_EQ(fx.http.requests().size(), 1u);
}

// Calling ask with the text alone reads the config file the fixture wrote; endpoint, key and model
// in the request all come from it.
TEST_F(Ask, ConfigurationIsLoadedWhenNoneIsGiven) {
    fx.write_config(R"({"provider": "zhipu", "api_key": "from-file", "model": "glm-file",
                        "endpoint": "http://127.0.0.1:9/x", "allow_paid_fallback": false})");
    Gateway gateway = fx.gateway();
    CloudRequests req = requests(gateway);
    script({"glm-file", 12, Reply::answer});
    const AssistantAction result = req.ask("你好");
    EXPECT_EQ(result.at("_model"), "glm-file");
    const auto sent = fx.http.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, "http://127.0.0.1:9/x");
    EXPECT_EQ(sent[0].headers.at(1).second, "Bearer from-file");
}

// --- the prompt texts ------------------------------------------------------------------------

TEST_F(Ask, SystemPromptGolden) {
    // Three prompts must equal the golden text: with no knowledge source, with empty text, and
    // with a source whose excerpt is empty.
    Gateway gateway = fx.gateway();
    const std::string golden = golden_prompt();
    // No knowledge source bound, an empty text, and a source that finds nothing: no section.
    {
        // Built with only the guard, so the knowledge neighbour is absent.
        CloudRequests r(gateway, GatewayNeighbours{guard});
        EXPECT_EQ(r._system_prompt("打印偏了"), golden);
    }
    CloudRequests r = requests(gateway);
    // Empty text must not query the knowledge source at all, as the calls check confirms.
    EXPECT_EQ(r._system_prompt(""), golden);
    EXPECT_TRUE(knowledge.calls.empty());
    EXPECT_EQ(r._system_prompt("打印偏了"), golden);
    // Pins the golden file's ending so a missing or truncated file fails here instead of passing
    // by accident.
    EXPECT_TRUE(core::ends_with(golden, "必要的下载网址除外。\n"));

    // Once the excerpt is non-empty it is appended under its own heading after a blank line.
    knowledge.excerpt = "【打印偏移】打开整体位置微调。\n【纸张】检查纸张。";
    const std::string with = r._system_prompt("打印偏了");
    EXPECT_EQ(with, golden + "\n本软件知识：\n" + knowledge.excerpt);
    ASSERT_FALSE(knowledge.calls.empty());
    // The knowledge source is asked with the user's text and a limit of 4000.
    EXPECT_EQ(knowledge.calls.back(), (std::pair<std::string, int>{"打印偏了", 4000}));
}

// Builds one history record as the gateway expects: a role and a content of any JSON type.
Json entry(std::string role, Json content) {
    return Json{{"role", std::move(role)}, {"content", std::move(content)}};
}

// The summary covers only entries older than the newest 8 and writes one labelled line per kept
// entry.
TEST(HistorySummary, Cases) {
    std::string five_hundred;
    for (int i = 0; i < 500; ++i) five_hundred += "字";
    auto numbered = [](int n) {
        Json history = Json::array();
        for (int i = 1; i <= n; ++i)
            history.push_back(entry(i % 2 ? "user" : "assistant", "第" + std::to_string(i) + "条"));
        return history;
    };
    // Eight or fewer entries: nothing to summarise.
    EXPECT_EQ(_history_summary(numbered(8)), "");
    // Null and a non-array history both give an empty summary.
    EXPECT_EQ(_history_summary(nullptr), "");
    EXPECT_EQ(_history_summary(Json::object()), "");
    // 30 entries: entries 7 to 22.
    {
        // With 30 entries, the newest 8 (23 to 30) are left out and only the 16 before them,
        // entries 7 to 22, are summarised.
        const std::string summary = _history_summary(numbered(30));
        std::vector<std::string> lines;
        for (int i = 7; i <= 22; ++i) {
            lines.push_back(std::string(i % 2 ? "用户曾问：" : "助手曾答：") + "第" +
                            std::to_string(i) + "条");
        }
        EXPECT_EQ(summary, core::join(lines, "\n"));
    }
    struct Case {
        std::string name;
        Json older;  // entries before the recent window
        std::string expected;
    };
    // Each case is followed by 8 recent entries, so only the entries listed here are summarised.
    const std::vector<Case> cases = {
        {"white space collapses", Json::array({entry("user", "  打印\n    模板 ")}),
         "用户曾问：打印 模板"},
        {"the same content later from the assistant gives only the user line",
         Json::array({entry("user", "同一句"), entry("assistant", "同一句")}), "用户曾问：同一句"},
        {"a system entry suppresses a later user line",
         Json::array({entry("system", "同一句"), entry("user", "同一句"), entry("user", "别的")}),
         "用户曾问：别的"},
        {"non-records, odd roles and contents of any type",
         Json::array({"文本", 5, nullptr, Json::array({1}), entry("tool", "x"), entry("user", 42),
                      entry("assistant", Json::array({"a"})), entry("user", nullptr),
                      Json{{"content", "无角色"}}, entry("assistant", true)}),
         "用户曾问：42\n助手曾答：['a']\n助手曾答：True"},
        {"500 characters: 180 for the user, 140 for the assistant",
         Json::array({entry("user", five_hundred), entry("assistant", five_hundred + "!")}),
         "用户曾问：" + core::slice(five_hundred, 0, 180) + "\n助手曾答：" +
             core::slice(five_hundred, 0, 140)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json history = c.older;
        // These 8 fill the recent window, pushing every case entry into the summary range.
        for (int i = 0; i < 8; ++i) history.push_back(entry("user", "近期" + std::to_string(i)));
        EXPECT_EQ(_history_summary(history), c.expected);
    }
    // Ten or more long distinct entries: exactly 1200 characters.
    Json many = Json::array();
    // Twelve entries reach the summary, each over 140 characters, so the total must be cut to the
    // 1200-character cap.
    for (int i = 0; i < 20; ++i)
        many.push_back(entry(i % 2 ? "assistant" : "user", std::to_string(i) + five_hundred));
    EXPECT_EQ(core::length(_history_summary(many)), 1200u);
}

// --- the messages byte for byte --------------------------------------------------------------

TEST_F(Ask, MessagesByteForByte) {
    // A non-empty excerpt and fixed entities and hit, so every optional part of the first request
    // appears.
    knowledge.excerpt = "【打印】说明。";
    intent.entities = Json{{"quoted", Json::array({"王芳"})}, {"numbers", Json::array({"3"})}};
    // Score 0.915 must print as 0.92, two decimals.
    intent.hit = IntentHit{"打印偏移怎么调", 0.915, "", false};
    Gateway gateway = fx.gateway();
    CloudRequests req = requests(gateway);

    // 12 history entries: the newest 8 are candidates, of which the system entry, the empty
    // content and the non-record are dropped; entries 1 to 4 reach only the summary.
    Json history = Json::array();
    // Entries 1 to 4 fall outside the newest 8 and appear only as summary lines.
    for (int i = 1; i <= 4; ++i) history.push_back(entry("user", "旧问题" + std::to_string(i)));
    history.push_back(entry("user", "  近期一  "));
    history.push_back(entry("system", "系统"));
    history.push_back(entry("assistant", "   "));
    // A bare string is not a record and is dropped from the recent messages.
    history.push_back("不是记录");
    // 1500 characters, cut to 1000 in the recent messages.
    history.push_back(entry("assistant", core::repeat("长", 1500)));
    history.push_back(entry("user", "近期二"));
    history.push_back(entry("assistant", 7));
    history.push_back(entry("user", "近期三"));

    // Surrounding spaces are trimmed, then 3500 characters are cut to 3000 in the first request
    // and 2000 in the retry.
    const std::string text = "  " + core::repeat("打", 3500) + "  ";
    // The dumped context is over 7000 characters, cut to 6000 in the first request and 4000 in the
    // retry.
    const Json context = {{"page", "print"}, {"notes", core::repeat("文", 7000)}};
    // The non-JSON first reply forces the stricter retry, so both message shapes can be checked.
    script({PRIMARY, 12, Reply::garbled});
    script({PRIMARY, 12, Reply::answer});
    req.ask(text, context, zhipu_config(true), history);

    const auto sent = fx.http.requests();
    ASSERT_EQ(sent.size(), 2u);
    const Json first = core::loads(sent[0].body).at("messages");
    // The retry's system message is this same text plus the retry suffix.
    const std::string system = golden_prompt() + "\n本软件知识：\n【打印】说明。";
    const Json expected_history =
        Json::array({entry("user", "近期一"), entry("assistant", core::repeat("长", 1000)),
                     entry("user", "近期二"), entry("assistant", "7"), entry("user", "近期三")});
    // System message, 5 surviving history entries and the user message: 1 + 5 + 1 = 7.
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(first[0], entry("system", system));
    for (std::size_t i = 0; i < expected_history.size(); ++i)
        EXPECT_EQ(first[i + 1], expected_history[i]);

    const std::string memory =
        "较早对话摘要（仅供参考）：\n用户曾问：旧问题1\n用户曾问：旧问题2\n"
        "用户曾问：旧问题3\n用户曾问：旧问题4\n\n";
    const std::string context_text = core::dumps(context);
    // The entity dump uses ", " and ": " separators, and the hint lines come after the summary
    // block.
    const std::string hints =
        "实体参考：{\"quoted\": [\"王芳\"], \"numbers\": "
        "[\"3\"]}\n本地意图参考：打印偏移怎么调（0.92）\n";
    // Order within the user message: summary, hints, context, then the instruction.
    EXPECT_EQ(first[6],
              entry("user", memory + hints + "当前上下文：" + core::slice(context_text, 0, 6000) +
                                "\n\n用户指令：" + core::repeat("打", 3000)));

    // The retry drops the history and the hint lines but keeps the summary, and labels the text as
    // the user's original words.
    const Json retry = core::loads(sent[1].body).at("messages");
    ASSERT_EQ(retry.size(), 2u);
    EXPECT_EQ(retry[0], entry("system", system + RETRY_SUFFIX));
    EXPECT_EQ(retry[1], entry("user", memory + "当前上下文：" + core::slice(context_text, 0, 4000) +
                                          "\n\n用户原话：" + core::repeat("打", 2000)));
    // The intent classifier receives the full context object, not the truncated dump.
    EXPECT_EQ(intent.contexts.back(), context);
}

// Only the start of the user message varies; every case must still end with the empty context and
// the instruction.
TEST_F(Ask, HintLines) {
    struct Case {
        std::string name;
        std::optional<IntentHit> hit;
        Json entities;
        std::string fail_entities;
        std::string expected;  // the user message's start
    };
    const std::string long_entity = core::repeat("名", 600);
    // An ambiguous hit gives an uncertainty line naming both titles; a hit with an empty title
    // gives no line; entity dumps are cut to 500 characters.
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, Json::object(), "", "当前上下文："},
        {"an ambiguous hit", IntentHit{"甲", 0.5, "乙", true}, Json::object(), "",
         "本地意图不确定，可能是：甲 或 乙，请结合当前页面判断。\n当前上下文："},
        {"a hit without a title", IntentHit{"", 0.9, "", false}, Json::object(), "",
         "当前上下文："},
        {"two decimals", IntentHit{"甲", 1.0, "", false}, Json::object(), "",
         "本地意图参考：甲（1.00）\n当前上下文："},
        {"entities cut to 500", std::nullopt, Json{{"quoted", Json::array({long_entity})}}, "",
         "实体参考：" +
             core::slice(core::dumps(Json{{"quoted", Json::array({long_entity})}}), 0, 500) +
             "\n当前上下文："},
        {"a failing extractor costs only the lines", IntentHit{"甲", 0.9, "", false},
         Json::object(), "broken", "当前上下文："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayFixture local;
        local.validator = validate_protocol_action;
        FakeGuard g;
        FakeIntent i;
        i.hit = c.hit;
        i.entities = c.entities;
        i.fail_entities = c.fail_entities;
        Gateway gateway = local.gateway();
        CloudRequests r(gateway, GatewayNeighbours{g, nullptr, nullptr, &i});
        // A ready response, not a handler, since these cases never look at the clock.
        local.http.push(platform::HttpResponse{
            200, "OK", {}, completion(core::dumps(payload_of(Reply::answer)))});
        // The null context must be rendered as {} in the message.
        r.ask("帮我看看", nullptr, zhipu_config(false));
        const Json messages = core::loads(local.http.requests().at(0).body).at("messages");
        const std::string user = messages.back().at("content").get<std::string>();
        EXPECT_TRUE(core::starts_with(user, c.expected)) << user;
        // The failing entity extractor case proves that ask still succeeds and only the hint lines
        // disappear.
        EXPECT_TRUE(core::ends_with(user, "当前上下文：{}\n\n用户指令：帮我看看")) << user;
    }
}

// Context and history of unexpected types must still produce a request and the answer.
TEST_F(Ask, BadInputNeverCrashes) {
    Gateway gateway = fx.gateway();
    CloudRequests req = requests(gateway);
    const std::string huge = core::repeat("字", 100000);
    // Each pair is a context and a history: arrays, a string, a number and a huge object, with
    // histories holding non-records and odd roles.
    const std::vector<std::pair<Json, Json>> inputs = {
        {Json::array({1, 2}), Json::array({"x", 5, nullptr})},
        {"上下文文本", Json{{"role", "user"}}},
        {42, Json::array({entry("robot", "x"), entry("user", Json{{"a", 1}})})},
        {Json{{"page", huge}}, nullptr},
    };
    for (const auto& [context, history] : inputs) {
        script({PRIMARY, 12, Reply::answer});
        EXPECT_EQ(req.ask(huge, context, zhipu_config(false), history).at("action"), "answer");
    }
    const auto sent = fx.http.requests();
    ASSERT_EQ(sent.size(), inputs.size());
    // A list context is dumped in place, not replaced by an empty object.
    const Json list_context = core::loads(sent[0].body).at("messages").back();
    EXPECT_TRUE(
        core::contains(list_context.at("content").get<std::string>(), "当前上下文：[1, 2]\n\n"));
    for (const auto& r : sent) {
        const std::string user =
            core::loads(r.body).at("messages").back().at("content").get<std::string>();
        // The user message stays within the 6000 context and 3000 text limits plus room for
        // labels, even with 100000-character inputs.
        EXPECT_LE(core::length(user), 6000u + 3000u + 100u);
    }
}

}  // namespace
}  // namespace vornel::assistant::gateway
