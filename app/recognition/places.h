// The place tables of recognised-text interpretation: the province-level names, whose order
// decides which one a misread name is corrected to, and the city names, which only count as
// known places (an address that begins with one is an address; they never replace a token).
#pragma once

#include <array>
#include <string_view>

namespace vornel::recognition {

// The 33 province-level names in correction order. All have 2 characters but 黑龙江;
// 内蒙古 is not among them.
inline constexpr std::array<std::string_view, 33> OCR_PLACES = {
    "北京", "上海", "天津", "重庆", "河北", "山西", "辽宁", "吉林", "黑龙江", "江苏", "浙江",
    "安徽", "福建", "江西", "山东", "河南", "湖北", "湖南", "广东", "广西",   "海南", "四川",
    "贵州", "云南", "西藏", "陕西", "甘肃", "青海", "宁夏", "新疆", "台湾",   "香港", "澳门"};

// The 263 city names (237 of 2 characters, 22 of 3, 4 of 4), used as a set. None equals or
// begins with a name of OCR_PLACES.
extern const std::array<std::string_view, 263> OCR_CITIES;

// Whether text is one of OCR_PLACES or OCR_CITIES.
bool is_known_place(std::string_view text);

// Whether text begins with a name of OCR_PLACES or OCR_CITIES.
bool starts_with_known_place(std::u32string_view text);

}  // namespace vornel::recognition
