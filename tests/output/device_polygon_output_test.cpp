// The output device's polygon entries: polygons go on with their edge masks, a polygon cut at the
// clipping planes keeps the visibility of each edge and hides the stretches along the planes.
#include "output/device_polygon_output.h"

#include <gtest/gtest.h>

#include <array>
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "display/entity_display_state.h"
#include "display/output_device_entries.h"
#include "foundation/file_search.h"
#include "foundation/messages.h"
#include "platform/path_services.h"
#include "display/viewport_chains.h"
#include "foundation/viewport_record.h"
#include "output/hidden_line_stage.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

struct Received {
  std::vector<Point3> points;
  int mode;
  std::uint32_t flags;
};
std::vector<Received> g_received;

class DevicePolygonOutput : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    g_received.clear();
    view_.view_kind = 2;
    view_.front_limit = 5.0;
    view_.back_limit = -100.0;
    g_current_viewport = &view_;
    install_device_polygon_entries();
    g_device_polygon_output = [](int count, const Point3* p, int mode, std::uint32_t flags) {
      g_received.push_back({std::vector<Point3>(p, p + count), mode, flags});
    };
  }
  void TearDown() override {
    g_current_viewport = nullptr;
    TraceryTest::TearDown();
  }
  ViewportRecord view_{};
};

TEST_F(DevicePolygonOutput, PlainPolygonsAndLinesGoOnAsTheyAre) {
  const Point3 square[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 20}, {0, 10, 20}};
  device_polygon(square, 4, 1u << 3);
  const Point3 line[2] = {{1, 2, 3}, {4, 5, 6}};
  device_output_line(line);
  ASSERT_EQ(g_received.size(), 2u);
  EXPECT_EQ(g_received[0].points.size(), 4u);
  EXPECT_EQ(g_received[0].mode, 1);
  EXPECT_EQ(g_received[0].flags, 1u << 3);
  EXPECT_DOUBLE_EQ(g_received[0].points[2].z, 20.0);
  EXPECT_EQ(g_received[1].points.size(), 2u);
  EXPECT_DOUBLE_EQ(g_received[1].points[1].y, 5.0);
}

TEST_F(DevicePolygonOutput, ACutPolygonKeepsItsEdgeVisibility) {
  view_.view_mode = 2;  // front clipping
  // The far half lies in front of the front plane (z above 5); the edge from corner 1 is invisible.
  const Point3 square[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 10}, {0, 10, 10}};
  device_clipped_polygon(square, 4, 1u << 3);
  ASSERT_EQ(g_received.size(), 1u);
  const Received& r = g_received[0];
  ASSERT_EQ(r.points.size(), 4u);
  const Point3 want[4] = {{0, 0, 0}, {10, 0, 0}, {10, 5, 5}, {0, 5, 5}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(r.points[i].x, want[i].x);
    EXPECT_DOUBLE_EQ(r.points[i].y, want[i].y);
    EXPECT_DOUBLE_EQ(r.points[i].z, want[i].z);
  }
  // Edge 1 stays invisible, edge 2 runs along the plane; edges 0 and 3 are drawn.
  EXPECT_EQ(r.flags, (1u << 3) | (1u << 4));
  const bool visible[4] = {true, false, false, true};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(device_polygon_edge_visible(4, i, r.flags), visible[i]) << i;

  // Wholly inside: every edge keeps its own flag; wholly in front: nothing goes out.
  g_received.clear();
  const Point3 inside[3] = {{0, 0, 0}, {10, 0, 1}, {0, 10, 2}};
  device_clipped_polygon(inside, 3, 1u << 4);
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].points.size(), 3u);
  EXPECT_EQ(g_received[0].flags, 1u << 4);
  g_received.clear();
  const Point3 in_front[3] = {{0, 0, 6}, {10, 0, 7}, {0, 10, 8}};
  device_clipped_polygon(in_front, 3, 0);
  EXPECT_TRUE(g_received.empty());
}

TEST_F(DevicePolygonOutput, ACircleOfManySegmentsGoesAsAFanOfPiecesAroundItsFirstPoint) {
  constexpr int kSegments = 360;
  std::vector<Point3> circle;
  for (int i = 0; i <= kSegments; ++i) {
    const double a = 2 * M_PI * (i % kSegments) / kSegments;
    circle.push_back({100 * std::cos(a), 100 * std::sin(a), 0});
  }
  device_outline_begin(1.0);
  for (int i = 0; i < kSegments; ++i) device_output_line(&circle[static_cast<std::size_t>(i)]);
  device_outline_end();
  ASSERT_EQ(g_received.size(), 2u);  // 200 points, then the first point and the 161 left
  std::multiset<std::pair<int, int>> drawn;
  auto index_of = [&](const Point3& p) {
    for (int i = 0; i < kSegments; ++i)
      if (circle[static_cast<std::size_t>(i)].x == p.x && circle[static_cast<std::size_t>(i)].y == p.y) return i;
    return -1;
  };
  for (const Received& r : g_received) {
    EXPECT_EQ(r.mode, 3);
    EXPECT_EQ(index_of(r.points[0]), 0);  // every piece starts at the circle's first point
    const int n = static_cast<int>(r.points.size());
    for (int i = 0; i < n; ++i) {
      const int a = index_of(r.points[static_cast<std::size_t>(i)]), b = index_of(r.points[static_cast<std::size_t>((i + 1) % n)]);
      ASSERT_GE(a, 0);
      const bool visible = device_polygon_edge_visible(n, i, r.flags);
      // An edge between neighbours of the circle is drawn; a cut edge back to the first point is not.
      const bool neighbours = (b - a + kSegments) % kSegments == 1;
      EXPECT_EQ(visible, neighbours) << a << "-" << b;
      if (visible) drawn.insert({a, b});
    }
  }
  EXPECT_EQ(drawn.size(), static_cast<std::size_t>(kSegments));  // no edge lost, none twice
  const std::set<std::pair<int, int>> distinct(drawn.begin(), drawn.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kSegments));
}

TEST_F(DevicePolygonOutput, AnOutlineIsCollectedOnlyForHiddenLineOutputAndNotEdgeOn) {
  const Point3 tri[4] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}};
  struct Case {
    int kind;
    double depth;
    std::size_t polygons;  // one polygon of the outline, or each segment alone
  };
  // The vector plot file takes every outline, edge-on as well.
  for (const Case& c : {Case{2, 1.0, 1}, Case{2, -1.0, 1}, Case{2, 0.0, 3}, Case{3, 1.0, 1}, Case{3, 0.0, 1}}) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.depth));
    g_received.clear();
    view_.view_kind = static_cast<std::int16_t>(c.kind);
    device_outline_begin(c.depth);
    for (int i = 0; i < 3; ++i) device_output_line(&tri[i]);
    device_outline_end();
    ASSERT_EQ(g_received.size(), c.polygons);
    if (c.polygons == 1) {
      EXPECT_EQ(g_received[0].points.size(), 3u);
    }
  }
}

// The circle's points, the first repeated at the end; tilted so that its depth runs from
// -tilt to +tilt across it.
std::vector<Point3> tilted_circle(int n, double tilt) {
  std::vector<Point3> c;
  for (int i = 0; i <= n; ++i) {
    const double a = 2 * M_PI * (i % n) / n;
    c.push_back({100 * std::cos(a), 100 * std::sin(a), tilt * std::cos(a)});
  }
  return c;
}

// The edges of the mode-3 pieces received: those drawn, as index pairs of the circle's points
// (-1 for a point that is none of them), and the number of pieces.
struct PieceEdges {
  std::multiset<std::pair<int, int>> drawn;
  int pieces = 0;
  int hidden_neighbour_edges = 0;  // an edge between neighbours of the circle left invisible
  int drawn_non_neighbour = 0;     // a drawn edge that is no chord of the circle
};
PieceEdges piece_edges(const std::vector<Point3>& c, double z_offset) {
  const int n = static_cast<int>(c.size()) - 1;
  auto index_of = [&](const Point3& p) {
    for (int i = 0; i < n; ++i) {
      const Point3& q = c[static_cast<std::size_t>(i)];
      if (std::fabs(q.x - p.x) < 1e-9 && std::fabs(q.y - p.y) < 1e-9 && std::fabs(q.z + z_offset - p.z) < 1e-9) return i;
    }
    return -1;
  };
  PieceEdges e;
  for (const Received& r : g_received) {
    if (r.mode != 3) continue;
    if (index_of(r.points[0]) < 0) continue;  // a piece of the other outline
    ++e.pieces;
    const int m = static_cast<int>(r.points.size());
    for (int i = 0; i < m; ++i) {
      const int a = index_of(r.points[static_cast<std::size_t>(i)]);
      const int b = index_of(r.points[static_cast<std::size_t>((i + 1) % m)]);
      const bool neighbours = a >= 0 && b >= 0 && (b - a + n) % n == 1;
      const bool visible = device_polygon_edge_visible(m, i, r.flags);
      if (visible) e.drawn.insert({a, b});
      if (neighbours && !visible) ++e.hidden_neighbour_edges;
      if (!neighbours && visible) ++e.drawn_non_neighbour;
    }
  }
  return e;
}

TEST_F(DevicePolygonOutput, WithClippingPlanesACircleIsCollectedAsAFanOfPiecesCutAtThePlanes) {
  view_.view_mode = 2;  // front clipping at z 5
  // Wholly inside: 360 segments in pieces around the first point, every chord drawn once.
  const std::vector<Point3> c = tilted_circle(360, 1.0);
  device_outline_begin(1.0);
  for (int i = 0; i < 360; ++i) device_output_line_3d(&c[static_cast<std::size_t>(i)]);
  device_outline_end();
  PieceEdges e = piece_edges(c, 0.0);
  EXPECT_EQ(static_cast<std::size_t>(e.pieces), g_received.size());  // nothing but the outline
  EXPECT_GE(e.pieces, 2);
  EXPECT_EQ(e.hidden_neighbour_edges, 0);
  EXPECT_EQ(e.drawn_non_neighbour, 0);
  EXPECT_EQ(e.drawn.size(), 360u);
  EXPECT_EQ((std::set<std::pair<int, int>>(e.drawn.begin(), e.drawn.end()).size()), 360u);
  for (const Received& r : g_received) EXPECT_EQ(r.points[0].x, c[0].x);  // around the first point
  for (const Received& r : g_received) EXPECT_LE(r.points.size(), static_cast<std::size_t>(kOutlinePoints));

  // Tilted through the front plane: no point of the outline lies in front of it, and the part
  // behind the plane is still one outline of the circle's own chords where it is whole.
  g_received.clear();
  const std::vector<Point3> t = tilted_circle(360, 20.0);
  device_outline_begin(1.0);
  for (int i = 0; i < 360; ++i) device_output_line_3d(&t[static_cast<std::size_t>(i)]);
  device_outline_end();
  ASSERT_FALSE(g_received.empty());
  std::size_t points = 0;
  for (const Received& r : g_received) {
    EXPECT_EQ(r.mode, 3);
    for (const Point3& p : r.points) EXPECT_LE(p.z, 5.0 + 1e-9);
    points += r.points.size();
  }
  int behind = 0;  // the circle's points behind the plane
  for (int i = 0; i < 360; ++i) behind += t[static_cast<std::size_t>(i)].z <= 5.0;
  EXPECT_GE(points, static_cast<std::size_t>(behind));
  EXPECT_EQ(piece_edges(t, 0.0).hidden_neighbour_edges, 0);
}

TEST_F(DevicePolygonOutput, WithClippingPlanesACurveWithThicknessSendsBothOutlinesAndItsSides) {
  view_.view_mode = 4;  // back clipping at z -100
  g_entity_display.thickness_on = 1;
  g_entity_display.thickness_vector = {0.0, 0.0, 2.0};
  const std::vector<Point3> c = tilted_circle(300, 0.0);
  device_outline_begin(2.0);
  for (int i = 0; i < 300; ++i) {
    const Point3& a = c[static_cast<std::size_t>(i)];
    const Point3& b = c[static_cast<std::size_t>(i + 1)];
    const Point3 side[4] = {a, b, {b.x, b.y, b.z + 2.0}, {a.x, a.y, a.z + 2.0}};
    device_output_quad_3d(side);
  }
  device_outline_end();
  g_entity_display.thickness_on = 0;
  int sides = 0;
  for (const Received& r : g_received) sides += r.mode == 1 && r.points.size() == 4;
  EXPECT_EQ(sides, 300);
  // Half the buffer each: the bottom and the top outline go out whole, in pieces.
  for (const double z : {0.0, 2.0}) {
    SCOPED_TRACE(z);
    const PieceEdges e = piece_edges(c, z);
    EXPECT_GE(e.pieces, 3);
    EXPECT_EQ(e.hidden_neighbour_edges, 0);
    EXPECT_EQ(e.drawn_non_neighbour, 0);
    EXPECT_EQ((std::set<std::pair<int, int>>(e.drawn.begin(), e.drawn.end()).size()), 300u);
    EXPECT_EQ(e.drawn.size(), 300u);
  }
}

int entries_in(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

std::string g_printed;

// The vector plot file: outlines of every length reach the output whole, through the work file
// past the buffer, which is removed at the outline's end.
class PlotFileOutline : public DevicePolygonOutput {
 protected:
  void SetUp() override {
    DevicePolygonOutput::SetUp();
    loadMessages();
    view_.view_kind = 3;
    g_printed.clear();
    set_output_sink([](const char* text) { g_printed += text ? text : ""; });
    dir_ = tempPath("tmp");
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    set_temp_directory(dir_.c_str());
  }
  void TearDown() override {
    set_output_sink(nullptr);
    set_temp_directory(nullptr);
    DevicePolygonOutput::TearDown();
  }
  // A circle of n segments drawn as lines; its n points, the first one repeated at the end.
  static std::vector<Point3> circle(int n) {
    std::vector<Point3> c;
    for (int i = 0; i <= n; ++i) {
      const double a = 2 * M_PI * (i % n) / n;
      c.push_back({50 * std::cos(a), 50 * std::sin(a), 3.0});
    }
    return c;
  }
  void draw(const std::vector<Point3>& c) {
    device_outline_begin(0.0);
    for (std::size_t i = 0; i + 1 < c.size(); ++i) device_output_line(&c[i]);
    device_outline_end();
  }
  std::string dir_;
};

TEST_F(PlotFileOutline, AnOutlineOfAnyLengthGoesOutAsOnePolygonOfAllItsPoints) {
  // Below, at and past the buffer's room (the last spills by far).
  for (const int n : {12, kOutlinePoints - 1, kOutlinePoints, kOutlinePoints + 1, 1000}) {
    SCOPED_TRACE(n);
    g_received.clear();
    const std::vector<Point3> c = circle(n);
    device_outline_begin(0.0);
    for (std::size_t i = 0; i + 1 < c.size(); ++i) device_output_line(&c[i]);
    EXPECT_EQ(entries_in(dir_), n >= kOutlinePoints ? 1 : 0);  // the closing repeat spills too
    device_outline_end();
    EXPECT_EQ(entries_in(dir_), 0);
    ASSERT_EQ(g_received.size(), 1u);
    const Received& r = g_received[0];
    EXPECT_EQ(r.mode, 3);
    EXPECT_EQ(r.flags, 0u);
    ASSERT_EQ(r.points.size(), static_cast<std::size_t>(n));  // the closing repeat dropped
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(r.points[static_cast<std::size_t>(i)].x, c[static_cast<std::size_t>(i)].x) << i;
      EXPECT_EQ(r.points[static_cast<std::size_t>(i)].y, c[static_cast<std::size_t>(i)].y) << i;
      EXPECT_EQ(r.points[static_cast<std::size_t>(i)].z, 3.0) << i;
    }
  }
  EXPECT_EQ(device_polygon_output_failed(), 0);
  EXPECT_TRUE(g_printed.empty()) << g_printed;
}

TEST_F(PlotFileOutline, ACurveWithThicknessSendsItsTopOutlineMovedByTheThickness) {
  g_entity_display.thickness_on = 1;
  g_entity_display.thickness_vector = {0.0, 1.0, 4.0};
  const std::vector<Point3> c = circle(kOutlinePoints + 50);
  draw(c);
  g_entity_display.thickness_on = 0;
  ASSERT_EQ(g_received.size(), 2u);
  ASSERT_EQ(g_received[0].points.size(), c.size() - 1);
  ASSERT_EQ(g_received[1].points.size(), c.size() - 1);
  for (std::size_t i = 0; i + 1 < c.size(); i += 37) {
    EXPECT_EQ(g_received[0].points[i].z, 3.0);
    EXPECT_DOUBLE_EQ(g_received[1].points[i].x, c[i].x);
    EXPECT_DOUBLE_EQ(g_received[1].points[i].y, c[i].y + 1.0);
    EXPECT_DOUBLE_EQ(g_received[1].points[i].z, 7.0);
  }
  EXPECT_EQ(g_received[1].mode, 3);
}

TEST_F(PlotFileOutline, AWorkFileThatCannotBeMadeOrWrittenDropsTheOutlineAndFailsThePass) {
  struct Case {
    bool plain_file_as_directory;  // else the write fails
    int message;
  };
  for (const Case& k : {Case{true, 1}, Case{false, 2}}) {
    SCOPED_TRACE(k.message);
    g_received.clear();
    g_printed.clear();
    clear_device_polygon_output_failed();
    if (k.plain_file_as_directory) set_temp_directory(writeTempFile("not-a-directory", "x").c_str());
    else set_file_call_fault(kFileCallWrite, 1, ENOSPC);
    draw(circle(2 * kOutlinePoints));
    set_file_call_fault(kFileCallWrite, 0, 0);
    set_temp_directory(dir_.c_str());
    EXPECT_TRUE(g_received.empty());  // never a part of the outline drawn as if it were whole
    EXPECT_EQ(device_polygon_output_failed(), 1);
    EXPECT_NE(g_printed.find(lookup_message(428, k.message)), std::string::npos) << g_printed;
    EXPECT_EQ(entries_in(dir_), 0);
    // The next outline goes out again.
    draw(circle(2 * kOutlinePoints));
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].points.size(), static_cast<std::size_t>(2 * kOutlinePoints));
  }
}

TEST_F(DevicePolygonOutput, TheFirstAndClosingEdgeBitsHideThoseEdges) {
  EXPECT_FALSE(device_polygon_edge_visible(4, 0, 1));
  EXPECT_TRUE(device_polygon_edge_visible(4, 3, 1));
  EXPECT_FALSE(device_polygon_edge_visible(4, 3, 2));
  EXPECT_TRUE(device_polygon_edge_visible(4, 0, 2));
  EXPECT_TRUE(device_polygon_edge_visible(4, 1, 0));
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// Polygons of hidden-line output, classified into the hidden-line stage: what the stage keeps
// (faces and lines) and the visible pieces its flush sends.
using Piece = std::array<long, 4>;
std::multiset<Piece> g_pieces;

Piece piece_of(double x1, double y1, double x2, double y2) {
  Piece p{std::lround(x1 * 1000), std::lround(y1 * 1000), std::lround(x2 * 1000), std::lround(y2 * 1000)};
  if (std::make_pair(p[0], p[1]) > std::make_pair(p[2], p[3])) p = {p[2], p[3], p[0], p[1]};
  return p;
}

class HiddenLinePolygons : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    g_pieces.clear();
    HiddenLineHooks hooks;
    hooks.line = [](const Point3* d) { g_pieces.insert(piece_of(d[0].x, d[0].y, d[1].x, d[1].y)); };
    ASSERT_EQ(hidden_line_open(hooks), 0);
  }
  void TearDown() override {
    hidden_line_close();
    TraceryTest::TearDown();
  }
  static void flush() { ASSERT_EQ(hidden_line_flush(), 0); }
};

TEST_F(HiddenLinePolygons, EachKindOfPolygonIsStoredAsTheFacesAndLinesItMakes) {
  struct Case {
    const char* name;
    std::vector<Point3> points;
    int mode;
    std::uint32_t flags;
    long faces, lines;
    std::vector<Piece> pieces;
  };
  const std::vector<Case> cases = {
      {"flat convex quad",
       {{0, 0, 1}, {10, 0, 1}, {10, 10, 1}, {0, 10, 1}}, 1, 0, 1, 0,
       {piece_of(0, 0, 10, 0), piece_of(10, 0, 10, 10), piece_of(0, 10, 10, 10), piece_of(0, 0, 0, 10)}},
      {"bent quad: two triangles, the diagonal undrawn",
       {{0, 0, 0}, {10, 0, 0}, {10, 10, 5}, {0, 10, 0}}, 1, 0, 2, 0,
       {piece_of(0, 0, 10, 0), piece_of(10, 0, 10, 10), piece_of(0, 10, 10, 10), piece_of(0, 0, 0, 10)}},
      {"quad turning both ways: split at the corner that turns back",
       {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {7, 3, 0}}, 1, 0, 2, 0,
       {piece_of(0, 0, 10, 0), piece_of(10, 0, 10, 10), piece_of(10, 10, 7, 3), piece_of(7, 3, 0, 0)}},
      {"bow-tie: two triangles meeting at the crossing",
       {{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}}, 1, 0, 2, 0,
       {piece_of(10, 10, 10, 0), piece_of(0, 10, 0, 0), piece_of(0, 0, 5, 5), piece_of(5, 5, 10, 10),
        piece_of(10, 0, 5, 5), piece_of(5, 5, 0, 10)}},
      {"repeated corner: a triangle",
       {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {0, 10, 0}}, 1, 0, 1, 0,
       {piece_of(0, 0, 10, 0), piece_of(10, 0, 0, 10), piece_of(0, 10, 0, 0)}},
      {"face seen edge-on: its edges alone, the upright ones as points",
       {{0, 0, 0}, {10, 0, 0}, {10, 0, 5}, {0, 0, 5}}, 1, 0, 0, 4,
       {piece_of(0, 0, 10, 0), piece_of(0, 0, 10, 0), piece_of(10, 0, 10, 0), piece_of(0, 0, 0, 0)}},
      {"line seen end-on: a point",
       {{3, 4, 0}, {3, 4, 9}}, 1, 0, 0, 1, {piece_of(3, 4, 3, 4)}},
      {"invisible edges stay undrawn",
       {{0, 0, 1}, {10, 0, 1}, {10, 10, 1}, {0, 10, 1}}, 1, (1u << 3) | 2u, 1, 0,
       {piece_of(0, 0, 10, 0), piece_of(0, 10, 10, 10)}},
      {"without a plane: the outline as it stands",
       {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}}, 0, 0, 0, 0,
       {piece_of(0, 0, 4, 0), piece_of(4, 0, 4, 4), piece_of(4, 4, 0, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_pieces.clear();
    hidden_line_close();
    HiddenLineHooks hooks;
    hooks.line = [](const Point3* d) { g_pieces.insert(piece_of(d[0].x, d[0].y, d[1].x, d[1].y)); };
    ASSERT_EQ(hidden_line_open(hooks), 0);
    hidden_line_device_polygon(static_cast<int>(c.points.size()), c.points.data(), c.mode, c.flags);
    flush();
    EXPECT_EQ(g_hidden_line_counters.faces, c.faces);
    EXPECT_EQ(g_hidden_line_counters.lines, c.lines);
    EXPECT_EQ(g_pieces, std::multiset<Piece>(c.pieces.begin(), c.pieces.end()));
  }
}

TEST_F(HiddenLinePolygons, ATiltedFaceHidesALineWhereItLiesAboveIt) {
  // The face rises from depth 0 at x = 0 to 10 at x = 10; the line lies at depth 4 across it.
  const Point3 face[4] = {{0, 0, 0}, {10, 0, 10}, {10, 10, 10}, {0, 10, 0}};
  hidden_line_device_polygon(4, face, 1, 0xf << 2);  // no edges of its own drawn
  const Point3 line[2] = {{-2, 5, 4}, {12, 5, 4}};
  hidden_line_device_polygon(2, line, 1, 0);
  flush();
  EXPECT_EQ(g_pieces, (std::multiset<Piece>{piece_of(-2, 5, 4, 5), piece_of(10, 5, 12, 5)}));
}

// The sides of a closed curve with thickness are culled when they face away, on the side the
// display names; without culling both go into the stage.
TEST_F(HiddenLinePolygons, SidesOfAClosedCurveThatFaceAwayAreDropped) {
  ViewportRecord view{};
  view.view_kind = 2;
  g_current_viewport = &view;
  install_device_polygon_entries();
  g_device_polygon_output = hidden_line_device_polygon;
  // Two sides with the thickness (0, 5, 5): the first turns its corners towards the viewer
  // (normal z above 0), the second, walked the other way, away from it.
  const Point3 toward[4] = {{0, 0, 0}, {10, 0, 0}, {10, 5, 5}, {0, 5, 5}};
  const Point3 away[4] = {{30, 0, 0}, {20, 0, 0}, {20, 5, 5}, {30, 5, 5}};
  struct Case {
    int no_cull, sense;
    long faces;
    bool toward_drawn, away_drawn;
  };
  for (const Case& c : {Case{0, 1, 1, true, false}, Case{0, 0, 1, false, true}, Case{1, 1, 2, true, true}}) {
    SCOPED_TRACE(std::to_string(c.no_cull) + " " + std::to_string(c.sense));
    g_pieces.clear();
    hidden_line_close();
    HiddenLineHooks hooks;
    hooks.line = [](const Point3* d) { g_pieces.insert(piece_of(d[0].x, d[0].y, d[1].x, d[1].y)); };
    ASSERT_EQ(hidden_line_open(hooks), 0);
    device_outline_begin(1.0, c.no_cull, c.sense);
    device_output_quad(toward);
    device_output_quad(away);
    device_outline_end();
    flush();
    EXPECT_EQ(g_hidden_line_counters.faces, c.faces);
    EXPECT_EQ(g_pieces.count(piece_of(0, 0, 10, 0)), c.toward_drawn ? 1u : 0u);
    EXPECT_EQ(g_pieces.count(piece_of(20, 0, 30, 0)), c.away_drawn ? 1u : 0u);
  }
  // A side outside an outline is never culled.
  g_pieces.clear();
  hidden_line_close();
  HiddenLineHooks hooks;
  hooks.line = [](const Point3* d) { g_pieces.insert(piece_of(d[0].x, d[0].y, d[1].x, d[1].y)); };
  ASSERT_EQ(hidden_line_open(hooks), 0);
  device_output_quad(away);
  flush();
  EXPECT_EQ(g_hidden_line_counters.faces, 1);
  g_device_polygon_output = nullptr;
  g_current_viewport = nullptr;
}

}  // namespace
}  // namespace tracery
