#include "foundation/name_lookup.h"

#include <cstring>

#include "foundation/code_page.h"

namespace tracery {

int lookup_name(const char* word, const void* first_entry, int count, size_t stride, int abbreviation) {
  if (!word || !first_entry || count <= 0) return 0;
  const CharClassEntry* table = current_char_table();
  const unsigned char* entry = static_cast<const unsigned char*>(first_entry);
  int result = 0;
  for (int i = 1; i <= count; ++i, entry += stride) {
    const char* name;
    std::memcpy(&name, entry, sizeof name);  // records need not be aligned for a pointer
    if (!name) continue;
    while (*name && (table[static_cast<unsigned char>(*name)].char_class & kCharLower)) ++name;
    // One walk tells both an exact match and a name that begins with the word.
    const char* w = word;
    while (*w && *w == *name) ++w, ++name;
    if (*w) continue;
    if (!*name) return i;
    if (abbreviation && result >= 0) result = result == 0 ? i : -result;
  }
  return result;
}

int text_has_prefix(const char* prefix, const char* text) {
  if (!prefix || !text) return 0;
  return std::strncmp(prefix, text, std::strlen(prefix)) == 0 ? 1 : 0;
}

}  // namespace tracery
