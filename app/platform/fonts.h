// The installed fonts, as two lists: the fonts installed for the whole machine and the fonts
// installed for the current user only. Each entry is a face's name as the list holds it;
// a collection of faces may be one entry with its names joined by " & ".
//
// What an implementation must do: read the lists afresh on every call (fonts may have been
// installed since), and throw FontListError when a list cannot be read at all, after which
// the names already delivered through `add` stay with the caller.
//
// make_fontconfig_fonts() (platform/fontconfig/) is the real one: the system font folders
// play the machine list, the user's font folders the user list, and each face gives its
// family and full names in every language fontconfig holds (so Chinese names appear).
// FakeFonts (platform/testing/fake_fonts.h) is the one for unit tests.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace vornel::platform {

struct FontListError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class FontScope { machine, user };

class FontSource {
  public:
    virtual ~FontSource() = default;
    // Hands every name of the list to add, in the list's order.
    virtual void read(FontScope scope, const std::function<void(const std::string&)>& add) = 0;
};

std::unique_ptr<FontSource> make_fontconfig_fonts();

}  // namespace vornel::platform
