// The window host's part inside WebKit's page process: long bridge replies without the
// script-message copies.
//
// A script message's reply is copied as a string several times on its way (made in the
// host's script context, converted, serialised, sent, read back and made again in the
// page), and on a virtual machine every fresh page of memory costs far more than copying
// into one already in use. A long reply therefore comes as a shared memory file: the host
// writes the reply text into it and sends it to this page with a user message; here the
// text becomes one string of the page's main world, made straight from the shared pages.
//
// The main frame's window gets the function SHARED_REPLY_FUNCTION(token, deliver) before any
// script of a new document runs; the bridge script takes it and removes it from the window,
// so the page's own scripts never see it. It hands the reply text with that token to
// deliver (at once when it has come, else when it comes). Tokens are random and reach only
// the bridge script, as the reply to one of its calls; the replies of an earlier document
// are dropped with it. Every user message is answered once its file is no longer mapped,
// so the host may write into that file again.
#include "platform/window/page_scripts.h"

#include <webkit2/webkit-web-extension.h>

#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <string>

namespace {

using vornel::platform::detail::SHARED_REPLY_FUNCTION;
using vornel::platform::detail::SHARED_REPLY_MESSAGE;

constexpr const char* UNREADABLE_REPLY =
    R"({"ok": false, "value": {"name": "Exception", )"
    R"("message": "the reply could not be read", "stack": ""}})";

// The replies of one page's current document: those that came before their call asked, and
// the calls that asked before their reply came; and the script context of the document's
// main world, where the texts are made.
struct PageReplies {
    JSCContext* context = nullptr;
    std::map<std::string, JSCValue*> texts;
    std::map<std::string, JSCValue*> waiting;

    void clear() {
        for (auto& [token, value] : texts) g_object_unref(value);
        for (auto& [token, value] : waiting) g_object_unref(value);
        texts.clear();
        waiting.clear();
        if (context != nullptr) g_object_unref(context);
        context = nullptr;
    }
    ~PageReplies() { clear(); }
};

PageReplies& replies_of(WebKitWebPage* page) {
    auto* replies = static_cast<PageReplies*>(g_object_get_data(G_OBJECT(page), "vornel-replies"));
    if (replies == nullptr) {
        replies = new PageReplies;
        g_object_set_data_full(G_OBJECT(page), "vornel-replies", replies,
                               [](gpointer p) { delete static_cast<PageReplies*>(p); });
    }
    return *replies;
}

void deliver(JSCValue* callback, JSCValue* text) {
    JSCValue* result = jsc_value_function_call(callback, JSC_TYPE_VALUE, text, G_TYPE_NONE);
    if (result != nullptr) g_object_unref(result);
}

// The reply text of the shared file, as a string of the document's main world.
JSCValue* reply_text(JSCContext* context, WebKitUserMessage* message) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    JSCValue* text = nullptr;
    if (parameters != nullptr && fds != nullptr && g_unix_fd_list_get_length(fds) == 1 &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(st)"))) {
        guint64 size = 0;
        g_variant_get_child(parameters, 1, "t", &size);
        const int fd = g_unix_fd_list_get(fds, 0, nullptr);
        if (fd >= 0 && size > 0) {
            void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
            if (mapped != MAP_FAILED) {
                GBytes* bytes = g_bytes_new_static(mapped, size);
                text = jsc_value_new_string_from_bytes(context, bytes);
                g_bytes_unref(bytes);
                munmap(mapped, size);
            }
        }
        if (fd >= 0) close(fd);
    }
    if (text == nullptr) text = jsc_value_new_string(context, UNREADABLE_REPLY);
    return text;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), SHARED_REPLY_MESSAGE) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    PageReplies& replies = replies_of(page);
    if (replies.context != nullptr && parameters != nullptr &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(st)"))) {
        const gchar* token = nullptr;
        g_variant_get_child(parameters, 0, "&s", &token);
        JSCValue* text = reply_text(replies.context, message);
        const auto waiting = replies.waiting.find(token);
        if (waiting != replies.waiting.end()) {
            JSCValue* callback = waiting->second;
            replies.waiting.erase(waiting);
            deliver(callback, text);
            g_object_unref(callback);
            g_object_unref(text);
        } else {
            auto [it, added] = replies.texts.emplace(token, text);
            if (!added) g_object_unref(text);
        }
    }
    // The file is unmapped: the host may use it again.
    webkit_user_message_send_reply(message, webkit_user_message_new(SHARED_REPLY_MESSAGE, nullptr));
    return TRUE;
}

void take_reply(const char* token, JSCValue* callback, gpointer data) {
    auto* page = static_cast<WebKitWebPage*>(data);
    if (token == nullptr || !jsc_value_is_function(callback)) return;
    PageReplies& replies = replies_of(page);
    const auto it = replies.texts.find(token);
    if (it == replies.texts.end()) {
        auto [waiting, added] = replies.waiting.emplace(token, JSC_VALUE(g_object_ref(callback)));
        if (!added) g_object_unref(callback);  // asked twice: the first asking is answered
        return;
    }
    JSCValue* text = it->second;
    replies.texts.erase(it);
    deliver(callback, text);
    g_object_unref(text);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    PageReplies& replies = replies_of(page);
    replies.clear();  // a new document: the old one's replies are gone with it
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    replies.context = JSC_CONTEXT(g_object_ref(context));
    JSCValue* take =
        jsc_value_new_function(context, SHARED_REPLY_FUNCTION, G_CALLBACK(take_reply), page,
                               nullptr, G_TYPE_NONE, 2, G_TYPE_STRING, JSC_TYPE_VALUE);
    jsc_context_set_value(context, SHARED_REPLY_FUNCTION, take);
    g_object_unref(take);
    g_object_unref(context);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
}
