// The intent model trainer: documents, idf, quantised centroids, the written file, the
// command and the file the build generates.
#include "assistant/intent/trainer.h"
#include "core/base64.h"
#include "core/fs.h"
#include "core/text.h"
#include "knowledge_fixtures.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vornel::assistant::local_intent::trainer {
namespace {

using core::Json;

std::string decoded(const Json& model, std::size_t i) {
    return core::base64_decode(model["vectors"][i].get<std::string>());
}

TEST(TrainerDocuments, BuildTitleKeysAnswerAndVariants) {
    const test::FixtureKnowledge source({{{" k1 ", "", "x", "k2"}, " T ", "ans"}});
    const auto docs = documents(source);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].label, "T");
    // Title three times, the kept keys twice, the answer, then seven variants per key of 2 to
    // 20 characters ("x" has none).
    EXPECT_EQ(docs[0].text,
              "T T T k1 x k2 k1 x k2 ans "
              "k1 我想k1 k1怎么办 怎么k1 能不能k1 k1在哪 请问k1 "
              "k2 我想k2 k2怎么办 怎么k2 能不能k2 k2在哪 请问k2");
}

TEST(TrainerDocuments, TitlesDecideTheLabels) {
    const test::FixtureKnowledge source({{{"k"}, "", "no title"},
                                         {{}, " \u3000", "blank title"},
                                         {{}, "同名", "first"},
                                         {{}, "同名", "second"}});
    const auto docs = documents(source);
    ASSERT_EQ(docs.size(), 3u);  // the untitled entry has no label
    EXPECT_EQ(docs[0].label, "");
    EXPECT_EQ(docs[1].label, "同名");
    EXPECT_EQ(docs[2].label, "同名");
    const Json model = train(source);
    EXPECT_EQ(model["labels"], Json({"", "同名", "同名"}));
    EXPECT_EQ(model["vectors"].size(), 3u);
    EXPECT_NE(model["vectors"][1], model["vectors"][2]);  // each has its own centroid
}

TEST(TrainerDocuments, KeyAndAnswerCuts) {
    std::vector<std::string> keys;
    for (int i = 1; i <= 14; ++i) keys.push_back("键" + std::to_string(100 + i));
    keys.insert(keys.begin(), "单");                      // one character: no variants
    keys.insert(keys.begin() + 1, std::string(21, 'z'));  // 21 characters: no variants
    keys.insert(keys.begin() + 2, std::string(20, 'y'));  // 20 characters: variants
    std::string answer;
    for (int i = 0; i < 200; ++i) answer += (i < 160 ? "答" : "尾");
    const test::FixtureKnowledge source({{keys, "题", answer}});
    const std::string doc = documents(source)[0].text;
    // The first 12 kept keys are 单, z×21, y×20 and 键101..键109: 10 of them give variants.
    EXPECT_EQ(core::count(doc, "请问"), 10u);
    EXPECT_TRUE(core::contains(doc, "请问" + std::string(20, 'y')));
    EXPECT_TRUE(core::contains(doc, "请问键109"));
    EXPECT_FALSE(core::contains(doc, "请问键110"));
    EXPECT_FALSE(core::contains(doc, "请问单"));
    EXPECT_FALSE(core::contains(doc, "请问z"));
    // Every key enters the joined keys, twice.
    EXPECT_EQ(core::count(doc, "键114"), 2u);
    EXPECT_EQ(core::count(doc, "单"), 2u);
    // The answer enters with its first 160 characters.
    EXPECT_EQ(core::count(doc, "答"), 160u);
    EXPECT_FALSE(core::contains(doc, "尾"));
}

TEST(Trainer, OneEntryTitledAByHand) {
    const Json model = train(test::FixtureKnowledge({{{}, "a", ""}}));
    EXPECT_EQ(model["version"], 2);
    EXPECT_EQ(model["dim"], 384);
    EXPECT_EQ(model["labels"], Json({"a"}));
    // The document normalises to "aaa": buckets 172 (a), 55 (aa), 226 (aaa), held by the one
    // document; every other bucket by none.
    ASSERT_EQ(model["idf"].size(), 384u);
    for (std::size_t i = 0; i < 384; ++i) {
        const bool held = i == 172 || i == 55 || i == 226;
        EXPECT_EQ(model["idf"][i].get<double>(), held ? 1.0 : 1.693147) << i;
    }
    const std::string blob = decoded(model, 0);
    ASSERT_EQ(blob.size(), 384u);
    for (std::size_t i = 0; i < 384; ++i) {
        const int expected = i == 172 ? 255 : i == 55 ? 230 : i == 226 ? 189 : 128;
        EXPECT_EQ(static_cast<unsigned char>(blob[i]), expected) << i;
    }
    EXPECT_EQ(model["scales"], Json({0.00574581}));
}

TEST(Trainer, NoEntriesAndEmptyDocuments) {
    const Json none = train(test::FixtureKnowledge());
    std::string idf;
    for (int i = 0; i < 384; ++i) idf += (i ? ",1.693147" : "1.693147");
    EXPECT_EQ(model_text(none), "{\"version\":2,\"dim\":384,\"labels\":[],\"idf\":[" + idf +
                                    "],\"vectors\":[],\"scales\":[]}");

    // 513 documents that normalise to empty text: all count in total, none holds a bucket.
    const Json empty =
        train(test::FixtureKnowledge(std::vector<KnowledgeEntry>(513, {{"！"}, "？", "。"})));
    EXPECT_EQ(empty["labels"].size(), 513u);
    EXPECT_EQ(empty["idf"][0].get<double>(), 7.242223);
    EXPECT_EQ(empty["idf"][383].get<double>(), 7.242223);
    EXPECT_EQ(empty["scales"][0].get<double>(), 0.00787402);
    EXPECT_EQ(decoded(empty, 512), std::string(384, static_cast<char>(128)));
}

TEST(Trainer, TheBuiltinBaseGivesFullCentroidsAndTheSameBytesTwice) {
    const Json model = train(builtin_knowledge());
    EXPECT_EQ(model["labels"].size(), knowledge::KNOWLEDGE.size());
    EXPECT_EQ(model["idf"].size(), 384u);
    for (std::size_t i = 0; i < model["vectors"].size(); ++i) {
        const std::string blob = decoded(model, i);
        ASSERT_EQ(blob.size(), 384u);
        int low = 255, high = 0;
        for (char c : blob) {
            low = std::min(low, static_cast<int>(static_cast<unsigned char>(c)));
            high = std::max(high, static_cast<int>(static_cast<unsigned char>(c)));
        }
        EXPECT_GE(low, 128) << i;
        EXPECT_EQ(high, 255) << i;
        EXPECT_GT(model["scales"][i].get<double>(), 0.0);
    }
    EXPECT_EQ(model_text(model), model_text(train(builtin_knowledge())));
}

TEST(Trainer, TheClassifierRanksEachTrainedTitleFirstForItsOwnWords) {
    const test::FixtureKnowledge source(
        {{{"打印机驱动", "驱动安装"}, "驱动", "安装打印机驱动的步骤。"},
         {{"手机扫码", "手机连接"}, "手机访问", "用手机扫码打开页面。"},
         {{"字体大小", "字号"}, "字体设置", "在右侧调整字体。"}});
    test::TempDir dir("intent-train");
    const auto out = dir / "local_intent_model.json";
    EXPECT_EQ(train_to_file(source, out), 3u);
    ModelCache cache(out);
    EXPECT_EQ(_rank("驱动安装不了", cache, source)[0].second, "驱动");
    EXPECT_EQ(_rank("手机连接", cache, source)[0].second, "手机访问");
    EXPECT_EQ(_rank("字号太大", cache, source)[0].second, "字体设置");
}

TEST(Trainer, TheBuildsModelFileIsWhatTheTrainerComputesNow) {
    EXPECT_EQ(core::read_file(VORNEL_BUILT_INTENT_MODEL), model_text(train(builtin_knowledge())));
}

// Runs the command from a copy in a folder of its own, which is the folder it writes into.
struct CommandRun {
    int status;
    std::string out, err;
};
CommandRun run_copy(const test::TempDir& dir) {
    const auto program = dir / "train_local_intent";
    std::filesystem::copy_file(VORNEL_TRAINER_PROGRAM, program);
    const std::string line = "'" + program.string() + "' >'" + (dir / "out").string() + "' 2>'" +
                             (dir / "err").string() + "'";
    const int raw = std::system(line.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::read_file_or_empty(dir / "out"),
            test::read_file_or_empty(dir / "err")};
}

TEST(TrainerCommand, WritesTheModelBesideItselfAndReportsIt) {
    test::TempDir dir("intent-command");
    std::filesystem::create_directory(dir / "assistant");
    const CommandRun run = run_copy(dir);
    const auto out = dir / "assistant" / "local_intent_model.json";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "trained " + std::to_string(knowledge::KNOWLEDGE.size()) + " labels -> " +
                           out.string() + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(core::read_file(out), model_text(train(builtin_knowledge())));
}

TEST(TrainerCommand, AFileThatCannotBeWrittenFailsWithStatusOne) {
    test::TempDir dir("intent-command");  // no assistant/ folder to write into
    const CommandRun run = run_copy(dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("local_intent_model.json"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "assistant"));
}

}  // namespace
}  // namespace vornel::assistant::local_intent::trainer
