/*
 * Runs the phone service: a ticket-ordered gate for large bodies, a queue of job ids, the HTTP
 * server's start and stop, the LAN address and status shown to the desktop, and per-address rate
 * limits. start and stop take lifecycle_lock. start builds the handler and server, launches a
 * serving thread, and on its first success also launches the worker thread running _worker_loop.
 * The destructor stops the server, waits for pre-render threads, closes connections, then closes
 * the task queue before joining both threads. Rate limits keep monotonic request times per client
 * address under rate_lock.
 */
#include "mobile/mobile_server.h"

#include "core/clock.h"
#include "core/random.h"
#include "core/text.h"
#include "core/thread.h"
#include "platform/http_server.h"
#include "platform/net_address.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vornel::mobile {

namespace {

// The sweep is a full pass over every address, so it only runs once a map holds more than this
// many keys, not on each request.
constexpr std::size_t RATE_SWEEP_ABOVE = 500;

bool usable_lan_address(const std::string& address) {
    return !address.empty() && !core::starts_with(address, "127.");
}

}  // namespace

std::string listen_failure_message(int port, const std::string& reason) {
    return "端口 " + std::to_string(port) + " 无法监听：" + reason;
}

// ---- large bodies ----

void BodySlots::acquire() {
    // Each caller takes the next ticket and waits until admitted_below_ passes it, so bodies are
    // admitted in arrival order. Ticket 5 goes on only once admitted_below_ is 6 or more.
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    freed_.wait(lock, [&] { return ticket < admitted_below_; });
}

void BodySlots::release() {
    {
        std::lock_guard lock(mutex_);
        // Each release admits exactly one more ticket, whichever caller holds it.
        ++admitted_below_;
    }
    // Every waiter looks: only the one whose ticket is now admitted goes on.
    freed_.notify_all();
}

// ---- task queue ----

void TaskQueue::put(std::string job_id) {
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(job_id));
    }
    ready_.notify_one();
}

std::optional<std::string> TaskQueue::get() {
    std::unique_lock lock(mutex_);
    // closed_ wins over queued items. Once the queue is closed, get returns nothing even if ids
    // remain, so the worker ends without draining them.
    ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (closed_) return std::nullopt;
    std::string id = std::move(items_.front());
    items_.pop_front();
    return id;
}

void TaskQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

std::size_t TaskQueue::size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

// ---- construction ----

MobileServerCore::MobileServerCore(MobileApi& api_, store::DatabaseCore& database_,
                                   std::string bundle_dir_,
                                   ExpandTemplateFields expand_template_fields_,
                                   RecognitionTableFn recognition_table_, int port_,
                                   std::string host_, ReadSettings read_settings_,
                                   std::string data_dir_, bool print_available_,
                                   MobileOptions options)
    : api(api_),
      read_settings(read_settings_ ? std::move(read_settings_)
                                   : ReadSettings([] { return Json::object(); })),
      data_dir(!data_dir_.empty() ? std::move(data_dir_)
                                  : (std::filesystem::path(bundle_dir_) / "data").string()),
      print_available(print_available_),
      database(database_),
      bundle_dir(std::move(bundle_dir_)),
      expand_template_fields(std::move(expand_template_fields_)),
      recognition_table(std::move(recognition_table_)),
      port(port_),
      host(std::move(host_)),
      token(core::token_urlsafe(TOKEN_BYTES)),
      options_(std::move(options)),
      connections_(std::make_shared<platform::HttpConnectionGroup>()) {}

// Order matters. The stop comes first so pre-render threads see the service stopped. The queue is
// closed only after connections end, so handlers still running can enqueue. The worker is joined
// after the close, because otherwise its get would never return.
MobileServerCore::~MobileServerCore() {
    stop();
    {
        // A pre-render thread sees the stopped service and ends within its current render.
        std::unique_lock lock(preheat_threads_mutex_);
        preheat_threads_ended_.wait(lock, [&] { return preheat_threads_running_ == 0; });
    }
    connections_->close_all_and_wait();
    task_queue.close();
    if (worker.joinable()) worker.join();
    if (thread.joinable()) thread.join();
}

core::Clock& MobileServerCore::clock() const {
    // Tests may inject a clock through the options; otherwise the system clock serves both wall
    // and monotonic time.
    return options_.clock != nullptr ? *options_.clock : core::system_clock();
}

// ---- life cycle ----

std::pair<bool, std::string> MobileServerCore::start() {
    std::lock_guard lock(lifecycle_lock);
    return _start_locked();
}

std::pair<bool, std::string> MobileServerCore::_start_locked() {
    // Starting while already running is a successful no-op and does not rebind the port.
    if (running) return {true, ""};
    platform::HttpHandler handler = _build_handler();
    std::unique_ptr<platform::HttpServer> server;
    try {
        server = std::make_unique<platform::HttpServer>(
            host, port, std::move(handler), SERVER_VERSION, connections_,
            options_.http_limits ? *options_.http_limits : platform::HttpLimits{});
    } catch (const std::system_error& e) {
        std::lock_guard hold(error_mutex_);
        error = listen_failure_message(port, e.code().message());
        return {false, error};
    }
    httpd = std::move(server);
    running = true;
    {
        std::lock_guard hold(error_mutex_);
        error.clear();
    }
    // The serving thread of the previous run ended with its stop; this start has its own.
    if (thread.joinable()) thread.join();
    // The raw pointer stays valid for the thread's whole life, because _stop_locked joins this
    // thread before resetting httpd.
    platform::HttpServer* serving = httpd.get();
    thread = std::thread([serving] {
        try {
            serving->serve_forever();
        } catch (...) {
            core::report_thread_error("mobile-serve", std::current_exception());
        }
    });
    // The worker is started only once. Stop leaves it running across restarts, and it ends only
    // with the destructor's queue close.
    if (!worker.joinable()) worker = std::thread([this] { _worker_loop(); });
    return {true, ""};
}

bool MobileServerCore::stop() {
    std::lock_guard lock(lifecycle_lock);
    return _stop_locked();
}

bool MobileServerCore::_stop_locked() {
    // running is cleared first, so info reports the service disabled even while shutdown is in
    // progress.
    running = false;
    if (httpd) {
        try {
            httpd->shutdown();
            httpd->server_close();
        } catch (...) {
            // The listener is dropped all the same; stop still succeeds.
        }
        // The join must precede the reset, or the serving thread could still be inside a destroyed
        // server.
        if (thread.joinable()) thread.join();
        httpd.reset();
    }
    return true;
}

// Returns 0 when no server is running. Otherwise it returns the port the server reports.
int MobileServerCore::listening_port() const {
    std::lock_guard lock(lifecycle_lock);
    return httpd ? httpd->port() : 0;
}

// ---- address and status ----

std::string MobileServerCore::lan_ip() const {
    // Sources are tried in order: a UDP route probe, interface addresses, then host-name
    // addresses. The first non-loopback result wins. Each source may be replaced through the
    // options, and any exception moves on to the next source.
    try {
        const auto probed = options_.udp_local_address ? options_.udp_local_address()
                                                       : platform::udp_probe_local_address(
                                                             LAN_PROBE_ADDRESS, LAN_PROBE_PORT);
        if (probed && usable_lan_address(*probed)) return *probed;
    } catch (...) {
        // The interfaces' addresses are next.
    }
    // No route out (a LAN without a default gateway): a private address of an interface is
    // one the phones beside this computer can reach, which the host name's address often is
    // not (Debian maps the name to 127.0.1.1).
    try {
        const auto addresses = options_.interface_addresses
                                   ? options_.interface_addresses()
                                   : platform::interface_private_ipv4_addresses();
        for (const auto& address : addresses)
            if (usable_lan_address(address)) return address;
    } catch (...) {
        // The host name's addresses are next.
    }
    try {
        const auto addresses = options_.host_addresses ? options_.host_addresses()
                                                       : platform::host_name_ipv4_addresses();
        for (const auto& address : addresses)
            if (usable_lan_address(address)) return address;
    } catch (...) {
        // No address: loopback.
    }
    return "127.0.0.1";
}

// The address is probed afresh on every call. The token sits after '#', in the URL fragment.
Json MobileServerCore::info() const {
    const std::string ip = lan_ip();
    std::string last_error;
    {
        std::lock_guard hold(error_mutex_);
        last_error = error;
    }
    return Json{{"enabled", running.load()},
                {"port", port},
                {"ip", ip},
                {"url", fmt::format("http://{}:{}/m#t={}", ip, port, token)},
                {"error", last_error}};
}

// ---- rate limit ----

namespace {

using Buckets = std::map<std::string, std::deque<double>>;

// The times of key younger than window (strictly: a time exactly window old no longer
// counts), pruned in place. Times are appended from the monotonic clock, so the old ones
// are a prefix, removed from the front without moving the times that stay.
std::deque<double>& recent(Buckets& buckets, const std::string& key, double now, double window) {
    std::deque<double>& bucket = buckets[key];
    const auto fresh =
        std::find_if(bucket.begin(), bucket.end(), [&](double t) { return now - t < window; });
    bucket.erase(bucket.begin(), fresh);
    return bucket;
}

// Above 500 addresses, every address whose times are all old is dropped.
void sweep(Buckets& buckets, double now, double window) {
    if (buckets.size() <= RATE_SWEEP_ABOVE) return;
    for (auto it = buckets.begin(); it != buckets.end();) {
        auto& times = it->second;
        std::erase_if(times, [&](double t) { return !(now - t < window); });
        it = times.empty() ? buckets.erase(it) : std::next(it);
    }
}

}  // namespace

// The limit is how many requests a key may make within window. With limit 3, window 10 and earlier
// times 0, 1 and 2, a request at 5 is refused. At 10, time 0 is exactly 10 old and is pruned, so
// two remain and the request is allowed. Refused requests are not recorded.
bool MobileServerCore::_allow_request(std::string_view client_ip, int limit, double window) {
    const double now = clock().monotonic();
    const std::string key = client_ip.empty() ? "unknown" : std::string(client_ip);
    std::lock_guard lock(rate_lock);
    std::deque<double>& bucket = recent(rate_buckets, key, now, window);
    if (static_cast<int>(bucket.size()) >= limit) {
        // Only a limit of 0 or less refuses with an empty bucket. The entry that recent created is
        // then dropped rather than left to accumulate.
        if (bucket.empty()) rate_buckets.erase(key);
        return false;
    }
    bucket.push_back(now);
    // The sweep runs after recording, so this key's fresh time keeps its bucket.
    sweep(rate_buckets, now, window);
    return true;
}

// A POST must pass both the POST limit and the general limit, and an allowed one is counted in
// both maps. A refused POST is recorded in neither, so refusals do not extend a block.
bool MobileServerCore::_allow_post(std::string_view client_ip) {
    const double now = clock().monotonic();
    const std::string key = client_ip.empty() ? "unknown" : std::string(client_ip);
    std::lock_guard lock(rate_lock);
    std::deque<double>& all = recent(rate_buckets, key, now, RATE_WINDOW);
    std::deque<double>& posts = recent(post_rate_buckets, key, now, RATE_WINDOW);
    const bool refused = static_cast<int>(posts.size()) >= POST_RATE_LIMIT ||
                         static_cast<int>(all.size()) >= options_.get_rate_limit;
    if (!refused) {
        all.push_back(now);
        posts.push_back(now);
    }
    // An empty POST bucket is dropped at once. An empty general bucket waits for the sweep.
    if (posts.empty()) post_rate_buckets.erase(key);
    sweep(rate_buckets, now, RATE_WINDOW);
    sweep(post_rate_buckets, now, RATE_WINDOW);
    return !refused;
}

}  // namespace vornel::mobile
