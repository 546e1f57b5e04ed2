#include "commands/create/hatch_association.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge/current_entity_queries.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/create/boundary_hatch.h"
#include "commands/create/boundary_trace.h"
#include "commands/create/hatch_edit_command.h"
#include "commands/create/hatch_generation.h"
#include "commands/create/hatch_patterns.h"
#include "platform/runtime_objects.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;
using testing::printed_text;

class HatchAssociationTest : public DrawingTest {
 protected:
  void TearDown() override {
    free_boundary_set(&set_);
    reset_hatch_association_state();
    DrawingTest::TearDown();
  }
  // The cursor lets go of its entity and of the extended data read with it (the fixture's
  // entity makers start a fresh record).
  static void release_record() {
    close_current_entity();
    if (g_current_entity.extended_data) delete_runtime_object(g_current_entity.extended_data);
    g_current_entity.extended_data = nullptr;
  }
  static ObjectId add_line(Point3 a, Point3 b) {
    release_record();
    return line(a, b);
  }
  // Four lines crossing as a frame around x 1..8, y 1..7 (moved by dx): bottom, top, left,
  // right; or, closed, a square of lines that meet at its corners (1..8 by 1..7).
  void frame(double dx = 0, bool closed = false) {
    const double o = closed ? 1.0 : 0.0;
    sides_ = {add_line(Point3{dx + o, 1, 0}, Point3{dx + (closed ? 8.0 : 16.0), 1, 0}),
              add_line(Point3{dx + o, 7, 0}, Point3{dx + (closed ? 8.0 : 16.0), 7, 0}),
              add_line(Point3{dx + 1, o, 0}, Point3{dx + 1, closed ? 7.0 : 8.0, 0}),
              add_line(Point3{dx + 8, o, 0}, Point3{dx + 8, closed ? 7.0 : 8.0, 0})};
  }
  // An associative user-defined hatch picked at (3 + dx, 3).
  ObjectId hatch_frame(double dx = 0, bool closed = false) {
    frame(dx, closed);
    set_.associative = 1;
    EXPECT_EQ(pick_boundary_at(&set_, Point3{3 + dx, 3, 0}), 0) << printed_text();
    std::snprintf(g_hatch_pattern_name, sizeof g_hatch_pattern_name, "U");
    g_hatch_spacing = 0.5;
    g_hatch_angle = 0;
    EXPECT_EQ(make_hatch_from_loops(&set_), 1) << printed_text();
    free_boundary_set(&set_);
    set_ = BoundarySet{};
    return last_generated_hatch();
  }
  static void move_line(ObjectId id, double dx) {
    seek_current_entity(id);
    g_current_entity.point1.x += dx;
    g_current_entity.point2.x += dx;
    update_current_entity();
    close_current_entity();
  }
  // The extents of the hatch's lines (x low, x high), read through its block.
  static std::vector<double> hatch_x_range(ObjectId hatch) {
    seek_current_entity(hatch);
    const int16_t block = g_current_entity.block_index;
    close_current_entity();
    double low = 1e9, high = -1e9;
    int lines = 0;
    if (!get_block_record(block)) return {low, high, 0.0};
    seek_current_entity(g_block_record.begin[0]);
    while (next_entity() == 0 && g_current_entity.type != kCoreBlockEnd) {
      if (g_current_entity.type != kCoreLine) continue;
      ++lines;
      low = std::min({low, g_current_entity.point1.x, g_current_entity.point2.x});
      high = std::max({high, g_current_entity.point1.x, g_current_entity.point2.x});
    }
    close_current_entity();
    return {low, high, static_cast<double>(lines)};
  }
  BoundarySet set_;
  std::vector<ObjectId> sides_;
};

TEST_F(HatchAssociationTest, APlainLineTakesALinkRecordAndTheHatchListsEachSideOnce) {
  const ObjectId hatch = hatch_frame();
  ASSERT_FALSE(hatch.isNull());
  EXPECT_EQ(read_hatch_link(hatch), kHatchAssociative);
  HatchAssociation record;
  std::vector<ObjectId> members;
  ASSERT_EQ(read_association(hatch, &record, &members), 1);
  ASSERT_EQ(record.groups.size(), 1u);
  EXPECT_EQ(record.groups[0].kind, 1);
  EXPECT_EQ(record.groups[0].members.size(), 4u);
  EXPECT_EQ(members.size(), 4u);
  EXPECT_NEAR(record.seed[0], 3, 1e-12);
  EXPECT_NEAR(record.seed[1], 3, 1e-12);
  for (const ObjectId& side : sides_) {
    EXPECT_EQ(read_hatch_link(side), kHatchBoundaryLinked);
    EXPECT_EQ(linked_hatches_of(side), std::vector<ObjectId>{hatch});
  }
  // While links are suspended nothing reads as linked.
  g_hatch_links_suspended = 1;
  EXPECT_EQ(read_hatch_link(hatch), 0);
  EXPECT_EQ(read_hatch_link(sides_[0]), 0);
  g_hatch_links_suspended = 0;
  // A line of no hatch links nothing.
  EXPECT_EQ(read_hatch_link(add_line(Point3{30, 5, 0}, Point3{40, 5, 0})), 0);
}

// Objects hatched and linked as one group of selected objects: each is linked, and the hatch
// follows them as it follows traced boundaries. Nothing to hatch makes nothing.
TEST_F(HatchAssociationTest, HatchedAndLinkedObjectsFormASelectedGroupThatTheHatchFollows) {
  frame(0, true);
  std::snprintf(g_hatch_pattern_name, sizeof g_hatch_pattern_name, "U");
  g_hatch_spacing = 0.5;
  g_hatch_angle = 0;
  const ObjectId hatch = hatch_and_link_objects(sides_);
  ASSERT_FALSE(hatch.isNull()) << printed_text();
  HatchAssociation record;
  std::vector<ObjectId> members;
  ASSERT_EQ(read_association(hatch, &record, &members), 1);
  ASSERT_EQ(record.groups.size(), 1u);
  EXPECT_EQ(record.groups[0].kind, 2);
  EXPECT_EQ(members, sides_);
  // The seed lies inside the square, on the hatch's first line.
  EXPECT_GT(record.seed[0], 1.0);
  EXPECT_LT(record.seed[0], 8.0);
  EXPECT_GT(record.seed[1], 1.0);
  EXPECT_LT(record.seed[1], 7.0);
  for (const ObjectId& side : sides_) EXPECT_EQ(linked_hatches_of(side), std::vector<ObjectId>{hatch});
  EXPECT_NEAR(hatch_x_range(hatch)[1], 8, 1e-6);
  // The right side and its ends move 5 to the right with the top and bottom stretched to it.
  for (int k : {0, 1}) {
    seek_current_entity(sides_[k]);
    g_current_entity.point2.x += 5;
    update_current_entity();
    close_current_entity();
  }
  move_line(sides_[3], 5);
  ASSERT_EQ(rebuild_hatches_of({sides_[3]}), 1) << printed_text();
  const ObjectId fresh = linked_hatches_of(sides_[0]).at(0);
  EXPECT_NE(fresh, hatch);
  EXPECT_NEAR(hatch_x_range(fresh)[1], 13, 1e-6);
  EXPECT_EQ(read_hatch_link(fresh), kHatchAssociative);
  EXPECT_TRUE(hatch_and_link_objects({}).isNull());
}

// Asked: the pattern, then the objects to hatch (every object here); the hatch made is linked
// to them. A cancelled pattern question makes nothing.
TEST_F(HatchAssociationTest, HatchAndLinkAsksThePatternAndTheObjects) {
  frame(0, true);
  testing::queued_answers().clear();
  for (const char* a : {"U", "0", "0.5", "N", "ALL", ""}) testing::queued_answers().emplace_back(a);
  const ObjectId hatch = hatch_and_link(16);
  ASSERT_FALSE(hatch.isNull()) << printed_text();
  for (const ObjectId& side : sides_) EXPECT_EQ(linked_hatches_of(side), std::vector<ObjectId>{hatch});
  EXPECT_NEAR(hatch_x_range(hatch)[1], 8, 1e-6);
  testing::queued_answers().clear();
  EXPECT_TRUE(hatch_and_link(16).isNull());
  EXPECT_TRUE(hatch_and_link(3).isNull());
}

// A new seed point asked for and recorded: the next rebuild traces from it. An empty answer keeps
// the seed, a cancel says so.
TEST_F(HatchAssociationTest, ANewSeedPointAskedForIsRecordedForTheNextRebuild) {
  const ObjectId hatch = hatch_frame();
  ASSERT_FALSE(hatch.isNull());
  struct Case {
    const char* answer;
    int result;
    double x;
  };
  const Case cases[] = {{"5,4", 0, 5.0}, {"", -1, 3.0}};
  for (const Case& c : cases) {
    testing::queued_answers().clear();
    testing::queued_answers().emplace_back(c.answer);
    Point3 seed{3, 3, 0};
    EXPECT_EQ(ask_seed_point(&seed), c.result) << c.answer;
    EXPECT_NEAR(seed.x, c.x, 1e-12) << c.answer;
  }
  testing::queued_answers().clear();
  Point3 seed{3, 3, 0};
  EXPECT_EQ(ask_seed_point(&seed), -2);
  ASSERT_EQ(set_association_seed(hatch, Point3{5, 4, 0}), 0);
  HatchAssociation record;
  ASSERT_EQ(read_association(hatch, &record, nullptr), 1);
  EXPECT_NEAR(record.seed[0], 5, 1e-12);
  EXPECT_NEAR(record.seed[1], 4, 1e-12);
  EXPECT_EQ(record.groups.size(), 1u);
  // The rebuild finds the same frame around the new seed.
  ASSERT_EQ(rebuild_hatches_of({hatch}), 1) << printed_text();
  EXPECT_EQ(set_association_seed(sides_[0], Point3{0, 0, 0}), -1);
}

// The seed point marked: a point at the recorded seed, linked to the hatch; a plain hatch has
// no seed to mark.
TEST_F(HatchAssociationTest, TheSeedPointIsMarkedByAPointLinkedToTheHatch) {
  const ObjectId hatch = hatch_frame();
  ASSERT_FALSE(hatch.isNull());
  const ObjectId point = mark_seed_point(hatch);
  ASSERT_FALSE(point.isNull());
  seek_current_entity(point);
  EXPECT_EQ(g_current_entity.type, kCorePoint);
  EXPECT_NEAR(g_current_entity.point1.x, 3, 1e-12);
  EXPECT_NEAR(g_current_entity.point1.y, 3, 1e-12);
  close_current_entity();
  EXPECT_EQ(linked_hatches_of(point), std::vector<ObjectId>{hatch});
  ASSERT_EQ(make_hatch_non_associative(hatch), 1);
  EXPECT_TRUE(mark_seed_point(hatch).isNull());
}

TEST_F(HatchAssociationTest, MovingASideRebuildsTheHatchOverTheNewShapeAndMovesTheLinks) {
  const ObjectId hatch = hatch_frame();
  ASSERT_FALSE(hatch.isNull());
  const std::vector<double> before = hatch_x_range(hatch);
  EXPECT_NEAR(before[1], 8, 1e-6);
  move_line(sides_[3], 5);
  ASSERT_EQ(rebuild_hatches_of({sides_[3]}), 1) << printed_text();
  EXPECT_TRUE(id_entry_is_erased(hatch.entry()));
  ObjectId fresh = linked_hatches_of(sides_[0]).empty() ? kNullId : linked_hatches_of(sides_[0])[0];
  ASSERT_FALSE(fresh.isNull());
  EXPECT_NE(fresh, hatch);
  const std::vector<double> after = hatch_x_range(fresh);
  EXPECT_NEAR(after[0], 1, 1e-6);
  EXPECT_NEAR(after[1], 13, 1e-6);
  EXPECT_EQ(after[2], before[2]);  // the same lines, longer
  for (const ObjectId& side : sides_) EXPECT_EQ(linked_hatches_of(side), std::vector<ObjectId>{fresh});
  EXPECT_EQ(read_hatch_link(fresh), kHatchAssociative);
  EXPECT_NE(printed_text().find("1 hatch updated."), std::string::npos) << printed_text();
}

TEST_F(HatchAssociationTest, ASeedLeftOutsideTheMovedBoundaryIsMovedBesideItAndTriedAgain) {
  // A closed square whose lines have all moved away from the seed.
  const ObjectId hatch = hatch_frame(0, true);
  for (const ObjectId& side : sides_) {
    seek_current_entity(side);
    g_current_entity.point1.y += 20;
    g_current_entity.point2.y += 20;
    update_current_entity();
  }
  release_record();
  Point3 seed{3, 3, 0};
  std::vector<EdgeLoop*> made;
  int attempts = 0;
  ASSERT_EQ(retrace_link_group(sides_, &seed, true, 1e-5, &made, &attempts), kTraceClosed);
  EXPECT_GE(attempts, 2);
  EXPECT_LE(attempts, kMaxSeedAttempts);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(loop_segment_count(made[0]), 4);
  EXPECT_GT(seed.y, 21);
  EXPECT_LT(seed.y, 27);
  EXPECT_GT(seed.x, 1);
  EXPECT_LT(seed.x, 8);
  // Not the last group: the loop is taken as it is found.
  seed = Point3{3, 3, 0};
  ASSERT_EQ(retrace_link_group(sides_, &seed, false, 1e-5, &made, &attempts), kTraceClosed);
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(made.size(), 2u);
  for (EdgeLoop*& loop : made) free_edge_loop(&loop);
  // The whole rebuild follows the frame up.
  ASSERT_EQ(rebuild_hatches_of({sides_[0]}), 1) << printed_text();
  const ObjectId fresh = linked_hatches_of(sides_[0]).at(0);
  EXPECT_NE(fresh, hatch);
  HatchAssociation record;
  ASSERT_EQ(read_association(fresh, &record, nullptr), 1);
  EXPECT_GT(record.seed[1], 21);
}

TEST_F(HatchAssociationTest, AFailedRebuildPutsTheOldHatchBackWithoutItsLinks) {
  const ObjectId hatch = hatch_frame();
  // A pattern name the lookup knows but whose file does not exist makes no hatch.
  std::vector<ExtDataItem> items;
  ASSERT_EQ(read_program_items(hatch, &items), 1);
  HatchAssociation record;
  ASSERT_EQ(read_association_record(items, &record), 1);
  HatchAssociation pattern = record;
  pattern.pattern = "NOSUCHPATTERN";
  HatchRebuildRequest request;
  request.pattern = &pattern;
  ObjectId made;
  printed_text().clear();
  const int rc = rebuild_associative_hatch(hatch, request, &made);
  EXPECT_NE(rc, kRebuildDone);
  EXPECT_TRUE(made.isNull());
  EXPECT_FALSE(id_entry_is_erased(hatch.entry()));
  EXPECT_EQ(read_hatch_link(hatch), 0);
  for (const ObjectId& side : sides_) EXPECT_TRUE(linked_hatches_of(side).empty());
  EXPECT_NE(printed_text().find("no longer follows its boundary"), std::string::npos) << printed_text();
}

TEST_F(HatchAssociationTest, AnErasedSideUnlinksTheHatchAndAnErasedHatchItsSides) {
  ObjectId hatch = hatch_frame();
  seek_current_entity(sides_[3]);
  erase_current_entity_dropping_display_1();
  close_current_entity();
  hatch_erase_event(sides_[3]);
  EXPECT_EQ(read_hatch_link(hatch), 0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(linked_hatches_of(sides_[static_cast<size_t>(i)]).empty());

  // Another hatch, erased: its sides forget it; an event for an entity not erased does nothing.
  release_record();
  hatch = hatch_frame(30);
  hatch_erase_event(hatch);
  EXPECT_EQ(linked_hatches_of(sides_[0]), std::vector<ObjectId>{hatch});
  seek_current_entity(hatch);
  erase_current_entity_dropping_display_1();
  close_current_entity();
  hatch_erase_event(hatch);
  for (const ObjectId& side : sides_) {
    std::vector<ExtDataItem> items;
    read_program_items(side, &items);
    EXPECT_TRUE(link_record_handles(items).empty());
  }
}

TEST_F(HatchAssociationTest, SelectionBringsTheBoundaryOfAnAssociativeHatchUnlessALayerIsLocked) {
  const ObjectId hatch = hatch_frame();
  std::vector<ObjectId> list{hatch};
  collect_hatch_boundary_objects(&list);
  EXPECT_EQ(list.size(), 5u);
  list = {hatch, sides_[0]};
  collect_hatch_boundary_objects(&list);
  EXPECT_EQ(list.size(), 5u);  // no repeats
  EXPECT_EQ(check_boundary_layers(hatch), 1);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

TEST_F(HatchAssociationTest, AHatchOnALockedLayerIsSkippedOrWaitsForTheUnlockAtHandlingFour) {
  const ObjectId hatch = hatch_frame();
  auto set_locked = [](bool locked) {
    ASSERT_TRUE(get_layer_record(0));
    g_layer_record.flags = static_cast<uint8_t>(locked ? (g_layer_record.flags | 4) : (g_layer_record.flags & ~4));
    ASSERT_EQ(put_layer_record(0), StatusOk);
  };
  move_line(sides_[3], 5);
  set_locked(true);
  // Skipped and said so; the hatch stays linked as it was.
  printed_text().clear();
  EXPECT_EQ(rebuild_hatches_of({sides_[3]}), 0);
  EXPECT_NE(printed_text().find("Hatches on locked layers were left as they are."), std::string::npos)
      << printed_text();
  EXPECT_EQ(linked_hatches_of(sides_[0]), std::vector<ObjectId>{hatch});
  // At handling 4 it waits for the layer; unlocking another layer does nothing.
  g_locked_layer_hatch_handling = 4;
  printed_text().clear();
  EXPECT_EQ(rebuild_hatches_of({sides_[3]}), 0);
  EXPECT_EQ(printed_text().find("locked layers"), std::string::npos) << printed_text();
  set_locked(false);
  hatch_layer_unlocked(7);
  EXPECT_EQ(linked_hatches_of(sides_[0]), std::vector<ObjectId>{hatch});
  hatch_layer_unlocked(0);
  const std::vector<ObjectId> now = linked_hatches_of(sides_[0]);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], hatch);
  EXPECT_NEAR(hatch_x_range(now[0])[1], 13, 1e-6);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

TEST_F(HatchAssociationTest, AHandleThatNamesNoObjectEndsTheAssociationAtTheRebuild) {
  const ObjectId hatch = hatch_frame();
  std::vector<ExtDataItem> items;
  ASSERT_EQ(read_program_items(hatch, &items), 1);
  HatchAssociation record;
  ASSERT_EQ(read_association_record(items, &record), 1);
  record.groups[0].members.push_back(0x7FFFFFF0);  // no such object
  write_association_record(&items, record);
  ASSERT_EQ(write_program_items(hatch, items), 0);
  std::vector<ObjectId> members;
  EXPECT_EQ(read_association(hatch, &record, &members), 0);
  EXPECT_EQ(members.size(), 4u);  // the others still resolve
  EXPECT_EQ(read_hatch_link(hatch), kHatchAssociative);
  printed_text().clear();
  EXPECT_EQ(rebuild_hatches_of({hatch}), 0);
  EXPECT_EQ(read_hatch_link(hatch), 0);
  for (const ObjectId& side : sides_) EXPECT_TRUE(linked_hatches_of(side).empty());
  EXPECT_NE(printed_text().find("no longer follows its boundary"), std::string::npos) << printed_text();
}

}  // namespace
}  // namespace tracery
