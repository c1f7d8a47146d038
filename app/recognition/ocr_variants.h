// Image variants of the local recognition engine: one photo written as differently prepared
// grey PNG files (scaled, contrast-stretched, sharpened or thresholded) for the local
// recogniser, the voting pass over six of them, and the grey JPEG form of a data URI.
//
// The files go into the engine's working folder under random names, created exclusively with
// mode 0600: they hold the names, addresses and phone numbers of the photo.
#pragma once

#include "core/json.h"
#include "image/image.h"
#include "recognition/ocr_engine.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::recognition {

// Target sizes of the variant modes (the longer side a small photo is brought towards).
inline constexpr int VARIANT_NORMAL_TARGET = 1500;
inline constexpr int VARIANT_BINARY_TARGET = 1800;
inline constexpr int VARIANT_LARGE_TARGET = 2000;
// Longer sides beyond this are brought down to it, shorter than the small one brought up.
inline constexpr int VARIANT_MAX_SIDE = 2400;
inline constexpr int VARIANT_SMALL_SIDE = 1200;
inline constexpr double VARIANT_MAX_ENLARGE = 2.0;
// A scale this close to 1 leaves the size alone.
inline constexpr double VARIANT_SCALE_TOLERANCE = 0.01;
// The voting pass's modes, in order of precedence.
inline constexpr std::string_view VOTING_MODES[] = {"normal",   "sharp", "binary",
                                                    "contrast", "otsu",  "clean"};
// The grey data URI: longer side and JPEG quality.
inline constexpr int GRAY_VARIANT_MAX_SIDE = 1800;
inline constexpr int GRAY_VARIANT_JPEG_QUALITY = 90;

// A mode text that cannot be part of a file name (it holds "/" or NUL).
struct VariantNameError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Writes the variant mode of base, turned counter-clockwise by angle (a false angle: no turn),
// as "ocr_<uuid>_<mode>_<angle>.png" in temp_dir and returns its path. Modes "normal",
// "sharp", "binary", "contrast", "otsu" and "clean"; any other text is finished as "normal".
// Throws VariantNameError before anything is written for a mode with "/" or NUL; an image or
// file error reaches the caller, and a write that fails part-way leaves no file.
std::string _ocr_save_variant(const image::Image& base, const std::filesystem::path& temp_dir,
                              std::string_view mode = "normal", const core::Json& angle = 0);

// The voting pass: the six voting modes read one after the other (each file removed once
// read), their non-empty cleaned texts voted on. Failing modes contribute nothing.
core::Json _ocr_enhanced_local(const image::Image& base, const std::filesystem::path& temp_dir,
                               OcrEngine& engine);

// The photo of a data URI as a grey, contrast-stretched JPEG data URI (quality 90, at most
// 1800 pixels on the longer side, never enlarged); the empty text on any failure.
std::string _ocr_gray_variant(const core::Json& data_uri);

namespace detail {

// Writes a working image as a fast grey PNG, exclusively created with mode 0600.
void write_working_image(const std::filesystem::path& path, const image::Image& image);

// Removes each path that names a regular file; errors are dropped, the next path follows.
void remove_working_files(const std::vector<std::filesystem::path>& paths) noexcept;

}  // namespace detail

}  // namespace vornel::recognition
