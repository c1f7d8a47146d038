// A scriptable clipboard for unit tests: the test sets what it holds (text, image data,
// copied files), queues failures for the next reads, and counts the reads made.
//
// A queued failure is taken by the next read of its kind and thrown as ClipboardError with
// that text (the empty text plays a failure that says nothing). Reads without a queued
// failure answer with what the clipboard holds. The fake decodes no picture itself:
// decode_bitmap answers through the decoder the test sets, else nothing.
#pragma once

#include "platform/clipboard.h"

#include <deque>
#include <functional>
#include <mutex>

namespace vornel::platform {

class FakeClipboard final : public Clipboard {
  public:
    std::string text() override;
    ClipboardGrab grab() override;
    std::optional<ClipboardPixels> decode_bitmap(std::string_view bytes,
                                                 long long max_pixels) override;

    // --- the test's side ---
    // Empties the clipboard: no text, no image, no files.
    void clear();
    void set_text(std::string text);
    // Image data; a grab gives it before any copied files.
    void set_image(std::string type, std::string bytes);
    void set_files(std::vector<std::string> paths);
    // The next reads of text (or grabs) fail with these texts, one each, in order.
    void fail_text_reads(std::vector<std::string> texts);
    void fail_grabs(std::vector<std::string> texts);
    using BitmapDecoder =
        std::function<std::optional<ClipboardPixels>(std::string_view bytes, long long max_pixels)>;
    void set_bitmap_decoder(BitmapDecoder decoder);

    int text_reads() const;
    int grabs() const;
    // The pixel caps decode_bitmap was called with, in order.
    std::vector<long long> decode_caps() const;

  private:
    mutable std::mutex mutex_;
    std::string text_;
    std::optional<ClipboardImageData> image_;
    std::optional<std::vector<std::string>> files_;
    std::deque<std::string> text_failures_;
    std::deque<std::string> grab_failures_;
    BitmapDecoder decoder_;
    int text_reads_ = 0;
    int grabs_ = 0;
    std::vector<long long> decode_caps_;
};

}  // namespace vornel::platform
