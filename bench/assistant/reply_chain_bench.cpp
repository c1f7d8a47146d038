// The chat turn's local handlers of data entry, the layout grammars and the reply tables,
// chained in the pipeline's order, beside the floor of any cloud answer: one chat request
// posted by the program's HTTP client to a loopback fake that answers at once over HTTPS.
//
// Chain, first reply wins: the name-layout dialogue (answering a question the paste handler
// left pending); the editor layout grammar, then the first grammar when it gives nothing; the
// current-screen description; the where-to-click guide (with the knowledge library's control
// matcher); the print-offset advice; small talk; the feature answer (with the knowledge
// base); the paste handler with its people-list fallback.
//
// 3,000 utterances: the handlers' own examples and variants of them (polite openings,
// closing punctuation, numbers, field labels), each with a page state drawn from a fixed set
// (pages, dialogs, the editor open and closed, visible buttons, fields, print arrays, batch
// rows). Every utterance is timed alone, three rounds after a warm-up round: p50 and p99.
// The cloud floor: 200 requests of a 2 KB chat body, each a new connection and TLS handshake,
// as the gateway makes them; the median. Goal: the chain's p99 at most 0.05 x that median.
#include "assistant/data_entry/data_entry.h"
#include "assistant/layout_commands/layout_commands.h"
#include "assistant/reply_tables/reply_tables.h"
#include "core/json.h"
#include "platform/http_client.h"
#include "support/fake_http_service.h"
#include "support/test_certificate_authority.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace de = vornel::assistant::data_entry;
namespace lc = vornel::assistant::layout_commands;
namespace rt = vornel::assistant::reply_tables;
namespace test = vornel::test;
using Clock = std::chrono::steady_clock;
using vornel::core::Json;

constexpr int UTTERANCES = 3000;
constexpr int ROUNDS = 3;
constexpr int REQUESTS = 200;
constexpr const char* PATH = "/v1/chat/completions";

struct Chain {
    rt::ControlMatcher matcher = rt::ui_map_control_matcher();
    rt::KnowledgeAnswer answer = rt::knowledge_base_answer();
    // The conversation's one pending name-layout question.
    mutable de::NameLayoutSlot pending;

    // The handler that answered (an index into NAMES), or -1 for none.
    int run(const Json& text, const Json& context, const Json& history) const {
        if (de::_assistant_name_layout_step(text, &pending)) return 0;
        if (auto r = lc::_assistant_layout_command_v2(text, context); r && !r->empty()) return 1;
        if (lc::_assistant_layout_command(text, context)) return 2;
        if (rt::_assistant_current_surface(text, context)) return 3;
        if (rt::_assistant_ui_guide(text, context, matcher)) return 4;
        if (rt::_assistant_preview_normal_offset(text)) return 5;
        if (rt::_assistant_smalltalk(text, history, context, nullptr)) return 6;
        if (rt::_assistant_new_feature_answer(text, answer)) return 7;
        if (de::_assistant_parse_paste_rows(text, context, &pending)) return 8;
        return -1;
    }
};
const std::array<const char*, 9> NAMES = {"name layout",    "layout grammar", "first grammar",
                                          "current screen", "where to click", "offset advice",
                                          "small talk",     "feature answer", "paste handler"};

const std::vector<std::string> EXAMPLES = {
    // pasted people and their layout
    "张三 李四 王五 赵六 钱七",
    "姓名：王某\n地址：北京市朝阳区建国路1号",
    "王建国、李秀英、张伟、刘芳，住址：杭州市西湖区",
    "每行2个",
    "竖排",
    "自动平均",
    // current screen
    "这个界面怎么操作",
    "我现在能做什么",
    "这个功能怎么用",
    "这个窗口有哪些功能",
    "当前页面有什么",
    "保存模板这个按钮在哪",
    "按钮",
    "这个页面白屏了",
    "编号设置在哪个界面",
    "这里怎么操作",
    // where to click
    "导入图片在哪",
    "拍照识别怎么用",
    "怎么加一个圆形",
    "如何画一个圆角矩形",
    "矩形在哪",
    "边框调整在哪里",
    "关联字段怎么设置",
    "编号怎么设置",
    "字体在哪里改",
    "怎么返回",
    "删除标签在哪",
    "标签在哪",
    "导入在哪",
    "LOGO在哪换",
    "位置在哪调",
    "改模板在哪",
    "客服在哪",
    "怎么升级",
    "新建在哪",
    "哪个按钮导出",
    "在哪",
    "怎么新建模板",
    "打印偏移在哪里调",
    // offset advice
    "预览正常但打印歪了",
    "预览没问题，打出来歪",
    "预览对的，出纸偏",
    "预览不正常，打印歪",
    // small talk
    "你好！",
    "Hello",
    "谢谢！！",
    "笨",
    "打印怎么这么慢，烦死了",
    "没听懂",
    "再说一遍",
    "下一步",
    "我该怎么办",
    "你真棒",
    "好",
    "好的",
    "知道了",
    "继续",
    "再试一次",
    "你是ai吗",
    "你是AI吗",
    "我该怎么问你",
    "稍等",
    "拜拜",
    // feature answers
    "打印开关在哪里",
    "便捷勾选是什么",
    "打印页便捷勾选怎么用",
    "字号0是什么意思",
    "关联字段怎么用",
    "编号日期",
    "编号是多少",
    "怎么设置字号",
    // layout commands and the first grammar
    "姓名左移5",
    "地址右移5毫米",
    "所有文字加粗",
    "姓名字号改成30",
    "撤销",
    "保存模板",
    "选中姓名",
    "插入一个编号",
    "宽自动",
    "姓名居中",
    // other requests that the later rules and the cloud take
    "打印当前",
    "搜索张三的记录",
    "张三 李四 北京市朝阳区",
    "帮我做模板",
    "怎么打印",
    "明天下雨吗",
};
const std::vector<std::string> OPENINGS = {"", "", "请问", "麻烦", "那个", "我想问下"};
const std::vector<std::string> CLOSINGS = {"", "", "？", "。", "呢", "啊", "！"};
const std::vector<std::string> LABELS = {"姓名", "地址", "上联", "下联", "落款", "日期"};

std::vector<Json> contexts() {
    const char* const states[] = {
        R"({})",
        R"({"page": "打印页", "template": "往生牌位", "fields": ["姓名", "地址"],
            "controls": ["打印当前", "保存到批量", "打印阵列", "批量打印", "手机打印设置"]})",
        R"({"page": "打印页", "batch_rows": 12, "array": {"cols": 2, "rows": 3, "total": 6}})",
        R"({"page": "模板管理", "controls": ["新建模板", "在线模板", "编辑", "删除"]})",
        R"({"page": "系统设置", "controls": ["刷新打印机", "导出系统备份", "导入系统备份"]})",
        R"({"page": "历史记录", "focused_field": "姓名"})",
        R"({"page": "关于"})",
        R"({"page": "首页", "modal": "标签管理", "modal_buttons": ["添加", "删除", "关闭"],
            "controls": ["添加标签", "删除标签", "重命名", "关闭"]})",
        R"({"page": "打印页", "modal": "打印阵列", "controls": ["确定", "取消"]})",
        R"({"editor_open": true, "editor": "模板编辑器", "right_tab": "属性",
            "fields": ["姓名", "地址", "上联", "下联", "落款", "日期"],
            "controls": ["保存模板", "返回", "导入底图"]})",
        R"({"editor_open": true, "fields": ["姓名", "地址"], "modal": "关联字段"})",
        R"({"editor_open": false, "page": "批量打印", "controls": ["导入 CSV", "导出", "打印"]})",
    };
    std::vector<Json> out;
    for (const char* state : states) out.push_back(Json::parse(state));
    return out;
}

struct Turn {
    Json text;
    std::size_t context;
};

// The examples once each, then variants drawn with a fixed seed.
std::vector<Turn> utterances(std::size_t context_count) {
    std::mt19937 random(20261216);
    const auto pick = [&random](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    std::vector<Turn> out;
    for (const std::string& example : EXAMPLES) out.push_back({Json(example), pick(context_count)});
    while (out.size() < UTTERANCES) {
        std::string text = EXAMPLES[pick(EXAMPLES.size())];
        switch (pick(4)) {
            case 0:
                text = OPENINGS[pick(OPENINGS.size())] + text + CLOSINGS[pick(CLOSINGS.size())];
                break;
            case 1:
                text = LABELS[pick(LABELS.size())] + (pick(2) ? "左移" : "字号改成") +
                       std::to_string(1 + pick(40));
                break;
            case 2:
                text += std::to_string(pick(100));
                break;
            default:
                text = " " + text + " ";
                break;
        }
        out.push_back({Json(text), pick(context_count)});
    }
    return out;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[at];
}

// The median round trip of a 2 KB chat request to a fake that answers at once.
std::optional<double> cloud_floor_ms() {
    const test::TestCertificateAuthority authority;
    test::FakeHttpService service(authority);
    const std::string answer = vornel::core::dumps(Json{
        {"id", "bench"},
        {"choices", Json::array({{{"index", 0},
                                  {"message", {{"role", "assistant"}, {"content", "好的"}}}}})}});
    service.handle("POST", PATH, [answer](const test::RecordedRequest&) {
        test::FakeReply reply;
        reply.headers = {{"Content-Type", "application/json"}};
        reply.body = answer;
        return reply;
    });
    const auto http = vornel::platform::make_http_client({authority.ca_file(), true});

    std::string prompt;
    Json body = Json{{"model", "deepseek-chat"}, {"temperature", 0.2}, {"messages", Json::array()}};
    body["messages"].push_back({{"role", "system"}, {"content", ""}});
    body["messages"].push_back({{"role", "user"}, {"content", "这个界面怎么操作"}});
    while (vornel::core::dumps(body).size() < 2048) {
        prompt += "x";
        body["messages"][0]["content"] = prompt;
    }
    vornel::platform::HttpRequest request;
    request.method = "POST";
    request.url = service.url(PATH);
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer sk-bench"}};
    request.body = vornel::core::dumps(body);
    request.timeout_seconds = 10;

    std::vector<double> times;
    for (int i = 0; i < REQUESTS + 1; ++i) {
        const auto start = Clock::now();
        const auto response = http->send(request);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (response.status != 200 || response.body != answer) {
            std::fprintf(stderr, "the fake service did not answer (status %ld)\n", response.status);
            return std::nullopt;
        }
        if (i > 0) times.push_back(ms);  // the first request warms the TLS library up
    }
    std::printf("cloud floor: %d POSTs of %zu bytes over HTTPS (test CA), new connection each\n",
                REQUESTS, request.body.size());
    return percentile(times, 0.5);
}

}  // namespace

int main() {
    const Chain chain;
    const std::vector<Json> states = contexts();
    const std::vector<Turn> turns = utterances(states.size());
    const Json history = Json::parse(
        R"([{"role": "user", "content": "打印当前"}, {"role": "assistant", "content": "已开始打印。"}])");

    std::map<int, int> answered;
    for (const Turn& turn : turns) ++answered[chain.run(turn.text, states[turn.context], history)];
    std::vector<double> micros;
    micros.reserve(turns.size() * ROUNDS);
    for (int round = 0; round < ROUNDS; ++round) {
        for (const Turn& turn : turns) {
            const auto start = Clock::now();
            const int handler = chain.run(turn.text, states[turn.context], history);
            micros.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            if (handler < -1) return 2;  // keeps the call from being optimised away
        }
    }
    const double p50 = percentile(micros, 0.5);
    const double p99 = percentile(micros, 0.99);
    std::printf("local chain: %zu utterances x %d rounds, %zu page states\n", turns.size(), ROUNDS,
                states.size());
    for (int i = -1; i < static_cast<int>(NAMES.size()); ++i) {
        std::printf("  %-16s %5d utterances\n", i < 0 ? "no handler" : NAMES[i], answered[i]);
    }
    std::printf("  per utterance    p50 %9.3f us   p99 %9.3f us   max %9.3f us\n", p50, p99,
                *std::max_element(micros.begin(), micros.end()));

    const std::optional<double> floor = cloud_floor_ms();
    if (!floor) return 1;
    std::printf("  round trip       median %9.3f us\n", *floor * 1000.0);
    std::printf("ratio chain p99 / cloud floor: %.4f (goal <= 0.05); p50 / floor: %.4f\n",
                p99 / (*floor * 1000.0), p50 / (*floor * 1000.0));
    return 0;
}
