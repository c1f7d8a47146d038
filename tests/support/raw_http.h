// Raw HTTP over loopback for tests of our own server: the request goes out byte for byte as
// the test wrote it (bad lines, odd lengths, short bodies), and the answer comes back whole,
// split into status, headers in their order and body.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornel::test {

struct RawResponse {
    std::string raw;  // every byte received until the server closed
    int status = 0;   // 0 when nothing (or no status line) came back
    std::string status_line;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const;  // first of that name
    std::vector<std::string> header_names() const;
};

struct RawOptions {
    std::string host = "127.0.0.1";
    std::string bind_address;  // the client's own address; "" lets the system choose
    bool half_close = false;   // shut our sending side after the request
    double timeout_seconds = 15.0;
};

// Sends request and reads until the server closes (or the time-out passes).
RawResponse raw_request(int port, std::string_view request, const RawOptions& options = {});
RawResponse parse_raw_response(std::string raw);

// A listening socket on host:port without SO_REUSEADDR, as another program holding the port.
class PortHolder {
  public:
    explicit PortHolder(int port, const std::string& host = "0.0.0.0");
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool held() const { return fd_ >= 0; }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// One loopback connection held open by the test: its request goes out in as many parts as
// the test writes, and read_all collects what the server sends until it closes or the time
// is up (in milliseconds). For tests of holding, trickling and refused connections.
class LoopbackConnection {
  public:
    explicit LoopbackConnection(int port);
    ~LoopbackConnection();
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;
    bool connected() const { return connected_; }
    bool write(const std::string& bytes);  // false when not every byte could be sent
    std::string read_all(int milliseconds);

  private:
    int fd_;
    bool connected_ = false;
};

// A loopback listener that accepts every connection and never answers, as a print server or
// service that hangs. close() (or the destructor) shuts every accepted connection, so a
// client waiting on one sees the end of the stream.
class SilentListener {
  public:
    SilentListener();  // on 127.0.0.1, a free port; throws std::runtime_error
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return port_; }
    std::size_t accepted() const;
    void close();

  private:
    struct State;
    std::unique_ptr<State> state_;
    int port_ = 0;
};

}  // namespace vornel::test
