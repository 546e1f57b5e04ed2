#pragma once
// The current-entity record: the one entity the command core works on, and its head data (the
// core record the cursor reads first).
#include <cstdint>

#include "foundation/vector3.h"
#include "platform/object_id.h"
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

// Jump record of the drawing file (a 32-bit body), the older line form, and the entity that
// lives only in the object model.
inline constexpr int16_t kCoreJump = 18;
inline constexpr int16_t kCoreOldLine = 21;
inline constexpr int16_t kCoreObjectOnly = 26;

// The colour numbers "by block" and "by layer", and the linetype indices of both.
inline constexpr int16_t kColourByBlock = 0;
inline constexpr int16_t kColourByLayer = 256;
inline constexpr int16_t kLinetypeByBlock = 0x7ffe;
inline constexpr int16_t kLinetypeByLayer = 0x7fff;

// The one entity the command core works on. The common part comes first and is the same for
// every type; the geometry part is a set of fixed slots, each used by some core types (the
// comments give the types that use a slot). Texts are heap texts owned by the record (replace
// them with set_entity_text); the extended-data list belongs to the record while the entity is
// current.
struct EntityRecord {
  // Common part.
  DbObjectFacade* object = nullptr;  // the open object of the current entity
  int16_t type = 0;                  // core entity type; negative while marked
  int16_t layer = 0;                 // layer-table index
  int16_t colour = kColourByLayer;   // 1..255, 0 by block, 256 by layer
  int16_t linetype = kLinetypeByLayer;  // linetype-table index, or by layer / by block
  int16_t follow_flag = 0;           // sub-entities follow (attributes, vertices)
  int16_t link_words[2] = {};        // record-link words carried through the packed form
  int16_t sheet_space = 0;           // 1 when the entity lies in sheet space
  int16_t visibility = 0;            // non-zero: invisible
  double elevation = 0.0;            // height of the entity's plane along its extrusion
  double thickness = 0.0;
  double linetype_scale = 1.0;
  uint8_t handle[8] = {};            // the entity's handle, most significant byte first
  ObjectId id;                       // the entity's object id
  // Extended data of the entity: the record's own list, and the flag word (1 the object has
  // none, 2 the core changed the list).
  RuntimeObject* extended_data = nullptr;
  int16_t extended_data_flags = 0;

  // Geometry part, in the entity's own frame (the arbitrary-axis frame of the extrusion) but for
  // the extrusion itself, which is a world direction.
  Point3 point1{};            // 1 start; 2 location; 9, 11, 22 corner 1; 14 insertion; 23 a point
  Point3 point2{};            // 1 end; 9, 11, 22 corner 2; 20 vertex location
  Point3 point3{};            // 9, 11, 22 corner 3
  Point3 point4{};            // 9, 11, 22 corner 4
  Point3 def_points[4] = {};  // 23 definition points
  Point3 centre{};            // 3, 8 centre; 24 viewport centre
  Point3 text_point{};        // 7, 15, 16 insertion point; 4 insertion; 26 a point of the object
  Point3 align_point{};       // 7, 15, 16 alignment point
  Point3 base_point{};        // 12 base point of the block being defined
  Point3 annotation_point1{};  // 23
  Point3 annotation_point2{};  // 23
  double radius = 0.0;            // 3, 8
  double column_spacing = 0.0;    // 14; 24 viewport width
  double row_spacing = 0.0;       // 14; 24 viewport height
  double text_height = 0.0;       // 7, 15, 16; 4 shape size
  double annotation_length = 0.0;  // 23
  double start_width = 0.0;       // 19 default start width of the segments; segment start width
  double end_width = 0.0;         // 19 default end width; segment end width
  double text_rotation = 0.0;     // 7, 15, 16, 4; 26 a value of the object
  double start_angle = 0.0;       // 8
  double end_angle = 0.0;         // 8
  double rotation = 0.0;          // 14; 23
  double tangent_direction = 0.0;  // 20 curve-fit tangent
  double annotation_angle = 0.0;  // 23
  int16_t column_count = 0;       // 14 (0: a single reference)
  int16_t row_count = 0;          // 14
  int16_t block_index = 0;        // 14 referenced block; 23 the picture's block (-1 none yet)
  int16_t mesh_counts[2] = {};    // 19 mesh M and N, or polyface vertex and face counts
  int16_t mesh_densities[2] = {};  // 19 smooth-surface densities
  int16_t fit_type = 0;           // 19 fit type; 22 invisible-edge flags
  int16_t face_vertices[4] = {};  // 20 face record vertex numbers
  int16_t viewport_id = 0;        // 24 viewport entry index
  char* text = nullptr;           // 7, 15, 16
  char* prompt = nullptr;         // 15
  char* tag = nullptr;            // 15, 16
  char* annotation_text = nullptr;  // 23 text override
  char* block_names[2] = {};      // 12 second and first name of the block being defined
  double scale[3] = {1.0, 1.0, 1.0};  // 14 scale factors; 23 three values
  uint16_t text_generation = 0;   // 2 backwards, 4 upside down
  uint16_t attribute_flags = 0;   // 1 invisible, 2 constant, 4 verify, 8 preset
  uint16_t polyline_flags = 0;    // 1 closed, 8 3D, 16 polygon mesh, 64 polyface, 128 continuous pattern
  uint16_t vertex_flags = 0;      // 0x20 3D, 0x40 mesh, 0x80 polyface (0xc0) or face record; 2 tangent
  int16_t shape_number = 0;       // 4
  int16_t shape_style = 0;        // 4
  int16_t horizontal_justification = 0;  // 0 left, 1 centre, 2 right, 3 aligned, 4 middle, 5 fit
  int16_t vertical_justification = 0;    // 0 baseline, 1 bottom, 2 middle, 3 top
  int16_t text_style = 0;         // 7, 15, 16, 26; bits 8..13 carry extra generation bits
  int16_t field_length = 0;       // 16
  int16_t dimension_type = 0;     // 23 dimension flags: sub-kind in the low bits (mask 0xff0f)
  double width_factor = 1.0;      // 7, 15, 16, 4
  double oblique_angle = 0.0;     // 7, 15, 16, 4
  double annotation_value1 = 0.0;  // 23
  double annotation_value2 = 0.0;  // 23
  uint32_t placeholder_value = 0;  // 18 the body of the jump record
  ObjectId owner_id;              // 17 the entity that owns the sequence
  double vertex_start_width = 0.0;  // 20
  double vertex_end_width = 0.0;    // 20
  double bulge = 0.0;             // 20 tan(included angle / 4) of the segment from the vertex
  Vector3 extrusion{0.0, 0.0, 1.0};
  double annotation_value3 = 0.0;  // 23
  double point_angle = 0.0;       // 2 angle of the point's X axis
  int16_t dim_style = 0;          // 23 dimension-style index
};

// Replaces one of the record's heap texts by a copy of text (null clears it); the old text is
// freed. Returns 0, or -1 when memory runs out (the slot is then left empty).
int set_entity_text(char*& slot, const char* text);
// free_entity_texts of a record that holds a text.
void free_held_entity_texts(EntityRecord& record);
// Frees every heap text of the record and clears the slots (most records hold none: the slots
// are tested in place before any call).
inline void free_entity_texts(EntityRecord& record) {
  if (record.text || record.prompt || record.tag || record.annotation_text || record.block_names[0] ||
      record.block_names[1])
    free_held_entity_texts(record);
}
// Frees what the record owns (its texts and its extended-data list) and clears the slots: for a
// record about to be replaced as a whole, or at the end of a walk that filled it.
void free_entity_record_data(EntityRecord& record);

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
