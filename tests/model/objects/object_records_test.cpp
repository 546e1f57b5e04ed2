// Drawing-file object records: framing, check value, the object read back, and records of
// classes that cannot be built.
#include "model/objects/object_records.h"
#include "model/objects/page_serializer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "foundation/config_store.h"
#include "foundation/base_services.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/database_impl.h"
#include "store/handle_table.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "serialization/memory_serializer.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "store/typed_values.h"
#include "platform/page_file_service.h"
#include "model/objects/object_header_filing.h"
#include "serialization/block_memory_serializer.h"
#include "model/objects/extended_data.h"
#include "model/objects/proxy_objects.h"
#include "serialization/stream_serializer.h"
#include "support/record_layout.h"
#include "sample_database.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using namespace tracery::testing;

RuntimeClass* g_record_sample_class = nullptr;

// A sample with a reference and a byte block whose size sets the record's length.
class RecordSampleImpl : public PersistentObject {
 public:
  static constexpr const char* kClassName = "RecordSample";
  static constexpr const char* kRecordName = "RECORD_SAMPLE";
  explicit RecordSampleImpl(DbObjectFacade* facade) : PersistentObject(facade) {}
  Status writeBinaryBody(Serializer* s) override {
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

// The body of a framed record.
std::vector<uint8_t> body_of(const std::vector<uint8_t>& record) {
  const size_t words = (record[1] & 0x80) ? 4 : 2;
  return std::vector<uint8_t>(record.begin() + static_cast<long>(words), record.end() - 2);
}

// Where the data-end field of a body lies (bits) and what it holds: after the class number
// (18 bits for numbers of 256 and above), the handle, the empty extended data and, for an
// entity, the graphics flag.
struct DataEnd {
  int64_t at = 0;
  uint32_t value = 0;
};
DataEnd data_end_of(const std::vector<uint8_t>& body, bool entity) {
  BlockMemorySerializer s;
  s.writeRaw(body.data(), static_cast<int32_t>(body.size()));
  s.seek(0, 0);
  uint16_t number = 0;
  Handle64 handle;
  uint16_t extended = 0;
  int graphics = 0;
  s.readUint16(&number);
  s.readHandle(&handle);
  s.readUint16(&extended);
  if (entity) s.readBool(&graphics);
  DataEnd out;
  out.at = s.bitPosition();
  s.readRaw32(&out.value);
  EXPECT_EQ(s.status(), StatusOk);
  return out;
}

// The body with a field of bits rewritten at a bit position.
std::vector<uint8_t> with_bits(const std::vector<uint8_t>& body, int64_t at, uint64_t value, int count) {
  BlockMemorySerializer s;
  s.writeRaw(body.data(), static_cast<int32_t>(body.size()));
  EXPECT_EQ(s.seekBits(at, 0), StatusOk);
  for (int i = count - 1; i >= 0; --i) s.writeBool(static_cast<int>((value >> i) & 1));
  std::vector<uint8_t> out(body.size());
  s.seek(0, 0);
  s.readRaw(out.data(), static_cast<int32_t>(out.size()));
  return out;
}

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
    set_check_options(kCheckOptionVerify);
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
    const long long end = stream_tell(stream_);
    std::vector<uint8_t> bytes(static_cast<size_t>(end));
    stream_seek(stream_, 0, 0);
    EXPECT_EQ(read_records(bytes.data(), 1, bytes.size(), stream_), bytes.size());
    return bytes;
  }
  // Replaces the file's contents.
  void setFileBytes(const std::vector<uint8_t>& bytes) {
    file_.flush();
    stream_seek(stream_, 0, 0);
    ASSERT_EQ(write_records(bytes.data(), 1, bytes.size(), stream_), bytes.size());
    stream_flush(stream_);
    stream_seek(stream_, 0, 0);
    file_.clearStatus();
  }
  // A new entry to read a record into, under a handle of its own.
  IdEntry* freshEntry(uint32_t low) {
    IdEntry* entry = nullptr;
    EXPECT_EQ(database_impl_of(db_)->handleTable()->add(&entry, Handle64(0x77, low)), StatusOk);
    loose_.push_back(entry);
    return entry;
  }
  static void discard_entry(IdEntry* entry) {
    if ((entry->flags & kIdResident) && entry->target) {
      auto* object = static_cast<DbObjectFacade*>(entry->target);
      object->persistentImpl()->detachIdEntry();
      object->deleteObject(1);
    }
    drop_kept_record(entry);
  }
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
  static Handle64 handleOf(DbObjectFacade* object) {
    ObjectId id;
    return id_entry_handle(object->objectId(&id)->entry());
  }

  Stream* stream_ = nullptr;
  StreamSerializer file_;
  std::vector<IdEntry*> loose_;
};

// A body of a given length: the payload is grown or shrunk until the record's body has it.
TEST_F(ObjectRecordsTest, LengthTakesASecondWordFrom0x8000BytesAndTheObjectReadsBack) {
  struct Case {
    size_t body;
    std::vector<uint16_t> words;
  };
  const Case cases[] = {{0x7FFF, {0x7FFF}}, {0x8000, {0x8000, 0x0001}}, {0x10005, {0x8005, 0x0002}}};
  int32_t value = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    DbObjectFacade* object = add(++value, c.body);
    std::vector<uint8_t> bytes;
    for (int tries = 0; tries < 8; ++tries) {
      stream_truncate(stream_);
      ASSERT_EQ(writeRecord(object), StatusOk);
      bytes = fileBytes();
      const size_t body = bytes.size() - 2 * c.words.size() - 2;
      if (body == c.body) break;
      std::vector<uint8_t>& payload = sample_of(object)->payload;
      payload.resize(payload.size() + c.body - body, static_cast<uint8_t>(value));
    }
    ASSERT_EQ(bytes.size(), 2 * c.words.size() + c.body + 2);
    for (size_t w = 0; w < c.words.size(); ++w) EXPECT_EQ(bytes[2 * w] | (bytes[2 * w + 1] << 8), c.words[w]);

    IdEntry* entry = freshEntry(static_cast<uint32_t>(value));
    DbObjectFacade* read = nullptr;
    Handle64 handle;
    ASSERT_EQ(readRecord(&read, entry, &handle), StatusOk);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(handle == handleOf(object));
    EXPECT_EQ(entry->target, read);
    EXPECT_FALSE(read->persistentImpl()->isOpen());
    EXPECT_EQ(sample_of(read)->value, value);
    EXPECT_EQ(sample_of(read)->payload, sample_of(object)->payload);
  }
}

// The whole record of a sample, written out bit by bit from the record's layout: the class
// number, the handle, the empty extended data, the data-end position, the fields with every
// reference left out, then the references in filing order, the owner based on the object's own
// handle.
TEST_F(ObjectRecordsTest, RecordIsTheBitPackedBodyWithItsReferencesAfterTheFields) {
  DbObjectFacade* owner = add(1, 0);
  DbObjectFacade* far_target = add(2, 0);
  for (int i = 0; i < 300; ++i) add(3 + i, 0);
  DbObjectFacade* object = add(5, 2);
  ObjectId owner_id;
  ObjectId far_id;
  owner->objectId(&owner_id);
  far_target->objectId(&far_id);
  sample_of(object)->other = far_id;
  ASSERT_EQ(object->persistentImpl()->setOwnerId(owner_id), StatusOk);
  const uint64_t own = value_of(handleOf(object));
  const uint64_t owner_handle = value_of(handleOf(owner));
  const uint64_t far_handle = value_of(handleOf(far_target));
  ASSERT_GT(own, 0xFFu);
  ASSERT_GT(own - far_handle, 0xFFu);
  ASSERT_EQ(writeRecord(object), StatusOk);

  Bits fields;
  fields.put(2, 2);                           // persistent observers: 0
  fields.put(1, 2).byte(5);                   // the value, 5
  fields.put(1, 2).byte(2).byte(5).byte(5);   // the payload: its size 2 and its bytes
  Bits body;
  body.wide16(static_cast<uint16_t>(number_));
  put_handle(&body, own);
  body.put(2, 2);                             // extended data: the length 0
  const int64_t data_start = body.size() + 32;
  body.raw32(static_cast<uint32_t>(data_start + fields.size()));
  body.append(fields);
  // The references follow at the very bit where the fields end; the last byte is filled with
  // zeros.
  std::vector<uint8_t> references;
  put_based_weak(&references, owner_handle, own);   // the owner
  put_reference(&references, 0x30, 0, 0);           // no own dictionary
  put_plain(&references, 0x50, far_handle);         // the sample's reference
  for (uint8_t b : references) body.byte(b);
  EXPECT_EQ(fileBytes(), frame(body.bytes()));

  IdEntry* entry = freshEntry(9);
  DbObjectFacade* read = nullptr;
  Handle64 handle;
  ASSERT_EQ(readRecord(&read, entry, &handle), StatusOk);
  EXPECT_EQ(sample_of(read)->other, far_id);
  EXPECT_EQ(sample_of(read)->payload, sample_of(object)->payload);
}

// Extended data lie in their field after the handle, once: the length of each application's
// packed items and the items, closed by the length 0, with the application's reference left
// out there and put first among the record's references. The fields end at the data end with
// nothing of the extended data behind them, and the list reads back.
TEST_F(ObjectRecordsTest, ExtendedDataLieAfterTheHandleWithTheirApplicationAmongTheReferences) {
  DbObjectFacade* application = add(1, 0);
  for (int i = 0; i < 300; ++i) add(3 + i, 0);
  DbObjectFacade* object = add(5, 1);
  ObjectId application_id;
  application->objectId(&application_id);
  auto* list = new_runtime_object<ExtendedDataList>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->addApplication(application_id), StatusOk);
  TypedValue item{};
  item.code = 1070;
  item.value.int16 = 0x1234;
  ASSERT_EQ(list->entryOf(application_id)->pack(1070, &item, ObjectId()), StatusOk);
  object->persistentImpl()->setExtendedData(list);
  const uint64_t own = value_of(handleOf(object));
  ASSERT_EQ(writeRecord(object), StatusOk);

  Bits fields;
  fields.put(2, 2);                     // persistent observers: 0
  fields.put(1, 2).byte(5);             // the value, 5
  fields.put(1, 2).byte(1).byte(5);     // the payload: its size 1 and its byte
  Bits body;
  body.wide16(static_cast<uint16_t>(number_));
  put_handle(&body, own);
  body.put(1, 2).byte(3);               // the application's items: 3 bytes
  body.byte(70).byte(0x34).byte(0x12);  // 1070 and its 16-bit value
  body.put(2, 2);                       // the closing length 0
  const int64_t data_start = body.size() + 32;
  body.raw32(static_cast<uint32_t>(data_start + fields.size()));
  body.append(fields);
  std::vector<uint8_t> references;
  put_plain(&references, 0x50, value_of(handleOf(application)));  // the application
  put_based_weak(&references, 0, own);                             // no owner
  put_reference(&references, 0x30, 0, 0);                          // no own dictionary
  put_reference(&references, 0x50, 0, 0);                          // the sample's null reference
  for (uint8_t b : references) body.byte(b);
  EXPECT_EQ(fileBytes(), frame(body.bytes()));

  IdEntry* entry = freshEntry(11);
  DbObjectFacade* read = nullptr;
  Handle64 handle;
  ASSERT_EQ(readRecord(&read, entry, &handle), StatusOk);
  const auto* back = dynamic_cast<const ExtendedDataList*>(read->persistentImpl()->extendedData());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->applicationCount(), 1);
  const ExtendedDataApplication* group = back->entryOf(application_id);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->length, 3);
  EXPECT_EQ(std::vector<uint8_t>(group->buffer, group->buffer + 3), (std::vector<uint8_t>{70, 0x34, 0x12}));
  EXPECT_EQ(sample_of(read)->payload, sample_of(object)->payload);
}

// A page image carries the class number, then the extended data, then the object's data and
// the end position; it builds the object with its extended data again.
TEST_F(ObjectRecordsTest, PageImagesCarryTheExtendedDataBehindTheClassNumber) {
  DbObjectFacade* application = add(1, 0);
  DbObjectFacade* object = add(5, 3);
  ObjectId application_id;
  application->objectId(&application_id);
  auto* list = new_runtime_object<ExtendedDataList>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->addApplication(application_id), StatusOk);
  TypedValue item{};
  item.code = 1070;
  item.value.int16 = 0x2345;
  ASSERT_EQ(list->entryOf(application_id)->pack(1070, &item, ObjectId()), StatusOk);
  object->persistentImpl()->setExtendedData(list);

  HandleTable* table = handle_table_of_id(object->persistentImpl()->idEntry());
  PageSerializer image(table);
  image.chain().startWriting(0, 0);
  ASSERT_EQ(writePageImage(object->persistentImpl(), &image), StatusOk);
  // Read field by field: the class number, then the extended data.
  PageSerializer fields(table);
  fields.chain().startReading(image.chain().blocks(), image.chain().lengths());
  uint16_t number = 0;
  ASSERT_EQ(fields.readUint16(&number), StatusOk);
  EXPECT_EQ(number, number_);
  ExtendedDataList* held = nullptr;
  ASSERT_EQ(read_object_extended_data(&held, &fields, nullptr, 1), StatusOk);
  ASSERT_NE(held, nullptr);
  const ExtendedDataApplication* group = held->entryOf(application_id);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(group->buffer, group->buffer + group->length),
            (std::vector<uint8_t>{70, 0x45, 0x23}));
  delete_runtime_object(held);

  PageSerializer back(table);
  back.chain().startReading(image.chain().blocks(), image.chain().lengths());
  DbObjectFacade* paged = nullptr;
  ASSERT_EQ(readPageImage(&paged, freshEntry(901), &back), StatusOk);
  const auto* paged_list = dynamic_cast<const ExtendedDataList*>(paged->persistentImpl()->extendedData());
  ASSERT_NE(paged_list, nullptr);
  const ExtendedDataApplication* paged_group = paged_list->entryOf(application_id);
  ASSERT_NE(paged_group, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(paged_group->buffer, paged_group->buffer + paged_group->length),
            (std::vector<uint8_t>{70, 0x45, 0x23}));
  EXPECT_EQ(sample_of(paged)->value, 5);
  EXPECT_EQ(sample_of(paged)->payload, sample_of(object)->payload);
}

// The based forms of the owner: the object right before and right after, near and far ones on
// either side, the absolute form when the difference is not smaller than the owner's handle,
// and no owner.
TEST_F(ObjectRecordsTest, OwnerIsFiledRelativeToTheObjectsOwnHandle) {
  std::vector<DbObjectFacade*> objects;
  for (int i = 0; i < 600; ++i) objects.push_back(add(i, 0));
  DbObjectFacade* object = objects[300];
  const uint64_t own = value_of(handleOf(object));
  struct Case {
    const char* what;
    int index;  // -1: no owner
  };
  const Case cases[] = {{"the one after", 301}, {"the one before", 299}, {"far after", 550},
                        {"far before", 20},     {"absolute", 0},         {"none", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectId owner_id;
    if (c.index >= 0) objects[static_cast<size_t>(c.index)]->objectId(&owner_id);
    ASSERT_EQ(object->persistentImpl()->setOwnerId(owner_id), StatusOk);
    stream_truncate(stream_);
    ASSERT_EQ(writeRecord(object), StatusOk);
    const std::vector<uint8_t> body = body_of(fileBytes());
    const DataEnd end = data_end_of(body, false);
    std::vector<uint8_t> expected;
    put_based_weak(&expected, c.index >= 0 ? value_of(handleOf(objects[static_cast<size_t>(c.index)])) : 0, own);
    // The region starts at the data end, bit-aligned as the fields left it.
    BlockMemorySerializer s;
    s.writeRaw(body.data(), static_cast<int32_t>(body.size()));
    ASSERT_EQ(s.seekBits(end.value, 0), StatusOk);
    std::vector<uint8_t> first(expected.size());
    ASSERT_EQ(s.readRaw(first.data(), static_cast<int32_t>(first.size())), StatusOk);
    EXPECT_EQ(first, expected);

    // Read back under the object's own entry, whose handle the owner is based on; the object
    // is put back afterwards.
    ObjectId own_id;
    object->objectId(&own_id);
    IdEntry* entry = own_id.entry();
    object->persistentImpl()->detachIdEntry();
    entry->target = nullptr;
    DbObjectFacade* read = nullptr;
    Handle64 handle;
    EXPECT_EQ(readRecord(&read, entry, &handle), StatusOk);
    if (read) {
      EXPECT_EQ(read->persistentImpl()->ownerId(), owner_id);
      read->persistentImpl()->detachIdEntry();
      read->deleteObject(1);
    }
    entry->target = nullptr;
    object->persistentImpl()->attachIdEntry(entry);
  }
}

// A new object starts with a large construction block that its first close gives up; an object
// read from a record is closed without one and never takes it, nor does a later new object.
TEST_F(ObjectRecordsTest, ObjectsReadFromARecordTakeNoConstructionBlock) {
  DbObjectFacade* object = add(2, 3);
  ASSERT_EQ(writeRecord(object), StatusOk);
  IdEntry* entry = freshEntry(40);
  DbObjectFacade* read = nullptr;
  Handle64 handle;
  ASSERT_EQ(readRecord(&read, entry, &handle), StatusOk);
  EXPECT_FALSE(read->persistentImpl()->hasConstructionBlock());
  EXPECT_EQ(sample_of(read)->payload, sample_of(object)->payload);
  auto* fresh = static_cast<Facade*>(create_facade<Facade>());
  EXPECT_TRUE(fresh->persistentImpl()->hasConstructionBlock());
  fresh->deleteObject(1);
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
  EXPECT_EQ(sample_of(read)->other, target_id);
}

TEST_F(ObjectRecordsTest, CheckValueCoversTheRecordAndIsComparedWhenAsked) {
  DbObjectFacade* object = add(9, 40);
  ASSERT_EQ(writeRecord(object), StatusOk);
  const std::vector<uint8_t> good = fileBytes();
  // The stored value is the check of the length word and the body.
  FilingContext context;
  context.startCheck();
  crc16_block(&context, good.data(), static_cast<int32_t>(good.size() - 2));
  EXPECT_EQ(good[good.size() - 2] | (good[good.size() - 1] << 8), context.checkValue());

  std::vector<uint8_t> damaged = good;
  // The middle of the body lies inside the payload.
  damaged[good.size() / 2] ^= 0x10;
  struct Case {
    int16_t options;
    Status status;
  };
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
    if (read) {
      EXPECT_NE(sample_of(read)->payload, sample_of(object)->payload);
    }
  }
  // The undamaged record reads with the comparison on, as it is by default.
  set_check_options(kCheckOptionVerify);
  setFileBytes(good);
  DbObjectFacade* read = nullptr;
  Handle64 handle;
  EXPECT_EQ(readRecord(&read, freshEntry(++low), &handle), StatusOk);
}

// A data end past the body or before the fields, and references that do not fill the rest of
// the body: each is refused, with a check value that fits.
TEST_F(ObjectRecordsTest, DataThatDoNotEndWhereTheRecordSaysAreRefused) {
  DbObjectFacade* object = add(4, 12);
  ASSERT_EQ(writeRecord(object), StatusOk);
  const std::vector<uint8_t> good = fileBytes();
  const std::vector<uint8_t> body = body_of(good);
  const DataEnd end = data_end_of(body, false);
  auto swapped = [](uint32_t v) { return static_cast<uint64_t>(__builtin_bswap32(v)); };
  std::vector<uint8_t> longer = body;
  longer.push_back(0);
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
  };
  const Case cases[] = {
      {"past the body", with_bits(body, end.at, swapped(static_cast<uint32_t>(body.size() * 8 + 1)), 32)},
      {"before the fields", with_bits(body, end.at, swapped(static_cast<uint32_t>(end.at)), 32)},
      {"a byte behind the references", longer},
  };
  uint32_t low = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stream_truncate(stream_);
    setFileBytes(frame(c.body));
    IdEntry* entry = freshEntry(++low);
    DbObjectFacade* read = nullptr;
    Handle64 handle;
    EXPECT_EQ(readRecord(&read, entry, &handle), StatusBadRecordLength);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(entry->target, nullptr);
  }
  stream_truncate(stream_);
  setFileBytes(frame(body));
  DbObjectFacade* read = nullptr;
  Handle64 handle;
  EXPECT_EQ(readRecord(&read, freshEntry(++low), &handle), StatusOk);
}

// A record whose class the registry cannot build loads as a proxy of the kind the registry
// gives the number, with the record's handle and class number, and writes back the same body.
// A proxy that cannot read the record (here: an entity class over a record of no entity's
// form) leaves the record kept whole. The proxy is read under the entry of the record's own
// handle, as a load reads it.
TEST_F(ObjectRecordsTest, RecordOfAClassThatCannotBeBuiltLoadsAsAProxyOrIsKeptWhole) {
  struct Case {
    int32_t number;
    int32_t is_entity;
    bool proxy;  // a proxy object takes the record; else it is kept whole
  };
  const Case cases[] = {{700, 1, false}, {701, 0, true}};
  DbObjectFacade* target = add(7, 3);
  ObjectId target_id;
  target->objectId(&target_id);
  DbObjectFacade* object = add(8, 30, target_id);
  const Handle64 object_handle = handleOf(object);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    ASSERT_NE(registry()->defineClass(c.number, "NoSuchClass", "NO_SUCH_RECORD", "NoSuch", 0, c.is_entity, 0),
              nullptr);
    stream_truncate(stream_);
    ASSERT_EQ(writeRecord(object), StatusOk);
    // The class number is the first field: 18 bits for the numbers of 256 and above.
    const std::vector<uint8_t> body = with_bits(body_of(fileBytes()), 0,
                                                (uint64_t{static_cast<uint8_t>(c.number)} << 8) |
                                                    static_cast<uint8_t>(c.number >> 8),
                                                18);
    const std::vector<uint8_t> bytes = frame(body);
    setFileBytes(bytes);
    IdEntry* entry = nullptr;
    if (c.proxy) {
      ObjectId id;
      entry = object->objectId(&id)->entry();
      object->persistentImpl()->detachIdEntry();
      object->deleteObject(1);
      object = nullptr;
    } else {
      entry = freshEntry(static_cast<uint32_t>(c.number));
    }
    DbObjectFacade* read = nullptr;
    Handle64 handle;
    const Status status = readRecord(&read, entry, &handle);
    EXPECT_TRUE(handle == object_handle);
    if (!c.proxy) {
      EXPECT_EQ(status, StatusNoObject);
      EXPECT_EQ(read, nullptr);
      const KeptObjectRecord* kept = kept_record_of(entry);
      ASSERT_NE(kept, nullptr);
      EXPECT_EQ(kept->class_number, c.number);
      EXPECT_EQ(kept->is_entity, c.is_entity);
      EXPECT_TRUE(kept->handle == object_handle);
      EXPECT_EQ(kept->body, std::vector<uint8_t>(bytes.begin() + 2, bytes.end() - 2));
      continue;
    }
    ASSERT_EQ(status, StatusOk);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(kept_record_of(entry), nullptr);
    EXPECT_EQ(entry->target, read);
    EXPECT_NE(dynamic_cast<ProxyObject*>(read), nullptr);
    ProxyData* data = proxy_data_of(read);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->missingClassNumber(), c.number);
    EXPECT_EQ(objectClassNumber(read->persistentImpl()), c.number);
    // The sample's reference (the header's owner is the base's), an id of this database.
    ASSERT_EQ(data->references().size(), 1u);
    EXPECT_EQ(data->references()[0].kind, kReferenceStrong);
    EXPECT_TRUE(data->references()[0].id == target_id);
    stream_truncate(stream_);
    ASSERT_EQ(writeRecord(read), StatusOk);
    EXPECT_EQ(fileBytes(), bytes);
    // Its page image builds a proxy of the same class number, bits and references again.
    HandleTable* table = handle_table_of_id(read->persistentImpl()->idEntry());
    PageSerializer image(table);
    image.chain().startWriting(0, 0);
    ASSERT_EQ(writePageImage(read->persistentImpl(), &image), StatusOk);
    PageSerializer back(table);
    back.chain().startReading(image.chain().blocks(), image.chain().lengths());
    DbObjectFacade* paged = nullptr;
    ASSERT_EQ(readPageImage(&paged, freshEntry(900), &back), StatusOk);
    ProxyData* paged_data = proxy_data_of(paged);
    ASSERT_NE(paged_data, nullptr);
    EXPECT_EQ(paged_data->missingClassNumber(), c.number);
    EXPECT_EQ(paged_data->fieldBitCount(), data->fieldBitCount());
    EXPECT_EQ(paged_data->fieldBytes(), data->fieldBytes());
    ASSERT_EQ(paged_data->references().size(), 1u);
    EXPECT_TRUE(paged_data->references()[0].id == target_id);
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
    std::vector<uint8_t> length_words;  // replace the record's one length word
    size_t cut;                         // bytes dropped from the end
  };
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
    stream_truncate(stream_);
    setFileBytes(bytes);
    IdEntry* entry = freshEntry(++low);
    DbObjectFacade* read = nullptr;
    Handle64 handle;
    EXPECT_EQ(readRecord(&read, entry, &handle), StatusBadRecordLength);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(kept_record_of(entry), nullptr);
  }
}

// A record read from a file in memory is taken where it lies; damaged, it gives the status the
// read from a stream gives, and sound, the same object field by field. After a sound record the
// file stands behind it, so that the next record is read without a seek.
TEST_F(ObjectRecordsTest, RecordsInMemoryReadAsFromAStream) {
  DbObjectFacade* other = add(5, 3);
  ObjectId other_id;
  other->objectId(&other_id);
  DbObjectFacade* object = add(6, 45, other_id);
  ASSERT_EQ(writeRecord(object), StatusOk);
  const std::vector<uint8_t> good = fileBytes();
  ASSERT_GT(good.size(), 20u);
  const size_t n = good.size();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    Status status;
  };
  auto with = [&](size_t at, uint8_t flip) {
    std::vector<uint8_t> bytes = good;
    bytes[at] ^= flip;
    return bytes;
  };
  // The one length word (the body is short) set to the body's length plus more.
  auto longer = [&](uint32_t more) {
    std::vector<uint8_t> bytes = good;
    const uint32_t length = (bytes[0] | (uint32_t{bytes[1]} << 8)) + more;
    bytes[0] = static_cast<uint8_t>(length);
    bytes[1] = static_cast<uint8_t>(length >> 8);
    return bytes;
  };
  auto cut = [&](size_t keep) { return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(keep)); };
  const Case cases[] = {
      {"sound", good, StatusOk},
      {"the stored check value wrong", with(n - 1, 0x01), StatusValueMismatch},
      {"a body bit flipped", with(n / 2, 0x04), StatusValueMismatch},
      {"the length one more than the body", longer(1), StatusBadRecordLength},
      {"the check value cut off", cut(n - 2), StatusBadRecordLength},
      {"the body cut short", cut(n - 9), StatusBadRecordLength},
      {"the length past the file end", longer(0x4000), StatusBadRecordLength},
  };
  ASSERT_LT(good[1], 0x40) << "the record must be short enough for one length word";
  uint32_t low = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // From the stream.
    stream_truncate(stream_);
    setFileBytes(c.bytes);
    DbObjectFacade* from_stream = nullptr;
    Handle64 stream_handle;
    EXPECT_EQ(readRecord(&from_stream, freshEntry(++low), &stream_handle), c.status);
    // From memory; a sound record with a byte behind it, as the next record's start would be.
    MemorySerializer memory;
    ASSERT_EQ(memory.writeRaw(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), StatusOk);
    if (c.status == StatusOk) {
      ASSERT_EQ(memory.writeInt8(0x5A), StatusOk);
    }
    ASSERT_EQ(memory.seek(0, 0), StatusOk);
    DbObjectFacade* from_memory = nullptr;
    Handle64 memory_handle;
    EXPECT_EQ(readObjectRecord(&from_memory, freshEntry(++low), &memory_handle, db_, &memory), c.status);
    EXPECT_EQ(from_memory != nullptr, c.status == StatusOk);
    if (c.status != StatusOk || !from_memory || !from_stream) continue;
    EXPECT_EQ(memory.tell(), static_cast<int32_t>(n));
    EXPECT_EQ(memory_handle, handleOf(object));
    EXPECT_EQ(stream_handle, memory_handle);
    for (DbObjectFacade* read : {from_stream, from_memory}) {
      EXPECT_EQ(sample_of(read)->value, sample_of(object)->value);
      EXPECT_EQ(sample_of(read)->payload, sample_of(object)->payload);
      EXPECT_EQ(sample_of(read)->other, sample_of(object)->other);
    }
  }
  // A file that ends inside the length word.
  for (size_t keep : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(keep);
    MemorySerializer memory;
    if (keep > 0) {
      ASSERT_EQ(memory.writeRaw(good.data(), static_cast<int32_t>(keep)), StatusOk);
    }
    ASSERT_EQ(memory.seek(0, 0), StatusOk);
    stream_truncate(stream_);
    if (keep > 0) setFileBytes(cut(keep));
    DbObjectFacade* read = nullptr;
    Handle64 handle;
    const Status from_stream = readRecord(&read, freshEntry(++low), &handle);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(from_stream, StatusStreamError);
    EXPECT_EQ(readObjectRecord(&read, freshEntry(++low), &handle, db_, &memory), StatusStreamError);
    EXPECT_EQ(read, nullptr);
  }
}

}  // namespace
}  // namespace tracery
