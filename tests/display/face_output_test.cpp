#include "display/face_output.h"
#include "display/device_output.h"

#include <gtest/gtest.h>

#include <cmath>

#include "display/display_output_fixture.h"
#include "display/entity_display_state.h"
#include "display/vector_output.h"
#include "display/view_transform.h"
#include "foundation/matrix.h"
#include "display/output_device_entries.h"

namespace tracery {
namespace {

using testing::DisplayOutputTest;

class FaceOutputTest : public DisplayOutputTest {
 protected:
  void rotateView() {
    // Turned about the x axis by 60 degrees: a face in the XY plane is seen at an angle.
    views_[0].view_kind = 1;
    const double c = std::cos(M_PI / 3), s = std::sin(M_PI / 3);
    views_[0].world_to_display = {{{1, 0, 0, 0}, {0, c, -s, 0}, {0, s, c, 0}}, 0};
    matrix_flags(views_[0].world_to_display);
  }
  const Point3 quad_[4] = {{10, 10, 0}, {40, 10, 0}, {10, 30, 0}, {40, 30, 0}};  // filled-quad order
};

TEST_F(FaceOutputTest, FilledQuadIsFilledInPlanViewAndOutlinedInARotatedView) {
  draw_filled_quad(quad_);
  ASSERT_EQ(device_.size(), 6u);
  EXPECT_EQ(device_[0].what, kDevicePolygonBegin);
  EXPECT_EQ(device_[0].values[1], -2);  // from its vertex list (fill kind 2)
  EXPECT_EQ(device_[0].values[2], 4);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(device_[i].what, kDevicePolygonEdge);
  EXPECT_EQ(device_[5].what, kDevicePolygonEnd);
  // Polygon order: 1, 2, 4, 3.
  EXPECT_EQ(device_[2].values, (std::array<std::int32_t, 4>{400, 100, 400, 300}));

  device_.clear();
  rotateView();
  set_shared_edge({1e300, 1e300, 1e300}, {1e300, 1e300, 1e300});
  draw_filled_quad(quad_);
  EXPECT_EQ(count(kDevicePolygonBegin), 0);
  EXPECT_EQ(count(kDeviceVector), 4);
}

TEST_F(FaceOutputTest, FillModeOffOrDraggingGivesOutlinesAndASeedPointFill) {
  g_fill_mode = 0;
  draw_filled_quad(quad_);
  EXPECT_EQ(count(kDevicePolygonBegin), 0);
  EXPECT_EQ(count(kDeviceVector), 4);
  g_fill_mode = 1;
  g_drag_state = 1;
  device_.clear();
  draw_filled_quad(quad_);
  EXPECT_EQ(count(kDevicePolygonBegin), 0);
  g_drag_state = 0;
  g_polygon_fill_code = 1;
  device_.clear();
  draw_filled_quad(quad_);
  ASSERT_GE(device_.size(), 2u);
  EXPECT_EQ(device_[0].values, (std::array<std::int32_t, 4>{0, -1, 250, 200}));  // the centroid
  EXPECT_EQ(device_.back().values, (std::array<std::int32_t, 4>{0, -9, 250, 200}));
}

TEST_F(FaceOutputTest, RepeatedCornerMakesATriangle) {
  const Point3 tri[4] = {{10, 10, 0}, {40, 10, 0}, {10, 30, 0}, {10, 30, 0}};
  draw_filled_quad(tri);
  ASSERT_EQ(device_.size(), 5u);
  EXPECT_EQ(device_[0].values[2], 3);
}

TEST_F(FaceOutputTest, FaceCutToTheWindowKeepsTheWindowCorner) {
  // Beyond the right-top corner of the window.
  const Point3 big[4] = {{50, 50, 0}, {150, 50, 0}, {50, 150, 0}, {150, 150, 0}};
  draw_filled_quad(big);
  ASSERT_EQ(count(kDevicePolygonBegin), 1);
  EXPECT_EQ(device_[0].values[2], 4);
  bool corner = false;
  for (const auto& c : device_)
    if (c.what == kDevicePolygonEdge && c.values[0] == 1000 && c.values[1] == 1000) corner = true;
  EXPECT_TRUE(corner);
  // Without a cutter installed the face goes out as it is.
  device_.clear();
  g_face_polygon_cutter = PolygonCutter{};
  draw_filled_quad(big);
  ASSERT_EQ(count(kDevicePolygonBegin), 1);
  EXPECT_EQ(device_[2].values, (std::array<std::int32_t, 4>{1500, 500, 1500, 1500}));
  install_polygon_accumulator();
  // Wholly outside: nothing, and the view is marked clipped.
  device_.clear();
  g_view_clipped = 0;
  const Point3 away[4] = {{150, 150, 0}, {180, 150, 0}, {150, 180, 0}, {180, 180, 0}};
  draw_filled_quad(away);
  EXPECT_TRUE(device_.empty());
  EXPECT_EQ(g_view_clipped, 1);
}

TEST_F(FaceOutputTest, ThickPolylineDrawsEachInnerVerticalEdgeOnce) {
  // Two wide segments side by side seen from the front, with thickness: the shared joint's
  // vertical edges come from the first prism only.
  g_entity_display.thickness_on = 1;
  g_entity_display.thickness_vector = {0, 0, 10};
  views_[0].view_kind = 1;
  views_[0].world_to_display = {{{1, 0, 0, 0}, {0, 0, 1, 20}, {0, -1, 0, 0}}, 0};
  matrix_flags(views_[0].world_to_display);
  set_shared_edge({1e300, 1e300, 1e300}, {1e300, 1e300, 1e300});
  // Filled-quad order: start +, end +, start -, end -.
  const Point3 first[4] = {{10, 12, 0}, {30, 12, 0}, {10, 8, 0}, {30, 8, 0}};
  const Point3 second[4] = {{30, 12, 0}, {50, 12, 0}, {30, 8, 0}, {50, 8, 0}};
  draw_filled_quad(first);
  const int first_count = count(kDeviceVector);
  EXPECT_EQ(first_count, 12);  // four sides: base, vertical and top edge each
  draw_filled_quad(second);
  EXPECT_EQ(count(kDeviceVector) - first_count, 8);  // the shared side and its verticals left out
}

TEST_F(FaceOutputTest, ThickFaceSeenAlongItsThicknessIsFilled) {
  g_entity_display.thickness_on = 1;
  g_entity_display.thickness_vector = {0, 0, 10};
  draw_filled_quad(quad_);
  EXPECT_EQ(count(kDevicePolygonBegin), 1);
}

TEST_F(FaceOutputTest, FrontAndBackPlanesCutSegmentsAndDropFaces) {
  views_[0].view_mode = 2 | 4;
  views_[0].front_limit = 5.0;
  views_[0].back_limit = -5.0;
  Point3 seg[2] = {{0, 0, -10}, {0, 0, 10}};
  ASSERT_EQ(clip_segment_front_back(seg), 1);
  EXPECT_DOUBLE_EQ(seg[0].z, -5.0);
  EXPECT_DOUBLE_EQ(seg[1].z, 5.0);
  Point3 front[2] = {{0, 0, 6}, {1, 1, 7}};
  EXPECT_EQ(clip_segment_front_back(front), 0);
  // A face wholly in front of the front plane draws nothing.
  const Point3 face[3] = {{10, 10, 6}, {20, 10, 6}, {10, 20, 6}};
  output_face_polygon(face, 3);
  EXPECT_TRUE(device_.empty());
  // Cut at the planes: a triangle reaching through the front plane gains a point.
  const Point3 tri[3] = {{0, 0, 0}, {10, 0, 10}, {0, 10, 0}};
  Point3 out[10];
  std::uint32_t flags = 0;
  EXPECT_EQ(clip_polygon_front_back(tri, 3, out, 10, &flags), 4);
}

// Output views hand their faces to the output device.
Point3 g_received[8];
int g_received_count = 0;
void receive_polygon(const Point3* points, int count, std::uint32_t) {
  g_received_count = count;
  for (int i = 0; i < count && i < 8; ++i) g_received[i] = points[i];
}

TEST_F(FaceOutputTest, OutputViewSendsTheFaceToTheOutputDevice) {
  views_[0].view_kind = 3;
  g_received_count = 0;
  g_device_output.polygon = receive_polygon;
  draw_filled_quad(quad_);
  EXPECT_TRUE(device_.empty());
  ASSERT_EQ(g_received_count, 4);
  EXPECT_EQ(g_received[2].x, 40);
  EXPECT_EQ(g_received[2].y, 30);
}

// Without a service of its own, a segment of a perspective view is divided by the view
// transformation before it reaches the device; a parallel view is not divided.
TEST_F(FaceOutputTest, PerspectiveSegmentsAreDividedByTheViewTransformation) {
  ViewportRecord& v = views_[0];
  v.perspective_distance = 100.0;
  v.projection_distance = 50.0;
  v.target_depth = 0.0;
  v.front_limit = 90.0;
  const Point3 segment[2] = {{40.0, 20.0, 0.0}, {60.0, 30.0, 50.0}};
  for (int perspective : {1, 0}) {
    v.view_mode = static_cast<std::int16_t>(perspective ? kViewModePerspective | 2 : 0);
    device_.clear();
    draw_clipped_segment_3d(segment);
    Point3 a = segment[0], b = segment[1];
    if (perspective) {
      perspective_divide(a);
      perspective_divide(b);
      // The round trip back through the undo gives the points again.
      Point3 back = b;
      undo_perspective_divide(back);
      EXPECT_NEAR(back.x, segment[1].x, 1e-9);
      EXPECT_NEAR(back.y, segment[1].y, 1e-9);
    }
    ASSERT_EQ(vectors().size(), 1u) << perspective;
    // Factor 50 / (100 - z): 0.5 at depth 0, 1 at depth 50.
    const std::array<double, 4> expected =
        perspective ? std::array<double, 4>{20.0, 10.0, 60.0, 30.0} : std::array<double, 4>{40.0, 20.0, 60.0, 30.0};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(vectors()[0][i], expected[i], 0.11) << perspective << " " << i;
    EXPECT_NEAR(a.x, expected[0], 1e-9);
    EXPECT_NEAR(b.y, expected[3], 1e-9);
  }
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// A face outline keeps its side edge (its second and third points) for the next segment, a
// triangle's as a quadrilateral's; fewer points keep the edge stored before. A quadrilateral
// whose first and last points are that edge counts three edges.
TEST_F(FaceOutputTest, AFaceOutlineKeepsItsSideEdgeForTheNextSegment) {
  const Point3 before_a = {1, 1, 0}, before_b = {2, 2, 0};
  const Point3 p[4] = {{1, 1, 0}, {5, 1, 0}, {5, 4, 0}, {2, 2, 0}};
  const struct {
    const char* name;
    int count;
    int edges;
    bool stored;  // the side edge is now p[1], p[2]
  } cases[] = {
      {"triangle", 3, 3, true},
      {"quadrilateral closing on the stored edge", 4, 3, true},
      {"segment", 2, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_shared_edge(before_a, before_b);
    note_shared_edge(p, c.count);
    EXPECT_EQ(shared_edge_count(), c.edges);
    Point3 a, b;
    get_shared_edge(&a, &b);
    EXPECT_TRUE(vec_equal(a, c.stored ? p[1] : before_a));
    EXPECT_TRUE(vec_equal(b, c.stored ? p[2] : before_b));
  }
}

}  // namespace
}  // namespace tracery
