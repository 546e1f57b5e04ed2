#pragma once
// The entity cursor kept around application requests: a request that moves the current entity
// saves the cursor on this stack first and restores it before it replies, so the walk of the
// command that handed control to the application goes on at the same entity. Requests nest, up
// to 16 deep.
namespace tracery {

inline constexpr int kEntityCursorStackSlots = 16;

extern int g_entity_cursor_depth;

// Saves the cursor; 0, or -1 (with an assertion report) when all 16 slots are taken, and then
// nothing is saved.
int app_push_entity_cursor(int maker_flag);
// Restores the cursor saved last; 0, or -1 (assertion report) on an empty stack.
int app_pop_entity_cursor(int maker_flag);

void reset_entity_cursor_stack_state();

}  // namespace tracery
