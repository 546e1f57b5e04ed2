#include "objectdb/module_memory.h"

#include "platform/object_memory.h"

namespace tracery {

void* module_alloc(size_t size) { return module_heap_alloc(size, __FILE__, __LINE__); }
void module_free(void* block) {
  if (block) module_heap_free(block, __FILE__, __LINE__);
}

}  // namespace tracery
