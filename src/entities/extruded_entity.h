#pragma once
// The base of entities that lie in a plane and may be extruded (lines, circles, arcs): their
// thickness and normal are kept in a word block of the entity only when they differ from the
// defaults (thickness 0.0, normal (0, 0, 1)), with presence bits in the entity's layout flags.
#include <bit>
#include <cstdint>

#include "model/objects/entity_impl.h"
#include "foundation/geometry_values.h"

namespace tracery {

// Presence bits 20..22 of the layout flags: a stored thickness, and the normal's state
// (zero, default, or stored in the word block).
inline constexpr uint32_t kExtrudedThicknessStored = 1u << 20;
inline constexpr uint32_t kExtrudedNormalStateShift = 21;
inline constexpr uint32_t kExtrudedNormalStateMask = 3u << kExtrudedNormalStateShift;
inline constexpr int kExtrudedNormalZero = 1;
inline constexpr int kExtrudedNormalDefault = 2;
inline constexpr int kExtrudedNormalStored = 3;

// The normal of an entity that was given none, and the two normals kept as a state alone.
inline const Vector3d kDefaultNormal(0.0, 0.0, 1.0);
inline bool is_zero_vector(const Vector3d& v) { return v.x == 0.0 && v.y == 0.0 && v.z == 0.0; }
inline bool is_default_normal(const Vector3d& v) { return v.x == 0.0 && v.y == 0.0 && v.z == 1.0; }

class ExtrudedEntityImpl : public EntityImpl {
 public:
  ~ExtrudedEntityImpl() override;

  // The accessors of the classes: a read asks for an open entity, a change announces a change of
  // the whole object before it stores (the stores below).
  double thickness() const {
    checkOpen();
    return storedThickness();
  }
  Status setThickness(double thickness) {
    beginModify(1, 1, kUndoKindImage);
    storeThickness(thickness);
    return StatusOk;
  }
  Vector3d* normal(Vector3d* out) const {
    checkOpen();
    *out = storedNormal();
    return out;
  }
  Status setNormal(const Vector3d& normal) {
    beginModify(1, 1, kUndoKindImage);
    storeNormal(normal);
    return StatusOk;
  }

  // The stores without announcement: 0.0 (of either sign) removes a stored thickness; a normal
  // equal to (0, 0, 0) or (0, 0, 1) is kept as its state alone.
  void storeThickness(double thickness);
  void storeNormal(const Vector3d& normal);
  // Both at once, as storeThickness then storeNormal leave them, with one block change at most.
  // No thickness and the default normal over the same (a new entity, most records read): the
  // bits already say so and nothing changes.
  void storeThicknessAndNormal(double thickness, const Vector3d& normal) {
    // The usual values are compared bit for bit as whole words; anything else (a thickness of
    // -0.0 too) takes the change's own comparison.
    const bool usual = (std::bit_cast<uint64_t>(thickness) | std::bit_cast<uint64_t>(normal.x) |
                        std::bit_cast<uint64_t>(normal.y)) == 0 &&
                       std::bit_cast<uint64_t>(normal.z) == std::bit_cast<uint64_t>(1.0);
    if (usual &&
        (layoutFlags() & (kExtrudedThicknessStored | kExtrudedNormalStateMask)) ==
            static_cast<uint32_t>(kExtrudedNormalDefault) << kExtrudedNormalStateShift)
      return;
    changeThicknessAndNormal(thickness, normal);
  }
  // The same for the thickness and the normal's three reals as read: no thickness and the default
  // normal over the same (most records read into a new entity) change nothing and are not stored.
  void storeReadThicknessAndNormal(const double* values) {
    if (values[0] == 0.0 && values[1] == 0.0 && values[2] == 0.0 && values[3] == 1.0 &&
        (layoutFlags() & (kExtrudedThicknessStored | kExtrudedNormalStateMask)) ==
            static_cast<uint32_t>(kExtrudedNormalDefault) << kExtrudedNormalStateShift)
      return;
    storeThicknessAndNormal(values[0], Vector3d::fromXyz(values + 1));
  }
  // The same for a record read on the record road: the four reals, or no thickness and the
  // default normal when usual (the reals then unwritten). The default values bit for bit over the
  // same are compared as whole words; anything else (a thickness of -0.0 too) takes the store's
  // own comparison.
  void keepReadThicknessAndNormal(const double* values, bool usual) {
    const bool default_values =
        usual || ((std::bit_cast<uint64_t>(values[0]) | std::bit_cast<uint64_t>(values[1]) |
                   std::bit_cast<uint64_t>(values[2])) == 0 &&
                  std::bit_cast<uint64_t>(values[3]) == std::bit_cast<uint64_t>(1.0));
    if (default_values && (layoutFlags() & (kExtrudedThicknessStored | kExtrudedNormalStateMask)) ==
                              static_cast<uint32_t>(kExtrudedNormalDefault) << kExtrudedNormalStateShift)
      return;
    static constexpr double kDefaultValues[4] = {0.0, 0.0, 0.0, 1.0};
    storeReadThicknessAndNormal(usual ? kDefaultValues : values);
  }
  // The thickness and normal fields of the classes' record tables: the usual run of four reals.
  static constexpr int kUsualExtrusionCount = 4;
  static constexpr uint32_t kUsualExtrusionOnes = 1u << 3;
  Vector3d storedNormal() const;
  double storedThickness() const;
  int normalState() const {
    return static_cast<int>((layoutFlags() & kExtrudedNormalStateMask) >> kExtrudedNormalStateShift);
  }
  int subclassWordCount() const override;

 protected:
  // storeThicknessAndNormal where something changes.
  void changeThicknessAndNormal(double thickness, const Vector3d& normal);
  // Reports a read or change of an entity that is not open (it goes on all the same).
  void checkOpen() const {
    if (!isOpen()) [[unlikely]] reportNotOpen();
  }
  // Thickness 0, normal (0, 0, 1): no words, the state bits alone say so. kind names the entity
  // in reports.
  ExtrudedEntityImpl(DbObjectFacade* facade, const char* kind) : EntityImpl(facade), kind_(kind) {
    setSubclassBits(kExtrudedThicknessStored | kExtrudedNormalStateMask,
                    static_cast<uint32_t>(kExtrudedNormalDefault) << kExtrudedNormalStateShift);
  }
  // As above while g_objects_built_for_reading is above 0.
  ExtrudedEntityImpl(DbObjectFacade* facade, const char* kind, BuiltForReading)
      : EntityImpl(facade, BuiltForReading{}), kind_(kind) {
    setSubclassBits(kExtrudedThicknessStored | kExtrudedNormalStateMask,
                    static_cast<uint32_t>(kExtrudedNormalDefault) << kExtrudedNormalStateShift);
  }

 private:
  // Rebuilds the word block for the given thickness and normal words; false (the block as it
  // was) when out of memory.
  bool storeWords(bool has_thickness, double thickness, bool has_vector, const Vector3d& vector);

  // The report of checkOpen, "<kind> open".
  [[gnu::cold, gnu::noinline]] void reportNotOpen() const;

  const char* kind_;
  double* words_ = nullptr;  // [thickness] [x y z], only what the presence bits say
};

}  // namespace tracery
