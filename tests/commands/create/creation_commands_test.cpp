/*
 * Runs the circle, arc and line creation commands on scripted input and checks the entities they
 * would append. The fixture puts its own functions in place of the answer source, the output sink,
 * the append hook and the deferred pick hook, so answers come from g_answers, prompts collect in
 * g_printed and finished entities land in g_made. Picks on existing objects are imitated by
 * g_pickables, matched by position. The commands keep defaults between runs in globals such as
 * g_last_circle_radius and g_line_continuation, which tests set or reset themselves. Later tests
 * call single input steps directly, and the last one feeds pointer picks through the real line
 * reader.
 */
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "commands/create/circle_command.h"
#include "commands/create/creation_commands.h"
#include "commands/create/input_steps.h"
#include "commands/create/tangent_circle_solvers.h"
#include "core/command_table.h"
#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/current_entity.h"
#include "core/new_entity.h"
#include "display/entity_display_state.h"
#include "display/viewport_chains.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/viewport_record.h"
#include "model/undo/undo_journal.h"
#include "selection/point_input_records.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

std::deque<std::string> g_answers;
std::string g_printed;
// A copy of the current entity's globals at the moment of appending, with the angles turned into
// degrees. Fields that a type does not use hold whatever the globals held.
struct Made {
  int16_t type;
  Point3 centre;
  double elevation, radius, start_deg, end_deg, bulge;
  Point3 a, b;
};
std::vector<Made> g_made;

// Returns -1 once the queue is empty, which the commands take as a cancel; a case tests cancelling
// simply by listing too few answers.
int queued_answer(char* buffer, size_t size) {
  if (g_answers.empty()) return -1;
  copy_text_bounded(buffer, g_answers.front().c_str(), size - 1);
  g_answers.pop_front();
  return 0;
}
void capture_output(const char* text) { g_printed += text; }
// Stands in for the drawing's append. The values must be copied here, since the next entity is
// built in the same globals.
int capture_append() {
  g_made.push_back({g_current_entity.type, g_entity_centre, g_entity_elevation, g_entity_radius,
                    g_entity_start_angle * 180.0 / kPi, g_entity_end_angle * 180.0 / kPi, g_entity_bulge,
                    g_entity_point1, g_entity_point2});
  return 0;
}

// Entities that a pick at a point finds (as object snap will): a line, or a circle, and the kind
// of deferred pick it gives.
struct Pickable {
  // The position that a typed point must hit to find this entity; it need not lie exactly on the
  // geometry.
  Point3 at;
  int16_t type;
  Point3 a, b;  // line ends, or centre and (radius, 0, 0)
  uint32_t kind;
};
std::vector<Pickable> g_pickables;
// Returns 1 after recording deferred geometry, or 0 to let the point count as an ordinary one. The
// first entry at the position decides: if the step did not ask for its kind, later entries at the
// same place are not tried.
int find_pickable(const Point3& p, uint32_t request) {
  for (const Pickable& e : g_pickables) {
    // Only x and y are compared, so a point typed without z still finds an entity lying at another
    // elevation.
    if (std::hypot(p.x - e.at.x, p.y - e.at.y) > 1e-6) continue;
    if (e.kind == kSnapResultTangent && !(request & kSnapAllowDeferredTangent)) return 0;
    if (e.kind == kSnapResultPerpendicular && !(request & kSnapAllowDeferredPerpendicular)) return 0;
    record_deferred_geometry(e.type, ObjectId{}, e.a, e.b, p, e.kind);
    return 1;
  }
  return 0;
}
Pickable line_at(double px, double py, double x1, double y1, double x2, double y2, uint32_t kind = kSnapResultTangent) {
  return {{px, py, 0}, kCoreLine, {x1, y1, 0}, {x2, y2, 0}, kind};
}
// The radius travels in the x of the second point, the same layout in which
// record_deferred_geometry receives a circle here.
Pickable circle_at(double px, double py, double cx, double cy, double r) {
  return {{px, py, 0}, kCoreCircle, {cx, cy, 0}, {r, 0, 0}, kSnapResultTangent};
}

class CreationCommandTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    fresh();
    set_answer_source(queued_answer);
    set_output_sink(capture_output);
    install_point_entry();
    // From here on a finished entity goes to g_made and not into a drawing.
    g_new_entity_hooks.append = capture_append;
    g_deferred_pick_hook = find_pickable;
  }
  void TearDown() override {
    set_output_sink(nullptr);
    TraceryTest::TearDown();
  }
  // Clears only this file's own lists. The program's globals, such as the last radius and the
  // continuation, keep their values, so a loop over cases must reset those it depends on.
  static void fresh() {
    g_answers.clear();
    g_printed.clear();
    g_made.clear();
    g_pickables.clear();
  }
  // Adds to the queue without clearing it, so answers that an earlier command left unread would be
  // read first.
  static void run(int type, const std::vector<const char*>& answers) {
    for (const char* a : answers) g_answers.emplace_back(a);
    create_entity_here(type);
  }
  // Builds the failure text: the answers given, then everything printed, so a case that stopped
  // early shows which prompt it stopped at.
  static std::string said(const std::vector<const char*>& answers) {
    std::string all;
    for (const char* a : answers) all += std::string(a) + "|";
    return all + "\n" + g_printed;
  }
};

// ---- Circles ------------------------------------------------------------------------------------

struct CircleCase {
  // x, y and r count only when made is true. A null message means that the printed text is not
  // checked for that case.
  const char* what;
  std::vector<Pickable> pickables;
  std::vector<const char*> answers;
  bool made;
  double x, y, r;
  const char* message;
};

TEST_F(CreationCommandTest, EveryCircleConstruction) {
  // Some expected values worked out: the line through (0,0) met at a right angle from (0,3) gives
  // diameter 3 and radius 1.5. The three tangent lines form a 3-4-5 triangle, whose inscribed
  // circle has radius (3 + 4 - 5) / 2 = 1. With the centre on y = x and equally far from (0,0) and
  // (4,0), it must be (2,2), so the radius is sqrt(8). The two unit circles of the "too small"
  // case are 8 apart at their near sides, so a circle of radius 1 cannot reach both.
  const CircleCase cases[] = {
      {"centre and radius", {}, {"1,2", "5"}, true, 1, 2, 5, nullptr},
      {"centre and diameter", {}, {"1,1", "D", "4"}, true, 1, 1, 2, nullptr},
      {"radius as a point", {}, {"0,0", "3,4"}, true, 0, 0, 5, nullptr},
      {"radius touching a line", {line_at(3, 1, 3, -5, 3, 5)}, {"0,0", "3,1"}, true, 0, 0, 3, nullptr},
      // The circle at (5,0) radius 2, picked on its near side: the radius that touches there.
      {"radius touching a circle, near", {circle_at(3, 0, 5, 0, 2)}, {"0,0", "3,0"}, true, 0, 0, 3, nullptr},
      {"radius touching a circle, far", {circle_at(7, 0.5, 5, 0, 2)}, {"0,0", "7,0.5"}, true, 0, 0, 7, nullptr},
      // The centre inside the circle: r - d and d + r are both offered.
      {"centre inside a picked circle", {circle_at(3, 0, 1, 0, 2)}, {"0,0", "3,0"}, true, 0, 0, 3, nullptr},
      {"centre inside a picked circle, far side", {circle_at(-1, 0, 1, 0, 2)}, {"0,0", "-1,0"}, true, 0, 0, 1, nullptr},
      {"two points", {}, {"2P", "0,0", "4,0"}, true, 2, 0, 2, nullptr},
      {"two coinciding points", {}, {"2P", "1,1", "1,1"}, false, 0, 0, 0, "No circle can be made from these."},
      {"two points, the second on a line", {line_at(0, 0, -5, 0, 5, 0)}, {"2P", "0,3", "0,0"}, true, 0, 1.5, 1.5, nullptr},
      {"two lines", {line_at(0, 0, -5, 0, 5, 0), line_at(0, 3, -5, 3, 5, 3)}, {"2P", "0,0", "0,3"}, false, 0, 0, 0,
       "A diameter cannot run between two lines."},
      {"three points", {}, {"3P", "0,0", "2,0", "0,2"}, true, 1, 1, std::sqrt(2.0), nullptr},
      {"three points on a line", {}, {"3P", "0,0", "1,1", "3,3"}, false, 0, 0, 0, "No circle can be made from these."},
      {"three tangent lines",
       {line_at(2, 0.01, 0, 0, 4, 0), line_at(0.01, 1.5, 0, 0, 0, 3), line_at(2, 1.5, 4, 0, 0, 3)},
       {"3P", "2,0.01", "0.01,1.5", "2,1.5"}, true, 1, 1, 1, nullptr},
      {"two points and a centre line", {line_at(1, 1, -5, -5, 5, 5, kSnapResultPerpendicular)},
       {"3P", "0,0", "4,0", "1,1"}, true, 2, 2, std::sqrt(8.0), nullptr},
      {"two centre lines", {line_at(1, 1, -5, -5, 5, 5, kSnapResultPerpendicular),
                             line_at(0, 3, -5, 3, 5, 3, kSnapResultPerpendicular)},
       {"3P", "1,1", "0,3", "4,0"}, false, 0, 0, 0, "No circle can be made from these."},
      {"tangent, tangent, radius", {line_at(1, 0, -5, 0, 5, 0), line_at(0, 1, 0, -5, 0, 5)},
       {"TTR", "1,0", "0,1", "1"}, true, 1, 1, 1, nullptr},
      {"tangent, tangent, radius: a point is asked again", {line_at(1, 0, -5, 0, 5, 0), line_at(0, 1, 0, -5, 0, 5)},
       {"T", "7,7", "1,0", "0,1", "2"}, true, 2, 2, 2, "the circle cannot be made to touch a point here."},
      {"tangent, tangent, radius: parallel lines", {line_at(1, 0, -5, 0, 5, 0), line_at(1, 2, -5, 2, 5, 2)},
       {"TTR", "1,0", "1,2", "1"}, false, 0, 0, 0, "No circle can be made from these."},
      {"tangent, tangent, radius: too small", {circle_at(1, 0, 0, 0, 1), circle_at(9, 0, 10, 0, 1)},
       {"TTR", "1,0", "9,0", "1"}, false, 0, 0, 0, "No circle can be made from these."},
      {"a zero radius is asked again", {}, {"0,0", "0", "2"}, true, 0, 0, 2, nullptr},
      {"cancelled", {}, {"0,0"}, false, 0, 0, 0, nullptr},
  };
  for (const CircleCase& c : cases) {
    fresh();
    // A radius kept from the previous case would be offered as a default, and would also spoil the
    // check that a failed case leaves it at zero.
    g_last_circle_radius = 0.0;
    g_pickables = c.pickables;
    run(kCoreCircle, c.answers);
    const std::string context = std::string(c.what) + ": " + said(c.answers);
    ASSERT_EQ(g_made.size(), c.made ? 1u : 0u) << context;
    if (c.made) {
      EXPECT_EQ(g_made[0].type, kCoreCircle) << context;
      EXPECT_NEAR(g_made[0].centre.x, c.x, 1e-9) << context;
      EXPECT_NEAR(g_made[0].centre.y, c.y, 1e-9) << context;
      EXPECT_NEAR(g_made[0].radius, c.r, 1e-9) << context;
      // Compared exactly, because the kept radius must be the entity's own value and not one
      // worked out again.
      EXPECT_EQ(g_last_circle_radius, g_made[0].radius) << context;
    } else {
      EXPECT_EQ(g_last_circle_radius, 0.0) << context;
    }
    if (c.message) {
      EXPECT_NE(g_printed.find(c.message), std::string::npos) << context;
    }
    // Checked for failed and cancelled cases too: a snap request left behind would affect the next
    // point that some other command asks for.
    EXPECT_EQ(g_object_snap_record.request_word, 0u) << context;
    EXPECT_EQ(g_running_snap_mode, 0) << context;
  }
}

TEST_F(CreationCommandTest, TheLastRadiusIsTheDefaultAndGoesBackWithUndo) {
  set_undo_journal_recording(1);
  // No default yet: an empty answer is not taken.
  run(kCoreCircle, {"0,0", "", "4"});
  ASSERT_EQ(g_made.size(), 1u) << g_printed;
  EXPECT_EQ(g_made[0].radius, 4.0);
  EXPECT_NE(g_printed.find("Radius or Diameter: "), std::string::npos) << g_printed;
  // The mark is taken after the first circle, so walking back to it later undoes the three circles
  // that follow but keeps the first one's radius of 4.
  const int64_t before = undo_journal_end();
  g_printed.clear();
  run(kCoreCircle, {"5,5", ""});
  ASSERT_EQ(g_made.size(), 2u) << g_printed;
  EXPECT_EQ(g_made[1].radius, 4.0);
  EXPECT_NE(g_printed.find("Radius or Diameter <4"), std::string::npos) << g_printed;
  run(kCoreCircle, {"5,5", "D", ""});  // the diameter default is twice the radius
  ASSERT_EQ(g_made.size(), 3u);
  EXPECT_EQ(g_made[2].radius, 4.0);
  EXPECT_NE(g_printed.find("Diameter <8"), std::string::npos) << g_printed;
  // Changes the default from 4 to 2.5, so that the undo below has a visible difference to take
  // back.
  run(kCoreCircle, {"5,5", "2.5"});
  EXPECT_EQ(g_last_circle_radius, 2.5);
  // Undoing the circles puts the default back as it was before them.
  ASSERT_EQ(undo_journal_walk_back(before, nullptr), 0);
  EXPECT_EQ(g_last_circle_radius, 4.0);
}

TEST_F(CreationCommandTest, TheCircleTakesTheElevationOfItsCentreOrOfItsObjects) {
  run(kCoreCircle, {"1,1,3", "2"});
  ASSERT_EQ(g_made.size(), 1u) << g_printed;
  EXPECT_EQ(g_made[0].elevation, 3.0);
  EXPECT_EQ(g_current_coordsys->elevation, 0.0);  // the current elevation is left as it was
  // Two lines at z 2 give a circle at z 2; a third at another z the current elevation.
  fresh();
  // Both lines lie at z 2 while the answers carry no z. The picks still match because
  // find_pickable ignores z, so the elevation can come only from the recorded geometry.
  g_pickables = {{{1, 0, 2}, kCoreLine, {-5, 0, 2}, {5, 0, 2}, kSnapResultTangent},
                 {{0, 1, 2}, kCoreLine, {0, -5, 2}, {0, 5, 2}, kSnapResultTangent}};
  run(kCoreCircle, {"TTR", "1,0", "0,1", "1"});
  ASSERT_EQ(g_made.size(), 1u) << g_printed;
  EXPECT_EQ(g_made[0].elevation, 2.0);
  fresh();
  g_pickables = {{{1, 0, 2}, kCoreLine, {-5, 0, 2}, {5, 0, 2}, kSnapResultTangent},
                 {{0, 1, 7}, kCoreLine, {0, -5, 7}, {0, 5, 7}, kSnapResultTangent}};
  run(kCoreCircle, {"TTR", "1,0", "0,1", "1"});
  ASSERT_EQ(g_made.size(), 1u) << g_printed;
  // The objects at z 2 and z 7 disagree, so neither wins and the current elevation of 0 is used.
  EXPECT_EQ(g_made[0].elevation, 0.0);
  // A slanted line is refused and asked again.
  fresh();
  // The first line climbs from z 0 to z 4 and is found by "1,0"; the second runs along the same
  // track but flat and is found by "3,0", the answer to the repeated question.
  g_pickables = {{{1, 0, 0}, kCoreLine, {-5, 0, 0}, {5, 0, 4}, kSnapResultTangent},
                 {{3, 0, 0}, kCoreLine, {-5, 0, 0}, {5, 0, 0}, kSnapResultTangent},
                 {{0, 1, 0}, kCoreLine, {0, -5, 0}, {0, 5, 0}, kSnapResultTangent}};
  run(kCoreCircle, {"TTR", "1,0", "3,0", "0,1", "1"});
  ASSERT_EQ(g_made.size(), 1u) << g_printed;
  EXPECT_NE(g_printed.find("The line does not lie in the plane"), std::string::npos) << g_printed;
}

TEST_F(CreationCommandTest, WithoutDragModeTheTwoAndThreePointCirclesStillWork) {
  // Turns off dragging, so the last point of each circle has to be read without a preview
  // following the pointer.
  g_drag_mode = 0;
  run(kCoreCircle, {"2P", "0,0", "0,6"});
  run(kCoreCircle, {"3P", "0,0", "2,0", "0,2"});
  ASSERT_EQ(g_made.size(), 2u) << g_printed;
  EXPECT_NEAR(g_made[0].radius, 3.0, 1e-12);
  EXPECT_NEAR(g_made[1].radius, std::sqrt(2.0), 1e-12);
}

// ---- Arcs -----------------------------------------------------------------------------------------

struct ArcCase {
  // The start and end angles describe the arc counter-clockwise whichever way it was drawn; the
  // sign of the bulge tells the direction, negative for clockwise.
  const char* what;
  std::vector<const char*> answers;
  bool made;
  double x, y, r, start, end, bulge;
};

TEST_F(CreationCommandTest, EveryArcConstruction) {
  // A bulge is the tangent of a quarter of the included angle: 90 degrees gives tan(22.5), 60
  // gives tan(15) and 300 gives tan(75).
  const double t8 = std::tan(kPi / 8.0), t15 = std::tan(kPi / 12.0), t75 = std::tan(5.0 * kPi / 12.0);
  const double s3 = std::sqrt(3.0), root2 = std::sqrt(2.0);
  // A chord of sqrt(2) on radius 1 spans 90 degrees; the negative chord takes the remaining 270.
  // Likewise radius 2 over a chord of 2 gives the 60 degree arc with its centre sqrt(3) above the
  // chord, and radius -2 the 300 degree arc with its centre as far below. An end point given after
  // start and centre sets only the angle: "0,3" still ends the arc at (0,1), since the start fixes
  // the radius.
  const ArcCase cases[] = {
      {"three points counter-clockwise", {"2,0", "1,1", "0,0"}, true, 1, 0, 1, 0, 180, 1},
      {"three points clockwise", {"0,0", "1,1", "2,0"}, true, 1, 0, 1, 0, 180, -1},
      {"three points on a line", {"0,0", "1,0", "2,0"}, false, 0, 0, 0, 0, 0, 0},
      {"start, centre, end", {"1,0", "C", "0,0", "0,3"}, true, 0, 0, 1, 0, 90, t8},
      {"start, centre, end at the centre", {"1,0", "C", "0,0", "0,0"}, false, 0, 0, 0, 0, 0, 0},
      {"centre first", {"C", "0,0", "0,1", "-1,0"}, true, 0, 0, 1, 90, 180, t8},
      {"start, centre, angle", {"1,0", "C", "0,0", "A", "90"}, true, 0, 0, 1, 0, 90, t8},
      {"start, centre, minus a quarter turn", {"1,0", "C", "0,0", "A", "-90"}, true, 0, 0, 1, 270, 0, -t8},
      {"start, centre, no angle", {"1,0", "C", "0,0", "A", "0"}, false, 0, 0, 0, 0, 0, 0},
      {"start, centre, a full turn", {"1,0", "C", "0,0", "A", "360"}, false, 0, 0, 0, 0, 0, 0},
      {"start, centre, chord", {"1,0", "C", "0,0", "L", "1.4142135623730951"}, true, 0, 0, 1, 0, 90, t8},
      {"start, centre, negative chord", {"1,0", "C", "0,0", "L", "-1.4142135623730951"}, true, 0, 0, 1, 0, 270,
       std::tan(3.0 * kPi / 8.0)},
      {"start, centre, chord longer than the diameter", {"1,0", "C", "0,0", "L", "3"}, false, 0, 0, 0, 0, 0, 0},
      {"start, end, radius", {"0,0", "E", "2,0", "R", "2"}, true, 1, s3, 2, 240, 300, t15},
      {"start, end, negative radius", {"0,0", "E", "2,0", "R", "-2"}, true, 1, -s3, 2, 120, 60, t75},
      {"start, end, half-chord radius", {"0,0", "E", "2,0", "R", "1"}, true, 1, 0, 1, 180, 0, 1},
      {"start, end, radius too small", {"0,0", "E", "2,0", "R", "0.5"}, false, 0, 0, 0, 0, 0, 0},
      {"start, end, direction", {"0,0", "E", "2,0", "D", "90"}, true, 1, 0, 1, 0, 180, -1},
      {"start, end, direction along the chord", {"0,0", "E", "2,0", "D", "0"}, false, 0, 0, 0, 0, 0, 0},
      {"start, end, angle", {"0,0", "E", "2,0", "A", "180"}, true, 1, 0, 1, 180, 0, 1},
      {"start, end, centre", {"1,0", "E", "0,1", "0,0"}, true, 0, 0, 1, 0, 90, t8},
      {"start, end, dragged centre off the circle", {"1,0", "E", "0,2", "0,0"}, true, 0, 0, 1, 0, 90, t8},
      {"cancelled at the end point", {"1,0", "C", "0,0"}, false, 0, 0, 0, 0, 0, 0},
  };
  (void)root2;
  for (const ArcCase& c : cases) {
    fresh();
    // Starting from an empty continuation lets the refused cases show that they did not set one.
    g_line_continuation = LineContinuation{};
    run(kCoreArc, c.answers);
    const std::string context = std::string(c.what) + ": " + said(c.answers);
    ASSERT_EQ(g_made.size(), c.made ? 1u : 0u) << context;
    if (!c.made) {
      EXPECT_EQ(g_line_continuation.type, 0) << context;
      // Nothing was made, so g_made[0] must not be read.
      continue;
    }
    const Made& m = g_made[0];
    EXPECT_EQ(m.type, kCoreArc) << context;
    EXPECT_NEAR(m.centre.x, c.x, 1e-9) << context;
    EXPECT_NEAR(m.centre.y, c.y, 1e-9) << context;
    EXPECT_NEAR(m.radius, c.r, 1e-9) << context;
    EXPECT_NEAR(m.start_deg, c.start, 1e-7) << context;
    EXPECT_NEAR(m.end_deg, c.end, 1e-7) << context;
    EXPECT_NEAR(m.bulge, c.bulge, 1e-9) << context;
    // The continuation: the arc's end point and its direction there.
    EXPECT_EQ(g_line_continuation.type, kCoreArc) << context;
  }
}

TEST_F(CreationCommandTest, ArcsContinueFromTheLastLineOrArcAndLinesFromArcs) {
  // After a line from (0,0) to (1,0) heading +x... here heading +y at (1,0): the arc starts
  // tangent to it and ends at (-1,0).
  g_line_continuation.type = kCoreLine;
  g_line_continuation.point = {1.0, 0.0, 0.0};
  g_line_continuation.direction = {0.0, 1.0, 0.0};
  // The empty answer takes the start and tangent from the continuation. Leaving (1,0) in direction
  // +y and ending at (-1,0) gives the half circle about the origin, from 0 to 180 degrees.
  run(kCoreArc, {"", "-1,0"});
  ASSERT_EQ(g_made.size(), 1u) << g_printed;
  EXPECT_NEAR(g_made[0].centre.x, 0.0, 1e-12);
  EXPECT_NEAR(g_made[0].radius, 1.0, 1e-12);
  EXPECT_NEAR(g_made[0].start_deg, 0.0, 1e-9);
  EXPECT_NEAR(g_made[0].end_deg, 180.0, 1e-9);
  EXPECT_EQ(g_line_continuation.type, kCoreArc);
  EXPECT_NEAR(g_line_continuation.point.x, -1.0, 1e-12);
  // Counter-clockwise travel reaches (-1,0) heading -y, and that is the tangent the next arc
  // starts with.
  EXPECT_NEAR(g_line_continuation.direction.y, -1.0, 1e-12);
  // An arc continuing that arc, then a line continuing the second arc.
  run(kCoreArc, {"", "1,0"});
  ASSERT_EQ(g_made.size(), 2u) << g_printed;
  EXPECT_NEAR(g_made[1].start_deg, 180.0, 1e-9);
  EXPECT_NEAR(g_made[1].end_deg, 0.0, 1e-9);
  EXPECT_NEAR(g_line_continuation.direction.y, 1.0, 1e-12);
  // The empty first answer starts the line at the arc's end, "2" is a length along its direction,
  // giving (1,0) to (1,2), and the last empty answer ends the command.
  g_answers = {"", "2", ""};
  create_entity_of_current_type_here(kCoreLine);
  ASSERT_EQ(g_made.size(), 3u) << g_printed;
  EXPECT_NEAR(g_made[2].a.x, 1.0, 1e-12);
  EXPECT_NEAR(g_made[2].b.y, 2.0, 1e-12);
}

TEST_F(CreationCommandTest, TheContinuationOfAnArcGoesBackWithUndo) {
  set_undo_journal_recording(1);
  g_line_continuation.type = kCoreLine;
  g_line_continuation.point = {1.0, 0.0, 0.0};
  g_line_continuation.direction = {0.0, 1.0, 0.0};
  // The continuation was written straight to the global before this mark, so the walk back has to
  // restore these very values, type, point and direction alike.
  const int64_t before = undo_journal_end();
  run(kCoreArc, {"", "-1,0"});
  ASSERT_EQ(g_made.size(), 1u) << g_printed;
  EXPECT_EQ(g_line_continuation.type, kCoreArc);
  ASSERT_EQ(undo_journal_walk_back(before, nullptr), 0);
  EXPECT_EQ(g_line_continuation.type, kCoreLine);
  EXPECT_EQ(g_line_continuation.point.x, 1.0);
  EXPECT_EQ(g_line_continuation.direction.y, 1.0);
}

TEST_F(CreationCommandTest, ContinuationRefusals) {
  // The continuation has no type yet, so the empty answer finds nothing to start from.
  run(kCoreArc, {""});
  EXPECT_NE(g_printed.find("There is no line or arc to continue from."), std::string::npos) << g_printed;
  g_printed.clear();
  g_line_continuation.type = kCoreLine;
  // A direction along z has no part in the drawing plane, so no tangent arc can be built from it
  // even though the continuation has a type.
  g_line_continuation.direction = {0.0, 0.0, 1.0};
  run(kCoreArc, {"", "1,1"});
  EXPECT_NE(g_printed.find("The last direction does not lie in the plane"), std::string::npos) << g_printed;
  EXPECT_TRUE(g_made.empty());
}

TEST_F(CreationCommandTest, TheArcStartElevationHoldsForTheCommandOnly) {
  // The z of 4 typed with the start point must reach both the arc and the continuation, while the
  // coordinate system's own elevation stays at 0.
  run(kCoreArc, {"1,0,4", "C", "0,0", "A", "90"});
  ASSERT_EQ(g_made.size(), 1u) << g_printed;
  EXPECT_EQ(g_made[0].elevation, 4.0);
  EXPECT_EQ(g_line_continuation.point.z, 4.0);
  EXPECT_EQ(g_current_coordsys->elevation, 0.0);
}

TEST_F(CreationCommandTest, OtherTypesGoToTheCreatorInstalledBefore) {
  // The order matters: the second call must find the first one's creator already installed in
  // order to hand it the types it does not build itself, here the line.
  install_new_entity_commands();
  install_creation_commands();
  g_answers = {"0,0", "1,0", ""};
  create_entity_of_current_type(kCoreLine);
  ASSERT_EQ(g_made.size(), 1u) << g_printed;
  EXPECT_EQ(g_made[0].type, kCoreLine);
  g_answers = {"0,0", "1"};
  create_entity_of_current_type(kCoreCircle);
  ASSERT_EQ(g_made.size(), 2u) << g_printed;
  EXPECT_EQ(g_made[1].type, kCoreCircle);
}

// ---- The steps ----------------------------------------------------------------------------------

int g_motion = 0;
// While g_motion is 1 the step treats an answer as a sample of a moving pointer; at 0 the answer
// counts as the final value.
int scripted_motion() { return g_motion; }

TEST_F(CreationCommandTest, MotionSamplesRefusedOrUnchangedLeaveThePreview) {
  g_motion_sample_query = scripted_motion;
  g_drag_state = 1;  // as inside a running drag
  ArcWork& w = g_arc_work;
  // The entity must be begun as an arc before the step runs, since the step writes its angles into
  // the current entity's fields.
  begin_entity(kCoreArc);
  w.start = {1, 0, 0};
  w.centre = {0, 0, 0};
  w.kind = kStepCentreAngle;
  w.step_request = InputRequest{};
  w.force_next = 0;
  g_motion = 1;
  // One answer for each of the next four steps: a new angle, the same angle again, an angle that
  // makes no arc, and the final one.
  g_answers = {"90", "90", "0", "180"};
  EXPECT_EQ(read_input_step(nullptr), kInputValue);
  EXPECT_NEAR(g_entity_end_angle, kPi / 2, 1e-12);
  EXPECT_EQ(read_input_step(nullptr), kDragNothingNew);  // the same value again
  EXPECT_EQ(read_input_step(nullptr), kDragNothingNew);  // no angle: the preview stays
  EXPECT_NEAR(g_entity_end_angle, kPi / 2, 1e-12);
  // It was set to 0 above, so the samples have raised it; they ask for the next sample to be
  // handled even if it is unchanged.
  EXPECT_EQ(w.force_next, 1);
  EXPECT_EQ(g_line_continuation.type, 0);  // motion samples do not change the continuation
  g_motion = 0;
  EXPECT_EQ(read_input_step(nullptr), kInputValue);
  EXPECT_NEAR(g_entity_end_angle, kPi, 1e-12);
  EXPECT_EQ(g_line_continuation.type, kCoreArc);
  EXPECT_EQ(g_drag_state, 0);  // a final value ends the drag
  // A refused final value ends the step with its own result.
  g_answers = {"0"};
  // The same zero angle gave kDragNothingNew as a motion sample; as a final value it must be
  // reported, so the caller can tell a refusal from an idle pointer.
  EXPECT_EQ(read_input_step(nullptr), kStepRefused);
}

TEST_F(CreationCommandTest, IncludedAnglesAreNormalisedWithTheirSign) {
  const struct {
    double raw, expected;
  } cases[] = {{kPi / 2, kPi / 2}, {-kPi / 2, -kPi / 2}, {0.0, 0.0}, {kTwoPi, 0.0}, {-kTwoPi, 0.0},
               {kPi, kPi}, {1e-12, 0.0}, {3 * kPi, kPi}};
  // Whole turns in either direction, and angles as tiny as 1e-12, come out as zero, which the arc
  // steps refuse; 3 * pi loses one turn and becomes pi, and -pi / 2 keeps its sign.
  for (const auto& c : cases) EXPECT_NEAR(normalise_included_angle(c.raw), c.expected, 1e-12) << c.raw;
}

TEST_F(CreationCommandTest, TheStepsOfThePolylineArcSegments) {
  // The steps that end at a known included angle, radius or direction, as the polyline's arc
  // segments use them; the current entity is an arc so that its fields are filled.
  struct Case {
    const char* what;
    // The kind decides which of the known values the step reads; those it does not need are left
    // at zero in the table.
    int kind;
    Point3 start, centre;
    double angle, radius, direction;
    const char* answer;
    double x, y, r, start_deg, end_deg;
  } cases[] = {
      {"end point, included angle known", kStepEndIncludedAngle, {0, 0, 0}, {}, kPi, 0, 0, "2,0", 1, 0, 1, 180, 0},
      {"centre, included angle known", kStepCentreIncludedAngle, {1, 0, 0}, {}, kPi / 2, 0, 0, "0,0", 0, 0, 1, 0, 90},
      {"end point, radius known", kStepEndRadius, {0, 0, 0}, {}, 0, 1, 0, "2,0", 1, 0, 1, 180, 0},
      {"direction, angle and radius known", kStepDirectionRadiusAngle, {0, 0, 0}, {}, kPi / 2, 1, 0, "0",
       std::sqrt(0.5), std::sqrt(0.5), 1, 225, 315},
  };
  // In the last case the answer 0 is the direction of the chord, not of the tangent: radius 1 and
  // 90 degrees give a chord of sqrt(2) from (0,0) along +x, so the centre lies above its middle at
  // (sqrt(0.5), sqrt(0.5)) and the arc runs from 225 to 315 degrees.
  for (const Case& c : cases) {
    fresh();
    begin_entity(kCoreArc);
    ArcWork& w = g_arc_work;
    w.start = c.start;
    w.centre = c.centre;
    w.included_angle = c.angle;
    // The known radius is passed in the entity's own field, so it has to be set after begin_entity
    // and before the step.
    g_entity_radius = c.radius;
    g_arc_direction = c.direction;
    // Puts the last point at the arc's start, as if the start had just been entered.
    g_last_point = c.start;
    g_answers = {c.answer};
    ASSERT_EQ(run_input_step_with_request(nullptr, c.kind), kInputValue) << c.what << g_printed;
    EXPECT_NEAR(g_entity_centre.x, c.x, 1e-9) << c.what;
    EXPECT_NEAR(g_entity_centre.y, c.y, 1e-9) << c.what;
    EXPECT_NEAR(g_entity_radius, c.r, 1e-9) << c.what;
    EXPECT_NEAR(g_entity_start_angle * 180 / kPi, c.start_deg, 1e-7) << c.what;
    EXPECT_NEAR(g_entity_end_angle * 180 / kPi, c.end_deg, 1e-7) << c.what;
    EXPECT_EQ(g_drag_state, 0) << c.what;
  }
}

std::string g_keys;
size_t g_key_at = 0;
// Gives -1 when the keys run out. The cast keeps a byte above 127 from turning negative and being
// mistaken for that end.
int next_key() { return g_key_at < g_keys.size() ? static_cast<unsigned char>(g_keys[g_key_at++]) : -1; }

TEST_F(CreationCommandTest, PointsPickedWithThePointerThroughTheLineReader) {
  // One 100 x 100 view with one drawing unit per pixel; picks come before the typed keys.
  ViewportRecord view{};
  // The box holds the last pixel and not the size: 0 to 99 makes 100 pixels.
  view.pixel_box[2] = 99;
  view.pixel_box[3] = 99;
  append_view(&view);
  // Replaces the scripted answers with the real line reader, because only that one takes picks
  // from the event queue.
  set_answer_source(read_input_line);
  // No keys are supplied, so every point below has to come from a posted pick.
  g_keys = "";
  g_key_at = 0;
  set_key_source(next_key);
  // A circle: the centre picked, the radius by a second pick.
  post_pick_event(kDeviceMouse, 10, 20, 0);
  post_pick_event(kDeviceMouse, 13, 24, 0);
  create_entity_here(kCoreCircle);
  ASSERT_EQ(g_made.size(), 1u) << g_printed;
  EXPECT_NEAR(g_made[0].centre.x, 10, 1e-9);
  EXPECT_NEAR(g_made[0].centre.y, 20, 1e-9);
  EXPECT_NEAR(g_made[0].radius, 5, 1e-9);
  // A three-point arc, its end picked while the arc follows the pointer.
  post_pick_event(kDeviceMouse, 30, 20, 0);
  post_pick_event(kDeviceMouse, 20, 30, 0);
  post_pick_event(kDeviceMouse, 10, 20, 0);
  create_entity_here(kCoreArc);
  ASSERT_EQ(g_made.size(), 2u) << g_printed;
  EXPECT_NEAR(g_made[1].centre.x, 20, 1e-9);
  EXPECT_NEAR(g_made[1].centre.y, 20, 1e-9);
  EXPECT_NEAR(g_made[1].radius, 10, 1e-9);
  EXPECT_NEAR(g_made[1].start_deg, 0, 1e-7);
  EXPECT_NEAR(g_made[1].end_deg, 180, 1e-7);
}

}  // namespace
}  // namespace tracery
