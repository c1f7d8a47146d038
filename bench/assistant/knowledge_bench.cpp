// Latency of the knowledge search per query, p50 and p99, beside SQLite FTS5 holding the
// same entries (title, keys, answer) in memory with the trigram tokenizer, answering the same
// questions through one prepared statement: the question's trigrams joined by OR, ranked by
// bm25, limit 3. Three classes of question: the table's keys and titles, 300-character
// questions, and prompt_text(q, 4000) of a pasted 200-line list of 5,000 characters (the
// peer takes the same text as one query).
#include "assistant/knowledge/knowledge.h"
#include "core/text.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace kn = vornel::assistant::knowledge;
namespace core = vornel::core;
using Clock = std::chrono::steady_clock;

// A second search engine built from the same entries, kept for the life of main. Its connection
// and its prepared query are both owned here and released in the destructor.
class Fts5Peer {
  public:
    // Loads every knowledge entry into an in-memory FTS5 table and then prepares the one query
    // that search() reuses. Any failure to open, create or prepare throws, so the benchmark never
    // times a half-built peer.
    Fts5Peer() {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
        exec("CREATE VIRTUAL TABLE kb USING fts5(title, keys, answer, tokenize='trigram')");
        sqlite3_stmt* insert = nullptr;
        // One prepared insert is reused for every row. It is bound, stepped and reset once per
        // entry.
        sqlite3_prepare_v2(db_, "INSERT INTO kb(rowid, title, keys, answer) VALUES (?, ?, ?, ?)",
                           -1, &insert, nullptr);
        // The inserts all happen inside one transaction, so the table is written once at COMMIT
        // rather than once per row.
        exec("BEGIN");
        for (std::size_t i = 0; i < kn::KNOWLEDGE.size(); ++i) {
            const auto& e = kn::KNOWLEDGE[i];
            const std::string keys = core::join(e.keys, " ");
            // Rowids start at 1: entry i of the table becomes row i + 1.
            sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(i + 1));
            sqlite3_bind_text(insert, 2, e.title.c_str(), -1, SQLITE_TRANSIENT);
            // SQLITE_TRANSIENT makes SQLite copy the text before the call returns. This matters
            // because keys is a local string that is destroyed at the end of each loop pass.
            sqlite3_bind_text(insert, 3, keys.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, e.answer.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        exec("COMMIT");
        sqlite3_finalize(insert);
        if (sqlite3_prepare_v2(db_,
                               "SELECT rowid FROM kb WHERE kb MATCH ? ORDER BY bm25(kb) LIMIT 3",
                               -1, &query_, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
    }
    ~Fts5Peer() {
        sqlite3_finalize(query_);
        sqlite3_close(db_);
    }

    // The question's distinct trigrams as quoted FTS5 strings joined by OR; empty when the
    // question is shorter than three characters.
    static std::string match_expression(const std::string& question) {
        // Trigrams are formed from the elements of core::chars, not from bytes. For example,
        // "abcd" gives "abc" OR "bcd", and "aaaa" gives "aaa" once.
        const auto chars = core::chars(question);
        std::set<std::string> seen;
        std::string out;
        for (std::size_t i = 0; i + 3 <= chars.size(); ++i) {
            const std::string tri = chars[i] + chars[i + 1] + chars[i + 2];
            if (!seen.insert(tri).second) continue;
            if (!out.empty()) out += " OR ";
            // Double quotes inside a trigram are doubled, so the trigram stays a single FTS5
            // string.
            out += '"' + core::replace(tri, "\"", "\"\"") + '"';
        }
        return out;
    }

    // Returns the number of rows the query yields, which is at most 3 because of LIMIT 3. A
    // question with no trigram returns 0 and skips the query entirely.
    int search(const std::string& question) {
        const std::string expr = match_expression(question);
        if (expr.empty()) return 0;
        sqlite3_bind_text(query_, 1, expr.c_str(), static_cast<int>(expr.size()), SQLITE_TRANSIENT);
        int rows = 0;
        while (sqlite3_step(query_) == SQLITE_ROW) ++rows;
        // The reset lets the next call bind a new expression to the same statement.
        sqlite3_reset(query_);
        return rows;
    }

  private:
    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            // Uses SQLite's message when there is one. That buffer is freed before the throw, so
            // only the copied std::string leaves this function.
            const std::string message = error ? error : "sqlite3_exec";
            sqlite3_free(error);
            throw std::runtime_error(message);
        }
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt* query_ = nullptr;
};

struct Figures {
    double p50_us, p99_us;
};

// Runs every question once untimed, then times each question on its own for the given number of
// rounds. The percentiles come from all those samples pooled together.
Figures time_each(const std::vector<std::string>& questions, int rounds,
                  const std::function<void(const std::string&)>& run) {
    for (const std::string& q : questions) run(q);  // warm-up
    std::vector<double> us;
    for (int r = 0; r < rounds; ++r) {
        for (const std::string& q : questions) {
            const auto t0 = Clock::now();
            run(q);
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    }
    std::sort(us.begin(), us.end());
    // The index is p times the sample count, rounded down and capped at the last sample. For
    // example, 300 questions over 5 rounds give 1,500 samples, so p99 reads index 1,485 and p50
    // reads index 750.
    auto at = [&](double p) {
        return us[std::min(us.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(us.size())))];
    };
    return {at(0.50), at(0.99)};
}

// The last two columns divide the peer's time by ours, so a figure above 1 means our search was
// faster.
void report(const char* name, std::size_t count, const Figures& ours, const Figures& peer) {
    std::printf(
        "%-34s %5zu queries | search p50 %9.1f us  p99 %9.1f us | FTS5 p50 %9.1f us  p99 %9.1f us "
        "| "
        "FTS5/ours p50 %6.1fx  p99 %6.1fx\n",
        name, count, ours.p50_us, ours.p99_us, peer.p50_us, peer.p99_us, peer.p50_us / ours.p50_us,
        peer.p99_us / ours.p99_us);
}

// Lists every title followed by that entry's keys, in table order. Duplicates are kept.
std::vector<std::string> phrases() {
    std::vector<std::string> out;
    for (const auto& e : kn::KNOWLEDGE) {
        out.push_back(e.title);
        for (const auto& k : e.keys) out.push_back(k);
    }
    return out;
}

// Questions of exactly 300 characters: phrases of the table between everyday words.
std::vector<std::string> long_questions(int n) {
    const auto words = phrases();
    const std::vector<std::string> filler = {"请问", "怎么办", "我们寺院", "今天",   "，",
                                             "。",   "然后",   "师父说",   "电脑上", "这个"};
    std::mt19937 rng(42);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        std::string q;
        while (core::length(q) < 300)
            q += (rng() % 3 ? filler[rng() % filler.size()] : words[rng() % words.size()]);
        // The loop can overshoot 300 characters, so the slice trims the question back to exactly
        // 300.
        out.push_back(core::slice(q, 0, 300));
    }
    return out;
}

// Pasted lists of 200 lines and 5,000 characters: names, addresses and a few table phrases.
std::vector<std::string> pasted_lists(int n) {
    const auto words = phrases();
    const std::vector<std::string> surnames = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵"};
    const std::vector<std::string> given = {"建国", "明",   "秀英", "志强",
                                            "桂兰", "海燕", "伟",   "淑珍"};
    std::mt19937 rng(7);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        std::vector<std::string> lines;
        for (int l = 0; l < 200; ++l) {
            std::string line = surnames[rng() % surnames.size()] + given[rng() % given.size()] +
                               " 阳上 " + std::to_string(rng() % 90 + 10) + "号 东山路" +
                               std::to_string(rng() % 900 + 100) + "弄";
            if (l % 25 == 0) line += " " + words[rng() % words.size()];
            lines.push_back(line);
        }
        std::string text = core::join(lines, "\n");
        // Pad or cut to 5,000 characters without breaking the line count.
        while (core::length(text) < 5000) text += "。";
        out.push_back(core::slice(text, 0, 5000));
    }
    return out;
}

}  // namespace

int main() {
    Fts5Peer peer;
    std::printf("knowledge search beside SQLite %s FTS5 (trigram, bm25, limit 3), %zu entries\n",
                sqlite3_libversion(), kn::KNOWLEDGE.size());

    // These short questions are the table's own titles and keys.
    std::vector<std::string> short_qs;
    for (const std::string& p : phrases()) {
        if (core::length(p) >= 3) short_qs.push_back(p);  // the peer's trigrams need 3 characters
    }
    auto ours = [](const std::string& q) {
        volatile auto n = kn::search(q, 3).size();
        (void)n;
    };
    // The peer lambda captures peer by reference. Its result goes into a volatile so that the
    // count is used.
    auto theirs = [&](const std::string& q) {
        volatile int n = peer.search(q);
        (void)n;
    };
    report("keys and titles as questions", short_qs.size(), time_each(short_qs, 20, ours),
           time_each(short_qs, 20, theirs));

    const auto long_qs = long_questions(300);
    report("300-character questions", long_qs.size(), time_each(long_qs, 5, ours),
           time_each(long_qs, 5, theirs));

    // Here our side builds a prompt of at most 4000 from each list, while the peer runs the whole
    // 5,000-character list through search() as one query.
    const auto lists = pasted_lists(20);
    auto prompt = [](const std::string& q) {
        volatile auto n = kn::prompt_text(q, 4000).size();
        (void)n;
    };
    report("prompt_text of a 200-line list", lists.size(), time_each(lists, 5, prompt),
           time_each(lists, 5, theirs));
    return 0;
}
