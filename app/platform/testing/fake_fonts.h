// A font source for unit tests: fixed lists; a list can fail after its first names, as a
// font list that breaks off while it is read.
#pragma once

#include "platform/fonts.h"

#include <functional>
#include <string>
#include <vector>

namespace vornel::platform {

class FakeFonts final : public FontSource {
  public:
    struct List {
        std::vector<std::string> names;
        bool fail_after_names = false;  // throw once the names were handed over
    };
    List machine;
    List user;

    void read(FontScope scope, const std::function<void(const std::string&)>& add) override {
        const List& list = scope == FontScope::machine ? machine : user;
        for (const auto& name : list.names) add(name);
        if (list.fail_after_names) throw FontListError("the font list cannot be read");
    }
};

}  // namespace vornel::platform
