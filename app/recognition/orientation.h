// Orientation detection by cloud recognition: the photo is read unturned and, when it is
// tall, also turned a quarter turn each way, at the same time; the reading that looks most
// like a sheet of names and addresses wins.
#pragma once

#include "core/json.h"
#include "recognition/cloud_client.h"

#include <string>
#include <string_view>
#include <vector>

namespace vornel::recognition {

inline constexpr std::size_t ORIENTATION_UPLOAD_MAX_CHARS = 12'000'000;
inline constexpr double OCR_TALL_RATIO = 1.15;
inline constexpr int ORIENTATION_JPEG_QUALITY = 92;
inline constexpr int ORIENTATION_MAX_THREADS = 3;

struct OrientationResult {
    std::string kind;  // "full", "full_rot90", "full_rot270" or "none"
    std::string text;
    std::vector<std::string> errors;  // of the failed readings, in task order
};

OrientationResult _cloud_orientation_full(std::string_view data_uri,
                                          const CloudOcrServices& services);
OrientationResult _cloud_orientation_full(std::string_view data_uri);

// Height at least 1.15 times the width after the EXIF orientation; false on any failure.
bool _ocr_is_tall_image(std::string_view data_uri);

// The photo (EXIF applied, RGB) turned counter-clockwise by angle on an enlarged white
// canvas, as a JPEG data URI at quality 92; empty on any failure.
std::string _ocr_rotate_data_uri(std::string_view data_uri, double angle);

// -100 for blank text; else the text quality, +35 household words, +15 an address, +10 two
// name lines, -30 markup.
int _ocr_orientation_score(std::string_view text);

}  // namespace vornel::recognition
