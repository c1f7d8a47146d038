#include "recognition/row_parser.h"

#include "core/pyvalue.h"
#include "core/regex.h"
#include "core/text.h"
#include "recognition/address.h"
#include "recognition/field_roles.h"
#include "recognition/name_similarity.h"
#include "recognition/names.h"
#include "recognition/ocr_text.h"
#include "recognition/places.h"
#include "recognition/row_assembly.h"
#include "recognition/text_cleanup.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace vornel::recognition {

namespace {

using detail::RowBook;
using FieldList = std::vector<const core::Json*>;

// Lines that are nothing but column headings.
constexpr std::array<std::string_view, 8> ROW_HEADER_WORDS = {
    "姓名", "名字", "地址", "住址", "电话", "手机", "姓名地址", "序号姓名地址"};
// A short line holding a name heading and an address heading is a heading line too.
constexpr std::array<std::string_view, 2> HEADER_NAME_WORDS = {"姓名", "名称"};
constexpr std::array<std::string_view, 2> HEADER_ADDRESS_WORDS = {"地址", "住址"};
constexpr std::size_t MAX_HEADER_LINE_LENGTH = 16;

// A line's list numbering: white space, hyphens, dashes, bullets, middle dots and digits,
// then an optional list punctuation.
constexpr std::string_view LIST_NUMBERING_PATTERN = "^[\\s\\-—•·0-9０-９]+[.．、)）]?\\s*";

// Where a second address begins on the same line: right after 号, 室, 栋, 楼 or 村, when a
// province, city, region, county or district is named soon after.
constexpr std::string_view SECOND_ADDRESS_SPLIT_PATTERN =
    "(?<=[号室栋楼村])(?=[\\x{4e00}-\\x{9fff}\\s]{2,14}?[\\x{4e00}-\\x{9fff}]{2,4}(?:省|市|自治区|"
    "县|区))";

// A name keyword and the text after it up to a comma, semicolon or tab.
constexpr std::string_view NAME_KEYWORD_PATTERN =
    "(?:姓名|名字|名称|阳上人|阳上|祈福人|亡者|往生者|斋主|功德主|信士|信女|家属|联系人|申请人|"
    "户主|收件人|信人|施主|客户|用户|业主|会员|逝者|先人|祖先)\\s*[:：]?\\s*([^，,；;\\t]+)";

// An address keyword and the rest of the line.
constexpr std::string_view ADDRESS_KEYWORD_PATTERN =
    "(?:家庭住址|家庭地址|现住址|居住地址|详细地址|住址|地址|所在地|籍贯|现住|居住地|地点|常住地|"
    "家乡)"
    "\\s*[:：]?\\s*(.+)$";

// The first mobile number anywhere in a line, inside longer digit runs too.
constexpr std::string_view ROW_MOBILE_PATTERN = "(1[3-9]\\d{9})";

// Characters of roads, buildings and villages: a line holding one may continue an address.
constexpr std::string_view ROAD_CHAR_PATTERN = "[路街巷弄道号栋座室村组队]";

// Labels that rule a field out as the fallback name field.
constexpr std::string_view NOT_A_NAME_LABEL_PATTERN =
    "日期|时间|年|月|日|标题|牌位|寺院|法会|地址|电话|备注|内容|段落";

// A checkbox whose label or default holds one of these words is ticked by every household
// word, misreadings included.
constexpr std::array<std::string_view, 4> TOGGLE_HOUSEHOLD_TRIGGERS = {"合家", "全家", "阖家",
                                                                       "一家"};
constexpr std::array<std::string_view, 8> TOGGLE_HOUSEHOLD_WORDS = {"合家", "含家", "会家", "全家",
                                                                    "阖家", "仝家", "合冢", "含冢"};

constexpr std::string_view ROW_VALUE_TRIM_CHARS = " \u3000:：,，。；;";
constexpr std::string_view ROW_ADDRESS_TRIM_CHARS = " \u3000:：,，。；;.、";
// Only spaces and ideographic spaces are trimmed after the numbering and the toggles go.
constexpr std::string_view LINE_EDGE_CHARS = " \u3000";
// Characters a continuation line loses before it is appended to an address.
constexpr std::u32string_view CONTINUATION_DROPPED_CHARS = U",，";

// A line that holds a template label is kept away from the noise rules under this marker.
std::string label_line_marker(std::size_t index) {
    return "ZXQKEEP" + std::to_string(index) + "ZXQ";
}

template <std::size_t N>
bool contains_any(const std::string& text, const std::array<std::string_view, N>& words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view word) { return core::contains(text, word); });
}

bool is_editable(const core::Json& field) {
    const core::Json& editable = field_get(field, "editable");
    return !(editable.is_boolean() && !editable.get<bool>());
}

bool is_checkbox(const core::Json& field) {
    return core::truthy(field_get(field, "isCheckbox"));
}

bool has(const FieldList& list, const core::Json* field) {
    return std::find(list.begin(), list.end(), field) != list.end();
}

void append_missing(FieldList& list, const FieldList& more) {
    for (const core::Json* field : more) {
        if (!has(list, field)) list.push_back(field);
    }
}

FieldList concat(const FieldList& a, const FieldList& b) {
    FieldList out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Fields that take part: records that are not images.
FieldList usable_fields(const core::Json& fields) {
    FieldList out;
    if (!fields.is_array()) return out;
    for (const core::Json& field : fields) {
        if (!field.is_object()) continue;
        const core::Json& type = field_get(field, "type");
        if (type.is_string() && type.get<std::string>() == "image") continue;
        out.push_back(&field);
    }
    return out;
}

class RowParser {
  public:
    explicit RowParser(const core::Json& fields) : fields_(usable_fields(fields)) {
        assign_roles();
        collect_toggle_tokens();
    }

    RecognitionTable run(std::string_view text);

  private:
    void assign_roles();
    void collect_toggle_tokens();
    core::Json columns() const;
    std::string clean_up(std::string_view text, RecognitionTable& table) const;
    std::vector<std::string> line_list(const std::string& clean) const;
    void read_line(std::string line);
    bool read_labels(const std::string& line);
    bool read_one_label(const std::string& line);
    bool read_extra_prefix(const std::string& line);
    void read_keywords(const std::string& line, const std::string& compact);
    void read_address_keyword(const std::string& line, const core::Match& address_match,
                              const std::string& name_text, const std::string& phone);
    bool continue_address(const std::string& line, const std::string& phone);
    bool read_name_and_address(const std::string& line, const std::string& phone);
    void read_names(const std::string& compact, const std::string& phone);
    void append_pending_names(const std::vector<std::string>& names, bool skip_known);
    void append_names(const std::vector<std::string>& names, bool skip_known);
    void apply_label_value(const core::Json& field, const std::string& value);
    void finish();

    const std::string& role(const core::Json* field) const {
        return roles_[static_cast<std::size_t>(std::find(fields_.begin(), fields_.end(), field) -
                                               fields_.begin())];
    }
    std::string key_of(const core::Json& field) const { return field_key(field_get(field, "id")); }

    FieldList fields_;
    std::vector<std::string> roles_;
    FieldList toggle_fields_;
    FieldList extra_fields_;                                                // longest label first
    std::vector<std::pair<std::string, const core::Json*>> toggle_tokens_;  // longest first
    RowBook book_;

    std::vector<std::string> pending_names_;
    FieldList pending_toggles_;
    std::string pending_phone_;
    const core::Json* pending_label_field_ = nullptr;
    FieldList line_toggles_;
};

void RowParser::assign_roles() {
    static const core::Regex NOT_A_NAME_LABEL(NOT_A_NAME_LABEL_PATTERN);
    for (const core::Json* field : fields_) roles_.push_back(_ocr_field_role(*field));
    const auto first_of_role = [&](std::string_view wanted) -> const core::Json* {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (roles_[i] == wanted) return fields_[i];
        }
        return nullptr;
    };
    book_.name_field = first_of_role(ROLE_NAME);
    if (book_.name_field == nullptr) {
        for (const core::Json* field : fields_) {
            if (!is_checkbox(*field) && is_editable(*field) &&
                !NOT_A_NAME_LABEL.test(core::text_or_empty(field_get(*field, "label")))) {
                book_.name_field = field;
                break;
            }
        }
    }
    book_.addr_field = first_of_role(ROLE_ADDRESS);
    book_.phone_field = first_of_role(ROLE_PHONE);
    if (book_.name_field) book_.name_key = key_of(*book_.name_field);
    if (book_.addr_field) book_.addr_key = key_of(*book_.addr_field);
    if (book_.phone_field) book_.phone_key = key_of(*book_.phone_field);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const core::Json* field = fields_[i];
        if (is_checkbox(*field)) toggle_fields_.push_back(field);
        if (field != book_.name_field && field != book_.addr_field && field != book_.phone_field &&
            !is_checkbox(*field) && is_editable(*field) && roles_[i] == ROLE_OTHER) {
            extra_fields_.push_back(field);
        }
    }
    std::stable_sort(extra_fields_.begin(), extra_fields_.end(),
                     [](const core::Json* a, const core::Json* b) {
                         return core::length(core::text_or_empty(field_get(*a, "label"))) >
                                core::length(core::text_or_empty(field_get(*b, "label")));
                     });
}

void RowParser::collect_toggle_tokens() {
    std::vector<std::pair<std::string, const core::Json*>> tokens;  // insertion order
    const auto enter = [&](const std::string& token, const core::Json* field) {
        if (token.empty()) return;
        for (auto& [known, owner] : tokens) {
            if (known == token) {
                owner = field;  // a later field takes the token over; it keeps its place
                return;
            }
        }
        tokens.emplace_back(token, field);
    };
    for (const core::Json* field : toggle_fields_) {
        const std::string label = core::strip(core::text_or_empty(field_get(*field, "label")));
        const std::string fallback = core::strip(core::text_or_empty(field_get(*field, "default")));
        enter(label, field);
        enter(fallback, field);
        if (contains_any(label + fallback, TOGGLE_HOUSEHOLD_TRIGGERS)) {
            for (std::string_view word : TOGGLE_HOUSEHOLD_WORDS) enter(std::string(word), field);
        }
    }
    std::stable_sort(tokens.begin(), tokens.end(), [](const auto& a, const auto& b) {
        return core::length(a.first) > core::length(b.first);
    });
    toggle_tokens_ = std::move(tokens);
}

core::Json RowParser::columns() const {
    core::Json out = core::Json::array();
    std::vector<core::Json> ids;
    for (const core::Json* field : fields_) {
        if (!is_editable(*field)) continue;
        const core::Json& id = field_get(*field, "id");
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
        ids.push_back(id);
        const core::Json& label = field_get(*field, "label");
        out.push_back({{"id", id},
                       {"label", core::truthy(label) ? label : core::Json("字段")},
                       {"isCheckbox", is_checkbox(*field)}});
    }
    return out;
}

// The text cleaned for reading: toggle-only lines blanked, template-label lines shielded from
// the noise rules, the clean-up, and the shielded lines put back as they were.
std::string RowParser::clean_up(std::string_view text, RecognitionTable& table) const {
    std::string raw(text);
    for (const auto& [token, field] : toggle_tokens_) {
        const core::Regex token_line("(?m)^\\s*" + core::regex_escape(token) + "\\s*$");
        raw = token_line.sub("", raw);
    }
    std::vector<std::string> lines = core::splitlines(raw);
    std::vector<std::pair<std::string, std::string>> shielded;  // marker, original line
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string trimmed = core::strip(lines[i]);
        if (trimmed.empty() || _ocr_match_template_label(trimmed, fields_).first == nullptr)
            continue;
        shielded.emplace_back(label_line_marker(i), std::move(lines[i]));
        lines[i] = shielded.back().first;
    }
    auto [clean, ignored] = _ocr_filter_text(core::join(lines, "\n"));
    table.ignored = std::move(ignored);
    for (const auto& [marker, line] : shielded) {
        if (core::contains(clean, marker)) clean = core::replace(clean, marker, line);
    }
    return clean;
}

// The text's lines, a line holding two addresses cut where the second begins.
std::vector<std::string> RowParser::line_list(const std::string& clean) const {
    static const core::Regex SECOND_ADDRESS(SECOND_ADDRESS_SPLIT_PATTERN);
    const std::string unified = core::replace(core::replace(clean, "\r\n", "\n"), "\r", "\n");
    std::vector<std::string> out;
    for (const std::string& line : core::splitlines(unified)) {
        for (std::string& piece : SECOND_ADDRESS.split(line)) out.push_back(std::move(piece));
    }
    return out;
}

RecognitionTable RowParser::run(std::string_view text) {
    RecognitionTable table;
    const std::string clean = clean_up(text, table);
    table.quality = _ocr_text_quality(clean);
    table.columns = columns();
    for (std::string& line : line_list(clean)) read_line(std::move(line));
    finish();
    if (book_.rows.size() > MAX_RECOGNITION_ROWS) book_.rows.resize(MAX_RECOGNITION_ROWS);
    table.rows = std::move(book_.rows);
    table.count = table.rows.size();
    return table;
}

// Reads one line: numbering, toggles and header lines go first, then the readers below in
// order; the first that takes the line ends it.
void RowParser::read_line(std::string line) {
    static const core::Regex LIST_NUMBERING(LIST_NUMBERING_PATTERN);
    line = core::strip(LIST_NUMBERING.sub("", core::strip(line), 1), LINE_EDGE_CHARS);
    if (line.empty()) return;

    line_toggles_.clear();
    for (const auto& [token, field] : toggle_tokens_) {
        if (!core::contains(line, token)) continue;
        line = core::replace(line, token, "");
        if (!has(line_toggles_, field)) line_toggles_.push_back(field);
    }
    line = core::strip(line, LINE_EDGE_CHARS);
    if (line.empty()) return;

    const std::string compact = detail::remove_space(line);
    if (std::find(ROW_HEADER_WORDS.begin(), ROW_HEADER_WORDS.end(), compact) !=
        ROW_HEADER_WORDS.end())
        return;
    if (contains_any(compact, HEADER_NAME_WORDS) && contains_any(compact, HEADER_ADDRESS_WORDS) &&
        core::length(compact) <= MAX_HEADER_LINE_LENGTH) {
        return;
    }

    if (read_labels(line)) return;
    if (read_one_label(line)) return;
    if (read_extra_prefix(line)) return;
    read_keywords(line, compact);
}

// A label waiting from the previous line, and the template labels in this one.
bool RowParser::read_labels(const std::string& line) {
    const std::vector<LabelHit> hits = _ocr_scan_template_labels(line, fields_);
    if (pending_label_field_ != nullptr) {
        const core::Json* waiting = pending_label_field_;
        pending_label_field_ = nullptr;
        if (hits.empty()) {
            apply_label_value(*waiting, core::strip(line, ROW_VALUE_TRIM_CHARS));
            return true;
        }
    }
    if (hits.empty()) return false;
    if (hits.size() == 1 && hits.front().value.empty()) {
        pending_label_field_ = hits.front().field;
        return true;
    }
    for (const LabelHit& hit : hits) apply_label_value(*hit.field, hit.value);
    return true;
}

// A template label at the start of the line.
bool RowParser::read_one_label(const std::string& line) {
    const auto [field, value] = _ocr_match_template_label(line, fields_);
    if (field == nullptr) return false;
    const std::string& field_role = role(field);
    if (field_role == ROLE_NAME || field_role == ROLE_ADDRESS) {
        apply_label_value(*field, value);
        return true;
    }
    if (field_role == ROLE_PHONE) {
        pending_phone_ = value;
        if (!book_.rows.empty() && book_.phone_field != nullptr)
            book_.rows.back().values[book_.phone_key] = value;
        return true;
    }
    const core::Json& id = field_get(*field, "id");
    if (!value.empty() && core::truthy(id)) {
        book_.set_extra(field_key(id), value);
        return true;
    }
    return false;
}

// The line begins with the label of a field of another role.
bool RowParser::read_extra_prefix(const std::string& line) {
    for (const core::Json* field : extra_fields_) {
        const std::string label = core::strip(core::text_or_empty(field_get(*field, "label")));
        if (core::length(label) < 2 || !core::starts_with(line, label)) continue;
        const std::string value = core::strip(line.substr(label.size()), ROW_VALUE_TRIM_CHARS);
        if (value.empty()) continue;
        book_.set_extra(key_of(*field), value);
        return true;
    }
    return false;
}

// Keywords, address continuations, names and addresses: what is left of a line once no label
// took it.
void RowParser::read_keywords(const std::string& line, const std::string& compact) {
    static const core::Regex NAME_KEYWORD(NAME_KEYWORD_PATTERN);
    static const core::Regex ADDRESS_KEYWORD(ADDRESS_KEYWORD_PATTERN);
    static const core::Regex MOBILE(ROW_MOBILE_PATTERN);
    const std::optional<core::Match> name_match = NAME_KEYWORD.search(line);
    const std::optional<core::Match> address_match = ADDRESS_KEYWORD.search(line);
    const std::optional<core::Match> mobile = MOBILE.search(line);
    const std::string phone = mobile ? mobile->group(1) : "";
    const std::string name_text = name_match ? core::strip(name_match->group(1)) : "";

    if (name_match && !address_match) {
        const std::vector<std::string> names = _ocr_split_names(name_text);
        if (!names.empty()) {
            append_pending_names(names, true);
            return;
        }
    }
    if (address_match) {
        read_address_keyword(line, *address_match, name_text, phone);
        return;
    }
    if (_ocr_is_address_line(line) && continue_address(line, phone)) return;
    if (read_name_and_address(line, phone)) return;
    read_names(compact, phone);
}

// An address after an address keyword, for the names of this line or those pending.
void RowParser::read_address_keyword(const std::string& line, const core::Match& address_match,
                                     const std::string& name_text, const std::string& phone) {
    std::string address = core::strip(address_match.group(1));
    if (!phone.empty())
        address = core::strip(core::replace(address, phone, ""), ROW_ADDRESS_TRIM_CHARS);
    std::string name_part = name_text;
    if (name_part.empty() && pending_names_.empty()) {
        const std::string before =
            core::strip(core::slice(line, 0, address_match.start()), ROW_ADDRESS_TRIM_CHARS);
        if (!before.empty() && _ocr_looks_like_name(before)) name_part = before;
    }
    std::vector<std::string> names = _ocr_split_names(name_part);
    if (names.empty() && !pending_names_.empty()) names = std::exchange(pending_names_, {});
    if (names.empty()) return;
    book_.add_row(core::join(names, " "), address, phone, concat(pending_toggles_, line_toggles_));
    pending_toggles_.clear();
}

// Names and an address on one line; names still pending are closed without one.
bool RowParser::read_name_and_address(const std::string& line, const std::string& phone) {
    auto [name_part, address] = _ocr_split_name_address(line);
    if (name_part.empty() || address.empty()) return false;
    if (!pending_names_.empty()) {
        book_.add_row(core::join(pending_names_, " "), "", "", pending_toggles_);
        pending_names_.clear();
        pending_toggles_.clear();
    }
    if (!phone.empty())
        address = core::strip(core::replace(address, phone, ""), ROW_ADDRESS_TRIM_CHARS);
    std::vector<std::string> names = _ocr_split_names(name_part);
    if (names.empty() && _ocr_looks_like_name(name_part)) names.push_back(name_part);
    if (names.empty()) return true;
    book_.add_row(core::join(names, " "), address, phone, concat(pending_toggles_, line_toggles_));
    pending_toggles_.clear();
    return true;
}

// Names that wait for their address, or a row of a name alone.
void RowParser::read_names(const std::string& compact, const std::string& phone) {
    const std::vector<std::string> names = _ocr_split_names(compact);
    if (names.size() > 1) {
        append_pending_names(names, false);
        return;
    }
    const std::string candidate = _ocr_strip_household(compact);
    if (_ocr_looks_like_name(candidate)) {
        append_pending_names({candidate}, false);
        return;
    }
    if (book_.name_field != nullptr && _ocr_looks_like_name(compact))
        book_.add_row(compact, "", phone);
}

// Names of the line join the pending names (without repeats when skip_known), and the
// line's toggles join the pending toggles.
void RowParser::append_pending_names(const std::vector<std::string>& names, bool skip_known) {
    append_names(names, skip_known);
    append_missing(pending_toggles_, line_toggles_);
}

void RowParser::append_names(const std::vector<std::string>& names, bool skip_known) {
    if (!skip_known) {
        pending_names_.insert(pending_names_.end(), names.begin(), names.end());
        return;
    }
    // The names already pending, looked up in a set: a line of thousands of names would
    // otherwise search the growing list once per name.
    std::unordered_set<std::string> known(pending_names_.begin(), pending_names_.end());
    for (const std::string& name : names) {
        if (known.insert(name).second) pending_names_.push_back(name);
    }
}

// An address line that goes on from the one before. Returns whether the line
// continues an address (it is then taken, even when nothing comes of it).
//
// A line that splits into names and an address start is a person of its own, not a
// continuation: several names (「王五、李四 北京市…」) and a name with its colon
// (「李四：北京市…」) count as names here, although neither is one personal name, and a
// line whose address begins with a province or city is never glued to the previous
// address (no more than a line that begins with one is), even when it is written without
// spaces and holds a road word (「王五上海市浦东新区世纪大道1号」).
bool RowParser::continue_address(const std::string& line, const std::string& phone) {
    static const core::Regex ROAD_CHAR(ROAD_CHAR_PATTERN);
    const bool starts_with_place =
        starts_with_known_place(detail::to_u32(detail::remove_space(line)));
    const auto [probe_name, probe_address] = _ocr_split_name_address(line);
    const bool names_found =
        !probe_name.empty() && (_ocr_looks_like_name(detail::remove_space(probe_name)) ||
                                !_ocr_split_names(probe_name).empty());
    const bool name_and_address =
        names_found && !probe_address.empty() && _ocr_looks_like_address_start(probe_address);
    const bool new_place =
        name_and_address && starts_with_known_place(detail::to_u32(probe_address));
    const bool continuation_like = ROAD_CHAR.test(line) && !detail::has_space(core::strip(line));
    const bool continues =
        starts_with_place || !name_and_address ||
        (!book_.rows.empty() && pending_names_.empty() && continuation_like && !new_place);
    if (!continues) return false;

    if (!pending_names_.empty()) {
        book_.add_row(core::join(pending_names_, " "), line, phone,
                      concat(pending_toggles_, line_toggles_));
        pending_names_.clear();
        pending_toggles_.clear();
        return true;
    }
    if (book_.rows.empty() || starts_with_place) return true;  // nothing to continue: dropped
    std::u32string kept;
    for (char32_t c : detail::to_u32(line)) {
        if (!core::is_space(c) && !detail::in_set(c, CONTINUATION_DROPPED_CHARS)) kept += c;
    }
    const std::string continuation = detail::to_utf8(kept);
    RecognitionRow& last = book_.rows.back();
    if (!last.address.empty() && !continuation.empty() &&
        !core::contains(last.address, continuation)) {
        last.address = _ocr_correct_place(_ocr_join_address(last.address, continuation));
        if (book_.addr_field != nullptr) last.values[book_.addr_key] = last.address;
    }
    return true;
}

// The label-value rule: a value given by a label goes where the field's role says.
void RowParser::apply_label_value(const core::Json& field, const std::string& value) {
    const std::string& field_role = role(&field);
    if (field_role == ROLE_NAME) {
        const std::vector<std::string> names = _ocr_split_names(value);
        if (!names.empty()) {
            append_names(names, true);
        } else if (_ocr_looks_like_name(value)) {
            pending_names_.push_back(value);
        }
    } else if (field_role == ROLE_ADDRESS) {
        const std::vector<std::string> names = std::exchange(pending_names_, {});
        book_.add_row(core::join(names, " "), value, pending_phone_,
                      concat(pending_toggles_, line_toggles_));
        pending_toggles_.clear();
        pending_phone_.clear();
    } else if (field_role == ROLE_PHONE) {
        pending_phone_ = value;
        if (!book_.rows.empty() && book_.phone_field != nullptr && !value.empty()) {
            book_.rows.back().values[book_.phone_key] = value;
        }
    } else {
        const core::Json& id = field_get(field, "id");
        if (!value.empty() && core::truthy(id)) book_.set_extra(field_key(id), value);
    }
}

// After the last line: names still pending, values of other fields for every row.
void RowParser::finish() {
    if (!pending_names_.empty()) {
        const std::string pending = core::join(pending_names_, " ");
        const std::vector<std::u32string> names = detail::name_tokens(pending);
        std::optional<std::size_t> similar;
        for (std::size_t i = book_.rows.size(); i-- > 0;) {
            if (detail::names_similar(book_.names_of(i), names)) {
                similar = i;
                break;
            }
        }
        if (similar) {
            // The names were already given a row: only their toggles are added to it.
            core::Json& values = book_.rows[*similar].values;
            for (const core::Json* toggle : pending_toggles_) {
                const core::Json& id = field_get(*toggle, "id");
                if (core::truthy(*toggle) && core::truthy(id))
                    values[field_key(id)] = detail::toggle_value(*toggle);
            }
        } else {
            book_.add_row(pending, "", pending_phone_, pending_toggles_);
        }
    }
    for (RecognitionRow& row : book_.rows) {
        for (const auto& [key, value] : book_.extras) {
            std::string trimmed = core::strip(value);
            if (!row.values.contains(key) && !trimmed.empty()) row.values[key] = std::move(trimmed);
        }
    }
}

}  // namespace

core::Json RecognitionRow::to_json() const {
    return {{"values", values},
            {"name", name},
            {"address", address},
            {"phone", phone},
            {"warnings", warnings}};
}

core::Json RecognitionTable::to_json() const {
    core::Json out_rows = core::Json::array();
    for (const RecognitionRow& row : rows) out_rows.push_back(row.to_json());
    return {{"columns", columns},
            {"rows", std::move(out_rows)},
            {"count", count},
            {"ignored", ignored},
            {"quality", quality}};
}

RecognitionTable _ocr_parse_rows(std::string_view text, const core::Json& fields) {
    // Text reaches this point decoded; a stray invalid byte must not make the patterns fail.
    const std::string readable =
        core::is_valid_utf8(text) ? std::string(text) : core::decode_lossy(text);
    return RowParser(fields).run(readable);
}

}  // namespace vornel::recognition
