#pragma once
// New entities of the current type: the entity commands of the command loop begin an entity
// with the current properties and prompt for it here. The line command draws a run of segments
// (each a line entity appended as soon as its end is given), with Close back to the first point,
// Undo of the last segment and, on an empty first answer, continuation from the end of the last
// line or (tangent) arc.
//
// The 3D face sequence prompts for faces of four corners (the Invisible keyword before a corner
// hides the edge from it); the width band for runs of filled segments of a width, mitred at
// their joints. The drawing of a committed entity and the rubber band go through
// g_new_entity_hooks, which the program fills with the entity drawing.
//
// A line's ends may be tangent or perpendicular snaps on circles, arcs and lines whose point
// depends on the other end (a line tangent to two circles): such an end is deferred until the
// other is known, and the two are then solved together (solve_line_ends).
//
// Provisional: the tangent continuation from an arc asks for the length as a distance (no drag
// preview yet); only lines, 3D faces and width bands are prompted here, other types report that
// they cannot be drawn with this command; the face's preview edges are the rubber band from the
// last corner, and no command reaches the face and band sequences while the object model has no
// class for them.
#include <cstdint>

#include "foundation/vector3.h"

namespace tracery {

// Where new entities go. append: adds the current entity to the current space, 0 on success
// (default append_current_entity). draw: draws the appended entity (default nothing).
// erase_last: erases the last entity of the drawing when its type is the one given, 0 when it did
// (default: the bridge's last entity, erased through the cursor).
struct NewEntityHooks {
  int (*append)() = nullptr;
  void (*draw)() = nullptr;
  // Draws the entity the bridge's own append just filed in the spatial index (the draw less
  // its filing); null uses draw.
  void (*draw_appended)() = nullptr;
  int (*erase_last)(int16_t type) = nullptr;
  // The rubber band from the last point while the next point is asked (base given), taken off
  // the screen when the answer came (null); default none.
  void (*rubber_band)(const Point3* base) = nullptr;
};
extern NewEntityHooks g_new_entity_hooks;

// What the object snap found for the point just read, as the line command solves its ends.
struct LineEndSnap {
  // kLineSnapDefinite for a point that is where it is; kLineSnapTangent or kLineSnapPerpendicular
  // for a deferred snap on the object below.
  uint32_t bits = 0;
  int16_t type = 0;  // the object: 1 line, 3 circle, 8 arc
  Point3 pick{};     // where it was picked (the point itself when definite); normal frame
  // Line: its two ends. Circle or arc: its centre, and (radius, start angle, end angle) with the
  // angles in the normal frame's plane.
  Point3 a{};
  Point3 b{};
};
inline constexpr uint32_t kLineSnapPerpendicular = 0x80;
inline constexpr uint32_t kLineSnapTangent = 0x100;
inline constexpr uint32_t kLineSnapDefinite = 0x10000;

// The object snap's side of deferred line ends (installed by the selection module; null: every
// point is definite). allow: whether the next point may be deferred. report: fills the snap of
// the point just read.
struct LineSnapHooks {
  void (*allow)(int allow) = nullptr;
  void (*report)(const Point3& point, LineEndSnap* snap) = nullptr;
};
extern LineSnapHooks g_line_snap_hooks;

// The kind of a line end: 0 a definite point, 1 a definite point that both deferred kinds also
// named, 2 a tangent and 3 a perpendicular on a circle or arc, 5 a tangent and 6 a perpendicular
// on a line; -1 (reported as an assertion) for bits that make no sense.
int line_end_kind(const LineEndSnap& snap);
// Solves the two ends of a line of which at least one is deferred: 0 with both points (normal
// frame), or the id (group 160) of the message already reported when no line fits.
int solve_line_ends(const LineEndSnap& first, const LineEndSnap& second, Point3* start, Point3* end);

// What a line or arc command leaves for the next line command to continue from: the end point
// (normal frame), the unit direction at the end (world) and the type of that entity (0 none).
struct LineContinuation {
  Point3 point{};
  Vector3 direction{1.0, 0.0, 0.0};
  int16_t type = 0;
};
extern LineContinuation g_line_continuation;

// The width of the width band (kept for undo when changed). Provisional: not yet one of the
// drawing's header values.
inline constexpr double kDefaultBandWidth = 0.05;
extern double g_band_width;

// The test hook of end-to-end runs: when set, every change made here rewrites this file with a
// listing of the drawing's entities read back from the database.
extern char g_entity_listing_path[256];
// With a non-zero value every line of that listing starts with the entity's handle in
// hexadecimal and a space.
extern int g_entity_listing_handles;

// The entity command of the shape-file loader.
inline constexpr int kShapeFileLoaderType = 10;
// The name field of a shape: a name of at most 249 bytes and its end.
inline constexpr int kShapeNameFieldSize = 250;
// The name of the last shape placed, the default of the next.
extern char g_last_shape_name[kShapeNameFieldSize];

// Begins the entity of the type and runs its prompt sequence; a command-table result.
int create_entity_of_current_type_here(int type);
// Converts the entered points of the current entity from the normal frame to world, appends it
// and draws it: 0, or -1 when it could not be appended.
int commit_new_entity();
// The line command; prompt is the first point's prompt (null for the standard one).
void prompt_line(const char* prompt);
// The width band: segments of the band's width (type 9 entities), each committed when the next
// point gives its joint (mitred: the corners lie where the sides of the two segments meet), the
// last one with square ends when the run ends. Corners 1 and 2 lie at the segment's start, 3
// and 4 at its end, each pair left and right of the direction.
void prompt_band();
// Writes the listing of the drawing's entities (one line per entity that is not erased: the type
// and, for lines, both points in world coordinates; for circles the centre, elevation and radius,
// for arcs also the start and end angle in degrees; for texts the position, height, rotation in
// degrees, width factor, the two justification modes, the measured box (left,bottom right,top at
// rotation 0 about the position) and the text; for polylines the flags, elevation and default
// widths; for vertices the plane point, bulge and widths; for block references the block name,
// position, scales, rotation, counts and spacings; for attributes the tag, position, height,
// rotation, width factor, flags and value); 0 on success.
int write_entity_listing(const char* path);
// Installs create_entity_of_current_type_here into the command table.
void install_new_entity_commands();

void reset_new_entity_state();

}  // namespace tracery
