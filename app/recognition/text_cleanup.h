// Clean-up of recognised text before rows are built: the commonest recognition confusions
// inside numbers are repaired, lines that carry nothing for a row (page numbers, totals,
// dates, column headings, notes, stray symbols) are set aside, repeated lines are dropped;
// and a score from 0 to 100 tells how much a text looks like a list of names, addresses and
// phone numbers. Pure functions: any thread may call them.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornel::recognition {

// Full-width digits and capital letters and their plain forms, one to one. Full-width
// lower-case letters, punctuation and the ideographic space are left alone.
inline constexpr std::u32string_view FULL_WIDTH_CHARS =
    U"０１２３４５６７８９ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ";
inline constexpr std::u32string_view HALF_WIDTH_CHARS = U"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The column headings and form words of registration sheets, in the order they are removed
// by the heading test.
inline constexpr std::array<std::string_view, 26> OCR_HEADER_WORDS = {
    "序号", "姓名", "名字", "名称", "地址", "住址", "电话", "手机", "联系方式",
    "备注", "合计", "小计", "总计", "日期", "时间", "签字", "签名", "盖章",
    "制表", "审核", "打印", "页码", "人数", "金额", "填表", "登记"};

// Page words, removed after the header words by the heading test.
inline constexpr std::array<std::string_view, 4> OCR_PAGE_WORDS = {"第", "页", "頁", "共"};

// Words that open a note line.
inline constexpr std::array<std::string_view, 6> OCR_NOTE_WORDS = {
    "备注", "说明", "注意", "温馨提示", "填表说明", "注意事项"};

// What may stand around column headings ("序号：", "(姓名)").
inline constexpr std::string_view OCR_HEADING_TRIM_CHARS = " \u3000:：|/-—,，.、()（）";

// Characters that mark a place in an address line.
inline constexpr std::string_view OCR_PLACE_CHAR_PATTERN = "[省市区县镇乡村路街巷弄号栋座室园]";

inline constexpr std::string_view OCR_MOBILE_PATTERN = "1[3-9]\\d{9}";

// Repairs one line: full-width digits and capitals, spaces inside numbers, O/o and l/I
// between digits; other runs of spaces and tabs become one space. Not trimmed.
std::string _ocr_fix_text(std::string_view text);

// Whether one line is noise (page marker, total, date, heading, note, symbols, ...).
bool _ocr_line_is_useless(std::string_view line);

// The whole text repaired, trimmed line by line, with noise and repeated lines removed:
// the clean lines joined by "\n" and the ignored lines in input order. Empty lines vanish
// without being reported.
std::pair<std::string, std::vector<std::string>> _ocr_filter_text(std::string_view text);

// How much a text looks like a list of names, addresses and phone numbers, 0 to 100.
int _ocr_text_quality(std::string_view text);

}  // namespace vornel::recognition
