#pragma once
// The display-file state that every viewport record carries. Provisional: the display files
// fill in the stream, buffer, positions and the layer, colour and polygon state.
#include <cstdint>

namespace tracery {

struct DisplayFileState {
  std::int32_t length = 0;  // bytes written to the view's display file
};

}  // namespace tracery
