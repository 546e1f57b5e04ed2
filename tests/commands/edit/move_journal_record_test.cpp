// A member of a move with undo on writes its whole before-image as its journal record straight into
// the journal's memory when it is announced: the journal ends up with exactly the bytes the
// recorder's road gives, wherever the record is written, and whatever that road must take (other
// classes, extended data, observers, a record already begun, a journal that cannot take it in
// memory, anything written or a cancel between the announcement and the close) takes it with the
// same result. A move of such members is undone and redone byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "store/interface_strings.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/entity_cursor.h"
#include "commands/edit/transform_selection.h"
#include "core/transform_context.h"
#include "core/undo_command.h"
#include "entities/extruded_entity.h"
#include "entities/undo_image_writer.h"
#include "foundation/entity_record.h"
#include "model/objects/entity_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "model/objects/observers.h"
#include "model/objects/persistent_object.h"
#include "store/typed_values.h"
#include "model/undo/undo_filers.h"
#include "model/undo/undo_journal.h"
#include "model/undo/undo_recorder.h"
#include "platform/object_memory.h"
#include "model/objects/table_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

struct Record {
  int64_t start = 0;
  uint16_t tag = 0;
  std::vector<uint8_t> body;
  bool operator==(const Record& other) const {
    return start == other.start && tag == other.tag && body == other.body;
  }
};

// Every record of the journal from the offset on, oldest first; the walk checks each back pointer.
std::vector<Record> records_from(int64_t from) {
  std::vector<Record> out;
  UndoJournalRecord record;
  for (int64_t end = undo_journal_end(); end > from; end = record.start) {
    EXPECT_EQ(undo_journal_record_before(end, &record), StatusOk);
    if (record.start < from) break;
    Record copy;
    copy.start = record.start;
    copy.tag = record.tag;
    copy.body.resize(record.body_size);
    EXPECT_TRUE(read_undo_journal_body(record, copy.body.data(), record.body_size));
    out.insert(out.begin(), copy);
  }
  return out;
}

int object_records(const std::vector<Record>& records) {
  int n = 0;
  for (const Record& r : records) n += r.tag == kUndoObjectTag ? 1 : 0;
  return n;
}

// The objects whose before-image went straight into the journal.
std::set<const PersistentObject*> g_written_in_journal;
size_t counting_writer(PersistentObject* object, const PlainWritePass& pass, uint8_t* out) {
  const size_t size = write_undo_image_bytes(object, pass, out);
  if (size) g_written_in_journal.insert(object);
  return size;
}

PersistentObject* impl_of(ObjectId id) {
  IdEntry* entry = final_id_entry(id.entry());
  return entry ? persistent_impl_of(static_cast<DbObjectFacade*>(entry->target)) : nullptr;
}

// The object's whole image as the general filer writes it.
std::vector<uint8_t> image_of(ObjectId id) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 0, 1) != StatusOk || !object) return {};
  UndoRecorder recorder;
  EXPECT_EQ(persistent_impl_of(object)->writeBinary(&recorder), StatusOk);
  EXPECT_EQ(object->close(), StatusOk);
  const uint8_t* data = recorder.buffer().data();
  return std::vector<uint8_t>(data, data + recorder.buffer().dataEnd());
}

struct QuietObserver final : ExtendedObserverBase {};

class MoveJournalRecordTest : public testing::DrawingTest {
 protected:
  MoveJournalRecordTest() : DrawingTest(testing::DatabaseSetup{true, true, false}) {}
  void SetUp() override {
    DrawingTest::SetUp();
    set_undo_mode(2);
    g_written_in_journal.clear();
  }
  void TearDown() override {
    g_undo_image_bytes_writer = write_undo_image_bytes;
    set_edit_transform(0);
    DrawingTest::TearDown();
  }

  // Each member opened for write as a move's pass opens it, its change announced and the member
  // closed, with nothing changed (so that both roads record the same image); between runs for
  // the last member between its announcement and its close. fused: the writer into the journal is
  // installed (else only the recorder's road is there).
  static void announce(const std::vector<ObjectId>& ids, bool fused,
                       const std::function<void(PersistentObject*)>& between = {}) {
    g_undo_image_bytes_writer = fused ? counting_writer : nullptr;
    PlainWritePass pass;
    bool taken = false;
    for (ObjectId id : ids) {
      auto* entity = static_cast<EntityImpl*>(impl_of(id));
      ASSERT_NE(entity, nullptr);
      ASSERT_EQ(entity->openPlainWrite(), StatusOk);
      if (!taken) {
        ASSERT_EQ(take_plain_write_pass(entity, &pass), 1);
      }
      taken = true;
      entity->beginPlainModify(pass, kUndoKindImage);
      EXPECT_TRUE(entity->flags() & kObjFullUndo);
      if (between && id == ids.back()) between(entity);
      if (entity->isWriteEnabled()) {
        EXPECT_EQ(entity->closePlainWrite(pass), StatusOk);
      }
    }
    g_undo_image_bytes_writer = write_undo_image_bytes;
  }

  struct Run {
    std::vector<Record> records;
    std::vector<uint32_t> flags;
    std::vector<uint16_t> entry_flags;
    std::vector<std::vector<uint8_t>> images;
  };
  // The journal and the members as a run of announce leaves them, from an empty journal.
  static Run run(const std::vector<ObjectId>& ids, bool fused,
                 const std::function<void(PersistentObject*)>& between = {}) {
    discard_undo_journal();
    announce(ids, fused, between);
    Run out;
    out.records = records_from(0);
    for (ObjectId id : ids) {
      out.flags.push_back(impl_of(id)->flags());
      out.entry_flags.push_back(final_id_entry(id.entry())->flags);
      out.images.push_back(image_of(id));
    }
    EXPECT_EQ(undo_recorder_pool_in_use(), 0);
    EXPECT_EQ(g_undo_reserved_owner, nullptr);
    return out;
  }
  static void expectSameRuns(const Run& fused, const Run& general, const std::string& what) {
    EXPECT_EQ(fused.records.size(), general.records.size()) << what;
    EXPECT_TRUE(fused.records == general.records) << what;
    EXPECT_EQ(fused.flags, general.flags) << what;
    EXPECT_EQ(fused.entry_flags, general.entry_flags) << what;
    EXPECT_EQ(fused.images, general.images) << what;
  }

  static ObjectId arc() {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreArc;
    g_current_entity.centre = Point3{-4.0, 2.5, 0.0};
    g_current_entity.radius = 0.6;
    g_current_entity.start_angle = 0.3;
    g_current_entity.end_angle = 5.9;
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    close_current_entity();
    return id;
  }
  template <class F>
  static void change(ObjectId id, F&& apply) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, id, 1, 0), StatusOk);
    apply(static_cast<ExtrudedEntityImpl*>(persistent_impl_of(object)), object);
    EXPECT_EQ(object->close(), StatusOk);
  }
  template <class F>
  static void command(const char* name, F&& body) {
    begin_command_undo(name);
    body();
    end_command_undo();
  }
};

TEST_F(MoveJournalRecordTest, ARecordWrittenInTheJournalHasTheRecorderRoadsBytesForEveryKindOfMember) {
  // The journal's stream is made by the first record, which takes the recorder's road.
  const ObjectId anchor = line(Point3{0, 0, 0}, Point3{1, 1, 0});
  const struct Shape {
    const char* name;
    ObjectId (*make)();
  } shapes[] = {
      {"line", []() { return line(Point3{1.25, -2.0, 0.5}, Point3{7.0, 3.5, -1.0}); }},
      {"circle", []() { return circle(Point3{3.0, -1.5, 2.0}, 1.75); }},
      {"arc", []() { return arc(); }},
  };
  using Apply = std::function<void(ExtrudedEntityImpl*, DbObjectFacade*)>;
  const struct Change {
    const char* name;
    Apply apply;
  } changes[] = {
      {"plain", [](ExtrudedEntityImpl*, DbObjectFacade*) {}},
      {"own colour", [](ExtrudedEntityImpl* e, DbObjectFacade*) { EXPECT_EQ(e->setColourIndex(3), StatusOk); }},
      {"second standard linetype",
       [](ExtrudedEntityImpl* e, DbObjectFacade*) {
         EXPECT_EQ(e->setLinetype(standard_linetype_id(e->database(), 1)), StatusOk);
       }},
      {"third standard linetype",
       [](ExtrudedEntityImpl* e, DbObjectFacade*) {
         EXPECT_EQ(e->setLinetype(standard_linetype_id(e->database(), 2)), StatusOk);
       }},
      {"linetype scale", [](ExtrudedEntityImpl* e, DbObjectFacade*) { EXPECT_EQ(e->setLinetypeScale(2.75), StatusOk); }},
      {"thickness", [](ExtrudedEntityImpl* e, DbObjectFacade*) { e->storeThickness(-0.5); }},
      {"tilted normal", [](ExtrudedEntityImpl* e, DbObjectFacade*) { e->storeNormal(Vector3d{0.0, 0.6, 0.8}); }},
      {"invisible", [](ExtrudedEntityImpl* e, DbObjectFacade*) { EXPECT_EQ(e->setVisibility(1), StatusOk); }},
      // The packed words of the entity base: each layout the image reads in place or not.
      {"no linetype", [](ExtrudedEntityImpl* e, DbObjectFacade*) { e->storeLinetype(ObjectId()); }},
      // A stored linetype word: any entry other than the three standard linetypes (the entity's own).
      {"linetype of its own",
       [](ExtrudedEntityImpl* e, DbObjectFacade*) {
         e->storeLinetype(e->idEntry());
         EXPECT_EQ(e->linetypeSelector(), kLinetypeSelectorExplicit);
       }},
      {"linetype of its own and a scale",
       [](ExtrudedEntityImpl* e, DbObjectFacade*) {
         e->storeLinetype(e->idEntry());
         EXPECT_EQ(e->linetypeSelector(), kLinetypeSelectorExplicit);
         EXPECT_EQ(e->setLinetypeScale(0.5), StatusOk);
       }},
      {"links stored",
       [](ExtrudedEntityImpl* e, DbObjectFacade*) {
         e->storePreviousLink(nullptr);
         e->storeNextLink(e->idEntry());
       }},
      {"own dictionary", [](ExtrudedEntityImpl* e, DbObjectFacade*) { EXPECT_EQ(e->createOwnDictionary(), StatusOk); }},
      {"zero normal", [](ExtrudedEntityImpl* e, DbObjectFacade*) { e->storeNormal(Vector3d{0.0, 0.0, 0.0}); }},
  };
  for (const Shape& shape : shapes) {
    for (const Change& c : changes) {
      const std::string what = std::string(shape.name) + ", " + c.name;
      const ObjectId id = shape.make();
      // A line after it: the member's next link is then the entry beside its own, as for all but
      // the last entity of a drawing.
      line(Point3{0, 0, 0}, Point3{0, 1, 0});
      change(id, c.apply);
      if (std::string(c.name) == "plain") {
        EXPECT_TRUE(static_cast<EntityImpl*>(impl_of(id))->keepsImplicitLinksAndScale()) << what;
      }
      g_written_in_journal.clear();
      const Run fused = run({anchor, id}, true);
      EXPECT_EQ(g_written_in_journal.count(impl_of(id)), 1u) << what << ": written in the journal";
      const Run general = run({anchor, id}, false);
      EXPECT_EQ(object_records(general.records), 2) << what;
      expectSameRuns(fused, general, what);
      // One whole record of the member: head, kind word, image, trailer.
      ASSERT_EQ(fused.records.size(), 2u) << what;
      EXPECT_EQ(fused.records[1].body.size(), 8u + 1 + 4 + 2 + fused.images[1].size() + 8 + 4) << what;
    }
  }
}

TEST_F(MoveJournalRecordTest, LinesOnEitherSideOfAnIdPagesEdgeHaveTheRecorderRoadsBytes) {
  // The links of a line next to the page's edge are the entries beside it only within the page.
  const ObjectId anchor = line(Point3{0, 0, 0}, Point3{1, 1, 0});
  std::vector<ObjectId> lines;
  for (int i = 0; i < 3 * kIdPageEntries; ++i) {
    lines.push_back(line(Point3{double(i), 0, 0}, Point3{double(i), 1, 0}));
    if (lines.size() >= 4 && lines[lines.size() - 2].entry()->page_cell == 1) break;
  }
  ASSERT_GE(lines.size(), 4u);
  ASSERT_EQ(lines[lines.size() - 2].entry()->page_cell, 1u) << "a line at the start of a page";
  ASSERT_EQ(lines[lines.size() - 3].entry()->page_cell, static_cast<uint32_t>(kIdPageEntries));
  const std::vector<ObjectId> members = {anchor, lines[lines.size() - 4], lines[lines.size() - 3],
                                         lines[lines.size() - 2], lines.back()};
  g_written_in_journal.clear();
  const Run fused = run(members, true);
  for (size_t i = 1; i < members.size(); ++i)
    EXPECT_EQ(g_written_in_journal.count(impl_of(members[i])), 1u) << "member " << i << ": written in the journal";
  const Run general = run(members, false);
  EXPECT_EQ(object_records(general.records), 5);
  expectSameRuns(fused, general, "across a page edge");
}

TEST_F(MoveJournalRecordTest, MembersTheJournalRoadDoesNotTakeGoTheRecorderRoadWithTheSameResult) {
  {
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(database_impl_of(db_)->getTable(kAppNameTableKind, &table, 1), StatusOk);
    auto* app = static_cast<TableRecordFacade*>(create_app_name_record_facade());
    ASSERT_EQ(app->setName("SURVEY"), StatusOk);
    ObjectId app_id;
    ASSERT_EQ(static_cast<TableFacade*>(table)->add(&app_id, app), StatusOk);
    ASSERT_EQ(app->close(), StatusOk);
    ASSERT_EQ(table->close(), StatusOk);
  }
  const ObjectId anchor = line(Point3{0, 0, 0}, Point3{1, 1, 0});
  const ObjectId tagged = line(Point3{0, 0, 0}, Point3{2, 0, 0});
  change(tagged, [](ExtrudedEntityImpl*, DbObjectFacade* object) {
    TypedValue* items = app_list_node_new(1001);
    ASSERT_EQ(duplicate_interface_string("SURVEY", &items->value.text), StatusOk);
    items->next = app_list_node_new(1040);
    items->next->value.real = 2.5;
    EXPECT_EQ(object->setExtendedData(items), StatusOk);
    app_list_free(items);
  });
  QuietObserver observer;
  const ObjectId watched = line(Point3{0, 1, 0}, Point3{2, 1, 0});
  change(watched, [&](ExtrudedEntityImpl*, DbObjectFacade* object) { ASSERT_EQ(object->addObserver(&observer), StatusOk); });
  const ObjectId text = [] {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreText;
    g_current_entity.text_height = 0.35;
    set_entity_text(g_current_entity.text, "DOOR");
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    close_current_entity();
    free_entity_texts(g_current_entity);
    return id;
  }();
  const ObjectId plain = line(Point3{0, 2, 0}, Point3{2, 2, 0});

  const struct Case {
    const char* name;
    ObjectId id;
    bool in_journal;
  } cases[] = {
      {"a plain line", plain, true},
      {"extended data", tagged, false},
      {"an observer", watched, false},
      {"another class", text, false},
  };
  for (const Case& c : cases) {
    g_written_in_journal.clear();
    const Run fused = run({anchor, c.id}, true);
    EXPECT_EQ(g_written_in_journal.count(impl_of(c.id)), c.in_journal ? 1u : 0u) << c.name;
    const Run general = run({anchor, c.id}, false);
    EXPECT_EQ(object_records(general.records), 2) << c.name;
    expectSameRuns(fused, general, c.name);
  }
  change(watched, [&](ExtrudedEntityImpl*, DbObjectFacade* object) { EXPECT_EQ(object->removeObserver(&observer), StatusOk); });
}

// Whatever meets the journal between a member's announcement and its close finds the journal as the
// recorder's road leaves it, and the close appends the member's record after it.
TEST_F(MoveJournalRecordTest, AnythingBetweenTheAnnouncementAndTheCloseMeetsTheJournalAsTheRecorderRoadLeavesIt) {
  const ObjectId anchor = line(Point3{0, 0, 0}, Point3{1, 1, 0});
  const ObjectId member = circle(Point3{3.0, -1.5, 2.0}, 1.75);
  const struct Case {
    const char* name;
    std::function<void(PersistentObject*)> between;
    int object_records;
  } cases[] = {
      {"nothing", [](PersistentObject*) {}, 2},
      {"a mark written", [](PersistentObject*) { record_undo_mark(0x40); }, 2},
      {"a group begun", [](PersistentObject*) {
         g_undo_begin_pending = 1;
         record_undo_mark(0x40);
       }, 2},
      {"the held bytes written to the file", [](PersistentObject*) { EXPECT_EQ(flush_undo_journal(), StatusOk); }, 2},
      {"the recorder asked for",
       [](PersistentObject* object) {
         ASSERT_NE(object->undoRecorder(), nullptr);
         EXPECT_EQ(object->undoState(), 1);
       }, 2},
      {"a partial record after the image",
       [](PersistentObject* object) {
         // As a class's own setter records its change.
         ASSERT_EQ(object->beginModify(0, 1, kUndoKindImage), StatusOk);
         UndoRecorder* recorder = object->undoRecorder();
         ASSERT_NE(recorder, nullptr);
         EXPECT_EQ(write_undo_class(recorder, db_object_class_desc()), StatusOk);
         EXPECT_EQ(recorder->writeInt16(7), StatusOk);
         EXPECT_TRUE(object->flags() & kObjPartialUndo);
       },
       2},
      {"the undo journal switched", [](PersistentObject*) {
         select_undo_journal(1);
         select_undo_journal(0);
       }, 2},
      {"the member's undo switched off", [](PersistentObject* object) { object->setUndoOff(1); }, 1},
      {"recording suspended", [](PersistentObject*) { set_undo_mode(-2); }, 1},
      {"the open cancelled", [](PersistentObject* object) { EXPECT_EQ(object->cancel(), StatusOk); }, 1},
  };
  for (const Case& c : cases) {
    g_written_in_journal.clear();
    const Run fused = run({anchor, member}, true, c.between);
    EXPECT_EQ(g_written_in_journal.count(impl_of(member)), 1u) << c.name;
    impl_of(member)->setUndoOff(0);
    set_undo_mode(2);
    const Run general = run({anchor, member}, false, c.between);
    impl_of(member)->setUndoOff(0);
    set_undo_mode(2);
    EXPECT_EQ(object_records(general.records), c.object_records) << c.name;
    expectSameRuns(fused, general, c.name);
  }
}

TEST_F(MoveJournalRecordTest, TheJournalRoadIsOnlyTakenWhereTheRecordGoesStraightIntoMemory) {
  const ObjectId a = line(Point3{0, 0, 0}, Point3{1, 1, 0});
  const ObjectId b = line(Point3{0, 1, 0}, Point3{1, 2, 0});
  const ObjectId c = arc();
  const struct Case {
    const char* name;
    std::function<void()> before;
    bool in_journal;  // the second member's record
  } cases[] = {
      {"an empty journal with its stream", [] {}, true},
      {"a command mark pending", [] { g_undo_command_pending = 1; }, false},
      {"bytes cut by an undo held past the end",
       [] {
         const int64_t end = undo_journal_end();
         record_undo_mark(0x40);
         record_undo_mark(0x40);
         undo_journal_truncate(end + 6);
       },
       false},
  };
  for (const Case& k : cases) {
    // Each run: the first member makes the journal's stream, the case's state is set, then the
    // other two.
    const auto one = [&](bool fused) {
      discard_undo_journal();
      announce({a}, fused);
      k.before();
      g_written_in_journal.clear();
      announce({b, c}, fused);
      Run out;
      out.records = records_from(0);
      return out;
    };
    const Run fused = one(true);
    EXPECT_EQ(g_written_in_journal.count(impl_of(b)), k.in_journal ? 1u : 0u) << k.name;
    // The next member meets a plain journal again.
    EXPECT_EQ(g_written_in_journal.count(impl_of(c)), 1u) << k.name;
    const Run general = one(false);
    EXPECT_EQ(object_records(general.records), 3) << k.name;
    EXPECT_TRUE(fused.records == general.records) << k.name;
  }
}

TEST_F(MoveJournalRecordTest, TheRecordsOfAMoveSpendingTheMemoryBudgetAreTheSameOnBothRoads) {
  std::vector<ObjectId> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(i % 3 == 0 ? circle(Point3{1.0 * i, 0, 0}, 0.5) : line(Point3{1.0 * i, 0, 0}, Point3{1.0 * i, 1, 0}));
  // A filler record leaves room for about twenty members in memory: the rest meet the budget.
  const auto fill = [] {
    const size_t room = 20 * 190;
    std::vector<uint8_t> filler(kUndoJournalMemoryBudget - room);
    filler[0] = static_cast<uint8_t>(kUndoBeforeImageTag);
    filler[1] = 0;
    std::memset(filler.data() + 2, 0x5A, filler.size() - 2);
    EXPECT_EQ(append_whole_undo_record(filler.data(), filler.size()), 1);
  };
  const auto one = [&](bool fused) {
    discard_undo_journal();
    announce({ids[0]}, fused);
    fill();
    const int64_t from = undo_journal_end();
    g_written_in_journal.clear();
    announce(ids, fused);
    std::vector<Record> records = records_from(from);
    // The oldest records went to the file, the newest are held in memory (asked in that order, as
    // a reader of a body in the file writes the held bytes first).
    EXPECT_EQ(records.size(), ids.size());
    UndoJournalRecord first;
    UndoJournalRecord last;
    EXPECT_EQ(undo_journal_record_before(undo_journal_end(), &last), StatusOk);
    EXPECT_TRUE(UndoJournalBodyReader(last).in_memory());
    EXPECT_EQ(undo_journal_record_before(records.at(1).start, &first), StatusOk);
    EXPECT_FALSE(UndoJournalBodyReader(first).in_memory());
    return records;
  };
  const std::vector<Record> fused = one(true);
  const size_t in_journal = g_written_in_journal.size();
  EXPECT_GT(in_journal, 10u);
  EXPECT_LT(in_journal, ids.size());
  const std::vector<Record> general = one(false);
  EXPECT_EQ(object_records(general), 40);
  EXPECT_TRUE(fused == general);
  EXPECT_FALSE(undo_journal_write_failed());
}

TEST_F(MoveJournalRecordTest, WithoutMemoryForTheJournalEveryRecordTakesTheRecorderRoadToTheFile) {
  const ObjectId a = line(Point3{0, 0, 0}, Point3{1, 1, 0});
  const ObjectId b = line(Point3{0, 1, 0}, Point3{1, 2, 0});
  const ObjectId c = circle(Point3{2, 2, 0}, 1.0);
  // The journal's memory is taken when recording goes on (or at its first record): a fresh
  // journal under a cap that leaves no room for it.
  reset_undo_journal_state();
  release_kept_large_blocks();
  const size_t previous = set_object_memory_limit(object_memory_system_bytes() + (size_t{1} << 20));
  set_undo_mode(2);
  const Run fused = run({a, b, c}, true);
  EXPECT_TRUE(g_written_in_journal.empty());
  const Run general = run({a, b, c}, false);
  set_object_memory_limit(previous);
  EXPECT_EQ(object_records(general.records), 3);
  expectSameRuns(fused, general, "no memory");
  UndoJournalRecord last;
  ASSERT_EQ(undo_journal_record_before(undo_journal_end(), &last), StatusOk);
  EXPECT_FALSE(UndoJournalBodyReader(last).in_memory());
  // With memory the road is taken again.
  reset_undo_journal_state();
  set_undo_mode(2);
  run({a, b, c}, true);
  EXPECT_EQ(g_written_in_journal.size(), 2u);
}

TEST_F(MoveJournalRecordTest, UAndRedoOfAMoveOfMembersRecordedInTheJournalRestoreEveryByte) {
  std::vector<ObjectId> ids = {line(Point3{1.25, -2.0, 0.5}, Point3{7.0, 3.5, -1.0}), circle(Point3{3.0, -1.5, 2.0}, 1.75),
                               arc(), line(Point3{0, 0, 0}, Point3{2, 2, 0})};
  change(ids[3], [](ExtrudedEntityImpl* e, DbObjectFacade*) {
    e->storeThicknessAndNormal(1.25, Vector3d{0.6, 0.0, -0.8});
    EXPECT_EQ(e->setColourIndex(200), StatusOk);
    EXPECT_EQ(e->setLinetype(standard_linetype_id(e->database(), 2)), StatusOk);
  });
  std::vector<std::vector<uint8_t>> before;
  for (ObjectId id : ids) before.push_back(image_of(id));
  g_undo_image_bytes_writer = counting_writer;
  g_written_in_journal.clear();
  command("MOVE", [&] {
    g_edit_base_point = Point3{2, -1, 0};
    g_edit_second_point = Point3{-3, 4, 1};
    g_edit_angle = -1.2;
    g_edit_scale = 0.4;
    set_edit_transform(1);
    close_current_entity();
    transform_selection(ids, transform_by_edit_context, kTransformNoEvents);
    set_edit_transform(0);
  });
  // The first member's record flushes the command's mark; the others go straight into memory.
  EXPECT_EQ(g_written_in_journal.size(), ids.size() - 1);
  std::vector<std::vector<uint8_t>> after;
  for (size_t i = 0; i < ids.size(); ++i) {
    after.push_back(image_of(ids[i]));
    EXPECT_NE(after[i], before[i]) << i;
  }
  command("U", [] { undo_one_command(87, nullptr); });
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(image_of(ids[i]), before[i]) << i << ": undo";
  command("REDO", [] { redo_command(88, nullptr); });
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(image_of(ids[i]), after[i]) << i << ": redo";
  EXPECT_EQ(undo_recorder_pool_in_use(), 0);
  EXPECT_FALSE(undo_journal_write_failed());
}

}  // namespace
}  // namespace tracery
