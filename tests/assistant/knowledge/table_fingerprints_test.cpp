// The constant tables of the workflows, the button labels and the capability catalogue,
// fingerprinted as a whole: a changed word anywhere in them changes the digest.
#include "assistant/knowledge/capabilities.h"
#include "assistant/knowledge/decision_tree.h"
#include "assistant/knowledge/ui_map.h"

#include "core/digest.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornel::assistant {
namespace {

// One line per workflow (id, title, start, priority, keywords) and one per node (id, form,
// text, options as keys>next), tab-separated.
std::string workflow_rows() {
    std::vector<std::string> lines;
    for (const auto& [id, w] : decision_tree::WORKFLOWS) {
        lines.push_back(id + "\t" + w.title + "\t" + w.start + "\t" + (w.priority ? "1" : "0") +
                        "\t" + core::join(w.keywords, "|"));
        for (const auto& [node_id, node] : w.nodes) {
            std::vector<std::string> options;
            for (const auto& option : node.options) {
                options.push_back(core::join(option.keys, "|") + ">" + option.next.value_or(""));
            }
            lines.push_back("  " + node_id + "\t" + (node.question ? "question" : "result") + "\t" +
                            (node.question ? *node.question : node.result.value_or("")) + "\t" +
                            core::join(options, ";"));
        }
    }
    return core::join(lines, "\n");
}

TEST(TableFingerprints, Workflows) {
    EXPECT_EQ(core::sha256_hex(workflow_rows()),
              "0a80e305a984b2a2e8d8892b4798122f23d0ce2feed261780edcc896b25a94ca");
}

TEST(TableFingerprints, ControlAliases) {
    std::vector<std::string> rows;
    for (const auto& [key, aliases] : ui_map::CONTROL_ALIASES)
        rows.push_back(key + "\t" + core::join(aliases, "|"));
    EXPECT_EQ(core::sha256_hex(core::join(rows, "\n")),
              "674ceca3d9d01f75a370452740f09e60191edb39840b5c8f83baa9c5f7976571");
}

TEST(TableFingerprints, Capabilities) {
    std::vector<std::string> rows;
    for (const auto& c : capabilities::CAPABILITIES) {
        rows.push_back(c.id + "\t" + c.name + "\t" + core::join(c.phrases, "|") + "\t" +
                       c.description);
    }
    EXPECT_EQ(core::sha256_hex(core::join(rows, "\n")),
              "b8f2c7de50e01eed12139439c912d9bc24a82193f38351e3599e60554e6a25a4");
}

}  // namespace
}  // namespace vornel::assistant
