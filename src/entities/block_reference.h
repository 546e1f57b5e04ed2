#pragma once
// The block reference (core entity type 14): one placement of a block definition at an
// insertion point, with three scale factors, a rotation about its normal and the normal itself.
// The insertion point is kept in the plane of the normal. BlockArrayReferenceImpl repeats the
// block in columns and rows (still type 14: the core's class choice takes it when either count
// of the record is above 0).
//
// A reference reaches the screen and the plots through the core's record: its copy into the
// current-entity record carries the block's table index, the placement and the array, and the
// display walks the block's entities from there with the insertion transform pushed and the
// by-block properties inherited.
//
// A reference may carry attributes (attribute_entity.h): database entities of their own in its
// attribute list, ended by a sequence end (complex_entity.h). The first attribute appended makes
// the sequence end and sets the has-attributes flag; from then on the list and the end are
// filed, transformed, measured and drawn with the reference. A reference the core appends with
// its follow flag set takes the attributes and the sequence end the core appends after it.
#include <cstdint>
#include <vector>

#include "api/facade.h"
#include "entities/complex_entity.h"
#include "platform/object_id.h"
#include "model/objects/entity_impl.h"
#include "model/objects/entity_list.h"
#include "foundation/geometry_values.h"

namespace tracery {

class OwnedObjectIteratorFacade;

extern const char* const kBlockReferenceSubclassMarker;
extern const char* const kBlockArrayReferenceSubclassMarker;


class BlockReferenceImpl : public ComplexEntityImpl {
 public:
  explicit BlockReferenceImpl(DbObjectFacade* facade);
  BlockReferenceImpl(DbObjectFacade* facade, BuiltForReading);
  ~BlockReferenceImpl() override;

  // A sequence of sub-entities only while the reference has attributes (or the core is about
  // to append them).
  int isComplexEntity() const override { return has_attributes_ || subEntitiesFollow() ? 1 : 0; }
  // The attribute list while the reference has attributes, else null.
  EntityList* ownedEntityList() override;

  // Getters report 44 when the reference is not open and answer all the same; setters
  // announce a change of the whole object first.
  ObjectId* blockId(ObjectId* out) const override;
  // The record must be a block record (34 after closing it otherwise) of the reference's own
  // database when the reference has one (35); the open failure otherwise. 0 with the id kept.
  Status setBlockId(ObjectId block);
  // The world point of the stored plane point; the setter keeps the world point in the plane
  // of the current normal.
  Point3d* position(Point3d* out) const;
  Status setPosition(const Point3d& point);
  Scale3d* scaleFactors(Scale3d* out) const;
  Status setScaleFactors(const Scale3d& scale);
  double rotation() const;
  // Kept in [0, 2pi).
  Status setRotation(double angle);
  Vector3d* normal(Vector3d* out) const;
  // Stored as given (not normalised).
  Status setNormal(const Vector3d& normal);
  // Block coordinates to world: scaled, given the plane frame of the normal, turned by the
  // rotation about the normal, moved to the world position.
  Matrix3d* blockTransform(Matrix3d* out) const;
  // 3 for a matrix whose axes are not perpendicular; else scale, position, normal and
  // rotation taken from it.
  Status setBlockTransform(const Matrix3d& matrix);
  int hasAttributes() const { return has_attributes_ ? 1 : 0; }

  // Appends the attribute to the attribute list (it joins the reference's database): 124 when
  // the reference has no id entry yet, 21 for an object that is no attribute. The first one
  // makes the sequence end and sets the has-attributes flag.
  Status appendAttributeWithId(ObjectId* out, DbObjectFacade* attribute);
  Status appendAttribute(DbObjectFacade* attribute);
  // 16 for a null id; erased attributes are refused (93).
  // The flag goes on to the open.
  Status openAttribute(DbObjectFacade** out, ObjectId id, int mode, int flag = 0);
  // The attribute ids in list order, erased ones passed over.
  std::vector<ObjectId> attributeIds() const;

  // 136 (after the announcement, nothing changed) for a matrix that does not rotate, move and
  // scale uniformly. A mirror gives a negative x scale and the rotation a half turn further;
  // a second mirror of the same kind gives both back. Every attribute is opened before any is
  // changed and takes the same matrix: one that cannot be opened ends it with nothing changed.
  Status transformBy(const Matrix3d& matrix) override;
  // The extents of the block's entities carried by the block transform (each corner of their
  // box) with those of the attributes; 46 when the block id is not a block record, the open
  // failure of the record.
  Status geomExtents(EntityExtents* out) const override;

  // The record: point1 the plane position with its z as elevation, scale, rotation, extrusion,
  // the block's table index, no array, the follow flag 1 when attributes follow; type 14.
  // Loading a new reference whose record's follow flag is set prepares it for the attributes
  // and the sequence end that the core appends next.
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;

  // After the entity base (nothing more for kind 4): position, scale factors, rotation,
  // normal, block record reference, has-attributes; with the flag set, the attribute list and
  // the sequence end.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // After the entity base: the subclass marker, then the placement (writeTaggedReference with
  // no array). The reader does nothing.
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;
  // 66 when attributes follow, 2 block name, 10 position, 41..43 scales unless 1, 50 rotation
  // unless 0, 70 and 71 counts unless 0, 44 and 45 spacings unless 0, 210 normal unless
  // (0, 0, 1); the skipped ones are written when every value is filed.
  Status writeTaggedReference(TaggedSerializer* filer, int16_t columns, int16_t rows, double column_spacing,
                              double row_spacing);

 protected:
  void checkOpen() const { checkOpenAs("block reference open"); }
  Vector3d storedNormal() const { return normal_; }

 private:
  Point3d position_;  // in the plane of the normal
  Scale3d scale_;
  double rotation_ = 0.0;
  Vector3d normal_{0.0, 0.0, 1.0};
  bool has_attributes_ = false;
  ObjectId block_;
  AttributeList list_;
};

class BlockArrayReferenceImpl : public BlockReferenceImpl {
 public:
  explicit BlockArrayReferenceImpl(DbObjectFacade* facade) : BlockReferenceImpl(facade) {}
  BlockArrayReferenceImpl(DbObjectFacade* facade, BuiltForReading)
      : BlockReferenceImpl(facade, BuiltForReading{}) {}

  // Stored as given (a count of 0 or a negative spacing included).
  int16_t columnCount() const;
  Status setColumnCount(int16_t count);
  int16_t rowCount() const;
  Status setRowCount(int16_t count);
  double columnSpacing() const;
  Status setColumnSpacing(double spacing);
  double rowSpacing() const;
  Status setRowSpacing(double spacing);

  // 136 with nothing changed for a refused matrix; else both spacings scaled by the matrix's
  // scale factor and the reference transformed.
  Status transformBy(const Matrix3d& matrix) override;

  // The reference's record with the counts and spacings.
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;

  // After the reference's part: column and row count, column and row spacing.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  int16_t columns_ = 0;
  int16_t rows_ = 0;
  double column_spacing_ = 0.0;
  double row_spacing_ = 0.0;
};

class BlockReferenceFacade : public EntityFacade {
 public:
  BlockReferenceFacade();
  explicit BlockReferenceFacade(void* impl_memory);
  BlockReferenceFacade(void* impl_memory, BuiltForReading);
  RuntimeClass* isA() const override;
  BlockReferenceImpl* blockReferenceImpl() const;
  // A write close makes the sequence end of a reference with attributes that has none yet.
  Status closeHook() override;

  ObjectId* blockRecordId(ObjectId* out) const;
  // Refuses an object that is not a block record.
  Status setBlockRecord(ObjectId block);
  Point3d* position(Point3d* out) const;
  Status setPosition(const Point3d& point);
  Scale3d* scaleFactors(Scale3d* out) const;
  Status setScaleFactors(const Scale3d& scale);
  double rotation() const;
  Status setRotation(double angle);
  Vector3d* normal(Vector3d* out) const;
  Status setNormal(const Vector3d& normal);
  Matrix3d* blockTransform(Matrix3d* out) const;
  Status setBlockTransform(const Matrix3d& matrix);
  // 124 while the reference is in no database.
  Status appendAttribute(DbObjectFacade* attribute);
  Status appendAttributeWithId(ObjectId* out, DbObjectFacade* attribute);
  // 16 for a null id, 93 for an erased attribute.
  Status openAttribute(DbObjectFacade** out, ObjectId id, int mode, int flag);
  Status openSequenceEnd(DbObjectFacade** out, int mode);
  // A new iterator over the attributes, which the caller deletes; null when out of memory.
  OwnedObjectIteratorFacade* newAttributeIterator() const;

 protected:
  explicit BlockReferenceFacade(int) : EntityFacade(0) {}
};

class BlockArrayReferenceFacade : public BlockReferenceFacade {
 public:
  BlockArrayReferenceFacade();
  explicit BlockArrayReferenceFacade(void* impl_memory);
  BlockArrayReferenceFacade(void* impl_memory, BuiltForReading);
  RuntimeClass* isA() const override;
  BlockArrayReferenceImpl* blockArrayReferenceImpl() const;

  // The column count and spacing (70, 44) and the row count and spacing (71, 45).
  int16_t primaryCount() const;
  Status setPrimaryCount(int16_t count);
  int16_t secondaryCount() const;
  Status setSecondaryCount(int16_t count);
  double primarySpacing() const;
  Status setPrimarySpacing(double spacing);
  double secondarySpacing() const;
  Status setSecondarySpacing(double spacing);
};

// New facades with their implementations; null when out of memory.
RuntimeObject* create_block_reference_facade();
RuntimeObject* create_block_array_reference_facade();

}  // namespace tracery
