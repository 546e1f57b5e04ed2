#pragma once
// Looking up a typed word in a table of names: exact names, or on request a unique abbreviation.
// Used by the command dispatcher's name tables, the drawing-file version table and the keyword
// tables of other modules.
#include <cstddef>

namespace tracery {

// Walks count records of stride bytes from first_entry; the first word of each record points to
// a zero-terminated name (null: the record is skipped). Leading lower-case letters of a name
// (under the current code page) are not part of it. Returns the 1-based index of the entry whose
// name equals the word; else, with abbreviation set, the index of the one entry whose name begins
// with the word, or minus the index of the first such entry when two or more do; 0 when none.
// An exact match wins even after an ambiguity was seen.
int lookup_name(const char* word, const void* first_entry, int count, size_t stride, int abbreviation);

// 1 when the text begins with the prefix (an empty prefix matches); 0 otherwise or for null.
int text_has_prefix(const char* prefix, const char* text);

}  // namespace tracery
