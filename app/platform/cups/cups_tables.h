// The fixed tables that turn what CUPS reports into the spooler's terms: printer state and
// reasons into printer status and attribute bits, job states into job status bits, media
// names into Windows paper ids and names, and device addresses into ports without
// credentials. Plain functions, so the tables are tested without a print server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornel::platform::cups {

// IPP printer states and job states (RFC 8011).
inline constexpr int PRINTER_STATE_IDLE = 3;
inline constexpr int PRINTER_STATE_PROCESSING = 4;
inline constexpr int PRINTER_STATE_STOPPED = 5;
inline constexpr int JOB_STATE_PENDING = 3;
inline constexpr int JOB_STATE_HELD = 4;
inline constexpr int JOB_STATE_PROCESSING = 5;
inline constexpr int JOB_STATE_STOPPED = 6;
inline constexpr int JOB_STATE_CANCELED = 7;
inline constexpr int JOB_STATE_ABORTED = 8;
inline constexpr int JOB_STATE_COMPLETED = 9;

struct PrinterBits {
    std::uint32_t status = 0;
    std::uint32_t attributes = 0;
};

// A queue that is stopped or does not accept jobs works offline; each state reason (read
// without its "-error", "-warning" or "-report" suffix) sets the status bits of its kind.
PrinterBits printer_bits(int printer_state, bool accepting_jobs,
                         const std::vector<std::string>& state_reasons);

std::uint32_t job_status_bits(int job_state);
bool job_finished(int job_state);

// A standard paper size: its PWG media name, Windows paper id and the name shown for it.
struct StandardPaper {
    const char* pwg;
    std::uint16_t id;
    const char* name;
};
extern const std::vector<StandardPaper> STANDARD_PAPERS;

// Paper ids of sizes outside the table are taken from a hash of the media name into
// [NON_STANDARD_PAPER_FIRST, 0xFFFF], so a template's stored id finds the same paper on
// the next run.
inline constexpr std::uint16_t NON_STANDARD_PAPER_FIRST = 0x8000;

// One paper of a printer: its CUPS media name, Windows id, shown name and size in
// hundredths of a millimetre.
struct Paper {
    std::string media;
    std::uint16_t id = 0;
    std::string name;
    int width = 0;
    int length = 0;
};

// The standard paper for a media name: by the name itself, else (for custom names) by a
// size within 1 mm of a standard one. Nothing when the size is not standard.
std::optional<StandardPaper> standard_paper_for(std::string_view media);

// The printer's papers from its media names, in the driver's order, with ids that are
// unique per media name within the printer. Names that are not media sizes (and the
// custom-size range limits "custom_min_…", "custom_max_…") are left out.
std::vector<Paper> papers_for_media(const std::vector<std::string>& media_names);

// The device address without a user name or password ("ipp://user:pw@host/x" ->
// "ipp://host/x").
std::string strip_uri_credentials(std::string_view uri);

}  // namespace vornel::platform::cups
