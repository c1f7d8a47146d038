// JSON text written into a buffer the caller keeps (core/json.h has the rest of the JSON
// toolkit): a caller that writes many long texts reuses one buffer's room for all of them.
#pragma once

#include "core/json.h"

#include <string>

namespace vornel::core {

// dumps, appended to out. On an error out keeps what was written before it.
void dump_into(std::string& out, const Json& value, const DumpOptions& options = {});

}  // namespace vornel::core
