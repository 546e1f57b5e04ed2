/*
 * Describes, as compile-time arrays of three-byte items, which record members belong to each
 * entity type. An item's operation selects both the storage form and the field family, so an index
 * means nothing by itself: 2 is kFieldPoint3 under a point operation but the row spacing under
 * kOpDistance, and a mixed pair still compiles. kItemsOfType gathers the lists by type number;
 * reset_entity_type_table_state copies its pointers into the run-time table, from which
 * translate_current_entity walks them.
 */
#pragma once
// The item list of each entity type, visible at compile time so that the packer can build
// straight-line code for a list. The entity type table names them per type.
#include "core/entity_type_table.h"

namespace tracery::entity_item_lists {

// Walks carry no length and stop at operation 0, so a list without this last item would be read
// past its array.
inline constexpr EntityItem kEnd{0, kOpEnd, 0};

// Every list names each field that the record gives its type, so that unpacking gives back what
// was packed. Optional items (presence kind not 0) take one presence bit each, at most 16 (14 on
// a vertex, whose bit 14 marks a face record).
inline constexpr EntityItem kLineItems[] = {
    {kPresentAlways, kOpPoint3d, kFieldPoint1}, {kPresentAlways, kOpPoint3d, kFieldPoint2},
    {kPresentWhenSet, kOpDirection, kFieldExtrusion}, kEnd};
inline constexpr EntityItem kPointItems[] = {
    {kPresentAlways, kOpPoint3d, kFieldPoint1}, {kPresentWhenSet, kOpDirection, kFieldExtrusion},
    {kPresentWhenSet, kOpAngle, kFieldPointAngle}, kEnd};
// The centre has x and y only. Translation turns the offset into the frame of the extrusion, adds
// x and y here and puts z into the record's elevation, which is not an item.
inline constexpr EntityItem kCircleItems[] = {
    {kPresentAlways, kOpPoint2d, kFieldCentre}, {kPresentAlways, kOpDistance, kFieldRadius},
    {kPresentWhenSet, kOpDirection, kFieldExtrusion}, kEnd};
// Position, height, rotation, width factor and oblique angle are the record members that text uses
// too. A missing width factor reads as 1.0, not 0.
inline constexpr EntityItem kShapeItems[] = {
    {kPresentAlways, kOpPoint2d, kFieldTextPoint},     {kPresentAlways, kOpDistance, kFieldTextHeight},
    {kPresentAlways, kOpInt16, kFieldShapeNumber},     {kPresentWhenSet, kOpAngle, kFieldTextRotation},
    {kPresentWhenSet, kOpFactor, kFieldWidthFactor},   {kPresentWhenSet, kOpAngle, kFieldObliqueAngle},
    {kPresentWhenSet, kOpInt16, kFieldShapeStyle},     {kPresentWhenSet, kOpDirection, kFieldExtrusion}, kEnd};
// The alignment point depends on both justifications: horizontal 0 with vertical 2 stores it, 0
// with 0 does not. The vertical one comes later in the list, so a reader needs the presence bit to
// know whether the point follows.
inline constexpr EntityItem kTextItems[] = {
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
inline constexpr EntityItem kArcItems[] = {
    {kPresentAlways, kOpPoint2d, kFieldCentre},     {kPresentAlways, kOpDistance, kFieldRadius},
    {kPresentAlways, kOpAngle, kFieldStartAngle},   {kPresentAlways, kOpAngle, kFieldEndAngle},
    {kPresentWhenSet, kOpDirection, kFieldExtrusion}, kEnd};
// Types 9 and 11 both point to this list, so an edit changes the two together.
inline constexpr EntityItem kQuadItems[] = {
    {kPresentAlways, kOpPoint2d, kFieldPoint1}, {kPresentAlways, kOpPoint2d, kFieldPoint2},
    {kPresentAlways, kOpPoint2d, kFieldPoint3}, {kPresentAlways, kOpPoint2d, kFieldPoint4},
    {kPresentWhenSet, kOpDirection, kFieldExtrusion}, kEnd};
// The two names are crossed in the record: kFieldBlockNameFirst leads to block_names[1] and
// kFieldBlockNameSecond to block_names[0], so the name that is always stored is the array's second
// element.
inline constexpr EntityItem kBlockBeginItems[] = {
    {kPresentAlways, kOpPoint2d, kFieldBasePoint}, {kPresentAlways, kOpText, kFieldBlockNameFirst},
    {kPresentWhenSet, kOpText, kFieldBlockNameSecond}, kEnd};
// Missing scales read as 1.0, so a reference without scale items keeps its size. The block index
// is a plain 16-bit value here, while a dimension stores its index through kOpIndex.
inline constexpr EntityItem kBlockReferenceItems[] = {
    {kPresentAlways, kOpInt16, kFieldBlockIndex},     {kPresentAlways, kOpPoint2d, kFieldPoint1},
    {kPresentWhenSet, kOpScale, kFieldScaleX},        {kPresentWhenSet, kOpScale, kFieldScaleY},
    {kPresentWhenSet, kOpScale, kFieldScaleZ},        {kPresentWhenSet, kOpAngle, kFieldRotation},
    {kPresentWhenSet, kOpInt16, kFieldColumnCount},   {kPresentWhenSet, kOpInt16, kFieldRowCount},
    {kPresentWhenSet, kOpDistance, kFieldColumnSpacing}, {kPresentWhenSet, kOpDistance, kFieldRowSpacing},
    {kPresentWhenSet, kOpDirection, kFieldExtrusion}, kEnd};
// This list has 16 items, 12 of them optional. Four more optional items would bring it to 20 and
// 16, the highest values that the assertions in entity_type_table.cpp accept.
inline constexpr EntityItem kAttributeDefinitionItems[] = {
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
// The definition's list without the prompt, in the same order. It keeps within the asserted limits
// as long as it adds nothing that the definition lacks.
inline constexpr EntityItem kAttributeItems[] = {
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
// The field index has no effect for kOpInt32: entity_int32_field returns placeholder_value
// whatever it is given, so a second 32-bit field needs a change there as well.
inline constexpr EntityItem kJumpItems[] = {{kPresentAlways, kOpInt32, kFieldPlaceholderValue}, kEnd};
// No item is a point, so translation changes just the polyline's elevation; vertices are records
// with their own points. A vertex's start width falls back to the start width stored here.
inline constexpr EntityItem kPolylineItems[] = {
    {kPresentWhenSet, kOpInt16, kFieldPolylineFlags},   {kPresentWhenSet, kOpDistance, kFieldStartWidth},
    {kPresentWhenSet, kOpDistance, kFieldEndWidth},     {kPresentWhenSet, kOpDirection, kFieldExtrusion},
    {kPresentWhenSet, kOpInt16, kFieldMeshCountM},      {kPresentWhenSet, kOpInt16, kFieldMeshCountN},
    {kPresentWhenSet, kOpInt16, kFieldMeshDensityM},    {kPresentWhenSet, kOpInt16, kFieldMeshDensityN},
    {kPresentWhenSet, kOpInt16, kFieldFitType},         kEnd};
// A face record's list begins at the second item (it has no location).
inline constexpr EntityItem kVertexItems[] = {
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
// The corners move by the unconverted world offset, whatever the extrusion is. The polyline list
// stores the same fit_type member.
inline constexpr EntityItem kFaceItems[] = {
    {kPresentAlways, kOpPoint3d, kFieldPoint1}, {kPresentAlways, kOpPoint3d, kFieldPoint2},
    {kPresentAlways, kOpPoint3d, kFieldPoint3}, {kPresentAlways, kOpPoint3d, kFieldPoint4},
    {kPresentWhenSet, kOpInt16, kFieldFitType}, {kPresentWhenSet, kOpDirection, kFieldExtrusion}, kEnd};
// The type has to come before the items that depend on its sub-kind: with sub-kind 0 a nonzero
// annotation angle is stored and the annotation length is not, with 3 or 4 it is the other way
// round. Translation moves the 2D points by the offset in the extrusion's frame, the 3D definition
// points by the world offset.
inline constexpr EntityItem kDimensionItems[] = {
    {kPresentAlways, kOpInt16, kFieldDimensionType},
    {kPresentAlways, kOpIndex, kFieldBlockIndex},
    {kPresentAlways, kOpPoint2d, kFieldAnnotationPoint1},
    {kPresentWhenSet, kOpPoint2d, kFieldPoint1},
    {kPresentWhenSet, kOpText, kFieldAnnotationText},
    // The four definition points (groups 10, 13, 14, 15) are stored for every kind: each kind
    // uses its own subset of them (10 always, 13 and 14 all but the radial kinds, 15 the
    // angular and radial ones), so that no kind loses a point it measures.
    {kPresentAlways, kOpPoint3d, kFieldDefPoint0},
    {kPresentAlways, kOpPoint3d, kFieldDefPoint1},
    {kPresentAlways, kOpPoint3d, kFieldDefPoint2},
    {kPresentAlways, kOpPoint3d, kFieldDefPoint3},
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
// The two distances sit in column_spacing and row_spacing, which a block reference uses for its
// array; the centre is the circle's member, here with z.
inline constexpr EntityItem kViewportItems[] = {
    {kPresentAlways, kOpPoint3d, kFieldCentre}, {kPresentAlways, kOpDistance, kFieldColumnSpacing},
    {kPresentAlways, kOpDistance, kFieldRowSpacing}, {kPresentWhenSet, kOpInt16, kFieldViewportId}, kEnd};
// The packer stores none of these (the geometry stays in the object); translation walks them.
inline constexpr EntityItem kObjectOnlyItems[] = {
    {kPresentAlways, kOpPoint2d, kFieldTextPoint}, {kPresentAlways, kOpAngle, kFieldTextRotation},
    {kPresentAlways, kOpInt16, kFieldTextStyle}, kEnd};

// Types without items (the type table gives them a null list).
inline constexpr EntityItem kNoItems[] = {kEnd};

// The list of each type 0..26.
inline constexpr const EntityItem* kItemsOfType[kEntityTypeCount] = {
    kNoItems,        kLineItems,        kPointItems,           kCircleItems,     kShapeItems,
    kNoItems,        kNoItems,          kTextItems,            kArcItems,        kQuadItems,
    kNoItems,        kQuadItems,        kBlockBeginItems,      kNoItems,         kBlockReferenceItems,
    kAttributeDefinitionItems, kAttributeItems, kNoItems,      kJumpItems,       kPolylineItems,
    kVertexItems,    kLineItems,        kFaceItems,            kDimensionItems,  kViewportItems,
    kNoItems,        kObjectOnlyItems,
};

}  // namespace tracery::entity_item_lists
