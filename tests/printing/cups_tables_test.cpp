#include "platform/cups/cups_tables.h"
#include "platform/spooler.h"

#include <gmock/gmock.h>

#include <set>

namespace vornel::platform::cups {
namespace {

TEST(CupsTables, PrinterStateAndReasonsGiveStatusAndAttributeBits) {
    struct Case {
        int state;
        bool accepting;
        std::vector<std::string> reasons;
        std::uint32_t status;
        std::uint32_t attributes;
    };
    const Case cases[] = {
        {PRINTER_STATE_IDLE, true, {"none"}, 0, 0},
        {PRINTER_STATE_PROCESSING, true, {}, 0, 0},
        {PRINTER_STATE_STOPPED, true, {"paused"}, 0, 0x400},
        {PRINTER_STATE_IDLE, false, {}, 0, 0x400},
        {PRINTER_STATE_IDLE, true, {"offline-report"}, 0x80, 0},
        {PRINTER_STATE_IDLE, true, {"shutdown"}, 0x80, 0},
        {PRINTER_STATE_IDLE, true, {"media-empty-error"}, 0x10, 0},
        {PRINTER_STATE_IDLE, true, {"media-jam-error"}, 0x8 | 0x40, 0},
        {PRINTER_STATE_IDLE, true, {"media-needed-warning"}, 0x20, 0},
        {PRINTER_STATE_IDLE, true, {"cover-open-error"}, 0x20, 0},
        {PRINTER_STATE_IDLE, true, {"door-open"}, 0x20, 0},
        {PRINTER_STATE_IDLE, true, {"interlock-open-report"}, 0x20, 0},
        {PRINTER_STATE_IDLE, true, {"input-tray-missing-error"}, 0x20, 0},
        {PRINTER_STATE_IDLE, true, {"toner-empty-error"}, 0x2, 0},
        {PRINTER_STATE_IDLE, true, {"toner-low-warning", "marker-supply-low-report"}, 0, 0},
        {PRINTER_STATE_STOPPED,
         false,
         {"offline-report", "media-empty-error", "other-error"},
         0x80 | 0x10 | 0x2,
         0x400},
    };
    for (const auto& c : cases) {
        const auto bits = printer_bits(c.state, c.accepting, c.reasons);
        EXPECT_EQ(bits.status, c.status) << ::testing::PrintToString(c.reasons);
        EXPECT_EQ(bits.attributes, c.attributes) << ::testing::PrintToString(c.reasons);
    }
}

TEST(CupsTables, JobStatesGiveJobStatusBits) {
    EXPECT_EQ(job_status_bits(JOB_STATE_PENDING), 0u);
    EXPECT_EQ(job_status_bits(JOB_STATE_HELD), 0x1u);
    EXPECT_EQ(job_status_bits(JOB_STATE_PROCESSING), 0x10u);
    EXPECT_EQ(job_status_bits(JOB_STATE_STOPPED), 0x2u);
    EXPECT_EQ(job_status_bits(JOB_STATE_ABORTED), 0x2u);
    EXPECT_EQ(job_status_bits(JOB_STATE_CANCELED), 0x100u);
    EXPECT_EQ(job_status_bits(JOB_STATE_COMPLETED), 0x1080u);
    for (int s : {JOB_STATE_PENDING, JOB_STATE_HELD, JOB_STATE_PROCESSING, JOB_STATE_STOPPED})
        EXPECT_FALSE(job_finished(s));
    for (int s : {JOB_STATE_CANCELED, JOB_STATE_ABORTED, JOB_STATE_COMPLETED})
        EXPECT_TRUE(job_finished(s));
}

TEST(CupsTables, StandardSizesTakeTheWindowsPaperIds) {
    const auto papers = papers_for_media(
        {"na_letter_8.5x11in", "iso_a4_210x297mm", "iso_a3_297x420mm", "iso_a5_148x210mm",
         "jis_b5_182x257mm", "na_legal_8.5x14in", "custom_148.52x209.9mm_148.52x209.9mm",
         "custom_209.9x297.04mm_209.9x297.04mm"});
    std::vector<std::pair<std::string, int>> got;
    for (const auto& p : papers) got.emplace_back(p.name, p.id);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"Letter", 1},
                                                             {"A4", 9},
                                                             {"A3", 8},
                                                             {"A5", 11},
                                                             {"B5 (JIS)", 13},
                                                             {"Legal", 5},
                                                             {"A5", 11},
                                                             {"A4", 9}}));
    EXPECT_EQ(papers[1].width, 21000);
    EXPECT_EQ(papers[1].length, 29700);
}

TEST(CupsTables, OtherSizesTakeStableHashedIds) {
    const std::vector<std::string> media = {"custom_100x200mm_100x200mm", "iso_a0_841x1189mm",
                                            "custom_8x12in_8x12in", "custom_100x200mm_100x200mm"};
    const auto first = papers_for_media(media);
    const auto again = papers_for_media(media);
    ASSERT_EQ(first.size(), 4u);
    std::set<int> ids;
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_GE(first[i].id, NON_STANDARD_PAPER_FIRST);
        EXPECT_EQ(first[i].id, again[i].id);
        ids.insert(first[i].id);
    }
    EXPECT_EQ(ids.size(), 3u);  // the same media name keeps its one id
    EXPECT_EQ(first[0].id, first[3].id);
    EXPECT_EQ(first[0].name, "100 x 200 mm");
    EXPECT_EQ(first[1].name, "A0");
    // The id of a media name does not depend on the other papers before it (unless two
    // names meet in one slot).
    EXPECT_EQ(papers_for_media({"iso_a0_841x1189mm"})[0].id, first[1].id);
}

TEST(CupsTables, NamesThatAreNoSizesAreLeftOut) {
    const auto papers =
        papers_for_media({"custom_min_25.4x25.4mm", "custom_max_215.9x1000mm", "not a size", "A4"});
    ASSERT_EQ(papers.size(), 1u);
    EXPECT_EQ(papers[0].id, 9);  // the legacy name "A4"
}

TEST(CupsTables, PortsLoseTheirCredentials) {
    struct Case {
        const char* uri;
        const char* port;
    };
    const Case cases[] = {
        {"ipp://user:secret@printer.local:631/ipp/print", "ipp://printer.local:631/ipp/print"},
        {"smb://DOMAIN;user:p%40ss@server/share", "smb://server/share"},
        {"socket://10.0.0.5:9100", "socket://10.0.0.5:9100"},
        {"ipp://host/printers/a@b",
         "ipp://host/printers/a@b"},  // an @ in the path is no credential
        {"cups-pdf:/", "cups-pdf:/"},
        {"usb://HP/LaserJet?serial=1", "usb://HP/LaserJet?serial=1"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_uri_credentials(c.uri), c.port) << c.uri;
}

}  // namespace
}  // namespace vornel::platform::cups
