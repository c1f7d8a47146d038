// The clipboard's bridge methods: the page reads the clipboard's text, its picture as a PNG
// data URI, and what a paste into the assistant's input holds (a picture, else a copied
// table file parsed by the table import, else text).
//
// Every call reads the clipboard afresh through the window host's clipboard and keeps
// nothing. The text and picture reads make up to three attempts straight after each other:
// the clipboard's owner may be busy for a moment, and an immediate retry is the only answer
// to that. Failures come back in the result; nothing is raised to the page.
//
// Pictures are decoded by the image layer (PNG, JPEG, WebP) or, for BMP, TIFF and GIF, by
// the clipboard's own decoder; both refuse a picture above the image layer's pixel cap from
// its header, so a hostile bitmap or file cannot exhaust memory. The picture goes back as RGB
// (an alpha channel dropped, not composited) in a PNG at the highest compression level.
#include "assistant/data_entry/table_import.h"
#include "core/base64.h"
#include "core/fs.h"
#include "core/text.h"
#include "image/image.h"
#include "platform/clipboard.h"
#include "platform/window_host.h"
#include "shell/api.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace vornel::shell {

namespace {

using core::Json;
namespace fs = std::filesystem;

constexpr int CLIPBOARD_ATTEMPTS = 3;
constexpr std::string_view CLIPBOARD_TEXT_FAILED = "无法读取剪贴板";
constexpr std::string_view CLIPBOARD_IMAGE_FAILED = "无法读取剪贴板图片";
constexpr std::string_view CLIPBOARD_IMAGE_ENCODE_FAILED = "剪贴板图片编码失败";
constexpr std::string_view PNG_DATA_URI_PREFIX = "data:image/png;base64,";
// A copied file is looked at as a picture only when it begins with the signature of a type
// the decoders read (this many bytes tell them apart) and holds at most as many bytes as the
// table import takes: a larger one is passed over unread, so a copied file of gigabytes never
// reaches memory.
constexpr std::size_t PICTURE_SIGNATURE_BYTES = 12;
constexpr std::size_t CLIPBOARD_PICTURE_FILE_MAX_BYTES =
    assistant::data_entry::TABLE_FILE_MAX_BYTES;
// The extensions (lower-cased, dot included) of the copied files offered to the table import.
constexpr std::array<std::string_view, 6> TABLE_FILE_EXTENSIONS = {".csv",  ".tsv", ".txt",
                                                                   ".xlsx", ".xls", ".xlsm"};

// The host's clipboard; without a window host there is none, and every read fails.
platform::Clipboard& clipboard_of(AppContext& context) {
    if (context.window_host == nullptr) {
        throw platform::ClipboardError(std::string(platform::CLIPBOARD_UNAVAILABLE));
    }
    return context.window_host->clipboard();
}

// Runs attempt up to CLIPBOARD_ATTEMPTS times until one returns; after the last failure the
// result is {ok false, error}: the last failure's text, or fallback when it gave none.
template <class Attempt>
Json with_attempts(Attempt attempt, std::string_view fallback) {
    std::string last_failure;
    for (int i = 0; i < CLIPBOARD_ATTEMPTS; ++i) {
        try {
            return attempt();
        } catch (const std::exception& e) {
            last_failure = e.what();
        }
    }
    return Json{{"ok", false},
                {"error", last_failure.empty() ? std::string(fallback) : last_failure}};
}

image::Image from_pixels(platform::ClipboardPixels pixels) {
    image::Image out;
    out.width = pixels.width;
    out.height = pixels.height;
    out.channels = 3;
    out.pixels = std::move(pixels.rgb);
    return out;
}

// Bytes of a picture as RGB: the clipboard's decoder for the types it reads, else the image
// layer. Throws (ImageError, ClipboardError) for bytes that are no readable picture or one
// above the pixel cap.
image::Image decode_picture(platform::Clipboard& clipboard, std::string_view bytes) {
    if (auto pixels = clipboard.decode_bitmap(bytes, image::MAX_DECODED_PIXELS)) {
        return from_pixels(std::move(*pixels));
    }
    image::DecodeOptions options;
    options.keep_alpha = false;
    options.apply_orientation = false;  // the picture's pixels as they are stored
    return image::to_rgb(image::decode_image(bytes, options));
}

bool is_regular_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Whether bytes begin as a PNG, JPEG, WebP, BMP, TIFF or GIF file does.
bool has_picture_signature(std::string_view head) {
    const auto starts = [head](std::string_view signature) { return head.starts_with(signature); };
    return starts("\x89PNG\r\n\x1a\n") || starts("\xff\xd8\xff") ||
           (starts("RIFF") && head.size() >= 12 && head.substr(8, 4) == "WEBP") || starts("BM") ||
           starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)) ||
           starts("GIF87a") || starts("GIF89a");
}

// The first copied file that is a readable picture; files that are missing, folders, cut
// short, larger than CLIPBOARD_PICTURE_FILE_MAX_BYTES or no picture are skipped, and only a
// file with a picture's signature is read whole.
std::optional<image::Image> first_picture_file(platform::Clipboard& clipboard,
                                               const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        if (!is_regular_file(path)) continue;
        try {
            if (!has_picture_signature(core::read_file_prefix(path, PICTURE_SIGNATURE_BYTES)))
                continue;
            const std::optional<std::string> bytes =
                core::read_file_at_most(path, CLIPBOARD_PICTURE_FILE_MAX_BYTES);
            if (!bytes) continue;
            return decode_picture(clipboard, *bytes);
        } catch (const std::exception&) {
            // Not a picture (or not readable): the next copied file may be one.
        }
    }
    return std::nullopt;
}

Json read_text_once(platform::Clipboard& clipboard) {
    return Json{{"ok", true}, {"text", clipboard.text()}};
}

Json read_image_once(platform::Clipboard& clipboard) {
    const platform::ClipboardGrab grab = clipboard.grab();
    std::optional<image::Image> picture;
    if (grab.image) {
        // A bitmap that cannot be decoded (or is above the pixel cap) fails this attempt.
        try {
            picture = decode_picture(clipboard, grab.image->bytes);
        } catch (const std::exception&) {
            throw platform::ClipboardError(std::string(platform::CLIPBOARD_BITMAP_FAILED));
        }
    } else if (grab.files) {
        picture = first_picture_file(clipboard, *grab.files);
    }
    if (!picture) return Json{{"ok", true}, {"image", ""}};
    std::optional<std::string> png;
    try {
        png = image::encode_png(*picture);
    } catch (const image::ImageError&) {
    }
    if (!png) throw platform::ClipboardError(std::string(CLIPBOARD_IMAGE_ENCODE_FAILED));
    return Json{{"ok", true},
                {"image", std::string(PNG_DATA_URI_PREFIX) + core::base64_encode(*png)}};
}

bool is_table_file_name(const std::string& name) {
    const std::string extension = core::lower(fs::path(name).extension().string());
    for (auto candidate : TABLE_FILE_EXTENSIONS) {
        if (extension == candidate) return true;
    }
    return false;
}

// The first copied table file the import accepts, as the content result; nothing when the
// clipboard holds no file list or none of its files gives a table.
std::optional<Json> copied_table(Api& api, platform::Clipboard& clipboard) {
    const platform::ClipboardGrab grab = clipboard.grab();
    if (grab.image || !grab.files) return std::nullopt;
    for (const auto& path : *grab.files) {
        const std::string name = fs::path(path).filename().string();
        if (!is_table_file_name(name) || !is_regular_file(path)) continue;
        try {
            // The import refuses a larger file anyway; skipping it unread keeps a huge copied
            // file from being loaded whole.
            const std::optional<std::string> bytes =
                core::read_file_at_most(path, assistant::data_entry::TABLE_FILE_MAX_BYTES);
            if (!bytes) continue;
            Json parsed = api.call("parse_table_file", {core::base64_encode(*bytes), name});
            if (parsed.is_object() && !parsed.empty() && parsed.value("ok", false) == true) {
                return Json{
                    {"ok", true}, {"kind", "table"}, {"parsed", std::move(parsed)}, {"name", name}};
            }
        } catch (const std::exception&) {
            // A file that cannot be read or parsed is skipped.
        }
    }
    return std::nullopt;
}

bool ok_with_text(const Json& result, const char* key) {
    return result.is_object() && result.value("ok", false) == true && result.contains(key) &&
           result[key].is_string();
}

Json get_clipboard_content(Api& api) {
    // Each kind's failure counts as its absence: the next kind is tried.
    try {
        Json image = api.call("get_clipboard_image");
        if (ok_with_text(image, "image") && !image["image"].get_ref<const std::string&>().empty()) {
            return Json{{"ok", true}, {"kind", "image"}, {"image", std::move(image["image"])}};
        }
    } catch (const std::exception&) {
    }
    try {
        if (auto table = copied_table(api, clipboard_of(api.context()))) return std::move(*table);
    } catch (const std::exception&) {
    }
    try {
        Json text = api.call("get_clipboard_text");
        if (ok_with_text(text, "text") &&
            !core::strip(text["text"].get_ref<const std::string&>()).empty()) {
            return Json{{"ok", true}, {"kind", "text"}, {"text", std::move(text["text"])}};
        }
    } catch (const std::exception&) {
    }
    return Json{{"ok", true}, {"kind", "none"}};
}

}  // namespace

void register_clipboard_methods(Api& api) {
    Api* self = &api;
    api.bridge().add("get_clipboard_text", {}, [self](const std::vector<Json>&) {
        return with_attempts([self] { return read_text_once(clipboard_of(self->context())); },
                             CLIPBOARD_TEXT_FAILED);
    });
    api.bridge().add("get_clipboard_image", {}, [self](const std::vector<Json>&) {
        return with_attempts([self] { return read_image_once(clipboard_of(self->context())); },
                             CLIPBOARD_IMAGE_FAILED);
    });
    api.bridge().add("get_clipboard_content", {},
                     [self](const std::vector<Json>&) { return get_clipboard_content(*self); });
}

}  // namespace vornel::shell
