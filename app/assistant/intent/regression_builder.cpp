/*
 * Rebuilds the regression case list in a fixed order. First it maps each long knowledge key to the
 * titles that list it. Then it carries over the hand-written positive cases, adds question cases
 * for up to KNOWLEDGE_ENTRIES knowledge entries, and finally adds NEGATIVE_TEXTS.
 * RegressionBuild::add drops any text already taken, so an earlier source wins a clash: a
 * hand-written case keeps its labels over a generated one with the same text. rebuild writes the
 * file only after the whole list has been built.
 */
#include "assistant/intent/regression_builder.h"

#include "assistant/intent/intent_tools.h"
#include "core/fs.h"
#include "core/pyvalue.h"
#include "core/text.h"

#include <algorithm>

namespace vornel::assistant::build_intent_regression {

const std::array<const char*, 15> NEGATIVE_TEXTS = {
    "天气怎么样",       "今天吃什么",   "帮我写一首诗", "最近有什么新闻",   "股票会涨吗",
    "讲个笑话",         "你叫什么名字", "陪我聊聊天",   "推荐一部电影",     "现在几点了",
    "帮我翻译一段英文", "Python怎么学", "数学题怎么做", "附近有什么好吃的", "明天会下雨吗",
};

namespace {

// Keys are trimmed and kept in entry order; a key shorter than LONG_KEY_LENGTH code points after
// trimming is dropped.
std::vector<std::string> long_keys(const KnowledgeEntry& entry) {
    std::vector<std::string> keys;
    for (const std::string& key : entry.keys) {
        std::string trimmed = core::strip(key);
        if (core::length(trimmed) >= LONG_KEY_LENGTH) keys.push_back(std::move(trimmed));
    }
    return keys;
}

// This must run before any case is added, since titles_of_key reads the map. When two entries
// share a key, the key maps to both titles, so a case made from it accepts either.
void collect_key_titles(RegressionBuild& build, const std::vector<KnowledgeEntry>& knowledge) {
    for (const KnowledgeEntry& entry : knowledge) {
        const std::string title = core::strip(entry.title);
        if (title.empty()) continue;
        for (const std::string& key : long_keys(entry)) {
            std::vector<std::string>& titles = build.key_titles[key];
            if (std::find(titles.begin(), titles.end(), title) == titles.end())
                titles.push_back(title);
        }
    }
}

std::vector<std::string> titles_of_key(const RegressionBuild& build, const std::string& key,
                                       const std::string& own_title) {
    const auto found = build.key_titles.find(key);
    // A key that is not in the map falls back to the entry's own title alone.
    if (found == build.key_titles.end() || found->second.empty()) return {own_title};
    return found->second;
}

void add_knowledge_cases(RegressionBuild& build, const std::vector<KnowledgeEntry>& knowledge) {
    std::size_t counted = 0;
    for (const KnowledgeEntry& entry : knowledge) {
        const std::string title = core::strip(entry.title);
        const std::vector<std::string> keys = long_keys(entry);
        if (title.empty() || keys.empty()) continue;
        // For example, key "打印机无法连接" becomes the case "打印机无法连接怎么办", labelled with every title that
        // lists that key.
        build.add(keys[0] + FIRST_KEY_SUFFIX, titles_of_key(build, keys[0], title), true);
        if (keys.size() >= 2)
            build.add(SECOND_KEY_PREFIX + keys[1], titles_of_key(build, keys[1], title), true);
        // The count includes entries whose cases add() dropped as duplicates. Only entries with a
        // title and at least one long key count toward the limit.
        if (++counted >= KNOWLEDGE_ENTRIES) break;
    }
}

}  // namespace

void RegressionBuild::add(const core::Json& text, const std::vector<std::string>& labels,
                          bool generated, bool expect_none) {
    const std::string case_text = core::strip(core::text_or_empty(text));
    // A text is taken at most once, at its first add; every later duplicate is ignored whatever
    // its labels.
    if (case_text.empty() || !seen.insert(case_text).second) return;
    RegressionCase record = core::Json::object();
    record["text"] = case_text;
    if (expect_none) {
        record["expect_none"] = true;
    } else {
        std::vector<std::string> kept;
        for (const std::string& label : labels) {
            // The cap counts distinct labels: with 12 labels of which 3 repeat, the first 9
            // distinct ones are all kept.
            if (kept.size() >= MAX_LABELS) break;
            if (std::find(kept.begin(), kept.end(), label) == kept.end()) kept.push_back(label);
        }
        record["labels"] = kept;
    }
    record["generated"] = generated;
    cases.push_back(std::move(record));
}

std::vector<core::Json> hand_written(const core::Json& previous) {
    std::vector<core::Json> kept;
    for (const core::Json& record : previous) {
        if (!core::truthy(core::member(record, "generated"))) kept.push_back(record);
    }
    return kept;
}

std::vector<std::string> record_labels(const core::Json& record) {
    const core::Json* given = &core::member(record, "labels");
    // An empty `labels` list is a false value, so `label` is tried in its place.
    if (!core::truthy(*given)) given = &core::member(record, "label");
    if (!core::truthy(*given)) return {};
    std::vector<std::string> labels;
    if (given->is_array()) {
        for (const core::Json& item : *given) labels.push_back(intent_tools::case_text(item));
    } else {
        labels.push_back(intent_tools::case_text(*given));
    }
    return labels;
}

core::Json build_cases(const core::Json& previous, const KnowledgeSource& source) {
    const std::vector<KnowledgeEntry>& knowledge = source.knowledge();
    RegressionBuild build;
    collect_key_titles(build, knowledge);
    for (const core::Json& record : hand_written(previous)) {
        const std::vector<std::string> labels = record_labels(record);
        if (labels.empty()) continue;  // a hand-written negative case does not survive
        // A record with labels but no text cannot be carried over, so the whole build stops
        // instead of losing it.
        if (!record.contains("text"))
            throw RegressionBuildError("a hand-written case has labels but no text: " +
                                       core::dumps(record));
        build.add(record["text"], labels, false);
    }
    add_knowledge_cases(build, knowledge);
    // Off-topic texts are marked generated and expect_none; a hand-written case with the same text
    // has already claimed it.
    for (const char* text : NEGATIVE_TEXTS) build.add(text, {}, true, true);
    return std::move(build.cases);
}

std::string cases_text(const core::Json& cases) {
    return core::dumps_indent(cases, 2);
}

std::size_t rebuild(const std::filesystem::path& file, const KnowledgeSource& source) {
    core::Json previous = core::Json::array();
    // With no file, the previous list is empty and only generated cases are written.
    if (core::entry_exists(file)) previous = intent_tools::read_case_list(file);
    const core::Json cases = build_cases(previous, source);
    // atomic_write_file runs only after build_cases has returned, so a throwing build leaves the
    // file as it was.
    core::atomic_write_file(file, cases_text(cases));
    return cases.size();
}

std::filesystem::path default_cases_path() {
    return intent_tools::assistant_folder(intent_tools::program_folder()) /
           "intent_regression_cases.json";
}

}  // namespace vornel::assistant::build_intent_regression
