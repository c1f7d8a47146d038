/*
 * Builds pre-processed copies of a photo for recognition. _ocr_save_variant rotates when asked,
 * greys, rescales per mode, stretches contrast, applies the mode's filter and writes a PNG working
 * file. _ocr_enhanced_local recognises one variant per voting mode, scores each filtered text and
 * hands the candidates to _ocr_vote_results, removing each file after use. _ocr_gray_variant
 * re-encodes a data-URI image as a grey JPEG, or returns empty text on failure.
 */
#include "recognition/ocr_variants.h"

#include "core/base64.h"
#include "core/fs.h"
#include "core/pyvalue.h"
#include "core/random.h"
#include "recognition/document_image.h"
#include "recognition/local_ocr_text.h"
#include "recognition/text_cleanup.h"

#include <cmath>
#include <optional>
#include <system_error>

namespace vornel::recognition {

namespace fs = std::filesystem;

namespace {

// Working files are readable and writable by their owner only.
constexpr fs::perms WORKING_FILE_MODE = fs::perms::owner_read | fs::perms::owner_write;

// The mode's target size T and whether its base scale is T / L (else 1.0).
struct ModeSize {
    int target;
    bool scales;
};

ModeSize mode_size(std::string_view mode) {
    if (mode == "sharp" || mode == "contrast" || mode == "otsu" || mode == "clean")
        return {VARIANT_LARGE_TARGET, true};
    if (mode == "binary") return {VARIANT_BINARY_TARGET, true};
    // Any other mode name, known or not, gets the normal target without a base scale.
    return {VARIANT_NORMAL_TARGET, false};
}

// The scale of a grey image of longer side longer in the mode.
double variant_scale(std::string_view mode, int longer) {
    const ModeSize size = mode_size(mode);
    // max(1, longer) keeps the division defined for an empty image.
    const double bounded = static_cast<double>(std::max(1, longer));
    // For a scaling mode with target T and a side between the limits, the scale is max(1, T / L):
    // a side of T/2 doubles, and a side larger than T is left as it is.
    double s = size.scales ? std::max(1.0, size.target / bounded) : 1.0;
    // The limits override that scale. Sides above VARIANT_MAX_SIDE shrink to it, and sides below
    // VARIANT_SMALL_SIDE get T / L capped at VARIANT_MAX_ENLARGE, in every mode.
    if (longer > VARIANT_MAX_SIDE) {
        s = static_cast<double>(VARIANT_MAX_SIDE) / longer;
    } else if (longer < VARIANT_SMALL_SIDE) {
        s = std::min(VARIANT_MAX_ENLARGE, size.target / bounded);
    }
    return s;
}

image::Image finish(std::string_view mode, const image::Image& stretched) {
    if (mode == "sharp") return image::unsharp_mask(stretched, 1.4, 180, 2);
    if (mode == "binary") {
        const int t = _ocr_otsu_threshold(stretched);
        return image::map_levels(stretched, image::threshold_table(t));
    }
    if (mode == "contrast")
        return image::unsharp_mask(image::contrast(stretched, 1.45), 1.0, 140, 3);
    // Like binary, this mode thresholds at the Otsu level of the stretched image, but it blurs
    // slightly first and uses a threshold 8 levels higher.
    if (mode == "otsu") {
        const int t = _ocr_otsu_threshold(stretched);
        return image::map_levels(image::gaussian_blur(stretched, 0.45),
                                 image::threshold_table(t + 8));
    }
    if (mode == "clean") {
        return image::unsharp_mask(image::contrast_stretch(image::median_3x3(stretched)), 1.1, 150,
                                   2);
    }
    return stretched;
}

}  // namespace

namespace detail {

void write_working_image(const fs::path& path, const image::Image& picture) {
    core::write_new_file(path, image::encode_png_fast(picture), WORKING_FILE_MODE);
}

void remove_working_files(const std::vector<fs::path>& paths) noexcept {
    for (const fs::path& path : paths) {
        try {
            std::error_code ec;
            // symlink_status examines the link itself, so only a regular file is removed, never a
            // link target or a directory.
            if (fs::is_regular_file(fs::symlink_status(path, ec))) fs::remove(path, ec);
        } catch (...) {
            // A file that cannot be removed stays behind; the next one is still tried.
        }
    }
}

}  // namespace detail

std::string _ocr_save_variant(const image::Image& base, const fs::path& temp_dir,
                              std::string_view mode, const core::Json& angle) {
    // The mode is part of the file name: it must not reach another folder.
    if (mode.find('/') != std::string_view::npos || mode.find('\0') != std::string_view::npos)
        throw VariantNameError("识别图片的变体名称无效");
    // Only a truthy angle rotates; with 0 or null the base image is used and turned stays empty.
    const image::Image turned = core::truthy(angle)
                                    ? image::rotate_expand(base, core::to_float(angle).value(), 255)
                                    : image::Image();
    const image::Image grey = image::to_grey(core::truthy(angle) ? turned : base);
    const double s = variant_scale(mode, std::max(grey.width, grey.height));
    image::Image sized;
    // Resizing is skipped when the scale is within VARIANT_SCALE_TOLERANCE of 1. Then sized stays
    // empty and the grey image is stretched directly; otherwise each side is truncated and kept at
    // least 1 pixel.
    if (std::abs(s - 1.0) > VARIANT_SCALE_TOLERANCE) {
        sized = image::lanczos_resize(grey, std::max(1, static_cast<int>(grey.width * s)),
                                      std::max(1, static_cast<int>(grey.height * s)));
    }
    const image::Image stretched = image::contrast_stretch(sized.empty() ? grey : sized);
    const image::Image finished = finish(mode, stretched);
    // The random hex part keeps variants with the same mode and angle apart.
    const fs::path path = temp_dir / ("ocr_" + core::uuid4_hex() + "_" + std::string(mode) + "_" +
                                      core::to_str(angle) + ".png");
    detail::write_working_image(path, finished);
    return path.string();
}

core::Json _ocr_enhanced_local(const image::Image& base, const fs::path& temp_dir,
                               OcrEngine& engine) {
    core::Json candidates = core::Json::array();
    for (const std::string_view mode : VOTING_MODES) {
        std::optional<fs::path> path;
        try {
            path = _ocr_save_variant(base, temp_dir, mode, 0);
            const std::string raw = engine._windows_ocr_image(*path);
            auto [text, ignored] = _ocr_filter_text(raw);
            if (!text.empty()) {
                const int quality = _ocr_text_quality(text);
                candidates.push_back(
                    core::Json{{"text", text}, {"ignored", ignored}, {"quality", quality}});
            }
        } catch (const std::exception&) {
            // A failing mode contributes nothing; the next one follows.
        }
        // The path is set before the engine runs, so the file is removed whether recognition
        // succeeded or threw.
        if (path) detail::remove_working_files({*path});
    }
    return _ocr_vote_results(candidates);
}

std::string _ocr_gray_variant(const core::Json& data_uri) {
    try {
        const std::string text = core::text_or_empty(data_uri);
        const std::size_t comma = text.find(',');
        // Text without a comma gives empty text; everything after the first comma is decoded as
        // base64.
        if (comma == std::string::npos) return "";
        const std::string bytes =
            core::base64_decode(std::string_view(text).substr(comma + 1), core::NonAscii::fail);
        image::DecodeOptions options;
        options.apply_orientation = false;
        image::Image grey = image::to_grey(image::decode_image(bytes, options));
        grey = image::contrast_stretch(grey);
        // Only images with a side above GRAY_VARIANT_MAX_SIDE are reduced; smaller ones keep their
        // size.
        if (std::max(grey.width, grey.height) > GRAY_VARIANT_MAX_SIDE)
            grey = image::downscale_to_fit(grey, GRAY_VARIANT_MAX_SIDE);
        return "data:image/jpeg;base64," +
               core::base64_encode(image::encode_jpeg(grey, GRAY_VARIANT_JPEG_QUALITY));
    } catch (const std::exception&) {
        return "";
    }
}

}  // namespace vornel::recognition
