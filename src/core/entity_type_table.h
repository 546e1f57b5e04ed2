#pragma once
// The entity type table: for each core entity type 0..26 its display name and its item list,
// the typed fields that the packed record stores and that translation and transformation walk.
// This is the one definition of the item lists; the packed record, the drawing files, the
// interchange file and the audit all read it.
#include <cstddef>
#include <cstdint>

#include "foundation/entity_record.h"
#include "foundation/vector3.h"

namespace tracery {

// Item operations: how an item is stored (see the packed record).
enum EntityItemOp : uint8_t {
  kOpEnd = 0,
  kOpPoint2d = 1,        // two doubles x, y of a point field
  kOpDistance = 2,       // a double field
  kOpAngle = 3,          // a double field
  kOpInt16 = 4,          // a 16-bit field
  kOpText = 5,           // a 16-bit byte count, then the text bytes
  kOpFactor = 6,         // a double, 1.0 when missing
  kOpByte = 7,           // a 16-bit field stored as one byte
  kOpByteIndex = 8,      // the same
  kOpScale = 9,          // a double, 1.0 when missing
  kOpDistance2 = 10,     // a double field
  kOpInt32 = 11,         // a 32-bit field
  kOpCompanion = 12,     // a double that falls back to its companion field
  kOpCompanion2 = 13,    // the same
  kOpAngle2 = 14,        // a double field
  kOpDirection = 15,     // three doubles, (0, 0, 1) when missing
  kOpPoint3d = 16,       // x, y and (unless omitted) z of a point field
  kOpAngle3 = 17,        // a double field
  kOpIndex = 18,         // a 16-bit index, -1 when missing
};

// Presence kinds: when an item is stored.
enum EntityItemPresence : uint8_t {
  kPresentAlways = 0,         // always; takes no presence bit
  kPresentWhenSet = 1,        // the operation's own test
  kPresentJustified = 2,      // either text justification is not zero
  kPresentDimNot34 = 3,       // dimension sub-kinds 0, 1, 2, 5, 6
  kPresentDim2To5 = 4,        // sub-kinds 2..5
  kPresentDim2And5 = 5,       // sub-kinds 2 and 5
  kPresentDim34Set = 6,       // not zero, sub-kinds 3 and 4
  kPresentDim0Set = 7,        // not zero, sub-kind 0
  kPresentNever = 8,          // never; on reading ends the optional items
};

// No item list is longer (the packer sizes its buffer by it).
inline constexpr int kMaxEntityItems = 20;

struct EntityItem {
  uint8_t presence;
  uint8_t op;
  uint8_t field;  // index in the field family of the operation
};

// Field families. Points: ops 1 and 16.
enum EntityPointField : uint8_t {
  kFieldPoint1, kFieldPoint2, kFieldPoint3, kFieldPoint4, kFieldDefPoint0, kFieldDefPoint1, kFieldDefPoint2,
  kFieldDefPoint3, kFieldCentre, kFieldTextPoint, kFieldAlignPoint, kFieldBasePoint, kFieldAnnotationPoint1,
  kFieldAnnotationPoint2, kPointFieldCount
};
// Doubles: ops 2, 3, 6, 9, 10, 14, 17.
enum EntityDoubleField : uint8_t {
  kFieldRadius, kFieldColumnSpacing, kFieldRowSpacing, kFieldTextHeight, kFieldAnnotationLength,
  kFieldStartWidth, kFieldEndWidth, kFieldTextRotation, kFieldStartAngle, kFieldEndAngle, kFieldRotation,
  kFieldTangentDirection, kFieldAnnotationAngle, kFieldWidthFactor, kFieldObliqueAngle, kFieldAnnotationValue1,
  kFieldAnnotationValue2, kFieldAnnotationValue3, kFieldVertexStartWidth, kFieldVertexEndWidth, kFieldBulge,
  kFieldPointAngle, kFieldScaleX, kFieldScaleY, kFieldScaleZ, kDoubleFieldCount
};
// 16-bit fields: ops 4, 7, 8, 18.
enum EntityInt16Field : uint8_t {
  kFieldColumnCount, kFieldRowCount, kFieldBlockIndex, kFieldMeshCountM, kFieldMeshCountN, kFieldMeshDensityM,
  kFieldMeshDensityN, kFieldFitType, kFieldFaceVertex0, kFieldFaceVertex1, kFieldFaceVertex2, kFieldFaceVertex3,
  kFieldViewportId, kFieldTextGeneration, kFieldAttributeFlags, kFieldPolylineFlags, kFieldVertexFlags,
  kFieldShapeNumber, kFieldShapeStyle, kFieldHorizontalJustification, kFieldVerticalJustification,
  kFieldTextStyle, kFieldFieldLength, kFieldDimensionType, kFieldDimStyle, kInt16FieldCount
};
// Texts: op 5.
enum EntityTextField : uint8_t {
  kFieldText, kFieldPrompt, kFieldTag, kFieldAnnotationText, kFieldBlockNameSecond, kFieldBlockNameFirst,
  kTextFieldCount
};
// 32-bit fields: op 11.
enum EntityInt32Field : uint8_t { kFieldPlaceholderValue, kInt32FieldCount };
// Directions: op 15.
enum EntityDirectionField : uint8_t { kFieldExtrusion, kDirectionFieldCount };
// Value and companion pairs of ops 12 and 13: a vertex's start width falls back to the
// polyline's default start width, its end width to its own start width.
enum EntityCompanionPair : uint8_t { kPairVertexStartWidth, kPairVertexEndWidth, kCompanionPairCount };

// The field of each index, as its offset in the record (the record is standard-layout).
namespace entity_fields {
#define TR_FIELD(f) static_cast<uint16_t>(offsetof(EntityRecord, f))
inline constexpr uint16_t kPoints[kPointFieldCount] = {
    TR_FIELD(point1), TR_FIELD(point2), TR_FIELD(point3), TR_FIELD(point4), TR_FIELD(def_points[0]),
    TR_FIELD(def_points[1]), TR_FIELD(def_points[2]), TR_FIELD(def_points[3]), TR_FIELD(centre),
    TR_FIELD(text_point), TR_FIELD(align_point), TR_FIELD(base_point), TR_FIELD(annotation_point1),
    TR_FIELD(annotation_point2)};
inline constexpr uint16_t kDoubles[kDoubleFieldCount] = {
    TR_FIELD(radius), TR_FIELD(column_spacing), TR_FIELD(row_spacing), TR_FIELD(text_height),
    TR_FIELD(annotation_length), TR_FIELD(start_width), TR_FIELD(end_width), TR_FIELD(text_rotation),
    TR_FIELD(start_angle), TR_FIELD(end_angle), TR_FIELD(rotation), TR_FIELD(tangent_direction),
    TR_FIELD(annotation_angle), TR_FIELD(width_factor), TR_FIELD(oblique_angle), TR_FIELD(annotation_value1),
    TR_FIELD(annotation_value2), TR_FIELD(annotation_value3), TR_FIELD(vertex_start_width),
    TR_FIELD(vertex_end_width), TR_FIELD(bulge), TR_FIELD(point_angle), TR_FIELD(scale[0]), TR_FIELD(scale[1]),
    TR_FIELD(scale[2])};
// The flag words are unsigned 16-bit fields, read and written through their signed view, which
// keeps every bit.
inline constexpr uint16_t kInt16s[kInt16FieldCount] = {
    TR_FIELD(column_count), TR_FIELD(row_count), TR_FIELD(block_index), TR_FIELD(mesh_counts[0]),
    TR_FIELD(mesh_counts[1]), TR_FIELD(mesh_densities[0]), TR_FIELD(mesh_densities[1]), TR_FIELD(fit_type),
    TR_FIELD(face_vertices[0]), TR_FIELD(face_vertices[1]), TR_FIELD(face_vertices[2]), TR_FIELD(face_vertices[3]),
    TR_FIELD(viewport_id), TR_FIELD(text_generation), TR_FIELD(attribute_flags), TR_FIELD(polyline_flags),
    TR_FIELD(vertex_flags), TR_FIELD(shape_number), TR_FIELD(shape_style), TR_FIELD(horizontal_justification),
    TR_FIELD(vertical_justification), TR_FIELD(text_style), TR_FIELD(field_length), TR_FIELD(dimension_type),
    TR_FIELD(dim_style)};
inline constexpr uint16_t kTexts[kTextFieldCount] = {TR_FIELD(text), TR_FIELD(prompt), TR_FIELD(tag),
                                                      TR_FIELD(annotation_text), TR_FIELD(block_names[0]),
                                                      TR_FIELD(block_names[1])};
inline constexpr uint16_t kCompanionValues[kCompanionPairCount] = {TR_FIELD(vertex_start_width),
                                                                   TR_FIELD(vertex_end_width)};
inline constexpr uint16_t kCompanionFallbacks[kCompanionPairCount] = {TR_FIELD(start_width),
                                                                      TR_FIELD(vertex_start_width)};
#undef TR_FIELD
template <typename T>
inline T& at(EntityRecord& record, uint16_t offset) {
  return *reinterpret_cast<T*>(reinterpret_cast<char*>(&record) + offset);
}
}  // namespace entity_fields

inline Point3& entity_point_field(EntityRecord& r, int field) {
  return entity_fields::at<Point3>(r, entity_fields::kPoints[field]);
}
inline double& entity_double_field(EntityRecord& r, int field) {
  return entity_fields::at<double>(r, entity_fields::kDoubles[field]);
}
inline int16_t& entity_int16_field(EntityRecord& r, int field) {
  return entity_fields::at<int16_t>(r, entity_fields::kInt16s[field]);
}
inline char*& entity_text_field(EntityRecord& r, int field) {
  return entity_fields::at<char*>(r, entity_fields::kTexts[field]);
}
inline uint32_t& entity_int32_field(EntityRecord& r, int) { return r.placeholder_value; }
inline Vector3& entity_direction_field(EntityRecord& r, int) { return r.extrusion; }
inline double& entity_companion_value(EntityRecord& r, int pair) {
  return entity_fields::at<double>(r, entity_fields::kCompanionValues[pair]);
}
inline double& entity_companion_fallback(EntityRecord& r, int pair) {
  return entity_fields::at<double>(r, entity_fields::kCompanionFallbacks[pair]);
}

// The three fields that companion items fall back to and that are not in a vertex's body; a
// packed copy keeps their values beside its body.
inline constexpr int kCompanionFieldCount = 3;
double& entity_companion_field(EntityRecord& record, int index);

inline constexpr int kEntityTypeCount = 27;  // types 0..26

struct EntityTypeRow {
  const char* name;          // display name (from the message catalogue once built)
  const EntityItem* items;   // ended by an item of operation 0; null for types without items
  int name_message;          // id of the name in message group kEntityTypeMessageGroup
};

inline constexpr int kEntityTypeMessageGroup = 171;

extern EntityTypeRow g_entity_type_table[kEntityTypeCount];

// The item list of an absolute type, or null (types outside 1..26 and those without items).
inline const EntityItem* entity_type_items(int type) {
  if (type < 0) type = -type;
  if (type < 1 || type >= kEntityTypeCount) return nullptr;
  return g_entity_type_table[type].items;
}


// The name of a type (its absolute value), or "?" for one outside 0..26.
const char* entity_type_name(int type);
// Fills the names from the message catalogue (after it is open).
void build_entity_type_names();

// Translation of the current entity by a fixed offset, while g_entity_offset_active is above 0.
extern Vector3 g_entity_offset;
extern int16_t g_entity_offset_active;

// Moves the current entity by g_entity_offset (nothing while the counter is 0). Entities kept
// only in the object model are moved through g_translate_object_hook.
void translate_current_entity();
// Adds the offset to the 3D point field that op-16 items name by index.
void translate_point_item(int index);
using TranslateObjectHook = void (*)(const Vector3& offset);
extern TranslateObjectHook g_translate_object_hook;

void reset_entity_type_table_state();

}  // namespace tracery
