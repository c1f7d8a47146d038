// The text side of the local recognition engine: the plausibility score of one recognised
// line, the vote between several readings of one photo, the merge of pass texts, the cloud
// pass record, and the projection split and merge of two variants' readings.
//
// Records (RecognitionCandidate, the cloud pass record, merged records) are core::Json
// objects with their keys in the order the engine writes them.
#pragma once

#include "core/json.h"
#include "image/image.h"
#include "recognition/cloud_client.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornel::recognition {

inline constexpr int OCR_BLANK_LINE_SCORE = -100;

// How plausible one recognised line of a list of names, addresses and phones looks:
// 2 per ideograph, address characters (at most 8) and digits (at most 10) up, characters
// outside the expected set down by 3 each, house and mobile numbers up, a misread house
// number down; -100 for a blank text. The text is not trimmed.
int _ocr_line_score(std::string_view text);
int _ocr_line_score(const core::Json& value);
// A std::string or literal converts to both: these pick the text form.
inline int _ocr_line_score(const std::string& text) {
    return _ocr_line_score(std::string_view(text));
}
inline int _ocr_line_score(const char* text) {
    return _ocr_line_score(std::string_view(text));
}

// The line-by-line vote between readings in order of precedence (null: none). Returns
// {text "", ignored [], quality 0} when no reading has text, the best reading itself (every
// key kept) when it is more than 2 points above the merged text or every reading has one
// line, else the merged record {text, ignored, quality}.
core::Json _ocr_vote_results(const core::Json& results);

// Every distinct line (whitespace-free key) once, in order of first occurrence, without
// address fragments that a line more than 2 characters longer begins or ends with.
std::string _merge_ocr_texts(const std::vector<core::Json>& texts);

// One cloud reading of the whole photo as a candidate {text, ignored, quality, detected
// "cloud", cloud true, slices 1, enhanced false}; nothing when cloud recognition is off,
// fails or reads no text. enhance does not change the pass.
std::optional<core::Json> _cloud_ocr_full(std::string_view data_uri, bool enhance,
                                          const CloudOcrServices& services);
std::optional<core::Json> _cloud_ocr_full(std::string_view data_uri, bool enhance = false);

// Dark pixels (grey below 165) per row from the top and per column from the left.
std::pair<std::vector<int>, std::vector<int>> _ocr_projection(const image::Image& image);

// Where an axis of length pixels is cut into parts pieces: the emptiest position near each
// equal division point; distinct, ascending; empty for parts of 1 or less.
std::vector<int> _ocr_best_split(int length, const std::vector<int>& counts, int parts);

// Two variants' readings merged: line by line by the line score when the line counts agree
// (a new record, detected "cloud"), else the one of higher quality (the primary on a tie).
// null or {} count as an empty record.
core::Json _ocr_merge_variants(const core::Json& primary, const core::Json& secondary);

}  // namespace vornel::recognition
