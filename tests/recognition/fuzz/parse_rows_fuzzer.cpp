// libFuzzer target over the row parser: any text and any list of fields must give a table
// without a crash, a hang or invalid UTF-8, within the table's bounds.
//
// Input layout: byte 0 picks how the rest is read; then one byte per field (as many as byte 0
// says) picks its label and flags; the remaining bytes are the text, either as raw bytes or
// as a sequence of tokens the parser reacts to (labels, names, address words, separators,
// household words, every kind of white space and line break).
#include "core/json.h"
#include "core/text.h"
#include "recognition/row_parser.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using vornel::core::Json;

constexpr std::array<std::string_view, 64> TOKENS = {
    "李",     "四",     "王",     "五",         "欧阳",        "明",          "付",     "某",
    "·",      "合家",   "全家",   "阖家",       "家庭",        "姓名",        "地址",   "住址",
    "电话",   "备注",   "阳上",   "祈福人",     "法会",        "号",          "：",     ":",
    "北京市", "广冻省", "黑龙江", "朝阳区",     "建国路",      "村",          "组",     "栋",
    "室",     "子",     "一二",   "12",         "１３８",      "13812345678", "O",      "l",
    "、",     ",",      "，",     ";",          "/",           "｜",          "(",      "）",
    " ",      "\u3000", "\t",     "\n",         "\r",          "\r\n",        "\u2028", "\x1c",
    "\x85",   "第1页",  "合计",   "2024-03-05", "ZXQKEEP1ZXQ", "a",           "—",      "1. "};

constexpr std::array<std::string_view, 12> LABELS = {
    "姓名", "地址", "电话", "合家", "法会", "阳上", "名", "号", "", "备注", "收件地址", "祈福人"};

Json make_field(std::uint8_t bits, std::size_t index) {
    Json field = Json::object();
    switch ((bits >> 4) & 3) {
        case 0:
            field["id"] = "f" + std::to_string(index);
            break;
        case 1:
            field["id"] = "dup";
            break;
        case 2:
            field["id"] = static_cast<int>(index);
            break;
        default:
            break;  // no id
    }
    field["label"] = std::string(LABELS[bits % LABELS.size()]);
    if (bits & 0x40) field["isCheckbox"] = true;
    if (bits & 0x80) field["default"] = (bits & 1) ? "合家" : "";
    if ((bits & 0x0C) == 0x0C) field["editable"] = false;
    if ((bits & 0x0E) == 0x0A) field["type"] = "image";
    return field;
}

bool valid_strings(const Json& value) {
    if (value.is_string()) return vornel::core::is_valid_utf8(value.get_ref<const std::string&>());
    if (value.is_object()) {
        for (const auto& item : value.items()) {
            if (!vornel::core::is_valid_utf8(item.key()) || !valid_strings(item.value()))
                return false;
        }
    }
    if (value.is_array()) {
        for (const Json& item : value) {
            if (!valid_strings(item)) return false;
        }
    }
    return true;
}

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const std::size_t field_count = std::min<std::size_t>((mode >> 1) & 7, size - 1);
    Json fields = Json::array();
    for (std::size_t i = 0; i < field_count; ++i) fields.push_back(make_field(data[1 + i], i));
    if ((mode & 0x30) == 0x30) fields = Json();  // no fields at all
    if ((mode & 0x30) == 0x20) fields.push_back("not a record");

    const auto* rest = reinterpret_cast<const char*>(data + 1 + field_count);
    const std::size_t rest_size = size - 1 - field_count;
    std::string text;
    if (mode & 1) {
        text.assign(rest, rest_size);  // raw bytes, valid UTF-8 or not
    } else {
        for (std::size_t i = 0; i < rest_size; ++i)
            text += TOKENS[static_cast<std::uint8_t>(rest[i]) % TOKENS.size()];
    }

    const vornel::recognition::RecognitionTable table =
        vornel::recognition::_ocr_parse_rows(text, fields);
    check(table.count == table.rows.size());
    check(table.count <= vornel::recognition::MAX_RECOGNITION_ROWS);
    check(table.quality >= 0 && table.quality <= 100);
    const Json json = table.to_json();
    check(valid_strings(json));
    check(!vornel::core::dumps(json).empty());
    return 0;
}
