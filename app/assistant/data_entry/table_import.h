// The table file import behind the bridge method `parse_table_file`: a CSV, TSV, text or
// workbook file, sent as Base64 or a data URI with its file name, becomes a header row and
// data rows of texts for the batch table. Keeps no state and writes nothing: any thread may
// call it.
#pragma once

#include "core/json.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::assistant::data_entry {

// Limits and word lists.
inline constexpr std::size_t TABLE_FILE_MAX_BYTES = 20'971'520;  // one byte more is refused
inline constexpr std::size_t TABLE_CELLS_PER_ROW = 50;
inline constexpr std::size_t TABLE_ROWS_RETURNED = 5000;
inline constexpr std::size_t TABLE_DELIMITER_SAMPLE_CHARS = 8192;
// What an import may give back, whatever the file: a workbook cell of more code points is
// refused (a CSV field of more fails the CSV reader: the same number) ...
inline constexpr std::size_t TABLE_CELL_MAX_CHARS = 131'072;
// ... and so is a file whose answer would be longer than this as JSON text (the kept rows'
// cells and the worksheet's title, each control character counted as a six-byte escape). A shared string counts
// once per cell that shows it: one long string behind every cell would otherwise ask for
// gigabytes from a workbook of a few hundred kilobytes.
inline constexpr std::size_t TABLE_REPLY_MAX_BYTES = 64 * 1024 * 1024;
inline constexpr std::array<char, 4> TABLE_DELIMITER_CANDIDATES = {',', '\t', ';', '|'};
inline constexpr std::array<std::string_view, 18> TABLE_HEADER_WORDS = {
    "姓名", "名字", "名称",   "地址", "住址", "标签", "法会",   "批次", "序号",
    "电话", "手机", "祈福人", "阳上", "往生", "亡人", "申请人", "户主", "联系人"};

// Failure messages.
inline constexpr std::string_view TABLE_TOO_LARGE = "文件超过 20 MB，请拆分成小表格再导入。";
inline constexpr std::string_view TABLE_OLD_XLS =
    "暂不支持旧版 .xls，请在 Excel 中另存为 .xlsx 或 CSV 后再导入。";
inline constexpr std::string_view TABLE_UNSUPPORTED_TYPE = "支持 CSV、TSV、TXT、XLSX 格式。";
// The workbook reader is compiled into the program, so this failure cannot arise; the message
// is kept with the others for the page's translations.
inline constexpr std::string_view TABLE_NO_XLSX_READER =
    "缺少 Excel 读取组件，请重新安装完整版本。";
inline constexpr std::string_view TABLE_UNKNOWN_ENCODING = "无法识别文件编码，请另存为 UTF-8 CSV。";
inline constexpr std::string_view TABLE_CSV_FAILED = "CSV 格式解析失败，请检查是否有异常引号。";
inline constexpr std::string_view TABLE_NOTHING_TO_IMPORT = "表格里没有可导入的内容。";
inline constexpr std::string_view TABLE_HEADER_ONLY = "表格只有表头，没有数据行。";
inline constexpr std::string_view TABLE_READ_FAILED = "读取表格失败：%s";
// The reasons given in its %s for the two bounds above.
inline constexpr std::string_view TABLE_CELL_TOO_LONG = "单元格超过 131072 个字符";
inline constexpr std::string_view TABLE_REPLY_TOO_LARGE = "表格的文字超过 64 MB，请拆分成小表格再导入。";

struct ParsedTableFile {
    bool ok = false;
    std::string message;  // failure only
    std::string format;   // success: the extension without its dot, lower case
    std::string sheet;    // the worksheet read; "" for the text formats
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
    std::size_t row_count = 0;
    bool has_header = false;

    // {ok, format, sheet, headers, rows, row_count, has_header} or {ok: false, message}.
    core::Json to_json() const;
};

// The extension of a file name as the import dispatches on it: of the last component after
// "/" or "\" of the trimmed name, from its last dot on, lower case; dots at the start of the
// component begin none, so ".csv" has none ("").
std::string table_file_extension(const core::Json& filename);

// `data_b64`: the file's bytes in Base64, bare or as a data URI (a false value reads as "");
// `filename`: only its extension matters. Never throws: every failure is a failure record.
ParsedTableFile parse_table_file(const core::Json& data_b64, const core::Json& filename = "");

}  // namespace vornel::assistant::data_entry
