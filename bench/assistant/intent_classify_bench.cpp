// classify latency per sentence (p50 and p99) over a fixed set of rule, keyword and model
// sentences, with and without a page context, on 1 and 8 threads, beside scikit-learn's
// per-sentence tf-idf transform + cosine against the document vectors + top 2 (the same
// character 1- to 3-gram TfidfVectorizer, sentences handed over as _norm(_expand(s))), run by
// Debian's python3 from the peer script. Also the model path alone, and long inputs of 5 KB,
// 100 KB and 1 MB (a repeated sentence and the knowledge answers), each the fastest of repeated
// calls.
#include "assistant/intent/classifier.h"
#include "assistant/intent/trainer.h"
#include "core/json.h"
#include "core/text.h"
#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using vornel::bench::command_output;

namespace li = vornel::assistant::local_intent;
using vornel::core::Json;
using Clock = std::chrono::steady_clock;

constexpr int ROUNDS = 5;

struct Sentence {
    std::string text;
    Json context;
};

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const std::size_t index =
        std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()));
    return values[index];
}

// The fixed set: the entries' titles and first keys with question words (keyword and rule
// hits), and mixtures of their characters that neither a rule nor a keyword places (the
// model path); every other sentence carries a page context.
std::vector<Sentence> sentence_set(const li::IntentClassifier& classifier,
                                   std::vector<Sentence>& model_only) {
    const Json contexts[] = {
        Json{{"page", "模板编辑"}, {"template", "红纸延生位"}, {"focused_field", "名称"}},
        Json{{"page", "历史记录"}, {"surface", "list"}, {"last_user", "昨天打印的记录"}},
        Json{{"page", "设置"}, {"modal", {{"title", "打印机设置"}}}},
    };
    std::vector<Sentence> out;
    const auto& entries = li::builtin_knowledge().knowledge();
    for (std::size_t i = 0; i < entries.size() && out.size() < 400; i += 2) {
        const auto& e = entries[i];
        if (e.keys.empty()) continue;
        const std::vector<std::string> title = vornel::core::chars(e.title);
        const std::vector<std::string> key = vornel::core::chars(e.keys.front());
        std::string mixed;
        for (std::size_t c = 0; c < std::max(title.size(), key.size()); ++c) {
            if (c % 2 == 0 && c < title.size()) mixed += title[c];
            if (c % 2 == 1 && c < key.size()) mixed += key[c];
        }
        const std::string texts[] = {"请问" + e.keys.front() + "怎么办", mixed + "怎么弄",
                                     e.title + "在哪里"};
        for (const std::string& text : texts) {
            const Json context = out.size() % 2 ? contexts[out.size() % 3] : Json();
            out.push_back({text, context});
            if (classifier._rule(text).empty() && !classifier._keyword_hit(text)) {
                model_only.push_back(out.back());
            }
        }
    }
    return out;
}

std::vector<double> time_each(const li::IntentClassifier& classifier,
                              const std::vector<Sentence>& sentences, int rounds) {
    std::vector<double> latencies;
    latencies.reserve(sentences.size() * static_cast<std::size_t>(rounds));
    for (int r = 0; r < rounds; ++r) {
        for (const Sentence& s : sentences) {
            const auto start = Clock::now();
            const auto hit = classifier.classify(s.text, li::DEFAULT_MIN_SCORE, s.context);
            latencies.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            if (hit && hit->title.empty()) std::abort();  // keeps the call
        }
    }
    return latencies;
}

std::vector<double> time_threads(const li::IntentClassifier& classifier,
                                 const std::vector<Sentence>& sentences, int threads) {
    std::vector<std::vector<double>> each(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            each[static_cast<std::size_t>(t)] = time_each(classifier, sentences, ROUNDS);
        });
    }
    for (auto& w : workers) w.join();
    std::vector<double> all;
    for (const auto& v : each) all.insert(all.end(), v.begin(), v.end());
    return all;
}

// The fastest of repeated calls: on a shared machine the other calls measure the load. At
// least 5 calls, and up to 200 while they take under half a second in all.
double time_long(const li::IntentClassifier& classifier, const std::string& text) {
    double fastest = 0.0, spent = 0.0;
    for (int i = 0; i < 200 && (i < 5 || spent < 0.5); ++i) {
        const auto start = Clock::now();
        classifier.classify(text);
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        fastest = i == 0 ? t : std::min(fastest, t);
        spent += t;
    }
    return fastest;
}

std::string run_peer(const std::filesystem::path& docs, const std::filesystem::path& sentences) {
    const std::string line = "/usr/bin/python3 '" VORNEL_INTENT_CLASSIFY_PEER_SCRIPT "' '" +
                             docs.string() + "' '" + sentences.string() + "' " +
                             std::to_string(ROUNDS);
    return command_output(line, true);
}

}  // namespace

int main() {
    li::ModelCache cache(VORNEL_BUILT_INTENT_MODEL);
    const li::IntentClassifier classifier(li::builtin_knowledge(), cache);
    classifier.classify("打印机怎么设置纸张大小呢");  // loads the model

    std::vector<Sentence> model_only;
    const std::vector<Sentence> sentences = sentence_set(classifier, model_only);
    std::printf("sentences: %zu (model path: %zu), %d rounds each\n", sentences.size(),
                model_only.size(), ROUNDS);

    const std::vector<double> one = time_threads(classifier, sentences, 1);
    const std::vector<double> eight = time_threads(classifier, sentences, 8);
    const std::vector<double> model = time_threads(classifier, model_only, 1);
    const double p50 = percentile(one, 0.5) * 1e6, p99 = percentile(one, 0.99) * 1e6;
    std::printf("classify, 1 thread:   p50 %8.1f us   p99 %8.1f us\n", p50, p99);
    std::printf("classify, 8 threads:  p50 %8.1f us   p99 %8.1f us\n", percentile(eight, 0.5) * 1e6,
                percentile(eight, 0.99) * 1e6);
    std::printf("model path alone:     p50 %8.1f us   p99 %8.1f us\n", percentile(model, 0.5) * 1e6,
                percentile(model, 0.99) * 1e6);

    // Long inputs: the cost must grow with the text and no faster. One text repeats a
    // sentence that every stage reads to its end (no rule or keyword decides, the model
    // ranks); the other is the knowledge answers one after the other, many distinct
    // characters, where the rules decide.
    std::string answers;
    for (const auto& e : li::builtin_knowledge().knowledge()) answers += e.answer;
    // The unit repeated up to size bytes, cut at the last whole character.
    const auto long_text = [](const std::string& unit, std::size_t size) {
        std::string text;
        while (text.size() < size) text += unit;
        text.resize(size);
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
            text.pop_back();
        }
        if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
        return text;
    };
    for (const auto& [name, unit] : {std::pair<const char*, std::string>{"repeated sentence",
                                                                         "模板里的字体怎么调大一点然后打印"},
                                     {"knowledge answers", answers}}) {
        const std::string five_kb = long_text(unit, 5 * 1024);
        const std::string hundred_kb = long_text(unit, 100 * 1024);
        const std::string one_mb = long_text(unit, 1024 * 1024);
        const double t5 = time_long(classifier, five_kb), t100 = time_long(classifier, hundred_kb);
        const double t1m = time_long(classifier, one_mb);
        const auto ratio = [](const std::string& a, const std::string& b) {
            return static_cast<double>(a.size()) / static_cast<double>(b.size());
        };
        std::printf("%s, 5 KB input: %.2f ms, 100 KB input: %.2f ms (%.1fx the time for %.1fx "
                    "the text)\n",
                    name, t5 * 1e3, t100 * 1e3, t100 / t5, ratio(hundred_kb, five_kb));
        std::printf("%s, 1 MB input: %.2f ms (%.1fx the 100 KB time for %.1fx the text)\n", name,
                    t1m * 1e3, t1m / t100, ratio(one_mb, hundred_kb));
    }

    char pattern[] = "/tmp/vornel-intent-classify-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    Json docs = Json::array(), normalised = Json::array();
    for (const auto& doc : li::trainer::documents(li::builtin_knowledge())) {
        docs.push_back(li::trainer::norm(doc.text));
    }
    for (const Sentence& s : sentences) normalised.push_back(li::_norm(li::_expand(s.text)));
    std::ofstream(dir / "docs.json") << vornel::core::dumps(docs);
    std::ofstream(dir / "sentences.json") << vornel::core::dumps(normalised);
    const std::string peer = run_peer(dir / "docs.json", dir / "sentences.json");
    std::filesystem::remove_all(dir);
    Json result;
    if (peer.empty() || !vornel::core::try_loads(peer, result)) {
        std::printf(
            "peer: scikit-learn not available (bash scripts/setup.sh --bench installs it)\n");
        return 0;
    }
    const double peer_p50 = result["p50_us"].get<double>();
    const double peer_p99 = result["p99_us"].get<double>();
    std::printf("scikit-learn transform + cosine + top 2: p50 %8.1f us   p99 %8.1f us\n", peer_p50,
                peer_p99);
    std::printf("ratio (1 thread): p50 %.1fx, p99 %.1fx lower (goal: at least 10x each)\n",
                peer_p50 / p50, peer_p99 / p99);
    return 0;
}
