/*
 * Keeps a path of vertex records, each with a direction, a miter and a list of breaks per element,
 * and finds where a point lies on it. The plane of start_ and normal_ and the offsets, scale and
 * end angles of ref_ shape these records. Directions have to be in place before miterAngleFor
 * runs, and a record's set takes both. A place is a vertex, an element (-1 for the path) and a
 * signed distance; findOnSegment yields such places and convertParam carries them between
 * elements. Both readers gather all records before storing them, and the facade forwards to the
 * implementation it holds.
 */
#include "entities/multi_line_entity.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "entities/entity_facade_making.h"
#include "foundation/base_services.h"
#include "foundation/math_library.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "model/database/multi_line_style.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/table_record.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"
#include "store/typed_value_items.h"
#include "store/typed_values.h"

namespace tracery {

const char* const kMultiLineSubclassMarker = "MultiLine";

using K = MultiLineConstants;

namespace {

// The listing's messages.
constexpr int kListGroup = 686;
constexpr int kListHead = 15;
constexpr int kListJustification[3] = {16, 17, 18};
constexpr int kListNoStyle = 19;
constexpr int kListScale = 20;
constexpr int kVertexGroup = 13;
constexpr int kVertexLine = 4;
// The tagged reader's reports.
constexpr int kReportWrongStyle = 21;

// Bounds of a filed multi-line: what a damaged image may not make the reader allocate.
constexpr int32_t kMaxFiledVertices = 1 << 22;

void to_xyz(const Point3d& p, double* xyz) {
  xyz[0] = p.x;
  xyz[1] = p.y;
  xyz[2] = p.z;
}
void to_xyz(const Vector3d& v, double* xyz) {
  xyz[0] = v.x;
  xyz[1] = v.y;
  xyz[2] = v.z;
}
// A catalogue text with one conversion of the kind, or the bare conversion without the catalogue.
const char* message_with(int group, int id, char kind) {
  const char* text = lookup_message(group, id);
  // The result is used as a format string with a single argument, so a catalogue text with a
  // different conversion, or with two, would misread that argument.
  if (format_has_one_conversion(text, kind)) return text;
  return kind == 's' ? "%s" : (kind == 'd' ? "%d " : " %g ");
}

bool finite3(const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

}  // namespace

#define TR_MULTI_LINE_OPEN() \
  if (!isOpen()) check_call_result("multi-line open", __FILE__, __LINE__, status_text(StatusNotOpen))

MultiLineImpl::MultiLineImpl(DbObjectFacade* facade) : EntityImpl(facade) {}
MultiLineImpl::MultiLineImpl(DbObjectFacade* facade, BuiltForReading) : EntityImpl(facade, BuiltForReading{}) {}
MultiLineImpl::~MultiLineImpl() = default;

// A style that is accepted clears all flags, the closed and start-set ones included: the next
// appendVertex then takes its point as start_ again, and moveVertexAt refuses until that happens.
// A refused style leaves the flags alone.
Status MultiLineImpl::setStyle(ObjectId id) {
  const Status status = ref_.setStyle(id);
  if (status != StatusOk) return status;
  flags_ = 0;
  return StatusOk;
}

ObjectId MultiLineImpl::style() const {
  TR_MULTI_LINE_OPEN();
  return ref_.style();
}

// Planes and angles are built on normal_, so it is kept at unit length. Positions already appended
// are not projected again here.
void MultiLineImpl::setNormal(const Vector3d& normal) { normal_ = normal.normal(); }

// Built anew on each call, so it follows start_ and normal_ as soon as either changes.
Plane3d MultiLineImpl::getPlane() const { return Plane3d::fromPointNormal(start_, normal_); }

void MultiLineImpl::setSuppressStartCaps(int on) {
  // The undo image is asked for before the flag changes, so that it can hold the old value.
  beginModify(1, 1, kUndoKindImage);
  flags_ = on ? (flags_ | kMultiLineSuppressStart) : (flags_ & ~kMultiLineSuppressStart);
}

void MultiLineImpl::setSuppressEndCaps(int on) {
  beginModify(1, 1, kUndoKindImage);
  flags_ = on ? (flags_ | kMultiLineSuppressEnd) : (flags_ & ~kMultiLineSuppressEnd);
}

Point3d MultiLineImpl::vertexAt(int index) const {
  // An index out of range gives start_, which a caller cannot tell from a real vertex at that
  // place.
  if (index < 0 || index >= numVertices()) return start_;
  return vertices_[static_cast<size_t>(index)].position;
}

// Null for an index out of range. The pointer leads into vertices_, so it goes stale once a vertex
// is added or removed.
const MultiLineVertex* MultiLineImpl::vertexRecord(int index) const {
  return index >= 0 && index < numVertices() ? &vertices_[static_cast<size_t>(index)] : nullptr;
}
MultiLineVertex* MultiLineImpl::vertexRecord(int index) {
  return index >= 0 && index < numVertices() ? &vertices_[static_cast<size_t>(index)] : nullptr;
}

// The editing operations index the lists without further checks and count breaks from entry 1, so
// entry 0 must exist in each list. A path without vertices agrees.
bool MultiLineImpl::recordsAgree() const {
  const size_t n = static_cast<size_t>(numElements());
  for (const MultiLineVertex& v : vertices_) {
    if (v.lists.size() != n) return false;
    for (const std::vector<double>& list : v.lists)
      if (list.empty()) return false;
  }
  return true;
}

// ---- Vertex directions and miters -----------------------------------------------------------

Vector3d MultiLineImpl::directionFor(int i) const {
  // A vertex points to the next one; the last vertex of an open path repeats the direction in
  // which the path arrives. On a closed path the next index wraps: with four vertices, vertex 3
  // looks at (3 + 1) % 4 = 0. The closed flag counts only from three vertices on.
  const int n = numVertices();
  const Plane3d plane = getPlane();
  // An axis in the multi-line's plane, used when no position or neighbour gives a direction, as
  // for a lone first vertex.
  const Vector3d second_axis = normal_.cross(normal_.perpendicular());
  const bool closed = isClosed() && n >= 3;
  const MultiLineVertex& v = vertices_[static_cast<size_t>(i)];
  const bool last_open = !closed && i == n - 1;
  if (!last_open) {
    const MultiLineVertex& next = vertices_[static_cast<size_t>((i + 1) % n)];
    // Coinciding positions would give a zero vector with no direction, so they fall through to the
    // neighbour.
    if (!next.position.isEqualTo(v.position)) return (next.position - v.position).normal();
  } else if (i > 0) {
    const MultiLineVertex& prev = vertices_[static_cast<size_t>(i - 1)];
    if (!prev.position.isEqualTo(v.position)) return (v.position - prev.position).normal();
  }
  // Coinciding positions take a neighbour's direction.
  const int neighbour = i > 0 ? i - 1 : (closed ? n - 1 : -1);
  if (neighbour >= 0 && neighbour != i && vertices_[static_cast<size_t>(neighbour)].isSet())
    return vertices_[static_cast<size_t>(neighbour)].direction;
  (void)plane;
  return second_axis;
}

// Reads the directions stored in the records of this vertex and the one before, so both must be up
// to date when it is called. The ends of an open path take the style's start and end angles;
// elsewhere the two directions give the joint.
double MultiLineImpl::miterAngleFor(int i) const {
  const int n = numVertices();
  const Plane3d plane = getPlane();
  const bool closed = isClosed() && n >= 3;
  const double own = vertices_[static_cast<size_t>(i)].direction.angleOnPlane(plane);
  if (!closed && i == 0) return own + ref_.startAngle();
  if (!closed && i == n - 1) return own + ref_.endAngle();
  const int prev = i > 0 ? i - 1 : n - 1;
  return joint_angle(vertices_[static_cast<size_t>(prev)].direction.angleOnPlane(plane), own);
}

// Works the miter out again from the stored directions while position and direction stay as they
// are. The last argument marks the end vertex of an open path.
void MultiLineImpl::resetVertex(int i) {
  MultiLineVertex& v = vertices_[static_cast<size_t>(i)];
  const int n = numVertices();
  v.set(ref_, getPlane(), v.position, v.direction, miterAngleFor(i), !isClosed() && i == n - 1);
}

Status MultiLineImpl::appendVertex(const Point3d& point) {
  const CachedStyleUse style_use;
  const int n = numVertices();
  // The plane passes through start_, so start_ must be set before the projection below. The first
  // point then projects onto itself; later ones are brought into its plane.
  if (!(flags_ & kMultiLineStartSet)) {
    start_ = point;
    flags_ |= kMultiLineStartSet;
  }
  const Point3d at = point.orthoProject(getPlane());
  MultiLineVertex record(ref_.numElements());
  record.position = at;
  // Stored before its direction is known, because directionFor and miterAngleFor work on vertices_
  // by index. The old count n is now the new vertex's index.
  vertices_.push_back(record);
  // The new vertex's direction arrives from the one before; that one now points to it and, an
  // inner vertex now, takes the corner's miter (its breaks stay while its direction does).
  const Plane3d plane = getPlane();
  const Vector3d d_new = directionFor(n);
  MultiLineVertex& added = vertices_[static_cast<size_t>(n)];
  // Lent to the record only while miterAngleFor reads it, then taken out again so that set finds
  // the record as it was.
  added.direction = d_new;
  const double angle_new = miterAngleFor(n);
  added.direction = Vector3d();
  if (n > 0) {
    MultiLineVertex& prev = vertices_[static_cast<size_t>(n - 1)];
    // The former direction is put back before set, which needs it beside the new one to tell
    // whether the breaks can stay.
    const Vector3d kept = prev.direction;
    const Vector3d d_prev = directionFor(n - 1);
    prev.direction = d_prev;
    const double angle_prev = miterAngleFor(n - 1);
    prev.direction = kept;
    prev.set(ref_, plane, prev.position, d_prev, angle_prev, 0);
  }
  vertices_[static_cast<size_t>(n)].set(ref_, plane, at, d_new, angle_new, 1);
  // Clipping comes last, when both ends of the segment have their final directions and miters.
  if (n > 0) vertices_[static_cast<size_t>(n - 1)].clipToNext(vertices_[static_cast<size_t>(n)]);
  return StatusOk;
}

Point3d MultiLineImpl::removeLastVertex() {
  const CachedStyleUse style_use;
  // With no vertex left to remove, start_ is returned and nothing changes.
  if (vertices_.empty()) return start_;
  const Point3d removed = vertices_.back().position;
  vertices_.pop_back();
  if (!vertices_.empty()) {
    const int last = numVertices() - 1;
    MultiLineVertex& v = vertices_[static_cast<size_t>(last)];
    v.clearBreaks();
    for (std::vector<double>& list : v.lists) list.push_back(0.0);
    // The new last vertex has no segment of its own and takes the direction of the one arriving; a
    // lone vertex gets the axis directionFor also falls back to. start_ and its flag stay, so
    // points appended later still go to the same plane.
    const Vector3d dir = last > 0 ? vertices_[static_cast<size_t>(last - 1)].direction
                                  : normal_.cross(normal_.perpendicular());
    v.set(ref_, getPlane(), v.position, dir, dir.angleOnPlane(getPlane()) + ref_.endAngle(), 1);
  }
  return removed;
}

Status MultiLineImpl::moveVertexAt(int index, const Point3d& point) {
  const CachedStyleUse style_use;
  const int n = numVertices();
  if (index < 0 || index >= n || !(flags_ & kMultiLineStartSet)) return StatusInvalidInput;
  if (isClosed() && n < 3) return StatusInvalidInput;
  const Point3d at = point.orthoProject(getPlane());
  // The moved point was projected onto the old plane, so shifting start_ to it leaves the plane
  // where it was.
  if (index == 0) start_ = at;
  const Point3d old_at = vertices_[static_cast<size_t>(index)].position;
  vertices_[static_cast<size_t>(index)].position = at;
  const bool closed = isClosed() != 0;
  // On a closed path of four, -1 becomes (-1 + 4) % 4 = 3. On an open one the index is left as it
  // is, and the range tests below drop it.
  auto wrap = [&](int i) { return closed ? ((i % n) + n) % n : i; };
  // The directions of index-1, index and index+1, then the records of index-1 .. index+2 (the
  // last of them for its miter, which follows index+1's direction).
  std::vector<int> turned, reset;
  // The search keeps an index from being listed twice on short closed paths: with three vertices
  // and index 0, the second loop meets 2, 0, 1 and 2 again. On an open path of five with index 1,
  // it turns 0..2 and resets 0..3.
  for (int d = -1; d <= 1; ++d) {
    const int i = wrap(index + d);
    if (i >= 0 && i < n && std::find(turned.begin(), turned.end(), i) == turned.end()) turned.push_back(i);
  }
  for (int d = -1; d <= 2; ++d) {
    const int i = wrap(index + d);
    if (i >= 0 && i < n && std::find(reset.begin(), reset.end(), i) == reset.end()) reset.push_back(i);
  }
  std::vector<Vector3d> directions;
  // All new directions are worked out before any is stored, so none depends on the order of the
  // loop.
  for (int i : turned) directions.push_back(directionFor(i));
  std::vector<Vector3d> old(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) old[static_cast<size_t>(i)] = vertices_[static_cast<size_t>(i)].direction;
  std::vector<Vector3d> now = old;
  for (size_t k = 0; k < turned.size(); ++k) now[static_cast<size_t>(turned[k])] = directions[k];
  std::vector<double> angles;
  for (int i : reset) {
    // miterAngleFor takes directions from the records, so the new ones are lent to them while the
    // angles are computed.
    for (int j = 0; j < n; ++j) vertices_[static_cast<size_t>(j)].direction = now[static_cast<size_t>(j)];
    angles.push_back(miterAngleFor(i));
  }
  // Taken back again, because set has to meet each record's old direction beside the new one.
  for (int j = 0; j < n; ++j) vertices_[static_cast<size_t>(j)].direction = old[static_cast<size_t>(j)];
  // The moved vertex's breaks shift by its move along an unchanged direction: its old position
  // is what set compares with.
  for (size_t k = 0; k < reset.size(); ++k) {
    const int i = reset[k];
    MultiLineVertex& v = vertices_[static_cast<size_t>(i)];
    Point3d position = v.position;
    if (i == index) v.position = old_at;
    v.set(ref_, getPlane(), position, now[static_cast<size_t>(i)], angles[k], !closed && i == n - 1);
  }
  return StatusOk;
}

Status MultiLineImpl::closePath() {
  const CachedStyleUse style_use;
  const int n = numVertices();
  // Fewer than three vertices cannot be closed; the flag stays as it was although the status is
  // Ok.
  if (n < 3) return StatusOk;
  flags_ |= kMultiLineClosed;
  MultiLineVertex& last = vertices_[static_cast<size_t>(n - 1)];
  MultiLineVertex& first = vertices_[0];
  // Ends that coincide give no direction of their own, so the closing segment borrows that of the
  // first vertex.
  Vector3d dir = first.position.isEqualTo(last.position) ? first.direction : (first.position - last.position).normal();
  const Plane3d plane = getPlane();
  const double last_angle =
      joint_angle(vertices_[static_cast<size_t>(n - 2)].direction.angleOnPlane(plane), dir.angleOnPlane(plane));
  // The last vertex now starts a segment, so its end angle gives way to a joint with the segment
  // before, and the final argument is 0.
  last.set(ref_, plane, last.position, dir, last_angle, 0);
  // The first vertex loses its start angle in the same way and joins the closing segment.
  const double first_angle = joint_angle(dir.angleOnPlane(plane), first.direction.angleOnPlane(plane));
  first.set(ref_, plane, first.position, first.direction, first_angle, 0);
  last.clipToNext(first);
  return StatusOk;
}

// ---- Parameters -----------------------------------------------------------------------------

Status MultiLineImpl::pointAtParam(const MultiLineParam& param, Point3d* out) const {
  const MultiLineVertex* v = vertexRecord(param.vertex);
  // Element -1 is valid and means the path itself. On failure the output is left untouched.
  if (!v || param.element < -1 || param.element >= numElements()) return StatusInvalidInput;
  *out = v->pointOfParam(param);
  return StatusOk;
}

// Carries a place to another element at the same vertex. The caller sets to->element beforehand;
// vertex and distance are written only on success.
Status MultiLineImpl::convertParam(const MultiLineParam& from, MultiLineParam* to) const {
  const CachedStyleUse style_use;
  const MultiLineVertex* v = vertexRecord(from.vertex);
  const int n = numElements();
  if (!v || from.element < -1 || from.element >= n || to->element < -1 || to->element >= n) return StatusInvalidInput;
  // The path runs at the justification offset. All offsets are scaled before they are compared,
  // because distances are in drawing units.
  const double j = ref_.justificationOffset() * ref_.scale();
  const double oa = from.element < 0 ? j : ref_.elementOffset(from.element) * ref_.scale();
  const double ob = to->element < 0 ? j : ref_.elementOffset(to->element) * ref_.scale();
  const Plane3d plane = getPlane();
  const double t = normalize_angle(v->miter.angleOnPlane(plane) - v->direction.angleOnPlane(plane));
  to->vertex = from.vertex;
  // Each element's distance starts where its line meets the miter, so a slanted miter shifts the
  // origin by the cotangent of its angle times the offset difference. At 90 degrees nothing
  // changes; at 45 degrees, going from offset 0 to 2 turns distance 5 into 3.
  to->distance = from.distance - (std::cos(t) / bounded_sine(t)) * (ob - oa);
  return StatusOk;
}

// Measures along the element's own line, not the path: it adds up the stretches between vertices,
// then the part beyond the last one passed. With stretches of 10 and 15, distance 3 at vertex 1
// gives 13.
Status MultiLineImpl::distAtParam(const MultiLineParam& param, double* out) const {
  if (param.vertex < 0 || param.vertex >= numVertices()) return StatusInvalidInput;
  double sum = 0.0;
  Point3d previous;
  MultiLineParam at{0, param.element, 0.0};
  Status status = pointAtParam(at, &previous);
  if (status != StatusOk) return status;
  for (int k = 1; k <= param.vertex; ++k) {
    Point3d p;
    at.vertex = k;
    if ((status = pointAtParam(at, &p)) != StatusOk) return status;
    sum += previous.distanceTo(p);
    previous = p;
  }
  Point3d p;
  if ((status = pointAtParam(param, &p)) != StatusOk) return status;
  // distanceTo has no sign, so the sign of the parameter's distance decides the side: -2 at vertex
  // 0 gives -2.
  const double along = previous.distanceTo(p);
  *out = param.distance < 0.0 ? sum - along : sum + along;
  return StatusOk;
}

namespace {

// The point lies on the segment from a to b (within the parameter tolerance).
bool on_segment(const Point3d& point, const Point3d& a, const Point3d& b) {
  const Vector3d ab = b - a;
  const double length = ab.length();
  // A segment this short has no usable direction, and the division below would blow up.
  if (length < K::kParamTolerance) return false;
  const Vector3d ap = point - a;
  // The fraction of the way from a to b. The tolerance is divided by the length to become a
  // fraction too, so the slack at the ends is the same for long and short segments.
  const double t = ap.dot(ab) / (length * length);
  if (t < -K::kParamTolerance / length || t > 1.0 + K::kParamTolerance / length) return false;
  const Point3d foot = a + ab.times(t);
  return foot.distanceTo(point) < 1e-7;
}

}  // namespace

// Looks for the point on the segment that starts at vertex i (extension 0), on the line running
// back from it (1) or on from it (2). The output is written only when the result is true.
bool MultiLineImpl::findOnSegment(int i, const Point3d& point, int include_path, int extension,
                                  MultiLineParam* out) const {
  const int n = numVertices();
  const MultiLineVertex& v = vertices_[static_cast<size_t>(i)];
  const MultiLineVertex* next = nullptr;
  if (extension == 0) {
    const bool closed = isClosed() && n >= 3;
    if (i + 1 < n) next = &vertices_[static_cast<size_t>(i + 1)];
    else if (closed) next = &vertices_[0];
  }
  const int lowest = include_path ? -1 : 0;
  // Elements are tried from the highest index down and the path, if wanted, comes last, so where
  // lines coincide the highest element wins.
  for (int e = numElements() - 1; e >= lowest; --e) {
    Point3d p;
    if (v.elementPoint(&p, e, 0) != StatusOk) continue;
    if (point.isEqualTo(p)) {
      *out = {i, e, 0.0};
      return true;
    }
    if (next) {
      Point3d q;
      if (next->elementPoint(&q, e, 0) != StatusOk) continue;
      // The far end belongs to the next segment, where it has distance 0, so the search of this
      // segment ends here. An open path's last vertex is found through extension 2 instead.
      if (p.isEqualTo(q) || q.isEqualTo(point)) return false;
      if (on_segment(point, p, q)) {
        *out = {i, e, point.distanceTo(p)};
        return true;
      }
    } else if (extension == 1 || extension == 2) {
      const Vector3d to_point = point - p;
      // What remains after taking out the part along the direction is the distance off the line.
      const Vector3d across = to_point - v.direction.times(to_point.dot(v.direction));
      if (across.length() >= 1e-7) continue;
      // Only the side that leads away from the path counts. Before the vertex the distance is
      // negative: a point 3 units ahead of vertex 0 gets -3.
      const Vector3d along = extension == 1 ? p - point : point - p;
      if (along.dot(v.direction) > 0.0) {
        const double d = point.distanceTo(p);
        *out = {i, e, extension == 1 ? -d : d};
        return true;
      }
    }
  }
  return false;
}

// The closing segment starts at the last vertex, n - 1; an open path's last segment starts at n -
// 2. With one vertex or none the result is negative, and a loop counting down to 0 does not run.
int MultiLineImpl::lastSegmentStart() const {
  const int n = numVertices();
  return isClosed() && n >= 3 ? n - 1 : n - 2;
}

Status MultiLineImpl::paramAtPoint(const Point3d& point, MultiLineParam* out) const {
  const int n = numVertices();
  // Later segments are searched first, so where the multi-line crosses itself the later one wins.
  // The extensions are tried only when no segment holds the point; the path itself is left out
  // here.
  for (int i = lastSegmentStart(); i >= 0; --i)
    if (findOnSegment(i, point, 0, 0, out)) return StatusOk;
  if (n >= 2) {
    if (findOnSegment(0, point, 0, 1, out)) return StatusOk;
    if (findOnSegment(n - 1, point, 0, 2, out)) return StatusOk;
  }
  return StatusInvalidInput;
}

Status MultiLineImpl::paramsAtPoint(const Point3d& point, std::vector<MultiLineParam>* out) const {
  const CachedStyleUse style_use;
  out->clear();
  const int n = numVertices();
  // findOnSegment stops at one element per segment; this adds the others at the same offset, which
  // share the line and the distance.
  auto add_hits = [&](const MultiLineParam& hit) {
    std::vector<int> same;
    ref_.elementsAtSameOffset(hit.element, &same);
    for (int e : same) {
      const MultiLineParam p{hit.vertex, e, hit.distance};
      bool known = false;
      // The same place can turn up twice: a point on vertex 0 is hit by segment 0 and again by the
      // extension before it, both with distance 0.
      for (const MultiLineParam& q : *out) known = known || param_equal(p, q);
      if (!known) out->push_back(p);
    }
  };
  const int segments = isClosed() && n >= 3 ? n : n - 1;
  for (int i = 0; i < segments; ++i) {
    MultiLineParam hit;
    if (findOnSegment(i, point, 1, 0, &hit)) add_hits(hit);
  }
  if (!(isClosed() && n >= 3) && n >= 2) {
    MultiLineParam hit;
    if (findOnSegment(0, point, 1, 1, &hit)) add_hits(hit);
    if (findOnSegment(n - 1, point, 1, 2, &hit)) add_hits(hit);
  }
  // A point on no line is not an error here; the list is simply empty.
  return StatusOk;
}

int MultiLineImpl::elementAtPoint(const Point3d& point) const {
  MultiLineParam p;
  // -1 can only mean that nothing was hit, because paramAtPoint does not search the path.
  return paramAtPoint(point, &p) == StatusOk ? p.element : -1;
}

// Restates a place on an element as one on the path, where places found on different elements can
// be compared in order. The output keeps its value on failure.
Status MultiLineImpl::pathParam(const MultiLineParam& param, MultiLineParam* out) const {
  MultiLineParam to{param.vertex, -1, 0.0};
  const Status status = convertParam(param, &to);
  if (status == StatusOk) *out = to;
  return status;
}

// ---- Transform ----------------------------------------------------------------------------

Status MultiLineImpl::transformBy(const Matrix3d& matrix) {
  // An entity that cannot be written (open for read only) is not changed in place.
  const Status writable = beginModify(1, 1, kUndoKindImage);
  if (writable != StatusOk) return writable;
  const MatrixAnalysis analysis(matrix);
  // Only moves, rotations, mirrors and uniform scalings pass; others would change the angles
  // between directions and miters.
  if (!analysis.isUniformlyScaledOrthogonal()) return StatusInvalidInput;
  start_.transformBy(matrix);
  Vector3d normal = normal_;
  normal.transformBy(matrix);
  // normal_ had unit length, so its length after the transform is the scale factor.
  const double s = normal.length();
  if (!(s > 0.0)) return StatusInvalidInput;
  normal_ = normal.normal();
  double scale = ref_.scale() * s;
  // A mirror swaps the side on which an offset falls relative to normal and direction; the
  // negative scale swaps it back. Scale 1.5 under a mirror that doubles sizes becomes -3.
  if (analysis.mirrors()) scale = -scale;
  ref_.setScale(scale);
  for (MultiLineVertex& v : vertices_) {
    v.position.transformBy(matrix);
    v.direction.transformBy(matrix);
    v.direction.normalize();
    v.miter.transformBy(matrix);
    v.miter.normalize();
    // Breaks are distances along the line and grow with it: 4 becomes 8 at factor 2. The factor is
    // positive, so their order stays.
    for (std::vector<double>& list : v.lists)
      for (double& value : list) value *= s;
  }
  return StatusOk;
}

Status MultiLineImpl::transformedCopy(const Matrix3d& matrix, EntityFacade** out) const {
  *out = nullptr;
  const MatrixAnalysis analysis(matrix);
  // Tested before the base class is asked, so a refused matrix makes no copy and the output stays
  // null.
  if (!analysis.isUniformlyScaledOrthogonal()) return StatusInvalidInput;
  return EntityImpl::transformedCopy(matrix, out);
}

// ---- Filing -------------------------------------------------------------------------------

Status MultiLineImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  ObjectId style = ref_.style();
  filer->writeWeakRef(&style);
  // For this kind only the references are passed. readBinaryBody stops at the same place, and the
  // two must keep the same order of fields.
  if (filer->kind() == kSerializerKindIdMapping) return filer->status();
  double xyz[3];
  filer->writeReal(ref_.scale());
  filer->writeInt8(static_cast<int8_t>(ref_.justification()));
  to_xyz(start_, xyz);
  filer->writePoint3d(xyz);
  to_xyz(normal_, xyz);
  filer->writeVector3d(xyz);
  filer->writeInt16(static_cast<int16_t>(flags_));
  // The count goes out as a signed byte and has to match the lists written per vertex, so both use
  // the capped number.
  const int elements = numElements() > K::kMaxElements * 8 ? K::kMaxElements * 8 : numElements();
  filer->writeInt8(static_cast<int8_t>(elements));
  filer->writeInt32(numVertices());
  for (const MultiLineVertex& v : vertices_) {
    to_xyz(v.position, xyz);
    filer->writePoint3d(xyz);
    to_xyz(v.direction, xyz);
    filer->writeVector3d(xyz);
    to_xyz(v.miter, xyz);
    filer->writeVector3d(xyz);
    for (int e = 0; e < elements; ++e) {
      const std::vector<double>& list = v.lists[static_cast<size_t>(e)];
      // The entry count has 16 signed bits. A longer list is written as its first 32767 entries,
      // so that the count and the values stay in step.
      const int count = list.size() > 32767 ? 32767 : static_cast<int>(list.size());
      filer->writeInt16(static_cast<int16_t>(count));
      for (int k = 0; k < count; ++k) filer->writeReal(list[static_cast<size_t>(k)]);
      // A second count follows each list, zero here; the reader takes that many further values and
      // drops them.
      filer->writeInt16(0);
    }
  }
  return filer->status();
}

Status MultiLineImpl::readBinaryBody(Serializer* filer) {
  // The old vertices go first, so a failed read leaves none. The scale, style, plane and flags
  // change only after the whole body has been read.
  vertices_.clear();
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  ObjectId style;
  filer->readWeakRef(&style);
  if (filer->kind() == kSerializerKindIdMapping) return filer->status();
  double scale = 1.0, start[3] = {}, normal[3] = {};
  int8_t justification = 1, elements = 0;
  int16_t flags = 0;
  int32_t count = 0;
  filer->readReal(&scale);
  filer->readInt8(&justification);
  filer->readPoint3d(start);
  filer->readVector3d(normal);
  filer->readInt16(&flags);
  filer->readInt8(&elements);
  filer->readInt32(&count);
  if (filer->status() != StatusOk) return filer->status();
  // At most 4194304 vertices are accepted, and a scale, start or normal that is not finite is
  // refused before any vertex is read, since the multi-line's plane and offsets rest on them.
  if (elements < 0 || count < 0 || count > kMaxFiledVertices || !std::isfinite(scale) || !finite3(start) ||
      !finite3(normal))
    return filer->setStatus(StatusInvalidInput);
  std::vector<MultiLineVertex> read;
  for (int32_t i = 0; i < count; ++i) {
    MultiLineVertex v(elements);
    double p[3] = {}, d[3] = {}, m[3] = {};
    filer->readPoint3d(p);
    filer->readVector3d(d);
    filer->readVector3d(m);
    v.position = Point3d::fromXyz(p);
    v.direction = Vector3d::fromXyz(d);
    v.miter = Vector3d::fromXyz(m);
    // The status is tested in each round, so once the input runs out a large filed count does not
    // go on filling the list with zeros.
    for (int e = 0; e < elements && filer->status() == StatusOk; ++e) {
      int16_t entries = 0, fill = 0;
      filer->readInt16(&entries);
      if (entries < 0) return filer->setStatus(StatusInvalidInput);
      std::vector<double>& list = v.lists[static_cast<size_t>(e)];
      for (int k = 0; k < entries && filer->status() == StatusOk; ++k) {
        double value = 0.0;
        filer->readReal(&value);
        list.push_back(value);
      }
      filer->readInt16(&fill);
      if (fill < 0) return filer->setStatus(StatusInvalidInput);
      // These values are not kept, but they must be read to reach the next list.
      for (int k = 0; k < fill && filer->status() == StatusOk; ++k) {
        double dropped = 0.0;
        filer->readReal(&dropped);
      }
    }
    if (filer->status() != StatusOk) return filer->status();
    read.push_back(std::move(v));
  }
  // The style is taken as filed (it may not be read yet).
  ref_ = MultiLineStyleRef();
  ref_.setScale(scale);
  ref_.setJustification(justification);
  ref_.storeStyle(style);
  start_ = Point3d::fromXyz(start);
  normal_ = Vector3d::fromXyz(normal);
  // The flags were filed as a signed 16-bit number; the cast restores the bits without spreading
  // the sign, so -1 becomes 65535.
  flags_ = static_cast<uint16_t>(flags);
  vertices_ = std::move(read);
  return filer->status();
}

Status MultiLineImpl::writeTaggedBody(TaggedSerializer* filer) {
  const CachedStyleUse style_use;
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  filer->writeText(100, kMultiLineSubclassMarker);
  filer->writeText(2, ref_.style().isNull() ? "" : ref_.styleName());
  ObjectId style = ref_.style();
  filer->writeId(340, &style);
  filer->writeReal(40, ref_.scale(), kDefaultPrecision);
  filer->writeInt16(70, static_cast<int16_t>(ref_.justification()));
  filer->writeInt16(71, static_cast<int16_t>(flags_));
  // The same cap holds for the vertex loop below, so the group count and the vertices written
  // agree.
  filer->writeInt16(72, static_cast<int16_t>(numVertices() > 32767 ? 32767 : numVertices()));
  const int elements = numElements();
  filer->writeInt16(73, static_cast<int16_t>(elements));
  double xyz[3];
  to_xyz(start_, xyz);
  filer->writePoint3d(10, xyz, kDefaultPrecision);
  to_xyz(normal_, xyz);
  filer->writeVector3d(210, xyz, kDefaultPrecision);
  const int vertices = numVertices() > 32767 ? 32767 : numVertices();
  for (int i = 0; i < vertices; ++i) {
    const MultiLineVertex& v = vertices_[static_cast<size_t>(i)];
    to_xyz(v.position, xyz);
    filer->writePoint3d(11, xyz, kDefaultPrecision);
    to_xyz(v.direction, xyz);
    filer->writeVector3d(12, xyz, kDefaultPrecision);
    to_xyz(v.miter, xyz);
    filer->writeVector3d(13, xyz, kDefaultPrecision);
    for (int e = 0; e < elements; ++e) {
      const std::vector<double>& list = v.lists[static_cast<size_t>(e)];
      filer->writeInt16(74, static_cast<int16_t>(list.size()));
      for (double value : list) filer->writeReal(41, value, kDefaultPrecision);
      filer->writeInt16(75, 0);
    }
  }
  return filer->status();
}

Status MultiLineImpl::readTaggedBody(TaggedSerializer* filer) {
  const CachedStyleUse style_use;
  const Status base = EntityImpl::readTaggedBody(filer);
  if (base != StatusOk) return base;
  if (!take_subclass_marker(filer, kMultiLineSubclassMarker)) return filer->status();
  Point3d start;
  Vector3d normal(0.0, 0.0, 1.0);
  char name[33] = "";
  ObjectId style;
  double scale = 1.0;
  int justification = 1, flags = 0, vertex_count = 0, element_count = 0;
  std::vector<double> distances;
  std::vector<int> counts;
  std::vector<Point3d> positions;
  std::vector<Vector3d> directions, miters;
  TypedValue pair{};
  // Values are gathered into flat arrays in the order they come. Which vertex and element they
  // belong to is worked out after the loop, from the counts.
  while (filer->readPair(&pair) == StatusOk) {
    switch (pair.code) {
      case 10: start = Point3d::fromXyz(pair.value.point); break;
      case 2: copy_text_bounded(name, pair.value.text ? pair.value.text : "", 32); break;
      case 340: style = typed_value_id(&pair); break;
      case 40: scale = pair.value.real; break;
      case 41: distances.push_back(pair.value.real); break;
      // These groups are accepted and ignored, so that they do not end the loop.
      case 42: case 75: break;
      case 70: justification = pair.value.int16; break;
      case 71: flags = pair.value.int16; break;
      case 72: vertex_count = pair.value.int16; break;
      case 73: element_count = pair.value.int16; break;
      case 74: counts.push_back(pair.value.int16); break;
      case 11: positions.push_back(Point3d::fromXyz(pair.value.point)); break;
      case 12: directions.push_back(Vector3d::fromXyz(pair.value.point).normal()); break;
      case 13: miters.push_back(Vector3d::fromXyz(pair.value.point).normal()); break;
      case 210: normal = Vector3d::fromXyz(pair.value.point); break;
      // An unknown group belongs to whoever reads next, so it is handed back. The goto leaves the
      // loop as well as the switch.
      default: filer->pushBack(); goto done;
    }
  }
done:
  if (filer->status() != StatusOk) return filer->status();
  // Provisional: an interchange file read into an existing drawing would move the multi-line to
  // that drawing's default style (scale 1, two elements); no such read exists yet, so the style
  // read is kept.
  // A multi-line that refers to a style already keeps it: another id or name is refused.
  if (!ref_.style().isNull()) {
    if (!style.isNull() && style != ref_.style())
      return filer->reportError(kMultiLineBadTaggedData, message_with(kListGroup, kReportWrongStyle, 's'), name);
    // The name read was cut to 32 characters, so no more than that are compared.
    if (std::strncmp(ref_.styleName(), name, 32) != 0)
      return filer->reportError(kMultiLineBadTaggedData, message_with(kListGroup, kReportWrongStyle, 's'), name);
  }
  // The counts are the file's: they may promise no more than the lists hold.
  if (vertex_count < 0 || element_count < 0 || element_count > K::kMaxElements * 8 ||
      static_cast<size_t>(vertex_count) > positions.size() || static_cast<size_t>(vertex_count) > directions.size() ||
      static_cast<size_t>(vertex_count) > miters.size() ||
      static_cast<size_t>(vertex_count) * static_cast<size_t>(element_count) > counts.size())
    return filer->reportError(kMultiLineBadTaggedData, message_with(kListGroup, kReportWrongStyle, 's'), name);
  std::vector<MultiLineVertex> read;
  // Two cursors run through the flat arrays, vertex by vertex and element by element. With counts
  // 2 and 3 for the first vertex, its elements take distances 0..1 and 2..4, and the second vertex
  // begins at 5.
  size_t next_count = 0, next_distance = 0;
  for (int i = 0; i < vertex_count; ++i) {
    MultiLineVertex v(element_count);
    v.position = positions[static_cast<size_t>(i)];
    v.direction = directions[static_cast<size_t>(i)];
    v.miter = miters[static_cast<size_t>(i)];
    for (int e = 0; e < element_count; ++e) {
      const int take = counts[next_count++];
      // Tested before the copy, which would otherwise run past the end of the distances.
      if (take < 0 || next_distance + static_cast<size_t>(take) > distances.size())
        return filer->reportError(kMultiLineBadTaggedData, message_with(kListGroup, kReportWrongStyle, 's'), name);
      std::vector<double>& list = v.lists[static_cast<size_t>(e)];
      list.assign(distances.begin() + static_cast<long>(next_distance),
                  distances.begin() + static_cast<long>(next_distance + static_cast<size_t>(take)));
      next_distance += static_cast<size_t>(take);
    }
    read.push_back(std::move(v));
  }
  // None of the multi-line's own fields has changed up to here, so refused input leaves them as
  // they were.
  beginModify(1, 1, kUndoKindImage);
  // Without a style in the input the present reference stays.
  if (!style.isNull()) ref_.storeStyle(style);
  ref_.setScale(scale);
  ref_.setJustification(justification);
  flags_ = static_cast<uint16_t>(flags);
  start_ = start;
  normal_ = normal.normal();
  vertices_ = std::move(read);
  return filer->status();
}

void MultiLineImpl::list(void (*to_user)(const Point3& in, Point3& out)) const {
  const CachedStyleUse style_use;
  const int j = ref_.justification();
  // The range test guards the table of three messages; any other value prints no word and is
  // reported.
  const char* word = (j >= 0 && j <= 2) ? lookup_message(kListGroup, kListJustification[j]) : "";
  if (j < 0 || j > 2) report_assertion("justification 0..2", __FILE__, __LINE__);
  char scale[64];
  format_text(scale, sizeof scale, message_with(kListGroup, kListScale, 'g'), ref_.scale());
  char name[64] = "";
  copy_text_bounded(name, ref_.style().isNull() ? "" : ref_.styleName(), 63);
  print_message("%s%s%s%s\n", lookup_message(kListGroup, kListHead), word, scale,
                name[0] ? name : lookup_message(kListGroup, kListNoStyle));
  for (int i = 0; i < numVertices(); ++i) {
    // The copy means that the stored coordinates are printed when no conversion function is given.
    Point3 p = vertices_[static_cast<size_t>(i)].position.toPoint3(), user = p;
    if (to_user) to_user(p, user);
    print_message(message_with(kVertexGroup, kVertexLine, 'd'), i);
    print_message("X=%.4f  Y=%.4f  Z=%.4f\n", user.x, user.y, user.z);
  }
}

// ---- The facade ---------------------------------------------------------------------------

MultiLineFacade::MultiLineFacade() : EntityFacade(0) {
  // If there is no memory the facade stays without an implementation, and its methods answer with
  // their fallbacks.
  void* memory = object_alloc(sizeof(MultiLineImpl));
  if (memory) bind_impl(this, new (memory) MultiLineImpl(this));
}
// The caller provides the memory, which must be large enough and aligned for a MultiLineImpl.
MultiLineFacade::MultiLineFacade(void* impl_memory) : EntityFacade(0) {
  bind_impl(this, new (impl_memory) MultiLineImpl(this));
}
MultiLineFacade::MultiLineFacade(void* impl_memory, BuiltForReading) : EntityFacade(0) {
  bind_impl(this, new (impl_memory) MultiLineImpl(this, BuiltForReading{}));
}
RuntimeClass* MultiLineFacade::isA() const { return g_multi_line_class_desc; }
// The cast is not checked at run time; it holds because each constructor above binds a
// MultiLineImpl.
MultiLineImpl* MultiLineFacade::multiLineImpl() const { return static_cast<MultiLineImpl*>(heldImpl()); }

// The expression is evaluated only when there is an implementation. Otherwise operations answer
// StatusNullObject and queries a zero, null or default value.
#define TR_ML(expr, fallback) (multiLineImpl() ? multiLineImpl()->expr : fallback)
Status MultiLineFacade::setStyle(ObjectId id) { return TR_ML(setStyle(id), StatusNullObject); }
ObjectId MultiLineFacade::style() const { return TR_ML(style(), kNullId); }
void MultiLineFacade::setScale(double scale) {
  // A call without a result has no fallback to return, so the pointer is tested directly.
  if (multiLineImpl()) multiLineImpl()->setScale(scale);
}
double MultiLineFacade::scale() const { return TR_ML(scale(), 0.0); }
void MultiLineFacade::setJustification(int justification) {
  if (multiLineImpl()) multiLineImpl()->setJustification(justification);
}
int MultiLineFacade::justification() const { return TR_ML(justification(), 0); }
void MultiLineFacade::setNormal(const Vector3d& normal) {
  if (multiLineImpl()) multiLineImpl()->setNormal(normal);
}
Vector3d MultiLineFacade::normal() const { return TR_ML(normal(), Vector3d()); }
Plane3d MultiLineFacade::plane() const { return TR_ML(getPlane(), Plane3d()); }
int MultiLineFacade::isClosed() const { return TR_ML(isClosed(), 0); }
void MultiLineFacade::setSuppressStartCaps(int on) {
  if (multiLineImpl()) multiLineImpl()->setSuppressStartCaps(on);
}
int MultiLineFacade::suppressStartCaps() const { return TR_ML(suppressStartCaps(), 0); }
void MultiLineFacade::setSuppressEndCaps(int on) {
  if (multiLineImpl()) multiLineImpl()->setSuppressEndCaps(on);
}
int MultiLineFacade::suppressEndCaps() const { return TR_ML(suppressEndCaps(), 0); }
int MultiLineFacade::numVertices() const { return TR_ML(numVertices(), 0); }
Point3d MultiLineFacade::vertexAt(int index) const { return TR_ML(vertexAt(index), Point3d()); }
Status MultiLineFacade::appendVertex(const Point3d& point) { return TR_ML(appendVertex(point), StatusNullObject); }
Point3d MultiLineFacade::removeLastVertex() { return TR_ML(removeLastVertex(), Point3d()); }
Status MultiLineFacade::moveVertexAt(int index, const Point3d& point) {
  return TR_ML(moveVertexAt(index, point), StatusNullObject);
}
Status MultiLineFacade::closePath() { return TR_ML(closePath(), StatusNullObject); }
Status MultiLineFacade::deleteVertexNear(const Point3d& point) {
  return TR_ML(deleteVertexNear(point), StatusNullObject);
}
Status MultiLineFacade::cutElements(const Point3d& p1, const Point3d& p2, int all) {
  // The null parameters make cutElements look up both places from the points. Swapping p1 and p2
  // can matter when all is 0, because the element hit at p1 selects what is cut.
  return TR_ML(cutElements(p1, p2, all, nullptr, nullptr), StatusNullObject);
}
Status MultiLineFacade::weld(const Point3d& p1, const Point3d& p2) { return TR_ML(weld(p1, p2), StatusNullObject); }
Status MultiLineFacade::insertVertexAt(const Point3d& point) { return TR_ML(insertVertexAt(point), StatusNullObject); }
Status MultiLineFacade::closestPointTo(const Point3d& point, Point3d* out, int extend, int lines_only) const {
  return TR_ML(closestPointTo(point, out, extend, lines_only), StatusNullObject);
}
#undef TR_ML

RuntimeObject* create_multi_line_facade() { return create_entity_facade<MultiLineFacade, MultiLineImpl>(); }

}  // namespace tracery
