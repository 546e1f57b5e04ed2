#pragma once
// Dimensions (core entity type 23): the common base DimensionImpl and its seven kinds. A
// dimension's visible geometry is a block of its own (the dimension block) that the
// dimensioning module builds from the dimension's points and style; the base keeps the text
// and its position, the flags, the normal, the angles, the style and the placement of the
// block, and is drawn through the core's record as a block placed at its block position. The
// kinds add the points they measure:
//
//   kind 0 (rotated)            points 13, 14, the definition point, first angle, rotation
//   kind 1 (aligned)            points 13, 14, the definition point, first angle
//   kind 2 (two-line angular)   point 16 (in the plane of the normal), points 13, 14, 15, the
//                               definition point
//   kind 3 (diameter)           point 15, the definition point, length
//   kind 4 (radius)             the definition point, point 15, length
//   kind 5 (three-point angular) the definition point (in the plane), points 13, 14, 15
//   kind 6 (ordinate)           the definition point, points 13, 14, the x flag
//
// The core record keeps the definition points in the order of their groups 10, 13, 14 and 15,
// the text position in annotation_point1, the block position in point1 with the shared
// elevation, the block's scale and rotation in scale and rotation, kind 0's rotation in
// annotation_angle, kind 2's point 16 in annotation_point2, the length of kinds 3 and 4 in
// annotation_length, and the first angle, the text rotation and the direction angle in
// annotation_value1..3. A modified
// dimension that is displayed gets its block built again when it is closed, through the hooks
// below; without them the old block is kept.
#include <cstdint>
#include <vector>

#include "api/facade.h"
#include "foundation/geometry_values.h"
#include "model/objects/entity_impl.h"
#include "platform/object_id.h"

namespace tracery {

extern const char* const kDimensionSubclassMarker;
extern const char* const kDimensionKindMarkers[7];


// Flag byte of the base: bit value 1 the text at its default position, 2 the block is the
// dimension's own.
inline constexpr uint8_t kDimensionTextAtDefault = 1;
inline constexpr uint8_t kDimensionOwnBlock = 2;
// The dimension flag of the core record for text that stands where the user put it.
inline constexpr int16_t kCoreDimUserText = 0x80;

// The dimensioning module's services at a dimension's close (installed by the program). Without
// generate_block the dimension keeps the block it has.
// A dimension whose style is not set takes the style of its kind (the dimension commands'
// choice) at its close, its overrides rebuilt against that style so that it looks as before.
struct TypedValue;
struct DimensionBlockHooks {
  // The core's cursor saved around the regeneration (the generation works on the current-entity
  // record) and put back after it.
  void* (*save_cursor)() = nullptr;
  void (*restore_cursor)(void* saved) = nullptr;
  // The style index of a new dimension of the flags' kind (a result with bit 0x8000 is refused).
  int (*style_for_type)(int16_t flags) = nullptr;
  // The override group of a dimension that takes the style: the current values with the
  // overrides of its list against the style, as an item chain opened by its 1001 item (an empty
  // group where the values agree; null when there is nothing to store), freed with
  // app_list_free.
  TypedValue* (*overrides_for_style)(int style, const RuntimeObject* list) = nullptr;
  // Builds the block of the dimension in the core's current-entity record and stores its id,
  // placement and text position there; 0 when it could not.
  int (*generate_block)() = nullptr;
};
extern DimensionBlockHooks g_dimension_block_hooks;
void reset_dimension_entity_state();

class DimensionImpl : public EntityImpl {
 public:
  explicit DimensionImpl(DbObjectFacade* facade);
  DimensionImpl(DbObjectFacade* facade, BuiltForReading);
  ~DimensionImpl() override;

  // The kind 0..6 (-1 for the base alone).
  virtual int dimensionKind() const { return -1; }

  // Getters report 44 when the dimension is not open and answer all the same; setters
  // announce a change first. Positions come and go as world points; the text position and the
  // block position share one elevation, which either setter sets.
  Point3d* textPosition(Point3d* out) const;
  Status setTextPosition(const Point3d& point);
  int isTextAtDefaultPosition() const;
  Status setTextAtDefaultPosition(int flag);
  Point3d* dimensionBlockPosition(Point3d* out) const;
  Status setDimensionBlockPosition(const Point3d& point);
  Vector3d* normal(Vector3d* out) const;
  // Stored as given; the stored points are not converted.
  Status setNormal(const Vector3d& normal);
  // A copy on the interface string heap (the caller frees it); null after a report when it
  // cannot be made. No text reads as the empty text.
  char* dimensionText() const;
  Status setDimensionText(const char* text);
  double textRotation() const;
  Status setTextRotation(double angle);  // kept in [0, 2pi)
  ObjectId* dimensionStyle(ObjectId* out) const;
  Status setDimensionStyle(ObjectId style);
  double directionAngle() const;
  Status setDirectionAngle(double angle);  // kept in [0, 2pi)
  ObjectId* dimensionBlockId(ObjectId* out) const;
  Status setDimensionBlockId(ObjectId block);
  Scale3d blockScale() const;
  Status setBlockScale(const Scale3d& scale);
  double blockRotation() const;
  void setBlockRotation(double angle);  // kept in [0, 2pi)
  uint8_t flagByte() const { return flags_; }
  int hasDimensionText() const { return text_ ? 1 : 0; }
  // The base's first angle (group 52); the file does not keep it.
  double baseFirstAngle() const { return first_angle_; }

  // 136, announced but with nothing changed, for a matrix that does not rotate, move and scale
  // uniformly; else the block placement, the text position and the normal carried by it. The
  // kinds refuse the same matrices before they change any point, and answer 136 as well.
  Status transformBy(const Matrix3d& matrix) override;
  // The block's entities carried by the block placement; the open failure of the block.
  Status geomExtents(EntityExtents* out) const override;
  // A modified dimension that is displayed gets its block again before the close.
  Status close() override;
  void closeRun(PersistentObject* const* objects, size_t count, const PlainWritePass*, void (*failed)(Status)) override {
    closeEach(objects, count, failed);
  }
  // The grip points (the key points a drag edits): the kind's definition points in the order of
  // its grips (definitionGrips), then the text position.
  Status gripPoints(ValueArray<Point3d>* points, ValueArray<int>* snap_modes,
                    ValueArray<int>* geometry_ids) const override;
  // Moves the grips of the indices (a ValueArray<int>) by the offset: the kind moves its
  // definition points (moveDefinitionGrips); the text grip places the text where the user puts
  // it and drags the kind's dimension line along (textDragged). An index outside the grips is
  // StatusInvalidInput with nothing moved.
  Status moveGripPoints(const void* indices, const Vector3d& offset) override;

  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // A dimension enters the tagged form through the core record: the reader reads nothing.
  Status readTaggedBody(TaggedSerializer* filer) override;
  // The two halves of the common tagged output that each kind's writer calls.
  Status writeTaggedHead(TaggedSerializer* filer, const Point3d& definition, int kind);
  Status writeTaggedTail(TaggedSerializer* filer);

 protected:
  void checkOpen() const { checkOpenAs("dimension open"); }
  // The plane point (x, y, elevation) to world, and a world point into the plane, setting the
  // elevation.
  Point3d planeToWorld(double x, double y) const;
  void worldToPlane(const Point3d& world, double* x, double* y);
  // Regenerates the block through the hooks (closeNotify's work); 1 when it was done.
  int regenerateBlock();
  double elevation() const { return elevation_; }
  // The first angle the tagged form writes (group 52): kinds 0 and 1 write their own.
  virtual double taggedFirstAngle() const { return first_angle_; }
  // Announces the change; true for a matrix that does not rotate, move and scale uniformly,
  // which every kind refuses (136) before it changes anything.
  bool refusesMatrix(const Matrix3d& matrix);
  // The kind's share of the grips; the base has none.
  virtual void definitionGrips(std::vector<Point3d>* out) const;
  // Moves the chosen definition grips (distinct indices below their count) by the offset.
  virtual void moveDefinitionGrips(const std::vector<int>& chosen, const Vector3d& offset);
  // After the text grip moved the text (now at text) by the offset; unless a definition grip
  // was moved too, the kind's dimension line follows it. The base: nothing follows.
  // Provisional: the line follows as under the default text movement; the style settings that
  // move the text alone are not consulted (the style's overrides belong to the dimensioning
  // module, which is not there yet).
  virtual void textDragged(const Point3d& text, const Vector3d& offset, bool definitions_moved);

 private:
  double text_x_ = 0.0, text_y_ = 0.0;
  double elevation_ = 0.0;
  Vector3d normal_{0.0, 0.0, 1.0};
  uint8_t flags_ = kDimensionTextAtDefault;
  char* text_ = nullptr;
  double first_angle_ = 0.0;
  double text_rotation_ = 0.0;
  ObjectId style_;
  double direction_ = 0.0;
  ObjectId block_;
  Scale3d block_scale_;
  double block_rotation_ = 0.0;
  double block_x_ = 0.0, block_y_ = 0.0;

  friend class DimensionKind1Impl;
  friend class DimensionKind0Impl;
};

class DimensionKind1Impl : public DimensionImpl {
 public:
  using DimensionImpl::DimensionImpl;
  int dimensionKind() const override { return 1; }
  Point3d* point13(Point3d* out) const;
  Status setPoint13(const Point3d& p);
  Point3d* point14(Point3d* out) const;
  Status setPoint14(const Point3d& p);
  Point3d* definitionPoint(Point3d* out) const;
  Status setDefinitionPoint(const Point3d& p);
  double firstAngle() const;
  Status setFirstAngle(double angle);
  // The tagged output of kinds 1 and 0.
  Status writeTaggedWithAngle(TaggedSerializer* filer, double angle, int kind);
  double taggedFirstAngle() const override { return own_first_angle_; }

  Status transformBy(const Matrix3d& matrix) override;
  // Grips: points 13 and 14, the far end of the dimension line (the definition point carried
  // across to point 13's side, along the line's direction), the definition point.
  void definitionGrips(std::vector<Point3d>* out) const override;
  void moveDefinitionGrips(const std::vector<int>& chosen, const Vector3d& offset) override;
  void textDragged(const Point3d& text, const Vector3d& offset, bool definitions_moved) override;
  // The direction of the dimension line, a world unit vector: along points 13 to 14 (kind 0
  // its rotation in the plane); null when it has none.
  virtual Vector3d lineDirection() const;
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  Point3d p13_, p14_, definition_;
  double own_first_angle_ = 0.0;
};

class DimensionKind0Impl : public DimensionKind1Impl {
 public:
  using DimensionKind1Impl::DimensionKind1Impl;
  int dimensionKind() const override { return 0; }
  double rotation() const;
  Status setRotation(double angle);  // kept in [0, 2pi)

  Status transformBy(const Matrix3d& matrix) override;
  Vector3d lineDirection() const override;
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  double rotation_ = 0.0;
};

class DimensionKind2Impl : public DimensionImpl {
 public:
  using DimensionImpl::DimensionImpl;
  int dimensionKind() const override { return 2; }
  // Point 16 is a plane point: its z is the shared elevation.
  Point3d* point16(Point3d* out) const;
  Status setPoint16(const Point3d& p);
  Point3d* point13(Point3d* out) const;
  Status setPoint13(const Point3d& p);
  Point3d* point14(Point3d* out) const;
  Status setPoint14(const Point3d& p);
  Point3d* point15(Point3d* out) const;
  Status setPoint15(const Point3d& p);
  Point3d* definitionPoint(Point3d* out) const;
  Status setDefinitionPoint(const Point3d& p);

  Status transformBy(const Matrix3d& matrix) override;
  // Grips: point 16 (the arc's point), points 13, 14, 15, the definition point; the text takes
  // the arc's point along.
  void definitionGrips(std::vector<Point3d>* out) const override;
  void moveDefinitionGrips(const std::vector<int>& chosen, const Vector3d& offset) override;
  void textDragged(const Point3d& text, const Vector3d& offset, bool definitions_moved) override;
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  double p16_x_ = 0.0, p16_y_ = 0.0;
  Point3d p13_, p14_, p15_, definition_;
};

// Kinds 3 and 4 are twins: a point 15, the definition point and a length that scales with the
// dimension; they differ in the order of their fields.
class DimensionRadialImpl : public DimensionImpl {
 public:
  using DimensionImpl::DimensionImpl;
  double length() const;
  Status setLength(double length);
  Point3d* point15(Point3d* out) const;
  Status setPoint15(const Point3d& p);
  Point3d* definitionPoint(Point3d* out) const;
  Status setDefinitionPoint(const Point3d& p);

  Status transformBy(const Matrix3d& matrix) override;
  // Grips: point 15 and the definition point; the text moves alone.
  void definitionGrips(std::vector<Point3d>* out) const override;
  void moveDefinitionGrips(const std::vector<int>& chosen, const Vector3d& offset) override;
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  Point3d p15_, definition_;
  double length_ = 0.0;
};

class DimensionKind3Impl : public DimensionRadialImpl {
 public:
  using DimensionRadialImpl::DimensionRadialImpl;
  int dimensionKind() const override { return 3; }
};

class DimensionKind4Impl : public DimensionRadialImpl {
 public:
  using DimensionRadialImpl::DimensionRadialImpl;
  int dimensionKind() const override { return 4; }
};

class DimensionKind5Impl : public DimensionImpl {
 public:
  using DimensionImpl::DimensionImpl;
  int dimensionKind() const override { return 5; }
  // The definition point is a plane point: its z is the shared elevation.
  Point3d* definitionPoint(Point3d* out) const;
  Status setDefinitionPoint(const Point3d& p);
  Point3d* point13(Point3d* out) const;
  Status setPoint13(const Point3d& p);
  Point3d* point14(Point3d* out) const;
  Status setPoint14(const Point3d& p);
  Point3d* point15(Point3d* out) const;
  Status setPoint15(const Point3d& p);

  Status transformBy(const Matrix3d& matrix) override;
  // Grips: points 13, 14, 15, the definition point (the arc's point), which the text takes
  // along.
  void definitionGrips(std::vector<Point3d>* out) const override;
  void moveDefinitionGrips(const std::vector<int>& chosen, const Vector3d& offset) override;
  void textDragged(const Point3d& text, const Vector3d& offset, bool definitions_moved) override;
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  Point3d definition_;  // x and y in the plane; z not used
  Point3d p13_, p14_, p15_;
};

class DimensionKind6Impl : public DimensionImpl {
 public:
  using DimensionImpl::DimensionImpl;
  int dimensionKind() const override { return 6; }
  int measuresX() const;
  Status setMeasuresX();
  Status setMeasuresY();
  Point3d* definitionPoint(Point3d* out) const;
  Status setDefinitionPoint(const Point3d& p);
  Point3d* point13(Point3d* out) const;
  Status setPoint13(const Point3d& p);
  Point3d* point14(Point3d* out) const;
  Status setPoint14(const Point3d& p);

  Status transformBy(const Matrix3d& matrix) override;
  // Grips: points 13 and 14 (the leader's end, which the text takes along), the definition
  // point.
  void definitionGrips(std::vector<Point3d>* out) const override;
  void moveDefinitionGrips(const std::vector<int>& chosen, const Vector3d& offset) override;
  void textDragged(const Point3d& text, const Vector3d& offset, bool definitions_moved) override;
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  Point3d definition_, p13_, p14_;
  uint8_t measures_x_ = 1;
};

// The facades: one class per kind, each making its implementation, offering the operations of
// the base and of its kind; the block id and the block position are reached through the static
// operations of the base.
class DimensionFacade : public EntityFacade {
 public:
  DimensionFacade();
  explicit DimensionFacade(void* impl_memory);
  DimensionFacade(void* impl_memory, BuiltForReading);
  RuntimeClass* isA() const override;
  DimensionImpl* dimensionImpl() const;

  Point3d* textPosition(Point3d* out) const { return dimensionImpl()->textPosition(out); }
  // The point's height above the plane becomes the elevation, which the block point shares.
  Status setTextPosition(const Point3d& p) { return dimensionImpl()->setTextPosition(p); }
  int isDefaultTextPosition() const { return dimensionImpl()->isTextAtDefaultPosition(); }
  Status useDefaultTextPosition() { return dimensionImpl()->setTextAtDefaultPosition(1); }
  Status useSetTextPosition() { return dimensionImpl()->setTextAtDefaultPosition(0); }
  Vector3d* normal(Vector3d* out) const { return dimensionImpl()->normal(out); }
  Status setNormal(const Vector3d& v) { return dimensionImpl()->setNormal(v); }
  // A copy the caller releases with free_interface_string; null when the dimension has no text
  // of its own or memory runs out.
  char* text() const;
  Status setText(const char* text) { return dimensionImpl()->setDimensionText(text); }
  double textRotation() const { return dimensionImpl()->textRotation(); }
  Status setTextRotation(double angle) { return dimensionImpl()->setTextRotation(angle); }
  ObjectId* dimensionStyleId(ObjectId* out) const { return dimensionImpl()->dimensionStyle(out); }
  Status setDimensionStyleId(ObjectId style) { return dimensionImpl()->setDimensionStyle(style); }
  double horizontalDirection() const { return dimensionImpl()->directionAngle(); }
  Status setHorizontalDirection(double angle) { return dimensionImpl()->setDirectionAngle(angle); }

  // The block that holds the dimension's picture and its insertion point; each answers 0.
  static Status blockId(const DimensionFacade* dimension, ObjectId* out);
  static Status setBlockId(DimensionFacade* dimension, ObjectId block);
  static Status blockInsertionPoint(const DimensionFacade* dimension, Point3d* out);
  static Status setBlockInsertionPoint(DimensionFacade* dimension, const Point3d& point);

 protected:
  explicit DimensionFacade(int) : EntityFacade(0) {}
};

#define TR_DIMENSION_FACADE_HEAD(Name, Impl)   \
 public:                                       \
  Name();                                      \
  explicit Name(void* impl_memory);            \
  Name(void* impl_memory, BuiltForReading);    \
  RuntimeClass* isA() const override;          \
  Impl* kindImpl() const;
#define TR_FORWARD_POINT(Get, Set, ImplGet, ImplSet)                         \
  Point3d* Get(Point3d* out) const { return kindImpl()->ImplGet(out); }      \
  Status Set(const Point3d& p) { return kindImpl()->ImplSet(p); }
// The extension points (13, 14), the dimension line point (10) and the extension line angle
// (52, kept as given).
#define TR_LINEAR_DIMENSION_OPERATIONS                                                     \
  TR_FORWARD_POINT(firstExtensionPoint, setFirstExtensionPoint, point13, setPoint13)       \
  TR_FORWARD_POINT(secondExtensionPoint, setSecondExtensionPoint, point14, setPoint14)     \
  TR_FORWARD_POINT(dimensionLinePoint, setDimensionLinePoint, definitionPoint, setDefinitionPoint) \
  double extensionLineAngle() const { return kindImpl()->firstAngle(); }                   \
  Status setExtensionLineAngle(double angle) { return kindImpl()->setFirstAngle(angle); }

class RotatedDimensionFacade : public DimensionFacade {
  TR_DIMENSION_FACADE_HEAD(RotatedDimensionFacade, DimensionKind0Impl)
  TR_LINEAR_DIMENSION_OPERATIONS
  double rotation() const { return kindImpl()->rotation(); }
  Status setRotation(double angle) { return kindImpl()->setRotation(angle); }
};
class AlignedDimensionFacade : public DimensionFacade {
  TR_DIMENSION_FACADE_HEAD(AlignedDimensionFacade, DimensionKind1Impl)
  TR_LINEAR_DIMENSION_OPERATIONS
};
class TwoLineAngularDimensionFacade : public DimensionFacade {
  TR_DIMENSION_FACADE_HEAD(TwoLineAngularDimensionFacade, DimensionKind2Impl)
  TR_FORWARD_POINT(arcPoint, setArcPoint, point16, setPoint16)
  TR_FORWARD_POINT(firstLineStart, setFirstLineStart, point13, setPoint13)
  TR_FORWARD_POINT(firstLineEnd, setFirstLineEnd, point14, setPoint14)
  TR_FORWARD_POINT(secondLineStart, setSecondLineStart, point15, setPoint15)
  TR_FORWARD_POINT(secondLineEnd, setSecondLineEnd, definitionPoint, setDefinitionPoint)
};
class DiameterDimensionFacade : public DimensionFacade {
  TR_DIMENSION_FACADE_HEAD(DiameterDimensionFacade, DimensionKind3Impl)
  double leaderLength() const { return kindImpl()->length(); }
  Status setLeaderLength(double length) { return kindImpl()->setLength(length); }
  TR_FORWARD_POINT(chordPoint, setChordPoint, point15, setPoint15)
  TR_FORWARD_POINT(farChordPoint, setFarChordPoint, definitionPoint, setDefinitionPoint)
};
class RadiusDimensionFacade : public DimensionFacade {
  TR_DIMENSION_FACADE_HEAD(RadiusDimensionFacade, DimensionKind4Impl)
  double leaderLength() const { return kindImpl()->length(); }
  Status setLeaderLength(double length) { return kindImpl()->setLength(length); }
  TR_FORWARD_POINT(center, setCenter, definitionPoint, setDefinitionPoint)
  TR_FORWARD_POINT(chordPoint, setChordPoint, point15, setPoint15)
};
class ThreePointAngularDimensionFacade : public DimensionFacade {
  TR_DIMENSION_FACADE_HEAD(ThreePointAngularDimensionFacade, DimensionKind5Impl)
  TR_FORWARD_POINT(firstLegPoint, setFirstLegPoint, point13, setPoint13)
  TR_FORWARD_POINT(secondLegPoint, setSecondLegPoint, point14, setPoint14)
  TR_FORWARD_POINT(vertex, setVertex, point15, setPoint15)
  TR_FORWARD_POINT(arcPoint, setArcPoint, definitionPoint, setDefinitionPoint)
};
class OrdinateDimensionFacade : public DimensionFacade {
  TR_DIMENSION_FACADE_HEAD(OrdinateDimensionFacade, DimensionKind6Impl)
  int isXOrdinate() const { return kindImpl()->measuresX(); }
  Status useXOrdinate() { return kindImpl()->setMeasuresX(); }
  Status useYOrdinate() { return kindImpl()->setMeasuresY(); }
  TR_FORWARD_POINT(definitionPoint, setDefinitionPoint, definitionPoint, setDefinitionPoint)
  TR_FORWARD_POINT(featurePoint, setFeaturePoint, point13, setPoint13)
  TR_FORWARD_POINT(leaderEndPoint, setLeaderEndPoint, point14, setPoint14)
};
#undef TR_LINEAR_DIMENSION_OPERATIONS
#undef TR_FORWARD_POINT
#undef TR_DIMENSION_FACADE_HEAD

// New facades with their implementations; null when out of memory.
RuntimeObject* create_dimension_facade();
RuntimeObject* create_rotated_dimension_facade();
RuntimeObject* create_aligned_dimension_facade();
RuntimeObject* create_two_line_angular_dimension_facade();
RuntimeObject* create_diameter_dimension_facade();
RuntimeObject* create_radius_dimension_facade();
RuntimeObject* create_three_point_angular_dimension_facade();
RuntimeObject* create_ordinate_dimension_facade();

// The dimension implementation of a facade (null for another kind of object).
DimensionImpl* dimension_impl_of(DbObjectFacade* object);

}  // namespace tracery
