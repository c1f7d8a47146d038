// The progress window on GTK 3: an app-paintable top-level whose draw handler paints the
// layout with cairo and pango, so every position and colour is the layout's own.
#include "platform/progress_window.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <mutex>

namespace vornel::platform {

namespace {

// The bar in the look of the system's visual styles: a light track and a green fill.
constexpr Rgb BAR_TRACK{230, 230, 230};
constexpr Rgb BAR_BORDER{188, 188, 188};
constexpr Rgb BAR_FILL{6, 176, 37};
// A family that may be missing falls back to the CJK face the font configuration prefers.
constexpr const char* FALLBACK_FAMILIES = "Noto Sans CJK SC, sans-serif";

// Converts the layout's 0–255 channels to cairo's 0.0–1.0 range; for example, 188 becomes about
// 0.737.
void set_color(cairo_t* cr, const Rgb& color) {
    cairo_set_source_rgb(cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0);
}

// GTK is initialised at most once per process, on the X11 backend only. Every later call returns
// the first result, so a failed start is not tried again.
bool init_gtk_once() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        gdk_set_allowed_backends("x11");
        ok = gtk_init_check(nullptr, nullptr);
    });
    return ok;
}

// create() must succeed before run(). run() shows the window and blocks in gtk_main until the
// widget is destroyed, and on_destroy quits that loop. The tick timer starts at the first
// map-event, so ticks begin once the window is mapped.
class GtkProgressWindow final : public ProgressWindow {
  public:
    explicit GtkProgressWindow(const ProgressWindowLayout& layout) : layout_(layout) {}

    // The timer is removed first so that no tick reaches a half-destroyed object. Destroying the
    // widget runs on_destroy, which clears window_.
    ~GtkProgressWindow() override {
        remove_timer();
        if (window_ != nullptr) gtk_widget_destroy(window_);
    }

    bool create() {
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) return false;
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        if (window_ == nullptr) return false;
        GtkWindow* win = GTK_WINDOW(window_);
        gtk_window_set_title(win, layout_.name.c_str());
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_window_set_wmclass(win, layout_.name.c_str(), layout_.name.c_str());
        G_GNUC_END_IGNORE_DEPRECATIONS
        gtk_window_set_decorated(win, FALSE);
        gtk_window_set_resizable(win, FALSE);
        gtk_window_set_keep_above(win, TRUE);
        gtk_window_set_skip_taskbar_hint(win, TRUE);
        gtk_window_set_skip_pager_hint(win, TRUE);
        gtk_widget_set_size_request(window_, layout_.width, layout_.height);
        gtk_window_set_default_size(win, layout_.width, layout_.height);
        gtk_widget_set_app_paintable(window_, TRUE);

        // Centres on the primary monitor, else the first one. Without any monitor, area keeps the
        // window's own size and the window lands at 0,0. For example, a 1920-wide monitor at x 0
        // and a 400-wide layout give x = 760. A layout larger than the monitor is clamped to its
        // left or top edge.
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
        GdkRectangle area{0, 0, layout_.width, layout_.height};
        if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &area);
        gtk_window_move(win, area.x + std::max(0, (area.width - layout_.width) / 2),
                        area.y + std::max(0, (area.height - layout_.height) / 2));

        // `this` is each handler's user data, so the object must outlive the widget; the
        // destructor and close() destroy the widget before it goes.
        g_signal_connect(window_, "draw", G_CALLBACK(&GtkProgressWindow::on_draw), this);
        g_signal_connect(window_, "map-event", G_CALLBACK(&GtkProgressWindow::on_map), this);
        g_signal_connect(window_, "destroy", G_CALLBACK(&GtkProgressWindow::on_destroy), this);
        return true;
    }

    void run(std::chrono::milliseconds period, std::function<void()> tick) override {
        if (window_ == nullptr) return;
        period_ = period;
        tick_ = std::move(tick);
        gtk_widget_show_all(window_);
        // Skips the loop when the window was destroyed while being shown: on_destroy then found no
        // loop to quit, and nothing else would end gtk_main.
        if (window_ != nullptr) gtk_main();
    }

    // The value is stored unclamped; paint_bar clamps it to the bar's range when drawing.
    void set_bar_value(int value) override {
        layout_.bar.value = value;
        queue_draw();
    }

    void set_line_text(const std::string& text) override {
        layout_.line.text = text;
        queue_draw();
    }

    // Destroying the widget runs on_destroy, which quits gtk_main, so run() returns.
    void close() override {
        remove_timer();
        if (window_ != nullptr) gtk_widget_destroy(window_);
    }

  private:
    void queue_draw() {
        if (window_ != nullptr) gtk_widget_queue_draw(window_);
    }

    void remove_timer() {
        if (timer_ != 0) g_source_remove(timer_);
        timer_ = 0;
    }

    static gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<GtkProgressWindow*>(data);
        // The timer_ check keeps a second map-event from adding a second timer. Returning FALSE
        // lets other handlers see the event.
        if (self->timer_ == 0 && self->tick_) {
            self->timer_ = g_timeout_add(static_cast<guint>(self->period_.count()),
                                         &GtkProgressWindow::on_timer, self);
        }
        return FALSE;
    }

    static gboolean on_timer(gpointer data) {
        auto* self = static_cast<GtkProgressWindow*>(data);
        self->tick_();
        // close() inside the tick removed the source already; returning REMOVE then would
        // remove it a second time.
        return self->timer_ != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }

    // Clearing window_ makes later setters, close() and the destructor leave the gone widget
    // alone. The loop is quit only when one is running.
    static void on_destroy(GtkWidget*, gpointer data) {
        auto* self = static_cast<GtkProgressWindow*>(data);
        if (self->timer_ != 0) g_source_remove(self->timer_);
        self->timer_ = 0;
        self->window_ = nullptr;
        if (gtk_main_level() > 0) gtk_main_quit();
    }

    static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
        static_cast<GtkProgressWindow*>(data)->paint(cr);
        // Returning TRUE stops default drawing; paint() covers the whole window with the
        // background.
        return TRUE;
    }

    // Drawn in this order so that the texts and the bar lie over the background.
    void paint(cairo_t* cr) const {
        set_color(cr, layout_.background);
        cairo_paint(cr);
        paint_text(cr, layout_.title);
        paint_text(cr, layout_.line);
        paint_bar(cr, layout_.bar);
    }

    static void paint_text(cairo_t* cr, const ProgressText& text) {
        // Empty text draws nothing and creates no pango objects.
        if (text.text.empty()) return;
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_new();
        const std::string families = text.family + ", " + FALLBACK_FAMILIES;
        pango_font_description_set_family(font, families.c_str());
        // Points are turned into pixels at 96 per inch: 12 pt gives 16 px, then scaled to pango
        // units.
        pango_font_description_set_absolute_size(font, text.points * 96.0 / 72.0 * PANGO_SCALE);
        pango_font_description_set_weight(font,
                                          text.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_layout_set_font_description(layout, font);
        PangoAttrList* attributes = pango_attr_list_new();
        // The "zh-cn" language attribute steers pango's glyph choice for CJK characters toward
        // simplified Chinese forms.
        pango_attr_list_insert(attributes,
                               pango_attr_language_new(pango_language_from_string("zh-cn")));
        pango_layout_set_attributes(layout, attributes);
        pango_layout_set_text(layout, text.text.c_str(), static_cast<int>(text.text.size()));
        set_color(cr, text.color);
        cairo_move_to(cr, text.x, text.y);
        pango_cairo_show_layout(cr, layout);
        pango_attr_list_unref(attributes);
        pango_font_description_free(font);
        g_object_unref(layout);
    }

    // The border colour fills the whole rectangle, and the track is painted one pixel inside it,
    // leaving a 1-px frame. The fill then starts at the track's left edge.
    static void paint_bar(cairo_t* cr, const ProgressBarSpec& bar) {
        set_color(cr, BAR_BORDER);
        cairo_rectangle(cr, bar.x, bar.y, bar.width, bar.height);
        cairo_fill(cr);
        set_color(cr, BAR_TRACK);
        cairo_rectangle(cr, bar.x + 1, bar.y + 1, bar.width - 2, bar.height - 2);
        cairo_fill(cr);
        // span is at least 1, so a bar whose maximum equals its minimum divides by 1, not 0. An
        // out-of-range value fills nothing or the whole track. For example, minimum 0, maximum
        // 100, value 50 and width 202 fill 100 of the 200 inner pixels.
        const int span = std::max(1, bar.maximum - bar.minimum);
        const int value = std::clamp(bar.value, bar.minimum, bar.maximum) - bar.minimum;
        const double filled = (bar.width - 2) * static_cast<double>(value) / span;
        set_color(cr, BAR_FILL);
        cairo_rectangle(cr, bar.x + 1, bar.y + 1, filled, bar.height - 2);
        cairo_fill(cr);
    }

    // A copy of the caller's layout; set_bar_value and set_line_text change only this copy.
    ProgressWindowLayout layout_;
    GtkWidget* window_ = nullptr;
    // 0 means no timeout source is attached.
    guint timer_ = 0;
    // Replaced by run()'s period before the timer can start.
    std::chrono::milliseconds period_{100};
    std::function<void()> tick_;
};

}  // namespace

// Gives nullptr when GTK cannot start or there is no default display.
std::unique_ptr<ProgressWindow> open_gtk_progress_window(const ProgressWindowLayout& layout) {
    if (!init_gtk_once()) return nullptr;
    auto window = std::make_unique<GtkProgressWindow>(layout);
    if (!window->create()) return nullptr;
    return window;
}

}  // namespace vornel::platform
