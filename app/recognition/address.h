// Names and addresses in one line, address lines and their continuations, household words
// behind names, and the repair of a one-character error in a province-level name.
// Pure functions of their arguments and the place tables: any thread may call them.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace vornel::recognition {

// Characters that make an address word (with the word 自治区).
inline constexpr std::u32string_view ADDRESS_WORD_CHARS = U"省市区县镇乡村路街巷弄号栋座室园组队";

// 1 to 4 ideographs and then an address word, at the start of a text.
inline constexpr std::string_view ADDRESS_START_PATTERN =
    "^(?:[\\x{4e00}-\\x{9fff}]{1,4}"
    "(?:省|自治区|市|县|区|镇|乡|村|路|街|巷|弄|号|栋|座|室|园|组|队))";

// The same with a 「某」 allowed in front (「某某村」).
inline constexpr std::string_view LOOSE_ADDRESS_START_PATTERN =
    "^(?:某)?[\\x{4e00}-\\x{9fff}]{1,4}"
    "(?:省|自治区|市|县|区|镇|乡|村|路|街|巷|弄|号|栋|座|室|园|组|队)";

// What separates several names in front of an address.
inline constexpr std::string_view ADDRESS_NAME_SEPARATOR_PATTERN = "[、,，;；/|｜]";
// The same eight characters as a set, for the scans that walk code points.
inline constexpr std::u32string_view ADDRESS_NAME_SEPARATOR_CHARS = U"、,，;；/|｜";
// Several names found in front of an address are joined with this, whatever separated them.
inline constexpr std::string_view ADDRESS_NAME_JOINER = "、";

// What is trimmed from the ends of the name and the address of a split line.
inline constexpr std::string_view ADDRESS_TRIM_CHARS = " \u3000:：,，。.、；;";

// Words for a whole household written behind a name, misreadings (含家, 合冢 ...) included.
// Only one, at the very end of a text, is removed.
inline constexpr std::array<std::string_view, 10> HOUSEHOLD_WORDS = {
    "合家", "含家", "会家", "全家", "阖家", "仝家", "合冢", "含冢", "一家", "家庭"};

// A house number: digits and 号.
inline constexpr std::string_view HOUSE_NUMBER_PATTERN = "\\d+\\s*号";

// The first province-, city- or region-like token of an address.
inline constexpr std::string_view PLACE_TOKEN_PATTERN =
    "([\\x{4e00}-\\x{9fff}]{2,4})(市|省|自治区)";

// Road words that a continuation line repeats (「人民路」 + 「路8号」).
inline constexpr std::u32string_view REPEATED_ROAD_CHARS = U"路街巷弄道";

// Road words after which a trailing 「品」 is a misread 「路」-like word's remains.
inline constexpr std::u32string_view PIN_ROAD_CHARS = U"路街巷道";

// Splits one line into its names (several joined with "、") and its address; both empty
// when the line cannot be split.
std::pair<std::string, std::string> _ocr_split_name_address(std::string_view line);

// Whether a text begins like an address: an address word, a known place, or ideographs
// followed by an address word.
bool _ocr_looks_like_address_start(std::string_view value);

// The text without any white space and without one household word at its very end.
std::string _ocr_strip_household(std::string_view value);

// Whether a whole line is (part of) an address.
bool _ocr_is_address_line(std::string_view value);

// An address followed by its continuation line, without the road word written twice.
std::string _ocr_join_address(std::string_view old_address, std::string_view continuation);

// The address with a one-character error in its province-level name repaired.
std::string _ocr_correct_place(std::string_view address);

namespace detail {
// The last stage of _ocr_split_name_address on a trimmed line: the cut before the first
// address-word character (not among the first two) before which a name stands; both texts
// empty when there is none.
std::pair<std::string, std::string> split_at_address_word(std::string_view text);
}  // namespace detail

}  // namespace vornel::recognition
