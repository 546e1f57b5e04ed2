#pragma once
// The save counters that tell an incremental save whether an undo went back across a save.
#include <cstdint>

namespace tracery {

// The save counter is recorded in the undo journal at every save of the current drawing, and
// the undo counter only grows: an undo that goes back across a save puts back an older save
// counter, so the two differ until the next save.
extern uint32_t g_save_counter;
extern uint32_t g_undo_counter;

// Notes a save of the current drawing: the journal gets the save counter's before-image and
// both counters take a new value. True when they differed (an undo went back across a save).
bool note_save_for_undo();

void reset_database_incremental_state();

}  // namespace tracery
