// What the cloud recognition client's configuration reader refers to and the fuzzer never
// calls: the gateway's reading of assistant_config.json (the fuzzer gives its configuration
// through OcrConfigSources).
#include "assistant/gateway/config.h"

namespace vornel::assistant::gateway {

core::Json load_raw_config() {
    __builtin_trap();
}

}  // namespace vornel::assistant::gateway
