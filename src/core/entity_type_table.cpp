#include "core/entity_type_table.h"

#include "foundation/base_services.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"
#include "platform/state_reset.h"

namespace tracery {

Point3& entity_point_field(EntityRecord& r, int field) {
  switch (field) {
    case kFieldPoint1: return r.point1;
    case kFieldPoint2: return r.point2;
    case kFieldPoint3: return r.point3;
    case kFieldPoint4: return r.point4;
    case kFieldDefPoint0: return r.def_points[0];
    case kFieldDefPoint1: return r.def_points[1];
    case kFieldDefPoint2: return r.def_points[2];
    case kFieldDefPoint3: return r.def_points[3];
    case kFieldCentre: return r.centre;
    case kFieldTextPoint: return r.text_point;
    case kFieldAlignPoint: return r.align_point;
    case kFieldBasePoint: return r.base_point;
    case kFieldAnnotationPoint1: return r.annotation_point1;
    default: TR_ASSERT(field == kFieldAnnotationPoint2); return r.annotation_point2;
  }
}

double& entity_double_field(EntityRecord& r, int field) {
  switch (field) {
    case kFieldRadius: return r.radius;
    case kFieldColumnSpacing: return r.column_spacing;
    case kFieldRowSpacing: return r.row_spacing;
    case kFieldTextHeight: return r.text_height;
    case kFieldAnnotationLength: return r.annotation_length;
    case kFieldStartWidth: return r.start_width;
    case kFieldEndWidth: return r.end_width;
    case kFieldTextRotation: return r.text_rotation;
    case kFieldStartAngle: return r.start_angle;
    case kFieldEndAngle: return r.end_angle;
    case kFieldRotation: return r.rotation;
    case kFieldTangentDirection: return r.tangent_direction;
    case kFieldAnnotationAngle: return r.annotation_angle;
    case kFieldWidthFactor: return r.width_factor;
    case kFieldObliqueAngle: return r.oblique_angle;
    case kFieldAnnotationValue1: return r.annotation_value1;
    case kFieldAnnotationValue2: return r.annotation_value2;
    case kFieldAnnotationValue3: return r.annotation_value3;
    case kFieldVertexStartWidth: return r.vertex_start_width;
    case kFieldVertexEndWidth: return r.vertex_end_width;
    case kFieldBulge: return r.bulge;
    case kFieldPointAngle: return r.point_angle;
    case kFieldScaleX: return r.scale[0];
    case kFieldScaleY: return r.scale[1];
    default: TR_ASSERT(field == kFieldScaleZ); return r.scale[2];
  }
}

int16_t& entity_int16_field(EntityRecord& r, int field) {
  // The flag words are unsigned 16-bit fields; they are read and written through their signed
  // view, which keeps every bit.
  switch (field) {
    case kFieldColumnCount: return r.column_count;
    case kFieldRowCount: return r.row_count;
    case kFieldBlockIndex: return r.block_index;
    case kFieldMeshCountM: return r.mesh_counts[0];
    case kFieldMeshCountN: return r.mesh_counts[1];
    case kFieldMeshDensityM: return r.mesh_densities[0];
    case kFieldMeshDensityN: return r.mesh_densities[1];
    case kFieldFitType: return r.fit_type;
    case kFieldFaceVertex0: return r.face_vertices[0];
    case kFieldFaceVertex1: return r.face_vertices[1];
    case kFieldFaceVertex2: return r.face_vertices[2];
    case kFieldFaceVertex3: return r.face_vertices[3];
    case kFieldViewportId: return r.viewport_id;
    case kFieldTextGeneration: return reinterpret_cast<int16_t&>(r.text_generation);
    case kFieldAttributeFlags: return reinterpret_cast<int16_t&>(r.attribute_flags);
    case kFieldPolylineFlags: return reinterpret_cast<int16_t&>(r.polyline_flags);
    case kFieldVertexFlags: return reinterpret_cast<int16_t&>(r.vertex_flags);
    case kFieldShapeNumber: return r.shape_number;
    case kFieldShapeStyle: return r.shape_style;
    case kFieldHorizontalJustification: return r.horizontal_justification;
    case kFieldVerticalJustification: return r.vertical_justification;
    case kFieldTextStyle: return r.text_style;
    case kFieldFieldLength: return r.field_length;
    case kFieldDimensionType: return r.dimension_type;
    default: TR_ASSERT(field == kFieldDimStyle); return r.dim_style;
  }
}

char*& entity_text_field(EntityRecord& r, int field) {
  switch (field) {
    case kFieldText: return r.text;
    case kFieldPrompt: return r.prompt;
    case kFieldTag: return r.tag;
    case kFieldAnnotationText: return r.annotation_text;
    case kFieldBlockNameSecond: return r.block_names[0];
    default: TR_ASSERT(field == kFieldBlockNameFirst); return r.block_names[1];
  }
}

uint32_t& entity_int32_field(EntityRecord& r, int field) {
  TR_ASSERT(field == kFieldPlaceholderValue);
  return r.placeholder_value;
}

Vector3& entity_direction_field(EntityRecord& r, int field) {
  TR_ASSERT(field == kFieldExtrusion);
  return r.extrusion;
}

double& entity_companion_value(EntityRecord& r, int pair) {
  return pair == kPairVertexStartWidth ? r.vertex_start_width : r.vertex_end_width;
}

double& entity_companion_fallback(EntityRecord& r, int pair) {
  return pair == kPairVertexStartWidth ? r.start_width : r.vertex_start_width;
}

double& entity_companion_field(EntityRecord& r, int index) {
  switch (index) {
    case 0: return r.start_width;
    case 1: return r.end_width;
    default: TR_ASSERT(index == 2); return r.vertex_start_width;
  }
}

namespace {

constexpr EntityItem kEnd{0, kOpEnd, 0};

// Every list names each field that the record gives its type, so that unpacking gives back what
// was packed. Optional items (presence kind not 0) take one presence bit each, at most 16 (14 on
// a vertex, whose bit 14 marks a face record).
constexpr EntityItem kLineItems[] = {
    {kPresentAlways, kOpPoint3d, kFieldPoint1}, {kPresentAlways, kOpPoint3d, kFieldPoint2},
    {kPresentWhenSet, kOpDirection, kFieldExtrusion}, kEnd};
constexpr EntityItem kPointItems[] = {
    {kPresentAlways, kOpPoint3d, kFieldPoint1}, {kPresentWhenSet, kOpDirection, kFieldExtrusion},
    {kPresentWhenSet, kOpAngle, kFieldPointAngle}, kEnd};
constexpr EntityItem kCircleItems[] = {
    {kPresentAlways, kOpPoint2d, kFieldCentre}, {kPresentAlways, kOpDistance, kFieldRadius},
    {kPresentWhenSet, kOpDirection, kFieldExtrusion}, kEnd};
constexpr EntityItem kShapeItems[] = {
    {kPresentAlways, kOpPoint2d, kFieldTextPoint},     {kPresentAlways, kOpDistance, kFieldTextHeight},
    {kPresentAlways, kOpInt16, kFieldShapeNumber},     {kPresentWhenSet, kOpAngle, kFieldTextRotation},
    {kPresentWhenSet, kOpFactor, kFieldWidthFactor},   {kPresentWhenSet, kOpAngle, kFieldObliqueAngle},
    {kPresentWhenSet, kOpInt16, kFieldShapeStyle},     {kPresentWhenSet, kOpDirection, kFieldExtrusion}, kEnd};
constexpr EntityItem kTextItems[] = {
    {kPresentAlways, kOpPoint2d, kFieldTextPoint},
    {kPresentAlways, kOpDistance, kFieldTextHeight},
    {kPresentWhenSet, kOpText, kFieldText},
    {kPresentWhenSet, kOpAngle, kFieldTextRotation},
    {kPresentWhenSet, kOpFactor, kFieldWidthFactor},
    {kPresentWhenSet, kOpAngle, kFieldObliqueAngle},
    {kPresentWhenSet, kOpByteIndex, kFieldTextStyle},
    {kPresentWhenSet, kOpByte, kFieldTextGeneration},
    {kPresentWhenSet, kOpByte, kFieldHorizontalJustification},
    {kPresentJustified, kOpPoint2d, kFieldAlignPoint},
    {kPresentWhenSet, kOpDirection, kFieldExtrusion},
    {kPresentWhenSet, kOpByte, kFieldVerticalJustification},
    kEnd};
constexpr EntityItem kArcItems[] = {
    {kPresentAlways, kOpPoint2d, kFieldCentre},     {kPresentAlways, kOpDistance, kFieldRadius},
    {kPresentAlways, kOpAngle, kFieldStartAngle},   {kPresentAlways, kOpAngle, kFieldEndAngle},
    {kPresentWhenSet, kOpDirection, kFieldExtrusion}, kEnd};
constexpr EntityItem kQuadItems[] = {
    {kPresentAlways, kOpPoint2d, kFieldPoint1}, {kPresentAlways, kOpPoint2d, kFieldPoint2},
    {kPresentAlways, kOpPoint2d, kFieldPoint3}, {kPresentAlways, kOpPoint2d, kFieldPoint4},
    {kPresentWhenSet, kOpDirection, kFieldExtrusion}, kEnd};
constexpr EntityItem kBlockBeginItems[] = {
    {kPresentAlways, kOpPoint2d, kFieldBasePoint}, {kPresentAlways, kOpText, kFieldBlockNameFirst},
    {kPresentWhenSet, kOpText, kFieldBlockNameSecond}, kEnd};
constexpr EntityItem kBlockReferenceItems[] = {
    {kPresentAlways, kOpInt16, kFieldBlockIndex},     {kPresentAlways, kOpPoint2d, kFieldPoint1},
    {kPresentWhenSet, kOpScale, kFieldScaleX},        {kPresentWhenSet, kOpScale, kFieldScaleY},
    {kPresentWhenSet, kOpScale, kFieldScaleZ},        {kPresentWhenSet, kOpAngle, kFieldRotation},
    {kPresentWhenSet, kOpInt16, kFieldColumnCount},   {kPresentWhenSet, kOpInt16, kFieldRowCount},
    {kPresentWhenSet, kOpDistance, kFieldColumnSpacing}, {kPresentWhenSet, kOpDistance, kFieldRowSpacing},
    {kPresentWhenSet, kOpDirection, kFieldExtrusion}, kEnd};
constexpr EntityItem kAttributeDefinitionItems[] = {
    {kPresentAlways, kOpPoint2d, kFieldTextPoint},
    {kPresentAlways, kOpDistance, kFieldTextHeight},
    {kPresentWhenSet, kOpText, kFieldText},
    {kPresentWhenSet, kOpText, kFieldPrompt},
    {kPresentAlways, kOpText, kFieldTag},
    {kPresentAlways, kOpByte, kFieldAttributeFlags},
    {kPresentWhenSet, kOpInt16, kFieldFieldLength},
    {kPresentWhenSet, kOpAngle, kFieldTextRotation},
    {kPresentWhenSet, kOpFactor, kFieldWidthFactor},
    {kPresentWhenSet, kOpAngle, kFieldObliqueAngle},
    {kPresentWhenSet, kOpByteIndex, kFieldTextStyle},
    {kPresentWhenSet, kOpByte, kFieldTextGeneration},
    {kPresentWhenSet, kOpByte, kFieldHorizontalJustification},
    {kPresentJustified, kOpPoint2d, kFieldAlignPoint},
    {kPresentWhenSet, kOpDirection, kFieldExtrusion},
    {kPresentWhenSet, kOpByte, kFieldVerticalJustification},
    kEnd};
constexpr EntityItem kAttributeItems[] = {
    {kPresentAlways, kOpPoint2d, kFieldTextPoint},
    {kPresentAlways, kOpDistance, kFieldTextHeight},
    {kPresentWhenSet, kOpText, kFieldText},
    {kPresentAlways, kOpText, kFieldTag},
    {kPresentAlways, kOpByte, kFieldAttributeFlags},
    {kPresentWhenSet, kOpInt16, kFieldFieldLength},
    {kPresentWhenSet, kOpAngle, kFieldTextRotation},
    {kPresentWhenSet, kOpFactor, kFieldWidthFactor},
    {kPresentWhenSet, kOpAngle, kFieldObliqueAngle},
    {kPresentWhenSet, kOpByteIndex, kFieldTextStyle},
    {kPresentWhenSet, kOpByte, kFieldTextGeneration},
    {kPresentWhenSet, kOpByte, kFieldHorizontalJustification},
    {kPresentJustified, kOpPoint2d, kFieldAlignPoint},
    {kPresentWhenSet, kOpDirection, kFieldExtrusion},
    {kPresentWhenSet, kOpByte, kFieldVerticalJustification},
    kEnd};
constexpr EntityItem kJumpItems[] = {{kPresentAlways, kOpInt32, kFieldPlaceholderValue}, kEnd};
constexpr EntityItem kPolylineItems[] = {
    {kPresentWhenSet, kOpInt16, kFieldPolylineFlags},   {kPresentWhenSet, kOpDistance, kFieldStartWidth},
    {kPresentWhenSet, kOpDistance, kFieldEndWidth},     {kPresentWhenSet, kOpDirection, kFieldExtrusion},
    {kPresentWhenSet, kOpInt16, kFieldMeshCountM},      {kPresentWhenSet, kOpInt16, kFieldMeshCountN},
    {kPresentWhenSet, kOpInt16, kFieldMeshDensityM},    {kPresentWhenSet, kOpInt16, kFieldMeshDensityN},
    {kPresentWhenSet, kOpInt16, kFieldFitType},         kEnd};
// A face record's list begins at the second item (it has no location).
constexpr EntityItem kVertexItems[] = {
    {kPresentAlways, kOpPoint3d, kFieldPoint2},
    {kPresentWhenSet, kOpCompanion, kPairVertexStartWidth},
    {kPresentWhenSet, kOpCompanion2, kPairVertexEndWidth},
    {kPresentWhenSet, kOpDistance2, kFieldBulge},
    {kPresentWhenSet, kOpInt16, kFieldVertexFlags},
    {kPresentWhenSet, kOpAngle2, kFieldTangentDirection},
    {kPresentWhenSet, kOpInt16, kFieldFaceVertex0},
    {kPresentWhenSet, kOpInt16, kFieldFaceVertex1},
    {kPresentWhenSet, kOpInt16, kFieldFaceVertex2},
    {kPresentWhenSet, kOpInt16, kFieldFaceVertex3},
    kEnd};
constexpr EntityItem kFaceItems[] = {
    {kPresentAlways, kOpPoint3d, kFieldPoint1}, {kPresentAlways, kOpPoint3d, kFieldPoint2},
    {kPresentAlways, kOpPoint3d, kFieldPoint3}, {kPresentAlways, kOpPoint3d, kFieldPoint4},
    {kPresentWhenSet, kOpInt16, kFieldFitType}, {kPresentWhenSet, kOpDirection, kFieldExtrusion}, kEnd};
constexpr EntityItem kDimensionItems[] = {
    {kPresentAlways, kOpInt16, kFieldDimensionType},
    {kPresentAlways, kOpIndex, kFieldBlockIndex},
    {kPresentAlways, kOpPoint2d, kFieldAnnotationPoint1},
    {kPresentWhenSet, kOpPoint2d, kFieldPoint1},
    {kPresentWhenSet, kOpText, kFieldAnnotationText},
    {kPresentDimNot34, kOpPoint3d, kFieldDefPoint0},
    {kPresentDim2To5, kOpPoint3d, kFieldDefPoint1},
    {kPresentDim2To5, kOpPoint3d, kFieldDefPoint2},
    {kPresentDim2And5, kOpPoint3d, kFieldDefPoint3},
    {kPresentDim34Set, kOpDistance, kFieldAnnotationLength},
    {kPresentDim0Set, kOpAngle, kFieldAnnotationAngle},
    {kPresentWhenSet, kOpAngle, kFieldRotation},
    {kPresentWhenSet, kOpPoint2d, kFieldAnnotationPoint2},
    {kPresentWhenSet, kOpDirection, kFieldExtrusion},
    {kPresentWhenSet, kOpDistance, kFieldAnnotationValue3},
    {kPresentWhenSet, kOpInt16, kFieldDimStyle},
    {kPresentWhenSet, kOpFactor, kFieldScaleX},
    {kPresentWhenSet, kOpFactor, kFieldScaleY},
    kEnd};
constexpr EntityItem kViewportItems[] = {
    {kPresentAlways, kOpPoint3d, kFieldCentre}, {kPresentAlways, kOpDistance, kFieldColumnSpacing},
    {kPresentAlways, kOpDistance, kFieldRowSpacing}, {kPresentWhenSet, kOpInt16, kFieldViewportId}, kEnd};
// The packer stores none of these (the geometry stays in the object); translation walks them.
constexpr EntityItem kObjectOnlyItems[] = {
    {kPresentAlways, kOpPoint2d, kFieldTextPoint}, {kPresentAlways, kOpAngle, kFieldTextRotation},
    {kPresentAlways, kOpInt16, kFieldTextStyle}, kEnd};

constexpr int optional_items(const EntityItem* items) {
  int n = 0;
  for (; items->op != kOpEnd; ++items)
    if (items->presence != kPresentAlways) ++n;
  return n;
}
static_assert(optional_items(kDimensionItems) <= 16);
static_assert(optional_items(kAttributeDefinitionItems) <= 16);
static_assert(optional_items(kVertexItems) <= 14);

struct TypeDefinition {
  const char* name;
  const EntityItem* items;
};

constexpr TypeDefinition kTypeDefinitions[kEntityTypeCount] = {
    {"no entity", nullptr},        {"line", kLineItems},          {"point", kPointItems},
    {"circle", kCircleItems},      {"shape", kShapeItems},        {"unused 5", nullptr},
    {"unused 6", nullptr},         {"text", kTextItems},          {"arc", kArcItems},
    {"width band", kQuadItems},    {"shape command", nullptr},    {"filled quad", kQuadItems},
    {"block begin", kBlockBeginItems}, {"block end", nullptr},    {"block reference", kBlockReferenceItems},
    {"attribute definition", kAttributeDefinitionItems}, {"attribute", kAttributeItems},
    {"sequence end", nullptr},     {"jump", kJumpItems},          {"polyline", kPolylineItems},
    {"vertex", kVertexItems},      {"line", kLineItems},          {"3D face", kFaceItems},
    {"dimension", kDimensionItems}, {"viewport", kViewportItems}, {"unused 25", nullptr},
    {"object", kObjectOnlyItems},
};

}  // namespace

EntityTypeRow g_entity_type_table[kEntityTypeCount];
Vector3 g_entity_offset{0.0, 0.0, 0.0};
int16_t g_entity_offset_active = 0;
TranslateObjectHook g_translate_object_hook = nullptr;

void reset_entity_type_table_state() {
  for (int t = 0; t < kEntityTypeCount; ++t)
    g_entity_type_table[t] = EntityTypeRow{kTypeDefinitions[t].name, kTypeDefinitions[t].items, t + 1};
  g_entity_offset = Vector3{0.0, 0.0, 0.0};
  g_entity_offset_active = 0;
  g_translate_object_hook = nullptr;
}
TR_REGISTER_STATE_RESET(reset_entity_type_table_state, kResetRankProgram)

namespace {
// The table is usable before the first reset (at static start-up).
struct TableStart {
  TableStart() { reset_entity_type_table_state(); }
} g_table_start;
}  // namespace

const EntityItem* entity_type_items(int type) {
  if (type < 0) type = -type;
  if (type < 1 || type >= kEntityTypeCount) return nullptr;
  return g_entity_type_table[type].items;
}

const char* entity_type_name(int type) {
  if (type < 0) type = -type;
  if (type >= kEntityTypeCount) return "?";
  return g_entity_type_table[type].name;
}

void build_entity_type_names() {
  for (int t = 0; t < kEntityTypeCount; ++t) {
    const char* text = lookup_message(kEntityTypeMessageGroup, g_entity_type_table[t].name_message);
    if (text && *text) g_entity_type_table[t].name = text;
  }
}

void translate_point_item(int index) {
  Point3& p = entity_point_field(g_current_entity, index);
  p.x += g_entity_offset.x;
  p.y += g_entity_offset.y;
  p.z += g_entity_offset.z;
}

void translate_current_entity() {
  if (g_entity_offset_active <= 0) return;
  EntityRecord& e = g_current_entity;
  const int type = e.type < 0 ? -e.type : e.type;
  if (type == kCoreObjectOnly) {
    if (g_translate_object_hook) g_translate_object_hook(g_entity_offset);
    return;
  }
  const bool vertex_in_world = type == kCoreVertex && e.vertex_flags >= 0x20;
  const bool frame_type = !(type == kCoreLine || type == kCorePoint || type == kCoreOldLine ||
                            type == kCoreFace3d || vertex_in_world);
  Vector3 offset = g_entity_offset;
  if (frame_type) {
    TransformMatrix to_frame;
    world_to_normal_frame_matrix(to_frame, e.extrusion);
    Point3 moved;
    transform_point(moved, Point3{offset.x, offset.y, offset.z}, to_frame, 0);
    offset = Vector3{moved.x, moved.y, moved.z};
  }
  const EntityItem* items = entity_type_items(type);
  for (; items && items->op != kOpEnd; ++items) {
    if (items->op == kOpPoint2d) {
      Point3& p = entity_point_field(e, items->field);
      p.x += offset.x;
      p.y += offset.y;
    } else if (items->op == kOpPoint3d) {
      if (type == kCoreVertex && !(e.vertex_flags & 0x60)) {
        Point3& p = entity_point_field(e, items->field);
        p.x += offset.x;
        p.y += offset.y;
      } else {
        translate_point_item(items->field);
      }
    }
  }
  if (frame_type) e.elevation += offset.z;
}

}  // namespace tracery
