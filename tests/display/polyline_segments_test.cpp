#include "display/polyline_segments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "display/entity_display_state.h"
#include "foundation/entity_record.h"
#include "foundation/frames.h"
#include "foundation/matrix.h"
#include "foundation/viewport_record.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// A polyline as the cursor would read it: the polyline, its vertices, the sequence end.
struct FakeEntity {
  int16_t type;
  Point3 point;
  double bulge;
  uint16_t flags;  // polyline flags of the polyline, vertex flags of a vertex
};
std::vector<FakeEntity> g_entities;
// The segment widths (start, end) of the entity of that index; none: 0 and 0.
std::vector<std::pair<double, double>> g_widths;
size_t g_next = 0;
int g_owner_calls = 0;
int g_restored = 0;

void make_current(size_t index) {
  const FakeEntity& e = g_entities[index];
  g_current_entity.type = e.type;
  if (e.type == kCorePolyline) {
    g_current_entity.polyline_flags = e.flags;
  } else if (e.type == kCoreVertex) {
    g_current_entity.point2 = e.point;
    g_current_entity.bulge = e.bulge;
    g_current_entity.vertex_flags = e.flags;
    g_current_entity.start_width = index < g_widths.size() ? g_widths[index].first : 0.0;
    g_current_entity.end_width = index < g_widths.size() ? g_widths[index].second : 0.0;
  }
  g_next = index + 1;
}

int fake_read() {
  if (g_next >= g_entities.size()) return 1;
  make_current(g_next);
  return 0;
}

int fake_owner() {
  ++g_owner_calls;
  make_current(0);
  return 0;
}

void* fake_save() { return reinterpret_cast<void*>(static_cast<uintptr_t>(g_next)); }
void fake_restore(void* saved) {
  ++g_restored;
  make_current(0);
  g_next = static_cast<size_t>(reinterpret_cast<uintptr_t>(saved));
}

class PolylineSegmentsTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    PolylineWalkHooks hooks;
    hooks.read_next = fake_read;
    hooks.to_owner = fake_owner;
    hooks.save = fake_save;
    hooks.restore = fake_restore;
    set_polyline_walk_hooks(hooks);
    g_entities.clear();
    g_widths.clear();
    g_owner_calls = g_restored = 0;
  }
  // A polyline of the vertices (x, y, bulge, vertex flags), made current.
  static void polyline(uint16_t polyline_flags, const std::vector<FakeEntity>& vertices) {
    g_entities = {{kCorePolyline, {}, 0.0, polyline_flags}};
    for (FakeEntity v : vertices) {
      v.type = kCoreVertex;
      g_entities.push_back(v);
    }
    g_entities.push_back({kCoreSequenceEnd, {}, 0.0, 0});
    make_current(0);
  }
  // Walks from the polyline: the (start, end, bulge) of each segment and the last answer.
  struct Segment {
    Point3 start, end;
    double bulge;
    int answer;
  };
  static std::vector<Segment> walk() {
    std::vector<Segment> out;
    EXPECT_EQ(next_plain_vertex(), 0);
    for (int guard = 0; guard < 20; ++guard) {
      const int answer = next_polyline_segment();
      out.push_back({g_current_entity.point1, g_current_entity.point2, g_current_entity.bulge, answer});
      if (answer != 0) break;
    }
    return out;
  }
};

TEST_F(PolylineSegmentsTest, ClosedAndOpenPolylinesWalkTheirSegments) {
  const std::vector<FakeEntity> square = {{0, {0, 0, 0}, 0.5, 0}, {0, {4, 0, 0}, 0.0, 0},
                                          {0, {4, 3, 0}, 0.0, kFlaggedVertex}, {0, {4, 4, 0}, 0.0, 0},
                                          {0, {0, 4, 0}, -0.25, 0}};
  for (uint16_t closed : {uint16_t{1}, uint16_t{0}}) {
    polyline(closed, square);
    const std::vector<Segment> segments = walk();
    // Four plain vertices: four segments closed, the last back to the first vertex; open, three
    // and then -1. The flagged vertex is not one of them.
    ASSERT_EQ(segments.size(), 4u) << closed;
    const double expected_x[4][2] = {{0, 4}, {4, 4}, {4, 0}, {0, 0}};
    const double expected_bulge[4] = {0.5, 0.0, 0.0, -0.25};
    for (size_t i = 0; i < segments.size(); ++i) {
      EXPECT_EQ(segments[i].start.x, expected_x[i][0]) << closed << " " << i;
      EXPECT_EQ(segments[i].end.x, expected_x[i][1]) << closed << " " << i;
      EXPECT_EQ(segments[i].bulge, expected_bulge[i]) << closed << " " << i;  // the start vertex's
      EXPECT_EQ(segments[i].answer, i < 3 ? 0 : (closed ? 1 : -1)) << closed << " " << i;
    }
    EXPECT_EQ(segments[1].end.y, 4.0);  // not the flagged vertex's 3
    EXPECT_EQ(g_owner_calls, 1);
    g_owner_calls = 0;
  }
}

TEST_F(PolylineSegmentsTest, FlaggedVerticesAreWalkedOnTheirOwn) {
  polyline(1, {{0, {0, 0, 0}, 0.0, 0}, {0, {1, 0, 0}, 0.0, kFlaggedVertex}, {0, {9, 9, 0}, 0.0, 0},
               {0, {1, 2, 0}, 0.0, kFlaggedVertex}});
  ASSERT_EQ(next_flagged_vertex(), 0);
  EXPECT_EQ(g_current_entity.point2.x, 1.0);
  EXPECT_EQ(next_flagged_polyline_segment(), 0);
  EXPECT_EQ(g_current_entity.point2.y, 2.0);
  EXPECT_EQ(next_flagged_polyline_segment(), 1);
  EXPECT_EQ(g_current_entity.point1.y, 2.0);
  EXPECT_EQ(g_current_entity.point2.x, 1.0);
  EXPECT_EQ(g_current_entity.point2.y, 0.0);
}

TEST_F(PolylineSegmentsTest, SegmentLengthsOfLinesAndArcs) {
  const struct {
    const char* what;
    Point3 start, end;
    double bulge;
    uint16_t flags;
    double length;
  } cases[] = {
      {"2D line ignores z", {0, 0, 0}, {3, 4, 12}, 0.0, 0, 5.0},
      {"3D line", {0, 0, 0}, {3, 4, 12}, 0.0, kVertex3D, 13.0},
      {"half circle", {0, 0, 0}, {2, 0, 0}, 1.0, 0, std::numbers::pi},
      {"half circle the other way", {0, 0, 0}, {2, 0, 0}, -1.0, 0, std::numbers::pi},
      // A quarter circle of radius 1: included angle 90 degrees, bulge tan(22.5 degrees).
      {"quarter circle", {1, 0, 0}, {0, 1, 0}, std::tan(std::numbers::pi / 8), 0, std::numbers::pi / 2},
  };
  for (const auto& c : cases) {
    g_current_entity.point1 = c.start;
    g_current_entity.point2 = c.end;
    g_current_entity.bulge = c.bulge;
    g_current_entity.vertex_flags = c.flags;
    EXPECT_NEAR(current_segment_length(), c.length, 1e-12) << c.what;
  }
}

TEST_F(PolylineSegmentsTest, PolylineLengthSumsTheSegmentsAndRestoresTheCursor) {
  // A 4 x 2 rectangle whose right side is a half circle bulging out.
  const std::vector<FakeEntity> shape = {{0, {0, 0, 0}, 0.0, 0}, {0, {4, 0, 0}, 1.0, 0},
                                         {0, {4, 2, 0}, 0.0, 0}, {0, {0, 2, 0}, 0.0, 0}};
  polyline(1, shape);
  EXPECT_NEAR(polyline_length(), 4 + std::numbers::pi + 4 + 2, 1e-12);
  EXPECT_EQ(g_restored, 1);
  EXPECT_EQ(g_current_entity.type, kCorePolyline);
  polyline(0, shape);
  EXPECT_NEAR(polyline_length(), 4 + std::numbers::pi + 4, 1e-12);
  // A read that fails gives -1, and the cursor is restored all the same.
  polyline(0, shape);
  g_entities.pop_back();  // no sequence end
  EXPECT_EQ(polyline_length(), -1.0);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(g_restored, 3);
}


// A drawing transform that scales x by sx and y by sy (with a shear of x along y).
void set_draw_scale(double sx, double sy, double shear = 0.0) {
  matrix_identity(g_draw_transform);
  g_draw_transform.m[0][0] = sx;
  g_draw_transform.m[1][1] = sy;
  g_draw_transform.m[0][1] = shear;
  g_draw_transform.flags = static_cast<std::uint16_t>(kMatrixLinearBits | kMatrixGeneral);
}

TEST_F(PolylineSegmentsTest, SegmentLengthsAsDrawnInTheView) {
  constexpr double kPi = std::numbers::pi;
  const double quarter = std::tan(kPi / 8);
  const struct {
    const char* what;
    double sx, sy;          // drawing transform (1, 1: plain)
    double view_scale;      // the view's display matrix
    Point3 start, end;
    double bulge, start_width;
    double length;
  } cases[] = {
      {"plain line", 1, 1, 1, {0, 0, 0}, {3, 4, 0}, 0.0, 0.0, 5.0},
      {"plain transform leaves the view matrix out", 1, 1, 3, {0, 0, 0}, {3, 4, 0}, 0.0, 0.0, 5.0},
      {"scaled line", 2, 2, 1, {0, 0, 0}, {3, 4, 0}, 0.0, 0.0, 10.0},
      {"scaled line in a zoomed view", 2, 2, 3, {0, 0, 0}, {3, 4, 0}, 0.0, 0.0, 30.0},
      {"stretched line", 2, 1, 1, {0, 0, 0}, {3, 4, 0}, 0.0, 0.0, std::hypot(6.0, 4.0)},
      {"half circle", 1, 1, 1, {0, 0, 0}, {2, 0, 0}, 1.0, 0.0, kPi},
      {"half circle the other way", 1, 1, 1, {0, 0, 0}, {2, 0, 0}, -1.0, 0.0, kPi},
      {"quarter circle", 1, 1, 1, {1, 0, 0}, {0, 1, 0}, quarter, 0.0, kPi / 2},
      {"clockwise quarter circle", 1, 1, 1, {1, 0, 0}, {0, 1, 0}, -quarter, 0.0, kPi / 2},
      {"three quarters", 1, 1, 1, {0, 1, 0}, {1, 0, 0}, 1.0 / quarter, 0.0, 3 * kPi / 2},
      {"wide arc measured on its middle line... plus half a width", 1, 1, 1, {0, 0, 0}, {2, 0, 0}, 1.0, 0.4, 1.2 * kPi},
      {"scaled half circle", 2, 2, 1, {0, 0, 0}, {2, 0, 0}, 1.0, 0.0, 2 * kPi},
  };
  ViewportRecord view{};
  g_current_viewport = &view;
  for (const auto& c : cases) {
    if (c.sx == 1 && c.sy == 1) matrix_identity(g_draw_transform);
    else set_draw_scale(c.sx, c.sy);
    matrix_identity(view.world_to_display);
    view.world_to_display.m[0][0] = view.world_to_display.m[1][1] = view.world_to_display.m[2][2] = c.view_scale;
    if (c.view_scale != 1) view.world_to_display.flags = static_cast<std::uint16_t>(kMatrixLinearBits);
    g_current_entity.type = kCoreVertex;
    g_current_entity.point1 = c.start;
    g_current_entity.point2 = c.end;
    g_current_entity.bulge = c.bulge;
    g_current_entity.start_width = c.start_width;
    g_current_entity.vertex_flags = 0;
    EXPECT_NEAR(current_segment_length_in_view(), c.length, 1e-9) << c.what;
  }
  // A transformed 3D segment is reported; a degenerate image of an arc has no length.
  g_current_entity.vertex_flags = kVertex3D;
  g_current_entity.bulge = 0.0;
  current_segment_length_in_view();
  expectReports(ReportKind::Assertion, 1);
  set_draw_scale(1, 0);
  g_current_entity.vertex_flags = 0;
  g_current_entity.bulge = 1.0;
  EXPECT_EQ(current_segment_length_in_view(), -1.0);
  g_current_viewport = nullptr;
}

TEST_F(PolylineSegmentsTest, PolylineLengthFollowsTheDrawingTransform) {
  // A 4 x 2 rectangle, closed.
  const std::vector<FakeEntity> rectangle = {{0, {0, 0, 0}, 0.0, 0}, {0, {4, 0, 0}, 0.0, 0},
                                             {0, {4, 2, 0}, 0.0, 0}, {0, {0, 2, 0}, 0.0, 0}};
  const struct {
    const char* what;
    double sx, sy, shear;
    double length, in_view;
  } cases[] = {
      {"plain", 1, 1, 0, 12, 12},
      {"uniform", 3, 3, 0, 36, 36},
      // The plain length times the square root of the area scale; in view, the true image.
      {"stretched", 2, 8, 0, 12 * 4, 2 * (8 + 16)},
      {"sheared", 1, 1, 2, 12, 4 + 4 + 2 * std::hypot(4.0, 2.0)},
  };
  for (const auto& c : cases) {
    if (c.sx == 1 && c.sy == 1 && c.shear == 0) matrix_identity(g_draw_transform);
    else set_draw_scale(c.sx, c.sy, c.shear);
    polyline(1, rectangle);
    EXPECT_NEAR(polyline_length(), c.length, 1e-9) << c.what;
    polyline(1, rectangle);
    EXPECT_NEAR(polyline_length(1), c.in_view, 1e-9) << c.what;
  }
  matrix_identity(g_draw_transform);
  // In view, a tapering segment has no length; the same widths at both ends do.
  g_widths = {{0, 0}, {0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}};
  polyline(1, rectangle);
  EXPECT_NEAR(polyline_length(1), 12, 1e-12);
  g_widths[3] = {0.5, 1.0};
  polyline(1, rectangle);
  EXPECT_EQ(polyline_length(1), -1.0);
  polyline(1, rectangle);
  EXPECT_NEAR(polyline_length(), 12, 1e-12);
  EXPECT_EQ(g_current_entity.type, kCorePolyline);
}

// Ids of the fake entities: addresses in a buffer, one byte an entity.
char g_id_bytes[32];
ObjectId fake_id(size_t index) { return ObjectId(reinterpret_cast<IdEntry*>(&g_id_bytes[index])); }
std::vector<size_t> g_added;
void fake_seek(ObjectId id) { make_current(static_cast<size_t>(reinterpret_cast<char*>(id.entry()) - g_id_bytes)); }
void fake_add() { g_added.push_back(g_next - 1); }

TEST_F(PolylineSegmentsTest, ReaddingASequenceAddsFromTheStartThroughTheSequenceEnd) {
  PolylineWalkHooks hooks = set_polyline_walk_hooks({});
  hooks.seek = fake_seek;
  hooks.add_current = fake_add;
  set_polyline_walk_hooks(hooks);
  const std::vector<FakeEntity> vertices = {{0, {0, 0, 0}, 0.0, 0}, {0, {1, 0, 0}, 0.0, 0}, {0, {2, 0, 0}, 0.0, 0}};
  // The polyline 0, its vertices 1..3, its sequence end 4.
  polyline(0, vertices);
  make_current(4);
  g_added.clear();
  EXPECT_EQ(readd_entities_to_sequence_end(fake_id(2)), 0);
  EXPECT_EQ(g_added, (std::vector<size_t>{2, 3, 4}));
  // A read that fails ends it with its result; what was added stays added.
  g_entities.back().type = kCoreVertex;
  make_current(4);
  g_current_entity.type = kCoreSequenceEnd;
  g_added.clear();
  EXPECT_EQ(readd_entities_to_sequence_end(fake_id(3)), 1);
  EXPECT_EQ(g_added, (std::vector<size_t>{3, 4}));
  // No start, or no sequence end current: nothing is added.
  polyline(0, vertices);
  make_current(4);
  g_added.clear();
  EXPECT_EQ(readd_entities_to_sequence_end(kNullId), -1);
  make_current(2);
  EXPECT_EQ(readd_entities_to_sequence_end(fake_id(1)), -1);
  expectReports(ReportKind::Assertion, 2);
  EXPECT_TRUE(g_added.empty());
}

}  // namespace
}  // namespace tracery
