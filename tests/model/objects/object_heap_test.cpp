/*
 * Exercises the object heap, the two page files beneath it, the page blocks kept in memory, and
 * the paging that makes room when the heap is over its limit. All of this is global state, so the
 * tests build on a fixture that resets it after each run, and a derived fixture supplies a path
 * prefix for the page files. Tests on files and page blocks open the files first. Several tests
 * end by stating how many assertion reports the refused calls raised, so adding or removing a bad
 * call there means adjusting that count.
 */
#include "model/objects/object_heap.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "model/objects/persistent_object.h"
#include "platform/object_memory.h"
#include "platform/page_file_service.h"
#include "platform/work_dir.h"
#include "store/module_memory.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// lstat looks at the name itself, so a link whose target is missing still counts as present. Any
// failure of the call reads as absent.
bool file_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

class ObjectHeapTest : public testing::TraceryTest {
 protected:
  // The test framework runs this even when an ASSERT ended the test early. Tests here finish with
  // files still open or a disable count of 1, and later tests rely on exact counts that start from
  // zero.
  void TearDown() override {
    reset_object_heap_state();
    reset_page_file_service_state();
    TraceryTest::TearDown();
  }
};

// ---- Objects ------------------------------------------------------------------------------

TEST_F(ObjectHeapTest, AllocGivesUsableMemoryBehindAClearedHeader) {
  auto* first = static_cast<uint8_t*>(object_alloc(40));
  // A request for zero bytes still gets a block of its own, which is why the heap counts two
  // blocks below.
  auto* second = static_cast<uint8_t*>(object_alloc(0));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  std::memset(first, 0xAB, 40);  // the sanitizer catches a block without room for the request
  ObjectHeader* header = object_header_of(first);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(header) + kObjectHeaderBytes, first);
  EXPECT_EQ(header->slot_size, 0);
  EXPECT_EQ(header->image_state, kImageNone);
  EXPECT_EQ(header->write_failed, 0);
  EXPECT_EQ(header->where, -1);
  EXPECT_EQ(heap_block_count(g_object_heap), 2u);
  object_free(first);
  object_free(second);
  // Freeing null changes nothing: the count afterwards is zero, accounted for by the two real
  // frees.
  object_free(nullptr);
  EXPECT_EQ(heap_block_count(g_object_heap), 0u);
}

TEST_F(ObjectHeapTest, OversizedRequestGivesNull) {
  // The request alone already equals the largest block, and the object header has to fit in front
  // of the data as well.
  EXPECT_EQ(object_alloc(kMaxBlockBytes), nullptr);
}

TEST_F(ObjectHeapTest, DisableCountNestsAndEnablingBelowZeroIsAsserted) {
  struct Step {
    int disable;
    int count_after;
  };
  // The count runs 1, 2, 1, 0. The fifth step enables once too often: the count stays at 0 and the
  // one assertion is raised. The last step then gives 1, which it would not if the count had
  // slipped to -1.
  const Step steps[] = {{1, 1}, {1, 2}, {0, 1}, {0, 0}, {0, 0}, {1, 1}};
  for (const Step& step : steps) EXPECT_EQ(set_paging_disabled(step.disable), step.count_after);
  EXPECT_EQ(g_paging_disable_count, 1);
  expectReports(ReportKind::Assertion, 1);
}

// A facade and its object cut together from an arena share one block record: the object's
// header follows the facade's data, the next pair follows the object behind one record, and each
// part stays a block of its own heap, freed on its own.
TEST_F(ObjectHeapTest, FacadeAndObjectOfOneCutShareOneRecordAndAreFreedApart) {
  object_free(object_alloc(8));  // the object heap exists
  MemoryArena* arena = arena_create(1 << 20);
  ASSERT_NE(arena, nullptr);
  // The module heap may hold blocks already, so its count is compared with this starting value,
  // while the object heap is expected to be empty.
  const size_t module_blocks = heap_block_count(module_heap());
  // Rounds up to a multiple of 16: 24 becomes 32, 40 becomes 48, and 0 stays 0.
  auto round16 = [](size_t n) { return (n + 15) & ~size_t{15}; };
  struct Case {
    size_t facade, object;
  };
  // The third pair has sizes that are not multiples of 16, so padding shows in the addresses; the
  // last has an object without data. For the third pair the object header lies 32 bytes after the
  // facade, and the fourth facade starts 48 bytes plus one record after the third object's data.
  const Case cases[] = {{16, 96}, {16, 96}, {24, 40}, {16, 0}};
  std::vector<std::pair<char*, char*>> made;
  {
    ObjectArenaScope scope(arena);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.facade << " + " << c.object);
      void* object = nullptr;
      // The first cut of the slab sets it to take such pairs; the next ones come inline.
      auto* facade = static_cast<char*>(made.empty() ? alloc_facade_with_object(c.facade, c.object, &object)
                                                     : cut_facade_with_object(c.facade, c.object, &object));
      ASSERT_NE(facade, nullptr);
      EXPECT_EQ(reinterpret_cast<char*>(object_header_of(object)), facade + round16(c.facade));
      if (!made.empty()) {
        const Case& before = cases[made.size() - 1];
        // The new pair is appended only at the end of the loop body, so made.back() is still the
        // previous pair here.
        EXPECT_EQ(facade, made.back().second + round16(before.object) + sizeof(ArenaPairRecord));
      }
      EXPECT_EQ(object_header_of(object)->where, -1);
      // The two fills differ so that a write across the border shows. The facade's bytes are read
      // back after the objects have been freed.
      std::memset(facade, 0x3C, c.facade);
      std::memset(object, 0xC3, c.object);
      EXPECT_EQ(heap_of_plain_block(facade), module_heap());
      EXPECT_NE(object_heap_owns(object), 0);
      made.emplace_back(facade, static_cast<char*>(object));
    }
  }
  EXPECT_EQ(heap_block_count(g_object_heap), std::size(cases));
  EXPECT_EQ(heap_block_count(module_heap()), module_blocks + std::size(cases));
  // The objects go first: their facades stay, with their bytes.
  for (const auto& [facade, object] : made) object_free(object);
  // The object addresses serve only as values for the ownership query here; their memory is not
  // touched again.
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(object_heap_owns(made[i].second), 0) << i;
    EXPECT_EQ(heap_of_plain_block(made[i].first), module_heap()) << i;
    for (size_t k = 0; k < cases[i].facade; ++k) ASSERT_EQ(made[i].first[k], 0x3C) << i << " byte " << k;
  }
  EXPECT_EQ(heap_check(g_object_heap), 0);
  EXPECT_EQ(heap_check(module_heap()), 0);
  // The arena is closed while the facades are still allocated, so freeing them afterwards has to
  // work without an open arena.
  arena_close(arena);
  for (const auto& [facade, object] : made) module_free(facade);
  EXPECT_EQ(heap_block_count(g_object_heap), 0u);
  EXPECT_EQ(heap_block_count(module_heap()), module_blocks);
  EXPECT_EQ(pendingReports(), 0u);
}

// ---- Page files ---------------------------------------------------------------------------

class PageFileTest : public ObjectHeapTest {
 protected:
  void SetUp() override {
    ObjectHeapTest::SetUp();
    // This is a prefix, not a file name. Each page file adds its own digit, giving pg00070 for
    // object images and pg00071 for display links.
    base_ = tempPath("pg0007");
  }
  // A failed ASSERT in a helper leaves only the helper, so the calling test would carry on with
  // the files closed.
  void open(int waste = 0) { ASSERT_EQ(page_files_open(base_.c_str(), waste), 1); }
  std::vector<uint8_t> block(size_t n, uint8_t value) { return std::vector<uint8_t>(n, value); }
  std::string base_;
};

TEST_F(PageFileTest, OpenMakesTwoPrivateFilesAndCloseRemovesThem) {
  open();
  EXPECT_EQ(g_paging_enabled, 1);
  EXPECT_EQ(std::string(page_file_name(kDisplayLinkFile)), base_ + "1");
  EXPECT_EQ(std::string(page_file_name(kObjectImageFile)), base_ + "0");
  for (int file : {0, 1}) {
    struct stat st;
    ASSERT_EQ(::stat(page_file_name(file), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(page_file_end(file), 0);
    EXPECT_NE(page_file_heap(file), nullptr);
  }
  EXPECT_EQ(page_files_open(base_.c_str(), 0), 0) << "a second open while open is refused";
  EXPECT_EQ(page_files_close(), 1);
  EXPECT_EQ(g_paging_enabled, 0);
  EXPECT_FALSE(file_exists(base_ + "0"));
  EXPECT_FALSE(file_exists(base_ + "1"));
  EXPECT_EQ(page_file_name(0), nullptr);
}

TEST_F(PageFileTest, ExistingFileOrLinkIsNeverOpened) {
  writeTempFile("pg00070", "someone else's");
  EXPECT_EQ(page_files_open(base_.c_str(), 0), 0);
  EXPECT_FALSE(file_exists(base_ + "1")) << "what was made is removed again";
  EXPECT_EQ(g_paging_enabled, 0);
  // Clears the first obstacle, so that in the second half the link under the other name is the
  // only reason for the open to fail.
  std::remove((base_ + "0").c_str());

  // A link planted under the name is not followed.
  const std::string target = tempPath("target");
  // The target does not exist. A plain creating open would follow the link and create it, so its
  // absence afterwards shows that the link was not followed.
  ASSERT_EQ(::symlink(target.c_str(), (base_ + "1").c_str()), 0);
  EXPECT_EQ(page_files_open(base_.c_str(), 0), 0);
  EXPECT_FALSE(file_exists(target));
}

TEST_F(PageFileTest, BlocksAreWrittenAtTheEndAndFreedOffsetsReusedLastFirst) {
  open();
  const auto a = block(kImageBlockBytes, 0x11);
  const auto b = block(kImageBlockBytes, 0x22);
  // An offset of -1 lets the file choose the place: a freed offset if there is one, otherwise the
  // end. The results show that an image block is 0x4000 bytes.
  EXPECT_EQ(page_file_write(kObjectImageFile, a.data(), -1, kWholeBlock), 0);
  EXPECT_EQ(page_file_write(kObjectImageFile, b.data(), -1, kWholeBlock), 0x4000);
  EXPECT_EQ(page_file_write(kObjectImageFile, a.data(), -1, kWholeBlock), 0x8000);
  EXPECT_EQ(page_file_end(kObjectImageFile), 0xC000);

  page_file_free_offset(kObjectImageFile, 0x4000);
  page_file_free_offset(kObjectImageFile, 0);
  EXPECT_EQ(page_file_free_offset_count(kObjectImageFile), 2u);
  // Offset 0 was freed after 0x4000, so it is handed out first and the take below gets 0x4000.
  // Neither moves the end of the file, and the next take finds the list empty.
  EXPECT_EQ(page_file_write(kObjectImageFile, b.data(), -1, kWholeBlock), 0);
  EXPECT_EQ(page_file_take_offset(kObjectImageFile, 0), 0x4000);
  EXPECT_EQ(page_file_take_offset(kObjectImageFile, 0), -1) << "no end offset unless allowed";
  EXPECT_EQ(page_file_end(kObjectImageFile), 0xC000);

  std::vector<uint8_t> back(kImageBlockBytes);
  ASSERT_EQ(page_file_read(kObjectImageFile, back.data(), 0, kWholeBlock), 1);
  // Offset 0 first held a and was overwritten with b when it was reused; the third block was never
  // freed and still holds a.
  EXPECT_EQ(back, b);
  ASSERT_EQ(page_file_read(kObjectImageFile, back.data(), 0x8000, kWholeBlock), 1);
  EXPECT_EQ(back, a);

  // The display-link file counts in its own blocks.
  const auto link = block(100, 0x33);
  EXPECT_EQ(page_file_write(kDisplayLinkFile, link.data(), -1, link.size()), 0);
  // Only 100 bytes were written, but the end advances by a whole block of this file, 4096 bytes.
  EXPECT_EQ(page_file_end(kDisplayLinkFile), 4096);
}

TEST_F(PageFileTest, BadRangesAndOffsetsAreRefused) {
  open();
  // One byte longer than a block, to provoke the refusal; the later whole-block write uses the
  // same buffer without its last byte.
  const auto a = block(kImageBlockBytes + 1, 0x44);
  std::vector<uint8_t> back(kImageBlockBytes);
  EXPECT_EQ(page_file_read(kObjectImageFile, back.data(), 0, 16), 0) << "nothing written yet";
  EXPECT_EQ(page_file_write(kObjectImageFile, a.data(), -1, a.size()), -1) << "more than a block";
  EXPECT_EQ(page_file_end(kObjectImageFile), 0);
  ASSERT_EQ(page_file_write(kObjectImageFile, a.data(), -1, kWholeBlock), 0);
  // 0x3FF0 + 32 is 0x4010, which is 16 bytes beyond the end at 0x4000. A range that is only partly
  // in the file is refused as a whole.
  EXPECT_EQ(page_file_read(kObjectImageFile, back.data(), 0x3FF0, 32), 0) << "past the end";
  page_file_free_offset(kObjectImageFile, 100);     // not a block start
  page_file_free_offset(kObjectImageFile, 0x4000);  // past the end
  EXPECT_EQ(page_file_free_offset_count(kObjectImageFile), 0u);
  EXPECT_EQ(page_file_name(2), nullptr);
  // Six calls above are refused but four reports are expected, so a refusal does not always come
  // with an assertion.
  expectReports(ReportKind::Assertion, 4);
}

TEST_F(PageFileTest, SlotServesRequestsWithinTheWasteLimit) {
  struct Case {
    int waste;
    size_t slot;
    size_t request;
    bool served;
  };
  // With W as the waste given at open, a request of n bytes accepts slots from n up to n + max(n /
  // 10, W + 8). The pairs sit on either side of each bound: for n = 100 and W = 40, 148 is served
  // and 149 is not.
  const Case cases[] = {
      {40, 148, 100, true},    // waste limit max(10, 48)
      {40, 149, 100, false},
      {40, 100, 100, true},
      {40, 99, 100, false},    // too small
      {40, 1100, 1000, true},  // n / 10 wins over W + 8
      {40, 1101, 1000, false},
      {10, 118, 100, true},    // W + 8 = 18
      {10, 119, 100, false},
  };
  for (const Case& c : cases) {
    open(c.waste);
    const auto data = block(kImageBlockBytes, 0x55);
    // A slot must lie within the written part of the file, so a block is written before the range
    // at 64 can be freed.
    ASSERT_EQ(page_file_write(kObjectImageFile, data.data(), -1, kWholeBlock), 0);
    ASSERT_EQ(page_file_free_slot(64, c.slot), 1);
    size_t size = 0;
    const int64_t got = page_file_take_slot(c.request, &size);
    if (c.served) {
      EXPECT_EQ(got, 64) << c.slot << " for " << c.request;
      EXPECT_EQ(size, c.slot);
      EXPECT_EQ(page_file_free_slot_count(), 0u);
    } else {
      EXPECT_EQ(got, -1) << c.slot << " for " << c.request;
      // A slot that does not fit stays in the list for a later request.
      EXPECT_EQ(page_file_free_slot_count(), 1u);
    }
    // Needed in each round: the next open would be refused while the files are open, and it brings
    // a new waste value and must start without free slots.
    page_files_close();
  }
}

TEST_F(PageFileTest, SmallestFittingSlotIsTakenAndFreeingZeroesItsStart) {
  open();
  const auto data = block(kImageBlockBytes, 0xAA);
  ASSERT_EQ(page_file_write(kObjectImageFile, data.data(), -1, kWholeBlock), 0);
  ASSERT_EQ(page_file_free_slot(1000, 130), 1);
  ASSERT_EQ(page_file_free_slot(2000, 110), 1);
  ASSERT_EQ(page_file_free_slot(3000, 110), 1);

  uint8_t back[8];
  ASSERT_EQ(page_file_read(kObjectImageFile, back, 2000, sizeof back), 1);
  // Freeing overwrites the first four bytes of the slot in the file itself; the bytes after them
  // keep the old 0xAA.
  const uint8_t expected[8] = {0, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(std::memcmp(back, expected, sizeof back), 0);

  // Both 110-byte slots come before the 130-byte one although that was freed first, and between
  // equal sizes the one freed last wins.
  EXPECT_EQ(page_file_take_slot(100, nullptr), 3000) << "smallest size, last freed";
  EXPECT_EQ(page_file_take_slot(100, nullptr), 2000);
  EXPECT_EQ(page_file_take_slot(100, nullptr), 1000);
  EXPECT_EQ(page_file_take_slot(100, nullptr), -1);

  // 0x3FF0 + 100 is 0x4054, beyond the end at 0x4000.
  EXPECT_EQ(page_file_free_slot(0x3FF0, 100), 0) << "reaches past the end";
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(PageFileTest, ClosingIsMarkedOnBothFiles) {
  EXPECT_EQ(page_files_are_closing(), 0);
  open();
  EXPECT_EQ(page_files_are_closing(), 0);
  EXPECT_EQ(page_files_closing(), 1);
  EXPECT_EQ(page_files_are_closing(), 1);
}

// ---- Page blocks --------------------------------------------------------------------------

TEST_F(PageFileTest, PageBlocksHoldTheirDataBehindAClearedHeader) {
  open();
  struct Case {
    int file;
    size_t bytes;
    size_t usable;
  };
  // The usable size equals the request up to kFullPageLimit. One byte more and an image block gets
  // the whole page, so its size jumps to kMaxPageBlockData.
  const Case cases[] = {
      {kObjectImageFile, 24, 24},
      {kDisplayLinkFile, 40, 40},
      {kObjectImageFile, kFullPageLimit, kFullPageLimit},
      {kObjectImageFile, kFullPageLimit + 1, kMaxPageBlockData},  // takes the whole page
  };
  for (const Case& c : cases) {
    auto* data = static_cast<uint8_t*>(page_block_alloc(c.bytes, c.file));
    ASSERT_NE(data, nullptr) << c.bytes;
    EXPECT_EQ(page_block_size(data), c.usable) << c.bytes;
    const PageBlockFields fields = page_block_fields(data);
    EXPECT_EQ(fields.length, 0u);
    EXPECT_EQ(fields.next, 0u);
    EXPECT_EQ(fields.owner, 0u);
    // Checks the far end of the usable range, where an incomplete clearing would show.
    EXPECT_EQ(data[c.usable - 1], 0);
    std::memset(data, 0x5A, c.usable);
    page_block_release(data);
    EXPECT_EQ(page_block_size(data), 0u) << "an unlocked block is no longer reached by its data";
  }
}

TEST_F(PageFileTest, PageBlockRequestsBeyondTheFileAreRefused) {
  open();
  // The same size succeeds for the image file, where it takes a whole page; display-link blocks
  // have no such form.
  EXPECT_EQ(page_block_alloc(kFullPageLimit + 1, kDisplayLinkFile), nullptr);
  EXPECT_EQ(page_block_alloc(kMaxPageBlockData + 1, kObjectImageFile), nullptr);
  EXPECT_EQ(page_block_alloc(16, 2), nullptr);
  int not_a_block = 0;
  // The three allocations and this release make up the four reports. Asking for the size of an
  // unknown pointer just gives 0.
  page_block_release(&not_a_block);
  EXPECT_EQ(page_block_size(&not_a_block), 0u);
  expectReports(ReportKind::Assertion, 4);
}

TEST_F(PageFileTest, ResizeKeepsTheDataAddsSlackAndReportsAFullPage) {
  open();
  auto* data = static_cast<uint8_t*>(page_block_alloc(100, kObjectImageFile));
  ASSERT_NE(data, nullptr);
  for (int i = 0; i < 100; ++i) data[i] = static_cast<uint8_t>(i);
  // Starts at a value that is neither 0 nor 1, so the checks prove that the resize wrote it.
  int full = -1;
  // The last argument is slack in percent: 1000 bytes plus 10 percent gives the 1100 checked
  // below. The block may move, so the returned pointer replaces the old one.
  data = static_cast<uint8_t*>(page_block_resize(data, 1000, &full, 10));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(page_block_size(data), 1100u);
  EXPECT_EQ(full, 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(data[i], i);
  data = static_cast<uint8_t*>(page_block_resize(data, kFullPageLimit + 1, &full, 0));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(full, 1);
  EXPECT_EQ(page_block_size(data), kMaxPageBlockData);
  // Byte 99 is the last one of the original block and has come through both resizes.
  EXPECT_EQ(data[99], 99);
  page_block_release(data);

  // Display-link blocks take no slack and never a whole page.
  auto* link = page_block_alloc(16, kDisplayLinkFile);
  ASSERT_NE(link, nullptr);
  link = page_block_resize(link, 200, &full, 10);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(page_block_size(link), 200u);
  // The result is not stored in link: a refused resize gives null while the old block lives on and
  // still has to be released.
  EXPECT_EQ(page_block_resize(link, kFullPageLimit + 1, &full, 0), nullptr);
  EXPECT_EQ(page_block_size(link), 200u) << "a refused resize leaves the block alone";
  page_block_release(link);
  expectReports(ReportKind::Assertion, 1);
}

std::vector<void*> g_asked_for_room;
// Reports that nothing was freed, so asking the pager cannot rescue the allocation.
size_t page_out_nothing(void* header, int) {
  g_asked_for_room.push_back(header);
  return 0;
}

TEST_F(PageFileTest, PageBlockOutOfMemoryAsksThePagerThenGivesNull) {
  open();
  g_asked_for_room.clear();
  set_pager_page_out(page_out_nothing);
  // Only the address matters: the callback records it and never looks behind it, so any variable
  // can stand as a candidate.
  int candidate = 0;
  pager_release(&candidate, 1);
  // Under a cap just above today's use (0 would be no cap), the heap runs out within the room
  // it already holds.
  const size_t previous = set_object_memory_limit(object_memory_system_bytes() + 1);
  std::vector<void*> taken;
  // The bound of 64 merely keeps the loop finite should the cap have no effect.
  for (int i = 0; i < 64; ++i) {
    void* data = page_block_alloc(kMaxPageBlockData, kObjectImageFile);
    if (!data) break;
    taken.push_back(data);
  }
  // Put back before the checks, so that a failing ASSERT cannot leave the cap in force for later
  // tests.
  set_object_memory_limit(previous);
  EXPECT_LT(taken.size(), 64u) << "the cap ends the allocations";
  for (void* data : taken) page_block_release(data);
  ASSERT_EQ(g_asked_for_room.size(), 1u) << "the pager is asked once, its only candidate tried";
  EXPECT_EQ(g_asked_for_room[0], &candidate);
}

// ---- Paging on and off, allocation under pressure ----------------------------------------

std::vector<void*> g_paged;
// Claims 100 bytes per call without freeing anything, which makes the number of calls predictable.
size_t page_out_100(void* header, int) {
  g_paged.push_back(header);
  return 100;
}

TEST_F(ObjectHeapTest, StartPicksTheFirstFreeIndexAndStopRemovesTheFiles) {
  const char* dir = private_work_dir();
  ASSERT_NE(dir, nullptr);
  // The name is pg, a four-digit index and the file's digit. Occupying pg00000 rules out index
  // 0000, so paging starts with 0001 and its image file is pg00010.
  const std::string taken = std::string(dir) + "/pg00000";
  const int fd = ::open(taken.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);

  start_object_paging();
  ASSERT_EQ(g_paging_enabled, 1);
  EXPECT_EQ(std::string(page_file_name(kObjectImageFile)), std::string(dir) + "/pg00010");
  EXPECT_EQ(paging_threshold(), 0x18000u);
  EXPECT_NE(g_pager_hooks.release, nullptr);
  ASSERT_NE(g_pager_hooks.disable_count, nullptr);
  // Left disabled on purpose: stopping below has to bring the count back to 0.
  set_paging_disabled(1);
  EXPECT_EQ(g_pager_hooks.disable_count(), 1);

  // Copied before the stop, because the name is no longer available once the files are closed.
  const std::string made = page_file_name(kDisplayLinkFile);
  stop_object_paging();
  EXPECT_EQ(g_paging_disable_count, 0) << "paging is enabled completely";
  EXPECT_EQ(g_paging_enabled, 0);
  EXPECT_FALSE(file_exists(made));
  EXPECT_EQ(g_pager_hooks.release, nullptr);
  ::unlink(taken.c_str());
}

TEST_F(ObjectHeapTest, ThresholdIsClampedBelowAndByTheMemoryCap) {
  struct Case {
    size_t cap;
    size_t limit;
    size_t threshold;
  };
  // A cap of 0 means no cap. The limit never goes below 0x6000, which lifts 0x100 in the second
  // case. In the third the cap lowers 0x18000 to 0x10000, a quarter of 0x40000; in the fourth the
  // small cap pushes it down to the minimum.
  const Case cases[] = {
      {0, 0x18000, 0x18000}, {0, 0x100, 0x6000}, {0x40000, 0x18000, 0x10000}, {0x8000, 0x18000, 0x6000}};
  for (const Case& c : cases) {
    const size_t previous = set_object_memory_limit(c.cap);
    set_paging_threshold(c.limit);
    // The cap is restored before the threshold is read, so the value must have been clamped when
    // it was set.
    set_object_memory_limit(previous);
    EXPECT_EQ(paging_threshold(), c.threshold) << c.cap << " " << c.limit;
  }
}

TEST_F(ObjectHeapTest, AllocOverTheLimitPagesOutUntilTheRequestIsFree) {
  ASSERT_EQ(page_files_open(tempPath("pg0001").c_str(), 0), 1);
  set_pager_page_out(page_out_100);
  g_paged.clear();
  // Two more than the ten page-outs expected, so the loop must stop because enough was freed and
  // not because it ran out of candidates.
  int candidates[12] = {};
  for (int& c : candidates) pager_release(&c, 1);

  void* kept = object_alloc(64);
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(g_paged.empty()) << "no limit set";

  // With a limit of one byte and a floor of 0, the block in kept already puts the heap over its
  // limit.
  set_object_heap_limits(1, 0);
  void* next = object_alloc(1000);
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(g_paged.size(), 10u) << "each page-out frees 100 of the 1000 asked";
  // Candidates are paged out in the order they were released, beginning with the first.
  EXPECT_EQ(g_paged.front(), &candidates[0]);
  EXPECT_EQ(pager_candidate_count(), 2u);

  // At or below the floor nothing is paged out.
  g_paged.clear();
  // The limit is still exceeded, but the floor of 1 MiB lies far above what the heap holds.
  set_object_heap_limits(1, 1 << 20);
  void* third = object_alloc(16);
  EXPECT_TRUE(g_paged.empty());
  object_free(third);
  object_free(next);
  object_free(kept);
}

std::string g_printed;
// Appends, so the text is complete even if printing calls the sink several times.
void capture_output(const char* text) { g_printed += text; }

TEST_F(ObjectHeapTest, StatisticsPrintAveragesAndReset) {
  g_printed.clear();
  OutputSink previous = set_output_sink(capture_output);
  // Four objects with 1000 bytes give an average of 250. The counters for several blocks stay at
  // zero and must print an average of 0 and not divide by it.
  g_paging_statistics.out_one_block = 4;
  g_paging_statistics.out_one_block_bytes = 1000;
  g_paging_statistics.in_with_link = 3;
  print_paging_statistics();
  EXPECT_NE(g_printed.find("4 (1000 bytes, 250 per object)"), std::string::npos) << g_printed;
  EXPECT_NE(g_printed.find("several blocks: 0 (0 bytes, 0 per object)"), std::string::npos) << g_printed;
  EXPECT_NE(g_printed.find("3 with a display link"), std::string::npos) << g_printed;
  reset_paging_statistics();
  g_printed.clear();
  print_paging_statistics();
  EXPECT_NE(g_printed.find("one block: 0 (0 bytes, 0 per object)"), std::string::npos) << g_printed;
  set_output_sink(previous);
}

}  // namespace
}  // namespace tracery
