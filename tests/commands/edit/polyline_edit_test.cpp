// EDITPOLYLINE's options on polylines of a drawing, answered from a queue: closing after an arc
// (a tangent arc) and after a straight segment, one width for all, fit and decurve, joining
// lines in any order and a reversed polyline, the vertex editor's break, insert, move,
// straighten and tangent, the conversion of an arc, and the refusals.
#include "commands/edit/polyline_edit_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "foundation/math_library.h"
#include "model/undo/undo_journal.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::printed_text;

struct V {
  double x, y, bulge, w1, w2;
  uint16_t flags;
};

class PolylineEditTest : public testing::DrawingTest {
 protected:
  PolylineEditTest() = default;
  explicit PolylineEditTest(testing::DatabaseSetup setup) : testing::DrawingTest(setup) {}
  static ObjectId polyline(const std::vector<V>& vertices, uint16_t flags = 0) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    g_current_entity.polyline_flags = flags;
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    for (const V& v : vertices) {
      g_current_entity.type = kCoreVertex;
      g_current_entity.point2 = {v.x, v.y, 0};
      g_current_entity.bulge = v.bulge;
      g_current_entity.vertex_start_width = v.w1;
      g_current_entity.vertex_end_width = v.w2;
      g_current_entity.vertex_flags = v.flags;
      EXPECT_EQ(append_current_entity(), 0);
    }
    g_current_entity.type = kCoreSequenceEnd;
    EXPECT_EQ(append_current_entity(), 0);
    close_current_entity();
    return id;
  }
  static EntityRecord read(ObjectId id) {
    seek_current_entity(id);
    EntityRecord copy = g_current_entity;
    copy.object = nullptr;
    copy.extended_data = nullptr;
    close_current_entity();
    return copy;
  }
  static std::vector<EntityRecord> vertices(ObjectId head) {
    std::vector<EntityRecord> out;
    seek_current_entity(head);
    while (next_entity() == 0 && g_current_entity.type == kCoreVertex) {
      EntityRecord copy = g_current_entity;
      copy.object = nullptr;
      copy.extended_data = nullptr;
      out.push_back(copy);
    }
    close_current_entity();
    return out;
  }
  static std::vector<ObjectId> polylines() {
    std::vector<ObjectId> out;
    for (ObjectId id : walkIds())
      if (read(id).type == kCorePolyline) out.push_back(id);
    return out;
  }
  // Runs the option loop on the polyline with the answers; the polyline edited at the end.
  static ObjectId edit(ObjectId id, std::initializer_list<const char*> list) {
    answers(list);
    edit_polyline(id);
    return edited_polyline();
  }
};

// The direction in which the arc of the bulge leaves a, and arrives at b.
double leaving(const Point3& a, const Point3& b, double bulge) {
  return std::atan2(b.y - a.y, b.x - a.x) - 2.0 * std::atan(bulge);
}
double arriving(const Point3& a, const Point3& b, double bulge) {
  return std::atan2(b.y - a.y, b.x - a.x) + 2.0 * std::atan(bulge);
}
double turn_difference(double a, double b) {
  double d = std::fmod(a - b, kTwoPi);
  if (d > kPi) d -= kTwoPi;
  if (d < -kPi) d += kTwoPi;
  return std::fabs(d);
}

TEST_F(PolylineEditTest, CloseAfterAnArcGivesATangentArcAndAfterALineAStraightSegment) {
  // A quarter arc (1,1) -> (3,3) after a straight start.
  const ObjectId arc = polyline({{0, 1, 0, 0, 0, 0}, {1, 1, std::tan(kPi / 8), 0, 0, 0}, {2, 2, 0, 0, 0, 0}});
  edit(arc, {"C", "X"});
  EXPECT_EQ(read(arc).polyline_flags & kPolylineClosed, kPolylineClosed);
  std::vector<EntityRecord> v = vertices(arc);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_GT(std::fabs(v[2].bulge), 1e-6) << "the closing segment is an arc";
  EXPECT_LT(turn_difference(arriving(v[1].point2, v[2].point2, v[1].bulge), leaving(v[2].point2, v[0].point2, v[2].bulge)),
            1e-9)
      << "and leaves the last point the way the last arc arrives";
  const ObjectId straight = polyline({{0, 5, 0, 0, 0, 0}, {2, 5, 0.5, 0, 0, 0}, {3, 5, 0, 0, 0, 0}, {3, 7, 0, 0, 0, 0}});
  edit(straight, {"C", "X"});
  v = vertices(straight);
  EXPECT_EQ(v.back().bulge, 0.0);
  // Open takes the closed flag away again.
  edit(straight, {"O", "X"});
  EXPECT_EQ(read(straight).polyline_flags & kPolylineClosed, 0);
}

TEST_F(PolylineEditTest, WidthGoesToTheHeaderAndEveryVertex) {
  const ObjectId id = polyline({{0, 0, 0, 0, 1, 0}, {2, 0, 0.3, 2, 0, 0}, {2, 2, 0, 0, 0, 0}});
  edit(id, {"W", "0.5", "X"});
  const EntityRecord head = read(id);
  EXPECT_EQ(head.start_width, 0.5);
  EXPECT_EQ(head.end_width, 0.5);
  for (const EntityRecord& v : vertices(id)) {
    EXPECT_EQ(v.vertex_start_width, 0.5);
    EXPECT_EQ(v.vertex_end_width, 0.5);
  }
  // An empty answer changes nothing; a cancel ends the command.
  edit(id, {"W", "", "W", "\x03"});
  EXPECT_EQ(read(id).start_width, 0.5);
}

TEST_F(PolylineEditTest, FitAddsArcsThroughTheVerticesAndDecurveTakesThemAway) {
  const ObjectId id = polyline({{0, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0}, {3, 3, 0, 0, 0, 0}, {6, 3, 0.4, 0, 0, 0}, {6, 6, 0, 0, 0, 0}});
  edit(id, {"F", "X"});
  EXPECT_EQ(read(id).polyline_flags & kPolylineCurveFit, kPolylineCurveFit);
  std::vector<EntityRecord> v = vertices(id);
  int fitted = 0;
  for (const EntityRecord& r : v) fitted += (r.vertex_flags & kVertexCurveFit) ? 1 : 0;
  EXPECT_GT(fitted, 0);
  edit(id, {"D", "X"});
  EXPECT_EQ(read(id).polyline_flags & (kPolylineCurveFit | kPolylineSplineFit), 0);
  v = vertices(id);
  ASSERT_EQ(v.size(), 5u) << "only the drawn vertices are left";
  for (const EntityRecord& r : v) EXPECT_EQ(r.bulge, 0.0) << "every segment is straight, the drawn arc too";
}

TEST_F(PolylineEditTest, ThreeLinesJoinInAnyOrder) {
  const ObjectId id = polyline({{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}});
  line({3, 0, 0}, {3, 2, 0});  // meets the others' ends only after them
  line({2, 0, 0}, {3, 0, 0});
  line({2, 0, 0}, {1, 0, 0});  // drawn towards the polyline: reversed
  const ObjectId joined = edit(id, {"J", "ALL", "", "X"});
  EXPECT_NE(printed_text().find("3 segments added"), std::string::npos) << printed_text();
  const std::vector<EntityRecord> v = vertices(joined);
  ASSERT_EQ(v.size(), 5u);
  const double want[5][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 2}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(v[i].point2.x, want[i][0], 1e-12) << i;
    EXPECT_NEAR(v[i].point2.y, want[i][1], 1e-12) << i;
  }
  EXPECT_EQ(walkTypes(), (std::vector<int>{kCorePolyline, kCoreVertex, kCoreVertex, kCoreVertex, kCoreVertex,
                                           kCoreVertex, kCoreSequenceEnd}))
      << "the lines are gone";
}

TEST_F(PolylineEditTest, AReversedPolylineJoinsWithNegatedBulgesAndExchangedWidths) {
  const ObjectId id = polyline({{0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0}});
  // Meets at its own last point (2,0): it joins reversed.
  polyline({{5, 0, 0.5, 1, 2, 0}, {4, 1, 0, 3, 4, 0}, {2, 0, 0, 0, 0, 0}});
  const ObjectId joined = edit(id, {"J", "ALL", "", "X"});
  EXPECT_EQ(polylines().size(), 1u);
  const std::vector<EntityRecord> v = vertices(joined);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_NEAR(v[1].point2.x, 2, 1e-12);
  EXPECT_NEAR(v[2].point2.x, 4, 1e-12);
  EXPECT_NEAR(v[3].point2.x, 5, 1e-12);
  // (2,0) -> (4,1): the old (4,1) -> (2,0) backwards; (4,1) -> (5,0): the old arc backwards.
  EXPECT_EQ(v[1].bulge, -0.0);
  EXPECT_EQ(v[1].vertex_start_width, 4);
  EXPECT_EQ(v[1].vertex_end_width, 3);
  EXPECT_EQ(v[2].bulge, -0.5);
  EXPECT_EQ(v[2].vertex_start_width, 2);
  EXPECT_EQ(v[2].vertex_end_width, 1);
}

TEST_F(PolylineEditTest, VertexEditorBreaksInsertsMovesStraightensAndSetsTangents) {
  auto points = [](ObjectId id) {
    std::vector<std::pair<double, double>> out;
    for (const EntityRecord& v : vertices(id)) out.push_back({v.point2.x, v.point2.y});
    return out;
  };
  using P = std::vector<std::pair<double, double>>;
  const std::vector<V> five = {{0, 0, 0, 0, 0, 0}, {1, 0, 0.5, 0, 0, 0}, {2, 0, 0.5, 0, 0, 0}, {3, 0, 0, 0, 0, 0}, {4, 0, 0, 0, 0, 0}};
  // Break from the second to the fourth vertex: the third goes, the rest is a new polyline.
  ObjectId id = polyline(five);
  id = edit(id, {"E", "N", "B", "N", "N", "G", "X", "X"});
  EXPECT_EQ(points(id), (P{{0, 0}, {1, 0}}));
  ASSERT_EQ(polylines().size(), 2u);
  EXPECT_EQ(points(polylines()[1]), (P{{3, 0}, {4, 0}}));
  // Insert after the first vertex, move the (new) second one, straighten from the first to the third.
  const ObjectId other = polyline(five);
  ObjectId edited = edit(other, {"E", "I", "0.5,1", "X", "X"});
  EXPECT_EQ(points(edited), (P{{0, 0}, {0.5, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}));
  edited = edit(edited, {"E", "N", "M", "0.5,2", "X", "X"});
  EXPECT_EQ(points(edited), (P{{0, 0}, {0.5, 2}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}));
  edited = edit(edited, {"E", "N", "N", "S", "N", "N", "G", "X", "X"});
  EXPECT_EQ(points(edited), (P{{0, 0}, {0.5, 2}, {1, 0}, {3, 0}, {4, 0}})) << "the vertex between went";
  EXPECT_EQ(vertices(edited)[2].bulge, 0.0) << "the straightened segment has no arc";
  // Past the last vertex the marker stays there; a tangent is set on it.
  edited = edit(edited, {"E", "N", "N", "N", "N", "N", "N", "N", "T", "90", "X", "X"});
  const EntityRecord last = vertices(edited).back();
  EXPECT_EQ(last.vertex_flags & kVertexTangent, kVertexTangent);
  EXPECT_NEAR(last.tangent_direction, kHalfPi, 1e-9);
}

TEST_F(PolylineEditTest, AnArcTurnsIntoAPolylineOfTheSameArc) {
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreArc;
  g_current_entity.centre = {3, 3, 0};
  g_current_entity.radius = 2;
  g_current_entity.start_angle = 0;
  g_current_entity.end_angle = kHalfPi;
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId id = convert_to_polyline();
  ASSERT_FALSE(id.isNull());
  const std::vector<EntityRecord> v = vertices(id);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_NEAR(v[0].point2.x, 5, 1e-12);
  EXPECT_NEAR(v[0].point2.y, 3, 1e-12);
  EXPECT_NEAR(v[1].point2.x, 3, 1e-12);
  EXPECT_NEAR(v[1].point2.y, 5, 1e-12);
  EXPECT_NEAR(v[0].bulge, std::tan(kPi / 8), 1e-12);
  EXPECT_EQ(walkTypes(), (std::vector<int>{kCorePolyline, kCoreVertex, kCoreVertex, kCoreSequenceEnd}));
}

TEST_F(PolylineEditTest, PolyfaceMeshesAreRefused) {
  const ObjectId mesh = polyline({{0, 0, 0, 0, 0, 0xc0}}, kPolylinePolyface);
  answers({"X"});
  edit_polyline(mesh);
  EXPECT_NE(printed_text().find("A polyface mesh cannot be edited with EDITPOLYLINE."), std::string::npos);
  EXPECT_EQ(decurve_polyline(line({0, 0, 0}, {1, 0, 0})), -1) << "no polyline to decurve";
}

// A polyline whose vertex list has no sequence end (a damaged drawing) is refused with a
// message; nothing changes and the session goes on.
TEST_F(PolylineEditTest, ADamagedVertexListIsRefused) {
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCorePolyline;
  g_current_entity.follow_flag = 1;
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId id = g_current_entity_id;
  for (double x : {0.0, 2.0}) {
    g_current_entity.type = kCoreVertex;
    g_current_entity.point2 = {x, 0, 0};
    ASSERT_EQ(append_current_entity(), 0);
  }
  close_current_entity();
  answers({"W", "0.5", "X"});
  EXPECT_EQ(edit_polyline(id), -1);
  EXPECT_NE(printed_text().find("The vertex list of the polyline is damaged"), std::string::npos) << printed_text();
  EXPECT_EQ(decurve_polyline(id), -1);
}

ObjectId g_edited_seen;
void note_edited(ObjectId id) { g_edited_seen = id; }

TEST_F(PolylineEditTest, TheEndOfTheCommandNamesThePolylineForItsHatches) {
  set_polyline_edited_hook(note_edited);
  g_edited_seen = ObjectId();
  const ObjectId id = polyline({{0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0}});
  line({2, 0, 0}, {2, 2, 0});
  const ObjectId joined = edit(id, {"J", "ALL", "", "X"});
  EXPECT_EQ(g_edited_seen, joined) << "the polyline made by the join";
  EXPECT_NE(joined, id);
}

class PolylineEditUndoTest : public PolylineEditTest {
 protected:
  PolylineEditUndoTest() : PolylineEditTest(testing::DatabaseSetup{true, true, false}) {}
  void SetUp() override {
    PolylineEditTest::SetUp();
    set_undo_mode(2);
  }
};

// Undo takes back one option at a time; after a join, which made a new polyline, the old one
// comes back and is edited on.
TEST_F(PolylineEditUndoTest, UndoTakesBackAJoinAndAWidth) {
  const ObjectId id = polyline({{0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0}});
  const ObjectId line_id = line({2, 0, 0}, {2, 2, 0});
  // As the command loop runs a command: its undo bookkeeping around it.
  record_undo_command(1, "EDITPOLYLINE");
  const ObjectId edited = edit(id, {"W", "0.5", "J", "ALL", "", "U", "W", "0.25", "U", "X"});
  record_undo_command(0, nullptr);
  EXPECT_EQ(edited, id);
  EXPECT_EQ(printed_text().find("damaged"), std::string::npos) << printed_text();
  EXPECT_EQ(read(id).type, kCorePolyline);
  EXPECT_EQ(read(id).start_width, 0.5) << "the second width was taken back, the first stays";
  EXPECT_EQ(vertices(id).size(), 2u);
  EXPECT_EQ(read(line_id).type, kCoreLine) << "the line is back";
}

// Undo of a fit takes back the joints and the arcs and widths written into the drawn vertices,
// of a first fit and of a fit of a fitted polyline.
TEST_F(PolylineEditUndoTest, UndoTakesBackACurveFit) {
  const ObjectId id = polyline({{0, 0, 0, 0.5, 1, 0}, {3, 0, 0, 0, 0, 0}, {3, 3, 0, 0, 0, 0}, {0, 3, 0.25, 0, 0, 0}}, 1);
  auto same = [](const std::vector<EntityRecord>& a, const std::vector<EntityRecord>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].point2.x != b[i].point2.x || a[i].point2.y != b[i].point2.y || a[i].bulge != b[i].bulge ||
          a[i].vertex_start_width != b[i].vertex_start_width || a[i].vertex_end_width != b[i].vertex_end_width ||
          a[i].vertex_flags != b[i].vertex_flags)
        return false;
    return true;
  };
  const std::vector<EntityRecord> drawn = vertices(id);
  record_undo_command(1, "EDITPOLYLINE");
  edit(id, {"F", "U", "X"});
  record_undo_command(0, nullptr);
  EXPECT_TRUE(same(vertices(id), drawn)) << "the first fit was taken back";
  record_undo_command(1, "EDITPOLYLINE");
  edit(id, {"F", "X"});
  record_undo_command(0, nullptr);
  const std::vector<EntityRecord> fitted = vertices(id);
  ASSERT_EQ(fitted.size(), 8u);
  EXPECT_FALSE(same(fitted, drawn));
  // A fit of the fitted polyline after its first vertex got another width.
  record_undo_command(1, "EDITPOLYLINE");
  edit(id, {"W", "0.25", "F", "U", "X"});
  record_undo_command(0, nullptr);
  const std::vector<EntityRecord> refit_undone = vertices(id);
  ASSERT_EQ(refit_undone.size(), 8u);
  for (const EntityRecord& v : refit_undone) EXPECT_EQ(v.vertex_start_width, 0.25) << "the width stays";
  for (size_t i = 0; i < fitted.size(); ++i) EXPECT_EQ(refit_undone[i].bulge, fitted[i].bulge) << i;
}

TEST(ClosingArcBulge, TheArcLeavesInTheGivenDirection) {
  struct Case {
    Point3 a, b;
    double angle;
  } cases[] = {{{0, 0, 0}, {2, 0, 0}, kHalfPi}, {{0, 0, 0}, {2, 0, 0}, -kPi / 4}, {{1, 1, 0}, {-1, 3, 0}, 0.3}};
  for (const Case& c : cases) {
    const double b = closing_arc_bulge(c.a, c.b, c.angle);
    EXPECT_LT(turn_difference(leaving(c.a, c.b, b), c.angle), 1e-9) << c.angle;
  }
  // Along the chord: straight.
  EXPECT_EQ(closing_arc_bulge({0, 0, 0}, {2, 0, 0}, 0.0), 0.0);
}

}  // namespace
}  // namespace tracery
