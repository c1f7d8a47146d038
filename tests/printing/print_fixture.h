// A fake spooler on a fake clock with one printer, and the print log as a list of lines.
#pragma once

#include "core/clock.h"
#include "core/testing/fake_clock.h"
#include "platform/testing/fake_spooler.h"
#include "printing/printing.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace vornel::printing::testing {

using platform::FakeSpooler;

inline FakeSpooler::Printer office_printer() {
    FakeSpooler::Printer p;
    p.name = "Office";
    p.driver = "Office Driver";
    p.port = "ipp://printer.local/ipp/print";
    p.paper_names = {"Letter", "A4", "A3"};
    p.paper_ids = {1, 9, 8};
    p.caps = {4960, 7014, 600, 600};
    p.caps_by_paper[8] = {7016, 9920, 600, 600};
    p.default_paper = 9;
    return p;
}

class PrintFixture : public ::testing::Test {
  protected:
    PrintFixture() : spooler(clock) {
        spooler.add_printer(office_printer());
        spooler.set_default("Office");
    }

    PrintServices services(bool available = true) {
        return {spooler, clock, available, console_sink()};
    }

    LogFunc log_sink() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex);
            log.push_back(line);
        };
    }
    LogFunc console_sink() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex);
            console.push_back(line);
        };
    }

    core::FakeClock clock;
    FakeSpooler spooler;
    std::mutex mutex;
    std::vector<std::string> log;
    std::vector<std::string> console;
};

}  // namespace vornel::printing::testing
