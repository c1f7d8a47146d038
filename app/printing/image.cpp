#include "printing/image.h"

#include "core/base64.h"
#include "core/text.h"
#include "printing/printing.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>

namespace vornel::printing {

namespace {

// Bytes handed to the decoder at a time: its size is known after the first piece, so a
// too-large image is refused before its pixels are allocated.
constexpr std::size_t DECODE_PIECE = 64 * 1024;

// The formats the page sends its renders in.
const char* const REQUIRED_FORMATS[] = {"png", "jpeg"};

struct LoaderState {
    bool too_large = false;
};

void on_size_prepared(GdkPixbufLoader*, int width, int height, gpointer data) {
    auto* state = static_cast<LoaderState*>(data);
    if (static_cast<long long>(width) * height > MAX_IMAGE_PIXELS) state->too_large = true;
}

// A loader that is closed exactly once, also when decoding stops part-way.
class Loader {
  public:
    Loader() : loader_(gdk_pixbuf_loader_new()) {}
    ~Loader() {
        if (!closed_) gdk_pixbuf_loader_close(loader_, nullptr);  // its error is of no interest
        g_object_unref(loader_);
    }
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    GdkPixbufLoader* get() const { return loader_; }
    bool close(GError** error) {
        closed_ = true;
        return gdk_pixbuf_loader_close(loader_, error);
    }

  private:
    GdkPixbufLoader* loader_;
    bool closed_ = false;
};

std::string gerror_text(GError* error) {
    std::string text = error && error->message ? error->message : "";
    if (error) g_error_free(error);
    return text;
}

// The white-background blend of a pixel through its alpha: (c·a + 255·(255 − a)) / 255,
// rounded as the image library's integer division by 255 does it.
inline std::uint32_t on_white(std::uint32_t c, std::uint32_t a) {
    const std::uint32_t tmp = 255 * (255 - a) + c * a + 128;
    return ((tmp >> 8) + tmp) >> 8;
}

// The decoded pixbuf becomes the image itself: RGB rows are used as they are, RGBA rows are
// blended onto white and packed to RGB in place (each pixel is written no later than it is
// read). No second copy of the pixels is made.
std::shared_ptr<platform::OpaqueImage> to_opaque(GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    if (width <= 0 || height <= 0) throw ImageError("图片尺寸为 0，无法打印");
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels != (alpha ? 4 : 3))
        throw ImageError("无法识别图片：不支持的像素格式");

    auto image = std::make_shared<platform::OpaqueImage>();
    image->width = width;
    image->height = height;
    image->stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    image->data = gdk_pixbuf_get_pixels(pixbuf);
    image->storage = std::shared_ptr<const void>(g_object_ref(pixbuf), g_object_unref);
    if (alpha) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t* out = image->row(y);
            const std::uint8_t* p = out;
            for (int x = 0; x < width; ++x, p += 4, out += 3) {
                const std::uint32_t a = p[3];
                const std::uint8_t r = static_cast<std::uint8_t>(on_white(p[0], a));
                const std::uint8_t g = static_cast<std::uint8_t>(on_white(p[1], a));
                const std::uint8_t b = static_cast<std::uint8_t>(on_white(p[2], a));
                out[0] = r;
                out[1] = g;
                out[2] = b;
            }
        }
    }
    return image;
}

}  // namespace

std::string data_uri_payload(const core::Json& data_uri) {
    if (!data_uri.is_string()) throw ImageError("图片数据不是文本");
    const auto pieces = core::split(data_uri.get_ref<const std::string&>(), ",", 2);
    if (pieces.size() < 2) throw ImageError("图片数据不是 data URI（缺少逗号）");
    try {
        return core::base64_decode(pieces[1]);
    } catch (const core::Base64Error& e) {
        throw ImageError(std::string("图片数据的 base64 编码无效：") + e.what());
    }
}

std::shared_ptr<platform::OpaqueImage> decode_image(std::string_view bytes) {
    Loader loader;
    LoaderState state;
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &state);

    for (std::size_t at = 0; at < bytes.size(); at += DECODE_PIECE) {
        const std::size_t n = std::min(DECODE_PIECE, bytes.size() - at);
        GError* error = nullptr;
        if (!gdk_pixbuf_loader_write(
                loader.get(), reinterpret_cast<const guchar*>(bytes.data() + at), n, &error)) {
            throw ImageError("无法识别图片：" + gerror_text(error));
        }
        if (state.too_large) throw ImageError("图片过大，无法打印");
    }
    GError* error = nullptr;
    if (!loader.close(&error)) throw ImageError("无法识别图片：" + gerror_text(error));
    if (state.too_large) throw ImageError("图片过大，无法打印");
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (pixbuf == nullptr) throw ImageError("无法识别图片：没有图像数据");
    return to_opaque(pixbuf);
}

bool print_support_available() {
    GSList* formats = gdk_pixbuf_get_formats();
    std::size_t found = 0;
    for (const char* required : REQUIRED_FORMATS) {
        for (GSList* f = formats; f; f = f->next) {
            gchar* name = gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat*>(f->data));
            const bool match = name && std::strcmp(name, required) == 0;
            g_free(name);
            if (match) {
                ++found;
                break;
            }
        }
    }
    g_slist_free(formats);
    return found == std::size(REQUIRED_FORMATS);
}

}  // namespace vornel::printing
