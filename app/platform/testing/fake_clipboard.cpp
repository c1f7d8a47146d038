/*
 * Implements the scripted clipboard behind one mutex. Each read is counted before a queued failure
 * is taken from the front of its deque, so a failed read still counts. A grab hands over the image
 * when one is set, else the files. decode_bitmap records its cap, then asks the decoder the test
 * set.
 */
#include "platform/testing/fake_clipboard.h"

namespace vornel::platform {

std::string FakeClipboard::text() {
    std::lock_guard lock(mutex_);
    // Counted before the failure check, so text_reads() includes the reads that threw.
    ++text_reads_;
    if (!text_failures_.empty()) {
        std::string failure = std::move(text_failures_.front());
        text_failures_.pop_front();
        throw ClipboardError(failure);
    }
    return text_;
}

ClipboardGrab FakeClipboard::grab() {
    std::lock_guard lock(mutex_);
    ++grabs_;
    if (!grab_failures_.empty()) {
        std::string failure = std::move(grab_failures_.front());
        grab_failures_.pop_front();
        throw ClipboardError(failure);
    }
    ClipboardGrab grab;
    // The image takes precedence; files_ is copied as it stands, so after clear() a grab carries
    // neither image nor files.
    if (image_) {
        grab.image = image_;
    } else {
        grab.files = files_;
    }
    return grab;
}

std::optional<ClipboardPixels> FakeClipboard::decode_bitmap(std::string_view bytes,
                                                            long long max_pixels) {
    BitmapDecoder decoder;
    {
        std::lock_guard lock(mutex_);
        decode_caps_.push_back(max_pixels);
        // The decoder is copied under the lock and called after the lock is released, so a decoder
        // that calls back into the fake does not block on the same non-recursive mutex.
        decoder = decoder_;
    }
    if (!decoder) return std::nullopt;
    return decoder(bytes, max_pixels);
}

// Only the contents go; queued failures, counters, recorded caps and the decoder remain.
void FakeClipboard::clear() {
    std::lock_guard lock(mutex_);
    text_.clear();
    image_.reset();
    files_.reset();
}

void FakeClipboard::set_text(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
}

void FakeClipboard::set_image(std::string type, std::string bytes) {
    std::lock_guard lock(mutex_);
    image_ = ClipboardImageData{std::move(type), std::move(bytes)};
}

void FakeClipboard::set_files(std::vector<std::string> paths) {
    std::lock_guard lock(mutex_);
    files_ = std::move(paths);
}

void FakeClipboard::fail_text_reads(std::vector<std::string> texts) {
    std::lock_guard lock(mutex_);
    // Appended behind failures already queued, so earlier calls are used up first.
    for (auto& t : texts) text_failures_.push_back(std::move(t));
}

void FakeClipboard::fail_grabs(std::vector<std::string> texts) {
    std::lock_guard lock(mutex_);
    for (auto& t : texts) grab_failures_.push_back(std::move(t));
}

void FakeClipboard::set_bitmap_decoder(BitmapDecoder decoder) {
    std::lock_guard lock(mutex_);
    decoder_ = std::move(decoder);
}

int FakeClipboard::text_reads() const {
    std::lock_guard lock(mutex_);
    return text_reads_;
}

int FakeClipboard::grabs() const {
    std::lock_guard lock(mutex_);
    return grabs_;
}

std::vector<long long> FakeClipboard::decode_caps() const {
    std::lock_guard lock(mutex_);
    return decode_caps_;
}

}  // namespace vornel::platform
