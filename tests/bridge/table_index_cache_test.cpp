// Index and id conversions of the core's table-type codes, their caches, and the handle look-ups
// of the current database.
#include "bridge/table_index_cache.h"

#include <gtest/gtest.h>

#include <cstring>

#include "store/handle64.h"
#include "drawing/table_kinds.h"
#include "model/objects/id_resolution.h"
#include "model/objects/block_record.h"
#include "model/objects/symbol_table.h"
#include "support/bridge_fixture.h"

namespace tracery {
namespace {

using testing::BridgeTest;

// addRecord is made public here because add_of is a free function and calls it through a fixture
// pointer.
class TableIndexCacheTest : public BridgeTest {
 public:
  using BridgeTest::addRecord;
};

// One row of the conversion table: a core code, the table kind it must convert to, and the
// function that adds a record of that kind. The function pointer lets rows with different facade
// types share one array.
struct CodeCase {
  int code;
  int kind;
  ObjectId (*add)(TableIndexCacheTest* test, const char* name);
};

// The facade type and the kind are fixed at compile time, so each instance has the plain signature
// that CodeCase::add needs.
template <class R, int Kind>
ObjectId add_of(TableIndexCacheTest* test, const char* name) {
  return test->addRecord<R>(Kind, name);
}

TEST_F(TableIndexCacheTest, EveryCodeConvertsIndexToIdAndBack) {
  const CodeCase cases[] = {
      {kTableCodeLayer, kTableKindLayer, add_of<LayerRecordFacade, kTableKindLayer>},
      {kTableCodeLinetype, kTableKindLinetype, add_of<LinetypeRecordFacade, kTableKindLinetype>},
      {kTableCodeTextStyle, kTableKindTextStyle, add_of<TextStyleRecordFacade, kTableKindTextStyle>},
      {kTableCodeCoordinateSystem, kTableKindCoordinateSystem,
       add_of<CoordinateSystemRecordFacade, kTableKindCoordinateSystem>},
      {kTableCodeDimensionStyle, kTableKindDimensionStyle,
       add_of<DimensionStyleRecordFacade, kTableKindDimensionStyle>},
      {kTableCodeViewportEntry, kTableKindViewportEntity,
       add_of<ViewportEntityRecordFacade, kTableKindViewportEntity>},
      {kTableCodeBlock, kTableKindBlock, add_of<BlockRecordFacade, kTableKindBlock>},
      {kTableCodeAppName, kTableKindAppName, add_of<AppNameRecordFacade, kTableKindAppName>},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.code);
    // The two conversions must undo each other, so a code changed in one direction alone fails
    // here.
    EXPECT_EQ(table_kind_of_code(c.code), c.kind);
    EXPECT_EQ(table_code_of_kind(c.kind), c.code);
    // Two records, so that code 27 has one above its "no entry" index 0.
    c.add(this, "FIRST_ONE");
    const ObjectId id = c.add(this, "SECOND_ONE");
    ASSERT_FALSE(id.isNull());
    const int16_t index = indexOf(id);
    // An index above 0 is a real entry for every code, including the viewport code, where 0
    // already means "no entry".
    ASSERT_GT(index, 0);

    ObjectId found;
    EXPECT_EQ(id_of_table_index(&found, index, c.code, db_), StatusOk);
    EXPECT_EQ(found, id);
    EXPECT_EQ(cached_id_of_table_index(index, c.code, db_), id);
    // The start value -5 can't equal the index, which is above 0, so a call that returns StatusOk
    // without writing its result is caught.
    int16_t back = -5;
    EXPECT_EQ(table_index_of_object(&back, id, c.code), StatusOk);
    EXPECT_EQ(back, index);
    EXPECT_EQ(table_index_of_id(id, c.code), index);
  }
}

// With "no entry" input the answer must come before any table is opened. Layers use -1 for it and
// the viewport code uses 0, in both directions.
TEST_F(TableIndexCacheTest, NegativeIndexGivesNullIdWithoutATable) {
  // No database is given: any table access would be reported.
  ObjectId id = ObjectId(reinterpret_cast<IdEntry*>(8));
  // The id starts as a made-up non-null pointer, so a null result shows that the call wrote it.
  // The pointer must never be followed.
  EXPECT_EQ(id_of_table_index(&id, -1, kTableCodeLayer, nullptr), StatusOk);
  EXPECT_TRUE(id.isNull());
  EXPECT_EQ(id_of_table_index(&id, 0, kTableCodeViewportEntry, nullptr), StatusOk);
  EXPECT_TRUE(id.isNull());
  int16_t index = 5;
  EXPECT_EQ(table_index_of_object(&index, kNullId, kTableCodeLayer), StatusOk);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(table_index_of_object(&index, kNullId, kTableCodeViewportEntry), StatusOk);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(pendingReports(), 0u);
}

// The two refusals differ: one past the last record is StatusValueOutOfRange, one past
// kMaxTableIndex is StatusIndexOutOfRange.
TEST_F(TableIndexCacheTest, IndexPastTheTableOrTheLimitIsRefused) {
  const ObjectId id = addRecord<LayerRecordFacade>(kTableKindLayer, "LAST");
  const int16_t last = indexOf(id);
  ObjectId found;
  ASSERT_EQ(id_of_table_index(&found, last, kTableCodeLayer, db_), StatusOk);
  // This is a copy, not a reference, because the look-ups below work on the same cache object.
  const IndexToIdCache before = *index_to_id_cache(kTableCodeLayer);

  EXPECT_EQ(id_of_table_index(&found, last + 1, kTableCodeLayer, db_), StatusValueOutOfRange);
  // The id still held LAST from the look-up above, so a refused look-up has to clear its output.
  EXPECT_TRUE(found.isNull());
  EXPECT_EQ(id_of_table_index(&found, kMaxTableIndex + 1, kTableCodeLayer, db_), StatusIndexOutOfRange);
  EXPECT_TRUE(cached_id_of_table_index(last + 1, kTableCodeLayer, db_).isNull());
  const IndexToIdCache& after = *index_to_id_cache(kTableCodeLayer);
  // A failed look-up must not be stored. Otherwise it would push the good entry from newest to
  // previous, and a later look-up could be answered from the failure.
  EXPECT_EQ(after.newestEntry().index, before.newestEntry().index);
  EXPECT_EQ(after.newestEntry().id, before.newestEntry().id);
  EXPECT_EQ(after.previousEntry().index, before.previousEntry().index);
}

TEST_F(TableIndexCacheTest, CodesWithoutTableAreReported) {
  for (int code : {kTableCodeNone, 21, 31}) {
    ObjectId id;
    EXPECT_EQ(id_of_table_index(&id, 1, code, db_), StatusNoSuchTableCode);
    EXPECT_TRUE(id.isNull());
    // The check stands inside the loop, so each code must raise its own single report.
    expectReports(ReportKind::Assertion, 1);
  }
}

// Each cache holds a newest and a previous entry, and a hit on the previous one makes it the
// newest. In round 0 A and B both miss, leaving B newest and A previous. In rounds 1 and 2 each
// look-up finds its record in the previous place: 2 misses and 4 previous hits make 6 look-ups.
TEST_F(TableIndexCacheTest, AlternatingLookUpsHitTheCachesAfterTheFirstTwo) {
  const ObjectId a = addRecord<LayerRecordFacade>(kTableKindLayer, "A");
  const ObjectId b = addRecord<LayerRecordFacade>(kTableKindLayer, "B");
  const int16_t ia = indexOf(a);
  const int16_t ib = indexOf(b);
  // The reset comes after the records and their indices are ready, so the counts below start from
  // zero.
  reset_table_index_caches();
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(cached_id_of_table_index(ia, kTableCodeLayer, db_), a);
    EXPECT_EQ(cached_id_of_table_index(ib, kTableCodeLayer, db_), b);
    EXPECT_EQ(table_index_of_id(a, kTableCodeLayer), ia);
    EXPECT_EQ(table_index_of_id(b, kTableCodeLayer), ib);
  }
  const IndexToIdCache& forward = *index_to_id_cache(kTableCodeLayer);
  EXPECT_EQ(forward.lookups(), 6u);
  // Zero newest hits proves the swap: if A stayed previous after its hit, B would be found as
  // newest in round 1.
  EXPECT_EQ(forward.newestHits, 0u);
  EXPECT_EQ(forward.previousHits, 4u);
  const IdToIndexCache& backward = *id_to_index_cache(kTableCodeLayer);
  EXPECT_EQ(backward.lookups(), 6u);
  EXPECT_EQ(backward.previousHits, 4u);
  // The same look-up twice hits the newest entry.
  EXPECT_EQ(cached_id_of_table_index(ib, kTableCodeLayer, db_), b);
  // B was the last look-up of the loop and so is the newest entry; forward is a reference and sees
  // the new count.
  EXPECT_EQ(forward.newestHits, 1u);
}

TEST_F(TableIndexCacheTest, TheCacheOfAnotherDatabaseIsNotTaken) {
  const ObjectId a = addRecord<LayerRecordFacade>(kTableKindLayer, "A");
  const int16_t ia = indexOf(a);
  // This puts A in the cache under its index. A cache that compared the index alone would hand A
  // to the other database below.
  ASSERT_EQ(cached_id_of_table_index(ia, kTableCodeLayer, db_), a);
  DatabaseFacade* other = new_database_facade();
  ASSERT_NE(other, nullptr);
  // The other database has only its first layer: the index is past its table.
  EXPECT_TRUE(cached_id_of_table_index(ia, kTableCodeLayer, other).isNull());
  // The caches are emptied before the second database is deleted, so that no entry outlives it.
  reset_table_index_caches();
  delete_runtime_object(other);
}

// Adding a record closes its table for write, and that must empty both directions of that table's
// caches and leave other tables' caches alone. A's index doesn't change when B is added, but its
// entries go all the same.
TEST_F(TableIndexCacheTest, AWriteCloseOfTheTableEmptiesItsCaches) {
  const ObjectId a = addRecord<LayerRecordFacade>(kTableKindLayer, "A");
  ASSERT_EQ(cached_id_of_table_index(indexOf(a), kTableCodeLayer, db_), a);
  ASSERT_EQ(table_index_of_id(a, kTableCodeLayer), indexOf(a));
  addRecord<LinetypeRecordFacade>(kTableKindLinetype, "DASHED");
  EXPECT_FALSE(index_to_id_cache(kTableCodeLayer)->newestEntry().id.isNull());  // another table
  addRecord<LayerRecordFacade>(kTableKindLayer, "B");
  EXPECT_TRUE(index_to_id_cache(kTableCodeLayer)->newestEntry().id.isNull());
  EXPECT_TRUE(id_to_index_cache(kTableCodeLayer)->newestEntry().id.isNull());
}

TEST_F(TableIndexCacheTest, HandlesOfLiveObjectsGiveTheirIds) {
  const ObjectId a = addRecord<LayerRecordFacade>(kTableKindLayer, "A");
  uint8_t bytes[8];
  handle_of_id(a, bytes);
  // The handle bytes run from the highest to the lowest, so the low word is in bytes 4 to 7. Last
  // bytes 0, 0, 1, 2 give 0x102.
  EXPECT_EQ(id_entry_handle(a.entry()).lowWordOrMax(), (uint32_t{bytes[4]} << 24 | bytes[5] << 16 | bytes[6] << 8 | bytes[7]));
  ObjectId found;
  EXPECT_EQ(id_from_handle(bytes, &found), 1);
  EXPECT_EQ(found, a);

  // A handle the database never gave.
  const uint8_t unknown[8] = {0x7f, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(id_from_handle(unknown, &found), 0);
  // The id held A before this call, so a failed look-up must also clear it.
  EXPECT_TRUE(found.isNull());

  // No current database: nothing is found.
  makeCurrent(nullptr);
  EXPECT_EQ(id_from_handle(bytes, &found), 0);
  makeCurrent(db_);
}

TEST_F(TableIndexCacheTest, AHandleWhoseObjectWasDeletedGivesNothing) {
  const ObjectId a = addRecord<LayerRecordFacade>(kTableKindLayer, "A");
  uint8_t bytes[8];
  handle_of_id(a, bytes);
  // The flag is set by hand on the entry, which stays in place, so the handle is still known and
  // the flag alone must make the look-up fail.
  a.entry()->flags |= kIdCreationUndone;
  ObjectId found = a;
  EXPECT_EQ(id_from_handle(bytes, &found), 0);
  EXPECT_TRUE(found.isNull());
  // The flag is taken off again so that teardown meets the entry as it was. The cast is needed
  // because ~ widens its operand to int.
  a.entry()->flags &= static_cast<uint16_t>(~kIdCreationUndone);
}

TEST_F(TableIndexCacheTest, StandardLinetypesAndNamedRecords) {
  ObjectId by_layer, by_block, continuous;
  // The last argument picks the linetype: 0 is ByLayer, 1 is ByBlock and 2 is Continuous. The
  // look-ups by name below must reach the same ids, and 3 is refused with one assertion.
  ASSERT_EQ(standard_linetype_id(impl(), &by_layer, 0), StatusOk);
  ASSERT_EQ(standard_linetype_id(impl(), &by_block, 1), StatusOk);
  ASSERT_EQ(standard_linetype_id(impl(), &continuous, 2), StatusOk);
  EXPECT_EQ(table_record_id_by_type_name(table_type_name(kTableKindLinetype), kByLayerLinetypeName), by_layer);
  EXPECT_EQ(table_record_id_by_type_name(table_type_name(kTableKindLinetype), kByBlockLinetypeName), by_block);
  EXPECT_EQ(table_record_id_by_type_name(table_type_name(kTableKindLinetype), kContinuousLinetypeName), continuous);
  ObjectId none;
  EXPECT_EQ(standard_linetype_id(impl(), &none, 3), StatusIndexOutOfRange);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_TRUE(none.isNull());

  // An unknown table and an unknown record in a known table both give a null id.
  EXPECT_TRUE(table_record_id_by_type_name("NO_SUCH_TABLE", "0").isNull());
  EXPECT_TRUE(table_record_id_by_type_name(table_type_name(kTableKindLayer), "NO_SUCH_LAYER").isNull());
  const ObjectId layer = addRecord<LayerRecordFacade>(kTableKindLayer, "WALLS");
  // The record was added as "WALLS" and is asked for as "walls": names match without regard to
  // case.
  EXPECT_EQ(table_record_id_by_type_name(table_type_name(kTableKindLayer), "walls"), layer);
  EXPECT_EQ(resolve_owner_record(layer), layer);
}

}  // namespace
}  // namespace tracery
