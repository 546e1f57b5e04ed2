/*
 * Checks mirroring at two levels: the matrix made from two points, tried on single points, and the
 * whole command, run on a small drawing with queued answers. Those answers are the two points of
 * the line and then Y to mirror in place or N to keep the sources. The command gets its selection
 * from g_selected through a hook and reports to g_events through another, so a test fills
 * g_selected before it calls mirror_command. The matrix and the last angle are globals that
 * outlive a call, so the matrix tests reset the angle to -1 before using the same direction again.
 */
#include "commands/edit/mirror_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "commands/edit/transform_selection.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;
using testing::printed_text;

constexpr double kPi = 3.14159265358979323846;

// Kept outside the fixture because the two hooks are plain functions that get no pointer to a
// test.
std::vector<ObjectId> g_selected;
std::vector<EditEvent> g_events;

// Copies the list instead of moving it, so a second mirror in the same test finds the same
// selection.
int select_fixed(std::vector<ObjectId>* out) {
  *out = g_selected;
  return static_cast<int>(out->size());
}
void keep_event(const EditEvent& e) { g_events.push_back(e); }

void expect_point(const Point3& p, double x, double y, double z, const char* what = "") {
  EXPECT_NEAR(p.x, x, 1e-9) << what;
  EXPECT_NEAR(p.y, y, 1e-9) << what;
  EXPECT_NEAR(p.z, z, 1e-9) << what;
}

// With is_point 0 the translation of the matrix is left out, as suits a direction.
Point3 apply(const Point3& p, int is_point = 1) {
  Point3 out;
  transform_point(out, p, g_mirror_matrix, is_point);
  return out;
}

class MirrorCommandTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    // Globals keep their contents from one test to the next, so both lists are emptied before the
    // hooks can use them.
    g_selected.clear();
    g_events.clear();
    g_edit_selection_hooks.select = select_fixed;
    g_edit_event_hooks.notify = keep_event;
    saved_mirror_text_ = g_mirror_text;
  }
  void TearDown() override {
    g_mirror_text = saved_mirror_text_;
    DrawingTest::TearDown();
  }
  // Only the plain values of the result are usable: its pointers are cleared, as the copy outlives
  // the open entity.
  static EntityRecord read(ObjectId id) {
    seek_current_entity(id);
    EntityRecord copy = g_current_entity;
    copy.object = nullptr;
    copy.extended_data = nullptr;
    copy.text = nullptr;
    close_current_entity();
    return copy;
  }
  // Angles are in radians, and the arc runs counter-clockwise from start to end.
  static ObjectId arc(Point3 c, double r, double start, double end) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreArc;
    g_current_entity.centre = c;
    g_current_entity.radius = r;
    g_current_entity.start_angle = start;
    g_current_entity.end_angle = end;
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    close_current_entity();
    return id;
  }
  int16_t saved_mirror_text_ = 0;
};

TEST_F(MirrorCommandTest, FortyFiveDegreeLineSwapsTheAxesAndEitherOrderGivesOneMatrix) {
  // The matrix is built from twice the line's angle. For 45 degrees that is 90, with cosine 0 and
  // sine 1, so x and y change places and (2, 3, 5) becomes (3, 2, 5).
  ASSERT_EQ(mirror_matrix({0, 0, 0}, {1, 1, 0}), 0);
  expect_point(apply({1, 0, 0}), 0, 1, 0, "(1,0)");
  expect_point(apply({2, 3, 5}), 3, 2, 5, "z is kept");
  const TransformMatrix forward = g_mirror_matrix;
  // Reversed, the line has an angle of 225 degrees, which doubled is 450, the same as 90. Without
  // this reset the call would return -6 as a repeat and leave the matrix alone.
  g_mirror_last_angle = -1.0;
  ASSERT_EQ(mirror_matrix({1, 1, 0}, {0, 0, 0}), 0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(g_mirror_matrix.m[r][c], forward.m[r][c], 1e-12) << r << "," << c;
  // The same doubled angle again is nothing new.
  EXPECT_EQ(mirror_matrix({5, 5, 0}, {6, 6, 0}), -6);
  // A line off the origin reflects about itself: its points stay, others cross it.
  g_mirror_last_angle = -1.0;
  // Reflection about y = 2 gives y' = 4 - y, so 5 becomes -1 and 2 stays. The 4 is the
  // translation; without it, 5 becomes -5.
  ASSERT_EQ(mirror_matrix({0, 2, 0}, {4, 2, 0}), 0);
  expect_point(apply({7, 2, 0}), 7, 2, 0, "on the line");
  expect_point(apply({1, 5, 0}), 1, -1, 0, "across y = 2");
  expect_point(apply({1, 5, 0}, 0), 1, -5, 0, "a direction is only turned");
}

TEST_F(MirrorCommandTest, CoincidentPointsGiveTheIdentityAndMinusThree) {
  // Leaves a real reflection in the global matrix first, so the identity found below must have
  // been written by the refused call.
  ASSERT_EQ(mirror_matrix({0, 0, 0}, {1, 0, 0}), 0);
  // The points differ in z alone and still count as the same point, since only x and y define the
  // line.
  EXPECT_EQ(mirror_matrix({2, 2, 0}, {2, 2, 7}), -3);
  EXPECT_EQ(g_mirror_last_angle, -1.0);
  expect_point(apply({3, 4, 5}), 3, 4, 5, "identity");
}

TEST(UpsideDownAngle, TextReadsUpsideDownOnlyBetweenAQuarterAndThreeQuarterTurns) {
  // The two limits are treated differently: exactly a quarter turn still reads upright, while
  // exactly three quarters counts as upside down. The values 1e-6 beyond each limit pin down both
  // changes.
  struct Case {
    double angle;
    int upside_down;
  } cases[] = {{0.0, 0}, {kPi / 4, 0}, {kPi / 2, 0}, {kPi / 2 + 1e-6, 1}, {kPi, 1}, {3 * kPi / 2, 1},
               {3 * kPi / 2 + 1e-6, 0}, {7 * kPi / 4, 0}};
  for (const Case& c : cases) EXPECT_EQ(is_upside_down_angle(c.angle), c.upside_down) << c.angle;
}

TEST_F(MirrorCommandTest, CopiesKeepTheSourcesAndArcsKeepTheirSweep) {
  const ObjectId l = line({1, 0, 0}, {3, 0, 0});
  const ObjectId a = arc({0, 0, 0}, 5, 0.0, kPi / 2);
  g_selected = {l, a};
  answers({"0,0", "1,1", "N"});
  mirror_command();
  // The walk gives drawing order, so the sources are entries 0 and 1 and the copies, appended
  // later, are 2 and 3.
  const std::vector<ObjectId> ids = walkIds();
  ASSERT_EQ(ids.size(), 4u);
  expect_point(read(l).point1, 1, 0, 0, "source kept");
  expect_point(read(ids[2]).point1, 0, 1, 0, "copy start");
  expect_point(read(ids[2]).point2, 0, 3, 0, "copy end");
  // The quarter from 0 to 90 degrees maps onto itself, still a quarter counter-clockwise.
  const EntityRecord m = read(ids[3]);
  // A reflection reverses the sense of an arc, so the ends must be exchanged. About the 45 degree
  // line an angle t becomes 90 - t: the old end at 90 gives the new start 0, and the old start
  // gives the new end 90.
  EXPECT_NEAR(m.start_angle, 0.0, 1e-9);
  EXPECT_NEAR(m.end_angle, kPi / 2, 1e-9);
  // About the X axis the quarter goes to 270..360.
  g_selected = {a};
  answers({"0,0", "1,0", "Y"});
  mirror_command();
  const EntityRecord in_place = read(a);
  // About the X axis t becomes -t, so the old end at 90 degrees becomes the start at 270.
  EXPECT_NEAR(in_place.start_angle, 3 * kPi / 2, 1e-9);
  // The remainder accepts an end stored either as 0 or as a full turn.
  EXPECT_NEAR(std::fmod(in_place.end_angle, 2 * kPi), 0.0, 1e-9);
  // The count from the first mirror is unchanged: Y adds no entity, and the arc is still found
  // under its own id.
  EXPECT_EQ(walkIds().size(), 4u);
  // Each mirror raises event 10 with its matrix.
  ASSERT_FALSE(g_events.empty());
  EXPECT_EQ(g_events[0].kind, 10);
}

TEST_F(MirrorCommandTest, CoincidentSecondPointIsAskedAgainAndNothingIsDuplicated) {
  const ObjectId l = line({1, 0, 0}, {3, 0, 0});
  g_selected = {l};
  // The second "0,0" is refused and "0,1" answers the repeated question. The first point is not
  // asked for again, or Y would be taken as a point.
  answers({"0,0", "0,0", "0,1", "Y"});
  mirror_command();
  EXPECT_NE(printed_text().find("The two points of the mirror line are the same point."), std::string::npos)
      << printed_text();
  EXPECT_EQ(walkIds().size(), 1u);
  // A second mirroring would bring x back from -1 to 1, so the sign shows that it happened once.
  expect_point(read(l).point1, -1, 0, 0, "mirrored once about the Y axis");
  // Only the real mirror raised its event.
  int tens = 0;
  for (const EditEvent& e : g_events) tens += e.kind == 10;
  EXPECT_EQ(tens, 1);
}

TEST_F(MirrorCommandTest, PolylineVerticesMirrorAndEveryBulgeChangesSign) {
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCorePolyline;
  g_current_entity.follow_flag = 1;
  g_current_entity.elevation = 2.0;
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId head = g_current_entity_id;
  const Point3 points[] = {{1, 0, 0}, {3, 0, 0}};
  for (const Point3& p : points) {
    g_current_entity.type = kCoreVertex;
    g_current_entity.point2 = p;
    g_current_entity.bulge = 0.5;
    ASSERT_EQ(append_current_entity(), 0);
  }
  g_current_entity.type = kCoreSequenceEnd;
  ASSERT_EQ(append_current_entity(), 0);
  close_current_entity();
  // Only the header is selected; the vertices have to be mirrored along with it.
  g_selected = {head};
  answers({"0,0", "0,1", "Y"});
  mirror_command();
  const std::vector<ObjectId> ids = walkIds();
  // Header, two vertices and the sequence end: mirroring in place adds nothing.
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_NEAR(read(ids[0]).elevation, 2.0, 1e-9);
  // The vertex's own z is passed as the expected one, so only x and y are tested here. The height
  // is checked through the header's elevation.
  expect_point(read(ids[1]).point2, -1, 0, read(ids[1]).point2.z, "first vertex");
  expect_point(read(ids[2]).point2, -3, 0, read(ids[2]).point2.z, "second vertex");
  // The mirrored arc spans the same angle in the opposite sense, so the bulge keeps its size and
  // changes sign.
  EXPECT_EQ(read(ids[1]).bulge, -0.5);
  EXPECT_EQ(read(ids[2]).bulge, -0.5);
}

TEST_F(MirrorCommandTest, TextStaysReadableUnlessTextIsMirroredToo) {
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreText;
  g_current_entity.text_point = {2, 0, 0};
  g_current_entity.text_height = 1.0;
  set_entity_text(g_current_entity.text, "Abc");
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId t = g_current_entity_id;
  close_current_entity();
  // About the X axis with mirrored text: turned over (half turn) and marked backwards.
  g_mirror_text = 1;
  g_selected = {t};
  answers({"0,0", "1,0", "N"});
  mirror_command();
  std::vector<ObjectId> ids = walkIds();
  ASSERT_EQ(ids.size(), 2u);
  EntityRecord m = read(ids[1]);
  // A half turn takes (x, y) to (-x, -y), and writing backwards flips x again, which leaves (x,
  // -y), the reflection about the X axis.
  EXPECT_NEAR(m.text_rotation, kPi, 1e-9);
  EXPECT_EQ(m.text_generation & 2, 2);
  // Readable: the same readability class, so the rotation stays 0 and the text moves down by
  // its height to stand below the line instead of hanging from it.
  g_mirror_text = 0;
  // The selection is still the original text, so this run is not affected by the mirrored copy
  // made above.
  answers({"0,0", "1,0", "N"});
  mirror_command();
  ids = walkIds();
  ASSERT_EQ(ids.size(), 3u);
  m = read(ids[2]);
  EXPECT_NEAR(m.text_rotation, 0.0, 1e-9);
  EXPECT_EQ(m.text_generation & 2, 0);
  EXPECT_NEAR(m.text_point.x, 2.0, 1e-9);
  EXPECT_LT(m.text_point.y, 0.0);
  // About the Y axis it would read backwards: it swaps ends and turns by a half turn, so that it
  // reads left to right again.
  answers({"0,0", "0,1", "N"});
  g_selected = {t};
  mirror_command();
  ids = walkIds();
  ASSERT_EQ(ids.size(), 4u);
  m = read(ids[3]);
  EXPECT_NEAR(m.text_rotation, 0.0, 1e-9);
  EXPECT_EQ(m.text_generation & 2, 0);
  // The source starts at x = 2 and runs right, so its image runs from left of -2 up to -2. The
  // text point is now the left end, hence less than -2 by the width of the text.
  EXPECT_LT(m.text_point.x, -2.0);
}

}  // namespace
}  // namespace tracery
