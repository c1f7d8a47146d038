// Whether two readings name the same person, the union of two name cells, and whether two
// rows agree in their field values. Pure functions: any thread may call them.
//
// A name cell holds one or more names separated by white space. Names are compared as
// names: the display form of a two-character name (「李 四」) is taken as the one name 李四,
// never as two one-character names, so 「王 五」 and 「李 四」 are different people (as
// characters, 王 and 李 would each be "close" to anything of one character).
#pragma once

#include "core/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::recognition {

// Whether some name of `left` is within one substitution, insertion or deletion of a
// character of some name of `right`. A cell without names is similar to nothing.
bool _ocr_name_similar(std::string_view left, std::string_view right);

// The names of `preferred`, all of them and first, then those of `other` that are not close
// to a name already kept, each as it was written (a name written as two one-character
// tokens keeps them apart), joined by single spaces: 「李四 李泗」 and 「李四」 give 「李四 李泗」.
// When neither cell holds a name: `preferred` when it is a non-empty text, otherwise `other`.
std::optional<std::string> _ocr_merge_duplicate_names(const std::optional<std::string>& preferred,
                                                      const std::optional<std::string>& other);

// Whether two rows (records with a `values` map) hold the same value in every field; values
// are compared trimmed, a missing or null value counting as empty text.
bool _ocr_row_values_equal(const core::Json& left, const core::Json& right);

// Whether a row's values equal a new values map in every field not named in `ignore_ids`.
bool _ocr_row_other_values_equal(const core::Json& existing, const core::Json& values,
                                 const core::Json& ignore_ids);

namespace detail {

// One name of a cell: its characters, as names are compared, and its tokens as written,
// joined by one space.
struct Name {
    std::u32string chars;
    std::string written;
};
// The names of a cell: its white-space separated tokens, with consecutive one-character
// tokens joined in pairs (the display form of a two-character name) for the comparison.
std::vector<Name> names_of(std::string_view cell);

// The names of a cell: its white-space separated tokens, with consecutive one-character
// tokens joined in pairs (the display form of a two-character name).
std::vector<std::u32string> name_tokens(std::string_view cell);
// _ocr_name_similar over cells already split into names.
bool names_similar(const std::vector<std::u32string>& left,
                   const std::vector<std::u32string>& right);
// The comparison of two values maps, leaving out the keys in `ignore`.
bool values_maps_equal(const core::Json& left, const core::Json& right,
                       const std::vector<std::string>& ignore);

}  // namespace detail

}  // namespace vornel::recognition
