// Printer and paper discovery: the printer names and the default printer, the printer
// self-check with status words, and the paper choices of one printer.
#include "printing/printing.h"

#include "core/pyvalue.h"
#include "core/text.h"

#include <iostream>

namespace vornel::printing {

namespace {

// get_printers and check_printers return this when print_available is false; get_papers answers
// with UNAVAILABLE_PAPER instead.
constexpr const char* UNAVAILABLE = "打印依赖加载失败，可能缺少 VC++ 运行库";
constexpr const char* READ_FAILED = "读取失败";
constexpr const char* CANNOT_CONNECT = "无法连接";
constexpr const char* READY = "就绪";
constexpr const char* STATUS_WORD_SEPARATOR = "、";

// The status words, tested in this order; the phone service refuses a printer whose text
// holds a fault word, so the words and the separator are part of the interface.
enum class Field { status, attributes };
// field says which printer word the bit is tested in: the work-offline bit is read from the
// attributes, every other bit from the status.
struct StatusWord {
    Field field;
    std::uint32_t bit;
    const char* word;
};
const StatusWord STATUS_WORDS[] = {
    {Field::status, platform::PRINTER_STATUS_OFFLINE, "离线"},
    {Field::status, platform::PRINTER_STATUS_ERROR, "错误"},
    {Field::status, platform::PRINTER_STATUS_PAPER_OUT, "缺纸"},
    {Field::status, platform::PRINTER_STATUS_PAPER_PROBLEM, "卡纸"},
    {Field::status, platform::PRINTER_STATUS_MANUAL_FEED, "需要干预"},
    {Field::attributes, platform::PRINTER_ATTRIBUTE_WORK_OFFLINE, "工作离线"},
};

constexpr const char* NO_PRINTER_PAPER = "默认纸张 (未选择打印机)";
constexpr const char* FOLLOW_PRINTER_PAPER = "默认纸张 (跟随打印机)";
constexpr const char* UNAVAILABLE_PAPER = "默认纸张";
constexpr const char* DRIVER_DEFAULT_PAPER = "跟随打印机默认尺寸";
constexpr const char* DRIVER_FIXED_PAPER = "当前驱动固定尺寸";

Json paper_option(const std::string& name, std::int64_t id) {
    Json option = Json::object();
    option["name"] = name;
    option["id"] = id;
    return option;
}

// Words follow the table's order, not the bit values: a status with the offline and paper-out bits
// gives "离线、缺纸", and no matching bit gives READY.
std::string status_text(std::uint32_t status, std::uint32_t attributes) {
    std::vector<std::string> words;
    for (const auto& w : STATUS_WORDS) {
        const std::uint32_t value = w.field == Field::status ? status : attributes;
        if (value & w.bit) words.emplace_back(w.word);
    }
    return words.empty() ? READY : core::join(words, STATUS_WORD_SEPARATOR);
}

using Pairs = std::vector<std::pair<std::string, std::uint16_t>>;

// Names and ids pair by position; a blank name drops only its own id.
Pairs pair_up(const std::vector<std::string>& names, const std::vector<std::uint16_t>& ids) {
    Pairs pairs;
    // Names or ids beyond the shorter list have no partner and are dropped.
    const std::size_t n = std::min(names.size(), ids.size());
    for (std::size_t i = 0; i < n; ++i) {
        std::string name = names[i];
        // The name is cut at its first NUL before it is decoded and stripped, so "A4" followed by
        // NUL padding becomes "A4".
        if (auto nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
        name = core::strip(core::decode_lossy(name));
        if (!name.empty()) pairs.emplace_back(std::move(name), ids[i]);
    }
    return pairs;
}

}  // namespace

Json get_printers(const PrintServices& services) {
    // On failure the message is the only printer and also the default, so the page shows the text
    // in place of a printer list.
    auto failure_form = [](const char* text) {
        Json out = Json::object();
        out["printers"] = Json::array({text});
        out["default"] = text;
        return out;
    };
    if (!services.print_available) return failure_form(UNAVAILABLE);
    try {
        Json names = Json::array();
        // Enumeration and the default both sit in one try, so a failure in either gives the
        // READ_FAILED form and none of the names already read.
        for (const auto& entry : services.spooler.enum_printers()) names.push_back(entry.name);
        const std::string default_name = services.spooler.default_printer();
        Json out = Json::object();
        out["printers"] = std::move(names);
        out["default"] = default_name;
        return out;
    } catch (const platform::SpoolerError&) {
        return failure_form(READ_FAILED);
    }
}

Json check_printers(const PrintServices& services) {
    Json report = Json::object();
    // The report starts with every key filled, so each return, early ones included, has the same
    // shape.
    report["default"] = "";
    report["printers"] = Json::array();
    report["error"] = "";
    if (!services.print_available) {
        report["error"] = UNAVAILABLE;
        return report;
    }
    std::vector<platform::PrinterEntry> entries;
    try {
        entries = services.spooler.enum_printers();
    } catch (const platform::SpoolerError& e) {
        report["error"] = e.what();
        return report;
    }

    for (const auto& entry : entries) {
        Json item = Json::object();
        item["name"] = entry.name;
        item["driver"] = entry.driver;
        item["port"] = entry.port;
        // Each item carries all its keys before the printer is opened, so an unreachable printer
        // keeps status 0, offline false and papers 0.
        item["status"] = 0;
        item["status_text"] = "";
        item["offline"] = false;
        item["papers"] = 0;
        item["error"] = "";
        try {
            platform::PrinterInfo info;
            {
                auto handle = services.spooler.open_printer(entry.name);
                info = handle->info();
            }
            item["status"] = info.status;
            item["offline"] = (info.status & platform::PRINTER_STATUS_OFFLINE) != 0 ||
                              (info.attributes & platform::PRINTER_ATTRIBUTE_WORK_OFFLINE) != 0;
            item["status_text"] = status_text(info.status, info.attributes);
            // When the printer's details give no port, the port from the enumeration is used.
            const std::string& port = info.port.empty() ? entry.port : info.port;
            item["papers"] = paper_pairs(services.spooler, entry.name, port).size();
        } catch (const platform::SpoolerError& e) {
            // Only the text changes on failure: status_text becomes CANNOT_CONNECT and the
            // spooler's message goes into error.
            item["error"] = e.what();
            item["status_text"] = CANNOT_CONNECT;
        }
        report["printers"].push_back(std::move(item));
    }
    try {
        // The default is read after all printers; if it cannot be read, it stays "" and no error
        // is recorded.
        report["default"] = services.spooler.default_printer();
    } catch (const platform::SpoolerError&) {
        report["default"] = "";
    }
    return report;
}

Pairs paper_pairs(platform::Spooler& spooler, const std::string& printer, const std::string& port) {
    // First attempt: names first; a driver without names goes to the second attempt, and
    // names without ids give no pairs (no second attempt follows then).
    try {
        const auto names = spooler.paper_names(printer, port);
        if (!names.empty()) return pair_up(names, spooler.paper_ids(printer, port));
    } catch (const std::exception&) {
        // Any failure of the first attempt leads to the second.
    }
    // Second attempt: both lists once more; a failed fetch ends it with nothing gathered.
    try {
        const auto names = spooler.paper_names(printer, port);
        const auto ids = spooler.paper_ids(printer, port);
        return pair_up(names, ids);
    } catch (const std::exception&) {
        return {};
    }
}

Json get_papers(const PrintServices& services, const Json& printer_name) {
    if (!services.print_available) return Json::array({paper_option(UNAVAILABLE_PAPER, 0)});
    const std::string name = core::strip(core::to_str(printer_name));
    // An empty name and the text "None" are both treated as no printer chosen.
    if (name.empty() || name == "None") return Json::array({paper_option(NO_PRINTER_PAPER, 0)});

    // The follow-printer entry with id 0 is always first, so the list is never empty.
    Json result = Json::array({paper_option(FOLLOW_PRINTER_PAPER, 0)});
    try {
        platform::PrinterInfo info;
        {
            auto handle = services.spooler.open_printer(name);
            info = handle->info();
        }
        for (const auto& [paper, id] : paper_pairs(services.spooler, name, info.port)) {
            result.push_back(paper_option(paper, id));
        }
        // Size 1 means no named papers were found; if the driver then reports a default paper, the
        // list is replaced, e.g. default 9 gives [{DRIVER_DEFAULT_PAPER, 0}, {DRIVER_FIXED_PAPER,
        // 9}].
        if (result.size() == 1 && info.default_paper && *info.default_paper != 0) {
            return Json::array({paper_option(DRIVER_DEFAULT_PAPER, 0),
                                paper_option(DRIVER_FIXED_PAPER, *info.default_paper)});
        }
        return result;
    } catch (const std::exception& e) {
        // Any exception, including failing to open the printer, is reported to the console (or
        // standard output when none is set), and the answer falls back to the single
        // follow-printer entry.
        const std::string line = std::string("获取纸张异常: ") + e.what();
        if (services.console) {
            services.console(line);
        } else {
            std::cout << line << std::endl;
        }
        return Json::array({paper_option(FOLLOW_PRINTER_PAPER, 0)});
    }
}

}  // namespace vornel::printing
