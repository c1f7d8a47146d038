#include "platform/fonts.h"

#include <fontconfig/fontconfig.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace vornel::platform {

namespace {

// Fonts under the user's home folder are the user's own; everything else is the machine's.
std::string home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

bool under(const std::string& path, const std::string& folder) {
    if (folder.empty()) return false;
    std::string prefix = folder;
    if (prefix.back() != '/') prefix += '/';
    return path.rfind(prefix, 0) == 0;
}

// The name properties of a face, each with a value per language.
const char* const NAME_PROPERTIES[] = {FC_FAMILY, FC_FULLNAME};

class FontconfigFonts final : public FontSource {
  public:
    void read(FontScope scope, const std::function<void(const std::string&)>& add) override {
        // fontconfig's configuration is process-wide; one reader at a time brings it up to
        // date, so fonts installed since the last call are seen.
        std::lock_guard lock(mutex_);
        if (!FcInitBringUptoDate()) throw FontListError("fontconfig cannot be initialised");
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, FC_FILE, nullptr);
        std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
            FcFontList(nullptr, pattern, objects), FcFontSetDestroy);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        if (!fonts) throw FontListError("fontconfig cannot list the fonts");

        const std::string home = home_folder();
        for (int i = 0; i < fonts->nfont; ++i) {
            FcPattern* font = fonts->fonts[i];
            FcChar8* file = nullptr;
            const bool users = FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch &&
                               under(reinterpret_cast<const char*>(file), home);
            if (users != (scope == FontScope::user)) continue;
            for (const char* property : NAME_PROPERTIES) {
                FcChar8* name = nullptr;
                for (int n = 0; FcPatternGetString(font, property, n, &name) == FcResultMatch;
                     ++n) {
                    add(reinterpret_cast<const char*>(name));
                }
            }
        }
    }

  private:
    static std::mutex mutex_;
};

std::mutex FontconfigFonts::mutex_;

}  // namespace

std::unique_ptr<FontSource> make_fontconfig_fonts() {
    return std::make_unique<FontconfigFonts>();
}

}  // namespace vornel::platform
