// The intent model build, from the compiled-in knowledge tables to the written model file
// (documents, hashed features, idf, quantised centroids, compact JSON, atomic write), beside
// scikit-learn's character n-gram tf-idf fit over the same documents, handed to it already
// normalised, run by Debian's python3. Median of 20 runs each, in three rounds that alternate
// the two sides.
#include "assistant/intent/trainer.h"
#include "core/json.h"
#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using vornel::bench::command_output;

namespace trainer = vornel::assistant::local_intent::trainer;
constexpr int RUNS = 20;
constexpr int ROUNDS = 3;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::string run_peer(const std::filesystem::path& docs) {
    const std::string line = "/usr/bin/python3 '" VORNEL_INTENT_PEER_SCRIPT "' '" + docs.string() +
                             "' " + std::to_string(RUNS);
    return command_output(line, true);
}

double time_ours(const vornel::assistant::local_intent::KnowledgeSource& source,
                 const std::filesystem::path& out) {
    std::vector<double> times;
    for (int i = 0; i < RUNS; ++i) {
        const auto start = std::chrono::steady_clock::now();
        trainer::train_to_file(source, out);
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return median(times);
}

}  // namespace

int main() {
    const auto& source = vornel::assistant::local_intent::builtin_knowledge();
    char pattern[] = "/tmp/vornel-intent-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    const auto out = dir / "local_intent_model.json";

    trainer::train_to_file(source, out);  // warm-up: the tables are parsed on first use
    vornel::core::Json docs = vornel::core::Json::array();
    for (const auto& doc : trainer::documents(source)) docs.push_back(trainer::norm(doc.text));
    const auto docs_path = dir / "docs.json";
    std::ofstream(docs_path) << vornel::core::dumps(docs);
    std::printf("documents: %zu, model file: %ju bytes\n", docs.size(),
                static_cast<std::uintmax_t>(std::filesystem::file_size(out)));

    // The two sides take turns, so that a change of the machine's load between rounds meets
    // both; each round gives its own ratio, and the lowest is the figure.
    std::vector<double> ratios;
    for (int round = 1; round <= ROUNDS; ++round) {
        const double ours = time_ours(source, out);
        std::printf("round %d: trainer (tables -> written file), median of %d: %.3f ms\n", round,
                    RUNS, ours * 1e3);
        const std::string peer = run_peer(docs_path);
        vornel::core::Json result;
        if (peer.empty() || !vornel::core::try_loads(peer, result)) {
            std::printf(
                "peer: scikit-learn not available (bash scripts/setup.sh --bench installs it)\n");
            std::filesystem::remove_all(dir);
            return 0;
        }
        const double theirs = result["median_seconds"].get<double>();
        std::printf(
            "round %d: scikit-learn TfidfVectorizer char (1,3) fit_transform, median of %d: "
            "%.3f ms (%s features); %.1fx\n",
            round, RUNS, theirs * 1e3, vornel::core::dumps(result["features"]).c_str(),
            theirs / ours);
        ratios.push_back(theirs / ours);
    }
    std::filesystem::remove_all(dir);
    std::sort(ratios.begin(), ratios.end());
    std::printf("ratio: %.1fx faster in the slowest of %d rounds, %.1fx in the fastest (goal: at "
                "least 20x)\n",
                ratios.front(), ROUNDS, ratios.back());
    return 0;
}
