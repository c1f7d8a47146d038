// The assistant's local services as the shell binds them.
#include "assistant/intent/classifier.h"
#include "assistant/knowledge/knowledge.h"
#include "shell/assistant_services.h"
#include "shell/context.h"

#include <gtest/gtest.h>

namespace vornel::shell {
namespace {

TEST(AssistantServices, TheLookupsReachTheClassifierAndTheKnowledgeBase) {
    const recognition::AssistantLookups& lookups = program_assistant_lookups();
    // A hand rule's hit needs no model file.
    const core::Json hit = lookups.classify("打印机脱机了");
    EXPECT_EQ(hit["title"], "打印机脱机");
    EXPECT_EQ(hit["score"], 1.0);
    EXPECT_EQ(lookups.answer("打印机脱机怎么办"), assistant::knowledge::answer("打印机脱机怎么办"));
    EXPECT_NE(lookups.answer("打印机脱机怎么办"), "");

    // A context that nobody bound stands in with no lookups at all.
    AppContext ctx;
    EXPECT_TRUE(ctx.assistant_lookups_ref().classify("打印机脱机了").is_null());
    ctx.assistant_lookups = &lookups;
    EXPECT_EQ(ctx.assistant_lookups_ref().classify("打印机脱机了")["title"], "打印机脱机");
}

TEST(AssistantServices, RelatedFallsBackOnTheRegisteredClassifier) {
    // Find a rule sentence that the knowledge search itself does not place.
    const char* sentences[] = {"uSb不认", "偏移累计了", "很卡", "斋条", "时区", "留白", "楷书"};
    const char* fallback = nullptr;
    assistant::knowledge::set_intent_classifier({});
    for (const char* s : sentences) {
        if (assistant::knowledge::related(s).empty()) {
            fallback = s;
            break;
        }
    }
    if (!fallback) GTEST_SKIP() << "every sentence is found by the knowledge search itself";
    register_intent_classifier();
    const auto related = assistant::knowledge::related(fallback);
    assistant::knowledge::set_intent_classifier({});
    ASSERT_EQ(related.size(), 1u) << fallback;
    const std::optional<assistant::local_intent::IntentHit> hit =
        assistant::local_intent::classify(fallback);
    ASSERT_TRUE(hit);
    EXPECT_EQ(related[0]->title, hit->title);
}

TEST(AssistantServices, TheKnowledgeBaseTakesEveryClassifierHitButAnAmbiguousOne) {
    using assistant::local_intent::IntentHit;
    struct Case {
        IntentHit hit;
        std::optional<std::string> title;
    };
    const Case cases[] = {
        {{"打印机脱机", 1.0, true, "", 0.0, 1.0, false}, "打印机脱机"},         // hand rule
        {{"刷新二维码", 0.92, true, "", 0.0, 1.0, false}, "刷新二维码"},        // long keyword
        {{"系统要求", 0.31, false, "打印流程", 0.2, 0.11, false}, "系统要求"},  // weak, clear lead
        {{"系统要求", 0.30, false, "打印流程", 0.29, 0.01, true}, std::nullopt},  // neck and neck
    };
    for (const Case& c : cases)
        EXPECT_EQ(related_title(c.hit), c.title) << c.hit.title << ' ' << c.hit.score;
}

}  // namespace
}  // namespace vornel::shell
