// A small fixed window that shows a title, one line of text and a progress bar, and calls its
// owner on a steady tick until the owner closes it: the update progress window.
//
// What an implementation must do:
// - The window is borderless, centred on the primary screen, kept above other windows, left
//   out of task bars and pagers, and of the layout's fixed size; it draws the layout's
//   background, its two texts with their top-left corners at the given points, and the bar
//   (a track and a fill for value between minimum and maximum) at its rectangle.
// - run() shows the window and, once it is on screen, calls tick every period on the
//   window's own thread; it returns when close() has been called (from the tick) or the
//   window was closed otherwise. set_bar_value and set_line_text take effect on the next
//   frame and are called from the tick.
// - Text sizes are points at 96 pixels per inch; a family missing on the system is replaced
//   by the font configuration's choice for Simplified Chinese.
//
// open_gtk_progress_window() (platform/window/) is the real one (GTK 3 and cairo);
// FakeProgressWindow (platform/testing/fake_progress_window.h) records what was shown.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vornel::platform {

struct Rgb {
    int red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

struct ProgressText {
    std::string text;
    int x = 0, y = 0;  // top-left corner of the text
    Rgb color;
    std::string family;
    double points = 10.0;
    bool bold = false;
};

struct ProgressBarSpec {
    int x = 0, y = 0, width = 0, height = 0;
    int minimum = 0, maximum = 100;
    int value = 0;
};

struct ProgressWindowLayout {
    std::string name;  // the window's title and class, which no border shows
    int width = 0, height = 0;
    Rgb background;
    ProgressText title;
    ProgressText line;
    ProgressBarSpec bar;
};

class ProgressWindow {
  public:
    virtual ~ProgressWindow() = default;
    virtual void run(std::chrono::milliseconds period, std::function<void()> tick) = 0;
    virtual void set_bar_value(int value) = 0;
    virtual void set_line_text(const std::string& text) = 0;
    virtual void close() = 0;
};

// Nothing when there is no display or the window cannot be made.
std::unique_ptr<ProgressWindow> open_gtk_progress_window(const ProgressWindowLayout& layout);

}  // namespace vornel::platform
