#pragma once
// The current-entity record: the one entity the command core works on, and its head data (the
// core record the cursor reads first). Provisional: the record holds what the object model and
// the cursor read so far (the class map of core types, the object and its identity, the flags
// that choose a vertex or polyline class) and the geometry the plane helpers read and write;
// the property fields come with the copy between entity objects and this record.
#include <cstdint>

#include "foundation/vector3.h"
#include "foundation/object_id.h"
#include "platform/runtime_objects.h"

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
  // Geometry, in the entity's own frame (the arbitrary-axis frame of the extrusion) but for the
  // extrusion itself, which is a world direction.
  double elevation = 0.0;
  Point3 point1{};                   // line and polyline segment ends
  Point3 point2{};
  Point3 centre{};                   // circle and arc
  double radius = 0.0;
  double start_angle = 0.0;
  double end_angle = 0.0;
  double start_width = 0.0;          // polyline segment widths
  double end_width = 0.0;
  double bulge = 0.0;                // tan(included angle / 4) of a polyline segment
  Vector3 extrusion{0.0, 0.0, 1.0};
  // Extended data of the entity: the record's own list, and the flag word (1 the object has
  // none, 2 the core changed the list).
  RuntimeObject* extended_data = nullptr;
  int16_t extended_data_flags = 0;
};

extern EntityRecord g_current_entity;

// The head data of an entity as the command core keeps it: what the cursor reads of an entity
// before (or instead of) its full record.
inline constexpr uint8_t kCoreSequenceKindMask = 0x03;  // 0 plain, 1 complex, 2 sub-entity, 3 end marker
inline constexpr uint8_t kCoreSequencePlain = 0;
inline constexpr uint8_t kCoreSequenceComplex = 1;
inline constexpr uint8_t kCoreSequenceSubEntity = 2;
inline constexpr uint8_t kCoreSequenceEndMarker = 3;
inline constexpr uint8_t kCoreErased = 0x08;
inline constexpr uint8_t kCoreIndexFlag = 0x10;    // the display link's spatial-index flag
inline constexpr uint8_t kCoreDisplayFlag = 0x20;  // the display link's display flag
inline constexpr uint8_t kCoreLinkBBit = 0x40;
inline constexpr uint8_t kCoreLinkABit = 0x80;

struct EntityCoreRecord {
  uint8_t flags = 0;
  uint8_t spare = 0;
  int16_t layer_index = 0;
  ObjectId owner;             // an end marker: the complex entity whose sequence it ends
  uint32_t display_word = 0;  // word 1 of the display link
  uint32_t link_b = 0;        // the spatial-index links, without their low bits
  uint32_t link_a = 0;
  uint8_t extra[24] = {};     // carried with the record, not read by the cursor
};

extern EntityCoreRecord g_current_entity_core;

// The geometry fields by the names the drawing code uses; each refers to its field of
// g_current_entity.
extern double& g_entity_elevation;
extern Point3& g_entity_point1;
extern Point3& g_entity_point2;
extern Point3& g_entity_centre;
extern double& g_entity_radius;
extern double& g_entity_start_angle;
extern double& g_entity_end_angle;
extern double& g_entity_start_width;
extern double& g_entity_end_width;
extern double& g_entity_bulge;
extern Vector3& g_entity_extrusion;

// Clears the record as at start-up (the object it names is not closed: the cursor does that).
void reset_entity_record_state();

}  // namespace tracery
