#include "core/entity_type_table.h"

#include <type_traits>

#include "foundation/base_services.h"
#include "foundation/matrix.h"
#include "foundation/messages.h"
#include "platform/state_reset.h"

namespace tracery {

// The field tables hold member offsets.
static_assert(std::is_standard_layout_v<EntityRecord>);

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
constexpr int item_count(const EntityItem* items) {
  int n = 0;
  for (; items->op != kOpEnd; ++items) ++n;
  return n;
}
static_assert(item_count(kDimensionItems) <= kMaxEntityItems);
static_assert(item_count(kAttributeDefinitionItems) <= kMaxEntityItems);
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
