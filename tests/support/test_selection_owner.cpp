// A small X client for the clipboard tests: it takes the CLIPBOARD selection and either
// answers for several targets at once (which xclip cannot: it offers one), or, with no
// target given, answers no request at all, as a hung owner would.
//
//   test_selection_owner [TARGET=FILE ...]
//
// It prints "ready" on standard output once it owns the selection, then serves until it is
// killed or loses the selection. Data is sent in one property (the tests' data is small).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> data;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "usage: %s [TARGET=FILE ...]\n", argv[0]);
            return 2;
        }
        data[arg.substr(0, eq)] = read_whole(arg.substr(eq + 1));
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    if (XGetSelectionOwner(display, clipboard) != window) {
        std::fprintf(stderr, "cannot own the selection\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const bool silent = data.empty();
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionClear) return 0;
        if (event.type != SelectionRequest || silent) continue;
        const XSelectionRequestEvent& request = event.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = None;
        const Atom property = request.property != None ? request.property : request.target;
        if (request.target == targets) {
            std::vector<Atom> offered = {targets};
            for (const auto& [name, bytes] : data) {
                offered.push_back(XInternAtom(display, name.c_str(), False));
            }
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered.data()),
                            static_cast<int>(offered.size()));
            reply.property = property;
        } else {
            char* name = XGetAtomName(display, request.target);
            const auto found = name != nullptr ? data.find(name) : data.end();
            if (name != nullptr) XFree(name);
            if (found != data.end()) {
                XChangeProperty(display, request.requestor, property, request.target, 8,
                                PropModeReplace,
                                reinterpret_cast<const unsigned char*>(found->second.data()),
                                static_cast<int>(found->second.size()));
                reply.property = property;
            }
        }
        XSendEvent(display, request.requestor, False, NoEventMask,
                   reinterpret_cast<XEvent*>(&reply));
        XFlush(display);
    }
}
