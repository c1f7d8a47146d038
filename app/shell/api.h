// The bridge object `api`: the page calls its public methods through the window's bridge.
//
// Each subsystem's methods are registered by its own register_*_methods function, in
// api_<subsystem>.cpp; the Api constructor calls them all. Methods run concurrently, each
// on its own worker thread, so any state here is guarded.
#pragma once

#include "assistant/conversation/conversation.h"
#include "assistant/data_entry/name_layout.h"
#include "platform/bridge.h"
#include "shell/context.h"

#include <memory>
#include <string>

namespace vornel::assistant::data_entry {
class PhotoRecognition;
}

namespace vornel::shell {

class Api {
  public:
    explicit Api(AppContext& context);
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    AppContext& context() { return context_; }
    platform::Bridge& bridge() { return bridge_; }
    const platform::Bridge& bridge() const { return bridge_; }

    // The assistant's conversation memory (one per bridge object): the chat turns, the
    // command resolver's history, the small talk's last turn and the data-entry writers'
    // pending name-layout question all use this one.
    assistant::conversation::ConversationState& conversation() { return conversation_; }

    // Program-side call of any method, internal ones included.
    core::Json call(const std::string& name, const std::vector<core::Json>& args = {}) {
        return bridge_.call(name, args);
    }

    // The one pending name-layout question of the window, held by the conversation memory:
    // the people parser and the recognition-table reader write it on the page's calls, the
    // name-layout step answers it.
    assistant::data_entry::NameLayoutSlot& name_layout_slot() {
        return conversation_._assistant_name_layout();
    }
    // The program's one photo object (image recognition and its busy flag).
    assistant::data_entry::PhotoRecognition& photo() { return *photo_; }

  private:
    AppContext& context_;
    assistant::conversation::ConversationState conversation_;
    platform::Bridge bridge_;
    std::unique_ptr<assistant::data_entry::PhotoRecognition> photo_;
};

// Registration of each subsystem's bridge methods (one file each).
void register_shell_methods(Api& api);        // window, life cycle, error log, launcher handshake
void register_store_methods(Api& api);        // records, templates, settings, backups, CSV, folders
void register_printing_methods(Api& api);     // printers, papers, fonts, silent printing, images
void register_recognition_methods(Api& api);  // the template generator's photo text blocks
void register_online_methods(Api& api);       // the online template catalogue and download
void register_update_methods(Api& api);       // update check and package download
void register_layout_command_methods(Api& api);     // the editor layout grammars (internal)
void register_assistant_command_methods(Api& api);  // the assistant's local command rules
void register_assistant_chat_methods(Api& api);  // the assistant's chat turn (registered last)
void register_mobile_methods(Api& api);  // the phone service's switch, link, QR and hand-over
void register_reply_table_methods(Api& api);  // the assistant's local reply tables (internal)
void register_data_entry_methods(
    Api& api);  // smart fill, image recognition, the data-entry readers
void register_clipboard_methods(Api& api);  // the clipboard's text, picture and paste content
// The assistant panel: model choice, role, tone, and the feedback log.
void register_assistant_panel_methods(Api& api);

}  // namespace vornel::shell
