/*
 * Keeps the arena pointer behind module_alloc, null at start and again after a state reset, and
 * forwards to the module heap, ignoring a null free.
 */
#include "store/module_memory.h"

#include "platform/object_memory.h"
#include "platform/state_reset.h"

namespace tracery {

MemoryArena* g_object_arena = nullptr;

void* module_heap_block(size_t size) { return module_heap_alloc(size, __FILE__, __LINE__); }

void module_free(void* block) {
  if (block) module_heap_free(block, __FILE__, __LINE__);
}

void reset_module_memory_state() { g_object_arena = nullptr; }
TR_REGISTER_STATE_RESET(reset_module_memory_state, kResetRankDataModel)

}  // namespace tracery
