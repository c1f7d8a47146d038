// What kind of value each template field takes (its role), and the template's own labels
// written in recognised lines (「姓名：王某」, 「姓名王某 地址北京市…」).
// Pure functions: any thread may call them.
#pragma once

#include "core/json.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornel::recognition {

// A field's role for recognition: one of these five texts.
inline constexpr std::string_view ROLE_TOGGLE = "toggle";
inline constexpr std::string_view ROLE_ADDRESS = "address";
inline constexpr std::string_view ROLE_PHONE = "phone";
inline constexpr std::string_view ROLE_NAME = "name";
inline constexpr std::string_view ROLE_OTHER = "other";

// Label words of each role, searched anywhere in the label, in the order of the rules.
inline constexpr std::string_view ADDRESS_LABEL_PATTERN =
    "地址|住址|所在地|籍贯|现住|居住|收件地|地点|常住|家乡";
inline constexpr std::string_view PHONE_LABEL_PATTERN = "电话|手机|联系方式|联系电话";
inline constexpr std::string_view NAME_EXACT_LABEL = "名称";
inline constexpr std::string_view ORGANISATION_LABEL_PATTERN =
    "公司名称|单位名称|企业名称|团体名称";
inline constexpr std::string_view PERSON_LABEL_PATTERN =
    "姓名|名字|人名|祈福人|阳上|亡者|往生|斋主|功德主|信士|信女|家属|联系人|申请人|户主|收件人|"
    "信人|施主|客户|用户|业主|会员|逝者|先人|祖先";

// A one-character label counts only when one of these follows it.
inline constexpr std::u32string_view LABEL_COLONS = U":：";

// What is trimmed from both ends of a label's value.
inline constexpr std::string_view LABEL_VALUE_TRIM_CHARS = " \u3000:：,，。；;";

// One template label found inside a line. Positions count code points; `field` points at
// the record that was passed in.
struct LabelHit {
    std::size_t start = 0;
    std::size_t end = 0;
    const core::Json* field = nullptr;
    std::size_t length = 0;
    std::string value;
};

// The role of one field record: "toggle", "address", "phone", "name" or "other".
std::string _ocr_field_role(const core::Json& field);

// The field whose label the line begins with (the longest; the first of equal ones) and the
// rest of the line as its value; (nullptr, "") when none. The line is not trimmed here.
std::pair<const core::Json*, std::string> _ocr_match_template_label(
    std::string_view line, const std::vector<const core::Json*>& fields);
std::pair<const core::Json*, std::string> _ocr_match_template_label(std::string_view line,
                                                                    const core::Json& fields);

// Every template label inside the line, in line order, each with the text up to the next.
std::vector<LabelHit> _ocr_scan_template_labels(std::string_view line,
                                                const std::vector<const core::Json*>& fields);
std::vector<LabelHit> _ocr_scan_template_labels(std::string_view line, const core::Json& fields);

namespace detail {
// The label text of a field: its `label` as text, trimmed.
std::string label_text(const core::Json& field);
// The entries of a JSON list of fields (nothing for anything else).
std::vector<const core::Json*> field_pointers(const core::Json& fields);
}  // namespace detail

}  // namespace vornel::recognition
