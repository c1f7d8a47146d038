// Personal names in registration lists: telling a name from other text and cutting a name
// cell into its names, whether they are separated by punctuation (「李四、王五」), run
// together (「李四王五赵六」) or followed by a household word (「王五合家」).
// Pure functions: any thread may call them.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::recognition {

// The two-character surnames the splitters know; a name may begin with one even though its
// first character is missing from the surname set (独孤).
inline constexpr std::array<std::u32string_view, 17> OCR_COMPOUND_SURNAMES = {
    U"独孤", U"东方", U"司马", U"宇文", U"慕容", U"司徒", U"令狐", U"长孙", U"夏侯",
    U"皇甫", U"尉迟", U"南宫", U"上官", U"公孙", U"西门", U"诸葛", U"欧阳"};

// 100 common single-character surnames. Only a hint for the run splitter: a common surname two
// characters ahead suggests a two-character name here. 付, 覃 and 肖 are not in the surname set.
inline constexpr std::u32string_view OCR_COMMON_SURNAMES =
    U"贾韩余邹钟邓黄罗郑曹段杜蒋邱付廖顾覃卢赵孟范薛任史崔杨高熊尹戴周谢孔钱"
    U"冯程韦孙莫何贺刘蔡金石丁龙郝董叶王黎陈姚雷林夏彭陶方胡梁吕秦于严沈吴马"
    U"潘姜武徐龚魏侯郭汤许向曾张白毛宋苏万田李汪闫唐陆邵谭袁朱江肖";

// A Chinese run: common Chinese characters and the middle dot of transcribed names.
inline constexpr std::string_view NAME_CHAR_RUN_PATTERN = "[\\x{4e00}-\\x{9fa5}·]+";

// One run of what separates names in a cell: enumeration comma, ASCII and full-width comma
// and semicolon, "/", "|", the full-width "｜", and white space.
inline constexpr std::string_view NAME_SEPARATOR_RUN_PATTERN = "[、,，;；/|｜\\s]+";

// What is trimmed from the ends of a name cell and of each name in it.
inline constexpr std::string_view NAME_TRIM_CHARS = " \u3000:：,，。.、；;()（）";

// One personal name: 2 to 4 characters of a Chinese run, once trimmed.
bool _ocr_looks_like_name(std::string_view value);

// Whether the trimmed text begins with a character of the surname set. A compound surname
// counts through its first character only.
bool _ocr_starts_with_surname(std::string_view value);

// Cuts a run of Chinese characters into two or more names guided by the surname tables; the
// empty list when it is no such run, cannot be cut, or is one name as a whole.
std::vector<std::string> _ocr_split_compact_names(std::string_view text);

// The names of a name cell, in text order; possibly none.
std::vector<std::string> _ocr_split_names(std::string_view value);

namespace detail {
// The names of a cell text (white space and household word already gone) that does not
// fall into several pieces at the separators.
std::vector<std::string> split_whole_cell(std::string_view cell);
}  // namespace detail

}  // namespace vornel::recognition
