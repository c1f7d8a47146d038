// The GTK clipboard behind WindowHost::clipboard() of the WebKitGTK host.
#pragma once

#include "platform/clipboard.h"

#include <memory>

namespace vornel::platform {

// Each read is posted to the window's thread through the host's queue and made with GTK's
// asynchronous requests; the calling thread waits at most CLIPBOARD_WAIT for the answer.
std::unique_ptr<Clipboard> make_gtk_clipboard();

}  // namespace vornel::platform
