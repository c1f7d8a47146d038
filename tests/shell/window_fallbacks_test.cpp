// The two window fallbacks that nothing in the program calls.
#include "platform/testing/fake_native_windows.h"
#include "shell/main_window.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

namespace vornel::shell {
namespace {

using testing::ShellContext;

// _present_maximized returns true even when there is no window; with a window it maximizes it once
// and shows it once.
TEST(PresentMaximized, MaximizesAndShowsTheWindow) {
    ShellContext s;
    EXPECT_TRUE(_present_maximized(s.ctx));  // no window: nothing to do, still true
    auto window = s.open_window();
    EXPECT_TRUE(_present_maximized(s.ctx));
    EXPECT_EQ(window->maximize_count(), 1);
    EXPECT_EQ(window->show_count(), 1);
}

TEST(ForceNativeUi, HidesTheSplashAndSpreadsTheMainWindowOverTheScreen) {
    ShellContext s;
    platform::FakeNativeWindows desktop;
    s.ctx.native_windows = &desktop;
    // FakeNativeWindows records each action as text that ends with the window's numeric id, so the
    // expected strings are built from the ids add_window returned.
    const std::string splash = std::to_string(desktop.add_window("VornelSplash"));
    const std::string main = std::to_string(desktop.add_window("main"));
    desktop.set_screen_size(1920, 1080);
    s.open_window();
    _force_native_ui(s.ctx);
    // The splash is hidden first, then the main window is moved and resized to fill the screen,
    // shown maximized and brought to the front, in that order.
    EXPECT_EQ(desktop.actions(),
              (std::vector<std::string>{"hide " + splash, "move_resize 0,0 1920x1080 " + main,
                                        "show_maximized " + main, "bring_to_front " + main}));
}

TEST(ForceNativeUi, UnknownScreenSizeAndMissingWindows) {
    ShellContext s;
    platform::FakeNativeWindows desktop;
    s.ctx.native_windows = &desktop;
    // With neither window present, nothing is done at all.
    _force_native_ui(s.ctx);  // neither window exists
    EXPECT_TRUE(desktop.actions().empty());
    const std::string main = std::to_string(desktop.add_window("main"));
    s.open_window();
    _force_native_ui(s.ctx);
    // When the screen size was never set, move_resize falls back to 1200x800.
    EXPECT_EQ(desktop.actions().front(), "move_resize 0,0 1200x800 " + main);
}

}  // namespace
}  // namespace vornel::shell
