// Local, multi-step troubleshooting: a known fault is recognised from the user's own words,
// a few multiple-choice questions follow, and one piece of advice ends the workflow.
//
// Each workflow is a small state machine of question nodes and result nodes; the position in
// it belongs to the caller, which passes the workflow and node ids back with every answer.
// The table is built once and only read: every function may run on any thread.
#pragma once

#include "core/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornel::assistant::decision_tree {

// One answer of a question. The first key is the option's label. An option without `next`
// ends the workflow with its own result text.
struct DecisionTreeOption {
    std::vector<std::string> keys;
    std::optional<std::string> next;
    std::string result;
};

// A question node (question and options) or a result node (result).
struct DecisionTreeNode {
    std::optional<std::string> question;
    std::vector<DecisionTreeOption> options;
    std::optional<std::string> result;
};

struct DecisionTreeWorkflow {
    std::string title;
    std::vector<std::string> keywords;
    std::string start;
    std::vector<std::pair<std::string, DecisionTreeNode>> nodes;  // in stored order
    bool priority = false;

    const DecisionTreeNode* node(std::string_view id) const;
};

// What start and answer return: the next question, the final advice, or the prompt to
// choose again. to_json gives the record as it is handed on, keys in this order:
//   question: workflow, node, title, question, options
//   final:    done (true), message
//   invalid:  done (false), invalid (true), message
struct DecisionTreeStep {
    enum class Kind { question, final, invalid };
    Kind kind = Kind::question;
    std::string workflow;
    std::string node;
    std::string title;
    std::string question;
    std::vector<std::string> options;
    std::string message;

    core::Json to_json() const;
};

// The workflows in table order, which is the order match scans them in.
extern const std::vector<std::pair<std::string, DecisionTreeWorkflow>>& WORKFLOWS;
const DecisionTreeWorkflow* find_workflow(std::string_view id);

namespace detail {
std::vector<std::pair<std::string, DecisionTreeWorkflow>> build_workflows();  // workflows.cpp
}  // namespace detail

// The download pages and names the workflow texts quote.
inline constexpr std::string_view VC_REDIST_DOWNLOAD_URL =
    "https://aka.ms/vs/17/release/vc_redist.x64.exe";
inline constexpr std::string_view WEBVIEW2_DOWNLOAD_URL =
    "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

// The id of the workflow that fits the message, or nothing.
std::optional<std::string> match(std::string_view text);
// The first question of the workflow, or nothing for an unknown id.
std::optional<DecisionTreeStep> start(std::string_view workflow_id);
// The step after the user's answer at the given question node, or nothing for an unknown
// workflow or node.
std::optional<DecisionTreeStep> answer(std::string_view workflow_id, std::string_view node_id,
                                       std::string_view text);

// The typo correction applied before every comparison: the knowledge base's, or, where the
// knowledge base is not available, the stand-by that returns the text unchanged.
std::string correct_typos(std::string_view text);
using TypoCorrector = std::string (*)(std::string_view);
// Replaces the corrector (nullptr restores the knowledge base's); the case of a knowledge
// base that is not available is this with identity_correct_typos.
void set_typo_corrector(TypoCorrector corrector);
// The stand-by.
std::string identity_correct_typos(std::string_view text);

}  // namespace vornel::assistant::decision_tree
