/*
 * Runs Tesseract on one image file as a child process and turns its output into normalised text.
 * The engine first checks the file's first bytes against known image signatures. It then takes the
 * configured program, else the system path, else a search of PATH. It runs that program through
 * the injected ChildRunner with the options' environment and time-out. A time-out, a language-data
 * failure or any other non-zero exit becomes an OcrEngineError message, and successful output is
 * tidied by _normalize_ocr_text.
 */
#include "recognition/ocr_engine.h"

#include "core/fs.h"
#include "core/regex.h"
#include "core/text.h"
#include "platform/opener.h"

#include <array>
#include <cstdlib>
#include <fstream>

namespace vornel::recognition {

namespace fs = std::filesystem;

namespace {

std::string unify_line_ends(std::string_view text) {
    return core::replace(core::replace(text, "\r\n", "\n"), "\r", "\n");
}

// The first bytes of the file; empty when it cannot be read.
std::string read_head(const fs::path& path) {
    // A missing or unreadable file leaves the stream failed with a gcount of zero, so the head is
    // empty and matches no signature.
    std::ifstream in(path, std::ios::binary);
    std::string head(16, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Shrinks the buffer to what was actually read, so a file shorter than 16 bytes gives a
    // shorter head.
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
}

std::optional<fs::path> default_program() {
    if (core::is_file(TESSERACT_SYSTEM_PATH)) return fs::path(TESSERACT_SYSTEM_PATH);
    const char* path = std::getenv("PATH");
    return platform::find_on_path(TESSERACT_NAME, path ? path : "");
}

class TesseractEngine final : public OcrEngine {
  public:
    TesseractEngine(platform::ChildRunner& runner, TesseractOptions options)
        : runner_(runner), options_(std::move(options)) {}

    std::string _windows_ocr_image(const fs::path& image_path) override {
        // Tesseract reads any other file as a list of image paths and recognises those:
        // only a file that starts as an image reaches it.
        if (!has_image_signature(read_head(image_path)))
            throw OcrEngineError(std::string(LOCAL_OCR_FAILED_PREFIX) +
                                 std::string(LOCAL_OCR_UNREADABLE_DETAIL));
        const std::optional<fs::path> program =
            options_.program ? options_.program : default_program();
        if (!program) throw platform::ChildStartError("找不到 tesseract");
        platform::ChildRequest request;
        request.argv = {program->string(), fs::absolute(image_path).string(), "stdout", "-l",
                        TESSERACT_LANGUAGE};
        request.extra_env = options_.extra_env;
        // Its threads only double the CPU it takes for the same text.
        request.extra_env["OMP_THREAD_LIMIT"] = "1";
        request.timeout = options_.timeout;
        const platform::ChildResult result = runner_.run(request);
        if (result.timed_out) throw OcrEngineError(std::string(LOCAL_OCR_TIMEOUT_MESSAGE));
        if (result.exit_code != 0) {
            const std::string detail = core::strip(unify_line_ends(core::decode_lossy(result.err)));
            // The language failure is tested first, so that missing language data gets its own
            // message instead of the raw error text.
            if (core::contains(detail, TESSERACT_LANGUAGE_FAILURE))
                throw OcrEngineError(std::string(LOCAL_OCR_LANGUAGE_MESSAGE));
            // Keeps the end of the error text, taken with a negative slice offset and bounded by
            // LOCAL_OCR_DETAIL_CHARS. Empty error text is reported with the unreadable-image
            // detail.
            const std::string tail =
                detail.empty()
                    ? std::string(LOCAL_OCR_UNREADABLE_DETAIL)
                    : core::slice(detail, -static_cast<std::ptrdiff_t>(LOCAL_OCR_DETAIL_CHARS));
            throw OcrEngineError(std::string(LOCAL_OCR_FAILED_PREFIX) + tail);
        }
        return _normalize_ocr_text(unify_line_ends(core::decode_lossy(result.out)));
    }

  private:
    platform::ChildRunner& runner_;
    TesseractOptions options_;
};

}  // namespace

bool has_image_signature(std::string_view head) {
    static constexpr std::array<std::string_view, 7> PREFIXES = {
        std::string_view("\x89PNG\r\n\x1a\n", 8),
        std::string_view("\xFF\xD8\xFF", 3),
        std::string_view("II*\0", 4),
        std::string_view("MM\0*", 4),
        std::string_view("BM", 2),
        std::string_view("GIF87a", 6),
        std::string_view("GIF89a", 6)};
    for (const std::string_view prefix : PREFIXES)
        if (head.substr(0, prefix.size()) == prefix) return true;
    // This format is recognised by two tags, at offsets 0 and 8, so at least 12 bytes must be
    // present.
    return head.size() >= 12 && head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "WEBP";
}

std::unique_ptr<OcrEngine> make_tesseract_engine(platform::ChildRunner& runner,
                                                 TesseractOptions options) {
    return std::make_unique<TesseractEngine>(runner, std::move(options));
}

OcrEngine& system_ocr_engine() {
    // Created on the first call and released from its unique_ptr, so it is never deleted and stays
    // valid until exit. The language runs this initialisation once, even when the first calls are
    // concurrent.
    static OcrEngine* const engine =
        make_tesseract_engine(platform::system_child_runner()).release();
    return *engine;
}

std::string _normalize_ocr_text(std::string_view text) {
    // Blanks between ideographs, digits, or an ideograph and a letter are deleted before the
    // general collapse. So 「李 四」 gives 「李四」 and 「1 2」 gives 「12」, while blanks between two Latin
    // letters remain as one space.
    static const std::array<core::Regex, 6> JOINS = {
        core::Regex("(?<=[\\x{4e00}-\\x{9fff}])[ \\t]+(?=[\\x{4e00}-\\x{9fff}])"),
        core::Regex("(?<=[\\x{4e00}-\\x{9fff}])[ \\t]+(?=\\d)"),
        core::Regex("(?<=\\d)[ \\t]+(?=\\d)"),
        core::Regex("(?<=\\d)[ \\t]+(?=[\\x{4e00}-\\x{9fff}])"),
        core::Regex("(?<=[\\x{4e00}-\\x{9fff}])[ \\t]+(?=[A-Za-z])"),
        core::Regex("(?<=[A-Za-z])[ \\t]+(?=[\\x{4e00}-\\x{9fff}])"),
    };
    static const core::Regex BLANKS("[ \\t]+");
    std::string value = unify_line_ends(text);
    for (const core::Regex& join : JOINS) value = join.sub("", value);
    value = BLANKS.sub(" ", value);
    std::vector<std::string> kept;
    // Lines are split after the blank collapse, so each line is trimmed and empty lines are
    // dropped before rejoining.
    for (const std::string& line : core::split(value, "\n")) {
        std::string stripped = core::strip(line);
        if (!stripped.empty()) kept.push_back(std::move(stripped));
    }
    return core::strip(core::join(kept, "\n"));
}

}  // namespace vornel::recognition
