#pragma once
// The current-entity record: the one entity the command core works on. Provisional: only the
// fields that the object model reads so far (the class map of core types, the object and its
// identity); the geometry and property fields come with the current-entity module.
#include <cstdint>

#include "objectdb/object_id.h"

namespace tracery {

class DbObjectFacade;

// Core entity type numbers (the type word; negative while the entity is marked or erased).
inline constexpr int16_t kCoreLine = 1;
inline constexpr int16_t kCorePoint = 2;
inline constexpr int16_t kCoreCircle = 3;
inline constexpr int16_t kCoreShape = 4;
inline constexpr int16_t kCoreText = 7;
inline constexpr int16_t kCoreArc = 8;
inline constexpr int16_t kCoreFilledQuad = 9;
inline constexpr int16_t kCoreFilledQuadVariant = 11;
inline constexpr int16_t kCoreBlockBegin = 12;
inline constexpr int16_t kCoreBlockEnd = 13;
inline constexpr int16_t kCoreBlockReference = 14;
inline constexpr int16_t kCoreAttributeDefinition = 15;
inline constexpr int16_t kCoreAttribute = 16;
inline constexpr int16_t kCoreSequenceEnd = 17;
inline constexpr int16_t kCorePolyline = 19;
inline constexpr int16_t kCoreVertex = 20;
inline constexpr int16_t kCoreFace3d = 22;
inline constexpr int16_t kCoreDimension = 23;
inline constexpr int16_t kCoreViewport = 24;

struct EntityRecord {
  DbObjectFacade* object = nullptr;  // the open object of the current entity
  int16_t type = 0;                  // core entity type
  uint8_t handle[8] = {};            // the entity's handle, most significant byte first
  ObjectId id;                       // the entity's object id
  int16_t column_count = 0;          // block reference: above 0 for an array reference
  int16_t row_count = 0;
  uint8_t polyline_flags = 0;        // 0x08 3D polyline, 0x10 polygon mesh, 0x40 polyface mesh
  uint8_t vertex_flags = 0;          // 0x20, 0x40 and 0x80 select the vertex class
  int16_t dimension_type = 0;        // dimension kind 0..6 in the low bits, flags above
};

extern EntityRecord g_current_entity;

// Clears the record as at start-up (the object it names is not closed: the cursor does that).
void reset_entity_record_state();

}  // namespace tracery
