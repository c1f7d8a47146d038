/*
 * Binds the local intent classifier and the knowledge base to the recognition library's lookup
 * interface, and builds from an AppContext the service bundles that the cloud OCR and the photo
 * recognition call. Where the context leaves a member null or empty, each builder takes a
 * program-wide default in its place: an empty environment, the default configuration loader, the
 * default HTTP client, the program's gateway requests, the process-wide cloud guard. The photo
 * services' lambdas hold the context and the guard by pointer, so both must outlive the returned
 * services. The knowledge base falls back on the classifier only after register_intent_classifier
 * has run.
 */
#include "shell/assistant_services.h"

#include "assistant/gateway/bindings/gateway_bindings.h"
#include "assistant/guards/cloud_guard.h"
#include "assistant/intent/classifier.h"
#include "assistant/knowledge/knowledge.h"
#include "platform/http_client.h"
#include "platform/process_env.h"
#include "recognition/cloud_client.h"
#include "recognition/photo_preparation.h"
#include "shell/context.h"
#include "store/database.h"

#include <stdexcept>

namespace vornel::shell {

// Runs the classifier anew on every call; a miss becomes a default Json rather than an exception,
// while a throwing classifier still throws.
core::Json AssistantIntentLookups::classify(std::string_view text) const {
    const std::optional<assistant::local_intent::IntentHit> hit =
        assistant::local_intent::classify(text);
    return hit ? hit->to_json() : core::Json();
}

std::string AssistantIntentLookups::answer(std::string_view text) const {
    return assistant::knowledge::answer(text);
}

// Built once on the first call, which C++ makes thread-safe; the object has no members, so sharing
// it across threads holds no state.
const recognition::AssistantLookups& program_assistant_lookups() {
    static const AssistantIntentLookups lookups;
    return lookups;
}

// The knowledge base names the classifier's title for a request that matched none of its
// keys, but not that of an ambiguous model hit: two titles running neck and neck under the
// classifier's bar is what it gives for a request that has nothing to do with the system,
// and such requests were answered with an unrelated entry. Any other hit above the
// classifier's own threshold names its entry.
std::optional<std::string> related_title(const assistant::local_intent::IntentHit& hit) {
    if (hit.ambiguous) return std::nullopt;
    return hit.title;
}

void register_intent_classifier() {
    // The lambda captures nothing and reclassifies each text; no hit and an ambiguous hit both
    // come back as nullopt, so the knowledge base cannot tell them apart.
    assistant::knowledge::set_intent_classifier(
        [](const std::string& text) -> std::optional<assistant::knowledge::IntentHitTitle> {
            const std::optional<assistant::local_intent::IntentHit> hit =
                assistant::local_intent::classify(text);
            if (!hit) return std::nullopt;
            std::optional<std::string> title = related_title(*hit);
            if (!title) return std::nullopt;
            return assistant::knowledge::IntentHitTitle{std::move(*title)};
        });
}

namespace {

using core::Json;

// A context without a process environment has no environment variables.
class NoEnvironment final : public platform::ProcessEnvironment {
  public:
    // Every query answers nothing, false or an empty path, and every setter does nothing, so code
    // given this object acts as if the process had no environment.
    std::optional<std::string> get_env(const std::string&) const override { return std::nullopt; }
    void set_env(const std::string&, const std::string&) override {}
    std::filesystem::path executable_path() const override { return {}; }
    std::filesystem::path current_directory() const override { return {}; }
    bool set_app_user_model_id(const std::string&) override { return false; }
    bool set_per_monitor_dpi_awareness() override { return false; }
    bool is_remote_session() const override { return false; }
};

}  // namespace

recognition::CloudOcrServices cloud_ocr_services(AppContext& context) {
    // Static, so that the environment referenced below still exists after this function returns.
    static const NoEnvironment no_environment;
    // The cast gives both branches the same base type; without it the conditional has no common
    // type to pick.
    const platform::ProcessEnvironment& env =
        context.process ? *context.process
                        : static_cast<const platform::ProcessEnvironment&>(no_environment);
    // An empty loader in the context falls back on the library's default source, which reads the
    // configuration file.
    std::function<Json()> load = context.load_assistant_config
                                     ? context.load_assistant_config
                                     : recognition::default_ocr_config_sources().load_raw_config;
    platform::HttpClient& http = context.http ? *context.http : platform::default_http_client();
    return recognition::CloudOcrServices{{env, std::move(load)}, context.clock_ref(), http};
}

assistant::data_entry::TemplateListing program_template_listing(AppContext& context) {
    AppContext* ctx = &context;
    return [ctx]() -> Json {
        // Checked at each call, not when the listing is made, so a listing bound before the
        // database opens works once it is open.
        if (ctx->db == nullptr)
            throw std::logic_error("the templates are read from the database, which is not open");
        return ctx->db->get_templates();
    };
}

assistant::data_entry::PhotoServices photo_services(
    AppContext& context, assistant::cloud_guard::CloudGuard& guard,
    const assistant::gateway::CloudRequests* requests) {
    namespace cg = assistant::cloud_guard;
    // Plain pointers: the services copy neither the context nor the guard.
    AppContext* ctx = &context;
    cg::CloudGuard* g = &guard;
    assistant::data_entry::PhotoServices s;
    // The OCR services are rebuilt from the context at each call, so a member changed after
    // binding, such as the HTTP client, is used by the next call.
    s.glm_ocr_config = [ctx]() -> std::optional<Json> {
        const auto config = recognition::_glm_ocr_config(cloud_ocr_services(*ctx).config);
        if (!config) return std::nullopt;
        return config->to_json();
    };
    s.cloud_optimize_data_uri = [](const Json& data_uri) {
        return recognition::_cloud_optimize_data_uri(data_uri);
    };
    s.cloud_ocr_retry_data_uri = [](const Json& data_uri) {
        return recognition::_cloud_ocr_retry_data_uri(data_uri);
    };
    // Nullopt when the recognition gives no result, so the caller never sees a partial reply.
    s.glm_ocr_data = [ctx](const std::string& prepared) -> std::optional<Json> {
        const auto result = recognition::_glm_ocr_data(prepared, cloud_ocr_services(*ctx));
        if (!result) return std::nullopt;
        return result->to_json();
    };
    s.ocr_looks_person_document = [](const Json& text) {
        return recognition::_ocr_looks_person_document(text);
    };
    s.assistant_ocr_understanding = [ctx](const Json& instruction, const std::string& text) {
        return recognition::_assistant_ocr_understanding(instruction, text,
                                                         ctx->assistant_lookups_ref())
            .to_json();
    };
    // A null requests pointer means program_requests() is looked up at each call, not at binding
    // time.
    s.extract_table = [requests](const std::string& text, const Json& fields,
                                 std::int64_t timeout) -> std::optional<Json> {
        const assistant::gateway::CloudRequests& r =
            requests ? *requests : assistant::gateway::program_requests();
        const auto table = r.extract_table(Json(text), fields, timeout);
        if (!table) return std::nullopt;
        return table->to_json();
    };
    // All guard calls below go to the one guard given, so cache, admission and success counts stay
    // shared with every other user of it.
    s.configure = [g](const Json& data_dir) { g->configure(data_dir); };
    // image_key is static and needs no guard instance.
    s.image_key = [](const Json& data_uri, const Json& context, const Json& instruction,
                     const Json& token) {
        return cg::CloudGuard::image_key(data_uri, context, instruction, token);
    };
    s.get_image = [g](const std::string& key) { return g->get_image(key); };
    s.set_image = [g](const std::string& key, const Json& reply) { g->set_image(key, reply); };
    s.allow_cloud = [g](const Json& kind) { return g->allow_cloud(kind); };
    s.note_success = [g](const Json& kind) { g->note_success(kind); };
    s.note_failure = [g](const Json& kind) { g->note_failure(kind); };
    return s;
}

std::unique_ptr<assistant::data_entry::PhotoRecognition> make_program_photo_recognition(
    AppContext& context) {
    // The null requests selects the program's gateway requests; the photos go under the context's
    // data folder.
    return std::make_unique<assistant::data_entry::PhotoRecognition>(
        photo_services(context, assistant::cloud_guard::instance(), nullptr),
        program_template_listing(context), context.paths.data_dir);
}

}  // namespace vornel::shell

namespace vornel::shell {

const recognition::AssistantLookups& AppContext::assistant_lookups_ref() const {
    // A null pointer yields the empty lookups, so callers always get an object to call.
    return assistant_lookups ? *assistant_lookups : recognition::no_assistant_lookups();
}

}  // namespace vornel::shell
