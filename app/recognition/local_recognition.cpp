/*
 * Reads one photo from an image data URI through a fixed chain of recognition passes and turns the
 * best candidate into a LocalRecognitionResult. mobile_ocr_data validates and decodes the URI,
 * prepares the working folder and the base image, then runs the first, rotation, handwriting,
 * cloud and voting passes in that order. Each pass checks the quality of the best candidate so
 * far, which a Passes object holds together with the list of saved variant files. result_of then
 * turns that best candidate into the result, and the saved files are removed whether the call
 * returns or throws. The two factory functions bundle an engine, cloud hooks and the codec probe
 * into LocalRecognitionServices.
 */
#include "recognition/local_recognition.h"

#include "core/base64.h"
#include "core/pyvalue.h"
#include "core/regex.h"
#include "core/text.h"
#include "image/image.h"
#include "recognition/document_image.h"
#include "recognition/handwriting.h"
#include "recognition/local_ocr_text.h"
#include "recognition/ocr_variants.h"
#include "recognition/text_cleanup.h"

#include <optional>
#include <system_error>

namespace vornel::recognition {

namespace fs = std::filesystem;

namespace {

using Candidate = core::Json;

// Gives 0 when the key is missing or falsy, truncates numbers through double (62.9 becomes 62),
// and gives 0 for other values that core::to_int cannot convert.
int int_member(const Candidate& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || !core::truthy(*it)) return 0;
    if (it->is_number()) return static_cast<int>(it->get<double>());
    return static_cast<int>(core::to_int(*it).value_or(0));
}

bool flag_member(const Candidate& record, const char* key) {
    const auto it = record.find(key);
    return it != record.end() && core::truthy(*it);
}

// An empty string when the record has no "text" key.
std::string text_member(const Candidate& record) {
    const auto it = record.find("text");
    return it == record.end() ? std::string() : core::text_or_empty(*it);
}

// An empty array stands in for a missing or falsy "ignored" value, so results always carry an
// array.
core::Json ignored_member(const Candidate& record) {
    const auto it = record.find("ignored");
    return it == record.end() || !core::truthy(*it) ? core::Json::array() : *it;
}

// The candidates of one call and the best of them so far.
class Passes {
  public:
    // Every saved file goes to files, which the caller removes at the end, error or not.
    Passes(const image::Image& base, const fs::path& temp_dir, OcrEngine& engine,
           std::vector<fs::path>& files)
        : base_(base), temp_dir_(temp_dir), engine_(engine), files_(files) {}

    const std::optional<Candidate>& best() const { return best_; }
    // With no best yet this is 0, so every "below N" threshold holds; passes that must tell "no
    // best" apart also test best().
    int best_quality() const { return best_ ? int_member(*best_, "quality") : 0; }
    // Replaces the best unconditionally; callers compare qualities first, except the cloud pass,
    // which adopts any cloud reading that has text.
    void set_best(Candidate candidate) { best_ = std::move(candidate); }
    // Only read_variant adds to files here, so this counts the variants read; it becomes the
    // result's passes count.
    std::size_t saved() const { return files_.size(); }

    // Saves a variant, reads it, and offers the candidate; nothing when the recogniser failed.
    std::optional<Candidate> read_variant(std::string_view mode, int angle) {
        // The path is recorded before reading, so the file is removed even when the recogniser
        // throws.
        const fs::path path = _ocr_save_variant(base_, temp_dir_, mode, angle);
        files_.push_back(path);
        std::string raw;
        try {
            raw = engine_._windows_ocr_image(path);
        } catch (const std::exception&) {
            return std::nullopt;  // a failing variant only skips this variant
        }
        // Splits the raw reading into kept text and ignored lines; quality is scored on the kept
        // text only.
        auto [text, ignored] = _ocr_filter_text(raw);
        const int quality = _ocr_text_quality(text);
        Candidate candidate{
            {"text", text}, {"ignored", ignored}, {"quality", quality}, {"angle", angle}};
        // The comparison is strict, so on a tie an earlier variant stays best; the first
        // successful read always becomes best, even at quality 0.
        if (!best_ || quality > best_quality()) best_ = candidate;
        return candidate;
    }

  private:
    // All members but best_ are references, so a Passes must not outlive the image, folder path,
    // engine or file list it was given.
    const image::Image& base_;
    const fs::path& temp_dir_;
    OcrEngine& engine_;
    std::vector<fs::path>& files_;
    std::optional<Candidate> best_;
};

// The bytes of the data URI's image; throws LocalOcrInputError.
std::string photo_bytes(const std::string& uri) {
    // The comma may sit anywhere; only the "data:image" prefix is checked, and everything after
    // the first comma is taken as base64.
    const std::size_t comma = uri.find(',');
    if (!core::starts_with(uri, "data:image") || comma == std::string::npos)
        throw LocalOcrInputError(std::string(LOCAL_OCR_BAD_FORMAT));
    std::string bytes;
    try {
        // Non-ASCII input fails the decode, and any Base64Error is reported as damaged data rather
        // than bad format.
        bytes = core::base64_decode(std::string_view(uri).substr(comma + 1), core::NonAscii::fail);
    } catch (const core::Base64Error&) {
        throw LocalOcrInputError(std::string(LOCAL_OCR_BAD_DATA));
    }
    if (bytes.empty()) throw LocalOcrInputError(std::string(LOCAL_OCR_EMPTY));
    // The 30 MiB limit applies to the decoded bytes, not to the length of the URI.
    if (bytes.size() > LOCAL_OCR_MAX_BYTES)
        throw LocalOcrInputError(std::string(LOCAL_OCR_TOO_LARGE));
    return bytes;
}

// The working folder, made with its parents; a new one is 0700 (it holds photos of names,
// addresses and phones).
fs::path working_folder(const fs::path& data_dir) {
    const fs::path folder = data_dir / LOCAL_OCR_FOLDER;
    // Parents are made first; create_directory returns true only for a new folder, so an existing
    // folder's permissions are left as they are.
    fs::create_directories(data_dir);
    if (fs::create_directory(folder)) fs::permissions(folder, fs::perms::owner_all);
    return folder;
}

// Decoded, EXIF-upright, RGB, cropped to the writing, turned upright, at most 1800 pixels.
image::Image base_image(std::string&& bytes) {
    image::Image photo = image::to_rgb(image::decode_image(bytes));
    // The bytes were moved in, so clearing them releases up to 30 MiB before the passes run.
    bytes.clear();
    bytes.shrink_to_fit();
    // Cropping comes before orientation, so the orientation step sees only the writing.
    photo = _ocr_auto_orient(_ocr_crop_content(photo));
    if (std::max(photo.width, photo.height) > LOCAL_OCR_MAX_SIDE)
        photo = image::downscale_to_fit(photo, LOCAL_OCR_MAX_SIDE);
    return photo;
}

Candidate handwritten(const HandwritingResult& record, int angle) {
    return Candidate{{"text", record.text},
                     {"ignored", record.ignored},
                     {"quality", record.quality},
                     {"angle", angle},
                     {"handwriting", true}};
}

// Merges a handwriting reading with the printed best, or adopts it outright, and tries turned
// images when the result is still weak.
void handwriting_pass(Passes& passes, const image::Image& base, const fs::path& temp_dir,
                      OcrEngine& engine) {
    const HandwritingResult hand = _ocr_handwriting(base, temp_dir, engine);
    const std::optional<Candidate>& best = passes.best();
    // The merged or adopted handwriting candidate keeps the angle of the printed best (0 with
    // none).
    const int previous_angle = best ? int_member(*best, "angle") : 0;
    if (!hand.text.empty()) {
        const std::string printed_text = best ? text_member(*best) : std::string();
        const std::vector<std::string> printed =
            printed_text.empty() ? std::vector<std::string>() : core::splitlines(printed_text);
        const std::vector<std::string> hand_lines = core::splitlines(hand.text);
        std::string merged;
        // The merge is line by line only when both readings have the same number of lines: with 3
        // printed and 3 handwritten lines, each position keeps the higher-scoring line, the
        // printed one on a tie.
        if (!printed.empty() && printed.size() == hand_lines.size()) {
            std::vector<std::string> chosen;
            for (std::size_t i = 0; i < printed.size(); ++i) {
                chosen.push_back(_ocr_line_score(printed[i]) >= _ocr_line_score(hand_lines[i])
                                     ? printed[i]
                                     : hand_lines[i]);
            }
            merged = core::join(chosen, "\n");
        }
        if (!merged.empty()) {
            const int score = _ocr_text_quality(merged);
            // A merged text wins on an equal score as well and keeps the printed candidate's
            // ignored lines; an unmerged handwriting reading must score strictly higher.
            if (score >= passes.best_quality()) {
                passes.set_best(
                    Candidate{{"text", merged},
                              {"ignored", best ? ignored_member(*best) : core::Json::array()},
                              {"quality", score},
                              {"angle", previous_angle},
                              {"handwriting", true}});
            }
        } else if (hand.quality > passes.best_quality()) {
            passes.set_best(handwritten(hand, previous_angle));
        }
    }
    // Both 90 and 270 are always tried, turned with a white fill; each replaces the best only with
    // a strictly higher quality.
    if (!passes.best() || passes.best_quality() < HANDWRITING_TURNS_BELOW) {
        for (const int angle : {90, 270}) {
            const image::Image turned = image::rotate_expand(base, angle, 255);
            const HandwritingResult record = _ocr_handwriting(turned, temp_dir, engine);
            if (!record.text.empty() && record.quality > passes.best_quality())
                passes.set_best(handwritten(record, angle));
        }
    }
}

std::string detected_kind(const std::optional<Candidate>& best) {
    // Empty text gives "unknown", and the handwriting flag is checked before the angle; 180 counts
    // as "vertical" too.
    if (!best || text_member(*best).empty()) return "unknown";
    if (flag_member(*best, "handwriting")) return "handwriting";
    const int angle = int_member(*best, "angle");
    if (angle == 90 || angle == 180 || angle == 270) return "vertical";
    return "printed";
}

bool looks_like_garbage(const std::string& text, int quality) {
    static const core::Regex PLACE{std::string(OCR_PLACE_CHAR_PATTERN)};
    static const core::Regex MOBILE{std::string(OCR_MOBILE_PATTERN)};
    // Low quality alone is not enough: a text with a place character or a mobile number is kept
    // even below 20.
    return quality < LOW_QUALITY_BELOW && !PLACE.test(text) && !MOBILE.test(text);
}

LocalRecognitionResult result_of(const std::optional<Candidate>& best, int best_quality,
                                 const std::string& detected, const std::string& cloud_error,
                                 int files) {
    LocalRecognitionResult result;
    result.detected = detected;
    const std::string text = best ? text_member(*best) : std::string();
    result.ignored = best ? ignored_member(*best) : core::Json::array();
    // The garbage test comes before the empty test, so a low-quality non-empty text gets the
    // low-quality message.
    if (!text.empty() && looks_like_garbage(text, best_quality)) {
        result.quality = best_quality;
        result.message = std::string(LOCAL_OCR_LOW_QUALITY_MESSAGE);
        return result;
    }
    if (text.empty()) {
        result.quality = best_quality;
        // A cloud error message replaces the generic no-text message when the cloud pass threw.
        result.message = cloud_error.empty() ? std::string(LOCAL_OCR_NO_TEXT_MESSAGE) : cloud_error;
        return result;
    }
    result.usable = true;
    result.text = text;
    result.lines = core::splitlines(text);
    result.quality = best_quality;
    result.passes = files;
    result.angle = int_member(*best, "angle");
    result.handwriting = flag_member(*best, "handwriting");
    result.cloud = flag_member(*best, "cloud");
    return result;
}

}  // namespace

core::Json LocalRecognitionResult::to_json() const {
    if (usable) {
        return core::Json{{"text", text},
                          {"lines", lines},
                          {"ignored", ignored},
                          {"quality", quality},
                          {"passes", passes},
                          {"angle", angle},
                          {"handwriting", handwriting},
                          {"cloud", cloud},
                          {"detected", detected}};
    }
    // The unusable form always carries an empty text and lines, whatever text the best candidate
    // had.
    return core::Json{{"text", ""},         {"lines", core::Json::array()}, {"ignored", ignored},
                      {"quality", quality}, {"detected", detected},         {"message", message}};
}

bool image_codecs_work() {
    // A function-local static, so the decode probe runs once per process on the first call.
    static const bool works =
        image::can_decode(image::ImageFormat::jpeg) && image::can_decode(image::ImageFormat::png);
    return works;
}

LocalRecognitionServices default_local_recognition_services(fs::path data_dir) {
    return LocalRecognitionServices{
        std::move(data_dir), system_ocr_engine(), [] { return _glm_ocr_config().has_value(); },
        [](std::string_view data_uri, bool enhance) { return _cloud_ocr_full(data_uri, enhance); },
        image_codecs_work};
}

LocalRecognitionServices local_recognition_services(fs::path data_dir, OcrEngine& engine,
                                                    const CloudOcrServices& cloud) {
    // Both lambdas capture cloud by reference, so the CloudOcrServices must outlive the returned
    // record.
    return LocalRecognitionServices{std::move(data_dir), engine,
                                    [&cloud] { return _glm_ocr_config(cloud.config).has_value(); },
                                    [&cloud](std::string_view data_uri, bool enhance) {
                                        return _cloud_ocr_full(data_uri, enhance, cloud);
                                    },
                                    image_codecs_work};
}

LocalRecognitionResult mobile_ocr_data(const core::Json& data_uri, const core::Json& mode,
                                       const LocalRecognitionServices& services) {
    // Nothing is written for input that is no photo.
    const std::string uri = core::text_or_empty(data_uri);
    // The URI is checked before the codecs and before the folder is made, so bad input writes
    // nothing.
    std::string bytes = photo_bytes(uri);
    if (!services.image_codecs_work())
        throw LocalOcrComponentError(std::string(LOCAL_OCR_NO_IMAGE_COMPONENT));

    const fs::path temp_dir = working_folder(services.data_dir);
    std::vector<fs::path> files;
    try {
        const image::Image base = base_image(std::move(bytes));
        // Only "handwriting" in any case changes the flow; an empty or any other mode behaves as
        // "auto".
        std::string requested = core::lower(core::text_or_empty(mode));
        if (requested.empty()) requested = "auto";
        const bool hand_mode = requested == "handwriting";
        const bool cloud_ready = services.cloud_ready();

        Passes passes(base, temp_dir, services.engine, files);

        // First pass.
        std::vector<std::string_view> first = {"normal"};
        // With cloud ready or in handwriting mode only "normal" is read; otherwise "sharp" and
        // "binary" follow until one reaches 62.
        if (!hand_mode && !cloud_ready) first = {"normal", "sharp", "binary"};
        for (const std::string_view variant : first) {
            const auto candidate = passes.read_variant(variant, 0);
            if (candidate && int_member(*candidate, "quality") >= FIRST_PASS_ENOUGH) break;
        }

        // Rotation pass.
        if (!cloud_ready && passes.best() && passes.best_quality() < ROTATION_PASS_BELOW &&
            !hand_mode) {
            // Turns are tried in the order 180, 90, 270, stopping at the first reading of 55 or
            // more.
            for (const int angle : {180, 90, 270}) {
                const auto candidate = passes.read_variant("normal", angle);
                if (candidate && int_member(*candidate, "quality") >= ROTATION_PASS_ENOUGH) break;
            }
        }

        // Handwriting pass.
        if (!cloud_ready &&
            (hand_mode || (passes.best() && passes.best_quality() < HANDWRITING_PASS_BELOW)))
            handwriting_pass(passes, base, temp_dir, services.engine);

        // Cloud pass.
        std::string cloud_error;
        bool cloud_ran = false, cloud_read = false;
        // Runs when there is no best or the best is below 75; the enhance argument tells the cloud
        // pass whether a local best exists.
        if (cloud_ready && (!passes.best() || passes.best_quality() < CLOUD_PASS_BELOW)) {
            cloud_ran = true;
            try {
                std::optional<Candidate> candidate =
                    services.cloud_pass(uri, passes.best().has_value());
                if (candidate && !text_member(*candidate).empty()) {
                    passes.set_best(std::move(*candidate));
                    cloud_read = true;
                }
            } catch (const std::exception& e) {
                cloud_error = e.what();
            }
        }

        // Voting pass.
        if (!cloud_ready || (cloud_ran && !cloud_read)) {
            Candidate voted = _ocr_enhanced_local(base, temp_dir, services.engine);
            if (!text_member(voted).empty() &&
                int_member(voted, "quality") > passes.best_quality()) {
                // Gives the voted candidate the explicit angle that local candidates carry.
                if (!voted.contains("angle")) voted["angle"] = 0;
                passes.set_best(std::move(voted));
            }
        }

        const std::string detected = detected_kind(passes.best());
        LocalRecognitionResult result = result_of(passes.best(), passes.best_quality(), detected,
                                                  cloud_error, static_cast<int>(passes.saved()));
        // The result is built before the files go, since passes() counts the saved files.
        detail::remove_working_files(files);
        return result;
    } catch (...) {
        // Any error, an undecodable image among them, still removes the files recorded so far
        // before it is rethrown.
        detail::remove_working_files(files);
        throw;
    }
}

}  // namespace vornel::recognition
