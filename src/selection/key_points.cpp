/*
 * Turns the entities of a selection into key points and keeps them in a k-d tree, where points
 * that coincide share one node and each node chains a record per entity that contributed to it. An
 * entity's points are read through the shared current-entity iterator, pass through add_key_point,
 * which places and raises them, and reach the tree in insert_key_point. Drawing, picking, state
 * changes and queries then walk that tree, mostly with kd_tree_first_in_box and
 * kd_tree_next_in_box. Markers concern g_current_viewport, so it must be set before points are
 * added or removed if the screen is to follow. The tree is sorted by coordinates quantized over
 * the model extents, which ties it to the extents in force when the nodes were entered.
 */
#include "selection/key_points.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "bridge/current_entity_queries.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_records.h"
#include "display/display_driver.h"
#include "display/entity_screen.h"
#include "display/graphics_cursor.h"
#include "drawing/header_globals.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/geometry_values.h"
#include "foundation/matrix.h"
#include "foundation/viewport_record.h"
#include "platform/reports.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

// Root of the tree; null when there are no key points. The nodes and their records are owned
// through it.
KeyPointNode* g_key_point_tree = nullptr;
int16_t g_key_points_enabled = 1;
// While this is 0 a block reference shows its insertion point and the walk through its block is
// not started.
int16_t g_key_points_in_blocks = 0;
int16_t g_key_point_unselected_colour = 5;
int16_t g_key_point_selected_colour = 1;
// Half the marker's side in pixels: 3 gives a square 7 pixels wide, the centre pixel included. A
// value below 1 hands the choice to the pick box size.
int16_t g_key_point_size = 3;

namespace {

// Quantization: each axis of the extents is cut into this many steps; a point may lie this far
// (relative to the axis's size) below the minimum and still be inside.
constexpr double kQuantizationSteps = 1073741824.0;  // 2^30
// The slack absorbs rounding at the minimum: on an axis 1000 long, a point up to 0.000001 below it
// still counts as inside and falls into cell 0.
constexpr double kQuantizationLowerBound = -1e-9;

// ---- Tree walking ----

bool inside(const KeyPointNode* n, const KeyPointBox* box) {
  // A null box stands for the whole tree, which is how the full walks in this code are made.
  if (!box) return true;
  for (int i = 0; i < 3; ++i)
    if (n->quantized[i] < box->min[i] || n->quantized[i] > box->max[i]) return false;
  return true;
}
bool lower_may_hold(const KeyPointNode* n, const KeyPointBox* box) {
  // The lower side holds strictly smaller coordinates on the node's axis, so the comparison is
  // strict: with the node at 10 and the box starting at 10, nothing below the node on that side
  // can match.
  return n->lower && (!box || box->min[n->axis] < n->quantized[n->axis]);
}
bool upper_may_hold(const KeyPointNode* n, const KeyPointBox* box) {
  // Equal coordinates are stored on the upper side, so a box that ends exactly at the node's
  // coordinate still has to look there. This must stay in line with the comparison in
  // kd_tree_insert.
  return n->upper && (!box || box->max[n->axis] >= n->quantized[n->axis]);
}
// The next node in depth-first order whose subtree may meet the box.
KeyPointNode* step(KeyPointNode* n, const KeyPointBox* box) {
  // Children come before climbing, and the node returned has not itself been tested against the
  // box; the callers do that with inside().
  if (lower_may_hold(n, box)) return n->lower;
  if (upper_may_hold(n, box)) return n->upper;
  // Climbing needs no stack: coming up from a lower child leaves the parent's upper side to visit,
  // while coming up from an upper child means the parent is finished. Running out of parents ends
  // the walk.
  while (n->parent) {
    KeyPointNode* p = n->parent;
    if (n == p->lower && upper_may_hold(p, box)) return p->upper;
    n = p;
  }
  return nullptr;
}

int viewport_set_size(const ViewportSet* set) { return set ? set->count : 0; }

// 1 when a record of the node other than skip applies in the viewport.
bool visible_in(const KeyPointNode* node, const ViewportRecord* viewport, const KeyPointRecord* skip) {
  // The skip record lets a caller ask whether the marker would still be shown once that record is
  // gone, before it is unlinked.
  for (const KeyPointRecord* r = node->first; r; r = r->next)
    if (r != skip && viewport_set_contains(r->viewports, viewport)) return true;
  return false;
}

void free_node_records(KeyPointNode* node) {
  KeyPointRecord* r = node->first;
  while (r) {
    // The link is read before the record is deleted, since it lives in the record.
    KeyPointRecord* next = r->next;
    delete r;
    r = next;
  }
  node->first = nullptr;
}

// Cuts the link from the parent only; the node and its children are left as they are. Detaching
// the root empties the tree, so whatever hung below it must already have been collected.
void detach(KeyPointNode* node) {
  KeyPointNode* p = node->parent;
  if (!p) g_key_point_tree = nullptr;
  else if (p->lower == node) p->lower = nullptr;
  else p->upper = nullptr;
}

void free_subtree(KeyPointNode* node) {
  if (!node) return;
  // Both subtrees go first because their pointers are in the node deleted last.
  free_subtree(node->lower);
  free_subtree(node->upper);
  free_node_records(node);
  delete node;
}

// The marker's half sizes in pixels.
int marker_half_size() {
  int size = g_key_point_size;
  // With a size of 0 and a pick box of 5 the result is 5; with both below 1 it is 1, so a marker
  // has an extent in every case.
  if (size < 1) size = g_pick_box_size < 1 ? 1 : g_pick_box_size;
  return size;
}

bool in_list(const std::vector<ObjectId>& list, ObjectId id) {
  for (ObjectId m : list)
    if (m == id) return true;
  return false;
}

// ---- Points of one entity ----

// An entity's own frame (arbitrary-axis frame of its extrusion) to world.
struct Frame {
  TransformMatrix to_world;
  explicit Frame(const Vector3& extrusion) { normal_frame_to_world_matrix(to_world, extrusion); }
  Point3 world(double x, double y, double z) const {
    Point3 out;
    transform_point(out, Point3{x, y, z}, to_world, 1);
    return out;
  }
};

// The elevation replaces the point's own z, because planar entities keep their height apart from
// their 2D points.
void add_in_frame(const KeyPointContext& c, const Frame& f, const Point3& p, double elevation, uint32_t flags) {
  add_key_point(c, f.world(p.x, p.y, elevation), flags);
}

// The angle of the current coordinate system's X axis seen in the frame of the extrusion.
double user_x_angle_in_frame(const Vector3& extrusion) {
  // The axis is taken to the world first and from there into the extrusion's frame, so that circle
  // quadrants follow the user's axes even when the circle lies in another plane.
  Vector3 axis{std::cos(g_user_frame_angle), std::sin(g_user_frame_angle), 0.0};
  Vector3 world;
  normal_to_world_vector(axis, world);
  TransformMatrix to_frame;
  world_to_normal_frame_matrix(to_frame, extrusion);
  Point3 local;
  transform_point(local, world, to_frame, 0);
  // When the axis runs along the extrusion it has no direction within the plane, and what is left
  // is rounding noise; 0 gives a stable angle instead.
  if (std::fabs(local.x) < 1e-12 && std::fabs(local.y) < 1e-12) return 0.0;
  return std::atan2(local.y, local.x);
}

// The point at the middle of the arc segment from a to b of the bulge (2D).
Point3 bulge_midpoint(const Point3& a, const Point3& b, double bulge) {
  // A bulge is the tangent of a quarter of the arc's angle, so the arc's height over its chord is
  // bulge times half the chord. A positive bulge lies to the right of the way from a to b: from
  // (0,0) to (2,0) with bulge 1 the height is 1 and the result is (1,-1).
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = std::hypot(dx, dy);
  Point3 m{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0, a.z};
  // Coinciding ends have no chord direction; leaving here keeps the divisions below from dividing
  // by zero.
  if (length <= 0.0) return m;
  const double sagitta = bulge * length / 2.0;
  m.x += dy / length * sagitta;
  m.y -= dx / length * sagitta;
  return m;
}

// A vertex as remembered from the walk, so that a segment can be worked out from two vertices
// after the iterator has moved on.
struct VertexPlace {
  ObjectId id;
  Point3 position;  // world for 3D vertices, own frame (x, y) for 2D ones
  double bulge;
};

// A polyline's vertices up to its sequence end; the cursor ends on the sequence end.
void polyline_points(const KeyPointContext& owner_context, const EntityRecord& head) {
  const bool three_d = (head.polyline_flags & 0x58) != 0;
  const bool closed = (head.polyline_flags & 0x01) != 0;
  const Frame frame(head.extrusion);
  std::vector<VertexPlace> places;
  // A spline fit shows its generated points; the key points are those of its frame.
  const int kept_frame = g_show_spline_frame;
  // The setting is global and is put back right after the loop. The loop has no early return, and
  // one added there would have to restore the setting too.
  g_show_spline_frame = 1;
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex) {
    const EntityRecord& v = g_current_entity;
    if (v.vertex_flags & 0x09) continue;                              // made by a fit
    if ((v.vertex_flags & 0x80) && !(v.vertex_flags & 0x40)) continue;  // a face record
    // A 3D polyline has straight segments, so its bulge is stored as 0.
    places.push_back(VertexPlace{g_current_entity_id, v.point2, three_d ? 0.0 : v.bulge});
  }
  g_show_spline_frame = kept_frame;
  // Works on a copy, so that dropping the raise and changing the point's entity do not reach the
  // caller's context.
  KeyPointContext c = owner_context;
  if (three_d) c.raised = 0;
  for (size_t i = 0; i < places.size(); ++i) {
    // Outside a block walk each point belongs to its vertex, while the owner stays the polyline.
    // Within a block the reference remains the entity of the point.
    if (!c.placement) c.point_entity = places[i].id;
    const Point3& p = places[i].position;
    if (three_d) {
      add_key_point(c, p, kKeyPointStart);
      continue;
    }
    add_in_frame(c, frame, p, head.elevation, kKeyPointStart);
    if (std::fabs(places[i].bulge) > 1e-12) {
      const bool last = i + 1 == places.size();
      // The bulge of the last vertex shapes the closing segment, which an open polyline does not
      // have.
      if (last && !closed) continue;
      const Point3& q = places[last ? 0 : i + 1].position;
      add_in_frame(c, frame, bulge_midpoint(p, q, places[i].bulge), head.elevation, kKeyPointMidpoint);
      // The segment's end is recorded under the vertex that starts the segment. Between bulged
      // vertices 0 and 1, the node at vertex 1 therefore holds an end record of vertex 0 next to
      // the start record of vertex 1, and selecting that node covers both.
      add_in_frame(c, frame, q, head.elevation, kKeyPointEnd);
    }
  }
}

// Measurement annotations and entities of the object model answer their own points, in the
// order of their grips: the flag of each is its grip index plus kFirstOwnKeyPoint, the value
// the stretch takes back as the index. Inside a block walk the points are the reference's:
// flag 1, never stretched.
void own_points(const KeyPointContext& c) {
  std::vector<Point3d>* holder = nullptr;
  Point3d p;
  for (int i = 0; next_grip_point(&holder, i, &p) == 1; ++i)
    add_key_point(c, p.toPoint3(), c.placement ? 1u : static_cast<uint32_t>(i) + kFirstOwnKeyPoint);
}

void text_points(const KeyPointContext& c, const EntityRecord& e) {
  const Frame f(e.extrusion);
  add_in_frame(c, f, e.text_point, e.elevation, kKeyPointInsertion);
  // With both justifications 0 the text is placed by its insertion point alone, and no alignment
  // point is given.
  if (e.horizontal_justification != 0 || e.vertical_justification != 0)
    add_in_frame(c, f, e.align_point, e.elevation, kKeyPointAlignment);
}

// Declared ahead because block_points and points_of_current call each other for nested references.
void points_of_current(KeyPointContext& c);

// A reference nested deeper than this inside blocks gets no points of its own entities: a block
// that holds a reference to itself (a damaged drawing) would otherwise never end the walk.
constexpr int kMaxBlockDepth = 64;

// The key points of the entities of a reference's block, one walk per cell of its array, placed
// by the reference's transform (within the placement of the walk it stands in, if any). The
// shared iterator is put back on the reference after the walk. 0 when the block cannot be
// walked (no such block, or too deep): then the reference shows its insertion point instead.
bool block_points(const KeyPointContext& c, const EntityRecord& e) {
  if (c.block_depth >= kMaxBlockDepth) return false;
  if (!get_block_record(e.block_index) || (g_block_record.flags & 0x80)) return false;
  ObjectId begin = g_block_record.begin[0];
  // When flag 4 is set and a second begin exists, the walk uses that one; otherwise it stays with
  // the first.
  if ((g_block_record.flags & 4) && !g_block_record.begin[1].isNull()) begin = g_block_record.begin[1];
  if (begin.isNull() || entity_unreadable(begin)) return false;
  const ObjectId reference = g_current_entity_id;
  seek_current_entity(begin);
  // The seek may not end on the block's begin entity. The iterator then goes back to the reference
  // before the refusal, since the caller carries on from there.
  if (g_current_entity_id != begin || g_current_entity.type != kCoreBlockBegin) {
    seek_current_entity(reference);
    return false;
  }
  const Point3 base{g_current_entity.base_point.x, g_current_entity.base_point.y, g_current_entity.elevation};
  // Block coordinates: moved from the base point, scaled, rotated and set at the cell's
  // insertion point in the reference's frame, then taken to the world (or the outer block).
  TransformMatrix from_base;
  matrix_identity(from_base);
  matrix_set_translation(from_base, Point3{-base.x, -base.y, -base.z});
  TransformMatrix frame;
  normal_frame_to_world_matrix(frame, e.extrusion);
  // A z scale of 0 is read as 1, so the block is not flattened.
  const double scales[3] = {e.scale[0], e.scale[1], e.scale[2] == 0.0 ? 1.0 : e.scale[2]};
  const double r = e.rotation;
  const AxisPair pair{{std::cos(r), std::sin(r), 0.0}, {-std::sin(r), std::cos(r), 0.0}};
  // Counts of 0 or less mean a plain reference, which is walked as an array of one cell.
  const int columns = e.column_count > 0 ? e.column_count : 1;
  const int rows = e.row_count > 0 ? e.row_count : 1;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      // The offsets run along the rotated rows and columns: at a rotation of 90 degrees, a column
      // spacing of 10 moves the second column by (0,10) in the reference's frame.
      const double dx = column * e.column_spacing, dy = row * e.row_spacing;
      const Point3 cell{e.point1.x + std::cos(r) * dx - std::sin(r) * dy, e.point1.y + std::sin(r) * dx + std::cos(r) * dy,
                        e.elevation};
      TransformMatrix placed;
      build_scaled_matrix(placed, &cell, scales, &pair, nullptr);
      TransformMatrix placement;
      matrix_multiply(placement, from_base, placed);
      matrix_multiply(placement, placement, frame);
      // The outer placement comes last, as this reference's own placement ends in the coordinates
      // of the block it stands in.
      if (c.placement) matrix_multiply(placement, placement, *c.placement);
      KeyPointContext inner = c;
      // Points at a local of this loop pass, so the inner context must not be kept beyond the walk
      // of this cell.
      inner.placement = &placement;
      inner.block_depth = c.block_depth + 1;
      // Every cell walks the block anew. The first next_entity steps past the begin entity, so
      // that one is never asked for points.
      seek_current_entity(begin);
      // A nested reference walks its own block and puts the iterator back after itself.
      while (next_entity() == 0 && g_current_entity.type != kCoreBlockEnd) points_of_current(inner);
    }
  }
  // Callers read the attributes after the reference by stepping on from it, so the iterator has to
  // stand on it again.
  seek_current_entity(reference);
  return true;
}

// The points of the current entity (a plain entity or a complex entity's head, after which its
// sub-entities are walked).
void points_of_current(KeyPointContext& c) {
  // A copy, since the walks over blocks, vertices and attributes overwrite g_current_entity while
  // e is still being read.
  const EntityRecord e = g_current_entity;
  const Frame f(e.extrusion);
  const bool planar_raise = e.thickness != 0.0;
  // One context serves all entities of a block walk, so the raise of the previous entity has to be
  // cleared here.
  c.raised = 0;
  c.point_entity = c.placement ? c.owner : g_current_entity_id;
  switch (e.type) {
    case kCoreLine:
    case kCoreOldLine:
    case kCorePoint:
    case kCoreCircle:
    case kCoreShape:
    case kCoreText:
    case kCoreAttributeDefinition:
    case kCoreArc:
    case kCoreFilledQuad:
    case kCoreFilledQuadVariant:
    case kCorePolyline:
      if (planar_raise) {
        c.raised = 1;
        // The raise is the extrusion times the thickness: an extrusion of (0,0,1) with thickness 5
        // gives each point a second one 5 higher. A negative thickness puts it on the other side.
        c.raise = Vector3{e.extrusion.x * e.thickness, e.extrusion.y * e.thickness, e.extrusion.z * e.thickness};
      }
      break;
    default: break;
  }
  switch (e.type) {
    case kCoreLine:
    case kCoreOldLine: {
      add_key_point(c, e.point1, kKeyPointStart);
      add_key_point(c, e.point2, kKeyPointEnd);
      add_key_point(c, Point3{(e.point1.x + e.point2.x) / 2, (e.point1.y + e.point2.y) / 2, (e.point1.z + e.point2.z) / 2},
                    kKeyPointMidpoint);
      break;
    }
    case kCorePoint: add_key_point(c, e.point1, kKeyPointPosition); break;
    case kCoreCircle: {
      add_in_frame(c, f, e.centre, e.elevation, kKeyPointCentre);
      // The quadrants start at the user's X axis and go on in quarter turns, so with the axis
      // turned by 30 degrees they lie at 30, 120, 210 and 300 degrees.
      const double a = user_x_angle_in_frame(e.extrusion);
      const uint32_t bits[4] = {kKeyPointQuadrantX, kKeyPointQuadrantY, kKeyPointQuadrantMinusX, kKeyPointQuadrantMinusY};
      for (int k = 0; k < 4; ++k) {
        const double t = a + k * (M_PI / 2.0);
        add_key_point(c, f.world(e.centre.x + e.radius * std::cos(t), e.centre.y + e.radius * std::sin(t), e.elevation),
                      bits[k]);
      }
      break;
    }
    case kCoreShape: add_in_frame(c, f, e.text_point, e.elevation, kKeyPointInsertion); break;
    case kCoreText: text_points(c, e); break;
    case kCoreAttributeDefinition:
      // Inside a block walk a definition only shapes the attributes of references.
      if (!c.placement) text_points(c, e);
      break;
    case kCoreArc: {
      // An arc passing through angle 0 has an end smaller than its start, and the plain average
      // then lies on the opposite side. From 350 to 10 degrees the average is 180; half a turn
      // more gives 360, which is reduced to 0.
      double middle = (e.start_angle + e.end_angle) / 2.0;
      if (e.end_angle < e.start_angle) middle += M_PI;
      middle = std::fmod(middle, 2.0 * M_PI);
      if (middle < 0) middle += 2.0 * M_PI;
      const double angles[3] = {e.start_angle, e.end_angle, middle};
      const uint32_t bits[3] = {kKeyPointStart, kKeyPointEnd, kKeyPointMidpoint};
      for (int k = 0; k < 3; ++k)
        add_key_point(c, f.world(e.centre.x + e.radius * std::cos(angles[k]), e.centre.y + e.radius * std::sin(angles[k]),
                                 e.elevation),
                      bits[k]);
      break;
    }
    case kCoreFilledQuad:
    case kCoreFilledQuadVariant:
      add_in_frame(c, f, e.point1, e.elevation, kKeyPointStart);
      add_in_frame(c, f, e.point2, e.elevation, kKeyPointEnd);
      add_in_frame(c, f, e.point3, e.elevation, kKeyPointCorner3);
      add_in_frame(c, f, e.point4, e.elevation, kKeyPointCorner4);
      break;
    case kCoreFace3d:
      add_key_point(c, e.point1, kKeyPointStart);
      add_key_point(c, e.point2, kKeyPointEnd);
      add_key_point(c, e.point3, kKeyPointCorner3);
      add_key_point(c, e.point4, kKeyPointCorner4);
      break;
    case kCoreBlockReference: {
      // The block is walked only when the setting allows it; when it is off, or block_points
      // refuses, the insertion point stands in.
      if (!g_key_points_in_blocks || !block_points(c, e)) add_in_frame(c, f, e.point1, e.elevation, kKeyPointInsertion);
      if (!e.follow_flag) break;
      // The attributes that follow, up to the sequence end.
      while (next_entity() == 0 && g_current_entity.type == kCoreAttribute) {
        const EntityRecord a = g_current_entity;
        // Attributes with this bit set get no key points; the walk just goes on to the next one.
        if (a.attribute_flags & 1) continue;
        // A copy for each attribute, so its entity id does not replace the reference's in c.
        KeyPointContext ac = c;
        if (!c.placement) ac.point_entity = g_current_entity_id;
        ac.raised = 0;
        text_points(ac, a);
      }
      break;
    }
    case kCorePolyline: polyline_points(c, e); break;
    case kCoreViewport: {
      // For this entity the spacing fields hold the width and height. A 10 by 6 viewport centred
      // on (0,0) has corners from (-5,-3) to (5,3).
      const double hw = e.column_spacing / 2.0, hh = e.row_spacing / 2.0;
      add_key_point(c, Point3{e.centre.x - hw, e.centre.y - hh, e.centre.z}, kKeyPointStart);
      add_key_point(c, Point3{e.centre.x + hw, e.centre.y + hh, e.centre.z}, kKeyPointCorner3);
      add_key_point(c, Point3{e.centre.x - hw, e.centre.y + hh, e.centre.z}, kKeyPointCorner4);
      add_key_point(c, Point3{e.centre.x + hw, e.centre.y - hh, e.centre.z}, kKeyPointEnd);
      break;
    }
    case kCoreDimension:
    case kCoreObjectOnly: own_points(c); break;
    // A type without key points is reported by its number and adds nothing; the walk around it
    // continues.
    default: report_formatted("key points asked of an entity of type %d", e.type); break;
  }
}

}  // namespace

// ---- Tree ---------------------------------------------------------------------------------

namespace {

// The quantized coordinates, and whether a point within the coordinate tolerance of this one
// may lie in a neighbouring cell (near a cell's border, or outside the extents).
bool quantize_with_border(const Point3& point, int32_t out[3]) {
  // On an axis from 0 to 1024 a unit is 1048576 cells, so 0.5 falls into cell 524288. A point
  // outside the extents gets (0,0,0); such points share that cell and are told apart by their true
  // positions.
  const SpaceSettings& space = g_model_space;
  const double p[3] = {point.x, point.y, point.z};
  const double lo[3] = {space.extents_min.x, space.extents_min.y, space.extents_min.z};
  const double hi[3] = {space.extents_max.x, space.extents_max.y, space.extents_max.z};
  int32_t q[3] = {0, 0, 0};
  bool border = false;
  for (int i = 0; i < 3; ++i) {
    const double size = hi[i] - lo[i];
    // Written as a negation so that a NaN fails it as well as extents whose maximum lies below
    // their minimum.
    if (!(size >= 0.0)) {
      out[0] = out[1] = out[2] = 0;
      return true;
    }
    if (size == 0.0) {
      // A flat axis (a drawing in one plane): only points on it are inside.
      if (p[i] != lo[i]) {
        out[0] = out[1] = out[2] = 0;
        return true;
      }
      // The coordinate stays 0 on a flat axis and does not count as near a border, for the other
      // points inside have the same 0.
      continue;
    }
    const double offset = p[i] - lo[i];
    if (!(offset >= kQuantizationLowerBound * size) || offset > size) {
      out[0] = out[1] = out[2] = 0;
      return true;
    }
    const double scale = kQuantizationSteps / size;
    const double cell = offset < 0 ? 0.0 : offset * scale;
    // The largest value, for a point exactly on the maximum, is 2^30 and still fits 32 bits.
    q[i] = static_cast<int32_t>(cell);
    // The tolerance is expressed in cells here. A fraction closer than that to either end means
    // that an equal point may have been cut into the neighbouring cell.
    const double fraction = cell - q[i], reach = g_coordinate_tolerance * scale;
    if (fraction <= reach || fraction >= 1.0 - reach) border = true;
  }
  out[0] = q[0];
  out[1] = q[1];
  out[2] = q[2];
  return border;
}

// The node of the point among those of the same quantized coordinates: they all lie on the one
// path that insertion takes for those coordinates.
KeyPointNode* find_on_path(const int32_t q[3], const Point3& world) {
  for (KeyPointNode* n = g_key_point_tree; n;) {
    if (n->quantized[0] == q[0] && n->quantized[1] == q[1] && n->quantized[2] == q[2] && vec_equal_tol(n->position, world))
      return n;
    // Must choose sides exactly as kd_tree_insert does, equal going to the upper side, or nodes
    // already in the tree would not be found and would be entered twice.
    n = q[n->axis] >= n->quantized[n->axis] ? n->upper : n->lower;
  }
  return nullptr;
}

}  // namespace

void quantize_key_point(const Point3& point, int32_t out[3]) { quantize_with_border(point, out); }

void kd_tree_insert(KeyPointNode* node) {
  // The node's old links are wiped, so a caller that enters existing nodes again has to collect
  // their children beforehand. Position, state and records are kept.
  node->parent = node->lower = node->upper = nullptr;
  if (!g_key_point_tree) {
    node->axis = 0;
    g_key_point_tree = node;
    return;
  }
  KeyPointNode* n = g_key_point_tree;
  for (;;) {
    if (!n->lower && !n->upper) {
      // A leaf: turn its axis to one where the two differ, when there is one.
      for (int turns = 0; turns < 3 && n->quantized[n->axis] == node->quantized[n->axis]; ++turns)
        n->axis = static_cast<int16_t>((n->axis + 1) % 3);
    }
    KeyPointNode** child = node->quantized[n->axis] >= n->quantized[n->axis] ? &n->upper : &n->lower;
    if (!*child) {
      *child = node;
      node->parent = n;
      node->axis = static_cast<int16_t>((n->axis + 1) % 3);
      return;
    }
    n = *child;
  }
}

// The root is the first candidate and has to pass inside() like the others.
KeyPointNode* kd_tree_first_in_box(const KeyPointBox* box) {
  KeyPointNode* n = g_key_point_tree;
  while (n && !inside(n, box)) n = step(n, box);
  return n;
}

// Needs the node's links as they were in the walk so far: entering or freeing nodes between two
// calls can make it miss nodes or follow a deleted one. A null node gives null.
KeyPointNode* kd_tree_next_in_box(KeyPointNode* node, const KeyPointBox* box) {
  KeyPointNode* n = node ? step(node, box) : nullptr;
  while (n && !inside(n, box)) n = step(n, box);
  return n;
}

int kd_tree_free_empty_nodes() {
  int freed = 0;
  for (;;) {
    // The search starts again from the root after each removal, because hanging the nodes in again
    // changes the links. Nodes that still have records keep their addresses, so pointers to them
    // stay valid.
    KeyPointNode* empty = nullptr;
    for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n && !empty; n = kd_tree_next_in_box(n, nullptr))
      if (!n->first) empty = n;
    if (!empty) return freed;
    // The nodes below an emptied node are hung into the tree again without it.
    std::vector<KeyPointNode*> below;
    std::vector<KeyPointNode*> pending = {empty->lower, empty->upper};
    while (!pending.empty()) {
      KeyPointNode* n = pending.back();
      pending.pop_back();
      if (!n) continue;
      below.push_back(n);
      pending.push_back(n->lower);
      pending.push_back(n->upper);
    }
    detach(empty);
    delete empty;
    ++freed;
    for (KeyPointNode* n : below) {
      // Empty nodes met among those below are dropped at once instead of being entered and
      // searched for again.
      if (!n->first) {
        delete n;
        ++freed;
        continue;
      }
      kd_tree_insert(n);
    }
  }
}

// The cells depend on the model extents, so once these change the old order no longer fits new
// points and searches. All nodes are collected before the first is entered again, since entering
// overwrites the links the walk follows. States and records survive.
void rebuild_key_point_tree() {
  std::vector<KeyPointNode*> all;
  for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n; n = kd_tree_next_in_box(n, nullptr)) all.push_back(n);
  g_key_point_tree = nullptr;
  for (KeyPointNode* n : all) {
    if (!n->first) {
      delete n;
      continue;
    }
    quantize_key_point(n->position, n->quantized);
    kd_tree_insert(n);
  }
}

// ---- Adding and removing ------------------------------------------------------------------

KeyPointRecord* new_key_point_record(const KeyPointContext& context, ObjectId point_entity, uint32_t flags) {
  // The next link is not set here; insert_key_point sets it when it chains the record.
  auto* r = new KeyPointRecord;
  r->viewports = context.viewports;
  r->owner = context.owner;
  r->point_entity = point_entity;
  r->flags = flags;
  return r;
}

// Takes over the record and chains it to an existing node when one lies within tolerance, so the
// shared end of two lines is one node with two records. A node found keeps its own position and
// state.
KeyPointNode* insert_key_point(KeyPointRecord* record, const Point3& world) {
  int32_t q[3];
  const bool border = quantize_with_border(world, q);
  KeyPointNode* node = find_on_path(q, world);
  if (!node && border) {
    // Near a cell's border an equal point may have fallen into the next cell.
    KeyPointBox box;
    // One cell to each side covers a neighbour split off by rounding: cell 100 searches 99 to 101.
    // The limits guard the step against overflow.
    for (int i = 0; i < 3; ++i) {
      box.min[i] = q[i] == INT32_MIN ? q[i] : q[i] - 1;
      box.max[i] = q[i] == INT32_MAX ? q[i] : q[i] + 1;
    }
    for (KeyPointNode* n = kd_tree_first_in_box(&box); n; n = kd_tree_next_in_box(n, &box))
      if (vec_equal_tol(n->position, world)) {
        node = n;
        break;
      }
  }
  if (!node) {
    node = new KeyPointNode;
    node->position = world;
    node->quantized[0] = q[0];
    node->quantized[1] = q[1];
    node->quantized[2] = q[2];
    kd_tree_insert(node);
  }
  // Asked before the record is chained: afterwards the node would always count as visible, and a
  // first marker would never be drawn. A node already shown in this view is not drawn again.
  if (g_current_viewport && viewport_set_contains(record->viewports, g_current_viewport) &&
      !visible_in(node, g_current_viewport, nullptr))
    draw_key_point_marker(node, 1, node->state);
  record->next = node->first;
  node->first = record;
  return node;
}

void add_key_point(const KeyPointContext& context, const Point3& point, uint32_t flags) {
  // Inside a block walk the point is in the block's coordinates.
  Point3 world = point;
  if (context.placement) transform_point(world, point, *context.placement, 1);
  insert_key_point(new_key_point_record(context, context.point_entity, flags), world);
  // The raise is added in the entity's own coordinates, before the block's placement, so it is
  // scaled and turned with the block. The second record carries the raised bit, which tells it
  // from the base point.
  if (context.raised) {
    Point3 up{point.x + context.raise.x, point.y + context.raise.y, point.z + context.raise.z};
    if (context.placement) transform_point(up, up, *context.placement, 1);
    insert_key_point(new_key_point_record(context, context.point_entity, flags | kKeyPointRaised), up);
  }
}

// Expects the iterator to stand on the entity already. A cancel also takes away the points the
// entity had before and returns 0, which stops the caller's run.
int compute_key_points(ObjectId id) {
  if (poll_cancel()) {
    remove_key_points(id);
    return 0;
  }
  KeyPointContext c;
  c.owner = id;
  c.viewports = viewport_set_of_all_views();
  if (!c.viewports || viewport_set_size(c.viewports) == 0) return 1;  // visible nowhere
  points_of_current(c);
  return 1;
}

int key_points_of_entity(ObjectId id) {
  // Asked while key points are off: refused, nothing is added.
  if (!g_key_points_enabled) return 0;
  seek_current_entity(id);
  if (!g_current_entity.object) return 1;
  int result = 1;
  // Entities whose type is 0 or less are passed over without counting as a failure.
  if (g_current_entity.type > 0) result = compute_key_points(id);
  close_current_entity();
  return result;
}

int key_points_of_selection(TempList* list) {
  if (temp_list_has_no_stream(list)) return 1;
  int index = -1;
  TempListEntry e;
  while (temp_list_step_next(list, &index, &e) == 0) {
    if (!key_points_of_entity(e.id)) {
      // All or nothing: a refusal removes the points of every entity in the list, including those
      // entered before the one that failed.
      remove_key_points_of_list(list);
      return 0;
    }
  }
  return 1;
}

void remove_key_points(ObjectId owner) {
  bool emptied = false;
  for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n; n = kd_tree_next_in_box(n, nullptr)) {
    // Holding the address of the link lets the first record and later ones be unlinked in the same
    // way.
    KeyPointRecord** link = &n->first;
    while (*link) {
      KeyPointRecord* r = *link;
      if (owner.isNull() || r->owner == owner) {
        // The marker is erased only when no other record keeps the node visible in this view.
        // Where two lines meet, removing one leaves the marker in place.
        if (g_current_viewport && viewport_set_contains(r->viewports, g_current_viewport) &&
            !visible_in(n, g_current_viewport, r))
          draw_key_point_marker(n, 0, n->state);
        *link = r->next;
        delete r;
      } else {
        link = &r->next;
      }
    }
    if (!n->first) emptied = true;
  }
  // Freed after the walk has ended, because taking nodes out rearranges the tree being walked.
  if (emptied) kd_tree_free_empty_nodes();
}

void remove_key_points_of_list(TempList* list) {
  if (temp_list_has_no_stream(list)) return;
  int index = -1;
  TempListEntry e;
  while (temp_list_step_next(list, &index, &e) == 0) remove_key_points(e.id);
}

// Records whose set loses its last viewport stay in the tree; they are merely visible nowhere.
void drop_viewport_from_key_points(ViewportRecord* viewport) {
  for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n; n = kd_tree_next_in_box(n, nullptr))
    for (KeyPointRecord* r = n->first; r; r = r->next) r->viewports = viewport_set_remove(r->viewports, viewport);
}

// ---- Markers ------------------------------------------------------------------------------

int world_to_viewport_pixel_clipped(const Point3& world, int* x, int* y) {
  // On every failure x and y are left untouched. In a window 800 wide the valid pixels are 0 to
  // 799.
  if (!g_current_viewport) return -1;
  Point3 normal;
  world_to_normal_point(world, normal);
  int px = 0, py = 0;
  if (screen_point_to_pixel(normal, &px, &py) != 0) return -1;
  const ViewportRecord& v = *g_current_viewport;
  const int width = v.window_width > 0 ? v.window_width : 1;
  const int height = v.window_height > 0 ? v.window_height : 1;
  if (px < 0 || py < 0 || px >= width || py >= height) return -1;
  *x = px;
  *y = py;
  return 0;
}

void draw_key_point_marker(KeyPointNode* node, int draw, int16_t state) {
  if (!g_display_driver || !g_current_viewport) return;
  int x = 0, y = 0;
  if (world_to_viewport_pixel_clipped(node->position, &x, &y) != 0) return;
  // Only the centre has to be inside the window; the sides of the square may still reach over its
  // edge and are cut below.
  const int h = marker_half_size();
  const ViewportRecord& v = *g_current_viewport;
  const int right_edge = (v.window_width > 0 ? v.window_width : 1) - 1;
  const int bottom_edge = (v.window_height > 0 ? v.window_height : 1) - 1;
  int x1 = x - h, x2 = x + h, y1 = y - h, y2 = y + h;
  const bool left_cut = x1 < 0, right_cut = x2 > right_edge, top_cut = y1 < 0, bottom_cut = y2 > bottom_edge;
  if (left_cut) x1 = 0;
  if (right_cut) x2 = right_edge;
  if (top_cut) y1 = 0;
  if (bottom_cut) y2 = bottom_edge;
  // Erasing paints the same shape in colour 0, so the state passed must be the one the marker was
  // drawn with: a filled marker is not covered by an outline.
  const int colour = !draw ? 0 : state == kKeySelected ? g_key_point_selected_colour : g_key_point_unselected_colour;
  DisplayDriver& d = *g_display_driver;
  if (state == kKeySelected) {
    for (int row = y1; row <= y2; ++row) d.vector(x1, row, x2, row, colour);
  } else {
    // A side that was cut is not drawn, so the outline stays open at the window's edge. With a
    // half size of 3 and the centre at x = 1, the left side would lie at -2 and is left out.
    if (!top_cut) d.vector(x1, y1, x2, y1, colour);
    if (!right_cut) d.vector(x2, y1, x2, y2, colour);
    if (!bottom_cut) d.vector(x2, y2, x1, y2, colour);
    if (!left_cut) d.vector(x1, y2, x1, y1, colour);
  }
  d.refresh();
}

// Finds the node whose marker lies under the pick, or null when there is none. The tree only
// narrows the candidates; the decision is made in pixels.
KeyPointNode* key_point_marker_size(const Point3& point) {
  if (!g_current_viewport) return nullptr;
  Point3 world;
  normal_to_world_point(point, world);
  int px = 0, py = 0;
  if (world_to_viewport_pixel_clipped(world, &px, &py) != 0) return nullptr;
  const int h = marker_half_size();
  // The search box: the world points under the corners of the marker's square around the pick,
  // at any height.
  KeyPointBox box;
  bool boxed = true;
  // The limits start reversed, so the first corner sets both.
  box.min[0] = box.min[1] = INT32_MAX;
  box.max[0] = box.max[1] = INT32_MIN;
  box.min[2] = INT32_MIN;
  box.max[2] = INT32_MAX;
  for (int corner = 0; corner < 4 && boxed; ++corner) {
    Point3 n;
    // Bit 0 of the corner chooses the side in x and bit 1 the side in y. The extra pixel keeps
    // points at the marker's rim from being lost to rounding.
    screen_pixel_to_point(px + ((corner & 1) ? h + 1 : -h - 1), py + ((corner & 2) ? h + 1 : -h - 1), &n);
    Point3 w;
    normal_to_world_point(n, w);
    // The height is put at the extents' minimum so that it cannot make the corner count as
    // outside; the box leaves z open anyway.
    w.z = g_model_space.extents_min.z;
    int32_t q[3];
    quantize_key_point(w, q);
    // A corner exactly at the extents' minimum gives the same zeros. That merely costs a walk
    // through the whole tree.
    if (q[0] == 0 && q[1] == 0 && q[2] == 0) boxed = false;  // beyond the extents: look at all
    for (int i = 0; i < 2; ++i) {
      if (q[i] < box.min[i]) box.min[i] = q[i];
      if (q[i] > box.max[i]) box.max[i] = q[i];
    }
  }
  const KeyPointBox* search = boxed ? &box : nullptr;
  KeyPointNode* best = nullptr;
  double best_plane = 0.0, best_depth = 0.0;
  for (KeyPointNode* n = kd_tree_first_in_box(search); n; n = kd_tree_next_in_box(n, search)) {
    if (!visible_in(n, g_current_viewport, nullptr)) continue;
    int nx = 0, ny = 0;
    if (world_to_viewport_pixel_clipped(n->position, &nx, &ny) != 0) continue;
    if (std::abs(nx - px) > h || std::abs(ny - py) > h) continue;
    const double plane = std::hypot(nx - px, ny - py);
    const double depth = std::fabs(n->position.z - world.z);
    // The smallest pixel distance wins. Points that fall on the same distance, such as the base
    // and raised point in a plan view, are decided by the height closer to the pick's.
    if (!best || plane < best_plane - 1e-9 || (std::fabs(plane - best_plane) <= 1e-9 && depth < best_depth)) {
      best = n;
      best_plane = plane;
      best_depth = depth;
    }
  }
  return best;
}

void redraw_key_points(int draw) {
  if (!g_current_viewport) return;
  for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n; n = kd_tree_next_in_box(n, nullptr))
    if (visible_in(n, g_current_viewport, nullptr)) draw_key_point_marker(n, draw, n->state);
}

void redraw_key_points_in_all_views(int draw) {
  // Drawing works on the current viewport, so it is switched for each view and has to be put back
  // at the end.
  ViewportRecord* saved = g_current_viewport;
  for (ViewportRecord* v = g_viewport_list; v; v = v->next_viewport) {
    g_current_viewport = v;
    redraw_key_points(draw);
  }
  g_current_viewport = saved;
}

// ---- States -------------------------------------------------------------------------------

void set_key_point_state(KeyPointNode* node, int draw, int16_t state) {
  const bool shown = g_current_viewport && visible_in(node, g_current_viewport, nullptr);
  if (shown && draw) draw_key_point_marker(node, 0, node->state);
  node->state = state;
  if (shown && draw) draw_key_point_marker(node, 1, node->state);
}

void toggle_key_point_state(KeyPointNode* node) {
  set_key_point_state(node, 1, node->state == kKeySelected ? kKeyUnselected : kKeySelected);
}

void select_key_point(KeyPointNode* node) {
  if (node->state != kKeySelected) set_key_point_state(node, 1, kKeySelected);
}

void unselect_all_key_points() {
  for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n; n = kd_tree_next_in_box(n, nullptr))
    if (n->state == kKeySelected) set_key_point_state(n, 1, kKeyUnselected);
}

void unselect_key_points_of_list(TempList* list) {
  std::vector<ObjectId> ids;
  if (!temp_list_has_no_stream(list)) {
    int index = -1;
    TempListEntry e;
    while (temp_list_step_next(list, &index, &e) == 0) ids.push_back(e.id);
  }
  for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n; n = kd_tree_next_in_box(n, nullptr)) {
    if (n->state != kKeySelected || !n->first) continue;
    // A node is released only when each of its owners is in the list; a point shared with an
    // entity outside it stays selected. An empty list releases nothing.
    bool all = true;
    for (const KeyPointRecord* r = n->first; r && all; r = r->next) all = in_list(ids, r->owner);
    if (all) set_key_point_state(n, 1, kKeyUnselected);
  }
}

void unselect_key_points_of_entity(ObjectId owner) {
  for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n; n = kd_tree_next_in_box(n, nullptr)) {
    if (n->state != kKeySelected || !n->first) continue;
    bool all = true;
    // A null owner accepts every record, which releases all selected nodes that have records.
    for (const KeyPointRecord* r = n->first; r && all; r = r->next) all = owner.isNull() || r->owner == owner;
    if (all) set_key_point_state(n, 1, kKeyUnselected);
  }
}

// ---- Queries ------------------------------------------------------------------------------

int key_point_is_selected(const KeyPointNode* node) { return node && node->state == kKeySelected ? 1 : 0; }

int key_point_node_in_list(const KeyPointNode* node, const std::vector<ObjectId>& list) {
  for (const KeyPointRecord* r = node->first; r; r = r->next)
    if (in_list(list, r->owner)) return 1;
  return 0;
}

int selected_key_point_in_list(const std::vector<ObjectId>& list) {
  for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n; n = kd_tree_next_in_box(n, nullptr))
    if (n->state == kKeySelected && key_point_node_in_list(n, list)) return 1;
  return 0;
}

// Returns 1 when at least one owner was new to the list; a node shared by several records of one
// entity adds it once.
int add_key_point_node_owners(std::vector<ObjectId>* list, const KeyPointNode* node) {
  int added = 0;
  for (const KeyPointRecord* r = node->first; r; r = r->next)
    if (!in_list(*list, r->owner)) {
      list->push_back(r->owner);
      added = 1;
    }
  return added;
}

int add_selected_key_point_owners(std::vector<ObjectId>* list) {
  int added = 0;
  for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n; n = kd_tree_next_in_box(n, nullptr))
    if (n->state == kKeySelected && add_key_point_node_owners(list, n)) added = 1;
  return added;
}

// Returns the full count whatever the index is, so a caller can ask for the count and then fetch
// the flags one by one from 0. The numbering follows the tree's order and holds only while the
// tree is unchanged.
int count_selected_key_points_of_entity(ObjectId point_entity, int index, uint32_t* flags) {
  int count = 0;
  for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n; n = kd_tree_next_in_box(n, nullptr)) {
    if (n->state != kKeySelected) continue;
    for (const KeyPointRecord* r = n->first; r; r = r->next)
      if (r->point_entity == point_entity) {
        if (count == index && flags) *flags = r->flags;
        ++count;
      }
  }
  return count;
}

// The raised bit is masked out, so a base point and its raised twin give the same flag.
uint32_t selected_key_point_flags_of_entity(ObjectId point_entity) {
  uint32_t all = 0;
  for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n; n = kd_tree_next_in_box(n, nullptr)) {
    if (n->state != kKeySelected) continue;
    for (const KeyPointRecord* r = n->first; r; r = r->next)
      if (r->point_entity == point_entity) all |= r->flags & ~kKeyPointRaised;
  }
  return all;
}

// The flags must match exactly, the raised bit included, so a base point and its raised twin are
// found separately. On 0 out is not written.
int find_selected_key_point(Point3* out, ObjectId point_entity, uint32_t flags) {
  for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n; n = kd_tree_next_in_box(n, nullptr))
    for (const KeyPointRecord* r = n->first; r; r = r->next)
      if (r->point_entity == point_entity && r->flags == flags) {
        *out = n->position;
        return 1;
      }
  return 0;
}

int selected_key_point_at(const Point3& world) {
  for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n; n = kd_tree_next_in_box(n, nullptr))
    if (n->state == kKeySelected && n->first && vec_equal_tol(n->position, world)) return 1;
  return 0;
}

// Compares the entity of the point, not its owner: outside blocks a polyline's points answer to
// the ids of its vertices.
int entity_has_key_points(ObjectId point_entity) {
  for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n; n = kd_tree_next_in_box(n, nullptr))
    for (const KeyPointRecord* r = n->first; r; r = r->next)
      if (r->point_entity == point_entity) return 1;
  return 0;
}

// The pointers are good until the nodes are freed, for instance by removing the last record of
// one.
std::vector<const KeyPointNode*> key_point_nodes() {
  std::vector<const KeyPointNode*> out;
  for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n; n = kd_tree_next_in_box(n, nullptr)) out.push_back(n);
  return out;
}

// Frees the tree without erasing markers and sets the same values as the definitions at the top,
// so a changed default has to be changed in both places.
void reset_key_points_state() {
  free_subtree(g_key_point_tree);
  g_key_point_tree = nullptr;
  g_key_points_enabled = 1;
  g_key_points_in_blocks = 0;
  g_key_point_unselected_colour = 5;
  g_key_point_selected_colour = 1;
  g_key_point_size = 3;
}
TR_REGISTER_STATE_RESET(reset_key_points_state, kResetRankProgram)

}  // namespace tracery
