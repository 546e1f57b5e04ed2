#pragma once
// Coordinate translation for applications: a point or a displacement is carried from one
// coordinate system to another. A system is named by a short (0 world, 1 the current user
// system, 2 the display system of the current viewport, 3 the sheet's display system together
// with 2, 99 the pixels of the current viewport as a source), by an entity name (the entity's
// object system) or by a 3D vector (the object system of that normal).
#include <cstdint>

#include "platform/object_id.h"
#include "foundation/vector3.h"

namespace tracery {

inline constexpr int kTranslationDone = 9;
inline constexpr int16_t kAppErrorUnknownSystem = 15;
inline constexpr int16_t kAppErrorNoSheetViewports = 16;
inline constexpr int16_t kAppErrorTargetErased = 17;

struct CoordinateSystemName {
  enum Kind { Short, Entity, Vector, Other } kind = Other;
  int16_t number = 0;
  int32_t name[2] = {};  // entity name: number and check word
  Vector3 normal{};
};

// 9 with the point translated, 0 with g_app_error set on failure. A 2D point takes its z from
// the source system; a displacement takes no translation parts and a missing z of 0.
int app_translate_point(Point3* point, bool two_d, const CoordinateSystemName& from, const CoordinateSystemName& to,
                        bool displacement);
// The normal of the entity's object system: the world Z axis for entities that lie in world
// coordinates, else its extrusion. 0, or -1 when the entity cannot be read.
int app_entity_normal(ObjectId id, Vector3* normal);
// The translation request, served through the handler table.
int app_serve_translate_point();

// Pixels of the current viewport to its display frame, which the display installs (null: a
// pixel source is refused as an unknown system).
using PixelToDisplay = void (*)(int32_t x, int32_t y, double* dx, double* dy);
PixelToDisplay set_app_pixel_to_display(PixelToDisplay convert);

void reset_app_translation_state();

}  // namespace tracery
