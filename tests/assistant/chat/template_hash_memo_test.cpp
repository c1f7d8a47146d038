// The answer-cache key's template hash over a real store: kept while no template is written,
// computed afresh after any write to the templates (from any thread), and always the value
// the template itself gives.
#include "assistant/chat/cache_context.h"
#include "core/json.h"
#include "store/database.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace vornel::assistant::chat {
namespace {

using core::Json;

// Builds a one-field template in which only the id and the bg_image string vary, so each write
// below can change just the background or add another template.
Json tablet(const std::string& id, const std::string& background) {
    return Json{{"id", id},
                {"name", "牌位" + id},
                {"bg_color", "#fff"},
                {"text_color", "#000"},
                {"fields", Json::array({Json{{"id", "name"}, {"label", "姓名"}}})},
                {"bg_image", background}};
}

// A temporary database with two neighbour sets over it: both route get_template to the database
// and count every call in reads, and only counted exposes the templates generation that lets the
// memo skip work.
struct Store {
    test::TempDir dir{"template-memo"};
    store::DatabaseCore db{(dir.path() / "vornel_data.db").string(), dir.path().string(),
                           dir.path().string()};
    int reads = 0;
    ChatNeighbours counted;  // with the generation: the memo applies
    ChatNeighbours plain;    // without: hashed every turn

    Store() {
        for (ChatNeighbours* n : {&counted, &plain}) {
            n->get_template = [this](const std::string& id) {
                ++reads;
                return db.get_template_by_text_id(id);
            };
            n->load_config = [] { return Json::object(); };
        }
        counted.templates_generation = [this] { return db.templates_generation(); };
    }
};

TEST(TemplateHashMemo, KeptUntilATemplateIsWrittenAndAlwaysTheTemplatesOwnValue) {
    Store s;
    // The background is the data-URL prefix plus 1 << 20 (1048576) bytes of 'A', so the first turn
    // hashes a large template.
    s.db.save_template(tablet("t1", "data:image/png;base64," + std::string(1 << 20, 'A')));
    TemplateHashMemo memo;
    const Json context{{"page", "editor"}, {"template_id", "t1"}};
    const auto with_memo = [&] { return _assistant_cache_context(s.counted, context, &memo); };
    // fresh passes no memo and its neighbours have no generation, so it hashes on every call and
    // serves as the reference value.
    const auto fresh = [&] { return _assistant_cache_context(s.plain, context); };

    const Json first = with_memo();
    ASSERT_TRUE(first.contains("_template_hash"));
    EXPECT_EQ(first, fresh());
    // Reset here so that only the reads of the second memo turn are counted.
    s.reads = 0;
    EXPECT_EQ(with_memo(), first);
    EXPECT_EQ(s.reads, 0) << "a turn with no template written reads no template";

    struct Write {
        const char* what;
        std::function<void()> run;
    } writes[] = {
        {"another background", [&] { s.db.save_template(tablet("t1", "data:image/png;base64,B")); }},
        {"another template", [&] { s.db.save_template(tablet("t2", "")); }},
        {"a write on another thread",
         [&] {
             // The write runs on another thread and is joined before the next turn, so the memo
             // has to notice a generation change made off the test thread.
             std::thread([&] { s.db.save_template(tablet("t1", "data:image/png;base64,C")); })
                 .join();
         }},
        {"the template deleted", [&] { s.db.delete_template("t1"); }},
    };
    // Each kind of write must cost exactly one template read on the following turn and still give
    // the same context as a fresh hash.
    for (const Write& w : writes) {
        w.run();
        s.reads = 0;
        const Json after = with_memo();
        EXPECT_EQ(s.reads, 1) << w.what;
        EXPECT_EQ(after, fresh()) << w.what;
    }
    // After the last write deleted t1, the context carries no template hash at all.
    EXPECT_FALSE(with_memo().contains("_template_hash"));
}

TEST(TemplateHashMemo, KeepsABoundedNumberOfTemplates) {
    Store s;
    TemplateHashMemo memo;
    // Saves TEMPLATE_HASH_MEMO plus one templates and hashes them from t0 upward, one more than
    // the memo keeps, so t0 is the oldest entry when the memo is full.
    for (std::size_t i = 0; i <= TEMPLATE_HASH_MEMO; ++i)
        s.db.save_template(tablet("t" + std::to_string(i), "x"));
    for (std::size_t i = 0; i <= TEMPLATE_HASH_MEMO; ++i)
        _assistant_cache_context(s.counted, Json{{"template_id", "t" + std::to_string(i)}}, &memo);
    // t1 must still be kept and cost no read, while t0 was dropped and costs exactly one.
    s.reads = 0;
    // The newest are kept; the oldest was dropped and is read again.
    _assistant_cache_context(s.counted, Json{{"template_id", "t1"}}, &memo);
    EXPECT_EQ(s.reads, 0);
    _assistant_cache_context(s.counted, Json{{"template_id", "t0"}}, &memo);
    EXPECT_EQ(s.reads, 1);
}

}  // namespace
}  // namespace vornel::assistant::chat
