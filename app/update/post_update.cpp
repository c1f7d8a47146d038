#include "update/post_update.h"

namespace vornel::update {

void _clear_stale_after_update() {}

void _finish_update_flags() {}

}  // namespace vornel::update
