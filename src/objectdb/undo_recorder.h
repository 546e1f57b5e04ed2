#pragma once
// The process-wide pool of undo recorders. Objects take a recorder at the first undo record of
// an open and give it back at commit, drop or cancel; the pool keeps up to four idle recorders
// so that the usual open-change-close cycle allocates nothing.
#include "objectdb/undo_filers.h"

namespace tracery {

inline constexpr int kUndoRecorderPoolSlots = 4;

// A recorder reset with the kind: the first idle pooled one, else a new one (kept in the pool
// when a slot is still empty). Null only when out of memory.
UndoRecorder* undo_recorder_pool_acquire(int kind);
// Gives a recorder back: a pooled one becomes idle (asserted to be in use), any other is
// deleted. Null does nothing.
void undo_recorder_pool_release(UndoRecorder* recorder);
// How many pooled recorders are in use, and how many slots are filled.
int undo_recorder_pool_in_use();
int undo_recorder_pool_filled();

// Deletes the pooled recorders (in use or not) and empties the pool.
void reset_undo_recorder_state();

}  // namespace tracery
