/*
 * Maps what a CUPS queue reports onto the Windows-style spooler terms, using fixed tables and
 * libcups' PWG media lookup. State reasons lose their severity suffix before they are matched. Job
 * states map through a single table. A media name that is in STANDARD_PAPERS, or whose size is
 * within tolerance of one of them, gets that paper's Windows id. Any other name gets a hashed id
 * from NON_STANDARD_PAPER_FIRST up that probes past ids already taken in the same list, so those
 * ids depend on the list's order. strip_uri_credentials works on the address text alone.
 */
#include "platform/cups/cups_tables.h"

#include "platform/spooler.h"

#include <cups/cups.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace vornel::platform::cups {

namespace {

// State reasons (without their suffix) and the printer status bits they stand for.
struct ReasonBits {
    const char* reason;
    std::uint32_t status;
};
// Each matching row adds its bits. A reason with no row here sets PRINTER_STATUS_ERROR, and only
// when it ends in "-error" (see printer_bits).
const ReasonBits PRINTER_REASON_BITS[] = {
    {"offline", PRINTER_STATUS_OFFLINE},
    {"shutdown", PRINTER_STATUS_OFFLINE},
    {"media-empty", PRINTER_STATUS_PAPER_OUT},
    {"media-jam", PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_PAPER_PROBLEM},
    {"media-needed", PRINTER_STATUS_MANUAL_FEED},
    {"cover-open", PRINTER_STATUS_MANUAL_FEED},
    {"door-open", PRINTER_STATUS_MANUAL_FEED},
    {"interlock-open", PRINTER_STATUS_MANUAL_FEED},
    {"input-tray-missing", PRINTER_STATUS_MANUAL_FEED},
};

// Tried in this order; only the first suffix that matches is removed.
const char* const REASON_SUFFIXES[] = {"-error", "-warning", "-report"};

// Job states and the job status bits they stand for.
const std::map<int, std::uint32_t> JOB_STATE_BITS = {
    {JOB_STATE_PENDING, 0},
    {JOB_STATE_HELD, JOB_STATUS_PAUSED},
    {JOB_STATE_PROCESSING, JOB_STATUS_PRINTING},
    {JOB_STATE_STOPPED, JOB_STATUS_ERROR},
    {JOB_STATE_ABORTED, JOB_STATUS_ERROR},
    {JOB_STATE_CANCELED, JOB_STATUS_DELETED},
    {JOB_STATE_COMPLETED, JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED},
};

// A custom size this close (hundredths of a millimetre, each side) to a standard one is
// that standard paper: drivers describe sizes in points, which misses by up to ~0.5 mm.
constexpr int STANDARD_SIZE_TOLERANCE = 100;

// Names with these prefixes give the limits of a custom size range rather than a paper;
// papers_for_media skips them.
const char* const CUSTOM_RANGE_PREFIXES[] = {"custom_min_", "custom_max_"};

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// "media-jam-error" gives "media-jam"; "offline" comes back as it is.
std::string_view without_suffix(std::string_view reason) {
    for (const char* suffix : REASON_SUFFIXES) {
        if (ends_with(reason, suffix))
            return reason.substr(0, reason.size() - std::string_view(suffix).size());
    }
    return reason;
}

// The size of a media name, from the name itself (PWG self-describing names carry it) or
// from the legacy and PPD name tables.
const pwg_media_t* media_size(const std::string& media) {
    // Tried in this order, so a PWG reading wins over a legacy or PPD reading of the same text;
    // nullptr when the last lookup finds nothing.
    if (const pwg_media_t* m = pwgMediaForPWG(media.c_str())) return m;
    if (const pwg_media_t* m = pwgMediaForLegacy(media.c_str())) return m;
    return pwgMediaForPPD(media.c_str());
}

// 32-bit FNV-1a over the bytes. Unsigned multiplication wraps modulo 2^32, which the hash relies
// on.
std::uint32_t fnv1a(std::string_view text) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::uint16_t hashed_paper_id(std::string_view media, const std::set<std::uint16_t>& taken) {
    // range is 0x8000, so slot is 0..0x7FFF. A hash of 0x12345 gives slot 0x2345 and id 0xA345. If
    // that id is taken the next try is 0xA346, and after 0xFFFF the probing wraps to 0x8000.
    constexpr std::uint32_t range = 0x10000u - NON_STANDARD_PAPER_FIRST;
    std::uint32_t slot = fnv1a(media) % range;
    // Probe past ids already given to other media of the same printer; the driver's order
    // is fixed, so the outcome is the same on every run.
    for (std::uint32_t i = 0; i < range; ++i) {
        const auto id = static_cast<std::uint16_t>(NON_STANDARD_PAPER_FIRST + (slot + i) % range);
        if (!taken.count(id)) return id;
    }
    // Reached only when every id in the range is already taken.
    return static_cast<std::uint16_t>(NON_STANDARD_PAPER_FIRST + slot);
}

// Hundredths of a millimetre to millimetres, with {:g} dropping trailing zeros: 21000 x 29700
// gives "210 x 297 mm", and 20950 gives "209.5".
std::string size_name(int width, int length) {
    return fmt::format("{:g} x {:g} mm", width / 100.0, length / 100.0);
}

}  // namespace

// Searched front to back. iso_c3 and prc_10 share 324x458 mm, so a custom size of exactly that
// maps to Envelope C3 (29), because ties keep the earlier entry.
const std::vector<StandardPaper> STANDARD_PAPERS = {
    {"na_letter_8.5x11in", 1, "Letter"},
    {"na_ledger_11x17in", 3, "Tabloid"},
    {"na_legal_8.5x14in", 5, "Legal"},
    {"na_invoice_5.5x8.5in", 6, "Statement"},
    {"na_executive_7.25x10.5in", 7, "Executive"},
    {"iso_a3_297x420mm", 8, "A3"},
    {"iso_a4_210x297mm", 9, "A4"},
    {"iso_a5_148x210mm", 11, "A5"},
    {"jis_b4_257x364mm", 12, "B4 (JIS)"},
    {"jis_b5_182x257mm", 13, "B5 (JIS)"},
    {"na_foolscap_8.5x13in", 14, "Folio"},
    {"na_quarto_8.5x10.83in", 15, "Quarto"},
    {"na_10x14_10x14in", 16, "10x14"},
    {"na_number-9_3.875x8.875in", 19, "Envelope #9"},
    {"na_number-10_4.125x9.5in", 20, "Envelope #10"},
    {"na_number-11_4.5x10.375in", 21, "Envelope #11"},
    {"na_number-12_4.75x11in", 22, "Envelope #12"},
    {"na_number-14_5x11.5in", 23, "Envelope #14"},
    {"na_c_17x22in", 24, "C size sheet"},
    {"na_d_22x34in", 25, "D size sheet"},
    {"na_e_34x44in", 26, "E size sheet"},
    {"iso_dl_110x220mm", 27, "Envelope DL"},
    {"iso_c5_162x229mm", 28, "Envelope C5"},
    {"iso_c3_324x458mm", 29, "Envelope C3"},
    {"iso_c4_229x324mm", 30, "Envelope C4"},
    {"iso_c6_114x162mm", 31, "Envelope C6"},
    {"iso_c6c5_114x229mm", 32, "Envelope C65"},
    {"iso_b5_176x250mm", 34, "B5 (ISO)"},
    {"iso_b6_125x176mm", 35, "B6 (ISO)"},
    {"om_italian_110x230mm", 36, "Envelope Italy"},
    {"na_monarch_3.875x7.5in", 37, "Envelope Monarch"},
    {"na_personal_3.625x6.5in", 38, "6 3/4 Envelope"},
    {"na_fanfold-us_11x14.875in", 39, "US Std Fanfold"},
    {"na_fanfold-eur_8.5x12in", 40, "German Std Fanfold"},
    {"iso_b4_250x353mm", 42, "B4 (ISO)"},
    {"jpn_hagaki_100x148mm", 43, "Japanese Postcard"},
    {"na_9x11_9x11in", 44, "9x11"},
    {"na_10x11_10x11in", 45, "10x11"},
    {"na_11x15_11x15in", 46, "15x11"},
    {"om_invite_220x220mm", 47, "Envelope Invite"},
    {"na_letter-extra_9.5x12in", 50, "Letter Extra"},
    {"na_legal-extra_9.5x15in", 51, "Legal Extra"},
    {"iso_a4-extra_235.5x322.3mm", 53, "A4 Extra"},
    {"na_super-a_8.94x14in", 57, "SuperA/A4"},
    {"na_letter-plus_8.5x12.69in", 59, "Letter Plus"},
    {"om_folio_210x330mm", 60, "A4 Plus"},
    {"iso_a3-extra_322x445mm", 63, "A3 Extra"},
    {"iso_a5-extra_174x235mm", 64, "A5 Extra"},
    {"iso_b5-extra_201x276mm", 65, "B5 (ISO) Extra"},
    {"iso_a2_420x594mm", 66, "A2"},
    {"jpn_oufuku_148x200mm", 69, "Double Japan Postcard"},
    {"iso_a6_105x148mm", 70, "A6"},
    {"jpn_kaku2_240x332mm", 71, "Japanese Envelope Kaku #2"},
    {"jpn_kaku3_216x277mm", 72, "Japanese Envelope Kaku #3"},
    {"jpn_chou3_120x235mm", 73, "Japanese Envelope Chou #3"},
    {"jpn_chou4_90x205mm", 74, "Japanese Envelope Chou #4"},
    {"jis_b6_128x182mm", 88, "B6 (JIS)"},
    {"jpn_you4_105x235mm", 91, "Japanese Envelope You #4"},
    {"prc_16k_146x215mm", 93, "PRC 16K"},
    {"prc_32k_97x151mm", 94, "PRC 32K"},
    {"prc_1_102x165mm", 96, "PRC Envelope #1"},
    {"prc_2_102x176mm", 97, "PRC Envelope #2"},
    {"prc_3_125x176mm", 98, "PRC Envelope #3"},
    {"prc_4_110x208mm", 99, "PRC Envelope #4"},
    {"prc_5_110x220mm", 100, "PRC Envelope #5"},
    {"prc_6_120x230mm", 101, "PRC Envelope #6"},
    {"prc_7_160x230mm", 102, "PRC Envelope #7"},
    {"prc_8_120x309mm", 103, "PRC Envelope #8"},
    {"prc_10_324x458mm", 105, "PRC Envelope #10"},
};

// Stopped or not accepting sets only the offline attribute, not a status bit. "media-jam-error"
// loses its suffix and sets paper jam and paper problem. "toner-low-warning" matches no row and,
// since it does not end in "-error", sets nothing. "fuser-error" matches no row and sets
// PRINTER_STATUS_ERROR.
PrinterBits printer_bits(int printer_state, bool accepting_jobs,
                         const std::vector<std::string>& state_reasons) {
    PrinterBits bits;
    if (printer_state == PRINTER_STATE_STOPPED || !accepting_jobs) {
        bits.attributes |= PRINTER_ATTRIBUTE_WORK_OFFLINE;
    }
    for (const auto& full : state_reasons) {
        const std::string_view reason = without_suffix(full);
        bool named = false;
        for (const auto& entry : PRINTER_REASON_BITS) {
            if (reason == entry.reason) {
                bits.status |= entry.status;
                named = true;
            }
        }
        if (!named && ends_with(full, "-error")) bits.status |= PRINTER_STATUS_ERROR;
    }
    return bits;
}

// States outside the table, like pending, give no bits.
std::uint32_t job_status_bits(int job_state) {
    auto it = JOB_STATE_BITS.find(job_state);
    return it == JOB_STATE_BITS.end() ? 0 : it->second;
}

// Relies on canceled, aborted and completed being the three highest IPP job states (7, 8, 9); any
// larger value also counts as finished.
bool job_finished(int job_state) {
    return job_state >= JOB_STATE_CANCELED;
}

// Names found in the table return at once. Otherwise the name's size is compared with every table
// entry: a size of 20950 x 29730 differs from A4 (21000 x 29700) by 50 and 30, both within 100, so
// it maps to A4, id 9.
std::optional<StandardPaper> standard_paper_for(std::string_view media) {
    for (const auto& paper : STANDARD_PAPERS) {
        if (media == paper.pwg) return paper;
    }
    const pwg_media_t* size = media_size(std::string(media));
    if (size == nullptr) return std::nullopt;
    // libcups describes a parsed name in a buffer that the next lookup reuses.
    const int width = size->width;
    const int length = size->length;
    std::optional<StandardPaper> best;
    int best_distance = 0;
    for (const auto& paper : STANDARD_PAPERS) {
        const pwg_media_t* standard = pwgMediaForPWG(paper.pwg);
        if (standard == nullptr) continue;
        const int dw = std::abs(standard->width - width);
        const int dl = std::abs(standard->length - length);
        // Each side is checked on its own against the tolerance; the sum decides among the
        // matches, and a strict "<" keeps the first of equal distance.
        if (dw > STANDARD_SIZE_TOLERANCE || dl > STANDARD_SIZE_TOLERANCE) continue;
        if (!best || dw + dl < best_distance) {
            best = paper;
            best_distance = dw + dl;
        }
    }
    return best;
}

// Range limits and names libcups cannot size are dropped. A standard paper takes its table id and
// name, and repeats of it keep that id. Any other name reuses the id it got earlier in the list,
// or takes a hashed one that is then marked taken so a later different name probes past it.
std::vector<Paper> papers_for_media(const std::vector<std::string>& media_names) {
    std::vector<Paper> papers;
    std::map<std::string, std::uint16_t> ids_by_media;
    std::set<std::uint16_t> hashed_taken;
    for (const auto& media : media_names) {
        bool range_limit = false;
        for (const char* prefix : CUSTOM_RANGE_PREFIXES) {
            if (media.rfind(prefix, 0) == 0) range_limit = true;
        }
        if (range_limit) continue;
        const pwg_media_t* size = media_size(media);
        if (size == nullptr) continue;

        Paper paper;
        paper.media = media;
        paper.width = size->width;
        paper.length = size->length;
        // Copied before standard_paper_for, whose lookups reuse the buffer that size may point
        // into; width and length are copied above for the same reason.
        const std::string ppd_name = size->ppd ? size->ppd : "";
        if (auto standard = standard_paper_for(media)) {
            paper.id = standard->id;
            paper.name = standard->name;
        } else {
            auto known = ids_by_media.find(media);
            paper.id =
                known != ids_by_media.end() ? known->second : hashed_paper_id(media, hashed_taken);
            // Only hashed ids are recorded; standard ids are at most 105, below
            // NON_STANDARD_PAPER_FIRST, so the two never meet.
            hashed_taken.insert(paper.id);
            ids_by_media[media] = paper.id;
            const bool custom = media.rfind("custom_", 0) == 0;
            // The PPD name is shown only for non-custom names that libcups has one for; otherwise
            // the size in millimetres is shown.
            paper.name =
                !custom && !ppd_name.empty() ? ppd_name : size_name(paper.width, paper.length);
        }
        papers.push_back(std::move(paper));
    }
    return papers;
}

std::string strip_uri_credentials(std::string_view uri) {
    const auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos) return std::string(uri);
    const auto authority_start = scheme_end + 3;
    auto authority_end = uri.find_first_of("/?#", authority_start);
    if (authority_end == std::string_view::npos) authority_end = uri.size();
    const std::string_view authority = uri.substr(authority_start, authority_end - authority_start);
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(uri);
    std::string out(uri.substr(0, authority_start));
    out += authority.substr(at + 1);
    out += uri.substr(authority_end);
    return out;
}

}  // namespace vornel::platform::cups
