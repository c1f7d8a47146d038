/*
 * Runs a private cupsd for tests in its own folder under /tmp, listening on a free loopback port,
 * and stops it and deletes the folder when the CupsServer is destroyed. The constructor writes the
 * two config files and a job cache, spawns cupsd in the foreground and polls the port until it
 * answers or cupsd ends. Commands such as lpadmin run against it through run, which calls
 * run_command with CUPS_SERVER set to its address. run_command captures a child's merged output
 * through a pipe and reports its exit status and peak memory. add_pdf_queue installs a CUPS-PDF
 * queue from a PPD that make_pdf_ppd writes, and wait_for_pdf polls the user's PDF folder for one
 * job's file.
 */
#include "support/cups_server.h"

#include "core/fs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// The process environment, copied by environment_with and passed whole to the spawned cupsd.
extern char** environ;

namespace vornel::test {

namespace fs = std::filesystem;

namespace {

// Fixed install paths: unavailable_reason checks them and the constructor spawns CUPSD by this
// absolute path.
constexpr const char* CUPSD = "/usr/sbin/cupsd";
constexpr const char* CUPS_PDF_BACKEND = "/usr/lib/cups/backend/cups-pdf";
// Seconds the constructor keeps polling for cupsd to accept a connection before it throws.
constexpr double START_TIMEOUT_S = 15.0;

int free_loopback_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) close(fd);
        throw std::runtime_error("no free loopback port");
    }
    const int port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

// The readiness check: true only when a plain TCP connect to the loopback port succeeds, meaning
// something is listening there.
bool answers(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

// Builds the null-terminated argv or envp array posix_spawn expects; the pointers refer into args,
// so args must outlive the result and must not be resized while it is in use.
std::vector<char*> c_args(std::vector<std::string>& args) {
    std::vector<char*> out;
    for (auto& a : args) out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

// Copies the current environment, drops each entry whose "NAME=" part matches one in extra, and
// then appends extra, so a variable given in extra replaces the inherited one instead of appearing
// twice.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& x : extra) {
            if (entry.substr(0, entry.find('=') + 1) == x.substr(0, x.find('=') + 1))
                replaced = true;
        }
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Name of the effective user, or "root" when the user has no passwd entry; group_name below does
// the same for the group.
std::string user_name() {
    const passwd* pw = getpwuid(geteuid());
    return pw ? pw->pw_name : "root";
}

std::string group_name() {
    const group* gr = getgrgid(getegid());
    return gr ? gr->gr_name : "root";
}

}  // namespace

// Spawns argv, searching PATH, with extra_env merged into the environment, and returns its
// combined stdout and stderr, its exit status and its peak resident memory.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::vector<std::string>& extra_env) {
    int pipe_fds[2];
    // When no pipe can be made, the result is a default CommandResult and nothing is spawned.
    if (pipe(pipe_fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both stdout and stderr go to the pipe's write end, so output keeps the order the child wrote
    // it in; the child closes the read end it does not use.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environment_with(extra_env);
    auto c_argv = c_args(args);
    auto c_env = c_args(env);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, c_argv[0], &actions, nullptr, c_argv.data(), c_env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end before reading; otherwise read would never see end-of-file
    // and the loop below would block after the child exits.
    close(pipe_fds[1]);
    CommandResult result;
    // A spawn failure puts the strerror text in output; status stays at CommandResult's default.
    if (rc != 0) {
        close(pipe_fds[0]);
        result.output = std::strerror(rc);
        return result;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
    close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    // wait4 reaps the child and fills rusage; a child ended by a signal gets status -1, and
    // peak_kib takes ru_maxrss.
    wait4(pid, &status, 0, &usage);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peak_kib = usage.ru_maxrss;
    return result;
}

// Checks in order: cupsd is executable, the CUPS-PDF backend exists, and a non-root server could
// run that backend; nullopt means a server can be tried.
std::optional<std::string> CupsServer::unavailable_reason() {
    if (access(CUPSD, X_OK) != 0) return std::string("cupsd is not installed");
    if (access(CUPS_PDF_BACKEND, F_OK) != 0)
        return std::string("printer-driver-cups-pdf is not installed");
    // cupsd runs a backend that only its owner may run as root; a server of another user
    // cannot start it.
    struct stat st {};
    // A backend without the execute bit for others is the case the comment above describes: only a
    // root cupsd can use it.
    if (stat(CUPS_PDF_BACKEND, &st) == 0 && geteuid() != 0 && (st.st_mode & S_IXOTH) == 0) {
        return std::string("the CUPS-PDF backend runs only under a root cupsd");
    }
    return std::nullopt;
}

CupsServer::CupsServer() {
    char pattern[] = "/tmp/vornel-cupsd-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    // The filters run as an unprivileged user: they must reach the spool and temporary
    // folders below this one.
    fs::permissions(root_, fs::perms(0755));
    // Configuration, PPDs, spool, cache, state and logs all live under root_, so the destructor's
    // remove_all cleans up everything the server wrote.
    for (const char* sub : {"conf", "conf/ppd", "spool", "spool/tmp", "cache", "state", "log"}) {
        fs::create_directories(root_ / sub);
    }
    // Mode 01777, world-writable with the sticky bit, so filters running as another user can write
    // their temporary files.
    fs::permissions(root_ / "spool/tmp", fs::perms(01777));
    // The port is picked once and written into cupsd.conf; address() and the readiness loop use
    // the same port_.
    port_ = free_loopback_port();

    std::ostringstream cupsd;
    cupsd << "Listen 127.0.0.1:" << port_ << "\n"
          << "LogLevel info\nErrorPolicy abort-job\nBrowsing Off\nDefaultAuthType "
             "None\nWebInterface No\n"
          << "PreserveJobHistory Yes\nPreserveJobFiles No\n"
          << "<Location />\n  Order allow,deny\n  Allow from 127.0.0.1\n</Location>\n"
          << "<Location /admin>\n  Order allow,deny\n  Allow from 127.0.0.1\n</Location>\n"
          << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    core::atomic_write_file(root_ / "conf/cupsd.conf", cupsd.str());

    std::ostringstream files;
    // Points every folder and log of cupsd into root_, so no system-wide CUPS state is read or
    // written.
    files << "ServerRoot " << (root_ / "conf").string() << "\n"
          << "RequestRoot " << (root_ / "spool").string() << "\n"
          << "TempDir " << (root_ / "spool/tmp").string() << "\n"
          << "CacheDir " << (root_ / "cache").string() << "\n"
          << "StateDir " << (root_ / "state").string() << "\n"
          << "AccessLog " << (root_ / "log/access_log").string() << "\n"
          << "ErrorLog " << (root_ / "log/error_log").string() << "\n"
          << "PageLog " << (root_ / "log/page_log").string() << "\n"
          << "Printcap " << (root_ / "state/printcap").string() << "\n";
    if (geteuid() != 0) {
        // A server of an ordinary user cannot change to another user for its filters.
        files << "User " << user_name() << "\nGroup " << group_name() << "\n";
    }
    core::atomic_write_file(root_ / "conf/cups-files.conf", files.str());

    // Job ids start where no other private server of these tests starts, so servers that
    // run side by side (ctest -j) never name their CUPS-PDF files alike in the shared ~/PDF.
    first_job_id_ = static_cast<int>((getpid() % 20000) * 1000 + 1);
    // NextJobId in the job cache makes the first job this server accepts take first_job_id_.
    core::atomic_write_file(
        root_ / "cache/job.cache",
        "# Job cache file for CUPS v2.4.2\nNextJobId " + std::to_string(first_job_id_) + "\n");

    // -f keeps cupsd in the foreground, so pid_ is the server process itself and the destructor
    // can signal and reap it.
    std::vector<std::string> args = {CUPSD, "-f",
                                     "-c",  (root_ / "conf/cupsd.conf").string(),
                                     "-s",  (root_ / "conf/cups-files.conf").string()};
    auto c_argv = c_args(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (root_ / "log/stdout").string();
    // cupsd's stdout and stderr both go to log/stdout, which error_log reads after error_log.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, CUPSD, &actions, nullptr, c_argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error(std::string("cannot start cupsd: ") + std::strerror(rc));
    pid_ = pid;

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(START_TIMEOUT_S);
    // Polls every 50 ms. A cupsd that already exited is reaped and pid_ set to -1 so it is never
    // signalled again; both failures throw with the logs attached.
    while (!answers(port_)) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("cupsd ended at start:\n" + error_log());
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("cupsd does not answer:\n" + error_log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Sends SIGTERM and polls up to 100 times 50 ms, about 5 seconds, for cupsd to end, then uses
// SIGKILL with a blocking wait; the folder is removed with errors ignored.
CupsServer::~CupsServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        bool ended = false;
        for (int i = 0; i < 100 && !ended; ++i) {
            ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::string CupsServer::address() const {
    return "localhost:" + std::to_string(port_);
}

CommandResult CupsServer::run(std::vector<std::string> argv) const {
    return run_command(argv, {"CUPS_SERVER=" + address()});
}

// Runs lpadmin to create and enable (-E) queue name on the cups-pdf:/ device with the given PPD,
// passing each option as its own -o; a non-zero exit throws with lpadmin's output.
void CupsServer::add_pdf_queue(const std::string& name, const fs::path& ppd,
                               const std::vector<std::string>& options) const {
    std::vector<std::string> args = {"lpadmin", "-p",         name, "-E",
                                     "-v",      "cups-pdf:/", "-P", ppd.string()};
    for (const auto& option : options) {
        args.push_back("-o");
        args.push_back(option);
    }
    const auto result = run(args);
    if (result.status != 0) throw std::runtime_error("lpadmin failed: " + result.output);
}

// The PDF folder in the user's home from the passwd entry; an unknown user gives /nonexistent/PDF,
// where wait_for_pdf finds nothing and returns nullopt at its deadline.
fs::path CupsServer::pdf_folder_of(const std::string& user) {
    const passwd* pw = getpwnam(user.c_str());
    return fs::path(pw && pw->pw_dir ? pw->pw_dir : "/nonexistent") / "PDF";
}

std::optional<fs::path> CupsServer::wait_for_pdf(const std::string& user, int job_id,
                                                 fs::file_time_type not_before, double seconds) {
    // CUPS-PDF names the file after the title, labelled "-job_<id>" (the queue's Label=2).
    const std::string suffix = "-job_" + std::to_string(job_id) + ".pdf";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const fs::path folder = pdf_folder_of(user);
    // The folder is scanned at least once, even with a zero timeout, then every 50 ms until the
    // deadline.
    do {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            const bool ours = name.size() > suffix.size() &&
                              name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
            // Files written before not_before are skipped, so a file left by an earlier job with
            // the same id is not taken for this one.
            if (ours && fs::last_write_time(it->path(), ec) >= not_before && !ec) return it->path();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

// Concatenates error_log and the captured stdout, skipping a file that cannot be read; the start
// failures append this text to their messages.
std::string CupsServer::error_log() const {
    std::string text;
    for (const char* name : {"log/error_log", "log/stdout"}) {
        try {
            text += core::read_file(root_ / name);
        } catch (const std::exception&) {
        }
    }
    return text;
}

namespace {

// Replaces the whole line that starts with prefix.
void replace_line(std::string& text, const std::string& prefix, const std::string& line) {
    // Searches for "\n" plus prefix, so prefix matches only at the start of a line other than the
    // first; the text from the line start up to the next newline is replaced.
    const auto at = text.find("\n" + prefix);
    if (at == std::string::npos) throw std::runtime_error("the PPD has no line " + prefix);
    const auto end = text.find('\n', at + 1);
    text.replace(at + 1, end - at - 1, line);
}

}  // namespace

// Copies the CUPS-PDF PPD with its A4 printable area shrunk by the given margins in millimetres,
// its resolution set to dpi and A4 as the default size, and returns the new file's path.
fs::path make_pdf_ppd(const fs::path& folder, double left, double bottom, double right, double top,
                      int dpi) {
    std::string ppd = core::read_file(CUPS_PDF_PPD);
    // Millimetres to PostScript points: mm / 25.4 * 72, so a 10 mm margin is about 28.35 points.
    auto points = [](double mm) { return mm / 25.4 * 72.0; };
    // A4 of this PPD is 595 × 842 points.
    std::ostringstream area;
    area.setf(std::ios::fixed);
    area.precision(2);
    // ImageableArea lists left, bottom, right and top measured from the page's lower-left corner,
    // so right and top are subtracted from 595 and 842; 10 mm on every side gives "28.35 28.35
    // 566.65 813.65".
    area << "*ImageableArea A4/A4: \"" << points(left) << " " << points(bottom) << " "
         << 595 - points(right) << " " << 842 - points(top) << "\"";
    replace_line(ppd, "*ImageableArea A4/A4:", area.str());
    replace_line(ppd, "*DefaultResolution:", "*DefaultResolution: " + std::to_string(dpi) + "dpi");
    replace_line(ppd, "*DefaultPageSize:", "*DefaultPageSize: A4");
    // The dpi is part of the file name, so PPDs for different resolutions in one folder do not
    // overwrite each other.
    const fs::path path = folder / ("vornel-pdf-" + std::to_string(dpi) + ".ppd");
    core::atomic_write_file(path, ppd);
    return path;
}

}  // namespace vornel::test
