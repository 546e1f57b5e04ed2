#pragma once
// The work state of the dimension being laid out, and the fit decision: where the text goes
// (between the extension lines or outside them) and where the arrows go (inside pointing out,
// outside pointing in, or none), from the room between the extension-line feet, the text's
// measures, the arrow lengths, the text gap and the fit mode of the current settings. All
// values are in the dimension frame: the feet lie on the dimension line at x1 and x2.
#include <cstdint>

#include "foundation/vector3.h"

namespace tracery {

struct DimensionWorkState {
  int16_t generating = 0;  // entities go into the dimension's block
  int16_t previewing = 0;  // drawn for a drag, never stored
  int16_t separate = 0;    // entities go into the drawing, each on its own
  double scale = 0.0;      // overall scale; 0 outside a generation
  double measured = 0.0;   // the distance between the feet (or the angle)
  double frame_angle = 0.0;
  int16_t text_above = 0;   // the text stands above the dimension line instead of breaking it
  int16_t text_turned = 0;  // the text does not run along the dimension line
  int16_t text_state = 1;   // +1 between the extension lines, -1 outside
  int16_t arrow_state = 1;  // +1 inside, -1 outside, 0 none (nor outer dimension lines)
  // The measures of the laid-out text: its width and height (stacked lines included), their
  // halves, the room it takes along the dimension line with its gaps, and the gap plus half its
  // extent across the line.
  double text_width = 0.0;
  double text_height = 0.0;
  double text_half_width = 0.0;
  double text_half_height = 0.0;
  double text_length = 0.0;
  double text_half_across = 0.0;
  Point3 work_points[4] = {};
  int16_t last_type = 0;
  double saved_elevation = 0.0;
  Point3 saved_normal = {};
};
extern DimensionWorkState g_dim_work;

// Fit modes (text_movement): what stays inside when text and arrows do not both fit.
enum DimensionFitMode : int {
  kFitTogether = 0,    // both inside or both outside
  kFitTextFirst = 1,   // text inside, arrows outside, when the text fits
  kFitArrowsFirst = 2, // arrows inside, text outside, when the arrows fit
  kFitBest = 3,        // as 1, else as 2
  kFitFreeLeader = 4,  // as 2; a linear or angular text may move freely, with a leader
  kFitFree = 5,        // as 4 without the leader
};
// What dimension_fits measures.
enum DimensionFitItem : int { kFitText = 0, kFitTextAndArrows = 1, kFitArrows = 2 };

// The built-in arrow kinds, by the message id (group 121) of their user names; 0 for none.
// Matched by the user name, the fixed spelling or the internal block name.
int builtin_arrow_kind(const char* name);
// The internal block name and the fixed spelling of a kind (null for no kind).
const char* builtin_arrow_block_name(int kind);
const char* builtin_arrow_spelling(int kind);
// 1 for the kind drawn as nothing; 1 for it and the slash kind, which take no room on the line.
int is_no_arrow_name(const char* name);
int is_zero_size_arrow_name(const char* name);
// The arrow-block name the settings give an end (1 first, 0 second): with separate arrows on,
// the first or second name, or the common name when that one is empty; else the common name.
const char* arrow_setting_name(int which);

// The length the arrow at an end takes on the dimension line: for types other than the
// angular ones (2, 5) a non-zero tick size times the scale; else 0 for a zero-size arrow name,
// otherwise the arrow size times the scale. A zero scale is reported.
double arrow_length(int which, int type);
// 1 when the item fits between the feet (measured strictly greater than the room it needs).
int dimension_fits(int item);
// Sets text_state and arrow_state for the current dimension (type and text-position flag from
// the frame record) with its text at the point.
void decide_dimension_fit(const Point3& text_point, double x1, double x2);
// Text inside; arrows outside, or none when outside dimension lines are suppressed.
void apply_forced_text_inside();

// The overall scale of a dimension: the style's overall scale when it is not zero; otherwise,
// drawn through a viewport of the sheet (sheet mode, not the sheet view itself), the viewport's
// height on the sheet over its view's height; otherwise 1. A result of 0 or one that is not
// finite (a viewport of zero view height) is reported and 1 is used.
double dimension_scale_from(double overall_scale, int through_sheet_viewport, double sheet_height,
                            double view_height);
// The same for the current settings and viewport.
double dimension_scale_factor();
// The height on the sheet of the viewport entity behind a viewport the display shows, or 0 when
// it cannot be read (the scale is 1 then). Installed by the sheet views; without it a dimension
// drawn through a viewport of the sheet takes the scale 1.
struct ViewportRecord;
extern double (*g_viewport_sheet_height)(const ViewportRecord* viewport);

void reset_dimension_work_state();

}  // namespace tracery
