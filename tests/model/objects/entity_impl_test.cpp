/*
 * Checks the common entity state (colour, layer, linetype, linetype scale, visibility and chain
 * links) through its setters, its packed storage, binary and tagged filing, undo and the hand-over
 * to a replacement. Tests append entities through the fixture, which leaves them open for write,
 * so they must be closed before the test ends or before a reopen for a new change. Entities
 * appended one after another become chain neighbours, and the storage and filing tests depend on
 * that order. Property checks compare Snapshots taken before and after a step, while link and word
 * checks go to EntityImpl through impl_of.
 */
#include "model/objects/entity_impl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "model/values/colour_value.h"
#include "store/interface_strings.h"
#include "store/subentity_path.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "model/objects/current_database.h"
#include "model/objects/id_resolution.h"
#include "serialization/memory_serializer.h"
#include "model/objects/observers.h"
#include "foundation/geometry_values.h"
#include "model/objects/block_record.h"
#include "platform/object_memory.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"
#include "support/entity_filers.h"

namespace tracery {
namespace {

using testing::DatabaseSetup;
using testing::DatabaseTest;

// A line-class entity (a member that block records take).
class TestEntity : public EntityFacade {
 public:
  RuntimeClass* isA() const override { return g_line_class_desc; }
  // A copy of the same class, as the object copy gives one.
  RuntimeObject* clone() const override { return new (interface_alloc(sizeof(TestEntity))) TestEntity; }
};

// A memory serializer that files as the given serializer kind.
using testing::KindSerializer;

// Tagged output with the choice of filing every value.
class Collector : public testing::PairCollector {
 public:
  explicit Collector(int every) : every_(every) {}
  // With 0 the writer leaves out values equal to their defaults; with 1 it also files the space
  // flag 67 when that is 0.
  int fileEveryValue() const override { return every_; }
  // Sends 32-bit values down the 16-bit path so that they land in the same pair list. The cast
  // keeps 16 bits, which is enough for the codes and small values compared here.
  Status writeInt32(int16_t code, int32_t value) override { return writeInt16(code, static_cast<int16_t>(value)); }
  // Gives the codes in the order they were written, with repeats kept, so comparing the result
  // checks the sequence and not just the set.
  std::vector<int> codes() const {
    std::vector<int> out;
    for (const TypedValue& pair : pairs) out.push_back(pair.code);
    return out;
  }

 private:
  int every_;
};

// The cast is unchecked, so the argument has to be an entity facade and not some other database
// object.
EntityImpl* impl_of(const EntityFacade* entity) { return static_cast<EntityImpl*>(persistent_impl_of(entity)); }

class EntityImplTest : public DatabaseTest {
 protected:
  EntityImplTest() : DatabaseTest(DatabaseSetup{true, true, false}) {}

  // An entity appended to a space block, left open for write.
  TestEntity* append(const char* space = kModelSpaceBlockName) {
    // The table is opened for read and the block record for write, since the append changes the
    // record's entity list. Both are closed before returning and the entity alone stays open, so
    // the caller has to close it.
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(db_->blockTable(&table, 0), StatusOk);
    DbObjectFacade* record = nullptr;
    EXPECT_EQ(static_cast<TableFacade*>(table)->getRecord(space, 1, &record, 0), StatusOk);
    auto* entity = new (interface_alloc(sizeof(TestEntity))) TestEntity;
    ObjectId id;
    EXPECT_EQ(static_cast<BlockRecordFacade*>(record)->impl()->appendEntity(&id, entity), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(table->close(), StatusOk);
    return entity;
  }
  // A record of a table (2 layers, 5 linetypes) added under the name; its id.
  ObjectId addRecord(int kind, const char* name, DatabaseFacade* db = nullptr) {
    // A null database means the fixture's own. Passing another one gives the foreign ids that the
    // refused setters need.
    if (!db) db = db_;
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(kind == 2 ? db->layerTable(&table, 1) : db->linetypeTable(&table, 1), StatusOk);
    // The cast on the first arm gives both arms one type: the two record classes are unrelated to
    // each other except through their base.
    TableRecordFacade* record = kind == 2 ? static_cast<TableRecordFacade*>(new (interface_alloc(sizeof(LayerRecordFacade))) LayerRecordFacade)
                                          : new (interface_alloc(sizeof(LinetypeRecordFacade))) LinetypeRecordFacade;
    EXPECT_EQ(record->setName(name), StatusOk);
    ObjectId id;
    EXPECT_EQ(static_cast<TableFacade*>(table)->add(&id, record), StatusOk);
    // The record is closed before its table, and the id stays usable afterwards, so callers reopen
    // the record by id when they want to change it.
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(table->close(), StatusOk);
    return id;
  }
  ObjectId recordId(int kind, const char* name) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(kind == 2 ? db_->layerTable(&table, 0) : db_->linetypeTable(&table, 0), StatusOk);
    ObjectId id;
    // The lookup's status is dropped, so a caller asking for a name that may be missing has to
    // test the returned id for null.
    static_cast<TableFacade*>(table)->getIdByName(name, &id, 1);
    EXPECT_EQ(table->close(), StatusOk);
    return id;
  }
  // Mode 1 opens for write and mode 0 for read. The caller owns the open and has to close or
  // cancel it.
  static DbObjectFacade* reopen(ObjectId id, int mode) {
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, id, mode, 1), StatusOk);
    return object;
  }
};

// The properties a refused setter, a cancel or a damaged input must leave alone. Chain links are
// not part of it, so tests that care about them check them separately.
struct Snapshot {
  int16_t colour;
  ObjectId layer;
  ObjectId linetype;
  double scale;
  int visibility;
  // The scale is compared exactly. The scales used here, such as 2.5 or 0.5, have exact binary
  // forms, so filing and reading them back loses nothing.
  friend bool operator==(const Snapshot& a, const Snapshot& b) {
    return a.colour == b.colour && a.layer == b.layer && a.linetype == b.linetype && a.scale == b.scale &&
           a.visibility == b.visibility;
  }
};

// Uses nothing but getters, so it also works on an entity opened for read.
Snapshot snapshot(const EntityFacade* entity) {
  Snapshot s{};
  s.colour = entity->colourIndex();
  entity->layerId(&s.layer);
  entity->linetypeId(&s.linetype);
  s.scale = entity->linetypeScale();
  s.visibility = entity->visibility();
  return s;
}

TEST_F(EntityImplTest, NewEntityHasNoPropertiesUntilTheDatabaseDefaultsFillThem) {
  TestEntity* entity = append();
  // Unset is a state of its own, distinct from by-layer, which the entity has only once the
  // defaults are filled in.
  EXPECT_EQ(entity->colourIndex(), kEntityColourUnset);
  ObjectId id;
  // layerId fills the caller's id and returns a pointer to it, which is why the result can be
  // tested in the same expression.
  EXPECT_TRUE(entity->layerId(&id)->isNull());
  EXPECT_TRUE(entity->linetypeId(&id)->isNull());
  EXPECT_EQ(entity->linetypeScale(), 1.0);

  EXPECT_EQ(entity->setDatabaseDefaults(), StatusOk);
  EXPECT_EQ(entity->colourIndex(), kEntityColourByLayer);
  ObjectId current_layer;
  database_impl_of(db_)->currentLayerId(&current_layer);
  EXPECT_EQ(*entity->layerId(&id), current_layer);
  ObjectId current_linetype;
  database_impl_of(db_)->currentLinetypeId(&current_linetype);
  // Guards the next comparison: without it, two null ids would pass as equal.
  EXPECT_FALSE(current_linetype.isNull());
  EXPECT_EQ(*entity->linetypeId(&id), current_linetype);
  // The current linetype is a standard one: only its selector is kept.
  EXPECT_NE(impl_of(entity)->linetypeSelector(), kLinetypeSelectorExplicit);
  EXPECT_EQ(entity->linetypeScale(), 1.0);
  EXPECT_EQ(entity->close(), StatusOk);
}

TEST_F(EntityImplTest, RefusedSettersLeaveTheEntityUnchanged) {
  TestEntity* entity = append();
  ASSERT_EQ(entity->setDatabaseDefaults(), StatusOk);
  const ObjectId layer = recordId(2, "0");
  const ObjectId by_layer = recordId(5, kByLayerLinetypeName);
  // The layer is erased below but its name stays in the table, so looking it up gives the erased
  // status and not the key-not-found status of a name that never existed.
  const ObjectId erased_layer = addRecord(2, "GONE");
  {
    DbObjectFacade* record = reopen(erased_layer, 1);
    ASSERT_EQ(record->erase(1), StatusOk);
    ASSERT_EQ(record->close(), StatusOk);
  }
  // A second database whose records have valid ids of the right class, so the database check is
  // the only reason left to refuse them.
  DatabaseFacade* other = new_database_facade();
  ASSERT_NE(other, nullptr);
  const ObjectId foreign_layer = addRecord(2, "FOREIGN", other);
  const ObjectId foreign_linetype = addRecord(5, "FOREIGNLT", other);

  // The setters are held in std::function because some cases capture the ids above by reference,
  // which a plain function pointer cannot do.
  struct Case {
    const char* name;
    std::function<Status(EntityFacade*)> set;
    Status expected;
  };
  // The colour and visibility rows sit just outside their ranges: colours run from 0 to 256 and
  // visibility is 0 or 1. NaN and infinity are refused along with negative scales. An id of the
  // wrong record class and an id from another database get different statuses, so the two checks
  // stay distinguishable.
  const std::vector<Case> cases = {
      {"colour above 256", [](EntityFacade* e) { return e->setColourIndex(257); }, StatusValueOutOfRange},
      {"negative colour", [](EntityFacade* e) { return e->setColourIndex(-1); }, StatusValueOutOfRange},
      {"visibility 2", [](EntityFacade* e) { return e->setVisibility(2); }, StatusOutOfRange151},
      {"visibility -1", [](EntityFacade* e) { return e->setVisibility(-1); }, StatusOutOfRange151},
      {"negative linetype scale", [](EntityFacade* e) { return e->setLinetypeScale(-0.5); }, StatusNegativeValue},
      {"linetype scale not a number", [](EntityFacade* e) { return e->setLinetypeScale(std::nan("")); }, StatusNegativeValue},
      {"infinite linetype scale", [](EntityFacade* e) { return e->setLinetypeScale(HUGE_VAL); }, StatusNegativeValue},
      {"layer id naming a linetype", [&](EntityFacade* e) { return e->setLayer(by_layer); }, StatusNotAddable},
      {"linetype id naming a layer", [&](EntityFacade* e) { return e->setLinetype(layer); }, StatusNotAddable},
      {"layer of another database", [&](EntityFacade* e) { return e->setLayer(foreign_layer); }, StatusWrongDatabase},
      {"linetype of another database", [&](EntityFacade* e) { return e->setLinetype(foreign_linetype); },
       StatusWrongDatabase},
      {"unknown layer name", [](EntityFacade* e) { return e->setLayerByName("NOSUCH"); }, StatusKeyNotFound},
      {"erased layer name", [](EntityFacade* e) { return e->setLayerByName("GONE"); }, StatusLayerRecordErased},
      {"unknown linetype name", [](EntityFacade* e) { return e->setLinetypeByName("NOSUCH"); }, StatusKeyNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, so a setter that wrongly changed something fails in its own row
    // and not in the next one.
    const Snapshot before = snapshot(entity);
    EXPECT_EQ(c.set(entity), c.expected);
    EXPECT_TRUE(snapshot(entity) == before);
  }

  // The accepted neighbours of the refused values.
  EXPECT_EQ(entity->setColourIndex(256), StatusOk);
  EXPECT_EQ(entity->colourIndex(), 256);
  EXPECT_EQ(entity->setColourIndex(0), StatusOk);
  EXPECT_EQ(entity->colourIndex(), 0);
  EXPECT_EQ(entity->setVisibility(1), StatusOk);
  EXPECT_EQ(entity->visibility(), 1);
  // Zero is accepted: the scale check refuses negative and non-finite values, not zero.
  EXPECT_EQ(entity->setLinetypeScale(0.0), StatusOk);
  EXPECT_EQ(entity->linetypeScale(), 0.0);
  EXPECT_EQ(entity->setLayerByName("0"), StatusOk);
  ObjectId id;
  EXPECT_EQ(*entity->layerId(&id), layer);
  char* name = entity->layerName();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "0");
  // layerName returns a string the caller owns; it has to go back through the interface string
  // release, not through delete or free.
  free_interface_string(&name);
  EXPECT_EQ(entity->close(), StatusOk);
  // The second database goes last, after the entity that was offered its ids is closed.
  delete_runtime_object(other);
}

TEST_F(EntityImplTest, EntityOutsideEveryDatabaseCannotTakeALayerByName) {
  // With no current database either, the name has no layer table to be looked up in. The assertion
  // keeps a database left current by something else from changing the result.
  ASSERT_EQ(g_current_database, nullptr);
  auto* entity = looseObject<TestEntity>();
  EXPECT_EQ(entity->setLayerByName("0"), StatusNoDatabase);
  ObjectId id;
  EXPECT_TRUE(entity->layerId(&id)->isNull());
}

TEST_F(EntityImplTest, UsualValuesCostNoWordsOfThePackedBlock) {
  TestEntity* first = append();
  TestEntity* middle = append();
  TestEntity* last = append();
  EntityImpl* m = impl_of(middle);
  ASSERT_EQ(middle->setDatabaseDefaults(), StatusOk);
  // Both neighbours were made right before and after it: the links are implicit.
  EXPECT_EQ(m->entityWordCount(), 0);
  // The optional words are the block slots plus the entity's own words, so equality means the
  // entity adds none.
  EXPECT_EQ(m->optionalWordCount(), m->blockSlotCount());
  EXPECT_EQ(ObjectId(m->keptPreviousLink()), idOf(first));
  EXPECT_EQ(ObjectId(m->keptNextLink()), idOf(last));
  // The first entity has no previous entity: that null is a word of its own.
  EXPECT_EQ(impl_of(first)->entityWordCount(), 2);  // previous null, explicit null linetype

  // The scale 1.0 is implied and takes no word. Setting 2.0 adds one, so the count goes from 0 to
  // 1, and setting 1.0 again takes the word out.
  EXPECT_EQ(middle->setLinetypeScale(2.0), StatusOk);
  EXPECT_EQ(m->entityWordCount(), 1);
  EXPECT_EQ(middle->setLinetypeScale(1.0), StatusOk);
  EXPECT_EQ(m->entityWordCount(), 0);

  // A linetype that is not one of the standard ones needs its id stored, so the selector turns
  // explicit and one word is used.
  const ObjectId dashed = addRecord(5, "DASHED");
  EXPECT_EQ(middle->setLinetype(dashed), StatusOk);
  EXPECT_EQ(m->linetypeSelector(), kLinetypeSelectorExplicit);
  EXPECT_EQ(m->entityWordCount(), 1);
  ObjectId id;
  EXPECT_EQ(*middle->linetypeId(&id), dashed);
  const ObjectId continuous = recordId(5, kContinuousLinetypeName);
  // Continuous is a standard linetype: selector 2 names it, so the word holding the DASHED id is
  // dropped and the count returns to 0.
  EXPECT_EQ(middle->setLinetype(continuous), StatusOk);
  EXPECT_EQ(m->linetypeSelector(), 2);
  EXPECT_EQ(m->entityWordCount(), 0);
  EXPECT_EQ(*middle->linetypeId(&id), continuous);
  EXPECT_EQ(middle->setLinetype(recordId(5, kByLayerLinetypeName)), StatusOk);
  EXPECT_EQ(m->linetypeSelector(), 0);

  // Storing a link to a non-neighbour makes it explicit; storing the neighbour again drops it.
  m->storeNextLink(nullptr);
  EXPECT_EQ(m->entityWordCount(), 1);
  // Stores the real neighbour again, which brings the link back to its implicit form.
  m->storeNextLink(idOf(last).entry());
  EXPECT_EQ(m->entityWordCount(), 0);
  for (TestEntity* e : {first, middle, last}) EXPECT_EQ(e->close(), StatusOk);
}

TEST_F(EntityImplTest, PackedWordsKeepTheirValuesAsTheBlockGrowsAndShrinks) {
  TestEntity* first = append();
  TestEntity* middle = append();
  TestEntity* last = append();
  TestEntity* far1 = append();
  TestEntity* far2 = append();
  EntityImpl* m = impl_of(middle);
  ASSERT_EQ(middle->setDatabaseDefaults(), StatusOk);
  // Starting with no words means no packed block exists yet, so each change in the heap count
  // below comes from the block itself.
  ASSERT_EQ(m->entityWordCount(), 0);
  // Counts the live blocks of the module heap. The baseline is taken after the entities are made;
  // an unrelated allocation between the checks would upset the counts.
  const auto blocks = [] { return heap_block_count(module_heap()); };
  const size_t before = blocks();
  // far1 and far2 are not neighbours of middle, so links to them cannot be implied and must take a
  // word each.
  IdEntry* const to1 = idOf(far1).entry();
  IdEntry* const to2 = idOf(far2).entry();
  // The next link first (the last word of the block), then the previous one (the first word)
  // goes in front of it: one block holds both.
  m->storeNextLink(to1);
  EXPECT_EQ(m->entityWordCount(), 1);
  EXPECT_EQ(blocks(), before + 1);
  m->storePreviousLink(to2);
  EXPECT_EQ(m->entityWordCount(), 2);
  // Two words in the same single block: putting the second in front did not leave another
  // allocation behind.
  EXPECT_EQ(blocks(), before + 1);
  EXPECT_EQ(m->keptNextLink(), to1);
  EXPECT_EQ(m->keptPreviousLink(), to2);
  // A third word between them takes a larger block.
  m->storeLinetypeScale(3.0);
  // The order is now previous link, scale, next link. The count is still one block above the
  // baseline, so the smaller block was freed when the larger one took over.
  EXPECT_EQ(m->entityWordCount(), 3);
  EXPECT_EQ(blocks(), before + 1);
  EXPECT_EQ(middle->linetypeScale(), 3.0);
  EXPECT_EQ(m->keptNextLink(), to1);
  EXPECT_EQ(m->keptPreviousLink(), to2);
  // Words go in any order; the others keep their values.
  m->storePreviousLink(idOf(first).entry());
  EXPECT_EQ(m->entityWordCount(), 2);
  // Taking out the first word must not shift what is read for the ones behind it, so both
  // survivors are checked by value.
  EXPECT_EQ(middle->linetypeScale(), 3.0);
  EXPECT_EQ(m->keptNextLink(), to1);
  EXPECT_EQ(ObjectId(m->keptPreviousLink()), idOf(first));
  m->storeLinetypeScale(1.0);
  EXPECT_EQ(m->entityWordCount(), 1);
  EXPECT_EQ(m->keptNextLink(), to1);
  // The block kept its room: a word more goes in place, in front of the next link.
  m->storeLinetypeScale(0.5);
  EXPECT_EQ(blocks(), before + 1);
  EXPECT_EQ(middle->linetypeScale(), 0.5);
  EXPECT_EQ(m->keptNextLink(), to1);
  m->storeNextLink(idOf(last).entry());
  // Removing the last word frees the block, which brings the heap count back to the baseline. Both
  // links are implied again and are found without any stored word.
  m->storeLinetypeScale(1.0);
  EXPECT_EQ(m->entityWordCount(), 0);
  EXPECT_EQ(blocks(), before);
  EXPECT_EQ(ObjectId(m->keptNextLink()), idOf(last));
  EXPECT_EQ(ObjectId(m->keptPreviousLink()), idOf(first));
  // The previous link alone, then the next one behind it.
  m->storePreviousLink(to1);
  m->storeNextLink(to2);
  EXPECT_EQ(blocks(), before + 1);
  EXPECT_EQ(m->keptPreviousLink(), to1);
  EXPECT_EQ(m->keptNextLink(), to2);
  // Restores the real neighbours before the closes, so the chain is whole again and the block is
  // released.
  m->storePreviousLink(idOf(first).entry());
  m->storeNextLink(idOf(last).entry());
  EXPECT_EQ(blocks(), before);
  for (TestEntity* e : {first, middle, last, far1, far2}) EXPECT_EQ(e->close(), StatusOk);
}

TEST_F(EntityImplTest, RemovingANeighbourMakesTheLinkExplicitAndFollowSkipsErasedEntities) {
  std::vector<TestEntity*> entities;
  for (int i = 0; i < 5; ++i) entities.push_back(append());
  std::vector<ObjectId> ids;
  for (TestEntity* e : entities) ids.push_back(idOf(e));
  EntityImpl* first = impl_of(entities[0]);
  for (TestEntity* e : entities) ASSERT_EQ(e->close(), StatusOk);

  // Entities 1 and 2 erased: the kept link still names 1, the followed link names 3.
  for (int i : {1, 2}) {
    DbObjectFacade* e = reopen(ids[i], 1);
    ASSERT_EQ(e->erase(1), StatusOk);
    ASSERT_EQ(e->close(), StatusOk);
  }
  IdEntry* link = nullptr;
  // With follow 0 the link comes back as kept, even though it names an erased entity. With follow
  // 1 the walk passes the erased entities 1 and 2 and stops at 3.
  EXPECT_EQ(first->nextLink(&link, 0, 0), StatusOk);
  EXPECT_EQ(ObjectId(link), ids[1]);
  EXPECT_EQ(first->nextLink(&link, 1, 0), StatusOk);
  EXPECT_EQ(ObjectId(link), ids[3]);
  // The end of the chain is no error: the last entity answers StatusOk with a null link.
  EXPECT_EQ(impl_of(static_cast<EntityFacade*>(reopen(ids[4], 0)))->nextLink(&link, 1, 0), StatusOk);
  EXPECT_EQ(link, nullptr);
  ASSERT_EQ(reopen(ids[4], 0)->close(), StatusOk);
  ASSERT_EQ(reopen(ids[4], 0)->close(), StatusOk);
  ASSERT_EQ(reopen(ids[4], 0)->close(), StatusOk);

  // The neighbour taken out of the chain: the link to the entity after it is a word.
  DbObjectFacade* table = nullptr;
  ASSERT_EQ(db_->blockTable(&table, 0), StatusOk);
  DbObjectFacade* record = nullptr;
  ASSERT_EQ(static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 1, &record, 0), StatusOk);
  // The count is compared relative to this value, because the first entity already pays a word for
  // its null previous link.
  const int words_before = first->entityWordCount();
  ASSERT_EQ(static_cast<BlockRecordFacade*>(record)->impl()->entityList()->remove(ids[1]), StatusOk);
  // Before the removal the next link was implied by adjacency. Entity 2 is not adjacent to entity
  // 0, so the link to it now takes a word.
  EXPECT_EQ(first->entityWordCount(), words_before + 1);
  // The kept link moves on by one place, to entity 2, although that one is erased: repairing the
  // chain does not skip erased entities as a followed walk does.
  EXPECT_EQ(ObjectId(first->keptNextLink()), ids[2]);
  ASSERT_EQ(record->close(), StatusOk);
  ASSERT_EQ(table->close(), StatusOk);
}

TEST_F(EntityImplTest, ALoopOfErasedEntitiesEndsTheFollowedWalkWithAReport) {
  TestEntity* a = append();
  TestEntity* b = append();
  TestEntity* c = append();
  ASSERT_EQ(b->erase(1), StatusOk);
  ASSERT_EQ(c->erase(1), StatusOk);
  // The damaged chain: c leads back to b.
  impl_of(c)->storeNextLink(idOf(b).entry());
  // A non-null marker, so the null checked after the failed walk proves that the call clears its
  // result.
  IdEntry* link = reinterpret_cast<IdEntry*>(1);
  EXPECT_EQ(impl_of(a)->nextLink(&link, 1, 0), StatusNotValid);
  EXPECT_EQ(link, nullptr);
  // The walk goes from b to c and back to b without meeting a live entity. It has to notice this
  // and end with one report, not run on forever. The report is expected here, so the one from the
  // drawing-file writer is counted on its own.
  expectReports(ReportKind::Assertion, 1);
  // Without follow the kept link is given as it is.
  EXPECT_EQ(impl_of(a)->nextLink(&link, 0, 0), StatusOk);
  EXPECT_EQ(ObjectId(link), idOf(b));
  // The drawing-file writer follows the links: the damaged chain gives no image.
  KindSerializer s(kSerializerKindDrawingFile);
  EXPECT_EQ(impl_of(a)->writeBinaryBody(&s), StatusNotValid);
  expectReports(ReportKind::Assertion, 1);
  // Mends the chain before the closes: c was the last entity, so null is its proper next link.
  impl_of(c)->storeNextLink(nullptr);
  for (TestEntity* e : {a, b, c}) EXPECT_EQ(e->close(), StatusOk);
}

// The bytes of the common part in a serializer of the kind.
std::vector<uint8_t> body_bytes(EntityImpl* entity, int kind) {
  // Writing starts at position 0, so the position afterwards is the length of the image. The
  // serializer is then rewound to copy the bytes out.
  KindSerializer s(kind);
  EXPECT_EQ(entity->writeBinaryBody(&s), StatusOk);
  const int32_t length = s.tell();
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  s.seek(0, 0);
  s.readRaw(bytes.data(), length);
  return bytes;
}

TEST_F(EntityImplTest, BinaryCommonPartRoundTripsThroughEveryFilingKind) {
  TestEntity* first = append();
  TestEntity* middle = append();
  TestEntity* last = append();
  ASSERT_EQ(middle->setDatabaseDefaults(), StatusOk);
  ASSERT_EQ(middle->setColourIndex(5), StatusOk);
  ASSERT_EQ(middle->setLinetypeScale(2.5), StatusOk);
  ASSERT_EQ(middle->setVisibility(1), StatusOk);
  ASSERT_EQ(middle->setLinetype(recordId(5, kByLayerLinetypeName)), StatusOk);
  EntityImpl* m = impl_of(middle);
  const Snapshot saved = snapshot(middle);

  struct Case {
    int kind;
    // With the by-layer linetype used here, the flag form takes 8 + 1 + 1 + 2 + 8 + 2 = 22 bytes
    // and the reference form 8 + 8 + 16 + 2 + 8 + 2 = 44.
    bool adjacency_flag;  // the kind writes the adjacency flag instead of two references
  };
  for (const Case c : {Case{kSerializerKindDrawingFile, true}, Case{kSerializerKindMemory, false}, Case{2, false},
                       Case{3, false}, Case{kSerializerKindPageFile, true}}) {
    SCOPED_TRACE(c.kind);
    KindSerializer s(c.kind);
    ASSERT_EQ(m->writeBinaryBody(&s), StatusOk);
    // Kept for two checks: the size of the layout, and that reading consumes exactly what was
    // written.
    const int32_t written = s.tell();
    // Change everything, then read the image back.
    ASSERT_EQ(middle->setColourIndex(7), StatusOk);
    ASSERT_EQ(middle->setLinetypeScale(1.0), StatusOk);
    ASSERT_EQ(middle->setVisibility(0), StatusOk);
    // Null links are stored as words of their own, so the reader has to restore the neighbours and
    // not merely leave implied links in place.
    m->storeNextLink(nullptr);
    m->storePreviousLink(nullptr);
    s.seek(0, 0);
    ASSERT_EQ(m->readBinaryBody(&s), StatusOk);
    // A reader that stopped short or ran over would corrupt whatever follows the common part in a
    // real file.
    EXPECT_EQ(s.tell(), written);
    EXPECT_TRUE(snapshot(middle) == saved);
    EXPECT_EQ(ObjectId(m->keptPreviousLink()), idOf(first));
    EXPECT_EQ(ObjectId(m->keptNextLink()), idOf(last));
    // Both neighbours are recognised as such on reading and go back to being implied, so they cost
    // nothing even when the image held full references.
    EXPECT_EQ(m->entityWordCount(), 1);  // the linetype scale only
    // Layer (8), by-layer flag (1), then the flag alone or two references (16), colour (2),
    // scale (8), bits (2).
    EXPECT_EQ(written, c.adjacency_flag ? 8 + 1 + 1 + 2 + 8 + 2 : 8 + 8 + 16 + 2 + 8 + 2);
  }

  // Not adjacent (the first entity has no previous entity): the flag is 0 and both references
  // follow.
  const std::vector<uint8_t> first_bytes = body_bytes(impl_of(first), kSerializerKindDrawingFile);
  // This entity never got the defaults, so its linetype is an explicit null: after the by-layer
  // flag comes an 8-byte reference. With the adjacency byte and two links the total is 46 bytes.
  ASSERT_EQ(first_bytes.size(), 8u + 1 + 8 + 1 + 16 + 2 + 8 + 2);
  // Offset 17 is the adjacency flag: 8 bytes of layer, 1 of by-layer flag and 8 of linetype
  // reference stand before it.
  EXPECT_EQ(first_bytes[8 + 1 + 8], 0);
  const std::vector<uint8_t> middle_bytes = body_bytes(m, kSerializerKindDrawingFile);
  // For a by-layer linetype no reference is filed, so the adjacency flag already stands at offset
  // 9.
  EXPECT_EQ(middle_bytes[8 + 1], 1);

  // The header-only kind stops after the layer and the linetype.
  KindSerializer header(kSerializerKindIdMapping);
  ASSERT_EQ(m->writeBinaryBody(&header), StatusOk);
  // Two references of 8 bytes each: nothing after the linetype is filed.
  EXPECT_EQ(header.tell(), 16);
  // Changed after the image was written and expected to survive the read, which shows that the
  // reader stops at the same point as the writer.
  ASSERT_EQ(middle->setColourIndex(9), StatusOk);
  header.seek(0, 0);
  ASSERT_EQ(m->readBinaryBody(&header), StatusOk);
  EXPECT_EQ(middle->colourIndex(), 9);
  for (TestEntity* e : {first, middle, last}) EXPECT_EQ(e->close(), StatusOk);
}

TEST_F(EntityImplTest, DamagedBinaryColourReadsAsByLayer) {
  TestEntity* entity = append();
  ASSERT_EQ(entity->setDatabaseDefaults(), StatusOk);
  ASSERT_EQ(entity->setColourIndex(5), StatusOk);
  KindSerializer s(kSerializerKindMemory);
  EntityImpl* impl = impl_of(entity);
  ASSERT_EQ(impl->writeBinaryBody(&s), StatusOk);
  // The memory kind files 44 bytes, so counting back the 2 bytes of bits, the 8 of scale and the 2
  // of colour puts the colour at offset 44 - 12 = 32. Counting from the end breaks if a field is
  // ever added behind the colour.
  const int32_t length = s.tell();
  // The colour is the 16-bit value after the layer, the linetype and the two links.
  const int32_t colour_at = length - 2 - 8 - 2;
  struct Case {
    uint16_t filed;
    int16_t read;
  };
  // Values above 257 come back as 256, by layer. The reader lets 257 through unchanged although
  // the setter refuses it, so the two ranges must not be merged without thought.
  for (const Case c : {Case{300, 256}, Case{258, 256}, Case{0x7FFF, 256}, Case{257, 257}, Case{256, 256}, Case{0, 0}, Case{42, 42}}) {
    SCOPED_TRACE(c.filed);
    // Overwrites just the two colour bytes in place; the rest of the image stays valid, so a
    // failing row points at the colour alone.
    s.seek(colour_at, 0);
    s.writeUint16(c.filed);
    s.seek(0, 0);
    ASSERT_EQ(impl->readBinaryBody(&s), StatusOk);
    EXPECT_EQ(entity->colourIndex(), c.read);
  }
  EXPECT_EQ(entity->close(), StatusOk);
}

TEST_F(EntityImplTest, DrawingFileLinksComeBackThroughTheHandlesAndAMissingOneStaysNull) {
  TestEntity* first = append();
  TestEntity* middle = append();
  TestEntity* last = append();
  KindSerializer s(kSerializerKindDrawingFile);
  ASSERT_EQ(impl_of(middle)->writeBinaryBody(&s), StatusOk);
  // The image says "adjacent"; read into the last entity, whose handle + 1 names nothing, the
  // previous link is found by handle and the next one stays null.
  Handle64 own;
  // The reader looks for the neighbours at the entity's own handle minus one and plus one, so the
  // case depends on last having the highest handle.
  last->getHandle(&own);
  Handle64 after;
  own.add(after, Handle64(0, 1));
  ObjectId probe;
  // Confirms the precondition: if an object did have this handle, the null next link expected
  // below would prove nothing.
  ASSERT_EQ(db_->idFromHandle(&probe, 0, after, 0), StatusHandleMismatch);
  s.seek(0, 0);
  EntityImpl* l = impl_of(last);
  ASSERT_EQ(l->readBinaryBody(&s), StatusOk);
  // The handle before last belongs to middle, so the adjacency flag resolves to the real neighbour
  // even though the image was written by another entity.
  EXPECT_EQ(ObjectId(l->keptPreviousLink()), idOf(middle));
  EXPECT_EQ(l->keptNextLink(), nullptr);
  for (TestEntity* e : {first, middle, last}) EXPECT_EQ(e->close(), StatusOk);
}

TEST_F(EntityImplTest, TaggedOutputWritesOnlyWhatDiffersFromTheDefaults) {
  TestEntity* entity = append();
  ASSERT_EQ(entity->setDatabaseDefaults(), StatusOk);
  // The database's current linetype might be another standard one, which would add a linetype
  // pair; by-layer is the default that files none.
  ASSERT_EQ(entity->setLinetype(recordId(5, kByLayerLinetypeName)), StatusOk);
  {
    Collector plain(0);
    ASSERT_EQ(impl_of(entity)->writeTaggedBody(&plain), StatusOk);
    // The subclass marker and the layer are filed even when everything else has its default.
    EXPECT_EQ(plain.codes(), (std::vector<int>{100, 8}));
    Collector every(1);
    ASSERT_EQ(impl_of(entity)->writeTaggedBody(&every), StatusOk);
    // Asking for every value adds just the space flag. Colour, linetype, scale and visibility stay
    // out while they hold their defaults.
    EXPECT_EQ(every.codes(), (std::vector<int>{100, 67, 8}));
    EXPECT_EQ(every.find(67)->value.int16, 0);
  }
  // From here each optional property differs from its default, so each one has to appear in the
  // output.
  const ObjectId dashed = addRecord(5, "DASHED");
  ASSERT_EQ(entity->setColourIndex(5), StatusOk);
  ASSERT_EQ(entity->setLinetype(dashed), StatusOk);
  ASSERT_EQ(entity->setLinetypeScale(2.0), StatusOk);
  ASSERT_EQ(entity->setVisibility(1), StatusOk);
  Collector plain(0);
  ASSERT_EQ(impl_of(entity)->writeTaggedBody(&plain), StatusOk);
  // The order is part of the expectation: in the plain form the linetype (6) comes before the
  // colour (62).
  EXPECT_EQ(plain.codes(), (std::vector<int>{100, 8, 6, 62, 48, 60}));
  Collector every(1);
  ASSERT_EQ(impl_of(entity)->writeTaggedBody(&every), StatusOk);
  // In this form the colour comes before the linetype, the other way round from the plain output,
  // so the two sequences cannot share one expected list.
  EXPECT_EQ(every.codes(), (std::vector<int>{100, 67, 8, 62, 6, 48, 60}));

  // Read back into a new entity: the same properties.
  TestEntity* copy = append();
  testing::PairListReader reader(plain.readerInput());
  ASSERT_EQ(impl_of(copy)->readTaggedBody(&reader), StatusOk);
  EXPECT_TRUE(snapshot(copy) == snapshot(entity));
  // The reader collects the errors reported to it; an empty list shows that each pair was
  // accepted, not just that the final status was fine.
  EXPECT_TRUE(reader.reported.empty());

  // A sheet-space entity carries the space flag.
  TestEntity* sheet = append(kSheetSpaceBlockName);
  ASSERT_EQ(sheet->setDatabaseDefaults(), StatusOk);
  Collector sheet_pairs(0);
  ASSERT_EQ(impl_of(sheet)->writeTaggedBody(&sheet_pairs), StatusOk);
  // Asserted rather than expected, because the next line dereferences the found pair.
  ASSERT_NE(sheet_pairs.find(67), nullptr);
  EXPECT_EQ(sheet_pairs.find(67)->value.int16, 1);
  for (TestEntity* e : {entity, copy, sheet}) EXPECT_EQ(e->close(), StatusOk);
}

TEST_F(EntityImplTest, TaggedInputAddsAMissingLayerAndRefusesBadValuesWithTheirStatus) {
  TestEntity* entity = append();
  ASSERT_EQ(entity->setDatabaseDefaults(), StatusOk);
  {
    // WALLS does not exist in the database yet. The tagged reader adds the layer and then sets it,
    // unlike setLayerByName, which refuses an unknown name.
    std::vector<TypedValue> pairs = {testing::text_pair(100, kEntitySubclassMarker), testing::text_pair(8, "WALLS"),
                                     testing::int_pair(62, 3)};
    testing::PairListReader reader(std::move(pairs));
    ASSERT_EQ(impl_of(entity)->readTaggedBody(&reader), StatusOk);
    EXPECT_FALSE(recordId(2, "WALLS").isNull());
    ObjectId id;
    EXPECT_EQ(*entity->layerId(&id), recordId(2, "WALLS"));
    EXPECT_EQ(entity->colourIndex(), 3);
  }
  // One bad pair behind a valid marker, with the status the reader must give for it.
  struct Case {
    const char* name;
    TypedValue pair;
    Status expected;
  };
  // Here a colour of 300 is refused, while the binary reader turns the same value into by-layer. A
  // missing linetype is refused too: only a missing layer is added.
  const std::vector<Case> cases = {
      {"colour 300", testing::int_pair(62, 300), StatusBadColour},
      {"unknown linetype", testing::text_pair(6, "NOSUCH"), StatusBadLineType},
      {"negative scale", testing::real_pair(48, -1.0), StatusBadPropertyPair},
      {"visibility 2", testing::int_pair(60, 2), StatusPropertyUnset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Snapshot before = snapshot(entity);
    std::vector<TypedValue> pairs = {testing::text_pair(100, kEntitySubclassMarker), c.pair};
    testing::PairListReader reader(std::move(pairs));
    EXPECT_EQ(impl_of(entity)->readTaggedBody(&reader), c.expected);
    // The status goes both to the caller and to the reader's report list. The assertion keeps
    // front() from being called on an empty list.
    ASSERT_FALSE(reader.reported.empty());
    EXPECT_EQ(reader.reported.front(), c.expected);
    // A refused value must not leave the entity half changed, the same rule the setters keep.
    EXPECT_TRUE(snapshot(entity) == before);
  }
  EXPECT_EQ(entity->close(), StatusOk);
}

TEST_F(EntityImplTest, CancelPutsChangedPropertiesBackAndAPartialRecordReplaysTheOldValue) {
  TestEntity* entity = append();
  ASSERT_EQ(entity->setDatabaseDefaults(), StatusOk);
  // Colour 4 is committed by the close below, so the later cancel has a known value to return to
  // that is neither the default nor the 9 set in the next open.
  ASSERT_EQ(entity->setColourIndex(4), StatusOk);
  const ObjectId id = idOf(entity);
  ASSERT_EQ(entity->close(), StatusOk);

  auto* open = static_cast<EntityFacade*>(reopen(id, 1));
  const Snapshot before = snapshot(open);
  ASSERT_EQ(open->setColourIndex(9), StatusOk);
  ASSERT_EQ(open->setLinetypeScale(3.0), StatusOk);
  ASSERT_EQ(open->setVisibility(1), StatusOk);
  ASSERT_EQ(open->setLayerByName("0"), StatusOk);
  // Cancel undoes the four changes made in this open and also ends it, so the entity is opened
  // again by id to look at the result.
  ASSERT_EQ(open->cancel(), StatusOk);
  open = static_cast<EntityFacade*>(reopen(id, 0));
  EXPECT_TRUE(snapshot(open) == before);
  EXPECT_EQ(open->colourIndex(), 4);
  ASSERT_EQ(open->close(), StatusOk);

  // One record as a setter writes it: class word, selector, old value.
  open = static_cast<EntityFacade*>(reopen(id, 1));
  // Builds the record by hand, without the setter, so the test pins down the layout that undo
  // depends on: a change in the order of these writes must be matched in the reader.
  MemorySerializer record;
  write_undo_class(&record, g_entity_class_desc);
  record.writeInt16(kEntityUndoColour);
  record.writeInt16(11);
  record.seek(0, 0);
  // Consumes the class word, which leaves the serializer at the selector, where applyPartialUndo
  // expects to start.
  ClassDescriptor* cls = nullptr;
  ASSERT_EQ(read_undo_class(&record, &cls), StatusOk);
  EXPECT_EQ(impl_of(open)->applyPartialUndo(&record, cls), StatusOk);
  // The entity never held 11 before, so the value can only have come from the record.
  EXPECT_EQ(open->colourIndex(), 11);
  ASSERT_EQ(open->close(), StatusOk);
}

TEST_F(EntityImplTest, EntityOnALockedLayerIsNotErased) {
  const ObjectId locked = addRecord(2, "LOCKED");
  {
    auto* layer = static_cast<LayerRecordFacade*>(reopen(locked, 1));
    // The lock is set directly on the layer's impl while the layer is open for write.
    layer->impl()->locked = 1;
    ASSERT_EQ(layer->close(), StatusOk);
  }
  TestEntity* entity = append();
  ASSERT_EQ(entity->setLayer(locked), StatusOk);
  // The refusal comes before any change, so the erased flag is still down right after it.
  EXPECT_EQ(entity->erase(1), StatusOnLockedLayer);
  EXPECT_EQ(entity->isErased(), 0);
  // Changing the layer of an entity on a locked layer is allowed here, and once it is off that
  // layer the same erase succeeds.
  ASSERT_EQ(entity->setLayerByName("0"), StatusOk);
  EXPECT_EQ(entity->erase(1), StatusOk);
  // The argument 0 takes the erase back, so the entity is live again when it is closed.
  EXPECT_EQ(entity->erase(0), StatusOk);
  EXPECT_EQ(entity->close(), StatusOk);
}

// An entity that can be moved: its facade keeps the matrices it was transformed by.
class MovableEntity : public TestEntity {
 public:
  // Records the matrix and accepts it without moving anything, so the test can see exactly what
  // the grip and stretch moves pass on.
  Status transformBy(const Matrix3d& matrix) override {
    moves.push_back(matrix);
    return StatusOk;
  }
  std::vector<Matrix3d> moves;
};

TEST_F(EntityImplTest, MovingGripOrStretchPointsMovesTheWholeEntityByTheOffset) {
  // Added straight to the database and not to a block, since the move needs no chain neighbours.
  auto* entity = new (interface_alloc(sizeof(MovableEntity))) MovableEntity;
  ObjectId id;
  ASSERT_EQ(database_impl_of(db_)->addObject(&id, entity), StatusOk);
  const Vector3d offset(1.5, -2.0, 4.0);
  // The list of point indices is null: the base ignores which points were picked and turns the
  // offset into a translation of the whole entity.
  EXPECT_EQ(entity->moveGripPoints(nullptr, offset), StatusOk);
  EXPECT_EQ(entity->moveStretchPoints(nullptr, Vector3d(0.0, 0.0, -1.0)), StatusOk);
  // Asserted because the two matrices are then read by index.
  ASSERT_EQ(entity->moves.size(), 2u);
  Matrix3d first;
  first.setToTranslation(offset);
  // Tolerance 0.0 asks for an exact match: the offset has to be placed in the matrix as it is,
  // with no arithmetic on it.
  EXPECT_TRUE(entity->moves[0].isEqualTo(first, 0.0));
  Matrix3d second;
  second.setToTranslation(Vector3d(0.0, 0.0, -1.0));
  EXPECT_TRUE(entity->moves[1].isEqualTo(second, 0.0));
  EXPECT_EQ(entity->close(), StatusOk);
  // On a filed entity the move is announced as a change: the object is marked modified.
  DbObjectFacade* reopened = nullptr;
  ASSERT_EQ(open_object(&reopened, id, 1, 0), StatusOk);
  // The flag must be down after the reopen, or the check after the move would pass without the
  // move having marked anything.
  EXPECT_EQ(persistent_impl_of(entity)->flags() & kObjModified, 0u);
  EXPECT_EQ(entity->moveGripPoints(nullptr, offset), StatusOk);
  EXPECT_NE(persistent_impl_of(entity)->flags() & kObjModified, 0u);
  EXPECT_EQ(reopened->close(), StatusOk);
  // The base's own transform refuses, and the move gives its status.
  TestEntity* plain = append();
  // TestEntity does not override transformBy, so the base's StatusUnbounded comes back through the
  // move unchanged.
  EXPECT_EQ(plain->moveGripPoints(nullptr, offset), StatusUnbounded);
  EXPECT_EQ(plain->close(), StatusOk);
}

TEST_F(EntityImplTest, GeometryBasesAnswerTheirFixedStatuses) {
  TestEntity* entity = append();
  // Starts as zeros, where min > max is false, so the inverted box checked below must have been
  // written by the call.
  EntityExtents box{};
  EXPECT_EQ(entity->geometricExtents(&box), StatusInvalidExtents);
  // The call fails but still leaves an empty box, with its minimum above its maximum, so a caller
  // that merges boxes has a defined value.
  EXPECT_GT(box.min[0], box.max[0]);
  Matrix3d frame;
  // Spoils one entry first, so that an identity result proves the call wrote the matrix.
  frame.entry[0][3] = 5.0;
  EXPECT_EQ(entity->frameMatrix(&frame), StatusOk);
  EXPECT_TRUE(frame.isEqualTo(Matrix3d(), 0.0));
  EXPECT_EQ(entity->transformBy(Matrix3d()), StatusUnbounded);
  EXPECT_EQ(entity->explode(nullptr), StatusUnbounded);
  // An empty path means the whole entity and succeeds; a path naming a part of it is refused by
  // the base.
  EXPECT_EQ(entity->highlight(SubentityPath()), StatusOk);
  EXPECT_EQ(entity->highlight(SubentityPath(idOf(entity), 1, 0)), StatusUnbounded);

  Matrix3d stretch;
  // Stretches x alone. Such a matrix is turned down with StatusNotImplemented before a copy is
  // tried, whereas a plain translation gets as far as the copy's own transformBy and returns its
  // StatusUnbounded.
  stretch.entry[0][0] = 2.0;
  // A non-null marker, so the null afterwards shows that the out pointer is cleared on failure.
  EntityFacade* copy = reinterpret_cast<EntityFacade*>(1);
  EXPECT_EQ(entity->transformedCopy(stretch, &copy), StatusNotImplemented);
  EXPECT_EQ(copy, nullptr);
  Matrix3d move;
  move.setToTranslation(Vector3d(1.0, 2.0, 3.0));
  // The out pointer stays null here too, so on failure the caller has no copy to release.
  EXPECT_EQ(entity->transformedCopy(move, &copy), StatusUnbounded);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(entity->close(), StatusOk);
}

TEST_F(EntityImplTest, PropertiesCopyFromAnotherEntityAndAHandOverTakesTheOwnerAndLinks) {
  TestEntity* source = append();
  ASSERT_EQ(source->setDatabaseDefaults(), StatusOk);
  ASSERT_EQ(source->setColourIndex(6), StatusOk);
  ASSERT_EQ(source->setLinetypeScale(4.0), StatusOk);
  ASSERT_EQ(source->setVisibility(1), StatusOk);
  TestEntity* target = append();
  ASSERT_EQ(target->setPropertiesFrom(source), StatusOk);
  EXPECT_TRUE(snapshot(target) == snapshot(source));

  // Made outside any database, as a replacement is before it takes over the id.
  auto* replacement = looseObject<TestEntity>();
  EntityImpl* old_impl = impl_of(target);
  // Read before the hand-over, because the old entity's owner is null afterwards.
  ObjectId owner = old_impl->ownerId();
  IdEntry* previous = old_impl->keptPreviousLink();
  ASSERT_EQ(old_impl->identityTransferHook(replacement), StatusOk);
  EXPECT_TRUE(old_impl->ownerId().isNull());
  EXPECT_EQ(impl_of(replacement)->ownerId(), owner);
  EXPECT_EQ(old_impl->keptPreviousLink(), nullptr);
  EXPECT_EQ(old_impl->keptNextLink(), nullptr);
  EXPECT_EQ(old_impl->displayEntry(), nullptr);
  // The replacement has no id entry yet: its links are read once it takes the entity's place.
  EXPECT_EQ(impl_of(replacement)->keptPreviousLink(), nullptr);
  (void)previous;
  // Without a replacement there is nothing to hand over to, and the call says so with a status of
  // its own.
  EXPECT_EQ(old_impl->identityTransferHook(nullptr), StatusHandOverRefused);
  EXPECT_EQ(source->close(), StatusOk);
  EXPECT_EQ(target->close(), StatusOk);
}

// Counts the entity notices it hears and keeps the last argument.
class NoticeCounter : public EntityObserver {
 public:
  void onEntityNotice(const RuntimeObject* argument) override {
    ++notices;
    last = argument;
  }
  int notices = 0;
  const RuntimeObject* last = nullptr;
};

TEST_F(EntityImplTest, ChangeNoticeTellsTheEntityObserversOnlyWhenTheGraphicsChanged) {
  TestEntity* entity = append();
  // Lives on the test's stack, so it has to be removed from the entity before the test ends.
  NoticeCounter counter;
  ASSERT_EQ(entity->addObserver(&counter), StatusOk);
  EntityImpl* impl = impl_of(entity);
  // Lowers the flag left by making and appending the entity; with it up, the first changeNotice(0)
  // would not be a test of the unchanged case.
  impl->clearFlags(kObjGraphicsModified);
  ASSERT_EQ(entity->changeNotice(0), StatusOk);
  EXPECT_EQ(counter.notices, 0);
  // The argument 1 marks the graphics as changed and leaves the flag up for the call with 0 that
  // follows.
  ASSERT_EQ(entity->changeNotice(1), StatusOk);
  EXPECT_NE(impl->flags() & kObjGraphicsModified, 0u);
  ASSERT_EQ(entity->changeNotice(0), StatusOk);
  // One notice for the mark and the closing call together. The flag is down again afterwards, so a
  // further call with 0 would have no change to tell of.
  EXPECT_EQ(counter.notices, 1);
  EXPECT_EQ(counter.last, entity);
  EXPECT_EQ(impl->flags() & kObjGraphicsModified, 0u);
  ASSERT_EQ(entity->removeObserver(&counter), StatusOk);
  EXPECT_EQ(entity->close(), StatusOk);
}

// The start of a change of an entity made apart from any database (as one made from a record
// is) leaves it as the full start does: the graphics marked changed, nothing else; an entity in
// a database takes the full start, with its entry marked and its change recorded alike.
TEST_F(EntityImplTest, AChangeStartedApartFromADatabaseEndsAsTheFullStart) {
  struct Case {
    const char* name;
    bool appended;
  };
  for (const Case& c : {Case{"apart", false}, Case{"in the database", true}}) {
    SCOPED_TRACE(c.name);
    // The two entities are made the same way, so a difference in flags at the end can come only
    // from the two ways of starting the change.
    TestEntity* full = c.appended ? append() : new (interface_alloc(sizeof(TestEntity))) TestEntity;
    TestEntity* apart = c.appended ? append() : new (interface_alloc(sizeof(TestEntity))) TestEntity;
    EntityImpl* full_impl = impl_of(full);
    EntityImpl* apart_impl = impl_of(apart);
    // Lowered on both, so the check after the start shows that the short form raises the flag
    // itself.
    full_impl->clearFlags(kObjGraphicsModified);
    apart_impl->clearFlags(kObjGraphicsModified);
    ASSERT_EQ(full_impl->flags(), apart_impl->flags());
    // An entity apart from any database has no id entry, which is the condition that separates the
    // two rows.
    EXPECT_EQ(full_impl->idEntry() != nullptr, c.appended);
    EXPECT_EQ(full_impl->beginModify(1, 1, kUndoKindImage), StatusOk);
    EXPECT_EQ(apart_impl->beginModifyApart(kUndoKindImage), StatusOk);
    EXPECT_NE(apart_impl->flags() & kObjGraphicsModified, 0u);
    EXPECT_EQ(full_impl->flags(), apart_impl->flags());
    // Entities in the database are closed and stay with it, while the loose ones belong to the
    // test and have to be deleted.
    if (c.appended) {
      EXPECT_EQ(full->close(), StatusOk);
      EXPECT_EQ(apart->close(), StatusOk);
    } else {
      delete_runtime_object(full);
      delete_runtime_object(apart);
    }
  }
}

}  // namespace
}  // namespace tracery
