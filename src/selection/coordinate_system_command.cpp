/*
 * Runs the dialogue that changes the current coordinate system and keeps named systems in a table.
 * The command copies the current system into a local value, lets one option step alter that copy,
 * and applies it only when the step succeeds, so a cancelled option leaves the system as it was. A
 * system is an origin and two axes in world coordinates, while point input and g_last_point use
 * the normal frame, so the steps convert both ways. The old system must be pushed on the ring of
 * previous ones before the new one is applied, because the push reads the current record.
 */
#include "selection/coordinate_system_command.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/message_text.h"
#include "core/new_entity.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "core/undo_command.h"
#include "display/view_frames.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"
#include "drawing/table_kinds.h"
#include "foundation/viewport_record.h"
#include "foundation/wildcard.h"
#include "model/undo/undo_journal.h"
#include "platform/state_reset.h"
#include "selection/axis_indicator_command.h"
#include "selection/object_snap.h"
#include "selection/selection_methods.h"

namespace tracery {

// Compared with kPromptSuppressionAsks when a name is about to be replaced: levels 0 to 3 ask
// first, 4 and above replace without a question.
int16_t g_prompt_suppression_level = 0;

namespace {

// The axis indicator command takes ids 50, 51 and 53 to 56 from this same message group, so a new
// id here must avoid those.
constexpr int kGroup = 70;
constexpr int kCommandNumber = 120;
constexpr int kPromptId = 1, kKeywordsId = 2, kRingEmptyId = 3, kRestorePromptId = 4, kSavePromptId = 5,
              kReplaceId = 6, kDeletePromptId = 7, kDeletedId = 8, kOneId = 9, kSeveralId = 10, kNoneDeletedId = 11,
              kRefusalId = 12, kSelectId = 13, kNoObjectId = 15, kQuadMidpointsId = 17, kFaceId = 18,
              kOtherTypeId = 24, kSystemWordId = 25, kListPromptId = 26, kWorldNameId = 27, kCurrentId = 28,
              kUnnamedId = 29, kListHeadId = 30, kListOriginId = 31, kListAxesId = 32, kNothingListedId = 33,
              kRotatePromptId = 34, kOriginPromptId = 35, kZPromptId = 36, kZAtOriginId = 37, kThreeOriginId = 38,
              kXPointId = 39, kXAtOriginId = 40, kYPointId = 41, kInLineId = 42, kListKeywordId = 52;
constexpr int kPromptSuppressionAsks = 4;

// The values are the keyword numbers get_keyword returns, so their order has to match the keyword
// list in message 2. The three rotate options must stay consecutive in the order X, Y, Z, since
// the axis number is computed as option - kRotateX.
enum Option {
  kOrigin = 1, kZAxis, kThreePoints, kObject, kView, kRotateX, kRotateY, kRotateZ, kPrevious, kRestore, kSave, kDelete,
  kList, kWorld, kEntity
};

// Ask options of the point questions: 3D point, empty answer, no limits check; the second and
// third points keep the last point.
constexpr uint32_t kPointOptions = kInput3dPoint | kInputEmptyAllowed | kInputNoLimitsCheck;

const char* text(int id) { return lookup_message(kGroup, id); }

// Without a current record the result is the default value, which is also what the World option
// applies.
CoordinateSystemValue current_value() {
  const CoordinateSystemRecord* cs = g_current_coordsys;
  CoordinateSystemValue v;
  if (cs) v = {cs->origin, cs->x_axis, cs->y_axis};
  return v;
}

// The result is built in a local, so a caller may assign it back to its own argument, as
// ask_three_points does with its default points in the opposite conversion.
Point3 normal_to_world(const Point3& p) {
  Point3 out;
  normal_to_world_point(p, out);
  return out;
}

Point3 world_to_normal(const Point3& p) {
  Point3 out;
  world_to_normal_point(p, out);
  return out;
}

// A vector that cannot be normalised keeps its old value and nothing is reported. Code that has to
// reject a zero direction therefore calls vec_normalize itself and tests the result.
void unit(Vector3& v) {
  Vector3 u;
  if (vec_normalize(u, v) == 0) v = u;
}

// Each %.6g takes at most 13 characters for a finite number, as in -1.23457e-100, so three of them
// and two commas need 41 of the 96 bytes.
std::string format_point(const Point3& p) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%.6g,%.6g,%.6g", p.x, p.y, p.z);
  return buffer;
}

// A point shown in the current system's coordinates.
std::string user_text_of_normal(const Point3& normal) {
  Point3 u;
  normal_to_user_point(normal, u);
  return format_point(u);
}

void show(const std::string& prompt) { show_prompt(prompt.c_str()); }

// The refusal of an entity: message 12 around the reason.
int refuse(int alert, const std::string& reason) {
  (void)alert;
  report_input_error(format_message_text(kGroup, kRefusalId, {reason.c_str()}).c_str());
  // The fixed -1 lets a caller return the refusal directly as its own result.
  return -1;
}

// ---- Option steps ------------------------------------------------------------------------------

// The origin: 0, or -1 when cancelled.
int ask_origin(CoordinateSystemValue* system, int prompt_id) {
  InputRequest r;
  r.flags = kPointOptions;
  show(format_message_text(kGroup, prompt_id, {user_text_of_normal(world_to_normal(system->origin)).c_str()}));
  Point3 p;
  const int got = get_point(&r, &p);
  if (got == kInputCancelled) return -1;
  // The answer comes in the normal frame and the system is kept in world coordinates. An empty
  // answer skips this and keeps the origin that was shown as the default.
  if (got == kInputValue) system->origin = normal_to_world(p);
  else if (got != kInputEmpty) return -1;
  // Done after an empty answer too, so that the last point is the chosen origin in either case.
  g_last_point = world_to_normal(system->origin);
  return 0;
}

// A point asked from the base (normal frame) with a default; 0 with the point, -1 cancelled.
int ask_point_with_default(const std::string& prompt, const Point3& base, const Point3& fallback, Point3* out) {
  InputRequest r;
  r.flags = kPointOptions | kInputKeepLastPoint;
  // The call below is given no base, so g_last_point has to hold it beforehand.
  // kInputKeepLastPoint asks that the answer not replace it.
  g_last_point = base;
  show(prompt);
  Point3 p{};
  const int got = get_point_from_base_xyz(&r, &p.x, &p.y, &p.z);
  if (got == kInputEmpty) *out = fallback;
  else if (got == kInputValue) *out = p;
  else return -1;
  return 0;
}

// Asks for an origin and a point on the positive Z axis; X and Y are not asked but derived from
// that direction. For an origin of 1,2,0 in the normal frame the default is 1,2,1, so an empty
// answer points Z along that frame's own Z axis.
int ask_z_axis(CoordinateSystemValue* system) {
  if (ask_origin(system, kOriginPromptId) != 0) return -1;
  const Point3 origin = world_to_normal(system->origin);
  const Point3 fallback = {origin.x, origin.y, origin.z + 1.0};
  for (;;) {
    Point3 z_point;
    if (ask_point_with_default(format_message_text(kGroup, kZPromptId, {user_text_of_normal(fallback).c_str()}), origin,
                               fallback, &z_point) != 0)
      return -1;
    // A point on the origin gives no direction, so the question is put again; only a cancel leaves
    // the loop without an axis.
    if (vec_nearly_equal(z_point, origin)) {
      report_input_error(text(kZAtOriginId));
      continue;
    }
    Vector3 z;
    // Both ends have to be in world coordinates before they are subtracted, because the axes are
    // stored as world directions.
    vec_sub(z, normal_to_world(z_point), system->origin);
    unit(z);
    axes_from_normal(&system->x_axis, &system->y_axis, z);
    g_last_point = origin;
    return 0;
  }
}

// Asks for the origin, a point on the X axis and a point on the positive Y side. The third point
// fixes the plane and the side only: Y is made square to X afterwards. A cancel returns
// kInputCancelled, which the command treats like any other non-zero step.
int ask_three_points(CoordinateSystemValue* system) {
  g_object_snap_record.request_word = 0;
  if (ask_origin(system, kThreeOriginId) != 0) return kInputCancelled;
  const Point3 origin_world = system->origin;
  const Point3 origin = world_to_normal(origin_world);
  Point3 x_default;
  // One unit from the new origin along the old X axis, so an empty answer keeps the X direction
  // even when the origin has moved.
  vec_add(x_default, origin_world, system->x_axis);
  x_default = world_to_normal(x_default);
  Point3 x_point;
  for (;;) {
    if (ask_point_with_default(format_message_text(kGroup, kXPointId, {user_text_of_normal(x_default).c_str()}), origin,
                               x_default, &x_point) != 0)
      return kInputCancelled;
    if (vec_nearly_equal(x_point, origin)) {
      report_input_error(text(kXAtOriginId));
      continue;
    }
    break;
  }
  const Point3 x_world = normal_to_world(x_point);
  Vector3 x_direction;
  vec_sub(x_direction, x_world, origin_world);
  unit(x_direction);
  Vector3 y_direction;
  // The default Y is square to both the default extrusion and the new X: extrusion 0,0,1 and X
  // 1,0,0 give 0,1,0. If X runs along the extrusion the product is zero and cannot be normalised,
  // and the system's former Y axis is offered instead.
  vec_cross(y_direction, g_default_extrusion, x_direction);
  if (vec_normalize(y_direction, y_direction) != 0) y_direction = system->y_axis;
  Point3 y_default;
  vec_add(y_default, origin_world, y_direction);
  y_default = world_to_normal(y_default);
  for (;;) {
    Point3 y_point;
    if (ask_point_with_default(format_message_text(kGroup, kYPointId, {user_text_of_normal(y_default).c_str()}), origin,
                               y_default, &y_point) != 0)
      return kInputCancelled;
    const Point3 y_world = normal_to_world(y_point);
    Vector3 towards, across;
    vec_sub(towards, y_world, x_world);
    // Tested before the cross product, since a third point equal to the second leaves no direction
    // to compare with X.
    bool in_line = vec_nearly_equal(y_point, x_point) || vec_normalize(towards, towards) != 0;
    if (!in_line) {
      // Both vectors have length 1, so the length of the product is the sine of the angle between
      // them. With origin 0,0,0 and X point 1,0,0, a third point 3,0,0 gives 0 and is refused,
      // while 1,1,0 gives 1. A third point on the origin is caught here as well, because it lies
      // straight back along X.
      vec_cross(across, x_direction, towards);
      in_line = vec_length(across) < kAxesInLineTolerance;
    }
    if (in_line) {
      report_input_error(text(kInLineId));
      continue;
    }
    Vector3 z;
    plane_normal_of_points(z, origin_world, x_world, y_world);
    unit(z);
    system->x_axis = x_direction;
    // Crossing Z with X makes Y perpendicular to X whatever the third point was: for the points
    // 0,0,0, 2,0,0 and 5,3,0 with Z 0,0,1 it is 0,1,0, not the slanted direction to the third
    // point.
    vec_cross(system->y_axis, z, x_direction);
    unit(system->y_axis);
    g_last_point = origin;
    return 0;
  }
}

// Axis is 0, 1 or 2 for X, Y or Z. An empty answer returns 0 with the system unturned, so the
// command still pushes the old system and applies an equal one without its name.
int rotate_about_axis_prompt(CoordinateSystemValue* system, int axis) {
  g_last_point = world_to_normal(system->origin);
  // X, Y and Z follow one another in the character set, so adding the axis number gives the
  // letter; the second element ends the string.
  const char letter[2] = {static_cast<char>('X' + axis), '\0'};
  show(format_message_text(kGroup, kRotatePromptId, {letter}));
  InputRequest r;
  r.flags = kInputEmptyAllowed | kInputNoLimitsCheck;
  double angle = 0.0;
  const int got = get_angle_absolute(&r, &angle);
  if (got == kInputEmpty) return 0;
  if (got != kInputValue) return -1;
  // Typed angles come measured from the normal frame's X axis; the turn is the typed one.
  rotate_coordinate_system(system, normalize_angle(angle - g_user_frame_angle), axis);
  return 0;
}

// Replaces the axes only: the origin stays where it was. Without a current view nothing changes,
// and the view's display-to-world matrix has to be valid on entry.
void axes_from_view(CoordinateSystemValue* system) {
  const ViewportRecord* vp = g_current_viewport;
  if (!vp) return;
  TR_ASSERT(vp->display_to_world_valid & kMatrixValid);
  Vector3 x, y;
  // The last argument 0 transforms a direction, without the matrix's displacement; positions are
  // transformed with 1.
  transform_point(x, {1.0, 0.0, 0.0}, vp->display_to_world, 0);
  transform_point(y, {0.0, 1.0, 0.0}, vp->display_to_world, 0);
  unit(x);
  unit(y);
  system->x_axis = x;
  system->y_axis = y;
}

// ---- The named table -------------------------------------------------------------------------

const ObjectId* named_table() { return current_table_id(kTableKindCoordinateSystem); }

// Asks a name of the table: the input result; 0 with the index (-1 for a new name) and the typed
// name in name.
int ask_coordinate_system_name(int prompt_id, int must_exist, int list_allowed, int* index, char* name, size_t size,
                               CoreCoordSysRecord* record) {
  for (;;) {
    std::string prompt = text(prompt_id);
    InputRequest r;
    // When the name need not exist, free text is let through as well, which is how delete_named
    // receives a wildcard pattern.
    r.flags = kInputEmptyAllowed | (must_exist ? 0 : kInputArbitraryText);
    if (list_allowed) {
      r.flags |= kInputKeywords;
      r.keywords = text(kListKeywordId);
    }
    show(prompt);
    const int got = get_table_name(&r, text(kSystemWordId), named_table(), record, must_exist, index, 0);
    // Result 1 is the first keyword, the request for a list. The question is repeated after
    // listing, so callers never see this result when they allow the list.
    if (got == 1 && list_allowed) {
      list_coordinate_systems();
      continue;
    }
    // Copied at once because the input buffer is shared: save_named may ask a yes-or-no question
    // before it uses the name. On other results name is left untouched.
    if (got == kInputValue || got == kInputText) copy_text_bounded(name, g_input_buffer, size - 1);
    return got;
  }
}

void system_of_record(const CoreCoordSysRecord& record, CoordinateSystemValue* system) {
  system->origin = {record.origin[0], record.origin[1], record.origin[2]};
  system->x_axis = {record.xAxis[0], record.xAxis[1], record.xAxis[2]};
  system->y_axis = {record.yAxis[0], record.yAxis[1], record.yAxis[2]};
}

// Stores the given system under a name and then makes that record the current system's name.
// Nothing goes on the ring of previous systems, as the geometry in use does not change.
void save_named(const CoordinateSystemValue& work) {
  int index = -1;
  char name[kInputBufferSize] = "";
  CoreCoordSysRecord record;
  if (ask_coordinate_system_name(kSavePromptId, 0, 1, &index, name, sizeof name, &record) != kInputValue) return;
  const ObjectId* table = named_table();
  if (!table) return;
  if (index >= 0) {
    // A record with flag 0x80 is replaced without a question, and so is one met at suppression
    // level 4 or higher. Declining leaves the table as it is.
    if (g_prompt_suppression_level < kPromptSuppressionAsks && !(record.flags & 0x80) &&
        !ask_yes_no(format_message_text(kGroup, kReplaceId, {name}).c_str(), -1))
      return;
    // Ring entries that named the replaced system lose their name.
    PreviousCoordinateSystem* ring = previous_coordinate_systems(g_current_coordsys);
    // Those entries keep their own vectors, which need not match what the name stands for from now
    // on.
    for (int i = 0; i < kPreviousCoordinateSystems; ++i)
      if (ring[i].name_index == index) ring[i].name_index = -1;
  } else {
    // A new name goes one past the last record: with records 0 to 2 the index is 3.
    index = table_record_count(table);
  }
  CoreCoordSysRecord out;
  out.flags = 0;
  copy_text_bounded(out.name, name, sizeof out.name - 1);
  const double values[9] = {work.origin.x, work.origin.y, work.origin.z, work.x_axis.x, work.x_axis.y,
                            work.x_axis.z, work.y_axis.x, work.y_axis.y, work.y_axis.z};
  // The nine numbers lie in the order origin, X axis, Y axis, three each, so the copies start at
  // offsets 0, 3 and 6.
  std::memcpy(out.origin, values, sizeof out.origin);
  std::memcpy(out.xAxis, values + 3, sizeof out.xAxis);
  std::memcpy(out.yAxis, values + 6, sizeof out.yAxis);
  // If the record cannot be written, the current system does not get its index.
  if (put_table_record(table, index, &out) != StatusOk) return;
  set_current_coordinate_system(work, static_cast<int16_t>(index), 0);
}

void erase_named(int index, int* count) {
  erase_table_record(named_table(), index);
  // Otherwise the current system would go on carrying the index of an erased record. Ring entries
  // are not touched here; previous_system checks their names when one is fetched.
  if (g_current_coordsys && g_current_coordsys->name_index == index) g_current_coordsys->name_index = -1;
  ++*count;
}

// Deletes one system by name, or those matching a wildcard list. With the systems A1, A2 and B,
// the answer A* erases two. Records with flag 0x80 are passed over in both cases.
void delete_named() {
  int index = -1;
  char name[kInputBufferSize] = "";
  CoreCoordSysRecord record;
  const int got = ask_coordinate_system_name(kDeletePromptId, 0, 0, &index, name, sizeof name, &record);
  if (got != kInputValue && got != kInputText) return;
  const ObjectId* table = named_table();
  if (!table) return;
  int count = 0;
  if (got == kInputValue && index >= 0) {
    if (!(record.flags & 0x80)) erase_named(index, &count);
  } else {
    // The count is taken once and the loop goes on to i + 1 after an erase, so it relies on
    // erasing not moving the later records to other indices.
    const int records = table_record_count(table);
    for (int i = 0; i < records; ++i) {
      CoreRecordHead head;
      // Here -1 is the result that lets a record be considered; any other value skips it.
      if (get_table_record_name(table, i, &head) != -1 || (head.flags & 0x80)) continue;
      if (match_wildcard_list(head.name, name)) erase_named(i, &count);
    }
  }
  if (count == 0) print_message("%s\n", text(kNoneDeletedId));
  else {
    const std::string number = std::to_string(count);
    print_message("%s\n", format_message_text(kGroup, kDeletedId, {number.c_str(), text(count == 1 ? kOneId : kSeveralId)}).c_str());
  }
}

// The previous system of the ring, into work; 0, or -1 when the ring is empty (reported).
int previous_system(CoordinateSystemValue* work, int16_t* name_index) {
  // Only reads the ring: the caller removes the entry with pop_previous_coordinate_system
  // afterwards.
  CoordinateSystemRecord* cs = g_current_coordsys;
  if (!cs || cs->previous_count < 1) {
    report_input_error(text(kRingEmptyId));
    return -1;
  }
  // previous_position is the slot the next push will fill, so the newest entry is the one before
  // it, and for position 0 that is the last slot.
  const int slot = cs->previous_position == 0 ? kPreviousCoordinateSystems - 1 : cs->previous_position - 1;
  const PreviousCoordinateSystem& p = previous_coordinate_systems(cs)[slot];
  *work = {p.origin, p.x_axis, p.y_axis};
  // The entry may still carry the index of a system erased since it was pushed. If no name is
  // found for the index, the system comes back unnamed.
  char name[64];
  *name_index = coordinate_system_name(p.name_index, name, sizeof name) ? p.name_index : -1;
  return 0;
}

// Copies the system's three vectors into the record, keeping the rest of it.
void store_system(CoordinateSystemRecord* cs, const CoordinateSystemValue& system, int16_t name_index) {
  cs->origin = system.origin;
  cs->x_axis = system.x_axis;
  cs->y_axis = system.y_axis;
  cs->name_index = name_index;
}

// Stores and applies a system while elevation, last point and continuation point keep their place.
// A non-zero record first saves the old state for undo, which has to precede the first change.
// Without a current record nothing happens.
void apply_system(const CoordinateSystemValue& system, int16_t name_index, int record) {
  CoordinateSystemRecord* cs = g_current_coordsys;
  if (!cs) return;
  if (record) {
    // Its undo applies the system put back.
    record_undo(kUndoCoordinateSystemKind, cs, static_cast<uint16_t>(sizeof *cs), 1);
    // The last point and the continuation point are saved too, as both are rewritten below.
    record_undo(0, &g_last_point, static_cast<uint16_t>(sizeof g_last_point), 1);
    record_undo(0, &g_line_continuation, static_cast<uint16_t>(sizeof g_line_continuation), 1);
  }
  // What stays put: the elevation's height above the origin along the normal, the last point and
  // the continuation point in world coordinates.
  const double height = cs->elevation - world_to_normal(cs->origin).z;
  // Taken to world coordinates while the old normal frame is still in force; after the new system
  // is applied the same numbers would mean other places.
  const Point3 last = normal_to_world(g_last_point);
  const Point3 continuation = normal_to_world(g_line_continuation.point);
  store_system(cs, system, name_index);
  // Has to come between storing the system and the conversions below, which are meant to go into
  // the new normal frame.
  apply_coordinate_system();
  // For an origin at height 2 and an elevation of 5 the kept height is 3, so a new origin at
  // height 10 gives the elevation 13.
  cs->elevation = height + world_to_normal(cs->origin).z;
  g_last_point = world_to_normal(last);
  g_line_continuation.point = world_to_normal(continuation);
}

}  // namespace

// The update argument has no effect: a call saves the old state for undo whatever its value.
void set_current_coordinate_system(const CoordinateSystemValue& system, int16_t name_index, int update) {
  (void)update;
  apply_system(system, name_index, 1);
}

// Applies the system without writing anything to the undo journal.
void restore_coordinate_system(const CoordinateSystemValue& system, int16_t name_index) {
  apply_system(system, name_index, 0);
}

// Builds both axes from the normal alone, with Y as normal x X. The normal is copied first, so it
// may be the same variable as one of the outputs.
void axes_from_normal(Vector3* x, Vector3* y, const Vector3& normal) {
  Vector3 n = normal;
  unit(n);
  arbitrary_axis(*x, n);
  vec_cross(*y, n, *x);
  unit(*y);
}

// Turns the system about its own axis 0, 1 or 2, with the origin fixed. About Z (axis 2) the
// turning pair is X and Y, and a quarter turn makes the new X the old Y and the new Y the reversed
// old X.
void rotate_coordinate_system(CoordinateSystemValue* system, double angle, int axis) {
  Vector3 axes[3];
  axes[0] = system->x_axis;
  axes[1] = system->y_axis;
  vec_cross(axes[2], axes[0], axes[1]);
  unit(axes[2]);
  // The two axes that turn, in the order that keeps the turn counter-clockwise about the third.
  const int first = (axis + 1) % 3, second = (axis + 2) % 3;
  const double c = math_cos(angle), s = math_sin(angle);
  Vector3 a, b;
  vec_combine(a, c, axes[first], s, axes[second]);
  vec_combine(b, -s, axes[first], c, axes[second]);
  unit(a);
  unit(b);
  // Written back only now because both results need both old axes.
  axes[first] = a;
  axes[second] = b;
  // The turned Z is not returned; it follows from X and Y wherever it is needed.
  system->x_axis = axes[0];
  system->y_axis = axes[1];
}

// Puts the current system on the ring. The counters and the slot are saved for undo before they
// change, and the slot is filled before the position moves on. Once the ring is full the count
// stays at its maximum and the oldest entry is overwritten.
void push_previous_coordinate_system() {
  CoordinateSystemRecord* cs = g_current_coordsys;
  if (!cs) return;
  PreviousCoordinateSystem* ring = previous_coordinate_systems(cs);
  record_undo(0, &cs->previous_count, sizeof cs->previous_count, 1);
  record_undo(0, &cs->previous_position, sizeof cs->previous_position, 1);
  record_undo(0, &ring[cs->previous_position], sizeof ring[0], 1);
  ring[cs->previous_position] = {cs->origin, cs->x_axis, cs->y_axis, cs->name_index};
  if (cs->previous_count < kPreviousCoordinateSystems) ++cs->previous_count;
  cs->previous_position = static_cast<int16_t>((cs->previous_position + 1) % kPreviousCoordinateSystems);
}

// Steps back over the newest entry without erasing its contents or touching the current system, so
// the entry has to be read beforehand. An empty ring is left alone.
void pop_previous_coordinate_system() {
  CoordinateSystemRecord* cs = g_current_coordsys;
  if (!cs || cs->previous_count < 1) return;
  record_undo(0, &cs->previous_count, sizeof cs->previous_count, 1);
  record_undo(0, &cs->previous_position, sizeof cs->previous_position, 1);
  --cs->previous_count;
  cs->previous_position = static_cast<int16_t>(cs->previous_position == 0 ? kPreviousCoordinateSystems - 1
                                                                         : cs->previous_position - 1);
}

// Returns 1 in every case, a cancel included, so the result does not tell whether anything was
// listed.
int list_coordinate_systems() {
  show_prompt(text(kListPromptId));
  InputRequest r;
  r.flags = kInputEmptyAllowed;
  read_request_line(&r);
  if (g_input_terminator == kTerminatorCancel) return 1;
  char patterns[kInputBufferSize];
  // An empty answer becomes the pattern * and lists all names.
  copy_text_bounded(patterns, g_input_buffer[0] ? g_input_buffer : "*", sizeof patterns - 1);
  g_input_pending = 0;
  char current[64] = "";
  const CoordinateSystemRecord* cs = g_current_coordsys;
  // A system without a resolvable name is shown as the world system if it coincides with it,
  // otherwise as unnamed.
  if (!cs || !coordinate_system_name(cs->name_index, current, sizeof current))
    copy_text_bounded(current, text(coordinate_system_is_world() ? kWorldNameId : kUnnamedId), sizeof current - 1);
  print_message("%s\n", format_message_text(kGroup, kCurrentId, {current}).c_str());
  print_message("%s\n", text(kListHeadId));
  const ObjectId* table = named_table();
  int listed = 0;
  if (table) {
    CoreCoordSysRecord record;
    for (int i = next_table_record_by_name(table, &record, 0, 0x80, 1); i >= 0;
         i = next_table_record_by_name(table, &record, 0, 0x80, 0)) {
      if (!match_wildcard_list(record.name, patterns)) continue;
      CoordinateSystemValue v;
      system_of_record(record, &v);
      Vector3 z;
      vec_cross(z, v.x_axis, v.y_axis);
      Point3 o, x, y, zu;
      // Shown relative to the current system, the origin as a point and the axes as directions. A
      // record equal to the current system therefore lists origin 0,0,0 and axes 1,0,0, 0,1,0 and
      // 0,0,1.
      world_to_user_point(v.origin, o);
      world_to_user_vector(v.x_axis, x);
      world_to_user_vector(v.y_axis, y);
      world_to_user_vector(z, zu);
      print_message("%s\n", record.name);
      print_message("%s\n", format_message_text(kGroup, kListOriginId, {format_point(o).c_str(), format_point(x).c_str()}).c_str());
      print_message("%s\n", format_message_text(kGroup, kListAxesId, {format_point(y).c_str(), format_point(zu).c_str()}).c_str());
      ++listed;
    }
  }
  if (listed == 0) print_message("%s\n", text(kNothingListedId));
  return 1;
}

// Derives a system from g_current_entity, which the caller has to load first. The pick, in the
// normal frame, chooses a direction or an end only when picked is non-zero. A non-zero fallback
// gives quads and faces without a usable direction the axes of their extrusion instead of a
// refusal.
int coordinate_system_from_entity(CoordinateSystemValue* out, int alert, int picked, const Point3& pick, int fallback) {
  const EntityRecord& e = g_current_entity;
  Vector3 extrusion = e.extrusion;
  unit(extrusion);
  TransformMatrix to_world;
  normal_frame_to_world_matrix(to_world, extrusion);
  auto frame_point = [&](const Point3& p) {
    Point3 w;
    transform_point(w, p, to_world, 1);
    return w;
  };
  // Origin and X point in the entity's frame: Y = unit(extrusion x X).
  auto from_points = [&](const Point3& origin, const Point3& x_point) {
    out->origin = frame_point(origin);
    Vector3 x;
    vec_sub(x, frame_point(x_point), out->origin);
    unit(x);
    out->x_axis = x;
    vec_cross(out->y_axis, extrusion, x);
    unit(out->y_axis);
  };
  // Replaces the point's own z with the entity's elevation and sets the X point one unit away: 2,3
  // at elevation 1 with angle 0 gives 3,3,1.
  auto from_angle = [&](const Point3& point, double angle) {
    from_points({point.x, point.y, e.elevation}, {point.x + math_cos(angle), point.y + math_sin(angle), e.elevation});
  };
  const Point3 pick_world = normal_to_world(pick);
  switch (e.type) {
    case kCoreLine:
    case kCoreOldLine: {
      Point3 a = e.point1, b = e.point2;
      if (picked) {
        Point3 da, db, dp;
        // Distances are measured between display points, so the end that looks nearer in the view
        // wins even if it is farther in space. On a tie the first end stays the origin.
        da = snap_display_point(world_to_normal(a));
        db = snap_display_point(world_to_normal(b));
        dp = snap_display_point(pick);
        const double ra = math_hypot(da.x - dp.x, da.y - dp.y), rb = math_hypot(db.x - dp.x, db.y - dp.y);
        if (rb < ra) std::swap(a, b);
      }
      out->origin = a;
      // The direction projected into the plane of the extrusion.
      TransformMatrix to_frame;
      world_to_normal_frame_matrix(to_frame, extrusion);
      Vector3 d;
      vec_sub(d, b, a);
      transform_point(d, d, to_frame, 0);
      // Dropping z in the entity's frame removes the part along the extrusion, so X is square to
      // it even for a sloping line.
      d.z = 0.0;
      transform_point(d, d, to_world, 0);
      // A line parallel to the extrusion has nothing left after the projection, so the axes come
      // from the extrusion.
      if (math_fabs(d.x) < kLineDirectionTolerance && math_fabs(d.y) < kLineDirectionTolerance &&
          math_fabs(d.z) < kLineDirectionTolerance) {
        axes_from_normal(&out->x_axis, &out->y_axis, extrusion);
      } else {
        unit(d);
        out->x_axis = d;
        vec_cross(out->y_axis, extrusion, d);
        unit(out->y_axis);
      }
      return 0;
    }
    case kCorePoint:
      out->origin = e.point1;
      axes_from_normal(&out->x_axis, &out->y_axis, extrusion);
      return 0;
    case kCoreCircle: {
      const Point3 c = {e.centre.x, e.centre.y, e.elevation};
      // Without a pick, X follows the X axis of the circle's own frame.
      Point3 towards = {c.x + 1.0, c.y, c.z};
      if (picked) {
        TransformMatrix to_frame;
        world_to_normal_frame_matrix(to_frame, extrusion);
        Point3 p;
        transform_point(p, pick_world, to_frame, 1);
        // Only the direction of the pick counts: with centre 0,0 and radius 5, a pick at 0,2 sets
        // the X point to 0,5.
        const double a = math_atan2(p.y - c.y, p.x - c.x);
        towards = {c.x + e.radius * math_cos(a), c.y + e.radius * math_sin(a), c.z};
      }
      from_points(c, towards);
      return 0;
    }
    case kCoreArc: {
      const Point3 c = {e.centre.x, e.centre.y, e.elevation};
      const Point3 s = {c.x + e.radius * math_cos(e.start_angle), c.y + e.radius * math_sin(e.start_angle), c.z};
      const Point3 t = {c.x + e.radius * math_cos(e.end_angle), c.y + e.radius * math_sin(e.end_angle), c.z};
      Point3 towards = s;
      if (picked) {
        TransformMatrix to_frame;
        world_to_normal_frame_matrix(to_frame, extrusion);
        Point3 p;
        transform_point(p, pick_world, to_frame, 1);
        // X runs to the arc end nearer the pick; at equal distance the end point is taken, and
        // without a pick the start point.
        towards = math_hypot(t.x - p.x, t.y - p.y) <= math_hypot(s.x - p.x, s.y - p.y) ? t : s;
      }
      from_points(c, towards);
      return 0;
    }
    case kCoreShape:
    case kCoreText:
    case kCoreAttributeDefinition:
    case kCoreAttribute:
      from_angle(e.text_point, e.text_rotation);
      return 0;
    case kCoreBlockReference:
      from_angle(e.point1, e.rotation);
      return 0;
    case kCoreFilledQuad: {
      Point3 m1, m2;
      // X runs from the middle of the first two corners to the middle of the last two: 0,0, 2,0,
      // 0,4 and 2,4 give 1,0 and 1,4, so X points along 0,1.
      vec_combine(m1, 0.5, e.point1, 0.5, e.point2);
      vec_combine(m2, 0.5, e.point3, 0.5, e.point4);
      m1.z = m2.z = e.elevation;
      if (vec_nearly_equal(m1, m2)) {
        if (!fallback) return refuse(alert, text(kQuadMidpointsId));
        out->origin = frame_point(m1);
        axes_from_normal(&out->x_axis, &out->y_axis, extrusion);
        return 0;
      }
      from_points(m1, m2);
      return 0;
    }
    case kCoreFace3d: {
      const Point3 c[4] = {e.point1, e.point2, e.point3, e.point4};
      struct Choice {
        int a, b, x;
      };
      // Corner indices a and b span the plane with corner 0, and x gives the X direction. The
      // first choice with a usable normal and direction wins: if corners 0 and 1 coincide, the
      // first two fail and the third uses corners 2 and 3.
      const Choice choices[3] = {{1, 3, 1}, {1, 2, 1}, {2, 3, 2}};
      for (const Choice& ch : choices) {
        Vector3 n;
        plane_normal_of_points(n, c[0], c[ch.a], c[ch.b]);
        if (vec_normalize(n, n) != 0) continue;
        Vector3 x;
        vec_sub(x, c[ch.x], c[0]);
        if (vec_normalize(x, x) != 0) continue;
        out->origin = c[0];
        out->x_axis = x;
        vec_cross(out->y_axis, n, x);
        unit(out->y_axis);
        return 0;
      }
      if (!fallback) return refuse(alert, text(kFaceId));
      out->origin = c[0];
      axes_from_normal(&out->x_axis, &out->y_axis, extrusion);
      return 0;
    }
    default:
      return refuse(alert, format_message_text(kGroup, kOtherTypeId, {std::to_string(e.type).c_str()}));
  }
}

namespace {

// The object option: the entity under the pick box around the pick, as a selection pick finds it.
int select_entity_for_coordinate_system(CoordinateSystemValue* work) {
  show_prompt(text(kSelectId));
  InputRequest r;
  r.flags = kInputNoObjectSnap | kInputNoLimitsCheck | kInputKeepLastPoint;
  Point3 pick;
  if (get_point(&r, &pick) != kInputValue) return -1;
  MethodEntry entry;
  entry.method = kMethodPick;
  entry.first_point = pick;
  PixelRect box{};
  std::vector<FoundObject> found;
  // If no box can be made, found stays empty and the outcome is the same message as for a pick on
  // nothing.
  if (pick_box_for_point(pick, &box)) {
    entry.boxes.push_back(box);
    find_entry_objects(entry, &found);
  }
  if (found.empty()) {
    report_input_error(text(kNoObjectId));
    return -1;
  }
  // Has to precede the next call, which reads the current entity. Only the first object found is
  // used.
  seek_current_entity(found.front().id);
  return coordinate_system_from_entity(work, 0, 1, pick, 0);
}

}  // namespace

// Listing returns to the option question, and other answers leave the loop. Previous, Restore,
// Save and Delete finish within the switch; the rest alter the working copy and share the push and
// apply at the end.
int coordinate_system_command(int, const char*) {
  CoordinateSystemValue work = current_value();
  int16_t name_index = g_current_coordsys ? g_current_coordsys->name_index : -1;
  int option = 0;
  for (;;) {
    show_prompt(text(kPromptId));
    InputRequest r;
    r.flags = kInputEmptyAllowed | kInputKeywords;
    r.keywords = text(kKeywordsId);
    option = get_keyword(&r);
    if (option != kList) break;
    list_coordinate_systems();
  }
  int step = 0;
  switch (option) {
    case kOrigin: step = ask_origin(&work, kOriginPromptId); break;
    case kZAxis: step = ask_z_axis(&work); break;
    case kThreePoints: step = ask_three_points(&work); break;
    case kObject:
    case kEntity: step = select_entity_for_coordinate_system(&work); break;
    case kView: axes_from_view(&work); break;
    case kRotateX:
    case kRotateY:
    case kRotateZ: step = rotate_about_axis_prompt(&work, option - kRotateX); break;
    case kPrevious:
      // The entry is read before it is popped, since both go by the same position. The system
      // being left is not pushed, so repeated use walks further back instead of swapping two
      // systems.
      if (previous_system(&work, &name_index) != 0) return kCommandDone;
      pop_previous_coordinate_system();
      set_current_coordinate_system(work, name_index, 1);
      return kCommandDone;
    case kRestore: {
      int index = -1;
      char name[kInputBufferSize];
      CoreCoordSysRecord record;
      if (ask_coordinate_system_name(kRestorePromptId, 1, 1, &index, name, sizeof name, &record) != kInputValue ||
          index < 0)
        return kCommandDone;
      system_of_record(record, &work);
      name_index = static_cast<int16_t>(index);
      push_previous_coordinate_system();
      set_current_coordinate_system(work, name_index, 1);
      return kCommandDone;
    }
    case kSave: save_named(work); return kCommandDone;
    case kDelete: delete_named(); return kCommandDone;
    case kWorld:
    case kInputEmpty: work = CoordinateSystemValue{}; break;
    default: return kCommandDone;
  }
  if (step != 0) return kCommandDone;
  // A system built by an option step belongs to no named record, even if the one it started from
  // had a name.
  if (option != kRestore) name_index = -1;
  push_previous_coordinate_system();
  set_current_coordinate_system(work, name_index, 1);
  return kCommandDone;
}

// Installs the axis indicator command as well, so one call sets up both.
void install_coordinate_system_command() {
  set_command_handler(kCommandNumber, coordinate_system_command);
  install_axis_indicator_command();
}

// The current system and its ring belong to the current record and are not reset here.
void reset_coordinate_system_command_state() { g_prompt_suppression_level = 0; }
TR_REGISTER_STATE_RESET(reset_coordinate_system_command_state, kResetRankProgram)

}  // namespace tracery
