// A local recogniser for tests: answers per file from a function of the file (its path and
// bytes are at hand while the pass that wrote it still holds it), or with a fixed text;
// records every file it was given.
#pragma once

#include "recognition/ocr_engine.h"

#include <functional>
#include <mutex>
#include <vector>

namespace vornel::recognition {

class FakeOcrEngine final : public OcrEngine {
  public:
    // Returns the text for the file, or throws (OcrEngineError) as the real engine does.
    using Answer = std::function<std::string(const std::filesystem::path&)>;

    std::string _windows_ocr_image(const std::filesystem::path& image_path) override {
        Answer answer;
        {
            std::lock_guard lock(mutex_);
            seen_.push_back(image_path);
            answer = answer_;
        }
        return answer ? answer(image_path) : std::string();
    }

    // --- the test's side ---
    void answer_with(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    std::vector<std::filesystem::path> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    mutable std::mutex mutex_;
    Answer answer_;
    std::vector<std::filesystem::path> seen_;
};

}  // namespace vornel::recognition
