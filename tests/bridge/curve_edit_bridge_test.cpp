#include "bridge/curve_edit_bridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "api/facade.h"
#include "api/table_facade.h"
#include "api/table_record_facade.h"
#include "bridge/current_entity_queries.h"
#include "bridge/database_bridge.h"
#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/geometry_bridge.h"
#include "entities/arc_entity.h"
#include "entities/circle_entity.h"
#include "entities/curve_edit.h"
#include "entities/entity_classes.h"
#include "entities/entity_geometry.h"
#include "entities/line_entity.h"
#include "entities/polyline_entity.h"
#include "foundation/entity_record.h"
#include "drawing/table_kinds.h"
#include "foundation/linked_lists.h"
#include "foundation/math_library.h"
#include "foundation/viewport_record.h"
#include "model/objects/current_database.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "store/typed_values.h"
#include "model/objects/table_record.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

using testing::DatabaseSetup;
using testing::DatabaseTest;
using testing::printed_lines;

// What the drawing holds of one live entity.
struct Seen {
  int16_t type;
  ObjectId id;
  Point3d start;
  Point3d end;
  double length;
};

void expect_point(const Point3d& p, const Point3d& q, const std::string& what) {
  EXPECT_NEAR(p.distanceTo(q), 0.0, 1e-9) << what << ": (" << p.x << ", " << p.y << ", " << p.z << ")";
}

GeometryRecord line_record(Point3 a, Point3 b) {
  GeometryRecord g;
  g.type = kCoreLine;
  g.start = a;
  g.end = b;
  return g;
}

class CurveEditBridgeTest : public DatabaseTest {
 protected:
  CurveEditBridgeTest() : DatabaseTest(DatabaseSetup{true, true, true}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    loadMessages();
    install_entity_classes();
    init_cursor_module();
    make_database_current_full(db_);
    g_current_entity = EntityRecord{};
  }
  void TearDown() override {
    close_current_entity();
    if (g_current_entity.extended_data) delete_runtime_object(g_current_entity.extended_data);
    g_current_entity.extended_data = nullptr;
    if (g_current_database) leave_current_database(database_impl_of(g_current_database));
    reset_entity_cursor_state();
    DatabaseTest::TearDown();
  }
  static void fresh_record() {
    close_current_entity();
    if (g_current_entity.extended_data) delete_runtime_object(g_current_entity.extended_data);
    g_current_entity = EntityRecord{};
    g_current_entity.extrusion = Vector3{0, 0, 1};
  }
  // Commits a line (a circle, an arc) as a command does; it is the current entity afterwards.
  static ObjectId commit_line(Point3 a, Point3 b) {
    fresh_record();
    g_current_entity.type = kCoreLine;
    g_current_entity.point1 = a;
    g_current_entity.point2 = b;
    EXPECT_EQ(append_current_entity(), 0);
    return current_entity_id();
  }
  static ObjectId commit_circle(Point3 centre, double radius, int16_t type = kCoreCircle, double start = 0.0,
                                double end = 0.0) {
    fresh_record();
    g_current_entity.type = type;
    g_current_entity.centre = centre;
    g_current_entity.radius = radius;
    g_current_entity.start_angle = start;
    g_current_entity.end_angle = end;
    EXPECT_EQ(append_current_entity(), 0);
    return current_entity_id();
  }
  // A polyline of the points and bulges joins model space and becomes the current entity.
  static ObjectId add_polyline(const std::vector<Point3d>& points, const std::vector<double>& bulges, int closed) {
    fresh_record();
    PolylineFacade* p = new_polyline(points, &bulges, closed);
    EXPECT_NE(p, nullptr);
    p->polylineImpl()->setDatabaseDefaults(g_current_database);
    EXPECT_EQ(append_entity_to_current_space(p), StatusOk);
    const ObjectId id = ObjectId(persistent_impl_of(p)->idEntry());
    seek_current_entity(id);
    return id;
  }
  // The live top-level entities in drawing order; the current entity is the given one again
  // afterwards (when it is live).
  static std::vector<Seen> drawing(ObjectId current) {
    std::vector<Seen> out;
    close_current_entity();
    rewind_entity_iterator();
    while (next_entity() == 0) {
      const int16_t type = g_current_entity.type;
      if (type == kCoreVertex || type == kCoreSequenceEnd) continue;
      auto* entity = dynamic_cast<EntityFacade*>(g_current_entity.object);
      Seen seen{type, current_entity_id(), Point3d(), Point3d(), 0.0};
      if (entity && type != kCoreCircle) {
        EXPECT_EQ(curve_start_point(entity, &seen.start), StatusOk);
        EXPECT_EQ(curve_end_point(entity, &seen.end), StatusOk);
      }
      if (entity) {
        EXPECT_EQ(curve_length(entity, &seen.length), StatusOk);
      }
      out.push_back(seen);
    }
    close_current_entity();
    for (const Seen& s : out) {
      if (s.id == current) seek_current_entity(current);
    }
    return out;
  }
  template <class R>
  ObjectId addRecord(int kind, const char* name) {
    DbObjectFacade* table = nullptr;
    EXPECT_EQ(database_impl_of(db_)->getTable(kind, &table, 1), StatusOk);
    auto* record = new (interface_alloc(sizeof(R))) R;
    EXPECT_EQ(table_record_impl_of(record)->storeName(name), StatusOk);
    ObjectId id;
    EXPECT_EQ(table_impl_of(table)->add(&id, record), StatusOk);
    EXPECT_EQ(record->close(), StatusOk);
    EXPECT_EQ(table->close(), StatusOk);
    return id;
  }
  // Gives the entity one real of the application as extended data.
  static void give_extended_real(ObjectId id, const char* application, double value) {
    DbObjectFacade* object = nullptr;
    ASSERT_EQ(open_object(&object, id, 1, 0), StatusOk);
    TypedValue* items = app_list_node_new(1001);
    items->value.text = static_cast<char*>(string_heap_alloc(std::strlen(application) + 1));
    std::strcpy(items->value.text, application);
    items->next = app_list_node_new(1040);
    items->next->value.real = value;
    ASSERT_EQ(object->setExtendedData(items), StatusOk);
    app_list_free(items);
    ASSERT_EQ(object->close(), StatusOk);
  }
  // The real the entity keeps for the application; -1 when it has none.
  static double extended_real(ObjectId id, const char* application) {
    DbObjectFacade* object = nullptr;
    EXPECT_EQ(open_object(&object, id, 0, 0), StatusOk);
    TypedValue* items = persistent_impl_of(object)->extendedDataFor(application);
    const double value = items && items->next && items->next->code == 1040 ? items->next->value.real : -1.0;
    if (items) app_list_free(items);
    EXPECT_EQ(object->close(), StatusOk);
    return value;
  }
  static bool printed_text(const char* text) {
    for (const std::string& line : printed())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(CurveEditBridgeTest, OffsetAddsTheOffsetCurveAndRefusesWhatHasNoLength) {
  const ObjectId source = commit_line({0, 0, 0}, {10, 0, 0});
  EXPECT_EQ(offset_current_curve(2.0), 1);
  std::vector<Seen> seen = drawing(source);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].id, source);
  EXPECT_EQ(seen[1].type, kCoreLine);
  expect_point(seen[1].start, Point3d(0, -2, 0), "offset start");
  expect_point(seen[1].end, Point3d(10, -2, 0), "offset end");

  const ObjectId circle = commit_circle({0, 0, 0}, 2.0);
  EXPECT_EQ(offset_current_curve(-2.0), 0);  // radius 0
  EXPECT_EQ(offset_current_curve(1.0), 1);
  seen = drawing(circle);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].type, kCoreCircle);
  EXPECT_NEAR(seen[3].length, kTwoPi * 3.0, 1e-9);

  // Offsetting by 0 is a caller's fault: asserted, nothing made.
  EXPECT_EQ(offset_current_curve(0.0), 0);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(drawing(circle).size(), 4u);
}

TEST_F(CurveEditBridgeTest, BreakKeepsTheFirstPartInPlaceAndAddsTheRest) {
  const ObjectId line = commit_line({0, 0, 0}, {10, 0, 0});
  break_current_curve(Point3d(7, 0, 0), Point3d(3, 0, 0));
  std::vector<Seen> seen = drawing(line);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].id, line);  // the kept part keeps the identity
  expect_point(seen[0].end, Point3d(3, 0, 0), "kept part");
  expect_point(seen[1].start, Point3d(7, 0, 0), "new part");
  expect_point(seen[1].end, Point3d(10, 0, 0), "new part");

  // At one point: two parts meeting there.
  break_current_curve(Point3d(1, 0, 0), Point3d(1, 0, 0));
  seen = drawing(line);
  ASSERT_EQ(seen.size(), 3u);
  expect_point(seen[0].end, Point3d(1, 0, 0), "split, first");
  expect_point(seen[2].start, Point3d(1, 0, 0), "split, second");

  // Two points at the start change nothing.
  break_current_curve(Point3d(0, 0, 0), Point3d(0, 0, 0));
  EXPECT_EQ(drawing(line).size(), 3u);
  // From the start to a point: the rest is a new entity, the entity itself goes.
  break_current_curve(Point3d(0, 0, 0), Point3d(0.5, 0, 0));
  seen = drawing(line);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(seen[0].id, line);
  expect_point(seen[2].start, Point3d(0.5, 0, 0), "after a break from the start");
}

TEST_F(CurveEditBridgeTest, BreakOfCirclesAndArcs) {
  const ObjectId circle = commit_circle({0, 0, 0}, 2.0);
  break_current_curve(Point3d(2, 0, 0), Point3d(2, 0, 0));
  EXPECT_TRUE(printed_text("cannot be broken at a single point"));
  EXPECT_EQ(drawing(circle)[0].type, kCoreCircle);
  // From 0 to 90 degrees the quarter goes: a three-quarter arc keeps the circle's identity.
  break_current_curve(Point3d(2, 0, 0), Point3d(0, 2, 0));
  std::vector<Seen> seen = drawing(circle);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].id, circle);
  EXPECT_EQ(seen[0].type, kCoreArc);
  EXPECT_NEAR(seen[0].length, 1.5 * kPi * 2.0, 1e-9);
  expect_point(seen[0].start, Point3d(0, 2, 0), "arc start");
  // The arc's record is read again: it is an arc now.
  EXPECT_EQ(g_current_entity.type, kCoreArc);
  EXPECT_NEAR(g_current_entity.start_angle, kHalfPi, 1e-12);
}

TEST_F(CurveEditBridgeTest, TrimRemovesThePartUnderThePick) {
  const GeometryRecord at4 = line_record({4, -1, 0}, {4, 1, 0});

  ObjectId line = commit_line({0, 0, 0}, {10, 0, 0});
  trim_current_curve(&at4, Point3d(8, 0.2, 0), nullptr);
  std::vector<Seen> seen = drawing(line);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].id, line);
  expect_point(seen[0].end, Point3d(4, 0, 0), "trimmed at the one edge");

  // Between two edges: the middle goes, both ends stay.
  line = commit_line({0, 5, 0}, {10, 5, 0});
  GeometryRecord high4 = line_record({4, 4, 0}, {4, 6, 0});
  GeometryRecord high6 = line_record({6, 4, 0}, {6, 6, 0});
  high4.next = &high6;
  trim_current_curve(&high4, Point3d(5, 5, 0), nullptr);
  seen = drawing(line);
  ASSERT_EQ(seen.size(), 3u);
  expect_point(seen[1].end, Point3d(4, 5, 0), "first end");
  expect_point(seen[2].start, Point3d(6, 5, 0), "second end");

  // The only edge at the end of the line: nothing to trim on the pick's side.
  line = commit_line({0, 9, 0}, {10, 9, 0});
  const GeometryRecord at_end = line_record({10, 8, 0}, {10, 10, 0});
  trim_current_curve(&at_end, Point3d(5, 9, 0), nullptr);
  EXPECT_TRUE(printed_text("nothing to trim"));
  EXPECT_EQ(drawing(line).size(), 4u);
  // No edge meets the line at all.
  const GeometryRecord away = line_record({50, 50, 0}, {60, 60, 0});
  trim_current_curve(&away, Point3d(5, 9, 0), nullptr);
  EXPECT_TRUE(printed_text("No edge can be reached"));
  EXPECT_EQ(drawing(line).size(), 4u);
}

TEST_F(CurveEditBridgeTest, TrimTellsThePiecesApartWithThePickBoxOfTheCurrentView) {
  // The pick lies 0.05 past the cut at 4: the piece on the left is that far from it.
  struct Case {
    const char* what;
    double units_per_pixel;  // 0: no current view
    double kept_end;         // the line's end afterwards
  } cases[] = {
      {"no view: a tolerance relative to the line", 0.0, 4.0},
      {"zoomed in: the pick box is 0.003 across", 0.001, 4.0},
      {"zoomed out: both pieces lie in the pick box, the line stays", 1.0, 10.0},
  };
  ViewportRecord view;
  for (const Case& c : cases) {
    view.units_per_pixel[0] = view.units_per_pixel[1] = c.units_per_pixel;
    g_current_viewport = c.units_per_pixel > 0.0 ? &view : nullptr;
    const ObjectId line = commit_line({0, 0, 0}, {10, 0, 0});
    const GeometryRecord at4 = line_record({4, -1, 0}, {4, 1, 0});
    trim_current_curve(&at4, Point3d(4.05, 0.2, 0), nullptr);
    g_current_viewport = nullptr;
    bool found = false;
    for (const Seen& seen : drawing(line)) {
      if (seen.id != line) continue;
      found = true;
      expect_point(seen.start, Point3d(0, 0, 0), c.what);
      expect_point(seen.end, Point3d(c.kept_end, 0, 0), c.what);
    }
    EXPECT_TRUE(found) << c.what;
  }
}

TEST_F(CurveEditBridgeTest, TrimOfACircleNeedsTwoEdges) {
  const ObjectId circle = commit_circle({0, 0, 0}, 2.0);
  const GeometryRecord one = line_record({2, -5, 0}, {2, 5, 0});  // touches at (2, 0) only
  trim_current_curve(&one, Point3d(-2, 0, 0), nullptr);
  EXPECT_TRUE(printed_text("needs two cutting edges"));
  EXPECT_EQ(drawing(circle)[0].type, kCoreCircle);
  // A chord at x = 1 cuts it twice: the side under the pick (x < 1) goes.
  const GeometryRecord chord = line_record({1, -5, 0}, {1, 5, 0});
  trim_current_curve(&chord, Point3d(-2, 0, 0), nullptr);
  const std::vector<Seen> seen = drawing(circle);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, kCoreArc);
  EXPECT_NEAR(seen[0].length, 2.0 * (2.0 * std::acos(0.5)), 1e-9);
}

TEST_F(CurveEditBridgeTest, TrimOfAnArcAcrossAngleZero) {
  // From 350 to 10 degrees, radius 5; the x axis cuts it at angle 0.
  const ObjectId arc = commit_circle({0, 0, 0}, 5.0, kCoreArc, 350 * kPi / 180, 10 * kPi / 180);
  const GeometryRecord axis = line_record({0, 0, 0}, {10, 0, 0});
  trim_current_curve(&axis, Point3d(5 * std::cos(kPi / 36), 5 * std::sin(kPi / 36), 0), nullptr);
  const std::vector<Seen> seen = drawing(arc);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].id, arc);
  EXPECT_NEAR(seen[0].length, 5.0 * kPi / 18, 1e-9);
  expect_point(seen[0].end, Point3d(5, 0, 0), "the part below the axis stays");
}

TEST_F(CurveEditBridgeTest, ExtendRunsTheNearerEndToTheNextEdge) {
  ObjectId line = commit_line({0, 0, 0}, {10, 0, 0});
  GeometryRecord far = line_record({15, -1, 0}, {15, 1, 0});
  GeometryRecord near = line_record({13, -1, 0}, {13, 1, 0});
  GeometryRecord behind = line_record({-5, -1, 0}, {-5, 1, 0});
  far.next = &near;
  near.next = &behind;
  extend_current_curve(&far, Point3d(8, 0, 0), nullptr);
  std::vector<Seen> seen = drawing(line);
  ASSERT_EQ(seen.size(), 1u);
  expect_point(seen[0].start, Point3d(0, 0, 0), "start stays");
  expect_point(seen[0].end, Point3d(13, 0, 0), "end reaches the nearer edge");
  EXPECT_NEAR(g_current_entity.point2.x, 13.0, 1e-12);

  // The start, nearer the pick, reaches the edge behind it.
  extend_current_curve(&far, Point3d(1, 0, 0), nullptr);
  expect_point(drawing(line)[0].start, Point3d(-5, 0, 0), "start reaches the edge behind");

  // No edge beyond the chosen end: the status says so and nothing changes.
  Point3d picked(12, 0, 0);
  const std::vector<Point3d> before_the_end = {Point3d(-5, 0, 0)};
  EXPECT_EQ(extend_curve_to_boundary(current_entity_object(), picked, before_the_end), StatusUnbounded);
  EXPECT_TRUE(printed_text("No edge can be reached"));
  EXPECT_EQ(extend_curve_to_boundary(current_entity_object(), picked, {}), StatusUnbounded);
  expect_point(drawing(line)[0].end, Point3d(13, 0, 0), "unchanged");

  // A closed curve is not extended.
  commit_circle({0, 0, 0}, 1.0);
  extend_current_curve(&far, Point3d(1, 0, 0), nullptr);
  EXPECT_TRUE(printed_text("cannot be extended"));
}

TEST_F(CurveEditBridgeTest, TrimAndExtendAPolylineThroughItsSegments) {
  // An open polyline (0,0)-(4,0)-(4,4): the vertical segment is trimmed back to y = 2.
  const ObjectId id = add_polyline({Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(4, 4, 0)}, {0, 0, 0}, 0);
  const GeometryRecord across = line_record({0, 2, 0}, {10, 2, 0});
  trim_current_curve(&across, Point3d(4, 3, 0), nullptr);
  std::vector<Seen> seen = drawing(id);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].id, id);
  EXPECT_EQ(seen[0].type, kCorePolyline);
  expect_point(seen[0].end, Point3d(4, 2, 0), "trimmed polyline end");
  EXPECT_NEAR(seen[0].length, 6.0, 1e-9);
  // And extended again past it to y = 7.
  const GeometryRecord top = line_record({0, 7, 0}, {10, 7, 0});
  extend_current_curve(&top, Point3d(4, 1.5, 0), nullptr);
  seen = drawing(id);
  expect_point(seen[0].end, Point3d(4, 7, 0), "extended polyline end");
}

TEST_F(CurveEditBridgeTest, ExplodeReplacesAPolylineByItsLinesAndArcs) {
  const ObjectId id = add_polyline({Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(4, 2, 0)}, {0.0, 1.0, 0.0}, 0);
  EXPECT_EQ(explode_current_entity(), StatusOk);
  const std::vector<Seen> seen = drawing(kNullId);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].id, id);
  EXPECT_EQ(seen[0].type, kCoreLine);
  EXPECT_EQ(seen[1].type, kCoreArc);
  EXPECT_NEAR(seen[1].length, kPi, 1e-9);

  // A line cannot be exploded: it stays and the message names its class.
  const ObjectId line = commit_line({0, 0, 0}, {1, 0, 0});
  EXPECT_EQ(explode_current_entity(), StatusUnbounded);
  EXPECT_TRUE(printed_text("LineFacade cannot be exploded"));
  EXPECT_EQ(drawing(line).size(), 3u);
}

namespace {
struct Replayed {
  ObjectId entity;
  const ViewportSet* views;
};
std::vector<Replayed> g_replayed;
void keep_replayed(ObjectId entity, const ViewportSet* views) { g_replayed.push_back({entity, views}); }
}  // namespace

TEST_F(CurveEditBridgeTest, ExplodeShowsARefusedEntityAgainInTheViewsOfTheSelection) {
  g_replayed.clear();
  g_refused_entity_replay = keep_replayed;
  ViewportSet views{};
  // Refused: the entity is replayed once in the views it was selected in.
  const ObjectId line = commit_line({0, 0, 0}, {1, 0, 0});
  EXPECT_EQ(explode_current_entity(&views), StatusUnbounded);
  ASSERT_EQ(g_replayed.size(), 1u);
  EXPECT_EQ(g_replayed[0].entity, line);
  EXPECT_EQ(g_replayed[0].views, &views);
  // Exploded: its pieces replace it and nothing is replayed.
  g_replayed.clear();
  add_polyline({Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(4, 2, 0)}, {0.0, 0.0, 0.0}, 0);
  EXPECT_EQ(explode_current_entity(&views), StatusOk);
  EXPECT_TRUE(g_replayed.empty());
  // Without the service a refusal still prints its message.
  g_refused_entity_replay = nullptr;
  commit_line({0, 0, 0}, {1, 0, 0});
  printed_lines().clear();
  EXPECT_EQ(explode_current_entity(&views), StatusUnbounded);
  EXPECT_TRUE(printed_text("LineFacade cannot be exploded"));
  EXPECT_TRUE(g_replayed.empty());
}

TEST_F(CurveEditBridgeTest, PiecesCarryTheSourcesExtendedData) {
  const char* app = "TRACERY_TEST";
  addRecord<AppNameRecordFacade>(kTableKindAppName, app);
  // A circle broken into an arc: the arc is a new object of another class in the circle's place.
  const ObjectId circle = commit_circle({0, 0, 0}, 2.0);
  close_current_entity();
  give_extended_real(circle, app, 2.5);
  seek_current_entity(circle);
  break_current_curve(Point3d(2, 0, 0), Point3d(0, 2, 0));
  ASSERT_EQ(drawing(circle)[0].type, kCoreArc);
  close_current_entity();
  EXPECT_EQ(extended_real(circle, app), 2.5);
  // A polyline exploded: every line and arc has it.
  const ObjectId polyline =
      add_polyline({Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(4, 2, 0)}, {0.0, 1.0, 0.0}, 0);
  close_current_entity();
  give_extended_real(polyline, app, 7.0);
  seek_current_entity(polyline);
  ASSERT_EQ(explode_current_entity(), StatusOk);
  const std::vector<Seen> seen = drawing(kNullId);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(extended_real(seen[1].id, app), 7.0);
  EXPECT_EQ(extended_real(seen[2].id, app), 7.0);
  EXPECT_EQ(seen[2].type, kCoreArc);
}

TEST_F(CurveEditBridgeTest, ElevationOfCurvesInTheCurrentCoordinateSystem) {
  struct Case {
    const char* what;
    int16_t type;
    Point3 a;  // a line's start, a circle's centre in its plane
    Point3 b;  // a line's end
    double elevation;  // a circle's
    Vector3 normal;
    int answers;
    double z;
  };
  const Case cases[] = {
      {"circle", kCoreCircle, {1, 2, 0}, {}, 3.0, {0, 0, 1}, 1, 3.0},
      {"arc below", kCoreArc, {1, 2, 0}, {}, -4.0, {0, 0, 1}, 1, -4.0},
      {"flat line", kCoreLine, {0, 0, 2}, {5, 1, 2}, 0.0, {0, 0, 1}, 1, 2.0},
      {"rising line", kCoreLine, {0, 0, 0}, {5, 0, 1}, 0.0, {0, 0, 1}, 0, 0.0},
      {"tilted circle", kCoreCircle, {1, 2, 0}, {}, 3.0, {0, 0.6, 0.8}, 0, 0.0},
  };
  for (const Case& c : cases) {
    if (c.type == kCoreLine) {
      commit_line(c.a, c.b);
    } else {
      fresh_record();
      g_current_entity.type = c.type;
      g_current_entity.centre = c.a;
      g_current_entity.elevation = c.elevation;
      g_current_entity.radius = 1.0;
      g_current_entity.end_angle = 1.0;
      g_current_entity.extrusion = c.normal;
      ASSERT_EQ(append_current_entity(), 0);
    }
    double z = -100.0;
    ASSERT_EQ(current_curve_elevation(&z), c.answers) << c.what;
    ASSERT_EQ(set_current_curve_elevation(7.5), c.answers) << c.what;
    if (!c.answers) continue;
    EXPECT_NEAR(z, c.z, 1e-12) << c.what;
    ASSERT_EQ(current_curve_elevation(&z), 1) << c.what;
    EXPECT_NEAR(z, 7.5, 1e-12) << c.what;
    // The move keeps the plan position.
    if (c.type == kCoreLine) {
      EXPECT_NEAR(g_current_entity.point2.x, c.b.x, 1e-12) << c.what;
      EXPECT_NEAR(g_current_entity.point2.z, 7.5, 1e-12) << c.what;
    } else {
      EXPECT_NEAR(g_current_entity.centre.x, c.a.x, 1e-12) << c.what;
      EXPECT_NEAR(g_current_entity.elevation, 7.5, 1e-12) << c.what;
    }
  }
}

TEST_F(CurveEditBridgeTest, ObjectModelRecordsIntersectThroughACopyOfTheirEntity) {
  commit_line({0, 0, 0}, {10, 0, 0});
  GeometryRecord object;
  object.type = kCoreObjectOnly;
  object.id = current_entity_id();
  close_current_entity();
  const GeometryRecord cross = line_record({4, -10, 0}, {4, 10, 0});
  Point3d* points = nullptr;
  ASSERT_EQ(intersect_core_entities(object, cross, 0, 0, nullptr, &points), 1);
  expect_point(points[0], Point3d(4, 0, 0), "crossing");
  delete[] points;
  // With its transform: the copy moved up by 3 meets the crossing line nowhere in space, and
  // the original stays where it was.
  object.matrix.m[1][3] = 3.0;
  EntityFacade* moved = make_temporary_entity(object, 1);
  ASSERT_NE(moved, nullptr);
  Point3d start;
  ASSERT_EQ(curve_start_point(moved, &start), StatusOk);
  expect_point(start, Point3d(0, 3, 0), "moved copy");
  EXPECT_EQ(persistent_impl_of(moved)->idEntry(), nullptr);
  delete_runtime_object(moved);
  EXPECT_EQ(drawing(kNullId).size(), 1u);
}

TEST_F(CurveEditBridgeTest, APolylineRecordIsCopiedWithItsOwnVertices) {
  const ObjectId id = add_polyline({Point3d(0, 0, 0), Point3d(4, 0, 0), Point3d(4, 2, 0)}, {0.0, 1.0, 0.0}, 0);
  close_current_entity();
  GeometryRecord object;
  object.type = kCoreObjectOnly;
  object.id = id;
  object.matrix.m[0][3] = 10.0;  // moved right by 10

  struct Case {
    int transform;
    Point3d start;
    Point3d end;
  } cases[] = {{0, Point3d(0, 0, 0), Point3d(4, 2, 0)}, {1, Point3d(10, 0, 0), Point3d(14, 2, 0)}};
  for (const Case& c : cases) {
    EntityFacade* copy = make_temporary_entity(object, c.transform);
    ASSERT_NE(copy, nullptr);
    auto* poly = dynamic_cast<PolylineFacade*>(copy);
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(persistent_impl_of(copy)->idEntry(), nullptr);
    // The copy's vertices are its own, in no database: it names none of the source's ids.
    EXPECT_TRUE(poly->polylineImpl()->vertexIds().empty());
    Point3d start;
    Point3d end;
    double length = 0.0;
    ASSERT_EQ(curve_start_point(copy, &start), StatusOk);
    ASSERT_EQ(curve_end_point(copy, &end), StatusOk);
    ASSERT_EQ(curve_length(copy, &length), StatusOk);
    expect_point(start, c.start, "copy's start");
    expect_point(end, c.end, "copy's end");
    EXPECT_NEAR(length, 4.0 + kPi, 1e-9);  // the bulge came along: a half circle of radius 1
    delete_runtime_object(copy);
  }
  // The source keeps its three vertices where they were.
  DbObjectFacade* source = nullptr;
  ASSERT_EQ(open_object(&source, id, 0, 0), StatusOk);
  EXPECT_EQ(static_cast<PolylineFacade*>(source)->polylineImpl()->vertexIds().size(), 3u);
  Point3d end;
  ASSERT_EQ(curve_end_point(static_cast<EntityFacade*>(source), &end), StatusOk);
  expect_point(end, Point3d(4, 2, 0), "source's end");
  ASSERT_EQ(source->close(), StatusOk);

  // A polyline is a cutting edge of a trim through its copy: the line across its straight
  // segment loses the part above it.
  const ObjectId line = commit_line({2, -5, 0}, {2, 5, 0});
  trim_current_curve(&object, Point3d(2, 3, 0), nullptr);
  bool found = false;
  for (const Seen& seen : drawing(line)) {
    if (seen.id != line) continue;
    found = true;
    expect_point(seen.start, Point3d(2, -5, 0), "trimmed line's start");
    expect_point(seen.end, Point3d(2, 0, 0), "trimmed line's end");
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tracery
