// Where multi-lines cross, and the cross, tee and corner joints built on the crossings, the
// element trim, the cut and the vertex deletion.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "entities/multi_line_entity.h"
#include "foundation/base_services.h"
#include "foundation/math_library.h"
#include "model/database/multi_line_style.h"

namespace tracery {

using K = MultiLineConstants;

namespace {

// A polyline in the plane's coordinates, with the ends that may run on.
struct Path2d {
  // Index i names the same point in all three vectors; x and y serve the crossing arithmetic, and
  // world gives the crossing back in space.
  std::vector<double> x, y;
  std::vector<Point3d> world;
};

// Collects the pieces made under the marker and keeps the first polyline. The coordinates are
// measured from the world origin along the caller's axes, so two paths compare only when both were
// built with the same axes. The path stays empty when the marker yields no polyline.
Path2d path_of(const MultiLineImpl& line, int marker, const Vector3d& x_axis, const Vector3d& y_axis) {
  MultiLinePieceSink sink;
  sink.draw = false;
  sink.mode = marker;
  line.drawOrExplode(&sink);
  Path2d path;
  for (const MultiLinePiece& piece : sink.pieces) {
    if (piece.kind != MultiLinePiece::kPolyline) continue;
    for (const Point3d& p : piece.points) {
      const Vector3d v = p - Point3d();
      path.x.push_back(v.dot(x_axis));
      path.y.push_back(v.dot(y_axis));
      path.world.push_back(p);
    }
    break;  // one whole polyline under these markers
  }
  return path;
}

// Segments i of a and j of b meet at parameters (ta, tb); each bounded to [0, 1] unless its end
// runs on (the first segment backwards, the last forwards, when extended).
bool segments_meet(const Path2d& a, size_t i, bool extend_a, const Path2d& b, size_t j, bool extend_b, double* ta,
                   double* tb) {
  // Solves a + s·d = b + t·e with 2D cross products. For a from (0,0) to (10,0) and b from (4,-2)
  // to (4,2), den is 40, s is 16/40 = 0.4 and t is 20/40 = 0.5, so they meet at (4,0).
  const double ax = a.x[i], ay = a.y[i], dx = a.x[i + 1] - ax, dy = a.y[i + 1] - ay;
  const double bx = b.x[j], by = b.y[j], ex = b.x[j + 1] - bx, ey = b.y[j + 1] - by;
  const double den = dx * ey - dy * ex;
  const double la = std::hypot(dx, dy), lb = std::hypot(ex, ey);
  // The cross product over both lengths is the sine of the angle between the segments, so this
  // bound does not depend on their size. It also keeps zero-length and parallel segments away from
  // the divisions below.
  if (la < K::kParamTolerance || lb < K::kParamTolerance || std::fabs(den) < 1e-12 * la * lb) return false;
  const double s = ((bx - ax) * ey - (by - ay) * ex) / den;
  const double t = ((bx - ax) * dy - (by - ay) * dx) / den;
  // The tolerance is a length; dividing by each segment's length turns it into that segment's own
  // parameter units.
  const double ea = K::kParamTolerance / la, eb = K::kParamTolerance / lb;
  // Segment i joins points i and i + 1, so the last one starts at size - 2. A path of two points
  // has one segment that is both first and last and may run on both ways.
  const bool a_first = i == 0, a_last = i + 2 == a.x.size();
  const bool b_first = j == 0, b_last = j + 2 == b.x.size();
  if (s < -ea && !(extend_a && a_first)) return false;
  if (s > 1 + ea && !(extend_a && a_last)) return false;
  if (t < -eb && !(extend_b && b_first)) return false;
  if (t > 1 + eb && !(extend_b && b_last)) return false;
  *ta = s;
  *tb = t;
  return true;
}

// Matching normals alone would accept two parallel planes at different heights, so a point of b's
// plane must also lie within the point tolerance of a's plane.
bool same_plane(const MultiLineImpl& a, const MultiLineImpl& b) {
  if (!a.normal().matchesDirection(b.normal())) return false;
  const Plane3d plane = a.getPlane();
  return std::fabs(plane.signedDistanceTo(b.getPlane().pointOnPlane())) < g_geometry_tolerance.equalPoint();
}

// Carries a place on the vertex path over to one element. The wanted element is set in the result
// before the call.
MultiLineParam on_element(const MultiLineImpl& line, const MultiLineParam& path, int element) {
  MultiLineParam to{path.vertex, element, 0.0};
  line.convertParam(path, &to);
  return to;
}

}  // namespace

// Finds the point on an element first, then converts that parameter to the vertex path. When the
// point is on no element the result is left as the caller set it, which jointStart uses for its
// default.
Status MultiLineImpl::pathParamAtPoint(const Point3d& point, MultiLineParam* out) const {
  MultiLineParam found;
  const Status status = paramAtPoint(point, &found);
  if (status != StatusOk) return status;
  return pathParam(found, out);
}

// Tests the segments pairwise in this multi-line's plane axes and returns world points taken on
// this multi-line's path. The list is cleared first, and paths that never meet also give 0, so
// callers must test for an empty list as well as the status.
Status MultiLineImpl::intersectPaths(const MultiLineImpl& other, int marker, int other_marker, int type,
                                     std::vector<Point3d>* out) const {
  const CachedStyleUse style_use;
  out->clear();
  const Vector3d x_axis = normal_.perpendicular(), y_axis = normal_.cross(x_axis);
  const Path2d a = path_of(*this, marker, x_axis, y_axis);
  const Path2d b = path_of(other, other_marker, x_axis, y_axis);
  if (a.x.size() < 2 || b.x.size() < 2) return StatusOk;
  // Two different elements of one multi-line are separate paths, so they are compared in full;
  // only a path against itself skips pairs.
  const bool same = &other == this && marker == other_marker;
  const bool extend_a = type == 1 || type == 3, extend_b = type == 2 || type == 3;
  for (size_t i = 0; i + 1 < a.x.size(); ++i) {
    // Starting at i + 2 skips the segment itself and the next one, which shares a vertex with it,
    // and visits each pair once. For i = 1 of five segments, j runs over 3 and 4.
    for (size_t j = same ? i + 2 : 0; j + 1 < b.x.size(); ++j) {
      // A closed path's first and last segments are neighbours too.
      if (same && i == 0 && j + 2 == b.x.size() && a.world.front().isEqualTo(a.world.back())) continue;
      double s = 0.0, t = 0.0;
      if (!segments_meet(a, i, extend_a, b, j, extend_b, &s, &t)) continue;
      // On an extended end s lies outside 0 to 1, and the same formula then gives the point on the
      // extension.
      const Point3d p = a.world[i] + (a.world[i + 1] - a.world[i]).times(s);
      // A crossing at a vertex is found on both segments that share it, so equal points are kept
      // once.
      bool known = false;
      for (const Point3d& q : *out) known = known || q.isEqualTo(p);
      if (!known) out->push_back(p);
    }
  }
  return StatusOk;
}

// Takes every crossing of the two elements, with both multi-lines' ends extended, and picks the
// one with the least total travel: the distance along this element from pa plus that along the
// other from pb. The result therefore follows the picks along the elements, not the straight-line
// distance to them.
Status MultiLineImpl::nearestCrossing(const MultiLineParam& pa, const MultiLineImpl& other, const MultiLineParam& pb,
                                      MultiLineParam* out) const {
  const CachedStyleUse style_use;
  const bool same_element = &other == this && pa.element == pb.element;
  double da = 0.0, db = 0.0;
  Status status = distAtParam(pa, &da);
  if (status != StatusOk) return status;
  if ((status = other.distAtParam(pb, &db)) != StatusOk) return status;
  std::vector<Point3d> points;
  if (intersectPaths(other, pa.element + kMarkerFirstWholeElement, pb.element + kMarkerFirstWholeElement, 3,
                     &points) != StatusOk ||
      points.empty())
    return StatusInvalidInput;
  bool have = false;
  MultiLineParam best;
  double best_cost = 0.0, best_own = 0.0;
  // A crossing point can lie on several elements, or be reached more than once by one element, so
  // each point yields a list of parameters that is filtered by element below.
  for (const Point3d& x : points) {
    std::vector<MultiLineParam> list_a, list_b;
    paramsAtPoint(x, &list_a);
    other.paramsAtPoint(x, &list_b);
    for (size_t ia = 0; ia < list_a.size(); ++ia) {
      const MultiLineParam& a = list_a[ia];
      if (a.element != pa.element) continue;
      double da2 = 0.0;
      if ((status = distAtParam(a, &da2)) != StatusOk) return status;
      for (size_t ib = 0; ib < list_b.size(); ++ib) {
        const MultiLineParam& b = list_b[ib];
        // When an element is crossed with itself both lists are the same, and equal indices would
        // pair one passage with itself instead of with the other passage through the point.
        if (b.element != pb.element || (same_element && ib == ia)) continue;
        double db2 = 0.0;
        if ((status = other.distAtParam(b, &db2)) != StatusOk) return status;
        const double own = std::fabs(da - da2);
        const double cost = own + std::fabs(db - db2);
        // Equal totals go to the crossing nearer on this element: with totals of 5 each and own
        // distances of 2 and 3, the one at 2 wins.
        if (!have || cost < best_cost || (std::fabs(cost - best_cost) < K::kParamTolerance && own < best_own)) {
          have = true;
          best = a;
          best_cost = cost;
          best_own = own;
        }
      }
    }
  }
  *out = have ? best : MultiLineParam();
  return StatusOk;
}

// The point is both input and output. A caller that wants a search sets it equal to the pick;
// otherwise it is taken as the crossing. The joints use this to search once from one multi-line
// and then ask the other for its parameter at the same place.
Status MultiLineImpl::nearestPathCrossing(const Point3d& pick, Point3d* point, const MultiLineImpl& other,
                                          const MultiLineParam& pa, const MultiLineParam& pb,
                                          MultiLineParam* out) const {
  const CachedStyleUse style_use;
  double da = 0.0, db = 0.0;
  Status status = distAtParam(pa, &da);
  if (status != StatusOk) return status;
  if ((status = other.distAtParam(pb, &db)) != StatusOk) return status;
  std::vector<Point3d> candidates;
  if (!point->isEqualTo(pick)) {
    candidates.push_back(*point);
  } else if (intersectPaths(other, kMarkerVertexPath, kMarkerVertexPath, 3, &candidates) != StatusOk ||
             candidates.empty()) {
    return StatusInvalidInput;
  }
  const bool same = &other == this;
  bool have = false;
  MultiLineParam best;
  double best_cost = 0.0;
  for (const Point3d& x : candidates) {
    std::vector<MultiLineParam> list_a, list_b;
    paramsAtPoint(x, &list_a);
    other.paramsAtPoint(x, &list_b);
    // The parameters found may be on any element, so each is brought to the vertex path before its
    // distance is compared with da or db.
    for (size_t ia = 0; ia < list_a.size(); ++ia) {
      MultiLineParam a;
      if ((status = pathParam(list_a[ia], &a)) != StatusOk) return status;
      double da2 = 0.0;
      if ((status = distAtParam(a, &da2)) != StatusOk) return status;
      for (size_t ib = 0; ib < list_b.size(); ++ib) {
        // On one multi-line the two lists match index by index, so this leaves only pairs of
        // different passages.
        if (same && ib == ia) continue;
        MultiLineParam b;
        if ((status = other.pathParam(list_b[ib], &b)) != StatusOk) return status;
        double db2 = 0.0;
        if ((status = other.distAtParam(b, &db2)) != StatusOk) return status;
        const double cost = std::fabs(da - da2) + std::fabs(db - db2);
        if (!have || cost < best_cost ||
            (std::fabs(cost - best_cost) < K::kParamTolerance && a.distance < best.distance)) {
          have = true;
          best = a;
          best_cost = cost;
        }
      }
    }
  }
  // Without a pair the default parameter is used, and the point returned is the one it names.
  const MultiLineParam found = have ? best : MultiLineParam();
  Point3d at;
  status = pointAtParam(found, &at);
  if (status != StatusOk) return status;
  *out = found;
  *point = at;
  return StatusOk;
}

// Both refusals come before the picks are looked up, so p and q are untouched by them. The picks
// become vertex-path parameters, which the joints compare with the crossing to choose a side.
Status MultiLineImpl::jointStart(const Point3d& pick1, const MultiLineImpl& other, const Point3d& pick2,
                                 MultiLineParam* p, MultiLineParam* q) const {
  if (!same_plane(*this, other)) return kMultiLineNotCoplanar;
  if (!recordsAgree() || !other.recordsAgree()) return StatusInvalidInput;
  // The picks' own searches are not tested: a pick on no element leaves the default parameter.
  *p = MultiLineParam();
  *q = MultiLineParam();
  pathParamAtPoint(pick1, p);
  other.pathParamAtPoint(pick2, q);
  return StatusOk;
}

// Cuts the elements of one multi-line, or of both, between two bounding elements of the other.
// Kind 1 cuts this one alone; kind 0 also cuts the other's two outermost elements; kind 2 cuts all
// elements of both, paired by depth from the outside.
Status MultiLineImpl::crossJoint(int kind, const Point3d& pick1, MultiLineImpl* other, const Point3d& pick2,
                                 Point3d* point) {
  const CachedStyleUse style_use;
  // Announced before any check, so a joint that is then refused, or that does nothing, has been
  // announced too.
  beginModify(1, 1, kUndoKindImage);
  MultiLineParam p, q;
  Status status = jointStart(pick1, *other, pick2, &p, &q);
  if (status != StatusOk) return status;
  if (other == this && std::abs(p.vertex - q.vertex) <= 1) return StatusOk;
  *point = pick1;
  MultiLineParam e, f;
  // The point was just set to pick1, so this call searches. It leaves the crossing in the point,
  // and the next call then takes that as its only candidate unless it coincides with pick2.
  if (nearestPathCrossing(pick1, point, *other, p, q, &e) != StatusOk) return kMultiLineNoCrossing;
  if ((status = other->nearestPathCrossing(pick2, point, *this, q, p, &f)) != StatusOk) return status;
  if (other->numElements() < 1) {
    report_assertion("other->numElements() >= 1", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  const int passes = kind == 1 ? 1 : 2;
  for (int pass = 0; pass < passes; ++pass) {
    MultiLineImpl* cut = pass == 0 ? this : other;
    const MultiLineImpl* bounding = pass == 0 ? other : this;
    // c is the crossing on the multi-line being cut and d the same crossing on the bounding one,
    // so they swap with the pass.
    const MultiLineParam c = pass == 0 ? e : f, d = pass == 0 ? f : e;
    const int n = cut->numElements(), nb = bounding->numElements();
    std::vector<int> elements;
    if (kind == 0 && pass == 1) {
      elements.push_back(0);
      if (n > 1) elements.push_back(n - 1);
    } else {
      for (int s = 0; s < n; ++s) elements.push_back(s);
    }
    for (int s : elements) {
      int w = 0;
      // Counts inwards from the nearer outer side. With four elements on each, s = 0, 1, 2, 3
      // gives w = 0, 1, 1, 0, so the outer elements are cut between 0 and 3 and the inner ones
      // between 1 and 2. For the other kinds w stays 0, and the cut spans the full width.
      if (kind == 2) w = s < n / 2 ? std::min(s, nb / 2) : std::min(n - s - 1, nb / 2);
      MultiLineParam g, h;
      if ((status = cut->nearestCrossing(on_element(*cut, c, s), *bounding, on_element(*bounding, d, w), &g)) !=
          StatusOk)
        return status;
      if ((status = cut->nearestCrossing(on_element(*cut, c, s), *bounding, on_element(*bounding, d, nb - w - 1),
                                         &h)) != StatusOk)
        return status;
      if ((status = cut->cutElements(pick1, pick2, 0, &g, &h)) != StatusOk) return status;
    }
  }
  return StatusOk;
}

// Ends this multi-line on the other. The path is first shortened to the crossing, then each
// element is trimmed to its own element of the other, and last the other is opened between the
// crossings collected on the way (kinds 0 and 2; kind 1 leaves it whole).
Status MultiLineImpl::teeJoint(int kind, const Point3d& pick1, MultiLineImpl* other, const Point3d& pick2,
                               Point3d* point) {
  const CachedStyleUse style_use;
  beginModify(1, 1, kUndoKindImage);
  if (isClosed()) return StatusInvalidInput;
  MultiLineParam p, q;
  Status status = jointStart(pick1, *other, pick2, &p, &q);
  if (status != StatusOk) return status;
  if (other == this && std::abs(p.vertex - q.vertex) <= 1) return StatusOk;
  *point = pick2;
  const int v_other = other->numVertices();
  MultiLineParam c, b;
  if (other->nearestPathCrossing(pick2, point, *this, q, p, &c) != StatusOk) return kMultiLineNoCrossing;
  // The crossing must lie inside a segment of the other: past an open path's last vertex, before
  // its first, or on the vertex it is measured from is refused. A closed path's last vertex starts
  // the closing segment, so it is allowed.
  if ((!other->isClosed() && c.vertex == v_other - 1) || (c.vertex == 0 && c.distance < 0.0) ||
      std::fabs(c.distance) < K::kParamTolerance)
    return kMultiLineNoCrossing;
  if ((status = nearestPathCrossing(pick1, point, *other, p, q, &b)) != StatusOk) return status;
  const int v = numVertices();
  // True when the start is the end to give up. A pick farther along than the crossing keeps the
  // later part; a pick before the first vertex also works on the start, and one past the last
  // vertex on the end.
  const bool from_start = p.distance < 0.0 || (p.vertex < v - 1 && param_greater(p, b));
  // On one multi-line the vertices beyond b are deleted below; if the other crossing c lay in that
  // part, the segment to end on would go with it.
  if (other == this && ((from_start && param_greater(b, c)) || (!from_start && param_less(b, c))))
    return StatusInvalidInput;
  const Plane3d plane = getPlane();
  // Chooses which outermost element of the other this one stops at: nb - 1 when side is true, else
  // 0. Giving up the start reverses the choice, and so does a negative scale of the other; both
  // together cancel out.
  bool side = normalize_angle(vertices_[static_cast<size_t>(b.vertex)].direction.angleOnPlane(plane) -
                              other->vertices_[static_cast<size_t>(c.vertex)].direction.angleOnPlane(plane)) <
              K::kTeeSideBound;
  if (from_start) side = !side;
  if (other->scale() < 0.0) side = !side;
  int k = b.vertex;
  if (b.distance > 0.0 && !(b.distance < K::kParamTolerance)) {
    // The vertex on the side given up is moved to the crossing and becomes the new end. With four
    // vertices and b 2.5 past vertex 1, from the start vertex 1 moves and 0 is deleted; otherwise
    // vertex 2 moves and 3 is deleted. Beyond the last vertex there is none to move, hence -1.
    const int moved = from_start ? b.vertex : (b.vertex < v - 1 ? b.vertex + 1 : -1);
    if (moved >= 0) {
      moveVertexAt(moved, *point);
      k = moved;
    }
  }
  // The end that runs into the other multi-line must not draw a cap across the opening.
  if (from_start) setSuppressStartCaps(1);
  else setSuppressEndCaps(1);
  if (from_start) {
    // Deleting from the highest index down keeps the indices still to be deleted valid.
    for (int i = k - 1; i >= 0; --i) deleteVertexAtIndex(i);
  } else {
    for (int i = numVertices() - 1; i >= k + 1; --i) deleteVertexAtIndex(i);
  }
  // Moving and deleting vertices changed what the parameters refer to, so the pick is looked up
  // again; the other's is stale only when it is this same object.
  pathParamAtPoint(pick1, &p);
  if (other == this) other->pathParamAtPoint(pick2, &q);
  const int n = numElements(), nb = other->numElements();
  if (nb < 1) {
    report_assertion("other->numElements() >= 1", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  std::vector<MultiLineParam> crossings;
  for (int i = 0; i < n; ++i) {
    int w = side ? nb - 1 : 0;
    // Kind 2 pairs elements by depth and mirrors the result for side: with four on each, i = 0 to
    // 3 gives 0, 1, 1, 0, or 3, 2, 2, 3 with side.
    if (kind == 2) {
      w = i < n / 2 ? std::min(i, nb / 2) : std::min(n - i - 1, nb / 2);
      if (side) w = nb - w - 1;
    }
    MultiLineParam a, at_other;
    if ((status = nearestCrossing(on_element(*this, p, i), *other, on_element(*other, q, w), &a)) != StatusOk)
      return status;
    if ((status = trimElement(a, from_start ? 1 : 0)) != StatusOk) return status;
    // The crossing of the same two elements, this time as a parameter on the other, kept for the
    // cuts that open it.
    if ((status = other->nearestCrossing(on_element(*other, q, w), *this, on_element(*this, p, i), &at_other)) !=
        StatusOk)
      return status;
    crossings.push_back(at_other);
  }
  status = StatusOk;
  if (kind == 0 && !crossings.empty()) {
    status = other->cutElements(pick1, pick2, 0, &crossings.front(), &crossings.back());
  } else if (kind == 2) {
    const int count = static_cast<int>(crossings.size());
    // Pairs the crossings from the outside in: four crossings and four elements give cuts between
    // 0 and 3, then 1 and 2. The first failure ends the loop and is returned.
    for (int j = 0; j < nb / 2 && j < count && status == StatusOk; ++j)
      status = other->cutElements(pick1, pick2, 0, &crossings[static_cast<size_t>(j)],
                                  &crossings[static_cast<size_t>(count - 1 - j)]);
  }
  return status;
}

// Changes only this multi-line; the other is read for its crossings. Unlike the cross and tee
// joints it does not set the point first: a caller wanting a search passes it equal to pick1, any
// other value is taken as the corner.
Status MultiLineImpl::cornerJoint(const Point3d& pick1, MultiLineImpl* other, const Point3d& pick2, Point3d* point) {
  const CachedStyleUse style_use;
  beginModify(1, 1, kUndoKindImage);
  if (isClosed()) return StatusOk;
  MultiLineParam p, q;
  Status status = jointStart(pick1, *other, pick2, &p, &q);
  if (status != StatusOk) return status;
  if (other == this && std::abs(p.vertex - q.vertex) == 1) return StatusOk;
  const int n = numElements(), nb = other->numElements();
  if (nb < 1 || other->numVertices() < 1) {
    report_assertion("the other multi-line has elements and vertices", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  MultiLineParam b, c;
  if (nearestPathCrossing(pick1, point, *other, p, q, &b) != StatusOk) return kMultiLineNoCrossing;
  if ((status = other->nearestPathCrossing(pick2, point, *this, q, p, &c)) != StatusOk) return status;
  const int v = numVertices(), vb = other->numVertices();
  const bool from_start = p.distance < 0.0 || (p.vertex < v - 1 && param_greater(p, b));
  const bool other_from_start = q.distance < 0.0 || (q.vertex < vb - 1 && param_greater(q, c));
  // Whether both give up the same end, in which case their elements meet in reversed order. A
  // negative scale on either one flips this below.
  bool same_sense = from_start == other_from_start;
  bool self_corner = false;
  if (other == this) {
    if (same_sense) return StatusOk;
    // True when the parts kept are the two outer ones, so the loop between the crossings goes. In
    // the opposite case the loop is kept and this end is trimmed like any other corner.
    self_corner = (param_less(p, q) && !from_start) || (param_greater(p, q) && from_start);
  }
  if (scale() < 0.0) same_sense = !same_sense;
  if (other->scale() < 0.0) same_sense = !same_sense;
  int k = b.vertex;
  // Unlike the tee, a crossing before the first vertex (negative distance) also moves that vertex,
  // so the path is lengthened to the corner.
  if (!(std::fabs(b.distance) < K::kParamTolerance)) {
    const int moved = from_start ? b.vertex : (b.vertex < v - 1 ? b.vertex + 1 : -1);
    if (moved >= 0) {
      moveVertexAt(moved, *point);
      k = moved;
    }
  }
  if (self_corner) {
    pathParamAtPoint(pick1, &p);
    other->pathParamAtPoint(pick2, &q);
    // A copy, so that these lookups leave the caller's point as it is.
    Point3d at = *point;
    nearestPathCrossing(pick2, &at, *other, p, q, &b);
    other->nearestPathCrossing(pick2, &at, *this, q, p, &c);
    // Removes the vertices between the two passages. With six vertices, b.vertex 2 and c.vertex 4
    // are swapped into lo 2 and hi 4; vertices 4 and 3 go, and 0, 1, 2 and 5 remain.
    int hi = from_start ? b.vertex - 1 : b.vertex, lo = c.vertex;
    if (lo > hi) std::swap(lo, hi);
    for (int i = hi; i >= lo + 1; --i) deleteVertexAtIndex(i);
    // This status, not 0, tells the caller that the multi-line was joined to itself and its loop
    // removed.
    return StatusEndOfList;
  }
  if (from_start) setSuppressStartCaps(1);
  else setSuppressEndCaps(1);
  if (from_start) {
    for (int i = k - 1; i >= 0; --i) deleteVertexAtIndex(i);
  } else {
    for (int i = numVertices() - 1; i >= k + 1; --i) deleteVertexAtIndex(i);
  }
  pathParamAtPoint(pick1, &p);
  if (other == this) {
    other->pathParamAtPoint(pick2, &q);
    Point3d at = *point;
    other->nearestPathCrossing(pick2, &at, *this, q, p, &c);
  }
  Point3d at = *point;
  nearestPathCrossing(pick1, &at, *other, p, q, &b);
  // The pivot: of the other's two candidates, the one whose crossing with element 0 lies farther
  // from the pick.
  int w0 = std::min(n / 2, nb / 2);
  // With equal counts the elements pair one to one and no choice is needed. With n = 2 and nb = 5,
  // w0 is 1 and the candidates are 1 and 3.
  if (n != nb) {
    double d0 = 0.0, d1 = 0.0, d2 = 0.0;
    MultiLineParam x1, x2;
    if ((status = distAtParam(p, &d0)) != StatusOk) return status;
    if ((status = nearestCrossing(on_element(*this, b, 0), *other, on_element(*other, c, w0), &x1)) != StatusOk)
      return status;
    if ((status = nearestCrossing(on_element(*this, b, 0), *other, on_element(*other, c, nb - w0 - 1), &x2)) !=
        StatusOk)
      return status;
    if ((status = distAtParam(x1, &d1)) != StatusOk) return status;
    if ((status = distAtParam(x2, &d2)) != StatusOk) return status;
    if (std::fabs(d0 - d1) < std::fabs(d0 - d2)) w0 = nb - w0 - 1;
  }
  // The pairing below is mirrored as a whole when the senses agree, so the pivot is mirrored here
  // first to end up on the element chosen.
  if (same_sense) w0 = nb - w0 - 1;
  MultiLineParam extreme = b;
  for (int i = 0; i < n; ++i) {
    int w;
    // Outermost elements meet outermost ones, and those between are held at the pivot when the
    // counts differ. With four on each, w0 = 2 gives 0, 1, 2, 3; in the same sense w0 becomes 1
    // and the mirrored result is 3, 2, 1, 0.
    if (i == 0) w = 0;
    else if (i == n - 1) w = nb - 1;
    else if (i < n / 2) w = std::min(i, w0);
    else if (same_sense) w = nb >= n ? std::max(i, w0) : std::min(i, w0);
    else w = nb <= n ? std::max(i - n + nb, w0) : std::min(i - n + nb, w0);
    if (same_sense) w = nb - w - 1;
    w = std::clamp(w, 0, nb - 1);
    MultiLineParam a;
    if ((status = nearestCrossing(on_element(*this, b, i), *other, on_element(*other, c, w), &a)) != StatusOk)
      return status;
    if ((status = trimElement(a, from_start ? 1 : 0)) != StatusOk) return status;
    MultiLineParam a_path;
    // Keeps the trim farthest towards the end given up: the smallest path parameter at the start,
    // the greatest at the end.
    if (pathParam(a, &a_path) == StatusOk &&
        (from_start ? param_less(a_path, extreme) : param_greater(a_path, extreme)))
      extreme = a_path;
  }
  // The end vertex is moved out to the farthest trim, so the path reaches as far as its longest
  // element. Past the last vertex there is no vertex to move, and the path stays as it is.
  if (!(std::fabs(extreme.distance) < K::kParamTolerance)) {
    const int moved = from_start ? extreme.vertex : extreme.vertex + 1;
    if (moved < numVertices()) {
      Point3d to;
      if ((status = pointAtParam(extreme, &to)) != StatusOk) return status;
      moveVertexAt(moved, to);
    }
  }
  return StatusOk;
}

}  // namespace tracery
