#pragma once
// The annotation leader of the object model: a path of vertices in a plane, its first vertex at
// an arrowhead, an optional level hook line into its last vertex, ending at an annotation (a
// paragraph text, a framed text or a block reference). Its arrowhead kind and size, the gap
// before a text and the line colour come from a dimension style. It has no record of the
// command core; it files itself in both forms, draws itself through the draw context and
// answers the curve operations along its straight segments, or along the spline through its
// vertices when its path is a spline.
#include <cstdint>
#include <vector>

#include "api/facade.h"
#include "foundation/geometry_values.h"
#include "model/objects/entity_impl.h"
#include "model/objects/observers.h"

namespace tracery {

class SplineFacade;

extern const char* const kLeaderSubclassMarker;

// Annotation kinds and arrowhead kinds.
inline constexpr int kLeaderAnnotationParagraph = 0;
inline constexpr int kLeaderAnnotationStyledText = 1;
inline constexpr int kLeaderAnnotationBlock = 2;
inline constexpr int kLeaderAnnotationNone = 3;
inline constexpr int kLeaderArrowNone = 6;
inline constexpr int kLeaderArrowKinds = 8;

// The fixed measures of the leader: the least angle between the last segment and the
// horizontal direction that gets a hook line (and the clamp of their dot product), how many
// arrowhead sizes the first segment must be long for an arrowhead, the circle of kinds 3 and 4
// in arrowhead sizes, the factor of the gap around a framed text, the hook factors of the set
// and the clear hook-direction flag, the side bound of the attach points and the length
// tolerance of paramAtDist.
inline constexpr double kLeaderHookThresholdAngle = 0.261799387799149;  // 15 degrees
inline constexpr double kLeaderDotClamp = 1.0 - 1e-12;
inline constexpr double kLeaderArrowheadLengthFactor = 1.0;
inline constexpr double kLeaderCircleFactor = 0.5;
inline constexpr double kLeaderGapFactor = 2.0;
inline constexpr double kLeaderHookFactorSetFlag = 1.0;
inline constexpr double kLeaderHookFactorClearFlag = -1.0;
inline constexpr double kLeaderSideBound = 0.0;
inline constexpr double kLeaderLengthTolerance = 1e-10;
// The order of the spline a spline leader's path follows.
inline constexpr int kLeaderSplineOrder = 4;
// The most vertices a filed leader may bring.
inline constexpr uint32_t kLeaderMaxFiledVertices = 1u << 20;

// What the leader asks of the command core: the dimension style it evaluates (gap, arrowhead,
// placement, colour from the style with the entity's overrides). Without it the values stay.
struct LeaderStyleValues {
  double gap = 0.0;
  double arrow_size = 0.0;
  int framed = 0;
  int placed_above = 0;
  int16_t line_colour = 0;
  int arrow_kind = 0;
};
struct LeaderStyleHooks {
  // The values of the style (null: the current one) with the overrides of the entity's extended
  // data; 0 when it has none.
  int (*evaluate)(ObjectId style, const DbObjectFacade* entity, LeaderStyleValues* out) = nullptr;
  // The id of the current dimension style's record.
  ObjectId (*current_style)() = nullptr;
  // Prints the report of the style (the current one when null) with the overrides of the
  // entity's extended data; the current settings are as before afterwards.
  void (*report_style)(ObjectId style, const DbObjectFacade* entity) = nullptr;
};
extern LeaderStyleHooks g_leader_style_hooks;
void reset_leader_entity_state();

class LeaderUpdateWatcher;

class LeaderImpl : public EntityImpl {
 public:
  explicit LeaderImpl(DbObjectFacade* facade);
  LeaderImpl(DbObjectFacade* facade, BuiltForReading);
  ~LeaderImpl() override;

  // ---- Plane and vertices (getters report 44 when not open; setters announce the change) ----
  Vector3d normal() const;
  Point3d origin() const;
  // Moves the leader from its plane to the new one.
  Status setPlane(const Point3d& origin, const Vector3d& normal);
  int numVertices() const;
  // The point projected onto the plane; 0 when it equals the last vertex (nothing appended).
  int appendVertex(const Point3d& point);
  void removeLastVertex();
  Point3d vertexAt(int index) const;
  Point3d firstVertex() const;
  Point3d lastVertex() const;
  // 0 when the projected point equals the previous or the next vertex.
  int setVertexAt(int index, const Point3d& point);

  // ---- Looks -------------------------------------------------------------------------------
  void enableArrowHead();
  void disableArrowHead();
  int arrowheadShown() const;
  void setToSplineLeader();
  void setToStraightLeader();
  int isSplined() const;
  ObjectId dimensionStyle() const { return style_; }
  void setDimensionStyle(ObjectId style);
  // The style's values through the style hooks.
  void evaluateDimensionStyle();
  // 24 above 256; the entity colour follows the line colour, or this one when that is 0.
  Status setByBlockColour(int colour);
  void setArrowhead(int kind, double size);
  void setAnnotationSizes(double height, double width);
  void setHorizontalDirection(const Vector3d& direction);
  void setHookDirection(int flag) { hook_direction_ = flag ? 1 : 0; }
  int annotationKind() const { return annotation_kind_; }
  int arrowheadKind() const { return arrow_kind_; }
  double arrowheadSize() const { return arrow_size_; }
  int byBlockColour() const { return by_block_colour_; }

  // ---- Annotation --------------------------------------------------------------------------
  // 0 attached; 2 when one is attached already, the id is null, the leader has at most one
  // vertex or the annotation leaves it unchanged; 21 for an object of another class; 100 when
  // it does not open. An attached annotation's id is kept and the leader observes it.
  Status attachAnnotation(ObjectId id);
  // 2 without an annotation; else the leader stops observing it and keeps none.
  Status detachAnnotation();
  ObjectId annotationObjectId() const { return annotation_; }
  // Notices of the annotation: erased, it is no longer kept; modified, an update is pending and
  // the leader waits for the end of the command; changed otherwise, it waits too.
  void annotationErased();
  void annotationModified();
  void annotationChanged();
  // The pending-update flags cleared (at the end of the command that set them).
  void clearPendingUpdate();
  int updatePending() const { return pending_[0] || pending_[1]; }
  // Registers the leader's watcher with the end-of-command notice, once.
  void armUpdateWatcher();

  // ---- Geometry ----------------------------------------------------------------------------
  int hasHookLine() const;
  // The stored vertices, with a hook line the hook segment into the last one.
  std::vector<Point3d> hookedVertices() const;
  int arrowheadFits(const std::vector<Point3d>& list) const;
  // The arrowhead's outline (kinds 0, 1, 2, 5, 7), or its circle's centre and radius (kinds 3,
  // 4) as one point and out_radius; the path's first point afterwards in *first. 0 when none.
  int arrowheadShape(const std::vector<Point3d>& list, std::vector<Point3d>* outline, double* radius,
                     Point3d* first) const;

  // A spline through the points, the path of a spline leader (null without memory); the caller
  // deletes it.
  SplineFacade* makeSpline(const std::vector<Point3d>& points) const;

  // The leader fitted to its annotation (a paragraph text, a framed text or a block reference
  // in its plane): the annotation's direction becomes the horizontal direction, its size is
  // kept, the side it lies on sets the hook direction and the last vertex moves to its attach
  // point (a gap off a paragraph text). 1 when the leader changed, 0 when it fitted already,
  // -1 when the object is none of them or out of the plane (nothing changed).
  int evaluateAnnotation(DbObjectFacade* object);
  // The lines a paragraph text annotation adds at the path's end: framed, the closed frame
  // round the text (frame); placed above without a frame, the line under the text, which
  // replaces the hook's end or continues the path (list). Nothing for other annotations.
  void offsetEndForAnnotation(std::vector<Point3d>* list, std::vector<Point3d>* frame) const;

  // 153 with fewer than two vertices. A spline path asks the spline through the vertices.
  Status startParam(double* out) const;
  Status endParam(double* out) const;
  Status pointAtParam(double t, Point3d* out) const;
  Status paramAtPoint(const Point3d& point, double* out) const;
  Status distAtParam(double t, double* out) const;
  Status paramAtDist(double d, double* out) const;
  Status closestPointTo(const Point3d& point, Point3d* out) const;

  Status snapPoints(int mode, const Point3d& pick, const Point3d& last, const Matrix3d& view,
                    ValueArray<Point3d>* out) const override;
  Status gripPoints(ValueArray<Point3d>* points, ValueArray<int>* snap_modes,
                    ValueArray<int>* geometry_ids) const override;
  Status stretchPoints(ValueArray<Point3d>* points) const override;
  Status moveGripPoints(const void* indices, const Vector3d& offset) override;
  Status moveStretchPoints(const void* indices, const Vector3d& offset) override;
  Status transformBy(const Matrix3d& matrix) override;
  // Where the path meets the other entity: each stored segment as a line of the leader's
  // properties (the spline for a spline path) asked in turn. 0 when any call succeeded, else
  // 151; 153 with fewer than two vertices.
  Status intersectWith(EntityFacade* other, int kind, ValueArray<Point3d>* points, intptr_t marker1,
                       intptr_t marker2) const override;
  Status intersectWithProjected(EntityFacade* other, int kind, const Plane3d& plane, ValueArray<Point3d>* points,
                                intptr_t marker1, intptr_t marker2) const override;
  Status geomExtents(EntityExtents* out) const override;
  int drawGeometry(const DrawContext& context) const override;

  // The listing: normal, horizontal direction, vertices, hook line, arrowhead, path kind and
  // the style report.
  void list() const;

  // ---- Filing ------------------------------------------------------------------------------
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;
  Status close() override;
  void closeRun(PersistentObject* const* objects, size_t count, const PlainWritePass*, void (*failed)(Status)) override {
    closeEach(objects, count, failed);
  }

 private:
  Point3d projected(const Point3d& point) const;
  double hookFactor() const;
  Status tooFew() const;

  ObjectId annotation_;
  int spare_ = 0;
  int annotation_kind_ = kLeaderAnnotationNone;
  ObjectId style_;
  int path_kind_ = 0;
  std::vector<Point3d> vertices_;
  Point3d origin_;
  Vector3d normal_{0.0, 0.0, 1.0};
  Vector3d horizontal_{1.0, 0.0, 0.0};
  Vector3d annotation_offset_;
  double gap_ = 0.0;
  double height_ = 0.0;
  double width_ = 0.0;
  int hook_direction_ = 1;
  int arrow_on_ = 1;
  int arrow_kind_ = 0;
  double arrow_size_ = 0.0;
  int framed_ = 0;
  int placed_above_ = 0;
  int16_t line_colour_ = 0;
  int16_t by_block_colour_ = 0;
  int pending_[2] = {0, 0};
  int evaluation_pending_ = 0;
  LeaderUpdateWatcher* watcher_ = nullptr;  // owned
};

class LeaderFacade : public CurveFacade, public EntityObserver {
 public:
  LeaderFacade();
  explicit LeaderFacade(void* impl_memory);
  LeaderFacade(void* impl_memory, BuiltForReading);
  RuntimeClass* isA() const override;
  LeaderImpl* leaderImpl() const;

  // Each forwards to the implementation; an unbound facade answers 20 or a zero value.
  Plane3d* plane(Plane3d* out) const;
  // Moves the leader into the plane.
  Status setPlane(const Plane3d& plane);
  Vector3d* normal(Vector3d* out) const;
  int vertexCount() const;
  // The point projected into the plane: 0 (nothing appended) when it equals the last vertex.
  int appendVertex(const Point3d& point);
  void removeLastVertex();
  // An empty list or an index outside it is reported.
  Point3d* firstVertex(Point3d* out) const;
  Point3d* lastVertex(Point3d* out) const;
  Point3d* vertexAt(Point3d* out, int index) const;
  // 0 (unchanged) when the projected point equals its previous or next vertex.
  int setVertexAt(int index, const Point3d& point);
  // 1 when the arrowhead is on and fits the first segment.
  int hasArrowhead() const;
  void enableArrowhead();
  void disableArrowhead();
  int hasHookLine() const;
  void setToSplinePath();
  void setToStraightPath();
  int isSplinePath() const;
  ObjectId* dimensionStyle(ObjectId* out) const;
  // The current dimension style of the core, with the leader's settings taken from it again.
  void setDimensionStyle();
  void setDimensionStyle(ObjectId style);
  // 0; 2 with an annotation already, a null id or fewer than two vertices; 100 when the object
  // cannot be opened; 21 for an object that is no paragraph text, styled text or block
  // reference.
  Status attachAnnotation(ObjectId id);
  // 2 when there is none.
  Status detachAnnotation();
  ObjectId* annotation(ObjectId* out) const;

  int liesInPlane() const override;
  Status parameterAtStart(double* out) const override;
  Status parameterAtEnd(double* out) const override;
  Status pointAtStart(Point3d* out) const override;
  Status pointAtEnd(Point3d* out) const override;
  Status pointForParameter(double parameter, Point3d* out) const override;
  Status parameterForPoint(const Point3d& point, double* out) const override;
  Status lengthToParameter(double parameter, double* out) const override;
  Status parameterForLength(double length, double* out) const override;
  Status nearestPoint(const Point3d& point, Point3d* out, int extend) const override;
  // The annotation's notices: an entity's change comes as its notice, its erasure and its
  // going away as the objects' notices.
  void onEntityNotice(const RuntimeObject* argument) override;
  void onModified(const DbObjectFacade* object) override;
  void onEraseToggled(const DbObjectFacade* object, int erased) override;
  void onGoingAway(const DbObjectFacade* object) override;
};

// A new leader facade with its implementation; null when out of memory.
RuntimeObject* create_leader_facade();

}  // namespace tracery
