// Objects of a database paged out to page file 0 and back through their ids.
#include <gtest/gtest.h>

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
#include "objectdb/class_name_registry.h"
#include "objectdb/database_impl.h"
#include "objectdb/id_entry.h"
#include "objectdb/impl_dispatcher.h"
#include "objectdb/module_memory.h"
#include "objectdb/object_heap.h"
#include "objectdb/object_module.h"
#include "objectdb/persistent_object.h"
#include "platform/page_file_service.h"
#include "serialization/serializer.h"
#include "sample_database.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// Builds sample objects in a test database, pages them out and resolves their ids, then compares
// fields, file size and counters. The fixture's add fills a closed object from one number,
// page_out_object moves it to the page file, and resolved brings it back through its id entry, so
// that expectFields can check it against the same number. The id entry is the state these steps
// share: its flags tell whether its target is a live object or a place in the file. An object must
// be closed before it can go out, and ids_ must hold ids that can still be resolved when TearDown
// runs.
RuntimeClass* g_paging_sample_class = nullptr;

// An object with a field of each kind a paged image must carry: numbers, a text, a reference to
// another object and a byte block whose size sets the image's size.
class PagingSampleImpl : public PersistentObject {
 public:
  static constexpr const char* kClassName = "PagingSample";
  static constexpr const char* kRecordName = "PAGING_SAMPLE";
  explicit PagingSampleImpl(DbObjectFacade* facade) : PersistentObject(facade) {}
  Status writeBinaryBody(Serializer* s) override {
    // readBinaryBody must take the fields in this same order; a field added on one side alone
    // would shift what the other side reads after it.
    s->writeInt32(value);
    s->writeReal(real);
    s->writeString(name.c_str());
    s->writeWeakRef(&other);
    testing::write_sample_payload(s, payload);
    return s->status();
  }
  Status readBinaryBody(Serializer* s) override {
    s->readInt32(&value);
    s->readReal(&real);
    // The text arrives in a buffer that module_free releases here. A failed read leaves name as it
    // was, and a null text becomes an empty name.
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

PagingSampleImpl* sample_of(DbObjectFacade* object) {
  return static_cast<PagingSampleImpl*>(object->persistentImpl());
}

// The descriptor of the open file that names path; -1 when none does.
int descriptor_of(const char* path) {
  // On Linux this directory holds one symbolic link per open descriptor, named by its number and
  // pointing at the open file.
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1;
  while (dirent* item = readdir(dir)) {
    // readlink writes no terminating zero, so the buffer is zeroed and is one byte longer than the
    // count readlink may fill.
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
// Answers 0 to whatever is asked, but counts only the questions about a full disk.
int answer_no_and_count(int kind, const char*) {
  if (kind == kRetryDiskFull) ++g_disk_full_questions;
  return 0;
}

class ObjectPagingTest : public testing::SampleDatabaseTest<PagingSampleImpl, &g_paging_sample_class> {
 protected:
  void SetUp() override {
    SampleDatabaseTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with paging
    // off.
    ASSERT_EQ(g_paging_enabled, 1);
  }
  void TearDown() override {
    // Paged-out objects are brought back so that the database deletes every one of them.
    for (ObjectId id : ids_) {
      DbObjectFacade* object = nullptr;
      if (!(final_id_entry(id.entry())->flags & kIdResident)) resolve_id(id.entry(), &object);
    }
    set_retry_answer_hook(nullptr);
    SampleDatabaseTest::TearDown();
  }

  // A closed, pageable sample with its fields set.
  ObjectId add(int32_t value, size_t payload_bytes, ObjectId other = ObjectId()) {
    auto* object = static_cast<Facade*>(create_facade<Facade>());
    EXPECT_NE(object, nullptr);
    PagingSampleImpl* impl = sample_of(object);
    // The fields other than the reference and the payload's size follow from value, so
    // expectFields can rebuild them from that number. Half of a 32-bit integer is exact in a
    // double, which is why the real can be compared for equality.
    impl->value = value;
    impl->real = value * 0.5;
    impl->name = "sample " + std::to_string(value);
    impl->other = other;
    impl->payload.resize(payload_bytes);
    // The cast wraps at 256: with value 10 the bytes begin 10, 17, 24, and byte 36 is 262 - 256 =
    // 6.
    for (size_t i = 0; i < payload_bytes; ++i) impl->payload[i] = static_cast<uint8_t>(i * 7 + value);
    // Without this flag page_out_object returns 0 and the object stays in memory.
    impl->setFlags(kObjPageable);
    ObjectId id;
    EXPECT_EQ(database_impl_of(db_)->addObject(&id, object), StatusOk);
    EXPECT_EQ(object->close(), StatusOk);
    ids_.push_back(id);
    return id;
  }
  // Looks without paging anything in, and gives null for an object that is out. The flag has to be
  // tested before target is used, because a paged-out entry keeps a tagged file offset there
  // instead of a pointer.
  static PagingSampleImpl* resident(ObjectId id) {
    IdEntry* entry = final_id_entry(id.entry());
    if (!(entry->flags & kIdResident) || !entry->target) return nullptr;
    return sample_of(static_cast<DbObjectFacade*>(entry->target));
  }
  // Unlike resident, this brings a paged-out object back. The pointer may differ from the one held
  // before the page-out, so callers fetch it anew.
  static PagingSampleImpl* resolved(ObjectId id) {
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(resolve_id(id.entry(), &object), StatusOk);
    return object ? sample_of(object) : nullptr;
  }
  // Both conditions are needed: an object whose page-out failed is still resident, with storage
  // bits of 0.
  static bool paged_out(ObjectId id) {
    const IdEntry* entry = final_id_entry(id.entry());
    return !(entry->flags & kIdResident) && (entry->flags & kIdStorageMask) == 2;
  }
  // A fatal assertion here leaves only this helper, not the test that called it. The payload loop
  // stops at the first wrong byte, so a damaged 40000-byte block gives one failure rather than
  // thousands.
  static void expectFields(PagingSampleImpl* impl, int32_t value, size_t payload_bytes, ObjectId other) {
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->value, value);
    EXPECT_EQ(impl->real, value * 0.5);
    EXPECT_EQ(impl->name, "sample " + std::to_string(value));
    EXPECT_EQ(impl->other, other);
    ASSERT_EQ(impl->payload.size(), payload_bytes);
    for (size_t i = 0; i < payload_bytes; ++i)
      if (impl->payload[i] != static_cast<uint8_t>(i * 7 + value)) {
        ADD_FAILURE() << "payload byte " << i;
        return;
      }
  }
  // Rewrites the fields by the same formulas as add, but keeps the payload's length and the
  // reference. The closing matters: an object left open would be refused at the next page-out.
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

  // Filled by add and walked by TearDown, which resolves whatever is still out. A test that makes
  // ids unusable must take them off this list.
  std::vector<ObjectId> ids_;
};

TEST_F(ObjectPagingTest, ImagesOfEverySizeComeBackWithTheSameFields) {
  struct Case {
    size_t payload;
    bool several_blocks;
  };
  // The third payload leaves 200 bytes of a block for the other fields, so the image still fits in
  // one; 40000 bytes need several.
  const Case cases[] = {{0, false}, {100, false}, {kMaxPageBlockData - 200, false}, {40000, true}};
  const ObjectId target = add(1, 10);
  int32_t value = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    // Clearing the counters for each case lets the checks below expect exactly 1 for one trip out
    // and one trip in.
    reset_paging_statistics();
    const ObjectId id = add(++value, c.payload, target);
    ASSERT_EQ(page_out_object(resident(id)->publicObject()->persistentImpl(), 1), 1);
    EXPECT_TRUE(paged_out(id));
    EXPECT_EQ(c.several_blocks ? g_paging_statistics.out_several_blocks : g_paging_statistics.out_one_block, 1u);
    expectFields(resolved(id), value, c.payload, target);
    EXPECT_FALSE(paged_out(id));
    EXPECT_EQ(c.several_blocks ? g_paging_statistics.in_several_blocks : g_paging_statistics.in_one_block, 1u);
  }
}

TEST_F(ObjectPagingTest, CyclingObjectsReusesTheirSpaceAndKeepsChanges) {
  constexpr int kObjects = 300;
  constexpr int kCycles = 10;
  // Values of five digits throughout, so that a changed image keeps its size.
  constexpr int32_t kBase = 10000;
  // Payloads run from 40 to 129 bytes, so the slots being reused are not all of one size.
  for (int i = 0; i < kObjects; ++i) add(kBase + i, 40 + i % 90);
  int64_t end_after_first = -1;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    // The pager may have taken some objects out already (every thousandth close trims it):
    // each is resolved first.
    for (ObjectId id : ids_) ASSERT_EQ(page_out_object(resolved(id), 1), 1);
    // By now each of the 300 images has been written once, so this end is the mark that later
    // cycles must not pass.
    if (cycle == 0) end_after_first = page_file_end(kObjectImageFile);
    for (int i = 0; i < kObjects; ++i) {
      // Every third object changes each cycle: its image must be written again, in its own slot.
      const int32_t value = kBase + i + (i % 3 == 0 ? 1000 * (cycle + 1) : 0);
      // The contents expected are those left by the cycle before. In cycle 2 object 3 must come
      // back as 10000 + 3 + 2000 = 12003 and is then changed to 13003; object 4 stays 10004
      // throughout.
      expectFields(resolved(ids_[i]), kBase + i + (i % 3 == 0 ? 1000 * cycle : 0), 40 + i % 90, ObjectId());
      if (i % 3 == 0) change(ids_[i], value);
    }
  }
  EXPECT_EQ(page_file_end(kObjectImageFile), end_after_first);
  // The bound is 300 * 256 = 76800 bytes, an average below 256 bytes for an object with at most
  // 129 bytes of payload.
  EXPECT_LT(end_after_first, static_cast<int64_t>(kObjects) * 256);
}

TEST_F(ObjectPagingTest, ErasedObjectsGiveTheirSlotsToNewImages) {
  for (int i = 0; i < 50; ++i) add(100 + i, 200);
  for (ObjectId id : ids_) ASSERT_EQ(page_out_object(resident(id), 1), 1);
  const int64_t end = page_file_end(kObjectImageFile);
  // Only the images are dropped here; the ids remain, but there is nothing left to page in for
  // them.
  for (ObjectId id : ids_) discard_paged_image(final_id_entry(id.entry()));
  EXPECT_EQ(paged_image_count(), 0u);
  EXPECT_EQ(page_file_free_slot_count(), 50u);
  std::vector<ObjectId> fresh;
  // The new images match the old in size: values 200 to 249 have three digits like 100 to 149, and
  // the payload is again 200 bytes. Fifty freed slots therefore take fifty images and the file's
  // end does not move.
  for (int i = 0; i < 50; ++i) fresh.push_back(add(200 + i, 200));
  for (ObjectId id : fresh) ASSERT_EQ(page_out_object(resident(id), 1), 1);
  EXPECT_EQ(page_file_end(kObjectImageFile), end);
  for (int i = 0; i < 50; ++i) expectFields(resolved(fresh[i]), 200 + i, 200, ObjectId());
  // add has put the fresh ids behind the discarded ones. Keeping only the fresh ones spares
  // TearDown from resolving ids whose images are gone.
  ids_ = fresh;
}

TEST_F(ObjectPagingTest, ObjectsThatMayNotPageStayResidentAndUntouched) {
  enum Refusal { kDisabled, kOpen, kLocked, kNotPageable };
  // Each round sets up one obstacle on a new object and takes it away afterwards. Paging left
  // disabled, for instance, would make the later rounds refuse for the wrong reason.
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
    // The same pointer shows that the object was never taken out and rebuilt, which equal fields
    // alone would not prove.
    EXPECT_EQ(resident(id), impl);
    EXPECT_EQ(paged_image_count(), 0u);
    if (refusal == kDisabled) set_paging_disabled(0);
    if (refusal == kOpen) opened->close();
    if (refusal == kLocked) unlock_id_entry(id.entry());
    expectFields(resident(id), 7, 30, ObjectId());
  }
}

TEST_F(ObjectPagingTest, FullDiskIsAskedAboutAndLeavesTheObjectInMemory) {
  const int fd = descriptor_of(page_file_name(kObjectImageFile));
  ASSERT_GE(fd, 0);
  const int saved = dup(fd);
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  // Writes to /dev/full fail with ENOSPC. Putting it under the page file's own descriptor number
  // makes the service meet a full disk without knowing of the switch; saved keeps the real file
  // open for the way back.
  ASSERT_EQ(dup2(full, fd), fd);
  g_disk_full_questions = 0;
  set_retry_answer_hook(answer_no_and_count);
  const ObjectId id = add(5, 300);
  PagingSampleImpl* impl = resident(id);
  EXPECT_EQ(page_out_object(impl, 1), 0);
  // The question may be put more than once for one page-out, so the test asks for at least one.
  EXPECT_GE(g_disk_full_questions, 1);
  EXPECT_EQ(resident(id), impl);
  EXPECT_EQ(final_id_entry(id.entry())->flags & kIdStorageMask, 0);
  EXPECT_EQ(paged_image_count(), 0u);
  // Once the disk has room again the same object pages out and back.
  ASSERT_EQ(dup2(saved, fd), fd);
  ::close(saved);
  ::close(full);
  ASSERT_EQ(page_out_object(impl, 1), 1);
  expectFields(resolved(id), 5, 300, ObjectId());
}

TEST_F(ObjectPagingTest, DamagedImageIsRefusedAndTheIdStaysPagedOut) {
  const ObjectId id = add(3, 64);
  ASSERT_EQ(page_out_object(resident(id), 1), 1);
  // While the object is out, target is a number: the file offset shifted left by two, with tags in
  // the low bits. An offset of 512 is held as 2048 plus its tag, and shifting right by two gives
  // 512 again.
  const auto tagged = reinterpret_cast<uintptr_t>(final_id_entry(id.entry())->target);
  ASSERT_EQ(tagged & (kTaggedFileOffset | kTaggedLinkFile), kTaggedFileOffset);
  const int64_t offset = static_cast<int64_t>(tagged >> 2);
  uint8_t byte = 0;
  ASSERT_EQ(page_file_read(kObjectImageFile, &byte, offset + kPageBlockHeaderBytes + 5, 1), 1);
  // Flipping one bit damages the image, and the same flip further down restores it exactly.
  byte ^= 0x40;
  ASSERT_EQ(page_file_write(kObjectImageFile, &byte, offset + kPageBlockHeaderBytes + 5, 1), offset + kPageBlockHeaderBytes + 5);
  DbObjectFacade* object = nullptr;
  EXPECT_EQ(resolve_id(id.entry(), &object), StatusPageInFailed);
  EXPECT_EQ(object, nullptr);
  // The failed read must leave the entry as it was, or the repaired image could not be found again
  // below.
  EXPECT_TRUE(paged_out(id));
  byte ^= 0x40;
  ASSERT_GE(page_file_write(kObjectImageFile, &byte, offset + kPageBlockHeaderBytes + 5, 1), 0);
  expectFields(resolved(id), 3, 64, ObjectId());
}

TEST_F(ObjectPagingTest, PageFilesArePrivateAndGoAtModuleEnd) {
  std::vector<std::string> names;
  for (int file : {kObjectImageFile, kDisplayLinkFile}) {
    ASSERT_NE(page_file_name(file), nullptr);
    // The names are copied because they are needed after module_end, when the service's own
    // strings may be gone.
    names.emplace_back(page_file_name(file));
    struct stat st;
    // lstat does not follow symbolic links, so a link put in the file's place would fail the
    // regular-file check.
    ASSERT_EQ(::lstat(names.back().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  delete_runtime_object(db_);
  db_ = nullptr;
  module_end();
  for (const std::string& name : names) {
    struct stat st;
    EXPECT_NE(::lstat(name.c_str(), &st), 0) << name;
  }
  EXPECT_EQ(g_paging_enabled, 0);
  // These ids belonged to the deleted database, so TearDown must not resolve them. The module is
  // then started again for the base TearDown and the tests that follow.
  ids_.clear();
  module_start();
}

}  // namespace
}  // namespace tracery
