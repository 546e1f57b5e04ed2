#pragma once
// Clipping of device-coordinate lines against the current viewport's window (Cohen-Sutherland
// on integers), and the two conversions between a viewport's window pixels and its virtual
// screen. The display code runs every vector, cursor and rubber band through these.
#include <cstdint>

namespace tracery {

// Bits of g_clip_options. Callers set or clear a bit around one call and restore the word.
inline constexpr std::uint16_t kClipToVirtualScreen = 1;  // convert the clipped line
inline constexpr std::uint16_t kClipAlways = 2;  // clip even where the viewport does not ask

extern std::uint16_t g_clip_options;  // kClipToVirtualScreen at start-up

struct ClippedLine {
  std::int32_t x1;
  std::int32_t y1;
  std::int32_t x2;
  std::int32_t y2;
};
extern ClippedLine g_clipped_line;  // the result of clip_device_line

// 1 with the visible part in g_clipped_line (its ends possibly exchanged), 0 when nothing is
// visible. Without a clipping request the line is stored as given, not converted.
int clip_device_line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);

// In place, for the current viewport: a window pixel to its virtual-screen position, and a
// virtual-screen position to the centre of its window pixel.
void window_to_virtual_point(std::int32_t* x, std::int32_t* y);
void virtual_to_window_point(std::int32_t* x, std::int32_t* y);

void reset_line_clip_state();

}  // namespace tracery
