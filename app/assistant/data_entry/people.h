// The people parser: a typed or pasted request holding a few personal names and one address
// (姓名：王某、李某 地址：……, names on one line and the address on the next, the address first
// and 申请人：王某 after it, with polite words around it) becomes field values for the current
// template, batch rows, the name-layout question, or an answer on how it would be read.
// Pure text work apart from the pending question it may store: any thread may call it.
#pragma once

#include "assistant/data_entry/name_layout.h"
#include "core/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::data_entry {

// A personal name: CJK ideographs and the middle dot, 2 to 4 characters as a whole.
inline constexpr std::string_view PEOPLE_NAME_PATTERN = "[\\u4e00-\\u9fa5·]+";
// A character of an address.
inline constexpr std::string_view ADDRESS_CHAR_PATTERN = "[省市区县镇乡村路街号栋座室]";
// A run of list separators.
inline constexpr std::string_view LIST_SEPARATOR_PATTERN = "[、,，;；/|｜\\s]+";

// The clean-up of the message.
inline constexpr std::string_view POLITE_PREFIX_PATTERN =
    "^(?:谢谢|感谢|麻烦|请|帮我|帮忙|劳驾|辛苦了)\\s*[，,、:：]?\\s*";
inline constexpr std::string_view COUNT_LINE_PATTERN =
    "\\s*\\d+\\s*个\\s*(?:姓名|名字|名称)\\s*(?:[+＋&、,，和]\\s*)?(?:地址|住址)\\s*";
// The headers before the names and before the address.
inline constexpr std::string_view NAME_HEADER_PATTERN =
    "(?:我的名字叫|我的姓名是|我叫|本人叫|名字叫|姓名叫|姓名是|名字是|申请人|户主|联系人|业主|"
    "申报人|"
    "功德主|斋主|供奉人|出资人|往生者|亡人|阳上人|收件人|收货人|姓名|名字|名称|祈福人|本人|我是)"
    "\\s*[:：]?";
inline constexpr std::string_view ADDRESS_HEADER_PATTERN =
    "(?:家庭住址|家庭地址|现住址|现居住地|现居住|现居|常住地址|居住地址|收件地址|收货地址|详细地址|"
    "住址|地址|我家住在|家住|住在|我住|目前住|居住在|居住于|老家|住)\\s*(?:是|为|在|于|：|:)?";
// A field label at the start of a line.
inline constexpr std::string_view FIELD_LABEL_PREFIX_PATTERN =
    "^\\s*(?:姓名|名字|名称|地址|住址)\\s*[:：]?\\s*";
// The clean-up of the names part.
inline constexpr std::string_view BRACKET_REMARK_PATTERN = "[（(][^）)]*[）)]";
inline constexpr std::string_view NAME_CUT_PATTERN =
    "(?:电话|手机|联系方式|身份证|性别|年龄|备注|标签|地址|住址)\\s*[:：]?";
inline constexpr std::string_view NAME_HEADER_WORDS_PATTERN =
    "(?:我的名字叫|我的姓名是|我叫|本人叫|名字叫|姓名叫|姓名是|名字是|申请人|户主|联系人|业主|"
    "申报人|"
    "功德主|斋主|供奉人|出资人|往生者|亡人|阳上人|姓名|名字|名称|祈福人|本人|我是)";
inline constexpr std::string_view SURNAME_GIVEN_PATTERN =
    "姓\\s*([\\u4e00-\\u9fa5]{1,2})\\s*[，,、\\s]*名\\s*([\\u4e00-\\u9fa5]{1,2})";
inline constexpr std::string_view FINAL_TITLE_PATTERN =
    "(?:先生|女士|老师|师傅|居士|信士|信女)\\s*$";
inline constexpr std::string_view PEOPLE_COUNT_PATTERN =
    "(?:共|等)?[一二三四五六七八九十两\\d]+(?:位|人|名)";
inline constexpr std::string_view SEPARATOR_RUN_PATTERN = "[、,，;；/|｜]+";
// The clean-up of the address part.
inline constexpr std::string_view ADDRESS_LEADING_PATTERN = "^[\\s:：为是在于]+";
inline constexpr std::string_view ADDRESS_FIELD_CUT_PATTERN =
    "(?:电话|手机|联系方式|身份证|备注|标签|姓名|名字|名称)\\s*[:：]?";
inline constexpr std::string_view ADDRESS_WORDS_CUT_PATTERN =
    "(?:谢谢|感谢|感恩|为我们祈福|祈福|这个怎么|怎么识别|如何识别|能识别|识别吗|请问|麻烦|辛苦)";
inline constexpr std::string_view ADDRESS_TRAILING_PATTERN = "[。；;，,\\s]+$";

// The most batch rows one reply sends: the action protocol and the batch table work in pages
// of 20, so a longer list is sent in part and the reply says how many names are left.
inline constexpr std::size_t BATCH_ROW_LIMIT = 20;

// `text` the message; `context` a PageContext whose `fields` (the current template's labels)
// choose the keys of the values; `pending` the slot that receives the name-layout question
// (null leaves it alone). A reply, or nothing when the message holds no names or no address.
// Never throws for any text or context.
std::optional<core::Json> _assistant_parse_people(const core::Json& text,
                                                  const core::Json& context = nullptr,
                                                  NameLayoutSlot* pending = nullptr);

// The names of a run joined by 和, 及 or 与 at surnames (王某和李某及赵某: 王某, 李某, 赵某);
// a chunk of up to four characters whole; a longer chunk that is no such run gives none.
std::vector<std::string> _assistant_split_name_chunk(const core::Json& chunk);

// The form in which a name is written into a field: a two-character name spaced out (王 某),
// any other name only trimmed.
std::string _assistant_display_name(const core::Json& name);

namespace detail {
std::vector<std::string> split_name_chunk(std::string_view chunk);
// Whether the text is a personal name (see PEOPLE_NAME_PATTERN).
bool is_person_name(std::string_view text);
}  // namespace detail

}  // namespace vornel::assistant::data_entry
