// The HTTP client on libcurl: one easy handle per request, so that threads share nothing.
#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>

namespace vornel::platform {

namespace {

// curl_global_init must run once before any handle or parsed address is made; every entry point
// that needs libcurl calls this, and call_once makes concurrent first calls wait for the one that
// runs.
void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The explicit length of 3 keeps the NUL in the set; a plain literal would end before it.
bool has_forbidden_byte(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// RFC 9110 token characters, for methods and header names.
bool is_token(std::string_view text) {
    if (text.empty()) return false;
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return std::isalnum(u) || extra.find(c) != std::string_view::npos;
    });
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The state one send call shares with the body and header callbacks through libcurl's user
// pointer; it lives on send's stack for the length of the transfer.
struct Transfer {
    std::string body;
    std::string reason;
    HttpHeaders headers;
    std::size_t max_bytes = 0;
    std::size_t received = 0;
    bool over_cap = false;
    // When true, a body over max_bytes is cut at the cap and returned; when false, it fails the
    // request.
    bool cap_ends_read = false;
    CURL* handle = nullptr;
    const std::function<bool(long, std::string_view)>* sink = nullptr;
    bool sink_stopped = false;
    std::exception_ptr sink_error;
};

// Hands a piece to the sink; false stops the transfer. An error of the sink is kept for send
// to raise: it must not cross libcurl's C frames.
bool deliver(Transfer& transfer, std::string_view piece) {
    if (transfer.sink == nullptr) {
        transfer.body.append(piece);
        return true;
    }
    long status = 0;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    try {
        if ((*transfer.sink)(status, piece)) return true;
        transfer.sink_stopped = true;
    } catch (...) {
        transfer.sink_error = std::current_exception();
    }
    return false;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // For example, with max_bytes 100, 90 already received and a piece of 20: the cap is passed,
    // and when the cap only ends the read the first 10 bytes are delivered, received becomes 100
    // and the rest is dropped.
    if (transfer->received + n > transfer->max_bytes) {
        transfer->over_cap = true;
        if (transfer->cap_ends_read) {
            // Keep what fits under the cap; the rest is never read.
            const std::size_t room = transfer->max_bytes - transfer->received;
            transfer->received += room;
            if (room > 0) (void)deliver(*transfer, std::string_view(data, room));
        }
        return 0;  // makes libcurl stop with a write error
    }
    transfer->received += n;
    // A sink that stops or throws also returns 0, which libcurl turns into a write error that send
    // then reports through the flag or the kept exception.
    if (!deliver(*transfer, std::string_view(data, n))) return 0;
    return n;
}

// "HTTP/1.1 429 Too Many Requests" gives "Too Many Requests"; "HTTP/2 429" gives "".
std::string reason_phrase(std::string_view status_line) {
    // The reason is everything after the second space, so a phrase that contains spaces is kept
    // whole.
    const auto first = status_line.find(' ');
    if (first == std::string_view::npos) return {};
    const auto second = status_line.find(' ', first + 1);
    if (second == std::string_view::npos) return {};
    return std::string(status_line.substr(second + 1));
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        transfer->headers.clear();  // a new answer (after 100 Continue or a proxy's CONNECT)
        transfer->reason = reason_phrase(line);
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        // Only leading spaces and tabs are stripped from the value; names keep their case as sent.
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        transfer->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return n;
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// One part of a parsed address, or nothing when libcurl has none.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) {
        curl_free(text);
        return std::nullopt;
    }
    std::string out(text);
    curl_free(text);
    return out;
}

// localhost, 127.0.0.0/8 and ::1 as libcurl writes the host.
bool is_loopback_host(const std::string& host) {
    if (host == "localhost" || host == "::1" || host == "[::1]") return true;
    if (!host.starts_with("127.")) return false;
    return std::all_of(host.begin(), host.end(),
                       [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

bool has_header(const HttpHeaders& headers, std::string_view lower_name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return lower_ascii(header.first) == lower_name; });
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

class CurlHttpClient final : public HttpClient {
  public:
    explicit CurlHttpClient(HttpClientOptions options) : options_(std::move(options)) {
        global_init_once();
    }

    // Validation runs before any handle is made, so a malformed request throws HttpRequestError
    // without touching the network.
    HttpResponse send(const HttpRequest& request) override {
        detail::validate_http_request(request);
        std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
        if (!easy) throw HttpError("the HTTP client could not start");
        CURL* h = easy.get();

        Transfer transfer;
        transfer.max_bytes = request.max_bytes;
        transfer.cap_ends_read = request.cap_ends_read;
        transfer.handle = h;
        if (request.sink) transfer.sink = &request.sink;
        // libcurl writes its detailed message here on failure; the buffer must outlive
        // curl_easy_perform, which it does on this stack frame.
        char error_buffer[CURL_ERROR_SIZE] = {};

        std::unique_ptr<curl_slist, ListDeleter> header_list;
        // curl_slist_append returns the list's head, which may be the same pointer as before;
        // releasing first stops reset from freeing the list the new head still holds, and a failed
        // append leaves the old list owned and freed on the way out.
        auto append = [&header_list](const std::string& line) {
            curl_slist* head = curl_slist_append(header_list.get(), line.c_str());
            if (head == nullptr) throw HttpError("the HTTP client ran out of memory");
            (void)header_list.release();
            header_list.reset(head);
        };
        for (const auto& [name, value] : request.headers) {
            // "Name;" sends a header with an empty value; "Name:" would remove it.
            append(value.empty() ? name + ";" : name + ": " + value);
        }
        // libcurl would otherwise wait for "100 Continue" before sending a large body, and
        // it adds "Accept: */*" to every request; only the caller's headers go out.
        if (!has_header(request.headers, "expect")) append("Expect:");
        if (!has_header(request.headers, "accept")) append("Accept:");

        const long timeout_ms = timeout_millis(request.timeout_seconds);
        curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Redirects are not followed, so a 3xx answer comes back to the caller with its Location
        // header.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        // With a stall bound there is no overall time limit: a slow but steady transfer may run as
        // long as it averages at least one byte a second over the stall window.
        if (request.stall_seconds) {
            // Per-step bounds: the connection, then any stretch without a byte moving.
            curl_easy_setopt(
                h, CURLOPT_CONNECTTIMEOUT_MS,
                timeout_millis(request.connect_seconds.value_or(request.timeout_seconds)));
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                             stall_whole_seconds(*request.stall_seconds));
        } else {
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
            curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
        }
        // libcurl's receive buffer is capped at its own maximum; for example, a chunk of 10 MiB is
        // cut to CURL_MAX_READ_SIZE.
        if (request.chunk_bytes > 0) {
            curl_easy_setopt(
                h, CURLOPT_BUFFERSIZE,
                static_cast<long>(std::min<std::size_t>(request.chunk_bytes, CURL_MAX_READ_SIZE)));
        }
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
        // A declared length over the cap fails at once, unless the cap only ends the read.
        if (!request.cap_ends_read) {
            curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                             static_cast<curl_off_t>(request.max_bytes));
        }
        // Large photos go up in big pieces.
        curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024L);
        if (options_.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_file->c_str());
        // A loopback service is never reached through a proxy, whatever the environment says.
        if (options_.no_proxy || request_is_loopback(request.url)) {
            curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        }

        const std::string method = request.method;
        // A GET with a body goes through the last branch as post fields with the custom method
        // GET; HEAD never sends a body, even if one is given.
        if (method == "GET" && request.body.empty()) {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size()));
            // libcurl does not copy POSTFIELDS, so request.body must stay unchanged until
            // curl_easy_perform returns; the request is borrowed for the whole of send.
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
            if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        const CURLcode code = curl_easy_perform(h);
        // The sink's own outcome is checked first, because the write error it caused would
        // otherwise be reported as a transport failure.
        if (transfer.sink_error) std::rethrow_exception(transfer.sink_error);
        if (transfer.sink_stopped) throw HttpError("the transfer was stopped by its receiver");
        // Both the flag and CURLE_FILESIZE_EXCEEDED mean the cap was passed: the flag when bytes
        // arrived past it, the code when the declared length was already too large.
        const bool cut_at_cap = transfer.over_cap && transfer.cap_ends_read;
        if (!cut_at_cap && (transfer.over_cap || code == CURLE_FILESIZE_EXCEEDED)) {
            throw HttpError(
                "the answer is larger than " + std::to_string(request.max_bytes) + " bytes",
                "the answer is larger than the size cap");
        }
        // A cut at the cap ends in CURLE_WRITE_ERROR from on_body, which here counts as success,
        // with the body kept so far.
        if (code != CURLE_OK && !(cut_at_cap && code == CURLE_WRITE_ERROR)) {
            const std::string summary = curl_easy_strerror(code);
            throw HttpError(error_buffer[0] != '\0' ? std::string(error_buffer) : summary, summary);
        }
        HttpResponse response;
        // The status is that of the last answer, matching the headers and reason kept by
        // on_header.
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
        response.reason = std::move(transfer.reason);
        response.headers = std::move(transfer.headers);
        response.body = std::move(transfer.body);
        return response;
    }

  private:
    static bool request_is_loopback(const std::string& url) {
        const std::optional<ParsedUrl> parsed = parse_url(url);
        return parsed && is_loopback_host(parsed->host);
    }

    // Stall bounds are whole seconds rounded up, at least 1: 2.5 gives 3, while 0.5 and NaN give
    // 1.
    static long stall_whole_seconds(double seconds) {
        if (!(seconds > 1.0)) return 1;
        return seconds > 2147483647.0 ? 2147483647L : static_cast<long>(std::ceil(seconds));
    }

    // For example, 0.0015 seconds gives ceil(1.5) = 2 ms; anything above 2147483647 ms is capped
    // there.
    static long timeout_millis(double seconds) {
        if (!(seconds > 0.0)) return 1;  // NaN and non-positive: the shortest wait, never "none"
        const double ms = std::ceil(seconds * 1000.0);
        return ms > 2147483647.0 ? 2147483647L : static_cast<long>(ms);
    }

    HttpClientOptions options_;
};

}  // namespace

namespace detail {

void validate_http_request(const HttpRequest& request) {
    if (!is_token(request.method)) throw HttpRequestError("invalid HTTP method");
    if (has_forbidden_byte(request.url)) {
        throw HttpRequestError("the address holds a line break or a NUL character");
    }
    const auto scheme_end = request.url.find("://");
    const std::string scheme = scheme_end == std::string::npos
                                   ? std::string()
                                   : lower_ascii(request.url.substr(0, scheme_end));
    if (scheme != "http" && scheme != "https") {
        throw HttpRequestError("unsupported address (only http and https): " + request.url);
    }
    // libcurl would read "http:///a" as the host "a": the authority must be written.
    const std::string_view rest = std::string_view(request.url).substr(scheme_end + 3);
    if (rest.empty() || rest.find_first_of("/?#") == 0) {
        throw HttpRequestError("invalid address (no host): " + request.url);
    }
    global_init_once();
    CURLU* url = curl_url();
    if (url == nullptr) throw HttpError("the HTTP client ran out of memory");
    char* host = nullptr;
    // libcurl's own parser must then accept the whole address and give a non-empty host.
    const bool parsed = curl_url_set(url, CURLUPART_URL, request.url.c_str(), 0) == CURLUE_OK &&
                        curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                        host != nullptr && host[0] != '\0';
    curl_free(host);
    curl_url_cleanup(url);
    if (!parsed) throw HttpRequestError("invalid address: " + request.url);
    for (const auto& [name, value] : request.headers) {
        if (!is_token(name)) throw HttpRequestError("invalid header name");
        // The value is never put into the text: it may be a key.
        if (has_forbidden_byte(value)) {
            throw HttpRequestError("the value of header " + name +
                                   " holds a line break or a NUL character");
        }
    }
}

}  // namespace detail

// Names match without regard to case, and the first of repeated headers wins.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
    const std::string wanted = lower_ascii(name);
    for (const auto& [key, value] : headers) {
        if (lower_ascii(key) == wanted) return value;
    }
    return std::nullopt;
}

std::optional<ParsedUrl> parse_url(const std::string& url) {
    global_init_once();
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle) return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    const auto scheme = url_part(handle.get(), CURLUPART_SCHEME);
    auto host = url_part(handle.get(), CURLUPART_HOST);
    const auto port = url_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || host->empty() || !port) return std::nullopt;
    if (host->size() >= 2 && host->front() == '[' && host->back() == ']') {
        *host = host->substr(1, host->size() - 2);
    }
    ParsedUrl out;
    out.scheme = lower_ascii(*scheme);
    out.host = lower_ascii(*host);
    try {
        std::size_t used = 0;
        // The whole port text must be a number; a partial parse or an out-of-range value returns
        // nothing.
        out.port = std::stol(*port, &used);
        if (used != port->size()) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return out;
}

std::unique_ptr<HttpClient> make_http_client(const HttpClientOptions& options) {
    return std::make_unique<CurlHttpClient>(options);
}

HttpClient& default_http_client() {
    // The client is made once, thread-safely through the static's initialisation, and never
    // destroyed, so references to it stay valid until the process ends.
    static HttpClient* const client = make_http_client().release();
    return *client;
}

}  // namespace vornel::platform
