/*
 * Exercises a dictionary of named database objects both through its facade and through the
 * implementation behind it, in a database with undo switched on. The fixture hands a test one
 * closed dictionary; the test opens it in mode 1 to change it or mode 0 to read it, fills it with
 * put, compares names, ids and statuses, and closes it again. Held objects are checked from their
 * own side too, by owner, observers and erased flag. Undo tests take the end of the journal as a
 * mark, make changes, and replay what lies past the mark through undoBackTo.
 */
#include "model/objects/dictionary.h"

#include <gtest/gtest.h>

#include "store/class_descriptors.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "api/dictionary_facade.h"
#include "api/facade.h"
#include "store/interface_strings.h"
#include "store/typed_value_items.h"
#include "store/typed_values.h"
#include "model/undo/undo_journal.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_module.h"
#include "model/objects/observers.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_recorder.h"
#include "platform/keyed_map.h"
#include "serialization/group_codes.h"
#include "serialization/tagged_reader.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::PairCollector;
using testing::PairListReader;

class DictionaryTest : public testing::DatabaseTest {
 protected:
  // Undo must be on, since undoBackTo works from the journal records that changes to the database
  // leave behind.
  DictionaryTest() : DatabaseTest({.undo = true}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    dict_ = newDictionary();
  }

  // A dictionary in the database, closed.
  DictionaryFacade* newDictionary() {
    // The object is built in memory from interface_alloc, so plain delete does not fit it. One
    // that no database has taken is released with delete_runtime_object.
    auto* dict = new (interface_alloc(sizeof(DictionaryFacade))) DictionaryFacade;
    EXPECT_NE(dict->heldImpl(), nullptr);
    ObjectId id;
    // The object is still open after addObject, which is why a close follows. Each test can then
    // open the dictionary in the mode it needs.
    EXPECT_EQ(db_->addObject(&id, dict), StatusOk);
    EXPECT_EQ(dict->close(), StatusOk);
    return dict;
  }
  static DbObjectFacade* newObject() { return new (interface_alloc(sizeof(DbObjectFacade))) DbObjectFacade; }
  // An ASSERT that fails in here leaves only this helper, not the calling test, so the test runs
  // on with the dictionary closed.
  void openDict(int mode) { ASSERT_EQ(dict_->persistentImpl()->open(mode, 0, 0), StatusOk); }
  void closeDict() { ASSERT_EQ(dict_->close(), StatusOk); }
  DictionaryImpl* impl() const { return dict_->dictionaryImpl(); }

  // Puts a new object under the name (dictionary open for write), closes the object; its id.
  ObjectId put(const char* name) {
    // EXPECT is used because ASSERT cannot return from a function that gives back a value. The id
    // is read last: a new object has none until setAt adds it to the dictionary's database.
    DbObjectFacade* object = newObject();
    EXPECT_EQ(dict_->setAt(name, object, nullptr), StatusOk) << name;
    EXPECT_EQ(object->close(), StatusOk);
    return idOf(object);
  }
  // The names in position order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    // Positions run from 1 to count() inclusive, so an empty dictionary gives an empty list.
    for (int p = 1; p <= impl()->count(); ++p) out.push_back(impl()->nameAt(p)->text());
    return out;
  }
  // Undoes the journal's records back to the mark, last first, as the core's undo does: the
  // records leave the journal and are replayed into the objects their ids name. What the replay
  // itself records (the redo side) comes after the mark and is left alone.
  void undoBackTo(int64_t mark) {
    // Keeps a record's object id beside its loaded contents, so that the whole journal tail can be
    // read before anything is replayed.
    struct Pending {
      ObjectId id;
      std::unique_ptr<UndoRecorder> filer;
    };
    std::vector<Pending> records;
    UndoJournalRecord record;
    // Walks backwards, the start of one record serving as the end of the one before it. With a
    // mark of 100 and records at 100 to 140 and 140 to 200, end takes the values 200, 140 and 100,
    // and the loop stops there.
    for (int64_t end = undo_journal_end(); end > mark; end = record.start) {
      ASSERT_EQ(undo_journal_record_before(end, &record), StatusOk);
      Stream* stream = undo_journal_seek_body(record);
      Pending pending;
      uint8_t form = 0;
      // The head has to be read first: it moves the stream on to the contents that load_from
      // expects, and it tells which object the record belongs to.
      ASSERT_EQ(read_undo_record_head(stream, &pending.id, &form), StatusOk);
      ASSERT_EQ(form, kUndoFormBinary);
      pending.filer = std::make_unique<UndoRecorder>();
      ASSERT_EQ(pending.filer->load_from(stream), StatusOk);
      // The tag comes from the journal's record and the entry from the head, so both are put on
      // the recorder separately from the load.
      pending.filer->set_tag_word(record.tag);
      pending.filer->setEntry(pending.id.entry());
      records.push_back(std::move(pending));
    }
    // The cut belongs exactly here. Any earlier and unread records would be lost; after the replay
    // it would also throw away the redo records that the replay appends.
    undo_journal_truncate(mark);
    // The list was filled from the newest record to the oldest, so going forwards through it
    // undoes the latest change first and each record meets the state it was made in.
    for (Pending& pending : records) {
      DbObjectFacade* object = nullptr;
      ASSERT_EQ(resolve_id(pending.id.entry(), &object), StatusOk);
      ASSERT_EQ(persistent_impl_of(object)->applyUndo(pending.filer.get()), StatusOk);
    }
  }

  // The database has held this dictionary since addObject, so the fixture does not delete it.
  DictionaryFacade* dict_ = nullptr;
};

TEST_F(DictionaryTest, SetAtHoldsTheObjectAndTheDictionaryOwnsIt) {
  openDict(1);
  DbObjectFacade* object = newObject();
  int position = 0;
  // This setAt reports the position of the entry, counted from 1, while the facade's version
  // reports the id that was stored.
  ASSERT_EQ(impl()->setAt("DOORS", object, &position), StatusOk);
  EXPECT_EQ(position, 1);
  EXPECT_FALSE(idOf(object).isNull()) << "added to the dictionary's database";
  EXPECT_EQ(persistent_impl_of(object)->ownerId(), idOf(dict_));
  ObserverArray* observers = object->observers();
  ASSERT_NE(observers, nullptr);
  EXPECT_EQ(observers->count(), 1);
  // The object stores its observer as a word built from the dictionary's id rather than as a
  // pointer, so the expected value is built the same way.
  EXPECT_EQ(observers->at(0), persistent_observer_word(idOf(dict_)));
  ASSERT_EQ(object->close(), StatusOk);
  const ObjectId windows = put("WINDOWS");

  ObjectId found;
  EXPECT_EQ(dict_->getIdAt("DOORS", &found), StatusOk);
  EXPECT_EQ(found, idOf(object));
  EXPECT_EQ(dict_->getIdAt("WINDOWS", &found), StatusOk);
  EXPECT_EQ(found, windows);
  EXPECT_EQ(dict_->numEntries(), 2);
  EXPECT_TRUE(dict_->entryQueryB("WINDOWS"));
  const char* name = nullptr;
  EXPECT_EQ(impl()->nameOf(windows, &name), StatusOk);
  EXPECT_STREQ(name, "WINDOWS");
  // The dictionary's own id is a valid id that is not among its entries, so the lookup by id must
  // miss.
  EXPECT_EQ(impl()->nameOf(idOf(dict_), &name), StatusKeyNotFound);

  DbObjectFacade* opened = nullptr;
  ASSERT_EQ(dict_->getAt("WINDOWS", 0, &opened), StatusOk);
  EXPECT_EQ(idOf(opened), windows);
  EXPECT_TRUE(opened->isOpen());
  EXPECT_EQ(opened->close(), StatusOk);
  // The variable still holds the object opened above, so the null check after this call proves
  // that a failed getAt clears its output.
  EXPECT_EQ(dict_->getAt("ROOF", 0, &opened), StatusKeyNotFound);
  EXPECT_EQ(opened, nullptr);
  closeDict();
}

// A usable name has at least one character and no blank, vertical bar or semicolon. A leading
// asterisk asks for an anonymous name and lifts the rule for the rest of the text, as the last
// case shows.
TEST_F(DictionaryTest, TheNameRuleRefusesBadNamesAndAcceptsAnonymousOnes) {
  struct Case {
    const char* name;
    Status expected;
  };
  const Case cases[] = {
      {nullptr, StatusNullArgument},   {"", StatusNullArgument},      {"TWO WORDS", StatusNullArgument},
      {"A|B", StatusNullArgument},     {"semi;colon", StatusNullArgument}, {"Level_2-$x", StatusOk},
      {"*any thing; goes", StatusOk},
  };
  openDict(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    // name_is_valid answers 1 or 0 and has to agree with what setAt does with the same name.
    EXPECT_EQ(name_is_valid(c.name), c.expected == StatusOk ? 1 : 0);
    DbObjectFacade* object = newObject();
    EXPECT_EQ(dict_->setAt(c.name, object, nullptr), c.expected);
    if (c.expected == StatusOk) {
      EXPECT_EQ(object->close(), StatusOk);
    } else {
      EXPECT_TRUE(idOf(object).isNull()) << "a refused name adds nothing";
      // A refused object was never taken over by the database, so the test still owns it and must
      // free it.
      delete_runtime_object(object);
      ObjectId id;
      EXPECT_EQ(dict_->getIdAt(c.name, &id), StatusNullArgument);
      EXPECT_FALSE(dict_->entryQueryB(c.name));
    }
  }
  ObjectId id;
  EXPECT_EQ(dict_->getIdAt("UNKNOWN", &id), StatusKeyNotFound);
  // Two of the seven cases were accepted, the plain name and the one with the asterisk.
  EXPECT_EQ(dict_->numEntries(), 2);
  // The name is good here, so the status can only come from the missing object.
  EXPECT_EQ(dict_->setAt("X", nullptr, nullptr), StatusNullObject);
  closeDict();
}

// Putting an ordinary name twice would replace the first entry. Names that begin with an asterisk
// get a fresh generated name each time, so three puts leave three entries, even with the same text
// given twice.
TEST_F(DictionaryTest, AnonymousNamesAreGeneratedAndDistinct) {
  openDict(1);
  put("*A");
  put("*A");
  put("*U");
  const std::vector<std::string> got = names();
  ASSERT_EQ(got.size(), 3u);
  // rfind with a start position of 0 can match only at the beginning, which makes this a test for
  // the prefix.
  for (const std::string& name : got) EXPECT_EQ(name.rfind(kAnonymousNamePrefix, 0), 0u) << name;
  EXPECT_NE(got[0], got[1]);
  EXPECT_NE(got[1], got[2]);
  EXPECT_NE(got[0], got[2]);
  closeDict();
}

TEST_F(DictionaryTest, SetAtOverAnExistingNameErasesTheObjectHeldBefore) {
  openDict(1);
  const ObjectId first = put("STAIRS");
  put("RAMP");
  // The second object takes over the existing entry, so the lookup gives its id and the count
  // stays at two.
  const ObjectId second = put("STAIRS");
  ObjectId found;
  EXPECT_EQ(dict_->getIdAt("STAIRS", &found), StatusOk);
  EXPECT_EQ(found, second);
  EXPECT_EQ(names(), (std::vector<std::string>{"STAIRS", "RAMP"})) << "the name keeps its position";
  // The replaced object is not just released from the entry: the flag on its id shows that it was
  // erased. Compare remove, which leaves the object alone.
  EXPECT_TRUE(final_id_entry(first.entry())->flags & kIdErased);
  closeDict();
}

TEST_F(DictionaryTest, RenameAndRemoveKeepPositionsAndGiveTheirStatuses) {
  openDict(1);
  const ObjectId a = put("A1");
  put("B1");
  put("C1");
  EXPECT_EQ(dict_->rename("B1", "B2"), StatusOk);
  EXPECT_EQ(names(), (std::vector<std::string>{"A1", "B2", "C1"}));
  EXPECT_EQ(dict_->rename("MISSING", "X"), StatusKeyNotFound);
  EXPECT_EQ(dict_->rename("A1", "C1"), StatusDuplicateName);
  // A bad new name and a null old name both answer StatusOk and change nothing, so the status
  // cannot tell a caller whether the rename took place. The list compared afterwards is what shows
  // it.
  EXPECT_EQ(dict_->rename("A1", "bad name"), StatusOk);
  EXPECT_EQ(dict_->rename(nullptr, "X"), StatusOk);
  EXPECT_EQ(names(), (std::vector<std::string>{"A1", "B2", "C1"}));

  EXPECT_EQ(dict_->remove("A1"), StatusOk);
  EXPECT_EQ(dict_->remove("A1"), StatusKeyNotFound);
  // The name rule is applied before the search, so a malformed name gives StatusNullArgument and
  // not StatusKeyNotFound.
  EXPECT_EQ(dict_->remove("no good"), StatusNullArgument);
  EXPECT_EQ(names(), (std::vector<std::string>{"B2", "C1"}));
  DbObjectFacade* removed = nullptr;
  // Removing an entry does not erase its object. It still opens with 0 as the last argument, where
  // the tests pass 1 for objects they have erased.
  ASSERT_EQ(open_object(&removed, a, 0, 0), StatusOk);
  ObserverArray* observers = removed->observers();
  // A missing observer list and an empty one mean the same, so both are accepted.
  EXPECT_TRUE(!observers || observers->count() == 0) << "the dictionary no longer observes it";
  EXPECT_EQ(removed->close(), StatusOk);
  closeDict();
}

TEST_F(DictionaryTest, IteratorWalksInPositionOrderAndLeavesItsDictionary) {
  openDict(1);
  // Braced initialisers are evaluated from left to right, so the puts happen in this order and
  // ids[n] belongs to position n + 1.
  const ObjectId ids[] = {put("ONE"), put("TWO"), put("THREE")};
  DictionaryIterator* it = dict_->newIterator(0);
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->isA(), g_dictionary_iterator_class_desc);
  EXPECT_EQ(g_dictionary_iterator_class_desc->create(), nullptr) << "made only by its dictionary";
  EXPECT_EQ(impl()->liveIteratorCount(), 1);
  std::vector<std::string> seen;
  std::vector<ObjectId> seen_ids;
  // The dictionary stays open during the walk. The call to next that passes the last entry also
  // takes the iterator off the dictionary's list of live ones.
  for (; !it->done(); it->next()) {
    seen.push_back(it->name());
    ObjectId id;
    seen_ids.push_back(*it->objectId(&id));
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(it->getObject(0, &object), StatusOk);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->close(), StatusOk);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ONE", "TWO", "THREE"}));
  EXPECT_EQ(seen_ids, (std::vector<ObjectId>{ids[0], ids[1], ids[2]}));
  EXPECT_EQ(impl()->liveIteratorCount(), 0) << "at the end the iterator leaves the dictionary";
  DbObjectFacade* object = nullptr;
  EXPECT_EQ(it->getObject(0, &object), 129);
  // Leaving the dictionary does not free the iterator; the caller who asked for it still has to.
  delete_runtime_object(it);

  DictionaryIterator* second = dict_->newIterator(0);
  // Seeking is by object id. The second id put stands at position 2, under the name TWO.
  EXPECT_EQ(second->seekTo(ids[1]), 1);
  EXPECT_STREQ(second->name(), "TWO");
  EXPECT_EQ(second->position(), 2);
  // This iterator is deleted in the middle of its walk, so its deletion has to take it off the
  // live count, which reaching the end did for the first one.
  delete_runtime_object(second);
  EXPECT_EQ(impl()->liveIteratorCount(), 0);
  closeDict();
}

TEST_F(DictionaryTest, DestroyingTheDictionaryDetachesALiveIterator) {
  // This dictionary never enters a database, so the test may delete it directly while an iterator
  // still refers to it.
  auto* loose = new (interface_alloc(sizeof(DictionaryFacade))) DictionaryFacade;
  DictionaryIterator* it = loose->newIterator(0);
  ASSERT_NE(it, nullptr);
  delete_runtime_object(loose);
  // The iterator outlives its dictionary. It must report itself done and give a null dictionary
  // instead of a dangling pointer, and getObject then answers 130, distinct from the 129 it gives
  // at the end of a normal walk.
  EXPECT_TRUE(it->done());
  EXPECT_EQ(it->dictionary(), nullptr);
  DbObjectFacade* object = nullptr;
  EXPECT_EQ(it->getObject(0, &object), 130);
  delete_runtime_object(it);
}

TEST_F(DictionaryTest, ErasingAHeldObjectDropsItsEntryAndUndoPutsItBackInPlace) {
  openDict(1);
  put("NORTH");
  const ObjectId middle = put("EAST");
  put("SOUTH");
  closeDict();
  // Taken after the puts and the close, so undoing back to it keeps the three entries and reverts
  // only the erase.
  const int64_t mark = undo_journal_end();

  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, middle, 1, 0), StatusOk);
  // Nothing is asked of the dictionary here. Its entry goes because it observes the object and the
  // erase reaches it that way.
  ASSERT_EQ(object->erase(1), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);
  openDict(0);
  EXPECT_EQ(names(), (std::vector<std::string>{"NORTH", "SOUTH"}));
  closeDict();

  undoBackTo(mark);
  openDict(0);
  // The entry has to return to position 2, between its old neighbours, and not at the end of the
  // list.
  EXPECT_EQ(names(), (std::vector<std::string>{"NORTH", "EAST", "SOUTH"}));
  ObjectId found;
  EXPECT_EQ(dict_->getIdAt("EAST", &found), StatusOk);
  EXPECT_EQ(found, middle);
  closeDict();
  // The undo covers both sides of the erase: the dictionary's entry and the object's own erased
  // flag.
  EXPECT_FALSE(final_id_entry(middle.entry())->flags & kIdErased);
}

TEST_F(DictionaryTest, UndoOfSetRenameAndRemoveRestoresTheEntries) {
  openDict(1);
  put("KEEP");
  put("GONE");
  closeDict();
  const int64_t mark = undo_journal_end();
  openDict(1);
  put("NEW");
  ASSERT_EQ(dict_->rename("KEEP", "KEPT"), StatusOk);
  ASSERT_EQ(dict_->remove("GONE"), StatusOk);
  // KEEP keeps position 1 under its new name, GONE leaves position 2, and NEW moves up from 3 to
  // 2.
  EXPECT_EQ(names(), (std::vector<std::string>{"KEPT", "NEW"}));
  closeDict();
  // The changes are reverted last first: GONE returns to position 2, KEPT becomes KEEP again, and
  // NEW disappears.
  undoBackTo(mark);
  openDict(0);
  EXPECT_EQ(names(), (std::vector<std::string>{"KEEP", "GONE"}));
  closeDict();
}

TEST_F(DictionaryTest, EraseAllErasesEveryHeldObjectAndEmptiesTheDictionary) {
  openDict(1);
  const ObjectId ids[] = {put("P1"), put("*A"), put("P3")};
  // Unlike remove, eraseAll erases the objects as well as the entries, anonymous ones included.
  ASSERT_EQ(impl()->eraseAll(1), StatusOk);
  EXPECT_EQ(impl()->count(), 0);
  closeDict();
  for (ObjectId id : ids) {
    EXPECT_TRUE(final_id_entry(id.entry())->flags & kIdErased);
    DbObjectFacade* object = nullptr;
    // The last argument is 1 because these objects are erased and have to be opened all the same.
    ASSERT_EQ(open_object(&object, id, 0, 1), StatusOk);
    ObserverArray* observers = object->observers();
    EXPECT_TRUE(!observers || observers->count() == 0);
    EXPECT_EQ(object->close(), StatusOk);
  }
}

TEST_F(DictionaryTest, BinaryFilingRoundTrip) {
  openDict(1);
  const ObjectId ids[] = {put("FIRST"), put("*A"), put("THIRD")};
  closeDict();
  // Writing does not change the dictionary, so it is opened in mode 0 here.
  openDict(0);
  MemorySerializer filer;
  ASSERT_EQ(dict_->writeBinary(&filer), StatusOk);
  // The list is saved for the comparison because the generated name of the second entry is not
  // known beforehand.
  const std::vector<std::string> written = names();
  closeDict();

  DictionaryFacade* copy = newDictionary();
  ASSERT_EQ(copy->persistentImpl()->open(1, 0, 0), StatusOk);
  // The same serializer is written and then read, so it has to go back to its start first.
  filer.rewind();
  ASSERT_EQ(copy->readBinary(&filer), StatusOk);
  DictionaryImpl* read = copy->dictionaryImpl();
  ASSERT_EQ(read->count(), 3);
  for (int p = 1; p <= 3; ++p) {
    // Positions count from 1 and the saved vector from 0, hence p - 1.
    EXPECT_STREQ(read->nameAt(p)->text(), written[p - 1].c_str());
    ObjectId id;
    EXPECT_EQ(read->getIdAtPosition(p, &id), StatusOk);
    EXPECT_EQ(id, ids[p - 1]);
  }
  ASSERT_EQ(copy->close(), StatusOk);
}

TEST_F(DictionaryTest, TaggedFilingSkipsErasedEntriesAndReadsBackTheSameNames) {
  openDict(1);
  const ObjectId keep1 = put("LEFT");
  const ObjectId erased = put("MIDDLE");
  const ObjectId keep2 = put("RIGHT");
  closeDict();
  // The erase would drop the entry: take the dictionary off the object's observers first, so
  // that the erased object stays listed and the writer has to leave it out.
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, erased, 1, 0), StatusOk);
  ASSERT_EQ(object->removePersistentObserver(idOf(dict_)), StatusOk);
  ASSERT_EQ(object->erase(1), StatusOk);
  ASSERT_EQ(object->close(), StatusOk);

  openDict(0);
  // Still three entries: with the observer gone, the erase did not reach the dictionary, so the
  // writer really has an erased object to skip.
  ASSERT_EQ(impl()->count(), 3);
  PairCollector writer;
  ASSERT_EQ(impl()->writeTagged(&writer, 0, nullptr), StatusOk);
  closeDict();
  std::vector<int> codes;
  for (const TypedValue& pair : writer.pairs) codes.push_back(pair.code);
  // The record name (code 0) is read by whoever makes the object from it; the object's own
  // reader starts after it.
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes[0], 0);
  std::vector<TypedValue> pairs = writer.readerInput();
  int names_written = 0;
  // A comparison adds 1 when it holds, so this counts the pairs with code 3, one for each entry
  // name written. Two are expected, for LEFT and RIGHT.
  for (int code : codes) names_written += code == 3;
  EXPECT_EQ(names_written, 2);

  DictionaryFacade* copy = newDictionary();
  ASSERT_EQ(copy->persistentImpl()->open(1, 0, 0), StatusOk);
  PairListReader reader(std::move(pairs));
  EXPECT_EQ(copy->persistentImpl()->readTagged(&reader), StatusOk);
  DictionaryImpl* read = copy->dictionaryImpl();
  // The skipped entry leaves no gap: RIGHT stood at position 3 in the original and is at 2 in the
  // copy.
  ASSERT_EQ(read->count(), 2);
  EXPECT_STREQ(read->nameAt(1)->text(), "LEFT");
  EXPECT_STREQ(read->nameAt(2)->text(), "RIGHT");
  ObjectId id;
  EXPECT_EQ(read->getIdAt("LEFT", &id), StatusOk);
  EXPECT_EQ(id, keep1);
  EXPECT_EQ(read->getIdAt("RIGHT", &id), StatusOk);
  EXPECT_EQ(id, keep2);
  ASSERT_EQ(copy->close(), StatusOk);
}

TEST_F(DictionaryTest, TheFacadeGivesTheStoredIdAndTheNameOfAnIdAndRemovesByName) {
  openDict(1);
  DbObjectFacade* object = newObject();
  ObjectId stored;
  ASSERT_EQ(dict_->setAt("DOORS", object, &stored), StatusOk);
  EXPECT_EQ(stored, idOf(object));
  ASSERT_EQ(object->close(), StatusOk);
  const ObjectId windows = put("WINDOWS");
  ASSERT_EQ(dict_->numEntries(), 2);

  ObjectId found;
  EXPECT_EQ(dict_->getIdAt("DOORS", &found), StatusOk);
  EXPECT_EQ(found, stored);
  struct Case {
    ObjectId id;
    Status status;
    const char* name;
  };
  const Case cases[] = {{stored, StatusOk, "DOORS"}, {windows, StatusOk, "WINDOWS"}, {kNullId, StatusKeyNotFound, nullptr}};
  for (const Case& c : cases) {
    // Starts as a non-null dummy that is not to be dereferenced, so the null expected after a
    // failed lookup proves that nameOf wrote to it.
    char* name = reinterpret_cast<char*>(1);
    EXPECT_EQ(dict_->nameOf(c.id, &name), c.status);
    if (c.name) {
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(name, c.name);
      // A copy, not the map's own key.
      const char* held = nullptr;
      ASSERT_EQ(impl()->nameOf(c.id, &held), StatusOk);
      EXPECT_NE(name, held);
      // The caller owns the returned copy and frees it with free_interface_string.
      free_interface_string(&name);
    } else {
      EXPECT_EQ(name, nullptr);
    }
  }

  ObjectId removed;
  EXPECT_EQ(dict_->removeWithId("WINDOWS", &removed), StatusOk);
  EXPECT_EQ(removed, windows);
  EXPECT_EQ(dict_->numEntries(), 1);
  EXPECT_EQ(dict_->getIdAt("WINDOWS", &found), StatusKeyNotFound);
  EXPECT_EQ(dict_->remove("DOORS"), StatusOk);
  EXPECT_EQ(dict_->numEntries(), 0);
  EXPECT_EQ(dict_->getIdAt("DOORS", &found), StatusKeyNotFound);
  // removed still holds the id of WINDOWS from the call above, so the null check that follows
  // shows that a miss resets it.
  EXPECT_EQ(dict_->removeWithId("DOORS", &removed), StatusKeyNotFound);
  EXPECT_TRUE(removed.isNull());
}

// A minimal text object for the ByText calls. It keeps the pointer it is given and copies nothing,
// so the characters must outlive it; the tests pass string literals.
class Name : public TextSource {
 public:
  explicit Name(const char* text) : text_(text) {}
  const char* text() const override { return text_; }

 private:
  const char* text_;
};
// The address of a text object that lives to the end of the full expression.
const Name* name(const Name& n) { return &n; }

TEST_F(DictionaryTest, TheTextObjectAndPositionFormsReachTheSameEntries) {
  openDict(1);
  const ObjectId doors = put("DOORS");
  const ObjectId windows = put("WINDOWS");
  put("ROOF");
  ObjectId found;
  EXPECT_EQ(dict_->getIdAtByText(name(Name("WINDOWS")), &found), StatusOk);
  EXPECT_EQ(found, windows);
  EXPECT_EQ(dict_->getIdAtByText(name(Name("CELLAR")), &found), StatusKeyNotFound);
  // A null text object is treated like a null name, not as a name that was not found.
  EXPECT_EQ(dict_->getIdAtByText(nullptr, &found), StatusNullArgument);
  DbObjectFacade* opened = nullptr;
  ASSERT_EQ(dict_->getAtByText(name(Name("DOORS")), 0, &opened), StatusOk);
  EXPECT_EQ(idOf(opened), doors);
  ASSERT_EQ(opened->close(), StatusOk);

  EXPECT_EQ(dict_->renameByText(name(Name("DOORS")), name(Name("GATES"))), StatusOk);
  EXPECT_EQ(dict_->getIdAt("GATES", &found), StatusOk);
  EXPECT_EQ(found, doors);
  // A rename moves the entry to its new key, so the old name must no longer answer while the
  // object's id stays the same.
  EXPECT_EQ(dict_->entryQueryB("DOORS"), 0);

  // Positions count from 1: the third entry stands, a fourth does not.
  EXPECT_EQ(dict_->entryQueryA(3), 1);
  EXPECT_EQ(dict_->entryQueryA(4), 0);
  EXPECT_EQ(dict_->removeEntry(4), StatusValueOutOfRange);
  // ROOF was put third, so removing position 3 takes away that name; the lookup below confirms it.
  EXPECT_EQ(dict_->removeEntry(3), StatusOk);
  EXPECT_EQ(dict_->numEntries(), 2);
  EXPECT_EQ(dict_->getIdAt("ROOF", &found), StatusKeyNotFound);
  EXPECT_EQ(dict_->removeByText(name(Name("WINDOWS"))), StatusOk);
  EXPECT_EQ(dict_->removeByText(name(Name("WINDOWS"))), StatusKeyNotFound);
  EXPECT_EQ(dict_->numEntries(), 1);

  // Erasing every held object empties the dictionary; the object itself is erased.
  EXPECT_EQ(dict_->changeA(1), StatusOk);
  // GATES was the only entry left, so the count falls from 1 to 0.
  EXPECT_EQ(dict_->numEntries(), 0);
  DbObjectFacade* gates = nullptr;
  ASSERT_EQ(open_object(&gates, doors, 0, 1), StatusOk);
  EXPECT_TRUE(gates->isErased());
  ASSERT_EQ(gates->close(), StatusOk);
  closeDict();
}

}  // namespace
}  // namespace tracery
