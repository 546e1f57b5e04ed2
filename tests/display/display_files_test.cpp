/*
 * Drives the display files through writing, reading back, replay, reuse and failing file calls, on
 * real scratch files. Records go into a view's write buffer, reach its file when the buffer is
 * flushed or the entity is ended, and come back through interpret_display_record or a replay. The
 * writer draws while it writes and a replay draws again, both through g_display_replay_sink, so
 * tests clear g_drawn and g_filled between the two. The later suites derive from the same fixture
 * to cover picking and dragging.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "bridge/table_records.h"
#include "display/display_files.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "platform/path_services.h"
#include "support/recording_display_driver.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// The number of descriptors the process has open.
int open_descriptors() {
  // The count takes in the dot entries and the descriptor that opendir itself holds, so it runs a
  // fixed amount high; callers compare two counts rather than rely on one.
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  int count = 0;
  while (readdir(dir)) ++count;
  closedir(dir);
  return count;
}

// One vector as the sink received it. The defaulted comparison covers all five fields, so a wrong
// colour fails a test just as a wrong coordinate does.
struct Drawn {
  int x1, y1, x2, y2, colour;
  bool operator==(const Drawn&) const = default;
};
// Filled by the capture functions below, in call order, from both writing and replay.
std::vector<Drawn> g_drawn;
std::vector<std::vector<DevicePoint>> g_filled;

void capture_vector(ViewportRecord&, int x1, int y1, int x2, int y2, int colour) {
  g_drawn.push_back({x1, y1, x2, y2, colour});
}
void capture_polygon(ViewportRecord&, const DevicePoint* points, int count, int) {
  g_filled.emplace_back(points, points + count);
}

int g_regenerations = 0;
void note_regeneration(ViewportRecord&) { ++g_regenerations; }

// All records of a view read back from a position.
std::vector<DisplayRecordRegisters> read_all(ViewportRecord& view, int32_t position) {
  // Reading goes on from where the seek left the view. Any non-zero result ends the loop, a failed
  // read as well as the end of the records, so callers check the number of records they get.
  std::vector<DisplayRecordRegisters> records;
  EXPECT_EQ(seek_display_position(view, position), kDisplayOk);
  DisplayRecordRegisters regs;
  while (interpret_display_record(view, regs) == 0) records.push_back(regs);
  return records;
}

// Gives a test one view with an empty file and a second view, other, that has none until the test
// makes one.
class DisplayFilesTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    g_drawn.clear();
    g_filled.clear();
    g_regenerations = 0;
    // Installed before any record is written, because writing already draws.
    g_display_replay_sink = DisplayReplaySink{capture_vector, capture_polygon};
    g_display_regeneration_hook = note_regeneration;
    ASSERT_EQ(prepare_view_display_file(view), kDisplayOk);
  }
  void TearDown() override {
    delete_view_scratch_file(view);
    delete_view_scratch_file(other);
    // The list may still point at this fixture's view, which is about to be destroyed.
    g_viewport_work_list = nullptr;
    g_layer_colours.clear();
    TraceryTest::TearDown();
  }
  ViewportRecord view{};
  ViewportRecord other{};
};

TEST_F(DisplayFilesTest, FileIsPrivateNamelessAndStartsAfterTheScratchArea) {
  struct stat info;
  ASSERT_EQ(fstat(view.display_file.handle, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_nlink, 0u);  // unlinked at once: nothing is left in the work directory
  EXPECT_EQ(view.display_file.length, display_records_start());
  EXPECT_EQ(info.st_size, display_records_start());
  // Two views get two files.
  ASSERT_EQ(prepare_view_display_file(other), kDisplayOk);
  struct stat second;
  ASSERT_EQ(fstat(other.display_file.handle, &second), 0);
  EXPECT_NE(info.st_ino, second.st_ino);
}

TEST_F(DisplayFilesTest, WriteAndReplayRoundTripAcrossBufferBoundaries) {
  g_layer_colours = {7, 1, 2};
  begin_display_entity(view, 0, 0);
  std::vector<Drawn> expected;
  for (int i = 0; i < 300; ++i) {
    if (i % 37 == 0) set_display_layer(view, static_cast<int16_t>(i % 3));
    if (i % 50 == 0) set_display_colour(view, static_cast<int16_t>(i % 7 + 1));
    // Chains of continued vectors with jumps between them.
    const int x1 = i % 4 == 0 ? 1000 + i * 7 : expected.back().x2;
    const int y1 = i % 4 == 0 ? 2000 + i : expected.back().y2;
    const int x2 = 0x01020304 + i * 13;
    // Near the top of the positive range but not beyond it: 0x7f000000 + 299 is below 0x7fffffff,
    // and a negative coordinate would be refused.
    const int y2 = 0x7f000000 + i;
    write_display_vector(view, kDisplayVector, x1, y1, x2, y2);
    // Taken from the live drawing, with the colour the writer had in force, so the replay is held
    // to what was drawn the first time.
    expected.push_back(g_drawn.back());
  }
  write_display_vector(view, kDisplayPolygonBegin, -2, 5, 0, 0);
  for (int i = 0; i < 4; ++i) write_display_vector(view, kDisplayVector, 10 + i, 20 + i, 30, 40);
  write_display_vector(view, kDisplayPolygonEnd, 0, 0, 0, 0);
  ASSERT_EQ(g_filled.size(), 1u);  // drawn at once while written
  ASSERT_EQ(end_display_records(view), kDisplayOk);
  const int32_t position = view.display_file.entity_position;
  EXPECT_EQ(position, display_records_start());
  // The records take more than three buffers, so the replay has to carry on across refills.
  EXPECT_GT(view.display_file.length - position, 3 * kDisplayBufferSize);
  EXPECT_EQ(view.display_file.entity_flags & 0x10, 0x10);  // more than 200 bytes
  EXPECT_EQ(view.display_file.entity_flags & 0x20, 0x20);  // a layer change

  g_drawn.clear();
  g_filled.clear();
  // 300 vectors, then the polygon's begin, four edges and end. The layer and colour changes in
  // between are not counted.
  EXPECT_EQ(replay_display_records(view, position), 300 + 6);
  EXPECT_EQ(g_drawn, expected);
  ASSERT_EQ(g_filled.size(), 1u);
  ASSERT_EQ(g_filled[0].size(), 4u);
  EXPECT_EQ(g_filled[0][3].x, 13);
  EXPECT_EQ(g_filled[0][3].y, 23);
}

TEST_F(DisplayFilesTest, ContinuedVectorsTakeEightBytesAndOthersSixteen) {
  begin_display_entity(view, 0, 0);
  write_display_vector(view, kDisplayVector, 1, 2, 3, 4);
  EXPECT_EQ(view.display_file.write_pos, 16);
  write_display_vector(view, kDisplayVector, 3, 4, 5, 6);
  EXPECT_EQ(view.display_file.write_pos, 24);
  // 9, 9 is not the last end 5, 6, so the full 16 bytes are needed: 24 + 16 = 40.
  write_display_vector(view, kDisplayVector, 9, 9, 5, 6);
  EXPECT_EQ(view.display_file.write_pos, 40);
  // A negative coordinate would read as a tag: it is refused.
  write_display_vector(view, kDisplayVector, -1, 0, 5, 6);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(view.display_file.write_pos, 40);
  end_display_records(view);
  const auto records = read_all(view, view.display_file.entity_position);
  ASSERT_EQ(records.size(), 3u);
  // The short record has no start of its own; 3, 4 is the end of the vector before it.
  EXPECT_EQ(records[1].x1, 3);
  EXPECT_EQ(records[1].y1, 4);
  EXPECT_EQ(records[1].y2, 6);
  EXPECT_EQ(records[2].x1, 9);
}

TEST_F(DisplayFilesTest, ReferencesTakeOneTwoOrFiveBytesAndReadBack) {
  begin_display_entity(view, 0, 0);
  // The sizes follow the distance from the previous reference in eighths, as far as it fits a
  // byte: 2040 / 8 = 255 still does, 2048 / 8 = 256 does not. Exactly 8 apart has a one-byte form,
  // distance 0 takes two bytes, and a step backwards needs the full reference.
  struct Step {
    uint32_t reference;
    int bytes;
  } steps[] = {
      {0x1000, 5},         // the first after an entity begin
      {0x1008, 1},         // 8 apart
      {0x1008, 2},         // 0 apart
      {0x1018, 2},         // 16 apart
      {0x1018 + 2040, 2},  // 2040 apart
      {0x1018 + 2040 + 2048, 5},
      {0x1000, 5},         // backwards
  };
  std::vector<uint32_t> written;
  // The second kind begins with 0x1000 right after the first kind ended with it, and still needs 5
  // bytes where a repeat takes 2: the kinds do not share a previous reference.
  for (int kind_b = 0; kind_b < 2; ++kind_b) {
    for (const Step& s : steps) {
      const int before = view.display_file.write_pos;
      write_display_reference(view, kind_b, s.reference);
      EXPECT_EQ(view.display_file.write_pos - before, s.bytes) << s.reference;
      written.push_back(s.reference);
    }
  }
  end_display_records(view);
  const auto records = read_all(view, view.display_file.entity_position);
  ASSERT_EQ(records.size(), written.size());
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(static_cast<uint32_t>(records[i].x1), written[i]) << i;
    // Compact forms come back under the same code as the full one: -4 for the first seven, of kind
    // 0, and -6 for those of kind 1.
    EXPECT_EQ(records[i].code, i < 7 ? -4 : -6);
  }
}

TEST_F(DisplayFilesTest, SmallEntityReplaysWithOneShortReadAfterASeek) {
  std::vector<int32_t> positions;
  for (int e = 0; e < 20; ++e) {
    begin_display_entity(view, 0, 0);
    // Entity 7 holds one vector among neighbours of 30, so a replay that ran past its end would
    // draw more than one.
    for (int i = 0; i < (e == 7 ? 1 : 30); ++i) write_display_vector(view, kDisplayVector, e, i, e + 1, i + 1);
    end_display_records(view);
    positions.push_back(view.display_file.entity_position);
  }
  g_drawn.clear();
  clear_file_call_counts();
  EXPECT_EQ(replay_display_records(view, positions[7]), 1);
  EXPECT_EQ(file_call_count(kFileCallRead), 1);
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_drawn[0], (Drawn{7, 0, 8, 1, 7}));
  // A whole view replays every entity in file order.
  g_drawn.clear();
  EXPECT_EQ(replay_view_display_file(view), 19 * 30 + 1);
  EXPECT_EQ(g_drawn.size(), 19u * 30 + 1);
}

TEST_F(DisplayFilesTest, LongReplaysReadAheadAndAfterAChangeReadWhatWasWritten) {
  // Entities of many vectors, more than a few hundred kilobytes of records in all.
  auto write_entities = [&](ViewportRecord& v, int count, int base) {
    std::vector<int32_t> positions;
    for (int e = 0; e < count; ++e) {
      begin_display_entity(v, 0, 0);
      // No vector starts where the one before ended, so each takes 16 bytes: 800 x 40 x 16 =
      // 512000, past the 400000 asked for below.
      for (int i = 0; i < 40; ++i) write_display_vector(v, kDisplayVector, base + e, i, base + e + 1, 3 * i + 1);
      end_display_records(v);
      positions.push_back(v.display_file.entity_position);
    }
    return positions;
  };
  const std::vector<int32_t> first = write_entities(view, 800, 0);
  ASSERT_GT(view.display_file.length, 400000);
  g_drawn.clear();
  clear_file_call_counts();
  EXPECT_EQ(replay_view_display_file(view), 800 * 40);
  ASSERT_EQ(g_drawn.size(), 800u * 40);
  EXPECT_EQ(g_drawn.back(), (Drawn{799, 39, 800, 118, 7}));
  // Far fewer reads than buffers of records.
  EXPECT_LT(file_call_count(kFileCallRead), view.display_file.length / kDisplayBufferSize / 8);

  // Another view read in between, then more records appended: the next reads see them.
  ASSERT_EQ(prepare_view_display_file(other), kDisplayOk);
  write_entities(other, 50, 5000);
  EXPECT_EQ(replay_view_display_file(other), 50 * 40);
  const std::vector<int32_t> more = write_entities(view, 3, 9000);
  g_drawn.clear();
  EXPECT_EQ(replay_display_records(view, more[1]), 40);
  EXPECT_EQ(g_drawn.front(), (Drawn{9001, 0, 9002, 1, 7}));
  g_drawn.clear();
  EXPECT_EQ(replay_view_display_file(view), 803 * 40);
  EXPECT_EQ(g_drawn.back(), (Drawn{9002, 39, 9003, 118, 7}));

  // A file cut back and written anew never shows its old records.
  ASSERT_EQ(reset_view_display_file(view), kDisplayOk);
  // Same shape as the first run but with x from 20000, so an old block served at the same position
  // would give an x below that. The comparison of fresh with first confirms that the positions do
  // coincide.
  const std::vector<int32_t> fresh = write_entities(view, 800, 20000);
  g_drawn.clear();
  EXPECT_EQ(replay_display_records(view, fresh[790]), 40);
  EXPECT_EQ(g_drawn.front(), (Drawn{20790, 0, 20791, 1, 7}));
  g_drawn.clear();
  EXPECT_EQ(replay_view_display_file(view), 800 * 40);
  ASSERT_EQ(g_drawn.size(), 800u * 40);
  EXPECT_EQ(fresh, first);
  int stale = 0;
  // There are 40 vectors to an entity: vector 85 belongs to entity 2 and must start at x 20002.
  for (size_t k = 0; k < g_drawn.size(); ++k) stale += g_drawn[k].x1 != 20000 + static_cast<int>(k / 40);
  EXPECT_EQ(stale, 0);
}

TEST_F(DisplayFilesTest, EmptyRecordsEndAtOnceAndFillersAreSkipped) {
  DisplayRecordRegisters regs;
  ASSERT_EQ(seek_display_position(view, view.display_file.length), kDisplayOk);
  EXPECT_EQ(interpret_display_record(view, regs), -1);

  begin_display_entity(view, 0, 0);
  write_display_tag(view, 0xD6);
  write_display_vector(view, kDisplayVector, 1, 1, 2, 2);
  write_display_tag(view, 0xFF);
  write_display_tag(view, 0xE7);
  write_display_marker(view, 0xD1, 0x4242);
  end_display_records(view);
  const auto records = read_all(view, view.display_file.entity_position);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].code, kRecordVector);
  EXPECT_EQ(records[1].code, -17);
  EXPECT_EQ(view.display_file.object_marker, 0x4242);
}

TEST_F(DisplayFilesTest, RecordsOnAnOffLayerAreSkippedButMarkersReturned) {
  // Indexed by layer; a negative colour means the layer is off, here layer 1.
  g_layer_colours = {7, -3, 4};
  begin_display_entity(view, 1, 0);
  write_display_vector(view, kDisplayVector, 1, 1, 2, 2);
  write_display_marker(view, 0xC6, 0x80);
  set_display_layer(view, 2);
  write_display_vector(view, kDisplayVector, 5, 5, 6, 6);
  end_display_records(view);
  const auto records = read_all(view, view.display_file.entity_position);
  ASSERT_EQ(records.size(), 2u);
  // The vector on layer 1 is passed over, but the marker written on that same layer still comes
  // back.
  EXPECT_EQ(records[0].code, -3);
  EXPECT_EQ(records[0].x1, 0x80);
  EXPECT_EQ(records[1].x1, 5);
  // Colour 0 draws in its layer's colour.
  g_drawn.clear();
  replay_display_records(view, view.display_file.entity_position);
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_drawn[0].colour, 4);
}

TEST_F(DisplayFilesTest, NewFileForAViewClosesTheOneItHadAndStartsEmpty) {
  begin_display_entity(view, 0, 0);
  write_display_vector(view, kDisplayVector, 1, 1, 2, 2);
  ASSERT_EQ(end_display_records(view), kDisplayOk);
  ASSERT_GT(view.display_file.length, display_records_start());
  const int old_handle = view.display_file.handle;
  const int before = open_descriptors();
  ASSERT_GT(before, 0);
  // Made anew again and again, the view holds one file: the earlier ones are closed.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(create_view_scratch_file(view), kDisplayOk);
  EXPECT_EQ(open_descriptors(), before);
  struct stat new_file;
  ASSERT_EQ(fstat(view.display_file.handle, &new_file), 0);
  // The system hands out the lowest free number, so the new file may have got the old one's; the
  // old handle can be tested as closed only when it did not.
  if (view.display_file.handle != old_handle) {
    EXPECT_EQ(fcntl(old_handle, F_GETFD), -1);
  }
  // The new file holds the scratch area and no records.
  EXPECT_EQ(view.display_file.length, display_records_start());
  EXPECT_EQ(new_file.st_size, display_records_start());
  // A view without a file gets one and nothing else is closed.
  ASSERT_EQ(create_view_scratch_file(other), kDisplayOk);
  EXPECT_EQ(open_descriptors(), before + 1);
  EXPECT_EQ(fstat(view.display_file.handle, &new_file), 0);
}

TEST_F(DisplayFilesTest, FileOnTheFirstDescriptorIsClosedWhenItsViewGetsANewOne) {
  // Started without standard input, the process gives a display file descriptor 0.
  delete_view_scratch_file(view);
  const int saved_input = dup(0);
  ASSERT_GE(saved_input, 0);
  // Opening a file takes the lowest free descriptor, so the next one gets 0.
  close(0);
  const int first = create_view_scratch_file(view);
  const int first_handle = view.display_file.handle;
  const int before = open_descriptors();
  // The view's handle is 0 here, which must count as an open file: taken for none, it would stay
  // open and after would be one higher than before.
  const int second = create_view_scratch_file(view);
  const int after = open_descriptors();
  // Deleted before dup2, which would otherwise replace a view's file on descriptor 0 and leave the
  // view holding standard input. The checks wait until the input is back, so a failed one cannot
  // leave the process without it.
  delete_view_scratch_file(view);
  dup2(saved_input, 0);
  close(saved_input);
  EXPECT_EQ(first, kDisplayOk);
  EXPECT_EQ(first_handle, 0);
  EXPECT_EQ(second, kDisplayOk);
  EXPECT_EQ(after, before);
}

TEST_F(DisplayFilesTest, WriteFailureDropsTheViewsFileAndAsksForRegeneration) {
  begin_display_entity(view, 0, 0);
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);  // a full device
  // None continues the one before, so they take 16 bytes each, 1600 in all: enough to force a
  // flush inside the loop and meet the fault.
  for (int i = 0; i < 100; ++i) write_display_vector(view, kDisplayVector, i, 0, i, 1);
  EXPECT_EQ(view.display_file.handle, -1);
  EXPECT_EQ(view.display_file.needs_regeneration, 1);
  EXPECT_EQ(g_display_regeneration_wanted, 1);
  // Asked for once, although vectors go on being written after the file is gone.
  EXPECT_EQ(g_regenerations, 1);
  EXPECT_EQ(end_display_records(view), kDisplayNoFile);
  // The vectors were still drawn; a new file can be made for the regeneration.
  EXPECT_EQ(g_drawn.size(), 100u);
  EXPECT_EQ(prepare_view_display_file(view), kDisplayOk);
  EXPECT_EQ(view.display_file.needs_regeneration, 0);
}

TEST_F(DisplayFilesTest, ReadFailureDropsTheViewsFile) {
  begin_display_entity(view, 0, 0);
  write_display_vector(view, kDisplayVector, 1, 1, 2, 2);
  end_display_records(view);
  // Set after the entity is ended, so the records are in the file and the replay has to read them.
  set_file_call_fault(kFileCallRead, 1, EIO);
  EXPECT_EQ(replay_display_records(view, view.display_file.entity_position), kDisplayIoFailed);
  EXPECT_EQ(view.display_file.handle, -1);
  EXPECT_EQ(g_regenerations, 1);
}

TEST_F(DisplayFilesTest, CreateFailureLeavesTheViewWithoutAFile) {
  set_file_call_fault(kFileCallOpen, 1, EACCES);
  EXPECT_EQ(prepare_view_display_file(other), kDisplayIoFailed);
  EXPECT_EQ(other.display_file.handle, -1);
  EXPECT_EQ(other.display_file.needs_regeneration, 1);
}

TEST_F(DisplayFilesTest, DiscardedDragSectionLeavesTheLengthAsBefore) {
  begin_display_entity(view, 0, 0);
  write_display_vector(view, kDisplayVector, 1, 1, 2, 2);
  end_display_records(view);
  const int32_t before = view.display_file.length;
  begin_drag_section(view, 0, 3);
  // 200 vectors of 16 bytes make 3200, more than the buffer holds, so the discard has to take back
  // bytes already in the file as well as those still waiting.
  for (int i = 0; i < 200; ++i) write_display_vector(view, kDisplayVector, i, 0, i, 9);
  EXPECT_GT(view.display_file.length, before);  // flushed part of it
  discard_drag_section(view);
  EXPECT_EQ(view.display_file.length, before);
  // A closed section replays.
  begin_drag_section(view, 0, 3);
  write_display_vector(view, kDisplayVector, 4, 4, 5, 5);
  const int32_t start = view.display_file.temp_start;
  ASSERT_EQ(close_drag_section(view), kDisplayOk);
  g_drawn.clear();
  EXPECT_EQ(replay_display_records(view, start), 1);
  EXPECT_EQ(g_drawn[0], (Drawn{4, 4, 5, 5, 3}));
}

TEST_F(DisplayFilesTest, ScratchBlocksStayInsideTheScratchArea) {
  const char data[] = "view ring slot";
  ASSERT_EQ(write_view_scratch_block(view, 240, 120, data, sizeof data), kDisplayOk);
  char back[sizeof data] = {};
  ASSERT_EQ(read_view_scratch_block(view, 240, 120, back, sizeof back), kDisplayOk);
  EXPECT_STREQ(back, data);
  // The 15 bytes, closing null included, would start 4 before kViewRingBytes and run 11 past it,
  // so the block is refused with a report.
  EXPECT_EQ(write_view_scratch_block(view, kViewRingBytes - 4, 0, data, sizeof data), kDisplayNoFile);
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(DisplayFilesTest, OutputEventsReachTheMatchingViewsOnly) {
  // Sheet mode: an entity in model space goes to the model view, not to the sheet view.
  ASSERT_EQ(prepare_view_display_file(g_sheet_viewport), kDisplayOk);
  g_tiled_mode = 0;
  // Both views are on the work list, so the choice between them rests on the mode and the entity's
  // space.
  view.next_work = &g_sheet_viewport;
  g_sheet_viewport.next_work = nullptr;
  g_viewport_work_list = &view;
  g_current_entity.sheet_space = 0;
  write_display_output(5, 1, kColourByLayer, 0x100);  // a block reference
  write_display_output(13, 1, 2, 0x108);              // an entity inside it
  finish_display_entity(0);
  const auto model = read_all(view, view.display_file.entity_position);
  ASSERT_EQ(model.size(), 2u);
  EXPECT_EQ(model[0].code, -3);
  EXPECT_EQ(model[0].x1, 0x100);
  EXPECT_EQ(model[1].code, -4);
  EXPECT_EQ(model[1].x1, 0x108);
  EXPECT_EQ(g_sheet_viewport.display_file.entity_position, 0);
  // The sheet view is global and outlives the fixture, which cleans up only its own two views.
  delete_view_scratch_file(g_sheet_viewport);
  g_sheet_viewport.next_work = nullptr;
  g_tiled_mode = 1;
}

TEST_F(DisplayFilesTest, DefaultSinkDrawsThroughTheDisplayDriver) {
  testing::RecordingDisplayDriver driver;
  g_display_driver = &driver;
  // Puts the default sink back in place of the capture functions that SetUp installed.
  reset_display_files_state();
  testing::recorded_display_calls().clear();
  begin_display_entity(view, 0, 5);
  write_display_vector(view, kDisplayVector, 1, 2, 3, 4);
  // The driver is a local object, so the pointer is cleared before a failed assertion can leave
  // the test.
  g_display_driver = nullptr;
  ASSERT_EQ(testing::recorded_display_calls().size(), 1u);
  EXPECT_NE(testing::recorded_display_calls()[0].find("vector"), std::string::npos);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// Feeds hand-made registers to the pick path, with no records in the file.
class DisplayPickTest : public DisplayFilesTest {};

TEST_F(DisplayPickTest, PickExecutionDrawsNothingButFollowsPolygons) {
  g_display_draw_flag = 0;
  DisplayRecordRegisters begin{0, 0, 0, 0, -2};
  // A polygon's begin and end return their own code; a vector returns 0.
  EXPECT_EQ(execute_display_record_for_pick(view, begin), -2);
  DisplayRecordRegisters vector{1, 2, 3, 4, kRecordVector};
  EXPECT_EQ(execute_display_record_for_pick(view, vector), 0);
  // The edge is gathered as a polygon point even though nothing is to be drawn.
  EXPECT_EQ(view.display_file.polygon_count, 1);
  DisplayRecordRegisters end{0, 0, 0, 0, -9};
  EXPECT_EQ(execute_display_record_for_pick(view, end), -9);
  EXPECT_TRUE(g_filled.empty());
  // Outside a polygon a vector would go to the vector sink; with the draw flag at 0 it does not.
  view.display_file.polygon_mode = 0;
  execute_display_record_for_pick(view, vector);
  EXPECT_TRUE(g_drawn.empty());
  EXPECT_EQ(g_display_draw_flag, 0);
  set_current_object_marker(view, 0x77);
  EXPECT_EQ(current_object_marker(view), 0x77);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

class DragDisplayTest : public DisplayFilesTest {
 protected:
  // The viewport globals point at the fixture's view, so they are cleared before it goes.
  void TearDown() override {
    g_viewport_list = nullptr;
    g_current_viewport = nullptr;
    DisplayFilesTest::TearDown();
  }
};

TEST_F(DragDisplayTest, DragEventsOpenReplayAndDiscardTheSection) {
  // The drag calls take no view; they find it through these globals.
  g_viewport_list = &view;
  view.next_viewport = nullptr;
  g_current_viewport = &view;
  const int32_t before = view.display_file.length;
  EXPECT_EQ(drag_display_event(8), 0);  // no section yet
  begin_drag_display(1, 0, 2);
  write_display_vector(view, kDisplayVector, 1, 1, 2, 2);
  EXPECT_EQ(drag_display_event(8), 1);  // closed and positioned at the section
  DisplayRecordRegisters regs;
  ASSERT_EQ(interpret_display_record(view, regs), 0);
  EXPECT_EQ(regs.x2, 2);
  EXPECT_EQ(interpret_display_record(view, regs), -1);
  EXPECT_EQ(drag_display_event(9), 1);
  EXPECT_EQ(view.display_file.length, before);
  // After the discard the replay event finds no section, just as before the drag began.
  EXPECT_EQ(drag_display_event(8), 0);
  begin_drag_display(40, 0, 2);
  expectReports(ReportKind::Assertion, 1);
}

}  // namespace
}  // namespace tracery
