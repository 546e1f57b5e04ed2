// Objects of a database paged out to page file 0 and back through their ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "api/facade.h"
#include "model/objects/entity_impl.h"
#include "model/objects/class_name_registry.h"
#include "model/objects/display_link.h"
#include "store/handle_table.h"
#include "model/objects/database_impl.h"
#include "model/objects/id_resolution.h"
#include "model/objects/impl_dispatcher.h"
#include "store/module_memory.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "platform/object_memory.h"
#include "platform/page_file_service.h"
#include "serialization/block_memory_serializer.h"
#include "serialization/serializer.h"
#include "sample_database.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// Its address is a template argument of the fixture below, so it has to be a variable with static
// storage.
RuntimeClass* g_paging_sample_class = nullptr;

// An object with a field of each kind a paged image must carry: numbers, a text, a reference to
// another object and a byte block whose size sets the image's size.
class PagingSampleImpl : public PersistentObject {
 public:
  static constexpr const char* kClassName = "PagingSample";
  static constexpr const char* kRecordName = "PAGING_SAMPLE";
  explicit PagingSampleImpl(DbObjectFacade* facade) : PersistentObject(facade) {}
  // The order of the writes is the format: readBinaryBody takes the fields back in the same order,
  // so a change here needs the same change there.
  Status writeBinaryBody(Serializer* s) override {
    s->writeInt32(value);
    s->writeReal(real);
    s->writeString(name.c_str());
    s->writeWeakRef(&other);
    testing::write_sample_payload(s, payload);
    return s->status();
  }
  // readString hands over a buffer that is released with module_free, also when the read failed
  // and text is still null. A null text that was read without error becomes an empty name.
  Status readBinaryBody(Serializer* s) override {
    s->readInt32(&value);
    s->readReal(&real);
    char* text = nullptr;
    if (s->readString(&text) == StatusOk) name = text ? text : "";
    module_free(text);
    s->readWeakRef(&other);
    return testing::read_sample_payload(s, &payload);
  }
  int32_t value = 0;
  double real = 0;
  std::string name;
  ObjectId other;
  std::vector<uint8_t> payload;
};

// An unchecked cast: the object must be a sample. Entities go through resident_impl and their own
// cast instead.
PagingSampleImpl* sample_of(DbObjectFacade* object) {
  return static_cast<PagingSampleImpl*>(object->persistentImpl());
}

// The descriptor of the open file that names path; -1 when none does.
int descriptor_of(const char* path) {
  // Each entry of this directory is a link from a descriptor number to the file it has open.
  // Entries that cannot be read as links, such as the two dot entries, give a negative length and
  // are passed over.
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1;
  while (dirent* item = readdir(dir)) {
    // readlink writes no terminating zero, so the buffer is zeroed and has one byte more than the
    // most it may fill.
    char link[PATH_MAX + 1] = {};
    const std::string fd_path = std::string("/proc/self/fd/") + item->d_name;
    const ssize_t n = readlink(fd_path.c_str(), link, PATH_MAX);
    if (n > 0 && std::strcmp(link, path) == 0) {
      found = std::atoi(item->d_name);
      break;
    }
  }
  closedir(dir);
  return found;
}

int g_disk_full_questions = 0;
// Answers no to every question, so a failed write is given up and not repeated, but counts only
// the questions about a full disk.
int answer_no_and_count(int kind, const char*) {
  if (kind == kRetryDiskFull) ++g_disk_full_questions;
  return 0;
}

// Gives the tests a database of samples and the means to page them out and look at their ids
// without bringing them in. A sample's fields all follow from its value, so expectFields can work
// out what must come back.
class ObjectPagingTest : public testing::SampleDatabaseTest<PagingSampleImpl, &g_paging_sample_class> {
 protected:
  void SetUp() override {
    SampleDatabaseTest::SetUp();
    // With paging off page_out_object refuses every object, and the tests below would fail for the
    // wrong reason.
    ASSERT_EQ(g_paging_enabled, 1);
  }
  void TearDown() override {
    // Paged-out objects are brought back so that the database deletes every one of them.
    for (ObjectId id : ids_) {
      DbObjectFacade* object = nullptr;
      // A resident entry is left alone. For the others the call matters only for its effect of
      // loading the object, so its status is not looked at.
      if (!(final_id_entry(id.entry())->flags & kIdResident)) resolve_id(id.entry(), &object);
    }
    // The hook is global and is taken back so that a later test does not get this one's answers.
    set_retry_answer_hook(nullptr);
    SampleDatabaseTest::TearDown();
  }

  // A closed, pageable sample with its fields set.
  ObjectId add(int32_t value, size_t payload_bytes, ObjectId other = ObjectId()) {
    auto* object = static_cast<Facade*>(create_facade<Facade>());
    EXPECT_NE(object, nullptr);
    PagingSampleImpl* impl = sample_of(object);
    impl->value = value;
    impl->real = value * 0.5;
    impl->name = "sample " + std::to_string(value);
    impl->other = other;
    impl->payload.resize(payload_bytes);
    // The pattern depends on the position and on the value and wraps at 256: with value 7, byte 40
    // is 287 and is stored as 31. Swapped, shifted or foreign bytes therefore show up.
    for (size_t i = 0; i < payload_bytes; ++i) impl->payload[i] = static_cast<uint8_t>(i * 7 + value);
    // Set before the close below, because an object without this flag is refused by the pager.
    impl->setFlags(kObjPageable);
    ObjectId id;
    EXPECT_EQ(database_impl_of(db_)->addObject(&id, object), StatusOk);
    // A close can set off a trim of the object heap, so impl may be gone from here on; callers get
    // the id and look the object up again.
    EXPECT_EQ(object->close(), StatusOk);
    // Remembered for TearDown, which brings back the objects still paged out.
    ids_.push_back(id);
    return id;
  }
  // Answers null for a paged-out object and does not load it. The flag has to be tested first,
  // since the target of such an entry is an encoded position and not a pointer.
  static PagingSampleImpl* resident(ObjectId id) {
    IdEntry* entry = final_id_entry(id.entry());
    if (!(entry->flags & kIdResident) || !entry->target) return nullptr;
    return sample_of(static_cast<DbObjectFacade*>(entry->target));
  }
  // The same look-up without the cast to the sample class, for entities.
  static PersistentObject* resident_impl(ObjectId id) {
    IdEntry* entry = final_id_entry(id.entry());
    if (!(entry->flags & kIdResident) || !entry->target) return nullptr;
    return static_cast<DbObjectFacade*>(entry->target)->persistentImpl();
  }
  // Loads the object when it is paged out, unlike resident above; on failure it records the error
  // and answers null.
  static PagingSampleImpl* resolved(ObjectId id) {
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(resolve_id(id.entry(), &object), StatusOk);
    return object ? sample_of(object) : nullptr;
  }
  // True only for storage state 2, an image in a page file. An image that waits in the page heap
  // has state 3 and answers false.
  static bool paged_out(ObjectId id) {
    const IdEntry* entry = final_id_entry(id.entry());
    return !(entry->flags & kIdResident) && (entry->flags & kIdStorageMask) == 2;
  }
  // An ASSERT in here leaves only this function, so the calling test goes on. The reals can be
  // compared exactly because half of an integer of this size has an exact double.
  static void expectFields(PagingSampleImpl* impl, int32_t value, size_t payload_bytes, ObjectId other) {
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->value, value);
    EXPECT_EQ(impl->real, value * 0.5);
    EXPECT_EQ(impl->name, "sample " + std::to_string(value));
    EXPECT_EQ(impl->other, other);
    ASSERT_EQ(impl->payload.size(), payload_bytes);
    for (size_t i = 0; i < payload_bytes; ++i)
      if (impl->payload[i] != static_cast<uint8_t>(i * 7 + value)) {
        // One wrong byte is reported and the check stops, or a damaged payload would give
        // thousands of failures.
        ADD_FAILURE() << "payload byte " << i;
        return;
      }
  }
  // Opens for write, which loads the object if need be, and calls beginModify before the first
  // field is touched. An object changed this way must be written out anew and may not fall back on
  // its old image. The payload keeps its length, but the name grows when the value gains a digit.
  void change(ObjectId id, int32_t value) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, id, 1, 0), StatusOk);
    ASSERT_EQ(object->beginModify(1, 1), StatusOk);
    sample_of(object)->value = value;
    sample_of(object)->real = value * 0.5;
    sample_of(object)->name = "sample " + std::to_string(value);
    std::vector<uint8_t>& payload = sample_of(object)->payload;
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + value);
    ASSERT_EQ(object->close(), StatusOk);
  }

  // TearDown follows each id to its entry, so a test that discards images or deletes the database
  // has to take the dead ids out.
  std::vector<ObjectId> ids_;
};

TEST_F(ObjectPagingTest, ImagesOfEverySizeComeBackWithTheSameFields) {
  struct Case {
    size_t payload;
    bool several_blocks;
  };
  // The third size leaves 200 bytes of the largest block for the other fields, so the image still
  // fits one block; 40000 bytes need a chain of several.
  const Case cases[] = {{0, false}, {100, false}, {kMaxPageBlockData - 200, false}, {40000, true}};
  const ObjectId target = add(1, 10);
  int32_t value = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    // Reset for each case, so the counters below must be exactly 1 for the one page-out and the
    // one page-in.
    reset_paging_statistics();
    const ObjectId id = add(++value, c.payload, target);
    // The way through the public object and back ends at the same implementation, which checks
    // that the two name each other.
    ASSERT_EQ(page_out_object(resident(id)->publicObject()->persistentImpl(), 1), 1);
    EXPECT_TRUE(paged_out(id));
    EXPECT_EQ(c.several_blocks ? g_paging_statistics.out_several_blocks : g_paging_statistics.out_one_block, 1u);
    expectFields(resolved(id), value, c.payload, target);
    EXPECT_FALSE(paged_out(id));
    EXPECT_EQ(c.several_blocks ? g_paging_statistics.in_several_blocks : g_paging_statistics.in_one_block, 1u);
  }
}

// Pages 300 objects out and in ten times and changes a third of them each time. Rewritten images
// have to go back into their own slots, so the file may not grow after the first cycle.
TEST_F(ObjectPagingTest, CyclingObjectsReusesTheirSpaceAndKeepsChanges) {
  constexpr int kObjects = 300;
  constexpr int kCycles = 10;
  // Values of five digits throughout, so that a changed image keeps its size.
  constexpr int32_t kBase = 10000;
  for (int i = 0; i < kObjects; ++i) add(kBase + i, 40 + i % 90);
  int64_t end_after_first = -1;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    // The pager may have taken some objects out already (every thousandth close trims it):
    // each is resolved first.
    for (ObjectId id : ids_) ASSERT_EQ(page_out_object(resolved(id), 1), 1);
    // By now every object has its slot, so this length is the mark that later cycles may not pass.
    if (cycle == 0) end_after_first = page_file_end(kObjectImageFile);
    for (int i = 0; i < kObjects; ++i) {
      // Every third object changes each cycle: its image must be written again, in its own slot.
      const int32_t value = kBase + i + (i % 3 == 0 ? 1000 * (cycle + 1) : 0);
      // The object must hold what the cycle before gave it: in cycle 2 object 3 comes back as
      // 12003 and is then changed to 13003. The largest value, for object 297 in the last cycle,
      // is 10000 + 297 + 10000 = 20297, still five digits.
      expectFields(resolved(ids_[i]), kBase + i + (i % 3 == 0 ? 1000 * cycle : 0), 40 + i % 90, ObjectId());
      if (i % 3 == 0) change(ids_[i], value);
    }
  }
  EXPECT_EQ(page_file_end(kObjectImageFile), end_after_first);
  // A bound on the average slot: 300 objects must fit in less than 76800 bytes.
  EXPECT_LT(end_after_first, static_cast<int64_t>(kObjects) * 256);
}

// Both groups use values of three digits and payloads of 200 bytes, so their images are equally
// long and the new ones fit the freed slots exactly.
TEST_F(ObjectPagingTest, ErasedObjectsGiveTheirSlotsToNewImages) {
  for (int i = 0; i < 50; ++i) add(100 + i, 200);
  for (ObjectId id : ids_) ASSERT_EQ(page_out_object(resident(id), 1), 1);
  const int64_t end = page_file_end(kObjectImageFile);
  // Drops the images without loading the objects. Their entries can no longer be brought back
  // after this.
  for (ObjectId id : ids_) discard_paged_image(final_id_entry(id.entry()));
  EXPECT_EQ(paged_image_count(), 0u);
  EXPECT_EQ(page_file_free_slot_count(), 50u);
  std::vector<ObjectId> fresh;
  for (int i = 0; i < 50; ++i) fresh.push_back(add(200 + i, 200));
  for (ObjectId id : fresh) ASSERT_EQ(page_out_object(resident(id), 1), 1);
  // The same end as before shows that the 50 new images went into the 50 free slots and none was
  // appended.
  EXPECT_EQ(page_file_end(kObjectImageFile), end);
  for (int i = 0; i < 50; ++i) expectFields(resolved(fresh[i]), 200 + i, 200, ObjectId());
  // add has put the new ids behind the old ones, whose images are gone; TearDown may see only
  // those that can still be loaded.
  ids_ = fresh;
}

// A refusal must answer 0, leave the same implementation at the same address and create no image.
// Each reason gets a fresh object, so one case cannot hide another.
TEST_F(ObjectPagingTest, ObjectsThatMayNotPageStayResidentAndUntouched) {
  enum Refusal { kDisabled, kOpen, kLocked, kNotPageable };
  for (Refusal refusal : {kDisabled, kOpen, kLocked, kNotPageable}) {
    SCOPED_TRACE(refusal);
    const ObjectId id = add(7, 30);
    PagingSampleImpl* impl = resident(id);
    DbObjectFacade* opened = nullptr;
    if (refusal == kDisabled) set_paging_disabled(1);
    if (refusal == kOpen) {
      ASSERT_EQ(open_object(&opened, id, 0, 0), StatusOk);
    }
    if (refusal == kLocked) lock_id_entry(id.entry());
    if (refusal == kNotPageable) impl->clearFlags(kObjPageable);
    EXPECT_EQ(page_out_object(impl, 1), 0);
    EXPECT_EQ(resident(id), impl);
    EXPECT_EQ(paged_image_count(), 0u);
    // The reasons are lifted before the next pass: the paging switch is global, and an opening or
    // a lock left behind would stay on the object until the database goes.
    if (refusal == kDisabled) set_paging_disabled(0);
    if (refusal == kOpen) opened->close();
    if (refusal == kLocked) unlock_id_entry(id.entry());
    expectFields(resident(id), 7, 30, ObjectId());
  }
}

TEST_F(ObjectPagingTest, FullDiskIsAskedAboutAndLeavesTheObjectInMemory) {
  // The page file's own descriptor is needed, so that another file can be put under it without the
  // page file service noticing.
  const int fd = descriptor_of(page_file_name(kObjectImageFile));
  ASSERT_GE(fd, 0);
  // A second descriptor keeps the real page file open while fd points elsewhere, and is used to
  // put it back.
  const int saved = dup(fd);
  // Writes to /dev/full fail with the error for a full disk, which gives the condition without
  // filling one.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  // From here on the service writes to /dev/full through the descriptor number it already holds.
  ASSERT_EQ(dup2(full, fd), fd);
  g_disk_full_questions = 0;
  set_retry_answer_hook(answer_no_and_count);
  const ObjectId id = add(5, 300);
  PagingSampleImpl* impl = resident(id);
  EXPECT_EQ(page_out_object(impl, 1), 0);
  EXPECT_GE(g_disk_full_questions, 1);
  EXPECT_EQ(resident(id), impl);
  // Storage state 0 means the entry names no image at all, so the failed write left nothing half
  // recorded.
  EXPECT_EQ(final_id_entry(id.entry())->flags & kIdStorageMask, 0);
  EXPECT_EQ(paged_image_count(), 0u);
  // Once the disk has room again the same object pages out and back.
  ASSERT_EQ(dup2(saved, fd), fd);
  ::close(saved);
  ::close(full);
  // The object that was refused is used again, which shows that the failure did not spoil it for
  // paging.
  ASSERT_EQ(page_out_object(impl, 1), 1);
  expectFields(resolved(id), 5, 300, ObjectId());
}

TEST_F(ObjectPagingTest, DamagedImageIsRefusedAndTheIdStaysPagedOut) {
  const ObjectId id = add(3, 64);
  ASSERT_EQ(page_out_object(resident(id), 1), 1);
  // For an object that is out, target is a number with two tag bits at the bottom and the file
  // offset above them: offset 4096 is held as 16384 plus the tags.
  const auto tagged = reinterpret_cast<uintptr_t>(final_id_entry(id.entry())->target);
  // The offset tag is set and the link tag is not, so the position belongs to page file 0, where
  // the bytes are changed below.
  ASSERT_EQ(tagged & (kTaggedFileOffset | kTaggedLinkFile), kTaggedFileOffset);
  const int64_t offset = static_cast<int64_t>(tagged >> 2);
  uint8_t byte = 0;
  // Lands in the image's data, five bytes after the block header, so it is the contents and not
  // the header that are damaged.
  ASSERT_EQ(page_file_read(kObjectImageFile, &byte, offset + kPageBlockHeaderBytes + 5, 1), 1);
  byte ^= 0x40;
  // page_file_write answers the offset it wrote at, whereas the read above answers 1 for success.
  ASSERT_EQ(page_file_write(kObjectImageFile, &byte, offset + kPageBlockHeaderBytes + 5, 1), offset + kPageBlockHeaderBytes + 5);
  DbObjectFacade* object = nullptr;
  EXPECT_EQ(resolve_id(id.entry(), &object), StatusPageInFailed);
  EXPECT_EQ(object, nullptr);
  EXPECT_TRUE(paged_out(id));
  // The same bit flipped again restores the byte. The load that follows must succeed, since the
  // refusal left the entry still naming the image.
  byte ^= 0x40;
  ASSERT_GE(page_file_write(kObjectImageFile, &byte, offset + kPageBlockHeaderBytes + 5, 1), 0);
  expectFields(resolved(id), 3, 64, ObjectId());
}

TEST_F(ObjectPagingTest, PageFilesArePrivateAndGoAtModuleEnd) {
  std::vector<std::string> names;
  for (int file : {kObjectImageFile, kDisplayLinkFile}) {
    ASSERT_NE(page_file_name(file), nullptr);
    // Copied, because the names are needed after module_end, when the service's own strings need
    // not exist any more.
    names.emplace_back(page_file_name(file));
    struct stat st;
    // lstat does not follow a symbolic link, so a link in the file's place would fail the check
    // for a regular file. Mode 0600 lets only the owner read or write.
    ASSERT_EQ(::lstat(names.back().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // The database goes before the module whose paging it uses, and db_ is cleared so that it no
  // longer names a deleted object.
  delete_runtime_object(db_);
  db_ = nullptr;
  module_end();
  for (const std::string& name : names) {
    struct stat st;
    EXPECT_NE(::lstat(name.c_str(), &st), 0) << name;
  }
  EXPECT_EQ(g_paging_enabled, 0);
  // The entries went with the database; TearDown would otherwise follow dead ids.
  ids_.clear();
  module_start();
}


// ---- Images in the page heap, display links, a large drawing under a memory budget ----------

RuntimeClass* g_paging_entity_class = nullptr;

// An entity with the sample's fields; its display link pages with it.
class PagingEntityImpl : public EntityImpl {
 public:
  static constexpr const char* kClassName = "PagingEntitySample";
  static constexpr const char* kRecordName = "PAGING_ENTITY_SAMPLE";
  explicit PagingEntityImpl(DbObjectFacade* facade) : EntityImpl(facade) {}
  // Only the value and the name are filed here. The display link is no part of the body, so its
  // bytes are checked on their own by expectEntity.
  Status writeBinaryBody(Serializer* s) override {
    s->writeInt32(value);
    return s->writeString(name.c_str());
  }
  Status readBinaryBody(Serializer* s) override {
    s->readInt32(&value);
    char* text = nullptr;
    if (s->readString(&text) == StatusOk) name = text ? text : "";
    module_free(text);
    return s->status();
  }
  int32_t value = 0;
  std::string name;
};
using PagingEntityFacade = testing::SampleFacade<PagingEntityImpl, &g_paging_entity_class>;

// The bytes an object files in the page-file kind: the image to compare before and after.
std::vector<uint8_t> filed_image(ObjectId id) {
  // Opening for read loads a paged-out object, so taking an image also exercises the way in.
  DbObjectFacade* object = nullptr;
  EXPECT_EQ(open_object(&object, id, 0, 0), StatusOk);
  if (!object) return {};
  BlockMemorySerializer s(handle_table_of_id(final_id_entry(id.entry())), nullptr);
  s.setNullErased(0);
  object->writeBinary(&s);
  EXPECT_EQ(s.status(), StatusOk);
  std::vector<uint8_t> bytes;
  for (int32_t i = 0; i < s.stream().blockCount(); ++i) {
    const int32_t start = i * s.stream().blockSize();
    // The last block is only partly filled: a length of 2500 in blocks of 1000 gives 1000, 1000
    // and 500. A block beyond the length gives 0 or less and ends the loop.
    const int32_t n = std::min(s.stream().blockSize(), s.length() - start);
    if (n <= 0) break;
    bytes.insert(bytes.end(), s.stream().blockAt(i), s.stream().blockAt(i) + n);
  }
  object->close();
  return bytes;
}

// Adds entities with display links to the samples, and a closer view of where an image lives. The
// tests here follow images between page file, page heap and drawing.
class ObjectPagingMoreTest : public ObjectPagingTest {
 protected:
  void TearDown() override {
    // The limits are global, so the tight ones of the large drawing do not carry over to other
    // tests.
    set_object_heap_limits(0, 0);
    ObjectPagingTest::TearDown();
  }
  // The states the tests tell apart are 0 for no image, 1 for a record in the drawing file, 2 for
  // an image in a page file and 3 for one held in the page heap.
  static int storage(ObjectId id) { return final_id_entry(id.entry())->flags & kIdStorageMask; }
  static bool resident_entry(ObjectId id) { return (final_id_entry(id.entry())->flags & kIdResident) != 0; }
  // Valid only for a resident object: the target is taken as a pointer without a test of the flag.
  static ObjectHeader* header_of(ObjectId id) {
    return object_header_of(static_cast<DbObjectFacade*>(final_id_entry(id.entry())->target)->persistentImpl());
  }

  // A closed, pageable entity with a long display link whose words are set.
  ObjectId addEntity(int32_t value) {
    // The class is registered once and the global remembers it for later tests.
    if (!g_paging_entity_class) {
      g_paging_entity_class = register_runtime_class(PagingEntityImpl::kClassName, "DbObjectFacade", 0,
                                                     create_facade<PagingEntityFacade>, PagingEntityImpl::kRecordName,
                                                     PagingEntityImpl::kClassName);
      resolve_runtime_classes();
    }
    // The number belongs to the registry and not to the class, so it is checked on every call and
    // not only at the first registration.
    if (registry()->numberOf(g_paging_entity_class) <= 0) registry()->addClassWithNextNumber(g_paging_entity_class);
    auto* object = static_cast<DbObjectFacade*>(create_facade<PagingEntityFacade>());
    EXPECT_NE(object, nullptr);
    auto* impl = static_cast<PagingEntityImpl*>(object->persistentImpl());
    impl->value = value;
    impl->name = "entity " + std::to_string(value);
    LongDisplayLink* link = new_long_link();
    EXPECT_NE(link, nullptr);
    // The words differ for each entity, so a link returned to the wrong one shows: value 40 gives
    // 1040, 121 and 0xA5A50028.
    link->sheet_position = 1000u + static_cast<uint32_t>(value);
    link->word2 = 3u * static_cast<uint32_t>(value) | 1u;
    link->word3 = 0xA5A50000u | static_cast<uint32_t>(value);
    impl->attachDisplayLink(link);
    impl->setFlags(kObjPageable);
    ObjectId id;
    EXPECT_EQ(database_impl_of(db_)->addObject(&id, object), StatusOk);
    EXPECT_EQ(object->close(), StatusOk);
    ids_.push_back(id);
    return id;
  }
  static void expectEntity(ObjectId id, int32_t value, const std::vector<uint8_t>& link_bytes) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(resolve_id(id.entry(), &object), StatusOk);
    ASSERT_NE(object, nullptr);
    auto* impl = static_cast<PagingEntityImpl*>(object->persistentImpl());
    EXPECT_EQ(impl->value, value);
    EXPECT_EQ(impl->name, "entity " + std::to_string(value));
    // linkBytes reads through this pointer, so a null link must stop the check here.
    ASSERT_NE(impl->displayEntry(), nullptr);
    EXPECT_EQ(linkBytes(impl), link_bytes);
  }
  // Copies the bytes of the link that paging carries. A copy is needed because the link leaves
  // memory together with its object.
  static std::vector<uint8_t> linkBytes(PersistentObject* impl) {
    const DisplayLink* link = static_cast<EntityImpl*>(impl)->displayEntry();
    const auto* p = reinterpret_cast<const uint8_t*>(link);
    return std::vector<uint8_t>(p, p + link_paged_size(link));
  }
};

TEST_F(ObjectPagingMoreTest, UnchangedImagesStayInThePageHeapUntilItIsPagedDown) {
  // Twenty images of 2 to 4 KB: more than the page heap may keep at the lowest threshold.
  auto payload = [](int i) { return static_cast<size_t>(2000 + 100 * i); };
  std::vector<ObjectId> ids;
  for (int i = 0; i < 20; ++i) ids.push_back(add(500 + i, payload(i)));
  for (ObjectId id : ids) ASSERT_EQ(page_out_object(resident(id), 1), 1);
  EXPECT_EQ(paged_image_count(), 20u);
  // The counters start from zero here, after the first page-outs, so they count only the reads
  // that follow.
  reset_paging_statistics();
  // The first read brings the images of its 16 KB chunk into the page heap with it.
  expectFields(resolved(ids[0]), 500, payload(0), ObjectId());
  EXPECT_EQ(g_paging_statistics.in_one_block, 1u);
  size_t neighbours = 0;
  for (int i = 1; i < 20; ++i) neighbours += storage(ids[i]) == 3 ? 1 : 0;
  // The payloads of the first six images take 13500 bytes, so a chunk of 16 KB holds several
  // neighbours besides the one asked for; three is a loose lower bound.
  EXPECT_GE(neighbours, 3u);
  for (int i = 1; i < 20; ++i) expectFields(resolved(ids[i]), 500 + i, payload(i), ObjectId());
  // Read back from page file 0 a chunk at a time, each image stays in the page heap, owned by
  // its object's header.
  EXPECT_EQ(g_paging_statistics.in_one_block + g_paging_statistics.in_no_block, 20u);
  EXPECT_LT(g_paging_statistics.in_one_block, 20u - neighbours + 1);
  EXPECT_EQ(cached_image_count(), 20u);
  reset_paging_statistics();
  for (ObjectId id : ids) EXPECT_EQ(header_of(id)->image_state, kImageInBlock);
  // Nothing below may move this end: unchanged images are not written, and the changed one goes
  // back into its own slot.
  const int64_t end = page_file_end(kObjectImageFile);
  // Unchanged: paged out without a write, into storage state 3, and in again from memory.
  for (ObjectId id : ids) ASSERT_EQ(page_out_object(resident(id), 1), 1);
  for (ObjectId id : ids) EXPECT_EQ(storage(id), 3);
  EXPECT_EQ(g_paging_statistics.out_one_block, 0u) << "nothing was written";
  for (int i = 0; i < 20; ++i) expectFields(resolved(ids[i]), 500 + i, payload(i), ObjectId());
  EXPECT_EQ(g_paging_statistics.in_no_block, 20u);
  // Paged out once more, then the page heap goes down below the threshold: the images dropped
  // name their slots on disk again, the others stay in memory.
  for (ObjectId id : ids) ASSERT_EQ(page_out_object(resident(id), 1), 1);
  // The argument 0 asks for the lowest threshold, which is not itself zero; hence the comparison
  // with paging_threshold() and not with 0.
  set_paging_threshold(0);
  EXPECT_LE(heap_used_bytes(page_heap()), paging_threshold());
  EXPECT_LT(cached_image_count(), 20u);
  size_t on_disk = 0;
  for (ObjectId id : ids) {
    EXPECT_TRUE(storage(id) == 2 || storage(id) == 3);
    on_disk += storage(id) == 2 ? 1 : 0;
  }
  // Each image is in exactly one of the two places, so the dropped ones and the kept ones add up
  // to 20.
  EXPECT_EQ(on_disk, 20u - cached_image_count());
  for (int i = 0; i < 20; ++i) expectFields(resolved(ids[i]), 500 + i, payload(i), ObjectId());
  EXPECT_EQ(page_file_end(kObjectImageFile), end);
  // A changed object drops its copy in memory and is written again in its own slot.
  change(ids[3], 503);
  ASSERT_EQ(page_out_object(resident(ids[3]), 1), 1);
  EXPECT_EQ(storage(ids[3]), 2);
  expectFields(resolved(ids[3]), 503, payload(3), ObjectId());
  EXPECT_EQ(page_file_end(kObjectImageFile), end);
}

TEST_F(ObjectPagingMoreTest, DisplayLinksPageThroughPageFileOneAndComeBackWhole) {
  std::vector<ObjectId> ids;
  std::vector<std::vector<uint8_t>> links;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(addEntity(40 + i));
    // Taken while the entity is resident, since linkBytes needs the live link.
    links.push_back(linkBytes(resident_impl(ids.back())));
  }
  reset_paging_statistics();
  for (ObjectId id : ids) ASSERT_EQ(page_out_object(resident_impl(id), 1), 1);
  EXPECT_EQ(g_paging_statistics.out_with_link, 3u);
  // The links wait in page file 1's heap; writing its segments out puts them in one chunk.
  for (ObjectId id : ids) EXPECT_EQ(storage(id), 3);
  // The result is the number of segments written; the three small links share one.
  EXPECT_EQ(flush_page_segments(kDisplayLinkFile), 1u);
  std::vector<uintptr_t> tagged;
  for (ObjectId id : ids) {
    ASSERT_EQ(storage(id), 2);
    // Both tags are set, unlike a sample's position, because the entry names the link's place in
    // page file 1.
    tagged.push_back(reinterpret_cast<uintptr_t>(final_id_entry(id.entry())->target));
    EXPECT_EQ(tagged.back() & (kTaggedLinkFile | kTaggedFileOffset), kTaggedLinkFile | kTaggedFileOffset);
    // The first shift drops the tag bits and the second leaves the chunk number: offsets 4096 to
    // 8191 all give 1.
    EXPECT_EQ(tagged.back() >> 2 >> 12, tagged.front() >> 2 >> 12) << "one 4 KB chunk";
  }
  // Reading one back brings the other links of its chunk into the page heap with it.
  expectEntity(ids[0], 40, links[0]);
  EXPECT_EQ(g_paging_statistics.in_with_link, 1u);
  EXPECT_EQ(storage(ids[1]), 3);
  EXPECT_EQ(storage(ids[2]), 3);
  // Paging the page heap down sends those links back to page file 1. Images read back fill the
  // page heap past the threshold first.
  std::vector<ObjectId> fillers;
  for (int i = 0; i < 12; ++i) fillers.push_back(add(900 + i, 3000));
  for (ObjectId id : fillers) ASSERT_EQ(page_out_object(resident(id), 1), 1);
  for (int i = 0; i < 12; ++i) expectFields(resolved(fillers[i]), 900 + i, 3000, ObjectId());
  // Twelve payloads of 3000 bytes make 36000, more than 0x6000, which is 24576. Without this
  // excess the lower threshold would have nothing to send out.
  ASSERT_GT(heap_used_bytes(page_heap()), size_t{0x6000});
  set_paging_threshold(0);
  EXPECT_EQ(storage(ids[1]), 2);
  EXPECT_EQ(storage(ids[2]), 2);
  expectEntity(ids[1], 41, links[1]);
  expectEntity(ids[2], 42, links[2]);
  // The counters run on from the reset before the first page-out: one load earlier and two just
  // now.
  EXPECT_EQ(g_paging_statistics.in_with_link, 3u);
  // Paged out and in again, the same link and fields.
  for (ObjectId id : ids) ASSERT_EQ(page_out_object(resident_impl(id), 1), 1);
  for (int i = 0; i < 3; ++i) expectEntity(ids[i], 40 + i, links[i]);
}

// Paging out only puts the link into the page heap; the write comes later, with the flush. A
// failure there must leave the link where it is, ready to be loaded from memory.
TEST_F(ObjectPagingMoreTest, FullDiskWhileWritingLinksLeavesThemInMemory) {
  const ObjectId id = addEntity(7);
  const std::vector<uint8_t> link = linkBytes(resident_impl(id));
  ASSERT_EQ(page_out_object(resident_impl(id), 1), 1);
  const int fd = descriptor_of(page_file_name(kDisplayLinkFile));
  ASSERT_GE(fd, 0);
  const int saved = dup(fd);
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  ASSERT_EQ(dup2(full, fd), fd);
  g_disk_full_questions = 0;
  set_retry_answer_hook(answer_no_and_count);
  // No segment counts as written when the disk refuses it.
  EXPECT_EQ(flush_page_segments(kDisplayLinkFile), 0u);
  EXPECT_GE(g_disk_full_questions, 1);
  EXPECT_EQ(storage(id), 3) << "the link stays in its block";
  ASSERT_EQ(dup2(saved, fd), fd);
  ::close(saved);
  ::close(full);
  expectEntity(id, 7, link);
}

// An address in the file would be meaningless once the entry or object had moved, so references
// are written as handles and turned back into ids on loading.
TEST_F(ObjectPagingMoreTest, ImageOnDiskNamesObjectsByHandleNeverByAddress) {
  const ObjectId target = add(1, 4);
  const ObjectId id = add(2, 40, target);
  ASSERT_EQ(page_out_object(resident(id), 1), 1);
  const auto tagged = reinterpret_cast<uintptr_t>(final_id_entry(id.entry())->target);
  const int64_t offset = static_cast<int64_t>(tagged >> 2);
  std::vector<uint8_t> block(kPageBlockHeaderBytes);
  // The header is read first because it holds the length of the data. The call answers 1 for
  // success, not a byte count.
  ASSERT_EQ(page_file_read(kObjectImageFile, block.data(), offset, block.size()), 1);
  // The length is a 16-bit number with the low byte first: bytes 0x2C and 0x01 give 300.
  const size_t length = block[0] | (block[1] << 8);
  block.resize(kPageBlockHeaderBytes + length);
  ASSERT_EQ(page_file_read(kObjectImageFile, block.data() + kPageBlockHeaderBytes, offset + kPageBlockHeaderBytes, length), 1);
  // The owner word is the entry's handle, little-endian.
  const Handle64 own = id_entry_handle(final_id_entry(id.entry()));
  uint64_t owner = 0;
  // Runs from the highest byte, block[23], down to block[16], so the first byte in the file ends
  // up lowest.
  for (int i = 7; i >= 0; --i) owner = owner << 8 | block[16 + i];
  EXPECT_EQ(owner, (uint64_t{own.highWord()} << 32) | own.lowWord());
  // No address of an entry or object appears in the bytes.
  const uintptr_t addresses[] = {reinterpret_cast<uintptr_t>(target.entry()), reinterpret_cast<uintptr_t>(id.entry()),
                                 reinterpret_cast<uintptr_t>(final_id_entry(target.entry())->target)};
  // The bytes are searched at every position, since an address could stand in the image unaligned.
  for (uintptr_t address : addresses) {
    uint8_t bytes[sizeof address];
    std::memcpy(bytes, &address, sizeof address);
    EXPECT_EQ(std::search(block.begin(), block.end(), bytes, bytes + sizeof bytes), block.end());
  }
  // The reference to target must still come back as the same id, so the handle in the file was
  // enough.
  expectFields(resolved(id), 2, 40, target);
}

// One byte of the block is changed at a time and put back before the next, so each position has to
// be caught by itself. After every refusal the entry's flags and target must be as they were.
TEST_F(ObjectPagingMoreTest, DamagedImageBlocksAreRefusedAndLeaveTheIdAsItWas) {
  // Byte positions in the block on disk: a data byte, the length, the next word, the slot word,
  // the flags and the owner's handle.
  const size_t positions[] = {kPageBlockHeaderBytes + 9, 0, 4, 9, 12, 16};
  const ObjectId id = add(11, 90);
  ASSERT_EQ(page_out_object(resident(id), 1), 1);
  IdEntry* entry = final_id_entry(id.entry());
  const uint16_t flags = entry->flags;
  void* const target = entry->target;
  const int64_t offset = static_cast<int64_t>(reinterpret_cast<uintptr_t>(target) >> 2);
  for (size_t at : positions) {
    SCOPED_TRACE(at);
    uint8_t byte = 0;
    ASSERT_EQ(page_file_read(kObjectImageFile, &byte, offset + static_cast<int64_t>(at), 1), 1);
    const uint8_t flipped = static_cast<uint8_t>(byte ^ 0x11);
    ASSERT_GE(page_file_write(kObjectImageFile, &flipped, offset + static_cast<int64_t>(at), 1), 0);
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(resolve_id(id.entry(), &object), StatusPageInFailed);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(entry->flags, flags);
    EXPECT_EQ(entry->target, target);
    // A refused block may not stay in the page heap, or the next load would be served from the
    // damaged copy without reading the file.
    EXPECT_EQ(cached_image_count(), 0u);
    ASSERT_GE(page_file_write(kObjectImageFile, &byte, offset + static_cast<int64_t>(at), 1), 0);
  }
  expectFields(resolved(id), 11, 90, ObjectId());
}

TEST_F(ObjectPagingMoreTest, DamagedLinkInPageFileOneIsRefusedAndLeavesTheIdAsItWas) {
  const ObjectId id = addEntity(21);
  const std::vector<uint8_t> link = linkBytes(resident_impl(id));
  ASSERT_EQ(page_out_object(resident_impl(id), 1), 1);
  // Without the flush the link would still be in memory, state 3, and the entry would hold no file
  // offset to damage.
  ASSERT_EQ(flush_page_segments(kDisplayLinkFile), 1u);
  IdEntry* entry = final_id_entry(id.entry());
  const uint16_t flags = entry->flags;
  void* const target = entry->target;
  const int64_t offset = static_cast<int64_t>(reinterpret_cast<uintptr_t>(target) >> 2);
  // A byte of the link itself, and of the owner's handle.
  for (size_t at : {kPageBlockHeaderBytes + 2, size_t{17}}) {
    SCOPED_TRACE(at);
    uint8_t byte = 0;
    ASSERT_EQ(page_file_read(kDisplayLinkFile, &byte, offset + static_cast<int64_t>(at), 1), 1);
    const uint8_t flipped = static_cast<uint8_t>(byte ^ 0x24);
    ASSERT_GE(page_file_write(kDisplayLinkFile, &flipped, offset + static_cast<int64_t>(at), 1), 0);
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(resolve_id(id.entry(), &object), StatusPageInFailed);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(entry->flags, flags);
    EXPECT_EQ(entry->target, target);
    ASSERT_GE(page_file_write(kDisplayLinkFile, &byte, offset + static_cast<int64_t>(at), 1), 0);
  }
  expectEntity(id, 21, link);
}

TEST_F(ObjectPagingMoreTest, UnchangedObjectsOfADrawingGoBackToTheirRecords) {
  // A drawing of samples, saved and opened again: its objects load from the file on use.
  auto make_database = [] { return new (object_new(sizeof(DatabaseFacade))) DatabaseFacade(0); };
  DatabaseFacade* saved = make_database();
  ASSERT_EQ(saved->databaseImpl()->setUp(0), StatusOk);
  // The ids end with the first database, but handles are saved with the objects and find them
  // again after the file is opened.
  std::vector<Handle64> handles;
  for (int i = 0; i < 8; ++i) {
    auto* object = static_cast<Facade*>(create_facade<Facade>());
    PagingSampleImpl* impl = sample_of(object);
    impl->value = 700 + i;
    impl->real = impl->value * 0.5;
    impl->name = "sample " + std::to_string(impl->value);
    // The payloads grow from 40 bytes to 2140, so the records have different lengths.
    impl->payload.assign(40 + 300 * static_cast<size_t>(i), static_cast<uint8_t>(i));
    ObjectId id;
    ASSERT_EQ(saved->databaseImpl()->addObject(&id, object), StatusOk);
    ASSERT_EQ(object->close(), StatusOk);
    handles.push_back(id_entry_handle(id.entry()));
  }
  const std::string path = tempPath("paged.trd");
  ASSERT_EQ(saved->databaseImpl()->saveToPath(path.c_str(), 1), StatusOk);
  delete_runtime_object(saved);
  DatabaseFacade* opened = make_database();
  ASSERT_EQ(opened->databaseImpl()->openFile(path.c_str(), 0, "rb"), StatusOk);
  auto id_of = [&](int i) { return ObjectId(opened->databaseImpl()->handleTable()->find(handles[static_cast<size_t>(i)])); };
  auto expect_sample = [&](int i) {
    PagingSampleImpl* impl = resolved(id_of(i));
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->value, 700 + i);
    EXPECT_EQ(impl->name, "sample " + std::to_string(700 + i));
    EXPECT_EQ(impl->payload, std::vector<uint8_t>(40 + 300 * static_cast<size_t>(i), static_cast<uint8_t>(i)));
  };

  const int64_t end = page_file_end(kObjectImageFile);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const ObjectId id = id_of(i);
    // Read before the object is loaded: until then the target is the position of its record in the
    // drawing file, and loading replaces it with the object's address.
    const auto position = reinterpret_cast<intptr_t>(final_id_entry(id.entry())->target);
    expect_sample(i);
    ASSERT_EQ(storage(id), 1);
    EXPECT_EQ(header_of(id)->image_state, kImageFromDrawing);
    // The header keeps the position while the entry is busy pointing at the object, so it can be
    // given back at page-out.
    EXPECT_EQ(header_of(id)->where, position);
    // page_out_object refuses an object without this flag, so it is set on the loaded
    // implementation first.
    resident_impl(id)->setFlags(kObjPageable);
    // Without letting the object go nothing changes; with it, the entry names its record again.
    ASSERT_EQ(page_out_object(resident_impl(id), 0), 1);
    EXPECT_TRUE(resident_entry(id));
    ASSERT_EQ(page_out_object(resident_impl(id), 1), 1);
    EXPECT_FALSE(resident_entry(id));
    EXPECT_EQ(storage(id), 1);
    EXPECT_EQ(reinterpret_cast<intptr_t>(final_id_entry(id.entry())->target), position);
    expect_sample(i);
  }
  EXPECT_EQ(page_file_end(kObjectImageFile), end) << "no image was written";
  EXPECT_EQ(paged_image_count(), 0u);

  // A changed object is no longer its record: it pages out to an image and comes back changed.
  const ObjectId changed = id_of(2);
  DbObjectFacade* object = nullptr;
  ASSERT_EQ(open_object(&object, changed, 1, 0), StatusOk);
  ASSERT_EQ(object->beginModify(1, 1), StatusOk);
  sample_of(object)->value = 9999;
  // The change makes the record in the drawing outdated. Going back to it would lose the 9999, so
  // the object needs an image of its own.
  ASSERT_EQ(object->close(), StatusOk);
  resident_impl(changed)->setFlags(kObjPageable);
  ASSERT_EQ(page_out_object(resident_impl(changed), 1), 1);
  EXPECT_EQ(storage(changed), 2);
  EXPECT_GT(page_file_end(kObjectImageFile), end);
  PagingSampleImpl* back = resolved(changed);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->value, 9999);
  EXPECT_EQ(back->name, "sample 702");

  // Once detached from its file, an object read from it pages out to an image as well.
  ASSERT_EQ(opened->databaseImpl()->detachFromFile(), StatusOk);
  const ObjectId detached = id_of(5);
  resolved(detached);
  resident_impl(detached)->setFlags(kObjPageable);
  ASSERT_EQ(page_out_object(resident_impl(detached), 1), 1);
  EXPECT_EQ(storage(detached), 2);
  expect_sample(5);
  // The objects of this database were not entered in ids_, so TearDown does not look for them.
  delete_runtime_object(opened);
}

TEST_F(ObjectPagingMoreTest, LargeDrawingPagesDownAndInUnderASmallMemoryBudget) {
  constexpr int kObjects = 100000;
  // The object heap may hold about a twentieth of the drawing at a time.
  set_object_heap_limits(512 * 1024, 256 * 1024);
  std::vector<std::vector<uint8_t>> images;
  images.reserve(kObjects);
  ObjectId previous;
  for (int i = 0; i < kObjects; ++i) {
    // Each sample refers to the one before it, except that every tenth refers to nothing, so most
    // images carry a reference to an object that is itself likely to be paged out.
    const ObjectId id = add(i, 8 + i % 48, i % 10 == 0 ? ObjectId() : previous);
    previous = id;
  }
  const size_t after_adding = paged_image_count();
  EXPECT_GT(after_adding, static_cast<size_t>(kObjects) * 9 / 10) << "most of the drawing was paged out";
  // The bound is twice the 512 KB limit, because the heap is trimmed only now and then and may run
  // over in between.
  EXPECT_LE(heap_used_bytes(g_object_heap), size_t{1024 * 1024});
  // Each call loads one object and closes it again, so the whole drawing passes through the small
  // heap while the copies are kept outside it.
  for (ObjectId id : ids_) images.push_back(filed_image(id));
  // Every object comes back with the image it had, several times over, with changes between.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kObjects; ++i) {
      const std::vector<uint8_t> now = filed_image(ids_[i]);
      if (now != images[i]) {
        ADD_FAILURE() << "object " << i << " changed in round " << round;
        return;
      }
    }
    // The start moves with the round, so the second round changes 1, 98, 195 and so on, not the
    // objects of the first.
    for (int i = round; i < kObjects; i += 97) {
      // Object 97 becomes 1000097, so its name gains five characters and its image outgrows the
      // old size. The new image is recorded at once, and the second round checks the changes of
      // the first against it.
      change(ids_[i], i + 1000000 * (round + 1));
      images[i] = filed_image(ids_[i]);
    }
    EXPECT_LE(heap_used_bytes(g_object_heap), size_t{1024 * 1024});
    EXPECT_GT(paged_image_count(), static_cast<size_t>(kObjects) * 9 / 10);
  }
  // The database's end drops the images of what is still paged out.
  ids_.clear();
}

}  // namespace
}  // namespace tracery
