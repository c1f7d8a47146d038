/*
 * Keeps the page's named bridge methods in a map guarded by a shared mutex and calls them with
 * positional arguments. Every call goes through bind, which copies the method out under the shared
 * lock, checks the argument count against the parameters and fills in trailing defaults. call,
 * call_from_page and reply_to_page differ only in which names they admit and how they hand back
 * results and errors. Registration takes the exclusive lock and lookups take the shared one.
 */
#include "platform/bridge.h"

#include <fmt/format.h>

#include <mutex>

namespace vornel::platform {

void Bridge::add(const std::string& name, std::vector<BridgeParam> params, Handler handler) {
    add_method(name, Method{std::move(params), std::move(handler), nullptr});
}

void Bridge::add_text(const std::string& name, std::vector<BridgeParam> params,
                      TextHandler handler) {
    add_method(name, Method{std::move(params), nullptr, std::move(handler)});
}

void Bridge::add_method(const std::string& name, Method method) {
    // Once a parameter has a default, every later one must too; bind relies on this to treat the
    // first "required" parameters as exactly the required ones.
    bool seen_default = false;
    for (const auto& p : method.params) {
        if (p.has_default) {
            seen_default = true;
        } else if (seen_default) {
            throw std::invalid_argument("bridge method " + name +
                                        ": required parameter after a defaulted one");
        }
    }
    std::unique_lock lock(mutex_);
    // Assigning by name replaces any earlier method of the same name.
    methods_[name] = std::move(method);
}

bool Bridge::has(const std::string& name) const {
    std::shared_lock lock(mutex_);
    return methods_.count(name) != 0;
}

std::vector<std::string> Bridge::public_names() const {
    std::shared_lock lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, method] : methods_) {
        // The map keeps names sorted, so the list comes out sorted; an empty name is never public.
        if (!name.empty() && name[0] != '_') out.push_back(name);
    }
    return out;
}

std::pair<Bridge::Method, std::vector<Json>> Bridge::bind(const std::string& name,
                                                          const std::vector<Json>& args) const {
    Method method;
    {
        std::shared_lock lock(mutex_);
        auto it = methods_.find(name);
        if (it == methods_.end()) {
            throw BridgeError("AttributeError",
                              fmt::format("'Api' object has no attribute '{}'", name));
        }
        // The method is copied and the lock released before the handler runs, so a handler can
        // call or register methods on this bridge without waiting on its own lock.
        method = it->second;
    }
    const auto& params = method.params;
    std::size_t required = 0;
    for (const auto& p : params) {
        if (!p.has_default) ++required;
    }
    // Example: with params a, b and opt c, four arguments give "f() takes 3 positional arguments
    // but 4 were given".
    if (args.size() > params.size()) {
        throw BridgeError("TypeError",
                          fmt::format("{}() takes {} positional arguments but {} were given", name,
                                      params.size(), args.size()));
    }
    if (args.size() < required) {
        std::vector<std::string> missing;
        // Because defaults only trail, the names from args.size() up to required are the missing
        // ones: one argument gives "f() missing 1 required positional argument: 'b'".
        for (std::size_t i = args.size(); i < required; ++i)
            missing.push_back("'" + params[i].name + "'");
        throw BridgeError(
            "TypeError",
            fmt::format("{}() missing {} required positional argument{}: {}", name, missing.size(),
                        missing.size() == 1 ? "" : "s", fmt::join(missing, ", ")));
    }
    std::vector<Json> full = args;
    // Each absent trailing argument takes its parameter's default, so the handler always sees
    // params.size() values.
    for (std::size_t i = args.size(); i < params.size(); ++i)
        full.push_back(params[i].default_value);
    return {std::move(method), std::move(full)};
}

Json Bridge::call(const std::string& name, const std::vector<Json>& args) const {
    auto [method, full] = bind(name, args);
    // Program code gets a value either way, because a text result is parsed back.
    if (method.text_handler) return core::loads(method.text_handler(full).text);
    return method.handler(full);
}

namespace {

// The page reaches only public names; an internal one is missing as far as it can tell.
void refuse_internal(const std::string& name) {
    // An empty name counts as internal too.
    if (name.empty() || name[0] == '_') {
        throw BridgeError("AttributeError",
                          fmt::format("'Api' object has no attribute '{}'", name));
    }
}

Json page_error(const std::string& method, const std::string& name, const std::string& message) {
    // There is no script stack for program code; the method's name tells the page's log
    // where the error came from.
    return Json{{"name", name},
                {"message", message},
                {"stack", fmt::format("{}: {}\n    at api.{}", name, message, method)}};
}

}  // namespace

Json Bridge::call_from_page(const std::string& name, const std::vector<Json>& args) const {
    refuse_internal(name);
    return call(name, args);
}

Json PageReply::result() const {
    return text ? core::loads(*text) : value;
}

PageReply Bridge::reply_to_page(const std::string& name, const std::vector<Json>& args) const {
    try {
        refuse_internal(name);
        auto [method, full] = bind(name, args);
        // The JSON text goes to the page as written, and the value stays null.
        if (method.text_handler)
            return PageReply{true, nullptr, std::move(method.text_handler(full).text)};
        return PageReply{true, method.handler(full)};
    } catch (const BridgeError& e) {
        // A BridgeError keeps its own name, such as TypeError, while any other exception is named
        // "Exception". The stack reads, for example, "TypeError: msg" followed by a line "    at
        // api.load".
        return PageReply{false, page_error(name, e.name, e.what())};
    } catch (const std::exception& e) {
        return PageReply{false, page_error(name, "Exception", e.what())};
    } catch (...) {
        return PageReply{false, page_error(name, "Exception", "unknown error")};
    }
}

}  // namespace vornel::platform
