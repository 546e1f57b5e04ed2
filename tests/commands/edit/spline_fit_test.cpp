// Spline fits of polylines and surface fits of meshes: the counts of generated vertices, the
// frame kept behind them, the corrections of the settings, the properties of the bases (open
// curves start and end at their end control points, closed ones run round periodically), the
// width taper, and the refusals and the cancel of the surface fit.
#include "commands/edit/spline_fit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "commands/edit/polyline_edit_command.h"
#include "drawing/header_globals.h"
#include "platform/path_services.h"
#include "platform/shell.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::printed_text;

// Fixture that builds polylines and meshes through the shared g_current_entity record, runs a fit
// on them and hands back detached copies of what was stored. Only one entity is current at a time,
// so each helper that appends or seeks also closes before it returns, and a test may call them in
// any order. The fit settings are globals too, set by a test before it calls a fit.
class SplineFitTest : public testing::DrawingTest {
 protected:
  // Appends the head, its vertices and the sequence end in that order and returns the head's id.
  // w1 becomes the start width of the first vertex and w2 the end width of the last; all other
  // vertex widths are 0.
  static ObjectId polyline(const std::vector<Point3>& points, uint16_t flags, double w1 = 0, double w2 = 0) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    g_current_entity.polyline_flags = flags;
    EXPECT_EQ(append_current_entity(), 0);
    // Taken before the vertices are appended, while the head is still the entity just made.
    const ObjectId id = g_current_entity_id;
    for (size_t i = 0; i < points.size(); ++i) {
      g_current_entity.type = kCoreVertex;
      g_current_entity.point2 = points[i];
      g_current_entity.vertex_flags = (flags & kPolyline3d) ? kVertex3d : 0;
      // The record is not cleared between vertices, so both widths are assigned on each pass. With
      // four points, w1 = 1 and w2 = 3, the first vertex gets 1 and 0, the middle two 0 and 0, the
      // last 0 and 3.
      g_current_entity.vertex_start_width = i == 0 ? w1 : 0;
      g_current_entity.vertex_end_width = i + 1 == points.size() ? w2 : 0;
      EXPECT_EQ(append_current_entity(), 0);
    }
    g_current_entity.type = kCoreSequenceEnd;
    EXPECT_EQ(append_current_entity(), 0);
    close_current_entity();
    return id;
  }
  // Appends an m by n mesh row by row, M outside and N inside, so control point (i, j) is vertex i
  // * n + j. The closed flags are or-ed into the head's polyline flags.
  static ObjectId mesh(int m, int n, uint16_t closed_flags = 0) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    g_current_entity.polyline_flags = static_cast<uint16_t>(kPolylineMesh | closed_flags);
    g_current_entity.mesh_counts[0] = static_cast<int16_t>(m);
    g_current_entity.mesh_counts[1] = static_cast<int16_t>(n);
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) {
        g_current_entity.type = kCoreVertex;
        // This is the control vertex's whole flag word. The refusal and cancel tests compare with
        // exactly 0x40, so any frame or fit bit left behind by a failed fit shows up.
        g_current_entity.vertex_flags = 0x40;
        // The height keeps the mesh from being flat: row 2, column 2 gives 4 % 3 = 1, while row 1,
        // column 2 gives 2.
        g_current_entity.point2 = {static_cast<double>(i), static_cast<double>(j), static_cast<double>((i * j) % 3)};
        EXPECT_EQ(append_current_entity(), 0);
      }
    g_current_entity.type = kCoreSequenceEnd;
    EXPECT_EQ(append_current_entity(), 0);
    close_current_entity();
    return id;
  }
  // Every vertex, frame vertices included.
  static std::vector<EntityRecord> all_vertices(ObjectId head) {
    std::vector<EntityRecord> out;
    const int kept = g_show_spline_frame;
    // The walk below passes over the frame vertices unless this setting is on. It is put back
    // after the walk, so that reading a polyline does not change the setting for the test or a
    // later fit.
    g_show_spline_frame = 1;
    seek_current_entity(head);
    // The head is current at first, so the first step lands on the first vertex. The sequence end
    // is not a vertex and stops the loop.
    while (next_entity() == 0 && g_current_entity.type == kCoreVertex) {
      EntityRecord copy = g_current_entity;
      // The copy is shallow and outlives the current entity, so the pointers it shares with the
      // record are dropped.
      copy.object = nullptr;
      copy.extended_data = nullptr;
      out.push_back(copy);
    }
    close_current_entity();
    g_show_spline_frame = kept;
    return out;
  }
  // Keeps the stored order: along the curve for a polyline, row by row for a mesh. Tests rely on
  // it when they use front() and back() as the ends or opposite corners.
  static std::vector<EntityRecord> generated(ObjectId head) {
    std::vector<EntityRecord> out;
    for (const EntityRecord& v : all_vertices(head))
      if (v.vertex_flags & kVertexSplineFit) out.push_back(v);
    return out;
  }
  // The fit works on the current entity, hence the seek before it; the close follows whatever the
  // result. The tests expect 0 for a fitted curve and -1 for one left alone.
  static int fit_curve(ObjectId id) {
    seek_current_entity(id);
    const int rc = fit_curve_to_polyline();
    close_current_entity();
    return rc;
  }
  // The tests expect -6 both for a stored surface and for a mesh refused for its size, and -4 for
  // a cancel or a failing work stream. So -6 alone does not prove a fit: check the generated
  // vertices as well. A poll answers with the same numbers, -6 to go on and -4 to stop.
  static int fit_surface(ObjectId id, int (*poll)(void*) = nullptr) {
    seek_current_entity(id);
    const int rc = fit_surface_to_mesh(poll);
    close_current_entity();
    return rc;
  }
  static EntityRecord read(ObjectId id) {
    seek_current_entity(id);
    EntityRecord copy = g_current_entity;
    copy.object = nullptr;
    copy.extended_data = nullptr;
    close_current_entity();
    return copy;
  }
};

int stop_fit(void*) { return -4; }
// Lets the fit run over two spans, then cancels it.
int g_polls_left = 0;
// The count drops on every call. Set to 2, it answers -6, -6, then -4, and stays at -4 afterwards
// because the count goes below zero; set it again before each use.
int stop_fit_late(void*) { return g_polls_left-- > 0 ? -6 : -4; }

// A zigzag with x from 0 to 8 and y at 0 or 3. The end-point and hull checks below use these
// numbers directly.
const std::vector<Point3> kFive = {{0, 0, 0}, {2, 3, 0}, {4, 0, 0}, {6, 3, 0}, {8, 0, 0}};

TEST_F(SplineFitTest, GeneratedCountsFollowTheSpansAndTheSegmentSetting) {
  struct Case {
    const char* name;
    int16_t type, segments;
    std::vector<Point3> points;
    uint16_t flags;
    // An open curve has one span per point beyond the degree and one closing point: five points,
    // cubic, give 5 - 3 = 2 spans and 2 * 8 + 1 = 17. A closed curve has a span per point and no
    // closing point, as that would repeat the first: 5 * 8 = 40.
    size_t expected;
  } cases[] = {
      {"open cubic, five points: two spans", 6, 8, kFive, 0, 2 * 8 + 1},
      {"open quadratic, five points: three spans", 5, 8, kFive, 0, 3 * 8 + 1},
      {"closed cubic: p x n", 6, 8, kFive, kPolylineClosed, 5 * 8},
      {"closed quadratic: p x n", 5, 3, kFive, kPolylineClosed, 5 * 3},
      {"a negative count by its size", 6, -4, kFive, 0, 2 * 4 + 1},
      {"three points, cubic: one span over the middle point twice", 6, 8, {{0, 0, 0}, {2, 3, 0}, {4, 0, 0}}, 0, 9},
  };
  for (const Case& c : cases) {
    g_curve_fit_type = c.type;
    g_curve_segments = c.segments;
    const ObjectId id = polyline(c.points, c.flags);
    ASSERT_EQ(fit_curve(id), 0) << c.name;
    EXPECT_EQ(generated(id).size(), c.expected) << c.name;
    const EntityRecord head = read(id);
    // Masking both bits and comparing with one shows that the spline bit is set and the curve-fit
    // bit is clear.
    EXPECT_EQ(head.polyline_flags & (kPolylineSplineFit | kPolylineCurveFit), kPolylineSplineFit) << c.name;
    EXPECT_EQ(head.fit_type, c.type) << c.name;
    // The control points stay behind as the frame, after the first one come the generated ones.
    const std::vector<EntityRecord> all = all_vertices(id);
    ASSERT_EQ(all.size(), c.points.size() + c.expected) << c.name;
    EXPECT_TRUE(all.front().vertex_flags & kVertexSplineFrame) << c.name;
    EXPECT_TRUE(all[1].vertex_flags & kVertexSplineFit) << c.name;
  }
}

TEST_F(SplineFitTest, SettingsOutOfRangeAreCorrected) {
  g_curve_segments = 0;
  g_curve_fit_type = 9;
  const ObjectId id = polyline(kFive, 0);
  ASSERT_EQ(fit_curve(id), 0);
  EXPECT_EQ(g_curve_segments, 8);
  EXPECT_EQ(g_curve_fit_type, 6);
  EXPECT_NE(printed_text().find("8 segments are used"), std::string::npos) << printed_text();
  EXPECT_NE(printed_text().find("the cubic spline is used"), std::string::npos);
  // 17 is 2 spans of 8 segments plus one, so the corrected values were used for this very fit and
  // not just written back to the settings.
  EXPECT_EQ(generated(id).size(), 17u);
}

TEST_F(SplineFitTest, OpenCurvesRunFromEndToEndAndClosedOnesRoundPeriodically) {
  for (int16_t type : {int16_t{5}, int16_t{6}}) {
    g_curve_fit_type = type;
    g_curve_segments = 8;
    const ObjectId open = polyline(kFive, 0);
    ASSERT_EQ(fit_curve(open), 0);
    const std::vector<EntityRecord> g = generated(open);
    EXPECT_NEAR(g.front().point2.x, 0, 1e-12) << type;
    EXPECT_NEAR(g.front().point2.y, 0, 1e-12) << type;
    EXPECT_NEAR(g.back().point2.x, 8, 1e-12) << type;
    EXPECT_NEAR(g.back().point2.y, 0, 1e-12) << type;
    // A closed curve over the same points turned round by one is the same curve, shifted by one
    // span: the bases are periodic.
    const ObjectId closed = polyline(kFive, kPolylineClosed);
    std::vector<Point3> turned(kFive.begin() + 1, kFive.end());
    turned.push_back(kFive.front());
    const ObjectId closed_turned = polyline(turned, kPolylineClosed);
    ASSERT_EQ(fit_curve(closed), 0);
    ASSERT_EQ(fit_curve(closed_turned), 0);
    const std::vector<EntityRecord> a = generated(closed), b = generated(closed_turned);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
      // The shift of 8 is one span and must match g_curve_segments. With 40 points, b[0] is
      // compared with a[8], and b[39] wraps round to a[47 % 40], which is a[7].
      const EntityRecord& shifted = a[(k + 8) % a.size()];
      EXPECT_NEAR(b[k].point2.x, shifted.point2.x, 1e-9) << type << " point " << k;
      EXPECT_NEAR(b[k].point2.y, shifted.point2.y, 1e-9) << type << " point " << k;
    }
    // It does not pass through the corners, but stays inside their hull.
    for (const EntityRecord& v : a) {
      // The spline weights are not negative and sum to one, so each point is an average of corners
      // whose y lies between 0 and 3.
      EXPECT_GE(v.point2.y, -1e-12);
      EXPECT_LE(v.point2.y, 3 + 1e-12);
    }
  }
}

TEST_F(SplineFitTest, WidthsTaperAlongTheCurveAnd3dVerticesHaveNone) {
  g_curve_fit_type = 6;
  g_curve_segments = 8;
  // The points are evenly spaced on a straight line, so x / 15 is the share of the length covered.
  // The expected width at x = 7.5 is 1 + 2 * 0.5 = 2.
  const ObjectId id = polyline({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {15, 0, 0}}, 0, 1.0, 3.0);
  ASSERT_EQ(fit_curve(id), 0);
  const std::vector<EntityRecord> g = generated(id);
  ASSERT_EQ(g.size(), 9u);
  EXPECT_NEAR(g.front().vertex_start_width, 1.0, 1e-12);
  EXPECT_NEAR(g.back().vertex_end_width, 3.0, 1e-12);
  for (size_t k = 0; k + 1 < g.size(); ++k) {
    // Each segment must start as wide as the one before it ended, or the drawn curve would have
    // steps.
    EXPECT_NEAR(g[k].vertex_end_width, g[k + 1].vertex_start_width, 1e-12) << k;
    EXPECT_NEAR(g[k].vertex_end_width, 1.0 + 2.0 * g[k + 1].point2.x / 15.0, 1e-9) << "by the length so far";
  }
  // Widths of 1.0 are passed in on purpose, to show that the fit gives the generated vertices of a
  // 3D polyline none.
  const ObjectId three_d = polyline({{0, 0, 0}, {1, 1, 2}, {2, 0, 4}, {3, 1, 6}}, kPolyline3d, 1.0, 1.0);
  ASSERT_EQ(fit_curve(three_d), 0);
  for (const EntityRecord& v : generated(three_d)) {
    EXPECT_EQ(v.vertex_flags, kVertexSplineFit | kVertex3d);
    EXPECT_EQ(v.vertex_start_width, 0.0);
    EXPECT_EQ(v.vertex_end_width, 0.0);
  }
  EXPECT_NEAR(generated(three_d).back().point2.z, 6.0, 1e-12) << "the points keep their heights";
}

TEST_F(SplineFitTest, TooFewPointsAreLeftAlone) {
  const ObjectId id = polyline({{0, 0, 0}, {1, 0, 0}}, 0);
  EXPECT_EQ(fit_curve(id), -1);
  EXPECT_EQ(all_vertices(id).size(), 2u);
  EXPECT_EQ(read(id).polyline_flags & kPolylineSplineFit, 0);
}

TEST_F(SplineFitTest, DecurveTakesTheSplineAwayAndShowsTheFrame) {
  const ObjectId id = polyline(kFive, 0);
  ASSERT_EQ(fit_curve(id), 0);
  ASSERT_EQ(decurve_polyline(id), 0);
  const std::vector<EntityRecord> all = all_vertices(id);
  ASSERT_EQ(all.size(), kFive.size());
  for (size_t k = 0; k < all.size(); ++k) {
    EXPECT_EQ(all[k].vertex_flags & (kVertexSplineFrame | kVertexSplineFit), 0);
    EXPECT_EQ(all[k].point2.x, kFive[k].x);
  }
  EXPECT_EQ(read(id).polyline_flags & kPolylineSplineFit, 0);
}

TEST_F(SplineFitTest, SurfaceGridsFollowTheDensitiesAndTheClosedFlags) {
  struct Case {
    // d1 is the M density and d2 the N density. An open direction gets density + 1 rows or
    // columns, a closed one just the density: 6 by 6 open gives 7 x 7 = 49 vertices, closed both
    // ways 6 x 6 = 36. The range is applied first, so 500 becomes 200 and gives 201 rows.
    const char* name;
    int16_t type, d1, d2;
    int m, n;
    uint16_t closed;
    int rows, columns;
  } cases[] = {
      {"open cubic 4 x 4 at 6 x 6", 6, 6, 6, 4, 4, 0, 7, 7},
      {"closed both ways", 6, 6, 6, 4, 4, 0x21, 6, 6},
      {"quadratic 3 x 5", 5, 4, 3, 3, 5, 0, 5, 4},
      {"Bezier 11 x 11", 8, 3, 4, 11, 11, 0, 4, 5},
      {"densities below 2 become 2", 6, 0, -2, 4, 4, 0, 3, 3},
      {"and above 200 become 200", 6, 500, 2, 4, 4, 0, 201, 3},
  };
  for (const Case& c : cases) {
    g_surface_fit_type = c.type;
    g_surface_density1 = c.d1;
    g_surface_density2 = c.d2;
    const ObjectId id = mesh(c.m, c.n, c.closed);
    EXPECT_EQ(fit_surface(id), -6) << c.name;
    const EntityRecord head = read(id);
    EXPECT_EQ(head.mesh_densities[0], c.rows) << c.name;
    EXPECT_EQ(head.mesh_densities[1], c.columns) << c.name;
    EXPECT_EQ(generated(id).size(), static_cast<size_t>(c.rows * c.columns)) << c.name;
    EXPECT_EQ(head.polyline_flags & kPolylineSplineFit, kPolylineSplineFit) << c.name;
  }
  // The printed text is not cleared between the cases, so messages from different cases can be
  // looked for together here.
  EXPECT_NE(printed_text().find("The M density used is 2."), std::string::npos) << printed_text();
  EXPECT_NE(printed_text().find("The M density used is 200."), std::string::npos);
}

// The memory a fit keeps for the next one carries no points over: a fit after a larger one (and
// after a cancelled one) stores the same vertices as the first fit of the same mesh.
TEST_F(SplineFitTest, ASurfaceFitAfterOthersStoresWhatAFirstFitStores) {
  g_surface_fit_type = 6;
  auto points_of_fit = [](int m, int n, int16_t density) {
    g_surface_density1 = g_surface_density2 = density;
    const ObjectId id = mesh(m, n);
    EXPECT_EQ(fit_surface(id), -6);
    std::vector<Point3> out;
    for (const EntityRecord& v : generated(id)) out.push_back(v.point2);
    return out;
  };
  const std::vector<Point3> first = points_of_fit(4, 5, 6);
  ASSERT_EQ(first.size(), 49u);
  EXPECT_EQ(points_of_fit(6, 6, 40).size(), 41u * 41u);
  g_surface_density1 = g_surface_density2 = 30;
  g_polls_left = 2;
  // Leaves a fit cut short part way, at another mesh size and density, just before the small fit
  // is repeated.
  EXPECT_EQ(fit_surface(mesh(8, 4), stop_fit_late), -4);
  const std::vector<Point3> again = points_of_fit(4, 5, 6);
  ASSERT_EQ(again.size(), first.size());
  for (size_t k = 0; k < first.size(); ++k) {
    // Compared exactly and not within a tolerance: the same mesh and settings go through the same
    // arithmetic, so any difference means that something was carried over.
    EXPECT_EQ(again[k].x, first[k].x) << k;
    EXPECT_EQ(again[k].y, first[k].y) << k;
    EXPECT_EQ(again[k].z, first[k].z) << k;
  }
}

TEST_F(SplineFitTest, OpenSurfacesPassThroughTheirCornerControlPoints) {
  g_surface_fit_type = 6;
  g_surface_density1 = g_surface_density2 = 6;
  const ObjectId id = mesh(5, 4);
  ASSERT_EQ(fit_surface(id), -6);
  const std::vector<EntityRecord> g = generated(id);
  ASSERT_EQ(g.size(), 49u);
  EXPECT_NEAR(g.front().point2.x, 0, 1e-12);
  EXPECT_NEAR(g.front().point2.y, 0, 1e-12);
  EXPECT_NEAR(g.back().point2.x, 4, 1e-12);
  EXPECT_NEAR(g.back().point2.y, 3, 1e-12);
  EXPECT_NEAR(g.back().point2.z, (4 * 3) % 3, 1e-12);
}

TEST_F(SplineFitTest, SurfaceRefusalsLeaveTheMeshAsItWas) {
  struct Case {
    const char* name;
    int16_t type;
    int m, n;
    const char* said;
  } cases[] = {
      {"Bezier over 12 x 3", 8, 12, 3, "at most 11 by 11"},
      {"cubic over 3 x 5", 6, 3, 5, "The mesh is too small in the M direction for a surface of four vertices each way."},
      {"quadratic over 4 x 2", 5, 4, 2, "The mesh is too small in the N direction for a surface of three vertices each way."},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that a message from an earlier refusal cannot satisfy this one.
    printed_text().clear();
    g_surface_fit_type = c.type;
    const ObjectId id = mesh(c.m, c.n);
    EXPECT_EQ(fit_surface(id), -6) << c.name;
    EXPECT_NE(printed_text().find(c.said), std::string::npos) << c.name << ": " << printed_text();
    EXPECT_TRUE(generated(id).empty()) << c.name;
    for (const EntityRecord& v : all_vertices(id)) EXPECT_EQ(v.vertex_flags, 0x40) << c.name;
  }
}

TEST_F(SplineFitTest, ACancelledSurfaceFitStoresNothing) {
  g_surface_fit_type = 6;
  const ObjectId id = mesh(4, 4);
  EXPECT_EQ(fit_surface(id, stop_fit), -4);
  EXPECT_TRUE(generated(id).empty());
  for (const EntityRecord& v : all_vertices(id)) EXPECT_EQ(v.vertex_flags, 0x40);
  EXPECT_EQ(read(id).polyline_flags & kPolylineSplineFit, 0);
}

TEST_F(SplineFitTest, ACancelRequestStopsTheSurfaceFitWithItsMessage) {
  g_surface_fit_type = 6;
  const ObjectId id = mesh(4, 4);
  request_cancel();
  // No poll is passed, so the stop can only come from the request made above.
  EXPECT_EQ(fit_surface(id), -4);
  EXPECT_NE(printed_text().find("The surface fit is cancelled; the mesh stays as it was."), std::string::npos)
      << printed_text();
  EXPECT_TRUE(generated(id).empty());
  // Without the request it runs.
  EXPECT_EQ(fit_surface(id), -6);
  // The request was used up by the cancelled fit, as nothing here withdraws it. The count is 7 x 7
  // and rests on both densities starting at 6, since this test does not set them.
  EXPECT_EQ(generated(id).size(), 49u);
}

// A work stream that cannot be made, or whose writes fail, refuses the fit: nothing changes.
TEST_F(SplineFitTest, AFailingWorkStreamRefusesTheFit) {
  struct Case {
    const char* name;
    int kind;
  } cases[] = {{"no stream", kFileCallOpen}, {"a failed write", kFileCallWrite}};
  for (const Case& c : cases) {
    const ObjectId curve = polyline(kFive, 0);
    // The second argument is the number of the call that fails, here the first of its kind; 0
    // takes the fault away. It is removed before the checks, so that it cannot strike a later file
    // call.
    set_file_call_fault(c.kind, 1, ENOSPC);
    EXPECT_EQ(fit_curve(curve), -1) << c.name;
    set_file_call_fault(c.kind, 0, 0);
    EXPECT_TRUE(generated(curve).empty()) << c.name;
    EXPECT_EQ(read(curve).polyline_flags & kPolylineSplineFit, 0) << c.name;
    for (const EntityRecord& v : all_vertices(curve)) EXPECT_EQ(v.vertex_flags & kVertexSplineFrame, 0) << c.name;
    g_surface_fit_type = 6;
    const ObjectId surface = mesh(4, 4);
    set_file_call_fault(c.kind, 1, ENOSPC);
    EXPECT_EQ(fit_surface(surface), -4) << c.name;
    set_file_call_fault(c.kind, 0, 0);
    EXPECT_TRUE(generated(surface).empty()) << c.name;
    for (const EntityRecord& v : all_vertices(surface)) EXPECT_EQ(v.vertex_flags, 0x40) << c.name;
    // With the file calls working again the fits run.
    EXPECT_EQ(fit_curve(curve), 0) << c.name;
    EXPECT_EQ(fit_surface(surface), -6) << c.name;
  }
}

// The observer lambda captures nothing, so it reaches its counter through this function's static.
// The count lasts for the whole run and has to be zeroed before each use.
int* counted_writes() {
  static int count = 0;
  return &count;
}

// The generated points go to the work stream too: a write that fails among them (with the
// stream's buffer filled many times over at density 60) refuses the fit like the cancel path.
TEST_F(SplineFitTest, AWriteFailingAmongTheGeneratedPointsRefusesTheSurfaceFit) {
  g_surface_fit_type = 6;
  g_surface_density1 = g_surface_density2 = 60;
  const ObjectId surface = mesh(4, 4);
  int writes = 0;
  set_file_call_observer([](int kind, int) {
    if (kind == kFileCallWrite) ++*counted_writes();
  });
  *counted_writes() = 0;
  // A trial run that counts the writes of a complete fit. The second mesh has the same size and
  // settings, so its writes can be numbered from this count.
  EXPECT_EQ(fit_surface(surface), -6);
  writes = *counted_writes();
  set_file_call_observer(nullptr);
  ASSERT_GT(writes, 4);
  const ObjectId again = mesh(4, 4);
  // The write before the last fails: every control point has been written long before it (the
  // last may be the stream's flush at its close, after the fit has made its points).
  set_file_call_fault(kFileCallWrite, writes - 1, ENOSPC);
  EXPECT_EQ(fit_surface(again), -4);
  set_file_call_fault(kFileCallWrite, 0, 0);
  EXPECT_TRUE(generated(again).empty());
  for (const EntityRecord& v : all_vertices(again)) EXPECT_EQ(v.vertex_flags, 0x40);
  // The surface fitted first keeps its full grid; the failure on the other mesh does not touch it.
  EXPECT_EQ(generated(surface).size(), 61u * 61u);
}

TEST(Bernstein, WeightsSumToOneAndBinomialsAreExact) {
  EXPECT_EQ(binomial_coefficient(10, 3), 120);
  EXPECT_EQ(binomial_coefficient(10, 0), 1);
  EXPECT_EQ(binomial_coefficient(10, 11), 0);
  // The ends 0 and 1 are included because a power of zero to the zero occurs there and has to
  // count as 1, or the sum would be 0.
  for (double x : {0.0, 0.3, 1.0}) {
    double sum = 0.0;
    for (int i = 0; i <= 10; ++i) sum += bernstein_weight(i, 10, x);
    EXPECT_NEAR(sum, 1.0, 1e-12) << x;
  }
  EXPECT_EQ(bernstein_weight(0, 4, 0.0), 1.0);
  EXPECT_EQ(bernstein_weight(4, 4, 1.0), 1.0);
}

}  // namespace
}  // namespace tracery
