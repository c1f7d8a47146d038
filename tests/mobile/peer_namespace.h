// A network namespace of a test's own, joined to this one by a veth pair: one end stays
// here, the other goes into the namespace. Both go with the object. Needs root and `ip`
// (iproute2).
#pragma once

#include "support/raw_http.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace vornel::mobile::test {

inline bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A namespace with one end of a veth pair; the other end stays here. Both go with the object.
class PeerNamespace {
  public:
    PeerNamespace() {
        const std::string id = std::to_string(::getpid() % 100000);
        name_ = "vornel-mob-" + id;
        host_if_ = "vmh" + id;
        peer_if_ = "vmp" + id;
        if (::geteuid() != 0) {
            reason_ = "a network namespace needs root";
            return;
        }
        if (!run("command -v ip")) {
            reason_ = "`ip` (Debian iproute2) is not installed";
            return;
        }
        if (!run("ip netns add " + name_) ||
            !run("ip link add " + host_if_ + " type veth peer name " + peer_if_) ||
            !run("ip link set " + peer_if_ + " netns " + name_) ||
            !run("ip link set " + host_if_ + " up") ||
            !run("ip netns exec " + name_ + " ip link set " + peer_if_ + " up") ||
            !run("ip netns exec " + name_ + " ip link set lo up")) {
            reason_ = "could not make the network namespace " + name_ + " and its veth pair";
            return;
        }
        ready_ = true;
    }
    ~PeerNamespace() {
        run("ip link del " + host_if_);
        run("ip netns del " + name_);
    }

    bool ready() const { return ready_; }
    const std::string& reason() const { return reason_; }

    // Puts host_ip/prefix here and peer_ip/prefix in the namespace, replacing earlier ones.
    bool address(const std::string& host_ip, const std::string& peer_ip, int prefix) {
        const std::string p = "/" + std::to_string(prefix);
        return run("ip addr flush dev " + host_if_) &&
               run("ip netns exec " + name_ + " ip addr flush dev " + peer_if_) &&
               run("ip addr add " + host_ip + p + " dev " + host_if_) &&
               run("ip netns exec " + name_ + " ip addr add " + peer_ip + p + " dev " + peer_if_);
    }

    // Puts ip/prefix on the namespace's end only, replacing earlier addresses of both ends.
    bool address_inside(const std::string& ip, int prefix) {
        return run("ip addr flush dev " + host_if_) &&
               run("ip netns exec " + name_ + " ip addr flush dev " + peer_if_) &&
               run("ip netns exec " + name_ + " ip addr add " + ip + "/" +
                   std::to_string(prefix) + " dev " + peer_if_);
    }

    // Adds ip/prefix to the namespace's end, beside its other addresses.
    bool add_inside(const std::string& ip, int prefix) {
        return run("ip netns exec " + name_ + " ip addr add " + ip + "/" +
                   std::to_string(prefix) + " dev " + peer_if_);
    }

    // Runs body on a thread that has joined the namespace; false when it could not join.
    bool inside(const std::function<void()>& body) {
        bool joined = false;
        std::thread thread([&] {
            const int fd = ::open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return;
            joined = ::setns(fd, CLONE_NEWNET) == 0;
            ::close(fd);
            if (joined) body();
        });
        thread.join();
        return joined;
    }

    // A raw request made from inside the namespace.
    vornel::test::RawResponse request(const std::string& host_ip, int port,
                                      const std::string& text) {
        vornel::test::RawResponse response;
        inside([&] {
            vornel::test::RawOptions options;
            options.host = host_ip;
            options.timeout_seconds = 10;
            response = vornel::test::raw_request(port, text, options);
        });
        return response;
    }

  private:
    std::string name_, host_if_, peer_if_, reason_;
    bool ready_ = false;
};

}  // namespace vornel::mobile::test
