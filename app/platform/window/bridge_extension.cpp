// The window host's part inside WebKit's page process: bridge calls over the page's private
// channel (bridge_wire.h), and long bridge replies without the script-message copies.
//
// The channel: once its page is made, the extension asks the host for it with the user
// message CHANNEL_MESSAGE, whose reply brings one end of a socket pair. The main frame's
// window gets the function CHANNEL_FUNCTION(request, deliver), which the bridge script takes
// like the reply function below. It sends the call and answers true, or answers false when
// the call must go by script messages (no channel yet or any more, a call longer than a
// channel message, CHANNEL_PENDING_CALLS calls open). deliver gets (text, string_value): the
// answer's envelope as JSON text, or with string_value true the text of a string result
// itself (a long one, from a shared memory file). Answers of an earlier document are dropped.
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
#include "platform/window/bridge_wire.h"
#include "platform/window/page_scripts.h"

#include <webkit2/webkit-web-extension.h>

#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

namespace detail = vornel::platform::detail;
using detail::SHARED_REPLY_FUNCTION;
using detail::SHARED_REPLY_MESSAGE;

constexpr const char* UNREADABLE_REPLY =
    R"({"ok": false, "value": {"name": "Exception", )"
    R"("message": "the reply could not be read", "stack": ""}})";
constexpr const char* CHANNEL_ENDED =
    R"({"ok": false, "value": {"name": "Exception", )"
    R"("message": "the bridge's channel has ended", "stack": ""}})";

// The replies of one page's current document: those that came before their call asked, and
// the calls that asked before their reply came; and the script context of the document's
// main world, where the texts are made.
// And the page's channel, with the calls of the current document that wait for answers.
struct PageReplies {
    JSCContext* context = nullptr;
    std::map<std::string, JSCValue*> texts;
    std::map<std::string, JSCValue*> waiting;
    int channel = -1;
    guint channel_watch = 0;
    std::uint64_t call_counter = 0;
    std::map<std::uint64_t, JSCValue*> calls;

    void clear() {
        for (auto& [token, value] : texts) g_object_unref(value);
        for (auto& [token, value] : waiting) g_object_unref(value);
        for (auto& [id, callback] : calls) g_object_unref(callback);
        texts.clear();
        waiting.clear();
        calls.clear();
        if (context != nullptr) g_object_unref(context);
        context = nullptr;
    }
    void end_channel() {
        if (channel_watch != 0) g_source_remove(channel_watch);
        if (channel >= 0) close(channel);
        channel_watch = 0;
        channel = -1;
    }
    ~PageReplies() {
        end_channel();
        clear();
    }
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

// --- the page's channel

void channel_release(PageReplies& replies, std::uint64_t token) {
    char message[detail::RELEASED_BYTES];
    message[0] = detail::CHANNEL_RELEASED;
    detail::put_number(message + 1, token);
    [[maybe_unused]] const auto sent =
        send(replies.channel, message, sizeof message, MSG_DONTWAIT | MSG_NOSIGNAL);
}

void deliver_answer(JSCValue* callback, JSCValue* payload, bool string_value) {
    JSCValue* result = jsc_value_function_call(callback, JSC_TYPE_VALUE, payload, G_TYPE_BOOLEAN,
                                               string_value ? TRUE : FALSE, G_TYPE_NONE);
    if (result != nullptr) g_object_unref(result);
}

// An answer in a shared memory file: its text becomes one string of the document, made
// straight from the file's pages, which are unmapped at once.
void deliver_file(PageReplies& replies, JSCValue* callback, int fd, std::uint64_t size,
                  bool string_value) {
    struct stat file;
    JSCValue* text = nullptr;
    if (size > 0 && fstat(fd, &file) == 0 && static_cast<std::uint64_t>(file.st_size) >= size) {
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
        if (mapped != MAP_FAILED) {
            GBytes* bytes = g_bytes_new_static(mapped, size);
            text = jsc_value_new_string_from_bytes(replies.context, bytes);
            g_bytes_unref(bytes);
            munmap(mapped, size);
        }
    }
    if (text == nullptr) {
        text = jsc_value_new_string(replies.context, UNREADABLE_REPLY);
        string_value = false;
    }
    deliver_answer(callback, text, string_value);
    g_object_unref(text);
}

// The channel is gone: every call still waiting gets an error, later calls go by script
// messages.
void channel_ended(PageReplies& replies) {
    replies.end_channel();
    auto calls = std::move(replies.calls);
    replies.calls.clear();
    for (auto& [id, callback] : calls) {
        if (replies.context != nullptr) {
            JSCValue* text = jsc_value_new_string(replies.context, CHANNEL_ENDED);
            deliver_answer(callback, text, false);
            g_object_unref(text);
        }
        g_object_unref(callback);
    }
}

// Reads one message from the host; false when there is none now or the channel has ended.
bool read_answer(PageReplies& replies) {
    static detail::PacketReader reader;
    const auto got = reader.receive(replies.channel, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
    const msghdr& header = reader.header();
    const std::vector<int> fds = got > 0 ? reader.passed() : std::vector<int>();
    const char* buffer = reader.data();
    const auto size = got > 0 ? static_cast<std::size_t>(got) : 0;
    const bool text =
        size >= detail::TEXT_HEADER_BYTES && buffer[0] == detail::CHANNEL_TEXT && fds.empty();
    const bool file =
        size == detail::FILE_BYTES && buffer[0] == detail::CHANNEL_FILE && fds.size() == 1;
    if ((header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || (!text && !file)) {
        for (const int fd : fds) close(fd);
        channel_ended(replies);
        return false;
    }
    const auto id = detail::number_at<std::uint64_t>(buffer + 1);
    const auto it = replies.calls.find(id);
    JSCValue* callback = nullptr;
    if (it != replies.calls.end()) {
        callback = it->second;
        replies.calls.erase(it);
    }
    if (text) {
        if (callback != nullptr) {
            GBytes* bytes = g_bytes_new_static(buffer + detail::TEXT_HEADER_BYTES,
                                               size - detail::TEXT_HEADER_BYTES);
            JSCValue* value = jsc_value_new_string_from_bytes(replies.context, bytes);
            g_bytes_unref(bytes);
            deliver_answer(callback, value, false);
            g_object_unref(value);
        }
    } else {
        const auto token = detail::number_at<std::uint64_t>(buffer + 9);
        const auto length = detail::number_at<std::uint64_t>(buffer + 17);
        const auto form = static_cast<unsigned char>(buffer[25]);
        if (callback != nullptr)
            deliver_file(replies, callback, fds[0], length, form == detail::FORM_STRING);
        close(fds[0]);
        channel_release(replies, token);
    }
    if (callback != nullptr) g_object_unref(callback);
    return replies.channel >= 0;
}

gboolean on_channel_ready(gint, GIOCondition condition, gpointer data) {
    auto& replies = replies_of(static_cast<WebKitWebPage*>(data));
    // Every answer that has come, then the channel's end if that came too.
    while (replies.channel >= 0 && read_answer(replies)) {
    }
    if (replies.channel >= 0 && (condition & (G_IO_HUP | G_IO_ERR)) != 0 &&
        (condition & G_IO_IN) == 0) {
        replies.channel_watch = 0;  // this source ends now
        channel_ended(replies);
        return G_SOURCE_REMOVE;
    }
    if (replies.channel < 0) {
        replies.channel_watch = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

gboolean take_call(const char* request, JSCValue* callback, gpointer data) {
    auto* page = static_cast<WebKitWebPage*>(data);
    PageReplies& replies = replies_of(page);
    if (request == nullptr || !jsc_value_is_function(callback) || replies.channel < 0 ||
        replies.calls.size() >= detail::CHANNEL_PENDING_CALLS) {
        return FALSE;
    }
    const char* uri = webkit_web_page_get_uri(page);
    const std::size_t uri_bytes = uri != nullptr ? strlen(uri) : 0;
    const std::size_t request_bytes = strlen(request);
    if (uri_bytes > detail::CHANNEL_URI_BYTES ||
        detail::CALL_HEADER_BYTES + uri_bytes + request_bytes > detail::CHANNEL_MESSAGE_BYTES) {
        return FALSE;
    }
    const auto id = ++replies.call_counter;
    std::string message(detail::CALL_HEADER_BYTES, '\0');
    message[0] = detail::CHANNEL_CALL;
    detail::put_number(message.data() + 1, id);
    detail::put_number(message.data() + 9, static_cast<std::uint32_t>(uri_bytes));
    message.append(uri != nullptr ? uri : "", uri_bytes);
    message.append(request, request_bytes);
    if (send(replies.channel, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) !=
        static_cast<ssize_t>(message.size())) {
        return FALSE;  // full for now: by script messages then
    }
    replies.calls.emplace(id, JSC_VALUE(g_object_ref(callback)));
    return TRUE;
}

void on_channel_given(GObject* source, GAsyncResult* result, gpointer data) {
    auto* weak = static_cast<GWeakRef*>(data);
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(weak));
    g_weak_ref_clear(weak);
    g_free(weak);
    WebKitUserMessage* answer =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
    GUnixFDList* fds = answer != nullptr ? webkit_user_message_get_fd_list(answer) : nullptr;
    const int fd = fds != nullptr && g_unix_fd_list_get_length(fds) == 1
                       ? g_unix_fd_list_get(fds, 0, nullptr)
                       : -1;
    if (page != nullptr && fd >= 0) {
        PageReplies& replies = replies_of(page);
        replies.end_channel();
        replies.channel = fd;
        replies.channel_watch = g_unix_fd_add(
            fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_channel_ready, page);
    } else if (fd >= 0) {
        close(fd);
    }
    if (answer != nullptr) g_object_unref(answer);
    if (page != nullptr) g_object_unref(page);
}

void ask_for_channel(WebKitWebPage* page) {
    auto* weak = g_new0(GWeakRef, 1);
    g_weak_ref_init(weak, page);
    webkit_web_page_send_message_to_view(page,
                                         webkit_user_message_new(detail::CHANNEL_MESSAGE, nullptr),
                                         nullptr, on_channel_given, weak);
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
    JSCValue* call =
        jsc_value_new_function(context, detail::CHANNEL_FUNCTION, G_CALLBACK(take_call), page,
                               nullptr, G_TYPE_BOOLEAN, 2, G_TYPE_STRING, JSC_TYPE_VALUE);
    jsc_context_set_value(context, detail::CHANNEL_FUNCTION, call);
    g_object_unref(call);
    g_object_unref(context);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
    ask_for_channel(page);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
}
