#include "store/hash_map.h"

#include <cstring>

namespace tracery {

uint32_t hash_map_text_hash(const char* text) {
  uint32_t h = 0;
  for (const char* c = text; *c; ++c) {
    // Characters count as signed bytes, so bytes above 127 lower the sum.
    h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*c)));
  }
  return h;
}

char* hash_map_copy_text(const char* text) {
  size_t bytes = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(container_alloc(bytes));
  if (copy) std::memcpy(copy, text, bytes);
  return copy;
}

}  // namespace tracery
