// Matching a described fault to a workflow, and walking its questions.
#include "assistant/knowledge/decision_tree.h"

#include "assistant/knowledge/knowledge.h"
#include "assistant/knowledge/phrase_automaton.h"
#include "core/text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vornel::assistant::decision_tree {

namespace {

// Built by detail::build_workflows on first use. Its order is the table order that match scans and
// that MatchWords::keywords is indexed by.
const std::vector<std::pair<std::string, DecisionTreeWorkflow>>& table() {
    static const auto instance = detail::build_workflows();
    return instance;
}

// A null slot means the knowledge base's corrector is used. The slot is atomic so that
// set_typo_corrector may race with readers.
std::atomic<TypoCorrector>& corrector_slot() {
    static std::atomic<TypoCorrector> slot{nullptr};
    return slot;
}

// Valid UTF-8 is returned unchanged. Otherwise the text is decoded lossily, so the byte searches
// that follow see well-formed text.
std::string well_formed(std::string_view text) {
    if (core::is_valid_utf8(text)) return std::string(text);
    return core::decode_lossy(text);
}

bool occurs(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

// The words match tests, found in one pass over the text: the fixed rules' word groups
// (batch drift: 批量 with a drift word; phone form: 手机 with a form word; start-up: a start
// word with a failure word; the field word that passes over "not_print") and each workflow's
// keywords, in table order. On well-formed text a byte match is a match of whole characters,
// so the answer is that of one substring test per word.
// An empty keyword, which occurs in every text.
constexpr int ALWAYS = -1;

// rules[0..5] are tested in pairs (0 with 1, 2 with 3, 4 with 5) and rules[6] alone. keywords[i]
// belongs to table()[i].
struct MatchWords {
    std::unique_ptr<knowledge::detail::PhraseAutomaton> finder;
    std::array<std::vector<int>, 7> rules;
    std::vector<std::vector<int>> keywords;  // per workflow
};

// Built once on first use. table() is called inside, so the workflows are built before their
// keywords are indexed.
const MatchWords& match_words() {
    static const MatchWords instance = [] {
        MatchWords words;
        std::vector<std::string> phrases;
        std::unordered_map<std::string, int> ids;
        // A word appearing both in a rule group and as a workflow keyword gets one shared id, so a
        // single flag answers both tests.
        const auto id_of = [&](std::string_view phrase) {
            const auto [at, added] =
                ids.emplace(std::string(phrase), static_cast<int>(phrases.size()));
            if (added) phrases.emplace_back(phrase);
            return at->second;
        };
        // The group order must match the indices that match tests; swapping two groups changes
        // which workflow a text yields.
        const std::array<std::vector<std::string_view>, 7> rules = {{
            {"批量"},
            {"偏", "漂移", "越来越偏"},
            {"手机"},
            {"提交", "填写", "表单", "手机端"},
            {"启动", "打不开软件", "启动器"},
            {"没反应", "卡", "失败", "白屏", "打不开", "不了", "不能"},
            {"字段"},
        }};
        for (std::size_t i = 0; i < rules.size(); ++i)
            for (std::string_view word : rules[i]) words.rules[i].push_back(id_of(word));
        for (const auto& [id, workflow] : table()) {
            std::vector<int>& keywords = words.keywords.emplace_back();
            for (const std::string& keyword : workflow.keywords)
                keywords.push_back(keyword.empty() ? ALWAYS : id_of(keyword));
        }
        words.finder = std::make_unique<knowledge::detail::PhraseAutomaton>(phrases);
        return words;
    }();
    return instance;
}

// Trim, then correct typos; match also reads the assistant's nicknames as its name.
std::string normalise(std::string_view text, bool assistant_names) {
    // Decoding comes first so that stripping and correction see valid UTF-8. The nickname rewrite
    // runs on the corrected text.
    std::string value = correct_typos(core::strip(well_formed(text)));
    if (assistant_names) {
        value = core::replace(value, "小助手", "AI助手");
        value = core::replace(value, "智能助手", "AI助手");
    }
    return value;
}

// The options are the first key of each option, or an empty string for an option without keys. The
// question is empty for a node without one.
DecisionTreeStep question_step(std::string_view workflow_id, std::string_view node_id,
                               const DecisionTreeWorkflow& workflow, const DecisionTreeNode& node) {
    DecisionTreeStep step;
    step.kind = DecisionTreeStep::Kind::question;
    step.workflow = std::string(workflow_id);
    step.node = std::string(node_id);
    step.title = workflow.title;
    step.question = node.question.value_or("");
    for (const DecisionTreeOption& option : node.options) {
        step.options.push_back(option.keys.empty() ? std::string() : option.keys.front());
    }
    return step;
}

DecisionTreeStep final_step(std::string message) {
    DecisionTreeStep step;
    step.kind = DecisionTreeStep::Kind::final;
    step.message = std::move(message);
    return step;
}

// How well an answer fits one option: its best key, an exact key worth 100 more than its
// length, a contained key of two or more characters its length.
int option_score(const std::string& text, const DecisionTreeOption& option) {
    int best = 0;
    for (const std::string& key : option.keys) {
        const int n = static_cast<int>(core::length(key));
        int worth = 0;
        if (text == key) {
            worth = n + 100;
        } else if (n >= 2 && occurs(text, key)) {
            worth = n;
        }
        // The best key decides, and key scores are not added together; an option with no matching
        // key scores 0.
        if (worth > best) best = worth;
    }
    return best;
}

}  // namespace

// A reference to the single table, so reading it never copies the workflows.
const std::vector<std::pair<std::string, DecisionTreeWorkflow>>& WORKFLOWS = table();

// A linear search that returns the first node with the id in stored order, or nullptr.
const DecisionTreeNode* DecisionTreeWorkflow::node(std::string_view id) const {
    for (const auto& [node_id, node] : nodes) {
        if (node_id == id) return &node;
    }
    return nullptr;
}

const DecisionTreeWorkflow* find_workflow(std::string_view id) {
    for (const auto& [workflow_id, workflow] : table()) {
        if (workflow_id == id) return &workflow;
    }
    return nullptr;
}

// Each kind writes only its own keys, so a question record carries no "done" key.
core::Json DecisionTreeStep::to_json() const {
    core::Json out = core::Json::object();
    switch (kind) {
        case Kind::question:
            out["workflow"] = workflow;
            out["node"] = node;
            out["title"] = title;
            out["question"] = question;
            out["options"] = options;
            break;
        case Kind::final:
            out["done"] = true;
            out["message"] = message;
            break;
        case Kind::invalid:
            out["done"] = false;
            out["invalid"] = true;
            out["message"] = message;
            break;
    }
    return out;
}

std::string identity_correct_typos(std::string_view text) {
    return std::string(text);
}

void set_typo_corrector(TypoCorrector corrector) {
    corrector_slot().store(corrector);
}

std::string correct_typos(std::string_view text) {
    const TypoCorrector corrector = corrector_slot().load();
    // A null slot falls back to the knowledge base's correction.
    return corrector ? corrector(text) : knowledge::correct_typos(text);
}

std::optional<std::string> match(std::string_view text) {
    const std::string value = normalise(text, true);
    if (value.empty()) return std::nullopt;
    const MatchWords& words = match_words();
    std::vector<std::uint8_t> seen(words.finder->size(), 0);
    std::vector<int> hits;
    words.finder->scan(value, seen, hits);
    const auto any = [&seen](const std::vector<int>& ids) {
        return std::any_of(ids.begin(), ids.end(),
                           [&seen](int id) { return id == ALWAYS || seen[id] != 0; });
    };
    const auto& rule = words.rules;
    // The fixed rules come before any keyword. Example: "批量打印越来越偏" holds 批量 and 偏, so it gives
    // batch_drift whatever keywords it also contains.
    if (any(rule[0]) && any(rule[1])) return "batch_drift";
    if (any(rule[2]) && any(rule[3])) return "phone_form";
    if (any(rule[4]) && any(rule[5])) return "startup";
    const auto& all = table();
    // First pass: priority workflows in table order, ahead of every non-priority workflow.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].second.priority && any(words.keywords[i])) return all[i].first;
    }
    const bool names_field = any(rule[6]);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // A field that does not print is a template question, not a silent printer.
        if (all[i].first == "not_print" && names_field) continue;
        if (any(words.keywords[i])) return all[i].first;
    }
    return std::nullopt;
}

std::optional<DecisionTreeStep> start(std::string_view workflow_id) {
    const DecisionTreeWorkflow* workflow = find_workflow(workflow_id);
    if (!workflow) return std::nullopt;
    // An unknown start node gives a question step with an empty question and no options, not
    // nothing.
    const DecisionTreeNode* first = workflow->node(workflow->start);
    static const DecisionTreeNode empty;
    return question_step(workflow_id, workflow->start, *workflow, first ? *first : empty);
}

std::optional<DecisionTreeStep> answer(std::string_view workflow_id, std::string_view node_id,
                                       std::string_view text) {
    const DecisionTreeWorkflow* workflow = find_workflow(workflow_id);
    if (!workflow) return std::nullopt;
    const DecisionTreeNode* node = workflow->node(node_id);
    if (!node) return std::nullopt;
    // Answers are compared without the nickname rewrite.
    const std::string value = normalise(text, false);

    const DecisionTreeOption* chosen = nullptr;
    // best starts at 0, so an option scoring 0 is never chosen. The strict comparison makes the
    // earlier option win a tie.
    int best = 0;
    for (const DecisionTreeOption& option : node->options) {
        const int score = option_score(value, option);
        if (score > best) {
            best = score;
            chosen = &option;
        }
    }
    if (!chosen) {
        DecisionTreeStep step;
        step.kind = DecisionTreeStep::Kind::invalid;
        step.message = "请选择：";
        // Every option's label is listed with " / " between them; an option without keys adds only
        // its separator.
        for (std::size_t i = 0; i < node->options.size(); ++i) {
            if (i) step.message += " / ";
            if (!node->options[i].keys.empty()) step.message += node->options[i].keys.front();
        }
        return step;
    }
    // An option without `next` ends the workflow with its own result text.
    if (!chosen->next) return final_step(chosen->result);
    const DecisionTreeNode* next = workflow->node(*chosen->next);
    static const DecisionTreeNode empty;
    // An unknown next node is read as an empty node: no result, so a question step with no
    // question or options.
    if (!next) next = &empty;
    // A node's result wins over any question it also holds and ends the workflow.
    if (next->result) return final_step(*next->result);
    return question_step(workflow_id, *chosen->next, *workflow, *next);
}

}  // namespace vornel::assistant::decision_tree
