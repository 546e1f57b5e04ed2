#pragma once
// The steps that the dimensioning commands share among themselves: the linear work state kept
// between the steps of one linear dimension (read again by the baseline and continued
// commands), and small readers of the current settings.
#include <cstdint>
#include <string>

#include "drawing/header_globals.h"
#include "foundation/vector3.h"

namespace tracery {

struct DimensionDraft;

// The linear dimension being made (normal frame).
struct LinearWork {
  Point3 first{}, second{};  // the extension-line origins
  Point3 line_point{};       // a point the dimension line passes through
  int fixed = 0;             // the direction is fixed (else LINEARDIM's drag chooses it)
  int aligned = 0;           // type 1 (aligned) instead of 0 (rotated)
  int needs_drag = 0;        // the dimension line is still to be placed
  int vertical = 0;          // LINEARDIM's current choice
  int circle = 0;            // the origins come from a picked circle
  Point3 centre{};
  double radius = 0.0;
  int text_given = 0;  // the text was typed during the drag
  std::string text;
  double text_angle = 0.0;
  double angle = 0.0;  // the direction of the dimension line in the normal frame
};
extern LinearWork g_linear_work;

// Asks for the origins (two points, or a picked line, arc or circle): 1 known, 0 cancelled.
int ask_linear_origins();
// Makes the dimension of g_linear_work, its line moved away by the offset (baseline steps);
// zero_check refuses a zero measurement with 4. 1 made, 0 cancelled or refused.
int make_linear_dimension(double offset, int zero_check);
// The draft's points, rotation, direction and text point from the work state.
void fill_linear_draft(const LinearWork& w, DimensionDraft* draft);
double linear_measurement(const LinearWork& w);
// Asks for the angle of a rotated dimension line with the current one as default.
int ask_rotated_angle(double* angle);

// Where the line through a1, a2 meets the line through b1, b2 (normal frame, at the coordinate
// system's elevation): 1, or 0 for parallel lines.
int line_intersection(const Point3& a1, const Point3& a2, const Point3& b1, const Point3& b2, Point3* out);

// Makes an ordinate dimension of the feature (normal frame) with the leader end given, or asked
// for from the feature when null; x_kind 1 or 0 fixes the kind, -1 takes it from the leader's
// direction (or a keyword). 1 made, 0 cancelled, -1 refused (the leader end on the feature).
int make_ordinate_dimension(const Point3& feature, const Point3* leader_end, int x_kind = -1);
// The next ordinate dimension of a chain, of the feature (normal frame), of the kind of the
// previous one (g_dimension_chain): its leader ends where the previous one's did along the
// leader, its text the baseline spacing beyond the previous text, or straight out from a
// feature beyond both. 1 made, 0 cancelled, -1 refused (the feature on the previous one).
int make_chained_ordinate_dimension(const Point3& feature);

// A variable typed during a drag changes the dimension being made only: the settings are kept
// before the first such change and put back when the dimension is done (or abandoned).
void keep_settings_for_this_dimension();
void restore_settings_after_dimension();

// The value of a setting of the current settings by its variable name without the prefix
// ("TEXT_USER_POSITION"): a switch or number as an integer, 0 when there is none.
int dimension_setting_number(const char* name);
// Sets a number or switch of the current settings by the same name.
void set_dimension_setting_number(const char* name, int value);
// A distance setting by its name, 0 when there is none.
double dimension_setting_real(const char* name);

}  // namespace tracery
