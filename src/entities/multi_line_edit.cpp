// The multi-line's editing operations on its element breaks and vertices: trimming an element at
// a parameter, cutting and welding the drawn pieces between two places, inserting and deleting
// vertices.
#include <cmath>
#include <utility>

#include "entities/multi_line_entity.h"
#include "foundation/base_services.h"
#include "model/database/multi_line_style.h"

namespace tracery {

using K = MultiLineConstants;

namespace {

// Turns a place on the path into the matching place on one element's own line. The target element
// must be set before the call, because convertParam reads it and fills in only vertex and
// distance. Callers pass a checked vertex and element, so the returned status is not needed.
MultiLineParam on_element(const MultiLineImpl& line, const MultiLineParam& path, int element) {
  MultiLineParam to{path.vertex, element, 0.0};
  line.convertParam(path, &to);
  return to;
}

// The element is not range-checked here, so callers run recordsAgree first. The reference lasts
// only until vertices_ gains or loses a record.
std::vector<double>& list_of(MultiLineVertex& v, int element) { return v.lists[static_cast<size_t>(element)]; }

// The breaks (entries from 1) of the list that lie before the distance (by more than the
// tolerance), and those that lie at or before it.
int breaks_before(const std::vector<double>& list, double distance) {
  // Breaks alternate: entry 1 starts a drawn piece, entry 2 ends it, and so on. An odd count
  // therefore means drawn and an even one a gap. In {0, 0, 2, 5} two breaks lie before 3, so 3 is
  // in a gap.
  int count = 0;
  for (size_t k = 1; k < list.size(); ++k)
    if (list[k] < distance - K::kParamTolerance) ++count;
  return count;
}
int breaks_up_to(const std::vector<double>& list, double distance) {
  int count = 0;
  for (size_t k = 1; k < list.size(); ++k)
    if (list[k] < distance + K::kParamTolerance) ++count;
  return count;
}

// Removes the first break of the value (the decision which one goes was made before).
bool remove_value(std::vector<double>& list, double value) {
  // Only one entry goes even when two breaks share the value, so the drawn-or-gap parity of what
  // follows flips exactly once.
  for (size_t k = 1; k < list.size(); ++k)
    if (std::fabs(list[k] - value) < K::kParamTolerance) {
      list.erase(list.begin() + static_cast<long>(k));
      return true;
    }
  return false;
}

}  // namespace

// Keeps the part of one element after p (from_start nonzero) or before it, clearing the breaks on
// the other side across the vertices up to that end. The distance is the element's own, not the
// path's, and the path itself (element -1) is refused.
Status MultiLineImpl::trimElement(const MultiLineParam& p, int from_start) {
  if (!recordsAgree()) return StatusInvalidInput;
  if (p.element < 0 || p.element >= numElements() || p.vertex < 0 || p.vertex >= numVertices()) {
    report_assertion("trimmed parameter inside the multi-line", __FILE__, __LINE__);
    return StatusInvalidInput;
  }
  if (from_start) {
    for (int w = 0; w <= p.vertex; ++w) {
      std::vector<double>& list = list_of(vertices_[static_cast<size_t>(w)], p.element);
      int removed = 0;
      // Going backwards, an erase does not shift the entries still to be visited. The test stops
      // at 1, so entry 0 stays.
      for (size_t k = list.size(); k-- > 1;) {
        const MultiLineParam at{w, p.element, list[k]};
        if (k == 1 || param_less_equal(at, p)) {
          list.erase(list.begin() + static_cast<long>(k));
          ++removed;
        }
      }
      // The number removed tells whether p fell in a drawn piece. With {0, 0, 4, 6}, trimming at 2
      // removes one break, so a new start goes in at 2 and 2..4 stays drawn; trimming at 5 removes
      // two, and nothing is added because 5 was in a gap.
      if (w == p.vertex && (removed % 2) == 1) vertices_[static_cast<size_t>(w)].insertBreak(p.element, p.distance);
    }
  } else {
    for (int w = numVertices() - 1; w >= p.vertex; --w) {
      std::vector<double>& list = list_of(vertices_[static_cast<size_t>(w)], p.element);
      for (size_t k = list.size(); k-- > 1;) {
        const MultiLineParam at{w, p.element, list[k]};
        if (param_greater_equal(at, p)) list.erase(list.begin() + static_cast<long>(k));
      }
      // An odd number of breaks left means the last piece has lost its end, so it is closed at p:
      // {0, 0, 4, 6} trimmed at 2 leaves {0, 0} and gets an end at 2.
      if (w == p.vertex && !list.empty() && ((list.size() - 1) % 2) == 1)
        vertices_[static_cast<size_t>(w)].insertBreak(p.element, p.distance);
    }
  }
  return StatusOk;
}

Status MultiLineImpl::cutElements(const Point3d& p1, const Point3d& p2, int all, const MultiLineParam* pa,
                                  const MultiLineParam* pb) {
  const CachedStyleUse style_use;
  beginModify(1, 1, kUndoKindImage);
  // The lists are indexed by element and read from entry 1 on, which needs a non-empty list for
  // each element at every vertex.
  if (!recordsAgree()) return StatusInvalidInput;
  if (p1.isEqualTo(p2) || (pa && pb && param_equal(*pa, *pb))) return StatusOk;
  MultiLineParam a_found, b_found, a_path, b_path;
  Status status = pa ? StatusOk : paramAtPoint(p1, &a_found);
  if (status != StatusOk) return status;
  if (pa) a_found = *pa;
  if ((status = pathParam(a_found, &a_path)) != StatusOk) return status;
  std::vector<int> elements;
  if (all) {
    for (int e = 0; e < numElements(); ++e) elements.push_back(e);
  } else {
    // Elements at the offset of the one hit lie on the same line, so they are cut together. The
    // choice is made from the first place, before the two may be swapped.
    ref_.elementsAtSameOffset(a_found.element, &elements);
  }
  status = pb ? StatusOk : paramAtPoint(p2, &b_found);
  if (status != StatusOk) return status;
  if (pb) b_found = *pb;
  if ((status = pathParam(b_found, &b_path)) != StatusOk) return status;
  // The loops run from a.vertex up to b.vertex, so a has to come first. They do not wrap: on a
  // closed path, too, the cut takes the stretch that does not pass over vertex 0.
  if (param_greater(a_path, b_path)) std::swap(a_path, b_path);
  for (int m : elements) {
    if (m < 0 || m >= numElements()) continue;
    const MultiLineParam a = on_element(*this, a_path, m);
    const MultiLineParam b = on_element(*this, b_path, m);
    std::vector<double>& la = list_of(vertices_[static_cast<size_t>(a.vertex)], m);
    std::vector<double>& lb = list_of(vertices_[static_cast<size_t>(b.vertex)], m);
    // Whether a and b must become breaks: each lies inside a drawn piece (the first break at or
    // after it ends a piece, or none comes and the last piece runs on).
    auto decide = [](const std::vector<double>& list, double d, bool for_start, bool* remove_equal) {
      *remove_equal = false;
      // The first break not before d decides. In {0, 0, 2, 5}, d = 1 meets the 2 at k = 2, an end,
      // so d is drawn and needs a break; d = 3 meets the 5 at k = 3, a start, so d already lies in
      // a gap.
      for (size_t k = 1; k < list.size(); ++k) {
        if (list[k] < d - K::kParamTolerance) continue;
        const bool odd = (k % 2) == 1;
        // A piece that starts at a or ends at b would shrink to nothing there, so its break goes.
        // An end at a or a start at b already bounds the gap and stays. Neither case needs a new
        // break.
        if (std::fabs(list[k] - d) < K::kParamTolerance) {
          *remove_equal = for_start ? odd : !odd;
          return false;
        }
        return !odd;
      }
      return !list.empty() && ((list.size() - 1) % 2) == 1;
    };
    bool remove_a = false, remove_b = false;
    // Both ends are judged before either list changes: with a and b on one segment, la and lb are
    // the same list, and removing a's break first would upset the parity b is judged by.
    const bool insert_a = decide(la, a.distance, true, &remove_a);
    const bool insert_b = decide(lb, b.distance, false, &remove_b);
    if (remove_a) remove_value(la, a.distance);
    if (remove_b) remove_value(lb, b.distance);
    for (int w = a.vertex; w <= b.vertex; ++w) {
      std::vector<double>& list = list_of(vertices_[static_cast<size_t>(w)], m);
      for (size_t k = list.size(); k-- > 1;) {
        const MultiLineParam at{w, m, list[k]};
        if (param_greater(at, a) && !param_equal(at, a) && param_less(at, b) && !param_equal(at, b))
          list.erase(list.begin() + static_cast<long>(k));
      }
    }
    // Cutting {0, 0} from 2 to 5 adds both breaks: drawn up to 2, a gap up to 5, then drawn on.
    if (insert_a) vertices_[static_cast<size_t>(a.vertex)].insertBreak(m, a.distance);
    if (insert_b) vertices_[static_cast<size_t>(b.vertex)].insertBreak(m, b.distance);
  }
  const int n = numVertices();
  const bool closed = isClosed() && n >= 3;
  for (int w : {a_path.vertex, b_path.vertex}) {
    // The last vertex of an open path has no successor; next is then -1 and there is nothing to
    // clip against.
    const int next = w + 1 < n ? w + 1 : (closed ? 0 : -1);
    if (next >= 0) vertices_[static_cast<size_t>(w)].clipToNext(vertices_[static_cast<size_t>(next)]);
  }
  return StatusOk;
}

Status MultiLineImpl::weld(const Point3d& p1, const Point3d& p2) {
  const CachedStyleUse style_use;
  beginModify(1, 1, kUndoKindImage);
  if (!recordsAgree()) return StatusInvalidInput;
  if (p1.isEqualTo(p2)) return StatusOk;
  MultiLineParam a_found, b_found, a_path, b_path;
  Status status = paramAtPoint(p1, &a_found);
  if (status != StatusOk) return status;
  if ((status = pathParam(a_found, &a_path)) != StatusOk) return status;
  if ((status = paramAtPoint(p2, &b_found)) != StatusOk) return status;
  if ((status = pathParam(b_found, &b_path)) != StatusOk) return status;
  if (param_greater(a_path, b_path)) std::swap(a_path, b_path);
  for (int m = 0; m < numElements(); ++m) {
    const MultiLineParam a = on_element(*this, a_path, m);
    const MultiLineParam b = on_element(*this, b_path, m);
    // The welded piece runs exactly from a to b: an end of it that lies in a gap becomes a
    // break, and nothing outside a..b changes.
    const bool a_in_gap = (breaks_before(list_of(vertices_[static_cast<size_t>(a.vertex)], m), a.distance) % 2) == 0;
    // The start is judged just before a, the end just after b. Welding {0, 0, 2, 5} from 2 to 5
    // counts one and three breaks, both odd, so removing 2 and 5 joins the pieces. Welding 3 to 4
    // counts two and two, so both ends become breaks.
    const bool b_in_gap = (breaks_up_to(list_of(vertices_[static_cast<size_t>(b.vertex)], m), b.distance) % 2) == 0;
    for (int w = a.vertex; w <= b.vertex; ++w) {
      std::vector<double>& list = list_of(vertices_[static_cast<size_t>(w)], m);
      for (size_t k = list.size(); k-- > 1;) {
        const MultiLineParam at{w, m, list[k]};
        if (param_greater_equal(at, a) && param_less_equal(at, b)) list.erase(list.begin() + static_cast<long>(k));
      }
      // A segment inside the weld is drawn whole; the one where the weld ends is drawn from its
      // start.
      if (w > a.vertex) vertices_[static_cast<size_t>(w)].insertBreak(m, 0.0);
    }
    // These come after the sweep, which also removes breaks equal to a or b and would take them
    // out again.
    if (a_in_gap) vertices_[static_cast<size_t>(a.vertex)].insertBreak(m, a.distance);
    if (b_in_gap && b.vertex == a.vertex) vertices_[static_cast<size_t>(b.vertex)].insertBreak(m, b.distance);
    if (b_in_gap && b.vertex > a.vertex) vertices_[static_cast<size_t>(b.vertex)].insertBreak(m, b.distance);
    for (int w = a.vertex; w <= b.vertex; ++w) {
      std::vector<double>& list = list_of(vertices_[static_cast<size_t>(w)], m);
      if (list.size() < 2) list.push_back(0.0);
    }
  }
  return StatusOk;
}

Status MultiLineImpl::insertVertexAt(const Point3d& point) {
  const CachedStyleUse style_use;
  beginModify(1, 1, kUndoKindImage);
  if (!recordsAgree()) return StatusInvalidInput;
  MultiLineParam found, path;
  Status status = paramAtPoint(point, &found);
  if (status != StatusOk) return status;
  if ((status = pathParam(found, &path)) != StatusOk) return status;
  // A point on an existing vertex changes nothing and still counts as success.
  if (std::fabs(path.distance) < K::kParamTolerance) return StatusOk;
  Point3d at;
  if ((status = pointAtParam(path, &at)) != StatusOk) return status;
  const Plane3d plane = getPlane();
  // A copy, not a reference, because the insert below may move the records.
  const Vector3d dir = vertices_[static_cast<size_t>(path.vertex)].direction;
  MultiLineVertex record(ref_.numElements());
  // The new vertex lies in a straight run, so it keeps the segment's direction and takes the fixed
  // straight-joint angle for its miter.
  record.set(ref_, plane, at, dir, dir.angleOnPlane(plane) + K::kStraightVertexAngle, 0);
  vertices_.insert(vertices_.begin() + path.vertex + 1, record);
  vertices_[static_cast<size_t>(path.vertex)].clipToNext(vertices_[static_cast<size_t>(path.vertex + 1)]);
  return StatusOk;
}

Status MultiLineImpl::deleteVertexAtIndex(int k) {
  const int n = numVertices();
  // One vertex is lost, so an open path must have more than two and a closed one more than three;
  // moveVertexAt refuses a closed path of fewer than three.
  if (n <= (isClosed() ? 3 : 2) || k < 0 || k >= n) return StatusInvalidInput;
  vertices_.erase(vertices_.begin() + k);
  if (k == 0) start_ = vertices_[0].position;
  if (k == n - 1) --k;
  // Moving a vertex onto its own position makes moveVertexAt work out the directions and miters
  // around the removed one again. With five vertices and index 4 removed, k has become 3, the new
  // last vertex.
  return moveVertexAt(k, vertices_[static_cast<size_t>(k)].position);
}

Status MultiLineImpl::deleteVertexNear(const Point3d& point) {
  const CachedStyleUse style_use;
  beginModify(1, 1, kUndoKindImage);
  if (!recordsAgree()) return StatusInvalidInput;
  const int n = numVertices();
  if (n <= (isClosed() ? 3 : 2)) return StatusInvalidInput;
  MultiLineParam found;
  Status status = paramAtPoint(point, &found);
  if (status != StatusOk) return status;
  int k = found.vertex;
  if (std::fabs(found.distance) >= K::kParamTolerance && k != n - 1) {
    double d = 0.0, d0 = 0.0, d1 = 0.0;
    if ((status = distAtParam(found, &d)) != StatusOk) return status;
    if ((status = distAtParam({k, found.element, 0.0}, &d0)) != StatusOk) return status;
    const int next = k + 1 < n ? k + 1 : 0;
    if (next == 0) {
      // The closing segment: its far end is vertex 0, a path length past the last vertex.
      Point3d p, q;
      pointAtParam({k, found.element, 0.0}, &p);
      pointAtParam({0, found.element, 0.0}, &q);
      d1 = d0 + p.distanceTo(q);
    } else if ((status = distAtParam({next, found.element, 0.0}, &d1)) != StatusOk) {
      return status;
    }
    // The nearer end of the segment goes, measured along the element that was hit. The exact
    // middle takes the far end: for 5 on 0..10 the test 5 < 5 fails, so next is deleted.
    if (!(std::fabs(d - d0) < std::fabs(d1 - d))) k = next;
  }
  return deleteVertexAtIndex(k);
}

}  // namespace tracery
