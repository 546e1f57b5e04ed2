// Key points of entities on the recording driver's screen: the points and flags of each entity
// type, one node for coincident points of several entities, markers drawn filled while selected
// and as outlines while not (a side clamped at the viewport's edge left out), erased only when no
// record backs them, the marker found under a pick, and the k-d tree's box search against a scan.
#include "selection/key_points.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "core/screen_drawing.h"
#include "display/display_driver.h"
#include "display/entity_display_state.h"
#include "display/entity_screen.h"
#include "drawing/header_globals.h"
#include "drawing/table_kinds.h"
#include "model/objects/block_record.h"
#include "model/objects/object_module.h"
#include "model/objects/symbol_table.h"
#include "foundation/frames.h"
#include "support/drawing_fixture.h"
#include "support/recording_display_driver.h"

namespace tracery {
namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 120;

class RecordingScreen : public testing::RecordingDisplayDriver {
 public:
  // Answers with the fixed size above, so pixel positions and side counts in the tests don't
  // depend on what the base driver would report.
  void screenSize(int* width, int* height) const override {
    *width = kWidth;
    *height = kHeight;
  }
};

struct Drawn {
  int x1, y1, x2, y2, colour;
};
// Reads the recorded calls back as numbers. A call counts as a vector when all five integers
// parse, so other kinds of call are skipped. Recording order is kept, which lets a test tell the
// erasing of a marker from the drawing that follows it.
std::vector<Drawn> drawn_vectors() {
  std::vector<Drawn> out;
  for (const std::string& c : testing::recorded_display_calls()) {
    Drawn v{};
    if (std::sscanf(c.c_str(), "vector %d %d %d %d %d", &v.x1, &v.y1, &v.x2, &v.y2, &v.colour) == 5) out.push_back(v);
  }
  return out;
}

// One record flattened for comparison: the flags come from the record, the position from the node
// the record hangs on.
struct Point {
  uint32_t flags;
  double x, y, z;
};

class KeyPointsTest : public testing::DrawingTest {
 protected:
  // The limits and extents are set before the session display starts, and the recorded calls are
  // cleared last, so that whatever the start draws is not counted as markers by a test.
  void SetUp() override {
    DrawingTest::SetUp();
    g_display_driver = &driver_;
    // A stub that gives every layer linetype 0, so that these tests need no linetype lookup of
    // their own.
    g_entity_display_services.layer_linetype = [](int) { return 0; };
    install_screen_drawing();
    g_model_space.limits_min[0] = g_model_space.limits_min[1] = 0.0;
    g_model_space.limits_max[0] = 12.0;
    g_model_space.limits_max[1] = 9.0;
    g_model_space.extents_min = {0.0, 0.0, -10.0};
    g_model_space.extents_max = {12.0, 9.0, 10.0};
    start_session_display();
    g_key_points_enabled = 1;
    testing::clear_recorded_display_calls();
  }
  // The global driver pointer refers to a member of this fixture, so it must be cleared before the
  // fixture is destroyed. The key points are dropped first, while the driver is still in place.
  void TearDown() override {
    reset_key_points_state();
    g_display_driver = nullptr;
    DrawingTest::TearDown();
  }
  // Appends the record (its texts not owned: the text given is copied in).
  static ObjectId append(const EntityRecord& record, const char* text = nullptr) {
    // The old texts are freed before the assignment, since the assignment overwrites the pointers
    // to them.
    free_entity_texts(g_current_entity);
    g_current_entity = record;
    // The assignment copied the record's text pointer as it stood. Clearing it keeps the current
    // entity from sharing that pointer before its own text is set.
    g_current_entity.text = nullptr;
    set_entity_text(g_current_entity.text, text);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so can't be
    // used in a function that returns an id.
    EXPECT_EQ(append_current_entity(), 0);
    // The id is read while the entity is still current, before the close.
    const ObjectId id = g_current_entity_id;
    close_current_entity();
    return id;
  }
  // Appends a header, its vertices and a sequence end through the one current entity, which is
  // closed after the end and not between the parts. The id returned is the header's, taken before
  // the vertices are appended.
  static ObjectId polyline(const std::vector<Point3>& points, const std::vector<double>& bulges, uint16_t flags) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    g_current_entity.polyline_flags = flags;
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    for (size_t i = 0; i < points.size(); ++i) {
      g_current_entity.type = kCoreVertex;
      g_current_entity.point2 = points[i];
      // Set for each vertex, since the same record is reused and would otherwise carry the bulge
      // of the vertex before. A bulge list shorter than the points leaves the rest straight.
      g_current_entity.bulge = i < bulges.size() ? bulges[i] : 0.0;
      EXPECT_EQ(append_current_entity(), 0);
    }
    g_current_entity.type = kCoreSequenceEnd;
    EXPECT_EQ(append_current_entity(), 0);
    close_current_entity();
    return id;
  }
  // The points whose records the owner has, sorted by flags then position.
  static std::vector<Point> pointsOf(ObjectId owner) {
    std::vector<Point> out;
    for (const KeyPointNode* n : key_point_nodes())
      for (const KeyPointRecord* r = n->first; r; r = r->next)
        if (r->owner == owner) out.push_back(Point{r->flags, n->position.x, n->position.y, n->position.z});
    std::sort(out.begin(), out.end(), [](const Point& a, const Point& b) {
      if (a.flags != b.flags) return a.flags < b.flags;
      if (a.x != b.x) return a.x < b.x;
      return a.y < b.y;
    });
    return out;
  }
  static int recordCount(const KeyPointNode* n) {
    int count = 0;
    for (const KeyPointRecord* r = n->first; r; r = r->next) ++count;
    return count;
  }
  // Passing a null box makes the tree iteration visit the nodes without a limit, so this is a
  // plain scan with a 1e-9 tolerance on each axis. Gives null when no node is there; z matters
  // too, and a raised point needs its height passed.
  static KeyPointNode* nodeAt(double x, double y, double z = 0.0) {
    for (KeyPointNode* n = kd_tree_first_in_box(nullptr); n; n = kd_tree_next_in_box(n, nullptr))
      if (std::fabs(n->position.x - x) < 1e-9 && std::fabs(n->position.y - y) < 1e-9 && std::fabs(n->position.z - z) < 1e-9)
        return n;
    return nullptr;
  }
  // A failed ASSERT here returns from this helper and not from the test, so callers start both
  // pixels at 0 to keep them defined.
  static void pixelOf(double x, double y, int* px, int* py) {
    ASSERT_EQ(screen_point_to_pixel(Point3{x, y, 0.0}, px, py), 0);
  }
  RecordingScreen driver_;
};

// Takes the wanted list by value to sort it with the same order as pointsOf, after which the two
// lists can be compared index by index. Cases can then list their points in any order.
void expect_points(const std::vector<Point>& got, std::vector<Point> want, const char* name) {
  std::sort(want.begin(), want.end(), [](const Point& a, const Point& b) {
    if (a.flags != b.flags) return a.flags < b.flags;
    if (a.x != b.x) return a.x < b.x;
    return a.y < b.y;
  });
  // Fatal, because the loop below indexes both lists by the size of one. It ends this helper
  // alone; the calling test goes on.
  ASSERT_EQ(got.size(), want.size()) << name;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].flags, want[i].flags) << name << " point " << i;
    EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << name << " point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << name << " point " << i;
    EXPECT_NEAR(got[i].z, want[i].z, 1e-9) << name << " point " << i;
  }
}

TEST_F(KeyPointsTest, EachTypeGetsItsPointsAndFlags) {
  // Radians per degree, so the arc angles below can be read in degrees.
  const double d = M_PI / 180.0;
  EntityRecord line{};
  line.type = kCoreLine;
  line.point1 = {1, 1, 0};
  line.point2 = {3, 2, 0};
  EntityRecord thick = line;
  thick.thickness = 2.0;
  EntityRecord arc{};
  arc.type = kCoreArc;
  arc.centre = {5, 5, 0};
  arc.radius = 2.0;
  // The arc runs through 0, so its end angle is smaller than its start. The sweep is 20 degrees
  // and the middle lies at 350 + 10 = 360, the point (7, 5). A plain average of the angles would
  // give 180 degrees and (3, 5).
  arc.start_angle = 350 * d;
  arc.end_angle = 10 * d;
  EntityRecord ring{};
  ring.type = kCoreCircle;
  ring.centre = {6, 4, 0};
  ring.radius = 1.0;
  EntityRecord text{};
  text.type = kCoreText;
  text.text_point = {2, 6, 0};
  text.align_point = {4, 6, 0};
  text.text_height = 0.5;
  // Copied before the justification is set on either, so the two texts differ in that field alone.
  // Both have an alignment point, but the left one must not show it.
  EntityRecord left_text = text;
  left_text.horizontal_justification = 0;
  text.horizontal_justification = 1;
  EntityRecord point{};
  point.type = kCorePoint;
  point.point1 = {7, 7, 0};
  struct Case {
    const char* name;
    EntityRecord record;
    std::vector<Point> want;
  } cases[] = {
      {"line", line, {{kKeyPointStart, 1, 1, 0}, {kKeyPointEnd, 3, 2, 0}, {kKeyPointMidpoint, 2, 1.5, 0}}},
      {"thick line: each point raised too",
       thick,
       {{kKeyPointStart, 1, 1, 0},
        {kKeyPointEnd, 3, 2, 0},
        {kKeyPointMidpoint, 2, 1.5, 0},
        {kKeyPointStart | kKeyPointRaised, 1, 1, 2},
        {kKeyPointEnd | kKeyPointRaised, 3, 2, 2},
        {kKeyPointMidpoint | kKeyPointRaised, 2, 1.5, 2}}},
      {"arc 350 to 10 degrees: its middle at 0",
       arc,
       {{kKeyPointStart, 5 + 2 * std::cos(350 * d), 5 + 2 * std::sin(350 * d), 0},
        {kKeyPointEnd, 5 + 2 * std::cos(10 * d), 5 + 2 * std::sin(10 * d), 0},
        {kKeyPointMidpoint, 7, 5, 0}}},
      {"circle: centre and quadrants",
       ring,
       {{kKeyPointCentre, 6, 4, 0},
        {kKeyPointQuadrantX, 7, 4, 0},
        {kKeyPointQuadrantY, 6, 5, 0},
        {kKeyPointQuadrantMinusX, 5, 4, 0},
        {kKeyPointQuadrantMinusY, 6, 3, 0}}},
      {"centred text: insertion and alignment", text, {{kKeyPointInsertion, 2, 6, 0}, {kKeyPointAlignment, 4, 6, 0}}},
      {"left text: insertion only", left_text, {{kKeyPointInsertion, 2, 6, 0}}},
      {"point", point, {{kKeyPointPosition, 7, 7, 0}}},
  };
  // Each case removes its points before the next begins, so the empty check afterwards shows that
  // all its nodes went, the raised ones included.
  for (Case& c : cases) {
    const ObjectId id = append(c.record, c.record.type == kCoreText ? "A" : nullptr);
    ASSERT_EQ(key_points_of_entity(id), 1) << c.name;
    expect_points(pointsOf(id), c.want, c.name);
    remove_key_points(id);
    EXPECT_TRUE(key_point_nodes().empty()) << c.name << ": removing left nodes behind";
  }
}

// The quadrant flags name directions of the user frame and not of the drawing, so a turned frame
// moves the points while the flags stay the same.
TEST_F(KeyPointsTest, QuadrantsFollowTheCoordinateSystemAxes) {
  const ObjectId ring = circle({6, 4, 0}, 2.0);
  g_user_frame_angle = M_PI / 6.0;  // the user X axis turned by 30 degrees
  ASSERT_EQ(key_points_of_entity(ring), 1);
  // With radius 2 and 30 degrees, c is about 1.732 and s is 1. The X quadrant moves from (8, 4) to
  // (7.732, 5), and the Y quadrant from (6, 6) to (5, 5.732).
  const double c = 2.0 * std::cos(M_PI / 6.0), s = 2.0 * std::sin(M_PI / 6.0);
  expect_points(pointsOf(ring),
                {{kKeyPointCentre, 6, 4, 0},
                 {kKeyPointQuadrantX, 6 + c, 4 + s, 0},
                 {kKeyPointQuadrantY, 6 - s, 4 + c, 0},
                 {kKeyPointQuadrantMinusX, 6 - c, 4 - s, 0},
                 {kKeyPointQuadrantMinusY, 6 + s, 4 - c, 0}},
                "turned axes");
  // The angle is a global that would carry over into later tests.
  g_user_frame_angle = 0.0;
}

TEST_F(KeyPointsTest, PolylineVerticesAndArcSegmentsOpenAndClosed) {
  // The last segment of the closed polyline bulges back to the first vertex.
  const ObjectId open = polyline({{1, 1, 0}, {3, 1, 0}, {3, 3, 0}}, {1.0, 0.0, 1.0}, 0);
  // The flag value 1 makes the polyline closed, which gives the last vertex's bulge a segment to
  // act on. In the open one above, the same bulge on the last vertex must add nothing.
  const ObjectId closed = polyline({{6, 1, 0}, {8, 1, 0}, {8, 3, 0}}, {0.0, 0.0, 1.0}, 1);
  ASSERT_EQ(key_points_of_entity(open), 1);
  ASSERT_EQ(key_points_of_entity(closed), 1);
  // (1,1)-(3,1) with bulge 1: a half circle below the chord, its middle at (2, 0).
  expect_points(pointsOf(open),
                {{kKeyPointStart, 1, 1, 0}, {kKeyPointStart, 3, 1, 0}, {kKeyPointStart, 3, 3, 0}, {kKeyPointMidpoint, 2, 0, 0}, {kKeyPointEnd, 3, 1, 0}},
                "open: the last vertex's bulge has no segment");
  // (8,3)-(6,1) with bulge 1: counterclockwise about (7,2), its middle at (7,2) + (-1,1).
  expect_points(pointsOf(closed),
                {{kKeyPointStart, 6, 1, 0}, {kKeyPointStart, 8, 1, 0}, {kKeyPointStart, 8, 3, 0}, {kKeyPointMidpoint, 6, 3, 0}, {kKeyPointEnd, 6, 1, 0}},
                "closed: the closing arc ends at the first vertex");
  // Records of a vertex belong to it, and the polyline owns them all.
  for (const KeyPointNode* n : key_point_nodes())
    for (const KeyPointRecord* r = n->first; r; r = r->next) EXPECT_NE(r->point_entity, r->owner);
}

TEST_F(KeyPointsTest, SharedEndIsOneMarkerThatStaysUntilItsLastRecordGoes) {
  const ObjectId a = line({2, 2, 0}, {5, 2, 0});
  const ObjectId b = line({5, 2, 0}, {5, 6, 0});
  ASSERT_EQ(key_points_of_entity(a), 1);
  const size_t markers_after_a = drawn_vectors().size();
  // A line has a start, an end and a midpoint, and an outline takes four vectors, so 12 in all.
  EXPECT_EQ(markers_after_a, 3u * 4u) << "three outlines of four sides";
  ASSERT_EQ(key_points_of_entity(b), 1);
  // The second line has three points but adds two markers, 8 vectors, as its start joins the node
  // at (5, 2). The total is 20 vectors for 3 + 2 = 5 nodes.
  EXPECT_EQ(drawn_vectors().size(), markers_after_a + 2u * 4u) << "the shared end is not drawn again";
  KeyPointNode* shared = nodeAt(5, 2);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(recordCount(shared), 2);
  EXPECT_EQ(key_point_nodes().size(), 5u);

  // Removing a's points erases its own two markers, not the shared one.
  testing::clear_recorded_display_calls();
  remove_key_points(a);
  std::vector<Drawn> erased = drawn_vectors();
  EXPECT_EQ(erased.size(), 2u * 4u);
  // Colour 0 is how an erased marker shows up in the recording.
  for (const Drawn& v : erased) EXPECT_EQ(v.colour, 0);
  // Looked up again, to show that the tree still finds the node after its neighbours were removed.
  shared = nodeAt(5, 2);
  ASSERT_NE(shared, nullptr) << "the marker b still needs";
  EXPECT_EQ(recordCount(shared), 1);
  EXPECT_EQ(shared->first->owner, b);
  EXPECT_EQ(key_point_nodes().size(), 3u);
  // Now it goes with b.
  testing::clear_recorded_display_calls();
  remove_key_points(b);
  EXPECT_EQ(drawn_vectors().size(), 3u * 4u);
  EXPECT_TRUE(key_point_nodes().empty());
}

TEST_F(KeyPointsTest, MarkersAreFilledWhenSelectedAndLoseTheSideClampedAtTheEdge) {
  const ObjectId a = line({2, 2, 0}, {4, 2, 0});
  const ObjectId edge = append([] {
    EntityRecord p{};
    p.type = kCorePoint;
    p.point1 = {0.0, 4.0, 0.0};  // on the left edge of the screen
    return p;
  }());
  ASSERT_EQ(key_points_of_entity(a), 1);
  ASSERT_EQ(key_points_of_entity(edge), 1);
  KeyPointNode* start = nodeAt(2, 2);
  ASSERT_NE(start, nullptr);
  int px = 0, py = 0;
  pixelOf(2, 2, &px, &py);
  // The half size in pixels: a marker covers h pixels on either side of its centre, so 2h + 1 rows
  // and columns.
  const int h = g_key_point_size;

  testing::clear_recorded_display_calls();
  select_key_point(start);
  std::vector<Drawn> v = drawn_vectors();
  // The outline erased (4 sides in colour 0), then 2h+1 filled rows in the selected colour.
  ASSERT_EQ(v.size(), 4u + static_cast<size_t>(2 * h + 1));
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(v[i].colour, 0);
  for (size_t i = 4; i < v.size(); ++i) {
    EXPECT_EQ(v[i].colour, g_key_point_selected_colour);
    EXPECT_EQ(v[i].x1, px - h);
    EXPECT_EQ(v[i].x2, px + h);
    EXPECT_EQ(v[i].y1, v[i].y2);
  }
  // The rows come in order of rising y, so the fifth vector is the first row and the last vector
  // the final one.
  EXPECT_EQ(v[4].y1, py - h);
  EXPECT_EQ(v.back().y1, py + h);
  EXPECT_EQ(key_point_is_selected(start), 1);
  testing::clear_recorded_display_calls();
  // Selecting is idempotent: a node already selected is neither erased nor filled again.
  select_key_point(start);
  EXPECT_TRUE(drawn_vectors().empty()) << "selecting a selected node changes nothing";

  // The point on the edge: three sides, none at x = 0 going up the edge.
  testing::clear_recorded_display_calls();
  // Draws the markers afresh, so the outline of the edge point can be counted apart from the
  // selection's vectors.
  redraw_key_points(1);
  int edge_sides = 0;
  int ex = 0, ey = 0;
  pixelOf(0.0, 4.0, &ex, &ey);
  // Picks out the edge marker by position: both ends within h rows of its centre and within h
  // columns of the left border. Its left side would fall at -h and be clamped to 0, so the top,
  // bottom and right sides remain.
  for (const Drawn& d : drawn_vectors())
    if (std::abs(d.y1 - ey) <= h && std::abs(d.y2 - ey) <= h && d.x1 <= h && d.x2 <= h) {
      ++edge_sides;
      // The top and bottom sides also touch x = 0, but with one end. The side left out is the one
      // with both ends at 0 and differing y.
      EXPECT_FALSE(d.x1 == 0 && d.x2 == 0 && d.y1 != d.y2) << "the clamped side is drawn";
      EXPECT_EQ(d.colour, g_key_point_unselected_colour);
    }
  EXPECT_EQ(edge_sides, 3);
  unselect_all_key_points();
  EXPECT_EQ(key_point_is_selected(start), 0);
}

TEST_F(KeyPointsTest, MarkerUnderAPickIsTheNearestOneWithinItsSquare) {
  const ObjectId a = line({2, 2, 0}, {6, 2, 0});
  ASSERT_EQ(key_points_of_entity(a), 1);
  // The size of one pixel in drawing units, 0.075, so offsets can be written in pixels.
  const double pixel = 9.0 / kHeight;
  // For a case that finds nothing, nx is ignored. The last case, (3, 2), is one unit or about 13
  // pixels from both the start and the midpoint, so it lies on the line but on no marker.
  struct Case {
    const char* name;
    double x, y;
    bool found;
    double nx;
  } cases[] = {
      {"on the start", 2, 2, true, 2},
      {"two pixels off the midpoint", 4 + 2 * pixel, 2 - 2 * pixel, true, 4},
      {"beyond the square", 2 + 6 * pixel, 2, false, 0},
      {"on the line between markers", 3, 2, false, 0},
  };
  for (const Case& c : cases) {
    // Despite its name, this returns the node whose marker lies under the pick, or null when there
    // is none.
    KeyPointNode* n = key_point_marker_size(Point3{c.x, c.y, 0});
    EXPECT_EQ(n != nullptr, c.found) << c.name;
    if (n && c.found) {
      EXPECT_NEAR(n->position.x, c.nx, 1e-9) << c.name;
    }
  }
  // Two markers overlapping the pick: the nearer wins.
  const ObjectId b = append([pixel] {
    EntityRecord p{};
    p.type = kCorePoint;
    p.point1 = {2 + 3 * pixel, 2, 0};
    return p;
  }());
  ASSERT_EQ(key_points_of_entity(b), 1);
  // The markers are centred at x = 2 and 2.225. This pick at 2.15 is two pixels from the first and
  // one from the second; the next, at 2.075, is the reverse. Both squares contain both picks, so
  // distance has to decide.
  KeyPointNode* near_b = key_point_marker_size(Point3{2 + 2 * pixel, 2, 0});
  ASSERT_NE(near_b, nullptr);
  EXPECT_NEAR(near_b->position.x, 2 + 3 * pixel, 1e-9);
  KeyPointNode* near_a = key_point_marker_size(Point3{2 + 1 * pixel, 2, 0});
  ASSERT_NE(near_a, nullptr);
  EXPECT_NEAR(near_a->position.x, 2, 1e-9);
}

TEST_F(KeyPointsTest, SelectedPointQueriesNameTheirEntitiesAndFlags) {
  const ObjectId a = line({2, 2, 0}, {5, 2, 0});
  const ObjectId b = line({5, 2, 0}, {5, 6, 0});
  const ObjectId c = circle({9, 5, 0}, 1.0);
  for (ObjectId id : {a, b, c}) ASSERT_EQ(key_points_of_entity(id), 1);
  EXPECT_EQ(selected_key_point_in_list({a, b, c}), 0);
  // Selection belongs to the node, so this one call selects the end of a and the start of b
  // together. The second node, at (3.5, 2), is the midpoint of a alone.
  select_key_point(nodeAt(5, 2));
  select_key_point(nodeAt(3.5, 2));
  EXPECT_EQ(selected_key_point_flags_of_entity(a), kKeyPointEnd | kKeyPointMidpoint);
  EXPECT_EQ(selected_key_point_flags_of_entity(b), kKeyPointStart);
  EXPECT_EQ(selected_key_point_flags_of_entity(c), 0u);
  uint32_t flags = 0;
  // The count covers both selected points, but the flags returned are those of a single point and
  // not the two combined. Which one is left open, as it depends on the order in which the nodes
  // are met.
  EXPECT_EQ(count_selected_key_points_of_entity(a, 0, &flags), 2);
  EXPECT_TRUE(flags == kKeyPointEnd || flags == kKeyPointMidpoint);
  EXPECT_EQ(selected_key_point_in_list({c}), 0);
  EXPECT_EQ(selected_key_point_in_list({b}), 1);
  std::vector<ObjectId> owners;
  // Returns 1 when it added an owner. Line a has two selected points but goes in once, and a later
  // call with the same list finds both owners present and returns 0.
  EXPECT_EQ(add_selected_key_point_owners(&owners), 1);
  std::sort(owners.begin(), owners.end());
  std::vector<ObjectId> ab = {a, b};
  std::sort(ab.begin(), ab.end());
  EXPECT_EQ(owners, ab);
  EXPECT_EQ(add_selected_key_point_owners(&owners), 0) << "nothing new the second time";
  Point3 p{};
  // The start of b is its selected point, yet asking for its end succeeds and gives the end's
  // position, (5, 6). The circle has nothing selected, so the call for it returns 0.
  EXPECT_EQ(find_selected_key_point(&p, b, kKeyPointEnd), 1);
  EXPECT_NEAR(p.y, 6.0, 1e-12);
  EXPECT_EQ(find_selected_key_point(&p, c, kKeyPointStart), 0);
  EXPECT_EQ(selected_key_point_at(Point3{5, 2, 0}), 1);
  // A marker exists at (2, 2) but is not selected, and existing is not enough for this query.
  EXPECT_EQ(selected_key_point_at(Point3{2, 2, 0}), 0);
  EXPECT_EQ(entity_has_key_points(c), 1);
  remove_key_points(c);
  EXPECT_EQ(entity_has_key_points(c), 0);
}

// While the setting is off, the call returns 0 and adds no nodes. Turning it on again is enough
// for the same entity to get its three points.
TEST_F(KeyPointsTest, KeyPointsWhileOffAreRefused) {
  const ObjectId a = line({2, 2, 0}, {5, 2, 0});
  g_key_points_enabled = 0;
  EXPECT_EQ(key_points_of_entity(a), 0);
  EXPECT_TRUE(key_point_nodes().empty());
  g_key_points_enabled = 1;
  EXPECT_EQ(key_points_of_entity(a), 1);
  EXPECT_EQ(key_point_nodes().size(), 3u);
}

// ---- Entities inside block references ----

// A block of the entities, its begin at the base point: its table index.
int define_block(const char* name, const Point3& base, const std::vector<EntityRecord>& contents) {
  CoreBlockRecord record;
  std::strncpy(record.name, name, sizeof record.name - 1);
  // The number of blocks so far is the index of the next one, so the record is put at the end of
  // the table.
  const int index = table_record_count(current_table_id(kTableKindBlock));
  EXPECT_EQ(put_table_record(current_table_id(kTableKindBlock), index, &record), StatusOk);
  DbObjectFacade* table = open_table(current_table_id(kTableKindBlock), 0);
  EXPECT_NE(table, nullptr);
  ObjectId id;
  table_impl_of(table)->getIdAt(index, &id);
  table->close();
  DbObjectFacade* opened = nullptr;
  EXPECT_EQ(open_object(&opened, id, 1, 0), StatusOk);
  const double origin[3] = {base.x, base.y, base.z};
  // The base point is stored as the origin of the block record; the begin entity appended below
  // carries no point of its own.
  block_record_impl_of(opened)->setOrigin(origin);
  EXPECT_EQ(opened->close(), StatusOk);
  // The old append target is cleared and the new block named as pending, so that the entities
  // below go into this block. The target is cleared again at the end, so a later append doesn't
  // continue in it.
  g_block_append_target = AppendTarget{};
  g_pending_block_record = id;
  // The contents must stand between a block begin and a block end, so the list is built in that
  // order and appended one by one.
  std::vector<EntityRecord> all(1);
  all.back().type = kCoreBlockBegin;
  all.insert(all.end(), contents.begin(), contents.end());
  all.emplace_back();
  all.back().type = kCoreBlockEnd;
  for (const EntityRecord& e : all) {
    close_current_entity();
    g_current_entity = e;
    EXPECT_EQ(append_current_to_block(0), 0) << e.type;
    close_current_entity();
  }
  g_block_append_target = AppendTarget{};
  return index;
}

EntityRecord line_record(const Point3& a, const Point3& b) {
  EntityRecord e;
  e.type = kCoreLine;
  e.point1 = a;
  e.point2 = b;
  return e;
}

EntityRecord reference_record(int block, const Point3& at, double scale, double rotation) {
  EntityRecord e;
  e.type = kCoreBlockReference;
  e.block_index = static_cast<int16_t>(block);
  e.point1 = at;
  // The scale is uniform in x and y, while z stays at 1, so heights are not scaled.
  e.scale[0] = e.scale[1] = scale;
  e.scale[2] = 1.0;
  e.rotation = rotation;
  return e;
}

class KeyPointsInBlocksTest : public KeyPointsTest {
 protected:
  void TearDown() override {
    // The setting is a global, and the tests of the base fixture expect references to be treated
    // with it off.
    g_key_points_in_blocks = 0;
    KeyPointsTest::TearDown();
  }
};

// The block's line from (1,0) to (3,0) with base point (1,0), referenced at (6,2), scaled 2 and
// turned a quarter: with the setting on the line's ends and middle, placed, belong to the
// reference (as owner and point entity); with it off only the insertion point.
TEST_F(KeyPointsInBlocksTest, ReferenceShowsItsBlocksPointsOnlyWithTheSettingOn) {
  const int block = define_block("BAR", {1, 0, 0}, {line_record({1, 0, 0}, {3, 0, 0})});
  const ObjectId ref = append(reference_record(block, {6, 2, 0}, 2.0, M_PI / 2));
  // With the setting on, the line less the base point runs from (0, 0) to (2, 0), is scaled to (4,
  // 0), turned to (0, 4) and moved by (6, 2). That gives (6, 2), (6, 6) and the middle (6, 4). The
  // insertion point is then no longer listed, though the start falls on the same place.
  const struct {
    int16_t setting;
    std::vector<Point> want;
  } cases[] = {
      {0, {{kKeyPointInsertion, 6, 2, 0}}},
      {1, {{kKeyPointStart, 6, 2, 0}, {kKeyPointEnd, 6, 6, 0}, {kKeyPointMidpoint, 6, 4, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    g_key_points_in_blocks = c.setting;
    ASSERT_EQ(key_points_of_entity(ref), 1);
    expect_points(pointsOf(ref), c.want, "reference");
    for (const KeyPointNode* n : key_point_nodes())
      for (const KeyPointRecord* r = n->first; r; r = r->next) EXPECT_EQ(r->point_entity, ref);
    remove_key_points(ref);
    EXPECT_TRUE(key_point_nodes().empty());
  }
}

// A reference nested in the block is placed within the outer reference; an array repeats the
// block's points in each cell; the walk comes back to the reference, so that a line after it in
// the drawing keeps its own points.
TEST_F(KeyPointsInBlocksTest, NestedReferencesAndArrayCellsArePlacedThroughEachTransform) {
  g_key_points_in_blocks = 1;
  // The inner block comes first, because the outer one refers to it by the index this call
  // returns.
  const int inner = define_block("IN", {0, 0, 0}, {line_record({0, 0, 0}, {2, 0, 0})});
  const int outer = define_block("OUT", {0, 0, 0}, {reference_record(inner, {1, 1, 0}, 1.0, 0.0)});
  EntityRecord array = reference_record(outer, {2, 2, 0}, 1.0, 0.0);
  // The inner line lies from (1, 1) to (3, 1) within the outer block and from (3, 3) to (5, 3) in
  // the drawing. The second column adds 4 to x, giving 7 to 9.
  array.column_count = 2;
  array.column_spacing = 4.0;
  const ObjectId ref = append(array);
  const ObjectId after = line({0, 8, 0}, {2, 8, 0});
  ASSERT_EQ(key_points_of_entity(ref), 1);
  expect_points(pointsOf(ref),
                {{kKeyPointStart, 3, 3, 0}, {kKeyPointEnd, 5, 3, 0}, {kKeyPointMidpoint, 4, 3, 0},
                 {kKeyPointStart, 7, 3, 0}, {kKeyPointEnd, 9, 3, 0}, {kKeyPointMidpoint, 8, 3, 0}},
                "array of nested references");
  ASSERT_EQ(key_points_of_entity(after), 1);
  expect_points(pointsOf(after), {{kKeyPointStart, 0, 8, 0}, {kKeyPointEnd, 2, 8, 0}, {kKeyPointMidpoint, 1, 8, 0}},
                "line after the reference");
}

// A block that holds a reference to itself (a damaged drawing) ends its walk: the line's points
// are there and the innermost reference stands for itself by its insertion point.
TEST_F(KeyPointsInBlocksTest, ABlockReferencingItselfEndsItsWalk) {
  g_key_points_in_blocks = 1;
  // Taken before the block exists, so that its own contents can refer to it. The ASSERT below
  // confirms that the block did get this index.
  const int index = table_record_count(current_table_id(kTableKindBlock));
  const int block = define_block("LOOP", {0, 0, 0}, {line_record({1, 1, 0}, {3, 1, 0}),
                                                     reference_record(index, {0, 0, 0}, 1.0, 0.0)});
  ASSERT_EQ(block, index);
  const ObjectId ref = append(reference_record(block, {0, 0, 0}, 1.0, 0.0));
  ASSERT_EQ(key_points_of_entity(ref), 1);
  ASSERT_NE(nodeAt(1, 1), nullptr);
  ASSERT_NE(nodeAt(3, 1), nullptr);
  ASSERT_NE(nodeAt(2, 1), nullptr);
  ASSERT_NE(nodeAt(0, 0), nullptr);
  // Every level is placed at (0, 0) with scale 1, so repeated levels would fall on the same four
  // nodes. The count therefore checks the places and not how deep the walk went; that the call
  // returns at all shows it ends.
  EXPECT_EQ(key_point_nodes().size(), 4u);
}

// The box search of the tree finds exactly what a scan of every node finds, also with many
// points sharing a coordinate (the leaf turns its axis) and after a rebuild.
TEST(KeyPointTree, BoxSearchMatchesAScan) {
  reset_key_points_state();
  // This test has no fixture to set up or restore the globals, so it saves the model space and
  // puts it back itself. The extents set here span the grid on which positions are quantized.
  const SpaceSettings saved = g_model_space;
  g_model_space.extents_min = {0, 0, 0};
  g_model_space.extents_max = {100, 100, 100};
  // A fixed seed, so that a failing box can be met again on the next run.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coordinate(0, 40);
  KeyPointContext context;
  for (int i = 0; i < 600; ++i) {
    // Every third point gets y = 50, a plane the others can't reach as they stop at 40. Those 200
    // points have at most 41 * 4 = 164 places, so some are sure to coincide and join a node.
    const Point3 p{static_cast<double>(coordinate(random)), i % 3 == 0 ? 50.0 : static_cast<double>(coordinate(random)),
                   static_cast<double>(coordinate(random) % 4)};
    insert_key_point(new_key_point_record(context, ObjectId(), 2), p);
  }
  // The first pass searches the tree as the inserts grew it, the second as the rebuild left it.
  // The list of nodes is fetched anew in each.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<const KeyPointNode*> all = key_point_nodes();
    for (int b = 0; b < 40; ++b) {
      int32_t lo[3], hi[3];
      quantize_key_point(Point3{double(coordinate(random)), double(coordinate(random)), 0.0}, lo);
      // The corners are drawn independently, so a low corner may exceed the high one, for example
      // x from 35 to 25. Such a box is empty, and the search must then find nothing, as the scan
      // does.
      quantize_key_point(Point3{double(coordinate(random)) + 20.0, double(coordinate(random)) + 30.0, 2.0}, hi);
      KeyPointBox box{{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
      std::vector<const KeyPointNode*> scanned, searched;
      for (const KeyPointNode* n : all) {
        bool in = true;
        // The limits are inclusive and compared in quantized units, the same units the tree is
        // given in its box.
        for (int k = 0; k < 3; ++k) in = in && n->quantized[k] >= box.min[k] && n->quantized[k] <= box.max[k];
        if (in) scanned.push_back(n);
      }
      for (KeyPointNode* n = kd_tree_first_in_box(&box); n; n = kd_tree_next_in_box(n, &box)) searched.push_back(n);
      // The scan and the search visit nodes in different orders, so both lists are sorted by
      // address before they are compared.
      std::sort(scanned.begin(), scanned.end());
      std::sort(searched.begin(), searched.end());
      EXPECT_EQ(searched, scanned) << "box " << b << " pass " << pass;
    }
    // No two nodes at one position: a point met again joins its node.
    for (size_t i = 1; i < all.size(); ++i) EXPECT_NE(all[i - 1], all[i]);
    rebuild_key_point_tree();
  }
  // Coincident points share a node.
  const size_t before = key_point_nodes().size();
  insert_key_point(new_key_point_record(context, ObjectId(), 4), Point3{0, 50, 0});
  insert_key_point(new_key_point_record(context, ObjectId(), 4), Point3{0, 50, 0});
  EXPECT_LE(key_point_nodes().size(), before + 1);
  // Outside the extents everything quantizes to the origin, and positions still tell apart.
  insert_key_point(new_key_point_record(context, ObjectId(), 4), Point3{-5, -5, 0});
  insert_key_point(new_key_point_record(context, ObjectId(), 4), Point3{-6, -5, 0});
  int outside = 0;
  for (const KeyPointNode* n : key_point_nodes())
    if (n->position.x < 0) {
      ++outside;
      EXPECT_EQ(n->quantized[0], 0);
      EXPECT_EQ(n->quantized[1], 0);
    }
  // Both points have the same quantized x and y, so two nodes here mean that the real positions
  // are compared as well.
  EXPECT_EQ(outside, 2);
  // Two points closer than the coordinate tolerance on either side of a cell's border are one.
  const double cell = 100.0 / 1073741824.0;
  const double border = 1234567.0 * cell;
  // The two points are about 1.9e-11 apart but fall in different cells, so a lookup confined to
  // the point's own cell would miss the first and make a second node.
  KeyPointNode* below = insert_key_point(new_key_point_record(context, ObjectId(), 4), Point3{border - cell * 1e-4, 7, 0});
  KeyPointNode* above = insert_key_point(new_key_point_record(context, ObjectId(), 4), Point3{border + cell * 1e-4, 7, 0});
  EXPECT_EQ(below, above);
  // Shows that the pair was quantized inside the extents and not sent to the origin as the outside
  // points were.
  EXPECT_NE(below->quantized[0], 0);
  // The records in this test were made with a null id, so this one call removes them all.
  remove_key_points(ObjectId());
  EXPECT_TRUE(key_point_nodes().empty());
  g_model_space = saved;
  reset_key_points_state();
}

}  // namespace
}  // namespace tracery
