/*
 * Works out, for a vertex of a multi-line path, where the style's elements cross the miter line
 * and where they are broken, and turns those numbers back into points. The style reference
 * supplies offsets, scale and justification, reading the cached style anew at each call. set()
 * combines them with a direction and a miter angle to fill the element lists, then uses
 * shiftBreaks() to hold breaks in place when the vertex moves along an unchanged direction. The
 * point and break methods read or edit those lists, and the parameter functions order positions
 * along one element.
 */
#include "entities/multi_line_vertex.h"

#include <cmath>

#include "api/facade.h"
#include "foundation/base_services.h"
#include "foundation/math_library.h"
#include "model/database/multi_line_style.h"
#include "model/objects/object_module.h"

namespace tracery {

using K = MultiLineConstants;

// ---- Style reference ------------------------------------------------------------------------

Status MultiLineStyleRef::setStyle(ObjectId id) {
  DbObjectFacade* opened = nullptr;
  if (id.isNull()) return StatusNullId;
  const Status status = open_object(&opened, id, 0, 0);
  if (status != StatusOk) return status;
  const bool is_style = multi_line_style_impl_of(opened) != nullptr;
  // Closed before the class test can return, so neither outcome leaves the object open. style_ is
  // assigned only after the test, so a failed call keeps the former style.
  opened->close();
  if (!is_style) return StatusUnexpectedClass;
  style_ = id;
  return StatusOk;
}

const MultiLineStyleImpl* MultiLineStyleRef::cached() const {
  return style_.isNull() ? nullptr : open_cached_style(style_);
}

int MultiLineStyleRef::numElements() const {
  const MultiLineStyleImpl* style = cached();
  return style ? style->numElements() : 0;
}

Status MultiLineStyleRef::getElement(int index, double* offset, int16_t* colour, ObjectId* linetype) const {
  const MultiLineStyleImpl* style = cached();
  if (!style || index < 0 || index >= style->numElements()) return StatusInvalidInput;
  return style->getElementById(index, offset, colour, linetype);
}

double MultiLineStyleRef::elementOffset(int index) const {
  double offset = 0.0;
  if (getElement(index, &offset, nullptr, nullptr) != StatusOk) return 0.0;
  return offset;
}

double MultiLineStyleRef::justificationOffset() const {
  if (justification_ == 0) return elementOffset(0);
  if (justification_ == 2) return elementOffset(numElements() - 1);
  return 0.0;
}

void MultiLineStyleRef::elementsAtSameOffset(int element, std::vector<int>* out) const {
  out->clear();
  if (element == -1) {
    out->push_back(-1);
    return;
  }
  const int n = numElements();
  const double tolerance = g_geometry_tolerance.equalPoint();
  const double offset = elementOffset(element);
  for (int i = 0; i < n; ++i)
    if (std::fabs(scale_) < tolerance || std::fabs(elementOffset(i) - offset) < tolerance) out->push_back(i);
}

const char* MultiLineStyleRef::styleName() const {
  const MultiLineStyleImpl* style = cached();
  return style ? style->name() : "";
}

// Without a style each getter returns its third argument; for the two cap angles that is
// kDefaultCapAngle, not 0.
#define TR_STYLE_GETTER(type, name, fallback)    \
  type MultiLineStyleRef::name() const {         \
    const MultiLineStyleImpl* style = cached();  \
    return style ? style->name() : fallback;     \
  }
TR_STYLE_GETTER(int, showJoints, 0)
TR_STYLE_GETTER(int, startLineCap, 0)
TR_STYLE_GETTER(int, startOuterArc, 0)
TR_STYLE_GETTER(int, startInnerArcs, 0)
TR_STYLE_GETTER(double, startAngle, kDefaultCapAngle)
TR_STYLE_GETTER(int, endLineCap, 0)
TR_STYLE_GETTER(int, endOuterArc, 0)
TR_STYLE_GETTER(int, endInnerArcs, 0)
TR_STYLE_GETTER(double, endAngle, kDefaultCapAngle)
TR_STYLE_GETTER(int16_t, fillColour, 0)
TR_STYLE_GETTER(int, filled, 0)
#undef TR_STYLE_GETTER

// ---- Parameters -----------------------------------------------------------------------------

namespace {

bool same_element(const MultiLineParam& a, const MultiLineParam& b) {
  if (a.element == b.element) return true;
  report_assertion("a.element == b.element", __FILE__, __LINE__);
  return false;
}

bool near(double a, double b) { return std::fabs(a - b) < K::kParamTolerance; }

}  // namespace

// Differing elements simply compare unequal here, while the ordering functions report them as an
// assertion.
bool param_equal(const MultiLineParam& a, const MultiLineParam& b) {
  return a.vertex == b.vertex && a.element == b.element && near(a.distance, b.distance);
}

// The distance test is exact, so distances 2.0 and 2.0 + 5e-10 at one vertex are both less and
// equal. Use param_less_equal or param_greater_equal where the tolerance matters.
bool param_less(const MultiLineParam& a, const MultiLineParam& b) {
  same_element(a, b);
  return a.vertex < b.vertex || (a.vertex == b.vertex && a.distance < b.distance);
}

bool param_less_equal(const MultiLineParam& a, const MultiLineParam& b) {
  same_element(a, b);
  return a.vertex < b.vertex || (a.vertex == b.vertex && (a.distance < b.distance || near(a.distance, b.distance)));
}

bool param_greater(const MultiLineParam& a, const MultiLineParam& b) {
  same_element(a, b);
  return a.vertex > b.vertex || (a.vertex == b.vertex && a.distance > b.distance);
}

bool param_greater_equal(const MultiLineParam& a, const MultiLineParam& b) {
  same_element(a, b);
  return a.vertex > b.vertex || (a.vertex == b.vertex && (a.distance > b.distance || near(a.distance, b.distance)));
}

// For a = 0 and b = 90 degrees, the normalized turn is 90, half of it is 45, and the miter lies at
// 135. With a equal to b the result is b + 90 degrees, square to the path.
double joint_angle(double a, double b) {
  return normalize_angle(b + std::fabs(normalize_angle(a - b + K::kJointTurn) * K::kJointFactor));
}

// Callers divide by this value, so it must not reach zero. A sine of 0.00005 becomes 0.0001, and
// exactly 0 takes the positive replacement.
double bounded_sine(double angle) {
  const double s = std::sin(normalize_angle(angle));
  if (s > -K::kSineBound && s < K::kSineBound) return s < 0.0 ? -K::kSineReplacement : K::kSineReplacement;
  return s;
}

// ---- Vertex records -------------------------------------------------------------------------

namespace {

bool is_unit(const Vector3d& v) { return std::fabs(v.length() - 1.0) < 1e-9; }

}  // namespace

bool MultiLineVertex::isSet() const { return is_unit(direction) && is_unit(miter); }

void MultiLineVertex::set(const MultiLineStyleRef& style, const Plane3d& plane, const Point3d& at,
                          const Vector3d& dir, double miter_angle, int last) {
  const int n = style.numElements();
  if (static_cast<int>(lists.size()) != n) {
    report_assertion("element lists == style elements", __FILE__, __LINE__);
    lists.resize(static_cast<size_t>(n < 0 ? 0 : n));
  }
  // Must be read before direction and miter are overwritten below, since isSet() tests those
  // fields.
  const bool was_set = isSet();
  const bool keep = was_set && dir.isParallelTo(direction);
  double shift = 0.0;
  if (keep && !at.isEqualTo(position)) {
    const Vector3d move = at - position;
    shift = move.length();
    // Breaks are lengths from the vertex, so a forward move shortens them. Moving from x = 0 to x
    // = 2 along +x gives a shift of -2, and a break at 5 becomes 3, the same point in space.
    if (move.dot(direction) > 0.0) shift = -shift;
  }
  // The miter: the plane's first axis turned about its normal by the miter angle.
  const Vector3d& normal = plane.normal();
  const Vector3d x_axis = normal.perpendicular();
  const Vector3d y_axis = normal.cross(x_axis);
  Vector3d m = x_axis.times(std::cos(miter_angle)) + y_axis.times(std::sin(miter_angle));
  position = at;
  direction = dir.normal();
  miter = m.normal();
  const double j = style.justificationOffset();
  // Uses the direction just stored, not the former one. Dividing by the sine keeps each element at
  // its offset from the path through a corner: offset 0.5 at scale 2 lies 1 along a square miter,
  // but about 1.414 along one at 45 degrees to the direction.
  const double s = bounded_sine(miter_angle - direction.angleOnPlane(plane));
  for (int i = 0; i < n; ++i) {
    std::vector<double>& list = lists[static_cast<size_t>(i)];
    const double distance = (style.elementOffset(i) - j) * style.scale() / s;
    if (list.empty()) list.push_back(distance);
    else list[0] = distance;
    if (!was_set) {
      if (list.size() < 2) list.push_back(0.0);
      else list[1] = 0.0;
    }
    // Later breaks were measured along the old direction and mean nothing on the new one.
    if (!keep && list.size() > 2) list.resize(2);
  }
  if (keep) shiftBreaks(shift, last);
}

Status MultiLineVertex::elementPoint(Point3d* out, int element, int entry) const {
  if (element < -1 || element >= static_cast<int>(lists.size())) return StatusInvalidInput;
  if (element == -1) {
    if (entry != 0) return StatusInvalidInput;
    *out = position;
    return StatusOk;
  }
  const std::vector<double>& list = lists[static_cast<size_t>(element)];
  if (entry < 0 || entry >= static_cast<int>(list.size())) return StatusInvalidInput;
  // Breaks start at the element's crossing point, not at the position, so the miter step comes
  // first for every entry.
  Point3d p = position + miter.times(list[0]);
  if (entry != 0) p = p + direction.times(list[static_cast<size_t>(entry)]);
  *out = p;
  return StatusOk;
}

Point3d MultiLineVertex::pointOfParam(const MultiLineParam& param) const {
  Point3d p = position;
  // An element outside the record, like -1, is measured from the vertex path itself.
  if (param.element >= 0 && param.element < static_cast<int>(lists.size()) && !lists[static_cast<size_t>(param.element)].empty())
    p = p + miter.times(lists[static_cast<size_t>(param.element)][0]);
  return p + direction.times(param.distance);
}

int MultiLineVertex::entryCount(int element) const {
  if (element < 0 || element >= static_cast<int>(lists.size())) return 0;
  return static_cast<int>(lists[static_cast<size_t>(element)].size());
}

Status MultiLineVertex::breakAt(double* out, int element, int entry) const {
  if (entry < 0 || entry >= entryCount(element)) return StatusInvalidInput;
  *out = lists[static_cast<size_t>(element)][static_cast<size_t>(entry)];
  return StatusOk;
}

// Entry 0 is refused because it holds the distance. Removing a single break swaps drawn and
// undrawn for the pieces after it.
Status MultiLineVertex::removeBreak(int element, int entry) {
  if (entry < 1 || entry >= entryCount(element)) return StatusInvalidInput;
  std::vector<double>& list = lists[static_cast<size_t>(element)];
  list.erase(list.begin() + entry);
  return StatusOk;
}

void MultiLineVertex::insertBreak(int element, double value) {
  if (element < 0 || element >= static_cast<int>(lists.size())) return;
  std::vector<double>& list = lists[static_cast<size_t>(element)];
  // Fills entry 0 first, so that the new value cannot be taken for the distance.
  if (list.empty()) list.push_back(0.0);
  size_t at = 1;
  while (at < list.size() && !(list[at] > value)) ++at;
  list.insert(list.begin() + static_cast<long>(at), value);
}

// The first break goes too, and set() on a record that is already set does not put it back.
void MultiLineVertex::clearBreaks() {
  for (std::vector<double>& list : lists)
    if (list.size() > 1) list.resize(1);
}

void MultiLineVertex::shiftBreaks(double delta, int last) {
  for (std::vector<double>& list : lists) {
    for (size_t k = 1; k < list.size(); ++k) {
      // A first break at 0 marks an element drawn from its crossing point, so it stays there
      // whatever the shift.
      if (k == 1 && std::fabs(list[k]) < K::kBreakTolerance) continue;
      list[k] += delta;
      if (list[k] < 0.0 || std::fabs(list[k]) < K::kBreakTolerance) list[k] = 0.0;
    }
    // Pairs of pieces that shrank to nothing at the start go.
    size_t first = 1;
    while (first < list.size() && std::fabs(list[first]) < K::kBreakTolerance) ++first;
    // k counts the leading breaks now at 0. They are erased in twos to keep the drawn and undrawn
    // alternation: breaks 0, 2, 5, 8 shifted by -6 become 0, 0, 0, 2 and then 0, 2. Two zeros are
    // left alone, as they say that the element begins with a gap.
    size_t k = first - 1;
    while (k > 2) {
      list.erase(list.begin() + static_cast<long>(k - 1), list.begin() + static_cast<long>(k + 1));
      k -= 2;
    }
    if (last && list.size() == 3 && list[1] == list[2]) list.resize(2);
  }
}

void MultiLineVertex::clipToNext(const MultiLineVertex& next) {
  if (next.lists.size() != lists.size()) report_assertion("next.lists == lists", __FILE__, __LINE__);
  const size_t n = lists.size() < next.lists.size() ? lists.size() : next.lists.size();
  for (size_t i = 0; i < n; ++i) {
    Point3d here, there;
    if (elementPoint(&here, static_cast<int>(i), 0) != StatusOk ||
        next.elementPoint(&there, static_cast<int>(i), 0) != StatusOk)
      continue;
    const double d = here.distanceTo(there);
    std::vector<double>& list = lists[i];
    // Runs backwards so that erasing does not disturb entries still to be visited, and stops
    // before entry 0. With the next crossing point 10 away, breaks 0, 4, 7, 12 become 0, 4, 7, and
    // the last piece runs on to the next vertex. Breaks at 0 survive even when the two points
    // coincide.
    for (size_t k = list.size(); k-- > 1;)
      if (list[k] > 0.0 && !(list[k] < d)) list.erase(list.begin() + static_cast<long>(k));
  }
}

}  // namespace tracery
