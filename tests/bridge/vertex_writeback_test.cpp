#include "bridge/entity_writeback.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "foundation/entity_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

using testing::DrawingTest;

class VertexWriteBackTest : public DrawingTest {
 protected:
  // An open polyline of colour 3 with plain vertices at (i, 0); the ids of header and vertices.
  static std::vector<ObjectId> polyline(int count) {
    std::vector<ObjectId> ids;
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCorePolyline;
    g_current_entity.follow_flag = 1;
    g_current_entity.colour = 3;
    EXPECT_EQ(append_current_entity(), 0);
    ids.push_back(g_current_entity_id);
    for (int i = 0; i < count; ++i) {
      g_current_entity.type = kCoreVertex;
      g_current_entity.point2 = {static_cast<double>(i), 0.0, 0.0};
      EXPECT_EQ(append_current_entity(), 0);
      ids.push_back(g_current_entity_id);
    }
    g_current_entity.type = kCoreSequenceEnd;
    EXPECT_EQ(append_current_entity(), 0);
    close_current_entity();
    return ids;
  }
};

// Whatever of a vertex's own fields the record changes, the vertex holds afterwards, and the
// record it gives back again is the one written; its common properties stay as they were.
TEST_F(VertexWriteBackTest, AVertexTakesBackItsOwnFieldsAndKeepsItsProperties) {
  struct Case {
    Point3 at;
    double start_width, end_width, bulge, tangent;
    uint16_t flags;
  };
  const Case cases[] = {
      {{0.0, 0.0, 0.0}, 0.0, 0.0, 0.4, 0.0, 0},     {{0.0, 0.0, 0.0}, 0.0, 0.0, 0.4, 0.0, 0},
      {{5.0, 6.0, 0.0}, 1.0, 2.0, -0.2, 0.0, 1},    {{5.0, 6.0, 0.0}, 2.0, 2.0, -0.2, 1.25, 3},
      {{5.0, 6.0, 0.0}, 0.0, 2.0, 0.0, 1.25, 2},    {{0.0, 0.0, 0.0}, 0.0, 0.0, 0.0, 0.0, 0},
  };
  const std::vector<ObjectId> ids = polyline(3);
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(number++);
    seek_current_entity(ids[2]);
    g_current_entity.point2 = c.at;
    g_current_entity.vertex_start_width = c.start_width;
    g_current_entity.vertex_end_width = c.end_width;
    g_current_entity.bulge = c.bulge;
    g_current_entity.tangent_direction = c.tangent;
    g_current_entity.vertex_flags = c.flags;
    g_current_entity.colour = 5;
    update_current_vertex();
    close_current_entity();
    seek_current_entity(ids[2]);
    const EntityRecord& r = g_current_entity;
    EXPECT_EQ(r.type, kCoreVertex);
    EXPECT_EQ(r.point2.x, c.at.x);
    EXPECT_EQ(r.point2.y, c.at.y);
    EXPECT_EQ(r.vertex_start_width, c.start_width);
    EXPECT_EQ(r.vertex_end_width, c.end_width);
    EXPECT_EQ(r.bulge, c.bulge);
    EXPECT_EQ(r.tangent_direction, c.tangent);
    EXPECT_EQ(r.vertex_flags, c.flags);
    EXPECT_EQ(r.colour, 3);
    close_current_entity();
  }
  // The vertices beside it are untouched.
  for (size_t k : {size_t{1}, size_t{3}}) {
    seek_current_entity(ids[k]);
    EXPECT_EQ(g_current_entity.point2.x, static_cast<double>(k - 1));
    EXPECT_EQ(g_current_entity.bulge, 0.0);
    close_current_entity();
  }
}

// Anything but a vertex is written back whole: the header takes its new colour and flags.
TEST_F(VertexWriteBackTest, AnEntityThatIsNoVertexIsWrittenBackWhole) {
  const std::vector<ObjectId> ids = polyline(2);
  seek_current_entity(ids[0]);
  g_current_entity.colour = 5;
  g_current_entity.polyline_flags = 1;
  update_current_vertex();
  close_current_entity();
  seek_current_entity(ids[0]);
  EXPECT_EQ(g_current_entity.type, kCorePolyline);
  EXPECT_EQ(g_current_entity.colour, 5);
  EXPECT_EQ(g_current_entity.polyline_flags, 1);
  close_current_entity();
}

}  // namespace
}  // namespace tracery
