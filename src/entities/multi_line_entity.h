#pragma once
// The multi-line: parallel elements of a named style (a database object, see
// model/database/multi_line_style.h) drawn along one path of vertices, each element at its own
// offset with its own colour and linetype, capped, joined and filled as the style says. The
// entity adds its scale, justification, normal, flags and one vertex record per vertex
// (entities/multi_line_vertex.h). It lives only in the object model: the command core reaches it
// as an object-only entity.
//
// Only the cap-suppression setters, the transform, the grip moves and the editing operations
// announce a change; the other setters change their fields without announcing.
#include <cstdint>
#include <vector>

#include "api/facade.h"
#include "entities/multi_line_vertex.h"
#include "foundation/geometry_values.h"
#include "foundation/vector3.h"
#include "model/objects/entity_impl.h"
#include "store/subentity_path.h"

namespace tracery {

extern const char* const kMultiLineSubclassMarker;

// Statuses of the multi-line's own outcomes.
inline constexpr Status kMultiLineNoCrossing = 2;       // the paths do not cross where asked
inline constexpr Status kMultiLineBadTaggedData = 50;
inline constexpr Status kMultiLineNoDefaultStyle = 63;
inline constexpr Status kMultiLineNotCoplanar = 152;

// Bits of the entity's flag word.
inline constexpr uint16_t kMultiLineStartSet = 0x01;
inline constexpr uint16_t kMultiLineClosed = 0x02;
inline constexpr uint16_t kMultiLineSuppressStart = 0x04;
inline constexpr uint16_t kMultiLineSuppressEnd = 0x08;

// One piece of a drawn or exploded multi-line: a polyline (two or more points), a filled
// polygon, or an arc (centre, radius, the start vector's direction and the sweep, counter-
// clockwise about the normal), with the colour, the linetype (of the element it belongs to;
// null for a cap, a joint or the fill) and the selection marker it was made under.
struct MultiLinePiece {
  enum Kind { kPolyline, kPolygon, kArc } kind = kPolyline;
  int marker = 0;
  int16_t colour = 0;
  ObjectId linetype;
  std::vector<Point3d> points;
  Point3d centre;
  double radius = 0.0;
  Vector3d normal;
  Vector3d start;
  double sweep = 0.0;
  bool filled = false;
};

// Where drawOrExplode puts what it makes: the traits and the output. The selection mode is the
// collector's (0 every piece, kMarkerElementsOnly the element pieces alone, another value the
// pieces of that marker; draw=true takes every piece with its fill).
struct MultiLinePieceSink {
  bool draw = true;
  int mode = 0;
  int marker = 0;
  int16_t colour = 0;
  ObjectId linetype;
  std::vector<MultiLinePiece> pieces;
  // 1 when a piece made under the current marker is kept.
  bool takes(bool cap_or_joint) const;
};

class MultiLineImpl : public EntityImpl {
 public:
  explicit MultiLineImpl(DbObjectFacade* facade);
  MultiLineImpl(DbObjectFacade* facade, BuiltForReading);
  ~MultiLineImpl() override;

  // ---- Properties ---------------------------------------------------------------------------
  // 46 unless the id is a multi-line style (the open's status when it cannot be opened); the
  // flags are cleared.
  Status setStyle(ObjectId id);
  ObjectId style() const;
  void setScale(double scale) { ref_.setScale(scale); }
  double scale() const { return ref_.scale(); }
  void setJustification(int justification) { ref_.setJustification(justification); }
  int justification() const { return ref_.justification(); }
  // Stored at unit length.
  void setNormal(const Vector3d& normal);
  Vector3d normal() const { return normal_; }
  Plane3d getPlane() const;
  int isClosed() const { return (flags_ & kMultiLineClosed) ? 1 : 0; }
  void setSuppressStartCaps(int on);
  int suppressStartCaps() const { return (flags_ & kMultiLineSuppressStart) ? 1 : 0; }
  void setSuppressEndCaps(int on);
  int suppressEndCaps() const { return (flags_ & kMultiLineSuppressEnd) ? 1 : 0; }
  uint16_t flagWord() const { return flags_; }
  const MultiLineStyleRef& styleRef() const { return ref_; }

  // ---- Vertices -----------------------------------------------------------------------------
  int numVertices() const { return static_cast<int>(vertices_.size()); }
  // The start point for an index outside 0..count-1.
  Point3d vertexAt(int index) const;
  const MultiLineVertex* vertexRecord(int index) const;
  MultiLineVertex* vertexRecord(int index);
  int numElements() const { return vertices_.empty() ? 0 : static_cast<int>(vertices_[0].lists.size()); }
  // 1 when every vertex record has as many element lists as the first, each with its distance
  // (the editing operations refuse a multi-line whose records disagree, as a damaged image or a
  // style changed under it can leave them, with 3).
  bool recordsAgree() const;
  Status appendVertex(const Point3d& point);
  // The start point without vertices (nothing changes).
  Point3d removeLastVertex();
  // 3 for an index outside the vertices, without a start point, or on a closed path of fewer
  // than 3 vertices (nothing changes).
  Status moveVertexAt(int index, const Point3d& point);
  // Closes the path (the object's own close is the persistent object's): nothing below 3
  // vertices; 0.
  Status closePath();

  // ---- Parameters (the vertex geometry) -----------------------------------------------------
  // 3 for a vertex or element outside the multi-line.
  Status pointAtParam(const MultiLineParam& param, Point3d* out) const;
  Status convertParam(const MultiLineParam& from, MultiLineParam* to) const;
  Status distAtParam(const MultiLineParam& param, double* out) const;
  // 3 when the point lies on no element (nor on the extensions at the two ends).
  Status paramAtPoint(const Point3d& point, MultiLineParam* out) const;
  Status paramsAtPoint(const Point3d& point, std::vector<MultiLineParam>* out) const;
  int elementAtPoint(const Point3d& point) const;
  // The parameter of the point taken on the vertex path (3 when the point is on no element).
  Status pathParamAtPoint(const Point3d& point, MultiLineParam* out) const;

  // ---- Drawing, explode and queries ---------------------------------------------------------
  // Makes the pieces into the sink (the drawing when sink.draw, else the collector's mode).
  void drawOrExplode(MultiLinePieceSink* sink) const;
  int drawGeometry(const DrawContext& context) const override;
  // Lines and arcs (new facades, open for write, in no database) appended to the list, a
  // ValueArray<void*>: 0. Each piece takes its element's colour and linetype (a linetype left
  // unset keeps the multi-line's) and the multi-line's layer, linetype scale, visibility and
  // normal.
  Status explode(void* list) const override;
  Status explodeWithMode(std::vector<EntityFacade*>* out, int mode) const;
  // The piece of the drawing under the pick marker (its selection mode; the fill's counts as
  // every piece) nearest to the pick, seen along the view's third row: one segment of an
  // element, cap or joint as a line, or an arc. It is kept (replacing one kept before) and the
  // path names it: this multi-line's id and an edge whose index is the piece's marker; count 1.
  // 3 with count 0 when nothing lies under the marker.
  Status pieceAtPick(int marker, const Point3d& pick, const Matrix3d& view, int* count, SubentityPath* path) const;
  // The kept piece, now the caller's, when the path names an edge of this multi-line; otherwise
  // the kept piece is deleted and 3.
  Status takePickedPiece(const SubentityPath& path, EntityFacade** out) const;
  // The nearest point of the pieces of the selection mode (kMarkerFill counts as 0), along the
  // direction when one is given: 3 when there is none.
  Status closestPointOnPieces(const Point3d& point, const Vector3d* direction, Point3d* out, int extend, int mode,
                              MultiLinePiece* piece) const;
  Status closestPointTo(const Point3d& point, Point3d* out, int extend, int lines_only) const;
  // The snap points of the mode that the piece nearest to the pick (seen along the view) has
  // for the pick's nearest point on it: a line's or an arc's own.
  Status snapPoints(int mode, const Point3d& pick, const Point3d& last, const Matrix3d& view,
                    ValueArray<Point3d>* out) const override;
  // Where the pieces under this marker meet the other entity (a multi-line under an element path
  // or vertex path marker: the crossings of the two paths). 0.
  Status intersectWith(EntityFacade* other, int kind, ValueArray<Point3d>* points, intptr_t marker1,
                       intptr_t marker2) const override;
  Status geomExtents(EntityExtents* out) const override;
  Status gripPoints(ValueArray<Point3d>* points, ValueArray<int>* snap_modes,
                    ValueArray<int>* geometry_ids) const override;
  Status stretchPoints(ValueArray<Point3d>* points) const override;
  // The indices are a ValueArray<int>: 3 for one past the vertices (nothing moves).
  Status moveGripPoints(const void* indices, const Vector3d& offset) override;
  Status moveStretchPoints(const void* indices, const Vector3d& offset) override;

  // ---- Transform, filing, listing -----------------------------------------------------------
  // 3 (announced, nothing changed) for a matrix that does not scale uniformly.
  Status transformBy(const Matrix3d& matrix) override;
  Status transformedCopy(const Matrix3d& matrix, EntityFacade** out) const override;
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;
  // The listing's lines through print_message, with each vertex converted by to_user (world to
  // the current coordinate system; null keeps world).
  void list(void (*to_user)(const Point3& in, Point3& out)) const;

  // ---- Editing ------------------------------------------------------------------------------
  Status cutElements(const Point3d& p1, const Point3d& p2, int all, const MultiLineParam* pa,
                     const MultiLineParam* pb);
  Status weld(const Point3d& p1, const Point3d& p2);
  Status trimElement(const MultiLineParam& param, int from_start);
  Status insertVertexAt(const Point3d& point);
  Status deleteVertexNear(const Point3d& point);

  // ---- Crossings and joints -----------------------------------------------------------------
  // Where this multi-line's pieces under its marker (an element path e + 17 or the vertex path)
  // meet the other's under its marker; type 1 extends this one's ends, 2 the other's, 3 both.
  // The pair on one path skips neighbouring segments. 0.
  Status intersectPaths(const MultiLineImpl& other, int marker, int other_marker, int type,
                        std::vector<Point3d>* out) const;
  // The crossing of pa's element with pb's element of the other nearest along both to pa and pb,
  // as a parameter on pa's element: 3 when they do not cross.
  Status nearestCrossing(const MultiLineParam& pa, const MultiLineImpl& other, const MultiLineParam& pb,
                         MultiLineParam* out) const;
  // The same for the vertex paths, with the point as the only candidate when it differs from the
  // pick; the point becomes the crossing found.
  Status nearestPathCrossing(const Point3d& pick, Point3d* point, const MultiLineImpl& other, const MultiLineParam& pa,
                             const MultiLineParam& pb, MultiLineParam* out) const;
  // The joints (kind 0, 1 or 2 for the cross and tee joints); the pick on each multi-line chooses
  // the segment and the side kept. 152 for multi-lines of two planes; kMultiLineNoCrossing when
  // the paths do not cross where asked.
  Status crossJoint(int kind, const Point3d& pick1, MultiLineImpl* other, const Point3d& pick2, Point3d* point);
  Status teeJoint(int kind, const Point3d& pick1, MultiLineImpl* other, const Point3d& pick2, Point3d* point);
  Status cornerJoint(const Point3d& pick1, MultiLineImpl* other, const Point3d& pick2, Point3d* point);

 private:
  // Direction and miter of vertex i from its neighbours (the rules of a moved vertex).
  Vector3d directionFor(int i) const;
  double miterAngleFor(int i) const;
  void resetVertex(int i);
  int lastSegmentStart() const;
  Status pathParam(const MultiLineParam& param, MultiLineParam* out) const;
  Status deleteVertexAtIndex(int k);
  // The steps every joint begins with: 152 for two planes, else the picks' path parameters and
  // whether the joint ends here (1) on one multi-line's own neighbouring segments.
  Status jointStart(const Point3d& pick1, const MultiLineImpl& other, const Point3d& pick2, MultiLineParam* p,
                    MultiLineParam* q) const;
  bool findOnSegment(int i, const Point3d& point, int include_path, int extension, MultiLineParam* out) const;

  MultiLineStyleRef ref_;
  Point3d start_;
  Vector3d normal_{0.0, 0.0, 1.0};
  std::vector<MultiLineVertex> vertices_;
  uint16_t flags_ = 0;
};

class MultiLineFacade : public EntityFacade {
 public:
  MultiLineFacade();
  explicit MultiLineFacade(void* impl_memory);
  MultiLineFacade(void* impl_memory, BuiltForReading);
  RuntimeClass* isA() const override;
  MultiLineImpl* multiLineImpl() const;

  Status setStyle(ObjectId id);
  ObjectId style() const;
  void setScale(double scale);
  double scale() const;
  void setJustification(int justification);
  int justification() const;
  void setNormal(const Vector3d& normal);
  Vector3d normal() const;
  Plane3d plane() const;
  int isClosed() const;
  void setSuppressStartCaps(int on);
  int suppressStartCaps() const;
  void setSuppressEndCaps(int on);
  int suppressEndCaps() const;
  int numVertices() const;
  Point3d vertexAt(int index) const;
  Status appendVertex(const Point3d& point);
  Point3d removeLastVertex();
  Status moveVertexAt(int index, const Point3d& point);
  Status closePath();
  Status deleteVertexNear(const Point3d& point);
  // The add-on form of the cut: no parameters.
  Status cutElements(const Point3d& p1, const Point3d& p2, int all);
  Status weld(const Point3d& p1, const Point3d& p2);
  Status insertVertexAt(const Point3d& point);
  // The closest point of the pieces (a mode of kMarkerElementsOnly with lines_only).
  Status closestPointTo(const Point3d& point, Point3d* out, int extend, int lines_only) const;
};

// The kind of sub-entity a picked piece of a multi-line is named by.
inline constexpr int32_t kMultiLinePieceKind = 2;  // an edge

// The piece the last pick kept (one for the whole program); deleted by the reset.
extern EntityFacade* g_multi_line_picked_piece;
void reset_multi_line_pick_state();

// A new multi-line facade with its implementation; null when out of memory.
RuntimeObject* create_multi_line_facade();

}  // namespace tracery
