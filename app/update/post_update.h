// What the start-up and the page's ready call do after an update.
//
// This build has no updater: nothing leaves update flags behind, so both steps do nothing.
#pragma once

namespace vornel::update {

// At every start, before the single-instance step: when an update has just been installed,
// ends the leftover instances of the old program. Never fails.
void _clear_stale_after_update();

// From the page's ready call: removes "post_update.flag" and "update_progress.flag" from the
// install root. Never fails.
void _finish_update_flags();

}  // namespace vornel::update
