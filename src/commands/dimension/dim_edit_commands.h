#pragma once
// The commands that change existing dimensions: EDITDIM (201) puts texts home, gives them a new
// text or a text angle, or slants the extension lines of linear dimensions; UPDATEDIM (207)
// brings dimensions to the current settings, to a few variables typed at its prompt, or back
// to their style without overrides; MOVEDIMTEXT (213) moves the text of one dimension to a new
// place (the dimension line of a linear dimension following it unless the fit mode lets the
// text move freely), sets its justification, puts it home or turns it.
#include "annotation/dimension_styles.h"
#include "foundation/entity_record.h"

namespace tracery {

inline constexpr int kEditDimensionCommandNumber = 201;
inline constexpr int kUpdateDimensionsCommandNumber = 207;
inline constexpr int kMoveDimensionTextCommandNumber = 213;

// An oblique angle whose sine or cosine is smaller than this lies along a quarter turn of the
// dimension line and is stored as none.
inline constexpr double kObliqueAngleTolerance = 1e-6;

int dimension_edit_command();
int update_dimensions_command();
int move_dimension_text_command();

void home_dimension_text();
void new_dimension_text();
void rotate_dimension_text();
void oblique_dimension();

// The variables typed at the update prompt, each with its new value, into the edit list; the
// apply-all flag becomes 0 when the apply-all keyword was given first. 1 to go on, 0 cancelled.
int ask_dimension_updates(DimensionOverrideList* edits, int* apply_all);
// The oblique angle stored for an angle relative to the dimension line: 0 (with the flag set)
// within the tolerance of a quarter turn.
double checked_oblique_angle(double angle, int* refused);
// Whether a dimension of the type reads left to right: its definition points (1..4) in the plane
// of the dimension and, for a rotated dimension, the rotation of its line.
int dimension_reads_left_to_right(int type, const Point3 points[4], double line_rotation);

// The preview of a text move: the dimension drawn into the drag preview with its text (or an
// ordinate's leader end) at the point, the parts that follow the text moved with it; nothing is
// stored and the current-entity record is as before afterwards.
void preview_moved_dimension_text(const EntityRecord& dimension, const Point3& at);

void install_dimension_edit_commands();

}  // namespace tracery
