/*
 * Drives an id map through its facade, its implementation and its iterator, together with the
 * ordered id set that shares the same id type. Most tests use made-up addresses as ids, since
 * lookup, order and translation need only the pointer's number; the database queries and the deep
 * clone work on the fixture's db_, and the queries take entries from newId because an id must then
 * be followed. Pairs go in through assign, come back through lookup, translate or an iterator in
 * key order, and leave through remove. The order of the steps inside a test matters, because later
 * expectations build on the pairs and settings left by earlier ones.
 */
#include "model/objects/id_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "model/objects/database_impl.h"
#include "model/objects/deep_clone.h"
#include "store/sorted_pointer_array.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseTest;

// Ids that the map only compares and copies, never follows.
ObjectId fake(uintptr_t address) { return ObjectId(reinterpret_cast<IdEntry*>(address)); }

class IdMapTest : public DatabaseTest {};

TEST_F(IdMapTest, LookupAssignAndRemoveFollowTheKeys) {
  IdMapFacade map(0);
  ASSERT_NE(map.impl(), nullptr);
  // An empty map finds nothing and leaves the caller's pair as it was.
  IdPair probe(fake(0x100), fake(0x999), 0, 1, 0);
  // Bit 0x80 is none of the pair flags the constructor sets, so it shows whether lookup writes
  // over the whole flags word or only over its own bits.
  probe.flags |= 0x80;
  EXPECT_EQ(map.lookup(&probe), 0);
  EXPECT_EQ(probe.value, fake(0x999));
  EXPECT_EQ(probe.flags, kIdPairPrimary | 0x80);

  // The last three arguments become the cloned, primary and owner-given flags in that order: 1, 0,
  // 1 here is read back below as kIdPairCloned | kIdPairOwnerGiven.
  ASSERT_EQ(map.assign(IdPair(fake(0x100), fake(0x200), 1, 0, 1)), StatusOk);
  ASSERT_EQ(map.assign(IdPair(fake(0x300), fake(0x400), 0, 1, 0)), StatusOk);
  struct Case {
    uintptr_t key;
    int found;
    uintptr_t value;
    uint32_t flags;  // with the caller's bit 0x80 kept
  };
  // Each probe goes in with value 0x999 and flags kIdPairPrimary | 0x80. A hit on 0x100 replaces
  // the value by 0x200 and swaps primary for cloned and owner-given, while 0x80 survives; a miss
  // must hand back exactly what went in.
  const Case cases[] = {
      {0x100, 1, 0x200, kIdPairCloned | kIdPairOwnerGiven | 0x80},
      {0x300, 1, 0x400, kIdPairPrimary | 0x80},
      {0x200, 0, 0x999, kIdPairPrimary | 0x80},  // a value is no key
      {0x0FF, 0, 0x999, kIdPairPrimary | 0x80},  // before every key
      {0x301, 0, 0x999, kIdPairPrimary | 0x80},  // after every key
  };
  for (const Case& c : cases) {
    IdPair pair(fake(c.key), fake(0x999), 0, 1, 0);
    pair.flags |= 0x80;
    EXPECT_EQ(map.lookup(&pair), c.found) << std::hex << c.key;
    EXPECT_EQ(pair.value, fake(c.value)) << std::hex << c.key;
    EXPECT_EQ(pair.flags, c.flags) << std::hex << c.key;
  }

  // Removal goes by key alone and takes effect at once: the key is no longer found, a second
  // removal reports StatusKeyNotFound, and the neighbouring pair under 0x300 keeps its value.
  EXPECT_EQ(map.remove(fake(0x100)), StatusOk);
  IdPair gone(fake(0x100), kNullId, 0, 0, 0);
  EXPECT_EQ(map.lookup(&gone), 0);
  EXPECT_EQ(map.remove(fake(0x100)), StatusKeyNotFound);
  IdPair kept(fake(0x300), kNullId, 0, 0, 0);
  EXPECT_EQ(map.lookup(&kept), 1);
  EXPECT_EQ(kept.value, fake(0x400));
}

TEST_F(IdMapTest, PairsWalkInUnsignedKeyOrderWithDuplicatesKept) {
  IdMapFacade map(0);
  // The keys lie on both sides of 0x80000000. Compared as signed 32-bit numbers, 0x80000000 would
  // come first and 0x10 only after 0xFFFFFFF0, so the sorted list below holds only for an unsigned
  // comparison.
  const uintptr_t keys[] = {0x80000010u, 0x7FFFFFF0u, 0x10u, 0xFFFFFFF0u, 0x80000000u, 0x7FFFFFF0u};
  for (size_t i = 0; i < std::size(keys); ++i)
    ASSERT_EQ(map.assign(IdPair(fake(keys[i]), fake(0x1000 + i), 1, 0, 0)), StatusOk);
  std::vector<uintptr_t> walked;
  std::vector<uintptr_t> duplicate_values;
  IdMapIteratorFacade it(&map);
  for (; !it.done(); it.next()) {
    IdPair pair;
    ASSERT_EQ(it.getPair(&pair), 1);
    walked.push_back(reinterpret_cast<uintptr_t>(pair.key.entry()));
    // Values are 0x1000 plus the position of assignment. The key 0x7FFFFFF0 stands at positions 1
    // and 5, so its values must be met as 0x1001 and then 0x1005.
    if (pair.key == fake(0x7FFFFFF0u)) duplicate_values.push_back(reinterpret_cast<uintptr_t>(pair.value.entry()));
    EXPECT_TRUE(pair.isCloned());
  }
  IdPair none;
  // Past the end the iterator gives no pair and answers 0 instead of repeating the last one.
  EXPECT_EQ(it.getPair(&none), 0);
  const std::vector<uintptr_t> sorted = {0x10u, 0x7FFFFFF0u, 0x7FFFFFF0u, 0x80000000u, 0x80000010u, 0xFFFFFFF0u};
  EXPECT_EQ(walked, sorted);
  // A second assignment of a key adds a pair behind the first.
  EXPECT_EQ(duplicate_values, (std::vector<uintptr_t>{0x1001, 0x1005}));
  EXPECT_EQ(map.impl()->pairCount(), 6);
  // start() takes a finished iterator back to the lowest key, so one iterator can walk the map
  // more than once.
  it.start();
  IdPair first;
  ASSERT_EQ(it.getPair(&first), 1);
  EXPECT_EQ(first.key, fake(0x10));
}

TEST_F(IdMapTest, ManyPairsAcrossPagesAreAllFound) {
  IdMapFacade map(0);
  std::vector<uintptr_t> keys;
  // 7919 shares no factor with 2000, so the products modulo 2000 meet each number from 0 to 1999
  // once, in scattered order: i = 0, 1, 2 give 0, 1919, 1838. The keys are therefore distinct, 16
  // apart, and inserted far from sorted.
  for (uintptr_t i = 0; i < 2000; ++i) keys.push_back(0x10 + ((i * 7919) % 2000) * 16);
  for (uintptr_t k : keys) ASSERT_EQ(map.assign(IdPair(fake(k), fake(k + 1), 1, 0, 0)), StatusOk);
  for (uintptr_t k : keys) {
    IdPair pair(fake(k), kNullId, 0, 0, 0);
    ASSERT_EQ(map.lookup(&pair), 1) << k;
    EXPECT_EQ(pair.value, fake(k + 1));
  }
  // Zero lies below the smallest key, 0x10, so the first comparison holds too. Strictly rising
  // keys together with a count of 2000 prove that no pair is lost or met twice.
  uintptr_t previous = 0;
  int count = 0;
  for (IdMapIteratorFacade it(&map); !it.done(); it.next()) {
    IdPair pair;
    it.getPair(&pair);
    const auto key = reinterpret_cast<uintptr_t>(pair.key.entry());
    EXPECT_GT(key, previous);
    previous = key;
    ++count;
  }
  EXPECT_EQ(count, 2000);
}

TEST_F(IdMapTest, TranslationKeepsOrDropsUnmappedIds) {
  struct Case {
    int drops;
    uintptr_t id;
    uintptr_t expected;
  };
  const Case cases[] = {
      {0, 0x100, 0x200}, {1, 0x100, 0x200},  // a mapped id becomes its copy
      {0, 0x500, 0x500}, {1, 0x500, 0},      // an unmapped id stays, or becomes null
      {0, 0, 0},         {1, 0, 0},          // null stays null
  };
  for (const Case& c : cases) {
    // The constructor argument decides what translate does with an id that has no pair: 0 keeps
    // it, 1 turns it into null. With 0x500 unmapped, the two settings give 0x500 and 0.
    IdMapFacade map(c.drops);
    ASSERT_EQ(map.assign(IdPair(fake(0x100), fake(0x200), 1, 0, 0)), StatusOk);
    EXPECT_EQ(map.translate(fake(c.id)), fake(c.expected)) << c.drops << " " << c.id;
  }
}

TEST_F(IdMapTest, DatabasesOfTheMapComeFromItsIds) {
  IdMapFacade map(1);
  // Starts non-null so that the failing query can be seen to clear it.
  DatabaseFacade* found = db_;
  // Empty, then with only null values: no destination (16).
  EXPECT_EQ(map.impl()->destinationDatabase(&found), StatusNullId);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(map.impl()->sourceDatabase(&found), StatusNullId);
  IdEntry* a = nullptr;
  IdEntry* b = nullptr;
  ASSERT_EQ(database_impl_of(db_)->newId(&a), StatusOk);
  ASSERT_EQ(database_impl_of(db_)->newId(&b), StatusOk);
  // A pair whose value is null names no destination, so the destination query still fails with a
  // pair present. Only the second pair, whose value is a real id, lets it succeed.
  ASSERT_EQ(map.assign(IdPair(ObjectId(a), kNullId, 0, 0, 0)), StatusOk);
  EXPECT_EQ(map.impl()->destinationDatabase(&found), StatusNullId);
  ASSERT_EQ(map.assign(IdPair(ObjectId(b), ObjectId(a), 1, 0, 0)), StatusOk);
  EXPECT_EQ(map.impl()->destinationDatabase(&found), StatusOk);
  EXPECT_EQ(found, db_);
  EXPECT_EQ(map.impl()->sourceDatabase(&found), StatusOk);
  EXPECT_EQ(found, db_);
}

TEST_F(IdMapTest, CopyFromReplacesThePairsAndSettings) {
  IdMapFacade from(1);
  from.setCopyContext(kCloneKindObjects);
  ASSERT_EQ(from.assign(IdPair(fake(0x10), fake(0x20), 1, 1, 1)), StatusOk);
  IdMapFacade to(0);
  ASSERT_EQ(to.assign(IdPair(fake(0x30), fake(0x40), 0, 0, 0)), StatusOk);
  // The target holds another pair and the opposite drop setting beforehand, so a copy that merged
  // pairs or left the settings alone would show up below.
  to.impl()->copyFrom(*from.impl());
  IdPair old(fake(0x30), kNullId, 0, 0, 0);
  EXPECT_EQ(to.lookup(&old), 0);
  IdPair copied(fake(0x10), kNullId, 0, 0, 0);
  ASSERT_EQ(to.lookup(&copied), 1);
  EXPECT_EQ(copied.value, fake(0x20));
  // All three constructor flags were 1, which makes up the full set of kIdPairFlagBits.
  EXPECT_EQ(copied.flags, kIdPairFlagBits);
  EXPECT_EQ(to.impl()->dropsUnmappedIds(), 1);
  EXPECT_EQ(to.copyContext(), kCloneKindObjects);
}

TEST_F(IdMapTest, ADeepCloneNeedsAMapNotInUse) {
  IdMapFacade map(0);
  ASSERT_EQ(begin_deep_clone(db_, &map, kCloneKindObjects), StatusOk);
  EXPECT_EQ(map.copyContext(), kCloneKindObjects);
  EXPECT_EQ(database_impl_of(db_)->notificationsSuspended(), 1);
  // The refused second start must leave the suspension count alone: a single abandon below brings
  // it from 1 back to 0.
  EXPECT_EQ(begin_deep_clone(db_, &map, kCloneKindObjects), StatusIdMapNotUsable);
  abandon_deep_clone(db_, &map);
  EXPECT_EQ(database_impl_of(db_)->notificationsSuspended(), 0);
  // The abandoned map now receives a pair and is refused again, while a fresh map is accepted for
  // the same database, so the refusal belongs to the map and not to the database.
  ASSERT_EQ(map.assign(IdPair(fake(0x10), fake(0x20), 1, 0, 0)), StatusOk);
  EXPECT_EQ(begin_deep_clone(db_, &map, kCloneKindObjects), StatusIdMapNotUsable);
  IdMapFacade fresh(0);
  EXPECT_EQ(begin_deep_clone(db_, &fresh, kCloneKindObjects), StatusOk);
  abandon_deep_clone(db_, &fresh);
}

TEST_F(IdMapTest, IdSetKeepsEachIdOnceInOrder) {
  IdSet set;
  const uintptr_t ids[] = {0x90000000u, 0x20, 0x7FFFFFFFu, 0x20, 0x40};
  // Inserting 0x20 a second time also returns StatusOk but adds nothing, so five insertions leave
  // a count of 4.
  for (uintptr_t id : ids) ASSERT_EQ(set.insert(fake(id)), StatusOk);
  EXPECT_EQ(set.count(), 4);
  struct Case {
    uintptr_t id;
    int contained;
  };
  // The three misses fall between two members (0x30), below the lowest (0x10) and above the
  // highest (0xA0000000).
  for (const Case& c : {Case{0x20, 1}, Case{0x90000000u, 1}, Case{0x30, 0}, Case{0x10, 0}, Case{0xA0000000u, 0}})
    EXPECT_EQ(set.contains(fake(c.id)), c.contained) << std::hex << c.id;
  std::vector<uintptr_t> walked;
  IdSetIterator it(&set);
  for (; !it.done(); it.next()) walked.push_back(reinterpret_cast<uintptr_t>(it.current().entry()));
  EXPECT_EQ(walked, (std::vector<uintptr_t>{0x20, 0x40, 0x7FFFFFFFu, 0x90000000u}));
  // A finished set iterator answers with the null id, so current() can be called after done().
  EXPECT_EQ(it.current(), kNullId);
  EXPECT_EQ(set.remove(fake(0x40)), StatusOk);
  EXPECT_EQ(set.contains(fake(0x40)), 0);
  EXPECT_EQ(set.remove(fake(0x40)), StatusKeyNotFound);
  EXPECT_EQ(set.count(), 3);
}

TEST_F(IdMapTest, TheFacadeAnswersForItsDatabasesAndFlagsAndItsIteratorWalksAnyMapInKeyOrder) {
  IdMapFacade map(0);
  DatabaseFacade* found = db_;
  EXPECT_EQ(map.sourceDatabase(&found), StatusNullId);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(map.destinationDatabase(&found), StatusNullId);
  {
    // A new map is done at once and gives no pair.
    IdMapIteratorFacade it(&map);
    EXPECT_TRUE(it.done());
    IdPair pair;
    EXPECT_EQ(it.getPair(&pair), 0);
  }
  EXPECT_EQ(map.dropsUnmappedIds(), 0);
  // The setting is kept as a truth value: 5 goes in and 1 is read back.
  map.setDropsUnmappedIds(5);
  EXPECT_EQ(map.dropsUnmappedIds(), 1);
  map.setCopyContext(kCloneKindObjects);
  EXPECT_EQ(map.copyContext(), kCloneKindObjects);

  IdEntry* a = nullptr;
  ASSERT_EQ(database_impl_of(db_)->newId(&a), StatusOk);
  ASSERT_EQ(map.assign(IdPair(ObjectId(a), ObjectId(a), 0, 0, 1)), StatusOk);
  EXPECT_EQ(map.sourceDatabase(&found), StatusOk);
  EXPECT_EQ(found, db_);
  EXPECT_EQ(map.destinationDatabase(&found), StatusOk);
  EXPECT_EQ(found, db_);

  IdMapFacade other(0);
  for (uintptr_t key : {0x30, 0x10, 0x20}) ASSERT_EQ(other.assign(IdPair(fake(key), fake(key + 1), 1, 0, 0)), StatusOk);
  IdMapIteratorFacade it(&map);
  // The iterator was built over map and is now pointed at other, whose pairs were assigned out of
  // order; the keys must come from the new map, sorted.
  ASSERT_EQ(it.setMap(&other), StatusOk);
  std::vector<ObjectId> keys;
  for (it.start(); !it.done(); it.next()) {
    IdPair pair;
    ASSERT_EQ(it.getPair(&pair), 1);
    EXPECT_EQ(pair.value, ObjectId(reinterpret_cast<IdEntry*>(reinterpret_cast<uintptr_t>(pair.key.entry()) + 1)));
    keys.push_back(pair.key);
  }
  EXPECT_EQ(keys, (std::vector<ObjectId>{fake(0x10), fake(0x20), fake(0x30)}));
}

TEST_F(IdMapTest, TheDestinationIsTheFirstValuedPairsDatabaseAndStaysAfterLaterPairs) {
  DatabaseFacade* other = new_database_facade();
  ASSERT_NE(other, nullptr);
  IdEntry* a = nullptr;
  IdEntry* b = nullptr;
  IdEntry* elsewhere = nullptr;
  ASSERT_EQ(database_impl_of(db_)->newId(&a), StatusOk);
  ASSERT_EQ(database_impl_of(db_)->newId(&b), StatusOk);
  ASSERT_EQ(database_impl_of(other)->newId(&elsewhere), StatusOk);
  {
  // The inner scope ends the map before the second database, which owns an entry the map refers
  // to, is deleted.
  IdMapFacade map(1);
  // The lower key has no value: it is passed over.
  const ObjectId low = std::min(ObjectId(a), ObjectId(b), [](ObjectId x, ObjectId y) {
    return reinterpret_cast<uintptr_t>(x.entry()) < reinterpret_cast<uintptr_t>(y.entry());
  });
  // Which entry has the lower address is not known in advance, so both are sorted here; the test
  // depends on the valueless pair coming first in key order.
  const ObjectId high = low == ObjectId(a) ? ObjectId(b) : ObjectId(a);
  ASSERT_EQ(map.assign(IdPair(low, kNullId, 0, 0, 0)), StatusOk);
  ASSERT_EQ(map.assign(IdPair(high, ObjectId(elsewhere), 1, 0, 0)), StatusOk);
  DatabaseFacade* found = nullptr;
  ASSERT_EQ(map.destinationDatabase(&found), StatusOk);
  EXPECT_EQ(found, other);
  // A pair entered before it in key order with a value of this database changes nothing.
  ASSERT_EQ(map.remove(low), StatusOk);
  ASSERT_EQ(map.assign(IdPair(low, ObjectId(a), 1, 0, 0)), StatusOk);
  found = nullptr;
  ASSERT_EQ(map.destinationDatabase(&found), StatusOk);
  EXPECT_EQ(found, other);
  }
  delete_runtime_object(other);
}

TEST_F(IdMapTest, AnIteratorThatCannotStartReportsAndIsDone) {
  IdMapFacade map(0);
  ASSERT_EQ(map.assign(IdPair(fake(0x10), fake(0x11), 1, 0, 0)), StatusOk);
  // Makes the next container allocation fail. The pair is assigned before this, so the failure
  // strikes the iterator's construction and not the map; -1 switches the failure off again.
  g_container_allocs_before_failure = 0;
  IdMapIteratorFacade it(&map);
  g_container_allocs_before_failure = -1;
  EXPECT_EQ(takeReports().size(), 1u);
  EXPECT_TRUE(it.done());
  IdPair pair;
  EXPECT_EQ(it.getPair(&pair), 0);
  // Started again over the map once memory is there: the pair is walked.
  ASSERT_EQ(it.setMap(&map), StatusOk);
  EXPECT_FALSE(it.done());
  EXPECT_EQ(it.getPair(&pair), 1);
  EXPECT_EQ(pair.key, fake(0x10));
}

}  // namespace
}  // namespace tracery
