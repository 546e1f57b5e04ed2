/*
 * Tests the filing of an object's header (owner, observers and own dictionary) together with the
 * extended data that go with it, in binary, tagged and core-record form. Most binary tests write a
 * small test object through a memory serializer, read the bytes into a second object and compare
 * both the fields and the byte count; the tagged tests do the same over a list of code and text
 * pairs. The last two tests decode bit-packed record headers twice, once by the direct decoder and
 * once with the fields gathered first, and demand equal outcomes. Shared global hooks and switches
 * steer the code under test, so the fixture's teardown and some tests put them back. An object has
 * to be off its id entry before the entry goes away, which sets the order of the cleanup.
 */
#include "model/objects/object_header_filing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "store/handle64.h"
#include "store/typed_values.h"
#include "foundation/entity_record.h"
#include "model/undo/undo_journal.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "serialization/memory_serializer.h"
#include "store/module_memory.h"
#include "model/objects/object_module.h"
#include "model/objects/observers.h"
#include "model/objects/persistent_object.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/tagged_serializer.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// Registers the class on the first call and hands out the same descriptor afterwards, so isA() and
// the dimension style case compare one pointer. The text HEADER_GADGET is what the tagged writer
// later files under code 0.
ClassDescriptor* gadget_class() {
  static ClassDescriptor* cls =
      register_runtime_class("HeaderTestGadget", "DbObjectFacade", 0, nullptr, "HEADER_GADGET", "HeaderGadget");
  return cls;
}

// An object with one field of its own after the header.
class GadgetImpl : public PersistentObject {
 public:
  using PersistentObject::PersistentObject;
  int32_t value = 0;
  // The base part is read before the own field, and the writer below keeps the same order.
  // Swapping the two in one method alone would shift the fields read after it.
  Status readBinaryBody(Serializer* filer) override {
    PersistentObject::readBinaryBody(filer);
    return filer->readInt32(&value);
  }
  Status writeBinaryBody(Serializer* filer) override {
    PersistentObject::writeBinaryBody(filer);
    return filer->writeInt32(value);
  }
};

class GadgetObject : public DbObjectFacade {
 public:
  // The implementation gets its own module allocation and is bound to the facade while the facade
  // is being constructed, so gadget() works as soon as the constructor returns.
  GadgetObject() : DbObjectFacade(0) { bind_impl(this, new (module_alloc(sizeof(GadgetImpl))) GadgetImpl(this)); }
  RuntimeClass* isA() const override { return gadget_class(); }
  GadgetImpl* gadget() const { return static_cast<GadgetImpl*>(persistentImpl()); }
};

// A memory serializer that answers any kind; raw ids travel as ids.
class KindSerializer : public MemorySerializer {
 public:
  explicit KindSerializer(int kind) : kind_(kind) {}
  int kind() const override { return kind_; }
  // Raw ids are passed on to the weak reference calls, which file an id whatever kind the
  // serializer claims to be. Both directions must forward to the same form or the layouts would
  // differ.
  Status readRawId(ObjectId* id) override { return readWeakRef(id); }
  Status writeRawId(ObjectId id) override { return writeWeakRef(&id); }

 private:
  int kind_;
};

// Back to the start for reading, with the filing state clear as a whole-object read leaves it.
void rewind_for_read(KindSerializer* filer) {
  // Writing a header leaves its mark in the filing context, and a second header on a context so
  // marked is refused with an assertion. Rewinding alone would therefore not be enough for a
  // direct readObjectHeader call on the serializer just written.
  filer->rewind();
  filer->filingContext()->flags = 0;
}

// A tagged serializer over a list of pairs: writes append, reads deliver them in order and stop
// at the end.
struct Pair {
  // One tagged pair, holding either a text or an id. A non-null id decides for the id form when
  // the pair is read; its text is then ignored.
  int16_t code;
  std::string text;
  IdEntry* id = nullptr;
};

class PairSerializer : public TaggedSerializer {
 public:
  explicit PairSerializer(int kind = 0) : kind_(kind) {}
  std::vector<Pair> pairs;
  size_t next = 0;
  // The first error reported, kept from then on. Writes return it too, so a writer sees an earlier
  // failure at its next pair.
  Status held = StatusOk;
  std::string error;
  // Counts the pairs the header reader took as the object's own handle. The handle itself is not
  // stored, so tests can check how many were accepted but not their value.
  int handles_accepted = 0;

  Status status() const override { return held; }
  int kind() const override { return kind_; }
  Status writeText(int16_t code, const char* text) override {
    pairs.push_back({code, text ? text : "", nullptr});
    return held;
  }
  Status writeHandle(int16_t code, const Handle64* handle) override {
    // Room for the 16 hex digits of a 64-bit handle and the terminating zero.
    char hex[17];
    handle->toHex(hex);
    pairs.push_back({code, hex, nullptr});
    return held;
  }
  Status writeId(int16_t code, const ObjectId* id) override {
    // The entry's address is kept instead of a text. An id without an entry would leave the
    // pointer null, and the pair would then read back as an empty text.
    pairs.push_back({code, "", id->entry()});
    return held;
  }
  Status readPair(TypedValue* out) override {
    // Running out of pairs is the normal end of reading, so the stop code is returned without
    // touching the held status.
    if (next >= pairs.size()) return StatusTaggedStopped;
    // This points into the vector, so pairs must not be added or replaced between reading one and
    // using its text; a reallocation would leave the pointer dangling.
    current_ = &pairs[next++];
    out->code = current_->code;
    if (current_->id) {
      out->value.pointer = current_->id;
    } else {
      // The value takes a non-const pointer, but the text still belongs to the pair and lives no
      // longer than it does.
      out->value.text = const_cast<char*>(current_->text.c_str());
    }
    return StatusOk;
  }
  Status acceptHandlePair(const TypedValue*) override {
    ++handles_accepted;
    return held;
  }
  int atEndOfObject() override { return next >= pairs.size(); }
  // The text of the pair delivered last, not of the one that comes next. Before the first read
  // there is none and the answer is null.
  const char* currentText() const override { return current_ ? current_->text.c_str() : nullptr; }
  Status reportErrorList(Status status, const char* text, va_list args) override {
    // Longer messages are cut to 199 characters by vsnprintf; the tests compare short group names
    // and pair texts.
    char buffer[200];
    vsnprintf(buffer, sizeof buffer, text, args);
    // Later errors change neither status nor message, so a test sees the first cause and not what
    // followed from it.
    if (held == StatusOk) {
      held = status;
      error = buffer;
    }
    return held;
  }

 private:
  int kind_;
  const Pair* current_ = nullptr;
};

// The table's entry of handle, added when missing.
IdEntry* table_entry(HandleTable& table, uint64_t handle) {
  // The handle is split into its high and low 32-bit words: 0x100000012 becomes 1 and 0x12. Asking
  // again for the same handle gives the entry already there, which lets tests use this as a lookup
  // too.
  IdEntry* e = nullptr;
  EXPECT_EQ(table.find_or_add(&e, Handle64(static_cast<uint32_t>(handle >> 32), static_cast<uint32_t>(handle))),
            StatusOk);
  return e;
}

// Owns the facades made through make() and offers a few id entries whose addresses serve as ids.
// The entries are members, so they are still alive when teardown deletes the objects that refer to
// them.
class ObjectHeaderFilingTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    module_start();
  }
  void TearDown() override {
    // Objects go first, while the module and its memory are still up. The state resets follow,
    // then the module ends, and the base fixture is torn down last, in the reverse of the order in
    // SetUp.
    for (GadgetObject* object : objects_) {
      PersistentObject* impl = object->gadget();
      // An object may still hang on an entry that belongs to the fixture, so the link is cut
      // before the object is deleted.
      if (impl->idEntry()) impl->detachIdEntry();
      delete_runtime_object(object);
    }
    reset_object_header_filing_state();
    reset_persistent_object_state();
    reset_entity_record_state();
    module_end();
    TraceryTest::TearDown();
  }
  // A new object, open for write and without an id entry.
  GadgetObject* make() {
    // The fixture keeps the pointer and deletes the object in TearDown; a test must not delete
    // what it gets from here.
    objects_.push_back(new (interface_alloc(sizeof(GadgetObject))) GadgetObject);
    return objects_.back();
  }
  // Collects the ids in the order of the holder's array, so comparing vectors also checks the
  // order of the observers. An object without a holder gives an empty list.
  static std::vector<ObjectId> persistentObservers(const PersistentObject* object) {
    std::vector<ObjectId> ids;
    const ObserverHolder* holder = object->observerHolder();
    for (int i = 0; holder && i < holder->array().length(); ++i)
      if (is_persistent_observer_word(holder->array().at(i))) ids.push_back(observer_word_id(holder->array().at(i)));
    return ids;
  }
  // Counts the words that are not ids. Together with persistentObservers this accounts for the
  // whole array, since both use the same test on a word.
  static int transientObservers(const PersistentObject* object) {
    const ObserverHolder* holder = object->observerHolder();
    int count = 0;
    for (int i = 0; holder && i < holder->array().length(); ++i)
      count += !is_persistent_observer_word(holder->array().at(i));
    return count;
  }
  // The id starts out null and stays so when the object has no dictionary, which is why callers
  // can compare the result without looking at a status.
  static ObjectId dictionaryOf(const PersistentObject* object) {
    ObjectId id;
    object->ownDictionaryId(&id);
    return id;
  }

  // Entries without any object behind them. The binary forms file such ids as they are, whereas
  // the tagged writer leaves out an observer whose object does not exist.
  IdEntry owner_{};
  IdEntry observer_a_{};
  IdEntry observer_b_{};
  IdEntry dictionary_{};
  ExtendedObserverBase transient_;

 private:
  std::vector<GadgetObject*> objects_;
};

// ---- Binary forms -----------------------------------------------------------------------------

struct KindCase {
  int kind;
  bool header;          // header fields are filed
  bool page_state;      // the in-memory state travels too
  bool extended_data;   // the extended data follow the class's fields
};

class BinaryHeaderKindTest : public ObjectHeaderFilingTest, public ::testing::WithParamInterface<KindCase> {};

// Source and target are compared field by field, and the length shows what was filed. The value
// takes 4 bytes, the empty extended data 2, and the header 36: 8 for the owner, 4 for the observer
// count, 16 for two observers and 8 for the dictionary. That gives 42 bytes for a memory
// serializer and 58 for the page file kind, whose in-memory state adds 16. Id mapping ends at 4
// and id collecting at 6.
TEST_P(BinaryHeaderKindTest, RoundTripKeepsWhatTheKindFiles) {
  const KindCase c = GetParam();
  GadgetObject* source = make();
  GadgetImpl* from = source->gadget();
  from->value = 77;
  from->setOwnerId(ObjectId(&owner_));
  ASSERT_EQ(add_observer(from, observer_word(&transient_)), StatusOk);
  ASSERT_EQ(add_persistent_observer(from, ObjectId(&observer_a_)), StatusOk);
  ASSERT_EQ(add_persistent_observer(from, ObjectId(&observer_b_)), StatusOk);
  from->setOwnDictionaryId(ObjectId(&dictionary_));
  // The shifted 5 sets bits 24 and 26, inside the mark bits checked below, so a mark that lost or
  // gained a bit in transit would show.
  from->setFlags(kObjUndoOff | kObjNoCloseHook | (5u << 24));

  KindSerializer filer(c.kind);
  ASSERT_EQ(from->writeBinary(&filer), StatusOk);
  // The context is marked for the kinds that file no header fields as well: the mark says the
  // header step was done, not that it produced bytes.
  EXPECT_TRUE(filer.filingContext()->flags & kFilingHeaderFiled);

  GadgetObject* target = make();
  GadgetImpl* to = target->gadget();
  // A fresh object is new already. Clearing the bit first means that finding it set afterwards can
  // come from the read alone.
  to->clearFlags(kObjNew);
  // The flags left by the write are not cleared here. A whole-object read starts with its own
  // filing state, unlike a direct readObjectHeader call, which needs rewind_for_read.
  filer.rewind();
  ASSERT_EQ(to->readBinary(&filer), StatusOk);
  // Everything written was read: the reader and the writer agree on the layout.
  EXPECT_EQ(filer.tell(), filer.buffer().length());
  EXPECT_EQ(to->value, 77);
  EXPECT_EQ(to->ownerId() == ObjectId(&owner_), c.header);
  // Taking the owner from a file does not count as assigning one, so the flag has to stay clear
  // even for the kinds that file the owner.
  EXPECT_FALSE(to->flags() & kObjOwnerAssigned);
  const std::vector<ObjectId> expected =
      c.header ? std::vector<ObjectId>{ObjectId(&observer_a_), ObjectId(&observer_b_)} : std::vector<ObjectId>{};
  EXPECT_EQ(persistentObservers(to), expected);
  EXPECT_EQ(transientObservers(to), c.page_state ? 1 : 0);
  EXPECT_EQ(dictionaryOf(to) == ObjectId(&dictionary_), c.header);
  // The target had its new bit cleared and none of the others set, so for kinds without the
  // in-memory state the masked flags must come out as zero.
  const uint32_t page_bits = kObjUndoOff | kObjNoCloseHook | kObjNew | kObjMarkBits;
  EXPECT_EQ(to->flags() & page_bits, c.page_state ? (kObjUndoOff | kObjNoCloseHook | kObjNew | (5u << 24)) : 0u);
  // The extended data of an object without any: the list's empty form, one 16-bit zero.
  EXPECT_EQ(filer.tell(), 4 + (c.extended_data ? 2 : 0) +
                              (c.header ? 8 + 4 + 2 * 8 + 8 + (c.page_state ? 3 + 1 + 4 + 8 : 0) : 0));
}

// A new kind belongs in this list with its three answers. The combinations matter: id collecting
// files no header yet still files the extended data, so one flag cannot be derived from the other.
INSTANTIATE_TEST_SUITE_P(Kinds, BinaryHeaderKindTest,
                         ::testing::Values(KindCase{kSerializerKindDrawingFile, true, false, true},
                                           KindCase{kSerializerKindMemory, true, false, true},
                                           KindCase{2, true, false, true}, KindCase{3, true, false, true},
                                           KindCase{kSerializerKindIdMapping, false, false, false},
                                           KindCase{kSerializerKindPageFile, true, true, true},
                                           KindCase{kSerializerKindIdCollecting, false, false, true}));

TEST_F(ObjectHeaderFilingTest, AFullReadRecordsTheOldImageButAHeaderOnlyReadDoesNot) {
  // Recording is a global switch, off again only through the reset at the end of this test; the
  // fixture's teardown does not touch the journal.
  set_undo_journal_recording(1);
  for (const int kind : {kSerializerKindMemory, kSerializerKindIdMapping}) {
    SCOPED_TRACE(kind);
    IdEntry entry{};
    GadgetObject* object = make();
    GadgetImpl* impl = object->gadget();
    impl->attachIdEntry(&entry);
    ASSERT_EQ(object->close(), StatusOk);
    ASSERT_EQ(impl->open(1, 1, 0), StatusOk);
    KindSerializer filer(kind);
    ASSERT_EQ(impl->writeBinary(&filer), StatusOk);
    filer.rewind();
    ASSERT_EQ(impl->readBinary(&filer), StatusOk);
    // The recorder exists once an old image was taken. Reading with the memory kind replaces the
    // header and so needs one; the id mapping kind files no header fields and must leave the
    // object without a recorder.
    EXPECT_EQ(impl->undoRecorder() != nullptr, kind == kSerializerKindMemory);
    EXPECT_EQ(object->cancel(), StatusOk);
    // The entry is local to this pass while the object lives until TearDown, so leaving it
    // attached would give teardown a pointer to a dead entry.
    impl->detachIdEntry();
  }
  reset_undo_journal_state();
}

// At namespace scope because the hook is set from a lambda without captures, which cannot reach
// the fixture's members. The index is the number the hook is called with.
IdEntry g_space_blocks[2];

// For a drawing file the owner's reference is dropped when it is one of the two space blocks, and
// flags say which. The full header is then 2 + 4 + 8 = 14 bytes, against 10 + 4 + 8 = 22 with an
// ordinary owner. A memory serializer files the 8-byte reference in either case and comes to 20.
TEST_F(ObjectHeaderFilingTest, EntityOwnedBySpaceBlockFilesTwoFlagsAndNoReference) {
  g_space_block_record = [](DatabaseFacade*, int which) { return ObjectId(&g_space_blocks[which]); };
  struct Case {
    int kind;
    IdEntry* owner;
    int32_t bytes;  // header bytes before the observer count
  };
  const Case cases[] = {
      {kSerializerKindDrawingFile, &g_space_blocks[0], 2},
      {kSerializerKindDrawingFile, &g_space_blocks[1], 2},
      {kSerializerKindDrawingFile, &owner_, 2 + 8},
      {kSerializerKindPageFile, &g_space_blocks[1], 4 + 2 + 4},
      // The memory forms keep the reference even for a space block.
      {kSerializerKindMemory, &g_space_blocks[0], 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " owner " << c.owner);
    GadgetImpl* from = make()->gadget();
    from->setFlags(kObjEntity);
    from->setOwnerId(ObjectId(c.owner));
    KindSerializer filer(c.kind);
    ASSERT_EQ(writeObjectHeader(from, &filer), StatusOk);
    // After the owner part come 4 bytes of observer count, here zero, and 8 bytes for the absent
    // dictionary.
    EXPECT_EQ(filer.tell(), c.bytes + 4 + 8);

    GadgetImpl* to = make()->gadget();
    to->setFlags(kObjEntity);
    rewind_for_read(&filer);
    ASSERT_EQ(readObjectHeader(to, &filer), StatusOk);
    // Where no reference was filed, the owner has to be rebuilt from the flags through the space
    // block hook, so this checks that the writer and reader give the flags the same meaning.
    EXPECT_EQ(to->ownerId(), ObjectId(c.owner));
  }
}

TEST_F(ObjectHeaderFilingTest, HeaderFiledTwiceOrNotAtAllIsAnAssertion) {
  GadgetImpl* object = make()->gadget();
  KindSerializer filer(kSerializerKindMemory);
  ASSERT_EQ(writeObjectHeader(object, &filer), StatusOk);
  // The position is kept because the refused second call must write nothing. Its status is not
  // looked at; the assertion report and the unchanged position are the test.
  const int32_t after_first = filer.tell();
  writeObjectHeader(object, &filer);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(filer.tell(), after_first);

  // A serializer whose filing state is busy refuses the header as well.
  KindSerializer busy(kSerializerKindMemory);
  busy.filingContext()->flags = kFilingHeaderBusy;
  readObjectHeader(object, &busy);
  expectReports(ReportKind::Assertion, 1);
  // The refusal comes before the first field is read, so the position has not moved.
  EXPECT_EQ(busy.tell(), 0);
}

TEST_F(ObjectHeaderFilingTest, ReadingAHeaderReplacesThePersistentObserversAndKeepsTransientOnes) {
  GadgetImpl* from = make()->gadget();
  ASSERT_EQ(add_persistent_observer(from, ObjectId(&observer_b_)), StatusOk);
  KindSerializer filer(kSerializerKindMemory);
  ASSERT_EQ(writeObjectHeader(from, &filer), StatusOk);

  // The target starts with a transient observer, a and b, while the file names b alone. The read
  // must drop a, keep the transient one and end with a single b, not two.
  GadgetImpl* to = make()->gadget();
  ASSERT_EQ(add_observer(to, observer_word(&transient_)), StatusOk);
  ASSERT_EQ(add_persistent_observer(to, ObjectId(&observer_a_)), StatusOk);
  ASSERT_EQ(add_persistent_observer(to, ObjectId(&observer_b_)), StatusOk);
  rewind_for_read(&filer);
  ASSERT_EQ(readObjectHeader(to, &filer), StatusOk);
  EXPECT_EQ(persistentObservers(to), std::vector<ObjectId>{ObjectId(&observer_b_)});
  EXPECT_EQ(transientObservers(to), 1);

  // Without transient observers the emptied holder goes away.
  GadgetImpl* plain = make()->gadget();
  ASSERT_EQ(add_persistent_observer(plain, ObjectId(&observer_a_)), StatusOk);
  KindSerializer empty(kSerializerKindMemory);
  // The header of an object without observers carries a count of zero, which makes the reader
  // remove the persistent observer without adding one.
  ASSERT_EQ(writeObjectHeader(make()->gadget(), &empty), StatusOk);
  rewind_for_read(&empty);
  ASSERT_EQ(readObjectHeader(plain, &empty), StatusOk);
  EXPECT_EQ(plain->observerHolder(), nullptr);
  // The flag and the holder must go together; a flag left behind would announce observers that
  // have no array.
  EXPECT_FALSE(plain->flags() & kObjHasObservers);
}

TEST_F(ObjectHeaderFilingTest, ATruncatedHeaderGivesTheSerializerStatusAndAddsNothing) {
  GadgetImpl* from = make()->gadget();
  ASSERT_EQ(add_persistent_observer(from, ObjectId(&observer_a_)), StatusOk);
  KindSerializer filer(kSerializerKindMemory);
  ASSERT_EQ(writeObjectHeader(from, &filer), StatusOk);
  // Cut inside the observer id: the count promises one that is not there.
  KindSerializer cut(kSerializerKindMemory);
  // The 15 bytes kept are the owner, the count and three of the observer id's eight bytes. The
  // count of 1 is thus read whole and the failure comes in the id itself.
  cut.writeRaw(filer.buffer().data(), 8 + 4 + 3);
  rewind_for_read(&cut);
  GadgetImpl* to = make()->gadget();
  EXPECT_NE(readObjectHeader(to, &cut), StatusOk);
  // A half-read id must not end up among the observers, so the status has to be checked before the
  // id is added.
  EXPECT_TRUE(persistentObservers(to).empty());
}

TEST_F(ObjectHeaderFilingTest, ExtendedDataWithoutAReaderAcceptsOnlyTheEmptyList) {
  // Module start installs the list's own filing; this is the form without it.
  g_extended_data_filing = ExtendedDataFiling();
  GadgetImpl* object = make()->gadget();
  KindSerializer filer(kSerializerKindMemory);
  // Any start but the 16-bit zero of the empty list has to be refused when nobody is there to read
  // it, since the reader could not tell where the data end.
  filer.writeUint32(3);
  filer.rewind();
  EXPECT_EQ(readExtendedDataBinary(object, &filer), StatusInvalidInput);

  // An installed filer gets the list and what it makes is kept.
  static RuntimeObject* made = nullptr;
  // An observer holder serves as the list because the object keeps its extended data as a plain
  // runtime object. The pointer is static so that the lambda can reach it without a capture.
  made = new (module_alloc(sizeof(ObserverHolder))) ObserverHolder;
  g_extended_data_filing.read_binary = [](RuntimeObject** list, Serializer* s, int full_form) {
    EXPECT_EQ(full_form, 1);
    *list = made;
    // The hook consumes the four bytes written below and passes on the serializer's status, which
    // becomes the result of the read.
    uint32_t ignored = 0;
    return s->readUint32(&ignored);
  };
  KindSerializer second(kSerializerKindMemory);
  second.writeUint32(3);
  second.rewind();
  EXPECT_EQ(readExtendedDataBinary(object, &second), StatusOk);
  EXPECT_EQ(object->extendedData(), made);
}

// ---- Tagged form ------------------------------------------------------------------------------

TEST_F(ObjectHeaderFilingTest, TaggedHeaderRoundTripGivesTheSameHeader) {
  // Observer a names an object that exists, b names none: b is left out.
  GadgetObject* watcher = make();
  // Attaching the object makes the id of entry a lead to something that exists. It is closed
  // before the header is written, and the writer must leave it closed.
  watcher->gadget()->attachIdEntry(&observer_a_);
  ASSERT_EQ(watcher->close(), StatusOk);
  GadgetImpl* from = make()->gadget();
  ASSERT_EQ(add_persistent_observer(from, ObjectId(&observer_a_)), StatusOk);
  ASSERT_EQ(add_persistent_observer(from, ObjectId(&observer_b_)), StatusOk);
  from->setOwnDictionaryId(ObjectId(&dictionary_));

  PairSerializer out;
  ASSERT_EQ(writeObjectHeaderTagged(from, &out), StatusOk);
  std::vector<std::pair<int, std::string>> written;
  // Ids are replaced by a fixed word so that the whole sequence, order and group brackets
  // included, compares as plain text. Which entry was filed is checked separately.
  for (const Pair& p : out.pairs) written.emplace_back(p.code, p.id ? "id" : p.text);
  const std::vector<std::pair<int, std::string>> expected = {
      {0, "HEADER_GADGET"}, {5, "0"},  {102, kOwnDictionaryGroupText}, {360, "id"}, {102, "}"},
      {102, kObserverGroupText},       {330, "id"},                    {102, "}"}};
  EXPECT_EQ(written, expected);
  // Pair 6 is the one with code 330, inside the observer group. Checking its entry makes sure that
  // the observer left out was b and not a.
  EXPECT_EQ(out.pairs[6].id, &observer_a_);
  EXPECT_FALSE(watcher->isOpen());

  // Read twice into the same object: the observers are not doubled.
  GadgetImpl* to = make()->gadget();
  for (int pass = 0; pass < 2; ++pass) {
    PairSerializer in;
    // The pairs are copied into a new serializer for each pass, so both passes read from the first
    // pair with a clean status.
    in.pairs = out.pairs;
    ASSERT_EQ(readObjectHeaderTagged(to, &in), StatusOk);
    EXPECT_EQ(in.handles_accepted, 1);
  }
  EXPECT_EQ(persistentObservers(to), std::vector<ObjectId>{ObjectId(&observer_a_)});
  EXPECT_EQ(dictionaryOf(to), ObjectId(&dictionary_));
}

TEST_F(ObjectHeaderFilingTest, TaggedReaderRulesForHandlesGroupsAndKinds) {
  // The pairs to feed, the setting they are read in, and what must come out. The ids in the table
  // are placeholders that the loop below fills in.
  struct Case {
    const char* name;
    std::vector<Pair> pairs;
    int kind;
    bool entity;
    bool dimension_style;
    Status status;
    int handles;
    size_t observers;
    bool dictionary;
  };
  // Each case changes one condition. The same observer group gives one observer for an ordinary
  // object and none for an entity, and a dictionary group that kind 0 accepts is passed over by
  // kind 3 without an error.
  const std::vector<Case> cases = {
      {"105 is not the handle of an ordinary object", {{105, "1A"}}, 0, false, false, StatusOk, 0, 0, false},
      {"105 is the handle of a dimension style", {{5, "1A"}, {105, "1B"}}, 0, false, true, StatusOk, 1, 0, false},
      {"nested group", {{102, kObserverGroupText}, {102, kOwnDictionaryGroupText}}, 0, false, false,
       StatusTaggedInvalid, 0, 0, false},
      {"dictionary read from 330 too",
       {{102, kOwnDictionaryGroupText}, {330, "", nullptr}, {102, "}"}}, 0, false, false, StatusOk, 0, 0, true},
      {"whole-input kind takes no dictionary",
       {{102, kOwnDictionaryGroupText}, {360, "", nullptr}, {102, "}"}}, 3, false, false, StatusOk, 0, 0, false},
      {"entities take no observers from the tagged form",
       {{102, kObserverGroupText}, {330, "", nullptr}, {102, "}"}}, 0, true, false, StatusOk, 0, 0, false},
      {"observers", {{102, kObserverGroupText}, {330, "", nullptr}, {102, "}"}}, 0, false, false, StatusOk, 0, 1,
       false},
      {"an id outside any group is ignored", {{330, "", nullptr}}, 0, false, false, StatusOk, 0, 0, false},
  };
  // Taken by value because the loop writes ids into the pairs; the table itself stays constant.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    // The reader compares against this global class. Pointing it at the gadget's class makes the
    // object a dimension style; null makes it an ordinary one again for the next case. With both 5
    // and 105 present, only one handle may be accepted.
    g_dimension_style_class = c.dimension_style ? gadget_class() : nullptr;
    for (Pair& p : c.pairs)
      if (p.code == 330 || p.code == 360) p.id = &dictionary_;
    GadgetImpl* object = make()->gadget();
    if (c.entity) object->setFlags(kObjEntity);
    PairSerializer in(c.kind);
    in.pairs = c.pairs;
    EXPECT_EQ(readObjectHeaderTagged(object, &in), c.status);
    if (c.status == StatusTaggedInvalid) {
      // The message names the group that was opened inside the other, not the one still open.
      EXPECT_EQ(in.error, kOwnDictionaryGroupText);
    }
    EXPECT_EQ(in.handles_accepted, c.handles);
    EXPECT_EQ(persistentObservers(object).size(), c.observers);
    EXPECT_EQ(!dictionaryOf(object).isNull(), c.dictionary);
  }
}

TEST_F(ObjectHeaderFilingTest, TaggedObjectReadReportsPairsLeftUnread) {
  GadgetImpl* object = make()->gadget();
  PairSerializer in;
  // A single handle pair is read to the end of the list, so nothing is left over and the read
  // succeeds.
  in.pairs = {{5, "1A"}};
  EXPECT_EQ(object->readTagged(&in), StatusOk);

  // A reader that stops before the end leaves pairs: 170 with the pair's text.
  class StoppingSerializer : public PairSerializer {
   public:
    Status readPair(TypedValue* out) override {
      // Stops after one pair, while the inherited atEndOfObject still compares with the full list
      // of two and answers no. That contradiction is what readTagged must notice.
      if (next >= 1) return StatusTaggedStopped;
      return PairSerializer::readPair(out);
    }
  } stopping;
  stopping.pairs = {{5, "1A"}, {8, "LAYER"}};
  EXPECT_EQ(object->readTagged(&stopping), StatusTaggedPairsLeft);
  // This is the text of the last pair delivered. The unread LAYER pair has not become the current
  // one.
  EXPECT_EQ(stopping.error, "1A");
}

TEST_F(ObjectHeaderFilingTest, TaggedWriteFilesTheExtendedDataAfterTheHeader) {
  GadgetImpl* object = make()->gadget();
  PairSerializer out;
  ASSERT_EQ(object->writeTagged(&out, 0, nullptr), StatusOk);
  const size_t header_pairs = out.pairs.size();
  EXPECT_EQ(header_pairs, 2u);  // record name and handle; no list, no pairs of it

  // The object now has a list, which is what makes the writer call the hook; the first write above
  // had none and added no pairs.
  object->setExtendedData(new (module_alloc(sizeof(ObserverHolder))) ObserverHolder);
  g_extended_data_filing.write_tagged = [](const RuntimeObject*, TaggedSerializer* t, int flag, const ApplicationFilter*) {
    return t->writeText(1001, flag ? "FLAGGED" : "PLAIN");
  };
  PairSerializer second;
  ASSERT_EQ(object->writeTagged(&second, 1, nullptr), StatusOk);
  // Exactly one pair more than before, and at the back: the header is unchanged and the extended
  // data come after it. FLAGGED shows that the flag given to writeTagged reached the hook.
  ASSERT_EQ(second.pairs.size(), header_pairs + 1);
  EXPECT_EQ(second.pairs.back().text, "FLAGGED");
}

// ---- Current-entity record and handle check ---------------------------------------------------

TEST_F(ObjectHeaderFilingTest, CoreRecordTransferOfTheBase) {
  GadgetImpl* object = make()->gadget();
  // Filled beforehand so that the null checked after the transfer proves the field was
  // overwritten, not just left empty.
  g_current_entity.extended_data = new (module_alloc(sizeof(ObserverHolder))) ObserverHolder;
  toCoreRecord(object);
  EXPECT_EQ(g_current_entity.type, kCoreDbObject);
  EXPECT_EQ(g_current_entity.extended_data, nullptr);
  EXPECT_EQ(g_current_entity.extended_data_flags, kCoreNoExtendedData);
  // The object has no id entry, so the record must carry eight zero bytes for the handle.
  const uint8_t null_handle[8] = {};
  EXPECT_EQ(std::memcmp(g_current_entity.handle, null_handle, 8), 0);

  // The core's list replaces the object's only when the core says it changed it.
  static RuntimeObject* copied = nullptr;
  copied = new (module_alloc(sizeof(ObserverHolder))) ObserverHolder;
  // The hook returns a known object whatever list it is given, so finding that pointer in the
  // object later shows that the copy was stored and not the record's own list.
  g_extended_data_filing.copy = [](const RuntimeObject*) { return copied; };
  // On the stack on purpose as far as ownership goes: the record merely points at it, and the
  // object must not take it over, as deleting it with the object would be an error.
  ObserverHolder core_list;
  g_current_entity.extended_data = &core_list;
  g_current_entity.extended_data_flags = 0;
  EXPECT_EQ(fromCoreRecord(object), StatusOk);
  // The record holds a list, but the changed flag is clear, so the object keeps what it had, which
  // is nothing.
  EXPECT_EQ(object->extendedData(), nullptr);
  g_current_entity.extended_data_flags = kCoreExtendedDataChanged;
  EXPECT_EQ(fromCoreRecord(object), StatusOk);
  EXPECT_EQ(object->extendedData(), copied);
  // A changed, empty record list deletes the object's.
  g_current_entity.extended_data = nullptr;
  EXPECT_EQ(fromCoreRecord(object), StatusOk);
  EXPECT_EQ(object->extendedData(), nullptr);
  g_current_entity.extended_data = nullptr;
}

// The object is not attached to an id entry and so has a null handle, which gets a status of its
// own instead of being compared with the argument.
TEST_F(ObjectHeaderFilingTest, CheckHandleFindsTheNullHandle) {
  GadgetImpl* object = make()->gadget();
  EXPECT_EQ(checkHandle(object, 0), StatusObjectHandleNull);
}

// A record body's header read at once (readRecordHeaderAtOnce, then the general header read as
// the full load goes on when it is refused) on the one road and with the fields gathered first:
// the same answer, status, reports, owner, flags, observers, dictionary and extended data, and
// the body's position and reference cursor behind the header. Headers of an object and an entity
// with the owner absent, based either way, in another id page, absolute or unknown; with space
// flags, observers or a dictionary; damaged forms; cut short at every bit; read into objects
// holding nothing, a construction block, an observer, a dictionary or extended data, and with the
// header marked filed already.
TEST_F(ObjectHeaderFilingTest, RecordHeaderAtOnceReadsAsWithItsFieldsGathered) {
  // References are one byte of kind and byte count, then the handle bytes. Kind 4 is absolute; 6
  // and 8 mean one after and one before the object; A and C add or subtract an offset. With the
  // object at 0x1800, 60 gives 0x1801, A1 10 gives 0x1810 and A2 18 00 gives 0x3000. The closing
  // 30 is an empty dictionary reference, while 31 2B names dictionary 0x2B.
  HandleTable table(nullptr);
  auto entry = [&table](uint64_t handle) { return table_entry(table, handle); };
  IdEntry* self = entry(0x1800);
  for (uint64_t handle : {0x1801, 0x17FF, 0x1810, 0x12, 0x2A, 0x2B}) entry(handle);
  // Fifteen more groups fill the page, so that 0x3000 lies in the next one.
  for (uint64_t i = 0; i < 15; ++i) entry(0x2000 + 8 * i);
  // Confirms the setup: if the page size changed, the case with an owner in the next page would
  // quietly test nothing, so the number of filler entries would have to follow.
  ASSERT_NE(id_page_of(entry(0x3000)), id_page_of(self));
  entry(0x100000012);  // an owner under another high word
  struct Case {
    const char* name;
    bool entity;
    const char* fields;  // the bits at the position: an entity's space flags, the observer count
    std::vector<uint8_t> references;  // the owner (no space flag set), observers, the dictionary
    bool plain;  // a form the one road takes
  } cases[] = {
      {"no owner", false, "10", {0x40, 0x30}, true},
      {"owner right after", false, "10", {0x60, 0x30}, true},
      {"owner right before", false, "10", {0x80, 0x30}, true},
      {"owner further up", false, "10", {0xA1, 0x10, 0x30}, true},
      {"owner further down", false, "10", {0xC1, 0x10, 0x30}, true},
      {"owner in the next id page", false, "10", {0xA2, 0x18, 0x00, 0x30}, true},
      {"owner absolute", false, "10", {0x41, 0x12, 0x30}, true},
      {"owner unknown", false, "10", {0xA1, 0x77, 0x30}, true},
      // Absolute owners one after another, the kept one answering a repeat: another owner, one
      // without an entry, the first again, one under another high word.
      {"owner absolute, another", false, "10", {0x41, 0x2A, 0x30}, true},
      {"owner absolute without an entry", false, "10", {0x41, 0x77, 0x30}, true},
      {"entity with an absolute owner", true, "0010", {0x41, 0x12, 0x30}, true},
      {"entity with an absolute owner again", true, "0011", {0x41, 0x12, 0x30}, true},
      {"entity with an absolute owner of five bytes", true, "0010", {0x45, 0x01, 0, 0, 0, 0x12, 0x30}, true},
      {"entity without an owner", true, "0010", {0x40, 0x30}, true},
      {"entity with an owner before it", true, "0010", {0xC1, 0x10, 0x30}, true},
      {"entity with an owner after it", true, "0011", {0xA1, 0x10, 0x30}, true},
      {"entity in model space", true, "1010", {0x30}, false},
      {"entity with both space flags", true, "1110", {0x30}, false},
      {"observer count 0 as a byte", false, "0100000000", {0x40, 0x30}, false},
      {"an observer", false, "0100000001", {0x40, 0x41, 0x2A, 0x30}, false},
      {"two observers, one null", false, "0100000010", {0x80, 0x41, 0x2A, 0x40, 0x30}, false},
      {"a dictionary", false, "10", {0x40, 0x31, 0x2B}, false},
      {"entity with a dictionary", true, "0010", {0x60, 0x31, 0x2B}, false},
      {"owner of six bytes", false, "10", {0x46, 0, 0, 0, 0, 0x18, 0x10, 0x30}, false},
      {"owner of a strong based kind", false, "10", {0x70, 0x30}, false},
      {"owner of a strong plain kind", false, "10", {0x51, 0x12, 0x30}, false},
      {"based form with bytes it takes none of", false, "10", {0x81, 0x10, 0x30}, false},
      {"owner count above 8", false, "10", {0x49, 0x30}, false},
      {"dictionary of a weak kind", false, "10", {0x40, 0x41, 0x2B}, false},
  };
  // What the object holds before the read. Only with Nothing and HeaderFiled does it hold its
  // owner alone; the other states have something that a header read must respect or replace.
  enum class Held { Nothing, ConstructionBlock, Observer, Dictionary, ExtendedData, HeaderFiled };
  const Held helds[] = {Held::Nothing, Held::ConstructionBlock, Held::Observer,
                        Held::Dictionary, Held::ExtendedData, Held::HeaderFiled};
  // Everything a header read can change or answer, copied out because the object and the body are
  // gone by the time the two roads are compared.
  struct Outcome {
    bool read = false;  // the header was read without a failure
    Status status = StatusOk;
    std::vector<std::string> reports;
    ObjectId owner;
    uint32_t flags = 0;
    std::vector<ObjectId> observers;
    ObjectId dictionary;
    bool list_kept = false;  // the extended data held before are still there
    int64_t position = 0, cursor = 0;
    uint32_t context_flags = 0;
  };
  for (const Case& c : cases) {
    // One character stands for one bit. The pattern 0010 is two clear space flags followed by the
    // two-bit form of a zero count; an ordinary object has no space flags and starts with the
    // count.
    const auto field_bits = static_cast<int32_t>(std::strlen(c.fields));
    BlockMemorySerializer fields;
    for (int32_t i = 0; i < field_bits; ++i) ASSERT_EQ(fields.writeBool(c.fields[i] == '1'), StatusOk);
    // Ten field bits need (10 + 7) / 8 = 2 bytes. The packed bytes are kept so that each record
    // below can write them at its own bit position and cut them short.
    std::vector<uint8_t> field_bytes(fields.stream().blockAt(0), fields.stream().blockAt(0) + (field_bits + 7) / 8);
    const auto reference_bits = static_cast<int32_t>(c.references.size() * 8);
    // The references may lie before or after the fields, since the body finds them by a separate
    // cursor. Both layouts are tried, and the part written last is the one that gets cut.
    for (int region_first = 0; region_first <= 1; ++region_first) {
      const int32_t last_part = region_first ? field_bits : reference_bits;
      // A 32-bit word read first (which takes the read road), then the two parts, the one written
      // last cut short by some bits.
      auto record = [&](BlockMemorySerializer& body, int32_t cut) {
        // A negative cut stands for a whole record with the read road off, so it is turned into
        // zero before the lengths are computed.
        if (cut < 0) {
          body.setReadRoad(false);
          cut = 0;
        }
        ASSERT_EQ(body.writeRaw32(0xA5A5A5A5u), StatusOk);
        if (region_first) {
          ASSERT_EQ(body.writeRaw(c.references.data(), static_cast<int32_t>(c.references.size())), StatusOk);
          ASSERT_EQ(body.stream().writeBits(field_bytes.data(), field_bits - cut), StatusOk);
        } else {
          ASSERT_EQ(body.stream().writeBits(field_bytes.data(), field_bits), StatusOk);
          ASSERT_EQ(body.stream().writeBits(c.references.data(), reference_bits - cut), StatusOk);
        }
        // Back to the start and over the leading word, which puts the body on the read road with
        // the position at bit 32.
        ASSERT_EQ(body.seekBits(0, 0), StatusOk);
        uint32_t word = 0;
        ASSERT_EQ(body.readRaw32(&word), StatusOk);
        // With the references first, the fields begin behind them: two reference bytes put them at
        // bit 48 and the reference region at 32. In the other layout the fields begin at 32, and
        // ten field bits put the region at 42.
        if (region_first) {
          ASSERT_EQ(body.seekBits(32 + reference_bits, 0), StatusOk);
        }
        ASSERT_EQ(body.setReferenceRegion(region_first ? 32 : 32 + field_bits), StatusOk);
        body.beginDeferredReferences();
      };
      // Runs through each bit length of the last part, from whole to empty. Two reference bytes
      // written last give 18 passes, with the one off the read road included.
      for (int32_t cut = -1; cut <= last_part; ++cut) {
        // Cut -1: the whole record with the body's read road switched off.
        const bool road = cut >= 0;
        if (c.plain && cut == 0) {
          // The form is the one road's: its decoder takes it from such a body.
          BlockMemorySerializer body(&table, nullptr);
          record(body, 0);
          ASSERT_TRUE(body.onReadRoad()) << c.name;
          IdEntry* owner = nullptr;
          // Asks the decoder directly. Comparing results alone would also succeed if the direct
          // road refused every form and the general read did all the work.
          EXPECT_TRUE(body.readPlainObjectHeader(c.entity, self, &owner))
              << c.name << (region_first ? ", region first" : "");
        }
        for (const Held held : helds) {
          SCOPED_TRACE(::testing::Message() << c.name << (region_first ? ", region first" : ", fields first")
                                            << (road ? ", cut by " : ", off the read road") << (road ? cut : 0)
                                            << ", held " << static_cast<int>(held));
          auto read = [&](bool one_road) {
            Outcome o;
            // Attaching and reading may change the entry, which both roads share. It is copied
            // back at the end so that the second read starts from the same state as the first.
            const IdEntry saved = *self;
            BlockMemorySerializer body(&table, nullptr);
            record(body, cut);
            EXPECT_EQ(body.onReadRoad(), road);
            // While the counter is raised, an object is constructed without a construction block.
            // It is lowered straight after, so that it covers this one construction; the
            // ConstructionBlock state skips it to get the block.
            if (held != Held::ConstructionBlock) ++g_objects_built_for_reading;
            auto* object = new (interface_alloc(sizeof(GadgetObject))) GadgetObject;
            if (held != Held::ConstructionBlock) --g_objects_built_for_reading;
            GadgetImpl* impl = object->gadget();
            if (c.entity) impl->setFlags(kObjEntity);
            ObserverHolder* list = nullptr;
            if (held == Held::Observer) {
              EXPECT_EQ(add_persistent_observer(impl, ObjectId(&observer_a_)), StatusOk);
            }
            if (held == Held::Dictionary) impl->setOwnDictionaryId(ObjectId(&dictionary_));
            if (held == Held::ExtendedData) {
              list = new (module_alloc(sizeof(ObserverHolder))) ObserverHolder;
              impl->setExtendedData(list);
            }
            EXPECT_EQ(impl->holdsOwnerAlone(), held == Held::Nothing || held == Held::HeaderFiled);
            // The entry must be attached before the read, because the based references are worked
            // out from this object's own handle.
            impl->attachIdEntry(self);
            FilingContext* context = body.filingContext();
            context->flags = held == Held::HeaderFiled ? kFilingHeaderFiled : 0;
            // The switch selects the road inside readRecordHeaderAtOnce: 0 gathers the fields
            // first, 1 allows the direct decoder. It is global and goes back to 1 right after the
            // read.
            g_record_header_fast_reads = one_road ? 1 : 0;
            // True means the header was dealt with, not that it was read well, so the body's
            // status decides success. False is a refusal, and the general read then goes on from
            // there, as in a full load.
            o.read = readRecordHeaderAtOnce(impl, &body, context) ? body.status() == StatusOk
                                                                 : readObjectHeader(impl, &body) == StatusOk;
            g_record_header_fast_reads = 1;
            o.status = body.status();
            // Taking the reports also empties the list, so the second road's outcome does not
            // contain the first one's.
            for (const testing::CapturedReport& report : takeReports()) o.reports.push_back(report.text);
            o.owner = impl->ownerId();
            o.flags = impl->flags();
            o.observers = persistentObservers(impl);
            o.dictionary = dictionaryOf(impl);
            o.list_kept = list != nullptr && impl->extendedData() == list;
            o.position = body.bitPosition();
            o.cursor = body.referenceCursor();
            o.context_flags = context->flags;
            // This object is not in the fixture's list, so it is detached and deleted here, before
            // its entry is restored.
            impl->detachIdEntry();
            delete_runtime_object(object);
            *self = saved;
            return o;
          };
          const Outcome gathered = read(false);
          const Outcome one_road = read(true);
          EXPECT_EQ(one_road.read, gathered.read);
          EXPECT_EQ(one_road.status, gathered.status);
          EXPECT_EQ(one_road.reports, gathered.reports);
          EXPECT_EQ(one_road.owner, gathered.owner);
          EXPECT_EQ(one_road.flags, gathered.flags);
          EXPECT_EQ(one_road.observers, gathered.observers);
          EXPECT_EQ(one_road.dictionary, gathered.dictionary);
          EXPECT_EQ(one_road.list_kept, gathered.list_kept);
          EXPECT_EQ(one_road.position, gathered.position);
          EXPECT_EQ(one_road.cursor, gathered.cursor);
          EXPECT_EQ(one_road.context_flags, gathered.context_flags);
          // A whole plain header is read into a plain object, and a cut one refused with 151.
          if (c.plain && held == Held::Nothing) {
            // Cuts -1 and 0 both leave the record whole. From one missing bit on, the read must
            // fail, even where the lost bit belongs to the empty dictionary reference at the end.
            EXPECT_EQ(gathered.read, cut <= 0);
            EXPECT_EQ(gathered.status, cut <= 0 ? StatusOk : StatusOutOfRange151);
          }
        }
      }
    }
  }
}

// A run of entity records read in place on one body, as a full load reads them, each header read
// at once (the owner of the record before taken again where its bits repeat) reads as each header
// gathered on a body of its own: the same answer, status, owner, flags, position, cursor and
// filing state, for owners absolute, repeated, changed between records, based, absent or
// unknown, and headers with space flags, an observer, a dictionary or damaged bits between them.
TEST_F(ObjectHeaderFilingTest, RunOfRecordHeadersReadsAsEachGatheredAlone) {
  HandleTable table(nullptr);
  auto entry = [&table](uint64_t handle) { return table_entry(table, handle); };
  IdEntry* self = entry(0x1800);
  for (uint64_t handle : {0x1810, 0x12, 0x2A, 0x2B}) entry(handle);
  // One record of the run. The order of the table is part of the test: a step such as the same
  // owner or that one again has meaning only through the records before it, so new steps should
  // not split such pairs.
  struct Step {
    const char* name;
    const char* fields;
    std::vector<uint8_t> references;
    int32_t short_by;  // bytes cut from the record's end
  } steps[] = {
      {"an absolute owner", "0010", {0x41, 0x12, 0x30}, 0},
      {"the same owner", "0010", {0x41, 0x12, 0x30}, 0},
      {"the same owner, count form 11", "0011", {0x41, 0x12, 0x30}, 0},
      {"the same owner a byte short", "0010", {0x41, 0x12, 0x30}, 1},
      {"the same bits in model space", "1010", {0x41, 0x12, 0x30}, 0},
      {"an observer", "0100000001", {0x41, 0x12, 0x41, 0x2A, 0x30}, 0},
      {"a dictionary", "0010", {0x41, 0x12, 0x31, 0x2B}, 0},
      {"the observer count in the damaged form 00", "0000", {0x41, 0x12, 0x30}, 0},
      {"the same owner once more", "0010", {0x41, 0x12, 0x30}, 0},
      {"another owner", "0010", {0x41, 0x2A, 0x30}, 0},
      {"that owner again", "0010", {0x41, 0x2A, 0x30}, 0},
      {"a based owner", "0010", {0xA1, 0x10, 0x30}, 0},
      {"the other owner after the based one", "0010", {0x41, 0x2A, 0x30}, 0},
      {"no owner", "0010", {0x40, 0x30}, 0},
      {"an owner without an entry", "0010", {0x41, 0x77, 0x30}, 0},
      {"that one again", "0010", {0x41, 0x77, 0x30}, 0},
      {"the first owner in two bytes", "0010", {0x42, 0x00, 0x12, 0x30}, 0},
      {"the two bytes again", "0010", {0x42, 0x00, 0x12, 0x30}, 0},
  };
  struct Outcome {
    bool read = false;
    Status status = StatusOk;
    std::vector<std::string> reports;
    ObjectId owner;
    uint32_t flags = 0;
    int64_t position = 0, cursor = 0;
    uint32_t context_flags = 0;
  };
  // Lives across the steps, so it carries what it remembers of the last owner from one record to
  // the next. The body named alone is new in each step and has nothing to remember.
  BlockMemorySerializer run;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    BlockMemorySerializer source;
    ASSERT_EQ(source.writeRaw32(0xA5A5A5A5u), StatusOk);
    const auto field_bits = static_cast<int64_t>(std::strlen(step.fields));
    for (int64_t i = 0; i < field_bits; ++i) ASSERT_EQ(source.writeBool(step.fields[i] == '1'), StatusOk);
    ASSERT_EQ(source.writeRaw(step.references.data(), static_cast<int32_t>(step.references.size())), StatusOk);
    // The bits are rounded up to whole bytes before the cut: 32 + 4 + 24 = 60 bits make 8 bytes,
    // and a step short by one reads 7.
    const auto count = static_cast<int32_t>((source.endInBits() + 7) / 8) - step.short_by;
    std::vector<uint8_t> bytes(source.stream().blockAt(0), source.stream().blockAt(0) + count);
    bytes.resize(static_cast<size_t>(count) + 16, 0xA5);  // loadable, never data
    // Reads one record on the given body and returns all that can be compared. It leaves the entry
    // and the switch as it found them, so the two calls below differ only in body and road.
    auto read = [&](BlockMemorySerializer& body, bool one_road) {
      Outcome o;
      // A body that cannot take the next record as it stands is reset and its status cleared, so a
      // failed step does not spoil those after it. Otherwise the body goes on without a reset.
      if (!body.readyForRecordInPlace(count)) {
        body.reset();
        body.clearStatus();
      }
      EXPECT_TRUE(body.readyForRecordInPlace(count));
      // The fields start at bit 32, behind the leading word, and the references right after them,
      // at bit 36 for four field bits. The buffer length is given apart from the record length, so
      // the padding is not taken for record data.
      body.beginRecordInPlace(bytes.data(), count, static_cast<int32_t>(bytes.size()), &table, 32, 32 + field_bits);
      const IdEntry saved = *self;
      ++g_objects_built_for_reading;
      auto* object = new (interface_alloc(sizeof(GadgetObject))) GadgetObject;
      --g_objects_built_for_reading;
      GadgetImpl* impl = object->gadget();
      impl->setFlags(kObjEntity);
      impl->attachIdEntry(self);
      FilingContext* context = body.filingContext();
      context->flags = 0;
      g_record_header_fast_reads = one_road ? 1 : 0;
      o.read = readRecordHeaderAtOnce(impl, &body, context) ? body.status() == StatusOk
                                                           : readObjectHeader(impl, &body) == StatusOk;
      g_record_header_fast_reads = 1;
      o.status = body.status();
      for (const testing::CapturedReport& report : takeReports()) o.reports.push_back(report.text);
      o.owner = impl->ownerId();
      o.flags = impl->flags();
      o.position = body.bitPosition();
      o.cursor = body.referenceCursor();
      o.context_flags = context->flags;
      // The record is ended after the outcome has been copied and before the bytes it was read
      // from go out of scope at the end of the step.
      body.endRecordInPlace();
      impl->detachIdEntry();
      delete_runtime_object(object);
      *self = saved;
      return o;
    };
    BlockMemorySerializer alone;
    const Outcome gathered = read(alone, false);
    const Outcome one_road = read(run, true);
    EXPECT_EQ(one_road.read, gathered.read);
    EXPECT_EQ(one_road.status, gathered.status);
    EXPECT_EQ(one_road.reports, gathered.reports);
    EXPECT_EQ(one_road.owner, gathered.owner);
    EXPECT_EQ(one_road.flags, gathered.flags);
    EXPECT_EQ(one_road.position, gathered.position);
    EXPECT_EQ(one_road.cursor, gathered.cursor);
    EXPECT_EQ(one_road.context_flags, gathered.context_flags);
    // The owner the gathered read names, where it reads the header whole.
    if (step.short_by == 0 && std::strcmp(step.fields, "0010") == 0 && step.references.back() == 0x30) {
      EXPECT_TRUE(gathered.read);
      // Works out the expected owner apart from the decoder. The byte before the closing 30 is the
      // handle's lowest, which is enough because 42 00 12 has a zero above it; A1 10 is added to
      // 0x1800.
      const uint8_t kind = step.references[0];
      const uint64_t handle = kind == 0x40   ? 0
                              : kind == 0xA1 ? 0x1810
                                             : step.references[step.references.size() - 2];
      // Handle 0x77 was not entered in the table, so a reference to it reads as no owner, the same
      // as an absent one. It must not be looked up here, since entry() would add it and change the
      // later steps.
      EXPECT_EQ(gathered.owner, handle == 0 || handle == 0x77 ? kNullId : ObjectId(entry(handle)));
    }
  }
}

}  // namespace
}  // namespace tracery
