/*
 * Fits arcs through small polylines built in a test database and checks the result mainly by
 * geometry: the curve passes the given points and has one direction at each joint. A typical test
 * builds the entity list with polyline, runs fit on it and reads it back with vertices. All three
 * work through the one global entity record and cursor, so each starts from the header or a fresh
 * record and closes the cursor before the next begins. After a fit the given vertices alternate
 * with inserted joints, except where a segment stays straight. The undo tests compare the stored
 * bytes of the whole list instead of its geometry.
 */
#include "commands/edit/polyline_curve_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/database_bridge.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "commands/create/ellipse_command.h"
#include "core/undo_command.h"
#include "drawing/header_globals.h"
#include "foundation/entity_record.h"
#include "foundation/math_library.h"
#include "foundation/tracer_kit.h"
#include "model/objects/entity_list.h"
#include "model/objects/id_resolution.h"
#include "model/undo/undo_journal.h"
#include "model/undo/undo_recorder.h"
#include "store/handle64.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;
using testing::printed_text;

// One vertex to build. The widths belong to the segment that leaves the vertex, and direction has
// a meaning for the fit only when tangent is set.
struct In {
  double x, y;
  double start_width = 0.0, end_width = 0.0;
  bool tangent = false;
  double direction = 0.0;  // radians
};

// One vertex as read back. Its bulge and widths describe the segment from this vertex to the next
// one.
struct Out {
  Point3 p;
  double bulge, start_width, end_width;
  uint16_t flags;
};

// The direction of travel at the start (at_end false) or the end of the arc from a to b.
double arc_direction(const Point3& a, const Point3& b, double bulge, bool at_end) {
  // The bulge is the tangent of a quarter of the included angle, and an arc's end tangents deviate
  // from its chord by half that angle, hence twice the arctangent. From (0, 0) to (2, 0) with
  // bulge 1 the arc starts at -90 degrees and ends at +90: a positive bulge runs
  // counter-clockwise, below this chord.
  const double chord = std::atan2(b.y - a.y, b.x - a.x);
  return chord + (at_end ? 2.0 : -2.0) * std::atan(bulge);
}

double angle_gap(double a, double b) {
  // fmod leaves a value between -2 pi and 2 pi, so one correction is enough to reach the short way
  // round. Directions 3.1 and -3.1 differ by 6.2, which becomes about -0.083, a gap of 0.083.
  double d = std::fmod(a - b, 2.0 * kPi);
  if (d > kPi) d -= 2.0 * kPi;
  if (d < -kPi) d += 2.0 * kPi;
  return std::fabs(d);
}

// Radius times included angle, from the bulge's definition (tan of a quarter of the angle).
double arc_length(const Point3& a, const Point3& b, double bulge) {
  const double chord = std::hypot(b.x - a.x, b.y - a.y);
  // A straight segment has an included angle of 0, and the formula below would divide zero by
  // zero.
  if (bulge == 0.0) return chord;
  const double angle = 4.0 * std::atan(bulge);
  // The chord over twice the sine of half the angle is the radius. Chord 2 with bulge 1 gives
  // angle pi, radius 1 and length pi.
  return std::fabs(angle) * chord / (2.0 * std::fabs(std::sin(angle / 2.0)));
}

class PolylineCurveFitTest : public DrawingTest {
 protected:
  PolylineCurveFitTest() = default;
  explicit PolylineCurveFitTest(testing::DatabaseSetup setup) : DrawingTest(setup) {}
  // Appends the header, the vertices and the sequence end in list order and returns the header's
  // id. An empty vertex list gives a header followed directly by its end.
  static ObjectId polyline(const std::vector<In>& vertices, uint16_t flags) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    g_current_entity.polyline_flags = flags;
    EXPECT_EQ(append_current_entity(), 0);
    // Taken right after the header is appended, because the appends below move the current id on.
    const ObjectId id = g_current_entity_id;
    for (const In& v : vertices) {
      g_current_entity.type = kCoreVertex;
      g_current_entity.point2 = {v.x, v.y, 0};
      // The record is reused from one append to the next, so each field that a vertex sets is
      // written again for the next one.
      g_current_entity.bulge = 0.0;
      g_current_entity.vertex_start_width = v.start_width;
      g_current_entity.vertex_end_width = v.end_width;
      // Bit 2 marks a vertex with its own tangent. A header with 0x08, a 3D polyline, gives its
      // vertices 0x20, so a tangent vertex in a plain polyline has flags 2.
      g_current_entity.vertex_flags = static_cast<uint16_t>((v.tangent ? 2 : 0) | (flags & 0x08 ? 0x20 : 0));
      g_current_entity.tangent_direction = v.direction;
      EXPECT_EQ(append_current_entity(), 0);
    }
    g_current_entity.type = kCoreSequenceEnd;
    EXPECT_EQ(append_current_entity(), 0);
    close_current_entity();
    return id;
  }
  // Puts the cursor on the header, where the fit expects it, and closes it whether the fit
  // succeeds or not, so a refused fit leaves no open cursor to the next step.
  static int fit(ObjectId id, int mode) {
    seek_current_entity(id);
    const int rc = polyline_curve_fit(mode);
    close_current_entity();
    return rc;
  }
  static std::vector<Out> vertices(ObjectId id, uint16_t* header_flags = nullptr) {
    std::vector<Out> out;
    seek_current_entity(id);
    // Read before the walk, as next_entity replaces the header in the global record with the first
    // vertex.
    if (header_flags) *header_flags = g_current_entity.polyline_flags;
    // The walk ends at the first entity that is not a vertex, so it also stops when the sequence
    // end is missing and another entity follows.
    while (next_entity() == 0 && g_current_entity.type == kCoreVertex) {
      const EntityRecord& r = g_current_entity;
      out.push_back({r.point2, r.bulge, r.vertex_start_width, r.vertex_end_width, r.vertex_flags});
    }
    close_current_entity();
    return out;
  }
  // The original points stand in the fitted list in their order; every joint of two arcs
  // (the closing one of a closed curve too) has one direction for both.
  static void expect_smooth_through(const std::vector<In>& in, const std::vector<Out>& out, bool closed,
                                    const std::string& what) {
    size_t k = 0;
    for (const Out& o : out) {
      // A single pass with one index: a point counts only once the ones before it have been found,
      // so a swapped or lost original leaves k short of the input size. The points must be unmoved
      // to within 1e-12, and a match must not carry the joint bit 1.
      if (k < in.size() && std::fabs(o.p.x - in[k].x) < 1e-12 && std::fabs(o.p.y - in[k].y) < 1e-12) {
        EXPECT_EQ(o.flags & 1, 0) << what << " original " << k;
        ++k;
      }
    }
    EXPECT_EQ(k, in.size()) << what << ": the original vertices in order";
    const size_t n = out.size();
    const size_t joints = closed ? n : n - 1;
    // The test n >= 2 also covers an empty list, where n - 1 wraps round to a huge count. For a
    // closed curve of 8 vertices i runs from 1 to 8, and the last step checks vertex 0.
    for (size_t i = 1; i <= joints && n >= 2; ++i) {
      // The last vertex of an open curve has no arc leaving it. With 5 vertices, 1, 2 and 3 are
      // checked.
      if (!closed && i == n - 1) break;
      const Out& a = out[i - 1];
      const Out& b = out[i % n];
      const Out& c = out[(i + 1) % n];
      // Both directions are taken at b: the end of the arc a to b and the start of the arc b to c.
      // A kink shows as a gap between them.
      const double arriving = arc_direction(a.p, b.p, a.bulge, true);
      const double leaving = arc_direction(b.p, c.p, b.bulge, false);
      EXPECT_LT(angle_gap(arriving, leaving), 1e-9) << what << " joint at vertex " << (i % n);
    }
  }
};

TEST_F(PolylineCurveFitTest, AClosedSquareGetsFourFlaggedJointsThroughItsCornersWithOneDirection) {
  const std::vector<In> square = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  const ObjectId id = polyline(square, 0x01);
  ASSERT_EQ(fit(id, 1), 0);
  uint16_t flags = 0;
  const std::vector<Out> out = vertices(id, &flags);
  ASSERT_EQ(out.size(), 8u);
  // Bit 1 says closed and was there before; bit 2 is the fit flag, which mode 1 adds.
  EXPECT_EQ(flags & 0x03, 0x03);
  // The corners keep the even places, and the joint of each side follows its first corner with bit
  // 1 set.
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(out[i].flags & 1, i % 2) << i;
  expect_smooth_through(square, out, true, "square");
  // By the square's symmetry each joint lies on the middle line of its side, outside the side.
  EXPECT_NEAR(out[1].p.x, 2.0, 1e-9);
  // The square runs counter-clockwise, so the outside of its bottom side is below y = 0 and that
  // of its right side beyond x = 4.
  EXPECT_LT(out[1].p.y, 0.0);
  EXPECT_NEAR(out[3].p.y, 2.0, 1e-9);
  EXPECT_GT(out[3].p.x, 4.0);
  // The curve turns one way all round: every arc bends counter-clockwise.
  for (const Out& o : out) EXPECT_GT(o.bulge, 0.0);
}

struct ShapeCase {
  const char* what;
  std::vector<In> points;
  uint16_t flags;
  // Vertices after the fit: n points give 2n - 1 when open and 2n when closed, one joint to a
  // segment, less the segments that stay straight. The S turn has 5 points and 4 segments, 2 of
  // them straight, so 5 + 2 = 7.
  size_t fitted_count;
};

TEST_F(PolylineCurveFitTest, EveryFittedCurvePassesItsVerticesWithoutAKink) {
  const ShapeCase cases[] = {
      {"open zigzag", {{0, 0}, {3, 1}, {5, -2}, {9, 0}, {10, 4}}, 0, 9},
      {"open three", {{0, 0}, {4, 0}, {6, 3}}, 0, 5},
      {"closed triangle", {{0, 0}, {6, 0}, {1, 5}}, 0x01, 6},
      // the middle three on a line: the two segments between them stay straight
      {"open S turn", {{0, 0}, {2, 2}, {4, 0}, {6, -2}, {8, 0}}, 0, 7},
      {"open S bend", {{0, 0}, {2, 2}, {5, 0}, {6, -2}, {8, 0}}, 0, 9},
      {"closed uneven", {{0, 0}, {10, 0}, {10, 1}, {3, 2}, {0, 8}}, 0x01, 10},
  };
  for (const ShapeCase& c : cases) {
    const ObjectId id = polyline(c.points, c.flags);
    ASSERT_EQ(fit(id, 1), 0) << c.what;
    const std::vector<Out> out = vertices(id);
    EXPECT_EQ(out.size(), c.fitted_count) << c.what;
    // Bit 1 of the header flags is the closed bit, so the joint at the first vertex is checked for
    // closed shapes only.
    expect_smooth_through(c.points, out, c.flags & 1, c.what);
  }
}

TEST_F(PolylineCurveFitTest, TheCurveLeavesAVertexAlongItsOwnTangent) {
  const double up = kPi / 2.0;
  // The two ends prescribe their directions, straight up at the start and along +x at the last
  // point; the middle vertex leaves its direction to the fit.
  const std::vector<In> in = {{0, 0, 0, 0, true, up}, {4, 0}, {8, 2, 0, 0, true, 0.0}};
  const ObjectId id = polyline(in, 0);
  ASSERT_EQ(fit(id, 1), 0);
  const std::vector<Out> out = vertices(id);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_LT(angle_gap(arc_direction(out[0].p, out[1].p, out[0].bulge, false), up), 1e-9);
  // The last arc runs from out[3] to out[4], so its arriving direction is the one that the last
  // vertex prescribes.
  EXPECT_LT(angle_gap(arc_direction(out[3].p, out[4].p, out[3].bulge, true), 0.0), 1e-9);
  expect_smooth_through(in, out, false, "own tangents");
  // The vertices keep their own tangents.
  EXPECT_EQ(out[0].flags, 2);
  // Exactly 2: the own-tangent bit survives and no joint bit is added.
  EXPECT_EQ(out[4].flags, 2);
}

TEST_F(PolylineCurveFitTest, TwoVerticesWithOneTangentBecomeOneCircularArc) {
  // Only the end has a tangent, 45 degrees downwards. The one arc that fits has its centre at (2,
  // -2) and radius 2 * sqrt(2), so it must leave the origin at 45 degrees upwards.
  const std::vector<In> in = {{0, 0}, {4, 0, 0, 0, true, -kPi / 4.0}};
  const ObjectId id = polyline(in, 0);
  ASSERT_EQ(fit(id, 1), 0);
  const std::vector<Out> out = vertices(id);
  // A joint is still inserted, so the one circle is stored as two arcs, and the checks below
  // compare their centres and radii.
  ASSERT_EQ(out.size(), 3u);
  expect_smooth_through(in, out, false, "one arc");
  Point3 c1{}, c2{};
  double r1 = 0, r2 = 0, s = 0, e = 0;
  bulge_to_arc(out[0].p, out[1].p, out[0].bulge, c1, r1, s, e);
  bulge_to_arc(out[1].p, out[2].p, out[1].bulge, c2, r2, s, e);
  EXPECT_NEAR(c1.x, c2.x, 1e-9);
  EXPECT_NEAR(c1.y, c2.y, 1e-9);
  EXPECT_NEAR(r1, r2, 1e-9);
  // Leaving the start in the tangent's mirror image across the chord.
  EXPECT_LT(angle_gap(arc_direction(out[0].p, out[1].p, out[0].bulge, false), kPi / 4.0), 1e-9);
}

// A fit that finds nothing to bend still returns 0, so success is no sign that joints were added.
TEST_F(PolylineCurveFitTest, StraightOrShortPolylinesKeepTheirVertices) {
  const ShapeCase cases[] = {
      {"three on a line", {{0, 0}, {2, 1}, {6, 3}}, 0, 3},
      {"two vertices", {{1, 1}, {5, 2}}, 0, 2},
      {"one vertex", {{1, 1}}, 0, 1},
      {"a repeated point on a line", {{0, 0}, {3, 0}, {3, 0}, {7, 0}}, 0, 4},
      {"3D polyline", {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 0x08, 4},
      // A bent polyline does change.
      {"three bent", {{0, 0}, {2, 1}, {6, 2}}, 0, 5},
  };
  for (const ShapeCase& c : cases) {
    const ObjectId id = polyline(c.points, c.flags);
    ASSERT_EQ(fit(id, 1), 0) << c.what;
    uint16_t flags = 0;
    const std::vector<Out> out = vertices(id, &flags);
    ASSERT_EQ(out.size(), c.fitted_count) << c.what;
    // Only the bent shape gains vertices, 3 becoming 5. Its arcs have bulges, so the checks for
    // unchanged vertices do not apply to it.
    if (c.fitted_count != c.points.size()) continue;
    for (size_t i = 0; i < out.size(); ++i) {
      // Compared exactly, without a tolerance: the coordinates must be the stored ones, not
      // recomputed values.
      EXPECT_EQ(out[i].p.x, c.points[i].x) << c.what << " " << i;
      EXPECT_EQ(out[i].p.y, c.points[i].y) << c.what << " " << i;
      EXPECT_EQ(out[i].bulge, 0.0) << c.what << " " << i;
    }
    if (c.flags & 0x08) {
      // The 3D header keeps its flags whole: the fit bit 2 must not appear although mode 1 was
      // asked for.
      EXPECT_EQ(flags, 0x08) << c.what;
    }
  }
}

TEST_F(PolylineCurveFitTest, TheJointWidthIsInterpolatedByArcLength) {
  // The first segment widens from 0 to 2, which makes the joint's share visible; the second has
  // the single width 1. Width 2 at the end of one segment and 1 at the start of the next is
  // allowed, as widths belong to segments.
  const std::vector<In> in = {{0, 0, 0.0, 2.0}, {4, 0, 1.0, 1.0}, {6, 3, 1.0, 1.0}, {6, 6}};
  const ObjectId id = polyline(in, 0);
  ASSERT_EQ(fit(id, 1), 0);
  const std::vector<Out> out = vertices(id);
  ASSERT_EQ(out.size(), 7u);
  const double l1 = arc_length(out[0].p, out[1].p, out[0].bulge);
  const double l2 = arc_length(out[1].p, out[2].p, out[1].bulge);
  // The width grows from 0 to 2 in proportion to the length travelled. Arcs of length 1 and 3
  // would give 2 * 1 / 4 = 0.5 at the joint.
  const double w = 2.0 * l1 / (l1 + l2);
  EXPECT_NEAR(out[0].start_width, 0.0, 1e-12);
  EXPECT_NEAR(out[0].end_width, w, 1e-9);
  // The joint ends one arc and starts the next, so both hold the same width and the outline has no
  // step there.
  EXPECT_NEAR(out[1].start_width, w, 1e-9);
  EXPECT_NEAR(out[1].end_width, 2.0, 1e-12);
  // The arcs are not of one length, so the width is not simply the mean.
  EXPECT_GT(std::fabs(l1 - l2), 1e-3);
  // A segment of one width keeps it at its joint.
  EXPECT_NEAR(out[2].end_width, 1.0, 1e-12);
  EXPECT_NEAR(out[3].start_width, 1.0, 1e-12);
}

// Mode 0 makes the same kind of smooth curve as mode 1 but leaves no mark by which its joints can
// be told from given vertices.
TEST_F(PolylineCurveFitTest, ModeZeroInsertsPlainVerticesAndSetsNoFitFlag) {
  const std::vector<In> in = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  const ObjectId id = polyline(in, 0x01);
  ASSERT_EQ(fit(id, 0), 0);
  uint16_t flags = 0;
  const std::vector<Out> out = vertices(id, &flags);
  ASSERT_EQ(out.size(), 8u);
  // Of the low three header bits only the closed one is set: neither the fit bit 2 nor the spline
  // bit 4.
  EXPECT_EQ(flags & 0x07, 0x01);
  for (const Out& o : out) EXPECT_EQ(o.flags, 0);
  expect_smooth_through(in, out, true, "mode 0");
}

TEST_F(PolylineCurveFitTest, FittingAFittedPolylineAgainGivesTheSameCurve) {
  const std::vector<In> in = {{0, 0, 0.5, 1.5}, {3, 1}, {5, -2, 2.0, 0.0}, {9, 0}};
  const ObjectId id = polyline(in, 0);
  ASSERT_EQ(fit(id, 1), 0);
  const std::vector<Out> once = vertices(id);
  // The second fit has to drop the flagged joints and start again from the 4 given vertices.
  // Taking all 7 as given would lead to as many as 13.
  ASSERT_EQ(fit(id, 1), 0);
  const std::vector<Out> twice = vertices(id);
  ASSERT_EQ(once.size(), 7u);
  ASSERT_EQ(twice.size(), once.size());
  for (size_t i = 0; i < once.size(); ++i) {
    EXPECT_NEAR(twice[i].p.x, once[i].p.x, 1e-12) << i;
    EXPECT_NEAR(twice[i].p.y, once[i].p.y, 1e-12) << i;
    EXPECT_NEAR(twice[i].bulge, once[i].bulge, 1e-12) << i;
    // The widths must survive as well: dropping a joint has to give the segment its full range
    // back, here 0.5 to 1.5 on the first one, before it is divided again.
    EXPECT_NEAR(twice[i].start_width, once[i].start_width, 1e-12) << i;
    EXPECT_NEAR(twice[i].end_width, once[i].end_width, 1e-12) << i;
    EXPECT_EQ(twice[i].flags, once[i].flags) << i;
  }
}

TEST_F(PolylineCurveFitTest, AVertexListWithoutItsEndIsRefusedAndLeftAsItIs) {
  const std::vector<In> in = {{0, 0}, {4, 0}, {4, 4}};
  const ObjectId damaged = polyline(in, 0);
  // Appended directly after the polyline, so that a walk without a sequence end meets a line and
  // not the end of the drawing.
  const ObjectId after = line({10, 10, 0}, {12, 10, 0});
  // Take the sequence end out: the walk runs from the last vertex into the next entity.
  seek_current_entity(damaged);
  // The empty loop leaves the cursor on the first entity that is no vertex or other list member
  // before the sequence end, which is the one to erase.
  while (next_entity() == 0 && g_current_entity.type != kCoreSequenceEnd) {
  }
  ASSERT_EQ(g_current_entity.type, kCoreSequenceEnd);
  erase_current_entity_plain();
  close_current_entity();
  printed_text().clear();
  EXPECT_EQ(fit(damaged, 1), -1);
  EXPECT_NE(printed_text().find("damaged"), std::string::npos) << printed_text();
  uint16_t flags = 0;
  // The refusal must come before anything is written: no joint was added, no segment bent and no
  // fit bit set.
  const std::vector<Out> out = vertices(damaged, &flags);
  ASSERT_EQ(out.size(), 3u);
  for (const Out& o : out) EXPECT_EQ(o.bulge, 0.0);
  EXPECT_EQ(flags & 0x02, 0);
  (void)after;
  // A whole polyline after it is fitted.
  const ObjectId whole = polyline(in, 0);
  EXPECT_EQ(fit(whole, 1), 0);
  EXPECT_EQ(vertices(whole).size(), 5u);
  // Neither is a line.
  seek_current_entity(after);
  // Called directly rather than through fit, with the cursor on the line: the fit itself has to
  // check the type of the current entity.
  EXPECT_EQ(polyline_curve_fit(1), -1);
  close_current_entity();
}

TEST_F(PolylineCurveFitTest, ErasedVerticesArePassedOverAsIfAbsent) {
  const std::vector<In> square = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  const ObjectId clean = polyline(square, 0x01);
  ASSERT_EQ(fit(clean, 1), 0);
  // The plain square's fit is the yardstick for both parts of the test.
  const std::vector<Out> want = vertices(clean);
  ASSERT_EQ(want.size(), 8u);
  // The same square with a stray vertex between its second and third corners, erased.
  const ObjectId id = polyline({{0, 0}, {4, 0}, {9, 1, 3.0, 3.0}, {4, 4}, {0, 4}}, 0x01);
  seek_current_entity(id);
  // From the header, three steps lead to the third vertex, the stray one at (9, 1). Its x is
  // checked before the erase so that no corner is lost by mistake.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(next_entity(), 0);
  ASSERT_EQ(g_current_entity.point2.x, 9.0);
  erase_current_entity_plain();
  close_current_entity();
  ASSERT_EQ(fit(id, 1), 0);
  const std::vector<Out> out = vertices(id);
  ASSERT_EQ(out.size(), want.size());
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_NEAR(out[i].p.x, want[i].p.x, 1e-12) << i;
    EXPECT_NEAR(out[i].p.y, want[i].p.y, 1e-12) << i;
    EXPECT_NEAR(out[i].bulge, want[i].bulge, 1e-12) << i;
    // The stray vertex had width 3, so a zero here shows that none of its data went into a
    // neighbouring segment.
    EXPECT_EQ(out[i].start_width, 0.0) << i;
    EXPECT_EQ(out[i].flags, want[i].flags) << i;
  }
  // An erased joint of that fit is passed over too: fitting again gives the same curve.
  seek_current_entity(id);
  // One step reaches the first corner and the second step the joint after it, which its bit 1
  // confirms below.
  ASSERT_EQ(next_entity(), 0);
  ASSERT_EQ(next_entity(), 0);
  ASSERT_EQ(g_current_entity.vertex_flags & 1, 1);
  erase_current_entity_plain();
  close_current_entity();
  ASSERT_EQ(fit(id, 1), 0);
  const std::vector<Out> again = vertices(id);
  ASSERT_EQ(again.size(), want.size());
  for (size_t i = 0; i < again.size(); ++i) {
    EXPECT_NEAR(again[i].p.x, want[i].p.x, 1e-12) << i;
    EXPECT_NEAR(again[i].p.y, want[i].p.y, 1e-12) << i;
    EXPECT_NEAR(again[i].bulge, want[i].bulge, 1e-12) << i;
  }
}

// A joint takes the common properties of the vertex before it, also where they change from
// vertex to vertex (colours 1, 1, 3, 3, 1 on an open polyline give joints 1, 1, 3, 3).
TEST_F(PolylineCurveFitTest, EachJointTakesThePropertiesOfTheVertexBeforeIt) {
  // Five vertices whose colours change after the second and after the fourth, so taking the
  // property from the vertex behind the joint would show.
  const ObjectId id = polyline({{0, 0}, {2, 1}, {4, 0}, {6, 1}, {8, 0}}, 0);
  const int16_t colours[] = {1, 1, 3, 3, 1};
  seek_current_entity(id);
  for (int16_t colour : colours) {
    ASSERT_EQ(next_entity(), 0);
    g_current_entity.colour = colour;
    // Writes the changed record back to the entity; without it the colour would be lost when the
    // next step loads another one.
    update_current_entity();
  }
  close_current_entity();
  ASSERT_EQ(fit(id, 1), 0);
  std::vector<int16_t> seen;
  std::vector<uint16_t> flags;
  seek_current_entity(id);
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex) {
    seen.push_back(g_current_entity.colour);
    flags.push_back(g_current_entity.vertex_flags);
  }
  close_current_entity();
  // Vertices and joints in turn. The joint between the second vertex (1) and the third (3) has 1,
  // and the last joint, between 3 and 1, has 3.
  const std::vector<int16_t> expected = {1, 1, 1, 1, 3, 3, 3, 3, 1};
  EXPECT_EQ(seen, expected);
  ASSERT_EQ(flags.size(), 9u);
  for (size_t i = 1; i < flags.size(); i += 2) EXPECT_EQ(flags[i] & 1, 1) << "joint " << i;
}

TEST_F(PolylineCurveFitTest, ArcLengthOfABulge) {
  struct Case {
    Point3 a, b;
    double bulge, length;
  };
  // The bulge gives the angle and the chord gives the radius. In the last row 4 * atan(bulge) is 3
  // pi / 2, and chord 2 gives radius sqrt(2), an arc of more than half a circle, where the chord
  // is no measure of the length.
  const Case cases[] = {
      {{0, 0, 0}, {3, 4, 0}, 0.0, 5.0},
      {{-1, 0, 0}, {1, 0, 0}, 1.0, kPi},                       // half circle of radius 1
      {{-1, 0, 0}, {1, 0, 0}, -1.0, kPi},                      // the other way round
      {{1, 0, 0}, {0, 1, 0}, std::tan(kPi / 8.0), kPi / 2.0},  // quarter circle
      {{0, 0, 0}, {2, 0, 0}, std::tan(3.0 * kPi / 8.0), 3.0 * kPi / 2.0 * std::sqrt(2.0)},
  };
  for (const Case& c : cases) EXPECT_NEAR(arc_length_of_bulge(c.a, c.b, c.bulge), c.length, 1e-12) << c.bulge;
}

TEST_F(PolylineCurveFitTest, TheEllipsePolylineIsFittedCloseToTheEllipse) {
  // The ellipse command reaches the fit through what this installs, so it comes before the command
  // runs.
  install_polyline_curve_fit();
  g_ellipse_setting = 1;
  answers({"C", "0,0", "4,0", "2"});
  ellipse_command();
  // The setting is global; it is put back at once so that nothing later draws its ellipses under
  // it.
  g_ellipse_setting = 0;
  rewind_entity_iterator();
  ASSERT_EQ(next_entity(), 0);
  ASSERT_EQ(g_current_entity.type, kCorePolyline);
  const ObjectId id = g_current_entity_id;
  close_current_entity();
  uint16_t flags = 0;
  const std::vector<Out> out = vertices(id, &flags);
  ASSERT_EQ(out.size(), 16u);
  EXPECT_EQ(flags & 0x07, 0x01);
  // The given points stand at steps of 45 degrees in the ellipse's parameter: half axes 4 and 2
  // give (4 * s, 2 * s) at the first step.
  const double s = std::sqrt(0.5);
  const std::vector<In> points = {{4, 0}, {4 * s, 2 * s}, {0, 2}, {-4 * s, 2 * s},
                                  {-4, 0}, {-4 * s, -2 * s}, {0, -2}, {4 * s, -2 * s}};
  std::vector<In> near;
  // The even vertices are the given ones. They are taken from the result, not from points, because
  // the smoothness check matches within 1e-12 and the points are only compared to 1e-9.
  for (size_t i = 0; i < 16; i += 2) near.push_back({out[i].p.x, out[i].p.y});
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_NEAR(near[i].x, points[i].x, 1e-9) << i;
    EXPECT_NEAR(near[i].y, points[i].y, 1e-9) << i;
  }
  expect_smooth_through(near, out, true, "ellipse");
  for (size_t i = 0; i < 16; ++i) {
    // Every vertex, and the middle of every arc, lies close to the ellipse.
    EXPECT_EQ(out[i].flags & 1, 0) << i;
    const Out& a = out[i];
    const Out& b = out[(i + 1) % 16];
    Point3 c{};
    double r = 0, from = 0, to = 0;
    bulge_to_arc(a.p, b.p, a.bulge, c, r, from, to);
    // The angles may pass zero on the way. From 5.5 to 0.5 the difference is -5, which becomes
    // about 1.28, so the middle lies at 6.14 on the arc and not on the far side of the circle.
    double sweep = to - from;
    while (sweep < 0) sweep += 2.0 * kPi;
    const double mid = from + sweep / 2.0;
    for (const Point3& p : {a.p, Point3{c.x + r * std::cos(mid), c.y + r * std::sin(mid), 0.0}}) {
      // This is 1 on the ellipse and scales with the distance from the centre, so the tolerance
      // allows one percent in or out.
      const double e = std::sqrt(p.x * p.x / 16.0 + p.y * p.y / 4.0);
      EXPECT_NEAR(e, 1.0, 0.01) << i;
    }
  }
  // Where the outline gives its own direction the curve runs along it.
  seek_current_entity(id);
  std::vector<double> own;
  while (next_entity() == 0 && g_current_entity.type == kCoreVertex)
    if (g_current_entity.vertex_flags & 2) own.push_back(g_current_entity.tangent_direction);
  close_current_entity();
  ASSERT_EQ(own.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    // The four tangent vertices are the points between the axes, at places 2, 6, 10 and 14 of the
    // fitted list.
    const size_t i = 4 * k + 2;
    EXPECT_LT(angle_gap(arc_direction(out[i].p, out[i + 1].p, out[i].bulge, false), own[k]), 1e-9) << i;
  }
}

TEST_F(PolylineCurveFitTest, ASplineFittedPolylineIsFittedThroughItsSplineVerticesLeavingItsFrame) {
  // Frame vertices (16) stand between the spline vertices (8), as a spline fit leaves them.
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCorePolyline;
  g_current_entity.follow_flag = 1;
  // Header bit 4 marks a spline-fitted polyline; it decides that the vertices flagged 8 are fitted
  // and those flagged 16 left alone.
  g_current_entity.polyline_flags = 0x04;
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId id = g_current_entity_id;
  struct P {
    double x, y;
    uint16_t flags;
  } list[] = {{0, 0, 16}, {0, 0, 8}, {3, 4, 16}, {2, 1, 8}, {6, 0, 16}, {5, 0, 8}, {6, 3, 8}};
  for (const P& p : list) {
    g_current_entity.type = kCoreVertex;
    g_current_entity.point2 = {p.x, p.y, 0};
    g_current_entity.vertex_flags = p.flags;
    ASSERT_EQ(append_current_entity(), 0);
  }
  g_current_entity.type = kCoreSequenceEnd;
  ASSERT_EQ(append_current_entity(), 0);
  close_current_entity();
  ASSERT_EQ(fit(id, 1), 0);
  // Walked with the frame shown: every vertex in order.
  const int kept = g_show_spline_frame;
  // With the setting off the walk would not show the frame vertices. The old value is put back
  // straight after the read.
  g_show_spline_frame = 1;
  uint16_t flags = 0;
  const std::vector<Out> all = vertices(id, &flags);
  g_show_spline_frame = kept;
  // The spline bit stays and the fit bit 2 is not added, although the fit ran in mode 1.
  EXPECT_EQ(flags, 0x04);
  std::vector<Out> frame, curve;
  for (const Out& o : all) (o.flags & 16 ? frame : curve).push_back(o);
  ASSERT_EQ(frame.size(), 3u);
  for (const Out& f : frame) EXPECT_EQ(f.bulge, 0.0);
  // Four spline vertices and three joints between them; the frame vertices in between count for
  // nothing.
  ASSERT_EQ(curve.size(), 7u);
  for (size_t i = 0; i < curve.size(); ++i) EXPECT_EQ(curve[i].flags, i % 2 ? 1 : 8) << i;
  expect_smooth_through({{0, 0}, {2, 1}, {5, 0}, {6, 3}}, curve, false, "spline vertices");
}

// The bytes an object files into an undo image (its links included).
std::vector<uint8_t> image_of(ObjectId id) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 0, 1) != StatusOk || !object) return {};
  UndoRecorder recorder;
  EXPECT_EQ(persistent_impl_of(object)->writeBinary(&recorder), StatusOk);
  EXPECT_EQ(object->close(), StatusOk);
  const uint8_t* data = recorder.buffer().data();
  // Copied out, because the recorder and its buffer end with this function.
  return std::vector<uint8_t>(data, data + recorder.buffer().dataEnd());
}

// The chain of the polyline's vertex list as its links give it, erased entities included, with
// the image of each.
struct Chain {
  // ids and images run in parallel, an image for each id. The defaulted comparison needs the same
  // entities in the same order with the same bytes, so a changed link shows even when the geometry
  // agrees.
  std::vector<ObjectId> ids;
  std::vector<std::vector<uint8_t>> images;
  bool operator==(const Chain&) const = default;
};
Chain chain_of(ObjectId head) {
  Chain chain;
  DbObjectFacade* owner = nullptr;
  if (open_object(&owner, head, 0, 1) != StatusOk) return chain;
  const ObjectId first = list_owner_of(owner)->ownedEntityList()->first();
  EXPECT_EQ(owner->close(), StatusOk);
  // The limit of 100 ends the walk if damaged links form a ring. The next link is read before the
  // step, and a failed read ends the chain early.
  for (ObjectId id = first, next; !id.isNull() && chain.ids.size() < 100; id = next) {
    chain.ids.push_back(id);
    chain.images.push_back(image_of(id));
    if (entity_next_link(&next, id, 0) != StatusOk) break;
  }
  return chain;
}

class PolylineCurveFitUndoTest : public PolylineCurveFitTest {
 protected:
  PolylineCurveFitUndoTest() : PolylineCurveFitTest(testing::DatabaseSetup{true, true, false}) {}
  void SetUp() override {
    PolylineCurveFitTest::SetUp();
    set_undo_mode(2);
  }
  // Brackets body as one undoable command. Undo and redo are run through it too, as commands of
  // their own.
  template <class F>
  static void command(const char* name, F&& body) {
    begin_command_undo(name);
    body();
    end_command_undo();
  }
};

// Undo of a fit (a first one, and one of a fitted polyline) puts every entity of the list back
// byte for byte, its links included, and the joints out of the list; redo gives the fit again.
TEST_F(PolylineCurveFitUndoTest, UndoPutsBackEveryVertexAsItWasAndRedoTheFit) {
  const ObjectId id = polyline({{0, 0, 0.5, 1}, {3, 0}, {4, 3}, {1, 4, 0.25, 0}, {-1, 2}}, 0x01);
  // The second round starts from the fitted polyline that the redo of the first round left, so it
  // is not built again.
  for (const char* what : {"a first fit", "a fit of the fitted polyline"}) {
    const Chain before = chain_of(id);
    command("FIT", [&] { EXPECT_EQ(fit(id, 1), 0) << what; });
    const Chain fitted = chain_of(id);
    // The second fit adds five as well, although the visible vertices stay at ten: the joints it
    // replaces remain in the chain as erased entities.
    EXPECT_EQ(fitted.ids.size(), before.ids.size() + 5) << what << ": a joint per segment";
    command("U", [] { undo_one_command(87, nullptr); });
    EXPECT_TRUE(chain_of(id) == before) << what << ": undo";
    command("REDO", [] { redo_command(88, nullptr); });
    EXPECT_TRUE(chain_of(id) == fitted) << what << ": redo";
  }
}

// A fit whose joints cannot be inserted (the next handle names a vertex already) changes
// nothing: the vertices keep their arcs and widths, earlier joints stay; with a free handle the
// same fit is made.
TEST_F(PolylineCurveFitTest, AFitWhoseJointsCannotBeInsertedLeavesThePolylineAsItWas) {
  // Run on a plain and on an already fitted polyline, since the second has old joints that a
  // failed fit must not have dropped.
  for (const bool fitted : {false, true}) {
    const ObjectId id = polyline({{0, 0, 0.5, 1}, {3, 0}, {3, 3}, {0, 3}}, 0x01);
    if (fitted) {
      ASSERT_EQ(fit(id, 1), 0);
    }
    const std::vector<Out> before = vertices(id);
    // The real seed is kept so that the same fit can be repeated at the end with free handles.
    uint8_t seed[8];
    current_handle_seed_bytes(seed);
    seek_current_entity(id);
    ASSERT_EQ(next_entity(), 0);
    uint8_t taken[8];
    Handle64 handle;
    // Read while the cursor stands on the first vertex, as the object belongs to the current
    // record.
    g_current_entity.object->getHandle(&handle);
    handle.toBytes(taken);
    close_current_entity();
    // From here on a new entity would be given the first vertex's handle, so the first joint
    // already fails.
    set_current_handle_seed(taken);
    EXPECT_EQ(fit(id, 1), -1) << fitted;
    EXPECT_FALSE(takeReports().empty()) << fitted << ": the refusal is reported";
    const std::vector<Out> after = vertices(id);
    ASSERT_EQ(after.size(), before.size()) << fitted;
    for (size_t i = 0; i < after.size(); ++i) {
      // Exact comparison again: before a refused fit returns, the vertices must hold their former
      // values, not ones worked out anew.
      EXPECT_EQ(after[i].p.x, before[i].p.x) << fitted << " " << i;
      EXPECT_EQ(after[i].bulge, before[i].bulge) << fitted << " " << i;
      EXPECT_EQ(after[i].start_width, before[i].start_width) << fitted << " " << i;
      EXPECT_EQ(after[i].end_width, before[i].end_width) << fitted << " " << i;
      EXPECT_EQ(after[i].flags, before[i].flags) << fitted << " " << i;
    }
    set_current_handle_seed(seed);
    EXPECT_EQ(fit(id, 1), 0) << fitted;
    // Four corners and four joints in both rounds: the fresh polyline gains its joints, the fitted
    // one has them replaced.
    EXPECT_EQ(vertices(id).size(), 8u) << fitted;
  }
}

}  // namespace
}  // namespace tracery
