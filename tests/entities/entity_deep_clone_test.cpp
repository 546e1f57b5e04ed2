// Deep clones of entities and block definitions through an id map: new ids and handles, owned
// objects copied once and following their owners, references among the copies translated and
// references to objects outside the copied set kept (in the same database) or matched through
// the map (into another database).
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "store/handle64.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "entities/entity_classes.h"
#include "entities/circle_entity.h"
#include "entities/line_entity.h"
#include "model/objects/current_database.h"
#include "model/objects/deep_clone.h"
#include "store/id_entry.h"
#include "store/typed_values.h"
#include "model/objects/entity_list.h"
#include "model/objects/id_map.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "model/objects/observers.h"
#include "model/objects/block_record.h"
#include "model/objects/symbol_table.h"
#include "model/objects/table_record.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

class EntityDeepCloneTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    install_entity_classes();
    g_current_database = db_;
    model_ = spaceOf(db_);
    layer_ = addLayer(db_, "WALLS");
  }
  void TearDown() override {
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  static ObjectId spaceOf(DatabaseFacade* db) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(db->blockTable(&table, 0), StatusOk);
    ObjectId id;
    static_cast<TableFacade*>(table)->getIdByName(kModelSpaceBlockName, &id, 0);
    EXPECT_EQ(table->close(), StatusOk);
    return id;
  }
  static ObjectId addLayer(DatabaseFacade* db, const char* name) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(db->layerTable(&table, 1), StatusOk);
    auto* record = new (interface_alloc(sizeof(LayerRecordFacade))) LayerRecordFacade;
    EXPECT_EQ(record->setName(name), StatusOk);
    ObjectId id;
    EXPECT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(table->close(), StatusOk);
    return id;
  }
  // A line from (x, 0, 0) to (x, 1, 0) on the layer, appended to the block; its id.
  static ObjectId addLine(ObjectId block, double x, ObjectId layer) {
    DbObjectFacade* record = nullptr;
    EXPECT_EQ(open_object(&record, block, 1, 0), StatusOk);
    LineFacade* line = new_line(Point3d(x, 0, 0), Point3d(x, 1, 0));
    line->lineImpl()->setDatabaseDefaults(persistent_impl_of(record)->database());
    if (!layer.isNull()) {
      EXPECT_EQ(line->lineImpl()->setLayer(layer), StatusOk);
    }
    ObjectId id;
    EXPECT_EQ(block_record_impl_of(record)->appendEntity(&id, line), StatusOk);
    EXPECT_EQ(line->close(), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    return id;
  }
  ObjectId addBlock(const char* name, int lines) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(db_->blockTable(&table, 1), StatusOk);
    auto* record = static_cast<BlockRecordFacade*>(create_block_record_facade());
    EXPECT_EQ(record->impl()->setName(name), StatusOk);
    ObjectId id;
    EXPECT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(table->close(), StatusOk);
    for (int i = 0; i < lines; ++i) addLine(id, i, layer_);
    return id;
  }
  // The entities of a block in list order.
  static std::vector<ObjectId> entitiesOf(ObjectId block) {
    DbObjectFacade* record = nullptr;
    EXPECT_EQ(open_object(&record, block, 0, 0), StatusOk);
    ObjectId id;
    ObjectId last;
    block_record_impl_of(record)->entityList()->firstId(&id);
    block_record_impl_of(record)->entityList()->lastId(&last);
    EXPECT_EQ(record->close(), StatusOk);
    std::vector<ObjectId> out;
    while (!id.isNull() && out.size() < 100) {
      out.push_back(id);
      if (id == last) break;
      EXPECT_EQ(entity_next_link(&id, id, 1), StatusOk);
    }
    return out;
  }
  struct LineState {
    double x = -1;
    ObjectId layer;
    ObjectId owner;
    Handle64 handle;
  };
  static LineState lineState(ObjectId id) {
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, id, 0, 0), StatusOk);
    LineState out;
    auto* line = dynamic_cast<LineImpl*>(persistent_impl_of(object));
    EXPECT_NE(line, nullptr);
    if (line) {
      Point3d start;
      out.x = line->startPoint(&start)->x;
      line->layerId(&out.layer);
      out.owner = line->ownerId();
      line->getHandle(&out.handle);
    }
    EXPECT_EQ(object->close(), StatusOk);
    return out;
  }
  static IdPair pairOf(const IdMapFacade& map, ObjectId key) {
    IdPair pair(key, kNullId, 0, 0, 0);
    EXPECT_EQ(map.lookup(&pair), 1);
    return pair;
  }
  static uint32_t flagsOf(ObjectId id) {
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, id, 0, 0), StatusOk);
    const uint32_t flags = persistent_impl_of(object)->flags();
    EXPECT_EQ(object->close(), StatusOk);
    return flags;
  }

  ObjectId model_;
  ObjectId layer_;
};

// A copy in no database reads back the whole image, whether its source lies in the drawing
// (its image then carries chain links) or outside it; the copy can join a drawing afterwards.
TEST_F(EntityDeepCloneTest, DetachedCopiesReadBackWholeFromEntitiesInsideAndOutsideTheDrawing) {
  const ObjectId id = addLine(model_, 7.0, layer_);
  addLine(model_, 8.0, layer_);  // the first line's image links to this one
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, id, 1, 0), StatusOk);
  ASSERT_EQ(static_cast<LineFacade*>(object)->setColourIndex(3), StatusOk);
  ASSERT_EQ(static_cast<LineFacade*>(object)->setLinetypeScale(2.0), StatusOk);
  ASSERT_EQ(object->downgradeOpen(), StatusOk);
  DbObjectFacade* copy = nullptr;
  ASSERT_EQ(copy_object_detached(object, &copy), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  ASSERT_NE(copy, nullptr);
  auto* line = dynamic_cast<LineImpl*>(persistent_impl_of(copy));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->idEntry(), nullptr);
  Point3d p;
  EXPECT_EQ(line->startPoint(&p)->x, 7.0);
  EXPECT_EQ(line->endPoint(&p)->y, 1.0);
  ObjectId layer;
  EXPECT_EQ(*line->layerId(&layer), layer_);
  EXPECT_EQ(line->colourIndex(), 3);
  EXPECT_EQ(line->linetypeScale(), 2.0);

  // A copy of the copy (both outside the drawing) is whole too, and it joins model space.
  DbObjectFacade* second = nullptr;
  ASSERT_EQ(copy_object_detached(copy, &second), StatusOk);
  delete_runtime_object(copy);
  DbObjectFacade* record = nullptr;
  ASSERT_EQ(open_object(&record, model_, 1, 0), StatusOk);
  ObjectId added;
  ASSERT_EQ(block_record_impl_of(record)->appendEntity(&added, second), StatusOk);
  ASSERT_EQ(second->close(), StatusOk);
  ASSERT_EQ(record->close(), StatusOk);
  EXPECT_EQ(lineState(added).x, 7.0);
  EXPECT_EQ(lineState(added).layer, layer_);
  EXPECT_EQ(entitiesOf(model_).size(), 3u);

  // A circle keeps its radius; nothing is copied without a source.
  CircleFacade* circle = new_circle(Point3d(1, 2, 3), Vector3d(0, 0, 1), 4.5);
  ASSERT_NE(circle, nullptr);
  loose_.push_back(circle);
  DbObjectFacade* round = nullptr;
  ASSERT_EQ(copy_object_detached(circle, &round), StatusOk);
  EXPECT_EQ(dynamic_cast<CircleImpl*>(persistent_impl_of(round))->radius(), 4.5);
  delete_runtime_object(round);
  EXPECT_EQ(copy_object_detached(nullptr, &round), StatusNullObject);
  EXPECT_EQ(round, nullptr);
}

TEST_F(EntityDeepCloneTest, AnEntityClonedIntoItsSpaceGetsANewIdAndHandleAndKeepsItsLayer) {
  const ObjectId line = addLine(model_, 5, layer_);
  const LineState before = lineState(line);
  IdMapFacade map(0);
  ASSERT_EQ(deep_clone_objects(db_, {line}, model_, &map, 0), StatusOk);

  const IdPair pair = pairOf(map, line);
  EXPECT_EQ(pair.flags, kIdPairCloned | kIdPairPrimary | kIdPairOwnerGiven);
  ASSERT_FALSE(pair.value.isNull());
  EXPECT_NE(pair.value, line);
  const LineState copy = lineState(pair.value);
  EXPECT_NE(copy.handle, before.handle);
  EXPECT_EQ(copy.x, 5.0);
  // The layer lies outside the copied set: the copy refers to the same record.
  EXPECT_EQ(copy.layer, layer_);
  EXPECT_EQ(copy.owner, model_);
  EXPECT_EQ(entitiesOf(model_), (std::vector<ObjectId>{line, pair.value}));
  // The source is as it was; the copy's close hook is back once the clone ended.
  const LineState after = lineState(line);
  EXPECT_EQ(after.handle, before.handle);
  EXPECT_EQ(after.x, 5.0);
  EXPECT_EQ(flagsOf(pair.value) & kObjNoCloseHook, 0u);
}

TEST_F(EntityDeepCloneTest, SeveralEntitiesClonedTogetherChainInOrder) {
  const ObjectId a = addLine(model_, 1, layer_);
  const ObjectId b = addLine(model_, 2, layer_);
  IdMapFacade map(0);
  ASSERT_EQ(deep_clone_objects(db_, {a, b}, model_, &map, 0), StatusOk);
  const ObjectId ca = pairOf(map, a).value;
  const ObjectId cb = pairOf(map, b).value;
  // The copies were appended by the space: their links are the list's, not translated ones.
  EXPECT_EQ(entitiesOf(model_), (std::vector<ObjectId>{a, b, ca, cb}));
  EXPECT_EQ(lineState(ca).x, 1.0);
  EXPECT_EQ(lineState(cb).x, 2.0);
}

TEST_F(EntityDeepCloneTest, ABlockCopiesItsEntitiesOnceWithTheirReferencesTranslated) {
  const ObjectId block = addBlock("PART", 3);
  const std::vector<ObjectId> sources = entitiesOf(block);
  ASSERT_EQ(sources.size(), 3u);
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(db_->blockTable(&table, 0), StatusOk);
  IdMapFacade map(0);
  ASSERT_EQ(begin_deep_clone(db_, &map, kCloneKindObjects), StatusOk);
  DbObjectFacade* record = nullptr;
  ASSERT_EQ(open_object(&record, block, 0, 0), StatusOk);
  DbObjectFacade* copy = nullptr;
  ASSERT_EQ(deep_clone_object(record, table, &copy, &map, 1), StatusOk);
  ASSERT_NE(copy, nullptr);
  // The same record again: the map pairs it already, nothing more is made.
  DbObjectFacade* again = nullptr;
  EXPECT_EQ(deep_clone_object(record, table, &again, &map, 1), StatusOk);
  EXPECT_EQ(again, nullptr);
  const ObjectId copy_id = idOf(copy);
  const ObjectId begin = block_record_impl_of(record)->blockBeginId();
  ASSERT_EQ(record->close(), StatusOk);
  ASSERT_EQ(copy->close(), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
  ASSERT_EQ(end_deep_clone(db_, &map, 1), StatusOk);

  // The record, its three entities and its markers: each once, each a clone.
  int cloned = 0;
  for (IdMapIteratorFacade it(&map); !it.done(); it.next()) {
    IdPair pair;
    it.getPair(&pair);
    EXPECT_TRUE(pair.isCloned());
    ++cloned;
  }
  EXPECT_EQ(cloned, 1 + 3 + (begin.isNull() ? 0 : 2));
  const std::vector<ObjectId> copies = entitiesOf(copy_id);
  ASSERT_EQ(copies.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(copies[i], pairOf(map, sources[i]).value) << i;
    const LineState state = lineState(copies[i]);
    EXPECT_EQ(state.x, static_cast<double>(i)) << i;
    EXPECT_EQ(state.owner, copy_id) << i;
    EXPECT_EQ(state.layer, layer_) << i;
    EXPECT_NE(state.handle, lineState(sources[i]).handle) << i;
    // Owned objects follow their owner: not primary, owner given.
    EXPECT_EQ(pairOf(map, sources[i]).flags, kIdPairCloned | kIdPairOwnerGiven) << i;
  }
  if (!begin.isNull()) {
    DbObjectFacade* copied_record = nullptr;
    ASSERT_EQ(open_object(&copied_record, copy_id, 0, 0), StatusOk);
    EXPECT_EQ(block_record_impl_of(copied_record)->blockBeginId(), pairOf(map, begin).value);
    ASSERT_EQ(copied_record->close(), StatusOk);
  }
  // The source block keeps its own entities.
  EXPECT_EQ(entitiesOf(block), sources);
  for (ObjectId id : sources) EXPECT_EQ(lineState(id).owner, block);
}

TEST_F(EntityDeepCloneTest, KeptOpenTheClonesWaitForTheEnd) {
  const ObjectId line = addLine(model_, 3, layer_);
  IdMapFacade map(0);
  ASSERT_EQ(deep_clone_objects(db_, {line}, model_, &map, 1), StatusOk);
  const ObjectId copy = pairOf(map, line).value;
  EXPECT_NE(flagsOf(copy) & kObjNoCloseHook, 0u);
  EXPECT_EQ(map.impl()->cloneInProgress(), 1);
  ASSERT_EQ(end_deep_clone(db_, &map, 1), StatusOk);
  EXPECT_EQ(flagsOf(copy) & kObjNoCloseHook, 0u);
  EXPECT_EQ(map.impl()->cloneInProgress(), 0);
}

TEST_F(EntityDeepCloneTest, OwnersAndCopiesOfTheWrongKindAreRefused) {
  const ObjectId line = addLine(model_, 1, layer_);
  struct Case {
    ObjectId object;
    ObjectId owner;
    Status expected;
  };
  const Case cases[] = {
      {line, line, StatusNotDbObject},      // an entity owns no copies
      {layer_, model_, StatusWrongClass},   // a block takes entities only
      {line, model_, StatusOk},
  };
  for (const Case& c : cases) {
    IdMapFacade map(0);
    EXPECT_EQ(deep_clone_objects(db_, {c.object}, c.owner, &map, 0), c.expected);
    EXPECT_EQ(database_impl_of(db_)->notificationsSuspended(), 0);
  }
  // The refused ones made nothing in the space; the good one one copy.
  EXPECT_EQ(entitiesOf(model_).size(), 2u);
}

TEST_F(EntityDeepCloneTest, IntoAnotherDatabaseSoftReferencesAreMatchedOrDropped) {
  DatabaseFacade* other = new_database_facade();
  ASSERT_NE(other, nullptr);
  const ObjectId other_model = spaceOf(other);
  const ObjectId other_layer = addLayer(other, "WALLS");
  const ObjectId line = addLine(model_, 4, layer_);
  DbObjectFacade* target = nullptr;
  struct Case {
    bool layer_matched;
    ObjectId expected_layer;
  };
  for (const Case& c : {Case{true, other_layer}, Case{false, kNullId}}) {
    IdMapFacade map(1);
    // Pairs go in once the clone has begun (a map that holds pairs cannot begin one).
    ASSERT_EQ(begin_deep_clone(other, &map, kCloneKindObjects), StatusOk);
    if (c.layer_matched) {
      ASSERT_EQ(map.assign(IdPair(layer_, other_layer, 0, 0, 1)), StatusOk);
    }
    ASSERT_EQ(open_object(&target, other_model, 1, 0), StatusOk);
    DbObjectFacade* source = nullptr;
    ASSERT_EQ(open_object(&source, line, 0, 0), StatusOk);
    DbObjectFacade* copy = nullptr;
    ASSERT_EQ(source->copyToOtherDatabase(target, &copy, &map, 1), StatusOk);
    ASSERT_NE(copy, nullptr);
    const ObjectId copy_id = idOf(copy);
    EXPECT_EQ(persistent_impl_of(copy)->database(), other);
    ASSERT_EQ(copy->close(), StatusOk);
    ASSERT_EQ(source->close(), StatusOk);
    ASSERT_EQ(target->close(), StatusOk);
    ASSERT_EQ(end_deep_clone(other, &map, 1), StatusOk);
    const LineState state = lineState(copy_id);
    EXPECT_EQ(state.layer, c.expected_layer);
    EXPECT_EQ(state.owner, other_model);
    EXPECT_EQ(state.x, 4.0);
    // The source keeps its layer.
    EXPECT_EQ(lineState(line).layer, layer_);
  }
  EXPECT_EQ(entitiesOf(other_model).size(), 2u);
  delete_runtime_object(other);
}

// The extended data of a copy in another database: its application is the matched record of
// that database, a 1005 handle names the copy of its object and an unmapped one becomes null.
TEST_F(EntityDeepCloneTest, IntoAnotherDatabaseExtendedDataHandlesNameTheCopies) {
  auto add_application = [](DatabaseFacade* db, const char* name) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(db->appNameTable(&table, 1), StatusOk);
    auto* record = static_cast<TableRecordFacade*>(create_app_name_record_facade());
    EXPECT_EQ(record->setName(name), StatusOk);
    ObjectId id;
    EXPECT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(table->close(), StatusOk);
    return id;
  };
  auto hex_of = [](ObjectId id) {
    char text[Handle64::kHexBufferSize];
    const Handle64 handle = id.isNull() ? Handle64() : id_entry_handle(final_id_entry(id.entry()));
    handle.toHex(text);
    return std::string(text);
  };
  auto text_node = [](int16_t code, const std::string& text) {
    TypedValue* node = app_list_node_new(code);
    node->value.text = static_cast<char*>(string_heap_alloc(text.size() + 1));
    std::memcpy(node->value.text, text.c_str(), text.size() + 1);
    return node;
  };
  const ObjectId application = add_application(db_, "SURVEY");
  const ObjectId named = addLine(model_, 1, layer_);
  const ObjectId unnamed = addLine(model_, 2, layer_);
  const ObjectId carrier = addLine(model_, 3, layer_);
  {
    DbObjectFacade* line = nullptr;
    ASSERT_EQ(open_object(&line, carrier, 1, 0), StatusOk);
    TypedValue* chain = text_node(1001, "SURVEY");
    chain->next = text_node(1005, hex_of(named));
    chain->next->next = text_node(1005, hex_of(unnamed));
    ASSERT_EQ(line->setExtendedData(chain), StatusOk);
    app_list_free(chain);
    ASSERT_EQ(line->close(), StatusOk);
  }
  {
    DatabaseFacade* other = new_database_facade();
    ASSERT_NE(other, nullptr);
    const ObjectId other_model = spaceOf(other);
    const ObjectId other_layer = addLayer(other, "WALLS");
    const ObjectId other_application = add_application(other, "SURVEY");
    IdMapFacade map(1);
    ASSERT_EQ(begin_deep_clone(other, &map, kCloneKindObjects), StatusOk);
    ASSERT_EQ(map.assign(IdPair(layer_, other_layer, 0, 0, 1)), StatusOk);
    ASSERT_EQ(map.assign(IdPair(application, other_application, 0, 0, 1)), StatusOk);
    DbObjectFacade* target = nullptr;
    ASSERT_EQ(open_object(&target, other_model, 1, 0), StatusOk);
    ObjectId copies[2];
    const ObjectId sources[2] = {named, carrier};
    for (int i = 0; i < 2; ++i) {
      DbObjectFacade* source = nullptr;
      ASSERT_EQ(open_object(&source, sources[i], 0, 0), StatusOk);
      DbObjectFacade* copy = nullptr;
      ASSERT_EQ(source->copyToOtherDatabase(target, &copy, &map, 1), StatusOk);
      ASSERT_NE(copy, nullptr);
      copies[i] = idOf(copy);
      ASSERT_EQ(copy->close(), StatusOk);
      ASSERT_EQ(source->close(), StatusOk);
    }
    ASSERT_EQ(target->close(), StatusOk);
    ASSERT_EQ(end_deep_clone(other, &map, 1), StatusOk);
    DbObjectFacade* copy = nullptr;
    ASSERT_EQ(open_object(&copy, copies[1], 0, 0), StatusOk);
    TypedValue* items = copy->extendedDataFor("SURVEY");
    std::vector<std::string> texts;
    for (const TypedValue* node = items; node; node = node->next) texts.push_back(node->value.text);
    app_list_free(items);
    ASSERT_EQ(copy->close(), StatusOk);
    EXPECT_EQ(texts, (std::vector<std::string>{"SURVEY", hex_of(copies[0]), hex_of(kNullId)}));
    delete_runtime_object(other);
  }
}

// Under clone kind 6 an entity that only the clone holds open moves into the other database:
// it is its own copy, leaves the source's space, and its old id reaches it; opened twice, in
// its own database, or under another kind it is copied.
TEST_F(EntityDeepCloneTest, KindSixMovesAnEntityOpenOnceAndCopiesOtherwise) {
  DatabaseFacade* other = new_database_facade();
  ASSERT_NE(other, nullptr);
  const ObjectId other_model = spaceOf(other);
  const ObjectId other_layer = addLayer(other, "WALLS");
  struct Case {
    const char* what;
    int kind;
    bool second_open;
    bool into_other;
    bool moves;
  };
  const Case cases[] = {
      {"open once, kind 6", kCloneKindMoveAllowed, false, true, true},
      {"open twice", kCloneKindMoveAllowed, true, true, false},
      {"same database", kCloneKindMoveAllowed, false, false, false},
      {"kind 8", kCloneKindObjects, false, true, false},
  };
  int lines_in_other = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ObjectId line = addLine(model_, 6, layer_);
    const size_t source_count = entitiesOf(model_).size();
    DatabaseFacade* destination = c.into_other ? other : db_;
    const ObjectId space = c.into_other ? other_model : model_;
    // Into another database unmatched ids are dropped; within one they stay.
    IdMapFacade map(c.into_other ? 1 : 0);
    ASSERT_EQ(begin_deep_clone(destination, &map, c.kind), StatusOk);
    if (c.into_other) {
      ASSERT_EQ(map.assign(IdPair(layer_, other_layer, 0, 0, 1)), StatusOk);
    }
    DbObjectFacade* target = nullptr;
    ASSERT_EQ(open_object(&target, space, 1, 0), StatusOk);
    DbObjectFacade* source = nullptr;
    ASSERT_EQ(open_object(&source, line, 0, 0), StatusOk);
    DbObjectFacade* held = nullptr;
    if (c.second_open) {
      ASSERT_EQ(open_object(&held, line, 0, 0), StatusOk);
    }
    DbObjectFacade* copy = nullptr;
    ASSERT_EQ(deep_clone_object(source, target, &copy, &map, 1), StatusOk);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy == source, c.moves);
    const ObjectId copy_id = idOf(copy);
    EXPECT_NE(copy_id, line);
    EXPECT_EQ(persistent_impl_of(copy)->database(), destination);
    const IdPair pair = pairOf(map, line);
    EXPECT_EQ(pair.value, copy_id);
    EXPECT_EQ(pair.flags, kIdPairCloned | kIdPairPrimary | kIdPairOwnerGiven);
    ASSERT_EQ(copy->close(), StatusOk);
    if (copy != source) {
      ASSERT_EQ(source->close(), StatusOk);
    }
    if (held) {
      ASSERT_EQ(held->close(), StatusOk);
    }
    ASSERT_EQ(target->close(), StatusOk);
    ASSERT_EQ(end_deep_clone(destination, &map, 1), StatusOk);

    const LineState state = lineState(copy_id);
    EXPECT_EQ(state.x, 6.0);
    EXPECT_EQ(state.owner, space);
    EXPECT_EQ(state.layer, c.into_other ? other_layer : layer_);
    if (c.into_other) ++lines_in_other;
    EXPECT_EQ(entitiesOf(other_model).size(), static_cast<size_t>(lines_in_other));
    if (c.moves) {
      // The source's space no longer lists it; its old id is forwarded to the moved line.
      const std::vector<ObjectId> left = entitiesOf(model_);
      EXPECT_EQ(left.size(), source_count - 1);
      for (ObjectId id : left) EXPECT_NE(id, line);
      DbObjectFacade* through_old = nullptr;
      ASSERT_EQ(open_object(&through_old, line, 0, 0), StatusOk);
      EXPECT_EQ(through_old, copy);
      ASSERT_EQ(through_old->close(), StatusOk);
    } else {
      // A copy leaves the source where it was, with its own layer.
      EXPECT_EQ(entitiesOf(model_).size(), source_count + (c.into_other ? 0 : 1));
      EXPECT_EQ(lineState(line).layer, layer_);
      EXPECT_EQ(lineState(line).owner, model_);
    }
  }
  delete_runtime_object(other);
}

// A block record moved into another database through the reference-following clone takes its
// entities along: they move with it and belong to it once the clone ends.
TEST_F(EntityDeepCloneTest, AMovedBlockTakesItsEntitiesIntoTheOtherDatabase) {
  DatabaseFacade* other = new_database_facade();
  ASSERT_NE(other, nullptr);
  const ObjectId other_layer = addLayer(other, "WALLS");
  const ObjectId block = addBlock("PART", 2);
  const std::vector<ObjectId> sources = entitiesOf(block);
  ASSERT_EQ(sources.size(), 2u);
  IdMapFacade map(1);
  ASSERT_EQ(begin_deep_clone(other, &map, kCloneKindMoveAllowed), StatusOk);
  ASSERT_EQ(map.assign(IdPair(layer_, other_layer, 0, 0, 1)), StatusOk);
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(other->blockTable(&table, 1), StatusOk);
  DbObjectFacade* record = nullptr;
  ASSERT_EQ(open_object(&record, block, 0, 0), StatusOk);
  DbObjectFacade* copy = nullptr;
  ASSERT_EQ(record->copyToOtherDatabase(table, &copy, &map, 1), StatusOk);
  ASSERT_EQ(copy, record);
  ASSERT_EQ(dynamic_cast<TableImpl*>(persistent_impl_of(table))->addExisting(copy), StatusOk);
  const ObjectId moved = idOf(copy);
  ASSERT_EQ(copy->close(), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
  ASSERT_EQ(end_deep_clone(other, &map, 1), StatusOk);

  EXPECT_EQ(database_of_id(moved), other);
  const std::vector<ObjectId> moved_lines = entitiesOf(moved);
  ASSERT_EQ(moved_lines.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(moved_lines[i], pairOf(map, sources[i]).value) << i;
    EXPECT_EQ(database_of_id(moved_lines[i]), other) << i;
    const LineState state = lineState(moved_lines[i]);
    EXPECT_EQ(state.x, static_cast<double>(i)) << i;
    EXPECT_EQ(state.owner, moved) << i;
    EXPECT_EQ(state.layer, other_layer) << i;
    // The old id reaches the moved line.
    EXPECT_EQ(lineState(sources[i]).owner, moved) << i;
  }
  delete_runtime_object(other);
}

// A class change: a new object of another class takes the old one's id, handle and observers.
TEST_F(EntityDeepCloneTest, AHandOverKeepsTheIdHandleAndObservers) {
  const ObjectId id = addLine(model_, 2, layer_);
  const ObjectId neighbour = addLine(model_, 3, layer_);
  const Handle64 handle = lineState(id).handle;
  DbObjectFacade* old_object = nullptr;
  ASSERT_EQ(open_object(&old_object, id, 1, 0), StatusOk);
  ExtendedObserverBase watcher;
  ASSERT_EQ(old_object->addObserver(&watcher), StatusOk);
  PersistentObject* old_impl = persistent_impl_of(old_object);
  ObserverHolder* holder = old_impl->observerHolder();
  ASSERT_NE(holder, nullptr);

  // An object that has an id of its own cannot take another: 39, nothing moves.
  DbObjectFacade* taken = nullptr;
  ASSERT_EQ(open_object(&taken, neighbour, 1, 0), StatusOk);
  EXPECT_EQ(old_impl->handOverTo(taken, 0, 0), StatusHandOverRefused);
  EXPECT_EQ(idOf(taken), neighbour);
  EXPECT_EQ(ObjectId(old_impl->idEntry()), id);
  EXPECT_EQ(old_impl->observerHolder(), holder);
  ASSERT_EQ(taken->close(), StatusOk);

  CircleFacade* circle = new_circle(Point3d(2, 0, 0), Vector3d(0, 0, 1), 1.0);
  ASSERT_NE(circle, nullptr);
  ASSERT_EQ(old_impl->handOverTo(circle, 0, 0), StatusHandedOver);
  EXPECT_EQ(old_impl->idEntry(), nullptr);
  EXPECT_EQ(old_impl->observerHolder(), nullptr);
  PersistentObject* new_impl = persistent_impl_of(circle);
  EXPECT_EQ(idOf(circle), id);
  Handle64 now;
  new_impl->getHandle(&now);
  EXPECT_EQ(now, handle);
  EXPECT_EQ(new_impl->observerHolder(), holder);
  EXPECT_EQ(new_impl->isNew(), 0);
  ASSERT_EQ(circle->removeObserver(&watcher), StatusOk);
  ASSERT_EQ(circle->close(), StatusOk);
  old_impl->quickClose();
  delete_runtime_object(old_object);

  // The id now opens the circle, still in the space between its neighbours.
  DbObjectFacade* reopened = nullptr;
  ASSERT_EQ(open_object(&reopened, id, 0, 0), StatusOk);
  EXPECT_EQ(reopened, circle);
  ASSERT_EQ(reopened->close(), StatusOk);
  EXPECT_EQ(entitiesOf(model_), (std::vector<ObjectId>{id, neighbour}));
}

}  // namespace
}  // namespace tracery
