// The bridge to the desktop page: every image a phone sees or prints is drawn by the page in
// the program's one window, through its hooks window.remoteRender, window.remotePreview and
// window.remoteThumb. One render runs at a time (render_lock); the values reach the page only
// as JSON arguments of the hook, never as script text.
//
// Each call has its own holder for the answer, shared between the call and the host's
// callback: a callback that comes after its call stopped waiting fills only that abandoned
// holder, so no later call can see it.
#include "core/clock.h"
#include "core/pyvalue.h"
#include "core/random.h"
#include "mobile/mobile_server.h"
#include "platform/window_host.h"

#include <chrono>
#include <condition_variable>

namespace vornel::mobile {

namespace {

struct RenderCall {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<platform::JsOutcome> result;
};

using core::member;

// The page's answer: the map when its `ok` is true, else the failure's text.
Json unpack_answer(Json answer) {
    if (answer.is_object()) {
        if (core::truthy(member(answer, "ok"))) return answer;
        const Json error = member(answer, "error");
        throw MobileError(core::truthy(error) ? core::to_str(error) : RENDER_FAILED);
    }
    throw MobileError(core::truthy(answer) ? core::to_str(answer) : RENDER_FAILED);
}

Json hook_arguments(const Json& template_id, const Json& data,
                    const std::optional<PrintArrayConfig>& array_cfg) {
    return Json::array({template_id, data, to_json(array_cfg)});
}

}  // namespace

Json MobileServerCore::_eval_js(const std::string& hook, const Json& args, double timeout) {
    std::shared_ptr<platform::Window> window;
    if (options_.window_host != nullptr) {
        const auto open = options_.window_host->windows();
        if (!open.empty()) window = open.front();
    }
    if (!window) throw MobileError(WINDOW_NOT_READY);

    auto call = std::make_shared<RenderCall>();
    {
        std::lock_guard render(render_lock);
        window->call_js_function(
            hook, args,
            [call](platform::JsOutcome outcome) {
                {
                    std::lock_guard lock(call->mutex);
                    if (!call->result) call->result = std::move(outcome);
                }
                call->done.notify_all();
            },
            core::Seconds(timeout));
        std::unique_lock lock(call->mutex);
        const bool answered = call->done.wait_for(lock, std::chrono::duration<double>(timeout),
                                                  [&] { return call->result.has_value(); });
        if (!answered) throw MobileError(RENDER_TIMED_OUT);
    }

    platform::JsOutcome outcome;
    {
        std::lock_guard lock(call->mutex);
        outcome = std::move(*call->result);
    }
    switch (outcome.kind) {
        case platform::JsOutcome::Kind::fulfilled:
        case platform::JsOutcome::Kind::rejected:
            // A rejection goes through the same unpacking: an Error object carries no `ok`.
            return unpack_answer(std::move(outcome.value));
        case platform::JsOutcome::Kind::timed_out:
            throw MobileError(RENDER_TIMED_OUT);
        case platform::JsOutcome::Kind::failed:
            break;
    }
    // The window went away or the host could not run the call: not a text for the phone.
    throw std::runtime_error("desktop page call failed: " + outcome.error);
}

RenderResult MobileServerCore::render(const Json& template_id, const Json& data,
                                      const std::optional<PrintArrayConfig>& array_cfg) {
    return RenderResult::from_answer(
        _eval_js("remoteRender", hook_arguments(template_id, data, array_cfg)));
}

Json MobileServerCore::create_preview(const Json& template_id, const Json& data,
                                      const std::optional<PrintArrayConfig>& array_cfg) {
    if (find_template(template_id).is_null()) throw MobileValueError(TEMPLATE_MISSING);
    const Json answer = _eval_js("remotePreview", hook_arguments(template_id, data, array_cfg));
    const std::string preview_id = core::uuid4_hex().substr(0, 10);
    {
        std::lock_guard lock(previews_lock);
        if (previews.size() > PREVIEWS_HELD)
            previews.erase(previews.begin(), previews.begin() + PREVIEWS_EVICTED);
        PreviewEntry entry{template_id, data, core::format_local(clock().now(), "%H:%M:%S")};
        auto same = std::find_if(previews.begin(), previews.end(),
                                 [&](const auto& p) { return p.first == preview_id; });
        if (same != previews.end())
            same->second = std::move(entry);
        else
            previews.emplace_back(preview_id, std::move(entry));
    }
    const Json image = member(answer, "image");
    return Json{{"preview_id", preview_id}, {"image", core::truthy(image) ? image : Json("")}};
}

std::optional<PreviewEntry> MobileServerCore::find_preview(const std::string& preview_id) {
    std::lock_guard lock(previews_lock);
    for (const auto& [id, entry] : previews)
        if (id == preview_id) return entry;
    return std::nullopt;
}

}  // namespace vornel::mobile
