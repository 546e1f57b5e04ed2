#pragma once
// A drawing as an add-on module builds it through the public classes: a block DOOR (a line and an
// attribute definition), a reference of it with its attribute, a 3 x 2 array of it, a text, a
// rotated and an ordinate dimension, a viewport of sheet space, a group DOORS of two lines and a
// dictionary of the module's own under the root dictionary. The objects are known by handle, so
// that they are found again in the database a saved file is read into.
//
// The drawing lies in the default view of a new drawing ((0,0)-(12,9)): the array's cells start
// at (2,2) two apart in both directions, each with the block's line one long to its right; the
// group's lines run (9,1)-(11,1) and (9,2)-(11,2).
#include <gtest/gtest.h>

#include <string>

#include "api/dictionary_facade.h"
#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "entities/attribute_entity.h"
#include "entities/block_reference.h"
#include "entities/dimension_entity.h"
#include "entities/line_entity.h"
#include "entities/text_entity.h"
#include "entities/viewport_entity.h"
#include "foundation/geometry_values.h"
#include "model/database/new_database_contents.h"
#include "model/objects/block_record.h"
#include "model/objects/group.h"
#include "model/objects/object_module.h"
#include "store/handle64.h"
#include "store/interface_strings.h"

namespace tracery::testing {

inline constexpr const char* kAddOnBlockName = "DOOR";
inline constexpr const char* kAddOnGroupName = "DOORS";
inline constexpr const char* kAddOnDictionaryName = "ADDON_PLANS";
inline constexpr const char* kAddOnEntryName = "LEVELS";
inline constexpr int kAddOnColumns = 3;
inline constexpr int kAddOnRows = 2;
inline constexpr double kAddOnSpacing = 2.0;
inline constexpr double kAddOnArrayX = 2.0;
inline constexpr double kAddOnArrayY = 2.0;

// The handles of what the module made.
struct AddOnDrawing {
  Handle64 block, definition, reference, attribute, array, text, rotated, ordinate, viewport;
  Handle64 first_line, second_line, group, dictionary, entry;
};

inline Handle64 handle_of(const DbObjectFacade* object) {
  Handle64 handle;
  return *object->getHandle(&handle);
}

// The object of the handle in the database, open in the mode; null when there is none.
inline DbObjectFacade* open_by_handle(DatabaseFacade* database, const Handle64& handle, int mode) {
  ObjectId id;
  if (database->idFromHandle(&id, 0, handle, 0) != StatusOk) return nullptr;
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, mode, 0) != StatusOk) return nullptr;
  return object;
}

inline ObjectId id_of(const DbObjectFacade* object) {
  ObjectId id;
  return *object->objectId(&id);
}

// The block record of the name, open in the mode.
inline BlockRecordFacade* open_block(DatabaseFacade* database, const char* name, int mode) {
  DbObjectFacade* table = nullptr;
  EXPECT_EQ(database->blockTable(&table, 0), StatusOk);
  if (!table) return nullptr;
  DbObjectFacade* record = nullptr;
  EXPECT_EQ(static_cast<TableFacade*>(table)->getRecord(name, mode, &record, 0), StatusOk);
  table->close();
  return static_cast<BlockRecordFacade*>(record);
}

// The entity takes the database's current settings and joins the block; it stays open.
inline Handle64 place(DatabaseFacade* database, BlockRecordFacade* block, EntityFacade* entity) {
  EXPECT_EQ(entity->setDatabaseDefaults(database), StatusOk);
  ObjectId id;
  EXPECT_EQ(block->impl()->appendEntity(&id, entity), StatusOk);
  return handle_of(entity);
}

inline void build_add_on_drawing(DatabaseFacade* database, AddOnDrawing* out) {
  // The block: a line from its base point and an attribute definition above it.
  DbObjectFacade* blocks = nullptr;
  ASSERT_EQ(database->blockTable(&blocks, 1), StatusOk);
  auto* door = static_cast<BlockRecordFacade*>(create_block_record_facade());
  ASSERT_NE(door, nullptr);
  ASSERT_EQ(door->impl()->setName(kAddOnBlockName), StatusOk);
  ObjectId block_id;
  ASSERT_EQ(static_cast<TableFacade*>(blocks)->add(&block_id, door), StatusOk);
  ASSERT_EQ(blocks->close(), StatusOk);
  out->block = handle_of(door);
  LineFacade* leaf = new_line(Point3d(0, 0, 0), Point3d(1, 0, 0));
  place(database, door, leaf);
  ASSERT_EQ(leaf->close(), StatusOk);
  auto* definition = static_cast<AttributeDefinitionFacade*>(create_attribute_definition_facade());
  ASSERT_EQ(definition->setTag("NO"), StatusOk);
  ASSERT_EQ(definition->setPrompt("Door number"), StatusOk);
  ASSERT_EQ(definition->setTextString("0"), StatusOk);
  ASSERT_EQ(definition->setPosition(Point3d(0, 0.2, 0)), StatusOk);
  ASSERT_EQ(definition->setHeight(0.2), StatusOk);
  ASSERT_EQ(definition->setConstant(0), StatusOk);
  out->definition = place(database, door, definition);
  ASSERT_EQ(definition->close(), StatusOk);
  ASSERT_EQ(door->close(), StatusOk);

  BlockRecordFacade* model = open_block(database, kModelSpaceBlockName, 1);
  ASSERT_NE(model, nullptr);

  // A reference of the block with its attribute, and the array.
  auto* reference = static_cast<BlockReferenceFacade*>(create_block_reference_facade());
  ASSERT_EQ(reference->setBlockRecord(block_id), StatusOk);
  ASSERT_EQ(reference->setPosition(Point3d(8, 6, 0)), StatusOk);
  out->reference = place(database, model, reference);
  auto* attribute = static_cast<AttributeFacade*>(create_attribute_facade());
  ASSERT_EQ(attribute->setDatabaseDefaults(database), StatusOk);
  ASSERT_EQ(attribute->setTag("NO"), StatusOk);
  ASSERT_EQ(attribute->setTextString("7"), StatusOk);
  ASSERT_EQ(attribute->setPosition(Point3d(8, 6.2, 0)), StatusOk);
  ASSERT_EQ(attribute->setHeight(0.2), StatusOk);
  ObjectId attribute_id;
  ASSERT_EQ(reference->appendAttributeWithId(&attribute_id, attribute), StatusOk);
  out->attribute = handle_of(attribute);
  ASSERT_EQ(attribute->close(), StatusOk);
  ASSERT_EQ(reference->close(), StatusOk);

  auto* array = static_cast<BlockArrayReferenceFacade*>(create_block_array_reference_facade());
  ASSERT_EQ(array->setBlockRecord(block_id), StatusOk);
  ASSERT_EQ(array->setPosition(Point3d(kAddOnArrayX, kAddOnArrayY, 0)), StatusOk);
  ASSERT_EQ(array->setPrimaryCount(kAddOnColumns), StatusOk);
  ASSERT_EQ(array->setSecondaryCount(kAddOnRows), StatusOk);
  ASSERT_EQ(array->setPrimarySpacing(kAddOnSpacing), StatusOk);
  ASSERT_EQ(array->setSecondarySpacing(kAddOnSpacing), StatusOk);
  out->array = place(database, model, array);
  ASSERT_EQ(array->close(), StatusOk);

  TextFacade* text = new_text(Point3d(1, 8, 0), 0.5, "HALL");
  ASSERT_NE(text, nullptr);
  out->text = place(database, model, text);
  ASSERT_EQ(text->close(), StatusOk);

  // The dimensions keep the drawing's dimension style; their blocks are the program's to make.
  DbObjectFacade* styles = nullptr;
  ASSERT_EQ(database->dimensionStyleTable(&styles, 0), StatusOk);
  ObjectId style;
  ASSERT_EQ(static_cast<TableFacade*>(styles)->getIdByName(kDefaultDimensionStyleName, &style, 0), StatusOk);
  ASSERT_EQ(styles->close(), StatusOk);
  auto* rotated = static_cast<RotatedDimensionFacade*>(create_rotated_dimension_facade());
  ASSERT_EQ(rotated->setDimensionStyleId(style), StatusOk);
  ASSERT_EQ(rotated->setFirstExtensionPoint(Point3d(1, 7, 0)), StatusOk);
  ASSERT_EQ(rotated->setSecondExtensionPoint(Point3d(4, 7, 0)), StatusOk);
  ASSERT_EQ(rotated->setDimensionLinePoint(Point3d(4, 7.5, 0)), StatusOk);
  ASSERT_EQ(rotated->setRotation(0.0), StatusOk);
  out->rotated = place(database, model, rotated);
  ASSERT_EQ(rotated->close(), StatusOk);
  auto* ordinate = static_cast<OrdinateDimensionFacade*>(create_ordinate_dimension_facade());
  ASSERT_EQ(ordinate->setDimensionStyleId(style), StatusOk);
  ASSERT_EQ(ordinate->useXOrdinate(), StatusOk);
  ASSERT_EQ(ordinate->setDefinitionPoint(Point3d(0, 0, 0)), StatusOk);
  ASSERT_EQ(ordinate->setFeaturePoint(Point3d(10, 5, 0)), StatusOk);
  ASSERT_EQ(ordinate->setLeaderEndPoint(Point3d(10, 4, 0)), StatusOk);
  out->ordinate = place(database, model, ordinate);
  ASSERT_EQ(ordinate->close(), StatusOk);

  // The group's two lines.
  LineFacade* first = new_line(Point3d(9, 1, 0), Point3d(11, 1, 0));
  LineFacade* second = new_line(Point3d(9, 2, 0), Point3d(11, 2, 0));
  out->first_line = place(database, model, first);
  out->second_line = place(database, model, second);
  const ObjectId first_id = id_of(first), second_id = id_of(second);
  ASSERT_EQ(first->close(), StatusOk);
  ASSERT_EQ(second->close(), StatusOk);
  ASSERT_EQ(model->close(), StatusOk);

  // A viewport of sheet space; its view settings are its own while the drawing is tiled.
  BlockRecordFacade* sheet = open_block(database, kSheetSpaceBlockName, 1);
  ASSERT_NE(sheet, nullptr);
  auto* viewport = static_cast<ViewportFacade*>(create_viewport_facade());
  ASSERT_EQ(viewport->setCenter(Point3d(6, 4.5, 0)), StatusOk);
  ASSERT_EQ(viewport->setWidth(8.0), StatusOk);
  ASSERT_EQ(viewport->setHeight(6.0), StatusOk);
  out->viewport = place(database, sheet, viewport);
  ASSERT_EQ(viewport->setLensLength(80.0), StatusOk);
  ASSERT_EQ(viewport->gridOn(), StatusOk);
  ASSERT_EQ(viewport->setGridSpacing(Point2d(0.5, 0.25)), StatusOk);
  ASSERT_EQ(viewport->close(), StatusOk);
  ASSERT_EQ(sheet->close(), StatusOk);

  // The group in the group dictionary.
  DbObjectFacade* groups = nullptr;
  ASSERT_EQ(database->groupDictionary(&groups, 1), StatusOk);
  auto* group = new (interface_alloc(sizeof(GroupFacade))) GroupFacade(0, 0, 1);
  ObjectId group_id;
  ASSERT_EQ(static_cast<DictionaryFacade*>(groups)->setAt(kAddOnGroupName, group, &group_id), StatusOk);
  ASSERT_EQ(groups->close(), StatusOk);
  ASSERT_EQ(group->recordOwnId(), StatusOk);
  ASSERT_EQ(group->setDescription("front doors"), StatusOk);
  ASSERT_EQ(group->append(first_id), StatusOk);
  ASSERT_EQ(group->append(second_id), StatusOk);
  out->group = handle_of(group);
  ASSERT_EQ(group->close(), StatusOk);

  // The module's own dictionary under the root one, holding one entry.
  DbObjectFacade* root = nullptr;
  ASSERT_EQ(database->rootDictionary(&root, 1), StatusOk);
  auto* plans = new (interface_alloc(sizeof(DictionaryFacade))) DictionaryFacade;
  ObjectId plans_id;
  ASSERT_EQ(static_cast<DictionaryFacade*>(root)->setAt(kAddOnDictionaryName, plans, &plans_id), StatusOk);
  ASSERT_EQ(root->close(), StatusOk);
  auto* levels = new (interface_alloc(sizeof(DictionaryFacade))) DictionaryFacade;
  ObjectId levels_id;
  ASSERT_EQ(plans->setAt(kAddOnEntryName, levels, &levels_id), StatusOk);
  out->dictionary = handle_of(plans);
  out->entry = handle_of(levels);
  ASSERT_EQ(levels->close(), StatusOk);
  ASSERT_EQ(plans->close(), StatusOk);
}

}  // namespace tracery::testing
