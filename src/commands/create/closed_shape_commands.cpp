/*
 * Asks for and stores two kinds of closed shape, regular polygons and donuts, both by
 * store_closed_polyline, which appends a header, its vertices and a sequence end and then draws
 * the whole. The polygon command fills g_polygon with the angles that follow from the side count,
 * then goes by centre and radius or by one edge. The donut command turns two diameters into two
 * wide half circles, repeated at each given centre. The drag previews receive only a point, so
 * they read their sizes from file state that must be set before the drag begins.
 */
#include "commands/create/closed_shape_commands.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "commands/create/polyline_command.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/drag_loop.h"
#include "core/new_entity.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "display/entity_screen.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/plane_geometry.h"
#include "foundation/units.h"
#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"
#include "platform/state_reset.h"

namespace tracery {

int16_t g_polygon_sides = 4;
int16_t g_polygon_circumscribed = 0;
double g_donut_inside_diameter = 0.5;
double g_donut_outside_diameter = 1.0;
int16_t g_polygon_preview_sides = 0;

namespace {

constexpr int kMsgInsideDiameter = 15, kMsgOutsideDiameter = 16, kMsgDonutCentre = 17, kMsgSides = 18;
constexpr int kMsgEdgeKeyword = 19, kMsgPolygonCentre = 20, kMsgFitKeywords = 21, kMsgFitPrompt = 22;
constexpr int kMsgRadius = 25, kMsgFirstEdgeEnd = 26, kMsgSecondEdgeEnd = 27;
constexpr int kMinSides = 3, kMaxSides = 1024;
// Chords of a full circle in the donut's preview.
constexpr int kDonutPreviewChords = 72;

enum PolygonMode { kModeEdge = 1, kModeInscribed = 2, kModeCircumscribed = 3 };

// Working values of one polygon command, angles in radians. polygon_command starts it afresh with
// the sides, both steps and default_start; the chosen branch then sets mode and radius_factor,
// which turns the measured length (a radius or an edge) into the distance from centre to corner.
struct PolygonWork {
  int sides = 0;
  double step = 0.0;
  double half_step = 0.0;
  double radius_factor = 1.0;
  Point3 edge_start{};
  Point3 centre{};
  int mode = kModeInscribed;
  double default_start = 0.0;
};

PolygonWork g_polygon;

const char* message(int id) { return lookup_message(kClosedShapeMessageGroup, id); }

double snap_angle() { return g_current_viewport ? g_current_viewport->snap_angle : 0.0; }

void show_distance_default(int id, double value) {
  char text[64];
  format_real(make_format_word(kFormatDistance, 0), text, sizeof text, &value, 20);
  prompt_with_default(message(id), text);
}

// Points of a regular polygon: sides corners at radius from the centre, the first at start.
std::vector<Point3> polygon_corners(const Point3& centre, double radius, double start, int sides) {
  std::vector<Point3> out(static_cast<size_t>(sides));
  // Six sides give a step of 60 degrees; a start of 30 degrees then puts the corners at 30, 90,
  // 150, 210, 270 and 330.
  const double step = 2.0 * kPi / sides;
  for (int i = 0; i < sides; ++i)
    polar_point_into(Point3{centre.x, centre.y, centre.z}, start + i * step, radius, out[static_cast<size_t>(i)]);
  return out;
}

struct Corner {
  Point3 at;
  double bulge;
};

// Appends a closed polyline of the corners (normal frame, at elevation) with one width, draws it
// whole and lists it; false when it could not be stored (nothing is left of it then).
bool store_closed_polyline(const std::vector<Corner>& corners, double elevation, double width) {
  begin_entity(kCorePolyline);
  g_current_entity.polyline_flags = static_cast<int16_t>(1 | (g_polyline_linetype_continuous ? 128 : 0));
  for (int16_t& w : g_current_entity.mesh_counts) w = 0;
  for (int16_t& w : g_current_entity.mesh_densities) w = 0;
  g_current_entity.fit_type = 0;
  g_current_entity.start_width = width;
  g_current_entity.end_width = width;
  g_current_entity.follow_flag = 1;
  g_current_entity.elevation = elevation;
  // A header that fails leaves nothing to erase. From here on a failure must also take away the
  // header and the vertices already appended.
  if (append_current_entity() != 0) return false;
  const ObjectId header = g_current_entity_id;
  for (const Corner& c : corners) {
    begin_entity_bare(kCoreVertex);
    // The vertex carries only x and y; the height is in the header's elevation.
    g_current_entity.point2 = Point3{c.at.x, c.at.y, 0.0};
    g_current_entity.vertex_start_width = width;
    g_current_entity.vertex_end_width = width;
    g_current_entity.bulge = c.bulge;
    g_current_entity.vertex_flags = 0;
    g_current_entity.tangent_direction = 0.0;
    if (append_current_entity() != 0) {
      erase_pending_complex_in_space();
      return false;
    }
  }
  begin_entity_bare(kCoreSequenceEnd);
  if (append_current_entity() != 0) {
    erase_pending_complex_in_space();
    return false;
  }
  seek_current_entity(header);
  draw_current_object_into_views();
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  return true;
}

// ---- Polygon ------------------------------------------------------------------------------

// The first letter of keyword number index (from 0) of a blank-separated list.
char first_letter_of_keyword(const char* list, int index) {
  // In the list "One Two" index 1 gives T; an index past the last word gives a question mark
  // instead of the terminating zero.
  const char* p = list;
  while (*p == ' ') ++p;
  for (int i = 0; i < index && *p; ++i) {
    while (*p && *p != ' ') ++p;
    while (*p == ' ') ++p;
  }
  return *p ? *p : '?';
}

// The centre and start angle of the polygon built on the edge from E to q: E is the first
// corner, q the second, the polygon on the left of E->q.
void polygon_on_edge(const Point3& q, double* radius, double* start, Point3* centre) {
  // For a square on the edge (0,0) to (2,0) half_step is 45 degrees and radius_factor 0.7071, so
  // the radius is 1.4142 and the start angle 0 - 45 - 90 = -135 degrees. Going from E the opposite
  // way, at 45 degrees, by the radius reaches the centre (1,1), and the corner at the start angle
  // is E again.
  PolygonWork& w = g_polygon;
  *radius = planar_distance(w.edge_start, q) * w.radius_factor;
  *start = normalize_angle(angle_of(w.edge_start, q) - w.half_step - kPi / 2.0);
  polar_point_into(w.edge_start, *start + kPi, *radius, *centre);
  centre->z = w.edge_start.z;
}

// Needs edge_start, half_step and radius_factor in g_polygon and a non-zero
// g_polygon_preview_sides. A point on top of the edge's start gives radius 0 and draws nothing.
void draw_edge_polygon_preview(const Point3& q) {
  double radius = 0.0, start = 0.0;
  Point3 centre{};
  polygon_on_edge(q, &radius, &start, &centre);
  if (radius <= 0.0) return;
  const std::vector<Point3> points = polygon_corners(centre, radius, start, g_polygon_preview_sides);
  draw_path_preview(points.data(), static_cast<int>(points.size()), 1);
}

// Clears the preview marker on every way out of the polygon command.
struct PreviewSidesGuard {
  ~PreviewSidesGuard() { g_polygon_preview_sides = 0; }
};

void make_polygon(const Point3& centre, double radius, double start) {
  g_polygon_preview_sides = 0;
  std::vector<Corner> corners;
  for (const Point3& p : polygon_corners(centre, radius, start, g_polygon.sides)) corners.push_back({p, 0.0});
  store_closed_polyline(corners, centre.z, 0.0);
}

// The polygon about the centre: inscribed in or circumscribed about a circle of the radius.
void polygon_about_centre(const Point3& centre) {
  PolygonWork& w = g_polygon;
  // Recorded before the prompt, while the variable still has the value that an undo has to bring
  // back.
  record_undo(0, &g_polygon_circumscribed, sizeof g_polygon_circumscribed, 1);
  InputRequest k{};
  k.flags = kInputKeywords | kInputEmptyAllowed;
  k.keywords = message(kMsgFitKeywords);
  // The kept choice, 0 or 1, serves as keyword index, so the message must list the inscribed
  // keyword first; get_keyword's answers 1 and 2 follow the same order.
  const char letter[2] = {first_letter_of_keyword(message(kMsgFitKeywords), g_polygon_circumscribed), 0};
  prompt_with_default(message(kMsgFitPrompt), letter);
  int choice = get_keyword(&k);
  if (choice == kInputEmpty) choice = g_polygon_circumscribed ? 2 : 1;
  if (choice == 1) {
    w.mode = kModeInscribed;
    w.radius_factor = 1.0;
    g_polygon_circumscribed = 0;
  } else if (choice == 2) {
    w.mode = kModeCircumscribed;
    // The given radius reaches the middle of an edge, so the corners lie further out: for a
    // hexagon of radius 10 at 10 / cos 30 degrees = 11.547.
    w.radius_factor = 1.0 / std::cos(w.half_step);
    g_polygon_circumscribed = 1;
  } else {
    return;
  }
  show_prompt(message(kMsgRadius));
  InputRequest r{};
  r.flags = kInputFromLastPoint | kInputNoZero | kInputNoNegative;
  g_last_point = centre;
  int kind = 0;
  double radius = 0.0, angle = 0.0;
  if (get_distance(&r, &kind, &radius, &angle, nullptr, nullptr, nullptr) != kInputValue) return;
  double start = w.default_start;
  // The angle is used only with kind 2. Inscribed, it is the direction of a corner; circumscribed,
  // it points at the middle of an edge and the corner is half a step further on. Otherwise
  // default_start holds.
  if (kind == 2) start = w.mode == kModeCircumscribed ? angle + w.half_step : angle;
  make_polygon(centre, radius * w.radius_factor, normalize_angle(start));
}

void polygon_by_edge() {
  PolygonWork& w = g_polygon;
  w.mode = kModeEdge;
  // An edge of length s spans twice half_step at the centre, hence the corner radius s / (2 sin
  // half_step); for a hexagon sin 30 degrees = 0.5 makes the factor 1.
  w.radius_factor = 1.0 / (2.0 * std::sin(w.half_step));
  show_prompt(message(kMsgFirstEdgeEnd));
  InputRequest first{};
  if (get_point(&first, &w.edge_start) != kInputValue) return;
  show_prompt(message(kMsgSecondEdgeEnd));
  InputRequest second{};
  second.flags = kInputFromLastPoint | kInputBasePointShown;
  g_last_point = w.edge_start;
  Point3 q{};
  if (drag_point_answer(&second, &q, 1, draw_edge_polygon_preview) != kInputValue) return;
  double radius = 0.0, start = 0.0;
  Point3 centre{};
  polygon_on_edge(q, &radius, &start, &centre);
  if (radius <= 0.0) return;
  make_polygon(centre, radius, start);
}

// ---- Donut --------------------------------------------------------------------------------

void draw_circle_preview(const Point3& centre, double radius) {
  Point3 points[kDonutPreviewChords];
  for (int i = 0; i < kDonutPreviewChords; ++i)
    polar_point_into(centre, 2.0 * kPi * i / kDonutPreviewChords, radius, points[i]);
  draw_path_preview(points, kDonutPreviewChords, 1);
}

void draw_donut_preview(const Point3& centre) {
  draw_circle_preview(centre, g_donut_outside_diameter / 2.0);
  if (g_donut_inside_diameter > 0.0) draw_circle_preview(centre, g_donut_inside_diameter / 2.0);
}

// A diameter with the kept value as the default; false when the command ends.
bool ask_diameter(int id, uint32_t flags, double* value) {
  show_distance_default(id, *value);
  InputRequest r{};
  r.flags = flags | kInputEmptyAllowed;
  double d = 0.0;
  const int rc = get_distance_value(&r, &d);
  // An empty answer leaves value as the caller filled it, with the kept diameter.
  if (rc == kInputEmpty) return true;
  if (rc != kInputValue) return false;
  *value = d;
  return true;
}

int polygon_handler(int, const char*) {
  polygon_command();
  return kCommandDone;
}

int donut_handler(int, const char*) {
  donut_command();
  return kCommandDone;
}

}  // namespace

void polygon_command() {
  PreviewSidesGuard guard;
  begin_entity(kCoreCircle);
  record_undo(0, &g_polygon_sides, sizeof g_polygon_sides, 1);
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(g_polygon_sides));
  prompt_with_default(message(kMsgSides), text);
  InputRequest r{};
  r.flags = kInputEmptyAllowed | kInputNoZero | kInputNoNegative;
  int sides = g_polygon_sides;
  const int rc = get_integer(&r, &sides, kMinSides, kMaxSides);
  if (rc == kInputEmpty) sides = g_polygon_sides;
  else if (rc != kInputValue) return;
  // The kept default taken on an empty answer is checked here as well; the range keeps the
  // division by sides and the 16-bit store below in bounds.
  if (sides < kMinSides || sides > kMaxSides) return;
  g_polygon_sides = static_cast<int16_t>(sides);

  PolygonWork& w = g_polygon;
  w = PolygonWork{};
  w.sides = sides;
  w.step = 2.0 * kPi / sides;
  w.half_step = w.step / 2.0;
  // An odd polygon has a corner at the top, an even one an edge.
  w.default_start = normalize_angle(snap_angle() + g_user_frame_angle + kPi / 2.0 + (sides % 2 == 0 ? w.half_step : 0.0));

  begin_entity(kCoreArc);
  g_polygon_preview_sides = static_cast<int16_t>(sides);
  show_prompt(message(kMsgPolygonCentre));
  InputRequest c{};
  c.flags = kInputKeywords;
  c.keywords = message(kMsgEdgeKeyword);
  Point3 centre{};
  const int answer = get_point(&c, &centre);
  if (answer == kInputValue) polygon_about_centre(centre);
  else if (answer == 1) polygon_by_edge();
}

void donut_command() {
  begin_entity(kCoreCircle);
  record_undo(0, &g_donut_inside_diameter, sizeof g_donut_inside_diameter, 1);
  record_undo(0, &g_donut_outside_diameter, sizeof g_donut_outside_diameter, 1);
  // Worked on as copies: a cancel at the second question leaves both kept diameters as they were.
  double inside = g_donut_inside_diameter, outside = g_donut_outside_diameter;
  if (!ask_diameter(kMsgInsideDiameter, kInputNoNegative, &inside)) return;
  if (!ask_diameter(kMsgOutsideDiameter, kInputNoNegative | kInputNoZero, &outside)) return;
  // The answers may come in either order: 3 then 1 is kept as inside 1, outside 3.
  if (outside < inside) std::swap(inside, outside);
  g_donut_inside_diameter = inside;
  g_donut_outside_diameter = outside;
  // The polyline runs midway through the ring and its width fills it. With 0.5 and 1.0 the mean
  // radius is 1.5 / 4 = 0.375 and the width 0.25, covering radii 0.25 to 0.5; an inside diameter
  // of 0 fills the whole disc.
  const double mean_radius = (g_donut_inside_diameter + g_donut_outside_diameter) / 4.0;
  const double width = std::fabs(g_donut_outside_diameter - g_donut_inside_diameter) / 2.0;
  for (;;) {
    show_prompt(message(kMsgDonutCentre));
    InputRequest r{};
    r.flags = kInputEmptyAllowed;
    Point3 centre{};
    if (drag_point_answer(&r, &centre, 0, draw_donut_preview) != kInputValue) return;
    // A bulge is the tangent of a quarter of the arc's angle, so 1.0 is a half circle; two of
    // them, from the left point to the right one and back, close the ring.
    const std::vector<Corner> halves = {{Point3{centre.x - mean_radius, centre.y, 0.0}, 1.0},
                                        {Point3{centre.x + mean_radius, centre.y, 0.0}, 1.0}};
    if (!store_closed_polyline(halves, centre.z, width)) return;
    begin_entity(kCoreCircle);
  }
}

void install_closed_shape_commands() {
  set_command_handler(kPolygonCommandNumber, polygon_handler);
  set_command_handler(kDonutCommandNumber, donut_handler);
  set_command_handler(kRingCommandNumber, donut_handler);
}

void reset_closed_shape_commands_state() {
  // Repeats the initial values given at the definitions; the two places must be changed together.
  g_polygon_sides = 4;
  g_polygon_circumscribed = 0;
  g_donut_inside_diameter = 0.5;
  g_donut_outside_diameter = 1.0;
  g_polygon_preview_sides = 0;
  g_polygon = PolygonWork{};
}
TR_REGISTER_STATE_RESET(reset_closed_shape_commands_state, kResetRankProgram)

}  // namespace tracery
