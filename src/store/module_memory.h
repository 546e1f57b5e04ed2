#pragma once
// The object core's module heap as its callers reach it, and the arena that the objects built
// while a drawing loads are taken from.
#include <cstddef>

#include "platform/object_memory.h"

namespace tracery {

// While set, module_alloc and object_alloc cut their blocks from this arena (and fall back to
// their heaps when it cannot give one). Set only through ObjectArenaScope.
extern MemoryArena* g_object_arena;

// module_alloc from the module heap itself.
void* module_heap_block(size_t size);

// Memory from the object core's module heap; null when out of memory. While an arena is set its
// common case (room in the slab being cut) is taken here.
inline void* module_alloc(size_t size) {
  if (MemoryArena* const arena = g_object_arena)
    if (void* block = arena_alloc(arena, arena->module_heap, size)) return block;
  return module_heap_block(size);
}
void module_free(void* block);

// Makes the arena the one blocks are cut from while the scope lives; the previous one after.
class ObjectArenaScope {
 public:
  explicit ObjectArenaScope(MemoryArena* arena) : previous_(g_object_arena) { g_object_arena = arena; }
  ~ObjectArenaScope() { g_object_arena = previous_; }
  ObjectArenaScope(const ObjectArenaScope&) = delete;
  ObjectArenaScope& operator=(const ObjectArenaScope&) = delete;

 private:
  MemoryArena* previous_;
};

void reset_module_memory_state();

}  // namespace tracery
