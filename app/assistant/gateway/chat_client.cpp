// The chat-completion client: one request, its reply content, and the words that turn a
// failure into the user's message.
//
// Every provider uses the same plain HTTPS request through the program's HTTP client (no
// vendor library). The client keeps nothing: no connection, cache, counter or log, and it
// never retries; that is the callers' business.
#include "assistant/gateway/gateway.h"

#include "core/pyvalue.h"
#include "core/text.h"
#include "platform/http_client.h"

#include <array>
#include <cmath>

namespace vornel::assistant::gateway {

namespace {

using core::Json;

// The word lists, tested as case-sensitive substrings in this order.
constexpr std::array<std::string_view, 3> BALANCE_WORDS = {"1113", "余额不足", "无可用资源包"};
constexpr std::array<std::string_view, 4> BUSY_WORDS = {"429", "Too Many Requests", "访问量过大",
                                                        "1305"};
constexpr std::array<std::string_view, 2> RATE_WORDS = {"1302", "速率限制"};
// The retry test has "访问量较大" where the busy group has "访问量过大", so that it also
// matches this client's own busy and rate messages.
constexpr std::array<std::string_view, 7> RETRY_WORDS = {
    "访问量较大", "请求过于频繁", "429", "1302", "1305", "Too Many Requests", "速率限制"};

template <std::size_t N>
bool holds_any(std::string_view text, const std::array<std::string_view, N>& words) {
    for (std::string_view word : words) {
        if (text.find(word) != std::string_view::npos) return true;
    }
    return false;
}

// A failure of the exchange with a fixed description: the word rules read only these texts,
// the HTTP status line and the HTTP client's summaries, never bytes of the reply.
struct RequestFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The request's time-out in whole seconds: the first non-zero of the argument, cfg's and the
// default, truncated and capped. Under one second fails: the HTTP client must never be asked
// to wait without a bound.
double request_timeout(std::optional<double> argument, std::int64_t configured) {
    double seconds = static_cast<double>(DEFAULT_REQUEST_TIMEOUT);
    if (argument && *argument != 0.0) {
        seconds = *argument;
    } else if (configured != 0) {
        seconds = static_cast<double>(configured);
    }
    if (!std::isfinite(seconds)) throw RequestFailure("the time-out is not a number");
    seconds = std::min(std::trunc(seconds), static_cast<double>(DEFAULT_REQUEST_TIMEOUT));
    if (seconds < 1.0) throw RequestFailure("the time-out is under one second");
    return seconds;
}

// Only an absolute http or https address with a host is sent; the text names no part of it.
void check_endpoint(const std::string& url) {
    platform::HttpRequest probe;
    probe.method = "POST";
    probe.url = url;
    try {
        platform::detail::validate_http_request(probe);
    } catch (const platform::HttpRequestError&) {
        throw EndpointError("the assistant endpoint is not an absolute http or https address");
    }
}

std::string status_failure(const platform::HttpResponse& response) {
    std::string reason = response.reason;
    if (reason.empty()) reason = std::string(platform::http_status_phrase(response.status));
    return "HTTP Error " + std::to_string(response.status) + ": " + reason;
}

Json parse_reply(const std::string& body) {
    if (!core::is_valid_utf8(body)) throw RequestFailure("the reply is not UTF-8 text");
    Json reply;
    if (!core::try_loads(body, reply)) throw RequestFailure("the reply is not JSON");
    return reply;
}

// choices -> first -> message -> content, as sent.
Json reply_content(const Json& reply) {
    const AssistantError missing(MESSAGE_UNAVAILABLE);
    if (!reply.is_object()) throw missing;
    const auto choices = reply.find("choices");
    if (choices == reply.end() || !choices->is_array() || choices->empty()) throw missing;
    const Json& first = choices->front();
    if (!first.is_object()) throw missing;
    const auto message = first.find("message");
    if (message == first.end() || !message->is_object()) throw missing;
    const auto content = message->find("content");
    if (content == message->end()) throw missing;
    return *content;
}

}  // namespace

std::string failure_text(const std::exception& error) {
    if (const auto* http = dynamic_cast<const platform::HttpError*>(&error)) return http->summary();
    return error.what();
}

std::string failure_kind(std::string_view failure) {
    return holds_any(failure, BALANCE_WORDS) ? std::string(KIND_BALANCE) : std::string();
}

std::string _friendly_error(std::string_view failure) {
    if (holds_any(failure, BALANCE_WORDS)) return std::string(MESSAGE_BALANCE);
    if (holds_any(failure, BUSY_WORDS)) return std::string(MESSAGE_BUSY);
    if (holds_any(failure, RATE_WORDS)) return std::string(MESSAGE_RATE);
    return std::string(MESSAGE_UNAVAILABLE);
}

std::string _friendly_error(const std::exception& error) {
    return _friendly_error(failure_text(error));
}

bool _is_busy_error(std::string_view failure) {
    return holds_any(failure, RETRY_WORDS);
}

bool _is_busy_error(const std::exception& error) {
    return _is_busy_error(failure_text(error));
}

Json Gateway::_ask_http(const ServiceConfig& cfg, const Json& messages, const std::string& model,
                        std::optional<double> timeout, std::int64_t max_tokens) const {
    Json body = {{"model", model},
                 {"messages", messages},
                 {"temperature", REQUEST_TEMPERATURE},
                 {"max_tokens", max_tokens},
                 {"thinking", {{"type", "disabled"}}}};
    platform::HttpRequest request;
    request.method = "POST";
    request.body = core::dumps(body);  // non-ASCII as is, sent as UTF-8
    request.url = cfg.endpoint.empty() ? std::string(DEFAULT_ENDPOINT) : cfg.endpoint;
    check_endpoint(request.url);
    request.headers = {{"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + cfg.api_key}};
    request.max_bytes = REPLY_MAX_BYTES;

    Json reply;
    try {
        request.timeout_seconds = request_timeout(timeout, cfg.timeout);
        const platform::HttpResponse response = context_.http.send(request);
        // The body of an error status is not read.
        if (response.status < 200 || response.status >= 300) {
            throw RequestFailure(status_failure(response));
        }
        reply = parse_reply(response.body);
    } catch (const std::exception& error) {
        const std::string text = failure_text(error);
        throw AssistantError(_friendly_error(text), failure_kind(text));
    }
    return reply_content(reply);
}

AssistantAction Gateway::_ask_once(const ServiceConfig& cfg, const Json& messages,
                                   const std::string& model, std::optional<double> timeout) const {
    const Json content = _ask_http(cfg, messages, model, timeout);
    const Json payload = _extract_json(content);
    AssistantAction action;
    try {
        if (!context_.validate_action) {
            // No validator bound: nothing unvalidated leaves the gateway.
            throw ActionRefused("no action validator");
        }
        action = context_.validate_action(payload);
    } catch (const ActionRefused&) {
        throw AssistantError(MESSAGE_NOT_UNDERSTOOD);
    }
    action["_model"] = model;
    return action;
}

Json _extract_json(const Json& reply) {
    std::string text = core::strip(core::text_or_empty(reply));
    if (core::starts_with(text, "```")) {
        text = core::strip(text, "`");
        if (core::starts_with(text, "json")) text.erase(0, 4);
        text = core::strip(text);
    }
    const std::size_t first = text.find('{');
    const std::size_t last = text.rfind('}');
    if (first == std::string::npos || last == std::string::npos || last < first) {
        throw AssistantError(MESSAGE_NOT_UNDERSTOOD);
    }
    Json object;
    if (!core::try_loads(std::string_view(text).substr(first, last - first + 1), object)) {
        throw AssistantError(MESSAGE_NOT_UNDERSTOOD);
    }
    return object;
}

}  // namespace vornel::assistant::gateway
