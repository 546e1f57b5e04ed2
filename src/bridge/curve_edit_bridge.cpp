/*
 * Edits the curve of the current entity: offset, break, trim, extend, change of elevation and
 * explode. An operation takes the current entity's object, has the curve functions cut or rebuild
 * it into pieces held by an EntityPieces, then lets one piece take the entity's place or appends
 * pieces to the space in use. Pieces that nobody takes out of the holder are deleted with it.
 * Because a kept piece can replace the current object, code that goes on afterwards fetches that
 * object again instead of using its earlier pointer. Changes made in place run between a begin and
 * an end of write, and the core record is then loaded from the object.
 */
#include "bridge/curve_edit_bridge.h"

#include <algorithm>
#include <cmath>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/current_entity_queries.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/geometry_bridge.h"
#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/curve_edit.h"
#include "entities/line_entity.h"
#include "entities/entity_geometry.h"
#include "entities/polyline_entity.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "model/values/core_record_services.h"
#include "model/objects/current_database.h"
#include "model/objects/entity_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_journal.h"
#include "model/objects/block_record.h"
#include "model/objects/symbol_table.h"
#include "platform/state_reset.h"

// The expression is passed as text, not evaluated here. File and line are those of the place that
// uses the macro, so failures reported through report_if_failed all carry that helper's own line.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

// Nonzero adds 2 to the intersection mode: a trim then uses 2 instead of 0, an extend 3 instead of
// 1.
int16_t g_edge_extension_mode = 0;
// Called with the entity's id and the viewport set when an entity's class refuses to explode; null
// when nobody listens.
RefusedEntityReplay g_refused_entity_replay = nullptr;

void reset_curve_edit_bridge_state() {
  g_edge_extension_mode = 0;
  g_refused_entity_replay = nullptr;
}
TR_REGISTER_STATE_RESET(reset_curve_edit_bridge_state, kResetRankBridge);

namespace {

// For steps whose failure is reported but does not change the outcome, such as closing an object
// after the work on it is done.
void report_if_failed(const char* what, Status status) {
  if (status != StatusOk) TR_REPORT_STATUS(what, status);
}

// The undo group mark a successful trim or extend leaves.
constexpr uint16_t kTrimUndoGroupFlags = 4;
// Without a current view, points of a trim agree within this times the curve's size (at least 1).
constexpr double kTrimPointTolerance = 1e-6;

// With a text, the looked-up message is itself the format and the newline follows separately.
// Without one, the message is printed as plain data, so a percent sign in it is not interpreted. A
// missing or empty message prints nothing.
void say(int id, const char* text = nullptr) {
  const char* format = lookup_message(kCurveEditMessageGroup, id);
  if (!format || !*format) return;
  if (text) {
    print_message(format, text);
    print_message("\n");
  } else {
    print_message("%s\n", format);
  }
}

// A length that fails or is not finite counts as 0, and the result is never below 1: a length of
// 250 gives 250, a length of 0.2 gives 1.
double size_of(const EntityFacade* curve) {
  double length = 0.0;
  if (curve_length(curve, &length) != StatusOk || !std::isfinite(length)) length = 0.0;
  return std::max(1.0, length);
}

// The distance within which points of a trim agree: the pick box in the current view's drawing
// units.
double trim_point_tolerance(const EntityFacade* curve) {
  const ViewportRecord* view = g_current_viewport;
  if (view) {
    // Only the magnitude of the scale counts. A zero or non-finite scale falls through to the
    // size-based tolerance, so the result cannot become 0 or NaN here.
    const double per_pixel = std::fabs(view->units_per_pixel[0]);
    if (std::isfinite(per_pixel) && per_pixel > 0.0) return kTrimPickBoxPixels * per_pixel;
  }
  // A curve 500 units long gets 0.0005, one shorter than 1 unit gets 0.000001.
  return kTrimPointTolerance * size_of(curve);
}

// The tolerance is relative, with a floor: at scale 1000 parameters may differ by 0.000001, at
// scale 1 or below by 0.000000001.
bool near_parameter(double a, double b, double scale) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, scale); }

// The source's extended data for a piece that joins the drawing.
void give_extended_data(EntityFacade* piece, const EntityFacade* source) {
  const PersistentObject* from = persistent_impl_of(source);
  PersistentObject* to = persistent_impl_of(piece);
  // Nothing is done when the source has no data or both objects already point to the same list.
  if (!from || !to || !from->extendedData() || from->extendedData() == to->extendedData()) return;
  const Status status = to->setExtendedDataList(from->extendedData());
  if (status != StatusOk) TR_REPORT_STATUS("setExtendedDataList", status);
}

// The piece joins the space the core works in and is the last entity appended there; 1 when
// it did (it is the drawing's then, and closed, and its id is appended to made when given),
// else it is deleted and 0.
int append_piece(EntityFacade* piece, const EntityFacade* source, std::vector<ObjectId>* made = nullptr) {
  // Ownership of the piece passes to this function whatever the result, so callers must not touch
  // it after a 0. A null piece is accepted and counts as not appended.
  if (!piece) return 0;
  give_extended_data(piece, source);
  DatabaseFacade* database = g_current_database;
  DbObjectFacade* table = nullptr;
  Status status = database ? database->blockTable(&table, 0) : StatusNoDatabase;
  ObjectId space;
  if (status == StatusOk) {
    // Each step below runs only while the status is still good, and whatever was opened is closed
    // whether or not the step on it succeeded. The first failure thus reaches the single cleanup
    // branch.
    status = static_cast<TableFacade*>(table)->getIdByName(
        core_in_sheet_space() ? kSheetSpaceBlockName : kModelSpaceBlockName, &space, 0);
    report_if_failed("table->close()", table->close());
  }
  DbObjectFacade* record = nullptr;
  if (status == StatusOk) status = open_object(&record, space, 1, 0);
  ObjectId id;
  if (status == StatusOk) {
    status = static_cast<BlockRecordFacade*>(record)->impl()->appendEntity(&id, piece);
    // The piece is closed only once the append has succeeded; after a refusal it still belongs to
    // this function, which deletes it below.
    if (status == StatusOk) report_if_failed("piece->close()", piece->close());
    report_if_failed("record->close()", record->close());
  }
  if (status != StatusOk) {
    TR_REPORT_STATUS("append a piece to the current space", status);
    delete_runtime_object(piece);
    return 0;
  }
  note_appended_entity(id, space);
  if (made) made->push_back(id);
  return 1;
}

// The piece takes the current entity's place; the record is read again from it. A polyline
// keeps its own object (its vertices are in the drawing) and takes the piece's path instead.
void keep_piece(EntityFacade* piece, const EntityFacade* source) {
  auto* current = dynamic_cast<EntityFacade*>(g_current_entity.object);
  // Both the current object and the piece must be polylines for the path to be handed over; any
  // other pairing goes through replacement below.
  if (current && dynamic_cast<PolylineImpl*>(persistent_impl_of(current)) &&
      dynamic_cast<PolylineImpl*>(persistent_impl_of(piece))) {
    begin_current_object_write();
    const Status status = take_polyline_path(current, piece);
    if (status != StatusOk) TR_REPORT_STATUS("take_polyline_path(current, piece)", status);
    end_current_object_write();
    // The piece was only a carrier for the path. The current object stays the same one here, so
    // its extended data needs no copying.
    delete_runtime_object(piece);
    load_core_record_from_object(current);
    return;
  }
  // The data is copied before the replacement, while the source is still the current object.
  give_extended_data(piece, source);
  replace_current_object(piece);
  // The record is loaded only when the piece really became the current object; otherwise it is
  // left as it was.
  if (g_current_entity.object == piece) load_core_record_from_object(piece);
}

// The points where the curve meets the other entity. A polyline meets others through its lines
// and arcs.
void collect_intersections(const EntityFacade* curve, EntityFacade* other, int mode, const Plane3d* plane,
                           std::vector<Point3d>* out) {
  // The holders own the exploded parts, and the two lists only point into them, so the holders
  // must live until the loops below are done. An entity that does not explode, or explodes into
  // nothing, takes part as itself.
  EntityPieces curve_parts;
  EntityPieces other_parts;
  std::vector<const EntityFacade*> runners;
  std::vector<EntityFacade*> others;
  if (explode_entity(curve, &curve_parts) == StatusOk && curve_parts.count() > 0) {
    for (int i = 0; i < curve_parts.count(); ++i) runners.push_back(curve_parts.at(i));
  } else {
    runners.push_back(curve);
  }
  if (explode_entity(other, &other_parts) == StatusOk && other_parts.count() > 0) {
    for (int i = 0; i < other_parts.count(); ++i) others.push_back(other_parts.at(i));
  } else {
    others.push_back(other);
  }
  for (const EntityFacade* runner : runners) {
    auto* impl = dynamic_cast<EntityImpl*>(persistent_impl_of(runner));
    if (!impl) continue;
    for (EntityFacade* against : others) {
      // Every part of one side is tried against every part of the other, so a point at a shared
      // vertex can be collected twice. Trim and extend pick the nearest candidates, so duplicates
      // do no harm.
      ValueArray<Point3d> points;
      const Status status = plane ? impl->intersectWithProjected(against, mode, *plane, &points, 0, 0)
                                  : impl->intersectWith(against, mode, &points, 0, 0);
      // A failed pair adds no points and does not stop the others.
      if (status != StatusOk) continue;
      for (int i = 0; i < points.length(); ++i) out->push_back(points[i]);
    }
  }
}

// The direction the current view looks along: the third row of its transform into the display.
Vector3d view_direction() {
  if (!g_current_viewport) return Vector3d(0, 0, 1);
  const TransformMatrix& m = g_current_viewport->world_to_display;
  const Vector3d row(m.m[2][0], m.m[2][1], m.m[2][2]);
  return row.isZeroLength() ? Vector3d(0, 0, 1) : row;
}

// Collects the meeting points of the curve with each boundary, drops the pick onto the curve, and
// lets the trim or extend routine choose among the points. The boundaries are walked through their
// next links.
void trim_or_extend_current_curve(EntityFacade* curve, const GeometryRecord* boundaries, const Point3d& pick,
                                  int trim, const Plane3d* plane) {
  TR_ASSERT(is_editable_curve(curve));
  const ObjectId self = current_entity_id();
  const int mode = trim ? (g_edge_extension_mode ? 2 : 0) : (g_edge_extension_mode ? 3 : 1);
  std::vector<Point3d> points;
  for (const GeometryRecord* record = boundaries; record; record = record->next) {
    if (record->type == kCoreObjectOnly && record->id == self) continue;
    // The boundary exists as an object only for this pass of the loop; the points are copied out
    // before it is deleted.
    EntityFacade* edge = make_temporary_entity(*record, 0);
    if (!edge) continue;
    collect_intersections(curve, edge, mode, plane, &points);
    delete_runtime_object(edge);
  }
  Point3d picked;
  // The pick may lie in front of or behind the curve, so the point is sought along the viewing
  // direction. If none is found, nothing changes.
  if (curve_closest_point(curve, pick, view_direction(), &picked, 0) != StatusOk) return;
  const Status status = trim ? trim_curve_at_pick(curve, picked, points) : extend_curve_to_boundary(curve, picked, points);
  if (status == StatusOk) record_undo_group(kTrimUndoGroupFlags);
}

// The pick is given in the frame of the current normal, while the curve functions work on world
// points.
Point3d world_of_normal_frame(const Point3d& pick) {
  Point3 world{};
  normal_to_world_point(Point3{pick.x, pick.y, pick.z}, world);
  return Point3d::fromPoint3(world);
}

}  // namespace

// ---- Offset ---------------------------------------------------------------------------------

int offset_current_curve(double distance) {
  TR_ASSERT(distance != 0.0);
  EntityFacade* curve = current_entity_object();
  if (!curve) return 0;
  TR_ASSERT(is_editable_curve(curve));
  EntityPieces pieces;
  // The sign of the distance selects the side, so a negative value is valid and only zero is
  // refused.
  if (distance == 0.0 || curve_offset(curve, distance, &pieces) != StatusOk) return 0;
  int made = 0;
  // Pieces that cannot be appended are dropped singly. The answer is 1 as soon as one has joined
  // the drawing.
  for (int i = 0; i < pieces.count(); ++i) made += append_piece(pieces.take(i), curve);
  return made > 0 ? 1 : 0;
}

// Offsets the curve to both sides and keeps the result nearer to the side point. With through set,
// the given distance is ignored and the gap between curve and point is used instead; a gap below
// the tolerance answers -1, which callers can tell from the plain failure 0.
int offset_current_curve_towards(const Point3d& side, double distance, int through, double tolerance) {
  EntityFacade* curve = current_entity_object();
  if (!curve || !is_editable_curve(curve)) return 0;
  Point3d foot;
  if (curve_closest_point(curve, side, Vector3d(0, 0, 0), &foot, 1) != StatusOk) return 0;
  if (through) distance = foot.distanceTo(side);
  if (through && distance < tolerance) return -1;
  // Written as a negated comparison so that NaN is refused along with zero and negative distances.
  if (!(distance > 0.0)) return 0;
  // The side is the offset that comes nearer the point: the same test for every class.
  EntityPieces sides[2];
  // A side that cannot be offset or measured keeps the infinite gap and loses to any side that
  // can. For a circle of radius 10, a point 14 from its centre and distance 3, the offsets have
  // radii 13 and 7 and the gaps are 1 and 7, so the outer one is taken.
  double gaps[2] = {HUGE_VAL, HUGE_VAL};
  for (int k = 0; k < 2; ++k) {
    if (curve_offset(curve, k == 0 ? distance : -distance, &sides[k]) != StatusOk || sides[k].count() == 0) continue;
    Point3d near;
    if (curve_closest_point(sides[k].at(0), side, Vector3d(0, 0, 0), &near, 1) == StatusOk)
      gaps[k] = near.distanceTo(side);
  }
  // Equal gaps go to the positive distance. If both sides failed, the infinite gap is caught on
  // the next line.
  const int chosen = gaps[1] < gaps[0] ? 1 : 0;
  if (!std::isfinite(gaps[chosen])) return 0;
  int made = 0;
  for (int i = 0; i < sides[chosen].count(); ++i) made += append_piece(sides[chosen].take(i), curve);
  return made > 0 ? 1 : 0;
}

// ---- Break ----------------------------------------------------------------------------------

void break_current_curve(const Point3d& first, const Point3d& second) {
  EntityFacade* curve = current_entity_object();
  if (!curve) return;
  TR_ASSERT(is_editable_curve(curve));
  if (!is_editable_curve(curve)) return;
  const int closed = curve_is_closed(curve);
  const bool same = first.isEqualTo(second);
  // A closed curve cut at a single point would still be one piece, so the user is told and nothing
  // changes.
  if (closed && same) {
    say(kBreakClosedAtOnePoint);
    return;
  }
  double s = 0.0;
  double e = 0.0;
  // A ray has no end, a construction line neither end: no break point lies at them.
  const bool has_start = curve_start_parameter(curve, &s) == StatusOk;
  const bool has_end = curve_end_parameter(curve, &e) == StatusOk;
  Point3d start;
  Point3d end;
  // Breaking an open curve at its own end point would split off nothing.
  if (same && !closed && curve_start_point(curve, &start) == StatusOk && curve_end_point(curve, &end) == StatusOk &&
      (first.isEqualTo(start) || first.isEqualTo(end)))
    return;
  double t1 = 0.0;
  double t2 = 0.0;
  const Status s1 = curve_parameter_at_point(curve, first, &t1);
  const Status s2 = curve_parameter_at_point(curve, second, &t2);
  TR_ASSERT(s1 == StatusOk && s2 == StatusOk);
  if (s1 != StatusOk || s2 != StatusOk) return;
  EntityPieces pieces;
  // Indices into the pieces: kept takes the current entity's place, fresh is appended as a new
  // entity, and -1 means there is none. A piece named by neither is the removed part.
  int kept = -1;
  int fresh = -1;
  if (same) {
    if (curve_split_at_parameters(curve, {t1}, &pieces) != StatusOk) return;
    TR_ASSERT(pieces.count() == 2);
    kept = 0;
    fresh = 1;
  } else {
    // The two points may be given in either order along the curve; the cases below and the split
    // rely on ascending parameters.
    if (t2 < t1) std::swap(t1, t2);
    const bool first_at_start = has_start && near_parameter(t1, s, e);
    const bool second_at_end = has_end && near_parameter(t2, e, e);
    if (closed) {
      // The part from the first to the second point is removed: the other one stays.
      if (curve_split_at_parameters(curve, {t1, t2}, &pieces) != StatusOk) return;
      TR_ASSERT(pieces.count() == 2);
      kept = 1;
    } else if (first_at_start && second_at_end) {
      // The whole curve goes.
    } else if (first_at_start) {
      if (curve_split_at_parameters(curve, {t2}, &pieces) != StatusOk) return;
      // Piece 0, from the start to the second point, is the part removed. As kept stays -1, the
      // current entity is erased and the remainder joins as a new one.
      fresh = 1;
    } else if (second_at_end) {
      if (curve_split_at_parameters(curve, {t1}, &pieces) != StatusOk) return;
      kept = 0;
    } else {
      // With parameters 0 to 10 and breaks at 3 and 7, the pieces are 0-3, 3-7 and 7-10: the first
      // stays as the current entity, the middle one goes and the last is appended.
      if (curve_split_at_parameters(curve, {t1, t2}, &pieces) != StatusOk) return;
      TR_ASSERT(pieces.count() == 3);
      kept = 0;
      fresh = 2;
    }
  }
  EntityFacade* fresh_piece = fresh >= 0 ? pieces.take(fresh) : nullptr;
  if (kept >= 0 && pieces.at(kept)) {
    keep_piece(pieces.take(kept), curve);
  } else {
    // Reached when the whole curve goes, and when what remains is only a fresh piece.
    erase_current_entity_dropping_display();
  }
  // The current object may have been replaced: the source's extended data is on the kept
  // piece now, and the same as the old object's.
  if (fresh_piece) append_piece(fresh_piece, current_entity_object());
}

// ---- Trim and extend ------------------------------------------------------------------------

void trim_current_curve(const GeometryRecord* boundaries, const Point3d& pick, const Plane3d* plane) {
  EntityFacade* curve = current_entity_object();
  if (!curve || !is_editable_curve(curve)) {
    say(kCannotTrim);
    return;
  }
  trim_or_extend_current_curve(curve, boundaries, world_of_normal_frame(pick), 1, plane);
}

void extend_current_curve(const GeometryRecord* boundaries, const Point3d& pick, const Plane3d* plane) {
  EntityFacade* curve = current_entity_object();
  double start = 0.0;
  // A closed curve has no end to extend, and a construction line no start. The start parameter is
  // read only for that test.
  if (!curve || !is_editable_curve(curve) || curve_is_closed(curve) || curve_start_parameter(curve, &start) != StatusOk) {
    say(kCannotExtend);
    return;
  }
  trim_or_extend_current_curve(curve, boundaries, world_of_normal_frame(pick), 0, plane);
}

// Finds the nearest cutting parameter on each side of the pick, splits there and removes the part
// under the pick. On a line from 0 to 10 with edges at 2, 6 and 9 and a pick at 5, the cuts are 2
// and 6: piece 0-2 keeps the entity, 2-6 goes and 6-10 is appended.
Status trim_curve_at_pick(EntityFacade* curve, const Point3d& picked, const std::vector<Point3d>& points) {
  const double tol = trim_point_tolerance(curve);
  double at = 0.0;
  if (curve_parameter_at_point(curve, picked, &at) != StatusOk) return StatusInvalidInput;
  bool has_lower = false;
  bool has_upper = false;
  bool any = false;
  double lower = 0.0;
  double upper = 0.0;
  double lowest = 0.0;
  double highest = 0.0;
  for (const Point3d& p : points) {
    double t = 0.0;
    // Points for which the curve has no parameter are ignored; if that leaves none, the user is
    // told that no edge can be reached.
    if (curve_parameter_at_point(curve, p, &t) != StatusOk) continue;
    // A cut exactly at the pick counts as the lower one, so no point serves as both bounds.
    if (t <= at && (!has_lower || t > lower)) {
      lower = t;
      has_lower = true;
    }
    if (t > at && (!has_upper || t < upper)) {
      upper = t;
      has_upper = true;
    }
    // The extremes over all the points are needed only for closed curves, where the search goes on
    // past the seam.
    lowest = any ? std::min(lowest, t) : t;
    highest = any ? std::max(highest, t) : t;
    any = true;
  }
  if (!any) {
    say(kNoEdgeReachable);
    return StatusOk;
  }
  double s = 0.0;
  double e = 0.0;
  const bool has_start = curve_start_parameter(curve, &s) == StatusOk;
  const bool has_end = curve_end_parameter(curve, &e) == StatusOk;
  const double scale = std::max(std::fabs(s), std::fabs(e));
  std::vector<double> cuts;
  if (curve_is_closed(curve)) {
    // Around the seam: the edges on the other side of it bound the pick too.
    if (!has_lower && has_upper && highest > upper && !near_parameter(highest, upper, scale)) {
      lower = highest;
      has_lower = true;
    }
    if (!has_upper && has_lower && lowest < lower && !near_parameter(lowest, lower, scale)) {
      upper = lowest;
      has_upper = true;
    }
    // A single cut, or two that coincide, cannot bound a part of a closed curve.
    if (!has_lower || !has_upper || near_parameter(lower, upper, scale)) {
      say(kTrimClosedNeedsTwoEdges);
      return StatusOk;
    }
    cuts = {std::min(lower, upper), std::max(lower, upper)};
  } else {
    // An edge that meets the curve at its own end cuts nothing off. A side without an end, as on a
    // ray, has no such exception.
    const bool lower_cuts = has_lower && !(has_start && near_parameter(lower, s, scale));
    const bool upper_cuts = has_upper && !(has_end && near_parameter(upper, e, scale));
    if (!lower_cuts && !upper_cuts) {
      say(kNothingToTrim);
      return StatusOk;
    }
    // Lower before upper keeps the cuts ascending.
    if (lower_cuts) cuts.push_back(lower);
    if (upper_cuts) cuts.push_back(upper);
  }
  EntityPieces pieces;
  const Status split = curve_split_at_parameters(curve, cuts, &pieces);
  if (split != StatusOk) return split;
  bool replaced = false;
  const EntityFacade* source = curve;
  for (int i = 0; i < pieces.count(); ++i) {
    Point3d nearest;
    // The part to remove is recognised by its distance from the pick, not by its index, so the
    // same loop serves open and closed curves and one or two cuts.
    if (curve_closest_point(pieces.at(i), picked, Vector3d(0, 0, 0), &nearest, 0) != StatusOk ||
        nearest.distanceTo(picked) <= tol) {
      continue;  // the part under the pick goes; the holder deletes it
    }
    if (!replaced) {
      keep_piece(pieces.take(i), source);
      // The old object may have been replaced by the piece just kept, so later pieces take their
      // extended data from the object that is current now.
      source = current_entity_object();
      replaced = true;
    } else {
      append_piece(pieces.take(i), source);
    }
  }
  return StatusOk;
}

Status extend_curve_to_boundary(EntityFacade* curve, const Point3d& picked, const std::vector<Point3d>& points) {
  if (!is_editable_curve(curve) || curve_is_closed(curve)) return StatusInvalidInput;
  if (points.empty()) {
    say(kNoEdgeReachable);
    // Only StatusOk makes the caller record an undo group, so an extend that finds no target
    // leaves none.
    return StatusUnbounded;
  }
  double s = 0.0;
  double e = 0.0;
  double at = 0.0;
  Status status = curve_start_parameter(curve, &s);
  // A ray has only its start to extend.
  const bool has_end = status == StatusOk && curve_end_parameter(curve, &e) == StatusOk;
  if (status == StatusOk) status = curve_parameter_at_point(curve, picked, &at);
  if (status != StatusOk) return status;
  // The end nearer to the pick, measured in parameters, is extended. From 0 to 10, a pick at 3
  // selects the start (3 < 7); a pick at 5 is a tie and selects the far end.
  const int at_start = !has_end || (at - s) < (e - at) ? 1 : 0;
  bool found = false;
  double best = 0.0;
  Point3d target;
  for (const Point3d& p : points) {
    double d = 0.0;
    // Points that this end cannot reach by extension are passed over; among the rest the shortest
    // extension wins, so with candidates 4 and 9 away the curve stops at 4.
    if (!curve_extension_distance(curve, at_start, p, &d)) continue;
    if (!found || d < best) {
      best = d;
      target = p;
      found = true;
    }
  }
  if (!found) {
    say(kNoEdgeReachable);
    return StatusUnbounded;
  }
  // The curve is changed in place and no piece is made, so its pointer stays valid for loading the
  // record afterwards.
  begin_current_object_write();
  status = curve_extend_to(curve, at_start, target);
  end_current_object_write();
  if (status == StatusOk) load_core_record_from_object(curve);
  return status;
}

// ---- Elevation ------------------------------------------------------------------------------

namespace {

// A point of the current curve that fixes its elevation, in world coordinates; 0 when the curve
// does not lie at one elevation of the current coordinate system.
int elevation_reference(const EntityFacade* curve, Point3d* out) {
  const Vector3d z = Vector3d::fromVector3(g_default_extrusion).normal();
  if (dynamic_cast<LineImpl*>(persistent_impl_of(curve))) {
    Point3d start;
    Point3d end;
    if (curve_start_point(curve, &start) != StatusOk || curve_end_point(curve, &end) != StatusOk) return 0;
    const Vector3d along = end - start;
    // For unit vectors the dot product is the cosine of the angle between them, so a line
    // qualifies when it is perpendicular to the current normal. A line of zero length has no
    // direction and always qualifies.
    if (!along.isZeroLength() && std::fabs(along.normal().dot(z)) > g_geometry_tolerance.equalVector()) return 0;
    *out = start;
    return 1;
  }
  Vector3d normal;
  if (auto* circle = dynamic_cast<CircleImpl*>(persistent_impl_of(curve))) {
    circle->normal(&normal);
    circle->center(out);
  } else if (auto* polyline = dynamic_cast<PolylineImpl*>(persistent_impl_of(curve))) {
    polyline->normal(&normal);
    *out = Point3d(0, 0, polyline->elevation());
    // The elevation is measured along the polyline's own normal, so the point is built in that
    // plane's frame and then taken to world coordinates.
    plane_to_world_point(normal, out);
  } else {
    return 0;
  }
  // A zero normal is tested first because it has no direction to compare.
  if (normal.isZeroLength() || !normal.normal().isParallelTo(z)) return 0;
  return 1;
}

// The z of a world point in the current coordinate system.
double user_z_of(const Point3d& world) {
  // The conversion takes two steps, from world to the frame of the current normal and from there
  // to the user's frame.
  Point3 normal_frame{};
  world_to_normal_point(Point3{world.x, world.y, world.z}, normal_frame);
  Point3 user{};
  normal_to_user_point(normal_frame, user);
  return user.z;
}

}  // namespace

int current_curve_elevation(double* out) {
  EntityFacade* curve = current_entity_object();
  Point3d reference;
  if (!curve || !elevation_reference(curve, &reference)) return 0;
  *out = user_z_of(reference);
  return 1;
}

// Moves the curve by the difference between the wanted and the present elevation: from 2 to 5 it
// moves 3 along the unit normal, and from 5 to 2 the same way back. Answers 0, with nothing moved,
// for a curve without a single elevation.
int set_current_curve_elevation(double elevation) {
  EntityFacade* curve = current_entity_object();
  Point3d reference;
  if (!curve || !elevation_reference(curve, &reference)) return 0;
  // The user frame's z axis is the normal frame's: the move runs along the current normal.
  const Vector3d lift = Vector3d::fromVector3(g_default_extrusion).normal().times(elevation - user_z_of(reference));
  Matrix3d move;
  move.setToTranslation(lift);
  begin_current_object_write();
  const Status status = curve->transformBy(move);
  if (status != StatusOk) TR_REPORT_STATUS("curve->transformBy(move)", status);
  end_current_object_write();
  load_core_record_from_object(curve);
  return 1;
}

// ---- Explode --------------------------------------------------------------------------------

Status explode_current_entity(const ViewportSet* views, std::vector<ObjectId>* made, int erase) {
  EntityFacade* entity = current_entity_object();
  if (!entity) return StatusNullObject;
  EntityPieces pieces;
  const Status status = explode_entity_by_class(entity, &pieces);
  // This status is taken to mean that the class has no explosion, so it gets a message and the
  // replay callback; other failures are only reported.
  if (status == StatusUnbounded) {
    // Room for 30 characters and the terminator; a longer class name is cut.
    char name[31];
    current_entity_class_name(name, sizeof name);
    say(kCannotExplode, name);
    if (g_refused_entity_replay) g_refused_entity_replay(current_entity_id(), views);
    return status;
  }
  if (status != StatusOk) {
    TR_REPORT_STATUS("explode_entity_by_class(entity, &pieces)", status);
    return status;
  }
  // The erase comes after the pieces exist, so an entity that could not be exploded stays in the
  // drawing.
  if (erase) erase_current_entity_dropping_display();
  // Only pieces that joined the drawing get an id in the caller's list; one that fails is deleted
  // and the rest still follow.
  for (int i = 0; i < pieces.count(); ++i) append_piece(pieces.take(i), entity, made);
  return StatusOk;
}

}  // namespace tracery
