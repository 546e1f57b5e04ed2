#pragma once
// The 2D polyline command: a polyline (core type 19) built segment by segment, straight or arc
// segments each with a start and an end width, with undo of the last segment and closing. The
// polyline is stored as it grows: the header, one vertex (type 20) per point, and at the end a
// sequence end (type 17). The vertex worked on is always the last one, at the start of the next
// segment; each accepted segment writes it back and appends the next.
//
// Arc segments leave their start point tangent to the current direction (the end of the last
// line, arc or segment) unless an option fixes them otherwise: Angle (included angle, then the
// end point), CEnter (centre, then the end point), Direction (start direction, then the end
// point), Radius (radius, then the end point), Second (a point on the arc, then the end point).
//
// Mode 0 is the user command; any other mode outlines an area for hatching: the widths are 0,
// the prompts are the outline's own and the default width is not changed.
//
// While an arc segment's end point is asked, the arc from the segment start follows the pointer
// (drawn with chords as the drag preview), built as the option in force builds it.
//
// Provisional: the continuous-linetype setting is kept here until the header variables carry it.
#include <cstdint>

#include "platform/object_id.h"

namespace tracery {

// Message group of the command.
inline constexpr int kPolylineMessageGroup = 15;

// Sets flag 128 (continuous linetype generation) on new polylines when non-zero.
extern int16_t g_polyline_linetype_continuous;

// Runs the command; the id of the new header, or null when no first point was given (a header
// removed again for having fewer than two vertices is still answered).
ObjectId polyline_command(int mode);
// The handler of the POLYLINE command (number 76).
int polyline_command_handler(int number, const char* variable_name);
inline constexpr int kPolylineCommandNumber = 76;
void install_polyline_command();

void reset_polyline_command_state();

}  // namespace tracery
