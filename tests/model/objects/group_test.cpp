// Groups: member operations and their statuses, reversal, snapshot iterators, both filing forms
// with erased members, typed undo records of state changes replayed inversely, and members
// followed through erase, unerase and deletion.
#include "model/objects/group.h"

#include <gtest/gtest.h>

#include "store/class_descriptors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <new>
#include <utility>
#include <vector>

#include "api/dictionary_facade.h"
#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "model/objects/block_record.h"
#include "model/objects/database_impl.h"
#include "store/app_names.h"
#include "model/objects/id_resolution.h"
#include "serialization/memory_serializer.h"
#include "model/objects/object_module.h"
#include "model/objects/observers.h"
#include "model/objects/persistent_object.h"
#include "model/undo/undo_journal.h"
#include "model/undo/undo_recorder.h"
#include "support/database_fixture.h"
#include "support/tagged_pairs.h"
#include "support/tracery_test.h"
#include "support/entity_filers.h"

namespace tracery {
namespace {

using testing::PairCollector;
using testing::PairListReader;

// Borrows the line class descriptor for isA(), so the test type needs no descriptor of its own
// while still answering as a concrete entity class.
class TestEntity : public EntityFacade {
 public:
  RuntimeClass* isA() const override { return g_line_class_desc; }
};

using testing::KindSerializer;

// Fixture with four closed entities in model space and one group that SetUp leaves open and
// initialised in group_. Tests close and reopen the group around changes to its members, but keep
// the same raw pointer throughout and read it through impl() even while it is closed.
class GroupTest : public testing::DatabaseTest {
 protected:
  // Undo must be on for the tests that read the journal. The objects also have to stay in memory,
  // because group_ and the member impls are used by pointer after their close.
  GroupTest() : DatabaseTest({.undo = true, .keepInMemory = true}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    DbObjectFacade* table = nullptr;
    ASSERT_EQ(db_->blockTable(&table, 0), StatusOk);
    DbObjectFacade* record = nullptr;
    ASSERT_EQ(static_cast<TableFacade*>(table)->getRecord(kModelSpaceBlockName, 1, &record, 0), StatusOk);
    // Each entity gets its id from appendEntity and is closed at once, so that later open_by_id
    // calls can open it for erasing or reading.
    for (ObjectId& id : members_) {
      auto* entity = new (interface_alloc(sizeof(TestEntity))) TestEntity;
      ASSERT_EQ(static_cast<BlockRecordFacade*>(record)->impl()->appendEntity(&id, entity), StatusOk);
      ASSERT_EQ(entity->close(), StatusOk);
    }
    ASSERT_EQ(record->close(), StatusOk);
    ASSERT_EQ(table->close(), StatusOk);
    group_ = addedObject<GroupFacade>();
    ASSERT_NE(impl(), nullptr);
    ASSERT_EQ(impl()->initialize(0), StatusOk);
  }
  GroupImpl* impl() const { return group_->groupImpl(); }
  // The members in record order, by their index in members_ (-1 for a stranger); erased ones
  // as index + 100.
  std::vector<int> order(const GroupImpl* group = nullptr) const {
    group = group ? group : impl();
    std::vector<int> out;
    for (const GroupMemberRecord& r : group->records()) {
      // Records hold handles rather than ids, so each one is matched against the handle of the
      // four known entities.
      int found = -1;
      for (int i = 0; i < 4; ++i)
        if (id_entry_handle(members_[i].entry()) == r.handle) found = i;
      // The offset keeps position and state in one number: member 1 erased reads as 101, member 1
      // live as 1. An erased stranger would read as 99.
      out.push_back(found + ((r.flags & kMemberErased) ? 100 : 0));
    }
    return out;
  }
  void reopenGroup() {
    ASSERT_EQ(group_->close(), StatusOk);
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_by_id(idOf(group_).entry(), &object, 1, 1, 0), StatusOk);
  }
  // One helper serves both directions: flag 1 erases and flag 0 brings the member back. The fourth
  // argument of the open is 1 because in the second case the object is already erased when it is
  // opened.
  void eraseMember(int i, int flag) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_by_id(members_[i].entry(), &object, 1, 1, 0), StatusOk);
    ASSERT_EQ(object->erase(flag), StatusOk);
    ASSERT_EQ(object->close(), StatusOk);
  }
  // Resolves the id without opening the object, so it also works on erased members. It counts
  // every observer on the entity, so the numbers the tests expect hold as long as groups are the
  // ones attaching them. No array at all counts as 0.
  int observers(int i) const {
    DbObjectFacade* object = nullptr;
    resolve_id(members_[i].entry(), &object);
    ObserverArray* array = observers_of(persistent_impl_of(object));
    return array ? array->length() : 0;
  }
  // Undoes the journal back to the mark, last record first (as the dictionary tests do).
  void undoBackTo(int64_t mark) {
    // A journal record taken fully into memory: the object it belongs to and the loaded recorder.
    // The unique_ptr keeps the recorder alive until the replay and lets the struct be moved into
    // the vector.
    struct Pending {
      ObjectId id;
      std::unique_ptr<UndoRecorder> filer;
    };
    std::vector<Pending> records;
    UndoJournalRecord record;
    // Walks backwards by taking each record's start as the next end. With records at 100 to 140
    // and 140 to 200 and a mark of 100, it reads the second, then the first, and stops when end
    // reaches 100.
    for (int64_t end = undo_journal_end(); end > mark; end = record.start) {
      ASSERT_EQ(undo_journal_record_before(end, &record), StatusOk);
      Stream* stream = undo_journal_seek_body(record);
      Pending pending;
      // The form byte has to be read to get past the head, but the replay does not use it.
      uint8_t form = 0;
      ASSERT_EQ(read_undo_record_head(stream, &pending.id, &form), StatusOk);
      pending.filer = std::make_unique<UndoRecorder>();
      ASSERT_EQ(pending.filer->load_from(stream), StatusOk);
      // The tag and the target entry are not set by load_from: the tag comes from the journal
      // record and the entry from the id in the record head, so both are put on the recorder
      // before it is replayed.
      pending.filer->set_tag_word(record.tag);
      pending.filer->setEntry(pending.id.entry());
      records.push_back(std::move(pending));
    }
    // The cut has to come after all bodies are loaded and before the first replay. Replaying
    // writes inverse records of its own from the mark onwards; cutting later would throw them
    // away, and a second call with the same mark could not redo the change.
    undo_journal_truncate(mark);
    // The vector was filled newest first, so going through it forwards undoes the latest change
    // before the ones it was built on.
    for (Pending& pending : records) {
      DbObjectFacade* object = nullptr;
      ASSERT_EQ(resolve_id(pending.id.entry(), &object), StatusOk);
      ASSERT_EQ(persistent_impl_of(object)->applyUndo(pending.filer.get()), StatusOk);
    }
  }


 public:
  // Public because the edit callbacks of the undo test reach the ids through a GroupTest pointer
  // from inside a derived test class, where protected access through the base type is not allowed.
  ObjectId members_[4];

 protected:
  GroupFacade* group_ = nullptr;
};

TEST_F(GroupTest, MemberOperationsKeepOrderAndAnswerTheirStatuses) {
  EXPECT_EQ(impl()->appendMember(members_[0]), StatusOk);
  // The refused duplicate must leave no second record, which the order check two lines down would
  // show as an extra 0.
  EXPECT_EQ(impl()->appendMember(members_[0]), StatusAlreadyHasExtension) << "a member twice";
  EXPECT_EQ(impl()->prependMember(members_[1]), StatusOk);
  EXPECT_EQ(order(), (std::vector<int>{1, 0}));
  // Valid positions run from 0 to the count. With two members, 3 is refused and 2 means the end.
  // The last argument chooses before (0) or after (1) the given position.
  EXPECT_EQ(impl()->insertMember(members_[2], 3, 0), StatusValueOutOfRange) << "past the count";
  EXPECT_EQ(impl()->insertMember(members_[2], 2, 0), StatusOk) << "at the count: appended";
  EXPECT_EQ(order(), (std::vector<int>{1, 0, 2}));
  // After position 0 means the new record lands at index 1: {1, 0, 2} becomes {1, 3, 0, 2}.
  EXPECT_EQ(impl()->insertMember(members_[3], 0, 1), StatusOk) << "after the first";
  EXPECT_EQ(order(), (std::vector<int>{1, 3, 0, 2}));
  EXPECT_EQ(impl()->memberCount(), 4);
  int index = -1;
  EXPECT_EQ(impl()->indexOfMember(members_[0], &index), StatusOk);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(impl()->removeMember(members_[3]), StatusOk);
  // Asking for something that is not in the group gives the same status as a bad position.
  EXPECT_EQ(impl()->removeMember(members_[3]), StatusValueOutOfRange) << "not a member";
  EXPECT_EQ(observers(3), 0) << "a removed member loses the observer";
  EXPECT_EQ(observers(0), 1);
  // With member 3 gone the list is {1, 0, 2}, so reversing gives {2, 0, 1}. The count must not
  // change.
  EXPECT_EQ(impl()->reverseMembers(), StatusOk);
  EXPECT_EQ(order(), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(impl()->memberCount(), 3);
  EXPECT_EQ(impl()->clearMembers(), StatusOk);
  EXPECT_EQ(order(), std::vector<int>{});
  EXPECT_EQ(impl()->memberCount(), 0);
  // Clearing has to detach the group from each former member, not just empty the records.
  EXPECT_EQ(observers(0) + observers(1) + observers(2), 0);
  EXPECT_EQ(impl()->reverseMembers(), StatusOk) << "an empty group stays empty";
  EXPECT_EQ(order(), std::vector<int>{});
}

TEST_F(GroupTest, DescriptionAndFlagsWordAreKeptAndALongDescriptionIsCut) {
  EXPECT_EQ(impl()->setDescription("doors of the east wing"), StatusOk);
  EXPECT_STREQ(impl()->description(), "doors of the east wing");
  EXPECT_EQ(impl()->setFlagsWord(1), StatusOk);
  EXPECT_EQ(impl()->flagsWord(), 1);
  const std::string longer(600, 'x');
  // At this level an overlong text is cut to kGroupDescriptionLength and still answers StatusOk.
  // The facade's setter refuses such a text instead.
  EXPECT_EQ(impl()->setDescription(longer.c_str()), StatusOk);
  EXPECT_EQ(std::string(impl()->description()), std::string(kGroupDescriptionLength, 'x'));
  // Null is accepted and clears the text to an empty string.
  EXPECT_EQ(impl()->setDescription(nullptr), StatusOk);
  EXPECT_STREQ(impl()->description(), "");
}

TEST_F(GroupTest, IteratorsWalkASnapshotAndLetGoOfTheGroupAtTheEnd) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(impl()->appendMember(members_[i]), StatusOk);
  GroupIterator* it = impl()->newIterator();
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->isA(), g_group_iterator_class_desc);
  EXPECT_EQ(g_group_iterator_class_desc->create(), nullptr) << "made only by its group";
  // Removing a member after the iterator was made must not shorten the walk: all three ids are
  // still expected below. The entity has merely left the group, so it can still be opened.
  ASSERT_EQ(impl()->removeMember(members_[1]), StatusOk);
  std::vector<ObjectId> seen;
  while (it->more()) {
    ASSERT_EQ(it->step(), 1);
    seen.push_back(it->currentId());
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(it->openCurrent(0, &object), StatusOk);
    object->close();
  }
  EXPECT_EQ(seen, (std::vector<ObjectId>{members_[0], members_[1], members_[2]}));
  // One step past the end returns 0, and by then the iterator no longer points to its group.
  EXPECT_EQ(it->step(), 0);
  EXPECT_EQ(it->group(), nullptr);
  delete_runtime_object(it);

  // A group destroyed before its iterator leaves the iterator safe.
  auto* loose = looseObject<GroupFacade>();
  GroupIterator* orphan = loose->groupImpl()->newIterator();
  // The object is taken off the fixture's loose_ list before it is deleted by hand, so that the
  // list keeps no pointer to freed memory. This relies on it being the last one added.
  loose_.pop_back();
  delete_runtime_object(loose);
  // The group's destruction has to reach back into the iterator and null its pointer. With no
  // group and nothing collected, more() answers 0, and deleting the iterator must not touch the
  // group.
  EXPECT_EQ(orphan->group(), nullptr);
  EXPECT_EQ(orphan->more(), 0);
  delete_runtime_object(orphan);
}

TEST_F(GroupTest, MemberRecordsLieInTheirByteBufferTwelveBytesEach) {
  for (int i = 0; i < 2; ++i) ASSERT_EQ(impl()->appendMember(members_[i]), StatusOk);
  ASSERT_EQ(group_->close(), StatusOk);
  eraseMember(1, 1);
  reopenGroup();
  const ByteBuffer* buffer = impl()->records().buffer();
  ASSERT_NE(buffer, nullptr);
  // Two records of 12 bytes: 8 for the handle followed by 4 for the flags.
  ASSERT_EQ(buffer_size(buffer), 24u);
  const unsigned char* data = buffer_data(const_cast<ByteBuffer*>(buffer));
  for (int i = 0; i < 2; ++i) {
    uint8_t handle[8];
    id_entry_handle(members_[i].entry()).toBytes(handle);
    EXPECT_EQ(std::memcmp(data + 12 * i, handle, 8), 0) << i;  // most significant byte first
  }
  const uint8_t live[4] = {0, 0, 0, 0};
  const uint8_t erased[4] = {kMemberErased, 0, 0, 0};  // little-endian
  EXPECT_EQ(std::memcmp(data + 8, live, 4), 0);
  // The second record starts at 12 and its flags follow the 8 handle bytes, so they lie at 20.
  // Handle and flags use opposite byte orders, so the buffer cannot be compared as plain integers.
  EXPECT_EQ(std::memcmp(data + 20, erased, 4), 0);
  ASSERT_EQ(group_->close(), StatusOk);
  eraseMember(1, 0);
}

// Exercises the record container alone, without a database or entities.
class GroupMemberRecordsTest : public testing::TraceryTest {};

TEST_F(GroupMemberRecordsTest, InsertEraseReverseAndCopyKeepTheOrder) {
  // The number goes into the handle's low word, and odd numbers are marked erased, so the flags
  // can be seen to travel with their handle.
  auto record = [](uint32_t n) {
    GroupMemberRecord r;
    r.handle = Handle64(0, n);
    r.flags = n % 2 ? kMemberErased : 0;
    return r;
  };
  auto values = [](const GroupMemberRecords& records) {
    std::vector<uint32_t> out;
    for (const GroupMemberRecord& r : records) out.push_back(r.handle.lowWord());
    return out;
  };
  GroupMemberRecords records;
  EXPECT_TRUE(records.empty());
  // An empty container has no buffer at all, so callers have to expect null before reading bytes.
  EXPECT_EQ(records.buffer(), nullptr);
  records.push_back(record(1));
  records.push_back(record(3));
  records.insert(1, record(2));   // between
  records.insert(0, record(7));   // at the front
  records.insert(99, record(9));  // past the end: appended
  EXPECT_EQ(values(records), (std::vector<uint32_t>{7, 1, 2, 3, 9}));
  // Index 1 holds record 1 after the insert at the front, and 1 is odd, so its erased flag must
  // have moved along with it.
  EXPECT_EQ(records[1].flags, kMemberErased);
  GroupMemberRecords copy = records;
  records.erase(0);
  // Indexes shift after the first erase: {7, 1, 2, 3, 9} becomes {1, 2, 3, 9}, so index 3 is now
  // the 9.
  records.erase(3);
  EXPECT_EQ(values(records), (std::vector<uint32_t>{1, 2, 3}));
  records.reverse();
  EXPECT_EQ(values(records), (std::vector<uint32_t>{3, 2, 1}));
  EXPECT_EQ(values(copy), (std::vector<uint32_t>{7, 1, 2, 3, 9}));  // the copy is its own
  EXPECT_FALSE(copy == records);
  records.swap(copy);
  EXPECT_EQ(values(records), (std::vector<uint32_t>{7, 1, 2, 3, 9}));
  records.clear();
  EXPECT_TRUE(records.empty());
  GroupMemberRecords none;
  EXPECT_TRUE(records == none);
}

TEST_F(GroupTest, ErasingAMemberMarksItsRecordAndUnerasingBringsItBack) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(impl()->appendMember(members_[i]), StatusOk);
  ASSERT_EQ(group_->close(), StatusOk);
  // The change reaches the group through the member itself: order() shows the record marked before
  // the group is opened again.
  eraseMember(1, 1);
  EXPECT_EQ(order(), (std::vector<int>{0, 101, 2}));
  EXPECT_EQ(impl()->records().size(), 3u);
  reopenGroup();
  // Two different totals: the member count covers live members, while the record count stays 3
  // because the erased record keeps its place. That place is what lets unerasing restore the
  // original order.
  EXPECT_EQ(impl()->memberCount(), 2);
  int index = -1;
  EXPECT_EQ(impl()->indexOfMember(members_[2], &index), StatusOk);
  EXPECT_EQ(index, 2) << "an erased record still counts in positions";
  ASSERT_EQ(group_->close(), StatusOk);
  eraseMember(1, 0);
  reopenGroup();
  EXPECT_EQ(order(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(impl()->memberCount(), 3);
}

TEST_F(GroupTest, ADeletedMemberLeavesTheGroup) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(impl()->appendMember(members_[i]), StatusOk);
  DbObjectFacade* member = nullptr;
  ASSERT_EQ(open_by_id(members_[0].entry(), &member, 2, 1, 0), StatusOk);
  // Dropping the observers plays the part of a deletion while the entity itself lives on and can
  // be closed. Unlike an erase, it takes the record out of the group: two records remain and none
  // is marked.
  drop_observers(persistent_impl_of(member));
  ASSERT_EQ(member->close(), StatusOk);
  EXPECT_EQ(order(), (std::vector<int>{1, 2}));
  EXPECT_EQ(impl()->memberCount(), 2);
}

TEST_F(GroupTest, ErasingTheGroupDetachesItsObserverAndUnerasingAttachesItToLiveMembers) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(impl()->appendMember(members_[i]), StatusOk);
  ASSERT_EQ(group_->close(), StatusOk);
  // Member 2 is erased before the group is, so the later unerase meets a record it has to pass
  // over.
  eraseMember(2, 1);
  reopenGroup();
  ASSERT_EQ(group_->erase(1), StatusOk);
  EXPECT_EQ(observers(0) + observers(1) + observers(2), 0);
  ASSERT_EQ(group_->erase(0), StatusOk);
  EXPECT_EQ(observers(0), 1);
  EXPECT_EQ(observers(1), 1);
  EXPECT_EQ(observers(2), 0) << "an erased member gets no observer";
}

TEST_F(GroupTest, BinaryFilingKeepsErasedMembersOnlyInTheFullStateKinds) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(impl()->appendMember(members_[i]), StatusOk);
  ASSERT_EQ(impl()->setDescription("stairs"), StatusOk);
  ASSERT_EQ(impl()->setFlagsWord(1), StatusOk);
  ASSERT_EQ(group_->close(), StatusOk);
  eraseMember(1, 1);
  reopenGroup();
  struct Case {
    int kind;
    // Kind 0 writes out just the live members, while 2 and 5 also carry the erased one with its
    // mark, hence 101 in the middle.
    std::vector<int> expected;
  } const cases[] = {{0, {0, 2}}, {2, {0, 101, 2}}, {5, {0, 101, 2}}};
  for (const Case& c : cases) {
    KindSerializer out(c.kind);
    ASSERT_EQ(impl()->writeBinaryBody(&out), StatusOk);
    out.rewind();
    auto* copy = addedObject<GroupFacade>();
    copy->groupImpl()->initialize(0);
    // The copy reads from the same serializer, so writing and reading see the same kind. The live
    // count must be 2 whether or not the erased record came along.
    ASSERT_EQ(copy->groupImpl()->readBinaryBody(&out), StatusOk) << c.kind;
    EXPECT_EQ(order(copy->groupImpl()), c.expected) << c.kind;
    EXPECT_EQ(copy->groupImpl()->memberCount(), 2) << "only live members count";
    EXPECT_STREQ(copy->groupImpl()->description(), "stairs");
    EXPECT_EQ(copy->groupImpl()->flagsWord(), 1);
    ASSERT_EQ(copy->close(), StatusOk);
  }
}

TEST_F(GroupTest, DamagedBinaryInputIsRefusedWithItsStatusAndChangesNothing) {
  ASSERT_EQ(impl()->appendMember(members_[0]), StatusOk);
  ASSERT_EQ(impl()->setDescription("kept"), StatusOk);
  // The good record has to come last: it replaces the group's content, while the two refused ones
  // are checked against the original member 0 and the text "kept".
  struct Case {
    const char* what;
    int32_t count;
    int references;  // written after the count
    Status status;
  } const cases[] = {
      {"a negative count", -1, 0, StatusBadRecordLength},
      {"fewer references than counted", 3, 1, StatusStreamError},
      {"a good record", 1, 1, StatusOk},
  };
  for (const Case& c : cases) {
    KindSerializer in(0);
    // Fields in the order readBinaryBody takes them: description, two 16-bit values, the member
    // count, then the weak references.
    in.writeString("read");
    in.writeInt16(0);
    in.writeInt16(1);
    in.writeInt32(c.count);
    // In the second case the count says 3 but one reference follows, so the read fails partway,
    // after the description was already read. The old description must survive even then, so
    // nothing may be stored until the whole record has been read.
    for (int i = 0; i < c.references; ++i) in.writeWeakRef(&members_[1]);
    in.rewind();
    EXPECT_EQ(impl()->readBinaryBody(&in), c.status) << c.what;
    if (c.status == StatusOk) {
      EXPECT_EQ(order(), (std::vector<int>{1})) << c.what;
      EXPECT_STREQ(impl()->description(), "read");
    } else {
      EXPECT_EQ(order(), (std::vector<int>{0})) << c.what;
      EXPECT_STREQ(impl()->description(), "kept") << c.what;
    }
  }
}

TEST_F(GroupTest, TaggedFilingRoundTripsLiveMembersAndAnEmptyReadChangesNothing) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(impl()->appendMember(members_[i]), StatusOk);
  ASSERT_EQ(impl()->setDescription("windows"), StatusOk);
  ASSERT_EQ(group_->close(), StatusOk);
  eraseMember(0, 1);
  reopenGroup();
  PairCollector writer;
  ASSERT_EQ(impl()->writeTagged(&writer, 0, nullptr), StatusOk);
  std::vector<int> codes;
  for (const TypedValue& pair : writer.pairs) codes.push_back(pair.code);
  // Each live member is written as one pair with code 340; the description goes under 300.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 340), 2) << "the erased member is left out";
  EXPECT_NE(std::find(codes.begin(), codes.end(), 300), codes.end());

  // Read into this group (in a database): the members come back live.
  PairListReader reader(writer.readerInput());
  // Reading replaces the members instead of adding to them: the group that held {100, 1, 2} ends
  // as {1, 2}, without the erased record.
  impl()->readTagged(&reader);
  EXPECT_EQ(order(), (std::vector<int>{1, 2}));
  EXPECT_STREQ(impl()->description(), "windows");
  EXPECT_EQ(impl()->memberCount(), 2);

  // No group pairs: nothing changes.
  std::vector<TypedValue> marker_only;
  for (TypedValue& pair : writer.readerInput()) {
    // Pairs filtered out here will not reach the reader, so their values are freed on the spot.
    // What is left carries none of the group's own codes.
    if (pair.code == 300 || pair.code == 70 || pair.code == 71 || pair.code == 340)
      free_group_value(&pair);
    else
      marker_only.push_back(pair);
  }
  PairListReader empty(std::move(marker_only));
  impl()->readTagged(&empty);
  EXPECT_EQ(order(), (std::vector<int>{1, 2}));
  EXPECT_STREQ(impl()->description(), "windows");
}

// Reads one member's property through a read open.
template <typename Read>
auto member_property(ObjectId id, Read read) {
  DbObjectFacade* object = nullptr;
  // A non-fatal check, because gtest's ASSERT macros return without a value and cannot be used in
  // a function that returns one.
  EXPECT_EQ(open_by_id(id.entry(), &object, 0, 1, 0), StatusOk);
  // The value is taken while the object is open, so the callback should return a plain value and
  // not a pointer into the entity.
  auto value = read(static_cast<EntityFacade*>(object));
  object->close();
  return value;
}

TEST_F(GroupTest, BulkSettersChangeEveryLiveMemberAndAnswerTheLastStatus) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(impl()->appendMember(members_[i]), StatusOk);
  ASSERT_EQ(group_->close(), StatusOk);
  eraseMember(1, 1);
  reopenGroup();

  // A member that cannot be opened does not end the walk; its status is just overwritten by the
  // next one. Here member 2 succeeds last, so the answer is StatusOk.
  EXPECT_EQ(impl()->setMembersColor(5), StatusOk) << "an erased member in the middle is passed over";
  EXPECT_EQ(impl()->setMembersLinetypeScale(2.5), StatusOk);
  EXPECT_EQ(impl()->setMembersVisibility(1), StatusOk);
  for (int i : {0, 2}) {
    EXPECT_EQ(member_property(members_[i], [](EntityFacade* e) { return e->colourIndex(); }), 5) << i;
    EXPECT_EQ(member_property(members_[i], [](EntityFacade* e) { return e->linetypeScale(); }), 2.5) << i;
    EXPECT_EQ(member_property(members_[i], [](EntityFacade* e) { return e->visibility(); }), 1) << i;
  }
  eraseMember(1, 0);
  EXPECT_NE(member_property(members_[1], [](EntityFacade* e) { return e->colourIndex(); }), 5) << "the erased one kept its colour";

  // A setter that fails stops the walk with its status; the members keep their value.
  EXPECT_EQ(impl()->setMembersLinetypeScale(-1.0), StatusNegativeValue);
  EXPECT_EQ(member_property(members_[0], [](EntityFacade* e) { return e->linetypeScale(); }), 2.5);
  EXPECT_NE(impl()->setMembersLayerByName("NO-SUCH-LAYER"), StatusOk);
  EXPECT_EQ(impl()->setMembersLayerByName("0"), StatusOk);
  ObjectId layer;
  // The id comes back through the captured variable; the returned status is not used.
  member_property(members_[2], [&](EntityFacade* e) { return e->layerId(&layer); });
  EXPECT_EQ(impl()->setMembersLayer(layer), StatusOk);

  // The last member erased: its failed open is the result, the others are still changed.
  ASSERT_EQ(group_->close(), StatusOk);
  eraseMember(2, 1);
  reopenGroup();
  const Status last = impl()->setMembersColor(7);
  EXPECT_NE(last, StatusOk);
  EXPECT_EQ(member_property(members_[0], [](EntityFacade* e) { return e->colourIndex(); }), 7);
  EXPECT_EQ(member_property(members_[1], [](EntityFacade* e) { return e->colourIndex(); }), 7);
}

// Global because the sink is a plain function pointer and cannot carry a list with it. A test has
// to clear it before listening.
std::vector<std::pair<ObjectId, int>> g_names_heard;
void hear_member_name(const AppEntityName* name, int mode) {
  ObjectId id;
  // Turns the name back into an id, so that what was heard can be compared directly with members_.
  EXPECT_EQ(app_name_to_id(&id, name), StatusOk);
  g_names_heard.emplace_back(id, mode);
}

TEST_F(GroupTest, MemberNamesGoToTheSinkWithTheModeOfTheFlag) {
  for (int i = 0; i < 2; ++i) ASSERT_EQ(impl()->appendMember(members_[i]), StatusOk);
  g_names_heard.clear();
  g_group_member_name_sink = hear_member_name;
  EXPECT_EQ(impl()->passMemberNames(1), StatusOk);
  EXPECT_EQ(impl()->passMemberNames(0), StatusOk);
  // Each call passes the members in group order, so the list holds both names with the set mode
  // first, then both with the clear mode.
  const std::vector<std::pair<ObjectId, int>> expected{
      {members_[0], kGroupNameModeSet}, {members_[1], kGroupNameModeSet},
      {members_[0], kGroupNameModeClear}, {members_[1], kGroupNameModeClear}};
  EXPECT_EQ(g_names_heard, expected);
}

TEST_F(GroupTest, EmptyingTheGroupsOfADatabaseDetachesEveryMember) {
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(db_->groupDictionary(&object, 1), StatusOk);
  auto* groups = static_cast<DictionaryFacade*>(object);
  GroupFacade* named[2] = {nullptr, nullptr};
  const char* names[2] = {"FIRST", "SECOND"};
  for (int g = 0; g < 2; ++g) {
    named[g] = static_cast<GroupFacade*>(create_group_facade());
    ASSERT_EQ(groups->setAt(names[g], named[g], nullptr), StatusOk);
    ASSERT_EQ(named[g]->groupImpl()->initialize(1), StatusOk);
    // Starting at g makes the groups overlap: FIRST holds members 0, 1 and 2, SECOND holds 1 and
    // 2. Member 1 is therefore watched twice, which proves that both groups let go of it.
    for (int i = g; i < 3; ++i) ASSERT_EQ(named[g]->groupImpl()->appendMember(members_[i]), StatusOk);
    ASSERT_EQ(named[g]->close(), StatusOk);
  }
  ASSERT_EQ(groups->close(), StatusOk);
  EXPECT_EQ(observers(1), 2) << "one observer per group";

  EXPECT_EQ(empty_groups_of_database(db_), StatusOk);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(observers(i), 0) << i;
  for (GroupFacade* group : named) {
    ObjectId id;
    group->objectId(&id);
    DbObjectFacade* reopened = nullptr;
    ASSERT_EQ(open_by_id(id.entry(), &reopened, 0, 0, 0), StatusOk);
    // Read through the pointer kept from before: the emptied group is still in the database, with
    // its records gone rather than marked erased.
    EXPECT_EQ(group->groupImpl()->memberCount(), 0);
    EXPECT_TRUE(group->groupImpl()->records().empty());
    reopened->close();
  }
  EXPECT_EQ(empty_groups_of_database(nullptr), StatusNullArgument);
}

TEST_F(GroupTest, StateChangesRecordTypedUndoThatReplaysInversely) {
  for (int i = 0; i < 2; ++i) ASSERT_EQ(impl()->appendMember(members_[i]), StatusOk);
  ASSERT_EQ(group_->close(), StatusOk);

  // One kind of state change: a label, the type handed to setState, and the edit that produces the
  // new state. The edit is a plain function pointer, so its lambdas capture nothing and get the
  // fixture as an argument.
  struct Change {
    const char* what;
    int32_t type;
    void (*edit)(GroupState*, GroupTest*);
  };
  const Change changes[] = {
      {"two appended", kGroupChangeMembersLive,
       [](GroupState* s, GroupTest* t) {
         s->records.push_back({id_entry_handle(t->members_[2].entry()), 0});
         s->records.push_back({id_entry_handle(t->members_[3].entry()), 0});
         // The count is a separate field of the state, so an edit that adds or erases records has
         // to adjust it as well.
         s->memberCount += 2;
       }},
      {"one marked erased", kGroupChangeMembersErased,
       [](GroupState* s, GroupTest*) {
         GroupMemberRecord first = s->records[0];
         first.flags |= kMemberErased;
         s->records.set(0, first);
         s->memberCount -= 1;
       }},
      {"order", kGroupChangeOrder,
       [](GroupState* s, GroupTest*) {
         const GroupMemberRecord first = s->records[0];
         s->records.set(0, s->records[1]);
         s->records.set(1, first);
       }},
      {"description", kGroupChangeDescription,
       [](GroupState* s, GroupTest*) { std::snprintf(s->description, sizeof s->description, "%s", "new"); }},
      {"flags word", kGroupChangeFlagsWord, [](GroupState* s, GroupTest*) { s->flagsWord = 1; }},
      {"flags byte", kGroupChangeFlagsByte, [](GroupState* s, GroupTest*) { s->flagsByte = 3; }},
  };
  // The live members in order (an undone addition leaves its records marked erased).
  const auto live = [this]() {
    std::vector<int> out;
    for (int i : order())
      if (i < 100) out.push_back(i);
    return out;
  };
  // The cases build on each other: each one ends with its change redone, and the next starts from
  // there. The first goes from live {0, 1} to {0, 1, 2, 3}, back to {0, 1} and forward again.
  for (const Change& change : changes) {
    reopenGroup();
    GroupState before;
    impl()->getState(&before);
    const std::vector<int> live_before = live();
    GroupState next = before;
    change.edit(&next, this);
    // Taken after the group is reopened and right before the change, so that undoing back to it
    // covers this change and not the appends made earlier.
    const int64_t mark = undo_journal_end();
    impl()->setState(next, change.type);
    const std::vector<int> live_after = live();
    GroupState after;
    impl()->getState(&after);
    ASSERT_EQ(group_->close(), StatusOk);
    // Checked after the close, so a record written as late as the close is counted too.
    ASSERT_GT(undo_journal_end(), mark) << change.what << ": a record was written";

    undoBackTo(mark);
    reopenGroup();
    GroupState undone;
    impl()->getState(&undone);
    EXPECT_EQ(live(), live_before) << change.what;
    EXPECT_EQ(undone.memberCount, before.memberCount) << change.what;
    EXPECT_STREQ(undone.description, before.description) << change.what;
    EXPECT_EQ(undone.flagsWord, before.flagsWord) << change.what;
    EXPECT_EQ(undone.flagsByte, before.flagsByte) << change.what;
    ASSERT_EQ(group_->close(), StatusOk);

    // The replay recorded the inverse change: replaying that redoes it.
    ASSERT_GT(undo_journal_end(), mark) << change.what << ": the inverse was recorded";
    // The same mark still fits, because undoBackTo cut the journal there before replaying. What
    // now lies behind it is the inverse change alone.
    undoBackTo(mark);
    reopenGroup();
    GroupState redone;
    impl()->getState(&redone);
    EXPECT_EQ(live(), live_after) << change.what;
    EXPECT_EQ(redone.memberCount, after.memberCount) << change.what;
    EXPECT_STREQ(redone.description, after.description) << change.what;
    EXPECT_EQ(redone.flagsWord, after.flagsWord) << change.what;
    EXPECT_EQ(redone.flagsByte, after.flagsByte) << change.what;
    ASSERT_EQ(group_->close(), StatusOk);
  }
}

TEST_F(GroupTest, TheFacadeKeepsMembersOnceInOrderAndRefusesStrangers) {
  GroupFacade* g = group_;
  ASSERT_EQ(g->append(members_[0]), StatusOk);
  EXPECT_EQ(g->append(members_[0]), StatusAlreadyHasExtension);
  EXPECT_EQ(g->count(), 1);
  EXPECT_EQ(g->insertAt(members_[1], g->count(), 0), StatusOk) << "the count appends";
  EXPECT_EQ(g->insertAt(members_[2], 0, 0), StatusOk) << "position 0 before: prepends";
  // The group holds three members by now, so 3 would append and 4 is past the end.
  EXPECT_EQ(g->insertAt(members_[3], 4, 0), StatusValueOutOfRange) << "beyond the count";
  EXPECT_EQ(order(), (std::vector<int>{2, 0, 1}));
  int position = -1;
  EXPECT_EQ(g->indexOf(members_[2], &position), StatusOk);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(g->indexOf(members_[3], &position), StatusValueOutOfRange);
  EXPECT_EQ(g->remove(members_[3]), StatusValueOutOfRange);
  // The failed lookup and removal must have left the group untouched.
  EXPECT_EQ(g->count(), 3);
  EXPECT_EQ(g->reverse(), StatusOk);
  EXPECT_EQ(order(), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(g->prepend(members_[3]), StatusOk);
  EXPECT_EQ(g->prepend(members_[3]), StatusAlreadyHasExtension);
  EXPECT_EQ(g->remove(members_[0]), StatusOk);
  // The path to this order: {1, 0, 2} after the reversal, {3, 1, 0, 2} after the prepend, and
  // without member 0 {3, 1, 2}.
  EXPECT_EQ(order(), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(g->clear(), StatusOk);
  EXPECT_EQ(g->count(), 0);
  EXPECT_EQ(g->setColourIndex(3), StatusOk) << "nothing to change on an empty group";
}

TEST_F(GroupTest, TheFacadeRefusesADescriptionTooLongAndKeepsTheOldOne) {
  GroupFacade* g = group_;
  struct Case {
    size_t length;
    Status status;
  };
  // The limit lies between 513, still accepted, and 514. Unlike the impl's setter, the facade cuts
  // nothing: a text is stored whole or not at all.
  const Case cases[] = {{0, StatusOk}, {1, StatusOk}, {513, StatusOk}, {514, StatusInvalidInput}, {5000, StatusInvalidInput}};
  for (const Case& c : cases) {
    // Set afresh for each case, so a refusal can be told from a text left over from the case
    // before.
    ASSERT_EQ(g->setDescription("old"), StatusOk);
    const std::string text(c.length, 'd');
    EXPECT_EQ(g->setDescription(text.c_str()), c.status) << c.length;
    EXPECT_EQ(std::string(g->description()), c.status == StatusOk ? text : "old") << c.length;
  }
  EXPECT_EQ(g->setSelectable(1), StatusOk);
  EXPECT_EQ(g->isSelectable(), 1);
  EXPECT_EQ(g->setSelectable(0), StatusOk);
  EXPECT_EQ(g->isSelectable(), 0);
}

TEST_F(GroupTest, TheSelectableConstructorTheColourValueSetterAndTheOwnIdThroughTheFacade) {
  // The third argument makes the group selectable from the start, and the description begins
  // empty.
  auto* made = new (interface_alloc(sizeof(GroupFacade))) GroupFacade(7, 9, 1);
  ObjectId id;
  ASSERT_EQ(db_->addObject(&id, made), StatusOk);
  EXPECT_EQ(made->count(), 0);
  EXPECT_EQ(made->isSelectable(), 1);
  EXPECT_STREQ(made->description(), "");
  // The record keeps its own id once told to.
  GroupState state;
  made->groupImpl()->getState(&state);
  // Adding the group to the database does not fill in the id kept in its state; that takes the
  // explicit recordOwnId() call below.
  EXPECT_TRUE(state.ownId.isNull()) << "made before it had an id";
  ASSERT_EQ(made->recordOwnId(), StatusOk);
  made->groupImpl()->getState(&state);
  EXPECT_EQ(state.ownId, id);

  ASSERT_EQ(made->append(members_[0]), StatusOk);
  ASSERT_EQ(made->append(members_[1]), StatusOk);
  // Carries the colour as a value here, so this goes through setColour and not the index setter,
  // yet the members must end up with index 4.
  OwningPointer colour;
  ASSERT_EQ(colour.setColourIndex(4), StatusOk);
  EXPECT_EQ(made->setColour(colour), StatusOk);
  for (int i : {0, 1})
    EXPECT_EQ(member_property(members_[i], [](EntityFacade* e) { return e->colourIndex(); }), 4) << i;
  EXPECT_NE(member_property(members_[2], [](EntityFacade* e) { return e->colourIndex(); }), 4) << "not a member";
  ASSERT_EQ(made->close(), StatusOk);
}

}  // namespace
}  // namespace tracery
