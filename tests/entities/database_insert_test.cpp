// Inserting one database into another: tables merged by name, the source's model space as a
// block or moved into the target's model space, block definitions copied with their entities,
// the listener told in order, and the source left as it was or, when it is not kept, its objects
// moved out of it.
#include "model/database/database_insert.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "api/dictionary_facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/deep_clone.h"
#include "model/objects/dictionary.h"
#include "model/objects/entity_list.h"
#include "model/objects/group.h"
#include "model/objects/header_variables.h"
#include "model/objects/id_map.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "foundation/geometry_values.h"
#include "model/objects/block_record.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

class RecordingListener : public InsertListener {
 public:
  void beginInsertWithTransform(DatabaseFacade*, const Matrix3d&, DatabaseFacade*) override { events.push_back("begin transform"); }
  void beginInsertAsBlock(DatabaseFacade*, const char* name, DatabaseFacade*) override {
    events.push_back(std::string("begin block ") + name);
  }
  void objectsCloned(DatabaseFacade*, IdMapFacade* map, DatabaseFacade*) override {
    events.push_back("cloned " + std::to_string(map && map->impl() ? map->impl()->pairCount() > 0 : 0));
  }
  void abortInsert(DatabaseFacade*) override { events.push_back("abort"); }
  void endInsert(DatabaseFacade*) override { events.push_back("end"); }
  std::vector<std::string> events;
};

class DatabaseInsertTest : public DatabaseTest {
 protected:
  DatabaseInsertTest() : DatabaseTest(testing::DatabaseSetup{false, true, true}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    loadMessages();
    g_current_database = db_;
    source_ = new_database_facade();
    ASSERT_NE(source_, nullptr);
    g_insert_listener = &listener_;
    target_walls_ = layer(db_, "WALLS", true);
    source_walls_ = layer(source_, "WALLS", true);
    source_doors_ = layer(source_, "DOORS", true);
    addLine(space(source_), 1, source_walls_);
    addLine(space(source_), 2, source_doors_);
  }
  void TearDown() override {
    g_insert_listener = nullptr;
    delete_runtime_object(source_);
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  static TableImpl* tableOf(DbObjectFacade* table) { return dynamic_cast<TableImpl*>(persistent_impl_of(table)); }
  // The layer of the name (added when add is set and it is missing); null when absent.
  static ObjectId layer(DatabaseFacade* db, const char* name, bool add) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(db->layerTable(&table, add ? 1 : 0), StatusOk);
    ObjectId id;
    if (tableOf(table)->getIdByName(name, &id, 0, 0) != StatusOk && add) {
      auto* record = new (interface_alloc(sizeof(LayerRecordFacade))) LayerRecordFacade;
      EXPECT_EQ(record->setName(name), StatusOk);
      EXPECT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
      EXPECT_EQ(record->close(), StatusOk);
    }
    EXPECT_EQ(table->close(), StatusOk);
    return id;
  }
  static ObjectId block(DatabaseFacade* db, const char* name, bool add) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(db->blockTable(&table, add ? 1 : 0), StatusOk);
    ObjectId id;
    if (tableOf(table)->getIdByName(name, &id, 0, 0) != StatusOk && add) {
      auto* record = static_cast<BlockRecordFacade*>(create_block_record_facade());
      EXPECT_EQ(record->impl()->setName(name), StatusOk);
      EXPECT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
      EXPECT_EQ(record->close(), StatusOk);
    }
    EXPECT_EQ(table->close(), StatusOk);
    return id;
  }
  static ObjectId space(DatabaseFacade* db) { return block(db, kModelSpaceBlockName, false); }
  static int layerCount(DatabaseFacade* db) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(db->layerTable(&table, 0), StatusOk);
    const int count = tableOf(table)->count();
    EXPECT_EQ(table->close(), StatusOk);
    return count;
  }
  static ObjectId addLine(ObjectId owner, double x, ObjectId on_layer) {
    DbObjectFacade* record = nullptr;
    EXPECT_EQ(open_object(&record, owner, 1, 0), StatusOk);
    LineFacade* line = new_line(Point3d(x, 0, 0), Point3d(x, 1, 0));
    line->lineImpl()->setDatabaseDefaults(persistent_impl_of(record)->database());
    EXPECT_EQ(line->lineImpl()->setLayer(on_layer), StatusOk);
    ObjectId id;
    EXPECT_EQ(block_record_impl_of(record)->appendEntity(&id, line), StatusOk);
    EXPECT_EQ(line->close(), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    return id;
  }
  // A group of the name in the database's group dictionary holding the members, in order.
  static ObjectId addGroup(DatabaseFacade* db, const char* name, const std::vector<ObjectId>& members) {
    DbObjectFacade* groups = nullptr;
    EXPECT_EQ(db->databaseImpl()->getTable(kGroupDictionaryKind, &groups, 1), StatusOk);
    auto* group = static_cast<GroupFacade*>(create_group_facade());
    EXPECT_EQ(dynamic_cast<DictionaryImpl*>(persistent_impl_of(groups))->setAt(name, group, nullptr), StatusOk);
    EXPECT_EQ(group->groupImpl()->initialize(1), StatusOk);
    EXPECT_EQ(group->setDescription(name), StatusOk);
    for (ObjectId member : members) EXPECT_EQ(group->append(member), StatusOk);
    ObjectId id;
    group->objectId(&id);
    EXPECT_EQ(group->close(), StatusOk);
    EXPECT_EQ(groups->close(), StatusOk);
    return id;
  }
  // The group's member ids, in order.
  static std::vector<ObjectId> membersOf(ObjectId id) {
    std::vector<ObjectId> out;
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, id, 0, 0), StatusOk);
    auto* group = dynamic_cast<GroupFacade*>(object);
    EXPECT_NE(group, nullptr);
    if (group) {
      GroupIterator* walk = group->groupImpl()->newIterator();
      while (walk->more())
        if (walk->step()) out.push_back(walk->currentId());
      delete_runtime_object(walk);
    }
    if (object) {
      EXPECT_EQ(object->close(), StatusOk);
    }
    return out;
  }
  // The group member observers on the entity, by the id of the group each belongs to.
  static std::vector<ObjectId> groupsObserving(ObjectId entity) {
    std::vector<ObjectId> out;
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, entity, 0, 0), StatusOk);
    const ObserverHolder* holder = object ? persistent_impl_of(object)->observerHolder() : nullptr;
    for (int i = 0; holder && i < holder->array().count(); ++i) {
      const uintptr_t word = holder->array().getAt(i);
      if (is_persistent_observer_word(word)) continue;
      if (auto* seen = dynamic_cast<GroupMemberObserver*>(reinterpret_cast<ObjectObserver*>(word)))
        out.push_back(ObjectId(seen->group()->idEntry()));
    }
    if (object) {
      EXPECT_EQ(object->close(), StatusOk);
    }
    return out;
  }
  static ObjectId groupNamed(DatabaseFacade* db, const char* name) {
    DbObjectFacade* groups = nullptr;
    EXPECT_EQ(db->databaseImpl()->getTable(kGroupDictionaryKind, &groups, 0), StatusOk);
    ObjectId id;
    if (groups) {
      dynamic_cast<DictionaryImpl*>(persistent_impl_of(groups))->getIdAt(name, &id);
      EXPECT_EQ(groups->close(), StatusOk);
    }
    return id;
  }
  struct Line {
    ObjectId id;
    double x;
    ObjectId layer;
    ObjectId owner;
    DatabaseFacade* database;
  };
  static std::vector<Line> lines(ObjectId owner) {
    DbObjectFacade* record = nullptr;
    EXPECT_EQ(open_object(&record, owner, 0, 0), StatusOk);
    ObjectId id;
    ObjectId last;
    block_record_impl_of(record)->entityList()->firstId(&id);
    block_record_impl_of(record)->entityList()->lastId(&last);
    EXPECT_EQ(record->close(), StatusOk);
    std::vector<Line> out;
    while (!id.isNull() && out.size() < 50) {
      DbObjectFacade* object = nullptr;
      EXPECT_EQ(open_object(&object, id, 0, 0), StatusOk);
      if (auto* line = dynamic_cast<LineImpl*>(persistent_impl_of(object))) {
        Line l{id, 0, kNullId, line->ownerId(), line->database()};
        Point3d p;
        l.x = line->startPoint(&p)->x;
        line->layerId(&l.layer);
        out.push_back(l);
      }
      EXPECT_EQ(object->close(), StatusOk);
      if (id == last) break;
      EXPECT_EQ(entity_next_link(&id, id, 1), StatusOk);
    }
    return out;
  }
  // The id of the object that an id opens (forwarding followed).
  static ObjectId idOpenedBy(ObjectId id) {
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, id, 0, 0), StatusOk);
    ObjectId out;
    if (object) {
      object->objectId(&out);
      EXPECT_EQ(object->close(), StatusOk);
    }
    return out;
  }
  void expectSourceUnchanged() {
    const std::vector<Line> left = lines(space(source_));
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].x, 1.0);
    EXPECT_EQ(left[0].layer, source_walls_);
    EXPECT_EQ(left[1].layer, source_doors_);
    EXPECT_EQ(left[1].database, source_);
    EXPECT_EQ(layer(source_, "DOORS", false), source_doors_);
  }

  DatabaseFacade* source_ = nullptr;
  RecordingListener listener_;
  ObjectId target_walls_;
  ObjectId source_walls_;
  ObjectId source_doors_;
};

TEST_F(DatabaseInsertTest, AsABlockLayersMatchByNameAndTheBasePointBecomesTheOrigin) {
  ASSERT_EQ(source_->databaseImpl()->headerVariables()->setModelBasePoint(Point3d(1, 0, 0)), StatusOk);
  const int layers_before = layerCount(db_);
  ObjectId made;
  ASSERT_EQ(insert_database(db_, &made, "PART", Matrix3d(), source_), StatusOk);
  EXPECT_EQ(made, block(db_, "PART", false));
  const ObjectId doors = layer(db_, "DOORS", false);
  ASSERT_FALSE(doors.isNull());
  EXPECT_NE(doors, source_doors_);
  // WALLS was matched, DOORS copied.
  EXPECT_EQ(layerCount(db_), layers_before + 1);
  const std::vector<Line> copied = lines(made);
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_EQ(copied[0].x, 0.0);
  EXPECT_EQ(copied[1].x, 1.0);
  EXPECT_EQ(copied[0].layer, target_walls_);
  EXPECT_EQ(copied[1].layer, doors);
  for (const Line& l : copied) {
    EXPECT_EQ(l.database, db_);
    EXPECT_EQ(l.owner, made);
  }
  EXPECT_TRUE(lines(space(db_)).empty());
  EXPECT_EQ(listener_.events, (std::vector<std::string>{"begin block PART", "cloned 1", "end"}));
  expectSourceUnchanged();
}

TEST_F(DatabaseInsertTest, ABlockNameTheSourceDefinesIsRefusedBeforeAnything) {
  const ObjectId own = block(source_, "PART", true);
  addLine(own, 7, source_walls_);
  ObjectId made = target_walls_;
  EXPECT_EQ(insert_database(db_, &made, "PART", Matrix3d(), source_), StatusDuplicateName);
  EXPECT_EQ(made, target_walls_);
  EXPECT_TRUE(listener_.events.empty());
  EXPECT_TRUE(block(db_, "PART", false).isNull());
  EXPECT_TRUE(layer(db_, "DOORS", false).isNull());
  ASSERT_FALSE(printed().empty());
  EXPECT_NE(printed().back().find("PART"), std::string::npos) << printed().back();
  // Under another name the same source goes in, its own PART block with it.
  ASSERT_EQ(insert_database(db_, &made, "OTHER", Matrix3d(), source_), StatusOk);
  const ObjectId copied_part = block(db_, "PART", false);
  ASSERT_FALSE(copied_part.isNull());
  const std::vector<Line> part = lines(copied_part);
  ASSERT_EQ(part.size(), 1u);
  EXPECT_EQ(part[0].x, 7.0);
  EXPECT_EQ(part[0].owner, copied_part);
  EXPECT_EQ(part[0].database, db_);
  EXPECT_EQ(lines(own).size(), 1u);
}

TEST_F(DatabaseInsertTest, IntoModelSpaceEveryEntityMovesByTheTransform) {
  addLine(space(db_), 50, target_walls_);
  Matrix3d move;
  move.setToTranslation(Vector3d(10, 0, 0));
  ObjectId untouched;
  ASSERT_EQ(insert_database(db_, &untouched, nullptr, move, source_), StatusOk);
  EXPECT_TRUE(untouched.isNull());
  const std::vector<Line> all = lines(space(db_));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].x, 50.0);
  EXPECT_EQ(all[1].x, 11.0);
  EXPECT_EQ(all[2].x, 12.0);
  EXPECT_EQ(all[1].layer, target_walls_);
  EXPECT_EQ(all[2].layer, layer(db_, "DOORS", false));
  EXPECT_EQ(listener_.events, (std::vector<std::string>{"begin transform", "cloned 1", "end"}));
  expectSourceUnchanged();
}

TEST_F(DatabaseInsertTest, ATransformThatDoesNotScaleUniformlyLeavesTheTargetAsItWas) {
  Matrix3d stretch;
  stretch.entry[0][0] = 2.0;
  const int layers_before = layerCount(db_);
  ObjectId untouched;
  EXPECT_EQ(insert_database(db_, &untouched, nullptr, stretch, source_), StatusInvalidInput);
  EXPECT_TRUE(lines(space(db_)).empty());
  EXPECT_EQ(layerCount(db_), layers_before);
  EXPECT_TRUE(listener_.events.empty());
  expectSourceUnchanged();
}

TEST_F(DatabaseInsertTest, ABlockTheTargetHasByNameKeepsTheTargetsDefinition) {
  const ObjectId theirs = block(source_, "DOOR", true);
  addLine(theirs, 3, source_doors_);
  const ObjectId ours = block(db_, "DOOR", true);
  addLine(ours, 4, target_walls_);
  g_insert_listener = nullptr;
  ObjectId untouched;
  ASSERT_EQ(insert_database(db_, &untouched, nullptr, Matrix3d(), source_), StatusOk);
  EXPECT_EQ(block(db_, "DOOR", false), ours);
  const std::vector<Line> kept = lines(ours);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].x, 4.0);
  bool told = false;
  for (const std::string& line : printed()) told = told || line.find("DOOR") != std::string::npos;
  EXPECT_TRUE(told);
  EXPECT_EQ(lines(space(db_)).size(), 2u);
}

// Without keeping the source, what the target lacks moves instead of being copied: the
// source's space is emptied, its old ids reach the moved objects in the target, and every
// reference of the moved objects names the target's records.
TEST_F(DatabaseInsertTest, WithoutKeepingTheSourceItsObjectsMoveIntoTheTarget) {
  const ObjectId part = block(source_, "PART", true);
  const ObjectId part_line = addLine(part, 7, source_doors_);
  std::vector<ObjectId> source_ids;
  for (const Line& l : lines(space(source_))) source_ids.push_back(l.id);
  ASSERT_EQ(source_ids.size(), 2u);
  Matrix3d move;
  move.setToTranslation(Vector3d(10, 0, 0));
  ObjectId untouched;
  ASSERT_EQ(insert_database(db_, &untouched, nullptr, move, source_, 0), StatusOk);
  EXPECT_EQ(listener_.events, (std::vector<std::string>{"begin transform", "cloned 1", "end"}));

  const ObjectId doors = layer(db_, "DOORS", false);
  ASSERT_FALSE(doors.isNull());
  const std::vector<Line> all = lines(space(db_));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].x, 11.0);
  EXPECT_EQ(all[1].x, 12.0);
  EXPECT_EQ(all[0].layer, target_walls_);
  EXPECT_EQ(all[1].layer, doors);
  for (const Line& l : all) {
    EXPECT_EQ(l.database, db_);
    EXPECT_EQ(l.owner, space(db_));
  }
  // The block moved with its line, which now belongs to the moved block.
  const ObjectId moved_part = block(db_, "PART", false);
  ASSERT_FALSE(moved_part.isNull());
  const std::vector<Line> in_part = lines(moved_part);
  ASSERT_EQ(in_part.size(), 1u);
  EXPECT_EQ(in_part[0].x, 7.0);
  EXPECT_EQ(in_part[0].owner, moved_part);
  EXPECT_EQ(in_part[0].layer, doors);
  EXPECT_EQ(in_part[0].database, db_);

  // The source's space holds nothing more; each old id reaches the object in the target.
  EXPECT_TRUE(lines(space(source_)).empty());
  for (ObjectId old : {source_ids[0], source_ids[1], part_line, part, source_doors_}) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, old, 0, 0), StatusOk);
    EXPECT_EQ(persistent_impl_of(object)->database(), db_);
    EXPECT_EQ(object->close(), StatusOk);
  }
  EXPECT_EQ(idOpenedBy(source_ids[0]), all[0].id);
  EXPECT_EQ(idOpenedBy(part_line), in_part[0].id);
}

// The main dictionary keeps the target's entry of a name both have and gains the source's
// others; the group dictionary receives every entry, an entry whose name the target uses under
// an anonymous name.
TEST_F(DatabaseInsertTest, TheTopLevelDictionariesAreMerged) {
  struct Entry {
    DatabaseFacade* db;
    int kind;
    const char* name;
  };
  auto put = [](const Entry& e) {
    DbObjectFacade* dictionary = nullptr;
    EXPECT_EQ(e.db->databaseImpl()->getTable(e.kind, &dictionary, 1), StatusOk);
    auto* value = static_cast<DbObjectFacade*>(create_dictionary_facade());
    EXPECT_EQ(dynamic_cast<DictionaryImpl*>(persistent_impl_of(dictionary))->setAt(e.name, value, nullptr), StatusOk);
    ObjectId id;
    value->objectId(&id);
    EXPECT_EQ(value->close(), StatusOk);
    EXPECT_EQ(dictionary->close(), StatusOk);
    return id;
  };
  struct Contents {
    std::vector<std::string> names;
    std::vector<ObjectId> ids;
  };
  auto contents = [](DatabaseFacade* db, int kind) {
    DbObjectFacade* dictionary = nullptr;
    EXPECT_EQ(db->databaseImpl()->getTable(kind, &dictionary, 0), StatusOk);
    auto* impl = dynamic_cast<DictionaryImpl*>(persistent_impl_of(dictionary));
    Contents out;
    for (int position = 1; impl && position <= impl->count(); ++position) {
      ObjectId id;
      impl->getIdAtPosition(position, &id);
      out.names.push_back(impl->nameAt(position)->text());
      out.ids.push_back(id);
    }
    EXPECT_EQ(dictionary->close(), StatusOk);
    return out;
  };
  auto find = [](const Contents& c, const std::string& name) {
    for (size_t i = 0; i < c.names.size(); ++i)
      if (c.names[i] == name) return c.ids[i];
    return kNullId;
  };
  const ObjectId ours = put({db_, kMainDictionaryKind, "SHARED"});
  put({source_, kMainDictionaryKind, "SHARED"});
  const ObjectId settings = put({source_, kMainDictionaryKind, "SETTINGS"});
  const ObjectId our_group = addGroup(db_, "G1", {});
  const std::vector<Line> source_lines = lines(space(source_));
  ASSERT_EQ(source_lines.size(), 2u);
  addGroup(source_, "G1", {source_lines[0].id});
  addGroup(source_, "G2", {source_lines[1].id});
  const size_t main_before = contents(db_, kMainDictionaryKind).names.size();

  ObjectId untouched;
  ASSERT_EQ(insert_database(db_, &untouched, nullptr, Matrix3d(), source_), StatusOk);
  const Contents main = contents(db_, kMainDictionaryKind);
  EXPECT_EQ(main.names.size(), main_before + 1);
  EXPECT_EQ(find(main, "SHARED"), ours);
  const ObjectId copied = find(main, "SETTINGS");
  ASSERT_FALSE(copied.isNull());
  EXPECT_NE(copied, settings);
  EXPECT_EQ(database_of_id(copied), db_);

  const Contents groups = contents(db_, kGroupDictionaryKind);
  ASSERT_EQ(groups.names.size(), 3u);
  EXPECT_EQ(find(groups, "G1"), our_group);
  EXPECT_TRUE(membersOf(our_group).empty());
  // Each copied group holds the copy of its source group's line.
  auto copied_line = [&](const std::vector<ObjectId>& members) {
    if (members.size() != 1) return -1.0;
    for (const Line& line : lines(space(db_)))
      if (line.id == members[0]) return line.x;
    return -1.0;
  };
  ASSERT_FALSE(find(groups, "G2").isNull());
  EXPECT_EQ(copied_line(membersOf(find(groups, "G2"))), 2.0);
  int anonymous = 0;
  for (size_t i = 0; i < groups.names.size(); ++i) {
    if (groups.names[i][0] != '*') continue;
    ++anonymous;
    EXPECT_EQ(database_of_id(groups.ids[i]), db_);
    EXPECT_EQ(copied_line(membersOf(groups.ids[i])), 1.0);
  }
  EXPECT_EQ(anonymous, 1);
  // The source keeps its own entries.
  EXPECT_EQ(find(contents(source_, kMainDictionaryKind), "SETTINGS"), settings);
  expectSourceUnchanged();
}

// A group of two lines comes over holding the copies of its lines, its observer on them alone;
// the source's group keeps the source's lines. The target's own line, whose id may share the
// source line's handle, belongs to no group.
TEST_F(DatabaseInsertTest, AGroupHoldsTheCopiesOfItsMembers) {
  const ObjectId ours = addLine(space(db_), 5, target_walls_);
  const std::vector<Line> source_lines = lines(space(source_));
  ASSERT_EQ(source_lines.size(), 2u);
  const ObjectId source_group = addGroup(source_, "PAIR", {source_lines[0].id, source_lines[1].id});

  ObjectId untouched;
  ASSERT_EQ(insert_database(db_, &untouched, nullptr, Matrix3d(), source_), StatusOk);
  const ObjectId group = groupNamed(db_, "PAIR");
  ASSERT_FALSE(group.isNull());
  EXPECT_NE(group, source_group);
  EXPECT_EQ(database_of_id(group), db_);
  std::vector<ObjectId> copies;
  for (const Line& line : lines(space(db_)))
    if (line.id != ours) copies.push_back(line.id);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(membersOf(group), copies);
  for (ObjectId copy : copies) EXPECT_EQ(groupsObserving(copy), std::vector<ObjectId>{group});
  EXPECT_TRUE(groupsObserving(ours).empty());
  EXPECT_EQ(membersOf(source_group), (std::vector<ObjectId>{source_lines[0].id, source_lines[1].id}));
  for (const Line& line : source_lines) EXPECT_EQ(groupsObserving(line.id), std::vector<ObjectId>{source_group});
}

// Groups are built after the copies, never cloned as a table.
TEST_F(DatabaseInsertTest, TheGroupDictionaryIsNoTableToMerge) {
  IdMapFacade map(1);
  ASSERT_EQ(begin_deep_clone(db_, &map, kCloneKindInsertCopying), StatusOk);
  EXPECT_EQ(merge_table_by_name(source_, db_, kGroupDictionaryKind, &map), StatusInvalidInput);
  EXPECT_EQ(merge_table_by_name(source_, db_, kLayerTableKind, &map), StatusOk);
  EXPECT_EQ(end_deep_clone(db_, &map, 1), StatusOk);
  EXPECT_FALSE(layer(db_, "DOORS", false).isNull());
}

}  // namespace
}  // namespace tracery
