// The model file, its cache and the ranking, on fixture files.
#include "assistant/intent/local_intent.h"
#include "core/base64.h"
#include "core/json.h"
#include "knowledge_fixtures.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace vornel::assistant::local_intent {
namespace {

using core::Json;

// A centroid of dim bytes, 128 (zero) except the given buckets.
std::string vector_text(std::int64_t dim, std::vector<std::pair<std::int64_t, int>> bytes) {
    std::string blob(static_cast<std::size_t>(dim), static_cast<char>(128));
    for (auto [idx, value] : bytes) blob[static_cast<std::size_t>(idx)] = static_cast<char>(value);
    return core::base64_encode(blob);
}

class ModelFile : public ::testing::Test {
  protected:
    std::filesystem::path write(const std::string& text) {
        test::write_file(path_, text);
        return path_;
    }
    std::filesystem::path write(const Json& model) { return write(core::dumps(model)); }
    RankedList rank(std::string_view text, const Json& model) {
        ModelCache cache(write(model));
        return _rank(text, cache, plain_);
    }

    test::TempDir dir_{"intent-model"};
    std::filesystem::path path_ = dir_ / "local_intent_model.json";
    test::FixtureKnowledge plain_;  // no typos, no aliases: the text reaches the features as is
};

TEST_F(ModelFile, EachUnreadableFileFailsItsStepAndNothingIsCached) {
    struct Case {
        const char* name;
        std::string text;
        const char* step;
    };
    const std::string ok_vector = "\"" + vector_text(4, {}) + "\"";
    const Case cases[] = {
        {"not UTF-8", "{\"labels\":[\"\xff\"]}", "reading"},
        {"byte-order mark", "\xef\xbb\xbf{}", "parsing"},
        {"not JSON", "{\"dim\":", "parsing"},
        {"not an object", "[1,2]", "parsing"},
        {"dim as text", "{\"dim\":\"many\"}", "reading dim"},
        {"dim as list", "{\"dim\":[384]}", "reading dim"},
        {"dim NaN", "{\"dim\":NaN}", "reading dim"},
        {"dim below 1", "{\"dim\":-3}", "reading dim"},
        {"dim truncated to 0", "{\"dim\":0.5}", "reading dim"},
        {"dim too large", "{\"dim\":1048577}", "reading dim"},
        {"vector not text", "{\"vectors\":[" + ok_vector + ",5]}", "decoding vector 1"},
        {"vector not ASCII", "{\"vectors\":[\"gICA\u00e9gA==\"]}", "decoding vector 0"},
        {"vector padding", "{\"vectors\":[\"gICAg\"]}", "decoding vector 0"},
        {"labels not a list", "{\"labels\":\"abc\"}", "reading labels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelCache cache(write(c.text));
        try {
            _rank("a", cache, plain_);
            ADD_FAILURE() << "no error";
        } catch (const IntentModelError& e) {
            EXPECT_EQ(e.step, c.step);
            EXPECT_EQ(e.path, path_);
        }
        EXPECT_EQ(cache.loaded(), nullptr);
        // The same cache reads the file again once it is sound.
        write(Json{{"labels", {"x"}}, {"vectors", {vector_text(384, {{172, 255}})}}});
        EXPECT_EQ(_rank("a", cache, plain_).size(), 1u);
    }
}

TEST_F(ModelFile, AMissingFileFailsEveryCallUntilItIsWritten) {
    ModelCache cache(path_);
    for (int i = 0; i < 2; ++i) {
        try {
            _rank("a", cache, plain_);
            ADD_FAILURE() << "no error";
        } catch (const IntentModelError& e) {
            EXPECT_EQ(e.step, "reading");
            EXPECT_NE(std::string(e.what()).find(path_.string()), std::string::npos);
        }
    }
    // Loading comes first: a text with nothing to count fails as well.
    EXPECT_THROW(_rank(" ！", cache, plain_), IntentModelError);
    write(Json{{"labels", {"x"}}, {"vectors", {vector_text(384, {})}}});
    EXPECT_TRUE(_rank(" ！", cache, plain_).empty());
    const auto first = cache.loaded();
    ASSERT_NE(first, nullptr);
    // Published once: a rewritten file is not read again.
    write(std::string("not json"));
    EXPECT_EQ(cache.load(), first);
}

TEST_F(ModelFile, ScoresAreDotProductsWithTheDequantisedCentroidOverTheQueryNorm) {
    // "ab": a, b and ab once each; idf 2.0 on a, 0.5 on b, and the list is shorter than dim.
    const std::int64_t a = _bucket("a", 384), b = _bucket("b", 384), ab = _bucket("ab", 384);
    ASSERT_LT(a, b);
    ASSERT_LT(b, ab);
    Json idf = Json::array();  // ends between b and ab: ab weighs 1.0
    for (std::int64_t i = 0; i <= b; ++i) idf.push_back(i == a ? 2.0 : 0.5);
    const Json model = {
        {"dim", 384},
        {"labels", {"first", "second"}},
        {"idf", idf},
        {"vectors", {vector_text(384, {{a, 228}, {b, 28}}), vector_text(384, {{ab, 138}})}},
        {"scales", {0.25, "0.5"}}};  // a real in text form is read as a real
    const RankedList ranked = rank("ab", model);
    const double qa = 2.0, qb = 0.5, qab = 1.0;
    const double norm = std::sqrt(qa * qa + qb * qb + qab * qab);  // in bucket order
    ASSERT_EQ(ranked.size(), 2u);
    EXPECT_EQ(ranked[0].second, "first");
    EXPECT_EQ(ranked[0].first, (qa * 100.0 * 0.25 + qb * -100.0 * 0.25) / norm);
    EXPECT_EQ(ranked[1], (std::pair<double, std::string>((qab * 10.0 * 0.5) / norm, "second")));
}

TEST_F(ModelFile, AbsentKeysFallBackAndDisagreeingLengthsRankUpToTheShortest) {
    const std::int64_t a = _bucket("a", 384);
    // No dim, idf or scales: 384 buckets of weight 1.0, each label's scale 1.0.
    RankedList ranked = rank(
        "a",
        Json{{"labels", {"x", "y", "no vector"}},
             {"vectors", {vector_text(384, {{a, 130}}), vector_text(4, {}) /* ends before a */}}});
    EXPECT_EQ(ranked, (RankedList{{2.0, "x"}, {0.0, "y"}}));
    // dim null or 0 is 384 too; a real dim is cut to its integer part.
    for (const Json& dim : {Json(nullptr), Json(0), Json(384.9), Json("384")}) {
        SCOPED_TRACE(core::dumps(dim));
        ranked = rank(
            "a",
            Json{{"dim", dim}, {"labels", {"x"}}, {"vectors", {vector_text(384, {{a, 129}})}}});
        EXPECT_EQ(ranked, (RankedList{{1.0, "x"}}));
    }
    // No labels: nothing to rank.
    EXPECT_TRUE(rank("a", Json{{"vectors", {vector_text(384, {{a, 129}})}}}).empty());
    // Line breaks and other ASCII outside the alphabet are skipped by the decoding.
    const std::string broken = vector_text(384, {{a, 129}}).insert(100, "\n\r\t").insert(3, " ");
    EXPECT_EQ(rank("a", Json{{"labels", {"x"}}, {"vectors", {broken}}}), (RankedList{{1.0, "x"}}));
}

TEST_F(ModelFile, EqualScoresKeepFileOrderAndATitleTwiceRanksTwice) {
    const std::int64_t a = _bucket("a", 384);
    const Json model = {{"labels", {"p", "q", "p", "r"}},
                        {"vectors",
                         {vector_text(384, {{a, 129}}), vector_text(384, {{a, 130}}),
                          vector_text(384, {{a, 130}}), vector_text(384, {{a, 129}})}}};
    EXPECT_EQ(rank("a", model), (RankedList{{2.0, "q"}, {2.0, "p"}, {1.0, "p"}, {1.0, "r"}}));
}

TEST_F(ModelFile, AllZeroIdfGivesZeroScoresInLabelOrder) {
    const std::int64_t a = _bucket("a", 384);
    const Json model = {{"labels", {"z", "y"}},
                        {"idf", Json(std::vector<double>(384, 0.0))},
                        {"vectors", {vector_text(384, {{a, 255}}), vector_text(384, {{a, 200}})}}};
    const RankedList ranked = rank("aaa", model);
    EXPECT_EQ(ranked, (RankedList{{0.0, "z"}, {0.0, "y"}}));
    EXPECT_FALSE(std::signbit(ranked[0].first));
}

TEST_F(ModelFile, UnreadableRealsFailTheRankingThatReachesThem) {
    const std::int64_t a = _bucket("a", 384);
    Json idf(std::vector<double>(384, 1.0));
    idf[static_cast<std::size_t>(_bucket("b", 384))] = "heavy";
    const Json model = {{"labels", {"x", "y"}},
                        {"idf", idf},
                        {"vectors", {vector_text(384, {{a, 129}}), vector_text(2, {})}},
                        {"scales", {1.0, "wide"}}};
    ModelCache cache(write(model));
    // "b" reaches the bad idf entry; "a" reaches label y's bad scale only if y's vector
    // reaches bucket a, which it does not (two bytes long).
    try {
        _rank("b", cache, plain_);
        ADD_FAILURE() << "no error";
    } catch (const IntentModelError& e) {
        EXPECT_EQ(e.step, "reading idf");
    }
    EXPECT_EQ(_rank("a", cache, plain_), (RankedList{{1.0, "x"}, {0.0, "y"}}));
    ModelCache wide(
        write(Json{{"labels", {"x"}}, {"vectors", {vector_text(384, {})}}, {"scales", {"wide"}}}));
    EXPECT_THROW(_rank("a", wide, plain_), IntentModelError);
}

TEST_F(ModelFile, NanScoresSortAfterEveryNumber) {
    const std::int64_t a = _bucket("a", 384);
    // The reader accepts NaN; a hostile file must not make the sort undefined.
    write("{\"labels\":[\"n1\",\"low\",\"n2\",\"high\",\"neg\"],\"vectors\":[\"" +
          vector_text(384, {{a, 129}}) + "\",\"" + vector_text(384, {{a, 129}}) + "\",\"" +
          vector_text(384, {{a, 129}}) + "\",\"" + vector_text(384, {{a, 131}}) + "\",\"" +
          vector_text(384, {{a, 0}}) + "\"],\"scales\":[NaN,1.0,NaN,1.0,1.0]}");
    ModelCache cache(path_);
    const RankedList ranked = _rank("a", cache, plain_);
    ASSERT_EQ(ranked.size(), 5u);
    EXPECT_EQ(ranked[0], (std::pair<double, std::string>{3.0, "high"}));
    EXPECT_EQ(ranked[1], (std::pair<double, std::string>{1.0, "low"}));
    EXPECT_EQ(ranked[2], (std::pair<double, std::string>{-128.0, "neg"}));
    EXPECT_TRUE(std::isnan(ranked[3].first));
    EXPECT_EQ(ranked[3].second, "n1");
    EXPECT_EQ(ranked[4].second, "n2");
}

TEST_F(ModelFile, ConcurrentFirstCallsShareOneCompleteModel) {
    const std::int64_t a = _bucket("a", 384);
    Json labels = Json::array(), vectors = Json::array();
    for (int i = 0; i < 200; ++i) {
        labels.push_back("label " + std::to_string(i));
        vectors.push_back(vector_text(384, {{a, 128 + i % 100}}));
    }
    ModelCache cache(write(Json{{"labels", labels}, {"vectors", vectors}}));
    std::vector<std::shared_ptr<const IntentModel>> seen(8);
    std::vector<RankedList> results(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            seen[t] = cache.load();
            results[t] = _rank("a", cache, plain_);
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < 8; ++t) {
        EXPECT_EQ(seen[t], seen[0]);
        EXPECT_EQ(results[t], results[0]);
    }
    EXPECT_EQ(seen[0]->labels.size(), 200u);
    EXPECT_EQ(results[0].size(), 200u);
}

TEST_F(ModelFile, TheRankingExpandsTheQueryFirst) {
    // 模版 is corrected to 模板 before the features are counted.
    const FeatureCounts counts = _features("模板", 384);
    std::vector<std::pair<std::int64_t, int>> bytes;
    for (auto [idx, count] : counts) bytes.emplace_back(idx, 129);
    const Json model = {{"labels", {"x"}}, {"vectors", {vector_text(384, bytes)}}};
    ModelCache cache(write(model));
    const test::FixtureKnowledge source({}, {{"模版", "模板"}});
    const RankedList corrected = _rank("模版", cache, source);
    const RankedList plain = _rank("模版", cache, plain_);
    ASSERT_EQ(corrected.size(), 1u);
    EXPECT_NEAR(corrected[0].first, std::sqrt(3.0), 1e-12);
    EXPECT_LT(plain[0].first, corrected[0].first);
}

}  // namespace
}  // namespace vornel::assistant::local_intent
