#pragma once
// The shape (core entity type 4): one glyph of a shape file, named by its number in the file of
// a text-style record marked as a shape file, placed at a point of the plane of its normal with
// a size, rotation, width factor and obliquing angle, and extruded by a thickness. The display
// draws it from the current-entity record.
#include <cstdint>

#include "api/facade.h"
#include "platform/object_id.h"
#include "model/objects/entity_impl.h"
#include "foundation/geometry_values.h"

namespace tracery {

// Below this a thickness, size or width factor is not scaled by a transform.
inline constexpr double kShapeSmallTolerance = 1e-10;
// A matrix whose scale value lies below this mirrors: the shape turns by kShapeMirrorAngle and
// its width factor changes sign.
inline constexpr double kShapeMirrorLimit = 0.0;
inline constexpr double kShapeMirrorAngle = 3.141592653589793;
// The angle between a shape's width and height directions in its extents box.
inline constexpr double kShapeHeightAngle = 1.5707963267948966;
// The longest shape name kept.
inline constexpr int kShapeNameLength = 249;

// The subclass marker of the shape's tagged section.
extern const char* const kShapeSubclassMarker;

// What a shape asks of the shape files above it. Each may be null.
struct ShapeEntityServices {
  // The glyph numbers of the shape file of the text-style record: 1 with the first and last,
  // 0 when the file cannot be loaded.
  int (*glyph_range)(ObjectId style, int* first, int* last) = nullptr;
  // The name of the glyph: 1 with it in out (size bytes, cut to fit), 0 when it has none.
  int (*glyph_name)(ObjectId style, int number, char* out, int size) = nullptr;
};
// The program installs them (annotation/shape_entity_services.h); without them no shape is found
// by name and shapes file their number.
extern ShapeEntityServices g_shape_entity_services;
void reset_shape_entity_services_state();

class ShapeImpl : public EntityImpl {
 public:
  // At the origin, size 0, rotation 0, width factor 0, oblique 0, shape 0 of no file, normal
  // (0, 0, 1), thickness 0.
  explicit ShapeImpl(DbObjectFacade* facade) : EntityImpl(facade) {}
  ShapeImpl(DbObjectFacade* facade, BuiltForReading) : EntityImpl(facade, BuiltForReading{}) {}

  // Getters report 44 when the shape is not open and answer all the same; setters announce a
  // change of the whole object.
  // The position in world coordinates; set, the point is taken into the plane of the normal.
  Point3d* position(Point3d* out) const;
  Status setPosition(const Point3d& point);
  double size() const;
  Status setSize(double size);
  // A new copy of the glyph's name (module memory, the caller frees it), or null: found only
  // while the shape's database is the current one.
  char* name() const;
  // The glyph of that name (at most kShapeNameLength characters, upper-cased) in the drawing's
  // shape files, in table order: 0 with the number and the file taken; 35 when the shape's
  // database is not the current one, 128 when no loaded shape file has it (the shape as it was).
  Status setName(const char* name);
  double rotation() const;
  // Kept in [0, 2 pi).
  Status setRotation(double rotation);
  double widthFactor() const;
  Status setWidthFactor(double factor);
  double oblique() const;
  Status setOblique(double oblique);
  double thickness() const;
  Status setThickness(double thickness);
  Vector3d* normal(Vector3d* out) const;
  // Stored as given; the position stays in the plane, so it moves in world coordinates.
  Status setNormal(const Vector3d& normal);
  int16_t shapeNumber() const;
  ObjectId shapeFile() const;
  Status setShape(ObjectId file, int16_t number);

  // The box of the glyph's cell (width factor wide, size high, turned by the rotation), grown
  // by the thickness along the normal.
  Status geomExtents(EntityExtents* out) const override;
  // 136 (after the announcement, nothing changed) for a matrix that does not rotate, move and
  // scale uniformly; else the position, normal and rotation transformed, size, width factor and
  // thickness scaled; a mirror turns the shape by the mirror angle and negates the width factor.
  Status transformBy(const Matrix3d& matrix) override;

  // The record: text_point and elevation the position in the plane, text_height the size,
  // text_rotation, width_factor, oblique_angle, shape_number, shape_style and text_style the
  // file's table index, thickness, extrusion; type 4.
  int storeToCoreRecord() override;
  Status loadFromCoreRecord() override;

  // After the entity base: for kind 4 the file reference alone; else the position, size,
  // rotation, width factor, oblique, thickness, number, file reference and normal. A cut image
  // leaves the shape as it was.
  Status readBinaryBody(Serializer* filer) override;
  Status writeBinaryBody(Serializer* filer) override;
  // After the entity base: 100 marker, 39 thickness when not 0, 10 position, 40 size, 2 the
  // glyph's name when it has one in the current database (else 70 the number), then 50, 41 and
  // 51 and 210 when every value is filed or they differ from 0, 1, 0 and (0, 0, 1). The tagged
  // form is not read here (the record road reads it): 0, nothing read.
  Status readTaggedBody(TaggedSerializer* filer) override;
  Status writeTaggedBody(TaggedSerializer* filer) override;

 private:
  void checkOpen() const { checkOpenAs("shape open"); }
  // The glyph's name into out (size bytes): true when the database is current and it has one.
  bool glyphName(char* out, int size) const;

  Point3d position_;  // in the plane of the normal
  double size_ = 0.0;
  double rotation_ = 0.0;
  double width_factor_ = 0.0;
  double oblique_ = 0.0;
  int16_t number_ = 0;
  ObjectId file_;
  Vector3d normal_{0.0, 0.0, 1.0};
  double thickness_ = 0.0;
};

class ShapeFacade : public EntityFacade {
 public:
  ShapeFacade();
  explicit ShapeFacade(void* impl_memory) : EntityFacade(0) { bind_impl(this, new (impl_memory) ShapeImpl(this)); }
  ShapeFacade(void* impl_memory, BuiltForReading) : EntityFacade(0) {
    bind_impl(this, new (impl_memory) ShapeImpl(this, BuiltForReading{}));
  }
  RuntimeClass* isA() const override;
  ShapeImpl* shapeImpl() const;

  Point3d* position(Point3d* out) const;
  Status setPosition(const Point3d& point);
  double size() const;
  Status setSize(double size);
  // A new copy of the glyph's name (the caller frees it with free_interface_string), or null.
  char* name() const;
  Status setName(const char* name);
  double rotation() const;
  // Normalised to [0, 2 pi).
  Status setRotation(double rotation);
  double widthFactor() const;
  Status setWidthFactor(double factor);
  double obliqueAngle() const;
  Status setObliqueAngle(double angle);
  double thickness() const;
  Status setThickness(double thickness);
  Vector3d* normal(Vector3d* out) const;
  Status setNormal(const Vector3d& normal);
};

// A new shape facade with its implementation; null when out of memory.
RuntimeObject* create_shape_facade();

}  // namespace tracery
