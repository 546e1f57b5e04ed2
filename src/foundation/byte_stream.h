#pragma once
// A stream in memory: read and positioned like the file streams of foundation/base_services.h.
#include <cstddef>

#include "foundation/base_services.h"

namespace tracery {

// A stream over a copy of the size bytes, positioned at its start (offset 0 is the first
// byte); no file is involved, and writes change only the copy. Closed with stream_close. Null
// when it cannot be made (bytes null with a size).
Stream* stream_over_bytes(const void* bytes, size_t size);

}  // namespace tracery
