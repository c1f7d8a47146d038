// The people test: whether a turn is people data (names, addresses) that neither local
// data-entry reader reads, so that the cloud model extracts it instead of the local command
// table answering it.
#include "assistant/chat/chat_neighbours.h"
#include "assistant/chat/context_handlers.h"
#include "assistant/data_entry/text_work.h"
#include "core/pyvalue.h"
#include "core/regex.h"
#include "core/text.h"

namespace vornel::assistant::chat {

namespace de = data_entry::detail;

const std::array<std::string_view, 9> FIELD_EDIT_VERBS = {"改成", "改为", "设置为", "填为", "填成",
                                                          "写成", "换成", "是",     "为"};

const std::array<std::string_view, 22> PEOPLE_HOW_TO_WORDS = {
    "怎么", "如何", "哪里", "什么",  "为什么", "区别", "教程", "帮助", "步骤", "写法", "格式",
    "规则", "例子", "识别", "1到10", "1-10",   "到10", "最多", "几个", "多人", "共用", "一地址"};

const std::array<std::string_view, 15> PEOPLE_WORDS = {"姓名", "名字",   "名称", "祈福人", "申请人",
                                                       "户主", "联系人", "我叫", "我是",   "地址",
                                                       "住址", "家住",   "住在", "现住",   "居住"};

namespace {

// The names a label is also spoken by: the label, then 姓名 and 名字 for a 名称 label, then 住址
// for an 地址 label.
std::vector<std::string> aliases(const std::string& label) {
    std::vector<std::string> names = {label};
    if (core::contains(label, "名称")) {
        names.emplace_back("姓名");
        names.emplace_back("名字");
    }
    if (core::contains(label, "地址")) names.emplace_back("住址");
    return names;
}

// "^(?:把)?" + the alias literally + optional white space + one of the verbs.
std::string field_edit_pattern(const std::string& alias) {
    std::string verbs;
    for (std::string_view verb : FIELD_EDIT_VERBS) {
        if (!verbs.empty()) verbs += "|";
        verbs += verb;
    }
    return "^(?:把)?" + core::regex_escape(alias) + R"(\s*(?:)" + verbs + ")";
}

// Whether the text sets one of the template's fields (「把祈福人改成…」, 「地址是…」).
bool edits_a_field(const std::string& value, const Json& context) {
    const Json& fields = core::member(context, "fields");
    if (!fields.is_array()) return false;
    for (const Json& entry : fields) {
        const std::string label = de::text_arg(entry);
        if (core::strip_view(label).empty()) continue;
        for (const std::string& alias : aliases(label)) {
            if (core::Regex(field_edit_pattern(alias)).search(value)) return true;
        }
    }
    return false;
}

}  // namespace

bool _assistant_force_cloud_for_people(const Json& text, const Json& context,
                                       const ChatNeighbours& neighbours) {
    static const core::Regex address_character{std::string(ADDRESS_CHARACTERS)};
    const std::string value = core::strip(de::text_arg(text));
    if (value.empty()) return false;
    if (edits_a_field(value, context)) return false;
    if (de::contains_any(value, PEOPLE_HOW_TO_WORDS)) return false;
    if (!de::contains_any(value, PEOPLE_WORDS) && !address_character.test(value)) return false;

    const Json text_value(value);
    if (neighbours._assistant_parse_people &&
        !neighbours._assistant_parse_people(text_value, context).is_null())
        return false;
    try {
        return !neighbours._assistant_structured_fields ||
               neighbours._assistant_structured_fields(text_value, context).is_null();
    } catch (...) {
        // A reader that fails cannot read the text either: the cloud extracts it.
        return true;
    }
}

}  // namespace vornel::assistant::chat
