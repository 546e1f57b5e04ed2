/*
 * Keeps a leader: a path of vertices in one plane, with an optional arrowhead and hook line, that
 * ends at an annotation (paragraph text, styled text or a block). Points are projected into the
 * plane as they are stored, and hookedVertices() derives the drawn path from them. Attaching an
 * annotation evaluates the style, fits the last vertex to the annotation and registers the leader
 * as its observer. Later notices reach the facade, which passes those of the annotation on; a
 * watcher then opens the leader when the command ends. Spline paths store vertices too, and a
 * temporary spline is built for an operation on the curve.
 */
#include "entities/leader_entity.h"

#include <cmath>
#include <cstring>
#include <new>

#include "entities/end_of_command.h"
#include "entities/entity_facade_making.h"
#include "entities/entity_geometry.h"
#include "entities/block_reference.h"
#include "entities/paragraph_text_entity.h"
#include "entities/line_entity.h"
#include "entities/spline_entity.h"
#include "entities/styled_text_entity.h"
#include "foundation/messages.h"
#include "foundation/base_services.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_draw.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "platform/reports.h"
#include "platform/state_reset.h"
#include "serialization/serializer.h"
#include "serialization/tagged_serializer.h"
#include "store/class_descriptors.h"
#include "store/module_memory.h"
#include "store/typed_values.h"

namespace tracery {

// Filed under group 100 ahead of the leader's own groups; readTaggedBody reads none of them unless
// this marker is met first.
const char* const kLeaderSubclassMarker = "Leader";
// Shared by all leaders. A hook is tested before it is called, so without an evaluate hook a
// leader keeps the gap, arrow and colours it already has.
LeaderStyleHooks g_leader_style_hooks;

namespace {

// writeTaggedBody and readTaggedBody both work from these codes, so changing a number here changes
// the filed form in both directions.
constexpr int16_t kGroupMarker = 100, kGroupStyle = 3, kGroupArrowOn = 71, kGroupPathKind = 72;
constexpr int16_t kGroupAnnotationKind = 73, kGroupHookDirection = 74, kGroupHookLine = 75;
constexpr int16_t kGroupVertexCount = 76, kGroupByBlockColour = 77, kGroupVertex = 10, kGroupHeight = 40;
constexpr int16_t kGroupWidth = 41, kGroupNormal = 210, kGroupHorizontal = 211, kGroupOffset = 212;
constexpr int16_t kGroupAnnotation = 340;
// The listing's messages.
constexpr int kLeaderListGroup = 657;
constexpr int kLeaderListYesId = 1, kLeaderListNoId = 2, kLeaderListStraightId = 3, kLeaderListSplineId = 4;
constexpr int kLeaderListNormalId = 5, kLeaderListHorizontalId = 6, kLeaderListVertexId = 7, kLeaderListHookId = 8;
constexpr int kLeaderListArrowId = 9, kLeaderListPathId = 10, kLeaderListEndId = 11;

// A macro, so that __LINE__ names the getter that was called on a leader that is not open. It
// expands to an if without braces: use it as a statement of its own, never before an else.
#define TR_LEADER_OPEN() \
  if (!isOpen()) check_call_result("leader open", __FILE__, __LINE__, status_text(StatusNotOpen))

// Distance from p to the segment a-b; foot receives the nearest point. t is the projection of p on
// a-b as a fraction of its length, clamped to 0..1. With a (0,0,0), b (4,0,0) and p (6,3,0), t is
// 24/16 = 1.5, clamped to 1, so foot is b and the distance about 3.61. A segment without length
// takes t = 0 and answers a.
double distance_to_segment(const Point3d& p, const Point3d& a, const Point3d& b, Point3d* foot) {
  const Vector3d d = b - a;
  const double length2 = d.lengthSquared();
  double t = length2 > 0.0 ? (p - a).dot(d) / length2 : 0.0;
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  *foot = a + d.times(t);
  return p.distanceTo(*foot);
}

Point3 p3(const Point3d& p) { return p.toPoint3(); }

}  // namespace

void reset_leader_entity_state() { g_leader_style_hooks = LeaderStyleHooks{}; }
TR_REGISTER_STATE_RESET(reset_leader_entity_state, kResetRankEntities)

// Opens the leader at the end of the command that changed its annotation and clears its
// pending update; then it is done until armed again.
class LeaderUpdateWatcher : public EndOfCommandWatcher {
 public:
  // An id and not a pointer: the leader is looked up when the command ends, and one that cannot be
  // opened by then is reported instead of touched.
  ObjectId leader;
  void commandEnded() override {
    DbObjectFacade* object = nullptr;
    const Status opened = open_object(&object, leader, 1, 0);
    if (opened != StatusOk) {
      check_call_result("open the leader at the end of the command", __FILE__, __LINE__, status_text(opened));
    } else {
      auto* facade = dynamic_cast<LeaderFacade*>(object);
      TR_ASSERT(facade && facade->leaderImpl());
      if (facade && facade->leaderImpl()) facade->leaderImpl()->clearPendingUpdate();
      object->close();
    }
    // Reached after a failed open as well, so the watcher does not stay registered for a leader it
    // cannot open. It does not delete itself: the LeaderImpl that made it owns it and may arm it
    // again.
    unregister_end_of_command_watcher(this);
  }
};

LeaderImpl::LeaderImpl(DbObjectFacade* facade) : EntityImpl(facade) {}
LeaderImpl::LeaderImpl(DbObjectFacade* facade, BuiltForReading) : EntityImpl(facade, BuiltForReading{}) {}
// The watcher is taken off the register before it is deleted; in the other order the register
// could still hold a pointer to freed memory. It may have unregistered itself in commandEnded
// already, and the call is made in either case.
LeaderImpl::~LeaderImpl() {
  if (watcher_) {
    unregister_end_of_command_watcher(watcher_);
    delete watcher_;
  }
}

void LeaderImpl::annotationErased() {
  // Told while the annotation's erasure goes on, the leader may be open for the notice only:
  // the change is written at the end of the command.
  if (isWriteEnabled()) beginModify(1, 1, kUndoKindImage);
  // The id and the kind go together. hasHookLine and offsetEndForAnnotation look at the kind
  // alone, so a kind left behind would go on drawing a hook, a frame or a line for text that is
  // gone.
  annotation_ = ObjectId();
  annotation_kind_ = kLeaderAnnotationNone;
  if (!isWriteEnabled()) armUpdateWatcher();
}

void LeaderImpl::annotationModified() {
  // Told while the annotation closes, the leader is open for the notice only: the flag is
  // written with the update at the end of the command.
  pending_[1] = 1;
  armUpdateWatcher();
}

// Serves an erasure that is taken back: no flag is set, the leader is just opened at the end of
// the command.
void LeaderImpl::annotationChanged() { armUpdateWatcher(); }

// Called by the watcher once it has opened the leader. Both flags are part of the binary body, so
// their clearing is announced like a change of any other filed value.
void LeaderImpl::clearPendingUpdate() {
  beginModify(1, 1, kUndoKindImage);
  pending_[0] = pending_[1] = 0;
}

// A leader has at most one watcher, made at the first notice and used again for later ones. When
// there is no memory for it nothing is registered.
void LeaderImpl::armUpdateWatcher() {
  if (!watcher_) watcher_ = new (std::nothrow) LeaderUpdateWatcher;
  if (!watcher_) return;
  watcher_->leader = ObjectId(idEntry());
  register_end_of_command_watcher(watcher_);
}

Status LeaderImpl::tooFew() const { return StatusTooFewVertices; }

// Drops the point onto the plane along the normal; off is its signed distance from the plane. With
// origin (0,0,5), normal (0,0,1) and point (3,4,7), off is 2 and the result (3,4,5). This holds
// only for a normal of unit length, so whatever sets normal_ must normalise it.
Point3d LeaderImpl::projected(const Point3d& point) const {
  const double off = (point - origin_).dot(normal_);
  return point - normal_.times(off);
}

// The factor along horizontal_ for the hook and for the gap before paragraph text, chosen by the
// side flag that evaluateAnnotation sets. offsetEndForAnnotation picks the other one of the pair
// to get the side of the text.
double LeaderImpl::hookFactor() const { return hook_direction_ ? kLeaderHookFactorSetFlag : kLeaderHookFactorClearFlag; }

Vector3d LeaderImpl::normal() const {
  TR_LEADER_OPEN();
  return normal_;
}
Point3d LeaderImpl::origin() const {
  TR_LEADER_OPEN();
  return origin_;
}

Status LeaderImpl::setPlane(const Point3d& origin, const Vector3d& normal) {
  beginModify(1, 1, kUndoKindImage);
  // A normal without length is refused before a field is written. The announcement has been made
  // by then, but the plane and the vertices stay as they were.
  const Vector3d n = normal.normal();
  if (n.isZeroLength()) return StatusInvalidInput;
  origin_ = origin;
  normal_ = n;
  // Must follow the two assignments, because projected() reads origin_ and normal_. Vertices that
  // differed only along the new normal fall together here, so segments without length can occur
  // and the curve operations allow for them.
  for (Point3d& v : vertices_) v = projected(v);
  return StatusOk;
}

int LeaderImpl::numVertices() const {
  TR_LEADER_OPEN();
  return static_cast<int>(vertices_.size());
}

// Answers 1 when the vertex was added and 0 when it equals the last one. The comparison comes
// after the projection: with the plane z = 0, appending (1,2,9) after (1,2,0) adds nothing, as
// both land on the same point.
int LeaderImpl::appendVertex(const Point3d& point) {
  beginModify(1, 1, kUndoKindImage);
  const Point3d p = projected(point);
  if (!vertices_.empty() && vertices_.back().isEqualTo(p)) return 0;
  vertices_.push_back(p);
  return 1;
}

void LeaderImpl::removeLastVertex() {
  beginModify(1, 1, kUndoKindImage);
  if (!vertices_.empty()) vertices_.pop_back();
}

Point3d LeaderImpl::vertexAt(int index) const {
  TR_LEADER_OPEN();
  // Where the assertion does not stop the program, an index out of range answers a default point.
  // lastVertex() on a leader without vertices arrives here with -1, firstVertex() with 0.
  TR_ASSERT(index >= 0 && index < static_cast<int>(vertices_.size()));
  if (index < 0 || index >= static_cast<int>(vertices_.size())) return Point3d();
  return vertices_[static_cast<size_t>(index)];
}
Point3d LeaderImpl::firstVertex() const { return vertexAt(0); }
Point3d LeaderImpl::lastVertex() const { return vertexAt(static_cast<int>(vertices_.size()) - 1); }

// Answers 0 and moves nothing for a bad index or when the projected point equals a neighbour,
// which would leave a segment without length. With vertices at x = 0, 5 and 9 on one line, moving
// the middle one to 9 is refused. The index is tested before the announcement, so a bad one does
// not mark the leader as changed.
int LeaderImpl::setVertexAt(int index, const Point3d& point) {
  TR_ASSERT(index >= 0 && index < static_cast<int>(vertices_.size()));
  if (index < 0 || index >= static_cast<int>(vertices_.size())) return 0;
  beginModify(1, 1, kUndoKindImage);
  const Point3d p = projected(point);
  const size_t i = static_cast<size_t>(index);
  if (i > 0 && vertices_[i - 1].isEqualTo(p)) return 0;
  if (i + 1 < vertices_.size() && vertices_[i + 1].isEqualTo(p)) return 0;
  vertices_[i] = p;
  return 1;
}

void LeaderImpl::enableArrowHead() {
  beginModify(1, 1, kUndoKindImage);
  arrow_on_ = 1;
}
void LeaderImpl::disableArrowHead() {
  beginModify(1, 1, kUndoKindImage);
  arrow_on_ = 0;
}
// Judged on the hooked path, as in drawGeometry. With just two stored vertices the hook point
// becomes the end of the first segment, and that segment's length decides whether the arrowhead
// fits.
int LeaderImpl::arrowheadShown() const { return arrowheadFits(hookedVertices()); }
void LeaderImpl::setToSplineLeader() {
  beginModify(1, 1, kUndoKindImage);
  path_kind_ = 1;
}
void LeaderImpl::setToStraightLeader() {
  beginModify(1, 1, kUndoKindImage);
  path_kind_ = 0;
}
int LeaderImpl::isSplined() const { return path_kind_ == 1; }

// Stores the id and nothing more: gap, arrow, frame and colour remain those of the former style
// until evaluateDimensionStyle runs.
void LeaderImpl::setDimensionStyle(ObjectId style) {
  beginModify(1, 1, kUndoKindImage);
  style_ = style;
}

void LeaderImpl::setArrowhead(int kind, double size) {
  beginModify(1, 1, kUndoKindImage);
  // A kind outside 0..kLeaderArrowKinds - 1 becomes no arrow, since arrowheadShape switches on
  // this value.
  arrow_kind_ = kind >= 0 && kind < kLeaderArrowKinds ? kind : kLeaderArrowNone;
  arrow_size_ = std::fabs(size);
}

void LeaderImpl::setAnnotationSizes(double height, double width) {
  beginModify(1, 1, kUndoKindImage);
  height_ = height;
  width_ = width;
}

void LeaderImpl::setHorizontalDirection(const Vector3d& direction) {
  beginModify(1, 1, kUndoKindImage);
  // A direction without length leaves the old one in place. horizontal_ must keep unit length:
  // hasHookLine asserts it, and hook and gap lengths are multiplied straight onto it.
  const Vector3d d = direction.normal();
  if (!d.isZeroLength()) horizontal_ = d;
}

// Copies the style's values into the leader's own fields, which fitting and drawing read without
// going back to the style. When there is no hook or it answers false, the fields keep their
// values. Gap and arrow size are stored without their sign.
void LeaderImpl::evaluateDimensionStyle() {
  beginModify(1, 1, kUndoKindImage);
  LeaderStyleValues values;
  if (!g_leader_style_hooks.evaluate || !g_leader_style_hooks.evaluate(style_, publicObject(), &values)) return;
  gap_ = std::fabs(values.gap);
  arrow_size_ = std::fabs(values.arrow_size);
  framed_ = values.framed;
  placed_above_ = values.placed_above;
  line_colour_ = values.line_colour;
  arrow_kind_ = values.arrow_kind >= 0 && values.arrow_kind < kLeaderArrowKinds ? values.arrow_kind : kLeaderArrowNone;
  // A line colour of 0 gives way to the by-block colour: 0 with by-block 7 sets index 7, while 3
  // with by-block 7 sets 3. setByBlockColour and drawGeometry choose the same way, so change the
  // three together.
  setColourIndex(line_colour_ ? line_colour_ : by_block_colour_);
}

Status LeaderImpl::setByBlockColour(int colour) {
  // Tested before the announcement, so a colour above 256 leaves the leader untouched.
  if (colour > 256) return StatusValueOutOfRange;
  beginModify(1, 1, kUndoKindImage);
  by_block_colour_ = static_cast<int16_t>(colour);
  setColourIndex(line_colour_ ? line_colour_ : by_block_colour_);
  return StatusOk;
}

// Works in a fixed order: find the annotation's kind, evaluate the style, fit the last vertex,
// register as observer, and only then store the id. It needs at least two vertices, because the
// fitting looks at the vertex before the last, and no annotation yet: detachAnnotation must first
// take the leader off the old one.
Status LeaderImpl::attachAnnotation(ObjectId id) {
  beginModify(1, 1, kUndoKindImage);
  if (!annotation_.isNull() || id.isNull() || vertices_.size() <= 1) return StatusUnbounded;
  DbObjectFacade* object = nullptr;
  const Status opened = open_object(&object, id, 1, 0);
  if (opened != StatusOk || !object) {
    // The caller gets StatusNotOpenForWrite whatever status the open gave; the assertion is the
    // one place where the difference shows.
    TR_ASSERT(opened == StatusOk);
    return StatusNotOpenForWrite;
  }
  // From here on the object is open, and each way out has to close it. The early return for a
  // refused fit does so itself.
  const RuntimeClass* cls = object->isA();
  Status result = StatusOk;
  // The class descriptors are compared directly, so an object of a class merely derived from one
  // of the three is answered with StatusWrongClass.
  if (cls == g_paragraph_text_class_desc) {
    annotation_kind_ = kLeaderAnnotationParagraph;
  } else if (cls == g_styled_text_class_desc) {
    annotation_kind_ = kLeaderAnnotationStyledText;
  } else if (cls == g_block_reference_class_desc) {
    annotation_kind_ = kLeaderAnnotationBlock;
    if (auto* block = dynamic_cast<BlockReferenceImpl*>(persistent_impl_of(object))) {
      Point3d position;
      block->position(&position);
      // Keeps where the path ends relative to the block. With the end at (10,0,0) and the block at
      // (12,1,0) the offset is (-2,-1,0); once the block stands at (15,1,0), the next fitting puts
      // the end at (13,0,0).
      annotation_offset_ = vertices_.back() - position;
    }
  } else {
    height_ = width_ = 0.0;
    annotation_kind_ = kLeaderAnnotationNone;
    result = StatusWrongClass;
  }
  if (result == StatusOk) {
    // Must come before the fitting, which reads gap_ and placed_above_.
    evaluateDimensionStyle();
    // An annotation the leader cannot be fitted to is refused; one it already fits is kept.
    if (evaluateAnnotation(object) < 0) {
      // evaluateAnnotation answers a negative number before it writes a field, so the path needs
      // no restoring. The kind was set above and has to be taken back, or the leader would claim
      // an annotation without an id.
      annotation_kind_ = kLeaderAnnotationNone;
      height_ = width_ = 0.0;
      object->close();
      return StatusUnbounded;
    }
    // The annotation is kept and observed, so that a detach and its notices reach the leader.
    const Status observed = object->addPersistentObserver(ObjectId(idEntry()));
    if (observed == StatusOk) {
      annotation_ = id;
    } else {
      annotation_kind_ = kLeaderAnnotationNone;
      result = StatusUnbounded;
    }
  }
  object->close();
  return result;
}

// Moves the last vertex to where the annotation wants it. Answers -1 when it cannot be fitted
// (fewer than two vertices, another class, not in the leader's plane), 1 when the end, the side
// flag or the horizontal direction changed, and 0 when they stayed. first and second are the two
// points the path may arrive at. annotation_kind_ must already match the object's class.
int LeaderImpl::evaluateAnnotation(DbObjectFacade* object) {
  if (vertices_.size() < 2 || !object) return -1;
  PersistentObject* impl = persistent_impl_of(object);
  Vector3d direction, normal;
  Point3d origin, first, second;
  double height = 0.0, width = 0.0;
  if (auto* text = dynamic_cast<ParagraphTextImpl*>(impl)) {
    TR_ASSERT(annotation_kind_ == kLeaderAnnotationParagraph);
    text->direction(&direction);
    text->normal(&normal);
    text->location(&origin);
    height = text->layoutHeight();
    width = text->layoutWidth();
    Point3d c[4];
    text->boundaryPoints(c);
    if (placed_above_) {
      first = c[2];
      second = c[3];
    } else {
      // The points halfway between corners 0 and 2 and between corners 1 and 3. With c[0] at y = 4
      // and c[2] at y = 0, first lies at y = 2. Text placed above takes corners 2 and 3
      // themselves.
      first = c[2] + (c[0] - c[2]).times(0.5);
      second = c[3] + (c[1] - c[3]).times(0.5);
    }
  } else if (auto* framed = dynamic_cast<StyledTextImpl*>(impl)) {
    TR_ASSERT(annotation_kind_ == kLeaderAnnotationStyledText);
    direction = framed->direction();
    normal = framed->normal();
    origin = framed->location();
    Point3dArray corners(4);
    framed->frameCorners(&corners);
    // The corners are indexed up to 3 below, so a shorter array means the text cannot be fitted.
    if (corners.length() < 4) return -1;
    height = corners[0].distanceTo(corners[3]);
    width = corners[0].distanceTo(corners[1]);
    // The path may arrive at the text's location or at the point one frame width further along.
    first = origin;
    second = origin + (corners[1] - corners[0]);
  } else if (auto* block = dynamic_cast<BlockReferenceImpl*>(impl)) {
    TR_ASSERT(annotation_kind_ == kLeaderAnnotationBlock);
    block->position(&origin);
    block->normal(&normal);
    // A block has no reading direction of its own: the leader's stays.
    direction = horizontal_;
    // Two equal points tell the side test below that there is a single place to arrive at.
    first = second = origin + annotation_offset_;
  } else {
    return -1;
  }
  // The annotation must lie in the leader's plane.
  if (direction.isZeroLength() || normal.isZeroLength() || !normal.normal().isParallelTo(normal_) ||
      std::fabs((origin - origin_).dot(normal_)) > g_geometry_tolerance.equalPoint())
    return -1;
  // The state before the fitting, compared at the end to tell a change (1) from none (0).
  const Point3d before = vertices_.back();
  const int before_flag = hook_direction_;
  const Vector3d before_horizontal = horizontal_;
  horizontal_ = direction.normal();
  height_ = height;
  width_ = width;
  // A reference into vertices_: it stays valid because the last vertex is assigned below, not
  // removed and appended again.
  const Point3d& previous = vertices_[vertices_.size() - 2];
  // With one point, the side follows from where the previous vertex lies along horizontal_. With
  // two, the nearer one wins, and a tie goes to first. For first (0,0,0), second (10,0,0) and a
  // previous vertex at (12,5,0) the distances are 13 and about 5.39, so the flag is 1 and the path
  // ends at second.
  if (first.isEqualTo(second))
    hook_direction_ = (previous - first).dot(horizontal_) >= kLeaderSideBound ? 1 : 0;
  else
    hook_direction_ = previous.distanceTo(second) < previous.distanceTo(first) ? 1 : 0;
  Vector3d offset;
  // Paragraph text is kept gap_ away from the path's end along the horizontal direction. Text
  // placed above is also moved by gap_ along normal × horizontal, which is (0,1,0) for the normal
  // (0,0,1) and the horizontal (1,0,0). The other kinds take the point as it is.
  if (annotation_kind_ == kLeaderAnnotationParagraph) {
    offset = horizontal_.times(gap_ * hookFactor());
    if (placed_above_) offset = offset + normal_.cross(horizontal_).normal().times(gap_);
  }
  // Projected because the plane test above lets the annotation lie off the plane by the tolerance,
  // and stored vertices must lie in it.
  vertices_.back() = projected((hook_direction_ ? second : first) + offset);
  return !before.isEqualTo(vertices_.back()) || before_flag != hook_direction_ || before_horizontal.notEqual(horizontal_)
             ? 1
             : 0;
}

// Leaves the vertices where the last fitting put them. An annotation that cannot be opened is
// reported and the link is dropped all the same, so a lost object does not keep the leader from
// taking a new annotation.
Status LeaderImpl::detachAnnotation() {
  beginModify(1, 1, kUndoKindImage);
  if (annotation_.isNull()) return StatusUnbounded;
  DbObjectFacade* object = nullptr;
  const Status opened = open_object(&object, annotation_, 1, 0);
  if (opened != StatusOk) {
    check_call_result("open the leader's annotation", __FILE__, __LINE__, status_text(opened));
  } else {
    object->removePersistentObserver(ObjectId(idEntry()));
    object->close();
  }
  annotation_ = ObjectId();
  annotation_kind_ = kLeaderAnnotationNone;
  return StatusOk;
}

// The hook line is not stored but worked out each time from the path, the annotation kind and the
// arrow size, so a change to any of these can make it appear or go. It belongs to straight paths
// ending at text whose last segment is turned far enough from horizontal_.
int LeaderImpl::hasHookLine() const {
  if (path_kind_ == 1) return 0;
  if (annotation_kind_ != kLeaderAnnotationParagraph && annotation_kind_ != kLeaderAnnotationStyledText) return 0;
  // The hook is as long as the arrow size makes it, so a size of 0 leaves nothing to draw.
  if (arrow_size_ == 0.0 || vertices_.size() < 2) return 0;
  const Vector3d last = vertices_.back() - vertices_[vertices_.size() - 2];
  if (last.isZeroLength()) return 0;
  const Vector3d u = last.normal();
  TR_ASSERT(std::fabs(horizontal_.length() - 1.0) < 1e-9);
  // The sign is dropped so that a segment running against horizontal_ counts as parallel too; the
  // angle then lies between 0 and a right angle. A last segment along (3,3,0) with the horizontal
  // (1,0,0) gives 0.707 and an angle of about 0.785.
  const double dot = std::fabs(u.dot(horizontal_));
  // Rounding can bring the dot product of two unit vectors above 1, where acos gives no number;
  // from the clamp value up the angle counts as 0.
  const double angle = dot >= kLeaderDotClamp ? 0.0 : std::acos(dot);
  return angle >= kLeaderHookThresholdAngle ? 1 : 0;
}

// The path as it is drawn and filed in the tagged form. With a hook, one point is put in before
// the last vertex, moved from it along horizontal_ by the arrow size times the hook factor, so
// three stored vertices become four. Without a hook it is a plain copy, and vertices_ itself is
// never changed here.
std::vector<Point3d> LeaderImpl::hookedVertices() const {
  std::vector<Point3d> list = vertices_;
  if (hasHookLine()) {
    const Point3d last = list.back();
    list.back() = last + horizontal_.times(hookFactor() * arrow_size_);
    list.push_back(last);
  }
  return list;
}

// A first segment shorter than the arrow size times kLeaderArrowheadLengthFactor gets no
// arrowhead. Pass the hooked path, since the hook point may be the end of that segment.
int LeaderImpl::arrowheadFits(const std::vector<Point3d>& list) const {
  if (list.size() <= 1 || arrow_kind_ == kLeaderArrowNone || !arrow_on_ || arrow_size_ == 0.0) return 0;
  return list[0].distanceTo(list[1]) >= arrow_size_ * kLeaderArrowheadLengthFactor ? 1 : 0;
}

// Gives the arrowhead in world points: an outline, or a centre with a radius above 0 for the round
// kinds. first becomes the point where the path's line has to start, so that it does not run
// through a closed head. Answers 0 when there is nothing to draw; first is then the path's own
// first point, and an empty list leaves it as given.
int LeaderImpl::arrowheadShape(const std::vector<Point3d>& list, std::vector<Point3d>* outline, double* radius,
                               Point3d* first) const {
  outline->clear();
  *radius = 0.0;
  if (!list.empty()) *first = list[0];
  if (!arrowheadFits(list)) return 0;
  // The arrowhead's frame: the origin at the first point, its negative x axis along the first
  // segment, scaled by the size.
  const Vector3d back = (list[0] - list[1]).normal();
  const Vector3d across = back.cross(normal_);
  // x counts arrow sizes outward past the first point, so -1 lies one size down the path. For a
  // first segment from (0,0,0) to (10,0,0), the normal (0,0,1) and size 3, back is (-1,0,0) and
  // across (0,1,0): place(-1, 0) is (3,0,0) and place(-1, 1/6) is (3,0.5,0).
  const auto place = [&](double x, double y) { return list[0] + back.times(x * arrow_size_) + across.times(y * arrow_size_); };
  switch (arrow_kind_) {
    // Base corner, tip, base corner. drawGeometry relies on the tip being in the middle. Kinds 0
    // and 1 have a base, so the path starts there; kind 2 has the same sides without a base, so
    // its line runs on to the tip.
    case 0:
    case 1:
      *outline = {place(-1, 1.0 / 6.0), place(0, 0), place(-1, -1.0 / 6.0)};
      *first = place(-1, 0);
      return 1;
    case 2: *outline = {place(-1, 1.0 / 6.0), place(0, 0), place(-1, -1.0 / 6.0)}; return 1;
    // The outline holds the centre alone; the path starts half a size down the first segment.
    case 3:
    case 4:
      *outline = {list[0]};
      *radius = arrow_size_ * kLeaderCircleFactor;
      *first = place(-0.5, 0);
      return 1;
    // Open like kind 2 but three times as wide; the path runs to the tip.
    case 5: *outline = {place(-1, 0.5), place(0, 0), place(-1, -0.5)}; return 1;
    // A slanting stroke through the first point, half a size to each side along both axes.
    case 7: *outline = {place(-0.5, -0.5), place(0.5, 0.5)}; return 1;
    default: TR_ASSERT(arrow_kind_ >= 0 && arrow_kind_ < kLeaderArrowKinds); return 0;
  }
}

// Draws in a fixed order: the arrowhead first, because it decides where the path starts, then a
// spline path, and last the straight segments together with the line or frame at the annotation.
// Each callback of the context may be missing and is tested before use. A leader with fewer than
// two vertices draws nothing and still answers 1.
int LeaderImpl::drawGeometry(const DrawContext& context) const {
  if (vertices_.size() < 2) return 1;
  std::vector<Point3d> list = hookedVertices();
  if (context.colour) context.colour(line_colour_ ? line_colour_ : by_block_colour_);
  std::vector<Point3d> outline;
  double radius = 0.0;
  Point3d first = list[0];
  const Vector3 none{0.0, 0.0, 0.0};
  if (arrowheadShape(list, &outline, &radius, &first)) {
    if (radius > 0.0) {
      if (context.arc) {
        // The centre in the plane of the normal.
        context.arc(p3(outline[0]), normal_.toVector3(), radius, 0.0, 2.0 * 3.14159265358979323846, 1, 0.0);
      }
    } else if (arrow_kind_ == 0 && context.filled_quad) {
      // A triangle handed over as a quad: the two base corners, then the tip twice.
      const Point3 corners[4] = {p3(outline[0]), p3(outline[2]), p3(outline[1]), p3(outline[1])};
      context.filled_quad(corners);
    } else if (context.line) {
      // Also takes kind 0 when the context has no callback for a filled area. Kind 1 alone gets
      // the line that closes the base.
      for (size_t i = 1; i < outline.size(); ++i) context.line(p3(outline[i - 1]), p3(outline[i]), none);
      if (arrow_kind_ == 1) context.line(p3(outline.back()), p3(outline.front()), none);
    }
    // Done after the outline was built from the true first point. For a filled head of size 3 on a
    // path starting at (0,0,0) and running along x, the line now starts at (3,0,0).
    list[0] = first;
  }
  if (path_kind_ == 1) {
    // The spline through the path, in the leader's colour, from the arrowhead's base.
    if (SplineFacade* spline = makeSpline(list)) {
      // This curve is drawn through the shortened list, while the curve operations below build
      // theirs through the stored vertices.
      if (SplineImpl* curve = spline->splineImpl()) curve->drawGeometry(context);
      delete_runtime_object(spline);
    }
    // Keeps the loop below from drawing straight segments over the curve, and tells
    // offsetEndForAnnotation that the path is drawn already.
    list.clear();
  }
  std::vector<Point3d> frame;
  offsetEndForAnnotation(&list, &frame);
  if (context.line) {
    for (size_t i = 1; i < list.size(); ++i) context.line(p3(list[i - 1]), p3(list[i]), none);
    for (size_t i = 1; i < frame.size(); ++i) context.line(p3(frame[i - 1]), p3(frame[i]), none);
  }
  return 1;
}

// Adds what belongs to paragraph text: a closed frame of five points when framed, otherwise a line
// along the text when it is placed above. It measures from the stored last vertex and not from the
// list, which may be empty or end in other points.
void LeaderImpl::offsetEndForAnnotation(std::vector<Point3d>* list, std::vector<Point3d>* frame) const {
  frame->clear();
  if (annotation_kind_ != kLeaderAnnotationParagraph || vertices_.empty()) return;
  // The text lies on the side away from the hook.
  const double away = hook_direction_ ? kLeaderHookFactorClearFlag : kLeaderHookFactorSetFlag;
  const Point3d& last = vertices_.back();
  if (framed_) {
    const Vector3d up = normal_.cross(horizontal_).normal();
    // The frame is wider and taller than the text by gap_ times kLeaderGapFactor. away gives the
    // direction in which it extends from the path's end.
    const Vector3d along = horizontal_.times((gap_ * kLeaderGapFactor + width_) * away);
    const double tall = gap_ * kLeaderGapFactor + height_;
    // Text placed above has the path at its lower edge, so the frame rises from there. Otherwise
    // the path arrives at the middle of the side, and the frame starts half its height lower: a
    // frame 6 tall begins 3 below the last vertex.
    const Point3d start = placed_above_ ? last : last - up.times(tall / 2.0);
    *frame = {start, start + along, start + along + up.times(tall), start + up.times(tall), start};
    return;
  }
  if (!placed_above_) return;
  const Point3d end = last + horizontal_.times((width_ + gap_) * away);
  if (hasHookLine()) {
    // The hook segment runs along horizontal_ already, so its end is moved out instead of adding
    // another segment in the same line.
    list->back() = end;
  } else if (list->empty()) {
    // A spline path is drawn already: the line under the text is a segment of its own.
    *list = {last, end};
  } else {
    list->push_back(end);
  }
}

// The caller owns the facade and frees it with delete_runtime_object. Null means that there was no
// memory or that the curve did not accept the points; a spline already made is freed here in that
// case.
SplineFacade* LeaderImpl::makeSpline(const std::vector<Point3d>& points) const {
  Point3dArray fit(static_cast<int>(points.size()));
  for (const Point3d& p : points) fit.append(p);
  auto* spline = static_cast<SplineFacade*>(create_spline_facade());
  if (!spline) return nullptr;
  SplineImpl* curve = spline->splineImpl();
  if (!curve || curve->setFitData(fit, kLeaderSplineOrder, 0.0, Vector3d(), Vector3d(), 1) != StatusOk) {
    delete_runtime_object(spline);
    return nullptr;
  }
  return spline;
}

namespace {

// The spline through the leader's stored vertices for the time of one operation.
class PathSpline {
 public:
  explicit PathSpline(const LeaderImpl& leader, const std::vector<Point3d>& vertices)
      : facade_(leader.makeSpline(vertices)) {}
  ~PathSpline() {
    if (facade_) delete_runtime_object(facade_);
  }
  // A copy would free the same facade a second time.
  PathSpline(const PathSpline&) = delete;
  PathSpline& operator=(const PathSpline&) = delete;
  // Null when the spline could not be made, so test it before use.
  const SplineImpl* curve() const { return facade_ ? facade_->splineImpl() : nullptr; }

 private:
  SplineFacade* facade_;
};

}  // namespace

// ---- Curve operations ------------------------------------------------------------------------

Status LeaderImpl::startParam(double* out) const {
  if (vertices_.size() < 2) return tooFew();
  *out = 0.0;
  return StatusOk;
}

Status LeaderImpl::endParam(double* out) const {
  if (vertices_.size() < 2) return tooFew();
  *out = static_cast<double>(vertices_.size() - 1);
  return StatusOk;
}

Status LeaderImpl::pointAtParam(double t, Point3d* out) const {
  if (vertices_.size() < 2) return tooFew();
  if (path_kind_ == 1) {
    const PathSpline spline(*this, vertices_);
    if (!spline.curve()) return StatusOutOfMemory;
    *out = spline.curve()->pointAt(t);
    return StatusOk;
  }
  const double end = static_cast<double>(vertices_.size() - 1);
  // Written as a negation so that a parameter that is not a number also takes this branch and
  // never reaches the cast to an index below. Parameters outside the path answer its ends.
  if (!(t > 0.0)) {
    *out = vertices_.front();
  } else if (t >= end) {
    *out = vertices_.back();
  } else {
    // t = 1.25 gives n = 1 and a point a quarter of the way from vertex 1 to vertex 2. n + 1
    // exists because t is below the end parameter here.
    const size_t n = static_cast<size_t>(std::floor(t));
    *out = vertices_[n] + (vertices_[n + 1] - vertices_[n]).times(t - static_cast<double>(n));
  }
  return StatusOk;
}

// The reverse of pointAtParam. The first segment within tolerance of the point wins, so where a
// straight path crosses itself the lower parameter is answered. A point off the path gives
// StatusInvalidInput and leaves out alone.
Status LeaderImpl::paramAtPoint(const Point3d& point, double* out) const {
  if (vertices_.size() < 2) return tooFew();
  if (path_kind_ == 1) {
    const PathSpline spline(*this, vertices_);
    if (!spline.curve()) return StatusOutOfMemory;
    const double t = spline.curve()->nearestParameter(point);
    // The curve has a nearest parameter for a point off it too, so the point found there is
    // compared with the one asked for.
    if (spline.curve()->pointAt(t).distanceTo(point) > g_geometry_tolerance.equalPoint()) return StatusInvalidInput;
    *out = t;
    return StatusOk;
  }
  for (size_t i = 0; i + 1 < vertices_.size(); ++i) {
    Point3d foot;
    if (distance_to_segment(point, vertices_[i], vertices_[i + 1], &foot) > g_geometry_tolerance.equalPoint()) continue;
    // A segment without length has no fraction to give and answers its own index.
    const double length = vertices_[i].distanceTo(vertices_[i + 1]);
    *out = static_cast<double>(i) + (length > 0.0 ? point.distanceTo(vertices_[i]) / length : 0.0);
    return StatusOk;
  }
  return StatusInvalidInput;
}

// Adds up the segments before t and the fraction of the one that holds it: with lengths 3 and 4, t
// = 1.5 gives 3 + 0.5 * 4 = 5. On a straight path a t below 0 gives 0 and one past the end the
// whole length.
Status LeaderImpl::distAtParam(double t, double* out) const {
  if (vertices_.size() < 2) return tooFew();
  if (path_kind_ == 1) {
    const PathSpline spline(*this, vertices_);
    if (!spline.curve()) return StatusOutOfMemory;
    *out = spline.curve()->lengthTo(t);
    return StatusOk;
  }
  double sum = 0.0;
  const double end = static_cast<double>(vertices_.size() - 1);
  if (t < 0.0) {
    *out = 0.0;
    return StatusOk;
  }
  for (size_t i = 0; i + 1 < vertices_.size(); ++i) {
    const double length = vertices_[i].distanceTo(vertices_[i + 1]);
    if (t < end && static_cast<double>(i) + 1.0 > t) {
      *out = sum + (t - static_cast<double>(i)) * length;
      return StatusOk;
    }
    sum += length;
  }
  *out = sum;
  return StatusOk;
}

// The reverse of distAtParam. With lengths 3 and 4, a distance of 5 leaves 2 after the first
// segment and answers 1 + 2/4 = 1.5.
Status LeaderImpl::paramAtDist(double d, double* out) const {
  if (vertices_.size() < 2) return tooFew();
  if (path_kind_ == 1) {
    const PathSpline spline(*this, vertices_);
    if (!spline.curve()) return StatusOutOfMemory;
    // The tolerance lets a distance through that exceeds the whole length by rounding alone;
    // anything longer is refused.
    const double whole = spline.curve()->lengthTo(spline.curve()->endParameter());
    if (d > whole + kLeaderLengthTolerance) return StatusInvalidInput;
    *out = spline.curve()->parameterAtLength(d);
    return StatusOk;
  }
  double rest = d;
  for (size_t i = 0; i + 1 < vertices_.size(); ++i) {
    const double length = vertices_[i].distanceTo(vertices_[i + 1]);
    if (length < rest) {
      rest -= length;
      continue;
    }
    *out = std::fabs(rest - length) <= kLeaderLengthTolerance ? static_cast<double>(i) + 1.0
                                                              : static_cast<double>(i) + (length > 0.0 ? rest / length : 0.0);
    return StatusOk;
  }
  return StatusInvalidInput;
}

// A straight path is searched with its hook, as it is drawn, so the answer can lie on the hook
// segment.
Status LeaderImpl::closestPointTo(const Point3d& point, Point3d* out) const {
  if (vertices_.size() < 2) return tooFew();
  if (path_kind_ == 1) {
    const PathSpline spline(*this, vertices_);
    if (!spline.curve()) return StatusOutOfMemory;
    *out = spline.curve()->pointAt(spline.curve()->nearestParameter(point));
    return StatusOk;
  }
  const std::vector<Point3d> list = hookedVertices();
  // A negative value means that no segment has been looked at yet. The strict comparison below
  // lets the earlier of two equally near segments win.
  double best = -1.0;
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    Point3d foot;
    const double distance = distance_to_segment(point, list[i], list[i + 1], &foot);
    if (best < 0.0 || distance < best) {
      best = distance;
      *out = foot;
    }
  }
  return StatusOk;
}

// Appends one point for modes 1 (nearer end), 2 (middle), 8 and 10 (nearest point); other modes
// answer StatusInvalidInput and append nothing. A straight path answers for the segment nearest
// the pick and not for the path as a whole, so its ends and middles are those of single segments,
// the hook's included.
Status LeaderImpl::snapPoints(int mode, const Point3d& pick, const Point3d&, const Matrix3d&,
                              ValueArray<Point3d>* out) const {
  if (vertices_.size() < 2) return tooFew();
  if (path_kind_ == 1) {
    // A spline path snaps along its curve: its two ends, the middle of its length, the
    // nearest point on it.
    const PathSpline spline(*this, vertices_);
    const SplineImpl* curve = spline.curve();
    if (!curve) return StatusOutOfMemory;
    const double end = curve->endParameter();
    switch (mode) {
      case 1: {
        const Point3d a = curve->pointAt(0.0), b = curve->pointAt(end);
        out->append(pick.distanceTo(a) <= pick.distanceTo(b) ? a : b);
        return StatusOk;
      }
      case 2: out->append(curve->pointAt(curve->parameterAtLength(0.5 * curve->lengthTo(end)))); return StatusOk;
      case 8:
      case 10: out->append(curve->pointAt(curve->nearestParameter(pick))); return StatusOk;
      default: return StatusInvalidInput;
    }
  }
  const std::vector<Point3d> list = hookedVertices();
  size_t nearest = 0;
  double best = -1.0;
  Point3d nearest_foot;
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    Point3d foot;
    const double distance = distance_to_segment(pick, list[i], list[i + 1], &foot);
    if (best < 0.0 || distance < best) {
      best = distance;
      nearest = i;
      nearest_foot = foot;
    }
  }
  const Point3d& a = list[nearest];
  const Point3d& b = list[nearest + 1];
  switch (mode) {
    case 1: out->append(pick.distanceTo(a) <= pick.distanceTo(b) ? a : b); return StatusOk;
    case 2: out->append(a + (b - a).times(0.5)); return StatusOk;
    case 8:
    case 10: out->append(nearest_foot); return StatusOk;
    default: return StatusInvalidInput;
  }
}

// One grip for each stored vertex, in order. moveGripPoints takes a grip's index as the vertex
// index, so the order must not change; the hook point is derived and gets no grip.
Status LeaderImpl::gripPoints(ValueArray<Point3d>* points, ValueArray<int>*, ValueArray<int>*) const {
  if (vertices_.size() < 2) return tooFew();
  for (const Point3d& v : vertices_) points->append(v);
  return StatusOk;
}

Status LeaderImpl::stretchPoints(ValueArray<Point3d>* points) const { return gripPoints(points, nullptr, nullptr); }

Status LeaderImpl::moveGripPoints(const void* indices, const Vector3d& offset) {
  beginModify(1, 1, kUndoKindImage);
  // The untyped pointer must lead to a ValueArray<int>. A null one means nothing to move and
  // counts as success.
  const auto* list = static_cast<const ValueArray<int>*>(indices);
  if (!list) return StatusOk;
  // Marks the vertices already moved: an index given twice would otherwise shift its vertex by
  // twice the offset.
  std::vector<bool> moved(vertices_.size(), false);
  for (int k = 0; k < list->length(); ++k) {
    const int index = list->at(k);
    TR_ASSERT(index >= 0 && index < static_cast<int>(vertices_.size()));
    if (index < 0 || index >= static_cast<int>(vertices_.size()) || moved[static_cast<size_t>(index)]) continue;
    moved[static_cast<size_t>(index)] = true;
    // Goes through setVertexAt so that the part of the offset along the normal is dropped and the
    // vertex stays in the plane.
    setVertexAt(index, vertices_[static_cast<size_t>(index)] + offset);
  }
  return StatusOk;
}

Status LeaderImpl::moveStretchPoints(const void* indices, const Vector3d& offset) {
  if (vertices_.size() < 2) return tooFew();
  return moveGripPoints(indices, offset);
}

Status LeaderImpl::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  for (Point3d& v : vertices_) v.transformBy(matrix);
  origin_.transformBy(matrix);
  // A scaling matrix changes the length of directions, so normal and horizontal are brought back
  // to unit length, which projected() and hasHookLine() need. A direction that the matrix reduces
  // to nothing is left as it was.
  Vector3d n = normal_;
  n.transformBy(matrix);
  if (!n.isZeroLength()) normal_ = n.normal();
  Vector3d h = horizontal_;
  h.transformBy(matrix);
  if (!h.isZeroLength()) horizontal_ = h.normal();
  // Not normalised: its length is the distance from the block to the path's end.
  annotation_offset_.transformBy(matrix);
  return StatusOk;
}

namespace {

// Each stored segment of the path as a temporary line, given the database's defaults and then
// the leader's properties, asked for the other entity.
template <typename Ask>
Status intersect_segments(const LeaderImpl& leader, const std::vector<Point3d>& vertices, Ask ask) {
  // One segment that meets the other entity is enough for StatusOk; StatusOutOfRange151 says that
  // none did. The segments share the caller's point list through ask.
  int met = 0;
  for (size_t i = 0; i + 1 < vertices.size(); ++i) {
    if (vertices[i].isEqualTo(vertices[i + 1])) continue;
    LineFacade* segment = new_line(vertices[i], vertices[i + 1]);
    if (!segment) return StatusOutOfMemory;
    if (LineImpl* line = segment->lineImpl()) {
      // A leader of a drawing lends its properties; a loose one has none to lend.
      if (leader.database()) {
        line->setDatabaseDefaults(leader.database());
        line->setPropertiesFrom(static_cast<EntityFacade*>(leader.publicObject()));
      }
      if (ask(static_cast<const EntityImpl*>(line)) == StatusOk) met = 1;
    }
    // The temporary line lives for one round of the loop. Nothing between its making and this line
    // may return, or it would be lost.
    delete_runtime_object(segment);
  }
  return met ? StatusOk : StatusOutOfRange151;
}

}  // namespace

Status LeaderImpl::intersectWith(EntityFacade* other, int kind, ValueArray<Point3d>* points, intptr_t marker1,
                                 intptr_t marker2) const {
  if (vertices_.size() < 2) return tooFew();
  if (!other) return StatusNullObject;
  // Wraps the question so that a spline and the single segments of a straight path are asked in
  // the same way.
  const auto ask = [&](const EntityImpl* curve) { return curve->intersectWith(other, kind, points, marker1, marker2); };
  if (path_kind_ == 1) {
    const PathSpline spline(*this, vertices_);
    return spline.curve() ? ask(spline.curve()) : StatusOutOfMemory;
  }
  return intersect_segments(*this, vertices_, ask);
}

Status LeaderImpl::intersectWithProjected(EntityFacade* other, int kind, const Plane3d& plane,
                                          ValueArray<Point3d>* points, intptr_t marker1, intptr_t marker2) const {
  if (vertices_.size() < 2) return tooFew();
  if (!other) return StatusNullObject;
  const auto ask = [&](const EntityImpl* curve) {
    return curve->intersectWithProjected(other, kind, plane, points, marker1, marker2);
  };
  if (path_kind_ == 1) {
    const PathSpline spline(*this, vertices_);
    return spline.curve() ? ask(spline.curve()) : StatusOutOfMemory;
  }
  return intersect_segments(*this, vertices_, ask);
}

Status LeaderImpl::geomExtents(EntityExtents* out) const {
  if (vertices_.size() < 2) return tooFew();
  if (path_kind_ == 1) {
    const PathSpline spline(*this, vertices_);
    // When no spline can be made, the extents of the vertices serve instead of a failure. A spline
    // path has no hook, so hookedVertices() is then the stored path.
    if (spline.curve()) return spline.curve()->geomExtents(out);
  }
  *out = empty_extents();
  for (const Point3d& v : hookedVertices()) extents_add_point(v, out);
  return StatusOk;
}

// ---- Filing ----------------------------------------------------------------------------------

Status LeaderImpl::writeBinaryBody(Serializer* filer) {
  // The order of the writes below is the format: readBinaryBody takes the same values in the same
  // order, so a change must be made in both. The vertices are filed as stored, without the hook
  // point, unlike in the tagged form.
  const Status base = EntityImpl::writeBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  filer->writeWeakRef(&annotation_);
  filer->writeBool(spare_);
  filer->writeUint16(static_cast<uint16_t>(annotation_kind_));
  filer->writeWeakRef(&style_);
  // An id-mapping pass ends after the two references and the values filed between them.
  // readBinaryBody must stop at the same place, or the two would no longer match.
  if (filer->kind() == kSerializerKindIdMapping) return filer->status();
  filer->writeUint16(static_cast<uint16_t>(path_kind_));
  filer->writeUint32(static_cast<uint32_t>(vertices_.size()));
  for (const Point3d& v : vertices_) {
    const double xyz[3] = {v.x, v.y, v.z};
    filer->writePoint3d(xyz);
  }
  const double origin[3] = {origin_.x, origin_.y, origin_.z};
  const double normal[3] = {normal_.x, normal_.y, normal_.z};
  const double horizontal[3] = {horizontal_.x, horizontal_.y, horizontal_.z};
  const double offset[3] = {annotation_offset_.x, annotation_offset_.y, annotation_offset_.z};
  filer->writePoint3d(origin);
  filer->writeVector3d(normal);
  filer->writeVector3d(horizontal);
  filer->writeVector3d(offset);
  filer->writeReal(gap_);
  filer->writeReal(height_);
  filer->writeReal(width_);
  filer->writeBool(hook_direction_);
  filer->writeBool(arrow_on_);
  filer->writeUint16(static_cast<uint16_t>(arrow_kind_));
  filer->writeReal(arrow_size_);
  filer->writeBool(framed_);
  filer->writeBool(placed_above_);
  filer->writeUint16(static_cast<uint16_t>(line_colour_));
  filer->writeUint16(static_cast<uint16_t>(by_block_colour_));
  filer->writeBool(pending_[0]);
  filer->writeBool(pending_[1]);
  return filer->status();
}

Status LeaderImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  uint16_t annotation_kind = 0, path_kind = 0, arrow_kind = 0, line_colour = 0, by_block = 0;
  filer->readWeakRef(&annotation_);
  filer->readBool(&spare_);
  filer->readUint16(&annotation_kind);
  filer->readWeakRef(&style_);
  if (filer->kind() == kSerializerKindIdMapping) return filer->status();
  filer->readUint16(&path_kind);
  uint32_t count = 0;
  filer->readUint32(&count);
  // After a failed read the count means nothing, so the status is looked at before the count is
  // used.
  if (filer->status() != StatusOk) return filer->status();
  if (count > kLeaderMaxFiledVertices) return filer->setStatus(StatusInvalidInput);
  // The vertices are taken one by one as the image holds them: a count larger than what
  // follows ends with the serializer's failure, never with room for it.
  std::vector<Point3d> vertices;
  for (uint32_t i = 0; i < count && filer->status() == StatusOk; ++i) {
    double xyz[3] = {};
    filer->readPoint3d(xyz);
    if (filer->status() == StatusOk) vertices.push_back(Point3d::fromXyz(xyz));
  }
  double origin[3] = {}, normal[3] = {}, horizontal[3] = {}, offset[3] = {};
  filer->readPoint3d(origin);
  filer->readVector3d(normal);
  filer->readVector3d(horizontal);
  filer->readVector3d(offset);
  filer->readReal(&gap_);
  filer->readReal(&height_);
  filer->readReal(&width_);
  filer->readBool(&hook_direction_);
  filer->readBool(&arrow_on_);
  filer->readUint16(&arrow_kind);
  filer->readReal(&arrow_size_);
  filer->readBool(&framed_);
  filer->readBool(&placed_above_);
  filer->readUint16(&line_colour);
  filer->readUint16(&by_block);
  filer->readBool(&pending_[0]);
  filer->readBool(&pending_[1]);
  if (filer->status() != StatusOk) return filer->status();
  vertices_ = std::move(vertices);
  // Values from the image are brought into range before they are stored: an unknown annotation or
  // arrow kind becomes none, and any path kind but 1 becomes straight.
  annotation_kind_ = annotation_kind <= kLeaderAnnotationNone ? annotation_kind : kLeaderAnnotationNone;
  path_kind_ = path_kind == 1 ? 1 : 0;
  arrow_kind_ = arrow_kind < kLeaderArrowKinds ? arrow_kind : kLeaderArrowNone;
  // The colours are filed as unsigned; the cast brings a negative one back, 65535 becoming -1.
  line_colour_ = static_cast<int16_t>(line_colour);
  by_block_colour_ = static_cast<int16_t>(by_block);
  origin_ = Point3d::fromXyz(origin);
  const Vector3d n = Vector3d::fromXyz(normal);
  // Filed directions are normalised again, and one without length is replaced by an axis, since
  // the rest of the class counts on unit vectors.
  normal_ = n.isZeroLength() ? Vector3d(0.0, 0.0, 1.0) : n.normal();
  const Vector3d h = Vector3d::fromXyz(horizontal);
  horizontal_ = h.isZeroLength() ? Vector3d(1.0, 0.0, 0.0) : h.normal();
  annotation_offset_ = Vector3d::fromXyz(offset);
  return StatusOk;
}

Status LeaderImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  // When set, groups at their usual value are written too; otherwise they are left out.
  const bool all = filer->fileEveryValue() != 0;
  filer->writeText(kGroupMarker, kLeaderSubclassMarker);
  if (!style_.isNull()) {
    DbObjectFacade* record = nullptr;
    const Status opened = open_object(&record, style_, 0, 0);
    if (opened != StatusOk) return opened;
    char* name = nullptr;
    TableRecordImpl* impl = table_record_impl_of(record);
    const Status named = impl ? impl->getName(&name) : StatusWrongClass;
    // Closed before either status is looked at, so that a failure to get the name does not leave
    // the record open.
    record->close();
    if (named != StatusOk) return named;
    filer->writeText(kGroupStyle, name);
    module_free(name);
  }
  const int hook = hasHookLine();
  if (all || !arrow_on_) filer->writeInt16(kGroupArrowOn, static_cast<int16_t>(arrow_on_));
  if (all || path_kind_) filer->writeInt16(kGroupPathKind, static_cast<int16_t>(path_kind_));
  if (all || annotation_kind_ != kLeaderAnnotationNone)
    filer->writeInt16(kGroupAnnotationKind, static_cast<int16_t>(annotation_kind_));
  // Says where the side flag has an effect: with a hook, a frame, text placed above, or a spline
  // path whose annotation kind is 0 or 1. Unless every value is filed, the flag is written only
  // when it is 0 and one of these holds.
  const bool side_matters = hook || framed_ || placed_above_ ||
                            (path_kind_ == 1 && (annotation_kind_ == 0 || annotation_kind_ == 1));
  if (all || (!hook_direction_ && side_matters)) filer->writeInt16(kGroupHookDirection, static_cast<int16_t>(hook_direction_));
  if (all || hook) filer->writeInt16(kGroupHookLine, static_cast<int16_t>(hook));
  if (all || height_ != 0.0) filer->writeReal(kGroupHeight, height_, -1);
  if (all || width_ != 0.0) filer->writeReal(kGroupWidth, width_, -1);
  // The hook point is filed as a vertex and counted: three stored vertices with a hook give a
  // count of 4. The hook line group written above tells the reader to take it out again, so the
  // two must agree.
  const std::vector<Point3d> list = hookedVertices();
  filer->writeInt16(kGroupVertexCount, static_cast<int16_t>(list.size()));
  for (const Point3d& v : list) {
    const double xyz[3] = {v.x, v.y, v.z};
    filer->writePoint3d(kGroupVertex, xyz, -1);
  }
  filer->writeInt16(kGroupByBlockColour, by_block_colour_);
  if (all || !annotation_.isNull()) filer->writeId(kGroupAnnotation, &annotation_);
  const double h[3] = {horizontal_.x, horizontal_.y, horizontal_.z};
  const double n[3] = {normal_.x, normal_.y, normal_.z};
  const double o[3] = {annotation_offset_.x, annotation_offset_.y, annotation_offset_.z};
  if (all || horizontal_.notEqual(Vector3d(1.0, 0.0, 0.0))) filer->writeVector3d(kGroupHorizontal, h, -1);
  if (all || normal_.notEqual(Vector3d(0.0, 0.0, 1.0))) filer->writeVector3d(kGroupNormal, n, -1);
  if (all || annotation_offset_.notEqual(Vector3d())) filer->writeVector3d(kGroupOffset, o, -1);
  return filer->status();
}

Status LeaderImpl::readTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::readTaggedBody(filer);
  if (base != StatusOk) return base;
  if (!take_subclass_marker(filer, kLeaderSubclassMarker)) return filer->status();
  std::vector<Point3d> read;
  // Collected here and applied after the loop, because the vertices are projected with the normal
  // and the normal may be filed after them. The values set beforehand stand for groups that are
  // left out.
  Vector3d normal(0.0, 0.0, 1.0), horizontal(1.0, 0.0, 0.0), offset;
  int hook_filed = 0;
  ObjectId annotation;
  TypedValue pair{};
  while (filer->readPair(&pair) == StatusOk) {
    // This pair no longer belongs to the leader, so it is pushed back for whoever reads next.
    if (pair.code == kGroupMarker || pair.code == 0 || pair.code == -9999) {
      filer->pushBack();
      break;
    }
    switch (pair.code) {
      case kGroupStyle: {
        ObjectId found;
        DbObjectFacade* table = nullptr;
        DatabaseFacade* db = database();
        // The style is filed by name and looked up in the leader's own database. Without a
        // database, a name or a match, the current style is taken if there is a hook for it.
        if (db && pair.value.text && database_impl_of(db)->dimensionStyleTable(&table, 0) == StatusOk) {
          if (table_impl_of(table)->getIdByName(pair.value.text, &found, 0, 0) != StatusOk) found = ObjectId();
          table->close();
        }
        if (found.isNull() && g_leader_style_hooks.current_style) found = g_leader_style_hooks.current_style();
        style_ = found;
        break;
      }
      case kGroupVertex:
        // Vertices past the limit are dropped without ending the read. The filed vertex count is
        // not used: the vertices met are the ones that count.
        if (read.size() < kLeaderMaxFiledVertices) read.push_back(Point3d::fromXyz(pair.value.point));
        break;
      case kGroupHeight: height_ = pair.value.real; break;
      case kGroupWidth: width_ = pair.value.real; break;
      case kGroupArrowOn: arrow_on_ = pair.value.int16 != 0; break;
      case kGroupPathKind: path_kind_ = pair.value.int16 == 1 ? 1 : 0; break;
      case kGroupAnnotationKind:
        if (pair.value.int16 < 0 || pair.value.int16 > kLeaderAnnotationNone)
          report_formatted("leader: annotation kind %d read as none", pair.value.int16);
        annotation_kind_ = pair.value.int16 >= 0 && pair.value.int16 <= kLeaderAnnotationNone ? pair.value.int16
                                                                                             : kLeaderAnnotationNone;
        break;
      case kGroupHookDirection: hook_direction_ = pair.value.int16 != 0; break;
      case kGroupHookLine: hook_filed = pair.value.int16 != 0; break;
      case kGroupByBlockColour: by_block_colour_ = pair.value.int16; break;
      case kGroupNormal: normal = Vector3d::fromXyz(pair.value.point); break;
      case kGroupHorizontal: horizontal = Vector3d::fromXyz(pair.value.point); break;
      case kGroupOffset: offset = Vector3d::fromXyz(pair.value.point); break;
      case kGroupAnnotation: annotation = ObjectId(static_cast<IdEntry*>(pair.value.pointer)); break;
      default: break;
    }
  }
  if (filer->status() != StatusOk) return filer->status();
  beginModify(1, 1, kUndoKindImage);
  normal_ = normal.isZeroLength() ? Vector3d(0.0, 0.0, 1.0) : normal.normal();
  horizontal_ = horizontal.isZeroLength() ? Vector3d(1.0, 0.0, 0.0) : horizontal.normal();
  annotation_offset_ = offset;
  if (!read.empty()) {
    vertices_.clear();
    // The tagged form has no group for the origin, so the first vertex gives it and the plane
    // passes through the path. It has to be set before appendVertex projects, which also passes
    // over repeated points.
    origin_ = read.front();
    for (const Point3d& p : read) appendVertex(p);
  } else if (!vertices_.empty()) {
    // No vertices were filed: the ones already there are projected into the plane of the normal
    // just read, through the first of them.
    setPlane(vertices_.front(), normal_);
  }
  // A filed hook line brought its hook segment along: the vertex before the last goes.
  if (hook_filed && vertices_.size() > 2) vertices_.erase(vertices_.end() - 2);
  annotation_ = annotation;
  // Gap, frame, arrow kind and size and line colour are not in the tagged form; close() fetches
  // them from the style.
  evaluation_pending_ = 1;
  return filer->status();
}

void LeaderImpl::list() const {
  if (!isOpen()) check_call_result("leader open", __FILE__, __LINE__, status_text(StatusNotOpen));
  auto point = [](int id, const Point3d& p) {
    print_message("%s\n", list_message(kLeaderListGroup, id,
                                       {listed_distance(p.x), listed_distance(p.y), listed_distance(p.z)})
                              .c_str());
  };
  // Vectors are listed as the user's frame sees them: the difference of two converted points.
  const Point3d user_origin = listed_user_point(origin_);
  // Adding the difference to a default point only turns the vector into the point type that the
  // printing function takes.
  point(kLeaderListNormalId, Point3d() + (listed_user_point(origin_ + normal_) - user_origin));
  point(kLeaderListHorizontalId, Point3d() + (listed_user_point(origin_ + horizontal_) - user_origin));
  for (const Point3d& v : vertices_) point(kLeaderListVertexId, listed_user_point(v));
  auto yes_no = [](int id, int flag) {
    const char* word = lookup_message(kLeaderListGroup, flag ? kLeaderListYesId : kLeaderListNoId);
    print_message("%s\n", list_message(kLeaderListGroup, id, {word ? word : ""}).c_str());
  };
  yes_no(kLeaderListHookId, hasHookLine());
  yes_no(kLeaderListArrowId, arrowheadShown());
  const char* path = lookup_message(kLeaderListGroup, isSplined() ? kLeaderListSplineId : kLeaderListStraightId);
  print_message("%s\n", list_message(kLeaderListGroup, kLeaderListPathId, {path ? path : ""}).c_str());
  if (g_leader_style_hooks.report_style) g_leader_style_hooks.report_style(style_, publicObject());
  print_message("%s\n", list_message(kLeaderListGroup, kLeaderListEndId, {}).c_str());
}

Status LeaderImpl::close() {
  // A leader read in the tagged form takes its looks from its style before the close commits it.
  if (evaluation_pending_ && isWriteEnabled() && !isUndoing()) {
    // Cleared whether or not the evaluation succeeds, so it is tried once after a read. During an
    // undo or without write access the flag stays set for a later close.
    evaluation_pending_ = 0;
    evaluateDimensionStyle();
  }
  return EntityImpl::close();
}

// ---- The facade ----------------------------------------------------------------------------

LeaderFacade::LeaderFacade() : CurveFacade(0) {
  // Without memory the facade is left with no implementation. The methods below therefore test
  // leaderImpl() and answer StatusNullObject, 0 or a null id.
  void* memory = object_alloc(sizeof(LeaderImpl));
  if (memory) bind_impl(this, new (memory) LeaderImpl(this));
}
LeaderFacade::LeaderFacade(void* impl_memory) : CurveFacade(0) { bind_impl(this, new (impl_memory) LeaderImpl(this)); }
LeaderFacade::LeaderFacade(void* impl_memory, BuiltForReading) : CurveFacade(0) {
  bind_impl(this, new (impl_memory) LeaderImpl(this, BuiltForReading{}));
}
RuntimeClass* LeaderFacade::isA() const { return g_leader_class_desc; }
// The cast holds because the constructors above bind nothing but a LeaderImpl.
LeaderImpl* LeaderFacade::leaderImpl() const { return static_cast<LeaderImpl*>(heldImpl()); }

int LeaderFacade::liesInPlane() const { return leaderImpl() ? 1 : 0; }
Status LeaderFacade::parameterAtStart(double* out) const { return leaderImpl() ? leaderImpl()->startParam(out) : StatusNullObject; }
Status LeaderFacade::parameterAtEnd(double* out) const { return leaderImpl() ? leaderImpl()->endParam(out) : StatusNullObject; }
Status LeaderFacade::pointAtStart(Point3d* out) const {
  return leaderImpl() ? leaderImpl()->pointAtParam(0.0, out) : StatusNullObject;
}
Status LeaderFacade::pointAtEnd(Point3d* out) const {
  // Without an implementation parameterAtEnd has already answered StatusNullObject, so
  // leaderImpl() is used below only after it was found.
  double end = 0.0;
  const Status status = parameterAtEnd(&end);
  return status == StatusOk ? leaderImpl()->pointAtParam(end, out) : status;
}
Status LeaderFacade::pointForParameter(double parameter, Point3d* out) const {
  return leaderImpl() ? leaderImpl()->pointAtParam(parameter, out) : StatusNullObject;
}
Status LeaderFacade::parameterForPoint(const Point3d& point, double* out) const {
  return leaderImpl() ? leaderImpl()->paramAtPoint(point, out) : StatusNullObject;
}
Status LeaderFacade::lengthToParameter(double parameter, double* out) const {
  return leaderImpl() ? leaderImpl()->distAtParam(parameter, out) : StatusNullObject;
}
Status LeaderFacade::parameterForLength(double length, double* out) const {
  return leaderImpl() ? leaderImpl()->paramAtDist(length, out) : StatusNullObject;
}
Status LeaderFacade::nearestPoint(const Point3d& point, Point3d* out, int) const {
  return leaderImpl() ? leaderImpl()->closestPointTo(point, out) : StatusNullObject;
}

// The object in the notice is not looked at: any such notice counts as a change of the annotation
// as long as one is attached.
void LeaderFacade::onEntityNotice(const RuntimeObject*) {
  if (LeaderImpl* impl = leaderImpl())
    if (!impl->annotationObjectId().isNull()) impl->annotationModified();
}
// Compared by id, so a notice about another object is passed over, as is one about an object
// without an implementation.
void LeaderFacade::onModified(const DbObjectFacade* object) {
  LeaderImpl* impl = leaderImpl();
  if (impl && object && object->persistentImpl() &&
      ObjectId(object->persistentImpl()->idEntry()) == impl->annotationObjectId())
    impl->annotationModified();
}
// An erasure drops the link; one taken back only arms the watcher, and just when the id still
// matches.
void LeaderFacade::onEraseToggled(const DbObjectFacade* object, int erased) {
  LeaderImpl* impl = leaderImpl();
  if (!impl || !object || !object->persistentImpl()) return;
  if (ObjectId(object->persistentImpl()->idEntry()) != impl->annotationObjectId()) return;
  if (erased)
    impl->annotationErased();
  else
    impl->annotationChanged();
}
// Handled like an erasure: the link is dropped, at once in memory and with the watcher when the
// leader is not open for writing.
void LeaderFacade::onGoingAway(const DbObjectFacade* object) {
  LeaderImpl* impl = leaderImpl();
  if (impl && object && object->persistentImpl() &&
      ObjectId(object->persistentImpl()->idEntry()) == impl->annotationObjectId())
    impl->annotationErased();
}

// Without an implementation out keeps what the caller put there; the getters for the normal and
// the vertices below do the same.
Plane3d* LeaderFacade::plane(Plane3d* out) const {
  if (leaderImpl()) *out = Plane3d::fromPointNormal(leaderImpl()->origin(), leaderImpl()->normal());
  return out;
}
Status LeaderFacade::setPlane(const Plane3d& plane) {
  return leaderImpl() ? leaderImpl()->setPlane(plane.pointOnPlane(), plane.normal()) : StatusNullObject;
}
Vector3d* LeaderFacade::normal(Vector3d* out) const {
  if (leaderImpl()) *out = leaderImpl()->normal();
  return out;
}
int LeaderFacade::vertexCount() const { return leaderImpl() ? leaderImpl()->numVertices() : 0; }
int LeaderFacade::appendVertex(const Point3d& point) { return leaderImpl() ? leaderImpl()->appendVertex(point) : 0; }
void LeaderFacade::removeLastVertex() {
  if (leaderImpl()) leaderImpl()->removeLastVertex();
}
Point3d* LeaderFacade::firstVertex(Point3d* out) const {
  if (leaderImpl()) *out = leaderImpl()->firstVertex();
  return out;
}
Point3d* LeaderFacade::lastVertex(Point3d* out) const {
  if (leaderImpl()) *out = leaderImpl()->lastVertex();
  return out;
}
Point3d* LeaderFacade::vertexAt(Point3d* out, int index) const {
  if (leaderImpl()) *out = leaderImpl()->vertexAt(index);
  return out;
}
int LeaderFacade::setVertexAt(int index, const Point3d& point) {
  return leaderImpl() ? leaderImpl()->setVertexAt(index, point) : 0;
}
int LeaderFacade::hasArrowhead() const { return leaderImpl() ? leaderImpl()->arrowheadShown() : 0; }
void LeaderFacade::enableArrowhead() {
  if (leaderImpl()) leaderImpl()->enableArrowHead();
}
void LeaderFacade::disableArrowhead() {
  if (leaderImpl()) leaderImpl()->disableArrowHead();
}
int LeaderFacade::hasHookLine() const { return leaderImpl() ? leaderImpl()->hasHookLine() : 0; }
void LeaderFacade::setToSplinePath() {
  if (leaderImpl()) leaderImpl()->setToSplineLeader();
}
void LeaderFacade::setToStraightPath() {
  if (leaderImpl()) leaderImpl()->setToStraightLeader();
}
int LeaderFacade::isSplinePath() const { return leaderImpl() ? leaderImpl()->isSplined() : 0; }
ObjectId* LeaderFacade::dimensionStyle(ObjectId* out) const {
  *out = leaderImpl() ? leaderImpl()->dimensionStyle() : kNullId;
  return out;
}
// Takes the current style and evaluates it at once; without a hook for the current style the
// stored one is evaluated again. The form that takes an id only stores it.
void LeaderFacade::setDimensionStyle() {
  if (!leaderImpl()) return;
  if (g_leader_style_hooks.current_style) leaderImpl()->setDimensionStyle(g_leader_style_hooks.current_style());
  leaderImpl()->evaluateDimensionStyle();
}
void LeaderFacade::setDimensionStyle(ObjectId style) {
  if (leaderImpl()) leaderImpl()->setDimensionStyle(style);
}
Status LeaderFacade::attachAnnotation(ObjectId id) {
  return leaderImpl() ? leaderImpl()->attachAnnotation(id) : StatusNullObject;
}
Status LeaderFacade::detachAnnotation() { return leaderImpl() ? leaderImpl()->detachAnnotation() : StatusNullObject; }
ObjectId* LeaderFacade::annotation(ObjectId* out) const {
  *out = leaderImpl() ? leaderImpl()->annotationObjectId() : kNullId;
  return out;
}

RuntimeObject* create_leader_facade() { return create_entity_facade<LeaderFacade, LeaderImpl>(); }

}  // namespace tracery
