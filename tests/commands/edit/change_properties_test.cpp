/*
 * Runs change_properties over entities appended to a test drawing, with its prompts answered from
 * a queue, and checks both the printed text and the values stored. The fixture's helpers all work
 * through the one global current entity: each sets or seeks it, uses it and closes it again, so
 * none may be called while a test still needs an entity open. A test builds its entities, hands
 * over their ids with a list of answers, then reads the entities back by id. An empty answer at
 * the main prompt ends the questions and applies what was gathered.
 */
#include "commands/edit/change_properties_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_records.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;
using testing::printed_text;
using testing::queued_answers;

// Counts the hits instead of only finding one, so a test can tell a notice given once for the
// command from one repeated per object. The search resumes one character after each hit, so
// overlapping matches count too.
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ChangePropertiesTest : public DrawingTest {
 protected:
  // The id is taken while the new entity is still current, before it is closed.
  static ObjectId append(EntityRecord record) {
    g_current_entity = record;
    EXPECT_EQ(append_current_entity(), 0);
    const ObjectId id = g_current_entity_id;
    close_current_entity();
    return id;
  }
  // The default colour 3 is what the first test expects to see offered as "3 (green)".
  static ObjectId line(Point3 a, Point3 b, int16_t colour = 3, int16_t layer = 0) {
    EntityRecord e;
    e.type = kCoreLine;
    e.point1 = a;
    e.point2 = b;
    e.colour = colour;
    e.layer = layer;
    return append(e);
  }
  // Appends the head, one entity per point and the closing entity, in that order, since the
  // vertices belong to the head by position. The id returned is the head's, and a vertex keeps its
  // place in point2.
  static ObjectId polyline3d(const std::vector<Point3>& points) {
    EntityRecord head;
    head.type = kCorePolyline;
    head.follow_flag = 1;
    head.polyline_flags = 0x08;
    const ObjectId id = append(head);
    for (const Point3& p : points) {
      EntityRecord v;
      v.type = kCoreVertex;
      v.point2 = p;
      v.vertex_flags = 0x20;
      append(v);
    }
    EntityRecord end;
    end.type = kCoreSequenceEnd;
    append(end);
    return id;
  }
  static EntityRecord read(ObjectId id) {
    seek_current_entity(id);
    EntityRecord copy = g_current_entity;
    // The copy outlives the open entity, so it must not carry these pointers past the close.
    copy.object = nullptr;
    copy.extended_data = nullptr;
    close_current_entity();
    return copy;
  }
  // Walks on from the head and stops at the first entity that is not a vertex, normally the
  // sequence end.
  static std::vector<Point3> vertices(ObjectId id) {
    std::vector<Point3> out;
    seek_current_entity(id);
    while (next_entity_unskipped() == 0 && g_current_entity.type == kCoreVertex) out.push_back(g_current_entity.point2);
    close_current_entity();
    return out;
  }
  void change(const std::vector<ObjectId>& set, std::deque<std::string> answers) {
    queued_answers() = std::move(answers);
    // Cleared before each run, so the checks see only the text of the latest command.
    printed_text().clear();
    change_properties(1, set);
  }
};

TEST_F(ChangePropertiesTest, SharedValuesAreShownAndDifferingOnesSaySo) {
  const int16_t walls = static_cast<int16_t>(layer_index_by_name("WALLS", 0));
  // Layer 0 is the other line's layer, so WALLS needs a different index for the layers to vary.
  ASSERT_GT(walls, 0);
  const ObjectId a = line({0, 0, 0}, {1, 0, 0}, 3, 0), b = line({0, 1, 0}, {1, 1, 0}, 3, walls);
  // The first C is answered empty to show the shared colour and keep it; the second sets 1, which
  // both lines must end with.
  change({a, b}, {"C", "", "LA", "WALLS", "C", "1", ""});
  const std::string out = printed_text();
  EXPECT_NE(out.find("New colour <3 (green)>: "), std::string::npos) << out;
  EXPECT_NE(out.find("New layer <varies>: "), std::string::npos) << out;
  EXPECT_EQ(g_properties_varies & kPropertyLayer, 0) << "a given value no longer differs";
  for (ObjectId id : {a, b}) {
    EXPECT_EQ(read(id).layer, walls);
    EXPECT_EQ(read(id).colour, 1);
  }
  // Input that ends at the main prompt (a cancel) applies nothing of what was asked.
  change({a}, {"C", "5", "LA", "0"});
  // Still 1 and not 5: the queue ran out without the closing empty answer.
  EXPECT_EQ(read(a).colour, 1);
  EXPECT_EQ(read(a).layer, walls);
}

TEST_F(ChangePropertiesTest, ElevationMovesFlatObjectsAndKeepsOthersSayingSoOnce) {
  const ObjectId flat = line({0, 0, 1}, {2, 0, 1});
  const ObjectId rising = line({0, 1, 0}, {2, 1, 2}), rising2 = line({0, 2, 0}, {2, 2, 3});
  const ObjectId level3d = polyline3d({{0, 5, 1}, {3, 5, 1}}), bent3d = polyline3d({{0, 6, 1}, {3, 6, 2}});
  // Three of the five objects cannot take the elevation: the two rising lines and the bent
  // polyline. The lines come first in the set, and theirs is the notice expected.
  change({flat, rising, rising2, level3d, bent3d}, {"E", "4", ""});
  const std::string out = printed_text();
  EXPECT_NE(out.find("New elevation <varies>: "), std::string::npos) << out;
  EXPECT_EQ(count_of(out, "An object whose points lie at different heights keeps them."), 1u) << out;
  EXPECT_EQ(count_of(out, "A 3D polyline whose vertices lie at different heights keeps them."), 0u)
      << "one elevation notice per command: " << out;
  EXPECT_EQ(read(flat).point1.z, 4.0);
  EXPECT_EQ(read(flat).point2.z, 4.0);
  EXPECT_EQ(read(rising).point2.z, 2.0);
  for (const Point3& p : vertices(level3d)) EXPECT_EQ(p.z, 4.0);
  const std::vector<Point3> bent = vertices(bent3d);
  ASSERT_EQ(bent.size(), 2u);
  EXPECT_EQ(bent[0].z, 1.0);
  EXPECT_EQ(bent[1].z, 2.0);
  // Alone, the bent 3D polyline gives its own notice.
  change({bent3d}, {"E", "4", ""});
  EXPECT_NE(printed_text().find("A 3D polyline whose vertices lie at different heights keeps them."), std::string::npos)
      << printed_text();
  EXPECT_EQ(vertices(bent3d)[1].z, 2.0);
}

TEST_F(ChangePropertiesTest, ThicknessScaleAndLinetype) {
  const ObjectId l = line({0, 0, 0}, {1, 0, 0});
  const ObjectId p1 = polyline3d({{0, 5, 0}, {3, 5, 0}}), p2 = polyline3d({{0, 6, 0}, {3, 6, 0}});
  // Two polylines refuse the thickness but one notice is expected, while the line in the same set
  // still takes 0.25.
  change({l, p1, p2}, {"T", "0.25", "S", "-3", "LT", "BYBLOCK", ""});
  const std::string out = printed_text();
  EXPECT_EQ(count_of(out, "The thickness of 3D polylines cannot be changed."), 1u) << out;
  EXPECT_EQ(read(l).thickness, 0.25);
  EXPECT_EQ(read(p1).thickness, 0.0);
  EXPECT_EQ(read(l).linetype_scale, 3.0) << "stored as its size";
  EXPECT_EQ(read(p2).linetype_scale, 3.0);
  EXPECT_EQ(read(l).linetype, kLinetypeByBlock);
  // A linetype neither in the drawing nor loadable is refused and nothing is asked of it.
  g_change_properties_hooks.load_linetype = [](const char*) { return -1; };
  change({l}, {"LT", "NOSUCH", ""});
  // The hook is global, so it is taken out before the checks.
  g_change_properties_hooks.load_linetype = nullptr;
  EXPECT_NE(printed_text().find("The linetype NOSUCH is neither in the drawing nor in the linetype file."),
            std::string::npos)
      << printed_text();
  EXPECT_EQ(read(l).linetype, kLinetypeByBlock);
  // An empty answer with nothing asked changes nothing.
  change({l}, {""});
  EXPECT_EQ(read(l).thickness, 0.25);
}

}  // namespace
}  // namespace tracery
