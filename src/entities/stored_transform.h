#pragma once
// Transforming an entity's stored fields in place, for the editing commands' fast road: each
// class maps its own fields exactly as the current-entity record's transform maps the record's,
// without filling and reading back the record. The caller opens the entity for write, calls
// transform_stored_entity, tells the entity that it was written and closes it; the class records
// the change for undo before it changes anything.
//
// What a class cannot treat so (extended data, a value its record load would refuse, a state the
// record does not carry) it refuses before any change, and the caller takes the record's road.
#include "foundation/matrix.h"
#include "foundation/vector3.h"
#include "store/status.h"

namespace tracery {

class EntityImpl;
struct PlainWritePass;

// The mapping, as the open transformation context gives it: the world part as matrices (set
// once for a pass), the frame of a planar entity through the context.
class StoredTransform {
 public:
  // The matrices stay as they are while the mapping is used (the usual normal's turn is taken
  // once, here).
  StoredTransform(const TransformMatrix& whole, const TransformMatrix& motion, double scale)
      : whole_(&whole),
        motion_(&motion),
        scale_(scale),
        turned_z_(turn(Vector3{0.0, 0.0, 1.0})),
        keeps_usual_normal_(turned_z_.x == 0.0 && turned_z_.y == 0.0 && turned_z_.z == 1.0) {}
  virtual ~StoredTransform() = default;
  // A world point through the whole mapping.
  Point3 mapWorld(const Point3& point) const {
    Point3 out;
    transform_point(out, point, *whole_, 1);
    return out;
  }
  // A world direction turned by the rotation (not scaled).
  Vector3 turn(const Vector3& direction) const {
    Point3 out;
    transform_point(out, direction, *motion_, 0);
    return out;
  }
  double scale() const { return scale_; }
  // turn of the usual normal (0, 0, 1).
  const Vector3& turnedZ() const { return turned_z_; }
  // Whether that turn is the usual normal itself (any turn about Z).
  bool keepsUsualNormal() const { return keeps_usual_normal_; }
  // The facts of the caller's pass of plain write opens (null: none, the object asks itself).
  void setPass(const PlainWritePass* pass) { pass_ = pass; }
  // Announces the entity's change as beginModify(1, 1, image) does, through the pass when there
  // is one.
  void beginModify(EntityImpl* entity) const;
  // Takes the frame of a planar entity with this normal; the three below refer to it.
  virtual void setFrame(const Vector3& normal) = 0;
  // A point of that frame (x, y and the height z) through the mapping into the new frame.
  virtual Point3 mapFrame(const Point3& point) const = 0;
  // The in-plane rotation that the frame's angles take.
  virtual double rotation() const = 0;
  virtual Vector3 newNormal() const = 0;

 private:
  const TransformMatrix* whole_;
  const TransformMatrix* motion_;
  double scale_;
  Vector3 turned_z_;
  bool keeps_usual_normal_;
  const PlainWritePass* pass_ = nullptr;
};

// Non-zero when the entity's class transforms its stored fields itself (line, circle, arc,
// text: the exact classes), the number naming the class; the entity need not be open.
int has_stored_transform(const EntityImpl* entity);
// Transforms the entity (open for write by the caller, not erased) when its class transforms
// its stored fields itself and it has nothing that keeps it from doing so (extended data, or a
// value its record load would refuse or change): 1 done, the change recorded for undo first; 0
// refused with nothing changed and nothing recorded.
int transform_stored_entity(EntityImpl* entity, StoredTransform& transform);
// The same with the number has_stored_transform gave for this entity (its class is not asked
// again).
int transform_stored_entity(EntityImpl* entity, StoredTransform& transform, int stored_kind);

// The whole in-place edit of a line, circle or arc (stored_kind from has_stored_transform) that
// the caller opened for write through openPlainWrite in a pass whose facts it holds (the
// transform's pass): the change announced (the before-image recorded through beginModify when
// the pass records undo, else only the id entry marked modified), the mapped fields stored, the
// core's write-back notice (the graphics mark cleared) and closePlainWrite(pass), in one road
// that skips what cannot happen on it. It gives exactly the flags, entry marks, fields, undo
// record, notices and close status of transform_stored_entity, clearing the graphics mark and
// closePlainWrite(pass); an entity in any other state than the plain open leaves it (a hook
// that attached an observer or extended data, another class) takes those steps themselves.
// 1 done and closed (*closed: the close's status); 0 refused with nothing changed or recorded,
// still open for write (the caller cancels the open, as for transform_stored_entity).
int move_plain_stored_entity(EntityImpl* entity, StoredTransform& transform, const PlainWritePass& pass,
                             int stored_kind, Status* closed);

}  // namespace tracery
