/*
 * Tests the printer queries of the printing module (get_printers, check_printers, paper_pairs and
 * get_papers) against the fixture's fake spooler. Each test adds printers or makes a spooler call
 * fail, then compares the JSON, often as an exact dump, so key order and texts are part of what is
 * checked. The printer helper clones the office printer under a new name with a given status and
 * attribute word. The entry helper pulls one printer's record out of a check report.
 */
#include "print_fixture.h"

#include <gmock/gmock.h>

namespace vornel::printing::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Pairs = std::vector<std::pair<std::string, std::uint16_t>>;

class Printers : public PrintFixture {
  protected:
    // Only name, status and attributes differ from office_printer, so driver, port and papers stay
    // those of the base printer.
    FakeSpooler::Printer printer(const std::string& name, std::uint32_t status = 0,
                                 std::uint32_t attributes = 0) {
        auto p = office_printer();
        p.name = name;
        p.status = status;
        p.attributes = attributes;
        return p;
    }
    // The check entry of one printer.
    Json entry(const Json& report, const std::string& name) {
        // Returns the first record with that name, so with duplicate names only the first is
        // reachable.
        for (const auto& e : report["printers"]) {
            if (e["name"] == name) return e;
        }
        // A non-fatal failure; the empty object lets the test go on and report its other checks.
        ADD_FAILURE() << "no entry for " << name;
        return Json::object();
    }
};

TEST_F(Printers, GetPrintersListsNamesInOrderAndTheDefault) {
    spooler.add_printer(printer("Label"));
    // The list keeps insertion order after Office and repeats the duplicate name.
    spooler.add_printer(printer("Label"));  // no de-duplication
    EXPECT_EQ(get_printers(services()).dump(),
              R"J({"printers":["Office","Label","Label"],"default":"Office"})J");
}

TEST_F(Printers, GetPrintersFailureForms) {
    // Without printing support, both fields carry the same error text instead of names.
    EXPECT_EQ(
        get_printers(services(false)).dump(),
        R"J({"printers":["打印依赖加载失败，可能缺少 VC++ 运行库"],"default":"打印依赖加载失败，可能缺少 VC++ 运行库"})J");
    // A missing default alone is enough to give the failure form, even though printers exist.
    spooler.set_default(std::nullopt);  // a machine without a default printer
    EXPECT_EQ(get_printers(services()).dump(),
              R"J({"printers":["读取失败"],"default":"读取失败"})J");
    spooler.set_default("Office");
    // Given no printer name, the failure hits the enumeration itself.
    spooler.fail(FakeSpooler::Call::enum_printers, "EnumPrinters: refused");
    EXPECT_EQ(get_printers(services()).dump(),
              R"J({"printers":["读取失败"],"default":"读取失败"})J");
}

TEST_F(Printers, CheckReportsEveryPrinterWithItsStatusWords) {
    // 0x80 | 0x10 = 128 + 16 = 144, the raw value echoed in "status"; status_text joins one word
    // per recognised bit.
    spooler.add_printer(printer("Offline and out of paper", 0x80 | 0x10));
    // Status 0 with attribute 0x400 still reads as offline, so offline follows the attribute word
    // too.
    spooler.add_printer(printer("Work offline", 0, 0x400));
    spooler.add_printer(
        printer("Paused and printing", 0x1 | 0x400));  // bits the table does not name
    spooler.add_printer(
        printer("Everything", 0x80 | 0x2 | 0x10 | 0x40 | 0x20 | 0x8 | 0x100000, 0x400));
    spooler.add_printer(printer("Jammed only", 0x8));
    const Json report = check_printers(services());

    std::vector<std::string> keys;
    for (const auto& item : report.items()) keys.push_back(item.key());
    // items() walks the keys in stored order, so this pins default, printers, error as the
    // report's order.
    EXPECT_THAT(keys, ElementsAre("default", "printers", "error"));
    EXPECT_EQ(report["default"], "Office");
    // On success, error is present as an empty string rather than missing.
    EXPECT_EQ(report["error"], "");
    EXPECT_EQ(
        entry(report, "Office").dump(),
        R"J({"name":"Office","driver":"Office Driver","port":"ipp://printer.local/ipp/print","status":0,"status_text":"就绪","offline":false,"papers":3,"error":""})J");
    const Json both = entry(report, "Offline and out of paper");
    EXPECT_EQ(both["status_text"], "离线、缺纸");
    EXPECT_EQ(both["status"], 144);
    EXPECT_EQ(both["offline"], true);
    EXPECT_EQ(entry(report, "Work offline")["status_text"], "工作离线");
    EXPECT_EQ(entry(report, "Work offline")["offline"], true);
    EXPECT_EQ(entry(report, "Paused and printing")["status_text"], "就绪");
    EXPECT_EQ(entry(report, "Paused and printing")["offline"], false);
    EXPECT_EQ(entry(report, "Everything")["status_text"],
              "离线、错误、缺纸、卡纸、需要干预、工作离线");
    EXPECT_EQ(entry(report, "Jammed only")["status_text"], "就绪");
}

TEST_F(Printers, APrinterThatCannotBeOpenedIsListedAsUnreachable) {
    spooler.add_printer(printer("Remote"));
    // With the open failing, the record still has the driver and port from enumeration, while
    // status 0, papers 0 and the spooler's message fill the rest.
    spooler.fail(FakeSpooler::Call::open_printer, "OpenPrinter: host unreachable", "Remote");
    spooler.add_printer(printer("Unreadable", 0x80));
    // A failing info read gives the same unreachable text, and offline stays false even though the
    // status word given to this printer is non-zero.
    spooler.fail(FakeSpooler::Call::info, "GetPrinter: timed out", "Unreadable");
    const Json report = check_printers(services());
    EXPECT_EQ(
        entry(report, "Remote").dump(),
        R"J({"name":"Remote","driver":"Office Driver","port":"ipp://printer.local/ipp/print","status":0,"status_text":"无法连接","offline":false,"papers":0,"error":"OpenPrinter: host unreachable"})J");
    EXPECT_EQ(entry(report, "Unreadable")["status_text"], "无法连接");
    EXPECT_EQ(entry(report, "Unreadable")["offline"], false);
    EXPECT_EQ(entry(report, "Office")["status_text"], "就绪");
    EXPECT_EQ(report["error"], "");
    // Every handle opened during the check was closed again, including on the failure paths.
    EXPECT_EQ(spooler.open_handles(), 0);
}

TEST_F(Printers, CheckWithoutPrintersOrSupport) {
    spooler.remove_printer("Office");
    spooler.set_default(std::nullopt);
    // With no printers and no default, the check answers with empty fields and no error, while
    // get_printers gives its failure form.
    EXPECT_EQ(check_printers(services()).dump(), R"J({"default":"","printers":[],"error":""})J");
    EXPECT_EQ(get_printers(services()).dump(),
              R"J({"printers":["读取失败"],"default":"读取失败"})J");
    // Lack of support and an enumeration failure land in the top-level error, with an empty list.
    EXPECT_EQ(check_printers(services(false)).dump(),
              R"J({"default":"","printers":[],"error":"打印依赖加载失败，可能缺少 VC++ 运行库"})J");
    spooler.fail(FakeSpooler::Call::enum_printers, "EnumPrinters: RPC server unavailable");
    EXPECT_EQ(check_printers(services()).dump(),
              R"J({"default":"","printers":[],"error":"EnumPrinters: RPC server unavailable"})J");
}

TEST_F(Printers, APaperCountThatFailsIsZero) {
    // A failing paper count reads as 0 without marking the printer unreachable.
    spooler.fail(FakeSpooler::Call::paper_names, "DeviceCapabilities: failed", "Office");
    EXPECT_EQ(entry(check_printers(services()), "Office")["papers"], 0);
    EXPECT_EQ(entry(check_printers(services()), "Office")["status_text"], "就绪");
}

// paper_pairs pairs names with ids by position up to the shorter list, cuts each name at its first
// NUL, trims whitespace (including the ideographic space), drops names left blank and keeps
// duplicates in order.
TEST_F(Printers, PaperPairsByPosition) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::vector<std::uint16_t> ids;
        Pairs pairs;
    };
    const Case cases[] = {
        {"5 names and 4 ids",
         {"A", "B", "C", "D", "E"},
         {1, 2, 3, 4},
         {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}}},
        {"a blank third name", {"A", "B", "  ", "D"}, {1, 2, 3, 4}, {{"A", 1}, {"B", 2}, {"D", 4}}},
        {"names cut at NUL and trimmed",
         {std::string(" A4 \0junk", 9), "\tB5\u3000"},
         {9, 13},
         {{"A4", 9}, {"B5", 13}}},
        {"names without ids", {"A", "B"}, {}, {}},
        {"duplicates kept in order",
         {"A4", "A4", "Letter"},
         {9, 9, 1},
         {{"A4", 9}, {"A4", 9}, {"Letter", 1}}},
        {"no names", {}, {1, 2}, {}},
    };
    for (const auto& c : cases) {
        // A fresh spooler for each case, so the cases' printers do not pile up; it shares the
        // fixture's clock.
        FakeSpooler fresh(clock);
        auto p = office_printer();
        p.paper_names = c.names;
        p.paper_ids = c.ids;
        fresh.add_printer(p);
        EXPECT_EQ(paper_pairs(fresh, "Office", "port"), c.pairs) << c.what;
    }
}

TEST_F(Printers, PaperPairsNeverFail) {
    // A failing id query and an unknown printer both give an empty list instead of an error.
    spooler.fail(FakeSpooler::Call::paper_ids, "DeviceCapabilities: failed");
    EXPECT_THAT(paper_pairs(spooler, "Office", ""), IsEmpty());
    EXPECT_THAT(paper_pairs(spooler, "Nobody", ""), IsEmpty());
}

TEST_F(Printers, GetPapersListsTheDriversPapersAfterTheDefault) {
    // The default entry with id 0 comes first, then the driver's papers in their order.
    EXPECT_EQ(
        get_papers(services(), "Office").dump(),
        R"J([{"name":"默认纸张 (跟随打印机)","id":0},{"name":"Letter","id":1},{"name":"A4","id":9},{"name":"A3","id":8}])J");
    // The name is trimmed before lookup: 4 entries are the default plus the 3 papers.
    EXPECT_EQ(get_papers(services(), "  Office ").size(), 4u);
}

TEST_F(Printers, GetPapersWithoutAPrinterTouchesNoSpooler) {
    // Empty, blank, null and the string "None" all count as no printer selected.
    for (const Json& name : {Json(""), Json("   "), Json(nullptr), Json("None")}) {
        EXPECT_EQ(get_papers(services(), name).dump(),
                  R"J([{"name":"默认纸张 (未选择打印机)","id":0}])J")
            << name.dump();
    }
    // No handle was ever opened, so those names never reached the spooler.
    EXPECT_EQ(spooler.handles_opened(), 0);
    // Without support, the single default entry has a different text.
    EXPECT_EQ(get_papers(services(false), "Office").dump(), R"J([{"name":"默认纸张","id":0}])J");
}

TEST_F(Printers, AFixedSizeDriverGivesTwoChoices) {
    auto p = printer("Fixed");
    p.paper_names = {};
    p.paper_ids = {};
    // With no pairs, the device mode's paper 256 becomes a second choice next to the id 0 entry.
    p.default_paper = 256;
    spooler.add_printer(p);
    EXPECT_EQ(get_papers(services(), "Fixed").dump(),
              R"J([{"name":"跟随打印机默认尺寸","id":0},{"name":"当前驱动固定尺寸","id":256}])J");

    // Names without paper numbers give no pairs, so the device mode decides too.
    auto q = printer("NamesOnly");
    q.paper_ids = {};
    q.default_paper = 9;
    spooler.add_printer(q);
    // Names without ids give no pairs, so the same two entries appear: the default and the device
    // mode's paper 9.
    EXPECT_EQ(get_papers(services(), "NamesOnly").size(), 2u);

    auto r = printer("NoDeviceMode");
    r.paper_names = {};
    // Neither pairs nor a device-mode paper leaves only the default entry.
    r.default_paper = std::nullopt;
    spooler.add_printer(r);
    EXPECT_EQ(get_papers(services(), "NoDeviceMode").dump(),
              R"J([{"name":"默认纸张 (跟随打印机)","id":0}])J");
}

TEST_F(Printers, GetPapersOfAPrinterThatCannotBeReadWritesTheConsole) {
    // "Nobody" was never added, so opening fails; the answer falls back to the default entry and
    // one console line names the failing OpenPrinter call.
    const Json papers = get_papers(services(), "Nobody");
    EXPECT_EQ(papers.dump(), R"J([{"name":"默认纸张 (跟随打印机)","id":0}])J");
    ASSERT_EQ(console.size(), 1u);
    EXPECT_THAT(console[0], StartsWith("获取纸张异常: OpenPrinter"));
}

}  // namespace
}  // namespace vornel::printing::testing
