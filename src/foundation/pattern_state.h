#pragma once
// The linetype pattern state of output to one view: a copy of the linetype's pattern (its
// lengths scaled for the run being drawn) and the position reached along the run. Each view
// steps its own state, so that views of different scales break the same line into their own
// dashes; a polyline whose pattern runs on across its vertices keeps the state from segment to
// segment.
#include <cstdint>

namespace tracery {

inline constexpr int kPatternMaxElements = 12;
inline constexpr int kPatternTextPoolSize = 256;

// Element flags: the rotation is absolute; the element is a text; the element is a shape. An
// element with any flag is a symbol element.
inline constexpr std::int16_t kPatternElementAbsoluteRotation = 1;
inline constexpr std::int16_t kPatternElementText = 2;
inline constexpr std::int16_t kPatternElementShape = 4;

// The fields of a linetype record that the pattern engine reads, in record order.
struct LinetypePattern {
  std::uint8_t alignment = 'A';  // 'A' a full dash at both ends, 'S' stretched to whole patterns
  std::int8_t count = 0;         // elements in use, at most kPatternMaxElements
  double length = 0.0;           // sum of the absolute element lengths
  double lengths[kPatternMaxElements] = {};  // > 0 dash, < 0 gap, 0 dot
  std::int16_t style[kPatternMaxElements] = {};   // text-style index of a symbol's font
  std::int16_t shape[kPatternMaxElements] = {};   // shape number, or offset of a text in text_pool
  double x_offset[kPatternMaxElements] = {};
  double y_offset[kPatternMaxElements] = {};
  double scale[kPatternMaxElements] = {};
  double rotation[kPatternMaxElements] = {};      // radians
  std::int16_t flags[kPatternMaxElements] = {};
  char text_pool[kPatternTextPoolSize] = {};      // zero-terminated element texts
};

// Element numbers of the stretched end dashes of a start-aligned run.
inline constexpr std::int16_t kPatternStartDash = -1;
inline constexpr std::int16_t kPatternFinalDash = -2;

struct PatternState {
  std::uint8_t solid = 1;      // draw the run as one solid piece
  std::uint8_t dots_only = 0;  // the run is shorter than one dot pattern: a dot at each line end
  std::int16_t linetype = 0;   // linetype-table index of the copied pattern (0 continuous)
  LinetypePattern pattern;
  std::int32_t pattern_count = 0;  // whole patterns still to come
  double end_dash = 0.0;           // length of each stretched end dash ('A')
  std::int16_t element = 0;        // current element, or kPatternStartDash / kPatternFinalDash
  double element_done = 0.0;       // distance covered inside the current element
  double run_length = 0.0;
  double piece_start = 0.0;        // run position at the start of the piece being drawn
  double run_position = 0.0;       // run position reached so far
};

}  // namespace tracery
