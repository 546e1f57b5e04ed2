/*
 * Tests display links, which come in a short form and a long form with room for an extents box,
 * and the slot each link has in the index streams of viewports. The mode given to
 * start_display_links fixes the size of a long link and how exactly its box is kept, and creates
 * the pool that long links come from. A link's sequence number picks its 4-byte slot in a
 * viewport's stream, and clearing or reading slots goes through the access function the test
 * installs. Mode, pool, counter and viewport list are global, so the fixture resets them around
 * each test.
 */
#include "model/objects/display_link.h"
#include "model/objects/current_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "foundation/viewport_record.h"
#include "foundation/base_services.h"
#include "platform/object_memory.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// The output sink is a plain function without room for data of its own, so the text it receives is
// gathered in this global.
std::string g_printed;
void capture_output(const char* text) { g_printed += text; }

// The index streams of the test's viewports, found by address.
std::map<const ViewportRecord*, Stream*> g_streams;
// Installed through set_display_index_access. It looks up with find, since indexing the map would
// add an entry for an unknown viewport; such a viewport gives null.
Stream* stream_of(const ViewportRecord* viewport) {
  auto it = g_streams.find(viewport);
  return it == g_streams.end() ? nullptr : it->second;
}

class DisplayLinkTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    // Reset here as well as in TearDown, so a test does not depend on the state some earlier one
    // left behind.
    reset_display_link_state();
    reset_viewport_record_state();
    g_streams.clear();
    g_printed.clear();
  }
  void TearDown() override {
    // The streams have to be closed while the map still lists them, because clearing it drops the
    // only record of them.
    for (auto& [viewport, stream] : g_streams) stream_close(stream);
    g_streams.clear();
    reset_display_link_state();
    reset_viewport_record_state();
    set_output_sink(nullptr);
    TraceryTest::TearDown();
  }

  // Gives the viewport an index stream of its own, every slot up to `slots` holding `fill`.
  Stream* addStream(const ViewportRecord* viewport, int slots, uint32_t fill) {
    // The map's size makes the file name different for each viewport: index0, then index1, and so
    // on. That holds because the stream is entered in the map before the next call.
    Stream* stream = stream_open(tempPath("index" + std::to_string(g_streams.size())).c_str(), "w+b");
    EXPECT_NE(stream, nullptr);
    for (int i = 0; i < slots; ++i) {
      // Written byte by byte, lowest first, so the file has the same layout on a machine of either
      // byte order.
      const uint8_t bytes[4] = {static_cast<uint8_t>(fill), static_cast<uint8_t>(fill >> 8),
                                static_cast<uint8_t>(fill >> 16), static_cast<uint8_t>(fill >> 24)};
      write_records(bytes, 1, 4, stream);
    }
    g_streams[viewport] = stream;
    return stream;
  }

  // The raw little-endian word at a slot of a stream.
  static uint32_t slotBytes(Stream* stream, uint32_t slot) {
    uint8_t bytes[4] = {};
    // A slot is 4 bytes wide, so slot 4 begins at byte 16.
    EXPECT_EQ(stream_seek(stream, static_cast<long long>(slot) * 4, 0), 0);
    EXPECT_EQ(read_records(bytes, 1, 4, stream), 4u);
    // The top byte is made unsigned before the shift, since a value of 0x80 or more moved up by 24
    // bits would not fit in a signed int.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  }
};

TEST_F(DisplayLinkTest, ModeChoosesTheLongLinkSizeAndABadModeKeepsThePrevious) {
  struct Case {
    int mode;
    size_t size;
  };
  const Case cases[] = {{0, 16}, {1, 28}, {2, 40}};
  for (const Case& c : cases) {
    // Needed for each case: once a pool exists, a new start does not change the mode or the size.
    reset_display_link_state();
    start_display_links(c.mode);
    EXPECT_EQ(g_display_link_size, c.size) << "mode " << c.mode;
    ASSERT_NE(g_display_link_pool, nullptr);
    EXPECT_EQ(pool_element_size(g_display_link_pool), c.size);
  }
  // The pool exists: a second start changes nothing.
  start_display_links(0);
  // The last case left mode 2 in force, so the size must still be 40 although mode 0 was asked
  // for.
  EXPECT_EQ(g_display_link_size, 40u);

  reset_display_link_state();
  // The reset put the mode back to kExtentsNone, so refusing mode 7 leaves 16-byte links. The
  // refusal is reported as an assertion, yet the pool is still made.
  start_display_links(7);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(g_display_link_mode, kExtentsNone);
  EXPECT_EQ(g_display_link_size, 16u);
  EXPECT_NE(g_display_link_pool, nullptr);
}

TEST_F(DisplayLinkTest, NewLongLinksTakeConsecutiveSequenceNumbers) {
  start_display_links(kExtentsFull);
  next_link_sequence();  // the counter need not start at 0
  // This is the number the next link will get, not the last one given out, so two new links leave
  // it at first + 2.
  const uint32_t first = current_link_sequence();
  LongDisplayLink* a = new_long_link();
  LongDisplayLink* b = new_long_link();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->sequence(), first);
  EXPECT_EQ(b->sequence(), first + 1);
  EXPECT_EQ(current_link_sequence(), first + 2);
  EXPECT_TRUE(a->isLong());
  EXPECT_EQ(a->flags & (kLinkInfoFlag | kLinkRecordFlag), 0u);
  EXPECT_EQ(a->sheet_position, 0u);
  EXPECT_EQ(a->word2, 0u);
  EXPECT_EQ(a->word3, 0u);
  EXPECT_EQ(link_paged_size(a), 40u);
  free_link(a);
  free_link(b);
  // Freed long links go back to their pool, and the live count shows that none is left.
  EXPECT_EQ(pool_live_count(g_display_link_pool), 0u);
}

// Long links come from the pool that start_display_links creates, so without it the answer is
// null.
TEST_F(DisplayLinkTest, NoLongLinkBeforeTheStart) { EXPECT_EQ(new_long_link(), nullptr); }

TEST_F(DisplayLinkTest, ExtentsKeepTheFormOfTheMode) {
  // The values have mixed low halves and both signs, to show the rounding. In mode 1, 0x00012345
  // comes back as 0x00010000 and -0x00020001, which is 0xFFFDFFFF, as 0xFFFD0000; the maximum -5,
  // which is 0xFFFFFFFB, becomes 0xFFFFFFFF. The box read back can grow but not shrink.
  const DisplayExtents box = {{0x00012345, -0x00020001, 7}, {0x7FFE8001, 0x00030000, -5}};
  struct Case {
    int mode;
    DisplayExtents expected;
  };
  const Case cases[] = {
      // Mode 0 keeps nothing: the default box.
      {kExtentsNone, g_default_display_extents},
      // Mode 1 keeps the high halves: minimums come back with their low half clear, maximums
      // with it all ones.
      {kExtentsHigh16,
       {{0x00010000, static_cast<int32_t>(0xFFFD0000u), 0},
        {0x7FFEFFFF, 0x0003FFFF, static_cast<int32_t>(0xFFFFFFFFu)}}},
      {kExtentsFull, box},
  };
  for (const Case& c : cases) {
    reset_display_link_state();
    start_display_links(c.mode);
    LongDisplayLink* link = new_long_link();
    ASSERT_NE(link, nullptr);
    DisplayExtents read{};
    read_link_extents(link, &read);
    // A new link holds the mode's defaults (mode 1 rounds the default box outwards).
    DisplayExtents defaults = g_default_display_extents;
    if (c.mode == kExtentsHigh16) {
      for (int i = 0; i < 3; ++i) {
        // The masks are applied to unsigned values so that negative coordinates are handled by
        // their bit pattern.
        defaults.min[i] = static_cast<int32_t>(static_cast<uint32_t>(defaults.min[i]) & 0xFFFF0000u);
        defaults.max[i] = static_cast<int32_t>(static_cast<uint32_t>(defaults.max[i]) | 0xFFFFu);
      }
    }
    EXPECT_EQ(std::memcmp(&read, &defaults, sizeof read), 0) << "mode " << c.mode;
    write_link_extents(link, &box);
    read_link_extents(link, &read);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(read.min[i], c.expected.min[i]) << "mode " << c.mode << " min " << i;
      EXPECT_EQ(read.max[i], c.expected.max[i]) << "mode " << c.mode << " max " << i;
    }
    free_link(link);
  }
}

TEST_F(DisplayLinkTest, ShortLinksAndMissingLinksReadTheDefaultBox) {
  start_display_links(kExtentsFull);
  DisplayLink* link = new_short_link();
  ASSERT_NE(link, nullptr);
  EXPECT_FALSE(link->isLong());
  EXPECT_EQ(link_paged_size(link), kShortLinkSize);
  const DisplayExtents box = {{1, 2, 3}, {4, 5, 6}};
  // A short link has no room for a box, so the write is silently dropped and the read gives the
  // default one.
  write_link_extents(link, &box);  // nothing to store into
  DisplayExtents read{};
  read_link_extents(link, &read);
  EXPECT_EQ(std::memcmp(&read, &g_default_display_extents, sizeof read), 0);
  read_link_extents(nullptr, &read);
  EXPECT_EQ(std::memcmp(&read, &g_default_display_extents, sizeof read), 0);
  free_link(link);
  // Freeing a null link is allowed and does nothing.
  free_link(nullptr);
}

TEST_F(DisplayLinkTest, ANewLinkClearsItsSlotInEveryViewportButTheSheet) {
  ViewportRecord first{};
  ViewportRecord second{};
  ViewportRecord sheet{};
  // The sheet stands between the other two, so the walk has to step over it and go on; stopping
  // there would leave the second viewport's slot uncleared.
  first.next_viewport = &sheet;
  sheet.next_viewport = &second;
  g_viewport_list = &first;
  g_current_viewport = &second;
  Stream* first_stream = addStream(&first, 8, 0xAAAAAAAA);
  Stream* second_stream = addStream(&second, 8, 0xBBBBBBBB);
  // The sheet viewport is recognised by its address; a stream given for it is never touched.
  Stream* sheet_stream = addStream(&sheet, 8, 0xCCCCCCCC);
  set_display_index_access(stream_of, &sheet);

  start_display_links(kExtentsNone);
  // Three numbers are used up here, 0 to 2. new_long_link takes 3 and init_long_link takes 4, the
  // number the checks below rely on.
  for (int i = 0; i < 3; ++i) next_link_sequence();
  LongDisplayLink* link = new_long_link();
  ASSERT_NE(link, nullptr);
  init_long_link(link);  // a new number, and its slots cleared
  ASSERT_EQ(link->sequence(), 4u);
  link->sheet_position = 99;

  EXPECT_EQ(slotBytes(first_stream, 4), 0u);
  EXPECT_EQ(slotBytes(second_stream, 4), 0u);
  EXPECT_EQ(slotBytes(sheet_stream, 4), 0xCCCCCCCCu);
  // Neighbouring slots keep their values.
  EXPECT_EQ(slotBytes(first_stream, 3), 0xAAAAAAAAu);
  EXPECT_EQ(slotBytes(second_stream, 5), 0xBBBBBBBBu);
  // Clearing slots in the other viewports must not change which one is current.
  EXPECT_EQ(g_current_viewport, &second);
  EXPECT_TRUE(link->isLong());

  // This link lives on the stack and not in the pool, so it is not freed. It draws on the same
  // counter as the long links and therefore gets 5.
  DisplayLink short_link{};
  init_short_link(&short_link);
  EXPECT_EQ(short_link.sequence(), 5u);
  EXPECT_FALSE(short_link.isLong());
  EXPECT_EQ(slotBytes(first_stream, 5), 0u);
  free_link(link);
}

TEST_F(DisplayLinkTest, SlotValuesRoundTripLittleEndian) {
  ViewportRecord view{};
  Stream* stream = addStream(&view, 4, 0);
  set_display_index_access(stream_of, nullptr);
  // The first member carries the sequence number, so this link has slot 2, which starts at byte 8
  // of the stream.
  DisplayLink link{2, 0};
  write_link_slot(&link, &view, 0x11223344u);
  EXPECT_EQ(read_link_slot(&link, &view), 0x11223344u);
  uint8_t bytes[4] = {};
  ASSERT_EQ(stream_seek(stream, 8, 0), 0);
  ASSERT_EQ(read_records(bytes, 1, 4, stream), 4u);
  EXPECT_EQ(bytes[0], 0x44);
  EXPECT_EQ(bytes[3], 0x11);
}

TEST_F(DisplayLinkTest, AViewportWithoutAnIndexStreamIsAnAssertion) {
  ViewportRecord view{};
  DisplayLink link{1, 0};
  set_display_index_access(stream_of, nullptr);
  // Without a stream the read gives 0 and the write is dropped. Each reports one assertion, which
  // makes the two expected below.
  EXPECT_EQ(read_link_slot(&link, &view), 0u);
  write_link_slot(&link, &view, 5);
  expectReports(ReportKind::Assertion, 2);
}

// A slot past the end of a view's index was never written (the view was made after the entity):
// it reads as no place, and a slot written there afterwards reads back.
TEST_F(DisplayLinkTest, ASlotPastTheEndOfTheIndexReadsAsNoPlace) {
  ViewportRecord view{};
  // Two slots make 8 bytes, while slot 10 begins at byte 40. Reading there is an ordinary case and
  // not an assertion, and the later write makes the file longer.
  addStream(&view, 2, 0);
  set_display_index_access(stream_of, nullptr);
  DisplayLink link{10, 0};  // past the end of the stream
  EXPECT_EQ(read_link_slot(&link, &view), 0u);
  write_link_slot(&link, &view, 0x1234);
  EXPECT_EQ(read_link_slot(&link, &view), 0x1234u);
  expectReports(ReportKind::Assertion, 0);
}

TEST_F(DisplayLinkTest, CopyInKeepsTheFormAndTheBytes) {
  start_display_links(kExtentsHigh16);
  LongDisplayLink* source = new_long_link();
  ASSERT_NE(source, nullptr);
  source->sheet_position = 12;
  source->word2 = 0x100;
  // This box already has the form mode 1 keeps, minimums with clear low halves and maximums with
  // full ones, so storing it loses nothing.
  const DisplayExtents box = {{0x10000, 0x20000, 0x30000}, {0x4FFFF, 0x5FFFF, 0x6FFFF}};
  write_link_extents(source, &box);
  const uint32_t counter = current_link_sequence();

  DisplayLink* copy = nullptr;
  ASSERT_EQ(copy_link_in(source, &copy), StatusOk);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, source);
  // 28 bytes is the size of a long link in mode 1. The comparison covers the flags too, so the
  // copy has the same sequence number as its source.
  EXPECT_EQ(std::memcmp(copy, source, 28), 0);
  EXPECT_EQ(current_link_sequence(), counter);  // a copy takes no new number
  EXPECT_EQ(pool_live_count(g_display_link_pool), 2u);

  DisplayLink short_source{7, 3};
  DisplayLink* short_copy = nullptr;
  ASSERT_EQ(copy_link_in(&short_source, &short_copy), StatusOk);
  EXPECT_EQ(short_copy->flags, 7u);
  EXPECT_EQ(short_copy->sheet_position, 3u);
  // Still 2, because a short link does not come from the long links' pool.
  EXPECT_EQ(pool_live_count(g_display_link_pool), 2u);
  free_link(short_copy);
  free_link(copy);
  free_link(source);
}

TEST_F(DisplayLinkTest, EndKeepsAPoolThatStillHoldsLinks) {
  EXPECT_EQ(end_display_links(), 0);  // no pool: nothing to do
  set_output_sink(capture_output);
  start_display_links(kExtentsNone);
  LongDisplayLink* link = new_long_link();
  ASSERT_NE(link, nullptr);
  // A result of 1 tells that the pool still has a live link. The pool is kept, so the link stays
  // valid, and a message naming it is printed.
  EXPECT_EQ(end_display_links(), 1);
  EXPECT_NE(g_display_link_pool, nullptr);
  EXPECT_NE(g_printed.find("display_link"), std::string::npos);
  free_link(link);
  // With the last link freed, the same call now succeeds and takes the pool away.
  EXPECT_EQ(end_display_links(), 0);
  EXPECT_EQ(g_display_link_pool, nullptr);
}

TEST_F(DisplayLinkTest, AtTheProgramsEndLinksOfKeptEntitiesStayWithoutAWord) {
  set_output_sink(capture_output);
  start_display_links(kExtentsNone);
  LongDisplayLink* link = new_long_link();
  ASSERT_NE(link, nullptr);
  // While this count is not zero, links still in use at the end are expected: the call returns 0
  // and prints nothing, but the pool stays.
  g_databases_kept_at_exit = 1;
  EXPECT_EQ(end_display_links(), 0);
  // Set back before the final call, and because the variable is global and would otherwise carry
  // over into later tests.
  g_databases_kept_at_exit = 0;
  EXPECT_NE(g_display_link_pool, nullptr);
  EXPECT_EQ(g_printed.find("display_link"), std::string::npos) << g_printed;
  free_link(link);
  EXPECT_EQ(end_display_links(), 0);
  EXPECT_EQ(g_display_link_pool, nullptr);
}

}  // namespace
}  // namespace tracery
