#pragma once
// The linetype pattern state of output to one view, with its copy of the linetype record.
// Provisional: the vector output with linetype patterns fills it in.
#include <cstdint>

namespace tracery {

struct PatternState {
  std::int16_t linetype = 0;  // linetype-table index of the copied record
};

}  // namespace tracery
