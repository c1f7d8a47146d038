// The printing methods of the bridge object, over a given spooler and font source. The
// Api constructor registers them over the real ones (CUPS and fontconfig); a test registers
// them again over fakes.
#pragma once

#include "shell/api.h"

namespace vornel::platform {
class Spooler;
class FontSource;
}  // namespace vornel::platform

namespace vornel::shell {

struct PrintingServices {
    platform::Spooler* spooler = nullptr;   // null: the CUPS spooler
    platform::FontSource* fonts = nullptr;  // null: the fontconfig font lists
};

void register_printing_methods(Api& api, PrintingServices services);

}  // namespace vornel::shell
