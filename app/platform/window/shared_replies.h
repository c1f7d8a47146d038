// Long bridge replies for the page process (see bridge_extension.cpp): the shared memory
// files they travel in, and the text buffers they are written into.
//
// Both are kept for the next long reply, because on a virtual machine writing into fresh
// pages costs several times more than the copy itself. What is kept is let go of once no
// long reply has needed it for SHARED_REPLY_KEEP.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace vornel::platform::detail {

inline constexpr auto SHARED_REPLY_KEEP = std::chrono::seconds(30);

// The folder of the window host's page-process extension: "web-extension" beside the
// running program, else, for a program of the build tree itself (development runs, tests),
// the build's own folder of it; nothing when neither holds the extension (long replies then
// go by script messages).
std::optional<std::filesystem::path> bridge_extension_folder();

// One shared memory file. Any thread; one owner at a time.
class SharedReplyFile {
  public:
    // A file of at least `size` bytes; nothing when the system gives none.
    static std::unique_ptr<SharedReplyFile> make(std::size_t size);
    ~SharedReplyFile();
    SharedReplyFile(const SharedReplyFile&) = delete;
    SharedReplyFile& operator=(const SharedReplyFile&) = delete;

    // Makes room for `size` bytes, keeping the pages already written. False when it cannot.
    bool fit(std::size_t size);
    // Puts text at the start of the file, or the parts one after the other; it must fit.
    // False when the system refuses.
    bool write(std::string_view text) { return write(std::span<const std::string_view>(&text, 1)); }
    bool write(std::span<const std::string_view> parts);

    int fd() const { return fd_; }
    std::size_t capacity() const { return capacity_; }
    std::size_t size() const { return size_; }  // the bytes of the last text written

  private:
    SharedReplyFile(int fd, std::size_t capacity) : fd_(fd), capacity_(capacity) {}
    int fd_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

// The files and text buffers that no reply uses now. Any thread.
class SharedReplySpares {
  public:
    // A file with room for `size` bytes: a kept one when there is one, else a new one.
    std::unique_ptr<SharedReplyFile> file(std::size_t size);
    // A text buffer, empty, with the room a kept one had.
    std::string text();

    void keep(std::unique_ptr<SharedReplyFile> file);
    void keep(std::string text);
    // Lets go of what has been kept longer than SHARED_REPLY_KEEP.
    void drop_old();
    void drop_all();
    bool empty() const;

  private:
    using Clock = std::chrono::steady_clock;
    mutable std::mutex mutex_;
    std::unique_ptr<SharedReplyFile> file_;
    Clock::time_point file_kept_;
    std::string text_;
    Clock::time_point text_kept_;
};

}  // namespace vornel::platform::detail
