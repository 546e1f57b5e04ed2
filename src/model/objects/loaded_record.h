#pragma once
// What a record read whole from the drawing file leaves in its entry and object, inline for the
// loops that load many records (the general load and the full load's record run share these).
#include <cstdint>

#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/persistent_object.h"
#include "platform/object_memory.h"

namespace tracery {

// The record now lives in the file and its object in memory: the entry in storage state 1 and,
// while paging is on, the place of the record kept in the header of an object of the object heap,
// so that a page-out gives the entry its record back instead of writing an image while the
// object stays unchanged.
[[gnu::always_inline]] inline void mark_record_in_file(IdEntry* id, int32_t position, PersistentObject* impl) {
  id->flags = static_cast<uint16_t>((id->flags & ~kIdStorageMask) | 1);  // storage state 1: in the file
  if (g_paging_enabled) {
    // An object just built in the load's arena is answered by the arena's current slab (memory
    // in that slab but at no block's start is no object-heap block, as object_heap_owns says).
    int in_slab = 0;
    MemoryHeap* const recent =
        impl && g_object_arena ? arena_current_block_heap(g_object_arena, object_header_of(impl), &in_slab) : nullptr;
    if (in_slab ? recent && recent == g_object_heap : impl && object_heap_owns(impl)) {
      ObjectHeader* header = object_header_of(impl);
      if (header->image_state == kImageNone) {
        header->image_state = kImageFromDrawing;
        header->where = position;
      }
    }
  }
}

// A pageable object loaded in a loop comes back closed to the pager, as from resolve_id.
[[gnu::always_inline]] inline void hand_loaded_to_pager(PersistentObject* impl) {
  if (impl && (impl->flags() & kObjPageable) && g_pager_hooks.release) g_pager_hooks.release(impl, 0);
}

}  // namespace tracery
