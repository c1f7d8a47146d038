// One chat turn through assistant_chat, beside the floor of the same work done alone in the
// same run: a cache hit beside text_key and get_text; a turn the small talk answers beside
// the small talk alone; a turn that takes the whole local road to a cloud turn whose fake ask
// answers at once beside that ask alone. Each with 0, 50 and 200 stored templates (every one
// with a 1 MB background image), the turns naming the first of them, in a store on disk.
//
// Then a cache hit with one template of a 0, 1 MB and 8 MB background, the template hash kept
// between turns beside the same hit hashing the template on every turn.
//
// Prints p50 and p99 in milliseconds for each pair and the ratio of the medians.
#include "assistant/chat/dispatcher.h"
#include "assistant/conversation/conversation.h"
#include "assistant/guards/cloud_guard.h"
#include "assistant/reply_tables/reply_tables.h"
#include "bench_support.h"
#include "core/clock.h"
#include "core/json.h"
#include "store/database.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace vornel;
using core::Json;

constexpr int RUNS = 300;

Json template_record(int index) {
    return Json{
        {"id", "t" + std::to_string(index)},
        {"name", "牌位" + std::to_string(index)},
        {"bg_color", "#fff"},
        {"text_color", "#000"},
        {"width_cm", 20},
        {"height_cm", 50},
        {"fields", Json::array({Json{{"id", "name"}, {"label", "姓名"}, {"default", "张三"}},
                                Json{{"id", "addr"}, {"label", "地址"}}})},
        {"bg_image", "data:image/png;base64," + std::string(1 << 20, 'A')}};
}

bench::Figures measure(const std::function<void()>& fn) {
    std::vector<double> times;
    for (int i = 0; i < RUNS; ++i) times.push_back(bench::time_once(fn));
    return bench::figures(times);
}

void print(const char* what, int templates, const bench::Figures& turn,
           const bench::Figures& floor) {
    std::printf(
        "%-22s %4d templates  turn p50 %8.3f p99 %8.3f | floor p50 %8.3f p99 %8.3f | "
        "ratio %.2f\n",
        what, templates, turn.median, turn.p99, floor.median, floor.p99,
        floor.median > 0 ? turn.median / floor.median : 0.0);
}

void run(const fs::path& root, int count) {
    const fs::path folder = root / ("store" + std::to_string(count));
    fs::create_directories(folder / "data");
    store::DatabaseCore db((folder / "data" / "vornel_data.db").string(), folder.string(),
                           folder.string());
    for (int i = 0; i < count; ++i) db.save_template(template_record(i));

    assistant::cloud_guard::CloudGuard guard(core::system_clock());
    assistant::conversation::ConversationState memory;
    assistant::chat::ChatNeighbours n;
    assistant::chat::bind_chat_neighbours(n, memory, &db);
    const Json settings = Json::object();
    n.get_setting = [&settings](const std::string& key) { return core::member(settings, key); };
    n.load_config = [] {
        return Json{{"provider", "deepseek"}, {"model", "deepseek-flash"}, {"cloud_only", false}};
    };
    n.ask = [](const std::string&, const Json&, const Json&) {
        return Json{{"action", "answer"}, {"args", {{"text", "可以在模板设置里修改。"}}}};
    };
    n.log_miss = {};  // no log file per turn
    assistant::chat::ChatStages stages;
    stages.cloud_turn = [&n](const std::string& text, const Json& context, const Json& history,
                             const assistant::permissions::AssistantPolicy&, bool) {
        assistant::conversation::set_source("cloud");
        const Json action = n.ask(text, context, history);
        return Json{{"ok", true}, {"action", "answer"}, {"message", action["args"]["text"]}};
    };
    assistant::chat::ChatPipeline pipeline(n, memory, guard, folder / "data", stages);

    const Json context{{"page", "editor"}, {"template_id", count > 0 ? "t0" : ""}};

    // A question no local stage answers, so that its first turn reaches the cloud turn and
    // stores the answer.
    std::string question;
    for (const char* candidate :
         {"牌位上的字为什么竖着写", "请帮我看看这个问题", "说明一下这个", "嗯嗯这个是什么意思呢"}) {
        if (pipeline.assistant_chat(candidate, context, nullptr, true)["_source"] == "cloud") {
            question = candidate;
            break;
        }
    }
    if (question.empty()) std::fprintf(stderr, "no question reaches the cloud turn\n");
    pipeline.assistant_chat(question, context);
    const Json hit = pipeline.assistant_chat(question, context);
    if (hit["_source"] != "cache")
        std::fprintf(stderr, "no cache hit: %s\n", core::dumps(hit).c_str());
    const auto hit_turn = measure([&] { pipeline.assistant_chat(question, context); });
    const auto hit_floor = measure(
        [&] { guard.get_text(assistant::cloud_guard::CloudGuard::text_key(question, context)); });
    print("cache hit", count, hit_turn, hit_floor);
    // The same floor with the key over the whole cache context (the template, model and
    // conversation tokens): the part of a hit that reads and hashes the named template.
    const auto key_floor = measure([&] {
        guard.get_text(assistant::cloud_guard::CloudGuard::text_key(
            question, pipeline._assistant_cache_context(context)));
    });
    print("cache hit (token key)", count, hit_turn, key_floor);

    // A local handler's turn: the small talk's greeting.
    const char* greeting = "你好";
    if (pipeline.assistant_chat(greeting, context)["_source"] != "local")
        std::fprintf(stderr, "the greeting is not answered locally\n");
    const auto local_turn = measure([&] { pipeline.assistant_chat(greeting, context); });
    const auto local_floor = measure([&] {
        assistant::reply_tables::_assistant_smalltalk(greeting, nullptr, context,
                                                      memory._assistant_last_turn());
    });
    print("local handler", count, local_turn, local_floor);

    // The whole local road to the cloud turn (forced: no cache, no join).
    const auto road_turn =
        measure([&] { pipeline.assistant_chat(question, context, nullptr, true); });
    const auto road_floor = measure([&] { n.ask(question, context, nullptr); });
    print("local road to ask", count, road_turn, road_floor);
}

// A cache hit with one stored template whose background is `background` bytes, the template
// hash kept between turns (the store's templates generation bound) beside the same hit with
// the hash taken afresh on every turn (no generation: the template read and hashed).
void run_background(const fs::path& root, std::size_t background) {
    const fs::path folder = root / ("bg" + std::to_string(background));
    fs::create_directories(folder / "data");
    store::DatabaseCore db((folder / "data" / "vornel_data.db").string(), folder.string(),
                           folder.string());
    Json tmpl = template_record(0);
    tmpl["bg_image"] = background == 0 ? std::string()
                                       : "data:image/png;base64," + std::string(background, 'A');
    db.save_template(tmpl);

    const auto hit_time = [&](bool keep_hash) {
        assistant::cloud_guard::CloudGuard guard(core::system_clock());
        assistant::conversation::ConversationState memory;
        assistant::chat::ChatNeighbours n;
        assistant::chat::bind_chat_neighbours(n, memory, &db);
        if (!keep_hash) n.templates_generation = {};
        n.get_setting = [](const std::string&) { return Json(); };
        n.load_config = [] {
            return Json{{"provider", "deepseek"}, {"model", "deepseek-flash"}, {"cloud_only", false}};
        };
        n.log_miss = {};
        assistant::chat::ChatStages stages;
        stages.cloud_turn = [](const std::string&, const Json&, const Json&,
                               const assistant::permissions::AssistantPolicy&, bool) {
            assistant::conversation::set_source("cloud");
            return Json{{"ok", true}, {"action", "answer"}, {"message", "可以在模板设置里修改。"}};
        };
        assistant::chat::ChatPipeline pipeline(n, memory, guard, folder / "data", stages);
        const Json context{{"page", "editor"}, {"template_id", "t0"}};
        const char* question = "牌位上的字为什么竖着写";
        pipeline.assistant_chat(question, context);
        if (pipeline.assistant_chat(question, context)["_source"] != "cache")
            std::fprintf(stderr, "no cache hit with a %zu-byte background\n", background);
        return measure([&] { pipeline.assistant_chat(question, context); });
    };
    const bench::Figures kept = hit_time(true);
    const bench::Figures hashed = hit_time(false);
    std::printf(
        "cache hit, background %8zu bytes  hash kept p50 %8.3f p99 %8.3f | hashed every turn "
        "p50 %8.3f p99 %8.3f | ratio %.2f\n",
        background, kept.median, kept.p99, hashed.median, hashed.p99,
        kept.median > 0 ? hashed.median / kept.median : 0.0);
}

}  // namespace

int main() {
    const fs::path root =
        fs::temp_directory_path() / ("vornel-chat-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    // The peer of a hit is a no-op bridge call: bench/platform/bridge_bench measures it.
    for (const std::size_t background : {std::size_t{0}, std::size_t{1} << 20, std::size_t{8} << 20})
        run_background(root, background);
    for (const int count : {0, 50, 200}) run(root, count);
    fs::remove_all(root);
    return 0;
}
