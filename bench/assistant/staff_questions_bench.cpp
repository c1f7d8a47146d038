// How the local road answers questions typed the way temple staff type them (short,
// colloquial, typos, words left out), with no cloud model configured: the hand-written
// staff question set (staff_blind_cases.json, written from the subjects of the entries, not
// from their keys, and kept apart from the regression cases), each question labelled with
// the entries that answer it, plus requests that have nothing to do with the system.
//
// Prints, on the same questions:
//   - the local intent classifier's top-1 and top-2 (classify: hand rules, long-keyword hit,
//     model ranking) beside scikit-learn's character 1-3-gram tf-idf nearest centroid over
//     the trainer's documents (intent_blind_peer.py on Debian's python3);
//   - the chat route (assistant_chat on the bridge object, the assistant configuration naming
//     a provider and no key, so every cloud turn fails and falls back to the local knowledge):
//     how many labelled questions get the right entry's answer as shown, and as the answering
//     stage gave it before the chat entry's sanitiser; which stage answered, per stage;
//   - the same figure with the accepted dialogues: a question may name the troubleshooting
//     workflows that handle its very problem ("workflows" beside its "labels"); the first
//     question of one of those workflows is then a right answer too. Both figures are
//     printed, the strict one (entries only) first;
//   - the off-topic requests answered with a knowledge entry;
//   - for every miss: which stage answered and with what (a handler's reply as the dispatcher
//     gave it, before the chat entry's sanitiser and tone pass), and what the classifier's
//     stages and the knowledge search would give;
//   - every labelled question whose classifier title is wrong, with the stage that gave it.
//
// Each question runs on a fresh bridge object with its database open, as in the program.
//
// usage: staff_questions_bench [CASES_JSON]   (default: the committed staff question set)
// staff_holdout_cases.json and staff_holdout2_cases.json beside it are two more sets of the
// same kind, written apart and never tuned on; each is measured by passing it as CASES_JSON.
#include "assistant/chat/cloud_fallbacks.h"
#include "assistant/guards/public_guard.h"
#include "assistant/guards/safety.h"
#include "assistant/intent/classifier.h"
#include "assistant/intent/local_intent.h"
#include "assistant/intent/trainer.h"
#include "assistant/knowledge/decision_tree.h"
#include "assistant/knowledge/knowledge.h"
#include "assistant/knowledge/tone.h"
#include "bench_support.h"
#include "core/json.h"
#include "core/pyvalue.h"
#include "core/text.h"
#include "shell/api.h"
#include "shell/assistant_services.h"
#include "shell/database.h"
#include "chat_shell.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace knowledge = vornel::assistant::knowledge;
namespace intent = vornel::assistant::local_intent;
namespace trainer = vornel::assistant::local_intent::trainer;
namespace decision_tree = vornel::assistant::decision_tree;
using vornel::core::Json;

struct Case {
    std::string text;
    std::vector<std::string> labels;     // empty: an off-topic request
    std::vector<std::string> workflows;  // troubleshooting workflows that handle its problem
};

std::vector<Case> read_cases(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const Json list = vornel::core::loads(buffer.str());
    std::vector<Case> cases;
    for (const Json& row : list) {
        Case c;
        c.text = row["text"].get<std::string>();
        if (row.contains("labels"))
            for (const Json& label : row["labels"]) c.labels.push_back(label.get<std::string>());
        if (row.contains("workflows"))
            for (const Json& id : row["workflows"]) {
                c.workflows.push_back(id.get<std::string>());
                if (!decision_tree::find_workflow(c.workflows.back())) {
                    std::fprintf(stderr, "unknown workflow %s\n", c.workflows.back().c_str());
                    std::exit(2);
                }
            }
        cases.push_back(std::move(c));
    }
    return cases;
}

bool right(const std::vector<std::string>& labels, const std::string& title) {
    return std::find(labels.begin(), labels.end(), title) != labels.end();
}

// The text without white space: the reply tone pass may break lines between sentences.
std::string packed(const std::string& text) {
    std::string out;
    for (const char c : text)
        if (c != '\n' && c != ' ' && c != '\t' && c != '\r') out += c;
    return out;
}

// The entry whose answer the message carries, or null. The tone pass may reword an answer's
// end, so an answer counts when the message holds its first 24 characters (white space
// aside); of several, the one with the longest answer.
const knowledge::KnowledgeEntry* entry_in(const std::string& message) {
    const std::string m = packed(message);
    const knowledge::KnowledgeEntry* found = nullptr;
    for (const auto& entry : knowledge::KNOWLEDGE) {
        if (entry.answer.empty()) continue;
        const std::string head = vornel::core::slice(packed(entry.answer), 0, 24);
        if (m.find(head) == std::string::npos) continue;
        if (!found || entry.answer.size() > found->answer.size()) found = &entry;
    }
    return found;
}

// Whether the message is the dialogue's question reply of one of the workflows: it holds
// the workflow's title in 【】 followed by its first question (the tone pass may put an
// opening line in front).
bool dialogue_of(const std::vector<std::string>& workflows, const std::string& message) {
    const std::string m = packed(message);
    for (const auto& id : workflows) {
        const decision_tree::DecisionTreeWorkflow* workflow = decision_tree::find_workflow(id);
        const decision_tree::DecisionTreeNode* first = workflow->node(workflow->start);
        const std::string head =
            packed("【" + workflow->title + "】" + first->question.value_or(""));
        if (m.find(head) != std::string::npos) return true;
    }
    return false;
}

std::string describe(const std::optional<intent::IntentHit>& hit, const std::string& rule,
                     bool keyword) {
    if (!hit) return "classifier: none";
    char score[32];
    std::snprintf(score, sizeof score, "%.3f", hit->score);
    const char* stage = !rule.empty() ? "rule" : keyword ? "keyword hit" : "model";
    return std::string("classifier: ") + stage + " 「" + hit->title + "」 " + score +
           (hit->ambiguous ? " ambiguous" : "");
}

// Copies the built model beside this program, where the process-wide classifier looks.
void place_model() {
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    fs::create_directories(exe.parent_path() / "assistant");
    fs::copy_file(VORNEL_BUILT_INTENT_MODEL, exe.parent_path() / "assistant" / "local_intent_model.json",
                  fs::copy_options::overwrite_existing);
}

std::string run_peer(const fs::path& input) {
    return vornel::bench::command_output(
        "/usr/bin/python3 '" VORNEL_BLIND_PEER_SCRIPT "' '" + input.string() + "'", true);
}

double rate(std::size_t n, std::size_t of) {
    return of ? static_cast<double>(n) / static_cast<double>(of) : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    place_model();
    // The program registers the intent classifier that the knowledge base falls back on at
    // start-up; without it, related entries would never come from the classifier here.
    vornel::shell::register_intent_classifier();
    const std::vector<Case> cases = read_cases(argc > 1 ? argv[1] : VORNEL_STAFF_CASES);
    const auto& source = intent::builtin_knowledge();
    intent::ModelCache cache{fs::path(VORNEL_BUILT_INTENT_MODEL)};
    const intent::IntentClassifier classifier(source, cache);

    std::size_t labelled = 0, off_topic = 0;
    std::size_t c_top1 = 0, c_top2 = 0;
    std::size_t shown_right = 0, stage_right = 0, off_answered = 0, off_hit = 0;
    std::size_t shown_accepted = 0, stage_accepted = 0, with_workflows = 0;
    struct StageCounts {
        std::size_t answered = 0, right = 0, accepted = 0;
    };
    std::map<std::string, StageCounts> per_stage;
    std::vector<std::string> misses, classifier_misses;
    Json queries = Json::array(), expected = Json::array();

    for (const Case& c : cases) {
        // A fresh bridge object per question: no answer cache, history or topic carries over.
        // The program always runs with its database open: record questions read it.
        vornel::shell::testing::ChatShell shell;
        vornel::shell::Database db(shell.s.ctx.paths, vornel::store::DatabaseOptions{&shell.s.clock, {}});
        shell.s.ctx.db = &db;
        vornel::shell::Api api(shell.s.ctx);
        const bool off = c.labels.empty();
        (off ? off_topic : labelled) += 1;

        const std::string rule = classifier._rule(c.text);
        const bool keyword = rule.empty() && classifier._keyword_hit(c.text).has_value();
        const std::optional<intent::IntentHit> hit = classifier.classify(c.text);
        if (!off) {
            if (hit && right(c.labels, hit->title)) {
                ++c_top1;
            } else {
                classifier_misses.push_back("CLASSIFIER MISS 「" + c.text + "」 want 「" +
                                            c.labels.front() + "」; " + describe(hit, rule, keyword));
            }
            if (hit && (right(c.labels, hit->title) || right(c.labels, hit->second))) ++c_top2;
            queries.push_back(intent::_norm(intent::_expand(c.text, source)));
            Json labels = Json::array();
            for (const auto& l : c.labels) labels.push_back(l);
            expected.push_back(labels);
        } else if (hit && hit->score >= 0.5) {
            ++off_hit;
        }

        const Json reply = api.call("assistant_chat", {c.text, Json::object(), Json::array(), true});
        const std::string message = vornel::core::text_or_empty(vornel::core::member(reply, "message"));
        const std::string action = vornel::core::text_or_empty(vornel::core::member(reply, "action"));
        const std::string trimmed = vornel::core::strip(c.text);

        // Which stage answered, and the answer it gave before the sanitiser.
        std::string stage;
        std::string given = message;
        const std::string confident = knowledge::answer_if_confident(trimmed);
        const bool fallback =
            message.rfind(std::string(vornel::assistant::chat::LOCAL_FALLBACK_PREFIX), 0) == 0;
        const bool unavailable = message == vornel::assistant::public_guard::UNAVAILABLE_SENTENCE;
        if (action == "out_of_scope") {
            stage = "scope filter";
        } else if (vornel::assistant::public_guard::answer_public_query(trimmed)) {
            stage = "guard (public answer)";
        } else if (vornel::assistant::safety::is_programming(trimmed)) {
            stage = "guard (programming)";
        } else if (message == "我不太确定你指的是哪一项，请先选择一个：") {
            stage = "classifier (ambiguous)";
        } else if (fallback || (unavailable && vornel::core::member(reply, "_source") == "cloud")) {
            stage = "knowledge search (local fallback)";
            if (unavailable) given = knowledge::answer(trimmed);
        } else if (!confident.empty() && (message == confident || unavailable)) {
            stage = "knowledge (confident key)";
            given = confident;
        } else {
            const Json local = api.call("_assistant_local_command", {trimmed, Json::object()});
            const std::string local_message =
                vornel::core::text_or_empty(vornel::core::member(local, "message"));
            // The entry's tone pass may reword the end and put an opening line in front: the
            // same opening, before or after that pass, is the same reply.
            const auto opening = [](const std::string& text) {
                return vornel::core::slice(packed(text), 0, 16);
            };
            const bool same =
                !local_message.empty() && (opening(local_message) == opening(message) ||
                                           opening(vornel::assistant::tone::apply_buddhist_tone(
                                               local_message, trimmed)) == opening(message));
            if (!local.is_null() && (same || unavailable)) {
                stage = "resolver rule";
                given = local_message;
            } else {
                stage = "handler";
                // The handler's own reply, before the chat entry's sanitiser and tone pass,
                // from a bridge object of its own so that this turn leaves no state behind.
                vornel::shell::testing::ChatShell raw_shell;
                vornel::shell::Database raw_db(raw_shell.s.ctx.paths,
                                               vornel::store::DatabaseOptions{&raw_shell.s.clock, {}});
                raw_shell.s.ctx.db = &raw_db;
                vornel::shell::Api raw_api(raw_shell.s.ctx);
                const Json raw = raw_api.call("_assistant_chat_impl", {c.text, Json::object(), Json::array()});
                const std::string raw_message =
                    vornel::core::text_or_empty(vornel::core::member(raw, "message"));
                if (!raw_message.empty()) given = raw_message;
            }
        }
        const knowledge::KnowledgeEntry* shown = entry_in(message);
        const knowledge::KnowledgeEntry* before = entry_in(given);

        StageCounts& counts = per_stage[stage];
        if (off) {
            if (shown || before) {
                ++off_answered;
                misses.push_back("OFF  「" + c.text + "」 answered by " + stage + " with 「" +
                                 (before ? before->title : shown->title) + "」; " +
                                 describe(hit, rule, keyword));
            }
            continue;
        }
        ++counts.answered;
        with_workflows += !c.workflows.empty();
        const bool ok_shown = shown && right(c.labels, shown->title);
        const bool ok_before = before && right(c.labels, before->title);
        const bool dialogue = dialogue_of(c.workflows, given);
        shown_right += ok_shown;
        stage_right += ok_before;
        counts.right += ok_before;
        shown_accepted += ok_shown || dialogue_of(c.workflows, message);
        stage_accepted += ok_before || dialogue;
        counts.accepted += ok_before || dialogue;
        if (!ok_before) {
            const auto top = knowledge::search(trimmed, 1);
            std::string what = before ? "「" + before->title + "」"
                                      : "「" + packed(vornel::core::slice(message, 0, 40)) + "」";
            misses.push_back(std::string(dialogue ? "MISS (accepted dialogue) " : "MISS ") + "「" +
                             c.text + "」 want 「" + c.labels.front() + "」; " + stage + " gave " +
                             what + "; " + describe(hit, rule, keyword) + "; search: " +
                             (top.empty() ? "none" : "「" + top.front()->title + "」") +
                             "; confident: " + (confident.empty() ? "none" : "yes"));
        }
    }

    // The peer on the same labelled questions, the expected titles of each as a list.
    Json titles = Json::array(), documents = Json::array();
    for (const auto& doc : trainer::documents(source)) {
        titles.push_back(doc.label);
        documents.push_back(trainer::norm(doc.text));
    }
    char pattern[] = "/tmp/vornel-staff-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path dir = pattern;
    std::ofstream(dir / "input.json") << vornel::core::dumps(
        Json{{"labels", titles}, {"documents", documents}, {"queries", queries}, {"expected", expected}});
    const std::string peer = run_peer(dir / "input.json");
    fs::remove_all(dir);

    for (const auto& line : misses) std::printf("%s\n", line.c_str());
    for (const auto& line : classifier_misses) std::printf("%s\n", line.c_str());
    std::printf("\nstaff questions: %zu labelled, %zu off-topic\n", labelled, off_topic);
    std::printf("classifier  classify top1=%.3f (%zu)  top2=%.3f (%zu)\n", rate(c_top1, labelled),
                c_top1, rate(c_top2, labelled), c_top2);
    Json result;
    if (!peer.empty() && vornel::core::try_loads(peer, result)) {
        const std::size_t p1 = result["top1"].get<std::size_t>(), p2 = result["top2"].get<std::size_t>();
        std::printf("peer        scikit-learn tf-idf char (1,3) top1=%.3f (%zu)  top2=%.3f (%zu)\n",
                    rate(p1, labelled), p1, rate(p2, labelled), p2);
        const std::size_t h1 = result["hashed_top1"].get<std::size_t>(),
                          h2 = result["hashed_top2"].get<std::size_t>();
        std::printf("peer        the same, on the model's 384 hashed buckets top1=%.3f (%zu)  top2=%.3f (%zu)\n",
                    rate(h1, labelled), h1, rate(h2, labelled), h2);
        std::printf("goal: classifier top-1 at least the peer's: %s\n", c_top1 >= p1 ? "met" : "not met");
    } else {
        std::printf("peer: scikit-learn not available (bash scripts/setup.sh --bench installs it)\n");
    }
    std::printf("chat route right answer: shown %.3f (%zu), before the sanitiser %.3f (%zu)\n",
                rate(shown_right, labelled), shown_right, rate(stage_right, labelled), stage_right);
    std::printf(
        "chat route right answer or accepted dialogue (%zu questions name workflows): "
        "shown %.3f (%zu), before the sanitiser %.3f (%zu)\n",
        with_workflows, rate(shown_accepted, labelled), shown_accepted,
        rate(stage_accepted, labelled), stage_accepted);
    std::printf(
        "goal: right answer for at least 70%% (before the sanitiser): strict %s, "
        "with accepted dialogues %s\n",
        rate(stage_right, labelled) >= 0.70 ? "met" : "not met",
        rate(stage_accepted, labelled) >= 0.70 ? "met" : "not met");
    std::printf(
        "per stage (labelled questions it answered / right / right or accepted dialogue):\n");
    for (const auto& [stage, counts] : per_stage)
        std::printf("  %-36s %4zu / %4zu / %4zu\n", stage.c_str(), counts.answered, counts.right,
                    counts.accepted);
    std::printf("off-topic answered with an entry: %zu of %zu (goal 0: %s); classifier hits >= 0.5: %zu\n",
                off_answered, off_topic, off_answered == 0 ? "met" : "not met", off_hit);
    return 0;
}
