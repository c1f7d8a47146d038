/*
 * Shows the painter's frame in a small undecorated, unfocused splash window on X11, centred on the
 * primary monitor. Impl holds the state shared by the GTK callbacks: the painter, which must
 * outlive the window, the widget, the timer id, the destroyed flag and the tick callback. A GLib
 * timeout calls the tick every TIMER_PERIOD_MS, the draw handler copies the painter's current
 * frame onto the window, and the destroy handler stops the timer and leaves gtk_main. create
 * builds and realizes the window; run enters gtk_main unless the window is already gone.
 */
#include "launcher/splash_window.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <utility>

namespace vornel::launcher {

// Centres the frame and clamps it at 0: a 1920 × 1080 monitor gives (570, 283), and a monitor
// narrower than 780 gives x = 0.
SplashPosition splash_position(int monitor_width, int monitor_height) {
    SplashPosition p;
    p.x = (monitor_width - FRAME_WIDTH) / 2;
    p.y = (monitor_height - FRAME_HEIGHT) / 2;
    if (p.x < 0) p.x = 0;
    if (p.y < 0) p.y = 0;
    return p;
}

bool init_gtk() {
    // The main window the launcher looks for is an X11 window (XWayland under Wayland), and
    // the probe reads it over Xlib, so the splash lives on the same server.
    gdk_set_allowed_backends("x11");
    // Null arguments, so no command line is parsed; false when no display can be opened.
    return gtk_init_check(nullptr, nullptr);
}

struct SplashWindow::Impl {
    const SplashPainter& painter;
    GtkWidget* window = nullptr;
    guint timer = 0;
    bool destroyed = false;
    std::function<void()> tick;

    explicit Impl(const SplashPainter& p) : painter(p) {}

    static gboolean on_timer(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (self->tick) self->tick();
        // When the tick has stopped the timer, timer is 0 and the source removes itself.
        return self->timer != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }

    static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // SOURCE replaces the window's pixels, alpha included, instead of blending over what was
        // there; returning TRUE stops further draw handlers.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, self->painter.frame(), 0, 0);
        cairo_paint(cr);
        return TRUE;
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Clearing window makes show, hide, destroy, queue_frame and the destructor do nothing
        // afterwards; destroyed keeps run from entering a main loop nothing would quit.
        self->remove_timer();
        self->destroyed = true;
        self->window = nullptr;
        if (gtk_main_level() > 0) gtk_main_quit();
    }

    void remove_timer() {
        if (timer != 0) g_source_remove(timer);
        timer = 0;
    }
};

SplashWindow::SplashWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SplashWindow::~SplashWindow() {
    impl_->remove_timer();
    // Impl is still alive here, so the destroy handler this triggers can safely update it.
    if (impl_->window) gtk_widget_destroy(impl_->window);
}

std::unique_ptr<SplashWindow> SplashWindow::create(const SplashPainter& painter) {
    GdkDisplay* display = gdk_display_get_default();
    // Without a default display, so without a prior successful init_gtk, no window is made.
    if (!display) return nullptr;
    auto impl = std::make_unique<Impl>(painter);
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!w) return nullptr;
    impl->window = w;
    GtkWindow* win = GTK_WINDOW(w);
    gtk_window_set_title(win, SPLASH_TITLE);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(win, SPLASH_CLASS, SPLASH_CLASS);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_window_set_decorated(win, FALSE);
    gtk_window_set_resizable(win, FALSE);
    gtk_window_set_keep_above(win, TRUE);
    gtk_window_set_skip_taskbar_hint(win, TRUE);
    gtk_window_set_skip_pager_hint(win, TRUE);
    gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
    gtk_window_set_accept_focus(win, FALSE);
    gtk_window_set_focus_on_map(win, FALSE);
    gtk_widget_set_size_request(w, FRAME_WIDTH, FRAME_HEIGHT);
    gtk_window_set_default_size(win, FRAME_WIDTH, FRAME_HEIGHT);
    gtk_widget_set_app_paintable(w, TRUE);

    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    // With no monitor the area equals the frame size, so the window goes to (0, 0); the monitor's
    // x and y are added because its geometry is in display coordinates.
    GdkRectangle area{0, 0, FRAME_WIDTH, FRAME_HEIGHT};
    if (monitor) gdk_monitor_get_geometry(monitor, &area);
    const SplashPosition pos = splash_position(area.width, area.height);
    gtk_window_move(win, area.x + pos.x, area.y + pos.y);

    GdkScreen* screen = gtk_widget_get_screen(w);
    GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
    // Translucency needs both an RGBA visual and a compositor; otherwise the card mask cuts the
    // window's shape.
    if (rgba && gdk_screen_is_composited(screen)) {
        gtk_widget_set_visual(w, rgba);
    } else {
        // No compositor: an opaque window cut to the card's rounded rectangle.
        cairo_surface_t* mask = SplashPainter::card_mask();
        cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
        gtk_widget_shape_combine_region(w, region);
        cairo_region_destroy(region);
        cairo_surface_destroy(mask);
    }
    Impl* raw = impl.get();
    g_signal_connect(w, "draw", G_CALLBACK(Impl::on_draw), raw);
    g_signal_connect(w, "destroy", G_CALLBACK(Impl::on_destroy), raw);
    // The visual and shape are set before realize, which creates the X window with them.
    gtk_widget_realize(w);
    return std::unique_ptr<SplashWindow>(new SplashWindow(std::move(impl)));
}

void SplashWindow::show() {
    if (impl_->window) gtk_widget_show(impl_->window);
}

void SplashWindow::start_timer(std::function<void()> tick) {
    impl_->remove_timer();
    impl_->tick = std::move(tick);
    impl_->timer = g_timeout_add(TIMER_PERIOD_MS, &Impl::on_timer, impl_.get());
}

void SplashWindow::stop_timer() {
    impl_->remove_timer();
}

void SplashWindow::queue_frame() {
    if (impl_->window) gtk_widget_queue_draw(impl_->window);
}

void SplashWindow::hide() {
    if (impl_->window) gtk_widget_hide(impl_->window);
}

void SplashWindow::destroy() {
    if (impl_->window) gtk_widget_destroy(impl_->window);
}

void SplashWindow::show_error(const std::string& message, const std::string& caption) {
    // Modal and attached to the splash while it exists; gtk_dialog_run blocks in a nested loop
    // until OK is pressed.
    GtkWidget* dialog = gtk_message_dialog_new(
        impl_->window ? GTK_WINDOW(impl_->window) : nullptr,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    // The splash is kept above; its box must not open underneath it.
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

void SplashWindow::run() {
    // Skipped after destruction, since no destroy signal would come to call gtk_main_quit.
    if (!impl_->destroyed) gtk_main();
}

std::string SplashWindow::display_name() const {
    GdkDisplay* display = gdk_display_get_default();
    const char* name = display ? gdk_display_get_name(display) : nullptr;
    // Empty when there is no display or it has no name.
    return name ? name : "";
}

void show_information_box(const std::string& message, const std::string& caption) {
    // Without a display, the text goes to standard error as "caption: message".
    if (!init_gtk()) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), message.c_str());
        return;
    }
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace vornel::launcher
