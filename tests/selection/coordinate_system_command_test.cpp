/*
 * Drives the coordinate-system command with scripted answers and checks the current system, the
 * frames that follow it, the ring of previous systems and the table of named ones. Answers wait in
 * a queue that the input services read through a callback, and printed text is gathered in a
 * string for the checks on messages. The first fixture works on the command and its table, with
 * entities handed over as records; the second draws real entities and picks them through the
 * viewport. Both point the global viewport at a member of their own and must clear it before that
 * member goes.
 */
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/point_entry.h"
#include "core/typed_input.h"
#include "display/view_frames.h"
#include "foundation/base_services.h"
#include "foundation/coordinate_system.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "drawing/table_kinds.h"
#include "foundation/viewport_record.h"
#include "selection/coordinate_system_command.h"
#include "selection/object_selection.h"
#include "selection/object_snap.h"
#include "support/bridge_fixture.h"
#include "support/selection_fixture.h"

namespace tracery {
namespace {

constexpr double kTol = 1e-9;
// These are globals because the answer source and the output sink are plain functions that carry
// no context.
std::deque<std::string> g_answers;
std::string g_printed;

// Hands out one answer per prompt, cut to fit the buffer with its terminator. An empty queue
// answers -1, which the command takes as a cancel, so a script that is too short ends the command
// instead of waiting.
int queued_answer(char* buffer, size_t size) {
  if (g_answers.empty()) return -1;
  copy_text_bounded(buffer, g_answers.front().c_str(), size - 1);
  g_answers.pop_front();
  return 0;
}

// Writes a point with six significant digits for comparison as text. Values under 1e-9 are written
// as a plain 0, since a quarter turn leaves residues such as 6e-17, and a negative zero would
// print as -0.
std::string text_of(const Point3& p) {
  char b[96];
  auto z = [](double v) { return std::fabs(v) < 1e-9 ? 0.0 : v; };
  std::snprintf(b, sizeof b, "%.6g,%.6g,%.6g", z(p.x), z(p.y), z(p.z));
  return b;
}

// The coordinate-system command run on scripted answers over a drawing with its named table.
class CoordinateSystemCommandTest : public testing::BridgeTest {
 protected:
  ViewportRecord view_{};
  void SetUp() override {
    BridgeTest::SetUp();
    loadMessages();
    g_answers.clear();
    g_printed.clear();
    set_answer_source(queued_answer);
    set_output_sink([](const char* text) { g_printed += text; });
    install_point_entry();
    view_.view_left = view_.view_lower = -50.0;
    view_.view_right = view_.view_upper = 50.0;
    view_.view_height = 100.0;
    view_.pixel_box[2] = view_.pixel_box[3] = 99;
    g_current_viewport = g_viewport_list = &view_;
  }
  // The sink and the viewport pointers are released first, because view_ is destroyed with the
  // fixture.
  void TearDown() override {
    set_output_sink(nullptr);
    g_current_viewport = g_viewport_list = nullptr;
    BridgeTest::TearDown();
  }
  // Assigning replaces the whole queue, so answers an earlier run left unread cannot reach this
  // one.
  void run(const std::vector<const char*>& answers) {
    g_answers.assign(answers.begin(), answers.end());
    coordinate_system_command(120, nullptr);
  }
  static std::string origin() { return text_of(g_current_coordsys->origin); }
  static std::string xAxis() { return text_of(g_current_coordsys->x_axis); }
  static std::string yAxis() { return text_of(g_current_coordsys->y_axis); }
  // A point typed at a prompt, in world coordinates.
  std::string typed(const char* answer) {
    // get_point gives the point in the frame of the current normal, so it is converted before it
    // is compared in world coordinates.
    g_answers = {answer};
    InputRequest r;
    r.flags = kInput3dPoint;
    Point3 p{};
    EXPECT_EQ(get_point(&r, &p), kInputValue);
    Point3 w;
    normal_to_world_point(p, w);
    return text_of(w);
  }
  // A default value is the world system, and -1 means that it has no name in the table.
  static void world() {
    CoordinateSystemValue w;
    restore_coordinate_system(w, -1);
  }
};

TEST_F(CoordinateSystemCommandTest, OptionsSetTheSystemAndTypedPointsLandInIt) {
  // A typed point is the origin plus 1 times X, 2 times Y and 3 times the normal. After a quarter
  // turn about Z, X is 0,1,0 and Y is -1,0,0, so 1,2,3 lands on -2,1,3. For the Z axis cases the X
  // axis comes from the normal alone: the world Z crossed with 1,0,0 gives 0,1,0. An empty answer
  // takes the default, which is no turn for an angle and the present direction for an axis point.
  struct Case {
    const char* what;
    std::vector<const char*> answers;
    const char* origin;
    const char* x;
    const char* y;
    const char* typed;  // "1,2,3" typed afterwards, in world coordinates
  } cases[] = {
      {"origin", {"O", "5,5"}, "5,5,0", "1,0,0", "0,1,0", "6,7,3"},
      {"rotation about Z", {"Z", "90"}, "0,0,0", "0,1,0", "-1,0,0", "-2,1,3"},
      {"rotation about X", {"X", "90"}, "0,0,0", "1,0,0", "0,0,1", "1,-3,2"},
      {"rotation about Y", {"Y", "90"}, "0,0,0", "0,0,-1", "0,1,0", "3,2,-1"},
      {"no rotation", {"Z", ""}, "0,0,0", "1,0,0", "0,1,0", "1,2,3"},
      {"three points", {"3", "1,1,0", "1,2,0", "0,1,0"}, "1,1,0", "0,1,0", "-1,0,0", "-1,2,3"},
      {"three points upright", {"3", "0,0,0", "0,1,0", "0,0,1"}, "0,0,0", "0,1,0", "0,0,1", "3,1,2"},
      {"three points taking the defaults", {"3", "2,0,0", "", ""}, "2,0,0", "1,0,0", "0,1,0", "3,2,3"},
      {"Z axis", {"ZA", "0,0,0", "1,0,0"}, "0,0,0", "0,1,0", "0,0,1", "3,1,2"},
      {"Z axis by default", {"ZA", "4,0,0", ""}, "4,0,0", "1,0,0", "0,1,0", "5,2,3"},
      {"view", {"V"}, "0,0,0", "1,0,0", "0,1,0", "1,2,3"},
  };
  for (const Case& c : cases) {
    // Points are typed in the current system, so a system left by the case before would shift the
    // answers of this one.
    world();
    run(c.answers);
    EXPECT_EQ(origin(), c.origin) << c.what << "\n" << g_printed;
    EXPECT_EQ(xAxis(), c.x) << c.what;
    EXPECT_EQ(yAxis(), c.y) << c.what;
    EXPECT_EQ(g_current_coordsys->name_index, -1) << c.what;
    // The frame matrices follow: the user frame's origin and axes are the system's.
    Point3 o, x;
    user_to_world_point({0, 0, 0}, o);
    user_to_world_point({1, 0, 0}, x);
    EXPECT_EQ(text_of(o), c.origin) << c.what;
    // Taking the origin away leaves the direction of the X axis, which is what the table holds.
    vec_sub(x, x, o);
    EXPECT_EQ(text_of(x), c.x) << c.what;
    Vector3 n;
    // The default extrusion must follow the new normal. Both are unit vectors, so a dot product of
    // 1 means the same direction, and the order X cross Y also shows that the axes are
    // right-handed.
    vec_cross(n, g_current_coordsys->x_axis, g_current_coordsys->y_axis);
    EXPECT_NEAR(vec_dot(n, g_default_extrusion), 1.0, kTol) << c.what;
    EXPECT_EQ(typed("1,2,3"), c.typed) << c.what;
  }
  world();
  // The origin is moved before each return, so that reaching 0,0,0 shows a change. The keyword W
  // and an empty answer both lead to the world system.
  run({"O", "5,5"});
  run({"W"});
  EXPECT_EQ(origin(), "0,0,0");
  run({"O", "5,5"});
  run({""});
  EXPECT_EQ(origin(), "0,0,0");
}

TEST_F(CoordinateSystemCommandTest, BadPointsAreAskedAgain) {
  // The second 0,0,0 equals the origin and is refused as X point, then 1,0,0 is taken. The point
  // 2,0,0 lies on that X axis and cannot give a plane, so the Y point is asked again and 0,1,0 is
  // taken.
  run({"3", "0,0,0", "0,0,0", "1,0,0", "2,0,0", "0,1,0"});
  EXPECT_NE(g_printed.find("The X point must differ from the origin."), std::string::npos) << g_printed;
  EXPECT_NE(g_printed.find("The three points lie in one line."), std::string::npos) << g_printed;
  EXPECT_EQ(xAxis(), "1,0,0");
  EXPECT_EQ(yAxis(), "0,1,0");
  world();
  // After the refused point the normal is 0,-1,0. World Z crossed with it gives X as 1,0,0, and
  // the normal crossed with X gives Y as 0,0,1.
  run({"ZA", "0,0,0", "0,0,0", "0,-1,0"});
  EXPECT_NE(g_printed.find("The Z point must differ from the origin."), std::string::npos) << g_printed;
  EXPECT_EQ(xAxis(), "1,0,0");
  EXPECT_EQ(yAxis(), "0,0,1");
  // A cancel ends the command without change.
  world();
  run({"O"});
  EXPECT_EQ(origin(), "0,0,0");
  // The cancelled run adds no step to the ring either, so the count stays at 2.
  EXPECT_EQ(g_current_coordsys->previous_count, 2);
}

TEST_F(CoordinateSystemCommandTest, TheLastPointAndTheElevationStayPut) {
  // The new origin lies 5 along the normal, so the elevation goes from 2 to 2 + 5 = 7.
  g_current_coordsys->elevation = 2.0;
  run({"O", "1,1,5"});
  // The elevation keeps its height above the origin along the normal.
  EXPECT_NEAR(g_current_coordsys->elevation, 7.0, kTol);
  // A system with another normal: the last point keeps its world position although the normal
  // frame it is kept in turns.
  run({"X", "90"});
  // The point is stored in the frame of the turned normal. If the command left these numbers alone
  // when the view option changes the normal, they would stand for another place in the world.
  Point3 normal;
  world_to_normal_point({3, 4, 0}, normal);
  g_last_point = normal;
  run({"V"});
  Point3 w;
  normal_to_world_point(g_last_point, w);
  EXPECT_EQ(text_of(w), "3,4,0");
  // After both changes of normal the elevation is still 7.
  EXPECT_NEAR(g_current_coordsys->elevation, 7.0, kTol);
}

TEST_F(CoordinateSystemCommandTest, PreviousStepsBackThroughTheLastTen) {
  run({"P"});
  EXPECT_NE(g_printed.find("There is no previous coordinate system."), std::string::npos);
  // Eleven changes put the world system and the origins 1 to 10 into a ring of ten, so the oldest,
  // the world system, falls out.
  for (int i = 1; i <= 11; ++i) {
    const std::string point = std::to_string(i) + ",0,0";
    // Origins are typed in the current system: each moves one unit on.
    run({"O", "1,0,0"});
    EXPECT_EQ(text_of(g_current_coordsys->origin), point);
  }
  EXPECT_EQ(g_current_coordsys->previous_count, 10);
  // Ten steps back give the origins 10 down to 1. The eleventh finds the ring empty, prints the
  // message and leaves the system at 1,0,0.
  for (int i = 10; i >= 1; --i) {
    run({"P"});
    EXPECT_EQ(text_of(g_current_coordsys->origin), std::to_string(i) + ",0,0");
  }
  g_printed.clear();
  run({"P"});
  EXPECT_NE(g_printed.find("There is no previous coordinate system."), std::string::npos);
  EXPECT_EQ(origin(), "1,0,0");
}

TEST_F(CoordinateSystemCommandTest, NamedSystemsAreSavedRestoredListedAndDeleted) {
  run({"O", "5,5"});
  run({"S", "MINE"});
  // The index is the record's place in the table: MINE is saved first and gets 0, TURNED gets 1.
  // Saving also makes the name that of the current system.
  EXPECT_EQ(g_current_coordsys->name_index, 0);
  EXPECT_EQ(g_current_coordsys->previous_count, 1);  // saving does not touch the ring
  run({"Z", "90"});
  run({"S", "TURNED"});
  EXPECT_EQ(g_current_coordsys->name_index, 1);
  run({"W"});
  run({"R", "MINE"});
  EXPECT_EQ(origin(), "5,5,0");
  EXPECT_EQ(xAxis(), "1,0,0");
  EXPECT_EQ(g_current_coordsys->name_index, 0);
  // Replacing asks first; no keeps the table.
  run({"O", "1,0"});
  // The origin now stands at 6,5, one unit on from MINE at 5,5. The record must keep 5 after the
  // answer N and take 6 only after Y.
  run({"S", "MINE", "N"});
  CoreCoordSysRecord record;
  ASSERT_EQ(get_table_record(current_table_id(kTableKindCoordinateSystem), 0, &record), 1);
  EXPECT_EQ(record.origin[0], 5.0);
  run({"S", "MINE", "Y"});
  ASSERT_EQ(get_table_record(current_table_id(kTableKindCoordinateSystem), 0, &record), 1);
  EXPECT_EQ(record.origin[0], 6.0);
  // A name that is not there is asked again (here the answers end: nothing changes).
  run({"W"});
  run({"R", "OTHER"});
  EXPECT_EQ(origin(), "0,0,0");
  // The list.
  g_printed.clear();
  run({"?", "*", "W"});
  EXPECT_NE(g_printed.find("MINE"), std::string::npos) << g_printed;
  EXPECT_NE(g_printed.find("TURNED"), std::string::npos) << g_printed;
  // The list shows the record as it was replaced, with its origin at 6,5,0.
  EXPECT_NE(g_printed.find("Origin = 6,5,0, X axis = 1,0,0"), std::string::npos) << g_printed;
  EXPECT_NE(g_printed.find("Current coordinate system: *WORLD*"), std::string::npos) << g_printed;
  g_printed.clear();
  run({"?", "X*", "W"});
  EXPECT_NE(g_printed.find("No saved coordinate system matches."), std::string::npos) << g_printed;
  // Deleting the current system's name leaves the system current, without a name.
  run({"R", "TURNED"});
  EXPECT_EQ(g_current_coordsys->name_index, 1);
  g_printed.clear();
  run({"D", "TURNED"});
  EXPECT_NE(g_printed.find("Deleted 1 coordinate system."), std::string::npos) << g_printed;
  EXPECT_EQ(g_current_coordsys->name_index, -1);
  EXPECT_EQ(xAxis(), "0,1,0");
  // Previous gives back a name only while it exists: MINE (still there) yes.
  run({"P"});
  EXPECT_EQ(g_current_coordsys->name_index, -1);  // the world system before TURNED had no name
  g_printed.clear();
  // The pattern matches MINE, the one name left, so one system is deleted; the same pattern then
  // finds nothing.
  run({"D", "M*"});
  EXPECT_NE(g_printed.find("Deleted 1 coordinate system."), std::string::npos) << g_printed;
  g_printed.clear();
  run({"D", "M*"});
  EXPECT_NE(g_printed.find("No coordinate system was deleted."), std::string::npos) << g_printed;
}

TEST_F(CoordinateSystemCommandTest, PreviousKeepsANameOnlyWhileItExists) {
  run({"O", "5,5"});
  run({"S", "MINE"});
  run({"O", "1,1"});
  run({"P"});
  EXPECT_EQ(origin(), "5,5,0");
  EXPECT_EQ(g_current_coordsys->name_index, 0);
  run({"O", "1,1"});
  // MINE is deleted while it waits in the ring and another system is current. Going back must
  // still give its origin, but without the index, which would now point at no record or at a wrong
  // one.
  run({"D", "MINE"});
  run({"P"});
  EXPECT_EQ(origin(), "5,5,0");
  EXPECT_EQ(g_current_coordsys->name_index, -1);
}

TEST_F(CoordinateSystemCommandTest, SystemsAlignedWithEntities) {
  // The flag picked tells whether the pick point counts. Without it a line or an arc is taken from
  // its start; with it the nearer end decides.
  struct Case {
    const char* what;
    EntityRecord entity;
    int picked;
    Point3 pick;
    int result;
    const char* origin;
    const char* x;
    const char* y;
  };
  auto make = [](int16_t type, Point3 p1, Point3 p2, Point3 c = {}, double r = 0, double a = 0, double b = 0) {
    EntityRecord e;
    e.type = type;
    e.point1 = p1;
    e.point2 = p2;
    e.centre = c;
    e.radius = r;
    e.start_angle = a;
    e.end_angle = b;
    return e;
  };
  // The first edge runs from 0,0,0 to 0,2,0 and gives X; the third corner, 0,2,2, then gives Y as
  // 0,0,1. The flat face has all its corners in one place, so it has no direction to take and is
  // refused.
  EntityRecord face = make(kCoreFace3d, {0, 0, 0}, {0, 2, 0});
  face.point3 = {0, 2, 2};
  face.point4 = {0, 0, 2};
  EntityRecord flat_face = make(kCoreFace3d, {1, 1, 1}, {1, 1, 1});
  flat_face.point3 = flat_face.point4 = {1, 1, 1};
  EntityRecord text = make(kCoreText, {}, {});
  text.text_point = {2, 3, 0};
  text.text_rotation = M_PI / 2;
  // The line runs along Z and has no direction within the plane across it, so X cannot come from
  // the line itself.
  EntityRecord upright = make(kCoreLine, {1, 1, 0}, {1, 1, 5});
  // The pick 1,3.5 is 0.5 from the line's end and 2.5 from its start, so the origin goes to 1,4,0
  // and X points back along the line. The arc ends at 2,0 and 0,2; the pick 0.2,1.9 is nearer the
  // second, so X is 0,1,0.
  const Case cases[] = {
      {"line from its start", make(kCoreLine, {1, 1, 0}, {1, 4, 0}), 0, {}, 0, "1,1,0", "0,1,0", "-1,0,0"},
      {"line from the end nearer the pick", make(kCoreLine, {1, 1, 0}, {1, 4, 0}), 1, {1, 3.5, 0}, 0, "1,4,0", "0,-1,0", "1,0,0"},
      {"upright line takes its extrusion's axes", upright, 0, {}, 0, "1,1,0", "1,0,0", "0,1,0"},
      {"point", make(kCorePoint, {3, 3, 3}, {}), 0, {}, 0, "3,3,3", "1,0,0", "0,1,0"},
      {"circle towards the pick", make(kCoreCircle, {}, {}, {2, 0, 0}, 1), 1, {2, 5, 0}, 0, "2,0,0", "0,1,0", "-1,0,0"},
      {"arc towards the nearer end", make(kCoreArc, {}, {}, {0, 0, 0}, 2, 0, M_PI / 2), 1, {0.2, 1.9, 0}, 0, "0,0,0", "0,1,0", "-1,0,0"},
      {"arc from its start", make(kCoreArc, {}, {}, {0, 0, 0}, 2, 0, M_PI / 2), 0, {}, 0, "0,0,0", "1,0,0", "0,1,0"},
      {"text by its rotation", text, 0, {}, 0, "2,3,0", "0,1,0", "-1,0,0"},
      {"face", face, 0, {}, 0, "0,0,0", "0,1,0", "0,0,1"},
      {"face without a plane", flat_face, 0, {}, -1, nullptr, nullptr, nullptr},
      {"other types", make(kCoreDimension, {}, {}), 0, {}, -1, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // The entity reaches the function through this global record, so it is set before each call
    // and cleared after the loop.
    g_current_entity = c.entity;
    CoordinateSystemValue v;
    g_printed.clear();
    ASSERT_EQ(coordinate_system_from_entity(&v, 0, c.picked, c.pick, 0), c.result) << c.what;
    if (c.result != 0) {
      EXPECT_NE(g_printed.find("The coordinate system cannot be aligned"), std::string::npos) << c.what << g_printed;
      // Refused cases hold null in place of the expected texts, which must not be compared with a
      // string.
      continue;
    }
    EXPECT_EQ(text_of(v.origin), c.origin) << c.what;
    EXPECT_EQ(text_of(v.x_axis), c.x) << c.what;
    EXPECT_EQ(text_of(v.y_axis), c.y) << c.what;
  }
  g_current_entity = EntityRecord{};
}

TEST_F(CoordinateSystemCommandTest, RotationsTurnTheTwoOtherAxesCounterClockwise) {
  // Axis 0 is X, 1 is Y and 2 is Z. About Y a quarter turn carries Z onto X, and so X onto 0,0,-1.
  struct Case {
    int axis;
    const char* x;
    const char* y;
  } cases[] = {{2, "0,1,0", "-1,0,0"}, {0, "1,0,0", "0,0,1"}, {1, "0,0,-1", "0,1,0"}};
  for (const Case& c : cases) {
    CoordinateSystemValue v;
    rotate_coordinate_system(&v, M_PI / 2, c.axis);
    EXPECT_EQ(text_of(v.x_axis), c.x) << c.axis;
    EXPECT_EQ(text_of(v.y_axis), c.y) << c.axis;
  }
}

// The object option over a drawing of real entities: the entity is the one a selection pick
// finds in the pick box (three display units, 0.3 drawing units here), not one the much smaller
// object-snap aperture would catch.
class CoordinateSystemObjectTest : public testing::SelectionTest {
 protected:
  ViewportRecord view_{};
  void SetUp() override {
    SelectionTest::SetUp();
    view_.view_left = view_.view_lower = -50.0;
    view_.view_right = view_.view_upper = 50.0;
    view_.view_height = 100.0;
    view_.pixel_box[2] = view_.pixel_box[3] = 99;
    g_current_viewport = g_viewport_list = &view_;
    g_snap_aperture_size = 1;
  }
  // The globals point at view_, so they are cleared before the base class tears down.
  void TearDown() override {
    g_current_viewport = g_viewport_list = nullptr;
    SelectionTest::TearDown();
  }
};

TEST_F(CoordinateSystemObjectTest, TheObjectOptionTakesTheEntityUnderThePickBox) {
  line(1, 1, 1, 4);
  const int16_t frozen = layer("FROZEN", 1);
  line(5, 1, 5, 4, frozen);
  // The first pick is 0.2 from the line at x = 1, inside the 0.3 of the box, while 1.5 is 0.5 away
  // and misses. The pick 0.8,3.8 lies near the end at 1,4, so the system starts there and X points
  // back. The pick 5.1 is only 0.1 from its line, so the frozen layer alone makes it fail. Both OB
  // and E reach the object option.
  struct Case {
    const char* what;
    const char* keyword;
    const char* pick;
    const char* origin;  // null: refused
    const char* x;
  } cases[] = {
      {"beside the line, inside the pick box", "OB", "1.2,2", "1,1,0", "0,1,0"},
      {"near its far end", "E", "0.8,3.8", "1,4,0", "0,-1,0"},
      {"outside the pick box", "OB", "1.5,2", nullptr, nullptr},
      {"on a frozen layer", "OB", "5.1,2", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    CoordinateSystemValue w;
    // Returns to the world system, since the pick is typed in the current one and a refused case
    // must be seen to leave 0,0,0.
    restore_coordinate_system(w, -1);
    // Clears the printed text, or the refusal of an earlier case would be found again here.
    testing::g_selection_output.clear();
    testing::g_scripted_answers.assign({c.keyword, c.pick});
    coordinate_system_command(120, nullptr);
    const std::string& out = testing::g_selection_output;
    const bool refused = out.find("No object was found there.") != std::string::npos;
    if (!c.origin) {
      EXPECT_TRUE(refused) << c.what << out;
      EXPECT_EQ(text_of(g_current_coordsys->origin), "0,0,0") << c.what;
      continue;
    }
    EXPECT_FALSE(refused) << c.what << out;
    EXPECT_EQ(text_of(g_current_coordsys->origin), c.origin) << c.what;
    EXPECT_EQ(text_of(g_current_coordsys->x_axis), c.x) << c.what;
  }
}

}  // namespace
}  // namespace tracery
