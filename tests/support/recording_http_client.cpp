/*
 * Queues scripted answers and logs requests under one mutex; send takes the oldest queued answer,
 * otherwise passes the request to the wrapped client, otherwise throws HttpError.
 */
#include "support/recording_http_client.h"

namespace vornel::test {

void RecordingHttpClient::push(platform::HttpResponse response) {
    push(Answer([response](const platform::HttpRequest&) { return response; }));
}

void RecordingHttpClient::push(Answer answer) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(answer));
}

platform::HttpResponse RecordingHttpClient::send(const platform::HttpRequest& request) {
    Answer answer;
    {
        std::lock_guard lock(mutex_);
        // The request is logged before any answer runs, so it is counted even when its answer
        // throws.
        requests_.push_back(request);
        if (!script_.empty()) {
            answer = std::move(script_.front());
            script_.pop_front();
        }
    }
    // This runs outside the lock, so a slow answer does not hold up other callers.
    if (answer) return answer(request);
    if (inner_ != nullptr) return inner_->send(request);
    throw platform::HttpError("no answer scripted for " + request.method + " " + request.url);
}

std::vector<platform::HttpRequest> RecordingHttpClient::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace vornel::test
