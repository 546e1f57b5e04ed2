// The hidden-line stage: faces hide the edges behind them and only there, coplanar faces and
// shared edges, long faces cut into pieces, the records replayed in order with the pieces stored
// after each, and every failure (work file, write, break) reported as one.
#include "output/hidden_line_stage.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bridge/table_records.h"
#include "core/text_screen.h"
#include "foundation/file_search.h"
#include "foundation/messages.h"
#include "output/plot_settings_console.h"
#include "platform/path_services.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::printed_text;

// A piece as plotted, rounded to thousandths and with its ends in order.
using Piece = std::array<long, 4>;
// The hooks are plain functions and cannot carry state, so what the stage replays is logged in
// globals. This list keeps the kind and order of the calls, g_pieces the coordinates; a line goes
// into both.
std::vector<std::string> g_events;
std::vector<Piece> g_pieces;

// Rounding lets pieces be compared exactly although their ends come from floating-point cuts, and
// ordering the ends makes the direction of drawing irrelevant: (5, 0) to (0, 0) and its reverse
// both give {0, 0, 5000, 0}. Differences well below a thousandth vanish, which the shared-edge
// test has to allow for.
Piece piece_of(double x1, double y1, double x2, double y2) {
  Piece p{std::lround(x1 * 1000), std::lround(y1 * 1000), std::lround(x2 * 1000), std::lround(y2 * 1000)};
  if (std::make_pair(p[0], p[1]) > std::make_pair(p[2], p[3])) p = {p[2], p[3], p[0], p[1]};
  return p;
}

void record_line(const Point3* d) {
  g_pieces.push_back(piece_of(d[0].x, d[0].y, d[1].x, d[1].y));
  g_events.push_back("line");
}
// The object id is left out, so tests can pass kNullId. The text is the kind, layer and colour in
// the order in which hidden_line_vector_sink receives them.
void record_attribute(int kind, int layer, int colour, ObjectId) {
  g_events.push_back("attr " + std::to_string(kind) + " " + std::to_string(layer) + " " + std::to_string(colour));
}
void record_device(std::int32_t what, std::int32_t a, std::int32_t, std::int32_t, std::int32_t) {
  g_events.push_back("device " + std::to_string(what) + " " + std::to_string(a));
}

// Tests open the stage with the logging hooks, store polygons, flush and compare the log. Nothing
// is expected in the log before the flush, since a polygon stored later may still hide an earlier
// one.
class HiddenLineStage : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    g_events.clear();
    g_pieces.clear();
  }
  // Also runs after a failed assertion has ended a test early, so an open stage, an armed
  // file-call fault or a changed temporary directory does not reach the next test. Many tests have
  // closed the stage already; closing it again is allowed.
  void TearDown() override {
    hidden_line_close();
    set_file_call_fault(kFileCallAny, 0, 0);
    set_temp_directory(nullptr);
    DrawingTest::TearDown();
  }
  static HiddenLineHooks hooks() {
    HiddenLineHooks h;
    h.attribute = record_attribute;
    h.device = record_device;
    h.line = record_line;
    return h;
  }
  // A level face (depth z) through the corners, edges all drawn unless listed.
  static int face(const std::vector<std::array<double, 2>>& corners, double z, std::vector<int> invisible = {}) {
    std::vector<HiddenLineVertex> v;
    for (std::size_t i = 0; i < corners.size(); ++i) {
      HiddenLineVertex x;
      x.x = corners[i][0];
      x.y = corners[i][1];
      // The flag at index i belongs to the edge from corner i to the next one, and the last
      // corner's flag to the closing edge.
      x.invisible = std::find(invisible.begin(), invisible.end(), static_cast<int>(i)) != invisible.end();
      v.push_back(x);
    }
    // The coefficients give a depth of a * x + b * y + c, so {0, 0, z} is level at z. A greater
    // depth is nearer the viewer: a face at 5 hides one at 0.
    const PlaneCoefficients plane{0.0, 0.0, z};
    return hidden_line_store_polygon(&plane, static_cast<int>(v.size()), v.data());
  }
  static int square(double x0, double y0, double x1, double y1, double z) {
    return face({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, z);
  }
  // Two corners make a single line, which has a depth from its plane but covers no area, so it can
  // be hidden and hides nothing.
  static int line(double x0, double y0, double x1, double y1, const PlaneCoefficients& plane) {
    HiddenLineVertex v[2];
    v[0].x = x0;
    v[0].y = y0;
    v[1].x = x1;
    v[1].y = y1;
    return hidden_line_store_polygon(&plane, 2, v);
  }
  // A multiset and not a set, so that an edge drawn twice, or once where two are expected, makes
  // the comparison fail.
  static std::multiset<Piece> square_edges(double x0, double y0, double x1, double y1) {
    return {piece_of(x0, y0, x1, y0), piece_of(x1, y0, x1, y1), piece_of(x0, y1, x1, y1), piece_of(x0, y0, x0, y1)};
  }
  static std::multiset<Piece> drawn() { return {g_pieces.begin(), g_pieces.end()}; }
};

TEST(HiddenLineExtent, PixelExtentsBecomeInternalExtentsWithTheirScaleWord) {
  struct Case {
    std::int32_t pixels, extent;
    std::int16_t word;
  };
  // Small sizes are multiplied by the largest whole factor that keeps them within 16383: 500 * 32
  // = 16000, where 33 would give 16500. Larger ones are divided, shown by a negative word, and
  // rounded up: 40000 / 3 gives 13334. From 8192 to 16383 the factor is 1.
  const Case cases[] = {
      {500, 16000, 32}, {20000, 10000, -2}, {8191, 16382, 2}, {8192, 8192, 1},
      {16383, 16383, 1}, {16384, 8192, -2}, {1, 16383, 16383}, {40000, 13334, -3},
  };
  for (const Case& c : cases) {
    std::int16_t word = 0;
    EXPECT_EQ(hidden_line_internal_extent(c.pixels, &word), c.extent) << c.pixels;
    EXPECT_EQ(word, c.word) << c.pixels;
  }
}

std::vector<HiddenLineVertex> vertices_of(const std::vector<std::array<double, 2>>& corners) {
  std::vector<HiddenLineVertex> v;
  for (const auto& c : corners) {
    HiddenLineVertex x;
    x.x = c[0];
    x.y = c[1];
    v.push_back(x);
  }
  return v;
}

// The clipped corners, with 1 after each whose edge on is invisible, turned round to begin at the
// lowest corner (the start of a closed outline is free).
std::vector<std::array<double, 3>> corners_of(const std::vector<HiddenLineVertex>& v) {
  std::vector<std::array<double, 3>> out;
  for (const HiddenLineVertex& x : v) out.push_back({x.x, x.y, static_cast<double>(x.invisible)});
  if (!out.empty()) {
    // Lowest y first, then lowest x. The rotation keeps the order round the outline, so a
    // clockwise result would still differ from the expected counter-clockwise one.
    const auto lowest = std::min_element(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return std::make_pair(a[1], a[0]) < std::make_pair(b[1], b[0]);
    });
    std::rotate(out.begin(), lowest, out.end());
  }
  return out;
}

TEST(HiddenLineClip, PolygonsAreClippedToTheWindowCounterClockwise) {
  const double window[4] = {0, 0, 10, 10};
  const PlaneCoefficients plane{0, 0, 1};
  using Corners = std::vector<std::array<double, 3>>;
  struct Case {
    const char* name;
    std::vector<std::array<double, 2>> corners;
    bool with_plane;
    int result;
    Corners want;
  };
  // The result is 0 with an outline left, 1 with nothing inside the window and -1 for a refused
  // polygon. The third number of a wanted corner flags the edge that leaves it: in the segment the
  // edge back from (5, 5) is flagged, so the line is not drawn twice.
  const Case cases[] = {
      {"counter-clockwise inside", {{1, 1}, {4, 1}, {4, 3}}, true, 0, {{1, 1, 0}, {4, 1, 0}, {4, 3, 0}}},
      {"clockwise inside comes back counter-clockwise", {{1, 1}, {4, 3}, {4, 1}}, true, 0,
       {{1, 1, 0}, {4, 1, 0}, {4, 3, 0}}},
      {"wholly outside", {{11, 11}, {14, 11}, {14, 13}}, true, 1, {}},
      {"not convex, with a plane", {{1, 1}, {9, 1}, {9, 9}, {5, 3}, {1, 9}}, true, -1, {}},
      {"covering the window: its border, not drawn", {{-5, -5}, {15, -5}, {15, 15}, {-5, 15}}, true, 0,
       {{0, 0, 1}, {10, 0, 1}, {10, 10, 1}, {0, 10, 1}}},
      {"a segment is drawn once", {{1, 1}, {5, 5}}, true, 0, {{1, 1, 0}, {5, 5, 1}}},
      {"a line without a plane crossing the window", {{-5, 5}, {15, 5}}, false, 0, {{0, 5, 0}, {10, 5, 1}}},
      {"a line beside the window", {{-5, 12}, {15, 12}}, false, 1, {}},
      {"a point inside", {{3, 3}}, true, 0, {{3, 3, 0}}},
      {"a point outside", {{3, 13}}, true, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<HiddenLineVertex> v = vertices_of(c.corners);
    std::vector<HiddenLineVertex> out;
    ASSERT_EQ(hidden_line_clip_polygon(c.with_plane ? &plane : nullptr, static_cast<int>(v.size()), v.data(), window, &out),
              c.result);
    // With nothing left, or a refusal, only the result is checked and the output list is not
    // looked at.
    if (c.result != 0) continue;
    EXPECT_EQ(corners_of(out), c.want);
  }
  // The polygon that is not convex goes whole without a plane, as an outline.
  const std::vector<HiddenLineVertex> v = vertices_of({{1, 1}, {9, 1}, {9, 9}, {5, 3}, {1, 9}});
  std::vector<HiddenLineVertex> out;
  EXPECT_EQ(hidden_line_clip_polygon(nullptr, 5, v.data(), window, &out), 0);
  EXPECT_EQ(out.size(), 5u);
}

TEST(HiddenLineClip, AFaceCutByTheWindowKeepsItsOwnEdgesAndHidesAlongTheBorder) {
  const double window[4] = {0, 0, 10, 10};
  const PlaneCoefficients plane{0, 0, 1};
  // The window cuts this square to 5..10 both ways. Its bottom and left sides are what remains of
  // its own edges; the sides at x = 10 and y = 10 are new, made by the cut.
  const std::vector<HiddenLineVertex> v = vertices_of({{5, 5}, {15, 5}, {15, 15}, {5, 15}});
  std::vector<HiddenLineVertex> out;
  ASSERT_EQ(hidden_line_clip_polygon(&plane, 4, v.data(), window, &out), 0);
  // The edges inside the window stay drawn; those along the border are not.
  EXPECT_EQ(corners_of(out), (std::vector<std::array<double, 3>>{{5, 5, 0}, {10, 5, 1}, {10, 10, 1}, {5, 10, 0}}));
}

TEST_F(HiddenLineStage, AFaceInFrontHidesTheFaceBehindWhicheverComesFirst) {
  // The result must not depend on the order of storing: the lower square lies wholly inside the
  // upper one, so in both passes only the upper square's four edges remain.
  for (bool upper_first : {true, false}) {
    SCOPED_TRACE(upper_first);
    g_pieces.clear();
    ASSERT_EQ(hidden_line_open(hooks()), 0);
    if (upper_first) {
      ASSERT_EQ(square(0, 0, 10, 10, 5), 0);
    }
    ASSERT_EQ(square(2, 2, 8, 8, 0), 0);
    if (!upper_first) {
      ASSERT_EQ(square(0, 0, 10, 10, 5), 0);
    }
    ASSERT_EQ(hidden_line_flush(), 0);
    // Closed in each pass because an open on a stage that is already open returns 1.
    hidden_line_close();
    EXPECT_EQ(drawn(), square_edges(0, 0, 10, 10));
  }
}

TEST_F(HiddenLineStage, AFaceBehindShowsWhereNothingCoversIt) {
  ASSERT_EQ(hidden_line_open(hooks()), 0);
  ASSERT_EQ(square(0, 0, 10, 10, 5), 0);
  ASSERT_EQ(square(5, 5, 15, 15, 0), 0);
  ASSERT_EQ(hidden_line_flush(), 0);
  // The lower square's bottom edge runs from x = 5 to 15 and is covered up to 10; its left edge
  // runs from y = 5 to 15 and is covered up to 10. Its other two edges lie clear of the upper
  // square.
  std::multiset<Piece> want = square_edges(0, 0, 10, 10);
  // The lower square's edges beyond the upper one.
  want.insert(piece_of(10, 5, 15, 5));
  want.insert(piece_of(15, 5, 15, 15));
  want.insert(piece_of(5, 15, 15, 15));
  want.insert(piece_of(5, 10, 5, 15));
  EXPECT_EQ(drawn(), want);
}

TEST_F(HiddenLineStage, CoplanarFacesNeverHideEachOther) {
  ASSERT_EQ(hidden_line_open(hooks()), 0);
  ASSERT_EQ(square(0, 0, 10, 10, 3), 0);
  ASSERT_EQ(square(5, 5, 15, 15, 3), 0);
  ASSERT_EQ(hidden_line_flush(), 0);
  // The squares overlap from 5 to 10 both ways at the same depth, yet all eight edges are wanted
  // whole, including the parts inside the other square.
  std::multiset<Piece> want = square_edges(0, 0, 10, 10);
  for (const Piece& p : square_edges(5, 5, 15, 15)) want.insert(p);
  EXPECT_EQ(drawn(), want);
}

TEST_F(HiddenLineStage, AnEdgeTwoFacesShareIsDrawnOnce) {
  // Two faces of a roof meeting at the ridge x = 5, in different planes.
  ASSERT_EQ(hidden_line_open(hooks()), 0);
  // The left face has depth x and the right one 10 - x, so both reach 5 at the ridge and meet
  // there without a step.
  const PlaneCoefficients left{1.0, 0.0, 0.0}, right{-1.0, 0.0, 10.0};
  std::vector<HiddenLineVertex> a(4), b(4);
  const double ca[4][2] = {{0, 0}, {5, 0}, {5, 4}, {0, 4}}, cb[4][2] = {{5, 0}, {10, 0}, {10, 4}, {5, 4}};
  for (int i = 0; i < 4; ++i) {
    a[i].x = ca[i][0];
    a[i].y = ca[i][1];
    b[i].x = cb[i][0];
    b[i].y = cb[i][1];
  }
  ASSERT_EQ(hidden_line_store_polygon(&left, 4, a.data()), 0);
  ASSERT_EQ(hidden_line_store_polygon(&right, 4, b.data()), 0);
  ASSERT_EQ(hidden_line_flush(), 0);
  std::multiset<Piece> want = square_edges(0, 0, 5, 4);
  for (const Piece& p : square_edges(5, 0, 10, 4))
    if (p != piece_of(5, 0, 5, 4)) want.insert(p);
  EXPECT_EQ(drawn(), want);
}

// Two level squares side by side, the left one's corners on the common side moved by less than the
// length tolerance (a thousand-millionth of the drawing's size, here 2e-8) or by more: within it
// the side is shared and drawn once, whichever face comes first and whichever way the corners
// moved; beyond it, at either end, both sides are drawn. A row of small squares makes the faces
// many enough for the store to divide the drawing, with the common side on a line between parts.
TEST_F(HiddenLineStage, AnEdgeIsSharedWhenItsEndsMatchWithinTheLengthTolerance) {
  // The drawing is 20 units wide, and 20 * 1e-9 gives the tolerance of 2e-8. The two moves are
  // 0.8e-8, within it, and 6e-8, beyond it.
  constexpr double kTol = 2e-8, kIn = 0.4 * kTol, kOut = 3 * kTol;
  struct Case {
    const char* name;
    double dx0, dy0, dx1, dy1;  // the moves of the left square's corners (10, 0) and (10, 10)
    bool shared;
  };
  const Case cases[] = {
      {"the same corners", 0, 0, 0, 0, true},
      {"moved out, within", kIn, 0, kIn, 0, true},
      {"moved in, within", -kIn, 0, -kIn, 0, true},
      {"moved along the side, within", 0, kIn, 0, -kIn, true},
      {"each corner its own way, within", -kIn, kIn, kIn, -kIn, true},
      {"moved out, beyond", kOut, 0, kOut, 0, false},
      {"moved in, beyond", -kOut, 0, -kOut, 0, false},
      {"one corner beyond", 0, 0, -kOut, 0, false},
      {"one corner along the side, beyond", 0, kOut, 0, 0, false},
  };
  for (const Case& c : cases) {
    for (bool left_first : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (left_first ? ", left first" : ", right first"));
      g_pieces.clear();
      ASSERT_EQ(hidden_line_open(hooks()), 0);
      // Only the two corners on the common side move, and each by its own amounts, so both ends of
      // the edge have to be matched. One end beyond the tolerance is enough to make two separate
      // edges.
      const auto left = [&] {
        return face({{0, 0}, {10 + c.dx0, c.dy0}, {10 + c.dx1, 10 + c.dy1}, {0, 10}}, 0);
      };
      if (left_first) {
        ASSERT_EQ(left(), 0);
      }
      ASSERT_EQ(square(10, 0, 20, 10, 0), 0);
      if (!left_first) {
        ASSERT_EQ(left(), 0);
      }
      // The small squares bring the faces to 16 and stretch the drawing to y = 20, so that x = 10
      // is its middle. They stand 0.5 apart and share no edge.
      for (int k = 0; k < 14; ++k) ASSERT_EQ(square(k, 19, k + 0.5, 20, 0), 0);
      ASSERT_EQ(hidden_line_flush(), 0);
      hidden_line_close();
      // The moves disappear in the rounding: 6e-8 is 0.00006 of a thousandth-step, so both sides
      // of an unshared edge become the same piece. Only the count in the multiset, two instead of
      // one, tells the cases apart.
      std::multiset<Piece> want = square_edges(0, 0, 10, 10);
      for (int k = 0; k < 14; ++k)
        for (const Piece& p : square_edges(k, 19, k + 0.5, 20)) want.insert(p);
      for (const Piece& p : square_edges(10, 0, 20, 10))
        if (!c.shared || p != piece_of(10, 0, 10, 10)) want.insert(p);
      EXPECT_EQ(drawn(), want);
    }
  }
}

// A sloping mesh of 6 x 6 squares, each cut along its diagonal, stored row after row or the other
// way round: each of its 120 edges is drawn once, whichever of the two faces that share it comes
// first and whichever side of it that face lies on.
TEST_F(HiddenLineStage, EveryEdgeOfAMeshIsDrawnOnceInEitherOrder) {
  // The loops give 7 * 6 = 42 edges along each direction, and the 36 diagonals bring the total to
  // 120. The assertion on the size guards this expected set before it is used.
  std::multiset<Piece> want;
  for (int k = 0; k <= 6; ++k) {
    for (int m = 0; m < 6; ++m) {
      want.insert(piece_of(m * 2.0, k * 2.0, m * 2.0 + 2, k * 2.0));
      want.insert(piece_of(k * 2.0, m * 2.0, k * 2.0, m * 2.0 + 2));
    }
  }
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i) want.insert(piece_of(i * 2.0, j * 2.0, i * 2.0 + 2, j * 2.0 + 2));
  ASSERT_EQ(want.size(), 120u);
  for (bool backwards : {false, true}) {
    SCOPED_TRACE(backwards ? "backwards" : "forwards");
    g_pieces.clear();
    ASSERT_EQ(hidden_line_open(hooks()), 0);
    const PlaneCoefficients plane{0.3, -0.2, 1.0};
    for (int n = 0; n < 36; ++n) {
      // Backwards, the cells run from 35 down to 0, so a face meets its neighbours on the right
      // and above already stored, where forwards they are those on the left and below.
      const int cell = backwards ? 35 - n : n, i = cell % 6, j = cell / 6;
      const double x = i * 2.0, y = j * 2.0;
      // Both triangles run counter-clockwise and share the diagonal, which one leaves as its last
      // edge and the other as its first, in opposite directions. Matching must therefore not
      // depend on an edge's direction.
      std::vector<HiddenLineVertex> a = vertices_of({{x, y}, {x + 2, y}, {x + 2, y + 2}});
      std::vector<HiddenLineVertex> b = vertices_of({{x, y}, {x + 2, y + 2}, {x, y + 2}});
      ASSERT_EQ(hidden_line_store_polygon(&plane, 3, a.data()), 0);
      ASSERT_EQ(hidden_line_store_polygon(&plane, 3, b.data()), 0);
    }
    ASSERT_EQ(hidden_line_flush(), 0);
    hidden_line_close();
    // Together with the comparison below this rules out duplicates and gives a plain count when
    // the mesh fails.
    EXPECT_EQ(g_pieces.size(), 120u);
    EXPECT_EQ(drawn(), want);
  }
}

TEST_F(HiddenLineStage, ALineUnderTwoOverlappingFacesLosesOneMergedStretch) {
  ASSERT_EQ(hidden_line_open(hooks()), 0);
  // The edges of both faces are flagged, so the faces hide but leave no pieces of their own. They
  // cover x 2..5 and 4..8 at depth 4, over a line at depth 1; the hidden stretches join into 2..8
  // and leave only the two ends.
  ASSERT_EQ(face({{2, -1}, {5, -1}, {5, 1}, {2, 1}}, 4, {0, 1, 2, 3}), 0);
  ASSERT_EQ(face({{4, -1}, {8, -1}, {8, 1}, {4, 1}}, 4, {0, 1, 2, 3}), 0);
  ASSERT_EQ(line(0, 0, 10, 0, PlaneCoefficients{0, 0, 1}), 0);
  // The same line above the faces stays whole.
  ASSERT_EQ(line(0, 0.5, 10, 0.5, PlaneCoefficients{0, 0, 9}), 0);
  ASSERT_EQ(hidden_line_flush(), 0);
  EXPECT_EQ(drawn(), (std::multiset<Piece>{piece_of(0, 0, 2, 0), piece_of(8, 0, 10, 0), piece_of(0, 0.5, 10, 0.5)}));
}

TEST_F(HiddenLineStage, AnEdgeThatPiercesAFaceIsHiddenOnlyBehindIt) {
  // A sloping line from depth -5 to 5 under a face at depth 0 covering x 0..10: hidden where it
  // is below the face, up to x = 5.
  ASSERT_EQ(hidden_line_open(hooks()), 0);
  ASSERT_EQ(face({{0, -1}, {10, -1}, {10, 1}, {0, 1}}, 0, {0, 1, 2, 3}), 0);
  // The depth rises by 10/12 a unit, from -5 at x = -2 to 5 at x = 10, and so passes 0 at x = 4.
  // Before x = 0 the line is lower than the face, but the face does not reach there, so that part
  // is seen.
  ASSERT_EQ(line(-2, 0, 10, 0, PlaneCoefficients{10.0 / 12.0, 0, -5 + 20.0 / 12.0}), 0);
  ASSERT_EQ(hidden_line_flush(), 0);
  ASSERT_EQ(g_pieces.size(), 2u);
  // The multiset orders pieces by their first coordinate, so its first element is the left piece
  // and its last the right one.
  const std::multiset<Piece> got = drawn();
  EXPECT_EQ(*got.begin(), piece_of(-2, 0, 0, 0));
  EXPECT_EQ(got.rbegin()->at(0), 4000);  // at x = 4 the line meets the face's depth
  EXPECT_EQ(got.rbegin()->at(2), 10000);
}

TEST_F(HiddenLineStage, AFaceOfTwentyCornersGoesAsThreePiecesWithTheCutEdgesUndrawn) {
  ASSERT_EQ(hidden_line_open(hooks()), 0);
  std::vector<std::array<double, 2>> corners;
  // Corners every 18 degrees on a circle of radius 10, counter-clockwise.
  for (int i = 0; i < 20; ++i) corners.push_back({10 * std::cos(i * M_PI / 10), 10 * std::sin(i * M_PI / 10)});
  ASSERT_EQ(face(corners, 0), 0);
  ASSERT_EQ(hidden_line_flush(), 0);
  EXPECT_EQ(g_hidden_line_counters.faces, 3);
  std::multiset<Piece> want;
  // The remainder joins corner 19 back to corner 0. The edges made by cutting the face must not
  // appear, so exactly the 20 outer edges are wanted although three faces were stored.
  for (int i = 0; i < 20; ++i)
    want.insert(piece_of(corners[i][0], corners[i][1], corners[(i + 1) % 20][0], corners[(i + 1) % 20][1]));
  EXPECT_EQ(drawn(), want);
}

TEST_F(HiddenLineStage, APolygonThatIsNotConvexIsRefusedAsOneFace) {
  ASSERT_EQ(hidden_line_open(hooks()), 0);
  EXPECT_EQ(face({{0, 0}, {10, 0}, {10, 10}, {5, 2}, {0, 10}}, 0), -1);
  // Here (5, 12) bulges outwards where (5, 2) above was a notch. That it is accepted also shows
  // that a refused polygon leaves the stage usable.
  EXPECT_EQ(face({{0, 0}, {10, 0}, {10, 10}, {5, 12}, {0, 10}}, 0), 0);
  EXPECT_EQ(face({{0, 0}, {5, 0}, {10, 0}}, 0), -1);  // no area
}

// The turn at every corner counts, the first and last corners included, whichever way round.
TEST_F(HiddenLineStage, ConvexityLooksAtEveryCornerInEitherOrder) {
  struct Case {
    const char* name;
    std::vector<std::array<double, 2>> corners;
    int result;
  };
  // The last three cases are the same notched outline with the inward corner (5, 2) in different
  // places or the order reversed. A check that skipped the turn at the start or end of the list
  // would let some of them through. A straight corner does not count as a turn back.
  const Case cases[] = {
      {"convex, clockwise", {{0, 10}, {10, 10}, {10, 0}, {0, 0}}, 0},
      {"a corner on a straight side", {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, 0},
      {"the first corner turns back", {{5, 2}, {0, 10}, {0, 0}, {10, 0}, {10, 10}}, -1},
      {"the last corner turns back", {{0, 10}, {0, 0}, {10, 0}, {10, 10}, {5, 2}}, -1},
      {"turning back, clockwise", {{0, 10}, {5, 2}, {10, 10}, {10, 0}, {0, 0}}, -1},
  };
  ASSERT_EQ(hidden_line_open(hooks()), 0);
  for (const Case& c : cases) EXPECT_EQ(face(c.corners, 0), c.result) << c.name;
}

TEST_F(HiddenLineStage, OutlinesWithoutAPlaneAreDrawnWholeAndHideNothing) {
  ASSERT_EQ(hidden_line_open(hooks()), 0);
  HiddenLineVertex v[3];
  const double c[3][2] = {{1, 1}, {9, 1}, {5, 9}};
  for (int i = 0; i < 3; ++i) {
    v[i].x = c[i][0];
    v[i].y = c[i][1];
  }
  // The last corner's flag belongs to the closing edge, from (5, 9) back to (1, 1), so only two of
  // the three edges are wanted.
  v[2].invisible = 1;
  ASSERT_EQ(hidden_line_store_polygon(nullptr, 3, v), 0);
  ASSERT_EQ(square(0, 0, 10, 10, -5), 0);  // a face, but the outline has no depth to hide
  ASSERT_EQ(hidden_line_flush(), 0);
  std::multiset<Piece> want = square_edges(0, 0, 10, 10);
  want.insert(piece_of(1, 1, 9, 1));
  want.insert(piece_of(9, 1, 5, 9));
  EXPECT_EQ(drawn(), want);
}

TEST_F(HiddenLineStage, RecordsReplayInOrderEachFollowedByThePiecesStoredAfterIt) {
  ASSERT_EQ(hidden_line_open(hooks()), 0);
  hidden_line_vector_sink(1, 2, 3, kNullId);
  ASSERT_EQ(line(0, 0, 1, 0, PlaneCoefficients{0, 0, 0}), 0);
  hidden_line_device_sink(7, 11, 0, 0, 0);
  hidden_line_vector_sink(4, 5, 6, kNullId);
  ASSERT_EQ(line(0, 1, 1, 1, PlaneCoefficients{0, 0, 0}), 0);
  ASSERT_EQ(line(0, 2, 1, 2, PlaneCoefficients{0, 0, 0}), 0);
  ASSERT_EQ(hidden_line_flush(), 0);
  // A record applies to what is stored after it until the next record, so the order matters: a
  // line replayed ahead of its attribute would be drawn with the attributes before it. The device
  // log shows just the first two of the five numbers.
  EXPECT_EQ(g_events, (std::vector<std::string>{"attr 1 2 3", "line", "device 7 11", "attr 4 5 6", "line", "line"}));
}

TEST_F(HiddenLineStage, EachGroupReplaysItsOutlinesThenItsEdgesInStoreOrderWholeOrInPieces) {
  // The lower square's first two edges are partly hidden by the upper one, its last two seen
  // whole; each record is followed by the outlines and then the edges stored after it.
  const std::vector<std::string> events = {"attr 1 0 1", "line", "line", "line", "line", "line",
                                           "attr 2 0 2", "line", "line", "line", "line", "line"};
  // The lower square covers 0..10 both ways, the upper one x 5..15 and y -5..5. So the lower
  // bottom edge keeps x 0..5 and its right edge y 5..10. In the second group the outline at y = 30
  // comes first although it was stored after the square.
  const std::vector<Piece> want = {piece_of(0, 20, 5, 20),   piece_of(0, 0, 5, 0),     piece_of(10, 5, 10, 10),
                                   piece_of(0, 10, 10, 10),  piece_of(0, 0, 0, 10),    piece_of(0, 30, 5, 30),
                                   piece_of(5, -5, 15, -5),  piece_of(15, -5, 15, 5), piece_of(5, 5, 15, 5),
                                   piece_of(5, -5, 5, 5)};
  const std::string dir = tempPath("tmp");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  set_temp_directory(dir.c_str());
  for (int tiled = 0; tiled < 2; ++tiled) {
    SCOPED_TRACE(tiled);
    g_events.clear();
    g_pieces.clear();
    // Set before the open, which is where the second work file of the tiled spool is made. Both
    // ways of storing must give the same order here, not just the same pieces.
    g_debug_option_bits = tiled ? kHiddenLineTiledSpoolBit : 0;
    ASSERT_EQ(hidden_line_open(hooks()), 0);
    hidden_line_vector_sink(1, 0, 1, kNullId);
    std::vector<HiddenLineVertex> outline = vertices_of({{0, 20}, {5, 20}});
    ASSERT_EQ(hidden_line_store_polygon(nullptr, 2, outline.data()), 0);
    ASSERT_EQ(square(0, 0, 10, 10, 0), 0);
    hidden_line_vector_sink(2, 0, 2, kNullId);
    ASSERT_EQ(square(5, -5, 15, 5, 5), 0);
    outline = vertices_of({{0, 30}, {5, 30}});
    ASSERT_EQ(hidden_line_store_polygon(nullptr, 2, outline.data()), 0);
    ASSERT_EQ(hidden_line_flush(), 0);
    hidden_line_close();
    EXPECT_EQ(g_events, events);
    EXPECT_EQ(g_pieces, want);
    // Outlines count as segments too: two outlines and eight edges or parts of edges make ten.
    EXPECT_EQ(g_hidden_line_counters.segments, static_cast<long>(want.size()));
  }
  g_debug_option_bits = 0;
}

// Names that begin with a dot are left out, which covers the directory's own two entries. A
// directory that cannot be opened counts as 0.
int entries_in(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

TEST_F(HiddenLineStage, TheWorkFileLivesInTheTemporaryDirectoryAndOneThatCannotTakeItFails) {
  const std::string dir = tempPath("tmp");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  set_temp_directory(dir.c_str());
  ASSERT_EQ(hidden_line_open(hooks()), 0);
  EXPECT_EQ(entries_in(dir), 1);
  EXPECT_EQ(hidden_line_open(hooks()), 1);  // already open
  hidden_line_close();
  EXPECT_EQ(entries_in(dir), 0);  // removed on close
  // A temporary directory that is a plain file cannot take a work file (whoever runs the test).
  set_temp_directory(writeTempFile("not-a-directory", "x").c_str());
  printed_text().clear();
  EXPECT_EQ(hidden_line_open(hooks()), 1);
  EXPECT_EQ(hidden_line_is_open(), 0);
  EXPECT_NE(printed_text().find(lookup_message(428, 1)), std::string::npos) << printed_text();
  // With no stage open, storing and flushing return 1 even when there is nothing to store. This
  // differs from the -1 given for a polygon that is refused.
  EXPECT_EQ(hidden_line_store_polygon(nullptr, 0, nullptr), 1);
  EXPECT_EQ(hidden_line_flush(), 1);
}

TEST_F(HiddenLineStage, AFailedStageRemovesItsWorkFile) {
  const std::string dir = tempPath("tmp");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  set_temp_directory(dir.c_str());
  ASSERT_EQ(hidden_line_open(hooks()), 0);
  hidden_line_vector_sink(1, 2, 3, kNullId);
  // The first write from here on fails. The record stored before has to be written by the flush,
  // so the flush meets the failure.
  set_file_call_fault(kFileCallWrite, 1, EIO);
  EXPECT_EQ(hidden_line_flush(), 1);
  // Checked before any close: the failed flush itself has to remove the file, not the closing in
  // TearDown.
  EXPECT_EQ(entries_in(dir), 0);
}

TEST_F(HiddenLineStage, AFailedWriteOfTheRecordsFailsTheFlush) {
  ASSERT_EQ(hidden_line_open(hooks()), 0);
  hidden_line_vector_sink(1, 2, 3, kNullId);
  ASSERT_EQ(square(0, 0, 1, 1, 0), 0);
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);
  // Emptied so that the message found below can only come from the flush.
  printed_text().clear();
  EXPECT_EQ(hidden_line_flush(), 1);
  EXPECT_NE(printed_text().find(lookup_message(428, 2)), std::string::npos) << printed_text();
  EXPECT_TRUE(g_pieces.empty());
  EXPECT_EQ(hidden_line_failed(), 1);
}

TEST(HiddenLineTiles, TheAreaIsDividedIntoAboutTwoHundredAndTwentyFourTiles) {
  struct Case {
    std::int32_t w, h;
  };
  // Wide, tall and square areas, the smallest possible one and two very thin ones. The thinnest
  // need not reach the usual number of tiles, so the range of 200 to 250 is asked only when both
  // sides are at least 100.
  for (const Case& c : {Case{1000, 700}, Case{700, 1000}, Case{1024, 1024}, Case{1, 1}, Case{20000, 300}, Case{640, 2}}) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    HiddenLineTiles g;
    ASSERT_EQ(hidden_line_tiling(c.w, c.h, &g), 0);
    EXPECT_EQ(g.width, hidden_line_internal_extent(c.w, nullptr));
    EXPECT_EQ(g.height, hidden_line_internal_extent(c.h, nullptr));
    EXPECT_EQ(g.count, g.across * g.down);
    // The tiles cover the extents, and no column or row lies wholly outside them.
    EXPECT_GE(static_cast<std::int64_t>(g.across) * g.tile_width, g.width);
    // Multiplied in 64 bits, so that the product cannot overflow in the check itself.
    EXPECT_GE(static_cast<std::int64_t>(g.down) * g.tile_height, g.height);
    EXPECT_LT(static_cast<std::int64_t>(g.across - 1) * g.tile_width, g.width);
    EXPECT_LT(static_cast<std::int64_t>(g.down - 1) * g.tile_height, g.height);
    if (c.w >= 100 && c.h >= 100) {
      EXPECT_GE(g.count, 200);
      EXPECT_LE(g.count, 250);
    }
  }
  HiddenLineTiles g;
  EXPECT_EQ(hidden_line_tiling(1000, 700, &g), 0);
  EXPECT_EQ(g.count, 240);  // 20 across, 12 down: the shorter side first
  EXPECT_EQ(g.down, 12);
  // An area without width is refused with 1 instead of being divided into tiles.
  EXPECT_EQ(hidden_line_tiling(0, 700, &g), 1);
  // The helpers: rounding halves up, the ceiling, the square root.
  EXPECT_EQ(rounded_division(7, 2), 4);
  EXPECT_EQ(rounded_division(5, 3), 2);
  EXPECT_EQ(rounded_division(1, 3), 0);
  EXPECT_EQ(ceil_division(7, 2), 4);
  EXPECT_EQ(ceil_division(0, 5), 0);
  EXPECT_EQ(ceil_division(9, 1), 9);
  // Perfect squares stand beside the numbers just below them, where a root rounded to nearest
  // would be one too large. The last value is 2147483647 squared; the next square is 2 to the
  // power 62 and still fits in 64 bits, so the check below does not overflow.
  for (std::int64_t x : {0LL, 1LL, 3LL, 4LL, 8LL, 9LL, 15LL, 16LL, 99LL, 100LL, 1000000007LL, 4611686014132420609LL}) {
    const std::int64_t r = integer_square_root(x);
    EXPECT_LE(r * r, x) << x;
    EXPECT_GT((r + 1) * (r + 1), x) << x;
  }
}

// The scenes of the stage's tests, stored again under the tiled spool: both back ends give the
// same visible pieces.
TEST_F(HiddenLineStage, TheTiledSpoolGivesTheSamePiecesAsTheItemStore) {
  // The same two faces as in the shared-edge test, meeting at x = 5 and depth 5.
  auto roof = [] {
    const PlaneCoefficients left{1.0, 0.0, 0.0}, right{-1.0, 0.0, 10.0};
    const double ca[4][2] = {{0, 0}, {5, 0}, {5, 4}, {0, 4}}, cb[4][2] = {{5, 0}, {10, 0}, {10, 4}, {5, 4}};
    std::vector<HiddenLineVertex> a(4), b(4);
    for (int i = 0; i < 4; ++i) {
      a[i].x = ca[i][0];
      a[i].y = ca[i][1];
      b[i].x = cb[i][0];
      b[i].y = cb[i][1];
    }
    hidden_line_store_polygon(&left, 4, a.data());
    hidden_line_store_polygon(&right, 4, b.data());
  };
  auto rectangles = [] {
    // Rectangles at depths of their own, overlapping every which way.
    unsigned seed = 12345;
    // A small fixed generator and not a library one. The seed is local and starts anew with each
    // call of the scene, so both back ends are given exactly the same rectangles; the unsigned
    // arithmetic wraps without harm.
    auto next = [&seed](int n) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
    };
    for (int i = 0; i < 40; ++i) {
      const double x = next(90), y = next(90), w = 3 + next(20), h = 3 + next(20);
      // The offsets of 0.25 and 0.5 keep the lower left corners off the whole numbers on which the
      // upper right ones lie. The sides come out at least 2.75 and 2.5 long, so no rectangle is
      // empty.
      square(x + 0.25, y + 0.5, x + w, y + h, i * 0.37 + next(5));
    }
  };
  struct Scene {
    const char* name;
    std::function<void()> store;
  };
  const std::vector<Scene> scenes = {
      {"a face over a face", [] { square(0, 0, 10, 10, 5), square(2, 2, 8, 8, 0); }},
      {"a face under a face", [] { square(2, 2, 8, 8, 0), square(0, 0, 10, 10, 5); }},
      {"a face partly behind", [] { square(0, 0, 10, 10, 5), square(5, 5, 15, 15, 0); }},
      {"coplanar faces", [] { square(0, 0, 10, 10, 3), square(5, 5, 15, 15, 3); }},
      {"a shared edge", roof},
      {"a line under two faces",
       [] {
         face({{2, -1}, {5, -1}, {5, 1}, {2, 1}}, 4, {0, 1, 2, 3});
         face({{4, -1}, {8, -1}, {8, 1}, {4, 1}}, 4, {0, 1, 2, 3});
         line(0, 0, 10, 0, PlaneCoefficients{0, 0, 1});
         line(0, 0.5, 10, 0.5, PlaneCoefficients{0, 0, 9});
       }},
      {"a tilted face over a line",
       [] {
         // This face has depth x, so it passes in front of the line at depth 4 from x = 4 on, up
         // to its own end at x = 10.
         const PlaneCoefficients tilted{1.0, 0.0, 0.0};
         std::vector<HiddenLineVertex> v = vertices_of({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
         hidden_line_store_polygon(&tilted, 4, v.data());
         line(-2, 5, 12, 5, PlaneCoefficients{0, 0, 4});
       }},
      {"a face of twenty corners over a square",
       [] {
         // The face goes in as several pieces, so this scene also tries hiding across the cuts
         // between them: the lower rectangle sticks out on both sides.
         std::vector<std::array<double, 2>> corners;
         for (int i = 0; i < 20; ++i) corners.push_back({10 * std::cos(i * M_PI / 10), 10 * std::sin(i * M_PI / 10)});
         face(corners, 2);
         square(-12, -3, 12, 3, 1);
       }},
      {"a grid of squares at many depths",
       [] {
         // Squares that touch never have the same depth: a step in i changes it by 3 and a step in
         // j by 1, counted modulo 7. So each common side lies between a nearer and a farther face.
         for (int j = 0; j < 12; ++j)
           for (int i = 0; i < 12; ++i) square(i, j, i + 1, j + 1, (i * 3 + j) % 7);
       }},
      {"overlapping rectangles", rectangles},
      {"a tilted mesh stored backwards under a face",
       [] {
         // Triangles of a roof sharing their edges, the later ones to the left and below, so that
         // the face stored first finds the one that shares its edge.
         for (int j = 5; j >= 0; --j) {
           for (int i = 5; i >= 0; --i) {
             const PlaneCoefficients plane{0.3, -0.2, 1.0};
             std::vector<HiddenLineVertex> a = vertices_of({{i * 2.0, j * 2.0}, {i * 2.0 + 2, j * 2.0}, {i * 2.0 + 2, j * 2.0 + 2}});
             std::vector<HiddenLineVertex> b = vertices_of({{i * 2.0, j * 2.0}, {i * 2.0 + 2, j * 2.0 + 2}, {i * 2.0, j * 2.0 + 2}});
             hidden_line_store_polygon(&plane, 3, a.data());
             hidden_line_store_polygon(&plane, 3, b.data());
           }
         }
         // The mesh is at most 4.6 deep, at x = 12 and y = 0, so this square at 9 lies in front of
         // all of it.
         square(3, 3, 7, 7, 9);
       }},
      {"an outline without a plane", [] {
         std::vector<HiddenLineVertex> v = vertices_of({{-1, -1}, {20, -1}, {20, 20}});
         hidden_line_store_polygon(nullptr, 3, v.data());
         square(0, 0, 10, 10, 1);
       }},
  };
  const std::string dir = tempPath("tmp");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  set_temp_directory(dir.c_str());
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    // Index 0 holds the result of the item store, index 1 that of the tiled spool. Compared as
    // multisets, they may differ in order but not in how often a piece appears.
    std::multiset<Piece> got[2];
    for (int tiled = 0; tiled < 2; ++tiled) {
      g_pieces.clear();
      g_debug_option_bits = tiled ? kHiddenLineTiledSpoolBit : 0;
      ASSERT_EQ(hidden_line_open(hooks()), 0);
      EXPECT_EQ(entries_in(dir), 1 + tiled);  // the tiled spool is a second work file
      scene.store();
      ASSERT_EQ(hidden_line_flush(), 0);
      hidden_line_close();
      EXPECT_EQ(entries_in(dir), 0);
      got[tiled] = drawn();
    }
    // Two empty results would be equal as well, so each scene has to leave something to see.
    EXPECT_FALSE(got[0].empty());
    EXPECT_EQ(got[1], got[0]);
  }
  // The face over the face: the upper one's four edges only.
  g_pieces.clear();
  // The option bit is still set from the last pass of the loop, so this run and the failing one
  // below use the tiled spool.
  ASSERT_EQ(hidden_line_open(hooks()), 0);
  scenes[1].store();
  ASSERT_EQ(hidden_line_flush(), 0);
  EXPECT_EQ(drawn(), square_edges(0, 0, 10, 10));
  hidden_line_close();
  // A spool that cannot be written fails the flush, which draws nothing and removes both files.
  ASSERT_EQ(hidden_line_open(hooks()), 0);
  // Squares 1.5 wide at steps of 1 overlap their neighbours, which gives the spool plenty to
  // write.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(square(i % 20, i / 20, i % 20 + 1.5, i / 20 + 1.5, i % 7), 0);
  g_pieces.clear();
  printed_text().clear();
  set_file_call_fault(kFileCallWrite, 1, ENOSPC);
  EXPECT_EQ(hidden_line_flush(), 1);
  // Disarmed before the checks, so that no later file call can meet it.
  set_file_call_fault(kFileCallAny, 0, 0);
  EXPECT_NE(printed_text().find(lookup_message(428, 2)), std::string::npos) << printed_text();
  EXPECT_TRUE(g_pieces.empty());
  EXPECT_EQ(entries_in(dir), 0);
  g_debug_option_bits = 0;
}

// Counts at namespace scope because a poll is a plain function pointer: its lambda may capture
// nothing.
int g_polls = 0;
TEST_F(HiddenLineStage, ABreakDuringTheFlushShowsItsMessageAndDrawsNothing) {
  for (bool brk : {false, true}) {
    SCOPED_TRACE(brk);
    g_pieces.clear();
    printed_text().clear();
    g_polls = 0;
    // The first poll lets the work begin and the second stops it, so the break comes in the middle
    // of the flush and not at its start.
    g_hidden_line_cancel_poll = brk ? [] { return ++g_polls >= 2 ? 1 : 0; } : [] { return 0; };
    ASSERT_EQ(hidden_line_open(hooks()), 0);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(square(i, 0, i + 0.5, 1, 0), 0);
    EXPECT_EQ(hidden_line_flush(), brk ? 1 : 0);
    hidden_line_close();
    const bool shown = printed_text().find(lookup_message(427, 5)) != std::string::npos;
    EXPECT_EQ(shown, brk);
    // Without a break all 300 separate squares give their four edges, 1200 in all. With one there
    // must be none, not even the part already worked out.
    EXPECT_EQ(g_pieces.size(), brk ? 0u : 1200u);
  }
}

std::vector<std::string> g_tile_texts;
TEST_F(HiddenLineStage, TheFlushShowsItsProgressOnTheCommandLineOrInTheOpenPlotDialog) {
  // Collects the figure after each prefix, in the order printed. The conversion stops at the
  // percent sign, so the rest of the text does not matter.
  const auto percent_lines = [](const std::string& text) {
    std::vector<int> shown;
    const std::string prefix = "Hidden lines: ";
    for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1))
      shown.push_back(std::atoi(text.c_str() + at + prefix.size()));
    return shown;
  };
  // Put back at the end, since the test switches this setting on and off.
  const std::int16_t kept = g_command_line_output;
  g_hidden_line_dialog_message = [](const char* text) {
    g_tile_texts.emplace_back(text);
    return 1;
  };
  // The command line: rising figures from 0, finer at the start, each overwritten, 100 ends the line.
  g_command_line_output = 1;
  printed_text().clear();
  ASSERT_EQ(hidden_line_open(hooks()), 0);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(square(i, 0, i + 0.5, 1, 0), 0);
  EXPECT_EQ(hidden_line_flush(), 0);
  hidden_line_close();
  const std::vector<int> shown = percent_lines(printed_text());
  ASSERT_GE(shown.size(), 10u) << printed_text();
  EXPECT_EQ(shown.front(), 0);
  EXPECT_EQ(shown.back(), 100);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  // No two neighbours are equal, which together with the sorted order means that the figures rise
  // strictly. The figure 1, looked for next, shows the fine steps at the start.
  EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), 1), shown.end());
  // The carriage return brings the cursor back so that the next figure overwrites this one; only
  // 100 moves on to a new line.
  EXPECT_NE(printed_text().find("0% worked out.\r"), std::string::npos);
  EXPECT_NE(printed_text().find("100% worked out.\n"), std::string::npos);
  // Messages off: nothing printed, the work still done.
  g_command_line_output = 0;
  printed_text().clear();
  ASSERT_EQ(hidden_line_open(hooks()), 0);
  ASSERT_EQ(square(0, 0, 1, 1, 0), 0);
  EXPECT_EQ(hidden_line_flush(), 0);
  hidden_line_close();
  // The flush above returned 0, so the setting silences the figures without stopping the work.
  EXPECT_TRUE(percent_lines(printed_text()).empty());
  // An open plot dialog takes them in its message tile instead.
  g_command_line_output = 1;
  g_tile_texts.clear();
  printed_text().clear();
  set_plot_dialog_open(1);
  ASSERT_EQ(hidden_line_open(hooks()), 0);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(square(i, 0, i + 0.5, 1, 0), 0);
  EXPECT_EQ(hidden_line_flush(), 0);
  hidden_line_close();
  set_plot_dialog_open(0);
  // While the dialog is open its message tile takes the figures instead of the command line, not
  // as well as it.
  EXPECT_TRUE(percent_lines(printed_text()).empty()) << printed_text();
  ASSERT_FALSE(g_tile_texts.empty());
  EXPECT_EQ(g_tile_texts.back(), "Hidden lines: 100% worked out.");
  g_hidden_line_dialog_message = nullptr;
  g_command_line_output = kept;
}

TEST_F(HiddenLineStage, ShortOfRoomIsReportedOncePerPass) {
  ASSERT_EQ(hidden_line_open(hooks()), 0);
  hidden_line_report_level(2);
  // The second report falls in the same pass and must add nothing: the count below is 1.
  hidden_line_report_level(2);
  const std::string text = lookup_message(191, 2);
  std::size_t n = 0;
  for (std::size_t at = printed_text().find(text); at != std::string::npos; at = printed_text().find(text, at + 1)) ++n;
  EXPECT_EQ(n, 1u);
  hidden_line_close();
  // A new open starts a new pass, so the same message may be shown again.
  ASSERT_EQ(hidden_line_open(hooks()), 0);
  printed_text().clear();
  hidden_line_report_level(2);
  EXPECT_NE(printed_text().find(text), std::string::npos);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// Each run is a colour, the first and last pixel column, and the row.
std::vector<std::tuple<int, int, int, int>> g_raster_runs;

// Here the stage is opened in raster mode, where stored faces become filled runs of pixels instead
// of lines. SetUp opens it, so each test only stores polygons, renders and asks for the colour of
// single pixels.
class HiddenLineRaster : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    g_raster_runs.clear();
    HiddenLineHooks h;
    h.raster = 1;
    h.pixel_origin[0] = h.pixel_origin[1] = 0.0;
    h.pixel_scale[0] = h.pixel_scale[1] = 2.0;  // two pixels a view unit
    ASSERT_EQ(hidden_line_open(h), 0);
  }
  void TearDown() override {
    hidden_line_close();
    g_layer_colours.clear();
    DrawingTest::TearDown();
  }
  // Both ends of a run belong to it. The first recorded run that holds the pixel decides, and 0
  // stands for a pixel that no run touched.
  static int colour_at(int x, int y) {
    for (const auto& [colour, x1, x2, row] : g_raster_runs)
      if (row == y && x1 <= x && x <= x2) return colour;
    return 0;
  }
  static void render() {
    // At two pixels a unit, 40 by 40 pixels show the view from 0 to 20 both ways. The run lambda
    // captures nothing and logs to the global list.
    RasterRender r;
    r.width = 40;
    r.height = 40;
    r.run = [](int colour, int x1, int x2, int row) { g_raster_runs.emplace_back(colour, x1, x2, row); };
    ASSERT_EQ(hidden_line_render_raster(r, nullptr), 0);
  }
  static void square(double x0, double y0, double x1, double y1, double z) {
    HiddenLineVertex v[4];
    const double c[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int i = 0; i < 4; ++i) {
      v[i].x = c[i][0];
      v[i].y = c[i][1];
    }
    const PlaneCoefficients plane{0, 0, z};
    ASSERT_EQ(hidden_line_store_polygon(&plane, 4, v), 0);
  }
};

TEST_F(HiddenLineRaster, FacesGoToThePictureInPixelsTheNearerOnTop) {
  hidden_line_vector_sink(0, 0, 1, kNullId);
  square(2, 2, 10, 10, 0);
  hidden_line_vector_sink(0, 0, 3, kNullId);
  // Stored second and also nearer, at depth 4 against 0. The squares overlap from view 6 to 10,
  // and the pixel at view 8 has to show this one's colour.
  square(6, 6, 15, 15, 4);
  render();
  EXPECT_EQ(colour_at(8, 8), 1);    // view (4, 4)
  EXPECT_EQ(colour_at(16, 16), 3);  // view (8, 8): the overlap
  EXPECT_EQ(colour_at(26, 26), 3);  // view (13, 13)
  EXPECT_EQ(colour_at(34, 34), 0);  // view (17, 17): nothing
}

TEST_F(HiddenLineRaster, PolygonsAfterARecordOnALayerThatIsOffAreDropped) {
  // The index is the layer, and the negative entry switches layer 1 off. Its polygon is dropped
  // although the record names a colour of its own, 5. Colour 256 takes the layer's entry, so the
  // second square comes out in 7.
  g_layer_colours = {7, -2};
  hidden_line_vector_sink(0, 1, 5, kNullId);  // layer 1 is off
  square(2, 2, 10, 10, 0);
  hidden_line_vector_sink(0, 0, 256, kNullId);  // by layer: 7
  square(12, 12, 16, 16, 0);
  render();
  EXPECT_EQ(colour_at(8, 8), 0);
  EXPECT_EQ(colour_at(28, 28), 7);
}

}  // namespace
}  // namespace tracery
