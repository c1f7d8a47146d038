// Knowledge tables and retrieval. The tables are parsed from the embedded data file once;
// the normalised form of every key and title is computed at the same time, since it depends
// on the constant tables alone.
//
// search scores in one pass: the distinct normalised keys and titles form one phrase
// automaton, so a single scan of the corrected question tells which phrases occur in it;
// the expansion's canonical phrases are fixed texts whose phrases are found at start-up, so
// the expansion text itself is never built. Each phrase then adds its points to the entries
// that use it. The result equals scoring every key of every entry against the texts, which
// detail::reference_search does and the tests compare over generated questions.
#include "assistant/knowledge/knowledge.h"

#include "assistant/knowledge/phrase_automaton.h"

#include "core/json.h"
#include "core/regex.h"
#include "core/text.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>

namespace vornel::assistant::knowledge {

namespace detail {
std::string_view knowledge_json();  // the embedded data file (generated source)
}  // namespace detail

namespace {

using core::Json;

// A key or title in the compared form, with its length in code points.
struct Phrase {
    std::string text;
    int length = 0;
    // A key that holds a wrong form of the typo table (an entry about typing errors names
    // them): it is kept as written and compared with the question as typed, since corrected
    // it would be a word of other entries ("二围码" read as "二维码") and take their questions.
    // A key whose corrected form is a word of its own entry's title is corrected as usual.
    bool as_written = false;
};

struct PreparedEntry {
    std::vector<Phrase> keys;  // non-empty normalised keys, in key order
    Phrase title;              // empty when the title normalises to nothing
};

// Where a distinct phrase is used: as a key of an entry (once per use) or as its title.
struct PhraseUse {
    std::uint32_t entry;
    bool title;
};

struct PhraseIndex {
    std::vector<std::string> phrases;
    std::vector<int> lengths;
    std::vector<std::vector<PhraseUse>> uses;  // per phrase, in table and key order
    std::unordered_map<std::string, int> by_text;
    std::vector<std::vector<int>> canonical_hits;  // per alias row: phrases in its canonical phrase
    std::vector<std::vector<int>> alias_rows;      // per distinct lower-cased alias: its rows
};

struct Tables {
    TextMap typo_map;
    TextMap aliases;
    std::vector<std::pair<std::string, std::string>> aliases_lower;  // both sides lower-cased
    std::vector<KnowledgeEntry> knowledge;
    std::vector<PreparedEntry> prepared;
    PhraseIndex index;
    std::unique_ptr<detail::PhraseAutomaton> phrase_finder;
    std::unique_ptr<detail::PhraseAutomaton> alias_finder;  // over the lower-cased aliases
    // The keys kept as written, with their entries, in table and key order.
    std::vector<std::pair<std::uint32_t, Phrase>> written_keys;
};

TextMap read_map(const Json& rows) {
    TextMap out;
    out.reserve(rows.size());
    for (const Json& row : rows)
        out.emplace_back(row.at(0).get<std::string>(), row.at(1).get<std::string>());
    return out;
}

std::string apply_typos(const TextMap& typo_map, std::string text) {
    for (const auto& [wrong, right] : typo_map) {
        if (core::contains(text, wrong)) text = core::replace(text, wrong, right);
    }
    return text;
}

// Compared texts must be well-formed Unicode; a text with bad bytes is read with
// each bad part as U+FFFD, so no step (the regular expressions above all) can fail on it.
std::string well_formed(std::string_view text) {
    if (core::is_valid_utf8(text)) return std::string(text);
    return core::decode_lossy(text);
}

const TextMap NO_TYPOS;

// Whether a key that the typo table changes still names its own entry's subject once
// corrected: the offline printer's 脱机, read as 离线, is a word of its own title. Such a key
// is corrected like any other; the others (an entry about typing errors quoting 二围码, which
// corrected is 二维码) are compared as written, see Phrase::as_written.
bool names_own_subject(const std::string& corrected_key, const std::string& corrected_title) {
    return core::contains(corrected_title, corrected_key);
}

std::string norm_with(const TextMap& typo_map, std::string_view text) {
    std::string t = apply_typos(typo_map, well_formed(text));
    t = core::strip(t);
    t = core::replace(t, "小助手", "AI助手");
    t = core::replace(t, "智能助手", "AI助手");
    t = core::lower(t);
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    return t;
}

Phrase phrase(std::string text) {
    Phrase p;
    p.length = static_cast<int>(core::length(text));
    p.text = std::move(text);
    return p;
}

int phrase_id(PhraseIndex& index, const Phrase& p) {
    auto [it, added] = index.by_text.emplace(p.text, static_cast<int>(index.phrases.size()));
    if (added) {
        index.phrases.push_back(p.text);
        index.lengths.push_back(p.length);
        index.uses.emplace_back();
    }
    return it->second;
}

void build_index(Tables& t) {
    PhraseIndex& index = t.index;
    for (std::size_t i = 0; i < t.prepared.size(); ++i) {
        const auto entry = static_cast<std::uint32_t>(i);
        for (const Phrase& k : t.prepared[i].keys) {
            if (k.as_written) {
                t.written_keys.push_back({entry, k});
                continue;
            }
            index.uses[static_cast<std::size_t>(phrase_id(index, k))].push_back({entry, false});
        }
        if (!t.prepared[i].title.text.empty()) {
            index.uses[static_cast<std::size_t>(phrase_id(index, t.prepared[i].title))].push_back(
                {entry, true});
        }
    }
    t.phrase_finder = std::make_unique<detail::PhraseAutomaton>(index.phrases);
    std::vector<std::string> aliases;
    std::unordered_map<std::string, int> alias_ids;
    for (std::size_t row = 0; row < t.aliases_lower.size(); ++row) {
        const std::string& alias = t.aliases_lower[row].first;
        if (alias.empty()) continue;  // the table has none; an empty alias would occur anywhere
        auto [it, added] = alias_ids.emplace(alias, static_cast<int>(aliases.size()));
        if (added) {
            aliases.push_back(alias);
            index.alias_rows.emplace_back();
        }
        index.alias_rows[static_cast<std::size_t>(it->second)].push_back(static_cast<int>(row));
    }
    t.alias_finder = std::make_unique<detail::PhraseAutomaton>(aliases);
    for (const auto& [alias, canonical] : t.aliases_lower) {
        std::vector<std::uint8_t> seen(index.phrases.size(), 0);
        std::vector<int> hits;
        t.phrase_finder->scan(canonical, seen, hits);
        index.canonical_hits.push_back(std::move(hits));
    }
}

Tables build_tables() {
    const Json data = core::loads(detail::knowledge_json());
    Tables t;
    // The typo map first: the alias rows and the prepared keys are read through it.
    t.typo_map = read_map(data.at("TYPO_MAP"));
    t.aliases = read_map(data.at("ALIASES"));
    for (const auto& [alias, canonical] : t.aliases) {
        t.aliases_lower.emplace_back(core::lower(alias), core::lower(canonical));
    }
    for (const Json& row : data.at("KNOWLEDGE")) {
        KnowledgeEntry entry;
        entry.keys = row.at("keys").get<std::vector<std::string>>();
        entry.title = row.at("title").get<std::string>();
        entry.answer = row.at("answer").get<std::string>();
        PreparedEntry prepared;
        prepared.title = phrase(norm_with(t.typo_map, entry.title));
        for (const std::string& key : entry.keys) {
            std::string k = norm_with(t.typo_map, key);
            std::string written = norm_with(NO_TYPOS, key);
            if (k.empty()) continue;
            if (written != k && !names_own_subject(k, prepared.title.text)) {
                Phrase p = phrase(std::move(written));
                p.as_written = true;
                prepared.keys.push_back(std::move(p));
            } else {
                prepared.keys.push_back(phrase(std::move(k)));
            }
        }
        t.knowledge.push_back(std::move(entry));
        t.prepared.push_back(std::move(prepared));
    }
    build_index(t);
    return t;
}

const Tables& tables() {
    static const Tables instance = build_tables();
    return instance;
}

bool occurs(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

struct Scored {
    std::size_t index;
    int score;
};

std::vector<const KnowledgeEntry*> rank(std::vector<Scored> kept, int limit) {
    // Equal scores keep table order: the list is built in table order and the sort is stable.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });
    std::vector<const KnowledgeEntry*> out;
    const auto& entries = tables().knowledge;
    for (const Scored& s : kept) {
        if (static_cast<int>(out.size()) >= limit) break;
        out.push_back(&entries[s.index]);
    }
    return out;
}

std::shared_ptr<const IntentClassifier> registered_classifier(
    const std::shared_ptr<const IntentClassifier>* replace = nullptr) {
    static std::atomic<std::shared_ptr<const IntentClassifier>> classifier;
    if (replace) classifier.store(*replace);
    return classifier.load();
}

// The points of a key kept as written, against the question as typed (normalised without the
// typo table): the exact and the contained rules, on that text alone.
int written_points(const Phrase& k, const std::string& typed) {
    if (k.text == typed) return 4 * k.length + 20;
    if (occurs(typed, k.text)) return 2 * k.length + (k.length >= 4 ? 6 : 0);
    return 0;
}

// The score of every entry for the normalised question q (typed: the same question normalised
// without the typo table), in one pass over the question.
std::vector<int> score_all(const Tables& t, const std::string& q, const std::string& typed) {
    const PhraseIndex& index = t.index;
    const std::size_t n = index.phrases.size();
    // The expansion's first piece: the question through the typo table once more.
    const std::string corrected = apply_typos(t.typo_map, q);

    std::vector<std::uint8_t> in_corrected(n, 0), in_question(n, 0), in_expansion(n, 0),
        visited(n, 0);
    std::vector<int> corrected_hits, question_hits;
    t.phrase_finder->scan(corrected, in_corrected, corrected_hits);
    if (corrected == q) {
        in_question = in_corrected;
        question_hits = corrected_hits;
    } else {
        t.phrase_finder->scan(q, in_question, question_hits);
    }
    in_expansion = in_corrected;
    std::vector<int> expansion_hits = corrected_hits;
    std::vector<std::uint8_t> alias_seen(t.alias_finder->size(), 0);
    std::vector<int> alias_hits;
    t.alias_finder->scan(corrected, alias_seen, alias_hits);
    for (int alias : alias_hits) {
        for (int row : index.alias_rows[static_cast<std::size_t>(alias)]) {
            for (int pid : index.canonical_hits[static_cast<std::size_t>(row)]) {
                if (!in_expansion[static_cast<std::size_t>(pid)]) {
                    in_expansion[static_cast<std::size_t>(pid)] = 1;
                    expansion_hits.push_back(pid);
                }
            }
        }
    }
    const auto exact_it = index.by_text.find(q);
    const int exact = exact_it == index.by_text.end() ? -1 : exact_it->second;

    std::vector<int> scores(t.knowledge.size(), 0);
    auto add = [&](int pid) {
        const auto p = static_cast<std::size_t>(pid);
        if (visited[p]) return;
        visited[p] = 1;
        const int len = index.lengths[p];
        for (const PhraseUse& use : index.uses[p]) {
            int points = 0;
            if (use.title) {
                if (in_expansion[p]) points = 2 * len + 4;
            } else if (pid == exact) {
                points = 4 * len + 20;
            } else if (in_expansion[p]) {
                points = 2 * len + (len >= 4 ? 6 : 0);
            } else if (len >= 3 && in_question[p]) {
                points = len;
            }
            scores[use.entry] += points;
        }
    };
    for (int pid : expansion_hits) add(pid);
    for (int pid : question_hits) add(pid);
    if (exact >= 0) add(exact);
    for (const auto& [entry, k] : t.written_keys) scores[entry] += written_points(k, typed);
    return scores;
}

}  // namespace

const std::vector<KnowledgeEntry>& KNOWLEDGE = tables().knowledge;
const TextMap& TYPO_MAP = tables().typo_map;
const TextMap& ALIASES = tables().aliases;

std::string correct_typos(std::string_view text) {
    return apply_typos(tables().typo_map, std::string(text));
}

std::string _norm(std::string_view text) {
    return norm_with(tables().typo_map, text);
}

std::string _expand(std::string_view normalised_question) {
    const Tables& t = tables();
    const std::string corrected = apply_typos(t.typo_map, well_formed(normalised_question));
    std::string out = corrected;
    for (const auto& [alias, canonical] : t.aliases_lower) {
        if (occurs(corrected, alias)) {
            out += ' ';
            out += canonical;
        }
    }
    return out;
}

std::vector<std::string> _query_parts(std::string_view text) {
    static const core::Regex separators(
        "[，,。；;、\n]|而且|并且|还有|另外|同时|顺便|以及|但是|然后|如果");
    const std::string value = core::strip(well_formed(text));
    if (value.empty()) return {};
    std::vector<std::string> out;
    for (const std::string& piece : separators.split(value)) {
        if (core::length(_norm(piece)) >= 2) out.push_back(core::strip(piece));
    }
    return out;
}

std::vector<const KnowledgeEntry*> search(std::string_view text, int limit) {
    const std::string q = _norm(text);
    if (q.empty() || limit <= 0) return {};
    const Tables& t = tables();
    std::vector<int> scores = score_all(t, q, norm_with(NO_TYPOS, text));
    std::vector<Scored> kept;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        if (scores[i] > 0) kept.push_back({i, scores[i]});
    }
    return rank(std::move(kept), limit);
}

std::vector<const KnowledgeEntry*> search_multi(std::string_view text, int limit) {
    std::vector<const KnowledgeEntry*> out;
    if (limit <= 0) return out;
    std::vector<std::string> seen;
    std::vector<std::string> parts{std::string(text)};
    for (std::string& clause : _query_parts(text)) parts.push_back(std::move(clause));
    for (const std::string& part : parts) {
        for (const KnowledgeEntry* entry : search(part, 2)) {
            if (std::find(seen.begin(), seen.end(), entry->title) != seen.end()) continue;
            seen.push_back(entry->title);
            out.push_back(entry);
            if (static_cast<int>(out.size()) >= limit) return out;
        }
    }
    return out;
}

std::string prompt_text(std::string_view text, int max_chars) {
    const auto entries = search_multi(text, 5);
    if (entries.empty()) return "";
    std::string all;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) all += '\n';
        all += "【";
        all += entries[i]->title;
        all += "】";
        all += entries[i]->answer;
    }
    // A negative limit counts from the end, as a slice does.
    return core::slice(all, 0, max_chars);
}

std::string answer_if_confident(std::string_view text) {
    const std::string q = _norm(text);
    if (q.empty()) return "";
    const std::string typed = norm_with(NO_TYPOS, text);
    const Tables& t = tables();
    const std::string* best = nullptr;
    int best_len = 0;
    for (std::size_t i = 0; i < t.prepared.size(); ++i) {
        for (const Phrase& k : t.prepared[i].keys) {
            const std::string& question = k.as_written ? typed : q;
            if (k.text == question) return t.knowledge[i].answer;
            if (k.length >= 5 && k.length > best_len && occurs(question, k.text)) {
                best = &t.knowledge[i].answer;
                best_len = k.length;
            }
        }
    }
    return best ? *best : std::string();
}

std::string answer(std::string_view text) {
    const auto found = search(text, 1);
    return found.empty() ? std::string() : found.front()->answer;
}

void set_intent_classifier(IntentClassifier classifier) {
    std::shared_ptr<const IntentClassifier> next;
    if (classifier) next = std::make_shared<const IntentClassifier>(std::move(classifier));
    registered_classifier(&next);
}

std::vector<const KnowledgeEntry*> related(std::string_view text, int limit) {
    auto entries = search_multi(text, limit);
    if (!entries.empty()) return entries;
    // The classifier step may fail in any way (its model file missing, for one): that is
    // no hit, and the caller gets the empty list.
    try {
        const auto classifier = registered_classifier();
        if (!classifier) return {};
        const std::optional<IntentHitTitle> hit = (*classifier)(well_formed(text));
        if (!hit) return {};
        for (const KnowledgeEntry& entry : tables().knowledge) {
            if (entry.title == hit->title) return {&entry};
        }
    } catch (...) {
    }
    return {};
}

namespace detail {

// Every key and title normalised afresh: the plain form of the scoring.
int score_entry(const KnowledgeEntry& entry, std::string_view text) {
    const std::string q = _norm(text);
    if (q.empty()) return 0;
    const std::string e = _expand(q);
    const std::string typed = norm_with(NO_TYPOS, text);
    const std::string title = _norm(entry.title);
    int score = 0;
    for (const std::string& key : entry.keys) {
        const std::string k = _norm(key);
        if (k.empty()) continue;
        if (const std::string written = norm_with(NO_TYPOS, key);
            written != k && !names_own_subject(k, title)) {
            score += written_points(phrase(written), typed);
            continue;
        }
        const int n = static_cast<int>(core::length(k));
        if (k == q) {
            score += 4 * n + 20;
        } else if (core::contains(e, k)) {
            score += 2 * n + (n >= 4 ? 6 : 0);
        } else if (n >= 3 && core::contains(q, k)) {
            score += n;
        }
    }
    if (!title.empty() && core::contains(e, title)) {
        score += 2 * static_cast<int>(core::length(title)) + 4;
    }
    return score;
}

std::vector<const KnowledgeEntry*> reference_search(std::string_view text, int limit) {
    const Tables& t = tables();
    std::vector<Scored> kept;
    for (std::size_t i = 0; i < t.knowledge.size(); ++i) {
        const int score = score_entry(t.knowledge[i], text);
        if (score > 0) kept.push_back({i, score});
    }
    return rank(std::move(kept), limit);
}

int score_of(std::size_t entry_index, std::string_view text) {
    const std::string q = _norm(text);
    if (q.empty()) return 0;
    return score_all(tables(), q, norm_with(NO_TYPOS, text)).at(entry_index);
}

}  // namespace detail

}  // namespace vornel::assistant::knowledge
