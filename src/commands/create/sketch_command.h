#pragma once
// SKETCH: freehand strokes of the pointer turned into lines (or one 2D polyline a stroke).
//
// The command reads the pointer's events itself and works in pixels of the current view: while
// the pen is down, every move of at least the record increment (in pixels) is a step, kept in a
// work stream and drawn at once as a temporary vector. Keys and the pick button steer it: the
// pick button or P lifts and lowers the pen, "." draws one straight step to the pointer from
// the end of the last stroke, R records the strokes so far, X (or Enter, or a blank) records and
// ends, Q ends and throws the unrecorded strokes away, C waits until the pointer comes back to
// the end of the last stroke and lowers the pen there. Recording joins the steps of a stroke
// that run in one pixel direction into one segment.
//
// With the tablet on, the tablet's positions (its drawing points, shown in the current view)
// draw instead of the pointer; one device draws in a run of the command, the other one's moves
// are refused. Before anything is drawn the pointer may take the sketch into another view,
// whose scale then gives the pixel steps; with strokes drawn a move into another view is refused.
//
// The drafting-aid keys act at once without ending the wait: Ctrl+B snap (the pen follows the
// snap grid, and each stroke is recorded under the snap setting it was drawn with), Ctrl+G grid,
// Ctrl+O ortho (each step goes along a snap axis to a corner, then on), Ctrl+E the next
// isometric plane; each change is journalled for undo. Erasing and connecting follow the device
// that draws.
//
// Provisional: no tablet driver of its own exists, so the tablet's events are those posted to
// the event queue; its positions are taken in pixels of the view like the pointer's.
#include <cstdint>

namespace tracery {

inline constexpr int kSketchMessageGroup = 306;
inline constexpr int kSketchCommandNumber = 45;

struct SketchPixel {
  int32_t x = 0;
  int32_t y = 0;
};

// 1 when the step b -> c runs on in the direction of a -> b: both vertical or both horizontal
// the same way, or the two differences equal once each is divided by the greatest common
// divisor of its components.
int sketch_steps_collinear(SketchPixel a, SketchPixel b, SketchPixel c);

// The buffer that joins collinear steps: each point either grows the segment it holds or ends
// it.
class SketchMerge {
 public:
  // Takes the next point of a stroke; 1 with the finished segment in a, b when the point turned
  // away from the segment held.
  int add(SketchPixel point, SketchPixel* a, SketchPixel* b);
  // Ends the stroke: 1 with its last segment.
  int flush(SketchPixel* a, SketchPixel* b);

 private:
  int count_ = 0;
  SketchPixel first_{};
  SketchPixel last_{};
};

void freehand_sketch_command();
void install_sketch_command();
void reset_sketch_command_state();

}  // namespace tracery
