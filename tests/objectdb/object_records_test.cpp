// Drawing-file object records: framing, check value, the object read back, and records of
// classes that cannot be built.
#include "objectdb/object_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "foundation/config_store.h"
#include "foundation/base_services.h"
#include "objectdb/class_name_registry.h"
#include "objectdb/database_impl.h"
#include "objectdb/handle_table.h"
#include "objectdb/id_entry.h"
#include "objectdb/impl_dispatcher.h"
#include "objectdb/module_memory.h"
#include "objectdb/object_heap.h"
#include "objectdb/object_module.h"
#include "objectdb/persistent_object.h"
#include "platform/page_file_service.h"
#include "serialization/stream_serializer.h"
#include "sample_database.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// Writes one object at a time as a record into a temporary file, then reads it back, often after
// changing bytes by hand. A record is a length of one or two 16-bit words, a body and a 16-bit
// check value. The helpers share one stream and one serializer that buffers on top of it, so each
// flushes the serializer before moving the stream, and each record starts at offset 0. Records are
// read into new entries from freshEntry, which the fixture discards before the database goes.
RuntimeClass* g_record_sample_class = nullptr;

// A sample with a reference and a byte block whose size sets the record's length.
class RecordSampleImpl : public PersistentObject {
 public:
  static constexpr const char* kClassName = "RecordSample";
  static constexpr const char* kRecordName = "RECORD_SAMPLE";
  explicit RecordSampleImpl(DbObjectFacade* facade) : PersistentObject(facade) {}
  Status writeBinaryBody(Serializer* s) override {
    // The order must match readBinaryBody. The payload comes last and is the one part whose length
    // the tests choose, which lets them set a record's length to the byte.
    s->writeInt32(value);
    s->writeStrongRef(&other);
    testing::write_sample_payload(s, payload);
    return s->status();
  }
  Status readBinaryBody(Serializer* s) override {
    s->readInt32(&value);
    s->readStrongRef(&other);
    return testing::read_sample_payload(s, &payload);
  }
  int32_t value = 0;
  ObjectId other;
  std::vector<uint8_t> payload;
};

RecordSampleImpl* sample_of(DbObjectFacade* object) { return static_cast<RecordSampleImpl*>(object->persistentImpl()); }

class ObjectRecordsTest : public testing::SampleDatabaseTest<RecordSampleImpl, &g_record_sample_class> {
 protected:
  void SetUp() override {
    SampleDatabaseTest::SetUp();
    ASSERT_GE(number_, 500);
    stream_ = stream_open(tempPath("records.bin").c_str(), "w+b");
    ASSERT_NE(stream_, nullptr);
    file_.setStream(stream_);
  }
  void TearDown() override {
    // The check options outlive a test, so the setting made by the check value test is undone
    // here.
    set_check_options(0);
    // The serializer lets go of the stream before it is closed, and the loose entries are
    // discarded while their database still exists.
    file_.setStream(nullptr);
    stream_close(stream_);
    for (IdEntry* entry : loose_) discard_entry(entry);
    SampleDatabaseTest::TearDown();
  }

  DbObjectFacade* add(int32_t value, size_t payload_bytes, ObjectId other = ObjectId()) {
    auto* object = static_cast<Facade*>(create_facade<Facade>());
    EXPECT_NE(object, nullptr);
    sample_of(object)->value = value;
    sample_of(object)->other = other;
    // The payload is one byte value repeated, which is what payloadAt searches for.
    sample_of(object)->payload.assign(payload_bytes, static_cast<uint8_t>(value));
    ObjectId id;
    EXPECT_EQ(database_impl_of(db_)->addObject(&id, object), StatusOk);
    EXPECT_EQ(object->close(), StatusOk);
    return object;
  }
  // The bytes of the file so far.
  // The serializer's pending bytes go to the stream before the test looks at it directly.
  std::vector<uint8_t> fileBytes() {
    file_.flush();
    stream_flush(stream_);
    // The size is the stream's position, not the file's length. It is right just after
    // writeRecord, which starts at 0 and leaves the position behind the last byte, even if older
    // bytes lie beyond it.
    const long long end = stream_tell(stream_);
    std::vector<uint8_t> bytes(static_cast<size_t>(end));
    stream_seek(stream_, 0, 0);
    EXPECT_EQ(read_records(bytes.data(), 1, bytes.size(), stream_), bytes.size());
    return bytes;
  }
  // Replaces the file's contents.
  void setFileBytes(const std::vector<uint8_t>& bytes) {
    // Bytes still pending in the serializer must go out before the seek, or they could land on top
    // of the new contents. The file is overwritten from its start and not shortened, so a caller
    // with fewer bytes than before has to truncate it first.
    file_.flush();
    stream_seek(stream_, 0, 0);
    ASSERT_EQ(write_records(bytes.data(), 1, bytes.size(), stream_), bytes.size());
    stream_flush(stream_);
    stream_seek(stream_, 0, 0);
    // A status left by an earlier failed read must not spoil the next one.
    file_.clearStatus();
  }
  // A new entry to read a record into, under a handle of its own.
  IdEntry* freshEntry(uint32_t low) {
    IdEntry* entry = nullptr;
    EXPECT_EQ(database_impl_of(db_)->handleTable()->add(&entry, Handle64(0x77, low)), StatusOk);
    loose_.push_back(entry);
    return entry;
  }
  // Releases what a read left on an entry. The object is detached from its entry before it is
  // deleted; an entry whose read was refused has no object and goes straight to the kept record.
  static void discard_entry(IdEntry* entry) {
    if ((entry->flags & kIdResident) && entry->target) {
      auto* object = static_cast<DbObjectFacade*>(entry->target);
      object->persistentImpl()->detachIdEntry();
      object->deleteObject(1);
    }
    drop_kept_record(entry);
  }
  // Rewinds first, so the new record replaces the one before it at offset 0.
  Status writeRecord(DbObjectFacade* object) {
    file_.flush();
    stream_seek(stream_, 0, 0);
    return writeObjectRecord(object->persistentImpl(), &file_);
  }
  Status readRecord(DbObjectFacade** out, IdEntry* entry, Handle64* handle) {
    file_.flush();
    stream_seek(stream_, 0, 0);
    return readObjectRecord(out, entry, handle, db_, &file_);
  }
  // Where the payload of n bytes of value lies in the record, after its 32-bit size.
  static size_t payloadAt(const std::vector<uint8_t>& bytes, uint8_t value, size_t n) {
    std::vector<uint8_t> pattern(4 + n, value);
    for (size_t i = 0; i < 4; ++i) pattern[i] = static_cast<uint8_t>(n >> (8 * i));
    const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    if (at == bytes.end()) {
      ADD_FAILURE() << "no payload of " << n << " bytes in the record";
      return 4;
    }
    return static_cast<size_t>(at - bytes.begin()) + 4;
  }
  static Handle64 handleOf(DbObjectFacade* object) {
    ObjectId id;
    return id_entry_handle(object->objectId(&id)->entry());
  }

  Stream* stream_ = nullptr;
  StreamSerializer file_;
  std::vector<IdEntry*> loose_;
};

// The body's length for a payload: the record of an empty payload gives the fixed part.
TEST_F(ObjectRecordsTest, LengthTakesASecondWordFrom0x8000BytesAndTheObjectReadsBack) {
  DbObjectFacade* probe = add(1, 0);
  ASSERT_EQ(writeRecord(probe), StatusOk);
  const std::vector<uint8_t> probe_bytes = fileBytes();
  // Words are stored low byte first. With no payload the body is just the fixed part, which
  // includes the payload's size field.
  const size_t fixed = probe_bytes[0] | (probe_bytes[1] << 8);
  ASSERT_GT(fixed, 0u);
  // The record is the length word, the body and the check value; the length counts the body alone.
  ASSERT_EQ(probe_bytes.size(), 2 + fixed + 2);

  struct Case {
    size_t body;
    std::vector<uint16_t> words;
  };
  // From 0x8000 on, the first word carries the low 15 bits with the top bit set, and the second
  // word the rest. 0x10005 is 2 * 0x8000 + 5, which gives 0x8005 and 0x0002.
  const Case cases[] = {{0x7FFF, {0x7FFF}}, {0x8000, {0x8000, 0x0001}}, {0x10005, {0x8005, 0x0002}}};
  int32_t value = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    stream_truncate(stream_);
    // Payload bytes add to the body one for one, so taking off the fixed part gives a body of
    // exactly c.body bytes.
    DbObjectFacade* object = add(++value, c.body - fixed);
    ASSERT_EQ(writeRecord(object), StatusOk);
    std::vector<uint8_t> bytes = fileBytes();
    ASSERT_EQ(bytes.size(), 2 * c.words.size() + c.body + 2);
    for (size_t w = 0; w < c.words.size(); ++w) EXPECT_EQ(bytes[2 * w] | (bytes[2 * w + 1] << 8), c.words[w]);

    IdEntry* entry = freshEntry(static_cast<uint32_t>(value));
    DbObjectFacade* read = nullptr;
    Handle64 handle;
    ASSERT_EQ(readRecord(&read, entry, &handle), StatusOk);
    ASSERT_NE(read, nullptr);
    // The handle comes from the record and is that of the object written, not the one freshEntry
    // gave to the receiving entry.
    EXPECT_TRUE(handle == handleOf(object));
    EXPECT_EQ(entry->target, read);
    EXPECT_FALSE(read->persistentImpl()->isOpen());
    EXPECT_EQ(sample_of(read)->value, value);
    EXPECT_EQ(sample_of(read)->payload, sample_of(object)->payload);
  }
}

TEST_F(ObjectRecordsTest, ReferencesTravelAsHandles) {
  DbObjectFacade* target = add(5, 1);
  ObjectId target_id;
  target->objectId(&target_id);
  DbObjectFacade* object = add(6, 20, target_id);
  ASSERT_EQ(writeRecord(object), StatusOk);
  IdEntry* entry = freshEntry(1);
  DbObjectFacade* read = nullptr;
  Handle64 handle;
  ASSERT_EQ(readRecord(&read, entry, &handle), StatusOk);
  // The object read sits on a new entry, yet its reference leads back to the id of the target
  // already in the database.
  EXPECT_EQ(sample_of(read)->other, target_id);
}

TEST_F(ObjectRecordsTest, CheckValueCoversTheRecordAndIsComparedWhenAsked) {
  DbObjectFacade* object = add(9, 40);
  ASSERT_EQ(writeRecord(object), StatusOk);
  const std::vector<uint8_t> good = fileBytes();
  // The stored value is the check of the length word and the body.
  FilingContext context;
  context.startCheck();
  // The last two bytes are the stored check value itself and stay out of the sum.
  crc16_block(&context, good.data(), static_cast<int32_t>(good.size() - 2));
  EXPECT_EQ(good[good.size() - 2] | (good[good.size() - 1] << 8), context.checkValue());

  std::vector<uint8_t> damaged = good;
  // A byte inside the payload is changed from 0x09 to 0x19, so the sizes and the layout still hold
  // and only the check value can reveal the damage.
  damaged[payloadAt(good, 9, 40) + 20] ^= 0x10;
  struct Case {
    int16_t options;
    Status status;
  };
  // The same damaged bytes are refused with the option set and read as a normal object without it.
  const Case cases[] = {{kCheckOptionVerify, StatusValueMismatch}, {0, StatusOk}};
  uint32_t low = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    set_check_options(c.options);
    setFileBytes(damaged);
    DbObjectFacade* read = nullptr;
    Handle64 handle;
    EXPECT_EQ(readRecord(&read, freshEntry(++low), &handle), c.status);
    EXPECT_EQ(read != nullptr, c.status == StatusOk);
  }
}

TEST_F(ObjectRecordsTest, DataThatDoNotEndWhereTheRecordSaysAreRefused) {
  DbObjectFacade* object = add(4, 12);
  ASSERT_EQ(writeRecord(object), StatusOk);
  std::vector<uint8_t> bytes = fileBytes();
  // The data-end word follows the length word, the class number and the handle (its count
  // byte and significant bytes); it is made to claim one byte more than was filed.
  const size_t data_end = 2 + 2 + 1 + bytes[4];
  ASSERT_LT(data_end + 4, bytes.size());
  bytes[data_end] = static_cast<uint8_t>(bytes[data_end] + 1);
  setFileBytes(bytes);
  IdEntry* entry = freshEntry(3);
  DbObjectFacade* read = nullptr;
  Handle64 handle;
  EXPECT_EQ(readRecord(&read, entry, &handle), StatusBadRecordLength);
  EXPECT_EQ(read, nullptr);
  // The refused object must not stay bound to the entry, where later code would take it for a good
  // one.
  EXPECT_EQ(entry->target, nullptr);
}

TEST_F(ObjectRecordsTest, RecordOfAClassThatCannotBeBuiltIsKeptWhole) {
  struct Case {
    int32_t number;
    int32_t is_entity;
  };
  // One class is defined as an entity and one is not, because the kept record has to carry that
  // difference.
  const Case cases[] = {{700, 1}, {701, 0}};
  DbObjectFacade* object = add(8, 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    ASSERT_NE(registry()->defineClass(c.number, "NoSuchClass", "NO_SUCH_RECORD", "NoSuch", 0, c.is_entity, 0),
              nullptr);
    ASSERT_EQ(writeRecord(object), StatusOk);
    std::vector<uint8_t> bytes = fileBytes();
    // The class number follows the length word, low byte first: 700 is 0x2BC and is stored as BC
    // 02. The rest stays a valid sample record, so the class is the only reason it cannot be
    // built.
    bytes[2] = static_cast<uint8_t>(c.number);
    bytes[3] = static_cast<uint8_t>(c.number >> 8);
    setFileBytes(bytes);
    IdEntry* entry = freshEntry(static_cast<uint32_t>(c.number));
    DbObjectFacade* read = nullptr;
    Handle64 handle;
    EXPECT_EQ(readRecord(&read, entry, &handle), StatusNoObject);
    EXPECT_EQ(read, nullptr);
    const KeptObjectRecord* kept = kept_record_of(entry);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->class_number, c.number);
    EXPECT_EQ(kept->is_entity, c.is_entity);
    EXPECT_TRUE(kept->handle == handleOf(object));
    // The kept body runs from the class number to the last byte before the check value, leaving
    // out the length word.
    EXPECT_EQ(kept->body, std::vector<uint8_t>(bytes.begin() + 2, bytes.end() - 2));
  }
}

TEST_F(ObjectRecordsTest, ErasedObjectWritesNothing) {
  DbObjectFacade* object = add(2, 5);
  ObjectId id;
  object->objectId(&id);
  DbObjectFacade* opened = nullptr;
  ASSERT_EQ(open_object(&opened, id, 1, 0), StatusOk);
  ASSERT_EQ(opened->erase(1), StatusOk);
  ASSERT_EQ(opened->close(), StatusOk);
  // Writing an erased object counts as a success. writeRecord has moved the stream to 0 and
  // nothing follows, so fileBytes sees a position of 0 and returns no bytes.
  ASSERT_EQ(writeRecord(object), StatusOk);
  EXPECT_TRUE(fileBytes().empty());
}

// A length that claims more than the file holds is refused before anything is read or kept.
TEST_F(ObjectRecordsTest, LengthBeyondTheFileIsRefused) {
  DbObjectFacade* object = add(3, 10);
  ASSERT_EQ(writeRecord(object), StatusOk);
  const std::vector<uint8_t> good = fileBytes();
  struct Case {
    const char* what;
    // An empty list leaves the record's own length word in place.
    std::vector<uint8_t> length_words;  // replace the record's one length word
    size_t cut;                         // bytes dropped from the end
  };
  // Four bytes of FF decode as 0x7FFF + 0xFFFF * 0x8000 = 0x7FFFFFFF, while FF 7F is 0x7FFF in a
  // single word. In the last case the length is right, but only one byte of the check value
  // remains.
  const Case cases[] = {
      {"two words, the largest length", {0xFF, 0xFF, 0xFF, 0xFF}, 0},
      {"one word, the largest length", {0xFF, 0x7F}, 0},
      {"check value cut off", {}, 1},
  };
  uint32_t low = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    if (!c.length_words.empty()) {
      bytes.erase(bytes.begin(), bytes.begin() + 2);
      bytes.insert(bytes.begin(), c.length_words.begin(), c.length_words.end());
    }
    bytes.resize(bytes.size() - c.cut);
    // The cases differ in size: the first is two bytes longer than the good record, and the second
    // is as long as it. Bytes left over from the first would otherwise follow the second.
    stream_truncate(stream_);
    setFileBytes(bytes);
    IdEntry* entry = freshEntry(++low);
    DbObjectFacade* read = nullptr;
    Handle64 handle;
    EXPECT_EQ(readRecord(&read, entry, &handle), StatusBadRecordLength);
    EXPECT_EQ(read, nullptr);
    // A refused length must not leave a kept record either; that is for whole records whose class
    // cannot be built.
    EXPECT_EQ(kept_record_of(entry), nullptr);
  }
}

}  // namespace
}  // namespace tracery
