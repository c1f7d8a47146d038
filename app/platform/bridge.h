// The page's bridge: the registry of methods that the page calls as
// window.pywebview.api.<name>(...args).
//
// Each method is registered with its positional parameters; trailing parameters may have
// defaults. A call with too few or too many arguments fails as such a call of that method
// would. Names beginning with "_" are internal: they are registered so that program code can
// call them, but they are never published to the page.
#pragma once

#include "core/json.h"

#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vornel::platform {

using core::Json;

// An error that reaches the page as {name, message, stack}.
struct BridgeError : std::runtime_error {
    BridgeError(std::string name, const std::string& message)
        : std::runtime_error(message), name(std::move(name)) {}
    std::string name;
};

struct BridgeParam {
    std::string name;
    bool has_default = false;
    Json default_value;
};

// Helpers for readable registrations: {"a", "b", opt("c", 0)}.
inline BridgeParam req(std::string name) {
    return BridgeParam{std::move(name), false, nullptr};
}
inline BridgeParam opt(std::string name, Json value) {
    return BridgeParam{std::move(name), true, std::move(value)};
}

// A method's result already written as JSON text, exactly as core::dumps writes the value.
// A method whose result is long and made row by row (a list of records) writes it in one
// pass instead of building the whole tree first.
struct JsonText {
    std::string text;
};

// What a page's call gets back: the result, or the error object {name, message, stack}.
struct PageReply {
    bool ok = false;
    Json value;  // ok: the method's result; otherwise the error object
    // ok, from a method registered with add_text: the result as its JSON text, written into
    // the reply as it stands; value is then null.
    std::optional<std::string> text = std::nullopt;

    // The result as a value, whichever way the method gave it.
    Json result() const;
};

class Bridge {
  public:
    // Receives exactly params.size() arguments, defaults filled in.
    using Handler = std::function<Json(const std::vector<Json>& args)>;

    // Registers (or replaces) a method. Throws std::invalid_argument when a required
    // parameter follows a defaulted one. The page's bridge object lists the public names
    // registered when its window was created: register every method before that (the
    // program's Api does so in its constructor). A method added later is callable by program
    // code but missing from window.pywebview.api.
    void add(const std::string& name, std::vector<BridgeParam> params, Handler handler);
    // As add, for a method that gives its result as JSON text. Program code that calls it
    // gets the value read back from the text; the page gets the text itself.
    using TextHandler = std::function<JsonText(const std::vector<Json>& args)>;
    void add_text(const std::string& name, std::vector<BridgeParam> params, TextHandler handler);

    bool has(const std::string& name) const;
    // Methods the page may call: every name not beginning with "_", sorted.
    std::vector<std::string> public_names() const;

    // Calls a method with positional arguments. Throws BridgeError("AttributeError", ...)
    // for an unknown name and BridgeError("TypeError", ...) for a wrong number of
    // arguments; errors of the handler pass through.
    Json call(const std::string& name, const std::vector<Json>& args) const;
    // The page's form: only public names are callable.
    Json call_from_page(const std::string& name, const std::vector<Json>& args) const;
    // call_from_page with every escaping error turned into the page's error object:
    // name (a BridgeError's name, else "Exception"), message and stack.
    PageReply reply_to_page(const std::string& name, const std::vector<Json>& args) const;

  private:
    struct Method {
        std::vector<BridgeParam> params;
        Handler handler;  // one of the two is set
        TextHandler text_handler;
    };
    // The method and its arguments with the defaults filled in, checked as call describes.
    std::pair<Method, std::vector<Json>> bind(const std::string& name,
                                              const std::vector<Json>& args) const;
    void add_method(const std::string& name, Method method);
    mutable std::shared_mutex mutex_;
    std::map<std::string, Method> methods_;
};

}  // namespace vornel::platform
