// Picks inside block references and polylines. A reference's block is walked as object snap
// walks it for key points: each cell of its array places the block's entities by the
// reference's transform, within the transform of the reference it stands in. Each entity is
// carried out into the drawing in the current-entity record and its geometry tested against the
// pick; the first that meets it stays current.
#include "selection/nested_pick.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bridge/entity_cursor.h"
#include "bridge/table_records.h"
#include "core/transform_context.h"
#include "foundation/entity_record.h"
#include "foundation/matrix.h"
#include "foundation/plane_geometry.h"
#include "selection/selection_methods.h"

namespace tracery {

namespace {

// A bulge this small is a straight segment.
constexpr double kStraightBulge = 1e-10;
// Scales of a block's X and Y axes that differ less than this (relative) are one scale.
constexpr double kEvenScale = 1e-9;
constexpr uint16_t kSplineFrameVertex = 0x10;
constexpr uint16_t kPolyline3d = 8, kPolygonMesh = 16, kPolyfaceMesh = 64;

struct NestedWalk {
  const MethodEntry* entry = nullptr;
  int untransformable = 0;  // something was passed over because its transform cannot be undone
  NestedPickChain* chain = nullptr;  // filled on the way out of a successful walk
};

// Notes the entity found and its placement.
void note_found(ObjectId entity, const TransformMatrix* placement, NestedWalk* walk) {
  if (!walk->chain) return;
  walk->chain->entity = entity;
  if (placement) walk->chain->placement = *placement;
  else matrix_identity(walk->chain->placement);
}

// Carries the current entity's record out of its block by the placement: 1, or 0 when the
// placement is no motion with a uniform scale in the block's plane. The scale across the plane
// (a reference's Z scale, often left at 1 by a 2D drawing) is taken as the plane's, so that the
// record, which knows one scale, can follow.
int carry_out(const TransformMatrix& placement, NestedWalk* walk) {
  TransformMatrix similar = placement;
  const Vector3 x{placement.m[0][0], placement.m[1][0], placement.m[2][0]};
  const Vector3 y{placement.m[0][1], placement.m[1][1], placement.m[2][1]};
  const double lx = std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
  const double ly = std::sqrt(y.x * y.x + y.y * y.y + y.z * y.z);
  const Vector3 z{x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x};
  const bool even = lx > 0.0 && std::fabs(lx - ly) <= kEvenScale * std::max(lx, ly);
  if (even) {
    // Across the plane at the plane's scale, on the side the placement puts it (a mirror stays one).
    const double side = z.x * placement.m[0][2] + z.y * placement.m[1][2] + z.z * placement.m[2][2] < 0.0 ? -1.0 : 1.0;
    const double k = side / ly;
    similar.m[0][2] = z.x * k;
    similar.m[1][2] = z.y * k;
    similar.m[2][2] = z.z * k;
    matrix_flags(similar);
  }
  if (!even || !begin_transform_from_matrix(similar)) {
    walk->untransformable = 1;
    return 0;
  }
  const int rc = transform_current_entity();
  end_transform();
  return rc == 0;
}

struct SegmentVertex {
  Point3 at;
  double bulge;
};

// The polyline's segment under the pick, made current (carried out by the placement when one is
// given): 1 found.
int polyline_segment_under_pick(const TransformMatrix* placement, NestedWalk* walk) {
  const ObjectId header = g_current_entity_id;
  const uint16_t flags = g_current_entity.polyline_flags;
  if (flags & (kPolygonMesh | kPolyfaceMesh)) return 0;
  const bool flat = (flags & kPolyline3d) == 0;
  const bool closed = (flags & 1) != 0;
  const Vector3 extrusion = g_current_entity.extrusion;
  const double elevation = g_current_entity.elevation;
  std::vector<SegmentVertex> vertices;
  // The guard bounds a damaged sequence without its end.
  for (int guard = 0; guard < (1 << 20) && next_entity() == 0 && g_current_entity.type == kCoreVertex; ++guard) {
    if (g_current_entity.vertex_flags & kSplineFrameVertex) continue;
    const Point3& p = g_current_entity.point2;
    vertices.push_back({flat ? Point3{p.x, p.y, elevation} : p, flat ? g_current_entity.bulge : 0.0});
  }
  seek_current_entity(header);
  if (g_current_entity_id != header) return 0;
  const size_t n = vertices.size();
  const size_t segments = n < 2 ? 0 : closed && n > 2 ? n : n - 1;
  TransformMatrix plane;
  const bool tilted = flat && !(extrusion.x == 0.0 && extrusion.y == 0.0 && extrusion.z == 1.0);
  if (tilted) normal_frame_to_world_matrix(plane, extrusion);
  for (size_t i = 0; i < segments; ++i) {
    const SegmentVertex& a = vertices[i];
    const SegmentVertex& b = vertices[(i + 1) % n];
    EntityRecord& e = g_current_entity;
    e.follow_flag = 0;
    e.extrusion = extrusion;
    e.elevation = elevation;
    g_entity_point1 = a.at;
    g_entity_point2 = b.at;
    g_entity_bulge = a.bulge;
    if (std::fabs(a.bulge) > kStraightBulge && std::isfinite(a.bulge) && arc_from_bulge(1, 1, 1)) {
      e.type = kCoreArc;
      e.centre.z = 0.0;
    } else {
      // A straight segment is a line: world points, out of the polyline's plane.
      e.type = kCoreLine;
      if (tilted) {
        transform_point(e.point1, a.at, plane, 1);
        transform_point(e.point2, b.at, plane, 1);
      }
    }
    if (placement && !carry_out(*placement, walk)) return 0;
    if (current_geometry_meets_picks(*walk->entry)) {
      note_found(header, placement, walk);
      return 1;
    }
  }
  return 0;
}

int entity_under_pick(const TransformMatrix& placement, int depth, NestedWalk* walk);

// With a block reference current: walks its block (each cell of its array) for the entity under
// the pick. 1 found (it is current), else 0 with the reference current again.
int reference_under_pick(const TransformMatrix* outer, int depth, NestedWalk* walk) {
  if (depth >= kNestedPickDepth) return 0;
  const EntityRecord& e = g_current_entity;
  const Vector3 extrusion = e.extrusion;
  const double scales[3] = {e.scale[0], e.scale[1], e.scale[2] == 0.0 ? 1.0 : e.scale[2]};
  const double r = e.rotation;
  const int columns = e.column_count > 0 ? e.column_count : 1;
  const int rows = e.row_count > 0 ? e.row_count : 1;
  const double column_spacing = e.column_spacing, row_spacing = e.row_spacing;
  const Point3 insertion = e.point1;
  const double elevation = e.elevation;
  if (!get_block_record(e.block_index) || (g_block_record.flags & 0x80)) return 0;
  ObjectId begin = g_block_record.begin[0];
  if ((g_block_record.flags & 4) && !g_block_record.begin[1].isNull()) begin = g_block_record.begin[1];
  if (begin.isNull() || entity_unreadable(begin)) return 0;
  const ObjectId reference = g_current_entity_id;
  seek_current_entity(begin);
  if (g_current_entity_id != begin || g_current_entity.type != kCoreBlockBegin) {
    seek_current_entity(reference);
    return 0;
  }
  const Point3 base{g_current_entity.base_point.x, g_current_entity.base_point.y, g_current_entity.elevation};
  // Block coordinates: moved from the base point, scaled, rotated and set at the cell's
  // insertion point in the reference's frame, then taken to the world (or the outer block).
  TransformMatrix from_base;
  matrix_identity(from_base);
  matrix_set_translation(from_base, Point3{-base.x, -base.y, -base.z});
  TransformMatrix frame;
  normal_frame_to_world_matrix(frame, extrusion);
  const AxisPair pair{{std::cos(r), std::sin(r), 0.0}, {-std::sin(r), std::cos(r), 0.0}};
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const double dx = column * column_spacing, dy = row * row_spacing;
      const Point3 cell{insertion.x + std::cos(r) * dx - std::sin(r) * dy,
                        insertion.y + std::sin(r) * dx + std::cos(r) * dy, elevation};
      TransformMatrix placed;
      build_scaled_matrix(placed, &cell, scales, &pair, nullptr);
      TransformMatrix placement;
      matrix_multiply(placement, from_base, placed);
      matrix_multiply(placement, placement, frame);
      if (outer) matrix_multiply(placement, placement, *outer);
      seek_current_entity(begin);
      while (next_entity() == 0 && g_current_entity.type != kCoreBlockEnd)
        if (entity_under_pick(placement, depth, walk)) {
          // The walk unwinds from the innermost reference out: each holder goes in front.
          if (walk->chain) walk->chain->references.insert(walk->chain->references.begin(), reference);
          return 1;
        }
    }
  }
  seek_current_entity(reference);
  return 0;
}

// The current entity of a block, placed by the placement: 1 when it (or, for a reference, an
// entity of its block) lies under the pick and is current.
int entity_under_pick(const TransformMatrix& placement, int depth, NestedWalk* walk) {
  switch (g_current_entity.type) {
    case kCoreBlockReference: return reference_under_pick(&placement, depth + 1, walk);
    case kCorePolyline: return polyline_segment_under_pick(&placement, walk);
    // The curves and points a pick can meet by their geometry; anything else (texts,
    // attributes, entities of the object model, which the record cannot carry) is passed over.
    case kCoreLine:
    case kCoreOldLine:
    case kCorePoint:
    case kCoreCircle:
    case kCoreArc: {
      const ObjectId id = g_current_entity_id;
      if (!carry_out(placement, walk)) return 0;
      if (current_geometry_meets_picks(*walk->entry)) {
        note_found(id, &placement, walk);
        return 1;
      }
      // Put the iterator back after the entity, which the carried record no longer describes.
      seek_current_entity(id);
      return 0;
    }
    default: return 0;
  }
}

}  // namespace

int take_nested_pick(const MethodEntry& entry, NestedPickChain* chain) {
  if (g_current_entity.type != kCoreBlockReference) return 0;
  NestedWalk walk;
  walk.entry = &entry;
  if (chain) *chain = NestedPickChain{};
  walk.chain = chain;
  if (reference_under_pick(nullptr, 0, &walk)) return 1;
  return walk.untransformable ? -1 : 0;
}

int take_polyline_segment(const MethodEntry& entry) {
  if (g_current_entity.type != kCorePolyline) return 0;
  NestedWalk walk;
  walk.entry = &entry;
  return polyline_segment_under_pick(nullptr, &walk);
}

}  // namespace tracery
