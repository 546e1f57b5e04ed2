#include "platform/object_memory.h"

#include <cstdlib>

namespace tracery {

void* module_heap_alloc(size_t size, const char*, int) { return std::malloc(size ? size : 1); }
void module_heap_free(void* block, const char*, int) { std::free(block); }

}  // namespace tracery
