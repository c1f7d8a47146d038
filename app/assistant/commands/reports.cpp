// The resolver's report operations: record search, record finding and counting, this
// month's statistics and the tag deletion. They only read (the print records through the
// store, the stored tag list through the settings file) and answer a failure to read the
// records with a failure reply; nothing a user types reaches the store's statement.
//
// Search, count and statistics walk the records as the store reads them and keep none
// they do not return; the finder keeps the list, since its tag comes from all records.
#include "assistant/commands/call.h"
#include "core/pyvalue.h"
#include "core/regex.h"
#include "core/text.h"
#include "store/database.h"
#include "store/settings.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vornel::assistant::commands {

namespace detail {

std::string record_content_text(const core::Json& content) {
    if (!core::truthy(content)) return "{}";
    return core::dumps(content);
}

}  // namespace detail

namespace {

using core::Json;

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

template <std::size_t N>
bool any_of(std::string_view text, const Words<N>& words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return contains(text, w); });
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

using detail::failure;

std::string error_text(const std::exception& e) {
    return e.what();
}

// A value taken as text: the empty text for a false value, else its text form; a text is
// used in place.
class TextOf {
  public:
    explicit TextOf(const Json& value) {
        if (value.is_string()) {
            view_ = value.get_ref<const std::string&>();
        } else {
            own_ = core::text_or_empty(value);
            view_ = own_;
        }
    }
    std::string_view view() const { return view_; }

  private:
    std::string own_;
    std::string_view view_;
};

// Visits every record of the store; a missing store is a read failure like any other.
template <class Visit>
void each_record(store::DatabaseCore* db, Visit&& visit) {
    if (db == nullptr) throw std::runtime_error("数据库尚未打开");
    db->for_each_record(visit);
}

// Known tags in first-appearance order (each trimmed; empty ones left out).
class KnownTags {
  public:
    // The index of the record's trimmed tag among the known ones; npos for an empty tag.
    std::size_t add(const Json& tag) {
        const TextOf text(tag);
        const std::string_view trimmed = core::strip_view(text.view());
        if (trimmed.empty()) return std::string_view::npos;
        const auto it = index_.find(std::string(trimmed));
        if (it != index_.end()) return it->second;
        tags_.emplace_back(trimmed);
        index_.emplace(tags_.back(), tags_.size() - 1);
        return tags_.size() - 1;
    }
    const std::vector<std::string>& tags() const { return tags_; }

  private:
    std::vector<std::string> tags_;
    std::unordered_map<std::string, std::size_t> index_;
};

// The tag a request names: the longest known tag it contains, ties in list order (a request
// for 水陆法会 names 水陆法会, not the shorter 法会 it also contains); npos when none.
std::size_t named_tag(std::string_view request, const std::vector<std::string>& tags) {
    std::size_t best = std::string_view::npos, best_length = 0;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (!contains(request, tags[i])) continue;
        const std::size_t length = core::length(tags[i]);
        if (best == std::string_view::npos || length > best_length) {
            best = i;
            best_length = length;
        }
    }
    return best;
}

const core::Regex& name_pattern(std::size_t i) {
    static const std::vector<core::Regex> patterns = [] {
        std::vector<core::Regex> list;
        for (std::string_view p : RECORD_NAME_PATTERNS) list.emplace_back(p);
        return list;
    }();
    return patterns[i];
}

// The name the finder looks for, or the empty text.
std::string record_name(std::string_view request) {
    static const core::Regex cut(RECORD_NAME_CUT_PATTERN);
    static const core::Regex fallback(RECORD_NAME_FALLBACK_PATTERN);
    for (std::size_t i = 0; i < RECORD_NAME_PATTERNS.size(); ++i) {
        const auto found = detail::search(name_pattern(i), request);
        if (!found) continue;
        std::string name = core::strip(found->group(1));
        if (const auto piece = detail::search(cut, name))
            name = core::slice(name, 0, piece->start());
        name = core::lstrip(name, RECORD_NAME_LEADING);
        if (!name.empty()) return name;
    }
    if (const auto found = detail::search(fallback, request)) return found->group(1);
    return {};
}

// The values text of a listing line: the first two values of the content object, blanks
// dropped, line feeds as blanks, each cut to 24 characters, joined with " / ".
std::string values_text(const Json& content) {
    if (!content.is_object()) return {};
    std::vector<std::string> parts;
    std::size_t seen = 0;
    for (const auto& [label, value] : content.items()) {
        if (seen++ == 2) break;
        std::string text = core::to_str(value);
        if (core::strip_view(text).empty()) continue;
        std::replace(text.begin(), text.end(), '\n', ' ');
        parts.push_back(core::slice(text, 0, 24));
    }
    return core::join(parts, " / ");
}

std::string quoted(std::string_view opening, std::string_view value) {
    return std::string(opening) + "“" + std::string(value) + "”";
}

}  // namespace

Json CommandResolver::_assistant_search_records(const Json& query, const Json& tag,
                                                const Json& limit) const {
    std::int64_t max_hits = 10;
    if (core::truthy(limit)) max_hits = core::to_int_saturating(limit).value_or(10);
    max_hits = std::max<std::int64_t>(1, std::min<std::int64_t>(20, max_hits));
    const std::string wanted = core::strip(core::text_or_empty(query));
    const std::string wanted_tag = core::strip(core::text_or_empty(tag));

    Json hits = Json::array();
    auto& list = hits.get_ref<Json::array_t&>();
    try {
        // Every record is read (an undecodable one anywhere fails the search, as a read of
        // the whole list does); hits stop at the limit.
        each_record(services_.db, [&](Json&& record) {
            if (static_cast<std::int64_t>(list.size()) >= max_hits) return;
            const TextOf rec_tag(core::member(record, "tag"));
            const Json& content = core::member(record, "content_data");
            if (!wanted.empty() && !contains(rec_tag.view(), wanted) &&
                !contains(detail::record_content_text(content), wanted))
                return;
            if (!wanted_tag.empty() && !contains(rec_tag.view(), wanted_tag)) return;
            Json hit = Json::object();
            hit["id"] = core::member(record, "id");
            hit["create_time"] = core::member(record, "create_time");
            hit["tag"] = std::string(rec_tag.view());
            hit["content"] = core::truthy(content) ? content : Json::object();
            list.push_back(std::move(hit));
        });
    } catch (const std::exception& e) {
        return failure("读取记录失败：" + error_text(e));
    }
    Json reply = Json::object();
    reply["ok"] = true;
    reply["action"] = "search_records";
    reply["message"] = list.empty() ? std::string("没有找到匹配的打印记录。")
                                    : "找到 " + std::to_string(list.size()) + " 条记录。";
    reply["records"] = std::move(hits);
    return reply;
}

Json CommandResolver::_assistant_find_records(const Json& text) const {
    const TextOf request_text(text);
    const std::string_view request = request_text.view();
    const bool month_only = any_of(request, THIS_MONTH_WORDS);
    const std::string month = core::format_local(services_.clock.get().now(), "%Y-%m");

    Json records = Json::array();
    auto& all = records.get_ref<Json::array_t&>();
    KnownTags known;
    try {
        each_record(services_.db, [&](Json&& record) {
            known.add(core::member(record, "tag"));
            all.push_back(std::move(record));
        });
    } catch (const std::exception& e) {
        return failure("读取记录失败：" + error_text(e));
    }
    const std::size_t tag_index = named_tag(request, known.tags());
    const std::string tag = tag_index == std::string_view::npos ? "" : known.tags()[tag_index];
    std::string name = record_name(request);
    if (!tag.empty() && name == tag) name.clear();

    Json kept = Json::array();
    auto& list = kept.get_ref<Json::array_t&>();
    for (Json& record : all) {
        const TextOf created(core::member(record, "create_time"));
        if (month_only && !starts_with(created.view(), month)) continue;
        const TextOf rec_tag(core::member(record, "tag"));
        if (!tag.empty() && core::strip_view(rec_tag.view()) != tag) continue;
        if (!name.empty() && !contains(rec_tag.view(), name) &&
            !contains(detail::record_content_text(core::member(record, "content_data")), name))
            continue;
        list.push_back(std::move(record));
    }

    const std::string period = month_only ? "本月" : "全部时间";
    std::vector<std::string> pieces;
    if (!tag.empty()) pieces.push_back(quoted("标签", tag));
    if (!name.empty()) pieces.push_back(quoted("包含", name));
    const std::string label = core::join(pieces, "、");

    std::string message;
    if (list.empty()) {
        message = period + label + "没有找到匹配的牌位记录。";
    } else {
        message = period + label + "找到 " + std::to_string(list.size()) + " 条记录：";
        for (std::size_t i = 0; i < list.size() && i < 5; ++i) {
            const Json& content = core::member(list[i], "content_data");
            message += "\n";
            message += TextOf(core::member(list[i], "create_time")).view();
            message += " ";
            message += values_text(core::truthy(content) ? content : Json::object());
        }
    }
    Json reply = Json::object();
    reply["ok"] = true;
    reply["action"] = "search_records";
    reply["records"] = std::move(kept);
    reply["message"] = std::move(message);
    return reply;
}

Json CommandResolver::_assistant_count_records(const Json& text) const {
    const TextOf request_text(text);
    const std::string_view request = request_text.view();
    const bool this_month = any_of(request, THIS_MONTH_WORDS);
    const bool today = any_of(request, TODAY_WORDS);
    const bool yesterday = any_of(request, YESTERDAY_WORDS);
    const auto now = services_.clock.get().now();
    const std::string month = core::format_local(now, "%Y-%m");
    const std::string day = yesterday ? core::format_local_days_before(now, 1, "%Y-%m-%d")
                                      : core::format_local(now, "%Y-%m-%d");

    // The tag a request names is known only once every record has been seen, so the figures
    // are kept per trimmed tag (the untagged ones apart) and the named tag's taken at the end.
    struct Figures {
        std::int64_t records = 0, copies = 0, success = 0, failed = 0;
        void add(const Figures& o) {
            records += o.records;
            copies += o.copies;
            success += o.success;
            failed += o.failed;
        }
    };
    KnownTags known;
    std::vector<Figures> by_tag;
    Figures untagged;
    try {
        each_record(services_.db, [&](Json&& record) {
            const std::size_t index = known.add(core::member(record, "tag"));
            if (index != std::string_view::npos && index >= by_tag.size()) by_tag.resize(index + 1);
            const TextOf created(core::member(record, "create_time"));
            if (this_month && !starts_with(created.view(), month)) return;
            if ((today || yesterday) && !starts_with(created.view(), day)) return;
            Figures& f = index == std::string_view::npos ? untagged : by_tag[index];
            ++f.records;
            const Json& count = core::member(record, "print_count");
            const std::int64_t copies =
                core::truthy(count) ? core::to_int_saturating(count).value_or(1) : 1;
            f.copies += std::max<std::int64_t>(copies, 1);
            const Json& status = core::member(record, "status");
            if (status.is_string()) {
                const auto& s = status.get_ref<const std::string&>();
                if (s == SUCCESS_STATUS) ++f.success;
                if (s == FAILED_STATUS) ++f.failed;
            }
        });
    } catch (const std::exception& e) {
        return failure("读取记录失败：" + error_text(e));
    }
    const std::size_t tag_index = named_tag(request, known.tags());
    Figures total;
    std::string label = "全部记录";
    if (tag_index != std::string_view::npos) {
        total = by_tag[tag_index];
        label = known.tags()[tag_index];
    } else {
        total = untagged;
        for (const Figures& f : by_tag) total.add(f);
    }
    // The period names the day counted: with a yesterday word that is yesterday.
    const std::string period = yesterday    ? "昨天"
                               : today      ? "今天"
                               : this_month ? "本月"
                                            : "全部时间";
    Json reply = Json::object();
    reply["ok"] = true;
    reply["action"] = "stats_report";
    reply["message"] = label + "（" + period + "）：共 " + std::to_string(total.records) +
                       " 条打印记录，累计 " + std::to_string(total.copies) + " 份；成功 " +
                       std::to_string(total.success) + " 条，失败 " + std::to_string(total.failed) +
                       " 条。";
    return reply;
}

Json CommandResolver::_assistant_stats_report() const {
    const std::string month = core::format_local(services_.clock.get().now(), "%Y-%m");
    std::int64_t records = 0, success = 0, failed = 0;
    std::unordered_set<std::string> templates, tags;
    try {
        each_record(services_.db, [&](Json&& record) {
            const TextOf created(core::member(record, "create_time"));
            if (!starts_with(created.view(), month)) return;
            ++records;
            const TextOf status(core::member(record, "status"));
            if (status.view() == SUCCESS_STATUS) ++success;
            if (status.view() == FAILED_STATUS) ++failed;
            const Json& template_id = core::member(record, "template_id");
            if (core::truthy(template_id)) templates.insert(core::to_str(template_id));
            const TextOf tag(core::member(record, "tag"));
            const std::string_view trimmed = core::strip_view(tag.view());
            if (!trimmed.empty()) tags.emplace(trimmed);
        });
    } catch (const std::exception& e) {
        return failure("读取统计失败：" + error_text(e));
    }
    Json reply = Json::object();
    reply["ok"] = true;
    reply["action"] = "stats_report";
    reply["message"] =
        "本月统计（" + month + "）：\n打印记录 " + std::to_string(records) + " 条，成功 " +
        std::to_string(success) + " 条，失败 " + std::to_string(failed) + " 条。\n使用模板 " +
        std::to_string(templates.size()) + " 个，使用标签 " + std::to_string(tags.size()) +
        " 个。\n如需查看图表，打开“历史记录 → 数据统计”。";
    return reply;
}

Json CommandResolver::_assistant_delete_tag(const Json& text, const Json& context) const {
    const TextOf request_text(text);
    const std::string_view request = request_text.view();
    const auto tags_of = [](const Json& list) {
        std::vector<std::string> out;
        for (const Json& entry : list) {
            std::string tag = core::strip(core::to_str(entry));
            if (!tag.empty()) out.push_back(std::move(tag));
        }
        return out;
    };
    std::vector<std::string> tags;
    const Json& page_tags = core::member(context, "tags");
    if (page_tags.is_array()) tags = tags_of(page_tags);
    if (tags.empty() && services_.settings != nullptr) {
        try {
            const Json stored = services_.settings->get(store::KEY_PRINT_TAGS);
            // A missing or empty value is no list; anything but JSON text of a list is none.
            if (stored.is_string() && !stored.get_ref<const std::string&>().empty()) {
                const Json decoded = core::loads(stored.get_ref<const std::string&>());
                if (decoded.is_array()) tags = tags_of(decoded);
            }
        } catch (const std::exception&) {
            tags.clear();  // an unreadable or undecodable list counts as no stored tags
        }
    }
    Json reply = Json::object();
    reply["ok"] = true;
    if (tags.empty()) {
        reply["action"] = "get_current_state";
        reply["message"] = "当前没有可删除的标签。请先在“标签管理”中添加标签。";
        return reply;
    }
    std::optional<std::string> target;
    if (const std::size_t i = named_tag(request, tags); i != std::string_view::npos) {
        target = tags[i];
    } else {
        static const core::Regex first_digit("第1(?!\\d)");
        if (contains(request, "第一") || detail::search(first_digit, request)) {
            target = tags.front();
        } else if (contains(request, "最后") || contains(request, "末尾")) {
            target = tags.back();
        }
    }
    if (!target) {
        reply["action"] = "get_current_state";
        reply["message"] = "请说明要删除的标签名称，或在标签管理中选择具体标签。";
        return reply;
    }
    reply["action"] = "delete_tag";
    reply["args"] = Json{{"tag", *target}};
    reply["message"] = "请确认删除标签：" + *target;
    return reply;
}

}  // namespace vornel::assistant::commands
