// A private CUPS server for the integration tests and the benchmark: its own configuration,
// spool, cache and log folders in a temporary folder, listening on a free loopback port,
// with no printers until the test adds them. It is stopped (and waited for) when the object
// goes. CUPS commands run against it with an argument vector, never through a shell.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vornel::test {

struct CommandResult {
    int status = -1;     // the exit status, or -1 when the program could not run
    std::string output;  // standard output and error together
    long peak_kib = 0;   // the program's largest resident set
};

// Runs a program found on PATH with the given environment additions.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::vector<std::string>& extra_env = {});

class CupsServer {
  public:
    // Why a private server cannot run here (no cupsd, a CUPS-PDF backend that this user may
    // not start); nothing when it can.
    static std::optional<std::string> unavailable_reason();

    // Starts cupsd and waits until it answers; throws std::runtime_error with its log.
    CupsServer();
    ~CupsServer();
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    std::string address() const;  // "localhost:<port>"
    const std::filesystem::path& root() const { return root_; }

    // A CUPS command (lpadmin, cupsdisable, lp, lpstat, ...) against this server.
    CommandResult run(std::vector<std::string> argv) const;
    // Adds an enabled CUPS-PDF queue with the given PPD; throws on failure.
    void add_pdf_queue(const std::string& name, const std::filesystem::path& ppd,
                       const std::vector<std::string>& options = {}) const;

    // The folder CUPS-PDF writes a job owner's files to (the owner's ~/PDF).
    static std::filesystem::path pdf_folder_of(const std::string& user);
    // Waits (really) for the PDF of a job written at or after not_before; nothing after the
    // time-out. Job ids start again with every server, so older files of the same id are
    // left alone.
    static std::optional<std::filesystem::path> wait_for_pdf(
        const std::string& user, int job_id, std::filesystem::file_time_type not_before,
        double seconds);

    std::string error_log() const;
    int first_job_id() const { return first_job_id_; }

  private:
    std::filesystem::path root_;
    int port_ = 0;
    int first_job_id_ = 1;
    int pid_ = -1;
};

// A copy of the CUPS-PDF PPD in which A4 has these margins (millimetres) and the default
// resolution is dpi.
std::filesystem::path make_pdf_ppd(const std::filesystem::path& folder, double left, double bottom,
                                   double right, double top, int dpi);

// The folder of the CUPS-PDF PPDs shipped with printer-driver-cups-pdf.
inline const char* const CUPS_PDF_PPD = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";

}  // namespace vornel::test
