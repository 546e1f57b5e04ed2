/*
 * Hands out memory through a replaceable allocation function, backed by a reserve held in
 * file-level state. A failed request frees the reserve and is repeated a single time; after that
 * alloc_checked and alloc_zeroed end in fatal_error, while mem_alloc and mem_realloc return null.
 * Releasing does not refill the reserve, so later shortages fail on the first try until
 * set_memory_reserve is called again.
 */
#include "platform/memory_services.h"

#include <cstdlib>
#include <cstring>

#include "platform/reports.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

void* g_memory_reserve = nullptr;
size_t g_memory_reserve_size = 0;
ReserveReleasedHook g_reserve_released_hook = nullptr;
void* system_malloc(size_t size) { return std::malloc(size); }
SystemAllocator g_system_allocator = system_malloc;

// One allocation, and a second one after the reserve was given back.
void* allocate(size_t size) {
  // Zero is asked for as 1 byte: malloc(0) may return null, which would pass for exhaustion.
  void* block = g_system_allocator(size ? size : 1);
  if (!block && release_memory_reserve()) block = g_system_allocator(size ? size : 1);
  return block;
}

}  // namespace

int set_memory_reserve(size_t bytes) {
  std::free(g_memory_reserve);
  g_memory_reserve = nullptr;
  g_memory_reserve_size = 0;
  if (bytes == 0) return 0;
  // 100 bytes become (100 + 15) / 16 * 16 = 112.
  const size_t rounded = (bytes + kMemoryReserveUnit - 1) / kMemoryReserveUnit * kMemoryReserveUnit;
  void* block = g_system_allocator(rounded);
  if (!block) return -1;
  // Touched, so that the pages are really the program's and not only promised.
  std::memset(block, 0, rounded);
  g_memory_reserve = block;
  g_memory_reserve_size = rounded;
  return 0;
}

size_t memory_reserve_size() { return g_memory_reserve_size; }

size_t release_memory_reserve() {
  if (!g_memory_reserve) return 0;
  const size_t bytes = g_memory_reserve_size;
  std::free(g_memory_reserve);
  g_memory_reserve = nullptr;
  g_memory_reserve_size = 0;
  // Called after the state is cleared, so a hook that allocates finds no reserve and cannot free
  // it twice.
  if (g_reserve_released_hook) g_reserve_released_hook(bytes);
  return bytes;
}

ReserveReleasedHook set_reserve_released_hook(ReserveReleasedHook hook) {
  ReserveReleasedHook previous = g_reserve_released_hook;
  g_reserve_released_hook = hook;
  return previous;
}

SystemAllocator set_system_allocator(SystemAllocator allocator) {
  SystemAllocator previous = g_system_allocator;
  g_system_allocator = allocator ? allocator : system_malloc;
  return previous;
}

void* alloc_checked(size_t size) {
  void* block = allocate(size);
  if (!block) fatal_error("out of memory (%zu bytes)", size);
  return block;
}

void* alloc_zeroed(size_t count, size_t size) {
  const size_t c = count ? count : 1, n = size ? size : 1;
  // Dividing tests the product without computing it, as c * n could wrap to a small size.
  if (n && c > static_cast<size_t>(-1) / n) fatal_error("out of memory (%zu x %zu bytes)", count, size);
  void* block = allocate(c * n);
  if (!block) fatal_error("out of memory (%zu x %zu bytes)", count, size);
  std::memset(block, 0, c * n);
  return block;
}

void* mem_alloc(size_t size) { return allocate(size); }

void* mem_realloc(void* block, size_t size) {
  void* grown = std::realloc(block, size ? size : 1);
  // A failed realloc leaves the block untouched, so the same pointer can be tried again.
  if (!grown && release_memory_reserve()) grown = std::realloc(block, size ? size : 1);
  return grown;
}

void mem_free(void* block) { std::free(block); }

// A null source gives an empty text; "abcdef" with n = 3 gives "abc" and the terminator in
// dest[3].
char* copy_text_bounded(char* dest, const char* src, size_t n) {
  if (!dest) return dest;
  // The length first, then one move (the two may overlap: a text shortened in place).
  const size_t i = src ? strnlen(src, n) : 0;
  if (i > 0) std::memmove(dest, src, i);
  dest[i] = '\0';
  return dest;
}

void reset_memory_services_state() {
  g_system_allocator = system_malloc;
  g_reserve_released_hook = nullptr;
  set_memory_reserve(0);
}
TR_REGISTER_STATE_RESET(reset_memory_services_state, kResetRankPlatform)

}  // namespace tracery
