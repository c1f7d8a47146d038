// The GTK clipboard (the CLIPBOARD selection of the X display).
//
// GTK belongs to the window's thread, so each read is posted there through the window
// host's queue and made with GTK's asynchronous requests, which answer from the loop. The
// calling thread waits at most CLIPBOARD_WAIT: an owner that takes the selection and never
// answers fails that read instead of holding the caller (GTK gives up on it much later; its
// late answer is dropped). Without a running window loop nothing can ask, and every read
// fails at once.
//
// A clipboard with no owner at all holds nothing, which is no failure; GTK reports it like a
// refused conversion, so the owner is looked up on the X display first.
//
// BMP, TIFF and GIF pictures are decoded with GdkPixbuf's loaders of exactly those types
// (the window system reads them anyway; the program's image layer reads PNG, JPEG and WebP).
// The loader's size-prepared signal refuses a picture above the caller's pixel cap before
// its pixels are allocated.
#include "platform/window/gtk_clipboard.h"

#include "platform/window/main_thread.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

namespace vornel::platform {

namespace {

constexpr auto CLIPBOARD_WAIT = std::chrono::seconds(2);
constexpr const char* PNG_TYPE = "image/png";
constexpr const char* URI_LIST_TYPE = "text/uri-list";
// Bytes handed to a picture loader at a time, so that a refusal from its header stops the
// work before the rest of the data is looked at.
constexpr std::size_t LOADER_CHUNK = 16 * 1024;

ClipboardError failure(std::string_view text) {
    return ClipboardError(std::string(text));
}

// One read's answer: given on the window's thread, waited for on the caller's. The first
// answer counts; one that comes after the caller stopped waiting is dropped with the object.
template <class T>
class Answer {
  public:
    void give(T value) {
        std::lock_guard lock(mutex_);
        if (done_) return;
        value_ = std::move(value);
        done_ = true;
        cv_.notify_all();
    }
    void fail(std::string_view text) {
        std::lock_guard lock(mutex_);
        if (done_) return;
        error_ = std::string(text);
        done_ = true;
        cv_.notify_all();
    }
    T wait() {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, CLIPBOARD_WAIT, [this] { return done_; })) {
            throw failure(CLIPBOARD_NO_ANSWER);
        }
        if (error_) throw ClipboardError(*error_);
        return std::move(*value_);
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::optional<T> value_;
    std::optional<std::string> error_;
};

template <class T>
using AnswerPtr = std::shared_ptr<Answer<T>>;

// Runs start on the window's thread with the answer it (or a GTK callback it sets up) gives,
// and waits for that answer.
template <class T>
T ask_on_window_thread(std::function<void(const AnswerPtr<T>&)> start) {
    auto answer = std::make_shared<Answer<T>>();
    const bool queued = detail::post_while_loop_runs(
        [answer, start = std::move(start)] {
            try {
                start(answer);
            } catch (const std::exception&) {
                answer->fail(CLIPBOARD_READ_FAILED);
            }
        },
        [answer] { answer->fail(CLIPBOARD_UNAVAILABLE); });
    if (!queued) throw failure(CLIPBOARD_UNAVAILABLE);
    return answer->wait();
}

::GtkClipboard* system_clipboard() {
    return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// Whether anyone (this process included) owns the selection.
bool has_owner(::GtkClipboard* clipboard) {
    GdkDisplay* display = gtk_clipboard_get_display(clipboard);
    if (!GDK_IS_X11_DISPLAY(display)) return true;
    return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display),
                              gdk_x11_get_xatom_by_name_for_display(display, "CLIPBOARD")) != None;
}

std::vector<std::string> target_names(GdkAtom* atoms, gint count) {
    std::vector<std::string> names;
    for (gint i = 0; i < count; ++i) {
        gchar* name = gdk_atom_name(atoms[i]);
        if (name != nullptr) names.emplace_back(name);
        g_free(name);
    }
    return names;
}

// GTK callbacks carry a heap copy of the shared state they answer through.
template <class S>
gpointer hold(std::shared_ptr<S> state) {
    return new std::shared_ptr<S>(std::move(state));
}
template <class S>
std::shared_ptr<S> release(gpointer data) {
    std::unique_ptr<std::shared_ptr<S>> held(static_cast<std::shared_ptr<S>*>(data));
    return std::move(*held);
}

// Asks for the offered types; on_targets runs with them, or the answer fails.
template <class S>
void request_targets(std::shared_ptr<S> state) {
    gtk_clipboard_request_targets(
        system_clipboard(),
        [](::GtkClipboard*, GdkAtom* atoms, gint count, gpointer data) {
            auto state = release<S>(data);
            if (count < 0 || (count > 0 && atoms == nullptr)) {
                state->answer->fail(CLIPBOARD_READ_FAILED);
                return;
            }
            state->on_targets(state, atoms, count);
        },
        hold(std::move(state)));
}

// --- text

struct TextRead {
    AnswerPtr<std::string> answer;

    static void on_targets(const std::shared_ptr<TextRead>& self, GdkAtom* atoms, gint count) {
        if (!gtk_targets_include_text(atoms, count)) {
            self->answer->give(std::string());
            return;
        }
        gtk_clipboard_request_text(
            system_clipboard(),
            [](::GtkClipboard*, const gchar* text, gpointer data) {
                auto self = release<TextRead>(data);
                // GTK converts the offered text to UTF-8 and gives nothing when it cannot.
                if (text == nullptr || !g_utf8_validate(text, -1, nullptr)) {
                    self->answer->fail(CLIPBOARD_READ_FAILED);
                    return;
                }
                self->answer->give(std::string(text));
            },
            hold(self));
    }
};

// --- the picture grab

struct GrabRead {
    AnswerPtr<ClipboardGrab> answer;
    std::vector<std::string> image_types;  // "image/png" first, then the others offered
    std::size_t next = 0;

    static void on_targets(const std::shared_ptr<GrabRead>& self, GdkAtom* atoms, gint count) {
        const auto names = target_names(atoms, count);
        if (std::find(names.begin(), names.end(), PNG_TYPE) != names.end()) {
            self->image_types.emplace_back(PNG_TYPE);
        }
        for (const auto& name : names) {
            if (name.rfind("image/", 0) == 0 && name != PNG_TYPE &&
                std::find(self->image_types.begin(), self->image_types.end(), name) ==
                    self->image_types.end()) {
                self->image_types.push_back(name);
            }
        }
        if (!self->image_types.empty()) {
            request_next_image(self);
        } else if (std::find(names.begin(), names.end(), URI_LIST_TYPE) != names.end()) {
            request_files(self);
        } else {
            self->answer->give(ClipboardGrab{});
        }
    }

    // The image types in turn; the first one the owner delivers is the grab's image.
    static void request_next_image(const std::shared_ptr<GrabRead>& self) {
        if (self->next >= self->image_types.size()) {
            self->answer->fail(CLIPBOARD_READ_FAILED);
            return;
        }
        const std::string& type = self->image_types[self->next];
        gtk_clipboard_request_contents(
            system_clipboard(), gdk_atom_intern(type.c_str(), FALSE),
            [](::GtkClipboard*, GtkSelectionData* data, gpointer held) {
                auto self = release<GrabRead>(held);
                const gint length = data != nullptr ? gtk_selection_data_get_length(data) : -1;
                if (length < 0) {
                    ++self->next;
                    request_next_image(self);
                    return;
                }
                const guchar* bytes = gtk_selection_data_get_data(data);
                ClipboardGrab grab;
                grab.image = ClipboardImageData{self->image_types[self->next],
                                                std::string(reinterpret_cast<const char*>(bytes),
                                                            static_cast<std::size_t>(length))};
                self->answer->give(std::move(grab));
            },
            hold(self));
    }

    static void request_files(const std::shared_ptr<GrabRead>& self) {
        gtk_clipboard_request_uris(
            system_clipboard(),
            [](::GtkClipboard*, gchar** uris, gpointer held) {
                auto self = release<GrabRead>(held);
                if (uris == nullptr) {
                    self->answer->fail(CLIPBOARD_READ_FAILED);
                    return;
                }
                std::vector<std::string> paths;
                for (gchar** uri = uris; *uri != nullptr; ++uri) {
                    gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
                    if (path == nullptr) continue;  // not a local file's address
                    paths.emplace_back(path);
                    g_free(path);
                }
                ClipboardGrab grab;
                grab.files = std::move(paths);
                self->answer->give(std::move(grab));
            },
            hold(self));
    }
};

template <class Read, class T>
void start_read(const AnswerPtr<T>& answer) {
    ::GtkClipboard* clipboard = system_clipboard();
    if (!has_owner(clipboard)) {
        answer->give(T{});
        return;
    }
    auto read = std::make_shared<Read>();
    read->answer = answer;
    request_targets(std::move(read));
}

// --- the picture loaders

// GdkPixbuf's loader name for the signature of a BMP, TIFF or GIF file; nothing otherwise.
const char* bitmap_loader(std::string_view bytes) {
    auto starts = [&](std::string_view sig) { return bytes.substr(0, sig.size()) == sig; };
    if (starts("BM")) return "bmp";
    if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return "tiff";
    if (starts("GIF87a") || starts("GIF89a")) return "gif";
    return nullptr;
}

struct LoaderSize {
    long long max_pixels = 0;
    bool refused = false;
};

void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    auto* size = static_cast<LoaderSize*>(data);
    if (width <= 0 || height <= 0 ||
        static_cast<long long>(width) * static_cast<long long>(height) > size->max_pixels) {
        size->refused = true;
        // A size of zero tells the loader's module to stop before it allocates the picture.
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

ClipboardPixels rgb_pixels(GdkPixbuf* pixbuf) {
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_n_channels(pixbuf) < 3) {
        throw failure(CLIPBOARD_BITMAP_FAILED);
    }
    ClipboardPixels out;
    out.width = gdk_pixbuf_get_width(pixbuf);
    out.height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    std::uint8_t* to = out.rgb.data();
    for (int y = 0; y < out.height; ++y) {
        const guchar* from = pixels + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < out.width; ++x, from += channels, to += 3) {
            std::memcpy(to, from, 3);  // the alpha channel, if any, is dropped
        }
    }
    return out;
}

class GtkClipboardImpl final : public Clipboard {
  public:
    std::string text() override {
        return ask_on_window_thread<std::string>(
            [](const AnswerPtr<std::string>& answer) { start_read<TextRead>(answer); });
    }

    ClipboardGrab grab() override {
        return ask_on_window_thread<ClipboardGrab>(
            [](const AnswerPtr<ClipboardGrab>& answer) { start_read<GrabRead>(answer); });
    }

    std::optional<ClipboardPixels> decode_bitmap(std::string_view bytes,
                                                 long long max_pixels) override {
        const char* type = bitmap_loader(bytes);
        if (type == nullptr) return std::nullopt;
        GError* error = nullptr;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, &error);
        if (loader == nullptr) {
            g_clear_error(&error);
            throw failure(CLIPBOARD_BITMAP_FAILED);
        }
        std::unique_ptr<GdkPixbufLoader, void (*)(GdkPixbufLoader*)> owned(
            loader, [](GdkPixbufLoader* l) { g_object_unref(l); });
        LoaderSize size{max_pixels, false};
        g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &size);

        bool written = true;
        for (std::size_t at = 0; at < bytes.size() && written && !size.refused;
             at += LOADER_CHUNK) {
            const auto piece = bytes.substr(at, LOADER_CHUNK);
            written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(piece.data()),
                                              piece.size(), &error) != FALSE;
            g_clear_error(&error);
        }
        const bool closed = gdk_pixbuf_loader_close(loader, &error) != FALSE;
        g_clear_error(&error);
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (size.refused || !written || !closed || pixbuf == nullptr) {
            throw failure(CLIPBOARD_BITMAP_FAILED);
        }
        return rgb_pixels(pixbuf);
    }
};

}  // namespace

std::unique_ptr<Clipboard> make_gtk_clipboard() {
    return std::make_unique<GtkClipboardImpl>();
}

}  // namespace vornel::platform
