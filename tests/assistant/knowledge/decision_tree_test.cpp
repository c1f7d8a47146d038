// Troubleshooting workflows: the table's shape, matching a described fault, and walking
// the questions to a result.
#include "assistant/knowledge/decision_tree.h"

#include "core/json.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vornel::assistant::decision_tree {
namespace {

// Dereferences the workflow, the node and its result without checks, so it may only be called with
// ids known to name a result node.
const std::string& result_text(const char* workflow, const char* node) {
    return *find_workflow(workflow)->node(node)->result;
}

TEST(Workflows, TheTableKeepsItsInvariants) {
    // The table holds 33 workflows.
    ASSERT_EQ(WORKFLOWS.size(), 33u);
    int questions = 0, results = 0, nodes = 0;
    std::vector<std::string> priority;
    for (const auto& [id, workflow] : WORKFLOWS) {
        SCOPED_TRACE(id);
        // Priority ids are collected in table iteration order, and that order is pinned by the
        // comparison below.
        if (workflow.priority) priority.push_back(id);
        // Every workflow has between 4 and 14 keywords.
        EXPECT_GE(workflow.keywords.size(), 4u);
        EXPECT_LE(workflow.keywords.size(), 14u);
        const DecisionTreeNode* first = workflow.node(workflow.start);
        ASSERT_NE(first, nullptr);
        // The start node must exist and must ask a question.
        EXPECT_TRUE(first->question.has_value());
        std::set<std::string> ids;
        for (const auto& [node_id, node] : workflow.nodes) {
            // insert reports false on a repeat, so node ids must be unique within a workflow.
            EXPECT_TRUE(ids.insert(node_id).second) << "node id repeated: " << node_id;
            ++nodes;
            // Each node is exactly one of a question or a result, never both or neither.
            EXPECT_NE(node.question.has_value(), node.result.has_value()) << node_id;
            if (node.question) {
                ++questions;
                // Question nodes offer 2 or 3 options. Result nodes offer none.
                EXPECT_GE(node.options.size(), 2u);
                EXPECT_LE(node.options.size(), 3u);
            } else {
                ++results;
                EXPECT_TRUE(node.options.empty());
            }
            for (const DecisionTreeOption& option : node.options) {
                EXPECT_FALSE(option.keys.empty());
                // ASSERT because the next line dereferences option.next.
                ASSERT_TRUE(option.next.has_value());
                // Every option must point to a node in the same workflow.
                EXPECT_NE(workflow.node(*option.next), nullptr) << "missing next " << *option.next;
            }
        }
        // Every node is reachable from the start.
        std::set<std::string> reached{workflow.start};
        std::vector<std::string> todo{workflow.start};
        while (!todo.empty()) {
            const DecisionTreeNode* node = workflow.node(todo.back());
            todo.pop_back();
            // A missing target was already reported above, so it is skipped here.
            if (!node) continue;
            for (const DecisionTreeOption& option : node->options) {
                if (option.next && reached.insert(*option.next).second)
                    todo.push_back(*option.next);
            }
        }
        // Equality means no node is unreachable and no target lies outside the node list.
        EXPECT_EQ(reached, ids);
    }
    // Totals over all workflows: 113 nodes, which is 38 questions plus 75 results.
    EXPECT_EQ(nodes, 113);
    EXPECT_EQ(questions, 38);
    EXPECT_EQ(results, 75);
    EXPECT_EQ(priority,
              (std::vector<std::string>{"array_edit", "name_split", "batch_limit", "phone_ocr",
                                        "assistant_covered", "table_fields"}));
    // The workflows returned directly by the fixed rules in match must exist.
    for (const char* named : {"batch_drift", "phone_form", "startup", "not_print"}) {
        EXPECT_NE(find_workflow(named), nullptr) << named;
    }
}

TEST(Workflows, PiecesNamedByTheirRoleAreWrittenOnce) {
    const std::string& env = result_text("startup", "environment");
    const std::string& install = result_text("vc_runtime", "do_install");
    // The shared download address constants appear inside both the startup environment result and
    // the vc_runtime install result.
    EXPECT_NE(env.find(VC_REDIST_DOWNLOAD_URL), std::string::npos);
    EXPECT_NE(env.find(WEBVIEW2_DOWNLOAD_URL), std::string::npos);
    EXPECT_NE(install.find(VC_REDIST_DOWNLOAD_URL), std::string::npos);
    EXPECT_NE(install.find("不要只复制 .dll 文件。"), std::string::npos);
    EXPECT_NE(result_text("startup", "webview").find("VornelClassic.exe/VornelPrinter.exe 进程"),
              std::string::npos);
    EXPECT_EQ(find_workflow("vc_runtime")->keywords[2], "缺少打印支持组件");
    EXPECT_EQ(*find_workflow("vc_runtime")->node("install")->question,
              "是否提示缺少 mfc140u.dll、msvcp140.dll 或 打印支持组件？");
    EXPECT_NE(result_text("name_split", "ocr").find("例如“王建国李明”拆成“王建国/李明”。"),
              std::string::npos);
}

// Order of match: fixed pair rules, then the priority workflows, then the general pass. "启动" or
// "卡住了" alone matches nothing, because the fixed startup rule needs a start word and a failure
// word together. "黑屏" and "白屏" reach startup without "启动", so they match through startup's
// keywords. "字段不打印" matches nothing because not_print is skipped when "字段" occurs. "手几" and "模版"
// are corrected before matching. "小助手" is rewritten to "AI助手" before matching.
TEST(Match, FixedRulesPriorityPassAndGeneralPass) {
    struct Case {
        const char* text;
        const char* workflow;  // nullptr: nothing
    } cases[] = {
        {"批量打印偏移", "batch_drift"},
        {"批量没打完，越来越偏", "batch_drift"},
        {"手机端提交不了", "phone_form"},
        {"手机提交", "phone_form"},
        {"手机打印", "phone_form"},
        {"软件启动不了", "startup"},
        {"启动器打不开", "startup"},
        {"启动", nullptr},
        {"卡住了", nullptr},
        {"黑屏", "startup"},
        {"白屏", "startup"},
        {"打印空白，批量没打完", "batch_limit"},
        {"小助手被遮住了", "assistant_covered"},
        {"字段不打印", nullptr},
        {"模板图片不打印", "not_print"},
        {"打印机脱机", "printer_offline"},
        {"显示脱机", "printer_offline"},
        {"打印机不工作", "not_print"},
        {"手机打不开", "mobile"},
        {"扫码打不开", "mobile"},
        {"二维码打不开", "qr_refresh"},
        {"连续打印偏移", "offset"},
        {"文字超出边界", "text_overflow"},
        {"模板保存没反应", "not_print"},
        {"手几连不上", "mobile"},
        {"模版保存失败", "template_save"},
        {"spooler停了", "spooler"},
        {"Spooler", nullptr},
        {"你好", nullptr},
        {"", nullptr},
        {" \u3000\t", nullptr},
    };
    for (const Case& c : cases) {
        const auto got = match(c.text);
        if (c.workflow) {
            EXPECT_EQ(got.value_or("<nothing>"), c.workflow) << c.text;
        } else {
            EXPECT_FALSE(got.has_value()) << c.text << " gave " << got.value_or("");
        }
    }
}

// The one-pass matching gives what one substring search per word gives, rule by rule: every
// keyword alone, inside a sentence, after the keyword of another workflow, and the fixed
// rules' words in their pairs.
TEST(Match, OnePassAgreesWithASearchPerWord) {
    const auto occurs = [](const std::string& text, std::string_view word) {
        return text.find(word) != std::string::npos;
    };
    const auto any = [&](const std::string& text, std::initializer_list<std::string_view> words) {
        for (std::string_view word : words)
            if (occurs(text, word)) return true;
        return false;
    };
    const auto reference = [&](const std::string& raw) -> std::optional<std::string> {
        // The text is stripped first, then typo-corrected, then the assistant names are
        // normalised. Empty text is checked only after all three steps.
        std::string value = correct_typos(core::strip(raw));
        value = core::replace(core::replace(value, "小助手", "AI助手"), "智能助手", "AI助手");
        if (value.empty()) return std::nullopt;
        // The three fixed rules are tried in this order, and each needs one word from both of its
        // groups.
        if (occurs(value, "批量") && any(value, {"偏", "漂移", "越来越偏"})) return "batch_drift";
        if (occurs(value, "手机") && any(value, {"提交", "填写", "表单", "手机端"}))
            return "phone_form";
        if (any(value, {"启动", "打不开软件", "启动器"}) &&
            any(value, {"没反应", "卡", "失败", "白屏", "打不开", "不了", "不能"}))
            return "startup";
        const auto has_keyword = [&](const DecisionTreeWorkflow& workflow) {
            for (const std::string& keyword : workflow.keywords)
                if (occurs(value, keyword)) return true;
            return false;
        };
        // The priority pass runs over the whole table before any non-priority workflow is
        // considered, in table order.
        for (const auto& [id, workflow] : WORKFLOWS)
            if (workflow.priority && has_keyword(workflow)) return id;
        for (const auto& [id, workflow] : WORKFLOWS) {
            // In the general pass only, not_print is skipped whenever "字段" occurs, and matching
            // falls through to later workflows.
            if (id == "not_print" && occurs(value, "字段")) continue;
            if (has_keyword(workflow)) return id;
        }
        return std::nullopt;
    };
    // These seeds fire each fixed rule or the 字段 exclusion. The lone words "批量", "手机" and "启动"
    // carry only half of a pair.
    std::vector<std::string> texts = {"批量打印偏了", "手机提交不了", "启动器白屏", "字段打不出来",
                                      "小助手没反应", "批量",         "手机",       "启动"};
    for (const auto& [id, workflow] : WORKFLOWS)
        for (const std::string& keyword : workflow.keywords) {
            texts.push_back(keyword);
            texts.push_back("昨天开始" + keyword + "了，怎么办");
            // The "字段" prefix exercises the not_print exclusion for every keyword.
            texts.push_back("字段" + keyword);
            for (const auto& [other_id, other] : WORKFLOWS)
                texts.push_back(other.keywords.back() + keyword);
        }
    for (const std::string& text : texts) EXPECT_EQ(match(text), reference(text)) << text;
}

TEST(Start, TheFirstQuestionOrNothing) {
    const auto step = start("print_blank");
    ASSERT_TRUE(step.has_value());
    // The first step serialises the workflow, node, title, question and option labels.
    EXPECT_EQ(core::dumps(step->to_json()),
              R"({"workflow": "print_blank", "node": "preview", "title": "打印空白或漏字", )"
              R"("question": "左侧预览图里有内容吗？", "options": ["有", "没有"]})");
    // An unknown or empty workflow id gives nullopt.
    EXPECT_FALSE(start("no_such_workflow").has_value());
    EXPECT_FALSE(start("").has_value());
}

// Cases cover several points. "没有内容" leads to selftest, not to the result "没有" reaches, so the
// choice is not a plain match of the option label. Matching is case-sensitive: "utf-8" is invalid
// while "UTF-8编码" reaches limit. The answer is trimmed, including full-width spaces. Unmatched
// text such as "是的", "1" or "" gives an invalid step whose prompt lists the labels joined by " /
// ".
TEST(Answer, OptionScoresAndTheInvalidChoice) {
    struct Case {
        const char* workflow;
        const char* node;
        const char* text;
        const char* next_question;  // the node asked next, or nullptr
        const char* final_node;     // the result node whose text ends it, or nullptr
        const char* invalid;        // the prompt, or nullptr
    } cases[] = {
        {"print_blank", "preview", "有", "selftest", nullptr, nullptr},
        {"print_blank", "preview", "没有", nullptr, "empty", nullptr},
        {"print_blank", "preview", "没有内容", "selftest", nullptr, nullptr},
        {"print_blank", "selftest", "也不正常", nullptr, "printer", nullptr},
        {"mobile", "wifi", "是的", nullptr, nullptr, "请选择：是 / 不是"},
        {"mobile", "wifi", "不是同一个", nullptr, "firewall", nullptr},
        {"printer_offline", "link", "不正常", nullptr, "queue", nullptr},
        {"not_print", "status", "脱机", nullptr, "offline", nullptr},
        {"print_blank", "preview", "", nullptr, nullptr, "请选择：有 / 没有"},
        {"print_blank", "preview", "1", nullptr, nullptr, "请选择：有 / 没有"},
        {"print_blank", "driver", "有", nullptr, nullptr, "请选择："},
        {"batch_import", "rows", "utf-8", nullptr, nullptr, "请选择：有 / 没有"},
        {"batch_import", "rows", "UTF-8编码", nullptr, "limit", nullptr},
        {"startup", "progress", "卡在80%", nullptr, "webview", nullptr},
        {"array_edit", "scope", "改一格其他也变了", nullptr, "other_change", nullptr},
        {"qr_refresh", "enabled", "打开了", "network", nullptr, nullptr},
        {"batch_import", "header", "对应", "rows", nullptr, nullptr},
        {"batch_one", "rows", "  有\u3000", nullptr, "mode", nullptr},  // trimmed first
        {"batch_one", "rows", "有的", nullptr, nullptr, "请选择：有 / 没有"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.workflow) + "/" + c.node + " <- " + c.text);
        const auto step = answer(c.workflow, c.node, c.text);
        ASSERT_TRUE(step.has_value());
        if (c.next_question) {
            ASSERT_EQ(step->kind, DecisionTreeStep::Kind::question);
            EXPECT_EQ(step->node, c.next_question);
            EXPECT_EQ(step->workflow, c.workflow);
            // A question step carries the text of the node it moves to.
            EXPECT_EQ(step->question, *find_workflow(c.workflow)->node(c.next_question)->question);
        } else if (c.final_node) {
            ASSERT_EQ(step->kind, DecisionTreeStep::Kind::final);
            EXPECT_EQ(step->message, result_text(c.workflow, c.final_node));
            // A final step serialises to only done=true and the result message.
            EXPECT_EQ(core::dumps(step->to_json()),
                      core::dumps(core::Json{{"done", true}, {"message", step->message}}));
        } else {
            ASSERT_EQ(step->kind, DecisionTreeStep::Kind::invalid);
            // An invalid step serialises to done=false, invalid=true and the prompt.
            EXPECT_EQ(core::dumps(step->to_json()),
                      std::string(R"({"done": false, "invalid": true, "message": ")") + c.invalid +
                          "\"}");
        }
    }
    const auto next = answer("print_blank", "preview", "有");
    // The next step's options are the option labels of the selftest node, in order.
    EXPECT_EQ(next->options, (std::vector<std::string>{"正常", "不正常", "没打"}));
    EXPECT_EQ(answer("qr_refresh", "enabled", "打开了")->options,
              (std::vector<std::string>{"是", "不是"}));
    // An unknown node or workflow gives nullopt rather than an invalid step.
    EXPECT_FALSE(answer("print_blank", "no_node", "有").has_value());
    EXPECT_FALSE(answer("no_workflow", "preview", "有").has_value());
    // answer makes no assistant-name replacement: 小助手 stays as typed.
    EXPECT_EQ(answer("assistant_covered", "state", "被遮住")->kind, DecisionTreeStep::Kind::final);
}

struct StandByFixture : ::testing::Test {
    // TearDown resets the corrector after each test, even one that fails, so a swapped corrector
    // never leaks into other tests.
    void TearDown() override { set_typo_corrector(nullptr); }
};

TEST_F(StandByFixture, WithoutTheKnowledgeBaseTextsAreComparedAsTyped) {
    EXPECT_EQ(correct_typos("模版"), "模板");
    // With identity_correct_typos, correct_typos and match compare texts exactly as typed.
    set_typo_corrector(&identity_correct_typos);
    EXPECT_EQ(correct_typos("模版"), "模版");
    // "模版" is no longer turned into "模板", so no keyword occurs.
    EXPECT_FALSE(match("模版保存失败").has_value());
    EXPECT_EQ(match("模板保存失败").value_or(""), "template_save");
    // 脱机 is no longer read as 离线: the keyword 脱机 of printer_offline hits as typed.
    EXPECT_EQ(match("打印机脱机").value_or(""), "printer_offline");
    // answer also goes through the swapped corrector, and "脱机" still reaches the offline result.
    EXPECT_EQ(answer("not_print", "status", "脱机")->message, result_text("not_print", "offline"));
    // Passing nullptr restores the default corrector, so "模版" matches template_save again.
    set_typo_corrector(nullptr);
    EXPECT_EQ(match("模版保存失败").value_or(""), "template_save");
}

}  // namespace
}  // namespace vornel::assistant::decision_tree
