// The where-to-click answers per named page: the page name selects a table, and the table
// answers with its first entry whose words occur in the question, else its overview.
#include "assistant/reply_tables/detail.h"
#include "assistant/reply_tables/reply_tables.h"

namespace vornel::assistant::reply_tables {

namespace {

using detail::contains_any;

// Batch rows present mean the batch window is in front, whatever page lies under it.
const PageTable* select_table(std::string_view page, bool batch_rows_present) {
    if (batch_rows_present || contains_any(page, BATCH_PAGE_WORDS)) return &BATCH_WINDOW_TABLE;
    if (contains_any(page, HISTORY_PAGE_WORDS)) return &HISTORY_TABLE;
    if (contains_any(page, SETTINGS_PAGE_WORDS)) return &SETTINGS_TABLE;
    if (contains_any(page, TEMPLATE_PAGE_WORDS)) return &TEMPLATE_MANAGEMENT_TABLE;
    if (contains_any(page, PRINT_PAGE_WORDS)) return &PRINT_PAGE_TABLE;
    if (contains_any(page, FEEDBACK_PAGE_WORDS)) return &VERSION_FEEDBACK_TABLE;
    return nullptr;
}

}  // namespace

std::optional<core::Json> page_answer(std::string_view question, std::string_view page,
                                      bool batch_rows_present) {
    const PageTable* table = select_table(page, batch_rows_present);
    if (table == nullptr) return std::nullopt;
    for (const WordsAnswer& entry : table->entries) {
        if (contains_any(question, entry.words)) {
            return detail::message_reply("answer", std::string(entry.answer));
        }
    }
    return detail::message_reply("answer", std::string(table->overview));
}

}  // namespace vornel::assistant::reply_tables
