#pragma once
// The object core's module heap as its callers reach it.
#include <cstddef>

namespace tracery {

// Memory from the object core's module heap; null when out of memory.
void* module_alloc(size_t size);
void module_free(void* block);

}  // namespace tracery
