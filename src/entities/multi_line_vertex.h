#pragma once
// The vertex records of a multi-line and the parameters that name points on its elements.
//
// A MultiLineVertex fixes, for one vertex of the path, where each element of the style crosses
// the vertex's miter line and where the element is broken along the following segment. Element
// list i holds, in order:
//   entry 0     the distance: signed length along the miter from the position to the point
//               where element i crosses the miter line;
//   entries 1.. the breaks: lengths along the direction from that crossing point, at which the
//               element is alternately drawn and not drawn (drawn from entry 1 to 2, not from 2
//               to 3, drawn from 3 to 4, ...). With an odd number of breaks the last drawn piece
//               runs on to the next vertex; an unbroken element has the single break 0. Breaks
//               are kept in ascending order.
// A MultiLineParam names a point: the vertex at the start of its segment, the element (-1 for
// the vertex path) and the length along the vertex's direction from the element's crossing
// point.
#include <vector>

#include "foundation/geometry_values.h"
#include "platform/object_id.h"
#include "store/status.h"

namespace tracery {

class MultiLineStyleImpl;

// The multi-line's own constants, in one place.
struct MultiLineConstants {
  // Two parameter distances closer than this are equal; a break this close to 0 starts at the
  // crossing point.
  static constexpr double kParamTolerance = 1e-9;
  static constexpr double kBreakTolerance = 1e-9;
  // A miter whose sine against the direction lies strictly inside (-kSineBound, kSineBound) is
  // taken at kSineReplacement (negated for a negative sine).
  static constexpr double kSineBound = 1e-4;
  static constexpr double kSineReplacement = 1e-4;
  // The miter angle of a straight vertex, added to the direction's angle (an inserted vertex
  // takes it), and the bound below which a tee's stem counts as turning left from the bar.
  static constexpr double kStraightVertexAngle = 1.5707963267948966;
  static constexpr double kTeeSideBound = 3.141592653589793;
  // The joint rule: the miter of a corner from direction a to direction b is
  // b + |normalize(a - b + kJointTurn) * kJointFactor|, the corner's bisector.
  static constexpr double kJointTurn = 3.141592653589793;
  static constexpr double kJointFactor = 0.5;
  // The styles' element count limit.
  static constexpr int kMaxElements = 16;
  // The justification constants of a multi-line read into the default style: the path runs
  // along element 0 for justification 0, between the two for 1, along element 1 for 2.
  static constexpr double kDefaultStyleBase0 = 0.5;
  static constexpr double kDefaultStyleBase1 = -0.5;
  static constexpr double kDefaultStyleShift0 = -0.5;
  static constexpr double kDefaultStyleShift1 = 0.0;
  static constexpr double kDefaultStyleShift2 = 0.5;
};

// Selection markers of the drawn and exploded pieces (also the collector's selection modes).
inline constexpr int kMarkerFirstElement = 1;       // e + 1: the drawn pieces of element e
inline constexpr int kMarkerFirstWholeElement = 17; // e + 17: element e as one unbroken polyline
inline constexpr int kMarkerVertexPath = -64;
inline constexpr int kMarkerFill = -48;
inline constexpr int kMarkerFirstJoint = 33;        // i + 33: the joint at vertex i (33 the start cap)
inline constexpr int kMarkerStartArc = -1;          // -1 - k: start arcs
inline constexpr int kMarkerEndArc = -32;           // -32 - k: end arcs
inline constexpr int kMarkerElementsOnly = -80;

// What a vertex record reads of its multi-line's style: the scale, the justification and the
// style's elements (through the style cache).
class MultiLineStyleRef {
 public:
  MultiLineStyleRef() = default;
  virtual ~MultiLineStyleRef() = default;
  MultiLineStyleRef(const MultiLineStyleRef& other) = default;
  MultiLineStyleRef& operator=(const MultiLineStyleRef& other) = default;

  virtual void setJustification(int justification) { justification_ = static_cast<int8_t>(justification); }
  virtual void setScale(double scale) { scale_ = scale; }
  // 46 unless the id opens a multi-line style (the open's status when it cannot be opened).
  virtual Status setStyle(ObjectId id);
  virtual ObjectId style() const { return style_; }
  // The id as a reader found it, not opened (the style may not be read yet).
  void storeStyle(ObjectId id) { style_ = id; }
  // 0 without a style.
  virtual int numElements() const;
  // 3 for an index outside the table.
  virtual Status getElement(int index, double* offset, int16_t* colour, ObjectId* linetype) const;
  // -1 for -1; else every element whose offset is within the global tolerance of the element's
  // (every element when the absolute scale is below it).
  virtual void elementsAtSameOffset(int element, std::vector<int>* out) const;
  // The style's name ("" without a style).
  virtual const char* styleName() const;
  virtual int showJoints() const;
  virtual int startLineCap() const;
  virtual int startOuterArc() const;
  virtual int startInnerArcs() const;
  virtual double startAngle() const;
  virtual int endLineCap() const;
  virtual int endOuterArc() const;
  virtual int endInnerArcs() const;
  virtual double endAngle() const;
  virtual int16_t fillColour() const;
  virtual int filled() const;

  int justification() const { return justification_; }
  double scale() const { return scale_; }
  // The offset of an element (0 outside the table).
  double elementOffset(int index) const;
  // The path's offset from the style's zero: 0 for justification 1, element 0's offset for 0,
  // the last element's for 2.
  double justificationOffset() const;

 private:
  const MultiLineStyleImpl* cached() const;

  double scale_ = 1.0;
  int8_t justification_ = 1;
  ObjectId style_;
};

struct MultiLineParam {
  int vertex = 0;
  int element = -1;
  double distance = 0.0;
};

// Comparisons: vertex first, then distance; equality allows the parameter tolerance and needs
// the same vertex and element. Ordering parameters of different elements is a caller error.
bool param_equal(const MultiLineParam& a, const MultiLineParam& b);
bool param_less(const MultiLineParam& a, const MultiLineParam& b);
bool param_less_equal(const MultiLineParam& a, const MultiLineParam& b);
bool param_greater(const MultiLineParam& a, const MultiLineParam& b);
bool param_greater_equal(const MultiLineParam& a, const MultiLineParam& b);

// normalize_angle(b + |normalize_angle(a - b + turn) * factor|): the miter between arriving
// direction angle a and leaving angle b.
double joint_angle(double a, double b);
// The sine that divides the distances: sin(miter - direction), kept away from 0.
double bounded_sine(double angle);

class MultiLineVertex {
 public:
  MultiLineVertex() = default;
  // One empty element list per element.
  explicit MultiLineVertex(int elements) : lists(static_cast<size_t>(elements < 0 ? 0 : elements)) {}

  // Sets the record from its position, direction and miter angle (Algorithms of the vertex
  // record): the distances from the style's offsets, the breaks kept (shifted by the move) when
  // it was set before and its direction stays parallel, else cut back to the first.
  void set(const MultiLineStyleRef& style, const Plane3d& plane, const Point3d& at, const Vector3d& dir,
           double miter_angle, int last);
  // Element or -1; entry 0 is the crossing point. 3 for an element or entry outside the record
  // (the point is left).
  Status elementPoint(Point3d* out, int element, int entry) const;
  Point3d pointOfParam(const MultiLineParam& param) const;
  int entryCount(int element) const;
  // 3 outside the list (the value is left).
  Status breakAt(double* out, int element, int entry) const;
  // 3 for an element outside the record or an entry outside 1..count-1 (nothing changes).
  Status removeBreak(int element, int entry);
  // Before the first entry from 1 on whose value is greater, else at the end.
  void insertBreak(int element, double value);
  void clearBreaks();
  void shiftBreaks(double delta, int last);
  void clipToNext(const MultiLineVertex& next);
  // 1 when both the direction and the miter are unit vectors.
  bool isSet() const;

  Point3d position;
  Vector3d direction;  // zero until set
  Vector3d miter;
  std::vector<std::vector<double>> lists;
};

}  // namespace tracery
