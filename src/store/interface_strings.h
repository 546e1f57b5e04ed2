#pragma once
// Interface text buffers: zero-terminated texts that cross the programming
// interface in memory the receiver owns. A text holder is one pointer slot that holds null or a
// text of the interface string heap; a text goes back to the heap it came from
// (free_interface_string for the interface string heap, module_free for the module heap).
// Results: StatusOk, or StatusOutOfMemory (the slot or holder is then null). Nothing checks
// lengths or characters.
#include <cstddef>

#include "store/status.h"

namespace tracery {

// A block of size bytes of the interface string heap in *out.
Status alloc_interface_string(char** out, size_t size);
// A block of size bytes of the module heap (module_alloc) in *out.
Status alloc_module_string(char** out, size_t size);
// A copy of text (with its terminating zero) of the interface string heap in *out; a null text
// gives a null slot and StatusOk.
Status duplicate_interface_string(const char* text, char** out);
// The same from the module heap.
Status duplicate_module_string(const char* text, char** out);
// Makes *holder hold a copy of text of the interface string heap, releasing the text it held.
// The copy is made first, so text may be the held text itself. A null text releases the held
// text and leaves the holder null. Out of memory: StatusOutOfMemory, and the holder is null
// (the old text is gone as well).
Status replace_interface_string(const char* text, char** holder);
// Releases the held text (when not null) to the interface string heap; the holder becomes null.
void free_interface_string(char** holder);

}  // namespace tracery
