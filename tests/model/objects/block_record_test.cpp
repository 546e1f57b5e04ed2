// Block records: the naming of anonymous and space blocks, completion, the marker entities,
// the entity list with its undo steps, and the filing of the list.
#include "model/objects/block_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "store/typed_values.h"
#include "model/undo/undo_journal.h"
#include "foundation/base_services.h"
#include "model/objects/database_impl.h"
#include "model/objects/entity_list.h"
#include "model/objects/impl_dispatcher.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_recorder.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/group_codes.h"
#include "model/objects/symbol_table.h"
#include "serialization/tagged_reader.h"
#include "support/database_fixture.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

class PlainEntity : public EntityFacade {
 public:
  RuntimeClass* isA() const override { return g_line_class_desc; }
};

class BlockRecordTest : public testing::DatabaseTest {
 protected:
  BlockRecordTest() : DatabaseTest({.capturePrints = true}) {}

  // A block record in the database, open for write, at the index given (-1: in no table).
  BlockRecordFacade* newBlock(int16_t index = kIndexNotComputed, const char* name = nullptr) {
    auto* block = new (interface_alloc(sizeof(BlockRecordFacade))) BlockRecordFacade;
    ObjectId id;
    EXPECT_EQ(db_->addObject(&id, block), StatusOk);
    if (name) {
      EXPECT_EQ(block->impl()->storeName(name), StatusOk);
    }
    if (index != kIndexNotComputed) block->impl()->setCachedIndex(index);
    return block;
  }
  BlockRecordFacade* looseBlock() { return looseObject<BlockRecordFacade>(); }
  static DbObjectFacade* newEntity() { return new (interface_alloc(sizeof(PlainEntity))) PlainEntity; }
  static std::vector<ObjectId> listed(BlockRecordImpl* block) {
    std::vector<ObjectId> ids;
    ObjectId id = block->entityList()->first();
    while (!id.isNull() && ids.size() < 100) {
      ids.push_back(id);
      ObjectId next;
      if (entity_next_link(&next, id, 0) != StatusOk) break;
      id = next;
    }
    return ids;
  }
  static std::string nameOf(BlockRecordImpl* block) {
    char* name = nullptr;
    EXPECT_EQ(block->getName(&name), StatusOk);
    std::string text = name ? name : "";
    module_free(name);
    return text;
  }
  // Appends two entities and answers their ids (the entities closed).
  std::vector<ObjectId> appendTwo(BlockRecordImpl* block) {
    std::vector<ObjectId> ids;
    for (int i = 0; i < 2; ++i) {
      DbObjectFacade* entity = newEntity();
      ObjectId id;
      EXPECT_EQ(block->appendEntity(&id, entity), StatusOk);
      EXPECT_EQ(entity->close(), StatusOk);
      ids.push_back(id);
    }
    return ids;
  }
};

TEST_F(BlockRecordTest, NamingRules) {
  struct Case {
    const char* name;
    int16_t index;
    const char* old_name;
    const char* new_name;
    Status status;
    const char* stored;  // null: unchanged
    int anonymous;
  };
  const Case cases[] = {
      {"prefix alone makes a new block anonymous", kIndexNotComputed, nullptr, "*u", StatusOk, "*U", 1},
      {"prefix and the own index", 7, nullptr, "*U7", StatusOk, "*U", 1},
      {"prefix and another index", 7, nullptr, "*U8", StatusInvalidInput, nullptr, 0},
      {"prefix and no number", 7, nullptr, "*Dx", StatusInvalidInput, nullptr, 0},
      {"referenced anonymous prefix", 3, nullptr, "*X|AB3", StatusOk, "*X|AB3", 1},
      {"space block keeps its name", kModelSpaceIndex, kModelSpaceBlockName, "*MODEL", StatusOk, "*MODEL", 0},
      {"space block renamed", kModelSpaceIndex, kModelSpaceBlockName, "OTHER", StatusInvalidInput, nullptr, 0},
      {"space block takes the other space name", kSheetSpaceIndex, kSheetSpaceBlockName, kModelSpaceBlockName,
       StatusInvalidInput, nullptr, 0},
      {"space name for a record in no table", kIndexNotComputed, nullptr, kSheetSpaceBlockName, StatusOk,
       kSheetSpaceBlockName, 0},
      {"space name for a record in a table", 4, nullptr, kModelSpaceBlockName, StatusInvalidInput, nullptr, 0},
      {"unknown asterisk kind", 4, nullptr, "*Q", StatusInvalidInput, nullptr, 0},
      {"empty name replacing a name", 4, "DOOR", "", StatusInvalidInput, nullptr, 0},
      {"empty name of an unnamed block", 4, nullptr, "", StatusOk, nullptr, 0},
      {"ordinary name", 4, nullptr, "door_1", StatusOk, "DOOR_1", 0},
      {"invalid characters", 4, nullptr, "door 1", StatusInvalidInput, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockRecordFacade* block = newBlock(c.index, c.old_name);
    BlockRecordImpl* impl = block->impl();
    const std::string before = impl->storedName() ? impl->storedName() : "";
    EXPECT_EQ(impl->setName(c.new_name), c.status);
    EXPECT_EQ(std::string(impl->storedName() ? impl->storedName() : ""), c.stored ? std::string(c.stored) : before);
    EXPECT_EQ(impl->isAnonymous(), c.anonymous);
    ASSERT_EQ(block->close(), StatusOk);
  }
}

TEST_F(BlockRecordTest, AnonymousNamesAreCompletedByTheIndex) {
  BlockRecordFacade* block = newBlock(7);
  ASSERT_EQ(block->impl()->setName("*U"), StatusOk);
  EXPECT_EQ(nameOf(block->impl()), "*U7");
  char* stored = nullptr;
  ASSERT_EQ(block->impl()->lookupName(&stored), StatusOk);
  EXPECT_STREQ(stored, "*U");
  module_free(stored);
  block->impl()->setCachedIndex(12);
  EXPECT_EQ(nameOf(block->impl()), "*U12");
  ASSERT_EQ(block->close(), StatusOk);
}

TEST_F(BlockRecordTest, ADuplicateNameInTheBlockTableIsRefused) {
  auto* table = new (interface_alloc(sizeof(BlockTableFacade))) BlockTableFacade;
  ObjectId table_id;
  ASSERT_EQ(db_->addObject(&table_id, table), StatusOk);
  for (int16_t index : {kModelSpaceIndex, kSheetSpaceIndex}) {
    auto* space = new (interface_alloc(sizeof(BlockRecordFacade))) BlockRecordFacade;
    ASSERT_EQ(space->impl()->storeName(index == kModelSpaceIndex ? kModelSpaceBlockName : kSheetSpaceBlockName),
              StatusOk);
    ObjectId id;
    ASSERT_EQ(table->tableImpl()->setAt(index, &id, space), StatusOk);
    ASSERT_EQ(space->close(), StatusOk);
  }
  auto* first = new (interface_alloc(sizeof(BlockRecordFacade))) BlockRecordFacade;
  ASSERT_EQ(first->impl()->storeName("DOOR"), StatusOk);
  ASSERT_EQ(table->add(first), StatusOk);
  ASSERT_EQ(first->close(), StatusOk);
  auto* second = new (interface_alloc(sizeof(BlockRecordFacade))) BlockRecordFacade;
  ASSERT_EQ(second->impl()->storeName("WINDOW"), StatusOk);
  ASSERT_EQ(table->add(second), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
  EXPECT_EQ(second->impl()->setName("door"), StatusRecordNameTaken);
  EXPECT_STREQ(second->impl()->storedName(), "WINDOW");
  ASSERT_EQ(second->close(), StatusOk);
}

TEST_F(BlockRecordTest, CompletionNeedsTheMarkersOfOrdinaryBlocks) {
  BlockRecordFacade* ordinary = newBlock(4, "DOOR");
  EXPECT_EQ(ordinary->impl()->finish(), StatusBlockMarkersMissing);
  ASSERT_EQ(printed().size(), 1u);
  EXPECT_NE(printed()[0].find(record_message(21)), std::string::npos);
  EXPECT_NE(printed()[0].find("DOOR"), std::string::npos);

  BlockRecordFacade* reference = newBlock(5, "PARTS");
  reference->impl()->setReference(1);
  EXPECT_EQ(reference->impl()->finish(), StatusOk);

  // With its markers the block completes, and a number read with an anonymous name is cut.
  BlockRecordFacade* anonymous = newBlock(6, "*U40");
  anonymous->impl()->setAnonymous(1);
  DbObjectFacade* marker = nullptr;
  ASSERT_EQ(anonymous->impl()->openBlockBegin(&marker, 0), StatusOk);
  ASSERT_EQ(marker->close(), StatusOk);
  ASSERT_EQ(anonymous->impl()->openBlockEnd(&marker, 0), StatusOk);
  ASSERT_EQ(marker->close(), StatusOk);
  EXPECT_EQ(anonymous->impl()->finish(), StatusOk);
  EXPECT_STREQ(anonymous->impl()->storedName(), "*U");
  EXPECT_EQ(nameOf(anonymous->impl()), "*U6");
  for (DbObjectFacade* block : {static_cast<DbObjectFacade*>(ordinary), static_cast<DbObjectFacade*>(reference),
                                static_cast<DbObjectFacade*>(anonymous)})
    ASSERT_EQ(block->close(), StatusOk);
}

TEST_F(BlockRecordTest, MarkersAreCreatedOnceAndOwnedByTheBlock) {
  BlockRecordFacade* block = newBlock(1, "DOOR");
  DbObjectFacade* begin = nullptr;
  ASSERT_EQ(block->impl()->openBlockBegin(&begin, 1), StatusOk);
  ASSERT_NE(begin, nullptr);
  EXPECT_TRUE(is_kind_of(begin, g_block_begin_class_desc));
  EXPECT_EQ(persistent_impl_of(begin)->ownerId(), idOf(block));
  const ObjectId begin_id = idOf(begin);
  EXPECT_EQ(block->impl()->blockBeginId(), begin_id);
  ASSERT_EQ(begin->close(), StatusOk);
  ASSERT_EQ(block->impl()->openBlockBegin(&begin, 0), StatusOk);
  EXPECT_EQ(idOf(begin), begin_id) << "opened, not created again";
  ASSERT_EQ(begin->close(), StatusOk);
  EXPECT_EQ(block->impl()->stateBits(), 0);
  EXPECT_TRUE(block->impl()->blockEndId().isNull());

  // The write close makes the missing end marker; a placeholder is left to its reader.
  ASSERT_EQ(block->close(), StatusOk);
  ASSERT_EQ(block->persistentImpl()->open(0, 0, 0), StatusOk);
  ASSERT_FALSE(block->impl()->blockEndId().isNull());
  DbObjectFacade* end = nullptr;
  ASSERT_EQ(open_object(&end, block->impl()->blockEndId(), 0, 0), StatusOk);
  EXPECT_TRUE(is_kind_of(end, g_block_end_class_desc));
  ASSERT_EQ(end->close(), StatusOk);
  ASSERT_EQ(block->close(), StatusOk);

  BlockRecordFacade* read = newBlock(2, "WINDOW");
  read->impl()->setBlockBeginPlaceholder();
  read->impl()->setBlockEndPlaceholder();
  ASSERT_EQ(read->close(), StatusOk);
  ASSERT_EQ(read->persistentImpl()->open(0, 0, 0), StatusOk);
  EXPECT_TRUE(read->impl()->blockBeginId().isNull()) << "the placeholder reads as null";
  EXPECT_TRUE(read->impl()->blockEndId().isNull());
  ASSERT_EQ(read->close(), StatusOk);
}

TEST_F(BlockRecordTest, EntitiesAreAppendedAndRemoved) {
  BlockRecordFacade* block = newBlock(1, "DOOR");
  ObjectId id;
  EXPECT_EQ(block->impl()->appendEntity(&id, nullptr), StatusNullObject);
  const std::vector<ObjectId> ids = appendTwo(block->impl());
  EXPECT_EQ(listed(block->impl()), ids);
  DbObjectFacade* entity = nullptr;
  ASSERT_EQ(open_object(&entity, ids[0], 0, 0), StatusOk);
  EXPECT_EQ(persistent_impl_of(entity)->ownerId(), idOf(block));
  ASSERT_EQ(entity->close(), StatusOk);
  EXPECT_EQ(block->impl()->removeEntity(ids[0]), StatusOk);
  EXPECT_EQ(listed(block->impl()), std::vector<ObjectId>{ids[1]});
  ASSERT_EQ(block->close(), StatusOk);
}

TEST_F(BlockRecordTest, UndoStepsReplayIntoTheEntityList) {
  BlockRecordFacade* block = newBlock(1, "DOOR");
  const std::vector<ObjectId> ids = appendTwo(block->impl());
  auto replay = [&](auto write) {
    BlockMemorySerializer filer(database_impl_of(db_)->handleTable(), nullptr);
    write(filer);
    filer.seek(0, 0);
    return block->impl()->applyPartialUndo(&filer, g_block_record_class_desc);
  };
  // Unlink the second entity, then put it back after the first.
  EXPECT_EQ(replay([&](Serializer& f) {
              f.writeInt16(kBlockUndoUnlink);
              f.writeWeakRef(&ids[1]);
            }),
            StatusOk);
  EXPECT_EQ(listed(block->impl()), std::vector<ObjectId>{ids[0]});
  EXPECT_EQ(replay([&](Serializer& f) {
              f.writeInt16(kBlockUndoInsertAfter);
              f.writeWeakRef(&ids[0]);
              f.writeWeakRef(&ids[1]);
            }),
            StatusOk);
  EXPECT_EQ(listed(block->impl()), ids);
  // Set an entity as the end marker.
  EXPECT_EQ(replay([&](Serializer& f) {
              f.writeInt16(kBlockUndoSetEnd);
              f.writeWeakRef(&ids[1]);
            }),
            StatusOk);
  EXPECT_EQ(block->impl()->blockEndId(), ids[1]);
  // Empty the list.
  EXPECT_EQ(replay([&](Serializer& f) { f.writeInt16(kBlockUndoEmpty); }), StatusOk);
  EXPECT_TRUE(listed(block->impl()).empty());
  // An unknown opcode changes nothing.
  EXPECT_EQ(replay([&](Serializer& f) { f.writeInt16(9); }), StatusOk);
  expectReports(ReportKind::Assertion, 1);
  block->impl()->setBlockEnd(nullptr);
  ASSERT_EQ(block->close(), StatusOk);
}

TEST_F(BlockRecordTest, BinaryFormCarriesTheListUnlessTheBlockIsAReference) {
  for (int reference = 0; reference < 2; ++reference) {
    SCOPED_TRACE(reference);
    BlockRecordFacade* block = newBlock(1, reference ? "PARTS" : "DOOR");
    block->impl()->setReference(reference);
    const std::vector<ObjectId> ids = appendTwo(block->impl());
    BlockMemorySerializer filer(database_impl_of(db_)->handleTable(), nullptr);
    ASSERT_EQ(block->impl()->writeBinaryBody(&filer), StatusOk);
    filer.seek(0, 0);
    BlockRecordFacade* copy = newBlock(2);
    ASSERT_EQ(copy->impl()->readBinaryBody(&filer), StatusOk);
    EXPECT_EQ(copy->impl()->entityList()->first(), reference ? kNullId : ids[0]);
    EXPECT_EQ(copy->impl()->entityList()->last(), reference ? kNullId : ids[1]);
    EXPECT_STREQ(copy->impl()->storedName(), reference ? "PARTS" : "DOOR");
    copy->impl()->entityList()->clear();
    ASSERT_EQ(copy->close(), StatusOk);
    ASSERT_EQ(block->close(), StatusOk);
  }
}

TEST_F(BlockRecordTest, BindingTakesPathAndOriginAndEmptiesTheList) {
  BlockRecordFacade* source = newBlock(1, "PARTS");
  ASSERT_EQ(source->impl()->setPathName("parts.drw"), StatusOk);
  const double origin[3] = {4.0, 5.0, 6.0};
  source->impl()->setOrigin(origin);
  BlockRecordFacade* target = newBlock(2, "PARTS2");
  appendTwo(target->impl());
  EXPECT_EQ(target->impl()->bindFrom(source->impl()), StatusOk);
  EXPECT_STREQ(target->impl()->pathName(), "parts.drw");
  double got[3];
  target->impl()->origin(got);
  EXPECT_DOUBLE_EQ(got[2], 6.0);
  EXPECT_TRUE(target->impl()->entityList()->first().isNull());
  ASSERT_EQ(target->close(), StatusOk);
  ASSERT_EQ(source->close(), StatusOk);
}

}  // namespace
}  // namespace tracery
