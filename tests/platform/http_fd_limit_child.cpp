// The second process of the HTTP server's descriptor test: an HTTP server whose process may
// open only three descriptors more once it listens, answering every request with 200 "ok".
// It writes its port on a line of its own to standard output and serves until killed.
#include "platform/http_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

int highest_open_descriptor() {
    int highest = 2;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return 1024;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (fd != own) highest = std::max(highest, fd);
    }
    ::closedir(dir);
    return highest;
}

}  // namespace

int main() {
    vornel::platform::HttpServer server(
        "127.0.0.1", 0,
        [](vornel::platform::HttpExchange& exchange) {
            exchange.send(200, {{"Content-Length", "2"}}, "ok");
        },
        "FdLimit/1");
    const rlimit limit{static_cast<rlim_t>(highest_open_descriptor() + 1 + 3),
                       static_cast<rlim_t>(highest_open_descriptor() + 1 + 3)};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    // Descriptors inherited with gaps below the highest would leave more than three free:
    // every free number is taken, then the last three are given back.
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    for (int i = 0; i < 3 && !taken.empty(); ++i) {
        ::close(taken.back());
        taken.pop_back();
    }
    std::printf("%d\n", server.port());
    std::fflush(stdout);
    server.serve_forever();
    return 0;
}
