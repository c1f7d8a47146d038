#include "platform/bridge.h"

#include <fmt/format.h>

#include <mutex>

namespace vornel::platform {

void Bridge::add(const std::string& name, std::vector<BridgeParam> params, Handler handler) {
    bool seen_default = false;
    for (const auto& p : params) {
        if (p.has_default) {
            seen_default = true;
        } else if (seen_default) {
            throw std::invalid_argument("bridge method " + name +
                                        ": required parameter after a defaulted one");
        }
    }
    std::unique_lock lock(mutex_);
    methods_[name] = Method{std::move(params), std::move(handler)};
}

bool Bridge::has(const std::string& name) const {
    std::shared_lock lock(mutex_);
    return methods_.count(name) != 0;
}

std::vector<std::string> Bridge::public_names() const {
    std::shared_lock lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, method] : methods_) {
        if (!name.empty() && name[0] != '_') out.push_back(name);
    }
    return out;
}

Json Bridge::call(const std::string& name, const std::vector<Json>& args) const {
    Method method;
    {
        std::shared_lock lock(mutex_);
        auto it = methods_.find(name);
        if (it == methods_.end()) {
            throw BridgeError("AttributeError",
                              fmt::format("'Api' object has no attribute '{}'", name));
        }
        method = it->second;
    }
    const auto& params = method.params;
    std::size_t required = 0;
    for (const auto& p : params) {
        if (!p.has_default) ++required;
    }
    if (args.size() > params.size()) {
        throw BridgeError("TypeError",
                          fmt::format("{}() takes {} positional arguments but {} were given", name,
                                      params.size(), args.size()));
    }
    if (args.size() < required) {
        std::vector<std::string> missing;
        for (std::size_t i = args.size(); i < required; ++i)
            missing.push_back("'" + params[i].name + "'");
        throw BridgeError(
            "TypeError",
            fmt::format("{}() missing {} required positional argument{}: {}", name, missing.size(),
                        missing.size() == 1 ? "" : "s", fmt::join(missing, ", ")));
    }
    std::vector<Json> full = args;
    for (std::size_t i = args.size(); i < params.size(); ++i)
        full.push_back(params[i].default_value);
    return method.handler(full);
}

Json Bridge::call_from_page(const std::string& name, const std::vector<Json>& args) const {
    if (name.empty() || name[0] == '_') {
        throw BridgeError("AttributeError",
                          fmt::format("'Api' object has no attribute '{}'", name));
    }
    return call(name, args);
}

namespace {

Json page_error(const std::string& method, const std::string& name, const std::string& message) {
    // There is no script stack for program code; the method's name tells the page's log
    // where the error came from.
    return Json{{"name", name},
                {"message", message},
                {"stack", fmt::format("{}: {}\n    at api.{}", name, message, method)}};
}

}  // namespace

PageReply Bridge::reply_to_page(const std::string& name, const std::vector<Json>& args) const {
    try {
        return PageReply{true, call_from_page(name, args)};
    } catch (const BridgeError& e) {
        return PageReply{false, page_error(name, e.name, e.what())};
    } catch (const std::exception& e) {
        return PageReply{false, page_error(name, "Exception", e.what())};
    } catch (...) {
        return PageReply{false, page_error(name, "Exception", "unknown error")};
    }
}

}  // namespace vornel::platform
