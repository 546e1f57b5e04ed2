// A drawing-sized database: a few hundred objects in entity lists and dictionaries, changed,
// erased and restored, and every list and handle checked against a model afterwards.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "api/dictionary_facade.h"
#include "api/facade.h"
#include "store/handle64.h"
#include "model/undo/undo_journal.h"
#include "model/objects/entity_impl.h"
#include "model/objects/database_impl.h"
#include "model/objects/dictionary.h"
#include "model/objects/entity_list.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_recorder.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// Builds a small drawing of entity lists and dictionaries, changes it in phases, and compares the
// stored state with a plain model after the phases. The fixture keeps the model in vectors and a
// map beside the real objects, and the test body makes the same change to both. The check helpers
// then walk lists, dictionaries and handles and expect equal sequences, so order counts as well as
// content. Erased objects come back either through a direct call or by replaying journal records
// from a mark.
class SceneEntity : public EntityFacade {
 public:
  RuntimeClass* isA() const override { return g_line_class_desc; }
};

// The list is a member by value, so it lives as long as the implementation, and ownedEntityList
// lends out a pointer without giving up ownership.
class SpaceImpl : public PersistentObject, public EntityListOwner {
 public:
  explicit SpaceImpl(DbObjectFacade* facade) : PersistentObject(facade), list(facade) {}
  EntityList* ownedEntityList() override { return &list; }
  BlockEntityList list;
};

class SpaceObject : public DbObjectFacade {
 public:
  // The implementation is built in module_alloc memory and bound here; list() depends on this,
  // because its cast to SpaceImpl is unchecked.
  SpaceObject() : DbObjectFacade(0) { bind_impl(this, new (module_alloc(sizeof(SpaceImpl))) SpaceImpl(this)); }
  RuntimeClass* isA() const override { return g_block_record_class_desc; }
  EntityList& list() const { return static_cast<SpaceImpl*>(persistentImpl())->list; }
};

// With these counts the build hands out 4 * (1 + 60) + 2 * (1 + 50) = 346 handles.
constexpr int kSpaces = 4;
constexpr int kEntitiesPerSpace = 60;
constexpr int kDictionaries = 2;
constexpr int kEntriesPerDictionary = 50;

class DatabaseScenarioTest : public testing::TraceryTest {
 protected:
  // The module is started before the database is made, and recording is switched on both in the
  // journal and in the database, because undoBackTo needs records to read.
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
    set_undo_journal_recording(1);
    db_ = new_database_facade();
    ASSERT_NE(db_, nullptr);
    database_impl_of(db_)->setUndoRecording(1);
  }
  // The database goes first, while the module and the shared state its objects use still exist;
  // module_end comes after the resets.
  void TearDown() override {
    delete_runtime_object(db_);
    reset_entity_list_state();
    reset_persistent_object_state();
    reset_undo_recorder_state();
    reset_undo_journal_state();
    module_end();
    TraceryTest::TearDown();
  }
  static ObjectId idOf(const DbObjectFacade* object) {
    ObjectId id;
    // The id is copied out through the returned pointer before the local it was written to goes
    // out of scope.
    return *object->objectId(&id);
  }
  // Keyed by the handle's text, so a handle given out twice would collapse into one entry and show
  // up in the size check after the build.
  void remember(ObjectId id) {
    char hex[Handle64::kHexBufferSize];
    id_entry_handle(id.entry()).toHex(hex);
    handles_[hex] = id;
  }
  // Flag 1 erases and 0 restores. Both go through the same open call, so its arguments have to
  // admit an object that is already erased.
  void setErased(ObjectId id, int flag) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, id, 1, 1), StatusOk);
    ASSERT_EQ(object->erase(flag), StatusOk);
    ASSERT_EQ(object->close(), StatusOk);
  }
  // Reads the flag from the id's entry, so asking does not open the object or change its state.
  static int erased(ObjectId id) { return (final_id_entry(id.entry())->flags & kIdErased) ? 1 : 0; }

  // Every list against its model: the links both ways, the ends, the owners, and the walk of
  // the iterator with and without the erased entities.
  void checkLists() {
    for (int s = 0; s < kSpaces; ++s) {
      SCOPED_TRACE(::testing::Message() << "space " << s);
      const EntityList& list = spaces_[s]->list();
      std::vector<ObjectId> forward;
      // The size limit ends the walk if broken links form a ring; the lists here stay far below
      // 1000 entries.
      for (ObjectId id = list.first(); !id.isNull() && forward.size() <= 1000; entity_next_link(&id, id, 0))
        forward.push_back(id);
      EXPECT_EQ(forward, model_[s]);
      std::vector<ObjectId> backward;
      // Each id is put in front, so a correct backward walk gives the same order as the model.
      for (ObjectId id = list.last(); !id.isNull() && backward.size() <= 1000; entity_previous_link(&id, id, 0))
        backward.insert(backward.begin(), id);
      EXPECT_EQ(backward, model_[s]);
      std::vector<ObjectId> live;
      ObjectIterator it;
      for (it.startOnId(idOf(spaces_[s]), 0); !it.done(); it.step(0, 1)) {
        if (erased(it.current())) {
          // The walk starts on the first entry as it is; only its steps pass over erased ones.
          EXPECT_EQ(it.current(), model_[s].front());
          continue;
        }
        live.push_back(it.current());
      }
      // An erased entity stays linked and stays in model_, so the live sequence is the model
      // filtered by the erased flag.
      std::vector<ObjectId> expected_live;
      for (ObjectId id : model_[s])
        if (!erased(id)) expected_live.push_back(id);
      EXPECT_EQ(live, expected_live);
      // Runs over the erased entities too: erasing must not cost an entity its owner.
      for (ObjectId id : model_[s]) {
        DbObjectFacade* entity = nullptr;
        ASSERT_EQ(resolve_id(id.entry(), &entity), StatusOk);
        EXPECT_EQ(persistent_impl_of(entity)->ownerId(), idOf(spaces_[s]));
      }
    }
  }
  void checkDictionaries() {
    for (int d = 0; d < kDictionaries; ++d) {
      SCOPED_TRACE(::testing::Message() << "dictionary " << d);
      ASSERT_EQ(dictionaries_[d]->persistentImpl()->open(0, 0, 0), StatusOk);
      DictionaryImpl* impl = dictionaries_[d]->dictionaryImpl();
      std::vector<std::pair<std::string, ObjectId>> entries;
      DictionaryIterator* it = impl->newIterator(0);
      for (; !it->done(); it->next()) {
        ObjectId id;
        entries.emplace_back(it->name(), *it->objectId(&id));
      }
      // The iterator belongs to the caller and is deleted before the dictionary is closed.
      delete_runtime_object(it);
      EXPECT_EQ(entries, entries_[d]);
      ASSERT_EQ(dictionaries_[d]->close(), StatusOk);
    }
  }
  void checkHandles() {
    for (const auto& [hex, id] : handles_) {
      // The handle is rebuilt from its text, so the conversion is exercised in both directions
      // along with the lookup.
      const Handle64 handle(hex.c_str());
      ASSERT_FALSE(handle.isNull()) << hex;
      ObjectId found;
      EXPECT_EQ(db_->idFromHandle(&found, 0, handle, 0), StatusOk) << hex;
      EXPECT_EQ(found, id) << hex;
    }
  }
  // The journal's records back to the mark, undone last first.
  void undoBackTo(int64_t mark) {
    // Owns a loaded record, so it outlives the reading loop and the truncation of the journal.
    struct Pending {
      ObjectId id;
      std::unique_ptr<UndoRecorder> filer;
    };
    std::vector<Pending> records;
    UndoJournalRecord record;
    // Records are found by their end: the start of one is the end of the one before it, which puts
    // the newest first in the vector.
    for (int64_t end = undo_journal_end(); end > mark; end = record.start) {
      ASSERT_EQ(undo_journal_record_before(end, &record), StatusOk);
      Stream* stream = undo_journal_seek_body(record);
      Pending pending;
      uint8_t form = 0;
      // The head must be read before load_from, since both advance the same stream.
      ASSERT_EQ(read_undo_record_head(stream, &pending.id, &form), StatusOk);
      pending.filer = std::make_unique<UndoRecorder>();
      ASSERT_EQ(pending.filer->load_from(stream), StatusOk);
      pending.filer->set_tag_word(record.tag);
      pending.filer->setEntry(pending.id.entry());
      records.push_back(std::move(pending));
    }
    // The record bodies are already in memory, so the journal can be cut first; anything written
    // during the replay then lands after the cut instead of being lost by it.
    undo_journal_truncate(mark);
    for (Pending& pending : records) {
      DbObjectFacade* object = nullptr;
      ASSERT_EQ(resolve_id(pending.id.entry(), &object), StatusOk);
      ASSERT_EQ(persistent_impl_of(object)->applyUndo(pending.filer.get()), StatusOk);
    }
  }

  DatabaseFacade* db_ = nullptr;
  // Plain pointers the fixture does not delete; the objects they point to are added to db_.
  SpaceObject* spaces_[kSpaces] = {};
  DictionaryFacade* dictionaries_[kDictionaries] = {};
  std::vector<ObjectId> model_[kSpaces];
  std::vector<std::pair<std::string, ObjectId>> entries_[kDictionaries];
  std::map<std::string, ObjectId> handles_;
};

TEST_F(DatabaseScenarioTest, ListsDictionariesAndHandlesStayWholeThroughChangesErasesAndRestores) {
  // Build: spaces with their entities, dictionaries with their objects.
  Handle64 seed;
  // Taken before the first addition, so that the later difference counts the additions.
  database_impl_of(db_)->handleSeed(&seed);
  for (int s = 0; s < kSpaces; ++s) {
    spaces_[s] = new (interface_alloc(sizeof(SpaceObject))) SpaceObject;
    ObjectId id;
    ASSERT_EQ(database_impl_of(db_)->addObject(&id, spaces_[s]), StatusOk);
    // The list needs the space's id as owner, so this follows addObject and precedes the first
    // appendNew.
    ASSERT_EQ(spaces_[s]->list().setOwner(id), StatusOk);
    ASSERT_EQ(spaces_[s]->close(), StatusOk);
    remember(id);
    for (int e = 0; e < kEntitiesPerSpace; ++e) {
      auto* entity = new (interface_alloc(sizeof(SceneEntity))) SceneEntity;
      ObjectId entity_id;
      ASSERT_EQ(spaces_[s]->list().appendNew(&entity_id, entity), StatusOk);
      ASSERT_EQ(entity->close(), StatusOk);
      model_[s].push_back(entity_id);
      remember(entity_id);
    }
  }
  for (int d = 0; d < kDictionaries; ++d) {
    dictionaries_[d] = new (interface_alloc(sizeof(DictionaryFacade))) DictionaryFacade;
    ObjectId id;
    ASSERT_EQ(db_->addObject(&id, dictionaries_[d]), StatusOk);
    remember(id);
    for (int e = 0; e < kEntriesPerDictionary; ++e) {
      auto* object = new (interface_alloc(sizeof(DbObjectFacade))) DbObjectFacade;
      // Entries 9, 19, 29, 39 and 49 ask for "*A". The position check shows that each makes a new
      // entry, so the stored name is read back with nameAt instead of being assumed.
      const std::string name = (e % 10 == 9) ? "*A" : "ITEM_" + std::to_string(d) + "_" + std::to_string(e);
      int position = 0;
      ASSERT_EQ(dictionaries_[d]->dictionaryImpl()->setAt(name.c_str(), object, &position), StatusOk);
      // Positions count from one: the entry for e = 0 answers 1.
      ASSERT_EQ(position, e + 1);
      ASSERT_EQ(object->close(), StatusOk);
      entries_[d].emplace_back(dictionaries_[d]->dictionaryImpl()->nameAt(position)->text(), idOf(object));
      remember(idOf(object));
    }
    ASSERT_EQ(dictionaries_[d]->close(), StatusOk);
  }
  // Handles were handed out one by one from the seed, in the order of the additions.
  EXPECT_EQ(handles_.size(), static_cast<size_t>(kSpaces * (1 + kEntitiesPerSpace) +
                                                 kDictionaries * (1 + kEntriesPerDictionary)));
  Handle64 next_seed;
  database_impl_of(db_)->handleSeed(&next_seed);
  Handle64 span;
  next_seed.subtract(span, seed);
  EXPECT_EQ(span.lowWordOrMax(), handles_.size());
  checkLists();
  checkDictionaries();
  checkHandles();

  // Move every fourth entity of each space to the front of the next space.
  for (int s = 0; s < kSpaces; ++s) {
    const int to = (s + 1) % kSpaces;
    std::vector<ObjectId> moving;
    // The ids are collected first because model_[s] shrinks in the next loop. Space 0 sends 15 of
    // its 60 to space 1, which then holds 75 and sends on 19, some of them just arrived.
    for (size_t i = 0; i < model_[s].size(); i += 4) moving.push_back(model_[s][i]);
    for (ObjectId id : moving) {
      ASSERT_EQ(spaces_[s]->list().remove(id), StatusOk);
      DbObjectFacade* entity = nullptr;
      ASSERT_EQ(open_object(&entity, id, 1, 0), StatusOk);
      // A null id as predecessor means the front, so entities 0, 4, 8 arrive as 8, 4, 0.
      ASSERT_EQ(spaces_[to]->list().insertAfter(kNullId, entity), StatusOk);
      ASSERT_EQ(entity->close(), StatusOk);
      std::erase(model_[s], id);
      model_[to].insert(model_[to].begin(), id);
    }
  }
  checkLists();

  // Erase every seventh entity and every fifth dictionary object.
  std::vector<ObjectId> erased_entities;
  for (int s = 0; s < kSpaces; ++s)
    for (size_t i = 3; i < model_[s].size(); i += 7) erased_entities.push_back(model_[s][i]);
  for (ObjectId id : erased_entities) setErased(id, 1);
  // Stands before the dictionary erases, so their records lie behind it.
  const int64_t mark = undo_journal_end();
  const auto entries_before = std::vector<std::vector<std::pair<std::string, ObjectId>>>(entries_, entries_ + kDictionaries);
  for (int d = 0; d < kDictionaries; ++d) {
    std::vector<std::pair<std::string, ObjectId>> kept;
    for (size_t i = 0; i < entries_[d].size(); ++i) {
      // Takes entries 2, 7, 12 and so on, 10 of 50. The object is erased, not the entry, yet the
      // entry has to vanish from the dictionary's walk.
      if (i % 5 == 2) {
        setErased(entries_[d][i].second, 1);
      } else {
        kept.push_back(entries_[d][i]);
      }
    }
    entries_[d] = kept;
  }
  checkLists();
  checkDictionaries();

  // Restore: the entities directly, the dictionary objects through undo, which also brings
  // back their entries at their old positions.
  for (ObjectId id : erased_entities) setErased(id, 0);
  undoBackTo(mark);
  for (int d = 0; d < kDictionaries; ++d) entries_[d] = entries_before[d];
  checkLists();
  checkDictionaries();
  checkHandles();
}

}  // namespace
}  // namespace tracery
