#pragma once
// The program's allocators, with the memory reserve that lets it save and end cleanly when
// memory runs out, and the bounded copy of a text into a block.
#include <cstddef>

namespace tracery {

void* alloc_checked(size_t size);               // never null: exhaustion is fatal
void* alloc_zeroed(size_t count, size_t size);  // never null, zero-filled
void* mem_alloc(size_t size);                   // null when out of memory
void* mem_realloc(void* block, size_t size);    // null when out of memory (block kept)
void mem_free(void* block);                     // frees memory of the four above

// The memory reserve: bytes set aside at start-up and given back the first time an allocation
// finds memory exhausted, so that the program can still save the drawing and end cleanly. The
// allocators above then try once more; the hook (the program's: a message asking to save and
// end) is told once the reserve is gone.
inline constexpr size_t kMemoryReserveUnit = 16;
// Sets aside the reserve (rounded up to kMemoryReserveUnit; 0 gives back any reserve held). 0, or
// -1 when that much memory cannot be had (no reserve is then held).
int set_memory_reserve(size_t bytes);
size_t memory_reserve_size();
// Gives the reserve back: the bytes freed (0 when none was held).
size_t release_memory_reserve();
using ReserveReleasedHook = void (*)(size_t bytes);
ReserveReleasedHook set_reserve_released_hook(ReserveReleasedHook hook);
// The system allocation behind the allocators (tests make it fail); null restores malloc.
using SystemAllocator = void* (*)(size_t size);
SystemAllocator set_system_allocator(SystemAllocator allocator);

// Copies at most n characters and terminates the result; dest must hold n + 1 bytes.
char* copy_text_bounded(char* dest, const char* src, size_t n);

// Puts malloc back behind the allocators, drops the hook and gives back any reserve.
void reset_memory_services_state();

}  // namespace tracery
