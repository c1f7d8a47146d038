#include "platform/window/shared_replies.h"

#include "core/fs.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vornel::platform::detail {

namespace {

constexpr const char* EXTENSION_FOLDER = "web-extension";
constexpr std::size_t FILE_STEP = 1u << 20;  // files grow in whole MiB

std::size_t rounded(std::size_t size) {
    return (size + FILE_STEP - 1) / FILE_STEP * FILE_STEP;
}

// The room of a string that holds nothing kept.
const std::size_t NO_ROOM = std::string().capacity();

bool holds_extension(const std::filesystem::path& folder) {
    return core::is_file(folder / VORNEL_BRIDGE_EXTENSION_FILE);
}

}  // namespace

// The build's folder is taken only by programs of that same build tree: an installed program
// never loads code from wherever its build once lay.
std::optional<std::filesystem::path> bridge_extension_folder() {
    std::error_code error;
    const auto program = std::filesystem::canonical("/proc/self/exe", error);
    if (error) return std::nullopt;
    if (holds_extension(program.parent_path() / EXTENSION_FOLDER))
        return program.parent_path() / EXTENSION_FOLDER;
    const std::string build_tree = std::string(VORNEL_BUILD_TREE) + "/";
    const std::filesystem::path built = VORNEL_BRIDGE_EXTENSION_BUILD_DIR;
    if (program.string().starts_with(build_tree) && holds_extension(built)) return built;
    return std::nullopt;
}

std::unique_ptr<SharedReplyFile> SharedReplyFile::make(std::size_t size) {
    const int fd = ::memfd_create("vornel-bridge-reply", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    const std::size_t capacity = rounded(std::max<std::size_t>(size, 1));
    if (::ftruncate(fd, static_cast<off_t>(capacity)) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<SharedReplyFile>(new SharedReplyFile(fd, capacity));
}

SharedReplyFile::~SharedReplyFile() {
    ::close(fd_);
}

bool SharedReplyFile::fit(std::size_t size) {
    if (size <= capacity_) return true;
    const std::size_t capacity = rounded(size);
    if (::ftruncate(fd_, static_cast<off_t>(capacity)) != 0) return false;
    capacity_ = capacity;
    return true;
}

// Written with pwrite rather than through a mapping: the kernel then fills the file's new
// pages in one go, where a mapping would take a page fault for each of them, and on a
// virtual machine a fault costs far more than copying the page.
bool SharedReplyFile::write(std::span<const std::string_view> parts) {
    std::size_t at = 0;
    for (const auto part : parts) {
        std::size_t done = 0;
        while (done < part.size()) {
            const auto n = ::pwrite(fd_, part.data() + done, part.size() - done,
                                    static_cast<off_t>(at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        at += part.size();
    }
    size_ = at;
    return true;
}

std::unique_ptr<SharedReplyFile> SharedReplySpares::file(std::size_t size) {
    std::unique_ptr<SharedReplyFile> kept;
    {
        std::lock_guard lock(mutex_);
        kept = std::move(file_);
    }
    if (kept && kept->fit(size)) return kept;
    kept.reset();
    return SharedReplyFile::make(size);
}

std::string SharedReplySpares::text() {
    std::lock_guard lock(mutex_);
    std::string text = std::move(text_);
    text_ = std::string();
    text.clear();
    return text;
}

// One of each is kept, the larger one: it serves every reply up to its size.
void SharedReplySpares::keep(std::unique_ptr<SharedReplyFile> file) {
    if (!file) return;
    std::lock_guard lock(mutex_);
    if (file_ && file_->capacity() > file->capacity()) return;
    file_ = std::move(file);
    file_kept_ = Clock::now();
}

void SharedReplySpares::keep(std::string text) {
    std::lock_guard lock(mutex_);
    if (text_.capacity() > text.capacity()) return;
    text_ = std::move(text);
    text_kept_ = Clock::now();
}

void SharedReplySpares::drop_old() {
    std::unique_ptr<SharedReplyFile> file;
    std::string text;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        if (file_ && now - file_kept_ >= SHARED_REPLY_KEEP) file = std::move(file_);
        if (text_.capacity() > NO_ROOM && now - text_kept_ >= SHARED_REPLY_KEEP) text.swap(text_);
    }
}

void SharedReplySpares::drop_all() {
    std::unique_ptr<SharedReplyFile> file;
    std::string text;
    std::lock_guard lock(mutex_);
    file = std::move(file_);
    text.swap(text_);
}

bool SharedReplySpares::empty() const {
    std::lock_guard lock(mutex_);
    return !file_ && text_.capacity() <= NO_ROOM;
}

}  // namespace vornel::platform::detail
