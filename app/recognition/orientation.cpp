#include "recognition/orientation.h"

#include "core/base64.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/thread.h"
#include "image/image.h"
#include "recognition/names.h"
#include "recognition/photo_preparation.h"
#include "recognition/text_cleanup.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace vornel::recognition {

namespace {

// The upright photo of a data URI; nothing on any failure.
std::optional<image::Image> upright_photo(std::string_view data_uri) {
    const std::size_t comma = data_uri.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    try {
        const std::string bytes =
            core::base64_decode(data_uri.substr(comma + 1), core::NonAscii::fail);
        return image::decode_image(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

struct Outcome {
    std::string kind;
    std::string text;
    std::string error;
};

// The readings of one orientation call, shared by the call and its workers.
struct OrientationRun {
    std::vector<std::pair<std::string, std::string>> tasks;  // kind, data URI
    std::vector<Outcome> outcomes;                           // by task index
    std::mutex mutex;
    std::condition_variable done;
    std::size_t finished = 0;
};

// Reads task i and files its outcome. The services outlive the reading: the call that owns
// them waits for every reading before it returns.
void read_orientation_task(OrientationRun& run, std::size_t i, const CloudOcrServices& services) {
    Outcome outcome{run.tasks[i].first, "", ""};
    try {
        const std::optional<RecognitionResult> result = _glm_ocr_data(run.tasks[i].second, services);
        if (result) outcome.text = result->text;
    } catch (const std::exception& error) {
        outcome.error = error.what();
    } catch (...) {
        outcome.error = "unknown error";
    }
    std::lock_guard lock(run.mutex);
    run.outcomes[i] = std::move(outcome);
    ++run.finished;
    run.done.notify_all();
}

}  // namespace

bool _ocr_is_tall_image(std::string_view data_uri) {
    const std::optional<image::Image> photo = upright_photo(data_uri);
    if (!photo) return false;
    return static_cast<double>(photo->height) >= static_cast<double>(photo->width) * OCR_TALL_RATIO;
}

std::string _ocr_rotate_data_uri(std::string_view data_uri, double angle) {
    const std::optional<image::Image> photo = upright_photo(data_uri);
    if (!photo) return "";
    try {
        const image::Image turned = image::rotate_expand(image::to_rgb(*photo), angle, 255);
        return "data:image/jpeg;base64," +
               core::base64_encode(image::encode_jpeg(turned, ORIENTATION_JPEG_QUALITY));
    } catch (const std::exception&) {
        return "";
    }
}

int _ocr_orientation_score(std::string_view text) {
    static const core::Regex ADDRESS("[省市区县镇乡][^\\n]{2,}(?:路|街|巷|道|村|号)",
                                     core::Regex::DOTALL);
    static const core::Regex WHITESPACE("\\s+");
    static const core::Regex HOUSEHOLD_END("(?:合家|全家|阖家)$");
    if (core::strip(text).empty()) return -100;
    int score = _ocr_text_quality(text);
    if (core::contains(text, "合家") || core::contains(text, "全家") ||
        core::contains(text, "阖家"))
        score += 35;
    if (ADDRESS.test(text)) score += 15;
    int names = 0;
    for (const std::string& line : core::splitlines(text)) {
        const std::string bare = HOUSEHOLD_END.sub("", WHITESPACE.sub("", line), 1);
        if (_ocr_looks_like_name(bare)) ++names;
    }
    if (names >= 2) score += 10;
    if (core::contains(text, "<") || core::contains(text, "align=") || core::contains(text, "div"))
        score -= 30;
    return score;
}

OrientationResult _cloud_orientation_full(std::string_view data_uri,
                                          const CloudOcrServices& services) {
    std::vector<std::pair<std::string, std::string>> tasks;
    tasks.emplace_back("full", data_uri.size() <= ORIENTATION_UPLOAD_MAX_CHARS
                                   ? std::string(data_uri)
                                   : _cloud_optimize_data_uri(core::Json(std::string(data_uri))));
    if (_ocr_is_tall_image(data_uri)) {
        std::string turned = _ocr_rotate_data_uri(data_uri, 90);
        if (!turned.empty()) tasks.emplace_back("full_rot90", std::move(turned));
        turned = _ocr_rotate_data_uri(data_uri, 270);
        if (!turned.empty()) tasks.emplace_back("full_rot270", std::move(turned));
    }

    // One worker per task (at most three); outcomes are kept by task index, so the choice
    // does not depend on which reading ends first. The tasks and outcomes are owned by the
    // call and its workers together, and the call waits for every reading, so no worker
    // outlives what it writes into. A reading that gets no thread of its own (the system is
    // out of threads) runs on the calling thread instead.
    auto run = std::make_shared<OrientationRun>();
    run->tasks = std::move(tasks);
    run->outcomes.resize(run->tasks.size());
    for (std::size_t i = 0; i < run->tasks.size(); ++i) {
        try {
            core::start_thread("ocr-orientation",
                               [run, i, &services] { read_orientation_task(*run, i, services); });
        } catch (const std::exception&) {
            read_orientation_task(*run, i, services);
        }
    }
    {
        std::unique_lock lock(run->mutex);
        run->done.wait(lock, [&] { return run->finished == run->tasks.size(); });
    }
    const std::vector<Outcome>& outcomes = run->outcomes;

    std::map<std::string, std::string> candidates;
    OrientationResult result;
    for (const Outcome& outcome : outcomes) {
        if (!outcome.text.empty()) candidates[outcome.kind] = outcome.text;
        if (!outcome.error.empty()) result.errors.push_back(outcome.error);
    }
    if (candidates.empty()) {
        result.kind = "none";
        return result;
    }
    result.kind = "full";
    result.text = candidates.count("full") ? candidates["full"] : "";
    int best = result.text.empty() ? -100 : _ocr_orientation_score(result.text);
    for (const char* kind : {"full_rot90", "full_rot270"}) {
        const auto it = candidates.find(kind);
        if (it == candidates.end()) continue;
        const int score = _ocr_orientation_score(it->second);
        if (score > best) {
            best = score;
            result.kind = kind;
            result.text = it->second;
        }
    }
    return result;
}

OrientationResult _cloud_orientation_full(std::string_view data_uri) {
    return _cloud_orientation_full(data_uri, default_cloud_ocr_services());
}

}  // namespace vornel::recognition
