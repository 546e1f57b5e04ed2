/*
 * Exercises a map from names to entries that also numbers them from 1 in insertion order, so an
 * entry can be reached by name or by position. The tests add, replace, insert, remove and rename
 * entries, generate unique names, and walk the map with iterators while it changes. Ownership runs
 * through them: an accepted entry belongs to the map, while one that is removed, handed out on
 * replacement or refused is the caller's to delete.
 */
#include "platform/keyed_map.h"

#include <string>
#include <vector>

#include "support/tracery_test.h"

namespace tracery {
namespace {

// Distinct fake ids: the map only stores them.
IdEntry* fake_entry(int n) { return reinterpret_cast<IdEntry*>(static_cast<uintptr_t>(0x1000 + 16 * n)); }
// Equal numbers give equal ids, since 1 is always address 0x1010 and 2 is 0x1020. Such an id can
// be compared but must not be followed, because no IdEntry lives at that address.
ObjectId id_of(int n) { return ObjectId(fake_entry(n)); }

KeyedMapEntry* make_entry(int n) { return new_runtime_object<KeyedMapEntry>(id_of(n)); }

class KeyedMapTest : public testing::TraceryTest {
 protected:
  // "a", "b", "c" holding ids 1, 2, 3.
  void fill() {
    // Each id equals the entry's starting position, so id_of(2) still identifies the entry of "b"
    // after positions shift or the name changes. The answer 0 from set means the name was new.
    for (int i = 0; i < 3; ++i) {
      std::string name(1, static_cast<char>('a' + i));
      ASSERT_EQ(map_.set(name.c_str(), make_entry(i + 1)), 0);
    }
  }

  // Reads keys by position from 1 to count(), so a single comparison checks the names, their order
  // and that removal leaves no gap in the numbering.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (int p = 1; p <= map_.count(); ++p) out.emplace_back(map_.keyTextAt(p));
    return out;
  }

  KeyedMap map_;
};

using Names = std::vector<std::string>;

TEST_F(KeyedMapTest, LookupByNameAndPositionInInsertionOrder) {
  fill();
  EXPECT_EQ(map_.count(), 3);
  EXPECT_EQ(names(), (Names{"a", "b", "c"}));
  EXPECT_EQ(map_.lookup("b")->id(), id_of(2));
  EXPECT_EQ(map_.entryAt(3)->id(), id_of(3));
  EXPECT_EQ(map_.positionOf("c"), 3);
  EXPECT_TRUE(map_.contains("a"));
  EXPECT_FALSE(map_.contains("d"));
  // Since positions begin at 1, 0 is free to mean that the name is absent.
  EXPECT_EQ(map_.positionOf("d"), 0);
  EXPECT_EQ(map_.lookup("d"), nullptr);
  EXPECT_EQ(map_.lookup(nullptr), nullptr);
  EXPECT_EQ(map_.entryAt(0), nullptr);
  EXPECT_EQ(map_.entryAt(4), nullptr);
  const RuntimeString* key = map_.keyAt(2);
  ASSERT_NE(key, nullptr);
  EXPECT_STREQ(key->text(), "b");
  ASSERT_NE(key->isA(), nullptr);
  EXPECT_STREQ(key->isA()->name(), "RuntimeString") << "keys are the library's string objects";
}

TEST_F(KeyedMapTest, NamesCompareByteForByte) {
  fill();
  EXPECT_FALSE(map_.contains("A"));
  EXPECT_EQ(map_.set("A", make_entry(9)), 0) << "another name than a";
  EXPECT_EQ(map_.count(), 4);
}

TEST_F(KeyedMapTest, SetAnswersWhetherTheNameWasPresentAndKeepsItsPosition) {
  fill();
  KeyedMapEntry* replaced = nullptr;
  KeyedMapEntry* fresh = make_entry(20);
  // Given the third argument, the map hands the displaced entry out instead of deleting it, so the
  // test has to delete it. The new entry takes over position 2.
  EXPECT_EQ(map_.set("b", fresh, &replaced), 1);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->id(), id_of(2));
  delete_runtime_object(replaced);
  EXPECT_EQ(map_.positionOf("b"), 2);
  EXPECT_EQ(map_.lookup("b"), fresh);
  EXPECT_EQ(map_.set("b", make_entry(21)), 1) << "the entry held before is deleted by the map";
  EXPECT_EQ(map_.set(nullptr, fresh), -1);
  EXPECT_EQ(map_.set("z", nullptr), -1);
  EXPECT_EQ(map_.count(), 3);
}

TEST_F(KeyedMapTest, InsertAtShiftsLaterPositions) {
  fill();
  EXPECT_EQ(map_.insertAt(1, "first", make_entry(10)), KeyedMapAnswer::Ok);
  EXPECT_EQ(map_.insertAt(3, "middle", make_entry(11)), KeyedMapAnswer::Ok);
  // Five names are held by now, so 6 is count() + 1, the highest position accepted, and the entry
  // is appended.
  EXPECT_EQ(map_.insertAt(6, "last", make_entry(12)), KeyedMapAnswer::Ok);
  EXPECT_EQ(names(), (Names{"first", "a", "middle", "b", "c", "last"}));
  EXPECT_EQ(map_.positionOf("c"), 5);

  KeyedMapEntry* spare = make_entry(13);
  EXPECT_EQ(map_.insertAt(0, "x", spare), KeyedMapAnswer::BadPosition);
  // With six names, 7 would still append; 8 would leave a gap and is refused.
  EXPECT_EQ(map_.insertAt(8, "x", spare), KeyedMapAnswer::BadPosition);
  // Unlike set, insertAt does not replace the entry of a name already held, even when the position
  // is valid.
  EXPECT_EQ(map_.insertAt(2, "b", spare), KeyedMapAnswer::AlreadyPresent);
  EXPECT_EQ(map_.insertAt(2, nullptr, spare), KeyedMapAnswer::BadArgument);
  EXPECT_EQ(map_.count(), 6);
  delete_runtime_object(spare);  // refused entries stay the caller's
}

TEST_F(KeyedMapTest, RemoveHandsTheEntryBackAndClosesTheGap) {
  fill();
  KeyedMapEntry* b = map_.remove("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->id(), id_of(2));
  delete_runtime_object(b);
  EXPECT_EQ(names(), (Names{"a", "c"}));
  EXPECT_EQ(map_.positionOf("c"), 2);
  EXPECT_EQ(map_.remove("b"), nullptr);
  KeyedMapEntry* a = map_.removeAt(1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->id(), id_of(1));
  delete_runtime_object(a);
  // Two removals have left "c" alone at position 1, so position 2 is past the end and yields null.
  EXPECT_EQ(map_.removeAt(2), nullptr);
  EXPECT_EQ(names(), (Names{"c"}));
  // Put back where it was, as the dictionary's undo does.
  EXPECT_EQ(map_.insertAt(1, "a", make_entry(1)), KeyedMapAnswer::Ok);
  EXPECT_EQ(names(), (Names{"a", "c"}));
}

TEST_F(KeyedMapTest, UniqueNamesAreNewEachTimeAndSkipTakenNames) {
  ASSERT_EQ(map_.set("*A2", make_entry(1)), 0);  // as if read from a file
  unsigned first = 0;
  unsigned second = 0;
  // The return value is the new entry's position, while the number used in the name goes to the
  // out argument. The two differ: the second call gives position 3 and number 3, but the first
  // gives position 2 and number 1.
  int p1 = map_.insertUnique("*A", make_entry(2), &first);
  int p2 = map_.insertUnique("*A", make_entry(3), &second);
  EXPECT_EQ(p1, 2);
  EXPECT_EQ(p2, 3);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 3u) << "*A2 is taken";
  EXPECT_STREQ(map_.keyTextAt(p1), "*A1");
  EXPECT_STREQ(map_.keyTextAt(p2), "*A3");
  // A removed unique name is not handed out again.
  delete_runtime_object(map_.remove("*A3"));
  unsigned third = 0;
  // The name *A3 is free again, yet the next number is 4. The map therefore has to remember how
  // far it has counted; looking for the lowest free name would bring *A3 back.
  int p3 = map_.insertUnique("*A", make_entry(4), &third);
  EXPECT_STREQ(map_.keyTextAt(p3), "*A4");
  KeyedMapEntry* spare = make_entry(5);
  // No position is ever 0, so 0 reports the failure, and the refused entry remains the test's to
  // delete.
  EXPECT_EQ(map_.insertUnique(nullptr, spare), 0);
  delete_runtime_object(spare);
}

TEST_F(KeyedMapTest, RenameKeepsPositionAndRefusesCollisions) {
  fill();
  // Kept to show that renaming puts the same entry object under the new key rather than a copy.
  KeyedMapEntry* b = map_.lookup("b");
  EXPECT_EQ(map_.rename("b", "bee"), KeyedMapAnswer::Ok);
  EXPECT_EQ(names(), (Names{"a", "bee", "c"}));
  EXPECT_EQ(map_.lookup("bee"), b);
  EXPECT_FALSE(map_.contains("b"));

  struct Case {
    const char* from;
    const char* to;
    KeyedMapAnswer answer;
  };
  // None of these cases changes the map. Renaming "a" to itself succeeds, so a collision means
  // that a different entry holds the wanted name.
  const Case cases[] = {
      {"a", "c", KeyedMapAnswer::AlreadyPresent},
      {"missing", "new", KeyedMapAnswer::NotPresent},
      {"a", "a", KeyedMapAnswer::Ok},
      {nullptr, "x", KeyedMapAnswer::BadArgument},
      {"a", nullptr, KeyedMapAnswer::BadArgument},
  };
  for (const Case& c : cases) EXPECT_EQ(map_.rename(c.from, c.to), c.answer) << (c.from ? c.from : "null");
  EXPECT_EQ(names(), (Names{"a", "bee", "c"}));
  EXPECT_EQ(map_.renameAt(3, "sea"), KeyedMapAnswer::Ok);
  EXPECT_EQ(map_.renameAt(3, "a"), KeyedMapAnswer::AlreadyPresent);
  // A position out of range answers NotPresent here, whereas insertAt answers BadPosition.
  EXPECT_EQ(map_.renameAt(9, "x"), KeyedMapAnswer::NotPresent);
  EXPECT_EQ(names(), (Names{"a", "bee", "sea"}));
  EXPECT_EQ(map_.lookup("sea")->id(), id_of(3));
}

TEST_F(KeyedMapTest, IteratorWalksInPositionOrder) {
  fill();
  KeyedMapIterator it(&map_);
  Names seen;
  std::vector<int> positions;
  for (; !it.done(); it.step()) {
    seen.emplace_back(it.keyText());
    positions.push_back(it.position());
    EXPECT_EQ(it.entry(), map_.entryAt(it.position()));
    EXPECT_STREQ(it.key()->text(), it.keyText());
  }
  EXPECT_EQ(seen, (Names{"a", "b", "c"}));
  EXPECT_EQ(positions, (std::vector<int>{1, 2, 3}));
  // A finished iterator keeps answering null and 0 instead of wrapping round; restart() is what
  // takes it back to the first entry.
  EXPECT_EQ(it.entry(), nullptr);
  EXPECT_EQ(it.position(), 0);
  EXPECT_EQ(it.step(), 0);
  it.restart();
  EXPECT_STREQ(it.keyText(), "a");

  KeyedMap empty;
  KeyedMapIterator none(&empty);
  EXPECT_TRUE(none.done());
  EXPECT_EQ(none.keyText(), nullptr);
}

TEST_F(KeyedMapTest, IteratorSurvivesRemovalOfItsEntry) {
  // As the dictionary's erase-all does: remove each entry while standing on it.
  fill();
  KeyedMapIterator it(&map_);
  Names seen;
  while (!it.done()) {
    seen.emplace_back(it.keyText());
    // The position is read before the removal, and the iterator then stands where its entry was:
    // entry() is null, but step() still finds the successor. As the later names close up, each
    // removal is at position 1. Without the step the loop would stay on a removed entry.
    delete_runtime_object(map_.removeAt(it.position()));
    EXPECT_EQ(it.entry(), nullptr);
    it.step();
  }
  EXPECT_EQ(seen, (Names{"a", "b", "c"}));
  EXPECT_EQ(map_.count(), 0);
}

TEST_F(KeyedMapTest, IteratorStaysOnItsEntryWhenOthersChange) {
  fill();
  KeyedMapIterator it(&map_);
  it.step();  // on "b"
  ASSERT_EQ(map_.insertAt(1, "front", make_entry(7)), KeyedMapAnswer::Ok);
  EXPECT_STREQ(it.keyText(), "b");
  // The position is not fixed when the iterator arrives. Inserting at 1 moves "b" from 2 to 3, and
  // removing "a" brings it back to 2.
  EXPECT_EQ(it.position(), 3);
  delete_runtime_object(map_.remove("a"));
  EXPECT_STREQ(it.keyText(), "b");
  EXPECT_EQ(it.position(), 2);
  // The order is now front, b, c, so position 3 lies directly after the iterator's entry. Stepping
  // onto "after" shows that the successor is not settled before the step.
  ASSERT_EQ(map_.insertAt(3, "after", make_entry(8)), KeyedMapAnswer::Ok);
  it.step();
  EXPECT_STREQ(it.keyText(), "after");
}

TEST_F(KeyedMapTest, IteratorOfDestroyedMapIsDone) {
  auto* map = new_runtime_object<KeyedMap>();
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->set("only", make_entry(1)), 0);
  // The iterator comes from the map but is not owned by it: it outlives the map below, and the
  // caller deletes it.
  KeyedMapIterator* it = map->newIterator();
  ASSERT_NE(it, nullptr);
  EXPECT_FALSE(it->done());
  delete_runtime_object(map);  // deletes the entry it still holds
  // The map has to tell its iterators that it is going away; otherwise these calls would read
  // freed memory.
  EXPECT_TRUE(it->done());
  EXPECT_EQ(it->entry(), nullptr);
  EXPECT_EQ(it->step(), 0);
  delete_runtime_object(it);
}

TEST_F(KeyedMapTest, MapAndEntryAreRunTimeObjectsOfTheirClasses) {
  KeyedMapEntry* entry = make_entry(5);
  EXPECT_EQ(entry->isA(), keyed_map_entry_descriptor());
  RuntimeObject* copy = entry->clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(is_kind_of(copy, keyed_map_entry_descriptor()));
  // The clone is a separate object with the same id, which is why both are deleted below.
  EXPECT_EQ(static_cast<KeyedMapEntry*>(copy)->id(), id_of(5));
  entry->setId(kNullId);
  EXPECT_TRUE(entry->id().isNull());
  delete_runtime_object(copy);
  delete_runtime_object(entry);

  // Creates a map through its class descriptor alone, without naming the type, and the object made
  // must report that same descriptor.
  RuntimeObject* made = keyed_map_descriptor()->create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->isA(), keyed_map_descriptor());
  delete_runtime_object(made);
}

}  // namespace
}  // namespace tracery
