// What recognised text is for: whether it reads as a sheet of personal names and addresses,
// and whether the user's instruction wants it turned into table rows or kept as plain text.
//
// Pure functions over their arguments, the name test and the two assistant lookups passed
// in (the local intent model and the knowledge base); any thread may call them.
#pragma once

#include "core/json.h"

#include <array>
#include <string>
#include <string_view>

namespace vornel::recognition {

// The query when the instruction is empty or missing.
inline constexpr std::string_view OCR_DEFAULT_INSTRUCTION = "识别图片里的姓名和地址";
// Words of an instruction that wants the text only.
inline constexpr std::array<std::string_view, 5> OCR_PLAIN_TEXT_WORDS = {
    "只识别文字", "只要文字", "不要表格", "不要整理", "原文"};
// Words of an instruction that wants table rows.
inline constexpr std::array<std::string_view, 5> OCR_INSTRUCTION_TABLE_WORDS = {
    "批量", "表格", "导入", "录入", "填入"};
// Words of an intent title that wants table rows.
inline constexpr std::array<std::string_view, 6> OCR_INTENT_TABLE_WORDS = {
    "姓名", "地址", "批量", "图片识别", "拍照", "录入"};
// Person evidence besides the address characters (OCR_PLACE_CHAR_PATTERN): a run of two
// ideographs.
inline constexpr std::string_view OCR_CHINESE_RUN_PATTERN = "[\\x{4e00}-\\x{9fff}]{2,4}";
// Words of a names sheet: headings, household words and tablet words.
inline constexpr std::string_view OCR_NAMES_SHEET_PATTERN =
    "姓名|名字|名称|地址|住址|合家|全家|阖家|祈福|牌位|莲位|禄位|往生|延生|阳上|斋主|功德主";
// Place-level and street-level address characters.
inline constexpr std::string_view OCR_PLACE_LEVEL_PATTERN = "[省市区县镇乡村]";
inline constexpr std::string_view OCR_STREET_LEVEL_PATTERN = "[路街巷弄号栋座室]";
inline constexpr std::string_view OCR_WHITESPACE_PATTERN = "\\s+";

// The assistant's local intent model and knowledge base as the understanding reads them.
// The assistant binds the real ones; either may throw, which costs only its own
// contribution. Implementations are called from any thread.
class AssistantLookups {
  public:
    virtual ~AssistantLookups() = default;
    // The best intent for text at the model's default minimum score (0.28) without context:
    // a record holding at least `title` and `score`, or null when no intent reaches it.
    virtual core::Json classify(std::string_view text) const = 0;
    // The answer text of the knowledge base's best entry for text, or "".
    virtual std::string answer(std::string_view text) const = 0;
};

// Neither model nor knowledge base: classify gives null, answer "".
const AssistantLookups& no_assistant_lookups();

struct OcrUnderstanding {
    std::string intent;  // the best intent's title, or ""
    double score = 0.0;  // its score rounded to 4 places, or 0.0
    bool knowledge = false;
    bool table = false;

    // {"intent", "score", "knowledge", "table"}, in this order.
    core::Json to_json() const;
};

// Weighs the instruction (any value; a false one means OCR_DEFAULT_INSTRUCTION) and the
// recognised text. Never throws for a failing lookup.
OcrUnderstanding _assistant_ocr_understanding(const core::Json& instruction, std::string_view text,
                                              const AssistantLookups& lookups);

// Whether the text (any value; a false one reads as "") looks like a sheet of personal names
// and addresses: a heading or household word, a mobile number, place and street characters,
// or a line that is one name once its white space is gone.
bool _ocr_looks_person_document(const core::Json& text);

}  // namespace vornel::recognition
