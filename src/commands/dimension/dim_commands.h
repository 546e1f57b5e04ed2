#pragma once
// The dimensioning commands: the dimensioning mode (DIM stays in it, DIMONCE runs one
// sub-command), the dimension-creating commands (linear, aligned, horizontal, vertical,
// rotated, angular, baseline, continued, ordinate, diameter, radius, centre mark), dimension
// variables typed by name at any dimensioning prompt, and the input helpers and finishing steps
// that every dimensioning command shares (the editing, leader and style commands use them too).
//
// A dimension is built in a DimensionDraft (world points, the way the command core's record
// keeps them) and loaded into the current-entity record to be previewed or finished. Finished
// with associative dimensions on, it is one dimension entity with its generated block and the
// overrides of the current settings against its style in its extended data; with them off, its
// lines, arrows and text are added as separate entities.
#include <cstdint>
#include <string>

#include "foundation/vector3.h"

namespace tracery {

// ---- Mode state ---------------------------------------------------------------------------

// 1 while no dimensioning mode runs, 0 inside it.
extern int32_t g_outside_dimension_mode;
// The header switches outside the style record: a new dimension is associative (one entity
// with a generated block); the whole dimension is shown while it is dragged.
uint8_t& dimension_associative();
uint8_t& dimension_drag_whole();

// The dimensioning mode: single_word 0 stays in the mode (DIM), 1 runs one sub-command.
void dimension_mode_command(int single_word);
void report_dimension_mode_help();
void set_dimension_text_style();
void undo_dimension_step();

// ---- Variables by name -----------------------------------------------------------------------

// The descriptor index 0..57 of the word in the input buffer; -2 empty input (or, with flag 2,
// a header switch), -3 no variable of that name. Flag 1 reports a word that starts like the
// common prefix; flag 2 reports every name not found.
int find_dimension_variable(int flags);
// Finds the variable named by the input buffer and asks for its new value: 0 accepted, -2
// refused or empty, -3 no variable name. Flag 2: no undo records.
int set_dimension_variable_by_name(int flags);
// Asks for on or off and stores 0 or 1 in the byte.
void dimension_on_off_input(uint8_t* value);
// Lists all variables of the current settings, and those that differ from a style's (only
// while messages are shown), on the text screen, a screenful at a time.
void list_dimension_variables();
void list_dimension_differences(int style);
// Lets the drafter choose a style (by name, or by picking a dimension: the restore dialogue,
// report: the current style reported first) and lists its values; the current values and
// style stay as they were.
void show_named_style_variables(int report);

// ---- Input helpers ---------------------------------------------------------------------------

// A point (normal frame) for the prompt: from the last point with a rubber band when flags has
// 2, 3D with kInput3dPoint; typed text is tried as a dimension variable and the prompt asked
// again. The input result.
int get_dimension_point(const char* prompt, Point3* point, uint32_t flags);
// A text angle (message 121:4) less the angle base; the input result.
int get_dimension_angle(double* angle);
// Picks one object (prompt): 1 cancelled, 2 empty answer, 3 an object is the current entity
// (its pick point, normal frame, in *pick). A picked block reference gives the entity of its
// block under the pick (through nested references), carried out into the drawing; a picked
// polyline gives its segment there as a line or arc. Typed words are tried as dimension
// variables.
int pick_dimension_object(const char* prompt, Point3* pick);
// The two points of the current circle or arc through the pick point (normal frame): the point
// nearest the pick and the opposite one.
void points_from_picked_curve(const Point3& pick, Point3* nearest, Point3* opposite);
// The style of a dimension of the type word: the child style of the current style for the
// type (NAME$digit) when the table holds one, else the current style; -1 when there is none.
int dimension_style_for_type(int16_t type_word);
// The family digit of a style name (NAME$d with d one of 0, 2, 3, 4, 6, 7), else -1.
int style_family_digit(const char* name);
// 1 when the points coincide in x and y (relative tolerance, or both at the origin).
int points_coincide_2d(const Point3& a, const Point3& b);
// The colours of the settings that are by block replaced by the current colour, and back.
struct SavedDimensionColours {
  int16_t colours[3] = {};
};
void save_dimension_colours(SavedDimensionColours* saved);
void restore_dimension_colours(const SavedDimensionColours& saved);

// ---- Drafts and finishing ----------------------------------------------------------------

// A dimension being made, in world coordinates (the definition points D1..D4, the arc point of
// a two-line angle and the text position).
struct DimensionDraft {
  int16_t type_word = 0;
  Point3 points[4] = {};
  Point3 arc_point = {};
  Point3 text_point = {};
  std::string text;  // empty: the measurement
  double text_angle = 0.0;
  double oblique = 0.0;
  double direction = 0.0;
  double rotation = 0.0;
  double leader_length = 0.0;
  int16_t style = -1;
};

// The angle of the current coordinate system's X axis in the normal frame.
double coordinate_system_x_angle();
// Loads the draft into the current-entity record as a new dimension (type 23).
void load_dimension_draft(const DimensionDraft& draft);
// Draws the draft into a drag preview.
void preview_dimension_draft(const DimensionDraft& draft);
// The text position and the last two definition points of a generated draft (the layout puts
// the text and the dimension line ends): run without storing anything.
void lay_out_dimension_draft(DimensionDraft* draft);
// Makes the dimension: associative (entity with block) or separate entities. 1 made, 0 failed.
int finish_dimension(const DimensionDraft& draft);
// Asks for the text of the draft (kind of annotation/dimension_text.h, the measured value):
// outside the mode with associative dimensions on, unless always is set, nothing is asked. 1
// taken, 0 cancelled.
int ask_draft_text(DimensionDraft* draft, int kind, double value, int always);
// Drags the text of the draft when the command runs inside the mode or dimensions are not
// associative and the text has a width: a point sets the user-position bit, an empty answer
// clears it. 1 placed or left, 0 cancelled.
int drag_draft_text(DimensionDraft* draft);
// Records the module state for undo before a dimension is made.
void record_dimension_undo();

// What the baseline and continued commands start from: the type of the previous dimension
// (-1 none), its type word, definition points, arc point, rotation and direction, and the handle
// of the dimension made last (zeros for none). Plain data: it is journalled for undo whole.
struct DimensionChainBase {
  int16_t previous_type = -1;
  int16_t type_word = 0;
  Point3 points[4] = {};
  Point3 arc_point = {};
  double rotation = 0.0;
  double direction = 0.0;
  uint8_t last_handle[8] = {};
};
extern DimensionChainBase g_dimension_chain;

// ---- The commands --------------------------------------------------------------------------

void aligned_dimension_command();
void linear_dimension_command();
void horizontal_dimension();
void vertical_dimension();
void rotated_dimension();
void angular_dimension_command();
void baseline_dimension_command();
void continued_dimension_command();
void ordinate_dimension_command();
void diameter_dimension_command();
void radius_dimension_command();
void centre_mark_command();

// Installs the handlers of commands 33, 108, 195..200, 202, 206 and 208.
void install_dimension_commands();

void reset_dimension_command_state();

}  // namespace tracery
