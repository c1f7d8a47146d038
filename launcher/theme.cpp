#include "launcher/theme.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vornel::launcher {

namespace {

constexpr std::string_view QUOTED_KEY = "\"talvore_theme_mode\"";
constexpr std::string_view LIGHT = "light";
constexpr std::size_t SHORTEST_FILE = 20;
constexpr std::size_t CHUNK = 64 * 1024;

// The byte search as a machine fed piece by piece: the key (matched with its failure table,
// so a match across two pieces is found), then ":", then the opening quote, then the value
// up to the closing quote.
class ThemeScanner {
  public:
    ThemeScanner() {
        // Failure table of the key for the incremental match.
        std::size_t k = 0;
        failure_[0] = 0;
        for (std::size_t i = 1; i < QUOTED_KEY.size(); ++i) {
            while (k > 0 && QUOTED_KEY[i] != QUOTED_KEY[k]) k = failure_[k - 1];
            if (QUOTED_KEY[i] == QUOTED_KEY[k]) ++k;
            failure_[i] = k;
        }
    }

    // Feeds bytes; false once the answer is known (no more input is needed).
    bool feed(std::string_view bytes) {
        for (const char c : bytes) {
            switch (phase_) {
                case Phase::key:
                    while (matched_ > 0 && c != QUOTED_KEY[matched_])
                        matched_ = failure_[matched_ - 1];
                    if (c == QUOTED_KEY[matched_]) ++matched_;
                    if (matched_ == QUOTED_KEY.size()) phase_ = Phase::colon;
                    break;
                case Phase::colon:
                    if (c == ':') phase_ = Phase::open_quote;
                    break;
                case Phase::open_quote:
                    if (c == '"') phase_ = Phase::value;
                    break;
                case Phase::value:
                    if (c == '"') {
                        light_ = value_ == LIGHT;
                        phase_ = Phase::done;
                        return false;
                    }
                    value_ += c;
                    if (value_.size() > LIGHT.size()) {  // longer than "light": dark
                        phase_ = Phase::done;
                        return false;
                    }
                    break;
                case Phase::done:
                    return false;
            }
        }
        return phase_ != Phase::done;
    }

    bool light() const { return light_; }

  private:
    enum class Phase { key, colon, open_quote, value, done };
    Phase phase_ = Phase::key;
    std::array<std::size_t, QUOTED_KEY.size()> failure_{};
    std::size_t matched_ = 0;
    std::string value_;
    bool light_ = false;
};

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

std::filesystem::path settings_path(const std::filesystem::path& launcher_folder) {
    return launcher_folder / "data" / "settings.json";
}

bool light_theme_in(std::string_view bytes) {
    if (bytes.size() < SHORTEST_FILE) return false;
    ThemeScanner scanner;
    scanner.feed(bytes);
    return scanner.light();
}

bool read_light_theme(const std::filesystem::path& settings_file) {
    try {
        // Not blocking: a FIFO or device in the file's place must not hold the start-up.
        Fd fd(::open(settings_file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (fd.get() < 0) return false;
        struct stat st {};
        // Only a regular file has a size to go by; size 0 is the dark theme.
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
        ThemeScanner scanner;
        std::string chunk(CHUNK, '\0');
        std::size_t total = 0;
        bool more = true;
        while (more) {
            const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            total += static_cast<std::size_t>(got);
            more = scanner.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
        }
        // A file shorter than the key can hold no key; the rule reads it as dark.
        if (total < SHORTEST_FILE) return false;
        return scanner.light();
    } catch (...) {
        return false;  // the theme is cosmetic: any failure is the dark one
    }
}

}  // namespace vornel::launcher
