// The program's one HTTP client, used by every caller of a cloud service.
//
// What every implementation must do:
//  - send one request and return the final status, its reason phrase, the answer's headers
//    and its whole body, whatever the status (the caller decides what a status means);
//  - send the caller's headers as given, adding no Accept, Expect or User-Agent of its own
//    (only what the transport needs, such as Host and Content-Length);
//  - follow no redirect: a 3xx answer is returned as it is, so a bearer key never reaches a
//    host the caller did not name;
//  - keep certificate checks on (peer and host name);
//  - refuse, before anything is sent, an address that is not http or https and a header name
//    or value holding CR, LF or NUL (HttpRequestError: a fault in building the request);
//  - bound the whole exchange (connecting, sending, waiting and reading) by the request's
//    time-out, so that a server dripping its answer cannot hold a caller past it; a request
//    may instead ask for per-step bounds (connecting, and a stall of the transfer), for
//    downloads whose whole length no fixed bound fits;
//  - fail an answer as soon as it passes the request's byte cap, while it arrives, unless the
//    request asks the cap to end the read: then the body is cut at the cap, the rest is
//    never read, and the answer comes back as it is;
//  - hand the body piece by piece to the request's sink when it has one (nothing is kept in
//    the response), and stop when the sink says so;
//  - put no request header and no key into an error text;
//  - send a request to a loopback host (localhost, 127.0.0.0/8, ::1) never through a proxy;
//  - allow concurrent use from several threads.
// Transport failures (no connection, time-out, TLS, the cap) are HttpError: its text may name
// the host, port and timings; its summary is a fixed phrase of the failure's kind only.
//
// make_http_client() gives the libcurl implementation; tests/support has a recording wrapper
// and a loopback fake service.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornel::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Answers larger than this fail unless the request names another cap.
inline constexpr std::size_t DEFAULT_HTTP_MAX_BYTES = std::size_t{32} * 1024 * 1024;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;            // sent as given, in this order
    std::string body;               // sent as is when not empty (or for POST and PUT)
    double timeout_seconds = 30.0;  // the whole exchange
    std::size_t max_bytes = DEFAULT_HTTP_MAX_BYTES;

    // Per-step time-outs in place of the whole-exchange bound: when stall_seconds is set, the
    // connection must be made within connect_seconds (timeout_seconds when unset) and the
    // transfer fails once no byte has moved for stall_seconds; nothing bounds the whole.
    std::optional<double> connect_seconds;
    std::optional<double> stall_seconds;
    // True: the byte cap ends the read instead of failing it (the body is cut at the cap).
    bool cap_ends_read = false;
    // Streaming: each piece of the body, at most chunk_bytes long when that is not 0, goes to
    // the sink with the answer's status instead of into the response's body. The sink
    // returns false to stop the transfer (HttpError); an error it throws is raised again
    // from send.
    std::function<bool(long status, std::string_view piece)> sink;
    std::size_t chunk_bytes = 0;
};

struct HttpResponse {
    long status = 0;
    std::string reason;   // the status line's reason phrase as sent; empty when there is none
    HttpHeaders headers;  // of the final answer, names as the server wrote them
    std::string body;

    // The value of the first header of that name (compared without letter case), or nothing
    // ("ETag", "Last-Modified", "Content-Type").
    std::optional<std::string> header(std::string_view name) const;
};

// The request cannot be sent as given (bad address, scheme, method or header).
struct HttpRequestError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// The exchange failed: no connection, time-out, TLS failure, answer over the cap.
// what() is the detailed text (libcurl's error buffer: host, port, timings); summary() is the
// fixed description of the failure's kind ("Timeout was reached"), which holds no value of
// the request or the peer, for callers that match words in it.
class HttpError : public std::runtime_error {
  public:
    explicit HttpError(const std::string& text) : std::runtime_error(text), summary_(text) {}
    HttpError(const std::string& text, std::string summary)
        : std::runtime_error(text), summary_(std::move(summary)) {}
    const std::string& summary() const noexcept { return summary_; }

  private:
    std::string summary_;
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // Throws HttpRequestError or HttpError; any status comes back as a response.
    virtual HttpResponse send(const HttpRequest& request) = 0;
};

struct HttpClientOptions {
    // Certificate authorities to trust instead of the system store (tests).
    std::optional<std::filesystem::path> ca_file;
    // Ignore the proxy variables (tests that talk to loopback under a proxied shell).
    bool no_proxy = false;
};

std::unique_ptr<HttpClient> make_http_client(const HttpClientOptions& options = {});

// The process-wide client with the default options, for callers that are not given one.
HttpClient& default_http_client();

// How the client's own address parser reads an address: scheme and host in lower case (an
// IPv6 host without its brackets), and the port, the scheme's default when none is written.
// Callers that checked an address with another parser compare the two, so that the request
// goes where the check looked. Nothing when the client cannot parse the address.
struct ParsedUrl {
    std::string scheme;
    std::string host;
    long port = 0;
};
std::optional<ParsedUrl> parse_url(const std::string& url);

// The standard reason phrase of an HTTP status code ("Too Many Requests" for 429), for an
// answer that carried none (HTTP/2 has no reason phrase); the empty text for an unknown code.
std::string_view http_status_phrase(long status);

namespace detail {
// The checks every implementation makes before sending; throws HttpRequestError.
void validate_http_request(const HttpRequest& request);
}  // namespace detail

}  // namespace vornel::platform
