/*
 * Scores, votes on and merges text readings from several recognition passes, and finds where to
 * cut images along quiet rows or columns. Readings are JSON records with text, ignored and
 * quality. _ocr_vote_results picks each line by how many readings agree on it, plus
 * _ocr_line_score and the reading's quality. _ocr_merge_variants picks line by line between two
 * readings of equal length, and _merge_ocr_texts joins the lines of several texts and drops
 * address fragments, comparing lines by a key with all whitespace removed. _cloud_ocr_full puts
 * one cloud reading in the same record shape, and _ocr_projection with _ocr_best_split place cuts
 * where dark pixels are fewest.
 */
#include "recognition/local_ocr_text.h"

#include "core/pyvalue.h"
#include "core/regex.h"
#include "core/text.h"
#include "recognition/cloud_config.h"
#include "recognition/photo_preparation.h"
#include "recognition/text_cleanup.h"

#include <algorithm>
#include <map>
#include <set>

namespace vornel::recognition {

namespace {

const core::Regex& whitespace_run() {
    static const core::Regex pattern("\\s+");
    return pattern;
}

// Lines that differ only in spacing share a key, so they count as the same line.
std::string line_key(std::string_view line) {
    return whitespace_run().sub("", line);
}

std::size_t count_of(const core::Regex& pattern, std::string_view text) {
    return pattern.finditer(text).size();
}

using core::member;

std::string text_of(const core::Json& record) {
    return core::text_or_empty(member(record, "text"));
}

// A missing or false quality counts as 0.
double quality_of(const core::Json& record) {
    // A quality that is not numeric also reads as 0, through to_float's empty result.
    const core::Json value = member(record, "quality");
    if (!core::truthy(value)) return 0;
    return core::to_float(value).value_or(0);
}

core::Json string_list(const std::vector<std::string>& items) {
    core::Json list = core::Json::array();
    for (const std::string& item : items) list.push_back(item);
    return list;
}

}  // namespace

int _ocr_line_score(std::string_view v) {
    static const core::Regex IDEOGRAPH("[\\x{4e00}-\\x{9fff}]");
    static const core::Regex DIGIT("\\d");
    static const core::Regex ADDRESS{std::string(OCR_PLACE_CHAR_PATTERN)};
    static const core::Regex GARBAGE("[^\\x{4e00}-\\x{9fa5}A-Za-z0-9，,。.:：\\-]");
    static const core::Regex HOUSE_NUMBER("[路街巷弄]\\d+号");
    static const core::Regex MISREAD_HOUSE_NUMBER("[路街巷弄][^\\d\\s]{1,3}号");
    static const core::Regex MOBILE{std::string(OCR_MOBILE_PATTERN)};
    // Blank lines get the fixed blank score before anything is counted.
    if (core::strip(v).empty()) return OCR_BLANK_LINE_SCORE;
    const auto c = static_cast<long long>(count_of(IDEOGRAPH, v));
    const auto d = static_cast<long long>(count_of(DIGIT, v));
    const auto a = static_cast<long long>(count_of(ADDRESS, v));
    const auto g = static_cast<long long>(count_of(GARBAGE, v));
    // Place and digit bonuses are capped at 8 and 10, and each stray character costs 3; e.g. 6
    // ideographs, 2 place characters, 3 digits and one stray character score 12 + 6 + 6 - 3 = 21.
    long long score = 2 * c + std::min(8LL, 3 * a) + std::min(10LL, 2 * d) - 3 * g;
    if (HOUSE_NUMBER.test(v)) score += 6;
    // A street character followed by one to three non-digits and then 号 costs the 6 that a real
    // house number would gain.
    if (MISREAD_HOUSE_NUMBER.test(v)) score -= 6;
    if (MOBILE.test(v)) score += 8;
    return static_cast<int>(score);
}

int _ocr_line_score(const core::Json& value) {
    return _ocr_line_score(std::string_view(core::text_or_empty(value)));
}

core::Json _ocr_vote_results(const core::Json& results) {
    std::vector<const core::Json*> usable;
    if (results.is_array()) {
        for (const core::Json& item : results) {
            if (!item.is_object()) {
                // Null and empty-list entries are skipped; any other entry that is not a record
                // stops the vote with an exception.
                if (item.is_null() || (item.is_array() && item.empty())) continue;
                throw std::invalid_argument("vote: a reading that is not a record");
            }
            if (item.empty()) continue;
            if (!core::strip(text_of(item)).empty()) usable.push_back(&item);
        }
    }
    if (usable.empty())
        return core::Json{{"text", ""}, {"ignored", core::Json::array()}, {"quality", 0}};
    // The best reading is the first one with the highest quality.
    const core::Json* best = usable.front();
    for (const core::Json* item : usable)
        if (quality_of(*item) > quality_of(*best)) best = item;

    std::vector<std::vector<std::string>> lines;
    std::size_t n = 0;
    for (const core::Json* item : usable) {
        lines.push_back(core::splitlines(text_of(*item)));
        n = std::max(n, lines.back().size());
    }
    // When no reading has more than one line there is nothing to vote on, and the best reading is
    // returned as it is.
    if (n <= 1) return *best;

    std::vector<std::string> merged;
    // Lines are aligned by index only; a reading that is shorter than the index, or blank there,
    // casts no vote for that line.
    for (std::size_t i = 0; i < n; ++i) {
        struct Candidate {
            std::string line;
            std::string key;
            double quality;
        };
        std::vector<Candidate> candidates;
        for (std::size_t r = 0; r < usable.size(); ++r) {
            if (i >= lines[r].size()) continue;
            std::string line = core::strip(lines[r][i]);
            if (line.empty()) continue;
            std::string key = line_key(line);
            candidates.push_back({std::move(line), std::move(key), quality_of(*usable[r])});
        }
        if (candidates.empty()) continue;
        std::map<std::string, int> counts;
        for (const Candidate& candidate : candidates) ++counts[candidate.key];
        const Candidate* winner = nullptr;
        double winner_score = 0;
        for (const Candidate& candidate : candidates) {
            // Each agreeing reading adds 24, and a negative line score counts as 0. e.g. two
            // readings share a line with score 20 and quality 50: 48 + 20 + 17.5 = 85.5. A third
            // reading's line with score 30 and quality 80 gets 24 + 30 + 28 = 82, so the shared
            // line wins.
            const double score = counts[candidate.key] * 24.0 +
                                 std::max(0, _ocr_line_score(candidate.line)) +
                                 candidate.quality * 0.35;
            // On equal scores the first candidate, from the earliest reading, wins.
            if (!winner || score > winner_score) {
                winner = &candidate;
                winner_score = score;
            }
        }
        merged.push_back(winner->line);
    }
    if (merged.empty()) return *best;
    auto [text, ignored] = _ocr_filter_text(core::join(merged, "\n"));
    const int quality = _ocr_text_quality(text);
    // The merged text is kept when its quality is at most 2 below the best reading's; e.g. with a
    // best of 40, 38 is kept and 37 is not.
    if (quality >= quality_of(*best) - 2)
        return core::Json{{"text", text}, {"ignored", string_list(ignored)}, {"quality", quality}};
    return *best;
}

std::string _merge_ocr_texts(const std::vector<core::Json>& texts) {
    static const core::Regex ADDRESS{std::string(OCR_PLACE_CHAR_PATTERN)};
    std::vector<std::string> collected;
    std::vector<std::string> keys;
    std::set<std::string> seen;
    for (const core::Json& text : texts) {
        for (const std::string& raw : core::splitlines(core::text_or_empty(text))) {
            std::string line = core::strip(raw);
            if (line.empty()) continue;
            std::string key = line_key(line);
            // A line whose key was already seen is dropped, so the first wording of a line across
            // all texts wins.
            if (!seen.insert(key).second) continue;
            collected.push_back(std::move(line));
            keys.push_back(std::move(key));
        }
    }
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < collected.size(); ++i) {
        bool fragment = false;
        // Only lines with a place character are tested. Such a line is dropped when another line's
        // key is more than two characters longer and starts or ends with its key.
        if (ADDRESS.test(keys[i])) {
            const std::size_t length = core::length(keys[i]);
            for (std::size_t j = 0; j < collected.size() && !fragment; ++j) {
                if (j == i) continue;
                fragment =
                    core::length(keys[j]) > length + 2 &&
                    (core::starts_with(keys[j], keys[i]) || core::ends_with(keys[j], keys[i]));
            }
        }
        if (!fragment) kept.push_back(collected[i]);
    }
    return core::join(kept, "\n");
}

std::optional<core::Json> _cloud_ocr_full(std::string_view data_uri, bool /*enhance*/,
                                          const CloudOcrServices& services) {
    // When cloud recognition is not configured, the result is nullopt and no request is made.
    if (!_glm_ocr_config(services.config)) return std::nullopt;
    std::optional<RecognitionResult> result;
    // Any error while preparing or reading the image becomes nullopt, so callers see failure only
    // as an absent result.
    try {
        const std::string prepared = _cloud_optimize_data_uri(core::Json(std::string(data_uri)));
        result = _glm_ocr_data(prepared, services);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!result || result->text.empty()) return std::nullopt;
    // Quality is computed again from the returned text, and the remaining keys are fixed for a
    // single cloud read.
    return core::Json{{"text", result->text},
                      {"ignored", string_list(result->ignored)},
                      {"quality", _ocr_text_quality(result->text)},
                      {"detected", "cloud"},
                      {"cloud", true},
                      {"slices", 1},
                      {"enhanced", false}};
}

std::optional<core::Json> _cloud_ocr_full(std::string_view data_uri, bool enhance) {
    return _cloud_ocr_full(data_uri, enhance, default_cloud_ocr_services());
}

// Counts the pixels darker than 165 in each row and each column of a grey copy; rows gets one
// entry per image row and columns one per image column.
std::pair<std::vector<int>, std::vector<int>> _ocr_projection(const image::Image& picture) {
    const image::Image grey = image::to_grey(picture);
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(std::max(grey.height, 0)));
    std::vector<int> columns(static_cast<std::size_t>(std::max(grey.width, 0)), 0);
    for (int y = 0; y < grey.height; ++y) {
        const std::uint8_t* row = grey.row(y);
        int dark = 0;
        for (int x = 0; x < grey.width; ++x) {
            if (row[x] < 165) {
                ++dark;
                ++columns[static_cast<std::size_t>(x)];
            }
        }
        rows.push_back(dark);
    }
    return {rows, columns};
}

std::vector<int> _ocr_best_split(int length, const std::vector<int>& counts, int parts) {
    std::vector<int> positions;
    if (parts <= 1) return positions;
    for (int index = 1; index < parts; ++index) {
        // Each cut aims at an equal share and moves to the position with the fewest dark pixels
        // within max(12, 10 %) of it, staying 8 pixels from both ends; e.g. length 1000 with parts
        // 2 aims at 500 and searches 400..599.
        const auto target = static_cast<int>(static_cast<double>(length) * index / parts);
        const int window = std::max(12, static_cast<int>(length * 0.1));
        const int start = std::max(8, target - window);
        const int end = std::min(length - 8, target + window);
        int position = target;
        // When the window collapses, as for short lengths, the plain target is used.
        if (end > start) {
            position = start;
            int best_key = 0;
            for (int p = start; p < end; ++p) {
                // Positions outside counts read as 0 dark pixels.
                const int key = p >= 0 && static_cast<std::size_t>(p) < counts.size()
                                    ? counts[static_cast<std::size_t>(p)]
                                    : 0;
                // The earliest position with the lowest count wins.
                if (p == start || key < best_key) {
                    best_key = key;
                    position = p;
                }
            }
        }
        positions.push_back(position);
    }
    std::sort(positions.begin(), positions.end());
    // After sorting, equal cuts are merged, so fewer than parts - 1 positions can come back.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

core::Json _ocr_merge_variants(const core::Json& primary_in, const core::Json& secondary_in) {
    // A falsy input becomes an empty record, so its text reads as empty and the other reading is
    // returned.
    const core::Json primary = core::truthy(primary_in) ? primary_in : core::Json::object();
    const core::Json secondary = core::truthy(secondary_in) ? secondary_in : core::Json::object();
    const std::string primary_text = text_of(primary);
    const std::string secondary_text = text_of(secondary);
    if (primary_text.empty()) return secondary;
    if (secondary_text.empty()) return primary;
    const std::vector<std::string> a = core::splitlines(primary_text);
    const std::vector<std::string> b = core::splitlines(secondary_text);
    if (a.size() == b.size()) {
        std::vector<std::string> taken;
        for (std::size_t i = 0; i < a.size(); ++i)
            taken.push_back(_ocr_line_score(a[i]) >= _ocr_line_score(b[i]) ? a[i] : b[i]);
        auto [text, ignored] = _ocr_filter_text(core::join(taken, "\n"));
        if (!text.empty())
            return core::Json{{"text", text},
                              {"ignored", string_list(ignored)},
                              {"quality", _ocr_text_quality(text)},
                              {"detected", "cloud"},
                              {"cloud", true}};
    }
    // When the line counts differ or filtering leaves nothing, the record with the higher quality
    // is returned, and the primary one on a tie.
    return quality_of(primary) >= quality_of(secondary) ? primary : secondary;
}

}  // namespace vornel::recognition
