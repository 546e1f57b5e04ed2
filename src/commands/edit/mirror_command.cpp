/*
 * Reflects the selected entities in a line through two points, in place or as copies.
 * mirror_command takes the first point and drags the second: mirror_drag has mirror_matrix rebuild
 * g_mirror_matrix as the pointer moves, and mirror_drag_redraw applies it to the previewed record.
 * The final run goes through transform_selection with mirror_entity_and_ext_data. The matrix works
 * in world coordinates, so planar types go from their own frame to the world, through the matrix
 * and into the frame of the mirrored extrusion. A polyline head leaves its frames and elevations
 * in globals and must come before its vertices.
 */
#include "commands/edit/mirror_command.h"

#include <cmath>
#include <vector>

#include "annotation/text_entity_services.h"
#include "annotation/text_output.h"
#include "bridge/table_index_cache.h"
#include "model/objects/current_database.h"
#include "commands/edit/transform_selection.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/drag_loop.h"
#include "core/input_events.h"
#include "core/entity_type_table.h"
#include "core/line_reader.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/plane_geometry.h"
#include "store/typed_values.h"
#include "platform/state_reset.h"
#include "model/objects/extended_data.h"

namespace tracery {

TransformMatrix g_mirror_matrix = g_identity_matrix;
// Twice the direction angle of the last line. -1 lies outside the normalized range, so it makes
// mirror_matrix build the matrix anew.
double g_mirror_last_angle = -1.0;

namespace {


// Messages of group 226.
constexpr int kMsgFirstPoint = 1, kMsgSecondPoint = 2, kMsgCoincide = 3, kMsgDeleteSources = 4;
constexpr int kMsgCannotMirror = 5;

// Extended data item types mirrored (group code less 1000).
constexpr int kExtWorldPosition = 11, kExtWorldDisplacement = 12, kExtWorldDirection = 13;

// The frame of a polyline head, kept for its vertices.
TransformMatrix g_polyline_to_world = g_identity_matrix;
TransformMatrix g_polyline_from_world = g_identity_matrix;
double g_polyline_elevation = 0.0;
double g_polyline_new_elevation = 0.0;

const char* message(int id) { return lookup_message(kMirrorMessageGroup, id); }

// The drag of the second point: the first point, the last point seen and the final answer.
Point3 g_mirror_first{};
Point3 g_mirror_seen{};
Point3 g_mirror_second{};
int g_mirror_previewing = 0;

// The point callback of the drag: every pointer position mirrors the preview about the line from
// the first point through it; the final answer ends the drag and is kept for the command.
int mirror_drag(DragCursor* cursor) {
  g_last_point = g_mirror_first;
  InputRequest r{};
  r.flags = kInputNoLimitsCheck | kInputBasePointShown;
  Point3 second{};
  // While the selection follows the pointer no rubber band is drawn besides it.
  const int rc = g_drag_state != 0 ? get_point(&r, &second) : get_point_from_base(&r, &second);
  const int motion = rc == kInputValue && answer_was_motion();
  if (!motion && g_drag_state != 0) end_drag();
  if (rc != kInputValue) return rc;
  if (!motion) {
    g_mirror_second = second;
    return rc;
  }
  if (second.x == g_mirror_seen.x && second.y == g_mirror_seen.y) return kDragNothingNew;
  g_mirror_seen = second;
  if (cursor) cursor->point = second;
  // A position on the first point shows the objects where they are; one on the line shown
  // before draws nothing new.
  if (mirror_matrix(g_mirror_first, second) == -6) return kDragNothingNew;
  return kInputValue;
}

// The draw callback of the drag: the previewed record mirrored by the matrix of the position.
int mirror_drag_redraw(DragCursor*) {
  g_mirror_previewing = 1;
  mirror_current_entity();
  g_mirror_previewing = 0;
  return kDragNothingNew;
}

void mirror_point(Point3& p) { transform_point(p, p, g_mirror_matrix, 1); }
void mirror_vector(Vector3& v) {
  Point3 p{v.x, v.y, v.z};
  transform_point(p, p, g_mirror_matrix, 0);
  v = Vector3{p.x, p.y, p.z};
}

void mirror_planar_point(Point3& point, double elevation, const TransformMatrix& to_world,
                         const TransformMatrix& from_world) {
  // The elevation supplies the missing z for the way through the world. The z that comes back is
  // dropped, since mirror_elevation finds it once for the entity.
  Point3 p{point.x, point.y, elevation};
  transform_point(p, p, to_world, 1);
  mirror_point(p);
  transform_point(p, p, from_world, 1);
  point.x = p.x;
  point.y = p.y;
}

void mirror_planar_angle(double& angle, const TransformMatrix& to_world, const TransformMatrix& from_world,
                         bool half_turn) {
  // The angle travels as a unit vector: mirrored in the y axis, 30 degrees becomes (-0.87, 0.5),
  // that is 150 degrees.
  Point3 v{std::cos(angle), std::sin(angle), 0.0};
  transform_point(v, v, to_world, 0);
  transform_point(v, v, g_mirror_matrix, 0);
  transform_point(v, v, from_world, 0);
  angle = normalize_angle(std::atan2(v.y, v.x));
  if (half_turn) angle = normalize_angle(angle + kPi);
}

void mirror_elevation(EntityRecord& e, const TransformMatrix& to_world, const TransformMatrix& from_world) {
  // One point of the entity's plane is enough: the mirrored plane is square to the mirrored
  // extrusion, so its points share one z in the new frame.
  Point3 p{0.0, 0.0, e.elevation};
  transform_point(p, p, to_world, 1);
  mirror_point(p);
  transform_point(p, p, from_world, 1);
  e.elevation = p.z;
}

// The planar points and angles of each type that has its own frame.
struct PlanarFields {
  std::vector<Point3*> points;
  std::vector<double*> angles;
};

PlanarFields planar_fields(EntityRecord& e) {
  switch (e.type) {
    case kCoreCircle:
    case kCoreArc: return {{&e.centre}, {&e.start_angle, &e.end_angle}};
    case kCoreFilledQuad:
    case kCoreFilledQuadVariant: return {{&e.point1, &e.point2, &e.point3, &e.point4}, {}};
    case kCoreShape: return {{&e.text_point}, {&e.text_rotation}};
    case kCoreText:
    case kCoreAttributeDefinition:
    case kCoreAttribute: return {{&e.text_point, &e.align_point}, {&e.text_rotation}};
    case kCoreBlockReference: return {{&e.point1}, {&e.rotation}};
    default: return {};
  }
}

void mirror_planar_entity(EntityRecord& e) {
  TransformMatrix to_world, from_world;
  // to_world has to come from the old extrusion and from_world from the mirrored one, so these
  // three calls cannot change places.
  normal_frame_to_world_matrix(to_world, e.extrusion);
  mirror_vector(e.extrusion);
  world_to_normal_frame_matrix(from_world, e.extrusion);
  const PlanarFields fields = planar_fields(e);
  for (Point3* p : fields.points) mirror_planar_point(*p, e.elevation, to_world, from_world);
  for (double* a : fields.angles) mirror_planar_angle(*a, to_world, from_world, false);
  // Comes last because the points above still need the old elevation.
  mirror_elevation(e, to_world, from_world);
}

void mirror_world_entity(EntityRecord& e) {
  mirror_vector(e.extrusion);
  const double length = std::sqrt(e.extrusion.x * e.extrusion.x + e.extrusion.y * e.extrusion.y +
                                  e.extrusion.z * e.extrusion.z);
  // The length of the extrusion goes into the thickness, so the depth stays when the vector is
  // made a unit one: thickness 3 along a length of 2 becomes 6 along 1.
  e.thickness *= length;
  if (length > 0.0) e.extrusion = Vector3{e.extrusion.x / length, e.extrusion.y / length, e.extrusion.z / length};
  switch (e.type) {
    case kCoreLine:
    case kCoreOldLine:
      mirror_point(e.point1);
      mirror_point(e.point2);
      break;
    case kCorePoint: mirror_point(e.point1); break;
    case kCoreFace3d:
      mirror_point(e.point1);
      mirror_point(e.point2);
      mirror_point(e.point3);
      mirror_point(e.point4);
      break;
    default: break;
  }
}

// The text rules: the text keeps reading left to right unless texts are mirrored too.
void mirror_text_entity(EntityRecord& e) {
  // Taken before the mirror, to tell later whether the reading direction was reversed.
  const int upside_down = is_upside_down_angle(e.text_rotation);
  const int h = e.horizontal_justification, v = e.vertical_justification;
  const bool aligned = h != 4 && (h != 0 || v != 0);
  const double old_rotation = e.text_rotation;
  double kept_distance = 0.0, kept_angle = 0.0;
  // The alignment point is rebuilt from this distance and angle at the end, so the text keeps its
  // own layout instead of a mirrored one.
  if (!g_mirror_text && aligned) {
    kept_distance = distance_xy(e.text_point.x, e.text_point.y, e.align_point.x, e.align_point.y);
    kept_angle = angle_of_xy(e.text_point.x, e.text_point.y, e.align_point.x, e.align_point.y);
  }
  mirror_planar_entity(e);
  if (g_mirror_text) {
    // Mirrored in the y axis, text at 0 degrees comes out at 180; half a turn brings it back to 0,
    // and the backwards bit makes it run left from its point.
    e.text_rotation = normalize_angle(e.text_rotation + kPi);
    e.text_generation ^= kTextBackwards;
    return;
  }
  const char* text = e.type == kCoreAttributeDefinition && e.tag ? e.tag : e.text;
  const ObjectId style = cached_id_of_table_index(e.text_style, kTableCodeTextStyle, g_current_database);
  // Measured upright and unslanted, in the text's width.
  TextBox box;
  // A failed measurement or an empty box counts as zero size, so the shifts below come to nothing.
  if (measure_text_in_style(text ? text : "", style, e.text_height, std::fabs(e.width_factor), 0.0, 0, 0, &box) != 0 ||
      box.min_x > box.max_x)
    box = TextBox{0.0, 0.0, 0.0, 0.0};
  double xmin = box.min_x, xmax = box.max_x;
  const double ymin = box.min_y, ymax = box.max_y;
  double& r = e.text_rotation;
  if (is_upside_down_angle(r) == upside_down) {
    // The mirror turned the text over its base line: move it back by its height.
    double x = 0.0, y = 0.0;
    // Text on a base line at 10 with a box from -0.5 to 2 covers 9.5 to 12. Mirrored in the x axis
    // it should cover -12 to -9.5, with its point at -10. Going down by 1.5, the sum of both
    // extents, puts the base line at -11.5, and upright text fills that band.
    polar_point_xy(e.text_point.x, e.text_point.y, normalize_angle(r - kPi / 2), ymin + ymax, x, y);
    e.text_point.x = x;
    e.text_point.y = y;
  } else {
    const int flags = text_style_flags(style);
    const bool vertical_style = flags > 0 && (flags & kTextStyleVertical);
    if (!vertical_style) {
      // These texts run between their two points, and the mirror has exchanged the ends, so the
      // image of the alignment point becomes the new text point.
      if (h == 3 || h == 5 || (h == 2 && v == 0)) {
        std::swap(e.text_point, e.align_point);
      } else {
        // Backwards text and a negative width each reverse the run and cancel each other; a
        // reversed run needs the shift the other way.
        if (((e.text_generation & kTextBackwards) != 0) != (e.width_factor < 0)) std::swap(xmin, xmax);
        double x = 0.0, y = 0.0;
        // Text from 0 to 5 mirrored in the y axis covers -5 to 0, and r points to 180 degrees.
        // Going 5 along r moves the point to -5, from where readable text fills the same place.
        // The half turn must therefore come after this.
        polar_point_xy(e.text_point.x, e.text_point.y, r, xmax - xmin, x, y);
        e.text_point.x = x;
        e.text_point.y = y;
      }
    }
    r = normalize_angle(r + kPi);
  }
  if (aligned) {
    double x = 0.0, y = 0.0;
    // The kept angle turns by as much as the text did: when the rotation goes from 0 to 30
    // degrees, an alignment point at 0 goes to 30 at the same distance.
    polar_point_xy(e.text_point.x, e.text_point.y, normalize_angle(r - old_rotation + kept_angle), kept_distance, x, y);
    e.align_point.x = x;
    e.align_point.y = y;
  }
}

void mirror_polyline_head(EntityRecord& e) {
  // Saved before mirror_elevation overwrites it: the vertices are taken to the world with the old
  // value and stored with the new.
  g_polyline_elevation = e.elevation;
  normal_frame_to_world_matrix(g_polyline_to_world, e.extrusion);
  mirror_vector(e.extrusion);
  world_to_normal_frame_matrix(g_polyline_from_world, e.extrusion);
  mirror_elevation(e, g_polyline_to_world, g_polyline_from_world);
  g_polyline_new_elevation = e.elevation;
}

void mirror_vertex(EntityRecord& e) {
  if (e.vertex_flags & 0x60) {
    mirror_point(e.point2);
  } else {
    e.elevation = g_polyline_elevation;
    mirror_planar_point(e.point2, e.elevation, g_polyline_to_world, g_polyline_from_world);
    mirror_planar_angle(e.tangent_direction, g_polyline_to_world, g_polyline_from_world, false);
    e.elevation = g_polyline_new_elevation;
  }
  // Mirroring would have turned a stored 0 into another angle, such as 180 degrees, so without
  // this bit the field is set back to 0.
  if (!(e.vertex_flags & 2)) e.tangent_direction = 0.0;
  // A reflection turns counterclockwise into clockwise, and the sign of the bulge tells which: 1
  // becomes -1.
  e.bulge = -e.bulge;
}

void mirror_ext_data(EntityRecord& e) {
  auto* list = dynamic_cast<ExtendedDataList*>(e.extended_data);
  if (!list || list->empty()) return;
  TypedValue* chain = nullptr;
  if (list->allItems(&chain) != StatusOk || !chain) return;
  for (TypedValue* item = chain; item; item = item->next) {
    const int type = item->code - 1000;
    double* v = item->value.point;
    // Positions take the whole matrix, displacements and directions leave out its translation, and
    // other items stay as they are.
    if (type == kExtWorldPosition || type == kExtWorldDisplacement || type == kExtWorldDirection) {
      Point3 p{v[0], v[1], v[2]};
      transform_point(p, p, g_mirror_matrix, type == kExtWorldPosition ? 1 : 0);
      v[0] = p.x, v[1] = p.y, v[2] = p.z;
    }
  }
  const Status set = list->setItems(chain, list->database(), nullptr);
  if (set != StatusOk) report_formatted("extended data not mirrored: %s", status_text(set));
  app_list_free(chain);
}

int mirror_handler(int, const char*) { return mirror_command(); }

}  // namespace

int mirror_matrix(const Point3& first, Point3 second) {
  const double dx = second.x - first.x, dy = second.y - first.y;
  const double d = dx * dx + dy * dy;
  // Coinciding points give no line: the identity leaves objects where they are, and -1 makes the
  // next line build its matrix.
  if (d == 0.0) {
    g_mirror_matrix = g_identity_matrix;
    g_mirror_last_angle = -1.0;
    return -3;
  }
  // Twice the angle is the same for both directions along a line: 30 and 210 degrees both give 60.
  // The first point is not compared, so g_mirror_last_angle must be reset when it changes;
  // mirror_command does so by passing the first point twice.
  const double a = normalize_angle(2.0 * std::atan2(dy, dx));
  if (a == g_mirror_last_angle) return -6;
  g_mirror_last_angle = a;
  TransformMatrix reflection = g_identity_matrix;
  // For dx 0 and dy 1 this gives -1 for x and 1 for y. With the second point at (1, 1), its image
  // is (-1, 1), the translation becomes (2, 0), and x maps to 2 - x.
  reflection.m[0][0] = 1.0 - 2.0 * dy * dy / d;
  reflection.m[0][1] = reflection.m[1][0] = 2.0 * dx * dy / d;
  reflection.m[1][1] = 1.0 - 2.0 * dx * dx / d;
  // The line goes through the second point: its image is itself.
  second.z = 0.0;
  const double x = reflection.m[0][0] * second.x + reflection.m[0][1] * second.y;
  const double y = reflection.m[1][0] * second.x + reflection.m[1][1] * second.y;
  reflection.m[0][3] = second.x - x;
  reflection.m[1][3] = second.y - y;
  matrix_flags(reflection);
  TransformMatrix in_frame;
  // The reflection is built in the frame of the entered points; the two products make it world to
  // frame, reflection, frame to world.
  matrix_multiply(in_frame, g_world_to_normal, reflection);
  matrix_multiply(g_mirror_matrix, in_frame, g_normal_to_world);
  return 0;
}

int is_upside_down_angle(double angle) {
  // Expects a normalized angle. Above 90 and up to 270 degrees counts as upside down: 90 gives 0,
  // 180 and 270 give 1, 300 gives 0. The two nearly_equal tests keep rounding from changing the
  // answer at the limits.
  if (nearly_equal(angle, 3.0 * kPi / 2.0)) return 1;
  if (angle <= kPi / 2.0 || angle > 3.0 * kPi / 2.0) return 0;
  if (nearly_equal(angle, kPi / 2.0)) return 0;
  return 1;
}

int mirror_current_entity() {
  EntityRecord& e = g_current_entity;
  switch (e.type) {
    case kCoreLine:
    case kCorePoint:
    case kCoreOldLine:
    case kCoreFace3d: mirror_world_entity(e); break;
    case kCoreCircle:
    case kCoreFilledQuad:
    case kCoreFilledQuadVariant: mirror_planar_entity(e); break;
    case kCoreShape:
      mirror_planar_entity(e);
      e.text_rotation = normalize_angle(e.text_rotation + kPi);
      e.width_factor = -e.width_factor;
      break;
    case kCoreText:
    case kCoreAttributeDefinition:
    case kCoreAttribute: mirror_text_entity(e); break;
    case kCoreArc:
      mirror_planar_entity(e);
      // Arcs run counterclockwise, so the mirrored ends change roles: 0 to 90 degrees mirrored in
      // the y axis gives 180 and 90, stored as 90 to 180.
      std::swap(e.start_angle, e.end_angle);
      break;
    case kCoreBlockReference:
      mirror_planar_entity(e);
      // A block at 0 degrees mirrored in the y axis comes out at 180; half a turn and a negated x
      // scale give the same picture. The column spacing changes sign so that the columns run the
      // other way.
      e.rotation = normalize_angle(e.rotation + kPi);
      e.scale[0] = -e.scale[0];
      e.column_spacing = -e.column_spacing;
      break;
    case kCoreSequenceEnd: break;
    case kCorePolyline: mirror_polyline_head(e); break;
    case kCoreVertex: mirror_vertex(e); break;
    case kCoreViewport: mirror_point(e.centre); break;
    default:
      // Provisional: measurement annotations and entities kept only in the object model wait for
      // their own mirror rules; until then they are reported and left in place (the preview
      // shows them where they are, unsaid).
      if (!g_mirror_previewing) print_message(message(kMsgCannotMirror), entity_type_name(e.type));
      break;
  }
  return -6;
}

void mirror_entity_and_ext_data() {
  mirror_current_entity();
  mirror_ext_data(g_current_entity);
}

int mirror_command() {
  std::vector<ObjectId> set;
  if (select_edit_members(&set) == 0) return kCommandDone;
  Point3 first{};
  {
    InputRequest r{};
    r.flags = kInputNoLimitsCheck;
    show_prompt(message(kMsgFirstPoint));
    if (get_point(&r, &first) != kInputValue) return kCommandDone;
  }
  // The second point is dragged, the selection shown mirrored about the line to the pointer.
  // Two points that coincide give no line: the second point is asked again.
  const std::vector<ObjectId> ids = edit_drag_ids(set);
  g_mirror_first = first;
  for (;;) {
    // Clears the matrix and the last angle, also after a failed try, so the first motion builds
    // its own matrix.
    mirror_matrix(first, first);
    g_mirror_seen = Point3{kDragSentinel, kDragSentinel, 0.0};
    show_prompt(message(kMsgSecondPoint));
    const int rc = run_selection_drag(0, mirror_drag, mirror_drag_redraw, ids);
    if (rc != kInputValue) return kCommandDone;
    // The final point can lie on the line last previewed, for which mirror_matrix would answer -6;
    // after this reset just coinciding points fail the test.
    g_mirror_last_angle = -1.0;
    if (mirror_matrix(first, g_mirror_second) == 0) break;
    report_input_error(message(kMsgCoincide), 0);
  }
  const int delete_sources = ask_yes_no(message(kMsgDeleteSources), 0);
  // No entity has been changed up to here, so a cancel leaves the drawing as it was.
  if (input_cancelled()) return kCommandDone;
  announce_edit_transform(kEventMirror, &g_mirror_matrix);
  transform_selection(set, mirror_entity_and_ext_data,
                      delete_sources ? kTransformDimension : kTransformDimension | kTransformCopy);
  return kCommandDone;
}

void install_mirror_command() { set_command_handler(71, mirror_handler); }

void reset_mirror_command_state() {
  g_mirror_matrix = g_identity_matrix;
  g_mirror_last_angle = -1.0;
  g_polyline_to_world = g_identity_matrix;
  g_polyline_from_world = g_identity_matrix;
  g_polyline_elevation = 0.0;
  g_polyline_new_elevation = 0.0;
  g_mirror_first = g_mirror_seen = g_mirror_second = Point3{};
  g_mirror_previewing = 0;
}
TR_REGISTER_STATE_RESET(reset_mirror_command_state, kResetRankProgram)

}  // namespace tracery
