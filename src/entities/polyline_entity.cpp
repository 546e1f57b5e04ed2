/*
 * Implements a plane polyline: a chain of vertices that share one elevation and one normal, with
 * straight or bulged (arc) segments between them. PolylineImpl holds the values and the vertex
 * list, and moves them to and from the shared current-entity record, the binary form and the
 * tagged form; PolylineFacade forwards to it and adds the curve operations. Vertices stay in the
 * list as plain objects until the polyline has an id entry, and are opened and closed by id once
 * the list is in a database, so code that walks them must handle both states. Curve operations
 * first copy the vertices into a PlaneSegments snapshot, work in plane coordinates and convert
 * points to world coordinates at the end. Thickness and normal live in an optional block whose
 * layout bits must be updated together with its values.
 */
#include "entities/polyline_entity.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "entities/entity_geometry.h"
#include "entities/extruded_entity.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "foundation/tracer_kit.h"
#include "foundation/vector3.h"
#include "api/owned_object_iterator_facade.h"
#include "model/objects/entity_draw.h"
#include "model/objects/id_resolution.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "store/typed_values.h"
#include "serialization/serializer.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_serializer.h"

// A macro rather than a function, so that __FILE__ and __LINE__ name the place of the failing
// call. It does not return from the caller; each use decides for itself whether to go on.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

// writeTaggedBody files this text under group 100 and readTaggedBody looks for the same text
// before it takes any value, so changing it makes sections already written unreadable.
const char* const kPolylineSubclassMarker = "Polyline";

namespace {

// The group codes are shared by writeTaggedBody and readTaggedBody; a code changed here changes
// both directions at once and breaks the reading of existing data.
constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupFollow = 66;
constexpr int16_t kGroupElevationPoint = 10;
constexpr int16_t kGroupThickness = 39;
constexpr int16_t kGroupFlags = 70;
constexpr int16_t kGroupStartWidth = 40;
constexpr int16_t kGroupEndWidth = 41;
constexpr int16_t kGroupNormal = 210;
constexpr int16_t kGroupMeshWords[4] = {71, 72, 73, 74};
constexpr int16_t kGroupSmooth = 75;

// Fields of the optional block: thickness, stored normal, zero normal (no words).
enum Field { kThickness = 0, kNormal = 1, kZeroNormal = 2 };
// Indexed by Field, so the order and number of entries must match the enum. The zero normal takes
// no reals because its layout bit alone carries the whole value.
constexpr uint8_t kPolylineRealCounts[3] = {1, 3, 0};

// The flags a plane polyline keeps (8, 16 and 64 belong to other classes).
constexpr int16_t kPlaneFlagMask = kPolylineClosed | kPolylineCurveFit | kPolylineSplineFit | 32 |
                                   kPolylineContinuousLinetype;

// Null when the object's implementation is not a polyline vertex. Callers rely on that to pass
// over other entities in the list, so the result must be tested before use.
PolylineVertexImpl* vertex_impl(DbObjectFacade* object) {
  return dynamic_cast<PolylineVertexImpl*>(persistent_impl_of(object));
}

// The box in the plane of one bulged segment from a to b: its ends and the extreme points of
// its arc. Points in plane coordinates; z is the elevation.
void add_bulge_bounds(const Point3& a, const Point3& b, double bulge, double elevation, const Vector3d& normal,
                      EntityExtents* box) {
  // An arc can reach beyond its two ends only where it crosses one of the four axis directions
  // seen from its centre, so testing those four angles gives the exact box in the plane.
  Point3 centre;
  double radius = 0.0, start = 0.0, end = 0.0;
  bulge_to_arc(a, b, bulge, centre, radius, start, end);
  // Written as a negation so that a NaN radius leaves here too. Nothing is lost for the ends of
  // the segment, since geomExtents adds every vertex by itself.
  if (!(radius > 0.0) || !std::isfinite(radius)) return;
  double min_x = std::fmin(a.x, b.x), max_x = std::fmax(a.x, b.x);
  double min_y = std::fmin(a.y, b.y), max_y = std::fmax(a.y, b.y);
  // The sweep is brought to a value that is not negative, because an arc that passes angle 0 can
  // have an end angle smaller than its start angle.
  double sweep = end - start;
  while (sweep < 0.0) sweep += kTwoPi;
  // Example: centre (1, 0), radius 1, from 180 to 360 degrees. The direction 270 lies 90 past the
  // start, within the sweep of 180, and adds (1, -1), so min_y becomes -1. The direction 90 lies
  // 270 past the start and is skipped.
  for (int quarter = 0; quarter < 4; ++quarter) {
    const double angle = quarter * kHalfPi;
    double from_start = angle - start;
    while (from_start < 0.0) from_start += kTwoPi;
    while (from_start >= kTwoPi) from_start -= kTwoPi;
    if (from_start > sweep) continue;
    const double x = centre.x + radius * std::cos(angle);
    const double y = centre.y + radius * std::sin(angle);
    min_x = std::fmin(min_x, x);
    max_x = std::fmax(max_x, x);
    min_y = std::fmin(min_y, y);
    max_y = std::fmax(max_y, y);
  }
  // The four corners of the plane box contain the arc in world coordinates too.
  for (double x : {min_x, max_x}) {
    for (double y : {min_y, max_y}) {
      Point3d p(x, y, elevation);
      plane_to_world_point(normal, &p);
      extents_add_point(p, box);
    }
  }
}

}  // namespace

// ---- Construction -------------------------------------------------------------------------

PolylineImpl::PolylineImpl(DbObjectFacade* facade)
    : ComplexEntityImpl(facade), list_(facade), reals_(kPolylineRealCounts, 3) {}

PolylineImpl::~PolylineImpl() = default;

// ensureListOwner runs before the list is handed out; closeHook calls this method for that effect
// alone.
EntityList* PolylineImpl::ownedEntityList() {
  ensureListOwner(&list_);
  return &list_;
}

// The count follows the layout bits, so it changes whenever a thickness or a normal is added or
// dropped.
int PolylineImpl::subclassWordCount() const { return reals_.wordCount(layoutFlags()); }

// The normal has three stored states: the zero bit means (0, 0, 0), three reals mean those reals,
// and neither means the default normal. The zero bit is tested first, so that a zero normal is not
// mistaken for an absent one.
Vector3d PolylineImpl::storedNormal() const {
  if (layoutFlags() & OptionalReals::bitOf(kZeroNormal)) return Vector3d(0.0, 0.0, 0.0);
  if (const double* v = reals_.find(layoutFlags(), kNormal)) return Vector3d(v[0], v[1], v[2]);
  return kDefaultNormal;
}

// Brings the block to one of the three states that storedNormal reads. The default normal takes no
// room: both fields are dropped. For (0, 0, 0) the reals are dropped and the zero bit is set. For
// any other vector the reals are stored and the zero bit is cleared.
void PolylineImpl::storeNormalWords(const Vector3d& normal) {
  uint32_t bits = layoutFlags();
  const double words[3] = {normal.x, normal.y, normal.z};
  const bool stored = !is_zero_vector(normal) && !is_default_normal(normal);
  // The zero normal has no reals to copy, but put needs a pointer that is not null to tell
  // "present" from "remove"; the value behind it carries no meaning.
  const double none = 0.0;
  if (!reals_.put(&bits, kNormal, stored ? words : nullptr) ||
      !reals_.put(&bits, kZeroNormal, is_zero_vector(normal) ? &none : nullptr)) {
    report_formatted("polyline %p: no memory for its normal", static_cast<void*>(this));
    return;
  }
  // put changes the local copy of the bits, so they must be written back here; otherwise the
  // layout bits would no longer describe what the block holds.
  setSubclassBits(kEntitySubclassBits, bits);
}

// A thickness of 0 removes the field, and readers take an absent field as 0. The value arrives by
// copy, so a caller may compute it from the old word inside the block before put rearranges that
// block.
void PolylineImpl::storeThicknessWord(double thickness) {
  uint32_t bits = layoutFlags();
  if (!reals_.put(&bits, kThickness, thickness != 0.0 ? &thickness : nullptr)) {
    report_formatted("polyline %p: no memory for its thickness", static_cast<void*>(this));
    return;
  }
  setSubclassBits(kEntitySubclassBits, bits);
}

// ---- Own operations -----------------------------------------------------------------------

Status PolylineImpl::set(int curve_type, const std::vector<Point3d>& points, double elevation, int closed,
                         double start_width, double end_width, const std::vector<double>* bulges) {
  // A mismatch is reported but does not stop the call. Points without a bulge get 0, a straight
  // segment: with three points and two bulges the third vertex is straight. Surplus bulges are
  // ignored.
  if (bulges && bulges->size() != points.size()) TR_REPORT_STATUS("bulges for every point", StatusInvalidInput);
  setCurveType(curve_type);
  for (size_t i = 0; i < points.size(); ++i) {
    const double bulge = bulges && i < bulges->size() ? (*bulges)[i] : 0.0;
    PolylineVertexFacade* vertex = new_polyline_vertex(points[i], bulge, 0.0, 0.0, 0.0);
    if (!vertex) {
      TR_REPORT_STATUS("new_polyline_vertex", StatusOutOfMemory);
      continue;
    }
    const Status appended = appendVertex(vertex);
    if (appended != StatusOk) {
      TR_REPORT_STATUS("appendVertex", appended);
      // The list did not take the vertex, so it still belongs to this method and has to be deleted
      // here. After a successful append it must not be deleted.
      delete_runtime_object(vertex);
      continue;
    }
    // With an id entry the vertex has become a database object that is still open and must be
    // closed. Without one it stays in the list as a plain object, and there is nothing to close.
    if (idEntry()) {
      const Status closed_vertex = vertex->close();
      if (closed_vertex != StatusOk) TR_REPORT_STATUS("vertex->close()", closed_vertex);
    }
  }
  setElevation(elevation);
  setClosed(closed);
  setDefaultStartWidth(start_width);
  setDefaultEndWidth(end_width);
  return StatusOk;
}

// Derives the type from two fields: 1 is curve fit, 2 a quadratic and 3 a cubic spline, 0 none.
// The curve-fit bit wins if both fit bits are set. Splines need the smooth type as well to tell 2
// from 3; a spline bit with another smooth type asserts and counts as 0.
int PolylineImpl::curveType() const {
  checkOpen();
  if (flags_ & kPolylineCurveFit) return 1;
  if (flags_ & kPolylineSplineFit) {
    if (smooth_ == kSmoothQuadratic) return 2;
    if (smooth_ == kSmoothCubic) return 3;
    TR_ASSERT(smooth_ == kSmoothQuadratic || smooth_ == kSmoothCubic);
    return 0;
  }
  return 0;
}

// Sets the fit bits and the smooth type together, which is the pairing curveType reads back.
void PolylineImpl::setCurveType(int type) {
  beginModify(1, 1, kUndoKindImage);
  smooth_ = 0;
  // Clears both fit bits and bit 32, and keeps the closed and linetype bits. A closed cubic spline
  // set to type 1 thus ends as closed plus curve fit, with smooth type 0.
  flags_ &= (kPolylineClosed | kPolylineContinuousLinetype);
  switch (type) {
    case 0: break;
    case 1: flags_ |= kPolylineCurveFit; break;
    case 2:
      flags_ |= kPolylineSplineFit;
      smooth_ = kSmoothQuadratic;
      break;
    case 3:
      flags_ |= kPolylineSplineFit;
      smooth_ = kSmoothCubic;
      break;
    // The old type has already been cleared, so a value outside 0 to 3 leaves the polyline with
    // type 0. PolylineFacade::setFitKind refuses such values before they get here.
    default: TR_ASSERT(type >= 0 && type <= 3); break;
  }
}

int PolylineImpl::isClosed() const {
  checkOpen();
  return (flags_ & kPolylineClosed) ? 1 : 0;
}

void PolylineImpl::setClosed(int flag) {
  // As in the other setters, beginModify comes before the field is touched, so that the change is
  // announced while the old value is still in place.
  beginModify(1, 1, kUndoKindImage);
  if (flag) flags_ |= kPolylineClosed;
  else flags_ &= static_cast<int16_t>(~kPolylineClosed);
}

int16_t PolylineImpl::flags() const {
  checkOpen();
  return flags_;
}

int16_t PolylineImpl::smoothType() const {
  checkOpen();
  return smooth_;
}

double PolylineImpl::defaultStartWidth() const {
  checkOpen();
  return default_start_;
}
void PolylineImpl::setDefaultStartWidth(double width) {
  beginModify(1, 1, kUndoKindImage);
  default_start_ = width;
}
double PolylineImpl::defaultEndWidth() const {
  checkOpen();
  return default_end_;
}
void PolylineImpl::setDefaultEndWidth(double width) {
  beginModify(1, 1, kUndoKindImage);
  default_end_ = width;
}
// One elevation serves the whole chain. The methods that build points from vertices put it in
// place of the vertex's own z, so setting it moves all of them at once.
double PolylineImpl::elevation() const {
  checkOpen();
  return elevation_;
}
void PolylineImpl::setElevation(double elevation) {
  beginModify(1, 1, kUndoKindImage);
  elevation_ = elevation;
}
// The thickness has no member of its own: an absent field in the optional block means 0.
double PolylineImpl::thickness() const {
  checkOpen();
  const double* t = reals_.find(layoutFlags(), kThickness);
  return t ? *t : 0.0;
}
void PolylineImpl::setThickness(double thickness) {
  beginModify(1, 1, kUndoKindImage);
  storeThicknessWord(thickness);
}
Vector3d* PolylineImpl::normal(Vector3d* out) const {
  checkOpen();
  *out = storedNormal();
  return out;
}
void PolylineImpl::setNormal(const Vector3d& normal) {
  beginModify(1, 1, kUndoKindImage);
  storeNormalWords(normal);
}
// Gives 0 or 1, unlike the facade's isLinetypeContinuous, which answers with the flag's own value.
int PolylineImpl::hasFlag128() const {
  checkOpen();
  return (flags_ & kPolylineContinuousLinetype) ? 1 : 0;
}
void PolylineImpl::setFlag128() {
  beginModify(1, 1, kUndoKindImage);
  flags_ |= kPolylineContinuousLinetype;
}
void PolylineImpl::clearFlag128() {
  beginModify(1, 1, kUndoKindImage);
  flags_ &= static_cast<int16_t>(~kPolylineContinuousLinetype);
}

// ---- Vertices -----------------------------------------------------------------------------

Status PolylineImpl::appendVertexWithId(ObjectId* out, DbObjectFacade* vertex) {
  beginModify(0, 0, kUndoKindImage);
  *out = kNullId;
  if (!idEntry()) return StatusNoDatabase;
  const Status owned = ensureListOwner(&list_);
  if (owned != StatusOk) return owned;
  return list_.appendNew(out, vertex);
}

// Chooses the path by the id entry: with one the vertex joins the database and its new id is
// dropped, without one the list keeps the object itself.
Status PolylineImpl::appendVertex(DbObjectFacade* vertex) {
  if (idEntry()) {
    ObjectId scratch;
    return appendVertexWithId(&scratch, vertex);
  }
  beginModify(0, 0, kUndoKindImage);
  return list_.appendInMemory(vertex);
}

Status PolylineImpl::openVertex(DbObjectFacade** out, ObjectId id, int mode, int flag) {
  if (id.isNull()) return StatusNullId;
  // The flag is raised just for the duration of the open and taken down whatever its result, so
  // that it does not affect later opens.
  complex_flags_ |= kComplexOpeningSequenceEnd;
  const Status status = open_object_live(out, id, mode, flag);
  complex_flags_ &= static_cast<uint16_t>(~kComplexOpeningSequenceEnd);
  // An erased vertex is not a live entity of the chain.
  return status == StatusOpenRefused ? StatusNotAnEntity : status;
}

// listedIds takes a list that is not const, which is why the const of this method is cast away for
// the call.
std::vector<ObjectId> PolylineImpl::vertexIds() const {
  return listedIds(&const_cast<PolylineImpl*>(this)->list_);
}

// Appends to both vectors in step, so callers pass them empty, and bulges[i] describes the segment
// that starts at points[i]. The positions stay in plane coordinates, with the elevation as z.
void PolylineImpl::planeVertices(std::vector<Point3d>* points, std::vector<double>* bulges) const {
  checkOpen();
  forEachVertex([&](PolylineVertexImpl* v) {
    Point3d p;
    v->position(&p);
    p.z = elevation_;
    points->push_back(p);
    bulges->push_back(v->bulge());
    return true;
  });
}

// The inverse of worldToPlane; both use the stored normal, so a point taken through one and back
// through the other must not have setNormal called in between.
Point3d PolylineImpl::planeToWorld(const Point3d& point) const {
  Point3d out = point;
  plane_to_world_point(storedNormal(), &out);
  return out;
}

Point3d PolylineImpl::worldToPlane(const Point3d& point) const {
  Point3d out = point;
  world_to_plane_point(storedNormal(), &out);
  return out;
}

// Calls fn on each polyline vertex in list order until fn returns false. The pointer given to fn
// is not to be kept: in a database the vertex is closed again as soon as fn returns.
template <class Fn>
void PolylineImpl::forEachVertex(Fn fn) const {
  // Objects kept in memory are used as they are, without open or close, by following the chain of
  // next objects.
  if (!list_.inDatabase()) {
    // Vertices kept as objects before the polyline joins a database.
    for (DbObjectFacade* object = list_.firstObject(); object; object = entity_next_object(object)) {
      if (PolylineVertexImpl* v = vertex_impl(object)) {
        if (!fn(v)) return;
      }
    }
    return;
  }
  for (ObjectId id : vertexIds()) {
    DbObjectFacade* object = nullptr;
    // Opened with mode 0, where transformBy uses 1 to change vertices. A vertex that cannot be
    // opened is passed over, so callers may see fewer vertices than the list names.
    if (open_object(&object, id, 0, 0) != StatusOk) continue;
    const bool go_on = vertex_impl(object) ? fn(vertex_impl(object)) : true;
    // The close comes before the test of go_on, so that a walk stopped early does not leave its
    // last vertex open.
    const Status closed = object->close();
    if (closed != StatusOk) TR_REPORT_STATUS("vertex->close()", closed);
    if (!go_on) return;
  }
}

// Reads the position first, then replaces z by the elevation, and converts to world coordinates
// last; the conversion needs the final z, so the order matters.
Point3d* PolylineImpl::vertexWorldPosition(Point3d* out, const PolylineVertexImpl* vertex) const {
  checkOpen();
  vertex->position(out);
  out->z = elevation_;
  plane_to_world_point(storedNormal(), out);
  return out;
}

// ---- Curve operations ---------------------------------------------------------------------

Status PolylineImpl::closestPointTo(const Point3d& point, Point3d* out, int) const {
  checkOpen();
  const int type = curveType();
  // Splines are refused because their curve does not run along the stored vertices. Type 1 goes on
  // as a chain of the stored vertices and their bulges.
  if (type == 2 || type == 3) return StatusNotImplemented;
  if (type != 0 && type != 1) return StatusInvalidInput;
  struct Corner {
    Point3 p;
    double bulge;
  };
  // The corners are copied first, so that no vertex is open while the distances are computed.
  std::vector<Corner> corners;
  forEachVertex([&](PolylineVertexImpl* v) {
    Point3d p;
    v->position(&p);
    corners.push_back({Point3{p.x, p.y, elevation_}, v->bulge()});
    return true;
  });
  if (corners.size() < 2) return StatusNotApplicable;
  const Vector3d n = storedNormal();
  bool found = false;
  double best = 0.0;
  for (size_t i = 0; i + 1 < corners.size(); ++i) {
    const Corner& a = corners[i];
    const Corner& b = corners[i + 1];
    Point3d candidate;
    // The bulge of a vertex describes the segment leaving it, so a decides between arc and line,
    // and the last corner's bulge plays no part in this loop.
    if (std::fabs(a.bulge) > kPolylineSmallTolerance) {
      Point3 centre;
      double radius = 0.0, start = 0.0, end = 0.0;
      bulge_to_arc(a.p, b.p, a.bulge, centre, radius, start, end);
      // The centre was found in plane coordinates, while the point to measure from is in world
      // coordinates, so the centre is converted before the arc is built. The line branch converts
      // its two ends for the same reason.
      Point3d c = Point3d::fromPoint3(centre);
      plane_to_world_point(n, &c);
      const Vector3d unit = n.normal();
      candidate = CircArc3d(c, unit, unit.perpendicular(), radius, start, end).closestPointTo(point);
    } else {
      Point3d p = Point3d::fromPoint3(a.p);
      Point3d q = Point3d::fromPoint3(b.p);
      plane_to_world_point(n, &p);
      plane_to_world_point(n, &q);
      candidate = LineSeg3d(p, q).closestPointTo(point);
    }
    const double d = candidate.distanceTo(point);
    // The strict comparison lets the earliest of equally near segments win.
    if (!found || d < best) {
      found = true;
      best = d;
      *out = candidate;
    }
  }
  return StatusOk;
}

// ---- Entity operations --------------------------------------------------------------------

Status PolylineImpl::geomExtents(EntityExtents* out) const {
  checkOpen();
  const Vector3d n = storedNormal();
  // Starts from the caller's box, so a polyline without readable vertices hands it back unchanged.
  // The first vertex replaces it by an empty box, so earlier contents are not merged into the
  // result.
  EntityExtents box = *out;
  bool any = false;
  Point3 first{};
  Point3 previous{};
  double previous_bulge = 0.0;
  double widest = std::max(std::fabs(defaultStartWidth()), std::fabs(defaultEndWidth()));
  // Each arc is added when its second end is reached: the bulge comes from the previous vertex,
  // and both ends have to be known.
  forEachVertex([&](PolylineVertexImpl* v) {
    Point3d p;
    v->position(&p);
    const Point3 here{p.x, p.y, elevation_};
    Point3d world = Point3d::fromPoint3(here);
    plane_to_world_point(n, &world);
    if (!any) {
      box = empty_extents();
      any = true;
      first = here;
    } else if (std::fabs(previous_bulge) > kPolylineSmallTolerance) {
      add_bulge_bounds(previous, here, previous_bulge, elevation_, n, &box);
    }
    extents_add_point(world, &box);
    previous = here;
    previous_bulge = v->bulge();
    widest = std::max({widest, std::fabs(v->startWidth()), std::fabs(v->endWidth())});
    return true;
  });
  // The closing segment of a closed polyline may be an arc as well.
  if (any && (flags_ & kPolylineClosed) && std::fabs(previous_bulge) > kPolylineSmallTolerance)
    add_bulge_bounds(previous, first, previous_bulge, elevation_, n, &box);
  // A wide polyline's band reaches half its width beside the centre line, within its plane: along
  // each world axis at most half the width times the length of that axis's share of the plane.
  if (any && widest > 0.0) {
    Vector3 nx{n.x, n.y, n.z};
    Vector3 ax;
    if (arbitrary_axis(ax, nx) == 0) {
      // ay is the cross product of the normal and ax, the second axis of the plane. With normal
      // (0, 0, 1) and ax (1, 0, 0) it is (0, 1, 0), and the reach is (1, 1, 0): a width of 2
      // widens the box by 1 in x and in y and leaves z alone.
      const Vector3 ay{n.y * ax.z - n.z * ax.y, n.z * ax.x - n.x * ax.z, n.x * ax.y - n.y * ax.x};
      const double reach[3] = {std::hypot(ax.x, ay.x), std::hypot(ax.y, ay.y), std::hypot(ax.z, ay.z)};
      for (int i = 0; i < 3; ++i) {
        box.min[i] -= widest / 2.0 * reach[i];
        box.max[i] += widest / 2.0 * reach[i];
      }
    }
  }
  const double t = reals_.find(layoutFlags(), kThickness) ? *reals_.find(layoutFlags(), kThickness) : 0.0;
  if (any && t != 0.0) {
    // The thickness sweeps the outline along the normal. Adding both shifted corners extends the
    // box over the far side; a negative thickness extends it the other way.
    const Vector3d lift = n.times(t);
    const Point3d lo = Point3d::fromXyz(box.min) + lift;
    const Point3d hi = Point3d::fromXyz(box.max) + lift;
    extents_add_point(lo, &box);
    extents_add_point(hi, &box);
  }
  *out = box;
  return StatusOk;
}

// Works in three steps: open all vertices, transform them from the old plane to the new one, then
// close them and scale the polyline's own values.
Status PolylineImpl::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  // With any other matrix a circular arc could become elliptical, which a bulge cannot describe.
  if (!matrix.isUniformlyScaledOrthogonal()) return StatusMatrixRefused;
  // Every vertex is opened first, so that a vertex that cannot be opened leaves the whole
  // polyline as it was.
  std::vector<DbObjectFacade*> opened;
  std::vector<PolylineVertexImpl*> vertices;
  // Closes every opened vertex even after one close has failed, and gives the first failing
  // status. In the database case it must run on every way out once vertices have been opened.
  auto close_all = [&]() {
    Status first = StatusOk;
    for (DbObjectFacade* object : opened) {
      const Status closed = object->close();
      if (closed != StatusOk && first == StatusOk) first = closed;
    }
    return first;
  };
  if (list_.inDatabase() || idEntry()) {
    for (ObjectId id : vertexIds()) {
      DbObjectFacade* object = nullptr;
      // Mode 1 opens for writing. If one vertex is refused, those opened before it are closed
      // again, and neither the normal nor any position has been touched yet.
      const Status status = openVertex(&object, id, 1);
      if (status != StatusOk) {
        close_all();
        return status;
      }
      opened.push_back(object);
      // This may push a null pointer for an object that is not a polyline vertex; the transform
      // loop skips those, while the object itself is still closed through opened.
      vertices.push_back(vertex_impl(object));
    }
  } else {
    for (DbObjectFacade* object = list_.firstObject(); object; object = entity_next_object(object))
      vertices.push_back(vertex_impl(object));
  }
  // Copied before storeNormalWords overwrites it, because every vertex needs the old plane to
  // leave and the new one to enter.
  const Vector3d old_normal = storedNormal();
  Vector3d new_normal;
  transformed_normal(&new_normal, matrix, old_normal);
  storeNormalWords(new_normal);
  bool first = true;
  double first_z = 0.0;
  for (PolylineVertexImpl* v : vertices) {
    if (!v) continue;
    // elevation_ must still hold the old value throughout this loop, as the vertices are lifted
    // from the old plane by it. That is why the new elevation is gathered in first_z and stored
    // after the loop.
    v->transformInPlane(matrix, old_normal, new_normal, elevation_);
    if (first) {
      Point3d p;
      v->position(&p);
      first_z = p.z;
      first = false;
    }
  }
  const Status closed = close_all();
  elevation_ = first_z;
  // Widths within the tolerance of 0 are left as they are, and so is a thickness that small or
  // absent.
  if (std::fabs(default_start_) > kPolylineSmallTolerance) default_start_ = matrix_scale_factor(matrix, default_start_);
  if (std::fabs(default_end_) > kPolylineSmallTolerance) default_end_ = matrix_scale_factor(matrix, default_end_);
  const double* t = reals_.find(layoutFlags(), kThickness);
  if (t && std::fabs(*t) > kPolylineSmallTolerance) storeThicknessWord(matrix_scale_factor(matrix, *t));
  return closed;
}

// ---- The current-entity record ------------------------------------------------------------

int PolylineImpl::commitAsCurrent(int argument) {
  // The parts are named before anything else becomes current: from then on this object is
  // not the current entity and is not touched again.
  const std::vector<ObjectId> vertices = vertexIds();
  const ObjectId end = sequenceEndId();
  // When the base refuses, no vertex has been made current, and 0 tells the caller that nothing of
  // the chain followed.
  if (!EntityImpl::commitAsCurrent(argument)) return 0;
  const EntityDrawHooks& hooks = g_entity_draw_hooks;
  // Without the hook the vertices cannot be made current; the polyline itself has been committed,
  // so this counts as success.
  if (!hooks.make_current) return 1;
  for (const ObjectId& vertex : vertices) {
    // Answers 0 on success. A vertex that fails is reported and skipped, because committing then
    // would work on whatever entity is still current.
    if (hooks.make_current(vertex) != 0) {
      report_assertion("a vertex of the polyline can be read", __FILE__, __LINE__);
      continue;
    }
    hooks.commit_current(argument);
  }
  // The sequence end comes after all the vertices because it closes the chain.
  if (!end.isNull() && hooks.make_current(end) == 0) hooks.commit_current(argument);
  return 1;
}

// Fills the shared g_current_entity, which other entities use too. The base fields go in first,
// then every field of a polyline, including those it has no use for.
int PolylineImpl::storeToCoreRecord() {
  storeCommonToCore();
  EntityRecord& record = g_current_entity;
  record.polyline_flags = static_cast<uint16_t>(flags_);
  record.fit_type = smooth_;
  record.start_width = default_start_;
  record.end_width = default_end_;
  const double* t = reals_.find(layoutFlags(), kThickness);
  record.thickness = t ? *t : 0.0;
  record.elevation = elevation_;
  record.extrusion = storedNormal().toVector3();
  // A plane polyline has no mesh, and these are set to 0 so that values left by an earlier entity
  // do not remain in the shared record.
  record.mesh_counts[0] = record.mesh_counts[1] = 0;
  record.mesh_densities[0] = record.mesh_densities[1] = 0;
  record.follow_flag = 1;
  // An erased polyline is marked by the negative of its type code, and the same signed value is
  // returned.
  record.type = isErased() ? static_cast<int16_t>(-kCorePolyline) : kCorePolyline;
  return record.type;
}

// The reverse of storeToCoreRecord. Thickness and normal pass through their store functions, so
// that 0 and the default normal take no room in the optional block.
Status PolylineImpl::loadFromCoreRecord() {
  const Status status = loadCommonFromCore();
  if (status != StatusOk) return status;
  const EntityRecord& record = g_current_entity;
  // The mask drops the bits of other classes: a record flagged closed plus 8 is kept as closed
  // alone.
  flags_ = static_cast<int16_t>(record.polyline_flags) & kPlaneFlagMask;
  smooth_ = record.fit_type;
  default_start_ = record.start_width;
  default_end_ = record.end_width;
  elevation_ = record.elevation;
  storeThicknessWord(record.thickness);
  storeNormalWords(Vector3d::fromVector3(record.extrusion));
  // A new polyline of the core: its vertices and sequence end are appended next.
  if (sequenceEndId().isNull()) setSubEntitiesFollow(record.follow_flag);
  return StatusOk;
}

// ---- Filing -------------------------------------------------------------------------------

Status PolylineImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  // An id-mapping filer gets the references alone, without the values.
  if (filer->kind() != kSerializerKindIdMapping) {
    filer->writeInt16(flags_);
    filer->writeInt16(smooth_);
    filer->writeReal(default_start_);
    filer->writeReal(default_end_);
    const double* t = reals_.find(layoutFlags(), kThickness);
    filer->writeReal(t ? *t : 0.0);
    filer->writeReal(elevation_);
    const Vector3d n = storedNormal();
    const double normal[3] = {n.x, n.y, n.z};
    filer->writeVector3d(normal);
  }
  ensureListOwner(&list_);
  if (list_.inDatabase()) {
    list_.write(filer);
  } else {
    // Without a database there are no ids to name. Two null references stand in for first and
    // last, after the extra boolean of a page file, so that the reader finds as many items as it
    // expects.
    const ObjectId none;
    if (filer->kind() == kSerializerKindPageFile) filer->writeBool(0);
    filer->writeWeakRef(&none);
    filer->writeWeakRef(&none);
  }
  writeSequenceEnd(filer);
  return filer->status();
}

// Reads everything into locals first and assigns it only when all of it, references included, has
// been read, so a cut or refused body leaves the polyline's own fields as they were.
Status PolylineImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  int16_t flags = 0, smooth = 0;
  double start = 0.0, end = 0.0, thick = 0.0, elevation = 0.0;
  double normal[3] = {0.0, 0.0, 1.0};
  const bool values = filer->kind() != kSerializerKindIdMapping;
  if (values) {
    filer->readInt16(&flags);
    filer->readInt16(&smooth);
    filer->readReal(&start);
    filer->readReal(&end);
    filer->readReal(&thick);
    filer->readReal(&elevation);
    filer->readVector3d(normal);
    if (filer->status() != StatusOk) return filer->status();
    // Refuses infinities and NaN before they reach the geometry, where they would spread into
    // every point and length.
    for (double v : {start, end, thick, elevation, normal[0], normal[1], normal[2]})
      if (!std::isfinite(v)) return StatusInvalidInput;
  }
  ObjectId first, last;
  // Page files carry one boolean ahead of the references. Its value is not used, but it must be
  // read, or the references after it would be taken from the wrong place.
  if (filer->kind() == kSerializerKindPageFile) {
    int displayed = 0;
    filer->readBool(&displayed);
  }
  filer->readWeakRef(&first);
  filer->readWeakRef(&last);
  ObjectId end_id;
  if (filer->status() != StatusOk) return filer->status();
  // The kind of filer decides how the sequence end is named: a raw id in a page file, an owning
  // reference otherwise.
  const Status end_status = filer->kind() == kSerializerKindPageFile ? filer->readRawId(&end_id)
                                                                     : filer->readOwningStrongRef(&end_id);
  if (end_status != StatusOk || filer->status() != StatusOk) return filer->status();
  // An id-mapping pass read no values, so the locals still hold their defaults and must not
  // overwrite the polyline; the list ends are set in both cases.
  if (values) {
    flags_ = flags & kPlaneFlagMask;
    smooth_ = smooth;
    default_start_ = start;
    default_end_ = end;
    elevation_ = elevation;
    storeThicknessWord(thick);
    storeNormalWords(Vector3d::fromXyz(normal));
  }
  ensureListOwner(&list_);
  list_.setFirst(first);
  list_.setLast(last);
  // The reference names the sequence end kept in the file.
  if (!end_id.isNull()) setSequenceEndId(end_id);
  return StatusOk;
}

// Leaves out what the reader would assume anyway, unless the filer asks for every value. An open
// polyline without fit, widths, thickness or a normal of its own files just groups 100, 66 and 10.
Status PolylineImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  const bool every = filer->fileEveryValue() != 0;
  filer->writeText(kGroupMarker, kPolylineSubclassMarker);
  filer->writeInt16(kGroupFollow, 1);
  // Group 10 carries the elevation as the z of a point whose x and y are 0; the reader takes z and
  // ignores the rest.
  const double origin[3] = {0.0, 0.0, elevation_};
  filer->writePoint3d(kGroupElevationPoint, origin, -1);
  const double* t = reals_.find(layoutFlags(), kThickness);
  // A thickness of 0 is left out even when every value is asked for.
  if (t && *t != 0.0) filer->writeReal(kGroupThickness, *t, -1);
  if (every || flags_ != 0) filer->writeInt16(kGroupFlags, flags_);
  if (every || default_start_ != 0.0) filer->writeReal(kGroupStartWidth, default_start_, -1);
  if (every || default_end_ != 0.0) filer->writeReal(kGroupEndWidth, default_end_, -1);
  const Vector3d n = storedNormal();
  if (every || !is_default_normal(n)) {
    const double normal[3] = {n.x, n.y, n.z};
    filer->writeVector3d(kGroupNormal, normal, -1);
  }
  if (every) {
    for (int16_t code : kGroupMeshWords) filer->writeInt16(code, 0);
    filer->writeInt16(kGroupSmooth, smooth_);
  } else if (smooth_ != 0) {
    filer->writeInt16(kGroupSmooth, smooth_);
  }
  return filer->status();
}

// The reader takes the polyline's own section back (absent groups keep their defaults). Values
// that are not finite numbers refuse the section and leave the polyline as it was.
Status PolylineImpl::readTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::readTaggedBody(filer);
  if (base != StatusOk) return base;
  // When the marker is not taken the polyline keeps its values, and the filer's status tells
  // whether that was an error.
  if (!take_subclass_marker(filer, kPolylineSubclassMarker)) return filer->status();
  int16_t flags = 0, smooth = 0;
  double start = 0.0, end = 0.0, thick = 0.0, elevation = 0.0;
  Vector3d normal = kDefaultNormal;
  TypedValue pair{};
  while (filer->readPair(&pair) == StatusOk) {
    // These codes begin something that is not this section. The pair is pushed back so that the
    // next reader gets it; without that the following marker would be lost.
    if (pair.code == kGroupMarker || pair.code == 0 || pair.code == -9999) {
      filer->pushBack();
      break;
    }
    switch (pair.code) {
      case kGroupElevationPoint: elevation = pair.value.point[2]; break;
      case kGroupThickness: thick = pair.value.real; break;
      case kGroupFlags: flags = pair.value.int16; break;
      case kGroupStartWidth: start = pair.value.real; break;
      case kGroupEndWidth: end = pair.value.real; break;
      case kGroupNormal: normal = Vector3d::fromXyz(pair.value.point); break;
      case kGroupSmooth: smooth = pair.value.int16; break;
      // Other groups, such as 66 and the mesh words 71 to 74, are read and dropped.
      default: break;
    }
  }
  if (filer->status() != StatusOk) return filer->status();
  for (double v : {start, end, thick, elevation, normal.x, normal.y, normal.z})
    if (!std::isfinite(v)) return StatusInvalidInput;
  // Announced only after the section has been read and checked, so a refused section does not
  // record a change.
  beginModify(1, 1, kUndoKindImage);
  // The mask drops foreign bits, as in the other two loaders, so flags_ obeys one rule whichever
  // way it was read.
  flags_ = flags & kPlaneFlagMask;
  smooth_ = smooth;
  default_start_ = start;
  default_end_ = end;
  elevation_ = elevation;
  storeThicknessWord(thick);
  storeNormalWords(normal);
  return StatusOk;
}

// ---- The facade ---------------------------------------------------------------------------

PolylineFacade::PolylineFacade() : CurveFacade(0) {
  void* memory = object_alloc(sizeof(PolylineImpl));
  if (memory) bind_impl(this, new (memory) PolylineImpl(this));
}

RuntimeClass* PolylineFacade::isA() const { return g_polyline_class_desc; }

PolylineImpl* PolylineFacade::polylineImpl() const { return static_cast<PolylineImpl*>(heldImpl()); }

Status PolylineFacade::closeHook() {
  PolylineImpl* impl = polylineImpl();
  // A polyline that is not open for writing closes without any work on its sequence end.
  if (!impl || !impl->isWriteEnabled()) return StatusOk;
  // Called for its effect, not its result: the list's owner is set before closeSequence works on
  // the chain.
  impl->ownedEntityList();
  impl->closeSequence();
  return StatusOk;
}

int PolylineFacade::isClosedCurve() const { return polylineImpl() ? polylineImpl()->isClosed() : 0; }
int PolylineFacade::liesInPlane() const { return polylineImpl() ? 1 : 0; }
Status PolylineFacade::nearestPoint(const Point3d& point, Point3d* out, int extend) const {
  // The extend argument is passed on, but closestPointTo does not use it.
  return polylineImpl() ? polylineImpl()->closestPointTo(point, out, extend) : StatusNullObject;
}

// Copies the arrays into vectors for PolylineImpl::set. A null bulges stays null there, which
// means straight segments and skips the check of the counts.
PolylineFacade::PolylineFacade(int fit_kind, const ValueArray<Point3d>& points, double elevation, int closed,
                               double start_width, double end_width, const ValueArray<double>* bulges)
    : PolylineFacade() {
  PolylineImpl* impl = polylineImpl();
  if (!impl) return;
  std::vector<Point3d> positions;
  for (int i = 0; i < points.length(); ++i) positions.push_back(points[i]);
  std::vector<double> bulge_values;
  if (bulges)
    for (int i = 0; i < bulges->length(); ++i) bulge_values.push_back((*bulges)[i]);
  impl->set(fit_kind, positions, elevation, closed, start_width, end_width, bulges ? &bulge_values : nullptr);
}

// ---- Curve operations of the segments ------------------------------------------------------

namespace {

// A copy of the chain in plane coordinates, with no vertex left open. Segment i runs from point i
// to the next one and has the bulge of point i; i must be below count().
struct PlaneSegments {
  std::vector<Point3d> points;
  std::vector<double> bulges;
  bool closed = false;
  int count() const {
    const int n = static_cast<int>(points.size());
    // Four points give 4 segments when closed and 3 when open; a single point gives none. Two
    // points closed give 2, there and back.
    return n < 2 ? 0 : (closed ? n : n - 1);
  }
  const Point3d& start(int i) const { return points[static_cast<size_t>(i)]; }
  // The remainder leads the closing segment back to the first point: with four points, segment 3
  // ends at point (3 + 1) % 4 = 0.
  const Point3d& end(int i) const { return points[static_cast<size_t>((i + 1) % points.size())]; }
  double bulge(int i) const { return bulges[static_cast<size_t>(i)]; }
};

// False for a missing implementation or an empty chain, which the curve methods turn into
// StatusInvalidInput. After true, polylineImpl() can be used without a further test, but count()
// may still be 0, for a lone vertex.
bool read_segments(const PolylineImpl* impl, PlaneSegments* out) {
  if (!impl) return false;
  impl->planeVertices(&out->points, &out->bulges);
  out->closed = impl->isClosed() != 0;
  return !out->points.empty();
}

// The included angle of a bulge (counter-clockwise positive) and the arc's centre and radius.
struct BulgeArc {
  double angle, radius, start_angle;
  double cx, cy;
};
// The bulge is the tangent of a quarter of the included angle, and the centre lies on the
// perpendicular through the chord's middle. From (0, 0) to (2, 0) with bulge 0.5 the offset is
// 0.375, the centre (1, 0.75), the radius 1.25 and the angle about 1.855. A negative bulge puts
// the centre on the other side. The bulge must not be 0, since it divides.
BulgeArc bulge_arc(const Point3d& a, const Point3d& b, double bulge) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double offset = (1.0 - bulge * bulge) / (4.0 * bulge);
  BulgeArc arc;
  arc.angle = 4.0 * std::atan(bulge);
  arc.cx = a.x + dx / 2.0 - dy * offset;
  arc.cy = a.y + dy / 2.0 + dx * offset;
  arc.radius = std::hypot(a.x - arc.cx, a.y - arc.cy);
  arc.start_angle = std::atan2(a.y - arc.cy, a.x - arc.cx);
  return arc;
}

// Has to be asked before bulge_arc: it keeps out bulges near 0, which would divide by almost
// nothing, and coincident ends, which have no chord to build an arc on.
bool is_straight(const Point3d& a, const Point3d& b, double bulge) {
  return std::fabs(bulge) < kPolylineSmallTolerance || (a.x == b.x && a.y == b.y);
}

double segment_length(const Point3d& a, const Point3d& b, double bulge) {
  if (is_straight(a, b, bulge)) return std::hypot(b.x - a.x, b.y - a.y);
  const BulgeArc arc = bulge_arc(a, b, bulge);
  // Bulge 1 over a chord of 2 is a half circle of radius 1, so its length is pi. The absolute
  // value is needed because clockwise arcs have a negative angle.
  return arc.radius * std::fabs(arc.angle);
}

// t runs from 0 at a to 1 at b, evenly along the line or the arc, which lets lengths be split in
// proportion to t. For (0, 0) to (2, 0) with bulge 1, t = 0.5 gives the angle 270 degrees and the
// point (1, -1).
Point3d segment_point(const Point3d& a, const Point3d& b, double bulge, double t) {
  if (is_straight(a, b, bulge)) return Point3d(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z);
  const BulgeArc arc = bulge_arc(a, b, bulge);
  const double angle = arc.start_angle + t * arc.angle;
  return Point3d(arc.cx + arc.radius * std::cos(angle), arc.cy + arc.radius * std::sin(angle), a.z);
}

}  // namespace

Status PolylineFacade::parameterAtStart(double* out) const {
  PlaneSegments s;
  if (!read_segments(polylineImpl(), &s)) return StatusInvalidInput;
  *out = 0.0;
  return StatusOk;
}
// Each segment takes a parameter range of 1, so the end parameter is the segment count, and 0 for
// a lone vertex.
Status PolylineFacade::parameterAtEnd(double* out) const {
  PlaneSegments s;
  if (!read_segments(polylineImpl(), &s)) return StatusInvalidInput;
  *out = s.count();
  return StatusOk;
}
Status PolylineFacade::pointAtStart(Point3d* out) const {
  PlaneSegments s;
  if (!read_segments(polylineImpl(), &s)) return StatusInvalidInput;
  *out = polylineImpl()->planeToWorld(s.points.front());
  return StatusOk;
}
// A closed polyline ends where it starts, at the first vertex.
Status PolylineFacade::pointAtEnd(Point3d* out) const {
  PlaneSegments s;
  if (!read_segments(polylineImpl(), &s)) return StatusInvalidInput;
  *out = polylineImpl()->planeToWorld(s.closed ? s.points.front() : s.points.back());
  return StatusOk;
}
Status PolylineFacade::pointForParameter(double parameter, Point3d* out) const {
  PlaneSegments s;
  if (!read_segments(polylineImpl(), &s)) return StatusInvalidInput;
  const int n = s.count();
  // The negated form also refuses a NaN parameter, which an ordinary range test would let through.
  if (!(parameter >= 0.0 && parameter <= n)) return StatusInvalidInput;
  if (n == 0) {
    *out = polylineImpl()->planeToWorld(s.points.front());
    return StatusOk;
  }
  // At the very end the parameter equals n, one past the last segment. The minimum keeps it in
  // segment n - 1 with t = 1: for three segments, 3.0 becomes segment 2, t = 1.
  const int i = std::min(static_cast<int>(parameter), n - 1);
  *out = polylineImpl()->planeToWorld(segment_point(s.start(i), s.end(i), s.bulge(i), parameter - i));
  return StatusOk;
}
// Adds whole segments up to the parameter and then a share of the last one: 2.5 gives segments 0
// and 1 plus half of segment 2. The share is exact for arcs as well, since t runs evenly along
// them.
Status PolylineFacade::lengthToParameter(double parameter, double* out) const {
  PlaneSegments s;
  if (!read_segments(polylineImpl(), &s)) return StatusInvalidInput;
  const int n = s.count();
  if (!(parameter >= 0.0 && parameter <= n)) return StatusInvalidInput;
  double length = 0.0;
  for (int i = 0; i < n && i < parameter; ++i) {
    const double part = std::min(1.0, parameter - i);
    length += part * segment_length(s.start(i), s.end(i), s.bulge(i));
  }
  *out = length;
  return StatusOk;
}
namespace {

// The segment of a parameter and the parameter within it (0..1); at a vertex the segment that
// starts there, the last one at the end.
int segment_of(double parameter, int count, double* t) {
  const int i = std::min(static_cast<int>(parameter), count - 1);
  *t = parameter - i;
  return i;
}

// The nearest point's parameter within a segment (0..1) and its distance, in plane coordinates.
double nearest_in_segment(const Point3d& a, const Point3d& b, double bulge, const Point3d& p, double* t) {
  if (is_straight(a, b, bulge)) {
    // Projects the point on the chord and clamps the result to the segment. A segment of no length
    // gives t = 0 instead of a division by 0.
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double squared = dx * dx + dy * dy;
    *t = squared > 0.0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / squared, 0.0, 1.0) : 0.0;
  } else {
    const BulgeArc arc = bulge_arc(a, b, bulge);
    // The angle from the start, swept in the arc's direction, as a share of the included angle;
    // past the end the nearer end is taken.
    double swept = std::atan2(p.y - arc.cy, p.x - arc.cx) - arc.start_angle;
    // For a clockwise arc the difference is turned round so that it counts along the arc. fmod
    // keeps the sign, so a negative rest gets a full turn added. Example: bulge 1 from (0, 0) to
    // (2, 0) and the point (1, -5): -90 less 180 is -270, which becomes 90; of 180 that is t =
    // 0.5.
    if (arc.angle < 0.0) swept = -swept;
    swept = std::fmod(swept, 2.0 * kPi);
    if (swept < 0.0) swept += 2.0 * kPi;
    const double whole = std::fabs(arc.angle);
    if (swept <= whole) {
      *t = swept / whole;
    } else {
      const Point3d start = segment_point(a, b, bulge, 0.0), end = segment_point(a, b, bulge, 1.0);
      *t = std::hypot(p.x - start.x, p.y - start.y) <= std::hypot(p.x - end.x, p.y - end.y) ? 0.0 : 1.0;
    }
  }
  const Point3d q = segment_point(a, b, bulge, *t);
  // The height above the plane is part of this distance, but it is the same for all segments, so
  // it does not change which one is nearest.
  return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
}

// The derivative (order 1 or 2) within a segment by its parameter, in plane coordinates.
Vector3d segment_derivative(const Point3d& a, const Point3d& b, double bulge, double t, int order) {
  if (is_straight(a, b, bulge)) return order == 1 ? Vector3d(b.x - a.x, b.y - a.y, 0.0) : Vector3d(0.0, 0.0, 0.0);
  const BulgeArc arc = bulge_arc(a, b, bulge);
  const double angle = arc.start_angle + t * arc.angle;
  if (order == 1) {
    const double scale = arc.radius * arc.angle;
    return Vector3d(-scale * std::sin(angle), scale * std::cos(angle), 0.0);
  }
  const double scale = arc.radius * arc.angle * arc.angle;
  return Vector3d(-scale * std::cos(angle), -scale * std::sin(angle), 0.0);
}

// The parameter of the point nearest to a world point; false without vertices.
bool nearest_parameter(const PolylineImpl* impl, const PlaneSegments& s, const Point3d& point, double* out) {
  const Point3d p = impl->worldToPlane(point);
  // A lone vertex has no segment to search; its only parameter is 0.
  if (s.count() == 0) {
    *out = 0.0;
    return true;
  }
  double best = -1.0;
  for (int i = 0; i < s.count(); ++i) {
    double t = 0.0;
    const double d = nearest_in_segment(s.start(i), s.end(i), s.bulge(i), p, &t);
    // A negative best means nothing has been measured yet. The strict comparison keeps the
    // earliest of equally near segments.
    if (best < 0.0 || d < best) {
      best = d;
      *out = i + t;
    }
  }
  return true;
}

}  // namespace

Status PolylineFacade::parameterForPoint(const Point3d& point, double* out) const {
  PlaneSegments s;
  if (!read_segments(polylineImpl(), &s)) return StatusInvalidInput;
  nearest_parameter(polylineImpl(), s, point, out);
  return StatusOk;
}
Status PolylineFacade::parameterForLength(double length, double* out) const {
  PlaneSegments s;
  if (!read_segments(polylineImpl(), &s)) return StatusInvalidInput;
  // Negated so that NaN is refused together with negative lengths.
  if (!(length >= 0.0)) return StatusInvalidInput;
  double left = length;
  // Takes off whole segments until the rest fits into one. For segments of lengths 3 and 4 and a
  // length of 5, 2 is left after the first, and 2 / 4 gives the parameter 1.5. A segment of no
  // length gives its start, without dividing by 0.
  for (int i = 0; i < s.count(); ++i) {
    const double part = segment_length(s.start(i), s.end(i), s.bulge(i));
    if (left <= part) {
      *out = i + (part > 0.0 ? left / part : 0.0);
      return StatusOk;
    }
    left -= part;
  }
  // Within rounding of the whole length the end is meant.
  if (left > 1e-9 * (1.0 + length)) return StatusInvalidInput;
  *out = s.count();
  return StatusOk;
}
// Goes through the parameter of the nearest point, so a point off the polyline is measured as its
// nearest point on it. The vertices are read anew in each of the two steps.
Status PolylineFacade::lengthToPoint(const Point3d& point, double* out) const {
  double parameter = 0.0;
  const Status status = parameterForPoint(point, &parameter);
  return status == StatusOk ? lengthToParameter(parameter, out) : status;
}
Status PolylineFacade::pointForLength(double length, Point3d* out) const {
  double parameter = 0.0;
  const Status status = parameterForLength(length, &parameter);
  return status == StatusOk ? pointForParameter(parameter, out) : status;
}

namespace {

// Shared by the first and second derivative; order must be 1 or 2. A lone vertex has no direction
// and answers with a zero vector.
Status polyline_derivative(const PolylineImpl* impl, double parameter, int order, Vector3d* out) {
  PlaneSegments s;
  if (!read_segments(impl, &s)) return StatusInvalidInput;
  const int n = s.count();
  if (!(parameter >= 0.0 && parameter <= n)) return StatusInvalidInput;
  if (n == 0) {
    *out = Vector3d(0.0, 0.0, 0.0);
    return StatusOk;
  }
  double t = 0.0;
  const int i = segment_of(parameter, n, &t);
  // The result is still in plane coordinates. A direction has no place of its own, so the image of
  // the plane's origin is subtracted when it is carried into the world.
  const Vector3d d = segment_derivative(s.start(i), s.end(i), s.bulge(i), t, order);
  // The plane's axes carry the vector into the world.
  *out = impl->planeToWorld(Point3d(d.x, d.y, d.z)) - impl->planeToWorld(Point3d(0.0, 0.0, 0.0));
  return StatusOk;
}

}  // namespace

Status PolylineFacade::derivativeForParameter(double parameter, Vector3d* out) const {
  return polyline_derivative(polylineImpl(), parameter, 1, out);
}
Status PolylineFacade::secondDerivativeForParameter(double parameter, Vector3d* out) const {
  return polyline_derivative(polylineImpl(), parameter, 2, out);
}
Status PolylineFacade::derivativeForPoint(const Point3d& point, Vector3d* out) const {
  double parameter = 0.0;
  const Status status = parameterForPoint(point, &parameter);
  return status == StatusOk ? derivativeForParameter(parameter, out) : status;
}
Status PolylineFacade::secondDerivativeForPoint(const Point3d& point, Vector3d* out) const {
  double parameter = 0.0;
  const Status status = parameterForPoint(point, &parameter);
  return status == StatusOk ? secondDerivativeForParameter(parameter, out) : status;
}

// Sums the signed area of the polygon through the vertices and corrects it by the region between
// each arc and its chord. Two points (0, 0) and (2, 0), both with bulge 1, make a full circle: the
// polygon gives 0, each arc pi / 2, together pi.
Status PolylineFacade::enclosedArea(double* out) const {
  PlaneSegments s;
  if (!read_segments(polylineImpl(), &s)) return StatusInvalidInput;
  // Closes just the local copy, so an open polyline is measured as if its ends were joined, and
  // the polyline itself does not change.
  s.closed = true;
  double twice = 0.0;
  double arcs = 0.0;
  for (int i = 0; i < s.count(); ++i) {
    const Point3d& a = s.start(i);
    const Point3d& b = s.end(i);
    twice += a.x * b.y - b.x * a.y;
    if (is_straight(a, b, s.bulge(i))) continue;
    // The region between chord and arc, signed as the outline's area is: the arc of a positive
    // bulge lies to the right of the chord, outside a counter-clockwise outline.
    const BulgeArc arc = bulge_arc(a, b, s.bulge(i));
    const double theta = std::fabs(arc.angle);
    // The sector of the arc less the triangle under its chord. Angles above pi need no special
    // case, because the sine turns negative and the triangle is then added.
    const double segment = 0.5 * arc.radius * arc.radius * (theta - std::sin(theta));
    // The sign must agree with the polygon sum, so that arcs bulging out of the outline add and
    // arcs bulging in subtract, whichever way the outline runs; the absolute value is taken once
    // at the end.
    arcs += s.bulge(i) > 0.0 ? segment : -segment;
  }
  *out = std::fabs(0.5 * twice + arcs);
  return StatusOk;
}

int PolylineFacade::fitKind() const { return polylineImpl() ? polylineImpl()->curveType() : 0; }
Status PolylineFacade::setFitKind(int kind) {
  if (!polylineImpl()) return StatusNullObject;
  // Refused here because setCurveType would clear the present type before it asserts on an unknown
  // one.
  if (kind < 0 || kind > 3) return StatusInvalidInput;
  polylineImpl()->setCurveType(kind);
  return StatusOk;
}
double PolylineFacade::defaultStartWidth() const { return polylineImpl() ? polylineImpl()->defaultStartWidth() : 0.0; }
Status PolylineFacade::setDefaultStartWidth(double width) {
  if (!polylineImpl()) return StatusNullObject;
  polylineImpl()->setDefaultStartWidth(width);
  return StatusOk;
}
double PolylineFacade::defaultEndWidth() const { return polylineImpl() ? polylineImpl()->defaultEndWidth() : 0.0; }
Status PolylineFacade::setDefaultEndWidth(double width) {
  if (!polylineImpl()) return StatusNullObject;
  polylineImpl()->setDefaultEndWidth(width);
  return StatusOk;
}
double PolylineFacade::thickness() const { return polylineImpl() ? polylineImpl()->thickness() : 0.0; }
Status PolylineFacade::setThickness(double thickness) {
  if (!polylineImpl()) return StatusNullObject;
  polylineImpl()->setThickness(thickness);
  return StatusOk;
}
// Without an implementation the caller's vector is returned as it was, so it should hold a usable
// value beforehand.
Vector3d* PolylineFacade::normal(Vector3d* out) const { return polylineImpl() ? polylineImpl()->normal(out) : out; }
Status PolylineFacade::setNormal(const Vector3d& normal) {
  if (!polylineImpl()) return StatusNullObject;
  polylineImpl()->setNormal(normal);
  return StatusOk;
}
double PolylineFacade::elevation() const { return polylineImpl() ? polylineImpl()->elevation() : 0.0; }
Status PolylineFacade::setElevation(double elevation) {
  if (!polylineImpl()) return StatusNullObject;
  polylineImpl()->setElevation(elevation);
  return StatusOk;
}
int PolylineFacade::isLinetypeContinuous() const {
  // Answers with the flag's value rather than 1, so callers should test for not 0 instead of
  // comparing with 1.
  return polylineImpl() && polylineImpl()->hasFlag128() ? kPolylineContinuousLinetype : 0;
}
Status PolylineFacade::setLinetypeContinuous() {
  if (!polylineImpl()) return StatusNullObject;
  polylineImpl()->setFlag128();
  return StatusOk;
}
Status PolylineFacade::clearLinetypeContinuous() {
  if (!polylineImpl()) return StatusNullObject;
  polylineImpl()->clearFlag128();
  return StatusOk;
}
Status PolylineFacade::makeClosed() {
  if (!polylineImpl()) return StatusNullObject;
  polylineImpl()->setClosed(1);
  return StatusOk;
}
Status PolylineFacade::makeOpen() {
  if (!polylineImpl()) return StatusNullObject;
  polylineImpl()->setClosed(0);
  return StatusOk;
}
Status PolylineFacade::appendVertex(DbObjectFacade* vertex) {
  return polylineImpl() ? polylineImpl()->appendVertex(vertex) : StatusNullObject;
}
Status PolylineFacade::appendVertexWithId(ObjectId* out, DbObjectFacade* vertex) {
  return polylineImpl() ? polylineImpl()->appendVertexWithId(out, vertex) : StatusNullObject;
}
Status PolylineFacade::openVertex(DbObjectFacade** out, ObjectId id, int mode, int flag) {
  return polylineImpl() ? polylineImpl()->openVertex(out, id, mode, flag) : StatusNullObject;
}
Status PolylineFacade::openSequenceEnd(DbObjectFacade** out, int mode) {
  return polylineImpl() ? polylineImpl()->openSequenceEnd(out, mode) : StatusNullObject;
}
OwnedObjectIteratorFacade* PolylineFacade::newVertexIterator() const {
  return new_owned_object_iterator(const_cast<PolylineFacade*>(this), 1);
}
// The caller's point is left as it was when the polyline or the vertex has no implementation. The
// vertex is not checked for belonging to this polyline; elevation and normal come from this one.
Point3d* PolylineFacade::vertexPointInWorld(const PolylineVertexFacade* vertex, Point3d* out) const {
  if (!polylineImpl() || !vertex || !vertex->vertexImpl()) return out;
  return polylineImpl()->vertexWorldPosition(out, vertex->vertexImpl());
}

RuntimeObject* create_polyline_facade() {
  void* memory = interface_alloc(sizeof(PolylineFacade));
  if (!memory) return nullptr;
  auto* poly = new (memory) PolylineFacade();
  // The facade exists but its implementation could not be allocated. It is deleted here, so
  // callers get either a complete polyline or null.
  if (!poly->heldImpl()) {
    poly->deleteObject(1);
    return nullptr;
  }
  return poly;
}

// Makes a polyline of curve type 0 with elevation and default widths 0. It has no id entry yet, so
// its vertices are kept in the list as objects. Null when the facade could not be made.
PolylineFacade* new_polyline(const std::vector<Point3d>& points, const std::vector<double>* bulges, int closed) {
  auto* poly = static_cast<PolylineFacade*>(create_polyline_facade());
  if (poly) poly->polylineImpl()->set(0, points, 0.0, closed, 0.0, 0.0, bulges);
  return poly;
}

}  // namespace tracery
