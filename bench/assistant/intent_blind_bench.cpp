// Accuracy of the local intent classifier on the labelled blind cases (the hand-written
// questions that take no part in tuning), top-1 and top-2, three ways side by side:
// classify (hand rules, long-keyword hit, model ranking), the model ranking alone (_rank),
// and scikit-learn's character n-gram tf-idf with nearest centroid by cosine over the same
// training documents and the same expanded, normalised queries, run by Debian's python3.
#include "assistant/intent/blind_eval.h"
#include "assistant/intent/classifier.h"
#include "assistant/intent/trainer.h"
#include "core/json.h"
#include "bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using vornel::bench::command_output;

namespace intent = vornel::assistant::local_intent;
namespace trainer = vornel::assistant::local_intent::trainer;
using vornel::core::Json;

// Scores the local classifier on the labelled blind cases and sets it beside a peer script. main
// keeps only cases whose label is a string, then counts hits for classify and for _rank alone. It
// writes the normalised training documents and queries as one JSON file into a temporary folder
// and runs the peer over it with python3. It then reads the peer's top-1 and top-2 counts, plain
// and hashed, from its output and prints each as a rate over the same case count. Accuracy holds
// raw hit counts, not rates.
struct Accuracy {
    std::size_t top1 = 0;
    std::size_t top2 = 0;
};

// Both paths are wrapped in single quotes for the shell. The output string is returned as is; main
// reads an empty result as the peer being unavailable.
std::string run_peer(const std::filesystem::path& input) {
    const std::string line =
        "/usr/bin/python3 '" VORNEL_BLIND_PEER_SCRIPT "' '" + input.string() + "'";
    return command_output(line, true);
}

void print_row(const char* name, const Accuracy& a, std::size_t cases) {
    std::printf("%-40s top1=%.3f (%zu)  top2=%.3f (%zu)\n", name,
                static_cast<double>(a.top1) / static_cast<double>(cases), a.top1,
                static_cast<double>(a.top2) / static_cast<double>(cases), a.top2);
}

// Gives 0 when the peer got no case right, so there is no division by zero. For example, 45 hits
// of ours against 30 of theirs gives 1.5.
double ratio(std::size_t ours, std::size_t theirs) {
    return theirs ? static_cast<double>(ours) / static_cast<double>(theirs) : 0.0;
}

}  // namespace

int main() {
    const auto& source = intent::builtin_knowledge();
    intent::ModelCache cache{std::filesystem::path(VORNEL_BUILT_INTENT_MODEL)};
    const intent::IntentClassifier classifier(source, cache);

    const Json list = vornel::assistant::intent_tools::read_case_list(VORNEL_BLIND_CASES);
    std::vector<std::pair<std::string, std::string>> cases;  // (text, expected title)
    // Cases whose label is not a string are dropped, but list.size() still counts them in the "of"
    // total printed below.
    for (const auto& blind : vornel::assistant::eval_intent_blind::blind_cases(list)) {
        if (blind.label.is_string())
            cases.emplace_back(blind.text.get<std::string>(), blind.label.get<std::string>());
    }

    Accuracy full, model;
    Json queries = Json::array(), expected = Json::array();
    for (const auto& [text, label] : cases) {
        // When classify returns nothing, the case is scored as a miss but still counts in the
        // denominator.
        if (const auto hit = classifier.classify(text)) {
            full.top1 += hit->title == label;
            full.top2 += hit->title == label || hit->second == label;
        }
        const intent::RankedList ranked = classifier._rank(text);
        // An empty ranking scores as a miss, and the second entry is read only when there is one.
        if (!ranked.empty()) {
            model.top1 += ranked[0].second == label;
            model.top2 +=
                ranked[0].second == label || (ranked.size() > 1 && ranked[1].second == label);
        }
        // queries and expected grow in step with cases, so index i names the same case for the
        // peer.
        queries.push_back(intent::_norm(intent::_expand(text, source)));
        expected.push_back(label);
    }

    Json labels = Json::array(), documents = Json::array();
    for (const auto& doc : trainer::documents(source)) {
        labels.push_back(doc.label);
        documents.push_back(trainer::norm(doc.text));
    }
    char pattern[] = "/tmp/vornel-intent-blind-bench-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, which is why the pattern is a writable array.
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    std::ofstream(dir / "input.json") << vornel::core::dumps(Json{{"labels", labels},
                                                                  {"documents", documents},
                                                                  {"queries", queries},
                                                                  {"expected", expected}});
    const std::string peer = run_peer(dir / "input.json");
    // The folder can go once the peer has run, because its output is already held in memory.
    std::filesystem::remove_all(dir);

    std::printf("labelled blind cases: %zu (of %zu), titles: %zu\n", cases.size(), list.size(),
                labels.size());
    print_row("classify (rules, keywords, model)", full, cases.size());
    print_row("model ranking alone (_rank)", model, cases.size());
    Json result;
    // A missing or unreadable peer result ends with status 0, after our two rows have been
    // printed.
    if (peer.empty() || !vornel::core::try_loads(peer, result)) {
        std::printf(
            "peer: scikit-learn not available (bash scripts/setup.sh --bench installs it)\n");
        return 0;
    }
    const Accuracy theirs{result["top1"].get<std::size_t>(), result["top2"].get<std::size_t>()};
    print_row("scikit-learn tf-idf char (1,3), cosine", theirs, cases.size());
    const Accuracy hashed{result["hashed_top1"].get<std::size_t>(),
                          result["hashed_top2"].get<std::size_t>()};
    print_row("the same on the model's 384 hashed buckets", hashed, cases.size());
    std::printf(
        "ratios to the peer: classify top1 %.2fx, top2 %.2fx; _rank top1 %.2fx, top2 %.2fx\n",
        ratio(full.top1, theirs.top1), ratio(full.top2, theirs.top2),
        ratio(model.top1, theirs.top1), ratio(model.top2, theirs.top2));
    // A tie with the peer counts as not met.
    std::printf("goal: classify ahead of the peer in top-1: %s\n",
                full.top1 > theirs.top1 ? "met" : "not met");
    return 0;
}
