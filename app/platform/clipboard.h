// The system clipboard, read only: its text, its image data with the data's media type, and
// the paths of the files copied to it.
//
// Every read asks the clipboard's owner afresh and may fail: the owner does not answer in
// time, the data cannot be converted, or there is no window loop to ask through. A failure
// throws ClipboardError, whose text is a short Chinese message the page may show.
//
// An implementation must be callable from any thread and keep nothing between calls.
// WindowHost::clipboard() hands out the window system's (the GTK clipboard, asked on the
// window's thread); FakeClipboard (platform/testing/fake_clipboard.h) is the scriptable one
// for unit tests.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::platform {

struct ClipboardError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The failure texts of the window system's clipboard.
inline constexpr std::string_view CLIPBOARD_UNAVAILABLE = "剪贴板不可用（窗口未运行）";
inline constexpr std::string_view CLIPBOARD_NO_ANSWER = "剪贴板没有响应";
inline constexpr std::string_view CLIPBOARD_READ_FAILED = "剪贴板内容读取失败";
inline constexpr std::string_view CLIPBOARD_BITMAP_FAILED = "剪贴板图片无法解码";

// Image data as the clipboard's owner offered it.
struct ClipboardImageData {
    std::string type;  // the media type it was asked for, such as "image/png"
    std::string bytes;
};

// What one look at the clipboard found: image data when an image type is offered, else the
// copied files when a file list is offered, else nothing (both empty).
struct ClipboardGrab {
    std::optional<ClipboardImageData> image;
    std::optional<std::vector<std::string>> files;  // local paths, in the list's order
};

// Pixels of a picture the clipboard's own decoder read: 8-bit RGB, rows packed.
struct ClipboardPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

class Clipboard {
  public:
    virtual ~Clipboard() = default;

    // The clipboard's text as UTF-8, unchanged; the empty text when it holds none.
    virtual std::string text() = 0;

    // One look for a picture: "image/png" when offered, else the other image types in the
    // owner's order (the first one delivered); else the copied files ("text/uri-list",
    // local files only, other addresses left out); else nothing.
    virtual ClipboardGrab grab() = 0;

    // Decodes BMP, TIFF and GIF pictures (the first frame), the types the window system reads
    // for its own clipboard, told apart by their signatures: RGB, an alpha channel dropped.
    // Nothing for bytes of any other kind. A picture of more than max_pixels is refused from
    // its header, before its pixels are decoded; that and bytes that cannot be decoded throw
    // ClipboardError.
    virtual std::optional<ClipboardPixels> decode_bitmap(std::string_view bytes,
                                                         long long max_pixels) = 0;
};

}  // namespace vornel::platform
