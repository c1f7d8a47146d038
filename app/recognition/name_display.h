// The layout of names in table cells and template fields: a two-character name is written
// with a space between its characters (「李 四」), longer names without (「王建国」), and the
// names of one cell follow each other separated by single spaces. A household word at the end
// of a cell belongs to no name and is not laid out. Pure functions: any thread may call them.
#pragma once

#include <string>
#include <string_view>

namespace vornel::recognition {

// The display form of one name, all white space removed first.
std::string _ocr_display_name(std::string_view value);

// The display form of one name, only trimmed (「王 建 国」 stays as it is).
std::string _recognition_display_name(std::string_view name);

// The name value of a row built from recognised or typed text; empty when there is no name.
std::string _ocr_format_name_value(std::string_view value);

// The layout of an existing table cell; a cell without a name keeps its text, with its white
// space collapsed.
std::string _format_name_cell(std::string_view value);

}  // namespace vornel::recognition
