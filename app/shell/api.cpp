#include "shell/api.h"

namespace vornel::shell {

Api::Api(AppContext& context) : context_(context) {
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
    register_assistant_chat_methods(*this);
}

}  // namespace vornel::shell
