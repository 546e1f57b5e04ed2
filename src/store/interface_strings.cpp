/*
 * Hands out blocks and text copies from either the interface string heap or the module heap. The
 * public functions just pick the allocator; the two helpers share the work, and
 * replace_interface_string builds its copy through the same helper.
 */
#include "store/interface_strings.h"

#include <cstring>

#include "store/module_memory.h"
#include "platform/runtime_objects.h"

namespace tracery {

namespace {

using Allocator = void* (*)(size_t size);

Status alloc_from(Allocator allocate, char** out, size_t size) {
  *out = static_cast<char*>(allocate(size));
  return *out ? StatusOk : StatusOutOfMemory;
}

Status duplicate_from(Allocator allocate, const char* text, char** out) {
  if (!text) {
    *out = nullptr;
    return StatusOk;
  }
  // The extra byte is the terminating zero: "abc" has length 3, takes 4 bytes, and the memcpy
  // carries the zero along.
  size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(allocate(size));
  *out = copy;
  if (!copy) return StatusOutOfMemory;
  std::memcpy(copy, text, size);
  return StatusOk;
}

}  // namespace

Status alloc_interface_string(char** out, size_t size) { return alloc_from(string_heap_alloc, out, size); }

Status alloc_module_string(char** out, size_t size) { return alloc_from(module_alloc, out, size); }

Status duplicate_interface_string(const char* text, char** out) {
  return duplicate_from(string_heap_alloc, text, out);
}

Status duplicate_module_string(const char* text, char** out) { return duplicate_from(module_alloc, text, out); }

Status replace_interface_string(const char* text, char** holder) {
  if (!text) {
    free_interface_string(holder);
    return StatusOk;
  }
  char* copy = nullptr;
  Status status = duplicate_from(string_heap_alloc, text, &copy);
  // Runs even when the copy failed, and only now, because text may point into the text being
  // released.
  free_interface_string(holder);
  *holder = copy;
  return status;
}

void free_interface_string(char** holder) {
  if (!holder) return;
  if (*holder) string_heap_free(*holder);
  *holder = nullptr;
}

}  // namespace tracery
