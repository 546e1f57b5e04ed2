/*
 * Builds surfaces between, along, around and across picked curves. Each of the four commands
 * checks the two densities, picks its curves, samples them into rows of world points, lays these
 * out as a grid of m rows of n points and hands it to store_surface. There g_surfaces_as_lines
 * decides between a polygon mesh and an unnamed block with copies of the curves and the grid's
 * lines. Picking, reading and appending share one current entity, so the order of seeks and reads
 * matters throughout.
 */
#include "commands/create/curve_mesh_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "bridge/entity_cursor.h"
#include "commands/create/divide_measure_commands.h"
#include "commands/create/mesh_commands.h"
#include "commands/create/unnamed_block.h"
#include "bridge/entity_append.h"
#include "display/entity_screen.h"
#include "core/command_table.h"
#include "core/current_entity.h"
#include "core/new_entity.h"
#include "core/typed_input.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/plane_geometry.h"
#include "selection/object_pick.h"
#include "platform/shell.h"
#include "selection/selection_methods.h"

namespace tracery {

namespace {

constexpr int kMsgBetweenPick = 16, kMsgFirstCurve = 17, kMsgSecondCurve = 18, kMsgBetweenRefused = 19,
              kMsgBetweenSame = 20, kMsgTwoPoints = 21, kMsgOpenAndClosed = 22, kMsgPathPick = 27,
              kMsgPathRefused = 28, kMsgAxisPick = 29, kMsgAxisSame = 30, kMsgAxisRefused = 31,
              kMsgStartAngle = 32, kMsgIncludedAngle = 33, kMsgDensityTooSmall = 45;
constexpr int kMsgAlongPathPick = 23, kMsgDirectionPick = 24, kMsgDirectionSame = 25, kMsgDirectionRefused = 26,
              kMsgObjectRefused = 47;
constexpr int kMsgEdgePick = 37, kMsgEdgeRefused = 38, kMsgEdgeSame = 39, kMsgStartMeetsTwo = 40,
              kMsgEndMeetsTwo = 41, kMsgEdgeOpen = 42;
constexpr int kMsgCurveSegmentsSet = 36, kMsgSurfaceCancelled = 48, kMsgTooManyLines = 49;
// The lines form of a four-edge patch draws at most this many parts along each direction.
constexpr int kMaxPatchLineParts = 256;
// A cancel is looked for once every this many surface lines written.
constexpr size_t kLinesCancelInterval = 16;
// Edge ends closer than this share of the edges' size meet.
constexpr double kEdgeMeetFactor = 1e-8;
// An included angle this close to a full turn closes the mesh in M.
constexpr double kFullTurnTolerance = 1e-9;

const char* message(int id) { return lookup_message(kDivideMessageGroup, id); }
void say(int id) { print_message("%s\n", message(id)); }

// The cancel poll of the writing of a surface: a cancel is said and ends the writing.
int surface_cancelled() {
  if (!poll_cancel()) return 0;
  say(kMsgSurfaceCancelled);
  return 1;
}

struct Pick {
  ObjectId id;
  Point3 point{};
};

// One picked object (made current); false when the answer ends the command.
bool pick(const char* prompt, Pick* out) {
  // An empty or cancelled answer ends the command; anything else that yields no object is asked
  // again. Of several objects found the first is taken, and it is left current because the callers
  // test g_current_entity right after the call.
  for (;;) {
    MethodEntry entry;
    const int method = enter_keyword_or_name(prompt, "", 1, nullptr, 0, &entry);
    if (method == kMethodNone) {
      if (entry.input_result == kInputEmpty || entry.input_result == kInputCancelled) return false;
      continue;
    }
    std::vector<PickedObject> found;
    if (!is_pick_method(method) || pick_object_flags(entry, &found) == 0) continue;
    out->id = found.front().id;
    out->point = found.front().point;
    seek_current_entity(out->id);
    return true;
  }
}

// Called before the first pick by all four commands. The revolution divides its angle by a
// density, so 0 must not get through; 1 is refused as well.
bool densities_usable() {
  if (g_surface_density1 > 1 && g_surface_density2 > 1) return true;
  say(kMsgDensityTooSmall);
  return false;
}

bool is_walkable_curve(bool points_too) {
  const EntityRecord& e = g_current_entity;
  switch (e.type) {
    case kCorePoint: return points_too;
    case kCoreLine:
    case kCoreCircle:
    case kCoreArc: return true;
    // Polyline flag bits 8, 16 and 64 mark a 3D polyline, a polygon mesh and a polyface mesh; what
    // is left is a 2D polyline, open or closed, fitted or not.
    case kCorePolyline: return !(e.polyline_flags & (0x08 | 0x10 | 0x40));
    default: return false;
  }
}

// The sampled row of the picked curve in world coordinates, walked from its end nearer the pick.
bool sampled_row(const Pick& p, int density, std::vector<Point3>* row, int* closed) {
  // closed comes back as 0 for an open curve, 1 for a closed one and -1 for a point. Only an open
  // row has two ends to choose from, so only that one is turned round.
  seek_current_entity(p.id);
  Point3 start{}, end{};
  if (curve_sample_row(density, row, closed, &start, &end) != 0) return false;
  if (*closed == 0 && planar_distance(p.point, end) < planar_distance(p.point, start))
    std::reverse(row->begin(), row->end());
  for (Point3& q : *row) {
    Point3 w;
    normal_to_world_point(q, w);
    q = w;
  }
  return true;
}

Point3 to_world(const Point3& p) {
  Point3 w;
  normal_to_world_point(p, w);
  return w;
}

// The ends of the current entity when it is a line or an open polyline without fitting (a
// straight object that gives a direction or an axis), normal frame; false for anything else.
bool straight_object_ends(Point3* a, Point3* b) {
  const EntityRecord& e = g_current_entity;
  // The refused bits are 1 closed, 8 3D, 16 mesh and 64 polyface. A polyline of several segments
  // passes; only its first and last points count.
  if (!(e.type == kCoreLine || (e.type == kCorePolyline && !(e.polyline_flags & (0x51 | 0x08))))) return false;
  std::vector<Point3> ends;
  int closed = 0;
  if (curve_sample_row(2, &ends, &closed, a, b) != 0 || closed != 0) return false;
  const double dx = b->x - a->x, dy = b->y - a->y, dz = b->z - a->z;
  return dx * dx + dy * dy + dz * dz > 0.0;
}

// The path row of a sweep in world coordinates: an unfitted 2D polyline at its vertices, any
// other curve sampled in density parts.
bool path_row(const Pick& p, int density, std::vector<Point3>* row, int* closed) {
  seek_current_entity(p.id);
  const EntityRecord& e = g_current_entity;
  // Bits 2 and 4 mark curve and spline fitting. Without them the vertices themselves are the row,
  // so density has no effect and the row is not turned towards the pick.
  if (e.type == kCorePolyline && !(e.polyline_flags & (0x02 | 0x04))) {
    if (polyline_vertex_row(row, closed) != 0) return false;
    for (Point3& q : *row) q = to_world(q);
    return true;
  }
  return sampled_row(p, density, row, closed);
}

// A curve that can be swept or turned: a line of some length, a circle, an arc or a 2D
// polyline that is no mesh.
bool is_path_curve() {
  const EntityRecord& e = g_current_entity;
  // planar_distance leaves z out, so z is compared as well and an upright line counts as having
  // length.
  if (e.type == kCoreLine) return planar_distance(g_entity_point1, g_entity_point2) > 0.0 ||
                                  g_entity_point1.z != g_entity_point2.z;
  return is_walkable_curve(false);
}

// A copy of the picked curve (with its vertices) in the block being built, on layer 0 in the
// colour of the block. false when it could not be read or appended.
bool copy_curve_into_block(ObjectId id) {
  seek_current_entity(id);
  // The records are all read before the first append, because reading and appending both work
  // through g_current_entity. A polyline whose vertices do not run up to a sequence end is given
  // up.
  std::vector<EntityRecord> records{g_current_entity};
  if (g_current_entity.type == kCorePolyline) {
    while (next_entity() == 0 && g_current_entity.type == kCoreVertex) records.push_back(g_current_entity);
    if (g_current_entity.type != kCoreSequenceEnd) {
      close_current_entity();
      return false;
    }
    records.push_back(g_current_entity);
  }
  close_current_entity();
  for (const EntityRecord& r : records) {
    // The record copy would bring back the object pointer held when it was read, before the close
    // above; the present pointer is saved and put back. Id, owner and handle are cleared so that
    // the copy does not carry its source's identity.
    DbObjectFacade* open = g_current_entity.object;
    g_current_entity = r;
    g_current_entity.object = open;
    g_current_entity.extended_data = nullptr;
    g_current_entity.id = kNullId;
    g_current_entity.owner_id = kNullId;
    for (uint8_t& b : g_current_entity.handle) b = 0;
    g_current_entity.layer = 0;
    g_current_entity.colour = 0;
    if (append_current_to_block(0) != 0) return false;
  }
  return true;
}

bool append_block_line(const Point3& a, const Point3& b) {
  // Grid points may coincide; such a line is left out and counts as success, so the surface goes
  // on.
  if (a.x == b.x && a.y == b.y && a.z == b.z) return true;
  begin_entity(kCoreLine);
  g_current_entity.point1 = a;
  g_current_entity.point2 = b;
  g_current_entity.extrusion = Vector3{0.0, 0.0, 1.0};
  g_current_entity.layer = 0;
  g_current_entity.colour = 0;
  return append_current_to_block(0) == 0;
}

// The lines form: an unnamed block of the picked curves and the lines of the surface.
bool store_surface_lines(const std::vector<ObjectId>& curves, int16_t flags, int m, int n,
                         const std::vector<Point3>& points, const TracedEdges& traced) {
  // Once ok is false the loops stop, but end_unnamed_block is still called and learns the outcome
  // from ok.
  const int index = begin_unnamed_block();
  bool ok = index >= 0;
  for (size_t k = 0; ok && k < curves.size(); ++k) ok = copy_curve_into_block(curves[k]);
  const std::vector<SurfaceLine> lines = surface_lines(flags, m, n, traced);
  for (size_t k = 0; ok && k < lines.size(); ++k) {
    if (k % kLinesCancelInterval == 0 && surface_cancelled()) ok = false;
    else ok = append_block_line(points[lines[k].from], points[lines[k].to]);
  }
  const ObjectId reference = end_unnamed_block(index, ok);
  if (reference.isNull()) return false;
  close_current_entity();
  seek_current_entity(reference);
  draw_current_object_into_views();
  if (g_entity_listing_path[0]) write_entity_listing(g_entity_listing_path);
  return true;
}

// The surface as the drawing asks for it: a polygon mesh, or its lines in a block.
bool store_surface(const std::vector<ObjectId>& curves, int16_t flags, int m, int n, const std::vector<Point3>& points,
                   const TracedEdges& traced) {
  // Catches a grid that does not fill m by n, such as rows of unequal length or the empty result
  // of patch_mesh_points.
  if (static_cast<long>(points.size()) != static_cast<long>(m) * n) return false;
  if (!g_surfaces_as_lines) return store_polygon_mesh(flags, m, n, points, surface_cancelled);
  return store_surface_lines(curves, flags, m, n, points, traced);
}

int along_handler(int, const char*) {
  mesh_along_direction_command();
  return kCommandDone;
}
int edges_handler(int, const char*) {
  mesh_from_four_edges_command();
  return kCommandDone;
}

int between_handler(int, const char*) {
  mesh_between_curves_command();
  return kCommandDone;
}
int revolve_handler(int, const char*) {
  mesh_of_revolution_command();
  return kCommandDone;
}

}  // namespace

// Rows come first, then columns. A traced border is skipped because its curve is already copied
// into the block. An open 2 by 4 grid with both rows traced gives four lines, 0-4, 1-5, 2-6 and
// 3-7. Closing lines need more than two points, since with two the line back would lie on the one
// already there.
std::vector<SurfaceLine> surface_lines(int16_t flags, int m, int n, const TracedEdges& traced) {
  std::vector<SurfaceLine> lines;
  if (m < 1 || n < 1) return lines;
  const bool closed_n = (flags & 0x20) != 0, closed_m = (flags & 0x01) != 0;
  auto at = [n](int i, int j) { return i * n + j; };
  for (int i = 0; i < m; ++i) {
    if ((i == 0 && traced.first_row) || (i == m - 1 && traced.last_row)) continue;
    for (int j = 0; j + 1 < n; ++j) lines.push_back(SurfaceLine{at(i, j), at(i, j + 1)});
    if (closed_n && n > 2) lines.push_back(SurfaceLine{at(i, n - 1), at(i, 0)});
  }
  for (int j = 0; j < n; ++j) {
    if ((j == 0 && traced.first_column) || (j == n - 1 && traced.last_column)) continue;
    for (int i = 0; i + 1 < m; ++i) lines.push_back(SurfaceLine{at(i, j), at(i + 1, j)});
    if (closed_m && m > 2) lines.push_back(SurfaceLine{at(m - 1, j), at(0, j)});
  }
  return lines;
}

// Rodrigues' rotation: with k the unit axis and v the vector from a to p, the result is a + v cos
// + (k x v) sin + k (k.v)(1 - cos), right-handed about a->b. The axis (0,0,0) to (0,0,5), p =
// (2,0,1) and 90 degrees give k.v = 1, k x v = (0,2,0) and the point (0,2,1). An axis without
// length returns p unchanged.
Point3 turned_about_axis(const Point3& p, const Point3& a, const Point3& b, double angle) {
  double kx = b.x - a.x, ky = b.y - a.y, kz = b.z - a.z;
  const double length = std::sqrt(kx * kx + ky * ky + kz * kz);
  if (!(length > 0.0)) return p;
  kx /= length;
  ky /= length;
  kz /= length;
  const double vx = p.x - a.x, vy = p.y - a.y, vz = p.z - a.z;
  const double c = std::cos(angle), s = std::sin(angle);
  const double dot = kx * vx + ky * vy + kz * vz;
  const double cx = ky * vz - kz * vy, cy = kz * vx - kx * vz, cz = kx * vy - ky * vx;
  return Point3{a.x + vx * c + cx * s + kx * dot * (1.0 - c), a.y + vy * c + cy * s + ky * dot * (1.0 - c),
                a.z + vz * c + cz * s + kz * dot * (1.0 - c)};
}

std::vector<Point3> revolved_mesh_points(const std::vector<Point3>& row, const Point3& a, const Point3& b,
                                         double start, double included, int steps, bool* full) {
  *full = std::fabs(std::fabs(included) - 2.0 * kPi) < kFullTurnTolerance || included == 0.0;
  // A full turn gets no last row, as it would repeat the first; closing is left to the mesh flag.
  // Six steps give 6 rows 60 degrees apart for a full turn, but 7 rows 15 degrees apart for 90
  // degrees. An included angle of 0 counts as a full turn.
  const int m = steps + (*full ? 0 : 1);
  const double step = (*full ? 2.0 * kPi : included) / steps;
  std::vector<Point3> points;
  points.reserve(static_cast<size_t>(m) * row.size());
  for (int j = 0; j < m; ++j)
    for (const Point3& p : row) points.push_back(turned_about_axis(p, a, b, start + j * step));
  return points;
}

void mesh_between_curves_command() {
  if (!densities_usable()) return;
  Pick picks[2];
  for (int k = 0; k < 2; ++k) {
    char prompt[200];
    std::snprintf(prompt, sizeof prompt, message(kMsgBetweenPick), message(k == 0 ? kMsgFirstCurve : kMsgSecondCurve));
    for (;;) {
      if (!pick(prompt, &picks[k])) return;
      if (k == 1 && picks[1].id == picks[0].id) {
        say(kMsgBetweenSame);
        continue;
      }
      if (!is_walkable_curve(true)) {
        say(kMsgBetweenRefused);
        continue;
      }
      break;
    }
  }
  const int density = g_surface_density1;
  std::vector<Point3> rows[2];
  int closed[2] = {0, 0};
  for (int k = 0; k < 2; ++k)
    if (!sampled_row(picks[k], density, &rows[k], &closed[k])) return;
  if (closed[0] == -1 && closed[1] == -1) {
    say(kMsgTwoPoints);
    return;
  }
  // A point takes the other curve's state.
  for (int k = 0; k < 2; ++k)
    if (closed[k] == -1) {
      // Two points were refused above, so the other row is a real curve. The point is repeated to
      // that row's length, and the columns all meet in it, as in a cone over a circle.
      closed[k] = closed[1 - k];
      rows[k].resize(rows[1 - k].size(), rows[k].front());
    }
  // One closed-in-N flag serves both rows, so an open and a closed curve cannot share a mesh.
  if (closed[0] != closed[1]) {
    say(kMsgOpenAndClosed);
    return;
  }
  const int n = static_cast<int>(rows[0].size());
  std::vector<Point3> points(rows[0]);
  points.insert(points.end(), rows[1].begin(), rows[1].end());
  // The two rows are the curves themselves.
  store_surface({picks[0].id, picks[1].id}, static_cast<int16_t>(0x10 | (closed[0] ? 0x20 : 0)), 2, n, points,
                TracedEdges{true, true, false, false});
}

void mesh_along_direction_command() {
  if (!densities_usable()) return;
  Pick path, direction;
  if (!pick(message(kMsgAlongPathPick), &path)) return;
  // An unusable path ends the command, while an unusable direction below is asked for again.
  if (!is_path_curve()) {
    say(kMsgObjectRefused);
    return;
  }
  Point3 a{}, b{};
  for (;;) {
    if (!pick(message(kMsgDirectionPick), &direction)) return;
    if (direction.id == path.id) {
      say(kMsgDirectionSame);
      continue;
    }
    if (straight_object_ends(&a, &b)) break;
    say(kMsgDirectionRefused);
  }
  // The vector runs from the end nearer the pick to the other end.
  if (planar_distance(direction.point, b) < planar_distance(direction.point, a)) std::swap(a, b);
  // Converted while the direction object is still current; path_row makes the path current next.
  const Point3 wa = to_world(a), wb = to_world(b);
  std::vector<Point3> row;
  int closed = 0;
  if (!path_row(path, g_surface_density1, &row, &closed)) return;
  // The second row is the path moved by the whole vector: with a direction from (0,0,0) to (0,0,5)
  // the point (1,2,0) gets the partner (1,2,5). The direction object thus sets the length too, and
  // where it lies does not matter.
  std::vector<Point3> points(row);
  for (const Point3& p : row) points.push_back(Point3{p.x + wb.x - wa.x, p.y + wb.y - wa.y, p.z + wb.z - wa.z});
  store_surface({path.id, direction.id}, static_cast<int16_t>(0x10 | (closed == 1 ? 0x20 : 0)), 2,
                static_cast<int>(row.size()), points, TracedEdges{true, false, false, false});
}

void mesh_from_four_edges_command() {
  if (!densities_usable()) return;
  Pick edges[4];
  Point3 starts[4], ends[4];
  for (int k = 0; k < 4; ++k) {
    char prompt[200];
    std::snprintf(prompt, sizeof prompt, message(kMsgEdgePick), k + 1);
    for (;;) {
      if (!pick(prompt, &edges[k])) return;
      bool again = false;
      for (int j = 0; j < k; ++j) again = again || edges[j].id == edges[k].id;
      if (again) {
        say(kMsgEdgeSame);
        continue;
      }
      const EntityRecord& e = g_current_entity;
      // Besides lines and arcs only open, unfitted 2D polylines pass. The sampling here serves
      // just to get the two ends; the real rows follow once the chain is known.
      const bool edge = e.type == kCoreLine || e.type == kCoreArc ||
                        (e.type == kCorePolyline && !(e.polyline_flags & (0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x40)));
      std::vector<Point3> row;
      int closed = 0;
      if (edge && curve_sample_row(2, &row, &closed, &starts[k], &ends[k]) == 0 && closed == 0) break;
      say(kMsgEdgeRefused);
    }
    starts[k] = to_world(starts[k]);
    ends[k] = to_world(ends[k]);
  }
  // The tolerance grows with the largest coordinate: 50000 gives 0.0005. Starting size at 1 keeps
  // it from falling below 1e-8 for edges near the origin.
  double size = 1.0;
  for (int k = 0; k < 4; ++k)
    for (const Point3& p : {starts[k], ends[k]})
      size = std::max({size, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  const double tolerance = kEdgeMeetFactor * size;
  auto meet = [&](const Point3& p, const Point3& q) {
    return std::fabs(p.x - q.x) <= tolerance && std::fabs(p.y - q.y) <= tolerance && std::fabs(p.z - q.z) <= tolerance;
  };
  auto report = [&](int id, int edge) {
    char line[200];
    std::snprintf(line, sizeof line, message(id), edge + 1);
    print_message("%s\n", line);
  };
  // Every end meets the end of exactly one other edge.
  for (int k = 0; k < 4; ++k) {
    for (int side = 0; side < 2; ++side) {
      const Point3& p = side == 0 ? starts[k] : ends[k];
      int met = 0;
      for (int j = 0; j < 4; ++j)
        if (j != k) met += (meet(p, starts[j]) ? 1 : 0) + (meet(p, ends[j]) ? 1 : 0);
      if (met == 0) {
        report(kMsgEdgeOpen, k);
        return;
      }
      if (met > 1) {
        report(side == 0 ? kMsgStartMeetsTwo : kMsgEndMeetsTwo, k);
        return;
      }
    }
  }
  // The chain round the patch from the first edge on; the first edge and the one opposite it
  // take the first density, the two between them the second.
  int order[4] = {0, -1, -1, -1};
  bool forward[4] = {true, true, true, true};
  bool used[4] = {true, false, false, false};
  Point3 at = ends[0];
  // Each step takes the unused edge that touches the point reached, notes whether it is walked
  // from its start, and moves on to its far end. Two separate closed pairs, edges 1-2 and 3-4,
  // pass the count above but leave step 2 without an edge, so edge 3 is reported.
  for (int step = 1; step < 4; ++step) {
    for (int j = 0; j < 4 && order[step] < 0; ++j) {
      if (used[j]) continue;
      if (meet(at, starts[j]) || meet(at, ends[j])) {
        order[step] = j;
        forward[step] = meet(at, starts[j]);
        at = forward[step] ? ends[j] : starts[j];
        used[j] = true;
      }
    }
    if (order[step] < 0) {
      for (int j = 0; j < 4; ++j)
        if (!used[j]) {
          report(kMsgEdgeOpen, j);
          return;
        }
    }
  }
  if (!meet(at, starts[0])) {
    report(kMsgEdgeOpen, order[3]);
    return;
  }
  // The mesh samples the edges by the two densities; the lines form finer, by the same count
  // both ways.
  int line_parts = 0;
  if (g_surfaces_as_lines) {
    // A zero g_curve_segments is set to 8 by the first call, which returns the marker instead of a
    // count; the second call then computes with it.
    line_parts = patch_line_parts(g_surface_density1, g_surface_density2, &g_curve_segments);
    if (line_parts == kCurveSegmentsWereZero) {
      say(kMsgCurveSegmentsSet);
      line_parts = patch_line_parts(g_surface_density1, g_surface_density2, &g_curve_segments);
    }
    if (line_parts > kMaxPatchLineParts) {
      char line[200];
      std::snprintf(line, sizeof line, message(kMsgTooManyLines), kMaxPatchLineParts);
      print_message("%s\n", line);
      return;
    }
  }
  std::vector<Point3> sides[4];
  for (int step = 0; step < 4; ++step) {
    // Steps 0 and 2 are opposite sides and must get the same count, as must 1 and 3, or
    // patch_mesh_points returns nothing.
    const int density = line_parts > 0 ? line_parts : step % 2 == 0 ? g_surface_density1 : g_surface_density2;
    seek_current_entity(edges[order[step]].id);
    int closed = 0;
    Point3 s{}, e{};
    if (curve_sample_row(density, &sides[step], &closed, &s, &e) != 0) return;
    for (Point3& q : sides[step]) q = to_world(q);
    // After this each side starts where the one before it ended, the order patch_mesh_points
    // relies on.
    if (!forward[step]) std::reverse(sides[step].begin(), sides[step].end());
  }
  const std::vector<Point3> points = patch_mesh_points(sides[0], sides[1], sides[2], sides[3]);
  std::vector<ObjectId> ids;
  for (const Pick& edge : edges) ids.push_back(edge.id);
  store_surface(ids, 0x10, static_cast<int>(sides[0].size()), static_cast<int>(sides[1].size()), points,
                TracedEdges{true, true, true, true});
}

long least_common_multiple(long a, long b) {
  if (a <= 0 || b <= 0) return 0;
  // Dividing first keeps the intermediate value small: 4 and 6 give 4 / 2 * 6 = 12.
  return a / std::gcd(a, b) * b;
}

int patch_line_parts(int density1, int density2, int16_t* curve_segments) {
  if (*curve_segments == 0) {
    *curve_segments = 8;
    return kCurveSegmentsWereZero;
  }
  // Densities 24 and 36 give 8 and 12, whose least common multiple 24 times 8 segments makes 192
  // parts. Densities below 3 divide to 0 and count as 1; a negative setting counts by its size.
  // The cap is one above the limit, so the caller can still tell that a result is too large.
  const long parts = least_common_multiple(std::max(1, density1 / 3), std::max(1, density2 / 3)) *
                     std::abs(static_cast<long>(*curve_segments));
  return static_cast<int>(std::min<long>(parts, kMaxPatchLineParts + 1L));
}

// Falls from 1 at t = 0 to 0 at t = 1 with zero slope at both ends; 0.25 gives 1 - 2.5 * 0.0625 =
// 0.84375.
double patch_blend(double t) { return 1.0 - (-2.0 * t + 3.0) * t * t; }

// A Coons patch over four sides that follow one another round the border: bottom rightwards, right
// upwards, top leftwards, left downwards, which is why top and left are read backwards. The result
// holds n points for each point of bottom; it is empty when opposite sides differ in length or a
// side has fewer than two points.
std::vector<Point3> patch_mesh_points(const std::vector<Point3>& bottom, const std::vector<Point3>& right,
                                      const std::vector<Point3>& top, const std::vector<Point3>& left) {
  const size_t m = bottom.size(), n = right.size();
  std::vector<Point3> out;
  if (m < 2 || n < 2 || top.size() != m || left.size() != n) return out;
  out.reserve(m * n);
  const Point3 p00 = bottom.front(), p10 = bottom.back(), p11 = top.front(), p01 = top.back();
  for (size_t i = 0; i < m; ++i) {
    const double u = static_cast<double>(i) / static_cast<double>(m - 1);
    const double fu0 = patch_blend(u), fu1 = 1.0 - fu0;
    const Point3& b = bottom[i];
    const Point3& t = top[m - 1 - i];
    for (size_t j = 0; j < n; ++j) {
      const double v = static_cast<double>(j) / static_cast<double>(n - 1);
      const double fv0 = patch_blend(v), fv1 = 1.0 - fv0;
      const Point3& r = right[j];
      const Point3& l = left[n - 1 - j];
      // Both pairs of sides carry the corners, so their sum has them twice and the corner blend
      // takes them off once. At v = 0 the left and right terms cancel against p00 and p10 and
      // leave b, so the border of the grid follows the sampled curves.
      auto blend = [&](double bb, double tt, double ll, double rr, double c00, double c10, double c01, double c11) {
        return fv0 * bb + fv1 * tt + fu0 * ll + fu1 * rr -
               (fu0 * fv0 * c00 + fu1 * fv0 * c10 + fu0 * fv1 * c01 + fu1 * fv1 * c11);
      };
      out.push_back(Point3{blend(b.x, t.x, l.x, r.x, p00.x, p10.x, p01.x, p11.x),
                           blend(b.y, t.y, l.y, r.y, p00.y, p10.y, p01.y, p11.y),
                           blend(b.z, t.z, l.z, r.z, p00.z, p10.z, p01.z, p11.z)});
    }
  }
  return out;
}

void mesh_of_revolution_command() {
  if (!densities_usable()) return;
  Pick path, axis;
  for (;;) {
    if (!pick(message(kMsgPathPick), &path)) return;
    if (is_walkable_curve(false)) break;
    say(kMsgPathRefused);
  }
  Point3 a{}, b{};
  for (;;) {
    if (!pick(message(kMsgAxisPick), &axis)) return;
    if (axis.id == path.id) {
      say(kMsgAxisSame);
      continue;
    }
    const EntityRecord& e = g_current_entity;
    std::vector<Point3> ends;
    int closed = 0;
    if ((e.type == kCoreLine || (e.type == kCorePolyline && !(e.polyline_flags & (0x51 | 0x08)))) &&
        curve_sample_row(2, &ends, &closed, &a, &b) == 0 && closed == 0 && planar_distance(a, b) > 0.0)
      break;
    say(kMsgAxisRefused);
  }
  // The axis runs from the end nearer the pick and the turn is right-handed about it, so a pick
  // near the other end reverses the sense of a positive angle.
  if (planar_distance(axis.point, b) < planar_distance(axis.point, a)) std::swap(a, b);
  g_last_point = a;
  double start = 0.0, included = 2.0 * kPi;
  {
    show_prompt(message(kMsgStartAngle));
    InputRequest r{};
    r.flags = kInputEmptyAllowed;
    double raw = 0.0;
    const int rc = get_checked_angle(&r, &start, &raw);
    if (rc == kInputEmpty) start = 0.0;
    else if (rc != kInputValue) return;
  }
  {
    show_prompt(message(kMsgIncludedAngle));
    InputRequest r{};
    r.flags = kInputEmptyAllowed;
    double raw = 0.0;
    // A checked angle of 0 is replaced by the raw one; should that be 0 too, revolved_mesh_points
    // makes a full turn of it.
    const int rc = get_checked_angle(&r, &included, &raw);
    if (rc == kInputEmpty) included = 2.0 * kPi;
    else if (rc != kInputValue) return;
    else if (included == 0.0) included = raw;
  }
  std::vector<Point3> row;
  int closed = 0;
  // The path takes the second density and the turn the first, so each mesh row is a turned copy of
  // the path.
  if (!sampled_row(path, g_surface_density2, &row, &closed)) return;
  Point3 wa, wb;
  normal_to_world_point(a, wa);
  normal_to_world_point(b, wb);
  bool full = false;
  const std::vector<Point3> points = revolved_mesh_points(row, wa, wb, start, included, g_surface_density1, &full);
  // Must agree with the row count in revolved_mesh_points, or store_surface refuses the grid.
  const int m = g_surface_density1 + (full ? 0 : 1);
  // At a start angle of 0 the first row is the path itself.
  const bool path_row_traced = std::fabs(std::remainder(start, 2.0 * kPi)) < kFullTurnTolerance;
  // 0x01 joins the last row to the first for a full turn; 0x20 joins the ends of each row for a
  // closed path.
  store_surface({path.id, axis.id}, static_cast<int16_t>(0x10 | (full ? 0x01 : 0) | (closed == 1 ? 0x20 : 0)), m,
                static_cast<int>(row.size()), points, TracedEdges{path_row_traced, false, false, false});
}

void install_curve_mesh_commands() {
  set_command_handler(kMeshBetweenCommandNumber, between_handler);
  set_command_handler(kMeshRevolveCommandNumber, revolve_handler);
  set_command_handler(kMeshAlongCommandNumber, along_handler);
  set_command_handler(kMeshEdgesCommandNumber, edges_handler);
}

}  // namespace tracery
