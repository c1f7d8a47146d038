/*
 * Builds the bridge object: the photo recognition object is made from the context, then every
 * subsystem registers its methods on the one bridge, in a fixed order.
 */
#include "shell/api.h"

#include "assistant/data_entry/photo_recognition.h"
#include "shell/assistant_services.h"

namespace vornel::shell {

// photo_ is built in the initializer, so it exists before any method is registered.
Api::Api(AppContext& context) : context_(context), photo_(make_program_photo_recognition(context)) {
    register_shell_methods(*this);
    register_store_methods(*this);
    register_printing_methods(*this);
    register_recognition_methods(*this);
    register_online_methods(*this);
    register_update_methods(*this);
    register_layout_command_methods(*this);
    register_assistant_command_methods(*this);
    register_mobile_methods(*this);
    register_reply_table_methods(*this);
    register_data_entry_methods(*this);
    register_clipboard_methods(*this);
    register_assistant_panel_methods(*this);
    register_assistant_chat_methods(*this);
}

Api::~Api() = default;

}  // namespace vornel::shell
