#pragma once
// The layout of a paragraph text: the wrapping pass (word runs that do not fit the reference
// width start a new line) and the measuring pass (each line's width, pitch, above and below),
// then the text's overall size and each line's offset from the location by the attachment
// (rows top, middle, bottom; columns left, centre, right) and the drawing direction (1 and 2 rows
// one under the other, 3 columns from left to right, 4 measured as rows, arranged as columns).
//
// Runs are measured in their fonts, which live above the entities: the program installs the
// measurer into g_paragraph_run_measurer. Without it nothing can be measured and a layout stops
// at once, leaving empty lines.
#include "entities/text_runs.h"
#include "entities/text_entity.h"
#include "foundation/geometry_values.h"

namespace tracery {

// Measures a run in its format: the advance width and height (with its trailing blanks when
// with_blanks is non-zero, else without them) and the box of its strokes (min and max x and y
// from the run's start on its base line). vertical is set for a run of a column text. 1 when
// measured; 0 when its fonts cannot be had (the pass stops).
using ParagraphRunMeasurer = int (*)(const char* text, int length, const TextRunState& state, int with_blanks,
                                     int vertical, double* width, double* height, TextBox* box);
extern ParagraphRunMeasurer g_paragraph_run_measurer;
// Counts the layouts begun: within one layout nothing but its measuring changes the fonts, so
// a measurer may keep the font it made current for as long as this stays the same.
extern long g_paragraph_layout_serial;
void reset_paragraph_layout_state();

// Where and how a paragraph text is laid out.
struct ParagraphFrame {
  Point3d location;
  Vector3d normal{0.0, 0.0, 1.0};
  Vector3d direction{1.0, 0.0, 0.0};
  double width = 0.0;  // reference width; below height x k no wrapping
  double height = 1.0;
  int attachment = 1;
  int drawing_direction = 1;
};

// 1 when a text of this reference width and height wraps.
int paragraph_wraps(double width, double height);

// Lays the text out: line breaks inserted into its buffer, the line records and the two sizes.
// Returns the format error count of the measuring pass.
int relayout_paragraph(FormattedTextBuffer& text, ParagraphFrame& frame, double* layout_height, double* layout_width);

// One piece of a laid-out paragraph text at its place: a run, or a part of a stacked run. The
// position is the start on its base line (before any left-bearing step); width and height are
// the advance with the trailing blanks and the height as measured. The upper part of a stacked
// run with a bar carries the bar.
struct PlacedRun {
  const char* text = nullptr;  // null for a paragraph break
  int length = 0;
  const TextRunState* state = nullptr;
  Point3d position;
  double width = 0.0;
  double height = 0.0;
  int part = 0;  // 0 a whole run, 1 the upper and 2 the lower part of a stacked run
  bool has_bar = false;
  Point3d bar_start, bar_end;
};
// 0 stops the walk.
using PlacedRunCallback = int (*)(const PlacedRun& run, void* user);

// Walks the runs of a text laid out by relayout_paragraph in their places: every paragraph break
// as a null run, every run that is not empty (a stacked run as its two parts). 1 when every run
// was handed, 0 when the callback or a measurement stopped the walk.
int walk_placed_runs(FormattedTextBuffer& text, const ParagraphFrame& frame, PlacedRunCallback callback, void* user);

// The left bearing of a run: the minimum x of its first character's strokes (0 when it cannot be
// measured).
double run_left_bearing(const char* run, int length, const TextRunState& state, int vertical);

// The corners of the text's box: top left, top right, bottom left, bottom right.
void text_box_corners(const ParagraphFrame& frame, double layout_height, double layout_width, Point3d out[4]);

}  // namespace tracery
