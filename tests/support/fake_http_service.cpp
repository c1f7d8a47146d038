/*
 * Runs the loopback fake on an httplib server with a pool of worker threads, started by both
 * constructors through start() and stopped by the destructor. Each request is copied into a
 * RecordedRequest and appended to the shared log under mutex_. reply_for then takes the front of
 * that (method, path) queue, or else asks the handler, or else builds a 404. The reply goes out
 * whole, or through a content provider that writes it in drip-sized pieces, stops at the cut, or
 * uses chunked coding. The stopping flag lets pauses and pieces end early, so the destructor's
 * join does not wait out a long reply.
 */
#include "support/fake_http_service.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <stdexcept>
#include <thread>

namespace vornel::test {

namespace {

// Enough workers for the concurrency tests and the benchmark's parallel clients.
constexpr std::size_t WORKER_THREADS = 32;

// Compares header names without regard to ASCII case; the unsigned char cast keeps std::tolower
// defined for bytes above 127.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// Holds the httplib server (plain or SSL, both used through the base type), the thread running its
// listen loop, and the flag that worker threads read while the destructor sets it.
struct FakeHttpService::Server {
    std::unique_ptr<httplib::Server> http;
    std::thread thread;
    std::atomic<bool> stopping{false};

    // Sleeps in short slices so that stopping the service never waits for a long drip.
    void pause(double seconds) const {
        // For example, 0.1 s is about 20 slices of 5 ms, and a set stopping flag ends the wait
        // after at most one slice.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!stopping && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// Returns the first match in arrival order, so later values of a repeated header are not seen
// here.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (same_name(key, name)) return value;
    }
    return std::nullopt;
}

FakeHttpService::FakeHttpService() : server_(std::make_unique<Server>()) {
    // start() configures and binds through *server_->http, so it must come after this assignment.
    server_->http = std::make_unique<httplib::Server>();
    start();
}

FakeHttpService::FakeHttpService(const TestCertificateAuthority& authority)
    : https_(true), server_(std::make_unique<Server>()) {
    auto ssl = std::make_unique<httplib::SSLServer>(authority.cert_file().c_str(),
                                                    authority.key_file().c_str());
    // is_valid is false when the certificate or key file cannot be loaded; the constructor then
    // throws before anything is bound.
    if (!ssl->is_valid()) throw std::runtime_error("the HTTPS fake could not load its certificate");
    server_->http = std::move(ssl);
    start();
}

FakeHttpService::~FakeHttpService() {
    // Set before stop() so that handlers still pausing or dripping give up within a slice instead
    // of holding up the join.
    server_->stopping = true;
    server_->http->stop();
    if (server_->thread.joinable()) server_->thread.join();
}

void FakeHttpService::start() {
    httplib::Server& http = *server_->http;
    // Each connection occupies one of these workers while its handler pauses or drips.
    http.new_task_queue = [] { return new httplib::ThreadPool(WORKER_THREADS); };
    http.set_read_timeout(30, 0);
    http.set_write_timeout(30, 0);
    http.set_payload_max_length(std::size_t{256} * 1024 * 1024);
    // One request per connection: the server closes each connection after answering.
    http.set_keep_alive_max_count(1);

    // Runs on a worker thread for each request of any of the six routed methods.
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest record;
        record.method = req.method;
        record.target = req.target;
        record.path = req.path;
        for (const auto& [name, value] : req.headers) {
            // httplib adds the peer's address under these names; they were not sent.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
                name == "LOCAL_PORT") {
                continue;
            }
            record.headers.emplace_back(name, value);
        }
        record.body = req.body;
        // The request is logged before its reply is chosen, so on_arrival and handlers that call
        // requests() already see it.
        record.time = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(record);
        }
        FakeReply reply = reply_for(record);
        // on_arrival runs before the delay, so a test can advance its clock while the client is
        // still waiting.
        if (reply.on_arrival) reply.on_arrival();
        if (reply.delay_seconds > 0) server_->pause(reply.delay_seconds);

        res.status = reply.status;
        // Content-Type is pulled out of the reply headers and handed to set_content or the
        // provider; without one the reply is labelled application/json.
        std::string content_type = "application/json";
        for (const auto& [name, value] : reply.headers) {
            if (same_name(name, "Content-Type")) {
                content_type = value;
            } else {
                res.set_header(name.c_str(), value);
            }
        }
        const bool shaped = reply.drip_bytes > 0 || reply.cut_after.has_value() || reply.chunked;
        // An unshaped reply goes out whole with a Content-Length.
        if (!shaped) {
            res.set_content(reply.body, content_type.c_str());
            return;
        }
        // The body is moved into a shared_ptr because the provider lambdas are copied and run
        // after serve returns.
        auto body = std::make_shared<std::string>(std::move(reply.body));
        const std::size_t piece = reply.drip_bytes > 0 ? reply.drip_bytes : body->size();
        const double interval = reply.drip_bytes > 0 ? reply.drip_interval_seconds : 0.0;
        const std::size_t cut = reply.cut_after.value_or(body->size());
        Server* server = server_.get();
        // Writes the next piece from offset: the bytes written, 0 to close the connection.
        auto next_piece = [body, piece, interval, cut, server](std::size_t offset,
                                                               httplib::DataSink& sink) {
            if (offset >= cut || server->stopping) return std::size_t{0};
            if (interval > 0) server->pause(interval);
            // Example: a 10-byte body with drip_bytes 4 and cut_after 6 pauses and writes 4 bytes,
            // then pauses and writes min(4, 6, 2) = 2. At offset 6 the next call returns 0,
            // closing after 6 of the announced 10 bytes.
            const std::size_t n = std::min({piece, body->size() - offset, cut - offset});
            // A failed write, such as one to a client that has gone, also reads as 0.
            return sink.write(body->data() + offset, n) ? n : std::size_t{0};
        };
        if (reply.chunked) {
            // The chunked provider keeps its own count of bytes sent and ignores the offset it is
            // given.
            auto sent = std::make_shared<std::size_t>(0);
            res.set_chunked_content_provider(
                content_type.c_str(),
                [next_piece, sent, body](std::size_t, httplib::DataSink& sink) {
                    // done() ends the chunked stream only once the whole body is out; with a cut
                    // this branch is never reached, and next_piece's 0 ends the connection
                    // mid-stream.
                    if (*sent >= body->size()) {
                        sink.done();
                        return true;
                    }
                    const std::size_t n = next_piece(*sent, sink);
                    *sent += n;
                    return n > 0;
                });
        } else {
            // The full body size is announced as Content-Length even when a cut stops early, so
            // the client sees a short body.
            res.set_content_provider(
                body->size(), content_type.c_str(),
                [next_piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    return next_piece(offset, sink) > 0;
                });
        }
    };
    // Every path of these methods reaches serve; matching on path happens in reply_for.
    http.Get(".*", serve);
    http.Post(".*", serve);
    http.Put(".*", serve);
    http.Delete(".*", serve);
    http.Patch(".*", serve);
    http.Options(".*", serve);

    // Binding before listening makes port_, and so url(), known as soon as the constructor
    // returns.
    port_ = http.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the HTTP fake could not bind 127.0.0.1");
    server_->thread = std::thread([&http] { http.listen_after_bind(); });
    // Waits up to about 2 seconds for the listen loop to run; after that, start returns anyway.
    for (int i = 0; i < 2000 && !http.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FakeReply FakeHttpService::reply_for(const RecordedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        const auto key = std::make_pair(request.method, request.path);
        // Each scripted reply is used once: the front is moved out and erased, so replies go out
        // in the order they were scripted. An emptied queue falls through to the handler.
        if (auto it = scripts_.find(key); it != scripts_.end() && !it->second.empty()) {
            FakeReply reply = std::move(it->second.front());
            it->second.erase(it->second.begin());
            return reply;
        }
        // The handler is copied so that it can run after the lock is released.
        if (auto it = handlers_.find(key); it != handlers_.end()) handler = it->second;
    }
    // The handler runs unlocked: several requests may be answered at once.
    if (handler) return handler(request);
    // With no script and no handler, a plain-text 404 names the method and path.
    FakeReply missing;
    missing.status = 404;
    missing.body = "no reply scripted for " + request.method + " " + request.path;
    missing.headers = {{"Content-Type", "text/plain"}};
    return missing;
}

void FakeHttpService::script(const std::string& method, const std::string& path, FakeReply reply) {
    std::lock_guard lock(mutex_);
    // Appends, so several scripts for one key answer successive requests.
    scripts_[{method, path}].push_back(std::move(reply));
}

void FakeHttpService::handle(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier handler for the same key.
    handlers_[{method, path}] = std::move(handler);
}

std::string FakeHttpService::url(const std::string& path) const {
    return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> FakeHttpService::requests() const {
    std::lock_guard lock(mutex_);
    // A copy, so the caller can read it while requests keep arriving.
    return requests_;
}

std::size_t FakeHttpService::request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

}  // namespace vornel::test
