#pragma once
// The memory manager of the object database: the module heap of the object core.
#include <cstddef>

namespace tracery {

// A block of the object core's module heap, or null; the source position names the caller in
// reports.
void* module_heap_alloc(size_t size, const char* file, int line);
void module_heap_free(void* block, const char* file, int line);

}  // namespace tracery
